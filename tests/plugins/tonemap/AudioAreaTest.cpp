// The audiogram area: its record made at event 16 and reached only through
// the registry's id, torn down at event 17 so that its old id names
// nothing; its entry modes, display options, flag stores, info byte and
// design-mode panel; the audio positions its flags are kept by.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/tonemap/AreaRegistry.h"
#include "plugins/tonemap/AudioArea.h"
#include "plugins/tonemap/AudioPositions.h"
#include "plugins/tonemap/DisplayOptions.h"
#include "plugins/tonemap/Errors.h"
#include "tests/plugins/tonemap/TonemapFixture.h"

namespace tonemap_area_tests {

using namespace tonemap_tests;
using tonemap::AudioAreaLock;

constexpr const char* kLastAverageError = "TM_RecalcPTAverage param 1 is not a valid %TM_AudioArea.";

TEST_F(TonemapTest, AReferenceThatNamesNoLiveAudiogramIsReportedAndNeverFollowed) {
    AreaCall area;
    const int32_t ref = NewAudioArea(area);
    ASSERT_NE(ref, 0);
    const uint32_t record = tonemap::AreaRecord(ref, tonemap::eAudiogramArea);
    ASSERT_TRUE(FakeEngine::Get().IsHandle(record));
    // The live area answers; a random longint and the record's handle do not.
    for (int32_t reference : {ref, 123456, int32_t(record), int32_t(tonemap::eAudiogramArea), 0}) {
        alerts.clear();
        Call last;
        last.Long(reference);
        Run(20, last);
        if (reference == ref) {
            EXPECT_TRUE(alerts.empty());
            EXPECT_EQ(last.LongResult(), 0);
        } else {
            EXPECT_EQ(alerts, std::vector<std::string>{kLastAverageError}) << reference;
            EXPECT_EQ(last.LongResult(), 0);
        }
    }
    // After event 17 the old reference is gone, and its block with it.
    const size_t handles = FakeEngine::Get().HandleCount();
    Event(area, eAE_Deinit);
    EXPECT_FALSE(FakeEngine::Get().IsHandle(record));
    EXPECT_LT(FakeEngine::Get().HandleCount(), handles);
    alerts.clear();
    Call stale;
    stale.Long(ref).Long(1).Long(1).Long(0);
    Run(2, stale);
    Call last;
    last.Long(ref);
    Run(20, last);
    EXPECT_EQ(alerts,
              (std::vector<std::string>{"TM_InitAudioArea param 1 is not a valid %TM_AudioArea.", kLastAverageError}));
    // A second teardown of the same area, and an area of another kind, change nothing.
    Event(area, eAE_Deinit);
    EXPECT_EQ(tonemap::GetAudioDisplayOption(ref, 0), -1);
}

TEST_F(TonemapTest, ANewRecordStartsInItsInitialStateAndAllocationFailureLeavesNoArea) {
    AreaCall area;
    const int32_t ref = NewAudioArea(area);
    {
        AudioAreaLock a(ref);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->signature, uint32_t(tonemap::eAudiogramArea));
        EXPECT_EQ(a->graphResID, 20010);
        EXPECT_EQ(a->clickEventsTaken, 1);
        EXPECT_EQ(a->iconAlertCounter, 1);
        EXPECT_EQ(a->birthYear, 32767);
        EXPECT_EQ(a->specFreqAudiogramType, 1);
        EXPECT_EQ(a->specFrequencies[0], 8000);
        EXPECT_EQ(a->specFrequencies[8], 20000);
        EXPECT_EQ(a->lastErasedMaskedField, -1);
        EXPECT_EQ(a->sfAidedAvgType, 255);
        EXPECT_EQ(a->pendingPosition, 65535);
        EXPECT_EQ(a->flagBlockOffset[3], 291);
        EXPECT_EQ(a->flagBytes[129], 32);
        EXPECT_EQ(a->flagBytes[162], 128);
        EXPECT_EQ(a->boneBlock[0], 12);
        EXPECT_STREQ(a->hearingLossTitle[3], "Moderately-Severe");
        EXPECT_EQ(a->hearingLossLevel[5], 90);
        EXPECT_EQ(a->displayOptions[0], 7);
        EXPECT_EQ(a->displayOptions[1], 0xCF);
        EXPECT_EQ(a->displayOptions[7], 0xEB);
        EXPECT_EQ(a->displayFilters[4], 0xFF);
    }
    AreaCall starved;
    FakeEngine::Get().FailAllocations(1);
    Event(starved, eAE_Init);
    EXPECT_EQ(starved.reference, 0);
    EXPECT_TRUE(alerts.empty());
    Event(area, eAE_Deinit);
}

