// What a file carries beside its data: the empty resource file, type and
// creator in the Finder information attribute, the flat path form, links
// as shortcuts, dates and the process look-ups.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/FileKinds.h"
#include "tests/support/PathText.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/values/VDate.h"
#include "toolbox/values/VHour.h"

namespace {

using test_support::kExtTxt;
using test_support::kTypeText;
using test_support::Narrow;
using test_support::Text;

// SetUp registers no file kind for this type, unlike kTypeText.
constexpr uint32_t kTypeOther = 0x51374F54;  // 'Q7OT'
constexpr uint32_t kCreator = 0x51375137;    // 'Q7Q7'

// Each test works in its own temporary folder with a kind table where kTypeText and kExtTxt belong
// together. That pairing lets a .txt path yield a type, and a type yield an extension.
class FileInfoTest : public ::testing::Test {
protected:
    void SetUp() override {
        fKinds.Table().RegisterFileKind(kTypeText, kTypeText, kExtTxt);
        ASSERT_TRUE(fTemp.Ok());
        fDir = fTemp.Path();
        // Counted last, so that handles made during the set-up are not taken for leaks of the
        // test.
        fHandles = mac::LiveHandleCount();
    }
    std::string Make(const std::string& name, const std::string& content) {
        std::string p = fDir + "/" + name;
        WriteWholeFile(p, content);
        return p;
    }
    static std::string Content(const std::string& path) { return ReadWholeFile(path); }
    TempFolder fTemp{"fileinfo"};
    std::string fDir;
    InstalledFileKinds fKinds;
    int32_t fHandles = 0;
};

TEST_F(FileInfoTest, EmptyResourceFileIsExactAndOpens) {
    std::string path = fDir + "/empty.rsrc";
    VFile file(Text(path), 0, 0, kFileKindGeneric);
    // The first argument leaves the new file open, as the state below shows; the second allows an
    // existing file to be replaced.
    ASSERT_EQ(file.CreateResourceFile(true, false), kFileNoErr);
    EXPECT_EQ(file.GetState(), kFileStateReadWrite);
    // Even with replacing allowed, a file that is still open is refused. After Close the same call
    // succeeds.
    EXPECT_EQ(file.CreateResourceFile(false, true), kFileErrAlreadyExists);  // open
    ASSERT_EQ(file.Close(true), kFileNoErr);
    EXPECT_EQ(file.CreateResourceFile(false, false), kFileErrAlreadyExists);
    ASSERT_EQ(file.CreateResourceFile(false, true), kFileNoErr);
    EXPECT_EQ(file.GetState(), kPathExists);

    std::string bytes = Content(path);
    ASSERT_EQ(bytes.size(), size_t(kEmptyResourceFileSize));
    const uint8_t header[16] = {0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0x1E};
    // The length is passed explicitly because the bytes contain zeros, at which a plain C string
    // would end. The same 16 bytes are expected again at offset 256.
    EXPECT_EQ(bytes.compare(0, 16, std::string(reinterpret_cast<const char*>(header), 16)), 0);
    EXPECT_EQ(bytes.substr(16, 240), std::string(240, '\0'));
    EXPECT_EQ(bytes.compare(256, 16, std::string(reinterpret_cast<const char*>(header), 16)), 0);
    EXPECT_EQ(bytes.substr(272, 8), std::string(8, '\0'));
    const uint8_t tail[8] = {0, 28, 0, 30, 0xFF, 0xFF, 0, 0};
    EXPECT_EQ(bytes.compare(280, 8, std::string(reinterpret_cast<const char*>(tail), 8)), 0);

    // Matching bytes alone would not show that the file is usable, so the resource manager must
    // also open it and find no types in it.
    int16_t ref = mac::OpenResourceFile(path);
    ASSERT_GT(ref, 0) << mac::ResError();
    EXPECT_EQ(mac::CountTypesInCurrentFile(), 0);
    mac::CloseResourceFile(ref);
}

TEST_F(FileInfoTest, TypeAndCreatorTravelInTheAttribute) {
    std::string path = fDir + "/typed.txt";
    // The path has no extension, yet the file appears as typed.txt: Create adds the extension
    // registered for kTypeText.
    VFile file(Text(fDir + "/typed"), kTypeText, kCreator);
    ASSERT_EQ(file.Create(false), kFileNoErr);
    ASSERT_EQ(file.Close(true), kFileNoErr);
    uint8_t record[64];
    ssize_t n = getxattr(path.c_str(), mac::kFinderInfoAttribute, record, sizeof record);
    // Some file systems hold no user attributes. The rest of the test depends on them, so it is
    // skipped there and not failed.
    if (n < 0 && errno == ENOTSUP) GTEST_SKIP() << "no user attributes here";
    ASSERT_EQ(n, 60);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record), 4), std::string("AFP\0", 4));
    // The type is stored at offset 16 and the creator right after it at 20, both with the first
    // letter first.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 16), 8), "TEXTQ7Q7");

    // Built from the path alone, so the codes it returns must come from the disk and not from
    // constructor arguments.
    VFile reader(Text(path));
    OSType type = 0;
    OSType creator = 0;
    ASSERT_EQ(reader.ReadFinderInfo(&type, &creator), kFileNoErr);
    EXPECT_EQ(type, kTypeText);
    EXPECT_EQ(creator, kCreator);

    // Rewriting changes the codes only; without a record the extension speaks.
    bool written = false;
    VText full;
    file.GetFullPath(full);
    // Works on a path without a file object. The return value 0 reports success, and the flag
    // tells that a record was really written.
    ASSERT_EQ(VFile::WriteFinderInfo(full, kTypeOther, 0x41424344, &written), 0);
    EXPECT_TRUE(written);
    ASSERT_EQ(reader.ReadFinderInfo(&type, &creator), kFileNoErr);
    EXPECT_EQ(type, kTypeOther);
    EXPECT_EQ(creator, 0x41424344u);
    // This file has no attribute, so the type comes from .txt; an extension says nothing of a
    // creator, which stays 0.
    std::string plain = Make("plain.txt", "p");
    VFile untagged(Text(plain));
    ASSERT_EQ(untagged.ReadFinderInfo(&type, &creator), kFileNoErr);
    EXPECT_EQ(type, kTypeText);
    EXPECT_EQ(creator, 0u);
    VFile gone(Text(fDir + "/gone.bin"));
    EXPECT_EQ(gone.ReadFinderInfo(&type, &creator), kFileErrNotFound);

    // A type without a second type writes no record.
    std::string bare = fDir + "/bare.bin";
    VFile untyped(Text(bare), kTypeOther, kCreator, kFileKindGeneric);
    ASSERT_EQ(untyped.Create(false), kFileNoErr);
    ASSERT_EQ(untyped.Close(true), kFileNoErr);
    // A negative result means that the attribute is absent. The type was passed to the
    // constructor, but the table has no entry for it.
    EXPECT_LT(getxattr(bare.c_str(), mac::kFinderInfoAttribute, record, sizeof record), 0);
}

