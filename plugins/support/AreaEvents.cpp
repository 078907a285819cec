// Plug-in areas: the event record of an area call read, the replies
// written into it, and the few requests an area sends during an event.
// The area-call array holds four native pointers: the event record, the
// rectangle, the name (a length-prefixed string in 32 bytes) and the
// reference cell.
#include <cstddef>
#include <cstring>
#include <initializer_list>

#include "plugins/support/Internal.h"

namespace q7plugin {

namespace {

// The replies that go into the event's message field. The drop and properties replies below go
// into its answer field instead.
constexpr int32_t kNotTaken = 112, kRunAreaMethod = 301, kNextField = 110, kPreviousField = 111;
constexpr int32_t kTakesFocus = 101, kRefused = 103, kDrawsInDesign = 102;
constexpr int16_t kPropertiesRead = 0x600;
constexpr int16_t kDropAllowed = 0x4F4B, kDropRefused = 0x4E4F;
constexpr int32_t kPropertiesWords = 14;
// These two index the 32-bit words of PA_PluginProperties; the kDrag offsets below count bytes.
constexpr int32_t kAdvancedValueWord = 4, kAdvancedSizeWord = 5;
// The name is length-prefixed: its length is at 40 and its text at 41 to 71, so 31 characters end
// just before the interprocess flag at 72.
constexpr int32_t kDragIndex = 22, kDragName = 40, kDragInterprocess = 72, kDragField = 74, kDragTable = 76;
constexpr int32_t kDragLongValue = 1024;
constexpr int32_t kAreaHandlerKind = 6642;
constexpr int32_t kFourCharMACH = 0x4D414348;  // 'MACH'

void** AreaCall(PA_PluginParameters params) {
    return params && params->params ? static_cast<void**>(params->params) : nullptr;
}

// The pointer is to the engine's own record, not a copy, so what the answering functions write
// through it is the reply.
AreaEventRecord* Event(PA_PluginParameters params) {
    void** call = AreaCall(params);
    return call ? static_cast<AreaEventRecord*>(call[0]) : nullptr;
}

int16_t EventCode(PA_PluginParameters params) {
    const AreaEventRecord* e = Event(params);
    return e ? e->event : int16_t(-1);
}

// The checked functions' test: 0 at a served event, 4005 at another.
AreaEventRecord* Served(PA_PluginParameters params, std::initializer_list<int16_t> events) {
    // A call without a record ends with the same error as a wrong event. Callers that return 0 or
    // false for both a real value and a refusal rely on the last error set here to tell them
    // apart.
    AreaEventRecord* e = Event(params);
    if (e != nullptr)
        for (int16_t code : events)
            if (e->event == code) {
                SetLastError(0);
                return e;
            }
    SetLastError(kErrWrongAreaEvent);
    return nullptr;
}

// The block an event carries is a native address, too wide for message
// alone: it spans message and data (offsets 2 to 9), or for event 26 data
// and the position words (6 to 13), little-endian. Null when none came.
template <typename T>
T* CarriedBlock(const AreaEventRecord& e, bool inData) {
    // Copied bytewise, since offsets 2 and 6 are not aligned for an 8-byte read. With inData false
    // the address shares its bytes with message and data, so the block must be read before a reply
    // is written there: PA_DontTakeEvent, for one, would overwrite the low half of the address.
    uint64_t address = 0;
    std::memcpy(&address, reinterpret_cast<const uint8_t*>(&e) + (inData ? 6 : 2), 8);
    return reinterpret_cast<T*>(uintptr_t(address));
}

uint8_t DragByte(const PA_DragAndDropInfo& info, int32_t at) { return info.bytes[at]; }
int16_t DragWord(const PA_DragAndDropInfo& info, int32_t at) {
    int16_t n = 0;
    // The copy needs no alignment of the byte array, and keeps the sign of the number.
    std::memcpy(&n, info.bytes + at, 2);
    return n;
}

}  // namespace

}  // namespace q7plugin

using namespace q7plugin;

// ---- reading the call ---------------------------------------------------------

int16_t PA_GetAreaEvent(PA_PluginParameters params) { return EventCode(params); }

// No event is checked here or in the name and reference functions, and they leave the last error
// alone. Without a rectangle the result is all zeros.
PA_Rect PA_GetAreaRect(PA_PluginParameters params) {
    PA_Rect r{};
    void** call = AreaCall(params);
    if (call && call[1]) std::memcpy(&r, call[1], sizeof r);
    return r;
}

