// Index creation and the stored index table (see IndexCreation.h). A new
// entry, a moved table and the entries' changing headers all go with the
// flush, so the file never names pages or blocks it does not hold yet.
#include "engine/index/IndexCreation.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/cache/CacheFlush.h"
#include "engine/cache/CacheZone.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/StructureEpoch.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "platform/toolbox/ByteOrder.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

constexpr int16_t kNoSpaceCode = -9999;
constexpr uint8_t kMinStoredHalf = 32;

// Null without a data file or with a directory too short for its header. The pointer leads into a
// handle's data, so it is fetched again after calls that may move memory.
uint8_t* TablesHeader() {
    const Handle directory = GetDataFileHooks().tableDirectory ? GetDataFileHooks().tableDirectory() : 0;
    if (directory == 0 || GetCacheHandleSize(directory) < kTableDirectoryHeaderSize) return nullptr;
    return CacheHandleData(directory);
}

uint32_t IndexTableAddress() {
    const uint8_t* h = TablesHeader();
    return h ? mac::LoadLE32(h + kIndexTableAddressOffset) : kUnsetDataAddress2;
}

int32_t StoredIndexCount() {
    const uint8_t* h = TablesHeader();
    // Read as signed 16 bits: a stored 0xFFFF becomes -1, which LoadIndexTable treats as no table.
    return h ? int16_t(mac::LoadLE16(h + kIndexTableCountOffset)) : 0;
}

// Rounds up to whole units. No entries give 0 units, which FitIndexTable raises to 1.
int32_t UnitsFor(int32_t entries) { return (entries * kStoredIndexEntryBytes + kIndexTableUnit - 1) / kIndexTableUnit; }

bool UsableAddress(uint32_t address) {
    // The signed test turns away 0 and every address with its top bit set.
    return int32_t(address) > 0 && address != kUnsetDataAddress1 && address != kUnsetDataAddress2;
}

void ReportCreation(int16_t code) {
    if (auto report = GetRecordStorageHooks().reportActionError) report(kIndexCreationAction, code);
    GetIndexHooks().reportError(kIndexErrorCategory, code, 0);
}

// The offset of the field record a path names in the definitions it lies
// in; false when the path leads nowhere.
bool LocatePathField(const IndexFieldPath& path, Handle* definitionsOut, int32_t* offsetOut) {
    Handle definitions = StateTableDefinitions(path.Table());
    const int32_t depth = std::clamp<int32_t>(path.Depth(), 0, 5);
    int16_t steps[6] = {path.Field()};
    // Step 0 is the table's own field and each further step a field inside the sub-table before
    // it, so a path of depth 2 takes three levels.
    for (int32_t i = 0; i < depth; ++i) steps[i + 1] = path.words[3 + i];
    for (int32_t level = 0; level <= depth; ++level) {
        if (definitions == 0 || !IsValidCacheHandle(definitions)) return false;
        const int32_t size = GetCacheHandleSize(definitions);
        if (size < kTableDefinitionHeaderSize) return false;
        TableDefinition t;
        std::memcpy(&t, CacheHandleData(definitions), sizeof t);
        const int16_t f = steps[level];
        // Field numbers start at 1. The size test keeps a field count larger than the block from
        // leading past its end.
        if (f < 1 || f > t.fieldCount || FieldDefinitionOffset(f) + kFieldDefinitionRecordSize > size) return false;
        if (level == depth) {
            *definitionsOut = definitions;
            *offsetOut = FieldDefinitionOffset(f);
            return true;
        }
        FieldDefinition d;
        std::memcpy(&d, CacheHandleData(definitions) + FieldDefinitionOffset(f), sizeof d);
        // Every step but the last must name a sub-table, as only that leads to further
        // definitions.
        if (d.type != uint8_t(FieldType::subtable)) return false;
        definitions = SubtableDefinitionsOf(d);
    }
    return false;
}

// The widths of the stored entry's fields, for the swap between orders.
constexpr int32_t kStoredFieldWidths[] = {4, 4, 4, 1, 1, 2, 2, 4, 4, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2};
constexpr int32_t StoredWidthsTotal() {
    int32_t total = 0;
    for (const int32_t w : kStoredFieldWidths) total += w;
    return total;
}
// The widths add up to 44 bytes. A field added to the stored entry without its width here would
// shift the swap of everything behind it.
static_assert(StoredWidthsTotal() == kStoredIndexEntryBytes);
// The path must be the last 16 bytes, eight words of two bytes each.
static_assert(kStoredIndexPath + 16 == kStoredIndexEntryBytes);

