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

namespace {

using namespace archive_modes;

void Digest(const void* data, uint32_t count, uint8_t out[16]) {
    VChecksumMD5 md5;
    md5.Compute(data, int32_t(count), out);
}

}  // namespace

VCompressStream::VCompressStream(VStream* underlying, int32_t method)
    : fUnderlying(underlying), fMethod(uint32_t(method)) {}

VCompressStream::~VCompressStream() {
    if (fMode == kModeWriting && fBlock != nullptr && fError == kStreamNoErr) WriteBlock(true);
    ReleaseBuffers();
}

bool VCompressStream::AllocateBuffers() {
    if (!fPayload) fPayload = static_cast<uint8_t*>(mac::NewPtrClear(int32_t(kCompressPayloadSize)));
    if (!fBlock) fBlock = static_cast<uint8_t*>(mac::NewPtrClear(int32_t(kCompressBlockSize)));
    return fPayload != nullptr && fBlock != nullptr;
}

void VCompressStream::ReleaseBuffers() {
    if (fPayload) mac::DisposePtr(fPayload);
    if (fBlock) mac::DisposePtr(fBlock);
    fPayload = nullptr;
    fBlock = nullptr;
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
    if (fError == kStreamNoErr && fUncompressedLength == 0 && fLastBlockFull) ReadBlock();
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
        std::memcpy(fBlock + fBlockFill, src, n);
        fBlockFill += n;
        src += n;
        left -= n;
        if (fBlockFill == fBlockSize) WriteBlock(false);
    }
    return fError;
}

int16_t VCompressStream::WriteBlock(bool last) {
    if (!last && fBlockFill < fBlockSize) return kStreamNoErr;
    const uint32_t n = fBlockFill;
    uint8_t plainDigest[16];
    Digest(fBlock, n, plainDigest);
    int32_t stored = EngineCompressBlock(int32_t(fMethod), fBlock, int32_t(n), fPayload, int32_t(kCompressPayloadSize));
    fUnderlying->PutLong(kCompressTag);
    fUnderlying->PutLong(int32_t(fMethod));
    if (stored > 0 && uint32_t(stored) < n) {
        uint8_t payloadDigest[16];
        Digest(fPayload, uint32_t(stored), payloadDigest);
        fUnderlying->PutLong(stored);
        fUnderlying->PutLong(int32_t(n));
        fUnderlying->PutData(plainDigest, 16);
        fUnderlying->PutData(payloadDigest, 16);
        fUnderlying->PutData(fPayload, stored);
    } else {
        fUnderlying->PutLong(int32_t(n));
        fUnderlying->PutLong(int32_t(n));
        fUnderlying->PutData(plainDigest, 16);
        fUnderlying->PutData(plainDigest, 16);
        fUnderlying->PutData(fBlock, int32_t(n));
    }
    RecordError(fUnderlying->GetError());
    fBlockFill = 0;
    return fError;
}

// ---- reading

int16_t VCompressStream::ReadBlock() {
    int32_t got = int32_t(kCompressHeaderSize);
    int16_t err = fUnderlying->DoGetData(fHeader, &got);
    if (got != int32_t(kCompressHeaderSize)) {
        RecordError(err != kStreamNoErr ? err : kStreamErrEndOfData);
        return fError;
    }
    fHeaderFill = 0;
    uint32_t tag = mac::Load32(fHeader, false);
    bool bigEndian = false;
    if (tag == uint32_t(kCompressTagReversed)) {
        bigEndian = true;
    } else if (tag != uint32_t(kCompressTag)) {
        RecordError(kStreamErrDamaged);
        return fError;
    }
    const uint32_t method = mac::Load32(fHeader + 4, bigEndian);
    const uint32_t stored = mac::Load32(fHeader + 8, bigEndian);
    const uint32_t plain = mac::Load32(fHeader + 12, bigEndian);
    const uint8_t* plainDigest = fHeader + 16;
    const uint8_t* payloadDigest = fHeader + 32;
    // A block is stored (L = N) or shrunk (L < N); no block holds more than
    // the buffers take.
    if (plain > fBlockSize || stored > plain || (stored == 0 && plain != 0)) {
        RecordError(kStreamErrDamaged);
        return fError;
    }
    got = int32_t(stored);
    err = fUnderlying->DoGetData(fPayload, &got);
    if (uint32_t(got) != stored) {
        RecordError(err != kStreamNoErr ? err : kStreamErrEndOfData);
        return fError;
    }
    uint8_t digest[16];
    Digest(fPayload, stored, digest);
    if (!VChecksumMD5::DigestsEqual(digest, payloadDigest)) {
        RecordError(kStreamErrDamaged);
        return fError;
    }
    if (stored == plain) {
        // Stored bytes are checked against the uncompressed digest as well.
        if (!VChecksumMD5::DigestsEqual(plainDigest, payloadDigest)) {
            RecordError(kStreamErrDamaged);
            return fError;
        }
        std::memcpy(fBlock, fPayload, stored);
    } else {
        int32_t expanded = EngineExpandBlock(int32_t(method), fPayload, int32_t(stored), fBlock, int32_t(plain));
        if (expanded != int32_t(plain)) {
            RecordError(kStreamErrDamaged);
            return fError;
        }
        Digest(fBlock, plain, digest);
        if (!VChecksumMD5::DigestsEqual(digest, plainDigest)) {
            RecordError(kStreamErrDamaged);
            return fError;
        }
    }
    fMethod = method;
    fStoredLength = stored;
    fUncompressedLength = plain;
    fBlockFill = 0;
    fLastBlockFull = plain == fBlockSize;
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
        std::memcpy(dst + done, fBlock + fBlockFill, n);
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
