// Files against real temporary files: the error codes, sharing modes, the
// error stack, 64-bit sizes, renames that stay plain names, copies, close
// hooks and borrowed toolbox references.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/os/Files.h"
#include "platform/toolbox/FileManager.h"
#include "tests/support/FileKinds.h"
#include "tests/support/PathText.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFileStream.h"
#include "toolbox/files/VFolder.h"

namespace {

using test_support::kExtTxt;
using test_support::kTypeText;
using test_support::Narrow;
using test_support::Text;

// Runs VFile against real files in a temporary folder that the fixture sets up for every test.
// Tests put a known file on disk with Make, drive one or more VFile objects through opening,
// transfer and closing, then look at the returned code and often at the bytes on disk through
// Content, so that a refused call is also shown to have changed nothing. SetUp registers the text
// file kind, which the typed objects need to find their extension. Write failures are switched on
// through os::FailWritesAfter and have to be switched off again before later file work.
class VFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        fKinds.Table().RegisterFileKind(kTypeText, 0, kExtTxt);
        // A fatal failure in SetUp keeps GoogleTest from running the test body, so no test builds
        // paths on an empty fDir.
        ASSERT_TRUE(fTemp.Ok());
        fDir = fTemp.Path();
    }
    // Runs even when a fatal assertion has left the test early, so an armed write failure does not
    // reach the next test.
    void TearDown() override { os::FailWritesAfter(0); }
    std::string Make(const std::string& name, const std::string& content) {
        std::string p = fDir + "/" + name;
        WriteWholeFile(p, content);
        return p;
    }
    static std::string Content(const std::string& path) { return ReadWholeFile(path); }
    TempFolder fTemp{"vfile"};
    std::string fDir;
    InstalledFileKinds fKinds;
};

TEST_F(VFileTest, ReadNearTheEndAnswersEndOfFileWithTheBytesRead) {
    std::string path = Make("data.bin", std::string(1000, 'x'));
    VFile file(Text(path));
    char buffer[100];
    int32_t count = 100;
    EXPECT_EQ(file.Read(buffer, &count), kFileErrNotOpen);
    EXPECT_EQ(file.GetPosition(), -1);
    ASSERT_EQ(file.Open(kFileOpenRead), kFileNoErr);
    EXPECT_EQ(file.GetState(), kFileStateRead);
    EXPECT_EQ(file.Open(kFileOpenRead), kFileErrBusy);
    // The count goes in as the bytes wanted and comes back as the bytes read, so it is set again
    // before each read.
    count = 100;
    // Of the 1000 bytes only 40 lie beyond offset 960. The read of 100 still delivers them and
    // moves the position to 1000, so a caller must use the count even when the code is end of
    // file.
    EXPECT_EQ(file.ReadAt(buffer, &count, 960), kFileErrEndOfFile);
    EXPECT_EQ(count, 40);
    EXPECT_EQ(file.GetPosition(), 1000);
    count = 10;
    EXPECT_EQ(file.ReadAt(buffer, &count, 0), kFileNoErr);
    EXPECT_EQ(count, 10);
    EXPECT_EQ(file.Write("y", 1), kFileErrNotOpenForWriting);
    EXPECT_EQ(file.SetEndOfFile(0), kFileErrNotOpenForWriting);
    // Refused calls and the short read are answered by their code alone; none of them has pushed
    // an entry on the error stack.
    EXPECT_EQ(file.GetErrorStack().Count(), 0);
    EXPECT_EQ(file.Close(true), kFileNoErr);
    EXPECT_EQ(file.Close(true), kFileErrNotOpen);
    // The argument decides how closing an unopened file is answered: true reports it, false
    // accepts it.
    EXPECT_EQ(file.Close(false), kFileNoErr);
    // The file exists and is closed here, so the code can come only from the mode value.
    EXPECT_EQ(file.Open(9), kFileErrBadOpenMode);
    VFile missing(Text(fDir + "/none.bin"));
    EXPECT_EQ(missing.Open(kFileOpenRead), kFileErrNotFound);
}