// The data file's table made to hold count entries: a first block, or a
// larger one with every entry to be written again and the old block freed.
bool FitIndexTable(int32_t count) {
    uint8_t* header = TablesHeader();
    if (header == nullptr) return true;  // no data file: the table lives in memory only
    const uint32_t address = IndexTableAddress();
    // The block's size is not stored; it is worked out from the stored count with the rounding
    // used when it was allocated. That count must therefore change only after the table has been
    // made to fit.
    const int32_t have = UsableAddress(address) ? std::max(UnitsFor(StoredIndexCount()), 1) : 0;
    const int32_t need = std::max(UnitsFor(count), 1);
    if (have >= need) return true;
    const int32_t moved = GetIndexHooks().allocateSpace(need * kIndexTableUnit);
    // The new block is obtained before the old one is freed, so a failure here leaves the table as
    // it was.
    if (moved < 1) return false;
    if (have > 0) GetIndexHooks().freeSpace(int32_t(address), have * kIndexTableUnit);
    // Fetched again because allocating and freeing space may have moved the directory.
    header = TablesHeader();
    mac::StoreLE32(header + kIndexTableAddressOffset, uint32_t(moved));
    // Nothing is copied to the new block. Flagging every entry makes the next flush write the
    // whole table there.
    for (int16_t i = 1; i <= IndexCount(); ++i) GetIndexEntry(i)->flags |= kIndexToBeWritten | kIndexHeaderChanged;
    return true;
}

void SetStoredIndexCount(int32_t count) {
    if (uint8_t* header = TablesHeader()) mac::StoreLE16(header + kIndexTableCountOffset, uint16_t(count));
}

}  // namespace

bool ReadPathField(const IndexFieldPath& path, FieldDefinition* out) {
    Handle definitions = 0;
    int32_t offset = 0;
    if (!LocatePathField(path, &definitions, &offset)) return false;
    std::memcpy(out, CacheHandleData(definitions) + offset, sizeof *out);
    return true;
}

bool WritePathField(const IndexFieldPath& path, const FieldDefinition& field) {
    Handle definitions = 0;
    int32_t offset = 0;
    if (!LocatePathField(path, &definitions, &offset)) return false;
    std::memcpy(CacheHandleData(definitions) + offset, &field, sizeof field);
    // Only the write reports a change to the structure; ReadPathField goes the same way without
    // it.
    StructureChanged();
    return true;
}

// Each field is reversed within its own width, so 01 02 03 04 becomes 04 03 02 01 and one-byte
// fields stay. Applying it twice restores the entry, which is why loading and storing share it.
void SwapStoredIndexEntry(std::span<uint8_t, kStoredIndexEntryBytes> bytes) {
    uint8_t* p = bytes.data();
    for (const int32_t width : kStoredFieldWidths) {
        std::reverse(p, p + width);
        p += width;
    }
}

void StoreIndexEntry(const IndexEntry& e, std::span<uint8_t, kStoredIndexEntryBytes> out, bool native) {
    uint8_t* p = out.data();
    // Clearing the bytes no field sets makes equal entries equal byte for byte, which the
    // comparisons in GatherIndexTable rely on.
    std::memset(p, 0, kStoredIndexEntryBytes);
    mac::StoreLE32(p, uint32_t(e.address.pageCount));
    mac::StoreLE32(p + 4, uint32_t(e.root));
    mac::StoreLE32(p + 8, uint32_t(e.firstFree));
    p[kStoredIndexKeyType] = e.keyType;
    mac::StoreLE32(p + kStoredIndexRootBlock, e.address.directoryAddress);
    p[kStoredIndexFlags] = 0;  // the marks are the engine's, never stored
    p[kStoredIndexHalf] = e.half;
    for (int32_t i = 0; i < 8; ++i) mac::StoreLE16(p + kStoredIndexPath + 2 * i, uint16_t(e.path.words[i]));
    // The entry is laid out little-endian first and swapped as a whole for a file in the other
    // order.
    if (!native) SwapStoredIndexEntry(out);
}

