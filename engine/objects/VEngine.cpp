// The engine object: its life, what it caches of the engine, and the
// operations that do more than one request.
#include "engine/objects/VEngine.h"

#include <cstring>

#include "engine/objects/EngineRequests.h"
#include "engine/objects/EngineValueHooks.h"
#include "engine/objects/EngineValues.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/containers/VChainListOf.h"
#include "toolbox/resources/VMacResFile.h"
#include "toolbox/strings/VMacString.h"
#include "toolbox/strings/VValue.h"
#include "toolbox/values/LangValueLayout.h"

namespace {

struct VEngineLayerGlobals {
    VChainListPtrOf<VObject*>* dialogs = nullptr;
    VMacResFile* structureFile = nullptr;
    DesignResFileFactory designFactory = nullptr;
    TableFieldMenuBuilder menuBuilder;
    uint8_t lastLogHeader[24] = {};
};

VEngineLayerGlobals& EngineGlobals() {
    static VEngineLayerGlobals globals;
    return globals;
}

void ReplaceEngineDialogList() {
    VEngineLayerGlobals& g = EngineGlobals();
    delete g.dialogs;
    g.dialogs = new VChainListPtrOf<VObject*>;
}

}  // namespace

void SetDesignResFileFactory(DesignResFileFactory factory) { EngineGlobals().designFactory = factory; }
DesignResFileFactory GetDesignResFileFactory() { return EngineGlobals().designFactory; }
VChainListPtrOf<VObject*>* GetEngineDialogList() { return EngineGlobals().dialogs; }
VMacResFile* GetStructureResFile() { return EngineGlobals().structureFile; }

const uint8_t* GetLastLogHeader() { return EngineGlobals().lastLogHeader; }

void SetLastLogHeader(const uint8_t header[24]) {
    std::memcpy(EngineGlobals().lastLogHeader, header, sizeof EngineGlobals().lastLogHeader);
}

void ResetEngineObjectGlobals() {
    VEngineLayerGlobals& g = EngineGlobals();
    delete g.dialogs;
    g = VEngineLayerGlobals();
}

VEngine::VEngine(EngineCallback callback) {
    SetEngineCallback(callback);
    ReplaceEngineDialogList();
    Refresh();
}

VEngine::~VEngine() {
    VEngineLayerGlobals& g = EngineGlobals();
    delete g.dialogs;
    g.dialogs = nullptr;
    if (g.structureFile == fStructureFile) g.structureFile = nullptr;
    delete fStructureFile;
    delete fPreferencesFile;
    delete fDesignFile;
}

void VEngine::Refresh() {
    EngineFrame frame;
    EngineBlock& b = frame.block;
    SendEngineRequest(engine_request::kGetEngineInfo, b);
    fVersion = b.param2;
    fDatabaseLocked = (b.handle >> 30) & 1;
    uint32_t flags = uint32_t(b.param1);
    fCompiled = (flags >> 27) & 1;
    fClient = (flags >> 26) & 1;
    fServer = (flags >> 25) & 1;
    GetBlockText(fStructureName, b.name, sizeof b.name);
    GetBlockText(fDataName, b.stringValue, sizeof b.stringValue);

    VEngineLayerGlobals& g = EngineGlobals();
    if (g.structureFile == fStructureFile) g.structureFile = nullptr;
    delete fStructureFile;
    // The executor answers the structure file's reference in the table field.
    fStructureFile = new VMacResFile(b.tableNumber);
    if (fStructureFile) fStructureFile->SetSearchAll(1);
    delete fDesignFile;
    fDesignFile = g.designFactory ? g.designFactory() : nullptr;
    ReplaceEngineDialogList();
    g.structureFile = fStructureFile;
}

// ---- resource files

VMacResFile* VEngine::OpenPreferencesFile() {
    EngineFrame f;
    f.block.manyToOne = 1;
    SendEngineRequest(engine_request::kOpenQ7Preferences, f.block);
    if (f.block.param1 == 0) return nullptr;
    VMacResFile* file = new VMacResFile(int16_t(f.block.param1));
    if (!file) return nullptr;
    delete fPreferencesFile;
    fPreferencesFile = file;
    return file;
}

