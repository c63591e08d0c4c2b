/*
 * Turns a failure kind and its number into one structured GLib warning. message() builds the
 * readable line, nameOf() the fixed name for filtering, and report() sends both along with the
 * bare number. The transport overload passes its value through the int code, and message() casts
 * it back. A new kind needs a case in both switches.
 */
#include "VelmoraDomain/base/FailureLog.h"

#include <string>

#include <glib.h>

namespace velmora {

namespace {

constexpr const char* logDomain = "velmora";

// The switch has no default, so compilers can warn about a missing case; a value outside the
// enumerators ends as "unknown".
const char* nameOf(Failure failure) {
    switch (failure) {
        case Failure::keyring: return "keyring";
        case Failure::request: return "request";
        case Failure::refusedRequest: return "refused-request";
        case Failure::webProcessEnded: return "web-process-ended";
        case Failure::pageLoad: return "page-load";
        case Failure::signInPageLoad: return "sign-in-page-load";
        case Failure::privateFolder: return "private-folder";
        case Failure::settings: return "settings";
        case Failure::outbox: return "outbox";
        case Failure::downloadFolder: return "download-folder";
        case Failure::signOutRecord: return "sign-out-record";
    }
    return "unknown";
}

// Gives number and description, such as "13, Permission denied" on Linux with English messages.
// The number stays readable when the description is translated.
std::string errnoText(int code) { return std::to_string(code) + ", " + g_strerror(code); }

}  // namespace

std::string FailureLog::message(Failure failure, int code) {
    switch (failure) {
        case Failure::keyring:
            return "keyring call failed (status " + std::to_string(code) + ")";
        case Failure::request:
            // Here the code must be the integer value of a TransportFailure, as the one-argument
            // report() passes it.
            return "request failed: " + std::string(toText(static_cast<TransportFailure>(code)));
        case Failure::refusedRequest:
            return "request refused (HTTP " + std::to_string(code) + ")";
        case Failure::webProcessEnded:
            return "web process ended (reason " + std::to_string(code) + ")";
        case Failure::pageLoad:
            return "page load failed (error " + std::to_string(code) + ")";
        case Failure::signInPageLoad:
            return "sign-in page load failed (error " + std::to_string(code) + ")";
        case Failure::privateFolder:
            return "cannot make a data folder private (errno " + errnoText(code) + ")";
        case Failure::settings:
            return "cannot save the settings (error " + std::to_string(code) + ")";
        case Failure::outbox:
            return "cannot save to the outbox (errno " + errnoText(code) + ")";
        case Failure::downloadFolder:
            return "cannot prepare the downloads folder (errno " + errnoText(code) + ")";
        case Failure::signOutRecord:
            return "cannot record the sign-out (errno " + errnoText(code) + ")";
    }
    // Reached only by a value that matches no case above, so the number is still reported.
    return "failure " + std::to_string(code);
}

void FailureLog::report(Failure failure, int code) {
    // The fields below hold bare pointers, so both strings must live in named variables until the
    // log call returns. A length of -1 tells GLib that the value ends at its NUL.
    const std::string text = message(failure, code);
    const std::string codeText = std::to_string(code);
    const GLogField fields[] = {
        {"GLIB_DOMAIN", logDomain, -1},
        {"PRIORITY", "4", -1},  // warning
        {"MESSAGE", text.c_str(), -1},
        {"VELMORA_FAILURE", nameOf(failure), -1},
        {"VELMORA_FAILURE_CODE", codeText.c_str(), -1},
    };
    g_log_structured_array(G_LOG_LEVEL_WARNING, fields, G_N_ELEMENTS(fields));
}

void FailureLog::report(TransportFailure failure) {
    report(Failure::request, static_cast<int>(failure));
}

}  // namespace velmora
