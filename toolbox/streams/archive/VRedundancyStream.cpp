// The redundancy filter: 'RDCY' groups of R secured data blocks and their
// parity block, and the repair of one damaged block per group.
#include "toolbox/streams/archive/VRedundancyStream.h"

#include <algorithm>
#include <cstring>

#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/streams/VPtrStream.h"
#include "toolbox/streams/archive/ArchiveFilterModes.h"

namespace {

using namespace archive_modes;

// Offsets within one 2,048-byte block: a 4-byte tag, a 4-byte count, 2,024 data bytes from 8 on,
// and the 16 digest bytes from 2,032 to the end. The older layout uses the same offsets but splits
// the count field into two 16-bit halves.
constexpr uint32_t kTagOffset = 0;
constexpr uint32_t kCountOffset = 4;
constexpr uint32_t kDataOffset = 8;
constexpr uint32_t kDigestOffset = kDataOffset + kSecuredBlockCapacity;  // 2,032

// The digest over a data area followed by the given trailer bytes.
void DigestOf(const uint8_t* data, const uint8_t* trailer, int32_t trailerSize, uint8_t out[16]) {
    VChecksumMD5 md5;
    md5.Update(data, int32_t(kSecuredBlockCapacity));
    md5.Update(trailer, trailerSize);
    md5.Final(out);
}

// The count is hashed in little-endian order whatever order the block stores it in, so blocks from
// either kind of writer verify with the same code. The tag is not part of the digest.
void DigestWithCount(const uint8_t* data, uint32_t count, uint8_t out[16]) {
    uint8_t trailer[4];
    mac::StoreLE32(trailer, count);
    DigestOf(data, trailer, 4, out);
}

}  // namespace

// ---- the secured data block

VSecuredBlock::VSecuredBlock(int32_t blockSize) : fCapacity(blockSize > 24 ? uint32_t(blockSize - 24) : 0) {
    // A size of 24 or less leaves no data area: the capacity is 0 and nothing is allocated. A null
    // fData makes ReadFrom and WriteTo return kStreamErrMemory.
    if (fCapacity > 0) fData = static_cast<uint8_t*>(mac::NewPtrClear(blockSize));
}

VSecuredBlock::~VSecuredBlock() {
    if (fData) mac::DisposePtr(fData);
}

int16_t VSecuredBlock::ReadFrom(VStream* in) {
    if (!in) return kStreamErrMissing;
    if (!fData) return kStreamErrMemory;
    int32_t size = in->GetSize();
    int32_t pos = in->GetPos();
    uint32_t available = size > pos && pos >= 0 ? uint32_t(size - pos) : 0;
    // A used count of 0 marks the start of a new block. With any other count the call appends
    // behind the bytes already held.
    if (fUsedCount == 0) {
        ++fBlockNumber;
        std::memset(fData, 0, fCapacity);
    }
    uint32_t room = fCapacity - fUsedCount;
    int32_t n = int32_t(std::min(available, room));
    int16_t err = in->DoGetData(fData + fUsedCount, &n);
    fUsedCount += uint32_t(n);
    return err;
}

void VSecuredBlock::ComputeDigest(uint8_t out[16], int32_t tag) {
    if (!out || !fData || fCapacity == 0) return;
    fChecksum.Reset();
    fChecksum.Update(fData, int32_t(fCapacity));
    uint8_t trailer[4];
    if (tag == kOldSecuredBlockTag || tag == kOldSecuredBlockTagReversed) {
        mac::StoreLE16(trailer, uint16_t(fBlockNumber));
        mac::StoreLE16(trailer + 2, uint16_t(fUsedCount));
    } else {
        // For a used count of 100 the trailer bytes are 64 00 00 00 in hex.
        mac::StoreLE32(trailer, fUsedCount);
    }
    fChecksum.Update(trailer, 4);
    fChecksum.Final(out);
}

int16_t VSecuredBlock::WriteTo(VStream* out) {
    if (!out) return kStreamErrMissing;
    if (!fData) return kStreamErrMemory;
    if (fCapacity == 0) return kStreamErrNoFileSize;
    ComputeDigest(fDigest, kSecuredBlockTag);
    out->PutLong(kSecuredBlockTag);
    out->PutLong(int32_t(fUsedCount));
    out->PutData(fData, int32_t(fCapacity));
    int16_t err = out->PutData(fDigest, 16);
    // The next ReadFrom therefore starts a new block. The data area itself keeps its old bytes
    // until then, or until Clear.
    fUsedCount = 0;
    return err;
}