void VEngine::ClosePreferencesFile() {
    delete fPreferencesFile;
    fPreferencesFile = nullptr;
    EngineFrame f;
    SendEngineRequest(engine_request::kOpenQ7Preferences, f.block);
}

// ---- processes

int16_t VEngine::NewProcess(void (*entry)(), const VString& name, int32_t stackSize, bool localProcess) {
    VStr<256> full;
    if (localProcess) full.FromCString("$", kCharSetMac);
    full.AppendString(name);
    ScopedPointerId<void()> id(entry);
    EngineLongStringFrame f;
    PutBlockText(f.block.stringValue, full, 255);
    f.block.handle = id.Id();
    f.block.param3 = -stackSize;
    SendEngineRequest(engine_request::kNewProcess, f.block);
    return int16_t(f.block.param1);
}

// ---- field values

VValue* VEngine::GetFieldValue(int16_t table, int16_t field, bool isVirtual, bool release) {
    EngineFrame f;
    f.block.tableNumber = table;
    f.block.fieldNumber = field;
    f.block.param4 = VirtualMarker(isVirtual);
    SendEngineRequest(engine_request::kGetFieldValue, f.block);
    static_cast<void>(release);
    return f.block.error == 0 ? NewValueFromBlock(f.block) : nullptr;
}

VValue* VEngine::GetSubFieldValue(int16_t table, int16_t field, int16_t subField, int32_t subRecord, bool isVirtual,
                                  bool release) {
    EngineFrame f;
    f.block.tableNumber = table;
    f.block.fieldNumber = field;
    f.block.param1 = subField;
    f.block.param2 = subRecord;
    f.block.param4 = VirtualMarker(isVirtual);
    SendEngineRequest(engine_request::kGetSubFieldValue, f.block);
    static_cast<void>(release);
    return f.block.error == 0 ? NewValueFromBlock(f.block) : nullptr;
}

namespace {

// The size a data handle travels with: -1 when it does not fit 16 bits.
int16_t FieldValueLength(Handle h) {
    int32_t size = h ? mac::GetHandleSize(h) : 0;
    return size > 32767 ? int16_t(-1) : int16_t(size);
}

}  // namespace

bool VEngine::SetFieldValue(const VValue& value, int16_t table, int16_t field, bool isVirtual) {
    bool ok = value.IsComparable();
    int16_t kind = GetFieldType(table, field, isVirtual);
    EngineFrame f;
    EngineBlock& b = f.block;
    switch (kind) {
        case lang::kKindAlpha: {
            if (!ok) return false;
            VMacText text;
            value.GetText(text, nullptr, -1);
            PutBlockText(b.stringValue, text, 80);
            break;
        }
        case lang::kKindReal:
            if (!ok) return false;
            b.realValue = value.GetReal(-1);
            break;
        case lang::kKindText: {
            if (!ok) return false;
            VMacText text;
            value.GetText(text, nullptr, -1);
            Handle h = text.ToNewHandle(kCharSetMac, false);
            if (!mac::IsValidHandle(h)) return false;
            b.valueHandle = h;
            b.valueLength = FieldValueLength(h);
            break;
        }
        case 3: {
            // Any other kind clears the picture field.
            if (value.GetValueKind() == kValueKindPicture) {
                Handle h = MakeEnginePicture(const_cast<VValue&>(value), true);
                b.valueHandle = h;
                b.valueLength = FieldValueLength(h);
            }
            break;
        }
        case lang::kKindDate: {
            if (!ok) return false;
            VDateRecord d = value.GetDate(-1);
            b.day = d.day;
            b.month = d.month;
            b.year = d.year;
            break;
        }
        case lang::kKindBoolean:
            if (!ok) return false;
            b.shortValue = value.GetBoolean(-1) ? 1 : 0;
            break;
        case lang::kKindInteger:
            if (!ok) return false;
            b.shortValue = value.GetWord(-1);
            break;
        case lang::kKindLongint:
            if (!ok) return false;
            b.longValue = value.GetLong(-1);
            break;
        case lang::kKindTime:
            if (!ok) return false;
            b.longValue = value.GetHour(-1);
            break;
        case lang::kKindBlob: {
            if (!ok || value.GetValueKind() != kValueKindBlob) return false;
            uint32_t size = BlobValueSize(value);
            const void* bytes = LockBlobValue(value);
            Handle h = 0;
            OSErr err = mac::PtrToHand(bytes ? bytes : "", &h, bytes ? int32_t(size) : 0);
            UnlockBlobValue(value);
            if (err != mac::noErr) return false;
            b.valueHandle = h;
            b.valueLength = FieldValueLength(h);
            break;
        }
        default: return false;
    }
    b.tableNumber = table;
    b.fieldNumber = field;
    b.param4 = VirtualMarker(isVirtual);
    SendEngineRequest(engine_request::kSetFieldValue, b);
    return b.error == 0;
}

