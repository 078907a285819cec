// Record blocks read from the data file and unpacked into record buffers.
// Unpacking copies with memcpy throughout, so an image at an odd position is
// read like any other; sub-records nest at most kMaxSubrecordDepth levels.
#include "engine/records/RecordImages.h"

#include <algorithm>
#include <cassert>
#include <array>
#include <bit>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/StructureEpoch.h"
#include "engine/process/Scheduler.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/resources/ResourceByteOrder.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FileManager.h"
#include "toolbox/streams/ExtendedReal.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if defined(__SSE2__)
namespace {
// Sixteen zero bytes, then sixteen ones: read from kTailMask + n, the last
// n bytes of sixteen kept.
alignas(16) constexpr uint8_t kTailMask[32] = {0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
                                               0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                               0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
}  // namespace
#endif

namespace {

#if defined(__SSE2__)
// The XOR of a vector's 16-bit lanes, byte-swapped when the file's order is
// not the machine's.
[[gnu::always_inline]] inline uint16_t FoldedInFileOrder(__m128i v, bool native) {
    v = _mm_xor_si128(v, _mm_srli_si128(v, 8));
    v = _mm_xor_si128(v, _mm_srli_si128(v, 4));
    v = _mm_xor_si128(v, _mm_srli_si128(v, 2));
    const uint16_t sum = uint16_t(_mm_cvtsi128_si32(v));
    const bool machineIsFileOrder = native == (std::endian::native == std::endian::little);
    return machineIsFileOrder ? sum : uint16_t((sum >> 8) | (sum << 8));
}
#endif

// The XOR of the image's 16-bit words as the file holds them, taken many
// bytes at a time and folded: words loaded in the machine's order, the sum
// byte-swapped when the file's order is the other. Inline where a read
// batch sums each image it gives out, its loop's state then kept in
// registers across the sums.
[[gnu::always_inline]] inline uint16_t ImageChecksum(const uint8_t* image, int32_t length, bool native) {
    const int32_t words = length > 0 ? length & ~1 : 0;
    uint64_t wide = 0;
    int32_t i = 0;
#if defined(__SSE2__)
    // A read batch sums every image it gives out: sixteen bytes a load,
    // and the bytes after the last whole sixteen in one load ending with
    // the image, those before them masked off.
    if (words >= 16) {
        const auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
        const int32_t whole = words & ~15;
        __m128i v = _mm_and_si128(load(image + words - 16), load(kTailMask + (words & 15)));
        for (; i + 32 <= whole; i += 32) v = _mm_xor_si128(v, _mm_xor_si128(load(image + i), load(image + i + 16)));
        if (i < whole) v = _mm_xor_si128(v, load(image + i));
        return FoldedInFileOrder(v, native);
    }
#else
    // Turning the sum by a word keeps its fold and leaves images, mostly
    // short, to a plain loop rather than a vector one with its set-up; four
    // words a turn halve the loop's own steps over a record of some hundred
    // bytes.
    for (; i + 32 <= words; i += 32) {
        uint64_t a, b, c, d;
        std::memcpy(&a, image + i, 8);
        std::memcpy(&b, image + i + 8, 8);
        std::memcpy(&c, image + i + 16, 8);
        std::memcpy(&d, image + i + 24, 8);
        wide = std::rotl(wide ^ a ^ b ^ c ^ d, 16);
    }
    if (i + 16 <= words) {
        uint64_t a, b;
        std::memcpy(&a, image + i, 8);
        std::memcpy(&b, image + i + 8, 8);
        wide ^= a ^ b;
        i += 16;
    }
#endif
    if (i + 8 <= words) {
        uint64_t a;
        std::memcpy(&a, image + i, 8);
        wide ^= a;
        i += 8;
    }
    uint32_t narrow = uint32_t(wide ^ (wide >> 32));
    if (i + 4 <= words) {
        uint32_t a;
        std::memcpy(&a, image + i, 4);
        narrow ^= a;
        i += 4;
    }
    uint16_t sum = uint16_t(narrow ^ (narrow >> 16));
    if (i + 2 <= words) {
        uint16_t a;
        std::memcpy(&a, image + i, 2);
        sum ^= a;
    }
    const bool machineIsFileOrder = native == (std::endian::native == std::endian::little);
    return machineIsFileOrder ? sum : uint16_t((sum >> 8) | (sum << 8));
}

}  // namespace

uint16_t RecordImageChecksum(const uint8_t* image, int32_t length, bool native) {
    return ImageChecksum(image, length, native);
}

uint16_t CopyRecordImageSummed(uint8_t* out, const uint8_t* image, int32_t length, bool native) {
#if defined(__SSE2__)
    const int32_t words = length > 0 ? length & ~1 : 0;
    if (words >= 16) {
        // Sixteen bytes a load, each stored and summed; the bytes after the
        // last whole sixteen in one load and store ending with the image,
        // and summed as ImageChecksum sums them, those before masked off.
        const auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
        const auto store = [](uint8_t* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); };
        const int32_t whole = words & ~15;
        __m128i sum = _mm_and_si128(load(image + words - 16), load(kTailMask + (words & 15)));
        for (int32_t i = 0; i < whole; i += 16) {
            const __m128i v = load(image + i);
            store(out + i, v);
            sum = _mm_xor_si128(sum, v);
        }
        if (length > whole) store(out + length - 16, load(image + length - 16));
        return FoldedInFileOrder(sum, native);
    }
#endif
    if (length > 0) std::memcpy(out, image, size_t(length));
    return ImageChecksum(image, length, native);
}

