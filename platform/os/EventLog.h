// The system's event log as this platform has it: RFC 3164 datagrams sent to
// a local log socket (a setting, "/dev/log" unless changed). An event source
// names the program in every message it sends; events carry a type (error,
// warning, information, audit), a category, an id and insertion texts.
//
// The three entry points are also reachable by name (FindEventLogEntry), the
// way the shell's logger binds them, so that a binding can be replaced.
#pragma once

#include <cstdint>
#include <string>

namespace os {

inline constexpr const char* kDefaultEventLogSocket = "/dev/log";

// Event types, as the logger passes them.
inline constexpr uint16_t kEventLogSuccess = 0x0000;
inline constexpr uint16_t kEventLogError = 0x0001;
inline constexpr uint16_t kEventLogWarning = 0x0002;
inline constexpr uint16_t kEventLogInformation = 0x0004;
inline constexpr uint16_t kEventLogAuditSuccess = 0x0008;
inline constexpr uint16_t kEventLogAuditFailure = 0x0010;

// The longest datagram sent; longer messages are cut.
inline constexpr int32_t kEventLogMaxDatagram = 1024;

// The socket the sources register later send to; null or empty restores the
// default. Sources already registered keep their socket.
void SetEventLogSocketPath(const char* path);
const std::string& EventLogSocketPath();

// The facility of the messages sources registered later send (RFC 3164
// numbers, 0 to 23; others restore the default, user-level 1). A daemon
// logs as facility 3.
inline constexpr int32_t kEventLogUserFacility = 1;
inline constexpr int32_t kEventLogDaemonFacility = 3;
void SetEventLogFacility(int32_t facility);
int32_t EventLogFacility();

struct EventSource;

// A source for the tag (the program's name: letters, digits, '.', '_', '-',
// at most 32; other characters become '_'). The server name must be null or
// empty (only the local log exists). Null when no socket can be made.
EventSource* RegisterEventSource(const char* server, const char* sourceName);
// Sends one event: the texts joined by spaces, control characters made
// spaces. Never waits: a log that cannot take the datagram at once loses it
// and the answer is false.
bool ReportEvent(EventSource* source, uint16_t type, uint16_t category, uint32_t eventId, uint16_t count,
                 const char* const* texts);
// Closes the source; false for null.
bool DeregisterEventSource(EventSource* source);

// The datagram ReportEvent sends, for the priority facility user (1):
// "<PRI>Mmm dd hh:mm:ss host tag[pid]: text". Success is a notice,
// information info, warnings and audit failures warning, errors err.
std::string FormatEventLogDatagram(const std::string& tag, uint16_t type, uint16_t category, uint32_t eventId,
                                   uint16_t count, const char* const* texts);
// The same for another facility.
std::string FormatEventLogDatagram(int32_t facility, const std::string& tag, uint16_t type, uint16_t category,
                                   uint32_t eventId, uint16_t count, const char* const* texts);

using RegisterEventSourceEntry = EventSource* (*)(const char* server, const char* sourceName);
using ReportEventEntry = bool (*)(EventSource* source, uint16_t type, uint16_t category, uint32_t eventId,
                                  uint16_t count, const char* const* texts);
using DeregisterEventSourceEntry = bool (*)(EventSource* source);

// The layer as a module of entry points: the module's name, and each entry
// by its name ("RegisterEventSourceA", "ReportEventA",
// "DeregisterEventSource"); null for any other name or module.
inline constexpr const char* kEventLogModuleName = "advapi32.dll";
const void* OpenEventLogModule(const char* moduleName);
void* FindEventLogEntry(const void* module, const char* entryName);

// Back to the default socket and facility.
void ResetEventLog();

}  // namespace os
