/*
 * Keeps the outside world of an owner session in memory and under a test's control. A test sets up
 * answers first, runs the code that uses these objects, then reads back counts, requests or calls.
 * The store, transport and authenticator guard their state with a mutex and hand out copies, and
 * the clock uses an atomic, so a test can look while other threads work. The small answer
 * functions build the HTTP replies to queue in EndpointTransport, and the two origins are the
 * defaults they share with the sign-in callbacks.
 */
#pragma once

// Stand-ins for the owner session's collaborators: a keyring item in memory,
// a transport that answers from a script and records every request, a sign-in
// sheet that answers from a script, and a clock the test sets.

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "VelmoraDomain/base/Date.h"
#include "VelmoraDomain/keyring/DeviceSecretStoring.h"
#include "VelmoraDomain/keyring/KeychainStatus.h"
#include "VelmoraDomain/base/HTTPTransport.h"
#include "VelmoraDomain/session/StoredAuthorization.h"
#include "VelmoraDomain/session/WebAuthenticating.h"
#include "VelmoraDomain/base/WebOrigin.h"
#include "tests/support/RecordedRequest.h"

namespace velmora::testing_doubles {

// Built on first use and alive until the program ends, so the reference can be kept. As an inline
// function it gives the same object in every source file that includes this header.
inline const WebOrigin& controlOrigin() {
    static const WebOrigin origin = *WebOrigin::parse("https://control.example.test");
    return origin;
}
inline const WebOrigin& computerOrigin() {
    static const WebOrigin origin = *WebOrigin::parse("https://computer.example.test:8443");
    return origin;
}

// A clock that stands still until the test moves it.
class TestClock {
public:
    // Copies of a TestClock share the one time value, so moving one moves them all.
    explicit TestClock(double seconds = 1'800'000'000) : seconds_(std::make_shared<std::atomic<double>>(seconds)) {}
    Date now() const { return Date{seconds_->load()}; }
    void set(double seconds) { seconds_->store(seconds); }
    // The returned function holds a share of the time value, not a pointer to this object. It sees
    // later calls of set and stays valid after the TestClock is gone.
    Clock clock() const {
        return [seconds = seconds_] { return Date{seconds->load()}; };
    }

private:
    std::shared_ptr<std::atomic<double>> seconds_;
};

// The one keyring item, in memory. A forced load result stands for a locked
// or failing keyring; the item itself stays as it is then, unless the load
// only found an item that yields no value. Unlocking counts
// and, when the test allows it, lifts the forced result (the person typed
// the password).
class MemorySecretStore : public DeviceSecretStoring {
public:
    // A forced result wins over the item and is not used up: it comes back on each load until
    // unlock lifts it or another one replaces it. The load is counted either way.
    DeviceSecretLoadResult load() override {
        std::lock_guard lock(mutex_);
        ++loads_;
        if (forcedLoad_) return *forcedLoad_;
        return item_ ? DeviceSecretLoadResult::available(*item_) : DeviceSecretLoadResult::missing();
    }
    std::expected<void, DeviceSecretStoreFailure> save(const std::string& data) override {
        std::lock_guard lock(mutex_);
        // Counted before the failure check, so saves() gives the attempts, not the successes.
        // Loads, removals and unlocks are counted in the same way.
        ++saves_;
        if (failSaves_) return std::unexpected(DeviceSecretStoreFailure::make(*failSaves_));
        // A forced load result does not stop a save: the item is replaced, but load goes on giving
        // the forced result.
        item_ = data;
        return {};
    }
    std::expected<void, DeviceSecretStoreFailure> remove() override {
        std::lock_guard lock(mutex_);
        ++removals_;
        // The order matters. A removal failure set by the test comes first. After that a forced
        // result that is not a failure refuses with the same status failSaves uses by default. The
        // kind has to be settled before failure() is read below, as just a failed result is sure
        // to have one.
        if (failRemovals_) return std::unexpected(DeviceSecretStoreFailure::make(*failRemovals_));
        if (forcedLoad_ && forcedLoad_->kind() != DeviceSecretLoadResult::Case::failed)
            return std::unexpected(DeviceSecretStoreFailure::make(-25308));
        // A forced failure is handed back as the removal's own failure, with one exception: data
        // that cannot be decoded may be removed. The item is then cleared, while the forced result
        // stays in place for later loads.
        if (forcedLoad_ && forcedLoad_->failure().keychainStatus != KeychainStatus::undecodableData)
            return std::unexpected(forcedLoad_->failure());
        item_.reset();
        return {};
    }
    std::expected<void, DeviceSecretStoreFailure> unlock() override {
        std::lock_guard lock(mutex_);
        ++unlocks_;
        // A refused unlock leaves the forced result as it was. Once allowed, unlocking stays
        // allowed, so a result forced later can be lifted too.
        if (!unlockable_) return std::unexpected(DeviceSecretStoreFailure::make(-25308));
        forcedLoad_.reset();
        return {};
    }

