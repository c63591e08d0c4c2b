// A Secret Service that is on the bus but never answers: every keyring call
// ends at its own bound as "no keyring", and the session's flows go on from
// there instead of waiting on D-Bus's 25 s for each call.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <thread>

#include "VelmoraDomain/keyring/KeychainDeviceSecretStore.h"
#include "VelmoraDomain/keyring/SystemKeychainClient.h"
#include "tests/domain/OwnerSessionDoubles.h"
#include "tests/domain/OwnerSessionRig.h"
#include "tests/support/SilentSecretService.h"

using namespace velmora;
using namespace velmora::testing_doubles;
using ::testing::ElementsAre;
using namespace std::chrono_literals;

namespace {

// Far below what one unbounded call waits (25 s), far above the bounds here.
constexpr auto hangLimit = 10s;

// Runs `work` and returns its result, failing the test when it did not end
// within hangLimit (it is still awaited, so nothing outlives the test).
template <class Work>
auto endsInTime(const char* name, Work work) {
    auto result = std::async(std::launch::async, std::move(work));
    EXPECT_EQ(result.wait_for(hangLimit), std::future_status::ready) << name << " hung";
    return result.get();
}

// Entries of a /proc/self folder: open files, or threads.
std::size_t entries(const char* folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}

// Whether the entries come back to `count` or fewer: a thread of GLib's may
// hold a descriptor for a moment, but what leaked stays.
bool comesBackTo(const char* folder, std::size_t count) {
    for (int i = 0; i < 500; ++i) {
        if (entries(folder) <= count) return true;
        std::this_thread::sleep_for(10ms);
    }
    return false;
}

struct SilentKeyring : ::testing::Test {
    SilentSecretService service;
    std::shared_ptr<KeychainDeviceSecretStore> store = std::make_shared<KeychainDeviceSecretStore>(
        std::string(KeychainDeviceSecretStore::defaultService), std::string(KeychainDeviceSecretStore::defaultAccount),
        std::make_shared<SystemKeychainClient>(SecretServiceBounds{.call = 200ms, .prompt = 400ms}));

    void SetUp() override {
        ASSERT_TRUE(service.ownsName())
            << "the real keyring holds the name: run in a fresh test environment (as CTest does, or "
               "scripts/with-test-env.sh --reuse-display), where it starts only on first use";
    }
};

TEST_F(SilentKeyring, EveryStoreCallEndsAtItsBoundAsNoKeyring) {
    const auto noKeyring = DeviceSecretStoreFailure::make(KeychainStatus::notAvailable);
    EXPECT_EQ(endsInTime("load", [&] { return store->load(); }), DeviceSecretLoadResult::failed(noKeyring));
    EXPECT_EQ(endsInTime("save", [&] { return store->save("secret"); }), std::unexpected(noKeyring));
    EXPECT_EQ(endsInTime("delete", [&] { return store->remove(); }), std::unexpected(noKeyring));
    EXPECT_EQ(endsInTime("unlock", [&] { return store->unlock(); }), std::unexpected(noKeyring));
    // The calls did reach the silent service: it is the bound that ended them.
    EXPECT_GE(service.callsDropped(), 4u);
}

// Each call runs in a main context of its own, and each context holds an
// event descriptor for as long as it lives: a call, source or subscription
// still waiting in one keeps it, and so its descriptor, alive.
TEST_F(SilentKeyring, CallsThatPassTheirBoundLeaveNothingBehind) {
    SystemKeychainClient client(SecretServiceBounds{.call = 50ms, .prompt = 50ms});
    const KeychainItemLocator item(std::string(KeychainDeviceSecretStore::defaultService),
                                   std::string(KeychainDeviceSecretStore::defaultAccount),
                                   KeychainSynchronizableMatch::any);
    auto everyCall = [&] {
        EXPECT_EQ(client.copy(item).statusCode(), KeychainStatus::notAvailable);
        EXPECT_EQ(client.add(item, "secret"), KeychainStatus::notAvailable);
        EXPECT_EQ(client.update(item, "secret"), KeychainStatus::notAvailable);
        EXPECT_EQ(client.remove(item), KeychainStatus::notAvailable);
        EXPECT_EQ(client.unlock(), KeychainStatus::notAvailable);
    };
    // What lives once per process (the bus connection and its thread) exists
    // after the first round.
    everyCall();
    const std::size_t files = entries("/proc/self/fd");
    const std::size_t threads = entries("/proc/self/task");
    const std::size_t dropped = service.callsDropped();

    constexpr int rounds = 10;
    for (int round = 0; round < rounds; ++round) everyCall();
    // Under load some calls pass their bound before they reach the service.
    EXPECT_GT(service.callsDropped(), dropped) << "calls were waiting on the silent service when their bound passed";
    EXPECT_TRUE(comesBackTo("/proc/self/fd", files)) << entries("/proc/self/fd") << " files open, " << files << " before";
    EXPECT_TRUE(comesBackTo("/proc/self/task", threads)) << entries("/proc/self/task") << " threads, " << threads << " before";
}

TEST_F(SilentKeyring, RestoreSignInAndSignOutEndAsNoKeyring) {
    OwnerSessionRig rig;
    LiveOwnerSession session(*LiveConfiguration::make(controlOrigin().text()), store, rig.authenticator,
                             rig.transport, [] { return std::optional<std::string>("Owner's Laptop"); },
                             rig.clock.clock());

    EXPECT_EQ(endsInTime("restore", [&] { return session.restore(); }), OwnerSessionState::signedOut());
    EXPECT_EQ(endsInTime("stored computer", [&] { return session.storedComputer(); }),
              std::unexpected(KeyringReadFailure::unavailable));

    // The computer issues tokens that cannot be kept: they are revoked, and
    // the person hears that the keyring is the reason.
    rig.authenticator->answer(ScriptedAuthenticator::grantFor());
    rig.transport->enqueue("configuration", configurationAnswer());
    rig.transport->enqueue("token", tokenAnswer("access-1", "refresh-1"));
    rig.transport->enqueue("status", statusAnswer());
    rig.transport->enqueue("revoke", emptyAnswer(200));
    EXPECT_EQ(endsInTime("sign-in", [&] { return session.signIn(); }),
              std::unexpected(SignInFailure::keyringUnavailable));
    EXPECT_THAT(rig.transport->sequence(), ElementsAre("configuration", "token", "status", "revoke"));

    bool proceeded = false;
    EXPECT_EQ(endsInTime("sign-out", [&] { return session.signOut(KeyringUnlock::ask, [&](const auto&) { proceeded = true; }); }),
              std::unexpected(SignOutFailure::keyringUnavailable));
    EXPECT_FALSE(proceeded);
    EXPECT_EQ(rig.transport->sequence().size(), 4u) << "nothing more reached the computer";
}

}  // namespace
