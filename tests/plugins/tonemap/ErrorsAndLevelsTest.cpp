// The audiogram plug-in's error texts and reports, its accumulated error
// text, the no-response encoding of stored levels through commands 72 to
// 74, the dB tests and the rounding the other parts share.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/tonemap/Errors.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/RecordLevels.h"
#include "tests/plugins/tonemap/TonemapFixture.h"

namespace tonemap_errors_tests {

using namespace tonemap_tests;

TEST_F(TonemapTest, ReportsShowTheirFixedTextsAndPairsWithoutOneShowNothing) {
    struct Case {
        int32_t code, sub;
        const char* text;
    };
    // Where a text names a parameter, the number shown is the sub-code plus one: 16 with 4 gives
    // "param 5". Codes 1, 301 and 302 print the sub-code as it stands, a negative one included.
    const Case cases[] = {
        {17, 0, "TM_AppendAudioMenu param 1 is not a valid %TM_AudioMenu."},
        {19, 0, ""},
        {19, 2, ""},
        {300, 0, ""},
        {1, 2, "%TM_AudioArea init error: #2 resource failure."},
        {10, 1, "TM_DrawPIPBArea param 2 (=0) must be > 0, < 5."},
        {14, 0, "TM_GetIcon param 1 must be > 0, <  56."},
        {16, 4, "TM_InitAudioMenu param 5 is not a valid %TM_AudioArea or %TM_TympArea."},
        {91, 0, "TM_ReloadAssociatedTympAreas params  are not %TM_TympAreas."},
        {301, 7, "CalcAudioDrawingPositions: Problem in Audiogram table. 7"},
        {302, -1, "DownloadFlagField: Problem with flag# -1"},
        {305, 1, "TM_GetDrawingMenuBitList memory error 2"},
        {309, 1, "The max number of record types has been loaded.  You need to remove an old one."},
        {400, 0, "Not presently implemented "},
    };
    for (const Case& c : cases) EXPECT_EQ(tonemap::ErrorText(c.code, c.sub), c.text) << c.code << "/" << c.sub;
    tonemap::EntryError_TM_1(17, 0);
    tonemap::EntryError_TM_1(19, 0);
    EXPECT_EQ(alerts, std::vector<std::string>{"TM_AppendAudioMenu param 1 is not a valid %TM_AudioMenu."});
    // Reports off: shown only when forced; accumulated instead of shown.
    tonemap::Package().gErrorDisplay_Status = 0;
    tonemap::EntryError_TM_1(17, 0);
    // This report leaves the alerts at one entry and lands in the accumulated text, closed by a
    // carriage return.
    tonemap::EntryError_TM_3(21, 0, true, true, false);
    EXPECT_EQ(alerts.size(), 1u);
    EXPECT_EQ(std::string(tonemap::AccumulatedTonemapErrors().gAccumulatedTonemapErrors_theText,
                          size_t(tonemap::AccumulatedTonemapErrors().gAccumulatedTonemapErrors_size)),
              "TM_RecalcPTAverage param 1 is not a valid %TM_AudioArea.\r");
}

TEST_F(TonemapTest, TheAccumulatedTextIsReturnedOnceWithACarriageReturnAfterEachMessage) {
    tonemap::AccumulatedErrorList_AddError("a", false);
    tonemap::AccumulatedErrorList_AddError("bc", false);
    // An empty message adds nothing, not even a carriage return, so the total stays at five
    // characters.
    tonemap::AccumulatedErrorList_AddError("", false);
    Call first;
    first.EmptyResult();
    Run(89, first);
    EXPECT_EQ(first.TextResult(), std::string("a\rbc\r"));
    Call second;
    second.EmptyResult();
    // The first run handed the text over and released it, so this one finds nothing and the
    // pointer is null.
    Run(89, second);
    EXPECT_EQ(second.TextResult(), "");
    EXPECT_EQ(tonemap::AccumulatedTonemapErrors().gAccumulatedTonemapErrors_theText, nullptr);
    // A reset clears, even with nothing to add.
    tonemap::AccumulatedErrorList_AddError("x", false);
    tonemap::AccumulatedErrorList_AddError("", true);
    EXPECT_EQ(tonemap::AccumulatedTonemapErrors().gAccumulatedTonemapErrors_size, 0);
    // The count is 16 bits: a message that would pass it is left out and
    // what was collected stays.
    const std::string big(20000, 'm');
    tonemap::AccumulatedErrorList_AddError(big.c_str(), false);
    // The first message takes 20000 characters plus its return, 20001. A second would make 40002,
    // past the 32767 a signed 16-bit count holds, so it is dropped whole rather than cut.
    tonemap::AccumulatedErrorList_AddError(big.c_str(), false);
    EXPECT_EQ(tonemap::AccumulatedTonemapErrors().gAccumulatedTonemapErrors_size, 20001);
    tonemap::AccumulatedErrorList_Erase();
}

TEST_F(TonemapTest, LevelsAreEncodedAndDecodedThroughTheCommands) {
    struct Case {
        int32_t command, value, answer;
    };
    // Levels from -20 to 20 become -(200 + level), since plain negation would turn 10 into -10,
    // itself an ordinary level; 20 gives -220. From 21 to 120, and for 300, the sign is flipped.
    // The other values listed pass unchanged. Command 73 undoes this: -180 gives -20. Command 74
    // answers 1 for an encoded level but 0 for -300, and reads the low 16 bits, so 65436 counts as
    // -100.
    const Case cases[] = {
        {72, 0, -200},  {72, 20, -220},  {72, -20, -180}, {72, 21, -21},   {72, 120, -120},      {72, 300, -300},
        {72, 121, 121}, {72, 299, 299},  {72, 400, 400},  {72, 500, 500},  {72, -32767, -32767}, {72, -50, -50},
        {73, -200, 0},  {73, -180, -20}, {73, -21, 21},   {73, -300, 300}, {73, 50, 50},         {73, -32767, -32767},
        {74, -300, 0},  {74, -21, 1},    {74, -220, 1},   {74, -20, 0},    {74, 65536 - 100, 1},
    };
    for (const Case& c : cases) {
        Call call;
        call.Long(c.value);
        Run(c.command, call);
        EXPECT_EQ(call.LongResult(), c.answer) << c.command << " of " << c.value;
    }
    Call decode;
    decode.Short(-120);
    Run(62, decode);
    EXPECT_EQ(decode.LongResult(), 120);
    // Decoding in a mode other than 0 or 1 returns the value.
    EXPECT_EQ(tonemap::EncodeOrDecode_NR_dBLevel(-50, 2), -50);
    EXPECT_EQ(tonemap::EncodeOrDecode_NR_dBLevel(50, 2), 50);
}

TEST(TonemapHelpers, DbTestsAndRoundingFollowTheirRanges) {
    using namespace tonemap;
    EXPECT_TRUE(dBValue_IsIn_NR_Range(-21));
    EXPECT_FALSE(dBValue_IsIn_NR_Range(-20));
    // -32767 stands apart: it is valid as a level yet not a no-response one, and commands 72 and
    // 73 pass it through.
    EXPECT_FALSE(dBValue_IsIn_NR_Range(-32767));
    EXPECT_TRUE(dBValue_IsIn_NR_Range(-300));
    EXPECT_TRUE(dBValue_IsValid(300));
    EXPECT_TRUE(dBValue_IsValid(-32767));
    EXPECT_FALSE(dBValue_IsValid(121));
    EXPECT_FALSE(dBValue_IsValid(-21));
    // The cast turns -300 into 65236. The answer is false although -300 lies in the range tested
    // above, in line with command 74.
    EXPECT_FALSE(Is_NR_dBLevel(uint16_t(-300)));
    EXPECT_EQ(Round_me(2.5), 3);
    // Halves round away from zero on both sides; adding 0.5 and taking the floor would give -2
    // here.
    EXPECT_EQ(Round_me(-2.5), -3);
    EXPECT_EQ(Round_me(-0.4), 0);
    // A result too large for 32 bits is held at the largest signed value.
    EXPECT_EQ(Round_me(1e12), 2147483647.0);
    EXPECT_EQ(Sqrt_me(-4), 0);
    EXPECT_EQ(Sqrt_me(9), 3);
}

}  // namespace tonemap_errors_tests
