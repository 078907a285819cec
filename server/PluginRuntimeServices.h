// What the requests that run code and touch variables for plug-ins reach
// of the language and the shell (the tokeniser, the interpreter, the
// method loader, the debugger's call chain, field values by pointer, the
// tool bar), and the entries the program exports beside the engine's for a
// plug-in's own addresses: a plug-in registers an address for the span of
// a request and hands the id in a 32-bit block field.
#pragma once

#include <cstdint>

// What a registered plug-in address holds.
inline constexpr uint32_t kPluginAddressBytes = 0;          // bytes, a text or a pointer record
inline constexpr uint32_t kPluginAddressValue = 1;          // a 260-byte language value
inline constexpr uint32_t kPluginAddressNotification = 2;   // the plug-in's notification routine
inline constexpr uint32_t kPluginAddressEvent = 3;          // a 16-byte event record
inline constexpr uint32_t kPluginAddressWebFilter = 4;      // a request or page filter of the web server
inline constexpr uint32_t kPluginAddressWebRelease = 5;     // the release routine of what a filter answered
// The web server's connection provider: its accept, close, receive, send,
// idle and notification routines.
inline constexpr uint32_t kPluginAddressWebAccept = 6;
inline constexpr uint32_t kPluginAddressWebClose = 7;
inline constexpr uint32_t kPluginAddressWebReceive = 8;
inline constexpr uint32_t kPluginAddressWebSend = 9;
inline constexpr uint32_t kPluginAddressWebIdle = 10;
inline constexpr uint32_t kPluginAddressWebNotify = 11;

// The program's exports (0 for a null address or an unknown kind).
extern "C" uint32_t Q7RegisterPluginAddress(void* address, uint32_t kind);
extern "C" void Q7ReleasePluginAddress(uint32_t id);

namespace shell {

void InstallPluginRuntimeServices();
void ResetPluginRuntimeServices();

}  // namespace shell