TEST_F(TonemapTest, EntryModesAndTheClickSwitchChangeOnlyAValidArea) {
    AreaCall area;
    const int32_t ref = NewAudioArea(area);
    Call init;
    init.Long(ref).Long(1).Long(1).Long(0);
    Run(2, init);
    {
        AudioAreaLock a(ref);
        EXPECT_EQ(a->manualEntryEnabled, 1);
        EXPECT_EQ(a->clickErases, 1);
    }
    // A fourth parameter that is no icon-select area is reported and not linked.
    Call link;
    link.Long(ref).Long(0).Long(0).Long(ref);
    Run(2, link);
    EXPECT_EQ(alerts, std::vector<std::string>{"TM_InitAudioArea param 4 is not a valid %TM_IconSelect."});
    EXPECT_EQ(AudioAreaLock(ref)->iconSelectArea, 0);
    Call erase;
    erase.Long(ref).Long(0).Long(1);
    Run(158, erase);
    Call alert;
    alert.Long(ref).Long(0x10005);
    Run(163, alert);
    EXPECT_EQ(AudioAreaLock(ref)->iconAlertCounter, 5);
    // Event 1 with clicks switched off goes back to the engine; 2 is ignored.
    Call off;
    off.Long(ref).Long(0);
    Run(162, off);
    Call two;
    two.Long(ref).Long(2);
    Run(162, two);
    EXPECT_EQ(AudioAreaLock(ref)->clickEventsTaken, 0);
    Event(area, eAE_MouseDown);
    EXPECT_EQ(+area.event.message, 112);
    Event(area, eAE_Idle);
    EXPECT_EQ(+area.event.message, 0);
    Event(area, eAE_Update);
    EXPECT_EQ(AudioAreaLock(ref)->areaRect.right, 440);
    Event(area, 99);
    EXPECT_EQ(+area.event.message, 112);
    Event(area, eAE_Deinit);
}

TEST_F(TonemapTest, DisplayOptionsAndFiltersAreBitsOfSevenBytes) {
    AreaCall area;
    const int32_t ref = NewAudioArea(area);
    Call band;
    band.Long(ref).Long(25).Long(1);
    Run(4, band);
    Call all;
    all.Long(ref);
    Run(7, all);
    const std::vector<uint8_t> options = all.BlobResult();
    ASSERT_EQ(options.size(), 7u);
    // Bit 25 is the only band bit set: byte 3 (bits 24..31) holds 0x40.
    EXPECT_EQ(options[3], 0x40);
    EXPECT_EQ(AudioAreaLock(ref)->redrawReason, 4);
    Call clear;
    clear.Long(ref).Long(25).Long(0);
    Run(4, clear);
    EXPECT_EQ(tonemap::GetAudioDisplayOption(ref, 25), 0);
    // A 3-byte blob keeps the defaults of data bytes 3 to 6.
    Call three;
    three.Long(ref).Blob({0x00, 0x00, 0x00});
    Run(6, three);
    Call after;
    after.Long(ref);
    Run(7, after);
    EXPECT_EQ(after.BlobResult(), (std::vector<uint8_t>{0x00, 0x00, 0x00, 0x00, 0x7F, 0xFF, 0xEB}));
    // A filter bit hides an option that stays set.
    Call hide;
    hide.Long(ref).Long(50).Long(0);
    Run(25, hide);
    EXPECT_EQ(tonemap::GetAudioDisplayOption(ref, 50), 1);
    EXPECT_EQ(tonemap::DrawingBitIsSet(ref, 50), 0);
    Call reset;
    reset.Long(ref);
    Run(24, reset);
    EXPECT_EQ(tonemap::DrawingBitIsSet(ref, 50), 1);
    // Bits out of range and invalid areas.
    Call wide;
    wide.Long(ref).Long(56);
    Run(5, wide);
    Call none;
    none.Long(99999).Long(1);
    Run(5, none);
    EXPECT_EQ(wide.LongResult(), -1);
    EXPECT_EQ(none.LongResult(), -1);
    EXPECT_EQ(alerts, (std::vector<std::string>{"TM_GetAudioDisplayOption param 2 must be >= 0, <= 15.",
                                                "TM_GetAudioDisplayOption param 1 is not a valid %TM_AudioArea."}));
    Call defaults;
    Run(8, defaults);
    EXPECT_EQ(defaults.BlobResult(), (std::vector<uint8_t>{0xCF, 0xFF, 0xF8, 0x00, 0x7F, 0xFF, 0xEB}));
    Call inBlob;
    inBlob.Blob({0xCF, 0xFF, 0xF8, 0x00, 0x7F, 0xFF, 0xEB}).Long(0).Long(0);
    Run(99, inBlob);
    EXPECT_EQ(inBlob.BlobResult()[0], 0x4F);
    Event(area, eAE_Deinit);
}

