// Data-file space a test world's index hooks give back and take again, as
// the data file's map would: freed pieces joined with their neighbours,
// and a request served from the front of the first piece large enough.
// Worlds whose one segment holds a large index reuse space through it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

class SpareSpace {
public:
    // The address of size bytes from a spare piece; -1 when none is large enough.
    int32_t Take(int32_t size) {
        for (auto at = fPieces.begin(); at != fPieces.end(); ++at) {
            if (at->second < size) continue;
            const int32_t address = at->first;
            if (at->second == size)
                fPieces.erase(at);
            else
                *at = {address + size, at->second - size};
            return address;
        }
        return -1;
    }
    void Give(int32_t address, int32_t size) {
        auto at = fPieces.insert(std::lower_bound(fPieces.begin(), fPieces.end(), std::pair(address, size)),
                                 {address, size});
        if (at + 1 != fPieces.end() && at->first + at->second == (at + 1)->first) {
            at->second += (at + 1)->second;
            fPieces.erase(at + 1);
        }
        if (at != fPieces.begin() && (at - 1)->first + (at - 1)->second == at->first) {
            (at - 1)->second += at->second;
            fPieces.erase(at);
        }
    }

private:
    std::vector<std::pair<int32_t, int32_t>> fPieces;  // by address
};
