// The document, folder, environment, resource, clipboard and statement
// commands run from method text in engine processes, on a scratch folder:
// paths tested and listed, positions and sizes of open documents, types by
// extension, copies that never replace without "*", properties read against
// stat and a lock put back whatever a change gives, folders deleted only
// empty and never through a link, a drive without its medium, the
// environment compared with the system's answers, resource files opened by
// methods (a file open before keeps its open, a damaged one opens nothing,
// the list closes with the database), the structure's picture library,
// the clipboard by type, pictures measured, a statement run for its
// caller and the folder dialog.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "database/open/NewDatabase.h"
#include "database/opening/OpenDatabase.h"
#include "engine/core/ResourceStrings.h"
#include "engine/resources/PseudoResFile.h"
#include "engine/resources/PseudoResManager.h"
#include "language/commands/ValueArguments.h"
#include "language/commands/channel/DocumentCommands.h"
#include "language/commands/channel/Documents.h"
#include "language/commands/BlobCommands.h"
#include "language/commands/files/EnvironmentCommands.h"
#include "language/commands/files/FileArguments.h"
#include "language/commands/files/FolderCommands.h"
#include "language/commands/files/DocumentSelectCommands.h"
#include "language/commands/files/LaunchCommands.h"
#include "language/commands/files/ShortcutCommands.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/commands/files/FolderDialogFilter.h"
#include "language/commands/files/ResourceCommands.h"
#include "language/dispatch/CommandDispatcher.h"
#include "language/values/RuntimeErrors.h"
#include "platform/os/Files.h"
#include "platform/os/SystemInfo.h"
#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Scrap.h"
#include "server/CommandBodies.h"
#include "server/EventLogger.h"
#include "server/FileCommandServices.h"
#include "server/SystemStart.h"
#include "tests/support/MethodRunner.h"
#include "tests/support/TempFolder.h"
#include "toolbox/files/VFileKinds.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/VFileDialogs.h"
#include "web/WebCommands.h"

namespace file_commands_test {
namespace {

using namespace method_runner;

// Makes a text literal of the language. Nothing inside is escaped, so the text itself must hold no
// quotation mark.
std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

class FileMethods : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        ASSERT_TRUE(fFolder.Ok());
        shell::InstallCommandBodies();
        // The close of a document the program's start-up installs.
        DispatcherServices services = GetDispatcherServices();
        // The services are read, changed in one member and set again, so that those installed just
        // before stay in place.
        services.closeProcessDocument = CloseDocumentReference;
        SetDispatcherServices(services);
    }
    void TearDown() override {
        // What a test may have changed for the whole program is put back here: listed resource
        // files, the simulated volume error, the clipboard, the file kinds, a pending error and
        // the dispatcher. The base class, which set up first, is taken down last.
        lang::CloseOpenResourceFiles();
        os::FailVolumeSpaceWith(0);
        mac::ResetScrap();
        // The tests hand over the address of a table that is a local of theirs and is gone by now,
        // so the pointer must not survive them.
        SetFileKindTable(nullptr);
        ClearPendingRuntimeError();
        ResetDispatcher();
        InterpreterTest::TearDown();
    }
    // Runs the lines in a process; answers the error they stopped at. The
    // process's variables end with it: what its "v" variables held is kept.
    int16_t Run(const std::string& text) {
        // The function given to the process captures nothing, so the lines and the error pass
        // through statics. Both are set again on each call, and a call must end before the next
        // begins.
        static int16_t error = 0;
        static std::string lines;
        lines = text;
        error = 0;
        // Without this a name that the new lines do not use would still answer with the value of
        // an earlier run.
        Seen().clear();
        fProcesses.Run([] {
            RunMethodText(lines);
            // The error is taken while still inside the process, then cleared so that it is not
            // pending for the run that follows.
            error = PendingRuntimeError();
            ClearPendingRuntimeError();
            // Finds words that start with a small "v" followed by a letter or digit. Arrays,
            // locals and system variables such as OK are not found, which is why the method texts
            // copy what they want checked, as in "vOK:=OK".
            static const std::regex name("\\bv[A-Za-z0-9]+");
            for (std::sregex_iterator i(lines.begin(), lines.end(), name), end; i != end; ++i) {
                const LangValue v = Variable(i->str().c_str());
                SeenValue& seen = Seen()[i->str()];
                // The three readings are kept side by side: text for the text kinds, a number
                // whatever the kind, and a flag that is true for a boolean value alone. A number
                // other than 0 therefore does not read as true.
                if (IsTextKind(v.Kind())) seen.text = TextOfValue(v);
                seen.number = ValueAsReal(v);
                seen.boolean = v.Kind() == kKindBoolean && v.U8(kOffPayload) != 0;
            }
        });
        return error;
    }
    std::string Path(const std::string& name) const { return fFolder.Join(name); }
    std::string Q(const std::string& name) const { return Quoted(Path(name)); }
    // These read the last run's values by name. A name that run did not contain gets an empty
    // entry and answers "", 0 or false, so a misspelt name can pass a check for one of those.
    static std::string Text(const char* name) { return Seen()[name].text; }
    static double Number(const char* name) { return Seen()[name].number; }
    static bool Boolean(const char* name) { return Seen()[name].boolean; }

    struct SeenValue {
        std::string text;
        double number = 0;
        bool boolean = false;
    };
    // A static inside a function can be reached both by the process's function and by the static
    // readers above. It outlives each test, and Run empties it.
    static std::map<std::string, SeenValue>& Seen() {
        static std::map<std::string, SeenValue> seen;
        return seen;
    }

    TempFolder fFolder{"files"};
};

// --- documents and folders ------------------------------------------------------

TEST_F(FileMethods, TestPathNameTellsFoldersFromDocumentsAndGivesTheErrorOfAMissingPath) {
    // The answer is a value and not an error of the method: 0 for a folder, 1 for a document, -43
    // for nothing there, and -120 where a document stands in the path as if it were a folder. The
    // run itself ends with 0.
    std::filesystem::create_directory(Path("folder"));
    ASSERT_TRUE(WriteWholeFile(Path("doc.txt"), "x"));
    EXPECT_EQ(Run("v1:=Test path name(" + Q("folder") + ")\nv2:=Test path name(" + Q("doc.txt") +
                  ")\nv3:=Test path name(" + Q("missing") + ")\nv4:=Test path name(" + Q("doc.txt/in") + ")"),
              0);
    EXPECT_EQ(Number("v1"), 0);
    EXPECT_EQ(Number("v2"), 1);
    EXPECT_EQ(Number("v3"), -43);
    EXPECT_EQ(Number("v4"), -120);
    // A name longer than the system takes is refused before the system is asked.
    const std::string overlong = Q(std::string(300, 'n'));
    EXPECT_EQ(Run("v5:=Test path name(" + overlong + ")"), 0);
    EXPECT_EQ(Number("v5"), -43);
    EXPECT_EQ(Run("v6:=Get document size(" + overlong + ")"), -43);
    EXPECT_EQ(Run("Get document properties(" + overlong + ";vL;vH;vCD;vCT;vMD;vMT)\nv7:=OK"), -43);
}

// A path held in the command's own buffer is the path the conversion makes, on each side of
// the length and characters it takes without converting.
TEST(PathText, HoldsThePathTheConversionMakes) {
    const DocumentFolderSource saved = GetDocumentFolderSource();
    // Gives relative paths a fixed folder to start from, so that "relative.txt" has one expected
    // result; the former source is put back at the end.
    SetDocumentFolderSource([] { return std::string("/structure"); });
    // With the slash this path has 255 characters and the next one 256. The names in them have 254
    // and 255, both still allowed; a name of 256 is not and leaves the path empty.
    const std::string longest = "/" + std::string(254, 'a');  // the longest copied as it is
    const std::string measured = "/" + std::string(255, 'a');
    // Its length is given because a text made from the literal alone would stop at the embedded
    // NUL.
    const std::string nul("/a\0b", 4);
    const std::pair<std::string, std::string> cases[] = {
        {"/tmp/a/b.txt", "/tmp/a/b.txt"},
        {longest, longest},
        {measured, measured},                            // one more: measured, still valid
        {"/" + std::string(256, 'n'), ""},               // a name too long: no path
        {"/x/" + std::string(256, 'n'), ""},
        {"/" + std::string(300, 'a') + "/" + std::string(300, 'b'), ""},
        {"relative.txt", "/structure/relative.txt"},     // in the structure's folder
        {"/caf\x8E.txt", "/caf\xC3\xA9.txt"},            // Mac Roman, made UTF-8
        {"/abcdefgh\x8E", "/abcdefgh\xC3\xA9"},          // a high byte past the first eight
        {"/abcdefg\x8E", "/abcdefg\xC3\xA9"},            // in the first eight
        {"/a\x8E", "/a\xC3\xA9"},                        // shorter than eight
        {"/ab.txt", "/ab.txt"},
        {"/abcdefghijklmn\x8E", "/abcdefghijklmn\xC3\xA9"},  // the last of two whole eights
        {nul, nul},                                      // an embedded NUL is kept
        {"", ""},
    };
    // Each case is checked against the expected text and against the separate conversion, so the
    // quick way and the converting way must agree.
    for (const auto& [mac, path] : cases) {
        SCOPED_TRACE(mac.substr(0, 20));
        const PathText held(mac);
        EXPECT_EQ(held.view(), path);
        EXPECT_EQ(PathOfMacText(mac), path);
        // Compares up to the first NUL, so for the path with one inside it is the check of the
        // view above that covers the rest.
        EXPECT_STREQ(held.c_str(), path.c_str());
        EXPECT_EQ(held.empty(), path.empty());
    }
    SetDocumentFolderSource(saved);
}