namespace {

struct RecordImageState {
    std::vector<RecordImageCursor> byProcess;
    RecordTags tags;
};

// Made before any code runs (no guard to test): a load reads its cursor
// three times.
constinit RecordImageState gRecordImageState;
[[gnu::always_inline]] inline RecordImageState& RecordImageStates() { return gRecordImageState; }

void ConvertRecordBlockHeader(uint8_t* bytes) {
    if (SwapByTemplate(kRecordBlockHeaderTemplate, std::span<uint8_t>(bytes, kRecordBlockHeaderSize), kToMachineOrder))
        return;
    // Before the language installs its templates: the same fields by hand.
    for (int32_t at : {0, 2, 4}) mac::StoreLE16(bytes + at, mac::LoadBE16(bytes + at));
    for (int32_t at : {6, 10}) mac::StoreLE32(bytes + at, mac::LoadBE32(bytes + at));
}


int32_t RecordAllocationUnit(uint32_t address) {
    const int32_t unit = GetRecordStorageHooks().segmentAllocationUnit(int32_t(address & 63) + 1);
    return unit > 0 ? unit : 1;
}

// Bytes of the segment from the block's position to its end; -1 when the
// segment does not exist.
int64_t SegmentBytesFromAddress(uint32_t address) {
    const DataFileContext& data = TheDataFile();
    const size_t segment = address & 63;
    if (segment >= data.segments.size()) return -1;
    const int64_t left = int64_t(data.segments[segment].size) - int64_t(address & ~uint32_t(63));
    return left < 0 ? 0 : left;
}

void SetRecordReadError(int16_t code) {
    RecordErrorWords& w = RecordErrors();
    w.databaseError = code;
    w.lastError = code;
    if (code == kDamagedRecord) w.dataFileError = code;
}

// The header test of both reads: converts a stored-order header, checks the
// tag; 0 or -10502.
int16_t CheckRecordBlockHeader(uint8_t* block, RecordBlockHeader* header, bool* native, bool* checksummed) {
    uint16_t tag;
    std::memcpy(&tag, block, 2);
    *native = tag == kNativeRecordTag;
    if (!*native) ConvertRecordBlockHeader(block);
    LoadRecordBlockHeader(block, true, header);
    const RecordTags& tags = RecordImageStates().tags;
    if (header->tag != tags.record && header->tag != tags.noChecksum && header->tag != kNativeRecordTag)
        return kDamagedRecord;
    *checksummed = header->tag != tags.noChecksum;
    if (header->length < 0) return kDamagedRecord;
    return 0;
}

// The checksum and byte order of an image at image[0..length).
int16_t CheckAndConvertImage(uint8_t* image, const RecordBlockHeader& header, bool native, bool checksummed) {
    if (checksummed && RecordImageChecksum(image, header.length, native) != header.checksum) return kDamagedRecord;
    if (!native && SwapRecordImage(image, header.length, false) < 0) return kDamagedRecord;
    return 0;
}

void FinishRecordImage(Handle block, uint32_t address) {
    uint8_t* p = CacheHandleData(block);
    p[0] = p[1] = 0;
    std::memcpy(p + 2, &address, 4);
}

Handle AfterRecordRead(Handle block, int16_t error, int32_t record, int16_t table, bool* notKept) {
    if (error != 0) {
        DisposeRecordBlock(block);
        SetRecordReadError(error);
        if (error == kDamagedRecord || error == kRecordOutsideTable)
            GetRecordStorageHooks().markRecordDamaged(table, record);
        return 0;
    }
    *notKept = !GetRecordStorageHooks().offerRecordImage(table, record, block);
    return block;
}

// What the unpacking has built so far, freed whole on failure.
struct RecordUnpackState {
    Handle buffer = 0;
    int32_t record = 0;
    int16_t table = 0;
};

void AbortRecordUnpack(RecordUnpackState& state, int16_t code) {
    RecordErrorWords& w = RecordErrors();
    w.lastError = code;
    if (code != mac::memFullErr) GetRecordStorageHooks().reportActionError(kUnpackRecordAction, code);
    w.failed = 1;
    DisposeRecord(0, state.buffer);
    state.buffer = 0;
}

void ReportDamagedImage(RecordUnpackState& state) {
    RecordErrors().dataFileError = kDamagedRecord;
    AbortRecordUnpack(state, kDamagedRecord);
}

// Width in the data area that an entry's value must find there.
bool ImageEntryFitsData(const uint8_t* data, int32_t fixed, uint8_t type, int16_t offset) {
    const int32_t width = type == uint8_t(FieldType::alpha) ? 1 : EmptyFieldDataSize(type);
    if (width == 0) return true;
    if (offset < 0 || offset + width > fixed) return false;
    if (type == uint8_t(FieldType::alpha)) return offset + 1 + data[offset] <= fixed;
    return true;
}

enum class UnpackResult { built, endOfList, failed };

// The definitions' first field's type byte, where the definitions hold a
// record of each of count fields and their header matches the image's (at
// header): no sub-tables, as many fields, the current marker and no
// sub-records; else null. Read where they lie: nothing is made before the
// walk that reads them. Inline, as that walk.
[[gnu::always_inline]] inline const uint8_t* JudgedTypes(Handle definitions, const uint8_t* header, int16_t count) {
    if (definitions == 0 || definitions == kHeldTypes || count < 1) return nullptr;
    const std::span<uint8_t> defs = CheckedCacheBlock(definitions);
    if (defs.data() == nullptr || int64_t(defs.size()) < int64_t(FieldDefinitionOffset(count)) + kFieldDefinitionRecordSize)
        return nullptr;
    if (IsCacheZoneHandle(definitions)) SetLastToolboxError(uint16_t(mac::noErr));  // as the size query leaves it
    TableDefinition table;
    std::memcpy(&table, defs.data(), sizeof table);
    int16_t marker;
    std::memcpy(&marker, header, 2);
    if (table.hasSubtables != 0 || table.fieldCount != count || marker != 1 || header[7] != 0) return nullptr;
    return defs.data() + FieldDefinitionOffset(1) + offsetof(FieldDefinition, type);
}

// The bits of an image entry (type, presence byte, offset as one word in
// the machine's order) that packing fixes for a field of a type: all but
// the presence byte for a value outside, none for a sub-table, which never
// packs as it stands (no entry can then match).
constexpr std::array<uint32_t, 256> MakeFixedEntryBits() {
    std::array<uint32_t, 256> bits{};
    for (int32_t t = 0; t < 256; ++t) {
        const PackedFieldStep step = kPackedFieldSteps[size_t(t)];
        const uint32_t presence = std::endian::native == std::endian::little ? 0x0000FF00u : 0x00FF0000u;
        bits[size_t(t)] = step.size == kRefusedStep ? 0 : step.outside ? ~presence : ~0u;
    }
    return bits;
}
constexpr std::array<uint32_t, 256> kFixedEntryBits = MakeFixedEntryBits();
static_assert(uint8_t(FieldType::subtable) != 0, "a refused type's entry must never match");

// The entry word packing gives a field of a type at an offset, its presence byte clear.
inline uint32_t PackedEntryWord(uint8_t type, int32_t offset) {
    const uint8_t bytes[2] = {type, 0};
    const int16_t at = int16_t(offset);
    uint8_t word[4];
    std::memcpy(word, bytes, 2);
    std::memcpy(word + 2, &at, 2);
    uint32_t w;
    std::memcpy(&w, word, 4);
    return w;
}

// What packing makes of a field of a definition's type byte: the type its
// entry holds (the older picture's is the picture's), the entry bits it fixes
// and its step in the data area. One look-up a field for the walk below.
struct PlainEntryRule {
    uint32_t fixedBits = 0;
    uint8_t type = 0;
    int8_t step = 0;
};
constexpr std::array<PlainEntryRule, 256> MakePlainEntryRules() {
    std::array<PlainEntryRule, 256> rules{};
    for (int32_t t = 0; t < 256; ++t) {
        const uint8_t type = t == uint8_t(FieldType::olderPicture) ? uint8_t(FieldType::picture) : uint8_t(t);
        rules[size_t(t)] = {kFixedEntryBits[type], type, kPackedFieldSteps[type].size};
    }
    return rules;
}
constexpr std::array<PlainEntryRule, 256> kPlainEntryRules = MakePlainEntryRules();
static_assert(kPlainEntryRules[uint8_t(FieldType::olderPicture)].type == uint8_t(FieldType::picture));

// Whether count entries are the definitions' types, read from typeAt a
// field's record apart, each at the offset packing gives it after the one
// before, the data area (fixed bytes at data) ending with the last;
// *outside: whether any entry has its value outside. Such entries each find
// their data within the data area. Inline: every load that stands on its
// image, and every unpack, walks it.
[[gnu::always_inline]] inline bool EntriesAsPackingLaysThem(const uint8_t* typeAt, const uint8_t* entry,
                                                            const uint8_t* data, int32_t count, int32_t fixed,
                                                            bool* outside) {
    int32_t offset = 0;
    uint8_t any = 0;
    for (int32_t f = 0; f < count; ++f, typeAt += kFieldDefinitionRecordSize, entry += kImageEntrySize) {
        const PlainEntryRule rule = kPlainEntryRules[*typeAt];
        uint32_t word;
        std::memcpy(&word, entry, 4);
        // An offset past the data area's 16 bits cannot end it: the last test refuses it.
        if ((word & rule.fixedBits) != PackedEntryWord(rule.type, offset)) return false;
        any |= entry[1];
        if (rule.step != kAlphaStep) {
            offset += rule.step;
        } else {
            if (offset >= fixed || data[offset] > kMaxAlphaValueLength) return false;
            offset += (1 + data[offset] + 1) & ~1;
        }
    }
    *outside = any != 0;
    return offset == fixed;
}

// packedSize, when given: the image's size where it is in the layout
// packing gives for its definitions (what PacksAsItStands answers), else
// -1, judged along the unpack's own walk: its header and entries before
// anything is made, then the outside values as it reads them and its end.
UnpackResult UnpackOneImage(RecordImageCursor& c, Handle definitions, bool inList, int32_t depth,
                            RecordUnpackState& top, Handle* out, int32_t* packedSize = nullptr);

// Where the cursor's image ends within its block (0 for no block), the
// error words left as the block's size query leaves them: the zone's block
// looked up once.
int32_t CursorEnd(const RecordImageCursor& c) {
    if (c.image == 0) return 0;
    if (!IsCacheZoneHandle(c.image))
        return mac::IsValidHandle(c.image) ? std::min(c.end, mac::GetHandleSize(c.image)) : 0;
    const std::span<uint8_t> block = CheckedCacheBlock(c.image);
    if (block.data() == nullptr) return 0;
    SetLastToolboxError(uint16_t(mac::noErr));
    return std::min(c.end, int32_t(block.size()));
}

// ReadImageBytes on the cursor.
bool ReadCursorBytes(RecordImageCursor& c, void* destination, int32_t count) {
    const int32_t end = CursorEnd(c);
    if (count < 0 || c.position < 0 || int64_t(c.position) + count > end) {
        RecordErrors().dataFileError = kDamagedRecord;
        return false;
    }
    if (count == 0) return true;
    std::memcpy(destination, CacheHandleData(c.image) + c.position, size_t(count));
    c.position += count;
    return true;
}

bool IsExternalImageType(uint8_t type) {
    return type == uint8_t(FieldType::text) || type == uint8_t(FieldType::picture) || type == uint8_t(FieldType::blob);
}

// c is the process's cursor, found once for a whole unpack.
UnpackResult UnpackOneImage(RecordImageCursor& c, Handle definitions, bool inList, int32_t depth,
                            RecordUnpackState& top, Handle* out, int32_t* packedSize) {
    *out = 0;
    bool packs = false;
    RecordUnpackState state{0, top.record, top.table};
    const int32_t end = CursorEnd(c);
    if (c.position < 0 || c.position + 2 > end) {
        ReportDamagedImage(state);
        return UnpackResult::failed;
    }
    const uint8_t* image = CacheHandleData(c.image);
    int16_t marker;
    std::memcpy(&marker, image + c.position, 2);
    if (marker < 1 && inList) {
        c.position += 2;
        return UnpackResult::endOfList;
    }
    if (marker < 1 || c.position + kImageHeaderSize > end) {
        ReportDamagedImage(state);
        return UnpackResult::failed;
    }
    int16_t fixed, count;
    std::memcpy(&fixed, image + c.position + 2, 2);
    std::memcpy(&count, image + c.position + 4, 2);
    const uint8_t hasOutside = image[c.position + 6];
    const uint8_t hasSub = image[c.position + 7];
    if (count < 0 || count > kMaxImageFields || fixed < 0) {
        ReportDamagedImage(state);
        return UnpackResult::failed;
    }
    const int32_t entriesAt = c.position + kImageHeaderSize;
    const int32_t dataAt = entriesAt + kImageEntrySize * count;
    if (dataAt + fixed > end) {
        ReportDamagedImage(state);
        return UnpackResult::failed;
    }
    const int32_t start = c.position;
    if (packedSize) {
        *packedSize = -1;
        const uint8_t* types = JudgedTypes(definitions, image + start, count);
        bool outside = false;
        packs = types != nullptr &&
                EntriesAsPackingLaysThem(types, image + entriesAt, image + dataAt, count, fixed, &outside) &&
                outside == (hasOutside != 0);
    }
    // Entries where packing lays them out find their data within the data area.
    for (int32_t f = 0; f < count && !packs; ++f) {
        int16_t offset;
        std::memcpy(&offset, image + entriesAt + kImageEntrySize * f + 2, 2);
        if (!ImageEntryFitsData(image + dataAt, fixed, image[entriesAt + kImageEntrySize * f], offset)) {
            ReportDamagedImage(state);
            return UnpackResult::failed;
        }
    }

    Handle buffer = 0, entries = 0;
    if (!TakeSpareRecordBlocks(kRecordHeaderSize + fixed + 2, count * int32_t(sizeof(RecordFieldEntry)), &buffer,
                               &entries)) {
        buffer = NewRecordBlock(kRecordHeaderSize + fixed + 2, kRecordBufferBlockKind);
        entries = buffer ? NewRecordBlock(count * int32_t(sizeof(RecordFieldEntry)), kRecordBufferBlockKind) : 0;
    }
    if (buffer == 0 || entries == 0) {
        DisposeRecordBlock(buffer);
        RecordErrors().lastError = mac::memFullErr;
        RecordErrors().failed = 1;
        GetRecordStorageHooks().reportActionError(kUnpackRecordAction, mac::memFullErr);
        return UnpackResult::failed;
    }
    image = CacheHandleData(c.image);
    uint8_t* b = CacheHandleData(buffer);
    // The header cleared at its known size (no call), the data copied over
    // its area and the two bytes after it cleared.
    std::memset(b, 0, size_t(kRecordHeaderSize));
    std::memcpy(b + kRecordHeaderSize, image + dataAt, size_t(fixed));
    std::memset(b + kRecordHeaderSize + fixed, 0, 2);
    // The header's words that are not 0, written into the cleared block.
    const uint16_t serial = uint16_t(NextRecordBufferSerial());
    std::memcpy(b + offsetof(RecordBufferHeader, fieldCount), &count, 2);
    b[offsetof(RecordBufferHeader, hasOutsideData)] = hasOutside;
    b[offsetof(RecordBufferHeader, hasSubrecords)] = hasSub;
    std::memcpy(b + offsetof(RecordBufferHeader, dataSize), &fixed, 2);
    std::memcpy(b + offsetof(RecordBufferHeader, packedDataSize), &fixed, 2);
    std::memcpy(b + offsetof(RecordBufferHeader, serial), &serial, 2);
    std::memcpy(b + offsetof(RecordBufferHeader, entries), &entries, sizeof entries);
    uint8_t* e = CacheHandleData(entries);
    // Entries where packing lays them hold the buffer's entries' first
    // words as they stand: no sub-table, the presence byte clear but for a
    // value outside. Each is copied, its handle and change count cleared.
    static_assert(offsetof(RecordFieldEntry, outOfLine) == 1 && offsetof(RecordFieldEntry, offset) == 2 &&
                  kImageEntrySize == 4);
    for (int32_t f = 0; f < count && packs; ++f) {
        uint8_t* to = e + f * int32_t(sizeof(RecordFieldEntry));
        std::memcpy(to, image + entriesAt + kImageEntrySize * f, 4);
        std::memset(to + 4, 0, sizeof(RecordFieldEntry) - 4);
    }
    for (int32_t f = 0; f < count && !packs; ++f) {
        RecordFieldEntry entry{};
        const uint8_t* from = image + entriesAt + kImageEntrySize * f;
        entry.type = from[0];
        entry.outOfLine = IsExternalImageType(from[0]) ? from[1] : 0;
        std::memcpy(&entry.offset, from + 2, 2);
        // A sub-table's words are list heads: never what the image held.
        if (entry.type == uint8_t(FieldType::subtable)) std::memset(b + kRecordHeaderSize + entry.offset, 0, 8);
        std::memcpy(e + f * int32_t(sizeof entry), &entry, sizeof entry);
    }
    state.buffer = buffer;
    c.position = dataAt + fixed;

    auto entryAt = [&](int32_t f) {
        RecordFieldEntry entry;
        std::memcpy(&entry, CacheHandleData(entries) + f * int32_t(sizeof entry), sizeof entry);
        return entry;
    };
    auto storeEntry = [&](int32_t f, const RecordFieldEntry& entry) {
        std::memcpy(CacheHandleData(entries) + f * int32_t(sizeof entry), &entry, sizeof entry);
    };

    if (hasSub) {
        for (int32_t f = 0; f < count; ++f) {
            RecordFieldEntry entry = entryAt(f);
            if (entry.type != uint8_t(FieldType::subtable)) continue;
            Handle sub = 0;
            if (definitions != 0) {
                FieldDefinition def{};
                const int32_t size = IsValidCacheHandle(definitions) ? GetCacheHandleSize(definitions) : 0;
                int16_t defined = 0;
                if (size >= kTableDefinitionHeaderSize) std::memcpy(&defined, CacheHandleData(definitions), 2);
                if (f + 1 <= defined && FieldDefinitionOffset(f + 1) + kFieldDefinitionRecordSize <= size) {
                    std::memcpy(&def, CacheHandleData(definitions) + FieldDefinitionOffset(f + 1), sizeof def);
                    if (def.type == uint8_t(FieldType::subtable)) sub = SubtableDefinitionsOf(def);
                }
            }
            Handle tail = 0;
            for (;;) {
                if (depth + 1 > kMaxSubrecordDepth) {
                    ReportDamagedImage(state);
                    return UnpackResult::failed;
                }
                Handle child = 0;
                const UnpackResult r = UnpackOneImage(c, sub, true, depth + 1, top, &child);
                if (r == UnpackResult::endOfList) break;
                if (r == UnpackResult::failed) {
                    // Reported where it failed; only what was built goes.
                    DisposeRecord(0, state.buffer);
                    return UnpackResult::failed;
                }
                if (sub == 0) {
                    DisposeRecord(0, child);
                    continue;
                }
                if (tail == 0) {
                    entry.handle = child;
                    storeEntry(f, entry);
                    std::memcpy(CacheHandleData(buffer) + kRecordHeaderSize + entry.offset, &child, 4);
                } else {
                    RecordBufferHeader t;
                    std::memcpy(&t, CacheHandleData(tail), sizeof t);
                    t.next = child;
                    t.selectionNext = child;
                    std::memcpy(CacheHandleData(tail), &t, sizeof t);
                }
                tail = child;
            }
        }
    }

    if (hasOutside) {
        for (int32_t f = 0; f < count; ++f) {
            RecordFieldEntry entry = entryAt(f);
            if (!IsExternalImageType(entry.type) || !entry.outOfLine) continue;
            int32_t length = 0;
            if (!ReadCursorBytes(c, &length, 4) || length < 0 || length > end - c.position) {
                ReportDamagedImage(state);
                return UnpackResult::failed;
            }
            // An empty outside value may unpack as none, which packs shorter.
            if (length == 0) packs = false;
            const Handle value = entry.type == uint8_t(FieldType::text) ? NewRecordBlock(length, kRecordTextBlockKind)
                                                                        : mac::NewHandle(length);
            if (value == 0) {
                AbortRecordUnpack(state, mac::memFullErr);
                return UnpackResult::failed;
            }
            entry.handle = value;
            storeEntry(f, entry);
            if (!ReadCursorBytes(c, CacheHandleData(value), length)) {
                ReportDamagedImage(state);
                return UnpackResult::failed;
            }
        }
    }
    // Nothing may follow the outside values: packing writes none.
    if (packedSize && packs && end == c.end && c.position == end) *packedSize = end - start;
    *out = buffer;
    return UnpackResult::built;
}

}  // namespace

