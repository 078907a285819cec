// The commands that create a shortcut to a file or folder and give the file
// a shortcut leads to. Shortcuts are symbolic links; their names end in
// ".lnk" (any case), which the commands add to a name without it.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "language/commands/ValueArguments.h"

namespace lang {

inline constexpr int32_t kCommandCreateShortcut = 694;
inline constexpr int32_t kCommandResolveShortcut = 695;

// The shortcut's name: as it stands when it ends with ".lnk" in any case,
// else with ".lnk" added.
std::string ShortcutFileName(std::string_view path);

std::span<const CommandBodyEntry> ShortcutCommandBodies();

}  // namespace lang