TEST_F(VFileTest, CreateRefusesAnExistingFileUnlessReplacing) {
    std::string path = Make("keep.bin", "original");
    VFile file(Text(path));
    EXPECT_EQ(file.Create(false), kFileErrAlreadyExists);
    EXPECT_EQ(Content(path), "original");
    ASSERT_EQ(file.Create(true), kFileNoErr);
    EXPECT_EQ(file.GetState(), kFileStateReadWrite);
    // Permission to replace does not extend to an object that is itself open.
    EXPECT_EQ(file.Create(true), kFileErrAlreadyExists);  // open
    // Replacing has already emptied the file: the 8 bytes of the old content are gone before the
    // first write.
    EXPECT_EQ(file.GetSize(kDataFork), 0);
    ASSERT_EQ(file.Write("new", 3), kFileNoErr);
    EXPECT_EQ(file.Delete(), kFileErrBusy);
    ASSERT_EQ(file.Close(true), kFileNoErr);
    EXPECT_EQ(Content(path), "new");
    // An existing file answers 0 for the resource fork, while -1 below means that there is no file
    // at all.
    EXPECT_EQ(file.GetSize(kResourceFork), 0);
    ASSERT_EQ(file.Delete(), kFileNoErr);
    EXPECT_EQ(file.GetSize(kDataFork), -1);
    EXPECT_EQ(file.Delete(), kFileErrNotFound);
}

TEST_F(VFileTest, SizesAndPositionsAre64Bit) {
    std::string path = Make("sparse.bin", "");
    VFile file(Text(path));
    ASSERT_EQ(file.Open(kFileOpenReadWrite), kFileNoErr);
    // The cast comes before the shift because 4 << 30 does not fit a 32-bit int. The offset is
    // 4294967303, and the three bytes end at 4294967306; a size cut to 32 bits would read 10.
    const int64_t far = (int64_t(4) << 30) + 7;
    // Writing past the end of the empty file leaves a gap that reads as zeros, so no four
    // gigabytes have to be written.
    ASSERT_EQ(file.WriteAt("end", 3, far), kFileNoErr);
    EXPECT_EQ(file.GetPosition(), far + 3);
    EXPECT_EQ(file.GetSize(kDataFork), far + 3);
    ASSERT_EQ(file.Close(true), kFileNoErr);
    // Asked again after closing, because the size must be the same with and without an open
    // descriptor.
    EXPECT_EQ(file.GetSize(kDataFork), far + 3);
    // The 32-bit answer of a stream cannot hold it and says so.
    VFileStream stream(&file, false);
    ASSERT_EQ(stream.OpenReading(), kStreamNoErr);
    EXPECT_EQ(stream.GetSize(), -1);
    EXPECT_EQ(stream.GetSize64(), far + 3);
    EXPECT_EQ(stream.CloseReading(), kFileNoErr);
}

TEST_F(VFileTest, RenameTakesOnlyAPlainNameAndNeverReplaces) {
    std::string path = Make("old.bin", "payload");
    Make("taken.bin", "other");
    VFile file(Text(path));
    // Both kinds of separator, the two folder references and the empty text are refused before the
    // disk is touched.
    for (const char* bad : {"a\\b", "a/b", "..", ".", ""}) {
        EXPECT_EQ(file.Rename(Text(bad)), kFileErrBadName) << bad;
        EXPECT_EQ(Content(path), "payload");
    }
    EXPECT_EQ(file.Rename(Text("taken.bin")), kFileErrSystem);
    EXPECT_EQ(Content(fDir + "/taken.bin"), "other");
    // One entry after six failed renames: the five bad names left none, and the taken name, which
    // is a valid one, left its own.
    ASSERT_EQ(file.GetErrorStack().Count(), 1);
    VText where;
    // Entries count from 1, and the path stored is that of the file being renamed, not of the name
    // it was to get.
    file.GetErrorStack().GetError(1)->GetFilePath(where);
    EXPECT_EQ(Narrow(where), path);

    ASSERT_EQ(file.Open(kFileOpenRead), kFileNoErr);
    EXPECT_EQ(file.Rename(Text("new.bin")), kFileErrBusy);
    ASSERT_EQ(file.Close(true), kFileNoErr);
    ASSERT_EQ(file.Rename(Text("new.bin")), kFileNoErr);
    VText full;
    file.GetFullPath(full);
    EXPECT_EQ(Narrow(full), fDir + "/new.bin");
    EXPECT_EQ(Content(fDir + "/new.bin"), "payload");

    // A typed file renamed to another extension still names its file.
    std::string typedPath = Make("note.txt", "t");
    // The path is given without an extension; the registered kind supplies the txt that leads to
    // note.txt.
    VFile typed(Text(fDir + "/note"), kTypeText, 0x51375137);
    typed.GetFullPath(full);
    ASSERT_EQ(Narrow(full), typedPath);
    // The new extension is not the one of the type. The object must afterwards name note.dat, not
    // note.txt or note.dat.txt, or it would lose its file.
    ASSERT_EQ(typed.Rename(Text("note.dat")), kFileNoErr);
    typed.GetFullPath(full);
    EXPECT_EQ(Narrow(full), fDir + "/note.dat");
    EXPECT_TRUE(typed.Resolve());
}

