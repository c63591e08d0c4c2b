/*
 * Composes an application environment from a configuration and a set of platform pieces, then
 * inspects the result by casting its shared pointers to concrete types. The helpers supply the
 * inputs and the expected outbox folder; the configuration decides between a live and a standby
 * session, and with a live one the app group decides whether sending is set up too. Further tests
 * check the addresses built for a computer, equality of documents, and the clearing of web data.
 * That last one holds back a completion callback to prove that the later steps wait for it.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "VelmoraApp/models/AppEnvironment.h"
#include "VelmoraApp/platform/DeviceHTTPTransport.h"
#include "VelmoraApp/runtime/MainLoopPost.h"
#include "VelmoraApp/runtime/MainLoopTask.h"
#include "VelmoraApp/models/NoWaitingClients.h"
#include "VelmoraApp/platform/WebDataClearing.h"
#include "VelmoraDomain/send/ComputerSender.h"
#include "VelmoraDomain/waiting/ComputerWaitingClients.h"
#include "VelmoraDomain/session/LiveOwnerSession.h"
#include "VelmoraDomain/send/SendOutboxStore.h"
#include "VelmoraDomain/keyring/SystemKeychainClient.h"
#include "VelmoraDomain/session/UnauthorizedOwnerSession.h"
#include "tests/app/WaitingClientsDoubles.h"
#include "tests/domain/SendTestFolder.h"
#include "tests/support/MainLoopPump.h"

using namespace velmora;
using namespace velmora::testing;

namespace {

// Builds the platform pieces for compose. The counter is captured by reference, so it has to
// outlive whatever keeps the factory; the tests declare it before the environment.
AppEnvironment::Platform platform(int& authenticatorsMade) {
    return AppEnvironment::Platform{
        .transport = std::make_shared<DeviceHTTPTransport>(),
        .keychain = std::make_shared<SystemKeychainClient>(),
        .makeAuthenticator =
            [&authenticatorsMade]() -> std::shared_ptr<WebAuthenticating> {
            ++authenticatorsMade;
            // A null authenticator is enough here, because these tests compose the session but
            // never sign in.
            return nullptr;
        },
        .reviewBrowser = std::make_shared<RecordingReviewBrowser>(),
        .clearWebData = [](std::move_only_function<void()> done) { postToMainLoop(std::move(done)); },
        .deviceName = [] { return std::optional<std::string>("Test machine"); },
        .now = Date::now,
        .pause = ComputerSender::sleepingPause(),
    };
}

// With live false the runtime mode keeps its default, which compose treats as unconfigured; the
// standby test relies on that.
AppConfiguration configuration(bool live, std::optional<std::string> appGroup) {
    AppConfiguration configuration;
    if (live) {
        configuration.runtimeMode = RuntimeMode::live(*LiveConfiguration::make("https://control.example"));
    }
    configuration.appVersion = "2.1 (40)";
    configuration.appGroup = std::move(appGroup);
    return configuration;
}

// Dereferences the container lookup without a check, so the group must be one that resolves; the
// empty name tried below is never passed here.
std::filesystem::path outboxFolder(const std::string& group) {
    return *SendOutboxStore::sharedContainer(group) / "SendOutbox";
}

TEST(AppEnvironmentTest, ALiveConfigurationSharesOneLiveSessionAndSendsWhenTheOutboxIsUsable) {
    int authenticators = 0;
    const auto environment = AppEnvironment::compose(configuration(true, "group.live"), platform(authenticators));

    auto session = std::dynamic_pointer_cast<LiveOwnerSession>(environment.session);
    ASSERT_NE(session, nullptr);
    EXPECT_EQ(authenticators, 1);
    EXPECT_NE(std::dynamic_pointer_cast<ComputerWaitingClients>(environment.waitingClients), nullptr);
    // Pointer equality: the opener has to share this very session, not hold a second one with its
    // own state.
    EXPECT_EQ(environment.webSessionOpener.session, environment.session);
    ASSERT_TRUE(environment.send.has_value());
    EXPECT_EQ(environment.send->store.directory(), outboxFolder("group.live"));
    // Nothing in the test makes this folder, so composing has to.
    EXPECT_TRUE(std::filesystem::is_directory(outboxFolder("group.live")));
    auto sender = std::dynamic_pointer_cast<ComputerSender>(environment.send->sender);
    ASSERT_NE(sender, nullptr);
    EXPECT_EQ(sender->patience(), 60);
    EXPECT_EQ(sender->control(), *WebOrigin::parse("https://control.example"));
    // The sender has to work on the folder the store uses, or items saved there would not reach
    // it.
    ASSERT_TRUE(sender->outbox().has_value());
    EXPECT_EQ(sender->outbox()->directory(), outboxFolder("group.live"));
    EXPECT_EQ(environment.controlOrigin, WebOrigin::parse("https://control.example"));
    EXPECT_EQ(environment.appVersion, "2.1 (40)");
    EXPECT_EQ(environment.dataSourceNotice, std::nullopt);
}

TEST(AppEnvironmentTest, ALiveConfigurationWithoutAnAppGroupDoesNotSend) {
    // A missing group and an empty one are handled alike: the session and waiting clients stay
    // live and only sending is left out.
    for (const auto& group : {std::optional<std::string>(), std::optional<std::string>("")}) {
        int authenticators = 0;
        const auto environment = AppEnvironment::compose(configuration(true, group), platform(authenticators));
        EXPECT_NE(std::dynamic_pointer_cast<LiveOwnerSession>(environment.session), nullptr);
        EXPECT_NE(std::dynamic_pointer_cast<ComputerWaitingClients>(environment.waitingClients), nullptr);
        EXPECT_FALSE(environment.send.has_value());
    }
}

TEST(AppEnvironmentTest, AnUnconfiguredRunStandsByButStillPreparesTheOutboxFolder) {
    int authenticators = 0;
    const auto environment =
        AppEnvironment::compose(configuration(false, "group.standby"), platform(authenticators));

    EXPECT_NE(std::dynamic_pointer_cast<UnauthorizedOwnerSession>(environment.session), nullptr);
    EXPECT_NE(std::dynamic_pointer_cast<NoWaitingClients>(environment.waitingClients), nullptr);
    EXPECT_FALSE(environment.send.has_value());
    EXPECT_EQ(environment.controlOrigin, std::nullopt);
    EXPECT_EQ(environment.dataSourceNotice, std::nullopt);
    // The counter shows that the factory is left uncalled without a live configuration.
    EXPECT_EQ(authenticators, 0);
    EXPECT_TRUE(std::filesystem::is_directory(outboxFolder("group.standby")));
}

TEST(AppEnvironmentTest, DocumentsAreRemoteAddressesOnTheComputer) {
    struct Case {
        const char* origin;
        const char* home;
        const char* settings;
        const char* clientAccess;
        const char* agent;
    };
    // Port 443 is the https default and drops out of the expected addresses, while 8443 stays in
    // every one. Settings is the system path itself and client access the agents page below it;
    // the agent document sits under a separate prefix.
    const std::vector<Case> cases{
        {"https://box.example:443", "https://box.example/", "https://box.example/_system",
         "https://box.example/_system/agents", "https://box.example/__velmora_home/agent"},
        {"https://box.example:8443", "https://box.example:8443/", "https://box.example:8443/_system",
         "https://box.example:8443/_system/agents", "https://box.example:8443/__velmora_home/agent"},
    };
    int authenticators = 0;
    const auto environment = AppEnvironment::compose(configuration(true, std::nullopt), platform(authenticators));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.origin);
        const Computer computer(*WebOrigin::parse(c.origin), "owner@example.com", Computer::Status::running);
        EXPECT_EQ(environment.homeDocument(computer), HomeDocument::remote(*Url::parse(c.home)));
        EXPECT_EQ(environment.pageDocument(computer, ComputerPage::settings),
                  HomeDocument::remote(*Url::parse(c.settings)));
        EXPECT_EQ(environment.pageDocument(computer, ComputerPage::clientAccess),
                  HomeDocument::remote(*Url::parse(c.clientAccess)));
        EXPECT_EQ(environment.agentDocument(WebNavigationPolicy(computer.origin, environment.controlOrigin)),
                  HomeDocument::remote(*Url::parse(c.agent)));
    }
}

TEST(AppEnvironmentTest, DocumentsEqualOnlyInCaseAndPayload) {
    const Url a = *Url::parse("https://box.example/");
    const Url b = *Url::parse("https://box.example/x");
    EXPECT_EQ(HomeDocument::remote(a), HomeDocument::remote(a));
    EXPECT_NE(HomeDocument::remote(a), HomeDocument::page(a));
    EXPECT_NE(HomeDocument::remote(a), HomeDocument::remote(b));
    EXPECT_EQ(HomeDocument::bundled("<p>", a), HomeDocument::bundled("<p>", a));
    // A bundled document carries two values, and a difference in either one alone makes it
    // unequal.
    EXPECT_NE(HomeDocument::bundled("<p>", a), HomeDocument::bundled("<b>", a));
    EXPECT_NE(HomeDocument::bundled("<p>", a), HomeDocument::bundled("<p>", b));
}

TEST(AppEnvironmentTest, ClearingWebDataRemovesWebsiteDataThenTheAgentHostThenDownloads) {
    SendTestFolder folder;
    const UserDefaults defaults(folder / "config" / "defaults.ini");
    defaults.setString("agent-host", "box.example");
    defaults.setString("other", "kept");
    const DownloadFolder downloads(folder / "VelmoraDownloads");
    writeFile(folder / "VelmoraDownloads" / "1234" / "file.pdf", "pdf");

    std::vector<std::string> steps;
    // Keeps the completion callback so the test chooses when the website data counts as removed;
    // the step below stores it instead of calling it.
    std::move_only_function<void()> websiteDataDone;
    const WebDataClearing clearing(
        [&](std::move_only_function<void()> done) {
            steps.push_back("website data");
            websiteDataDone = std::move(done);
        },
        defaults, downloads);

    bool finished = false;
    clearing([&] { finished = true; });
    // Nothing else happens before the data store reports back.
    EXPECT_EQ(steps, std::vector<std::string>{"website data"});
    EXPECT_EQ(defaults.string("agent-host"), "box.example");
    EXPECT_TRUE(std::filesystem::exists(downloads.root()));

    websiteDataDone();
    // Calling back need not finish everything at once, so the main loop is pumped until the flag
    // is set.
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return finished; }));
    EXPECT_EQ(defaults.string("agent-host"), std::nullopt);
    // Only the agent host is taken out; other settings in the same file survive.
    EXPECT_EQ(defaults.string("other"), "kept");
    // The root folder itself goes, not just the files in it, which sets up the second pass below.
    EXPECT_FALSE(std::filesystem::exists(downloads.root()));

    // Without a downloads folder it still finishes.
    defaults.setString("agent-host", "box.example");
    // Reset first, or the wait below would end at once on the flag left by the first pass.
    finished = false;
    clearing([&] { finished = true; });
    websiteDataDone();
    ASSERT_TRUE(MainLoopPump::runUntil([&] { return finished; }));
    EXPECT_EQ(defaults.string("agent-host"), std::nullopt);
}

}  // namespace
