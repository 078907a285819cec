// Record buffers: building, reading by type with the conversions of a
// changed structure, disposal, change bits, and the stored image's byte
// order. Every read of a buffer is bounded by its blocks' sizes, so a damaged
// buffer gives empty values rather than stray reads.
#include "engine/records/RecordBuffers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <utility>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/NumberText.h"
#include "engine/core/RecordLocks.h"
#include "engine/core/StructureEpoch.h"
#include "engine/process/Scheduler.h"
#include "engine/records/FieldStates.h"
#include "engine/records/RecordImages.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableDefinition.h"
#include "engine/resources/DamageRegisters.h"
#include "platform/toolbox/BlockChanges.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/ShortCopy.h"
#include "toolbox/streams/ExtendedReal.h"

// Alpha characters go through the short copy.
static_assert(kMaxAlphaValueLength <= int32_t(mac::kShortCopyLongest));

namespace {

struct RecordStorageState {
    RecordStorageHooks hooks;
    RecordErrorWords errors;  // the main fiber's
    uint32_t serial = 0;
    CurrentRecordHooks current;
    // The blocks of a freed buffer kept while a reuse scope lives.
    int32_t reuseScopes = 0;
    Handle spareBuffer = 0;
    Handle spareEntries = 0;
    // Out-of-line alpha values' blocks such a buffer freed, kept past the
    // scope for the next values set (a new record's come after its load):
    // each freed between the blocks stored since would be a hole left in
    // the zone for every record saved. Blocks of the zone laid out as
    // spareTextLayout says.
    std::array<Handle, 4> spareTexts{};
    uint32_t spareTextLayout = 0;
    // The entries a new buffer holds under the definitions last asked about
    // by the fresh check (every new record's first assignment asks) or by a
    // buffer renewed (every record created after a save), which
    // depend on their bytes alone: they hold while the structure's epoch
    // stands and the block lies where it lay, as large as it was.
    struct {
        uint32_t epoch = 0;
        const uint8_t* defs = nullptr;
        int32_t size = 0;
        int32_t count = -1;
        std::array<uint8_t, 32 * sizeof(RecordFieldEntry)> bytes{};
    } freshEntries;
};

// Made before any code runs, so that its every use (several a record read
// or saved) reaches it without a first-use test.
constinit RecordStorageState gRecordStorage;
RecordStorageState& RecordStorage() { return gRecordStorage; }

// The default home of the pushed-record stacks: by process and table.
std::map<std::pair<uint16_t, int16_t>, PushedRecordStack>& PushedStacks() {
    static std::map<std::pair<uint16_t, int16_t>, PushedRecordStack> stacks;
    return stacks;
}

// The zone's calls, which act as the toolbox calls while there is no zone.
Handle DefaultRecordNewCacheBlock(int32_t size, int16_t kind) { return NewCacheHandle(size, kind); }
void DefaultRecordDisposeCacheBlock(Handle block) { DisposeCacheHandle(block); }
bool DefaultRecordSetCacheBlockSize(Handle block, int32_t size) {
    SetCacheHandleSize(block, size);
    return LastToolboxError() == 0 && GetCacheHandleSize(block) == size;
}
int32_t DefaultRecordCacheBlockSize(Handle block) { return GetCacheHandleSize(block); }
// The unit the segment table keeps for the segment (its value1), else the
// 64 bytes on which blocks start.
int32_t DefaultRecordAllocationUnit(int32_t segment) {
    const DataFileContext& data = TheDataFile();
    if (segment < 1 || size_t(segment) > data.segments.size()) return 64;
    const int32_t unit = data.segments[size_t(segment) - 1].value1;
    return unit > 0 && unit <= 65536 ? unit : 64;
}
bool DefaultRecordOfferImage(int16_t, int32_t, Handle) { return false; }
Handle DefaultRecordCachedImage(int16_t, int32_t) { return 0; }
bool DefaultRecordAddressOf(int16_t, int32_t, uint32_t*, int32_t*) { return false; }
void DefaultRecordReportActionError(int16_t, int16_t) {}
void DefaultRecordMarkDamaged(int16_t table, int32_t record) { RecordDamagedRecord(table, record); }

RecordStorageHooks RecordHooksWithDefaults(const RecordStorageHooks& h) {
    RecordStorageHooks r = h;
    if (!r.newCacheBlock) r.newCacheBlock = DefaultRecordNewCacheBlock;
    if (!r.disposeCacheBlock) r.disposeCacheBlock = DefaultRecordDisposeCacheBlock;
    if (!r.setCacheBlockSize) r.setCacheBlockSize = DefaultRecordSetCacheBlockSize;
    if (!r.cacheBlockSize) r.cacheBlockSize = DefaultRecordCacheBlockSize;
    if (!r.segmentAllocationUnit) r.segmentAllocationUnit = DefaultRecordAllocationUnit;
    if (!r.offerRecordImage) r.offerRecordImage = DefaultRecordOfferImage;
    if (!r.cachedRecordImage) r.cachedRecordImage = DefaultRecordCachedImage;
    if (!r.recordAddress) r.recordAddress = DefaultRecordAddressOf;
    if (!r.reportActionError) r.reportActionError = DefaultRecordReportActionError;
    if (!r.markRecordDamaged) r.markRecordDamaged = DefaultRecordMarkDamaged;
    return r;
}

// --- bounded access to the blocks (inlined: a record's every field read
// and write comes through them)

// A buffer's block when it is large enough for a header, else null.
[[gnu::always_inline]] inline const uint8_t* HeaderBlockOf(Handle buffer) {
    if (buffer == 0 || buffer == kHeldTypes) return nullptr;
    const std::span<uint8_t> block = CheckedCacheBlock(buffer);
    if (block.data() == nullptr) return nullptr;
    if (IsCacheZoneHandle(buffer)) SetLastToolboxError(uint16_t(mac::noErr));  // as the size query leaves it
    if (block.size() < size_t(kRecordHeaderSize)) return nullptr;
    return block.data();
}

[[gnu::always_inline]] inline bool LoadRecordBufferHeader(Handle buffer, RecordBufferHeader* out) {
    const uint8_t* const at = HeaderBlockOf(buffer);
    if (at == nullptr) return false;
    std::memcpy(out, at, sizeof *out);
    return true;
}

[[gnu::always_inline]] inline void StoreRecordBufferHeader(Handle buffer, const RecordBufferHeader& header) {
    std::memcpy(CacheHandleData(buffer), &header, sizeof header);
}

bool IsPlaceholderBuffer(const RecordBufferHeader& h) {
    return h.previous == kPlaceholderMarkA || h.previous == kPlaceholderMarkB;
}

// The previous-state link names a buffer: zone handles have the top bit set,
// so the link reads negative and only a handle test tells it from the marks.
bool HasPreviousState(const RecordBufferHeader& h) {
    return h.previous != 0 && h.previous != kEmptyPreviousMark && !IsPlaceholderBuffer(h) &&
           IsValidCacheHandle(Handle(h.previous));
}

// Fields the entry table really holds.
[[gnu::always_inline]] inline int32_t BufferEntryCount(const RecordBufferHeader& h) {
    if (h.fieldCount <= 0 || h.entries == 0) return 0;
    const std::span<uint8_t> block = CheckedCacheBlock(h.entries);
    if (block.data() == nullptr) return 0;
    if (IsCacheZoneHandle(h.entries)) SetLastToolboxError(uint16_t(mac::noErr));  // as the size query leaves it
    const int32_t held = int32_t(block.size()) / int32_t(sizeof(RecordFieldEntry));
    return h.fieldCount < held ? h.fieldCount : held;
}

[[gnu::always_inline]] inline bool LoadBufferEntry(const RecordBufferHeader& h, int32_t field, RecordFieldEntry* out) {
    if (field < 1 || field > BufferEntryCount(h)) return false;
    std::memcpy(out, CacheHandleData(h.entries) + (field - 1) * int32_t(sizeof(RecordFieldEntry)), sizeof *out);
    return true;
}

[[gnu::always_inline]] inline void StoreBufferEntry(const RecordBufferHeader& h, int32_t field, const RecordFieldEntry& e) {
    std::memcpy(CacheHandleData(h.entries) + (field - 1) * int32_t(sizeof(RecordFieldEntry)), &e, sizeof e);
}

// The data area as far as the block holds it.
[[gnu::always_inline]] inline int32_t BufferDataAreaSize(Handle buffer, const RecordBufferHeader& h) {
    const int32_t room = GetCacheHandleSize(buffer) - kRecordHeaderSize;
    if (h.dataSize <= 0 || room <= 0) return 0;
    return h.dataSize < room ? h.dataSize : room;
}

// count bytes of the data area at offset, or null when they are not there.
[[gnu::always_inline]] inline uint8_t* BufferDataAt(Handle buffer, const RecordBufferHeader& h, int32_t offset, int32_t count) {
    if (offset < 0 || count < 0 || offset + count > BufferDataAreaSize(buffer, h)) return nullptr;
    return CacheHandleData(buffer) + kRecordHeaderSize + offset;
}

// The sub-table definitions of a field that the definitions still give as a
// sub-table; 0 otherwise.
Handle SubDefinitionsOfRecordField(Handle definitions, int32_t field) {
    FieldDefinition def;
    if (!LoadRecordFieldDefinition(definitions, field, &def) || def.type != uint8_t(FieldType::subtable)) return 0;
    return SubtableDefinitionsOf(def);
}

// --- values

void CopyAlphaCut(const uint8_t* text, uint8_t* out) {
    const int32_t n = text[0] < kMaxAlphaValueLength ? text[0] : kMaxAlphaValueLength;
    out[0] = uint8_t(n);
    std::memcpy(out + 1, text + 1, size_t(n));
}

// The value held in its own type; alpha and text also as a Pascal string of
// at most 80 characters.
struct HeldFieldValue {
    FieldValue value;
    uint8_t text[kMaxAlphaValueLength + 2] = {};
};

// The value into v, which the caller has emptied; with text, alpha and text
// also as the Pascal string a conversion reads (null when none follows).
void ReadHeldValue(Handle buffer, const RecordBufferHeader& h, const RecordFieldEntry& e, FieldValue& v,
                   uint8_t* text) {
    switch (FieldType(e.type)) {
        case FieldType::alpha: {
            if (e.outOfLine) {
                if (e.handle == 0 || !IsValidCacheHandle(e.handle)) break;
                const int32_t size = RecordBlockSize(e.handle);
                const uint8_t* p = CacheHandleData(e.handle);
                if (size < 1 || p == nullptr) break;
                int32_t n = p[0] < size - 1 ? p[0] : size - 1;
                if (n > kMaxAlphaValueLength) n = kMaxAlphaValueLength;
                v.alpha[0] = uint8_t(n);
                std::memcpy(v.alpha + 1, p + 1, size_t(n));
            } else {
                const uint8_t* p = BufferDataAt(buffer, h, e.offset, 1);
                if (p == nullptr) break;
                const uint8_t* whole = BufferDataAt(buffer, h, e.offset, 1 + p[0]);
                int32_t n = whole != nullptr ? p[0] : BufferDataAreaSize(buffer, h) - e.offset - 1;
                if (n > kMaxAlphaValueLength) n = kMaxAlphaValueLength;
                v.alpha[0] = uint8_t(n);
                std::memcpy(v.alpha + 1, p + 1, size_t(n));
            }
            if (text) std::memcpy(text, v.alpha, kMaxAlphaValueLength + 2);
            break;
        }
        case FieldType::real:
            if (const uint8_t* p = BufferDataAt(buffer, h, e.offset, 10)) Extended80ToDouble(p, &v.real);
            break;
        case FieldType::text:
        case FieldType::picture:
        case FieldType::blob: {
            if (FieldType(e.type) == FieldType::picture && e.offset < kHiddenPictureOffset) {
                RecordErrors().lastError = kHiddenPictureError;
                break;
            }
            if (!e.outOfLine || e.handle == 0 || !IsValidCacheHandle(e.handle)) break;
            const int32_t size =
                FieldType(e.type) == FieldType::text ? RecordBlockSize(e.handle) : GetCacheHandleSize(e.handle);
            v.length = size > 32767 ? int16_t(-1) : int16_t(size);
            v.handle = e.handle;
            if (text && FieldType(e.type) == FieldType::text && size > 0 && CacheHandleData(e.handle) != nullptr) {
                const int32_t n = size < kMaxAlphaValueLength ? size : kMaxAlphaValueLength;
                text[0] = uint8_t(n);
                std::memcpy(text + 1, CacheHandleData(e.handle), size_t(n));
            }
            break;
        }
        case FieldType::date:
            if (const uint8_t* p = BufferDataAt(buffer, h, e.offset, 6)) std::memcpy(&v.date, p, 6);
            break;
        case FieldType::boolean:
        case FieldType::integer:
            if (const uint8_t* p = BufferDataAt(buffer, h, e.offset, 2)) std::memcpy(&v.word, p, 2);
            break;
        case FieldType::longInteger:
        case FieldType::time:
            if (const uint8_t* p = BufferDataAt(buffer, h, e.offset, 4)) std::memcpy(&v.number, p, 4);
            break;
        case FieldType::number8:
            if (const uint8_t* p = BufferDataAt(buffer, h, e.offset, 8)) std::memcpy(&v.number8, p, 8);
            break;
        case FieldType::subtable: v.handle = e.handle; break;
        default: break;
    }
}

bool IsTextualFieldType(uint8_t type) { return type == uint8_t(FieldType::alpha) || type == uint8_t(FieldType::text); }

// Rounded into [low, high], else 0 (NaN and out of range alike).
int64_t RoundedRealInRange(double d, int64_t low, int64_t high) {
    if (!(d >= double(low) - 0.5 && d <= double(high) + 0.5)) return 0;
    const double r = std::nearbyint(d);
    if (r < double(low) || r > double(high)) return 0;
    return int64_t(r);
}

int64_t IntegerInRange(int64_t n, int64_t low, int64_t high) { return n >= low && n <= high ? n : 0; }

inline constexpr int64_t kIntegerFieldLimit = 32767;

void FormatFieldAsAlpha(uint8_t held, const HeldFieldValue& h, uint8_t* out) {
    uint8_t text[256] = {};
    switch (FieldType(held)) {
        case FieldType::real: RealToText(&h.value.real, text, false); break;
        case FieldType::date: DateToText(&h.value.date, text, 4); break;
        case FieldType::boolean: GetYesNoText(h.value.word != 0, text); break;
        case FieldType::integer: NumberToPString(h.value.word, text); break;
        case FieldType::longInteger: NumberToPString(h.value.number, text); break;
        case FieldType::time: TimeToText(h.value.number, text, 1); break;
        default:
            if (IsTextualFieldType(held)) std::memcpy(text, h.text, sizeof h.text);
            break;
    }
    CopyAlphaCut(text, out);
}

bool EqualsYesWord(const uint8_t* text) {
    uint8_t word[256] = {};
    GetYesNoText(true, word);
    return word[0] == text[0] && std::memcmp(word + 1, text + 1, text[0]) == 0;
}

// A value of the wanted type from the held one; the buffer is changed only
// where a read converts it (text in place, picture and blob offsets).
void ConvertFieldValue(Handle buffer, const RecordBufferHeader& header, int32_t field, RecordFieldEntry& e,
                       uint8_t wanted, const HeldFieldValue& h, FieldValue* out) {
    const uint8_t held = e.type;
    const FieldValue& v = h.value;
    const bool textual = IsTextualFieldType(held);
    switch (FieldType(wanted)) {
        case FieldType::alpha: FormatFieldAsAlpha(held, h, out->alpha); break;
        case FieldType::real:
            if (textual)
                ::TextToReal(h.text, &out->real, false);
            else if (held == uint8_t(FieldType::boolean) || held == uint8_t(FieldType::integer))
                out->real = v.word;
            else if (held == uint8_t(FieldType::longInteger) || held == uint8_t(FieldType::time))
                out->real = v.number;
            else if (held == uint8_t(FieldType::number8))
                out->real = double(v.number8);
            break;
        case FieldType::text: {
            uint8_t text[kMaxAlphaValueLength + 2] = {};
            FormatFieldAsAlpha(held, h, text);
            if (text[0] == 0) break;
            const Handle block = NewRecordBlock(text[0], kRecordTextBlockKind);
            if (block == 0) break;
            std::memcpy(CacheHandleData(block), text + 1, text[0]);
            if (held == uint8_t(FieldType::alpha) && e.outOfLine && e.handle != 0) DisposeRecordBlock(e.handle);
            e.type = uint8_t(FieldType::text);
            e.outOfLine = 1;
            e.handle = block;
            StoreBufferEntry(header, field, e);
            RecordBufferHeader updated = header;
            updated.repackNeeded = 1;
            StoreRecordBufferHeader(buffer, updated);
            out->length = text[0];
            out->handle = block;
            break;
        }
        case FieldType::picture:
        case FieldType::blob:
            e.offset = 0;
            StoreBufferEntry(header, field, e);
            break;
        case FieldType::date:
            if (textual) TextToDate(h.text, &out->date);
            break;
        case FieldType::boolean:
            if (textual)
                out->word = EqualsYesWord(h.text) ? 1 : 0;
            else if (held == uint8_t(FieldType::real))
                out->word = v.real != 0 ? 1 : 0;
            else if (held == uint8_t(FieldType::integer))
                out->word = v.word != 0 ? 1 : 0;
            else if (held == uint8_t(FieldType::longInteger) || held == uint8_t(FieldType::time))
                out->word = v.number != 0 ? 1 : 0;
            else if (held == uint8_t(FieldType::number8))
                out->word = v.number8 != 0 ? 1 : 0;
            break;
        case FieldType::integer:
            if (textual)
                out->word = int16_t(IntegerInRange(PStringToLong(h.text), -kIntegerFieldLimit, kIntegerFieldLimit));
            else if (held == uint8_t(FieldType::real))
                out->word = int16_t(RoundedRealInRange(v.real, -kIntegerFieldLimit, kIntegerFieldLimit));
            else if (held == uint8_t(FieldType::boolean))
                out->word = v.word;
            else if (held == uint8_t(FieldType::longInteger) || held == uint8_t(FieldType::time))
                out->word = int16_t(IntegerInRange(v.number, -kIntegerFieldLimit, kIntegerFieldLimit));
            else if (held == uint8_t(FieldType::number8))
                out->word = int16_t(IntegerInRange(v.number8, -kIntegerFieldLimit, kIntegerFieldLimit));
            break;
        case FieldType::longInteger:
            if (textual)
                out->number = PStringToLong(h.text);
            else if (held == uint8_t(FieldType::real))
                out->number = int32_t(RoundedRealInRange(v.real, std::numeric_limits<int32_t>::min(),
                                                         std::numeric_limits<int32_t>::max()));
            else if (held == uint8_t(FieldType::boolean) || held == uint8_t(FieldType::integer))
                out->number = v.word;
            else if (held == uint8_t(FieldType::time))
                out->number = v.number;
            else if (held == uint8_t(FieldType::number8))
                out->number = int32_t(IntegerInRange(v.number8, std::numeric_limits<int32_t>::min(),
                                                     std::numeric_limits<int32_t>::max()));
            break;
        case FieldType::time:
            if (textual) {
                uint32_t seconds = 0;
                TextToTime(h.text, &seconds);
                out->number = int32_t(seconds);
            } else if (held == uint8_t(FieldType::real)) {
                out->number = int32_t(RoundedRealInRange(v.real, std::numeric_limits<int32_t>::min(),
                                                         std::numeric_limits<int32_t>::max()));
            } else if (held == uint8_t(FieldType::integer)) {
                out->number = v.word;
            } else if (held == uint8_t(FieldType::longInteger)) {
                out->number = v.number;
            }
            break;
        case FieldType::number8:
            if (held == uint8_t(FieldType::integer))
                out->number8 = v.word;
            else if (held == uint8_t(FieldType::longInteger))
                out->number8 = v.number;
            else if (held == uint8_t(FieldType::real))
                out->number8 = RoundedRealInRange(v.real, -(int64_t(1) << 62), int64_t(1) << 62);
            break;
        default: break;
    }
}

namespace {

// The header words a buffer's readers judge it by, read apart (the header
// lies unaligned in its block).
struct BufferHeaderWords {
    int32_t previous;
    int16_t fieldCount;
    int16_t dataSize;
    Handle entries;
};

inline BufferHeaderWords ReadBufferHeaderWords(const uint8_t* data) {
    BufferHeaderWords w;
    std::memcpy(&w.previous, data + offsetof(RecordBufferHeader, previous), 4);
    std::memcpy(&w.fieldCount, data + offsetof(RecordBufferHeader, fieldCount), 2);
    std::memcpy(&w.dataSize, data + offsetof(RecordBufferHeader, dataSize), 2);
    std::memcpy(&w.entries, data + offsetof(RecordBufferHeader, entries), 4);
    return w;
}

// The blocks of one buffer's usual reads, each checked once: a reader of
// many fields opens them once and reads each field from the view.
using InlineView = RecordFieldReader::View;

// OpenInlineView of the two blocks as CheckedCacheBlock answered for them
// (defs: for definitions other than kHeldTypes). Inlined: most reads of a
// field open a view.
[[gnu::always_inline]] inline bool OpenInlineViewOf(Handle definitions, Handle buffer,
                                                    std::span<const uint8_t> defs, std::span<const uint8_t> block,
                                                    InlineView* v) {
    if (buffer == 0 || buffer == kHeldTypes) return false;
    if (block.data() == nullptr || block.size() < size_t(kRecordHeaderSize)) return false;
    const auto [previous, fieldCount, dataSize, entries] = ReadBufferHeaderWords(block.data());
    v->fieldCount = fieldCount;
    if (previous == kPlaceholderMarkA || previous == kPlaceholderMarkB || v->fieldCount <= 0 || entries == 0)
        return false;
    const std::span<uint8_t> table = CheckedCacheBlock(entries);
    if (table.data() == nullptr) return false;
    v->entries = table.data();
    v->entryCount = int32_t(table.size() / sizeof(RecordFieldEntry));
    v->defs = nullptr;
    if (definitions != kHeldTypes) {
        if (definitions == 0) return false;
        if (defs.data() == nullptr || defs.size() < size_t(kTableDefinitionHeaderSize)) return false;
        v->defs = defs.data();
        v->defsSize = int32_t(defs.size());
    }
    v->data = block.data();
    v->size = int32_t(block.size());
    const int32_t room = int32_t(block.size()) - kRecordHeaderSize;
    v->area = dataSize <= 0 || room <= 0 ? 0 : (dataSize < room ? dataSize : room);
    v->zone = IsCacheZoneHandle(buffer) || IsCacheZoneHandle(entries) || IsCacheZoneHandle(definitions);
    return true;
}

// False for a buffer the usual read does not serve (the general read answers).
bool OpenInlineView(Handle definitions, Handle buffer, InlineView* v) {
    if (buffer == 0 || buffer == kHeldTypes) return false;
    const std::span<const uint8_t> block = CheckedCacheBlock(buffer);
    if (block.data() == nullptr) return false;
    const std::span<const uint8_t> defs =
        definitions == kHeldTypes || definitions == 0 ? std::span<const uint8_t>() : CheckedCacheBlock(definitions);
    return OpenInlineViewOf(definitions, buffer, defs, block, v);
}

// The field's entry in the view, when the field is in it and (with the definitions at hand)
// holds the type they give it.
bool InlineEntryOf(const InlineView& v, int32_t field, RecordFieldEntry& e) {
    if (field < 1 || field > v.fieldCount || field > v.entryCount) return false;
    std::memcpy(&e, v.entries + size_t(field - 1) * sizeof e, sizeof e);
    if (v.defs != nullptr) {
        int16_t count;
        std::memcpy(&count, v.defs, 2);
        if (field > count || FieldDefinitionOffset(field) + kFieldDefinitionRecordSize > v.defsSize) return false;
        const uint8_t type = v.defs[size_t(FieldDefinitionOffset(field)) + offsetof(FieldDefinition, type)];
        const uint8_t wanted = type == uint8_t(FieldType::olderPicture) ? uint8_t(FieldType::picture) : type;
        if (wanted != e.type) return false;
    }
    return true;
}

// A value in the type the definitions give, held in the data area or (alpha)
// in its own block, read as ReadHeldValue reads it; false, *out untouched,
// for every other case.
bool ReadFromInlineView(const InlineView& v, int32_t field, FieldValue* out) {
    RecordFieldEntry e;
    if (!InlineEntryOf(v, field, e)) return false;
    int32_t bytes = 0;
    switch (FieldType(e.type)) {
        case FieldType::alpha:
            if (e.outOfLine) {
                // Held in its own block (a value of another length than its
                // room), read as ReadHeldValue reads it; nothing is made.
                if (v.zone) SetLastToolboxError(uint16_t(mac::noErr));
                *out = FieldValue{};
                if (e.handle == 0 || !IsValidCacheHandle(e.handle)) return true;
                const int32_t size = RecordBlockSize(e.handle);
                const uint8_t* p = CacheHandleData(e.handle);
                if (size < 1 || p == nullptr) return true;
                int32_t n = p[0] < size - 1 ? p[0] : size - 1;
                if (n > kMaxAlphaValueLength) n = kMaxAlphaValueLength;
                out->alpha[0] = uint8_t(n);
                std::memcpy(out->alpha + 1, p + 1, size_t(n));
                return true;
            }
            bytes = 1;
            break;
        case FieldType::real: bytes = 10; break;
        case FieldType::date: bytes = 6; break;
        case FieldType::boolean:
        case FieldType::integer: bytes = 2; break;
        case FieldType::longInteger:
        case FieldType::time: bytes = 4; break;
        case FieldType::number8: bytes = 8; break;
        default: return false;
    }
    // The size queries of the blocks checked leave the layer's error word so.
    if (v.zone) SetLastToolboxError(uint16_t(mac::noErr));
    *out = FieldValue{};
    // A value not whole in the data area is read as none (an alpha value as
    // far as it goes).
    const int32_t area = v.area;
    if (e.offset < 0 || e.offset + bytes > area) return true;
    const uint8_t* p = v.data + kRecordHeaderSize + e.offset;
    switch (FieldType(e.type)) {
        case FieldType::alpha: {
            int32_t n = e.offset + 1 + p[0] <= area ? p[0] : area - e.offset - 1;
            if (n > kMaxAlphaValueLength) n = kMaxAlphaValueLength;
            out->alpha[0] = uint8_t(n);
            std::memcpy(out->alpha + 1, p + 1, size_t(n));
            break;
        }
        case FieldType::real: Extended80ToDouble(p, &out->real); break;
        case FieldType::date: std::memcpy(&out->date, p, 6); break;
        case FieldType::boolean:
        case FieldType::integer: std::memcpy(&out->word, p, 2); break;
        case FieldType::longInteger:
        case FieldType::time: std::memcpy(&out->number, p, 4); break;
        default: std::memcpy(&out->number8, p, 8); break;
    }
    return true;
}

// Where ReadFromInlineView would take a value from, for a comparison that
// copies nothing: p null for a value read as none. False where that read
// would answer false, and for an alpha value held in its own block.
struct InlinePlace {
    uint8_t type = 0;
    const uint8_t* p = nullptr;
    int32_t length = 0;  // alpha: the characters read
};

// The bytes ReadFromInlineView takes a value of the type from (an alpha
// value: its length byte); 0 for a type it does not read.
int32_t InlineReadWidth(uint8_t type) {
    switch (FieldType(type)) {
        case FieldType::alpha: return 1;
        case FieldType::real: return 10;
        case FieldType::date: return 6;
        case FieldType::boolean:
        case FieldType::integer: return 2;
        case FieldType::longInteger:
        case FieldType::time: return 4;
        case FieldType::number8: return 8;
        default: return 0;
    }
}

// LocateInlineValue of a field whose entry e the caller has read from the view.
bool LocateInlineEntry(const InlineView& v, const RecordFieldEntry& e, InlinePlace* out) {
    const int32_t bytes = InlineReadWidth(e.type);
    if (bytes == 0 || (e.type == uint8_t(FieldType::alpha) && e.outOfLine)) return false;
    out->type = e.type;
    out->p = nullptr;
    out->length = 0;
    const int32_t area = v.area;
    if (e.offset < 0 || e.offset + bytes > area) return true;
    out->p = v.data + kRecordHeaderSize + e.offset;
    if (e.type == uint8_t(FieldType::alpha)) {
        const int32_t n = e.offset + 1 + out->p[0] <= area ? out->p[0] : area - e.offset - 1;
        out->length = n > kMaxAlphaValueLength ? kMaxAlphaValueLength : n;
        ++out->p;
    }
    return true;
}

bool LocateInlineValue(const InlineView& v, int32_t field, InlinePlace* out) {
    RecordFieldEntry e;
    return InlineEntryOf(v, field, e) && LocateInlineEntry(v, e, out);
}

// Two located values compared as SameValue compares what the reads give.
bool SameLocatedValue(const InlinePlace& a, const InlinePlace& b) {
    switch (FieldType(a.type)) {
        case FieldType::alpha:
            return a.length == b.length && (a.length == 0 || std::memcmp(a.p, b.p, size_t(a.length)) == 0);
        case FieldType::real: {
            double x = 0, y = 0;
            if (a.p != nullptr) Extended80ToDouble(a.p, &x);
            if (b.p != nullptr) Extended80ToDouble(b.p, &y);
            return x == y;
        }
        default: {
            static constexpr uint8_t kNone[8] = {};
            const uint8_t* x = a.p != nullptr ? a.p : kNone;
            const uint8_t* y = b.p != nullptr ? b.p : kNone;
            // Each width a comparison of its own: no library call for so few bytes.
            switch (InlineReadWidth(a.type)) {
                case 2: return std::memcmp(x, y, 2) == 0;
                case 4: return std::memcmp(x, y, 4) == 0;
                case 6: return std::memcmp(x, y, 6) == 0;
                default: return std::memcmp(x, y, 8) == 0;
            }
        }
    }
}

// The usual read (a record is read field by field several times over while
// it is stored); false, *out untouched, where the general read answers.
bool ReadInlineField(Handle definitions, Handle buffer, int32_t field, FieldValue* out) {
    if (field < 1) return false;
    InlineView v;
    return OpenInlineView(definitions, buffer, &v) && ReadFromInlineView(v, field, out);
}

// ReadFromInlineView of a scalar field: the width of its value in the data
// area, 0 for every other type.
int32_t ScalarReadWidth(uint8_t type) {
    return type == uint8_t(FieldType::alpha) ? 0 : InlineReadWidth(type);
}

}  // namespace

void ReadRecordField(Handle definitions, Handle buffer, int32_t field, FieldValue* out) {
    if (ReadInlineField(definitions, buffer, field, out)) return;
    *out = FieldValue{};
    RecordBufferHeader h;
    if (!LoadRecordBufferHeader(buffer, &h) || IsPlaceholderBuffer(h)) return;
    RecordFieldEntry e;
    if (!LoadBufferEntry(h, field, &e)) return;
    uint8_t wanted = e.type;
    if (definitions != kHeldTypes) {
        FieldDefinition def;
        if (!LoadRecordFieldDefinition(definitions, field, &def)) return;
        wanted = def.type == uint8_t(FieldType::olderPicture) ? uint8_t(FieldType::picture) : def.type;
    }
    // The usual read, in the type held, goes straight into out.
    if (wanted == e.type) {
        ReadHeldValue(buffer, h, e, *out, nullptr);
        return;
    }
    HeldFieldValue held;
    ReadHeldValue(buffer, h, e, held.value, held.text);
    ConvertFieldValue(buffer, h, field, e, wanted, held, out);
}

// Walks a list of sub-records by their next links.
template <typename Visit>
void ForEachSubrecordInList(Handle head, Visit visit) {
    Handle at = head;
    while (at != 0) {
        RecordBufferHeader h;
        if (!LoadRecordBufferHeader(at, &h)) return;
        const Handle next = h.next;
        visit(at);
        at = next;
    }
}

Handle SubtableDataWord(Handle buffer, const RecordBufferHeader& h, const RecordFieldEntry& e, int32_t word) {
    const uint8_t* p = BufferDataAt(buffer, h, e.offset + 4 * word, 4);
    if (p == nullptr) return 0;
    Handle value;
    std::memcpy(&value, p, 4);
    return value;
}

// --- stored image byte order

bool SwapImageWordAt(uint8_t* image, int32_t size, int32_t at) {
    if (at < 0 || at + 2 > size) return false;
    mac::StoreLE16(image + at, mac::LoadBE16(image + at));
    return true;
}

bool SwapImageLongAt(uint8_t* image, int32_t size, int32_t at) {
    if (at < 0 || at + 4 > size) return false;
    mac::StoreLE32(image + at, mac::LoadBE32(image + at));
    return true;
}

// One image from *pos (header, entries, fixed area, sub-records, external
// values); false at the first shortfall or damage.
bool SwapOneImage(uint8_t* image, int32_t size, int32_t* pos, int32_t depth) {
    const int32_t start = *pos;
    if (start + kImageHeaderSize > size) return false;
    for (int32_t i = 0; i < 3; ++i) SwapImageWordAt(image, size, start + 2 * i);
    int16_t marker, fixed, count;
    std::memcpy(&marker, image + start, 2);
    std::memcpy(&fixed, image + start + 2, 2);
    std::memcpy(&count, image + start + 4, 2);
    if (marker < 1 || fixed < 0 || count < 0 || count > kMaxImageFields) return false;
    const bool hasOutside = image[start + 6] != 0;
    const bool hasSub = image[start + 7] != 0;
    const int32_t entries = start + kImageHeaderSize;
    const int32_t data = entries + kImageEntrySize * count;
    if (data + fixed > size) return false;
    for (int32_t f = 0; f < count; ++f) {
        uint8_t* entry = image + entries + kImageEntrySize * f;
        mac::StoreLE16(entry + 2, mac::LoadBE16(entry + 2));
        int16_t offset;
        std::memcpy(&offset, entry + 2, 2);
        int32_t words = 0, longs = 0;
        switch (FieldType(entry[0])) {
            case FieldType::date: words = 3; break;
            case FieldType::boolean:
            case FieldType::integer: words = 1; break;
            case FieldType::longInteger:
            case FieldType::time: longs = 1; break;
            default: break;
        }
        if (words + longs == 0) continue;
        if (offset < 0 || offset + 2 * words + 4 * longs > fixed) return false;
        for (int32_t w = 0; w < words; ++w) SwapImageWordAt(image, size, data + offset + 2 * w);
        if (longs) SwapImageLongAt(image, size, data + offset);
    }
    *pos = data + fixed;
    if (hasSub) {
        for (int32_t f = 0; f < count; ++f) {
            if (image[entries + kImageEntrySize * f] != uint8_t(FieldType::subtable)) continue;
            for (;;) {
                if (*pos + 2 > size) return false;
                if (image[*pos] == 0 && image[*pos + 1] == 0) {
                    *pos += 2;
                    break;
                }
                if (depth + 1 > kMaxSubrecordDepth) return false;
                if (!SwapOneImage(image, size, pos, depth + 1)) return false;
            }
        }
    }
    if (hasOutside) {
        for (int32_t f = 0; f < count; ++f) {
            const uint8_t* entry = image + entries + kImageEntrySize * f;
            const uint8_t type = entry[0];
            if (entry[1] == 0 || !(type == uint8_t(FieldType::text) || type == uint8_t(FieldType::picture) ||
                                   type == uint8_t(FieldType::blob)))
                continue;
            if (!SwapImageLongAt(image, size, *pos)) return false;
            int32_t length;
            std::memcpy(&length, image + *pos, 4);
            *pos += 4;
            if (length < 0 || length > size - *pos) return false;
            if (type == uint8_t(FieldType::picture)) {
                const int32_t words = length / 2 < 5 ? length / 2 : 5;
                for (int32_t w = 0; w < words; ++w) SwapImageWordAt(image, size, *pos + 2 * w);
            }
            *pos += length;
        }
    }
    return true;
}

}  // namespace

