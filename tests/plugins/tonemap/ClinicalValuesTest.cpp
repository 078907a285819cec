// The audiogram's clinical values against the fake engine: packages, the
// pure-tone writer with its flags, bone pairing and masking markers, the
// pure-tone averages and the AMA handicap checked against their published
// formulas (computed here, not by the plug-in's code), the age-related
// threshold band of ISO 7029, speech thresholds, reflexes and decay.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/tonemap/AudioArea.h"
#include "plugins/tonemap/AudioValuePackage.h"
#include "plugins/tonemap/FlagFields.h"
#include "plugins/tonemap/HearingBands.h"
#include "plugins/tonemap/HearingHandicap.h"
#include "plugins/tonemap/Masking.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/PureToneWriter.h"
#include "plugins/tonemap/Reflexes.h"
#include "plugins/tonemap/Reinitialisation.h"
#include "plugins/tonemap/SpeechValues.h"
#include "tests/plugins/tonemap/TonemapFixture.h"

namespace tonemap_clinical_tests {

using namespace tonemap_tests;
using tonemap::AudioAreaLock;
using tonemap_host::FieldNumber;

constexpr int16_t kEmpty = -32767;

// Rounding half away from zero, as the published averages round.
int32_t HalfAway(double x) { return int32_t(x < 0 ? std::ceil(x - 0.5) : std::floor(x + 0.5)); }

// The stored form of a result that left values out (no-response encoding).
int32_t Marked(int32_t level) {
    if (level >= 21 && level <= 120) return -level;
    if (level >= -20 && level <= 20) return -200 - level;
    return level;
}

class ClinicalValues : public TonemapTest {
protected:
    void SetUp() override {
        TonemapTest::SetUp();
        area = NewAudioArea(call);
    }
    void TearDown() override {
        Event(call, eAE_Deinit);
        TonemapTest::TearDown();
    }
    fake_engine::FakeField& AtPosition(int16_t position) {
        const int16_t field = tonemap::GetPureToneFieldNum_FromAudioPos(position);
        return FakeEngine::Get().Tables()[0].fields[size_t(field - 1)];
    }
    int16_t FieldNumberAt(int16_t position) { return tonemap::GetPureToneFieldNum_FromAudioPos(position); }
    void Receive(int32_t package) {
        Call c;
        c.Long(area).Long(package).Long(0).Long(0).Long(0);
        Run(32, c);
    }
    int32_t Package(int32_t position, int32_t level, int32_t comment = 0, int32_t noResponse = 0, int32_t bone = 0) {
        tonemap::AudioValue v;
        v.position = position;
        v.level = level;
        v.comment = comment;
        v.noResponse = noResponse;
        v.bone = bone;
        return tonemap::PackAudioValue(v);
    }
    std::vector<uint8_t> MaskBlob() { return FakeEngine::Get().Bytes(FieldOf(kAudiogram, "MaskInfoBlob").handle); }
    // The right air average under combination code with the values at
    // their slots, through command 21.
    int32_t RightAirAverage(int16_t code) {
        FieldOf(kAudiogram, "PureToneAvg_Air_R_FreqCombo").longValue = code;
        Call recalc;
        recalc.Long(area).Long(1);
        Run(21, recalc);
        return FieldOf(kAudiogram, "PureToneAvg_Air_R_dB").longValue;
    }
    AreaCall call;
    int32_t area = 0;
};

TEST_F(ClinicalValues, PackagesCarryPositionLevelAndMarksAndABadLevelMakesNone) {
    EXPECT_EQ(Package(0, 30), 6400);
    EXPECT_EQ(Package(244, 100, 0, 1), 16006152);
    const tonemap::AudioValue back = tonemap::UnpackAudioValue(16006152 | (0x7F << 25));
    EXPECT_EQ(back.position, 244);
    EXPECT_EQ(back.level, 100);
    EXPECT_EQ(back.noResponse, 1);
    EXPECT_EQ(tonemap::UnpackAudioValue(Package(4, -32767)).level, -32767);
    EXPECT_EQ(tonemap::UnpackAudioValue(Package(4, 300)).level, 300);
    // Command 128: the field names the position; a bad level makes no package.
    Call create;
    create.Long(FieldNumberAt(244)).Long(100).Long(0).Long(1).Long(0).Long(0);
    Run(128, create);
    EXPECT_EQ(create.LongResult(), 16006152);
    Call bad;
    bad.Long(FieldNumberAt(4)).Long(121).Long(0).Long(0).Long(0).Long(0);
    Run(128, bad);
    EXPECT_EQ(bad.LongResult(), -1);
    Call foreign;
    foreign.Long(1).Long(30).Long(0).Long(0).Long(0).Long(0);
    Run(128, foreign);
    EXPECT_EQ(foreign.LongResult(), 6400);
    // A stored 40 stays when a package's level code is not a level.
    AtPosition(4).longValue = 40;
    const int32_t code121 = 4 << 16 | 141 << 7;
    Receive(code121);
    {
        AudioAreaLock a(area);
        tonemap::UpdateAudioRecordValue(*a, code121);
    }
    EXPECT_EQ(AtPosition(4).longValue, 40);
    Call errors;
    errors.EmptyResult();
    Run(89, errors);
    EXPECT_EQ(errors.TextResult(),
              "Error 300 at audio position 4: the level 121 cannot be stored; nothing was written.\r");
}

TEST_F(ClinicalValues, AveragesFollowThePublishedMeanOfTheirCombination) {
    struct Case {
        const char* what;
        int16_t code;
        std::vector<std::pair<int16_t, int16_t>> values;  // slot, stored level
        std::vector<int16_t> counted;                     // the levels the mean takes
        bool leftOut;                                     // a value was left out
        int32_t expected;
    };
    const std::vector<Case> cases = {
        {"500/1000/2000", 0, {{2, 10}, {4, 20}, {6, 35}}, {10, 20, 35}, false, 0},
        {"2000 Hz no response", 0, {{2, 10}, {4, 20}, {6, -35}}, {10, 20}, true, 0},
        {"1000 Hz empty", 1, {{2, 10}}, {}, false, kEmpty},
        {"halves away from zero", 1, {{2, 0}, {4, -5}}, {0, -5}, false, 0},
        {"code 7 fourth term", 7, {{2, 10}, {4, 20}, {6, 30}, {8, 51}}, {10, 20, 30, 40}, false, 0},
        {"code 7 with 2000 Hz no response", 7, {{2, 10}, {4, 20}, {6, -30}, {8, 50}}, {10, 20}, true, 0},
        {"125 dB left out", 0, {{2, 10}, {4, 20}, {6, 125}}, {10, 20}, true, 0},
    };
    for (const Case& c : cases) {
        for (int16_t slot = 0; slot < 12; ++slot) {
            AtPosition(slot).longValue = kEmpty;
            AtPosition(int16_t(12 + slot)).longValue = kEmpty;
        }
        for (const auto& [slot, level] : c.values) AtPosition(slot).longValue = level;
        int32_t expected = c.expected;
        if (!c.counted.empty()) {
            double sum = 0;
            for (int16_t v : c.counted) sum += v;
            const int32_t mean = HalfAway(sum / double(c.counted.size()));
            expected = c.leftOut ? Marked(mean) : mean;
        }
        EXPECT_EQ(RightAirAverage(c.code), expected) << c.what;
    }
    EXPECT_EQ(RightAirAverage(0), -215) << "the stated answer of the last case";
    // A masked value with comment 2 marks its place although the unmasked
    // value beside it is used: 10, (masked 45 "P" over 40), 30.
    AtPosition(2).longValue = 10;
    AtPosition(4).longValue = 40;
    AtPosition(6).longValue = 30;
    AtPosition(16).longValue = 45;
    tonemap::SetComment_AudioArea(area, 16, 2);
    EXPECT_EQ(RightAirAverage(0), Marked(HalfAway((10 + 30) / 2.0)));
    EXPECT_EQ(RightAirAverage(0), -220);
    // Without an area the stored levels alone decide.
    tonemap::SetComment_AudioArea(area, 16, 0);
    Call none;
    none.Long(0).Long(1);
    Run(21, none);
    EXPECT_EQ(FieldOf(kAudiogram, "PureToneAvg_Air_R_dB").longValue, HalfAway((10 + 45 + 30) / 3.0));
}

TEST_F(ClinicalValues, TheWriterStoresFlagsPairsBoneAndKeepsMaskingMarkers) {
    // Comment 6 on unmasked right air at 1000 Hz leaves the marker 400
    // under the masked field, which the text does not show.
    const int16_t f4 = FieldNumberAt(4), f16 = FieldNumberAt(16);
    Receive(Package(4, 40, 6));
    EXPECT_EQ(AtPosition(4).longValue, 40);
    EXPECT_EQ(
        tonemap::GetInfoBlobFieldLevel(f16, kAudiogram, FieldNumber(tonemap_host::AudiogramTable(), "MaskInfoBlob")),
        400);
    EXPECT_EQ(TextOf(kAudiogram, "MaskInfoText"), "");
    EXPECT_EQ(AudioAreaLock(area)->lastErasedMaskedField, -1);
    Call updated;
    updated.Long(area);
    Run(133, updated);
    EXPECT_EQ(updated.LongResult(), f4);
    // Erasing the value takes the marker with it.
    Receive(Package(4, -32767));
    EXPECT_EQ(AtPosition(4).longValue, kEmpty);
    EXPECT_EQ(AudioAreaLock(area)->lastErasedMaskedField, 16);
    EXPECT_TRUE(MaskBlob().empty());
    Call erased;
    erased.Long(area);
    Run(42, erased);
    EXPECT_EQ(erased.LongResult(), f16 - FieldNumberAt(0) + 1);
    // With a real masking level of 65 under the masked field, the marker
    // goes beside it and the 65 stays, shown in the text.
    Call mask;
    mask.Short(int16_t(f16 - FieldNumberAt(0) + 1)).Short(65);
    Run(46, mask);
    Receive(Package(4, 35, 6));
    Call level;
    level.Short(int16_t(f16 - FieldNumberAt(0) + 1));
    Run(49, level);
    EXPECT_EQ(level.LongResult(), 65);
    EXPECT_TRUE(tonemap::HasMaskingMarker(f16));
    EXPECT_EQ(TextOf(kAudiogram, "MaskInfoText"), "[Pure Tone Masking Values]: \rPureTone_AMR_01000 65 dB; ");
    Receive(Package(4, -32767));
    EXPECT_FALSE(tonemap::HasMaskingMarker(f16));
    Run(49, level);
    EXPECT_EQ(level.LongResult(), 65);
    // A bone value marked not ear-specific writes the other ear's field too.
    Receive(Package(28, 45, 0, 0, 1));
    EXPECT_EQ(AtPosition(28).longValue, 45);
    EXPECT_EQ(AtPosition(268).longValue, 45);
    Run(133, updated);
    EXPECT_EQ(updated.LongResult(), FieldNumberAt(28) + 1000 * FieldNumberAt(268));
    EXPECT_EQ(tonemap::GetBoneInfo_AudioArea(area, 268), 1);
    EXPECT_NE(TextOf(kAudiogram, "BoneInfoText")
                  .find("[Unspecified Unmasked Mastoid Bone entries]: \r"
                        "PureTone_BUR_01000  / PureTone_BUL_01000 ; "),
              std::string::npos)
        << TextOf(kAudiogram, "BoneInfoText");
    Receive(Package(28, 45, 0, 0, 0));
    EXPECT_EQ(AtPosition(268).longValue, kEmpty);
    EXPECT_EQ(tonemap::GetBoneInfo_AudioArea(area, 268), 0);
    EXPECT_EQ(TextOf(kAudiogram, "BoneInfoText"), "");
    // A reflex: no response at 90 dB is stored encoded, the markers untouched.
    Receive(Package(470, 90, 0, 1));
    EXPECT_EQ(FakeEngine::Get()
                  .Tables()[1]
                  .fields[size_t(FieldNumber(tonemap_host::TympanogramTable(), "AcReflex_Stim_R_Contra_0250") + 1)]
                  .longValue,
              -90);
    Run(133, updated);
    EXPECT_EQ(updated.LongResult(), FieldNumberAt(28) + 1000 * FieldNumberAt(268));
    // Erase on re-entry: the same level again removes the value.
    Call erase;
    erase.Long(area).Long(1).Long(1);
    Run(158, erase);
    Receive(Package(5, 30, 0, 1));
    Receive(Package(5, 30));
    EXPECT_EQ(AtPosition(5).longValue, kEmpty);
    EXPECT_EQ(tonemap::GetNoResponse_AudioArea(area, 5), 0);
    EXPECT_TRUE(alerts.empty());
    // A record locked by another process keeps what it holds, and the
    // accumulated list says why.
    AtPosition(6).longValue = 25;
    FakeEngine::Get().Tables()[0].locked = true;
    Receive(Package(6, 60));
    FakeEngine::Get().Tables()[0].locked = false;
    EXPECT_EQ(AtPosition(6).longValue, 25);
    Call errors;
    errors.EmptyResult();
    Run(89, errors);
    EXPECT_NE(
        errors.TextResult().find("The current Audiogram record is locked by another process: nothing was written."),
        std::string::npos);
}

TEST_F(ClinicalValues, TheAmaHandicapFollowsThePublishedFormula) {
    // The published formula: each ear's average of 500, 1000, 2000 and
    // 3000 Hz as a real, 1.5 % per dB above 25 dB, at most 100 %; binaural
    // (5 x better + worse) / 6, rounded once.
    auto published = [](const std::vector<int>& right, const std::vector<int>& left) {
        auto ear = [](const std::vector<int>& v) {
            double sum = 0;
            for (int x : v) sum += std::clamp(x, 0, 100);
            return std::min(1.5 * std::clamp(sum / 4.0 - 25.0, 0.0, 66.67), 100.0);
        };
        const double r = ear(right), l = ear(left);
        return HalfAway((5 * std::min(r, l) + std::max(r, l)) / 6.0);
    };
    struct Case {
        std::vector<int> right, left;
        int32_t stated;
    };
    const std::vector<Case> cases = {
        {{25, 25, 25, 25}, {25, 25, 25, 25}, 0},      {{45, 50, 55, 60}, {25, 25, 25, 25}, 7},
        {{40, 45, 50, 56}, {40, 45, 50, 56}, 34},     {{92, 92, 92, 92}, {92, 92, 92, 92}, 100},
        {{-10, -10, 110, 110}, {0, 0, 100, 100}, -1},
    };
    const int16_t slots[4] = {2, 4, 6, 7};
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i) {
            AtPosition(int16_t(slots[i] + 12)).longValue = int16_t(c.right[size_t(i)]);
            AtPosition(int16_t(slots[i] + 252)).longValue = int16_t(c.left[size_t(i)]);
        }
        const int32_t expected = published(c.right, c.left);
        if (c.stated >= 0) {
            EXPECT_EQ(expected, c.stated);
        }
        tonemap::EarThresholds t{};
        for (int i = 0; i < 4; ++i) {
            t.right[i] = int16_t(c.right[size_t(i)]);
            t.left[i] = int16_t(c.left[size_t(i)]);
        }
        EXPECT_EQ(tonemap::AMA_HandicapPercent(t), expected);
    }
    // Through the record: eight values of 25 give 0 % in the notes.
    for (int i = 0; i < 4; ++i) {
        AtPosition(int16_t(slots[i] + 12)).longValue = kEmpty;
        AtPosition(int16_t(slots[i] + 252)).longValue = kEmpty;
        AtPosition(slots[i]).longValue = 25;
        AtPosition(int16_t(slots[i] + 240)).longValue = 25;
    }
    FieldOf(kAudiogram, "Notes").handle = FakeEngine::Get().NewHandle({'O', 'k', '\r'});
    ASSERT_TRUE(tonemap::AMA_HH_Calculation(*AudioAreaLock(area)));
    EXPECT_EQ(TextOf(kAudiogram, "Notes"), "Ok\r[Calculated AMA hearing handicap: 0%]\r");
    // Right 45, 50, 55, 60 (masked) and left all 25 (unmasked): 7 %.
    const int16_t right[4] = {45, 50, 55, 60};
    for (int i = 0; i < 4; ++i) AtPosition(int16_t(slots[i] + 12)).longValue = right[i];
    alerts.clear();
    ASSERT_TRUE(tonemap::AMA_HH_Calculation(*AudioAreaLock(area)));
    EXPECT_EQ(alerts, std::vector<std::string>{"The AMA handicap is:  7%. The value has been placed in the comments."});
    // A missing left 3000 Hz value, or a masked value without a response,
    // is refused and the notes stay as they were.
    const std::string before = TextOf(kAudiogram, "Notes");
    AtPosition(247).longValue = kEmpty;
    alerts.clear();
    EXPECT_FALSE(tonemap::AMA_HH_Calculation(*AudioAreaLock(area)));
    EXPECT_EQ(alerts, std::vector<std::string>{"Need air conduction values at 500/1000/2000/3000Hz for both ears."});
    EXPECT_EQ(TextOf(kAudiogram, "Notes"), before);
    AtPosition(247).longValue = 25;
    AtPosition(16).longValue = -50;
    tonemap::SetNoResponse_AudioArea(area, 16, 1);
    EXPECT_FALSE(tonemap::AMA_HH_Calculation(*AudioAreaLock(area)));
    EXPECT_EQ(TextOf(kAudiogram, "Notes"), before);
}