RecordTags& CurrentRecordTags() { return RecordImageStates().tags; }

RecordImageCursor& CurrentRecordImage() {
    std::vector<RecordImageCursor>& all = RecordImageStates().byProcess;
    const uint16_t process = GetCurrentProcessNumber();
    if (process >= all.size()) all.resize(size_t(process) + 1);
    return all[process];
}

void SetCurrentRecordImage(Handle image, int32_t end) {
    RecordImageCursor& c = CurrentRecordImage();
    c.image = image;
    c.end = end;
    c.position = kRecordImagePrefix;
}

void ResetRecordImages() { RecordImageStates() = RecordImageState{}; }

bool LoadRecordBlockHeader(const uint8_t* bytes, bool native, RecordBlockHeader* out) {
    if (bytes == nullptr) return false;
    out->tag = mac::Load16(bytes, !native);
    out->checksum = mac::Load16(bytes + 2, !native);
    out->writeDate = mac::Load16(bytes + 4, !native);
    out->key = int32_t(mac::Load32(bytes + 6, !native));
    out->length = int32_t(mac::Load32(bytes + 10, !native));
    return true;
}

namespace {

// A cache block for a read image; 0, the memory failure noted in the error words, when none.
Handle NewImageBlock(int32_t size) {
    const Handle block = NewRecordBlock(size, kRecordImageBlockKind);
    if (block == 0) {
        RecordErrorWords& w = RecordErrors();
        w.failed = 1;
        w.databaseError = mac::memFullErr;
        w.lastError = mac::memFullErr;
    }
    return block;
}

// A stored block small enough for the stack: read and checked there, then kept in a cache
// block of its image's own size, so that no block is made larger only to be cut down.
Handle ReadSmallRecordImage(int32_t record, int16_t table, uint32_t address, int32_t count, int32_t* size,
                            bool* notKept) {
    assert(count > kRecordBlockHeaderSize && count <= kProbeReadMax);
    uint8_t bytes[kProbeReadMax];
    const OSErr err = ReadStoredData(bytes, address, 0, count);
    if (err != mac::noErr) {
        RecordErrors().dataFileError = err;
        return AfterRecordRead(0, err, record, table, notKept);
    }
    RecordBlockHeader header;
    bool native = true, checksummed = true;
    int16_t error = CheckRecordBlockHeader(bytes, &header, &native, &checksummed);
    if (error == 0 && int64_t(header.length) + kRecordBlockHeaderSize > count) {
        RecordErrors().databaseError = kRecordSizeUnknown;
        return 0;
    }
    if (error == 0) error = CheckAndConvertImage(bytes + kRecordBlockHeaderSize, header, native, checksummed);
    if (error != 0) return AfterRecordRead(0, error, record, table, notKept);
    const Handle block = NewImageBlock(header.length + kRecordImagePrefix);
    if (block == 0) return 0;
    std::memcpy(CacheHandleData(block) + kRecordImagePrefix, bytes + kRecordBlockHeaderSize, size_t(header.length));
    *size = header.length;
    FinishRecordImage(block, address);
    return AfterRecordRead(block, 0, record, table, notKept);
}

}  // namespace

