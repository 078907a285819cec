// The toolbox's one object standing for the engine: what the engine reports
// about itself, the resource files of the open structure and of the
// preferences, and the engine's services as thin request methods. Each
// request method builds a fresh (zeroed) frame, sends one numbered request
// through the layer's callback and answers one field of the block.
//
// Pointers the methods pass (texts, buffers, language values, event records,
// rectangles, entry procedures) travel as object registry ids for the span of
// the request, under the types EngineBlock.h names.
#pragma once

#include <cstdint>

#include "engine/objects/EngineBinding.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/strings/VUniString.h"

class VFile;
class VFolder;
class VMacResFile;
class VResourceFile;
class VString;
class VValue;
template <typename T>
class VChainListPtrOf;

namespace lang {
struct LangValue;
}
namespace mac {
struct EventRecord;
}

// A rectangle as the requests carry it: 16-bit top, left, bottom, right.
struct EngineRect {
    int16_t top = 0;
    int16_t left = 0;
    int16_t bottom = 0;
    int16_t right = 0;
};
static_assert(sizeof(EngineRect) == 8);

struct EnginePoint {
    int32_t x = 0;
    int32_t y = 0;
};

// The design resource file of the open structure belongs to the resource
// files above this layer, which install how it is made.
using DesignResFileFactory = VResourceFile* (*)();
void SetDesignResFileFactory(DesignResFileFactory factory);
DesignResFileFactory GetDesignResFileFactory();

// The menus and the measuring painter the table-and-field menu is built
// from belong to the interface toolkit, which installs them.
struct TableFieldMenuBuilder {
    VObject* (*newPainter)() = nullptr;
    VObject* (*newMenu)(int16_t menuId, VObject* painter, int32_t options, const VString& title) = nullptr;
    // Adds to root an item that opens sub, titled title; root owns sub then,
    // and when false sub is gone.
    bool (*addSubMenu)(VObject* root, VObject* sub, const VString& title) = nullptr;
    void (*addTextItem)(VObject* menu, const VString& title, int32_t value) = nullptr;
};
void SetTableFieldMenuBuilder(const TableFieldMenuBuilder& builder);

// The two tags of the exclusive-access requests.
inline constexpr int32_t kExclusiveAccessTag = 0x45584331;       // 'EXC1'
inline constexpr int32_t kExclusiveAccessFinalTag = 0x45584332;  // 'EXC2'

class VEngine : public VObject {
public:
    explicit VEngine(EngineCallback callback);
    ~VEngine() override;
    VEngine(const VEngine&) = delete;
    VEngine& operator=(const VEngine&) = delete;

    // Reads the engine's state again (after a database is opened).
    void Refresh();

    bool IsDatabaseLocked() const { return fDatabaseLocked != 0; }
    bool IsCompiled() const { return fCompiled != 0; }
    bool IsClient() const { return fClient != 0; }
    bool IsServer() const { return fServer != 0; }
    int32_t GetVersion() const { return fVersion; }
    const VString& GetStructureName() const { return fStructureName; }
    const VString& GetDataName() const { return fDataName; }

    // --- resource files
    VMacResFile* GetResourceFile() const { return fStructureFile; }
    VResourceFile* GetDesignResourceFile() const { return fDesignFile; }
    VMacResFile* GetPreferencesFile() const { return fPreferencesFile; }
    VMacResFile* OpenPreferencesFile();
    void ClosePreferencesFile();

    // --- processes
    // entry is the new process's procedure; answers its number, 0 when none.
    int16_t NewProcess(void (*entry)(), const VString& name, int32_t stackSize, bool localProcess);

    // --- field values (new values owned by the caller, null on error). The
    // data handles the engine answers stay the record's: the values hold
    // copies, so release has nothing to give back.
    VValue* GetFieldValue(int16_t table, int16_t field, bool isVirtual, bool release);
    VValue* GetSubFieldValue(int16_t table, int16_t field, int16_t subField, int32_t subRecord, bool isVirtual,
                             bool release);
    bool SetFieldValue(const VValue& value, int16_t table, int16_t field, bool isVirtual);

