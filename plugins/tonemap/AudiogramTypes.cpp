// Audiogram types, special frequencies and labels (see AudiogramTypes.h).
#include "plugins/tonemap/AudiogramTypes.h"

#include <cstring>
#include <vector>

#include "plugins/support/PluginToolbox.h"
#include "plugins/support/Utilities.h"
#include "plugins/support/UtilityCommands.h"
#include "plugins/tonemap/FlagFields.h"
#include "plugins/tonemap/LeastForms.h"
#include "plugins/tonemap/Masking.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/RecordFields.h"

namespace tonemap {

namespace audiogram_types {

constexpr uint32_t kTextType = 0x54455854;  // 'TEXT'
// In a layout of 90 sixteen-bit values, the columns stand at indexes 12 to 23 and the frequencies
// at 24 to 35, so both blocks lie inside the buffer LayoutOf fills.
constexpr int32_t kLayoutValues = 90;
constexpr int32_t kFirstColumnValue = 12, kFirstFrequencyValue = 24;
// More types than this cannot be told apart by the one-byte type fields.
constexpr int16_t kMaxTypes = 255;
// EraseAllSpecFreqFieldData clears every slot of each type listed here, with its stored levels and
// masking where the type has fields. Adding a number therefore widens what a change of type
// destroys.
constexpr int16_t kSpecialFrequencyTypes[] = {14, 15, 34, 35, 17, 18, 37};
constexpr const char* kDefaultMark = " [default]";

// The graph-layout resource of each type, by type.
std::vector<int16_t> LayoutIds() {
    // The resource opens with its own count, so it is read twice: one value to learn the count n,
    // then n + 1 values into a buffer of that size. Nothing is cached; each call reads it again.
    int32_t count = 1;
    int16_t first[1] = {};
    if (GetInitValues_WithTextResID_1(kAudiogramTypesResource, &count, first, int32_t(sizeof first)) != 1) return {};
    const int16_t n = first[0];
    if (n < 1 || n > kMaxTypes) return {};
    std::vector<int16_t> values(size_t(n) + 1);
    count = n + 1;
    if (GetInitValues_WithTextResID_1(kAudiogramTypesResource, &count, values.data(),
                                      int32_t(values.size() * sizeof(int16_t))) != 1)
        return {};
    // Dropping the leading count makes the index equal the type: {3, a, b, c} becomes {a, b, c}. A
    // failed read or a count outside 1 to 255 gives an empty list instead, so that no type passes
    // the range tests.
    return std::vector<int16_t>(values.begin() + 1, values.end());
}

// The columns and frequencies of a type's layout; false when it cannot be
// read whole.
bool LayoutOf(int16_t type, int16_t* columns, int16_t* frequencies) {
    const std::vector<int16_t> ids = LayoutIds();
    if (type < 0 || size_t(type) >= ids.size()) return false;
    int16_t values[kLayoutValues] = {};
    int32_t count = kLayoutValues;
    // The outputs are copied only after this read succeeds, so a failure leaves the caller's
    // arrays as they were.
    if (GetInitValues_WithTextResID_1(ids[size_t(type)], &count, values, int32_t(sizeof values)) != 1) return false;
    std::memcpy(columns, values + kFirstColumnValue, kSlots * sizeof(int16_t));
    std::memcpy(frequencies, values + kFirstFrequencyValue, kSlots * sizeof(int16_t));
    return true;
}

std::string Number(int32_t value) {
    // The longest result, "-2147483648", takes 11 characters and the terminator.
    char digits[12];
    LongToString(value, digits);
    return digits;
}

// The number text of a label line: leading blanks off, cut at the mark.
std::string LabelNumber(std::string text) {
    const size_t start = text.find_first_not_of(' ');
    text = start == std::string::npos ? std::string() : text.substr(start);
    // The mark begins with a blank, so the cut leaves none behind: " 20190 [default]" becomes
    // "20190". A text of blanks alone becomes empty.
    if (const size_t mark = text.find(kDefaultMark); mark != std::string::npos) text.resize(mark);
    return text;
}

}  // namespace audiogram_types

int16_t AudiogramTypeCount() { return int16_t(audiogram_types::LayoutIds().size()); }

int16_t GetAudiogramType_SpecFrequencies(int16_t type, int16_t* columns, int16_t* frequencies) {
    // The layout is read into local arrays because either output may be null. The caller's arrays
    // are zeroed before the type is tested, so they hold zeros whenever 0 is returned.
    int16_t c[kSlots] = {}, f[kSlots] = {};
    if (columns) std::memset(columns, 0, sizeof c);
    if (frequencies) std::memset(frequencies, 0, sizeof f);
    if (type < 1 || type >= AudiogramTypeCount() || !audiogram_types::LayoutOf(type, c, f)) return 0;
    if (columns) std::memcpy(columns, c, sizeof c);
    if (frequencies) std::memcpy(frequencies, f, sizeof f);
    return 1;
}

std::string CreateAudiogramType_FreqTextInfo_2(int16_t type, const int16_t* columns, const int16_t* frequencies) {
    int16_t c[kSlots] = {}, f[kSlots] = {};
    if (type < 0) return {};
    // The given arrays count only as a pair; if one is null, the other is ignored and the type's
    // own layout is read. With both given, the type merely selects the prefix and is not checked
    // against the number of types.
    if (columns && frequencies) {
        std::memcpy(c, columns, sizeof c);
        std::memcpy(f, frequencies, sizeof f);
    } else if (!audiogram_types::LayoutOf(type, c, f)) {
        return {};
    }
    const char* prefix = type == 1 ? "SpF" : "F";
    std::string text;
    // Slots without a positive column are left out, and slots are numbered from 1. For type 1, a
    // column of 5 and a frequency of 750 at index 2 add "SpF3:750;". With no positive column the
    // text is empty.
    for (int16_t slot = 0; slot < kSlots; ++slot)
        if (c[slot] > 0)
            text += prefix + audiogram_types::Number(slot + 1) + ":" + audiogram_types::Number(f[slot]) + ";";
    return text;
}

std::string CreateAudiogramType_FreqTextInfo_1(int16_t type) {
    return CreateAudiogramType_FreqTextInfo_2(type, nullptr, nullptr);
}

int16_t Update_AudiogramSpecFreqInfoFields(AudioAreaData* area, int16_t type, int16_t* columns,
                                           const int16_t* frequencies) {
    const int16_t table = AudiogramTable();
    if (!WritableOrNoted(table)) return 0;
    const std::string text = CreateAudiogramType_FreqTextInfo_2(type, columns, frequencies);
    // Every special-frequency type keeps its own text ("F" beyond type 1),
    // so no value is shown with another type's frequencies; the standard
    // graph's text is never stored.
    if (type < 1 || text.empty()) return 0;
    const int16_t textField = Field(kSpecFrequencyAudiogram_FldNum);
    const std::string stored = ReadText(table, textField);
    int16_t replaced = 0;
    // Filling an empty field returns 0 and replacing another text returns 1.
    // Entry_SetAudiogramSpecFreqType erases the special-frequency values on 1, so a first choice
    // of type must not count as a replacement.
    if (stored != text) {
        replaced = stored.empty() ? 0 : 1;
        WriteText(table, textField, text);
        if (area) GetAudiogramType_SpecFrequencies(type, columns, area->specFrequencies);
    }
    // The type is compared apart from the text, since two types with equal slots and frequencies
    // would share one text and differ only here.
    const int16_t typeField = Field(kAudiogram_SpecFreqTypeFldNum);
    if (PA_GetIntegerField(table, typeField) != type) {
        PA_SetIntegerField(table, typeField, type);
        if (area) area->specFreqAudiogramType = uint8_t(type);
    }
    return replaced;
}

void EraseAllSpecFreqFieldData(AudioAreaData& area) {
    const int16_t table = AudiogramTable();
    if (area.signature != eAudiogramArea || !WritableOrNoted(table)) return;
    for (int16_t type : audiogram_types::kSpecialFrequencyTypes) {
        for (int16_t slot = 0; slot < kSlots; ++slot) {
            // Positions run type by type in blocks of twelve: type 14 covers 168 to 179.
            const int16_t position = int16_t(type * kSlots + slot);
            area.plotColumn[position] = 0;
            area.plotLevel[position] = kNoPlotLevel;
            area.plotInfo[position] = 0;
            area.plotShown[position] = 0;
            NoResponse_AudioArea(&area, position, 0);
            Comment_AudioArea(&area, position, 0);
        }
        // A type without fields in the record still had its plot values and flags cleared above;
        // only the record part is skipped. The levels of a type lie in consecutive fields, so the
        // first number is enough to reach them.
        const int16_t first = Package().gPureTone_Types_FirstFieldNums[type];
        if (first <= 0) continue;
        ErasePureToneMasking(first, int16_t(first + kSlots - 1));
        for (int16_t slot = 0; slot < kSlots; ++slot) PA_SetIntegerField(table, int16_t(first + slot), kEmptyLevel);
    }
    // This runs once after the loop, when the no-response and comment flags of all the listed
    // types have been cleared in the area.
    UploadAllAudioAreaFlags(area, false);
}

std::string GetAllHearLevelLabelTypes() {
    const PA_Handle text = ptoolbox::GetResource(audiogram_types::kTextType, kHearingLevelLabelsResource);
    if (text == 0) return {};
    std::string all(size_t(PA_GetHandleSize(text)), '\0');
    if (const char* data = all.empty() ? nullptr : PA_LockHandle(text)) std::memcpy(all.data(), data, all.size());
    PA_UnlockHandle(text);
    PA_DisposeHandle(text);
    // The first line is not a label and is dropped. A text without a line end has nothing after
    // it, so the list is empty.
    const size_t firstLine = all.find('\r');
    all = firstLine == std::string::npos ? std::string() : all.substr(firstLine + 1);
    // Labels become "name=number", the form the lookup below splits at '='. Each replacement
    // shortens the text, so the loop ends.
    for (size_t at = all.find(" = "); at != std::string::npos; at = all.find(" = ", at)) all.replace(at, 3, "=");
    return all;
}

int16_t Get_CurrentHearingLevelLabelPictResourceID(bool specialFrequencyGraph) {
    using namespace audiogram_types;
    const std::string name = ReadText(
        AudiogramTable(), Field(specialFrequencyGraph ? kHearingLevelSpecFreq_FldNum : kHearingLevelStandard_FldNum));
    // A record without a stored label gets the default picture without the list being read.
    if (name.empty()) return kDefaultHearingLevelLabel;
    const std::string list = GetAllHearLevelLabelTypes();
    std::string number;
    if (const size_t at = list.find(name); at != std::string::npos) {
        const size_t equals = list.find('=', at);
        const size_t end = equals == std::string::npos ? std::string::npos : list.find('\r', equals);
        if (end != std::string::npos) number = LabelNumber(list.substr(equals + 1, end - equals - 1));
    } else if (const size_t mark = list.find(kDefaultMark); mark != std::string::npos) {
        // The stored name is not in the list, so the line marked as default decides. The search
        // runs backwards from the mark to reach the '=' of that same line.
        const size_t equals = list.rfind('=', mark);
        if (equals != std::string::npos) number = LabelNumber(list.substr(equals + 1, mark - equals - 1));
    }
    if (number.empty()) return kDefaultHearingLevelLabel;
    return int16_t(ConvertStringToLong_2(number.data(), int32_t(number.size())));
}

void Entry_GetAudiogramType_FreqTextInfo(PA_PluginParameters params) {
    const std::string text = CreateAudiogramType_FreqTextInfo_1(PA_GetShortParameter(params, 1));
    PA_ReturnText(params, text.data(), int32_t(text.size()));
}

void Entry_SetAudiogramSpecFreqType(PA_PluginParameters params) {
    const int16_t type = PA_GetShortParameter(params, 2);
    int16_t columns[kSlots], frequencies[kSlots];
    // The type is checked before the area is locked, so type 0 or an unknown type changes neither
    // record nor drawing.
    if (GetAudiogramType_SpecFrequencies(type, columns, frequencies) != 1) return;
    AudioAreaLock area(PA_GetLongParameter(params, 1));
    if (!area) return;
    // The old values are erased only when the update reports a replaced text. An area with
    // pictureOnly set leaves the record alone but can still be redrawn below.
    if (area->pictureOnly == 0 && Update_AudiogramSpecFreqInfoFields(&*area, type, columns, frequencies) == 1)
        EraseAllSpecFreqFieldData(*area);
    if (area->displayedAudiogramType > 0) UpdateAudioAreaDrawing(*area);
}

}  // namespace tonemap
