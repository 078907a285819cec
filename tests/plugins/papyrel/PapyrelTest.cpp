// The print-to-document plug-in against the fake engine: the format
// lookups and colour depths, the path helpers, the dispatcher's selectors,
// and the set-up's single read of the print root.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>

#include "plugins/papyrel/Formats.h"
#include "plugins/papyrel/Settings.h"
#include "plugins/support/PluginApi.h"
#include "plugins/support/PluginToolbox.h"
#include "tests/plugins/support/FakeEngine.h"
#include "tests/support/BuildTree.h"

namespace {

using fake_engine::FakeEngine;

// A command call: parameters in slots as the engine lays them out, the
// result storage preset to a value no command answers.
struct Call {
    // Twelve parameters of 16 bytes each, zeroed, so a slot that was not filled reads as zeros.
    std::array<std::array<uint8_t, 16>, 12> storage{};
    void* slots[12] = {};
    alignas(8) uint8_t result[256] = {};
    void* data = nullptr;
    // The block points into this object's own members, so a Call is used in place: a copy would
    // still point at the original's slots and result.
    q7plugin::PluginBlock block{slots, result, &data};
    int16_t count = 0;

    // The preset makes silence visible: a command that writes no answer leaves 12345, which
    // differs from an answer of 0.
    Call() {
        for (size_t i = 0; i < storage.size(); ++i) slots[i] = storage[i].data();
        const int32_t preset = 12345;
        std::memcpy(result, &preset, 4);
    }
    // Each call fills the next slot and returns the object, so the order of the chain is the order
    // of the parameters.
    Call& Long(int32_t v) {
        std::memcpy(storage[size_t(count++)].data(), &v, 4);
        return *this;
    }
    // A text parameter is a 16-bit length at offset 0 and a 32-bit handle at offset 2, with the
    // characters held by the engine. The length field limits the text to 65535 bytes.
    Call& Text(const std::string& text) {
        const uint32_t h = FakeEngine::Get().NewHandle(std::vector<uint8_t>(text.begin(), text.end()));
        const uint16_t n = uint16_t(text.size());
        // Both copies go to the same slot, so count moves on only with the second.
        std::memcpy(storage[size_t(count)].data(), &n, 2);
        std::memcpy(storage[size_t(count++)].data() + 2, &h, 4);
        return *this;
    }
    int32_t LongResult() const {
        int32_t v = 0;
        std::memcpy(&v, result, 4);
        return v;
    }
    // Skips the two length bytes to reach the handle; the length of the string comes from the
    // bytes the engine holds.
    std::string TextResult() const {
        uint32_t h = 0;
        std::memcpy(&h, result + 2, 4);
        const std::vector<uint8_t> b = FakeEngine::Get().Bytes(h);
        return std::string(b.begin(), b.end());
    }
    PA_PluginParameters Params() { return &block; }
};

class Papyrel : public ::testing::Test {
protected:
    void SetUp() override {
        FakeEngine::Get().Reset();
        ptoolbox::UseResourceFile(test_support::InBuild(Q7_PAPYREL_RSR));
        // A fatal check in SetUp keeps the test body from running against a plug-in that did not
        // start.
        ASSERT_EQ(FakeEngine::Get().Initialise(-1), 1632u);
    }
    void TearDown() override {
        Call teardown;
        // The plug-in's state is shared by the tests, and selector -2 closes it so that the next
        // one starts uninitialised.
        PluginMain(-2, teardown.Params());
        EXPECT_FALSE(papyrel::State().initialised);
    }
    // Sets the variable alone; the plug-in reads it when command 3 runs, so call this before
    // SetUpPrinters.
    void SetRoot(const std::string& folder) {
        PA_Variable text{};
        PA_SetTextVariable(&text, folder.data(), int32_t(folder.size()));
        // The fake engine keeps the record and its handle as they are.
        FakeEngine::Get().SetVariable("ctPrintRootDirectoryPath", text, true);
    }
    // Command 3 answers 1 when the root was read and 0 when it was not.
    int32_t SetUpPrinters(const std::string& product) {
        Call c;
        c.Text(product).Text("");
        PluginMain(3, c.Params());
        return c.LongResult();
    }
};

TEST_F(Papyrel, LookupsFindTheFirstRowOfAnIdentifier) {
    struct Case {
        int32_t identifier;
        int32_t type;
        const char* extension;
        bool multiPage;
    };
    // The sign is part of the identifier: -116 is type 2 and 116 is type 3. An unknown identifier
    // answers type 0, no extension and no multiple pages.
    const Case cases[] = {
        {96, 3, "tif", true},  // the "tif" row, never the later "exf" one
        {-116, 2, "emf", false}, {116, 3, "emf", false},  {1300, 1, "pdf", true},
        {146, 3, "pdf", true},   {1306, 1, "htm", false}, {9999, 0, "", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(papyrel::GetTPYRDocumentTypeNumberFromTPYRFormatID_1(c.identifier), c.type) << c.identifier;
        EXPECT_EQ(papyrel::GetDocumentExtensionFromTPYRFormatID(c.identifier), c.extension) << c.identifier;
        EXPECT_EQ(papyrel::MultiPageFileIsAllowed_1(c.identifier), c.multiPage) << c.identifier;
    }
    int32_t row = 0;
    // This variant also reports the row it found, and -1 when there is none.
    EXPECT_EQ(papyrel::GetTPYRDocumentTypeNumberFromTPYRFormatID_2(96, &row), 3);
    EXPECT_EQ(row, 28);
    EXPECT_EQ(papyrel::GetTPYRDocumentTypeNumberFromTPYRFormatID_2(9999, &row), 0);
    EXPECT_EQ(row, -1);
    bool isDocument = false;
    EXPECT_TRUE(papyrel::MultiPageFileIsAllowed_2(1300, &isDocument));
    EXPECT_TRUE(isDocument);
    // Inside one table: -116 is a vector row only.
    EXPECT_EQ(papyrel::GetTPYRFileFormatDisplayStringID(2, -116), 21216);
    EXPECT_EQ(papyrel::GetTPYRFileFormatDisplayStringID(3, -116), -1);
    // The same identifier 10 has depths listed under type 3, but type 4 gives no extension for it.
    EXPECT_EQ(papyrel::GetTPYRFileFormatExtension(4, 10), "");
    EXPECT_EQ(papyrel::ExplanationText(21224), "JPEG image");
}

TEST_F(Papyrel, ColourDepthIsTheLargestListedNotAboveTheRequest) {
    struct Case {
        int32_t type, identifier, requested, depth;
    };
    // For identifier 10 a request of 10 falls to 8 and 64 falls to 24. A request of 4 still
    // answers 8, while 0 and -5 answer 24. Where no depth applies, as for 153, the answer is 0
    // whatever is asked.
    const Case cases[] = {
        {3, 10, 12, 12}, {3, 10, 10, 8},  {3, 10, 4, 8},   {3, 10, 0, 24},  {3, 10, 64, 24},
        {3, 10, -5, 24}, {3, 153, 24, 0}, {3, 153, 0, 0},  {3, 75, 2, 1},   {3, 3, 48, 48},
        {2, 62, 24, 0},  {3, 62, 24, 0},  {1, 1300, 8, 0}, {3, 9999, 8, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(papyrel::GetTPYRFileFormatBPP(c.type, c.identifier, c.requested), c.depth)
            << c.identifier << " " << c.requested;
}

TEST_F(Papyrel, PathsSplitAtTheirLastSeparator) {
    struct Case {
        const char* path;
        const char* folder;
        const char* name;
        const char* extension;
    };
    // The separator stays with the folder, and slash and backslash both count. The extension
    // starts at the last dot of the name, so "a.b.pdf" gives ".pdf".
    const Case cases[] = {
        {"C:\\Docs\\a.pdf", "C:\\Docs\\", "a.pdf", ".pdf"},
        {"/out/a.b.pdf", "/out/", "a.b.pdf", ".pdf"},
        {"a.pdf", "", "a.pdf", ".pdf"},
        {"/out/readme", "/out/", "readme", ""},
        {"/out/", "/out/", "", ""},
    };
    for (const Case& c : cases) {
        std::string name, folder;
        papyrel::SplitFileName(c.path, &name, &folder);
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(name, c.name) << c.path;
        EXPECT_EQ(papyrel::GetFileExtensionWithDot(name), c.extension) << c.path;
    }
}

TEST_F(Papyrel, SelectorsOutsideTheTableDoNothing) {
    SetRoot("/srv/print/");
    // Set up first, so that a selector doing nothing cannot be put down to closed printer slots.
    ASSERT_EQ(SetUpPrinters(""), 1);
    for (const int32_t selector : {0, -3, -10, 45, 46, 1000}) {
        // Cleared on each pass, so the request check covers this selector alone.
        FakeEngine::Get().ClearLog();
        Call c;
        c.Long(0).Text("/tmp/out/");
        PluginMain(selector, c.Params());
        EXPECT_EQ(c.LongResult(), 12345) << selector;
        EXPECT_TRUE(FakeEngine::Get().Requests().empty()) << selector;
    }
    // Unlike -2, the other negative selectors must not close the plug-in.
    EXPECT_TRUE(papyrel::State().initialised);
}

TEST_F(Papyrel, PrinterCommandsFailUntilTheRootIsRead) {
    // No such variable: the set-up fails and the slots stay closed.
    EXPECT_EQ(SetUpPrinters(""), 0);
    struct Case {
        int32_t command;
        int32_t failure;
    };
    // Command 44 answers a job count, where 0 is a real result, so its failure is -1. For 5, 8, 32
    // and 35 failure is 0, which the preset keeps apart from no answer.
    for (const Case& c : {Case{5, 0}, Case{8, 0}, Case{32, 0}, Case{35, 0}, Case{43, -1}, Case{44, -1}}) {
        Call call;
        call.Long(0).Text("/tmp/out/");
        PluginMain(c.command, call.Params());
        EXPECT_EQ(call.LongResult(), c.failure) << c.command;
    }
    Call name;
    name.Long(0);
    PluginMain(37, name.Params());
    EXPECT_EQ(name.TextResult(), "");

    // A root of another kind is no root either.
    PA_Variable number{};
    // The variable exists this time but holds a number, so the set-up must check its kind as well
    // as its presence.
    PA_SetLongintVariable(&number, 7);
    FakeEngine::Get().SetVariable("ctPrintRootDirectoryPath", number, true);
    EXPECT_EQ(SetUpPrinters(""), 0);
    EXPECT_FALSE(papyrel::IsSetUp());

    // The root is read once: a later change of the variable is not seen.
    SetRoot("/srv/print/");
    // Two failed set-ups came before this one, so a failure must not count as the single read.
    EXPECT_EQ(SetUpPrinters("Clinic"), 1);
    SetRoot("/elsewhere/");
    // Answers 1 because the root is already known, and the check below shows the first folder
    // kept.
    EXPECT_EQ(SetUpPrinters(""), 1);
    EXPECT_EQ(papyrel::State().rootDirectory.value_or(""), "/srv/print/");
    EXPECT_EQ(papyrel::GetOEMPrinterRootName(7), "7_TollanPYR_PYR");
}

TEST_F(Papyrel, FoldersAreKeptOnlyWhenTheyStayUsable) {
    struct Case {
        const char* given;
        const char* kept;  // empty: refused
    };
    // With its leading slash this is one character over the limit. The string must outlive the
    // cases, which hold a pointer to its characters.
    const std::string tooLong = "/" + std::string(papyrel::kMaxFolderLength, 'a');
    // A folder must be absolute. Backslashes become slashes and a missing final slash is added, so
    // the first three cases all give "/srv/out/".
    const Case cases[] = {
        {"/srv/out", "/srv/out/"}, {"/srv/out/", "/srv/out/"}, {"\\srv\\out", "/srv/out/"}, {"out/", ""}, {"", ""},
        {tooLong.c_str(), ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(papyrel::NormalisedFolder(c.given), c.kept) << c.given;
        // The setter succeeds exactly where the normalised folder is not empty.
        EXPECT_EQ(papyrel::SetOEMPrinterDirectory(4, c.given), *c.kept != '\0') << c.given;
    }
    // The last three cases were refused, so this also shows that a refusal leaves the slot's
    // earlier folder in place.
    EXPECT_EQ(papyrel::GetOEMPrinterDirectory(4), "/srv/out/");
    // 10 and -1 lie outside the slots: setting is refused, and reading slot 10 gives an empty
    // folder.
    EXPECT_FALSE(papyrel::SetOEMPrinterDirectory(10, "/srv/out/"));
    EXPECT_FALSE(papyrel::SetOEMPrinterDirectory(-1, "/srv/out/"));
    EXPECT_EQ(papyrel::GetOEMPrinterDirectory(10), "");
}

}  // namespace
