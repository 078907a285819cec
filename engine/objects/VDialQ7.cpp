// The engine dialog: construction into the dialog list, the pending-update
// bracket, the operations on the dialog's variables, arrays and objects,
// and the window geometry. Each operation is one request on the dialog.
#include "engine/objects/VDialQ7.h"

#include <cstdarg>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/objects/DialogRequests.h"
#include "engine/objects/EngineBinding.h"
#include "engine/objects/EngineRequests.h"
#include "engine/objects/EngineValueHooks.h"
#include "engine/objects/LangValueBridge.h"
#include "engine/objects/MultiSortArrays.h"
#include "engine/objects/VArrayValue.h"
#include "engine/objects/VEngine.h"
#include "toolbox/containers/VListOf.h"
#include "toolbox/resources/CommandResources.h"
#include "toolbox/values/LangValueLayout.h"

namespace dr = dialog_request;

namespace {

// The name as the short string carries it: NUL-terminated, 80 characters
// at most. A longer name is refused, never cut, so that no other object
// that shares its first 80 characters is acted on.
bool PutDialogObjectName(EngineBlock& block, const char* name) {
    if (!name) {
        block.stringValue[0] = 0;
        return true;
    }
    size_t n = std::strlen(name);
    if (n > size_t(kDialogObjectNameMax)) return false;
    std::memcpy(block.stringValue, name, n);
    block.stringValue[n] = 0;
    return true;
}

void GetDialogBlockName(VString& out, const uint8_t* field, int32_t size) { GetBlockText(out, field, size); }

}  // namespace

// ---- construction

VDialQ7::VDialQ7(IDialogOwner* owner, const char* name, bool privateVariables) : fOwner(owner) {
    fName.FromCString(name ? name : "", kCharSetAnsi);
    if (auto newCommandMgr = GetDialogToolkitHooks().newCommandMgr) fCommands = newCommandMgr();
    EngineFrame f;
    Send(privateVariables ? dr::kNewDialog : dr::kNewDialogSharedVariables, f.block);
    fDialogRef = uint32_t(f.block.param1);
    fSelfId = mac::RegisterPointer(this);
    SetUserData(int32_t(fSelfId));
    if (auto* list = GetEngineDialogList()) list->AddTail(this);
}

VDialQ7::~VDialQ7() {
    EngineFrame f;
    Send(dr::kCloseDialog, f.block);
    fAreas.RemoveAll(false);
    fShortcuts.RemoveAll(false);
    delete fCommands;
    DisposeHierarchicalLists();
    // A dialog made before the list was made anew is not in the new one.
    if (auto* list = GetEngineDialogList(); list && list->Find(this) > 0) list->Remove(this, true);
    if (fSelfId) mac::UnregisterPointer(fSelfId);
    if (fModelessCallbackId) mac::UnregisterPointer(fModelessCallbackId);
    for (mac::PointerId id : fAreaHandlerIds) mac::UnregisterPointer(id);
}

VDialQ7* VDialQ7::FromDialogRef(uint32_t dialogRef) {
    if (!dialogRef) return nullptr;
    EngineFrame f;
    f.block.param1 = int32_t(dialogRef);
    SendEngineRequest(dr::kGetUserData, f.block);
    VDialQ7* dialog = mac::PointerFromId<VDialQ7>(uint32_t(f.block.param2));
    if (!dialog) return nullptr;
    auto* list = GetEngineDialogList();
    return list && list->Find(dialog) > 0 ? dialog : nullptr;
}

void VDialQ7::Send(int16_t request, EngineBlock& block) {
    block.param1 = int32_t(fDialogRef);
    SendEngineRequest(request, block);
}

bool VDialQ7::SendNamed(int16_t request, const char* name, EngineBlock& block, bool bracket) {
    if (!PutDialogObjectName(block, name)) return false;
    if (bracket) BeginUpdateVariables();
    Send(request, block);
    return true;
}

void VDialQ7::OnDataChange(const VString& name, int16_t page) {
    fInDataChange = 1;
    DoObjectEvent(name, page);
    fInDataChange = 0;
}

void VDialQ7::SetVisible(bool visible) {
    if (fWindow) {
        if (visible)
            mac::ShowWindow(fWindow);
        else
            mac::HideWindow(fWindow);
    }
    fHidden = visible ? 0 : 1;
}

// ---- pending-update bracket

void VDialQ7::BeginUpdateVariables() {
    if (fState != kDialogOpen) return;
    fState = kDialogOpenPendingUpdate;
    EngineFrame f;
    Send(dr::kBeginUpdateVariables, f.block);
}

