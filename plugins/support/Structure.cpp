// The database structure as a plug-in sees it: tables and fields by number
// and by name, in the real or the virtual numbering, the lists an engine
// dialog shows of them, and a new table made from field definitions the
// plug-in fills in a handle.
#include <cstring>

#include "plugins/support/Internal.h"

namespace q7plugin {

namespace {

// The structure switch, sent in param4 of every request that takes table
// or field numbers.
constexpr int16_t kRealStructure = 0;
constexpr int16_t kVirtualStructure = 911;

int16_t& StructureMode() {
    static int16_t mode = kRealStructure;
    return mode;
}

// The field-definition handle: a count, then 66-byte records.
constexpr int32_t kDefinitionsHeader = 2;
constexpr int32_t kFieldRecordSize = 66;
constexpr int16_t kMaxDefinitionFields = 511;
constexpr int16_t kErrNullDefinitions = 4010;
constexpr int16_t kErrDefinitionsFull = 4011;
constexpr uint8_t kFieldNameCapacity = 31;

// Offsets inside a field record.
constexpr int32_t kFieldName = 0, kFieldType = 32, kFieldTypePad = 33, kFieldLength = 34, kFieldZero36 = 36,
                  kFieldRelation = 40, kFieldAttributes = 48, kFieldZero50 = 50, kFieldFlags60 = 60,
                  kFieldZero62 = 62, kFieldZero64 = 64;
constexpr uint16_t kFlags60LowBits = 0x0003;

Block StructureBlock(int16_t table = 0, int16_t field = 0) {
    Block b;
    b.table = table;
    b.field = field;
    b.param4 = StructureMode();
    return b;
}

// The name field into the plug-in's string; empty when the request failed.
void NameOrEmpty(const Block& b, char* out) {
    if (out == nullptr) return;
    const uint8_t empty[1] = {0};
    StringFromEngine(b.error == 0 ? b.name : empty, out);
}

template <typename T>
void Out(T* at, T value) {
    if (at) *at = value;
}

// A dialog's object in the string field, the dialog in param1.
Block DialogListBlock(int32_t dialog, const char* object) {
    Block b = StructureBlock();
    b.param1 = dialog;
    PutObjectName(b, object);
    return b;
}

}  // namespace

}  // namespace q7plugin

using namespace q7plugin;

void PA_UseVirtualStructure() { StructureMode() = kVirtualStructure; }
void PA_UseRealStructure() { StructureMode() = kRealStructure; }

int16_t PA_CountTables() {
    Block b = StructureBlock();
    Send(kReqCountTables, b);
    SetLastError(0);
    return int16_t(b.param1);
}

int16_t PA_CountFields(int16_t table) {
    Block b = StructureBlock(table);
    return Send(kReqCountFields, b) == 0 ? int16_t(b.param1) : int16_t(0);
}

// The engine answers the table's invisible flag.
char PA_IsTableVisible(int16_t table) {
    Block b = StructureBlock(table);
    if (Send(kReqGetTableInfo, b) != 0) return 0;
    return int8_t(b.param1 & 0xFF) != 0 ? 0 : 1;
}

void PA_GetTableName(int16_t table, char* name) {
    Block b = StructureBlock(table);
    Send(kReqGetTableInfo, b);
    NameOrEmpty(b, name);
}

void PA_GetFieldName(int16_t table, int16_t field, char* name) {
    Block b = StructureBlock(table, field);
    Send(kReqGetFieldInfo, b);
    NameOrEmpty(b, name);
}

void PA_GetFieldProperties(int16_t table, int16_t field, int32_t* type, int16_t* length, char* indexed,
                           int32_t* attributes) {
    Block b = StructureBlock(table, field);
    b.param1 = -1;
    const bool ok = Send(kReqGetFieldInfo, b) == 0;
    Out(type, ok ? int32_t(int16_t(b.param1)) : 0);
    Out(length, ok ? int16_t(b.param2) : int16_t(0));
    Out(indexed, ok ? char(int8_t(b.param3 & 0xFF)) : char(0));
    Out(attributes, ok ? b.param4 : 0);
}

// Relations and choice lists do not take the structure switch.
void PA_GetFieldRelation(int16_t table, int16_t field, int16_t* relatedTable, int16_t* relatedField) {
    Block b;
    b.table = table;
    b.field = field;
    const bool ok = Send(kReqGetFieldRelations, b) == 0;
    Out(relatedTable, ok ? int16_t(b.param1) : int16_t(0));
    Out(relatedField, ok ? int16_t(b.param2) : int16_t(0));
}

