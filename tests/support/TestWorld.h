#pragma once

#include <string>
#include <vector>

namespace velmora {

// Gives each test a world of its own (home, XDG folders, session bus,
// keyring, display) also when a test binary is started by hand: outside a
// world, the binary runs every chosen test as a process of its own inside
// `worldCommand` (scripts/with-test-env.sh and, for some suites, more), as
// CTest does; inside one, it runs the tests in place.
class TestWorld {
public:
    // Set by scripts/with-test-env.sh for everything it starts.
    static constexpr const char* marker = "VELMORA_TEST_WORLD";

    static int runTests(int argc, char** argv, const std::vector<std::string>& worldCommand);
};

}  // namespace velmora