void VDialQ7::EndUpdateVariables() {
    if (fState < kDialogOpenPendingUpdate) return;
    fState = kDialogOpen;
    EngineFrame f;
    Send(dr::kEndUpdateVariables, f.block);
}

// ---- dialog, pages, objects

void VDialQ7::SetTimer(int32_t period, int32_t start) {
    EngineFrame f;
    f.block.param2 = period;
    f.block.param3 = start;
    Send(dr::kSetTimer, f.block);
}

int16_t VDialQ7::GetCurrentPage() {
    EngineFrame f;
    Send(dr::kGetCurrentPage, f.block);
    return int16_t(f.block.param2);
}

void VDialQ7::GotoPage(int16_t page) {
    EngineFrame f;
    f.block.param2 = page;
    Send(dr::kGotoPage, f.block);
}

void VDialQ7::SetUserData(int32_t value) {
    EngineFrame f;
    f.block.param2 = value;
    Send(dr::kSetUserData, f.block);
}

int32_t VDialQ7::GetUserData() {
    EngineFrame f;
    Send(dr::kGetUserData, f.block);
    return f.block.param2;
}

void VDialQ7::RedrawArea(const char* name) {
    EngineFrame f;
    SendNamed(dr::kRedrawArea, name, f.block, true);
}

void VDialQ7::ShowHideVariable(const char* name, bool visible) {
    EngineFrame f;
    f.block.param2 = visible ? 1 : 0;
    if (SendNamed(dr::kShowHideVariable, name, f.block, true)) Send(dr::kShowHideObject, f.block);
}

void VDialQ7::ShowHideObject(const char* name, bool visible) {
    EngineFrame f;
    f.block.param2 = visible ? 1 : 0;
    SendNamed(dr::kShowHideObject, name, f.block, true);
}

void VDialQ7::SetEnable(const char* name, bool enabled) {
    EngineFrame f;
    f.block.manyToOne = enabled ? 1 : 0;
    SendNamed(dr::kSetEnable, name, f.block, true);
}

void VDialQ7::SetEnterable(const char* name, bool enterable) {
    EngineFrame f;
    f.block.manyToOne = enterable ? 1 : 0;
    SendNamed(dr::kSetEnterable, name, f.block, true);
}

bool VDialQ7::TestObject(const char* name) {
    EngineFrame f;
    return SendNamed(dr::kTestObject, name, f.block, false) && f.block.manyToOne != 0;
}

void VDialQ7::HighlightText(const char* name, int32_t start, int32_t end) {
    EngineFrame f;
    f.block.param2 = start;
    f.block.param3 = end;
    SendNamed(dr::kHighlightText, name, f.block, true);
}

void VDialQ7::GotoVariable(const char* name) {
    EngineFrame f;
    SendNamed(dr::kGotoVariable, name, f.block, true);
}

void VDialQ7::AllowHorizontalResize(bool allowed) {
    EngineFrame f;
    f.block.param2 = allowed ? 1 : 0;
    Send(dr::kAllowHorizontalResize, f.block);
}

// ---- variables

void VDialQ7::SetLong(const char* name, int32_t value) {
    EngineFrame f;
    f.block.longValue = value;
    SendNamed(dr::kSetLong, name, f.block, true);
}

int32_t VDialQ7::GetLong(const char* name) {
    EngineFrame f;
    return SendNamed(dr::kGetLong, name, f.block, false) ? f.block.longValue : 0;
}

void VDialQ7::SetReal(const char* name, double value) {
    EngineFrame f;
    f.block.realValue = value;
    SendNamed(dr::kSetReal, name, f.block, true);
}

double VDialQ7::GetReal(const char* name) {
    EngineFrame f;
    return SendNamed(dr::kGetReal, name, f.block, false) ? f.block.realValue : 0.0;
}

void VDialQ7::SetString(const char* name, const VString& text) {
    EngineFrame f;
    PutBlockText(f.block.name, text, 255);
    SendNamed(dr::kSetString, name, f.block, true);
}

void VDialQ7::SetPString(const char* name, const uint8_t* pascalText) {
    EngineFrame f;
    if (pascalText) std::memcpy(f.block.name, pascalText, size_t(pascalText[0]) + 1);
    SendNamed(dr::kSetString, name, f.block, true);
}

void VDialQ7::ClearString(const char* name) {
    EngineFrame f;
    SendNamed(dr::kSetString, name, f.block, true);
}

void VDialQ7::GetString(const char* name, VString& out) {
    EngineFrame f;
    SendNamed(dr::kGetString, name, f.block, false);
    GetDialogBlockName(out, f.block.name, int32_t(sizeof f.block.name));
}

