// Tests of the shell's system services on real files in temporary folders:
// sizes (a sparse 4 GiB file), searches, dates, the locked and invisible
// attributes, copies that replace only when asked, moves that never replace
// (one onto a tmpfs), bad paths, sound on ALSA's null device and the
// document types.
#include "server/PlatformServices.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "platform/os/DirectorySearch.h"
#include "platform/os/Files.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/PascalStrings.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/StringLists.h"
#include "tests/support/TempFolder.h"

namespace {

using test_support::Pascal;
using test_support::PascalText;

// The stream is a temporary, closed at the end of the statement, so the text is on disk before the
// next call looks at it. An existing file is emptied first.
void WriteServiceFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// A file that cannot be opened gives an empty text and no error, so a comparison with a nonempty
// text also shows that the file exists.
std::string ServiceFileText(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

TEST(PlatformServicesTest, ASparseFourGigabyteFileReportsItsWholeSize) {
    TempFolder folder("platform");
    const std::string path = folder.Join("sparse.bin");
    const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY, 0600);
    ASSERT_GE(fd, 0);
    // Lengthening the file this way takes hardly any disk space. 4294967296 is 2 to the power 32,
    // one more than an unsigned 32-bit size can hold, so a size cut to 32 bits would read as 0.
    ASSERT_EQ(::ftruncate(fd, 4294967296LL), 0);
    ::close(fd);
    double size = -1;
    EXPECT_EQ(shell::GetFileSizeByPath(Pascal(path).data(), &size), 0);
    EXPECT_EQ(size, 4294967296.0);
    // A folder or a missing file has no size, and the output stays.
    size = 7;
    EXPECT_EQ(shell::GetFileSizeByPath(Pascal(folder.Path()).data(), &size), shell::kPathNotFound);
    EXPECT_EQ(shell::GetFileSizeByPath(Pascal(folder.Join("none")).data(), &size), shell::kPathNotFound);
    // The 7 set before the two failing calls is still there.
    EXPECT_EQ(size, 7);
}

TEST(PlatformServicesTest, SearchesKeepToTheWantedSort) {
    TempFolder folder("platform");
    std::filesystem::create_directory(folder.Join("sub1"));
    std::filesystem::create_directory(folder.Join("sub2"));
    WriteServiceFile(folder.Join("a.txt"), "a");
    WriteServiceFile(folder.Join("b.txt"), "b");
    WriteServiceFile(folder.Join("sub.txt"), "s");

    // Both find calls take the address of this pointer: the first call fills it when it finds an
    // entry, and the next call clears it when there are no more.
    std::unique_ptr<os::DirectorySearch> search;
    uint8_t name[256] = {};
    // Neither 0 nor 1, so the check below shows that the call really wrote its answer.
    uint8_t found = 9;
    // A files-only search on a pattern that matches folders only.
    EXPECT_EQ(shell::FindFirstDirectoryEntry(Pascal(folder.Join("sub?")).data(), name, false, &search, &found), 0);
    // Entries that match the pattern but are of the wrong sort are no error: the code is 0,
    // nothing is reported as found and no search stays open. The error code is kept for a pattern
    // that matches nothing at all.
    EXPECT_EQ(found, 0);
    EXPECT_EQ(search, nullptr);
    // No match at all.
    EXPECT_EQ(shell::FindFirstDirectoryEntry(Pascal(folder.Join("*.none")).data(), name, false, &search, &found),
              shell::kPathNotFound);

    std::vector<std::string> files;
    ASSERT_EQ(shell::FindFirstDirectoryEntry(Pascal(folder.Join("*.txt")).data(), name, false, &search, &found), 0);
    ASSERT_EQ(found, 1);
    // The first call has already delivered a name, so the loop stores before it asks for the next
    // one.
    do files.push_back(PascalText(name));
    while (shell::FindNextDirectoryEntry(&search, name, false));
    EXPECT_EQ(search, nullptr);  // closed at the end
    // A directory is read in no particular order, so the names are sorted before they are
    // compared.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<std::string>{"a.txt", "b.txt", "sub.txt"}));

    // "." and ".." are folders like any other; a pattern is never run by a
    // shell, so its characters stay literal.
    std::vector<std::string> folders;
    ASSERT_EQ(shell::FindFirstDirectoryEntry(Pascal(folder.Join("*")).data(), name, true, &search, &found), 0);
    do folders.push_back(PascalText(name));
    while (shell::FindNextDirectoryEntry(&search, name, true));
    std::sort(folders.begin(), folders.end());
    EXPECT_EQ(folders, (std::vector<std::string>{".", "..", "sub1", "sub2"}));
    EXPECT_EQ(shell::FindFirstDirectoryEntry(Pascal(folder.Join("$(touch x)*")).data(), name, false, &search, &found),
              shell::kPathNotFound);
    EXPECT_FALSE(std::filesystem::exists(folder.Join("x")));
}

TEST(PlatformServicesTest, CopiesReplaceOnlyWhenAsked) {
    TempFolder folder("platform");
    const std::string source = folder.Join("source"), target = folder.Join("target");
    WriteServiceFile(source, "new content");
    WriteServiceFile(target, "old");
    ::chmod(source.c_str(), 0640);
    // The same code stands for every refusal here, also for a target that exists, so the content
    // is checked too.
    EXPECT_EQ(shell::CopyFileByPath(Pascal(source).data(), Pascal(target).data(), false), shell::kPathNotFound);
    EXPECT_EQ(ServiceFileText(target), "old");
    EXPECT_EQ(shell::CopyFileByPath(Pascal(source).data(), Pascal(target).data(), true), 0);
    EXPECT_EQ(ServiceFileText(target), "new content");
    const std::string fresh = folder.Join("fresh");
    EXPECT_EQ(shell::CopyFileByPath(Pascal(source).data(), Pascal(fresh).data(), false), 0);
    EXPECT_EQ(ServiceFileText(fresh), "new content");
    struct stat st {};
    ASSERT_EQ(::stat(fresh.c_str(), &st), 0);
    // The copy takes over the permissions of its source. 0640 was set on purpose, since a file
    // newly made under the usual mask would be 0644.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    // A folder is never replaced, and no temporary file is left anywhere.
    std::filesystem::create_directory(folder.Join("dir"));
    EXPECT_EQ(shell::CopyFileByPath(Pascal(source).data(), Pascal(folder.Join("dir")).data(), true),
              shell::kPathNotFound);
    // The iterator leaves out "." and "..", so a leftover temporary file would raise the count to
    // five.
    size_t entries = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder.Path()))
        entries += e.path().filename() != "" ? 1 : 0;
    EXPECT_EQ(entries, 4u);  // source, target, fresh, dir
}

