// The commands that start and steer engine processes, ask about them,
// coordinate them with named semaphores, tell who locks a record, and on
// the server list the registered clients and queue a method for them.
#pragma once

#include <span>

#include "language/commands/ValueArguments.h"

namespace lang {

std::span<const CommandBodyEntry> ProcessCommandBodies();

}  // namespace lang
