// A project method's code as the interpreter runs it: its 'CCQ7' resource
// in the open structure (the method list names its id) turned into a line
// list, one code handle a line, walked by its first tokens (a scanned list,
// the count negative). Lists are kept once loaded until the cache is
// dropped or another structure file is open, so a method called often is
// read once.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "platform/toolbox/Memory.h"

namespace design {

inline constexpr uint32_t kMethodResourceType = 0x43435137;  // 'CCQ7'
// The resource: five 16-bit words (the fifth the line count), then per line
// a 16-bit length of what follows, a 16-byte line header (its second word
// the token length) and the tokens.
inline constexpr int32_t kMethodHeaderSize = 10;
inline constexpr int32_t kMethodOffLineCount = 8;
inline constexpr int32_t kLineHeaderSize = 16;

// The line list of the method with that number (1-based in the structure's
// method list) and its count (negative: scanned); 0 and a count of 0 when
// the method has no code or its resource is damaged.
Handle LoadMethodTokens(int16_t methodNumber, int16_t* lineCount);
// The same by the 'CCQ7' resource's id (a table's trigger names its method so).
Handle LoadMethodTokensById(int16_t resourceId, int16_t* lineCount);
// The same from a resource's bytes (machine order); null when damaged.
Handle MethodLinesFromResource(std::span<const uint8_t> data, int16_t* lineCount);
// The resource bytes of a list of code handles (the inverse, for writers).
std::vector<uint8_t> MethodResourceFromLines(std::span<const Handle> lines);
// Writes the lines back as the method resource of that id in the current
// file, with lineCount as its stored count (negative: scanned); a kept list
// of the id is dropped. 0, or the resource layer's error.
int16_t SaveMethodTokens(int16_t resourceId, std::span<const Handle> lines, int16_t lineCount);
// Frees every kept list (the structure closes; between tests).
void DropMethodTokens();
// Frees the kept list of one method resource (its code was replaced).
void DropMethodTokensOf(int16_t resourceId);

}  // namespace design
