// The packed form of idle index pages in the cache (see IndexPages.h):
// shared keys stored once, record numbers in 3 bytes, children narrow or
// absent. It never reaches the disk.
#include <cstring>

#include "engine/cache/CacheZone.h"
#include "engine/index/IndexPages.h"
#include "platform/toolbox/ByteOrder.h"
#include "toolbox/streams/ExtendedReal.h"

namespace {

// Shrinks a clean, unused index page where it lies and rebuilds its full form on demand.
// PackIndexPage decodes the page, picks widths that suit every entry, and replaces the block only
// if the result is smaller. UnpackIndexPage reads the same fields in the same order and has
// EncodeIndexPage lay the entries out, so a change to one side needs its match in the other. The
// packed form opens with 16 header bytes, whose marks tell the widths, then the count, first child
// and full size up to byte 24.
constexpr int32_t kPackedCount = 16;
constexpr int32_t kPackedFirstChild = 18;
constexpr int32_t kPackedUnpackedSize = 22;
constexpr int32_t kPackedEntries = 24;

bool gPurgeSetting = true;

struct Writer {
    std::vector<uint8_t> bytes;
    void Put(uint64_t v, int32_t width) {
        for (int32_t i = 0; i < width; ++i) bytes.push_back(uint8_t(v >> (8 * i)));
    }
    void Raw(const uint8_t* p, size_t n) { bytes.insert(bytes.end(), p, p + n); }
};

// A read past the end takes nothing and clears ok for good, so a caller may read on and test ok
// once afterwards.
struct Reader {
    const uint8_t* p;
    int32_t left;
    bool ok = true;
    uint64_t Get(int32_t width) {
        uint64_t v = 0;
        if (left < width) {
            ok = false;
            return 0;
        }
        for (int32_t i = 0; i < width; ++i) v |= uint64_t(p[i]) << (8 * i);
        p += width;
        left -= width;
        return v;
    }
    void Raw(uint8_t* out, int32_t n) {
        if (left < n || n < 0) {
            ok = false;
            return;
        }
        std::memcpy(out, p, size_t(n));
        p += n;
        left -= n;
    }
};

// Moves the value's top bit up to bit 63 and back down: at width 2, 0xFFFF becomes -1 and 0x7FFF
// stays 32767. Width 0 would shift by 64, so an absent child must not be passed here.
int64_t SignExtend(uint64_t v, int32_t width) {
    const int32_t shift = 64 - 8 * width;
    return int64_t(v << shift) >> shift;
}

// Alpha keys are compared byte for byte: a shared key is written back into each entry, so texts
// that merely sort as equal must count as different.
bool SameKey(const IndexKeyRecord& a, const IndexKeyRecord& b, uint8_t keyType) {
    if (keyType == 0) return a.alpha[0] == b.alpha[0] && std::memcmp(a.alpha + 1, b.alpha + 1, a.alpha[0]) == 0;
    return a.integer == b.integer;
}

}  // namespace

void SetIndexPagePurgeSetting(bool on) { gPurgeSetting = on; }
bool IndexPagePurgeSetting() { return gPurgeSetting; }

bool IsIndexPagePacked(Handle page) {
    // One look at the block: every page visited is asked this.
    const mac::HandleBytes block = SizedCacheBlock(page);
    return block.size >= kPackedEntries && block.data[kPagePacked] == 1;
}

