// A data file of one segment on disk with a table directory of one table,
// its runtime entry and one index entry, with a bump space allocator, for
// tests of the record address tables and the caches over them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheZone.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordCaches.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FileManager.h"
#include "tests/support/TempFolder.h"
#include "toolbox/system/memory/CheckedMemory.h"

// Stands up one open data file of a single segment, with table 1 and index 1, and points the
// engine's global data-file and record-table hooks at shared static state. Space requests from the
// engine go through a bump allocator over that file, while purges, flushes, modified marks and
// reported errors are counted or collected for a test to inspect. Construction resets the state
// and destruction tears it down, so only one instance may exist at a time. The static helpers need
// a live instance, because they work on the global data file it installs.
class AddressTableWorld {
public:
    static constexpr int32_t kSegmentBytes = 4 * 1024 * 1024;
    static constexpr uint32_t kFirstSpace = 4096;

    struct State {
        Handle directory = 0;
        TableRuntimeEntry runtime{};
        IndexAddressEntry index;
        uint32_t nextSpace = kFirstSpace;
        std::vector<int32_t> spaceSizes;
        // Set by a test to make each later space request fail as if the segment were full.
        bool noSpace = false;
        int32_t purges = 0;
        int32_t flushes = 0;
        int32_t modifiedMarks = 0;
        std::vector<int16_t> reported;  // errors through the database report
        int32_t transactionRecords = 0;
        // Run from inside the matching hook, after its counter has gone up, so a test can act in
        // the middle of an engine operation. Both are plain function pointers, so a lambda given
        // here cannot capture.
        void (*onModified)() = nullptr;
        void (*onPurge)() = nullptr;
    };
    // Static because the hooks below capture nothing and have no instance to reach the state
    // through.
    static State& World() {
        static State state;
        return state;
    }

    explicit AddressTableWorld(bool native = true) {
        EXPECT_TRUE(fFolder.Ok());
        World() = State{};
        World().runtime.cachedRecordCount = -1;
        const std::string path = fFolder.Join("data");
        EXPECT_TRUE(WriteWholeFile(path, std::string(64, '\0')));
        SegmentEntry entry;
        entry.size = kSegmentBytes;
        // The path is stored with its length in the first byte and the characters after it,
        // without a closing NUL.
        entry.path[0] = uint8_t(path.size());
        std::memcpy(entry.path + 1, path.data(), path.size());
        EXPECT_EQ(mac::OpenFileByPath(path.c_str(), mac::fsRdWrPerm, &entry.fileRef), mac::noErr);
        // Grows the 64-byte file to the full segment size, so every address the allocator hands
        // out lies inside it.
        EXPECT_EQ(mac::SetEOF(entry.fileRef, kSegmentBytes), mac::noErr);
        TheDataFile() = DataFileContext{};
        TheDataFile().native = native;
        TheDataFile().segments.push_back(entry);
        World().directory = mac::NewHandleClear(kTableDirectoryHeaderSize + kTableDirectoryEntrySize);
        mac::StoreLE16(mac::HandleData(World().directory), 1);
        World().index.directoryAddress = kUnsetDataAddress2;

        // Starts from the hooks already installed, so those not replaced here stay as they were.
        DataFileHooks file = GetDataFileHooks();
        file.allocateSpace = [](int32_t size, uint32_t* address) {
            State& w = World();
            // Rounds up to a multiple of 128 and takes at least 1 byte: sizes 0 and 100 both use
            // 128, and 129 uses 256. The first two requests of 100 bytes get addresses 4096 and
            // 4224.
            const uint32_t rounded = (uint32_t(std::max(size, 1)) + 127) & ~127u;
            // A block may end exactly at the segment's end. A refused request leaves the address,
            // the next free position and the recorded sizes untouched.
            if (w.noSpace || w.nextSpace + rounded > uint32_t(kSegmentBytes)) return false;
            *address = w.nextSpace;
            w.nextSpace += rounded;
            // Records the size asked for, not the rounded one.
            w.spaceSizes.push_back(size);
            return true;
        };
        file.tableDirectory = [] { return World().directory; };
        SetDataFileHooks(file);
        // The table's words live in the directory, so they are set once the
        // hook reaches it.
        SetTableFreeHead(1, kEmptyFreeChain);
        SetTableAddressDirectory(1, kUnsetDataAddress2);
        RecordTableHooks hooks;
        // Only number 1 exists; any other table or index gets null.
        hooks.runtimeEntry = [](int16_t table) { return table == 1 ? &World().runtime : nullptr; };
        hooks.indexEntry = [](int16_t index) { return index == 1 ? &World().index : nullptr; };
        hooks.transactionRecordCount = [](int16_t) { return World().transactionRecords; };
        hooks.purgeCache = [](int32_t) {
            ++World().purges;
            if (World().onPurge) World().onPurge();
        };
        hooks.flushDataCache = [](int16_t) { ++World().flushes; };
        hooks.reportDatabaseError = [](int16_t, int16_t error, int16_t, int32_t) { World().reported.push_back(error); };
        hooks.setCacheModified = [] {
            ++World().modifiedMarks;
            if (World().onModified) World().onModified();
        };
        SetRecordTableHooks(hooks);
    }

    ~AddressTableWorld() {
        // Allocation failures a test switched on are cleared first, so they cannot leak into the
        // cleanup or the next test.
        mac::FailAllocationAfter(0);
        mac::FailAllAllocations(false);
        // The caches and address memory go while the hooks, the directory handle and the open file
        // are still in place; the resets further down take those away.
        DisposeRecordCache(1);
        DisposeIndexPageCache();
        DropAddressTableMemory(1);
        DropIndexAddressMemory(1);
        if (World().directory) mac::DisposeHandle(World().directory);
        // Must run before the context is reset, which would lose the file references. The folder
        // member is destroyed after this body, so the file is closed by then.
        for (const SegmentEntry& s : TheDataFile().segments) mac::FSClose(s.fileRef);
        TheDataFile() = DataFileContext{};
        ResetDataFileHooks();
        ResetRecordTables();
        ResetRecordCaches();
        ResetCachePurge();
        SetLastToolboxError(0);
        World() = State{};
    }
    AddressTableWorld(const AddressTableWorld&) = delete;
    AddressTableWorld& operator=(const AddressTableWorld&) = delete;

    // Two 32-bit words straight from the file, in machine order.
    static void ReadFileWords(uint32_t address, int32_t offset, int32_t* first, int32_t* second) {
        uint8_t bytes[8] = {};
        int32_t count = 8;
        const int16_t ref = TheDataFile().segments[0].fileRef;
        // Clears the low six bits of the address before adding the offset: address 4101 with
        // offset 8 reads at 4104.
        mac::SetFPos(ref, mac::fsFromStart, int64_t(address & ~63u) + offset);
        mac::FSRead(ref, &count, bytes);
        // Words are big-endian in the file unless the data file was built as native.
        const bool big = !TheDataFile().native;
        *first = int32_t(mac::Load32(bytes, big));
        *second = int32_t(mac::Load32(bytes + 4, big));
    }

    // A new record number at the end of table 1, its slot written.
    static int32_t AppendRecord(int32_t address, int32_t size) {
        // The old count becomes the new number: with 5 slots the record is number 5 and the count
        // becomes 6.
        const int32_t number = TableSlotCount(1);
        SetTableSlotCount(1, number + 1);
        SetRecordAddress(number, 1, address, size);
        return number;
    }

private:
    TempFolder fFolder{"addresstables"};
};
