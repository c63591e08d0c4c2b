/*
 * Checks the surroundings that the other tests rely on: private directories, no proxy, a display,
 * a session bus, and a keyring that can be locked and unlocked without a person.
 */
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/support/TestKeyring.h"

namespace velmora {
namespace {

// An unset variable becomes an empty string, since building a string from a null pointer is
// undefined. Unset and empty therefore look the same.
std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Every test process runs in scripts/with-test-env.sh: private directories,
// no proxy, a display, and a keyring of its own.
TEST(TestEnvironment, GivesEachTestPrivateDirectoriesAndADisplay) {
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                             "XDG_RUNTIME_DIR", "TMPDIR"}) {
        struct stat status {};
        // An unset variable fails here, as an empty path can't be found. The test stops, because
        // status would hold nothing to check.
        ASSERT_EQ(::stat(variable(name).c_str(), &status), 0) << name;
        EXPECT_TRUE(S_ISDIR(status.st_mode)) << name;
        EXPECT_EQ(status.st_mode & 0777, 0700u) << name;
        EXPECT_EQ(status.st_uid, ::getuid()) << name;
    }
    EXPECT_NE(variable("HOME"), variable("TMPDIR"));
    // Asks getenv directly, so a proxy variable that is set but empty also fails.
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "HTTPS_PROXY", "ALL_PROXY"})
        EXPECT_EQ(std::getenv(name), nullptr) << name;
    EXPECT_FALSE(variable("DISPLAY").empty());
    EXPECT_FALSE(variable("DBUS_SESSION_BUS_ADDRESS").empty());
}

// Ends unlocked, as it began, so a later test in the same process finds the keyring usable.
TEST(TestEnvironment, KeyringStartsUnlockedAndLocksAndUnlocksWithoutPrompt) {
    EXPECT_EQ(TestKeyring::defaultCollectionIsLocked(), false);
    ASSERT_TRUE(TestKeyring::lockDefaultCollection());
    EXPECT_EQ(TestKeyring::defaultCollectionIsLocked(), true);
    ASSERT_TRUE(TestKeyring::unlockDefaultCollection());
    EXPECT_EQ(TestKeyring::defaultCollectionIsLocked(), false);
}

}  // namespace
}  // namespace velmora