TEST_F(ClinicalValues, TheAgeRelatedBandIsIso7029sFormula) {
    // ISO 7029:2000: dH = a (age - 18)^2, upper = dH + k (bu + 0.445 dH),
    // lower = dH - k (bl + 0.356 dH); a, bu, bl of each row set at 4000 Hz
    // and 2000 Hz.
    struct Case {
        int16_t rowSet, index;
        double a, bu, bl;
        double median, lower, upper;  // the figures stated for age 60, k 1.645
    };
    const Case cases[] = {
        {0, 7, 0.016, 8.34, 6.67, 28.224, 0.72, 62.60},
        {1, 7, 0.009, 7.78, 6.23, 15.876, -3.67, 40.30},
        {0, 5, 0.007, 7.23, 5.78, 12.348, -4.39, 33.28},
    };
    for (const Case& c : cases) {
        const double dH = c.a * 42 * 42;
        const tonemap::ThresholdBand band = tonemap::AgeRelatedThresholdBand(60, c.rowSet, c.index, 1.645);
        ASSERT_TRUE(band.drawn);
        EXPECT_NEAR(band.median, dH, 1e-9);
        EXPECT_NEAR(band.upper, dH + 1.645 * (c.bu + 0.445 * dH), 1e-9);
        EXPECT_NEAR(band.lower, dH - 1.645 * (c.bl + 0.356 * dH), 1e-9);
        EXPECT_NEAR(band.median, c.median, 0.005);
        EXPECT_NEAR(band.lower, c.lower, 0.005);
        EXPECT_NEAR(band.upper, c.upper, 0.005);
    }
    EXPECT_FALSE(tonemap::AgeRelatedThresholdBand(17, 0, 7, 1.645).drawn);
    const tonemap::ThresholdBand at18 = tonemap::AgeRelatedThresholdBand(18, 0, 7, 1.645);
    EXPECT_NEAR(at18.lower, -6.67 * 1.645, 1e-9);
    EXPECT_NEAR(at18.upper, 8.34 * 1.645, 1e-9);
    EXPECT_EQ(tonemap::Multiplier_k(0), 1.645);
    // The age on the audiogram's date, from the area's birth date.
    Call htla;
    htla.Long(area).Short(2);
    const int16_t born[3] = {10, 5, 1960};
    htla.Put(born, 6);
    Run(63, htla);
    fake_engine::FakeField& date = FieldOf(kAudiogram, "Audiogram_Date");
    date.day = 9;
    date.month = 5;
    date.year = 2020;
    EXPECT_EQ(tonemap::AudiogramAge(*AudioAreaLock(area)), 59);
    date.day = 10;
    EXPECT_EQ(tonemap::AudiogramAge(*AudioAreaLock(area)), 60);
    EXPECT_EQ(AudioAreaLock(area)->htlaSex, 0);
}

