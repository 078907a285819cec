// Comparison, sorting, key and font settings (see ComparisonSettings.h).
#include "database/structure/ComparisonSettings.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "database/structure/ResourceChain.h"
#include "database/structure/StructureState.h"
#include "engine/core/NumberText.h"
#include "engine/core/ResourceStrings.h"
#include "engine/core/ResourceValues.h"
#include "engine/core/TextComparison.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/QuickDrawPorts.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/ScriptManager.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace structure {

namespace {

// Reads and writes the comparison, key and font settings as resources, and keeps the loaded values
// in one shared state object. The getters fall back to defaults when a resource cannot be read.
// Sort tables go into separate structure and engine slots, while conversion tables are handles
// this state owns, so they have to be disposed before they are replaced. The interface fonts are
// normalized in place, and measuring and saving both read that same copy. The comparison functions
// near the end work from the engine's text comparison tables, not from the sort tables loaded
// here.
struct ComparisonState {
    int16_t rightToLeft = 0;
    InterfaceFonts fonts;
    bool doubleByteFontSwitch = false;
    SortTables structureTables;
    SortTables engineTables;
    ConversionTables conversion;
};

ComparisonState& ComparisonStore() {
    static ComparisonState state;
    return state;
}

constexpr uint32_t kStringListType = 0x53545223;  // 'STR#'

// A resource of the chain: the structure's own, its companion's, then the
// program's; a copy.
std::vector<uint8_t> ApplicationResourceBytes(uint32_t type, int16_t id) {
    std::vector<uint8_t> bytes;
    // The lookup's own result is not passed on, so callers judge success by the number of bytes
    // they get.
    ChainResourceBytes(type, id, &bytes);
    return bytes;
}

uint16_t FirstResourceWord(const std::vector<uint8_t>& bytes, uint16_t fallback) {
    if (bytes.size() < 2) return fallback;
    uint16_t v;
    // Copied in the machine's own byte order, without assuming that the data is aligned for a
    // 16-bit read.
    std::memcpy(&v, bytes.data(), sizeof v);
    return v;
}

// Needs at least 12 bytes and does not check for them: each of the three keys takes four, a
// character, a key code and a two-byte modifier word. KeyEquivalentBytes writes the same layout,
// so the two must change together.
KeyEquivalents KeysFromBytes(const std::vector<uint8_t>& bytes) {
    KeyEquivalents keys{};
    for (size_t i = 0; i < keys.size(); ++i) {
        keys[i].character = bytes[4 * i];
        keys[i].keyCode = bytes[4 * i + 1];
        std::memcpy(&keys[i].modifiers, bytes.data() + 4 * i + 2, 2);
    }
    return keys;
}

void FreeConversionTables() {
    for (Handle& h : ComparisonStore().conversion.tables) {
        if (h != 0) mac::DisposeHandle(h);
        // Clearing the slot makes a second call harmless and keeps a disposed handle from being
        // used again.
        h = 0;
    }
}

}  // namespace

int16_t GetRightToLeft() {
    int16_t value = int16_t(ReadResourceLong(kRightToLeftType, -1, 0));
    // A stored 1 is reported and cached as 2 under a double-byte script; the resource itself keeps
    // its 1.
    if (value == 1 && mac::CurrentScriptIsDoubleByte()) value = 2;
    ComparisonStore().rightToLeft = value;
    return value;
}

// Writes the resource only. The cached value stays as it was until GetRightToLeft runs again.
int16_t SetRightToLeft(int16_t value) { return WriteResourceLong(kRightToLeftType, -1, value); }

int16_t CachedRightToLeft() { return ComparisonStore().rightToLeft; }

int16_t GetComparisonMode(int16_t* mode) {
    *mode = ReadResourceWord(kComparisonType, -1, 0);
    return 0;
}

uint16_t GetSortTableWord(bool structure) {
    if (structure) return uint16_t(ReadResourceWord(kSortWordType, -3, int16_t(kDefaultSortWord)));
    // The word found along the resource chain becomes the default for the read below, so
    // kDefaultSortWord is used only when the chain has no word either.
    const uint16_t fallback = FirstResourceWord(ApplicationResourceBytes(kSortWordType, 3), kDefaultSortWord);
    return uint16_t(ReadResourceWord(kSortWordType, 3, int16_t(fallback)));
}

