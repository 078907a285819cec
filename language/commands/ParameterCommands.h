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
const ParameterCommandHooks& GetParameterCommandHooks();

// The title lists of the open database (two sets: 0 shown to users, 1 also
// valid names of the language), kept by the structure; without them the
// title commands change nothing and list the structure's own names.
struct TitleListHooks {
    void (*lock)() = nullptr;  // waits, yielding, while another process changes titles
    void (*unlock)() = nullptr;
    int32_t (*entryCount)(int16_t set) = nullptr;
    Handle (*findOrAddEntry)(Handle definitions, int16_t set) = nullptr;
    // 1-based position of the table's entry, -1 for none.
    int32_t (*entryIndex)(Handle definitions, int16_t set) = nullptr;
    void (*setTableTitle)(Handle entry, const uint8_t* title) = nullptr;
    void (*markEntry)(Handle entry) = nullptr;
    void (*keepMarkedEntries)(int16_t set) = nullptr;
    bool (*setFieldTitles)(Handle entry, uint16_t count, const uint8_t* const* titles,
                           const uint16_t* fields) = nullptr;
    // -1 when the table has no field titles.
    int16_t (*fieldTitleCount)(Handle definitions, int16_t set) = nullptr;
    // 32-byte Pascal strings: the title, else the structure's own name.
    void (*tableTitle)(Handle definitions, uint8_t* out, int16_t set) = nullptr;
    void (*fieldTitle)(Handle definitions, int16_t field, uint8_t* out, int16_t set) = nullptr;
};
void SetTitleListHooks(const TitleListHooks& hooks);
const TitleListHooks& GetTitleListHooks();

void DatabaseParameterCommand(CommandCall& call);   // 642, 643
void SegmentUnavailableCommand(CommandCall& call);  // 716
void FormPropertyCommand(CommandCall& call);        // 969
void TableTitlesCommand(CommandCall& call);         // 601
void FieldTitlesCommand(CommandCall& call);         // 602
void TableListCommand(CommandCall& call);           // 803
void FieldListCommand(CommandCall& call);           // 804

std::span<const CommandBodyEntry> ParameterCommandBodies();

}  // namespace lang
