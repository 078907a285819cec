// Keyboard descriptions, the keyboard settings and their loading, the
// keyboard manager's layout switching, and the dialect constants.
#include "toolbox/intl/registry/VKeyboards.h"

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include "platform/toolbox/HandleLock.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "toolbox/strings/VUniString.h"

// ---------------------------------------------------------------------------
// Keyboard descriptions

VKeyboardInfo::VKeyboardInfo(const VString& keyboardName, int32_t keyboardId, int32_t dialectCode,
                             const VString& dialectName, uint16_t mappingMode)
    : fKeyboardName(new (std::nothrow) VText(keyboardName)),
      fKeyboardId(keyboardId),
      fDialectCode(dialectCode),
      fDialectName(new (std::nothrow) VText(dialectName)),
      fMappingMode(mappingMode) {}

// Both names are the object's own copies. Either may be null after a failed allocation, which
// delete accepts.
VKeyboardInfo::~VKeyboardInfo() {
    delete fKeyboardName;
    delete fDialectName;
}

VKeyboardSettings::~VKeyboardSettings() { fKeyboards.RemoveAll(false); }

// ---------------------------------------------------------------------------
// Settings

VKeyboardSettingsV2::~VKeyboardSettingsV2() { fKeyboards.RemoveAll(false); }

namespace {

// The list drops an item it cannot grow for; the item is then deleted here.
void AppendKeyboard(VArrayListPtrOf<VKeyboardInfo*>& list, VKeyboardInfo* info) {
    // Callers pass the result of a nothrow new directly, so null means there was no memory and the
    // keyboard is left out. Otherwise this function takes over the item, and callers must not use
    // it afterwards.
    if (!info) return;
    const int32_t before = list.GetCount();
    list.AddTail(info);
    if (list.GetCount() == before) delete info;
}

}  // namespace

// Replaces the list with new items built from the old format. Version and switching are taken
// over, while fKeyboardSync keeps its value.
void VKeyboardSettingsV2::CopyFrom(const VKeyboardSettings& source) {
    fVersion = source.fVersion;
    fKeyboardSwitching = source.fKeyboardSwitching;
    fKeyboards.RemoveAll(false);
    const int32_t count = source.fKeyboards.GetCount();
    // List positions run from 1 to count, not from 0.
    for (int32_t i = 1; i <= count; ++i) {
        const VKeyboardInfo_old* old = source.fKeyboards.GetAt(i);
        if (!old) continue;
        const VText empty;
        // The constructor copies both names, so the source can be deleted after the call, as
        // LoadKeyboardSettings does. A missing name becomes an empty text.
        auto* info = new (std::nothrow) VKeyboardInfo(
            old->GetKeyboardName() ? *old->GetKeyboardName() : empty, old->GetKeyboardId(), old->GetDialectCode(),
            old->GetDialectName() ? *old->GetDialectName() : empty, old->GetMappingMode());
        AppendKeyboard(fKeyboards, info);
    }
}

namespace {

// A name field of an entry: up to its NUL, never past its 255 units.
void ReadEntryName(const uint8_t* field, VText& out) {
    uint16_t units[kKeyboardNameUnits];
    // Copied into an aligned array first, because the field is reached through a byte pointer
    // whose alignment is not known.
    std::memcpy(units, field, sizeof units);
    int32_t length = 0;
    while (length < kKeyboardNameUnits && units[length] != 0) ++length;
    out.SetFromUniChars(units, 0, length, nullptr);
}

}  // namespace

