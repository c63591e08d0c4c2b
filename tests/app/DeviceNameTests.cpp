/*
 * Checks how a device's display name is chosen: the pretty name from a machine-info file, else the
 * host name, else the word Linux. The choice is tested on plain values, the reader on small files
 * in a temporary folder, and then both together with the real host name. A name that is missing or
 * blank passes the choice on to the next source.
 */
#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "VelmoraApp/platform/DeviceName.h"

using namespace velmora;

namespace {

TEST(DeviceNameTest, PrefersThePrettyNameThenTheHostNameThenTheFallback) {
    struct Case {
        std::optional<std::string> pretty;
        std::optional<std::string> host;
        std::string expected;
    };
    const Case cases[] = {
        {"Owner’s Laptop", "laptop-7", "Owner’s Laptop"},
        {std::nullopt, "laptop-7", "laptop-7"},
        {"  ", "laptop-7", "laptop-7"},
        {std::nullopt, "", "Linux"},
        {std::nullopt, std::nullopt, "Linux"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceName::choose(c.pretty, c.host), c.expected);
    }
}

// A machine-info file as hostnamectl writes it, in the test's own folder.
class MachineInfoTest : public testing::Test {
protected:
    // The stream is a temporary that closes at the end of the statement, so the text is on disk
    // before the path is used. Each call replaces the earlier text.
    std::filesystem::path write(const std::string& text) {
        std::ofstream(file_) << text;
        return file_;
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    // Must stay above file_, which is built from it. An empty path means that no folder could be
    // made, which the tests check first.
    std::filesystem::path folder_ = [] {
        gchar* made = g_dir_make_tmp("velmora-machine-info-XXXXXX", nullptr);
        std::filesystem::path path = made != nullptr ? made : "";
        g_free(made);
        return path;
    }();
    std::filesystem::path file_ = folder_ / "machine-info";
};

TEST_F(MachineInfoTest, ReadsThePrettyHostNameAsAShellWould) {
    ASSERT_FALSE(folder_.empty());
    struct Case {
        const char* text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"PRETTY_HOSTNAME=\"Anna's Laptop\"\nCHASSIS=laptop\n", "Anna's Laptop"},
        {"CHASSIS=desktop\nPRETTY_HOSTNAME='Studio \"A\"'\n", "Studio \"A\""},
        {"PRETTY_HOSTNAME=studio\n", "studio"},
        {"PRETTY_HOSTNAME=\"caf\\\"e\"\n", "caf\"e"},
        {"CHASSIS=laptop\n", std::nullopt},
        {"PRETTY_HOSTNAME=\n", std::nullopt},
        {"PRETTY_HOSTNAME=\"unbalanced\n", std::nullopt},
        {"# PRETTY_HOSTNAME=Commented\nXPRETTY_HOSTNAME=Other\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(DeviceName::prettyHostName(write(c.text)), c.expected);
    }
    EXPECT_EQ(DeviceName::prettyHostName(folder_ / "missing"), std::nullopt);
}

TEST_F(MachineInfoTest, TheCurrentNameIsThePrettyNameElseTheHostName) {
    ASSERT_FALSE(folder_.empty());
    EXPECT_EQ(DeviceName::current(write("PRETTY_HOSTNAME=\"Owner's Desk\"\n")), "Owner's Desk");
    const std::string withoutPretty = DeviceName::current(write("CHASSIS=desktop\n"));
    // The host name differs between machines, so the expected value is worked out from the real
    // one.
    EXPECT_EQ(withoutPretty, DeviceName::choose(std::nullopt, std::string(g_get_host_name())));
    EXPECT_FALSE(withoutPretty.empty());
}

}  // namespace