// ---- variables

bool VEngine::SetVariable(const VValue& value, const VString& name, int16_t scope, bool disposeOld) {
    lang::LangValue lv;
    lv.MakeUndefined();
    ScopedPointerId<lang::LangValue> id(&lv);
    EngineFrame f;
    f.block.disposeOldValue = disposeOld ? 1 : 0;
    f.block.handle = id.Id();
    uint8_t pascal[256];
    PutBlockText(pascal, name, 255);
    int16_t parsed = ParseVariableName(f.block.name, pascal, scope);
    if (parsed != kScopeProcess && parsed != kScopeInterprocess) return false;
    CopyToLangValue(value, lv);
    SendEngineRequest(
        parsed == kScopeProcess ? engine_request::kSetVariableValue : engine_request::kSetInterprocessVariable,
        f.block);
    return f.block.error == 0;
}

// ---- tables and fields

void VEngine::GetTableAndFieldNumbers(const VString& name, int16_t* table, int16_t* field, bool isVirtual) {
    if (table) *table = 0;
    if (field) *field = 0;
    EngineFrame f;
    PutBlockText(f.block.name, name, 80);
    f.block.param4 = VirtualMarker(isVirtual);
    SendEngineRequest(engine_request::kGetTableAndFieldNumbers, f.block);
    if (f.block.error != 0) return;
    if (table) *table = f.block.tableNumber;
    if (field) *field = f.block.fieldNumber;
}

int16_t VEngine::GetTableNumber(const VString& tableName, bool isVirtual) {
    VStr<255> reference("[");
    reference.AppendString(tableName);
    reference.AppendChar(']', kCharSetMac);
    int16_t table = 0;
    int16_t field = 0;
    GetTableAndFieldNumbers(reference, &table, &field, isVirtual);
    return table;
}

void VEngine::GetFieldReferenceText(VString& out, int16_t table, int16_t field, bool isVirtual) {
    out.SetEmpty(false);
    EngineFrame t;
    t.block.tableNumber = table;
    t.block.param4 = VirtualMarker(isVirtual);
    SendEngineRequest(engine_request::kGetTableInfo, t.block);
    if (t.block.error != 0) return;
    EngineFrame f;
    FieldInfo(f, table, field, isVirtual);
    if (f.block.error != 0) return;
    VStr<255> part;
    out.AppendChar('[', kCharSetMac);
    GetBlockText(part, t.block.name, sizeof t.block.name);
    out.AppendString(part);
    out.AppendChar(']', kCharSetMac);
    GetBlockText(part, f.block.name, sizeof f.block.name);
    out.AppendString(part);
}

bool VEngine::ConvertNumbers(int16_t request, int16_t* table, int16_t* field) {
    EngineFrame v;
    SendEngineRequest(engine_request::kVirtualStructureDefined, v.block);
    if (v.block.param1 == 0) return true;
    EngineFrame f;
    f.block.tableNumber = table ? *table : 0;
    f.block.fieldNumber = field ? *field : 0;
    SendEngineRequest(request, f.block);
    if (table) *table = f.block.tableNumber;
    if (field) *field = f.block.fieldNumber;
    return f.block.error == 0;
}