void VDialQ7::GetLastObject(VString& out) {
    EngineFrame f;
    Send(dr::kGetLastObject, f.block);
    GetDialogBlockName(out, f.block.name, int32_t(sizeof f.block.name));
}

Handle VDialQ7::MakeTextHandle(const VString& text, VIntlMgr* intl) {
    // Converted outside the heap of handles, so the handle takes only the
    // text's bytes.
    const int32_t capacity = std::min<int32_t>(2 * text.GetLength() + 1, 32000);
    std::vector<char> converted(size_t(capacity), '\0');
    text.ToCString(converted.data(), capacity, kCharSetMac, intl);
    const int32_t length = int32_t(strnlen(converted.data(), size_t(capacity)));
    Handle h = mac::NewHandle(length);
    if (!h) return 0;
    if (length > 0) std::memcpy(mac::HandleData(h), converted.data(), size_t(length));
    return h;
}

void VDialQ7::ReadTextHandle(Handle h, VString& out) {
    out.FromCString("", kCharSetMac);
    if (!h || !mac::IsValidHandle(h)) return;
    out.FromHandle(h, kCharSetMac);
    mac::DisposeHandle(h);
}

void VDialQ7::SetText(const char* name, const VString& text, VIntlMgr* intl) {
    if (name && std::strlen(name) > size_t(kDialogObjectNameMax)) return;
    Handle h = MakeTextHandle(text, intl);
    if (!h) return;
    EngineFrame f;
    f.block.handle = h;
    SendNamed(dr::kSetText, name, f.block, true);
}

void VDialQ7::ClearText(const char* name) {
    EngineFrame f;
    SendNamed(dr::kSetText, name, f.block, true);
}

void VDialQ7::GetText(const char* name, VString& out) {
    EngineFrame f;
    SendNamed(dr::kGetText, name, f.block, false);
    ReadTextHandle(Handle(f.block.handle), out);
}

void VDialQ7::GetEditedText(VString& out) {
    EngineFrame f;
    Send(dr::kGetEditedText, f.block);
    ReadTextHandle(Handle(f.block.handle), out);
}

void VDialQ7::SetMinimumReal(const char* name, double v) {
    EngineFrame f;
    f.block.param2 = kBoundKindReal;
    f.block.realValue = v;
    SendNamed(dr::kSetMinimum, name, f.block, true);
}

void VDialQ7::SetMaximumReal(const char* name, double v) {
    EngineFrame f;
    f.block.param2 = kBoundKindReal;
    f.block.realValue = v;
    SendNamed(dr::kSetMaximum, name, f.block, true);
}

void VDialQ7::SetMaximumDate(const char* name, const VDateRecord& date) {
    EngineFrame f;
    f.block.param2 = kBoundKindDate;
    f.block.day = date.day;
    f.block.month = date.month;
    f.block.year = date.year;
    SendNamed(dr::kSetMaximum, name, f.block, true);
}

void VDialQ7::ClearMinimum(const char* name, bool bracket) {
    EngineFrame f;
    f.block.param2 = kBoundKindNone;
    SendNamed(dr::kSetMinimum, name, f.block, bracket);
}

void VDialQ7::ClearMaximum(const char* name, bool bracket) {
    EngineFrame f;
    f.block.param2 = kBoundKindNone;
    SendNamed(dr::kSetMaximum, name, f.block, bracket);
}

void VDialQ7::SetDate(const char* name, const VDateRecord& date) {
    EngineFrame f;
    f.block.day = date.day;
    f.block.month = date.month;
    f.block.year = date.year;
    SendNamed(dr::kSetDate, name, f.block, true);
}

void VDialQ7::SetTime(const char* name, int32_t seconds) {
    EngineFrame f;
    f.block.longValue = seconds;
    SendNamed(dr::kSetTime, name, f.block, true);
}

int32_t VDialQ7::GetTime(const char* name) {
    EngineFrame f;
    return SendNamed(dr::kGetTime, name, f.block, true) ? f.block.longValue : 0;
}

void VDialQ7::Set3StatesCheckBox(const char* name, int32_t value) {
    EngineFrame f;
    f.block.param2 = value;
    SendNamed(dr::kSet3StatesCheckBox, name, f.block, true);
}

void VDialQ7::SetEntryFilter(const char* name, const VString& filter) {
    EngineFrame f;
    PutBlockText(f.block.name, filter, 80);
    SendNamed(dr::kSetEntryFilter, name, f.block, true);
}

void VDialQ7::SetDisplayFormat(const char* name, const VString& format) {
    EngineFrame f;
    PutBlockText(f.block.name, format, 255);
    SendNamed(dr::kSetDisplayFormat, name, f.block, true);
}