void PA_GetFieldList(int16_t table, int16_t field, char* name) {
    Block b;
    b.table = table;
    b.field = field;
    Send(kReqGetFieldRelations, b);
    NameOrEmpty(b, name);
}

void PA_GetTableAndFieldNumbers(const char* reference, int16_t* table, int16_t* field) {
    Block b = StructureBlock();
    StringToEngine(reference, b.name);
    const bool ok = Send(kReqGetTableAndFieldNumbers, b) == 0;
    Out(table, ok ? b.table : int16_t(0));
    Out(field, ok ? b.field : int16_t(0));
}

void PA_GetStructureFullPath(char* path) {
    Block b;
    Send(kReqGetStructureFullPath, b);
    NameOrEmpty(b, path);
    SetLastError(0);
}

void PA_GetStructureName(char* name) {
    Block b;
    Send(kReqGetEngineInfo, b);
    NameOrEmpty(b, name);
    SetLastError(0);
}

char PA_VirtualStructureDefined() {
    Block b;
    Send(kReqVirtualStructureDefined, b);
    SetLastError(0);
    return char(b.param1 != 0 ? 1 : 0);
}

int16_t PA_GetTrueTableNumber(int16_t table) {
    Block b;
    b.table = table;
    return Send(kReqGetTrueTableNumber, b) == 0 ? b.table : int16_t(0);
}

void PA_GetTrueFieldNumber(int16_t table, int16_t field, int16_t* trueTable, int16_t* trueField) {
    Block b;
    b.table = table;
    b.field = field;
    const bool ok = Send(kReqGetTrueFieldNumber, b) == 0;
    Out(trueTable, ok ? b.table : int16_t(0));
    Out(trueField, ok ? b.field : int16_t(0));
}

int16_t PA_GetVirtualTableNumber(int16_t table) {
    Block b;
    b.table = table;
    return Send(kReqGetVirtualTableNumber, b) == 0 ? b.table : int16_t(0);
}

void PA_GetVirtualFieldNumber(int16_t table, int16_t field, int16_t* virtualTable, int16_t* virtualField) {
    Block b;
    b.table = table;
    b.field = field;
    const bool ok = Send(kReqGetVirtualFieldNumber, b) == 0;
    Out(virtualTable, ok ? b.table : int16_t(0));
    Out(virtualField, ok ? b.field : int16_t(0));
}

void PA_UpdateInternalCache(int16_t table) {
    Block b;
    b.table = table;
    Send(kReqUpdateInternalCache, b);
}

void PA_TableAndFieldPopup(int16_t h, int16_t v, int16_t* table, int16_t* field) {
    Block b = StructureBlock();
    b.param1 = h;
    b.param2 = v;
    const bool ok = Send(kReqTableAndFieldPopup, b) == 0;
    Out(table, ok ? b.table : int16_t(0));
    Out(field, ok ? b.field : int16_t(0));
}

void PA_FieldPopup(int16_t h, int16_t v, int16_t table, int16_t* field) {
    Block b = StructureBlock(table);
    b.param1 = h;
    b.param2 = v;
    const bool ok = Send(kReqFieldPopup, b) == 0;
    Out(field, ok ? b.field : int16_t(0));
}

void PA_DialQ7SetArrayTextFromTableList(int32_t dialog, const char* object) {
    Block b = DialogListBlock(dialog, object);
    Send(kReqDialogSetArrayTextFromTableList, b);
    SetLastError(0);
}

void PA_DialQ7SetArrayTextFromFieldList(int32_t dialog, const char* object, int16_t table) {
    Block b = DialogListBlock(dialog, object);
    b.table = table;
    Send(kReqDialogSetArrayTextFromFieldList, b);
    SetLastError(0);
}

void PA_DialQ7NewTableFieldHList(int32_t dialog, const char* object, int16_t table, char a, char b, char c,
                                 char d) {
    Block block = DialogListBlock(dialog, object);
    block.table = table;
    block.field = int16_t(int8_t(a));
    block.manyToOne = uint8_t(b);
    block.oneToMany = uint8_t(c);
    block.param3 = int8_t(d);
    Send(kReqDialogNewTableFieldHList, block);
    SetLastError(0);
}

