// Paths: names and extensions of typed and untyped files, the path-text
// functions, stored Windows-style texts, the cached state against real
// files and folders, length limits, no PATH search, dates and the desktop.
#include "toolbox/files/VPath.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/toolbox/Memory.h"
#include "tests/support/FileKinds.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/values/VDate.h"
#include "toolbox/values/VHour.h"

namespace {

using test_support::AnsiText;
using test_support::kTypeText;
using test_support::Narrow;

// Checks how VPath and its file and folder classes take a path text apart, put it together again,
// convert it for the system and cache what they found on disk. Many tests use made-up paths such
// as /a/readme.txt that need not exist, since splitting and joining work on the text alone; the
// others create entries below fDir. An untyped file carries its own extension, while a typed one
// relies on the table filled in SetUp, and many expectations come in pairs for that reason. The
// type defined here is deliberately absent from that table.
constexpr OSType kTypeUnlisted = 0x5A5A5A5A;   // 'ZZZZ'
constexpr uint32_t kExtTxtLower = 0x74787400;  // "txt"

class VPathTest : public ::testing::Test {
protected:
    void SetUp() override {
        fKinds.Table().RegisterFileKind(kTypeText, 0, kExtTxtLower);
        ASSERT_TRUE(fTemp.Ok());
        fDir = fTemp.Path();
        // Counted after the registration, so handles that the table may hold belong to the
        // baseline and are not mistaken for leaks.
        fHandles = mac::LiveHandleCount();
    }
    std::string MakeFile(const std::string& name) {
        std::string p = fDir + "/" + name;
        std::ofstream(p) << "x";
        return p;
    }
    TempFolder fTemp{"vpath"};
    std::string fDir;
    InstalledFileKinds fKinds;
    int32_t fHandles = 0;
};

TEST_F(VPathTest, UntypedFileKeepsItsExtension) {
    VFile file(AnsiText("/a/readme.txt"), 0, 0, kFileKindGeneric);
    VText out;
    // The path text is kept without the extension, which is held beside it without its dot.
    // GetPath joins the two again.
    EXPECT_EQ(Narrow(file.GetPathText()), "/a/readme");
    ASSERT_NE(file.GetExtensionText(), nullptr);
    EXPECT_EQ(Narrow(*file.GetExtensionText()), "txt");
    file.GetPath(out);
    EXPECT_EQ(Narrow(out), "/a/readme.txt");
    file.GetPathPart(out);
    EXPECT_EQ(Narrow(out), "readme");
    file.GetFileName(out);
    EXPECT_EQ(Narrow(out), "readme.txt");
    file.GetExtension(out);
    // This form includes the dot, unlike the extension text above.
    EXPECT_EQ(Narrow(out), ".txt");

    // A copy keeps its own extension text.
    mac::CompactMemory();
    VFile copy(file);
    copy.GetPath(out);
    EXPECT_EQ(Narrow(out), "/a/readme.txt");
    // Different pointers: each object owns its text, so changing or destroying one does not affect
    // the other.
    EXPECT_NE(copy.GetExtensionText(), file.GetExtensionText());
}

TEST_F(VPathTest, TypedFileTakesItsExtensionFromTheTable) {
    VFile typed(AnsiText("/a/readme.txt"), kTypeText);
    VText out;
    EXPECT_EQ(Narrow(typed.GetPathText()), "/a/readme");
    // A typed file given the table's own spelling stores no extension; GetPath adds it from the
    // table when asked.
    EXPECT_EQ(typed.GetExtensionText(), nullptr);
    typed.GetPath(out);
    EXPECT_EQ(Narrow(out), "/a/readme.txt");
    typed.GetFileName(out);
    // For a typed file the name comes without its extension, where the untyped file above answered
    // readme.txt.
    EXPECT_EQ(Narrow(out), "readme");
    typed.GetExtension(out);
    EXPECT_EQ(Narrow(out), ".txt");

    // The disk tells case apart: a given spelling of the table's extension
    // is kept; without one the extension is written in lower case.
    VFile upper(AnsiText("/a/README.TXT"), kTypeText);
    upper.GetPath(out);
    EXPECT_EQ(Narrow(out), "/a/README.TXT");
    VFile copied(upper);  // a copy names the same file
    copied.GetPath(out);
    EXPECT_EQ(Narrow(out), "/a/README.TXT");
    VFile bare(AnsiText("/a/notes"), kTypeText);
    bare.GetPath(out);
    EXPECT_EQ(Narrow(out), "/a/notes.txt");

    VFile unknown(AnsiText("/a/readme.txt"), kTypeUnlisted);
    // The extension was cut off when the path was set, and the table has none for this type to put
    // back, so the joined path ends at the name.
    unknown.GetPath(out);
    EXPECT_EQ(Narrow(out), "/a/readme");
    unknown.GetExtension(out);
    EXPECT_EQ(Narrow(out), "");

    // The C string forms: the full path, or nothing when it does not fit.
    char c[32];
    // The path is 13 characters long and the answer does not count the terminator, so a buffer of
    // 14 is the smallest that holds it.
    EXPECT_EQ(typed.GetPathCString(c, sizeof c, kCharSetAnsi), 13);
    EXPECT_STREQ(c, "/a/readme.txt");
    // On failure the buffer is emptied rather than filled with a shortened path, which could name
    // another file.
    EXPECT_EQ(typed.GetPathCString(c, 12, kCharSetAnsi), -1);
    EXPECT_STREQ(c, "");
    EXPECT_EQ(typed.GetPathCString(c, sizeof c, kCharSetUTF8), 13);
    uint16_t u[32];
    typed.GetPathUniCString(u, 32);
    // The last letter sits at index 12 and the terminator at 13.
    EXPECT_EQ(u[12], u't');
    EXPECT_EQ(u[13], 0);
    // Thirteen units hold the characters but not the terminator, so this too must give an empty
    // text.
    typed.GetPathUniCString(u, 13);
    EXPECT_EQ(u[0], 0);
}

TEST_F(VPathTest, SplitExtensionCases) {
    // Each row gives the full path, then the expected path text, extension and last part. The
    // split is made at the last dot of the last name, so x.tar.gz keeps x.tar and gives up gz.
    struct Case {
        const char* path;
        const char* text;
        const char* ext;
        const char* part;
    };
    const Case cases[] = {
        {"/a.b/readme", "/a.b/readme", "", "readme"},    // the dot is in a folder name
        {"/a/.profile", "/a/.profile", "", ".profile"},  // a hidden file has no extension
        {"/a/b.", "/a/b.", "", "b."},                    // nor a name ending in a dot
        {"/a/x.tar.gz", "/a/x.tar", "gz", "x.tar"},
        {"name", "name", "", "name"},
    };
    for (const Case& c : cases) {
        VFile f(AnsiText(c.path), 0, 0, kFileKindGeneric);
        VText out;
        EXPECT_EQ(Narrow(f.GetPathText()), c.text) << c.path;
        // An untyped file without an extension has an empty extension text, not a null one.
        ASSERT_NE(f.GetExtensionText(), nullptr);
        EXPECT_EQ(Narrow(*f.GetExtensionText()), c.ext) << c.path;
        f.GetPathPart(out);
        EXPECT_EQ(Narrow(out), c.part) << c.path;
        f.GetPath(out);
        // Joining must give back the exact input. For /a/b. this works because the closing dot
        // stays in the path text.
        EXPECT_EQ(Narrow(out), c.path);
    }
}

TEST_F(VPathTest, PathTextFunctions) {
    VText out;
    // Style 1 splits at colons, and the rows with 0 and 2 split at slashes. A trailing slash is
    // dropped first, so /a/b/ gives /a, while a root or a bare name is its own parent.
    struct Parent {
        const char* path;
        int32_t style;
        const char* parent;
    };
    const Parent parents[] = {
        {"Disk:Folder:File", 1, "Disk:Folder"},
        {"Disk:", 1, "Disk:"},
        {"/a/b/", 0, "/a"},
        {"/a/b.txt", 2, "/a"},
        {"/a/", 0, "/"},
        {"/a", 2, "/"},
        {"/", 0, "/"},
        {"name", 0, "name"},
        {"", 0, ""},
    };
    for (const Parent& p : parents) {
        ExtractParentPath(AnsiText(p.path), out, p.style);
        EXPECT_EQ(Narrow(out), p.parent) << p.path;
    }

    ExtractFolderPath(AnsiText("/a/b.txt"), out);
    EXPECT_EQ(Narrow(out), "/a");
    // A bare name gives an empty folder here, where ExtractParentPath returns the name itself.
    ExtractFolderPath(AnsiText("b.txt"), out);
    EXPECT_EQ(Narrow(out), "");
    ExtractFolderPath(AnsiText(""), out);
    EXPECT_EQ(Narrow(out), "");

    // The second flag matters for a path that ends in a separator: /a/data/ gives data when the
    // separator is dropped first, and otherwise the empty name behind it.
    struct Name {
        const char* path;
        bool withoutExtension;
        bool dropTrailing;
        const char* name;
    };
    const Name names[] = {
        {"/a/b.txt", false, false, "b.txt"},
        {"/a/b.txt", true, false, "b"},
        {"/a/data/", false, true, "data"},
        {"/a/data/", false, false, ""},
        {"/a/.hidden", true, false, ".hidden"},
        {"plain.txt", true, false, "plain"},
        {"", false, false, ""},
    };
    for (const Name& n : names) {
        ExtractPathName(AnsiText(n.path), out, n.withoutExtension, n.dropTrailing);
        EXPECT_EQ(Narrow(out), n.name) << n.path;
    }

    // A long text takes the same path as a short one.
    std::string longPath = "/" + std::string(600, 'd') + "/" + std::string(300, 'n') + ".ext";
    ExtractPathName(AnsiText(longPath), out, true, false);
    EXPECT_EQ(Narrow(out), std::string(300, 'n'));
}

TEST_F(VPathTest, StoredWindowsTextsAreConverted) {
    // A stored text is converted when the object is made: the drive goes and backslashes become
    // slashes, so C:\a\readme.txt turns into /a/readme with txt split off. After d: the rest has
    // no leading separator and stays relative. A text with colons but no backslash is left alone.
    struct Case {
        const char* stored;
        const char* text;
    };
    const Case cases[] = {
        {"C:\\a\\readme.txt", "/a/readme"},
        {"Data\\base.4dd", "Data/base"},
        {"d:rel\\x.txt", "rel/x"},
        {"/a/b\\c.txt", "/a/b\\c"},  // holds '/': a POSIX name with a backslash
        {"Disk:Folder:File", "Disk:Folder:File"},
    };
    for (const Case& c : cases) {
        VFile f(AnsiText(c.stored), 0, 0, kFileKindGeneric);
        EXPECT_EQ(Narrow(f.GetPathText()), c.text) << c.stored;
    }
    VText s = AnsiText("C:\\a\\b\\");
    ConvertStoredPath(s);
    // Used directly, the conversion does not split an extension, and it keeps the closing
    // separator that marks a folder.
    EXPECT_EQ(Narrow(s), "/a/b/");
}

TEST_F(VPathTest, StateIsCachedUntilInvalidated) {
    std::string file = MakeFile("f.dat");
    VFile asFile(AnsiText(file), 0, 0, kFileKindGeneric);
    EXPECT_TRUE(asFile.Resolve());
    EXPECT_EQ(asFile.GetState(), kPathExists);
    EXPECT_FALSE(asFile.ExistsAsOtherKind());

    VFolder folderAtFile(AnsiText(file));
    EXPECT_FALSE(folderAtFile.Resolve());
    EXPECT_TRUE(folderAtFile.ExistsAsOtherKind());
    // A wrong kind is a state of its own, so a caller can tell a name that is taken from one that
    // is free.
    EXPECT_EQ(folderAtFile.GetState(), kPathOtherKind);

    VFile fileAtFolder(AnsiText(fDir), 0, 0, kFileKindGeneric);
    EXPECT_FALSE(fileAtFolder.Resolve());
    EXPECT_TRUE(fileAtFolder.ExistsAsOtherKind());

    VFolder folder(AnsiText(fDir));
    EXPECT_TRUE(folder.Resolve());
    EXPECT_EQ(folder.GetState(), kPathExists);

    VFile later(AnsiText(fDir + "/later.dat"), 0, 0, kFileKindGeneric);
    // This first question stores the answer, which the file created on the next line does not
    // change.
    EXPECT_EQ(later.GetState(), kPathMissing);
    MakeFile("later.dat");
    EXPECT_EQ(later.GetState(), kPathMissing);  // the cached answer
    EXPECT_FALSE(later.Resolve());
    // Without this call the object would go on reporting the file as missing.
    later.Invalidate();
    EXPECT_EQ(later.GetState(), kPathExists);
}

TEST_F(VPathTest, NoSearchOfPath) {
    // The current folder is shared by the whole process. The checks that follow the change do not
    // abort the test, so the line that restores it is reached even when one of them fails.
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(fDir.c_str()), 0);
    MakeFile("local.dat");
    // "sh" exists on PATH only: never found, and the text stays as given.
    VFile onPath(AnsiText("sh"), 0, 0, kFileKindGeneric);
    EXPECT_EQ(onPath.GetState(), kPathMissing);
    EXPECT_EQ(Narrow(onPath.GetPathText()), "sh");
    VFile local(AnsiText("local.dat"), 0, 0, kFileKindGeneric);
    // A relative name is looked up in the current folder, where MakeFile has just put this file.
    EXPECT_EQ(local.GetState(), kPathExists);
    ASSERT_EQ(chdir(saved), 0);
}

