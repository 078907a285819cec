// New tables of the data file (see DataFileTables.h).
#include "database/opening/DataFileTables.h"

#include <cstring>
#include <vector>

#include "database/datafile/DataFileCommon.h"
#include "database/datafile/DataFileHeader.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/datafile/DataFileSpace.h"
#include "platform/toolbox/Memory.h"

namespace opening {

namespace {

// Grows the table directory by one table at a time, in its memory handle and in the data file
// together. The directory starts with a 16-bit count, and its entries follow a fixed header. Space
// is reserved first, then the handle grows, then the disk copy and header follow; a failed step
// gives back the space reserved before it.
constexpr int32_t kEntryAddress = 4, kEntryLimit = 12;
constexpr int32_t kNewTableLimit = 17000000;

Handle Directory() { return GetDataFileHooks().tableDirectory ? GetDataFileHooks().tableDirectory() : 0; }

// Also the offset of entry number count, counted from zero: with 3 tables, DirectorySize(3) is
// where the fourth entry goes.
int32_t DirectorySize(int16_t count) { return kTableDirectoryHeaderSize + kTableDirectoryEntrySize * count; }

}  // namespace

int16_t DataFileTableCount() {
    const Handle directory = Directory();
    if (!directory || mac::GetHandleSize(directory) < kTableDirectoryHeaderSize) return -1;
    int16_t count = 0;
    std::memcpy(&count, mac::HandleData(directory), 2);
    return count;
}

int16_t AddDataFileTable() {
    const Handle directory = Directory();
    const int16_t count = DataFileTableCount();
    // The count is tested first, so a missing directory (-1) never reaches the size check.
    // INT16_MAX would overflow at count + 1.
    if (count < 0 || count == INT16_MAX || mac::GetHandleSize(directory) < DirectorySize(count)) return mac::paramErr;

    const int32_t block = AllocateDataFileSpace(kNewTableBlockSize, 0, 1);
    if (block == -1) return kNoDataFileSpace;
    // The whole block, so that nothing of what the space held before is
    // ever read as the table's.
    const std::vector<uint8_t> zeros(kNewTableBlockSize, 0);
    if (const OSErr err = datafile::WriteAtAddress(uint32_t(block), zeros.data(), kNewTableBlockSize); err != 0) {
        FreeDataFileSpace(block, kNewTableBlockSize);
        return err;
    }
    const int32_t newSize = DirectorySize(int16_t(count + 1));
    const int32_t newAddress = AllocateDataFileSpace(newSize, 0, 1);
    if (newAddress == -1) {
        FreeDataFileSpace(block, kNewTableBlockSize);
        return kNoDataFileSpace;
    }
    mac::SetHandleSize(directory, newSize);
    if (mac::GetHandleSize(directory) != newSize) {
        FreeDataFileSpace(block, kNewTableBlockSize);
        FreeDataFileSpace(newAddress, newSize);
        return mac::memFullErr;
    }
    // Taken only after the resize, which may move the handle's data.
    uint8_t* entry = mac::HandleData(directory) + DirectorySize(count);
    std::memset(entry, 0, kTableDirectoryEntrySize);
    std::memcpy(entry + kEntryAddress, &block, 4);
    std::memcpy(entry + kEntryLimit, &kNewTableLimit, 4);
    const int16_t newCount = int16_t(count + 1);
    std::memcpy(mac::HandleData(directory), &newCount, 2);

    // The new directory is written and synced where the header will name
    // it; only then the header moves to it and the old space is freed.
    const int32_t oldAddress = datafile::HeaderLong(kHeaderDirectoryOffset);
    datafile::SetHeaderLong(kHeaderDirectoryOffset, newAddress);
    SaveTableDirectory();
    OSErr err = OSErr(LastToolboxError());
    // Without this flush the header could reach the disk before the directory it points to.
    if (err == 0) err = mac::FlushFile(TheDataFile().currentDataFile);
    if (err == 0) err = datafile::WriteDataFileHeader();
    if (err != 0) {
        // Address, count and size go back together, so memory again describes the old directory,
        // whose space was not freed.
        datafile::SetHeaderLong(kHeaderDirectoryOffset, oldAddress);
        std::memcpy(mac::HandleData(directory), &count, 2);
        mac::SetHandleSize(directory, DirectorySize(count));
        FreeDataFileSpace(block, kNewTableBlockSize);
        FreeDataFileSpace(newAddress, newSize);
        return err;
    }
    if (oldAddress >= 0) FreeDataFileSpace(oldAddress, DirectorySize(count));
    return 0;
}

int16_t SyncDataFileTables(int16_t structureTables) {
    // Without a directory the count is -1 and the answer is 0, not an error. From 3 tables to 5, a
    // failure on the second addition leaves 4.
    while (DataFileTableCount() >= 0 && DataFileTableCount() < structureTables)
        if (const int16_t err = AddDataFileTable(); err != 0) return err;
    return 0;
}

}  // namespace opening