// Entries are added to what the list already holds; LoadKeyboardSettings calls this on a new
// object. A record that is null, too short or has a version of 0 or less changes nothing.
void VKeyboardSettingsV2::ReadRecord(Handle record) {
    if (!record || mac::GetHandleSize(record) < int32_t(sizeof(KeyboardSettingsRecord))) return;
    KeyboardSettingsRecord header;
    std::memcpy(&header, mac::HandleData(record), sizeof header);
    if (header.version <= 0) return;
    // The three header values are taken before the entries are looked at, so they count even when
    // the record has no usable entries.
    fVersion = header.version;
    fKeyboardSwitching = header.keyboardSwitching;
    fKeyboardSync = header.keyboardSync;

    const Handle entries = header.entries;
    if (!entries || header.entryCount <= 0) return;
    // Entries that overlap or run past the block are not read.
    if (header.entrySize < int32_t(sizeof(KeyboardSettingsEntry))) return;
    const int64_t available = mac::GetHandleSize(entries);
    // The last entry needs only its own bytes, not a whole step of entrySize. If an entry is S
    // bytes and the step S + 8, a block of 2S + 8 bytes gives (S + 8) / (S + 8) + 1 = 2.
    const int64_t fitting = available >= int64_t(sizeof(KeyboardSettingsEntry))
                                ? (available - int64_t(sizeof(KeyboardSettingsEntry))) / header.entrySize + 1
                                : 0;
    // The smaller number wins, so a count larger than the block can hold does not lead reading
    // past its end.
    const int64_t count = header.entryCount < fitting ? header.entryCount : fitting;

    // Holds the block in place while entry points into it.
    mac::HandleLock lock(entries);
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* base = lock.Data();
        if (!base) break;
        // The step comes from the record, so entries longer than the known structure are read by
        // their known part. As i is 64-bit, the product is too.
        const uint8_t* entry = base + i * header.entrySize;
        VText name, dialectName;
        ReadEntryName(entry + offsetof(KeyboardSettingsEntry, keyboardName), name);
        ReadEntryName(entry + offsetof(KeyboardSettingsEntry, dialectName), dialectName);
        int32_t keyboardId, dialectCode;
        uint16_t mode;
        // Numbers are copied out by offset, since an arbitrary step can leave entries unaligned.
        // They are taken in the machine's own byte order.
        std::memcpy(&keyboardId, entry + offsetof(KeyboardSettingsEntry, keyboardId), 4);
        std::memcpy(&dialectCode, entry + offsetof(KeyboardSettingsEntry, dialectCode), 4);
        std::memcpy(&mode, entry + offsetof(KeyboardSettingsEntry, mappingMode), 2);
        AppendKeyboard(fKeyboards, new (std::nothrow) VKeyboardInfo(name, keyboardId, dialectCode, dialectName, mode));
    }
}

// ---------------------------------------------------------------------------
// Requests

namespace {

// The callbacks through which this code reaches whoever stores settings and switches layouts. Each
// use tests its hook for null first, so any of them may be left out.
KeyboardHooks gKeyboardHooks;

}  // namespace

// Replaces the whole set. To change one hook, start from a copy of GetKeyboardHooks().
void SetKeyboardHooks(const KeyboardHooks& hooks) { gKeyboardHooks = hooks; }
const KeyboardHooks& GetKeyboardHooks() { return gKeyboardHooks; }

int16_t RequestKeyboardSettingsRecord(Handle* record) {
    // Cleared first, so the caller has a null handle when there is no hook.
    if (record) *record = 0;
    if (!gKeyboardHooks.settingsRecord) return -1;  // nobody to ask
    Handle h = 0;
    const int16_t error = gKeyboardHooks.settingsRecord(&h);
    // The handle is passed on even with an error, so callers must look at the error first.
    if (record) *record = h;
    return error;
}

VKeyboardSettings* RequestKeyboardSettingsObject() {
    // The object belongs to the caller, which deletes it after use.
    return gKeyboardHooks.settingsObject ? gKeyboardHooks.settingsObject() : nullptr;
}

int16_t RequestStoreKeyboardSettings(VKeyboardSettingsV2* settings) {
    // Having nobody to store the settings counts as success, unlike the -1 of a missing record
    // hook.
    return gKeyboardHooks.storeSettings ? gKeyboardHooks.storeSettings(settings) : 0;
}

