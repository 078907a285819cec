// Expression text to tokenized code through the parser, and code back to
// text through the installed renderer.
#include "design/debugger/ExpressionText.h"

#include <cstring>

#include "language/parser/CParser.h"
#include "toolbox/intl/VCharsetTable.h"
#include "toolbox/strings/CSharedString.h"

namespace {

CodeToTextRenderer gRenderer = nullptr;

// An empty code block: the header with no tokens, and room for the end.
constexpr int32_t kEmptyCodeSize = 24;

// The 8-bit text as UTF-16; false without memory.
bool TextToShared(const uint8_t* text, int32_t length, CSharedString& out) {
    out.Empty();
    if (length <= 0) return true;
    char16_t* units = out.GetBufferSetLength(length);
    if (!units) return false;
    const VCharsetTable* set = BuiltInCharset(0, false);
    for (int32_t i = 0; i < length; ++i)
        units[i] = text[i] < 0x80 || !set ? char16_t(text[i]) : char16_t(set->DecodeByte(text[i]));
    return true;
}

}  // namespace

void SetCodeToTextRenderer(CodeToTextRenderer renderer) { gRenderer = renderer; }

void CompileExpressionText(Handle tableDefinition, const uint8_t* text, int32_t length, Handle* code) {
    *code = mac::NewHandleClear(kEmptyCodeSize);
    if (!*code || !text || length <= 0) return;
    CSharedString source;
    if (!TextToShared(text, length, source)) return;
    // Mode 1: every project method may be named, not only compiled ones.
    CParser parser(1);
    parser.Tokenize(tableDefinition, source, 0, nullptr);
    Handle parsed = parser.TakeCode();
    if (!parsed) return;
    mac::DisposeHandle(*code);
    *code = parsed;
}

void ExpressionCodeToText(Handle tableDefinition, Handle code, Handle* text, int32_t* length) {
    *text = 0;
    *length = 0;
    if (code && gRenderer) {
        Handle rendered = 0;
        int32_t n = 0;
        if (gRenderer(tableDefinition, code, &rendered, &n) && rendered) {
            if (n >= 0 && n <= mac::GetHandleSize(rendered)) {
                *text = rendered;
                *length = n;
                return;
            }
            mac::DisposeHandle(rendered);
        }
    }
    *text = mac::NewHandle(0);
}

int16_t TokenizeCatchText(void*, const uint8_t* text, int32_t length, Handle* code) {
    CompileExpressionText(0, text, length, code);
    return *code ? 0 : mac::memFullErr;
}

void CopyTextHandleToPString(Handle text, int32_t length, uint8_t* out, int32_t max) {
    out[0] = 0;
    if (!text || length <= 0 || max <= 0) return;
    int32_t size = mac::GetHandleSize(text);
    int32_t n = length < size ? length : size;
    if (n > max) n = max;
    if (n > 255) n = 255;
    std::memcpy(out + 1, mac::HandleData(text), size_t(n));
    out[0] = uint8_t(n);
}