TEST(PlatformServicesTest, MovesNeverReplaceAndCrossFileSystems) {
    TempFolder folder("platform");
    const std::string a = folder.Join("a"), b = folder.Join("b");
    WriteServiceFile(a, "alpha");
    WriteServiceFile(b, "beta");
    // A plain rename on a POSIX system would silently replace the target, so the move has to see
    // to this refusal itself.
    EXPECT_EQ(shell::MoveFileByPath(Pascal(a).data(), Pascal(b).data()), shell::kPathNotFound);
    EXPECT_EQ(ServiceFileText(a), "alpha");
    EXPECT_EQ(ServiceFileText(b), "beta");
    EXPECT_EQ(shell::MoveFileByPath(Pascal(a).data(), Pascal(folder.Join("c")).data()), 0);
    EXPECT_FALSE(std::filesystem::exists(a));
    EXPECT_EQ(ServiceFileText(folder.Join("c")), "alpha");

    // A folder with a file and a link moves whole onto a tmpfs.
    if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no /dev/shm";
    // mkdtemp writes the chosen letters over the X's in this very string, so it must be modifiable
    // and holds the real folder name afterwards.
    std::string shm = "/dev/shm/q7-move-XXXXXX";
    ASSERT_NE(::mkdtemp(shm.data()), nullptr);
    const std::string tree = folder.Join("tree");
    std::filesystem::create_directory(tree);
    WriteServiceFile(tree + "/inside", "data");
    // The link's target is relative, so it still points at its neighbour after the move.
    ASSERT_EQ(::symlink("inside", (tree + "/link").c_str()), 0);
    const std::string moved = shm + "/tree";
    // A rename cannot cross file systems, so the tree has to be copied and its source removed. The
    // checks below cover both halves, and also that the link arrives as a link and not as a copy
    // of the file behind it.
    EXPECT_EQ(shell::MoveFileByPath(Pascal(tree).data(), Pascal(moved).data()), 0);
    EXPECT_FALSE(std::filesystem::exists(tree));
    EXPECT_EQ(ServiceFileText(moved + "/inside"), "data");
    EXPECT_TRUE(std::filesystem::is_symlink(moved + "/link"));
    // Back again onto something that exists: refused, both left.
    WriteServiceFile(tree, "in the way");
    EXPECT_EQ(shell::MoveFileByPath(Pascal(moved).data(), Pascal(tree).data()), shell::kPathNotFound);
    EXPECT_TRUE(std::filesystem::exists(moved + "/inside"));
    EXPECT_EQ(ServiceFileText(tree), "in the way");
    // This folder lies outside the TempFolder, so it has to be removed by hand.
    std::filesystem::remove_all(shm);
}

