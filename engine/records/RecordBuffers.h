// Record buffers: one record of a table held in memory (a fixed header, a
// table of field entries and the field data), the typed reading and writing
// of its fields with the conversions a changed structure needs, the stored
// image's layout and its byte-order conversion, and the bit routines the
// buffers use.
//
// Buffers, their field entries and converted texts are cache-zone blocks;
// pictures and blobs are toolbox handles. The zone is reached through
// RecordStorageHooks, whose defaults make ordinary handles (every cache-handle
// call also takes a toolbox handle and acts as the toolbox call).
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>

#include "engine/core/DateTimeText.h"
#include "engine/process/ProcessRecords.h"
#include "engine/records/TableDefinition.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/streams/ExtendedReal.h"
#include "toolbox/system/memory/CheckedMemory.h"

struct StoredRecordPlace;

// Definitions argument that means "by the type held".
inline constexpr Handle kHeldTypes = 0xFFFFFFFF;

// Cache-block kinds the buffers use.
inline constexpr int16_t kRecordImageBlockKind = 2;
inline constexpr int16_t kRecordTextBlockKind = 8;
inline constexpr int16_t kRecordBufferBlockKind = 19;

inline constexpr int32_t kMaxImageFields = 511;
inline constexpr int32_t kMaxAlphaValueLength = 80;
// Sub-record levels an image may nest; deeper is damage, never a deep stack.
inline constexpr int32_t kMaxSubrecordDepth = 16;
inline constexpr int16_t kHiddenPictureOffset = -30000;  // below: not handed out
inline constexpr int16_t kHiddenPictureError = -4000;
inline constexpr int32_t kRecordGrowthStep = 256;
// Placeholder buffers that own no fields (previous-state link).
inline constexpr int32_t kPlaceholderMarkA = -2;
inline constexpr int32_t kPlaceholderMarkB = -4;
// A previous-state link whose state is the empty record of the buffer's
// definitions, made only when something reads it: most new records are
// saved without anything asking what they held before their first change.
inline constexpr int32_t kEmptyPreviousMark = -6;
// Marks on sub-records while copied or pushed (last byte of table A).
inline constexpr uint8_t kSubselectionMark = 0x40;
inline constexpr uint8_t kCurrentSubrecordMark = 0x80;

#pragma pack(push, 2)

struct RecordBufferHeader {
    Handle next;           // next sub-record in its field's list of all
    Handle selectionNext;  // next sub-record in its field's sub-selection
    int32_t previous;      // buffer before the first change, or a placeholder mark
    uint8_t changedA[64];  // bit 0: the record is new
    uint8_t changedB[64];
    int16_t fieldCount;
    uint8_t hasOutsideData;
    uint8_t hasSubrecords;
    int16_t dataSize;
    int16_t packedDataSize;
    uint16_t serial;
    uint8_t repackNeeded;
    // A set could not take its value (or keep the record's previous state)
    // for want of memory: the store refuses the record.
    uint8_t valueLost;
    Handle entries;  // RecordFieldEntry table
};
static_assert(sizeof(RecordBufferHeader) == 156);
static_assert(offsetof(RecordBufferHeader, next) == 0);
static_assert(offsetof(RecordBufferHeader, selectionNext) == 4);
static_assert(offsetof(RecordBufferHeader, previous) == 8);
static_assert(offsetof(RecordBufferHeader, changedA) == 12);
static_assert(offsetof(RecordBufferHeader, changedB) == 76);
static_assert(offsetof(RecordBufferHeader, fieldCount) == 140);
static_assert(offsetof(RecordBufferHeader, hasOutsideData) == 142);
static_assert(offsetof(RecordBufferHeader, hasSubrecords) == 143);
static_assert(offsetof(RecordBufferHeader, dataSize) == 144);
static_assert(offsetof(RecordBufferHeader, packedDataSize) == 146);
static_assert(offsetof(RecordBufferHeader, serial) == 148);
static_assert(offsetof(RecordBufferHeader, repackNeeded) == 150);
static_assert(offsetof(RecordBufferHeader, valueLost) == 151);
static_assert(offsetof(RecordBufferHeader, entries) == 152);

inline constexpr int32_t kRecordHeaderSize = int32_t(sizeof(RecordBufferHeader));

struct RecordFieldEntry {
    uint8_t type;       // FieldType of the data as held
    uint8_t outOfLine;  // alpha in the handle; text, picture, blob: has a value
    int16_t offset;     // in the data area
    Handle handle;      // out-of-line value, or a sub-table's list of all sub-records
    uint16_t changeCount;
};
static_assert(sizeof(RecordFieldEntry) == 10);
static_assert(offsetof(RecordFieldEntry, type) == 0);
static_assert(offsetof(RecordFieldEntry, outOfLine) == 1);
static_assert(offsetof(RecordFieldEntry, offset) == 2);
static_assert(offsetof(RecordFieldEntry, handle) == 4);
static_assert(offsetof(RecordFieldEntry, changeCount) == 8);

// Stored image: header, then one entry a field.
inline constexpr int32_t kImageHeaderSize = 8;
inline constexpr int32_t kImageEntrySize = 4;

#pragma pack(pop)

