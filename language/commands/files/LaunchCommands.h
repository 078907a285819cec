// The command that runs an external program. Its command line is cut into
// words by the shell's quoting rules and the program is started directly,
// never through a shell, so no character of the line can start another
// command or expand a variable. The input is written as the child reads it
// while its output and errors are drained together, yielding to the other
// processes between polls; the options and variables 812 gave serve this
// one launch.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "language/commands/ValueArguments.h"

namespace lang {

inline constexpr int32_t kCommandLaunchProcess = 811;

// The names 812 takes as options of the launch rather than variables.
inline constexpr std::string_view kOptionCurrentDirectory = "_Q7_OPTION_CURRENT_DIRECTORY";
inline constexpr std::string_view kOptionHideConsole = "_Q7_OPTION_HIDE_CONSOLE";

// The words of a command line as a shell would cut them (single quotes,
// double quotes, backslashes; no expansion, every other character plain);
// nothing for an unfinished quote or escape.
std::optional<std::vector<std::string>> SplitCommandLine(std::string_view line);

// The program a word names: itself when it holds a '/', else the first
// executable file of that name along the search path; empty when none.
std::string FindProgram(const std::string& word, const char* searchPath);

std::span<const CommandBodyEntry> LaunchCommandBodies();

}  // namespace lang
