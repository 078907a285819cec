// Index keys of records (see IndexKeys.h).
#include "engine/index/IndexKeys.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/core/StructureEpoch.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexTrees.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordImages.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"

namespace {

// Buffers are cache-zone blocks, definitions may be either kind of handle.
int32_t CacheBlockBytes(Handle h) { return h != 0 && IsValidCacheHandle(h) ? GetCacheHandleSize(h) : 0; }

// A damaged sub-record chain ends here rather than looping.
constexpr int32_t kMaxSubrecordsWalked = 1 << 24;

using KeyStep = const std::function<void(const IndexKeyRecord& key, int32_t record)>&;

// steps[0] is a field of definitions; with depth > 0 it is a sub-table
// field whose sub-records take the rest of the steps.
void WalkKeys(Handle definitions, Handle buffer, const int16_t* steps, int32_t depth, int32_t record, KeyStep step) {
    FieldDefinition field;
    if (buffer == 0 || !LoadRecordFieldDefinition(definitions, steps[0], &field)) return;
    FieldValue value;
    GetRecordFieldValue(definitions, buffer, steps[0], &value);
    if (depth == 0) {
        const IndexEntry* entry = GetIndexEntry(CurrentIndexAccess().index);
        if (entry != nullptr) step(FieldIndexKey(value, entry->keyType), record);
        return;
    }
    if (field.type != uint8_t(FieldType::subtable)) return;
    const Handle subDefinitions = SubtableDefinitionsOf(field);
    // The list of all sub-records, wherever the buffer keeps it.
    Handle sub = GetSubrecordList(definitions, buffer, steps[0]);
    if (sub == 0) sub = value.handle;
    for (int32_t n = 0; sub != 0 && n < kMaxSubrecordsWalked; ++n) {
        if (CacheBlockBytes(sub) < kRecordHeaderSize) return;
        WalkKeys(subDefinitions, sub, steps + 1, depth - 1, record, step);
        RecordBufferHeader h;
        std::memcpy(&h, CacheHandleData(sub), sizeof h);
        sub = h.next;
    }
}

void ForEachKey(Handle definitions, Handle buffer, const IndexFieldPath& path, int32_t record, KeyStep step) {
    // The first step, then the further steps of the sub-table levels.
    const int32_t depth = std::clamp<int32_t>(path.Depth(), 0, 5);
    int16_t steps[6] = {path.Field()};
    for (int32_t i = 0; i < depth; ++i) steps[i + 1] = path.words[3 + i];
    WalkKeys(definitions, buffer, steps, depth, record, step);
}

}  // namespace

IndexKeyRecord FieldIndexKey(const FieldValue& value, uint8_t keyType) {
    IndexKeyRecord key;
    key.type = keyType;
    switch (keyType) {
        case 0: {
            const uint8_t n = std::min<uint8_t>(value.alpha[0], kMaxAlphaKey);
            key.alpha[0] = n;
            std::memcpy(key.alpha + 1, value.alpha + 1, n);
            break;
        }
        case 1: key.real = value.real; break;
        case 4:
            key.date[0] = value.date.day;
            key.date[1] = value.date.month;
            key.date[2] = value.date.year;
            break;
        case 6:
        case 8: key.integer = value.word; break;
        case 9:
        case 11: key.integer = value.number; break;
        case 25: key.integer = value.number8; break;
        default: break;
    }
    return key;
}

namespace {

// The index of a field from its definition, already loaded.
int32_t IndexNumberOf(const FieldDefinition& f) {
    if (!IndexableFieldType(f.type) || (f.attributes & kFieldIndexed) == 0) return -1;
    // An index still to build takes keys only while the build runs: those
    // of records it has passed come from their stores.
    if ((f.attributes & kFieldIndexToBuild) != 0 && (IndexUnderBuild() == 0 || IndexUnderBuild() != f.indexNumber))
        return -1;
    return f.indexNumber;
}

}  // namespace

