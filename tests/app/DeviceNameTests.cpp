#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "VelmoraApp/DeviceName.h"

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
        {std::nullopt, "", "Mac"},
        {std::nullopt, std::nullopt, "Mac"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeviceName::choose(c.pretty, c.host), c.expected);
    }
}

TEST(DeviceNameTest, TheCurrentNameIsNeverEmpty) {
    std::string name;
    // Off the main thread, as the session asks for it.
    std::thread([&] { name = DeviceName::current(); }).join();
    EXPECT_FALSE(name.empty());
}

}  // namespace
