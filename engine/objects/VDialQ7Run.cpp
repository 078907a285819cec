// Running an engine dialog: the modal loop on the engine's dialog step, the
// modeless dialog's event callback, the event filter that turns form events
// into the dialog's hooks, and the handler of plug-in areas. A hook may
// delete a modeless dialog, so the callbacks find the dialog again by its
// reference after every hook and stop when it is gone.
#include <cstring>
#include <memory>

#include "engine/objects/DialogRequests.h"
#include "engine/objects/EngineBinding.h"
#include "engine/objects/EngineRequests.h"
#include "engine/objects/VDialQ7.h"
#include "engine/objects/VEngine.h"
#include "toolbox/resources/VMacResFile.h"

namespace dr = dialog_request;

namespace {

DialogToolkitHooks& AreaHooksSlot() {
    static DialogToolkitHooks hooks;
    return hooks;
}

constexpr uint16_t kDialogModifierCommand = 1u << 8;
constexpr uint16_t kDialogModifierOption = 1u << 11;
constexpr uint16_t kDialogModifierControl = 1u << 12;

bool IsPseudoObjectName(const VString& name) { return !name.IsEmpty() && name.GetUniCharAt(1) == '+'; }

// The hit object's Pascal name from the short string, its length byte
// trusted only within the field.
void ReadHitName(VString& out, const EngineBlock& block, int32_t charset) {
    uint8_t pascal[sizeof block.stringValue];
    int32_t n = std::min<int32_t>(block.stringValue[0], int32_t(sizeof block.stringValue) - 1);
    pascal[0] = uint8_t(n);
    std::memcpy(pascal + 1, block.stringValue + 1, size_t(n));
    out.FromPStringInCharSet(pascal, charset);
}

// The engine dialog of the window whose port is current, 0 when none.
uint32_t DialogRefOfCurrentPort() {
    mac::WindowRef window = mac::GetWindowFromPort(mac::GetPort());
    if (!window) return 0;
    EngineFrame f;
    f.block.param2 = int32_t(window);
    SendEngineRequest(dr::kDialogFromWindow, f.block);
    return uint32_t(f.block.param1);
}

// The process running the dialog, which owns its windows; 0 without an
// engine.
int32_t DialogProcessNumber() {
    VEngine* engine = GetLayerEngine();
    return engine ? engine->GetCurrentProcessNumber() : 0;
}

// Restores the port on every way out.
class DialogPortSaver {
public:
    DialogPortSaver() : fSaved(mac::GetPort()) {}
    ~DialogPortSaver() { mac::SetPort(fSaved); }
    DialogPortSaver(const DialogPortSaver&) = delete;
    DialogPortSaver& operator=(const DialogPortSaver&) = delete;

private:
    mac::GrafPort* fSaved;
};

}  // namespace

DialogToolkitHooks SetDialogToolkitHooks(const DialogToolkitHooks& hooks) {
    DialogToolkitHooks previous = AreaHooksSlot();
    AreaHooksSlot() = hooks;
    return previous;
}

const DialogToolkitHooks& GetDialogToolkitHooks() { return AreaHooksSlot(); }

// ---- opening

bool VDialQ7::OpenWindowAnswered(EngineBlock& block) {
    SendEngineRequest(dr::kOpenDialog, block);
    if (block.param1 == 0 || block.error != 0) return false;
    fDialogRef = uint32_t(block.param1);
    fState = kDialogOpen;
    EngineFrame w;
    Send(dr::kWindowFromDialog, w.block);
    fWindow = mac::WindowRef(w.block.param2);
    fSystemWindow = fWindow ? mac::GetWindowSystemHandle(fWindow) : 0;
    return true;
}

namespace {

// The fields OpenDialog carries in both runs; the rectangle must outlive
// the request.
void FillOpenDialogBlock(EngineBlock& b, const VString& name, const VString& title, uint32_t dialogRef,
                         const ScopedPointerId<uint8_t>& rect, uint8_t closeBox) {
    b.param1 = int32_t(dialogRef);
    PutBlockText(b.name, name, 255);
    title.ToCString(reinterpret_cast<char*>(b.stringValue), kDialogObjectNameMax, kCharSetMac);
    b.param2 = rect.AsParam();
    b.param4 = int32_t(dialogRef);
    b.manyToOne = closeBox;
    b.oneToMany = 1;
    b.longValue = kOpenDialogSecondFlagMarker;
}

}  // namespace