TEST_F(FileMethods, FolderAndDocumentListsHoldOnlyTheirKindWithOrWithoutAFinalSlash) {
    for (const char* f : {"a", "b"}) std::filesystem::create_directory(Path(f));
    for (const char* d : {"x.txt", "y"}) ASSERT_TRUE(WriteWholeFile(Path(d), "1"));
    // A link to a folder is listed as a folder, which is why three names are expected although two
    // folders were made.
    std::filesystem::create_directory_symlink(Path("a"), Path("link"));
    // The first listing is given the path that Join makes with an empty name, the second the
    // folder's own path, and both must hold the same number of names. The arrays are sorted
    // because the order of a listing is not what is being checked.
    EXPECT_EQ(Run("Folder list(" + Q("") + ";aF)\nvF:=OK\nFolder list(" + Quoted(fFolder.Path()) +
                  ";aG)\nDocument list(" + Q("") + ";aD)\nSort array(aF)\nSort array(aG)\nSort array(aD)\n"
                  "vJ:=aF{1}+\",\"+aF{2}+\",\"+aF{3}+\"|\"+aD{1}+\",\"+aD{2}\nvN:=Size of array(aF)+(Size of "
                  "array(aG)*10)+(Size of array(aD)*100)"),
              0);
    EXPECT_EQ(Number("vF"), 1);
    EXPECT_EQ(Text("vJ"), "a,b,link|x.txt,y");
    // Three sizes packed in one number: 3 from the first listing, 3 tens from the second and 2
    // hundreds for the documents, 233 in all.
    EXPECT_EQ(Number("vN"), 3 + 30 + 200);
    EXPECT_EQ(Run("Folder list(" + Q("none") + ";aF)"), -43);
}

TEST_F(FileMethods, APositionNeverGoesBeforeTheStartAndSizesComeFromTheDocument) {
    ASSERT_TRUE(WriteWholeFile(Path("four"), "abcd"));
    // Mode 3 moves from the current position: from 0 by 3 to 3, then by -1 to 2. A move of -10 in
    // mode 2 would end before the start of a document of four bytes, and stops at 0.
    EXPECT_EQ(Run("vDoc:=Open document(" + Q("four") + ")\nSet document position(vDoc;-10;2)\n"
                  "v1:=Get document position(vDoc)\nSet document position(vDoc;3;3)\nSet document position(vDoc;-1;3)\n"
                  "v2:=Get document position(vDoc)\nSet document position(vDoc;1;7)\nv3:=Get document position(vDoc)\n"
                  "v4:=Get document size(vDoc)\nSet document size(vDoc;10)\nv5:=OK\nv6:=Get document size(" +
                  Q("four") + ")\nClose document(vDoc)\nv7:=Get document position(vDoc)"),
              0);
    EXPECT_EQ(Number("v1"), 0);
    EXPECT_EQ(Number("v2"), 2);
    EXPECT_EQ(Number("v3"), 2);  // a mode outside 1 to 3 does nothing
    EXPECT_EQ(Number("v4"), 4);
    EXPECT_EQ(Number("v5"), 1);
    // The size is asked by path while the document is still open, so the ten bytes must already
    // show in the file itself.
    EXPECT_EQ(Number("v6"), 10);
    // Once closed, the reference answers -1 as its position, without an error that would stop the
    // method.
    EXPECT_EQ(Number("v7"), -1);
    EXPECT_EQ(Run("v8:=Get document size(" + Q("none") + ")"), -43);
}

TEST_F(FileMethods, ADocumentsTypeIsItsExtensionOrTheTypeTheFileKindsPairWithIt) {
    VFileKindTable kinds;
    // Pairs the type with the extension TXT, so "notes.txt" answers the paired type and not its
    // own extension; the small letters of the name match the capitals registered.
    kinds.RegisterFileKind(kFileTypeText, kFileTypeText, 0x54585400);  // TXT
    SetFileKindTable(&kinds);
    // The last extension counts, in capitals and cut to four characters: "x.tar.gz" gives GZ and
    // "a.photo" gives PHOT. A dot in a folder's name is ignored, a final dot gives nothing, and a
    // leading dot does start an extension, so ".profile" gives PROF.
    const struct {
        const char* name;
        const char* type;
    } cases[] = {{"x.tar.gz", "GZ"}, {"README", ""},        {"a.photo", "PHOT"}, {"dir.d/file", ""},
                 {"name.", ""},      {"notes.txt", "TEXT"}, {".profile", "PROF"}};
    for (const auto& c : cases) {
        EXPECT_EQ(Run("vT:=Document type(" + Quoted(c.name) + ")\nvC:=Document creator(" + Quoted(c.name) + ")"), 0);
        EXPECT_EQ(Text("vT"), c.type) << c.name;
        EXPECT_EQ(Text("vC"), "") << c.name;
    }
}

TEST_F(FileMethods, SettingATypeRenamesTheDocumentToItsExtensionAndBlanksRemoveIt) {
    VFileKindTable kinds;
    kinds.RegisterFileKind(kFileTypeText, kFileTypeText, 0x54585400);
    SetFileKindTable(&kinds);
    // Each document holds its own first name as its content, so after the renaming the content
    // tells which document it was.
    for (const char* d : {"report.txt", "note", "pic.jpeg"}) ASSERT_TRUE(WriteWholeFile(Path(d), d));
    // Four blanks take the extension off. TEXT is paired with an extension in the table and gives
    // "note.txt" in small letters, while GIF has no pair and is used exactly as written, giving
    // "pic.GIF".
    EXPECT_EQ(Run("Set document type(" + Q("report.txt") + ";\"    \")\nSet document type(" + Q("note") +
                  ";\"TEXT\")\nSet document type(" + Q("pic.jpeg") + ";\"GIF\")"),
              0);
    EXPECT_EQ(ReadWholeFile(Path("report")), "report.txt");
    EXPECT_EQ(ReadWholeFile(Path("note.txt")), "note");
    EXPECT_EQ(ReadWholeFile(Path("pic.GIF")), "pic.jpeg");
    EXPECT_EQ(Run("Set document type(" + Q("none") + ";\"TEXT\")"), -43);
}

TEST_F(FileMethods, ACopyReplacesAnExistingDocumentOnlyWithTheStarAndAMoveNever) {
    ASSERT_TRUE(WriteWholeFile(Path("from"), "new"));
    ASSERT_TRUE(WriteWholeFile(Path("to"), "old"));
    // Static because the hook captures nothing; it keeps the last line reported and no earlier
    // one.
    static std::string shown;
    shown.clear();
    const mac::DebugMessageHook before = mac::SetDebugMessageHook([](std::string_view line) { shown = line; });
    EXPECT_EQ(Run("Copy document(" + Q("from") + ";" + Q("to") + ")"), -48);
    // Put back before the other runs, so that the line kept is the one from the refused copy.
    mac::SetDebugMessageHook(before);
    EXPECT_EQ(ReadWholeFile(Path("to")), "old");
    // Reported as the copy's action.
    uint8_t action[256] = {};
    // The action's name is read from the program's own strings, a length byte and then the
    // characters, so the check does not depend on its wording.
    GetResourceString(action, kActionNameList, lang::kActionCopyDocument);
    ASSERT_GT(action[0], 0);
    EXPECT_NE(shown.find(std::string(reinterpret_cast<const char*>(action + 1), action[0]) + " : err# -48"),
              std::string::npos)
        << shown;
    EXPECT_EQ(Run("Copy document(" + Q("from") + ";" + Q("to") + ";*)\nvOK:=OK"), 0);
    EXPECT_EQ(Number("vOK"), 1);
    EXPECT_EQ(ReadWholeFile(Path("to")), "new");
    // A move onto an existing document stops with -43, where the copy above gave -48, and leaves
    // both documents in place.
    EXPECT_EQ(Run("Move document(" + Q("from") + ";" + Q("to") + ")"), -43);
    EXPECT_EQ(ReadWholeFile(Path("from")), "new");
    EXPECT_EQ(Run("Move document(" + Q("from") + ";" + Q("moved") + ")"), 0);
    EXPECT_EQ(ReadWholeFile(Path("moved")), "new");
    std::filesystem::create_directory(Path("folder"));
    // A folder is not a document to copy: the answer is the one for a missing document.
    EXPECT_EQ(Run("Copy document(" + Q("folder") + ";" + Q("copy") + ")"), -43);
}