void GetAsciiSettings(int16_t* zero, int16_t* next, int16_t* fourBytes) {
    int16_t ascii[2] = {48, 0};
    // The defaults are put back after a failed read, so the result does not depend on what the
    // call left in the buffer.
    if (ReadResourceBytes(kAsciiType, 1, ascii, sizeof ascii, false) != 0) {
        ascii[0] = 48;
        ascii[1] = 0;
    }
    *zero = ascii[0];
    *next = ascii[1];
    *fourBytes = ReadResourceByte(kFourBytesType, 1, 0);
}

KeyEquivalents BuiltInKeyEquivalents() {
    // The order is that of the KeyEquivalents array: add sub-record, accept, cancel. The first
    // one's 0x0300 is command (0x0100) plus shift (0x0200).
    return KeyEquivalents{KeyEquivalent{'/', 0x2C, 0x0300}, KeyEquivalent{3, 0x4C, 0}, KeyEquivalent{0x1B, 0x35, 0}};
}

std::array<uint8_t, 12> KeyEquivalentBytes(const KeyEquivalents& keys) {
    std::array<uint8_t, 12> bytes{};
    for (size_t i = 0; i < keys.size(); ++i) {
        bytes[4 * i] = keys[i].character;
        bytes[4 * i + 1] = keys[i].keyCode;
        std::memcpy(bytes.data() + 4 * i + 2, &keys[i].modifiers, 2);
    }
    return bytes;
}

int16_t GetDefaultKeyEquivalents(KeyEquivalents* keys) {
    const std::vector<uint8_t> bytes = ApplicationResourceBytes(kKeysType, 1);
    if (bytes.size() < 12) {
        *keys = BuiltInKeyEquivalents();
        // The keys are filled in even on this path; -1 only tells the caller that they are the
        // built-in ones.
        return -1;
    }
    *keys = KeysFromBytes(bytes);
    return 0;
}

void GetKeyEquivalents(KeyEquivalents* keys) {
    // The defaults go in first, so a failed read of the structure's own resource leaves a complete
    // set of keys. The error result is not needed here.
    GetDefaultKeyEquivalents(keys);
    std::vector<uint8_t> bytes(12);
    if (ReadResourceBytes(kKeysType, -1, bytes.data(), 12, true) == 0) *keys = KeysFromBytes(bytes);
    // Applied to defaults and stored keys alike, so that other modifier bits cannot upset a later
    // comparison: 0x1300 becomes 0x0300.
    for (KeyEquivalent& key : *keys) key.modifiers &= kStoredModifierMask;
}

int16_t SaveKeyEquivalents(const KeyEquivalents& keys) {
    // Masks a copy, which leaves the caller's keys unchanged.
    KeyEquivalents stored = keys;
    for (KeyEquivalent& key : stored) key.modifiers &= kStoredModifierMask;
    const std::array<uint8_t, 12> bytes = KeyEquivalentBytes(stored);
    return WriteResourceBytes(kKeysType, -1, bytes.data(), int32_t(bytes.size()), true);
}

InterfaceFonts& CurrentInterfaceFonts() { return ComparisonStore().fonts; }

void SetDoubleByteFontSwitch(bool on) { ComparisonStore().doubleByteFontSwitch = on; }

void NormalizeInterfaceFonts(int16_t mode) {
    InterfaceFonts& fonts = ComparisonStore().fonts;
    // These replacements come before the double-byte test because that test looks for font 1. With
    // the switch on, a font1 of 3 becomes 1 here and then 0 below.
    if (fonts.font2 == 4) fonts.font2 = 1;
    if (fonts.font1 == 3) fonts.font1 = 1;
    if (mac::CurrentScriptIsDoubleByte() && ComparisonStore().doubleByteFontSwitch && fonts.font1 == 1) fonts.font1 = 0;
    // Any mode but 1 enlarges the sizes by a third in integer arithmetic: 12, 14 and 10 become 16,
    // 18 and 13. The result replaces the stored sizes, so another such call enlarges them again.
    if (mode != 1) {
        fonts.size1 = int16_t(fonts.size1 * 4 / 3);
        fonts.size2 = int16_t(fonts.size2 * 4 / 3);
        fonts.size3 = int16_t(fonts.size3 * 4 / 3);
    }
}