namespace {

// A scalar value of the type from its bytes in a data area (p null: a value
// not whole there, read as none), as ReadFromInlineView reads it.
void ReadScalarAt(uint8_t type, const uint8_t* p, ScalarFieldValue* out) {
    switch (FieldType(type)) {
        case FieldType::real:
            out->real = 0;
            if (p != nullptr) ReadNormalExtended(p, &out->real);
            break;
        case FieldType::date:
            out->date = DateRecord{};
            if (p != nullptr) std::memcpy(&out->date, p, 6);
            break;
        case FieldType::boolean:
        case FieldType::integer:
            out->word = 0;
            if (p != nullptr) std::memcpy(&out->word, p, 2);
            break;
        case FieldType::longInteger:
        case FieldType::time:
            out->number = 0;
            if (p != nullptr) std::memcpy(&out->number, p, 4);
            break;
        default:
            out->number8 = 0;
            if (p != nullptr) std::memcpy(&out->number8, p, 8);
            break;
    }
}

}  // namespace

bool ReadScalarRecordField(Handle definitions, Handle buffer, int32_t field, uint8_t* type, ScalarFieldValue* out) {
    InlineView v;
    RecordFieldEntry e;
    if (field < 1 || definitions == kHeldTypes || !OpenInlineView(definitions, buffer, &v) ||
        !InlineEntryOf(v, field, e))
        return false;
    const int32_t bytes = ScalarReadWidth(e.type);
    if (bytes == 0) return false;
    if (v.zone) SetLastToolboxError(uint16_t(mac::noErr));
    *type = e.type;
    // A value not whole in the data area reads as none.
    ReadScalarAt(e.type, e.offset < 0 || e.offset + bytes > v.area ? nullptr : v.data + kRecordHeaderSize + e.offset,
                 out);
    return true;
}

