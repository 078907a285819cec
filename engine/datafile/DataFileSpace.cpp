// Allocation bitmaps of the data segments (see DataFileSpace.h).
#include "engine/datafile/DataFileSpace.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cstring>
#include <string>

#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheZone.h"
#include "engine/cache/ChangeJournal.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/ResourceValues.h"
#include "engine/datafile/DataFileWrites.h"
#include "engine/datafile/SegmentCreation.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/resources/BitArrays.h"
#include "platform/os/Files.h"
#include "platform/toolbox/BitOrder.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

constexpr int64_t kSpaceMaxUsedEnd = 0x7FFFF000;
constexpr int64_t kSpaceLimitUnits = int64_t(1) << 24;
constexpr int64_t kSpaceKeptBelowLimit = 65536;
constexpr int64_t kSpaceGrowthMargin = 65536;
constexpr int64_t kSpaceValidatedMargin = 4096;
constexpr int64_t kSpaceGrowthStep = 131072;
// A large segment grows by a sixteenth of its end, up to this: each growth
// after a flush marks the file again (a synced write, in the save that
// grows it), so a growing file should do it seldom.
constexpr int64_t kSpaceMaxGrowthStep = int64_t(8) << 20;
// The largest file end ExtendFile can be asked for.
constexpr int64_t kSpaceMaxFileEnd = 0x7FFFFE00;
constexpr int32_t kSpaceLargeRequestUnits = 4090;

struct SpaceState {
    std::array<SegmentSpace, kMaxDataSegments> segments;
    uint8_t lockBits[kMaxDataSegments / 8] = {};
    OSErr freeError = 0;
    bool segmentsChanged = false;
    int32_t reserveAddress = -1;
    int32_t reserveSize = 0;
    int32_t cacheChanges = 0;
    bool addingSegment = false;
};

// Constant-initialized at namespace scope and never destroyed: the many
// looks every allocation makes pass no guard, and nothing run at exit finds
// the state gone.
union SpaceStorage {
    constexpr SpaceStorage() : state() {}
    ~SpaceStorage() {}
    SpaceState state;
};
constinit SpaceStorage gSpaceStorage;

// Inlined: every unit allocated or freed asks for it several times.
[[gnu::always_inline]] inline SpaceState& SpaceOfDataFile() { return gSpaceStorage.state; }

[[gnu::always_inline]] inline SegmentSpace& SpaceOfSegment(int32_t segment) {
    assert(segment >= 1 && segment <= kMaxDataSegments);
    return SpaceOfDataFile().segments[size_t(segment) - 1];
}

bool SpaceProcessInTransaction() { return CurrentProcessInTransaction(); }
bool SpaceNotWritingValidated() { return false; }
bool SegmentSettingFromStructure() { return ReadResourceByte(mac::FourCharCode("SGGA"), -1, 0) != 0; }

OSErr VolumeFreeOfSegment(int32_t segment, uint64_t* bytes) {
    *bytes = 0;
    const auto& segments = TheDataFile().segments;
    if (segment < 1 || size_t(segment) > segments.size()) return mac::nsvErr;
    const uint8_t* path = segments[size_t(segment) - 1].path;
    std::string text(reinterpret_cast<const char*>(path + 1), path[0]);
    const size_t slash = text.rfind('/');
    text = slash == std::string::npos ? std::string(".") : text.substr(0, slash + 1);
    uint64_t total = 0;
    const int32_t err = os::GetVolumeSpace(text.c_str(), bytes, &total);
    return err == 0 ? mac::noErr : mac::ErrorFromErrno(err);
}

void LogSpaceError(int16_t action, int16_t error) {
    const std::string line = "Database error " + std::to_string(error) + " (action " + std::to_string(action) + ")";
    uint8_t message[256];
    message[0] = uint8_t(std::min<size_t>(line.size(), 255));
    std::memcpy(message + 1, line.data(), message[0]);
    mac::ShowDebugMessage(message);
}

void CountCacheChange() { ++SpaceOfDataFile().cacheChanges; }

constexpr DataFileSpaceHooks kDefaultSpaceHooks{SpaceProcessInTransaction,
                                                SpaceNotWritingValidated,
                                                SegmentSettingFromStructure,
                                                VolumeFreeOfSegment,
                                                LogSpaceError,
                                                CountCacheChange};
DataFileSpaceHooks gSpaceHooks = kDefaultSpaceHooks;

SegmentEntry* SpaceEntryOf(int32_t segment) {
    auto& segments = TheDataFile().segments;
    if (segment < 1 || size_t(segment) > segments.size()) return nullptr;
    return &segments[size_t(segment) - 1];
}

// The unit of a segment: 128 or 64 bytes; 0 for a segment record we do not
// know how to allocate in.
int32_t SpaceUnitOf(const SegmentEntry& entry) {
    if ((entry.value1 == 128 && entry.value2 == 7) || (entry.value1 == 64 && entry.value2 == 6)) return entry.value1;
    return 0;
}

// A unit is 64 or 128 bytes: the positions and lengths of an allocation,
// never negative, are divided by it with a shift (a 64-bit division costs
// tens of cycles, and every allocation made several).
int64_t UnitIndexOf(int64_t bytes, int32_t unit) {
    assert(bytes >= 0 && std::has_single_bit(uint32_t(unit)));
    return bytes >> std::countr_zero(uint32_t(unit));
}
int64_t UnitsFor(int64_t bytes, int32_t unit) { return UnitIndexOf(bytes + unit - 1, unit); }

int32_t SpacePagesFor(int64_t usedEnd, int32_t unit) {
    const int64_t units = UnitsFor(std::max<int64_t>(usedEnd, 0), unit);
    return int32_t((units + kBitmapPageUnits - 1) / kBitmapPageUnits);
}

int64_t SpaceRoundUp(int64_t value, int64_t step) { return (value + step - 1) / step * step; }

uint32_t SpaceLoadOrdered32(const uint8_t* p, bool native) { return native ? mac::LoadLE32(p) : mac::LoadBE32(p); }
void SpaceStoreOrdered32(uint8_t* p, uint32_t v, bool native) { native ? mac::StoreLE32(p, v) : mac::StoreBE32(p, v); }

// The segment's bit lock, held across the reads and growth that may yield.
class SegmentBitLock {
public:
    explicit SegmentBitLock(int32_t segment) : fBit(int16_t(segment - 1)) {
        LockBitWaiting(SpaceOfDataFile().lockBits, fBit);
    }
    ~SegmentBitLock() { ClearBitUnlessOwner(SpaceOfDataFile().lockBits, fBit); }
    SegmentBitLock(const SegmentBitLock&) = delete;
    SegmentBitLock& operator=(const SegmentBitLock&) = delete;

private:
    int16_t fBit;
};