Handle ReadRecordImageKnownSize(Handle, int32_t record, int16_t table, uint32_t address, int32_t* size, bool* notKept) {
    *notKept = false;
    if (*size <= kRecordBlockHeaderSize) {
        RecordErrors().databaseError = kRecordSizeUnknown;
        return 0;
    }
    const int32_t unit = RecordAllocationUnit(address);
    int64_t count = (int64_t(*size) + unit - 1) / unit * unit;
    const int64_t left = SegmentBytesFromAddress(address);
    // An address in no segment cannot be read: refused as its read would
    // be, before a block of the claimed size is made for it.
    if (left < 0) {
        RecordErrors().dataFileError = mac::eofErr;
        return AfterRecordRead(0, mac::eofErr, record, table, notKept);
    }
    if (count > left) {
        // The block lies within its segment: a size the segment cannot hold
        // is damage, refused before anything is allocated for it.
        if (left < *size) return AfterRecordRead(0, kDamagedRecord, record, table, notKept);
        count = left;
    }
    if (count > mac::kMaxBlockSize) return AfterRecordRead(0, kDamagedRecord, record, table, notKept);
    if (count <= kProbeReadMax) return ReadSmallRecordImage(record, table, address, int32_t(count), size, notKept);
    const Handle block = NewImageBlock(int32_t(count));
    if (block == 0) return 0;
    const OSErr err = ReadStoredData(CacheHandleData(block), address, 0, int32_t(count));
    if (err != mac::noErr) {
        RecordErrors().dataFileError = err;
        return AfterRecordRead(block, err, record, table, notKept);
    }
    uint8_t* p = CacheHandleData(block);
    RecordBlockHeader header;
    bool native = true, checksummed = true;
    int16_t error = CheckRecordBlockHeader(p, &header, &native, &checksummed);
    if (error == 0 && int64_t(header.length) + kRecordBlockHeaderSize > count) {
        DisposeRecordBlock(block);
        RecordErrors().databaseError = kRecordSizeUnknown;
        return 0;
    }
    if (error == 0) error = CheckAndConvertImage(p + kRecordBlockHeaderSize, header, native, checksummed);
    if (error != 0) return AfterRecordRead(block, error, record, table, notKept);
    *size = header.length;
    std::memmove(p + kRecordImagePrefix, p + kRecordBlockHeaderSize, size_t(header.length));
    SetRecordBlockSize(block, header.length + kRecordImagePrefix);
    FinishRecordImage(block, address);
    return AfterRecordRead(block, 0, record, table, notKept);
}

Handle ReadRecordImageProbing(Handle definitions, int32_t record, int16_t table, uint32_t address, int32_t* size,
                              bool* notKept) {
    *notKept = false;
    const int32_t unit = RecordAllocationUnit(address);
    int64_t first = (int64_t(EstimatePackedRecordSize(definitions)) + kRecordBlockHeaderSize + unit - 1) / unit * unit;
    if (first > kProbeReadMax) first = kProbeReadMax;
    const int64_t left = SegmentBytesFromAddress(address);
    if (left >= 0 && first > left) first = left;
    if (first < kRecordBlockHeaderSize) first = kRecordBlockHeaderSize;
    uint8_t probe[kProbeReadMax];
    OSErr err = ReadStoredData(probe, address, 0, int32_t(first));
    if (err != mac::noErr) {
        RecordErrors().dataFileError = err;
        return AfterRecordRead(0, err, record, table, notKept);
    }
    RecordBlockHeader header;
    bool native = true, checksummed = true;
    int16_t error = CheckRecordBlockHeader(probe, &header, &native, &checksummed);
    // The image must lie within the segment: a damaged length never sizes
    // a block.
    if (error == 0 && left >= 0 && int64_t(header.length) + kRecordBlockHeaderSize > left) error = kDamagedRecord;
    if (error == 0 && header.length > mac::kMaxBlockSize - kRecordImagePrefix) error = kDamagedRecord;
    if (error != 0) return AfterRecordRead(0, error, record, table, notKept);
    const Handle block = NewImageBlock(header.length + kRecordImagePrefix);
    if (block == 0) return 0;
    const int32_t inProbe = int32_t(first) - kRecordBlockHeaderSize;
    const int32_t copied = header.length < inProbe ? header.length : inProbe;
    std::memcpy(CacheHandleData(block) + kRecordImagePrefix, probe + kRecordBlockHeaderSize, size_t(copied));
    if (header.length > copied) {
        err = ReadStoredData(CacheHandleData(block) + kRecordImagePrefix + copied, address, int32_t(first),
                              header.length - copied);
        if (err != mac::noErr) {
            RecordErrors().dataFileError = err;
            return AfterRecordRead(block, err, record, table, notKept);
        }
    }
    error = CheckAndConvertImage(CacheHandleData(block) + kRecordImagePrefix, header, native, checksummed);
    if (error != 0) return AfterRecordRead(block, error, record, table, notKept);
    *size = header.length;
    FinishRecordImage(block, address);
    return AfterRecordRead(block, 0, record, table, notKept);
}

Handle ReadRecordImage(Handle definitions, int32_t record, int16_t table, uint32_t address, int32_t* size,
                       bool* notKept) {
    const int32_t known = *size;
    RecordErrors().databaseError = 0;
    Handle image = ReadRecordImageKnownSize(definitions, record, table, address, size, notKept);
    if (image == 0 && RecordErrors().databaseError == kRecordSizeUnknown) {
        *size = known;
        RecordErrors().databaseError = 0;
        image = ReadRecordImageProbing(definitions, record, table, address, size, notKept);
    }
    return image;
}

