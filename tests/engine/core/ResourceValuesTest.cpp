// One-value settings: structure values on a real structure file reopened
// from disk, preferences values in a real resource file of the toolbox layer,
// the counted open of the preferences file and the failures of a write.
#include "engine/core/ResourceValues.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr mac::ResType kTest = mac::FourCharCode("TEST");

int16_t OpenPlainResFile(std::string_view path) { return mac::OpenResourceFile(path); }

// Ids choose the place: negative ones go to the structure file, which the pseudo resource manager
// handles, and the others to the preferences file of the toolbox layer. Each test makes the files
// it needs, so the case without a file can be tested as well.
class ResourceValues : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        InitPseudoResManager();
    }
    void TearDown() override { ShutdownPseudoResManager(); }

    std::string StructurePath() const { return fFolder.Join("base.Q7B"); }
    // Leaves the new file open and current. The test closes it, or passes the reference to
    // ReopenStructure and goes on with the one that returns, since the old one is closed.
    int16_t CreateStructure() {
        const int16_t ref =
            PseudoCreateResFileAt(StructurePath().c_str(), mac::FourCharCode("BAS5"), mac::FourCharCode("Q7>6"));
        EXPECT_GT(ref, 0);
        PseudoUseResFile(ref);
        return ref;
    }
    // Closed without a further update, so only what reached the disk is seen.
    int16_t ReopenStructure(int16_t ref) {
        PseudoCloseResFile(ref, false);
        const int16_t again = PseudoOpenResFileAt(StructurePath().c_str());
        EXPECT_GT(again, 0);
        PseudoUseResFile(again);
        return again;
    }
    // Looks at the resource without the value calls, so that a write and a read that are wrong in
    // the same way cannot hide each other. A missing resource gives an empty vector.
    std::vector<uint8_t> StoredStructureBytes(mac::ResType type, int16_t id) {
        Handle h = PseudoGetResource(type, id, false);
        return h ? test_support::HandleBytes(h) : std::vector<uint8_t>();
    }
    std::string PrefsPath() const { return fFolder.Join("prefs.rsrc"); }
    // Only creates the file and registers its path and opener. It is opened by the first call that
    // needs it, so the use count is still 0 afterwards.
    void MakePrefsFile() {
        mac::CreateResourceFile(PrefsPath());
        SetPrefsFile(PrefsPath(), OpenPlainResFile);
    }

    TempFolder fFolder{"resvalues"};
};

TEST_F(ResourceValues, StructureLongsReachTheFileOnDisk) {
    // Without any structure: no file, so the default.
    EXPECT_EQ(ReadResourceLong(kTest, -5, 99), 99);
    int32_t value = 0;
    EXPECT_EQ(ReadResourceBytes(kTest, -5, &value, 4, true), kResourceValueNoFile);
    EXPECT_EQ(WriteResourceLong(kTest, -5, 7), kResourceValueNoFile);

    int16_t ref = CreateStructure();
    EXPECT_EQ(ReadResourceLong(kTest, -5, 99), 99);  // missing
    EXPECT_EQ(WriteResourceLong(kTest, -5, 7), 0);
    EXPECT_EQ(WriteResourceWord(kTest, -6, 3), 0);
    ref = ReopenStructure(ref);
    // The expected bytes are copied from an int32_t, so the comparison holds in the machine's own
    // byte order.
    int32_t seven = 7;
    std::vector<uint8_t> expected(4);
    std::memcpy(expected.data(), &seven, 4);
    EXPECT_EQ(StoredStructureBytes(kTest, -5), expected);
    EXPECT_EQ(ReadResourceLong(kTest, -5, 99), 7);
    // A 2-byte resource is too short for a long.
    EXPECT_EQ(ReadResourceBytes(kTest, -6, &value, 4, true), kResourceValueTooShort);
    // The default comes back whole; the two stored bytes are not widened into a long.
    EXPECT_EQ(ReadResourceLong(kTest, -6, 99), 99);
    EXPECT_EQ(ReadResourceWord(kTest, -6, 0), 3);
    // Rewriting an existing one resizes it in place of adding another.
    EXPECT_EQ(WriteResourceLong(kTest, -6, -2), 0);
    ref = ReopenStructure(ref);
    EXPECT_EQ(ReadResourceLong(kTest, -6, 99), -2);
    // Ids -5 and -6 were written three times in all, and a count of 2 shows that the rewrite added
    // no second -6.
    EXPECT_EQ(PseudoCount1Resources(kTest, false), 2);
    PseudoCloseResFile(ref, false);
}