TEST_F(VPathTest, TooLongPathsAreRefused) {
    char native[kMaxPathBytes + 1];
    // The first case is one byte over the limit for a name, the second breaks the limit for a
    // whole path, and the third adds 4200 separators but no long name.
    const std::string cases[] = {
        fDir + "/" + std::string(kMaxNameBytes + 1, 'n'),
        "/" + std::string(kMaxPathBytes, 'p'),
        fDir + std::string(2100, '/') + std::string(2100, '/'),
    };
    for (const std::string& p : cases) {
        VFile f(AnsiText(p), 0, 0, kFileKindGeneric);
        EXPECT_FALSE(f.GetNativePath(native, sizeof native)) << p.size();
        // The output is cleared on refusal, so a caller that overlooks the result does not go on
        // with a shortened path.
        EXPECT_STREQ(native, "");
        EXPECT_EQ(f.GetState(), kPathMissing);
        EXPECT_FALSE(f.HasWriteAccess());
        EXPECT_EQ(f.GrantFullAccess(), -1);
    }
    // Exactly the longest name still passes.
    VFile longest(AnsiText(fDir + "/" + std::string(kMaxNameBytes, 'n')), 0, 0, kFileKindGeneric);
    // The limit itself is allowed, which pins the comparison down from the other side.
    EXPECT_TRUE(longest.GetNativePath(native, sizeof native));

    // A NUL inside the text would name another path.
    VText withNul = AnsiText(fDir + "/ab");
    withNul.SetUniCharAt(withNul.GetLength(), 0);
    EXPECT_FALSE(PathTextToNative(withNul, native, sizeof native));
}