TEST(PlatformServicesTest, DatesSetModificationAndAccess) {
    TempFolder folder("platform");
    const std::string path = folder.Join("dated");
    WriteServiceFile(path, "x");
    const shell::DateTimeRecord when{2021, 3, 14, 15, 9, 26};
    EXPECT_EQ(shell::SetFileDates(Pascal(path).data(), &when, &when), 0);
    shell::DateTimeRecord created{}, modified{};
    // The creation date is read but not compared, because Linux offers no call to set a file's
    // birth time.
    EXPECT_EQ(shell::GetFileDates(Pascal(path).data(), &created, &modified), 0);
    EXPECT_EQ(std::memcmp(&modified, &when, sizeof when), 0);
    os::FileTimes times;
    ASSERT_EQ(os::GetFileTimes(path.c_str(), &times), 0);
    // Both records passed in named the same moment, so access and modification time must agree.
    EXPECT_EQ(times.accessed, times.modified);
    // A record that names no moment, or none at all, changes nothing.
    const shell::DateTimeRecord bad{2021, 13, 1, 0, 0, 0};
    EXPECT_EQ(shell::SetFileDates(Pascal(path).data(), &when, &bad), shell::kPathNotFound);
    EXPECT_EQ(shell::SetFileDates(Pascal(path).data(), nullptr, &when), shell::kPathNotFound);
    // Reading the dates again shows that neither refused call changed the modification time.
    EXPECT_EQ(shell::GetFileDates(Pascal(path).data(), &created, &modified), 0);
    EXPECT_EQ(std::memcmp(&modified, &when, sizeof when), 0);
}

TEST(PlatformServicesTest, LockedIsNoWritePermissionAndInvisibleIsTheFinderFlag) {
    TempFolder folder("platform");
    const std::string path = folder.Join("plain"), dotted = folder.Join(".hidden");
    WriteServiceFile(path, "x");
    WriteServiceFile(dotted, "y");
    uint8_t locked = 9, invisible = 9;
    EXPECT_EQ(shell::GetFileLockedAndInvisible(Pascal(path).data(), &locked, &invisible), 0);
    EXPECT_EQ(locked, 0);
    EXPECT_EQ(invisible, 0);
    // No attribute was set on this file: the leading dot of its name alone makes it invisible.
    EXPECT_EQ(shell::GetFileLockedAndInvisible(Pascal(dotted).data(), &locked, &invisible), 0);
    EXPECT_EQ(invisible, 1);

    EXPECT_EQ(shell::SetFileLocked(Pascal(path).data(), true), 0);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask 0222 covers the write bits of owner, group and others, and all of them must be
    // gone.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    bool stored = false;
    OSType fileType = 0, creator = 0;
    // The file is already locked here, and Linux wants write permission for storing a user
    // attribute. The call has to succeed all the same, and the file must still read as locked
    // further down.
    EXPECT_EQ(shell::SetFileInvisible(Pascal(path).data(), true), 0);
    EXPECT_EQ(mac::GetFileTypeAndCreator(path.c_str(), &fileType, &creator, &stored), 0);
    EXPECT_TRUE(stored);
    uint8_t before[mac::kFinderInfoSize], after[mac::kFinderInfoSize];
    size_t got = 0;
    ASSERT_EQ(os::GetAttribute(path.c_str(), mac::kFinderInfoAttribute, before, sizeof before, &got), 0);
    EXPECT_EQ(before[24] & 0x40, 0x40);
    // Once more on a hidden file: the record stays as it is.
    EXPECT_EQ(shell::SetFileInvisible(Pascal(path).data(), true), 0);
    ASSERT_EQ(os::GetAttribute(path.c_str(), mac::kFinderInfoAttribute, after, sizeof after, &got), 0);
    EXPECT_EQ(std::memcmp(before, after, sizeof before), 0);
    EXPECT_EQ(shell::GetFileLockedAndInvisible(Pascal(path).data(), &locked, &invisible), 0);
    EXPECT_EQ(locked, 1);
    EXPECT_EQ(invisible, 1);
    // Both bits are joined in one call and cleared together, so the checks below expect write
    // permission and visibility back at once.
    EXPECT_EQ(
        shell::SetFileAttributeBit(Pascal(path).data(), shell::kAttributeLocked | shell::kAttributeInvisible, false),
        0);
    EXPECT_EQ(shell::GetFileLockedAndInvisible(Pascal(path).data(), &locked, &invisible), 0);
    EXPECT_EQ(locked, 0);
    EXPECT_EQ(invisible, 0);
}

