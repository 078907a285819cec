// Speech thresholds and word recognition (see SpeechValues.h).
#include "plugins/tonemap/SpeechValues.h"

#include "plugins/tonemap/AudioPositions.h"
#include "plugins/tonemap/Errors.h"
#include "plugins/tonemap/Masking.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/RecordFields.h"
#include "plugins/tonemap/RecordLevels.h"

namespace tonemap {

namespace speech {

// Writes and reads speech thresholds and word-recognition results as integer fields of the current
// speech record, without saving it. Field numbers are computed as an offset from the first field
// of a block, so the fields of a block must stay consecutive. A threshold keeps its level and its
// no-response state in one number, so changing one means reading the other first. Values from a
// device pass through one chooser, which turns type, options and display selector into a field and
// then uses the same writers as the commands.
constexpr int16_t kReport = 312;
// Word-recognition positions are 0 to 31 and 60 to 91; the numbers between belong to neither
// block.
constexpr int16_t kSecondBlock = 60, kBlockPositions = 32;

bool IsNumberArray(const PA_Variable& v) {
    const int32_t kind = PA_GetVariableKind(v);
    return kind == q7plugin::eVK_ArrayInteger || kind == q7plugin::eVK_ArrayLongint;
}

int16_t ThresholdField(HostName first, int32_t n, int32_t count) {
    // n counts from 1: with a first field of 40, n = 3 gives 42. The result 0 means no field, for
    // a number out of range as well as for a block that is not known, and callers must test for
    // it.
    return n >= 1 && n <= count && Field(first) > 0 ? int16_t(Field(first) + n - 1) : int16_t(0);
}

// A word-recognition position's level and score fields; false for a
// position outside both blocks.
bool WordRecFields(int16_t w, int16_t* level, int16_t* score) {
    // Position 88 is 28 within the second block, so its score lies in the field of position 84,
    // while its level has a field of its own.
    const bool first = w >= 0 && w < kBlockPositions, second = w >= kSecondBlock && w < kSecondBlock + kBlockPositions;
    if ((!first && !second) || Field(kWR1_FldNum) == 0) return false;
    const int16_t within = int16_t(first ? w : w - kSecondBlock);
    *level = int16_t(Field(kWR1_FldNum) + w);
    // The last four levels of each block share the scores of the four before them.
    *score = int16_t(Field(kWR1p_FldNum) + w - (within >= 28 ? 4 : 0));
    return true;
}

bool IsSoundField(int16_t type) {
    // Decided by exclusion: types other than 0 to 3 and 20 to 23 count as sound field, 4 and 9
    // among them.
    return type != 0 && type != 1 && type != 2 && type != 3 && type != 20 && type != 21 && type != 22 && type != 23;
}

void SetThreshold(PA_PluginParameters params, HostName first, int32_t count, bool isLevel) {
    // A threshold number out of range ends here without a message.
    const int16_t field = ThresholdField(first, PA_GetShortParameter(params, 1), count);
    if (field != 0) UpdateSAT_SRT_RecordValue(field, PA_GetShortParameter(params, 2), isLevel);
}

void GetFlag(PA_PluginParameters params, HostName first, int32_t count) {
    const int16_t field = ThresholdField(first, PA_GetShortParameter(params, 1), count);
    PA_ReturnLong(params, field != 0 && Is_NR_dBLevel(uint16_t(PA_GetIntegerField(SpeechTable(), field))) ? 1 : 0);
}

void GetSAT_or_SRT_NR_Flags(PA_PluginParameters params, bool isSRT) {
    const PA_Variable numbers = PA_GetVariableParameter(params, 1);
    PA_Variable flags = PA_GetVariableParameter(params, 2);
    if (!IsNumberArray(numbers) || !IsNumberArray(flags)) return;
    const int32_t count = PA_GetArrayNbElements(numbers);
    // A resized array has to be handed back to the parameter at the end; one of the right size is
    // filled in place.
    const bool resize = PA_GetArrayNbElements(flags) != count;
    if (resize) PA_ResizeArray(&flags, count);
    const bool integers = PA_GetVariableKind(numbers) == q7plugin::eVK_ArrayInteger;
    const bool integerFlags = PA_GetVariableKind(flags) == q7plugin::eVK_ArrayInteger;
    // The array's size is asked again on each pass, so a resize that failed cannot lead to writes
    // past its end.
    for (int32_t i = 1; i <= count && i <= PA_GetArrayNbElements(flags); ++i) {
        const int32_t n = integers ? PA_GetIntegerInArray(numbers, i) : PA_GetLongintInArray(numbers, i);
        const int16_t field =
            isSRT ? ThresholdField(kFirstSRT_FldNum, n, kSRTFields) : ThresholdField(kFirstSAT_FldNum, n, kSATFields);
        // Numbers outside the block give 0, so the flags stay in step with the numbers: 2 and 25
        // asked of the 18 SRT fields give the flag of the second and 0.
        const int16_t flag = field != 0 && Is_NR_dBLevel(uint16_t(PA_GetIntegerField(SpeechTable(), field))) ? 1 : 0;
        if (integerFlags)
            PA_SetIntegerInArray(flags, i, flag);
        else
            PA_SetLongintInArray(flags, i, flag);
    }
    if (resize) PA_SetVariableParameter(params, 2, flags, 0);
}

int16_t MaskBlob() { return Field(kSRT_SAT_WR_MaskInfoBlobFldNum); }
int16_t MaskText() { return Field(kSRT_SAT_WR_MaskInfoTextFldNum); }

}  // namespace speech

void UpdateSAT_SRT_RecordValue(int16_t field, int16_t value, bool isLevel) {
    const int16_t table = SpeechTable();
    if (field <= 0 || !WritableOrNoted(table)) return;
    const int16_t stored = PA_GetIntegerField(table, field);
    // A new level is encoded with the state read from the stored one; a new flag re-encodes the
    // stored level. A flag outside 0 to 255 is passed as 2, because a plain cast would wrap,
    // turning 256 into 0.
    const int16_t written = isLevel ? EncodeOrDecode_NR_dBLevel(value, Is_NR_dBLevel(uint16_t(stored)) ? 1 : 0)
                                    : EncodeOrDecode_NR_dBLevel(stored, uint8_t(value < 0 || value > 255 ? 2 : value));
    PA_SetIntegerField(table, field, written);
    if (PA_GetLastError() != 0) EntryError_TM_1(speech::kReport, 0);
}

int16_t WordRecGroupBase() {
    const int16_t table = SpeechTable();
    if (table == 0 || PA_Locked(table)) return 0;
    const int16_t s = PA_GetIntegerField(table, Field(kSRT_SAT_WR_PackedDisplay_selector));
    // Tests the bit worth 4: a selector of 13 leaves 5 after % 8, which gives base 60, while 3
    // gives base 0.
    return (s % 8) / 4 != 0 ? int16_t(speech::kSecondBlock) : int16_t(0);
}

int16_t ThresholdGroupOffset() {
    const int16_t table = SpeechTable();
    if (table == 0 || PA_Locked(table)) return 0;
    const int16_t s = PA_GetIntegerField(table, Field(kSRT_SAT_WR_PackedDisplay_selector));
    // Takes the two bits above that one: 13 gives group 1 and so 18, 20 gives group 2 and so 12.
    const int16_t group = int16_t((s % 32) / 8);
    return group == 1 ? int16_t(18) : group == 2 ? int16_t(12) : int16_t(0);
}

void UpdateWordRec_RecordValue(int16_t w, int16_t level, int16_t masking, int16_t score) {
    const int16_t table = SpeechTable();
    int16_t levelField = 0, scoreField = 0;
    if (!speech::WordRecFields(w, &levelField, &scoreField) || !WritableOrNoted(table)) return;
    PA_SetIntegerField(table, levelField, level);
    // Masking is filed under the level's field number, not the score's, since two levels can share
    // one score field.
    SetInfoBlobFieldLevel(levelField, masking, table, speech::MaskBlob(), table, speech::MaskText());
    PA_SetIntegerField(table, scoreField, score);
}

int16_t FindNextOpen_WordRecSubPosition(int16_t w, int16_t level, int16_t masking, bool compareMasking) {
    // w may be any position of its group of four: 14 starts the search at 12.
    const int16_t start = int16_t((w / 4) * 4);
    // These are the groups whose score fields are shared, and in them an equal level is enough for
    // a match.
    const bool neverCompare = start == 24 || start == 28 || start == 84 || start == 88;
    int16_t firstEmpty = -1;
    for (int16_t sub = 0; sub < 4; ++sub) {
        int16_t levelField = 0, scoreField = 0;
        if (!speech::WordRecFields(int16_t(start + sub), &levelField, &scoreField)) continue;
        const int16_t stored = PA_GetIntegerField(SpeechTable(), levelField);
        // An empty place is only remembered, because a later one may already hold this level. With
        // 40, empty, 50, empty stored, level 50 gives 2 and level 60 gives 1; a full group without
        // a match gives -1.
        if (stored == kEmptyLevel) {
            if (firstEmpty < 0) firstEmpty = sub;
            continue;
        }
        if (stored != level) continue;
        if (!compareMasking || neverCompare ||
            GetInfoBlobFieldLevel(levelField, SpeechTable(), speech::MaskBlob()) == masking)
            return sub;
    }
    return firstEmpty;
}

int16_t Update_A_SAT_SRTorWordRec_RecordValue(const SpeechEntryOptions& options, int16_t level, int16_t masking,
                                              int16_t score, int16_t type) {
    using namespace speech;
    if (level == kEmptyLevel) return 0;
    const bool option = options.soundFieldWordRecOption;
    const bool soundField = IsSoundField(type);
    // A score of -1 marks a value without one, which is treated as a threshold even while word
    // recognition is being entered.
    if (options.wordRecognitionEntry && score != -1) {
        if (score == kEmptyLevel) return 0;
        const int16_t base = WordRecGroupBase();
        int16_t slot = 0;
        // Slots 0 to 5 stand for four positions each, so this route reaches at most 23 above the
        // base. With base 60, the option on and a side other than 0, slot 3 starts at position 72.
        if (type == 4)
            slot = option ? 5 : 4;
        else if (PureToneAudioPosition_Side_ByFieldType(type, true) == 0)
            slot = option ? 2 : soundField ? 4 : 0;
        else
            slot = option ? 3 : soundField ? 4 : 1;
        // Unless the next open place is wanted, the first of the four is overwritten each time.
        int16_t sub = 0;
        if (options.nextWordRecPosition) {
            sub = FindNextOpen_WordRecSubPosition(int16_t(base + 4 * slot), level, masking, true);
            if (sub < 0) return 1;
        }
        UpdateWordRec_RecordValue(int16_t(base + 4 * slot + sub), level, masking, score);
        return 1;
    }
    const int16_t side = type == 9 ? int16_t(1) : PureToneAudioPosition_Side_ByFieldType(type, true);
    const bool bone = type == 2 || type == 22;
    // The order decides: bone comes before the option, and the option before sound field.
    const int16_t kind = bone ? int16_t(3) : option ? int16_t(1) : soundField ? int16_t(2) : int16_t(0);
    int16_t field = 0;
    // The offset 18 only selects the SAT block and is not added to a number. There each side has
    // four fields, so side 1 with kind 2 is number 7; in the default group the sides lie six
    // apart, and the same value is number 9.
    switch (ThresholdGroupOffset()) {
        case 12:
            // A left bone value would land one past the SRT block, in a field
            // that is not the plug-in's: it is refused.
            if (bone && side == 1) return 0;
            field = ThresholdField(kFirstSRT_FldNum, 12 + 3 * side + kind + 1, kSRTFields);
            break;
        case 18: field = ThresholdField(kFirstSAT_FldNum, 4 * side + kind + 1, kSATFields); break;
        default: field = ThresholdField(kFirstSRT_FldNum, 6 * side + kind + 1, kSRTFields); break;
    }
    if (field == 0) return 0;
    // The level is written as a plain value, so a no-response mark already on the field stays.
    UpdateSAT_SRT_RecordValue(field, level, true);
    // The threshold writer tests the record for itself and returns nothing, so the test is
    // repeated before masking is stored.
    if (WritableOrNoted(SpeechTable()))
        SetInfoBlobFieldLevel(field, masking, SpeechTable(), MaskBlob(), SpeechTable(), MaskText());
    return 1;
}

// The setters take the threshold number, counted from 1, and then the level or flag; SAT accepts 1
// to 8 and SRT 1 to 18.
void Entry_Set_a_SAT_dB(PA_PluginParameters params) {
    speech::SetThreshold(params, kFirstSAT_FldNum, kSATFields, true);
}
void Entry_Set_a_SAT_NR_Flag(PA_PluginParameters params) {
    speech::SetThreshold(params, kFirstSAT_FldNum, kSATFields, false);
}
void Entry_Set_a_SRT_dB(PA_PluginParameters params) {
    speech::SetThreshold(params, kFirstSRT_FldNum, kSRTFields, true);
}
void Entry_Set_a_SRT_NR_Flag(PA_PluginParameters params) {
    speech::SetThreshold(params, kFirstSRT_FldNum, kSRTFields, false);
}
// The single getters answer 0 for a number out of range, just as for a threshold without the mark.
void Entry_Get_a_SAT_NR_Flag(PA_PluginParameters params) { speech::GetFlag(params, kFirstSAT_FldNum, kSATFields); }
void Entry_Get_a_SRT_NR_Flag(PA_PluginParameters params) { speech::GetFlag(params, kFirstSRT_FldNum, kSRTFields); }
void Entry_GetSAT_NR_Flags(PA_PluginParameters params) { speech::GetSAT_or_SRT_NR_Flags(params, false); }
void Entry_GetSRT_NR_Flags(PA_PluginParameters params) { speech::GetSAT_or_SRT_NR_Flags(params, true); }

}  // namespace tonemap