int16_t RequestDisposeKeyboardSettingsRecord(Handle record) {
    if (gKeyboardHooks.disposeSettingsRecord) return gKeyboardHooks.disposeSettingsRecord(record);
    if (!record) return 0;
    if (mac::GetHandleSize(record) >= int32_t(sizeof(KeyboardSettingsRecord))) {
        // The entries have a handle of their own, known only from the record, so they are disposed
        // of before it. A record too short to hold a header is disposed of alone.
        KeyboardSettingsRecord header;
        std::memcpy(&header, mac::HandleData(record), sizeof header);
        if (header.entries) mac::DisposeHandle(header.entries);
    }
    mac::DisposeHandle(record);
    return 0;
}

// ---------------------------------------------------------------------------
// The manager

VKeyboardManager::VKeyboardManager(int32_t startUpLanguage) : fStartUpLanguage(startUpLanguage) {}

VKeyboardManager::~VKeyboardManager() { delete fSettings; }

bool VKeyboardManager::ActivateKeyboardForLanguage(int32_t language, int32_t second) {
    (void)second;
    // Asking again for the active language succeeds without calling the hook.
    if (language == fActiveLanguage) return true;
    // Both 0 and -2 stand for the start-up language.
    const int32_t layoutLanguage = (language == 0 || language == -2) ? fStartUpLanguage : language;
    char layoutName[16];
    // Eight hexadecimal digits: 1033 becomes "00000409", nine bytes with the NUL.
    std::snprintf(layoutName, sizeof layoutName, "%08X", uint32_t(layoutLanguage));
    // There is no input-method context to set on this platform; only the
    // layout is handed on.
    if (gKeyboardHooks.activateLayout) gKeyboardHooks.activateLayout(layoutName, kKeyboardLayoutActivateFlags);
    // Keeps the value asked for, not the layout's language. After 0, asking for the start-up
    // language by its own number therefore calls the hook again with the same layout name. The
    // value is kept even when there is no hook.
    fActiveLanguage = language;
    return true;
}

// Settings made afresh at a load are the defaults, the same at every
// start, and are not written back: a program writes nothing of its own
// accord beside itself (its folder may be read-only). A store asked for
// (request 592) writes them.
void VKeyboardManager::LoadKeyboardSettings() {
    // Made before the old settings are deleted, so when memory runs out the old ones stay in use.
    auto* fresh = new (std::nothrow) VKeyboardSettingsV2;
    if (!fresh) return;
    delete fSettings;
    fSettings = fresh;

    Handle record = 0;
    const int16_t error = RequestKeyboardSettingsRecord(&record);
    // Any error, including the -1 for a missing hook, turns to the settings object in the old
    // format. Without that object either, the fresh defaults stay.
    if (error != 0) {
        if (VKeyboardSettings* old = RequestKeyboardSettingsObject()) {
            fSettings->CopyFrom(*old);
            if (fSettings->GetKeyboardCount() == 0) EnsureKeyboardSettings(false);
            delete old;
        }
        return;
    }
    if (!record) return;
    fSettings->ReadRecord(record);
    int32_t version = 0;
    // Read straight from the record because ReadRecord stores no version of 0 or less, so -1 would
    // not show in fSettings. Four bytes are enough here, even if the record is too short for
    // ReadRecord.
    if (mac::GetHandleSize(record) >= int32_t(sizeof(int32_t))) std::memcpy(&version, mac::HandleData(record), 4);
    if (version == -1) EnsureKeyboardSettings(false);
    // Taken after ReadRecord, so it is the record's value, or the default when the record was
    // turned down.
    fKeyboardSync = fSettings->GetKeyboardSync();
    // Comes last, since the version is read from the record above. The keyboards in fSettings are
    // copies and do not need it.
    RequestDisposeKeyboardSettingsRecord(record);
}

// Existing settings are kept as they are; new ones are made only when there are none. Storing is
// skipped if that allocation failed.
void VKeyboardManager::EnsureKeyboardSettings(bool store) {
    if (!fSettings) fSettings = new (std::nothrow) VKeyboardSettingsV2;
    if (fSettings && store) RequestStoreKeyboardSettings(fSettings);
}