TEST_F(FileInfoTest, FlatPathFormRoundTrips) {
    {
        // The file is never created: the flat form holds only a path, so both directions must work
        // without anything on disk.
        std::string path = fDir + "/notes.txt";
        VFile file(Text(path));
        Handle h = file.ToHandle();
        ASSERT_NE(h, 0u);
        int32_t size = mac::GetHandleSize(h);
        // A 6-byte header, two bytes for each character and a closing zero unit. A path of 10
        // characters gives 6 + 2 * 11 = 28 bytes.
        ASSERT_EQ(size, int32_t(6 + 2 * (path.size() + 1)));
        const uint8_t* p = mac::HandleData(h);
        // The first character follows the 6-byte header with its low byte first.
        const uint8_t start[] = {0x00, 0x10, 0x00, 0x00, 0x00, 0x00, uint8_t(path[0]), 0x00};
        EXPECT_EQ(std::memcmp(p, start, sizeof start), 0);
        EXPECT_EQ(p[size - 2], 0);
        EXPECT_EQ(p[size - 1], 0);

        // The caller owns the returned path object, and still owns the handle, which is disposed
        // of separately below.
        std::unique_ptr<VPath> back(VFile::FromHandle(h));
        ASSERT_NE(back, nullptr);
        EXPECT_FALSE(back->IsFolder());
        // No type is stored in the form as such; it follows from the .txt extension.
        EXPECT_EQ(static_cast<VFile*>(back.get())->GetType(), kTypeText);
        VText full;
        back->GetFullPath(full);
        EXPECT_EQ(Narrow(full), path);
        EXPECT_EQ(mac::GetHandleSize(h), size);  // left as it was
        EXPECT_EQ(VFile::CheckHandle(h, 0), kFileNoErr);
        mac::DisposeHandle(h);

        // The second argument marks the path as a folder, and FromHandle must then return a folder
        // object with the closing slash kept.
        Handle folderForm = NewFlatPathHandle(Text(fDir + "/"), true);
        std::unique_ptr<VPath> folder(VFile::FromHandle(folderForm));
        ASSERT_NE(folder, nullptr);
        EXPECT_TRUE(folder->IsFolder());
        EXPECT_EQ(Narrow(folder->GetPathText()), fDir + "/");
        mac::DisposeHandle(folderForm);

        // Damaged forms give nothing.
        const std::vector<std::vector<uint8_t>> bad = {
            {0x00, 0x10, 0x00},                                // shorter than the header
            {0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 'a', 0x00},   // no closing zero unit
            {0x00, 0x20, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00},  // not the form's value
        };
        for (const auto& image : bad) {
            Handle d = 0;
            ASSERT_EQ(mac::PtrToHand(image.data(), &d, int32_t(image.size())), mac::noErr);
            // A refused form is not freed by FromHandle, so the test disposes of the handle
            // itself.
            EXPECT_EQ(VFile::FromHandle(d), nullptr);
            mac::DisposeHandle(d);
        }
        EXPECT_EQ(VFile::FromHandle(0), nullptr);
        EXPECT_EQ(VFile::CheckHandle(0, 0), kFileErrNullFlatPath);
    }
    // Compared after the block has ended, when the path objects are gone too, so a handle kept by
    // any of them would show up.
    EXPECT_EQ(mac::LiveHandleCount(), fHandles);
}

