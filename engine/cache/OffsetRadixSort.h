// A sort of records by a 32-bit key in ascending order, by the key's digits
// from the lowest: for lists of some thousands of offsets, where a
// comparison sort costs several times as much. Stable, so records with
// equal keys keep their order.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

template <typename Record, typename KeyOf>
void SortByKeyDigits(std::vector<Record>& records, KeyOf keyOf) {
    constexpr int kDigitBits = 11;
    constexpr uint32_t kDigits = 1u << kDigitBits;
    constexpr int kPasses = (32 + kDigitBits - 1) / kDigitBits;
    if (records.size() < 2) return;
    std::vector<uint32_t> counts(size_t(kPasses) * kDigits, 0);
    for (const Record& r : records) {
        const uint32_t key = keyOf(r);
        for (int pass = 0; pass < kPasses; ++pass)
            ++counts[size_t(pass) * kDigits + ((key >> (pass * kDigitBits)) & (kDigits - 1))];
    }
    std::vector<Record> sorted(records.size());
    for (int pass = 0; pass < kPasses; ++pass) {
        uint32_t* count = counts.data() + size_t(pass) * kDigits;
        const int shift = pass * kDigitBits;
        // A digit every key shares orders nothing.
        if (count[(keyOf(records.front()) >> shift) & (kDigits - 1)] == records.size()) continue;
        uint32_t start = 0;
        for (uint32_t d = 0; d < kDigits; ++d) start += std::exchange(count[d], start);
        for (const Record& r : records) sorted[count[(keyOf(r) >> shift) & (kDigits - 1)]++] = r;
        records.swap(sorted);
    }
}
