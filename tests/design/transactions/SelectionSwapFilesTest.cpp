// Selection swap files and named-selection files on disk, in a private
// folder: the paged form's pages, resizing, the named files' names, cut and
// copy of a paged selection, and a swap that fails.
#include "design/transactions/SelectionSwapFiles.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/cache/CachePurge.h"
#include "engine/records/RecordBuffers.h"
#include "engine/selection/BitTables.h"
#include "engine/selection/NamedSelections.h"
#include "engine/selection/SelectionFiles.h"
#include "engine/selection/Selections.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/RecordStateWorld.h"
#include "tests/support/TempFolder.h"

namespace swap_files_test {

constexpr int16_t kT = RecordStateWorld::kTable;
// Takes a string literal whose first byte is its length, so "\x04kept" is a name of four
// characters. Where the name starts with a letter that is also a hex digit, as in "Clients" or
// "Dup", the literal is split after the length byte, or the escape would swallow that letter.
const uint8_t* P(const char* pascal) { return reinterpret_cast<const uint8_t*>(pascal); }

// A function-local static, because the hook that fills it captures nothing. Each report adds two
// entries, the action and then its error.
std::vector<int16_t>& Reports() {
    static std::vector<int16_t> reports;
    return reports;
}

class SelectionSwapFilesTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is set before the start, so the tests' files land in the temporary folder.
        // TheRunsFolderIsPrivate resets and starts again without this call.
        SetSelectionSwapFolder(fFolder.Path());
        StartSelectionSwapFiles();
        Reports().clear();
        RecordLanguageHooks hooks;
        hooks.reportActionError = [](int16_t action, int16_t error) {
            Reports().push_back(action);
            Reports().push_back(error);
        };
        SetRecordLanguageHooks(hooks);
        SetTableSlotCount(kT, 5000);
    }
    // Runs before the fixture's members are destroyed, so the temporary folder is still there when
    // the swap files are reset.
    void TearDown() override { ResetSelectionSwapFiles(); }

    RecordStateWorld fWorld;
    TempFolder fFolder{"swap"};

    // Looked up again at each call, since the same helpers run inside several processes, each with
    // a selection of its own.
    static TableSelectionEntry& E() { return *TableEntryOf(kT); }
    // A plain selection of n numbers (3 x position), then swapped.
    static void PagedSelection(int32_t n) {
        ResizeSelection(kT, n);
        for (int32_t p = 0; p < n; ++p) SetSelectedRecordNumber(p, kT, 3 * p);
        // -1 asks for no extra room. A failed assertion leaves only this helper, and the calling
        // test goes on.
        ASSERT_EQ(SwapSelectionToFile(kT, -1), 0);
        ASSERT_EQ(E().paged, 1);
    }
    std::string File(const std::string& name) const { return fFolder.Join(name); }
    // Names the file of the process that calls it, so a launched body and the test around it get
    // different names.
    static std::string SwapName() { return "1$" + std::to_string(GetCurrentProcessNumber()) + ".sel"; }
    // Copies four bytes in the machine's own byte order and checks no bounds: the string must hold
    // at least at + 4 bytes.
    static int32_t WordAt(const std::string& bytes, size_t at) {
        int32_t v = 0;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
};

