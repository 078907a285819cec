// The free-space map of a pseudo resource file: pages of one bit per 64-byte
// block, allocation and release of room, placing new pages, and the check of
// the map's records against the stored pages.
//
// Room freed since the last stored header stays marked in use (the stored map
// may still point to it) until UpdateResFile has written the next header;
// room allocated since then may be given back at once.
#include <cstring>
#include <span>
#include <vector>

#include "engine/resources/BitArrays.h"
#include "engine/resources/PseudoResFile.h"
#include "engine/resources/PseudoResFileInternal.h"

using namespace pseudo;
using namespace pseudo::detail;

namespace {

constexpr int32_t kSpanRecord = 8;  // u32 offset, u32 byte count

uint32_t SpanOffset(const uint8_t* records, int32_t i) {
    uint32_t v;
    std::memcpy(&v, records + i * kSpanRecord, sizeof v);
    return v;
}

// The first record of a list in offset order (the fresh list) whose offset
// is not below offset; the record count when there is none.
int32_t LowerBound(Handle list, uint32_t offset) {
    const mac::HandleBytes b = mac::BytesOfHandle(list);
    int32_t lo = 0, hi = b.data != nullptr ? b.size / kSpanRecord : 0;
    while (lo < hi) {
        const int32_t mid = lo + (hi - lo) / 2;
        if (SpanOffset(b.data, mid) < offset)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// Index of the record of the fresh list starting at offset, or -1.
int32_t FindSpan(Handle list, uint32_t offset) {
    if (list == 0) return -1;
    const int32_t i = LowerBound(list, offset);
    const mac::HandleBytes b = mac::BytesOfHandle(list);
    return i < b.size / kSpanRecord && SpanOffset(b.data, i) == offset ? i : -1;
}

void AppendSpan(Handle* list, uint32_t offset, uint32_t bytes) {
    const uint32_t record[2] = {offset, bytes};
    if (*list == 0) {
        mac::PtrToHand(record, list, kSpanRecord);  // without memory the span is simply not noted
        return;
    }
    mac::PtrAndHand(record, *list, kSpanRecord);
}

// A span added to the fresh list in its offset order.
void InsertSpan(Handle* list, uint32_t offset, uint32_t bytes) {
    const int32_t at = *list != 0 ? LowerBound(*list, offset) : 0;
    const int32_t before = *list != 0 ? mac::GetHandleSize(*list) / kSpanRecord : 0;
    AppendSpan(list, offset, bytes);
    if (*list == 0 || mac::GetHandleSize(*list) / kSpanRecord != before + 1 || at == before) return;
    uint8_t* data = mac::HandleData(*list);
    const uint32_t record[2] = {offset, bytes};
    std::memmove(data + (at + 1) * kSpanRecord, data + at * kSpanRecord, size_t(before - at) * kSpanRecord);
    std::memcpy(data + at * kSpanRecord, record, kSpanRecord);
}

void RemoveSpan(Handle list, int32_t index) {
    int32_t n = mac::GetHandleSize(list) / kSpanRecord;
    uint8_t* data = mac::HandleData(list);
    std::memmove(data + index * kSpanRecord, data + (index + 1) * kSpanRecord, size_t(n - index - 1) * kSpanRecord);
    mac::SetHandleSize(list, (n - 1) * kSpanRecord);
}

}  // namespace

bool CPseudoResFile::IsFresh(uint32_t offset) const { return FindSpan(fFreshSpace, offset) >= 0; }

// A working copy's stored header is never opened (see FreeSpace): its room
// is as free to overwrite as fresh room.
bool CPseudoResFile::MayRewriteInPlace(const PseudoMapEntry& entry, uint32_t length) const {
    return entry.length == length && entry.offset != 0 && (fSyncedByCaller || IsFresh(entry.offset));
}

bool CPseudoResFile::AddPage() {
    int32_t pages = GetPageCount();
    Handle page = mac::NewHandleClear(kPageHandleSize);
    if (page == 0) return false;
    mac::SetHandleSize(fPageDirectory, 4 * (pages + 1));
    if (mac::MemError() != mac::noErr) {
        mac::DisposeHandle(page);
        return false;
    }
    mac::SetHandleSize(fPageCache, 4 * (pages + 1));
    if (mac::MemError() != mac::noErr) {
        mac::SetHandleSize(fPageDirectory, 4 * pages);
        mac::DisposeHandle(page);
        return false;
    }
    StoreAt<uint32_t>(fPageDirectory, 4 * pages, kNoPageOffset);
    StoreAt<uint32_t>(fPageCache, 4 * pages, page);
    return true;
}

Handle CPseudoResFile::LoadFreePage(int32_t p) {
    if (fPageCache == 0 || p < 0 || p >= GetPageCount()) return 0;
    Handle page = LoadAt<uint32_t>(fPageCache, 4 * p);
    if (page != 0) return page;
    page = mac::NewHandleClear(kPageHandleSize);
    if (page == 0) {
        PseudoResError = mac::memFullErr;
        return 0;
    }
    uint32_t at = LoadAt<uint32_t>(fPageDirectory, 4 * p);
    if (at < fLogicalSize) {
        OSErr err = SeekTo(at);
        mac::HLock(page);
        if (err == mac::noErr) err = ReadBytes(mac::HandleData(page), kPageBytes);
        mac::HUnlock(page);
        if (err != mac::noErr) {
            mac::DisposeHandle(page);
            PseudoResError = err;
            return 0;
        }
        mac::HandleData(page)[kPageDirtyByte] = 0;
    }
    StoreAt<uint32_t>(fPageCache, 4 * p, page);
    return page;
}

bool CPseudoResFile::MarkBlocks(uint32_t firstBlock, uint32_t lastBlock, bool inUse) {
    uint32_t b = firstBlock;
    while (b <= lastBlock) {
        auto p = int32_t(b / kPageBits);
        while (inUse && p >= GetPageCount())
            if (!AddPage()) {
                PseudoResError = mac::memFullErr;
                return false;
            }
        if (p >= GetPageCount()) return true;
        Handle page = LoadFreePage(p);
        if (page == 0) return false;
        uint8_t* bits = mac::HandleData(page);
        // The part of the range inside this page, whole bytes at once.
        uint32_t k = b % kPageBits;
        uint32_t end = uint32_t(p + 1) * kPageBits - 1 < lastBlock ? kPageBits - 1 : lastBlock % kPageBits;
        while (k <= end) {
            if ((k & 7) == 0 && k + 7 <= end) {
                bits[k >> 3] = inUse ? 0xFF : 0x00;
                k += 8;
                continue;
            }
            if (inUse)
                mac::SetBitLsbFirst(bits, k);
            else
                mac::ClearBitLsbFirst(bits, k);
            ++k;
        }
        bits[kPageDirtyByte] |= 1;
        b = uint32_t(p + 1) * kPageBits;
        if (b == 0) break;  // wrapped past the last block
    }
    return true;
}

bool CPseudoResFile::IsBlockInUse(uint32_t block) {
    Handle page = LoadFreePage(int32_t(block / kPageBits));
    return page != 0 && mac::TestBitLsbFirst(mac::HandleData(page), block % kPageBits);
}

int64_t CPseudoResFile::FindFreeRun(int32_t pageCount, int32_t blockCount) {
    int32_t carried = 0;
    int32_t runPage = -1;
    int32_t runStart = -1;
    for (int32_t p = 0; p < pageCount; ++p) {
        Handle page = LoadFreePage(p);
        if (page == 0) return -1;
        int32_t start = bits::FindZeroRunInPage(mac::HandleData(page), &carried, blockCount);
        if (carried > 0 && start != -1) {
            runPage = p;
            runStart = start;
        }
        if (carried >= blockCount) break;
    }
    if (carried == 0 || runPage < 0) return -1;
    return (int64_t(kPageBits) * runPage + runStart) * kBlockSize;
}

int64_t CPseudoResFile::AllocateSpace(uint32_t byteCount) {
    if (fPageCache == 0) {
        PseudoResError = kErrNoFile;
        return -1;
    }
    if (byteCount == 0) byteCount = 1;
    auto blocks = int32_t((uint64_t(byteCount) + kBlockSize - 1) >> kBlockShift);
    int64_t offset = FindFreeRun(GetPageCount(), blocks);
    if (offset < 0) offset = fLogicalSize;
    uint64_t end = uint64_t(offset) + byteCount;
    // Room for the record and for the pages it may add, each on its own
    // 512-byte boundary: every offset must stay a u32.
    uint64_t pagesNeeded = end / kPageSpan + 2;
    uint64_t newPages = pagesNeeded > uint64_t(GetPageCount()) ? pagesNeeded - uint64_t(GetPageCount()) : 0;
    if (end + newPages * 2 * kPageBytes > kMaxLogicalSize) {
        PseudoResError = kErrFileTooLarge;
        return -1;
    }
    if (end > fLogicalSize) fLogicalSize = RoundUp(uint32_t(end), kBlockSize);
    int32_t firstNew = GetPageCount();
    if (!MarkBlocks(uint32_t(offset / kBlockSize), uint32_t((end - 1) / kBlockSize), true)) return -1;
    for (int32_t p = firstNew; p < GetPageCount(); ++p) {
        if (LoadAt<uint32_t>(fPageDirectory, 4 * p) != kNoPageOffset) continue;
        uint32_t b = RoundUp(fLogicalSize / kBlockSize, 8);
        if (!MarkBlocks(b, b + 7, true)) return -1;
        StoreAt<uint32_t>(fPageDirectory, 4 * p, b * kBlockSize);
        fLogicalSize = (b + 8) * kBlockSize;
        fDirectoryChanged = true;
    }
    InsertSpan(&fFreshSpace, uint32_t(offset), byteCount);
    PseudoResError = mac::noErr;
    return offset;
}

bool CPseudoResFile::AllocateRecordRun(std::span<const uint32_t> lengths, std::vector<uint32_t>* offsets) {
    uint64_t total = 0;
    for (uint32_t length : lengths) total += RoundUp(length, kBlockSize);
    offsets->clear();
    if (total == 0 || total > kMaxLogicalSize) return false;
    const int64_t at = AllocateSpace(uint32_t(total));
    if (at < 0) return false;
    // One span for the run, then one for each record in its place.
    if (const int32_t span = FindSpan(fFreshSpace, uint32_t(at)); span >= 0) RemoveSpan(fFreshSpace, span);
    uint32_t next = uint32_t(at);
    for (uint32_t length : lengths) {
        offsets->push_back(next);
        InsertSpan(&fFreshSpace, next, length);
        next += RoundUp(length, kBlockSize);
    }
    return true;
}

void CPseudoResFile::FreeSpace(uint32_t offset, uint32_t byteCount) {
    PseudoResError = mac::noErr;
    if (byteCount == 0 || uint64_t(offset) + byteCount > fLogicalSize) return;
    int32_t fresh = FindSpan(fFreshSpace, offset);
    // A working copy nobody opens before it is whole: no stored header
    // needs the old room, so it is free at once for the records that follow.
    if (fresh < 0 && fSyncedByCaller) {
        ReleaseBlocks(offset / kBlockSize, (offset + byteCount - 1) / kBlockSize);
        return;
    }
    if (fresh >= 0) {
        // Never stored: the blocks are free again at once.
        RemoveSpan(fFreshSpace, fresh);
        ReleaseBlocks(offset / kBlockSize, (offset + byteCount - 1) / kBlockSize);
        PseudoResError = mac::noErr;
        return;
    }
    AppendSpan(&fPendingFrees, offset, byteCount);
}

// Blocks of the header, the page directory, the pages and the map stay in
// use whatever a damaged map entry claims, so later records never land on them.
void CPseudoResFile::ReleaseBlocks(uint32_t firstBlock, uint32_t lastBlock) {
    MarkBlocks(firstBlock, lastBlock, false);
    auto keep = [&](uint64_t offset, uint64_t bytes) {
        uint64_t a = offset / kBlockSize, z = (offset + bytes - 1) / kBlockSize;
        if (bytes == 0 || z < firstBlock || a > lastBlock) return;
        MarkBlocks(uint32_t(a < firstBlock ? firstBlock : a), uint32_t(z > lastBlock ? lastBlock : z), true);
    };
    keep(0, kBlockSize);
    keep(fDirectoryOffset, fDirectoryArea);
    keep(fMapOffset, RoundUp(fMapSize, kMapAreaUnit));
    for (int32_t p = 0; p < GetPageCount(); ++p) {
        uint32_t at = LoadAt<uint32_t>(fPageDirectory, 4 * p);
        if (at != kNoPageOffset) keep(at, kPageBytes);
    }
}

void CPseudoResFile::ForgetFreshSpace() {
    // The blocks stay in use; once freed they wait for the next stored header.
    if (fFreshSpace != 0) mac::DisposeHandle(fFreshSpace);
    fFreshSpace = 0;
}

void CPseudoResFile::ReleasePendingFrees() {
    if (fPendingFrees != 0) {
        int32_t n = mac::GetHandleSize(fPendingFrees) / kSpanRecord;
        for (int32_t i = 0; i < n; ++i) {
            uint32_t offset = LoadAt<uint32_t>(fPendingFrees, i * kSpanRecord);
            uint32_t bytes = LoadAt<uint32_t>(fPendingFrees, i * kSpanRecord + 4);
            if (bytes != 0 && uint64_t(offset) + bytes <= fLogicalSize)
                ReleaseBlocks(offset / kBlockSize, (offset + bytes - 1) / kBlockSize);
        }
        mac::DisposeHandle(fPendingFrees);
        fPendingFrees = 0;
    }
    if (fFreshSpace != 0) mac::DisposeHandle(fFreshSpace);
    fFreshSpace = 0;
}

int16_t CPseudoResFile::ClearPageBits(Handle pageArray, uint32_t offset, uint32_t byteCount) {
    int32_t pages = mac::GetHandleSize(pageArray) / 4;
    bool alreadyFree = false;
    uint32_t last = uint32_t((uint64_t(offset) + byteCount - 1) / kBlockSize);
    for (uint32_t b = offset / kBlockSize; b <= last; ++b) {
        auto p = int32_t(b / kPageBits);
        if (p >= pages) return 1;
        Handle page = LoadAt<uint32_t>(pageArray, 4 * p);
        if (page == 0) {
            page = mac::NewHandleClear(kPageHandleSize);
            if (page == 0) return mac::memFullErr;
            StoreAt<uint32_t>(pageArray, 4 * p, page);
            // A page that cannot be read counts as damage: its bits are unknown.
            OSErr err = SeekTo(LoadAt<uint32_t>(fPageDirectory, 4 * p));
            mac::HLock(page);
            if (err == mac::noErr) err = ReadBytes(mac::HandleData(page), kPageBytes);
            mac::HUnlock(page);
            if (err != mac::noErr) {
                PseudoResError = kErrFreeMap;
                return kErrFreeMap;
            }
        }
        uint8_t* bits = mac::HandleData(page);
        if (!mac::TestBitLsbFirst(bits, b % kPageBits)) alreadyFree = true;
        mac::ClearBitLsbFirst(bits, b % kPageBits);
    }
    PseudoResError = alreadyFree ? kErrFreeMap : int16_t(mac::noErr);
    return PseudoResError;
}

bool CPseudoResFile::VerifyFreeMap(PseudoProgressProc progress, int32_t refValue) {
    fBadType = 0;
    fBadEntry = 0;
    if (fPageCache == 0) return false;
    HandleOwner pages(mac::NewHandleClear(4 * GetPageCount()));
    if (pages.Get() == 0) {
        PseudoResError = mac::memFullErr;
        return false;
    }
    int32_t total = 0;
    for (int16_t t = 1; t <= TypeCount(); ++t) total += EntryCount(t);
    auto cancelled = [&](int32_t done) { return progress != nullptr && progress(done, total, refValue) != 0; };
    bool bad = false;
    bool stopped = cancelled(0);
    int32_t checked = 0;
    PseudoResError = mac::noErr;
    for (int16_t t = 1; t <= TypeCount() && !bad && !stopped; ++t) {
        if (cancelled(checked)) {
            stopped = true;
            break;
        }
        Handle block = TypeBlock(t);
        if (block == 0 || EntryCount(t) < 0) {
            bad = true;
            fBadType = t;
            break;
        }
        for (int16_t e = 1; e <= EntryCount(t) && !bad; ++e, ++checked) {
            PseudoMapEntry entry;
            GetEntry(t, e, &entry);
            bad = entry.length < uint32_t(kRecordHeadSize) || uint64_t(entry.offset) + entry.length > fLogicalSize ||
                  ClearPageBits(pages.Get(), entry.offset, entry.length) != 0;
            if (bad) {
                fBadType = t;
                fBadEntry = e;
            }
        }
    }
    if (!stopped) stopped = cancelled(total);
    for (int32_t p = 0; p < mac::GetHandleSize(pages.Get()) / 4; ++p) {
        Handle page = LoadAt<uint32_t>(pages.Get(), 4 * p);
        if (page != 0) mac::DisposeHandle(page);
    }
    if (stopped) {
        PseudoResError = kErrCancelled;
        return false;
    }
    // A reader's pages and map may be from before a write-back: no verdict.
    if (!MapMatchesFile()) {
        fBadType = 0;
        fBadEntry = 0;
        PseudoResError = kErrFileChanged;
        return false;
    }
    if (bad) PseudoResError = kErrFreeMap;
    return !bad;
}

bool CPseudoResFile::GetVerifyFailure(int16_t* typeIndex, int16_t* entryIndex) const {
    *typeIndex = fBadType;
    *entryIndex = fBadEntry;
    return fBadType != 0;
}

void CPseudoResFile::GetSpaceStatistics(uint32_t* dataBytes, uint32_t* overheadBytes, int64_t* fileLength) {
    uint64_t data = 0;
    for (int16_t t = 1; t <= TypeCount(); ++t) {
        for (int16_t e = 1; e <= EntryCount(t); ++e) {
            PseudoMapEntry entry;
            GetEntry(t, e, &entry);
            data += uint64_t(entry.length) + kRecordHeadSize;
        }
    }
    *dataBytes = uint32_t(data);
    *overheadBytes = uint32_t(kHeaderSize + fMapSize + uint32_t(kPageBytes + 4) * uint32_t(GetPageCount()));
    *fileLength = 0;
    if (fForkRef != 0) mac::GetEOF(fForkRef, fileLength);
}