int32_t FieldIndexNumber(Handle definitions, int32_t field) {
    FieldDefinition f;
    if (!LoadRecordFieldDefinition(definitions, field, &f)) return -1;
    return IndexNumberOf(f);
}

void AddRecordIndexKeys(Handle definitions, Handle buffer, const IndexFieldPath& path, int32_t record) {
    ForEachKey(definitions, buffer, path, record, [](const IndexKeyRecord& k, int32_t r) { AddIndexKey(k, r); });
}

void DeleteRecordIndexKeys(Handle definitions, Handle buffer, const IndexFieldPath& path, int32_t record) {
    ForEachKey(definitions, buffer, path, record, [](const IndexKeyRecord& k, int32_t r) { DeleteIndexKey(k, r); });
}

void CollectRecordIndexKeys(Handle definitions, Handle buffer, const IndexFieldPath& path, int32_t record,
                            std::vector<IndexKeyRecord>* out) {
    ForEachKey(definitions, buffer, path, record, [out](const IndexKeyRecord& k, int32_t r) {
        out->push_back(k);
        out->back().record = r;
        out->back().child = kNoIndexPage;
    });
}

namespace {

constexpr int16_t kDuplicateReportKind = 23;
constexpr int16_t kDuplicateCode = -9998;

// An indexed field reached from a table's definitions: its index, its
// path, and its definitions and field at the innermost level.
struct IndexedField {
    int16_t index = 0;
    IndexFieldPath path;
    Handle definitions = 0;  // of the level the field is in
    int32_t field = 0;
    FieldDefinition definition{};
};

// Every save walks its table's fields here several times: a field that is
// neither a sub-table nor indexed (nor of the attributes the walker asks
// for: its visit would pass it) is passed on two bytes of its definition. A
// walker whose visits make no block says so: the block then stays checked.
// Whether the fields the definitions' block holds (of fieldCount) hold one
// that a walk requiring these attributes visits or goes down into: most
// tables have no index, and every record saved walks their fields three
// times. Nothing here sets the error words the walk's own view leaves as
// the block's size query left them.
// The block is the one the walk's own size query has just checked.
template <uint16_t kRequired>
bool HoldsFieldToVisit(const uint8_t* block, int32_t bytes, int32_t fieldCount) {
    if (fieldCount < 1) return false;
    const int32_t fit = (bytes - kTableDefinitionHeaderSize) / kFieldDefinitionRecordSize;
    const int32_t held = std::min(fieldCount, fit);
    const uint8_t* at = block + FieldDefinitionOffset(1);
    for (int32_t f = 1; f <= held; ++f, at += kFieldDefinitionRecordSize) {
        const uint8_t type = at[offsetof(FieldDefinition, type)];
        uint16_t attributes;
        std::memcpy(&attributes, at + offsetof(FieldDefinition, attributes), sizeof attributes);
        if (type == uint8_t(FieldType::subtable) || ((attributes & kRequired) == kRequired && IndexableFieldType(type)))
            return true;
    }
    return false;
}

// Whether a walk of definitions at depth has a field to visit or go down
// into, its size query made as the walk's own would be: kept out of the
// walk's body, which a table without an index then never enters.
template <uint16_t kRequired>
[[gnu::always_inline]] inline bool WalkFindsField(Handle definitions, int32_t depth) {
    if (definitions == 0 || depth > 5) return false;
    const int32_t bytes = CacheBlockBytes(definitions);
    if (bytes < kTableDefinitionHeaderSize) return false;
    const uint8_t* const block = CacheHandleData(definitions);
    int16_t fieldCount;
    std::memcpy(&fieldCount, block + offsetof(TableDefinition, fieldCount), sizeof fieldCount);
    return HoldsFieldToVisit<kRequired>(block, bytes, fieldCount);
}

template <uint16_t kRequired, bool kVisitsMakeBlocks, typename Visit>
[[gnu::noinline]] void VisitIndexedFields(Handle definitions, int16_t table, IndexFieldPath prefix, int32_t depth,
                                          Visit&& visit);

template <uint16_t kRequired = kFieldIndexed, bool kVisitsMakeBlocks = true, typename Visit>
[[gnu::always_inline]] inline void ForEachIndexedField(Handle definitions, int16_t table, IndexFieldPath prefix,
                                                       int32_t depth, Visit&& visit) {
    static_assert((kRequired & kFieldIndexed) != 0);
    if (WalkFindsField<kRequired>(definitions, depth))
        VisitIndexedFields<kRequired, kVisitsMakeBlocks>(definitions, table, prefix, depth, visit);
}

template <uint16_t kRequired, bool kVisitsMakeBlocks, typename Visit>
void VisitIndexedFields(Handle definitions, int16_t table, IndexFieldPath prefix, int32_t depth, Visit&& visit) {
    TableDefinition t;
    std::memcpy(&t, CacheHandleData(definitions), sizeof t);
    FieldDefinitionsView defs(definitions);
    // The fields' bounds are checked once, and again after each visit (which
    // may move the block); the walk stops at the first field not held.
    int32_t held = t.fieldCount >= 1 ? std::min<int32_t>(t.fieldCount, defs.HeldFields()) : 0;
    for (int32_t f = 1; f <= t.fieldCount; ++f) {
        if (f > held) return;
        const uint8_t* at = defs.Data() + FieldDefinitionOffset(f);
        const uint8_t type = at[offsetof(FieldDefinition, type)];
        uint16_t attributes;
        std::memcpy(&attributes, at + offsetof(FieldDefinition, attributes), sizeof attributes);
        if (type != uint8_t(FieldType::subtable) && ((attributes & kRequired) != kRequired || !IndexableFieldType(type)))
            continue;
        const auto afterVisit = [&] {
            if (kVisitsMakeBlocks) defs.Recheck();
            if (f < t.fieldCount) held = std::min<int32_t>(t.fieldCount, defs.HeldFields());
        };
        FieldDefinition d;
        std::memcpy(&d, at, sizeof d);
        IndexFieldPath path = prefix;
        if (depth == 0) {
            path.words[0] = int16_t(f);
            path.words[1] = table;
        } else {
            path.words[2 + depth] = int16_t(f);
        }
        path.words[2] = int16_t(depth);
        if (d.type == uint8_t(FieldType::subtable)) {
            IndexFieldPath deeper = path;
            if (depth > 0) deeper.words[2 + depth] = int16_t(f);
            ForEachIndexedField<kRequired, kVisitsMakeBlocks>(SubtableDefinitionsOf(d), table, deeper, depth + 1, visit);
            afterVisit();
            continue;
        }
        const int32_t index = IndexNumberOf(d);
        if (index < 1 || GetIndexEntry(int16_t(index)) == nullptr) continue;
        visit(IndexedField{int16_t(index), path, definitions, f, d});
        // The visit may have made blocks (index pages), moving others.
        afterVisit();
    }
}

bool ChangedMark(Handle buffer, int32_t field) {
    if (buffer == 0 || CacheBlockBytes(buffer) < kRecordHeaderSize || field < 1 || field > kMaxImageFields) return true;
    RecordBufferHeader h;
    std::memcpy(&h, CacheHandleData(buffer), sizeof h);
    return TestBit(h.changedA, field);
}

bool SameKey(const IndexKeyRecord& a, const IndexKeyRecord& b) {
    return CompareIndexKey(a, b, -1, true) == 0 && (a.type != 0 || a.alpha[0] == b.alpha[0]);
}

// A sub-table level changed: its field marked, or any sub-record changed.
bool SubtableChanged(Handle definitions, Handle buffer, int32_t field) {
    if (ChangedMark(buffer, field)) return true;
    FieldDefinition d;
    if (!LoadRecordFieldDefinition(definitions, field, &d)) return true;
    const Handle sub = SubtableDefinitionsOf(d);
    int32_t n = 0;
    for (Handle r = GetSubrecordList(definitions, buffer, field); r != 0 && n < kMaxSubrecordsWalked; ++n) {
        if (IsRecordChanged(sub, r)) return true;
        RecordBufferHeader h;
        std::memcpy(&h, CacheHandleData(r), sizeof h);
        r = h.next;
    }
    return false;
}

bool InAccess(int16_t index, const auto& body) {
    if (!BeginTableIndexAccess(index)) return false;
    body();
    EndTableIndexAccess();
    return !IndexIOError();
}

}  // namespace

