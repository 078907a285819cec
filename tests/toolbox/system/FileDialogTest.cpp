// The standard file dialogs: filter texts, proposed names, the reading of
// scripted answers into files and folders, shortcuts, and the cancel that a
// machine without a display gets.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/containers/VArrayListOf.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFileFilter.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/resources/VMemResFile.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/VFileDialogs.h"
#include "toolbox/system/VSystem.h"
#include "toolbox/values/LangArrays.h"

namespace {

using mac::FourCharCode;
using test_support::Utf8Of;

// Each code serves as both the type and the second type of its kind when SetUp registers it.
constexpr uint32_t kText = FourCharCode("TEXT");
constexpr uint32_t kCsv = FourCharCode("CSVf");
constexpr uint32_t kHtml = FourCharCode("HTMf");
constexpr uint32_t kNoExtension = FourCharCode("NOEX");

std::string PathOf(const VPath& p) {
    VText t;
    p.GetFullPath(t);
    return Utf8Of(t);
}

// The scripted dialog: what it was asked, and what it answers.
struct Script {
    // The request of the latest dialog is kept, so a test checks it before it runs another one.
    // The answer stays in force until it is replaced, and several dialogs in a row may use it.
    FileDialogRequest request;
    FileDialogAnswer answer;
    int shown = 0;
};
// The hook receives only the request and the answer, so it finds the running test's script through
// this pointer. It is set by SetUp before the hook is installed and is valid until TearDown.
Script* gScript = nullptr;

// It returns true even for a cancel: whether the user accepted is told by answer.accepted, which
// is false in a fresh script.
bool RunScripted(const FileDialogRequest& request, FileDialogAnswer& answer) {
    gScript->request = request;
    ++gScript->shown;
    answer = gScript->answer;
    return true;
}

// Gives each test its own system, file kinds, script and temporary folder, and routes the dialogs
// to RunScripted.
struct DialogFixture : ::testing::Test {
    VSystem* system = nullptr;
    Script script;
    TempFolder temp{"dialogs"};
    std::string dir;

