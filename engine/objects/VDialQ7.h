// The base of the dialogs the engine itself shows. A dialog form stored as a
// resource is loaded and run by the engine's form-dialog interface; this
// class never touches the form: every operation is one numbered request
// through the engine callback. The hooks are what derived dialogs override;
// the run loops (modal and modeless), the event filter that calls the hooks
// and the plug-in area handler are in VDialQ7Run.cpp.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/objects/DialogToolkit.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Windows.h"
#include "toolbox/containers/VChainListOf.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/strings/VUniString.h"

class VIntlMgr;
class VString;
class VValue;
class VValueMultiple;
class VResourceFile;
struct EngineBlock;
template <typename T>
class VListOf;

// The object told when a dialog starts (-998) and ends (-997) running.
class IDialogOwner {
public:
    virtual ~IDialogOwner() = default;
    virtual bool OwnerMessage(VObject* sender, int32_t message, int32_t value) = 0;
};

inline constexpr int32_t kDialogStartsMessage = -998;
inline constexpr int32_t kDialogEndsMessage = -997;
// The kind windows take while a modal dialog runs, and of modeless dialogs.
inline constexpr uint32_t kDialogKindTag = mac::FourCharCode("DLQ7");
// The long of OpenDialog that makes the engine read byte 9.
inline constexpr int32_t kOpenDialogSecondFlagMarker = int32_t(mac::FourCharCode("6565"));
// Longest object or variable name the requests carry.
inline constexpr int32_t kDialogObjectNameMax = 80;
// The array index that appends.
inline constexpr int16_t kAppendArrayElement = 32767;
// The edit menu of form event 18.
inline constexpr int32_t kEditMenu = 262;

// States.
inline constexpr uint8_t kDialogIdle = 0;
inline constexpr uint8_t kDialogAskingOpen = 1;
inline constexpr uint8_t kDialogOpen = 2;
inline constexpr uint8_t kDialogOpenPendingUpdate = 3;

class VDialQ7 : public VObject {
public:
    // privateVariables: the dialog gets a variables table of its own, else it
    // works on the current process's.
    VDialQ7(IDialogOwner* owner, const char* name, bool privateVariables);
    ~VDialQ7() override;
    VDialQ7(const VDialQ7&) = delete;
    VDialQ7& operator=(const VDialQ7&) = delete;

    // The dialog object of an engine dialog, null when it is not one of the
    // live dialogs of the current list.
    static VDialQ7* FromDialogRef(uint32_t dialogRef);

    // ---- hooks
    virtual void SaveState() {}
    virtual bool SaveValues() { return true; }
    virtual bool CanCancel(const VString&, int16_t) { return true; }
    virtual bool CanValidate(const VString&, int16_t) { return true; }
    virtual VObject* NewArea(const VString&, AreaCallRecord&) { return nullptr; }
    virtual bool CanOpen() { return true; }
    virtual bool InitDialog() { return true; }
    virtual void Close() {}
    virtual bool HandleMessage(int32_t, int32_t, int32_t) { return false; }
    virtual bool Notify(VObject*, int32_t, int32_t) { return false; }
    virtual void DoObjectEvent(const VString&, int16_t) {}
    virtual void OnTimer(int16_t) {}
    virtual void OnEvent29(int16_t) {}
    virtual void OnDataChange(const VString& name, int16_t page);
    virtual void OnEvent14(const VString&, int16_t) {}
    virtual void OnEvent15(const VString&, int16_t) {}
    virtual void DoUndo() {}
    virtual void DoCut() {}
    virtual void DoCopy() {}
    virtual void DoPaste() {}
    virtual void DoClear() {}
    virtual void DoSelectAll() {}
    virtual void OnMenuCommand(int16_t, int16_t) {}
    // keyEvent: the toolkit's key event made from the event record, deleted
    // after the call; null without the toolkit.
    virtual void OnKeyDown(const VString&, int16_t, VObject* /*keyEvent*/) {}
    virtual void OnKeyUp(const VString&, int16_t, VObject* /*keyEvent*/) {}
    virtual void OnClick(const VString&, int16_t, int32_t, int32_t, bool, bool, bool) {}
    virtual void OnEvent25(const VString&, int16_t, int32_t, int32_t, bool, bool, bool) {}
    virtual void OnDoubleClick(const VString&, int16_t, int32_t, int32_t) {}
    virtual void OnEvent10() {}
    virtual void OnActivate() {}
    virtual void OnDeactivate() {}
    // target, page, h of the point, point, value, source dialog, source page,
    // source name, long.
    virtual void OnDragOver(const VString&, int16_t, int32_t, int32_t, int32_t, uint32_t, int16_t, const VString&,
                            int32_t) {}
    virtual void OnDrop(const VString&, int16_t, int32_t, int32_t, int32_t, uint32_t, int16_t, const VString&,
                        int32_t) {}
    virtual void OnEvent31(const VString&, int16_t) {}
    virtual void SetVisible(bool visible);
    virtual bool IsFloating() { return false; }
    virtual uint32_t GetDialogKind() { return kDialogKindTag; }

