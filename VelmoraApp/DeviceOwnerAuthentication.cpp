/*
 * Asks polkit in two asynchronous steps: first for its authority object, then for the check
 * itself. The caller's reply travels through both as a heap-allocated pointer in the user data.
 * Each callback takes it into a unique_ptr at once, so it is freed on every path.
 */
#include "VelmoraApp/DeviceOwnerAuthentication.h"

#include <memory>
#include <string>

#include <polkit/polkit.h>
#include <unistd.h>

namespace velmora {

namespace {

using Reply = std::move_only_function<void(bool)>;

void checked(GObject* source, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
    GError* error = nullptr;
    PolkitAuthorizationResult* answer =
        polkit_authority_check_authorization_finish(POLKIT_AUTHORITY(source), result, &error);
    // A result that still asks for authentication is not an authorization and gives false, like a
    // null answer.
    const bool authorized = answer != nullptr && polkit_authorization_result_get_is_authorized(answer);
    g_clear_error(&error);
    g_clear_object(&answer);
    (*reply)(authorized);
}

void gotAuthority(GObject*, GAsyncResult* result, gpointer data) {
    std::unique_ptr<Reply> reply(static_cast<Reply*>(data));
    GError* error = nullptr;
    PolkitAuthority* authority = polkit_authority_get_finish(result, &error);
    if (authority == nullptr) {
        g_clear_error(&error);
        (*reply)(false);
        return;
    }
    // The subject is this process under its real user id; a start time of 0 lets polkit look that
    // up itself.
    PolkitSubject* subject = polkit_unix_process_new_for_owner(getpid(), 0, getuid());
    const std::string action(reviewClientsAction);
    // Allowing user interaction is what lets an agent ask for the password. release() hands the
    // reply on to checked(), which then owns it.
    polkit_authority_check_authorization(authority, subject, action.c_str(), nullptr,
                                         POLKIT_CHECK_AUTHORIZATION_FLAGS_ALLOW_USER_INTERACTION, nullptr, checked,
                                         reply.release());
    g_object_unref(subject);
    g_object_unref(authority);
}

}  // namespace

void confirmDeviceOwner(std::move_only_function<void(bool)> reply) {
    polkit_authority_get_async(nullptr, gotAuthority, new Reply(std::move(reply)));
}

}  // namespace velmora