    void SetUp() override {
        system = CreateSystem(nullptr);
        ASSERT_NE(system, nullptr);
        system->RegisterFileKind(kText, kText, FourCharCode("TXT "));
        system->RegisterFileKind(kCsv, kCsv, FourCharCode("CSV "));
        system->RegisterFileKind(kHtml, kHtml, FourCharCode("HTML"));
        // This kind has a row in the table but no extension, which is how the tests reach the
        // "*.*" and ".*" cases.
        system->RegisterFileKind(kNoExtension, kNoExtension, 0);
        gScript = &script;
        FileDialogHooks hooks;
        hooks.runDialog = RunScripted;
        SetFileDialogHooks(hooks);
        ASSERT_TRUE(temp.Ok());
        dir = temp.Path();
    }
    // The hooks are reset before the pointer is cleared, because RunScripted uses gScript without
    // checking it. DisposeSystem matches the CreateSystem of SetUp, so the next test starts with a
    // fresh table of kinds.
    void TearDown() override {
        SetFileDialogHooks(FileDialogHooks{});
        gScript = nullptr;
        DisposeSystem();
    }
    // The stream is a temporary that closes at the end of the statement, so the file is on disk
    // when the function returns.
    void Touch(const std::string& name) { std::ofstream(dir + "/" + name) << "x"; }
    // The type index counts filter entries from 1. The extra-button field is not touched here; a
    // test that needs it sets it separately.
    void Accept(std::vector<std::string> paths, int16_t typeIndex = 1) {
        script.answer.accepted = true;
        script.answer.paths = std::move(paths);
        script.answer.typeIndex = typeIndex;
    }
};

// An open-dialog filter with entries of the given kinds.
struct Entry {
    const char* label;
    std::vector<uint32_t> kinds;
};

// Builds an open or a save filter from the same list of entries, so a test can describe either in
// one line.
template <typename Filter>
std::unique_ptr<Filter> MakeFilter(const std::vector<Entry>& entries) {
    auto types = NewLangLongArray();
    auto names = NewLangTextArray();
    std::unique_ptr<Filter> filter;
    // The two filter classes have different constructors, and with "if constexpr" only the branch
    // that suits Filter is instantiated. A plain "if" would need both calls to compile for both
    // classes.
    if constexpr (std::is_same_v<Filter, VGetFileDialogFilter>) {
        filter = std::make_unique<Filter>(*types, *names, kFilterListTypes);
    } else {
        filter = std::make_unique<Filter>(*types, *names, kFilterListTypes, 0);
    }
    for (const Entry& e : entries) {
        // The first kind goes in through the constructor and the rest through AddType. The order
        // matters, because save dialogs look at the first kind alone. An entry without kinds gets
        // the type 0.
        auto* f = new VFileFilter(e.label, e.kinds.empty() ? 0 : e.kinds[0], 0);
        for (size_t i = 1; i < e.kinds.size(); ++i) f->AddType(e.kinds[i], 0);
        filter->AddFilter(f);
    }
    return filter;
}

TEST_F(DialogFixture, OpenFilterPatterns) {
    auto filter = MakeFilter<VGetFileDialogFilter>({{"Text", {kText, kNoExtension}},
                                                    {"All", {kFileTypeAny}},
                                                    {"Mixed", {kFileTypeAny, kCsv, kHtml}},
                                                    {"Bare", {}}});
    // The string holds a label and a pattern for each entry, both ended by a NUL, and one more NUL
    // closes the list. The lengths are given because a std::string made from a bare literal would
    // stop at the first NUL: "Text (*.txt)" and "*.txt" with their NULs make 12 + 1 + 5 + 1 = 19.
    // A kind without an extension adds no pattern, and the wildcard kind is left out when it
    // stands beside kinds that have one.
    const std::string expected = std::string("Text (*.txt)\0*.txt\0", 19) + std::string("All (*.*)\0*.*\0", 14) +
                                 std::string("Mixed (*.csv;*.html)\0*.csv;*.html\0", 34) +
                                 std::string("Bare (*.*)\0*.*\0", 15) + std::string(1, '\0');
    EXPECT_EQ(BuildDialogFilterString(*filter, false, *system), expected);
    // Save dialogs take each entry's first kind only.
    const std::string save = std::string("Text (*.txt)\0*.txt\0", 19) + std::string("All (*.*)\0*.*\0", 14) +
                             std::string("Mixed (*.*)\0*.*\0", 16) + std::string("Bare (*.*)\0*.*\0", 15) +
                             std::string(1, '\0');
    // "Mixed" begins with the wildcard kind, so here it turns into "*.*" although it also lists
    // CSV and HTML.
    EXPECT_EQ(BuildDialogFilterString(*filter, true, *system), save);
    // Without entries there is no closing NUL either; the string is empty.
    EXPECT_EQ(BuildDialogFilterString(*MakeFilter<VGetFileDialogFilter>({}), false, *system), "");
}

TEST_F(DialogFixture, OpenReturnsTheChosenFileWithItsKind) {
    Touch("notes.txt");
    auto filter = MakeFilter<VGetFileDialogFilter>({{"Text", {kText}}, {"CSV", {kCsv}}});
    // The default entry is 2 while the answer picks 1, so the checks can tell the entry proposed
    // to the dialog from the one read back out of it.
    filter->SetDefaultFilter(2);
    filter->SetTitle(VStr<20>("Pick one"));
    filter->SetDefaultFileName(VStr<20>("start.txt"));
    VFolder start(dir.c_str(), kCharSetUTF8);
    filter->SetStartItem(&start);
    Accept({dir + "/notes.txt"}, 1);
    VArrayListPtrOf<VFile*> chosen;
    std::unique_ptr<VFile> file(system->RunGetFileDialog(*filter, &chosen));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(script.request.kind, FileDialogKind::kOpen);
    EXPECT_EQ(script.request.flags, kOpenDialogFlags);
    EXPECT_EQ(script.request.initialType, 2);
    EXPECT_EQ(script.request.title, "Pick one");
    EXPECT_EQ(script.request.fileName, "start.txt");
    // Only the start of the path is compared, which leaves room for a separator at the end.
    EXPECT_EQ(script.request.initialFolder.rfind(dir, 0), 0u);
    EXPECT_EQ(filter->GetChosenFilter(), 1);
    EXPECT_EQ(file->GetType(), kText);
    EXPECT_EQ(file->GetKind(), kFileKindGeneric);
    EXPECT_EQ(PathOf(*file), dir + "/notes.txt");
    ASSERT_EQ(chosen.GetCount(), 1);
    EXPECT_EQ(PathOf(*chosen.GetAt(1)), dir + "/notes.txt");
    chosen.RemoveAll(false);
}

// The kind of an opened file is worked out from its name. No file is created here, so the content
// plays no part.
TEST_F(DialogFixture, OpenKindsFromNames) {
    auto filter = MakeFilter<VGetFileDialogFilter>({{"Any", {kFileTypeAny}}});
    const int32_t rowsBefore = system->CountFileKinds();
    const struct {
        const char* name;
        // The value 1 is no real kind; it marks the case whose kind is made up while the dialog's
        // answer is read.
        uint32_t kind;  // 1: a kind registered for it
    } cases[] = {{"x.csv", kCsv}, {"y.TXT", kText}, {"z.qqq", 1}};
    for (const auto& c : cases) {
        Accept({dir + "/" + c.name});
        std::unique_ptr<VFile> file(system->RunGetFileDialog(*filter, nullptr));
        ASSERT_NE(file, nullptr) << c.name;
        if (c.kind == 1) {
            EXPECT_NE(file->GetType(), 0u);
            // The mask turns the trailing space of "QQQ " into a NUL, the form in which the table
            // holds short extensions.
            EXPECT_EQ(system->GetTypeOfExtension(FourCharCode("QQQ ") & 0xFFFFFF00), file->GetType());
        } else {
            EXPECT_EQ(file->GetType(), c.kind) << c.name;
        }
    }
    // More than four characters after the first dot, or no dot: no kind,
    // so nothing is registered for them.
    for (const char* name : {"a.b.zzz", "plain"}) {
        // "a.b.zzz" has "b.zzz" after its first dot, which is five characters and one too many.
        // The file is returned all the same.
        Accept({dir + "/" + name});
        std::unique_ptr<VFile> file(system->RunGetFileDialog(*filter, nullptr));
        ASSERT_NE(file, nullptr) << name;
    }
    // "B.ZZ" is what the first four characters of "b.zzz" would give, so a row with it would mean
    // that the text had been cut to fit instead of refused.
    EXPECT_EQ(system->GetTypeOfExtension(FourCharCode("B.ZZ")), 0u);
    // The one new row is that of "z.qqq"; the known extensions reuse theirs.
    EXPECT_EQ(system->CountFileKinds(), rowsBefore + 1);
}

TEST_F(DialogFixture, OpenFollowsShortcutsUnlessForbidden) {
    Touch("target.csv");
    // A symbolic link whose name ends in ".LNK" plays the shortcut. Its own name and its target's
    // give different extensions, so the kind shows which of the two was used.
    ASSERT_EQ(symlink((dir + "/target.csv").c_str(), (dir + "/link.LNK").c_str()), 0);
    auto filter = MakeFilter<VGetFileDialogFilter>({{"Any", {kFileTypeAny}}});
    Accept({dir + "/link.LNK"});
    std::unique_ptr<VFile> file(system->RunGetFileDialog(*filter, nullptr));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(PathOf(*file), dir + "/target.csv");
    EXPECT_EQ(file->GetType(), kCsv);

    // Option 5 adds the flag that forbids following links. The scripted answer is still the one
    // from above, and now the link itself comes back.
    filter->SetOption(5, true);
    file.reset(system->RunGetFileDialog(*filter, nullptr));
    EXPECT_EQ(script.request.flags, kOpenDialogFlags | kDialogFlagNoDereferenceLinks);
    ASSERT_NE(file, nullptr);
    const std::string kept = PathOf(*file);
    EXPECT_EQ(kept.substr(kept.rfind('/') + 1), "link.LNK");
}

TEST_F(DialogFixture, OpenSeveralFiles) {
    Touch("one.txt");
    Touch("two.csv");
    auto filter = MakeFilter<VGetFileDialogFilter>({{"Any", {kFileTypeAny}}});
    // Option 8 adds the multiple-selection flag to the request.
    filter->SetOption(8, true);
    filter->SetExtraButtonCaptions(VStr<20>("Other"), VStr<20>(""));
    Accept({dir + "/one.txt", dir + "/two.csv"});
    script.answer.extraButtonPressed = true;
    VArrayListPtrOf<VFile*> chosen;
    std::unique_ptr<VFile> file(system->RunGetFileDialog(*filter, &chosen));
    // The button's caption alone switches the dialog to another set of flags and to a template of
    // its own.
    EXPECT_EQ(script.request.flags, kOpenDialogFlagsExtraButton | kDialogFlagMultipleSelection);
    EXPECT_EQ(script.request.extraButtonCaption, "Other");
    EXPECT_EQ(script.request.templateId, kExtraButtonTemplateId);
    EXPECT_EQ(filter->GetExtraButtonPressed(), 1);
    ASSERT_NE(file, nullptr);
    // The returned file is the first of the chosen ones, while the list holds them all in the
    // order of the answer.
    EXPECT_EQ(file->GetType(), kText);
    ASSERT_EQ(chosen.GetCount(), 2);
    EXPECT_EQ(PathOf(*chosen.GetAt(2)), dir + "/two.csv");
    chosen.RemoveAll(false);
}

TEST_F(DialogFixture, SaveProposedNames) {
    auto filter = MakeFilter<VPutFileDialogFilter>({{"Text", {kText}}, {"HTML", {kHtml}}, {"Raw", {kNoExtension}}});
    // A name without an extension gets the one of the default entry, in the upper case of the
    // table; a name that has one is left alone. With no name, null or empty, "*" takes its place.
    // An entry whose kind has no extension gives ".*", and so does an entry number beyond the
    // list, such as 9 of 3.
    const struct {
        const char* proposed;
        int16_t entry;
        const char* shown;
    } cases[] = {{"report", 1, "report.TXT"},
                 {"report.txt", 1, "report.txt"},
                 {"report.html", 2, "report.html"},
                 {nullptr, 3, "*.*"},
                 {"", 1, "*.TXT"},
                 {"notes", 9, "notes.*"}};
    for (const auto& c : cases) {
        filter->SetDefaultFilter(c.entry);
        VStr<64> proposed(c.proposed ? c.proposed : "");
        std::unique_ptr<VFile> file(system->RunPutFileDialog(c.proposed ? &proposed : nullptr, *filter));
        // The hook records the request before the dialog's cancel is seen, so the proposed name
        // can be checked although no file comes back.
        EXPECT_EQ(file, nullptr);  // not accepted
        EXPECT_EQ(script.request.fileName, c.shown) << (c.proposed ? c.proposed : "(none)");
        EXPECT_EQ(script.request.flags, kSaveDialogFlags | kDialogFlagHook);
    }
}

TEST_F(DialogFixture, SaveReturnsNameWithoutExtensionAndTheEntryKind) {
    auto filter = MakeFilter<VPutFileDialogFilter>({{"Text", {kText}}, {"CSV", {kCsv}}});
    // The folder has a dot in its name too, so cutting the path at its first dot would lose the
    // file name.
    Accept({dir + "/out.data/report.csv"}, 2);
    std::unique_ptr<VFile> file(system->RunPutFileDialog(nullptr, *filter));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(filter->GetChosenFilter(), 2);
    EXPECT_EQ(file->GetType(), kCsv);
    EXPECT_EQ(file->GetKind(), 0);
    // The path is checked in two steps: it starts with the folder and "report", and no dot follows
    // "report". The extension is gone, and the kind from entry 2 carries that information instead.
    EXPECT_EQ(Utf8Of(file->GetPathText()).rfind(dir + "/out.data/report", 0), 0u);
    EXPECT_EQ(Utf8Of(file->GetPathText()).find("report."), std::string::npos);

    // A type index of 0 falls back to the initial entry; none at all gives null.
    Accept({dir + "/x"}, 0);
    file.reset(system->RunPutFileDialog(nullptr, *filter));
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetType(), kText);
    Accept({dir + "/x"}, 7);
    // The answer was accepted, but entry 7 of 2 has no kind to give the file, so the result is the
    // same null as for a cancel.
    EXPECT_EQ(system->RunPutFileDialog(nullptr, *filter), nullptr);
    // One entry: the type-change hook is not enabled.
    auto single = MakeFilter<VPutFileDialogFilter>({{"Text", {kText}}});
    file.reset(system->RunPutFileDialog(nullptr, *single));
    EXPECT_EQ(script.request.flags, kSaveDialogFlags);
}