void VDialQ7::SetObjectTitle(const char* name, bool flag, const VString& title) {
    EngineFrame f;
    f.block.manyToOne = flag ? 1 : 0;
    PutBlockText(f.block.name, title, 80);
    SendNamed(dr::kSetObjectTitle, name, f.block, true);
}

void VDialQ7::UpdateObjectTitle(const char* name) {
    EngineFrame f;
    SendNamed(dr::kUpdateObjectTitle, name, f.block, false);
}

void VDialQ7::SetPictureHandle(const char* name, Handle picture, int32_t size) {
    if (name && std::strlen(name) > size_t(kDialogObjectNameMax)) return;
    if (picture) {
        // The engine's picture handle ends in six zero bytes after the data.
        mac::SetHandleSize(picture, size + 6);
        if (mac::MemError() != 0) return;
        std::memset(mac::HandleData(picture) + size, 0, 6);
    }
    EngineFrame f;
    f.block.handle = picture;
    SendNamed(dr::kSetPictureHandle, name, f.block, true);
}

void VDialQ7::SetPicture(const char* name, VValue& picture, bool drawDirectly) {
    if (name && std::strlen(name) > size_t(kDialogObjectNameMax)) return;
    Handle h = PictureToEngineHandle(picture, true, drawDirectly);
    if (!h) return;
    SetPictureHandle(name, h, mac::GetHandleSize(h));
}

void VDialQ7::SetPictureFromEmf(const char* name, Handle emf) {
    EngineFrame f;
    f.block.handle = EmfToPict(emf);
    SendNamed(dr::kSetPictureHandle, name, f.block, true);
}

bool VDialQ7::PastePicture(const char* name) {
    if (name && std::strlen(name) > size_t(kDialogObjectNameMax)) return false;
    VObject* clipboard = GetLayerClipScrap();
    auto clipboardData = GetDialogToolkitHooks().clipboardData;
    if (!clipboard || !clipboardData) return false;
    Handle h = clipboardData(*clipboard, mac::FourCharCode("PICT"));
    if (!h) return false;
    SetPictureHandle(name, h, mac::GetHandleSize(h));
    return true;
}

uint32_t VDialQ7::SaveVariables() {
    EngineFrame f;
    Send(dr::kSaveVariables, f.block);
    return uint32_t(f.block.param2);
}

void VDialQ7::RestoreVariables(uint32_t saved) {
    EngineFrame f;
    f.block.param2 = int32_t(saved);
    Send(dr::kRestoreVariables, f.block);
}

VValue* VDialQ7::GetVariableAsValue(const char* name) {
    lang::LangValue value;
    value.MakeUndefined();
    ScopedPointerId<lang::LangValue> id(&value);
    EngineFrame f;
    f.block.handle = id.Id();
    if (!SendNamed(dr::kGetVariable, name, f.block, false)) return nullptr;
    return NewValueFromLangValue(value, false, true);
}

VValue* VDialQ7::GetPictureVariable(const char* name) {
    lang::LangValue value;
    value.MakeUndefined();
    ScopedPointerId<lang::LangValue> id(&value);
    EngineFrame f;
    f.block.handle = id.Id();
    if (!SendNamed(dr::kGetVariable, name, f.block, false)) return nullptr;
    if (value.Kind() != lang::kKindPicture || !value.HandleAt(lang::kOffBlockHandle)) return nullptr;
    VValue* picture = NewValueFromLangValue(value, false, true);
    if (picture && (picture->GetValueKind() != kValueKindPicture || !PictureValueData(*picture))) {
        delete picture;
        picture = nullptr;
    }
    return picture;
}

void VDialQ7::SortArrays(bool flag, const char* name1, ...) {
    constexpr int32_t kMostArrays = 20;
    const char* names[kMostArrays];
    int32_t n = 0;
    va_list args;
    va_start(args, name1);
    for (const char* name = name1; name && n < kMostArrays; name = va_arg(args, const char*)) names[n++] = name;
    va_end(args);
    if (n == 0) return;
    MultiSortBlock block(n);
    if (!block.IsValid()) return;
    for (int32_t i = 0; i < n; ++i) {
        MultiSortEntry* entry = block.AddEntry();
        entry->scope = kScopeProcess;
        entry->element = -1;
        entry->order = i == 0 ? (flag ? kSortCodeAscending : kSortCodeDescending) : kSortCodeFollow;
        size_t length = std::min<size_t>(std::strlen(names[i]), 31);
        entry->name[0] = uint8_t(length);
        std::memcpy(entry->name + 1, names[i], length);
    }
    Send(dr::kSortArrays, block.Block());
}

