#ifndef G_LOG_DOMAIN
#define G_LOG_DOMAIN "velmora"
#endif

#include "VelmoraDomain/keyring/SystemKeychainClient.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include <libsecret/secret.h>

namespace velmora {
namespace {

// Items of this schema carry the service and account they belong to.
const SecretSchema& itemSchema() {
    static const SecretSchema schema = {
        "app.velmora.DeviceSecret",
        SECRET_SCHEMA_NONE,
        {
            {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
            {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return schema;
}

constexpr const char* itemLabel = "Velmora device authorization";

// How long a call that passed its bound may take to take back its
// cancellation before it is left behind.
constexpr std::chrono::milliseconds cancellationGrace{1000};

struct ObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, ObjectRelease>;

struct ErrorRelease {
    void operator()(GError* error) const { g_error_free(error); }
};
using OwnedError = std::unique_ptr<GError, ErrorRelease>;

// The status of a failed call. Failures other than the expected ones are
// logged by kind; the message may name the item, so it stays out.
std::int32_t statusOf(const char* operation, const GError* error) {
    if (error->domain == SECRET_ERROR) {
        if (error->code == SECRET_ERROR_IS_LOCKED) return KeychainStatus::interactionNotAllowed;
        if (error->code == SECRET_ERROR_NO_SUCH_OBJECT) return KeychainStatus::itemNotFound;
        if (error->code == SECRET_ERROR_ALREADY_EXISTS) return KeychainStatus::duplicateItem;
    }
    g_warning("keyring %s failed: %s %d", operation, g_quark_to_string(error->domain), error->code);
    // No bus, no Secret Service on it, or none within the bound.
    if (error->domain == G_IO_ERROR || error->domain == G_DBUS_ERROR) return KeychainStatus::notAvailable;
    return KeychainStatus::internalFailure;
}

// The Secret Service calls of one keychain operation. Each runs through
// libsecret's asynchronous API in a main context of the operation's own,
// pushed on the calling thread for the operation's length, until it answers
// or its bound passes. Then the operation's cancellable is cancelled and the
// call, and every later one, counts as unanswered.
class SecretServiceCalls {
public:
    using Callback = GAsyncReadyCallback;

    SecretServiceCalls(const char* operation, std::chrono::milliseconds bound)
        : operation_(operation), bound_(bound), context_(g_main_context_new()), cancellable_(g_cancellable_new()) {
        g_main_context_push_thread_default(context_);
    }
    ~SecretServiceCalls() {
        // Lets finished calls release what they hold.
        while (g_main_context_iteration(context_, FALSE)) {
        }
        g_main_context_pop_thread_default(context_);
        g_object_unref(cancellable_);
        g_main_context_unref(context_);
    }
    SecretServiceCalls(const SecretServiceCalls&) = delete;
    SecretServiceCalls& operator=(const SecretServiceCalls&) = delete;

    const char* operation() const { return operation_; }

    // Starts a call with `start(cancellable, callback, data)` and waits for
    // its result within `bound` (the operation's own when none is given).
    // Null when it did not answer in time.
    template <class Start>
    Owned<GAsyncResult> run(Start&& start, std::optional<std::chrono::milliseconds> bound = std::nullopt) {
        if (timedOut_) return nullptr;
        const std::chrono::milliseconds limit = bound.value_or(bound_);
        // Shared with the callback, which may come after this call has given up.
        auto answer = std::make_shared<Answer>();
        start(cancellable_, &deliver, new std::shared_ptr<Answer>(answer));
        if (!waitFor(*answer, limit)) {
            timedOut_ = true;
            g_warning("keyring %s: the Secret Service did not answer within %lld ms", operation_,
                      static_cast<long long>(limit.count()));
            g_cancellable_cancel(cancellable_);
            // A cancelled call normally ends at once. One that does not (an
            // unlock prompt's dismissal waits for the service) is left
            // behind; nothing ever runs its callback then.
            waitFor(*answer, std::min(limit, cancellationGrace));
            return nullptr;
        }
        return Owned<GAsyncResult>(G_ASYNC_RESULT(g_object_ref(answer->result)));
    }

private:
    struct Answer {
        GAsyncResult* result = nullptr;
        ~Answer() {
            if (result != nullptr) g_object_unref(result);
        }
    };

    static void deliver(GObject*, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::shared_ptr<Answer>> answer(static_cast<std::shared_ptr<Answer>*>(data));
        (*answer)->result = G_ASYNC_RESULT(g_object_ref(result));
    }

    static gboolean expire(gpointer data) {
        *static_cast<bool*>(data) = true;
        return G_SOURCE_REMOVE;
    }

    // Whether the answer came within `limit`.
    bool waitFor(const Answer& answer, std::chrono::milliseconds limit) {
        bool expired = false;
        GSource* timer = g_timeout_source_new(static_cast<guint>(std::max<std::chrono::milliseconds::rep>(0, limit.count())));
        g_source_set_callback(timer, &expire, &expired, nullptr);
        g_source_attach(timer, context_);
        while (answer.result == nullptr && !expired) g_main_context_iteration(context_, TRUE);
        g_source_destroy(timer);
        g_source_unref(timer);
        return answer.result != nullptr;
    }

    const char* operation_;
    std::chrono::milliseconds bound_;
    GMainContext* context_;
    GCancellable* cancellable_;
    bool timedOut_ = false;
};

// The Secret Service and its default collection, opened afresh for each
// operation; `collection` stays null when the keyring has none. The service
// proxy is the operation's own, never libsecret's shared one: a proxy follows
// the service's owner on the bus only through the main context it was made
// in, and the shared one, made in an operation's context long gone, would
// keep calling a service that has since restarted.
struct Opened {
    Owned<SecretService> service;
    Owned<SecretCollection> collection;
};

std::int32_t openDefaultCollection(SecretServiceCalls& calls, Opened& opened) {
    auto got = calls.run([](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        secret_service_open(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_OPEN_SESSION, cancellable, callback, data);
    });
    if (!got) return KeychainStatus::notAvailable;
    GError* raw = nullptr;
    opened.service.reset(secret_service_open_finish(got.get(), &raw));
    OwnedError error(raw);
    if (!opened.service) return error ? statusOf(calls.operation(), error.get()) : KeychainStatus::notAvailable;

    auto found = calls.run([&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        secret_collection_for_alias(opened.service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE,
                                    cancellable, callback, data);
    });
    if (!found) return KeychainStatus::notAvailable;
    raw = nullptr;
    opened.collection.reset(secret_collection_for_alias_finish(found.get(), &raw));
    error.reset(raw);
    if (error) return statusOf(calls.operation(), error.get());
    return KeychainStatus::success;
}

// The items of the locator in the collection, without unlocking anything.
std::int32_t findItems(SecretServiceCalls& calls, SecretCollection* collection, const KeychainItemLocator& locator,
                       std::vector<Owned<SecretItem>>& items) {
    GHashTable* attributes = secret_attributes_build(&itemSchema(), "service", locator.service.c_str(), "account",
                                                     locator.account.c_str(), nullptr);
    auto searched = calls.run([&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        secret_collection_search(collection, &itemSchema(), attributes, SECRET_SEARCH_ALL, cancellable, callback,
                                 data);
    });
    g_hash_table_unref(attributes);
    if (!searched) return KeychainStatus::notAvailable;
    GError* raw = nullptr;
    GList* found = secret_collection_search_finish(collection, searched.get(), &raw);
    OwnedError error(raw);
    if (error) return statusOf(calls.operation(), error.get());
    for (GList* node = found; node != nullptr; node = node->next)
        items.emplace_back(static_cast<SecretItem*>(g_object_ref(node->data)));
    g_list_free_full(found, g_object_unref);
    return KeychainStatus::success;
}

// The default collection, unlocked, and the locator's items in it. A status
// other than success ends the operation with that status.
struct Lookup {
    Opened opened;
    std::vector<Owned<SecretItem>> items;
};

std::int32_t lookUp(SecretServiceCalls& calls, const KeychainItemLocator& locator, Lookup& lookup) {
    if (auto status = openDefaultCollection(calls, lookup.opened); status != KeychainStatus::success) return status;
    SecretCollection* collection = lookup.opened.collection.get();
    if (collection == nullptr) return KeychainStatus::itemNotFound;
    // Never asks anyone to unlock: a locked keyring is reported as such.
    if (secret_collection_get_locked(collection)) return KeychainStatus::interactionNotAllowed;
    if (auto status = findItems(calls, collection, locator, lookup.items); status != KeychainStatus::success)
        return status;
    for (const auto& item : lookup.items)
        if (secret_item_get_locked(item.get())) return KeychainStatus::interactionNotAllowed;
    return KeychainStatus::success;
}

struct ValueRelease {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using OwnedValue = std::unique_ptr<SecretValue, ValueRelease>;

OwnedValue binaryValue(const std::string& data) {
    return OwnedValue(secret_value_new(data.data(), static_cast<gssize>(data.size()), "application/octet-stream"));
}

// The status of a call that answered with a truth value and perhaps an error.
std::int32_t outcome(const char* operation, bool succeeded, GError* raw) {
    OwnedError error(raw);
    if (succeeded) return KeychainStatus::success;
    return error ? statusOf(operation, error.get()) : KeychainStatus::internalFailure;
}

}  // namespace

KeychainCopyResult SystemKeychainClient::copy(const KeychainItemLocator& locator) {
    SecretServiceCalls calls("read", bounds_.call);
    Lookup lookup;
    if (auto status = lookUp(calls, locator, lookup); status != KeychainStatus::success)
        return KeychainCopyResult::status(status);
    if (lookup.items.empty()) return KeychainCopyResult::status(KeychainStatus::itemNotFound);
    SecretItem* item = lookup.items.front().get();
    auto loaded = calls.run([&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer data) {
        secret_item_load_secret(item, cancellable, callback, data);
    });
    if (!loaded) return KeychainCopyResult::status(KeychainStatus::notAvailable);
    GError* raw = nullptr;
    const bool ok = secret_item_load_secret_finish(item, loaded.get(), &raw) != FALSE;
    if (auto status = outcome(calls.operation(), ok, raw); status != KeychainStatus::success)
        return KeychainCopyResult::status(status);
    OwnedValue value(secret_item_get_secret(item));
    if (!value) return KeychainCopyResult::status(KeychainStatus::undecodableData);
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    if (bytes == nullptr) return KeychainCopyResult::status(KeychainStatus::undecodableData);
    return KeychainCopyResult::data(std::string(bytes, length));
}

std::int32_t SystemKeychainClient::add(const KeychainItemLocator& locator, const std::string& data) {
    SecretServiceCalls calls("add", bounds_.call);
    Lookup lookup;
    const std::int32_t status = lookUp(calls, locator, lookup);
    // Only the default collection holds the item: never the session collection
    // or anything else when there is none.
    if (status == KeychainStatus::itemNotFound && !lookup.opened.collection) return KeychainStatus::notAvailable;
    if (status != KeychainStatus::success) return status;
    if (!lookup.items.empty()) return KeychainStatus::duplicateItem;

    GHashTable* attributes = secret_attributes_build(&itemSchema(), "service", locator.service.c_str(), "account",
                                                     locator.account.c_str(), nullptr);
    OwnedValue value = binaryValue(data);
    auto created = calls.run([&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user) {
        secret_item_create(lookup.opened.collection.get(), &itemSchema(), attributes, itemLabel, value.get(),
                           SECRET_ITEM_CREATE_NONE, cancellable, callback, user);
    });
    g_hash_table_unref(attributes);
    if (!created) return KeychainStatus::notAvailable;
    GError* raw = nullptr;
    Owned<SecretItem> item(secret_item_create_finish(created.get(), &raw));
    return outcome(calls.operation(), item != nullptr, raw);
}

std::int32_t SystemKeychainClient::update(const KeychainItemLocator& locator, const std::string& data) {
    SecretServiceCalls calls("update", bounds_.call);
    Lookup lookup;
    if (auto status = lookUp(calls, locator, lookup); status != KeychainStatus::success) return status;
    if (lookup.items.empty()) return KeychainStatus::itemNotFound;
    OwnedValue value = binaryValue(data);
    for (const auto& item : lookup.items) {
        auto set = calls.run([&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user) {
            secret_item_set_secret(item.get(), value.get(), cancellable, callback, user);
        });
        if (!set) return KeychainStatus::notAvailable;
        GError* raw = nullptr;
        const bool ok = secret_item_set_secret_finish(item.get(), set.get(), &raw) != FALSE;
        if (auto status = outcome(calls.operation(), ok, raw); status != KeychainStatus::success) return status;
    }
    return KeychainStatus::success;
}

std::int32_t SystemKeychainClient::remove(const KeychainItemLocator& locator) {
    SecretServiceCalls calls("delete", bounds_.call);
    Lookup lookup;
    if (auto status = lookUp(calls, locator, lookup); status != KeychainStatus::success) return status;
    if (lookup.items.empty()) return KeychainStatus::itemNotFound;
    for (const auto& item : lookup.items) {
        auto deleted = calls.run([&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user) {
            secret_item_delete(item.get(), cancellable, callback, user);
        });
        if (!deleted) return KeychainStatus::notAvailable;
        GError* raw = nullptr;
        const bool ok = secret_item_delete_finish(item.get(), deleted.get(), &raw) != FALSE;
        if (auto status = outcome(calls.operation(), ok, raw); status != KeychainStatus::success) return status;
    }
    return KeychainStatus::success;
}

std::int32_t SystemKeychainClient::unlock() {
    SecretServiceCalls calls("unlock", bounds_.call);
    Opened opened;
    if (auto status = openDefaultCollection(calls, opened); status != KeychainStatus::success) return status;
    if (!opened.collection) return KeychainStatus::notAvailable;
    if (!secret_collection_get_locked(opened.collection.get())) return KeychainStatus::success;

    // The service shows its own prompt and the call ends when the person
    // answers it, or when the longer prompt bound passes: then the prompt is
    // dismissed and the collection stays locked.
    GList* objects = g_list_append(nullptr, opened.collection.get());
    auto answered = calls.run(
        [&](GCancellable* cancellable, GAsyncReadyCallback callback, gpointer user) {
            secret_service_unlock(opened.service.get(), objects, cancellable, callback, user);
        },
        bounds_.prompt);
    g_list_free(objects);
    if (!answered) return KeychainStatus::interactionNotAllowed;
    GList* unlocked = nullptr;
    GError* raw = nullptr;
    const gint count = secret_service_unlock_finish(opened.service.get(), answered.get(), &unlocked, &raw);
    g_list_free_full(unlocked, g_object_unref);
    if (auto status = outcome(calls.operation(), raw == nullptr, raw); status != KeychainStatus::success)
        return status;
    // Dismissed, or no prompt could be shown: still locked.
    return count > 0 ? KeychainStatus::success : KeychainStatus::interactionNotAllowed;
}

}  // namespace velmora