void VSecuredBlock::Clear() {
    if (fData) std::memset(fData, 0, fCapacity);
}

// ---- the parity block

VSecuredChecksumBlock::VSecuredChecksumBlock(int32_t blockSize)
    : fCapacity(blockSize > 24 ? uint32_t(blockSize - 24) : 0) {
    if (fCapacity > 0) fParity = static_cast<uint8_t*>(mac::NewPtrClear(blockSize));
}

VSecuredChecksumBlock::~VSecuredChecksumBlock() {
    if (fParity) mac::DisposePtr(fParity);
}

// Must run before the block's WriteTo, which resets the used count that is folded in here. Used
// counts of 2,024 and 100 give a count parity of 1,932, and 1,932 ^ 100 gives back 2,024.
void VSecuredChecksumBlock::Accumulate(const VSecuredBlock& block) {
    ++fBlockCount;
    if (fParity && block.GetData()) {
        uint32_t n = std::min(fCapacity, block.GetCapacity());
        for (uint32_t i = 0; i < n; ++i) fParity[i] ^= block.GetData()[i];
    }
    fCountParity ^= block.GetUsedCount();
}

// The parity block carries the same tag and layout as a data block; only its place after the R
// data blocks tells it apart. Its count field is an exclusive-or, so it may exceed the capacity:
// 2,024 ^ 23 is 2,047.
int16_t VSecuredChecksumBlock::WriteTo(VStream* out) {
    if (!out) return kStreamErrMissing;
    if (!fParity) return kStreamErrMemory;
    uint8_t digest[16];
    DigestWithCount(fParity, fCountParity, digest);
    out->PutLong(kSecuredBlockTag);
    out->PutLong(int32_t(fCountParity));
    out->PutData(fParity, int32_t(fCapacity));
    return out->PutData(digest, 16);
}

// A block count of 0 is also what tells the writer that the next block must be preceded by a group
// tag.
void VSecuredChecksumBlock::Clear() {
    fBlockCount = 0;
    fCountParity = 0;
    if (fParity) std::memset(fParity, 0, fCapacity);
}

// ---- the filter

VRedundancyStream::VRedundancyStream(VStream* underlying, int32_t redundancy)
    : fUnderlying(underlying),
      fRedundancy(redundancy > 0 && uint32_t(redundancy) <= kRedundancyMaxFactor ? uint32_t(redundancy) : 0),
      fDataBlock(int32_t(kSecuredBlockSize)),
      fParityBlock(int32_t(kSecuredBlockSize)) {}

VRedundancyStream::~VRedundancyStream() { ReleaseBuffers(); }

// The pointers are nulled so that a second call, such as the destructor's after a close, frees
// nothing twice.
void VRedundancyStream::ReleaseBuffers() {
    if (fGroup) mac::DisposePtr(fGroup);
    if (fDelivery) mac::DisposePtr(fDelivery);
    fGroup = nullptr;
    fDelivery = nullptr;
}

int16_t VRedundancyStream::OpenWriting() {
    if (fMode != kModeClosed) return kStreamErrAlreadyOpen;
    if (!fUnderlying) return kStreamErrMissing;
    if (fRedundancy == 0) return kStreamErrNotSupported;
    // When writing, fGroup gathers the data bytes of just one block; the tag, count and digest are
    // added by WriteTo.
    fUnit = kSecuredBlockCapacity;
    fGroup = static_cast<uint8_t*>(mac::NewPtrClear(int32_t(fUnit)));
    fDelivery = static_cast<uint8_t*>(mac::NewPtrClear(int32_t(fUnit)));
    // The two block objects allocate in their constructors, which cannot return an error, so a
    // failure there is reported here, before the underlying stream is opened.
    if (!fGroup || !fDelivery || !fDataBlock.GetData() || !fParityBlock.GetParity()) {
        ReleaseBuffers();
        return kStreamErrMemory;
    }
    int16_t err = fUnderlying->OpenWriting();
    if (err != kStreamNoErr) {
        ReleaseBuffers();
        return err;
    }
    fError = kStreamNoErr;
    fFill = 0;
    // ReadFrom would append to a leftover count instead of starting a new block.
    fDataBlock.SetUsedCount(0);
    fDataBlock.SetBlockNumber(0);
    fParityBlock.Clear();
    fMode = kModeWriting;
    return kStreamNoErr;
}

