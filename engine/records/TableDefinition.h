// The layouts through which the engine reads a structure: the table list's
// entries, a table's field definitions (a 30-byte header, then one 66-byte
// record a field), the per-table runtime entry and its pending records.
//
// The records are laid out end to end on 16-bit alignment, so the structs
// are packed to 2 and every offset is asserted. Resource data is converted to
// machine order when read (the resource layer's swap templates), so these
// are the in-memory forms. Read the fields by value: several 32-bit members
// are not 4-aligned.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/toolbox/Memory.h"

// Field types (the byte at FieldDefinition::type).
enum class FieldType : uint8_t {
    alpha = 0,
    real = 1,
    text = 2,
    picture = 3,
    date = 4,
    boolean = 6,
    subtable = 7,
    integer = 8,
    longInteger = 9,
    olderPicture = 10,  // handled as picture when definitions are installed
    time = 11,
    number8 = 25,
    blob = 30,
};

// Attribute bits (FieldDefinition::attributes; a sub-table field holds its
// definitions' resource id there instead).
inline constexpr uint16_t kFieldIndexed = 0x8000;
inline constexpr uint16_t kFieldUnique = 0x4000;
inline constexpr uint16_t kFieldIndexToBuild = 0x0200;
inline constexpr uint16_t kFieldHidden = 0x0100;
inline constexpr uint16_t kFieldAttribute0080 = 0x0080;
inline constexpr uint16_t kFieldRelationAutomatic = 0x0040;
inline constexpr uint16_t kFieldAttribute0008 = 0x0008;

inline constexpr uint16_t kNoIndexNumber = 0xFFFF;
inline constexpr uint16_t kFieldCreatedByEngine = 0x4000;  // FieldDefinition::origin
inline constexpr int16_t kMaxFieldsPerTable = 101;
inline constexpr int16_t kMaxTables = 255;
// Record numbers from here on are temporary numbers of a transaction.
inline constexpr int32_t kTransactionRecordBase = 18000000;

#pragma pack(push, 2)

// One table in the table list, which follows the 78-byte header of the
// structure properties ('PRQ7' 0).
struct TableListEntry {
    int16_t definitionsId;  // its 'FIQ7'
    int16_t loadGroup;      // signed group indexes: 0 everybody
    int16_t saveGroup;
    int16_t createGroup;
    int16_t deleteGroup;
    int16_t setting;
    uint8_t hidden;  // left out of the lists of tables offered
    uint8_t reserved;
};
static_assert(sizeof(TableListEntry) == 14);
static_assert(offsetof(TableListEntry, definitionsId) == 0);
static_assert(offsetof(TableListEntry, loadGroup) == 2);
static_assert(offsetof(TableListEntry, saveGroup) == 4);
static_assert(offsetof(TableListEntry, createGroup) == 6);
static_assert(offsetof(TableListEntry, deleteGroup) == 8);
static_assert(offsetof(TableListEntry, setting) == 10);
static_assert(offsetof(TableListEntry, hidden) == 12);
static_assert(offsetof(TableListEntry, reserved) == 13);

inline constexpr int32_t kTableListHeaderSize = 78;  // the count, then the settings
inline constexpr int32_t kTableNameSlotSize = 32;    // 'WNQ7' 0, one slot a table

inline constexpr int32_t TableListSize(int32_t tables) {
    return kTableListHeaderSize + int32_t(sizeof(TableListEntry)) * tables;
}
inline constexpr int32_t TableListEntryOffset(int32_t table) {  // 1-based
    return kTableListHeaderSize + int32_t(sizeof(TableListEntry)) * (table - 1);
}