bool VEngine::ToVirtualFieldNumbers(int16_t* table, int16_t* field) {
    return ConvertNumbers(engine_request::kGetVirtualFieldNumber, table, field);
}
bool VEngine::ToRealFieldNumbers(int16_t* table, int16_t* field) {
    return ConvertNumbers(engine_request::kGetTrueFieldNumber, table, field);
}
bool VEngine::ToVirtualTableNumber(int16_t* table) {
    return ConvertNumbers(engine_request::kGetVirtualTableNumber, table, nullptr);
}
bool VEngine::ToRealTableNumber(int16_t* table) {
    return ConvertNumbers(engine_request::kGetTrueTableNumber, table, nullptr);
}

namespace {

bool TypeIsExcluded(const uint8_t* excludedTypes, int16_t type) {
    if (!excludedTypes) return false;
    for (const uint8_t* p = excludedTypes; *p; ++p)
        if (*p == uint8_t(type + 1)) return true;
    return false;
}

}  // namespace

VObject* VEngine::NewTableFieldMenu(int16_t menuId, const VString& title, int32_t options, const uint8_t* excludedTypes,
                                    bool isVirtual) {
    const TableFieldMenuBuilder& mb = EngineGlobals().menuBuilder;
    if (!mb.newMenu || !mb.addSubMenu || !mb.addTextItem) return nullptr;
    VObject* painter = mb.newPainter ? mb.newPainter() : nullptr;
    VObject* root = nullptr;
    int16_t tables = CountTables(isVirtual);
    for (int16_t t = 1; t <= tables; ++t) {
        if (!IsTableVisible(t, isVirtual)) continue;
        int16_t fields = CountFields(t, isVirtual);
        if (fields <= 0) continue;
        if (excludedTypes) {
            int16_t listed = 0;
            for (int16_t fld = 1; fld <= fields; ++fld)
                if (TypeIsExcluded(excludedTypes, GetFieldType(t, fld, isVirtual))) ++listed;
            if (listed == fields) continue;
        }
        if (!root) {
            root = mb.newMenu(menuId, painter, options, title);
            if (!root) break;
        }
        VStr<255> tableName;
        GetTableName(tableName, t, isVirtual);
        VObject* sub = mb.newMenu(0, painter, options, tableName);
        if (!sub || !mb.addSubMenu(root, sub, tableName)) continue;
        for (int16_t fld = 1; fld <= fields; ++fld) {
            if (!IsFieldVisible(t, fld, isVirtual)) continue;
            if (TypeIsExcluded(excludedTypes, GetFieldType(t, fld, isVirtual))) continue;
            VStr<255> fieldName;
            GetFieldName(fieldName, t, fld, isVirtual);
            mb.addTextItem(sub, fieldName, (int32_t(t) << 16) | fld);
        }
    }
    delete painter;
    return root;
}

void SetTableFieldMenuBuilder(const TableFieldMenuBuilder& builder) { EngineGlobals().menuBuilder = builder; }

// ---- users

VStr<255>* VEngine::GetUserName() {
    EngineFrame f;
    SendEngineRequest(engine_request::kGetUserName, f.block);
    VStr<255>* name = new VStr<255>;
    if (name) GetBlockText(*name, f.block.name, sizeof f.block.name);
    return name;
}

void VEngine::GetUserNameAt(int32_t index, VString& out) {
    EngineFrame f;
    SendEngineRequest(engine_request::kGetUserList, f.block);
    Handle names = Handle(f.block.handle);
    int32_t first = f.block.param1;
    int32_t second = f.block.param2;
    int32_t entry = -1;
    if (index >= 1 && index <= first)
        entry = index - 1;
    else if (index <= -11 && -11 - index < second)
        entry = first + (-11 - index);
    constexpr int32_t kEntrySize = 32;
    bool found = false;
    if (entry >= 0 && names && mac::IsValidHandle(names)) {
        int32_t size = mac::GetHandleSize(names);
        const uint8_t* data = mac::HandleData(names);
        if (data && int64_t(entry + 1) * kEntrySize <= size) {
            GetBlockText(out, data + int64_t(entry) * kEntrySize, kEntrySize);
            found = true;
        }
    }
    if (!found) out.FromCString("Unknown", kCharSetMac);
    if (names && mac::IsValidHandle(names)) mac::DisposeHandle(names);
}