void VDialQ7::EndStep(const VString& name, int16_t page, bool finished, bool cancelled) {
    if (!fKeepRunning || !finished) return;
    bool result;
    if (cancelled) {
        fValidated = 0;
        result = CanCancel(name, page);
    } else {
        fValidated = 1;
        result = CanValidate(name, page);
    }
    fKeepRunning = result ? 0 : 1;
}

bool VDialQ7::RunModal(uint32_t windowTag, int16_t placement) {
    if (fOwner) fOwner->OwnerMessage(this, kDialogStartsMessage, 0);
    fValidated = 0;
    bool opened = false;
    fState = kDialogAskingOpen;
    fKeepRunning = CanOpen() ? 1 : 0;
    fState = kDialogIdle;
    if (fKeepRunning) {
        // The windows of the owner windowTag names are the dialog's
        // process's while it runs, and go back after.
        if (windowTag) {
            EngineFrame t;
            t.block.param1 = int32_t(windowTag);
            t.block.param2 = DialogProcessNumber();
            t.block.manyToOne = 0;
            SendEngineRequest(dr::kReassignWindowOwners, t.block);
        }
        mac::Rect rect{int16_t(fTop), int16_t(fLeft), int16_t(fTop + fHeight), int16_t(fLeft + fWidth)};
        ScopedPointerId<uint8_t> rectId(reinterpret_cast<uint8_t*>(&rect));
        if (fWindowType == -1) fWindowType = 5;
        EngineFrame f;
        FillOpenDialogBlock(f.block, fName, fTitle, fDialogRef, rectId, fCloseBox);
        f.block.param3 = fWindowType;
        f.block.shortValue = placement >= 0 && placement <= 2 ? placement : 1;
        if (OpenWindowAnswered(f.block)) {
            opened = true;
            fKeepRunning = InitDialog() ? 1 : 0;
            EndUpdateVariables();
            if (fKeepRunning) {
                if (fWindow) {
                    mac::ShowWindow(fWindow);
                    mac::SelectWindow(fWindow);
                }
                ScopedPointerId<DialogEventFilterProc> filter(&VDialQ7::DialogEventFilter);
                do {
                    EngineFrame step;
                    step.block.param2 = filter.AsParam();
                    Send(dr::kModalDialog, step.block);
                    int16_t page = GetCurrentPage();
                    VStr<255> hit;
                    ReadHitName(hit, step.block, kCharSetAnsi);
                    if (!hit.IsEmpty() && !IsPseudoObjectName(hit)) DoObjectEvent(hit, page);
                    EndStep(hit, page, step.block.oneToMany != 0, step.block.manyToOne != 0);
                    EndUpdateVariables();
                } while (fKeepRunning);
                if (fValidated) SaveValues();
            }
        }
        if (windowTag) {
            EngineFrame t;
            t.block.param1 = int32_t(windowTag);
            t.block.param2 = DialogProcessNumber();
            t.block.manyToOne = 1;
            SendEngineRequest(dr::kReassignWindowOwners, t.block);
        }
    }
    Close();
    DisposeHierarchicalLists();
    fWindow = 0;
    fSystemWindow = 0;
    if (opened) {
        EngineFrame c;
        Send(dr::kCloseWindow, c.block);
    }
    if (fOwner) fOwner->OwnerMessage(this, kDialogEndsMessage, 0);
    return fValidated != 0;
}

