// The options record of one language command.
#include "engine/core/CommandOptions.h"

#include <cstring>

namespace {

// Presets fixed bytes of a caller's record in place; byte 50 is the last one written, which sets
// the minimum size.
constexpr size_t kOptionsRecordSize = 51;

}  // namespace

void InitOptionsRecord(std::span<uint8_t> record) {
    if (record.size() < kOptionsRecordSize) return;
    for (size_t k : {4u, 5u, 7u, 8u, 9u}) record[k] = 1;
    record[6] = 0;
    record[50] = 0;
    // Bytes not named here keep the caller's content.
    for (size_t k : {10u, 14u, 20u, 24u, 30u, 34u, 40u, 44u}) std::memset(record.data() + k, 0, 4);
}