// The value the get and set operations exchange; the member of the field's
// type is the one that counts.
struct FieldValue {
    uint8_t alpha[kMaxAlphaValueLength + 2] = {};  // Pascal string
    double real = 0;
    int16_t length = 0;  // text, picture, blob: -1 above 32,767 bytes
    Handle handle = 0;   // text, picture, blob; sub-table: first sub-record
    DateRecord date{};
    int16_t word = 0;     // boolean, integer
    int32_t number = 0;   // long integer, time
    int64_t number8 = 0;  // 8-byte integer
};

// For records of a table looked up in turn in the record cache: the leaf
// level that holds a number's 256 found once and kept for the next ones,
// while no level of any record cache has been freed.
struct CachedLeafHint {
    Handle leaf = 0;
    int16_t table = 0;
    int32_t first = 0;  // the first number the leaf holds
    uint32_t levelsFreed = 0;
};

// The zone, the record cache and the error reports, each installed by its
// owner; null entries take the defaults.
struct RecordStorageHooks {
    Handle (*newCacheBlock)(int32_t size, int16_t kind) = nullptr;  // default NewHandle
    void (*disposeCacheBlock)(Handle block) = nullptr;
    bool (*setCacheBlockSize)(Handle block, int32_t size) = nullptr;
    int32_t (*cacheBlockSize)(Handle block) = nullptr;
    // The allocation unit of a 1-based segment (default: the segment table's).
    int32_t (*segmentAllocationUnit)(int32_t segment) = nullptr;
    // The table's record cache takes an image read from the file; false when
    // it does not keep it (the default).
    bool (*offerRecordImage)(int16_t table, int32_t record, Handle image) = nullptr;
    // An image of the record cache (0 when none, the default).
    Handle (*cachedRecordImage)(int16_t table, int32_t record) = nullptr;
    // The same for records looked up in turn, through a hint kept between
    // them (null, the default: each through cachedRecordImage).
    Handle (*cachedRecordImageNear)(int16_t table, int32_t record, CachedLeafHint& hint) = nullptr;
    // Whether the record cache holds the record's image, asked through the
    // hint and neither counted as a look-up nor as a use of the image (null,
    // the default: through cachedRecordImageNear).
    bool (*recordImageCachedNear)(int16_t table, int32_t record, CachedLeafHint& hint) = nullptr;
    // recordImageCachedNear's answers for the 256 numbers from first (a multiple of 256) in one
    // look at their leaf, bit i of held[i / 64] for first + i (null, the default: each asked).
    void (*recordImagesCachedInLeaf)(int16_t table, int32_t first, CachedLeafHint& hint, uint64_t* held) = nullptr;
    // How many images the record cache has taken (null, the default: not
    // counted, so a reader looks every record up).
    uint32_t (*cacheAdditions)() = nullptr;
    // Whether the record cache holds any image of the table (null, the
    // default: it may, so each record is looked up).
    bool (*tableHasCachedImages)(int16_t table) = nullptr;
    // The address table: a record's data address and stored size; false
    // when the table has no such record (default: none).
    bool (*recordAddress)(int16_t table, int32_t record, uint32_t* address, int32_t* size) = nullptr;
    // The same for many places whose records are set, one lookup of the
    // table for all: address 0 where there is none (default: each through
    // recordAddress).
    void (*placeRecords)(int16_t table, StoredRecordPlace* places, size_t count) = nullptr;
    // Shows the engine's error of an action (default: none shown).
    void (*reportActionError)(int16_t action, int16_t code) = nullptr;
    // Notes a damaged record (default: the data file's 'RegR' register).
    void (*markRecordDamaged)(int16_t table, int32_t record) = nullptr;
};
void SetRecordStorageHooks(const RecordStorageHooks& hooks);
const RecordStorageHooks& GetRecordStorageHooks();
// What this library has in an entry left empty.
const RecordStorageHooks& DefaultRecordStorageHooks();

// The running process's error words (the main fiber's outside processes).
RecordErrorWords& RecordErrors();

// Hooks, serial counter, error words and the record images of processes.
void ResetRecordStorage();

// --- cache blocks through the hooks
Handle NewRecordBlock(int32_t size, int16_t kind);
void DisposeRecordBlock(Handle block);
bool SetRecordBlockSize(Handle block, int32_t size);
int32_t RecordBlockSize(Handle block);

// --- buffers
uint32_t NextRecordBufferSerial();
// An empty record of the definitions; *out = 0 when a block cannot be had.
// (Resetting the current sub-records belongs to the current record.)
void NewRecordBuffer(Handle definitions, Handle* out, bool reset);
// Frees a buffer and all it owns; definitions may be 0 or kHeldTypes.
void DisposeRecord(Handle definitions, Handle buffer);
// DisposeRecord of a buffer of table's, its definitions asked of
// definitionsOf only when a sub-table field needs them (an unloaded
// record seldom holds one).
void DisposeRecordOfTable(int16_t table, Handle buffer, Handle (*definitionsOf)(int16_t));
// A buffer its record no longer needs made in its own blocks the empty
// record NewRecordBuffer would make of the definitions, what it holds
// outside them freed as DisposeRecord frees it: true (*buffer 0 when no
// block could be had). False, nothing changed, where its disposal and a new
// buffer must take its place: it keeps an earlier state, is a placeholder,
// or its entry table is not the definitions' size.
bool RenewRecordBuffer(Handle definitions, Handle* buffer);
// A buffer NewRecordBuffer or RenewRecordBuffer has just made the new
// current record (0: none): what it held before its changes is the empty
// record, marked now (its previous state then made only when read). Its
// first change then need not look it over to tell it from a stored
// record's, which holds no previous state either.
void MarkPreviousStateEmpty(Handle buffer);