TEST_F(VPathTest, NonAsciiNamesReachTheDiskAsUTF8) {
    VText name = AnsiText(fDir + "/");
    // Appended as code points, since the second character has no place in a Western ANSI text.
    // They are expected on disk as two and three bytes.
    name.AppendUniChar(0x00E9);  // é
    name.AppendUniChar(0x6F22);  // 漢
    VFile f(name, 0, 0, kFileKindGeneric);
    char native[kMaxPathBytes + 1];
    ASSERT_TRUE(f.GetNativePath(native, sizeof native));
    EXPECT_EQ(std::string(native), fDir + "/\xC3\xA9\xE6\xBC\xA2");
    // Created from the native bytes, so the object finds the file only if its own conversion gives
    // the same name.
    std::ofstream(native) << "x";
    EXPECT_EQ(f.GetState(), kPathExists);
    VText back;
    NativeToPathText(native, back);
    EXPECT_EQ(back.CompareStrings(name, true), 0);
}

TEST_F(VPathTest, DatesInUniversalTime) {
    std::string fileName = MakeFile("dated");
    // 2001-02-03 04:05:06 UTC modified, 1999-12-31 23:59:59 UTC accessed.
    struct timespec times[2] = {{946684799, 0}, {981173106, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, fileName.c_str(), times, 0), 0);
    VFile file(AnsiText(fileName), 0, 0, kFileKindGeneric);
    VPath& f = file;  // the file's own local-time forms hide these
    VDate date;
    VHour time;
    f.GetModificationDate(date, time);
    VDateRecord d = date.GetDate(-1);
    EXPECT_EQ(d.day, 3);
    EXPECT_EQ(d.month, 2);
    EXPECT_EQ(d.year, 2001);
    // Hours are given as seconds since midnight: 14400 + 300 + 6 = 14706. The access time below is
    // the last second of its day, 86399.
    EXPECT_EQ(time.GetHour(-1), 4 * 3600 + 5 * 60 + 6);
    f.GetLastAccessDate(date, time);
    d = date.GetDate(-1);
    EXPECT_EQ(d.day, 31);
    EXPECT_EQ(d.month, 12);
    EXPECT_EQ(d.year, 1999);
    EXPECT_EQ(time.GetHour(-1), 86399);
    f.GetCreationDate(date, time);
    // The creation time cannot be set by the test, so only a lower bound is checked.
    EXPECT_GE(date.GetDate(-1).year, 2020);

    // A missing path clears both outputs.
    VFolder missing(AnsiText(fDir + "/none"));
    // Both variables still hold values from the calls above, so the zeros below prove that they
    // were cleared.
    missing.GetModificationDate(date, time);
    d = date.GetDate(-1);
    EXPECT_EQ(d.day + d.month + d.year, 0);
    EXPECT_EQ(time.GetHour(-1), 0);
}

