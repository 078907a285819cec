// The pure-tone value writer (see PureToneWriter.h).
#include "plugins/tonemap/PureToneWriter.h"

#include <cstring>
#include <string>

#include "plugins/support/Utilities.h"
#include "plugins/tonemap/AudioValuePackage.h"
#include "plugins/tonemap/Averages.h"
#include "plugins/tonemap/Errors.h"
#include "plugins/tonemap/FlagFields.h"
#include "plugins/tonemap/Masking.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/RecordFields.h"
#include "plugins/tonemap/RecordLevels.h"

namespace tonemap {

namespace writer {

// One packed value is stored into its pure-tone or reflex field, and what depends on it is brought
// into line. UpdateAudioRecordValue unpacks and checks the value, sets the area's flags, writes
// the field, and for pure tones goes on to the other ear, the tinnitus pair, the average, the
// masking entries and the bone text. The order matters, since later steps read back flags and
// fields that earlier ones have set. The area also keeps which field was last updated and which
// masked position was last erased, in packed numbers that the two commands at the end report.
constexpr int16_t kReport = 300;
// Added to the position when the write itself failed, so a report of 1012 is a failed write at
// position 12 and 12 an earlier failure.
constexpr int16_t kWriteDetail = 1000;
constexpr int16_t kAreaReport = 21;
// The first position of each ear's tinnitus block; WriteTinnitus adds the slot to it.
constexpr int16_t kRightTinnitusBase = 228, kLeftTinnitusBase = 456;

bool IsUnmaskedAirOrBone(int16_t p) {
    const int16_t t = TypeOfPosition(p);
    // Types 2 and 22 are the bone ones and must agree with IsUnmaskedBone.
    return t == 0 || t == 14 || t == 20 || t == 34 || t == 2 || t == 22;
}
bool IsUnmaskedBone(int16_t p) {
    const int16_t t = TypeOfPosition(p);
    return p >= 0 && (t == 2 || t == 22);
}
bool IsSoundFieldOrComfort(int16_t p) {
    return IsASndFld_PureToneAudioPosition(p, eEitherMasking) || IsAMCorUC_PureToneAudioPosition(p, eEitherMasking);
}

int16_t MaskBlob() { return Field(kAudiogram_MaskInfoBlobFldNum); }
int16_t MaskText() { return Field(kAudiogram_MaskInfoTextFldNum); }

int16_t MaskLevel(int16_t key) { return GetInfoBlobFieldLevel(key, AudiogramTable(), MaskBlob()); }
void SetMask(int16_t key, int16_t level) {
    SetInfoBlobFieldLevel(key, level, AudiogramTable(), MaskBlob(), AudiogramTable(), MaskText());
}

// A masked, sound-field or comfort-level value's own masking entry (a
// marker of the unmasked value kept under its negated key stays).
void RemoveOwnMasking(int16_t field) {
    // Testing first avoids rewriting the blob and its text when there is no entry to remove.
    if (MaskLevel(field) != kEmptyLevel) SetMask(field, kEmptyLevel);
}

void Refuse(int16_t position, int16_t level) {
    EntryError_TM_1(kReport, position);
    char p[12], l[12];
    LongToString(position, p);
    LongToString(level, l);
    const std::string message = std::string("Error 300 at audio position ") + p + ": the level " + l +
                                " cannot be stored; nothing was written.";
    AccumulatedErrorList_AddError(message.c_str(), false);
}

void ClearFlags(AudioAreaData& area, int16_t position) {
    NoResponse_AudioArea(&area, position, 0);
    Comment_AudioArea(&area, position, 0);
}

}  // namespace writer

bool HasMaskingMarker(int16_t key) {
    using namespace writer;
    // SetMaskingMarker may have used either key, so both are looked at.
    return MaskLevel(key) == kMaskingMarker || MaskLevel(int16_t(-key)) == kMaskingMarker;
}

// The marker never takes the place of a real masking level: it goes under
// the negated key then.
void SetMaskingMarker(int16_t key) {
    using namespace writer;
    // With 40 dB stored under key 50, the marker goes under -50 and the 40 stays. With no measured
    // level there, it goes under 50 itself.
    SetMask(dBValue_IsInNormalRange(MaskLevel(key)) ? int16_t(-key) : key, kMaskingMarker);
}

void RemoveMaskingMarker(int16_t key) {
    using namespace writer;
    // A real level under the key is kept, since only the marker value is removed there. The
    // negated key is used for markers, so whatever it holds goes.
    if (MaskLevel(key) == kMaskingMarker) SetMask(key, kEmptyLevel);
    if (MaskLevel(int16_t(-key)) != kEmptyLevel) SetMask(int16_t(-key), kEmptyLevel);
}

int16_t Contralateral_AudioPos(int16_t p) {
    // The slot is kept and the type exchanged for the other ear's, so the frequency column does
    // not change.
    if (p >= 0 && p <= kLastPureTonePosition)
        return int16_t(SlotOfPosition(p) + ContralateralPureToneType(TypeOfPosition(p)) * kSlots);
    if (p >= kFirstReflexPosition && p <= kLastAudioPosition) {
        const int16_t r = int16_t(p - kFirstReflexPosition);
        // The reflex positions form two runs of kSlots, and 1 - r / kSlots swaps run 0 with run 1:
        // offset 3 goes to kSlots + 3, and back again.
        return int16_t(r % kSlots + (1 - r / kSlots) * kSlots + kFirstReflexPosition);
    }
    return p;
}

void ContralateralUnmaskedBone_SynchFlags(AudioAreaData& area, int16_t p, int16_t bone, int16_t oldBone) {
    // A non-zero bone ties the value to both ears. The old one counts as well, because a tie that
    // has just ended must be cleared on the other side.
    if (!writer::IsUnmaskedBone(p) || (bone == 0 && oldBone == 0)) return;
    const int16_t cp = Contralateral_AudioPos(p);
    BoneInfo_AudioArea(&area, cp, uint16_t(bone));
    // The flags are copied from p, so the caller has to set those of p first. Without a tie the
    // other ear's are cleared. The comment it had before is kept for the marker test below.
    const int16_t commentBefore =
        Comment_AudioArea(&area, cp, bone != 0 ? Comment_AudioArea(&area, p, -1) : int16_t(0));
    NoResponse_AudioArea(&area, cp, bone != 0 ? NoResponse_AudioArea(&area, p, -1) : int16_t(0));
    const int16_t field = GetPureToneFieldNum_FromAudioPos(cp);
    // Comment 6 is the one that leaves a masking marker, so when the other ear loses or replaces
    // it, the marker under its masked twin goes too.
    if (commentBefore == 6 && field > 0 && HasMaskingMarker(int16_t(field + kSlots)))
        RemoveMaskingMarker(int16_t(field + kSlots));
}

void ContralateralUnmaskedBone_SynchFields(AudioAreaData& area, int16_t p, int16_t stored, int16_t bone,
                                           int16_t oldBone) {
    if (!RecordIsWritable(AudiogramTable()) || !writer::IsUnmaskedBone(p) || (bone == 0 && oldBone == 0)) return;
    const int16_t field = GetPureToneFieldNum_FromAudioPos(Contralateral_AudioPos(p));
    if (field == 0) return;
    // Stored is already encoded for no response and is copied as it is; when the tie has ended the
    // other ear's field is emptied instead.
    PA_SetIntegerField(AudiogramTable(), field, bone != 0 ? stored : kEmptyLevel);
    if (PA_GetLastError() != 0) {
        EntryError_TM_1(writer::kReport, p);
        return;
    }
    // The second field is packed above the first: own field 130 and other field 170 give 170130.
    // The caller must have set lastUpdatedField to its own field before this, or the sum builds on
    // an old value.
    area.lastUpdatedField += 1000 * int32_t(field);
}

namespace writer {

// The tinnitus pair of the entered ear, and the other ear's when the
// value is asked for both.
void WriteTinnitus(AudioAreaData& area, int16_t p, int16_t stored, int16_t frequency, int16_t noResponse,
                   int16_t comment, int16_t both) {
    const int16_t table = AudiogramTable();
    const bool right = TypeOfPosition(p) == kRightTinnitusType;
    // Each ear has a level field with its frequency in the field right after it, hence the + 1
    // throughout.
    const int16_t ownLevel = Field(right ? kFirstPureTone_TR_00125pseudo : kFirstPureTone_TL_00125pseudo);
    const int16_t otherLevel = Field(right ? kFirstPureTone_TL_00125pseudo : kFirstPureTone_TR_00125pseudo);
    // An erased level takes its frequency with it.
    if (stored == kEmptyLevel) frequency = kEmptyLevel;
    PA_SetIntegerField(table, int16_t(ownLevel + 1), frequency);
    const bool sameFrequency =
        PA_GetIntegerField(table, int16_t(ownLevel + 1)) == PA_GetIntegerField(table, int16_t(otherLevel + 1));
    // Levels are compared decoded, so a no-response value matches the same level stored plainly.
    // The entered ear's level must already be in the record when this runs.
    const bool sameLevel = EncodeOrDecode_NR_dBLevel(PA_GetIntegerField(table, ownLevel), eDecodeNR) ==
                           EncodeOrDecode_NR_dBLevel(PA_GetIntegerField(table, otherLevel), eDecodeNR);
    // Two ears with the same level and frequency are treated as one value for both, so the other
    // ear's flags are brought into line as well.
    if (sameFrequency && sameLevel) both = 1;
    if (both) {
        PA_SetIntegerField(table, otherLevel, stored);
        PA_SetIntegerField(table, int16_t(otherLevel + 1), frequency);
    }
    const int16_t base = right ? kRightTinnitusBase : kLeftTinnitusBase;
    const int16_t partner = right ? kLeftTinnitusBase : kRightTinnitusBase;
    const int16_t cp = Contralateral_AudioPos(p);
    for (int16_t slot = 0; slot < kSlots; ++slot) {
        // An ear has one tinnitus value, so flags left at its other slots by an earlier frequency
        // are cleared. The entered slot keeps those the caller has set.
        if (int16_t(base + slot) != p) ClearFlags(area, int16_t(base + slot));
        if (!both) continue;
        const int16_t q = int16_t(partner + slot);
        // The other ear gets the flags at the matching slot and has its remaining slots cleared.
        NoResponse_AudioArea(&area, q, q == cp ? noResponse : int16_t(0));
        Comment_AudioArea(&area, q, q == cp ? comment : int16_t(0));
    }
}

}  // namespace writer

void UpdateAudioRecordValue(AudioAreaData& area, int32_t package) {
    using namespace writer;
    if (package < 0) return;
    AudioValue value = UnpackAudioValue(package);
    const int16_t p = int16_t(value.position);
    int16_t level = int16_t(value.level), comment = int16_t(value.comment), noResponse = int16_t(value.noResponse),
            bone = int16_t(value.bone);
    int16_t both = int16_t(value.tinnitusBoth);
    const bool pureTone = p >= 0 && p <= kLastPureTonePosition;
    const bool reflex = p >= kFirstReflexPosition && p <= kLastAudioPosition;
    // A position in neither range is ignored without a report.
    if (!pureTone && !reflex) return;
    const int16_t table = pureTone ? AudiogramTable() : TympanogramTable();
    const int16_t field =
        pureTone ? GetPureToneFieldNum_FromAudioPos(p) : int16_t(Field(kFirstReflex_FldNum) + p - kFirstReflexPosition);
    const int16_t type = TypeOfPosition(p);
    const bool tinnitus = type == kRightTinnitusType || type == kLeftTinnitusType;
    // Frequency stays 0 for everything but tinnitus, and the tests for a positive frequency below
    // use that to recognise it.
    int16_t frequency = pureTone && tinnitus ? GetCurrentAudiogramFrequency_FromAudioPos(area, p) : int16_t(0);
    if (table == 0 || field <= 0) {
        EntryError_TM_1(kReport, p);
        return;
    }
    const int16_t stored = PA_GetIntegerField(table, field);
    if (PA_GetLastError() != 0) {
        EntryError_TM_1(kReport, p);
        return;
    }
    // A level the record cannot hold is refused: it never erases what is stored.
    if (!dBValue_IsValid(level)) {
        Refuse(p, level);
        return;
    }
    // Entering the stored level again erases it: with 40 stored, another 40 becomes -32767.
    // Decoding lets a stored no-response value match its plain level. Reflexes are not erased this
    // way.
    if (area.clickErases && pureTone && EncodeOrDecode_NR_dBLevel(stored, eDecodeNR) == level) {
        if (frequency <= 0) {
            level = kEmptyLevel;
        } else {
            const int16_t right = Field(kFirstPureTone_TR_00125pseudo), left = Field(kFirstPureTone_TL_00125pseudo);
            const int16_t rightHz = PA_GetIntegerField(table, int16_t(right + 1));
            const int16_t leftHz = PA_GetIntegerField(table, int16_t(left + 1));
            const bool differ =
                (both && rightHz != leftHz) || PA_GetIntegerField(table, right) != PA_GetIntegerField(table, left);
            const int16_t ownHz = type == kRightTinnitusType ? rightHz : leftHz;
            // A tinnitus value must repeat its frequency as well: 40 dB stored at 4000 and entered
            // at 3000 stays 40 dB and moves to the new frequency.
            if (!differ && ownHz == frequency) level = kEmptyLevel;
        }
    }
    const int16_t cp = Contralateral_AudioPos(p);
    // The masked twin's field lies kSlots after the unmasked one, and the marker is filed under
    // that number.
    const int16_t twinKey = int16_t(field + kSlots);
    bool eraseOwn = false, eraseTwin = false;
    if (level == kEmptyLevel) {
        // The flags and the tie go with the level. The previous tie is still read below as
        // oldBone, which is how the other ear gets cleared.
        noResponse = comment = bone = 0;
        eraseOwn = pureTone && (IsAPureToneAudioPosition(p, eMaskedOnly) || IsSoundFieldOrComfort(p));
        eraseTwin = pureTone && IsUnmaskedAirOrBone(p) && HasMaskingMarker(twinKey);
    } else {
        // A new sound-field or comfort value drops its own masking entry unless comment 7 goes
        // with it.
        eraseOwn = pureTone && comment != 7 && IsSoundFieldOrComfort(p);
    }
    NoResponse_AudioArea(&area, p, noResponse);
    Comment_AudioArea(&area, p, comment);
    // Passing 65535 reads the bone information without changing it, so this has to precede the
    // call that sets it.
    const int16_t oldBone = BoneInfo_AudioArea(&area, p, 65535);
    uint8_t boneBefore[sizeof area.boneBlock];
    // The copy is taken before either ear changes, and the end of the function compares against
    // it.
    std::memcpy(boneBefore, area.boneBlock, sizeof boneBefore);
    BoneInfo_AudioArea(&area, p, uint16_t(bone));
    // It copies the flags just set for p, so it must follow the three calls that set them.
    ContralateralUnmaskedBone_SynchFlags(area, p, bone, oldBone);

    if (reflex) {
        // A reflex ends here with a single field written; the average, the masking and the last
        // updated field belong to pure tones.
        if (!WritableOrNoted(table)) return;
        PA_SetIntegerField(table, field, EncodeOrDecode_NR_dBLevel(level, uint8_t(noResponse)));
        if (PA_GetLastError() != 0) EntryError_TM_1(kReport, int16_t(p + kWriteDetail));
        return;
    }
    if (!WritableOrNoted(table)) return;
    const int16_t encoded = EncodeOrDecode_NR_dBLevel(level, uint8_t(noResponse));
    PA_SetIntegerField(table, field, encoded);
    // Set before the other ear is written, because that step adds its own field to this number.
    area.lastUpdatedField = field;
    if (PA_GetLastError() != 0) {
        EntryError_TM_1(kReport, int16_t(p + kWriteDetail));
        return;
    }
    ContralateralUnmaskedBone_SynchFields(area, p, encoded, bone, oldBone);
    // This follows the write above because WriteTinnitus compares the two ears' levels as they
    // stand in the record.
    if (frequency > 0) WriteTinnitus(area, p, encoded, frequency, noResponse, comment, both);
    // The upload waits until the bone and tinnitus steps have finished changing flags, so that it
    // includes them.
    UploadAllAudioAreaFlags(area);
    PureToneAverage_2(area, p, false);

    const int16_t cpField = GetPureToneFieldNum_FromAudioPos(cp);
    // Read after the other ear has been synchronised, so this sees its new value rather than the
    // one before this entry.
    const bool otherEarEmpty = cpField > 0 && PA_GetIntegerField(table, cpField) == kEmptyLevel;
    const bool boneTied = IsUnmaskedBone(p) && (bone != 0 || oldBone != 0) && cpField > 0;
    if (eraseOwn) {
        RemoveOwnMasking(field);
        // This holds an audio position, not a field number; the conversion is made when the
        // command asks for it.
        area.lastErasedMaskedField = p;
    } else if (eraseTwin) {
        area.lastErasedMaskedField = p + kSlots;
        RemoveMaskingMarker(twinKey);
        if (boneTied && otherEarEmpty) {
            // With two markers removed, the other ear's position is packed above the first:
            // positions 12 and 205 give 205012.
            area.lastErasedMaskedField += int32_t(cp + kSlots) * 1000;
            RemoveMaskingMarker(int16_t(cpField + kSlots));
        }
    } else {
        // -1 records that this entry erased no masking, so an earlier erasure is not reported
        // again.
        area.lastErasedMaskedField = -1;
        if (comment == 6) SetMaskingMarker(twinKey);
        if (boneTied && !otherEarEmpty) SetMaskingMarker(int16_t(cpField + kSlots));
    }
    // The bone text is rewritten only when the entry really changed the bone data.
    if (std::memcmp(boneBefore, area.boneBlock, sizeof boneBefore) != 0)
        WriteText(table, Field(kBoneInfoTextFldNum), CreateBoneTextInfo());
}

int32_t GetLastErased_MaskedPureToneFieldNum_RelativePos(AudioAreaData& area) {
    if (area.lastErasedMaskedField == -1) return -1;
    // 205012 splits into 205 and 12, and a high part of 0 means that one position was erased. Each
    // part is converted on its own before packing again, since converting the packed number would
    // mix the two.
    const int32_t hi = area.lastErasedMaskedField / 1000, lo = area.lastErasedMaskedField % 1000;
    int32_t value = GetExternalStructureRelativePureToneFieldPos_FromAudioPos(int16_t(lo));
    if (hi > 0) value += 1000 * int32_t(GetExternalStructureRelativePureToneFieldPos_FromAudioPos(int16_t(hi)));
    return value;
}

void Entry_GetLastErased_PureToneMaskFieldNumPos(PA_PluginParameters params) {
    AudioAreaLock area(PA_GetLongParameter(params, 1));
    if (!area) {
        // An area that cannot be found is reported and answered with -1, the same answer as when
        // nothing was erased.
        EntryError_TM_1(writer::kAreaReport, 0);
        PA_ReturnLong(params, -1);
        return;
    }
    PA_ReturnLong(params, GetLastErased_MaskedPureToneFieldNum_RelativePos(*area));
}

void Entry_GetLastUpdatedPTFieldNums(PA_PluginParameters params) {
    AudioAreaLock area(PA_GetLongParameter(params, 1));
    if (!area) {
        EntryError_TM_1(writer::kAreaReport, 0);
        PA_ReturnLong(params, 0);
        return;
    }
    // The answer may hold two fields: the remainder by 1000 is the entered ear's and the quotient,
    // when not 0, the other ear's.
    PA_ReturnLong(params, area->lastUpdatedField);
}

}  // namespace tonemap