bool ReadScalarImageField(Handle definitions, const PlainStoredImage& plain, int32_t field, uint8_t* type,
                          ScalarFieldValue* out) {
    if (field < 1 || field > plain.count || plain.image == nullptr) return false;
    const std::span<uint8_t> defs = CheckedCacheBlock(definitions);
    int16_t defined = 0;
    if (defs.data() == nullptr || defs.size() < size_t(kTableDefinitionHeaderSize)) return false;
    std::memcpy(&defined, defs.data(), 2);
    if (field > defined || FieldDefinitionOffset(field) + kFieldDefinitionRecordSize > int32_t(defs.size()))
        return false;
    const uint8_t* entry = plain.image + kImageHeaderSize + kImageEntrySize * (field - 1);
    const int32_t bytes = ScalarReadWidth(entry[0]);
    if (bytes == 0 || defs[size_t(FieldDefinitionOffset(field)) + offsetof(FieldDefinition, type)] != entry[0])
        return false;
    int16_t offset;
    std::memcpy(&offset, entry + 2, 2);
    // As the unpacked record's read: its blocks would be the zone's where the image is.
    if (IsCacheZoneHandle(definitions) || InCacheZoneRange(plain.image)) SetLastToolboxError(uint16_t(mac::noErr));
    *type = entry[0];
    ReadScalarAt(entry[0], offset < 0 || offset + bytes > plain.fixed ? nullptr : plain.data + offset, out);
    return true;
}

bool LoadRecordFieldDefinition(Handle definitions, int32_t field, FieldDefinition* out) {
    if (definitions == 0 || definitions == kHeldTypes || field < 1) return false;
    // One check of the block: this runs many times for every record stored.
    const std::span<uint8_t> block = CheckedCacheBlock(definitions);
    const int32_t size = int32_t(block.size());
    if (block.data() == nullptr) return false;
    if (IsCacheZoneHandle(definitions)) SetLastToolboxError(uint16_t(mac::noErr));  // as the size query leaves it
    if (size < kTableDefinitionHeaderSize) return false;
    int16_t count;
    std::memcpy(&count, block.data(), 2);
    if (field > count || FieldDefinitionOffset(field) + kFieldDefinitionRecordSize > size) return false;
    std::memcpy(out, block.data() + FieldDefinitionOffset(field), sizeof *out);
    return true;
}

FieldDefinitionsView::FieldDefinitionsView(Handle definitions) : fDefinitions(definitions) { Recheck(); }

void FieldDefinitionsView::Recheck() {
    fData = nullptr;
    fSize = 0;
    if (fDefinitions == 0 || fDefinitions == kHeldTypes) return;
    const std::span<uint8_t> block = CheckedCacheBlock(fDefinitions);
    if (block.data() == nullptr) return;
    fData = block.data();
    fSize = int32_t(block.size());
    fZone = IsCacheZoneHandle(fDefinitions);
}

bool FieldDefinitionsView::Load(int32_t field, FieldDefinition* out) const {
    const uint8_t* at = At(field);
    if (at == nullptr) return false;
    std::memcpy(out, at, sizeof *out);
    return true;
}

namespace {
// Out of line: a scope's end, at every find of a loop, only asks whether there are any.
[[gnu::noinline]] void DropSpareRecordBlocks() {
    RecordStorageState& s = RecordStorage();
    const Handle buffer = s.spareBuffer, entries = s.spareEntries;
    s.spareBuffer = s.spareEntries = 0;
    DisposeRecordBlock(entries);
    DisposeRecordBlock(buffer);
}

// The kept alpha blocks, when the zone they lie in is still laid out as
// when they were kept (else they went with it).
std::span<Handle> SpareTexts() {
    RecordStorageState& s = RecordStorage();
    if (s.spareTextLayout != CacheZoneLayout()) {
        s.spareTexts.fill(0);
        s.spareTextLayout = CacheZoneLayout();
    }
    return s.spareTexts;
}

void DropSpareTexts() {
    for (Handle& block : SpareTexts()) {
        if (block != 0 && IsValidCacheHandle(block)) DisposeRecordBlock(block);
        block = 0;
    }
}

// A freed out-of-line alpha value's block kept instead, when a scope asks,
// the block is the zone's and the storage hooks are the zone's calls (it is
// resized within its space without them) and there is a place for it.
[[gnu::always_inline]] inline bool ZoneCallsAreTheHooks() {
    const RecordStorageHooks& hooks = GetRecordStorageHooks();
    return hooks.newCacheBlock == DefaultRecordNewCacheBlock && hooks.setCacheBlockSize == DefaultRecordSetCacheBlockSize;
}

bool KeepSpareText(Handle block) {
    if (RecordStorage().reuseScopes == 0 || !IsCacheZoneHandle(block) || !ZoneCallsAreTheHooks()) return false;
    for (Handle& spare : SpareTexts()) {
        if (spare != 0) continue;
        spare = block;
        // It leaves its buffer as if freed.
        mac::NoteBlockChange();
        return true;
    }
    return false;
}

// A freed buffer's blocks kept instead, when a scope asks and none are kept.
bool KeepSpareRecordBlocks(Handle buffer, Handle entries) {
    RecordStorageState& s = RecordStorage();
    if (s.reuseScopes == 0 || s.spareBuffer != 0 || buffer == 0 || entries == 0) return false;
    s.spareBuffer = buffer;
    s.spareEntries = entries;
    return true;
}
}  // namespace

RecordBlockReuseScope::RecordBlockReuseScope() { ++RecordStorage().reuseScopes; }
RecordBlockReuseScope::~RecordBlockReuseScope() {
    assert(RecordStorage().reuseScopes > 0);
    // Both blocks are kept, or neither.
    RecordStorageState& s = RecordStorage();
    assert((s.spareBuffer == 0) == (s.spareEntries == 0));
    if (--s.reuseScopes == 0 && s.spareBuffer != 0) DropSpareRecordBlocks();
}

namespace {
// A kept block at a new size. A record's inline alphas make each buffer's
// size its own: within the block's space it is resized in place (inPlace:
// the hooks are the zone's calls), not trimmed and grown again.
[[gnu::always_inline]] inline bool FitKeptRecordBlock(Handle block, int32_t size, bool inPlace) {
    return (inPlace && ReuseCacheBlockAtSize(block, size)) || RecordBlockSize(block) == size ||
           SetRecordBlockSize(block, size);
}
}  // namespace

bool TakeSpareRecordBlocks(int32_t bufferSize, int32_t entriesSize, Handle* buffer, Handle* entries) {
    RecordStorageState& s = RecordStorage();
    if (s.spareBuffer == 0) return false;
    const bool inPlace = ZoneCallsAreTheHooks();
    if (!FitKeptRecordBlock(s.spareBuffer, bufferSize, inPlace) ||
        !FitKeptRecordBlock(s.spareEntries, entriesSize, inPlace)) {
        DropSpareRecordBlocks();
        return false;
    }
    *buffer = s.spareBuffer;
    *entries = s.spareEntries;
    s.spareBuffer = s.spareEntries = 0;
    return true;
}

void SetRecordStorageHooks(const RecordStorageHooks& hooks) {
    // Kept blocks go back to the hooks that made them.
    DropSpareRecordBlocks();
    DropSpareTexts();
    RecordStorage().hooks = RecordHooksWithDefaults(hooks);
}
const RecordStorageHooks& DefaultRecordStorageHooks() {
    static const RecordStorageHooks defaults = RecordHooksWithDefaults({});
    return defaults;
}
const RecordStorageHooks& GetRecordStorageHooks() {
    RecordStorageState& s = RecordStorage();
    if (!s.hooks.newCacheBlock) s.hooks = RecordHooksWithDefaults(s.hooks);
    return s.hooks;
}

RecordErrorWords& RecordErrors() {
    if (taskuser* p = CurrentProcessRecord()) return p->recordErrors;
    return RecordStorage().errors;
}

void ResetRecordStorage() {
    // The pushed records' blocks are gone with the zone or the heap they came from.
    RecordStorage() = RecordStorageState{};
    PushedStacks().clear();
    RecordStorage().hooks = RecordHooksWithDefaults({});
    ResetRecordImages();
    ResetRecordStore();
}

Handle NewRecordBlock(int32_t size, int16_t kind) {
    if (size < 0) return 0;
    return GetRecordStorageHooks().newCacheBlock(size, kind);
}
void DisposeRecordBlock(Handle block) {
    if (block != 0) GetRecordStorageHooks().disposeCacheBlock(block);
}
bool SetRecordBlockSize(Handle block, int32_t size) {
    return block != 0 && size >= 0 && GetRecordStorageHooks().setCacheBlockSize(block, size);
}
// Asked several times a find (the query's sets, the cached image): the
// default hook's answer is read inline.
int32_t RecordBlockSize(Handle block) {
    if (block == 0) return 0;
    const RecordStorageState& s = RecordStorage();
    if (s.hooks.cacheBlockSize == DefaultRecordCacheBlockSize) return GetCacheHandleSize(block);
    return GetRecordStorageHooks().cacheBlockSize(block);
}

uint32_t NextRecordBufferSerial() { return ++RecordStorage().serial; }

namespace {
// The room a kept alpha block is made with when none kept holds a value:
// the longest value, so that it is used again in place for every value after.
constexpr int32_t kSpareTextRoom = kMaxAlphaValueLength + 1;

// A kept alpha block resized within its space to bytes, which moves no other
// block; 0 where none serves. anyKept: whether one is kept all the same.
Handle TakeSpareText(int32_t bytes, bool* anyKept) {
    for (Handle& spare : SpareTexts()) {
        if (spare == 0) continue;
        if (!IsValidCacheHandle(spare)) {
            spare = 0;
            continue;
        }
        if (ReuseCacheBlockAtSize(spare, bytes)) {
            const Handle block = spare;
            spare = 0;
            return block;
        }
        *anyKept = true;
    }
    return 0;
}

// A new block of bytes for an out-of-line alpha value where no kept one
// served (anyKept: one too small is kept, given back for one of the longest
// value's room).
Handle MakeAlphaValueBlock(int32_t bytes, bool anyKept) {
    if (!anyKept || bytes > kSpareTextRoom) return NewRecordBlock(bytes, kRecordTextBlockKind);
    DropSpareTexts();
    const Handle block = NewRecordBlock(kSpareTextRoom, kRecordTextBlockKind);
    if (block != 0 && !ReuseCacheBlockAtSize(block, bytes) && !SetRecordBlockSize(block, bytes)) {
        DisposeRecordBlock(block);
        return 0;
    }
    return block;
}

// A block of bytes for an out-of-line alpha value: a kept one, else a new one.
Handle NewAlphaValueBlock(int32_t bytes) {
    bool anyKept = false;
    const Handle kept = TakeSpareText(bytes, &anyKept);
    return kept != 0 ? kept : MakeAlphaValueBlock(bytes, anyKept);
}
}  // namespace

namespace {

// Of fields 1..count, those whose definitions the block (size bytes at defs,
// its header held) describes whole.
int32_t WholeDefinitions(const uint8_t* defs, int32_t size, int32_t count) {
    int16_t defined;
    std::memcpy(&defined, defs, 2);
    const int32_t described =
        std::min<int32_t>(defined, (size - kTableDefinitionHeaderSize) / kFieldDefinitionRecordSize);
    return std::clamp<int32_t>(described, 0, count);
}

// The entries of fields 1..count a new buffer holds under the definitions'
// block (size bytes at defs, its header held), made once for them: they
// depend on those bytes alone, so they hold while the structure's epoch
// stands and the block lies where it lay, as large as it was. Null where
// count entries outrun the room kept.
const uint8_t* KeptFreshEntries(const uint8_t* defs, int32_t size, int32_t count) {
    auto& kept = RecordStorage().freshEntries;
    const size_t bytes = size_t(count) * sizeof(RecordFieldEntry);
    if (count < 0 || bytes > kept.bytes.size()) return nullptr;
    const uint32_t epoch = StructureEpoch();
    if (kept.defs == defs && kept.size == size && kept.count == count && kept.epoch == epoch)
        return kept.bytes.data();
    // The described fields first, each definition a step past the last; the rest as zeroed ones.
    const int32_t whole = WholeDefinitions(defs, size, count);
    const uint8_t* at = defs + FieldDefinitionOffset(1);
    std::memset(kept.bytes.data(), 0, bytes);
    for (int32_t f = 0; f < whole; ++f, at += kFieldDefinitionRecordSize) {
        uint8_t* e = kept.bytes.data() + size_t(f) * sizeof(RecordFieldEntry);
        const uint8_t type = at[offsetof(FieldDefinition, type)];
        e[0] = type == uint8_t(FieldType::olderPicture) ? uint8_t(FieldType::picture) : type;
        std::memcpy(e + offsetof(RecordFieldEntry, offset), at + offsetof(FieldDefinition, dataOffset), 2);
    }
    kept.defs = defs;
    kept.size = size;
    kept.count = count;
    kept.epoch = epoch;
    return kept.bytes.data();
}

// A new buffer's shape as its definitions give it.
struct NewBufferShape {
    TableDefinition table{};
    int32_t count = 0;
    int32_t dataSize = 0;
    int32_t bufferSize = 0;
    int32_t entriesSize = 0;
};

// The definitions' block, its size and bytes in one look (the error words as
// the size query leaves them), and the shape of their new buffer; false for
// definitions that cannot make one.
[[gnu::always_inline]] inline bool LookUpNewBufferShape(Handle definitions, mac::HandleBytes* definitionsBlock,
                                                       NewBufferShape* shape) {
    if (definitions == 0 || !IsValidCacheHandle(definitions)) return false;
    *definitionsBlock = SizedCacheBlock(definitions);
    if (definitionsBlock->size < kTableDefinitionHeaderSize) return false;
    std::memcpy(&shape->table, definitionsBlock->data, sizeof shape->table);
    shape->count = std::clamp<int32_t>(shape->table.fieldCount, 0, kMaxImageFields);
    shape->dataSize = shape->table.emptyRecordSize > 0 ? shape->table.emptyRecordSize : 0;
    shape->bufferSize = kRecordHeaderSize + shape->dataSize + 2;
    shape->entriesSize = shape->count * int32_t(sizeof(RecordFieldEntry));
    return true;
}

// The buffer block written as a new record's, onto zeros: only the words a
// new buffer sets (every record created makes one).
[[gnu::always_inline]] inline void WriteNewBufferBlock(Handle buffer, Handle entries, const NewBufferShape& shape) {
    uint8_t* const block = CacheHandleData(buffer);
    std::memset(block, 0, size_t(shape.bufferSize));
    const auto put = [block](size_t at, auto value) { std::memcpy(block + at, &value, sizeof value); };
    put(offsetof(RecordBufferHeader, fieldCount), int16_t(shape.count));
    put(offsetof(RecordBufferHeader, hasOutsideData), uint8_t(shape.table.hasOutsideData));
    put(offsetof(RecordBufferHeader, hasSubrecords), uint8_t(shape.table.hasSubtables));
    put(offsetof(RecordBufferHeader, dataSize), int16_t(shape.dataSize));
    put(offsetof(RecordBufferHeader, packedDataSize), int16_t(shape.dataSize));
    put(offsetof(RecordBufferHeader, serial), uint16_t(NextRecordBufferSerial()));
    put(offsetof(RecordBufferHeader, entries), entries);
    std::memset(block + offsetof(RecordBufferHeader, changedA), 0xFF, sizeof RecordBufferHeader::changedA);
    block[offsetof(RecordBufferHeader, changedB)] = 1;
}

// A new buffer's entry of a field its definitions describe, onto zeros.
[[gnu::always_inline]] inline void WriteNewFieldEntry(uint8_t* e, const uint8_t* def) {
    const uint8_t type = def[offsetof(FieldDefinition, type)];
    e[offsetof(RecordFieldEntry, type)] = type == uint8_t(FieldType::olderPicture) ? uint8_t(FieldType::picture) : type;
    std::memcpy(e + offsetof(RecordFieldEntry, offset), def + offsetof(FieldDefinition, dataOffset), 2);
}

// How many of the first fields the definitions' block (as looked up) holds
// whole, of count; the error word as a look at each leaves it.
int32_t DescribedFields(Handle definitions, const mac::HandleBytes& definitionsBlock, int32_t count) {
    if (count <= 0) return 0;
    if (IsCacheZoneHandle(definitions)) SetLastToolboxError(uint16_t(mac::noErr));
    int16_t defined;
    std::memcpy(&defined, definitionsBlock.data, 2);
    const int32_t fit = (definitionsBlock.size - kTableDefinitionHeaderSize) / kFieldDefinitionRecordSize;
    return std::min(std::clamp<int32_t>(defined, 0, fit), count);
}

}  // namespace