int32_t VDialQ7::GetHListRowCount(const char* name) {
    EngineFrame f;
    return SendNamed(dr::kGetHListRowCount, name, f.block, true) ? f.block.param2 : 0;
}

int32_t VDialQ7::GetHListSelectedRow(const char* name) {
    EngineFrame f;
    return SendNamed(dr::kGetHListSelectedRow, name, f.block, true) ? f.block.param2 : 0;
}

void VDialQ7::SetHListSelectedRow(const char* name, int32_t row) {
    EngineFrame f;
    f.block.param2 = row;
    SendNamed(dr::kSetHListSelectedRow, name, f.block, true);
}

void VDialQ7::SetObjectRange(const char* name, int32_t a, int32_t b) {
    EngineFrame f;
    f.block.param2 = a;
    f.block.param3 = b;
    SendNamed(dr::kSetObjectRange, name, f.block, true);
}

// ---- arrays

#define Q7_NEW_ARRAY(op, request)                \
    void VDialQ7::op(const char* name) {         \
        EngineFrame f;                           \
        SendNamed(request, name, f.block, true); \
    }
Q7_NEW_ARRAY(NewArrayString, dr::kNewArrayString)
Q7_NEW_ARRAY(NewArrayLong, dr::kNewArrayLong)
Q7_NEW_ARRAY(NewArrayReal, dr::kNewArrayReal)
Q7_NEW_ARRAY(NewArrayText, dr::kNewArrayText)
Q7_NEW_ARRAY(NewArrayPicture, dr::kNewArrayPicture)
Q7_NEW_ARRAY(NewArrayDate, dr::kNewArrayDate)
Q7_NEW_ARRAY(NewArrayBoolean, dr::kNewArrayBoolean)
#undef Q7_NEW_ARRAY

void VDialQ7::SetArrayString(const char* name, int16_t index, const VString& text) {
    EngineFrame f;
    f.block.param2 = index;
    PutBlockText(f.block.name, text, 255);
    SendNamed(dr::kSetArrayString, name, f.block, true);
}

void VDialQ7::SetArrayPString(const char* name, int16_t index, const uint8_t* pascalText) {
    EngineFrame f;
    f.block.param2 = index;
    if (pascalText) std::memcpy(f.block.name, pascalText, size_t(pascalText[0]) + 1);
    SendNamed(dr::kSetArrayString, name, f.block, true);
}

void VDialQ7::GetArrayString(const char* name, int16_t index, VString& out) {
    EngineFrame f;
    f.block.param2 = index;
    SendNamed(dr::kGetArrayString, name, f.block, false);
    GetDialogBlockName(out, f.block.name, int32_t(sizeof f.block.name));
}

void VDialQ7::SetArrayLong(const char* name, int16_t index, int32_t value) {
    EngineFrame f;
    f.block.param2 = index;
    f.block.param3 = value;
    SendNamed(dr::kSetArrayLong, name, f.block, true);
}

int32_t VDialQ7::GetArrayLong(const char* name, int16_t index) {
    EngineFrame f;
    f.block.param2 = index;
    return SendNamed(dr::kGetArrayLong, name, f.block, false) ? f.block.param3 : 0;
}

void VDialQ7::SetArrayReal(const char* name, int16_t index, double value) {
    EngineFrame f;
    f.block.param2 = index;
    f.block.realValue = value;
    SendNamed(dr::kSetArrayReal, name, f.block, true);
}

double VDialQ7::GetArrayReal(const char* name, int16_t index) {
    EngineFrame f;
    f.block.param2 = index;
    return SendNamed(dr::kGetArrayReal, name, f.block, false) ? f.block.realValue : 0.0;
}

void VDialQ7::SetArrayRealFromValue(const char* name, const VValueMultiple& values) {
    if (name && std::strlen(name) > size_t(kDialogObjectNameMax)) return;
    NewArrayReal(name);
    for (int32_t i = 1; i <= values.GetCount(); ++i) SetArrayReal(name, int16_t(i), values.GetReal(i));
}

void VDialQ7::SetArrayLongFromValue(const char* name, const VValueMultiple& values) {
    if (name && std::strlen(name) > size_t(kDialogObjectNameMax)) return;
    NewArrayLong(name);
    for (int32_t i = 1; i <= values.GetCount(); ++i) SetArrayLong(name, int16_t(i), values.GetLong(i));
}

void VDialQ7::SetArrayText(const char* name, int16_t index, const VString& text, VIntlMgr* intl) {
    if (name && std::strlen(name) > size_t(kDialogObjectNameMax)) return;
    Handle h = MakeTextHandle(text, intl);
    if (!h) return;
    EngineFrame f;
    f.block.param2 = index;
    f.block.handle = h;
    SendNamed(dr::kSetArrayText, name, f.block, true);
    // The engine copies the text; the handle stays ours.
    mac::DisposeHandle(h);
}

