// The main function of the test binaries whose tests need only the usual
// test world (scripts/with-test-env.sh).
#include "tests/support/TestWorld.h"

int main(int argc, char** argv) {
    return velmora::TestWorld::runTests(argc, argv, {VELMORA_TEST_WORLD_COMMAND});
}