int16_t SaveInterfaceFonts() {
    const InterfaceFonts& fonts = ComparisonStore().fonts;
    // The resource is 15 words (30 bytes) long. Six are given here in file order, with size3 ahead
    // of font2, and the other nine are zero.
    int16_t words[15] = {fonts.font1, fonts.size1, fonts.size3, fonts.font2, fonts.size2, 1};
    // Cleared first so that an error left by an earlier resource call is not returned as the
    // result of this one.
    PseudoResError = 0;
    Handle h = PseudoGet1Resource(kFontsType, 0);
    if (h == 0) {
        h = NewHandleChecked(int32_t(sizeof words));
        if (h == 0) return int16_t(mac::memFullErr);
        std::memcpy(mac::HandleData(h), words, sizeof words);
        if (!PseudoAddResource(h, kFontsType, 0)) {
            // The handle did not become a resource, so it is still ours to dispose. After a
            // successful add it must not be disposed here.
            mac::DisposeHandle(h);
            return PseudoResError != 0 ? PseudoResError : int16_t(-1);
        }
    } else {
        // An existing resource may have another length, so it is resized before the copy; a failed
        // resize returns before anything is written past its end.
        SetHandleSizeChecked(h, int32_t(sizeof words));
        if (mac::MemError() != mac::noErr) return mac::MemError();
        std::memcpy(mac::HandleData(h), words, sizeof words);
        if (!PseudoWriteResource(h)) return PseudoResError != 0 ? PseudoResError : int16_t(-1);
    }
    PseudoUpdateResFile(PseudoCurResFile());
    return PseudoResError;
}

void MeasureInterfaceFonts() {
    // In a port of its own, plain, the caller's port current again after.
    const InterfaceFonts& fonts = ComparisonStore().fonts;
    mac::GrafPort* const caller = mac::GetPort();
    // OpenPort makes this local port the current one, so it has to be closed and replaced before
    // the function returns.
    mac::GrafPort port;
    mac::OpenPort(&port);
    auto measure = [](int16_t font, int16_t size) {
        mac::SetPortTextFont(font);
        mac::SetPortTextSize(size);
        mac::SetPortTextFace(0);
        mac::FontInfo info;
        mac::GetFontInfo(&info);
        return FontMeasure{int16_t(info.ascent + info.descent + info.leading), info.widMax};
    };
    // The measures pair up by role: second is font2 at size2, regular is font1 at size1 and large
    // is font1 at size3.
    FontMeasures().second = measure(fonts.font2, fonts.size2);
    FontMeasures().regular = measure(fonts.font1, fonts.size1);
    FontMeasures().large = measure(fonts.font1, fonts.size3);
    mac::ClosePort(&port);
    // The caller's pointer was saved before this port was opened. If it equals this local's
    // address it is stale, and null is set instead of a pointer into a finished stack frame.
    mac::SetPort(caller == &port ? nullptr : caller);
}

// Returns a 1-based position. Fonts 0 and 1 have the fixed positions 1 and 2, and a font without a
// name or a match answers 1.
int16_t FontListIndexOf(int16_t font, const std::vector<std::vector<uint8_t>>& items) {
    if (font == 0) return 1;
    if (font == 1) return 2;
    // Our fonts have one name each, so the name found by number is the only
    // text that names the font.
    const std::string name = mac::GetFontNameOfNumber(font);
    int16_t found = 0;
    if (!name.empty()) {
        // The search skips the first item and does not stop at a match, so the last of several
        // equal names wins. A match at items[4] gives 5.
        for (size_t i = 1; i < items.size(); ++i)
            if (std::string(items[i].begin(), items[i].end()) == name) found = int16_t(i + 1);
    }
    return found == 0 ? int16_t(1) : found;
}

