// The table of engine-call requests: for each number from 1 to 607 its
// name, the family that answers it, whether the busy rule drops it and how
// its table number is checked. The rows are made by the build from the
// readable table in the resources, which the build also checks.
#pragma once

#include <cstdint>
#include <string_view>

enum class RequestFamily : uint8_t {
    kExecutor,
    kProcess,
    kResource,
    kService,
    kStructure,
    kTaskLoop,
    kDialog,
    kFormula,
    kValues,
    kRecords,
    kFields,
    kShell,
    kEngine,
    kLog,
    kDatabase,
    kStandard,
    kIgnored,
    kLater,
    kNone,
};

enum class TableCheck : uint8_t { kNone, kTable, kAllTables };

struct EngineRequestRow {
    int16_t number;
    std::string_view name;
    RequestFamily family;
    bool droppedWhenBusy;
    TableCheck tableCheck;
};

inline constexpr int16_t kFirstEngineRequest = 1;
inline constexpr int16_t kLastEngineRequest = 607;

// The rows, row i holding request i + 1.
extern const EngineRequestRow kEngineRequestRows[kLastEngineRequest];

// The row of a request; null outside 1 to 607. Inline: every call looks
// its request up.
inline const EngineRequestRow* FindEngineRequest(int16_t request) {
    if (request < kFirstEngineRequest || request > kLastEngineRequest) return nullptr;
    return &kEngineRequestRows[request - 1];
}