void DisposeSpacePages(SegmentSpace& space) {
    for (Handle page : space.pages)
        if (page != 0) DisposeCacheHandle(page);
    space = SegmentSpace{};
}

void ForgetSpaceCounts(SegmentSpace& space, int32_t page) {
    space.freeCounts[size_t(page)] = -1;
    space.firstOpenPage = std::min(space.firstOpenPage, page);
    space.trailingFree[size_t(page)] = -1;
    if (size_t(page) < space.fullWords.size()) space.fullWords[size_t(page)] = 0;
    if (size_t(page) < space.runBound.size()) space.runBound[size_t(page)] = 0;
}

// Units freed: the bound holds while the run of free units through them
// stays shorter, and moves past a run that reaches it; a run longer than
// is worth looking along makes it forgotten. [first, last] is the freed
// units' span within the page, free now.
void KeepRunBound(int16_t& bound, int32_t first, int32_t last, const uint8_t* bits) {
    constexpr int32_t kLookedAlong = 256;
    if (bound <= 0) return;
    int32_t run = last - first + 1;
    for (int32_t u = first - 1; u >= 0 && run < kLookedAlong && !mac::TestBitLsbFirst(bits, uint32_t(u)); --u) ++run;
    for (int32_t u = last + 1; u < kBitmapPageUnits && run < kLookedAlong && !mac::TestBitLsbFirst(bits, uint32_t(u));
         ++u)
        ++run;
    if (run >= kLookedAlong)
        bound = 0;
    else if (run >= bound)
        bound = int16_t(run + 1);
}

// The counts after units of one page changed (changed of them, the lowest
// firstChanged and the highest lastChanged), without counting the page
// again: the free count moves by as many, units taken from the free end
// shorten it, and units given back just before it lengthen it over the
// free units below. The same as going unit by unit.
void KeepSpaceCounts(SegmentSpace& space, int32_t page, int32_t changed, int32_t firstChanged, int32_t lastChanged,
                     bool used, const uint8_t* bits) {
    if (changed == 0) return;
    if (!used && size_t(page) < space.fullWords.size())
        space.fullWords[size_t(page)] = std::min(space.fullWords[size_t(page)], int16_t(firstChanged / 32));
    // Every unit from the first to the last changed is free now: one run.
    if (!used && size_t(page) < space.runBound.size())
        KeepRunBound(space.runBound[size_t(page)], firstChanged, lastChanged, bits);
    int16_t& free = space.freeCounts[size_t(page)];
    int16_t& tail = space.trailingFree[size_t(page)];
    if (free < 0 || tail < 0) {
        ForgetSpaceCounts(space, page);
        return;
    }
    if (used) {
        free = int16_t(free - changed);
        if (lastChanged >= kBitmapPageUnits - tail) tail = int16_t(kBitmapPageUnits - 1 - lastChanged);
        return;
    }
    free = int16_t(free + changed);
    space.firstOpenPage = std::min(space.firstOpenPage, page);
    if (lastChanged != kBitmapPageUnits - 1 - tail) return;
    int32_t start = lastChanged;
    while (start > 0 && !mac::TestBitLsbFirst(bits, uint32_t(start - 1))) --start;
    tail = int16_t(kBitmapPageUnits - start);
}

// Counts a loaded page's free units and the free run at its end.
void CountBitmapPage(SegmentSpace& space, int32_t page, const uint8_t* bits) {
    space.freeCounts[size_t(page)] = int16_t(kBitmapPageUnits - bits::CountSetBits(bits, kBitmapPageUnits));
    // The last units are the high bits of the last bytes.
    int32_t byte = kBitmapPageBytes - 1;
    while (byte >= 0 && bits[byte] == 0) --byte;
    const int32_t tail = byte < 0 ? kBitmapPageUnits : (kBitmapPageBytes - 1 - byte) * 8 + std::countl_zero(bits[byte]);
    space.trailingFree[size_t(page)] = int16_t(tail);
}

// Appends a zeroed page that has no place in the file yet.
Handle CreateBitmapPage(SegmentSpace& space) {
    if (space.pageAddresses.size() >= size_t(kMaxBitmapPages)) {
        SetLastToolboxError(uint16_t(mac::dskFulErr));
        return 0;
    }
    Handle page = NewCacheHandle(kBitmapBlockBytes, kCacheKindSegmentBitmap);
    if (page == 0) return 0;
    std::memset(CacheHandleData(page), 0, kBitmapBlockBytes);
    space.pageAddresses.push_back(kUnplacedBitmapPage);
    space.pages.push_back(page);
    space.freeCounts.push_back(-1);
    space.trailingFree.push_back(-1);
    space.fullWords.push_back(0);
    space.runBound.push_back(0);
    space.listChanged = 1;
    return page;
}

// The free units next to unit, going by step (-1 or 1), at most limit of
// them; -1 when a page cannot be had.
int32_t FreeUnitsBeside(AllocationContext& context, int64_t unit, int32_t step, int32_t limit) {
    const SegmentSpace& space = SpaceOfSegment(context.segment);
    int32_t count = 0;
    for (int64_t u = unit + step; count < limit && u >= 0;) {
        const int32_t page = int32_t(u / kBitmapPageUnits);
        if (size_t(page) >= space.pages.size()) break;
        const Handle block = GetBitmapPage(context, page);
        if (block == 0) return -1;
        // The page's block looked up once for the units of it passed: every
        // record freed asks this on both sides.
        const uint8_t* bits = CacheHandleData(block);
        for (int32_t bit = int32_t(u % kBitmapPageUnits); count < limit && bit >= 0 && bit < kBitmapPageUnits;
             bit += step, u += step, ++count)
            if (mac::TestBitLsbFirst(bits, uint32_t(bit))) return count;
    }
    return count;
}

// Units [first, first + count) about to be freed join the free ones beside
// them into one run: a remembered length it reaches may start there now.
// A run beside them already as long as any remembered started where the
// joined one starts, so nothing moves then.
void KeepRunStarts(AllocationContext& context, int64_t first, int64_t count) {
    SegmentSpace& space = SpaceOfSegment(context.segment);
    const int32_t before = FreeUnitsBeside(context, first, -1, kSpaceRememberedRuns);
    if (before >= kSpaceRememberedRuns) return;
    int64_t length = count;
    if (before >= 0 && length < kSpaceRememberedRuns) {
        const int32_t after = FreeUnitsBeside(context, first + count - 1, 1, kSpaceRememberedRuns);
        length = after < 0 ? kSpaceRememberedRuns : length + before + after;
    }
    // Without the units before, the run may start anywhere in the page before.
    const int64_t start =
        before >= 0 ? first - before : std::max<int64_t>(first / kBitmapPageUnits - 1, 0) * kBitmapPageUnits;
    const int32_t lengths = before < 0 ? kSpaceRememberedRuns : int32_t(std::min<int64_t>(length, kSpaceRememberedRuns));
    for (int32_t n = 0; n < lengths; ++n) space.runStarts[size_t(n)] = std::min(space.runStarts[size_t(n)], start);
}

