// Form dialogs: a dialog form of the structure ('FOQ7', found by name) run
// from outside the form by the engine's own dialogs and by plug-ins. The
// dialog keeps its variables in a table of its own (or shares the
// process's) and makes it the process table while it is entered, so the
// form machinery finds them as ordinary process variables.
//
// The forms runtime is not here: a record-entry context of least form holds
// what the dialog operations read and change (the objects, the page, the
// finished and cancelled flags, the hit name), and an installed presenter
// loads the form, supplies the events of a step and runs the entry events.
// The default presenter has no one to ask: every step ends finished and
// cancelled, and the dialog is logged.
#pragma once

#include <cstdint>
#include <vector>

#include "language/values/VQ7Variables.h"
#include "language/values/VariableBinding.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/Windows.h"

namespace lang {

struct FormDialogContext;

// Entry-context event codes that the dialog operations send.
inline constexpr int16_t kEntryOpen = 16;
inline constexpr int16_t kEntryClose = 17;
inline constexpr int16_t kEntryEvent = 18;
inline constexpr int16_t kEntryRefresh = 32;
inline constexpr int16_t kEntryChanged = 33;
inline constexpr int16_t kEntryCommit = 34;
inline constexpr int16_t kEntryResized = 35;
inline constexpr int16_t kEntryMenuCommand = 36;
inline constexpr int16_t kEntryGoto = 37;
inline constexpr int16_t kEntryQuit = 99;
inline constexpr int16_t kEntryServerQuit = 100;

// The window class of dialog windows.
inline constexpr uint32_t kDialogWindowClass = 0x444C5137;  // 'DLQ7'
inline constexpr uint32_t kFormResourceType = 0x464F5137;   // 'FOQ7'
inline constexpr uint32_t kCompiledFormType = 0x43435137;   // 'CCQ7'
inline constexpr uint32_t kSavedPositionType = 0x78303031;  // 'x001'

// Object kinds and data sources the dialog operations choose by.
inline constexpr uint8_t kObjectStaticText = 5;
inline constexpr uint8_t kObjectActive = 9;
inline constexpr uint8_t kObjectPluginArea = 11;
inline constexpr uint8_t kObjectStaticTextHandle = 20;
inline constexpr uint8_t kSourceVariable = 0;
inline constexpr uint8_t kSourceField = 1;
inline constexpr uint8_t kSourcePluginArea = 11;
inline constexpr uint8_t kSourcePluginArea2 = 23;

// A bound of an entry record: a value kind and three words of value (a
// real takes two of them); kind 0 when none.
struct DialogBound {
    uint8_t kind = 0;
    uint32_t words[3] = {};
};

// One object of the loaded form, as the presenter describes it; the dialog
// operations change it in place.
struct DialogObject {
    uint8_t kind = kObjectActive;
    int16_t page = 1;
    uint8_t objectName[32] = {};    // Pascal
    uint8_t variableName[32] = {};  // Pascal
    int16_t rect[4] = {};           // top, left, bottom, right
    uint8_t dataSource = kSourceVariable;
    int32_t marker = 16777215;
    uint8_t title[256] = {};  // title or display format, Pascal
    int16_t font = 0;
    uint8_t style = 0;
    int16_t size = 0;
    uint8_t attribute = 0;
    int16_t parameters[2] = {};
    uint8_t threeStates = 0;
    bool hidden = false;
    bool enterable = true;
    bool active = true;  // plug-in areas of the second kind
    // The entry record, made on demand.
    bool hasEntryRecord = false;
    DialogBound minimum, maximum;
    uint8_t entryFilter[256] = {};
    uint32_t areaData = 0;
    int16_t selection[2] = {};
    // Drawing requests the operations made (invalidated, marked for redraw).
    int32_t invalidations = 0;
};

// What the form recorded with the last drag and drop.
struct DialogDragInfo {
    uint8_t sourceVariable[32] = {};
    int32_t sourceElement = 0;
    int32_t sourceProcess = 0;
    uint8_t targetVariable[32] = {};
    int32_t targetElement = 0;
    int32_t position = 0;
    uint32_t sourceIdentity = 0;
};

// Called after the form ran a form event for the dialog, with the dialog's
// reference, the event being dispatched (an empty one when none), the
// entry context's object name, the form event and its detail word.
using DialogEventHook = void(uint32_t dialog, const mac::EventRecord* event, const uint8_t* objectName,
                             uint8_t formEvent, uint32_t detail);
// The handler of a registered modeless dialog: answers whether it took the
// event.
using ModelessDialogCallback = bool(uint32_t dialog, const mac::EventRecord* event);

// The record-entry context of a dialog, in the least form the dialog
// operations need.
struct DialogEntryContext {
    FormDialogContext* owner = nullptr;
    bool formLoaded = false;
    // The loaded form's records (forms/records) when the form came from the
    // program's resources, 0 otherwise; the context owns them.
    Handle form = 0;
    std::vector<DialogObject> objects;
    int16_t highestPage = 0;
    uint8_t formTitle[256] = {};
    int16_t formWidth = 0, formHeight = 0;
    bool fixedWidth = false, fixedHeight = false;
    int16_t sizeLimits[4] = {};  // minimum and maximum width, minimum and maximum height
    int16_t page = 1;
    int16_t startPage = 1;
    int16_t words[2] = {};
    bool finished = false;
    bool cancelled = false;
    bool accepted = false;
    int16_t resultCode = 0;
    bool busy = false;
    uint8_t hitName[32] = {};
    int16_t hitObject = -1;
    uint8_t entryFlags[4] = {};
    DialogEventHook* hook = nullptr;
    const mac::EventRecord* event = nullptr;
    uint32_t idleTicks = 0;
    uint32_t idleBase = 0;
    mac::WindowRef window = 0;
    int32_t currentObject = -1;  // index of the object being entered
    uint8_t lastObject[32] = {};
    DialogDragInfo drag;
    // The text being typed in the current object, and its selection.
    std::vector<uint8_t> editedText;
    int16_t textSelection[2] = {};
};

// A save record of one entry (on the caller's stack).
struct DialogSaveRecord {
    uint32_t processVariables = 0;
    int16_t resourceFile = 0;
    uint8_t runFlags[3] = {};
    VariableBindingHooks compiledHook;
    bool switched = false;
    DialogSaveRecord* enclosing = nullptr;
};

struct FormDialogContext {
    DialogEntryContext entry;
    VQ7Variables* variables = nullptr;  // one reference held
    ModelessDialogCallback* eventCallback = nullptr;
    uint32_t eventCallbackData = 0;
    FormDialogContext* next = nullptr;
    FormDialogContext* previous = nullptr;
    int16_t kind = 0;
    uint8_t closed = 1;
    uint8_t sizeRequest = 0;
    uint8_t modal = 1;
    uint8_t menuBarSwapped = 0;
    uint32_t savedMenuBar = 0;
    int16_t updateDepth = 0;
    uint32_t eventDetail = 0;
    int16_t resourceFile = 0;
    int16_t formId = 0;
    uint8_t name[32] = {};
    DialogSaveRecord* saveChain = nullptr;
    uint32_t windowWord = 0;
    uint32_t userData = 0;
    bool registered = false;  // in the list of modeless dialogs
    bool ownsWindow = true;
    uint32_t id = 0;      // the dialog reference
    int16_t process = 0;  // the process that made it
    // A dialog disposed while in use (entered, or inside a hook) is closed
    // at once and freed when the last use ends.
    int32_t useDepth = 0;
    bool disposePending = false;
    FormDialogContext* nextOfAll = nullptr;
};

// The form machinery the dialogs drive; one is installed for the program.
class FormDialogPresenter {
public:
    virtual ~FormDialogPresenter() = default;
    // Fills the entry context from the form resource (its id, its data):
    // objects, sizes, title. False: the form cannot be loaded.
    virtual bool LoadForm(FormDialogContext& dialog, int16_t formId, Handle formData);
    // The next event of a modal step (the sleep in ticks); false when there
    // is none, which the step takes as a null event.
    virtual bool NextEvent(FormDialogContext& dialog, uint32_t sleepTicks, mac::EventRecord& event);
    // Runs one entry-context event code, with the event record being
    // dispatched (null when none). A form event run here reaches the
    // dialog's hook through RunDialogFormEvent.
    virtual void RunEntryEvent(FormDialogContext& dialog, int16_t code, const mac::EventRecord* event);
};
// nullptr puts the default presenter back; the caller keeps ownership.
void SetFormDialogPresenter(FormDialogPresenter* presenter);
FormDialogPresenter& GetFormDialogPresenter();

// What the dialogs ask of the process kernel and the server; neutral
// defaults: windows allowed, no quit, the record's abort flag.
struct FormDialogHooks {
    // The current process has no windows (server-side execution).
    bool (*noInterface)() = nullptr;
    // The server runs as a service that may not show windows.
    bool (*serviceWithoutDesktop)() = nullptr;
    int16_t (*quitState)() = nullptr;
    bool (*pendingServerRequest)() = nullptr;
    bool (*windowActivatable)(mac::WindowRef window) = nullptr;
    // The pseudo resource file of the user's preferences, where dialogs
    // other than kind 1 keep their window's place ('x001' by dialog name);
    // 0 when there is none.
    int16_t (*preferencesFile)() = nullptr;
    // The window layer's large-font setting.
    bool (*largeFonts)() = nullptr;
    // The entry's safe point: the process's error method runs on an error
    // recorded for it, before the entry handles the event.
    void (*entryEventSafePoint)(uint16_t eventKind) = nullptr;
};
void SetFormDialogHooks(const FormDialogHooks& hooks);
const FormDialogHooks& GetFormDialogHooks();

// ---- Life cycle ----

FormDialogContext* NewFormDialogContext(bool ownVariables);
// The context a dialog reference names; nullptr for 0 or a stale one.
FormDialogContext* FormDialogFromRef(uint32_t ref);
// name: Pascal; title: Pascal or null; rect: top, left, bottom, right or
// null. The form is looked for in the current resource chain of the
// database (handed to the presenter unread), then in the program's own
// resources, where it is loaded into records and the objects described from
// them before the presenter sees it. Null when neither has a dialog form of
// that name, or the program's form is damaged.
FormDialogContext* OpenFormDialog(const uint8_t* name, const uint8_t* title, const int16_t* rect, int16_t kind,
                                  int16_t windowType, bool closeBox, FormDialogContext* context, bool hidden);
FormDialogContext* OpenFormDialogByName(const char* name, const uint8_t* title, const int16_t* rect, int16_t kind,
                                        int16_t windowType, bool closeBox, FormDialogContext* context, bool hidden);
void CloseFormDialog(FormDialogContext* dialog);
// Closes the form and disposes of its window; the context stays.
void CloseFormDialogWindow(FormDialogContext* dialog);
void DisposeFormDialogContext(FormDialogContext* dialog, bool keepWindow);
// Writes the window's bounds under the dialog's name (kinds other than 1,
// with windows); out, when given, receives them.
void SaveDialogWindowPosition(FormDialogContext* dialog, int16_t* out);

// ---- Running ----

// One turn of the modal loop; hitName receives the object hit (Pascal, 32
// bytes). Answers the entry context's finished flag.
bool RunFormDialogStep(FormDialogContext* dialog, uint8_t* hitName, bool* cancelled, DialogEventHook* hook);
bool DispatchFormDialogEvent(FormDialogContext* dialog, const mac::EventRecord* event, uint8_t* hitName, bool* ended,
                             DialogEventHook* hook);
bool SendEventToFormDialog(FormDialogContext* dialog, const mac::EventRecord* event, DialogEventHook* hook,
                           bool* finished);
bool FilterFormDialogEvent(const mac::EventRecord* event, int32_t unused);
// Called by the presenter after it ran a form event for the dialog: the
// detail goes into the event's message, the context is left for the hook
// and entered again.
void RunDialogFormEvent(FormDialogContext* dialog, const uint8_t* objectName, uint8_t formEvent, uint32_t detail);
// Ends the dialog as request 425 does: accepted or cancelled, hit "+".
void EndFormDialog(FormDialogContext* dialog, bool accepted);

// ---- Modeless dialogs ----

void RegisterModelessDialog(FormDialogContext* dialog, ModelessDialogCallback* callback);
void UnregisterModelessDialog(FormDialogContext* dialog);
FormDialogContext* FindFormDialogByWindow(mac::WindowRef window);
FormDialogContext* DialogFromWindow(mac::WindowRef window);
FormDialogContext* FirstModelessDialog();
uint32_t ModelessDialogStamp();
mac::WindowRef FrontVisibleWindow();

// ---- Entering and leaving ----

void EnterFormDialogContext(FormDialogContext* dialog, DialogSaveRecord& save);
void LeaveFormDialogContext(FormDialogContext* dialog, DialogSaveRecord& save);
void SuspendFormDialogContext(DialogSaveRecord& save);
void ResumeFormDialogContext(DialogSaveRecord& save);
// Run flags of the current process: in dialog, dialog variables, dialog
// suspended.
void SaveProcessRunFlags(uint8_t* save, bool inDialog, bool dialogVariables, bool dialogSuspended);
void RestoreProcessRunFlags(const uint8_t* save);
// The current process's three run flags (zeros without a process).
void GetProcessRunFlags(uint8_t* out);

// A bracket around an entered access; leaves on destruction.
class EnteredDialog {
public:
    explicit EnteredDialog(FormDialogContext* dialog) : fDialog(dialog) { EnterFormDialogContext(fDialog, fSave); }
    ~EnteredDialog() { LeaveFormDialogContext(fDialog, fSave); }
    EnteredDialog(const EnteredDialog&) = delete;
    EnteredDialog& operator=(const EnteredDialog&) = delete;

private:
    FormDialogContext* fDialog;
    DialogSaveRecord fSave;
};

// ---- Update depth, pages, focus, forwarders ----

void BeginFormDialogUpdate(FormDialogContext* dialog);
void EndFormDialogUpdate(FormDialogContext* dialog);
void EndFormDialogUpdateOnce(FormDialogContext* dialog);
void GotoDialogPage(FormDialogContext* dialog, int16_t page);
int16_t GetDialogCurrentPage(FormDialogContext* dialog);
void GotoDialogObject(FormDialogContext* dialog, const uint8_t* name);
void GotoDialogObjectAndSelect(FormDialogContext* dialog, const uint8_t* name);
void NotifyFormDialogResized(FormDialogContext* dialog, int16_t width, int16_t height, uint8_t flag);
void NotifyFormDialog(FormDialogContext* dialog);
bool CommitFormDialogEntry(FormDialogContext* dialog, uint8_t* name);
void SendFormDialogMenuCommand(FormDialogContext* dialog, uint32_t command);
// Sends one entry event inside an entry.
void SendDialogEntryEvent(FormDialogContext* dialog, int16_t code, const mac::EventRecord* event);

// The dialog's static texts and active objects drawn in the design font
// take the replacement font of the 'Styl' 804 table. An entry is 68 bytes:
// the font name (Pascal, in 64 bytes), its size (16 bits, most significant
// byte first) and a style byte; entry 1 is the design font, entry 2 the
// replacement, entry 4 the replacement under large fonts.
inline constexpr uint32_t kDialogStyleType = 0x5374796C;  // 'Styl'
inline constexpr int16_t kDialogStyleId = 804;
inline constexpr int32_t kDialogStyleEntrySize = 68;
void AdaptDialogFonts(FormDialogContext* dialog);

// Names: a zero-terminated name of at most 31 characters into a Pascal
// string; false (out empty) for a longer one, which names nothing.
bool DialogNameToPString(const char* name, uint8_t* out);

// Frees every dialog and puts the presenter, the hooks and the lists back.
void ResetFormDialogs();

}  // namespace lang