TEST_F(SelectionSwapFilesTest, APagedSelectionHasItsPagesInItsFile) {
    // One number more than a page holds: 1024 numbers of 4 bytes fill 4,096 bytes, and position
    // 1024 opens the second page.
    PagedSelection(1025);
    EXPECT_EQ(PageTableEntries(E().selection), 2);
    const std::string bytes = ReadWholeFile(File(SwapName()));
    // The 4,100 bytes of numbers round up to nine blocks of 512, 4,608 bytes, and the 4,106 bytes
    // after them make 8,714.
    EXPECT_EQ(bytes.size(), size_t((1025 * 4 + 511) / 512 * 512 + 4106));
    EXPECT_EQ(WordAt(bytes, 1024 * 4), 3 * 1024);
    EXPECT_EQ(WordAt(bytes, 1024 * 4 + 4), 0);
    for (int32_t p : {0, 1023, 1024, 7}) EXPECT_EQ(GetSelectedRecordNumber(p, kT), 3 * p);
    // A written page goes to the file at page x 4,096 when the selection is cut.
    SetSelectedRecordNumber(1024, kT, 99);
    EXPECT_EQ(GetSelectedRecordNumber(1024, kT), 99);
    ResizeSelection(kT, 1024);
    // The table has count / 1024 + 1 entries, so an exact multiple keeps one more than its numbers
    // fill: 1024 gives 2, and 2100 below gives 3.
    EXPECT_EQ(PageTableEntries(E().selection), 2);
    EXPECT_EQ(E().recordCount, 1024);
    EXPECT_TRUE(std::filesystem::exists(File(SwapName())));
    ResizeSelection(kT, 2100);
    EXPECT_EQ(PageTableEntries(E().selection), 3);
    // Positions gained by growing read as 0 until they are set.
    EXPECT_EQ(GetSelectedRecordNumber(2099, kT), 0);
    // Emptying the selection deletes its file and ends the paged form. Other tests use the same
    // call to clean up.
    ResizeSelection(kT, 0);
    EXPECT_FALSE(std::filesystem::exists(File(SwapName())));
    EXPECT_EQ(E().paged, 0);
}

TEST_F(SelectionSwapFilesTest, ASelectionThatCannotGrowInMemoryGoesToItsFile) {
    // A set of few members of a large table: its selection is the array
    // of their numbers.
    SetTableSlotCount(kT, 100000);
    Handle bits = NewRecordBlock(0, kSelectionBlockKind);
    // At one bit per record the set needs about 12,500 bytes, so it is sized before the 8,192-byte
    // limit below is installed.
    ASSERT_TRUE(ResizeSetForTable(bits, kT));
    ClearBitTable(bits, kT);
    // Every 40th record gives 2500 members, 0 to 99960. Their numbers take 10,000 bytes, more than
    // the limit allows.
    for (int32_t r = 0; r < 100000; r += 40) SetBit(mac::HandleData(bits), r);
    // Blocks of selections cannot grow beyond 8 KB here.
    RecordStorageHooks storage = GetRecordStorageHooks();
    storage.setCacheBlockSize = [](Handle block, int32_t size) {
        if (size > 8192) return false;
        mac::SetHandleSize(block, size);
        return mac::MemError() == 0;
    };
    SetRecordStorageHooks(storage);
    SelectionFromSet(bits, kT);
    DisposeRecordBlock(bits);
    EXPECT_EQ(E().paged, 1);
    EXPECT_EQ(E().recordCount, 2500);
    EXPECT_EQ(PageTableEntries(E().selection), 3);
    // Positions on both sides of each page boundary, so a page written or read at the wrong place
    // shows up.
    for (int32_t p : {0, 1023, 1024, 2047, 2048, 2499}) EXPECT_EQ(GetSelectedRecordNumber(p, kT), 40 * p) << p;
    const std::string bytes = ReadWholeFile(File(SwapName()));
    EXPECT_EQ(WordAt(bytes, 2048 * 4), 2048 * 40);
    ResizeSelection(kT, 0);
    ResetRecordStorage();
}