// While one lives, the two blocks of one record buffer freed are kept for
// the next record unpacked, which takes them at its own sizes instead of
// making new ones (a walk over a selection frees and unpacks one record a
// step); when the last ends they are freed. The blocks of its out-of-line
// alpha values (a few) are kept past it, for the next such values set (a
// new record's, after its load), each used again within its space.
class RecordBlockReuseScope {
public:
    RecordBlockReuseScope();
    ~RecordBlockReuseScope();
    RecordBlockReuseScope(const RecordBlockReuseScope&) = delete;
    RecordBlockReuseScope& operator=(const RecordBlockReuseScope&) = delete;
};
// The kept blocks resized to bufferSize and entriesSize bytes, or false
// with none (none kept, or a resize failed).
bool TakeSpareRecordBlocks(int32_t bufferSize, int32_t entriesSize, Handle* buffer, Handle* entries);

// Reads a field by the definitions' type (kHeldTypes: as held); a missing
// buffer, field 0 or a field beyond the count give the empty value.
void GetRecordFieldValue(Handle definitions, Handle buffer, int32_t field, FieldValue* out);
// A real, integer, long integer, time, 8-byte integer, date or boolean field
// held in the definitions' type, as GetRecordFieldValue reads it: its type,
// and the members of out that type gives (the others untouched); false,
// nothing read, for any other field, which that read answers. It leaves the
// error word as that read does.
struct ScalarFieldValue {
    double real = 0;
    DateRecord date{};
    int16_t word = 0;     // boolean, integer
    int32_t number = 0;   // long integer, time
    int64_t number8 = 0;  // 8-byte integer
};
bool ReadScalarRecordField(Handle definitions, Handle buffer, int32_t field, uint8_t* type, ScalarFieldValue* out);
struct PlainStoredImage;
// The same read from a plain image in the table's own layout, which a
// record unpacked from it would answer.
bool ReadScalarImageField(Handle definitions, const PlainStoredImage& plain, int32_t field, uint8_t* type,
                          ScalarFieldValue* out);
void GetOldRecordFieldValue(Handle definitions, Handle buffer, int32_t field, FieldValue* out);
// The buffer holding the record as it was before its first change (made
// now when it is still the empty record only marked), or 0 when there is none.
Handle PreviousRecordState(Handle definitions, Handle buffer);
// Frees the previous state the header links to and clears the link; true
// when the link was set.
bool DropPreviousRecordState(Handle definitions, RecordBufferHeader& header);
// Reads fields of one buffer as GetRecordFieldValue does, its blocks checked
// once. A read that converts a value may make a block (and so move others):
// it answers false and the reader checks its blocks again. Whoever may move
// blocks between reads (such a read of another buffer, say) calls Recheck
// before the next.
class RecordFieldReader {
public:
    RecordFieldReader(Handle definitions, Handle buffer);
    // Made from the definitions' and the buffer's blocks as the caller has
    // just checked them (CheckedCacheBlock's answers, no block moved since),
    // which are not looked up again; an empty block is one that check refused.
    RecordFieldReader(Handle definitions, Handle buffer, std::span<const uint8_t> definitionsBlock,
                      std::span<const uint8_t> bufferBlock);
    bool Read(int32_t field, FieldValue* out);
    void Recheck();
    // Whether the field holds the same value here and in other, as a Read of
    // each and a comparison by its type would say, taken from the blocks as
    // they lie (nothing copied, nothing made); nullopt where either Read
    // would not be the usual one.
    std::optional<bool> SameValueAs(const RecordFieldReader& other, int32_t field) const;
    // Where Read takes the field's value from when it reads it from the
    // blocks as they lie (an alpha value in its own block too): its type,
    // its bytes (null: read as none; alpha: the characters, length of
    // them). It leaves the error word as that Read does; false where Read
    // would read otherwise.
    struct Place {
        uint8_t type = 0;
        const uint8_t* p = nullptr;
        int32_t length = 0;
    };
    bool Locate(int32_t field, Place* out) const;
    // The entries and data of a record image for fields 1 to count, packed
    // from the values a reader made from these blocks (as the second
    // constructor takes them) would Locate for the first held of them
    // (held <= count), the checks against the blocks made once for all and
    // no reader made; the error word is left as those Locates leave it.
    // Each field's entry (its type, a zero byte, its value's offset from
    // data) from entries on, four bytes a field, and its value from data
    // on: an alpha value's length byte and characters, made even; a real
    // as the double it reads as, widened; every other type's bytes; a
    // field past held, or a value its block does not hold whole, empty.
    // data: room for as many bytes as the widest values of the types take,
    // every byte of the size answered written (none needs to be zero first).
    // Answers the data's size, or -1 (part of it written)
    // where a Locate of one of the fields would fail or find another type
    // than types gives it. The caller has walked the definitions: they hold
    // every one of the fields, and types[f - 1] is the type they give field
    // f (none a text, picture, blob or sub-table).
    static int32_t PackFirst(Handle definitions, Handle buffer, std::span<const uint8_t> definitionsBlock,
                             std::span<const uint8_t> bufferBlock, const uint8_t* types, int32_t held,
                             int32_t count, uint8_t* entries, std::span<uint8_t> data);