TEST_F(TonemapTest, FlagStoresKeepEachPositionAtItsSideAndIndex) {
    AreaCall area;
    const int32_t ref = NewAudioArea(area);
    // Position 467 (left tinnitus, slot 11) is comment index 227 of the left block.
    EXPECT_EQ(tonemap::TypeOfPosition(467), 38);
    EXPECT_EQ(tonemap::SlotOfPosition(467), 11);
    int16_t side = -1, index = -1;
    ASSERT_TRUE(tonemap::FlagIndexOfPosition(467, &side, &index));
    EXPECT_EQ(side, 1);
    EXPECT_EQ(index, 227);
    EXPECT_EQ(tonemap::SetComment_AudioArea(ref, 467, 6), 0);
    EXPECT_EQ(tonemap::GetComment_AudioArea(ref, 467), 6);
    {
        AudioAreaLock a(ref);
        // Index 227 is the low nibble of data byte 113.
        EXPECT_EQ(a->flagBytes[162 + 1 + 113], 0x06);
    }
    // Position 491's no-response bit is index 251 of the left block.
    ASSERT_TRUE(tonemap::FlagIndexOfPosition(491, &side, &index));
    EXPECT_EQ(index, 251);
    EXPECT_EQ(tonemap::SetNoResponse_AudioArea(ref, 491, 7), 0);
    EXPECT_EQ(tonemap::GetNoResponse_AudioArea(ref, 491), 1);
    EXPECT_EQ(AudioAreaLock(ref)->flagBytes[291 + 1 + 31], 0x10);
    EXPECT_EQ(tonemap::SetNoResponse_AudioArea(ref, 491, 0), 1);
    EXPECT_EQ(tonemap::GetNoResponse_AudioArea(ref, 491), 0);
    // 468 is the first reflex: right stimulus, contralateral, 250 Hz.
    EXPECT_TRUE(tonemap::IsAReflex_AudioPosition(468, tonemap::eContralateral));
    EXPECT_FALSE(tonemap::IsAReflex_AudioPosition(479, tonemap::eContralateral));
    EXPECT_TRUE(tonemap::IsAReflex_AudioPosition(491, tonemap::eIpsilateral));
    ASSERT_TRUE(tonemap::FlagIndexOfPosition(468, &side, &index));
    EXPECT_EQ(side, 0);
    EXPECT_EQ(index, 240);
    // Bone marks: masked bone has no unspecified-mastoid form.
    EXPECT_EQ(tonemap::SetBoneInfo_AudioArea(ref, 3 * 12 + 4, 1), 0);
    EXPECT_EQ(tonemap::GetBoneInfo_AudioArea(ref, 3 * 12 + 4), 0);
    tonemap::SetBoneInfo_AudioArea(ref, 3 * 12 + 4, 2);
    EXPECT_EQ(tonemap::GetBoneInfo_AudioArea(ref, 3 * 12 + 4), 2);
    tonemap::SetBoneInfo_AudioArea(ref, 22 * 12 + 4, 1);
    EXPECT_EQ(tonemap::GetBoneInfo_AudioArea(ref, 22 * 12 + 4), 1);
    EXPECT_EQ(tonemap::SetBoneInfo_AudioArea(ref, 0, 1), 0);
    EXPECT_EQ(tonemap::GetBoneInfo_AudioArea(ref, 0), 0);
    // An invalid area or a position above 491 answers 0 and writes nothing.
    EXPECT_EQ(tonemap::SetNoResponse_AudioArea(123456, 4, 1), 0);
    EXPECT_EQ(tonemap::SetComment_AudioArea(ref, 492, 3), 0);
    Event(area, eAE_Deinit);
}