void PA_DialQ7SetTableFieldHListCurrent(int32_t dialog, const char* object, int16_t table, int16_t field) {
    Block b = DialogListBlock(dialog, object);
    b.table = table;
    b.field = field;
    Send(kReqDialogSetTableFieldHListCurrent, b);
    SetLastError(0);
}

void PA_DialQ7GetTableFieldHListCurrent(int32_t dialog, const char* object, int16_t* table, int16_t* field) {
    Block b = DialogListBlock(dialog, object);
    Send(kReqDialogGetTableFieldHListCurrent, b);
    Out(table, b.table);
    Out(field, b.field);
    SetLastError(0);
}

PA_Handle PA_CreateTableRef() {
    const PA_Handle definitions = PA_NewHandle(kDefinitionsHeader);
    if (definitions == 0) return 0;
    if (char* data = PA_LockHandle(definitions)) StoreAt<int16_t>(reinterpret_cast<uint8_t*>(data), 0);
    PA_UnlockHandle(definitions);
    return definitions;
}

void PA_AddField(PA_Handle definitions, const char* name, PA_FieldKind type, int16_t length, uint16_t attributes) {
    if (definitions == 0) {
        SetLastError(kErrNullDefinitions);
        return;
    }
    const char* head = PA_LockHandle(definitions);
    const int16_t n = head ? LoadAt<int16_t>(reinterpret_cast<const uint8_t*>(head)) : int16_t(0);
    PA_UnlockHandle(definitions);
    if (head == nullptr) return;
    if (n < 0 || n >= kMaxDefinitionFields) {
        SetLastError(kErrDefinitionsFull);
        return;
    }
    const int32_t size = (int32_t(n) + 1) * kFieldRecordSize + kDefinitionsHeader;
    if (!PA_SetHandleSize(definitions, size)) return;
    uint8_t pascal[kMaxPascalLength + 1];
    StringToEngine(name, pascal, kFieldNameCapacity);
    auto* data = reinterpret_cast<uint8_t*>(PA_LockHandle(definitions));
    if (data != nullptr) {
        uint8_t* record = data + kDefinitionsHeader + int32_t(n) * kFieldRecordSize;
        std::memset(record + kFieldName, 0, kFieldType - kFieldName);
        std::memcpy(record + kFieldName, pascal, size_t(pascal[0]) + 1);
        record[kFieldType] = uint8_t(type);
        record[kFieldTypePad] = 0;
        StoreAt<int16_t>(record + kFieldLength, length);
        StoreAt<int16_t>(record + kFieldZero36, 0);
        std::memset(record + kFieldRelation, 0, 8);
        StoreAt<uint16_t>(record + kFieldAttributes, attributes);
        std::memset(record + kFieldZero50, 0, 10);
        StoreAt<uint16_t>(record + kFieldFlags60, uint16_t(LoadAt<uint16_t>(record + kFieldFlags60) & ~kFlags60LowBits));
        StoreAt<int16_t>(record + kFieldZero62, 0);
        StoreAt<int16_t>(record + kFieldZero64, 0);
        StoreAt<int16_t>(data, int16_t(n + 1));
    }
    PA_UnlockHandle(definitions);
    SetLastError(data != nullptr ? 0 : int16_t(-108));
}

void PA_CreateTable(PA_Handle definitions, const char* tableName, const char* secondName, const char* text) {
    PA_Handle textHandle = 0;
    int16_t textLength = 0;
    if (text != nullptr) {
        uint8_t pascal[kMaxPascalLength + 1];
        StringToEngine(text, pascal);
        textHandle = PA_NewHandle(pascal[0]);
        if (textHandle != 0) {
            if (char* data = PA_LockHandle(textHandle)) std::memcpy(data, pascal + 1, pascal[0]);
            PA_UnlockHandle(textHandle);
            textLength = pascal[0];
        }
    }
    Block b;
    if (secondName != nullptr) StringToEngine(secondName, b.string, 80);
    int16_t error = kErrNullDefinitions;
    if (definitions != 0) {
        StringToEngine(tableName, b.name);
        b.handle = definitions;
        b.handleKind = textLength;
        b.handleValue = textHandle;
        error = SendQuietly(kReqCreateTable, b);
        PA_DisposeHandle(definitions);
    }
    if (textHandle != 0) PA_DisposeHandle(textHandle);
    SetLastError(error);
}