// Marks (or clears) units [from, to) of a loaded page, flags the page for
// the flush and keeps its counts.
// A word of units at a time (the low bit the first unit, as the search
// reads them): every record stored marks a unit or a few.
void MarkPageUnits(SegmentSpace& space, int32_t page, uint8_t* bytes, int32_t from, int32_t to, bool used) {
    assert(from >= 0 && to <= kBitmapPageUnits);
    int32_t changed = 0, firstChanged = -1, lastChanged = -1;
    for (int32_t bit = from; bit < to;) {
        const int32_t base = bit & ~31;
        const int32_t end = std::min(to - base, 32);
        const uint32_t mask = (end == 32 ? ~0u : (1u << end) - 1) & (~0u << (bit - base));
        uint8_t* const at = bytes + base / 8;
        const uint32_t word = mac::LoadLE32(at);
        // The units that change: the free ones a use takes, the used ones a free gives back.
        if (const uint32_t flips = (used ? ~word : word) & mask; flips != 0) {
            mac::StoreLE32(at, word ^ flips);
            // Mostly every unit asked for changes: no count of the bits then.
            changed += flips == mask ? end - (bit - base) : std::popcount(flips);
            if (firstChanged < 0) firstChanged = base + std::countr_zero(flips);
            lastChanged = base + 31 - std::countl_zero(flips);
        }
        bit = base + 32;
    }
    bytes[kBitmapPageBytes] |= kBitmapPageModified;
    KeepSpaceCounts(space, page, changed, firstChanged, lastChanged, used, bytes);
}

// MarkPageUnits' answer for units [from, to) of one word of a page all free,
// its counts known, inline: every record stored at the used end takes so a
// unit or a few. False, nothing done, otherwise.
[[gnu::always_inline]] inline bool MarkFreeUnitsOfWord(SegmentSpace& space, int32_t page, uint8_t* bytes,
                                                       int32_t from, int32_t to) {
    assert(from >= 0 && from < to && to <= kBitmapPageUnits);
    const int32_t base = from & ~31;
    if (to - base > 32) return false;
    int16_t& free = space.freeCounts[size_t(page)];
    int16_t& tail = space.trailingFree[size_t(page)];
    const int32_t count = to - from;
    const uint32_t mask = (count == 32 ? ~0u : (1u << count) - 1) << (from - base);
    uint8_t* const at = bytes + base / 8;
    const uint32_t word = mac::LoadLE32(at);
    if ((word & mask) != 0 || free < 0 || tail < 0) return false;
    mac::StoreLE32(at, word | mask);
    bytes[kBitmapPageBytes] |= kBitmapPageModified;
    free = int16_t(free - count);
    if (to - 1 >= kBitmapPageUnits - tail) tail = int16_t(kBitmapPageUnits - to);
    return true;
}

// Marks (or clears) units [first, first + count); pages past the list are
// created. On failure the units already changed are changed back.
OSErr SetBitmapUnits(AllocationContext& context, int64_t first, int64_t count, bool used, int32_t* created) {
    SegmentSpace& space = SpaceOfSegment(context.segment);
    if (!used && count > 0) {
        KeepRunStarts(context, first, count);
        space.endRunUnits = 0;
    }
    // A page at a time: its block is looked up once, and its counts are
    // kept once for all the units changed in it.
    for (int64_t i = 0; i < count;) {
        const int64_t unit = first + i;
        const int32_t page = int32_t(unit / kBitmapPageUnits);
        Handle block = 0;
        if (size_t(page) >= space.pages.size() && used) {
            while (size_t(page) >= space.pages.size() && (block = CreateBitmapPage(space)) != 0)
                if (created) ++*created;
            if (block == 0 || size_t(page) >= space.pages.size()) block = 0;
        } else {
            block = GetBitmapPage(context, page);
        }
        if (block == 0) {
            OSErr err = context.error != 0 ? context.error : OSErr(LastToolboxError());
            if (err == 0) err = mac::memFullErr;
            if (used && i > 0) {
                AllocationContext undo = context;
                SetBitmapUnits(undo, first, i, false, nullptr);
            }
            return err;
        }
        uint8_t* bytes = CacheHandleData(block);
        const int32_t from = int32_t(unit % kBitmapPageUnits);
        const int32_t to = int32_t(std::min<int64_t>(kBitmapPageUnits, from + (count - i)));
        MarkPageUnits(space, page, bytes, from, to, used);
        i += to - from;
    }
    return mac::noErr;
}

// The free units a page starts with.
int32_t LeadingFreeUnits(const uint8_t* bits) {
    for (int32_t w = 0; w < kBitmapPageUnits / 32; ++w)
        if (const uint32_t word = mac::LoadLE32(bits + 4 * w); word != 0) return w * 32 + std::countr_zero(word);
    return kBitmapPageUnits;
}

// Free units of a page, counted when unknown; -1 when the page cannot be had.
int32_t BitmapFreeCountOf(AllocationContext& context, int32_t page) {
    SegmentSpace& space = SpaceOfSegment(context.segment);
    if (space.freeCounts[size_t(page)] < 0) {
        Handle block = GetBitmapPage(context, page);
        if (block == 0) return -1;
        CountBitmapPage(space, page, CacheHandleData(block));
    }
    return space.freeCounts[size_t(page)];
}