TEST_F(ClinicalValues, MaskingBlobsHoldSortedKeysThenLevels) {
    const int16_t blob = FieldNumber(tonemap_host::AudiogramTable(), "MaskInfoBlob");
    const int16_t text = FieldNumber(tonemap_host::AudiogramTable(), "MaskInfoText");
    tonemap::SetInfoBlobFieldLevel(130, 60, kAudiogram, blob, kAudiogram, text);
    tonemap::SetInfoBlobFieldLevel(123, 65, kAudiogram, blob, kAudiogram, text);
    EXPECT_EQ(MaskBlob(), (std::vector<uint8_t>{0x00, 0x7B, 0x00, 0x82, 0x00, 0x41, 0x00, 0x3C}));
    tonemap::SetInfoBlobFieldLevel(130, -32767, kAudiogram, blob, kAudiogram, text);
    tonemap::SetInfoBlobFieldLevel(123, -32767, kAudiogram, blob, kAudiogram, text);
    EXPECT_TRUE(MaskBlob().empty());
    // A blob of 6 bytes counts its whole entry only.
    FieldOf(kAudiogram, "MaskInfoBlob").handle = FakeEngine::Get().NewHandle({0x00, 0x10, 0x00, 0x28, 0x7F, 0x7F});
    EXPECT_EQ(tonemap::GetInfoBlobFieldLevel(16, kAudiogram, blob), 40);
    tonemap::SetInfoBlobFieldLevel(17, 30, kAudiogram, blob, kAudiogram, text);
    EXPECT_EQ(MaskBlob().size(), 8u);
    // Word recognition 33 and on key the second block.
    Call set;
    set.Short(64).Short(55);
    Run(47, set);
    Call get;
    get.Short(64);
    Run(50, get);
    EXPECT_EQ(get.LongResult(), 55);
    EXPECT_EQ(tonemap::WRMaskKey(64), FieldNumber(tonemap_host::SpeechTable(), "WordRec_R_5_dB") + 31);
    Call outside;
    outside.Short(9).Short(40);
    Run(57, outside);
    Call sat;
    sat.Short(9);
    Run(58, sat);
    EXPECT_EQ(sat.LongResult(), kEmpty);
}