bool LoadStoredIndexEntry(std::span<const uint8_t> bytes, bool native, IndexEntry* out) {
    if (bytes.size() < size_t(kStoredIndexEntryBytes)) return false;
    std::array<uint8_t, kStoredIndexEntryBytes> b;
    std::memcpy(b.data(), bytes.data(), b.size());
    if (!native) SwapStoredIndexEntry(b);
    const uint8_t* p = b.data();
    IndexEntry e;
    // Only the page count is stored; the number of address blocks is worked out from it below: 0
    // pages give 0, 512 give 1 and 513 give 2.
    e.address.pageCount = int32_t(mac::LoadLE32(p));
    e.root = int32_t(mac::LoadLE32(p + 4));
    e.firstFree = int32_t(mac::LoadLE32(p + 8));
    e.keyType = p[kStoredIndexKeyType];
    e.address.directoryAddress = mac::LoadLE32(p + kStoredIndexRootBlock);
    // A page-address block covers 512 pages; every page made has its block.
    e.address.blockCount =
        e.address.pageCount > 0 ? (e.address.pageCount + kIndexBlockEntries - 1) / kIndexBlockEntries : 0;
    e.half = p[kStoredIndexHalf];
    for (int32_t i = 0; i < 8; ++i) e.path.words[i] = int16_t(mac::LoadLE16(p + kStoredIndexPath + 2 * i));
    *out = e;
    return true;
}

int16_t CreateIndexEntry(uint8_t keyType, const IndexFieldPath& path) {
    // The root block is taken first; each later failure frees it again before returning -1, so no
    // space is lost with the entry.
    const int32_t root = GetIndexHooks().allocateSpace(kIndexRootBlockBytes);
    if (root < 1) {
        ReportCreation(LastToolboxError() != 0 ? int16_t(LastToolboxError()) : kNoSpaceCode);
        return -1;
    }
    FieldDefinition field{};
    // A path that leads to no field gives a length of 0 rather than a failure.
    const int16_t alphaLength = ReadPathField(path, &field) ? field.alphaLength : 0;
    int16_t reused = 0;
    // AddIndexEntry reuses a deleted slot, so the search only tells whether the stored table has
    // to grow.
    for (int16_t i = 1; i <= IndexCount() && reused == 0; ++i)
        if (GetIndexEntry(i)->keyType == kDeletedIndexType) reused = i;
    const int32_t count = reused != 0 ? IndexCount() : IndexCount() + 1;
    if (reused == 0 && !FitIndexTable(count)) {
        GetIndexHooks().freeSpace(root, kIndexRootBlockBytes);
        ReportCreation(kNoSpaceCode);
        return -1;
    }
    const int16_t index = AddIndexEntry(keyType, alphaLength, path);
    if (index < 1) {
        GetIndexHooks().freeSpace(root, kIndexRootBlockBytes);
        ReportCreation(mac::memFullErr);
        return -1;
    }
    IndexEntry* e = GetIndexEntry(index);
    e->address.directoryAddress = uint32_t(root);
    e->address.blockCount = 0;
    e->address.pageCount = 0;
    e->flags = kIndexHeaderChanged | kIndexToBeWritten;
    // Written only after FitIndexTable has sized the block by the old count; a reused slot leaves
    // the count as it was.
    SetStoredIndexCount(IndexCount());
    if (auto modified = GetRecordTableHooks().setCacheModified) modified();
    return index;
}

