/*
 * Builds one HEAD request from the page and its context, starts it from the constructor and
 * reduces the response to yes, no or no answer. The work lambda owns the transport and the
 * request, so it uses no member of the object; the second lambda passes on only a definite answer.
 */
#include "VelmoraApp/platform/AgentCheck.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "VelmoraApp/platform/DeviceHTTPTransport.h"
#include "VelmoraDomain/base/HTTPRequest.h"

namespace velmora {

AgentCheck::AgentCheck(Url page, AgentProbeContext context, std::function<void(bool)> found)
    : page_(std::move(page)) {
    HTTPHeaders headers;
    if (!context.userAgent.empty()) headers.emplace_back("User-Agent", context.userAgent);
    std::string cookies;
    // Joins the pairs into one header value: a=1 and b=2 become "a=1; b=2".
    for (const auto& [name, value] : context.cookies) cookies += (cookies.empty() ? "" : "; ") + name + "=" + value;
    if (!cookies.empty()) headers.emplace_back("Cookie", std::move(cookies));

    DeviceHTTPTransport::Options options;
    if (!context.caFile.empty()) options.caFile = context.caFile;
    options.timeout = timeout;
    auto transport = std::make_shared<DeviceHTTPTransport>(std::move(options));
    // page_ is not moved from here, because page() still returns it afterwards.
    HTTPRequest request("HEAD", page_, std::move(headers), {}, timeout);

    task_ = MainLoopTask::start(
        lifetime_.watch(),
        [transport = std::move(transport), request = std::move(request)](std::stop_token stop) -> std::optional<bool> {
            // No redirect is followed, so an answer is always for the page itself.
            const auto response = transport->data(request, stop);
            if (!response) return std::nullopt;
            if (response->status == 200) return true;
            if (response->status == 404) return false;
            return std::nullopt;
        },
        [found = std::move(found)](std::optional<bool> answer) {
            if (answer && found) found(*answer);
        });
}

// Cancels while the members still exist; they are destroyed only after this body.
AgentCheck::~AgentCheck() { task_.cancel(); }

}  // namespace velmora