void NewRecordBuffer(Handle definitions, Handle* out, bool /*reset*/) {
    *out = 0;
    mac::HandleBytes definitionsBlock{};
    NewBufferShape shape;
    if (!LookUpNewBufferShape(definitions, &definitionsBlock, &shape)) return;
    Handle buffer = 0, entries = 0;
    // Kept blocks resized within their space change no other block: the
    // definitions then lie where they were looked up. New blocks may move them.
    const uint64_t changes = mac::BlockChanges();
    const bool kept = TakeSpareRecordBlocks(shape.bufferSize, shape.entriesSize, &buffer, &entries);
    const bool unmoved = kept && mac::BlockChanges() == changes;
    if (!kept) {
        buffer = NewRecordBlock(shape.bufferSize, kRecordBufferBlockKind);
        entries = buffer ? NewRecordBlock(shape.entriesSize, kRecordBufferBlockKind) : 0;
    }
    if (buffer == 0 || entries == 0) {
        DisposeRecordBlock(buffer);
        return;
    }
    WriteNewBufferBlock(buffer, entries, shape);
    // The entries written where they lie, onto the zeroed block: nothing
    // here makes a block. A definition the block does not hold whole gives
    // a zeroed entry; those it holds are the first ones, found at one look
    // that leaves the error word as a look at each leaves it.
    uint8_t* held = CacheHandleData(entries);
    std::memset(held, 0, size_t(shape.entriesSize));
    const uint8_t* definitionBytes = definitionsBlock.data;
    int32_t described = 0;
    if (unmoved) {
        described = DescribedFields(definitions, definitionsBlock, shape.count);
    } else {
        const FieldDefinitionsView defs(definitions);
        definitionBytes = defs.Data();
        described = shape.count > 0 ? std::min(defs.HeldFields(), shape.count) : 0;
    }
    for (int32_t f = 1; f <= described; ++f)
        WriteNewFieldEntry(held + size_t(f - 1) * sizeof(RecordFieldEntry), definitionBytes + FieldDefinitionOffset(f));
    *out = buffer;
}

namespace {

// The four words of a buffer's header its disposal reads, read in place:
// every record loaded disposes of the one before, and the rest of the
// header is not wanted. The other words of *out are left as they were.
[[gnu::always_inline]] inline bool LoadDisposalWords(Handle buffer, RecordBufferHeader* out) {
    const uint8_t* const at = HeaderBlockOf(buffer);
    if (at == nullptr) return false;
    std::memcpy(&out->previous, at + offsetof(RecordBufferHeader, previous), sizeof out->previous);
    std::memcpy(&out->fieldCount, at + offsetof(RecordBufferHeader, fieldCount), sizeof out->fieldCount);
    std::memcpy(&out->dataSize, at + offsetof(RecordBufferHeader, dataSize), sizeof out->dataSize);
    std::memcpy(&out->entries, at + offsetof(RecordBufferHeader, entries), sizeof out->entries);
    return true;
}

// A disposal's definitions: given, or looked up for a table when a
// sub-table field first asks for them.
class DisposalDefinitions {
public:
    explicit DisposalDefinitions(Handle definitions) : fDefinitions(definitions), fKnown(true) {}
    DisposalDefinitions(int16_t table, Handle (*definitionsOf)(int16_t))
        : fTable(table), fDefinitionsOf(definitionsOf) {}
    Handle Get() {
        if (!fKnown) {
            fDefinitions = fDefinitionsOf(fTable);
            fKnown = true;
        }
        return fDefinitions;
    }

private:
    Handle fDefinitions = 0;
    bool fKnown = false;
    int16_t fTable = 0;
    Handle (*fDefinitionsOf)(int16_t) = nullptr;
};

// Most fields own no block: only a sub-table's second list lies elsewhere.
// Their two words are read alone.
[[gnu::always_inline]] inline bool FieldMayHoldBlocks(const uint8_t* entry) {
    Handle held;
    std::memcpy(&held, entry + offsetof(RecordFieldEntry, handle), sizeof held);
    return held != 0 || entry[offsetof(RecordFieldEntry, type)] == uint8_t(FieldType::subtable);
}

// What field f of a buffer holds outside it freed (an out-of-line alpha
// value's block kept instead, when a scope asks). The buffer's data is read
// for a sub-table's second list.
[[gnu::always_inline]] inline void DisposeFieldBlocks(DisposalDefinitions& definitionsOf, Handle buffer,
                                                     const RecordBufferHeader& h, int32_t f, const uint8_t* entry) {
    RecordFieldEntry e;
    std::memcpy(&e, entry, sizeof e);
    switch (FieldType(e.type)) {
        case FieldType::alpha:
            if (e.outOfLine && !KeepSpareText(e.handle)) DisposeRecordBlock(e.handle);
            break;
        case FieldType::text: DisposeRecordBlock(e.handle); break;
        case FieldType::picture:
        case FieldType::blob:
            if (e.handle != 0) mac::DisposeHandle(e.handle);
            break;
        case FieldType::subtable: {
            const Handle definitions = definitionsOf.Get();
            Handle sub = kHeldTypes;
            if (definitions != kHeldTypes) sub = SubDefinitionsOfRecordField(definitions, f);
            if (sub == 0) sub = kHeldTypes;
            ForEachSubrecordInList(e.handle, [&](Handle r) { DisposeRecord(sub, r); });
            if (definitions != 0 && definitions != kHeldTypes && sub != kHeldTypes)
                ForEachSubrecordInList(SubtableDataWord(buffer, h, e, 1), [&](Handle r) { DisposeRecord(sub, r); });
            break;
        }
        default: break;
    }
}

void DisposeRecordWith(DisposalDefinitions& definitionsOf, Handle buffer) {
    RecordBufferHeader h;
    if (!LoadDisposalWords(buffer, &h)) return;
    if (IsPlaceholderBuffer(h)) {
        DisposeRecordBlock(buffer);
        return;
    }
    // A stored record's buffer has none (asked first: most disposals are of one).
    if (h.previous != 0 && HasPreviousState(h)) DisposeRecordWith(definitionsOf, Handle(h.previous));
    // The entry table stays where it is (nothing here moves or resizes it)
    // and holds count entries, checked once.
    const int32_t count = BufferEntryCount(h);
    const uint8_t* const entries = count > 0 ? CacheHandleData(h.entries) : nullptr;
    for (int32_t f = 1; f <= count; ++f) {
        const uint8_t* const at = entries + (f - 1) * int32_t(sizeof(RecordFieldEntry));
        if (FieldMayHoldBlocks(at)) DisposeFieldBlocks(definitionsOf, buffer, h, f, at);
    }
    if (KeepSpareRecordBlocks(buffer, h.entries)) return;
    DisposeRecordBlock(h.entries);
    DisposeRecordBlock(buffer);
}

}  // namespace

void DisposeRecord(Handle definitions, Handle buffer) {
    DisposalDefinitions given(definitions);
    DisposeRecordWith(given, buffer);
}

void DisposeRecordOfTable(int16_t table, Handle buffer, Handle (*definitionsOf)(int16_t)) {
    DisposalDefinitions looked(table, definitionsOf);
    DisposeRecordWith(looked, buffer);
}

namespace {

// The entries of a new record written over count entries, from the
// definitions' block as looked up: for tables whose entries outrun the room
// the kept ones have. Each entry's first eight bytes (type, flag, offset,
// handle) and its count, each written at once.
void WriteFreshEntries(uint8_t* held, const mac::HandleBytes& definitionsBlock, int32_t count) {
    int16_t defined;
    std::memcpy(&defined, definitionsBlock.data, 2);
    const int32_t fit = (definitionsBlock.size - kTableDefinitionHeaderSize) / kFieldDefinitionRecordSize;
    const int32_t described = std::min(std::clamp<int32_t>(defined, 0, fit), count);
    for (int32_t f = 1; f <= count; ++f) {
        uint8_t* const at = held + size_t(f - 1) * sizeof(RecordFieldEntry);
        uint64_t head = 0;
        if (f <= described) {
            const uint8_t* const def = definitionsBlock.data + FieldDefinitionOffset(f);
            const uint8_t type = def[offsetof(FieldDefinition, type)];
            uint16_t offset;
            std::memcpy(&offset, def + offsetof(FieldDefinition, dataOffset), 2);
            head = (type == uint8_t(FieldType::olderPicture) ? uint8_t(FieldType::picture) : type) |
                   uint64_t(offset) << (8 * offsetof(RecordFieldEntry, offset));
        }
        static_assert(offsetof(RecordFieldEntry, changeCount) == 8 && sizeof(RecordFieldEntry) == 10);
        static_assert(std::endian::native == std::endian::little, "the words composed in the machine's order");
        std::memcpy(at, &head, 8);
        std::memset(at + 8, 0, 2);
    }
}

}  // namespace

bool RenewRecordBuffer(Handle definitions, Handle* buffer) {
    RecordBufferHeader h;
    if (!LoadDisposalWords(*buffer, &h) || IsPlaceholderBuffer(h) || (h.previous != 0 && HasPreviousState(h)))
        return false;
    mac::HandleBytes definitionsBlock{};
    NewBufferShape shape;
    // Its entry table as the new record's: as many entries, resized nowhere.
    if (!LookUpNewBufferShape(definitions, &definitionsBlock, &shape) || h.fieldCount != shape.count ||
        h.entries == 0)
        return false;
    const Handle entries = h.entries;
    const std::span<uint8_t> entryBlock = CheckedCacheBlock(entries);
    if (entryBlock.data() == nullptr || entryBlock.size() != size_t(shape.entriesSize)) return false;
    // Each entry's blocks freed, then the entries written as the new record's:
    // freeing moves no block (the entry table and the definitions lie where
    // they were looked up), and a sub-table's second list is read from the
    // data, written only after. The error word left first as a look at the
    // definitions' fields leaves it.
    uint8_t* const held = entryBlock.data();
    if (shape.count > 0 && IsCacheZoneHandle(definitions)) SetLastToolboxError(uint16_t(mac::noErr));
    DisposalDefinitions given(definitions);
    for (int32_t f = 1; f <= shape.count; ++f) {
        uint8_t* const at = held + size_t(f - 1) * sizeof(RecordFieldEntry);
        if (FieldMayHoldBlocks(at)) DisposeFieldBlocks(given, *buffer, h, f, at);
    }
    // The new record's entries made once for these definitions, copied whole.
    if (const uint8_t* fresh = KeptFreshEntries(definitionsBlock.data, definitionsBlock.size, shape.count))
        std::memcpy(held, fresh, size_t(shape.entriesSize));
    else
        WriteFreshEntries(held, definitionsBlock, shape.count);
    if (!FitKeptRecordBlock(*buffer, shape.bufferSize, ZoneCallsAreTheHooks())) {
        // No room in its space: a block of its own, as a buffer made new has.
        DisposeRecordBlock(*buffer);
        *buffer = NewRecordBlock(shape.bufferSize, kRecordBufferBlockKind);
        if (*buffer == 0) {
            DisposeRecordBlock(entries);
            return true;
        }
    }
    WriteNewBufferBlock(*buffer, entries, shape);
    return true;
}

void MarkPreviousStateEmpty(Handle buffer) {
    if (buffer == 0) return;
    // Just made: the block holds a header, its link still 0 (not looked up again).
    assert(CheckedCacheBlock(buffer).size() >= size_t(kRecordHeaderSize));
    uint8_t* const at = CacheHandleData(buffer) + offsetof(RecordBufferHeader, previous);
    assert(std::memcmp(at, "\0\0\0\0", 4) == 0);
    std::memcpy(at, &kEmptyPreviousMark, sizeof kEmptyPreviousMark);
}

void GetRecordFieldValue(Handle definitions, Handle buffer, int32_t field, FieldValue* out) {
    ReadRecordField(definitions, buffer, field, out);
}

RecordFieldReader::RecordFieldReader(Handle definitions, Handle buffer) : fDefinitions(definitions), fBuffer(buffer) {
    Recheck();
}

RecordFieldReader::RecordFieldReader(Handle definitions, Handle buffer, std::span<const uint8_t> definitionsBlock,
                                     std::span<const uint8_t> bufferBlock)
    : fDefinitions(definitions), fBuffer(buffer) {
    fOpen = OpenInlineViewOf(definitions, buffer, definitionsBlock, bufferBlock, &fView);
}

void RecordFieldReader::Recheck() { fOpen = OpenInlineView(fDefinitions, fBuffer, &fView); }

std::optional<bool> RecordFieldReader::SameValueAs(const RecordFieldReader& other, int32_t field) const {
    InlinePlace a, b;
    if (!fOpen || !other.fOpen || !LocateInlineValue(fView, field, &a) || !LocateInlineValue(other.fView, field, &b) ||
        a.type != b.type)
        return std::nullopt;
    // The reads of the zone's blocks leave the layer's error word so.
    if (fView.zone || other.fView.zone) SetLastToolboxError(uint16_t(mac::noErr));
    return SameLocatedValue(a, b);
}

namespace {
// An alpha value held in its own block, where Locate finds it: none for a
// handle IsValidCacheHandle refuses, the error word left as the block's
// size query leaves it. A block of the zone, its size as the zone keeps
// it, is checked and measured in one look. Inlined: every record stored
// with an alpha value of its own block is packed through here.
[[gnu::always_inline]] inline RecordFieldReader::Place PlaceOfAlphaBlock(Handle h) {
    const uint8_t alpha = uint8_t(FieldType::alpha);
    int32_t size = 0;
    const uint8_t* p = nullptr;
    if (IsCacheZoneHandle(h) && RecordStorage().hooks.cacheBlockSize == DefaultRecordCacheBlockSize) {
        const std::span<uint8_t> block = CheckedCacheBlock(h);
        if (block.data() == nullptr) return {alpha, nullptr, 0};
        SetLastToolboxError(uint16_t(mac::noErr));
        size = int32_t(block.size());
        p = block.data();
    } else {
        if (h == 0 || !IsValidCacheHandle(h)) return {alpha, nullptr, 0};
        size = RecordBlockSize(h);
        p = CacheHandleData(h);
    }
    if (size < 1 || p == nullptr) return {alpha, nullptr, 0};
    const int32_t n = p[0] < size - 1 ? p[0] : size - 1;
    return {alpha, p + 1, n > kMaxAlphaValueLength ? kMaxAlphaValueLength : n};
}
}  // namespace

bool RecordFieldReader::Locate(int32_t field, Place* out) const {
    RecordFieldEntry e;
    if (!fOpen || !InlineEntryOf(fView, field, e)) return false;
    if (e.type == uint8_t(FieldType::alpha) && e.outOfLine) {
        // As ReadFromInlineView reads it: the error word first, then the block's size.
        if (fView.zone) SetLastToolboxError(uint16_t(mac::noErr));
        *out = PlaceOfAlphaBlock(e.handle);
        return true;
    }
    InlinePlace place;
    if (!LocateInlineEntry(fView, e, &place)) return false;
    if (fView.zone) SetLastToolboxError(uint16_t(mac::noErr));
    *out = Place{place.type, place.p, place.length};
    return true;
}

namespace {
// A value other than an alpha one into an image at out, from its bytes where
// they lie (null: none, packed as the empty value). Every byte of its width
// is written: the image's room may hold anything before.
[[gnu::always_inline]] inline void PackHeldValue(uint8_t type, const uint8_t* p, uint8_t* out) {
    const auto copy = [p, out](size_t bytes) {
        if (p != nullptr)
            std::memcpy(out, p, bytes);
        else
            std::memset(out, 0, bytes);
    };
    switch (FieldType(type)) {
        case FieldType::real: {
            // The widening of a normal double (as every real set is held)
            // packs as it lies: narrowed and widened again it is the same.
            double real = 0;
            if (p != nullptr && ExactExtended80ToDouble(p, &real)) {
                std::memcpy(out, p, 10);
                break;
            }
            if (p != nullptr) Extended80ToDouble(p, &real);
            DoubleToExtended80(&real, out);
            break;
        }
        case FieldType::date: copy(6); break;
        case FieldType::boolean:
        case FieldType::integer: copy(2); break;
        case FieldType::longInteger:
        case FieldType::time: copy(4); break;
        case FieldType::number8: copy(8); break;
        default: break;
    }
}
}  // namespace

int32_t RecordFieldReader::PackFirst(Handle definitions, Handle buffer, std::span<const uint8_t> definitionsBlock,
                                     std::span<const uint8_t> bufferBlock, const uint8_t* types, int32_t held,
                                     int32_t count, uint8_t* entries, std::span<uint8_t> room) {
    assert(held >= 0 && held <= count);
    static_assert(kImageEntrySize == 4);
    InlineView v;
    if (held > 0 && !OpenInlineViewOf(definitions, buffer, definitionsBlock, bufferBlock, &v)) return -1;
    // The caller has walked the definitions: they hold each field asked for, whose type it
    // gives, so only the buffer's own counts bound the fields every check passes.
    assert(held == 0 || v.defs == nullptr || [&] {
        int16_t defined;
        std::memcpy(&defined, v.defs, 2);
        return count <= defined && FieldDefinitionOffset(count) + kFieldDefinitionRecordSize <= v.defsSize;
    }());
    // The view's words held apart: a byte of the image written could
    // otherwise be any of them, read again for every field.
    const uint8_t* const values = held > 0 ? v.data + kRecordHeaderSize : nullptr;
    const int32_t area = held > 0 ? v.area : 0;
    const bool zone = held > 0 && v.zone;
    const int32_t reach = held > 0 ? std::min<int32_t>(held, std::min<int32_t>(v.fieldCount, v.entryCount)) : 0;
    // A located value held inline leaves the error word clear; one in its
    // own block leaves it as that block's size query does.
    bool clearPending = false;
    const uint8_t* entry = held > 0 ? v.entries : nullptr;
    uint8_t* const data = room.data();
    uint8_t* out = data;
    int32_t f = 0;
    for (; f < reach; ++f, entry += sizeof(RecordFieldEntry), entries += kImageEntrySize) {
        // Held in another type than the definitions give it (or, under none,
        // than the caller takes it to be, whose room it would not fit).
        const uint8_t type = entry[offsetof(RecordFieldEntry, type)];
        if (types[f] != type) break;
        int16_t offset;
        std::memcpy(&offset, entry + offsetof(RecordFieldEntry, offset), sizeof offset);
        entries[0] = type;
        entries[1] = 0;
        const int16_t at = int16_t(out - data);
        std::memcpy(entries + 2, &at, 2);
        if (type == uint8_t(FieldType::alpha)) {
            Place x;
            if (entry[offsetof(RecordFieldEntry, outOfLine)] != 0) {
                if (zone) SetLastToolboxError(uint16_t(mac::noErr));
                clearPending = false;
                Handle block;
                std::memcpy(&block, entry + offsetof(RecordFieldEntry, handle), sizeof block);
                x = PlaceOfAlphaBlock(block);
            } else {
                // As LocateInlineEntry finds it.
                clearPending = true;
                if (offset >= 0 && offset + 1 <= area) {
                    const uint8_t* p = values + offset;
                    const int32_t n = offset + 1 + p[0] <= area ? p[0] : area - offset - 1;
                    x.p = p + 1;
                    x.length = n > kMaxAlphaValueLength ? kMaxAlphaValueLength : n;
                }
            }
            out[0] = uint8_t(x.length);
            // The even length's pad byte (or the next value's first, written after).
            out[1 + x.length] = 0;
            mac::CopyShortBytes(out + 1, x.p, size_t(x.length));
            out += (1 + x.length + 1) & ~1;
            assert(out <= data + room.size());
            continue;
        }
        const int32_t bytes = InlineReadWidth(type);
        if (bytes == 0) break;
        clearPending = true;
        PackHeldValue(type, offset >= 0 && offset + bytes <= area ? values + offset : nullptr, out);
        // Every type but alpha packs as wide as it is read.
        out += bytes;
        assert(out <= data + room.size());
    }
    if (clearPending && zone) SetLastToolboxError(uint16_t(mac::noErr));
    if (f < held) return -1;
    for (; f < count; ++f, entries += kImageEntrySize) {
        const uint8_t type = types[f];
        entries[0] = type;
        entries[1] = 0;
        const int16_t at = int16_t(out - data);
        std::memcpy(entries + 2, &at, 2);
        if (type == uint8_t(FieldType::alpha))
            std::memset(out, 0, 2);
        else
            PackHeldValue(type, nullptr, out);
        out += EmptyFieldDataSize(type);
    }
    assert(out <= data + room.size());
    return int32_t(out - data);
}

