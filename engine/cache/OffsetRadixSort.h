// A sort of records by a 32-bit key in ascending order, by the key's digits
// from the lowest: for lists of thousands of offsets or addresses, where a
// comparison sort costs several times as much. Stable, so records with
// equal keys keep their order.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

template <typename Record, typename KeyOf>
void SortByKeyDigits(std::vector<Record>& records, KeyOf keyOf) {
    constexpr int kMostDigitBits = 13;
    if (records.size() < 2) return;
    // Digits as wide as the largest key needs, in as few passes as that
    // allows: the offsets of a zone of some 100 MB take two, not three.
    uint32_t largest = 0;
    for (const Record& r : records) largest = std::max(largest, keyOf(r));
    const int keyBits = 32 - std::countl_zero(largest);
    if (keyBits == 0) return;
    const int passes = (keyBits + kMostDigitBits - 1) / kMostDigitBits;
    const int digitBits = (keyBits + passes - 1) / passes;
    const uint32_t digits = 1u << digitBits, mask = digits - 1;
    std::vector<uint32_t> counts(size_t(passes) * digits, 0);
    for (const Record& r : records) {
        const uint32_t key = keyOf(r);
        for (int pass = 0; pass < passes; ++pass) ++counts[size_t(pass) * digits + ((key >> (pass * digitBits)) & mask)];
    }
    std::vector<Record> sorted(records.size());
    for (int pass = 0; pass < passes; ++pass) {
        uint32_t* count = counts.data() + size_t(pass) * digits;
        const int shift = pass * digitBits;
        // A digit every key shares orders nothing.
        if (count[(keyOf(records.front()) >> shift) & mask] == records.size()) continue;
        uint32_t start = 0;
        for (uint32_t d = 0; d < digits; ++d) start += std::exchange(count[d], start);
        for (const Record& r : records) sorted[count[(keyOf(r) >> shift) & mask]++] = r;
        records.swap(sorted);
    }
}
