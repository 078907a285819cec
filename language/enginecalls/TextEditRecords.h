// The text-edit record that request 116 hands a plug-in, in least form: its
// view and destination rectangles, the font and size it shows its text in,
// and the text (length and handle). Held in a handle the caller owns; its
// text handle goes with it (DisposeTextEditRecord).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/toolbox/Memory.h"

#pragma pack(push, 2)
struct TextEditRecord {
    int16_t viewRect[4];  // top, left, bottom, right
    int16_t destRect[4];
    int16_t font;
    int16_t size;
    int32_t textLength;
    uint32_t text;  // handle of the characters, 0 when empty
};
#pragma pack(pop)
static_assert(sizeof(TextEditRecord) == 28);
static_assert(offsetof(TextEditRecord, viewRect) == 0);
static_assert(offsetof(TextEditRecord, destRect) == 8);
static_assert(offsetof(TextEditRecord, font) == 16);
static_assert(offsetof(TextEditRecord, size) == 18);
static_assert(offsetof(TextEditRecord, textLength) == 20);
static_assert(offsetof(TextEditRecord, text) == 24);

// The method editor's font and size, which the record shows its text in.
inline constexpr int16_t kMethodEditorFont = 0;
inline constexpr int16_t kMethodEditorSize = 12;

// A new record with its rectangles (left 5, top 10, right 50, bottom 50)
// taking over text (0: empty); 0 when memory is out (text then freed).
Handle NewTextEditRecord(Handle text);
// Reads a record; false for a handle that holds none.
bool ReadTextEditRecord(Handle record, TextEditRecord* out);
void DisposeTextEditRecord(Handle record);