Handle FetchRecordImage(Handle definitions, int32_t record, int16_t table, int32_t* size, bool* notKept) {
    *notKept = false;
    const RecordStorageHooks& hooks = GetRecordStorageHooks();
    if (const Handle cached = hooks.cachedRecordImage(table, record)) {
        *size = RecordBlockSize(cached) - kRecordImagePrefix;
        return cached;
    }
    uint32_t address = 0;
    int32_t stored = 0;
    if (!hooks.recordAddress(table, record, &address, &stored)) {
        RecordErrors().databaseError = kRecordOutsideTable;
        RecordErrors().lastError = kRecordOutsideTable;
        return 0;
    }
    *size = stored;
    return ReadRecordImage(definitions, record, table, address, size, notKept);
}

int32_t EstimatePackedRecordSize(Handle definitions) {
    if (definitions == 0 || !IsValidCacheHandle(definitions) ||
        GetCacheHandleSize(definitions) < kTableDefinitionHeaderSize)
        return kImageHeaderSize;
    int16_t count;
    std::memcpy(&count, CacheHandleData(definitions), 2);
    const int32_t size = GetCacheHandleSize(definitions);
    int32_t total = kImageHeaderSize;
    for (int32_t f = 1; f <= count && FieldDefinitionOffset(f) + kFieldDefinitionRecordSize <= size; ++f) {
        const uint8_t type = CacheHandleData(definitions)[FieldDefinitionOffset(f) + offsetof(FieldDefinition, type)];
        total += kImageEntrySize;
        switch (FieldType(type)) {
            case FieldType::alpha:
            case FieldType::boolean:
            case FieldType::integer: total += 2; break;
            case FieldType::real:
            case FieldType::number8: total += 10; break;
            case FieldType::date: total += 6; break;
            case FieldType::longInteger:
            case FieldType::time: total += 4; break;
            case FieldType::subtable: total += 8 + 2; break;
            case FieldType::text: total += 4; break;
            default: break;
        }
    }
    return total;
}

void UnpackRecordImage(Handle definitions, Handle* out, int32_t record, int16_t table) {
    // The unpack reads every word by copying: an odd position takes the same walk.
    RecordUnpackState top{0, record, table};
    RecordErrors().failed = 0;
    UnpackOneImage(CurrentRecordImage(), definitions, false, 0, top, out);
}

void UnpackRecordImage(Handle definitions, Handle* out, int32_t record, int16_t table, int32_t* packedSize) {
    RecordUnpackState top{0, record, table};
    RecordErrors().failed = 0;
    *packedSize = -1;
    UnpackOneImage(CurrentRecordImage(), definitions, false, 0, top, out, packedSize);
}

void UnpackImageBlock(Handle definitions, Handle image, int32_t end, Handle* out, int32_t record, int16_t table,
                      int32_t* packedSize) {
    // A cursor of its own: the unpack passes it down and nothing it calls reads the process's.
    RecordImageCursor c{image, end, kRecordImagePrefix};
    RecordUnpackState top{0, record, table};
    RecordErrors().failed = 0;
    *packedSize = -1;
    UnpackOneImage(c, definitions, false, 0, top, out, packedSize);
}

bool UnpacksAsPlainCopy(Handle definitions, std::span<const uint8_t> image) {
    if (image.size() < size_t(kImageHeaderSize)) return false;
    const uint8_t* header = image.data();
    int16_t fixed, count;
    std::memcpy(&fixed, header + 2, 2);
    std::memcpy(&count, header + 4, 2);
    if (header[6] != 0 || header[7] != 0 || count < 1 || count > kMaxImageFields || fixed < 0) return false;
    const size_t dataAt = size_t(kImageHeaderSize) + size_t(kImageEntrySize) * size_t(count);
    // Nothing may follow the data area: packing writes nothing there.
    if (dataAt + size_t(fixed) != image.size()) return false;
    const uint8_t* types = JudgedTypes(definitions, header, count);
    bool outside = false;
    return types != nullptr &&
           EntriesAsPackingLaysThem(types, header + kImageHeaderSize, header + dataAt, count, fixed, &outside) &&
           !outside;
}

