// The interlacing filter: 'INTR' groups of K = 3N + 1 units of 2,048 bytes,
// unit j stored in slot (j * N) mod K.
#include "toolbox/streams/archive/VInterlacingStream.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/toolbox/Memory.h"
#include "toolbox/streams/archive/ArchiveFilterModes.h"

namespace {
using namespace archive_modes;
}  // namespace

// A factor that is not positive or is above the maximum leaves 0 units per group, which Open takes
// as the sign to refuse it.
VInterlacingStream::VInterlacingStream(VStream* underlying, int32_t factor)
    : fUnderlying(underlying),
      fFactor(factor > 0 ? uint32_t(factor) : 0),
      fUnitsPerGroup(factor > 0 && uint32_t(factor) <= kInterlaceMaxFactor ? 3 * uint32_t(factor) + 1 : 0) {}

VInterlacingStream::~VInterlacingStream() { ReleaseBuffers(); }

// N and 3N + 1 have no common divisor, so the K units fall into K different slots. For N = 2,
// units 0 to 6 go to slots 0, 2, 4, 6, 1, 3, 5. The product is taken in 64 bits so that it cannot
// overflow before the remainder.
uint32_t VInterlacingStream::SlotOfUnit(uint32_t j) const {
    return fUnitsPerGroup == 0 ? 0 : uint32_t((uint64_t(j) * fFactor) % fUnitsPerGroup);
}

// Takes only the buffers still missing. If one fails, the others stay allocated, and Open releases
// them. The group buffer has to start as zeros, because PutUnit writes it whole, unused slots
// included.
bool VInterlacingStream::AllocateBuffers() {
    if (!fGroup) fGroup = static_cast<uint8_t*>(mac::NewPtrClear(int32_t(fGroupSize)));
    if (!fWork) fWork = static_cast<uint8_t*>(mac::NewPtrClear(int32_t(fGroupSize)));
    if (!fUnit) fUnit = static_cast<uint8_t*>(mac::NewPtrClear(int32_t(fUnitSize)));
    return fGroup && fWork && fUnit;
}

void VInterlacingStream::ReleaseBuffers() {
    for (uint8_t** p : {&fGroup, &fWork, &fUnit}) {
        if (*p) mac::DisposePtr(*p);
        *p = nullptr;
    }
}

// ---- opening and closing

int16_t VInterlacingStream::Open(bool writing) {
    if (fMode != kModeClosed) return kStreamErrAlreadyOpen;
    if (!fUnderlying) return kStreamErrMissing;
    // The factor is part of the archive's settings: a reader takes it from
    // the archive, where an impossible one means damage.
    if (fUnitsPerGroup == 0) return writing ? kStreamErrNotSupported : kStreamErrDamaged;
    fGroupSize = fUnitsPerGroup * fUnitSize;
    if (!AllocateBuffers()) {
        ReleaseBuffers();
        return kStreamErrMemory;
    }
    // The underlying stream is opened last, so a failure here has only the buffers to undo and
    // leaves this stream closed.
    int16_t err = writing ? fUnderlying->OpenWriting() : fUnderlying->OpenReading();
    if (err != kStreamNoErr) {
        ReleaseBuffers();
        return err;
    }
    fError = kStreamNoErr;
    fSlot = 0;
    fGroupNumber = 0;
    // Has two meanings: while writing, the units put into the group so far; while reading, the
    // valid bytes of the group in memory.
    fUnitsOrValid = 0;
    fReadOffset = 0;
    fUnitFill = 0;
    fMode = writing ? kModeWriting : kModeReading;
    return kStreamNoErr;
}

int16_t VInterlacingStream::OpenWriting() { return Open(true); }

int16_t VInterlacingStream::OpenReading() { return Open(false); }

int16_t VInterlacingStream::CloseWriting(bool) {
    if (fMode != kModeWriting) return NotWritingError(fMode);
    // Writes the last group even when no bytes are waiting; its count of valid bytes is then 0,
    // which ReadGroup accepts. After an earlier error nothing more is written. The buffers may
    // only go after this step.
    if (fError == kStreamNoErr) PutUnit(true);
    ReleaseBuffers();
    return FinishClose(fUnderlying, fError, fMode, true);
}

int16_t VInterlacingStream::CloseReading() {
    if (fMode != kModeReading) return NotReadingError(fMode);
    ReleaseBuffers();
    return FinishClose(fUnderlying, fError, fMode, false);
}

// ---- writing

int16_t VInterlacingStream::DoPutData(const void* p, int32_t count) {
    if (fMode == kModeReading) return kStreamErrNotWriting;
    if (fMode != kModeWriting) return kStreamErrNotOpen;
    if (fError != kStreamNoErr) return fError;
    auto* src = static_cast<const uint8_t*>(p);
    uint32_t left = count > 0 && src ? uint32_t(count) : 0;
    while (left > 0 && fError == kStreamNoErr) {
        uint32_t n = std::min(left, fUnitSize - fUnitFill);
        std::memcpy(fUnit + fUnitFill, src, n);
        fUnitFill += n;
        src += n;
        left -= n;
        // A full unit is passed on at once, so the unit buffer has room again at each turn of the
        // loop, and the unit left for the close is a partial or empty one.
        if (fUnitFill == fUnitSize) PutUnit(false);
    }
    return fError;
}

