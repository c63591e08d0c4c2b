// The application module's copy of the umask's state starts empty inside a
// program that has already made new files private: it takes the program's
// starting umask, and the module's own folder set-up later keeps it.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "VelmoraDomain/base/NewFileMode.h"
#include "VelmoraDomain/base/PrivateDataSetUp.h"

namespace velmora {
namespace {

TEST(NewFileModeTest, CodeLoadedLaterKeepsThePersonsModeOfTheProgramsStart) {
    ::umask(077);  // what the program left; 077 is not the person's
    NewFileMode::restrictAs(022);
    EXPECT_EQ(NewFileMode::startingUmask(), 022u);
    EXPECT_EQ(NewFileMode::personsFileMode(), 0644u);

    PrivateDataSetUp::restrictNewFiles();
    EXPECT_EQ(PrivateDataSetUp::personsFileMode(), 0644u);
    EXPECT_EQ(::umask(077), 077u) << "new files are no longer private";
}

}  // namespace
}  // namespace velmora