bool RecordFieldReader::Read(int32_t field, FieldValue* out) {
    if (fOpen && ReadFromInlineView(fView, field, out)) return true;
    ReadRecordField(fDefinitions, fBuffer, field, out);
    Recheck();
    return false;
}

namespace {

// A set that could not take its value: the store refuses the record.
// False, for the caller's answer.
bool MarkValueLost(Handle buffer) {
    const std::span<uint8_t> block = CheckedCacheBlock(buffer);
    if (block.size() >= size_t(kRecordHeaderSize)) block[offsetof(RecordBufferHeader, valueLost)] = 1;
    return false;
}

int32_t RoundUpToGrowthStep(int32_t n) { return (n + kRecordGrowthStep - 1) / kRecordGrowthStep * kRecordGrowthStep; }

// Grows the buffer block to hold a data area of dataEnd bytes (and the 2
// spare bytes), in 256-byte steps.
bool GrowRecordDataArea(Handle buffer, int32_t dataEnd) {
    const int32_t need = kRecordHeaderSize + dataEnd + 2;
    if (GetCacheHandleSize(buffer) >= need) return true;
    const int32_t old = GetCacheHandleSize(buffer);
    if (!SetRecordBlockSize(buffer, RoundUpToGrowthStep(need))) return false;
    std::memset(CacheHandleData(buffer) + old, 0, size_t(GetCacheHandleSize(buffer) - old));
    return true;
}

void MarkRecordFieldChanged(RecordBufferHeader& h, int32_t field) {
    if (field < 1 || field > kMaxImageFields) return;
    SetBit(h.changedA, field);
    SetBit(h.changedB, field);
}

// Bytes the inline alpha at offset may hold: up to the next offset of
// another field's data, else to the end of the data area.
int32_t InlineAlphaRoom(Handle buffer, const RecordBufferHeader& h, int16_t offset) {
    int32_t room = BufferDataAreaSize(buffer, h) - offset;
    // The field table checked once: nothing here moves it.
    const int32_t count = BufferEntryCount(h);
    const uint8_t* entries = count > 0 ? CacheHandleData(h.entries) : nullptr;
    for (int32_t f = 1; f <= count; ++f) {
        RecordFieldEntry e;
        std::memcpy(&e, entries + (f - 1) * int32_t(sizeof(RecordFieldEntry)), sizeof e);
        if (IsOutsideDataType(e.type) || (e.type == uint8_t(FieldType::alpha) && e.outOfLine)) continue;
        if (e.offset > offset && e.offset - offset < room) room = e.offset - offset;
    }
    return room;
}

int32_t AlphaValueLength(const uint8_t* pascal) {
    return pascal[0] < kMaxAlphaValueLength ? pascal[0] : kMaxAlphaValueLength;
}

// Stores into an entry of the held type (step 6 of a set).
void StoreFieldValue(Handle buffer, RecordBufferHeader& h, int32_t field, RecordFieldEntry& e, const FieldValue& v) {
    auto put = [&](const void* bytes, int32_t count) {
        if (uint8_t* p = BufferDataAt(buffer, h, e.offset, count))
            std::memcpy(p, bytes, size_t(count));
        else
            h.valueLost = 1;  // the data area does not hold it (it could not grow)
    };
    switch (FieldType(e.type)) {
        case FieldType::alpha: {
            const int32_t length = AlphaValueLength(v.alpha);
            int32_t oldLength = 0;
            if (e.outOfLine) {
                const uint8_t* old = e.handle ? CacheHandleData(e.handle) : nullptr;
                oldLength = old ? old[0] : 0;
                if (e.handle == 0) {
                    e.handle = NewRecordBlock(length + 1, kRecordTextBlockKind);
                    if (e.handle == 0) {
                        h.valueLost = 1;
                        return;
                    }
                } else if (!SetRecordBlockSize(e.handle, length + 1)) {
                    h.valueLost = 1;
                    return;
                }
            } else {
                const uint8_t* old = BufferDataAt(buffer, h, e.offset, 1);
                oldLength = old ? old[0] : 0;
                if (old != nullptr && length + 1 == InlineAlphaRoom(buffer, h, e.offset)) {
                    uint8_t* p = BufferDataAt(buffer, h, e.offset, length + 1);
                    p[0] = uint8_t(length);
                    std::memcpy(p + 1, v.alpha + 1, size_t(length));
                    break;
                }
                const Handle block = NewAlphaValueBlock(length + 1);
                if (block == 0) {
                    h.valueLost = 1;
                    return;
                }
                e.handle = block;
                e.outOfLine = 1;
                h.repackNeeded = 1;
            }
            uint8_t* p = CacheHandleData(e.handle);
            p[0] = uint8_t(length);
            std::memcpy(p + 1, v.alpha + 1, size_t(length));
            h.packedDataSize = int16_t(h.packedDataSize + 2 * ((length + 2) / 2 - (oldLength + 2) / 2));
            break;
        }
        case FieldType::real: {
            uint8_t ext[10];
            DoubleToExtended80(&v.real, ext);
            put(ext, 10);
            break;
        }
        case FieldType::text:
        case FieldType::picture:
        case FieldType::blob:
            h.hasOutsideData = 1;
            if (FieldType(e.type) == FieldType::picture && e.offset < kHiddenPictureOffset && e.handle != 0 &&
                e.handle != v.handle)
                mac::DisposeHandle(e.handle);
            if (v.length == 0 || v.handle == 0) {
                e.handle = 0;
                e.outOfLine = 0;
            } else {
                e.handle = v.handle;
                e.outOfLine = 1;
                e.offset = 0;
            }
            break;
        case FieldType::date: put(&v.date, 6); break;
        case FieldType::boolean:
        case FieldType::integer: put(&v.word, 2); break;
        case FieldType::longInteger:
        case FieldType::time: put(&v.number, 4); break;
        case FieldType::number8: put(&v.number8, 8); break;
        case FieldType::subtable: e.handle = v.handle; break;
        default: return;
    }
    (void)field;
}

void SetSubtableDataWord(Handle definitions, Handle buffer, int32_t field, Handle list, int32_t word) {
    RecordBufferHeader h;
    if (!LoadRecordBufferHeader(buffer, &h) || IsPlaceholderBuffer(h) || field == 0) return;
    const int32_t n = field < 0 ? -field : field;
    if (n > h.fieldCount) {
        FieldValue v;
        v.handle = list;
        ExtendRecordFields(buffer, definitions, n, v, int16_t(word + 1));
        return;
    }
    RecordFieldEntry e;
    if (!LoadBufferEntry(h, n, &e) || e.type != uint8_t(FieldType::subtable)) return;
    if (uint8_t* p = BufferDataAt(buffer, h, e.offset + 4 * word, 4)) std::memcpy(p, &list, 4);
}

int32_t AppendedFieldRoom(uint8_t type) { return type == uint8_t(FieldType::alpha) ? 2 : EmptyFieldDataSize(type); }

}  // namespace

int32_t RetypeRecordField(Handle buffer, Handle definitions, int32_t field) {
    RecordBufferHeader h;
    RecordFieldEntry e;
    FieldDefinition def;
    if (!LoadRecordBufferHeader(buffer, &h) || !LoadBufferEntry(h, field, &e) ||
        !LoadRecordFieldDefinition(definitions, field, &def))
        return 0;
    const uint8_t type = def.type == uint8_t(FieldType::olderPicture) ? uint8_t(FieldType::picture) : def.type;
    int32_t oldRoom = EmptyFieldDataSize(e.type);
    switch (FieldType(e.type)) {
        case FieldType::alpha:
            if (e.outOfLine) {
                DisposeRecordBlock(e.handle);
                oldRoom = 0;
            } else {
                const uint8_t* p = BufferDataAt(buffer, h, e.offset, 1);
                oldRoom = p ? p[0] + 1 : 0;
            }
            break;
        case FieldType::text: DisposeRecordBlock(e.handle); break;
        case FieldType::picture:
        case FieldType::blob:
            if (e.handle != 0) mac::DisposeHandle(e.handle);
            break;
        default: break;
    }
    e.type = type;
    e.handle = 0;
    e.outOfLine = 0;
    h.repackNeeded = 1;
    int32_t appended = 0;
    if (type == uint8_t(FieldType::alpha)) {
        const Handle block = NewRecordBlock(2, kRecordTextBlockKind);
        if (block != 0) std::memset(CacheHandleData(block), 0, 2);
        if (block == 0) h.valueLost = 1;
        e.handle = block;
        e.outOfLine = block != 0;
    } else if (IsOutsideDataType(type)) {
        e.offset = 0;
        h.hasOutsideData = 1;
    } else {
        const int32_t size = EmptyFieldDataSize(type);
        if (size > oldRoom && GrowRecordDataArea(buffer, h.dataSize + size)) {
            e.offset = h.dataSize;
            h.dataSize = int16_t(h.dataSize + size);
            std::memset(CacheHandleData(buffer) + kRecordHeaderSize + e.offset, 0, size_t(size));
            appended = size;
        } else if (type == uint8_t(FieldType::subtable)) {
            if (uint8_t* p = BufferDataAt(buffer, h, e.offset, 8)) std::memset(p, 0, 8);
        }
    }
    StoreBufferEntry(h, field, e);
    StoreRecordBufferHeader(buffer, h);
    return appended;
}

bool ExtendRecordFields(Handle buffer, Handle definitions, int32_t field, const FieldValue& value, int16_t slotMode) {
    RecordBufferHeader h;
    if (!LoadRecordBufferHeader(buffer, &h) || IsPlaceholderBuffer(h) || field > kMaxImageFields ||
        field <= h.fieldCount)
        return false;
    FieldDefinition last;
    if (!LoadRecordFieldDefinition(definitions, field, &last)) return false;
    const int32_t oldCount = BufferEntryCount(h);
    const int32_t entryBytes = field * int32_t(sizeof(RecordFieldEntry));
    if (h.entries == 0) {
        h.entries = NewRecordBlock(entryBytes, kRecordBufferBlockKind);
        if (h.entries == 0) return MarkValueLost(buffer);
    } else if (!SetRecordBlockSize(h.entries, entryBytes)) {
        return MarkValueLost(buffer);
    }
    int32_t dataSize = h.dataSize;
    int32_t packed = h.packedDataSize;
    h.fieldCount = int16_t(field);
    for (int32_t f = oldCount + 1; f <= field; ++f) {
        FieldDefinition def{};
        LoadRecordFieldDefinition(definitions, f, &def);
        const uint8_t type = def.type == uint8_t(FieldType::olderPicture) ? uint8_t(FieldType::picture) : def.type;
        ClearBit(h.changedA, f);
        ClearBit(h.changedB, f);
        RecordFieldEntry e{};
        e.type = type;
        const int32_t room = IsOutsideDataType(type) ? 0 : AppendedFieldRoom(type);
        if (room > 0) {
            if (!GrowRecordDataArea(buffer, dataSize + room)) {
                h.fieldCount = int16_t(f - 1);
                h.dataSize = int16_t(dataSize);
                h.packedDataSize = int16_t(packed);
                h.valueLost = 1;
                StoreRecordBufferHeader(buffer, h);
                return false;
            }
            e.offset = int16_t(dataSize);
            std::memset(CacheHandleData(buffer) + kRecordHeaderSize + dataSize, 0, size_t(room));
            dataSize += room;
            packed += room;
        }
        if (f == field) {
            switch (FieldType(type)) {
                case FieldType::alpha: {
                    const int32_t length = AlphaValueLength(value.alpha);
                    const Handle block = NewRecordBlock(length + 1, kRecordTextBlockKind);
                    if (block != 0) {
                        CacheHandleData(block)[0] = uint8_t(length);
                        std::memcpy(CacheHandleData(block) + 1, value.alpha + 1, size_t(length));
                        e.handle = block;
                        e.outOfLine = 1;
                        packed += (length + 2) / 2 * 2 - 2;
                    } else {
                        h.valueLost = 1;
                    }
                    break;
                }
                case FieldType::text:
                case FieldType::picture:
                case FieldType::blob:
                    if (value.length != 0 && value.handle != 0) {
                        e.handle = value.handle;
                        e.outOfLine = 1;
                        h.hasOutsideData = 1;
                    }
                    break;
                case FieldType::subtable: {
                    if (slotMode == 0) {
                        e.handle = value.handle;
                    } else {
                        uint8_t* p = CacheHandleData(buffer) + kRecordHeaderSize + e.offset + (slotMode == 2 ? 4 : 0);
                        std::memcpy(p, &value.handle, 4);
                    }
                    h.hasSubrecords = 1;
                    break;
                }
                default: {
                    h.dataSize = int16_t(dataSize);
                    StoreBufferEntry(h, f, e);
                    StoreFieldValue(buffer, h, f, e, value);
                    break;
                }
            }
        }
        h.dataSize = int16_t(dataSize);
        StoreBufferEntry(h, f, e);
    }
    h.packedDataSize = int16_t(packed);
    MarkRecordFieldChanged(h, field);
    StoreRecordBufferHeader(buffer, h);
    return true;
}

