// The serial-port functions the program exports to plug-ins (and through
// which the language's channel reaches its ports): a port record per
// 16-bit key chosen by the caller, one error state shared by every port,
// and the ports themselves POSIX terminals, never blocking the engine's
// thread. Port n is the device the key "serial port n" of section
// "Q7_Server" of "Q7.INI" names, else the nth serial port of the machine.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "language/commands/channel/ChannelHooks.h"
#include "platform/os/SerialLine.h"
#include "platform/os/SerialPorts.h"

// The exports, with the names and argument types plug-ins bind to.
extern "C" {
void SerOpenN(short key, int channel, int configuration);
void SerCloseN(short key);
void SerReadN(short key, unsigned long* count, char* buffer);
long SerWriteN(short key, unsigned long* count, char* buffer);
void SerGetBufN(short key, unsigned long* count);
void SerSetBrkN(short key);
void SerClrBrkN(short key);
void SerResetN(short key);
unsigned long SerErrorN(short key, unsigned long mask);
int SerEstEnvoiN(short key);
int GetErreurPortSerieN(int* operation, int* error, char** name);
void AfficheConfigN(short key);
}

namespace shell {

// Operation codes and errors of the error state.
inline constexpr int32_t kSerialWriteOperation = 42;
inline constexpr int32_t kSerialReadOperation = 52;
inline constexpr int32_t kSerialPortFailed = -21;
inline constexpr int32_t kSerialPortNotSetUp = -28;
// The communication error flags of SerErrorN, and the set a mask of 0 asks.
inline constexpr unsigned long kSerialReceiveOverflow = 0x1;
inline constexpr unsigned long kSerialOverrun = 0x2;
inline constexpr unsigned long kSerialParityError = 0x4;
inline constexpr unsigned long kSerialFrameError = 0x8;
inline constexpr unsigned long kSerialBreak = 0x10;
inline constexpr unsigned long kSerialIoError = 0x400;
inline constexpr unsigned long kSerialDefaultErrorMask = 1046;
static_assert(kSerialDefaultErrorMask == (kSerialOverrun | kSerialParityError | kSerialBreak | kSerialIoError));

// What a port's channel value and configuration word ask for.
struct SerialPortRequest {
    int32_t port = 0;  // 1..99; 0 names none
    os::SerialLineSettings settings;
};
SerialPortRequest DecodeSerialRequest(int32_t channel, int32_t configuration);

// The device path of port n (empty when there is none) and the ports a
// method may open: the machine's, and those "Q7.INI" names.
std::string SerialPortDevice(int32_t number);
std::vector<os::SerialPort> ListSerialPortsWithSettings();

// The bounded write and the wait of the channel (ChannelHooks).
lang::PortWait WriteSerialPort(short key, const uint8_t* data, uint32_t count, uint32_t maxTicks, uint32_t* written);
lang::PortWait WaitForSerialPort(short key, bool forWriting, uint32_t maxTicks);
void EndSerialPortWaits(short key);

// The channel's hooks over these functions.
void InstallSerialPorts();
// Every port closed and every record forgotten (tests, the system's reset).
void ResetSerialPorts();

}  // namespace shell