    // Sets the item directly, without the save counter or the failure set by failSaves, so a
    // test's preparation does not disturb what it counts.
    void put(std::string data) {
        std::lock_guard lock(mutex_);
        item_ = std::move(data);
    }
    void put(const StoredAuthorization& authorization) { put(authorization.encoded()); }
    std::optional<std::string> item() const {
        std::lock_guard lock(mutex_);
        return item_;
    }
    // Gives nothing both for a missing item and for one that does not decode; item() tells the two
    // apart. The lock is taken inside item() and must not be held here, because this mutex cannot
    // be locked twice by one thread.
    std::optional<StoredAuthorization> stored() const {
        auto data = item();
        return data ? StoredAuthorization::decode(*data) : std::nullopt;
    }
    void forceLoad(DeviceSecretLoadResult result) {
        std::lock_guard lock(mutex_);
        forcedLoad_ = std::move(result);
    }
    // Saves fail with this keychain status (locked by default).
    void failSaves(std::int32_t status = -25308) {
        std::lock_guard lock(mutex_);
        failSaves_ = status;
    }
    // Deletes fail with this keychain status, the item kept.
    void failRemovals(std::int32_t status) {
        std::lock_guard lock(mutex_);
        failRemovals_ = status;
    }
    void allowUnlock() {
        std::lock_guard lock(mutex_);
        unlockable_ = true;
    }
    int unlocks() const {
        std::lock_guard lock(mutex_);
        return unlocks_;
    }
    int loads() const {
        std::lock_guard lock(mutex_);
        return loads_;
    }
    int saves() const {
        std::lock_guard lock(mutex_);
        return saves_;
    }
    int removals() const {
        std::lock_guard lock(mutex_);
        return removals_;
    }

private:
    mutable std::mutex mutex_;
    std::optional<std::string> item_;
    std::optional<DeviceSecretLoadResult> forcedLoad_;
    // Empty means that the operation works. No method clears these two, so a failure once set
    // holds for the life of the store.
    std::optional<std::int32_t> failSaves_;
    std::optional<std::int32_t> failRemovals_;
    bool unlockable_ = false;
    int loads_ = 0, saves_ = 0, removals_ = 0, unlocks_ = 0;
};

using TransportAnswer = std::expected<HTTPResponse, TransportFailure>;

// Returns a TransportAnswer, so error statuses such as 400 are still answers with a value;
// noConnection is the one below that holds a TransportFailure.
inline TransportAnswer jsonAnswer(int status, const nlohmann::json& body) {
    return HTTPResponse(status, {{"Content-Type", "application/json"}}, body.dump());
}
inline TransportAnswer emptyAnswer(int status) { return HTTPResponse(status); }
inline TransportAnswer noConnection() { return std::unexpected(TransportFailure::cannotConnect); }

inline TransportAnswer tokenAnswer(const std::string& access, const std::string& refresh, double expiresIn = 3600) {
    return jsonAnswer(200, {{"access_token", access},
                            {"token_type", "Bearer"},
                            {"expires_in", expiresIn},
                            {"refresh_token", refresh},
                            {"device_id", "device-7"}});
}
inline TransportAnswer invalidGrant() { return jsonAnswer(400, {{"error", "invalid_grant"}}); }
inline TransportAnswer statusAnswer(const std::string& hostname = "computer.example.test",
                                    const std::string& email = "owner@example.test") {
    return jsonAnswer(200, {{"computer", {{"hostname", hostname}}}, {"owner", {{"email", email}}}});
}
// The addresses are put together from the origin's text, which has no final slash, so the paths
// start with one. Passing another computer or control origin gives a document that is consistent
// in itself but names someone else.
inline TransportAnswer configurationAnswer(const WebOrigin& computer = computerOrigin(),
                                           const WebOrigin& control = controlOrigin()) {
    const std::string device = computer.text() + "/_system/device/";
    return jsonAnswer(200, {{"issuer", computer.text()},
                            {"client_id", "velmora-ios"},
                            {"redirect_uri", control.text() + "/ios/callback"},
                            {"token_endpoint", device + "token"},
                            {"status_endpoint", device + "status"},
                            {"revocation_endpoint", device + "revoke"},
                            {"approvals_endpoint", device + "approvals"}});
}
// The redeem address follows the computer passed in, so a different origin gives an answer for
// another computer with everything else unchanged.
inline TransportAnswer webSessionAnswer(double lifetime = 120, const WebOrigin& computer = computerOrigin()) {
    return jsonAnswer(200, {{"redeem_uri", computer.text() + "/_system/device/web-session"},
                            {"context_cookie", "__Host-velmora_device_exchange"},
                            {"expires_in", lifetime}});
}

// Answers each request from the queue of its endpoint (the last path segment
// under "/_system/device/") and records it. A request nobody scripted fails
// the test and gets a transport failure.
class EndpointTransport : public HTTPTransport {
public:
    using Responder = std::function<TransportAnswer(const HTTPRequest&)>;

