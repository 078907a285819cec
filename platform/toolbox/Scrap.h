// The toolbox layer's scrap (the clipboard of typed data) and its text
// scrap, in the least form the shell needs: data by four-character type in
// this process, a change count raised by every clearing, and the text scrap
// that text editing fills and that can be moved to the scrap as 'TEXT'.
// While a window system runs, text ('TEXT', Mac Roman, and 'utxt', UTF-16
// in the machine's order) is also exchanged with its clipboard: text put on
// the scrap goes there, and text another program put there replaces the
// scrap when text is asked for.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

namespace mac {

inline constexpr OSErr noTypeErr = -102;                // no data of that type on the scrap
inline constexpr uint32_t kScrapTextType = 0x54455854;     // 'TEXT'
inline constexpr uint32_t kScrapUnicodeType = 0x75747874;  // 'utxt'

// The size of the type's data, or noTypeErr.
int32_t GetScrapSize(uint32_t type);
// Copies the type's data into the handle (resized); its size, or noTypeErr
// or a memory error.
int32_t GetScrap(Handle destination, uint32_t type);
// Empties the scrap and raises the change count.
OSErr ZeroScrap();
// Adds (or replaces) the type's data.
OSErr PutScrap(int32_t length, uint32_t type, const void* data);
int16_t ScrapChangeCount();

// The text scrap.
OSErr SetTextScrap(const void* text, int32_t length);
int32_t TextScrapLength();
// Puts the text scrap on the scrap as 'TEXT'.
OSErr TextScrapToScrap();

// Back to the empty state of load.
void ResetScrap();

}  // namespace mac
