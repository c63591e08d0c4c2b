// The device secret store on the real Secret Service of the test session
// (a throwaway gnome-keyring on a private bus).
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "VelmoraDomain/keyring/KeychainDeviceSecretStore.h"
#include "VelmoraDomain/keyring/SystemKeychainClient.h"
#include "tests/support/TestKeyring.h"

namespace velmora {
namespace {

std::string everyByte() {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes.push_back(static_cast<char>(i));
    return bytes + std::string("\0\0end", 5);
}

struct SystemKeychain : ::testing::Test {
    std::shared_ptr<SystemKeychainClient> client = std::make_shared<SystemKeychainClient>();
    KeychainDeviceSecretStore store{std::string(KeychainDeviceSecretStore::defaultService),
                                    std::string(KeychainDeviceSecretStore::defaultAccount), client};
    KeychainDeviceSecretStore other{std::string(KeychainDeviceSecretStore::defaultService), "another-account", client};

    void SetUp() override {
        ASSERT_EQ(TestKeyring::defaultCollectionIsLocked(), false);
        // Tests run one per process in the suite, but may share one by hand.
        ASSERT_TRUE(store.remove());
        ASSERT_TRUE(other.remove());
    }
    void TearDown() override { TestKeyring::unlockDefaultCollection(); }
};

TEST_F(SystemKeychain, RoundTripsArbitraryBytesAndReplacesThem) {
    EXPECT_EQ(store.load(), DeviceSecretLoadResult::missing());
    ASSERT_TRUE(store.save(everyByte()));
    EXPECT_EQ(store.load(), DeviceSecretLoadResult::available(everyByte()));

    ASSERT_TRUE(store.save(std::string("\0", 1)));
    EXPECT_EQ(store.load(), DeviceSecretLoadResult::available(std::string("\0", 1)));
    // Saving again replaced the item rather than adding a second one.
    EXPECT_EQ(client->add(KeychainItemLocator(store.service(), store.account(),
                                              KeychainSynchronizableMatch::nonSynchronizable),
                          "x"),
              KeychainStatus::duplicateItem);
}

TEST_F(SystemKeychain, ReportsMissingAfterDeleteAndKeepsAccountsApart) {
    ASSERT_TRUE(store.save("mine"));
    ASSERT_TRUE(other.save("theirs"));

    ASSERT_TRUE(store.remove());
    EXPECT_EQ(store.load(), DeviceSecretLoadResult::missing());
    EXPECT_EQ(other.load(), DeviceSecretLoadResult::available("theirs"));
    EXPECT_TRUE(store.remove());  // nothing left to delete: still fine
    EXPECT_EQ(client->update(KeychainItemLocator(store.service(), store.account(), KeychainSynchronizableMatch::any),
                             "x"),
              KeychainStatus::itemNotFound);
}

TEST_F(SystemKeychain, ReportsALockedCollectionAsLockedWithoutPrompting) {
    ASSERT_TRUE(store.save("kept"));
    ASSERT_TRUE(TestKeyring::lockDefaultCollection());

    EXPECT_EQ(store.load(), DeviceSecretLoadResult::locked());
    auto saved = store.save("replacement");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().keychainStatus, KeychainStatus::interactionNotAllowed);
    auto removed = store.remove();
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().keychainStatus, KeychainStatus::interactionNotAllowed);
    // Nothing asks to unlock: the collection is still locked.
    EXPECT_EQ(TestKeyring::defaultCollectionIsLocked(), true);

    // Only unlock() asks. The test bus has no prompter, so the keyring
    // dismisses the prompt at once: still locked, and nothing waits for it.
    auto unlocked = store.unlock();
    ASSERT_FALSE(unlocked);
    EXPECT_TRUE(unlocked.error().isLocked());
    EXPECT_EQ(TestKeyring::defaultCollectionIsLocked(), true);

    ASSERT_TRUE(TestKeyring::unlockDefaultCollection());
    EXPECT_EQ(store.load(), DeviceSecretLoadResult::available("kept"));
    EXPECT_TRUE(store.unlock()) << "an unlocked keyring needs no prompt";
}

// A desktop or a password manager may end the Secret Service and start it
// again at any time: the next call reaches the new one.
TEST_F(SystemKeychain, ReachesTheServiceAgainEachTimeItRestarts) {
    const KeychainItemLocator item(store.service(), store.account(), KeychainSynchronizableMatch::any);
    ASSERT_TRUE(store.save("before"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(TestKeyring::restart());
        EXPECT_EQ(store.load(), DeviceSecretLoadResult::available("before"));
        ASSERT_TRUE(store.save("after"));
        EXPECT_EQ(store.load(), DeviceSecretLoadResult::available("after"));
        EXPECT_EQ(client->remove(item), KeychainStatus::success);
        EXPECT_EQ(store.load(), DeviceSecretLoadResult::missing());
        ASSERT_TRUE(store.save("before"));
    }
}

TEST_F(SystemKeychain, ALockedCollectionIsLockedEvenWithNothingStored) {
    ASSERT_TRUE(TestKeyring::lockDefaultCollection());
    EXPECT_EQ(store.load(), DeviceSecretLoadResult::locked());
}

}  // namespace
}  // namespace velmora