// The first run of free units of the needed length, crossing pages.
void FindFreeRun(AllocationContext& context, int32_t unit) {
    SegmentSpace& space = SpaceOfSegment(context.segment);
    const int64_t needed64 = UnitsFor(context.size, unit);
    const int32_t needed = int32_t(needed64);
    const int32_t least = needed > kSpaceLargeRequestUnits ? 1 : needed;
    int32_t carried = 0;
    int64_t runStart = -1;
    // Full pages end every run: skipping those at the start finds the same.
    int32_t& open = space.firstOpenPage;
    open = std::clamp(open, 0, int32_t(space.freeCounts.size()));
    int64_t* remembered = needed <= kSpaceRememberedRuns ? &space.runStarts[size_t(needed - 1)] : nullptr;
    const int64_t rememberedUnit = remembered != nullptr ? *remembered : 0;
    const int32_t rememberedPage = int32_t(std::min<int64_t>(rememberedUnit / kBitmapPageUnits, context.pageCount));
    const int32_t from = std::max(std::min(open, context.pageCount), rememberedPage);
    // Within the remembered unit's page the words before its own are passed by.
    const int32_t fromWord = from == rememberedPage ? int32_t(rememberedUnit % kBitmapPageUnits) / 32 : 0;
    // What the search learns: no run as long starts before the unit it is
    // found at, or before the last page (whose free end the used end may
    // lengthen) when there is none.
    // The starts never fall as the length grows (a search raises the
    // longer lengths' with its own, a freed run lowers the shorter ones'),
    // so raising them to unit is filling up to the first that lies past it.
    const auto learn = [&](int64_t unit) {
        if (remembered == nullptr) return;
        int64_t* const end = space.runStarts.data() + kSpaceRememberedRuns;
        assert(std::is_sorted(space.runStarts.begin(), space.runStarts.end()));
        std::fill(remembered, std::lower_bound(remembered, end, unit), unit);
    };
    for (int32_t p = from; p < context.pageCount; ++p) {
        const int32_t free = BitmapFreeCountOf(context, p);
        if (free < 0) return;
        if (free == 0 && p == open) ++open;
        // A page too full for the run alone is still read when a run comes
        // into it or may leave it, so runs across pages are found.
        const bool look = free >= least || (free > 0 && (carried > 0 || space.trailingFree[size_t(p)] > 0));
        if (!look) {
            carried = 0;
            runStart = -1;
            continue;
        }
        // A page known to hold no run as long inside it adds only its free
        // end to a run going on into the next page, once a run carried in
        // is known to end in its free start.
        int16_t* bound = size_t(p) < space.runBound.size() ? &space.runBound[size_t(p)] : nullptr;
        const int32_t tail = space.trailingFree[size_t(p)];
        const bool passable = bound != nullptr && *bound > 0 && *bound <= needed && tail >= 0;
        if (passable && carried == 0) {
            carried = tail;
            runStart = tail > 0 ? int64_t(p + 1) * kBitmapPageUnits - tail : -1;
            continue;
        }
        Handle block = GetBitmapPage(context, p);
        if (block == 0) return;
        const uint8_t* bytes = CacheHandleData(block);
        if (passable && carried + LeadingFreeUnits(bytes) < needed) {
            carried = tail;
            runStart = tail > 0 ? int64_t(p + 1) * kBitmapPageUnits - tail : -1;
            continue;
        }
        // The words found full stay so until a unit of theirs is freed.
        int32_t full = 0;
        if (size_t(p) < space.fullWords.size()) {
            int16_t& known = space.fullWords[size_t(p)];
            while (known < kBitmapPageUnits / 32 && mac::LoadLE32(bytes + 4 * known) == 0xFFFFFFFFu) ++known;
            full = known;
        }
        // No run as long starts before the remembered unit: one carried in
        // from the page before is not looked for.
        if (p == from && fromWord > full) {
            full = fromWord;
            carried = 0;
        }
        int32_t longest = 0;
        const int32_t start = bits::FindZeroRunInPage(bytes, &carried, needed, full, &longest);
        if (start >= 0) runStart = int64_t(p) * kBitmapPageUnits + start;
        if (carried >= needed) {
            assert(runStart >= 0);
            context.found = true;
            context.position = runStart * unit;
            learn(runStart);
            return;
        }
        // A page looked at from a word on says nothing of the runs before it.
        if (bound != nullptr && !(p == from && fromWord > 0 && full == fromWord))
            *bound = int16_t(std::min(longest, kBitmapPageUnits) + 1);
        if (carried == 0) runStart = -1;
    }
    learn(int64_t(std::max(context.pageCount - 1, 0)) * kBitmapPageUnits);
}

}  // namespace

int64_t SegmentFileLength(int32_t segment, bool askFile) {
    const std::vector<SegmentEntry>& segments = TheDataFile().segments;
    if (segment < 1 || size_t(segment) > segments.size() || segments[size_t(segment - 1)].fileRef == 0) return -1;
    int64_t& known = SpaceOfSegment(segment).knownFileEnd;
    if (known >= 0 && !askFile) return known;
    int64_t length = 0;
    if (mac::GetEOF(segments[size_t(segment - 1)].fileRef, &length) != mac::noErr) return -1;
    known = length;
    return length;
}

