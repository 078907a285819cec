// The audio menu area (%TM_AudioMenu) and its record, the audiometer-options
// record: the audiogram and tympanogram areas it serves, the chosen serial
// device, the audiometer options and the state of a serial capture. The
// "Serial Port Device" items are the serial device table's names, in its
// order; the Drawing and Special menus themselves are not put into a menu
// bar by this build, so the menu-bar commands only check their area.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "plugins/support/PluginApi.h"
#include "plugins/tonemap/AreaRegistry.h"

namespace tonemap {

inline constexpr int16_t kMaxLinkedAudiogramAreas = 4;
inline constexpr int16_t kMaxSerialDeviceItems = 10;
inline constexpr size_t kInitialReceiveCapacity = 512;

struct AudioMenuData {
    uint32_t signature;
    int32_t linkedAudiogramAreas[kMaxLinkedAudiogramAreas];  // registry ids
    int16_t linkedAudiogramCount;
    int32_t linkedTympArea;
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
    size_t receiveCount;
    uint8_t deviceErrorShown;
    uint8_t requestedSetKind;
    int8_t requestedHeaderIndex;
    int32_t requestedSetSize;
    PA_Handle requestedSet;
};
static_assert(offsetof(AudioMenuData, signature) == 0);
static_assert(std::is_trivially_copyable_v<AudioMenuData>);

// A live audio menu record, locked for the span of one use; false for an id
// that names none.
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
    PA_Handle record_ = 0;
    AudioMenuData* data_ = nullptr;
};

void InitAudioMenuInternalData(AudioMenuData& menu);
void Clear_RequestedRecordTypeInfo_AudioMenu(AudioMenuData& menu);
// Checks item n of "Serial Port Device" (none for n outside 1..10).
void SetSerialDeviceChecks_byNumber(AudioMenuData& menu, int16_t n);
// The item whose text is the name, -1 for none.
int16_t SerialDeviceItemOfName(const char* name);

void Entry_HandleAudioMenuEvent(PA_PluginParameters params);
void Entry_InitAudioMenu(PA_PluginParameters params);
void Entry_SetSerialDeviceSelection(PA_PluginParameters params);
void Entry_GetSerialDeviceList(PA_PluginParameters params);
// The option commands (108 to 118, 134, 135, 149) and the menu-bar and
// menu-choice commands (17, 18, 67, 90, 114), by number.
void Entry_AudioMenuCommand(PA_PluginParameters params, int16_t command);
// A torn-down area leaves every audio menu it was bound to.
void UnlinkAreaFromMenus(int32_t area);

}  // namespace tonemap