namespace {

// Whether the entries of fields 1..count are as a new buffer has them, from
// the definitions' block (size bytes at defs, its header held): a definition
// the block does not hold whole gives the entry of a zeroed one, as
// FieldDefinitionsView::Load leaves it. Each entry is its first eight bytes
// (type, out-of-line byte, offset, handle) and its change count, compared
// with what a new one holds at once, the differences gathered over all.
bool HoldsFreshEntries(const uint8_t* entries, const uint8_t* defs, int32_t size, int32_t count) {
    static_assert(sizeof(RecordFieldEntry) == 10 && offsetof(RecordFieldEntry, offset) == 2 &&
                      offsetof(RecordFieldEntry, changeCount) == 8,
                  "an entry without padding, its words where they are read");
    static_assert(std::endian::native == std::endian::little, "an entry's words read in the machine's order");
    // Compared whole with the entries made once for these definitions.
    if (const uint8_t* fresh = KeptFreshEntries(defs, size, count))
        return std::memcmp(entries, fresh, size_t(count) * sizeof(RecordFieldEntry)) == 0;
    const int32_t whole = WholeDefinitions(defs, size, count);
    const uint8_t* at = defs + FieldDefinitionOffset(1);
    uint64_t differs = 0;
    int32_t f = 0;
    for (; f < whole; ++f, entries += sizeof(RecordFieldEntry), at += kFieldDefinitionRecordSize) {
        const uint8_t type = at[offsetof(FieldDefinition, type)];
        uint16_t offset;
        std::memcpy(&offset, at + offsetof(FieldDefinition, dataOffset), sizeof offset);
        const uint64_t fresh =
            uint64_t(type == uint8_t(FieldType::olderPicture) ? uint8_t(FieldType::picture) : type) |
            uint64_t(offset) << 16;
        uint64_t head;
        uint16_t changes;
        std::memcpy(&head, entries, 8);
        std::memcpy(&changes, entries + 8, 2);
        differs |= (head ^ fresh) | changes;
    }
    for (; f < count; ++f, entries += sizeof(RecordFieldEntry)) {
        uint64_t head;
        uint16_t changes;
        std::memcpy(&head, entries, 8);
        std::memcpy(&changes, entries + 8, 2);
        differs |= head | changes;
    }
    return differs == 0;
}

// The blocks IsFreshRecordBuffer looks at, each looked up once by its caller: the
// definitions' block (its header held), the buffer's block (its header held) and whether
// each is the zone's. The entries are looked up only when the rest is fresh.
struct FreshCheckBlocks {
    const uint8_t* defs = nullptr;
    int32_t defsSize = 0;
    bool defsInZone = false;
    const uint8_t* data = nullptr;  // the buffer block, its header first
    int32_t blockSize = 0;
    bool bufferInZone = false;
    // The entry table the header names, where the caller has looked it up
    // already (null: looked up here).
    const uint8_t* entries = nullptr;
    int32_t entryCount = 0;
};

// IsFreshRecordBuffer of blocks looked up: the same answer and the same error words, the
// header read where it lies (the caller's copy of it holds the same bytes).
bool HoldsFreshRecord(const FreshCheckBlocks& b) {
    // As the size query of the definitions leaves the error words.
    if (b.defsInZone)
        SetLastToolboxError(uint16_t(mac::noErr));
    else
        mac::detail::gHandleTable.lastError = mac::noErr;
    if (b.defsSize < kTableDefinitionHeaderSize) return false;
    TableDefinition table{};
    std::memcpy(&table, b.defs, sizeof table);
    const int32_t count = std::clamp<int32_t>(table.fieldCount, 0, kMaxImageFields);
    const int32_t dataSize = std::max<int32_t>(table.emptyRecordSize, 0);
    const uint8_t* const at = b.data;
    const auto word = [at](size_t offset, auto zero) {
        std::memcpy(&zero, at + offset, sizeof zero);
        return zero;
    };
    if (word(offsetof(RecordBufferHeader, next), Handle(0)) != 0 ||
        word(offsetof(RecordBufferHeader, selectionNext), Handle(0)) != 0 ||
        word(offsetof(RecordBufferHeader, previous), int32_t(0)) != 0 ||
        at[offsetof(RecordBufferHeader, repackNeeded)] != 0 ||
        word(offsetof(RecordBufferHeader, fieldCount), int16_t(0)) != count ||
        word(offsetof(RecordBufferHeader, dataSize), int16_t(0)) != dataSize ||
        word(offsetof(RecordBufferHeader, packedDataSize), int16_t(0)) != dataSize)
        return false;
    // As the buffer's size query leaves them.
    if (b.bufferInZone)
        SetLastToolboxError(uint16_t(mac::noErr));
    else
        mac::detail::gHandleTable.lastError = mac::noErr;
    if (b.blockSize != kRecordHeaderSize + dataSize + 2) return false;
    // Eight bytes a step, what differs gathered over all: nothing here stops early.
    static_assert(sizeof RecordBufferHeader::changedA % 8 == 0);
    uint64_t differs = 0;
    for (size_t i = 0; i < sizeof RecordBufferHeader::changedA; i += 8)
        differs |= ~word(offsetof(RecordBufferHeader, changedA) + i, uint64_t(0));
    // The data area (at least its two bytes past the end) by words, the last
    // word read where it ends, over bytes already looked at.
    const uint8_t* data = at + kRecordHeaderSize;
    const int32_t bytes = dataSize + 2;
    if (bytes >= 8) {
        int32_t i = 0;
        for (; i + 8 <= bytes; i += 8) {
            uint64_t w;
            std::memcpy(&w, data + i, 8);
            differs |= w;
        }
        uint64_t last;
        std::memcpy(&last, data + bytes - 8, 8);
        differs |= last;
    } else {
        for (int32_t i = 0; i < bytes; ++i) differs |= data[i];
    }
    if (differs != 0) return false;
    if (count == 0) return true;
    // The error words as the loads of the definitions and the entries leave them.
    if (b.defsInZone) SetLastToolboxError(uint16_t(mac::noErr));
    const Handle entryTable = word(offsetof(RecordBufferHeader, entries), Handle(0));
    if (entryTable == 0) return false;
    const uint8_t* entries = b.entries;
    int32_t entryCount = b.entryCount;
    if (entries == nullptr) {
        const std::span<uint8_t> table = CheckedCacheBlock(entryTable);
        if (table.data() == nullptr) return false;
        entries = table.data();
        entryCount = int32_t(table.size() / sizeof(RecordFieldEntry));
    }
    if (IsCacheZoneHandle(entryTable)) SetLastToolboxError(uint16_t(mac::noErr));
    if (entryCount < count) return false;
    return HoldsFreshEntries(entries, b.defs, b.defsSize, count);
}

// A buffer still as NewRecordBuffer made it: no value set, nothing linked.
// Its recent change marks may differ (an assignment marks its field before
// it writes): a copy never takes them. Every new record's first assignment
// asks this: each block is checked once, and nothing here makes a block.
// (h holds the buffer's header as it lies.)
bool IsFreshRecordBuffer(Handle definitions, Handle buffer, const RecordBufferHeader& /*h*/) {
    if (definitions == 0) return false;
    const std::span<uint8_t> defs = CheckedCacheBlock(definitions);
    if (defs.data() == nullptr) return false;
    // Looked up without a size query: its error words come where the check asks the size.
    const std::span<uint8_t> block = CheckedCacheBlock(buffer);
    if (block.data() == nullptr) return false;
    FreshCheckBlocks b;
    b.defs = defs.data();
    b.defsSize = int32_t(defs.size());
    b.defsInZone = IsCacheZoneHandle(definitions);
    b.data = block.data();
    b.blockSize = int32_t(block.size());
    b.bufferInZone = IsCacheZoneHandle(buffer);
    return HoldsFreshRecord(b);
}

// The previous state of a fresh buffer: what copying it field by field
// makes (a new buffer whose copied fields count one change each), without
// reading and storing values that are all empty.
Handle CopyFreshRecordBuffer(Handle definitions) {
    Handle copy = 0;
    NewRecordBuffer(definitions, &copy, false);
    RecordBufferHeader c;
    if (copy == 0 || !LoadRecordBufferHeader(copy, &c)) return copy;
    for (int32_t f = 1; f <= c.fieldCount; ++f) {
        FieldDefinition def;
        if (!LoadRecordFieldDefinition(definitions, f, &def)) break;
        if (IsOutsideDataType(def.type) || def.type == uint8_t(FieldType::subtable)) continue;
        RecordFieldEntry e;
        if (!LoadBufferEntry(c, f, &e)) continue;
        e.changeCount = uint16_t(e.changeCount + 1);
        StoreBufferEntry(c, f, e);
        MarkRecordFieldChanged(c, f);
    }
    StoreRecordBufferHeader(copy, c);
    return copy;
}

}  // namespace

Handle PreviousRecordState(Handle definitions, Handle buffer) {
    RecordBufferHeader h;
    if (!LoadRecordBufferHeader(buffer, &h)) return 0;
    if (h.previous != kEmptyPreviousMark) return HasPreviousState(h) ? Handle(h.previous) : 0;
    const Handle copy = CopyFreshRecordBuffer(definitions);
    if (copy == 0) return 0;
    // The header as read: making the copy changed nothing in it.
    h.previous = int32_t(copy);
    StoreRecordBufferHeader(buffer, h);
    return copy;
}

bool DropPreviousRecordState(Handle definitions, RecordBufferHeader& header) {
    if (header.previous == kEmptyPreviousMark) {
        header.previous = 0;
        return true;
    }
    if (!HasPreviousState(header)) return false;
    DisposeRecord(definitions, Handle(header.previous));
    header.previous = 0;
    return true;
}

void GetOldRecordFieldValue(Handle definitions, Handle buffer, int32_t field, FieldValue* out) {
    RecordBufferHeader h;
    const bool empty = LoadRecordBufferHeader(buffer, &h) && h.previous == kEmptyPreviousMark;
    const Handle previous = PreviousRecordState(definitions, buffer);
    RecordBufferHeader old;
    if (previous != 0 && LoadRecordBufferHeader(previous, &old)) {
        ReadRecordField(definitions, previous, field, out);
        return;
    }
    // An empty state that could not be made (no memory): its values are none.
    if (empty) {
        *out = FieldValue{};
        return;
    }
    ReadRecordField(definitions, buffer, field, out);
}

namespace {

// The bytes a value of a type held in the data area takes there, written
// into out; 0 for the other types.
int32_t InlineValueBytes(uint8_t type, const FieldValue& v, uint8_t out[10]) {
    switch (FieldType(type)) {
        case FieldType::real: DoubleToExtended80(&v.real, out); return 10;
        case FieldType::date: std::memcpy(out, &v.date, 6); return 6;
        case FieldType::boolean:
        case FieldType::integer: std::memcpy(out, &v.word, 2); return 2;
        case FieldType::longInteger:
        case FieldType::time: std::memcpy(out, &v.number, 4); return 4;
        case FieldType::number8: std::memcpy(out, &v.number8, 8); return 8;
        default: return 0;
    }
}

// The bytes InlineValueBytes gives, each size copied as one of its own: a
// copy of a size known only here would be a string instruction, slow to
// start for so few bytes, and every field set comes here.
void CopyInlineValue(uint8_t* to, const uint8_t* from, int32_t count) {
    switch (count) {
        case 2: std::memcpy(to, from, 2); return;
        case 4: std::memcpy(to, from, 4); return;
        case 6: std::memcpy(to, from, 6); return;
        case 8: std::memcpy(to, from, 8); return;
        case 10: std::memcpy(to, from, 10); return;
        default: std::memcpy(to, from, size_t(count)); return;
    }
}

// The error words as the general write's loads of the entry and the
// definition leave them.
void AsEntryAndDefinitionLoads(Handle entryTable, Handle definitions) {
    if (IsCacheZoneHandle(entryTable) || IsCacheZoneHandle(definitions)) SetLastToolboxError(uint16_t(mac::noErr));
}

// A set's end: the change of entry e (its other members where the entry lies as the set
// leaves them) counted there, field n (positive) marked in both sets of the buffer's header
// (at data).
[[gnu::always_inline]] inline bool CountFieldChange(uint8_t* data, uint8_t* entry, RecordFieldEntry e, int32_t n) {
    assert(n > 0);
    const uint16_t counted = uint16_t(e.changeCount + 1);
    std::memcpy(entry + offsetof(RecordFieldEntry, changeCount), &counted, sizeof counted);
    const uint32_t f = uint32_t(n);
    const uint8_t bit = uint8_t(1u << (f % 8));
    data[offsetof(RecordBufferHeader, changedA) + f / 8] |= bit;
    data[offsetof(RecordBufferHeader, changedB) + f / 8] |= bit;
    return true;
}

// The blocks an alpha value is written into where it lies, as checked: the handles (any
// write may move what they hold), the entries the table holds and the data area.
struct AlphaPlace {
    Handle definitions = 0;
    Handle buffer = 0;
    Handle entryTable = 0;
    uint8_t* data = nullptr;  // the buffer block, its header first
    uint8_t* values = nullptr;  // its data area
    const uint8_t* entries = nullptr;
    int32_t held = 0;  // the entries both the header and the table's block hold
    int32_t area = 0;
};

// The alpha part of SetFieldInPlace: field n's entry e (at entry), of the definitions' type,
// given length characters at chars (no more than an alpha value holds); false, nothing
// changed, where the general write is wanted.
[[gnu::always_inline]] inline bool SetAlphaAt(const AlphaPlace& at, int32_t n, RecordFieldEntry e, uint8_t* entry,
                                             int32_t length, const uint8_t* chars) {
    assert(length >= 0 && length <= kMaxAlphaValueLength);
    // A value held in its own block already is resized there: the general write.
    if (e.outOfLine) return false;
    const bool inArea = e.offset >= 0 && e.offset + 1 <= at.area;
    // The room is the gap to the nearest data after the value's: a field
    // held in the area closer than the new length says at once that the
    // value does not fill it (the next field's data, as a new record lays
    // them out, mostly does).
    const auto heldInArea = [](const RecordFieldEntry& x) {
        return !IsOutsideDataType(x.type) && !(x.type == uint8_t(FieldType::alpha) && x.outOfLine);
    };
    bool shorter = false;
    if (inArea && n < at.held) {
        RecordFieldEntry next;
        std::memcpy(&next, at.entries + size_t(n) * sizeof next, sizeof next);
        shorter = heldInArea(next) && next.offset > e.offset && next.offset - e.offset < length + 1;
    }
    if (inArea && !shorter) {
        // Its room: up to the next offset of another field's data held here.
        int32_t fits = at.area - e.offset;
        for (int32_t f = 1; f <= at.held; ++f) {
            RecordFieldEntry other;
            std::memcpy(&other, at.entries + size_t(f - 1) * sizeof other, sizeof other);
            if (!heldInArea(other)) continue;
            if (other.offset > e.offset && other.offset - e.offset < fits) fits = other.offset - e.offset;
        }
        if (length + 1 == fits) {
            at.values[e.offset] = uint8_t(length);
            mac::CopyShortBytes(at.values + e.offset + 1, chars, size_t(length));
            AsEntryAndDefinitionLoads(at.entryTable, at.definitions);
            return CountFieldChange(at.data, entry, e, n);
        }
    }
    // Another length than its room: the value moves to a block of its
    // own, which may move the others (and leaves the error words).
    const int32_t oldLength = inArea ? at.values[e.offset] : 0;
    AsEntryAndDefinitionLoads(at.entryTable, at.definitions);
    // A kept block taken again leaves every block where it lay: the characters are copied
    // straight from where they are.
    bool anyKept = false;
    Handle moved = TakeSpareText(length + 1, &anyKept);
    uint8_t* data = at.data;
    uint8_t taken[kMaxAlphaValueLength];
    if (moved == 0) {
        // A new block may move the others and let another process run: the characters are
        // taken out first.
        std::memcpy(taken, chars, size_t(length));
        chars = taken;
        moved = MakeAlphaValueBlock(length + 1, anyKept);
        data = CacheHandleData(at.buffer);
        entry = CacheHandleData(at.entryTable) + size_t(n - 1) * sizeof e;
    }
    if (moved != 0) {
        static_assert(sizeof moved == sizeof RecordFieldEntry::handle);
        std::memcpy(entry + offsetof(RecordFieldEntry, handle), &moved, sizeof moved);
        entry[offsetof(RecordFieldEntry, outOfLine)] = 1;
        data[offsetof(RecordBufferHeader, repackNeeded)] = 1;
        uint8_t* p = CacheHandleData(moved);
        p[0] = uint8_t(length);
        mac::CopyShortBytes(p + 1, chars, size_t(length));
        int16_t packed;
        std::memcpy(&packed, data + offsetof(RecordBufferHeader, packedDataSize), sizeof packed);
        packed = int16_t(packed + 2 * ((length + 2) / 2 - (oldLength + 2) / 2));
        std::memcpy(data + offsetof(RecordBufferHeader, packedDataSize), &packed, sizeof packed);
    } else {
        data[offsetof(RecordBufferHeader, valueLost)] = 1;
    }
    return CountFieldChange(data, entry, e, n);
}

// The usual write of a set, made where the blocks lie, each checked once: a
// value held in the data area (an alpha value there only when it fills its
// room) into an entry of the definitions' type, past the first change of
// the record. False, nothing changed, for everything else, which the
// general write does; what this one does is what that one would. An alpha
// value is taken from alpha (a Pascal string); any other from value (null:
// left to the general write).
bool SetFieldInPlace(Handle definitions, Handle buffer, int32_t field, const uint8_t* alpha, const FieldValue* value) {
    if (buffer == 0 || buffer == kHeldTypes || definitions == 0 || definitions == kHeldTypes || field == 0) return false;
    const std::span<uint8_t> block = CheckedCacheBlock(buffer);
    if (block.data() == nullptr || block.size() < size_t(kRecordHeaderSize)) return false;
    uint8_t* data = block.data();
    const auto [previous, fieldCount, dataSize, entryTable] = ReadBufferHeaderWords(data);
    const int32_t n = field < 0 ? -field : field;
    if (previous == 0 || previous == kPlaceholderMarkA || previous == kPlaceholderMarkB) return false;
    if (field > 0 && previous == 0) {
        // The first change of a new record, as the general write makes it
        // for a buffer still fresh (others take a copy there).
        RecordBufferHeader h;
        std::memcpy(&h, data, sizeof h);
        if (!IsFreshRecordBuffer(definitions, buffer, h)) return false;
        std::memcpy(data + offsetof(RecordBufferHeader, previous), &kEmptyPreviousMark, sizeof kEmptyPreviousMark);
    }
    if (n > fieldCount || n > kMaxImageFields || entryTable == 0 || entryTable == buffer) return false;
    const std::span<uint8_t> entries = CheckedCacheBlock(entryTable);
    if (entries.data() == nullptr || n > int32_t(entries.size() / sizeof(RecordFieldEntry))) return false;
    const std::span<uint8_t> defs = CheckedCacheBlock(definitions);
    if (defs.data() == nullptr || int32_t(defs.size()) < kTableDefinitionHeaderSize) return false;
    int16_t defined;
    std::memcpy(&defined, defs.data(), 2);
    const int32_t at = FieldDefinitionOffset(n);
    if (n > defined || at + kFieldDefinitionRecordSize > int32_t(defs.size())) return false;
    RecordFieldEntry e;
    uint8_t* entry = entries.data() + size_t(n - 1) * sizeof e;
    std::memcpy(&e, entry, sizeof e);
    const uint8_t type = defs.data()[at + offsetof(FieldDefinition, type)];
    if ((type == uint8_t(FieldType::olderPicture) ? uint8_t(FieldType::picture) : type) != e.type) return false;
    // The data area as the general write measures it, its size query leaving
    // the error words as there.
    const int32_t room = GetCacheHandleSize(buffer) - kRecordHeaderSize;
    const int32_t area = dataSize <= 0 || room <= 0 ? 0 : std::min<int32_t>(dataSize, room);
    uint8_t* values = data + kRecordHeaderSize;
    if (e.type == uint8_t(FieldType::alpha)) {
        AlphaPlace at;
        at.definitions = definitions;
        at.buffer = buffer;
        at.entryTable = entryTable;
        at.data = data;
        at.values = values;
        at.entries = entries.data();
        at.held = std::min<int32_t>(fieldCount, int32_t(entries.size() / sizeof(RecordFieldEntry)));
        at.area = area;
        return SetAlphaAt(at, n, e, entry, AlphaValueLength(alpha), alpha + 1);
    } else {
        uint8_t bytes[10];
        const int32_t count = value != nullptr ? InlineValueBytes(e.type, *value, bytes) : 0;
        if (count == 0) return false;
        // A value that does not fit the area is not stored, its change
        // counted all the same, and the record refused at its store.
        if (e.offset >= 0 && e.offset + count <= area)
            CopyInlineValue(values + e.offset, bytes, count);
        else
            data[offsetof(RecordBufferHeader, valueLost)] = 1;
    }
    AsEntryAndDefinitionLoads(entryTable, definitions);
    return CountFieldChange(data, entry, e, n);
}

}  // namespace

namespace {

// The bytes a number, date or boolean value takes in a record; 0 for any other type.
constexpr int32_t NumberCellBytes(uint8_t type) {
    return type == uint8_t(FieldType::real)          ? 10
           : type == uint8_t(FieldType::integer)     ? 2
           : type == uint8_t(FieldType::longInteger) ? 4
           : type == uint8_t(FieldType::date)        ? 6
           : type == uint8_t(FieldType::boolean)     ? 2
                                                     : 0;
}

// A number, date or boolean field's entry and value in a record's blocks (the field within
// both counts), as the inline read finds them: false for another type, an entry of another
// type or a value out of the area.
bool PlaceNumberFieldCell(const uint8_t* defs, uint8_t* entries, uint8_t* data, int32_t area, int32_t field,
                          NumberFieldCell* cell) {
    uint8_t* entry = entries + size_t(field - 1) * sizeof(RecordFieldEntry);
    RecordFieldEntry e;
    std::memcpy(&e, entry, sizeof e);
    const uint8_t type = defs[size_t(FieldDefinitionOffset(field)) + offsetof(FieldDefinition, type)];
    const int32_t bytes = NumberCellBytes(type);
    // The write's area is the read's: the data size within the block.
    if (bytes == 0 || e.type != type || e.offset < 0 || e.offset + bytes > area) return false;
    cell->data = data;
    cell->entry = entry;
    cell->value = data + kRecordHeaderSize + e.offset;
    cell->field = field;
    cell->type = type;
    return true;
}

// The handles a cell was found in, kept where both are the zone's (a toolbox handle's block is
// checked at each look), with the zone's layout they belong to.
void KeepCellHandles(Handle buffer, Handle entryTable, NumberFieldCell* cell) {
    const bool zone = IsCacheZoneHandle(buffer) && IsCacheZoneHandle(entryTable);
    cell->bufferHandle = zone ? buffer : 0;
    cell->entriesHandle = zone ? entryTable : 0;
    cell->layout = CacheZoneLayout();
}

}  // namespace