TEST_F(ClinicalValues, SpeechThresholdsKeepTheirNoResponseMark) {
    fake_engine::FakeField& sat2 = FieldOf(kSpeech, "SAT_Air_R_More_0");
    sat2.longValue = 35;
    Call flag;
    flag.Short(2).Short(1);
    Run(125, flag);
    EXPECT_EQ(sat2.longValue, -35);
    Call clear;
    clear.Short(2).Short(0);
    Run(125, clear);
    EXPECT_EQ(sat2.longValue, 35);
    sat2.longValue = -32767;
    Run(125, flag);
    EXPECT_EQ(sat2.longValue, -32767);
    fake_engine::FakeField& srt5 = FieldOf(kSpeech, "SRT_Air_R_More_3");
    srt5.longValue = -30;
    Call level;
    level.Short(5).Short(40);
    Run(121, level);
    EXPECT_EQ(srt5.longValue, -40);
    Call get;
    get.Short(5);
    Run(123, get);
    EXPECT_EQ(get.LongResult(), 1);
    Call nine;
    nine.Short(9).Short(50);
    Run(124, nine);
    Call flagNine;
    flagNine.Short(9);
    Run(126, flagNine);
    EXPECT_EQ(flagNine.LongResult(), 0);
    // A device's left bone threshold in the three-field group is refused.
    FieldOf(kSpeech, "PackedDisplay_selector").longValue = 16;
    EXPECT_EQ(tonemap::ThresholdGroupOffset(), 12);
    EXPECT_EQ(tonemap::Update_A_SAT_SRTorWordRec_RecordValue({}, 40, 60, -1, 22), 0);
    EXPECT_EQ(FieldOf(kSpeech, "SAT_Air_R").longValue, 0) << "the field after the SRT block";
    FieldOf(kSpeech, "PackedDisplay_selector").longValue = 8;
    EXPECT_EQ(tonemap::Update_A_SAT_SRTorWordRec_RecordValue({}, 40, 60, -1, 36), 1);
    EXPECT_EQ(FieldOf(kSpeech, "SAT_Air_R_More_5").longValue, 40);
}

