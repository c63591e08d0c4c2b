/*
 * Puts a turn gate under a small recorder that asks for turns and logs every hand-over. Asking at
 * a free gate takes it at once, yet the callback that carries the turn runs only when the main
 * loop is pumped, so the tests pump between an action and the order they expect from it. Releasing
 * a turn makes the next waiter the holder immediately, again with its callback queued. The later
 * tests cover stops, repeated releases, separate gates and a turn kept after its gate.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "VelmoraApp/webview/core/WebSessionExchangeGate.h"
#include "tests/support/MainLoopPump.h"

using namespace velmora;

namespace {

using Turn = WebSessionExchangeGate::Turn;

// Web views asking one gate for turns; records what each one was handed, in
// the order the hand-overs reached them.
class Views {
public:
    explicit Views(std::shared_ptr<WebSessionExchangeGate> gate) : gate_(std::move(gate)) {}

    void ask(const std::string& name, std::stop_token stop = {}) {
        // The callback holds a raw this, so the recorder must still exist whenever a queued
        // hand-over runs.
        gate_->turn(std::move(stop), [this, name](std::shared_ptr<Turn> turn) {
            // An asker dropped from the queue is called back with a null turn. It is logged as
            // "B:none", so order() shows served and dropped askers in one sequence.
            order_.push_back(turn ? name : name + ":none");
            if (turn) {
                turns_[name] = std::move(turn);
            }
        });
    }
    // at() throws for a name that was not handed a turn yet, so a test that forgets to pump fails
    // here.
    std::shared_ptr<Turn> turn(const std::string& name) { return turns_.at(name); }
    bool has(const std::string& name) const { return turns_.contains(name); }
    const std::vector<std::string>& order() const { return order_; }
    // Goes by id. A view that already holds the gate but whose callback is still queued counts as
    // not holding, because its turn is not recorded yet.
    bool holds(const std::string& name) const {
        return turns_.contains(name) && gate_->holder() == turns_.at(name)->id();
    }

private:
    std::shared_ptr<WebSessionExchangeGate> gate_;
    std::map<std::string, std::shared_ptr<Turn>> turns_;
    std::vector<std::string> order_;
};

std::vector<std::string> names(std::initializer_list<const char*> list) { return {list.begin(), list.end()}; }

TEST(WebSessionExchangeGate, servesTurnsInTheOrderAskedAndOnlyAfterEachRelease) {
    auto gate = WebSessionExchangeGate::make();
    Views views(gate);
    views.ask("A");
    views.ask("B");
    views.ask("C");
    // A holds the gate at once, but is handed its turn from the loop only.
    ASSERT_TRUE(gate->holder().has_value());
    EXPECT_TRUE(views.order().empty());
    MainLoopPump::runPending();
    EXPECT_EQ(views.order(), names({"A"}));
    // B and C; the holder A is not counted as waiting.
    EXPECT_EQ(gate->waitingCount(), 2u);

    views.turn("A")->release();
    // B holds the gate before it resumes: a view asking in between queues
    // behind it and behind C.
    EXPECT_EQ(gate->waitingCount(), 1u);
    views.ask("D");
    MainLoopPump::runPending();
    EXPECT_EQ(views.order(), names({"A", "B"}));
    EXPECT_TRUE(views.holds("B"));

    views.turn("B")->release();
    MainLoopPump::runPending();
    views.turn("C")->release();
    MainLoopPump::runPending();
    EXPECT_EQ(views.order(), names({"A", "B", "C", "D"}));
    // Nobody waits behind D, so this release leaves the gate without a holder.
    views.turn("D")->release();
    EXPECT_FALSE(gate->holder().has_value());
    EXPECT_EQ(gate->waitingCount(), 0u);
}

TEST(WebSessionExchangeGate, releasesByOthersAndSecondReleasesChangeNothing) {
    auto gate = WebSessionExchangeGate::make();
    gate->release("not-a-turn");  // free gate
    EXPECT_FALSE(gate->holder().has_value());

    Views views(gate);
    views.ask("A");
    views.ask("B");
    views.ask("C");
    MainLoopPump::runPending();
    // Release goes by id: one that is not the holder's leaves A in place and moves nobody up.
    gate->release("not-a-turn");
    gate->release("");
    EXPECT_TRUE(views.holds("A"));

    auto a = views.turn("A");
    a->release();
    MainLoopPump::runPending();
    ASSERT_TRUE(views.holds("B"));
    // A's second release must not take the gate from B (and hand it to C).
    a->release();
    // The same late release by id, straight on the gate, so the holder check is covered apart from
    // the turn object.
    gate->release(a->id());
    MainLoopPump::runPending();
    EXPECT_TRUE(views.holds("B"));
    EXPECT_EQ(views.order(), names({"A", "B"}));
    EXPECT_EQ(gate->waitingCount(), 1u);
}

TEST(WebSessionExchangeGate, aStoppedWaiterGetsNoneAndThoseBehindMoveUp) {
    auto gate = WebSessionExchangeGate::make();
    Views views(gate);
    std::stop_source stopB;
    views.ask("A");
    views.ask("B", stopB.get_token());
    views.ask("C");
    MainLoopPump::runPending();

    stopB.request_stop();
    MainLoopPump::runPending();
    EXPECT_EQ(views.order(), names({"A", "B:none"}));
    EXPECT_TRUE(views.holds("A"));
    // Only C is left: B's place in the queue went with its stop.
    EXPECT_EQ(gate->waitingCount(), 1u);

    views.turn("A")->release();
    MainLoopPump::runPending();
    EXPECT_EQ(views.order(), names({"A", "B:none", "C"}));
    EXPECT_TRUE(views.holds("C"));
}

TEST(WebSessionExchangeGate, aStopFromAnotherThreadIsHandledOnTheLoop) {
    auto gate = WebSessionExchangeGate::make();
    Views views(gate);
    std::stop_source stopB;
    views.ask("A");
    views.ask("B", stopB.get_token());
    // Joined before the next check, so the stop is complete by then and only the loop's part of it
    // is outstanding.
    std::thread([&] { stopB.request_stop(); }).join();
    EXPECT_EQ(gate->waitingCount(), 1u);  // not touched off the loop
    // Two entries are due: A's hand-over and B's null turn.
    EXPECT_TRUE(MainLoopPump::runUntil([&] { return views.order().size() == 2; }));
    EXPECT_EQ(views.order(), names({"A", "B:none"}));
    EXPECT_EQ(gate->waitingCount(), 0u);
}

TEST(WebSessionExchangeGate, aStopAfterTheHandOverStillHandsTheTurn) {
    auto gate = WebSessionExchangeGate::make();
    Views views(gate);
    std::stop_source stopB;
    views.ask("A");
    views.ask("B", stopB.get_token());
    MainLoopPump::runPending();
    views.turn("A")->release();
    stopB.request_stop();  // B already holds the gate; its resume is queued
    MainLoopPump::runPending();
    EXPECT_EQ(views.order(), names({"A", "B"}));
    EXPECT_TRUE(views.holds("B"));
}

TEST(WebSessionExchangeGate, anAlreadyStoppedAskerIsServedWhenFreeAndDroppedWhenQueued) {
    auto gate = WebSessionExchangeGate::make();
    Views views(gate);
    std::stop_source stopped;
    stopped.request_stop();
    // The gate is free, so A becomes its holder although its stop was requested before. B has to
    // queue, and there the same stop drops it, which leaves C as the one waiter.
    views.ask("A", stopped.get_token());
    views.ask("B", stopped.get_token());
    views.ask("C");
    MainLoopPump::runPending();
    EXPECT_EQ(views.order(), names({"A", "B:none"}));
    EXPECT_TRUE(views.holds("A"));
    EXPECT_EQ(gate->waitingCount(), 1u);
    // Cancelling a turn that is no longer waiting changes nothing.
    gate->cancel(views.turn("A")->id());
    EXPECT_TRUE(views.holds("A"));
}

TEST(WebSessionExchangeGate, gatesOfDifferentStoresNeverWaitForEachOther) {
    auto first = WebSessionExchangeGate::make();
    auto second = WebSessionExchangeGate::make();
    Views onFirst(first);
    Views onSecond(second);
    onFirst.ask("A");
    onSecond.ask("B");
    // One pump serves both although neither turn is released; with a shared queue B would still be
    // waiting.
    MainLoopPump::runPending();
    EXPECT_EQ(onFirst.order(), names({"A"}));
    EXPECT_EQ(onSecond.order(), names({"B"}));
}

TEST(WebSessionExchangeGate, aTurnOutlivingItsGateReleasesNothing) {
    std::shared_ptr<Turn> kept;
    {
        // The test's own reference to the gate ends with this block, while the turn lives on in
        // kept.
        auto gate = WebSessionExchangeGate::make();
        gate->turn({}, [&](std::shared_ptr<Turn> turn) { kept = std::move(turn); });
        MainLoopPump::runPending();
    }
    ASSERT_NE(kept, nullptr);
    kept->release();
    kept->release();
}

}  // namespace
