/*
 * Asks polkit whether this process may perform one action and reduces the outcome, error or
 * result, to a single OwnerConfirmation. Each request is a heap object that travels as user data
 * through a chain of async callbacks: fetch the authority, check without a dialog, then check
 * again with one only if polkit answers with a challenge. Every callback either starts the next
 * step or calls finish(), which destroys the object and then calls the reply. Timers and callbacks
 * need a running GLib main loop, and the object's fields have no lock.
 */
#include "VelmoraApp/platform/DeviceOwnerAuthentication.h"

#include <string>

#ifndef G_LOG_DOMAIN
#define G_LOG_DOMAIN "velmora"
#endif
#include <polkit/polkit.h>
#include <unistd.h>

namespace velmora {

namespace {

// Case-sensitive substring search. The error must not be null; a null message counts as no match.
bool mentions(const GError* error, const char* words) {
    return error->message != nullptr && std::string(error->message).find(words) != std::string::npos;
}

// Errors that say polkit is not there at all: no system bus to reach it
// by, or nothing on the bus that provides it.
bool saysPolkitIsAbsent(const GError* error) {
    // Codes are plain integers that mean something only within their domain, so the domain is
    // compared first.
    if (error->domain == G_IO_ERROR) {
        return error->code == G_IO_ERROR_NOT_FOUND || error->code == G_IO_ERROR_CONNECTION_REFUSED;
    }
    if (error->domain == G_DBUS_ERROR) {
        return error->code == G_DBUS_ERROR_SERVICE_UNKNOWN || error->code == G_DBUS_ERROR_NAME_HAS_NO_OWNER ||
               error->code == G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND;
    }
    return false;
}

const char* nameOf(OwnerConfirmation answer) {
    switch (answer) {
        case OwnerConfirmation::noAgent:
            return "no authentication agent";
        case OwnerConfirmation::actionNotInstalled:
            return "action not installed";
        case OwnerConfirmation::noPolkit:
            return "no polkit on this device";
        case OwnerConfirmation::polkitFailed:
            return "polkit did not answer or failed";
        case OwnerConfirmation::confirmed:
        case OwnerConfirmation::notConfirmed:
            break;
    }
    return "answered";
}

// One check from start to reply. Polkit's calls go to the system bus: each
// runs under a bound of its own that cancels it.
class OwnerCheck {
public:
    OwnerCheck(std::move_only_function<void(OwnerConfirmation)> reply, OwnerCheckBounds bounds)
        : reply_(std::move(reply)), bounds_(bounds) {}

    // This bound covers both fetching the authority and the quiet check, because only the dialog
    // step starts another.
    void start() {
        bound(bounds_.polkit);
        polkit_authority_get_async(cancellable_, &OwnerCheck::gotAuthority, this);
    }

private:
    // Private, so the object can't live on the stack and only finish() ends it. The timer goes
    // first because its callback holds a raw pointer to this object.
    ~OwnerCheck() {
        stopBound();
        g_clear_object(&cancellable_);
        g_clear_object(&subject_);
        g_clear_object(&authority_);
    }

