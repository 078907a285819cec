// The language's Base64 commands and the two commands that hand a method's
// own bytes to the web server: a raw answer whose bytes begin with their
// HTTP header (completed and checked as a gateway's would be), and the
// expansion of the web server's tags in a text, as a page of the web
// folder would be expanded.
#pragma once

#include <cstdint>
#include <span>

#include "language/commands/ValueArguments.h"

namespace web {

inline constexpr int32_t kCommandSendRawData = 815;
inline constexpr int32_t kCommandProcessTags = 816;
inline constexpr int32_t kCommandBase64Encode = 895;
inline constexpr int32_t kCommandBase64Decode = 896;

std::span<const lang::CommandBodyEntry> WebOutputCommandBodies();

}  // namespace web
