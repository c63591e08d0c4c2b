#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tests/support/FakeAnswer.h"
#include "tests/support/RecordedRequest.h"

// Checks the test servers' endpoints combine. Each returns the refusal a
// strict server would give, or nothing when the request passes.
namespace velmora::fakecheck {

using Refusal = std::optional<FakeAnswer>;

// Exactly one "Accept" header with exactly this value; else 406.
Refusal accept(const RecordedRequest& request, const std::string& value);
// No body and no body framing headers; else 400.
Refusal noBody(const RecordedRequest& request);
// No "Authorization" header at all; else 400.
Refusal noAuthorization(const RecordedRequest& request);
// Exactly one "Content-Type" header with exactly this value; else 415.
Refusal contentType(const RecordedRequest& request, const std::string& value);
// Exactly one "Authorization: Bearer <non-empty token>"; else 401.
Refusal bearer(const RecordedRequest& request);
// The form body holds exactly these field names in this order, each once; else 400.
// The named headers appear in this relative order (names without regard to case).
Refusal headersInOrder(const RecordedRequest& request, const std::vector<std::string>& names);

Refusal formFieldsInOrder(const RecordedRequest& request, const std::vector<std::string>& names);

// The first refusal of several checks, in order.
template <typename... Checks>
Refusal first(const Checks&... refusals) {
    Refusal result;
    ((result = result ? result : refusals), ...);
    return result;
}

}  // namespace velmora::fakecheck
