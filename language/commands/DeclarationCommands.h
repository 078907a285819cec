// The commands on the language's own variables: type declarations, the
// type of a variable, clearing, and copying, searching, appending to and
// sorting arrays.
#pragma once

#include <cstdint>
#include <span>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"
#include "language/values/LangValue.h"

namespace lang {

// The kind a type-declaring command gives (0 for other numbers).
uint8_t DeclaredKindOf(int32_t command);
// The value converted to the declared kind (a string of that capacity):
// numbers between the numeric kinds, characters between texts and
// strings, every other kind its empty value. value is freed and replaced.
void ConvertToDeclaredKind(LangValue& value, uint8_t kind, uint8_t capacity);
// The type code methods see: the kind, a picture 3.
uint8_t TypeCodeOf(uint8_t kind);
// The element kind of an array kind; the kind itself for other kinds.
uint8_t ElementKindOf(uint8_t arrayKind);

void DeclareTypeCommand(CommandCall& call);      // 282-286, 293, 301, 305-307, 352, 354, 604
void TypeOfCommand(CommandCall& call);           // 295
void ParameterCountCommand(CommandCall& call);   // 259
void ProcessVariableCommand(CommandCall& call);  // 370, 371
void ClearVariableCommand(CommandCall& call);    // 89
void ArraySizeCommand(CommandCall& call);        // 274
void CopyArrayCommand(CommandCall& call);        // 226
void FindInArrayCommand(CommandCall& call);      // 230, 907
void AppendToArrayCommand(CommandCall& call);    // 911
void SortArrayCommand(CommandCall& call);        // 229

// The field type of a field reference, for 295; installed over the
// structure (null: a field reports undefined).
using FieldTypeSource = int16_t (*)(const LangValue& fieldReference);
void SetFieldTypeSource(FieldTypeSource source);
FieldTypeSource GetFieldTypeSource();

std::span<const CommandBodyEntry> DeclarationCommandBodies();

}  // namespace lang
