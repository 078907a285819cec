// Method calls, value readers and the plain request wrappers of the object
// layer; values cross into and out of the language through the bridge.
#include "engine/objects/VEngineCallback.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/objects/EngineRequests.h"
#include "engine/objects/EngineValues.h"
#include "engine/objects/LangArrayAccess.h"
#include "engine/objects/LangValueBridge.h"
#include "engine/objects/VEngine.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/containers/VListOf.h"
#include "toolbox/resources/VMacResFile.h"
#include "toolbox/strings/VValue.h"
#include "toolbox/values/LangValueLayout.h"
#include "toolbox/values/VLong.h"

namespace er = engine_request;

VEngineCallback::VEngineCallback(const VString& name) { fMethodName.CopyFrom(name); }

VEngineCallback& VEngineCallback::operator=(const VEngineCallback& other) {
    if (this != &other) {
        fMethodName.CopyFrom(other.fMethodName);
        fMethodID = other.fMethodID;
    }
    return *this;
}

void VEngineCallback::SetName(const VString& name) {
    fMethodName.CopyFrom(name);
    fMethodID = 0;
}

namespace {

void ClearRecordThroughEngine(lang::LangValue& record) {
    ScopedPointerId<lang::LangValue> id(&record);
    EngineFrame f;
    f.block.param1 = id.AsParam();
    SendEngineRequest(er::kClearVariable, f.block);
}

}  // namespace

VValue* VEngineCallback::Run(std::span<const VValue* const> parameters, bool wantResult) {
    if (fMethodID == 0) {
        EngineFrame lookup;
        PutBlockText(lookup.block.name, fMethodName, 80);
        SendEngineRequest(er::kGetMethodID, lookup.block);
        fMethodID = uint32_t(lookup.block.param1);
        if (fMethodID == 0) return nullptr;
    }
    const int32_t n = int32_t(parameters.size());
    Handle block = mac::NewHandleClear((n + 1) * lang::kLangValueSize);
    if (!block) return nullptr;
    mac::HLock(block);
    auto* records = reinterpret_cast<lang::LangValue*>(mac::HandleData(block));
    records[0].MakeUndefined();
    for (int32_t i = 1; i <= n; ++i) {
        records[i].MakeUndefined();
        if (parameters[size_t(i - 1)]) CopyToLangValue(*parameters[size_t(i - 1)], records[i]);
    }
    mac::HUnlock(block);

    EngineFrame call;
    call.block.param1 = int32_t(fMethodID);
    call.block.param2 = n;
    call.block.handle = block;
    SendEngineRequest(er::kExecuteMethodByID, call.block);

    mac::HLock(block);
    records = reinterpret_cast<lang::LangValue*>(mac::HandleData(block));
    VValue* result = wantResult ? NewValueFromLangValue(records[0], false, true) : nullptr;
    for (int32_t i = 0; i <= n; ++i) ClearRecordThroughEngine(records[i]);
    mac::HUnlock(block);
    mac::DisposeHandle(block);
    return result;
}

namespace {

std::vector<const VValue*> ListParameters(const VListOf<VValue*>& list) {
    std::vector<const VValue*> out;
    for (int32_t i = 1; i <= list.GetCount(); ++i) out.push_back(list.GetAt(i));
    return out;
}

std::vector<const VValue*> UpToNull(std::initializer_list<const VValue*> parameters) {
    std::vector<const VValue*> out;
    for (const VValue* p : parameters) {
        if (!p) break;
        out.push_back(p);
    }
    return out;
}

}  // namespace

void VEngineCallback::Call(const VListOf<VValue*>& parameters) { Run(ListParameters(parameters), false); }

VValue* VEngineCallback::CallFunction(const VListOf<VValue*>& parameters) {
    return Run(ListParameters(parameters), true);
}

void VEngineCallback::Call(std::initializer_list<const VValue*> parameters) { Run(UpToNull(parameters), false); }

VValue* VEngineCallback::CallFunction(std::initializer_list<const VValue*> parameters) {
    return Run(UpToNull(parameters), true);
}

// ---- value readers

VValue* VEngineCallback::GetVariableValueByName(const VString& name, int16_t scope) {
    VEngine* engine = GetLayerEngine();
    if (!engine) return nullptr;
    lang::LangValue lv;
    lv.MakeUndefined();
    if (!engine->GetVariable(lv, name, scope)) return nullptr;
    return NewValueFromLangValue(lv, false, true);
}

VValue* VEngineCallback::EvaluateFormulaText(const VString& text) {
    Handle h = text.ToNewHandle(kCharSetMac, false);
    if (!mac::IsValidHandle(h)) return nullptr;
    lang::LangValue result;
    result.MakeUndefined();
    result.SetKind(255);
    ScopedPointerId<lang::LangValue> id(&result);
    EngineFrame f;
    f.block.handle = h;
    f.block.param1 = id.AsParam();
    SendEngineRequest(er::kExecuteFunction, f.block);
    mac::DisposeHandle(h);
    if (f.block.error != 0) return nullptr;
    VValue* value = NewValueFromLangValue(result, false, true);
    if (!value) value = new VEmpty;
    ClearRecordThroughEngine(result);
    return value;
}

