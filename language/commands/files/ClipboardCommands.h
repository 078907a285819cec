// The clipboard and picture value commands: data of any four-character
// type and pictures moved between the program's clipboard and BLOB and
// picture values, a picture's size, frame and trailer numbers, and the
// picture of a document's icon.
#pragma once

#include <span>

#include "language/commands/ValueArguments.h"

namespace lang {

std::span<const CommandBodyEntry> ClipboardCommandBodies();

}  // namespace lang
