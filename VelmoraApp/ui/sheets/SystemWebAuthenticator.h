#pragma once

#include <expected>
#include <memory>
#include <string>

#include "VelmoraApp/ui/sheets/WebAuthenticationSheet.h"
#include "VelmoraDomain/session/WebAuthenticating.h"

namespace velmora {

// The sign-in sheet for the owner session: shows the control origin's
// sign-in page in a WebAuthenticationSheet and hands back the https callback
// address on the callback host and path that the page leads to.
//
// authenticate() blocks its (worker) thread while the sheet, which lives on
// the main loop, is open; it answers exactly once: the callback address
// whole, `cancelled` when the owner closes the sheet, `failed` when the sheet
// cannot start or its page's process ends. A second call while a sheet is
// open opens a second sheet.
class SystemWebAuthenticator : public WebAuthenticating {
public:
    SystemWebAuthenticator();
    // Tests hand in their servers' certificates.
    explicit SystemWebAuthenticator(WebAuthenticationSheetOptions options);
    ~SystemWebAuthenticator() override;
    SystemWebAuthenticator(const SystemWebAuthenticator&) = delete;
    SystemWebAuthenticator& operator=(const SystemWebAuthenticator&) = delete;

    std::expected<Url, WebAuthenticationFailure> authenticate(const Url& url, const std::string& callbackHost,
                                                              const std::string& callbackPath) override;

    // The sheet of the latest call while it runs, else nullptr. Main thread.
    WebAuthenticationSheet* session() const;

private:
    struct State;
    std::shared_ptr<State> state_;  // main thread
};

}  // namespace velmora
