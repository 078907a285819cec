// The compression filter: 'Comp' blocks of at most 32,768 bytes with MD5
// digests of the uncompressed and of the stored bytes.
#include "toolbox/streams/archive/VCompressStream.h"

#include <algorithm>
#include <cstring>

#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/files/VChecksumMD5.h"
#include "toolbox/streams/archive/ArchiveFilterModes.h"
#include "toolbox/streams/archive/BlockCodecHooks.h"
#include "toolbox/streams/archive/BlockWorkers.h"

namespace {

using namespace archive_modes;

// The fast method's number: its codec needs nothing but its buffers.
constexpr uint32_t kFastBlockMethod = 1;

// Buffers per lane group: the digests of a batch go side by side, in as
// many groups as there are threads to take them.
constexpr size_t kDigestLanes = 8;

}  // namespace

VCompressStream::VCompressStream(VStream* underlying, int32_t method)
    : fUnderlying(underlying), fMethod(uint32_t(method)) {}

VCompressStream::~VCompressStream() {
    if (fMode == kModeWriting && fBlock != nullptr && fError == kStreamNoErr) WriteBlock(true);
    ReleaseBuffers();
}

bool VCompressStream::AllocateBuffers() {
    if (!fPayload) fPayload = static_cast<uint8_t*>(mac::NewPtrClear(int32_t(kCompressPayloadSize * kCompressBatchBlocks)));
    if (!fBlock) fBlock = static_cast<uint8_t*>(mac::NewPtrClear(int32_t(kCompressBlockSize * kCompressBatchBlocks)));
    fSlots.assign(kCompressBatchBlocks, Slot{});
    fCurrent = 0;
    fQueued = 0;
    fServed = nullptr;
    return fPayload != nullptr && fBlock != nullptr;
}

void VCompressStream::ReleaseBuffers() {
    if (fPayload) mac::DisposePtr(fPayload);
    if (fBlock) mac::DisposePtr(fBlock);
    fPayload = nullptr;
    fBlock = nullptr;
    fServed = nullptr;
    fQueued = 0;
}

// Work that may run anywhere goes to the workers, made at the first batch of
// more than one block and kept for the stream's life; the rest, and a batch
// of one, is done on the caller.
void VCompressStream::RunOnSlots(uint32_t count, bool anywhere, void (VCompressStream::*job)(uint32_t)) {
    if (anywhere && count > 1 && !fWorkers) fWorkers = std::make_unique<BlockWorkers>(BlockWorkers::DefaultThreads());
    if (!anywhere || count <= 1 || !fWorkers) {
        for (uint32_t i = 0; i < count; ++i) (this->*job)(i);
        return;
    }
    fWorkers->Run(int32_t(count), [this, job](int32_t i) { (this->*job)(uint32_t(i)); });
}

// Digests touch nothing but their buffers: they go to the workers whatever
// the method, the longest first and dealt out in turn so that the groups
// take about the same time.
void VCompressStream::DigestAll(std::vector<Digestion>& list) {
    if (list.empty()) return;
    std::stable_sort(list.begin(), list.end(), [](const Digestion& a, const Digestion& b) { return a.size > b.size; });
    if (list.size() > kDigestLanes && !fWorkers) fWorkers = std::make_unique<BlockWorkers>(BlockWorkers::DefaultThreads());
    const size_t threads = fWorkers ? size_t(fWorkers->Threads()) + 1 : 1;
    const size_t groups = std::min(threads, (list.size() + kDigestLanes - 1) / kDigestLanes);
    auto digestGroup = [&](int32_t group) {
        std::vector<const uint8_t*> data;
        std::vector<int32_t> sizes;
        std::vector<uint8_t*> digests;
        for (size_t i = size_t(group); i < list.size(); i += groups) {
            data.push_back(list[i].data);
            sizes.push_back(list[i].size);
            digests.push_back(list[i].digest);
        }
        VChecksumMD5::ComputeMany(data.data(), sizes.data(), int32_t(data.size()), digests.data());
    };
    if (groups <= 1 || !fWorkers)
        for (size_t g = 0; g < groups; ++g) digestGroup(int32_t(g));
    else
        fWorkers->Run(int32_t(groups), digestGroup);
}