    // The blocks as checked.
    struct View {
        const uint8_t* data = nullptr;  // the buffer block
        int32_t size = 0;               // its size
        int32_t area = 0;               // the data area as far as the block holds it
        int16_t fieldCount = 0;
        const uint8_t* entries = nullptr;
        int32_t entryCount = 0;         // entries the field table's block holds
        const uint8_t* defs = nullptr;  // null: by the type held
        int32_t defsSize = 0;
        bool zone = false;  // some block is the zone's: a read leaves its error word clear
    };

private:
    Handle fDefinitions;
    Handle fBuffer;
    View fView;
    bool fOpen = false;
};

// Stores a value by the definitions' type, taking over its handle; a
// negative field number stores into |n| without a previous-state copy.
// (The table's modified flag of the current selections is not kept here.)
void SetRecordFieldValue(Handle definitions, Handle buffer, int32_t field, const FieldValue& value);
// SetRecordFieldValue of an alpha value (a Pascal string, its length cut as
// a FieldValue's is) where the usual write in place takes it, without a
// FieldValue made for it; false, nothing changed, where the general write
// is wanted: SetRecordFieldValue then, which looks again to the same end.
bool SetAlphaRecordFieldInPlace(Handle definitions, Handle buffer, int32_t field, const uint8_t* alpha);
// A real, integer, long integer, date or boolean field of a buffer as it
// lies, found once for reads and writes made while no block moves: its
// value whole in the data area, its entry of the definitions' type.
struct NumberFieldCell {
    uint8_t* data = nullptr;   // the buffer block, its header first
    uint8_t* entry = nullptr;  // the field's entry
    uint8_t* value = nullptr;  // its value in the data area
    int32_t field = 0;
    uint8_t type = 0;
    bool writable = false;      // a write goes there: past the record's first change, or a fresh record
    bool bufferInZone = false;  // the zone's blocks leave the error words as their reads and writes do
    bool anyInZone = false;
    // The record's blocks as they were looked at, for its other fields (FindNumberFieldCellBeside).
    const uint8_t* defs = nullptr;
    int32_t defsSize = 0;
    uint8_t* entries = nullptr;
    int32_t entryCount = 0;
    int32_t fieldCount = 0;
    int32_t area = 0;
    // A cell on an image (data and entries null): its value's place from the image's start; its
    // stamp is defs and defsSize, the image's entry count (fieldCount) and the value's end in
    // the image's data area (area).
    int32_t imageValueAt = 0;
    // The zone handles of the buffer and its entries a look-up last found the cell in (0 for
    // others), and the zone's layout then: the next look-up given the same handles, a new record
    // renewed in the same blocks, reads them without checking them again.
    Handle bufferHandle = 0;
    Handle entriesHandle = 0;
    uint32_t layout = 0;
};
// False where the general read (or write, for one that is not writable)
// decides: another type, a placeholder, a value out of the area, an entry
// to retype.
bool FindNumberFieldCell(Handle definitions, Handle buffer, int32_t field, NumberFieldCell* cell);
// FindNumberFieldCell of a field whose cell *cell was found before, its blocks since gone (a
// saved record's, say): where the buffer's layout is the one the cell was found in (its stamp:
// the definitions' block, the buffer's field and entry counts and its data area; and the
// field's entry of the type and offset found) the field's places are taken in this buffer
// without looking at the rest again, and only a new record's freshness is asked anew; else
// as that call finds it. defs: the definitions' block as the caller has just looked it up.
// The buffer given by the handle the cell was found in (and its entries by theirs), in the
// zone's same layout, is live as the caller holds it: its blocks are read where they lie now.
bool FindNumberFieldCellAgain(Handle definitions, std::span<const uint8_t> defs, Handle buffer, int32_t field,
                              NumberFieldCell* cell);