TEST_F(ClinicalValues, ReflexesAndDecayResultsAreStoredWithTheirInfoText) {
    Call decay;
    decay.Short(2).Short(2).Short(0);
    Run(100, decay);
    EXPECT_EQ(TextOf(kTympanogram, "AcReflexDcy_Info"), "Stim_R_1000Hz_Test:Contra;");
    Call ipsi;
    ipsi.Short(7).Short(3).Short(1);
    Run(100, ipsi);
    EXPECT_EQ(TextOf(kTympanogram, "AcReflexDcy_Info"), "Stim_R_1000Hz_Test:Contra;Stim_L_1000Hz_Test:Ipsi;");
    // Absent reflexes, stored as no-response levels.
    FieldOf(kTympanogram, "AcReflex_More_1").longValue = -95;
    Call absent;
    absent.Short(3);
    Run(39, absent);
    EXPECT_EQ(absent.LongResult(), 1);
    FieldOf(kTympanogram, "AcReflex_More_1").longValue = 80;
    Run(39, absent);
    EXPECT_EQ(absent.LongResult(), 0);
}

TEST_F(ClinicalValues, ReinitialisationEmptiesTheValuesWithTheirFlagsMaskingAndBoneSummary) {
    const int16_t relative16 = int16_t(FieldNumberAt(16) - FieldNumberAt(0) + 1);
    auto enter = [&] {
        Receive(Package(2, 10));
        Receive(Package(4, 20, 0, 1));
        Receive(Package(5, 30, 0, 1));
        Receive(Package(16, 50));
        Receive(Package(28, 45, 0, 0, 1));
        Call mask;
        mask.Short(relative16).Short(65);
        Run(46, mask);
    };
    auto maskOf16 = [&] {
        Call get;
        get.Short(relative16);
        Run(49, get);
        return get.LongResult();
    };
    for (int16_t p = 0; p < 468; ++p)
        if (FieldNumberAt(p) > 0) AtPosition(p).longValue = kEmpty;
    enter();
    FieldOf(kAudiogram, "PureTone_Tinnitus_R_Hz").longValue = 4000;
    FieldOf(kAudiogram, "PureTone_Tinnitus_R_dB").longValue = 35;
    ASSERT_NE(TextOf(kAudiogram, "BoneInfoText"), "");

    // Slots 2..4 of right unmasked air: the rest of the type and its flags
    // stay, the average is recomputed, the masking of another type stays.
    tonemap::Reinit_GroupedPureToneFields(area, 0, 2, 4);
    EXPECT_EQ(AtPosition(2).longValue, kEmpty);
    EXPECT_EQ(AtPosition(4).longValue, kEmpty);
    EXPECT_EQ(tonemap::GetNoResponse_AudioArea(area, 4), 0);
    EXPECT_EQ(AtPosition(5).longValue, -30);
    EXPECT_EQ(tonemap::GetNoResponse_AudioArea(area, 5), 1);
    EXPECT_EQ(FieldOf(kAudiogram, "PureToneAvg_Air_R_dB").longValue, kEmpty);
    EXPECT_EQ(maskOf16(), 65);
    // A masked type takes its masking levels with it.
    tonemap::Reinit_GroupedPureToneFields(area, 1, 4, 4);
    EXPECT_EQ(AtPosition(16).longValue, kEmpty);
    EXPECT_EQ(maskOf16(), kEmpty);
    // Unmasked right bone at 1000 Hz, entered for both ears: the other
    // ear's flag is cleared too, its value is not written by this form.
    tonemap::Reinit_GroupedPureToneFields(area, 2, 4, 4);
    EXPECT_EQ(AtPosition(28).longValue, kEmpty);
    EXPECT_EQ(AtPosition(268).longValue, 45);
    EXPECT_EQ(tonemap::GetBoneInfo_AudioArea(area, 268), 0);
    EXPECT_EQ(TextOf(kAudiogram, "BoneInfoText"), "");

    // The whole audiogram with the caller's area.
    enter();
    Call all;
    all.Long(area);
    Run(65, all);
    for (int16_t p : {2, 4, 5, 16, 28, 268}) EXPECT_EQ(AtPosition(p).longValue, kEmpty) << p;
    EXPECT_EQ(tonemap::GetNoResponse_AudioArea(area, 5), 0);
    EXPECT_EQ(FieldOf(kAudiogram, "PureTone_Tinnitus_R_dB").longValue, kEmpty);
    EXPECT_EQ(FieldOf(kAudiogram, "PureTone_Tinnitus_R_Hz").longValue, 4000);
    EXPECT_TRUE(MaskBlob().empty());
    EXPECT_EQ(TextOf(kAudiogram, "BoneInfoText"), "");
    // Without an area: the flag fields are emptied from a record of the
    // call's own, the averages with them.
    enter();
    FieldOf(kAudiogram, "PureToneAvg_Air_R_FreqCombo").longValue = 0;
    Call none;
    none.Long(0);
    Run(65, none);
    for (int16_t p : {2, 4, 5, 16, 28, 268}) EXPECT_EQ(AtPosition(p).longValue, kEmpty) << p;
    EXPECT_EQ(FieldOf(kAudiogram, "PureToneAvg_Air_R_dB").longValue, kEmpty);
    for (const char* flags : {"R_NoResponseFlagBlob", "R_CommentFlagBlob", "L_NoResponseFlagBlob"}) {
        const std::vector<uint8_t> bytes = FakeEngine::Get().Bytes(FieldOf(kAudiogram, flags).handle);
        EXPECT_TRUE(std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; })) << flags;
    }
    EXPECT_TRUE(MaskBlob().empty());
    EXPECT_EQ(TextOf(kAudiogram, "BoneInfoText"), "");
    EXPECT_TRUE(alerts.empty());
}

