// What the structure and field-value requests ask of the search and sort,
// which live beside the executor: running a sort or a query on a table's
// current selection from the criteria a caller put after its block. The
// criteria are checked and converted here; each empty member leaves the
// selection as it is and answers -1.
#pragma once

#include <cstdint>
#include <span>

#include "platform/toolbox/Memory.h"

struct RequestSortCriterion {
    int16_t table = 0;
    int16_t field = 0;
    bool ascending = true;
};

// One query line with its value by the field's type: alpha and text in
// text (a Pascal string), real, 8-byte integer, date, boolean and integer,
// long integer and time in their members.
struct RequestQueryLine {
    uint8_t lineOperator = 0;
    uint8_t comparison = 0;
    int16_t table = 0;
    int16_t field = 0;
    int16_t subfield = 0;  // not 0: the field of that number inside the sub-table field
    uint8_t type = 0;
    uint8_t text[42] = {};
    double real = 0;
    int64_t number8 = 0;
    int32_t number = 0;
    int16_t word = 0;
    int16_t date[3] = {};
};

struct FieldRequestHooks {
    // No criteria: the order-by or query dialog is shown to the user.
    int16_t (*orderBy)(int16_t table, std::span<const RequestSortCriterion> criteria) = nullptr;
    int16_t (*query)(int16_t table, std::span<const RequestQueryLine> lines) = nullptr;
    // The open structure's choice-list directory (0 when none), where 131
    // finds the name of a field's choice list.
    Handle (*choiceListDirectory)() = nullptr;
};
void SetFieldRequestHooks(const FieldRequestHooks& hooks);
const FieldRequestHooks& GetFieldRequestHooks();

// The criteria entries that follow a block: the count at 400, then one
// 50-byte entry each from 402. A query entry's negative field number names
// the sub-table field -field, and its byte 7 the field inside it.
inline constexpr int32_t kCriteriaCountOffset = 400;
inline constexpr int32_t kFirstCriterionOffset = 402;
inline constexpr int32_t kCriterionSize = 50;