int32_t PackIndexPage(Handle page) {
    if (!gPurgeSetting || GetCacheHandleSize(page) < kIndexPageHeaderSize) return 0;
    const uint8_t* d = CacheHandleData(page);
    const uint8_t keyType = d[kPageKeyType];
    const int16_t count = int16_t(mac::LoadLE16(d + kPageKeyCount));
    // A page in use is left alone, as its holder would find the layout replaced under it; a dirty
    // or changed one stays whole too.
    if (d[kPagePacked] != 0 || mac::LoadLE16(d + kPageUseCount) != 0 || d[kPageDirty] != 0 || d[kPageChanged] != 0 ||
        count < 1 || count > kMaxPageKeys || keyType == 25 || IndexEntryBytes(keyType, 0) < 0)
        return 0;
    IndexPageContents c;
    if (!DecodeIndexPage(page, &c)) return 0;
    bool narrowRecords = true, noChildren = true, shortChildren = true, allEqual = true;
    int32_t falseKeys = 0;
    for (size_t i = 0; i < c.entries.size(); ++i) {
        const IndexKeyRecord& e = c.entries[i];
        // One entry out of range widens the field for the whole page: a record of 16777216 makes
        // every record number 4 bytes. The 3-byte form is read back unsigned, so a negative number
        // needs 4 as well.
        narrowRecords = narrowRecords && e.record >= 0 && e.record <= 16777215;
        noChildren = noChildren && e.child == -1;
        shortChildren = shortChildren && e.child >= -32767 && e.child <= 32767;
        allEqual = allEqual && SameKey(e, c.entries[0], keyType);
        // These keys are kept only as the count of 0 keys at the front: 0, 0, 1 gives 2, and
        // unpacking sets the entries before position 2 to 0 and the rest to 1. A 0 after a 1, or
        // any other value, could not be rebuilt.
        if (keyType == 6) {
            if (e.integer == 0) {
                if (int32_t(i) != falseKeys) return 0;  // out of order: kept as it is
                ++falseKeys;
            } else if (e.integer != 1) {
                return 0;
            }
        }
    }
    const int32_t childWidth = noChildren ? 0 : (shortChildren ? 2 : 4);
    const int32_t recordWidth = narrowRecords ? 3 : 4;
    Writer w;
    w.Raw(d, kPackedCount);
    w.Put(uint16_t(count), 2);
    w.Put(uint32_t(c.firstChild), 4);
    w.Put(uint16_t(GetCacheHandleSize(page)), 2);
    // Keys of these types are stored once when all are equal. A 3-letter alpha key then costs 4
    // bytes for the page, and a childless entry with a narrow record number goes from 14 bytes,
    // its offset word included, to 3.
    const bool sharesKey = keyType == 0 || keyType == 8 || keyType == 9 || keyType == 11;
    const int32_t keyWidth = keyType == 8 ? 2 : 4;
    if (keyType == 6) w.Put(uint16_t(falseKeys), 2);
    if (sharesKey) {
        w.Put(allEqual ? 1 : 0, 1);
        if (allEqual && keyType == 0) w.Raw(c.entries[0].alpha, size_t(c.entries[0].alpha[0]) + 1);
        if (allEqual && keyType != 0) w.Put(uint64_t(c.entries[0].integer), keyWidth);
    }
    for (const IndexKeyRecord& e : c.entries) {
        if (keyType == 1) {
            uint8_t ext[10];
            DoubleToExtended80(&e.real, ext);
            w.Raw(ext, 10);
        } else if (keyType == 4) {
            for (int16_t part : e.date) w.Put(uint16_t(part), 2);
        } else if (sharesKey && !allEqual) {
            if (keyType == 0) {
                w.Raw(e.alpha, size_t(e.alpha[0]) + 1);
            } else {
                w.Put(uint64_t(e.integer), keyWidth);
            }
        }
        w.Put(uint32_t(e.child), childWidth);
        w.Put(uint32_t(e.record), recordWidth);
    }
    w.bytes[kPagePacked] = 1;
    // The codes unpacking reads: 0 for no children, 1 for 4 bytes, 2 for 2 bytes.
    w.bytes[kPageChildWidth] = uint8_t(childWidth == 0 ? 0 : (childWidth == 4 ? 1 : 2));
    w.bytes[kPageFlags] = narrowRecords ? 1 : 0;
    const int32_t before = GetCacheHandleSize(page);
    // The block is untouched so far, so a form that saves nothing is simply dropped.
    if (int32_t(w.bytes.size()) >= before) return 0;
    std::memcpy(CacheHandleData(page), w.bytes.data(), w.bytes.size());
    SetCacheHandleSize(page, int32_t(w.bytes.size()));
    return before - GetCacheHandleSize(page);
}