namespace {

// A segment grows only past the bytes it held: while a backup copies the
// segments frozen on disk the growth goes on unmarked, as nothing it writes
// lies in the copy (and a cut leaves zeros past the end, which nothing
// names).
OSErr MarkDirtyToGrow() { return SegmentsFrozenOnDisk() ? OSErr(mac::noErr) : MarkDataFileDirtyToGrow(); }

// Grows the segment's file so that newEnd (plus the margin) lies in it.
// Answers false without error when the volume cannot take it.
bool GrowSegmentFile(AllocationContext& context, SegmentEntry& entry, int64_t newEnd, int64_t margin) {
    int64_t& known = SpaceOfSegment(context.segment).knownFileEnd;
    if (known >= newEnd + margin) return true;
    int64_t length = 0;
    OSErr err = mac::GetEOF(entry.fileRef, &length);
    if (err != mac::noErr) {
        known = -1;
        context.error = err;
        return false;
    }
    known = length;
    if (length >= newEnd + margin) return true;
    known = -1;
    err = MarkDirtyToGrow();
    if (err != mac::noErr) {
        context.error = err;
        return false;
    }
    // The step past newEnd on the 128 KB grid: rounding newEnd up to a
    // multiple of the step itself left it anywhere from nothing to a step.
    const int64_t step = std::clamp(SpaceRoundUp(newEnd / 16, kSpaceGrowthStep), kSpaceGrowthStep, kSpaceMaxGrowthStep);
    const int64_t grown = SpaceRoundUp(newEnd, kSpaceGrowthStep) + (step - kSpaceGrowthStep);
    ExtendFile(entry.fileRef, int32_t(std::min(grown + margin, kSpaceMaxFileEnd)));
    err = OSErr(LastToolboxError());
    if (err == mac::noErr) return true;
    if (margin > 0) {
        uint64_t free = 0;
        if (gSpaceHooks.volumeFreeBytes(context.segment, &free) != mac::noErr ||
            free <= uint64_t(newEnd - length + margin))
            return false;
    }
    ExtendFile(entry.fileRef, int32_t(newEnd));
    err = OSErr(LastToolboxError());
    if (err == mac::noErr) return true;
    if (err != mac::dskFulErr) context.error = err;
    return false;
}

// Gives every page that has no place yet one of its own at the end of the
// segment.
OSErr PlaceNewPages(AllocationContext& context, SegmentEntry& entry, int32_t unit) {
    SegmentSpace& space = SpaceOfSegment(context.segment);
    const int32_t pageUnits = kBitmapPageBytes / unit;
    for (size_t k = 0; k < space.pageAddresses.size(); ++k) {
        if (space.pageAddresses[k] != kUnplacedBitmapPage) continue;
        const int64_t unitIndex = SpaceRoundUp((int64_t(entry.size) + unit - 1) / unit, 8);
        const OSErr err = SetBitmapUnits(context, unitIndex, pageUnits, true, nullptr);
        if (err != mac::noErr) return err;
        space.pageAddresses[k] = uint32_t(unitIndex * unit) + uint32_t(context.segment - 1);
        entry.size = int32_t((unitIndex + pageUnits) * unit);
        int64_t length = 0;
        if (mac::GetEOF(entry.fileRef, &length) == mac::noErr && length < entry.size) {
            space.knownFileEnd = -1;
            if (const OSErr dirty = MarkDirtyToGrow(); dirty != mac::noErr) return dirty;
            ExtendFile(entry.fileRef, entry.size);
            if (LastToolboxError() != 0) return OSErr(LastToolboxError());
        }
        space.listChanged = 1;
        space.sizeChanged = 1;
        SpaceOfDataFile().segmentsChanged = true;
    }
    return mac::noErr;
}

// Pages made by a request that failed, still without a place, go again.
void DropUnplacedPages(SegmentSpace& space, size_t keep) {
    while (space.pages.size() > keep && space.pageAddresses.back() == kUnplacedBitmapPage) {
        if (space.pages.back() != 0) DisposeCacheHandle(space.pages.back());
        space.pages.pop_back();
        space.pageAddresses.pop_back();
        space.freeCounts.pop_back();
        space.trailingFree.pop_back();
        space.fullWords.pop_back();
        space.runBound.pop_back();
    }
}

// The furthest a block may end in the segment.
int64_t UsedEndLimit(int32_t segment, int16_t selector, const SegmentEntry& entry, int32_t unit) {
    int64_t limit = int64_t(unit) * kSpaceLimitUnits - unit;
    if (entry.value3 > 0 && entry.value3 < limit && selector != kNoMarginSelector) limit = entry.value3;
    if (!(segment == 1 && selector == kNoMarginSelector))
        limit = std::max(limit - kSpaceKeptBelowLimit, kSpaceKeptBelowLimit);
    return limit;
}

// Marks the found block, or places it at the used end and grows the
// segment. False (error in the context, or none) when it cannot be had.
bool MarkAllocated(AllocationContext& context, SegmentEntry& entry, int32_t unit) {
    SegmentSpace& space = SpaceOfSegment(context.segment);
    if (!context.found) context.position = entry.size;
    const int64_t end = context.position + context.size;
    if (end > entry.size) {
        if (end > UsedEndLimit(context.segment, context.selector, entry, unit)) {
            context.error = mac::dskFulErr;
            return false;
        }
        const int64_t newEnd = UnitsFor(end, unit) * unit;
        // A known end past the largest margin serves any: the margin (a
        // question to the transactions) is wanted only near the end.
        static_assert(kSpaceGrowthMargin >= kSpaceValidatedMargin);
        if (space.knownFileEnd < newEnd + kSpaceGrowthMargin) {
            const int64_t margin = context.selector == kNoMarginSelector       ? 0
                                   : gSpaceHooks.writingValidatedTransaction() ? kSpaceValidatedMargin
                                                                               : kSpaceGrowthMargin;
            if (!GrowSegmentFile(context, entry, newEnd, margin)) return false;
        }
        entry.size = int32_t(newEnd);
        space.sizeChanged = 1;
        SpaceOfDataFile().segmentsChanged = true;
    }
    const size_t pagesBefore = space.pages.size();
    int32_t created = 0;
    const int64_t firstUnit = UnitIndexOf(context.position, unit);
    const int64_t units = UnitIndexOf(end - 1, unit) - firstUnit + 1;
    context.error = SetBitmapUnits(context, firstUnit, units, true, &created);
    if (context.error == mac::noErr && created > 0) {
        context.error = PlaceNewPages(context, entry, unit);
        if (context.error != mac::noErr) SetBitmapUnits(context, firstUnit, units, false, nullptr);
    }
    if (context.error != mac::noErr) DropUnplacedPages(space, pagesBefore);
    return context.error == mac::noErr;
}

// A failed change gives back the space it took and takes again the space
// it gave back: the units of the block are set (or cleared) as before it.
// The bitmap pages it changed are in memory still, marked for the flush.
void PutBackBlockUnits(int32_t address, int32_t size, bool used) {
    const int32_t segment = (address & 63) + 1;
    SegmentEntry* entry = SpaceEntryOf(segment);
    if (entry == nullptr || SpaceUnitOf(*entry) == 0) return;
    const int32_t unit = SpaceUnitOf(*entry);
    AllocationContext context;
    context.segment = segment;
    SegmentBitLock lock(segment);
    if (LoadSegmentBitmapDirectory(segment) != mac::noErr) return;
    context.pageCount = int32_t(SpaceOfSegment(segment).pages.size());
    const int64_t position = int64_t(uint32_t(address) & ~uint32_t(63));
    const int64_t first = position / unit;
    const int64_t end = std::min((position + size - 1) / unit + 1, int64_t(context.pageCount) * kBitmapPageUnits);
    if (end > first) SetBitmapUnits(context, first, end - first, used, nullptr);
    gSpaceHooks.setCacheModified();
}

// The request follows the last one placed at the used end, of as many
// units, with nothing freed and the end unmoved since: its first fit is the
// end, the search's answer.
bool FollowsRunAtEnd(AllocationContext& context, const SegmentEntry& entry, int32_t unit) {
    const SegmentSpace& space = SpaceOfSegment(context.segment);
    const int64_t units = UnitsFor(context.size, unit);
    if (space.endRunUnits == 0 || space.endRunUnits != units || space.endRunEnd != entry.size) return false;
    context.found = true;
    context.position = entry.size;
    return true;
}

// After a block was marked: one that ends at the used end is the first fit
// of its length, so the next as long goes after it.
void NoteRunAtEnd(const AllocationContext& context, const SegmentEntry& entry, int32_t unit) {
    SegmentSpace& space = SpaceOfSegment(context.segment);
    const int64_t units = UnitsFor(context.size, unit);
    if (context.position + units * unit != entry.size || units > INT32_MAX) return;
    space.endRunUnits = int32_t(units);
    space.endRunEnd = entry.size;
}

// A request that follows the last block placed at the used end (records
// stored one after another), its units in one loaded page, the file long
// enough past it and the segment's bit free: nothing can then wait, read,
// grow or yield, so it is placed as the general path places it without the
// bit lock, the directory's load or the steps for the other cases. The
// address, or -1 when the request is not such a one.
[[gnu::always_inline]] inline int32_t AllocateFollowingAtEnd(int32_t segment, SegmentEntry& entry, int32_t unit,
                                                             int32_t size, int16_t selector) {
    SpaceState& state = SpaceOfDataFile();
    SegmentSpace& space = SpaceOfSegment(segment);
    if (unit == 0 || !space.directoryLoaded || mac::TestBitMsbFirst(state.lockBits, uint32_t(segment - 1))) return -1;
    const int64_t position = entry.size;
    const int64_t units = UnitsFor(size, unit);
    if (space.endRunUnits == 0 || space.endRunUnits != units || space.endRunEnd != position || position < 0 ||
        position + size > kSpaceMaxUsedEnd)
        return -1;
    const int64_t end = position + size;
    const int64_t newEnd = UnitsFor(end, unit) * unit;
    if (end > UsedEndLimit(segment, selector, entry, unit) || space.knownFileEnd < newEnd + kSpaceGrowthMargin)
        return -1;
    const int64_t firstUnit = UnitIndexOf(position, unit);
    const int64_t lastUnit = UnitIndexOf(end - 1, unit);
    const int32_t page = int32_t(firstUnit / kBitmapPageUnits);
    if (lastUnit / kBitmapPageUnits != page || size_t(page) >= space.pages.size() || space.pages[size_t(page)] == 0)
        return -1;
    DataFileContext& data = TheDataFile();
    data.currentSegment = segment;
    data.currentDataFile = entry.fileRef;
    entry.size = int32_t(newEnd);
    space.sizeChanged = 1;
    state.segmentsChanged = true;
    const int32_t from = int32_t(firstUnit % kBitmapPageUnits);
    const int32_t to = from + int32_t(lastUnit - firstUnit + 1);
    uint8_t* const bits = CacheHandleData(space.pages[size_t(page)]);
    if (!MarkFreeUnitsOfWord(space, page, bits, from, to)) MarkPageUnits(space, page, bits, from, to, true);
    if (position + units * unit == entry.size) space.endRunEnd = entry.size;
    gSpaceHooks.setCacheModified();
    const int32_t address = int32_t(position) + segment - 1;
    NoteUndo([address, size] { PutBackBlockUnits(address, size, false); });
    return address;
}

// One segment's try; the address or -1.
int32_t AllocateInSegment(int32_t segment, int32_t size, int16_t selector) {
    SegmentEntry* entry = SpaceEntryOf(segment);
    const int32_t unit = SpaceUnitOf(*entry);
    if (const int32_t address = AllocateFollowingAtEnd(segment, *entry, unit, size, selector); address != -1)
        return address;
    AllocationContext context;
    context.size = size;
    context.segment = segment;
    context.selector = selector;
    bool done = false;
    {
        SegmentBitLock lock(segment);
        if (unit == 0 || int64_t(entry->size) + size > kSpaceMaxUsedEnd || entry->size < 0) {
            context.error = mac::dskFulErr;
        } else if ((context.error = LoadSegmentBitmapDirectory(segment)) == mac::noErr) {
            context.pageCount = SpacePagesFor(entry->size, unit);
            if (!FollowsRunAtEnd(context, *entry, unit)) FindFreeRun(context, unit);
            if (context.error == mac::noErr) done = MarkAllocated(context, *entry, unit);
            if (done) NoteRunAtEnd(context, *entry, unit);
        }
    }
    gSpaceHooks.setCacheModified();
    if (done) {
        const int32_t address = int32_t(context.position) + segment - 1;
        NoteUndo([address, size] { PutBackBlockUnits(address, size, false); });
        return address;
    }
    if (context.error != mac::noErr) {
        gSpaceHooks.reportDatabaseError(kSpaceErrorAction, context.error);
        SetLastToolboxError(uint16_t(context.error));
    }
    return -1;
}

bool SelectorAdmits(int16_t selector, int32_t segment, int32_t count) {
    if (selector == 0 || selector == kNoMarginSelector || selector < -count || selector > count) return true;
    return segment == (selector < 0 ? -selector : selector);
}

// What AllocateInSegments tries first for a request outside a transaction,
// where that answers: the first segment open to it, the first, and a block
// that follows the last one at its used end (records stored one after
// another). -1 otherwise, the search then running as it would.
int32_t AllocateFollowingInFirstSegment(int32_t size) {
    std::vector<SegmentEntry>& segments = TheDataFile().segments;
    if (segments.empty()) return -1;
    const SegmentSpace& space = SpaceOfSegment(1);
    SegmentEntry& entry = segments.front();
    if (!space.available || space.full || entry.fileRef == 0) return -1;
    return AllocateFollowingAtEnd(1, entry, SpaceUnitOf(entry), std::max(size, 1), kAnySegment);
}

bool AllocateForDataFile(int32_t size, uint32_t* address) {
    const bool inTransaction = gSpaceHooks.inTransaction();
    if (!inTransaction) {
        if (const int32_t at = AllocateFollowingInFirstSegment(size); at != -1) {
            *address = uint32_t(at);
            return true;
        }
    }
    const int16_t selector = inTransaction ? kNoMarginSelector : kAnySegment;
    const int32_t found = AllocateDataFileSpace(size, 0, selector);
    if (found == -1) return false;
    *address = uint32_t(found);
    return true;
}

}  // namespace

