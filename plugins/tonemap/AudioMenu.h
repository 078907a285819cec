// The audio menu area (%TM_AudioMenu) and its record, the audiometer-options
// record: its copies of the plug-in's menus ("Drawing" and "Special" with
// their submenus, from the plug-in's resources), the audiogram and
// tympanogram areas it serves, the Drawing items' display option bits, the
// chosen serial device, the audiometer options and the state of a serial
// capture. The menu-bar commands put the menus into the plug-in's menu bar
// (the toolbox layer's); menu choices arrive as numbers (command 18).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <type_traits>

#include "plugins/support/PluginApi.h"
#include "plugins/tonemap/AreaRegistry.h"

namespace tonemap {

inline constexpr int16_t kMaxLinkedAudiogramAreas = 4;
inline constexpr int16_t kMaxSerialDeviceItems = 10;
inline constexpr size_t kInitialReceiveCapacity = 512;
inline constexpr int16_t kMaxMenus = 15;
inline constexpr int16_t kDrawOptions = 56;
inline constexpr int16_t kDrawingMenuID = 200, kSpecialMenuID = 211;
inline constexpr uint8_t kCheckMark = 18;
inline constexpr int32_t kDefaultRequestTimeOutMs = 2000;

struct AudioMenuData {
    uint32_t signature;
    PA_Handle menuHandle[kMaxMenus];  // the menus' bytes as the resources hold them
    uint16_t menuID[kMaxMenus];
    uint16_t drawingMenuID;
    uint16_t specialMenuID;
    int8_t drawingSubmenuCount;
    int8_t specialSubmenuCount;
    PA_Handle calculationsMenu;
    PA_Handle serialDeviceMenu;
    PA_Handle audiometerOptionsMenu;
    int32_t linkedAudiogramAreas[kMaxLinkedAudiogramAreas];  // registry ids
    int16_t linkedAudiogramCount;
    int32_t linkedTympArea;
    uint32_t drawOptionKey[kDrawOptions];  // menu id x 65536 + item
    int16_t drawOptionBit[kDrawOptions];
    int16_t selectedDeviceItem;  // 1..10, 0 none
    uint16_t deviceCodes[kMaxSerialDeviceItems + 1];
    int8_t manualDownloadFlags[kMaxSerialDeviceItems + 1];
    uint8_t substituteSoundField;
    uint8_t substituteBone;
    uint8_t eraseBeforeLongRecord;
    uint8_t nextWordRecPosition;
    uint8_t unaidedWordRecEntry;
    uint8_t wordRecEntryOff;
    // Counts and sizes of the capture buffer are full-width: a chunk of any
    // size is either taken whole or refused.
    size_t receiveCapacity;
    PA_Handle receiveBuffer;
    // The buffer stays locked while it lives (it is unlocked only to be
    // resized), so the capture reaches its bytes without an engine call.
    uint8_t* receiveBytes;
    size_t receiveCount;
    // The front of the buffer already searched: it starts with a start
    // character and holds no line feed and no later start character, so a
    // record fed in small chunks is searched once, not again per chunk.
    size_t receiveScanned;
    uint8_t deviceErrorShown;
    uint8_t requestedSetKind;
    int8_t requestedHeaderIndex;
    int32_t requestedSetSize;
    PA_Handle requestedSet;
    // A request the instrument leaves unanswered is asked once more after
    // the time-out, then given up with a message, so a download never
    // waits forever on a lost packet.
    int32_t requestTimeOutMs;
    uint8_t requestRetried;
    int64_t requestSentAtMs;  // on the plug-in's steady clock
};
static_assert(offsetof(AudioMenuData, signature) == 0);
static_assert(std::is_trivially_copyable_v<AudioMenuData>);

// A live audio menu record; false for an id that names none. The record is
// locked for its whole life, so a use costs no engine call.
class AudioMenuLock {
public:
    explicit AudioMenuLock(int32_t area);
    ~AudioMenuLock();
    AudioMenuLock(const AudioMenuLock&) = delete;
    AudioMenuLock& operator=(const AudioMenuLock&) = delete;
    explicit operator bool() const { return data_ != nullptr; }
    AudioMenuData* operator->() const { return data_; }
    AudioMenuData& operator*() const { return *data_; }

private:
    AudioMenuData* data_ = nullptr;
};

// Every field at its initial value and the menus loaded; the signature is
// set only when a menu loaded.
void InitAudioMenuInternalData(AudioMenuData& menu);
void DeinitAudioMenuInternalData(AudioMenuData& menu);
// Every live audio menu record freed and out of the registry.
void ReleaseLiveAudioMenus();
void Clear_RequestedRecordTypeInfo_AudioMenu(AudioMenuData& menu);
// The receive buffer resized to capacity bytes and locked again; false
// (the buffer as it was, locked) when it cannot grow.
bool ResizeReceiveBuffer(AudioMenuData& menu, size_t capacity);
// Checks item n of "Serial Port Device" (none for n outside 1..10).
void SetSerialDeviceChecks_byNumber(AudioMenuData& menu, int16_t n);
// The last "Serial Port Device" item whose text is the name, -1 for none.
int16_t SerialDeviceItemOfName(const AudioMenuData& menu, const char* name);
// Command 18's work: 1 when the choice is of one of the record's menus.
int32_t AudioMenuHandler(AudioMenuData& menu, int32_t choice);

// The item texts and marks of a menu kept as the resources hold it.
int16_t MenuItemCount(PA_Handle menu);
std::string MenuItemText(PA_Handle menu, int16_t item);
uint8_t MenuItemMark(PA_Handle menu, int16_t item);
void SetMenuItemMark(PA_Handle menu, int16_t item, uint8_t mark);

void Entry_HandleAudioMenuEvent(PA_PluginParameters params);
void Entry_InitAudioMenu(PA_PluginParameters params);
void Entry_SetSerialDeviceSelection(PA_PluginParameters params);
void Entry_GetSerialDeviceList(PA_PluginParameters params);
void Entry_GetDrawingMenuList(PA_PluginParameters params);
void Entry_GetDrawingMenuBitList(PA_PluginParameters params);
void Entry_GetAudioMenuHeadings(PA_PluginParameters params);
// The option commands (108 to 118, 134, 135, 149) and the menu-bar and
// menu-choice commands (17, 18, 67, 90, 114), by number.
void Entry_AudioMenuCommand(PA_PluginParameters params, int16_t command);
// A torn-down area leaves every audio menu it was bound to.
void UnlinkAreaFromMenus(int32_t area);

}  // namespace tonemap
