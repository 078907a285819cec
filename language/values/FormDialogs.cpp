// Form dialogs: life cycle, entering and leaving, the modal step, dispatch
// and filtering, modeless registration, pages and the update depth.
#include "language/values/FormDialogs.h"

#include <algorithm>
#include <cassert>
#include <cstring>
#include <string>

#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/resources/PseudoResManager.h"
#include "forms/records/FormLoader.h"
#include "forms/records/FormRecords.h"
#include "language/values/StringReferences.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/SystemLayer.h"

namespace lang {

namespace {

// Adds nothing of its own, so the base class's answers apply: a form counts as loaded, no event
// ever arrives, and the first event of a step cancels the dialog.
class HeadlessDialogPresenter final : public FormDialogPresenter {};

HeadlessDialogPresenter gHeadlessPresenter;
// Null means the headless presenter answers. The pointer is borrowed: setting another presenter or
// resetting drops it without deleting it, so its owner must keep it alive while it is set.
FormDialogPresenter* gPresenter = nullptr;
// Any member may be null. The code here tests each one before calling it and falls back to a
// default, such as "there is an interface" or "no preferences file".
FormDialogHooks gFormDialogHooks;
// The registered modeless dialogs, newest first, and their change stamp.
FormDialogContext* gModelessHead = nullptr;
// Goes up with each registration and each removal. A walk over the list that calls out compares it
// afterwards to learn whether its saved next pointer still holds.
uint32_t gModelessStamp = 0;
// Every live context, so that a reset frees them and a window finds its own.
FormDialogContext* gAllDialogs = nullptr;
// The compiled-code hook of the process while a dialog switch is active.
VariableBindingHooks gSavedCompiledHook;
int32_t gDialogBuildDepth = 0;

constexpr int16_t kDefaultDialogWidth = 400;
constexpr int16_t kDefaultDialogHeight = 300;
// An empty rectangle with this left edge keeps its top left corner instead of being centred; see
// CreateFormDialogWindow.
constexpr int16_t kOffScreenLeft = -10000;

bool DialogProcessNoInterface() { return gFormDialogHooks.noInterface && gFormDialogHooks.noInterface(); }

// Without a process record nothing counts as aborting.
bool DialogProcessAborting() {
    const taskuser* record = CurrentProcessRecord();
    return record && record->abortFlag != 0;
}

// The flags stand in the order SaveProcessRunFlags writes them: in a dialog, dialog variables
// current, dialog suspended. So 1,1,0 is an active switch, while 1,1,1 and 0,0,0 are not.
bool DialogSwitchActive(const uint8_t* flags) { return flags[1] == 1 && flags[2] == 0; }

// Out needs maximum + 1 bytes. A null source gives the empty string and a longer one is cut: 40
// characters with a maximum of 31 are stored as length 31 and the first 31 bytes.
void CopyDialogPString(const uint8_t* source, uint8_t* out, uint8_t maximum) {
    const uint8_t n = std::min(source ? source[0] : uint8_t(0), maximum);
    out[0] = n;
    if (n) std::memcpy(out + 1, source + 1, n);
}

// Keeps a dialog's memory while it is in use; a disposal made meanwhile is
// finished by the last use.
class DialogUse {
public:
    // Uses nest. Any code that calls out to a presenter, hook or callback and then touches the
    // dialog again needs one, since the call may dispose the dialog.
    explicit DialogUse(FormDialogContext* dialog) : fDialog(dialog) { ++fDialog->useDepth; }
    ~DialogUse();
    DialogUse(const DialogUse&) = delete;
    DialogUse& operator=(const DialogUse&) = delete;

private:
    FormDialogContext* fDialog;
};

// Walking by the address of each link lets the head be unlinked like any other entry. The window
// and the registered id are not handled here; DisposeFormDialogContext has dealt with them by the
// time this runs.
void FreeDialogContext(FormDialogContext* dialog) {
    for (FormDialogContext** link = &gAllDialogs; *link; link = &(*link)->nextOfAll) {
        if (*link == dialog) {
            *link = dialog->nextOfAll;
            break;
        }
    }
    if (dialog->variables) dialog->variables->Release();
    forms::DisposeForm(dialog->entry.form);
    delete dialog;
}

// All three conditions are needed: a use still reads the context, and a save record on some
// caller's stack is still linked into it. Whichever of the two ends last comes through here and
// frees it, so the pointer must not be used after this call.
void FinishDialogDisposal(FormDialogContext* dialog) {
    if (dialog->disposePending && dialog->useDepth == 0 && dialog->saveChain == nullptr) FreeDialogContext(dialog);
}

DialogUse::~DialogUse() {
    --fDialog->useDepth;
    FinishDialogDisposal(fDialog);
}

// Clears the window field even when the window is not the dialog's own or is already gone, so a
// second call does nothing.
void DisposeFormDialogWindow(FormDialogContext* dialog) {
    if (dialog->entry.window && dialog->ownsWindow && mac::IsWindow(dialog->entry.window))
        mac::DisposeWindow(dialog->entry.window);
    dialog->entry.window = 0;
}

// No hook or reference 0 gives null, and then saved positions are neither read nor written.
CPseudoResFile* DialogPreferencesFile() {
    const int16_t reference = gFormDialogHooks.preferencesFile ? gFormDialogHooks.preferencesFile() : 0;
    return reference != 0 ? FindPseudoFileByRef(reference) : nullptr;
}

// Names are looked up through the chain from the current file: the
// preferences file is made current for the span of a look-up.
class CurrentPreferencesFile {
public:
    // With no manager or no file nothing is switched; fPrevious stays null and the destructor then
    // leaves the current file alone.
    explicit CurrentPreferencesFile(CPseudoResFile* file) : fManager(CurrentPseudoResManager()) {
        if (!fManager || !file) return;
        fPrevious = fManager->CurrentFile();
        fManager->MakeCurrent(file);
    }
    ~CurrentPreferencesFile() {
        if (fManager && fPrevious) fManager->MakeCurrent(fPrevious);
    }
    CurrentPreferencesFile(const CurrentPreferencesFile&) = delete;
    CurrentPreferencesFile& operator=(const CurrentPreferencesFile&) = delete;

private:
    CPseudoResManager* fManager;
    CPseudoResFile* fPrevious = nullptr;
};

// The place saved under the dialog's name: top, left, bottom, right, 16
// bits each, most significant byte first.
bool ReadSavedDialogPosition(const uint8_t* name, mac::Rect& bounds) {
    // Bounds keeps the caller's values when there is no file, name or resource. The window code
    // relies on that: it ignores the result and tests the rectangle itself.
    CPseudoResFile* file = DialogPreferencesFile();
    if (!file || name[0] == 0) return false;
    CurrentPreferencesFile current(file);
    const int16_t id = file->GetIDByName(kSavedPositionType, name, true);
    if (id == 0) return false;
    Handle data = file->GetResourceCopy(kSavedPositionType, id, nullptr);
    if (!data) return false;
    // Only a resource of exactly 8 bytes is decoded. As an example, 00 32 00 64 01 5E 02 58 reads
    // as top 50, left 100, bottom 350, right 600.
    const bool whole = mac::GetHandleSize(data) == 8;
    if (whole) {
        const uint8_t* bytes = mac::HandleData(data);
        bounds.top = int16_t(mac::LoadBE16(bytes));
        bounds.left = int16_t(mac::LoadBE16(bytes + 2));
        bounds.bottom = int16_t(mac::LoadBE16(bytes + 4));
        bounds.right = int16_t(mac::LoadBE16(bytes + 6));
    }
    mac::DisposeHandle(data);
    return whole && bounds.bottom > bounds.top && bounds.right > bounds.left;
}

void WriteSavedDialogPosition(const uint8_t* name, const mac::Rect& bounds) {
    CPseudoResFile* file = DialogPreferencesFile();
    if (!file || name[0] == 0) return;
    CurrentPreferencesFile current(file);
    uint8_t bytes[8];
    mac::StoreBE16(bytes, uint16_t(bounds.top));
    mac::StoreBE16(bytes + 2, uint16_t(bounds.left));
    mac::StoreBE16(bytes + 4, uint16_t(bounds.bottom));
    mac::StoreBE16(bytes + 6, uint16_t(bounds.right));
    int16_t id = file->GetIDByName(kSavedPositionType, name, true);
    // An entry already under this name is removed and its id used again, so saving twice does not
    // pile up resources for one dialog.
    if (id != 0) {
        file->RemoveResource(kSavedPositionType, id, true);
    } else {
        // A new name takes the first id from 128 up that holds no data: with 128 and 129 in use it
        // becomes 130. The INT16_MAX bound keeps id from overflowing.
        id = 128;
        while (id < INT16_MAX && file->GetResourceSize(kSavedPositionType, id) > 0) ++id;
    }
    // The name is what ReadSavedDialogPosition searches by, so it is set as soon as the data is
    // in, and only when adding it worked.
    if (file->AddResourceData(bytes, 8, kSavedPositionType, id, 0)) file->SetResName(kSavedPositionType, id, name);
}

// The window of a newly loaded form.
void CreateFormDialogWindow(FormDialogContext* dialog, const uint8_t* title, const int16_t* rect, int16_t windowType,
                            bool closeBox) {
    if (DialogProcessNoInterface()) return;
    // A context opened again gets a new window; the one of its last opening
    // goes.
    DisposeFormDialogWindow(dialog);
    DialogEntryContext& entry = dialog->entry;
    // A form without records, or one whose size is zero or negative, gets 400 by 300.
    const int16_t width = entry.formWidth > 0 ? entry.formWidth : kDefaultDialogWidth;
    const int16_t height = entry.formHeight > 0 ? entry.formHeight : kDefaultDialogHeight;
    mac::Rect bounds;
    if (rect) bounds = {rect[0], rect[1], rect[2], rect[3]};
    // A saved place takes precedence over the caller's rectangle. Kind 1 is left out here just as
    // SaveDialogWindowPosition leaves it out when writing.
    if (dialog->kind != 1) ReadSavedDialogPosition(dialog->name, bounds);
    const bool empty = bounds.bottom <= bounds.top || bounds.right <= bounds.left;
    int32_t screenWidth = 0, screenHeight = 0;
    mac::GetScreenSize(&screenWidth, &screenHeight);
    if (!empty) {
        // For a fixed dimension only the corner is taken from the rectangle; the extent follows
        // the form, so a place saved before the form changed size does not bring back the old
        // size.
        if (entry.fixedWidth) bounds.right = int16_t(bounds.left + width);
        if (entry.fixedHeight) bounds.bottom = int16_t(bounds.top + height);
        // Kept inside the screen.
        if (bounds.right > screenWidth) {
            // Limiting the shift to the left edge keeps that edge from going below 0. On a screen
            // 1024 wide, 900 to 1300 moves by 276 to 624 to 1024; 100 to 1300 moves by only 100,
            // to 0 to 1200, and still runs over on the right.
            const int16_t shift = int16_t(std::min<int32_t>(bounds.right - screenWidth, bounds.left));
            bounds.left = int16_t(bounds.left - shift);
            bounds.right = int16_t(bounds.right - shift);
        }
        if (bounds.bottom > screenHeight) {
            const int16_t shift = int16_t(std::min<int32_t>(bounds.bottom - screenHeight, bounds.top));
            bounds.top = int16_t(bounds.top - shift);
            bounds.bottom = int16_t(bounds.bottom - shift);
        }
    } else if (bounds.left == kOffScreenLeft) {
        // The corner stays where the caller put it, outside the screen; only the size is filled
        // in.
        bounds.right = int16_t(bounds.left + width);
        bounds.bottom = int16_t(bounds.top + height);
    } else {
        // Centred across, and down by a third of the free height below a strip of 20. For 400 by
        // 300 on 1024 by 768 that gives left 312 and top (768 - 300 - 20) / 3 + 20 = 169.
        bounds.left = int16_t((screenWidth - width) / 2);
        bounds.top = int16_t((screenHeight - height - 20) / 3 + 20);
        bounds.right = int16_t(bounds.left + width);
        bounds.bottom = int16_t(bounds.top + height);
    }
    uint8_t windowTitle[256] = {};
    // The form's own title comes before the caller's; with neither the title is empty.
    if (entry.formTitle[0]) {
        CopyDialogPString(entry.formTitle, windowTitle, 255);
        // ":list,index" names an item of the database's string lists.
        if (windowTitle[0] > 1 && windowTitle[1] == ':') ResolveStringReference(windowTitle);
    } else if (title) {
        CopyDialogPString(title, windowTitle, 255);
    }
    // Created invisible. BuildFormDialog shows it after the fonts are adapted and the open event
    // has run, so the user does not watch it being set up. The dialog's id, not its pointer, goes
    // in as the window's reference value.
    entry.window =
        mac::NewWindow(bounds, windowTitle, false, windowType, mac::kWindowInFront, closeBox, int32_t(dialog->id));
    dialog->ownsWindow = true;
}

// What the dialog operations read of a loaded form: its size, its pages
// and an object for each record, in chain order page by page.
void DescribeLoadedForm(DialogEntryContext& entry, Handle form) {
    // Cleared first because a context can be opened again, and the objects of the previous form
    // would otherwise stay in front of the new ones.
    entry.objects.clear();
    entry.highestPage = forms::FormLastPage(form);
    // The third and fourth values of the form's rectangle are taken directly as height and width;
    // the first two are not subtracted.
    entry.formHeight = int16_t(forms::Record16(form, offsetof(forms::RecordHeader, rect) + 4));
    entry.formWidth = int16_t(forms::Record16(form, offsetof(forms::RecordHeader, rect) + 6));
    forms::ForEachObject(form, [&](Handle record, int16_t page) {
        DialogObject object;
        object.kind = forms::RecordKind(record);
        object.page = page;
        forms::RecordName(record, offsetof(forms::RecordHeader, name), object.objectName);
        for (size_t i = 0; i < 4; ++i)
            object.rect[i] = int16_t(forms::Record16(record, offsetof(forms::RecordHeader, rect) + 2 * i));
        object.hidden = (forms::RecordByte(record, offsetof(forms::RecordHeader, flags)) & forms::kFlagHidden) != 0;
        if (object.kind == forms::kKindActive) {
            forms::RecordName(record, offsetof(forms::ActiveObjectLayout, variableName), object.variableName);
            // A plug-in area is stored as an active object but gets a kind of its own, so later
            // passes over active objects, such as AdaptDialogFonts, pass it by.
            if (forms::IsPluginAreaObject(record)) {
                object.kind = kObjectPluginArea;
                object.dataSource = kSourcePluginArea;
            }
        } else if (object.kind == forms::kKindStaticText) {
            const Handle text = forms::Record32(record, offsetof(forms::StaticTextLayout, text));
            const mac::HandleBytes bytes = mac::BytesOfHandle(text);
            // The text starts with its length byte, like any Pascal string. An empty handle leaves
            // the title empty.
            if (bytes.size > 0) CopyDialogPString(bytes.data, object.title, 255);
            object.font = int16_t(forms::Record16(record, offsetof(forms::StaticTextLayout, fontNumber)));
            object.size = int16_t(forms::Record16(record, offsetof(forms::StaticTextLayout, fontSize)));
            object.style = forms::RecordByte(record, offsetof(forms::StaticTextLayout, fontStyle));
        }
        entry.objects.push_back(object);
        return true;
    });
}

// The step's build: the form loaded with the dialog's table current.
// loadedForm, when not 0, is the form's records, which the dialog takes
// (and frees when it cannot be made).
FormDialogContext* BuildFormDialog(const uint8_t* title, const uint8_t* name, int16_t id, Handle formData,
                                   const int16_t* rect, int16_t kind, int16_t windowType, bool closeBox,
                                   FormDialogContext* context, bool hidden, Handle loadedForm = 0) {
    // From here to the restore at the end the process runs as if inside the dialog: flags,
    // variable table and compiled-code hook are saved, replaced and put back, so the caller finds
    // its own state again whatever the load did.
    uint8_t flags[3];
    SaveProcessRunFlags(flags, true, true, false);
    taskuser* record = CurrentProcessRecord();
    const uint32_t savedTable = record ? record->processVariables : 0;
    const VariableBindingHooks savedHook = GetVariableBindingHooks();
    SetVariableBindingHooks(VariableBindingHooks());
    ++gDialogBuildDepth;

    FormDialogContext* dialog = context;
    if (!dialog) dialog = NewFormDialogContext(true);
    // What the load does with the process's variables must land in the dialog's table, not in the
    // caller's.
    if (dialog && record && dialog->variables) record->processVariables = dialog->variables->Id();

    if (dialog) {
        DialogUse use(dialog);
        DialogEntryContext& entry = dialog->entry;
        // The records of an earlier open of this context go.
        forms::DisposeForm(entry.form);
        // The context owns the records from now on; they are freed with it or at its next opening.
        // For a form of the database loadedForm is 0, and the presenter's LoadForm has the raw
        // formData to work from.
        entry.form = loadedForm;
        if (loadedForm != 0) DescribeLoadedForm(entry, loadedForm);
        // A failed load still returns the context, with formLoaded false, no new window and no
        // open event. Callers have to look at that flag as well as at the pointer.
        entry.formLoaded = GetFormDialogPresenter().LoadForm(*dialog, id, formData);
        if (entry.formLoaded) {
            dialog->saveChain = nullptr;
            dialog->updateDepth = 0;
            dialog->kind = kind;
            // Opens the context again after a close. While closed is set, CloseFormDialog does
            // nothing and page changes only set the start page.
            dialog->closed = 0;
            dialog->formId = id;
            entry.owner = dialog;
            entry.hitObject = -1;
            const uint8_t entryFlags[4] = {1, 0, 0, 1};
            std::memcpy(entry.entryFlags, entryFlags, 4);
            // Name and kind have to be in place before the window is made, because the look-up of
            // the saved position uses both.
            CopyDialogPString(name, dialog->name, 31);
            // GotoDialogPage on a closed dialog stores its page in startPage, and here it takes
            // effect: 3 opens on page 3, while 0 opens on page 1.
            entry.page = std::max<int16_t>(entry.startPage, 1);
            CreateFormDialogWindow(dialog, title, rect, windowType, closeBox);
            AdaptDialogFonts(dialog);
            GetFormDialogPresenter().RunEntryEvent(*dialog, kEntryOpen, nullptr);
            if (!hidden && !DialogProcessNoInterface() && entry.window) {
                mac::ShowWindow(entry.window);
                mac::SelectWindow(entry.window);
            }
        }
        // The table that the load left current is the dialog's.
        if (record) {
            // Read before the process's own table is put back below. The new table is retained
            // before the old one is released, so the dialog holds exactly one reference
            // throughout.
            VQ7Variables* current = VQ7Variables::FromId(record->processVariables);
            if (current && current != dialog->variables) {
                current->Retain();
                if (dialog->variables) dialog->variables->Release();
                dialog->variables = current;
            }
        }
    }

    if (!dialog) forms::DisposeForm(loadedForm);
    // The saved table comes back by id, after the dialog has picked up its own from the same
    // field.
    if (record) record->processVariables = savedTable;
    --gDialogBuildDepth;
    SetVariableBindingHooks(savedHook);
    RestoreProcessRunFlags(flags);
    return dialog;
}

void IdleModelessDialogs() {
    // A callback may register or unregister dialogs, which can leave next pointing to an entry
    // that was removed or freed. A changed stamp therefore ends the walk at once, and the dialogs
    // not reached get their turn at a later idle event.
    const uint32_t stamp = gModelessStamp;
    const int16_t process = int16_t(GetCurrentProcessNumber());
    mac::EventRecord idle;
    idle.what = kEntryEvent;
    for (FormDialogContext* dialog = gModelessHead; dialog;) {
        FormDialogContext* next = dialog->next;
        // Only visible dialogs made by the current process are idled, except that process 0 serves
        // those of every process.
        if (dialog->eventCallback && dialog->entry.window && mac::IsWindowVisible(dialog->entry.window) &&
            (dialog->process == process || process == 0)) {
            dialog->eventCallback(dialog->id, &idle);
            if (gModelessStamp != stamp) return;
        }
        dialog = next;
    }
}

bool CallModelessDialog(mac::WindowRef window, const mac::EventRecord* event, bool* had = nullptr) {
    FormDialogContext* dialog = window ? FindFormDialogByWindow(window) : nullptr;
    // Tells whether a registered dialog with a callback stands behind the window, whatever the
    // callback answers. The filter needs this apart from the result for update and activate
    // events.
    if (had) *had = dialog && dialog->eventCallback;
    if (!dialog || !dialog->eventCallback) return false;
    return dialog->eventCallback(dialog->id, event);
}

void LogHeadlessDialog(const FormDialogContext& dialog) {
    std::string line = "Dialog \"" + std::string(reinterpret_cast<const char*>(dialog.name + 1), dialog.name[0]) +
                       "\": no one to answer, cancelled";
    // The length byte can hold no more than 255.
    if (line.size() > 255) line.resize(255);
    uint8_t text[256];
    text[0] = uint8_t(line.size());
    std::memcpy(text + 1, line.data(), line.size());
    mac::ShowDebugMessage(text);
}

}  // namespace

// ---- The presenter ----

bool FormDialogPresenter::LoadForm(FormDialogContext&, int16_t, Handle) { return true; }

// Without an event the step substitutes an idle one, which RunEntryEvent below answers with
// cancel. A headless modal step therefore ends in its first round instead of waiting.
bool FormDialogPresenter::NextEvent(FormDialogContext&, uint32_t, mac::EventRecord&) { return false; }

void FormDialogPresenter::RunEntryEvent(FormDialogContext& dialog, int16_t code, const mac::EventRecord*) {
    // No one can answer: every event of a step ends the dialog by its
    // default, cancel.
    switch (code) {
        // These codes report opening, closing, refreshing and the like and ask the user for
        // nothing, so they must not cancel the dialog.
        case kEntryOpen:
        case kEntryClose:
        case kEntryRefresh:
        case kEntryChanged:
        case kEntryCommit:
        case kEntryResized:
        case kEntryMenuCommand:
        case kEntryGoto: return;
        default: break;
    }
    // An end already decided, for example by EndFormDialog, is kept, and the message is logged
    // only once.
    if (dialog.entry.finished) return;
    dialog.entry.finished = true;
    dialog.entry.cancelled = true;
    LogHeadlessDialog(dialog);
}

void SetFormDialogPresenter(FormDialogPresenter* presenter) { gPresenter = presenter; }
// Asked for anew at every use, so a presenter set while a dialog is open takes over from the next
// event.
FormDialogPresenter& GetFormDialogPresenter() { return gPresenter ? *gPresenter : gHeadlessPresenter; }

void SetFormDialogHooks(const FormDialogHooks& hooks) { gFormDialogHooks = hooks; }
const FormDialogHooks& GetFormDialogHooks() { return gFormDialogHooks; }

// ---- Life cycle ----

FormDialogContext* NewFormDialogContext(bool ownVariables) {
    // Either way the context holds one reference: to a fresh table of its own, or to the one the
    // process uses now. FreeDialogContext and ResetFormDialogs release it. The table can be null
    // when there is no process record, and then entering the dialog switches nothing.
    VQ7Variables* table = nullptr;
    if (ownVariables) {
        table = VQ7Variables::Create();
    } else {
        const taskuser* record = CurrentProcessRecord();
        table = record ? VQ7Variables::FromId(record->processVariables) : nullptr;
        if (table) table->Retain();
    }
    auto* dialog = new FormDialogContext;
    dialog->variables = table;
    dialog->entry.owner = dialog;
    dialog->entry.page = 1;
    dialog->entry.startPage = 1;
    // EnterFormDialogContext makes this file current again, so the dialog finds the resources it
    // was made with whichever file is current later.
    dialog->resourceFile = PseudoCurResFile();
    dialog->process = int16_t(GetCurrentProcessNumber());
    // Callbacks and hooks are given this id instead of a pointer. It is unregistered on disposal,
    // so an old id leads to nothing.
    dialog->id = mac::RegisterPointer(dialog);
    dialog->nextOfAll = gAllDialogs;
    gAllDialogs = dialog;
    return dialog;
}

FormDialogContext* FormDialogFromRef(uint32_t ref) {
    FormDialogContext* dialog = mac::PointerFromId<FormDialogContext>(ref);
    // A dialog waiting to be freed still has memory but counts as gone.
    return dialog && !dialog->disposePending ? dialog : nullptr;
}

namespace {

// A form of the program's own resources, loaded into records.
FormDialogContext* OpenProgramFormDialog(const uint8_t* name, const uint8_t* title, const int16_t* rect,
                                         int16_t kind, int16_t windowType, bool closeBox,
                                         FormDialogContext* context, bool hidden) {
    const Handle resource = mac::GetNamedResource(kFormResourceType, name);
    if (resource == 0) return nullptr;
    // The handle can be there without its data, which the loader needs.
    if (mac::IsEmptyHandle(resource)) mac::LoadResourceData(resource);
    int16_t id = 0;
    mac::ResType type = 0;
    mac::GetResourceInfo(resource, &id, &type, nullptr);
    const forms::LoadedForm loaded = forms::LoadFormResource(resource);
    // The check comes before any context is made or changed, so a damaged form leaves a context
    // passed in by the caller as it was.
    if (loaded.error != forms::FormLoadError::kNone) {
        uint8_t line[256];
        const std::string text = "Form \"" + std::string(reinterpret_cast<const char*>(name + 1), name[0]) +
                                 "\" of the program is damaged (" + std::to_string(int(loaded.error)) + ")";
        line[0] = uint8_t(std::min<size_t>(text.size(), 255));
        std::memcpy(line + 1, text.data(), line[0]);
        mac::ShowDebugMessage(line);
        return nullptr;
    }
    // The raw resource goes along as formData and the parsed records as loadedForm. The build
    // takes over the records, so only the resource is released here.
    FormDialogContext* dialog =
        BuildFormDialog(title, name, id, resource, rect, kind, windowType, closeBox, context, hidden, loaded.form);
    mac::ReleaseResource(resource);
    return dialog;
}

}  // namespace

FormDialogContext* OpenFormDialog(const uint8_t* name, const uint8_t* title, const int16_t* rect, int16_t kind,
                                  int16_t windowType, bool closeBox, FormDialogContext* context, bool hidden) {
    // At most 31 characters, the length the context keeps as its name.
    if (!name || name[0] == 0 || name[0] > 31) return nullptr;
    CPseudoResManager* manager = CurrentPseudoResManager();
    // Id 0 stands for "not found". The form is then looked for in the program's own resources, as
    // it is when no file holds the id.
    const int16_t id = manager ? PseudoGetIDByName(kFormResourceType, name, false) : 0;
    CPseudoResFile* formFile = id != 0 ? manager->FindFileHolding(kFormResourceType, id, false) : nullptr;
    if (!formFile) return OpenProgramFormDialog(name, title, rect, kind, windowType, closeBox, context, hidden);
    CPseudoResFile* previous = manager->CurrentFile();
    // The file holding the form is current only while the form is copied; the build runs with the
    // caller's file current again.
    manager->MakeCurrent(formFile);
    const bool compiled = manager->FindFileHolding(kCompiledFormType, id, false) == formFile;
    Handle formData = PseudoGetResourceCopy(kFormResourceType, id, nullptr);
    if (previous) manager->MakeCurrent(previous);
    (void)compiled;  // compiled code of the form is the forms runtime's
    FormDialogContext* dialog =
        BuildFormDialog(title, name, id, formData, rect, kind, windowType, closeBox, context, hidden);
    // The data is a copy that lives only for the build. A presenter that needs it later has to
    // keep its own.
    if (formData) mac::DisposeHandle(formData);
    return dialog;
}

FormDialogContext* OpenFormDialogByName(const char* name, const uint8_t* title, const int16_t* rect, int16_t kind,
                                        int16_t windowType, bool closeBox, FormDialogContext* context, bool hidden) {
    uint8_t pascal[32];
    if (!DialogNameToPString(name, pascal)) return nullptr;
    return OpenFormDialog(pascal, title, rect, kind, windowType, closeBox, context, hidden);
}

void CloseFormDialog(FormDialogContext* dialog) {
    if (!dialog || dialog->closed) return;
    // The close event may dispose the dialog, and the lines after it still write to the context.
    DialogUse use(dialog);
    dialog->menuBarSwapped = 0;
    dialog->savedMenuBar = 0;
    // Sent before closed is set and before the dialog leaves the modeless list, so whoever handles
    // it still sees an open dialog.
    SendDialogEntryEvent(dialog, kEntryClose, nullptr);
    // Unregisters only when the window leads back to this very dialog. A registered dialog without
    // a window stays in the list here; CloseFormDialogWindow and DisposeFormDialogContext remove
    // it in any case.
    if (dialog->registered && FindFormDialogByWindow(dialog->entry.window) == dialog) UnregisterModelessDialog(dialog);
    dialog->closed = 1;
}

// The context itself survives and can be passed to OpenFormDialog again; DisposeFormDialogContext
// is what ends it.
void CloseFormDialogWindow(FormDialogContext* dialog) {
    if (!dialog) return;
    CloseFormDialog(dialog);
    if (dialog->registered) UnregisterModelessDialog(dialog);
    DisposeFormDialogWindow(dialog);
}

void DisposeFormDialogContext(FormDialogContext* dialog, bool keepWindow) {
    if (!dialog || dialog->disposePending) return;
    {
        // The block matters: use ends right after disposePending is set, and its destructor frees
        // the context if nobody else holds it. Called from inside a running step, the memory stays
        // until that step has noticed the flag and returned.
        DialogUse use(dialog);
        CloseFormDialog(dialog);
        if (dialog->registered) UnregisterModelessDialog(dialog);
        if (!DialogProcessNoInterface() && !keepWindow) DisposeFormDialogWindow(dialog);
        // From here the id finds nothing, even while the memory lives on for an outer use.
        mac::UnregisterPointer(dialog->id);
        dialog->disposePending = true;
    }
}

void SaveDialogWindowPosition(FormDialogContext* dialog, int16_t* out) {
    // Out is left untouched when there is nothing to save, so a caller that reads it has to fill
    // it beforehand.
    if (!dialog || DialogProcessNoInterface() || dialog->kind == 1 || !dialog->entry.window) return;
    const mac::Rect bounds = mac::GetWindowBounds(dialog->entry.window);
    if (out) {
        out[0] = bounds.top;
        out[1] = bounds.left;
        out[2] = bounds.bottom;
        out[3] = bounds.right;
    }
    WriteSavedDialogPosition(dialog->name, bounds);
}

// ---- Running ----

bool RunFormDialogStep(FormDialogContext* dialog, uint8_t* hitName, bool* cancelled, DialogEventHook* hook) {
    uint8_t ownName[32] = {};
    if (!hitName) hitName = ownName;
    hitName[0] = 0;
    bool cancelledOut = false;
    if (!cancelled) cancelled = &cancelledOut;
    *cancelled = false;
    if (!dialog) {
        *cancelled = true;
        return true;
    }
    const bool hasWindows = !DialogProcessNoInterface();
    // A service without a desktop has nobody who could answer a window, so the step reports a
    // cancelled end at once instead of waiting.
    if (gFormDialogHooks.serviceWithoutDesktop && gFormDialogHooks.serviceWithoutDesktop() && hasWindows) {
        *cancelled = true;
        return true;
    }
    DialogUse use(dialog);
    DialogEntryContext& entry = dialog->entry;
    if (entry.window && gFormDialogHooks.windowActivatable && !gFormDialogHooks.windowActivatable(entry.window))
        dialog->modal = 0;
    // What an earlier step left behind must not end this one.
    entry.finished = false;
    entry.cancelled = false;
    for (;;) {
        const mac::WindowRef window = entry.window;
        // Taken anew in every round, so the comparison after the dispatch sees only what this one
        // event moved.
        const mac::Rect before = window ? mac::GetWindowBounds(window) : mac::Rect{};
        mac::EventRecord event;
        if (hasWindows) {
            // Between 1 and 4 ticks are kept and everything else becomes 5: 3 stays 3, while 0 and
            // 9 give 5. Idle events thus keep coming for the dialog and the modeless ones.
            const uint32_t sleep = entry.idleTicks == 0 || entry.idleTicks >= 5 ? 5 : entry.idleTicks;
            if (!GetFormDialogPresenter().NextEvent(*dialog, sleep, event)) event = mac::EventRecord{};
            if (event.what == mac::kNullEvent) event.what = kEntryEvent;
            if (event.what == mac::kUpdateEvent && event.message != window) {
                const mac::WindowRef other = event.message;
                // BeginUpdate and EndUpdate clear the other window's update region; without them
                // the same update event would be delivered again and again. The dialog gets an
                // idle event in its place.
                if (mac::IsWindow(other)) {
                    mac::BeginUpdate(other);
                    mac::EndUpdate(other);
                }
                event = mac::EventRecord{};
                event.what = kEntryEvent;
            }
        } else {
            event.what = kEntryEvent;
        }
        // Fetching the event may already have disposed the dialog. The flag can still be read
        // because of the use taken above.
        if (dialog->disposePending) break;
        // An event that a modeless dialog has taken does not reach this one, and the loop fetches
        // the next.
        if (FilterFormDialogEvent(&event, 0)) {
            if (dialog->disposePending) break;
            continue;
        }
        bool ended = false;
        DispatchFormDialogEvent(dialog, &event, hitName, &ended, hook);
        if (dialog->disposePending) break;
        if (window && mac::IsWindow(window)) {
            const mac::Rect after = mac::GetWindowBounds(window);
            // A window moved or resized during the event ends the step with "+++" as the hit name,
            // usually without the dialog being finished. The caller must not take that for an
            // object's name.
            if (after.top != before.top || after.left != before.left || after.bottom != before.bottom ||
                after.right != before.right) {
                hitName[0] = 3;
                std::memset(hitName + 1, '+', 3);
                break;
            }
        }
        if (ended) break;
    }
    // A disposed dialog reports a cancelled end, so that the caller does not step it again.
    if (dialog->disposePending) {
        *cancelled = true;
        return true;
    }
    if (entry.finished && dialog->menuBarSwapped) {
        dialog->menuBarSwapped = 0;
        dialog->savedMenuBar = 0;
    }
    *cancelled = entry.cancelled;
    // False means the step stopped for a hit or a moved window and the dialog is still open: the
    // caller handles hitName and steps again.
    return entry.finished;
}

bool DispatchFormDialogEvent(FormDialogContext* dialog, const mac::EventRecord* event, uint8_t* hitName, bool* ended,
                             DialogEventHook* hook) {
    bool endedOut = false;
    if (!ended) ended = &endedOut;
    *ended = false;
    if (hitName) hitName[0] = 0;
    if (!dialog) return false;
    const bool hasWindows = !DialogProcessNoInterface();
    const uint16_t what = event ? event->what : uint16_t(0);
    // Only update and activate events name their window, so only they can be turned down as
    // another's. The result tells whether the event was for this dialog; whether the step is over
    // is reported in ended.
    if (hasWindows && event && (what == mac::kUpdateEvent || what == mac::kActivateEvent) &&
        event->message != dialog->entry.window)
        return false;
    DialogUse use(dialog);
    DialogEntryContext& entry = dialog->entry;
    // Runs before the dialog is entered, so the hook still sees the caller's variables and
    // resource file.
    if (gFormDialogHooks.entryEventSafePoint) gFormDialogHooks.entryEventSafePoint(what);
    {
        EnteredDialog entered(dialog);
        // Kept in the entry because RunDialogFormEvent, called from within the event, has no other
        // way to the hook.
        entry.hook = hook;
        entry.event = event;
        // The caller's event is const, and a null event has to become an idle one for the form.
        mac::EventRecord copy = event ? *event : mac::EventRecord{};
        if (!hasWindows) {
            const bool aborting = DialogProcessAborting();
            const int16_t quit = gFormDialogHooks.quitState ? gFormDialogHooks.quitState() : 0;
            // An abort ends the dialog without running the form. A quit is announced to the form
            // first, and if that does not finish the dialog the event itself still follows below.
            if (aborting) {
                entry.finished = true;
                entry.cancelled = true;
            } else if (quit == 3) {
                GetFormDialogPresenter().RunEntryEvent(*dialog, kEntryQuit, &copy);
            } else if (quit == 14 || quit == 15) {
                GetFormDialogPresenter().RunEntryEvent(*dialog, kEntryServerQuit, &copy);
            }
            // Server side, the form runs the event as well.
            if (!entry.finished && !dialog->disposePending) {
                if (copy.what == mac::kNullEvent) copy.what = kEntryEvent;
                entry.event = &copy;
                GetFormDialogPresenter().RunEntryEvent(*dialog, copy.what, &copy);
            }
        } else {
            // A hit left from the previous event would end the step for this one.
            entry.hitName[0] = 0;
            if (copy.what == mac::kNullEvent) copy.what = kEntryEvent;
            entry.event = &copy;
            GetFormDialogPresenter().RunEntryEvent(*dialog, copy.what, &copy);
        }
        // Copied for the caller only; the test for the end below reads the entry. There a mere
        // cancel, without finished, does not count on update and activate events.
        if (hitName) CopyDialogPString(entry.hitName, hitName, 31);
        // A finished dialog ends the step too: an accepted end with no
        // object hit would otherwise loop for ever.
        *ended = entry.hitName[0] != 0 || entry.finished ||
                 (entry.cancelled && what != mac::kUpdateEvent && what != mac::kActivateEvent) ||
                 (!hasWindows && gFormDialogHooks.pendingServerRequest && gFormDialogHooks.pendingServerRequest() &&
                  DialogProcessAborting());
        // The pointer leads to the local copy, which ends with this block. RunDialogFormEvent
        // tests it and would otherwise read dead memory later.
        entry.event = nullptr;
    }
    return true;
}

bool SendEventToFormDialog(FormDialogContext* dialog, const mac::EventRecord* event, DialogEventHook* hook,
                           bool* finished) {
    uint8_t name[32] = {};
    bool ended = false;
    if (finished) *finished = false;
    if (!dialog) return false;
    // Finished is read after the dispatch, which may have disposed the dialog.
    DialogUse use(dialog);
    const bool mine = DispatchFormDialogEvent(dialog, event, name, &ended, hook);
    // Finished stays false for a mere hit, and the hit's name is dropped. A caller that needs it
    // uses DispatchFormDialogEvent.
    if (finished) *finished = dialog->entry.finished;
    return mine;
}

bool FilterFormDialogEvent(const mac::EventRecord* event, int32_t) {
    if (!event) return false;
    switch (event->what) {
        case mac::kNullEvent:
        // False although the modeless dialogs have been idled, so the dialog being run gets the
        // idle event too.
        case kEntryEvent: IdleModelessDialogs(); return false;
        case mac::kMouseDown: {
            mac::WindowRef window = 0;
            const int16_t part = mac::FindWindow(mac::Point{event->whereV, event->whereH}, &window);
            // A click in the menu bar lies in no window, so the front visible one stands in for
            // it. If that window may not be activated, the click is left to the caller.
            if (part == mac::kInMenuBar) {
                window = FrontVisibleWindow();
                if (window && gFormDialogHooks.windowActivatable && !gFormDialogHooks.windowActivatable(window))
                    return false;
            }
            if (part == mac::kInSysWindow || !window) return false;
            return CallModelessDialog(window, event);
        }
        case mac::kKeyDown:
        case mac::kAutoKey:
        case 44: return CallModelessDialog(mac::FrontWindow(), event);
        case mac::kUpdateEvent:
        case mac::kActivateEvent:
        case 38: {
            // Here the existence of a callback decides, not its answer: an update or activation of
            // a modeless dialog's window counts as taken even when the callback returns false.
            bool had = false;
            CallModelessDialog(event->message, event, &had);
            return had;
        }
        case 39: {
            mac::WindowRef window = 0;
            mac::FindWindow(mac::Point{event->whereV, event->whereH}, &window);
            return CallModelessDialog(window, event);
        }
        default: return false;
    }
}

void RunDialogFormEvent(FormDialogContext* dialog, const uint8_t* objectName, uint8_t formEvent, uint32_t detail) {
    if (!dialog) return;
    // Stored even when no hook is set, so the detail of the latest form event is on the dialog in
    // any case.
    dialog->eventDetail = detail;
    DialogEventHook* hook = dialog->entry.hook;
    if (!hook) return;
    DialogUse use(dialog);
    // The hook gets a copy, so it cannot change the event under the presenter. The detail replaces
    // the message only when an event is being handled; otherwise the hook sees an empty event.
    mac::EventRecord event = dialog->entry.event ? *dialog->entry.event : mac::EventRecord{};
    if (dialog->entry.event) event.message = detail;
    uint8_t name[32] = {};
    CopyDialogPString(objectName, name, 31);
    // The hook sees the process's own variables and compiled code.
    DialogSaveRecord save;
    // Save lives on this stack frame and has to be resumed here, after the hook and before the
    // presenter goes on, or the form would continue with the process's variables.
    SuspendFormDialogContext(save);
    hook(dialog->id, &event, name, formEvent, detail);
    ResumeFormDialogContext(save);
}

void EndFormDialog(FormDialogContext* dialog, bool accepted) {
    if (!dialog) return;
    // Only marks the end; the running step leaves its loop after the current event. Accepted gives
    // resultCode 1 and cancelled false, and the "+" counts as a hit, so RunFormDialogStep returns
    // true with "+" as the name. Marks made between steps are cleared when the next step starts.
    DialogEntryContext& entry = dialog->entry;
    entry.finished = true;
    entry.accepted = accepted;
    entry.cancelled = !accepted;
    entry.resultCode = accepted ? 1 : 2;
    entry.hitName[0] = 1;
    entry.hitName[1] = '+';
}

// ---- Modeless dialogs ----

void RegisterModelessDialog(FormDialogContext* dialog, ModelessDialogCallback* callback) {
    if (!dialog) return;
    // Registering again moves the dialog to the front with its new callback and avoids linking it
    // twice. With a null callback the dialog can be found by its window but takes no events.
    if (dialog->registered) UnregisterModelessDialog(dialog);
    dialog->eventCallback = callback;
    dialog->previous = nullptr;
    dialog->next = gModelessHead;
    if (gModelessHead) gModelessHead->previous = dialog;
    gModelessHead = dialog;
    dialog->registered = true;
    ++gModelessStamp;
}

void UnregisterModelessDialog(FormDialogContext* dialog) {
    if (!dialog || !dialog->registered) return;
    // The neighbours are joined before the dialog's own links are cleared. At the front there is
    // no previous one, so the head moves on instead.
    if (dialog->previous) dialog->previous->next = dialog->next;
    if (dialog->next) dialog->next->previous = dialog->previous;
    if (gModelessHead == dialog) gModelessHead = dialog->next;
    dialog->next = dialog->previous = nullptr;
    dialog->registered = false;
    ++gModelessStamp;
}

FormDialogContext* FindFormDialogByWindow(mac::WindowRef window) {
    if (!window) return nullptr;
    // Covers registered dialogs only, newest first, so of two sharing a window the later one is
    // found. DialogFromWindow searches all live contexts.
    for (FormDialogContext* dialog = gModelessHead; dialog; dialog = dialog->next)
        if (dialog->entry.window == window) return dialog;
    return nullptr;
}

FormDialogContext* DialogFromWindow(mac::WindowRef window) {
    if (!window) return nullptr;
    for (FormDialogContext* dialog = gAllDialogs; dialog; dialog = dialog->nextOfAll)
        if (!dialog->disposePending && dialog->entry.window == window) return dialog;
    return nullptr;
}

FormDialogContext* FirstModelessDialog() { return gModelessHead; }
uint32_t ModelessDialogStamp() { return gModelessStamp; }

mac::WindowRef FrontVisibleWindow() {
    // Windows of this kind float above the others and do not count as the front one.
    constexpr int16_t kFloatingPaletteKind = 14;
    for (mac::WindowRef window = mac::FirstWindow(); window; window = mac::NextWindow(window))
        if (mac::IsWindowVisible(window) && mac::GetWindowKind(window) != kFloatingPaletteKind) return window;
    return 0;
}

// ---- Entering and leaving ----

void GetProcessRunFlags(uint8_t* out) {
    const taskuser* record = CurrentProcessRecord();
    for (int i = 0; i < 3; ++i) out[i] = record ? record->savedRunFlags[i] : uint8_t(0);
}

void SaveProcessRunFlags(uint8_t* save, bool inDialog, bool dialogVariables, bool dialogSuspended) {
    // Save needs three bytes. Without a process record they become zero and nothing is set.
    GetProcessRunFlags(save);
    taskuser* record = CurrentProcessRecord();
    if (!record) return;
    record->savedRunFlags[0] = inDialog ? 1 : 0;
    record->savedRunFlags[1] = dialogVariables ? 1 : 0;
    record->savedRunFlags[2] = dialogSuspended ? 1 : 0;
}

void RestoreProcessRunFlags(const uint8_t* save) {
    taskuser* record = CurrentProcessRecord();
    if (!record) return;
    for (int i = 0; i < 3; ++i) record->savedRunFlags[i] = save[i] ? 1 : 0;
}

// Save is linked into the dialog and must live until the matching leave; entering and leaving nest
// strictly, last in, first out.
void EnterFormDialogContext(FormDialogContext* dialog, DialogSaveRecord& save) {
    save.switched = false;
    save.enclosing = dialog ? dialog->saveChain : nullptr;
    GetProcessRunFlags(save.runFlags);
    if (!dialog) return;
    // Linked before the early returns below, since the leave takes it off in each of those cases
    // as well.
    dialog->saveChain = &save;
    taskuser* record = CurrentProcessRecord();
    if (!record || !dialog->variables) return;
    const bool active = DialogSwitchActive(save.runFlags);
    // Entered again while already current: there is nothing to switch, and the leave will only
    // unlink the record and restore the flags.
    if (record->processVariables == dialog->variables->Id() && active) return;
    save.resourceFile = PseudoCurResFile();
    if (dialog->resourceFile != 0) PseudoUseResFile(dialog->resourceFile);
    save.processVariables = record->processVariables;
    save.compiledHook = GetVariableBindingHooks();
    // Only the first switch notes the process's own table and hook. A dialog entered from within
    // another must not overwrite them with the outer dialog's, because SuspendFormDialogContext
    // goes back to them.
    if (!active) {
        record->savedProcessVariables = record->processVariables;
        gSavedCompiledHook = save.compiledHook;
    }
    record->savedRunFlags[0] = 1;
    record->savedRunFlags[1] = 1;
    record->savedRunFlags[2] = 0;
    record->processVariables = dialog->variables->Id();
    SetVariableBindingHooks(VariableBindingHooks());
    save.switched = true;
}

void LeaveFormDialogContext(FormDialogContext* dialog, DialogSaveRecord& save) {
    if (!dialog) return;
    // A mismatch means that enter and leave did not nest.
    assert(dialog->saveChain == &save);
    taskuser* record = CurrentProcessRecord();
    if (save.switched && record) {
        if (save.resourceFile != 0) PseudoUseResFile(save.resourceFile);
        record->processVariables = save.processVariables;
        SetVariableBindingHooks(save.compiledHook);
    }
    dialog->saveChain = save.enclosing;
    RestoreProcessRunFlags(save.runFlags);
    // A disposal made while the dialog was entered may be completed here, once the outermost
    // record is off, so the caller needs a use of its own to touch the dialog afterwards.
    FinishDialogDisposal(dialog);
}

void SuspendFormDialogContext(DialogSaveRecord& save) {
    GetProcessRunFlags(save.runFlags);
    save.compiledHook = GetVariableBindingHooks();
    taskuser* record = CurrentProcessRecord();
    save.processVariables = record ? record->processVariables : 0;
    // With no active switch the process already runs on its own variables, and the resume then
    // only restores the flags.
    save.switched = false;
    if (!record || !DialogSwitchActive(save.runFlags)) return;
    if (record->savedProcessVariables) record->processVariables = record->savedProcessVariables;
    SetVariableBindingHooks(gSavedCompiledHook);
    // With the flags cleared, a dialog entered by the hook counts as a first switch and notes the
    // process's own state afresh.
    std::memset(record->savedRunFlags, 0, 3);
    save.switched = true;
}

void ResumeFormDialogContext(DialogSaveRecord& save) {
    taskuser* record = CurrentProcessRecord();
    if (!record) return;
    if (save.switched) {
        // The process's table is read back because it may have been replaced in the meantime; the
        // next suspension then returns to the new one.
        record->savedProcessVariables = record->processVariables;
        record->processVariables = save.processVariables;
        SetVariableBindingHooks(save.compiledHook);
    }
    RestoreProcessRunFlags(save.runFlags);
}

// ---- Update depth, pages, focus, forwarders ----

void SendDialogEntryEvent(FormDialogContext* dialog, int16_t code, const mac::EventRecord* event) {
    if (!dialog) return;
    // Declared before entered and therefore destroyed after it, so the memory lasts until the
    // dialog has been left.
    DialogUse use(dialog);
    EnteredDialog entered(dialog);
    GetFormDialogPresenter().RunEntryEvent(*dialog, code, event);
}

void BeginFormDialogUpdate(FormDialogContext* dialog) {
    if (dialog) ++dialog->updateDepth;
}

void EndFormDialogUpdate(FormDialogContext* dialog) {
    if (!dialog) return;
    // The depth stops at 0, but the refresh is sent on every call, nested or not.
    // EndFormDialogUpdateOnce is the one that waits for the outermost end.
    if (dialog->updateDepth > 0) --dialog->updateDepth;
    SendDialogEntryEvent(dialog, kEntryRefresh, nullptr);
}

void EndFormDialogUpdateOnce(FormDialogContext* dialog) {
    if (!dialog) return;
    // Going from 3 to 2 sends nothing, from 1 to 0 sends the refresh, and a call at 0 does
    // nothing.
    if (dialog->updateDepth == 1) {
        dialog->updateDepth = 0;
        SendDialogEntryEvent(dialog, kEntryRefresh, nullptr);
    } else if (dialog->updateDepth > 1) {
        --dialog->updateDepth;
    }
}

void GotoDialogPage(FormDialogContext* dialog, int16_t page) {
    if (!dialog) return;
    // A closed dialog has no page to turn, so the page is kept for the next opening;
    // GetDialogCurrentPage reads the same field back.
    if (dialog->closed) {
        dialog->entry.startPage = page;
        return;
    }
    dialog->entry.page = page;
    // While the entry is busy only the field changes and no event is sent.
    if (!dialog->entry.busy) SendDialogEntryEvent(dialog, kEntryGoto, nullptr);
}

int16_t GetDialogCurrentPage(FormDialogContext* dialog) {
    if (!dialog) return 0;
    return dialog->closed ? dialog->entry.startPage : dialog->entry.page;
}

namespace {

int32_t FindDialogObjectNamed(const DialogEntryContext& entry, const uint8_t* name) {
    if (!name || name[0] == 0) return -1;
    for (size_t i = 0; i < entry.objects.size(); ++i) {
        const uint8_t* objectName = entry.objects[i].objectName;
        // Names match byte for byte, upper and lower case apart, and the lengths are compared
        // first so that memcmp stays within both. Of several objects with one name the first is
        // found.
        if (objectName[0] == name[0] && std::memcmp(objectName + 1, name + 1, name[0]) == 0) return int32_t(i);
    }
    return -1;
}

}  // namespace

void GotoDialogObject(FormDialogContext* dialog, const uint8_t* name) {
    if (!dialog || dialog->closed) return;
    const int32_t index = FindDialogObjectNamed(dialog->entry, name);
    // An unknown or empty name leaves the current object as it is and sends nothing.
    if (index < 0) return;
    dialog->entry.currentObject = index;
    if (!dialog->entry.busy) SendDialogEntryEvent(dialog, kEntryGoto, nullptr);
}

void GotoDialogObjectAndSelect(FormDialogContext* dialog, const uint8_t* name) {
    GotoDialogObject(dialog, name);
    // GotoDialogObject does not tell whether it found the object, so the name is looked up again
    // before the selection is touched.
    if (!dialog || dialog->closed || FindDialogObjectNamed(dialog->entry, name) < 0) return;
    dialog->entry.textSelection[0] = 0;
    // The selection is held in 16 bits, so in a text of more than 32767 characters only that many
    // are selected.
    dialog->entry.textSelection[1] = int16_t(std::min<size_t>(dialog->entry.editedText.size(), 32767));
}

void NotifyFormDialogResized(FormDialogContext* dialog, int16_t, int16_t, uint8_t flag) {
    if (!dialog || DialogProcessNoInterface()) return;
    // A closed dialog only remembers the request. An open one gets the resize event, in which
    // neither the two sizes nor the flag are passed on.
    if (dialog->closed) {
        dialog->sizeRequest = flag;
        return;
    }
    SendDialogEntryEvent(dialog, kEntryResized, nullptr);
}

void NotifyFormDialog(FormDialogContext* dialog) { SendDialogEntryEvent(dialog, kEntryChanged, nullptr); }

bool CommitFormDialogEntry(FormDialogContext* dialog, uint8_t* name) {
    if (name) name[0] = 0;
    if (!dialog) return false;
    // Cleared so that the name returned is one set by this commit; an empty name means that it hit
    // no object. The result says only that there was a dialog.
    dialog->entry.hitName[0] = 0;
    SendDialogEntryEvent(dialog, kEntryCommit, nullptr);
    if (name) CopyDialogPString(dialog->entry.hitName, name, 31);
    return true;
}

void SendFormDialogMenuCommand(FormDialogContext* dialog, uint32_t command) {
    mac::EventRecord event;
    event.message = command;
    SendDialogEntryEvent(dialog, kEntryMenuCommand, &event);
}

namespace {

struct DialogStyleEntry {
    int16_t font = 0;
    int16_t size = 0;
    uint8_t style = 0;
};

DialogStyleEntry ReadDialogStyleEntry(const uint8_t* entry) {
    DialogStyleEntry out;
    // One length byte and up to 63 characters fill bytes 0 to 63; the size follows at 64 and 65,
    // high byte first, and the style at 66.
    const uint8_t length = std::min<uint8_t>(entry[0], 63);
    out.font = mac::GetFontNumberByName(std::string(reinterpret_cast<const char*>(entry + 1), length));
    out.size = int16_t(mac::LoadBE16(entry + 64));
    out.style = entry[66];
    return out;
}

}  // namespace

void AdaptDialogFonts(FormDialogContext* dialog) {
    if (!dialog) return;
    // The database's style table goes before the program's. The program's resource is copied, so
    // that either way there is a handle of our own to dispose of at the end.
    Handle table = PseudoGetResourceCopy(kDialogStyleType, kDialogStyleId, nullptr);
    if (!table) {
        if (Handle resource = mac::GetResource(kDialogStyleType, kDialogStyleId)) {
            table = mac::NewHandle(mac::GetHandleSize(resource));
            if (table)
                std::memcpy(mac::HandleData(table), mac::HandleData(resource), size_t(mac::GetHandleSize(table)));
        }
    }
    if (!table) return;
    const bool large = gFormDialogHooks.largeFonts && gFormDialogHooks.largeFonts();
    // Entry 0 is the font the forms were designed with, entry 1 its replacement and entry 3 the
    // one for large fonts.
    const int32_t replacementIndex = large ? 3 : 1;
    // The table must reach to the end of the chosen entry: two entries normally, four for large
    // fonts. A shorter one leaves every font as it is.
    if (mac::GetHandleSize(table) >= (replacementIndex + 1) * kDialogStyleEntrySize) {
        const uint8_t* bytes = mac::HandleData(table);
        const DialogStyleEntry design = ReadDialogStyleEntry(bytes);
        const DialogStyleEntry replacement = ReadDialogStyleEntry(bytes + replacementIndex * kDialogStyleEntrySize);
        for (DialogObject& object : dialog->entry.objects) {
            if (object.kind != kObjectStaticText && object.kind != kObjectActive) continue;
            // Only texts in the design font and size are changed; anything set differently in the
            // form stays. Styles are merged, so an object of style 1 with a replacement of style 2
            // ends up with 3.
            if (object.font != design.font || object.size != design.size) continue;
            object.font = replacement.font;
            object.size = replacement.size;
            object.style = uint8_t(object.style | replacement.style);
        }
    }
    mac::DisposeHandle(table);
}

bool DialogNameToPString(const char* name, uint8_t* out) {
    out[0] = 0;
    if (!name) return false;
    // Counting stops one past the limit, so an overlong name is recognised without being read to
    // its end. Out is then the empty string. An empty name passes here and is turned down by
    // OpenFormDialog.
    size_t n = 0;
    while (n <= size_t(kMaxVarNameLength) && name[n]) ++n;
    if (n > size_t(kMaxVarNameLength)) return false;
    out[0] = uint8_t(n);
    std::memcpy(out + 1, name, n);
    return true;
}

void ResetFormDialogs() {
    // Frees every context without close events and without regard to uses or save records, so no
    // step or callback may be running.
    while (gAllDialogs) {
        FormDialogContext* dialog = gAllDialogs;
        gAllDialogs = dialog->nextOfAll;
        // A dialog waiting for its last use was unregistered when it was disposed, so its id is
        // not given back a second time.
        if (!dialog->disposePending) {
            mac::UnregisterPointer(dialog->id);
            DisposeFormDialogWindow(dialog);
        }
        if (dialog->variables) dialog->variables->Release();
        if (mac::IsValidHandle(dialog->entry.form)) forms::DisposeForm(dialog->entry.form);
        delete dialog;
    }
    // The dialogs in this list were freed above, so the head is cleared without walking it.
    gModelessHead = nullptr;
    gModelessStamp = 0;
    gPresenter = nullptr;
    gFormDialogHooks = FormDialogHooks();
    gSavedCompiledHook = VariableBindingHooks();
    gDialogBuildDepth = 0;
}

}  // namespace lang
