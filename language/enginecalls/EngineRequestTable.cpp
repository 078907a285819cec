// The request rows, in number order, and their lookup.
#include "language/enginecalls/EngineRequestTable.h"

#include <array>

namespace {

constexpr EngineRequestRow kRows[] = {
#include "EngineRequestRows.inc"
};

constexpr bool RowsNumberedInOrder() {
    for (size_t i = 0; i < std::size(kRows); ++i)
        if (kRows[i].number != int16_t(i + 1)) return false;
    return true;
}
static_assert(std::size(kRows) == kLastEngineRequest, "one row per request number");
static_assert(RowsNumberedInOrder(), "row i holds request i + 1");

}  // namespace

const EngineRequestRow* FindEngineRequest(int16_t request) {
    if (request < kFirstEngineRequest || request > kLastEngineRequest) return nullptr;
    return &kRows[request - 1];
}