TEST_F(FileMethods, PropertiesAreTheFilesAndALockComesBackWhateverAChangeGives) {
    ASSERT_TRUE(WriteWholeFile(Path("doc"), "x"));
    ASSERT_TRUE(WriteWholeFile(Path(".hidden"), "x"));
    // The second document differs by the leading dot of its name, which is all that makes it
    // hidden. Adding 0 to the time makes it a number of seconds, which can be checked as a number.
    EXPECT_EQ(Run("Get document properties(" + Q("doc") +
                  ";vL;vH;vCD;vCT;vMD;vMT)\nvOK:=OK\nGet document properties(" + Q(".hidden") +
                  ";vL2;vH2;vCD2;vCT2;vMD2;vMT2)\nvDay:=Day of(vMD)\nvSeconds:=vMT+0"),
              0);
    struct stat st {};
    ASSERT_EQ(::stat(Path("doc").c_str(), &st), 0);
    std::tm local{};
    // The expected day and seconds come from the file's own time in local time, the form in which
    // the command gives them.
    localtime_r(&st.st_mtim.tv_sec, &local);
    EXPECT_EQ(Number("vOK"), 1);
    EXPECT_FALSE(Boolean("vL"));
    EXPECT_FALSE(Boolean("vH"));
    EXPECT_TRUE(Boolean("vH2"));
    EXPECT_EQ(Number("vDay"), local.tm_mday);
    EXPECT_EQ(Number("vSeconds"), local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec);

    // Locked, then a change that cannot be made: the lock stays.
    EXPECT_EQ(Run("Set document properties(" + Q("doc") + ";True)"), 0);
    ASSERT_EQ(::stat(Path("doc").c_str(), &st), 0);
    // Locked means that nobody may write: the owner's, group's and others' write bits are all off.
    EXPECT_EQ(st.st_mode & 0222, 0u);
    // The first False also asks for the lock to be taken off. The call stops with an error, so the
    // file must be found locked afterwards and not left half changed.
    EXPECT_NE(Run("Set document properties(" + Q("doc") + ";False;False;Add to date(!00-00-00!;2020;1;1);?10:00:00?;!00-00-00!;?00:00:00?)"),
              0);
    ASSERT_EQ(::stat(Path("doc").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0222, 0u);
    // A modification date is written; without a lock argument the lock stays.
    EXPECT_EQ(Run("Set document properties(" + Q("doc") + ";False)\nSet document properties(" + Q("doc") +
                  ";False;False;Add to date(!00-00-00!;2020;1;1);?10:00:00?;Add to date(!00-00-00!;2021;3;4);?05:06:07?)\nGet document properties(" +
                  Q("doc") + ";vL;vH;vCD;vCT;vMD;vMT)\nvDay:=Day of(vMD)+(Month of(vMD)*100)+(Year of(vMD)*10000)\n"
                             "vSeconds:=vMT+0"),
              0);
    // Year, month and day are packed as 2021 * 10000 + 3 * 100 + 4, so one number checks all
    // three.
    EXPECT_EQ(Number("vDay"), 20210304);
    EXPECT_EQ(Number("vSeconds"), 5 * 3600 + 6 * 60 + 7);
    EXPECT_FALSE(Boolean("vL"));
    EXPECT_EQ(Run("Get document properties(" + Q("none") + ";vL;vH;vCD;vCT;vMD;vMT)"), -43);
}

// The properties' outputs follow their variables and the document between two passes of
// the same lines: a variable given another kind, one cleared, one declared (written as a
// first write to it declared so is), a document replaced by another under its name.
TEST_F(FileMethods, PropertiesFollowTheirVariablesAndTheDocumentBetweenTwoPasses) {
    ASSERT_TRUE(WriteWholeFile(Path("doc"), "x"));
    // Its six characters against the one of the other document let the size tell which of them was
    // read.
    ASSERT_TRUE(WriteWholeFile(Path("next"), "longer"));
    // The access time is left as it is; the modification time alone is set. The two documents get
    // times far apart, so a value kept from the wrong one is noticed.
    const struct timespec old[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    const struct timespec later[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path("doc").c_str(), old, 0), 0);
    ASSERT_EQ(::utimensat(AT_FDCWD, Path("next").c_str(), later, 0), 0);
    const std::string properties = "Get document properties(vP;vL;vH;vCD;vCT;vMD;vMT)\n";
    // A run of its own first records what a declared variable becomes when the command writes to
    // it. The later run is compared with that, not with a kind fixed here.
    EXPECT_EQ(Run("vP:=" + Q("doc") + "\nDeclare longint(vH)\n" + properties +
                  "vKH:=Type(vH)\nvH1:=vH"),
              0);
    // Copied into locals, since the next Run empties the values seen.
    const double declaredKind = Number("vKH"), declaredValue = Number("vH1");
    const bool declaredFlag = Boolean("vH1");
    // The command stands on one line inside a loop of four passes. Pass 2 finds a number and a
    // text in two of its outputs; pass 3 finds one cleared, one declared again and another
    // document under the same name. Pass 4 changes nothing and has to agree with pass 3.
    EXPECT_EQ(Run("vP:=" + Q("doc") + "\nFor ($i;1;4)\nIf ($i=2)\nvL:=5\nvMD:=\"text\"\nEnd if\nIf ($i=3)\n"
                  "Clear variable(vMT)\nDeclare longint(vH)\nDelete document(vP)\nMove document(" + Q("next") +
                  ";vP)\nEnd if\n" + properties + "vS:=Get document size(vP)\nIf ($i=2)\n"
                  "vK2:=(Type(vL)*100)+Type(vMD)\nvD2:=Day of(vMD)+(Month of(vMD)*100)+(Year of(vMD)*10000)\nEnd if\n"
                  "If ($i=3)\nvK3:=Type(vMT)\nvKH:=Type(vH)\nvH3:=vH\nvT3:=vMT+0\nvS3:=vS\nEnd if\nEnd for\n"
                  "vK:=(Type(vL)*100)+Type(vMD)\nvKT:=Type(vCT)\nvT:=vMT+0"),
              0);
    std::tm first{}, second{};
    const time_t oldSeconds = old[1].tv_sec, laterSeconds = later[1].tv_sec;
    localtime_r(&oldSeconds, &first);
    localtime_r(&laterSeconds, &second);
    // Pass 2 wrote a boolean and a date over a number and a text, as pass 4 over its own.
    EXPECT_EQ(Number("vK2"), Number("vK"));
    // In pass 2 the first document is still in place, so its older date is the one expected.
    EXPECT_EQ(Number("vD2"), (first.tm_year + 1900) * 10000 + (first.tm_mon + 1) * 100 + first.tm_mday);
    // Pass 3: a time into a cleared variable, the declared one as a first write to it makes it.
    EXPECT_EQ(Number("vK3"), Number("vKT"));
    EXPECT_EQ(Number("vKH"), declaredKind);
    EXPECT_EQ(Number("vH3"), declaredValue);
    EXPECT_EQ(Boolean("vH3"), declaredFlag);
    // The document now under the name is the one read, from pass 3 on.
    EXPECT_EQ(Number("vS3"), 6);
    EXPECT_EQ(Number("vS"), 6);
    // The seconds are those of the second document's time, set before it was moved: the move must
    // have kept that time.
    EXPECT_EQ(Number("vT3"), second.tm_hour * 3600 + second.tm_min * 60 + second.tm_sec);
    EXPECT_EQ(Number("vT"), Number("vT3"));
}

// One call's outputs in places of every kind, written in order: an array's element, a local
// given a text, a variable named twice (the later output's value stays) and given a text
// just before the call while the others' places hold, one given a number then, another
// local, variables the first pass creates; variables made after the first two passes change
// the table the places were kept in.
TEST_F(FileMethods, PropertiesReachOutputsOfEveryPlaceInOrderOverThePasses) {
    ASSERT_TRUE(WriteWholeFile(Path("doc"), "x"));
    const struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, Path("doc").c_str(), times, 0), 0);
    // Takes all write permission away, so the first output, the lock, must come back true.
    ASSERT_EQ(::chmod(Path("doc").c_str(), 0444), 0);
    // vX stands both for the creation date and for the modification date. The outputs are written
    // from left to right, so the modification date stays, and the day computed from vX must be
    // that of the time set above. In pass 4 it holds a text just before the call.
    EXPECT_EQ(Run("vP:=" + Q("doc") + "\nArray boolean(aB;3)\nFor ($i;1;4)\nIf ($i=2)\nvMade:=1\n$t:=\"text\"\n"
                  "End if\nIf ($i=4)\nvX:=\"again\"\nvT:=5\nEnd if\nGet document properties(vP;aB{2};$t;vX;$c;vX;vT)\n"
                  "vOK:=OK\nvL:=aB{2}\nvH:=$t\nvD:=Day of(vX)+(Month of(vX)*100)+(Year of(vX)*10000)\nvS:=vT+0\n"
                  "vK:=(Type($c)*100)+Type(vT)\nIf ($i=1)\nvL1:=vL\nvH1:=vH\nvD1:=vD\nvS1:=vS\nEnd if\nEnd for"),
              0);
    std::tm local{};
    const time_t seconds = times[1].tv_sec;
    localtime_r(&seconds, &local);
    const double day = (local.tm_year + 1900) * 10000 + (local.tm_mon + 1) * 100 + local.tm_mday;
    const double second = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    // The copies made in the first pass end in "1", while the plain names hold what the last pass
    // left; both must agree with the file.
    for (const std::string pass : {"1", ""}) {
        SCOPED_TRACE(pass.empty() ? "last pass" : "first pass");
        EXPECT_TRUE(Boolean(("vL" + pass).c_str()));  // locked
        EXPECT_FALSE(Boolean(("vH" + pass).c_str()));
        EXPECT_EQ(Number(("vD" + pass).c_str()), day);
        EXPECT_EQ(Number(("vS" + pass).c_str()), second);
    }
    EXPECT_EQ(Number("vOK"), 1);
    // The local output is a time as the process one is.
    EXPECT_EQ(Number("vK"), 101 * (int64_t(Number("vK")) % 100));
}

