/*
 * Drives WaitingClientsModel through fetches, lapses, suspends and reviews with a hand-moved clock
 * and timer, so no test waits for real time to pass. A fetch runs on a worker that blocks in the
 * scripted provider; answering it lets the worker finish, and the main loop then carries the
 * result to the model. Tests therefore wait for a request to arrive before they answer it by
 * index, and pump the loop before they look at the list. Some tests skip the fetch and hand
 * clients straight to apply.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraApp/models/NoWaitingClients.h"
#include "VelmoraApp/models/WaitingClientsModel.h"
#include "tests/app/WaitingClientsDoubles.h"
#include "tests/support/MainLoopPump.h"

using namespace velmora;
using namespace velmora::testing;
using namespace std::chrono_literals;

namespace {

const Date start{1'800'000'000};

WebOrigin origin(const char* text) {
    return *WebOrigin::parse(text);
}

Url address(const char* text) {
    return *Url::parse(text);
}

std::vector<std::string> labels(const std::vector<WaitingClient>& clients) {
    std::vector<std::string> result;
    for (const auto& client : clients) {
        result.push_back(client.label);
    }
    return result;
}

// Owns the model together with the doubles it is built from. The members are initialised in the
// order they are declared, so the clock, timer state, provider and browser must stay above the
// model.
class WaitingClientsModelTest : public ::testing::Test {
protected:
    WaitingClientsModelTest()
        : model(provider, browser, clock.clock(), std::make_unique<ManualTimer>(timer)) {}

    // Workers may still be blocked in the provider. They are released first, then waited for, and
    // the results they queued run while the model and the doubles still exist.
    void TearDown() override {
        provider->releaseAll();
        EXPECT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
        MainLoopPump::runPending();
    }

    WaitingClient client(std::int64_t id, const char* label, double secondsLeft) {
        return WaitingClient(id, label, clock.now().adding(secondsLeft));
    }

    // The machine awake for `seconds`: the clock and the pending wake-up's
    // wait run together; each wake-up that falls due fires. (A suspend
    // moves only the clock: clock.advance.)
    void passAwake(double seconds) {
        // One turn for each wake-up that falls due; firing may schedule the next one, which the
        // same call then also serves.
        while (timer->delay) {
            // A changed count means a fresh wake-up, even if its delay is the same as before, so
            // its wait starts from zero.
            if (timer->scheduled != seenSchedules_) {
                seenSchedules_ = timer->scheduled;
                waited_ = 0;
            }
            // The wait left after earlier calls: a delay of 60000 ms with 20 seconds already
            // waited is due in 40. A wake-up due exactly at the end of the period still fires.
            const double due = static_cast<double>(timer->delay->count()) / 1000 - waited_;
            if (due > seconds) {
                break;
            }
            clock.advance(due);
            seconds -= due;
            ManualTimer::fire(*timer);
        }
        // The rest of the period is too short for the wake-up, so it is remembered for the next
        // call.
        waited_ += seconds;
        clock.advance(seconds);
    }

    bool requested(std::size_t count) {
        // The count must match exactly: one request too many makes this fail just as one too few
        // does.
        return MainLoopPump::runUntil([&] { return provider->requestCount() == count; });
    }

    // Answers a request and waits until the answer has reached the main loop.
    void answer(std::size_t index, WaitingClients clients) {
        provider->answer(index, std::move(clients));
        // A worker whose request is unanswered is still running, so equal counts mean the answered
        // one has finished. Its result may still be queued, hence the pump below. A failed
        // assertion leaves only this helper, not the test that called it.
        ASSERT_TRUE(MainLoopPump::runUntil(
            [&] { return MainLoopTask::runningWorkers() == provider->unansweredCount(); }));
        MainLoopPump::runPending();
    }

    const WebOrigin computer = origin("https://box.example");
    const Url reviewPage = address("https://box.example/_system/agents/review");
    ManualClock clock{start};
    std::shared_ptr<ManualTimer::State> timer = std::make_shared<ManualTimer::State>();
    std::shared_ptr<ScriptedWaitingClients> provider = std::make_shared<ScriptedWaitingClients>();
    std::shared_ptr<RecordingReviewBrowser> browser = std::make_shared<RecordingReviewBrowser>();
    WaitingClientsModel model;

private:
    // No schedule count is negative, so the first wake-up is taken as new.
    int seenSchedules_ = -1;
    double waited_ = 0;
};

// The clients arrive with the later expiry first, which shows that the list keeps the order it was
// given while the timer follows the soonest expiry.
TEST_F(WaitingClientsModelTest, DropsEachClientWhenItLapsesWithoutFetching) {
    int changes = 0;
    model.clients().changed().connect([&](const auto&) { ++changes; });
    model.start(computer);
    ASSERT_TRUE(requested(1));
    EXPECT_EQ(provider->requestOrigin(0), computer);
    answer(0, WaitingClients({client(1, "Later", 120), client(2, "Sooner", 60)}, reviewPage));

    EXPECT_EQ(labels(model.clientList()), (std::vector<std::string>{"Later", "Sooner"}));
    EXPECT_EQ(*model.reviewAddress(), reviewPage);
    EXPECT_EQ(timer->delay, 60000ms);

    // The clock moves before the wake-up fires, because the model decides by the clock which
    // clients have lapsed. After 60 of the 120 seconds, "Later" has 60 left, so the next delay is
    // 60000 ms again.
    clock.advance(60);
    ASSERT_TRUE(ManualTimer::fire(*timer));
    EXPECT_EQ(labels(model.clientList()), (std::vector<std::string>{"Later"}));
    EXPECT_EQ(*model.reviewAddress(), reviewPage);
    EXPECT_EQ(timer->delay, 60000ms);

    clock.advance(60);
    ASSERT_TRUE(ManualTimer::fire(*timer));
    EXPECT_TRUE(model.clientList().empty());
    EXPECT_EQ(*model.reviewAddress(), std::nullopt);
    EXPECT_FALSE(timer->delay.has_value());
    // One change for the answer and one for each of the two lapses; starting the watch reports
    // none.
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(provider->requestCount(), 1u);
}

TEST_F(WaitingClientsModelTest, AppliesOnlyClientsStillWaitingAndAReviewAddressOnlyWithThem) {
    struct Case {
        const char* name;
        std::vector<double> secondsLeft;
        bool withReview;
        std::size_t kept;
        bool reviewShown;
    };
    // The rows run on one model, so each result must fully replace the one before. An expiry equal
    // to the present moment counts as lapsed: of {0, 30} one client is kept. The review address
    // goes when no client is left to review.
    const std::vector<Case> cases{
        {"all lapsed", {-5, -1}, true, 0, false},
        {"lapsing at this moment", {0, 30}, true, 1, true},
        {"clients without review address", {30}, false, 1, false},
        {"review address without clients", {}, true, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<WaitingClient> clients;
        for (std::size_t i = 0; i < c.secondsLeft.size(); ++i) {
            clients.push_back(client(static_cast<std::int64_t>(i), "Client", c.secondsLeft[i]));
        }
        model.apply(WaitingClients(clients, c.withReview ? std::optional(reviewPage) : std::nullopt));
        EXPECT_EQ(model.clientList().size(), c.kept);
        EXPECT_EQ(model.reviewAddress()->has_value(), c.reviewShown);
        EXPECT_EQ(timer->delay.has_value(), c.kept > 0);
    }
}

// The client has a trillion seconds left, far beyond the cap. The clock does not move, so the
// early wake-up must keep the client and arm the timer again.
TEST_F(WaitingClientsModelTest, CapsTheWaitForAFarExpiry) {
    model.apply(WaitingClients({client(1, "Far", 1e12)}, reviewPage));
    EXPECT_EQ(timer->delay, std::chrono::milliseconds(WaitingClientsModel::longestExpiryWait));
    ASSERT_TRUE(ManualTimer::fire(*timer));
    EXPECT_EQ(model.clientList().size(), 1u);
    EXPECT_TRUE(timer->delay.has_value());
}

TEST_F(WaitingClientsModelTest, AClientThatLapsedDuringASuspendGoesSoonAfterTheResume) {
    // Desk has 300 seconds and Phone 1800. After 120 awake and 600 asleep, Desk is 420 past its
    // expiry and Phone has 1080 left.
    model.apply(WaitingClients({client(1, "Desk", 300), client(2, "Phone", 1800)}, reviewPage));
    passAwake(120);
    EXPECT_EQ(labels(model.clientList()), (std::vector<std::string>{"Desk", "Phone"}));

    // Ten minutes asleep: Desk lapsed meanwhile and is gone within a minute
    // of waking, without a fetch.
    clock.advance(600);
    // The timer did not run during the sleep. Had it been set for Desk's full 300 seconds it would
    // still need 180 here, so the list is right only if the model wakes more often than that.
    passAwake(60);
    EXPECT_EQ(labels(model.clientList()), (std::vector<std::string>{"Phone"}));
    EXPECT_EQ(*model.reviewAddress(), reviewPage);

    // Asleep past Phone's lapse too: "Review" pressed right after waking
    // opens nothing and the list empties.
    clock.advance(1800);
    // No wake-up has fired since the clock moved, so the model has to compare the expiries with
    // the clock itself before it opens the page.
    model.review();
    EXPECT_TRUE(browser->opened.empty());
    EXPECT_FALSE(*model.isReviewing());
    EXPECT_TRUE(model.clientList().empty());
    EXPECT_EQ(provider->requestCount(), 0u);
}

TEST_F(WaitingClientsModelTest, AReviewThatCouldNotAskTheOwnerKeepsWhyUntilTheNextReview) {
    model.start(computer);
    ASSERT_TRUE(requested(1));
    const auto waiting = [&] { return WaitingClients({client(1, "Phone", 300)}, reviewPage); };
    answer(0, waiting());

    struct Case {
        OwnerConfirmation answer;
        std::optional<OwnerConfirmation> problem;
    };
    // Answers with and without a problem alternate at first, so a reason left over from the row
    // before would show. The last row leaves a reason standing for the stop below to clear.
    const Case cases[] = {
        {OwnerConfirmation::noAgent, OwnerConfirmation::noAgent},
        {OwnerConfirmation::notConfirmed, std::nullopt},
        {OwnerConfirmation::actionNotInstalled, OwnerConfirmation::actionNotInstalled},
        {OwnerConfirmation::confirmed, std::nullopt},
        {OwnerConfirmation::noPolkit, OwnerConfirmation::noPolkit},
        {OwnerConfirmation::polkitFailed, OwnerConfirmation::polkitFailed},
    };
    std::size_t fetches = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.answer));
        model.review();
        ASSERT_TRUE(*model.isReviewing());
        // The old reason goes as soon as a new review opens, not when that review ends.
        EXPECT_EQ(*model.reviewProblem(), std::nullopt);
        browser->end(c.answer);
        EXPECT_EQ(*model.reviewProblem(), c.problem);
        // The list is fetched again after every review, whatever its end.
        ASSERT_TRUE(requested(++fetches));
        answer(fetches - 1, waiting());
        // The answer to the fetch that follows must not wipe out the reason.
        EXPECT_EQ(*model.reviewProblem(), c.problem);
    }
    model.stop();
    EXPECT_EQ(*model.reviewProblem(), std::nullopt);
}

// Answers are given out of order on purpose: the provider ignores the stop token, so an outdated
// request still delivers and the model itself has to drop it.
TEST_F(WaitingClientsModelTest, OnlyTheNewestFetchForTheWatchedComputerIsApplied) {
    const WebOrigin other = origin("https://other.example:8443");

    // Two starts for the same computer: the first answer, arriving last, is dropped.
    model.start(computer);
    ASSERT_TRUE(requested(1));
    model.start(computer);
    ASSERT_TRUE(requested(2));
    // The second request is answered first; the older answer then arrives last and must not
    // replace it.
    answer(1, WaitingClients({client(2, "Second", 60)}, reviewPage));
    answer(0, WaitingClients({client(1, "First", 60)}, reviewPage));
    EXPECT_EQ(labels(model.clientList()), (std::vector<std::string>{"Second"}));

    // An answer for the computer watched before a switch is dropped; the
    // list shown stays until the new computer answers.
    model.refresh();
    ASSERT_TRUE(requested(3));
    model.start(other);
    ASSERT_TRUE(requested(4));
    EXPECT_EQ(provider->requestOrigin(3), other);
    answer(2, WaitingClients({client(3, "Stale", 60)}, reviewPage));
    EXPECT_EQ(labels(model.clientList()), (std::vector<std::string>{"Second"}));

    // After stop nothing arrives any more.
    model.stop();
    EXPECT_TRUE(model.clientList().empty());
    EXPECT_FALSE(timer->delay.has_value());
    // Request 3 was the newest fetch when the model stopped, so being the newest is not enough to
    // be applied.
    answer(3, WaitingClients({client(4, "After stop", 60)}, std::nullopt));
    EXPECT_TRUE(model.clientList().empty());
    EXPECT_EQ(model.computer(), std::nullopt);

    // Refresh while stopped fetches nothing.
    const auto generation = model.generation();
    model.refresh();
    MainLoopPump::runPending();
    EXPECT_EQ(provider->requestCount(), 4u);
    EXPECT_EQ(model.generation(), generation);
}

TEST_F(WaitingClientsModelTest, ReviewOpensOnceAndFetchesAgainWhenItEnds) {
    // No review address: nothing opens.
    model.review();
    EXPECT_TRUE(browser->opened.empty());

    model.start(computer);
    ASSERT_TRUE(requested(1));
    answer(0, WaitingClients({client(1, "Phone", 300)}, reviewPage));

    model.review();
    // The second press falls while the first review is open and must not reach the browser.
    model.review();
    ASSERT_EQ(browser->opened, std::vector<Url>{reviewPage});
    EXPECT_TRUE(*model.isReviewing());

    // A fetch still under way when the review ends loses to the one after it.
    model.refresh();
    ASSERT_TRUE(requested(2));
    browser->end();
    EXPECT_FALSE(*model.isReviewing());
    ASSERT_TRUE(requested(3));
    // The newest fetch says that nobody is waiting. The older answer with Phone comes after it and
    // would bring the client back if it were applied.
    answer(2, WaitingClients::none());
    answer(1, WaitingClients({client(1, "Phone", 300)}, reviewPage));
    EXPECT_TRUE(model.clientList().empty());
    EXPECT_EQ(*model.reviewAddress(), std::nullopt);
}

TEST_F(WaitingClientsModelTest, StopDuringAReviewEndsItWithoutAFetch) {
    model.start(computer);
    ASSERT_TRUE(requested(1));
    answer(0, WaitingClients({client(1, "Phone", 300)}, reviewPage));
    model.review();
    model.stop();
    const auto generation = model.generation();
    // The browser still holds the callback after the stop and calls it late. The answer is one
    // that would normally leave a problem and start a fetch; here it must do neither.
    browser->end(OwnerConfirmation::noAgent);
    EXPECT_FALSE(*model.isReviewing());
    EXPECT_EQ(*model.reviewProblem(), std::nullopt);
    EXPECT_EQ(model.generation(), generation);
    MainLoopPump::runPending();
    EXPECT_EQ(provider->requestCount(), 1u);
}

// The answer comes straight from the call, with no worker and no main loop involved.
TEST(NoWaitingClientsTest, AnswersNoneAtOnce) {
    NoWaitingClients none;
    EXPECT_EQ(none.waitingClients(*WebOrigin::parse("https://box.example")), WaitingClients::none());
}

}  // namespace
