/*
 * Runs the device secret store against a recording keychain and pins down both its results and the
 * exact calls behind them. A load turns the status of one copy into available, missing, locked or
 * failed. A save copies first and lets that answer choose between add and update, while a remove
 * uses a wider match than the other two. Tests script the next status of an operation with
 * failNext or plant items directly, then compare the recorded calls in order.
 */
#include <memory>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "VelmoraDomain/keyring/KeychainDeviceSecretStore.h"
#include "tests/support/RecordingKeychainClient.h"

namespace velmora {
namespace {

using ::testing::ElementsAre;
using Call = RecordingKeychainClient::Call;

// Both locators name the same service and account and differ only in how they match synchronised
// items. Loads and saves are expected to use the first, removes the second.
const KeychainItemLocator own("svc", "acct", KeychainSynchronizableMatch::nonSynchronizable);
const KeychainItemLocator anySync("svc", "acct", KeychainSynchronizableMatch::any);

// The keychain is declared before the store because members are initialised in that order and the
// store is built from it. The test keeps its own pointer to script answers and read the calls.
struct StoreFixture : ::testing::Test {
    std::shared_ptr<RecordingKeychainClient> keychain = std::make_shared<RecordingKeychainClient>();
    KeychainDeviceSecretStore store{"svc", "acct", keychain};
};

TEST_F(StoreFixture, LoadMapsEveryKeychainAnswer) {
    struct Case {
        std::int32_t status;
        DeviceSecretLoadResult expected;
    };
    // Two different statuses collapse into locked, whereas the failed results keep their status
    // for the caller. The -1 row covers a status without a named constant here.
    const Case cases[] = {
        {KeychainStatus::itemNotFound, DeviceSecretLoadResult::missing()},
        {KeychainStatus::interactionNotAllowed, DeviceSecretLoadResult::locked()},
        {KeychainStatus::authenticationFailed, DeviceSecretLoadResult::locked()},
        {KeychainStatus::undecodableData, DeviceSecretLoadResult::failed(DeviceSecretStoreFailure::make(-26275))},
        {KeychainStatus::notAvailable, DeviceSecretLoadResult::failed(DeviceSecretStoreFailure::make(-25291))},
        {-1, DeviceSecretLoadResult::failed(DeviceSecretStoreFailure::make(-1))},
    };
    for (const auto& c : cases) {
        keychain->failNext("copy", c.status);
        EXPECT_EQ(store.load(), c.expected) << c.status;
    }
    // The length is given explicitly because the literal would otherwise end at its zero byte. All
    // three bytes have to come back.
    keychain->plant("svc", "acct", std::string("a\0b", 3));
    EXPECT_EQ(store.load(), DeviceSecretLoadResult::available(std::string("a\0b", 3)));
    // Every load reads its own, non-synchronised item.
    for (const auto& call : keychain->calls()) EXPECT_EQ(call, (Call{"copy", own, {}}));
}

// Each save starts with a copy: the first finds nothing and adds, the second finds the item and
// updates. With the loads before and after, that makes six calls.
TEST_F(StoreFixture, SaveAddsThenUpdatesAndLoadsBackTheLastValue) {
    EXPECT_EQ(store.load(), DeviceSecretLoadResult::missing());
    ASSERT_TRUE(store.save("first"));
    ASSERT_TRUE(store.save("second"));
    EXPECT_EQ(store.load(), DeviceSecretLoadResult::available("second"));
    EXPECT_THAT(keychain->calls(), ElementsAre(Call{"copy", own, {}}, Call{"copy", own, {}}, Call{"add", own, "first"},
                                               Call{"copy", own, {}}, Call{"update", own, "second"},
                                               Call{"copy", own, {}}));
}

TEST_F(StoreFixture, SaveThatLosesARaceToAnotherWriterUpdates) {
    // Another writer creates the item between our read and our add.
    keychain->failNext("add", KeychainStatus::duplicateItem);
    // The race is only simulated and no item exists in the keychain, so the answer to the update
    // has to be scripted as well.
    keychain->failNext("update", KeychainStatus::success);
    EXPECT_TRUE(store.save("mine"));
    EXPECT_THAT(keychain->calls(),
                ElementsAre(Call{"copy", own, {}}, Call{"add", own, "mine"}, Call{"update", own, "mine"}));

    // When the fallback update fails too, save reports the status of the update, -4, and not the
    // duplicate that led to it.
    keychain->failNext("add", KeychainStatus::duplicateItem);
    keychain->failNext("update", -4);
    auto failed = store.save("mine");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(), DeviceSecretStoreFailure::make(-4));
}

// After a failed read it is unknown whether an item exists, so save can choose neither add nor
// update and returns the read's status. Four failures therefore leave four copies and nothing
// else.
TEST_F(StoreFixture, SaveWritesNothingWhenTheReadFails) {
    for (std::int32_t status : {KeychainStatus::interactionNotAllowed, KeychainStatus::authenticationFailed,
                                KeychainStatus::undecodableData, std::int32_t{-50}}) {
        keychain->failNext("copy", status);
        auto saved = store.save("value");
        ASSERT_FALSE(saved) << status;
        EXPECT_EQ(saved.error().keychainStatus, status);
    }
    EXPECT_THAT(keychain->operations(), ElementsAre("copy", "copy", "copy", "copy"));
    EXPECT_EQ(keychain->itemCount(), 0u);
}

TEST_F(StoreFixture, SaveReportsAFailedWrite) {
    keychain->failNext("add", -61);
    auto added = store.save("value");
    ASSERT_FALSE(added);
    EXPECT_EQ(added.error().keychainStatus, -61);

    // With an item in place the read succeeds and save takes the update path, so the second
    // failure comes from a different call than the first.
    keychain->plant("svc", "acct", "old");
    keychain->failNext("update", KeychainStatus::interactionNotAllowed);
    auto updated = store.save("new");
    ASSERT_FALSE(updated);
    EXPECT_EQ(updated.error().keychainStatus, KeychainStatus::interactionNotAllowed);
    // A failed update must leave the earlier secret readable.
    EXPECT_EQ(store.load(), DeviceSecretLoadResult::available("old"));
}

// A local and a synchronised item can exist side by side under one service and account. A single
// remove call with the wider match has to clear both, taking the count from two to zero.
TEST_F(StoreFixture, RemoveAlsoTakesASynchronisedItemAndToleratesNone) {
    keychain->plant("svc", "acct", "local");
    keychain->plant("svc", "acct", "synchronised", true);
    EXPECT_TRUE(store.remove());
    EXPECT_EQ(keychain->itemCount(), 0u);
    EXPECT_TRUE(store.remove());  // nothing left: still a success
    EXPECT_THAT(keychain->calls(), ElementsAre(Call{"remove", anySync, {}}, Call{"remove", anySync, {}}));

    keychain->failNext("remove", KeychainStatus::interactionNotAllowed);
    auto removed = store.remove();
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().keychainStatus, KeychainStatus::interactionNotAllowed);
}