// A path in the language's characters reaches the document of that name on
// disk and comes back in them from a listing; a document's dates follow the
// time zone when it is set again between two reads.
TEST_F(FileMethods, AccentedPathsReachTheirDocumentsAndDatesFollowAZoneSetAgain) {
    // On disk the name is UTF-8 and the accented letter takes two bytes; in the language it is the
    // single byte 0x8E, as the listing shows below.
    const std::string onDisk = Path("caf\xC3\xA9.txt");
    ASSERT_TRUE(WriteWholeFile(onDisk, "four"));
    // The listing's name (é as the language's characters hold it) leads
    // back to the document.
    const std::string accented = "Document list(" + Q("") + ";aD)\nvJ:=aD{1}\nvP:=" + Q("") + "+aD{1}\n";
    EXPECT_EQ(Run(accented + "vS:=Get document size(vP)"), 0);
    EXPECT_EQ(Number("vS"), 4);
    EXPECT_EQ(Text("vJ"), "caf\x8E.txt");

    const struct timespec times[2] = {{0, UTIME_OMIT}, {1600000000, 0}};  // 2020-09-13 12:26:40 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, onDisk.c_str(), times, 0), 0);
    const char* zone = std::getenv("TZ");
    // A copy, because the pointer may no longer be valid once the variable is set again. No value
    // means that the variable was not set, so at the end it is removed and not set to an empty
    // text.
    const std::optional<std::string> savedZone = zone ? std::optional<std::string>(zone) : std::nullopt;
    const std::string read = accented + "Get document properties(vP;vL;vH;vCD;vCT;vMD;vMT)\nvSeconds:=vMT+0";
    double seconds[2] = {};
    // In this notation the sign counts the other way: JST-9 is nine hours ahead of UTC. The same
    // file time therefore reads 12:26:40 in the first zone and 21:26:40 in the second.
    const char* zones[2] = {"UTC0", "JST-9"};
    for (int i = 0; i < 2; ++i) {
        ::setenv("TZ", zones[i], 1);
        ::tzset();
        EXPECT_EQ(Run(read), 0);
        seconds[i] = Number("vSeconds");
    }
    if (savedZone)
        ::setenv("TZ", savedZone->c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
    EXPECT_EQ(seconds[0], 12 * 3600 + 26 * 60 + 40);
    EXPECT_EQ(seconds[1], 21 * 3600 + 26 * 60 + 40);
}

// The path read where its variable holds it: the same variable given again as an output
// argument takes its new value after the path was read, and reads again at the next pass.
TEST_F(FileMethods, APathVariableAlsoGivenAsAnOutputIsReadBeforeItIsWritten) {
    ASSERT_TRUE(WriteWholeFile(Path(".doc"), "12345"));
    // vP is the path and also the second output, so after the call it holds a boolean and no
    // longer a path; each pass sets it again first. Three passes of five bytes make the 15 checked
    // below.
    EXPECT_EQ(Run("vN:=0\nFor ($i;1;3)\nvP:=" + Q(".doc") +
                  "\nvS:=Get document size(vP)\nvN:=vN+vS\nGet document properties(vP;vL;vP;vCD;vCT;vMD;vMT)\n"
                  "vOK:=OK\nEnd for"),
              0);
    EXPECT_EQ(Number("vN"), 15);
    EXPECT_EQ(Number("vOK"), 1);
    EXPECT_TRUE(Boolean("vP"));  // hidden: its name's leading dot
}

TEST_F(FileMethods, AFolderIsDeletedOnlyEmptyAndNeverThroughALink) {
    std::filesystem::create_directories(Path("full/inner"));
    std::filesystem::create_directory(Path("empty"));
    std::filesystem::create_directory_symlink(Path("empty"), Path("link"));
    // A folder that is not empty gives -47, and what is in it must remain.
    EXPECT_EQ(Run("Delete folder(" + Q("full") + ")"), -47);
    EXPECT_TRUE(std::filesystem::exists(Path("full/inner")));
    // The folder behind the link is empty, so following the link would have deleted it. The link
    // is refused with the same -47.
    EXPECT_EQ(Run("Delete folder(" + Q("link") + ")"), -47);
    EXPECT_TRUE(std::filesystem::exists(Path("empty")));
    EXPECT_EQ(Run("Delete folder(" + Q("missing") + ")"), -43);
    // A final slash on the folder's path makes no difference to its deletion.
    EXPECT_EQ(Run("Create folder(" + Q("made") + ")\nvOK:=OK\nDelete folder(" + Q("empty/") + ")"), 0);
    EXPECT_EQ(Number("vOK"), 1);
    EXPECT_TRUE(std::filesystem::is_directory(Path("made")));
    EXPECT_FALSE(std::filesystem::exists(Path("empty")));
    EXPECT_EQ(Run("Create folder(" + Q("made") + ")"), -48);
}

TEST_F(FileMethods, VolumesAreTheMountPointsAndADriveWithoutItsMediumAnswersMinusOne) {
    // Root is looked up in the list because its place there depends on the machine; a position
    // above 0 means it was found.
    EXPECT_EQ(Run("Volume list(aV)\nvRoot:=Find in array(aV;\"/\")\nVolume attributes(\"/\";vT;vU;vF)\nvOK:=OK"), 0);
    EXPECT_GT(Number("vRoot"), 0);
    EXPECT_EQ(Number("vOK"), 1);
    uint64_t freeBytes = 0, total = 0;
    ASSERT_EQ(os::GetVolumeSpace("/", &freeBytes, &total), 0);
    EXPECT_EQ(Number("vT"), double(total));
    // Checked against each other: the free space may change between two questions, but used and
    // free must always make up the total of one answer.
    EXPECT_EQ(Number("vU") + Number("vF"), Number("vT"));
    // Makes the question about the volume's space fail as it does for a drive without a medium.
    // The command then goes on with -1 in each output and OK 0, where a missing path, further
    // down, stops the method with -35.
    os::FailVolumeSpaceWith(ENOMEDIUM);
    EXPECT_EQ(Run("Volume attributes(\"/\";vT;vU;vF)\nvOK:=OK"), 0);
    EXPECT_EQ(Number("vT"), -1);
    EXPECT_EQ(Number("vU"), -1);
    EXPECT_EQ(Number("vF"), -1);
    EXPECT_EQ(Number("vOK"), 0);
    // Must be taken back before the last run, whose error has to come from the path itself.
    os::FailVolumeSpaceWith(0);
    EXPECT_EQ(Run("Volume attributes(" + Q("none") + ";vT;vU;vF)"), -35);
}

// A second file system: a tmpfs mounted in a mount namespace of its own, in
// which this test runs again alone (whatever shard the first run is in).
TEST_F(FileMethods, DocumentsMoveAndCopyOntoASecondFileSystem) {
    // Tells the two runs apart: without the variable this is the outer run, which prepares the
    // mount and starts the program again; with it the variable holds the folder of the second file
    // system.
    const char* mounted = std::getenv("Q7_TEST_SECOND_FS");
    if (mounted == nullptr) {
        // Tries first whether such a namespace can be made at all; many containers do not allow
        // it, and the test is then skipped and not failed.
        if (std::system("unshare -rm true >/dev/null 2>&1") != 0)
            GTEST_SKIP() << "skipped: no mount namespace may be made here (unshare -rm)";
        // One byte less than the size is read into a zeroed buffer, because readlink does not end
        // its result with a 0.
        char exe[4096] = {};
        ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
        const std::string second = Path("second");
        std::filesystem::create_directory(second);
        // The shard variables are removed for the inner run, since a shard without this test would
        // run nothing. The paths go into the command without quotes of their own, so they must
        // hold no blanks.
        const std::string command = "unshare -rm sh -c 'mount -t tmpfs q7second " + second +
                                    " && Q7_TEST_SECOND_FS=" + second + " exec env -u GTEST_TOTAL_SHARDS -u GTEST_SHARD_INDEX " + exe +
                                    " --gtest_filter=FileMethods.DocumentsMoveAndCopyOntoASecondFileSystem' 2>&1";
        std::string output;
        FILE* child = ::popen(command.c_str(), "r");
        ASSERT_NE(child, nullptr);
        char buffer[4096];
        // Reads to the end before waiting for the child, which could otherwise block on a full
        // pipe; the text is also what a failure shows.
        for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, child)) > 0;) output.append(buffer, n);
        EXPECT_EQ(::pclose(child), 0) << output;
        // A run in which no test matched also ends with 0, so the count of passed tests is looked
        // at as well.
        EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
        return;
    }
    const std::string second = mounted;
    ASSERT_TRUE(WriteWholeFile(Path("chart.txt"), "chart"));
    // A rename cannot cross from one file system to another, so the move has to copy the content
    // and then delete the source. The copy back covers the other direction.
    EXPECT_EQ(Run("Move document(" + Q("chart.txt") + ";" + Quoted(second + "/chart.txt") + ")\nvMoved:=OK\n"
                  "Copy document(" + Quoted(second + "/chart.txt") + ";" + Q("back.txt") + ")\nvCopied:=OK\n"
                  "Volume list(aV)\nvFound:=Find in array(aV;" + Quoted(second + "/") + ")\n"
                  "Volume attributes(" + Quoted(second + "/") + ";vT;vU;vF)"),
              0);
    EXPECT_EQ(Number("vMoved"), 1);
    EXPECT_EQ(Number("vCopied"), 1);
    // The source must be gone, or the move would have been no more than a copy.
    EXPECT_FALSE(std::filesystem::exists(Path("chart.txt")));
    EXPECT_EQ(ReadWholeFile(second + "/chart.txt"), "chart");
    EXPECT_EQ(ReadWholeFile(Path("back.txt")), "chart");
    EXPECT_GT(Number("vFound"), 0);
    uint64_t freeBytes = 0, total = 0;
    ASSERT_EQ(os::GetVolumeSpace(second.c_str(), &freeBytes, &total), 0);
    EXPECT_EQ(Number("vT"), double(total));
}