// ---- opening and closing

int16_t VCompressStream::OpenWriting() {
    if (fMode != kModeClosed) return kStreamErrAlreadyOpen;
    if (!fUnderlying) return kStreamErrMissing;
    if (!AllocateBuffers()) {
        ReleaseBuffers();
        return kStreamErrMemory;
    }
    int16_t err = fUnderlying->OpenWriting();
    if (err != kStreamNoErr) {
        ReleaseBuffers();
        return err;
    }
    fError = kStreamNoErr;
    fBlockFill = 0;
    fMode = kModeWriting;
    return kStreamNoErr;
}

int16_t VCompressStream::OpenReading() {
    if (fMode != kModeClosed) return kStreamErrAlreadyOpen;
    if (!fUnderlying) return kStreamErrMissing;
    if (!AllocateBuffers()) {
        ReleaseBuffers();
        return kStreamErrMemory;
    }
    int16_t err = fUnderlying->OpenReading();
    if (err != kStreamNoErr) {
        ReleaseBuffers();
        return err;
    }
    fError = kStreamNoErr;
    fBlockFill = 0;
    fStoredLength = 0;
    fUncompressedLength = 0;
    fLastBlockFull = false;
    fMode = kModeReading;
    return kStreamNoErr;
}

int16_t VCompressStream::CloseWriting(bool) {
    if (fMode != kModeWriting) return NotWritingError(fMode);
    if (fError == kStreamNoErr) WriteBlock(true);
    ReleaseBuffers();
    return FinishClose(fUnderlying, fError, fMode, true);
}

int16_t VCompressStream::CloseReading() {
    if (fMode != kModeReading) return NotReadingError(fMode);
    // A reader that stopped exactly after a full block leaves the closing
    // block (always shorter than a full one) unread; take it, so that what
    // follows on the underlying stream starts at its place.
    if (fError == kStreamNoErr && fUncompressedLength == 0 && fLastBlockFull && fCurrent >= fQueued) ReadBlock();
    ReleaseBuffers();
    return FinishClose(fUnderlying, fError, fMode, false);
}

// ---- writing

int16_t VCompressStream::DoPutData(const void* p, int32_t count) {
    if (fMode == kModeReading) return kStreamErrNotWriting;
    if (fMode != kModeWriting || !fBlock || !fPayload) return kStreamErrNotOpen;
    if (fError != kStreamNoErr) return fError;
    auto* src = static_cast<const uint8_t*>(p);
    uint32_t left = count > 0 && src ? uint32_t(count) : 0;
    while (left > 0 && fError == kStreamNoErr) {
        uint32_t n = std::min(left, fBlockSize - fBlockFill);
        std::memcpy(BlockOf(fCurrent) + fBlockFill, src, n);
        fBlockFill += n;
        src += n;
        left -= n;
        if (fBlockFill == fBlockSize) WriteBlock(false);
    }
    return fError;
}

// A full block joins the batch, which goes out once it is complete; the
// last block, short or empty, goes out with what the batch holds.
int16_t VCompressStream::WriteBlock(bool last) {
    if (!last && fBlockFill < fBlockSize) return kStreamNoErr;
    fSlots[fCurrent].plain = fBlockFill;
    fBlockFill = 0;
    if (++fCurrent < kCompressBatchBlocks && !last) return kStreamNoErr;
    const uint32_t count = fCurrent;
    fCurrent = 0;
    return WriteBatch(count);
}