bool FindNumberFieldCell(Handle definitions, Handle buffer, int32_t field, NumberFieldCell* cell) {
    *cell = NumberFieldCell{};
    // The blocks as the inline read checks them.
    InlineView v;
    if (field < 1 || field > kMaxImageFields || !OpenInlineView(definitions, buffer, &v) || v.defs == nullptr ||
        field > v.fieldCount || field > v.entryCount)
        return false;
    int16_t defined;
    std::memcpy(&defined, v.defs, 2);
    if (field > defined || FieldDefinitionOffset(field) + kFieldDefinitionRecordSize > v.defsSize) return false;
    uint8_t* data = const_cast<uint8_t*>(v.data);
    if (!PlaceNumberFieldCell(v.defs, const_cast<uint8_t*>(v.entries), data, v.area, field, cell)) return false;
    int32_t previous;
    std::memcpy(&previous, data + offsetof(RecordBufferHeader, previous), 4);
    cell->bufferInZone = IsCacheZoneHandle(buffer);
    bool writable = previous != 0;
    if (!writable) {
        // A new record's first write: the blocks as the view found them.
        FreshCheckBlocks b;
        b.defs = v.defs;
        b.defsSize = v.defsSize;
        b.defsInZone = IsCacheZoneHandle(definitions);
        b.data = v.data;
        b.blockSize = v.size;
        b.bufferInZone = cell->bufferInZone;
        b.entries = v.entries;
        b.entryCount = v.entryCount;
        writable = HoldsFreshRecord(b);
    }
    cell->writable = writable;
    cell->anyInZone = v.zone;
    Handle entryTable;
    std::memcpy(&entryTable, data + offsetof(RecordBufferHeader, entries), sizeof entryTable);
    KeepCellHandles(buffer, entryTable, cell);
    cell->defs = v.defs;
    cell->defsSize = v.defsSize;
    cell->entries = const_cast<uint8_t*>(v.entries);
    cell->entryCount = v.entryCount;
    cell->fieldCount = v.fieldCount;
    cell->area = v.area;
    return true;
}

bool FindImageNumberFieldCell(std::span<const uint8_t> definitions, bool definitionsInZone,
                              std::span<const uint8_t> image, bool imageInZone, int32_t field, NumberFieldCell* cell) {
    *cell = NumberFieldCell{};
    if (field < 1 || field > kMaxImageFields || image.size() < size_t(kImageHeaderSize) ||
        definitions.size() < size_t(kTableDefinitionHeaderSize))
        return false;
    int16_t fixed, count;
    std::memcpy(&fixed, image.data() + 2, 2);
    std::memcpy(&count, image.data() + 4, 2);
    const size_t dataAt = size_t(kImageHeaderSize) + size_t(kImageEntrySize) * size_t(count < 0 ? 0 : count);
    if (field > count || fixed < 0 || dataAt + size_t(fixed) > image.size()) return false;
    int16_t defined;
    std::memcpy(&defined, definitions.data(), 2);
    if (field > defined || size_t(FieldDefinitionOffset(field) + kFieldDefinitionRecordSize) > definitions.size())
        return false;
    // The buffer's entry and value as the unpack would copy them: the type and offset as the
    // image's entry holds them, the value in the data area.
    const uint8_t* entry = image.data() + kImageHeaderSize + size_t(kImageEntrySize) * size_t(field - 1);
    int16_t offset;
    std::memcpy(&offset, entry + 2, 2);
    const uint8_t type = definitions[size_t(FieldDefinitionOffset(field)) + offsetof(FieldDefinition, type)];
    const int32_t bytes = NumberCellBytes(type);
    if (bytes == 0 || entry[0] != type || offset < 0 || offset + bytes > fixed) return false;
    cell->value = const_cast<uint8_t*>(image.data() + dataAt + size_t(offset));
    cell->field = field;
    cell->type = type;
    cell->bufferInZone = imageInZone;
    cell->anyInZone = imageInZone || definitionsInZone;
    // The stamp FindImageNumberFieldCellAgain compares the next image with.
    cell->defs = definitions.data();
    cell->defsSize = int32_t(definitions.size());
    cell->fieldCount = count;
    cell->area = offset + bytes;
    cell->imageValueAt = int32_t(dataAt) + offset;
    return true;
}

bool FindNumberFieldCellAgain(Handle definitions, std::span<const uint8_t> defs, Handle buffer, int32_t field,
                              NumberFieldCell* cell) {
    // The blocks as OpenInlineView checks them, the definitions' as the caller looked them up.
    if (cell->data == nullptr || buffer == 0 || buffer == kHeldTypes ||
        reinterpret_cast<uintptr_t>(defs.data()) != reinterpret_cast<uintptr_t>(cell->defs))
        return FindNumberFieldCell(definitions, buffer, field, cell);
    // The handles the cell was found in, the zone laid out as it was: its blocks where they lie.
    const bool held = buffer == cell->bufferHandle && cell->layout == CacheZoneLayout();
    const std::span<uint8_t> block = held ? HeldCacheBlock(buffer) : CheckedCacheBlock(buffer);
    if (block.data() == nullptr || block.size() < size_t(kRecordHeaderSize))
        return FindNumberFieldCell(definitions, buffer, field, cell);
    uint8_t* const data = block.data();
    const auto [previous, fieldCount, dataSize, entryTable] = ReadBufferHeaderWords(data);
    if (previous == kPlaceholderMarkA || previous == kPlaceholderMarkB || entryTable == 0)
        return FindNumberFieldCell(definitions, buffer, field, cell);
    const bool entriesHeld = held && entryTable == cell->entriesHandle;
    const std::span<uint8_t> entries = entriesHeld ? HeldCacheBlock(entryTable) : CheckedCacheBlock(entryTable);
    const int32_t room = int32_t(block.size()) - kRecordHeaderSize;
    const int32_t area = dataSize <= 0 || room <= 0 ? 0 : std::min<int32_t>(dataSize, room);
    if (entries.data() == nullptr ||
        !kept_cells::KeptCellServes(*cell, field, defs.data(), int32_t(defs.size()), entries.data(), fieldCount,
                                    int32_t(entries.size() / sizeof(RecordFieldEntry)), area))
        return FindNumberFieldCell(definitions, buffer, field, cell);
    kept_cells::PlaceKeptCell(data, entries.data(), cell);
    // Handles kept are the zone's.
    if (entriesHeld) {
        cell->bufferInZone = cell->anyInZone = true;
    } else {
        cell->bufferInZone = IsCacheZoneHandle(buffer);
        cell->anyInZone = cell->bufferInZone || IsCacheZoneHandle(entryTable) || IsCacheZoneHandle(definitions);
        KeepCellHandles(buffer, entryTable, cell);
    }
    bool writable = previous != 0;
    if (!writable) {
        // The entries as looked up above (no block has moved since). Every member given: a
        // default-built one is cleared whole first, which every new record would pay for.
        const FreshCheckBlocks b{.defs = defs.data(),
                                 .defsSize = int32_t(defs.size()),
                                 .defsInZone = IsCacheZoneHandle(definitions),
                                 .data = data,
                                 .blockSize = int32_t(block.size()),
                                 .bufferInZone = cell->bufferInZone,
                                 .entries = entries.data(),
                                 .entryCount = int32_t(entries.size() / sizeof(RecordFieldEntry))};
        writable = HoldsFreshRecord(b);
    }
    cell->writable = writable;
    return true;
}

bool FindNumberFieldCellBeside(const NumberFieldCell& found, int32_t field, NumberFieldCell* cell) {
    const auto none = [cell] {
        *cell = NumberFieldCell{};
        return false;
    };
    if (found.data == nullptr || found.defs == nullptr || field < 1 || field > kMaxImageFields ||
        field > found.fieldCount || field > found.entryCount)
        return none();
    int16_t defined;
    std::memcpy(&defined, found.defs, 2);
    if (field > defined || FieldDefinitionOffset(field) + kFieldDefinitionRecordSize > found.defsSize) return none();
    // A record past its first change takes writes where it lies; any other is looked at whole.
    int32_t previous;
    std::memcpy(&previous, found.data + offsetof(RecordBufferHeader, previous), 4);
    if (previous == 0 || previous == kPlaceholderMarkA || previous == kPlaceholderMarkB) return none();
    // The record's blocks and their zones are the found cell's; the field's own place is placed
    // over them (a cell that fails is cleared).
    const uint8_t* const defs = found.defs;
    uint8_t* const entries = found.entries;
    uint8_t* const data = found.data;
    const int32_t area = found.area;
    *cell = found;
    if (!PlaceNumberFieldCell(defs, entries, data, area, field, cell)) return none();
    cell->writable = true;
    return true;
}

bool SetAlphaRecordFieldInPlace(Handle definitions, Handle buffer, int32_t field, const uint8_t* alpha) {
    return SetFieldInPlace(definitions, buffer, field, alpha, nullptr);
}

bool SetAlphaFieldBeside(const NumberFieldCell& found, Handle definitions, Handle buffer, int32_t field,
                         int32_t length, const uint8_t* chars) {
    // The checks SetFieldInPlace makes, against the blocks as the found cell looked at them; the
    // field's definition the caller has found an alpha one's within them.
    assert(found.data != nullptr && found.defs != nullptr && field >= 1 && field <= kMaxImageFields);
    assert(FieldDefinitionOffset(field) + kFieldDefinitionRecordSize <= found.defsSize &&
           found.defs[FieldDefinitionOffset(field) + offsetof(FieldDefinition, type)] == uint8_t(FieldType::alpha));
    if (field > found.fieldCount || field > found.entryCount) return false;
    uint8_t* const data = found.data;
    assert(CheckedCacheBlock(buffer).data() == data);
    int32_t previous;
    int16_t dataSize;
    Handle entryTable;
    std::memcpy(&previous, data + offsetof(RecordBufferHeader, previous), 4);
    std::memcpy(&dataSize, data + offsetof(RecordBufferHeader, dataSize), 2);
    std::memcpy(&entryTable, data + offsetof(RecordBufferHeader, entries), 4);
    if (previous == 0 || previous == kPlaceholderMarkA || previous == kPlaceholderMarkB || entryTable == 0 ||
        entryTable == buffer)
        return false;
    RecordFieldEntry e;
    uint8_t* entry = found.entries + size_t(field - 1) * sizeof e;
    std::memcpy(&e, entry, sizeof e);
    if (e.type != uint8_t(FieldType::alpha)) return false;
    // The data area as the general write measures it, its size query leaving the error words.
    const int32_t room = GetCacheHandleSize(buffer) - kRecordHeaderSize;
    AlphaPlace place;
    place.definitions = definitions;
    place.buffer = buffer;
    place.entryTable = entryTable;
    place.data = data;
    place.values = data + kRecordHeaderSize;
    place.entries = found.entries;
    place.held = std::min(found.fieldCount, found.entryCount);
    place.area = dataSize <= 0 || room <= 0 ? 0 : std::min<int32_t>(dataSize, room);
    return SetAlphaAt(place, field, e, entry, std::min(length, kMaxAlphaValueLength), chars);
}

void SetRecordFieldValue(Handle definitions, Handle buffer, int32_t field, const FieldValue& value) {
    if (SetFieldInPlace(definitions, buffer, field, value.alpha, &value)) return;
    RecordBufferHeader h;
    if (!LoadRecordBufferHeader(buffer, &h) || IsPlaceholderBuffer(h) || field == 0) return;
    const int32_t n = field < 0 ? -field : field;
    if (field > 0 && h.previous == 0) {
        // The first change of a new record: its previous state is empty,
        // and made only when read.
        if (IsFreshRecordBuffer(definitions, buffer, h)) {
            h.previous = kEmptyPreviousMark;
        } else {
            Handle copy = 0;
            CopyRecordBuffer(definitions, buffer, &copy, false, false);
            h.previous = int32_t(copy);
            // Without its previous state the store would not know the keys
            // to remove.
            if (copy == 0) h.valueLost = 1;
        }
        StoreRecordBufferHeader(buffer, h);
    }
    if (n > h.fieldCount) {
        ExtendRecordFields(buffer, definitions, n, value, 0);
        return;
    }
    RecordFieldEntry e;
    if (!LoadBufferEntry(h, n, &e)) return;
    FieldDefinition def;
    if (LoadRecordFieldDefinition(definitions, n, &def)) {
        const uint8_t type = def.type == uint8_t(FieldType::olderPicture) ? uint8_t(FieldType::picture) : def.type;
        if (type != e.type) {
            RetypeRecordField(buffer, definitions, n);
            LoadRecordBufferHeader(buffer, &h);
            LoadBufferEntry(h, n, &e);
        }
    }
    StoreFieldValue(buffer, h, n, e, value);
    e.changeCount = uint16_t(e.changeCount + 1);
    StoreBufferEntry(h, n, e);
    MarkRecordFieldChanged(h, n);
    StoreRecordBufferHeader(buffer, h);
}

void CopyRecordBuffer(Handle definitions, Handle buffer, Handle* out, bool withSubrecords, bool withBlobs) {
    *out = 0;
    RecordBufferHeader h;
    if (!LoadRecordBufferHeader(buffer, &h)) return;
    if (IsPlaceholderBuffer(h)) {
        const Handle copy = NewRecordBlock(kRecordHeaderSize, kRecordBufferBlockKind);
        if (copy == 0) return;
        RecordBufferHeader p{};
        p.next = h.next;
        p.selectionNext = h.selectionNext;
        p.previous = h.previous;
        StoreRecordBufferHeader(copy, p);
        *out = copy;
        return;
    }
    Handle copy = 0;
    NewRecordBuffer(definitions, &copy, false);
    if (copy == 0) return;
    RecordBufferHeader c;
    LoadRecordBufferHeader(copy, &c);
    c.changedA[0] = uint8_t((c.changedA[0] & 0xFE) | (h.changedA[0] & 1));
    c.changedA[63] = uint8_t((c.changedA[63] & 0x3F) | (h.changedA[63] & 0xC0));
    if (h.previous == kEmptyPreviousMark) {
        // A copy of the empty record is the empty record: still made when read.
        c.previous = kEmptyPreviousMark;
    } else if (HasPreviousState(h)) {
        Handle previous = 0;
        CopyRecordBuffer(definitions, Handle(h.previous), &previous, false, false);
        c.previous = int32_t(previous);
    }
    StoreRecordBufferHeader(copy, c);
    TableDefinition table{};
    std::memcpy(&table, CacheHandleData(definitions), sizeof table);
    bool ok = true;
    for (int32_t f = 1; f <= table.fieldCount && f <= kMaxImageFields && ok; ++f) {
        FieldDefinition def;
        if (!LoadRecordFieldDefinition(definitions, f, &def)) break;
        FieldValue v;
        ReadRecordField(definitions, buffer, f, &v);
        if (IsOutsideDataType(def.type)) {
            if (!withBlobs || v.handle == 0 || v.length == 0) continue;
            Handle dup = 0;
            if (def.type == uint8_t(FieldType::text)) {
                const int32_t size = RecordBlockSize(v.handle);
                dup = NewRecordBlock(size, kRecordTextBlockKind);
                if (dup != 0 && size > 0) std::memcpy(CacheHandleData(dup), CacheHandleData(v.handle), size_t(size));
            } else {
                dup = v.handle;
                if (mac::HandToHand(&dup) != mac::noErr) dup = 0;
            }
            if (dup == 0) {
                ok = false;
                break;
            }
            v.handle = dup;
        } else if (def.type == uint8_t(FieldType::subtable)) {
            if (!withSubrecords) continue;
            const Handle sub = SubtableDefinitionsOf(def);
            RecordFieldEntry e;
            if (!LoadBufferEntry(h, f, &e)) continue;
            // Members of the sub-selection are marked, the lists copied in
            // order, and the copy's sub-selection rebuilt from the marks.
            Handle selected = GetSubrecordList(definitions, buffer, f);
            std::vector<Handle> members;
            for (Handle at = selected; at != 0 && members.size() < 1000000;) {
                members.push_back(at);
                RecordBufferHeader m;
                if (!LoadRecordBufferHeader(at, &m)) break;
                at = m.selectionNext;
            }
            auto isMember = [&](Handle r) {
                for (Handle m : members)
                    if (m == r) return true;
                return false;
            };
            for (int32_t list = 0; list < 2 && ok; ++list) {
                Handle head = 0, tail = 0, selHead = 0, selTail = 0;
                const Handle from = list == 0 ? e.handle : SubtableDataWord(buffer, h, e, 1);
                ForEachSubrecordInList(from, [&](Handle r) {
                    if (!ok) return;
                    Handle child = 0;
                    CopyRecordBuffer(sub, r, &child, true, true);
                    if (child == 0) {
                        ok = false;
                        return;
                    }
                    if (tail == 0) {
                        head = child;
                    } else {
                        RecordBufferHeader t;
                        LoadRecordBufferHeader(tail, &t);
                        t.next = child;
                        StoreRecordBufferHeader(tail, t);
                    }
                    tail = child;
                    if (list == 0 && isMember(r)) {
                        if (selTail == 0) {
                            selHead = child;
                        } else {
                            RecordBufferHeader t;
                            LoadRecordBufferHeader(selTail, &t);
                            t.selectionNext = child;
                            StoreRecordBufferHeader(selTail, t);
                        }
                        selTail = child;
                    }
                });
                if (list == 0) {
                    v.handle = head;
                    SetRecordFieldValue(definitions, copy, -f, v);
                    SetSubrecordList(definitions, copy, -f, selHead);
                } else {
                    SetRemovedSubrecords(definitions, copy, -f, head);
                }
                if (!ok) break;
            }
            continue;
        }
        SetRecordFieldValue(definitions, copy, -f, v);
    }
    if (!ok) {
        DisposeRecord(definitions, copy);
        return;
    }
    *out = copy;
}

void SetSubrecordList(Handle definitions, Handle buffer, int32_t field, Handle list) {
    SetSubtableDataWord(definitions, buffer, field, list, 0);
}

void SetRemovedSubrecords(Handle definitions, Handle buffer, int32_t field, Handle list) {
    SetSubtableDataWord(definitions, buffer, field, list, 1);
}