bool ReplaceRecordIndexKeys(int16_t table, Handle definitions, Handle buffer, Handle stored, int32_t record) {
    bool ok = true;
    ForEachIndexedField(definitions, table, IndexFieldPath{}, 0, [&](const IndexedField& x) {
        if (!ok) return;
        if (x.path.Depth() > 0) {
            if (stored != 0 && !SubtableChanged(definitions, buffer, x.path.Field())) return;
            ok = InAccess(x.index, [&] {
                if (stored != 0) DeleteRecordIndexKeys(definitions, stored, x.path, record);
                if (!IndexIOError()) AddRecordIndexKeys(definitions, buffer, x.path, record);
            });
            return;
        }
        if (stored != 0 && !ChangedMark(buffer, x.field)) return;
        const IndexEntry* entry = GetIndexEntry(x.index);
        FieldValue now;
        GetRecordFieldValue(definitions, buffer, x.field, &now);
        const IndexKeyRecord added = FieldIndexKey(now, entry->keyType);
        IndexKeyRecord removed;
        if (stored != 0) {
            FieldValue before;
            GetRecordFieldValue(definitions, stored, x.field, &before);
            removed = FieldIndexKey(before, entry->keyType);
            if (SameKey(removed, added)) return;
        }
        ok = InAccess(x.index, [&] {
            if (stored != 0) DeleteIndexKey(removed, record);
            if (!IndexIOError()) AddIndexKey(added, record);
        });
    });
    return ok;
}

