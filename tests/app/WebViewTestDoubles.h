/*
 * Lets web view tests run without a real engine, sign-in service or clock: the doubles record what
 * they are asked and answer from values the test sets. FakeEngine hands out the FakeDataStore it
 * was built with, whose cookie answers arrive through the main loop, so a test has to run that
 * loop to see them. FakeTimer keeps its callback in a state shared with the test, which fires it
 * by hand. ScriptedSession blocks its caller until an answer is scripted, so the test must script
 * it beforehand or from another thread.
 */
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "VelmoraApp/runtime/MainLoopPost.h"
#include "VelmoraApp/runtime/OneShotTimer.h"
#include "VelmoraApp/webview/core/WebViewEngine.h"
#include "VelmoraDomain/session/OwnerSessionProviding.h"
#include "VelmoraDomain/web/WebSessionTicket.h"

// Test doubles of a web view's engine, data store, timer and owner session.
namespace velmora {

// Changes only the ASCII letters A to Z, whatever the locale, so the bytes of UTF-8 text pass
// through as they are.
inline std::string lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A data store whose answers come from the main loop, as the engine's do.
class FakeDataStore final : public WebViewDataStore {
public:
    struct Cookie {
        std::string name;
        std::string domain;
    };
    std::vector<Cookie> cookies;
    std::vector<ExchangeCookie> added;
    std::vector<std::string> asked;  // "name@host"
    bool refusesCookies = false;

    // The result is settled during the call and only its delivery waits for the main loop, so a
    // cookie put in between the two does not change the answer.
    void hasCookie(std::string name, std::string host, std::move_only_function<void(bool)> answer) override {
        asked.push_back(name + "@" + host);
        bool found = false;
        for (const auto& cookie : cookies) {
            // Only the stored domain is lowered, so the host has to arrive in lower case: a cookie
            // for "Computer.Example" matches the host "computer.example". Names are compared
            // exactly.
            found = found || (cookie.name == name && lower(cookie.domain) == host);
        }
        // The lambda is mutable because this callback type can only be called through a non-const
        // object.
        postToMainLoop([answer = std::move(answer), found]() mutable { answer(found); });
    }
    // An accepted cookie goes into added, not into cookies, so hasCookie does not find it until
    // the test puts it there itself.
    void addCookie(ExchangeCookie cookie, std::move_only_function<void(bool)> done) override {
        if (!refusesCookies) added.push_back(cookie);
        postToMainLoop([done = std::move(done), stored = !refusesCookies]() mutable { done(stored); });
    }
    std::shared_ptr<WebSessionExchangeGate> exchangeGate() override { return gate; }

    // Made once for each store, so callers that share a store also share its gate.
    std::shared_ptr<WebSessionExchangeGate> gate = WebSessionExchangeGate::make();
};

// A navigation action's own request as the fake engine gives it: what it
// would send, as text.
struct FakeActionRequest final : WebActionRequest {
    explicit FakeActionRequest(std::string sent) : sent(std::move(sent)) {}
    std::string sent;
};

// Records every call the opening makes of the view.
class FakeEngine final : public WebViewEngine {
public:
    explicit FakeEngine(std::shared_ptr<FakeDataStore> store) : store_(std::move(store)) {}

    std::vector<std::string> calls;
    std::vector<WebLoadRequest> loads;

    // What the engine shows; tests set it as a page would.
    std::optional<Url> address;
    std::vector<WebBackItem> back;  // newest first
    std::optional<WebBackItem> item;