void VDialQ7::GetArrayText(const char* name, int16_t index, VString& out) {
    out.FromCString("", kCharSetMac);
    if (name && std::strlen(name) > size_t(kDialogObjectNameMax)) return;
    // The engine fills a handle of ours: emptied first, left empty for an
    // index out of range.
    Handle h = mac::NewHandle(0);
    if (!h) return;
    EngineFrame f;
    f.block.param2 = index;
    f.block.handle = h;
    SendNamed(dr::kGetArrayText, name, f.block, true);
    ReadTextHandle(h, out);
}

void VDialQ7::SetArrayTextFromList(const char* name, const VListOf<VString*>& list) {
    if (name && std::strlen(name) > size_t(kDialogObjectNameMax)) return;
    NewArrayText(name);
    for (int32_t i = 1; i <= list.GetCount(); ++i)
        if (VString* item = list.GetAt(i)) SetArrayText(name, int16_t(i), *item, nullptr);
}

void VDialQ7::SetArrayStringFromList(const char* name, const VListOf<VString*>& list) {
    if (name && std::strlen(name) > size_t(kDialogObjectNameMax)) return;
    NewArrayString(name);
    for (int32_t i = 1; i <= list.GetCount(); ++i)
        if (VString* item = list.GetAt(i)) SetArrayString(name, int16_t(i), *item);
}

void VDialQ7::SetArrayDate(const char* name, int16_t index, const VDateRecord& date) {
    EngineFrame f;
    f.block.param2 = index;
    f.block.day = date.day;
    f.block.month = date.month;
    f.block.year = date.year;
    SendNamed(dr::kSetArrayDate, name, f.block, true);
}

void VDialQ7::SetArrayBoolean(const char* name, int16_t index, bool value) {
    EngineFrame f;
    f.block.param2 = index;
    f.block.disposeOldValue = value ? 1 : 0;
    SendNamed(dr::kSetArrayBoolean, name, f.block, true);
}

bool VDialQ7::GetArrayBoolean(const char* name, int16_t index) {
    EngineFrame f;
    f.block.param2 = index;
    return SendNamed(dr::kGetArrayBoolean, name, f.block, false) && (f.block.param3 & 0xFF) != 0;
}

void VDialQ7::SetArrayPicture(const char* name, int16_t index, VValue& picture, bool option) {
    if (name && std::strlen(name) > size_t(kDialogObjectNameMax)) return;
    Handle h = PictureToEngineHandle(picture, true, option);
    if (h) {
        int32_t size = mac::GetHandleSize(h);
        mac::SetHandleSize(h, size + 6);
        if (mac::MemError() != 0) {
            mac::DisposeHandle(h);
            h = 0;
        } else {
            std::memset(mac::HandleData(h) + size, 0, 6);
        }
    }
    EngineFrame f;
    f.block.param2 = index;
    f.block.handle = h;
    SendNamed(dr::kSetArrayPicture, name, f.block, true);
    if (h) mac::DisposeHandle(h);
}

void VDialQ7::SetArrayPictureFromResources(const char* name, int32_t count, uint32_t ids) {
    EngineFrame f;
    f.block.param2 = count;
    f.block.handle = ids;
    SendNamed(dr::kSetArrayPictureFromResources, name, f.block, true);
}

void VDialQ7::SetArrayTextFromResource(const char* name, uint32_t resourceType, int32_t resourceId) {
    EngineFrame f;
    f.block.param2 = int32_t(resourceType);
    f.block.param3 = resourceId;
    SendNamed(dr::kSetArrayTextFromResource, name, f.block, true);
}

void VDialQ7::SetArrayTextFromTableList(const char* name, int32_t flag) {
    EngineFrame f;
    f.block.param4 = flag;
    SendNamed(dr::kSetArrayTextFromTableList, name, f.block, true);
}

void VDialQ7::SetArrayTextFromFieldList(const char* name, int16_t table, int32_t a, int32_t b) {
    EngineFrame f;
    f.block.tableNumber = table;
    f.block.param2 = a;
    f.block.param4 = b;
    SendNamed(dr::kSetArrayTextFromFieldList, name, f.block, true);
}

void VDialQ7::SetArrayTextFromTTR(const char* name, Handle text, int32_t mode) {
    EngineFrame f;
    f.block.handle = text;
    f.block.param2 = mode;
    SendNamed(dr::kSetArrayTextFromTTR, name, f.block, true);
}

int32_t VDialQ7::GetArraySize(const char* name) {
    EngineFrame f;
    return SendNamed(dr::kGetArraySize, name, f.block, false) ? f.block.param2 : 0;
}

