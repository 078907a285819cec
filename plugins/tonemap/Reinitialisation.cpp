// Pure-tone field re-initialisation (see Reinitialisation.h).
#include "plugins/tonemap/Reinitialisation.h"

#include <cstring>
#include <optional>

#include "plugins/tonemap/AudioArea.h"
#include "plugins/tonemap/Averages.h"
#include "plugins/tonemap/FlagFields.h"
#include "plugins/tonemap/Masking.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/PureToneWriter.h"
#include "plugins/tonemap/RecordFields.h"

namespace tonemap {

namespace reinit {

// The caller's area, or a record of the call's own when it has none.
class AreaForCall {
public:
    // A temporary record is made only when the caller's area cannot be locked, and it is then
    // locked like a given one.
    explicit AreaForCall(int32_t area) : given_(area) {
        if (given_) return;
        temporary_ = NewAudioAreaRecord(true);
        own_.emplace(temporary_);
    }
    ~AreaForCall() {
        // The lock must go before the record it holds is disposed of; left to the member
        // destructors, it would be released only after this body.
        own_.reset();
        DeinitAudioInternalData(temporary_);
    }
    AreaForCall(const AreaForCall&) = delete;
    AreaForCall& operator=(const AreaForCall&) = delete;
    // Null when there is neither a given area nor a lockable temporary one, so callers must test
    // it.
    AudioAreaData* Get() {
        if (given_) return &*given_;
        return own_ && *own_ ? &**own_ : nullptr;
    }
    bool Temporary() const { return !given_; }

private:
    AudioAreaLock given_;
    PA_Handle temporary_ = 0;
    // Optional because the lock can be made only once the temporary handle exists.
    std::optional<AudioAreaLock> own_;
};

}  // namespace reinit

// Returns 0 in every case, also when the record is locked, so the result does not tell whether
// anything was reset.
int16_t Reinit_AllPureToneAssocFields(int32_t areaId) {
    const int16_t table = AudiogramTable();
    if (!WritableOrNoted(table)) return 0;
    for (int16_t p = 0; p <= kLastPureTonePosition; ++p)
        if (const int16_t field = GetPureToneFieldNum_FromAudioPos(p); field > 0)
            PA_SetIntegerField(table, field, kEmptyLevel);
    {
        reinit::AreaForCall area(areaId);
        if (AudioAreaData* a = area.Get()) {
            // Done after the levels are emptied, so that an average worked out from the record
            // does not use the old values.
            for (int16_t k = 0; k < kAverages; ++k) RecalcPTAverage(*a, k);
            constexpr int16_t kBlockBytes = 1 + kNoResponseBlockLength;
            uint8_t mask[kBlockBytes];
            CreateAnNR_Flag_ReflexMask(mask, kBlockBytes);
            for (int16_t i : {1, 3}) {
                uint8_t* block = a->flagBytes + a->flagBlockOffset[i];
                block[0] = uint8_t(kNoResponseBlockLength);
                // The mask here is the counterpart of the one in the reflex reset: reflex bits are
                // kept and the pure-tone ones cleared.
                for (int16_t b = 1; b < kBlockBytes; ++b) block[b] = uint8_t(block[b] & mask[b]);
            }
            for (int16_t i : {0, 2}) {
                uint8_t* block = a->flagBytes + a->flagBlockOffset[i];
                block[0] = uint8_t(kCommentBlockLength);
                // These blocks are cleared whole, with no mask; only the length byte is set again.
                std::memset(block + 1, 0, size_t(kCommentBlockLength));
            }
            a->boneBlock[0] = uint8_t(kBoneBlockLength);
            std::memset(a->boneBlock + 1, 0, size_t(kBoneBlockLength));
            // Comes after all the blocks are changed, so the fields receive the finished state in
            // one go.
            UploadAllAudioAreaFlags(*a);
        }
    }
    WriteText(table, Field(kBoneInfoTextFldNum), "");
    if (const int16_t first = Package().gFirstPureTone_FldNum; first > 0)
        ErasePureToneMasking(first, int16_t(first + kLastPureTonePosition));
    return 0;
}

void Reinit_GroupedPureToneFields(int32_t areaId, int16_t type, int16_t firstSlot, int16_t lastSlot) {
    const int16_t table = AudiogramTable();
    if (type < 0 || type >= kPureToneTypes || firstSlot < 0 || lastSlot >= kSlots || firstSlot > lastSlot ||
        !WritableOrNoted(table))
        return;
    // Both ends lie within one type, since the slots were checked against 0 and kSlots above; type
    // 2 with slots 3 to 5 covers 2 * kSlots + 3 to 2 * kSlots + 5.
    const int16_t from = int16_t(type * kSlots + firstSlot), to = int16_t(type * kSlots + lastSlot);
    for (int16_t p = from; p <= to; ++p)
        if (const int16_t field = GetPureToneFieldNum_FromAudioPos(p); field > 0)
            PA_SetIntegerField(table, field, kEmptyLevel);
    // Testing the first position is enough because the range never crosses into another type.
    if (IsAPureToneAudioPosition(from, eMaskedOnly)) {
        const int16_t low = GetPureToneFieldNum_FromAudioPos(from), high = GetPureToneFieldNum_FromAudioPos(to);
        if (low > 0) ErasePureToneMasking(low, high);
    }
    reinit::AreaForCall area(areaId);
    AudioAreaData* a = area.Get();
    if (a == nullptr) return;
    // The upload below writes all flags, while the loop clears only this range. A temporary area
    // must therefore first take over the record's flags, or those of other positions would be
    // lost.
    if (area.Temporary()) DownloadAllAudioAreaFlags(*a);
    // A type without an average gives a negative index and is skipped.
    if (const int16_t k = GetPureToneAverage_1Type(int16_t(type * kSlots)); k >= 0) RecalcPTAverage(*a, k);
    uint8_t boneBefore[sizeof a->boneBlock];
    // Kept to see after the loop whether any bone value changed.
    std::memcpy(boneBefore, a->boneBlock, sizeof boneBefore);
    for (int16_t p = from; p <= to; ++p) {
        NoResponse_AudioArea(a, p, 0);
        Comment_AudioArea(a, p, 0);
        // The value before clearing is needed by the next call to bring the other ear's flags into
        // line.
        const int16_t old = BoneInfo_AudioArea(a, p, 0);
        ContralateralUnmaskedBone_SynchFlags(*a, p, 0, old);
    }
    UploadAllAudioAreaFlags(*a);
    // A given area whose bone block is unchanged needs no new text; with a temporary one the text
    // is always rewritten.
    if (!area.Temporary() && std::memcmp(boneBefore, a->boneBlock, sizeof boneBefore) == 0) return;
    WriteText(table, Field(kBoneInfoTextFldNum), CreateBoneTextInfo());
}

void Entry_Reinit_AllPureToneAssocFields(PA_PluginParameters params) {
    Reinit_AllPureToneAssocFields(PA_GetLongParameter(params, 1));
}

}  // namespace tonemap
