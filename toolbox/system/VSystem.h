// The system services the toolbox takes from the operating system and the
// toolbox layer: the system version, the main window, key, button and mouse
// state, click counting, clock and calendar, the user's locale settings, day
// and month names, the colour chooser, the serial ports, screen geometry,
// character classes, random numbers, the file-kind table that ties file
// types to second types and file-name extensions (VFileKindTable, loaded
// here from the 'FMAP' resources), the standard file dialogs and the lists
// of font names. One instance serves the whole program (CreateSystem /
// VSystem::Get); while it exists it is the installed file-kind table, and its
// locale settings and random numbers serve the folders below it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/toolbox/SystemLayer.h"
#include "toolbox/files/VFileKinds.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/strings/VUniString.h"

class VClic;
class VRect;
class VWindow;
class VKeySwitch;
class VDate;
class VHour;
class VValue;
class VResourceFile;
class VFile;
class VFolder;
class VFileDialogFilter;
class VGetFileDialogFilter;
class VPutFileDialogFilter;
template <typename T>
class VListOf;
class LangLongArray;
class LangBoolArray;
class LangTextArray;

// The resources the file-kind table is loaded from.
inline constexpr uint32_t kResTypeFileMap = 0x464D4150;  // 'FMAP'
// The 'STR#' list holding the false and true words.
inline constexpr int16_t kBooleanWordsListId = 9003;

// The local time as GetLocalDateTime writes it.
struct SystemDateTimeRecord {
    int16_t year;
    int16_t month;
    int16_t day;
    int16_t dayOfWeek;  // 0 Sunday .. 6 Saturday
    int16_t hour;
    int16_t minute;
    int16_t second;
    int16_t milliseconds;
};
static_assert(sizeof(SystemDateTimeRecord) == 16);

// The input-method document the system keeps; it has nothing of its own.
class VTSMTEDoc : public VObject {};

class VSystem : public VObject, public VFileKindTable {
public:
    VSystem();
    ~VSystem() override;
    VSystem(const VSystem&) = delete;
    VSystem& operator=(const VSystem&) = delete;

    // The program's instance, null before CreateSystem and after DisposeSystem.
    static VSystem* Get();

    // The application's resource file (not owned): the 'FMAP' resources and
    // the 'STR#' of the boolean words come from it.
    void SetApplicationResFile(VResourceFile* file) { fAppResFile = file; }
    VResourceFile* GetApplicationResFile() const { return fAppResFile; }

    // ---- input state, read at the moment of the call
    bool IsShiftKeyDown() const;
    bool IsControlKeyDown() const;
    bool IsAltKeyDown() const;
    bool IsCapsLockOn() const;
    bool IsNumLockOn() const;
    bool IsLeftButtonDown() const;
    bool IsRightButtonDown() const;
    bool IsLeftOrRightButtonDown() const;
    bool IsAnyKeyDown(bool excludeModifiers) const;
    void GetMouseScreenPos(int32_t* x, int32_t* y) const;
    // 0 for a release; 1 a single click, 2 a double click, ...
    int32_t CountClicks(const VClic& click);
    void GetLastClickPosition(int32_t* x, int32_t* y) const;
    int32_t GetDoubleClickTicks() const;
    // A new key switch (the caller's) for the pending key-down; null when
    // there is none, or when plainOnly and a modifier is down.
    VKeySwitch* TakePendingKey(bool plainOnly);

    // ---- windows and screen
    uint32_t GetMainWindow() const;
    uint32_t GetLayerInstance() const;
    int32_t GetMenuBarHeight() const;
    int32_t GetFixedBarHeight() const { return 30; }
    bool GetScreenRect(VRect& r) const;
    int32_t GetScreenWidth() const;
    int32_t GetScreenHeight() const;
    void GetMainClientRect(VRect& r) const;
    void GetWindowArea(VWindow& window, VRect& r) const;
    // Screen devices by id (0 = none).
    uint32_t GetDeviceOfLargestPart(int32_t left, int32_t top, int32_t right, int32_t bottom) const;
    uint32_t GetDeviceAt(int32_t x, int32_t y) const;

    // ---- clock and calendar
    // Sixtieths of a second, the low 32 bits of a clock that does not wrap;
    // compare two of them by their unsigned difference.
    static uint32_t GetTicks();
    void GetLocalDateTime(SystemDateTimeRecord* record) const;
    void GetSystemFileTime(uint32_t* high, uint32_t* low) const;
    void GetCurrentDateTime(VDate& date, VHour& time) const;
    // Seconds of local time ahead of universal time.
    void GetTimeZoneOffset(VValue& out) const;
    // offset null: GetTimeZoneOffset.
    void LocalToUniversal(VDate& date, VHour& time, const VValue* offset = nullptr) const;
    void UniversalToLocal(VDate& date, VHour& time, const VValue* offset = nullptr) const;
    // day 0 Sunday .. 6 Saturday, month 1..12; out cleared outside them.
    void GetDayName(int32_t day, bool abbreviated, VString& out) const;
    void GetMonthName(int16_t month, bool abbreviated, VString& out) const;
    void GetBooleanText(VString& out, bool value);
    int32_t GetFirstDayOfWeek() const { return fFirstDayOfWeek; }