void PA_GetAreaName(PA_PluginParameters params, char* buffer) {
    void** call = AreaCall(params);
    if (!call || !call[2] || !buffer) return;
    uint8_t pascal[32];
    std::memcpy(pascal, call[2], sizeof pascal);
    // A length byte can say up to 255, but the copy holds only 31 characters after it; the cap
    // keeps StringFromEngine within it.
    if (pascal[0] > 31) pascal[0] = 31;
    StringFromEngine(pascal, buffer);
}

int32_t PA_GetAreaReference(PA_PluginParameters params) {
    void** call = AreaCall(params);
    int32_t value = 0;
    // A missing cell reads as 0, the same as a cell that holds 0.
    if (call && call[3]) std::memcpy(&value, call[3], 4);
    return value;
}

void PA_SetAreaReference(PA_PluginParameters params, int32_t value) {
    void** call = AreaCall(params);
    // The value goes into the engine's cell, where PA_GetAreaReference reads it; without a cell it
    // is dropped with no error.
    if (call && call[3]) std::memcpy(call[3], &value, 4);
}

void PA_GetClick(PA_PluginParameters params, int16_t* x, int16_t* y) {
    const AreaEventRecord* e = Served(params, {eAE_MouseDown, eAE_MouseUp, eAE_MouseWheel, eAE_EngineMouse});
    // At another event both positions are set to 0 rather than left as they were; the last error
    // tells this from a real click at 0, 0.
    if (x) *x = e ? e->h : int16_t(0);
    if (y) *y = e ? e->v : int16_t(0);
}

int16_t PA_GetMouseWheelIncrement(PA_PluginParameters params) {
    const AreaEventRecord* e = Served(params, {eAE_MouseWheel});
    // Only the low 16 bits count, and they are signed: 0x0000FFFF gives -1.
    return e ? int16_t(e->message & 0xFFFF) : int16_t(0);
}

bool PA_IsActivated(PA_PluginParameters params) {
    const AreaEventRecord* e = Served(params, {eAE_Select});
    // Being at the select event is not enough: data must also be 1. False with a last error of 0
    // means the event came with another value.
    return e && e->data == 1;
}

bool PA_IsDeActivated(PA_PluginParameters params) {
    const AreaEventRecord* e = Served(params, {eAE_Deselect});
    return e && e->data == 1;
}

void PA_GetPageChange(PA_PluginParameters params, int16_t* a, int16_t* b) {
    const AreaEventRecord* e = Served(params, {eAE_PageChange});
    // The two numbers lie apart in the record: the first in a position word, the second in the low
    // half of data.
    if (a) *a = e ? e->h : int16_t(0);
    if (b) *b = e ? int16_t(e->data & 0xFFFF) : int16_t(0);
}

void PA_GetPluginProperties(PA_PluginParameters params, PA_PluginProperties* properties) {
    AreaEventRecord* e = Served(params, {eAE_Init, eAE_PropertiesRead, eAE_EditAdvancedProperties, eAE_DesignUpdate});
    if (!e) return;
    // At eAE_DesignUpdate the address starts at data, which leaves message free for the reply of
    // PA_CustomizeDesignMode; the two calls can then come in either order.
    const auto* block = CarriedBlock<const PA_PluginProperties>(*e, e->event == eAE_DesignUpdate);
    if (properties && block) std::memcpy(properties, block, sizeof *properties);
    // The reply is given even when properties is null or no block came. At
    // eAE_EditAdvancedProperties it is left to PA_SetAdvancedProperties, which knows whether
    // anything was changed.
    if (e->event == eAE_Init || e->event == eAE_PropertiesRead) e->answer = kPropertiesRead;
}

int32_t PA_GetAdvancedPropertiesToDispose(PA_PluginParameters params) {
    const AreaEventRecord* e = Served(params, {eAE_DisposeAdvancedProperties});
    return e ? e->message : 0;
}

void PA_GetAdvancedProperties(const PA_PluginProperties* properties, int32_t* value, int32_t* size) {
    // This reads the caller's copy, usually filled by PA_GetPluginProperties, so it needs no event
    // and sets no error. A null copy gives zeros.
    if (value) *value = properties ? properties->words[kAdvancedValueWord] : 0;
    if (size) *size = properties ? properties->words[kAdvancedSizeWord] : 0;
}