// --- the environment ------------------------------------------------------------

TEST_F(FileMethods, TheEnvironmentAnswersAsTheSystemDoes) {
    // OK is copied directly after each command whose result is in question: v5 belongs to the
    // engine folder and v12 to the folder with number 7, which both answer an empty text and OK 0.
    EXPECT_EQ(Run("v1:=Application version\nv2:=Application version(*)\nv3:=Application type\n"
                  "v4:=Get engine folder(3)\nv5:=OK\nv6:=Data file(0)\nv7:=Current machine\nv8:=Current system user\n"
                  "v9:=Temporary folder\nv10:=Application file\nv11:=System folder(7)\nv12:=OK\nv13:=System folder(3)\n"
                  "v14:=Is compiled mode\nv15:=Attribute query(\"abc\";vX)"),
              0);
    EXPECT_EQ(Text("v1"), "0808");
    EXPECT_EQ(Text("v2"), "F0010808");
    EXPECT_EQ(Number("v3"), 5);
    EXPECT_EQ(Text("v4"), "");
    EXPECT_EQ(Number("v5"), 0);
    EXPECT_EQ(Text("v6"), "");
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    EXPECT_EQ(Text("v7"), host);
    EXPECT_EQ(Text("v8"), ::getpwuid(::geteuid())->pw_name);
    // The answer ends in exactly one slash, so none is added when the temporary folder is the root
    // itself.
    EXPECT_EQ(Text("v9"), os::TemporaryFolder() + (os::TemporaryFolder() == "/" ? "" : "/"));
    char exe[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", exe, sizeof exe - 1), 0);
    EXPECT_EQ(Text("v10"), exe);
    EXPECT_EQ(Text("v11"), "");
    EXPECT_EQ(Number("v12"), 0);
    EXPECT_EQ(Text("v13").back(), '/');
    EXPECT_FALSE(Boolean("v14"));
    EXPECT_EQ(Number("v15"), -1);
}

TEST_F(FileMethods, TheNamesAndValuesForALaunchServeOneLaunch) {
    // Statics carry the results out of the process's function, which captures nothing.
    static uint32_t serial = 0;
    static LaunchEnvironment first, second;
    fProcesses.Run([] {
        RunMethodText("Set environment variable(\"A\";\"1\")\nSet environment variable(\"B\";\"two\")\n"
                      "Set environment variable(\"C\";3)");
        serial = CurrentProcessRecord()->serial;
        // Taking the list also empties it: the first call gets the names in the order they were
        // set, and the second finds nothing, so one launch's values do not reach the next.
        first = TakeLaunchEnvironment(serial);
        second = TakeLaunchEnvironment(serial);
    });
    // Three variables were set but two are kept: the one given the number 3 in place of a text is
    // left out.
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], (std::pair<std::string, std::string>("A", "1")));
    EXPECT_EQ(first[1], (std::pair<std::string, std::string>("B", "two")));
    EXPECT_TRUE(second.empty());
}

// The program's event log, written to a datagram socket of the test's.
TEST_F(FileMethods, LoggedEventsReachTheSystemLogWithTheirSeverity) {
    const std::string socketPath = Path("log");
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
    // Five seconds are allowed for each datagram; after that the receive fails and the empty text
    // is caught by the check of the priority.
    timeval wait{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof(wait));
    // The socket is bound by now, which it has to be before anything can be sent to its path.
    ASSERT_EQ(shell::StartEventLogging(false, socketPath.c_str()), 0);
    shell::InstallFileCommandServices();
    // A kind of 1 is a warning, 2 an error, and without a kind the event is information. The
    // datagrams are read back in the same order.
    EXPECT_EQ(Run("Log event(\"a warning\";1)\nLog event(\"an error\";2)\nLog event(\"for information\")"), 0);
    const struct {
        const char* priority;  // the daemon facility (3) * 8 + the severity
        const char* text;
    } expected[] = {{"<28>", "a warning"}, {"<27>", "an error"}, {"<30>", "for information"}};
    for (const auto& e : expected) {
        char buffer[4096];
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        const std::string datagram = n > 0 ? std::string(buffer, size_t(n)) : std::string();
        EXPECT_EQ(datagram.substr(0, 4), e.priority) << datagram;
        EXPECT_NE(datagram.find(e.text), std::string::npos) << datagram;
    }
    shell::ResetFileCommandServices();
    shell::ResetEventLogger();
    ::close(fd);
}

// Outside a web process the web commands set the defaults web processes
// start from, leave variables alone and refuse record entry.
TEST_F(FileMethods, OutsideAWebProcessTheWebCommandsChangeOnlyTheDefaults) {
    // The command takes minutes and the default is kept in seconds: 5 becomes 300. A value of 0
    // stands for no limit and is kept as kNoTimeout.
    EXPECT_EQ(Run("Set web timeout(5)"), 0);
    EXPECT_EQ(web::TheWebCommandDefaults().timeoutSeconds, 300);
    EXPECT_EQ(Run("Set web timeout(0)"), 0);
    EXPECT_EQ(web::TheWebCommandDefaults().timeoutSeconds, web::kNoTimeout);
    EXPECT_EQ(web::kNoTimeout, 2147483646);
    EXPECT_EQ(Run("vX:=\"kept\"\nGet HTTP body(vX)\nSend HTML text(\"\")\nvOK:=OK"), 0);
    EXPECT_EQ(Text("vX"), "kept");
    // No error stops the method outside a web process; OK is 0 after the text could not be sent.
    EXPECT_EQ(Number("vOK"), 0);
    EXPECT_EQ(Run("Web add record"), web::kErrNotInWebProcess);
    EXPECT_EQ(Run("Web modify record"), web::kErrNotInWebProcess);
    // The defaults belong to the whole program, so the changed limit is taken back for later
    // tests.
    web::ResetWebCommandDefaults();
}