int16_t VRedundancyStream::OpenReading() {
    if (fMode != kModeClosed) return kStreamErrAlreadyOpen;
    if (!fUnderlying) return kStreamErrMissing;
    // R comes from the archive: an impossible one means damage.
    if (fRedundancy == 0) return kStreamErrDamaged;
    fUnit = kSecuredBlockSize;
    // The group tag, R data blocks and the parity block. With R = 3 this is 4 + 4 * 2,048 = 8,196
    // bytes.
    fGroupSize = 4 + (fRedundancy + 1) * kSecuredBlockSize;
    fGroup = static_cast<uint8_t*>(mac::NewPtrClear(int32_t(fGroupSize)));
    fDelivery = static_cast<uint8_t*>(mac::NewPtrClear(int32_t(fGroupSize)));
    if (!fGroup || !fDelivery) {
        ReleaseBuffers();
        return kStreamErrMemory;
    }
    int16_t err = fUnderlying->OpenReading();
    if (err != kStreamNoErr) {
        ReleaseBuffers();
        return err;
    }
    fError = kStreamNoErr;
    // Fill and delivery offset both 0 mean that nothing is waiting, so the first DoGetData loads a
    // group.
    fFill = 0;
    fDeliveryOffset = 0;
    fMode = kModeReading;
    return kStreamNoErr;
}

// ---- writing

int16_t VRedundancyStream::EmitBlock() {
    // No block accumulated yet means that a group starts here, and its tag comes first.
    if (fParityBlock.GetBlockCount() == 0) fUnderlying->PutLong(kRedundancyTag);
    VPtrStream gathered(fGroup, int32_t(fUnit));
    gathered.OpenReading();
    fDataBlock.ReadFrom(&gathered);
    gathered.CloseReading();
    // Accumulated before it is written, because WriteTo sets the used count to 0.
    fParityBlock.Accumulate(fDataBlock);
    fDataBlock.WriteTo(fUnderlying);
    fFill = 0;
    if (fParityBlock.GetBlockCount() == fRedundancy) {
        fParityBlock.WriteTo(fUnderlying);
        fParityBlock.Clear();
    }
    // The results of the single puts above are not looked at; the underlying stream's error is
    // picked up once here.
    RecordError(fUnderlying->GetError());
    return fError;
}

// Cuts the input into units of 2,024 bytes. Starting empty, 5,000 bytes emit two blocks and leave
// 952 bytes in fGroup for the next call or for CloseWriting.
int16_t VRedundancyStream::DoPutData(const void* p, int32_t count) {
    if (fMode == kModeReading) return kStreamErrNotWriting;
    if (fMode != kModeWriting) return kStreamErrNotOpen;
    if (fError != kStreamNoErr) return fError;
    auto* src = static_cast<const uint8_t*>(p);
    uint32_t left = count > 0 && src ? uint32_t(count) : 0;
    while (left > 0 && fError == kStreamNoErr) {
        uint32_t room = fUnit - fFill;
        uint32_t n = std::min(left, room);
        std::memcpy(fGroup + fFill, src, n);
        fFill += n;
        src += n;
        left -= n;
        // A full unit goes out at once, so there is room for at least one byte at the top of each
        // pass.
        if (fFill == fUnit) EmitBlock();
    }
    return fError;
}

int16_t VRedundancyStream::CloseWriting(bool) {
    // A reader keeps its buffers: it may go on reading.
    if (fMode != kModeWriting) return kStreamErrNotOpen;
    // After an earlier error nothing more is written, but the buffers are still released and
    // FinishClose still runs.
    if (fError == kStreamNoErr) {
        // A last block is written even when nothing is gathered. With R = 2 and exactly 4,048
        // bytes, the first group is already complete, so a second one follows whose blocks all
        // have a used count of 0.
        if (fParityBlock.GetBlockCount() == 0) fUnderlying->PutLong(kRedundancyTag);
        // The last block: what was gathered, the rest of its area zero.
        std::memset(fGroup + fFill, 0, fUnit - fFill);
        fDataBlock.SetUsedCount(0);
        VPtrStream gathered(fGroup, int32_t(fUnit));
        gathered.OpenReading();
        fDataBlock.ReadFrom(&gathered);
        gathered.CloseReading();
        // ReadFrom took the whole padded area and counted 2,024 bytes. The true count must be set
        // before Accumulate and WriteTo, or the reader would deliver the padding as data.
        fDataBlock.SetUsedCount(fFill);
        fParityBlock.Accumulate(fDataBlock);
        fDataBlock.WriteTo(fUnderlying);
        // WriteTo leaves the data in place, so the area is zeroed for the filler blocks below.
        fDataBlock.Clear();
        // Fills the group up to R blocks, since the reader only accepts whole groups. With R = 4
        // and one block in the group, three empty ones follow. Zero data and a zero count leave
        // the parity unchanged.
        while (fParityBlock.GetBlockCount() < fRedundancy && fUnderlying->GetError() == kStreamNoErr) {
            // The filler blocks do not pass through ReadFrom, which otherwise advances the number.
            fDataBlock.SetBlockNumber(fDataBlock.GetBlockNumber() + 1);
            fDataBlock.SetUsedCount(0);
            fParityBlock.Accumulate(fDataBlock);
            fDataBlock.WriteTo(fUnderlying);
        }
        fParityBlock.WriteTo(fUnderlying);
        fParityBlock.Clear();
        RecordError(fUnderlying->GetError());
    }
    ReleaseBuffers();
    return FinishClose(fUnderlying, fError, fMode, true);
}

