// The record of a confirmed sign-out: private whatever the umask, and gone
// once removed.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "VelmoraApp/platform/SignOutRecord.h"
#include "tests/domain/SendTestFolder.h"

using namespace velmora;

TEST(SignOutRecordTest, IsWrittenPrivateIntoAFolderItMakesAndRemovedAgain) {
    SendTestFolder folder;
    const SignOutRecord record(folder / "data" / "velmora" / "signing-out");
    // With a umask of 0 nothing is masked off, so the 0600 and 0700 below come from the record
    // itself. The umask belongs to the whole process, so it is put back before an assertion can
    // leave the test.
    const mode_t before = ::umask(0);
    const bool written = record.write({.deviceID = "device-1"});
    ::umask(before);

    ASSERT_TRUE(written);
    EXPECT_TRUE(record.exists());
    EXPECT_EQ(modeOf(record.file()), 0600u);
    EXPECT_EQ(modeOf(record.file().parent_path()), 0700u);
    EXPECT_TRUE(record.write({.deviceID = "device-1"})) << "written again over itself";

    record.remove();
    EXPECT_FALSE(record.exists());
    // Removing a record that is already gone must do no harm.
    record.remove();
    EXPECT_FALSE(record.exists());
}