bool VDialQ7::OpenModeless(bool floating) {
    bool opened = false;
    fState = kDialogAskingOpen;
    fKeepRunning = CanOpen() ? 1 : 0;
    fState = kDialogIdle;
    if (fKeepRunning) {
        mac::Rect rect{int16_t(fTop), int16_t(fLeft), int16_t(fTop + fHeight), int16_t(fLeft + fWidth)};
        ScopedPointerId<uint8_t> rectId(reinterpret_cast<uint8_t*>(&rect));
        if (fWindowType == -1) fWindowType = floating ? 722 : 0;
        EngineFrame f;
        FillOpenDialogBlock(f.block, fName, fTitle, fDialogRef, rectId, fCloseBox);
        f.block.param3 = fWindowType;
        f.block.shortValue = IsFloating() ? 3 : (floating ? 2 : 0);
        f.block.handle = 0;
        if (OpenWindowAnswered(f.block)) {
            opened = true;
            fKeepRunning = InitDialog() ? 1 : 0;
            EndUpdateVariables();
            if (fKeepRunning) {
                if (fWindow) {
                    mac::ShowWindow(fWindow);
                    mac::SelectWindow(fWindow);
                }
                if (!fModelessCallbackId)
                    fModelessCallbackId = mac::RegisterPointer<ModelessEventProc>(&VDialQ7::ModelessEventCallback);
                EngineFrame r;
                r.block.param2 = int32_t(fModelessCallbackId);
                // The window stays its process's; its kind goes as four
                // characters (floating comes with the window type).
                r.block.param3 = DialogProcessNumber();
                r.block.param4 = int32_t(GetDialogKind());
                Send(dr::kRegisterModeless, r.block);
                return true;
            }
        }
    }
    DisposeHierarchicalLists();
    EngineFrame c;
    Send(opened ? dr::kCloseModeless : dr::kDisposeEmptyDialog, c.block);
    fWindow = 0;
    fSystemWindow = 0;
    return false;
}

void VDialQ7::EndModeless(int16_t request) {
    Close();
    SaveState();
    EngineFrame f;
    Send(request, f.block);
    fWindow = 0;
    fSystemWindow = 0;
    delete this;
}

void VDialQ7::CloseModeless() { EndModeless(dr::kCloseModeless); }
void VDialQ7::DetachModeless() { EndModeless(dr::kDetachModeless); }

void VDialQ7::Cancel() {
    fKeepRunning = 0;
    // The engine ends the dialog whose context is in the handle field;
    // param1 0 ends it cancelled.
    EngineFrame f;
    f.block.handle = fDialogRef;
    f.block.param1 = 0;
    SendEngineRequest(dr::kCancelValidate, f.block);
}

void VDialQ7::Validate() {
    fKeepRunning = 0;
    fValidated = 1;
    EngineFrame f;
    f.block.handle = fDialogRef;
    f.block.param1 = 1;
    SendEngineRequest(dr::kCancelValidate, f.block);
}

bool VDialQ7::ModelessEventCallback(uint32_t dialogRef, const mac::EventRecord* event) {
    VDialQ7* dialog = FromDialogRef(dialogRef);
    if (!dialog) return false;
    mac::EventRecord copy = event ? *event : mac::EventRecord{};
    ScopedPointerId<mac::EventRecord> eventId(&copy);
    ScopedPointerId<DialogEventFilterProc> filter(&VDialQ7::DialogEventFilter);
    EngineFrame f;
    f.block.param1 = int32_t(dialogRef);
    f.block.param2 = filter.AsParam();
    f.block.param3 = eventId.AsParam();
    SendEngineRequest(dr::kDispatchModelessEvent, f.block);
    if (f.block.longValue == 0) return false;
    // The filter's hooks ran inside the dispatch.
    dialog = FromDialogRef(dialogRef);
    if (!dialog) return true;
    dialog->fKeepRunning = 1;
    int16_t page = dialog->GetCurrentPage();
    VStr<255> hit;
    ReadHitName(hit, f.block, kCharSetMac);
    if (!hit.IsEmpty() && !IsPseudoObjectName(hit)) {
        dialog->DoObjectEvent(hit, page);
        dialog = FromDialogRef(dialogRef);
        if (!dialog) return true;
        dialog->EndUpdateVariables();
    }
    // The dispatch answers the form's ended flag in byte 8 and its cancelled
    // flag in byte 9.
    dialog->EndStep(hit, page, f.block.manyToOne != 0, f.block.oneToMany != 0);
    dialog = FromDialogRef(dialogRef);
    if (!dialog) return true;
    if (!dialog->fKeepRunning && !dialog->IsFloating()) dialog->CloseModeless();
    return true;
}

