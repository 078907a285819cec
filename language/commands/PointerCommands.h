// The pointer commands: pointers made from a variable's name, from the
// default table, the current object, or table and field numbers; pointers
// turned back into names and numbers; the nil test; table and field names
// and field counts.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"
#include "language/values/LangValue.h"

namespace lang {

inline constexpr int16_t kErrBadTablePointer = 17;
inline constexpr int16_t kErrBadTableOrField = 53;
inline constexpr int16_t kErrBadElementSuffix = 77;
inline constexpr int32_t kMaxPointerName = 31;
// The interprocess marker character (Mac Roman multiplication sign).
inline constexpr uint8_t kInterprocessMark = 0xD7;

// What the table and field commands ask of the structure; installed over
// the open structure (without it there are no tables). Names are Pascal
// strings of at most 31 characters (a 256-byte buffer).
struct StructureNames {
    int16_t (*tableCount)() = nullptr;
    int16_t (*fieldCount)(int16_t table) = nullptr;
    // -1 when the field is no sub-table field.
    int16_t (*subFieldCount)(int16_t table, int16_t field) = nullptr;
    void (*tableName)(int16_t table, uint8_t* pascal) = nullptr;
    // subField 0: the field's own name.
    void (*fieldName)(int16_t table, int16_t field, int16_t subField, uint8_t* pascal) = nullptr;
    // The pointer record of the object whose method runs; false for none.
    bool (*currentObject)(uint8_t* record42) = nullptr;
};
void SetStructureNames(const StructureNames& names);

// The pointer record 304 makes of a name: false (with the error raised)
// for a bad element suffix.
bool MakeVariablePointerRecord(std::string_view name, uint8_t* record42);

void PointerToVariableCommand(CommandCall& call);    // 304
void CurrentObjectCommand(CommandCall& call);        // 308
void DefaultTablePointerCommand(CommandCall& call);  // 363
void IsNilPointerCommand(CommandCall& call);         // 315
void ResolvePointerCommand(CommandCall& call);       // 394
void TableCommand(CommandCall& call);                // 252, 255, 256
void FieldCommand(CommandCall& call);                // 253, 257

std::span<const CommandBodyEntry> PointerCommandBodies();

}  // namespace lang
