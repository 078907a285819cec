// The channel commands: choosing and opening the channel (77), its
// time-out (268), the serial ports of the machine (909), and plain text
// sent (103) and received up to a terminator or by count (104), or as
// whatever waits on the serial port (172). Text bytes pass through the
// process's output and input maps.
#pragma once

#include <cstdint>
#include <span>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"

namespace lang {

// Codes of command 77.
inline constexpr int32_t kChannelCloseOnly = 11;
inline constexpr int32_t kChannelOpenDocument = 10;
inline constexpr int32_t kChannelCreateText = 12;
inline constexpr int32_t kChannelOpenText = 13;
// Actions of its reports.
inline constexpr int16_t kActionCreateChannelDocument = 26;
inline constexpr int16_t kActionOpenChannelDocument = 27;
inline constexpr int16_t kErrBadChannelCode = 29;

// The longest text command 104 receives.
inline constexpr int32_t kMaxReceivedText = 32000;

void SetChannelCommand(CommandCall& call);      // 77
void SetTimeoutCommand(CommandCall& call);      // 268
void ListSerialPortsCommand(CommandCall& call);  // 909
void SendPacketCommand(CommandCall& call);      // 103
void ReceivePacketCommand(CommandCall& call);   // 104
void ReceiveBufferCommand(CommandCall& call);   // 172

// Every body of this folder's families, for the command table.
std::span<const CommandBodyEntry> ChannelCommandBodies();

}  // namespace lang