TEST_F(VPathTest, RevealInShellWithoutADesktop) {
    // The values are copied before the variables are removed, because pointers from getenv do not
    // have to survive that.
    std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    std::string wayland = std::getenv("WAYLAND_DISPLAY") ? std::getenv("WAYLAND_DISPLAY") : "";
    // With neither variable set, programs started from here find no X11 or Wayland display.
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    MakeFile("shown");
    VFile file(AnsiText(fDir + "/shown"), 0, 0, kFileKindGeneric);
    EXPECT_FALSE(file.RevealInShell(false));
    VFile missing(AnsiText(fDir + "/none"), 0, 0, kFileKindGeneric);
    EXPECT_FALSE(missing.RevealInShell(false));
    VFolder folder(AnsiText(fDir));
    EXPECT_FALSE(folder.RevealInShell(false));
    // Descending reveals the first entry, which fails here too.
    EXPECT_FALSE(folder.RevealInShell(true));
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
    if (!wayland.empty()) setenv("WAYLAND_DISPLAY", wayland.c_str(), 1);
}

TEST_F(VPathTest, MoveBytesHandlesOverlap) {
    struct Case {
        int from;
        int to;
        uint32_t count;
    };
    // Moving 13 bytes from 0 to 3 overlaps and has to run from the end, and from 3 to 0 from the
    // start. The other rows cover separate ranges, a move onto itself and a count of zero.
    const Case cases[] = {{0, 3, 13}, {3, 0, 13}, {0, 20, 7}, {20, 0, 1}, {5, 5, 4}, {0, 1, 0}};
    for (const Case& c : cases) {
        uint8_t buffer[32], expected[32];
        // Every byte of the buffer has its own value, 1 to 32, so one taken from a wrong place is
        // noticed.
        for (int i = 0; i < 32; ++i) buffer[i] = expected[i] = uint8_t(i + 1);
        std::memmove(expected + c.to, expected + c.from, c.count);
        // The source comes first here, the reverse of memmove's order.
        MoveBytes(buffer + c.from, buffer + c.to, c.count);
        // The whole buffer is compared, which also catches bytes changed outside the target range.
        EXPECT_EQ(std::memcmp(buffer, expected, 32), 0) << c.from << "->" << c.to;
    }
}

