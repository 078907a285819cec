// The dialog requests: creating, opening, running and closing a form dialog,
// its events, objects, pages and plug-in areas, and its variables, arrays
// and hierarchical lists; also clearing and resizing any language value.
//
// Block conventions: the dialog reference is Param1 (a registry id of the
// context); a variable or object name is StringValue as a zero-terminated
// name of at most 80 characters (a longer one names nothing and is never
// cut); pointers are registry ids (rectangles, id lists and filters as
// uint8_t, values as lang::LangValue, events as mac::EventRecord, the save
// record of 215 as lang::DialogSaveRecord, routines by their own type).
// Getters clear their answer fields first, so an unknown dialog, variable
// or object answers 0, empty or undefined.
#include <algorithm>
#include <cstring>
#include <type_traits>
#include <vector>

#include "engine/objects/DialogToolkit.h"
#include "engine/objects/EngineBlock.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/WindowTable.h"
#include "language/enginecalls/EngineCallFamilies.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/ArrayValues.h"
#include "language/values/DialogObjects.h"
#include "language/values/DialogVariables.h"
#include "language/values/FormDialogs.h"
#include "language/values/LangValueOps.h"
#include "language/values/MultiArraySort.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/ObjectRegistry.h"

namespace {

using namespace lang;

// The engine's dialogs register their routines by these types and the
// requests look them up by the form dialogs' types: they must be one.
static_assert(std::is_same_v<DialogEventFilterProc, DialogEventHook>);
static_assert(std::is_same_v<ModelessEventProc, ModelessDialogCallback>);

// Searches for the terminator span one byte more than this, so a name of exactly 80 characters,
// with its NUL in the 81st byte, still counts as terminated.
constexpr int32_t kBlockNameLimit = 80;
constexpr int32_t kAreaHandlerMarker = 6642;
constexpr uint32_t kMenuType = 0x4D454E55;        // 'MENU'
constexpr uint32_t kStringListType = 0x53545223;  // 'STR#'
constexpr uint32_t kTextListType = 0x54585423;    // 'TXT#'
// Table items in the list of 235 all carry this reference; the table's number is in the item's
// parameter. In the sublists it is the other way about: the reference is the field number and the
// parameter the table.
constexpr int16_t kTableItemReference = 500;
constexpr int16_t kErrBadTable = 4001;
constexpr int16_t kErrBadField = 4003;
// This is a FieldNumber of -1 seen as 16 unsigned bits; 263 refuses it before it searches any
// list.
constexpr uint16_t kNoField = 65535;
// 201 reads its second flag only behind this tag at LongValue.
constexpr uint8_t kOpenSecondFlagTag[4] = {'5', '6', '5', '6'};

// The result may be null, so a handler that reads the context itself has to test it first; several
// handlers pass it straight on to the dialog routines instead.
FormDialogContext* DialogOfBlock(const EngineBlock& b) { return FormDialogFromRef(uint32_t(b.param1)); }

// The name in StringValue as a Pascal string; false when it names nothing
// (no NUL within 80 characters, or longer than a name can be).
bool BlockVariableName(const EngineBlock& b, uint8_t* out) {
    // The length is cleared before any test, so a caller that ignores the result holds an empty
    // Pascal string and not stack contents.
    out[0] = 0;
    const uint8_t* field = b.stringValue;
    const auto* end = static_cast<const uint8_t*>(std::memchr(field, 0, kBlockNameLimit + 1));
    if (!end) return false;
    const int32_t n = int32_t(end - field);
    // Callers hand in 32-byte buffers: a length byte and at most 31 characters. This limit is what
    // keeps the copy below inside them, so raising kMaxVarNameLength means enlarging those buffers
    // too.
    if (n == 0 || n > kMaxVarNameLength) return false;
    out[0] = uint8_t(n);
    std::memcpy(out + 1, field, size_t(n));
    return true;
}

// A zero-terminated text of at most 80 characters from StringValue.
void DialogBlockText80(const EngineBlock& b, uint8_t* out) {
    // Unlike BlockVariableName this has no variable-name limit and accepts an empty text. A text
    // without a terminator comes out empty. The length can be 80 at most, so an 82-byte buffer
    // holds it.
    out[0] = 0;
    const auto* end = static_cast<const uint8_t*>(std::memchr(b.stringValue, 0, kBlockNameLimit + 1));
    if (!end) return;
    out[0] = uint8_t(end - b.stringValue);
    std::memcpy(out + 1, b.stringValue, out[0]);
}

// Names come in through StringValue zero-terminated but answers go out as Pascal strings: "AB" is
// written as 2, 'A', 'B' and then zeros. The call wipes the incoming name, so a handler must have
// read that name before it answers here.
void PutDialogStringValue(EngineBlock& b, const uint8_t* pascal, uint8_t maximum) {
    std::memset(b.stringValue, 0, sizeof b.stringValue);
    const uint8_t n = std::min(pascal[0], maximum);
    b.stringValue[0] = n;
    std::memcpy(b.stringValue + 1, pascal + 1, n);
}

// Answers placed in Name leave StringValue alone, so the variable's name is still in the block
// after the request. The maximum is the longest text the caller of the request is to receive.
void PutDialogName(EngineBlock& b, const uint8_t* pascal, uint8_t maximum) {
    std::memset(b.name, 0, sizeof b.name);
    const uint8_t n = std::min(pascal[0], maximum);
    b.name[0] = n;
    std::memcpy(b.name + 1, pascal + 1, n);
}

uint8_t* DialogBlockBytes(uint32_t id) { return mac::PointerFromId<uint8_t>(id); }

// A rectangle is four 16-bit words in the order top, left, bottom, right. On an unknown id rect is
// left untouched: 201 relies on having zeroed it beforehand, while 393 tests the result.
bool ReadDialogRect(uint32_t id, int16_t* rect) {
    const uint8_t* bytes = DialogBlockBytes(id);
    if (!bytes) return false;
    std::memcpy(rect, bytes, 8);
    return true;
}

void WriteDialogRect(uint32_t id, const int16_t* rect) {
    if (uint8_t* bytes = DialogBlockBytes(id)) std::memcpy(bytes, rect, 8);
}

DialogEventHook* DialogBlockHook(int32_t id) { return mac::PointerFromId<DialogEventHook>(uint32_t(id)); }

// ---- Windows handed over for a modal dialog ----

// With back 0, every entry owned by from keeps from as its saved owner and
// takes to; with back 1, entries that saved from get it back.
void ReassignWindowOwners(int32_t from, int32_t to, bool back) {
    for (mac::WindowRef window = mac::FirstWindow(); window; window = mac::NextWindow(window)) {
        WindowTableEntry* entry = nullptr;
        // Windows that have no entry in the window table have no owner to change and are passed
        // over.
        if (GetWindowEntry(window, &entry, false) < 0 || !entry) continue;
        if (!back && int32_t(entry->owner) == from) {
            // The old owner is kept in the entry itself. Handing over from 3 to 5 turns owner 3
            // into owner 5 with 3 saved and the mark set; a call with back set and from 3 restores
            // 3 and clears both. An entry has room for one saved owner.
            entry->reserved1 = uint32_t(from);
            entry->reserved2[0] = 1;  // an owner is saved
            entry->owner = uint16_t(to);
        } else if (back && entry->reserved2[0] == 1 && int32_t(entry->reserved1) == from) {
            // The way back matches on the saved owner and not on the present one, so windows that
            // belonged to the other process from the start keep their owner. The value of to plays
            // no part here.
            entry->owner = uint16_t(from);
            entry->reserved1 = 0;
            entry->reserved2[0] = 0;
        }
    }
}

// ---- Lifecycle, events and objects ----

void OpenDialogRequest(EngineBlock& b) {
    uint8_t title[82];
    DialogBlockText80(b, title);
    // The zeros stand when Param2 is 0 or its id is unknown, so opening always gets a defined
    // rectangle.
    int16_t rect[4] = {};
    if (b.param2) ReadDialogRect(uint32_t(b.param2), rect);
    const bool secondFlag =
        std::memcmp(b.Bytes() + offsetof(EngineBlock, longValue), kOpenSecondFlagTag, 4) == 0 && b.oneToMany != 0;
    const int16_t windowType = int16_t(b.param3);
    // Param4 carries the context reference here because Param1 is only the answer: the id of the
    // opened dialog, or 0 when none was opened.
    FormDialogContext* context = FormDialogFromRef(uint32_t(b.param4));
    uint8_t name[256];
    // The length byte and that many characters are copied; 256 bytes are just enough for the
    // longest Pascal string, 255 characters.
    std::memcpy(name, b.name, size_t(b.name[0]) + 1);
    FormDialogContext* dialog =
        OpenFormDialog(name, title, rect, b.shortValue, windowType, b.manyToOne != 0, context, secondFlag);
    b.param1 = dialog ? int32_t(dialog->id) : 0;
}

// Runs one step of the dialog and reports where it stands. The flags differ between the event
// requests: here OneToMany is finished and ManyToOne cancelled, in 385 it is the reverse, and in
// 381 ManyToOne is finished and OneToMany says the event was the dialog's. Don't merge the
// handlers without keeping this.
void ModalDialogRequest(EngineBlock& b) {
    uint8_t hit[32] = {};
    bool cancelled = false;
    const bool finished = RunFormDialogStep(DialogOfBlock(b), hit, &cancelled, DialogBlockHook(b.param2));
    PutDialogStringValue(b, hit, 31);
    b.oneToMany = finished ? 1 : 0;
    b.manyToOne = cancelled ? 1 : 0;
}

void DispatchRequest(EngineBlock& b) {
    FormDialogContext* dialog = DialogOfBlock(b);
    const mac::EventRecord* event = mac::PointerFromId<mac::EventRecord>(uint32_t(b.param3));
    uint8_t hit[32] = {};
    bool ended = false;
    // With an unknown dialog the dispatch is skipped and every answer below is 0 or empty.
    // LongValue tells whether the dialog took the event, ShortValue whether the event ended it.
    const bool mine = dialog && DispatchFormDialogEvent(dialog, event, hit, &ended, DialogBlockHook(b.param2));
    b.longValue = mine ? 1 : 0;
    b.shortValue = ended ? 1 : 0;
    PutDialogStringValue(b, hit, 31);
    dialog = DialogOfBlock(b);  // the hook may have disposed of it
    // The two flags are read from the context looked up again, so a dialog that is gone answers 0
    // for both, even when ShortValue says that it ended.
    b.oneToMany = dialog && dialog->entry.cancelled ? 1 : 0;
    b.manyToOne = dialog && dialog->entry.finished ? 1 : 0;
}

void SaveVariablesRequest(EngineBlock& b) {
    b.param2 = 0;
    FormDialogContext* dialog = DialogOfBlock(b);
    if (!dialog) return;
    // The record has to outlive this request, since the dialog stays entered until 216 comes. It
    // therefore lives on the heap, and the id in Param2 is the caller's only hold on it; each
    // successful 215 needs a matching 216.
    auto* save = new DialogSaveRecord;
    EnterFormDialogContext(dialog, *save);
    b.param2 = int32_t(mac::RegisterPointer(save));
}

void RestoreVariablesRequest(EngineBlock& b) {
    DialogSaveRecord* save = mac::PointerFromId<DialogSaveRecord>(uint32_t(b.param2));
    FormDialogContext* dialog = mac::PointerFromId<FormDialogContext>(uint32_t(b.param1));
    if (!save) return;
    // Entries are undone innermost first; another order is refused.
    if (!dialog || dialog->saveChain != save) return;
    // The id is withdrawn before the record is deleted, so it can't lead to freed memory later.
    // After a refusal above nothing has changed: with entries A and then B, asking for A first
    // does nothing, and A can still be restored once B has been.
    mac::UnregisterPointer(uint32_t(b.param2));
    LeaveFormDialogContext(dialog, *save);
    delete save;
}

// Sets the lower (252) or upper (253) bound of a variable. Param2 gives the kind of the bound and
// decides which block fields hold its value; any other kind leaves the present bounds alone.
void BoundRequest(EngineBlock& b, bool maximum) {
    FormDialogContext* dialog = DialogOfBlock(b);
    uint8_t name[32];
    if (!dialog || !BlockVariableName(b, name)) return;
    DialogBound bound;
    switch (b.param2) {
        case kKindReal:
        case kKindTime: {
            // Reals and times both travel as a double in RealValue, and its eight bytes are stored
            // unchanged across the bound's words.
            const double real = b.realValue;
            bound.kind = uint8_t(b.param2);
            std::memcpy(bound.words, &real, 8);
            break;
        }
        case kKindDate:
            bound.kind = kKindDate;
            // Day and month share the first word, the day in the low half: 25 December 2001 gives
            // 12 * 65536 + 25 = 786457, and the second word is 2001. The casts to uint16_t stop a
            // negative day from spreading its sign bits into the month.
            bound.words[0] = uint32_t(uint16_t(b.day)) | uint32_t(uint16_t(b.month)) << 16;
            bound.words[1] = uint16_t(b.year);
            break;
        case kKindUndefined: bound.kind = kKindUndefined; break;
        default: return;
    }
    // The last argument asks for the minimum, hence the negation of maximum.
    SetDialogMinMax(dialog, name, bound, !maximum);
}

void DragInfoRequest(EngineBlock& b) {
    const DialogDragInfo info = GetDialogDragInfo(DialogOfBlock(b));
    PutDialogStringValue(b, info.sourceVariable, 31);
    PutDialogName(b, info.targetVariable, 31);
    b.param2 = info.position;
    b.param3 = info.sourceElement;
    b.longValue = info.targetElement;
    b.param4 = int32_t(info.sourceIdentity);
}

void RedrawAreaRequest(EngineBlock& b) {
    FormDialogContext* dialog = DialogOfBlock(b);
    uint8_t name[32];
    if (!dialog || !BlockVariableName(b, name)) return;
    int16_t rect[4];
    GetDialogVariableRect(dialog, name, rect);
    // An empty rectangle, or a dialog with no window yet, has nothing to redraw. Otherwise the
    // area is only marked invalid here; the drawing comes with the window's next update.
    if (rect[2] <= rect[0] || rect[3] <= rect[1] || !dialog->entry.window) return;
    mac::InvalRect(dialog->entry.window, mac::Rect{rect[0], rect[1], rect[2], rect[3]});
}

void WindowSizeRequest(EngineBlock& b) {
    FormDialogContext* dialog = DialogOfBlock(b);
    if (!dialog || !dialog->entry.window || !mac::IsWindow(dialog->entry.window)) return;
    const mac::WindowRef window = dialog->entry.window;
    mac::SizeWindow(window, int16_t(b.param2), int16_t(b.param3), true);
    // The size is measured after the change and not taken from the parameters, so the form's width
    // and height follow what the window really became.
    const mac::Rect content = mac::GetWindowPortRect(window);
    dialog->entry.formWidth = int16_t(content.right - content.left);
    dialog->entry.formHeight = int16_t(content.bottom - content.top);
    // A save chain means that the dialog's variables are entered at this moment, so the form can
    // be told of its new size at once. Otherwise the request is only noted in the context.
    if (dialog->saveChain)
        NotifyFormDialogResized(dialog, dialog->entry.formWidth, dialog->entry.formHeight, 1);
    else
        dialog->sizeRequest = 1;
}

void HighlightRequest(EngineBlock& b) {
    FormDialogContext* dialog = DialogOfBlock(b);
    if (!dialog) return;
    uint8_t name[32];
    if (BlockVariableName(b, name)) {
        // The name is optional: without a usable one, or when no object matches, the highlight
        // goes to the object that is already current. The first object whose variable name or
        // object name matches is taken.
        for (size_t i = 0; i < dialog->entry.objects.size(); ++i) {
            const DialogObject& o = dialog->entry.objects[i];
            // The comparison wants a zero-terminated name, so it reads StringValue itself and not
            // the Pascal copy; BlockVariableName has already established that the terminator is
            // there.
            if (IsVariableName(o.variableName, reinterpret_cast<const char*>(b.stringValue)) ||
                IsVariableName(o.objectName, reinterpret_cast<const char*>(b.stringValue))) {
                dialog->entry.currentObject = int32_t(i);
                break;
            }
        }
    }
    HighlightDialogText(dialog, int16_t(b.param2), int16_t(b.param3));
}

// A request with a dialog and a usable variable name; false leaves it.
#define Q7_DIALOG_AND_NAME                        \
    FormDialogContext* dialog = DialogOfBlock(b); \
    uint8_t name[32];                             \
    const bool usable = BlockVariableName(b, name) && dialog

// The result says whether the number belongs to this family, not whether the work succeeded: a
// missing dialog still answers true. That holds for the other family functions below as well,
// which lets RunDialogRequest try them in turn.
bool RunLifecycleRequest(int16_t request, EngineBlock& b) {
    switch (request) {
        case 200:
        case 449: {
            FormDialogContext* dialog = NewFormDialogContext(request == 200);
            b.param1 = dialog ? int32_t(dialog->id) : 0;
            return true;
        }
        case 201: OpenDialogRequest(b); return true;
        case 202:
        case 336: DisposeFormDialogContext(DialogOfBlock(b), false); return true;
        case 358:
            if (FormDialogContext* dialog = DialogOfBlock(b)) {
                RegisterModelessDialog(dialog, mac::PointerFromId<ModelessDialogCallback>(uint32_t(b.param2)));
                WindowTableEntry* entry = nullptr;
                if (dialog->entry.window && GetWindowEntry(dialog->entry.window, &entry, true) >= 0 && entry) {
                    // Only a live process can own the window; a kind given as
                    // four characters leaves the layering kind its window
                    // type gave, which activation and layering rest on.
                    if (b.param3 > 0 && b.param3 <= INT16_MAX && IsProcessAlive(int16_t(b.param3)))
                        entry->owner = uint16_t(b.param3);
                    if (b.param4 > 0 && b.param4 <= kPassiveWindowKind) entry->kind = b.param4;
                }
            }
            return true;
        case 359:
        case 448:
            if (FormDialogContext* dialog = DialogOfBlock(b)) {
                // The position is saved while there is still a window to read it from, and the
                // dialog leaves the modeless list before its window is closed, so it is no longer
                // registered during the closing.
                SaveDialogWindowPosition(dialog, nullptr);
                UnregisterModelessDialog(dialog);
                if (request == 359) {
                    CloseFormDialogWindow(dialog);
                } else {
                    CloseFormDialog(dialog);
                    // The context is still in use after the close, and clearing its window makes
                    // 262 answer 0 and keeps 397 and 244 from acting on a window that has gone.
                    dialog->entry.window = 0;
                }
            }
            return true;
        case 261: {
            // A window, or the drawing port of one (the area handler sends
            // the current port).
            FormDialogContext* dialog = DialogFromWindow(mac::WindowRef(b.param2));
            if (!dialog)
                if (const mac::GrafPort* port = mac::PointerFromId<mac::GrafPort>(uint32_t(b.param2)))
                    dialog = DialogFromWindow(mac::GetWindowFromPort(port));
            b.param1 = dialog ? int32_t(dialog->id) : 0;
            return true;
        }
        case 262: {
            FormDialogContext* dialog = DialogOfBlock(b);
            b.param2 = dialog ? int32_t(dialog->entry.window) : 0;
            return true;
        }
        case 363: CloseFormDialogWindow(DialogOfBlock(b)); return true;
        case 258:
            if (FormDialogContext* dialog = DialogOfBlock(b)) dialog->userData = uint32_t(b.param2);
            return true;
        case 259: {
            FormDialogContext* dialog = DialogOfBlock(b);
            b.param2 = dialog ? int32_t(dialog->userData) : 0;
            return true;
        }
        case 203: ModalDialogRequest(b); return true;
        case 381: {
            bool finished = false;
            const bool mine =
                SendEventToFormDialog(DialogOfBlock(b), mac::PointerFromId<mac::EventRecord>(uint32_t(b.param3)),
                                      DialogBlockHook(b.param2), &finished);
            b.manyToOne = finished ? 1 : 0;
            b.oneToMany = mine ? 1 : 0;
            return true;
        }
        case 385: DispatchRequest(b); return true;
        case 360: {
            const mac::EventRecord* event = mac::PointerFromId<mac::EventRecord>(b.handle);
            // Param1 is no dialog reference here: its low byte is an argument of the filter, and
            // the event's id comes in Handle.
            b.param2 = event && FilterFormDialogEvent(event, b.param1 & 0xFF) ? 1 : 0;
            return true;
        }
        case 215: SaveVariablesRequest(b); return true;
        case 216: RestoreVariablesRequest(b); return true;
        case 226: BeginFormDialogUpdate(DialogOfBlock(b)); return true;
        case 227: EndFormDialogUpdate(DialogOfBlock(b)); return true;
        case 409:
            // A Param3 of 0 stands for the present tick count, so a caller needn't read the clock
            // itself.
            SetDialogIdleRate(DialogOfBlock(b), uint32_t(b.param2),
                              b.param3 != 0 ? uint32_t(b.param3) : uint32_t(mac::TickCount()));
            return true;
        // Param1 and Param2 are the two owners here, not a dialog. Only a ManyToOne of exactly 1
        // asks for the way back; any other value hands the windows over.
        case 408: ReassignWindowOwners(b.param1, b.param2, b.manyToOne == 1); return true;
        // The dialog's reference is in Handle for this request, because Param1 holds the flag.
        case 425: EndFormDialog(FormDialogFromRef(b.handle), b.param1 != 0); return true;
        default: return false;
    }
}

// Requests on a dialog's objects, pages and areas. Setters do nothing when the dialog or the name
// is unusable and report no error; the getters then answer zeros or an empty text.
bool RunObjectRequest(int16_t request, EngineBlock& b) {
    switch (request) {
        case 204: {
            Q7_DIALOG_AND_NAME;
            if (usable) SetDialogVariableEnabled(dialog, name, b.manyToOne != 0);
            return true;
        }
        case 447: {
            Q7_DIALOG_AND_NAME;
            b.manyToOne = usable && IsDialogVariableEnabled(dialog, name) ? 1 : 0;
            return true;
        }
        case 251: {
            Q7_DIALOG_AND_NAME;
            if (usable) SetDialogEnterable(dialog, name, b.manyToOne != 0);
            return true;
        }
        case 252:
        case 253: BoundRequest(b, request == 253); return true;
        case 260: {
            Q7_DIALOG_AND_NAME;
            // Only the low byte of Param2 counts here, whereas 232 and 337 test all of it: a
            // Param2 of 256 is false for this request and true for those.
            if (usable) SetDialogThreeStates(dialog, name, (b.param2 & 0xFF) != 0);
            return true;
        }
        case 232: {
            Q7_DIALOG_AND_NAME;
            if (usable) ShowHideDialogVariable(dialog, name, b.param2 != 0);
            return true;
        }
        case 337: {
            Q7_DIALOG_AND_NAME;
            if (usable) ShowDialogObjects(dialog, name, b.param2 != 0);
            return true;
        }
        case 233: GotoDialogPage(DialogOfBlock(b), int16_t(b.param2)); return true;
        case 234: b.param2 = GetDialogCurrentPage(DialogOfBlock(b)); return true;
        case 416: {
            Q7_DIALOG_AND_NAME;
            if (usable) GotoDialogObject(dialog, name);
            return true;
        }
        case 406: {
            Q7_DIALOG_AND_NAME;
            if (usable) SetDialogObjectParameters(dialog, name, int16_t(b.param2), int16_t(b.param3));
            return true;
        }
        case 405: {
            uint8_t last[32];
            GetDialogLastObject(DialogOfBlock(b), last);
            PutDialogName(b, last, 31);
            return true;
        }
        case 214: {
            // This request needs no dialog: it compares the Pascal string in Name with the
            // zero-terminated one in StringValue. The search for the terminator comes first so
            // that the comparison can't run past the field; without a terminator the answer is 0.
            const auto* end = static_cast<const uint8_t*>(std::memchr(b.stringValue, 0, kBlockNameLimit + 1));
            b.manyToOne = end && IsVariableName(b.name, reinterpret_cast<const char*>(b.stringValue)) ? 1 : 0;
            return true;
        }
        case 515: b.handle = GetDialogCurrentText(DialogOfBlock(b)); return true;
        case 237: DragInfoRequest(b); return true;
        case 329:
        case 330:
        case 340: {
            Q7_DIALOG_AND_NAME;
            if (!usable) return true;
            if (request == 329) SetDialogEntryFilter(dialog, name, b.name);
            if (request == 330) SetDialogDisplayFormat(dialog, name, b.name);
            if (request == 340) SetDialogObjectTitle(dialog, name, b.manyToOne == 1, b.name);
            return true;
        }
        case 341: return true;
        case 221: {
            Q7_DIALOG_AND_NAME;
            // The handler in Handle is taken only when Param2 carries the marker; with any other
            // Param2 the area is given handler 0, while LongValue is passed on in both cases.
            if (usable) SetDialogAreaHandler(dialog, name, b.longValue, b.param2 == kAreaHandlerMarker ? b.handle : 0);
            return true;
        }
        case 244: RedrawAreaRequest(b); return true;
        case 222: {
            // The zeros are written back when the dialog or name is unusable, so the caller's
            // rectangle never keeps its old contents.
            int16_t rect[4] = {};
            Q7_DIALOG_AND_NAME;
            if (usable) GetDialogObjectRect(dialog, name, rect);
            WriteDialogRect(uint32_t(b.param2), rect);
            return true;
        }
        case 393: {
            Q7_DIALOG_AND_NAME;
            int16_t rect[4];
            // Both conditions are needed: rect has no value until the read succeeds, and an
            // unknown id must not move the object.
            if (usable && ReadDialogRect(uint32_t(b.param2), rect)) SetDialogObjectRect(dialog, name, rect);
            return true;
        }
        case 394:
        case 395:
            if (FormDialogContext* dialog = DialogOfBlock(b)) {
                // Param2 says whether the dimension may change, and the entry stores the opposite:
                // 0 makes the width or height fixed, any other value frees it.
                if (request == 394)
                    dialog->entry.fixedWidth = b.param2 == 0;
                else
                    dialog->entry.fixedHeight = b.param2 == 0;
            }
            return true;
        case 396: {
            FormDialogContext* dialog = DialogOfBlock(b);
            const int16_t* limits = dialog ? dialog->entry.sizeLimits : nullptr;
            // The first limit overwrites the dialog reference in Param1, so a caller that uses the
            // same block again has to put the reference back.
            b.param1 = limits ? limits[0] : 0;
            b.param2 = limits ? limits[1] : 0;
            b.param3 = limits ? limits[2] : 0;
            b.param4 = limits ? limits[3] : 0;
            return true;
        }
        case 397: WindowSizeRequest(b); return true;
        case 428: HighlightRequest(b); return true;
        default: return false;
    }
}

// ---- Variables ----

DateRecord DialogBlockDate(const EngineBlock& b) {
    DateRecord date;
    date.day = b.day;
    date.month = b.month;
    date.year = b.year;
    return date;
}

bool RunScalarRequest(int16_t request, EngineBlock& b) {
    switch (request) {
        case 205: {
            LangValue* value = mac::PointerFromId<LangValue>(b.handle);
            if (!value) return true;
            Q7_DIALOG_AND_NAME;
            // The value is made undefined before the read, so a bad dialog or name answers
            // undefined and not whatever the caller's value held before.
            value->MakeUndefined();
            if (usable) GetDialogVariableValue(dialog, name, value);
            return true;
        }
        case 206: {
            LangValue* value = mac::PointerFromId<LangValue>(b.handle);
            Q7_DIALOG_AND_NAME;
            if (value && usable) SetDialogVariableValue(dialog, name, value, true);
            return true;
        }
        case 207: {
            Q7_DIALOG_AND_NAME;
            b.longValue = usable ? GetDialogLongVariable(dialog, name) : 0;
            return true;
        }
        case 208: {
            Q7_DIALOG_AND_NAME;
            if (usable) SetDialogLongVariable(dialog, name, b.longValue);
            return true;
        }
        case 209: {
            Q7_DIALOG_AND_NAME;
            b.realValue = usable ? GetDialogRealVariable(dialog, name) : 0;
            return true;
        }
        case 210: {
            Q7_DIALOG_AND_NAME;
            if (usable) SetDialogRealVariable(dialog, name, b.realValue);
            return true;
        }
        case 211: {
            Q7_DIALOG_AND_NAME;
            uint8_t text[256] = {};
            if (usable) GetDialogTextVariable(dialog, name, text);
            PutDialogName(b, text, 255);
            return true;
        }
        case 212: {
            Q7_DIALOG_AND_NAME;
            if (usable) SetDialogTextVariable(dialog, name, b.name);
            return true;
        }
        case 308: {
            Q7_DIALOG_AND_NAME;
            // The handle is the variable's from here on.
            if (usable)
                SetDialogTextHandle(dialog, name, b.handle);
            else if (b.handle)
                mac::DisposeHandle(b.handle);
            return true;
        }
        case 309: {
            Q7_DIALOG_AND_NAME;
            b.handle = usable ? GetDialogTextHandle(dialog, name) : 0;
            return true;
        }
        case 213: {
            Q7_DIALOG_AND_NAME;
            // The picture handle leaves the caller's hands on both paths, as the text handle of
            // 308 does: it goes to the variable or is freed here. The caller must not use or free
            // it after the request.
            if (usable)
                SetDialogPictureVariable(dialog, name, b.handle);
            else if (b.handle)
                mac::DisposeHandle(b.handle);
            return true;
        }
        case 230: {
            Q7_DIALOG_AND_NAME;
            if (usable) SetDialogDateVariable(dialog, name, DialogBlockDate(b));
            return true;
        }
        case 231: {
            Q7_DIALOG_AND_NAME;
            const DateRecord date = usable ? GetDialogDateVariable(dialog, name) : DateRecord();
            b.day = date.day;
            b.month = date.month;
            b.year = date.year;
            return true;
        }
        case 338: {
            Q7_DIALOG_AND_NAME;
            if (usable) SetDialogTimeVariable(dialog, name, b.longValue);
            return true;
        }
        case 339: {
            Q7_DIALOG_AND_NAME;
            b.longValue = usable ? GetDialogTimeVariable(dialog, name) : 0;
            return true;
        }
        default: return false;
    }
}

// The array the named variable holds (undefined when none).
LangValue DialogBlockArray(const EngineBlock& b) {
    LangValue value;
    value.MakeUndefined();
    Q7_DIALOG_AND_NAME;
    if (usable) GetDialogVariableValue(dialog, name, &value);
    return value;
}

// The kind of array that a creating request makes, or 0 when the request creates none.
// RunArrayRequest takes 0 to mean "look further", so this rests on no array kind being 0.
uint8_t NewArrayKind(int16_t request) {
    switch (request) {
        case 228: return kKindStringArray;
        case 331: return kKindTextArray;
        case 239: return kKindLongintArray;
        case 327: return kKindRealArray;
        case 245: return kKindPictureArray;
        case 587: return kKindDateArray;
        case 589: return kKindBooleanArray;
        default: return 0;
    }
}

bool RunArrayRequest(int16_t request, EngineBlock& b) {
    if (const uint8_t kind = NewArrayKind(request)) {
        Q7_DIALOG_AND_NAME;
        // The element size is that of an 80-character string and is passed whatever the kind; 218
        // reads elements back with the same limit of 80.
        if (usable) NewDialogArray(dialog, name, kind, int16_t(StringArrayElementSize(80)));
        return true;
    }
    // The index is Param2 cut to 16 bits. Requests that use Param2 for something else, such as 243
    // and the searches, take it from the block at full width.
    const int16_t index = int16_t(b.param2);
    switch (request) {
        case 229:
        case 332:
        case 240:
        case 328:
        case 246:
        case 588:
        case 590: {
            Q7_DIALOG_AND_NAME;
            if (!usable) return true;
            if (request == 229) SetDialogArrayText(dialog, name, index, b.name);
            if (request == 332) SetDialogArrayTextHandle(dialog, name, index, b.handle);
            if (request == 240) SetDialogArrayLong(dialog, name, index, b.param3);
            if (request == 328) SetDialogArrayReal(dialog, name, index, b.realValue);
            if (request == 246) SetDialogArrayPicture(dialog, name, index, b.handle);
            if (request == 588) SetDialogArrayDate(dialog, name, index, DialogBlockDate(b));
            // Each kind of element comes in its own block field; a Boolean comes in
            // DisposeOldValue, which has no disposing meaning in this request.
            if (request == 590) SetDialogArrayBoolean(dialog, name, index, b.disposeOldValue != 0);
            return true;
        }
        case 218: {
            uint8_t text[256] = {};
            const LangValue array = DialogBlockArray(b);
            GetArrayElementText(array, index, text, 80);
            PutDialogName(b, text, 80);
            return true;
        }
        case 333: {
            if (!b.handle || !mac::IsValidHandle(b.handle)) return true;
            // The caller's own handle is refilled, not replaced. Emptying it first means that a
            // missing array or element leaves an empty text and not the previous one.
            mac::SetHandleSize(b.handle, 0);
            const LangValue array = DialogBlockArray(b);
            GetArrayElementTextHandle(array, index, b.handle);
            return true;
        }
        // The number comes back in Param3 so that the index in Param2 survives. 242 is different:
        // it has no index and answers the size in Param2.
        case 219: b.param3 = GetArrayElementNumber(DialogBlockArray(b), index); return true;
        case 217: b.realValue = GetArrayElementReal(DialogBlockArray(b), index); return true;
        case 594: b.param3 = GetBooleanArrayElement(DialogBlockArray(b), index) ? 1 : 0; return true;
        case 242: b.param2 = GetArrayValueSize(DialogBlockArray(b)); return true;
        case 243: {
            Q7_DIALOG_AND_NAME;
            if (usable) DeleteDialogArrayElements(dialog, name, b.param2, b.param3);
            return true;
        }
        case 398: {
            const LangValue array = DialogBlockArray(b);
            // Param2 is both an argument of the search and its answer, here and in 399 and 516, so
            // a caller that searches again must set it afresh.
            b.param2 = FindLongInArray(array, b.longValue, b.param2);
            return true;
        }
        case 399: {
            const LangValue array = DialogBlockArray(b);
            b.param2 = FindRealInArray(array, b.realValue, b.param2);
            return true;
        }
        case 516: {
            const LangValue array = DialogBlockArray(b);
            b.param2 = FindTextInArray(array, b.name, b.param2);
            return true;
        }
        default: return false;
    }
}

bool DialogVirtualMode(const EngineBlock& b) {
    const DialogStructureLists& lists = GetDialogStructureLists();
    // All three are needed: the marker in Param4, an installed routine, and that routine's yes. If
    // one is missing the request works on the real structure, so a stray Param4 does no more than
    // that.
    return b.param4 == kVirtualStructureMarker && lists.virtualStructure && lists.virtualStructure();
}

// The zero-terminated field filter that Param2 points to (empty when none).
void BlockFieldFilter(const EngineBlock& b, char* out, int32_t capacity) {
    out[0] = 0;
    // A path that can't be read counts as no filter, and every field is then listed; the second
    // clearing drops whatever a failed read may have left in the buffer.
    if (b.param2 && !ReadBlockPath(uint32_t(b.param2), out, capacity)) out[0] = 0;
}

// 235: one item per table that has fields, each with its fields' sublist.
void NewTableFieldListRequest(EngineBlock& b) {
    Q7_DIALOG_AND_NAME;
    if (!usable) return;
    const bool virtualMode = DialogVirtualMode(b);
    char filter[64];
    BlockFieldFilter(b, filter, sizeof filter);
    const DialogStructureLists& lists = GetDialogStructureLists();
    DialogHList* list = NewDialogHList();
    const int16_t tables = lists.tableCount ? lists.tableCount(virtualMode) : 0;
    // A TableNumber of 0 or less means all tables, a positive one just that table. With five
    // tables, 0 runs from 1 to 5 and 3 from 3 to 3; 9 gives first 9 and last 5, so the loop
    // doesn't run and the list stays empty.
    const int16_t first = b.tableNumber <= 0 ? int16_t(1) : b.tableNumber;
    const int16_t last = b.tableNumber <= 0 ? tables : std::min(int16_t(b.tableNumber), tables);
    for (int16_t table = first; table <= last && lists.tableName; ++table) {
        DialogHList* fields = NewDialogHList();
        const int16_t count = lists.fieldCount ? lists.fieldCount(table, virtualMode) : 0;
        for (int16_t field = 1; field <= count && lists.field; ++field) {
            DialogHListItem item;
            uint8_t fieldName[256] = {};
            char type = 0;
            if (!lists.field(table, field, true, virtualMode, fieldName, &type)) continue;
            // The filter names the field types to leave out. A type of 0 has to be tested first,
            // because strchr also finds the string's own terminator and would drop every field
            // without a type letter.
            if (filter[0] && type && std::strchr(filter, type)) continue;
            // The reference is the field's own number and not its place in the list. If field 2 is
            // filtered out, field 3 sits in second place, which is why 238 and 263 go by the
            // reference.
            item.reference = field;
            item.parameter = table;
            item.text[0] = std::min<uint8_t>(fieldName[0], 80);
            std::memcpy(item.text + 1, fieldName + 1, item.text[0]);
            fields->items.push_back(item);
        }
        if (fields->items.empty()) {
            // No item will refer to this sublist, so it is disposed of here; otherwise nothing
            // would hold its id any more.
            DisposeDialogHList(fields->id);
            continue;
        }
        DialogHListItem item;
        item.reference = kTableItemReference;
        item.parameter = table;
        uint8_t tableName[256] = {};
        lists.tableName(table, virtualMode, tableName);
        item.text[0] = std::min<uint8_t>(tableName[0], 80);
        std::memcpy(item.text + 1, tableName + 1, item.text[0]);
        item.sublist = fields->id;
        list->items.push_back(item);
    }
    // The variable receives the list's id as a number, and through it the later requests find the
    // list again. Ownership goes with it: the list lasts until it is disposed of, as 236 does.
    SetDialogLongVariable(dialog, name, int32_t(list->id));
}

void TableFieldCurrentRequest(EngineBlock& b) {
    b.tableNumber = 0;
    b.fieldNumber = 0;
    b.handle = 0;
    Q7_DIALOG_AND_NAME;
    DialogHList* list = usable ? DialogVariableHList(dialog, name) : nullptr;
    // Selections count from 1 and 0 means none, hence the subtraction below. The upper test guards
    // against a selection beyond the present items.
    if (!list || list->selected < 1 || list->selected > int32_t(list->items.size())) return;
    const DialogHListItem& item = list->items[size_t(list->selected - 1)];
    DialogHList* fields = DialogHListFromRef(item.sublist);
    if (fields && fields->selected >= 1 && fields->selected <= int32_t(fields->items.size())) {
        // There are two forms of answer. With field 2 of table 3 selected, TableNumber is 3 and
        // FieldNumber 2. With only the table's line selected, TableNumber is -1, FieldNumber is 3
        // and Handle is the reference of its sublist, so a caller must look at TableNumber first.
        b.tableNumber = item.parameter;
        b.fieldNumber = int16_t(fields->items[size_t(fields->selected - 1)].reference);
    } else {
        b.tableNumber = -1;
        b.fieldNumber = item.parameter;
        b.handle = item.sublist;
    }
}

void SetTableFieldCurrentRequest(EngineBlock& b) {
    if (b.tableNumber <= 0) {
        b.error = kErrBadTable;
        return;
    }
    const DialogStructureLists& lists = GetDialogStructureLists();
    // Only the virtual structure has its upper bound checked here. For the real one, a table
    // number too high simply matches no item and ends in the field error.
    if (DialogVirtualMode(b) && b.tableNumber > (lists.tableCount ? lists.tableCount(true) : 0)) {
        b.tableNumber = 0;
        b.error = kErrBadTable;
        return;
    }
    if (uint16_t(b.fieldNumber) == kNoField) {
        b.error = kErrBadField;
        return;
    }
    // The error is set beforehand and cleared only on a match, so an unusable name, a variable
    // without a list, an unlisted table and an unlisted field all answer 4003.
    b.error = kErrBadField;
    Q7_DIALOG_AND_NAME;
    DialogHList* list = usable ? DialogVariableHList(dialog, name) : nullptr;
    if (!list) return;
    for (size_t i = 0; i < list->items.size(); ++i) {
        if (list->items[i].parameter != b.tableNumber) continue;
        DialogHList* fields = DialogHListFromRef(list->items[i].sublist);
        if (!fields) continue;
        for (size_t f = 0; f < fields->items.size(); ++f) {
            if (fields->items[f].reference != b.fieldNumber) continue;
            // Both selections are set together, and only once the field has been found, so a
            // failed request leaves the old selection standing. They count from 1, which lets 238
            // read the same pair back.
            list->selected = int32_t(i + 1);
            fields->selected = int32_t(f + 1);
            b.error = 0;
            return;
        }
    }
}

void SortDialogArraysRequest(EngineBlock& b);

bool RunListRequest(int16_t request, EngineBlock& b) {
    switch (request) {
        case 223: {
            Q7_DIALOG_AND_NAME;
            if (!usable) return true;
            const int16_t id = int16_t(b.param3);
            if (uint32_t(b.param2) == kMenuType) FillDialogArrayFromMenu(dialog, name, id);
            if (uint32_t(b.param2) == kStringListType) FillDialogArrayFromStringList(dialog, name, id);
            if (uint32_t(b.param2) == kTextListType) FillDialogArrayFromTextList(dialog, name, id);
            return true;
        }
        case 224: {
            Q7_DIALOG_AND_NAME;
            if (usable) FillDialogArrayFromTables(dialog, name, true, DialogVirtualMode(b));
            return true;
        }
        case 225: {
            Q7_DIALOG_AND_NAME;
            char filter[64];
            BlockFieldFilter(b, filter, sizeof filter);
            if (usable)
                FillDialogArrayFromFields(dialog, name, b.tableNumber, true, filter[0] ? filter : nullptr,
                                          DialogVirtualMode(b));
            return true;
        }
        case 241: {
            Q7_DIALOG_AND_NAME;
            if (usable) FillDialogArrayFromText(dialog, name, b.handle, b.param2);
            return true;
        }
        case 247: {
            Q7_DIALOG_AND_NAME;
            const uint8_t* ids = DialogBlockBytes(b.handle);
            if (!usable || !ids || b.param2 <= 0) return true;
            // The count is held to what 16 bits can carry: 40000 becomes 32767. The ids are then
            // copied into a vector, since the registered pointer is one to bytes and promises no
            // alignment for 16-bit reads.
            const int16_t count = int16_t(std::min(int32_t(b.param2), int32_t(32767)));
            std::vector<int16_t> ids16(static_cast<size_t>(count));
            std::memcpy(ids16.data(), ids, ids16.size() * 2);
            AppendDialogArrayPictures(dialog, name, count, ids16.data());
            return true;
        }
        case 235: NewTableFieldListRequest(b); return true;
        case 236: {
            Q7_DIALOG_AND_NAME;
            if (DialogHList* list = usable ? DialogVariableHList(dialog, name) : nullptr) DisposeDialogHList(list->id);
            return true;
        }
        case 238: TableFieldCurrentRequest(b); return true;
        case 263: SetTableFieldCurrentRequest(b); return true;
        case 517:
        case 528: {
            Q7_DIALOG_AND_NAME;
            DialogHList* list = usable ? DialogVariableHList(dialog, name) : nullptr;
            // Without a list both answer 0, which a caller can't tell from an empty list (517) or
            // from one with nothing selected (528).
            b.param2 = !list ? 0 : request == 517 ? int32_t(list->items.size()) : list->selected;
            return true;
        }
        case 529: {
            Q7_DIALOG_AND_NAME;
            DialogHList* list = usable ? DialogVariableHList(dialog, name) : nullptr;
            const int16_t item = int16_t(b.param2);
            // 0 is allowed and clears the selection. A number past the last item is ignored, so
            // the selection stays within the bounds that 238 tests.
            if (list && item >= 0 && item <= int32_t(list->items.size())) list->selected = item;
            return true;
        }
        case 410:
            // Param1 is the registry id of a language value here, not a dialog, so the request
            // works without any dialog open; 438 does the same.
            if (LangValue* value = mac::PointerFromId<LangValue>(uint32_t(b.param1))) ClearValue(*value);
            return true;
        case 553: SortDialogArraysRequest(b); return true;
        case 438:
            if (LangValue* value = mac::PointerFromId<LangValue>(uint32_t(b.param1))) {
                const bool resized = ResizeArrayValue(*value, uint8_t(b.param2 & 0xFF), b.param3, false,
                                                      int16_t(b.param4 & 0xFFFF), true);
                b.error = resized ? mac::MemError() : 0;
            }
            return true;
        default: return false;
    }
}

// 553: arrays of the dialog sorted together. The sort block extends the
// request block: a 16-bit entry count at 400, then 50-byte entries from 402
// (scope word, element index, order code, the array's name).
constexpr int32_t kSortEntriesOffset = 402;
// Within an entry the scope word is at byte 2, the order code at 6, the name's length at 8 and its
// characters from 9. The second entry thus begins at 402 + 50 = 452, with its scope at 454 and its
// name length at 460.
constexpr int32_t kSortEntrySize = 50;
// Entries past the 64th are not read. With the full number the last byte read lies below 402 + 64
// * 50 = 3602, and the caller's memory must reach as far as its count demands.
constexpr int16_t kMaxSortEntries = 64;
constexpr uint16_t kOrderArrayEntry = 65535;
constexpr uint8_t kAscendingKey = 5;
constexpr int16_t kErrNotAnArray = 52;

void SortDialogArraysRequest(EngineBlock& b) {
    FormDialogContext* dialog = DialogOfBlock(b);
    if (!dialog) return;
    int16_t count;
    // The count lies directly behind the request block, so the block's size and kSortEntriesOffset
    // belong together: the entries start two bytes after the block ends.
    std::memcpy(&count, b.Bytes() + sizeof(EngineBlock), 2);
    if (count <= 0) return;
    count = std::min(count, kMaxSortEntries);
    // This object lives until the function returns, by whichever path, so the lookups by scope and
    // name and the sort itself all run with the dialog entered.
    EnteredDialog entered(dialog);
    std::vector<LangValue> arrays;
    std::vector<SortKey> keys;
    for (int16_t i = 0; i < count; ++i) {
        const uint8_t* entry = b.Bytes() + kSortEntriesOffset + i * kSortEntrySize;
        uint16_t scope;
        std::memcpy(&scope, entry + 2, 2);
        // An order array receives the permutation; this engine's callers
        // send none, and it takes no part in the sort.
        if (scope == kOrderArrayEntry) continue;
        uint8_t name[32];
        const uint8_t n = entry[8];
        if (n == 0 || n > kMaxVarNameLength) {
            b.error = kErrNotAnArray;
            return;
        }
        name[0] = n;
        std::memcpy(name + 1, entry + 9, n);
        LangValue value;
        // With a process record the variable is looked up by scope, of which the low byte is used.
        // Without one the dialog is asked directly; that path always counts as found, and a
        // missing variable is caught by the kind test below.
        const bool found = CurrentProcessRecord() ? GetVariable(uint8_t(scope & 0xFF), name, &value, 0)
                                                  : (GetDialogVariableValue(dialog, name, &value), true);
        // The test relies on the array kinds being numbered without gaps between these two. One
        // entry that isn't an array ends the request before anything has been sorted.
        if (!found || value.Kind() < kKindArray2D || value.Kind() > kKindBooleanArray) {
            b.error = kErrNotAnArray;
            return;
        }
        // The key is added before its array, so arrays.size() is that array's own index, and
        // skipped order arrays leave no gap. For order codes 5, 0 and 3 the keys are {0, 1} and
        // {2, 0}: the first ascends, the third descends, and the second array is only carried
        // along.
        if (entry[6] != 0) keys.push_back(SortKey{int16_t(arrays.size()), uint8_t(entry[6] == kAscendingKey ? 1 : 0)});
        arrays.push_back(value);
    }
    // Without a key there is no order to sort by; the arrays stay as they are and no error is set.
    if (arrays.empty() || keys.empty()) return;
    // SortArrays takes the heads of the values packed one after another in a handle. They are
    // copies and are not written back to the variables afterwards, so the sort has to rearrange
    // the elements where they lie.
    Handle heads = mac::NewHandle(int32_t(arrays.size()) * kValueHeadSize);
    if (!heads) {
        b.error = -108;
        return;
    }
    for (size_t i = 0; i < arrays.size(); ++i)
        std::memcpy(mac::HandleData(heads) + i * kValueHeadSize, arrays[i].bytes, kValueHeadSize);
    SortRequest request;
    request.arrayCount = int16_t(arrays.size());
    request.arrays = heads;
    // The span only points into keys, so the vector must stay alive and unchanged until SortArrays
    // has returned.
    request.keys = std::span<const SortKey>(keys.data(), keys.size());
    b.error = SortArrays(request);
    mac::DisposeHandle(heads);
}

#undef Q7_DIALOG_AND_NAME

}  // namespace

bool RunDialogRequest(int16_t request, EngineBlock& block) {
    // The families are asked in turn until one claims the number. A family that answers false has
    // not touched the block, so the next one sees the request as it came; a new request must be
    // added to one family only, or the earlier one hides it.
    return RunLifecycleRequest(request, block) || RunObjectRequest(request, block) ||
           RunScalarRequest(request, block) || RunArrayRequest(request, block) || RunListRequest(request, block);
}