// --- resource files ---------------------------------------------------------------

TEST_F(FileMethods, ResourcesOfEveryKindRoundTripThroughAFileAMethodCreates) {
    const std::string file = Q("res.rsr");
    // One method writes and reads each kind of resource through the reference it got when it
    // created the file. Results that are arrays are turned into numbers or texts, because Run
    // keeps no arrays.
    EXPECT_EQ(Run("vR:=Create resource file(" + file + ")\nvOK:=OK\n"
                  "Set text resource(128;\"some text\";vR)\nvT:=Get text resource(128;vR)\n"
                  "Set string resource(129;\"a string\";vR)\nvS:=Get string resource(129;vR)\n"
                  "Array text(aIn;3)\naIn{1}:=\"one\"\naIn{2}:=\"\"\naIn{3}:=\"three\"\n"
                  "Array to string list(130;aIn;vR)\nString list to array(130;aOut;vR)\n"
                  "vI:=Get indexed string(130;3;vR)+\"|\"+Get indexed string(130;0;vR)+\"|\"+Get indexed string(130;4;vR)\n"
                  "Declare BLOB(vB)\nText to BLOB(\"bytes\";vB;3)\nSet resource(\"DATA\";131;vB;vR)\n"
                  "Declare BLOB(vB2)\nGet resource(\"DATA\";131;vB2;vR)\nvD:=BLOB to text(vB2;3)\n"
                  "Set resource name(\"DATA\";131;\"named\";vR)\nvN:=Get resource name(\"DATA\";131;vR)\n"
                  "Set resource properties(\"DATA\";131;16;vR)\nvP:=Get resource properties(\"DATA\";131;vR)\n"
                  "Resource list(\"DATA\";aIds;aNames;vR)\nvL:=Value to text(Size of array(aIds))+aNames{1}\n"
                  "Resource type list(aTypes;vR)\nvTypes:=Size of array(aTypes)\n"
                  "Delete resource(\"DATA\";131;vR)\nResource list(\"DATA\";aIds;aNames;vR)\n"
                  "vGone:=Size of array(aIds)+Size of array(aNames)\nResource list(\"NONE\";aIds;aNames;vR)\n"
                  "vNone:=Size of array(aIds)+Size of array(aNames)\nClose resource file(vR)"),
              0);
    EXPECT_EQ(Number("vOK"), 1);
    EXPECT_EQ(Text("vT"), "some text");
    EXPECT_EQ(Text("vS"), "a string");
    // The three lookups are joined by bars. String 3 is found, so the empty second string has kept
    // its place; 0 and 4 are outside the list of three and give empty texts, not errors.
    EXPECT_EQ(Text("vI"), "three||");
    EXPECT_EQ(Text("vD"), "bytes");
    EXPECT_EQ(Text("vN"), "named");
    EXPECT_EQ(Number("vP") , 16);
    EXPECT_EQ(Text("vL"), "1named");
    EXPECT_EQ(Number("vTypes"), 4);  // TEXT, STR , STR#, DATA of this file alone
    // After the one resource of the type is deleted, both arrays are emptied; a type the file
    // never had gives the same.
    EXPECT_EQ(Number("vGone"), 0);
    EXPECT_EQ(Number("vNone"), 0);
    EXPECT_EQ(lang::ListedResourceFileCount(), 0);
    // What was written is in the file itself.
    const int16_t reference = mac::OpenResourceFile(Path("res.rsr"));
    // Opened again through the toolbox and not through the commands, so what is found here was
    // written to the file before it was closed.
    ASSERT_NE(reference, mac::kNoResFile);
    EXPECT_NE(mac::GetResourceFromCurrentFile(0x54455854, 128), Handle(0));
    EXPECT_EQ(mac::GetResourceFromCurrentFile(0x44415441, 131), Handle(0));
    mac::CloseResourceFile(reference);
}

TEST_F(FileMethods, AResourceFileOpenBeforeTheCommandsStaysOpenWhenTheyCloseIt) {
    mac::CreateResourceFile(Path("open.rsr"));
    // This first open belongs to the test. The command later gets the same reference and must not
    // close it.
    const int16_t before = mac::OpenResourceFile(Path("open.rsr"));
    ASSERT_NE(before, mac::kNoResFile);
    static int16_t reference = 0;
    static bool listed = false, alreadyOpen = false;
    static std::string q;
    q = Q("open.rsr");
    fProcesses.Run([] {
        RunMethodText("vR:=Open resource file(" + q + ")\nSet string resource(200;\"kept\";vR)");
        reference = DocumentReferenceOfValue(Variable("vR"));
        // Listing it as already open is what tells the closing commands to leave the file itself
        // open.
        listed = lang::IsListedResourceFile(reference, &alreadyOpen);
        // The second close finds the reference no longer listed, and 99 was never one: neither may
        // disturb the file or stop the method.
        RunMethodText("Close resource file(vR)\nClose resource file(vR)\nClose resource file(99)");
    });
    EXPECT_EQ(reference, before);
    EXPECT_TRUE(listed);
    EXPECT_TRUE(alreadyOpen);
    EXPECT_FALSE(lang::IsListedResourceFile(reference));
    // Still open for its first opener, with the change flushed to disk.
    EXPECT_EQ(mac::ResourceFilePath(before), Path("open.rsr"));
    mac::CloseResourceFile(before);
    EXPECT_TRUE(mac::ResourceFilePath(before).empty());
    // The first opener has now closed the file, so this reads it afresh from disk, and the string
    // the method set must be there.
    const int16_t again = mac::OpenResourceFile(Path("open.rsr"));
    EXPECT_NE(mac::GetResourceFromCurrentFile(0x53545220, 200), Handle(0));
    mac::CloseResourceFile(again);
}

TEST_F(FileMethods, ADamagedResourceFileAnswersMinus39AndOpensNothing) {
    std::string damaged(256, '\0');
    damaged[3] = char(0x10);  // a data offset past the end
    damaged[7] = char(0x7F);
    damaged[11] = char(0x40);
    ASSERT_TRUE(WriteWholeFile(Path("bad.rsr"), damaged));
    // The file can be read, but its contents do not hold together, so the error is -39. Neither
    // the commands' list nor the toolbox may keep it open.
    EXPECT_EQ(Run("vR:=Open resource file(" + Q("bad.rsr") + ")"), -39);
    EXPECT_EQ(lang::ListedResourceFileCount(), 0);
    EXPECT_EQ(mac::FindOpenResourceFile(Path("bad.rsr")), mac::kNoResFile);
}

TEST_F(FileMethods, PicturesComeBackWholeAndMeasureByTheirFrameAndTrailer) {
    // A 100-byte picture of the frame (10, 20, 110, 220) in a resource file.
    mac::CreateResourceFile(Path("pict.rsr"));
    const int16_t reference = mac::OpenResourceFile(Path("pict.rsr"));
    ASSERT_NE(reference, mac::kNoResFile);
    Handle picture = mac::NewHandleClear(100);
    // The size and then top, left, bottom and right: the width is 220 - 20 = 200 and the height
    // 110 - 10 = 100, which are the measures expected later.
    const int16_t head[5] = {100, 10, 20, 110, 220};
    std::memcpy(mac::HandleData(picture), head, sizeof head);
    const uint8_t noName[1] = {0};
    mac::AddResourceToFile(picture, 0x50494354, 300, noName);
    mac::CloseResourceFile(reference);
    // The picture goes from the file to a variable, from there to a second resource and to the
    // clipboard, and back from both. It must measure the same each time.
    EXPECT_EQ(Run("vR:=Open resource file(" + Q("pict.rsr") + ")\nGet picture resource(300;vP;vR)\nvOK:=OK\n"
                  "vSize:=Picture size(vP)\nPicture properties(vP;vW;vH;v1;v2;v3)\n"
                  "Set picture resource(301;vP;vR)\nGet picture resource(301;vP2;vR)\nvSame:=Picture size(vP2)\n"
                  "Set picture to clipboard(vP)\nGet picture from clipboard(vP3)\nvClip:=OK\nvSize3:=Picture size(vP3)\n"
                  "Picture properties(vP3;vW3;vH3)\nGet picture resource(999;vP4;vR)\nvMissing:=OK\n"
                  "Close resource file(vR)"),
              0);
    EXPECT_EQ(Number("vOK"), 1);
    // A picture in a variable has six bytes of trailer behind its own 100. On the clipboard it is
    // without them, as the last check shows.
    EXPECT_EQ(Number("vSize"), 106);
    EXPECT_EQ(Number("vW"), 200);
    EXPECT_EQ(Number("vH"), 100);
    EXPECT_EQ(Number("v1") + Number("v2") + Number("v3"), 0);
    EXPECT_EQ(Number("vSame"), 106);
    EXPECT_EQ(Number("vClip"), 1);
    EXPECT_EQ(Number("vSize3"), 106);
    EXPECT_EQ(Number("vW3"), 200);
    // A missing resource sets OK to 0 and lets the method go on to close the file.
    EXPECT_EQ(Number("vMissing"), 0);
    EXPECT_EQ(mac::GetScrapSize(0x50494354), 100);
}