    // ---- locale settings read at construction
    uint16_t GetDecimalSeparator() const { return fDecimalSeparator; }
    uint16_t GetThousandsSeparator() const { return fThousandsSeparator; }
    uint16_t GetDateSeparator() const { return fDateSeparator; }
    uint16_t GetTimeSeparator() const { return fTimeSeparator; }
    // " AM" and " PM" for designators AM and PM; empty when the locale has none.
    const VString& GetAMSuffix() const { return fAMSuffix; }
    const VString& GetPMSuffix() const { return fPMSuffix; }
    // 0 month-day-year, 1 day-month-year, 2 year-month-day.
    int32_t GetDateOrder() const { return fDateOrder; }

    // ---- other services
    int32_t GetSystemVersionCode() const;
    // Colours are 0x00BBGGRR. True only when the user confirmed a colour
    // other than *colour, which then holds it.
    bool ChooseColor(uint32_t* colour);
    const uint32_t* GetCustomColours() const { return fCustomColours; }
    // Both lists emptied, then one entry per port; always true.
    bool EnumerateSerialPorts(LangLongArray& numbers, LangTextArray& names) const;
    // The same from the sysfs tree at sysRoot ("/sys").
    bool EnumerateSerialPorts(LangLongArray& numbers, LangTextArray& names, const char* sysRoot) const;
    // Classes of Mac Roman bytes: 0 printable, 1 identifier character, 2 as 1
    // without digits, 3 ASCII identifier character, 4 as 3 without digits,
    // 5 digit.
    static bool IsCharOfClass(uint8_t c, uint8_t charClass);
    // a .. a + |b - a| - 1.
    int32_t Random(int32_t a, int32_t b) const;
    // A new file (the caller's) for the program's own executable, or null.
    VFile* GetApplicationFile() const;
    void SetCurrentLanguage(int32_t language) const;
    void Alert(const VString& text) const;
    void AlertFromStringList(VResourceFile& file, int16_t listId, int16_t index) const;
    // The layer's periodic idle interval in ticks, which tasks keep.
    int32_t GetLayerValue1040() const;
    bool IsQuickTimeAvailable() const;

    // ---- the file-kind table (VFileKindTable) from the 'FMAP' resources of
    // the application's resource file, ended by the row of '????'
    void LoadFileKinds();

    // ---- fonts: the names of the machine's font families, collected once
    void CollectFonts();
    // all: every family; otherwise the scalable ones. Sorted, owned here.
    LangTextArray* GetFontNames(bool all) const { return all ? fAllFontNames.get() : fScalableFontNames.get(); }

    // ---- standard file dialogs; results are new objects owned by the
    // caller, null when cancelled. chosenType, when given, receives the type
    // of the chosen entry of the dialog's type list.
    VFile* GetFileDialog(VResourceFile& file, int16_t resourceId, uint32_t* chosenType, VFile* start);
    VFile* GetFileDialogByName(VResourceFile& file, const VString& name, uint32_t* chosenType, VFile* start);
    VFile* PutFileDialog(const VString* proposedName, VResourceFile& file, int16_t resourceId, uint32_t* chosenType,
                         VFile* start);
    VFile* PutFileDialogByName(const VString* proposedName, VResourceFile& file, const VString& name,
                               uint32_t* chosenType, VFile* start);
    // chosenFiles, when given, also receives every chosen file (its own).
    VFile* RunGetFileDialog(VGetFileDialogFilter& filter, VListOf<VFile*>* chosenFiles);
    VFile* RunPutFileDialog(const VString* proposedName, VPutFileDialogFilter& filter);
    VFolder* RunGetFolderDialog(VFileDialogFilter* filter);
    // The folder last chosen in the folder dialog; empty when none.
    void SetLastFolder(const VString& path) { fLastFolder.CopyFrom(path); }
    const VString& GetLastFolder() const { return fLastFolder; }

private:
    void ReadLocaleSettings();

    mac::ApplicationRecord* fApplication = nullptr;
    uint32_t fCustomColours[16];
    int32_t fLastClickX = -32000;
    int32_t fLastClickY = -32000;
    uint32_t fLastClickTicks = 0;
    int32_t fClickCount = 0;
    uint16_t fDecimalSeparator = '.';
    uint16_t fThousandsSeparator = ',';
    uint16_t fDateSeparator = '/';
    uint16_t fTimeSeparator = ':';
    VStr<8> fAMSuffix;
    VStr<8> fPMSuffix;
    VStr<15> fFalseWord;
    VStr<15> fTrueWord;
    int32_t fFirstDayOfWeek = 0;
    int32_t fDateOrder = 0;
    VTSMTEDoc fInputMethodDocument;
    VResourceFile* fAppResFile = nullptr;
    std::unique_ptr<LangTextArray> fAllFontNames;
    std::unique_ptr<LangTextArray> fScalableFontNames;
    VText fLastFolder;
};

// Makes the program's instance (once) with the application's resource file,
// loads the file-kind table and collects the fonts; answers it, null when memory ran out.
VSystem* CreateSystem(VResourceFile* appResFile);
// Deletes the instance; Get answers null afterwards.
void DisposeSystem();

// Item index of the file's 'STR#' listId, shown through EngineAlert when it
// is not empty.
void EngineAlertFromStringList(VResourceFile& file, int16_t listId, int16_t index);

// Set when the system version code is 0x1000 or more (never, for the codes
// of the Windows family this system knows).
bool SystemVersionFlag();
