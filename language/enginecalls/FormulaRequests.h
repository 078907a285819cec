// The formula requests (82 tokenise, 84 run tokens as an expression, 185
// tokens back to text, 162 tokens between byte orders) reach the language
// runtime through this interface, which the interpreter installs. Without
// it nothing is tokenised or run: 82 answers no token handle, 84 leaves the
// result undefined with the importer's "no tokens" error (-109), 185
// answers no text with -109, and 162 reports that the conversion failed
// (-50).
#pragma once

#include <cstdint>

#include "language/values/LangValue.h"
#include "platform/toolbox/Memory.h"

inline constexpr int16_t kFormulaNoTokens = -109;
inline constexpr int16_t kFormulaConversionFailed = -50;

struct FormulaRuntime {
    // A new token handle (with its exported-tokens header) of the text's
    // bytes, 0 when it cannot be made.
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