int16_t VInterlacingStream::PutUnit(bool last) {
    if (!last && fUnitFill < fUnitSize) return kStreamNoErr;
    std::memcpy(fGroup + fSlot * fUnitSize, fUnit, last ? fUnitFill : fUnitSize);
    ++fUnitsOrValid;
    if (fUnitsOrValid < fUnitsPerGroup && !last) {
        fSlot += fFactor;
        // Slot and factor are both below K, so one subtraction does the work of the remainder and
        // gives the same slots as SlotOfUnit.
        if (fSlot >= fUnitsPerGroup) fSlot -= fUnitsPerGroup;
        fUnitFill = 0;
        return kStreamNoErr;
    }
    ++fGroupNumber;
    fUnderlying->PutLong(kInterlaceTag);
    fUnderlying->PutLong(int32_t(fGroupNumber));
    // The valid bytes of the group: full units plus the fill of the last. With N = 1, 5,000 bytes
    // make two full units and one of 904, so the count is 2 * 2,048 + 904 = 5,000, while all 8,192
    // bytes of the group are written.
    fUnderlying->PutLong(int32_t((fUnitsOrValid - 1) * fUnitSize + fUnitFill));
    fUnderlying->PutData(fGroup, int32_t(fGroupSize));
    RecordError(fUnderlying->GetError());
    // Keeps bytes of this group from turning up in the unused slots of the next one.
    std::memset(fGroup, 0, fGroupSize);
    fUnitsOrValid = 0;
    fSlot = 0;
    fUnitFill = 0;
    return fError;
}

// ---- reading

int16_t VInterlacingStream::ReadGroup() {
    uint32_t tag = uint32_t(fUnderlying->GetLong());
    if (fUnderlying->GetError() == kStreamNoErr && tag == uint32_t(kInterlaceTagReversed)) {
        fUnderlying->SetByteOrder(kByteOrderBig, kByteOrderLittle);
    } else if (fUnderlying->GetError() == kStreamNoErr && tag != uint32_t(kInterlaceTag)) {
        RecordError(kStreamErrDamaged);
        return fError;
    }
    uint32_t number = uint32_t(fUnderlying->GetLong());
    uint32_t valid = uint32_t(fUnderlying->GetLong());
    if (fUnderlying->GetError() != kStreamNoErr) {
        RecordError(fUnderlying->GetError());
        return fError;
    }
    // Groups come numbered from 1 without a gap, and hold at most K units.
    if (number != fGroupNumber + 1 || valid > fGroupSize) {
        RecordError(kStreamErrDamaged);
        return fError;
    }
    int32_t got = int32_t(fGroupSize);
    int16_t err = fUnderlying->DoGetData(fGroup, &got);
    // A group is stored at full size whatever its valid count, so a short read is a failure even
    // when the underlying stream reports none.
    if (uint32_t(got) != fGroupSize) {
        RecordError(err != kStreamNoErr ? err : kStreamErrEndOfData);
        return fError;
    }
    fGroupNumber = number;
    uint32_t remaining = valid;
    // Walks the slots in the writer's order and lays the units side by side in the work buffer.
    // For 5,000 valid bytes it copies 2,048, 2,048 and 904; for 0 it copies nothing.
    for (uint32_t j = 0, slot = 0; remaining > 0; ++j) {
        uint32_t n = std::min(remaining, fUnitSize);
        std::memcpy(fWork + j * fUnitSize, fGroup + slot * fUnitSize, n);
        remaining -= n;
        slot += fFactor;
        if (slot >= fUnitsPerGroup) slot -= fUnitsPerGroup;
    }
    // The ordered bytes become the group that DoGetData reads from, without another copy; the old
    // buffer serves as work space for the next group.
    std::swap(fGroup, fWork);
    fUnitsOrValid = valid;
    fReadOffset = 0;
    return fError;
}

int16_t VInterlacingStream::DoGetData(void* p, int32_t* count) {
    const int32_t want = count && *count > 0 ? *count : 0;
    if (count) *count = 0;
    if (fMode != kModeReading) return NotReadingError(fMode);
    if (!p || !count) return fError;
    auto* dst = static_cast<uint8_t*>(p);
    uint32_t done = 0;
    while (done < uint32_t(want) && fError == kStreamNoErr) {
        // A new group is read only when more bytes are wanted, so a read that ends with a group
        // does not touch what follows. A group without valid bytes just leads to the next one. On
        // an error the count still tells how many bytes were delivered.
        if (fReadOffset < fUnitsOrValid) {
            uint32_t n = std::min(fUnitsOrValid - fReadOffset, uint32_t(want) - done);
            std::memcpy(dst + done, fGroup + fReadOffset, n);
            fReadOffset += n;
            done += n;
        } else {
            ReadGroup();
        }
    }
    *count = int32_t(done);
    return fError;
}