void SetDataFileSpaceHooks(const DataFileSpaceHooks& hooks) {
    const DataFileSpaceHooks& d = kDefaultSpaceHooks;
    gSpaceHooks.inTransaction = hooks.inTransaction ? hooks.inTransaction : d.inTransaction;
    gSpaceHooks.writingValidatedTransaction =
        hooks.writingValidatedTransaction ? hooks.writingValidatedTransaction : d.writingValidatedTransaction;
    gSpaceHooks.automaticSegments = hooks.automaticSegments ? hooks.automaticSegments : d.automaticSegments;
    gSpaceHooks.volumeFreeBytes = hooks.volumeFreeBytes ? hooks.volumeFreeBytes : d.volumeFreeBytes;
    gSpaceHooks.reportDatabaseError = hooks.reportDatabaseError ? hooks.reportDatabaseError : d.reportDatabaseError;
    gSpaceHooks.setCacheModified = hooks.setCacheModified ? hooks.setCacheModified : d.setCacheModified;
}
const DataFileSpaceHooks& DefaultDataFileSpaceHooks() { return kDefaultSpaceHooks; }

const DataFileSpaceHooks& GetDataFileSpaceHooks() { return gSpaceHooks; }

OSErr GatherSegmentBitmaps(FlushPieces& pieces) {
    SpaceState& state = SpaceOfDataFile();
    const DataFileContext& data = TheDataFile();
    const int32_t count = std::min<int32_t>(int32_t(data.segments.size()), kMaxDataSegments);
    for (int32_t n = 1; n <= count; ++n) {
        // A segment inside an allocation: the flush waits for its end.
        if (mac::TestBitMsbFirst(state.lockBits, uint32_t(n - 1))) return kFlushItemBusy;
        SegmentSpace& space = SpaceOfSegment(n);
        if (std::find(space.pageAddresses.begin(), space.pageAddresses.end(), kUnplacedBitmapPage) !=
            space.pageAddresses.end())
            return kFlushItemBusy;
        for (size_t p = 0; p < space.pages.size(); ++p) {
            const Handle page = space.pages[p];
            if (page == 0 || (CacheHandleData(page)[kBitmapPageBytes] & kBitmapPageModified) == 0) continue;
            pieces.Add(space.pageAddresses[p], 0, std::span<const uint8_t>(CacheHandleData(page), kBitmapPageBytes));
            pieces.OnInPlace([n, p, page] {
                SegmentSpace& again = SpaceOfSegment(n);
                if (p < again.pages.size() && again.pages[p] == page)
                    CacheHandleData(page)[kBitmapPageBytes] &= uint8_t(~kBitmapPageModified);
            });
        }
        if (space.listChanged == 0 || !space.directoryLoaded) continue;
        std::vector<uint8_t> list(space.pageAddresses.size() * 4);
        for (size_t p = 0; p < space.pageAddresses.size(); ++p)
            SpaceStoreOrdered32(&list[p * 4], space.pageAddresses[p], data.native);
        pieces.AddAt(n, BitmapListOffset(n), list);
        pieces.OnInPlace([n] { SpaceOfSegment(n).listChanged = 0; });
    }
    // The used sizes the allocations moved, in the stored segment table.
    const uint32_t table = mac::LoadLE32(data.header + kHeaderSegmentTableOffset);
    if (state.segmentsChanged && int32_t(table) > 0 && table != kUnsetDataAddress1) {
        pieces.Add(table, 0, SegmentTableBytes());
        pieces.OnInPlace([count] {
            SpaceOfDataFile().segmentsChanged = false;
            for (int32_t n = 1; n <= count; ++n) SpaceOfSegment(n).sizeChanged = 0;
        });
    }
    return mac::noErr;
}