OSErr GatherIndexTable(FlushPieces& pieces) {
    if (TablesHeader() == nullptr) return mac::noErr;
    const uint32_t table = IndexTableAddress();
    if (!UsableAddress(table)) return mac::noErr;
    // All entries are tested before any piece is added, so a busy index holds back the whole table
    // and no partial set is gathered.
    for (int16_t i = 1; i <= IndexCount(); ++i)
        if (GetIndexEntry(i)->useMark >= kIndexInUse) return kFlushItemBusy;
    const bool native = TheDataFile().native;
    for (int16_t i = 1; i <= IndexCount(); ++i) {
        IndexEntry* e = GetIndexEntry(i);
        std::array<uint8_t, kStoredIndexEntryBytes> bytes;
        // Compared in native order whatever the file's order, because onDisk is kept that way too.
        StoreIndexEntry(*e, bytes, true);
        const bool marked = (e->flags & (kIndexToBeWritten | kIndexHeaderChanged)) != 0;
        // Equal bytes alone do not skip an entry: after the table has moved, the flags force it
        // out to the new block.
        if (!marked && e->onDiskKnown && bytes == e->onDisk) continue;
        std::array<uint8_t, kStoredIndexEntryBytes> stored = bytes;
        if (!native) SwapStoredIndexEntry(stored);
        // Index numbers start at 1, so index 3 is written at byte 88 of the table.
        pieces.Add(table, (i - 1) * kStoredIndexEntryBytes, stored);
        // Runs once the piece is in place, so it captures the number and the bytes and looks the
        // entry up again instead of keeping a pointer that may no longer hold.
        pieces.OnInPlace([i, bytes] {
            IndexEntry* in = GetIndexEntry(i);
            if (in == nullptr) return;
            in->onDisk = bytes;
            in->onDiskKnown = true;
            // Changed again meanwhile: the next flush writes it.
            std::array<uint8_t, kStoredIndexEntryBytes> now;
            StoreIndexEntry(*in, now, true);
            if (now == bytes) in->flags &= uint8_t(~(kIndexToBeWritten | kIndexHeaderChanged));
        });
    }
    return mac::noErr;
}

OSErr LoadIndexTable() {
    // The memory table is emptied first, so a file without an index table leaves no entries of an
    // earlier one.
    ClearIndexTable();
    const uint32_t table = IndexTableAddress();
    const int32_t count = StoredIndexCount();
    if (!UsableAddress(table) || count <= 0) return mac::noErr;
    // Index numbers are signed 16-bit values.
    if (count > 32767) return kIndexPageCountErr;
    std::vector<uint8_t> bytes(size_t(count) * kStoredIndexEntryBytes);
    const OSErr err = ReadDataAt(bytes.data(), table, 0, int32_t(bytes.size()), true);
    if (err != mac::noErr) return err;
    // Every slot first, so that an entry loaded deleted is not reused by
    // the next one.
    for (int32_t i = 0; i < count; ++i)
        if (AddIndexEntry(0, 0, IndexFieldPath{}) != i + 1) return mac::memFullErr;
    for (int32_t i = 0; i < count; ++i) {
        IndexEntry e;
        const auto stored = std::span(bytes).subspan(size_t(i) * kStoredIndexEntryBytes, kStoredIndexEntryBytes);
        LoadStoredIndexEntry(stored, TheDataFile().native, &e);
        // An older file's small capacities are raised; pages are read by
        // their own counts.
        if (e.half < kMinStoredHalf) e.half = kMinStoredHalf;
        IndexEntry* in = GetIndexEntry(int16_t(i + 1));
        // Set for a damaged entry as well, so the deleted slot still tells which field it belonged
        // to.
        in->path = e.path;
        // A damaged entry is kept as a deleted one rather than trusted.
        const bool sane = e.keyType == kDeletedIndexType ||
                          (IndexableFieldType(e.keyType) && e.half <= 128 && e.address.pageCount >= 0 &&
                           e.address.pageCount <= kMaxIndexPages && e.address.blockCount >= 0 &&
                           e.address.blockCount <= kMaxIndexPages / kIndexBlockEntries && e.root >= -1 &&
                           e.root < e.address.pageCount && e.firstFree >= -1 && e.firstFree < e.address.pageCount &&
                           (e.address.blockCount == 0 || UsableAddress(e.address.directoryAddress)));
        in->address.pageCount = sane ? e.address.pageCount : 0;
        in->address.blockCount = sane ? e.address.blockCount : 0;
        in->address.directoryAddress = e.address.directoryAddress;
        in->root = sane ? e.root : kNoIndexPage;
        in->firstFree = sane ? e.firstFree : kNoIndexPage;
        // As a deleted entry the slot keeps its number, so the indexes behind it still match the
        // numbers in the field definitions.
        in->keyType = sane ? e.keyType : kDeletedIndexType;
        in->half = sane ? e.half : in->half;
        in->flags = 0;
        if (!sane) in->damaged = 1;
        // What the file holds, so that only changes are written back.
        StoreIndexEntry(e, in->onDisk, true);
        // With the bytes not known to be on disk, the next flush writes a damaged entry out as
        // deleted even though its flags are 0.
        in->onDiskKnown = sane;
    }
    return mac::noErr;
}