namespace {

// A run of a judged layout's fields, from the end of the run before it (or the first field) to
// end: their entry words at the run's base (the end of the alpha value before the run, or the
// data area's start) are wanted[f] moved by the base; alphaAt: the run's last field is an
// alpha at that offset from the base, whose length moves the runs after it (-1: the last run,
// no alpha).
struct PlainLayoutRun {
    int32_t end = 0;
    int32_t alphaAt = -1;
};

// A table's definitions as the plain-copy test reads them, judged once while the structure's
// epoch and the definitions' block stay: every load that stands on its image asks.
struct PlainLayout {
    uint32_t epoch = 0;
    Handle definitions = 0;
    bool judged = false;
    bool plainable = false;  // no sub-tables, a field at least, none a sub-table
    bool inZone = false;
    int16_t count = 0;
    int32_t tail = 0;  // the bytes after the last alpha value (or all of them, without one)
    // The header's first eight bytes masked (the fixed size left out) give headerWanted when
    // marker, count and the two zero bytes are a plain image's: one test of them. Never for a
    // layout that is not plainable.
    uint64_t headerMask = 0;
    uint64_t headerWanted = 1;
    std::vector<uint32_t> wanted;  // each field's entry word at offset 0 of its run's base
    std::vector<PlainLayoutRun> runs;
};
std::array<PlainLayout, kTableEntryCount + 1> gPlainLayouts;

// PackedEntryWord(type, offset) from PackedEntryWord(type, 0): the offset is the word's
// last two bytes.
inline uint32_t EntryWordAt(uint32_t wordAtZero, int32_t offset) {
    const uint32_t at = uint16_t(offset);
    return wordAtZero + (std::endian::native == std::endian::little ? at << 16 : at);
}

// Out of line: the test's own path then saves no registers for it.
[[gnu::noinline]] void JudgePlainLayout(PlainLayout& layout, Handle definitions, uint32_t epoch) {
    layout.epoch = epoch;
    layout.definitions = definitions;
    layout.judged = true;
    layout.plainable = false;
    layout.inZone = false;
    layout.count = 0;
    layout.tail = 0;
    layout.headerMask = 0;
    layout.headerWanted = 1;
    layout.wanted.clear();
    layout.runs.clear();
    const std::span<uint8_t> defs = CheckedCacheBlock(definitions);
    if (definitions == kHeldTypes || defs.data() == nullptr || defs.size() < sizeof(TableDefinition)) return;
    TableDefinition table;
    std::memcpy(&table, defs.data(), sizeof table);
    const int16_t count = table.fieldCount;
    if (count < 1 || count > kMaxImageFields ||
        int64_t(defs.size()) < int64_t(FieldDefinitionOffset(count)) + kFieldDefinitionRecordSize)
        return;
    layout.inZone = IsCacheZoneHandle(definitions);
    if (table.hasSubtables != 0) return;
    std::vector<uint32_t> wanted(static_cast<size_t>(count));
    std::vector<PlainLayoutRun> runs;
    int32_t offset = 0;
    for (int32_t f = 0; f < count; ++f) {
        const PlainEntryRule rule =
            kPlainEntryRules[defs[size_t(FieldDefinitionOffset(f + 1)) + offsetof(FieldDefinition, type)]];
        if (rule.step == kRefusedStep) return;
        // A run's offsets stay below 65536 less the largest base (a data area's 32767 and an
        // alpha's bytes), so a word at the run's base is the word at offset 0 moved by it.
        wanted[size_t(f)] = EntryWordAt(PackedEntryWord(rule.type, 0), offset);
        if (rule.step == kAlphaStep) {
            runs.push_back({f + 1, offset});
            offset = 0;
        } else {
            offset += rule.step;
        }
    }
    if (runs.empty() || runs.back().end != count) runs.push_back({count, -1});
    uint8_t mask[8] = {0xFF, 0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    uint8_t header[8] = {};
    const int16_t marker = 1;
    std::memcpy(header, &marker, 2);
    std::memcpy(header + 4, &count, 2);
    std::memcpy(&layout.headerMask, mask, 8);
    std::memcpy(&layout.headerWanted, header, 8);
    layout.wanted = std::move(wanted);
    layout.runs = std::move(runs);
    layout.count = count;
    layout.tail = offset;
    layout.plainable = true;
}

// The test against a layout whose header test refused the image: false, the error word left
// as the image's own checks leave it. Out of line: a plain image never comes here.
[[gnu::noinline]] bool RefusedPlainHeader(const PlainLayout& layout, std::span<const uint8_t> image) {
    const uint8_t* header = image.data();
    int16_t fixed, count;
    std::memcpy(&fixed, header + 2, 2);
    std::memcpy(&count, header + 4, 2);
    if (header[6] != 0 || header[7] != 0 || count < 1 || count > kMaxImageFields || fixed < 0) return false;
    const size_t dataAt = size_t(kImageHeaderSize) + size_t(kImageEntrySize) * size_t(count);
    if (dataAt + size_t(fixed) != image.size()) return false;
    if (layout.inZone) SetLastToolboxError(uint16_t(mac::noErr));  // as the definitions' size query leaves it
    return false;
}

// The test against a layout judged for the definitions as they stand.
bool UnpacksAsPlainCopyOf(const PlainLayout& layout, std::span<const uint8_t> image) {
    if (image.size() < size_t(kImageHeaderSize)) return false;
    const uint8_t* header = image.data();
    uint64_t head;
    std::memcpy(&head, header, 8);
    if ((head & layout.headerMask) != layout.headerWanted) return RefusedPlainHeader(layout, image);
    int16_t fixed;
    std::memcpy(&fixed, header + 2, 2);
    const int32_t count = layout.count;
    const size_t dataAt = size_t(kImageHeaderSize) + size_t(kImageEntrySize) * size_t(count);
    if (fixed < 0 || dataAt + size_t(fixed) != image.size()) return false;
    if (layout.inZone) SetLastToolboxError(uint16_t(mac::noErr));  // as the definitions' size query leaves it
    // No value outside: every entry's presence byte is clear, its whole word fixed.
    const uint8_t* entry = header + kImageHeaderSize;
    const uint8_t* data = header + dataAt;
    const uint32_t* wanted = layout.wanted.data();
    int32_t base = 0;
    for (const PlainLayoutRun& run : layout.runs) {
        const uint32_t shift = EntryWordAt(0, base);
        for (const uint32_t* const end = layout.wanted.data() + run.end; wanted != end;
             ++wanted, entry += kImageEntrySize) {
            uint32_t word;
            std::memcpy(&word, entry, 4);
            if (word != *wanted + shift) return false;
        }
        if (run.alphaAt < 0) break;
        const int32_t at = base + run.alphaAt;
        if (at >= fixed || data[at] > kMaxAlphaValueLength) return false;
        base = at + ((1 + data[at] + 1) & ~1);
    }
    return base + layout.tail == fixed;
}

// The layout judged again where the structure or the definitions changed, out of line.
[[gnu::noinline]] bool UnpacksAsPlainCopyJudged(int16_t table, Handle definitions, std::span<const uint8_t> image) {
    if (table < 1 || table > kTableEntryCount || definitions == 0) return UnpacksAsPlainCopy(definitions, image);
    PlainLayout& layout = gPlainLayouts[size_t(table)];
    JudgePlainLayout(layout, definitions, StructureEpoch());
    return UnpacksAsPlainCopyOf(layout, image);
}

}  // namespace

bool UnpacksAsPlainCopy(int16_t table, Handle definitions, std::span<const uint8_t> image) {
    if (table >= 1 && table <= kTableEntryCount) {
        const PlainLayout& layout = gPlainLayouts[size_t(table)];
        if (layout.judged && layout.epoch == StructureEpoch() && layout.definitions == definitions &&
            definitions != 0)
            return UnpacksAsPlainCopyOf(layout, image);
    }
    return UnpacksAsPlainCopyJudged(table, definitions, image);
}

bool ReadImageBytes(void* destination, int32_t count) {
    return ReadCursorBytes(CurrentRecordImage(), destination, count);
}

// --- many records in data-file order

namespace {

// The record's cached image, through the hint when the cache keeps one.
Handle CachedImageNear(const RecordStorageHooks& hooks, int16_t table, int32_t record, CachedLeafHint& hint) {
    return hooks.cachedRecordImageNear != nullptr ? hooks.cachedRecordImageNear(table, record, hint)
                                                  : hooks.cachedRecordImage(table, record);
}

// Whether the cache holds the record, without counting a look-up.
bool CachedNear(const RecordStorageHooks& hooks, int16_t table, int32_t record, CachedLeafHint& hint) {
    return hooks.recordImageCachedNear != nullptr ? hooks.recordImageCachedNear(table, record, hint)
                                                  : CachedImageNear(hooks, table, record, hint) != 0;
}

// CachedNear for a walk's records: once a few records in a row lie in the same leaf of 256
// numbers, the cache answers for the whole leaf at once, where it can. A walk scattered over many
// leaves is asked record by record. Nothing may run between two questions.
class CachedInLeaves {
public:
    CachedInLeaves(const RecordStorageHooks& hooks, int16_t table) : hooks_(hooks), table_(table) {}
    bool Holds(int32_t record) {
        const int32_t first = record & ~0xFF;
        if (first != first_ || record < 0) {
            first_ = first;
            inRow_ = 0;
            whole_ = false;
        }
        if (!whole_ && (++inRow_ < kInRowBeforeLeaf || hooks_.recordImagesCachedInLeaf == nullptr || record < 0))
            return CachedNear(hooks_, table_, record, hint_);
        if (!whole_) {
            hooks_.recordImagesCachedInLeaf(table_, first, hint_, held_);
            whole_ = true;
        }
        const int32_t i = record & 0xFF;
        return ((held_[i >> 6] >> (i & 63)) & 1) != 0;
    }

private:
    static constexpr int32_t kInRowBeforeLeaf = 8;
    const RecordStorageHooks& hooks_;
    int16_t table_;
    CachedLeafHint hint_;
    int32_t first_ = -1;
    int32_t inRow_ = 0;
    bool whole_ = false;  // held_ answers for the leaf from first_
    uint64_t held_[4] = {};
};

constexpr int32_t kBatchBufferLargest = 131072;
constexpr int32_t kBatchBufferSmallest = 32768;
constexpr size_t kBatchCapacity = 1024;

// The bytes a single read takes for a block of the stored size at address,
// as the known-size read sizes them; 0 when only a single read can tell.
// The allocation unit and size of the segment the walk is in, asked once
// for every block the segment holds.
struct SegmentShape {
    int32_t segment = -1;
    int32_t unit = 1;
    int64_t size = -1;  // -1: no such segment
};

int32_t BlockExtent(uint32_t address, int32_t stored, SegmentShape& shape) {
    if (stored <= kRecordBlockHeaderSize) return 0;
    if (shape.segment != int32_t(address & 63)) {
        shape.segment = int32_t(address & 63);
        shape.unit = RecordAllocationUnit(address);
        const DataFileContext& data = TheDataFile();
        shape.size =
            size_t(shape.segment) < data.segments.size() ? int64_t(data.segments[size_t(shape.segment)].size) : -1;
    }
    const int32_t unit = shape.unit;
    // Units are powers of two in practice: no division for them.
    int64_t count = (unit & (unit - 1)) == 0 ? (int64_t(stored) + unit - 1) & ~int64_t(unit - 1)
                                              : (int64_t(stored) + unit - 1) / unit * unit;
    if (shape.size < 0) return 0;
    const int64_t left = std::max<int64_t>(shape.size - int64_t(address & ~uint32_t(63)), 0);
    if (count > left) {
        if (left < stored) return 0;
        count = left;
    }
    return count <= kBatchBufferLargest ? int32_t(count) : 0;
}

}  // namespace

namespace {

// The addresses of the places' records, in one look-up where the table gives one.
void PlaceAll(const RecordStorageHooks& hooks, int16_t table, StoredRecordPlace* at, size_t count) {
    if (hooks.placeRecords != nullptr) {
        hooks.placeRecords(table, at, count);
    } else {
        for (size_t i = 0; i < count; ++i)
            if (!hooks.recordAddress(table, at[i].record, &at[i].address, &at[i].size)) at[i].address = 0;
    }
}

// A file about in record order needs no sort.
void SortByAddress(std::vector<StoredRecordPlace>::iterator first, std::vector<StoredRecordPlace>::iterator last) {
    const auto byAddress = [](const StoredRecordPlace& a, const StoredRecordPlace& b) { return a.address < b.address; };
    if (!std::is_sorted(first, last, byAddress)) std::sort(first, last, byAddress);
}

}  // namespace

void PlaceRecordsInFileOrder(int16_t table, std::vector<StoredRecordPlace>& places) {
    const RecordStorageHooks& hooks = GetRecordStorageHooks();
    const auto placeAll = [&hooks, table](StoredRecordPlace* at, size_t count) { PlaceAll(hooks, table, at, count); };
    // Those read on their own move to the front, the others keep their
    // order, so a file in record order needs no sort. The cache is only
    // asked whether it holds a record (the read that follows looks it up),
    // and the address is asked only of the records it does not hold.
    const bool lookUp = hooks.tableHasCachedImages == nullptr || hooks.tableHasCachedImages(table);
    CachedInLeaves cache(hooks, table);
    std::vector<uint8_t> cached;
    size_t held = 0;
    if (lookUp) {
        cached.resize(places.size());
        for (size_t i = 0; i < places.size(); ++i) {
            StoredRecordPlace& p = places[i];
            cached[i] = cache.Holds(p.record) ? 1 : 0;
            if (cached[i] != 0) p = StoredRecordPlace{p.record, 0, 0};
            held += cached[i];
        }
    }
    // The cache holds every one (a table it holds whole): each is read on its own, in order.
    if (held == places.size() && held != 0) return;
    if (held == 0) {
        placeAll(places.data(), places.size());
    } else {
        std::vector<StoredRecordPlace> rest;
        rest.reserve(places.size() - held);
        for (size_t i = 0; i < places.size(); ++i)
            if (cached[i] == 0) rest.push_back(places[i]);
        placeAll(rest.data(), rest.size());
        for (size_t i = 0, r = 0; i < places.size(); ++i)
            if (cached[i] == 0) places[i] = rest[r++];
    }
    size_t own = 0;
    for (size_t i = 0; i < places.size(); ++i) {
        StoredRecordPlace& p = places[i];
        if (p.address == 0 || (held != 0 && cached[i] != 0)) {
            p = StoredRecordPlace{p.record, 0, 0};
            ++own;
        }
    }
    // Every record on its own (a table the cache holds whole) or none: nothing moves.
    if (own != 0 && own != places.size())
        std::stable_partition(places.begin(), places.end(), [](const StoredRecordPlace& p) { return p.address == 0; });
    SortByAddress(places.begin() + ptrdiff_t(own), places.end());
}

void PlaceUncachedRecordsInFileOrder(int16_t table, std::span<const int32_t> records,
                                     std::vector<StoredRecordPlace>& places) {
    const RecordStorageHooks& hooks = GetRecordStorageHooks();
    const bool lookUp = hooks.tableHasCachedImages == nullptr || hooks.tableHasCachedImages(table);
    CachedInLeaves cache(hooks, table);
    places.clear();
    for (const int32_t record : records)
        if (!lookUp || !cache.Holds(record)) places.push_back(StoredRecordPlace{record, 0, 0});
    PlaceAll(hooks, table, places.data(), places.size());
    std::erase_if(places, [](const StoredRecordPlace& p) { return p.address == 0; });
    SortByAddress(places.begin(), places.end());
}

std::vector<StoredRecordPlace> PlaceRecordsInFileOrder(int16_t table, std::span<const int32_t> records) {
    std::vector<StoredRecordPlace> places(records.size());
    for (size_t i = 0; i < records.size(); ++i) places[i].record = records[i];
    PlaceRecordsInFileOrder(table, places);
    return places;
}

StoredImageReader::StoredImageReader(Handle definitions, int16_t table, std::span<const StoredRecordPlace> places)
    : definitions_(definitions), table_(table), places_(places) {
    // Without a buffer the walk still works, one record at a time.
    for (int32_t size = kBatchBufferLargest; size >= kBatchBufferSmallest && !buffer_; size /= 2) {
        buffer_.reset(new (std::nothrow) uint8_t[size_t(size)]);
        if (buffer_) bufferSize_ = size;
    }
    batch_.reserve(kBatchCapacity);
    NoteCacheAdditions();
}

void StoredImageReader::NoteCacheAdditions() {
    const auto additions = GetRecordStorageHooks().cacheAdditions;
    additionsCounted_ = additions != nullptr;
    cacheAdditions_ = additions ? additions() : 0;
}

bool StoredImageReader::MayHaveBecomeCached() const {
    const RecordStorageHooks& hooks = GetRecordStorageHooks();
    if (additionsCounted_ && hooks.cacheAdditions() == cacheAdditions_) return false;
    return hooks.tableHasCachedImages == nullptr || hooks.tableHasCachedImages(table_);
}

StoredImageReader::~StoredImageReader() { ReleaseSingle(); }

void StoredImageReader::Restart(std::span<const StoredRecordPlace> places) {
    ReleaseSingle();
    places_ = places;
    next_ = 0;
    batch_.clear();
    nextInBatch_ = 0;
    batchRead_ = false;
    ReuseBuffer();
    NoteCacheAdditions();
}

void StoredImageReader::ReleaseSingle() {
    if (single_ != 0 && singleNotKept_) DisposeRecordBlock(single_);
    single_ = 0;
    singleNotKept_ = false;
}

// Inline: the walk of a table the cache holds reads every record so.
[[gnu::always_inline]] inline bool StoredImageReader::ReadSingle(int32_t record, const uint8_t** image, int32_t* size) {
    int32_t read = 0;
    bool notKept = false;
    // A cached image is taken as the single read takes it, without a second
    // look-up.
    const Handle cached = CachedImageNear(GetRecordStorageHooks(), table_, record, hint_);
    if (cached != 0) read = RecordBlockSize(cached) - kRecordImagePrefix;
    const Handle block = cached != 0 ? cached : FetchRecordImage(definitions_, record, table_, &read, &notKept);
    if (cached == 0) ++fileReads_;
    if (block == 0) return false;
    single_ = block;
    singleNotKept_ = notKept;
    *image = CacheHandleData(block) + kRecordImagePrefix;
    *size = read;
    return true;
}

// A run of records from the next one whose blocks follow each other, read
// at once; false when the next record is cached or cannot be batched.
bool StoredImageReader::StartBatch() {
    batch_.clear();
    nextInBatch_ = 0;
    batchRead_ = false;
    // A record read on its own starts no batch.
    if (!buffer_ || (next_ < places_.size() && places_[next_].address == 0)) return false;
    const RecordStorageHooks& hooks = GetRecordStorageHooks();
    uint32_t first = 0;
    int32_t total = 0;
    SegmentShape shape;
    const bool lookUp = MayHaveBecomeCached();
    // Kept batches lie one after the other; otherwise each one starts the buffer.
    const int32_t base = keepBatches_ ? kept_ : 0;
    // The walk's place and the batch's end in the file kept in registers: the loop runs for every
    // record a scan reads from the file.
    const size_t start = next_;
    const size_t end = std::min(places_.size(), start + kBatchCapacity);
    const StoredRecordPlace* const places = places_.data();
    const int64_t room = int64_t(bufferSize_) - base;
    uint32_t batchEnd = 0;  // the file offset after the batch's last block
    size_t next = start;
    for (; next < end; ++next) {
        const StoredRecordPlace& place = places[next];
        if (place.address == 0 || (lookUp && CachedNear(hooks, table_, place.record, hint_))) break;
        const int32_t extent = BlockExtent(place.address, place.size, shape);
        if (extent == 0) break;
        const uint32_t at = place.address & ~uint32_t(63);
        int32_t offset = 0;
        if (next == start) {
            first = place.address;
            batchEnd = at;
        } else {
            if ((place.address & 63) != (first & 63) || at < batchEnd || at - batchEnd > uint32_t(gap_)) break;
            offset = total + int32_t(at - batchEnd);
        }
        if (int64_t(offset) + extent > room) {
            // A block an empty buffer would take waits for the kept ones to be given up.
            full_ = next == start && base > 0;
            break;
        }
        batch_.push_back(BatchEntry{place.record, base + offset, extent, -1});
        total = offset + extent;
        batchEnd = (first & ~uint32_t(63)) + uint32_t(total);
    }
    next_ = next;
    if (batch_.empty()) return false;
    ++fileReads_;
    // A failed read leaves each record of the batch to a read of its own.
    batchRead_ = ReadStoredData(buffer_.get() + base, first, 0, total) == mac::noErr;
    if (keepBatches_) kept_ = base + total;
    // Every block checked (and converted) at once, in one tight loop; the
    // usual block, in the machine's order, with its checks inline.
    const uint16_t noChecksum = RecordImageStates().tags.noChecksum;
    for (BatchEntry& entry : batch_) {
        const uint8_t* p = buffer_.get() + entry.offset;
        if (!batchRead_ || mac::LoadLE16(p) != kNativeRecordTag) {
            const uint8_t* image = nullptr;
            int32_t size = 0;
            entry.size = ServeFromBatch(entry, &image, &size) ? size : -1;
            continue;
        }
        const int32_t length = int32_t(mac::LoadLE32(p + 10));
        const bool fits = length >= 0 && int64_t(length) + kRecordBlockHeaderSize <= entry.extent;
        const bool keyed = mac::LoadLE32(p + 6) == uint32_t(entry.record) * 256u + uint8_t(table_);
        const bool summed = kNativeRecordTag == noChecksum ||
                            (fits && ImageChecksum(p + kRecordBlockHeaderSize, length, true) == mac::LoadLE16(p + 2));
        entry.size = fits && keyed && summed ? length : -1;
    }
    return true;
}

bool StoredImageReader::ServeFromBatch(const BatchEntry& entry, const uint8_t** image, int32_t* size) {
    if (!batchRead_) return false;
    uint8_t* p = buffer_.get() + entry.offset;
    RecordBlockHeader header{};
    bool native = true, checksummed = true;
    if (mac::LoadLE16(p) == kNativeRecordTag) {
        // The usual block, in the machine's order: its header read in place
        // with the same checks.
        header.tag = kNativeRecordTag;
        header.checksum = mac::LoadLE16(p + 2);
        header.key = int32_t(mac::LoadLE32(p + 6));
        header.length = int32_t(mac::LoadLE32(p + 10));
        checksummed = header.tag != RecordImageStates().tags.noChecksum;
        if (header.length < 0) return false;
    } else if (CheckRecordBlockHeader(p, &header, &native, &checksummed) != 0) {
        return false;
    }
    if (int64_t(header.length) + kRecordBlockHeaderSize > entry.extent) return false;
    if (uint32_t(header.key) != uint32_t(entry.record) * 256u + uint8_t(table_)) return false;
    if (CheckAndConvertImage(p + kRecordBlockHeaderSize, header, native, checksummed) != 0) return false;
    *image = p + kRecordBlockHeaderSize;
    *size = header.length;
    return true;
}

int32_t StoredImageReader::NextAfterBatch(const uint8_t** image, int32_t* size) {
    // The usual step of a table the cache holds: after a record of the cache (nothing to free),
    // the next one read on its own, as the loop below would read it.
    if (nextInBatch_ >= batch_.size() && !singleNotKept_ && !full_ && next_ < places_.size() &&
        places_[next_].address == 0) {
        single_ = 0;
        const int32_t record = places_[next_++].record;
        if (ReadSingle(record, image, size)) return record;
    }
    if (single_ != 0) ReleaseSingle();
    *image = nullptr;
    *size = 0;
    for (;;) {
        if (nextInBatch_ < batch_.size()) {
            const BatchEntry& entry = batch_[nextInBatch_++];
            if (entry.size >= 0) {
                *image = buffer_.get() + entry.offset + kRecordBlockHeaderSize;
                *size = entry.size;
                return entry.record;
            }
            if (ReadSingle(entry.record, image, size)) return entry.record;
            continue;
        }
        if (next_ >= places_.size()) return -1;
        // A record read on its own (a cached one, most often) starts no batch: the spent one stays.
        if (places_[next_].address != 0 && StartBatch()) continue;
        if (full_) return -1;
        // Cached, or a block only a single read can size; a slot that
        // cannot be read (a deleted record) is passed over.
        const int32_t record = places_[next_++].record;
        if (ReadSingle(record, image, size)) return record;
    }
}

namespace {

// Data-area bytes a field of a type takes at least (alpha: its length
// byte); 0 for the types held outside it or unknown.
constexpr std::array<uint8_t, 256> kImageFieldWidths = [] {
    std::array<uint8_t, 256> widths{};
    for (int32_t t = 0; t < 256; ++t)
        widths[size_t(t)] = t == int32_t(FieldType::alpha) ? 1 : uint8_t(EmptyFieldDataSize(uint8_t(t)));
    return widths;
}();

}  // namespace

bool OpenPlainStoredImage(const uint8_t* image, int32_t size, PlainStoredImage* out) {
    if (image == nullptr || size < kImageHeaderSize) return false;
    int16_t marker, fixed, count;
    std::memcpy(&marker, image, 2);
    std::memcpy(&fixed, image + 2, 2);
    std::memcpy(&count, image + 4, 2);
    if (marker < 1 || count < 0 || count > kMaxImageFields || fixed < 0 || image[7] != 0) return false;
    const int32_t dataAt = kImageHeaderSize + kImageEntrySize * count;
    if (dataAt + fixed > size) return false;
    const uint8_t* data = image + dataAt;
    const uint8_t hasOutside = image[6];
    for (int32_t f = 0; f < count; ++f) {
        const uint8_t* entry = image + kImageHeaderSize + kImageEntrySize * f;
        const int32_t width = kImageFieldWidths[entry[0]];
        if (width == 0) continue;
        int16_t offset;
        std::memcpy(&offset, entry + 2, 2);
        if (offset < 0 || offset + width > fixed) return false;
        if (entry[0] == uint8_t(FieldType::alpha) && offset + 1 + data[offset] > fixed) return false;
    }
    if (hasOutside) {
        // The outside values follow the data area in field order, each with
        // its length, as the unpack reads them.
        int32_t position = dataAt + fixed;
        for (int32_t f = 0; f < count; ++f) {
            const uint8_t* entry = image + kImageHeaderSize + kImageEntrySize * f;
            if (!IsExternalImageType(entry[0]) || !entry[1]) continue;
            int32_t length = 0;
            if (position + 4 > size) return false;
            std::memcpy(&length, image + position, 4);
            position += 4;
            if (length < 0 || length > size - position) return false;
            position += length;
        }
    }
    out->image = image;
    out->data = data;
    out->count = count;
    out->fixed = fixed;
    return true;
}

bool PlainImageOpener::OpenAndKeep(const uint8_t* image, int32_t size, PlainStoredImage* out) {
    if (!OpenPlainStoredImage(image, size, out)) return false;
    Kept& kept = KeptFor(out->fixed);
    kept.layout.clear();
    kept.alphaOffsets.clear();
    // Outside values are checked image by image: their lengths vary.
    if (image[6] != 0) return true;
    const int32_t entriesEnd = kImageHeaderSize + kImageEntrySize * out->count;
    kept.layout.assign(image, image + entriesEnd);
    kept.neededFixed = 0;
    for (int32_t f = 0; f < out->count; ++f) {
        const uint8_t* entry = image + kImageHeaderSize + kImageEntrySize * f;
        const int32_t width = kImageFieldWidths[entry[0]];
        if (width == 0) continue;
        int16_t offset;
        std::memcpy(&offset, entry + 2, 2);
        kept.neededFixed = std::max(kept.neededFixed, offset + width);
        if (entry[0] == uint8_t(FieldType::alpha)) kept.alphaOffsets.push_back(offset);
    }
    return true;
}

bool IsPlainStoredImage(const uint8_t* image, int32_t size) {
    PlainStoredImage plain;
    return OpenPlainStoredImage(image, size, &plain);
}

namespace {

// The value of a field of that type at `at`, or its empty value when the
// image holds no such field (`at` null); false for a type without one.
bool DecodeFieldValue(uint8_t type, const uint8_t* at, FieldValue* out) {
    const bool held = at != nullptr;
    switch (FieldType(type)) {
        case FieldType::alpha: {
            const int32_t n = held ? std::min<int32_t>(at[0], kMaxAlphaValueLength) : 0;
            out->alpha[0] = uint8_t(n);
            if (n > 0) std::memcpy(out->alpha + 1, at + 1, size_t(n));
            return true;
        }
        case FieldType::real:
            out->real = 0;
            if (held) Extended80ToDouble(at, &out->real);
            return true;
        case FieldType::date:
            out->date = DateRecord{};
            if (held) std::memcpy(&out->date, at, 6);
            return true;
        case FieldType::boolean:
        case FieldType::integer:
            out->word = 0;
            if (held) std::memcpy(&out->word, at, 2);
            return true;
        case FieldType::longInteger:
        case FieldType::time:
            out->number = 0;
            if (held) std::memcpy(&out->number, at, 4);
            return true;
        case FieldType::number8:
            out->number8 = 0;
            if (held) std::memcpy(&out->number8, at, 8);
            return true;
        default: return false;
    }
}

}  // namespace

bool ReadPlainFieldValue(const PlainStoredImage& plain, int32_t field, uint8_t type, FieldValue* out) {
    if (field < 1) return false;
    const bool held = field <= plain.count;
    const uint8_t* entry = plain.image + kImageHeaderSize + kImageEntrySize * (field - 1);
    if (held && entry[0] != type) return false;
    // The opening checked that every held field lies in the data area.
    const uint8_t* at = nullptr;
    if (held) {
        int16_t offset;
        std::memcpy(&offset, entry + 2, 2);
        at = plain.data + offset;
    }
    return DecodeFieldValue(type, at, out);
}

bool ReadStoredFieldValue(const uint8_t* image, int32_t size, int32_t field, uint8_t type, FieldValue* out) {
    if (image == nullptr || size < kImageHeaderSize || field < 1) return false;
    int16_t fixed, count;
    std::memcpy(&fixed, image + 2, 2);
    std::memcpy(&count, image + 4, 2);
    if (count < 0 || fixed < 0) return false;
    const int32_t dataAt = kImageHeaderSize + kImageEntrySize * count;
    if (dataAt + fixed > size) return false;
    const bool held = field <= count;
    const uint8_t* entry = image + kImageHeaderSize + kImageEntrySize * (field - 1);
    if (held && entry[0] != type) return false;
    int16_t offset = 0;
    if (held) std::memcpy(&offset, entry + 2, 2);
    const int32_t width = type == uint8_t(FieldType::alpha) ? 1 : EmptyFieldDataSize(type);
    if (held && (offset < 0 || offset + width > fixed)) return false;
    const uint8_t* at = held ? image + dataAt + offset : nullptr;
    if (held && type == uint8_t(FieldType::alpha) && offset + 1 + at[0] > fixed) return false;
    return DecodeFieldValue(type, at, out);
}