TEST_F(DialogFixture, SaveTypeChangeRenamesTheBox) {
    auto filter = MakeFilter<VPutFileDialogFilter>({{"Text", {kText}}, {"CSV", {kCsv}}, {"Raw", {kNoExtension}}});
    VStr<255> box("report.txt");
    // The index passed in counts from 0 and GetChosenFilter counts from 1: index 1 is the CSV
    // entry and is read back as 2.
    ApplySaveTypeChange(*filter, 1, *system, box);
    // The extension is written in lower case here, while a proposed name gets it in upper case.
    EXPECT_EQ(Utf8Of(box), "report.csv");
    EXPECT_EQ(filter->GetChosenFilter(), 2);
    ApplySaveTypeChange(*filter, 2, *system, box);
    // The raw kind has no extension, so the old one is replaced by a star rather than kept.
    EXPECT_EQ(Utf8Of(box), "report.*");
    // The only dot is the first character, so nothing is left before the extension and a star
    // stands in for the name.
    box.FromCString(".hidden", kCharSetAnsi);
    ApplySaveTypeChange(*filter, 0, *system, box);
    EXPECT_EQ(Utf8Of(box), "*.txt");
}

TEST_F(DialogFixture, FolderDialog) {
    // Without a filter the call gives up before it shows anything, as the untouched count proves.
    EXPECT_EQ(system->RunGetFolderDialog(nullptr), nullptr);
    EXPECT_EQ(script.shown, 0);
    auto filter = MakeFilter<VGetFileDialogFilter>({});
    filter->SetTitle(VStr<20>("Where?"));
    Accept({dir});
    std::unique_ptr<VFolder> folder(system->RunGetFolderDialog(filter.get()));
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(script.request.title, "Where?");
    EXPECT_EQ(script.request.flags, kFolderDialogFlags);
    // An accepted folder is remembered by the system, not by the filter.
    EXPECT_EQ(Utf8Of(system->GetLastFolder()), dir);
    // A cancel keeps the last folder.
    script.answer = FileDialogAnswer{};
    EXPECT_EQ(system->RunGetFolderDialog(filter.get()), nullptr);
    EXPECT_EQ(Utf8Of(system->GetLastFolder()), dir);
}

