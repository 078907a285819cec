// Expression text and code: the debugger's start installs the language's
// token text, so an expression's code reads back as the text it came from.
#include "design/debugger/ExpressionText.h"

#include <gtest/gtest.h>

#include <string>

#include "design/debugger/DebuggerStart.h"
#include "engine/core/TextComparison.h"
#include "language/parser/LanguageStart.h"
#include "language/parser/LexerTables.h"

namespace {

std::string RoundTrip(const std::string& source) {
    Handle code = 0;
    CompileExpressionText(0, reinterpret_cast<const uint8_t*>(source.data()), int32_t(source.size()), &code);
    Handle text = 0;
    int32_t length = -1;
    ExpressionCodeToText(0, code, &text, &length);
    std::string out = text ? std::string(reinterpret_cast<const char*>(mac::HandleData(text)), size_t(length)) : "?";
    mac::DisposeHandle(code);
    if (text) mac::DisposeHandle(text);
    return out;
}

TEST(ExpressionText, CodeReadsBackOnceTheDebuggerStarts) {
    BuildDefaultSortTables();
    lex::UseDefaultLexerTables();
    // Until the debugger starts there is no renderer: an empty text.
    EXPECT_EQ(RoundTrip("vCount+0x1F"), "");
    StartDebugger();
    EXPECT_EQ(RoundTrip("vCount+0x1F"), "vCount+0x001F");
    EXPECT_EQ(RoundTrip("$1#\"a\tb\""), "$1#\"a\\tb\"");
    ResetDebugger();
    EXPECT_EQ(RoundTrip("vCount"), "");
    // The command index the parser built goes with the language's state.
    lang::ResetLanguage();
}

}  // namespace
