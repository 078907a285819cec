// The program's own resources: the resource texts of the repository (the
// commands' syntax and names, the language's string lists and small tables)
// compiled at build time into a table the program carries. They sit below
// every open file: an open file holding the same resource is read first.
// The table is constant data; nothing here changes while the program runs.
#pragma once

#include <cstdint>
#include <span>

#include "platform/toolbox/Memory.h"

struct ProgramResource {
    uint32_t type;
    int16_t id;
    const uint8_t* data;  // in the machine's byte order
    uint32_t size;
    // For a 'STR#': the offset of each item in data, item 1 first, so that
    // an item is found without walking the ones before it; null otherwise.
    const uint32_t* itemOffsets;
    uint32_t itemCount;
};

// Every resource, sorted by type then id (made by the build).
std::span<const ProgramResource> ProgramResourceTable();

// The data of a resource, empty when the program has none.
std::span<const uint8_t> FindProgramResource(uint32_t type, int16_t id);
// A new block with a copy of the data, owned by the caller; 0 when the
// program has no such resource or memory ran out.
Handle GetProgramResource(uint32_t type, int16_t id);
// Item index (1-based) of the program's 'STR#' list into out (a 256-byte
// Pascal string); false, with out empty, when it has no such item.
bool GetProgramString(uint8_t* out, int16_t list, int16_t index);
// The number of items of the program's 'STR#' list, 0 when it has none.
int16_t CountProgramStrings(int16_t list);
