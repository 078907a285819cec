// Expressions typed by the user as tokenized code, and code back as text.
// Text to code goes through the language's parser; code to text through the
// renderer installed here, the language's token text once the debugger has
// started (StartDebugger). Without one the rendering is empty, so callers
// that must show an expression keep the text it was made from.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

// Renders tokenized code as text into a new handle of characters (no length
// byte); false when it cannot.
using CodeToTextRenderer = bool (*)(Handle tableDefinition, Handle code, Handle* text, int32_t* length);
void SetCodeToTextRenderer(CodeToTextRenderer renderer);

// Tokenizes length bytes of text (the engine's 8-bit set) into *code, a new
// code block the caller owns: an empty block when the text cannot be taken,
// 0 only when not even that block can be made. tableDefinition names the
// table whose fields may be written without it (0 for none).
void CompileExpressionText(Handle tableDefinition, const uint8_t* text, int32_t length, Handle* code);

// The text of the code in a new handle the caller owns and its length; a
// null code, or no renderer, gives an empty handle and 0 (*text is 0 only
// when no handle can be made).
void ExpressionCodeToText(Handle tableDefinition, Handle code, Handle* text, int32_t* length);

// The catch list's tokenizer: the text into a new code block in *code.
// context is the running method's frame or null. Answers 0, or -108 when
// no block could be made.
int16_t TokenizeCatchText(void* context, const uint8_t* text, int32_t length, Handle* code);

// Up to max characters of a text handle as a Pascal string (max at most 255).
void CopyTextHandleToPString(Handle text, int32_t length, uint8_t* out, int32_t max);
