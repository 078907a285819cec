// Conversion of real data between the in-memory double and the 10-byte
// big-endian extended real of stored and exchanged forms: real array handles
// (engine requests 156 and 157), two-dimensional real arrays, and the value
// fields of query lines.
//
// A real array handle holds consecutive elements, 8 bytes each as doubles and
// 10 bytes each as extended reals; the element count is the handle's size
// divided by the element size. Errors are toolbox memory errors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/toolbox/Memory.h"

inline constexpr int32_t kDoubleSize = 8;
inline constexpr int32_t kExtendedSize = 10;

// One row of a two-dimensional array: the array form of a language value, in
// host byte order. A two-dimensional array is a handle of such rows.
inline constexpr uint8_t kRealArrayType = 14;
#pragma pack(push, 1)
struct ArrayValueRecord {
    uint8_t type;
    uint8_t ignored;
    uint32_t count;  // elements - 1: element 0 is not counted
    Handle elements;
    int16_t current;
};
#pragma pack(pop)
static_assert(sizeof(ArrayValueRecord) == 12);
inline constexpr int32_t kArrayValueRecordSize = 12;

// Replace *h (doubles) by a new handle of extended reals, or the reverse. A
// null *h changes nothing and answers 0. On an error *h is unchanged; on
// success the old handle stays the caller's.
int16_t ExtendedRealsFromDoubles(Handle* h);
int16_t DoublesFromExtendedReals(Handle* h);

// Converts the extended reals of source into the doubles of target, resizing
// target to fit; when the resize fails target keeps its former size and data.
void CopyExtendedRealsIntoDoubles(Handle source, Handle target);

// Turns a two-dimensional array of double rows into a new one of extended
// rows. Nothing is done (0) unless the first row is a real array. On failure
// everything converted so far is released, *h is unchanged and the error is
// answered; on success the old array stays the caller's.
int16_t Extended2DRealArray(Handle* h);

// Writes a two-dimensional array of extended rows back into the caller's
// array of double rows, resizing it, and consumes source with its element
// handles.
void Restore2DRealArray(Handle source, Handle target);

// A query line as the query editor writes it; only these fields are touched
// here. Lines follow one another without gaps. The engine's query code has
// the full record under the name QueryLine; this view keeps its own name so
// the program holds one definition of each.
struct QueryLineLayout {
    int16_t field;  // negative numbers are accepted as they are
    int16_t table;  // 0 = the caller's default table
    uint8_t reserved1[2];
    uint8_t valueType;
    uint8_t reserved2;
    uint8_t value[88];
};
static_assert(sizeof(QueryLineLayout) == 96);
static_assert(offsetof(QueryLineLayout, valueType) == 6 && offsetof(QueryLineLayout, value) == 8);
inline constexpr int32_t kQueryLineSize = 96;

// Value types of a query line.
inline constexpr uint8_t kQueryReal = 1;
inline constexpr uint8_t kQueryDate = 4;
inline constexpr uint8_t kQueryBoolean = 6;
inline constexpr uint8_t kQueryInteger = 8;
inline constexpr uint8_t kQueryLongInteger = 9;
inline constexpr uint8_t kQueryTime = 11;

// In place, the real values of the lines received from a client, from
// extended reals to doubles. Lines whose table or field does not exist in the
// open structure are left alone.
void QueryLineRealsToDoubles(uint8_t* lines, int16_t count, int16_t defaultTable);

// In place, between the stored form (big-endian, extended reals) and the
// memory form, in the direction given. Lines whose table or field does not
// exist keep their value as it is; their field and table words are still
// converted.
void ConvertQueryLines(uint8_t* lines, int16_t count, int16_t defaultTable, bool fromStored);