bool RemoveRecordIndexKeys(int16_t table, Handle definitions, Handle buffer, int32_t record) {
    bool ok = true;
    ForEachIndexedField(definitions, table, IndexFieldPath{}, 0, [&](const IndexedField& x) {
        if (ok) ok = InAccess(x.index, [&] { DeleteRecordIndexKeys(definitions, buffer, x.path, record); });
    });
    return ok;
}

IndexKeyRemoval::IndexKeys& IndexKeyRemoval::KeysOf(int16_t index) {
    auto at = std::find_if(fIndexes.begin(), fIndexes.end(), [&](const IndexKeys& k) { return k.index == index; });
    if (at == fIndexes.end()) at = fIndexes.insert(fIndexes.end(), IndexKeys{index, {}});
    return *at;
}

void IndexKeyRemoval::Gather(Handle definitions, Handle buffer, int32_t record) {
    ForEachIndexedField(definitions, fTable, IndexFieldPath{}, 0, [&](const IndexedField& x) {
        std::vector<IndexKeyRecord>& keys = KeysOf(x.index).keys;
        if (x.path.Depth() > 0) {
            InAccess(x.index, [&] { CollectRecordIndexKeys(definitions, buffer, x.path, record, &keys); });
            return;
        }
        // A field of the record itself: its key read without the index.
        FieldValue value;
        GetRecordFieldValue(definitions, buffer, x.field, &value);
        keys.push_back(FieldIndexKey(value, GetIndexEntry(x.index)->keyType));
        keys.back().record = record;
        keys.back().child = kNoIndexPage;
    });
}

