// Audiogram types and special frequencies: the slot-frequency texts of
// every type, the record's special-frequency type and text, the erasure of
// the special-frequency values when the type changes, the refusal of a
// locked record, and the hearing-level label pictures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/tonemap/AudiogramTypes.h"
#include "plugins/tonemap/Package.h"
#include "tests/plugins/tonemap/TonemapFixture.h"

namespace tonemap_types_tests {

using namespace tonemap_tests;
using tonemap_host::FieldNumber;

// Checks that a change of special-frequency type reaches the record's type and text fields, the
// pure-tone values, the masking data, the flag stores and the live area together, or none of them
// when it is refused. Tests run the plugin's commands by number: 106 answers a type's text, 107
// sets the type for an area, 89 answers the error list. An area has to be made before its
// reference can be used, and the tests that make one end it with eAE_Deinit.
std::vector<uint8_t> MaskBlob(const std::vector<std::pair<int16_t, int16_t>>& entries) {
    std::vector<uint8_t> blob;
    // Field numbers come first, then all the values in the same order, each as 16 bits with the
    // high byte first. Two entries {a, 50} and {b, 70} give a, b, 50, 70 in 8 bytes. The cast to
    // uint16_t keeps the shift well defined for negative numbers.
    for (const auto& e : entries) blob.insert(blob.end(), {uint8_t(uint16_t(e.first) >> 8), uint8_t(e.first)});
    for (const auto& e : entries) blob.insert(blob.end(), {uint8_t(uint16_t(e.second) >> 8), uint8_t(e.second)});
    return blob;
}

class AudiogramTypes : public TonemapTest {
protected:
    // Masking data refers to fields by number, so tests look the number up by name instead of
    // fixing it.
    int16_t Number(const std::string& name) { return FieldNumber(tonemap_host::AudiogramTable(), name); }
    void SetType(int32_t area, int16_t type) {
        Call set;
        set.Long(area).Short(type);
        Run(107, set);
    }
};

TEST_F(AudiogramTypes, EachSlotWithAColumnMakesOneEntryWithItsTypesPrefix) {
    // Slot 2 has column 0 and is left out, yet slot 3 keeps its own number in the text. The slots
    // not listed are zero and make no entry.
    const int16_t columns[12] = {1, 0, 2};
    const int16_t frequencies[12] = {8000, 9000, 10000, 0};
    EXPECT_EQ(tonemap::CreateAudiogramType_FreqTextInfo_2(1, columns, frequencies), "SpF1:8000;SpF3:10000;");
    // The builder does not refuse type 3, though command 106 below answers an empty text for it.
    // Only the prefix depends on the type here: "SpF" for 1, "F" for 3.
    EXPECT_EQ(tonemap::CreateAudiogramType_FreqTextInfo_2(3, columns, frequencies), "F1:8000;F3:10000;");
    struct Case {
        int16_t type;
        const char* text;
    };
    const Case cases[] = {
        {0, "F1:125;F2:250;F3:500;F4:750;F5:1000;F6:1500;F7:2000;F8:3000;F9:4000;F10:6000;F11:8000;F12:12000;"},
        {1, "SpF1:8000;SpF2:9000;SpF3:10000;SpF4:11200;SpF5:12500;SpF6:14000;SpF7:16000;SpF8:18000;SpF9:20000;"},
        {2, "F1:3000;F2:4000;F3:5000;F4:6000;F5:7000;F6:8000;F7:9000;F8:10000;F9:11200;F10:12500;F11:14000;F12:16000;"},
        {3, ""},
        {-1, ""},
    };
    for (const Case& c : cases) {
        Call call;
        call.EmptyResult().Short(c.type);
        Run(106, call);
        EXPECT_EQ(call.TextResult(), c.text) << c.type;
    }
    int16_t f[12];
    EXPECT_EQ(tonemap::GetAudiogramType_SpecFrequencies(0, nullptr, f), 0);
    // The array was not initialised, so this 0 shows that it is filled even when the call answers
    // 0.
    EXPECT_EQ(f[0], 0);
    EXPECT_EQ(tonemap::GetAudiogramType_SpecFrequencies(2, nullptr, f), 1);
    EXPECT_EQ(f[11], 16000);
}

TEST_F(AudiogramTypes, ATypeChangeStoresTheNewTypesOwnTextAndErasesTheOldSpecialValues) {
    AreaCall area;
    const int32_t ref = NewAudioArea(area);
    // The first store into an empty text writes it but erases nothing.
    FieldOf(kAudiogram, "PureTone_AUR_SpF01").longValue = 40;
    SetType(ref, 1);
    EXPECT_EQ(TextOf(kAudiogram, "SpecFrequencyAudiogram_FieldHz"),
              "SpF1:8000;SpF2:9000;SpF3:10000;SpF4:11200;SpF5:12500;SpF6:14000;SpF7:16000;SpF8:18000;SpF9:20000;");
    EXPECT_EQ(FieldOf(kAudiogram, "Audiogram_SpecFrequencyType").longValue, 1);
    EXPECT_EQ(FieldOf(kAudiogram, "PureTone_AUR_SpF01").longValue, 40);
    // The same type again changes nothing.
    SetType(ref, 1);
    EXPECT_EQ(FieldOf(kAudiogram, "PureTone_AUR_SpF01").longValue, 40);

    // Type 2 keeps its own "F" text; the type-1 values, their marks and
    // their masking are gone, a standard value and its masking stay.
    const int16_t maskedSpecial = Number("PureTone_AMR_SpF03"), maskedStandard = Number("PureTone_AMR_00500");
    FieldOf(kAudiogram, "MaskInfoBlob").handle =
        FakeEngine::Get().NewHandle(MaskBlob({{maskedStandard, 50}, {maskedSpecial, 70}}));
    FieldOf(kAudiogram, "PureTone_AUL_SpF01").longValue = -35;
    FieldOf(kAudiogram, "PureTone_AUR_00500").longValue = 25;
    // A position is type * 12 + slot. This one is type 34, slot 0; the next is type 14, slot 3;
    // both belong to special frequencies. Position 2 is type 0, slot 2, a standard 500 Hz value
    // whose comment must survive.
    tonemap::SetNoResponse_AudioArea(ref, 34 * 12, 1);
    tonemap::SetComment_AudioArea(ref, 14 * 12 + 3, 4);
    tonemap::SetComment_AudioArea(ref, 2, 5);
    SetType(ref, 2);
    EXPECT_EQ(
        TextOf(kAudiogram, "SpecFrequencyAudiogram_FieldHz"),
        "F1:3000;F2:4000;F3:5000;F4:6000;F5:7000;F6:8000;F7:9000;F8:10000;F9:11200;F10:12500;F11:14000;F12:16000;");
    EXPECT_EQ(FieldOf(kAudiogram, "Audiogram_SpecFrequencyType").longValue, 2);
    // -32767 marks a field without a value; 0 could not, being a real hearing level.
    for (const char* name : {"PureTone_AUR_SpF01", "PureTone_AUL_SpF01", "PureTone_AMR_SpF12", "PureTone_SfL_SpF05"})
        EXPECT_EQ(FieldOf(kAudiogram, name).longValue, -32767) << name;
    EXPECT_EQ(FieldOf(kAudiogram, "PureTone_AUR_00500").longValue, 25);
    // The special entry goes from both halves, its number and its value, so 8 bytes become 4.
    EXPECT_EQ(FakeEngine::Get().Bytes(FieldOf(kAudiogram, "MaskInfoBlob").handle), MaskBlob({{maskedStandard, 50}}));
    EXPECT_EQ(TextOf(kAudiogram, "MaskInfoText"), "[Pure Tone Masking Values]: \rPureTone_AMR_00500 50 dB; ");
    EXPECT_EQ(tonemap::GetNoResponse_AudioArea(ref, 34 * 12), 0);
    EXPECT_EQ(tonemap::GetComment_AudioArea(ref, 14 * 12 + 3), 0);
    EXPECT_EQ(tonemap::GetComment_AudioArea(ref, 2), 5);
    {
        // The inner block ends the lock before the later calls on the same area.
        tonemap::AudioAreaLock a(ref);
        EXPECT_EQ(a->specFreqAudiogramType, 2);
        EXPECT_EQ(a->specFrequencies[0], 3000);
    }
    // The flag fields were written back: the right comment field holds the
    // standard value's mark only, and the summary says a comment is set.
    const std::vector<uint8_t> comments = FakeEngine::Get().Bytes(FieldOf(kAudiogram, "R_CommentFlagBlob").handle);
    ASSERT_EQ(comments.size(), 128u);
    // Two comments share a byte, the even index in the high half. Index 2 is byte 1, so comment 5
    // reads 0x50. Erased index 171 was in the low half of byte 85.
    EXPECT_EQ(comments[1], 0x50);
    EXPECT_EQ(comments[(14 * 12 + 3) / 2], 0);
    EXPECT_EQ(FieldOf(kAudiogram, "Comment_BooleanFlag").longValue, 1);
    // The only no-response mark was the erased one at type 34, so the summary falls back to 0,
    // while the comment left at position 2 keeps the other summary at 1.
    EXPECT_EQ(FieldOf(kAudiogram, "NoResponse_BooleanFlag").longValue, 0);
    EXPECT_TRUE(alerts.empty());
    Event(area, eAE_Deinit);
}

TEST_F(AudiogramTypes, ARecordLockedByAnotherProcessIsNotWrittenAndTheListSaysSo) {
    AreaCall area;
    const int32_t ref = NewAudioArea(area);
    SetType(ref, 1);
    FieldOf(kAudiogram, "PureTone_AUR_SpF01").longValue = 40;
    FakeEngine::Get().Tables()[0].locked = true;
    SetType(ref, 2);
    // The type and the value are both unchanged, so the lock stops the whole change and not just a
    // part of it.
    EXPECT_EQ(FieldOf(kAudiogram, "Audiogram_SpecFrequencyType").longValue, 1);
    EXPECT_EQ(FieldOf(kAudiogram, "PureTone_AUR_SpF01").longValue, 40);
    Call errors;
    errors.EmptyResult();
    Run(89, errors);
    EXPECT_EQ(errors.TextResult(), "The current Audiogram record is locked by another process: nothing was written.\r");
    // An invalid area and an unknown type do nothing.
    FakeEngine::Get().Tables()[0].locked = false;
    SetType(123456, 2);
    SetType(ref, 7);
    EXPECT_EQ(FieldOf(kAudiogram, "Audiogram_SpecFrequencyType").longValue, 1);
    Event(area, eAE_Deinit);
}

TEST_F(AudiogramTypes, TheLabelPictureComesFromTheStoredNameOrTheListsDefault) {
    EXPECT_EQ(tonemap::GetAllHearLevelLabelTypes(), "dB HL=20190 [default]\rdB SPL=20191\rdB nHL=20192\r");
    EXPECT_EQ(tonemap::Get_CurrentHearingLevelLabelPictResourceID(false), 20190);
    // Stores a name as plain bytes without a terminator, in the field of that name in the first
    // table.
    auto setName = [](const char* field, const std::string& name) {
        fake_engine::FakeTable& t = FakeEngine::Get().Tables()[0];
        for (fake_engine::FakeField& f : t.fields)
            if (f.name == field) f.handle = FakeEngine::Get().NewHandle(std::vector<uint8_t>(name.begin(), name.end()));
    };
    setName("HearingLevel_dB_Standard", "dB SPL");
    EXPECT_EQ(tonemap::Get_CurrentHearingLevelLabelPictResourceID(false), 20191);
    setName("HearingLevel_dB_SpecFreq", "dB nHL");
    // The argument picks the field: true reads the special-frequency name, false the standard one,
    // so the two can differ.
    EXPECT_EQ(tonemap::Get_CurrentHearingLevelLabelPictResourceID(true), 20192);
    setName("HearingLevel_dB_Standard", "dB A");
    // A name that is not in the list gives the default, not the picture found before.
    EXPECT_EQ(tonemap::Get_CurrentHearingLevelLabelPictResourceID(false), 20190);
}

}  // namespace tonemap_types_tests