TEST(TonemapPositions, TypesClassifyByMaskingSideAndTwin) {
    using namespace tonemap;
    EXPECT_FALSE(IsAnAir_PureToneType(1, eUnmaskedOnly));
    EXPECT_TRUE(IsAnAir_PureToneType(1, eMaskedOnly));
    EXPECT_FALSE(IsAnAir_PureToneType(0, eMaskedOnly));
    EXPECT_FALSE(IsASndFld_PureToneType_2(24, eEitherMasking, eUnaided));
    EXPECT_TRUE(IsASndFld_PureToneType_2(24, eEitherMasking, eAided));
    EXPECT_FALSE(IsASndFld_PureToneType_2(24, eMaskedOnly, eAided));
    EXPECT_EQ(PureToneAudioPosition_Side_ByFieldType(24, true), 1);
    EXPECT_EQ(PureToneAudioPosition_Side_ByFieldType(24, false), 2);
    EXPECT_EQ(PureToneAudioPosition_Side_ByFieldType(4, true), 0);
    EXPECT_EQ(ConvertBetweenSpecFreqOrStandardFreqType(2, 1), 2);
    EXPECT_EQ(ConvertBetweenSpecFreqOrStandardFreqType(0, 1), 14);
    EXPECT_EQ(ConvertBetweenSpecFreqOrStandardFreqType(37, 0), 36);
    EXPECT_EQ(BoneAudioPosition_RelativeToUnilateralBone(3 * 12 + 5), 17);
    EXPECT_EQ(BoneAudioPosition_RelativeToUnilateralBone(0), -1);
    EXPECT_EQ(GetIconDisplayGroup_PureToneOrReflex(490), 40);
    EXPECT_TRUE(IsAPTAvg_PureToneType(36));
    EXPECT_FALSE(IsAPTAvg_PureToneType(14));
    EXPECT_EQ(EncodeOrDecode_Y_dBPosition(-10, true), 245);
    EXPECT_EQ(EncodeOrDecode_Y_dBPosition(245, false), -10);
    EXPECT_EQ(EncodeOrDecode_Y_dBPosition(151, true), 0);
    // The info byte: each field at its weight, an out-of-range one skipped.
    const AudioValueInfo info{7, 1, 2, 1};
    EXPECT_EQ(uint8_t(PackNRCommentBoneTinnitusInfoValue(info)), 0x7D);
    EXPECT_EQ(PackNRCommentBoneTinnitusInfoValue(AudioValueInfo{9, 0, 3, 0}), 0);
    const AudioValueInfo back = UnpackNRCommentBoneTinnitusInfoValue(0x7D);
    EXPECT_EQ(back.comment, 7);
    EXPECT_EQ(back.noResponse, 1);
    EXPECT_EQ(back.bone, 2);
    EXPECT_EQ(back.tinnitusBoth, 1);
}

TEST_F(TonemapTest, TheDesignPanelTellsTheAreaSizeAgainstItsStandardPicture) {
    const std::vector<std::string> lines = tonemap::AreaInfoLines("Chart", PA_Rect{0, 0, 400, 440}, "AudioArea", 20000);
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(lines[2], "%TM_AudioArea plug-in area");
    EXPECT_EQ(lines[3], "Copyright 2024 the Q7 project. All rights reserved.");
    EXPECT_EQ(lines[4], "Version: 1.0.0");
    EXPECT_EQ(lines[7], "Current variable size: 400 x 440");
    EXPECT_EQ(lines[8], "Expected area size: 380 x 440");
    EXPECT_EQ(lines[9], "Differential size: 20 x 0");
    const std::vector<std::string> menu = tonemap::AreaInfoLines("Menu", PA_Rect{0, 0, 20, 20}, "", -1);
    EXPECT_EQ(menu[2], "%TM_ plug-in area");
    EXPECT_EQ(menu.back(), "  There is no 'expected' size.");
    EXPECT_EQ(tonemap::AreaInfoLines("X", PA_Rect{}, "PIPBArea", 999).back(),
              "  [--Std size resource not available--].");
    // At event 26 every kind of area tells the engine it draws itself.
    for (int16_t routine : {1, 9, 15, 19, 69}) {
        AreaCall area;
        area.event.event = eAE_DesignUpdate;
        PluginMain(routine, area.Params());
        EXPECT_EQ(+area.event.message, 102) << routine;
    }
    // The other kinds of area make no record: their commands find no area.
    AreaCall pi;
    pi.event.event = eAE_Init;
    PluginMain(9, pi.Params());
    EXPECT_EQ(pi.reference, 0);
    Call select;
    select.Long(pi.reference).Long(2);
    Run(11, select);
    EXPECT_EQ(alerts, std::vector<std::string>{"TM_SetPIPBSelection param 1 is not a valid %TM_PIPBArea."});
}

}  // namespace tonemap_area_tests