TEST_F(ResourceValues, PascalStringsAndCopiesOfTheStructure) {
    const int16_t ref = CreateStructure();
    const uint8_t text[] = {5, 'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(WriteResourcePString(kTest, -1, text), 0);
    // Starts with a wrong length so that the read has to replace it.
    uint8_t out[256] = {9};
    EXPECT_EQ(ReadResourcePString(kTest, -1, out), 0);
    EXPECT_EQ(std::memcmp(out, text, sizeof text), 0);
    EXPECT_EQ(ReadResourcePString(kTest, -2, out), kResourceValueMissing);
    // The buffer still held "hello", and a caller that ignores the error must not see that old
    // text.
    EXPECT_EQ(out[0], 0);
    // A length byte that claims more than the resource holds reads empty.
    const uint8_t bad[] = {9, 'x'};
    // Writing raw bytes does not check the length byte, so the damaged string gets into the file
    // and the read has to catch it.
    EXPECT_EQ(WriteResourceBytes(kTest, -3, bad, 2, true), 0);
    out[0] = 1;
    // A length of 9 needs ten bytes and the resource has two. Unlike GetStringByReference, this
    // read does not shorten the string but refuses it.
    EXPECT_EQ(ReadResourcePString(kTest, -3, out), kResourceValueTooShort);
    EXPECT_EQ(out[0], 0);
    Handle copy = 0;
    EXPECT_EQ(GetResourceCopy(kTest, -1, &copy, true), 0);
    EXPECT_EQ(test_support::HandleBytes(copy), std::vector<uint8_t>(text, text + sizeof text));
    // The copy is a handle of its own, not the resource's, so the caller has to dispose it.
    EXPECT_NE(copy, PseudoGetResource(kTest, -1, false));
    mac::DisposeHandle(copy);
    EXPECT_EQ(GetResourceCopy(kTest, -4, &copy, true), kResourceValueMissing);
    // The variable still held the handle disposed above, so a failure has to clear it.
    EXPECT_EQ(copy, 0u);
    PseudoCloseResFile(ref, false);
}

// The stored word 3 has to outlive two failures: one while the resource grows in memory, and one
// while the file is brought to disk.
TEST_F(ResourceValues, AFailedStructureWriteAnswersItsErrorAndKeepsTheOldValue) {
    int16_t ref = CreateStructure();
    ASSERT_EQ(WriteResourceWord(kTest, -5, 3), 0);
    {
        // Growing to four bytes cannot get memory.
        mac::ScopedAllocationFailure failure(0);
        // The failure is confined to this block, because the read after it and the next write need
        // memory again.
        mac::FailAllAllocations(true);
        EXPECT_EQ(WriteResourceLong(kTest, -5, 7), mac::memFullErr);
    }
    // A word read answers 3, so the failed growth has not touched the old two bytes.
    EXPECT_EQ(ReadResourceWord(kTest, -5, 0), 3);
    {
        // The update cannot reach the disk.
        mac::ScopedFileCallFailure failure(mac::FileCallKind::kFlush, 1, mac::ioErr, 100);
        EXPECT_EQ(WriteResourceLong(kTest, -5, 8), mac::ioErr);
    }
    ref = ReopenStructure(ref);
    EXPECT_EQ(ReadResourceWord(kTest, -5, 0), 3);
    // The long answers its default of 0, so the resource on disk is still two bytes long and
    // nothing of the 8 arrived.
    EXPECT_EQ(ReadResourceLong(kTest, -5, 0), 0);
    PseudoCloseResFile(ref, false);
}

TEST_F(ResourceValues, NonNegativeIdsGoToThePreferencesFile) {
    // No preferences file: every call answers no file, nothing opens.
    EXPECT_EQ(WriteResourceLong(kTest, 5, 7), kResourceValueNoFile);
    EXPECT_EQ(ReadResourceLong(kTest, 5, 99), 99);
    // An open that failed must not be counted, or the releases would no longer match.
    EXPECT_EQ(PrefsFileUseCount(), 0);

    // A structure is open as well, so that a value sent to the wrong place would have somewhere to
    // land and be noticed below.
    const int16_t ref = CreateStructure();
    MakePrefsFile();
    EXPECT_EQ(WriteResourceLong(kTest, 5, 7), 0);
    EXPECT_EQ(WriteResourceWord(kTest, 6, 2), 0);
    EXPECT_EQ(PrefsFileRef(), mac::kNoResFile);         // released after each call
    EXPECT_EQ(PseudoGetResource(kTest, 5, false), 0u);  // not in the structure
    EXPECT_EQ(ReadResourceLong(kTest, 5, 99), 7);
    EXPECT_EQ(ReadResourceLong(kTest, 6, 99), 99);  // too short
    EXPECT_EQ(ReadResourceLong(kTest, 8, 99), 99);  // missing
    // Rewritten in place, and on disk.
    EXPECT_EQ(WriteResourceLong(kTest, 6, -1), 0);
    // Opened directly through the toolbox, past the value calls, to see what is in the file
    // itself.
    const int16_t prefs = mac::OpenResourceFile(PrefsPath());
    ASSERT_NE(prefs, mac::kNoResFile);
    EXPECT_EQ(mac::CountResourcesInCurrentFile(kTest), 2);
    Handle h = mac::GetResourceFromCurrentFile(kTest, 6);
    ASSERT_NE(h, 0u);
    int32_t stored = 0;
    // Id 6 was a two-byte word, so a size of 4 shows that the rewrite made it larger.
    ASSERT_EQ(mac::GetHandleSize(h), 4);
    std::memcpy(&stored, mac::HandleData(h), 4);
    EXPECT_EQ(stored, -1);
    mac::CloseResourceFile(prefs);
    PseudoCloseResFile(ref, false);
}

TEST_F(ResourceValues, APreferenceOnlyInAFileBehindGetsItsOwnCopy) {
    // The program's own file, behind the preferences file, holds TEST 5.
    const std::string own = fFolder.Join("own.rsrc");
    mac::CreateResourceFile(own);
    // Opened first, so it is behind the preferences file in the search order: the toolbox searches
    // the current file and then those opened earlier.
    const int16_t ownRef = mac::OpenResourceFile(own);
    // The four bytes have 1 in the first one, which is what ReadResourceByte answers below.
    mac::AddResourceToFile(test_support::MakeHandle(std::vector<uint8_t>{1, 0, 0, 0}), kTest, 5,
                           reinterpret_cast<const uint8_t*>("\0"));
    ASSERT_EQ(mac::ResError(), mac::noErr);
    MakePrefsFile();
    EXPECT_EQ(ReadResourceByte(kTest, 5, 9), 1);  // found behind
    // The existing TEST 5 is found through the search but belongs to another file, so the write
    // must add a new one to the preferences file rather than change that one.
    EXPECT_EQ(WriteResourceLong(kTest, 5, 4), 0);
    EXPECT_EQ(mac::CurResFile(), ownRef);
    // The preferences file is searched first, so its 4 now hides the 1 behind it.
    EXPECT_EQ(ReadResourceLong(kTest, 5, 9), 4);
    Handle behind = mac::GetResourceFromCurrentFile(kTest, 5);
    ASSERT_NE(behind, 0u);
    EXPECT_EQ(mac::HandleData(behind)[0], 1);  // the program's own stays
    mac::CloseResourceFile(ownRef);
}

// The first open remembers the current file and makes the preferences file current; further opens
// only count. Just the release that brings the count to 0 closes the file and makes the remembered
// one current again.
TEST_F(ResourceValues, NestedOpensShareTheFileAndTheLastReleaseRestoresTheCurrentOne) {
    const std::string other = fFolder.Join("other.rsrc");
    mac::CreateResourceFile(other);
    const int16_t otherRef = mac::OpenResourceFile(other);
    ASSERT_EQ(mac::CurResFile(), otherRef);
    // A release without an open does nothing.
    ReleasePrefsResourceFile();
    EXPECT_EQ(PrefsFileUseCount(), 0);
    EXPECT_FALSE(OpenPrefsResourceFile());  // no file yet
    EXPECT_EQ(mac::CurResFile(), otherRef);
    MakePrefsFile();
    ASSERT_TRUE(OpenPrefsResourceFile());
    const int16_t prefs = PrefsFileRef();
    EXPECT_EQ(mac::CurResFile(), prefs);
    ASSERT_TRUE(OpenPrefsResourceFile());
    // The same reference shows that the second open reused the open file.
    EXPECT_EQ(PrefsFileRef(), prefs);
    EXPECT_EQ(PrefsFileUseCount(), 2);
    // A value call inside keeps the file open.
    EXPECT_EQ(WriteResourceLong(kTest, 1, 5), 0);
    ReleasePrefsResourceFile();
    // The count went from 2 to 1, so the file has to stay open for the outer user.
    EXPECT_EQ(PrefsFileRef(), prefs);
    EXPECT_EQ(mac::ResourceFilePath(prefs), PrefsPath());
    ReleasePrefsResourceFile();
    EXPECT_EQ(PrefsFileRef(), mac::kNoResFile);
    // A closed reference has no path any more, which proves that the file was really closed and
    // not just forgotten.
    EXPECT_TRUE(mac::ResourceFilePath(prefs).empty());
    EXPECT_EQ(mac::CurResFile(), otherRef);
    ReleasePrefsResourceFile();
    // One release too many must not take the count to -1, or the next open would not be balanced.
    EXPECT_EQ(PrefsFileUseCount(), 0);
    EXPECT_EQ(ReadResourceLong(kTest, 1, 0), 5);
    mac::CloseResourceFile(otherRef);
}

TEST_F(ResourceValues, AFailedPreferencesWriteAnswersItsErrorAndKeepsTheOldValue) {
    MakePrefsFile();
    ASSERT_EQ(WriteResourceWord(kTest, 5, 3), 0);
    {
        mac::ScopedAllocationFailure failure(0);
        mac::FailAllAllocations(true);
        // Only a failure is required, not a certain code, unlike for the structure file above.
        EXPECT_NE(WriteResourceLong(kTest, 5, 7), 0);
    }
    EXPECT_EQ(ReadResourceWord(kTest, 5, 0), 3);
    EXPECT_EQ(ReadResourceLong(kTest, 5, 0), 0);
    // The failed write has to release its own open too; otherwise the file would stay open and
    // current.
    EXPECT_EQ(PrefsFileUseCount(), 0);
}

TEST_F(ResourceValues, TheTableListIsReloadedAndClaimedFromTheStructure) {
    // Static, so that the installer, a lambda without captures, can store the handle where the
    // test sees it.
    static Handle sInstalled;
    sInstalled = 0;
    SetTableListInstaller([](Handle list) { sInstalled = list; });
    const int16_t ref = CreateStructure();
    // The result is false both here and after a successful load further down; the installer's
    // handle tells them apart.
    EXPECT_FALSE(ReloadTableList());  // nothing to reload
    EXPECT_EQ(sInstalled, 0u);
    EXPECT_FALSE(TableListExists());
    const std::vector<uint8_t> header(96, 0x11);
    ASSERT_EQ(WriteResourceBytes(mac::FourCharCode("PRQ7"), 0, header.data(), int32_t(header.size()), true), 0);
    static uint16_t sProcess;
    sProcess = 7;
    PseudoProcessHooks processes;
    processes.currentProcess = [] { return sProcess; };
    SetPseudoProcessHooks(processes);
    // The result tells whether another process holds the list, not whether the load worked.
    // Process 7 finds it free, so the list is installed, 7 becomes its holder and the answer is
    // false.
    EXPECT_FALSE(ReloadTableList());  // claimed by process 7, not busy
    ASSERT_NE(sInstalled, 0u);
    EXPECT_EQ(test_support::HandleBytes(sInstalled), header);
    EXPECT_EQ(PseudoGetResourceHolder(mac::FourCharCode("PRQ7"), 0), 7);
    sProcess = 3;
    // The current process is 3 now while 7 still holds the list, so the answer is true.
    EXPECT_TRUE(ReloadTableList());  // held by another process
    EXPECT_TRUE(TableListExists());
    PseudoCloseResFile(ref, false);
}

TEST_F(ResourceValues, TheResetClosesAPreferencesFileLeftOpen) {
    MakePrefsFile();
    ASSERT_TRUE(OpenPrefsResourceFile());
    const int16_t prefs = PrefsFileRef();
    // The open above was never released. The reset closes the file regardless of the count, so
    // none stays open for later tests.
    ResetResourceValues();
    EXPECT_TRUE(mac::ResourceFilePath(prefs).empty());
    EXPECT_EQ(PrefsFileUseCount(), 0);
    EXPECT_FALSE(OpenPrefsResourceFile());  // path and opener forgotten
}

}  // namespace