// The fields are walked once for the whole run, not for each record.
void IndexKeyRemoval::PlanStoredFields(Handle definitions) {
    fPlanned = definitions;
    fStored.clear();
    bool readable = definitions != 0;
    ForEachIndexedField(definitions, fTable, IndexFieldPath{}, 0, [&](const IndexedField& x) {
        if (x.path.Depth() > 0) {
            readable = false;
            return;
        }
        KeysOf(x.index);
        const size_t slot = size_t(std::find_if(fIndexes.begin(), fIndexes.end(),
                                                [&](const IndexKeys& k) { return k.index == x.index; }) -
                                   fIndexes.begin());
        fStored.push_back({x.field, x.definition.type, GetIndexEntry(x.index)->keyType, slot});
    });
    fStoredReadable = readable && !fStored.empty();
}

bool IndexKeyRemoval::GatherStored(Handle definitions, std::span<const uint8_t> image, int32_t record) {
    if (definitions == 0 || definitions != fPlanned) PlanStoredFields(definitions);
    PlainStoredImage plain;
    if (!fStoredReadable || !fOpener.Open(image.data(), int32_t(image.size()), &plain)) return false;
    // Every key read before any is kept: a field the image cannot give
    // leaves the record to the unpacking way, nothing of it gathered.
    fRead.clear();
    for (const StoredField& s : fStored) {
        FieldValue value{};
        if (!ReadPlainFieldValue(plain, s.field, s.type, &value)) return false;
        fRead.push_back(FieldIndexKey(value, s.keyType));
        fRead.back().record = record;
        fRead.back().child = kNoIndexPage;
    }
    for (size_t i = 0; i < fStored.size(); ++i) fIndexes[fStored[i].slot].keys.push_back(fRead[i]);
    return true;
}

namespace {

// What the pages of a run take, about, for each key removed (a merged or
// dealt-out page moves to a block of its grown size), the most made room
// for, and the holes it is made of (a merged leaf or two each).
inline constexpr size_t kGrowthPerKey = 80;
inline constexpr size_t kMostGrowthRoom = 2 << 20;
inline constexpr uint32_t kGrowthRoomPiece = 4096;

// With the cache full, each page growing would look for room on its own,
// moving blocks for each: the room is made ahead, holes the growths are
// carved from, gathered where the holes lie thickest (pages that grew in
// earlier runs left their blocks side by side), for three runs at a time
// (each gathering lists every hole of the zone). Only out of plenty of
// free bytes, so that records cached meanwhile still find holes.
void MakeRoomForGrowth(size_t keys) {
    const size_t room = std::min(keys * kGrowthPerKey, kMostGrowthRoom);
    if (room < kGrowthRoomPiece || GetCacheZoneFreeBytes() < 5 * room) return;
    if (GetCacheRoomInHoles(kGrowthRoomPiece) < room) GatherCacheRoom(uint32_t(3 * room), kGrowthRoomPiece);
}

// A key of 32 bits and its record as one number that sorts as the tree
// orders them: the key's sign, then the record's, flipped to sort unsigned.
uint64_t WholeNumberOrder(const IndexKeyRecord& k) {
    return uint64_t(uint32_t(int32_t(k.integer)) ^ 0x80000000u) << 32 | (uint32_t(k.record) ^ 0x80000000u);
}

// A record number placed after a rank so that the pair sorts unsigned.
uint64_t RankedOrder(uint32_t rank, int32_t record) { return uint64_t(rank) << 32 | (uint32_t(record) ^ 0x80000000u); }

// Alpha keys repeat (a run of records holds few distinct texts): each
// distinct text is ranked once by the text comparison, texts it finds
// equal sharing a rank, and each key then sorts as its rank and record.
void RankAlphaKeys(const std::vector<IndexKeyRecord>& keys, std::vector<std::pair<uint64_t, uint32_t>>& order) {
    const auto text = [&](size_t i) {
        return std::string_view(reinterpret_cast<const char*>(keys[i].alpha + 1), keys[i].alpha[0]);
    };
    std::unordered_map<std::string_view, uint32_t> distinct;
    std::vector<uint32_t> firstOf;  // a key holding each distinct text
    std::vector<uint32_t> idOf(keys.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        const auto [at, added] = distinct.try_emplace(text(i), uint32_t(firstOf.size()));
        if (added) firstOf.push_back(uint32_t(i));
        idOf[i] = at->second;
    }
    std::vector<uint32_t> byText(firstOf.size());
    for (uint32_t id = 0; id < byText.size(); ++id) byText[id] = id;
    const auto key = [&](uint32_t id) -> const IndexKeyRecord& { return keys[firstOf[id]]; };
    std::sort(byText.begin(), byText.end(),
              [&](uint32_t a, uint32_t b) { return CompareIndexKey(key(a), key(b), -1, true) == 2; });
    std::vector<uint32_t> rankOf(firstOf.size());
    uint32_t rank = 0;
    for (size_t j = 0; j < byText.size(); ++j) {
        if (j > 0 && CompareIndexKey(key(byText[j]), key(byText[j - 1]), -1, true) != 0) ++rank;
        rankOf[byText[j]] = rank;
    }
    for (size_t i = 0; i < keys.size(); ++i) order[i] = {RankedOrder(rankOf[idOf[i]], keys[i].record), uint32_t(i)};
}

}  // namespace