void VKeyboardManager::CopyKeyboardRecord(void* out) const {
    // The receiver must have room for the whole of fKeyboardRecord, as no size is passed.
    if (out) std::memcpy(out, fKeyboardRecord, sizeof fKeyboardRecord);
}

// Turns the registry id back into an address. False becomes error 1 in the answer to request 607.
bool EngineCall607(const VKeyboardManager& manager, uint32_t addressId) {
    uint8_t* out = mac::PointerFromId<uint8_t>(addressId);
    if (!out) return false;
    manager.CopyKeyboardRecord(out);
    return true;
}

// ---------------------------------------------------------------------------
// Dialect constants

namespace {

// Each value is a Windows LANGID: the low ten bits are the primary language and the bits above
// them the dialect. DC_FRENCH_SWISS, 0x100C, is language 12 with dialect 4. The rows are strictly
// sorted neither by value nor by name, so a search has to go through them one by one.
constexpr DialectEntry kDialects[] = {
    {"DC_AFRIKAANS", 0x0436},
    {"DC_ALBANIAN", 0x041C},
    {"DC_ARABIC_SAUDI_ARABIA", 0x0401},
    {"DC_ARABIC_IRAQ", 0x0801},
    {"DC_ARABIC_EGYPT", 0x0C01},
    {"DC_ARABIC_LIBYA", 0x1001},
    {"DC_ARABIC_ALGERIA", 0x1401},
    {"DC_ARABIC_MOROCCO", 0x1801},
    {"DC_ARABIC_TUNISIA", 0x1C01},
    {"DC_ARABIC_OMAN", 0x2001},
    {"DC_ARABIC_YEMEN", 0x2401},
    {"DC_ARABIC_SYRIA", 0x2801},
    {"DC_ARABIC_JORDAN", 0x2C01},
    {"DC_ARABIC_LEBANON", 0x3001},
    {"DC_ARABIC_KUWAIT", 0x3401},
    {"DC_ARABIC_UAE", 0x3801},
    {"DC_ARABIC_BAHRAIN", 0x3C01},
    {"DC_ARABIC_QATAR", 0x4001},
    {"DC_BASQUE", 0x042D},
    {"DC_BELARUSIAN", 0x0423},
    {"DC_BULGARIAN", 0x0402},
    {"DC_CATALAN", 0x0403},
    {"DC_CHINESE_TRADITIONAL", 0x0404},
    {"DC_CHINESE_SIMPLIFIED", 0x0804},
    {"DC_CHINESE_HONGKONG", 0x0C04},
    {"DC_CHINESE_SINGAPORE", 0x1004},
    {"DC_CROATIAN", 0x041A},
    {"DC_CZECH", 0x0405},
    {"DC_DANISH", 0x0406},
    {"DC_DUTCH", 0x0413},
    {"DC_DUTCH_BELGIAN", 0x0813},
    {"DC_ENGLISH_US", 0x0409},
    {"DC_ENGLISH_UK", 0x0809},
    {"DC_ENGLISH_AUSTRALIA", 0x0C09},
    {"DC_ENGLISH_CANADA", 0x1009},
    {"DC_ENGLISH_NEWZEALAND", 0x1409},
    {"DC_ENGLISH_EIRE", 0x1809},
    {"DC_ENGLISH_SOUTH_AFRICA", 0x1C09},
    {"DC_ENGLISH_JAMAICA", 0x2009},
    {"DC_ENGLISH_CARIBBEAN", 0x2409},
    {"DC_ENGLISH_BELIZE", 0x2809},
    {"DC_ENGLISH_TRINIDAD", 0x2C09},
    {"DC_ESTONIAN", 0x0425},
    {"DC_FAEROESE", 0x0438},
    {"DC_FARSI", 0x0429},
    {"DC_FINNISH", 0x040B},
    {"DC_FRENCH", 0x040C},
    {"DC_FRENCH_BELGIAN", 0x080C},
    {"DC_FRENCH_CANADIAN", 0x0C0C},
    {"DC_FRENCH_SWISS", 0x100C},
    {"DC_FRENCH_LUXEMBOURG", 0x140C},
    {"DC_GERMAN", 0x0407},
    {"DC_GERMAN_SWISS", 0x0807},
    {"DC_GERMAN_AUSTRIAN", 0x0C07},
    {"DC_GERMAN_LUXEMBOURG", 0x1007},
    {"DC_GERMAN_LIECHTENSTEIN", 0x1407},
    {"DC_GREEK", 0x0408},
    {"DC_HEBREW", 0x040D},
    {"DC_HUNGARIAN", 0x040E},
    {"DC_ICELANDIC", 0x040F},
    {"DC_INDONESIAN", 0x0421},
    {"DC_ITALIAN", 0x0410},
    {"DC_ITALIAN_SWISS", 0x0810},
    {"DC_JAPANESE", 0x0411},
    {"DC_KOREAN_WANSUNG", 0x0412},
    {"DC_KOREAN_JOHAB", 0x0812},
    {"DC_LATVIAN", 0x0426},
    {"DC_LITHUANIAN", 0x0427},
    {"DC_NORWEGIAN", 0x0414},
    {"DC_NORWEGIAN_NYNORSK", 0x0814},
    {"DC_POLISH", 0x0415},
    {"DC_PORTUGUESE", 0x0816},
    {"DC_PORTUGUESE_BRAZILIAN", 0x0416},
    {"DC_ROMANIAN", 0x0418},
    {"DC_RUSSIAN", 0x0419},
    {"DC_SERBIAN_LATIN", 0x081A},
    {"DC_SERBIAN_CYRILLIC", 0x0C1A},
    {"DC_SLOVAK", 0x041B},
    {"DC_SLOVENIAN", 0x0424},
    {"DC_SPANISH_CASTILLAN", 0x040A},
    {"DC_SPANISH_MEXICAN", 0x080A},
    {"DC_SPANISH_MODERN", 0x0C0A},
    {"DC_SPANISH_GUATEMALA", 0x100A},
    {"DC_SPANISH_COSTA_RICA", 0x140A},
    {"DC_SPANISH_PANAMA", 0x180A},
    {"DC_SPANISH_DOMINICAN_REPUBLIC", 0x1C0A},
    {"DC_SPANISH_VENEZUELA", 0x200A},
    {"DC_SPANISH_COLOMBIA", 0x240A},
    {"DC_SPANISH_PERU", 0x280A},
    {"DC_SPANISH_ARGENTINA", 0x2C0A},
    {"DC_SPANISH_ECUADOR", 0x300A},
    {"DC_SPANISH_CHILE", 0x340A},
    {"DC_SPANISH_URUGUAY", 0x380A},
    {"DC_SPANISH_PARAGUAY", 0x3C0A},
    {"DC_SPANISH_BOLIVIA", 0x400A},
    {"DC_SPANISH_EL_SALVADOR", 0x440A},
    {"DC_SPANISH_HONDURAS", 0x480A},
    {"DC_SPANISH_NICARAGUA", 0x4C0A},
    {"DC_SPANISH_PUERTO_RICO", 0x500A},
    {"DC_SWEDISH", 0x041D},
    {"DC_SWEDISH_FINLAND", 0x081D},
    {"DC_THAI", 0x041E},
    {"DC_TURKISH", 0x041F},
    {"DC_UKRAINIAN", 0x0422},
    {"DC_VIETNAMESE", 0x042A},
};
// Adding or removing a row stops the build until this count is changed with it.
static_assert(sizeof(kDialects) / sizeof(kDialects[0]) == 105);

}  // namespace

// The result is the size in bytes, not the number of rows; divide by sizeof(DialectEntry) for
// that. The table is static, so the caller must not free it, and a null argument asks for the size
// alone.
uint32_t GetDialectTable(const DialectEntry** table) {
    if (table) *table = kDialects;
    return uint32_t(sizeof(kDialects));
}