TEST_F(VFileTest, ModeZeroFallsBackToReadingAndKeepsEachFailure) {
    std::string path = Make("busy.bin", "x");
    VFile writer(Text(path));
    // The open writer is what makes the write modes fail for the second object.
    ASSERT_EQ(writer.Open(kFileOpenWrite), kFileNoErr);
    VFile other(Text(path));
    ASSERT_EQ(other.Open(kFileOpenAny), kFileNoErr);
    EXPECT_EQ(other.GetState(), kFileStateRead);
    VFileErrorStack& errors = other.GetErrorStack();
    // The open succeeded in the end, yet the failures met on the way stay on the stack for the
    // caller to inspect.
    ASSERT_EQ(errors.Count(), 3);
    for (int32_t i = 1; i <= 3; ++i) {
        VFileError* e = errors.GetError(i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->GetCode(), kFileErrSystem);
        EXPECT_NE(e->GetSystemError(), 0);
        VText text;
        e->GetMessage(text);
        EXPECT_FALSE(text.IsEmpty());
        e->GetFilePath(text);
        EXPECT_EQ(Narrow(text), path);
    }
    EXPECT_EQ(errors.GetError(0), nullptr);
    EXPECT_EQ(errors.GetError(4), nullptr);
    // The argument is an entry of the same stack, so the push has to cope with a source that lives
    // inside the list it extends.
    errors.PushCopy(*errors.GetError(1));
    EXPECT_EQ(errors.Count(), 4);
    errors.Clear();
    EXPECT_EQ(errors.Count(), 0);
    VFile third(Text(path));
    // A mode asked for by name does not fall back to reading.
    EXPECT_EQ(third.Open(kFileOpenReadWrite), kFileErrSystem);
}

TEST_F(VFileTest, AFullDiskIsReportedAsDiskFull) {
    VFile file(Text(fDir + "/full.bin"));
    ASSERT_EQ(file.Create(false), kFileNoErr);
    os::FailWritesAfter(1);
    EXPECT_EQ(file.Write("abcdef", 6), kFileErrDiskFull);
    // Switched off before the remaining calls, so that nothing but the one write is disturbed.
    os::FailWritesAfter(0);
    VFileError* e = file.GetErrorStack().GetLastError();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->GetCode(), kFileErrDiskFull);
    // The position tells how far the failed write got: 3 of the 6 bytes.
    EXPECT_EQ(file.GetPosition(), 3);
    EXPECT_EQ(file.Close(true), kFileNoErr);
}

TEST_F(VFileTest, AttachingStreamsHooksAndReferences) {
    std::string path = Make("attach.bin", "0123456789");
    VFile file(Text(path));
    VFileStream first(&file, false);
    VFileStream second(&file, false);
    EXPECT_EQ(file.AttachStream(&first), kFileNoErr);
    EXPECT_EQ(file.AttachStream(&second), kFileErrBusy);
    EXPECT_EQ(file.GetAttachedStream(), &first);
    // Attaching null releases the place that the first stream held.
    EXPECT_EQ(file.AttachStream(nullptr), kFileNoErr);

    struct Refuse : VFileCloseHook {
        bool AcceptWrittenFile(VFile&) override { return false; }
    };
    file.SetCloseHook(new Refuse, true);
    ASSERT_EQ(file.Open(kFileOpenRead), kFileNoErr);
    EXPECT_EQ(file.Close(true), kFileNoErr);  // nothing was written
    ASSERT_EQ(file.Open(kFileOpenReadWrite), kFileNoErr);
    // No Write call was made here either; having opened the file for writing is enough for the
    // hook to be asked.
    EXPECT_EQ(file.Close(true), kFileErrCloseHookRefused);
    // A refusal changes the result, not the closing: the file is no longer open.
    EXPECT_EQ(file.GetState(), kPathExists);

    int16_t ref = 0;
    ASSERT_EQ(mac::OpenFileByPath(path.c_str(), mac::fsRdPerm, &ref), mac::noErr);
    {
        VFile borrowed(Text(path));
        ASSERT_EQ(borrowed.AttachRefNum(ref), kFileNoErr);
        EXPECT_EQ(borrowed.AttachRefNum(ref), kFileErrNotOpen);
        char b[4];
        int32_t n = 4;
        EXPECT_EQ(borrowed.ReadAt(b, &n, 2), kFileNoErr);
        EXPECT_EQ(std::string(b, 4), "2345");
        // Detaching gives the reference back still open, which is why it can be attached once more
        // below.
        EXPECT_EQ(borrowed.DetachHandle(), kFileNoErr);
        EXPECT_EQ(borrowed.DetachHandle(), kFileErrNotOpen);
        ASSERT_EQ(borrowed.AttachRefNum(ref), kFileNoErr);
        // Destroyed still attached: the reference keeps its descriptor.
    }
    char b[2];
    int32_t n = 2;
    // This read works only if the destructor above left the borrowed reference open.
    EXPECT_EQ(mac::FSRead(ref, &n, b), mac::noErr);
    EXPECT_EQ(mac::FSClose(ref), mac::noErr);
    VFile unknown(Text(path));
    EXPECT_EQ(unknown.AttachRefNum(ref), kFileErrNotOpen);
}

