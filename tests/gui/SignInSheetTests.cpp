/*
 * Runs the web sign-in sheet against a fake HTTPS control origin and checks what the caller gets
 * back: a callback address, a cancellation or a failure. authenticate() runs on a worker while the
 * test thread pumps the main loop, which the GTK sheet needs to appear and react. A test starts a
 * sign-in, waits for the sheet if one is due, acts on it, then waits for answers_ to fill. The
 * requests the server recorded show what really went out. A sheet pointer is good only until the
 * answer arrives, because the sheet is destroyed by then.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <stop_token>
#include <vector>

#include <gtkmm/button.h>
#include <gtkmm/window.h>

#include "VelmoraApp/runtime/LifetimeToken.h"
#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraApp/ui/sheets/SystemWebAuthenticator.h"
#include "VelmoraDomain/session/PhoneClient.h"
#include "VelmoraDomain/session/PhoneSignInAttempt.h"
#include "VelmoraDomain/session/PhoneSignInCallback.h"
#include "VelmoraDomain/base/WebOrigin.h"
#include "tests/gui/KeyPress.h"
#include "tests/support/AccessibleControls.h"
#include "tests/gui/WebSheetTesting.h"
#include "tests/support/FakeComputer.h"
#include "tests/support/FakeControlOrigin.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/WidgetSnapshot.h"
#include "tests/support/WindowTest.h"
#include "tests/support/WidgetTree.h"

using namespace velmora;
using namespace velmora::sheettest;

namespace {

using Answer = std::expected<Url, WebAuthenticationFailure>;

// The application's window with the sheet over it, the control origin
// serving its sign-in form, and sign-ins run on worker threads as the owner
// session runs them.
class SignInSheet : public WindowTest {
protected:
    SignInSheet() : WindowTest(800, 700) {}

    void SetUp() override {
        // A fatal assertion inside the base SetUp() returns only from that function; the wrapper
        // makes it end this one too, so nothing runs on without a window.
        ASSERT_NO_FATAL_FAILURE(WindowTest::SetUp());
        control_.offerSignIn(computer_);
    }

    // Builds the address from attempt_, the same attempt the callback is later checked against.
    // Both uses need that one object, so a test must not make a second attempt.
    Url signInAddress() const {
        return attempt_.signInURL(*WebOrigin::parse(control_.origin()), std::string("Test Desk"));
    }

    // Starts authenticate() on a worker; its answers collect in answers_.
    void startSignIn(const Url& address) {
        // Returns at once, without waiting for an answer. The address is captured by value because
        // callers pass temporaries that are gone before the worker may read it.
        MainLoopTask::start(
            lifetime_.watch(),
            [this, address](std::stop_token) {
                return authenticator_.authenticate(address, serverHost, std::string(PhoneClient::callbackPath));
            },
            [this](Answer answer) { answers_.push_back(std::move(answer)); });
    }

    // The sheet once it shows the control origin's form.
    WebAuthenticationSheet* shownForm() {
        // The sheet is made some time after startSignIn() returns, so this pumps the loop until
        // the form is there. Null means it never showed, and callers must assert on that before
        // using the pointer.
        const bool shown = MainLoopPump::runUntil([&] { return showsPage(authenticator_.session(), "Sign in"); });
        return shown ? authenticator_.session() : nullptr;
    }

    FakeComputer computer_;
    FakeControlOrigin control_{serverHost};
    PhoneSignInAttempt attempt_{PhoneSignInAttempt::systemRandom};
    SystemWebAuthenticator authenticator_{trusting(TestCertificates::shared().control())};
    std::vector<Answer> answers_;
    // Declared last and so destroyed first, while answers_ and authenticator_, which the sign-in's
    // lambdas reach through this, still exist.
    LifetimeToken lifetime_;
};

TEST_F(SignInSheet, SubmittingTheFormReturnsTheCallbackOnceWithoutFetchingIt) {
    startSignIn(signInAddress());
    WebAuthenticationSheet* sheet = shownForm();
    ASSERT_NE(sheet, nullptr);
    EXPECT_TRUE(sheet->get_modal());
    EXPECT_EQ(sheet->get_transient_for(), window_.get());
    EXPECT_EQ(sheet->shownHost(), serverHost);
    // One request means the page was fetched once; a reload or a second load would raise the
    // count.
    ASSERT_EQ(control_.requestCount("sign-in"), 1u);
    // A store of its own that lasts, apart from the default one.
    WebKitNetworkSession* session = webkit_web_view_get_network_session(sheet->webView());
    EXPECT_NE(session, webkit_network_session_get_default());
    EXPECT_FALSE(webkit_network_session_is_ephemeral(session));
    EXPECT_EQ(std::filesystem::path(webkit_website_data_manager_get_base_data_directory(
                  webkit_network_session_get_website_data_manager(session))),
              std::filesystem::path(g_get_user_data_dir()) / "velmora" / "auth-session");

    auto picture = pictureOfPage(*sheet);
    ASSERT_TRUE(picture);
    const auto png = WidgetSnapshot::artifactsDirectory() / "sign-in-sheet.png";
    EXPECT_TRUE(picture->savePng(png)) << png;
    EXPECT_THAT(accessible::unnamedControls(*sheet), ::testing::IsEmpty());
    EXPECT_THAT(accessible::readsAsTypeName(*sheet), ::testing::IsEmpty());

    // Destroyed windows say so; the sheet goes once it has answered.
    bool sheetGone = false;
    // Connected before the click, since the sheet may be destroyed at any turn of the loop after
    // it. From here on only the flag is read, not the sheet pointer.
    sheet->signal_destroy().connect([&] { sheetGone = true; });
    runScript(sheet, "document.getElementById('approve').click();");
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !answers_.empty(); }));
    // Checked with no further pumping: the sheet must already be gone when the answer is
    // delivered, not some time later.
    EXPECT_TRUE(sheetGone);
    EXPECT_EQ(authenticator_.session(), nullptr);

    ASSERT_EQ(answers_.size(), 1u);
    ASSERT_TRUE(answers_[0].has_value()) << answers_[0].error();
    const Url& callback = *answers_[0];
    EXPECT_EQ(callback.host(), serverHost);
    EXPECT_EQ(callback.port(), control_.port());
    EXPECT_EQ(callback.path(), PhoneClient::callbackPath);
    // Handed back whole: the owner session's check accepts it.
    const auto grant = PhoneSignInCallback::grant(callback, attempt_, *WebOrigin::parse(control_.origin()));
    ASSERT_TRUE(grant.has_value());
    EXPECT_EQ(grant->computer, *WebOrigin::parse(computer_.origin()));

    ASSERT_EQ(control_.signIns().size(), 1u);
    EXPECT_EQ(control_.signIns()[0].outcome, FakeControlOrigin::approve);
    // The redirect to the callback was stopped before it was sent.
    EXPECT_EQ(control_.requestCount("callback"), 0u);
    // The count above goes by endpoint name; this goes by path over every recorded request.
    for (const auto& request : control_.requests()) {
        EXPECT_NE(request.path, PhoneClient::callbackPath);
    }
    // A second answer still queued on the main loop would be delivered here and break the count of
    // one.
    MainLoopPump::runPending();
    EXPECT_EQ(answers_.size(), 1u);
}

TEST_F(SignInSheet, ClosingTheSheetCancels) {
    startSignIn(signInAddress());
    WebAuthenticationSheet* sheet = shownForm();
    ASSERT_NE(sheet, nullptr);
    sheet->close();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !answers_.empty(); }));
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0], Answer(std::unexpected(WebAuthenticationFailure::cancelled)));
    EXPECT_EQ(authenticator_.session(), nullptr);
    EXPECT_TRUE(control_.signIns().empty());
    EXPECT_EQ(control_.requestCount("callback"), 0u);
}

TEST_F(SignInSheet, ItsCancelButtonCancels) {
    startSignIn(signInAddress());
    WebAuthenticationSheet* sheet = shownForm();
    ASSERT_NE(sheet, nullptr);
    // The cast gives null both when no widget has the name and when it is not a button, so one
    // assertion covers both.
    auto* cancel = dynamic_cast<Gtk::Button*>(findNamed(*sheet, "velmora-sheet-cancel"));
    ASSERT_NE(cancel, nullptr);
    g_signal_emit_by_name(cancel->gobj(), "clicked");
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !answers_.empty(); }));
    EXPECT_EQ(answers_[0], Answer(std::unexpected(WebAuthenticationFailure::cancelled)));
}

TEST_F(SignInSheet, EscapeCancelsEvenWithTheFocusInThePage) {
    startSignIn(signInAddress());
    WebAuthenticationSheet* sheet = shownForm();
    ASSERT_NE(sheet, nullptr);
    // The sheet gets to draw before the focus moves into the page, so that Escape starts from the
    // web view and still has to reach the sheet.
    ASSERT_TRUE(WidgetSnapshot::waitForFrames(*sheet));
    gtk_widget_grab_focus(GTK_WIDGET(sheet->webView()));
    ASSERT_TRUE(pressKey(*sheet, GDK_KEY_Escape));
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !answers_.empty(); }));
    ASSERT_EQ(answers_.size(), 1u);
    EXPECT_EQ(answers_[0], Answer(std::unexpected(WebAuthenticationFailure::cancelled)));
    EXPECT_EQ(authenticator_.session(), nullptr);
    EXPECT_TRUE(control_.signIns().empty());
}

TEST_F(SignInSheet, AnUntrustedCertificateLoadsNothing) {
    // Same name, a certificate from an authority the sheet does not trust.
    FakeHttpsServer impostor(TestCertificates::shared().foreignComputer(), serverHost);
    // The page carries the same "Sign in" text that shownForm() waits for, so it would pass for
    // the real form if it were ever loaded.
    impostor.addEndpoint({
        .name = "sign-in",
        .pathPattern = "/ios/sign-in",
        .methods = {"GET"},
        .check = nullptr,
        .respond = [](const RecordedRequest&) { return FakeAnswer::text(200, "<title>Sign in</title>", "text/html"); },
    });
    startSignIn(*Url::parse(impostor.url("/ios/sign-in?code_challenge=c&state=s")));
    // The lookup starts afresh on each pass because session() is null until the sheet exists, and
    // the problem widget may be there but hidden.
    ASSERT_TRUE(MainLoopPump::runUntil([&] {
        auto* sheet = authenticator_.session();
        auto* problem = sheet != nullptr ? findNamed(*sheet, "velmora-sheet-problem") : nullptr;
        return problem != nullptr && problem->get_visible();
    }));
    // The certificate is refused during the TLS handshake, before the HTTP request is sent, so the
    // server has nothing to count.
    EXPECT_EQ(impostor.requestCount("sign-in"), 0u);
    // The sheet stays up to show the problem, and closing it counts as cancelled rather than
    // failed, although the page never loaded.
    authenticator_.session()->close();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !answers_.empty(); }));
    EXPECT_EQ(answers_[0], Answer(std::unexpected(WebAuthenticationFailure::cancelled)));
}

TEST_F(SignInSheet, APlainHttpSignInPageFailsWithoutASheet) {
    auto address = Url::parse("http" + signInAddress().text().substr(5));
    ASSERT_TRUE(address);
    startSignIn(*address);
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !answers_.empty(); }));
    // The answer is failed, not cancelled: nobody was shown anything to cancel. The empty request
    // list below confirms that the address was refused before any connection carried a request.
    EXPECT_EQ(answers_[0], Answer(std::unexpected(WebAuthenticationFailure::failed)));
    EXPECT_EQ(authenticator_.session(), nullptr);
    EXPECT_TRUE(control_.requests().empty());
}

}  // namespace