PA_DragAndDropInfo PA_GetDragAndDropInfo(PA_PluginParameters params) {
    // The caller gets a copy that does not depend on the engine's block. When none came it stays
    // all zeros, which PA_GetDragAndDropKind answers with -1.
    PA_DragAndDropInfo info{};
    const AreaEventRecord* e = Served(params, {eAE_AllowDrop, eAE_Drop});
    if (e)
        if (const auto* block = CarriedBlock<const PA_DragAndDropInfo>(*e, false)) std::memcpy(&info, block, sizeof info);
    return info;
}

void PA_GetDragPositions(PA_PluginParameters params, PA_Rect* rectangle, int16_t* x, int16_t* y) {
    const AreaEventRecord* e = Served(params, {eAE_DragOver});
    // The rectangle's address fills message and data, and the position comes in the words after
    // them, so both can be read from one record.
    const auto* block = e ? CarriedBlock<const PA_Rect>(*e, false) : nullptr;
    if (rectangle) {
        *rectangle = PA_Rect{};
        if (block) std::memcpy(rectangle, block, sizeof *rectangle);
    }
    if (x) *x = e ? e->h : int16_t(0);
    if (y) *y = e ? e->v : int16_t(0);
}

int32_t PA_GetDragAndDropKind(PA_DragAndDropInfo information) {
    // The order matters, as a field comes with its table: a name gives 0 whatever the numbers are;
    // then table 3 with field 5 gives 2, and table 3 with field 0 gives 1. Testing the table first
    // would report each field of a table as the table.
    if (DragByte(information, kDragName) != 0) return 0;
    if (DragWord(information, kDragField) != 0) return 2;
    if (DragWord(information, kDragTable) >= 1) return 1;
    return -1;
}

void PA_GetDragAndDropTableField(PA_DragAndDropInfo information, int16_t* table, int16_t* field) {
    if (table) *table = DragWord(information, kDragTable);
    if (field) *field = DragWord(information, kDragField);
}

PA_Variable PA_GetDragAndDropVariable(PA_DragAndDropInfo information, int32_t* index) {
    SetLastError(0);
    if (index) *index = 0;
    PA_Variable value{};
    // A drag without a name returns this undefined value with a last error of 0, and no request is
    // sent.
    value.kind = eVK_Undefined;
    const uint8_t length = DragByte(information, kDragName);
    if (length == 0) return value;
    Block b;
    // A longer length is cut to the 31 characters the record has room for, so the copy below stops
    // before the interprocess flag.
    b.name[0] = length < 32 ? length : 31;
    std::memcpy(b.name + 1, information.bytes + kDragName + 1, b.name[0]);
    // The request names value by this id rather than by its address, so out has to exist before
    // the send and until it is done.
    const AddressId out(&value, kAddressValue);
    b.handle = out.Id();
    SendQuietly(DragByte(information, kDragInterprocess) != 0 ? kReqGetInterprocessVariable : kReqGetVariable, b);
    // Offset 22 is not a multiple of 4, hence the copy. The index comes from the drag record, not
    // from the reply, so it is given even when the request fails.
    if (index) std::memcpy(index, information.bytes + kDragIndex, 4);
    // The request's own error is passed on, so a variable that could not be read can be told from
    // one that is undefined.
    SetLastError(b.error);
    return value;
}

int32_t PA_GetWebDataToDispose(PA_PluginParameters params) {
    const AreaEventRecord* e = Served(params, {eAE_WebDisposeData});
    if (!e) return 0;
    int32_t value = 0;
    // These are the same four bytes, across both position words, in which SendWebData stores
    // toDispose.
    std::memcpy(&value, reinterpret_cast<const uint8_t*>(e) + offsetof(AreaEventRecord, v), 4);
    return value;
}

// ---- answering ------------------------------------------------------------------

void PA_DontTakeEvent(PA_PluginParameters params) {
    // Taken at any event, unlike the replies below, and without touching the last error.
    if (AreaEventRecord* e = Event(params)) e->message = kNotTaken;
}

