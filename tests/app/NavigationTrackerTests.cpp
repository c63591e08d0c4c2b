#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "VelmoraApp/webview/core/NavigationTracker.h"

using namespace velmora;

namespace {

using Report = NavigationTracker::Report;
using Phase = NavigationTracker::Phase;

// Plays engine events and our load calls into a tracker and writes each
// answer as "<load> <phase>[ +committed][ +failed][ latest]", where loads are
// named r1, r2... for our requests and p1, p2... for the page's own, in the
// order they appear; "-" when an event belongs to no load.
class Player {
public:
    // Splits the step at its first space: the verb picks the tracker call, the rest is the
    // address. "failed" and "finished" pass no address on, so the tracker can tie them to a load
    // by its own state alone. An unknown verb fails the test but still answers "-", so the later
    // steps run and the answers keep their places.
    std::string play(const std::string& step) {
        const auto space = step.find(' ');
        const std::string verb = step.substr(0, space);
        // Without a space, find gives npos, and the substr above returns the whole step as the
        // verb. The check is needed because npos + 1 wraps to 0, which would give the verb a
        // second time as the address.
        const std::string address = space == std::string::npos ? "" : step.substr(space + 1);
        std::optional<Report> report;
        if (verb == "request") {
            report = tracker.request(address);
        } else if (verb == "started") {
            report = tracker.started(address);
        } else if (verb == "redirected") {
            report = tracker.redirected(address);
        } else if (verb == "committed") {
            report = tracker.committed(address);
        } else if (verb == "failed") {
            report = tracker.failed();
        } else if (verb == "finished") {
            report = tracker.finished();
        } else {
            ADD_FAILURE() << "unknown step " << step;
        }
        return report ? describe(*report) : "-";
    }

    std::string describe(const Report& report) {
        std::string text = name(report) + " " + phaseName(report.phase);
        // The two flags are written on a finish alone, so a commit reads "r1 committed latest" and
        // its finish "r1 finished +committed latest". A flag set on a report of another phase goes
        // unseen here.
        if (report.phase == Phase::finished) {
            text += report.committed ? " +committed" : "";
            text += report.failed ? " +failed" : "";
        }
        // This follows the newest request and not the newest start: once r2 is requested, r1's
        // start, failure and finish lose the mark. A navigation of the page's own takes it over
        // when it starts.
        text += report.isLatest ? " latest" : "";
        return text;
    }

    // An id gets its label the first time it is seen and keeps it in names_ from then on. The two
    // sources count separately, so the page's first own load after r1 is p1. As a call may use up
    // a number, reports have to be described in the order they come.
    std::string name(const Report& report) {
        auto known = names_.find(report.id);
        if (known != names_.end()) {
            return known->second;
        }
        const bool ours = report.source == NavigationTracker::Source::ours;
        std::string label = (ours ? "r" : "p") + std::to_string(ours ? ++requests_ : ++pageLoads_);
        names_[report.id] = label;
        return label;
    }

    // With no default branch, a compiler can warn about a phase that is added to the enumeration
    // but not here. The "?" is reached only by a value that none of the cases names.
    static std::string phaseName(Phase phase) {
        switch (phase) {
            case Phase::requested: return "requested";
            case Phase::started: return "started";
            case Phase::committed: return "committed";
            case Phase::failed: return "failed";
            case Phase::finished: return "finished";
        }
        return "?";
    }

