// The request rows, in number order.
#include "language/enginecalls/EngineRequestTable.h"

#include <array>

constexpr EngineRequestRow kEngineRequestRows[kLastEngineRequest] = {
#include "EngineRequestRows.inc"
};

namespace {

constexpr bool RowsNumberedInOrder() {
    for (size_t i = 0; i < std::size(kEngineRequestRows); ++i)
        if (kEngineRequestRows[i].number != int16_t(i + 1)) return false;
    return true;
}
static_assert(std::size(kEngineRequestRows) == kLastEngineRequest, "one row per request number");
static_assert(RowsNumberedInOrder(), "row i holds request i + 1");

}  // namespace
