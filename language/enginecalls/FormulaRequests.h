// The formula requests (82 tokenise, 84 run tokens as an expression, 185
// tokens back to text, 162 tokens between byte orders) reach the language
// runtime through this interface, which the interpreter installs. Without
// it nothing is tokenised or run: 82 answers no token handle, 84 leaves the
// result undefined with the importer's "no tokens" error (-109), 185
// answers no text with -109, and 162 reports that the conversion failed
// (-50).
//
// The tokens a plug-in is given (82) are exported tokens: the code behind a
// 32-byte header that says whose tokens they are and of which version, so
// that what a plug-in hands back (83, 84, 185, 116, 162) is known for the
// engine's before it is run or read.
#pragma once

#include <cstdint>

#include "language/values/LangValue.h"
#include "platform/toolbox/Memory.h"

inline constexpr int16_t kFormulaNoTokens = -109;
inline constexpr int16_t kFormulaConversionFailed = -50;
inline constexpr int16_t kFormulaNoMemory = -108;

// The exported-tokens header: 'TOKN', the token version, 'XTRN', then 20
// zero bytes, each word in the machine's order.
inline constexpr int32_t kExportedTokensHeaderSize = 32;
inline constexpr uint32_t kExportedTokensTag = 0x544F4B4E;   // 'TOKN'
inline constexpr uint32_t kExportedTokensOwner = 0x5854524E;  // 'XTRN'
// The layout of the tokens the language writes now.
inline constexpr uint32_t kExportedTokensVersion = 2;

// Prefixes the code with the header; -109 for no handle, -108 when it
// cannot grow (the code then stays as it was).
int16_t AddExportedTokensHeader(Handle code);
// The header is there and names this engine's version.
bool HasExportedTokensHeader(Handle tokens);
// Runnable code made from exported tokens, a new handle in *code: -109 for
// an empty handle or a header of another version, -108 when memory runs
// out, otherwise 0. Tokens without the header are taken as the engine's
// own (the engine object layer's saved formulas are such).
int16_t ImportTokens(Handle tokens, Handle* code);

struct FormulaRuntime {
    // A new code handle of the text's bytes (the request adds the
    // exported-tokens header), 0 when it cannot be made.
    Handle (*tokenize)(Handle text) = nullptr;
    // Runs the tokens as an expression into result; answers the error word.
    int16_t (*runAsFunction)(Handle tokens, lang::LangValue& result) = nullptr;
    // A new text handle of the tokens into *text; answers the reader's error.
    int16_t (*detokenize)(Handle tokens, Handle* text) = nullptr;
    // Converts the tokens in place; answers the error word.
    int16_t (*byteSwapTokens)(Handle tokens) = nullptr;
};
void SetFormulaRuntime(const FormulaRuntime& runtime);
const FormulaRuntime& GetFormulaRuntime();