// FindNumberFieldCell of another field of the record a cell was found in, while no block has
// moved since: its blocks are not looked up again. False where that call answers false, and
// for a record whose first change is not made yet (whether it is fresh is for that call).
bool FindNumberFieldCellBeside(const NumberFieldCell& found, int32_t field, NumberFieldCell* cell);
namespace kept_cells {
// Where a cell's value lies in its buffer, by bytes from the buffer's start: read from its
// addresses as numbers, the block they point into being gone.
[[gnu::always_inline]] inline intptr_t KeptValueOffset(const NumberFieldCell& kept) {
    return intptr_t(reinterpret_cast<uintptr_t>(kept.value) - reinterpret_cast<uintptr_t>(kept.data));
}
// Whether a cell found before (its blocks since gone) serves the buffer whose blocks and counts
// are given: its stamp, the definitions' block, the buffer's field and entry counts and its data
// area, is theirs, and its field still has the type and the entry it was found with. Every test
// the look-up makes then holds as it held: the field within both counts and the definitions'
// block, its value of the definitions' type within the area.
[[gnu::always_inline]] inline bool KeptCellServes(const NumberFieldCell& kept, int32_t field, const uint8_t* defs,
                                                  int32_t defsSize, const uint8_t* entries, int32_t fieldCount,
                                                  int32_t entryCount, int32_t area) {
    if (kept.data == nullptr || reinterpret_cast<uintptr_t>(kept.defs) != reinterpret_cast<uintptr_t>(defs) ||
        kept.field != field || kept.defsSize != defsSize || kept.fieldCount != fieldCount ||
        kept.entryCount != entryCount || kept.area != area)
        return false;
    int16_t defined;
    std::memcpy(&defined, defs, 2);
    // The entry's type and offset read where they lie, not the whole entry copied out.
    const uint8_t* const entry = entries + size_t(field - 1) * sizeof(RecordFieldEntry);
    int16_t offset;
    std::memcpy(&offset, entry + offsetof(RecordFieldEntry, offset), sizeof offset);
    return field <= defined &&
           defs[size_t(FieldDefinitionOffset(field)) + offsetof(FieldDefinition, type)] == kept.type &&
           entry[offsetof(RecordFieldEntry, type)] == kept.type && offset == KeptValueOffset(kept) - kRecordHeaderSize;
}
// The places of a kept cell's field in the buffer that KeptCellServes accepted.
[[gnu::always_inline]] inline void PlaceKeptCell(uint8_t* data, uint8_t* entries, NumberFieldCell* cell) {
    const intptr_t offset = KeptValueOffset(*cell);
    cell->data = data;
    cell->entries = entries;
    cell->entry = entries + size_t(cell->field - 1) * sizeof(RecordFieldEntry);
    cell->value = data + offset;
}
}  // namespace kept_cells
// FindNumberFieldCellBeside where *cell was last found as that field in a buffer of the found
// cell's stamp (see FindNumberFieldCellAgain): its place taken in found's buffer, nothing else
// looked at. False, *cell untouched, where that call decides. Inline: each field a record's
// assignments name after the first comes here.
inline bool PlaceNumberFieldCellBeside(const NumberFieldCell& found, int32_t field, NumberFieldCell* cell) {
    if (cell == &found || found.data == nullptr ||
        !kept_cells::KeptCellServes(*cell, field, found.defs, found.defsSize, found.entries, found.fieldCount,
                                    found.entryCount, found.area))
        return false;
    int32_t previous;
    std::memcpy(&previous, found.data + offsetof(RecordBufferHeader, previous), 4);
    if (previous == 0 || previous == kPlaceholderMarkA || previous == kPlaceholderMarkB) return false;
    kept_cells::PlaceKeptCell(found.data, found.entries, cell);
    cell->bufferInZone = found.bufferInZone;
    cell->anyInZone = found.anyInZone;
    cell->writable = true;
    return true;
}
// SetAlphaRecordFieldInPlace of an alpha field of the record a cell was found in (definitions and
// buffer its handles), while no block has moved since: its blocks are not looked up again, nor
// the field's definition, which the caller has found an alpha one's within found's definitions.
// The value: length characters at chars, no more than an alpha value holds, read before
// anything that may move a block or let another process run.
bool SetAlphaFieldBeside(const NumberFieldCell& found, Handle definitions, Handle buffer, int32_t field,
                         int32_t length, const uint8_t* chars);
// FindNumberFieldCell of a record that stands on its plain stored image (a
// buffer's data area as its unpack would copy it), for reads only: the cell
// is never writable, and no other cell is found beside it. The image must
// stay put while the cell is read. The definitions' bytes as the caller looked
// them up (it has just checked the field against them), definitionsInZone
// whether their block is the zone's.
bool FindImageNumberFieldCell(std::span<const uint8_t> definitions, bool definitionsInZone,
                              std::span<const uint8_t> image, bool imageInZone, int32_t field, NumberFieldCell* cell);
// FindImageNumberFieldCell of a field whose cell *cell was found on an image before (another
// record's, say): where the definitions' block is the one it was found by, the image's entry
// count the stamp's and its data area long enough, the field's type and entry as found, its value
// is placed in this image without the rest looked at again; else as that call finds it.
// Inline: every find's read of a found record's field comes here.
inline bool FindImageNumberFieldCellAgain(std::span<const uint8_t> definitions, bool definitionsInZone,
                                          std::span<const uint8_t> image, bool imageInZone, int32_t field,
                                          NumberFieldCell* cell);
