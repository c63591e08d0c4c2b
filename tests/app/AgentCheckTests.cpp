#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "VelmoraApp/platform/AgentCheck.h"
#include "VelmoraApp/platform/CurlAgentProbe.h"
#include "VelmoraApp/runtime/MainLoopTask.h"
#include "tests/support/FakeComputer.h"
#include "tests/support/MainLoopPump.h"
#include "tests/support/TestCertificates.h"

namespace velmora {
namespace {

using ::testing::ElementsAre;

// The computer as a web view in the tests reaches it: "localhost".
FakeComputer::Options onLocalhost() {
    FakeComputer::Options options;
    options.host = "localhost";
    return options;
}

class AgentCheckTest : public ::testing::Test {
protected:
    AgentCheckTest() : computer_(onLocalhost()), session_(computer_.issueWebSession()) {}

    void TearDown() override {
        // No worker is left that could call into this test's locals.
        EXPECT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
        MainLoopPump::runPending();
    }

    Url agentPage() const { return *Url::parse(computer_.url(FakeComputer::agentPath)); }

    AgentProbeContext context(std::filesystem::path caFile = TestCertificates::shared().caFile()) const {
        return AgentProbeContext({{"theme", "dark"}, {FakeComputer::sessionCookieName, session_}},
                                 "Velmora-Test/1.0 WebKit", std::move(caFile));
    }

    std::unique_ptr<AgentProbe::Check> start(AgentProbeContext probeContext) {
        return probe_.start(agentPage(), std::move(probeContext), [this](bool found) { answers_.push_back(found); });
    }

    // Runs the loop until the probe's worker has ended and whatever it
    // posted has been delivered.
    void finish() {
        ASSERT_TRUE(MainLoopPump::runUntil([] { return MainLoopTask::runningWorkers() == 0; }));
        MainLoopPump::runPending();
    }

    FakeComputer computer_;
    std::string session_;
    CurlAgentProbe probe_;
    std::vector<bool> answers_;
};

TEST_F(AgentCheckTest, SendsAHeadWithTheViewsCookiesAndUserAgentAndReportsFound) {
    auto check = start(context());

    ASSERT_TRUE(MainLoopPump::runUntil([&] { return !answers_.empty(); }));
    EXPECT_THAT(answers_, ElementsAre(true));
    const auto probes = computer_.requests(FakeComputer::agentEndpoint);
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].method, "HEAD");
    EXPECT_EQ(probes[0].target, "/__velmora_home/agent");
    EXPECT_EQ(probes[0].header("Cookie"), "theme=dark; __Host-velmora_session=" + session_);
    EXPECT_EQ(probes[0].headerCount("Cookie"), 1u);
    EXPECT_EQ(probes[0].header("User-Agent"), "Velmora-Test/1.0 WebKit");
    EXPECT_EQ(probes[0].rawBody, "");
    finish();
    EXPECT_THAT(answers_, ElementsAre(true));
}

TEST_F(AgentCheckTest, OnlyOkAndNotFoundAreAnswers) {
    struct Case {
        const char* name;
        std::optional<FakeAnswer> answer;  // none: the default 200
        std::vector<bool> expected;
    };
    const std::vector<Case> cases = {
        {"not found", FakeAnswer::empty(404), {false}},
        {"server error", FakeAnswer::empty(500), {}},
        {"redirect elsewhere", FakeComputer::fault(FakeComputer::Fault::redirect), {}},
        {"redirect to the page itself",
         FakeAnswer::empty(302).withHeader("Location", computer_.url(FakeComputer::agentPath)),
         {}},
        {"connection dropped", FakeAnswer::dropped(), {}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        answers_.clear();
        computer_.clearRequests();
        if (testCase.answer) computer_.enqueue(FakeComputer::agentEndpoint, *testCase.answer);

        auto check = start(context());
        finish();

        EXPECT_EQ(answers_, testCase.expected);
        // Exactly one request: no redirect followed, nothing sent again.
        EXPECT_EQ(computer_.requestCount(FakeComputer::agentEndpoint), 1u);
    }
}

TEST_F(AgentCheckTest, UntrustedCertificateGivesNoAnswer) {
    auto check = start(context(TestCertificates::shared().foreignCAFile()));
    finish();

    EXPECT_TRUE(answers_.empty());
    EXPECT_EQ(computer_.requestCount(FakeComputer::agentEndpoint), 0u);
}

TEST_F(AgentCheckTest, DestroyedCheckNeverCallsBack) {
    // Destroyed while the computer holds its answer back.
    computer_.enqueue(FakeComputer::agentEndpoint, FakeAnswer::empty(200).after(std::chrono::seconds(5)));
    auto waiting = start(context());
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return computer_.requestCount(FakeComputer::agentEndpoint) == 1; }));
    waiting.reset();
    finish();

    // Destroyed with its answer already on the way to the main loop. The
    // loop stays still from the start until the check is gone: a loop run
    // while it lives could rightly deliver its answer.
    auto answered = start(context());
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((computer_.requestCount(FakeComputer::agentEndpoint) != 2 || MainLoopTask::runningWorkers() != 0) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(computer_.requestCount(FakeComputer::agentEndpoint), 2u);
    ASSERT_EQ(MainLoopTask::runningWorkers(), 0u);
    answered.reset();
    MainLoopPump::runPending();

    EXPECT_TRUE(answers_.empty());
}

}  // namespace
}  // namespace velmora
