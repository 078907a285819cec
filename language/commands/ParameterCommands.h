// The database parameters read and set by methods, the unavailable data
// segments, and the one property of a table's form a method asks for.
#pragma once

#include <cstdint>
#include <span>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"

namespace lang {

// What the parameters reach in the database layer: the parameter's value
// (text: a Pascal buffer of 256 bytes, in and out), and the data segments'
// state. Without them every parameter answers 0 and no segment is missing.
struct ParameterCommandHooks {
    int32_t (*databaseParameter)(int16_t table, int16_t selector, bool set, int32_t value, uint8_t* text) = nullptr;
    bool (*segmentUnavailable)() = nullptr;
};
void SetParameterCommandHooks(const ParameterCommandHooks& hooks);

void DatabaseParameterCommand(CommandCall& call);   // 642, 643
void SegmentUnavailableCommand(CommandCall& call);  // 716
void FormPropertyCommand(CommandCall& call);        // 969

std::span<const CommandBodyEntry> ParameterCommandBodies();

}  // namespace lang
