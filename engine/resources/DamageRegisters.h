// Damage registers: resources in the database's resource files that note
// damaged records ('RegR'), damaged indexes ('RegI'), structure problems
// ('RegS') and the dates of maintenance operations ('RegA'). Each register
// carries a checksum and a stamp; one that fails its check is thrown away
// and made anew. The registers are written for outside tools; the engine
// never reads them back.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

inline constexpr uint32_t kRegisterRecords = 0x52656752;      // 'RegR'
inline constexpr uint32_t kRegisterIndexes = 0x52656749;      // 'RegI'
inline constexpr uint32_t kRegisterStructure = 0x52656753;    // 'RegS'
inline constexpr uint32_t kRegisterMaintenance = 0x52656741;  // 'RegA'

inline constexpr int32_t kRegisterVersion = 256;
inline constexpr int32_t kRecordRegisterSize = 248;
inline constexpr int32_t kIndexRegisterSize = 88;
inline constexpr int32_t kStructureRegisterSize = 2728;
inline constexpr int32_t kMaintenanceRegisterSize = 6;
inline constexpr int32_t kRecordRegisterCapacity = 50;
inline constexpr int32_t kIndexRegisterCapacity = 10;
inline constexpr int32_t kStructureRegisterCapacity = 10;
inline constexpr int32_t kStructureTextSize = 256;
// Record numbers from here on are not noted.
inline constexpr int32_t kLargestNotedRecord = 17999999;
inline constexpr int16_t kFirstMaintenanceKind = 1;
inline constexpr int16_t kLastMaintenanceKind = 11;

// The common head (machine order in memory).
struct RegisterHeader {
    int32_t version;
    uint32_t type;
    int32_t checksum;  // the 16-bit checksum widened
    int32_t size;
    int32_t stamp[6];  // year, month, day, hour, minute, second
    int32_t count;     // entries noted; goes on past the capacity
    int32_t capacity;
};
static_assert(sizeof(RegisterHeader) == 48);

struct StructureProblemEntry {
    int32_t key;
    int32_t value;
    int32_t code;
    uint8_t text[kStructureTextSize];
};
static_assert(sizeof(StructureProblemEntry) == 268);

struct RecordRegister {
    RegisterHeader header;
    int32_t records[kRecordRegisterCapacity];  // -1 when free
};
static_assert(sizeof(RecordRegister) == kRecordRegisterSize);

struct IndexRegister {
    RegisterHeader header;
    int32_t tables[kIndexRegisterCapacity];  // -1 when free
};
static_assert(sizeof(IndexRegister) == kIndexRegisterSize);

struct StructureRegister {
    RegisterHeader header;
    StructureProblemEntry entries[kStructureRegisterCapacity];  // zero when free
};
static_assert(sizeof(StructureRegister) == kStructureRegisterSize);

struct MaintenanceRegister {
    int16_t year;
    int16_t month;
    int16_t day;
};
static_assert(sizeof(MaintenanceRegister) == kMaintenanceRegisterSize);

void RecordDamagedRecord(int32_t table, int32_t record);
void RecordDamagedIndex(int32_t table);
// text: 256 bytes, or null.
void RecordStructureProblem(int32_t key, int16_t code, int32_t value, const uint8_t* text);
// Kinds 1 and 2 live in the structure's resource file, 3 to 11 in the data
// file's; other kinds do nothing (and read as 0/0/0).
void StampMaintenanceDate(int16_t kind);
void GetMaintenanceDate(int16_t kind, int16_t* day, int16_t* month, int16_t* year);

// Stamps the date, the size and the checksum.
void StampRegister(Handle h);
bool IsValidRegister(Handle h, uint32_t type);
