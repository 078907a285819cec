// The system environment commands: the machine's, the user's and the
// program's names and folders (the engine's folders by selector, the XDG
// folders by kind), the ticks and milliseconds, the open database's
// structure, data segments and log file, the engine's version, the event
// log, and the names and values a process keeps for its next launch.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "language/commands/ValueArguments.h"

namespace lang {

// The engine's version: its low word the release, its high word the stage.
inline constexpr uint32_t kEngineVersion = 0xF0010808;
inline constexpr int32_t kApplicationType = 5;
// The event log's message ids of 667 by kind: 1 a warning, 2 an error,
// any other kind information.
inline constexpr uint32_t kEventWarningId = 0x80000006;
inline constexpr uint32_t kEventErrorId = 0xC0000007;
inline constexpr uint32_t kEventInformationId = 0x40000008;
// A selector the attribute query does not know.
inline constexpr int16_t kErrUnknownSelector = -5551;

// The hexadecimal text of 493: four digits, or eight with the stage.
std::string EngineVersionText(bool withStage);
// The folder of a kind of 487 ('/'-ended), empty for a kind it does not
// name here.
std::string SystemFolderOfKind(int32_t kind);

// The pairs a process gave 812 for its next launch, in order; taking them
// empties them, so that each set serves one launch.
using LaunchEnvironment = std::vector<std::pair<std::string, std::string>>;
LaunchEnvironment TakeLaunchEnvironment(uint32_t processSerial);
void ResetLaunchEnvironments();

std::span<const CommandBodyEntry> EnvironmentCommandBodies();

}  // namespace lang
