#pragma once

#include <memory>
#include <regex>
#include <string>

#include "VelmoraDomain/base/FormEncoding.h"
#include "VelmoraDomain/base/HTTPTransport.h"
#include "VelmoraDomain/session/WebAuthenticating.h"

namespace velmora {

// The sign-in sheet as a person would use it: opens the sign-in page,
// submits its form with "approve" and follows the answer to the callback,
// stopping there like the real sheet.
class FormSubmittingAuthenticator : public WebAuthenticating {
public:
    explicit FormSubmittingAuthenticator(std::shared_ptr<HTTPTransport> transport) : transport_(std::move(transport)) {}

    std::expected<Url, WebAuthenticationFailure> authenticate(const Url& url, const std::string& callbackHost,
                                                              const std::string& callbackPath) override {
        auto page = transport_->data(HTTPRequest("GET", url), {});
        if (!page || page->status != 200) return std::unexpected(WebAuthenticationFailure::failed);

        // The form's hidden fields, in the page's order, then the button.
        FormFields fields;
        static const std::regex hidden(R"re(<input type="hidden" name="([^"]+)" value="([^"]*)">)re");
        for (std::sregex_iterator it(page->body.begin(), page->body.end(), hidden), end; it != end; ++it)
            fields.emplace_back((*it)[1].str(), (*it)[2].str());
        fields.emplace_back("outcome", "approve");
        const auto action = url.resolve("/ios/sign-in");
        if (!action) return std::unexpected(WebAuthenticationFailure::failed);
        auto submitted = transport_->data(
            HTTPRequest("POST", *action, {{"Content-Type", "application/x-www-form-urlencoded"}},
                        formEncodedBody(fields)),
            {});
        if (!submitted || submitted->status != 303) return std::unexpected(WebAuthenticationFailure::failed);

        auto callback = url.resolve(submitted->header("Location").value_or(""));
        if (!callback || callback->scheme() != "https" || callback->host() != callbackHost ||
            callback->path() != callbackPath)
            return std::unexpected(WebAuthenticationFailure::failed);
        return *callback;
    }

private:
    std::shared_ptr<HTTPTransport> transport_;
};

}  // namespace velmora