TEST_F(FileMethods, TheClipboardTakesDataByTypeReplacingItsTypeAndAddingBesideOthers) {
    // The second type is added beside the first, so "AAAA" can still be read. A type of three
    // characters finds nothing and leaves an empty BLOB with OK 0. Setting "BBBB" once more starts
    // a new clipboard, and "AAAA" is gone.
    EXPECT_EQ(Run("Declare BLOB(vB)\nText to BLOB(\"one\";vB;3)\nSet clipboard data(\"AAAA\";vB)\nvA:=OK\n"
                  "Text to BLOB(\"two\";vB;3)\nSet clipboard data(\"BBBB\";vB)\n"
                  "Get clipboard data(\"AAAA\";vGot)\nvG:=BLOB to text(vGot;3)\n"
                  "Get clipboard data(\"AAA\";vShort)\nvS:=OK\nvSize:=BLOB size(vShort)\n"
                  "Set clipboard data(\"BBBB\";vB)\nGet clipboard data(\"AAAA\";vGone)\nvAfter:=OK"),
              0);
    EXPECT_EQ(Number("vA"), 1);
    EXPECT_EQ(Text("vG"), "one");
    EXPECT_EQ(Number("vS"), 0);
    EXPECT_EQ(Number("vSize"), 0);
    EXPECT_EQ(Number("vAfter"), 0);  // the same type again replaced the whole clipboard
    EXPECT_EQ(mac::GetScrapSize(0x42424242), 3);
}

TEST_F(FileMethods, AFolderDialogCancelledAnswersNothingAndAChosenFolderEndsWithASlash) {
    // No dialog is installed at this point, and that counts as cancelled: an empty path and OK 0.
    EXPECT_EQ(Run("vF:=Select folder(\"Where?\")\nvOK:=OK"), 0);
    EXPECT_EQ(Text("vF"), "");
    EXPECT_EQ(Number("vOK"), 0);
    static std::string chosen, title;
    chosen = fFolder.Path();
    FileDialogHooks dialogs;
    dialogs.runDialog = [](const FileDialogRequest& request, FileDialogAnswer& answer) {
        title = request.title;
        // Accepts nothing but a request for a folder; if the command asked for another kind, the
        // answer would be a cancelled dialog and the checks below would fail.
        answer.accepted = request.kind == FileDialogKind::kFolder;
        answer.paths = {chosen};
        return true;
    };
    SetFileDialogHooks(dialogs);
    EXPECT_EQ(Run("vF:=Select folder(\"Where?\")\nvOK:=OK"), 0);
    SetFileDialogHooks({});
    // The dialog answers the path without a final slash, and the command adds it.
    EXPECT_EQ(Text("vF"), chosen + "/");
    EXPECT_EQ(Number("vOK"), 1);
    EXPECT_EQ(title, "Where?");
}

TEST(FolderDialogFilter, AFilterOfAnEmptyTextIsADefaultFilter) {
    VText text;
    VGetFolderDialogFilter filter(text);
    VStr<255> title;
    filter.GetTitle(title);
    EXPECT_EQ(title.GetLength(), 0);
    EXPECT_EQ(filter.GetFilterCount(), 0);
    EXPECT_FALSE(filter.HasKinds());
    text.FromCString("Backups", kCharSetUTF8);
    // The same text object, now filled, gives a filter whose title is the seven letters of the
    // text.
    VGetFolderDialogFilter named(text);
    named.GetTitle(title);
    EXPECT_EQ(title.GetLength(), 7);
}

TEST_F(FileMethods, AnExecutedStatementAssignsForItsCallerAndAnOverlongTextIsNotComplete) {
    // The statement works on the variables of the method that runs it: it reads 1, writes 42, and
    // the next line sees that.
    EXPECT_EQ(Run("vX:=1\nExecute formula(\"vX:=vX+41\")\nvY:=vX"), 0);
    EXPECT_EQ(Number("vY"), 42);
    // Both sides stop with the error of an incomplete assignment. Their numbers are compared with
    // each other, so the test does not fix which number it is.
    EXPECT_EQ(Run("Execute formula(\"vZ:=\")\nvAfter:=1"), Run("vQ:=")) << "a statement's own error stops the method";
    // A text longer than a text may be: the statement is refused whole.
    LangValue longText = UndefinedValue();
    longText.SetKind(kKindText);
    // Fits the unsigned 16-bit length of a text value but is above 32767, the most a signed one
    // holds.
    const int32_t length = 40000;
    Handle chars = mac::NewHandle(length);
    // Blanks follow a statement that is valid by itself, so the error comes from the length and
    // not from the words.
    std::memset(mac::HandleData(chars), ' ', length);
    std::memcpy(mac::HandleData(chars), "vW:=1", 5);
    longText.SetU16(kOffTextLength, uint16_t(length));
    longText.SetHandleAt(kOffTextHandle, chars);
    static LangValue parameter;
    parameter = longText;
    static int16_t error = 0;
    fProcesses.Run([] {
        RunMethodText("Execute formula($1)", {parameter});
        error = PendingRuntimeError();
        ClearPendingRuntimeError();
    });
    EXPECT_EQ(error, 37);
    // The characters were made here and lent to the value; they are disposed after the process
    // that read them has ended.
    mac::DisposeHandle(chars);
}

// --- with a database ------------------------------------------------------------

TEST(FileCommandsDatabase, TheResourceFilesMethodsOpenCloseWithTheDatabaseAndLibraryNamesCountThirty) {
    ASSERT_TRUE(StartSystem());
    TempFolder folder("resource-files");
    ASSERT_EQ(openfolders::CreateNewDatabase({}, true, folder.Join("Clinic"), 0), 0);
    ASSERT_TRUE(opening::IsDatabaseOpen());
    // The structure's picture library: a name of 30 characters.
    CPseudoResFile* structure = StructureFile();
    ASSERT_NE(structure, nullptr);
    // The library has to be added to the structure's file, so that file is made current for the
    // addition and the former one is put back afterwards.
    const int16_t saved = PseudoCurResFile();
    PseudoUseResFile(structure->GetFileRef());
    // The layout is a two-byte count followed by the entry. The entry starts with the name behind
    // its length byte, and the picture's number stands 32 bytes into it, at byte 34 of the whole.
    std::vector<uint8_t> library(2 + lang::kPictureLibraryEntrySize, 0);
    const int16_t count = 1, id = 77;
    std::memcpy(library.data(), &count, 2);
    const std::string name = "Picture of thirty characters..";
    ASSERT_EQ(name.size(), 30u);
    library[2] = uint8_t(name.size());
    std::memcpy(library.data() + 3, name.data(), name.size());
    std::memcpy(library.data() + 2 + 32, &id, 2);
    ASSERT_TRUE(PseudoAddResourceData(library.data(), int32_t(library.size()), lang::kPictureLibraryType,
                                      lang::kPictureLibraryId, 0));
    PseudoUseResFile(saved);
    // 38 characters of which the first 30 are the library's name: the search compares no more than
    // 30, so it finds the picture. With a length of 29 the name differs and the answer is -1.
    const std::string longer = name + "and more";
    uint8_t pascal[256];
    pascal[0] = uint8_t(longer.size());
    std::memcpy(pascal + 1, longer.data(), longer.size());
    EXPECT_EQ(lang::FindNamedPicture(pascal), id);
    pascal[0] = 29;
    EXPECT_EQ(lang::FindNamedPicture(pascal), -1);

    // A file the commands opened closes with the database; one open before
    // stays open.
    mac::CreateResourceFile(folder.Join("mine.rsr"));
    mac::CreateResourceFile(folder.Join("theirs.rsr"));
    // Opened through the toolbox, ahead of the commands; that order makes it the file which has to
    // survive the closing of the database.
    const int16_t theirs = mac::OpenResourceFile(folder.Join("theirs.rsr"));
    int16_t error = 0;
    const int16_t mine = lang::OpenCommandResourceFile(folder.Join("mine.rsr"), false, &error);
    ASSERT_NE(mine, mac::kNoResFile) << error;
    // Opening it again by command gives the reference it already has, and the list then counts
    // both files.
    ASSERT_EQ(lang::OpenCommandResourceFile(folder.Join("theirs.rsr"), false, &error), theirs);
    EXPECT_EQ(lang::ListedResourceFileCount(), 2);
    opening::CloseOpenedDatabase();
    EXPECT_EQ(lang::ListedResourceFileCount(), 0);
    EXPECT_TRUE(mac::ResourceFilePath(mine).empty());
    EXPECT_EQ(mac::ResourceFilePath(theirs), folder.Join("theirs.rsr"));
    mac::CloseResourceFile(theirs);
    ResetSystem();
}