TEST_F(SelectionSwapFilesTest, TheRunsFolderIsPrivate) {
    ResetSelectionSwapFiles();
    StartSelectionSwapFiles();
    // Kept as a copy, because the path is still needed after the reset. It ends with a separator,
    // as the file name is appended to it directly below.
    const std::string folder = SelectionSwapFolder();
    struct stat st {};
    ASSERT_EQ(stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    PagedSelection(3);
    struct stat file {};
    ASSERT_EQ(stat((folder + SwapName()).c_str(), &file), 0);
    EXPECT_EQ(file.st_mode & 0077, 0u);
    ResizeSelection(kT, 0);
    // TearDown resets once more after this, so a reset must bear being repeated.
    ResetSelectionSwapFiles();
    EXPECT_FALSE(std::filesystem::exists(folder));
}

TEST_F(SelectionSwapFilesTest, CopyingAPagedSelectionMakesNothing) {
    PagedSelection(10);
    EXPECT_EQ(CopyToNamedSelection(P("\x07"
                                     "Clients"),
                                   kT),
              0u);
    // The whole list is compared, so the refusal must be reported exactly once.
    EXPECT_EQ(Reports(), (std::vector<int16_t>{kNamedSelectionCopyAction, -108}));
    EXPECT_EQ(FindNamedSelection(P("\x07"
                                   "Clients"),
                                 nullptr),
              0u);
    EXPECT_EQ(E().recordCount, 10);
}

TEST_F(SelectionSwapFilesTest, CuttingAPagedSelectionRenamesItsFileForTheProcess) {
    ProcessHarness harness;
    bool done = false;
    std::vector<int32_t> back;
    bool namedFile = false, swapGone = false, swapBack = false;
    // Processes 1 and 2 first, so that the third is process 3.
    int16_t process = 0;
    // The body is empty because the condition does the launching. A launch that returns 0 also
    // ends the loop, and the assertion below then stops the test.
    while (process < 3 && (process = harness.Launch([] {})) != 0) {
    }
    ASSERT_EQ(process, 3);
    harness.RunUntil([] { return false; }, 5);
    harness.Launch([&] {
        PagedSelection(1030);
        // Position 1029 lies in the second page. The cut has to carry this change along, or 3087
        // would come back instead of 7777.
        SetSelectedRecordNumber(1029, kT, 7777);  // a changed page in memory
        CutToNamedSelection(P("\x07"
                              "Clients"),
                            kT);
        // Looked at before the selection is used again, since that gives the file its swap name
        // back.
        namedFile = std::filesystem::exists(File("Clients." + std::to_string(GetCurrentProcessNumber())));
        swapGone = !std::filesystem::exists(File(SwapName()));
        EXPECT_EQ(UseNamedSelection(P("\x07"
                                      "Clients")),
                  kT);
        swapBack = std::filesystem::exists(File(SwapName()));
        for (int32_t p : {0, 1024, 1029}) back.push_back(GetSelectedRecordNumber(p, kT));
        ResizeSelection(kT, 0);
        done = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return done; }, 200));
    EXPECT_TRUE(namedFile);
    EXPECT_TRUE(swapGone);
    EXPECT_TRUE(swapBack);
    EXPECT_EQ(back, (std::vector<int32_t>{0, 3 * 1024, 7777}));
}

TEST_F(SelectionSwapFilesTest, AProcessThatEndsLeavesNoFiles) {
    ProcessHarness harness;
    bool paged = false;
    const int16_t process = harness.Launch([&] {
        PagedSelection(2000);
        ResizeSelection(kT, 3000);
        // The cut frees the table's swap name, so the next paged selection makes a second file.
        // Neither is disposed of here: the end of the process must remove both.
        CutToNamedSelection(P("\x04kept"), kT);
        PagedSelection(10);
        paged = true;
    });
    ASSERT_NE(process, 0);
    ASSERT_TRUE(harness.RunUntil([&] { return paged && !IsProcessAlive(process); }, 200));
    harness.RunUntil([] { return false; }, 5);
    EXPECT_TRUE(std::filesystem::is_empty(fFolder.Path()));
}

