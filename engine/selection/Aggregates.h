// Aggregates of a numeric field over a table's current selection (sum,
// average, maximum, minimum), and the accumulators a print job feeds with
// each printed record so that the functions in its footers and break areas
// answer without another scan.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/toolbox/Memory.h"

inline constexpr int16_t kAggregateSum = 1;
inline constexpr int16_t kAggregateAverage = 2;
inline constexpr int16_t kAggregateMaximum = 3;
inline constexpr int16_t kAggregateMinimum = 4;
inline constexpr double kPrintMinimumStart = 1e50;
inline constexpr double kPrintMaximumStart = -1e50;
inline constexpr int32_t kBreakLevels = 21;
inline constexpr int32_t kBreakLevelWords = 43;

#pragma pack(push, 2)
struct PrintAccumulator {
    uint8_t kind;  // 0 sum, 1 sum of squares, 3 minimum, 4 maximum
    uint8_t pad;
    int16_t level;
    double value;
    uint8_t isField;
    uint8_t pad2;
    int16_t field;
    int16_t table;
    uint8_t name[32];  // a variable's name when not a field
};
struct BreakAccumulator {
    uint8_t kind;  // 0, 1 or 2
    uint8_t pad;
    double values[kBreakLevels];
    uint8_t isField;
    uint8_t pad2;
    int16_t field;
    int16_t table;
    uint8_t name[32];
};
#pragma pack(pop)
static_assert(sizeof(PrintAccumulator) == 50);
static_assert(offsetof(PrintAccumulator, value) == 4);
static_assert(offsetof(PrintAccumulator, name) == 18);
static_assert(sizeof(BreakAccumulator) == 208);
static_assert(offsetof(BreakAccumulator, isField) == 170);

// What the scan asks of the server: the tick of its main loop's last pass
// (default: long ago, so the scan only makes ordinary yields).
struct AggregateHooks {
    uint64_t (*mainLoopTick)() = nullptr;
};
void SetAggregateHooks(const AggregateHooks& hooks);
const AggregateHooks& GetAggregateHooks();

double ComputeSelectionAggregate(int16_t operation, int16_t table, int16_t field, int32_t excluded, double start);
// The four aggregates of one field in one scan of the selection, as one
// query asks for them; false (every answer 0, or start for a field that is
// no number) when there is nothing to scan.
struct SelectionAggregates {
    double sum = 0;
    double average = 0;
    double maximum = 0;
    double minimum = 0;
    int64_t combined = 0;  // the values combined
};
bool ComputeSelectionAggregates(int16_t table, int16_t field, int32_t excluded, double start, SelectionAggregates& out);

void ResetPrintAccumulators();
void RegisterPrintAccumulators(const Handle* codes, int32_t count, int16_t defaultTable);
void RegisterPrintAccumulatorsForTable(int16_t table);
void AccumulatePrintRecord();
int32_t FindPrintAccumulator(uint8_t kind, int16_t field, int16_t table, int16_t level, const uint8_t* name);
double GetPrintAccumulator(uint8_t kind, int16_t field, int16_t table, const uint8_t* name);
int16_t PrintAccumulatorCount();

void ResetBreakAccumulators();
void RegisterBreakAccumulators(const Handle* codes, int32_t count, int16_t defaultTable);
void RegisterBreakAccumulatorsForTable(int16_t table);
void AccumulateBreakLevels(int16_t firstLevel);
int32_t FindBreakAccumulator(uint8_t kind, int16_t field, int16_t table, const uint8_t* name);
double GetBreakAccumulator(uint8_t kind, int16_t field, int16_t table, int16_t level, const uint8_t* name);
void SetHighestBreakLevel(int16_t level);

// The process's accumulators go (its end).
void DisposeAccumulators();
void ResetAggregates();