// A real, integer or long integer cell: the others read as no number.
// Inline: every quick read and write of a field asks it.
inline bool NumberFieldCellHoldsNumber(const NumberFieldCell& cell) {
    return cell.type == uint8_t(FieldType::real) || cell.type == uint8_t(FieldType::integer) ||
           cell.type == uint8_t(FieldType::longInteger);
}
// What GetRecordFieldValue reads there (the real, the word or the number) of
// a cell holding a number, and what SetRecordFieldValue writes there (real
// for a real field, whole for the others; a date cell's day, month and year,
// a boolean cell's 0 or 1).
// Inline, as the cell's other reads and writes: every quick read and write of a field in a
// loop comes here.
inline double ReadNumberFieldCell(const NumberFieldCell& cell);
inline void WriteNumberFieldCell(const NumberFieldCell& cell, double real, int64_t whole);
inline void WriteDateFieldCell(const NumberFieldCell& cell, int16_t day, int16_t month, int16_t year);
inline void WriteBooleanFieldCell(const NumberFieldCell& cell, bool value);
// MarkRecordFieldChangedBits of the cell's field (a found cell's field is
// positive: its byte and bit without a signed division). Inline: every
// quick write of a field comes here.
inline void SetNumberFieldCellBits(const NumberFieldCell& cell) {
    const uint32_t n = uint32_t(cell.field);
    const uint8_t bit = uint8_t(1u << (n & 7));
    cell.data[offsetof(RecordBufferHeader, changedA) + (n >> 3)] |= bit;
    cell.data[offsetof(RecordBufferHeader, changedB) + (n >> 3)] |= bit;
}
inline void MarkNumberFieldCellChanged(const NumberFieldCell& cell) {
    if (cell.bufferInZone) SetLastToolboxError(uint16_t(mac::noErr));  // as the size query leaves it
    SetNumberFieldCellBits(cell);
}
// What the in-place write does around the value it put in the cell: the
// previous state of a fresh record marked, the error words left as its size
// query and loads leave them, the change counted, the field's bits set.
inline void FinishNumberFieldCellWrite(const NumberFieldCell& cell) {
    assert(cell.writable);
    uint8_t* data = cell.data;
    int32_t previous;
    std::memcpy(&previous, data + offsetof(RecordBufferHeader, previous), 4);
    // The first change of a fresh record marks its previous state, the empty record.
    if (previous == 0) std::memcpy(data + offsetof(RecordBufferHeader, previous), &kEmptyPreviousMark, 4);
    if (cell.bufferInZone)
        SetLastToolboxError(uint16_t(mac::noErr));
    else
        mac::detail::gHandleTable.lastError = mac::noErr;
    if (cell.anyInZone) SetLastToolboxError(uint16_t(mac::noErr));
    uint16_t count;
    std::memcpy(&count, cell.entry + offsetof(RecordFieldEntry, changeCount), 2);
    count = uint16_t(count + 1);
    std::memcpy(cell.entry + offsetof(RecordFieldEntry, changeCount), &count, 2);
    SetNumberFieldCellBits(cell);
}

inline bool FindImageNumberFieldCellAgain(std::span<const uint8_t> definitions, bool definitionsInZone,
                                          std::span<const uint8_t> image, bool imageInZone, int32_t field,
                                          NumberFieldCell* cell) {
    // Only an image's cell of this field by these definitions: the field was found within their
    // block and count, its value where an image of this entry count holds it (another record's
    // alphas make its area longer or shorter).
    if (cell->data != nullptr || cell->defs == nullptr || cell->field != field ||
        reinterpret_cast<uintptr_t>(cell->defs) != reinterpret_cast<uintptr_t>(definitions.data()) ||
        cell->defsSize != int32_t(definitions.size()) || image.size() < size_t(kImageHeaderSize))
        return FindImageNumberFieldCell(definitions, definitionsInZone, image, imageInZone, field, cell);
    int16_t fixed, count, defined;
    std::memcpy(&fixed, image.data() + 2, 2);
    std::memcpy(&count, image.data() + 4, 2);
    std::memcpy(&defined, definitions.data(), 2);
    const uint8_t* entry = image.data() + kImageHeaderSize + size_t(kImageEntrySize) * size_t(field - 1);
    if (count != cell->fieldCount || fixed < cell->area ||
        size_t(kImageHeaderSize) + size_t(kImageEntrySize) * size_t(count) + size_t(fixed) > image.size() ||
        field > defined ||
        definitions[size_t(FieldDefinitionOffset(field)) + offsetof(FieldDefinition, type)] != cell->type ||
        entry[0] != cell->type)
        return FindImageNumberFieldCell(definitions, definitionsInZone, image, imageInZone, field, cell);
    int16_t offset;
    std::memcpy(&offset, entry + 2, 2);
    if (kImageHeaderSize + kImageEntrySize * int32_t(count) + offset != cell->imageValueAt)
        return FindImageNumberFieldCell(definitions, definitionsInZone, image, imageInZone, field, cell);
    cell->value = const_cast<uint8_t*>(image.data() + cell->imageValueAt);
    cell->bufferInZone = imageInZone;
    cell->anyInZone = imageInZone || definitionsInZone;
    return true;
}