// The purge's last step: every process's loaded pages go to its own swap
// file (a changed one written first) and come back when read; then one
// plain selection of another process becomes paged; and the file the
// running code had open is open again after.
TEST_F(SelectionSwapFilesTest, ThePurgePagesTheProcessesSelectionsOut) {
    ProcessHarness harness;
    int32_t ready = 0, finished = 0;
    bool purged = false;
    struct Seen {
        bool pagesGone = false, paged = false;
        std::vector<int32_t> back;
    } seenA, seenB;
    const int16_t a = harness.Launch([&] {
        PagedSelection(3000);
        // One read in each of the three pages: 1500 / 1024 is 1 and 2999 / 1024 is 2.
        for (int32_t p : {0, 1500, 2999}) GetSelectedRecordNumber(p, kT);
        SetSelectedRecordNumber(2999, kT, 7777);
        ++ready;
        // The process has to stay alive here, as its end would take its selection and file with
        // it.
        ProcessHarness::WaitUntil([&] { return purged; });
        seenA.pagesGone = true;
        // The pages are checked before any number is read, because a read loads its page again.
        for (int32_t p = 0; p < PageTableEntries(E().selection); ++p)
            if (PageAt(E().selection, p) != 0) seenA.pagesGone = false;
        for (int32_t p : {0, 1500, 2999}) seenA.back.push_back(GetSelectedRecordNumber(p, kT));
        ResizeSelection(kT, 0);
        ++finished;
    });
    const int16_t b = harness.Launch([&] {
        ResizeSelection(kT, 2000);
        for (int32_t p = 0; p < 2000; ++p) SetSelectedRecordNumber(p, kT, p + 5);
        ++ready;
        ProcessHarness::WaitUntil([&] { return purged; });
        seenB.paged = E().paged == 1;
        for (int32_t p : {0, 1024, 1999}) seenB.back.push_back(GetSelectedRecordNumber(p, kT));
        ResizeSelection(kT, 0);
        ++finished;
    });
    ASSERT_NE(a, 0);
    ASSERT_NE(b, 0);
    ASSERT_TRUE(harness.RunUntil([&] { return ready == 2; }));
    // Gives the main process an open swap file, which the step must leave open again after working
    // on the others' files.
    PagedSelection(10);
    ASSERT_EQ(OpenSelectionFileProcess(), GetCurrentProcessNumber());
    const auto step = GetCachePurgeHooks().pageOutSelections;
    ASSERT_NE(step, nullptr);
    // Asks for 1 GB, far more than these selections hold, so the step cannot stop early.
    EXPECT_GT(step(1 << 30), 0);
    EXPECT_EQ(OpenSelectionFileTable(), kT);
    EXPECT_EQ(OpenSelectionFileProcess(), GetCurrentProcessNumber());
    // The name is built from the launched process's number, since SwapName() would give the main
    // process's file here.
    const std::string fileA = ReadWholeFile(File("1$" + std::to_string(a) + ".sel"));
    ASSERT_GE(fileA.size(), size_t(3000 * 4));
    EXPECT_EQ(WordAt(fileA, 2999 * 4), 7777);
    const std::string fileB = ReadWholeFile(File("1$" + std::to_string(b) + ".sel"));
    ASSERT_GE(fileB.size(), size_t(2000 * 4));
    EXPECT_EQ(WordAt(fileB, 1999 * 4), 2004);
    // Nothing is left in memory to let go.
    EXPECT_EQ(step(1 << 30), 0);
    purged = true;
    ASSERT_TRUE(harness.RunUntil([&] { return finished == 2; }));
    EXPECT_TRUE(seenA.pagesGone);
    EXPECT_EQ(seenA.back, (std::vector<int32_t>{0, 4500, 7777}));
    EXPECT_TRUE(seenB.paged);
    EXPECT_EQ(seenB.back, (std::vector<int32_t>{5, 1029, 2004}));
    EXPECT_EQ(GetSelectedRecordNumber(9, kT), 27);
    ResizeSelection(kT, 0);
}

TEST_F(SelectionSwapFilesTest, NamedSelectionFileNamesStayInTheFolder) {
    struct Case {
        const char* name;
        int16_t number;
        const char* file;
    };
    // One character that may not stand in a file name turns the whole name into hex after a "%":
    // in "../x" even the x becomes 78. Spaces and hyphens are kept, and an empty name leaves the
    // "%" alone.
    for (const Case& c : {Case{"\x07"
                               "Clients",
                               3, "Clients.3"},
                          Case{"\x04../x", 3, "%2E2E2F78.3"}, Case{"\x08My set-1", 0, "My set-1.0"},
                          Case{"\x03<>a", 0, "%3C3E61.0"}, Case{"\x00", 2, "%.2"}}) {
        EXPECT_EQ(NamedSelectionFileName(P(c.name), c.number), c.file) << c.name;
    }
}

