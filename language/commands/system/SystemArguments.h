// The text argument reading the user, process and maintenance commands
// share.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>

#include "language/values/CommandArguments.h"
#include "language/values/CommandCall.h"

namespace lang {

using PName = std::array<uint8_t, 256>;

// Argument n as a Pascal text of at most limit characters; empty when the
// call has fewer arguments.
inline PName StringArgumentCut(const CommandCall& call, int16_t n, uint8_t limit) {
    PName text{};
    if (n <= call.argumentCount) GetStringArgument(call, n, text.data());
    text[0] = std::min(text[0], limit);
    return text;
}

}  // namespace lang
