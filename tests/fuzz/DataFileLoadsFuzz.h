// A data file of one indexed table with records, its bytes damaged as an
// input says, opened, and every record loaded: for the randomized test and
// the libFuzzer target. Half the damage goes to the record address table's
// entries (a record's size and place), the rest anywhere in the file.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <vector>

#include "engine/cache/RedoFile.h"
#include "platform/toolbox/ByteOrder.h"
#include "tests/support/StoredTableWorld.h"

namespace data_file_loads_fuzz {

using W = StoredTableWorld;
using Bytes = std::vector<uint8_t>;

constexpr int32_t kRecords = 40;

// The file made once, and where the address table's entries lie in it.
struct Made {
    Bytes good;
    std::vector<size_t> entries;
};

// Closes the file with nothing of its opening left for the next one.
inline void LetGo(W& world) {
    DisposeRecordCache(W::kT);
    DropLockDirectories();
    DisposeIndexPageCache();
    for (int16_t i = 1; i <= IndexCount(); ++i) DropIndexAddressMemory(i);
    DropAddressTableMemory(W::kT);
    world.Close();
}

// The table's records stored and flushed, the file closed.
inline Made MakeFile(W& world) {
    Made made;
    world.CreateFile();
    if (world.Open() != 0) return made;
    for (int32_t n = 0; n < kRecords; ++n) W::StoreNew(n);
    FlushDataCache(true);
    std::vector<std::pair<uint32_t, int32_t>> places;
    for (int32_t r = 0; r < TableSlotCount(W::kT); ++r) {
        int32_t size = 0;
        const int32_t address = GetRecordAddress(r, W::kT, &size);
        if (address > 0) places.push_back({uint32_t(address), size});
    }
    LetGo(world);
    made.good = ReadWholeBytes(world.Path());
    // An entry is the record's address and size, side by side.
    for (size_t at = 0; at + 8 <= made.good.size(); at += 4)
        for (const auto& [address, size] : places)
            if (mac::LoadLE32(made.good.data() + at) == address &&
                int32_t(mac::LoadLE32(made.good.data() + at + 4)) == size)
                made.entries.push_back(at);
    return made;
}

// The input five bytes at a time: which part (an entry or anywhere), the
// place, the byte put there.
inline Bytes Damaged(const Made& made, const uint8_t* data, size_t size) {
    Bytes file = made.good;
    if (file.empty()) return file;
    for (size_t i = 0; i + 5 <= size; i += 5) {
        const uint32_t place = uint32_t(data[i + 1]) << 16 | uint32_t(data[i + 2]) << 8 | data[i + 3];
        size_t at = place % file.size();
        if ((data[i] & 1) != 0 && !made.entries.empty())
            at = made.entries[place % made.entries.size()] + data[i] / 2 % 8;
        file[at] = data[i + 4];
    }
    return file;
}

// The damaged file opened and every record loaded; the file is left
// closed. False when it did not open.
inline bool OpenAndLoad(W& world, const Bytes& file) {
    WriteWholeFile(world.Path(), file);
    std::filesystem::remove(RedoFilePathFor(world.Path()));
    if (world.Open() != 0) {
        world.Close();
        return false;
    }
    const int32_t count = std::min(TableSlotCount(W::kT), 4 * kRecords);
    for (int32_t r = 0; r < count; ++r) {
        LoadRecordAsCurrent(r, W::kT, false, false, 0, 0, 0);
        UnloadCurrentRecord(W::kT);
    }
    LetGo(world);
    return true;
}

}  // namespace data_file_loads_fuzz