TEST(PlatformServicesTest, BadPathsAnswerTheirCodesAndChangeNothing) {
    TempFolder folder("platform");
    const std::string file = folder.Join("f");
    WriteServiceFile(file, "f");
    // An empty path, a relative one, a missing file and a path below a missing folder.
    const std::vector<std::vector<uint8_t>> bad = {Pascal(""), Pascal("relative/path"), Pascal(folder.Join("missing")),
                                                   Pascal(folder.Join("no/such/place"))};
    std::vector<uint8_t> withNul = Pascal(file);
    // Byte 0 is the length and byte 1 the leading slash, so this puts a zero where the second
    // character stands. Read as a C string the path would end there and name "/", so it must be
    // refused by its full length.
    withNul[2] = 0;
    for (const std::vector<uint8_t>& path : bad) {
        double size = 0;
        uint8_t locked = 0, invisible = 0;
        EXPECT_EQ(shell::GetFileSizeByPath(path.data(), &size), shell::kPathNotFound);
        EXPECT_EQ(shell::GetFileLockedAndInvisible(path.data(), &locked, &invisible), shell::kPathNotFound);
        EXPECT_EQ(shell::SetFileLocked(path.data(), true), shell::kPathNotFound);
        // The target is a good path, so the refusal comes from the source. The check after the
        // loop makes sure that no empty target was left behind.
        EXPECT_EQ(shell::CopyFileByPath(path.data(), Pascal(folder.Join("copy")).data(), false), shell::kPathNotFound);
    }
    EXPECT_EQ(shell::MoveFileByPath(withNul.data(), Pascal(folder.Join("moved")).data()), shell::kPathNotFound);
    EXPECT_EQ(shell::MoveFileByPath(Pascal(file).data(), Pascal("relative").data()), shell::kPathNotFound);
    EXPECT_EQ(shell::MoveFileByPath(Pascal(file).data(), Pascal(folder.Join("no/such/place")).data()),
              shell::kPathNotFound);
    EXPECT_FALSE(std::filesystem::exists(folder.Join("copy")));
    EXPECT_EQ(ServiceFileText(file), "f");

    double total = 1, free = 1;
    EXPECT_EQ(shell::GetVolumeSpace(Pascal(folder.Join("missing")).data(), &total, &free), shell::kNoSuchVolume);
    // Unlike the file size, which a failed call leaves alone, the total is set to 0 on failure.
    EXPECT_EQ(total, 0);
    EXPECT_FALSE(shell::VolumeExists(Pascal(folder.Join("missing")).data()));
    // The path need not be a mount point: an ordinary folder stands for the volume it lies on.
    EXPECT_TRUE(shell::VolumeExists(Pascal(folder.Path()).data()));
    EXPECT_EQ(shell::GetVolumeSpace(Pascal(folder.Path()).data(), &total, &free), 0);
    EXPECT_GT(total, 0);
    // On a volume in use the free space may be anything up to the total, so only the bound can be
    // checked.
    EXPECT_LE(free, total);
}