std::vector<uint8_t> OptionListBytes(const std::vector<OptionItem>& items) {
    // Zero filling supplies the unused second byte and the padding after short texts. An "on" item
    // with the text Hi becomes '+', 0, 2, 'H', 'i' and 29 zeros.
    std::vector<uint8_t> bytes(items.size() * kOptionEntrySize, 0);
    for (size_t i = 0; i < items.size(); ++i) {
        uint8_t* entry = bytes.data() + i * kOptionEntrySize;
        entry[0] = items[i].on ? '+' : '-';
        // Three leading bytes and 31 characters fill the 34-byte entry exactly, so longer texts
        // are cut off.
        entry[2] = uint8_t(std::min<size_t>(items[i].text.size(), 31));
        std::memcpy(entry + 3, items[i].text.data(), entry[2]);
    }
    return bytes;
}

std::vector<OptionItem> ReadOptionList(uint32_t type, int16_t id) {
    Handle h = 0;
    if (GetResourceCopy(type, id, &h, id < 0) != 0 || h == 0) return {};
    std::vector<OptionItem> items;
    const int32_t size = mac::GetHandleSize(h);
    if (size % kOptionEntrySize == 0) {
        for (int32_t at = 0; at < size; at += kOptionEntrySize) {
            const uint8_t* entry = mac::HandleData(h) + at;
            // The stored length is bounded again on reading, which keeps a bad length byte from
            // reaching into the next entry or past the handle.
            const uint8_t length = std::min<uint8_t>(entry[2], 31);
            items.push_back(OptionItem{entry[0] == '+', std::vector<uint8_t>(entry + 3, entry + 3 + length)});
        }
    }
    // The handle is this function's own copy and is released whether or not its size was valid.
    mac::DisposeHandle(h);
    return items;
}

int16_t WriteOptionList(const std::vector<OptionItem>& items, uint32_t type, int16_t id) {
    const std::vector<uint8_t> bytes = OptionListBytes(items);
    // A negative id selects the structure, the same rule ReadOptionList follows, so a list is read
    // back from where it was written.
    return WriteResourceBytes(type, id, bytes.data(), int32_t(bytes.size()), id < 0);
}

int16_t FindSortEntryForLanguage(int16_t language) {
    const int16_t count = mac::CountResourcesInAllFiles(kSortEntryType);
    for (int16_t i = 1; i <= count; ++i) {
        const Handle h = mac::GetIndexedResourceFromAllFiles(kSortEntryType, i);
        if (h == 0) continue;
        // The index lookup can return a handle whose data is not in memory; it must be loaded
        // before its size and first word can be read.
        if (mac::IsEmptyHandle(h)) mac::LoadResourceData(h);
        if (mac::GetHandleSize(h) < 2) continue;
        int16_t code;
        std::memcpy(&code, mac::HandleData(h), sizeof code);
        if (code != language) continue;
        int16_t id = 0;
        mac::ResType type = 0;
        uint8_t name[256];
        mac::GetResourceInfo(h, &id, &type, name);
        // The first entry with the language's code wins, and its resource id is returned, not its
        // index.
        return id;
    }
    return 1;
}

SortTables& StructureSortTables() { return ComparisonStore().structureTables; }
SortTables& EngineSortTables() { return ComparisonStore().engineTables; }

