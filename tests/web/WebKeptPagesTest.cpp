// Pages of the web folder read once for their tags and kept: a kept page
// expands as its text does when read afresh, and it is read again when its
// file or the code its expressions were parsed under changes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "language/values/CommandLookups.h"
#include "language/values/ValueHelpers.h"
#include "web/PageTags.h"
#include "web/WebFiles.h"
#include "web/WebLanguage.h"

namespace {

using namespace web;
namespace fs = std::filesystem;

class KeptPageFiles : public ::testing::Test {
protected:
    void SetUp() override {
        base_ = fs::temp_directory_path() / ("q7-keptpages-" + std::to_string(::getpid()));
        fs::remove_all(base_);
        fs::create_directories(base_ / "web");
        SetWebFolder(base_ / "web");
        ForgetKeptPages();
        ForgetCompiledTexts();
    }
    void TearDown() override {
        ForgetKeptPages();
        ForgetCompiledTexts();
        ForgetWebFolder();
        SetWebFolder({});
        fs::remove_all(base_);
        lang::ReleaseCommandNameIndex();
    }
    void Write(const std::string& name, const std::string& bytes) {
        std::ofstream(base_ / "web" / name, std::ios::binary | std::ios::trunc) << bytes;
    }
    // The page file's expansion through the kept pages.
    std::string Kept(const std::string& name) {
        WebFile file;
        if (OpenWebFile(name, &file) != 0) return "(none)";
        PageTagContext context;
        context.pageName = name;
        std::string out;
        if (!ExpandPageFile(p_, file, context, &out)) return "(unread)";
        return out;
    }
    std::string Afresh(std::string text, const std::string& name) {
        PageTagContext context;
        context.pageName = name;
        ExpandPageTags(p_, text, context);
        return text;
    }

    fs::path base_;
    WebProcessState p_;
};

TEST_F(KeptPageFiles, AKeptPageExpandsAsItsTextReadAfresh) {
    Write("other.shtml", "in<!--Q7VAR 5*5-->");
    const std::string pages[] = {
        "plain <!-- a comment --> text [x]",
        "A<!--Q7VAR 1+2-->B<!--Q7HTMLVAR \"<b>\"-->C<!--q7var \"x<y\"-->D",
        "<!--Q7VAR Num(\"3\");##0.00-->|<!--Q7VAR vMissing-->|<!--Q7VAR 1+-->",
        "<!--Q7IF 1=1-->yes<!--Q7ELSE-->no<!--Q7ENDIF-->|<!--Q7IF 1=2-->yes<!--Q7ELSE-->no<!--Q7ENDIF-->",
        "<!--Q7IF 1=1--><!--Q7IF 2=3-->in<!--Q7ELSE-->out<!--Q7ENDIF--><!--Q7ENDIF-->",
        "<!--Q7IF 1+1-->not a truth<!--Q7ENDIF-->after",
        "<!--Q7IF 1=1-->never closed",
        "<!--Q7IF 1=2--><!--Q7LOOP vNone-->x<!--Q7ENDLOOP--><!--Q7ENDIF-->after",
        "<!--Q7IF 1=1--><!--Q7LOOP vNone-->x<!--Q7ENDLOOP--><!--Q7ENDIF-->after",
        "<!--Q7LOOP vNone-->body<!--Q7ENDLOOP-->|<!--Q7LOOP vOpen-->never closed",
        "<!--Q7IF 1=1 no end <!--Q7ENDIF-->",
        "before<!--Q7VAR 1+2 and no end",
        "<!--Q7INCLUDE other.shtml-->|<!--Q7INCLUDE page.shtml-->|<!--Q7INCLUDE missing.shtml-->",
    };
    for (const std::string& text : pages) {
        Write("page.shtml", text);
        const std::string afresh = Afresh(text, "page.shtml");
        const uint64_t reads = KeptPageReads();
        EXPECT_EQ(Kept("page.shtml"), afresh) << text;
        EXPECT_EQ(KeptPageReads(), reads + 1) << text;
        // Read once: the second expansion runs what was kept.
        ForgetCompiledTexts();
        EXPECT_EQ(Kept("page.shtml"), afresh) << text;
        EXPECT_EQ(KeptPageReads(), reads + 1) << text;
        EXPECT_EQ(CompiledTextCount(), 0u) << text;
    }
    EXPECT_EQ(Kept("page.shtml").substr(0, 5), "in25|");
}

int16_t gKeptMethodCount = 0;

TEST_F(KeptPageFiles, APageIsReadAgainWhenItsFileOrTheCodeChanges) {
    const uint64_t before = KeptPageReads();
    const auto reads = [before] { return KeptPageReads() - before; };
    Write("page.shtml", "<!--Q7VAR 1+2-->x");
    EXPECT_EQ(Kept("page.shtml"), "3x");
    EXPECT_EQ(Kept("page.shtml"), "3x");
    EXPECT_EQ(reads(), 1u);
    EXPECT_EQ(KeptPageCount(), 1u);
    // Rewritten in place at the same size: the new text is read.
    Write("page.shtml", "<!--Q7VAR 2+2-->x");
    EXPECT_EQ(Kept("page.shtml"), "4x");
    EXPECT_EQ(reads(), 2u);
    // A method added: what the page's names mean may have changed.
    const lang::MethodSource saved = lang::GetMethodSource();
    lang::MethodSource source = saved;
    source.methodCount = [] { return gKeptMethodCount; };
    lang::SetMethodSource(source);
    ++gKeptMethodCount;
    EXPECT_EQ(Kept("page.shtml"), "4x");
    EXPECT_EQ(reads(), 3u);
    EXPECT_EQ(Kept("page.shtml"), "4x");
    EXPECT_EQ(reads(), 3u);
    lang::SetMethodSource(saved);
    // Gone: nothing is served from what was kept of it.
    fs::remove(base_ / "web/page.shtml");
    EXPECT_EQ(Kept("page.shtml"), "(none)");
}

// What a kept code answers is what the text answers through EvaluateText,
// while the fingerprint stands (its own code) and afterwards (the text).
TEST(KeptCodeTest, AnswersAsTheTextDoesBeforeAndAfterTheCodeChanges) {
    ForgetCompiledTexts();
    const char* texts[] = {"2*3", "\"a\"+\"b\"", "1+", "NoSuchThing(1)", "3>2"};
    const auto same = [](const KeptCode& kept, const char* text) {
        OwnedValue a, b;
        std::string ma, mb;
        const bool ra = kept.Evaluate(a.value, &ma);
        const bool rb = EvaluateText(text, b.value, &mb);
        EXPECT_EQ(ra, rb) << text;
        EXPECT_EQ(ma, mb) << text;
        EXPECT_EQ(a.value.Kind(), b.value.Kind()) << text;
        EXPECT_EQ(ValueText(a.value, {}), ValueText(b.value, {})) << text;
    };
    std::vector<std::unique_ptr<KeptCode>> kept;
    for (const char* text : texts) kept.push_back(std::make_unique<KeptCode>(text));
    for (size_t i = 0; i < kept.size(); ++i) same(*kept[i], texts[i]);
    const lang::MethodSource saved = lang::GetMethodSource();
    lang::MethodSource source = saved;
    source.methodCount = [] { return int16_t(gKeptMethodCount + 7); };
    lang::SetMethodSource(source);
    ForgetCompiledTexts();
    for (size_t i = 0; i < kept.size(); ++i) same(*kept[i], texts[i]);
    lang::SetMethodSource(saved);
    ForgetCompiledTexts();
    lang::ReleaseCommandNameIndex();
}

}  // namespace