    // --- variables
    bool SetVariable(const VValue& value, const VString& name, int16_t scope, bool disposeOld);
    bool GetVariable(lang::LangValue& value, const VString& name, int16_t scope);

    // --- tables, fields and records
    int16_t CountTables(bool isVirtual);
    int16_t CountFields(int16_t table, bool isVirtual);
    void GetTableName(VString& out, int16_t table, bool isVirtual);
    bool IsTableVisible(int16_t table, bool isVirtual);
    void GetFieldName(VString& out, int16_t table, int16_t field, bool isVirtual);
    int16_t GetFieldType(int16_t table, int16_t field, bool isVirtual);
    bool IsFieldIndexed(int16_t table, int16_t field, bool isVirtual);
    bool IsFieldVisible(int16_t table, int16_t field, bool isVirtual);
    bool IsFieldFlag10(int16_t table, int16_t field, bool isVirtual);
    bool IsFieldFlag11(int16_t table, int16_t field, bool isVirtual);
    void GetFieldRelation(int16_t table, int16_t field, int32_t reserved, int16_t* relatedTable, int16_t* relatedField,
                          int32_t* kind, bool isVirtual);
    void CreateRecord(int16_t table);
    void SaveRecord(int16_t table);
    void NextRecord(int16_t table, bool manyToOne, bool oneToMany);
    void PreviousRecord(int16_t table, bool manyToOne, bool oneToMany);
    // position is 1-based; answers the error word.
    int16_t GotoSelectedRecord(int16_t table, int32_t position, bool manyToOne, bool oneToMany);
    int32_t RecordsInSelection(int16_t table);
    int32_t GetRecordNumber(int16_t table);
    int32_t GetSelectedRecordNumber(int16_t table);
    int32_t CountSubRecords(int16_t table, int16_t field);
    void RelateOne(int16_t table);
    void RelateMany(int16_t table);
    bool RelateOneSelection(int16_t table, int16_t field);
    void RelateManySelection(int16_t table, int16_t field);
    void OrderByDialog(int16_t table);
    void QueryDialog(int16_t table);
    int16_t GetProcessTable();
    void CopyNamedSelection(int16_t table, const VString& name);
    void CutNamedSelection(int16_t table, const VString& name);
    void UseNamedSelection(const VString& name);
    void ClearNamedSelection(const VString& name);
    int32_t EngineCall344(int16_t table, int16_t field, uint32_t handle, bool isVirtual);
    void EngineCall345(int32_t value, int16_t* table, int16_t* field, uint32_t* handle, bool isVirtual);

    void GetTableAndFieldNumbers(const VString& name, int16_t* table, int16_t* field, bool isVirtual);
    int16_t GetTableNumber(const VString& tableName, bool isVirtual);
    void GetFieldReferenceText(VString& out, int16_t table, int16_t field, bool isVirtual);
    bool ToVirtualFieldNumbers(int16_t* table, int16_t* field);
    bool ToRealFieldNumbers(int16_t* table, int16_t* field);
    bool ToVirtualTableNumber(int16_t* table);
    bool ToRealTableNumber(int16_t* table);
    // The table-and-field menu; the caller owns it; null when no table is kept.
    // excludedTypes: zero-terminated bytes, each a field type plus 1.
    VObject* NewTableFieldMenu(int16_t menuId, const VString& title, int32_t options, const uint8_t* excludedTypes,
                               bool isVirtual);