void PA_CallPluginAreaMethod(PA_PluginParameters params) {
    // This reply, the two field moves and PA_DontTakeEvent share message, so the last one called
    // in an event wins.
    if (AreaEventRecord* e = Served(params, {eAE_Idle, eAE_MouseDown, eAE_KeyDown, eAE_AutoKey}))
        e->message = kRunAreaMethod;
}

void PA_GotoNextField(PA_PluginParameters params) {
    if (AreaEventRecord* e = Served(params, {eAE_Idle, eAE_MouseDown, eAE_KeyDown, eAE_AutoKey}))
        e->message = kNextField;
}

void PA_GotoPreviousField(PA_PluginParameters params) {
    if (AreaEventRecord* e = Served(params, {eAE_Idle, eAE_MouseDown, eAE_KeyDown, eAE_AutoKey}))
        e->message = kPreviousField;
}

void PA_SetAreaFocusable(PA_PluginParameters params, bool focusable) {
    if (AreaEventRecord* e = Served(params, {eAE_IsFocusable})) e->message = focusable ? kTakesFocus : 0;
}

void PA_AcceptSelect(PA_PluginParameters params, bool accept) {
    // Accepting writes 0, which also takes back an earlier refusal in the same event.
    if (AreaEventRecord* e = Served(params, {eAE_Select})) e->message = accept ? 0 : kRefused;
}

void PA_AcceptDeselect(PA_PluginParameters params, bool accept) {
    if (AreaEventRecord* e = Served(params, {eAE_Deselect})) e->message = accept ? 0 : kRefused;
}

void PA_CustomizeDesignMode(PA_PluginParameters params) {
    if (AreaEventRecord* e = Served(params, {eAE_DesignUpdate})) e->message = kDrawsInDesign;
}

void PA_SetAdvancedProperties(PA_PluginParameters params, int32_t value, int32_t size) {
    AreaEventRecord* e = Served(params, {eAE_EditAdvancedProperties});
    if (!e) return;
    // The block is the engine's own, changed in place; the copy from PA_GetPluginProperties is not
    // updated.
    auto* block = CarriedBlock<PA_PluginProperties>(*e, false);
    if (block == nullptr) {
        // With no block nothing can be stored, so the answer is 0 rather than the code for
        // properties given.
        e->answer = 0;
        return;
    }
    block->words[kAdvancedValueWord] = value;
    block->words[kAdvancedSizeWord] = size;
    e->answer = kPropertiesRead;
}

void PA_SetAdvancedPropertiesEditable(PA_PluginParameters params, bool editable) {
    // Yes is answered with the event's own code, no with 0.
    if (AreaEventRecord* e = Served(params, {eAE_AdvancedPropertiesEditable}))
        e->message = editable ? eAE_AdvancedPropertiesEditable : 0;
}

void PA_SetMenuIcon(PA_PluginParameters params, int16_t icon) {
    if (AreaEventRecord* e = Served(params, {eAE_MenuIcon})) {
        // The event's code in message goes with the icon number in data; both are written
        // together.
        e->message = eAE_MenuIcon;
        e->data = icon;
    }
}

void PA_AllowDrop(PA_PluginParameters params, bool allow) {
    // The reply goes into answer, so the drag block's address in message and data stays whole and
    // PA_GetDragAndDropInfo still works afterwards.
    if (AreaEventRecord* e = Served(params, {eAE_AllowDrop})) e->answer = allow ? kDropAllowed : kDropRefused;
}

void PA_CustomizeDragOver(PA_PluginParameters params) {
    if (AreaEventRecord* e = Served(params, {eAE_DragOver})) e->answer = 1;
}

void PA_RequestRedraw(PA_PluginParameters params) {
    if (AreaEventRecord* e = Served(params, {eAE_AllowRedraw})) e->answer = 1;
}

void PA_PublishWebPicture(PA_PluginParameters params, bool asPicture) {
    // PA_SendHTML answers the same event with 1 in this field, so the later of the two calls
    // decides.
    if (AreaEventRecord* e = Served(params, {eAE_WebPublish})) e->answer = asPicture ? 3 : 2;
}

namespace {

void SendWebData(AreaEventRecord* e, int32_t toDispose, int32_t data, int32_t length, int16_t answer) {
    // The fields shift by one: message takes the data and data takes the length. The value to
    // dispose of needs 32 bits and so covers the two 16-bit position words.
    e->message = data;
    e->data = length;
    std::memcpy(reinterpret_cast<uint8_t*>(e) + offsetof(AreaEventRecord, v), &toDispose, 4);
    e->answer = answer;
}

}  // namespace