    // ---- runs (VDialQ7Run.cpp)
    // windowTag, when not 0, names the owner whose windows the dialog's
    // process takes for the span of the run.
    bool RunModal(uint32_t windowTag, int16_t placement);
    bool OpenModeless(bool floating);
    // Both delete the object.
    void CloseModeless();
    void DetachModeless();
    // Ends a run from inside a hook: the loop stops without asking CanCancel.
    void Cancel();
    // The same, ended as validated (SaveValues follows).
    void Validate();
    static bool ModelessEventCallback(uint32_t dialogRef, const mac::EventRecord* event);
    static void DialogEventFilter(uint32_t dialogRef, const mac::EventRecord* event, const uint8_t* objectName,
                                  uint8_t formEvent, uint32_t detail);
    // handler null: the default one.
    void SetAreaHandler(const char* name, DialogAreaHandlerProc* handler, int32_t refCon);
    static void DefaultAreaHandler(uint32_t* areaSlot, const uint8_t* objectName, int32_t refCon, uint8_t* eventBlock);
    void AddArea(VObject* area);
    void RemoveArea(VObject* area);
    int32_t CountAreas() const { return fAreas.GetCount(); }

    // ---- pending-update bracket
    void BeginUpdateVariables();
    void EndUpdateVariables();

    // ---- dialog, pages, objects
    void SetTimer(int32_t period, int32_t start);
    void StopTimer() { SetTimer(0, 0); }
    int16_t GetCurrentPage();
    void GotoPage(int16_t page);
    void SetUserData(int32_t value);
    int32_t GetUserData();
    void RedrawArea(const char* name);
    void ShowHideVariable(const char* name, bool visible);
    void ShowHideObject(const char* name, bool visible);
    void SetEnable(const char* name, bool enabled);
    void SetEnterable(const char* name, bool enterable);
    bool TestObject(const char* name);
    void HighlightText(const char* name, int32_t start, int32_t end);
    void GotoVariable(const char* name);
    void AllowHorizontalResize(bool allowed);