    // --- processes and windows (windows are toolbox window ids)
    int32_t GetCurrentProcessNumber();
    int32_t GetFrontWindowProcess(int32_t which);
    void KillCurrentProcess();
    void FreezeProcess(int32_t process);
    void UnfreezeProcess(int32_t process);
    void BringProcessToFront(int32_t process);
    void PutProcessToSleep(int32_t ticks, int32_t process);
    void Yield(int32_t count);
    int32_t CheckFreeStack(int32_t bytes);
    void SetWindowProcess(uint32_t window, int32_t process);
    void SetWindowFocusable(uint32_t window, bool focusable);
    void SetWindowFocused(uint32_t window);
    bool IsWindowFocused(uint32_t window);
    void NewWindowOp(int32_t code);
    int32_t GetCurrentPage();
    int32_t GetPlatformInterface();
    int32_t GetQ7HInstance();
    int16_t GetFrontmostProcessNumber();
    void GotoArea(const VString& name, int16_t scope);
    void PostMacEvent(const mac::EventRecord& event, int16_t process);
    bool WaitNextEvent(int32_t mask, mac::EventRecord* event, int32_t sleep);
    bool GetNextProcessEvent(int32_t mask, mac::EventRecord* event);
    void EngineCall560(uint32_t a, int32_t b);
    uint32_t GetPendingProcessEvent();
    void BeginEventPatches();
    void EndEventPatches();
    void RestoreTrapPatches();
    void InstallTrapPatches();

    // --- variables, formulas and texts
    // Edits the formula of a table; answers the tokenised formula, 0 when cancelled.
    Handle FormulaEditor(int16_t table, VString& formula);
    int32_t TextToTime(const VString& text);
    void FormatReal(double value, const VString& format, VString& out);
    void FormatTime(int32_t seconds, int32_t formatCode, VString& out);
    int32_t CompareTexts(const uint8_t* a, int32_t lengthA, const uint8_t* b, int32_t lengthB);
    void GetCenturyInfo(int32_t* a, int32_t* b);
    bool CheckVariableName(VString& name, bool interprocess);
    bool EngineCall535();
    void EngineCall563(VString& out);
    void EngineCall564(const VString& text);
    void EngineCall181(uint32_t x);
    static int16_t GetWildcardChar() { return 64; }

    // --- files, folders, logs and exclusive access
    VFolder* GetPreferencesFolder();
    void GetApplicationFullPath(VString& out);
    void GetStructureFullPath(VString& out);
    // The folder holding the structure file, ending with '/'; empty when
    // no structure is open.
    void GetStructureFolder(VString& out);
    Handle GetApplicationFolderPath(int32_t which, int32_t flag);
    void GetBaseFolderPath(VString& out);
    static bool PathHasFolderSeparator(const VString& text);
    void GetLogInfo(uint8_t out[36]);
    void GetLogFileName(VString& out);
    VFile* GetLogFile();
    void NewLog(const VString& name);
    void OpenLog(const VString& name);
    void GetLogFieldText(int32_t a, int16_t b, const void* data, int32_t size, VString& out);
    void GetLogFieldValueText(int32_t a, int16_t b, const void* data, int32_t size, VString& out);
    static bool SameLogEntryHeader(const uint8_t* a, const uint8_t* b);
    int16_t PerformLogAction(const uint8_t header[24], const void* data, int32_t size, int32_t flag);
    bool IsBackupRunning();
    void LockDatabase();
    void UnlockDatabase();
    int16_t BeginExclusiveAccess(bool a, bool b, bool c);
    int16_t BeginExclusiveAccessFinal(bool a, bool b, bool c);
    void EndExclusiveAccess();
    void EndExclusiveAccessFinal();
    int32_t GetPrinterResourceFile();
    bool OpenPrinterSession(bool wait, bool* alreadyOwned);
    void ClosePrinterSession();
    bool DocumentExistOnServer(const VString& name);
    bool ReceiveDocumentFromServer(Handle memoryBlock, const VString& name, uint32_t fileType, uint32_t creator);
    bool SendDocumentToServer(Handle memoryBlock, const VString& name, uint32_t fileType, uint32_t creator);

