#pragma once

// A signed-in owner session against the fake computer, served as
// "localhost" so that the web views reach it, and what the page screens
// need to trust it.

#include <fstream>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include "VelmoraApp/webview/webkit/OwnerWebView.h"
#include "VelmoraApp/ui/page/PageScreen.h"
#include "VelmoraApp/webview/core/WebSessionOpener.h"
#include "VelmoraDomain/base/FormEncoding.h"
#include "VelmoraDomain/keyring/KeychainDeviceSecretStore.h"
#include "VelmoraDomain/session/LiveOwnerSession.h"
#include "VelmoraDomain/keyring/SystemKeychainClient.h"
#include "tests/app/TestTransport.h"
#include "tests/support/FakeComputer.h"
#include "tests/support/FakeControlOrigin.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/WidgetSnapshot.h"
#include "tests/support/WidgetTree.h"

namespace velmora::pagetest {

// The sign-in sheet as a person would use it: submits the sign-in form with
// "approve" and stops at the callback.
class ApprovingAuthenticator : public WebAuthenticating {
public:
    explicit ApprovingAuthenticator(std::shared_ptr<HTTPTransport> transport) : transport_(std::move(transport)) {}

    std::expected<Url, WebAuthenticationFailure> authenticate(const Url& url, const std::string& callbackHost,
                                                              const std::string& callbackPath) override {
        auto page = transport_->data(HTTPRequest("GET", url), {});
        if (!page || page->status != 200) return std::unexpected(WebAuthenticationFailure::failed);
        FormFields fields;
        static const std::regex hidden(R"re(<input type="hidden" name="([^"]+)" value="([^"]*)">)re");
        for (std::sregex_iterator it(page->body.begin(), page->body.end(), hidden), end; it != end; ++it)
            fields.emplace_back((*it)[1].str(), (*it)[2].str());
        fields.emplace_back("outcome", "approve");
        const auto action = url.resolve("/ios/sign-in");
        if (!action) return std::unexpected(WebAuthenticationFailure::failed);
        auto submitted = transport_->data(HTTPRequest("POST", *action,
                                                      {{"Content-Type", "application/x-www-form-urlencoded"}},
                                                      formEncodedBody(fields)),
                                          {});
        if (!submitted || submitted->status != 303) return std::unexpected(WebAuthenticationFailure::failed);
        auto callback = url.resolve(submitted->header("Location").value_or(""));
        if (!callback || callback->host() != callbackHost || callback->path() != callbackPath)
            return std::unexpected(WebAuthenticationFailure::failed);
        return *callback;
    }

private:
    std::shared_ptr<HTTPTransport> transport_;
};

inline FakeComputer::Options computerOptions(const FakeControlOrigin& control) {
    FakeComputer::Options options;
    options.host = "localhost";
    options.controlOrigin = control.origin();
    return options;
}

struct SignedInComputer {
    FakeControlOrigin control;
    FakeComputer computer{computerOptions(control)};
    std::shared_ptr<DeviceHTTPTransport> transport = testTransport({computer.resolveEntry(), control.resolveEntry()});
    std::shared_ptr<LiveOwnerSession> session;

    SignedInComputer() {
        control.offerSignIn(computer);
        auto keyring = std::make_shared<KeychainDeviceSecretStore>(
            std::string(KeychainDeviceSecretStore::defaultService),
            std::string(KeychainDeviceSecretStore::defaultAccount), std::make_shared<SystemKeychainClient>());
        session = std::make_shared<LiveOwnerSession>(
            *LiveConfiguration::make(control.origin()), keyring,
            std::make_shared<ApprovingAuthenticator>(transport), transport,
            [] { return std::optional<std::string>("Test Laptop"); }, &Date::now);
        auto signedIn = session->signIn();
        EXPECT_TRUE(signedIn) << "the fake computer signs this device in";
    }

    WebOrigin origin() const { return *WebOrigin::parse(computer.origin()); }
    WebNavigationPolicy policy() const { return WebNavigationPolicy(origin(), WebOrigin::parse(control.origin())); }
    WebSessionOpener opener() const { return WebSessionOpener(session); }
    Url page(const std::string& path) const { return *Url::parse(computer.url(path)); }
    HomeDocument homeDocument() const { return HomeDocument::remote(page("/")); }

    // The web views accept the computer's certificate for its name.
    static OwnerWebViewOptions webViewOptions() {
        std::ifstream file(TestCertificates::shared().computer().certificateFile());
        std::stringstream pem;
        pem << file.rdbuf();
        OwnerWebViewOptions options;
        options.trustedCertificates.push_back({"localhost", pem.str()});
        return options;
    }
};

// Whether the widget and all its ancestors are visible.
inline bool showing(Gtk::Widget* widget) {
    for (; widget != nullptr; widget = widget->get_parent()) {
        if (!widget->get_visible()) return false;
    }
    return true;
}

// A person's click on a button, at once (activation waits for an animation).
inline void click(Gtk::Widget* button) {
    ASSERT_NE(button, nullptr);
    g_signal_emit_by_name(button->gobj(), "clicked");
}

inline bool settles(PageScreen& screen, HomeLoadState state) {
    return MainLoopPump::runUntil([&] { return screen.state().loadState() == state; });
}

// A picture of `widget` once the web process has painted some text in it,
// and saves it under `name` among the test artifacts.
inline std::optional<WidgetSnapshot> savePicture(Gtk::Widget& widget, const std::string& name) {
    std::optional<WidgetSnapshot> picture;
    MainLoopPump::runUntil([&] {
        picture = WidgetSnapshot::take(widget);
        if (!picture) return false;
        const auto background = picture->pixel(picture->width() - 5, picture->height() - 5).rgb();
        for (int y = 50; y < picture->height() / 2; y += 2) {
            for (int x = 10; x < picture->width() - 10; x += 2) {
                if (!WidgetSnapshot::near(picture->pixel(x, y).rgb(), background, 40)) return true;
            }
        }
        return false;
    });
    if (picture) {
        EXPECT_TRUE(picture->savePng(WidgetSnapshot::artifactsDirectory() / name));
    }
    return picture;
}

}  // namespace velmora::pagetest