    // ---- variables
    void SetLong(const char* name, int32_t value);
    int32_t GetLong(const char* name);
    void SetReal(const char* name, double value);
    double GetReal(const char* name);
    void SetString(const char* name, const VString& text);
    void SetPString(const char* name, const uint8_t* pascalText);
    void ClearString(const char* name);
    void GetString(const char* name, VString& out);
    void GetLastObject(VString& out);
    void SetText(const char* name, const VString& text, VIntlMgr* intl = nullptr);
    void ClearText(const char* name);
    void GetText(const char* name, VString& out);
    void GetEditedText(VString& out);
    void SetMinimumReal(const char* name, double v);
    void SetMaximumReal(const char* name, double v);
    void SetMaximumDate(const char* name, const VDateRecord& date);
    // bracket false: the variant that opens no pending update.
    void ClearMinimum(const char* name, bool bracket = true);
    void ClearMaximum(const char* name, bool bracket = true);
    void SetDate(const char* name, const VDateRecord& date);
    void SetTime(const char* name, int32_t seconds);
    int32_t GetTime(const char* name);
    void Set3StatesCheckBox(const char* name, int32_t value);
    void SetEntryFilter(const char* name, const VString& filter);
    void SetDisplayFormat(const char* name, const VString& format);
    void SetObjectTitle(const char* name, bool flag, const VString& title);
    void UpdateObjectTitle(const char* name);
    // The dialog's variable takes the handle.
    void SetPictureHandle(const char* name, Handle picture, int32_t size);
    void ClearPicture(const char* name) { SetPictureHandle(name, 0, 0); }
    void SetPicture(const char* name, VValue& picture, bool drawDirectly);
    void SetPictureFromEmf(const char* name, Handle emf);
    // False when the clipboard holds no 'PICT' data.
    bool PastePicture(const char* name);
    uint32_t SaveVariables();
    void RestoreVariables(uint32_t saved);
    // A new value owned by the caller; null when it cannot be made.
    VValue* GetVariableAsValue(const char* name);
    // A new picture value over a copy of the variable's picture; null when
    // the variable holds no picture with data.
    VValue* GetPictureVariable(const char* name);
    // name1, name2, ... up to a null pointer; at most 20 are used.
    void SortArrays(bool flag, const char* name1, ...);
    int32_t GetHListRowCount(const char* name);
    int32_t GetHListSelectedRow(const char* name);
    void SetHListSelectedRow(const char* name, int32_t row);
    void SetObjectRange(const char* name, int32_t a, int32_t b);

    // ---- arrays (1-based; kAppendArrayElement appends)
    void NewArrayString(const char* name);
    void NewArrayLong(const char* name);
    void NewArrayReal(const char* name);
    void NewArrayText(const char* name);
    void NewArrayPicture(const char* name);
    void NewArrayDate(const char* name);
    void NewArrayBoolean(const char* name);
    void SetArrayString(const char* name, int16_t index, const VString& text);
    void SetArrayPString(const char* name, int16_t index, const uint8_t* pascalText);
    void GetArrayString(const char* name, int16_t index, VString& out);
    void SetArrayLong(const char* name, int16_t index, int32_t value);
    int32_t GetArrayLong(const char* name, int16_t index);
    void SetArrayReal(const char* name, int16_t index, double value);
    double GetArrayReal(const char* name, int16_t index);
    void SetArrayRealFromValue(const char* name, const VValueMultiple& values);
    void SetArrayLongFromValue(const char* name, const VValueMultiple& values);
    void SetArrayText(const char* name, int16_t index, const VString& text, VIntlMgr* intl = nullptr);
    void GetArrayText(const char* name, int16_t index, VString& out);
    void SetArrayTextFromList(const char* name, const VListOf<VString*>& list);
    void SetArrayStringFromList(const char* name, const VListOf<VString*>& list);
    void SetArrayDate(const char* name, int16_t index, const VDateRecord& date);
    void SetArrayBoolean(const char* name, int16_t index, bool value);
    bool GetArrayBoolean(const char* name, int16_t index);
    void SetArrayPicture(const char* name, int16_t index, VValue& picture, bool option);
    void SetArrayPictureFromResources(const char* name, int32_t count, uint32_t ids);
    void SetArrayTextFromResource(const char* name, uint32_t resourceType, int32_t resourceId);
    void SetArrayTextFromTableList(const char* name, int32_t flag);
    void SetArrayTextFromFieldList(const char* name, int16_t table, int32_t a, int32_t b);
    void SetArrayTextFromTTR(const char* name, Handle text, int32_t mode);
    int32_t GetArraySize(const char* name);
    void DeleteArrayElements(const char* name, int32_t start, int32_t count);
    // -1 when not found.
    int32_t FindArrayString(const char* name, const VString& text, int32_t start);
    int32_t FindArrayLong(const char* name, int32_t value, int32_t start);
    int32_t FindArrayReal(const char* name, double value, int32_t start);

    // ---- hierarchical table-and-field lists
    void NewTableFieldHList(const char* name, int16_t table, int32_t a, bool b, int16_t c, bool d, int32_t e,
                            bool virtualNames);
    void SetTableFieldHListCurrent(const char* name, int16_t table, int16_t field, uint32_t value, bool virtualNames);
    void GetTableFieldHListCurrent(const char* name, int16_t* table, int16_t* field, uint32_t* value,
                                   bool virtualNames);