TEST_F(ClinicalValues, HearingLossBandsHaveTheirDefaultsAndLoadFromArrays) {
    Call defaults;
    defaults.EmptyResult().Short(1);
    Run(159, defaults);
    const std::vector<uint8_t> blob = defaults.BlobResult();
    ASSERT_EQ(blob.size(), 410u);
    // The count, the six lower levels and the opacities in percent, most
    // significant byte first; then the titles in 64-byte slots.
    const std::vector<uint8_t> words = {0,  6, 0xFF, 0xF6, 0,  25, 0,  40, 0,  55, 0,  70, 0,
                                        90, 0, 30,   0,    60, 0,  30, 0,  60, 0,  30, 0,  60};
    EXPECT_EQ(std::vector<uint8_t>(blob.begin(), blob.begin() + 26), words);
    const char* const titles[6] = {"Normal", "Mild", "Moderate", "Moderately-Severe", "Severe", "Profound"};
    for (size_t i = 0; i < 6; ++i) {
        const auto* slot = reinterpret_cast<const char*>(blob.data() + 26 + 64 * i);
        EXPECT_EQ(std::string(slot, strnlen(slot, 64)), titles[i]);
        EXPECT_EQ(slot[63], 0);
    }
    Call little;
    little.EmptyResult().Short(0);
    Run(159, little);
    EXPECT_EQ(little.BlobResult()[0], 6);
    EXPECT_EQ(little.BlobResult()[2], 0xF6);

    // Eight levels load the first six; 150 % is full opacity; a long title
    // is cut to 31 characters; bands without an element take the top level,
    // no title and their default opacity.
    PA_Variable levels = PA_CreateVariable(q7plugin::eVK_ArrayLongint, 0);
    PA_ResizeArray(&levels, 8);
    for (int32_t i = 1; i <= 8; ++i) PA_SetLongintInArray(levels, i, 10 * i);
    PA_Variable opacities = PA_CreateVariable(q7plugin::eVK_ArrayInteger, 0);
    PA_ResizeArray(&opacities, 1);
    PA_SetIntegerInArray(opacities, 1, 150);
    PA_Variable names = PA_CreateVariable(q7plugin::eVK_ArrayText, 0);
    PA_ResizeArray(&names, 1);
    const std::string longName(40, 'n');
    PA_SetTextInArray(names, 1, longName.data(), int32_t(longName.size()));
    PA_Variable reals = PA_CreateVariable(q7plugin::eVK_ArrayReal, 0);
    auto load = [&](PA_Variable* l, PA_Variable* o, PA_Variable* t) {
        Call c;
        c.Long(area);
        c.slots[1] = l;
        c.slots[2] = o;
        c.slots[3] = t;
        Run(160, c);
        return c.LongResult();
    };
    EXPECT_EQ(load(&levels, &opacities, &names), 1);
    {
        AudioAreaLock a(area);
        EXPECT_EQ(a->hearingLossLevel[0], 10);
        EXPECT_EQ(a->hearingLossLevel[5], 60);
        EXPECT_EQ(a->hearingLossOpacity[0], 1.0);
        EXPECT_EQ(a->hearingLossOpacity[1], 0.6);
        EXPECT_EQ(std::string(a->hearingLossTitle[0]), std::string(31, 'n'));
        EXPECT_EQ(std::string(a->hearingLossTitle[1]), "");
    }
    // Arrays of another kind change nothing; an empty level array brings
    // the defaults back.
    EXPECT_EQ(load(&reals, &opacities, &names), 0);
    EXPECT_EQ(AudioAreaLock(area)->hearingLossLevel[5], 60);
    PA_ResizeArray(&levels, 0);
    EXPECT_EQ(load(&levels, &opacities, &names), 0);
    EXPECT_EQ(AudioAreaLock(area)->hearingLossLevel[5], 90);
    EXPECT_EQ(std::string(AudioAreaLock(area)->hearingLossTitle[3]), "Moderately-Severe");
    for (PA_Variable* v : {&levels, &opacities, &names, &reals}) PA_ClearVariable(v);
}

