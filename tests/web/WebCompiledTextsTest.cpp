// The kept code of the texts pages evaluate: parsed once, and parsed again
// when what the parser resolved names from may have changed.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <string_view>

#include "language/values/CommandLookups.h"
#include "language/values/ValueHelpers.h"
#include "platform/toolbox/Memory.h"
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

Handle gNamedMethodList = 0;

// A method list of those names, in that order.
Handle NamedMethodList(std::initializer_list<std::string_view> names) {
    const Handle list = mac::NewHandle(int32_t(names.size()) * lang::kMethodEntrySize);
    uint8_t* entry = mac::HandleData(list);
    std::memset(entry, 0, names.size() * size_t(lang::kMethodEntrySize));
    for (const std::string_view name : names) {
        entry[lang::kMethodOffName] = uint8_t(name.size());
        std::memcpy(entry + lang::kMethodOffName + 1, name.data(), name.size());
        entry += lang::kMethodEntrySize;
    }
    return list;
}

// A kept method name answers what a fresh look-up does: for another name,
// and once the method list changed under it.
TEST(WebCompiledTexts, AKeptMethodNameIsLookedUpAgainOnceTheMethodListChanges) {
    const lang::MethodSource saved = lang::GetMethodSource();
    lang::MethodSource source = saved;
    source.methodList = [] { return gNamedMethodList; };
    source.methodCount = [] { return int16_t(2); };
    lang::SetMethodSource(source);
    gNamedMethodList = NamedMethodList({"Alpha", "Beta"});
    KeptMethodName kept;
    struct Ask {
        const char* name;
        int16_t number;
    };
    const auto ask = [&](const Ask& a) {
        EXPECT_EQ(FindWebMethod(a.name).number, a.number) << a.name;
        EXPECT_EQ(FindWebMethod(a.name, kept).number, a.number) << a.name;
    };
    for (const Ask& a : {Ask{"Beta", 2}, Ask{"Beta", 2}, Ask{"Alpha", 1}, Ask{"Gamma", 0}, Ask{"Alpha", 1}}) ask(a);
    // The same count in a new list, the names in another order.
    const Handle old = gNamedMethodList;
    gNamedMethodList = NamedMethodList({"Beta", "Alpha"});
    ask({"Alpha", 2});
    mac::DisposeHandle(old);
    mac::DisposeHandle(gNamedMethodList);
    gNamedMethodList = 0;
    lang::SetMethodSource(saved);
    lang::ReleaseCommandNameIndex();
}

}  // namespace
