// References in texts: "<field>" or "<[Table]field;format>" (while a
// database is open) and "<variable;format>" (otherwise) replaced by their
// values; entry placeholders "#D", "#H" and "#N" (today, now, the table's
// next sequence number); and the form-object routines that pick subform
// forms by name and remap a layout's font numbers through a font map.
// Texts are in the Mac character set.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

inline constexpr int32_t kMaxReferenceText = 255;
inline constexpr int32_t kMaxReferenceUsed = 80;
inline constexpr int32_t kFontMapEntrySize = 64;

void ExpandTextReferences(Handle text, Handle definitions, Handle buffer);
void ExpandReferencesInString(uint8_t* text, int32_t maxLength, Handle definitions, Handle buffer, bool resource);
int32_t InsertBytesInHandle(int32_t count, const uint8_t* bytes, Handle handle, int32_t offset);
int32_t CountTags(Handle text);
void RemoveTags(Handle text);
bool HasTag(const uint8_t* bytes, int32_t length);
// 4 for a date, 11 for a time, 2 otherwise.
int16_t ExpandEntryPlaceholder(uint8_t* text, Handle definitions, int16_t table);
void SelectSubformForms(Handle definitions, Handle objects);
void RemapLayoutFonts(Handle layout, Handle fontMap);