void VDialQ7::DialogEventFilter(uint32_t dialogRef, const mac::EventRecord* event, const uint8_t* objectName,
                                uint8_t formEvent, uint32_t /*detail*/) {
    VDialQ7* dialog = FromDialogRef(dialogRef);
    if (!dialog) return;
    VStr<255> name;
    if (objectName) name.FromPStringInCharSet(objectName, kCharSetMac);
    int16_t page = dialog->GetCurrentPage();
    mac::EventRecord e = event ? *event : mac::EventRecord{};
    {
        DialogPortSaver port;
        bool control = (e.modifiers & kDialogModifierControl) != 0;
        bool command = (e.modifiers & kDialogModifierCommand) != 0;
        bool option = (e.modifiers & kDialogModifierOption) != 0;
        // The event's point relative to the object's top-left.
        auto pointInObject = [&](int32_t* x, int32_t* y) {
            mac::Point local{e.whereV, e.whereH};
            if (dialog->fWindow) {
                mac::SetPort(mac::GetWindowPort(dialog->fWindow));
                local = mac::GlobalToLocalInWindow(dialog->fWindow, mac::Point{e.whereV, e.whereH});
            }
            mac::Rect r{};
            ScopedPointerId<uint8_t> rectId(reinterpret_cast<uint8_t*>(&r));
            EngineFrame f;
            f.block.param1 = int32_t(dialogRef);
            f.block.param2 = rectId.AsParam();
            name.ToCString(reinterpret_cast<char*>(f.block.stringValue), 40, kCharSetMac);
            SendEngineRequest(dr::kGetVariableRect, f.block);
            *x = local.h - r.left;
            *y = local.v - r.top;
        };
        auto drag = [&](bool drop) {
            EngineFrame f;
            f.block.param1 = int32_t(dialogRef);
            SendEngineRequest(dr::kGetDragInfo, f.block);
            // The destination's name comes in the name field, the source's in
            // the short string.
            VStr<255> target, source;
            GetBlockText(target, f.block.name, int32_t(sizeof f.block.name));
            GetBlockText(source, f.block.stringValue, int32_t(sizeof f.block.stringValue));
            uint32_t sourceDialog = uint32_t(f.block.param4);
            int16_t sourcePage = 0;
            if (sourceDialog) {
                EngineFrame p;
                p.block.param1 = int32_t(sourceDialog);
                SendEngineRequest(dr::kGetCurrentPage, p.block);
                sourcePage = int16_t(p.block.param2);
            }
            int32_t h = int32_t(uint32_t(f.block.param2) >> 16);
            if (drop)
                dialog->OnDrop(target, page, h, f.block.param2, f.block.param3, sourceDialog, sourcePage, source,
                               f.block.longValue);
            else
                dialog->OnDragOver(target, page, h, f.block.param2, f.block.param3, sourceDialog, sourcePage, source,
                                   f.block.longValue);
        };
        auto newKeyEvent = GetDialogToolkitHooks().newKeyEvent;
        int32_t x = 0, y = 0;
        switch (formEvent & 0xFF) {
            case 4:
            case 38:
                pointInObject(&x, &y);
                dialog->OnClick(name, page, x, y, control, command, option);
                break;
            case 10: dialog->OnEvent10(); break;
            case 11: dialog->OnActivate(); break;
            case 12: dialog->OnDeactivate(); break;
            case 13:
                pointInObject(&x, &y);
                dialog->OnDoubleClick(name, page, x, y);
                break;
            case 14: dialog->OnEvent14(name, page); break;
            case 15: dialog->OnEvent15(name, page); break;
            case 16: drag(true); break;
            case 17: {
                std::unique_ptr<VObject> key(newKeyEvent ? newKeyEvent(e) : nullptr);
                dialog->OnKeyDown(name, page, key.get());
                break;
            }
            case 18: {
                if (e.message == 0) break;
                int16_t menu = int16_t(e.message >> 16);
                int16_t item = int16_t(e.message & 0xFFFF);
                if (menu == kEditMenu) {
                    switch (item) {
                        case 1: dialog->DoUndo(); break;
                        case 3: dialog->DoCut(); break;
                        case 4: dialog->DoCopy(); break;
                        case 5: dialog->DoPaste(); break;
                        case 6: dialog->DoClear(); break;
                        case 7: dialog->DoSelectAll(); break;
                        default: break;
                    }
                } else {
                    dialog->OnMenuCommand(menu, item);
                }
                break;
            }
            case 20: dialog->OnDataChange(name, page); break;
            case 21: drag(false); break;
            case 25:
                pointInObject(&x, &y);
                dialog->OnEvent25(name, page, x, y, control, command, option);
                break;
            case 27: dialog->OnTimer(page); break;
            case 28: {
                std::unique_ptr<VObject> key(newKeyEvent ? newKeyEvent(e) : nullptr);
                dialog->OnKeyUp(name, page, key.get());
                break;
            }
            case 29: dialog->OnEvent29(page); break;
            case 31: dialog->OnEvent31(name, page); break;
            default: break;
        }
    }
    dialog = FromDialogRef(dialogRef);
    if (dialog) dialog->EndUpdateVariables();
}

