// The language value as the runtime sees it. The record, its kinds and field
// offsets live in the toolbox (toolbox/values/LangValueLayout.h) because the
// packed form reads and builds values below the runtime; this header adds the
// parts only the runtime uses: the pointer record, string-array element
// sizes and the variable record that stores a value.
#pragma once

#include <cstdint>

#include "toolbox/values/LangValueLayout.h"

namespace lang {

// Pointer record (42 bytes), held in a handle by a pointer value and inline
// in pointer arrays. Byte 0 tells the two forms apart.
constexpr int32_t kPointerRecordSize = 42;
constexpr int32_t kOffPtrKind = 0;
// Field pointer (kind byte 0).
constexpr int32_t kOffPtrField = 2, kOffPtrTable = 4, kOffPtrDepth = 6, kOffPtrPath = 8;
constexpr int32_t kMaxPtrPathDepth = (kPointerRecordSize - kOffPtrPath) / 2;
// Variable pointer (any other kind byte).
constexpr int32_t kOffPtrSubKind = 1, kOffPtrName = 2, kPtrNameSize = 32;
constexpr int32_t kOffPtrElement = 34, kOffPtrScope = 38, kOffPtrFrameKey = 40;
// Only the low 16 bits of the frame key fit in the record; its width is
// still to be settled with the variable tables.
constexpr int32_t kPtrFrameKeyBytes = kPointerRecordSize - kOffPtrFrameKey;
static_assert(kPtrFrameKeyBytes == 2);
static_assert(kOffPtrName + kPtrNameSize == kOffPtrElement);

enum PointerScope : uint8_t { kScopeLocal = 0, kScopeProcess = 1, kScopeInterprocess = 2 };

// The element size of a string array of the given declared length: length
// + 1, rounded up to an even number.
constexpr int32_t StringArrayElementSize(int32_t declaredLength) { return (declaredLength + 2) / 2 * 2; }

// A variable record stores its value at this offset, after a fixed head.
constexpr int32_t kVariableRecordValueOffset = 38;
constexpr int32_t kVariableRecordFixedSize = 40;

// Value order of the engine's comparisons.
enum ValueOrder : uint8_t { kOrderEqual = 0, kOrderGreater = 1, kOrderLess = 2 };

}  // namespace lang