TEST_F(ClinicalValues, FlagFieldsHoldTheMarksWithoutTheReflexBits) {
    const int16_t rightNR = FieldNumber(tonemap_host::AudiogramTable(), "R_NoResponseFlagBlob");
    auto stored = [&](const char* name) { return FakeEngine::Get().Bytes(FieldOf(kAudiogram, name).handle); };
    // An absent right reflex shows in the area's block after a download
    // and is never stored.
    FieldOf(kTympanogram, "AcReflex_Stim_R_Contra_0250").longValue = -90;
    ASSERT_TRUE(tonemap::DownloadAllAudioAreaFlags(*AudioAreaLock(area)));
    EXPECT_EQ(tonemap::GetNoResponse_AudioArea(area, 468), 1);
    Receive(Package(4, 40, 2, 1));
    const std::vector<uint8_t> noResponse = stored("R_NoResponseFlagBlob");
    ASSERT_EQ(noResponse.size(), 32u);
    EXPECT_EQ(noResponse[4 / 8], 0x80 >> 4);
    EXPECT_EQ(noResponse[240 / 8], 0);
    EXPECT_EQ(FieldOf(kAudiogram, "NoResponse_BooleanFlag").longValue, 1);
    // A shorter stored field is read into the block followed by zeros.
    FieldOf(kAudiogram, "R_NoResponseFlagBlob").handle = FakeEngine::Get().NewHandle(std::vector<uint8_t>(20, 0xFF));
    uint8_t block[33] = {32};
    std::fill(block + 1, block + 33, uint8_t(0x55));
    EXPECT_EQ(tonemap::DownloadFlagField(kAudiogram, rightNR, block), 1);
    EXPECT_TRUE(std::all_of(block + 1, block + 21, [](uint8_t b) { return b == 0xFF; }));
    EXPECT_TRUE(std::all_of(block + 21, block + 33, [](uint8_t b) { return b == 0; }));
    // An upload of what is stored writes nothing, the summary included.
    FieldOf(kAudiogram, "R_NoResponseFlagBlob").handle = FakeEngine::Get().NewHandle(std::vector<uint8_t>(32, 0));
    FieldOf(kAudiogram, "NoResponse_BooleanFlag").longValue = 1;
    std::fill(block + 1, block + 33, uint8_t(0));
    tonemap::UploadFlagField_2(kAudiogram, rightNR, block, tonemap::eNoResponseFlags);
    EXPECT_EQ(FieldOf(kAudiogram, "NoResponse_BooleanFlag").longValue, 1);
    EXPECT_EQ(tonemap::GetNamedFlagField(rightNR, 132, 0, 1), 0);
    // Command 31: the comments of three relative positions into an empty
    // longint array, resized and handed back.
    PA_Variable positions = PA_CreateVariable(q7plugin::eVK_ArrayInteger, 0);
    PA_ResizeArray(&positions, 3);
    const int16_t relative4 = int16_t(FieldNumberAt(4) - FieldNumberAt(0) + 1);
    for (int16_t i = 1; i <= 3; ++i) PA_SetIntegerInArray(positions, i, int16_t(relative4 - 2 + i));
    PA_Variable comments = PA_CreateVariable(q7plugin::eVK_ArrayLongint, 0);
    Call c;
    c.slots[0] = &positions;
    c.slots[1] = &comments;
    Run(31, c);
    ASSERT_EQ(PA_GetArrayNbElements(comments), 3);
    EXPECT_EQ(PA_GetLongintInArray(comments, 1), 0);
    EXPECT_EQ(PA_GetLongintInArray(comments, 2), 2);
    EXPECT_EQ(PA_GetLongintInArray(comments, 3), 0);
    PA_ClearVariable(&positions);
    PA_ClearVariable(&comments);
}

TEST_F(ClinicalValues, TinnitusIsOneValuePerEarWithItsFrequency) {
    // Right tinnitus, 30 dB with no response at slot 6 (2000 Hz), for both
    // ears: one level and one frequency field per ear.
    tonemap::AudioValue v;
    v.position = 228 + 6;
    v.level = 30;
    v.noResponse = 1;
    v.tinnitusBoth = 1;
    tonemap::SetNoResponse_AudioArea(area, 228 + 2, 1);
    Receive(tonemap::PackAudioValue(v));
    EXPECT_EQ(FieldOf(kAudiogram, "PureTone_Tinnitus_R_dB").longValue, -30);
    EXPECT_EQ(FieldOf(kAudiogram, "PureTone_Tinnitus_L_dB").longValue, -30);
    EXPECT_EQ(FieldOf(kAudiogram, "PureTone_Tinnitus_R_Hz").longValue, 2000);
    EXPECT_EQ(FieldOf(kAudiogram, "PureTone_Tinnitus_L_Hz").longValue, 2000);
    for (int16_t slot = 0; slot < 12; ++slot) {
        EXPECT_EQ(tonemap::GetNoResponse_AudioArea(area, int16_t(228 + slot)), slot == 6 ? 1 : 0) << slot;
        EXPECT_EQ(tonemap::GetNoResponse_AudioArea(area, int16_t(456 + slot)), slot == 6 ? 1 : 0) << slot;
    }
    // Erasing it empties its frequency too.
    v.level = -32767;
    v.noResponse = 0;
    v.tinnitusBoth = 0;
    Receive(tonemap::PackAudioValue(v));
    EXPECT_EQ(FieldOf(kAudiogram, "PureTone_Tinnitus_R_dB").longValue, kEmpty);
    EXPECT_EQ(FieldOf(kAudiogram, "PureTone_Tinnitus_R_Hz").longValue, kEmpty);
    EXPECT_EQ(FieldOf(kAudiogram, "PureTone_Tinnitus_L_Hz").longValue, 2000);
}