void MarkAllFieldsChanged(Handle definitions, Handle buffer) {
    RecordBufferHeader h;
    if (!LoadRecordBufferHeader(buffer, &h) || IsPlaceholderBuffer(h)) return;
    // Every save from a log or a transfer comes here: the marks are set where
    // they lie (nothing else of the header changes), and the entry table is
    // checked once and looked up again only after a sub-table's records.
    uint8_t* data = CacheHandleData(buffer);
    std::memset(data + offsetof(RecordBufferHeader, changedA), 0xFF, sizeof h.changedA);
    std::memset(data + offsetof(RecordBufferHeader, changedB), 0xFF, sizeof h.changedB);
    const int32_t count = BufferEntryCount(h);
    const uint8_t* entries = count > 0 ? CacheHandleData(h.entries) : nullptr;
    for (int32_t f = 1; f <= count; ++f) {
        RecordFieldEntry e;
        std::memcpy(&e, entries + size_t(f - 1) * sizeof(RecordFieldEntry), sizeof e);
        if (e.type != uint8_t(FieldType::subtable)) continue;
        const Handle sub = SubDefinitionsOfRecordField(definitions, f);
        ForEachSubrecordInList(e.handle, [&](Handle r) { MarkAllFieldsChanged(sub, r); });
        entries = CacheHandleData(h.entries);
    }
}

// A field refused its value still counts as changed, as an assignment would.
// The two bits are set where they lie: every assignment of a field comes here.
void MarkRecordFieldChangedBits(Handle buffer, int32_t field) {
    if (buffer == 0 || buffer == kHeldTypes) return;
    const std::span<uint8_t> block = CheckedCacheBlock(buffer);
    if (block.data() == nullptr) return;
    if (IsCacheZoneHandle(buffer)) SetLastToolboxError(uint16_t(mac::noErr));  // as the size query leaves it
    if (block.size() < size_t(kRecordHeaderSize)) return;
    int32_t previous;
    std::memcpy(&previous, block.data() + offsetof(RecordBufferHeader, previous), sizeof previous);
    if (previous == kPlaceholderMarkA || previous == kPlaceholderMarkB) return;
    if (field < 1 || field > kMaxImageFields) return;
    SetBit(block.data() + offsetof(RecordBufferHeader, changedA), field);
    SetBit(block.data() + offsetof(RecordBufferHeader, changedB), field);
}

void ClearRecentChangeBits(Handle buffer) {
    RecordBufferHeader h;
    if (!LoadRecordBufferHeader(buffer, &h)) return;
    const uint8_t keep = h.changedB[0] & 1;
    std::memset(h.changedB, 0, sizeof h.changedB);
    h.changedB[0] = keep;
    StoreRecordBufferHeader(buffer, h);
}

bool IsRecordChanged(Handle definitions, Handle buffer) {
    RecordBufferHeader h;
    if (!LoadRecordBufferHeader(buffer, &h) || IsPlaceholderBuffer(h)) return false;
    if ((h.changedA[0] & 0xFE) != 0) return true;
    // The last byte's top bits are marks, not fields.
    for (size_t i = 1; i + 1 < sizeof h.changedA; ++i)
        if (h.changedA[i] != 0) return true;
    if ((h.changedA[63] & 0x3F) != 0) return true;
    bool changed = false;
    for (int32_t f = 1; f <= BufferEntryCount(h) && !changed; ++f) {
        RecordFieldEntry e;
        LoadBufferEntry(h, f, &e);
        if (e.type != uint8_t(FieldType::subtable)) continue;
        const Handle sub = SubDefinitionsOfRecordField(definitions, f);
        ForEachSubrecordInList(e.handle, [&](Handle r) { changed = changed || IsRecordChanged(sub, r); });
    }
    return changed;
}

uint32_t GetFieldStamp(Handle buffer, int32_t field) {
    RecordBufferHeader h;
    if (!LoadRecordBufferHeader(buffer, &h)) return 0;
    RecordFieldEntry e;
    const uint32_t low = LoadBufferEntry(h, field, &e) ? e.changeCount : 0;
    return uint32_t(h.serial) << 16 | low;
}

Handle GetSubrecordList(Handle /*definitions*/, Handle buffer, int32_t field) {
    RecordBufferHeader h;
    RecordFieldEntry e;
    if (!LoadRecordBufferHeader(buffer, &h) || !LoadBufferEntry(h, field, &e) || e.type != uint8_t(FieldType::subtable))
        return 0;
    return SubtableDataWord(buffer, h, e, 0);
}

Handle GetRemovedSubrecords(Handle /*definitions*/, Handle buffer, int32_t field) {
    RecordBufferHeader h;
    RecordFieldEntry e;
    if (!LoadRecordBufferHeader(buffer, &h) || !LoadBufferEntry(h, field, &e) || e.type != uint8_t(FieldType::subtable))
        return 0;
    return SubtableDataWord(buffer, h, e, 1);
}

int32_t SwapRecordImage(uint8_t* image, int32_t size, bool alreadyNative) {
    if (alreadyNative) return 0;
    if (image == nullptr || size < 0) return -1;
    int32_t pos = 0;
    if (!SwapOneImage(image, size, &pos, 0)) return -1;
    return size - pos;
}

uint8_t* SetBitValue(uint8_t* bytes, int32_t n, bool on) { return on ? SetBit(bytes, n) : ClearBit(bytes, n); }
uint8_t* SetBit(uint8_t* bytes, int32_t n) {
    bytes[n / 8] |= uint8_t(1u << (n % 8));
    return bytes + n / 8;
}
uint8_t* ClearBit(uint8_t* bytes, int32_t n) {
    bytes[n / 8] &= uint8_t(~(1u << (n % 8)));
    return bytes + n / 8;
}
bool TestBit(const uint8_t* bytes, int32_t n) { return (bytes[n / 8] >> (n % 8)) & 1; }
int16_t MinInt16(int16_t a, int16_t b) { return a < b ? a : b; }
void XorLongs(void* block, int32_t byteCount, uint32_t value) {
    auto* p = static_cast<uint8_t*>(block);
    for (int32_t i = 0; i + 4 <= byteCount; i += 4) {
        uint32_t w;
        std::memcpy(&w, p + i, 4);
        w ^= value;
        std::memcpy(p + i, &w, 4);
    }
}

// --- sub-records and pushed records

namespace {

PushedRecordStack* DefaultRecordPushedStack(int16_t table) {
    if (table < 1) return nullptr;
    return &PushedStacks()[{GetCurrentProcessNumber(), table}];
}

int16_t DefaultPushedTableCount() {
    int16_t highest = 0;
    for (const auto& [key, stack] : PushedStacks())
        if (key.first == GetCurrentProcessNumber()) highest = std::max(highest, key.second);
    return highest;
}

CurrentRecordHooks CurrentHooksWithDefaults(const CurrentRecordHooks& h) {
    CurrentRecordHooks r = h;
    if (!r.definitions) r.definitions = [](int16_t) { return Handle(0); };
    if (!r.currentRecord) r.currentRecord = [](int16_t, CurrentRecordState*) { return false; };
    if (!r.setCurrentRecord) r.setCurrentRecord = [](int16_t, const CurrentRecordState&) {};
    if (!r.setKeepLocked) r.setKeepLocked = [](int16_t, bool) {};
    if (!r.unloadCurrentRecord) r.unloadCurrentRecord = [](int16_t) {};
    if (!r.reloadCurrentRecord) r.reloadCurrentRecord = [](int16_t) {};
    if (!r.countRecordChange) r.countRecordChange = [](int16_t) {};
    if (!r.currentSubrecord)
        r.currentSubrecord = [](int16_t table, int32_t field) { return TableCurrentSubrecord(table, int16_t(field)); };
    if (!r.takeCurrentSubrecord)
        r.takeCurrentSubrecord = [](int16_t table, int32_t field) {
            return TakeTableCurrentSubrecord(table, int16_t(field));
        };
    if (!r.setCurrentSubrecord)
        r.setCurrentSubrecord = [](int16_t table, int32_t field, Handle subrecord) {
            SetTableCurrentSubrecord(table, int16_t(field), subrecord);
        };
    if (!r.pushedRecords) r.pushedRecords = DefaultRecordPushedStack;
    if (!r.tableCount) r.tableCount = DefaultPushedTableCount;
    return r;
}

const CurrentRecordHooks& CurrentRecordCalls() {
    RecordStorageState& s = RecordStorage();
    if (!s.current.pushedRecords) s.current = CurrentHooksWithDefaults(s.current);
    return s.current;
}

int16_t RecordTableNumberOf(Handle definitions) {
    if (definitions == 0 || definitions == kHeldTypes || !IsValidCacheHandle(definitions) ||
        GetCacheHandleSize(definitions) < kTableDefinitionHeaderSize)
        return 0;
    TableDefinition t;
    std::memcpy(&t, CacheHandleData(definitions), sizeof t);
    return t.tableNumber;
}

// Unlinks r from the list starting at *head through the next (or the
// selection) links; false when r is not in it.
bool UnlinkSubrecordFromList(Handle* head, Handle r, bool selection) {
    Handle previous = 0;
    for (Handle at = *head; at != 0;) {
        RecordBufferHeader h;
        if (!LoadRecordBufferHeader(at, &h)) return false;
        const Handle next = selection ? h.selectionNext : h.next;
        if (at == r) {
            if (previous == 0) {
                *head = next;
            } else {
                RecordBufferHeader p;
                LoadRecordBufferHeader(previous, &p);
                (selection ? p.selectionNext : p.next) = next;
                StoreRecordBufferHeader(previous, p);
            }
            return true;
        }
        previous = at;
        at = next;
    }
    return false;
}

void SetSubrecordMarkBit(Handle r, uint8_t mark, bool on) {
    RecordBufferHeader h;
    if (!LoadRecordBufferHeader(r, &h)) return;
    h.changedA[63] = on ? uint8_t(h.changedA[63] | mark) : uint8_t(h.changedA[63] & ~mark);
    StoreRecordBufferHeader(r, h);
}

// Marks (or unmarks) each sub-table field's current sub-record, so that a
// copy carries where each field stood.
void MarkCurrentSubrecords(int16_t table, Handle definitions, Handle buffer, bool on) {
    RecordBufferHeader h;
    if (!LoadRecordBufferHeader(buffer, &h) || IsPlaceholderBuffer(h)) return;
    for (int32_t f = 1; f <= BufferEntryCount(h); ++f) {
        RecordFieldEntry e;
        LoadBufferEntry(h, f, &e);
        if (e.type != uint8_t(FieldType::subtable) || SubDefinitionsOfRecordField(definitions, f) == 0) continue;
        if (const Handle sub = CurrentRecordCalls().currentSubrecord(table, f))
            SetSubrecordMarkBit(sub, kCurrentSubrecordMark, on);
    }
}

bool IsStoredRecordNumber(int32_t record) { return record >= 0 && record <= kLastStoredRecordNumber; }

PushedRecordEntry* PushedStackEntries(const PushedRecordStack& stack) {
    return reinterpret_cast<PushedRecordEntry*>(CacheHandleData(stack.block));
}

}  // namespace

void SetCurrentRecordHooks(const CurrentRecordHooks& hooks) {
    RecordStorage().current = CurrentHooksWithDefaults(hooks);
}
const CurrentRecordHooks& GetCurrentRecordHooks() { return CurrentRecordCalls(); }

void RemoveSubrecord(Handle definitions, Handle buffer, int32_t field, bool keepSelection) {
    RecordBufferHeader h;
    RecordFieldEntry e;
    if (!LoadRecordBufferHeader(buffer, &h) || IsPlaceholderBuffer(h) || !LoadBufferEntry(h, field, &e) ||
        e.type != uint8_t(FieldType::subtable))
        return;
    const Handle sub = CurrentRecordCalls().takeCurrentSubrecord(RecordTableNumberOf(definitions), field);
    if (sub == 0) return;
    UnlinkSubrecordFromList(&e.handle, sub, false);
    StoreBufferEntry(h, field, e);
    Handle selected = SubtableDataWord(buffer, h, e, 0);
    if (keepSelection)
        selected = 0;
    else
        UnlinkSubrecordFromList(&selected, sub, true);
    if (uint8_t* p = BufferDataAt(buffer, h, e.offset, 4)) std::memcpy(p, &selected, 4);
    SetBit(h.changedA, field);
    StoreRecordBufferHeader(buffer, h);
    RecordBufferHeader r;
    if (!LoadRecordBufferHeader(sub, &r)) return;
    r.selectionNext = 0;
    if ((r.changedA[0] & 1) == 0) {
        // From the stored record: the store must delete it.
        r.next = SubtableDataWord(buffer, h, e, 1);
        StoreRecordBufferHeader(sub, r);
        if (uint8_t* p = BufferDataAt(buffer, h, e.offset + 4, 4)) std::memcpy(p, &sub, 4);
        return;
    }
    r.next = 0;
    StoreRecordBufferHeader(sub, r);
    Handle subDefinitions = SubDefinitionsOfRecordField(definitions, field);
    DisposeRecord(subDefinitions != 0 ? subDefinitions : kHeldTypes, sub);
}

void RestoreSubrecordPositions(Handle definitions, Handle buffer) {
    RecordBufferHeader h;
    if (!LoadRecordBufferHeader(buffer, &h) || IsPlaceholderBuffer(h)) return;
    const int16_t table = RecordTableNumberOf(definitions);
    for (int32_t f = 1; f <= BufferEntryCount(h); ++f) {
        RecordFieldEntry e;
        LoadBufferEntry(h, f, &e);
        if (e.type != uint8_t(FieldType::subtable)) continue;
        Handle marked = 0;
        ForEachSubrecordInList(e.handle, [&](Handle r) {
            RecordBufferHeader m;
            if (!LoadRecordBufferHeader(r, &m) || (m.changedA[63] & kCurrentSubrecordMark) == 0) return;
            if (marked == 0) marked = r;
            SetSubrecordMarkBit(r, kCurrentSubrecordMark, false);
        });
        CurrentRecordCalls().setCurrentSubrecord(table, f, marked);
    }
}

bool SavePushedRecord(int16_t table, const CurrentRecordState& state, PushedRecordEntry* entry) {
    const Handle definitions = CurrentRecordCalls().definitions(table);
    MarkCurrentSubrecords(table, definitions, state.buffer, true);
    Handle copy = 0;
    CopyRecordBuffer(definitions, state.buffer, &copy, true, true);
    MarkCurrentSubrecords(table, definitions, state.buffer, false);
    if (copy == 0) return false;
    *entry = PushedRecordEntry{};
    entry->buffer = copy;
    entry->record = state.record;
    entry->changeCounter = state.changeCounter;
    entry->keepLocked = state.keepLocked;
    entry->storedSize = state.storedSize;
    entry->modified = state.modified;
    entry->storedAddress = state.storedAddress;
    return true;
}

void RestorePushedRecord(int16_t table, const PushedRecordEntry& entry) {
    CurrentRecordState state;
    state.buffer = entry.buffer;
    state.record = entry.record;
    state.changeCounter = entry.changeCounter;
    state.keepLocked = entry.keepLocked;
    state.storedSize = entry.storedSize;
    state.modified = entry.modified;
    state.storedAddress = entry.storedAddress;
    CurrentRecordCalls().setCurrentRecord(table, state);
    RestoreSubrecordPositions(CurrentRecordCalls().definitions(table), entry.buffer);
}

bool PushRecord(int16_t table) {
    CurrentRecordState state;
    if (table < 1 || !CurrentRecordCalls().currentRecord(table, &state) || state.buffer == 0) return false;
    PushedRecordStack* stack = CurrentRecordCalls().pushedRecords(table);
    if (stack == nullptr || stack->count == INT16_MAX) return false;
    const int32_t bytes = (stack->count + 1) * int32_t(sizeof(PushedRecordEntry));
    if (stack->block == 0) {
        stack->block = NewRecordBlock(bytes, kCacheKindRecordBufferCopy);
        if (stack->block == 0) return false;
    } else if (!SetRecordBlockSize(stack->block, bytes)) {
        return false;
    }
    PushedRecordEntry entry;
    if (!SavePushedRecord(table, state, &entry)) {
        if (stack->count == 0) {
            DisposeRecordBlock(stack->block);
            stack->block = 0;
        } else {
            SetRecordBlockSize(stack->block, stack->count * int32_t(sizeof(PushedRecordEntry)));
        }
        return false;
    }
    if (IsStoredRecordNumber(state.record)) {
        // Kept in the other mode while pushed, so that loading it again as
        // current does not meet its own lock.
        if (!state.keepLocked && state.locked) {
            UnlockRecord(state.record, table);
            LockRecord(table, ~state.record);
            entry.lockTurned = 1;
        }
        CurrentRecordCalls().setKeepLocked(table, true);
    }
    PushedStackEntries(*stack)[stack->count++] = entry;
    CurrentRecordCalls().countRecordChange(table);
    return true;
}

void PopRecord(int16_t table) {
    if (table < 1) return;
    PushedRecordStack* stack = CurrentRecordCalls().pushedRecords(table);
    if (stack == nullptr || stack->count < 1 || stack->block == 0) return;
    const PushedRecordEntry entry = PushedStackEntries(*stack)[stack->count - 1];
    CurrentRecordCalls().unloadCurrentRecord(table);
    RestorePushedRecord(table, entry);
    if (entry.lockTurned) {
        UnlockRecord(~entry.record, table);
        LockRecord(table, entry.record);
    }
    CurrentRecordCalls().reloadCurrentRecord(table);
    CurrentRecordCalls().countRecordChange(table);
    if (--stack->count == 0) {
        DisposeRecordBlock(stack->block);
        stack->block = 0;
    } else {
        SetRecordBlockSize(stack->block, stack->count * int32_t(sizeof(PushedRecordEntry)));
    }
}

void ReleaseAllPushedRecords() {
    const int16_t tables = CurrentRecordCalls().tableCount();
    for (int16_t table = 1; table <= tables; ++table) {
        PushedRecordStack* stack = CurrentRecordCalls().pushedRecords(table);
        if (stack == nullptr) continue;
        if (stack->block != 0) {
            const Handle definitions = CurrentRecordCalls().definitions(table);
            for (int16_t i = 0; i < stack->count; ++i) {
                const PushedRecordEntry entry = PushedStackEntries(*stack)[i];
                DisposeRecord(definitions, entry.buffer);
                if (entry.lockTurned) UnlockRecord(~entry.record, table);
            }
            DisposeRecordBlock(stack->block);
        }
        *stack = PushedRecordStack{};
    }
}
