// The writes made outside the flush, cut short: a scripted run of records
// placed over a data file on disk (segment growth, then, with memory gone,
// the address tables' direct writes across a new page) is cut at each of its
// writes, and also torn inside that write at a 512-byte boundary, and the
// file is read back from disk. A file that claims to be clean is the file
// before the run; every other one is marked as being written.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/core/DataSegmentIO.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/datafile/DataFileWrites.h"
#include "engine/records/RecordAddressTables.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FileManager.h"
#include "tests/support/DataFiles.h"
#include "tests/support/TempFolder.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace {

using test_support::LoadInOrder16;

constexpr int32_t kCrashFirstRecord = 4070;
constexpr int32_t kCrashMemoryGoneAt = 4090;
constexpr int32_t kCrashLastRecord = 4110;  // past page 4096: a new page
constexpr int32_t kCrashSector = 512;

struct CrashWorld {
    Handle directory = 0;
    TableRuntimeEntry runtime{};
    std::vector<int16_t> reported;
    std::vector<int32_t> addresses;
};
CrashWorld& Crash() {
    static CrashWorld world;
    return world;
}

bool CrashNotInTransaction() { return false; }
bool CrashNotAutomatic() { return false; }
OSErr CrashVolumeFree(int32_t, uint64_t* bytes) {
    *bytes = uint64_t(1) << 32;
    return mac::noErr;
}
void CrashSpaceReport(int16_t, int16_t error) { Crash().reported.push_back(error); }

class RecordAddressCrashTest : public ::testing::TestWithParam<bool> {
protected:
    void SetUp() override { ASSERT_TRUE(fFolder.Ok()); }

    void TearDown() override {
        Close();
        mac::ClearFileCallFailures();
        mac::FailAllAllocations(false);
        ResetDataFileSpace();
        ResetDataFileHooks();
        ResetRecordTables();
        SetLastToolboxError(0);
    }

    std::string Path() const { return fFolder.Join("crash.Q7D"); }

    void Open() {
        Crash() = CrashWorld{};
        Crash().runtime.cachedRecordCount = -1;
        test_support::DataFileLayout layout;
        layout.native = GetParam();
        ASSERT_TRUE(test_support::OpenNewDataFile(Path(), layout));
        ResetDataFileSpace();
        StartDataFileSpace();
        SetDataFileSpaceHooks(
            {CrashNotInTransaction, nullptr, CrashNotAutomatic, CrashVolumeFree, CrashSpaceReport, nullptr});
        Crash().directory = mac::NewHandleClear(kTableDirectoryHeaderSize + kTableDirectoryEntrySize);
        mac::StoreLE16(mac::HandleData(Crash().directory), 1);
        DataFileHooks file = GetDataFileHooks();
        file.tableDirectory = [] { return Crash().directory; };
        SetDataFileHooks(file);
        ResetRecordTables();
        RecordTableHooks hooks;
        hooks.runtimeEntry = [](int16_t table) { return table == 1 ? &Crash().runtime : nullptr; };
        // The purge finds nothing to give: memory stays gone.
        hooks.purgeCache = [](int32_t) {};
        hooks.flushDataCache = [](int16_t) {};
        hooks.reportDatabaseError = [](int16_t, int16_t error, int16_t, int32_t) { Crash().reported.push_back(error); };
        hooks.reportRecordIOError = [](int16_t, int16_t error) { Crash().reported.push_back(error); };
        hooks.setCacheModified = [] {};
        SetRecordTableHooks(hooks);
        SetTableFreeHead(1, kEmptyFreeChain);
        SetTableAddressDirectory(1, kUnsetDataAddress2);
        SetTableSlotCount(1, kCrashFirstRecord);
    }

    void Close() {
        mac::FailAllAllocations(false);
        DropAddressTableMemory(1);
        test_support::CloseDataFile();
        if (Crash().directory != 0) mac::DisposeHandle(Crash().directory);
        Crash().directory = 0;
    }

