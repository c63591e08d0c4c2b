/*
 * Checks which configured text makes the program live and which leaves it unconfigured.
 * LiveConfiguration::make accepts nothing but a bare HTTPS origin and stores it in normalised
 * form. RuntimeMode::forConfiguredValue applies that rule to a JSON value passed by pointer and
 * falls back to unconfigured when the value is absent, is not text or is refused. Modes are
 * compared by the normalised origin, so different spellings of one origin are equal.
 */
#include <gtest/gtest.h>

#include "VelmoraDomain/session/LiveConfiguration.h"
#include "VelmoraDomain/session/RuntimeMode.h"

using namespace velmora;

namespace {

struct ControlOriginCase {
    const char* text;
    const char* expectedURL;  // nullptr: refused

    // As a friend defined inside the type it is found by argument-dependent lookup, and GoogleTest
    // then shows the text instead of raw bytes.
    friend void PrintTo(const ControlOriginCase& c, std::ostream* out) { *out << c.text; }
};

class LiveConfigurationControlOrigin : public testing::TestWithParam<ControlOriginCase> {};

TEST_P(LiveConfigurationControlOrigin, AcceptsOnlyABareHttpsOrigin) {
    auto configuration = LiveConfiguration::make(GetParam().text);
    if (GetParam().expectedURL == nullptr) {
        EXPECT_FALSE(configuration.has_value()) << GetParam().text;
    } else {
        // Stops the test here on a refusal, since the next line dereferences the result.
        ASSERT_TRUE(configuration.has_value()) << GetParam().text;
        EXPECT_EQ(configuration->controlOrigin.url().text(), GetParam().expectedURL);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, LiveConfigurationControlOrigin,
    testing::Values(ControlOriginCase{"https://control.example", "https://control.example/"},
                    ControlOriginCase{"https://control.example/", "https://control.example/"},
                    ControlOriginCase{"https://control.example:443", "https://control.example/"},
                    ControlOriginCase{"https://control.example:8443/", "https://control.example:8443/"},
                    ControlOriginCase{"HTTPS://CONTROL.Example", "https://control.example/"},
                    ControlOriginCase{"http://control.example", nullptr},
                    ControlOriginCase{"http://control.example:443/", nullptr},
                    ControlOriginCase{"https://control.example/sign-in", nullptr},
                    ControlOriginCase{"https://control.example//", nullptr},
                    ControlOriginCase{"https://control.example/?", nullptr},
                    ControlOriginCase{"https://control.example/?a=b", nullptr},
                    ControlOriginCase{"https://control.example/#", nullptr},
                    ControlOriginCase{"https://control.example#x", nullptr},
                    ControlOriginCase{"https://user@control.example", nullptr},
                    ControlOriginCase{"https://:pw@control.example", nullptr},
                    ControlOriginCase{"https://@control.example", nullptr},
                    ControlOriginCase{"control.example", nullptr},
                    ControlOriginCase{"https://", nullptr},
                    ControlOriginCase{"https:///", nullptr},
                    ControlOriginCase{"https:control.example", nullptr},
                    ControlOriginCase{"", nullptr},
                    ControlOriginCase{"https://control example", nullptr},
                    ControlOriginCase{"ftp://control.example", nullptr}));

TEST(RuntimeMode, LaunchRuleTakesOnlyAcceptedText) {
    // The values are named variables because the function takes a pointer and needs something with
    // an address.
    const nlohmann::json accepted = "https://control.example";
    const nlohmann::json number = 42;
    const nlohmann::json refused = "https://control.example/path";
    // The two spellings differ in port and slash, so they are equal only because both normalise to
    // the same origin.
    EXPECT_EQ(RuntimeMode::forConfiguredValue(&accepted),
              RuntimeMode::live(*LiveConfiguration::make("https://control.example:443/")));
    // A null pointer stands for a setting that is not there at all, as opposed to one holding the
    // wrong kind of value.
    EXPECT_EQ(RuntimeMode::forConfiguredValue(nullptr), RuntimeMode::unconfigured());
    EXPECT_EQ(RuntimeMode::forConfiguredValue(&number), RuntimeMode::unconfigured());
    EXPECT_EQ(RuntimeMode::forConfiguredValue(&refused), RuntimeMode::unconfigured());
}

// Only the port differs between the first two modes. Since 8443 is not the default, normalising
// keeps it and the modes stay distinct.
TEST(RuntimeMode, LiveModesDifferByPort) {
    EXPECT_NE(RuntimeMode::live(*LiveConfiguration::make("https://control.example")),
              RuntimeMode::live(*LiveConfiguration::make("https://control.example:8443")));
    EXPECT_NE(RuntimeMode::live(*LiveConfiguration::make("https://control.example")), RuntimeMode::unconfigured());
}

}  // namespace
