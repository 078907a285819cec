// The audio menu area and the audiometer options (see AudioMenu.h).
#include "plugins/tonemap/AudioMenu.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/support/PluginToolbox.h"
#include "plugins/support/Utilities.h"
#include "plugins/tonemap/AudioArea.h"
#include "plugins/tonemap/DisplayOptions.h"
#include "plugins/tonemap/FlagFields.h"
#include "plugins/tonemap/HearingHandicap.h"
#include "plugins/tonemap/LeastForms.h"
#include "plugins/tonemap/Errors.h"
#include "plugins/tonemap/SerialCapture.h"
#include "plugins/tonemap/TympArea.h"
#include "plugins/support/UtilityCommands.h"

namespace tonemap {

namespace audio_menu {

// Entry_AudioMenuCommand switches on most of these. They also go to EntryError_TM_1 as the number
// of the command that failed, which is how kInitAudioMenu is used.
enum Command : int16_t {
    kInitAudioMenu = 16,
    kAppendAudioMenus = 17,
    kAudioMenuHandler = 18,
    kSetAllDrawOptions = 67,
    kAppendTympMenus = 90,
    kSetSerialDeviceSelection = 92,
    kSetLongRecErase = 108,
    kSetSfUOption = 109,
    kSetBoneOption = 110,
    kGetLongRecErase = 111,
    kGetSfUOption = 112,
    kGetBoneOption = 113,
    kAppendSpeechMenus = 114,
    kSetNextWRPosition = 115,
    kGetNextWRPosition = 116,
    kSetSfUWREntry = 117,
    kGetSfUWREntry = 118,
    kSetWordRecEntry = 134,
    kGetWordRecEntry = 135,
    kManualDownloadFlag = 149,
};
constexpr int16_t kBadCount = 2;
constexpr int16_t kNotAMenuArea = 0;
constexpr int32_t kMaxDeviceName = 63;
// Entry_InitAudioMenu reads its areas from parameter 5 on, so five areas end at parameter 9.
constexpr int16_t kMaxAreasInCall = 5;
constexpr size_t kListBlock = 512;

// A text parameter as a string when its length lies in 1..limit, else empty.
std::string ShortText(PA_PluginParameters params, int16_t index, int32_t limit) {
    // The call without a buffer asks for the length alone, so an overlong text is refused before
    // anything is allocated.
    const int32_t n = PA_GetTextParameter(params, index, nullptr);
    if (n < 1 || n > limit) return {};
    std::string text(size_t(n), '\0');
    const int32_t got = PA_GetTextParameter(params, index, text.data());
    // The second call's own count decides the final size. A count of zero or less, or one above
    // the buffer, gives an empty string.
    text.resize(got > 0 && got <= n ? size_t(got) : 0);
    return text;
}

// The option byte a set command stores: its low 8 bits not all zero.
uint8_t OptionValue(PA_PluginParameters params) { return (PA_GetShortParameter(params, 2) & 0xFF) != 0 ? 1 : 0; }

// The set and the get command of one option share a case, so both work on the same byte.
// Entry_AudioMenuCommand treats null as "no such option" and does nothing, or answers 0.
uint8_t* OptionField(AudioMenuData& m, int16_t command) {
    switch (command) {
        case kSetLongRecErase:
        case kGetLongRecErase: return &m.eraseBeforeLongRecord;
        case kSetSfUOption:
        case kGetSfUOption: return &m.substituteSoundField;
        case kSetBoneOption:
        case kGetBoneOption: return &m.substituteBone;
        case kSetNextWRPosition:
        case kGetNextWRPosition: return &m.nextWordRecPosition;
        case kSetSfUWREntry:
        case kGetSfUWREntry: return &m.unaidedWordRecEntry;
        default: return nullptr;
    }
}


// Menus are parsed as raw 'MENU' resource data: a 14-byte header, the title as a length byte and
// text, then the items. Each item is a length byte, its text and four bytes for icon, key, mark
// and style. A zero length byte ends the list.
constexpr size_t kMenuTitleAt = 14;
constexpr uint32_t kMenuType = 0x4D454E55;  // 'MENU'
constexpr uint32_t kTextType = 0x54455854;  // 'TEXT'
constexpr const char* kDrawingOptionBits = "AudioMenu_DrawingOptionBits";
constexpr int16_t kLoadCommand = 15;
constexpr int16_t kTooManyDevices = 308;
constexpr int16_t kNotImplemented = 400;
// The item numbers of the Audiometer Options menu that have a stored option; item 4 has none.
// OptionOfItem, ItemOfOptionCommand and the switch in AudioMenuLoad use the same numbers, so all
// four must change together.
constexpr int16_t kOptionItems[] = {1, 2, 3, 5, 6};

// The byte offset of an item's text (item 0: the title); 0 when none.
size_t ItemAt(const std::string& bytes, int16_t item) {
    size_t at = kMenuTitleAt;
    if (at >= bytes.size()) return 0;
    // The cast keeps a length above 127 from turning negative where char is signed.
    at += 1 + uint8_t(bytes[at]);
    // Steps over item - 1 items, each a length byte, its text and four attribute bytes. With a
    // 4-letter title, item 1 starts at 14 + 1 + 4 = 19; if its text has 3 letters, item 2 starts
    // at 19 + 1 + 3 + 4 = 27.
    for (int16_t i = 1; i < item; ++i) {
        if (at >= bytes.size() || bytes[at] == 0) return 0;
        at += 1 + uint8_t(bytes[at]) + 4;
    }
    // The offset is that of the length byte, not of the first character. Items start beyond the
    // header, so 0 is free to mean "none".
    return at < bytes.size() && bytes[at] != 0 ? at : 0;
}

// Works on a copy, so the handle is unlocked again before any parsing starts. The copy does not
// follow later changes to the menu. LoadDrawOptions and Entry_GetDrawingMenuBitList use it for the
// option text as well.
std::string MenuBytes(PA_Handle menu) {
    if (menu == 0) return {};
    const int32_t n = PA_GetHandleSize(menu);
    const char* at = PA_LockHandle(menu);
    std::string bytes = at && n > 0 ? std::string(at, size_t(n)) : std::string();
    PA_UnlockHandle(menu);
    return bytes;
}

// The callers here treat the handle as their own: the list commands dispose of it after use, and
// DeinitAudioMenuInternalData disposes of those kept in a record.
PA_Handle LoadMenu(int16_t id) { return ptoolbox::GetResource(kMenuType, id); }

// The first free slot takes the menu, then each of its submenus while
// slots are left; the number of menus loaded.
int16_t LoadAssociatedMenus(AudioMenuData& m, int16_t id) {
    // A menu and its submenus end up in adjoining slots, the parent first. LoadDrawOptions counts
    // forward from the parent and AudioMenuHandler walks back to it, so this order must be kept.
    int16_t slot = 0;
    while (slot < kMaxMenus && m.menuHandle[slot] != 0) ++slot;
    if (slot == kMaxMenus) return 0;
    const PA_Handle menu = LoadMenu(id);
    if (menu == 0) return 0;
    m.menuHandle[slot] = menu;
    m.menuID[slot] = uint16_t(id);
    int16_t loaded = 1;
    const int16_t items = MenuItemCount(menu);
    for (int16_t i = 1; i <= items && slot + loaded < kMaxMenus; ++i) {
        const uint8_t mark = MenuItemMark(menu, i);
        // For an item that opens a submenu the mark byte holds the submenu's id. Zero or a check
        // mark means a plain item.
        if (mark == 0 || mark == kCheckMark) continue;
        const PA_Handle sub = LoadMenu(mark);
        // A submenu that cannot be loaded takes no slot, so the group stays without gaps.
        if (sub == 0) continue;
        m.menuHandle[slot + loaded] = sub;
        m.menuID[slot + loaded] = mark;
        ++loaded;
    }
    // The count includes the parent menu, hence the minus one where callers store the number of
    // submenus.
    return loaded;
}

// Empty slots are passed over, so an id of 0 cannot match an unused entry of the zeroed record.
int16_t SlotOfMenu(const AudioMenuData& m, uint16_t id) {
    for (int16_t i = 0; i < kMaxMenus; ++i)
        if (m.menuHandle[i] != 0 && m.menuID[i] == id) return i;
    return -1;
}

// The Drawing submenus' items and their option bits.
void LoadDrawOptions(AudioMenuData& m) {
    // Without this text the option bits stay at -1, and DrawingMenuHandler then ignores a click on
    // any Drawing item.
    const PA_Handle text = ptoolbox::GetNamedResource(kTextType, kDrawingOptionBits);
    if (text == 0) return;
    const std::string lines = MenuBytes(text);
    PA_DisposeHandle(text);
    const int16_t drawing = SlotOfMenu(m, m.drawingMenuID);
    int16_t next = 0;
    // The submenus sit in the slots right after Drawing, as LoadAssociatedMenus placed them. Items
    // of the Drawing menu itself get no option bit here.
    for (int16_t k = 1; k <= m.drawingSubmenuCount && drawing >= 0; ++k) {
        const int16_t slot = int16_t(drawing + k);
        const int16_t items = MenuItemCount(m.menuHandle[slot]);
        for (int16_t i = 1; i <= items && next < kDrawOptions; ++i) {
            // The text holds lines such as "Grid = 12". Searching for the name with " =" and
            // insisting on a line start keeps "Grid" from matching inside "Fine Grid = 5".
            const std::string key = MenuItemText(m.menuHandle[slot], i) + " =";
            size_t at = 0;
            // The item's text at a line's start.
            for (at = lines.find(key); at != std::string::npos && at != 0 && lines[at - 1] != '\r';
                 at = lines.find(key, at + 1)) {
            }
            // An item without a line uses up no table entry, so the filled entries stay packed at
            // the front.
            if (at == std::string::npos) continue;
            const size_t from = at + key.size();
            const size_t end = lines.find('\r', from);
            std::string number = lines.substr(from, end == std::string::npos ? std::string::npos : end - from);
            // For "Grid = 12" the rest of the line is " 12", and dropping the leading blanks
            // leaves "12" to convert.
            number.erase(0, number.find_first_not_of(' '));
            // The key has the menu id in the high word and the item in the low word: item 3 of
            // menu 7 is 0x00070003. DrawingMenuHandler builds the same key to find the bit again.
            m.drawOptionKey[next] = uint32_t(m.menuID[slot]) << 16 | uint16_t(i);
            m.drawOptionBit[next] = int16_t(ConvertStringToLong_2(number.data(), int32_t(number.size())));
            ++next;
        }
    }
}

// Expects the record already zeroed and its option defaults set, since the first check marks are
// taken from them. Returns the number of menus loaded; 0 makes InitAudioMenuInternalData leave the
// record without a signature.
int16_t AudioMenuLoad(AudioMenuData& m) {
    const int16_t drawing = LoadAssociatedMenus(m, kDrawingMenuID);
    if (drawing > 0) {
        m.drawingMenuID = kDrawingMenuID;
        m.drawingSubmenuCount = int8_t(drawing - 1);
    }
    const int16_t special = LoadAssociatedMenus(m, kSpecialMenuID);
    if (special > 0) {
        m.specialMenuID = kSpecialMenuID;
        m.specialSubmenuCount = int8_t(special - 1);
        const int16_t slot = SlotOfMenu(m, kSpecialMenuID);
        const PA_Handle menu = m.menuHandle[slot];
        // The named items' submenus, by their ids in the items' marks.
        for (int16_t n = 1; n <= MenuItemCount(menu); ++n) {
            // The three submenus are recognised by the exact text of their parent item. If that
            // text changes in the resource, the handle stays 0 and the matching branch of
            // SpecialMenuHandler is no longer reached.
            const std::string text = MenuItemText(menu, n);
            const int16_t sub = SlotOfMenu(m, MenuItemMark(menu, n));
            if (sub < 0) continue;
            if (text == "Calculations") m.calculationsMenu = m.menuHandle[sub];
            if (text == "Serial Port Device") m.serialDeviceMenu = m.menuHandle[sub];
            if (text == "Audiometer Options") m.audiometerOptionsMenu = m.menuHandle[sub];
        }
    }
    if (drawing > 0) LoadDrawOptions(m);
    if (m.serialDeviceMenu != 0) {
        int16_t items = MenuItemCount(m.serialDeviceMenu);
        // Items index deviceCodes and manualDownloadFlags directly, counting from 1, so a longer
        // menu is reported and the surplus items get no entry.
        if (items > kMaxSerialDeviceItems) {
            EntryError_TM_1(kTooManyDevices, 1);
            items = kMaxSerialDeviceItems;
        }
        for (int16_t i = 1; i <= items; ++i) {
            const std::string text = MenuItemText(m.serialDeviceMenu, i);
            // An item whose text matches no table name keeps the code and flag 0 from the zeroed
            // record.
            for (const SerialDeviceEntry& d : SerialDeviceTable())
                if (text == d.name) {
                    m.deviceCodes[i] = d.code;
                    m.manualDownloadFlags[i] = d.manualDownload;
                }
        }
    }
    if (m.audiometerOptionsMenu != 0)
        for (const int16_t item : kOptionItems) {
            uint8_t* option = nullptr;
            switch (item) {
                case 1: option = &m.substituteSoundField; break;
                case 2: option = &m.substituteBone; break;
                case 3: option = &m.eraseBeforeLongRecord; break;
                case 5: option = &m.unaidedWordRecEntry; break;
                default: option = &m.nextWordRecPosition; break;
            }
            // The first marks follow the defaults: nextWordRecPosition starts at 1, so item 6
            // starts checked, while the other four start at 0 and unchecked.
            SetMenuItemMark(m.audiometerOptionsMenu, item, *option ? kCheckMark : 0);
        }
    return int16_t(drawing + special);
}

// The marks of Drawing items for bits first..last from the options.
void SetDrawingMenuChecks(AudioMenuData& m, const uint8_t* options, int16_t first, int16_t last) {
    for (int16_t b = first; b <= last && b < kDrawOptions; ++b) {
        for (int16_t k = 0; k < kDrawOptions; ++k) {
            // Unused table entries have bit -1 and key 0 and are skipped. If two items share a
            // bit, the first entry alone gets the mark, because the search ends there.
            if (m.drawOptionBit[k] != b || m.drawOptionKey[k] == 0) continue;
            const int16_t slot = SlotOfMenu(m, uint16_t(m.drawOptionKey[k] >> 16));
            if (slot < 0) break;
            // The options are a length byte followed by bits counted from the high end of each
            // byte. Bit 10 is options[1 + 1] with mask 0x80 >> 2 = 0x20.
            const bool on = (options[1 + b / 8] & (0x80 >> (b % 8))) != 0;
            SetMenuItemMark(m.menuHandle[slot], int16_t(m.drawOptionKey[k] & 0xFFFF), on ? kCheckMark : 0);
            break;
        }
    }
}

// Null for an item without a stored option; SpecialMenuHandler still toggles that item's mark but
// stores nothing.
uint8_t* OptionOfItem(AudioMenuData& m, int16_t item) {
    switch (item) {
        case 1: return &m.substituteSoundField;
        case 2: return &m.substituteBone;
        case 3: return &m.eraseBeforeLongRecord;
        case 5: return &m.unaidedWordRecEntry;
        case 6: return &m.nextWordRecPosition;
        default: return nullptr;
    }
}

int16_t ItemOfOptionCommand(int16_t command) {
    switch (command) {
        case kSetSfUOption: return 1;
        case kSetBoneOption: return 2;
        case kSetLongRecErase: return 3;
        case kSetSfUWREntry: return 5;
        case kSetNextWRPosition: return 6;
        default: return 0;
    }
}

// The id is that of the menu chosen from, which is usually a submenu of Drawing. It must be one of
// the record's menus, because the slot is used unchecked; AudioMenuHandler has tested this before
// calling.
void DrawingMenuHandler(AudioMenuData& m, uint16_t id, int16_t item) {
    const int16_t slot = SlotOfMenu(m, id);
    const uint8_t mark = MenuItemMark(m.menuHandle[slot], item);
    if (mark != 0 && mark != kCheckMark) return;  // it opens a submenu
    // The new state is the opposite of the present mark, so an unchecked item switches its option
    // on.
    const bool on = mark == 0;
    const uint32_t key = uint32_t(id) << 16 | uint16_t(item);
    int16_t bit = -1;
    for (int16_t k = 0; k < kDrawOptions; ++k)
        if (m.drawOptionKey[k] == key) bit = m.drawOptionBit[k];
    if (bit < 0 || bit >= kDrawOptions) return;
    for (int16_t a = 0; a < m.linkedAudiogramCount; ++a) {
        // The option is stored before the area is locked and redrawn, so the drawing already shows
        // the new state.
        SetAudioDisplayOption(m.linkedAudiogramAreas[a], bit, on);
        AudioAreaLock area(m.linkedAudiogramAreas[a]);
        if (!area) continue;
        // All linked audiograms get the same change, so the preferences are uploaded once, from
        // the first.
        if (a == 0) UploadDisplayPrefs(*area);
        UpdateAudioAreaDrawing(*area);
    }
    uint8_t options[8] = {};
    // The marks are taken from what the first audiogram now holds, not from the value just
    // requested. With no linked audiogram they stay as they were.
    if (m.linkedAudiogramCount < 1 || !GetAllAudioDisplayOptions(m.linkedAudiogramAreas[0], options)) return;
    // A band option re-marks the whole band range, so a neighbouring band that changed along with
    // it is shown correctly too.
    if (bit >= kFirstBandOption && bit <= kLastBandOption)
        SetDrawingMenuChecks(m, options, kFirstBandOption, kLastBandOption);
    else
        SetDrawingMenuChecks(m, options, bit, bit);
}

void SpecialMenuHandler(AudioMenuData& m, PA_Handle menu, int16_t item) {
    const uint8_t mark = MenuItemMark(menu, item);
    const bool opensSubmenu = mark != 0 && mark != kCheckMark;
    if (menu == m.serialDeviceMenu) {
        if (!opensSubmenu) SetSerialDeviceChecks_byNumber(m, item);
        // Bytes received so far belong to the earlier selection, so the count restarts at 0.
        // Entry_SetSerialDeviceSelection does the same.
        m.receiveCount = 0;
        m.deviceErrorShown = 0;
    } else if (menu == m.audiometerOptionsMenu) {
        if (opensSubmenu) return;
        SetMenuItemMark(menu, item, mark == kCheckMark ? 0 : kCheckMark);
        // The option is read back from the mark just written, which keeps the menu and the record
        // in agreement.
        if (uint8_t* option = OptionOfItem(m, item)) *option = MenuItemMark(menu, item) == kCheckMark ? 1 : 0;
    } else if (menu == m.calculationsMenu) {
        // The first calculation is the one carried out, on the first linked audiogram; any other
        // item reports kNotImplemented.
        if (item != 1) {
            EntryError_TM_1(kNotImplemented, 0);
            return;
        }
        if (m.linkedAudiogramCount < 1) return;
        AudioAreaLock area(m.linkedAudiogramAreas[0]);
        if (area) AMA_HH_Calculation(*area);
    }
}

// The item texts of a menu, each followed by CR, while they fit in 512
// bytes; "-" items left out when asked.
std::string ItemList(PA_Handle menu, bool skipSeparators) {
    std::string list;
    for (int16_t i = 1; i <= MenuItemCount(menu); ++i) {
        const std::string text = MenuItemText(menu, i);
        if (skipSeparators && text == "-") continue;
        // The total stays below 512. With 500 bytes in the list a 10-letter text still fits, 500 +
        // 10 + 1 = 511, while an 11-letter one ends the list, and shorter items after it are not
        // tried.
        if (list.size() + text.size() + 1 >= kListBlock) break;
        list += text + '\r';
    }
    return list;
}

void ReturnText(PA_PluginParameters params, const std::string& text) {
    PA_ReturnText(params, text.data(), int32_t(text.size()));
}

// The record is locked here and stays locked until it is freed.
void CreateArea(PA_PluginParameters params) {
    const PA_Handle record = PA_NewHandle(int32_t(sizeof(AudioMenuData)));
    int32_t id = 0;
    if (record != 0) {
        auto* m = reinterpret_cast<AudioMenuData*>(PA_LockHandle(record));
        // The block is used as a structure only if its address suits the structure's alignment.
        // Otherwise the id stays 0 and the block is freed below.
        if (m != nullptr && reinterpret_cast<uintptr_t>(m) % alignof(AudioMenuData) == 0) {
            InitAudioMenuInternalData(*m);
            // A zero signature means that no menu could be loaded or that the receive buffer is
            // missing, so the record is not registered.
            if (m->signature != eAudioMenuArea) EntryError_TM_1(kLoadCommand, 0);
            else id = RegisterArea(eAudioMenuArea, record);
            // Pinning stores the locked address under the id, and AudioMenuLock later hands out
            // that address. If registration failed, what the record holds is released here
            // instead.
            if (id != 0) PinAreaRecord(id, m);
            else DeinitAudioMenuInternalData(*m);
        }
        // Every failure after the allocation comes through here: no lock, bad alignment, failed
        // initialisation or failed registration. The area reference is then set to 0.
        if (id == 0) {
            PA_UnlockHandle(record);
            PA_DisposeHandle(record);
        }
    }
    PA_SetAreaReference(params, id);
}

void FreeRecord(int32_t id) {
    // Handle and address are both fetched before UnregisterArea, since the id no longer leads to
    // them afterwards. Unregistering comes before the teardown, so a lookup by id cannot reach a
    // half-released record.
    const PA_Handle record = AreaRecord(id, eAudioMenuArea);
    auto* m = static_cast<AudioMenuData*>(PinnedAreaRecord(id, eAudioMenuArea));
    if (record == 0) return;
    UnregisterArea(id);
    if (m) DeinitAudioMenuInternalData(*m);
    // Ends the lock that CreateArea took for the whole life of the record.
    PA_UnlockHandle(record);
    PA_DisposeHandle(record);
}

void DestroyArea(PA_PluginParameters params) { FreeRecord(PA_GetAreaReference(params)); }

}  // namespace audio_menu

// Takes no engine lock: the record has been locked since CreateArea, so this looks up the pinned
// address and checks the signature. Objects for the same area may therefore be nested freely.
AudioMenuLock::AudioMenuLock(int32_t area) {
    auto* m = static_cast<AudioMenuData*>(PinnedAreaRecord(area, eAudioMenuArea));
    if (m != nullptr && m->signature == eAudioMenuArea) data_ = m;
}

AudioMenuLock::~AudioMenuLock() = default;

void InitAudioMenuInternalData(AudioMenuData& m) {
    // Any handles in the record would be lost here, so this is meant for a fresh block. Zeroing
    // also gives the handles, counts and most options their starting values.
    std::memset(&m, 0, sizeof m);
    // Bit 0 is a real option, so an unused entry needs -1.
    for (int16_t& bit : m.drawOptionBit) bit = -1;
    m.nextWordRecPosition = 1;
    m.requestedHeaderIndex = -1;
    m.requestTimeOutMs = kDefaultRequestTimeOutMs;
    m.receiveCapacity = kInitialReceiveCapacity;
    m.receiveBuffer = PA_NewHandle(int32_t(kInitialReceiveCapacity));
    m.receiveBytes = m.receiveBuffer != 0 ? reinterpret_cast<uint8_t*>(PA_LockHandle(m.receiveBuffer)) : nullptr;
    if (m.receiveBytes == nullptr) {
        // Without a locked buffer, handle, address and capacity are all 0 together, and the record
        // is refused through the signature below.
        if (m.receiveBuffer != 0) PA_DisposeHandle(m.receiveBuffer);
        m.receiveBuffer = 0;
        m.receiveCapacity = 0;
    }
    const int16_t loaded = audio_menu::AudioMenuLoad(m);
    // The signature is written last and marks the record as usable. A caller that finds 0 still
    // has to run DeinitAudioMenuInternalData, because menus or the buffer may have been obtained.
    m.signature = loaded > 0 && m.receiveBuffer != 0 ? uint32_t(eAudioMenuArea) : 0;
}

bool ResizeReceiveBuffer(AudioMenuData& m, size_t capacity) {
    if (m.receiveBuffer == 0 || capacity > size_t(INT32_MAX)) return false;
    // The block may move when its size changes, so it is unlocked for the change and receiveBytes
    // is fetched anew. Addresses taken from the buffer earlier are void after this call.
    PA_UnlockHandle(m.receiveBuffer);
    const bool grown = PA_SetHandleSize(m.receiveBuffer, int32_t(capacity)) &&
                       size_t(PA_GetHandleSize(m.receiveBuffer)) >= capacity;
    m.receiveBytes = reinterpret_cast<uint8_t*>(PA_LockHandle(m.receiveBuffer));
    // False has two meanings: here the buffer has no address and the count is reset, whereas after
    // a mere failure to grow the old buffer is locked again and stays usable. receiveCapacity is
    // not changed in either case.
    if (m.receiveBytes == nullptr) {
        m.receiveCount = 0;
        return false;
    }
    return grown;
}

// Handles a partly built record as well, since each handle is tested first, and every one is
// zeroed after release, so a second call frees nothing twice.
void DeinitAudioMenuInternalData(AudioMenuData& m) {
    if (m.receiveBuffer != 0) {
        PA_UnlockHandle(m.receiveBuffer);
        PA_DisposeHandle(m.receiveBuffer);
    }
    m.receiveBuffer = 0;
    m.receiveBytes = nullptr;
    Clear_RequestedRecordTypeInfo_AudioMenu(m);
    // The record's menus leave the menu bar before they are freed; another
    // record's menus of the same ids stay.
    std::vector<int16_t> shown;
    for (const ptoolbox::BarMenu& b : ptoolbox::MenuBarMenus())
        if (b.menu != 0 && std::find(std::begin(m.menuHandle), std::end(m.menuHandle), b.menu) != std::end(m.menuHandle))
            shown.push_back(b.id);
    // The ids are collected first and removed afterwards, so the bar does not change while its
    // list is being walked.
    for (const int16_t id : shown) ptoolbox::DeleteMenu(id);
    if (!shown.empty()) ptoolbox::DrawMenuBar();
    for (PA_Handle& menu : m.menuHandle) {
        if (menu != 0) PA_DisposeHandle(menu);
        menu = 0;
    }
    // These three are copies of handles in menuHandle, disposed of just above, so they are cleared
    // and not disposed of again.
    m.calculationsMenu = m.serialDeviceMenu = m.audiometerOptionsMenu = 0;
}

void ReleaseLiveAudioMenus() {
    for (const int32_t id : LiveAreasOfKind(eAudioMenuArea)) audio_menu::FreeRecord(id);
}

// A null or unreadable menu has no bytes and so counts 0 items, which lets callers loop over a
// missing menu without a test.
int16_t MenuItemCount(PA_Handle menu) {
    const std::string bytes = audio_menu::MenuBytes(menu);
    int16_t n = 0;
    while (audio_menu::ItemAt(bytes, int16_t(n + 1)) != 0) ++n;
    return n;
}

std::string MenuItemText(PA_Handle menu, int16_t item) {
    const std::string bytes = audio_menu::MenuBytes(menu);
    const size_t at = item >= 1 ? audio_menu::ItemAt(bytes, item) : 0;
    if (at == 0) return {};
    // The length is cut to the bytes really present, so a truncated resource gives a shorter text.
    return bytes.substr(at + 1, std::min<size_t>(uint8_t(bytes[at]), bytes.size() - at - 1));
}

uint8_t MenuItemMark(PA_Handle menu, int16_t item) {
    const std::string bytes = audio_menu::MenuBytes(menu);
    const size_t at = item >= 1 ? audio_menu::ItemAt(bytes, item) : 0;
    // The mark is the third byte after the text, behind icon and key. For a 3-letter item at 19
    // the text fills 20 to 22 and the mark is at 19 + 1 + 3 + 2 = 25.
    const size_t mark = at + 1 + (at ? uint8_t(bytes[at]) : 0) + 2;
    return at != 0 && mark < bytes.size() ? uint8_t(bytes[mark]) : 0;
}

void SetMenuItemMark(PA_Handle menu, int16_t item, uint8_t value) {
    const std::string bytes = audio_menu::MenuBytes(menu);
    const size_t at = item >= 1 ? audio_menu::ItemAt(bytes, item) : 0;
    const size_t mark = at + 1 + (at ? uint8_t(bytes[at]) : 0) + 2;
    // An item that does not exist, including item 0, is ignored. Otherwise one byte is changed in
    // place, so the size and the offsets of the other items stay valid.
    if (at == 0 || mark >= bytes.size()) return;
    char* data = PA_LockHandle(menu);
    if (data) data[mark] = char(value);
    PA_UnlockHandle(menu);
}

void Clear_RequestedRecordTypeInfo_AudioMenu(AudioMenuData& m) {
    m.requestedSetKind = 0;
    // Index 0 is a possible header, so -1 stands for none.
    m.requestedHeaderIndex = -1;
    if (m.requestedSet != 0) PA_DisposeHandle(m.requestedSet);
    m.requestedSet = 0;
    m.requestedSetSize = 0;
    m.requestRetried = 0;
    m.requestSentAtMs = 0;
}

// Works like a radio group: at most one item is checked. A number that matches no item, such as
// the -1 of an unknown name, clears all marks and leaves item 0, meaning no device.
void SetSerialDeviceChecks_byNumber(AudioMenuData& m, int16_t n) {
    m.selectedDeviceItem = 0;
    const int16_t items = MenuItemCount(m.serialDeviceMenu);
    for (int16_t i = 1; i <= items; ++i) {
        // Items past the tenth cannot be chosen.
        const bool chosen = i == n && i <= kMaxSerialDeviceItems;
        SetMenuItemMark(m.serialDeviceMenu, i, chosen ? kCheckMark : 0);
        if (chosen) m.selectedDeviceItem = n;
    }
}

// The name must match exactly. If it occurs twice, the last item wins; an empty or unknown name
// gives -1.
int16_t SerialDeviceItemOfName(const AudioMenuData& m, const char* name) {
    int16_t found = -1;
    if (name == nullptr || name[0] == 0) return found;
    for (int16_t i = 1; i <= MenuItemCount(m.serialDeviceMenu); ++i)
        if (MenuItemText(m.serialDeviceMenu, i) == name) found = i;
    return found;
}

int32_t AudioMenuHandler(AudioMenuData& m, int32_t choice) {
    using namespace audio_menu;
    // The choice packs the menu id in the high word and the item in the low word: 0x00070003 is
    // item 3 of menu 7.
    const uint16_t id = uint16_t(uint32_t(choice) >> 16);
    const int16_t item = int16_t(choice % 65536);
    const int16_t slot = SlotOfMenu(m, id);
    if (slot < 0) return 0;
    // Walks back from the chosen menu to the nearest parent. With Drawing in slot 0, its submenus
    // in 1 and 2 and Special in 3, a choice from slot 2 passes 2 and 1 and ends at Drawing.
    for (int16_t s = slot; s >= 0; --s) {
        if (m.menuHandle[s] == 0) continue;
        if (m.menuID[s] == m.drawingMenuID && m.drawingMenuID != 0) {
            DrawingMenuHandler(m, id, item);
            break;
        }
        if (m.menuID[s] == m.specialMenuID && m.specialMenuID != 0) {
            SpecialMenuHandler(m, m.menuHandle[slot], item);
            break;
        }
    }
    // Answers 1 for any menu of this record, even if the item changed nothing; 0 says the choice
    // belongs to some other menu.
    return 1;
}

void Entry_HandleAudioMenuEvent(PA_PluginParameters params) {
    switch (PA_GetAreaEvent(params)) {
        case eAE_Idle:
        case eAE_MouseDown:
        case eAE_Update: break;
        case eAE_Init: audio_menu::CreateArea(params); break;
        case eAE_Deinit: audio_menu::DestroyArea(params); break;
        case eAE_Cursor: break;
        case eAE_DesignUpdate: HandleDesignEvent(params, "", -1); break;
        default: PA_DontTakeEvent(params); break;
    }
}

void Entry_InitAudioMenu(PA_PluginParameters params) {
    using namespace audio_menu;
    unsigned char options[256] = {};
    uint8_t defaults[8];
    GetDefaultAudioDisplayOptions(defaults);
    // An empty or unreadable option parameter gives the defaults. A shorter string keeps its own
    // bytes and is filled up: with length 3, bytes 1 to 3 stay and those from 4 on come from the
    // defaults.
    if (Load_PStringFromBlobParam(params, 2, options, kDisplayOptionBytes) == 0) {
        std::memcpy(options, defaults, sizeof defaults);
    } else if (options[0] < kDisplayOptionBytes) {
        std::memcpy(options + 1 + options[0], defaults + 1 + options[0], size_t(kDisplayOptionBytes - options[0]));
        options[0] = kDisplayOptionBytes;
    }
    AudioMenuLock m(PA_GetLongParameter(params, 1));
    if (!m) {
        EntryError_TM_1(kInitAudioMenu, kNotAMenuArea);
        return;
    }
    const std::string device = ShortText(params, 3, kMaxDeviceName);
    int16_t count = PA_GetShortParameter(params, 4);
    // A count out of range is reported and then clamped, so the areas that can be read are still
    // linked.
    if (count < 0 || count > kMaxAreasInCall) {
        EntryError_TM_1(kInitAudioMenu, kBadCount);
        count = count < 0 ? int16_t(0) : kMaxAreasInCall;
    }
    int16_t bound = 0;
    for (int16_t i = 0; i < count; ++i) {
        const int16_t index = int16_t(5 + i);
        const int32_t area = PA_GetLongParameter(params, index);
        if (area == 0) {
            // The reported number is the parameter index less 2, so a zero in the first area
            // parameter, 5, is reported as 3.
            EntryError_TM_1(kInitAudioMenu, int32_t(index - 2));
        } else if (AreaRecord(area, eAudiogramArea) != 0) {
            bool already = false;
            // An audiogram passed twice is linked once; otherwise each menu choice would set and
            // redraw it twice.
            for (int16_t k = 0; k < bound; ++k) already = already || m->linkedAudiogramAreas[k] == area;
            if (!already && bound < kMaxLinkedAudiogramAreas) m->linkedAudiogramAreas[bound++] = area;
        } else if (m->linkedTympArea == 0 && AreaRecord(area, eTympanogramArea) != 0) {
            // Captured sets go to the area the menu binds: its group's
            // accumulator from now on.
            RelatedTympAreas_SetAccumulatorTympArea(area);
            m->linkedTympArea = area;
        }
    }
    // The count is set after the whole list is read, and it replaces any earlier links. An id that
    // is neither a live audiogram nor a tympanogram has been passed over without a report.
    m->linkedAudiogramCount = bound;
    for (int16_t k = 0; k < bound; ++k) SetAllAudioDisplayOptions(m->linkedAudiogramAreas[k], options);
    uint8_t all[8] = {};
    // The marks come from the options the first audiogram reports after the call above, so they
    // show what was really stored.
    if (bound > 0 && GetAllAudioDisplayOptions(m->linkedAudiogramAreas[0], all))
        audio_menu::SetDrawingMenuChecks(*m, all, 0, kDrawOptions - 1);
    SetSerialDeviceChecks_byNumber(*m, SerialDeviceItemOfName(*m, device.c_str()));
}

void Entry_SetSerialDeviceSelection(PA_PluginParameters params) {
    using namespace audio_menu;
    AudioMenuLock m(PA_GetLongParameter(params, 1));
    if (!m) {
        EntryError_TM_1(kAppendAudioMenus, kNotAMenuArea);
        return;
    }
    const std::string device = ShortText(params, 2, kMaxDeviceName);
    // An empty, overlong or unknown name deselects every device.
    SetSerialDeviceChecks_byNumber(*m, SerialDeviceItemOfName(*m, device.c_str()));
    m->receiveCount = 0;
    m->deviceErrorShown = 0;
}

void Entry_GetSerialDeviceList(PA_PluginParameters params) {
    using namespace audio_menu;
    std::string list;
    // Loads its own copies of the menus, so the list is available without a menu area. The copies
    // are disposed of before returning.
    const PA_Handle special = LoadMenu(kSpecialMenuID);
    for (int16_t i = 1; i <= MenuItemCount(special); ++i) {
        if (MenuItemText(special, i) != "Serial Port Device") continue;
        const PA_Handle devices = LoadMenu(MenuItemMark(special, i));
        // Separators stay in, so line n of the list is item n of the device menu.
        // Entry_GetDrawingMenuList leaves them out, so there the line numbers can differ from the
        // item numbers.
        list = ItemList(devices, false);
        if (devices != 0) PA_DisposeHandle(devices);
        break;
    }
    if (special != 0) PA_DisposeHandle(special);
    ReturnText(params, list);
}

void Entry_GetDrawingMenuList(PA_PluginParameters params) {
    const PA_Handle drawing = audio_menu::LoadMenu(kDrawingMenuID);
    audio_menu::ReturnText(params, audio_menu::ItemList(drawing, true));
    if (drawing != 0) PA_DisposeHandle(drawing);
}

void Entry_GetDrawingMenuBitList(PA_PluginParameters params) {
    using namespace audio_menu;
    const PA_Handle text = ptoolbox::GetNamedResource(kTextType, kDrawingOptionBits);
    if (text == 0) {
        EntryError_TM_1(305, 1);
        ReturnText(params, "");
        return;
    }
    // The text is returned with at most one closing CR: "A = 1\r\r\r" becomes "A = 1\r".
    std::string bits = MenuBytes(text);
    PA_DisposeHandle(text);
    while (bits.size() >= 2 && bits[bits.size() - 1] == '\r' && bits[bits.size() - 2] == '\r') bits.pop_back();
    ReturnText(params, bits);
}

void Entry_GetAudioMenuHeadings(PA_PluginParameters params) { audio_menu::ReturnText(params, "Drawing\rSpecial\r"); }

// Every menu into the menu bar (Drawing and Special in the bar, the rest
// hierarchical), or Special alone with its submenus and no calculation or
// option to choose.
void ShowMenus(AudioMenuData& m, bool all) {
    using namespace audio_menu;
    for (int16_t i = 0; i < kMaxMenus; ++i) {
        const PA_Handle menu = m.menuHandle[i];
        const uint16_t id = m.menuID[i];
        if (menu == 0) continue;
        const bool inBar = id == m.drawingMenuID || id == m.specialMenuID;
        // The second argument makes a menu hierarchical, so it is reached through its parent and
        // not from the bar. When Special is shown alone, its submenus are found by id, which must
        // lie in the range right after Special's own.
        if (all || id == m.specialMenuID) ptoolbox::InsertMenu(menu, !inBar);
        else if (id > m.specialMenuID && id <= m.specialMenuID + uint16_t(std::max<int8_t>(m.specialSubmenuCount, 0)))
            ptoolbox::InsertMenu(menu, true);
    }
    if (all) return;
    for (const PA_Handle menu : {m.calculationsMenu, m.audiometerOptionsMenu})
        for (int16_t item = 1; menu != 0 && item <= MenuItemCount(menu); ++item) ptoolbox::DisableMenuItem(menu, item);
}

void Entry_AudioMenuCommand(PA_PluginParameters params, int16_t command) {
    using namespace audio_menu;
    // The first switch holds the commands that deal with a missing area themselves. The options
    // with a plain byte follow in the second switch and share one lookup through OptionField.
    AudioMenuLock m(PA_GetLongParameter(params, 1));
    switch (command) {
        case kAppendAudioMenus:
        case kAppendTympMenus:
        case kAppendSpeechMenus:
            if (!m) EntryError_TM_1(kAppendAudioMenus, kNotAMenuArea);
            else ShowMenus(*m, command == kAppendAudioMenus);
            // The bar is redrawn even when the area was invalid and nothing was inserted.
            ptoolbox::DrawMenuBar();
            return;
        case kAudioMenuHandler:
            if (!m) EntryError_TM_1(kAudioMenuHandler, kNotAMenuArea);
            PA_ReturnLong(params, m ? AudioMenuHandler(*m, PA_GetLongParameter(params, 2)) : 0);
            return;
        case kSetAllDrawOptions: {
            unsigned char options[256] = {};
            // An invalid area and an unreadable option string are reported alike, and neither
            // changes an audiogram.
            if (!m || Load_PStringFromBlobParam(params, 2, options, kDisplayOptionBytes) == 0) {
                EntryError_TM_1(kSetAllDrawOptions, kNotAMenuArea);
                return;
            }
            for (int16_t k = 0; k < m->linkedAudiogramCount; ++k)
                SetAllAudioDisplayOptions(m->linkedAudiogramAreas[k], options);
            // The marks are set from the string passed in, so they change even when no audiogram
            // is linked.
            SetDrawingMenuChecks(*m, options, 0, kDrawOptions - 1);
            return;
        }
        case kSetWordRecEntry:
            // Stored inverted, so the zeroed record of a new area has word recognition entry
            // switched on. The get command answers 1 for an invalid area too.
            if (m) m->wordRecEntryOff = PA_GetShortParameter(params, 2) < 1 ? 1 : 0;
            return;
        case kGetWordRecEntry: PA_ReturnLong(params, m ? (m->wordRecEntryOff == 0 ? 1 : 0) : 1); return;
        case kManualDownloadFlag:
            // Item 0 means no device selected and gives 0, as an invalid area does.
            PA_ReturnLong(params, m && m->selectedDeviceItem > 0 ? m->manualDownloadFlags[m->selectedDeviceItem] : 0);
            return;
        default: break;
    }
    uint8_t* option = m ? OptionField(*m, command) : nullptr;
    switch (command) {
        case kSetLongRecErase:
        case kSetSfUOption:
        case kSetBoneOption:
        case kSetNextWRPosition:
        case kSetSfUWREntry:
            if (option) {
                *option = OptionValue(params);
                const int16_t item = ItemOfOptionCommand(command);
                // A mark other than none or a check mark is a submenu's id. Overwriting it would
                // cut the item off from its submenu, so then the option alone changes.
                const uint8_t mark = MenuItemMark(m->audiometerOptionsMenu, item);
                if (mark == 0 || mark == kCheckMark)
                    SetMenuItemMark(m->audiometerOptionsMenu, item, *option ? kCheckMark : 0);
            }
            return;
        case kGetLongRecErase:
        case kGetSfUOption:
        case kGetBoneOption:
        case kGetNextWRPosition:
        case kGetSfUWREntry: PA_ReturnLong(params, option ? *option : 0); return;
        default: return;
    }
}

void UnlinkAreaFromMenus(int32_t area) {
    for (const int32_t id : LiveAreasOfKind(eAudioMenuArea)) {
        AudioMenuLock m(id);
        if (!m) continue;
        // Closes the gap in place and keeps the order, because the first linked audiogram supplies
        // the menu marks and the calculation. Unlinking 7 from 5, 7, 9 leaves 5, 9, 0 and a count
        // of 2.
        int16_t kept = 0;
        for (int16_t k = 0; k < m->linkedAudiogramCount; ++k)
            if (m->linkedAudiogramAreas[k] != area) m->linkedAudiogramAreas[kept++] = m->linkedAudiogramAreas[k];
        for (int16_t k = kept; k < kMaxLinkedAudiogramAreas; ++k) m->linkedAudiogramAreas[k] = 0;
        m->linkedAudiogramCount = kept;
        if (m->linkedTympArea == area) m->linkedTympArea = 0;
    }
}

}  // namespace tonemap
