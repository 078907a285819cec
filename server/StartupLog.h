// The program's start-up and error lines: one function through which the
// start, the service mode and the quit report what an administrator must
// see. They go to stderr until another sink (the event log) is installed.
#pragma once

#include <string_view>

namespace shell {

enum class StartupLogLevel { kInfo, kNotice, kWarning, kError };

using StartupLogSink = void (*)(StartupLogLevel level, std::string_view line);

// One line (no line break inside); written as "q7server: <level>: <line>".
void LogStartupLine(StartupLogLevel level, std::string_view line);
// Null puts stderr back.
void SetStartupLogSink(StartupLogSink sink);

}  // namespace shell