TEST(PlatformServicesTest, NamesFoldersAndThePlatform) {
    uint8_t name[256] = {};
    shell::GetUserNamePString(name);
    EXPECT_GT(name[0], 0);
    shell::GetComputerNamePString(name);
    EXPECT_GT(name[0], 0);
    {
        // Set for this block alone. A TMPDIR that names no existing folder is passed over in
        // favour of "/tmp/", which ends with a slash as folder paths do here.
        ScopedEnvironment tmp("TMPDIR", "/nonexistent-folder");
        shell::GetTempFolderPath(name);
        EXPECT_EQ(PascalText(name), "/tmp/");
    }
    shell::GetApplicationFilePath(name);
    const std::string program = PascalText(name);
    EXPECT_EQ(program.front(), '/');
    shell::GetWindowsFolderPath(name);
    // This folder is the program's own, slash included. For "/opt/a/prog" the last slash is at
    // index 6, so the length is 7 and the path is "/opt/a/".
    EXPECT_EQ(program.rfind('/') + 1, size_t(name[0]));
    EXPECT_EQ(PascalText(name), program.substr(0, program.rfind('/') + 1));
    // Texts are cut at 255 characters.
    const std::string longText(300, 'x');
    shell::WinCStringToPString(longText.c_str(), name);
    EXPECT_EQ(name[0], 255);
    shell::WinCStringToPString("caf\xc3\xa9", name);
    EXPECT_EQ(PascalText(name), "caf\x8e");  // e acute in the internal set

    EXPECT_FALSE(shell::DetectWindowsPlatform());
    EXPECT_FALSE(shell::IsWin32s());
    EXPECT_TRUE(shell::CanCreateProcessDisplayContexts());
    EXPECT_GT(shell::GetFullScreenWidth(), 0);
    EXPECT_GT(shell::GetMemoryPageSize(), 0);
    size_t locked = 7;
    void* block = shell::AllocateLockedMemory(65536, &locked);
    ASSERT_NE(block, nullptr);
    // The system may refuse to lock this much memory under its limits. The block is still usable
    // then, and the locked size says 0, so both outcomes pass.
    EXPECT_TRUE(locked == 0 || locked == 65536);
    std::memset(block, 1, 65536);
    // Takes both sizes back: the one that was allocated and the one that was really locked.
    shell::FreeLockedMemory(block, 65536, locked);
    // Both loads must answer null without stopping the test: a relative name here, and below it a
    // full path that does not exist.
    EXPECT_EQ(shell::LoadLibraryQuiet("relative.so"), nullptr);
    EXPECT_EQ(shell::LoadLibraryQuietPString(Pascal("/no/such/library.so").data()), nullptr);
}

TEST(PlatformServicesTest, IndexedStringsCrossToTheSystemSet) {
    TempFolder folder("platform");
    const std::string path = folder.Join("strings.rsrc");
    mac::CreateResourceFile(path);
    const int16_t file = mac::OpenResourceFile(path);
    ASSERT_GE(file, 0);
    std::vector<uint8_t> bytes = test_support::StringListBytes({"one", "caf\x8e"});
    Handle h = 0;
    // Copies the bytes into a new handle, which is then added to the open file. The lookups below
    // find the list by its number 300.
    ASSERT_EQ(mac::PtrToHand(bytes.data(), &h, int32_t(bytes.size())), 0);
    mac::AddResourceToFile(h, 0x53545223, 300, reinterpret_cast<const uint8_t*>("\0"));
    char out[16];
    // Entries count from 1. The answer is the length in bytes after conversion: three letters and
    // two bytes for the accented one make 5.
    EXPECT_EQ(shell::GetIndCString(out, 300, 2), 5);
    EXPECT_STREQ(out, "caf\xc3\xa9");
    // Room for two characters and the closing zero, so "one" is cut to "on" and the answer is the
    // cut length.
    char small[3];
    EXPECT_EQ(shell::GetIndCString(small, 300, 1), 2);
    EXPECT_STREQ(small, "on");
    // An index past the two entries gives length 0 and no error.
    EXPECT_EQ(shell::GetIndCString(out, 300, 9), 0);
    mac::CloseResourceFile(file);
}