TEST_F(DialogFixture, TheEnginesPlainQuestionsAnswerOnePath) {
    // The prompt is a Pascal string with its length of 5 in front. A hexadecimal escape runs on
    // through every hexadecimal digit after it, so a prompt starting with a letter from A to F
    // would have to be split from the length.
    const uint8_t prompt[] = "\x05Users";
    std::string path;
    Accept({dir + "/users"});
    EXPECT_TRUE(AskFileToSave(prompt, 0x51375547, &path));
    EXPECT_EQ(path, dir + "/users");
    EXPECT_EQ(script.request.kind, FileDialogKind::kSave);
    EXPECT_EQ(script.request.title, "Users");
    // The answer given for the save question is used again; only the kind in the request changes.
    EXPECT_TRUE(AskFileToOpen(prompt, 0x51375547, &path));
    EXPECT_EQ(script.request.kind, FileDialogKind::kOpen);
    script.answer.accepted = false;
    // The path is emptied first, so that a cancelled question writing to it would be noticed.
    path.clear();
    EXPECT_FALSE(AskFileToOpen(prompt, 0x51375547, &path));
    EXPECT_TRUE(path.empty());
}

TEST_F(DialogFixture, WithoutADisplayEveryDialogCancels) {
    SetFileDialogHooks(FileDialogHooks{});
    // The script would accept, so the null results below show that it was not asked.
    Accept({dir + "/never.txt"});
    auto open = MakeFilter<VGetFileDialogFilter>({{"Any", {kFileTypeAny}}});
    auto save = MakeFilter<VPutFileDialogFilter>({{"Text", {kText}}});
    EXPECT_EQ(system->RunGetFileDialog(*open, nullptr), nullptr);
    EXPECT_EQ(system->RunPutFileDialog(nullptr, *save), nullptr);
    EXPECT_EQ(system->RunGetFolderDialog(open.get()), nullptr);
    EXPECT_EQ(script.shown, 0);
}

