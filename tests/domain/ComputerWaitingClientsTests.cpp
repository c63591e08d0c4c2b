/*
 * Checks the lookup of waiting clients against scripted answers instead of a network. A lookup
 * fetches the configuration without a token, then asks the access provider for one, and then
 * requests the approvals list with it as bearer. A failed step yields none() and stops the later
 * steps, except that a 401 leads to one replacement token and one more approvals request. Rig
 * shares its clock, access script and transport with the provider, so a test queues its answers
 * before calling ask(). The recorded requests and asked() then show how far the call got.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "VelmoraDomain/waiting/ComputerWaitingClients.h"
#include "VelmoraDomain/waiting/OwnerDeviceApprovals.h"
#include "tests/domain/OwnerSessionDoubles.h"

using namespace velmora;
using namespace velmora::testing_doubles;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Hands out access from a script and records what each caller asked to replace.
class ScriptedAccess : public DeviceAccessProviding {
public:
    // Records the argument before looking at the script, so a call made after the answers have run
    // out still shows in asked(). An exhausted script answers signedOut(), which ends the lookup
    // under test instead of crashing it.
    DeviceAccess deviceAccess(const std::optional<std::string>& replacing) override {
        std::lock_guard lock(mutex_);
        asked_.push_back(replacing);
        if (answers_.empty()) return DeviceAccess::signedOut();
        // The answer is copied out first, because erasing the front element destroys it. Answers
        // thus come back in the order they were queued, each of them once.
        auto answer = answers_.front();
        answers_.erase(answers_.begin());
        return answer;
    }
    void enqueue(DeviceAccess access) {
        std::lock_guard lock(mutex_);
        answers_.push_back(std::move(access));
    }
    // Returns a copy taken under the lock, so the caller can go on reading it without holding the
    // mutex.
    std::vector<std::optional<std::string>> asked() const {
        std::lock_guard lock(mutex_);
        return asked_;
    }

private:
    // Mutable because asked() is const and still has to lock.
    mutable std::mutex mutex_;
    std::vector<DeviceAccess> answers_;
    std::vector<std::optional<std::string>> asked_;
};

TransportAnswer approvalsAnswer(nlohmann::json waiting, std::string review = "") {
    return jsonAnswer(200, {{"waiting", std::move(waiting)}, {"review_uri", std::move(review)}});
}

// One complete setup for a single lookup. The members are initialised in the order they are
// declared, so provider has to stay last: its initialiser reads clock, access and transport. The
// loops below build a new Rig for each case, which keeps leftover answers and recorded calls out
// of the next one.
struct Rig {
    TestClock clock;
    std::shared_ptr<ScriptedAccess> access = std::make_shared<ScriptedAccess>();
    std::shared_ptr<EndpointTransport> transport = std::make_shared<EndpointTransport>();
    ComputerWaitingClients provider{access, controlOrigin(), transport, clock.clock()};

    WaitingClients ask() { return provider.waitingClients(computerOrigin()); }
    Date at(double secondsLater) const { return clock.now().adding(secondsLater); }
};

TEST(WaitingClient, MinutesLeftRoundUpAndNeverFallBelowOne) {
    // The expiry is 1090.5. At 1000 there are 90.5 seconds left, or 1.51 minutes, which rounds up
    // to 2; at 1031 there are 59.5 seconds, giving 1. At the expiry itself and after it the result
    // stays at 1, and at 0 the 1090.5 seconds make 18.175 minutes, so 19.
    const WaitingClient client(0, "Editor", Date{1000 + 90.5});
    struct Case {
        double at;
        std::int64_t minutes;
    };
    for (auto [at, minutes] : std::vector<Case>{{1000, 2}, {1030, 2}, {1031, 1}, {1090.5, 1}, {1200, 1}, {0, 19}})
        EXPECT_EQ(client.minutesLeft(Date{at}), minutes) << at;

    // Converting a double that does not fit into a 64-bit integer is undefined behaviour in C++.
    // Huge and infinite expiries must therefore still come out as a very large positive count, and
    // the test sets only a lower bound, not an exact value.
    const WaitingClient farAway(0, "x", Date{std::numeric_limits<double>::max()});
    EXPECT_GT(farAway.minutesLeft(Date{0}), 1'000'000'000'000);
    const WaitingClient never(0, "x", Date{std::numeric_limits<double>::infinity()});
    EXPECT_GT(never.minutesLeft(Date{0}), 1'000'000'000'000);
}

// Scheme, host and port must all match one of the two origins. Case does not matter in scheme and
// host, and 443 counts as equal to no port for https. A user name or password rules the link out
// even when the origin matches.
TEST(WaitingClients, ReviewLinkOnlyForThisComputerOrTheControlOrigin) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"https://computer.example.test:8443/review", true},
        {"HTTPS://COMPUTER.Example.TEST:8443/Review/Path?q=A#Frag", true},
        {"https://control.example.test/approve", true},
        {"https://control.example.test:443/approve", true},
        {"", false},
        {"not an address", false},
        {"/relative/review", false},
        {"https://elsewhere.example.test/review", false},
        {"https://computer.example.test/review", false},  // another port
        {"http://computer.example.test:8443/review", false},
        {"https://user@computer.example.test:8443/review", false},
        {"https://user:pw@control.example.test/review", false},
        {"https://:pw@control.example.test/review", false},
    };
    for (const auto& [text, accepted] : cases) {
        auto link = WaitingClients::reviewLink(text, computerOrigin(), controlOrigin());
        EXPECT_EQ(link.has_value(), accepted) << text;
        if (link) {
            // The comparison ignores case, but the link must not be normalised: the upper-case row
            // has to come back with its capitals, path, query and fragment unchanged.
            EXPECT_EQ(link->text(), text) << "returned as written";
        }
    }
}

TEST(ComputerWaitingClients, KeepsUsableEntriesWithTheirPositionsAndExpiries) {
    Rig rig;
    rig.transport->enqueue("configuration", configurationAnswer());
    rig.access->enqueue(DeviceAccess::available(computerOrigin(), "access-1"));
    // Three seconds pass while the approvals request is under way. Without this gap, expiries
    // counted from the start of the request would pass the test too.
    const double answered = rig.clock.now().secondsSince1970 + 3;
    rig.transport->enqueue("approvals", [&](const HTTPRequest&) {
        rig.clock.set(answered);  // expiries count from the moment the answer is in
        return approvalsAnswer(
            {
                {{"label", "Editor"}, {"expires_in", 90.5}},
                {{"label", "Zero"}, {"expires_in", 0}},
                {{"label", "   "}, {"expires_in", 600}},
                {{"label", ""}, {"expires_in", 600}},
                {{"label", "Lapsed"}, {"expires_in", -1}},
                {{"label", "Watch"}, {"expires_in", 120}, {"extra", true}},
            },
            "https://computer.example.test:8443/_system/agents?x=1");
    });

    const WaitingClients answer = rig.ask();
    // The first value is the position in the received list, not in the filtered one, so the
    // survivors keep 0, 2 and 5. Entries with an expiry of zero or less are dropped, and so is the
    // one with an empty label. A label of spaces is kept as it is, and an unknown field does not
    // matter.
    EXPECT_THAT(answer.clients, ElementsAre(WaitingClient(0, "Editor", Date{answered + 90.5}),
                                            WaitingClient(2, "   ", Date{answered + 600}),
                                            WaitingClient(5, "Watch", Date{answered + 120})));
    ASSERT_TRUE(answer.review.has_value());
    EXPECT_EQ(answer.review->text(), "https://computer.example.test:8443/_system/agents?x=1");

    // A fatal check, because the lines below index requests 0 and 1 and would read past the end if
    // fewer had been sent.
    ASSERT_THAT(rig.transport->sequence(), ElementsAre("configuration", "approvals"));
    const auto configuration = rig.transport->requests()[0];
    EXPECT_EQ(configuration.method, "GET");
    // The configuration is fetched before any access has been asked for, so this request must
    // carry no token.
    EXPECT_EQ(configuration.header("Authorization"), std::nullopt);
    const auto approvals = rig.transport->requests()[1];
    EXPECT_EQ(approvals.method, "GET");
    EXPECT_EQ(approvals.url.text(), "https://computer.example.test:8443/_system/device/approvals");
    EXPECT_EQ(approvals.header("Accept"), "application/json");
    EXPECT_EQ(EndpointTransport::bearer(approvals), "access-1");
    EXPECT_EQ(approvals.timeout, std::chrono::milliseconds(60'000));
    // The first ask for access replaces nothing, hence the single nullopt. A token is passed here
    // only after the computer has refused it.
    EXPECT_THAT(rig.access->asked(), ElementsAre(std::nullopt));
}

TEST(ComputerWaitingClients, AReviewAddressThatFailsItsCheckIsDroppedAndTheClientsKept) {
    for (const char* review : {"", "https://elsewhere.example.test/review"}) {
        Rig rig;
        rig.transport->enqueue("configuration", configurationAnswer());
        rig.access->enqueue(DeviceAccess::available(computerOrigin(), "access-1"));
        rig.transport->enqueue("approvals", approvalsAnswer({{{"label", "Editor"}, {"expires_in", 60}}}, review));
        const auto answer = rig.ask();
        EXPECT_EQ(answer.clients.size(), 1u) << review;
        EXPECT_EQ(answer.review, std::nullopt) << review;
    }
}

// A computer that does not list waiting clients is never handed a token.
TEST(ComputerWaitingClients, ConfigurationWithoutThisComputersApprovalsEndpoint) {
    // Starts from the valid configuration and changes one field, so each edited case can fail only
    // because of that change. The parsed document is a fresh copy on each call, and edits do not
    // add up.
    auto edited = [](const std::function<void(nlohmann::json&)>& edit) {
        auto document = nlohmann::json::parse(configurationAnswer()->body);
        edit(document);
        return jsonAnswer(200, document);
    };
    // The endpoint is compared exactly with this text. A single extra slash at the end is enough
    // to make the computer count as not offering approvals.
    const std::string approvals = computerOrigin().text() + "/_system/device/approvals";
    const std::vector<std::pair<const char*, TransportAnswer>> cases = {
        {"no approvals endpoint", edited([](auto& d) { d.erase("approvals_endpoint"); })},
        {"trailing slash", edited([&](auto& d) { d["approvals_endpoint"] = approvals + "/"; })},
        {"another host", edited([](auto& d) { d["approvals_endpoint"] = "https://elsewhere.example.test/approvals"; })},
        {"endpoint not text", edited([](auto& d) { d["approvals_endpoint"] = 7; })},
        {"issuer with a trailing slash", edited([](auto& d) { d["issuer"] = computerOrigin().text() + "/"; })},
        {"no issuer", edited([](auto& d) { d.erase("issuer"); })},
        {"not JSON", HTTPResponse(200, {}, "<html>")},
        {"not found", emptyAnswer(404)},
        {"server error", emptyAnswer(503)},
        {"offline", noConnection()},
    };
    for (const auto& [name, answer] : cases) {
        Rig rig;
        rig.transport->enqueue("configuration", answer);
        EXPECT_EQ(rig.ask(), WaitingClients::none()) << name;
        // An empty record shows that access was not even requested, which is stronger than showing
        // that no token was sent.
        EXPECT_THAT(rig.access->asked(), IsEmpty()) << name;
        EXPECT_THAT(rig.transport->sequence(), ElementsAre("configuration")) << name;
    }
}

// Here the two kinds of failure stay separate, while waitingClients() turns both into none(). A
// 403 or a configuration for another issuer means unsupported; a 500 or a missing connection means
// unreachable, so the computer may still offer approvals later.
TEST(OwnerDeviceApprovals, OffersApprovalsTellsFailuresApart) {
    const std::vector<std::tuple<const char*, TransportAnswer, std::expected<bool, OwnerDeviceFailure>>> cases = {
        {"offered", configurationAnswer(), true},
        {"other issuer", configurationAnswer(*WebOrigin::parse("https://elsewhere.example.test")),
         std::unexpected(OwnerDeviceFailure::unsupported)},
        {"403", emptyAnswer(403), std::unexpected(OwnerDeviceFailure::unsupported)},
        {"500", emptyAnswer(500), std::unexpected(OwnerDeviceFailure::unreachable)},
        {"offline", noConnection(), std::unexpected(OwnerDeviceFailure::unreachable)},
    };
    for (const auto& [name, answer, expected] : cases) {
        auto transport = std::make_shared<EndpointTransport>();
        transport->enqueue("configuration", answer);
        EXPECT_EQ(OwnerDeviceApprovals::offersApprovals(OwnerDeviceClient(computerOrigin(), controlOrigin(), transport)),
                  expected)
            << name;
    }
}

// A token belongs to one origin, port included: the address without a port means 443 and does not
// match 8443. The sequence must end after the configuration, since an approvals request would hand
// this computer a token issued for another one.
TEST(ComputerWaitingClients, AccessThatIsNotForThisComputerEndsTheCall) {
    const std::vector<std::pair<const char*, DeviceAccess>> cases = {
        {"signed out", DeviceAccess::signedOut()},
        {"unreachable", DeviceAccess::unreachable()},
        {"same host, other port", DeviceAccess::available(*WebOrigin::parse("https://computer.example.test"), "t")},
        {"other computer", DeviceAccess::available(*WebOrigin::parse("https://elsewhere.example.test:8443"), "t")},
    };
    for (const auto& [name, access] : cases) {
        Rig rig;
        rig.transport->enqueue("configuration", configurationAnswer());
        rig.access->enqueue(access);
        EXPECT_EQ(rig.ask(), WaitingClients::none()) << name;
        EXPECT_THAT(rig.transport->sequence(), ElementsAre("configuration")) << name;
    }
}

// After a 401 the refused token is passed back as the one to replace, and the approvals request is
// repeated with the new one. A second 401 ends the call, so a computer that keeps refusing cannot
// cause an endless loop.
TEST(ComputerWaitingClients, ARefusedTokenIsReplacedOnce) {
    const auto waitingOne = approvalsAnswer({{{"label", "Editor"}, {"expires_in", 60}}});
    struct Case {
        const char* name;
        std::vector<TransportAnswer> approvals;
        std::vector<DeviceAccess> access;
        std::size_t clients;
        std::size_t approvalsRequests;
    };
    // The last column counts approvals requests. In the third case the replacement is signedOut(),
    // so there is nothing to retry with and the count stays at 1, although access was asked for
    // twice.
    const std::vector<Case> cases = {
        {"401 then 200",
         {emptyAnswer(401), waitingOne},
         {DeviceAccess::available(computerOrigin(), "access-1"), DeviceAccess::available(computerOrigin(), "access-2")},
         1,
         2},
        {"401 twice",
         {emptyAnswer(401), emptyAnswer(401)},
         {DeviceAccess::available(computerOrigin(), "access-1"), DeviceAccess::available(computerOrigin(), "access-2")},
         0,
         2},
        {"401, then signed out",
         {emptyAnswer(401)},
         {DeviceAccess::available(computerOrigin(), "access-1"), DeviceAccess::signedOut()},
         0,
         1},
    };
    for (const auto& c : cases) {
        Rig rig;
        rig.transport->enqueue("configuration", configurationAnswer());
        for (const auto& answer : c.approvals) rig.transport->enqueue("approvals", answer);
        for (const auto& access : c.access) rig.access->enqueue(access);

        EXPECT_EQ(rig.ask().clients.size(), c.clients) << c.name;
        // Exactly two asks in all three cases: the first with nothing to replace, the second
        // naming access-1. After 401 twice there is no third ask naming access-2.
        EXPECT_THAT(rig.access->asked(), ElementsAre(std::nullopt, "access-1")) << c.name;
        const auto asked = rig.transport->requests("approvals");
        ASSERT_EQ(asked.size(), c.approvalsRequests) << c.name;
        // The case that ends signed out has no second request, so asked[1] exists only when two
        // were sent.
        if (asked.size() == 2) {
            EXPECT_EQ(EndpointTransport::bearer(asked[1]), "access-2") << c.name;
        }
    }
}

// Only a 401 earns a second try. A malformed answer is rejected whole: one entry without a label
// or with a text expiry loses the entire list, unlike a well-formed entry that has lapsed, which
// is merely skipped. review_uri must be present as text, even though an address that fails its
// check is tolerated.
TEST(ComputerWaitingClients, OtherApprovalsFailuresAreNotRetried) {
    const std::vector<std::pair<const char*, TransportAnswer>> cases = {
        {"404", emptyAnswer(404)},
        {"500", emptyAnswer(500)},
        {"302", emptyAnswer(302)},
        {"offline", noConnection()},
        {"not JSON", HTTPResponse(200, {}, "nope")},
        {"no review_uri", jsonAnswer(200, {{"waiting", nlohmann::json::array()}})},
        {"review_uri not text", jsonAnswer(200, {{"waiting", nlohmann::json::array()}, {"review_uri", nullptr}})},
        {"no waiting", jsonAnswer(200, {{"review_uri", ""}})},
        {"entry without label", approvalsAnswer({{{"expires_in", 60}}})},
        {"expiry as text", approvalsAnswer({{{"label", "x"}, {"expires_in", "60"}}})},
        {"entry not an object", approvalsAnswer({"x"})},
    };
    for (const auto& [name, answer] : cases) {
        Rig rig;
        rig.transport->enqueue("configuration", configurationAnswer());
        rig.access->enqueue(DeviceAccess::available(computerOrigin(), "access-1"));
        rig.transport->enqueue("approvals", answer);
        EXPECT_EQ(rig.ask(), WaitingClients::none()) << name;
        EXPECT_EQ(rig.transport->requests("approvals").size(), 1u) << name;
        // One ask means that no replacement was requested, so these failures do not cost the
        // caller a token that still works.
        EXPECT_EQ(rig.access->asked().size(), 1u) << name;
    }
}

}  // namespace
