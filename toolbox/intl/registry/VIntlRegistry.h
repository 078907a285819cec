// The registry of language managers: one manager per language made on first
// request, the start-up and current managers, the converters shared by all
// managers, the keyboards of the languages, the engine requests that lend a
// converter's tables and copy the keyboard record, the languages the program
// offers and the font character set of each language. It installs itself as
// the managers' source while it exists (VIntlMgr.h), so that the strings
// below it find their managers.
#pragma once

#include <cstdint>

#include "toolbox/intl/VIntlMgr.h"
#include "toolbox/objects/VObject.h"

class LangLongArray;
class LangTextArray;
class VKeyboardManager;

// Engine requests that lend and take back a converter's tables, and the
// one that copies the keyboard record.
inline constexpr int16_t kRequestLendConverterTables = 595;
inline constexpr int16_t kRequestKeyboardRecord = 607;
inline constexpr int16_t kRequestReleaseConverterTables = 596;
// Size of the record request 595 fills: flag byte, pad, four 32-bit table ids.
inline constexpr uint32_t kConverterTablesRecordSize = 18;

class VIntlManagerRoot : public VObject, public VIntlManagerSource {
public:
    explicit VIntlManagerRoot(int32_t language);
    ~VIntlManagerRoot() override;
    VIntlManagerRoot(const VIntlManagerRoot&) = delete;
    VIntlManagerRoot& operator=(const VIntlManagerRoot&) = delete;

    // Retained for the caller; null only when memory runs out.
    VIntlMgr* GetManager(int32_t language) override;
    // Retained for the caller; null unless 0 <= id < kIntlConverterCount.
    VIntlConverterData* GetConverter(int32_t id) override;
    bool SetCurrentLanguage(int32_t language, int32_t keyboardOption);
    VIntlMgr* GetStartUpManager() const { return fStartUp; }
    VIntlMgr* GetCurrentManager() const { return fCurrent; }
    bool IsDoubleByteSystem() const { return fDoubleByteSystem; }
    // The keyboards of the languages; null only when memory ran out.
    VKeyboardManager* GetKeyboards() const { return fKeyboards; }
    // The 32-bit id under which request 595 lends a converter's table
    // (0 Mac-to-Unicode, 1 Unicode-to-Mac, 2 Unicode-to-Windows, 3
    // Windows-to-Unicode); 0 when the converter or table is missing.
    uint32_t TableId(int32_t converterId, int which);
    // Gives back one lent reference; refused (false) when only the
    // registry's own is left, so the converter always outlives its entry.
    bool ReleaseLentConverter(int32_t converterId);

private:
    struct Entry {
        int32_t language;
        VIntlMgr* manager;
    };
    VIntlMgr* NewManager(int32_t language, int32_t fallback);
    bool Insert(int32_t language, VIntlMgr* manager);

    // Ordered by language, unique keys, one reference each.
    Entry* fManagers = nullptr;
    int32_t fManagerCount = 0;
    int32_t fManagerCapacity = 0;
    VIntlMgr* fStartUp = nullptr;
    VIntlMgr* fCurrent = nullptr;
    bool fDoubleByteSystem = false;
    VKeyboardManager* fKeyboards = nullptr;
    VIntlConverterData* fConverters[kIntlConverterCount] = {};
    uint32_t fTableIds[kIntlConverterCount][4] = {};
};

// The global registry, made with its start-up language; its default manager.
VIntlMgr* CreateIntlRegistry(int32_t language);
void DisposeIntlRegistry();
VIntlManagerRoot* GetIntlRegistry();
VIntlMgr* GetCurrentIntlMgr();  // retained
void InitIntlKeyboards();
bool IsDoubleByteLanguage(int32_t language);
bool IsComplexScriptLanguage(int32_t language);
bool IsRightToLeftLanguage(int32_t language);
// The Windows font character set of a primary language; 0 or less stands for
// the start-up language.
int16_t GetCharsetForLanguage(int16_t primaryLanguage);
// The languages the program offers: calls back with each LANGID and its name
// as a Pascal string in the Mac set.
void ListLanguages(void (*add)(void* context, int32_t language, const uint8_t* name), void* context);
// The same into language arrays: LANGIDs appended to languages, names to
// names; a null array is skipped.
void ListLanguages(LangLongArray* languages, LangTextArray* names);