void VDialQ7::DeleteArrayElements(const char* name, int32_t start, int32_t count) {
    EngineFrame f;
    f.block.param2 = start;
    f.block.param3 = count;
    SendNamed(dr::kDeleteArrayElements, name, f.block, false);
}

int32_t VDialQ7::FindArrayString(const char* name, const VString& text, int32_t start) {
    EngineFrame f;
    PutBlockText(f.block.name, text, 255);
    f.block.param2 = start;
    return SendNamed(dr::kFindArrayString, name, f.block, false) ? f.block.param2 : -1;
}

int32_t VDialQ7::FindArrayLong(const char* name, int32_t value, int32_t start) {
    EngineFrame f;
    f.block.longValue = value;
    f.block.param2 = start;
    return SendNamed(dr::kFindArrayLong, name, f.block, false) ? f.block.param2 : -1;
}

int32_t VDialQ7::FindArrayReal(const char* name, double value, int32_t start) {
    EngineFrame f;
    f.block.realValue = value;
    f.block.param2 = start;
    return SendNamed(dr::kFindArrayReal, name, f.block, false) ? f.block.param2 : -1;
}

// ---- hierarchical lists

void VDialQ7::NewTableFieldHList(const char* name, int16_t table, int32_t a, bool b, int16_t c, bool d, int32_t e,
                                 bool virtualNames) {
    if (!name || std::strlen(name) > size_t(kDialogObjectNameMax)) return;
    VStr<80> key;
    key.FromCString(name, kCharSetAnsi);
    for (int32_t i = 1; i <= fHierarchicalLists.GetCount(); ++i) {
        auto* known = static_cast<VString*>(fHierarchicalLists.GetAt(i));
        if (known && known->CompareStrings(key, true) == 0) {
            EngineFrame old;
            known->ToCString(reinterpret_cast<char*>(old.block.stringValue), kDialogObjectNameMax + 1, kCharSetAnsi);
            Send(dr::kDisposeHList, old.block);
            fHierarchicalLists.RemoveAt(i, false);
            break;
        }
    }
    EngineFrame f;
    f.block.tableNumber = table;
    f.block.fieldNumber = c;
    f.block.param2 = a;
    f.block.manyToOne = b ? 1 : 0;
    f.block.oneToMany = d ? 1 : 0;
    f.block.param3 = e & 0xFF;
    f.block.param4 = VirtualMarker(virtualNames);
    SendNamed(dr::kNewTableFieldHList, name, f.block, true);
    auto* entry = new VStr<80>;
    if (!entry) return;
    entry->CopyFrom(key);
    fHierarchicalLists.AddTail(entry);
}

void VDialQ7::SetTableFieldHListCurrent(const char* name, int16_t table, int16_t field, uint32_t value,
                                        bool virtualNames) {
    EngineFrame f;
    f.block.tableNumber = table;
    f.block.fieldNumber = field;
    f.block.handle = value;
    f.block.param4 = VirtualMarker(virtualNames);
    SendNamed(dr::kSetTableFieldHListCurrent, name, f.block, true);
}

void VDialQ7::GetTableFieldHListCurrent(const char* name, int16_t* table, int16_t* field, uint32_t* value,
                                        bool virtualNames) {
    EngineFrame f;
    f.block.param4 = VirtualMarker(virtualNames);
    SendNamed(dr::kGetTableFieldHListCurrent, name, f.block, true);
    if (table) *table = f.block.tableNumber;
    if (field) *field = f.block.fieldNumber;
    if (value) *value = f.block.handle;
}

void VDialQ7::DisposeHierarchicalLists() {
    while (fHierarchicalLists.GetCount() > 0) {
        auto* known = static_cast<VString*>(fHierarchicalLists.GetFirst());
        EngineFrame f;
        if (known)
            known->ToCString(reinterpret_cast<char*>(f.block.stringValue), kDialogObjectNameMax + 1, kCharSetMac);
        Send(dr::kDisposeHList, f.block);
        fHierarchicalLists.RemoveAt(1, false);
    }
}

// ---- keyboard shortcuts

void VDialQ7::LoadShortcuts(VResourceFile& file, int16_t id) {
    VChainListPtrOf<VObject*> read;
    ReadShortcuts(file, id, read);
    while (read.GetCount() > 0) {
        VObject* shortcut = read.GetFirst();
        read.RemoveAt(1, true);
        fShortcuts.AddTail(shortcut);
    }
}

