// The serial capture frame: the device table, the capture buffer of an
// audiometer-options record, the commands that feed it (33), start a
// requested download (148) and bind the host method that carries answers
// back to the instrument (68), the dispatch to each device family's
// interpreter, and the two stores of one downloaded pure-tone value.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "plugins/support/PluginApi.h"
#include "plugins/tonemap/AudioMenu.h"
#include "plugins/tonemap/Package.h"

namespace tonemap {

// The device codes of the table.
enum SerialDeviceCode : uint16_t {
    eGSI_16_61 = 1,
    eGSI_38_39_A = 2,
    eGSI_Arrow = 3,
    eGSI_33 = 4,
    eGSI_38_39_T = 5,
    eGSI_TympStar = 6,
    eInteracoustics_AC40 = 101,
};

struct SerialDeviceEntry {
    const char* name;  // the "Serial Port Device" item text
    uint16_t code;
    int8_t manualDownload;
};
const std::vector<SerialDeviceEntry>& SerialDeviceTable();

// What an interpreter answers, and the command with it.
enum SerialResult : uint8_t {
    eNothingStored = 0,
    eSingleToneHandled = 1,
    eAudiogramUpdated = 2,
    eTympRecordSetStored = 3,
    eSpeechValueStored = 4,
};

// Characters a buffer may hold before it is dropped as noise.
inline constexpr size_t kMaxBufferedCharacters = 3071;

void Entry_InterpretSerialDevice(PA_PluginParameters params);
void Entry_InitSerialPortDataCapture(PA_PluginParameters params);
void Entry_BindSendPacketMethod(PA_PluginParameters params);
// The bound names, as a pair; empty when unbound.
void BindSendPacketMethod(const char* method, const char* variable);
void ReleaseSendPacketBinding();

uint8_t SerialPortDispatcher(AudioMenuData& menu);
void SendPacket_ViaSerialPortCallback(std::span<const uint8_t> bytes);
void SerialDeviceError_Add(const char* text);

// The buffered characters. The buffer stays locked for its life and moves
// only when the capture makes room for a new chunk, so the bytes are read
// in place; interpreters still copy a record out before they store anything
// (storing may answer the instrument, and the answer may bring a chunk).
class ReceivedLock {
public:
    explicit ReceivedLock(AudioMenuData& menu);
    ~ReceivedLock();
    ReceivedLock(const ReceivedLock&) = delete;
    ReceivedLock& operator=(const ReceivedLock&) = delete;
    std::span<uint8_t> Bytes() const { return {bytes_, menu_.receiveCount}; }
    // The first n characters dropped, the rest moved to the front.
    void Drop(size_t n);

private:
    AudioMenuData& menu_;
    uint8_t* bytes_ = nullptr;
};

void Downloaded_ItemUpdate_PureTone(AudioMenuData& menu, int16_t type, int16_t slot, int16_t level,
                                    int16_t maskingLevel, int16_t noResponse);
void DoSerialPort_SingleTone(AudioMenuData& menu, int16_t type, int16_t slot, int16_t level, int16_t maskingLevel,
                             bool noise);

}  // namespace tonemap