void PA_SendHTML(PA_PluginParameters params, int32_t toDispose, int32_t data, int32_t length) {
    if (AreaEventRecord* e = Served(params, {eAE_WebPublish})) SendWebData(e, toDispose, data, length, 1);
}

void PA_SendWebPicture(PA_PluginParameters params, int32_t toDispose, int32_t data, int32_t length, int16_t kind) {
    // The picture's kind takes the place in answer where PA_SendHTML puts 1.
    if (AreaEventRecord* e = Served(params, {eAE_WebPublishPicture})) SendWebData(e, toDispose, data, length, kind);
}

// ---- requests -------------------------------------------------------------------

void PA_DragAndDrop(int16_t x, int16_t y, bool flag, PA_DragAndDropInfo information) {
    // The id names this function's own copy of the record, so the caller's is not changed.
    const AddressId info(&information, kAddressBytes);
    Block b;
    b.param1 = info.Field();
    // The flag goes inverted: true sends 0 and false sends -1.
    b.param2 = flag ? 0 : -1;
    b.param3 = x;
    b.param4 = y;
    b.longValue = kDragLongValue;
    SendQuietly(kReqDragAndDrop, b);
    SetLastError(0);
}

int32_t PA_GetUpdateHDC() {
    Block b;
    Send(kReqGetWindowHandles, b);
    // The request has no parameters; the same block carries the reply back.
    return b.param1;
}

void PA_SetPluginAreaClipMode(int32_t reference, char flag) {
    Block b;
    b.handle = uint32_t(reference);
    // The cast keeps a negative char from being widened with its sign.
    b.manyToOne = uint8_t(flag);
    Send(kReqSetPluginAreaClipMode, b);
}

void PA_GotoArea(const char* name) {
    Block b;
    StringToEngine(name, b.name);
    // The engine takes the name without its interprocess prefix and learns of it from param1, so
    // the name must be in the block before this test.
    if (StripInterprocessPrefix(b.name)) b.param1 = 1;
    SendQuietly(kReqGotoArea, b);
    SetLastError(0);
}

void PA_DialQ7SetAreaHandler(int32_t dialog, const char* objectName, int32_t value, int32_t handler) {
    Block b;
    b.param1 = dialog;
    b.param2 = kAreaHandlerKind;
    b.param3 = kFourCharMACH;
    // The handler and the caller's value travel in separate fields; the kind and the
    // four-character code are the same for each call.
    b.handle = uint32_t(handler);
    b.longValue = value;
    PutObjectName(b, objectName);
    SendQuietly(kReqDialogSetAreaHandler, b);
    SetLastError(0);
}

void PA_DialQ7RedrawExternalArea(int32_t dialog, const char* objectName) {
    Block b;
    b.param1 = dialog;
    PutObjectName(b, objectName);
    SendQuietly(kReqDialogRedrawExternalArea, b);
    SetLastError(0);
}

void PA_DialQ7GetDragInfo(int32_t dialog, char* sourceName, int16_t* a, int16_t* b2, int32_t* c, char* targetName,
                          int16_t* d, int16_t* e) {
    Block b;
    b.param1 = dialog;
    SendQuietly(kReqDialogGetDragInfo, b);
    if (sourceName) {
        // The two names come in different forms: the source's in string has to be made
        // length-prefixed first, while the target's in name already is.
        uint8_t pascal[kMaxPascalLength + 1];
        PutPascal(pascal, b.string, 80);
        StringFromEngine(pascal, sourceName);
    }
    if (targetName) StringFromEngine(b.name, targetName);
    // Two 16-bit numbers share one parameter, the first in the high half: 0x00030005 gives 3 and
    // 5. The unsigned cast keeps the shift from bringing in sign bits. The parameter for the
    // target is split the same way.
    if (a) *a = int16_t(uint32_t(b.param2) >> 16);
    if (b2) *b2 = int16_t(b.param2 & 0xFFFF);
    if (c) *c = b.param3;
    if (d) *d = int16_t(uint32_t(b.param4) >> 16);
    if (e) *e = int16_t(b.param4 & 0xFFFF);
    SetLastError(0);
}