VObject* VDialQ7::FindShortcut(uint32_t command) const {
    auto shortcutCommand = GetDialogToolkitHooks().shortcutCommand;
    if (!shortcutCommand) return nullptr;
    for (int32_t i = 1; i <= fShortcuts.GetCount(); ++i)
        if (VObject* shortcut = fShortcuts.GetAt(i); shortcut && shortcutCommand(*shortcut) == command) return shortcut;
    return nullptr;
}

// ---- commands

void VDialQ7::LoadCommands(VResourceFile& file, int16_t id) {
    if (auto load = GetDialogToolkitHooks().loadCommands; load && fCommands) load(*fCommands, file, id);
}

VObject* VDialQ7::NewCommand(int32_t number, const VString& name) {
    auto make = GetDialogToolkitHooks().newCommand;
    return make && fCommands ? make(*fCommands, number, name) : nullptr;
}

void VDialQ7::DeleteCommand(int32_t number) {
    if (auto remove = GetDialogToolkitHooks().deleteCommand; remove && fCommands) remove(*fCommands, number);
}

VObject* VDialQ7::GetCommand(int32_t number) const {
    auto get = GetDialogToolkitHooks().getCommand;
    return get && fCommands ? get(*fCommands, number) : nullptr;
}

// ---- window geometry and appearance

void VDialQ7::SetWindowType(int16_t kind, bool optionA, bool optionB, bool closeBox) {
    if (fWindow) return;
    fCloseBox = closeBox ? 1 : 0;
    switch (kind) {
        case 1: fWindowType = 1; break;
        case 2: fWindowType = 5; break;
        case 3: fWindowType = 2; break;
        case 4: fWindowType = 3; break;
        case 5: fWindowType = optionA ? (optionB ? 8 : 0) : (optionB ? 12 : 4); break;
        case 6:
        case 7: fWindowType = int16_t((optionA ? 726 : 722) + (optionB ? 8 : 0)); break;
        default: break;
    }
}

void VDialQ7::SetBounds(int32_t left, int32_t top, int32_t width, int32_t height) {
    if (fWindow) {
        mac::MoveWindow(fWindow, int16_t(left), int16_t(top), false);
        mac::SizeWindow(fWindow, int16_t(width), int16_t(height), true);
        return;
    }
    fLeft = left;
    fTop = top;
    fWidth = width;
    fHeight = height;
}

void VDialQ7::SetTitle(const VString& title) {
    fTitle.CopyFrom(title);
    if (fWindow) {
        uint8_t pascal[256];
        title.ToPString(pascal, 255, kCharSetMac);
        mac::SetWTitle(fWindow, pascal);
    }
}

void VDialQ7::GetBounds(int32_t* left, int32_t* top, int32_t* width, int32_t* height) {
    if (fWindow) {
        mac::Rect r = mac::GetWindowBounds(fWindow);
        fLeft = r.left;
        fTop = r.top;
        fWidth = r.right - r.left;
        fHeight = r.bottom - r.top;
    }
    if (left) *left = fLeft;
    if (top) *top = fTop;
    if (width) *width = fWidth;
    if (height) *height = fHeight;
}

void VDialQ7::GetSize(int32_t* width, int32_t* height) {
    if (!fWindow) return;
    mac::Rect r = mac::GetWindowPortRect(fWindow);
    if (width) *width = r.right - r.left;
    if (height) *height = r.bottom - r.top;
}

void VDialQ7::BringToFront() {
    if (IsOpen() && !fHidden && fWindow) mac::SelectWindow(fWindow);
}

void VDialQ7::SetWindowSize(int32_t width, int32_t height) {
    if (!fWindow) return;
    int32_t w = width, h = height;
    if (width == -1 || height == -1) {
        int32_t cw = 0, ch = 0;
        GetSize(&cw, &ch);
        if (width == -1) w = cw;
        if (height == -1) h = ch;
    }
    EngineFrame f;
    f.block.param2 = w;
    f.block.param3 = h;
    Send(dr::kSetWindowSize, f.block);
}

void VDialQ7::GetObjectRect(const char* name, mac::Rect& rect) {
    rect = mac::Rect{};
    mac::Rect local{};
    ScopedPointerId<uint8_t> id(reinterpret_cast<uint8_t*>(&local));
    EngineFrame f;
    f.block.param2 = id.AsParam();
    if (SendNamed(dr::kGetVariableRect, name, f.block, false)) rect = local;
}

void VDialQ7::SetObjectRect(const char* name, const mac::Rect& rect) {
    mac::Rect r = rect;
    ScopedPointerId<uint8_t> id(reinterpret_cast<uint8_t*>(&r));
    EngineFrame f;
    f.block.param2 = id.AsParam();
    SendNamed(dr::kSetVariableRect, name, f.block, false);
}