// Each database opened has a folder table of its own: what one remembered
// under a number is not where the next database's choice under it starts.
TEST(FileCommandsDatabase, EachDatabaseRemembersItsOwnDocumentFolders) {
    ASSERT_TRUE(StartSystem());
    TempFolder folder("remembered-folders");
    // Starts without a folder table, whatever an earlier test has left.
    lang::ForgetRememberedDocumentFolders();
    for (const char* name : {"First", "Second"}) {
        ASSERT_EQ(openfolders::CreateNewDatabase({}, true, folder.Join(name), 0), 0) << name;
        ASSERT_TRUE(lang::HasRememberedDocumentFolders()) << name;
        // In the second round this is the real check: the first database stored a folder under the
        // same 7, and it must not be found here.
        EXPECT_EQ(lang::RememberedDocumentFolder(7), "") << name;
        lang::RememberDocumentFolder(7, folder.Join(name) + "/");
        EXPECT_EQ(lang::RememberedDocumentFolder(7), folder.Join(name) + "/");
        opening::CloseOpenedDatabase();
        // Closing the database takes its table away, and a question without a table answers an
        // empty text.
        EXPECT_FALSE(lang::HasRememberedDocumentFolders()) << name;
        EXPECT_EQ(lang::RememberedDocumentFolder(7), "") << name;
    }
    ResetSystem();
}

// A launch's command line is cut as a shell would cut it, and nothing in it
// is anything but a word.
TEST(LaunchCommandLine, WordsFollowTheShellsQuotingWithoutExpansion) {
    using Words = std::vector<std::string>;
    // No value and an empty list are different answers: an open quote or a backslash at the end
    // refuses the line, while an empty line is valid and has no words. Outside quotes a backslash
    // keeps the next character, so "\t" written as two characters gives a plain t.
    const struct {
        const char* line;
        std::optional<Words> words;
    } kCases[] = {
        {"echo a; rm x", Words{"echo", "a;", "rm", "x"}},
        {"  tr  a-z\\tA-Z\tx ", Words{"tr", "a-ztA-Z", "x"}},
        {"echo '$HOME \\' \"a \\\" $b\" c\\ d", Words{"echo", "$HOME \\", "a \" $b", "c d"}},
        {"x ''", Words{"x", ""}},
        {"ls | wc `id` $(id)", Words{"ls", "|", "wc", "`id`", "$(id)"}},
        {"echo 'open", std::nullopt},
        {"echo \"open", std::nullopt},
        {"echo end\\", std::nullopt},
        {"", Words{}},
    };
    for (const auto& c : kCases) EXPECT_EQ(lang::SplitCommandLine(c.line), c.words) << c.line;
}

TEST(LaunchCommandLine, ProgramsAreFoundAlongTheSearchPath) {
    // The folders are tried in order, and one that does not exist is passed over.
    EXPECT_EQ(lang::FindProgram("sh", "/nonexistent:/bin"), "/bin/sh");
    EXPECT_EQ(lang::FindProgram("q7-no-such-program", "/bin:/usr/bin"), "");
    // A name with a slash in it is answered as it was given, without a search along the folders.
    EXPECT_EQ(lang::FindProgram("./tool", "/bin"), "./tool");
    // A folder of the name is no program.
    EXPECT_EQ(lang::FindProgram("usr", "/"), "");
}

TEST(ShortcutNames, EndInLnkOfAnyCase) {
    // The ending is added unless the name already ends in it, in capitals or small letters. "lnk"
    // without a dot is a name and gets it, so does a name with ".lnk" in the middle, and an empty
    // name stays empty.
    const struct {
        const char* given;
        const char* name;
    } kCases[] = {{"/links/report", "/links/report.lnk"}, {"/links/data.LNK", "/links/data.LNK"},
                  {"/links/a.Lnk", "/links/a.Lnk"},       {"/links/lnk", "/links/lnk.lnk"},
                  {"/links/x.lnk.txt", "/links/x.lnk.txt.lnk"}, {"", ""}};
    for (const auto& c : kCases) EXPECT_EQ(lang::ShortcutFileName(c.given), c.name) << c.given;
}

// The open dialog, scripted: what it was asked, and the files it answers.
struct ScriptedOpenDialog {
    // Statics, because the dialog's hook is a plain function with no object behind it; they keep
    // their content until the next dialog or the next script.
    static FileDialogRequest& Asked() {
        static FileDialogRequest asked;
        return asked;
    }
    static std::vector<std::string>& Answer() {
        static std::vector<std::string> answer;
        return answer;
    }
    static bool Run(const FileDialogRequest& request, FileDialogAnswer& answer) {
        Asked() = request;
        // An empty script plays a user who cancels, so a test cancels by clearing the answer.
        answer.accepted = !Answer().empty();
        answer.paths = Answer();
        return true;
    }
};

TEST_F(FileMethods, SelectDocumentAnswersTheChosenFilesAndRemembersNumberedFolders) {
    SetFileDialogHooks({&ScriptedOpenDialog::Run});
    ScriptedOpenDialog::Answer() = {Path("a.xml"), Path("b.txt")};
    // The command's own answer is the first file's name without its folder, while the array and
    // DOCUMENT hold full paths. The type list mixes an extension with a leading dot and a type
    // without one.
    EXPECT_EQ(Run("vN:=Select document(\"\";\".xml;TEXT\";\"Pick\";1;aP)\nvS:=Size of array(aP)\nvA:=aP{1}\n"
                  "vB:=aP{2}\nvD:=DOCUMENT\nvOK:=OK"),
              0);
    EXPECT_EQ(Text("vN"), "a.xml");
    EXPECT_EQ(Number("vS"), 2);
    EXPECT_EQ(Text("vA"), Path("a.xml"));
    EXPECT_EQ(Text("vB"), Path("b.txt"));
    EXPECT_EQ(Text("vD"), Path("a.xml"));
    EXPECT_EQ(Number("vOK"), 1);
    // Pairs of a label and a pattern, each ended by a NUL, with one more NUL at the end. That is 4
    // + 6 + 5 + 2 + 1 = 18 characters, given as a length because of the NULs inside. The type
    // without a dot matches any name.
    EXPECT_EQ(ScriptedOpenDialog::Asked().filter, std::string("xml\0*.xml\0TEXT\0*\0\0", 18));
    EXPECT_EQ(ScriptedOpenDialog::Asked().title, "Pick");
    // The leading dot is dropped, the empty entry between two semicolons is left out, and a type
    // is cut to four characters.
    EXPECT_EQ(lang::DocumentTypesOf(".xml;TEXT;;.jpeg5"), (std::vector<std::string>{"xml", "TEXT", "jpeg"}));

    // Cancelled: nothing chosen, DOCUMENT emptied, OK 0.
    ScriptedOpenDialog::Answer().clear();
    // vD gets a text first, so the empty one seen afterwards must have been copied from DOCUMENT.
    EXPECT_EQ(Run("vD:=\"x\"\nvN:=Select document(\"\";\"\";\"\";0;aP)\nvS:=Size of array(aP)\nvD:=DOCUMENT\nvOK:=OK"), 0);
    EXPECT_EQ(Text("vN"), "");
    EXPECT_EQ(Number("vS"), 0);
    EXPECT_EQ(Text("vD"), "");
    EXPECT_EQ(Number("vOK"), 0);

    // Folder number 7 starts where its last choice was.
    ScriptedOpenDialog::Answer() = {Path("sub/c.txt")};
    EXPECT_EQ(Run("vN:=Select document(7)"), 0);
    // The dialog is asked before anything is chosen, so the first call has no folder to start in.
    // Its choice is remembered under 7, and the second call starts in "sub/".
    EXPECT_EQ(ScriptedOpenDialog::Asked().initialFolder, "");
    EXPECT_EQ(Run("vN:=Select document(7)"), 0);
    EXPECT_EQ(ScriptedOpenDialog::Asked().initialFolder, Path("sub") + "/");
    // Once the table is forgotten, the same number starts without a folder again, so the folder
    // came from the table and not from the last dialog.
    lang::ForgetRememberedDocumentFolders();
    EXPECT_EQ(Run("vN:=Select document(7)"), 0);
    EXPECT_EQ(ScriptedOpenDialog::Asked().initialFolder, "");
    SetFileDialogHooks({});
}

}  // namespace
}  // namespace file_commands_test
