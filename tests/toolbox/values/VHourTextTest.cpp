// Tests of times read from text by the engine: what the engine is handed,
// the null flag, and the value conversion used while no engine is there.
#include "toolbox/values/VHour.h"

#include <gtest/gtest.h>

#include <string>

#include "toolbox/intl/EngineDataHooks.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/VReal.h"

namespace {

std::string gSeen;

int32_t RecordingReader(const uint8_t* text) {
    gSeen.assign(reinterpret_cast<const char*>(text + 1), text[0]);
    return 3723;
}

class VHourTextTest : public ::testing::Test {
protected:
    void SetUp() override { saved_ = GetEngineDataHooks(); }
    void TearDown() override { SetEngineDataHooks(saved_); }
    void InstallReader() {
        EngineDataHooks hooks = saved_;
        hooks.textToTime = &RecordingReader;
        SetEngineDataHooks(hooks);
    }
    EngineDataHooks saved_;
};

TEST_F(VHourTextTest, EngineReadsTheSourceText) {
    InstallReader();
    VStr<200> text("01:02:03");
    VHour h(5);
    h.SetNull(true, -1);
    h.FromValueSameKind(text, -1);
    EXPECT_EQ(gSeen, "01:02:03");
    EXPECT_EQ(h.GetHour(-1), 3723);
    EXPECT_FALSE(h.IsNull(-1));

    // The text goes as at most 81 characters.
    VStr<200> longText(std::string(120, '7').c_str());
    EXPECT_EQ(TextToTimeByEngine(longText), 3723);
    EXPECT_EQ(gSeen, std::string(81, '7'));
}

TEST_F(VHourTextTest, WithoutAnEngineTheValueIsConverted) {
    SetEngineDataHooks(EngineDataHooks{});
    EXPECT_FALSE(EngineReadsTimeText());
    EXPECT_EQ(TextToTimeByEngine(VStr<20>("12:00:00")), 0);
    VHour h;
    h.FromValueSameKind(VReal(61.9), -1);
    EXPECT_EQ(h.GetHour(-1), 61);
}

}  // namespace
