/*
 * Keeps secrets in the desktop keyring through blocking libsecret calls, addressed by a service
 * and account pair. Each public method starts with lookUp, which opens the default collection,
 * refuses it when locked and gathers the matching items; the method then reads, creates, rewrites
 * or deletes on that result. Failures travel as KeychainStatus codes, which statusOf derives from
 * a GError. Nothing is kept between calls, and owning pointers release what libsecret hands back
 * on early returns too.
 */
#include "VelmoraDomain/SystemKeychainClient.h"

#include <memory>
#include <vector>

#include <libsecret/secret.h>

namespace velmora {
namespace {

// Items of this schema carry the service and account they belong to.
const SecretSchema& itemSchema() {
    // The entry with a null name ends the attribute list. With SECRET_SCHEMA_NONE the schema name
    // takes part in matching, so renaming it would hide items stored earlier.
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

// unique_ptr skips its deleter for null, so a null result can be wrapped before it is checked.
struct ObjectRelease {
    void operator()(gpointer object) const { g_object_unref(object); }
};
template <typename T>
using Owned = std::unique_ptr<T, ObjectRelease>;

struct ErrorRelease {
    void operator()(GError* error) const { g_error_free(error); }
};
using OwnedError = std::unique_ptr<GError, ErrorRelease>;

// Needs a non-null error. Codes are unique only within their domain, so the domain is compared
// first. Other codes of the SECRET_ERROR domain, such as SECRET_ERROR_PROTOCOL, pass both tests
// and end as internalFailure.
std::int32_t statusOf(const GError* error) {
    if (error->domain == SECRET_ERROR) {
        if (error->code == SECRET_ERROR_IS_LOCKED) return KeychainStatus::interactionNotAllowed;
        if (error->code == SECRET_ERROR_NO_SUCH_OBJECT) return KeychainStatus::itemNotFound;
        if (error->code == SECRET_ERROR_ALREADY_EXISTS) return KeychainStatus::duplicateItem;
    }
    // No bus, or no Secret Service on it.
    if (error->domain == G_IO_ERROR || error->domain == G_DBUS_ERROR) return KeychainStatus::notAvailable;
    return KeychainStatus::internalFailure;
}

// The default collection, opened afresh for each call; `collection` stays
// null when the keyring has none. A status on failure.
std::int32_t openDefaultCollection(Owned<SecretCollection>& collection) {
    GError* raw = nullptr;
    Owned<SecretService> service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, &raw));
    OwnedError error(raw);
    if (!service) return error ? statusOf(error.get()) : KeychainStatus::notAvailable;
    // GLib expects a null error pointer on entry; the earlier error, if there was one, already
    // belongs to `error`.
    raw = nullptr;
    collection.reset(secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                                      SECRET_COLLECTION_NONE, nullptr, &raw));
    error.reset(raw);
    if (error) return statusOf(error.get());
    return KeychainStatus::success;
}

// The items of the locator in the collection, without unlocking anything.
std::int32_t findItems(SecretCollection* collection, const KeychainItemLocator& locator,
                       std::vector<Owned<SecretItem>>& items) {
    GHashTable* attributes = secret_attributes_build(&itemSchema(), "service", locator.service.c_str(), "account",
                                                     locator.account.c_str(), nullptr);
    GError* raw = nullptr;
    // SECRET_SEARCH_ALL returns every match instead of just the first. The secrets are not loaded
    // here, so copy has to fetch the one it needs.
    GList* found =
        secret_collection_search_sync(collection, &itemSchema(), attributes, SECRET_SEARCH_ALL, nullptr, &raw);
    g_hash_table_unref(attributes);
    OwnedError error(raw);
    if (error) return statusOf(error.get());
    // Each item takes its own reference because freeing the list drops the list's. No match gives
    // a null list, hence success with `items` empty.
    for (GList* node = found; node != nullptr; node = node->next)
        items.emplace_back(static_cast<SecretItem*>(g_object_ref(node->data)));
    g_list_free_full(found, g_object_unref);
    return KeychainStatus::success;
}

// The default collection, unlocked, and the locator's items in it. A status
// other than success ends the call with that status.
struct Lookup {
    Owned<SecretCollection> collection;
    std::vector<Owned<SecretItem>> items;
};

// Success says only that the keyring could be searched: callers must still check `items` for
// emptiness. A missing collection gives itemNotFound with `collection` null, which is how add
// tells it from a missing item.
std::int32_t lookUp(const KeychainItemLocator& locator, Lookup& lookup) {
    if (auto status = openDefaultCollection(lookup.collection); status != KeychainStatus::success) return status;
    if (!lookup.collection) return KeychainStatus::itemNotFound;
    // Never asks anyone to unlock: a locked keyring is reported as such.
    if (secret_collection_get_locked(lookup.collection.get())) return KeychainStatus::interactionNotAllowed;
    if (auto status = findItems(lookup.collection.get(), locator, lookup.items); status != KeychainStatus::success)
        return status;
    // Items can be locked individually, even in an unlocked collection.
    for (const auto& item : lookup.items)
        if (secret_item_get_locked(item.get())) return KeychainStatus::interactionNotAllowed;
    return KeychainStatus::success;
}

