// The kept code of the texts pages evaluate: parsed once, and parsed again
// when what the parser resolved names from may have changed.
#include <gtest/gtest.h>

#include <string>

#include "language/values/CommandLookups.h"
#include "language/values/ValueHelpers.h"
#include "web/WebLanguage.h"

namespace {

using namespace web;

int16_t gMethodCount = 0;

TEST(WebCompiledTexts, ATextIsParsedOnceUntilTheMethodListChanges) {
    ForgetCompiledTexts();
    const lang::MethodSource saved = lang::GetMethodSource();
    lang::MethodSource source = saved;
    source.methodCount = [] { return gMethodCount; };
    lang::SetMethodSource(source);
    for (int pass = 0; pass < 3; ++pass) {
        OwnedValue v;
        std::string message;
        ASSERT_TRUE(EvaluateText("1+2", v.value, &message)) << message;
        EXPECT_EQ(lang::GetValueAsLong(v.value), 3);
    }
    EXPECT_EQ(CompiledTextCount(), 1u);
    OwnedValue other;
    std::string message;
    ASSERT_TRUE(EvaluateText("2*3", other.value, &message)) << message;
    EXPECT_EQ(CompiledTextCount(), 2u);
    // A method added to the structure: every text is parsed again.
    ++gMethodCount;
    OwnedValue again;
    ASSERT_TRUE(EvaluateText("1+2", again.value, &message)) << message;
    EXPECT_EQ(CompiledTextCount(), 1u);
    lang::SetMethodSource(saved);
    ForgetCompiledTexts();
    EXPECT_EQ(CompiledTextCount(), 0u);
    // The parser's command index, built on its first use.
    lang::ReleaseCommandNameIndex();
}

}  // namespace