// ---- other services

bool VEngineCallback::SetResourceVariable(int16_t index, const VValue& value) {
    VEngine* engine = GetLayerEngine();
    if (!engine || !engine->GetResourceFile()) return false;
    VStr<255> name;
    engine->GetResourceFile()->GetIndString(name, 3, index);
    if (int32_t colon = name.FindUniChar(':', 1, false); colon > 0) name.SetLength(colon - 1);
    return engine->SetVariable(value, name, kScopeFromName, true);
}

bool VEngineCallback::SetResourceFlag1(bool flag) { return SetResourceVariable(1, VLong(flag ? 1 : 0)); }

bool VEngineCallback::RequestText(const VString& prompt, VString& answer, const VString* firstLabel,
                                  const VString* secondLabel, bool answerIsDefault) {
    uint8_t promptText[256] = {};
    uint8_t buffer[256] = {};
    uint8_t first[256] = {};
    uint8_t second[256] = {};
    PutBlockText(promptText, prompt, 255);
    if (answerIsDefault) PutBlockText(buffer, answer, 255);
    if (firstLabel) PutBlockText(first, *firstLabel, 255);
    if (secondLabel) PutBlockText(second, *secondLabel, 255);
    ScopedPointerId<uint8_t> promptId(promptText);
    ScopedPointerId<uint8_t> bufferId(buffer);
    ScopedPointerId<uint8_t> firstId(first);
    ScopedPointerId<uint8_t> secondId(second);
    EngineFrame f;
    f.block.param1 = promptId.AsParam();
    f.block.param2 = bufferId.AsParam();
    f.block.param3 = firstId.AsParam();
    f.block.param4 = secondId.AsParam();
    SendEngineRequest(er::kRequest, f.block);
    bool accepted = f.block.manyToOne != 0;
    if (accepted) GetBlockText(answer, buffer, sizeof buffer);
    return accepted;
}

void VEngineCallback::LangArrayAppendText(lang::LangValue& a, const VString& text) {
    int32_t count = LangArrayGetCount(a);
    LangArrayResize(a, count + 1);
    if (LangArrayGetCount(a) == count + 1) LangArraySetText(a, count + 1, text);
}

// ---- plain request wrappers

void VEngineCallback::GetEngineText(int32_t index, VString& out) {
    EngineFrame f;
    f.block.param1 = index;
    SendEngineRequest(er::kGetEngineText, f.block);
    if (f.block.error == 0)
        GetBlockText(out, f.block.name, sizeof f.block.name);
    else
        out.SetEmpty(false);
}

namespace {

int16_t NumberOfName(int16_t request, const VString& name) {
    EngineFrame f;
    PutBlockText(f.block.name, name, 80);
    SendEngineRequest(request, f.block);
    return int16_t(f.block.param1);
}

void NameOfNumber(int16_t request, VString& out, int16_t number) {
    EngineFrame f;
    f.block.shortValue = number;
    SendEngineRequest(request, f.block);
    GetBlockText(out, f.block.stringValue, sizeof f.block.stringValue);
}

void SendTableField(int16_t request, int16_t table, int16_t field) {
    EngineFrame f;
    f.block.tableNumber = table;
    f.block.fieldNumber = field;
    SendEngineRequest(request, f.block);
}

void SendToolBar(int32_t which) {
    EngineFrame f;
    f.block.param1 = which;
    SendEngineRequest(er::kShowHideToolBar, f.block);
}

void SendNotifier(int16_t request, uint32_t key, int32_t id) {
    EngineFrame f;
    f.block.handle = key;
    f.block.param1 = id;
    SendEngineRequest(request, f.block);
}

}  // namespace

int16_t VEngineCallback::GetCommandNumber(const VString& name) { return NumberOfName(er::kGetCommandNumber, name); }
void VEngineCallback::GetCommandName(VString& out, int16_t number) { NameOfNumber(er::kGetCommandName, out, number); }
int16_t VEngineCallback::GetMethodNumber(const VString& name) { return NumberOfName(er::kGetMethodNumber, name); }
void VEngineCallback::GetMethodName(VString& out, int16_t number) { NameOfNumber(er::kGetMethodName, out, number); }

double VEngineCallback::GetFieldAggregate(int16_t table, int16_t field, int32_t code) {
    EngineFrame f;
    f.block.tableNumber = table;
    f.block.fieldNumber = field;
    f.block.param1 = code;
    SendEngineRequest(er::kGetFieldAggregate, f.block);
    return f.block.realValue;
}