// A dialog resource image in the machine's byte order.
struct Image {
    std::vector<uint8_t> bytes;
    // Values are appended without padding, whatever their alignment, which is why they are copied
    // bytewise. The offset is taken before the resize, since that may move the data.
    template <typename T>
    void Put(T v) {
        const size_t at = bytes.size();
        bytes.resize(at + sizeof v);
        std::memcpy(bytes.data() + at, &v, sizeof v);
    }
    // A name fills a fixed field of 32 bytes: a length byte, the characters, and zeros for the
    // rest. The text may therefore have 31 characters at most.
    void PutName(const char* text) {
        uint8_t field[32] = {};
        field[0] = uint8_t(std::strlen(text));
        std::memcpy(field + 1, text, field[0]);
        bytes.insert(bytes.end(), field, field + 32);
    }
    // The header takes 1 + 1 + 2 + 2 + 32 + 2 + 2 = 42 bytes, and exactly as many entries as the
    // count says must be put after it.
    void Header(const char* title, int16_t count) {
        Put<uint8_t>(0);
        Put<uint8_t>(0);
        Put<int16_t>(-1);
        Put<int16_t>(-1);
        PutName(title);
        Put<int16_t>(1);
        Put<int16_t>(count);
    }
};

TEST_F(DialogFixture, ResourceDescribedDialogs) {
    Handle store = mac::NewHandle(0);
    ASSERT_NE(store, 0u);
    {
        // The block destroys the resource file before the handle it works on is disposed.
        VMemResFile file(store, true);
        Image get;
        // An open entry is a name followed by 4 + 2 + 4 bytes, a save entry a name followed by
        // three values of 4 bytes. They take 42 and 44 bytes, so one cannot be read as the other.
        get.Header("Open it", 1);
        get.PutName("Text");
        get.Put<uint32_t>(kText);
        get.Put<int16_t>(1);
        get.Put<uint32_t>(kText);
        const VStr<20> getName("Opener");
        ASSERT_GE(file.AddData(FourCharCode("FGET"), 300, &getName, get.bytes.data(), uint32_t(get.bytes.size())), 0);
        Image put;
        put.Header("Save it", 1);
        put.PutName("CSV");
        put.Put<uint32_t>(0);
        put.Put<uint32_t>(kCsv);
        put.Put<uint32_t>(0);
        const VStr<20> putName("Saver");
        ASSERT_GE(file.AddData(FourCharCode("FPUT"), 301, &putName, put.bytes.data(), uint32_t(put.bytes.size())), 0);

        Touch("in.txt");
        // The start item is a file this time, and the request carries the path of the file itself,
        // not that of its folder.
        VFile start((dir + "/in.txt").c_str(), kCharSetUTF8);
        Accept({dir + "/in.txt"}, 1);
        uint32_t chosenType = 0;
        std::unique_ptr<VFile> opened(system->GetFileDialogByName(file, getName, &chosenType, &start));
        ASSERT_NE(opened, nullptr);
        EXPECT_EQ(script.request.title, "Open it");
        EXPECT_EQ(script.request.initialFolder, dir + "/in.txt");
        EXPECT_EQ(chosenType, kText);

        Accept({dir + "/report.csv"}, 1);
        const VStr<20> proposed("report");
        // Cleared so that the check below cannot pass on a value left by the open dialog.
        chosenType = 0;
        std::unique_ptr<VFile> saved(system->PutFileDialogByName(&proposed, file, putName, &chosenType, nullptr));
        ASSERT_NE(saved, nullptr);
        // The proposed name gets its extension from the kind in the resource, through the same
        // table as with a filter built in code.
        EXPECT_EQ(script.request.fileName, "report.CSV");
        EXPECT_EQ(script.request.title, "Save it");
        // No start item was passed, and the one of the open dialog is not carried over.
        EXPECT_TRUE(script.request.initialFolder.empty());
        EXPECT_EQ(saved->GetType(), kCsv);
        EXPECT_EQ(chosenType, kCsv);
    }
    mac::DisposeHandle(store);
}

}  // namespace