void LoadSortTables(int16_t language, bool forStructure) {
    SortTables& slot = forStructure ? ComparisonStore().structureTables : ComparisonStore().engineTables;
    // Emptied before anything is loaded, so an early return leaves no tables from the previous
    // language. The word is set even when no table is found.
    slot = SortTables{};
    slot.word = uint16_t(language);
    if (language == 0) return;
    // An entry: its language, then the ids of its order table and two class
    // tables, then of its 'TRI2' word.
    const std::vector<uint8_t> entry = ApplicationResourceBytes(kSortEntryType, FindSortEntryForLanguage(language));
    // Six bytes cover the language and the two ids used here, the order table and the first class
    // table.
    if (entry.size() < 6) return;
    int16_t ids[2];
    std::memcpy(ids, entry.data() + 2, sizeof ids);
    std::vector<uint8_t> order = ApplicationResourceBytes(kSortTableType, ids[0]);
    std::vector<uint8_t> classes = ApplicationResourceBytes(kSortTableType, ids[1]);
    if (order.size() >= 256) {
        order.resize(256);
        slot.inverse.assign(256, 0);
        // Turns the order table around: if order[65] is 10, inverse[10] is 65. Should a value
        // occur twice, the higher index stays, and values that do not occur keep 0.
        for (int i = 0; i < 256; ++i) slot.inverse[order[size_t(i)]] = uint8_t(i);
        slot.order = std::move(order);
    }
    if (classes.size() >= 256) {
        classes.resize(256);
        slot.classes = std::move(classes);
    }
}

ConversionTables& CurrentConversionTables() { return ComparisonStore().conversion; }

void LoadConversionTables(uint16_t flagsWord) {
    FreeConversionTables();
    ConversionTables& conversion = ComparisonStore().conversion;
    const int16_t base = (flagsWord & 0x0010) != 0 ? 1000 : 0;
    // Bit 0x0010 moves all three ids up by 1000: 8, 4 and 5 become 1008, 1004 and 1005.
    const int16_t ids[3] = {int16_t(base + 8), int16_t(base + 4), int16_t(base + 5)};
    conversion.firstId = ids[0];
    for (size_t i = 0; i < 3; ++i) {
        const std::vector<uint8_t> bytes = ApplicationResourceBytes(kConversionType, ids[i]);
        // A missing table leaves its slot null, since the old handles were freed above, so users
        // of the tables must check for 0.
        if (bytes.empty()) continue;
        conversion.tables[i] = NewHandleChecked(int32_t(bytes.size()));
        if (conversion.tables[i] != 0) std::memcpy(mac::HandleData(conversion.tables[i]), bytes.data(), bytes.size());
        if (i == 0) conversion.firstWord = FirstResourceWord(bytes, 0);
        if (i == 2) conversion.thirdWord = FirstResourceWord(bytes, 0);
    }
}

void LoadStringListDefaults() {
    ConversionTables& conversion = ComparisonStore().conversion;
    // LoadConversionTables sets this same word from its first table, so whichever of the two runs
    // last decides it.
    conversion.firstWord = FirstResourceWord(ApplicationResourceBytes(kStringListType, 8), 0);
    conversion.list104Count = FirstResourceWord(ApplicationResourceBytes(kStringListType, 104), 0);
}

int16_t CompareCharacters(uint8_t a, uint8_t b) {
    TextComparisonSettings& settings = TextComparisonState();
    // The rank table is built on first use, so callers need no set-up of their own.
    if (!settings.tablesBuilt) BuildDefaultSortTables();
    // Both sensitivities on: only the same character compares equal.
    const int ra = settings.rankTable[a], rb = settings.rankTable[b];
    if (ra != rb) return ra < rb ? int16_t(-1) : int16_t(1);
    // Characters of equal rank are still ordered by byte value, so 0 means the same character.
    return a == b ? int16_t(0) : (a < b ? int16_t(-1) : int16_t(1));
}

int16_t CompareStringListItems(int16_t list, int16_t a, int16_t b, bool asNumbers) {
    uint8_t first[256], second[256];
    GetResourceString(first, list, a);
    GetResourceString(second, list, b);
    if (asNumbers) {
        const int32_t x = PStringToLong(first), y = PStringToLong(second);
        // Compared rather than subtracted, since the difference of two 32-bit numbers can
        // overflow.
        return x == y ? int16_t(0) : (x < y ? int16_t(-1) : int16_t(1));
    }
    switch (ComparePStringsIntl(first, second, false)) {
        case kTextAfter: return 1;
        case kTextBefore: return -1;
        default: return 0;
    }
}

void ResetComparisonSettings() {
    // The handles must go first: the assignment below would overwrite them without disposing them.
    FreeConversionTables();
    ComparisonStore() = ComparisonState{};
}

}  // namespace structure
