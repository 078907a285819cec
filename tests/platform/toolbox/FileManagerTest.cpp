// The toolbox layer's file manager over the POSIX file calls: the reference
// table, marks and ends, file records, and the Finder information record
// of type and creator.
#include <gtest/gtest.h>

#include <sys/xattr.h>
#include <cstring>
#include <filesystem>
#include <string>

#include "platform/os/Files.h"
#include "platform/toolbox/FileManager.h"
#include "tests/support/TempFolder.h"

namespace {

TEST(FileManagerTest, ReferencesReadWriteMarksAndEnds) {
    TempFolder dir{"files"};
    std::string path = dir.Join("ref");
    ASSERT_TRUE(WriteWholeFile(path, "0123456789"));
    int16_t ref = 0;
    ASSERT_EQ(mac::OpenFileByPath(path.c_str(), mac::fsRdWrPerm, &ref), mac::noErr);
    EXPECT_GT(ref, 0);
    // The handle may be 0, so the test is for not being negative; -1 is the answer for a closed
    // reference, as checked below.
    EXPECT_GE(mac::GetRefNumHandle(ref), 0);
    int16_t second = 0;
    // While the first reference can write, a second one asking to write is refused. Asking for
    // fsCurPerm instead succeeds, but yields a read-only reference.
    EXPECT_EQ(mac::OpenFileByPath(path.c_str(), mac::fsWrPerm, &second), mac::opWrErr);
    ASSERT_EQ(mac::OpenFileByPath(path.c_str(), mac::fsCurPerm, &second), mac::noErr);
    EXPECT_EQ(mac::GetRefNumPermission(second), mac::fsRdPerm);
    EXPECT_EQ(mac::FSClose(second), mac::noErr);

    // Four back from the end of ten bytes puts the mark at 6. The read of eight then delivers the
    // four bytes there are, sets count to 4 and still answers eofErr, so a caller has to look at
    // count even on that error.
    ASSERT_EQ(mac::SetFPos(ref, mac::fsFromLEOF, -4), mac::noErr);
    char buffer[8] = {};
    int32_t count = 8;
    EXPECT_EQ(mac::FSRead(ref, &count, buffer), mac::eofErr);
    EXPECT_EQ(count, 4);
    EXPECT_EQ(std::string(buffer, 4), "6789");
    // The refused move must leave the mark at 10: the next step goes back two from it to 8, and
    // writing two bytes brings it to 10 again.
    EXPECT_EQ(mac::SetFPos(ref, mac::fsFromStart, -1), mac::posErr);
    ASSERT_EQ(mac::SetFPos(ref, mac::fsFromMark, -2), mac::noErr);
    count = 2;
    EXPECT_EQ(mac::FSWrite(ref, &count, "XY"), mac::noErr);
    int64_t mark = 0;
    EXPECT_EQ(mac::GetFPos(ref, &mark), mac::noErr);
    EXPECT_EQ(mark, 10);
    // Cutting the file to five bytes pulls the mark back from 10 to the new end, so it never stays
    // beyond the data.
    ASSERT_EQ(mac::SetEOF(ref, 5), mac::noErr);
    EXPECT_EQ(mac::GetFPos(ref, &mark), mac::noErr);
    EXPECT_EQ(mark, 5);
    int64_t size = 0;
    EXPECT_EQ(mac::GetEOF(ref, &size), mac::noErr);
    EXPECT_EQ(size, 5);
    EXPECT_EQ(mac::FlushFile(ref), mac::noErr);
    EXPECT_EQ(mac::FSClose(ref), mac::noErr);
    EXPECT_EQ(mac::FSClose(ref), mac::rfNumErr);
    EXPECT_EQ(mac::GetRefNumHandle(ref), -1);
    EXPECT_EQ(mac::OpenFileByPath((dir.Join("none")).c_str(), mac::fsRdPerm, &ref), mac::fnfErr);
}

TEST(FileManagerTest, FileRecordsCreateRenameAndDelete) {
    TempFolder dir{"files"};
    std::string path = dir.Join("fsSpec.txt");
    mac::FSSpec fsSpec;
    // The file does not exist yet, but the record is filled in all the same; FSpCreate below
    // depends on that.
    EXPECT_EQ(mac::GetToolboxSpecFromPath(path.c_str(), &fsSpec), mac::fnfErr);
    // The name is a Pascal string: its length is in the first byte and the text follows without a
    // terminator.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(fsSpec.name + 1), fsSpec.name[0]), "fsSpec.txt");
    // The creator comes before the type here, while SetFileTypeAndCreator takes the type first.
    // Both are plain 32-bit codes, so the compiler does not notice a swap.
    ASSERT_EQ(mac::FSpCreate(fsSpec, 0x51375137, 0x54455854), mac::noErr);  // 'Q7Q7', 'TEXT'
    EXPECT_EQ(mac::FSpCreate(fsSpec, 0, 0), mac::dupFNErr);
    std::string back;
    ASSERT_EQ(mac::GetPathFromToolboxSpec(fsSpec, &back), mac::noErr);
    // The path comes back resolved, so the expected one is made canonical too; a temporary folder
    // reached through a symbolic link would otherwise compare unequal.
    EXPECT_EQ(std::filesystem::path(back), std::filesystem::canonical(path));

    OSType type = 0;
    OSType creator = 0;
    bool stored = false;
    ASSERT_EQ(mac::GetFileTypeAndCreator(path.c_str(), &type, &creator, &stored), mac::noErr);
    // Where the file system keeps no user attributes, creating the file still succeeds and only
    // the codes are missing, so they are checked only if stored.
    if (stored) {
        EXPECT_EQ(type, 0x54455854u);
        EXPECT_EQ(creator, 0x51375137u);
    }

    // A separator inside the name, the parent folder and an empty name: each has to be refused
    // before it can become part of a path.
    const uint8_t bad[][4] = {{3, 'a', '/', 'b'}, {2, '.', '.', 0}, {0, 0, 0, 0}};
    for (const auto& name : bad) EXPECT_EQ(mac::FSpRename(fsSpec, name), mac::bdNamErr);
    const uint8_t taken[] = {5, 'o', 't', 'h', 'e', 'r'};
    ASSERT_TRUE(WriteWholeFile(dir.Join("other"), ""));
    // An existing target is an error here, whereas the POSIX rename would silently replace it.
    EXPECT_EQ(mac::FSpRename(fsSpec, taken), mac::dupFNErr);
    const uint8_t fresh[] = {3, 'n', 'e', 'w'};
    ASSERT_EQ(mac::FSpRename(fsSpec, fresh), mac::noErr);
    // Renaming does not update the caller's record, so the new name is put in by hand. The copy
    // covers the length byte and three letters; what is left of the longer old name lies beyond
    // that length and does not count.
    mac::FSSpec renamed = fsSpec;
    std::memcpy(renamed.name, fresh, sizeof fresh);
    EXPECT_EQ(mac::FSpDelete(renamed), mac::noErr);
    EXPECT_EQ(mac::FSpDelete(renamed), mac::fnfErr);

    mac::FSSpec unknown;
    unknown.vRefNum = mac::kOnlyVolume;
    // No folder has this number, so the answer is dirNFErr, distinct from the fnfErr of a missing
    // file in a known folder.
    unknown.parID = 0x7FFFFFF0;
    unknown.name[0] = 1;
    unknown.name[1] = 'x';
    EXPECT_EQ(mac::GetPathFromToolboxSpec(unknown, &back), mac::dirNFErr);
}

TEST(FileManagerTest, FinderInfoAttributeKeepsItsOtherBytes) {
    TempFolder dir{"files"};
    std::string path = dir.Join("typed");
    ASSERT_TRUE(WriteWholeFile(path, ""));
    bool written = false;
    ASSERT_EQ(mac::SetFileTypeAndCreator(path.c_str(), 0x54455854, 0x51375137, &written), mac::noErr);
    if (!written) GTEST_SKIP() << "no user attributes here";
    // The buffer is larger than the record, so an attribute that is too long shows up as a wrong
    // length instead of failing the call.
    uint8_t record[80];
    ssize_t n = getxattr(path.c_str(), mac::kFinderInfoAttribute, record, sizeof record);
    ASSERT_EQ(n, mac::kFinderInfoSize);
    // The type fills bytes 16 to 19 and the creator 20 to 23, high byte first, so 0x54455854 reads
    // as TEXT in the file whatever the byte order of the machine.
    const uint8_t start[] = {'A', 'F', 'P', 0,    0,   0,   1,   0,   0,   0,   0,   0,
                             0,   0,   0,   0x80, 'T', 'E', 'X', 'T', 'Q', '7', 'Q', '7'};
    EXPECT_EQ(std::memcmp(record, start, sizeof start), 0);
    EXPECT_EQ(record[48], 4);

    // Another writer's byte outside the codes survives an update.
    record[30] = 0x5A;
    // Only the record's 60 bytes go back, not the whole buffer, since the length has to match for
    // the record to be accepted. Byte 30 lies outside the codes at 16 to 23.
    ASSERT_EQ(setxattr(path.c_str(), mac::kFinderInfoAttribute, record, 60, 0), 0);
    ASSERT_EQ(mac::SetFileTypeAndCreator(path.c_str(), 0x42494E41, 0x4F544852, &written), mac::noErr);
    uint8_t after[60];
    ASSERT_EQ(getxattr(path.c_str(), mac::kFinderInfoAttribute, after, sizeof after), 60);
    EXPECT_EQ(after[30], 0x5A);
    EXPECT_EQ(std::memcmp(after + 16, "BINAOTHR", 8), 0);
    OSType type = 0;
    OSType creator = 0;
    bool stored = false;
    ASSERT_EQ(mac::GetFileTypeAndCreator(path.c_str(), &type, &creator, &stored), mac::noErr);
    EXPECT_TRUE(stored);
    EXPECT_EQ(type, 0x42494E41u);
    EXPECT_EQ(creator, 0x4F544852u);

    // A record of another length is refused, and left alone.
    ASSERT_EQ(setxattr(path.c_str(), mac::kFinderInfoAttribute, "AFP", 3, 0), 0);
    EXPECT_EQ(mac::GetFileTypeAndCreator(path.c_str(), &type, &creator, &stored), mac::ioErr);
    // The flag was true from the read before, so this proves that a failing call clears it.
    EXPECT_FALSE(stored);
    EXPECT_EQ(mac::SetFileTypeAndCreator(path.c_str(), 1, 2, &written), mac::ioErr);
    // The refused update has not replaced the three bytes with a fresh record.
    EXPECT_EQ(getxattr(path.c_str(), mac::kFinderInfoAttribute, after, sizeof after), 3);
}

TEST(FileManagerTest, AFileJustMadeTakesItsRecordThroughItsDescriptor) {
    TempFolder dir{"files"};
    std::string path = dir.Join("typed");
    int32_t fd = -1;
    ASSERT_EQ(os::OpenFile(path.c_str(), os::FileAccess::kWrite, os::FileSharing::kAll, true, &fd), 0);
    bool written = false;
    // The codes are set through the open descriptor, and the path is used only to read them back,
    // after the file is closed.
    EXPECT_EQ(mac::SetNewFileTypeAndCreator(fd, 0x54455854, 0x51375137, &written), mac::noErr);
    os::CloseFile(fd);
    if (!written) GTEST_SKIP() << "no user attributes here";
    OSType type = 0;
    OSType creator = 0;
    bool stored = false;
    ASSERT_EQ(mac::GetFileTypeAndCreator(path.c_str(), &type, &creator, &stored), mac::noErr);
    EXPECT_TRUE(stored);
    EXPECT_EQ(type, 0x54455854u);
    EXPECT_EQ(creator, 0x51375137u);
}

// The messages name the codes they report.
TEST(FileManagerTest, ErrorsHaveMeaningsForTheMessages) {
    EXPECT_EQ(mac::ErrorMeaning(mac::ioErr), "input/output error");
    EXPECT_EQ(mac::ErrorMeaning(mac::fnfErr), "file not found");
    EXPECT_EQ(mac::ErrorMeaning(mac::permErr), "permission denied");
    EXPECT_EQ(mac::ErrorMeaning(mac::memFullErr), "not enough memory");
    // A code without a meaning gives an empty text, which a message has to allow for.
    EXPECT_EQ(mac::ErrorMeaning(-12345), "");
}

}  // namespace