TEST_F(FileInfoTest, LinksAreShortcuts) {
    std::filesystem::create_directory(fDir + "/target");
    VFolder target(Text(fDir + "/target/"));
    VFile first(Text(fDir + "/first"), 0, 0, kFileKindGeneric);
    ASSERT_EQ(first.CreateShortcutTo(target), 0);
    VFile second(Text(fDir + "/second"), 0, 0, kFileKindGeneric);
    ASSERT_EQ(second.CreateShortcutTo(first), 0);
    EXPECT_EQ(second.CreateShortcutTo(first), -1);  // never replaces
    EXPECT_TRUE(second.IsShortcut());

    // The chain second, first, target is followed to its end, not just one step. The result is a
    // folder object because the last target is a folder.
    std::unique_ptr<VPath> end(second.ResolveShortcut());
    ASSERT_NE(end, nullptr);
    EXPECT_TRUE(end->IsFolder());
    EXPECT_EQ(Narrow(end->GetPathText()), fDir + "/target/");

    std::string data = Make("data.bin", "d");
    // A relative link counts from the folder that holds the link, not from the current directory
    // of the process.
    ASSERT_EQ(symlink("data.bin", (fDir + "/relative").c_str()), 0);
    VFile relative(Text(fDir + "/relative"), 0, 0, kFileKindGeneric);
    std::unique_ptr<VPath> file(relative.ResolveShortcut());
    ASSERT_NE(file, nullptr);
    VText full;
    file->GetFullPath(full);
    EXPECT_EQ(Narrow(full), data);

    ASSERT_EQ(symlink("nowhere", (fDir + "/dangling").c_str()), 0);
    ASSERT_EQ(symlink("loopB", (fDir + "/loopA").c_str()), 0);
    ASSERT_EQ(symlink("loopA", (fDir + "/loopB").c_str()), 0);
    // Three ways to get no result: a target that does not exist, two links that point at each
    // other and would be followed for ever, and a plain file that is no link.
    for (const char* name : {"/dangling", "/loopA", "/data.bin"}) {
        VFile f(Text(fDir + name), 0, 0, kFileKindGeneric);
        EXPECT_EQ(f.ResolveShortcut(), nullptr) << name;
    }

    // These are ordinary empty files; the name alone makes them shortcuts, whatever the case of
    // the extension.
    Make("report.LNK", "");
    Make("report.lnk", "");
    VFile upper(Text(fDir + "/report.LNK"), 0, 0, kFileKindGeneric);
    VFile lower(Text(fDir + "/report.lnk"), 0, 0, kFileKindGeneric);
    VFile plain(Text(data), 0, 0, kFileKindGeneric);
    // An ordinary file in the way gives this code, while an existing link gave -1 above. Its
    // content must survive the refusal.
    EXPECT_EQ(plain.CreateShortcutTo(target), kFileErrAlreadyExists);
    EXPECT_EQ(Content(data), "d");
    EXPECT_TRUE(upper.IsShortcut());
    EXPECT_TRUE(lower.IsShortcut());
    EXPECT_FALSE(plain.IsShortcut());
}

