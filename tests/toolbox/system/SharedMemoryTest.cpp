// Shared memory between programs: the header and mapping size, clipping,
// the counters, read-only blocks seen from another program, names, the
// lifetime of a block, and a mutex holder that dies.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>

#include "platform/os/SharedMemory.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/strings/VString.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/VSharedMemory.h"
#include "toolbox/system/memory/VMemoryMgr.h"

namespace {

using test_support::AnsiText;

// These names are visible to the whole machine. The process id keeps two runs of the tests at the
// same time from meeting in one block.
std::string UniqueName(const char* what) { return "q7test_" + std::to_string(getpid()) + "_" + what; }

// A block holding bytes.
struct Block {
    // The handle lives as long as this object, so it is disposed of even when an assertion leaves
    // a test early.
    explicit Block(const std::string& bytes) {
        h = DefaultMemoryMgr()->NewBlockFromData(bytes.data(), uint32_t(bytes.size()));
    }
    ~Block() { DefaultMemoryMgr()->DisposeBlock(h); }
    Handle h = 0;
};

// Asks for the size first and reads exactly that much from offset 0; a short read is reported as a
// failure.
std::string ReadAll(const VSharedMemory& shm) {
    std::string out(shm.GetDataSize(nullptr), '\0');
    EXPECT_EQ(shm.Read(out.data(), uint32_t(out.size()), 0), out.size());
    return out;
}

// Looks through the system layer, so no further VSharedMemory holder comes into being that could
// keep the name alive.
bool Exists(const std::string& name) {
    int32_t fd = -1;
    bool there = os::OpenSharedObject(name, &fd) == 0;
    os::CloseSharedObject(&fd);
    return there;
}

// Runs body in a forked child and answers its exit code.
template <typename F>
int RunInChild(F body) {
    pid_t pid = fork();
    if (pid == 0) {
        int code = body();
        // _exit ends the child without destructors or exit handlers. The copies of the parent's
        // objects in the child are therefore not torn down, which could otherwise release the
        // block under test.
        _exit(code);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // Death by a signal answers 100 plus its number, for example 111 for signal 11, which stays
    // apart from the small codes that the bodies return.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

}  // namespace

TEST(SharedMemory, CreatedBlockHasItsHeaderAndPaddedMapping) {
    std::string name = UniqueName("size");
    Block data("0123456789");
    bool ok = false;
    VSharedMemory shm(AnsiText(name), data.h, 0, &ok);
    ASSERT_TRUE(ok);
    // Starts at a value that is not expected, so the 0 below must have been written by the call.
    uint32_t ro = 7;
    EXPECT_EQ(shm.GetDataSize(&ro), 10u);
    EXPECT_EQ(ro, 0u);
    EXPECT_EQ(ReadAll(shm), "0123456789");
    // The data follow 8 header bytes. Ten bytes are padded to 16, which gives 24, the same as for
    // a full 16; no data leaves just the 8.
    EXPECT_EQ(VSharedMemory::MappingSize(10), 24u);
    EXPECT_EQ(VSharedMemory::MappingSize(0), 8u);
    EXPECT_EQ(VSharedMemory::MappingSize(16), 24u);

    int32_t fd = -1;
    // Opening the object directly shows the raw bytes that another program would map, without the
    // class in between.
    ASSERT_EQ(os::OpenSharedObject(name, &fd), 0);
    int64_t size = 0;
    EXPECT_EQ(os::GetSharedObjectSize(fd, &size), 0);
    EXPECT_EQ(size, 24);
    void* view = nullptr;
    ASSERT_EQ(os::MapSharedObject(fd, 24, false, &view), 0);
    // The length 10 comes first, lowest byte first, then four zero bytes, then the data from
    // offset 8.
    const uint8_t expect[12] = {10, 0, 0, 0, 0, 0, 0, 0, '0', '1', '2', '3'};
    EXPECT_EQ(std::memcmp(view, expect, sizeof expect), 0);
    os::UnmapSharedObject(view, 24);
    os::CloseSharedObject(&fd);

    // The mutex object carries the block's name and the suffix.
    EXPECT_EQ(VSharedMemory::MutexName("Data1"), "Data1_mx");
    os::SharedMutexObject mx;
    // The mutex is opened without creating it, so success means that the block made it under this
    // name.
    EXPECT_EQ(os::OpenSharedMutex(name + "_mx", false, &mx), 0);
    os::CloseSharedMutex(&mx);
}

TEST(SharedMemory, TakenMissingAndBadNamesFailWithoutChangingAnything) {
    std::string name = UniqueName("twice");
    Block first("first!"), second("second");
    bool ok = false;
    VSharedMemory shm(AnsiText(name), first.h, 0, &ok);
    ASSERT_TRUE(ok);
    {
        VSharedMemory again(AnsiText(name), second.h, 1, &ok);
        EXPECT_FALSE(ok);
        // A failed creation leaves an object that can still be called: it reports no data and
        // writes nothing.
        EXPECT_EQ(again.GetDataSize(nullptr), 0u);
        EXPECT_EQ(again.Write("x", 1, 0), 0u);
    }
    // Neither the second contents nor the second read-only value reached the existing block.
    EXPECT_EQ(ReadAll(shm), "first!");
    VSharedMemory opened(AnsiText(name), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ReadAll(opened), "first!");

    std::string missing = UniqueName("missing");
    VSharedMemory none(AnsiText(missing), &ok);
    EXPECT_FALSE(ok);
    // Looking for a missing block must not leave a mutex object behind under that name.
    EXPECT_FALSE(Exists(missing + "_mx"));

    // The long name has 253 characters; with the three of "_mx" it makes 256, one more than a
    // Linux file name may have. So the limit has to leave room for the suffix.
    for (const std::string& bad : {std::string(), std::string("a/b"), std::string(253, 'n'), std::string("..")}) {
        VSharedMemory made(AnsiText(bad), first.h, 0, &ok);
        EXPECT_FALSE(ok) << bad;
        VSharedMemory open(AnsiText(bad), &ok);
        EXPECT_FALSE(ok) << bad;
    }
    // A zero handle as data is refused, and the name is not left behind.
    VSharedMemory noData(AnsiText(UniqueName("null")), 0, 0, &ok);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(Exists(UniqueName("null")));
}

TEST(SharedMemory, TransfersAreClippedToTheData) {
    Block data("0123456789");
    bool ok = false;
    VSharedMemory shm(AnsiText(UniqueName("clip")), data.h, 0, &ok);
    ASSERT_TRUE(ok);
    // Four of the ten bytes lie after offset 6, so "ABCD" is written, "EFGH" is dropped, and the
    // count says 4.
    EXPECT_EQ(shm.Write("ABCDEFGH", 8, 6), 4u);
    EXPECT_EQ(ReadAll(shm), "012345ABCD");
    char buffer[16] = {};
    EXPECT_EQ(shm.Read(buffer, 8, 6), 4u);
    EXPECT_EQ(std::string(buffer, 4), "ABCD");
    // Offsets beyond the data and negative counts move nothing.
    EXPECT_EQ(shm.Write("Z", 1, 11), 0u);
    EXPECT_EQ(shm.Read(buffer, 1, 11), 0u);
    // A count with the top bit set is taken as negative and moves nothing. Treated as a large
    // unsigned number it would be clipped to 10 bytes instead.
    EXPECT_EQ(shm.Write("Z", 0x80000000u, 0), 0u);
    EXPECT_EQ(shm.Read(buffer, 0xFFFFFFFFu, 0), 0u);
    // Offset 10 is the end of the data: zero bytes remain, so nothing is moved there either.
    EXPECT_EQ(shm.Write("Z", 1, 10), 0u);
    EXPECT_EQ(ReadAll(shm), "012345ABCD");
}

TEST(SharedMemory, CountersActAtTheNextMultipleOfFour) {
    bool ok = false;
    Block ten(std::string(10, '\0'));
    VSharedMemory small(AnsiText(UniqueName("c10")), ten.h, 0, &ok);
    ASSERT_TRUE(ok);
    // Offset 5 moves up to 8, and a counter there would need bytes 8 to 11 of a block of 10. Both
    // calls answer 0 and the data stay as they were.
    EXPECT_EQ(small.SetLong(99, 5), 0);
    EXPECT_EQ(small.GetLong(5), 0);
    EXPECT_EQ(ReadAll(small), std::string(10, '\0'));

    // The length is given because the text contains zero bytes. As 32-bit numbers the block holds
    // 0, 1 and 5 at offsets 0, 4 and 8.
    Block twelve(std::string("\0\0\0\0\x01\0\0\0\x05\0\0\0", 12));
    VSharedMemory shm(AnsiText(UniqueName("c12")), twelve.h, 0, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(shm.GetLong(4), 1);
    // Offset 5 again means 8. The answer is the value before the change, 5, and -2 is stored.
    EXPECT_EQ(shm.SetLong(-2, 5), 5);
    EXPECT_EQ(shm.GetLong(8), -2);
    // Offset 7 also means 8. The old value -2 is answered and -2 + 10 = 8 is stored.
    EXPECT_EQ(shm.AddLong(10, 7), -2);
    EXPECT_EQ(shm.GetLong(8), 8);
    EXPECT_EQ(ReadAll(shm).substr(8), std::string("\x08\0\0\0", 4));
    EXPECT_EQ(shm.AddLong(1, 0xFFFFFFFFu), 0);
}

TEST(SharedMemory, AnotherProgramSeesTheDataAndHonoursReadOnly) {
    struct Case {
        uint32_t readOnly;
        uint32_t childWrites;
    };
    // Both nonzero values, 1 and 2, keep the other program from writing. The exact value must
    // still reach it, so it cannot be reduced to yes or no.
    for (const Case& c : {Case{0, 3}, Case{1, 0}, Case{2, 0}}) {
        std::string name = UniqueName("ro") + std::to_string(c.readOnly);
        Block data("abcdefgh");
        bool ok = false;
        VSharedMemory shm(AnsiText(name), data.h, c.readOnly, &ok);
        ASSERT_TRUE(ok);
        EXPECT_EQ(shm.Write("XY", 2, 0), 2u);  // the creator may always write
        // Test macros in the child would not reach the parent's results. Each step has its own
        // exit code instead, so the parent's message shows which one failed.
        int code = RunInChild([&] {
            bool opened = false;
            VSharedMemory other(AnsiText(name), &opened);
            if (!opened) return 1;
            uint32_t ro = 0;
            if (other.GetDataSize(&ro) != 8 || ro != c.readOnly) return 2;
            char b[8];
            if (other.Read(b, 8, 0) != 8 || std::memcmp(b, "XYcdefgh", 8) != 0) return 3;
            if (other.Write("123", 3, 5) != c.childWrites) return 4;
            // The first four bytes "XYcd" read as 0x64635958, lowest byte first. Adding answers
            // this old value; setting then answers one more if the addition took effect, or the
            // same number in a read-only block. The addition has to run first.
            if (other.AddLong(1, 0) != 0x64635958 || other.SetLong(0, 0) != 0x64635958 + (c.readOnly ? 0 : 1)) {
                return 5;
            }
            return 0;
        });
        EXPECT_EQ(code, 0) << c.readOnly;
        // In the writable block the first four bytes were set to 0, "e" was left alone and "123"
        // went to offset 5. The read-only blocks keep just the creator's change.
        EXPECT_EQ(ReadAll(shm), c.readOnly ? "XYcdefgh" : std::string("\0\0\0\0e123", 8)) << c.readOnly;
    }
}

TEST(SharedMemory, AHolderThatDiesDoesNotBlockTheNext) {
    std::string name = UniqueName("dead");
    Block data("12345678");
    bool ok = false;
    VSharedMemory shm(AnsiText(name), data.h, 0, &ok);
    ASSERT_TRUE(ok);
    int code = RunInChild([&] {
        os::SharedMutexObject mx;
        if (os::OpenSharedMutex(name + "_mx", false, &mx) != 0) return 1;
        // The child exits straight after this without unlocking, so the mutex is left with a dead
        // owner.
        if (os::LockSharedMutex(mx, 1000) != 0) return 2;
        return 0;  // ends while holding it
    });
    ASSERT_EQ(code, 0);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(shm.Write("ab", 2, 0), 2u);
    // The time limit shows that the write took the mutex over and did not sit out a long wait
    // first.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    EXPECT_EQ(ReadAll(shm), "ab345678");
}

TEST(SharedMemory, TheBlockLivesWhileAnyHolderDoes) {
    std::string name = UniqueName("life");
    Block data("life");
    bool ok = false;
    auto creator = std::make_unique<VSharedMemory>(AnsiText(name), data.h, 0, &ok);
    ASSERT_TRUE(ok);
    auto opener = std::make_unique<VSharedMemory>(AnsiText(name), &ok);
    ASSERT_TRUE(ok);
    // The creator goes first on purpose: the name must stay while the opener remains, so it cannot
    // be tied to whoever made the block.
    creator.reset();
    EXPECT_TRUE(Exists(name));
    // Opening by name still works with the creator gone, and the new holder keeps the block alive
    // once the opener leaves too.
    VSharedMemory third(AnsiText(name), &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(ReadAll(third), "life");
    opener.reset();
    EXPECT_TRUE(Exists(name));
    EXPECT_EQ(ReadAll(third), "life");
}

TEST(SharedMemory, NamesAreGoneWhenTheLastHolderLetsGo) {
    std::string name = UniqueName("gone");
    Block data("x");
    bool ok = false;
    {
        VSharedMemory shm(AnsiText(name), data.h, 0, &ok);
        ASSERT_TRUE(ok);
    }
    EXPECT_FALSE(Exists(name));
    EXPECT_FALSE(Exists(name + "_mx"));
    // The name is free again.
    VSharedMemory again(AnsiText(name), data.h, 0, &ok);
    // Creation fails on a name in use, so success here confirms that nothing was left of the first
    // block.
    EXPECT_TRUE(ok);
}

TEST(SharedMemory, AMemoryManagerCopiesANamedBlockOnceTheReaderIsInstalled) {
    const std::string name = UniqueName("manager");
    Block data("shared bytes");
    bool ok = false;
    VSharedMemory shm(AnsiText(name), data.h, 0, &ok);
    ASSERT_TRUE(ok);
    VMemoryMgr* m = DefaultMemoryMgr();
    // The reader is shared by the whole program. It is taken out to start from a known state, and
    // the former one goes back at the end.
    const SharedBlockReader previous = SetSharedBlockReader(nullptr);

    // The block exists, but without a reader the manager cannot reach it and gives the same error
    // as for a missing name.
    EXPECT_EQ(m->NewBlockFromSharedMemory(AnsiText(name)), 0u);
    EXPECT_EQ(m->GetLastError(), kSharedMemoryBlockMissing);

    InstallSharedMemoryBlocks();
    Handle copy = m->NewBlockFromSharedMemory(AnsiText(name));
    ASSERT_NE(copy, 0u);
    // Success sets the error back to 0 after the failure above.
    EXPECT_EQ(m->GetLastError(), 0);
    ASSERT_EQ(m->GetBlockSize(copy), 12u);
    EXPECT_EQ(std::memcmp(mac::HandleData(copy), "shared bytes", 12), 0);
    // The copy belongs to the caller and is disposed of separately from the shared block.
    m->DisposeBlock(copy);
    // Reading let go of the block again: its creator still holds it.
    EXPECT_TRUE(Exists(name));
    EXPECT_EQ(ReadAll(shm), "shared bytes");

    EXPECT_EQ(m->NewBlockFromSharedMemory(AnsiText(UniqueName("never-made"))), 0u);
    EXPECT_EQ(m->GetLastError(), kSharedMemoryBlockMissing);

    // Memory that runs out on the way gives no block and keeps nothing; an
    // allocation that is not needed for the copy may fail unnoticed.
    const VText text = AnsiText(name);
    // Counted after the name has been built, so that its own memory is not mistaken for a leak.
    const int32_t handles = mac::LiveHandleCount();
    bool refused = false;
    // Each round makes a later allocation fail. Early rounds hit one that the copy needs; later
    // ones hit a dispensable one or none, so both outcomes have to occur.
    for (int32_t n = 1; n <= 20; ++n) {
        {
            // The failure is lifted at the end of this block, before the checks, which may need
            // memory themselves.
            mac::ScopedAllocationFailure fail(n);
            copy = m->NewBlockFromSharedMemory(text);
        }
        if (!copy) {
            refused = true;
            EXPECT_EQ(m->GetLastError(), kSharedMemoryBlockMissing) << n;
            // A refused copy must also give back whatever it had allocated before the failure.
            EXPECT_EQ(mac::LiveHandleCount(), handles) << n;
            continue;
        }
        EXPECT_EQ(m->GetLastError(), 0) << n;
        EXPECT_EQ(std::memcmp(mac::HandleData(copy), "shared bytes", 12), 0) << n;
        m->DisposeBlock(copy);
    }
    EXPECT_TRUE(refused);
    // The handle has already been disposed of; only its number is looked at here.
    EXPECT_NE(copy, 0u);  // the last attempt failed nothing it needed
    SetSharedBlockReader(previous);
}