// ---- reading

int16_t VRedundancyStream::CloseReading() {
    if (fMode != kModeReading) return NotReadingError(fMode);
    ReleaseBuffers();
    return FinishClose(fUnderlying, fError, fMode, false);
}

// Checks the data blocks of the group in fGroup and has a single damaged one rebuilt. The parity
// block is not examined unless a repair needs it.
bool VRedundancyStream::VerifyGroup() {
    // The reversed tag comes from a big-endian writer; each block's own tag
    // then tells how its count is stored.
    const uint32_t tag = mac::Load32(fGroup, false);
    if (tag != uint32_t(kRedundancyTag) && tag != uint32_t(kRedundancyTagReversed)) {
        RecordError(kStreamErrDamaged);
        return false;
    }
    uint8_t* const blocks = fGroup + 4;
    int64_t damaged = -1;
    bool damagedOld = false;
    uint8_t digest[16] = {};
    for (uint32_t i = 0; i < fRedundancy; ++i) {
        uint8_t* b = blocks + i * kSecuredBlockSize;
        const uint32_t blockTag = mac::Load32(b + kTagOffset, false);
        bool good = false;
        bool old = false;
        uint32_t used = 0;
        if (blockTag == uint32_t(kSecuredBlockTag) || blockTag == uint32_t(kSecuredBlockTagReversed)) {
            used = mac::Load32(b + kCountOffset, blockTag == uint32_t(kSecuredBlockTagReversed));
            DigestWithCount(b + kDataOffset, used, digest);
            // The bound matters as well as the digest: ExtractGroup copies this many bytes out of
            // the data area.
            good = used <= kSecuredBlockCapacity;
        } else if (blockTag == uint32_t(kOldSecuredBlockTag) || blockTag == uint32_t(kOldSecuredBlockTagReversed)) {
            const bool big = blockTag == uint32_t(kOldSecuredBlockTagReversed);
            // The older layout holds a 16-bit block number and a 16-bit used count. The number
            // serves only to recompute the digest.
            const uint16_t number = mac::Load16(b + kCountOffset, big);
            used = mac::Load16(b + kCountOffset + 2, big);
            uint8_t trailer[4];
            mac::StoreLE16(trailer, number);
            mac::StoreLE16(trailer + 2, uint16_t(used));
            DigestOf(b + kDataOffset, trailer, 4, digest);
            good = used <= kSecuredBlockCapacity;
            old = true;
        }
        // A foreign tag leaves the block damaged; it is still 2,048 bytes long.
        good = good && std::memcmp(digest, b + kDigestOffset, 16) == 0;
        if (good) {
            // Normalised in place, so that extraction reads one layout.
            mac::StoreLE32(b + kTagOffset, uint32_t(kSecuredBlockTag));
            // RepairBlock relies on this too: it reads the other blocks' counts as 32-bit
            // little-endian values without looking at their tags.
            mac::StoreLE32(b + kCountOffset, used);
            continue;
        }
        // One parity block can restore only one missing block, so a second damaged one ends the
        // check.
        if (damaged >= 0) {
            RecordError(kStreamErrDamaged);
            return false;
        }
        damaged = i;
        damagedOld = old;
    }
    if (damaged < 0) return true;
    // Called only after the loop, when all the other blocks have been verified and normalised.
    return RepairBlock(uint32_t(damaged), damagedOld);
}

