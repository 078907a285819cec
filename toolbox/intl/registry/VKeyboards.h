// The keyboard manager of the language registry: the program's keyboard
// settings (version, switching flag, synchronisation setting and the list of
// keyboard descriptions), their loading at start-up through engine requests,
// the defaults written back when no mapping exists yet, the switching of the
// keyboard layout with the current language, and the table of dialect
// constants that the keyboard mapping file lists.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/containers/VArrayListOf.h"
#include "toolbox/objects/VObject.h"

class VString;
class VText;

// Mapping modes of a keyboard description.
inline constexpr uint16_t kKeyboardMappingNone = 0;
inline constexpr uint16_t kKeyboardMappingByName = 1;
inline constexpr uint16_t kKeyboardMappingById = 2;

// Engine requests about the keyboard settings.
inline constexpr int16_t kRequestKeyboardSettingsObject = 591;
inline constexpr int16_t kRequestStoreKeyboardSettings = 592;
inline constexpr int16_t kRequestKeyboardSettingsRecord = 598;
inline constexpr int16_t kRequestDisposeKeyboardSettingsRecord = 599;
inline constexpr int16_t kRequestCopyKeyboardRecord = 607;

// Flags of a layout activation: activate, allow a substitute, replace the
// layout of the same language.
inline constexpr uint32_t kKeyboardLayoutActivateFlags = 0x13;
// The Japanese language, whose input method is opened on activation.
inline constexpr int32_t kLanguageJapanese = 0x411;

// One keyboard description. The two forms differ only in who uses them: the
// current settings hold VKeyboardInfo, the older settings object
// VKeyboardInfo_old.
class VKeyboardInfo : public VObject {
public:
    VKeyboardInfo(const VString& keyboardName, int32_t keyboardId, int32_t dialectCode, const VString& dialectName,
                  uint16_t mappingMode);
    ~VKeyboardInfo() override;
    VKeyboardInfo(const VKeyboardInfo&) = delete;
    VKeyboardInfo& operator=(const VKeyboardInfo&) = delete;

    // Null only when memory ran out at construction.
    const VText* GetKeyboardName() const { return fKeyboardName; }
    int32_t GetKeyboardId() const { return fKeyboardId; }
    int32_t GetDialectCode() const { return fDialectCode; }
    const VText* GetDialectName() const { return fDialectName; }
    uint16_t GetMappingMode() const { return fMappingMode; }

private:
    VText* fKeyboardName;
    int32_t fKeyboardId;
    int32_t fDialectCode;
    VText* fDialectName;
    uint16_t fMappingMode;
};

class VKeyboardInfo_old : public VKeyboardInfo {
public:
    using VKeyboardInfo::VKeyboardInfo;
};

// The older settings object that the keyboard mapping code builds (request
// 591); it owns its descriptions.
class VKeyboardSettings : public VObject {
public:
    VKeyboardSettings() = default;
    ~VKeyboardSettings() override;
    VKeyboardSettings(const VKeyboardSettings&) = delete;
    VKeyboardSettings& operator=(const VKeyboardSettings&) = delete;

    int32_t fVersion = 0;
    int32_t fKeyboardSwitching = 0;
    VArrayListPtrOf<VKeyboardInfo_old*> fKeyboards;
};

// The settings record the keyboard mapping reader makes (host byte order).
struct KeyboardSettingsRecord {
    int32_t version;  // -1 when there was no mapping file
    int32_t keyboardSwitching;
    int32_t keyboardSync;
    int32_t entryCount;
    int32_t entrySize;  // distance from one entry to the next
    Handle entries;
};
static_assert(sizeof(KeyboardSettingsRecord) == 24);

inline constexpr int32_t kKeyboardNameUnits = 255;

// Packed as the shell's keyboard mapping record lays its entries out.
#pragma pack(push, 2)
struct KeyboardSettingsEntry {
    uint16_t keyboardName[kKeyboardNameUnits];  // NUL-terminated
    int32_t keyboardId;
    int32_t dialectCode;
    uint16_t dialectName[kKeyboardNameUnits];  // NUL-terminated
    uint16_t mappingMode;
};
#pragma pack(pop)
static_assert(sizeof(KeyboardSettingsEntry) == 1030);
static_assert(offsetof(KeyboardSettingsEntry, keyboardId) == 510);
static_assert(offsetof(KeyboardSettingsEntry, dialectCode) == 514);
static_assert(offsetof(KeyboardSettingsEntry, dialectName) == 518);
static_assert(offsetof(KeyboardSettingsEntry, mappingMode) == 1028);