void SortKeysInTreeOrder(std::vector<IndexKeyRecord>& keys) {
    if (keys.size() < 2) return;
    std::vector<std::pair<uint64_t, uint32_t>> order(keys.size());
    const uint8_t type = keys.front().type;
    const bool oneType = std::all_of(keys.begin(), keys.end(), [&](const auto& k) { return k.type == type; });
    const bool wholeNumbers = oneType && (type == 9 || type == 11);
    const bool texts = oneType && type == 0;
    for (size_t i = 0; i < keys.size(); ++i) order[i] = {wholeNumbers ? WholeNumberOrder(keys[i]) : 0, uint32_t(i)};
    if (texts) RankAlphaKeys(keys, order);
    if (wholeNumbers || texts) {
        std::sort(order.begin(), order.end());
    } else {
        std::sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
            return CompareIndexKey(keys[a.second], keys[b.second], keys[a.second].record, true) == 2;
        });
    }
    std::vector<IndexKeyRecord> sorted;
    sorted.reserve(keys.size());
    for (const auto& o : order) sorted.push_back(keys[o.second]);
    keys.swap(sorted);
}

bool IndexKeyRemoval::RemoveAll() {
    bool ok = true;
    size_t keys = 0;
    for (const IndexKeys& k : fIndexes) keys += k.keys.size();
    MakeRoomForGrowth(keys);
    for (IndexKeys& k : fIndexes) {
        SortKeysInTreeOrder(k.keys);
        const bool entered = InAccess(k.index, [&] {
            if (!DeleteSortedIndexKeys(k.keys)) ok = false;
        });
        if (!entered) ok = false;
    }
    fIndexes.clear();
    fPlanned = 0;
    return ok;
}

bool CheckUniqueValues(int16_t table, Handle definitions, Handle buffer, int32_t record) {
    bool ok = true;
    ForEachIndexedField<kFieldIndexed | kFieldUnique>(definitions, table, IndexFieldPath{}, 0, [&](const IndexedField& x) {
        if (!ok || (x.definition.attributes & kFieldUnique) == 0) return;
        if (x.path.Depth() == 0 && !ChangedMark(buffer, x.field)) return;
        int32_t holder = -1;
        const bool entered = InAccess(x.index, [&] {
            // Every key the record would hold (one a sub-record below a
            // sub-table) is looked for among the other records'.
            std::vector<IndexKeyRecord> keys;
            ForEachKey(definitions, buffer, x.path, record,
                       [&](const IndexKeyRecord& k, int32_t) { keys.push_back(k); });
            for (const IndexKeyRecord& k : keys) {
                holder = FindOtherKeyHolder(k, record);
                if (holder >= 0 || IndexIOError()) break;
            }
        });
        if (!entered) {
            ok = false;
            return;
        }
        if (holder >= 0) {
            if (auto report = GetRecordTableHooks().reportDatabaseError)
                report(kDuplicateReportKind, kDuplicateCode, table, record);
            ok = false;
        }
    });
    return ok;
}