void VCompressStream::PackSlot(uint32_t i) {
    Slot& s = fSlots[i];
    const int32_t stored =
        EngineCompressBlock(int32_t(fMethod), BlockOf(i), int32_t(s.plain), PayloadOf(i), int32_t(kCompressPayloadSize));
    s.stored = stored > 0 && uint32_t(stored) < s.plain ? uint32_t(stored) : 0;
}

int16_t VCompressStream::WriteBatch(uint32_t count) {
    RunOnSlots(count, fMethod == kFastBlockMethod || !GetBlockCodecTable(), &VCompressStream::PackSlot);
    std::vector<Digestion> digests;
    for (uint32_t i = 0; i < count; ++i) {
        Slot& s = fSlots[i];
        digests.push_back({BlockOf(i), int32_t(s.plain), s.plainDigest});
        if (s.stored > 0) digests.push_back({PayloadOf(i), int32_t(s.stored), s.payloadDigest});
    }
    DigestAll(digests);
    for (uint32_t i = 0; i < count && fError == kStreamNoErr; ++i) {
        const Slot& s = fSlots[i];
        fUnderlying->PutLong(kCompressTag);
        fUnderlying->PutLong(int32_t(fMethod));
        if (s.stored > 0) {
            fUnderlying->PutLong(int32_t(s.stored));
            fUnderlying->PutLong(int32_t(s.plain));
            fUnderlying->PutData(s.plainDigest, 16);
            fUnderlying->PutData(s.payloadDigest, 16);
            fUnderlying->PutData(PayloadOf(i), int32_t(s.stored));
        } else {
            fUnderlying->PutLong(int32_t(s.plain));
            fUnderlying->PutLong(int32_t(s.plain));
            fUnderlying->PutData(s.plainDigest, 16);
            fUnderlying->PutData(s.plainDigest, 16);
            fUnderlying->PutData(BlockOf(i), int32_t(s.plain));
        }
        RecordError(fUnderlying->GetError());
    }
    return fError;
}

// ---- reading

// Reads one block's header and stored bytes; what is wrong with them is kept
// in the slot, to be reported when the reader reaches it.
void VCompressStream::ReadRawSlot(uint32_t i) {
    Slot& s = fSlots[i];
    s = Slot{};
    uint8_t header[kCompressHeaderSize];
    int32_t got = int32_t(kCompressHeaderSize);
    int16_t err = fUnderlying->DoGetData(header, &got);
    if (got != int32_t(kCompressHeaderSize)) {
        s.error = err != kStreamNoErr ? err : kStreamErrEndOfData;
        return;
    }
    uint32_t tag = mac::Load32(header, false);
    if (tag == uint32_t(kCompressTagReversed)) {
        s.bigEndian = true;
    } else if (tag != uint32_t(kCompressTag)) {
        s.error = kStreamErrDamaged;
        return;
    }
    s.method = mac::Load32(header + 4, s.bigEndian);
    s.stored = mac::Load32(header + 8, s.bigEndian);
    s.plain = mac::Load32(header + 12, s.bigEndian);
    std::memcpy(s.plainDigest, header + 16, 16);
    std::memcpy(s.payloadDigest, header + 32, 16);
    // A block is stored (L = N) or shrunk (L < N); no block holds more than
    // the buffers take.
    if (s.plain > fBlockSize || s.stored > s.plain || (s.stored == 0 && s.plain != 0)) {
        s.error = kStreamErrDamaged;
        return;
    }
    got = int32_t(s.stored);
    err = fUnderlying->DoGetData(PayloadOf(i), &got);
    if (uint32_t(got) != s.stored) s.error = err != kStreamNoErr ? err : kStreamErrEndOfData;
}