    // Picks the responder under the lock but runs it after the lock is released, so a responder
    // may itself queue answers, read requests() or block without stopping other threads. The
    // request is recorded before a responder is looked up, so an unscripted one appears in the
    // list too. The stop token is not looked at.
    std::expected<HTTPResponse, TransportFailure> data(const HTTPRequest& request, std::stop_token) override {
        Responder responder;
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            auto& queue = script_[endpointOf(request)];
            // Queued answers go first and are used once each; the default steps in when the queue
            // is empty. With two answers queued for "status" and a default set, the third request
            // gets the default.
            if (!queue.empty()) {
                responder = std::move(queue.front());
                queue.pop_front();
            } else if (auto fallback = defaults_.find(endpointOf(request)); fallback != defaults_.end()) {
                responder = fallback->second;
            }
        }
        // An empty function counts as unscripted as well. ADD_FAILURE marks the test as failed but
        // does not stop it, so the caller still needs an answer to go on with.
        if (!responder) {
            ADD_FAILURE() << "unscripted request to " << endpointOf(request);
            return std::unexpected(TransportFailure::other);
        }
        return responder(request);
    }

    void enqueue(const std::string& endpoint, TransportAnswer answer) {
        enqueue(endpoint, Responder([answer](const HTTPRequest&) { return answer; }));
    }
    void enqueue(const std::string& endpoint, Responder responder) {
        std::lock_guard lock(mutex_);
        script_[endpoint].push_back(std::move(responder));
    }
    void setDefault(const std::string& endpoint, Responder responder) {
        std::lock_guard lock(mutex_);
        defaults_[endpoint] = std::move(responder);
    }

    std::vector<HTTPRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Filters the copy that the other overload returns, so the lock is not held during the search
    // and the order of sending is kept.
    std::vector<HTTPRequest> requests(const std::string& endpoint) const {
        std::vector<HTTPRequest> chosen;
        for (auto& request : requests())
            if (endpointOf(request) == endpoint) chosen.push_back(request);
        return chosen;
    }
    // The endpoints asked, in order.
    std::vector<std::string> sequence() const {
        std::vector<std::string> names;
        for (const auto& request : requests()) names.push_back(endpointOf(request));
        return names;
    }
    // Looks at the queues alone: a default that was not needed does not count as left over. Queues
    // that were emptied, or created by a mere lookup, are passed over.
    bool scriptUsedUp() const {
        std::lock_guard lock(mutex_);
        for (const auto& [name, queue] : script_)
            if (!queue.empty()) return false;
        return true;
    }

