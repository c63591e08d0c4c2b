/*
 * Checks how the outcome of a polkit check becomes an answer about the owner's confirmation. Each
 * row of a table describes one outcome, from which the loop builds either a GError or an
 * authorization result, never both, and hands the two pointers to ownerConfirmationOf. The objects
 * are made locally, so no daemon has to run and no dialog appears.
 */
#include <gtest/gtest.h>

#include <optional>

#include <polkit/polkit.h>

#include "VelmoraApp/platform/DeviceOwnerAuthentication.h"

using namespace velmora;

namespace {

// Polkit's outcomes as its client library hands them over: an error, or an
// authorization result.
struct Outcome {
    const char* name;
    GQuark domain = 0;  // 0: no error
    int code = 0;
    // Needed besides the code: three rows share POLKIT_ERROR_FAILED and differ only in this text,
    // yet expect three different answers.
    const char* message = "";
    bool authorized = false;
    bool challenge = false;
    bool dismissed = false;
    OwnerConfirmation expected;
};

// Some rows lie close together. A service whose program started and exited counts as polkit
// failing, while one whose program does not exist counts as no polkit. A cancellation reported by
// polkit itself means not confirmed, but one reported by GIO means that the wait ended without an
// answer, so polkit failed.
TEST(OwnerConfirmationOfPolkit, OnlyARefusalOrADismissedDialogIsNotConfirmedAndEveryWayOfNotAskingIsNamed) {
    // Polkit absent (no system bus, nothing on it that provides polkit)
    // differs from polkit there but silent or failing.
    const Outcome outcomes[] = {
        {.name = "authorized", .authorized = true, .expected = OwnerConfirmation::confirmed},
        {.name = "refused or wrong password", .expected = OwnerConfirmation::notConfirmed},
        {.name = "dialog dismissed", .dismissed = true, .expected = OwnerConfirmation::notConfirmed},
        {.name = "challenge with no agent to answer it", .challenge = true, .expected = OwnerConfirmation::noAgent},
        {.name = "no agent, as an error",
         .domain = POLKIT_ERROR,
         .code = POLKIT_ERROR_FAILED,
         .message = "No authentication agent found.",
         .expected = OwnerConfirmation::noAgent},
        {.name = "action not installed",
         .domain = POLKIT_ERROR,
         .code = POLKIT_ERROR_FAILED,
         .message = "Action org.velmora.review-clients is not registered",
         .expected = OwnerConfirmation::actionNotInstalled},
        {.name = "check cancelled inside polkit",
         .domain = POLKIT_ERROR,
         .code = POLKIT_ERROR_CANCELLED,
         .message = "Authentication request was cancelled",
         .expected = OwnerConfirmation::notConfirmed},
        {.name = "polkit failing otherwise",
         .domain = POLKIT_ERROR,
         .code = POLKIT_ERROR_FAILED,
         .message = "Error getting authority",
         .expected = OwnerConfirmation::polkitFailed},
        {.name = "polkit installed but unable to start",
         .domain = G_DBUS_ERROR,
         .code = G_DBUS_ERROR_SPAWN_CHILD_EXITED,
         .message = "Error calling StartServiceByName for org.freedesktop.PolicyKit1: Process exited with status 1",
         .expected = OwnerConfirmation::polkitFailed},
        {.name = "polkit's service file names no program",
         .domain = G_DBUS_ERROR,
         .code = G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND,
         .message = "The service file names a program that does not exist",
         .expected = OwnerConfirmation::noPolkit},
        {.name = "no polkit daemon on the system bus",
         .domain = G_DBUS_ERROR,
         .code = G_DBUS_ERROR_SERVICE_UNKNOWN,
         .message = "The name org.freedesktop.PolicyKit1 was not provided by any .service files",
         .expected = OwnerConfirmation::noPolkit},
        {.name = "polkit daemon gone",
         .domain = G_DBUS_ERROR,
         .code = G_DBUS_ERROR_NAME_HAS_NO_OWNER,
         .message = "Name \"org.freedesktop.PolicyKit1\" does not exist",
         .expected = OwnerConfirmation::noPolkit},
        {.name = "no system bus",
         .domain = G_IO_ERROR,
         .code = G_IO_ERROR_NOT_FOUND,
         .message = "Could not connect: No such file or directory",
         .expected = OwnerConfirmation::noPolkit},
        {.name = "system bus refusing connections",
         .domain = G_IO_ERROR,
         .code = G_IO_ERROR_CONNECTION_REFUSED,
         .message = "Could not connect: Connection refused",
         .expected = OwnerConfirmation::noPolkit},
        {.name = "no answer within the bound",
         .domain = G_IO_ERROR,
         .code = G_IO_ERROR_CANCELLED,
         .message = "Operation was cancelled",
         .expected = OwnerConfirmation::polkitFailed},
        {.name = "no reply from polkit",
         .domain = G_DBUS_ERROR,
         .code = G_DBUS_ERROR_NO_REPLY,
         .message = "Did not receive a reply",
         .expected = OwnerConfirmation::polkitFailed},
    };
    for (const auto& outcome : outcomes) {
        SCOPED_TRACE(outcome.name);
        // Quarks of registered error domains are never 0, so 0 can stand for no error. The literal
        // form copies the message and does not read it as a format string.
        GError* error = outcome.domain != 0 ? g_error_new_literal(outcome.domain, outcome.code, outcome.message) : nullptr;
        PolkitDetails* details = polkit_details_new();
        // A dismissed dialog has the same two flags as a refusal, both false; this detail alone
        // marks it.
        if (outcome.dismissed) {
            polkit_details_insert(details, "polkit.dismissed", "true");
        }
        // The result takes its own reference to the details, so the one held here is still dropped
        // below.
        PolkitAuthorizationResult* result =
            error != nullptr ? nullptr : polkit_authorization_result_new(outcome.authorized, outcome.challenge, details);
        EXPECT_EQ(ownerConfirmationOf(error, result), outcome.expected);
        // One of result and error is null in each round, which both g_clear calls accept. The
        // details always exist, so a plain unref is enough for them.
        g_clear_object(&result);
        g_object_unref(details);
        g_clear_error(&error);
    }
}

}  // namespace