    // --- user interface, pictures and drag and drop
    void EngineAlert(const VString& text);
    bool EngineConfirm(const VString& text);
    void AlertResourceString(VResourceFile& file, int16_t listId, int16_t index);
    bool ConfirmResourceString(VResourceFile& file, int16_t listId, int16_t index);
    // frame: the frame's rectangle in its window; origin: the window origin.
    void CreateTip(const VString& text, const EngineRect& frame, const EnginePoint& origin, const EnginePoint* where);
    void UpdateEditMenu(int32_t code, const VString& text1, const VString& text2);
    void OpenURL(const VString& text, bool isURL, int32_t flag);
    int32_t PictureEditor(uint32_t handle, int32_t b, const VString& name);
    void FieldPopup(const EnginePoint& point, int16_t* table, int16_t* field, bool isVirtual);
    int16_t MeasureText(const VString& text, int16_t* width, int16_t* height, int32_t maxWidth);
    void DrawTextInRect(const VString& text, int32_t left, int32_t top, int32_t right, int32_t bottom, int16_t mode);
    Handle ConvertPictureToEMF(Handle picture);
    Handle ConvertPictureToWMF(Handle picture);
    // out: the 186-byte drag-and-drop result.
    bool DragAndDrop(const EnginePoint& point, const EngineRect& frame, int32_t value, int32_t longValue,
                     uint8_t out[186]);
    bool DragAndDropRegion(const EnginePoint& point, uint32_t region, int32_t value, int32_t longValue,
                           uint8_t out[186]);
    void DragDropCall524(int32_t a, uint32_t b);
    uint32_t DragDropCall525(int32_t a);
    uint32_t DragDropCall536(uint32_t a);

    // --- spelling, keyboard, users and compression
    void InstallSpeller(uint32_t procedure);
    uint32_t GetSpellerProc();
    void GetSpellerSettings(int32_t* c, uint32_t* handle, int32_t* a, int16_t* b);
    Handle GetKeyboardLayouts();
    int16_t LoadKeyboardMapping(Handle mapping);
    int16_t EngineCall598(Handle* out);
    int16_t EngineCall599(Handle mapping);
    // The engine's 16-byte international settings record.
    void EngineCall607(uint8_t out[16]);
    int16_t GetCurrentUserID();
    VStr<255>* GetUserName();
    void GetUserNameAt(int32_t index, VString& out);
    int32_t CompressBlock(uint32_t method, const void* source, int32_t sourceSize, void* destination);
    int32_t ExpandBlock(uint32_t method, void* destination, int32_t destinationSize, const void* source,
                        int32_t sourceSize);

private:
    void FieldInfo(EngineFrame& frame, int16_t table, int16_t field, bool isVirtual);
    bool ConvertNumbers(int16_t request, int16_t* table, int16_t* field);
    void SendNamedSelection(int16_t request, int16_t table, const VString& name, uint8_t copy);
    int16_t SendExclusiveAccess(int32_t tag, bool a, bool b, bool c);
    bool SendDragAndDrop(uint32_t kind, int32_t param1, const EnginePoint& point, int32_t value, int32_t longValue,
                         uint8_t out[186]);
    void SendLogFieldValue(int32_t a, int16_t b, const void* data, int32_t size, VString& out, bool valueForm);

    uint8_t fDatabaseLocked = 0;
    uint8_t fCompiled = 0;
    uint8_t fClient = 0;
    uint8_t fServer = 0;
    int32_t fVersion = 0;
    VStr<255> fStructureName;
    VStr<255> fDataName;
    VMacResFile* fStructureFile = nullptr;
    VMacResFile* fPreferencesFile = nullptr;
    VResourceFile* fDesignFile = nullptr;
};

// The open engine dialogs, owned here, made anew by each Refresh; null when
// the list could not be made.
VChainListPtrOf<VObject*>* GetEngineDialogList();
// The structure's resource file of the dialog code: the engine object's.
VMacResFile* GetStructureResFile();
// The last 24-byte log entry header PerformLogAction handed to the engine
// (zeros before the first).
const uint8_t* GetLastLogHeader();
void SetLastLogHeader(const uint8_t header[24]);
// Empties the engine object's installed tables and the layer-wide records.
void ResetEngineObjectGlobals();
