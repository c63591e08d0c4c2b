#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/FakeAnswer.h"

namespace velmora {

// One entry of a test server's table: where it lives, what it takes, and how
// it answers when a test scripted nothing else.
struct FakeEndpoint {
    std::string name;                  // how tests name it when scripting and reading requests
    std::string pathPattern;           // ECMAScript regex matched against the whole raw path
    std::vector<std::string> methods;  // anything else is answered 405
    // Inspects a request as strictly as the real server would: a refusal to
    // answer instead, or nothing when the request is acceptable.
    std::function<std::optional<FakeAnswer>(const RecordedRequest&)> check;
    FakeResponder respond;             // the answer when no scripted one is queued
};

}  // namespace velmora