struct FieldDefinition {
    uint8_t name[32];  // Pascal string, at most 31 characters
    uint8_t type;      // FieldType
    uint8_t reserved33;
    int16_t alphaLength;  // characters, alpha fields
    int16_t dataOffset;   // in an empty record's data area (computed)
    int16_t reserved38;
    // Sub-table field: while the database is open, 40..43 hold the handle
    // of the sub-table's loaded definitions.
    int16_t relatedTable;  // many-to-one relation; 0 none
    int16_t relatedField;
    uint16_t indexNumber;   // kNoIndexNumber = none
    uint16_t word46;        // 0xFFFF when created
    uint16_t attributes;    // sub-table field: its definitions' 'FIQ7' id
    int16_t relationDepth;  // sub-table levels to pass to the related field
    int16_t relationPath[4];
    uint16_t origin;  // kFieldCreatedByEngine; low two bits cleared by a plug-in
    int16_t reserved62;
    int16_t reserved64;
};
static_assert(sizeof(FieldDefinition) == 66);
static_assert(offsetof(FieldDefinition, name) == 0);
static_assert(offsetof(FieldDefinition, type) == 32);
static_assert(offsetof(FieldDefinition, reserved33) == 33);
static_assert(offsetof(FieldDefinition, alphaLength) == 34);
static_assert(offsetof(FieldDefinition, dataOffset) == 36);
static_assert(offsetof(FieldDefinition, reserved38) == 38);
static_assert(offsetof(FieldDefinition, relatedTable) == 40);
static_assert(offsetof(FieldDefinition, relatedField) == 42);
static_assert(offsetof(FieldDefinition, indexNumber) == 44);
static_assert(offsetof(FieldDefinition, word46) == 46);
static_assert(offsetof(FieldDefinition, attributes) == 48);
static_assert(offsetof(FieldDefinition, relationDepth) == 50);
static_assert(offsetof(FieldDefinition, relationPath) == 52);
static_assert(offsetof(FieldDefinition, origin) == 60);
static_assert(offsetof(FieldDefinition, reserved62) == 62);
static_assert(offsetof(FieldDefinition, reserved64) == 64);

// The header of a table's (or sub-table's) definitions; the field records
// follow it.
struct TableDefinition {
    int16_t fieldCount;
    int16_t reserved2;       // the id of the table method's 'CCQ7' (0 none)
    int16_t tableInfoId;     // its 'TFQ7'
    int16_t tableNumber;     // 1 for a sub-table
    uint8_t hasOutsideData;  // a text, picture or blob field exists
    uint8_t hasSubtables;
    int32_t keptValue;  // kept when the definitions are replaced whole
    int16_t boxTop;     // the table's box in the structure editor
    int16_t boxLeft;
    int16_t boxBottom;
    int16_t boxRight;
    int16_t emptyRecordSize;  // computed
    uint8_t triggerOnSaveNew;
    uint8_t triggerOnSaveExisting;
    uint8_t triggerOnDelete;
    uint8_t triggerOnLoad;
    int16_t reserved28;
};
static_assert(sizeof(TableDefinition) == 30);
static_assert(offsetof(TableDefinition, fieldCount) == 0);
static_assert(offsetof(TableDefinition, reserved2) == 2);
static_assert(offsetof(TableDefinition, tableInfoId) == 4);
static_assert(offsetof(TableDefinition, tableNumber) == 6);
static_assert(offsetof(TableDefinition, hasOutsideData) == 8);
static_assert(offsetof(TableDefinition, hasSubtables) == 9);
static_assert(offsetof(TableDefinition, keptValue) == 10);
static_assert(offsetof(TableDefinition, boxTop) == 14);
static_assert(offsetof(TableDefinition, boxLeft) == 16);
static_assert(offsetof(TableDefinition, boxBottom) == 18);
static_assert(offsetof(TableDefinition, boxRight) == 20);
static_assert(offsetof(TableDefinition, emptyRecordSize) == 22);
static_assert(offsetof(TableDefinition, triggerOnSaveNew) == 24);
static_assert(offsetof(TableDefinition, triggerOnSaveExisting) == 25);
static_assert(offsetof(TableDefinition, triggerOnDelete) == 26);
static_assert(offsetof(TableDefinition, triggerOnLoad) == 27);
static_assert(offsetof(TableDefinition, reserved28) == 28);

inline constexpr int32_t kTableDefinitionHeaderSize = int32_t(sizeof(TableDefinition));
inline constexpr int32_t kFieldDefinitionRecordSize = int32_t(sizeof(FieldDefinition));

inline constexpr int32_t TableDefinitionSize(int32_t fields) {
    return kTableDefinitionHeaderSize + kFieldDefinitionRecordSize * fields;
}
inline constexpr int32_t FieldDefinitionOffset(int32_t field) {  // 1-based
    return kTableDefinitionHeaderSize + kFieldDefinitionRecordSize * (field - 1);
}

// A record being created or saved: hidden from other processes when its
// number is a transaction's temporary one.
struct PendingRecordEntry {
    int32_t recordNumber;
    int16_t process;
};
static_assert(sizeof(PendingRecordEntry) == 6);
static_assert(offsetof(PendingRecordEntry, recordNumber) == 0);
static_assert(offsetof(PendingRecordEntry, process) == 4);