    NavigationTracker tracker;

private:
    std::map<NavigationTracker::Id, std::string> names_;
    int requests_ = 0;
    int pageLoads_ = 0;
};

// The answer at an index belongs to the step at the same index, so both lists need the same
// length; a missing answer fails the comparison.
struct Scenario {
    const char* name;
    std::vector<std::string> steps;
    std::vector<std::string> answers;
};

const std::vector<Scenario> scenarios = {
    {"a load of ours from call to finish",
     {"request https://h/a", "started https://h/a", "redirected https://h/b", "committed https://h/b", "finished"},
     {"r1 requested latest", "r1 started latest", "r1 started latest", "r1 committed latest",
      "r1 finished +committed latest"}},
    {"a replaced load's late failure and finish arrive before the new start and are not the latest",
     {"request https://h/a", "started https://h/a", "request https://h/b", "failed", "finished",
      "started https://h/b", "committed https://h/b", "finished"},
     {"r1 requested latest", "r1 started latest", "r2 requested latest", "r1 failed", "r1 finished +failed",
      "r2 started latest", "r2 committed latest", "r2 finished +committed latest"}},
    {"a committed page's late finish after our next call belongs to the old page",
     {"request https://h/a", "started https://h/a", "committed https://h/a", "request https://h/b", "finished",
      "started https://h/b", "finished"},
     {"r1 requested latest", "r1 started latest", "r1 committed latest", "r2 requested latest",
      "r1 finished +committed", "r2 started latest", "r2 finished latest"}},
    {"two calls before either starts: both start in order, the first is not the latest",
     {"request https://h/a", "request https://h/b", "started https://h/a", "failed", "finished",
      "started https://h/b", "finished"},
     {"r1 requested latest", "r2 requested latest", "r1 started", "r1 failed", "r1 finished +failed",
      "r2 started latest", "r2 finished latest"}},
    {"two calls before either starts: the engine starts only the second",
     {"request https://h/a", "request https://h/b", "started https://h/b", "committed https://h/b", "finished"},
     {"r1 requested latest", "r2 requested latest", "r2 started latest", "r2 committed latest",
      "r2 finished +committed latest"}},
    {"a start the engine writes differently goes to the newest call",
     {"request https://h/a", "request https://h", "started https://h/", "finished"},
     {"r1 requested latest", "r2 requested latest", "r2 started latest", "r2 finished latest"}},
    {"the page's own navigation gets an identity of its own",
     {"request https://h/a", "started https://h/a", "committed https://h/a", "finished", "started https://x/link",
      "committed https://x/link", "finished"},
     {"r1 requested latest", "r1 started latest", "r1 committed latest", "r1 finished +committed latest",
      "p1 started latest", "p1 committed latest", "p1 finished +committed latest"}},
    {"a first load ends without a commit (its redirect refused)",
     {"request https://h/a", "started https://h/a", "redirected https://control/computer-login", "failed",
      "finished"},
     {"r1 requested latest", "r1 started latest", "r1 started latest", "r1 failed latest",
      "r1 finished +failed latest"}},
    {"a first load whose response became a download finishes without a commit",
     {"request https://h/file", "started https://h/file", "finished"},
     {"r1 requested latest", "r1 started latest", "r1 finished latest"}},
    {"events before anything started belong to no load",
     {"finished", "failed", "committed https://h/a", "redirected https://h/b"},
     {"-", "-", "-", "-"}},
    {"a request that only changes the fragment of the settled page finishes at once",
     {"request https://h/a", "started https://h/a", "committed https://h/a", "finished", "request https://h/a#x",
      "request https://h/a#y", "request https://h/b#x", "started https://h/b#x"},
     {"r1 requested latest", "r1 started latest", "r1 committed latest", "r1 finished +committed latest",
      "r2 finished +committed latest", "r3 finished +committed latest", "r4 requested latest", "r4 started latest"}},
    {"a fragment request while another load is in flight waits like any other",
     {"request https://h/a", "started https://h/a", "committed https://h/a", "request https://h/b",
      "started https://h/b", "request https://h/a#x", "failed", "started https://h/a#x"},
     {"r1 requested latest", "r1 started latest", "r1 committed latest", "r2 requested latest",
      "r2 started latest", "r3 requested latest", "r2 failed", "r3 started latest"}},
    {"a reload of the same address waits for its own start",
     {"request https://h/a", "started https://h/a", "committed https://h/a", "finished", "request https://h/a",
      "started https://h/a", "finished"},
     {"r1 requested latest", "r1 started latest", "r1 committed latest", "r1 finished +committed latest",
      "r2 requested latest", "r2 started latest", "r2 finished latest"}},
};

TEST(NavigationTracker, tiesEveryEventToItsLoad) {
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        // Made inside the loop: a shared Player would carry the last scenario's loads into the
        // next one, and labels would not begin at r1 again.
        Player player;
        std::vector<std::string> answers;
        for (const auto& step : scenario.steps) {
            answers.push_back(player.play(step));
        }
        // Compared once at the end and not step by step, so a mismatch prints both full sequences,
        // with the scenario's name from the trace.
        EXPECT_EQ(answers, scenario.answers);
    }
}

// Two requests wait at once and the engine starts the second. Before that start latest() already
// names the second request while current() is empty. The start ends the wait of both, and a page
// counts as committed only once the commit has come.
TEST(NavigationTracker, reportsTheAddressAfterRedirectsAndKnowsWhatWaits) {
    NavigationTracker tracker;
    const auto first = tracker.request("https://h/a").id;
    const auto second = tracker.request("https://h/b").id;
    EXPECT_TRUE(tracker.isWaiting(first));
    EXPECT_EQ(tracker.latest(), second);
    EXPECT_FALSE(tracker.current().has_value());

    tracker.started("https://h/b");
    EXPECT_FALSE(tracker.hasCommittedAnyPage());
    EXPECT_FALSE(tracker.isWaiting(first));  // replaced, it never starts
    EXPECT_FALSE(tracker.isWaiting(second));
    const auto redirected = tracker.redirected("https://h/c");
    ASSERT_TRUE(redirected.has_value());
    EXPECT_EQ(redirected->id, second);
    EXPECT_EQ(redirected->address, "https://h/c");
    EXPECT_EQ(tracker.committed("https://h/c")->address, "https://h/c");
    EXPECT_TRUE(tracker.hasCommittedAnyPage());
    EXPECT_EQ(tracker.current()->id, second);
    EXPECT_EQ(tracker.latest(), second);
}

}  // namespace
