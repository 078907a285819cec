// The small conversions the engine object layer applies to what it exchanges
// with the engine: value kinds and language types, a value written into a
// language value for a request, a value made of an answered block, texts
// passed as a length and a handle, and the engine's picture handle.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "toolbox/values/LangValueLayout.h"

class VString;
class VValue;
struct EngineBlock;

// A text passed in a handle: the Mac Roman characters without terminator,
// and their count. Empty: length 0 and no handle. It lies in records as a
// 16-bit length followed by the 32-bit handle.
struct TextRef {
    uint16_t length = 0;
    Handle handle = 0;
};
inline constexpr int32_t kTextRefSize = 6;
TextRef LoadTextRef(const uint8_t* at);
void StoreTextRef(uint8_t* at, const TextRef& ref);

// The most characters a text reference can name.
inline constexpr int32_t kTextRefMaxLength = 0xFFFF;

// The text's characters into the reference's handle (resized, or a new one).
// A text longer than the 16-bit length can name is cut there. Without a
// handle (no memory) the length is 0; when an existing handle cannot grow,
// the text is cut to the room it has.
void StoreTextInHandle(const VString& text, TextRef& ref);
// The characters, read within the handle; empty when length or handle is 0.
void GetTextFromHandle(const TextRef& ref, VString& out);
// Disposes the handle; length and handle become 0.
void ClearTextRef(TextRef& ref);

// Language types the layout names only here: a real under another type,
// and a real array given by its size alone.
inline constexpr uint8_t kLangTypeRealAlias = 28;
inline constexpr uint8_t kLangTypeSizedRealArray = 29;

// Value kind to language type and back; 5 (undefined) and 0 for the kinds
// and types without a counterpart.
uint8_t KindToLangType(int32_t kind);
int32_t LangTypeToKind(int32_t type);
// Real, integer, longint and 8-byte integer arrays, and the sized real array.
bool IsNumericArrayType(const lang::LangValue& value);

// The value written into lv for a request, its type chosen by the value's
// kind (a word goes as a longint, a string as a 255-character string). Kinds
// without a request form leave lv as it was.
void CopyToLangValue(const VValue& value, lang::LangValue& lv);

// A new value of the block's value fields by the language type in param1
// (after GetFieldValue and GetSubFieldValue); null for the types without
// one and when memory is out. Texts, pictures and blobs are copied out of
// the value handle, read within its size (value size -1: all of it); the
// handle itself is left to the caller.
VValue* NewValueFromBlock(const EngineBlock& block);

// The picture's engine handle (its PICT data and the six-byte zero trailer),
// a copy when duplicate, else taken from the picture. 0 when the picture has
// no data, is not PICT data, or the handle could not be made.
Handle MakeEnginePicture(VValue& picture, bool duplicate);
inline constexpr int32_t kPictureTrailerSize = 6;