struct PendingRecordList {
    Handle entries;  // PendingRecordEntry array; 0 while empty
    int32_t count;
    int32_t capacity;  // a multiple of kPendingRecordGrowth
};
static_assert(sizeof(PendingRecordList) == 12);
static_assert(offsetof(PendingRecordList, entries) == 0);
static_assert(offsetof(PendingRecordList, count) == 4);
static_assert(offsetof(PendingRecordList, capacity) == 8);

inline constexpr int32_t kPendingRecordGrowth = 16;

// One a table in the engine's table array (entry t at position t).
struct TableRuntimeEntry {
    Handle definitions;  // the table's TableDefinition
    Handle recordCacheRoot;
    int16_t directoryChanged;
    int32_t cachedRecordCount;  // -1 while it must be counted again
    Handle extraHandle;         // freed at close
    uint32_t extraWord;
    Handle handleArray;  // freed at close, with its handles
    int32_t handleArrayCount;
    int32_t selectionValues[3];  // copied into each selection entry; [0] the index-sort threshold
    Handle directoryCopy;
    Handle loadedPages;
    PendingRecordList pending;
};
static_assert(sizeof(TableRuntimeEntry) == 62);
static_assert(offsetof(TableRuntimeEntry, definitions) == 0);
static_assert(offsetof(TableRuntimeEntry, recordCacheRoot) == 4);
static_assert(offsetof(TableRuntimeEntry, directoryChanged) == 8);
static_assert(offsetof(TableRuntimeEntry, cachedRecordCount) == 10);
static_assert(offsetof(TableRuntimeEntry, extraHandle) == 14);
static_assert(offsetof(TableRuntimeEntry, extraWord) == 18);
static_assert(offsetof(TableRuntimeEntry, handleArray) == 22);
static_assert(offsetof(TableRuntimeEntry, handleArrayCount) == 26);
static_assert(offsetof(TableRuntimeEntry, selectionValues) == 30);
static_assert(offsetof(TableRuntimeEntry, directoryCopy) == 42);
static_assert(offsetof(TableRuntimeEntry, loadedPages) == 46);
static_assert(offsetof(TableRuntimeEntry, pending) == 50);

#pragma pack(pop)

// A sub-table field's loaded definitions, held in bytes 40..43 while the
// database is open.
inline Handle SubtableDefinitionsOf(const FieldDefinition& field) {
    Handle h;
    std::memcpy(&h, reinterpret_cast<const uint8_t*>(&field) + offsetof(FieldDefinition, relatedTable), sizeof h);
    return h;
}
inline void SetSubtableDefinitions(FieldDefinition& field, Handle definitions) {
    std::memcpy(reinterpret_cast<uint8_t*>(&field) + offsetof(FieldDefinition, relatedTable), &definitions,
                sizeof definitions);
}

// Bytes a field of a type takes in an empty record's data area (alpha its
// empty length word); 8 for a sub-table field.
inline constexpr int32_t EmptyFieldDataSize(uint8_t type) {
    switch (FieldType(type)) {
        case FieldType::alpha:
        case FieldType::boolean:
        case FieldType::integer: return 2;
        case FieldType::real: return 10;
        case FieldType::date: return 6;
        case FieldType::longInteger:
        case FieldType::time: return 4;
        case FieldType::subtable:
        case FieldType::number8: return 8;
        default: return 0;
    }
}

// Held outside the data area: text, picture (both forms) and blob.
inline constexpr bool IsOutsideDataType(uint8_t type) {
    return type == uint8_t(FieldType::text) || type == uint8_t(FieldType::picture) ||
           type == uint8_t(FieldType::olderPicture) || type == uint8_t(FieldType::blob);
}

// The types a field definition may carry.
inline constexpr bool IsKnownFieldType(uint8_t type) {
    switch (FieldType(type)) {
        case FieldType::alpha:
        case FieldType::real:
        case FieldType::text:
        case FieldType::picture:
        case FieldType::date:
        case FieldType::boolean:
        case FieldType::subtable:
        case FieldType::integer:
        case FieldType::longInteger:
        case FieldType::olderPicture:
        case FieldType::time:
        case FieldType::number8:
        case FieldType::blob: return true;
    }
    return false;
}