    // "/_system/device/token" gives "token". A path outside the prefix is returned whole with its
    // first slash, so it has to be scripted under that full path.
    static std::string endpointOf(const HTTPRequest& request) {
        const std::string& path = request.url.path();
        const std::string prefix = "/_system/device/";
        return path.starts_with(prefix) ? path.substr(prefix.size()) : path;
    }
    // A form field of a request's body, decoded.
    static std::optional<std::string> field(const HTTPRequest& request, const std::string& name) {
        // The first field with that name wins. A field that is present but empty gives an empty
        // string, not nullopt.
        for (const auto& [key, value] : decodeFormText(request.body))
            if (key == name) return value;
        return std::nullopt;
    }
    static std::optional<std::string> bearer(const HTTPRequest& request) {
        auto value = request.header("Authorization");
        // The match is exact in case and includes the space, which makes the seven characters cut
        // off below: "Bearer tok" gives "tok".
        if (!value || !value->starts_with("Bearer ")) return std::nullopt;
        return value->substr(7);
    }

private:
    mutable std::mutex mutex_;
    std::vector<HTTPRequest> requests_;
    std::map<std::string, std::deque<Responder>> script_;
    std::map<std::string, Responder> defaults_;
};

// The sign-in sheet: records what it was asked and answers from a function of
// the sign-in address.
class ScriptedAuthenticator : public WebAuthenticating {
public:
    using Answer = std::function<std::expected<Url, WebAuthenticationFailure>(const Url&)>;

    explicit ScriptedAuthenticator(Answer answer = {}) : answer_(std::move(answer)) {}

    std::expected<Url, WebAuthenticationFailure> authenticate(const Url& url, const std::string& callbackHost,
                                                              const std::string& callbackPath) override {
        // The lock stays held while the answer function runs, unlike in EndpointTransport. That
        // function must not call answer() or calls() on this same object, or it would wait for
        // itself.
        std::lock_guard lock(mutex_);
        // Recorded before the answer is chosen, so sign-ins that fail are listed too. Without an
        // answer function the sign-in fails.
        calls_.push_back(Call{url, callbackHost, callbackPath});
        if (!answer_) return std::unexpected(WebAuthenticationFailure::failed);
        return answer_(url);
    }
    void answer(Answer answer) {
        std::lock_guard lock(mutex_);
        answer_ = std::move(answer);
    }

    struct Call {
        Url url;
        std::string callbackHost;
        std::string callbackPath;
    };
    std::vector<Call> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

    // A query item of an address, decoded.
    static std::optional<std::string> queryValue(const Url& url, const std::string& name) {
        for (const auto& item : url.queryItems())
            if (item.name == name) return item.value;
        return std::nullopt;
    }
    // The control origin's callback for the sign-in address's state, with
    // further query text such as "code=c&iss=https%3A%2F%2F...".
    static Answer callbackWith(std::string query) {
        // The state is taken from the sign-in address at the time of the call, since it is not
        // known when the answer is set up. With state s1 and the query "code=c" the callback ends
        // in "/ios/callback?state=s1&code=c". The query goes in as it is, so its values must
        // already be encoded.
        return [query](const Url& signIn) -> std::expected<Url, WebAuthenticationFailure> {
            const std::string state = queryValue(signIn, "state").value_or("");
            return *Url::parse(controlOrigin().text() + "/ios/callback?state=" + state + "&" + query);
        };
    }
    // The issuer is encoded because it is an address inside a query. Passing another computer's
    // origin gives a callback with the right state but a different issuer.
    static Answer grantFor(const WebOrigin& computer = computerOrigin(), const std::string& code = "code-1") {
        return callbackWith("code=" + code + "&iss=" + percentEncode(computer.text()));
    }

private:
    mutable std::mutex mutex_;
    Answer answer_;
    std::vector<Call> calls_;
};

}  // namespace velmora::testing_doubles