void StartDataFileSpace() {
    DataFileHooks hooks = GetDataFileHooks();
    hooks.allocateSpace = AllocateForDataFile;
    SetDataFileHooks(hooks);
    CachePurgeHooks purge = GetCachePurgeHooks();
    purge.purgeSegmentBitmaps = PurgeSegmentBitmaps;
    SetCachePurgeHooks(purge);
    SetCacheFlushStep(kFlushSegmentBitmaps, GatherSegmentBitmaps);
}

int32_t PurgeSegmentBitmaps(int32_t wanted) {
    SpaceState& state = SpaceOfDataFile();
    int32_t released = 0;
    const int32_t count = std::min<int32_t>(int32_t(TheDataFile().segments.size()), kMaxDataSegments);
    for (int32_t n = 1; n <= count && released < wanted; ++n) {
        // A segment whose bit is held is inside an allocation that holds its pages.
        if (mac::TestBitMsbFirst(state.lockBits, uint32_t(n - 1))) continue;
        SegmentSpace& space = SpaceOfSegment(n);
        for (size_t p = 0; p < space.pages.size() && released < wanted; ++p) {
            const Handle page = space.pages[p];
            // Pages not yet placed in the file, or changed, are the flush's.
            if (page == 0 || space.pageAddresses[p] == kUnplacedBitmapPage || IsCacheHandleLocked(page) ||
                (CacheHandleData(page)[kBitmapPageBytes] & kBitmapPageModified) != 0)
                continue;
            released += std::max(GetCacheBlockPhysicalSize(page), kBitmapBlockBytes);
            DisposeCacheHandle(page);
            space.pages[p] = 0;
        }
    }
    return released;
}

void ResetDataFileSpace() {
    SpaceState& state = SpaceOfDataFile();
    for (SegmentSpace& space : state.segments) DisposeSpacePages(space);
    state = SpaceState{};
    gSpaceHooks = kDefaultSpaceHooks;
    ResetDataSegmentLayer();
}

SegmentSpace& SegmentSpaceOf(int32_t segment) { return SpaceOfSegment(segment); }

OSErr DataFileSpaceError() { return SpaceOfDataFile().freeError; }
bool SegmentsChanged() { return SpaceOfDataFile().segmentsChanged; }
void ClearSegmentsChanged() { SpaceOfDataFile().segmentsChanged = false; }

void SetReservedBlock(int32_t address, int32_t size) {
    SpaceOfDataFile().reserveAddress = address;
    SpaceOfDataFile().reserveSize = size;
}

int32_t ReservedBlockAddress() { return SpaceOfDataFile().reserveAddress; }

int32_t BitmapListOffset(int32_t segment) {
    const SegmentEntry* entry = SpaceEntryOf(segment);
    return segment == 1 && entry != nullptr ? entry->value1 + kBitmapPageBytes : kBitmapPageBytes;
}

OSErr LoadSegmentBitmapDirectory(int32_t segment) {
    DataFileContext& data = TheDataFile();
    SegmentEntry* entry = SpaceEntryOf(segment);
    if (entry == nullptr) return mac::eofErr;
    data.currentSegment = segment;
    data.currentDataFile = entry->fileRef;
    SegmentSpace& space = SpaceOfSegment(segment);
    if (space.directoryLoaded) return mac::noErr;
    const int32_t unit = SpaceUnitOf(*entry);
    const int32_t pages = unit == 0 ? -1 : SpacePagesFor(entry->size, unit);
    if (pages < 0 || pages > kMaxBitmapPages) return mac::eofErr;
    std::vector<uint8_t> list(size_t(pages) * 4);
    if (pages > 0) {
        SetFilePositionChecked(BitmapListOffset(segment), entry->fileRef);
        if (LastToolboxError() == 0) ReadFileChecked(list.data(), int32_t(list.size()), entry->fileRef);
        if (LastToolboxError() != 0) return OSErr(LastToolboxError());
    }
    space.pageAddresses.resize(size_t(pages));
    for (int32_t p = 0; p < pages; ++p)
        space.pageAddresses[size_t(p)] = SpaceLoadOrdered32(&list[size_t(p) * 4], data.native);
    space.pages.assign(size_t(pages), 0);
    space.freeCounts.assign(size_t(pages), -1);
    space.firstOpenPage = 0;
    space.trailingFree.assign(size_t(pages), -1);
    space.fullWords.assign(size_t(pages), 0);
    space.runBound.assign(size_t(pages), 0);
    space.runStarts.fill(0);
    space.endRunUnits = 0;
    space.directoryLoaded = true;
    return mac::noErr;
}