    // ---- window geometry and appearance
    void SetWindowType(int16_t kind, bool optionA, bool optionB, bool closeBox);
    void SetBounds(int32_t left, int32_t top, int32_t width, int32_t height);
    void SetTitle(const VString& title);
    void GetBounds(int32_t* left, int32_t* top, int32_t* width, int32_t* height);
    void GetSize(int32_t* width, int32_t* height);
    uint32_t GetWindowHandle() const { return fSystemWindow; }
    void BringToFront();
    bool IsOpen() const { return fState == kDialogOpen || fState == kDialogOpenPendingUpdate; }
    void SetWindowSize(int32_t width, int32_t height);
    // The object's rectangle in the window (top, left, bottom, right).
    void GetObjectRect(const char* name, mac::Rect& rect);
    void SetObjectRect(const char* name, const mac::Rect& rect);

    // ---- keyboard shortcuts: appended from the 'XKEY' resource id of the
    // file; the first of a command, null when none.
    void LoadShortcuts(VResourceFile& file, int16_t id);
    VObject* FindShortcut(uint32_t command) const;
    int32_t CountShortcuts() const { return fShortcuts.GetCount(); }

    // ---- commands, through the toolkit's command manager (none without it)
    void LoadCommands(VResourceFile& file, int16_t id);
    VObject* NewCommand(int32_t number, const VString& name);
    void DeleteCommand(int32_t number);
    VObject* GetCommand(int32_t number) const;
    VObject* GetCommandMgr() const { return fCommands; }

    // ---- text handles: the text in the Mac set (through intl's converter
    // when given) without its NUL, at most 32,000 bytes; 0 when memory is out.
    static Handle MakeTextHandle(const VString& text, VIntlMgr* intl);

    // ---- state
    uint32_t GetDialogRef() const { return fDialogRef; }
    const VString& GetName() const { return fName; }
    uint8_t GetState() const { return fState; }
    bool IsRunning() const { return fKeepRunning != 0; }
    bool IsValidated() const { return fValidated != 0; }
    bool IsHidden() const { return fHidden != 0; }
    bool InDataChange() const { return fInDataChange != 0; }
    int16_t GetWindowType() const { return fWindowType; }
    mac::WindowRef GetWindow() const { return fWindow; }

protected:
    // One request on the dialog: param1 = dialogRef, the object name in the
    // short string. False, with nothing sent, for a name over 80 characters.
    bool SendNamed(int16_t request, const char* name, EngineBlock& block, bool bracket);
    void Send(int16_t request, EngineBlock& block);

private:
    friend struct DialQ7Runner;

    void DisposeHierarchicalLists();
    bool OpenWindowAnswered(EngineBlock& block);
    void EndStep(const VString& name, int16_t page, bool finished, bool cancelled);
    void ReadTextHandle(Handle h, VString& out);
    void EndModeless(int16_t request);

    IDialogOwner* fOwner = nullptr;
    VStr<255> fName;
    uint32_t fDialogRef = 0;
    VStr<255> fTitle;
    int16_t fWindowType = -1;
    mac::WindowRef fWindow = 0;
    uint32_t fSystemWindow = 0;
    int32_t fLeft = 0, fTop = 0, fWidth = 0, fHeight = 0;
    uint8_t fCloseBox = 1;
    uint8_t fState = kDialogIdle;
    uint8_t fKeepRunning = 0;
    uint8_t fValidated = 0;
    uint8_t fHidden = 0;
    uint8_t fInDataChange = 0;
    VChainListPtrOf<VObject*> fAreas;
    // VStr<80> names of the objects that received a hierarchical list.
    VChainListPtrOf<VObject*> fHierarchicalLists;
    VObject* fCommands = nullptr;
    VChainListPtrOf<VObject*> fShortcuts;
    // This object's registry id (the engine dialog's user data), and the
    // routines given to the engine, unregistered with the object.
    mac::PointerId fSelfId = 0;
    mac::PointerId fModelessCallbackId = 0;
    std::vector<mac::PointerId> fAreaHandlerIds;
};