struct ValueRelease {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using OwnedValue = std::unique_ptr<SecretValue, ValueRelease>;

// The explicit length keeps zero bytes inside `data`; a negative one would make libsecret stop at
// the first. The value holds its own copy.
OwnedValue binaryValue(const std::string& data) {
    return OwnedValue(secret_value_new(data.data(), static_cast<gssize>(data.size()), "application/octet-stream"));
}

}  // namespace

KeychainCopyResult SystemKeychainClient::copy(const KeychainItemLocator& locator) {
    Lookup lookup;
    if (auto status = lookUp(locator, lookup); status != KeychainStatus::success)
        return KeychainCopyResult::status(status);
    if (lookup.items.empty()) return KeychainCopyResult::status(KeychainStatus::itemNotFound);
    // If several items match, the first one found is read.
    SecretItem* item = lookup.items.front().get();
    GError* raw = nullptr;
    const bool loaded = secret_item_load_secret_sync(item, nullptr, &raw) != FALSE;
    OwnedError error(raw);
    if (!loaded) return KeychainCopyResult::status(error ? statusOf(error.get()) : KeychainStatus::internalFailure);
    OwnedValue value(secret_item_get_secret(item));
    if (!value) return KeychainCopyResult::status(KeychainStatus::undecodableData);
    gsize length = 0;
    const gchar* bytes = secret_value_get(value.get(), &length);
    if (bytes == nullptr) return KeychainCopyResult::status(KeychainStatus::undecodableData);
    // `bytes` belongs to `value`, so the string copies it before `value` is released.
    return KeychainCopyResult::data(std::string(bytes, length));
}

std::int32_t SystemKeychainClient::add(const KeychainItemLocator& locator, const std::string& data) {
    Lookup lookup;
    const std::int32_t status = lookUp(locator, lookup);
    // Only the default collection holds the item: never the session collection
    // or anything else when there is none.
    if (status == KeychainStatus::itemNotFound && !lookup.collection) return KeychainStatus::notAvailable;
    if (status != KeychainStatus::success) return status;
    if (!lookup.items.empty()) return KeychainStatus::duplicateItem;

    GHashTable* attributes = secret_attributes_build(&itemSchema(), "service", locator.service.c_str(), "account",
                                                     locator.account.c_str(), nullptr);
    OwnedValue value = binaryValue(data);
    GError* raw = nullptr;
    // SECRET_ITEM_CREATE_NONE does not replace an item with equal attributes, so the duplicate
    // check above is what keeps a second one from being created. The attributes must match those
    // findItems searches by, or later calls would miss the item.
    Owned<SecretItem> created(secret_item_create_sync(lookup.collection.get(), &itemSchema(), attributes, itemLabel,
                                                      value.get(), SECRET_ITEM_CREATE_NONE, nullptr, &raw));
    g_hash_table_unref(attributes);
    OwnedError error(raw);
    if (!created) return error ? statusOf(error.get()) : KeychainStatus::internalFailure;
    return KeychainStatus::success;
}

std::int32_t SystemKeychainClient::update(const KeychainItemLocator& locator, const std::string& data) {
    Lookup lookup;
    if (auto status = lookUp(locator, lookup); status != KeychainStatus::success) return status;
    if (lookup.items.empty()) return KeychainStatus::itemNotFound;
    OwnedValue value = binaryValue(data);
    // Every match gets the new secret, so copy reads it whichever comes first. The first failure
    // ends the loop, leaving items already written with the new secret.
    for (const auto& item : lookup.items) {
        GError* raw = nullptr;
        const bool set = secret_item_set_secret_sync(item.get(), value.get(), nullptr, &raw) != FALSE;
        OwnedError error(raw);
        if (!set) return error ? statusOf(error.get()) : KeychainStatus::internalFailure;
    }
    return KeychainStatus::success;
}

std::int32_t SystemKeychainClient::remove(const KeychainItemLocator& locator) {
    Lookup lookup;
    if (auto status = lookUp(locator, lookup); status != KeychainStatus::success) return status;
    if (lookup.items.empty()) return KeychainStatus::itemNotFound;
    // Deleting all matches keeps a duplicate from surfacing in a later copy. After a failure,
    // earlier deletions stand and the remaining items are untouched.
    for (const auto& item : lookup.items) {
        GError* raw = nullptr;
        const bool deleted = secret_item_delete_sync(item.get(), nullptr, &raw) != FALSE;
        OwnedError error(raw);
        if (!deleted) return error ? statusOf(error.get()) : KeychainStatus::internalFailure;
    }
    return KeychainStatus::success;
}

}  // namespace velmora
