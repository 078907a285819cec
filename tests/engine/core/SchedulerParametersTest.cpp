// The scheduler's parameters kept in a real structure file: written per
// process kind with their preset, read back after reopening, and the
// values of a missing resource.
#include "engine/core/SchedulerParameters.h"

#include <gtest/gtest.h>

#include "engine/process/SchedulerControl.h"
#include "platform/toolbox/FourCharCode.h"
#include "tests/support/StructureFiles.h"

namespace {

class SchedulerParameters : public ::testing::Test {
protected:
    void SetUp() override {
        InitPseudoResManager();
        InstallSchedulerStructureResources();
        fFile.Create();
    }
    void TearDown() override {
        fFile.Close();
        ShutdownPseudoResManager();
    }
    test_support::StructureFile fFile{"schedparams"};
};

TEST_F(SchedulerParameters, KindsKeepTheirOwnResource) {
    int32_t a = -1, b = -1, c = -1;
    EXPECT_NE(GetSchedulerParameters(3, &a, &b, &c), 0);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(c, 256);
    int32_t p[3];
    SchedulerPresetValues(2, &p[0], &p[1], &p[2]);
    ASSERT_EQ(SetSchedulerParameters(3, p[0], p[1], p[2]), 0);
    ASSERT_EQ(SetSchedulerParameters(-1, 7, 512, 2048), 0);
    fFile.Reopen();
    const std::vector<uint8_t> stored = fFile.Resource(mac::FourCharCode("schd"), 3);
    ASSERT_EQ(stored.size(), 26u);
    EXPECT_EQ(stored[6], 3);  // preset 2, stored plus one
    ASSERT_EQ(GetSchedulerParameters(3, &a, &b, &c), 0);
    EXPECT_EQ(a, p[0]);
    EXPECT_EQ(b, p[1]);
    EXPECT_EQ(c, p[2]);
    ASSERT_EQ(GetSchedulerParameters(2, &a, &b, &c), 0);
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 512);
    EXPECT_EQ(c, 2048);
}

}  // namespace
