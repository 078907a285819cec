// A table's forms as the structure keeps them: the form list ('TFQ7', the
// id the table's definitions name) of a 16-bit count, the two default
// forms' words, then one 270-byte descriptor a form; and the form's own
// layout resource ('FOQ7'). Read here for the commands that name a form.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace structure {

inline constexpr uint32_t kFormLayoutType = 0x464F5137;  // 'FOQ7'

// The form list's layout.
inline constexpr int32_t kFormListHeaderSize = 6;
inline constexpr int32_t kFormDescriptorSize = 270;
inline constexpr int32_t kFormNameSlot = 32;      // Pascal, at most 31 characters
inline constexpr int32_t kFormIdAt = 32;          // its 'FOQ7' id
inline constexpr int32_t kFormAccessGroupAt = 34;  // 16-bit group index
inline constexpr int32_t kFormMethodIdAt = 40;    // its method's 'CCQ7' id

// The first byte of a form layout.
inline constexpr uint8_t kFormLayoutMark = 13;

struct TableForm {
    uint8_t name[kFormNameSlot] = {};
    int16_t formId = 0;
    // 0 everybody, k the first list's k-th group, -k the second list's.
    int16_t accessGroup = 0;
};

// The forms a table's list holds (0 for a table without one or out of
// range); a list shorter than its count holds only its whole descriptors.
int16_t TableFormCount(int16_t table);
// The index-th form (from 1); none out of range.
std::optional<TableForm> TableFormAt(int16_t table, int16_t index);

// The 1-based index of the table's first form of that name (Pascal,
// compared as the language compares names); 0 for an empty or unknown name.
int16_t FindTableFormByName(int16_t table, const uint8_t* name);

// The form's layout is there and begins as a layout does (its mark and a
// page count), or is the program's own stored form (headed "FORM").
bool FormLayoutReadable(int16_t formId);
// The layout's bytes as stored; empty when the structure lacks it.
std::vector<uint8_t> FormLayoutBytes(int16_t formId);

}  // namespace structure
