/*
 * Judges a recorded request one rule at a time, giving std::nullopt for a pass and an error answer
 * for a refusal. The functions keep nothing between calls and change nothing in the request, so an
 * endpoint can combine them in the order in which it wants refusals to win.
 */
#include "tests/support/FakeRequestChecks.h"

#include <algorithm>
#include <cctype>

namespace velmora::fakecheck {
namespace {

FakeAnswer refusal(int status, const std::string& code, const std::string& why) {
    return FakeAnswer::error(status, code, why);
}

bool sameName(const std::string& a, const std::string& b) {
    // The sizes must match first, because std::equal reads as many characters from b as a has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               // The cast matters: std::tolower is undefined for a negative char.
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

Refusal headersInOrder(const RecordedRequest& request, const std::vector<std::string>& names) {
    std::size_t next = 0;
    // One pass with a cursor into names; unlisted headers in between are skipped. For names
    // {Accept, Authorization} and headers Accept, Host, Authorization, next goes 1, 1, 2 and the
    // check passes. An empty list passes too.
    for (const auto& [name, value] : request.headers)
        if (next < names.size() && sameName(name, names[next])) ++next;
    if (next != names.size()) return refusal(400, "invalid_request", "headers out of order");
    return std::nullopt;
}

Refusal accept(const RecordedRequest& request, const std::string& value) {
    if (request.headerCount("Accept") != 1 || request.header("Accept") != value)
        return refusal(406, "not_acceptable", "expected exactly one Accept: " + value);
    return std::nullopt;
}

Refusal noBody(const RecordedRequest& request) {
    // "Content-Length: 0" still passes, since it announces an empty body.
    if (!request.rawBody.empty() || request.headerCount("Transfer-Encoding") != 0 ||
        (request.header("Content-Length") && request.header("Content-Length") != "0"))
        return refusal(400, "invalid_request", "this request takes no body");
    return std::nullopt;
}

Refusal noAuthorization(const RecordedRequest& request) {
    if (request.headerCount("Authorization") != 0)
        return refusal(400, "invalid_request", "this request takes no credentials");
    return std::nullopt;
}

Refusal contentType(const RecordedRequest& request, const std::string& value) {
    if (request.headerCount("Content-Type") != 1 || request.header("Content-Type") != value)
        return refusal(415, "invalid_request", "expected exactly one Content-Type: " + value);
    return std::nullopt;
}

Refusal bearer(const RecordedRequest& request) {
    static const std::string prefix = "Bearer ";
    auto value = request.header("Authorization");
    // A value of just "Bearer " has the prefix's own size and is refused. The scheme is compared
    // with case.
    if (request.headerCount("Authorization") != 1 || !value || value->size() <= prefix.size() ||
        value->compare(0, prefix.size(), prefix) != 0)
        return refusal(401, "invalid_token", "expected one bearer token");
    return std::nullopt;
}

Refusal formFieldsInOrder(const RecordedRequest& request, const std::vector<std::string>& names) {
    auto fields = request.formFields();
    bool same = fields.size() == names.size();
    // A difference in count leaves same false, so fields is not indexed past its end.
    for (std::size_t i = 0; same && i < names.size(); ++i) same = fields[i].first == names[i];
    if (!same) return refusal(400, "invalid_request", "unexpected form fields");
    return std::nullopt;
}

}  // namespace velmora::fakecheck