class VKeyboardSettingsV2 : public VObject {
public:
    VKeyboardSettingsV2() = default;
    ~VKeyboardSettingsV2() override;
    VKeyboardSettingsV2(const VKeyboardSettingsV2&) = delete;
    VKeyboardSettingsV2& operator=(const VKeyboardSettingsV2&) = delete;

    // Version, switching flag and keyboards from the older object; the
    // keyboard sync stays.
    void CopyFrom(const VKeyboardSettings& source);
    // Nothing happens unless record holds a version above 0. Entries that
    // do not lie wholly inside the entries block are not read.
    void ReadRecord(Handle record);

    int32_t GetVersion() const { return fVersion; }
    int32_t GetKeyboardSwitching() const { return fKeyboardSwitching; }
    int32_t GetKeyboardSync() const { return fKeyboardSync; }
    int32_t GetKeyboardCount() const { return fKeyboards.GetCount(); }
    // 1-based; null outside the list.
    VKeyboardInfo* GetKeyboard(int32_t index) const { return fKeyboards.GetAt(index); }
    const VArrayListPtrOf<VKeyboardInfo*>& GetKeyboards() const { return fKeyboards; }

private:
    int32_t fVersion = 2;
    int32_t fKeyboardSwitching = 1;
    int32_t fKeyboardSync = -1;
    VArrayListPtrOf<VKeyboardInfo*> fKeyboards;
};

// What the engine and the system answer for the keyboard manager; the
// engine installs its table at start-up. Until then the requests answer
// neutrally (no record, no object, nothing stored; a record is disposed
// here) and the layout switch is a no-op that succeeds.
struct KeyboardHooks {
    // Request 598: the error word; *record the settings record or 0.
    int16_t (*settingsRecord)(Handle* record) = nullptr;
    // Request 591: a new older settings object (the caller's), or null.
    VKeyboardSettings* (*settingsObject)() = nullptr;
    // Request 592: writes the keyboard mapping file; the error word.
    int16_t (*storeSettings)(VKeyboardSettingsV2* settings) = nullptr;
    // Request 599: disposes the record and its entries; the error word.
    int16_t (*disposeSettingsRecord)(Handle record) = nullptr;
    // Loads and activates the named layout (eight hexadecimal digits).
    bool (*activateLayout)(const char* layoutName, uint32_t flags) = nullptr;
};

// Installs a table (a copy is kept); a default-constructed one uninstalls.
void SetKeyboardHooks(const KeyboardHooks& hooks);
const KeyboardHooks& GetKeyboardHooks();

int16_t RequestKeyboardSettingsRecord(Handle* record);
VKeyboardSettings* RequestKeyboardSettingsObject();
int16_t RequestStoreKeyboardSettings(VKeyboardSettingsV2* settings);
int16_t RequestDisposeKeyboardSettingsRecord(Handle record);

class VKeyboardManager : public VObject {
public:
    // startUpLanguage: the registry's start-up LANGID, used for languages
    // 0 and -2.
    explicit VKeyboardManager(int32_t startUpLanguage);
    ~VKeyboardManager() override;
    VKeyboardManager(const VKeyboardManager&) = delete;
    VKeyboardManager& operator=(const VKeyboardManager&) = delete;

    // Always true; second is not read.
    bool ActivateKeyboardForLanguage(int32_t language, int32_t second);
    void LoadKeyboardSettings();
    void EnsureKeyboardSettings(bool store);
    bool HandleKeyEvent(const void* event) {
        (void)event;
        return false;
    }
    bool FilterKeyCommand(int32_t a, int32_t b) {
        (void)a;
        (void)b;
        return false;
    }
    // Copies the 16-byte keyboard record to out.
    void CopyKeyboardRecord(void* out) const;

    VKeyboardSettingsV2* GetSettings() const { return fSettings; }
    int32_t GetKeyboardSync() const { return fKeyboardSync; }
    int32_t GetActiveKeyboardLanguage() const { return fActiveLanguage; }

private:
    uint32_t fSystemLayout = 0;  // no system layout handle on this platform
    int32_t fKeyboardSync = -1;
    int32_t fActiveLanguage = 0;
    VKeyboardSettingsV2* fSettings = nullptr;
    uint8_t fKeyboardRecord[16] = {};
    int32_t fStartUpLanguage;
};

// Request 607: copies the manager's keyboard record to the address whose
// registry id is in the block's handle field; false for an unknown id.
bool EngineCall607(const VKeyboardManager& manager, uint32_t addressId);

struct DialectEntry {
    const char* name;
    int32_t langId;
};

// *table = the first row; answers the table's size in bytes (105 rows).
uint32_t GetDialectTable(const DialectEntry** table);
