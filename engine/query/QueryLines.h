// The lines of a query as the engine, plug-ins and remote clients exchange
// them (a fixed 96-byte layout, one after the other in a handle), the path
// of a line on a field of a sub-table, and the query they make together.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "platform/toolbox/Memory.h"

inline constexpr uint8_t kQueryEqual = 1;
inline constexpr uint8_t kQueryNotEqual = 2;
inline constexpr uint8_t kQueryGreater = 3;
inline constexpr uint8_t kQueryGreaterOrEqual = 4;
inline constexpr uint8_t kQueryLess = 5;
inline constexpr uint8_t kQueryLessOrEqual = 6;
inline constexpr uint8_t kQueryContains = 7;
inline constexpr uint8_t kQueryNotContains = 8;

// The comparator a line's text names: "#", ">=", "<=", ">", "<" in that order, any other
// text equality.
constexpr uint8_t QueryComparatorOfText(std::string_view text) {
    if (text == "#") return kQueryNotEqual;
    if (text == ">=") return kQueryGreaterOrEqual;
    if (text == "<=") return kQueryLessOrEqual;
    if (text == ">") return kQueryGreater;
    if (text == "<") return kQueryLess;
    return kQueryEqual;
}

inline constexpr uint8_t kQueryFirst = 0;
inline constexpr uint8_t kQueryAnd = 1;
inline constexpr uint8_t kQueryOr = 2;
inline constexpr uint8_t kQueryExcept = 3;

#pragma pack(push, 1)
struct QueryLine {
    int16_t field;  // negative: a field inside the sub-table field -field
    int16_t table;  // 0: the query's table
    uint8_t op;
    uint8_t relatedMany;
    uint8_t type;
    uint8_t unused7;
    uint8_t value[84];  // by type: Pascal string, double, date words, 16, 32 or 64 bits
    uint8_t connector;
    uint8_t reserved93;
    uint8_t reserved94;
    uint8_t unused95;
};
#pragma pack(pop)
static_assert(sizeof(QueryLine) == 96);
static_assert(offsetof(QueryLine, table) == 2);
static_assert(offsetof(QueryLine, op) == 4);
static_assert(offsetof(QueryLine, relatedMany) == 5);
static_assert(offsetof(QueryLine, type) == 6);
static_assert(offsetof(QueryLine, value) == 8);
static_assert(offsetof(QueryLine, connector) == 92);

// Entries 1 to count - 1 are sub-table fields, entry count the field.
struct SubfieldPath {
    int16_t count;
    int16_t fields[5];
};
static_assert(sizeof(SubfieldPath) == 12);

// The value of a line by type.
inline double QueryLineReal(const QueryLine& l) {
    double d;
    std::memcpy(&d, l.value, 8);
    return d;
}
inline int16_t QueryLineWord(const QueryLine& l) {
    int16_t v;
    std::memcpy(&v, l.value, 2);
    return v;
}
inline int32_t QueryLineLong(const QueryLine& l) {
    int32_t v;
    std::memcpy(&v, l.value, 4);
    return v;
}
inline int64_t QueryLineLong8(const QueryLine& l) {
    int64_t v;
    std::memcpy(&v, l.value, 8);
    return v;
}

// A query: its table and field definitions, lines and paths (parallel
// handles), and the number of lines.
struct QueryDescription {
    int16_t table = 0;
    Handle definitions = 0;
    Handle lines = 0;
    Handle paths = 0;
    int16_t count = 0;
};

// The line i (from 1) and its path, in their handles.
QueryLine* QueryLineAt(const QueryDescription& q, int32_t i);
SubfieldPath* QueryPathAt(const QueryDescription& q, int32_t i);

inline constexpr int16_t kBadQueryLines = -50;
// Lines a client sent, checked before anything runs: count x 96 and x 12
// bytes within their handles, alpha values of at most 80 characters,
// operators 1 to 8, connectors 0 to 3, a known table and field (through
// the path for a sub-table field). 0, or kBadQueryLines.
int16_t CheckClientQueryLines(const QueryDescription& q);