TEST_F(FileInfoTest, DatesAreLocalAndTheRawTimeIsUniversal) {
    std::string path = Make("dated.bin", "x");
    // UTIME_OMIT leaves the access time as it is; only the modification time is set.
    struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 0}};  // 2023-11-14 22:13:20 UTC
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    VFile file(Text(path));
    VDate date;
    VHour hour;
    uint64_t raw = file.GetModificationDate(&date, &hour);
    // The raw time counts 100-nanosecond steps from 1601 in UTC. 11644473600 is the number of
    // seconds from 1601 to 1970, so the sum here is 13344473600 seconds, times ten million.
    EXPECT_EQ(raw, (uint64_t(1700000000) + 11644473600ull) * 10000000ull);
    time_t t = 1700000000;
    struct tm local {};
    // The expected fields are worked out in the zone of the machine, so the test holds in any time
    // zone. tm counts years from 1900 and months from 0, hence the + 1900 and + 1 below.
    localtime_r(&t, &local);
    VDateRecord d = date.GetDate(0);
    EXPECT_EQ(d.year, local.tm_year + 1900);
    EXPECT_EQ(d.month, local.tm_mon + 1);
    EXPECT_EQ(d.day, local.tm_mday);
    EXPECT_EQ(hour.GetHours(), local.tm_hour);
    EXPECT_EQ(hour.GetMinutes(), local.tm_min);
    // Both outputs may be null when only the raw time is wanted.
    EXPECT_NE(file.GetCreationDate(nullptr, nullptr), 0u);
    VFile missing(Text(fDir + "/missing"));
    // The date still holds 2023 from the call above, so year 0 shows that a failed call clears it.
    EXPECT_EQ(missing.GetModificationDate(&date, nullptr), 0u);
    EXPECT_EQ(date.GetDate(0).year, 0);
}

TEST_F(FileInfoTest, NoProcessIsFound) {
    ProcessSerialNumber psn;
    EXPECT_EQ(FindProcessBySignature(kCreator, &psn), kProcNotFound);
    EXPECT_EQ(FindProcessByTypeAndSignature(&psn, 0x4150504C, kCreator), kProcNotFound);
}

}  // namespace