bool UnpackIndexPage(Handle page) {
    if (!IsIndexPagePacked(page)) return true;
    const int32_t size = GetCacheHandleSize(page);
    std::vector<uint8_t> packed(CacheHandleData(page), CacheHandleData(page) + size);
    const uint8_t keyType = packed[kPageKeyType];
    const int32_t childWidth = packed[kPageChildWidth] == 0 ? 0 : (packed[kPageChildWidth] == 1 ? 4 : 2);
    const int32_t recordWidth = packed[kPageFlags] == 1 ? 3 : 4;
    Reader r{packed.data() + kPackedCount, size - kPackedCount};
    const int32_t count = int16_t(r.Get(2));
    IndexPageContents c;
    c.firstChild = int32_t(r.Get(4));
    r.Get(2);  // the unpacked size: the block is rebuilt to fit
    if (count < 0 || count > kMaxPageKeys || IndexEntryBytes(keyType, 0) < 0) return false;
    const bool sharesKey = keyType == 0 || keyType == 8 || keyType == 9 || keyType == 11;
    const int32_t keyWidth = keyType == 8 ? 2 : 4;
    int32_t falseKeys = keyType == 6 ? int32_t(r.Get(2)) : 0;
    bool allEqual = false;
    IndexKeyRecord shared;
    shared.type = keyType;
    if (sharesKey) {
        allEqual = r.Get(1) == 1;
        if (allEqual && keyType == 0) {
            shared.alpha[0] = uint8_t(r.Get(1));
            if (shared.alpha[0] > kMaxAlphaKey) return false;
            r.Raw(shared.alpha + 1, shared.alpha[0]);
        }
        if (allEqual && keyType != 0) shared.integer = SignExtend(r.Get(keyWidth), keyWidth);
    }
    for (int32_t i = 0; i < count && r.ok; ++i) {
        IndexKeyRecord e = shared;
        if (keyType == 1) {
            uint8_t ext[10];
            r.Raw(ext, 10);
            Extended80ToDouble(ext, &e.real);
        } else if (keyType == 4) {
            for (int16_t& part : e.date) part = int16_t(r.Get(2));
        } else if (keyType == 6) {
            e.integer = i < falseKeys ? 0 : 1;
        } else if (sharesKey && !allEqual) {
            if (keyType == 0) {
                e.alpha[0] = uint8_t(r.Get(1));
                if (e.alpha[0] > kMaxAlphaKey) return false;
                r.Raw(e.alpha + 1, e.alpha[0]);
            } else {
                e.integer = SignExtend(r.Get(keyWidth), keyWidth);
            }
        }
        e.child = childWidth == 0 ? -1 : int32_t(SignExtend(r.Get(childWidth), childWidth));
        e.record = int32_t(r.Get(recordWidth));
        c.entries.push_back(e);
    }
    // Up to here a failure leaves the page packed as it was.
    if (!r.ok) return false;
    // The header as it was, then the entries in their full form.
    uint8_t header[kPackedCount];
    std::memcpy(header, packed.data(), kPackedCount);
    header[kPagePacked] = 0;
    header[kPageChildWidth] = 0;
    header[kPageFlags] = 0;
    // The block first becomes an empty page with count and entry bytes 0; EncodeIndexPage takes
    // the key type from it and sizes the block for the entries.
    SetCacheHandleSize(page, kIndexPageBlock);
    if (GetCacheHandleSize(page) != kIndexPageBlock) return false;
    std::memcpy(CacheHandleData(page), header, kPackedCount);
    if (keyType == 0) mac::StoreLE16(CacheHandleData(page) + kIndexPageHeaderSize, 2);
    mac::StoreLE16(CacheHandleData(page) + kPageKeyCount, 0);
    mac::StoreLE16(CacheHandleData(page) + kPageEntryBytes, 0);
    if (!EncodeIndexPage(page, c)) return false;
    // EncodeIndexPage marks the page changed; with that mark left on, WriteIndexPage would take a
    // merely unpacked page for one to write.
    CacheHandleData(page)[kPageChanged] = header[kPageChanged];
    return true;
}