inline double ReadNumberFieldCell(const NumberFieldCell& cell) {
    assert(NumberFieldCellHoldsNumber(cell));
    if (cell.anyInZone) SetLastToolboxError(uint16_t(mac::noErr));
    switch (FieldType(cell.type)) {
        case FieldType::real: {
            double d = 0;
            if (!ExactExtended80ToDouble(cell.value, &d)) Extended80ToDouble(cell.value, &d);
            return d;
        }
        case FieldType::integer: {
            int16_t w;
            std::memcpy(&w, cell.value, 2);
            return double(w);
        }
        default: {
            int32_t n;
            std::memcpy(&n, cell.value, 4);
            return double(n);
        }
    }
}
// Each type's bytes go straight into the cell: its size is known here.
inline void WriteNumberFieldCell(const NumberFieldCell& cell, double real, int64_t whole) {
    assert(NumberFieldCellHoldsNumber(cell));
    assert(cell.writable);
    switch (FieldType(cell.type)) {
        case FieldType::real: DoubleToExtended80(&real, cell.value); break;
        case FieldType::integer: {
            const int16_t w = int16_t(whole);
            std::memcpy(cell.value, &w, 2);
            break;
        }
        default: {
            const int32_t n = int32_t(whole);
            std::memcpy(cell.value, &n, 4);
            break;
        }
    }
    FinishNumberFieldCellWrite(cell);
}
// A date's day, month and year and a boolean's word, as InlineValueBytes gives them.
inline void WriteDateFieldCell(const NumberFieldCell& cell, int16_t day, int16_t month, int16_t year) {
    assert(cell.type == uint8_t(FieldType::date));
    DateRecord date;
    date.day = day;
    date.month = month;
    date.year = year;
    static_assert(sizeof date == 6, "a date's bytes as InlineValueBytes gives them");
    std::memcpy(cell.value, &date, 6);
    FinishNumberFieldCellWrite(cell);
}
inline void WriteBooleanFieldCell(const NumberFieldCell& cell, bool value) {
    assert(cell.type == uint8_t(FieldType::boolean));
    const int16_t w = value ? 1 : 0;
    std::memcpy(cell.value, &w, 2);
    FinishNumberFieldCellWrite(cell);
}
// Gives the entry the definitions' type, freeing what the old type held
// out of line; the bytes appended to the data area.
int32_t RetypeRecordField(Handle buffer, Handle definitions, int32_t field);
// Appends entries up to field and stores the value there; slot mode 1 and 2
// put a sub-table value into the sub-selection or the removed list, 0 into
// the list of all sub-records. False when the buffer cannot grow.
bool ExtendRecordFields(Handle buffer, Handle definitions, int32_t field, const FieldValue& value, int16_t slotMode);
// An independent copy (*out = 0 when memory runs out); sub-records and
// text, picture and blob values only when asked for.
void CopyRecordBuffer(Handle definitions, Handle buffer, Handle* out, bool withSubrecords, bool withBlobs);
void SetSubrecordList(Handle definitions, Handle buffer, int32_t field, Handle list);
void SetRemovedSubrecords(Handle definitions, Handle buffer, int32_t field, Handle list);

void MarkAllFieldsChanged(Handle definitions, Handle buffer);
// Sets the field's bit in both changed-field sets.
void MarkRecordFieldChangedBits(Handle buffer, int32_t field);
void ClearRecentChangeBits(Handle buffer);
bool IsRecordChanged(Handle definitions, Handle buffer);
uint32_t GetFieldStamp(Handle buffer, int32_t field);
Handle GetSubrecordList(Handle definitions, Handle buffer, int32_t field);
Handle GetRemovedSubrecords(Handle definitions, Handle buffer, int32_t field);
// A field's definition, read only when the definitions (a zone block or a
// toolbox handle) hold that field whole; false otherwise.
bool LoadRecordFieldDefinition(Handle definitions, int32_t field, FieldDefinition* out);
// The same for many fields of one table, its block checked once; whoever may
// move blocks between loads (any allocation) calls Recheck before the next.
class FieldDefinitionsView {
public:
    explicit FieldDefinitionsView(Handle definitions);
    bool Load(int32_t field, FieldDefinition* out) const;
    // The definition's bytes where Load would copy them from (null where it
    // would fail), for a walk that reads a word or two of most fields.
    // Inline: each save's walks of its table's fields ask it for every field.
    const uint8_t* At(int32_t field) const {
        if (fData == nullptr || field < 1) return nullptr;
        if (fZone) SetLastToolboxError(uint16_t(mac::noErr));  // as the size query leaves it
        if (fSize < kTableDefinitionHeaderSize) return nullptr;
        int16_t count;
        std::memcpy(&count, fData, 2);
        if (field > count || FieldDefinitionOffset(field) + kFieldDefinitionRecordSize > fSize) return nullptr;
        return fData + FieldDefinitionOffset(field);
    }
    // How many fields from the first At answers for (leaving the error word
    // as At would), for a walk that then reads them from Data().
    int32_t HeldFields() const {
        if (fData == nullptr) return 0;
        if (fZone) SetLastToolboxError(uint16_t(mac::noErr));
        if (fSize < kTableDefinitionHeaderSize) return 0;
        int16_t count;
        std::memcpy(&count, fData, 2);
        const int32_t fit = (fSize - kTableDefinitionHeaderSize) / kFieldDefinitionRecordSize;
        return count < fit ? (count > 0 ? count : 0) : fit;
    }
    const uint8_t* Data() const { return fData; }
    // The block as checked (empty where the check refused it).
    std::span<const uint8_t> Block() const { return {fData, size_t(fSize)}; }
    void Recheck();

private:
    Handle fDefinitions;
    const uint8_t* fData = nullptr;
    int32_t fSize = 0;
    bool fZone = false;
};