// A one-second 8-bit mono WAVE file.
std::vector<uint8_t> WaveFile(uint32_t rate, size_t samples) {
    std::vector<uint8_t> b;
    // RIFF numbers are stored low byte first, whatever the byte order of the machine.
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    };
    auto put16 = [&](uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    };
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The size field counts all that follows it: 4 bytes for "WAVE", 24 for the format chunk, 8
    // for the header of the data chunk, which makes 36, and then the samples.
    put32(uint32_t(36 + samples));
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // The format chunk has 16 bytes: plain PCM, one channel, the sample rate, the bytes per
    // second, the bytes per frame and the bits per sample. With one byte per frame the second and
    // third rates are the same number.
    put32(16);
    put16(1);
    put16(1);
    put32(rate);
    put32(rate);
    put16(1);
    put16(8);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(uint32_t(samples));
    // 8-bit samples are unsigned, with 128 as silence. The values climb from 128 to 143 and start
    // over.
    for (size_t i = 0; i < samples; ++i) b.push_back(uint8_t(128 + (i % 16)));
    return b;
}

TEST(PlatformServicesTest, SoundsPlayOnTheNullDevice) {
    TempFolder folder("platform");
    // The null device takes the samples and drops them, so the test needs no sound hardware.
    shell::SetSoundDevice("null");
    const std::string wave = folder.Join("beep.wav");
    // 800 samples at 8000 per second last a tenth of a second, which keeps the waiting call below
    // short.
    const std::vector<uint8_t> bytes = WaveFile(8000, 800);
    std::ofstream(wave, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // With true the call returns only when the sound has ended, so no sound file is open
    // afterwards. With false it returns at once and the file stays open until it is stopped.
    EXPECT_EQ(shell::PlaySoundByName(Pascal(wave).data(), true), 0);
    EXPECT_FALSE(shell::IsSoundFileOpen());
    EXPECT_EQ(shell::PlaySoundByName(Pascal(wave).data(), false), 0);
    EXPECT_TRUE(shell::IsSoundFileOpen());
    shell::StopSoundFile();
    EXPECT_FALSE(shell::IsSoundFileOpen());
    // Not a sound, or no file at all.
    WriteServiceFile(folder.Join("text.wav"), "not a sound");
    // The file exists but its content is no sound, and it gets the same code as the missing file
    // after it.
    EXPECT_EQ(shell::PlaySoundByName(Pascal(folder.Join("text.wav")).data(), true), shell::kPathNotFound);
    EXPECT_EQ(shell::PlaySoundByName(Pascal(folder.Join("none.wav")).data(), true), shell::kPathNotFound);

    // A sampled-sound resource plays; one of another form plays nothing and
    // reports nothing either.
    const std::string path = folder.Join("sounds.rsrc");
    mac::CreateResourceFile(path);
    const int16_t file = mac::OpenResourceFile(path);
    ASSERT_GE(file, 0);
    std::vector<uint8_t> snd = {0, 1, 0, 1, 0, 5, 0,   0,    0,    0, 0, 1, 0x80, 0x51, 0, 0, 0, 0, 0, 20, 0,
                                0, 0, 0, 0, 0, 0, 100, 0x1F, 0x40, 0, 0, 0, 0,    0,    0, 0, 0, 0, 0, 0,  60};
    snd.resize(snd.size() + 400, 0x80);
    std::vector<uint8_t> other = snd;
    // One changed byte is all that sets the second resource apart from the playable one.
    other[5] = 3;
    // The names are Pascal strings with the length byte 5. The literal is split after it because
    // the "c" of "click" is a hexadecimal digit and would be read as part of the escape.
    for (auto [bytesOf, name] : {std::pair{&snd,
                                           "\x05"
                                           "click"},
                                 std::pair{&other,
                                           "\x05"
                                           "other"}}) {
        Handle h = 0;
        ASSERT_EQ(mac::PtrToHand(bytesOf->data(), &h, int32_t(bytesOf->size())), 0);
        mac::AddResourceToFile(h, 0x736E6420, bytesOf == &snd ? 1 : 2, reinterpret_cast<const uint8_t*>(name));
    }
    // The name is no path to a file, so it is looked up among the sound resources. The file opened
    // above must stay open until both sounds have been asked for.
    EXPECT_EQ(shell::PlaySoundByName(reinterpret_cast<const uint8_t*>("\x05"
                                                                      "click"),
                                     true),
              0);
    EXPECT_EQ(shell::PlaySoundByName(reinterpret_cast<const uint8_t*>("\x05"
                                                                      "other"),
                                     true),
              0);
    mac::CloseResourceFile(file);
}

TEST(PlatformServicesTest, DocumentTypesBecomeAMimePackageAndADesktopEntry) {
    TempFolder folder("platform");
    const std::string path = folder.Join("types.rsrc");
    mac::CreateResourceFile(path);
    const int16_t file = mac::OpenResourceFile(path);
    ASSERT_GE(file, 0);
    // Four strings describe one type: the extension, the identifier, the description and a last
    // one beginning with a comma. The empty string at the end closes the list.
    std::vector<uint8_t> bytes = test_support::StringListBytes(
        {".Q7B", "Q7.Database", "Q7 database <structure> & data", ",1", ".Q7D", "Q7.Data", "Q7 data", ",2", ""});
    Handle h = 0;
    ASSERT_EQ(mac::PtrToHand(bytes.data(), &h, int32_t(bytes.size())), 0);
    mac::AddResourceToFile(h, 0x53545223, 181, reinterpret_cast<const uint8_t*>("\0"));
    const std::string data = folder.Join("share");
    EXPECT_EQ(shell::RegisterDocumentTypesIn(data), 0);
    const std::string package = data + "/mime/packages/q7-documents.xml";
    const std::string xml = ServiceFileText(package);
    EXPECT_NE(xml.find("<glob pattern=\"*.Q7B\"/>"), std::string::npos);
    // The description contains markup characters on purpose: they must arrive escaped, or the
    // package would not be well-formed XML.
    EXPECT_NE(xml.find("&lt;structure&gt; &amp; data"), std::string::npos);
    EXPECT_NE(xml.find("application/x-q7-q7.data"), std::string::npos);
    // This check needs xmllint to be installed, because a command that cannot be run also gives a
    // nonzero status. The desktop entry's validator below is used only where it is present.
    EXPECT_EQ(std::system(("xmllint --noout '" + package + "'").c_str()), 0);
    const std::string entry = data + "/applications/q7-server.desktop";
    const std::string desktop = ServiceFileText(entry);
    // The line ends right after the first type, so the entry offers to open databases but not the
    // data files, although both are in the package.
    EXPECT_NE(desktop.find("MimeType=application/x-q7-q7.database;\n"), std::string::npos);
    // In a desktop entry "%f" is replaced by the one file to open, so a double-clicked document
    // reaches the program as an argument.
    EXPECT_NE(desktop.find(" %f\n"), std::string::npos);
    if (std::filesystem::exists("/usr/bin/desktop-file-validate")) {
        EXPECT_EQ(std::system(("/usr/bin/desktop-file-validate '" + entry + "' >/dev/null").c_str()), 0);
    }

    // An empty first extension registers nothing; without a desktop the
    // registration leaves the data folder alone.
    mac::CloseResourceFile(file);
    // With the resource file closed the list can no longer be read, which gives the empty first
    // extension.
    const std::string empty = folder.Join("empty");
    EXPECT_EQ(shell::RegisterDocumentTypesIn(empty), 0);
    EXPECT_FALSE(std::filesystem::exists(empty));
    // A null value removes the variable for the rest of the test. With neither display variable
    // set there is no desktop to register with.
    ScopedEnvironment display("DISPLAY", nullptr), wayland("WAYLAND_DISPLAY", nullptr);
    // Points the user's data folder into the temporary one, so a registration made in spite of
    // this would show there and not touch the real one.
    ScopedEnvironment home("XDG_DATA_HOME", folder.Join("desktop").c_str());
    shell::RegisterDocumentTypes();
    EXPECT_FALSE(std::filesystem::exists(folder.Join("desktop")));
}

}  // namespace