Handle GetBitmapPage(AllocationContext& context, int32_t page) {
    SegmentSpace& space = SpaceOfSegment(context.segment);
    if (page < 0 || size_t(page) >= space.pages.size()) {
        context.error = mac::eofErr;
        return 0;
    }
    if (space.pages[size_t(page)] != 0) return context.currentPage = space.pages[size_t(page)];
    const uint32_t address = space.pageAddresses[size_t(page)];
    // A page lives in its own segment; anything else is a damaged list.
    if (address == kUnplacedBitmapPage || int32_t(address & 63) != context.segment - 1) {
        context.error = mac::eofErr;
        return 0;
    }
    Handle block = NewCacheHandle(kBitmapBlockBytes, kCacheKindSegmentBitmap);
    if (block == 0) {
        context.error = mac::memFullErr;
        return 0;
    }
    // Locked while the read may yield: another process's allocation must
    // not move the block under it.
    LockCacheHandle(block);
    uint8_t* bytes = CacheHandleData(block);
    const OSErr err = ReadStoredData(bytes, address, 0, kBitmapPageBytes);
    UnlockCacheHandle(block);
    if (err != mac::noErr) {
        DisposeCacheHandle(block);
        context.error = err;
        return 0;
    }
    bytes[kBitmapPageBytes] = 0;
    bytes[kBitmapPageBytes + 1] = 0;
    space.pages[size_t(page)] = block;
    return context.currentPage = block;
}

int32_t AllocateInSegments(int32_t size, int16_t, int16_t selector) {
    if (size < 1) size = 1;
    if (selector != kNoMarginSelector && gSpaceHooks.inTransaction()) return kTransactionSpaceAddress;
    const int32_t count = int32_t(TheDataFile().segments.size());
    for (int32_t n = 1; n <= count; ++n) {
        const SegmentSpace& space = SpaceOfSegment(n);
        if (!SelectorAdmits(selector, n, count) || !space.available || space.full || SpaceEntryOf(n)->fileRef == 0)
            continue;
        const int32_t address = AllocateInSegment(n, size, selector);
        if (address != -1) return address;
    }
    SetLastToolboxError(uint16_t(mac::dskFulErr));
    return -1;
}

int32_t AllocateDataFileSpace(int32_t size, int16_t kind, int16_t selector) {
    const int32_t address = AllocateInSegments(size, kind, selector);
    if (address != -1 || !gSpaceHooks.automaticSegments()) return address;
    if (AddDataSegment() != 0) {
        SetLastToolboxError(uint16_t(mac::dskFulErr));
        return -1;
    }
    return AllocateInSegments(size, kind, selector);
}

void FreeDataFileSpace(int32_t address, int32_t size) {
    SpaceState& state = SpaceOfDataFile();
    if (gSpaceHooks.inTransaction() || size <= 0 || address == -1) return;
    const int32_t segment = (address & 63) + 1;
    SegmentEntry* entry = SpaceEntryOf(segment);
    if (entry == nullptr || SpaceUnitOf(*entry) == 0) {
        state.freeError = mac::eofErr;
        return;
    }
    const int32_t unit = SpaceUnitOf(*entry);
    AllocationContext context;
    context.segment = segment;
    {
        SegmentBitLock lock(segment);
        context.error = LoadSegmentBitmapDirectory(segment);
        if (context.error == mac::noErr) {
            context.pageCount = int32_t(SpaceOfSegment(segment).pages.size());
            const int64_t position = int64_t(uint32_t(address) & ~uint32_t(63));
            const int64_t first = position / unit;
            const int64_t last = (position + size - 1) / unit;
            // The units the pages hold are freed in one call; a unit beyond
            // them is reported.
            const int64_t held = int64_t(context.pageCount) * kBitmapPageUnits;
            const int64_t end = std::min(last + 1, std::max(first, held));
            if (end > first) context.error = SetBitmapUnits(context, first, end - first, false, nullptr);
            if (context.error == mac::noErr && end <= last) {
                context.error = mac::eofErr;
                gSpaceHooks.reportDatabaseError(kSpaceErrorAction, context.error);
            }
        }
    }
    gSpaceHooks.setCacheModified();
    state.freeError = context.error;
    if (context.error == mac::noErr) NoteUndo([address, size] { PutBackBlockUnits(address, size, true); });
}

bool IsDataFileSpaceFree(int32_t address, int32_t size) {
    if (size <= 0) return true;
    const int32_t segment = (address & 63) + 1;
    SegmentEntry* entry = SpaceEntryOf(segment);
    if (entry == nullptr || SpaceUnitOf(*entry) == 0 || address == -1) return false;
    const int32_t unit = SpaceUnitOf(*entry);
    AllocationContext context;
    context.segment = segment;
    SegmentBitLock lock(segment);
    if (LoadSegmentBitmapDirectory(segment) != mac::noErr) return false;
    const SegmentSpace& space = SpaceOfSegment(segment);
    const int64_t position = int64_t(uint32_t(address) & ~uint32_t(63));
    for (int64_t u = position / unit; u <= (position + size - 1) / unit; ++u) {
        const int32_t page = int32_t(u / kBitmapPageUnits);
        if (size_t(page) >= space.pages.size()) return true;  // beyond the bitmap nothing is in use
        Handle block = GetBitmapPage(context, page);
        if (block == 0) return false;
        if (mac::TestBitLsbFirst(CacheHandleData(block), uint32_t(u % kBitmapPageUnits))) return false;
    }
    return true;
}

int16_t AddDataSegment() {
    SpaceState& state = SpaceOfDataFile();
    DataFileContext& data = TheDataFile();
    const bool automatic = gSpaceHooks.automaticSegments();
    const int32_t count = int32_t(data.segments.size());
    // The new table's space is found while adding: never a second segment.
    if (state.addingSegment || count < 1 || count >= kMaxDataSegments) return -1;
    uint64_t free = 0;
    if (gSpaceHooks.volumeFreeBytes(count, &free) != mac::noErr || free < kSegmentAddMinimumFree) return mac::dskFulErr;
    const DataSegmentLayer& layer = GetDataSegmentLayer();
    if (!layer.createDataSegment(count, count + 1, automatic)) return -1;
    state.addingSegment = true;
    layer.openNewDataSegment(count + 1, 0);
    if (LastToolboxError() != 0) {
        state.addingSegment = false;
        DiscardNewSegments(count, true);
        return -1;
    }
    layer.refreshSegmentFiles(count);
    state.addingSegment = false;
    if (LastToolboxError() != 0) {
        // Not surely named by the file's table: nothing may be placed in it.
        // Its file stays, laid out, in case the header did reach the disk.
        DiscardNewSegments(count, false);
        return -1;
    }
    if (state.reserveAddress != -1) {
        FreeDataFileSpace(state.reserveAddress, state.reserveSize);
        state.reserveAddress = -1;
    }
    return 0;
}

int32_t DataFileAllocationUnit() {
    const SegmentEntry* entry = SpaceEntryOf(1);
    return entry != nullptr && SpaceUnitOf(*entry) != 0 ? SpaceUnitOf(*entry) : 128;
}

int32_t RoundToAllocationUnit(int32_t size) { return int32_t(SpaceRoundUp(size, DataFileAllocationUnit())); }