void VEngineCallback::RedrawField(int16_t table, int16_t field) { SendTableField(er::kRedrawField, table, field); }

uint32_t VEngineCallback::IsLocked(int16_t table) {
    EngineFrame f;
    f.block.tableNumber = table;
    SendEngineRequest(er::kLocked, f.block);
    return uint32_t(f.block.param1);
}

uint32_t VEngineCallback::GetTableMode(int16_t table, int32_t which) {
    EngineFrame f;
    f.block.tableNumber = table;
    f.block.param1 = which;
    SendEngineRequest(er::kGetTableMode, f.block);
    return uint32_t(f.block.param1);
}

bool VEngineCallback::IsTableFlagClear(int16_t table) {
    EngineFrame f;
    f.block.tableNumber = table;
    SendEngineRequest(er::kIsTableFlagClear, f.block);
    return f.block.manyToOne != 0;
}

uint32_t VEngineCallback::GetWindowProcess(uint32_t window) {
    EngineFrame f;
    f.block.handle = window;
    SendEngineRequest(er::kGetWindowProcess, f.block);
    return uint32_t(f.block.param1);
}

void VEngineCallback::GetToolBarInfo(bool* visible, int16_t* height) {
    EngineFrame f;
    SendEngineRequest(er::kGetToolBarInfo, f.block);
    if (visible) *visible = uint8_t(f.block.param1) != 0;
    if (height) *height = int16_t(f.block.param2);
}

void VEngineCallback::HideToolBar() { SendToolBar(0); }
void VEngineCallback::ShowToolBar() { SendToolBar(1); }
void VEngineCallback::ToggleToolBar() { SendToolBar(2); }

void VEngineCallback::ClearVariable(lang::LangValue& record) { ClearRecordThroughEngine(record); }

bool VEngineCallback::SetVariableValue(lang::LangValue& record, const VString& name, int16_t mode, bool flag) {
    uint8_t pascal[256];
    PutBlockText(pascal, name, 255);
    EngineFrame f;
    int16_t scope = ParseVariableName(f.block.name, pascal, mode);
    if (scope != kScopeProcess && scope != kScopeInterprocess) return false;
    ScopedPointerId<lang::LangValue> id(&record);
    f.block.handle = id.Id();
    f.block.disposeOldValue = flag ? 1 : 0;
    SendEngineRequest(scope == kScopeProcess ? er::kSetVariableValue : er::kSetInterprocessVariable, f.block);
    return f.block.error == 0;
}

void VEngineCallback::EngineCall514(int32_t id, const VString& name, int16_t mode) {
    uint8_t pascal[256];
    PutBlockText(pascal, name, 255);
    EngineFrame f;
    ParseVariableName(f.block.name, pascal, mode);
    f.block.param1 = id;
    SendEngineRequest(er::kEngineCall514, f.block);
}

void VEngineCallback::UpdateVariables() {
    EngineFrame f;
    SendEngineRequest(er::kUpdateVariables, f.block);
}

void VEngineCallback::InstallVariableChangeNotifier(uint32_t key, int32_t callback, int32_t userData, int32_t id,
                                                    const VString& name, int16_t scope) {
    uint8_t pascal[256];
    PutBlockText(pascal, name, 255);
    EngineFrame f;
    f.block.manyToOne = uint8_t(ParseVariableName(f.block.name, pascal, scope));
    f.block.handle = key;
    f.block.param1 = id;
    f.block.param2 = callback;
    f.block.param3 = userData;
    SendEngineRequest(er::kInstallVariableChangeNotifier, f.block);
}

void VEngineCallback::InstallFieldChangeNotifier(uint32_t key, int32_t callback, int32_t userData, int32_t id,
                                                 int16_t table, int16_t field) {
    EngineFrame f;
    f.block.handle = key;
    f.block.param1 = id;
    f.block.param2 = callback;
    f.block.param3 = userData;
    f.block.tableNumber = table;
    f.block.fieldNumber = field;
    SendEngineRequest(er::kInstallFieldChangeNotifier, f.block);
}

void VEngineCallback::InstallSelectionChangeNotifier(uint32_t key, int32_t callback, int32_t userData, int32_t id,
                                                     int16_t table) {
    EngineFrame f;
    f.block.handle = key;
    f.block.param1 = id;
    f.block.param2 = callback;
    f.block.param3 = userData;
    f.block.tableNumber = table;
    SendEngineRequest(er::kInstallSelectionChangeNotifier, f.block);
}

void VEngineCallback::ChangeNotifierCall(uint32_t key, int32_t id) { SendNotifier(er::kChangeNotifierCall, key, id); }

void VEngineCallback::ChangeNotifierCall539(uint32_t key, int32_t id) {
    SendNotifier(er::kChangeNotifierCall539, key, id);
}