bool AddImageIndexKeys(int16_t table, int32_t record, std::span<const uint8_t> image) {
    const Handle definitions = StateTableDefinitions(table);
    const Handle block = NewCacheHandle(kRecordImagePrefix + int32_t(image.size()), kCacheKindRecordImage);
    if (block == 0) return false;
    std::memset(CacheHandleData(block), 0, kRecordImagePrefix);
    if (!image.empty()) std::memcpy(CacheHandleData(block) + kRecordImagePrefix, image.data(), image.size());
    const RecordImageCursor saved = CurrentRecordImage();
    SetCurrentRecordImage(block, kRecordImagePrefix + int32_t(image.size()));
    Handle buffer = 0;
    UnpackRecordImage(definitions, &buffer, record, table);
    CurrentRecordImage() = saved;
    DisposeCacheHandle(block);
    if (buffer == 0) return false;
    const bool ok = ReplaceRecordIndexKeys(table, definitions, buffer, 0, record);
    DisposeRecord(definitions, buffer);
    return ok;
}

namespace {

int16_t CountIndexedFieldsAt(Handle definitions, int32_t depth);

// CountIndexedFieldsAt past its first look, which found a field to visit.
int16_t CountFoundIndexedFields(Handle definitions, int32_t depth) {
    TableDefinition t;
    std::memcpy(&t, CacheHandleData(definitions), sizeof t);
    FieldDefinitionsView defs(definitions);
    int16_t count = 0;
    // Nothing here moves the block: its bounds are checked once.
    const int32_t held = t.fieldCount >= 1 ? std::min<int32_t>(t.fieldCount, defs.HeldFields()) : 0;
    for (int32_t f = 1; f <= held; ++f) {
        const uint8_t* at = defs.Data() + FieldDefinitionOffset(f);
        const uint8_t type = at[offsetof(FieldDefinition, type)];
        uint16_t attributes;
        std::memcpy(&attributes, at + offsetof(FieldDefinition, attributes), sizeof attributes);
        if (type != uint8_t(FieldType::subtable) &&
            ((attributes & kFieldIndexed) != kFieldIndexed || !IndexableFieldType(type)))
            continue;
        FieldDefinition d;
        std::memcpy(&d, at, sizeof d);
        if (d.type == uint8_t(FieldType::subtable)) {
            count = int16_t(count + CountIndexedFieldsAt(SubtableDefinitionsOf(d), depth + 1));
            continue;
        }
        const int32_t index = IndexNumberOf(d);
        if (index >= 1 && GetIndexEntry(int16_t(index)) != nullptr) ++count;
    }
    return count;
}

// The fields ForEachIndexedField would visit, counted: the walk reads only
// what it tests, as every save asks this for its room test.
int16_t CountIndexedFieldsAt(Handle definitions, int32_t depth) {
    return WalkFindsField<kFieldIndexed>(definitions, depth) ? CountFoundIndexedFields(definitions, depth) : 0;
}

}  // namespace

int16_t CountIndexedFields(Handle definitions) { return CountIndexedFieldsAt(definitions, 0); }