TEST_F(VFileTest, CopiesMoveEveryByteAndRefuseToWriteOverAnOldTail) {
    std::string big;
    // The letters repeat every 23 bytes, a period that divides no power of two, so a block copied
    // twice or to the wrong place would show.
    for (int i = 0; i < 100000; ++i) big.push_back(char('a' + i % 23));
    std::string source = Make("source.bin", big);
    VFile file(Text(source));
    VFile destination(Text(fDir + "/copy.bin"));
    ASSERT_EQ(file.Copy(destination, false, false), kFileNoErr);
    EXPECT_EQ(Content(fDir + "/copy.bin"), big);
    EXPECT_EQ(file.Copy(destination, false, false), kFileErrAlreadyExists);
    Make("short.bin", "xy");
    ASSERT_EQ(file.CopyToPath(Text(fDir + "/short.bin"), false, true), kFileNoErr);
    EXPECT_EQ(Content(fDir + "/short.bin"), big);

    Make("empty.bin", "");
    VFile empty(Text(fDir + "/empty.bin"));
    ASSERT_EQ(empty.CopyToPath(Text(fDir + "/empty-copy.bin"), false, false), kFileNoErr);
    EXPECT_TRUE(std::filesystem::exists(fDir + "/empty-copy.bin"));
    EXPECT_EQ(Content(fDir + "/empty-copy.bin"), "");

    // Twice as long as the source: without truncation 100000 bytes of z would stay behind the
    // copied ones.
    std::string longer = Make("longer.bin", std::string(200000, 'z'));
    VFile into(Text(longer));
    EXPECT_EQ(into.CopyFrom(file, false), kFileErrAlreadyExists);
    EXPECT_EQ(Content(longer), std::string(200000, 'z'));
    ASSERT_EQ(into.CopyFrom(file, true), kFileNoErr);
    EXPECT_EQ(Content(longer), big);
    VFile missing(Text(fDir + "/none"));
    EXPECT_EQ(missing.Copy(destination, true, false), kFileErrNotFound);
}

TEST_F(VFileTest, CopiesParentsFileRecordsAndSpace) {
    std::string path = Make("copied.txt", "x");
    VFile file(Text(path));
    ASSERT_EQ(file.Open(kFileOpenRead), kFileNoErr);
    VFile copy(file);
    EXPECT_EQ(copy.GetState(), kPathExists);  // a copy of an open file is closed
    EXPECT_EQ(copy.Close(true), kFileErrNotOpen);
    // Closing still succeeds, so neither making the copy nor trying to close it touched the
    // descriptor of the original.
    EXPECT_EQ(file.Close(true), kFileNoErr);

    std::unique_ptr<VFolder> parent(file.GetParentFolder());
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(Narrow(parent->GetPathText()), fDir + "/");
    // A bare name holds no folder part, so there is no parent to return.
    VFile bare(Text("alone.bin"));
    EXPECT_EQ(bare.GetParentFolder(), nullptr);

    mac::FSSpec fsSpec;
    ASSERT_EQ(file.GetFSSpec(&fsSpec), mac::noErr);
    VFile again(fsSpec);
    VText full;
    again.GetFullPath(full);
    // Compared in canonical form, because the path made from the record has any links of the
    // temporary folder resolved.
    EXPECT_EQ(std::filesystem::path(Narrow(full)), std::filesystem::canonical(path));

    uint64_t freeBytes = 0;
    uint64_t totalBytes = 0;
    EXPECT_EQ(file.GetDiskSpace(&freeBytes, &totalBytes), kFileNoErr);
    EXPECT_GT(totalBytes, 0u);
    // The file does not exist, yet the space of the disk it would lie on can be asked for.
    VFile notYet(Text(fDir + "/later.bin"));
    EXPECT_EQ(notYet.GetDiskSpace(&freeBytes, &totalBytes), kFileNoErr);
    EXPECT_GT(totalBytes, 0u);
}

}  // namespace
