// The default entry-format record of form objects.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

#pragma pack(push, 1)
struct EntryFormatRecord {
    int16_t word0 = -1;
    uint8_t byte2 = 0;
    uint8_t byte3 = 0;
    int16_t word4 = -1;
    uint8_t byte6 = 0;
    uint8_t byte7 = 0;
    int16_t word8 = -1;
    uint8_t byte10 = 5;
    uint8_t unused11[11] = {};
    uint8_t byte22 = 5;
    uint8_t unused23[11] = {};
    uint8_t byte34 = 1;
    uint8_t byte35 = 0;
    uint8_t text36[32] = {};  // Pascal string, up to 31 characters
    uint8_t byte68 = 0;
    uint8_t byte69 = 0;
    uint8_t length70 = 0;  // an empty Pascal string
};
#pragma pack(pop)
static_assert(sizeof(EntryFormatRecord) == 71);

Handle NewEntryFormatRecord();
void DisposeEntryFormatIfDefault(Handle* record);