namespace {

int16_t CountTableIndexedFields(int16_t table) { return CountIndexedFields(StateTableDefinitions(table)); }

// Whether the save's two walks of a table's definitions, the keys' and the
// unique check's, find a field to visit or go down into (as WalkFindsField
// answers each): both begin with the same size query, made here once.
struct FieldsToVisit {
    bool keys = false;
    bool unique = false;
};
FieldsToVisit FindFieldsToVisit(Handle definitions) {
    FieldsToVisit found;
    if (definitions == 0) return found;
    const int32_t bytes = CacheBlockBytes(definitions);
    if (bytes < kTableDefinitionHeaderSize) return found;
    const uint8_t* const block = CacheHandleData(definitions);
    int16_t fieldCount;
    std::memcpy(&fieldCount, block + offsetof(TableDefinition, fieldCount), sizeof fieldCount);
    const int32_t held =
        std::min<int32_t>(fieldCount, (bytes - kTableDefinitionHeaderSize) / kFieldDefinitionRecordSize);
    const uint8_t* at = block + FieldDefinitionOffset(1);
    for (int32_t f = 1; f <= held; ++f, at += kFieldDefinitionRecordSize) {
        const uint8_t type = at[offsetof(FieldDefinition, type)];
        if (type == uint8_t(FieldType::subtable)) return FieldsToVisit{true, true};
        uint16_t attributes;
        std::memcpy(&attributes, at + offsetof(FieldDefinition, attributes), sizeof attributes);
        if ((attributes & kFieldIndexed) == 0 || !IndexableFieldType(type)) continue;
        found.keys = true;
        if ((attributes & kFieldUnique) != 0) return FieldsToVisit{true, true};
    }
    return found;
}

// What FindFieldsToVisit finds in a table's definitions, which depends on
// their bytes alone, kept while the structure's epoch and the number of
// indexes stay: every writer of a field's definition and every change of the
// blocks that hold them moves the epoch, and a field is marked indexed in
// place only for an index made for it. Every save asks, and most tables
// have no index: they are saved without a walk of their fields.
FieldsToVisit KeptFieldsToVisit(int16_t table, Handle definitions) {
    struct Kept {
        uint32_t epoch = 0;
        Handle definitions = 0;
        int16_t indexes = 0;
        FieldsToVisit found;
    };
    static std::array<Kept, size_t(kMaxTables) + 1> kept;
    if (table < 1 || table > kMaxTables || definitions == 0) return FindFieldsToVisit(definitions);
    Kept& k = kept[size_t(table)];
    const uint32_t epoch = StructureEpoch();
    const int16_t indexes = IndexCount();
    if (k.epoch == epoch && k.definitions == definitions && k.indexes == indexes) return k.found;
    k = Kept{epoch, definitions, indexes, FindFieldsToVisit(definitions)};
    return k.found;
}

// The store's index work under definitions, answered for these hooks only:
// a caller may have set others in their place, which the count does not
// speak for. A walk is said to have nothing to do only where it would end
// at its size query of the definitions (no field of the table to visit or
// go down into), which the store then makes in its place; a table whose
// indexed fields are found only to hold no index is not known.
SaveIndexWork IndexWorkOfSave(int16_t table, Handle definitions) {
    const RecordStoreHooks& hooks = GetRecordStoreHooks();
    if (hooks.checkUniqueValues != CheckUniqueValues || hooks.replaceIndexKeys != ReplaceRecordIndexKeys ||
        hooks.countIndexedFields != CountTableIndexedFields)
        return SaveIndexWork{};
    const FieldsToVisit found = KeptFieldsToVisit(table, definitions);
    if (!found.keys) return SaveIndexWork{0, false};
    const int16_t count = CountFoundIndexedFields(definitions, 0);
    return count > 0 ? SaveIndexWork{count, found.unique} : SaveIndexWork{};
}

}  // namespace

void InstallRecordStoreIndexing() {
    RecordStoreHooks hooks;
    hooks.checkUniqueValues = CheckUniqueValues;
    hooks.replaceIndexKeys = ReplaceRecordIndexKeys;
    hooks.indexError = IndexLastError;
    hooks.addImageIndexKeys = AddImageIndexKeys;
    hooks.countIndexedFields = CountTableIndexedFields;
    hooks.saveIndexWork = IndexWorkOfSave;
    SetRecordStoreHooks(hooks);
}