TEST_F(SelectionSwapFilesTest, ANameWithAPathStaysInTheFolder) {
    PagedSelection(5);
    CutToNamedSelection(P("\x04../x"), kT);
    const std::string number = std::to_string(GetCurrentProcessNumber());
    EXPECT_TRUE(std::filesystem::exists(File("%2E2E2F78." + number)));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(fFolder.Path()).parent_path() / ("x." + number)));
    EXPECT_EQ(UseNamedSelection(P("\x04../x")), kT);
    EXPECT_EQ(GetSelectedRecordNumber(4, kT), 12);
    ResizeSelection(kT, 0);
    EXPECT_TRUE(std::filesystem::is_empty(fFolder.Path()));
}

TEST_F(SelectionSwapFilesTest, ACutNeverReplacesAnotherFile) {
    WriteWholeFile(File("Clients.0"), "keep");
    PagedSelection(5);
    CutToNamedSelection(P("\x09<>Clients"), kT);
    // "<>" names the interprocess selection: its file would be "%3C3E...": no clash.
    EXPECT_EQ(ReadWholeFile(File("Clients.0")), "keep");
    ResizeSelection(kT, 0);
    PagedSelection(5);
    // Takes the very name the cut would rename to, so the cut has to give up.
    WriteWholeFile(File("Dup." + std::to_string(GetCurrentProcessNumber())), "keep");
    CutToNamedSelection(P("\x03"
                          "Dup"),
                        kT);
    EXPECT_EQ(ReadWholeFile(File("Dup." + std::to_string(GetCurrentProcessNumber()))), "keep");
    EXPECT_EQ(FindNamedSelection(P("\x03"
                                   "Dup"),
                                 nullptr),
              0u);
    EXPECT_EQ(E().paged, 1);  // the selection stays the table's
    EXPECT_EQ(GetSelectedRecordNumber(4, kT), 12);
}

TEST_F(SelectionSwapFilesTest, AFailedSwapKeepsTheSelectionInMemory) {
    ResizeSelection(kT, 3);
    for (int32_t p = 0; p < 3; ++p) SetSelectedRecordNumber(p, kT, p + 1);
    // This folder is never created, so no file can be opened in it.
    SetSelectionSwapFolder(fFolder.Join("missing"));
    EXPECT_NE(SwapSelectionToFile(kT, -1), 0);
    EXPECT_EQ(E().paged, 0);
    EXPECT_EQ(OpenSelectionFileTable(), 0);
    EXPECT_EQ(GetSelectedRecordNumber(2, kT), 3);
    // A failed open records no open file either.
    EXPECT_NE(OpenSelectionFile(kT), 0);
    EXPECT_EQ(OpenSelectionFileTable(), 0);
}

TEST_F(SelectionSwapFilesTest, ASwapLeavesRoomForTheAskedCount) {
    ResizeSelection(kT, 2);
    SetSelectedRecordNumber(0, kT, 5);
    SetSelectedRecordNumber(1, kT, 6);
    ASSERT_EQ(SwapSelectionToFile(kT, 3000), 0);
    EXPECT_EQ(PageTableEntries(E().selection), 3000 / 1024 + 1);
    const std::string bytes = ReadWholeFile(File(SwapName()));
    // The numbers, the zero blocks of the room asked for, then 4,096 + 10 zero bytes.
    EXPECT_EQ(bytes.size(), size_t(8 + (2998 * 4 + 511) / 512 * 512 + 4106));
    EXPECT_EQ(WordAt(bytes, 4), 6);
    EXPECT_EQ(OpenSelectionFile(kT), 0);  // already open: nothing to do
    EXPECT_EQ(OpenSelectionFileTable(), kT);
}

}  // namespace swap_files_test