TEST_F(VPathTest, AllocationFailureNeverRenamesThePath) {
    // Whatever allocation fails, the path either keeps its full name or is
    // empty: it never names another file.
    for (int32_t n = 1; n <= 6; ++n) {
        // Covers both ways of keeping an extension: the untyped file stores it, and the typed one
        // takes it from the table.
        for (int32_t kind : {kFileKindGeneric, 0}) {
            // Made before the failure is armed, so the failing allocation lies in the construction
            // of the file.
            VText given = AnsiText("/a/readme.txt");
            std::unique_ptr<VFile> file;
            {
                mac::ScopedAllocationFailure failure(n);
                file.reset(new VFile(given, kind ? 0 : kTypeText, 0, kind));
            }
            // If the object itself could not be allocated there is no path to examine.
            if (!file) continue;
            VText out;
            file->GetPath(out);
            // The result to rule out is /a/readme, a valid path to a different file that would
            // appear if only the extension were lost.
            EXPECT_TRUE(Narrow(out) == "/a/readme.txt" || Narrow(out).empty()) << n << " " << Narrow(out);
        }
    }
}

TEST_F(VPathTest, NoHandleIsLeaked) {
    {
        VFile f(AnsiText("/a/readme.txt"), 0, 0, kFileKindGeneric);
        VFile typed(AnsiText("/a/readme.txt"), kTypeText);
        VText out;
        f.GetPath(out);
        typed.GetPath(out);
        f.GetState();
    }
    // The inner block has ended, so both files and the text are destroyed, and the count must be
    // back at the value taken in SetUp.
    EXPECT_EQ(mac::LiveHandleCount(), fHandles);
}

}  // namespace
