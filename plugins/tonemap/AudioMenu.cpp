// The audio menu area and the audiometer options (see AudioMenu.h).
#include "plugins/tonemap/AudioMenu.h"

#include <cstring>
#include <string>

#include "plugins/tonemap/DisplayOptions.h"
#include "plugins/tonemap/Errors.h"
#include "plugins/tonemap/SerialCapture.h"
#include "plugins/support/UtilityCommands.h"

namespace tonemap {

namespace audio_menu {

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
constexpr int16_t kMaxAreasInCall = 5;
constexpr size_t kListBlock = 512;

// A text parameter as a string when its length lies in 1..limit, else empty.
std::string ShortText(PA_PluginParameters params, int16_t index, int32_t limit) {
    const int32_t n = PA_GetTextParameter(params, index, nullptr);
    if (n < 1 || n > limit) return {};
    std::string text(size_t(n), '\0');
    const int32_t got = PA_GetTextParameter(params, index, text.data());
    text.resize(got > 0 && got <= n ? size_t(got) : 0);
    return text;
}

// The option byte a set command stores: its low 8 bits not all zero.
uint8_t OptionValue(PA_PluginParameters params) { return (PA_GetShortParameter(params, 2) & 0xFF) != 0 ? 1 : 0; }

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

void CreateArea(PA_PluginParameters params) {
    const PA_Handle record = PA_NewHandle(int32_t(sizeof(AudioMenuData)));
    int32_t id = 0;
    if (record != 0) {
        auto* m = reinterpret_cast<AudioMenuData*>(PA_LockHandle(record));
        InitAudioMenuInternalData(*m);
        const bool made = m->receiveBuffer != 0;
        PA_UnlockHandle(record);
        if (made) id = RegisterArea(eAudioMenuArea, record);
        if (id == 0) {
            m = reinterpret_cast<AudioMenuData*>(PA_LockHandle(record));
            if (m->receiveBuffer != 0) PA_DisposeHandle(m->receiveBuffer);
            PA_UnlockHandle(record);
            PA_DisposeHandle(record);
        }
    }
    PA_SetAreaReference(params, id);
}

void DestroyArea(PA_PluginParameters params) {
    const int32_t id = PA_GetAreaReference(params);
    const PA_Handle record = AreaRecord(id, eAudioMenuArea);
    if (record == 0) return;
    UnregisterArea(id);
    auto* m = reinterpret_cast<AudioMenuData*>(PA_LockHandle(record));
    if (m->receiveBuffer != 0) PA_DisposeHandle(m->receiveBuffer);
    m->receiveBuffer = 0;
    Clear_RequestedRecordTypeInfo_AudioMenu(*m);
    PA_UnlockHandle(record);
    PA_DisposeHandle(record);
}

}  // namespace audio_menu

AudioMenuLock::AudioMenuLock(int32_t area) {
    const PA_Handle record = AreaRecord(area, eAudioMenuArea);
    if (record == 0 || PA_GetHandleSize(record) < int32_t(sizeof(AudioMenuData))) return;
    auto* m = reinterpret_cast<AudioMenuData*>(PA_LockHandle(record));
    record_ = record;
    if (m != nullptr && m->signature == eAudioMenuArea) data_ = m;
}

AudioMenuLock::~AudioMenuLock() {
    if (record_ != 0) PA_UnlockHandle(record_);
}

void InitAudioMenuInternalData(AudioMenuData& m) {
    std::memset(&m, 0, sizeof m);
    m.nextWordRecPosition = 1;
    m.requestedHeaderIndex = -1;
    m.receiveCapacity = kInitialReceiveCapacity;
    m.receiveBuffer = PA_NewHandle(int32_t(kInitialReceiveCapacity));
    if (m.receiveBuffer == 0) m.receiveCapacity = 0;
    // The device items come from the device table, so the record is whole
    // once its buffer exists.
    for (int16_t item = 1; item <= kMaxSerialDeviceItems && size_t(item) <= SerialDeviceTable().size(); ++item) {
        m.deviceCodes[item] = SerialDeviceTable()[size_t(item - 1)].code;
        m.manualDownloadFlags[item] = SerialDeviceTable()[size_t(item - 1)].manualDownload;
    }
    m.signature = m.receiveBuffer != 0 ? uint32_t(eAudioMenuArea) : 0;
}

void Clear_RequestedRecordTypeInfo_AudioMenu(AudioMenuData& m) {
    m.requestedSetKind = 0;
    m.requestedHeaderIndex = -1;
    if (m.requestedSet != 0) PA_DisposeHandle(m.requestedSet);
    m.requestedSet = 0;
    m.requestedSetSize = 0;
}

void SetSerialDeviceChecks_byNumber(AudioMenuData& m, int16_t n) {
    m.selectedDeviceItem = 0;
    const int16_t items = int16_t(SerialDeviceTable().size());
    if (n >= 1 && n <= kMaxSerialDeviceItems && n <= items) m.selectedDeviceItem = n;
}

int16_t SerialDeviceItemOfName(const char* name) {
    int16_t found = -1;
    if (name == nullptr || name[0] == 0) return found;
    for (size_t i = 0; i < SerialDeviceTable().size(); ++i)
        if (std::strcmp(SerialDeviceTable()[i].name, name) == 0) found = int16_t(i + 1);
    return found;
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
    if (count < 0 || count > kMaxAreasInCall) {
        EntryError_TM_1(kInitAudioMenu, kBadCount);
        count = count < 0 ? int16_t(0) : kMaxAreasInCall;
    }
    int16_t bound = 0;
    for (int16_t i = 0; i < count; ++i) {
        const int16_t index = int16_t(5 + i);
        const int32_t area = PA_GetLongParameter(params, index);
        if (area == 0) {
            EntryError_TM_1(kInitAudioMenu, int32_t(index - 2));
        } else if (AreaRecord(area, eAudiogramArea) != 0) {
            bool already = false;
            for (int16_t k = 0; k < bound; ++k) already = already || m->linkedAudiogramAreas[k] == area;
            if (!already && bound < kMaxLinkedAudiogramAreas) m->linkedAudiogramAreas[bound++] = area;
        } else if (m->linkedTympArea == 0 && AreaRecord(area, eTympanogramArea) != 0) {
            m->linkedTympArea = area;
        }
    }
    m->linkedAudiogramCount = bound;
    for (int16_t k = 0; k < bound; ++k) SetAllAudioDisplayOptions(m->linkedAudiogramAreas[k], options);
    SetSerialDeviceChecks_byNumber(*m, SerialDeviceItemOfName(device.c_str()));
}

void Entry_SetSerialDeviceSelection(PA_PluginParameters params) {
    using namespace audio_menu;
    AudioMenuLock m(PA_GetLongParameter(params, 1));
    if (!m) {
        EntryError_TM_1(kAppendAudioMenus, kNotAMenuArea);
        return;
    }
    const std::string device = ShortText(params, 2, kMaxDeviceName);
    SetSerialDeviceChecks_byNumber(*m, SerialDeviceItemOfName(device.c_str()));
    m->receiveCount = 0;
    m->deviceErrorShown = 0;
}

void Entry_GetSerialDeviceList(PA_PluginParameters params) {
    std::string list;
    for (const SerialDeviceEntry& d : SerialDeviceTable()) {
        const size_t n = std::strlen(d.name);
        if (list.size() + n + 1 >= audio_menu::kListBlock) break;
        list.append(d.name, n);
        list += '\r';
    }
    PA_ReturnText(params, list.data(), int32_t(list.size()));
}

void Entry_AudioMenuCommand(PA_PluginParameters params, int16_t command) {
    using namespace audio_menu;
    AudioMenuLock m(PA_GetLongParameter(params, 1));
    switch (command) {
        case kAppendAudioMenus:
        case kAppendTympMenus:
        case kAppendSpeechMenus:
            if (!m) EntryError_TM_1(kAppendAudioMenus, kNotAMenuArea);
            return;
        case kAudioMenuHandler:
            // No menu of this build's areas is in a menu bar to be chosen.
            if (!m) EntryError_TM_1(kAudioMenuHandler, kNotAMenuArea);
            PA_ReturnLong(params, 0);
            return;
        case kSetAllDrawOptions: {
            unsigned char options[256] = {};
            if (!m || Load_PStringFromBlobParam(params, 2, options, kDisplayOptionBytes) == 0) {
                EntryError_TM_1(kSetAllDrawOptions, kNotAMenuArea);
                return;
            }
            for (int16_t k = 0; k < m->linkedAudiogramCount; ++k)
                SetAllAudioDisplayOptions(m->linkedAudiogramAreas[k], options);
            return;
        }
        case kSetWordRecEntry:
            if (m) m->wordRecEntryOff = PA_GetShortParameter(params, 2) < 1 ? 1 : 0;
            return;
        case kGetWordRecEntry: PA_ReturnLong(params, m ? (m->wordRecEntryOff == 0 ? 1 : 0) : 1); return;
        case kManualDownloadFlag:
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
            if (option) *option = OptionValue(params);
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
        int16_t kept = 0;
        for (int16_t k = 0; k < m->linkedAudiogramCount; ++k)
            if (m->linkedAudiogramAreas[k] != area) m->linkedAudiogramAreas[kept++] = m->linkedAudiogramAreas[k];
        for (int16_t k = kept; k < kMaxLinkedAudiogramAreas; ++k) m->linkedAudiogramAreas[k] = 0;
        m->linkedAudiogramCount = kept;
        if (m->linkedTympArea == area) m->linkedTympArea = 0;
    }
}

}  // namespace tonemap