    // Blocks placed for the records, their slots written; from
    // kCrashMemoryGoneAt on no memory can be had, so the slots, the pages
    // and the directory go to the file directly. True when nothing failed.
    bool RunScript() {
        bool ok = true;
        for (int32_t n = kCrashFirstRecord; n < kCrashLastRecord; ++n) {
            if (n == kCrashMemoryGoneAt) mac::FailAllAllocations(true);
            const int32_t address = AllocateDataFileSpace(100 + n % 7, 0, kAnySegment);
            if (address == -1) {
                ok = false;
                continue;
            }
            Crash().addresses.push_back(address);
            SetTableSlotCount(1, n + 1);
            SetRecordAddress(n, 1, address, 100 + n % 7);
            ok = ok && !RecordTableIOError();
        }
        mac::FailAllAllocations(false);
        return ok;
    }

    // The file after a run cut at its n-th write (0: not cut).
    std::vector<uint8_t> FileAfterCut(int32_t n, bool* completed = nullptr) {
        Open();
        if (n > 0) mac::FailFileCallAfter(mac::FileCallKind::kWrite, n, mac::dskFulErr, 1000000);
        const bool ok = RunScript();
        mac::ClearFileCallFailures();
        if (completed) *completed = ok && Crash().reported.empty();
        Close();
        return ReadWholeBytes(Path());
    }

    // A claim of clean means no change below the original end.
    void ExpectSound(const std::vector<uint8_t>& disk, const std::string& what) {
        ASSERT_GE(disk.size(), fOriginal.size()) << what;
        const uint8_t state = disk[kHeaderStateOffset];
        if (state == kDataFileClean) {
            EXPECT_TRUE(std::equal(fOriginal.begin(), fOriginal.end(), disk.begin())) << what;
        } else {
            EXPECT_EQ(state, kDataFileWriting) << what;
        }
    }

    TempFolder fFolder{"addresscrash"};
    std::vector<uint8_t> fOriginal;
};

INSTANTIATE_TEST_SUITE_P(ByteOrders, RecordAddressCrashTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Native" : "Swapped"; });

TEST_P(RecordAddressCrashTest, NoCutOrTornWriteLeavesACleanFileWithTablesAheadOfTheirBlocks) {
    Open();
    Close();
    fOriginal = ReadWholeBytes(Path());

    // The whole run, to know its writes: every slot reads back from the file.
    bool completed = false;
    {
        Open();
        completed = RunScript() && Crash().reported.empty();
        ASSERT_TRUE(completed);
        EXPECT_TRUE(IsDataFileMarkedDirty());
        for (int32_t n = kCrashFirstRecord; n < kCrashLastRecord; ++n) {
            int32_t size = 0;
            EXPECT_EQ(GetRecordAddress(n, 1, &size), Crash().addresses[size_t(n - kCrashFirstRecord)]) << n;
            EXPECT_EQ(size, 100 + n % 7) << n;
        }
        Close();
    }
    const std::vector<uint8_t> whole = ReadWholeBytes(Path());
    ExpectSound(whole, "whole run");

    std::vector<uint8_t> before = FileAfterCut(1);
    int32_t cuts = 0;
    for (int32_t n = 1; n < 200; ++n) {
        bool done = false;
        const std::vector<uint8_t> after = FileAfterCut(n + 1, &done);
        ExpectSound(before, "cut at write " + std::to_string(n));
        // Write n torn: the sectors it changed, up to each 512-byte boundary.
        size_t lo = 0;
        const size_t common = std::min(before.size(), after.size());
        while (lo < common && before[lo] == after[lo]) ++lo;
        size_t hi = std::max(before.size(), after.size());
        while (hi > lo && hi <= common && before[hi - 1] == after[hi - 1]) --hi;
        // The file torn at each boundary in turn: each one is the one before
        // with the sectors up to the next boundary come, so that a write of
        // many sectors costs no copy of the whole file per sector.
        std::vector<uint8_t> torn = before;
        size_t come = lo;
        for (size_t b = (lo / kCrashSector + 1) * kCrashSector; b < hi; b += kCrashSector) {
            const size_t end = std::max(come, std::min(b, after.size()));
            if (torn.size() < end) torn.resize(end, 0);
            std::copy(after.begin() + std::ptrdiff_t(come), after.begin() + std::ptrdiff_t(end),
                      torn.begin() + std::ptrdiff_t(come));
            come = end;
            ExpectSound(torn, "write " + std::to_string(n) + " torn at " + std::to_string(b));
        }
        ++cuts;
        before = after;
        if (done) break;  // the cut came after the run's last write
        ASSERT_LT(n, 199) << "the run never completed";
    }
    EXPECT_GT(cuts, 3);
    EXPECT_EQ(before, whole);
}

}  // namespace