    // Starts a fresh limit for the next step. A cancelled GCancellable stays cancelled, so each
    // bound gets a new one, and this must run before the call that passes cancellable_ on.
    void bound(std::chrono::milliseconds limit) {
        stopBound();
        g_clear_object(&cancellable_);
        cancellable_ = g_cancellable_new();
        passed_ = false;
        bound_ = g_timeout_add_full(
            G_PRIORITY_DEFAULT, static_cast<guint>(limit.count()),
            [](gpointer data) {
                auto* self = static_cast<OwnerCheck*>(data);
                // Returning G_SOURCE_REMOVE destroys the source, so the id is cleared here;
                // otherwise stopBound() would later remove an id that no longer exists.
                self->bound_ = 0;
                self->passed_ = true;
                // Cancelling only makes the pending call end early. Its own callback still runs
                // and leads to finish(), so nothing is freed here.
                g_cancellable_cancel(self->cancellable_);
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    }

    void stopBound() {
        if (bound_ != 0) {
            g_source_remove(bound_);
            bound_ = 0;
        }
    }

    void finish(OwnerConfirmation answer, const GError* error) {
        if (couldNotAsk(answer)) {
            g_warning("Owner check for waiting clients could not ask: %s (%s)", nameOf(answer),
                      error != nullptr && error->message != nullptr ? error->message : "no agent answered");
        }
        // The reply is moved out because the member dies with the object. After finish() returns,
        // callers may touch only their locals, such as the error they still have to free.
        auto reply = std::move(reply_);
        delete this;
        reply(answer);
    }

    void check(PolkitCheckAuthorizationFlags flags, GAsyncReadyCallback done) {
        const std::string action(reviewClientsAction);
        polkit_authority_check_authorization(authority_, subject_, action.c_str(), nullptr, flags, cancellable_, done,
                                             this);
    }

    static void gotAuthority(GObject*, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<OwnerCheck*>(data);
        GError* error = nullptr;
        self->authority_ = polkit_authority_get_finish(result, &error);
        if (self->authority_ == nullptr) {
            self->finish(ownerConfirmationOf(error, nullptr), error);
            g_clear_error(&error);
            return;
        }
        // A start time of 0 lets polkit look up the process's start time itself.
        self->subject_ = polkit_unix_process_new_for_owner(getpid(), 0, getuid());
        self->check(POLKIT_CHECK_AUTHORIZATION_FLAGS_NONE, &OwnerCheck::checkedQuietly);
    }

    // Without a dialog: only a needed password goes on to the dialog.
    static void checkedQuietly(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<OwnerCheck*>(data);
        GError* error = nullptr;
        PolkitAuthorizationResult* answer =
            polkit_authority_check_authorization_finish(POLKIT_AUTHORITY(source), result, &error);
        // A challenge means authentication could still grant the action. An outright yes or no
        // skips the dialog and goes straight to finish().
        if (error == nullptr && answer != nullptr && polkit_authorization_result_get_is_challenge(answer)) {
            g_clear_object(&answer);
            self->bound(self->bounds_.dialog);
            self->check(POLKIT_CHECK_AUTHORIZATION_FLAGS_ALLOW_USER_INTERACTION, &OwnerCheck::checkedWithDialog);
            return;
        }
        self->finish(ownerConfirmationOf(error, answer), error);
        g_clear_error(&error);
        g_clear_object(&answer);
    }

    static void checkedWithDialog(GObject* source, GAsyncResult* result, gpointer data) {
        auto* self = static_cast<OwnerCheck*>(data);
        GError* error = nullptr;
        PolkitAuthorizationResult* answer =
            polkit_authority_check_authorization_finish(POLKIT_AUTHORITY(source), result, &error);
        // A dialog left open past its bound is withdrawn: no answer is a no.
        const OwnerConfirmation confirmation =
            self->passed_ ? OwnerConfirmation::notConfirmed : ownerConfirmationOf(error, answer);
        self->finish(confirmation, error);
        g_clear_error(&error);
        g_clear_object(&answer);
    }

    std::move_only_function<void(OwnerConfirmation)> reply_;
    OwnerCheckBounds bounds_;
    GCancellable* cancellable_ = nullptr;
    guint bound_ = 0;
    // Set by the timer and reset by bound(). Only the dialog step reads it, and there it outranks
    // polkit's result: a confirmation delivered after the bound has fired still counts as
    // notConfirmed.
    bool passed_ = false;
    PolkitAuthority* authority_ = nullptr;
    PolkitSubject* subject_ = nullptr;
};

}  // namespace

// An error takes precedence over the result, and both may be null. Neither is freed here.
OwnerConfirmation ownerConfirmationOf(const GError* error, PolkitAuthorizationResult* result) {
    if (error != nullptr) {
        if (error->domain == POLKIT_ERROR) {
            // Message text is tested before the code, so a POLKIT_ERROR mentioning "not
            // registered" gives actionNotInstalled whatever its code.
            if (mentions(error, "not registered")) {
                return OwnerConfirmation::actionNotInstalled;
            }
            if (mentions(error, "authentication agent")) {
                return OwnerConfirmation::noAgent;
            }
            if (error->code == POLKIT_ERROR_CANCELLED) {
                return OwnerConfirmation::notConfirmed;
            }
        }
        if (saysPolkitIsAbsent(error)) {
            return OwnerConfirmation::noPolkit;
        }
        // No answer within the bound, or polkit failing in its own way.
        return OwnerConfirmation::polkitFailed;
    }
    if (result == nullptr) {
        return OwnerConfirmation::polkitFailed;
    }
    if (polkit_authorization_result_get_is_authorized(result)) {
        return OwnerConfirmation::confirmed;
    }
    // The quiet check handles its own challenge, so one arriving here from a check has already
    // been allowed a dialog: nothing was there to show it.
    if (polkit_authorization_result_get_is_challenge(result)) {
        return OwnerConfirmation::noAgent;
    }
    // Refused, dismissed, or the password was wrong each time.
    return OwnerConfirmation::notConfirmed;
}

// Returns without waiting for the answer. The object owns itself from here until finish() deletes
// it.
void confirmDeviceOwner(std::move_only_function<void(OwnerConfirmation)> reply, OwnerCheckBounds bounds) {
    (new OwnerCheck(std::move(reply), bounds))->start();
}

}  // namespace velmora