// Checks the stored bytes' digest (taken into computed), and expands a
// shrunk block.
void VCompressStream::ExpandSlot(uint32_t i) {
    Slot& s = fSlots[i];
    if (s.error != kStreamNoErr) return;
    const uint8_t* payload = PayloadOf(i);
    if (!VChecksumMD5::DigestsEqual(s.computed, s.payloadDigest)) {
        s.error = kStreamErrDamaged;
        return;
    }
    if (s.stored == s.plain) {
        // Stored bytes are checked against the uncompressed digest as well.
        if (!VChecksumMD5::DigestsEqual(s.plainDigest, s.payloadDigest)) s.error = kStreamErrDamaged;
        s.data = payload;
        return;
    }
    uint8_t* block = BlockOf(i);
    const int32_t expanded = EngineExpandBlock(int32_t(s.method), payload, int32_t(s.stored), block, int32_t(s.plain));
    if (expanded != int32_t(s.plain)) {
        s.error = kStreamErrDamaged;
        return;
    }
    s.expanded = true;
}

// Reads ahead while each block is a full one (another follows it) and whole,
// then checks what it read side by side.
void VCompressStream::ReadBatch() {
    fCurrent = 0;
    fQueued = 0;
    while (fQueued < kCompressBatchBlocks) {
        ReadRawSlot(fQueued);
        const Slot& s = fSlots[fQueued++];
        if (s.error != kStreamNoErr || s.plain != fBlockSize) break;
    }
    bool anywhere = true;
    for (uint32_t i = 0; i < fQueued; ++i) {
        const Slot& s = fSlots[i];
        if (s.error == kStreamNoErr && s.stored < s.plain && s.method != kFastBlockMethod) anywhere = false;
    }
    std::vector<Digestion> digests;
    for (uint32_t i = 0; i < fQueued; ++i) {
        Slot& s = fSlots[i];
        if (s.error == kStreamNoErr) digests.push_back({PayloadOf(i), int32_t(s.stored), s.computed});
    }
    DigestAll(digests);
    RunOnSlots(fQueued, anywhere, &VCompressStream::ExpandSlot);
    // The expanded bytes are checked against the uncompressed digest.
    digests.clear();
    for (uint32_t i = 0; i < fQueued; ++i) {
        Slot& s = fSlots[i];
        if (s.expanded) digests.push_back({BlockOf(i), int32_t(s.plain), s.computed});
    }
    DigestAll(digests);
    for (uint32_t i = 0; i < fQueued; ++i) {
        Slot& s = fSlots[i];
        if (!s.expanded) continue;
        if (VChecksumMD5::DigestsEqual(s.computed, s.plainDigest))
            s.data = BlockOf(i);
        else
            s.error = kStreamErrDamaged;
    }
}

// Makes the next block the one served.
int16_t VCompressStream::ReadBlock() {
    if (fCurrent >= fQueued) ReadBatch();
    const Slot& s = fSlots[fCurrent++];
    if (s.error != kStreamNoErr) {
        RecordError(s.error);
        return fError;
    }
    fMethod = s.method;
    fStoredLength = s.stored;
    fUncompressedLength = s.plain;
    fServed = s.data;
    fBlockFill = 0;
    fLastBlockFull = s.plain == fBlockSize;
    return fError;
}

int16_t VCompressStream::DoGetData(void* p, int32_t* count) {
    const int32_t want = count && *count > 0 ? *count : 0;
    if (count) *count = 0;
    if (fMode != kModeReading) return NotReadingError(fMode);
    if (!fBlock || !fPayload) return kStreamErrNotOpen;
    if (!p || !count) return fError;
    auto* dst = static_cast<uint8_t*>(p);
    uint32_t done = 0;
    while (done < uint32_t(want) && fError == kStreamNoErr) {
        if (fUncompressedLength == 0) {
            ReadBlock();
            continue;
        }
        uint32_t n = std::min(fUncompressedLength - fBlockFill, uint32_t(want) - done);
        std::memcpy(dst + done, fServed + fBlockFill, n);
        fBlockFill += n;
        done += n;
        if (fBlockFill == fUncompressedLength) {
            fStoredLength = 0;
            fUncompressedLength = 0;
            fBlockFill = 0;
        }
    }
    *count = int32_t(done);
    return fError;
}