// Service and account are the same as the store's, so only the non-synchronised match keeps this
// item out of the result.
TEST_F(StoreFixture, LoadAndSaveNeverSeeASynchronisedItem) {
    keychain->plant("svc", "acct", "synchronised", true);
    EXPECT_EQ(store.load(), DeviceSecretLoadResult::missing());
}

// The stream operator, description() and GoogleTest's own printer must all give the same fixed
// text, so a failure that ends up in a log does not reveal its status.
TEST(DeviceSecretStoreFailure, DescribesItselfWithoutTheStatus) {
    for (std::int32_t status : {-25308, -25300, 0, 12345}) {
        std::ostringstream printed;
        printed << DeviceSecretStoreFailure::make(status);
        EXPECT_EQ(printed.str(), "<redacted device secret store failure>");
        EXPECT_EQ(description(DeviceSecretStoreFailure::make(status)), "<redacted device secret store failure>");
        EXPECT_EQ(::testing::PrintToString(DeviceSecretStoreFailure::make(status)),
                  "<redacted device secret store failure>");
    }
}

// Items are looked up by service and account, so a changed account name would leave secrets
// already stored under this one unfound.
TEST(KeychainDeviceSecretStore, DefaultsNameTheAuthorizationItem) {
    EXPECT_EQ(KeychainDeviceSecretStore::defaultAccount, "authorization-v1");
    EXPECT_FALSE(KeychainDeviceSecretStore::defaultService.empty());
}

}  // namespace
}  // namespace velmora