// Exclusive-or of the parity with the R - 1 good blocks leaves the missing one, for the data and
// the used count alike. With counts 2,024, 100 and 0 the parity count is 1,932; if the first block
// is lost, 1,932 ^ 100 ^ 0 restores 2,024.
bool VRedundancyStream::RepairBlock(uint32_t index, bool oldLayout) {
    uint8_t* const blocks = fGroup + 4;
    uint8_t* const parity = blocks + fRedundancy * kSecuredBlockSize;
    const uint32_t parityTag = mac::Load32(parity + kTagOffset, false);
    const bool parityBig = parityTag == uint32_t(kSecuredBlockTagReversed);
    const uint32_t countParity = mac::Load32(parity + kCountOffset, parityBig);
    uint8_t digest[16];
    DigestWithCount(parity + kDataOffset, countParity, digest);
    // A parity block that fails here is still used: its data may be whole, and the target's own
    // digest can then confirm the result.
    const bool parityIntact =
        (parityTag == uint32_t(kSecuredBlockTag) || parityBig) && std::memcmp(digest, parity + kDigestOffset, 16) == 0;

    uint8_t* const target = blocks + index * kSecuredBlockSize;
    uint8_t* const data = target + kDataOffset;
    // Rebuilt in place over the damaged data. The target's stored digest is left alone because it
    // is compared below.
    std::memcpy(data, parity + kDataOffset, kSecuredBlockCapacity);
    uint32_t used = countParity;
    for (uint32_t i = 0; i < fRedundancy; ++i) {
        if (i == index) continue;
        const uint8_t* b = blocks + i * kSecuredBlockSize;
        for (uint32_t k = 0; k < kSecuredBlockCapacity; ++k) data[k] ^= b[kDataOffset + k];
        used ^= mac::Load32(b + kCountOffset, false);
    }
    // The rebuilt block must match its own digest; when the damage hit that
    // digest instead, an intact parity block vouches for the rebuilt data.
    DigestWithCount(data, used, digest);
    // An older block's digest also covers its block number, so it cannot be compared with this
    // one; such a block needs an intact parity block.
    const bool matches = !oldLayout && std::memcmp(digest, target + kDigestOffset, 16) == 0;
    if (used > kSecuredBlockCapacity || !(matches || parityIntact)) {
        RecordError(kStreamErrDamaged);
        return false;
    }
    mac::StoreLE32(target + kTagOffset, uint32_t(kSecuredBlockTag));
    mac::StoreLE32(target + kCountOffset, used);
    return true;
}

// Packs the used parts of the blocks together in fDelivery. Used counts of 2,024, 952 and 0 give a
// fill of 2,976. When reading, fFill counts these deliverable bytes, not gathered ones.
void VRedundancyStream::ExtractGroup() {
    fFill = 0;
    fDeliveryOffset = 0;
    const uint8_t* blocks = fGroup + 4;
    for (uint32_t i = 0; i < fRedundancy; ++i) {
        const uint8_t* b = blocks + i * kSecuredBlockSize;
        const uint32_t used = std::min(mac::Load32(b + kCountOffset, false), kSecuredBlockCapacity);
        std::memcpy(fDelivery + fFill, b + kDataOffset, used);
        fFill += used;
    }
}

int16_t VRedundancyStream::DoGetData(void* p, int32_t* count) {
    const int32_t want = count && *count > 0 ? *count : 0;
    // Cleared before the checks, so that an early return reports no bytes.
    if (count) *count = 0;
    if (fMode != kModeReading) return NotReadingError(fMode);
    if (!p || !count) return fError;
    auto* dst = static_cast<uint8_t*>(p);
    uint32_t done = 0;
    while (done < uint32_t(want) && fError == kStreamNoErr) {
        if (fDeliveryOffset < fFill) {
            uint32_t n = std::min(fFill - fDeliveryOffset, uint32_t(want) - done);
            std::memcpy(dst + done, fDelivery + fDeliveryOffset, n);
            fDeliveryOffset += n;
            done += n;
            continue;
        }
        int32_t got = int32_t(fGroupSize);
        int16_t err = fUnderlying->DoGetData(fGroup, &got);
        // Anything short of a whole group ends the reading. Bytes copied earlier in this call
        // still count: asking for 5,000 when 2,976 remain yields 2,976 together with the error.
        if (uint32_t(got) != fGroupSize) {
            RecordError(err != kStreamNoErr ? err : kStreamErrEndOfData);
            break;
        }
        // A group whose used counts are all 0 leaves nothing to deliver, and the loop goes on to
        // the next group.
        if (VerifyGroup()) ExtractGroup();
    }
    *count = int32_t(done);
    return fError;
}