// ---- plug-in areas

void VDialQ7::SetAreaHandler(const char* name, DialogAreaHandlerProc* handler, int32_t refCon) {
    if (name && std::strlen(name) > size_t(kDialogObjectNameMax)) return;
    mac::PointerId id = mac::RegisterPointer<DialogAreaHandlerProc>(handler ? handler : &VDialQ7::DefaultAreaHandler);
    if (!id) return;
    fAreaHandlerIds.push_back(id);
    // The engine attaches the routine in the handle field when param2 is the
    // marker, and keeps the long in the area's "#" variable.
    EngineFrame f;
    f.block.param2 = kAreaHandlerMarker;
    f.block.handle = id;
    f.block.longValue = refCon;
    SendNamed(dr::kSetAreaHandler, name, f.block, false);
}

void VDialQ7::AddArea(VObject* area) {
    if (area) fAreas.AddTail(area);
}

void VDialQ7::RemoveArea(VObject* area) {
    if (area && fAreas.Find(area) > 0) fAreas.Remove(area, true);
}

void VDialQ7::DefaultAreaHandler(uint32_t* areaSlot, const uint8_t* objectName, int32_t refCon, uint8_t* eventBlock) {
    VMacResFile* engineFile = GetStructureResFile();
    if (engineFile) engineFile->BeginUse();
    int16_t code = 0;
    if (eventBlock) std::memcpy(&code, eventBlock, 2);
    AreaCallRecord call;
    call.eventBlock = eventBlock;
    call.refCon = refCon;
    if (objectName) {
        int32_t n = std::min<int32_t>(objectName[0], 31);
        call.objectName[0] = uint8_t(n);
        std::memcpy(call.objectName + 1, objectName + 1, size_t(n));
    }
    call.areaSlot = areaSlot;
    VObject* area = nullptr;
    if (code == kAreaEventCreate || code == kAreaEventCreatePlugIn) {
        DialogPortSaver port;
        call.dialog = FromDialogRef(DialogRefOfCurrentPort());
        if (call.dialog) {
            VStr<255> name;
            name.FromPStringInCharSet(call.objectName, kCharSetMac);
            area = call.dialog->NewArea(name, call);
        }
    } else if (areaSlot) {
        area = mac::PointerFromId<VObject>(*areaSlot);
        call.dialog = FromDialogRef(DialogRefOfCurrentPort());
    }
    if (area) {
        if (auto areaEvent = GetDialogToolkitHooks().areaEvent) areaEvent(*area, call);
        if (code == kAreaEventDelete) {
            if (VDialQ7* dialog = FromDialogRef(DialogRefOfCurrentPort())) dialog->RemoveArea(area);
            delete area;
        }
    }
    if (engineFile) engineFile->EndUse();
}
