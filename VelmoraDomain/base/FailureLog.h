#pragma once

#include <string>
#include <string_view>

#include "VelmoraDomain/base/TransportFailure.h"

namespace velmora {

// Failures worth a line in the journal. Each names one of the program's own
// operations; what goes with it is a number (a status, a reason, errno),
// never text from the network or a file, so no token, code, verifier,
// cookie or slot address can reach the log through here.
enum class Failure {
    keyring,          // code: the keyring call's status
    request,          // code: the TransportFailure
    refusedRequest,   // code: the HTTP status of the answer
    webProcessEnded,  // code: WebKit's termination reason
    pageLoad,         // code: the load error's code
    signInPageLoad,   // code: the load error's code
    privateFolder,    // code: errno
    settings,         // code: the file error's code
    outbox,           // code: errno
    downloadFolder,   // code: errno
    signOutRecord,    // code: errno
};

namespace FailureLog {

// One warning line through GLib's structured log, in the "velmora" domain,
// with the failure's name and code also as fields of their own
// (VELMORA_FAILURE, VELMORA_FAILURE_CODE). Any thread.
void report(Failure failure, int code);
void report(TransportFailure failure);

// The line `report` writes, for tests.
std::string message(Failure failure, int code);

}  // namespace FailureLog

}  // namespace velmora
