// Whether a structure holds compiled code, which form it opens in, and the
// binding of variable names kept in records to compiled variables.
//
// Compiled code never runs on this server: a structure that holds only
// compiled code is refused at open ('STR#' 164 item 7), and one that holds
// both forms opens interpreted whatever the open-mode setting and the
// remembered choice ('Q7Q7' id 4) say; that choice is then left as stored.
// The open procedure calls these; CompiledCodeState and CompiledStateOfFile
// still answer the true state.
#pragma once

#include <cstdint>
#include <span>

#include "platform/toolbox/FileManager.h"

namespace compiled {

enum CompiledState : int16_t {
    kInterpretedOnly = 0,
    kCompiledOnly = 1,
    kBothForms = 2,
    kFileDoesNotOpen = 3,
};

// The message of a refused compiled-only structure.
inline constexpr int16_t kOpenRefusalList = 164;
inline constexpr int16_t kCompiledOnlyItem = 7;

// The state of an open resource file (made current for the call).
int16_t CompiledCodeState(int16_t fileReference, int16_t unusedFlag);
// The state of the current resource file; false (interpreted) always here.
// A structure with both forms is remembered as the one whose choice is
// pending (its reference), without a choice to write back.
bool ChooseCompiledMode(int32_t unused);
// True, with the message (Pascal, 256 bytes), when the current structure
// holds compiled code only and may not open.
bool RefuseCompiledOnlyStructure(uint8_t* message);
// Writes the run-compiled flag into 'Q7Q7' id 4 when a choice is to be
// remembered; once.
void SaveCompiledModeChoice();
bool RunCompiled();
int16_t PendingChoiceReference();
// 'Q7Q7' id 4 of the current file (0 when absent), and its writing.
int32_t ReadCompiledModeChoice();
void WriteCompiledModeChoice(int32_t value);
// The state of a structure file on disk, opened read-only for the call;
// choice (when given) receives its remembered choice.
int16_t CompiledStateOfFile(const mac::FSSpec& file, int32_t* choice);
// 'Q7Q7' id 0 of the current file incremented and written.
void CountStructureOpenings();

// The record's Pascal name (at most 255 characters) becomes the bound
// designator of its compiled variable (length 5, code 3, the address, then
// the first normalised character). False, unchanged, when no compiled code
// is loaded or the variable is not among it.
bool BindRecordVariableName(uint8_t* name, bool interprocess);

// A variable object of a form as the forms runtime walks them (every page's
// object lists), its name buffer locked for the call.
struct FormVariableObject {
    uint8_t* name = nullptr;  // Pascal, at most 255 characters
    bool interprocess = false;
    int16_t kind = 0;
};
inline constexpr int16_t kUnboundObjectKind = 11;
// Binds each object's name, except objects of kind 11; answers how many
// were bound.
int32_t BindFormObjectVariables(std::span<FormVariableObject> objects);

}  // namespace compiled