    std::optional<Url> currentAddress() const override { return address; }
    std::vector<WebBackItem> backList() const override { return back; }
    std::optional<WebBackItem> currentItem() const override { return item; }
    // Derived from back, so the two cannot disagree.
    bool canGoBack() const override { return !back.empty(); }
    // The number is raised before it is returned: the first navigation is 101, and
    // lastNavigation() gives the same value until the next one begins.
    WebNavigationId load(const WebLoadRequest& request) override {
        calls.push_back("load " + request.url.text());
        loads.push_back(request);
        return ++navigations_;
    }
    WebNavigationId loadActionRequest(const WebActionRequest& request) override {
        // The cast to a reference throws std::bad_cast for a request of another type, which shows
        // a wrong request at once.
        calls.push_back("loadActionRequest " + dynamic_cast<const FakeActionRequest&>(request).sent);
        return ++navigations_;
    }
    WebNavigationId loadText(const std::string&, const Url& base) override {
        // Only the base address is recorded; the text itself is dropped.
        calls.push_back("loadText " + base.text());
        return ++navigations_;
    }
    WebNavigationId reload() override {
        calls.push_back("reload");
        return ++navigations_;
    }
    void stop() override { calls.push_back("stop"); }
    WebNavigationId goTo(const WebBackItem& item) override {
        calls.push_back("goTo " + item.url.text());
        return ++navigations_;
    }
    // Hands out no navigation number and leaves back, item and address alone, so a test that needs
    // the page to change sets them itself.
    void goBack() override { calls.push_back("goBack"); }
    std::shared_ptr<WebViewDataStore> dataStore() override { return store_; }

    WebNavigationId lastNavigation() const { return navigations_; }

private:
    std::shared_ptr<FakeDataStore> store_;
    WebNavigationId navigations_ = 100;
};

class FakeTimer final : public OneShotTimer {
public:
    // The test holds this too, so it can read and fire the callback even after the timer is gone.
    struct Shared {
        std::optional<std::chrono::milliseconds> delay;
        std::move_only_function<void()> fire;
        int scheduled = 0;  // how many wake-ups were asked for
    };
    explicit FakeTimer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    // A second call replaces the pending callback, while scheduled goes on counting both.
    void schedule(std::chrono::milliseconds delay, std::move_only_function<void()> fire) override {
        ++shared_->scheduled;
        shared_->delay = delay;
        shared_->fire = std::move(fire);
    }
    // Clears only the callback; delay and scheduled keep their values. An empty callback must not
    // be called, so a test checks fire first.
    void cancel() override { shared_->fire = nullptr; }

private:
    std::shared_ptr<Shared> shared_;
};

// Answers each destination only once the test has scripted its answer, so
// that tests decide when tickets arrive.
class ScriptedSession final : public OwnerSessionProviding {
public:
    using Answer = std::expected<WebSessionTicket, WebSessionFailure>;

    void answer(const std::string& destination, Answer answer) {
        std::lock_guard lock(mutex_);
        // An answer stays after it is used, so it serves repeated calls, and a later one for the
        // same destination replaces it.
        answers_.insert_or_assign(destination, std::move(answer));
        // Callers may be waiting for different destinations, and waking just one could wake the
        // wrong one.
        changed_.notify_all();
    }
    std::vector<std::string> asked() {
        std::lock_guard lock(mutex_);
        return asked_;
    }

    std::expected<WebSessionTicket, WebSessionFailure> openWebSession(const std::string& destination) override {
        std::unique_lock lock(mutex_);
        // Noted before the wait, so asked() shows the request while its caller is still blocked.
        // The wait releases the mutex, which lets asked() and answer() in.
        asked_.push_back(destination);
        // There is no time limit: a destination that gets no answer blocks its caller for good.
        changed_.wait(lock, [&] { return answers_.contains(destination); });
        return answers_.at(destination);
    }
    OwnerSessionState restore() override { return OwnerSessionState::signedOut(); }
    std::expected<Computer, SignInFailure> signIn() override { return std::unexpected(SignInFailure::cancelled); }
    std::expected<void, SignOutFailure> signOut(KeyringUnlock, const SignOutProceeding& proceeding) override {
        // The callback may be empty, so it is tested first; it runs before the result is returned.
        if (proceeding) proceeding(std::nullopt);
        return {};
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, Answer> answers_;
    std::vector<std::string> asked_;
};


// The address must parse, since value() throws otherwise. The expiry is a fixed number, not
// reckoned from the clock.
inline WebSessionTicket ticket(std::string_view redeem = "https://computer.example:8443/_system/device/web-session?d=1") {
    return WebSessionTicket{.redeemURL = Url::parse(redeem).value(),
                            .cookieName = "__Host-velmora_device_exchange",
                            .verifier = "verifier-1",
                            .expiresAt = Date{1'800'000'000}};
}

}  // namespace velmora