// Converts a stored image between the data file's order and the machine's in
// place; the bytes left after the image, negative when it is cut short or
// damaged. With alreadyNative it does nothing and answers 0.
int32_t SwapRecordImage(uint8_t* image, int32_t size, bool alreadyNative);

// --- sub-records and pushed records
//
// The current record of a table, its fields' current sub-records and the
// stack of pushed records belong to the table's selection entry and current
// record, reached through CurrentRecordHooks; the defaults know no current
// record and keep the stacks here, per process and table.

// A current record's state as a pushed entry keeps it.
struct CurrentRecordState {
    Handle buffer = 0;
    int32_t record = -1;
    int32_t changeCounter = 0;
    uint8_t keepLocked = 0;
    int32_t storedSize = 0;
    uint8_t modified = 0;
    int32_t storedAddress = 0;
    uint8_t locked = 0;  // loaded with its lock (not read-only)
};

#pragma pack(push, 2)
// One entry of a table's stack of pushed records.
struct PushedRecordEntry {
    Handle buffer;  // the copy, with sub-records and blobs
    int32_t record;
    int32_t changeCounter;
    uint8_t keepLocked;
    uint8_t lockTurned;  // the push kept its lock in the other mode
    int32_t storedSize;
    uint8_t modified;
    uint8_t reserved2;
    int32_t storedAddress;
};
static_assert(sizeof(PushedRecordEntry) == 24);
static_assert(offsetof(PushedRecordEntry, record) == 4);
static_assert(offsetof(PushedRecordEntry, changeCounter) == 8);
static_assert(offsetof(PushedRecordEntry, keepLocked) == 12);
static_assert(offsetof(PushedRecordEntry, storedSize) == 14);
static_assert(offsetof(PushedRecordEntry, modified) == 18);
static_assert(offsetof(PushedRecordEntry, storedAddress) == 20);
#pragma pack(pop)

// The stack: a block of entries and their count.
struct PushedRecordStack {
    Handle block = 0;
    int16_t count = 0;
};

inline constexpr int32_t kLastStoredRecordNumber = 17999999;

struct CurrentRecordHooks {
    // The table's definitions (0 when none).
    Handle (*definitions)(int16_t table) = nullptr;
    // The table's current record; false when none is loaded.
    bool (*currentRecord)(int16_t table, CurrentRecordState* out) = nullptr;
    // Makes the state the table's current record (its buffer handed over).
    void (*setCurrentRecord)(int16_t table, const CurrentRecordState& state) = nullptr;
    void (*setKeepLocked)(int16_t table, bool keep) = nullptr;
    void (*unloadCurrentRecord)(int16_t table) = nullptr;
    // Loads the current record again (a load request of -2).
    void (*reloadCurrentRecord)(int16_t table) = nullptr;
    // The table's change counter of its current record goes up by one.
    void (*countRecordChange)(int16_t table) = nullptr;
    // The field's current sub-record (0 when none); take clears it there
    // and advances that field state's two change counters.
    Handle (*currentSubrecord)(int16_t table, int32_t field) = nullptr;
    Handle (*takeCurrentSubrecord)(int16_t table, int32_t field) = nullptr;
    void (*setCurrentSubrecord)(int16_t table, int32_t field, Handle subrecord) = nullptr;
    // The running process's stack of a table, null when it has none.
    PushedRecordStack* (*pushedRecords)(int16_t table) = nullptr;
    int16_t (*tableCount)() = nullptr;
};
void SetCurrentRecordHooks(const CurrentRecordHooks& hooks);
const CurrentRecordHooks& GetCurrentRecordHooks();

// Removes the field's current sub-record from its lists; a stored one goes
// onto the removed list for the store, a new one is disposed. With
// keepSelection the sub-selection is emptied instead of unlinked.
void RemoveSubrecord(Handle definitions, Handle buffer, int32_t field, bool keepSelection);
// The fields' current sub-records set from the marks a push left (bit 7 of
// the last byte of table A), the marks cleared.
void RestoreSubrecordPositions(Handle definitions, Handle buffer);

// Pushes a copy of the table's current record with its state; false below
// table 1 or without a loaded record. The record's lock is kept in the other
// mode while it is pushed.
bool PushRecord(int16_t table);
// Makes the top entry the current record again and drops it.
void PopRecord(int16_t table);
// Disposes every pushed record of every table of the running process and
// gives up their locks.
void ReleaseAllPushedRecords();
// One entry filled from the current record, and the current record from an
// entry; false when the copy cannot be made.
bool SavePushedRecord(int16_t table, const CurrentRecordState& state, PushedRecordEntry* entry);
void RestorePushedRecord(int16_t table, const PushedRecordEntry& entry);

// --- bits (bit n in byte n / 8 under 1 << (n % 8))
uint8_t* SetBitValue(uint8_t* bytes, int32_t n, bool on);
uint8_t* SetBit(uint8_t* bytes, int32_t n);
uint8_t* ClearBit(uint8_t* bytes, int32_t n);
bool TestBit(const uint8_t* bytes, int32_t n);
int16_t MinInt16(int16_t a, int16_t b);
void XorLongs(void* block, int32_t byteCount, uint32_t value);