TEST_F(ClinicalValues, AReflexKeepsItsAbsentMarkAndLevelApart) {
    struct Case {
        int16_t stored, value, mode, expected;
    };
    const Case cases[] = {
        {-80, 90, 1, -90}, {80, 90, 1, 90},        {85, 1, 0, -85},
        {-85, 0, 0, 85},   {kEmpty, 1, 0, kEmpty}, {40, -32767, 1, kEmpty},
    };
    fake_engine::FakeField& reflex = FieldOf(kTympanogram, "AcReflex_Stim_R_Contra_0250");
    for (const Case& c : cases) {
        reflex.longValue = c.stored;
        tonemap::UpdateReflexRecordValue(0, c.value, c.mode);
        EXPECT_EQ(reflex.longValue, c.expected) << c.stored << " " << c.value << " " << c.mode;
    }
    // A level the record cannot hold never erases a stored reflex.
    reflex.longValue = 40;
    tonemap::UpdateReflexRecordValue(0, 121, 1);
    EXPECT_EQ(reflex.longValue, 40);
    Call errors;
    errors.EmptyResult();
    Run(89, errors);
    EXPECT_EQ(errors.TextResult(),
              "Error 300 at audio position 468: the level 121 cannot be stored; nothing was written.\r");
    tonemap::UpdateReflexRecordValue(24, 90, 1);
    tonemap::UpdateReflexRecordValue(-1, 90, 1);
    FieldOf(kTympanogram, "AcReflex_More_1").longValue = -300;
    Call absent;
    absent.Short(3);
    Run(39, absent);
    EXPECT_EQ(absent.LongResult(), 1);
}

TEST_F(ClinicalValues, TheReflexCommandsEnterThroughAnAudiogramAreaOrStraightIntoTheRecord) {
    fake_engine::FakeField& reflex = FieldOf(kTympanogram, "AcReflex_Stim_R_Contra_0250");
    const auto set = [this](int16_t command, int32_t target, int32_t number, int32_t value) {
        Call c;
        c.Long(target).Long(number).Long(value);
        Run(command, c);
    };
    // Straight into the record: the area's absent mark is not touched.
    reflex.longValue = 80;
    set(38, 0, 1, 1);
    EXPECT_EQ(reflex.longValue, -80);
    EXPECT_EQ(tonemap::GetNoResponse_AudioArea(area, 468), 0);
    // Through the area (its mark, not the field's, goes with a level), the
    // area's mark kept in step with what is stored.
    const struct {
        int16_t command;
        int32_t value;
        int32_t stored;
        int16_t mark;
    } steps[] = {{40, 95, 95, 0}, {38, 1, -95, 1}, {40, 100, -100, 1}, {38, 0, 100, 0}, {40, 121, 100, 0}};
    for (const auto& s : steps) {
        set(s.command, area, 1, s.value);
        EXPECT_EQ(reflex.longValue, s.stored) << s.command << " " << s.value;
        EXPECT_EQ(tonemap::GetNoResponse_AudioArea(area, 468), s.mark) << s.command << " " << s.value;
    }
    // The level it cannot carry was refused aloud; numbers outside 1..24 do nothing.
    Call errors;
    errors.EmptyResult();
    Run(89, errors);
    EXPECT_EQ(errors.TextResult(),
              "Error 300 at audio position 468: the level 121 cannot be stored; nothing was written.\r");
    set(40, area, 0, 90);
    set(40, area, 25, 90);
    EXPECT_EQ(reflex.longValue, 100);
}

TEST_F(ClinicalValues, AWordRecognitionResultTakesTheNextOpenOrItsOwnSubPosition) {
    const tonemap::SpeechEntryOptions options{true, false, true};
    const char* const levels[4] = {"WordRec_R_1_dB", "WordRec_R_1_dB_More_0", "WordRec_R_1_dB_More_1",
                                   "WordRec_R_1_dB_More_2"};
    const char* const scores[4] = {"WordRec_R_1_pct", "WordRec_R_1_pct_More_0", "WordRec_R_1_pct_More_1",
                                   "WordRec_R_1_pct_More_2"};
    const int16_t stored[4] = {50, 60, kEmpty, kEmpty};
    for (int i = 0; i < 4; ++i) FieldOf(kSpeech, levels[i]).longValue = stored[i];
    EXPECT_EQ(tonemap::Update_A_SAT_SRTorWordRec_RecordValue(options, 70, kEmpty, 88, 0), 1);
    EXPECT_EQ(FieldOf(kSpeech, levels[2]).longValue, 70);
    EXPECT_EQ(FieldOf(kSpeech, scores[2]).longValue, 88);
    // The same level and masking as sub-position 1: that one is replaced.
    EXPECT_EQ(tonemap::Update_A_SAT_SRTorWordRec_RecordValue(options, 60, kEmpty, 92, 0), 1);
    EXPECT_EQ(FieldOf(kSpeech, scores[1]).longValue, 92);
    EXPECT_EQ(FieldOf(kSpeech, levels[3]).longValue, kEmpty);
    // Without word-recognition entry the score is ignored and the level is
    // a threshold.
    const int32_t before = FieldOf(kSpeech, scores[3]).longValue;
    EXPECT_EQ(tonemap::Update_A_SAT_SRTorWordRec_RecordValue({}, 45, kEmpty, 77, 0), 1);
    EXPECT_EQ(FieldOf(kSpeech, "SRT_Air_R").longValue, 45);
    EXPECT_EQ(FieldOf(kSpeech, scores[3]).longValue, before);
}

}  // namespace tonemap_clinical_tests
