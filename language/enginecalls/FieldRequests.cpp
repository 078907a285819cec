// The structure and field-value requests: tables and fields as the real
// structure holds them or as a caller sees only the visible ones, field
// values of the current record moved to and from the block's value slots,
// and the sorts and queries from criteria after the block. No virtual
// structure is defined in this engine, so mode 911 sees the visible one.
#include "language/enginecalls/FieldRequests.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <new>
#include <span>
#include <vector>

#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "engine/cache/CacheZone.h"
#include "engine/objects/EngineBlock.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordLanguageHooks.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/resources/PseudoResManager.h"
#include "language/commands/support/ChoiceListDirectory.h"
#include "language/enginecalls/EngineCallFamilies.h"
#include "platform/toolbox/Memory.h"

namespace {

FieldRequestHooks gFieldHooks;

constexpr int32_t kVirtualMode = 911;
constexpr int32_t kVisibleMode = 912;
constexpr int16_t kFieldBadTable = 4001;
constexpr int16_t kFieldBadField = 4003;
constexpr int16_t kFieldNoRecord = 4004;
constexpr int16_t kNoSearch = -1;
constexpr int32_t kStringValueMax = 80;
constexpr uint8_t kSortDescending = 5;
// A query entry's byte that names the field inside a sub-table field.
constexpr int32_t kSubfieldOffset = 7;
// Bit 4 of the field's second flag byte: a choice list is attached, its
// number in the definition's word at 46 (-1 none).
constexpr uint16_t kFieldHasChoiceList = 0x1000;
constexpr uint16_t kNoChoiceList = 0xFFFF;

bool VisibleMode(int32_t mode) { return mode == kVisibleMode || mode == kVirtualMode; }

bool FieldAt(Handle definitions, int16_t field, FieldDefinition* out) {
    return field >= 1 && field <= structure::DefinitionsFieldCount(definitions) &&
           structure::ReadFieldDefinition(definitions, field, out);
}

bool FieldInvisible(const FieldDefinition& f) {
    return f.type != uint8_t(FieldType::subtable) && (f.attributes & kFieldHidden) != 0;
}

bool TableHidden(int16_t table) {
    TableListEntry entry{};
    return !structure::GetTableListEntry(table, &entry) || entry.hidden != 0;
}

// Visible: its flag clear and one visible field that is no sub-table.
bool TableVisible(int16_t table) {
    if (TableHidden(table)) return false;
    const Handle definitions = structure::TableDefinitions(table);
    const int16_t count = structure::DefinitionsFieldCount(definitions);
    for (int16_t f = 1; f <= count; ++f) {
        FieldDefinition def{};
        if (FieldAt(definitions, f, &def) && def.type != uint8_t(FieldType::subtable) && !FieldInvisible(def))
            return true;
    }
    return false;
}

int16_t VisibleTableCount() {
    int16_t n = 0;
    for (int16_t t = 1; t <= structure::TableCount(); ++t) n = int16_t(n + (TableVisible(t) ? 1 : 0));
    return n;
}

// The real table a block names in its mode; 0 when none.
int16_t RealTable(int16_t table, int32_t mode) {
    if (!VisibleMode(mode)) return table >= 1 && table <= structure::TableCount() ? table : int16_t(0);
    int16_t seen = 0;
    for (int16_t t = 1; t <= structure::TableCount(); ++t)
        if (TableVisible(t) && ++seen == table) return t;
    return 0;
}

// The real field a caller's number names in its mode; 0 when none.
int16_t RealField(Handle definitions, int16_t field, int32_t mode) {
    const int16_t count = structure::DefinitionsFieldCount(definitions);
    if (!VisibleMode(mode)) return field >= 1 && field <= count ? field : int16_t(0);
    int16_t seen = 0;
    for (int16_t f = 1; f <= count; ++f) {
        FieldDefinition def{};
        if (FieldAt(definitions, f, &def) && !FieldInvisible(def) && ++seen == field) return f;
    }
    return 0;
}

int16_t VisibleFieldCount(Handle definitions) {
    int16_t n = 0;
    const int16_t count = structure::DefinitionsFieldCount(definitions);
    for (int16_t f = 1; f <= count; ++f) {
        FieldDefinition def{};
        if (FieldAt(definitions, f, &def) && !FieldInvisible(def)) ++n;
    }
    return n;
}

// The definitions a block names: TableNumber 0 takes the definitions
// handle in Handle; 0 with the error when none.
Handle BlockDefinitions(const EngineBlock& b, int16_t* error) {
    *error = 0;
    if (b.tableNumber == 0) {
        if (b.handle == 0 || !mac::IsValidHandle(b.handle) ||
            mac::GetHandleSize(b.handle) < kTableDefinitionHeaderSize) {
            *error = kFieldBadTable;
            return 0;
        }
        return b.handle;
    }
    const int16_t table = RealTable(b.tableNumber, b.param4);
    const Handle definitions = table ? structure::TableDefinitions(table) : Handle(0);
    if (!definitions) *error = kFieldBadTable;
    return definitions;
}

void TableName(int16_t table, uint8_t* out) {
    out[0] = 0;
    CPseudoResFile* file = StructureFile();
    if (!file) return;
    const int16_t saved = PseudoCurResFile();
    PseudoUseResFile(file->GetFileRef());
    const Handle names = PseudoGet1Resource(structure::kTableNamesType, 0);
    PseudoUseResFile(saved);
    if (!names || mac::GetHandleSize(names) < kTableNameSlotSize * table) return;
    const uint8_t* slot = mac::HandleData(names) + kTableNameSlotSize * (table - 1);
    const uint8_t length = std::min<uint8_t>(slot[0], kTableNameSlotSize - 1);
    out[0] = length;
    std::memcpy(out + 1, slot + 1, length);
}

void CountTables(EngineBlock& b) { b.param1 = VisibleMode(b.param4) ? VisibleTableCount() : structure::TableCount(); }

void CountFields(EngineBlock& b) {
    b.param1 = 0;
    int16_t error = 0;
    const Handle definitions = BlockDefinitions(b, &error);
    if (error) {
        b.error = error;
        return;
    }
    b.param1 = (b.tableNumber != 0 && VisibleMode(b.param4)) ? VisibleFieldCount(definitions)
                                                             : structure::DefinitionsFieldCount(definitions);
}

void GetTableInfo(EngineBlock& b) {
    const int16_t table = RealTable(b.tableNumber, b.param4);
    if (table == 0) {
        b.error = kFieldBadTable;
        return;
    }
    TableListEntry entry{};
    structure::GetTableListEntry(table, &entry);
    TableName(table, b.name);
    b.param1 = entry.hidden ? 1 : 0;
    b.param2 = entry.reserved == 0 ? 1 : 0;
    b.param3 = TableVisible(table) ? 1 : 0;
}

// The field a block names (TableNumber, FieldNumber, mode); false with the
// error set.
bool BlockField(EngineBlock& b, FieldDefinition* def) {
    int16_t error = 0;
    const Handle definitions = BlockDefinitions(b, &error);
    if (error) {
        b.error = error;
        return false;
    }
    const int32_t mode = b.tableNumber == 0 ? 0 : b.param4;
    const int16_t field = RealField(definitions, b.fieldNumber, mode);
    if (field == 0 || !FieldAt(definitions, field, def)) {
        b.error = kFieldBadField;
        return false;
    }
    return true;
}

void GetFieldInfo(EngineBlock& b) {
    FieldDefinition def{};
    if (!BlockField(b, &def)) return;
    const uint8_t length = std::min<uint8_t>(def.name[0], 31);
    b.name[0] = length;
    std::memcpy(b.name + 1, def.name + 1, length);
    b.param1 = def.type;
    b.handle = def.type == uint8_t(FieldType::subtable) ? SubtableDefinitionsOf(def) : Handle(0);
    b.param2 = def.alphaLength;
    b.param3 = (def.attributes & kFieldIndexed) ? 1 : 0;
    b.param4 = def.attributes;
}

void GetFieldRelations(EngineBlock& b) {
    FieldDefinition def{};
    b.name[0] = 0;
    if (!BlockField(b, &def)) return;
    if (def.type == uint8_t(FieldType::subtable)) {
        b.param1 = b.param2 = b.param4 = 0;
        return;
    }
    b.param1 = def.relatedTable;
    b.param2 = def.relatedTable ? def.relatedField : int16_t(0);
    b.param4 = def.attributes;
    if ((def.attributes & kFieldHasChoiceList) == 0 || def.word46 == kNoChoiceList) return;
    const Handle directory = gFieldHooks.choiceListDirectory ? gFieldHooks.choiceListDirectory() : Handle(0);
    ChoiceListName(directory, ChoiceListEntryById(directory, int16_t(def.word46)), b.name);
}

// 50: a field reference as text, "[table]field", into its numbers; a name
// no table or field has, or one the visible modes do not show, gives 0 and 0.
void GetTableAndFieldNumbers(EngineBlock& b) {
    const int32_t mode = b.param4;
    b.tableNumber = 0;
    b.fieldNumber = 0;
    const uint8_t length = b.name[0];
    const uint8_t* text = b.name + 1;
    if (length < 2 || text[0] != '[') return;
    int32_t close = 1;
    while (close < length && text[close] != ']') ++close;
    if (close >= length) return;
    uint8_t tablePart[kTableNameSlotSize + 1] = {};
    uint8_t fieldPart[kTableNameSlotSize + 1] = {};
    const int32_t tableLength = std::min<int32_t>(close - 1, kTableNameSlotSize - 1);
    const int32_t fieldLength = std::min<int32_t>(length - close - 1, kTableNameSlotSize - 1);
    tablePart[0] = uint8_t(tableLength);
    std::memcpy(tablePart + 1, text + 1, size_t(tableLength));
    fieldPart[0] = uint8_t(fieldLength);
    std::memcpy(fieldPart + 1, text + close + 1, size_t(fieldLength));
    int16_t visibleTable = 0;
    for (int16_t t = 1; t <= structure::TableCount(); ++t) {
        const bool shown = TableVisible(t);
        if (shown) ++visibleTable;
        uint8_t name[kTableNameSlotSize + 1];
        TableName(t, name);
        if (CompareRecordNames(name, tablePart) != 0) continue;
        if (VisibleMode(mode) && !shown) return;
        const Handle definitions = structure::TableDefinitions(t);
        const int16_t count = structure::DefinitionsFieldCount(definitions);
        int16_t visibleField = 0;
        for (int16_t f = 1; f <= count; ++f) {
            FieldDefinition def{};
            if (!FieldAt(definitions, f, &def)) continue;
            const bool fieldShown = !FieldInvisible(def);
            if (fieldShown) ++visibleField;
            uint8_t fieldName[kTableNameSlotSize + 1];
            fieldName[0] = std::min<uint8_t>(def.name[0], 31);
            std::memcpy(fieldName + 1, def.name + 1, fieldName[0]);
            if (CompareRecordNames(fieldName, fieldPart) != 0) continue;
            if (VisibleMode(mode) && !fieldShown) return;
            b.tableNumber = VisibleMode(mode) ? visibleTable : t;
            b.fieldNumber = VisibleMode(mode) ? visibleField : f;
            return;
        }
        return;
    }
}

// The current record's buffer and the field's type for 17 and 18.
bool CurrentField(EngineBlock& b, Handle* definitions, Handle* buffer, uint8_t* type) {
    TableSelectionEntry* e = TableEntryOf(b.tableNumber);
    *definitions = StateTableDefinitions(b.tableNumber);
    if (!e || !*definitions) {
        b.error = kFieldBadTable;
        return false;
    }
    if (!e->loaded || !e->recordBuffer) {
        b.error = kFieldNoRecord;
        return false;
    }
    // One look at the definitions: the field must lie whole inside them
    // and within the count they state.
    const int32_t size = mac::GetHandleSize(*definitions);
    const uint8_t* bytes = mac::HandleData(*definitions);
    int16_t count = 0;
    if (bytes != nullptr && size >= kTableDefinitionHeaderSize) std::memcpy(&count, bytes, 2);
    if (b.fieldNumber < 1 || b.fieldNumber > count ||
        FieldDefinitionOffset(b.fieldNumber) + kFieldDefinitionRecordSize > size) {
        b.error = kFieldBadField;
        return false;
    }
    *type = bytes[FieldDefinitionOffset(b.fieldNumber) + offsetof(FieldDefinition, type)];
    *buffer = e->recordBuffer;
    b.param1 = *type;
    return true;
}

// The bytes of a value kept whole in the data area, by its type; 0 for
// the types read through the engine's reader (alpha, real, the values held
// out of line, sub-tables).
int32_t FixedValueWidth(uint8_t type) {
    switch (FieldType(type)) {
        case FieldType::boolean:
        case FieldType::integer: return 2;
        case FieldType::longInteger:
        case FieldType::time: return 4;
        case FieldType::date: return 6;
        case FieldType::number8: return 8;
        default: return 0;
    }
}

template <typename T>
T LoadAt(const uint8_t* p, size_t offset) {
    T v;
    std::memcpy(&v, p + offset, sizeof v);
    return v;
}

// Request 17's usual read, called once per field and record in a plug-in's
// loops: a fixed-size value held in its definition's type, the buffer's
// header, its entry table and the value each bound-checked once and the
// value copied straight into its slot. False leaves the read to the
// engine's reader (another type, a value held in another type, a buffer
// that does not hold the field whole).
bool ReadFixedValue(Handle buffer, int16_t field, uint8_t type, EngineBlock& b) {
    const int32_t width = FixedValueWidth(type);
    if (width == 0) return false;
    const std::span<const uint8_t> block = CheckedCacheBlock(buffer);
    if (block.data() == nullptr || block.size() < size_t(kRecordHeaderSize)) return false;
    const uint8_t* data = block.data();
    const int32_t previous = LoadAt<int32_t>(data, offsetof(RecordBufferHeader, previous));
    const int16_t fieldCount = LoadAt<int16_t>(data, offsetof(RecordBufferHeader, fieldCount));
    const int16_t dataSize = LoadAt<int16_t>(data, offsetof(RecordBufferHeader, dataSize));
    const Handle entries = LoadAt<Handle>(data, offsetof(RecordBufferHeader, entries));
    if (previous == kPlaceholderMarkA || previous == kPlaceholderMarkB || field < 1 || field > fieldCount) return false;
    if (entries == 0) return false;
    const std::span<const uint8_t> entryTable = CheckedCacheBlock(entries);
    if (entryTable.data() == nullptr || entryTable.size() < size_t(field) * sizeof(RecordFieldEntry)) return false;
    const uint8_t* entry = entryTable.data() + (field - 1) * int32_t(sizeof(RecordFieldEntry));
    const int16_t offset = LoadAt<int16_t>(entry, offsetof(RecordFieldEntry, offset));
    const int32_t area = std::min<int32_t>(dataSize, int32_t(block.size()) - kRecordHeaderSize);
    if (entry[offsetof(RecordFieldEntry, type)] != type || offset < 0 || int32_t(offset) + width > area) return false;
    const uint8_t* value = data + kRecordHeaderSize + offset;
    switch (FieldType(type)) {
        case FieldType::boolean:
        case FieldType::integer: b.shortValue = LoadAt<int16_t>(value, 0); break;
        case FieldType::longInteger:
        case FieldType::time: b.longValue = LoadAt<int32_t>(value, 0); break;
        case FieldType::date:
            b.day = LoadAt<int16_t>(value, 0);
            b.month = LoadAt<int16_t>(value, 2);
            b.year = LoadAt<int16_t>(value, 4);
            break;
        default: std::memcpy(b.Bytes() + kBlockLong8Offset, value, 8); break;
    }
    return true;
}

// Any field's value through the engine's reader.
[[gnu::noinline]] void ReadFieldValue(EngineBlock& b, Handle definitions, Handle buffer, uint8_t type) {
    // The reader sets every member, so the slot is left for it to fill: the
    // request is called once per field and value in a plug-in's loops.
    alignas(FieldValue) unsigned char storage[sizeof(FieldValue)];
    FieldValue& v = *std::launder(reinterpret_cast<FieldValue*>(storage));
    GetRecordFieldValue(definitions, buffer, b.fieldNumber, &v);
    switch (FieldType(type)) {
        case FieldType::alpha: {
            const uint8_t length = std::min<uint8_t>(v.alpha[0], kStringValueMax);
            b.stringValue[0] = length;
            std::memcpy(b.stringValue + 1, v.alpha + 1, length);
            break;
        }
        case FieldType::real: b.realValue = v.real; break;
        case FieldType::text:
        case FieldType::picture:
        case FieldType::olderPicture:
        case FieldType::blob:
            b.valueLength = v.length;
            b.valueHandle = v.handle;
            break;
        case FieldType::date:
            b.day = v.date.day;
            b.month = v.date.month;
            b.year = v.date.year;
            break;
        case FieldType::boolean:
        case FieldType::integer: b.shortValue = v.word; break;
        case FieldType::longInteger:
        case FieldType::time: b.longValue = v.number; break;
        case FieldType::number8: std::memcpy(b.Bytes() + kBlockLong8Offset, &v.number8, 8); break;
        default: break;
    }
}

void GetFieldValue(EngineBlock& b) {
    Handle definitions = 0, buffer = 0;
    uint8_t type = 0;
    if (!CurrentField(b, &definitions, &buffer, &type) || ReadFixedValue(buffer, b.fieldNumber, type, b)) return;
    ReadFieldValue(b, definitions, buffer, type);
}

// Text is copied into the engine's own block and the caller's freed;
// pictures and BLOBs are taken over as they are. The field's old data is
// freed either way.
bool TakeOutsideValue(EngineBlock& b, const FieldDefinition& def, const FieldValue& old, FieldValue& v) {
    const bool text = def.type == uint8_t(FieldType::text);
    if (b.valueLength > 0 || b.valueLength == -1) {
        if (b.valueHandle == 0 || !mac::IsValidHandle(b.valueHandle)) {
            b.error = kNoSearch;
            return false;
        }
    }
    Handle incoming = b.valueLength != 0 ? Handle(b.valueHandle) : Handle(0);
    if (text && incoming) {
        const int32_t size = mac::GetHandleSize(incoming);
        const Handle copy = NewRecordBlock(size, kRecordTextBlockKind);
        if (!copy) {
            b.error = int16_t(mac::memFullErr);
            return false;
        }
        if (size > 0) std::memcpy(CacheHandleData(copy), mac::HandleData(incoming), size_t(size));
        mac::DisposeHandle(incoming);
        incoming = copy;
        b.valueHandle = copy;
        b.handle = copy;
    }
    if (old.handle && old.handle != incoming && (old.length > 0 || old.length == -1)) {
        if (text)
            DisposeRecordBlock(old.handle);
        else if (def.type == uint8_t(FieldType::blob))
            mac::DisposeHandle(old.handle);
        // An old picture is freed by the record's own store.
    }
    v.handle = incoming;
    v.length = incoming ? b.valueLength : int16_t(0);
    return true;
}

void SetFieldValue(EngineBlock& b) {
    Handle definitions = 0, buffer = 0;
    uint8_t type = 0;
    FieldDefinition def{};
    if (!CurrentField(b, &definitions, &buffer, &type) || !FieldAt(definitions, b.fieldNumber, &def)) return;
    FieldValue v;
    GetRecordFieldValue(definitions, buffer, b.fieldNumber, &v);
    const FieldValue old = v;
    switch (FieldType(def.type)) {
        case FieldType::alpha: {
            const int32_t room = std::clamp<int32_t>(def.alphaLength, 0, kStringValueMax);
            const uint8_t length = uint8_t(std::min<int32_t>(b.stringValue[0], room));
            v.alpha[0] = length;
            std::memcpy(v.alpha + 1, b.stringValue + 1, length);
            break;
        }
        case FieldType::real: v.real = b.realValue; break;
        case FieldType::text:
        case FieldType::picture:
        case FieldType::olderPicture:
        case FieldType::blob:
            if (!TakeOutsideValue(b, def, old, v)) return;
            break;
        case FieldType::date:
            v.date.day = b.day;
            v.date.month = b.month;
            v.date.year = b.year;
            break;
        case FieldType::boolean:
        case FieldType::integer: v.word = b.shortValue; break;
        case FieldType::longInteger:
        case FieldType::time: v.number = b.longValue; break;
        case FieldType::number8: std::memcpy(&v.number8, b.Bytes() + kBlockLong8Offset, 8); break;
        default: return;
    }
    SetRecordFieldValue(definitions, buffer, b.fieldNumber, v);
    if (TableSelectionEntry* e = ExistingTableEntry(b.tableNumber)) e->modified = 1;
}

// The criteria entries after a block, when the block lies inside a handle
// that holds them all; a count beyond it is refused, never followed.
const uint8_t* CriteriaEntries(const EngineBlock& b, int16_t* count) {
    const int32_t room = mac::BytesInHandleFrom(&b);
    *count = 0;
    if (room < kFirstCriterionOffset) return nullptr;
    int16_t n = 0;
    std::memcpy(&n, b.Bytes() + kCriteriaCountOffset, 2);
    *count = n;
    if (n > 0 && int64_t(kFirstCriterionOffset) + int64_t(n) * kCriterionSize > room) return nullptr;
    return b.Bytes() + kFirstCriterionOffset;
}

int16_t EntryWord(const uint8_t* entry, int32_t at) {
    int16_t v = 0;
    std::memcpy(&v, entry + at, 2);
    return v;
}

void OrderBy(EngineBlock& b) {
    int16_t count = 0;
    const uint8_t* entries = CriteriaEntries(b, &count);
    if (!entries) {
        if (count >= 0) b.error = kNoSearch;
        return;
    }
    if (count < 0) return;
    std::vector<RequestSortCriterion> criteria(static_cast<size_t>(count));
    for (int16_t i = 0; i < count; ++i) {
        const uint8_t* e = entries + i * kCriterionSize;
        criteria[size_t(i)] = {EntryWord(e, 4), EntryWord(e, 2), e[6] != kSortDescending};
    }
    b.error = gFieldHooks.orderBy ? gFieldHooks.orderBy(b.tableNumber, criteria) : kNoSearch;
}

// A query entry's value read by its field's type.
void ReadQueryValue(const uint8_t* value, uint8_t type, RequestQueryLine& line) {
    switch (FieldType(type)) {
        case FieldType::alpha:
        case FieldType::text: {
            const uint8_t length = std::min<uint8_t>(value[0], 41);
            line.text[0] = length;
            std::memcpy(line.text + 1, value + 1, length);
            break;
        }
        case FieldType::real: std::memcpy(&line.real, value, 8); break;
        case FieldType::number8: std::memcpy(&line.number8, value, 8); break;
        case FieldType::date: std::memcpy(line.date, value, 6); break;
        case FieldType::boolean: line.word = value[0]; break;
        case FieldType::integer: std::memcpy(&line.word, value, 2); break;
        case FieldType::longInteger:
        case FieldType::time: std::memcpy(&line.number, value, 4); break;
        default: break;
    }
}

// The field a query entry names: a field of its table, or, for a negative
// field number, the field whose number stands in the entry's byte 7 inside
// the sub-table field -field (one level).
bool QueryEntryField(RequestQueryLine& line, const uint8_t* entry, FieldDefinition* def) {
    const Handle definitions = structure::TableDefinitions(line.table);
    if (!definitions) return false;
    if (line.field >= 0) return FieldAt(definitions, line.field, def);
    FieldDefinition subtable{};
    if (line.field == INT16_MIN || !FieldAt(definitions, int16_t(-line.field), &subtable) ||
        subtable.type != uint8_t(FieldType::subtable))
        return false;
    line.field = int16_t(-line.field);
    line.subfield = entry[kSubfieldOffset];
    return FieldAt(SubtableDefinitionsOf(subtable), line.subfield, def) && def->type != uint8_t(FieldType::subtable);
}

void Query(EngineBlock& b) {
    int16_t count = 0;
    const uint8_t* entries = CriteriaEntries(b, &count);
    if (!entries || count < 0) {
        b.error = kNoSearch;
        return;
    }
    std::vector<RequestQueryLine> lines(static_cast<size_t>(count));
    for (int16_t i = 0; i < count; ++i) {
        const uint8_t* e = entries + i * kCriterionSize;
        RequestQueryLine& line = lines[size_t(i)];
        line.lineOperator = e[0];
        line.field = EntryWord(e, 2);
        line.table = EntryWord(e, 4) == 0 ? b.tableNumber : EntryWord(e, 4);
        line.comparison = e[6];
        FieldDefinition def{};
        if (!QueryEntryField(line, e, &def)) {
            b.error = kFieldBadField;
            return;
        }
        line.type = def.type;
        ReadQueryValue(e + 8, def.type, line);
    }
    b.error = gFieldHooks.query ? gFieldHooks.query(b.tableNumber, lines) : kNoSearch;
}

}  // namespace

void ReadBlockFieldValue(EngineBlock& b, Handle definitions, Handle buffer, uint8_t type) {
    if (!ReadFixedValue(buffer, b.fieldNumber, type, b)) ReadFieldValue(b, definitions, buffer, type);
}

bool RunFieldRequest(int16_t request, EngineBlock& b) {
    switch (request) {
        case 9: CountTables(b); return true;
        case 10: CountFields(b); return true;
        case 11: GetTableInfo(b); return true;
        case 12: GetFieldInfo(b); return true;
        case 13: OrderBy(b); return true;
        case 14: Query(b); return true;
        case 17: GetFieldValue(b); return true;
        case 18: SetFieldValue(b); return true;
        case 50: GetTableAndFieldNumbers(b); return true;
        case 131: GetFieldRelations(b); return true;
        default: return false;
    }
}

void SetFieldRequestHooks(const FieldRequestHooks& hooks) { gFieldHooks = hooks; }
const FieldRequestHooks& GetFieldRequestHooks() { return gFieldHooks; }
