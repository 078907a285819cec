// The maintenance build of "SYNT.QXR" from a folder's "List syntax": the
// result holds both compiled resources and the command names, and a text
// that does not compile, or no text at all, leaves no result behind.
#include "language/dispatch/SyntaxBuild.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "language/dispatch/SyntaxFormat.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/TempFolder.h"

namespace {

TEST(SyntaxBuild, WritesTheCompiledResourcesBesideTheText) {
    TempFolder folder("synt-build");
    ASSERT_TRUE(folder.Ok());
    WriteWholeFile(folder.Join("List syntax"), "A:N;T\nB:(N;T)|L\n");
    ASSERT_TRUE(syntax::BuildSyntaxResourcesIn(folder.Path() + "/"));
    EXPECT_FALSE(std::filesystem::exists(folder.Join("SYNT.RSR")));
    const std::string result = folder.Join(syntax::kSyntaxResultName);
    ASSERT_TRUE(std::filesystem::exists(result));

    const int16_t file = mac::OpenResourceFile(result);
    ASSERT_GT(file, 0);
    EXPECT_NE(mac::GetResourceFromCurrentFile(syntax::kSyntaxType, syntax::kSyntaxId), 0u);
    EXPECT_NE(mac::GetResourceFromCurrentFile(syntax::kGrammarType, syntax::kGrammarId), 0u);
    EXPECT_NE(mac::GetResourceFromCurrentFile(mac::FourCharCode("STR#"), 8), 0u);
    mac::CloseResourceFile(file);
}

TEST(SyntaxBuild, LeavesNothingWithoutATextThatCompiles) {
    TempFolder folder("synt-build-bad");
    ASSERT_TRUE(folder.Ok());
    EXPECT_FALSE(syntax::BuildSyntaxResourcesIn(folder.Path() + "/"));  // no "List syntax"
    WriteWholeFile(folder.Join("List syntax"), "A:(N;T\n");             // unmatched bracket
    EXPECT_FALSE(syntax::BuildSyntaxResourcesIn(folder.Path() + "/"));
    EXPECT_FALSE(std::filesystem::exists(folder.Join(syntax::kSyntaxResultName)));
    EXPECT_FALSE(std::filesystem::exists(folder.Join("SYNT.RSR")));
}

}  // namespace
