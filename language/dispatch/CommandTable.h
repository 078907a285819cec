// The command table: for every command number 1 to 971 its class (a body,
// done inline by the dispatcher, doing nothing, or no command), the body it
// shares with its group and the selectors that body receives, and the folder
// guard, abort-skip, code-keeping and named-variables-only traits; and the
// 17 internal operations of compiled code (2049 to 2065). The table is the readable text
// resources/language/CommandTable.txt, built into the program and read once
// at start-up. Command bodies are installed by the libraries that hold them;
// a body not installed answers error 67 like an unassigned number.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "language/values/CommandCall.h"

namespace lang {

inline constexpr int16_t kCommandCount = 971;
inline constexpr int16_t kFirstInternalOperation = 2049;
inline constexpr int16_t kInternalOperationCount = 17;
inline constexpr int16_t kLastInternalOperation = kFirstInternalOperation + kInternalOperationCount - 1;
inline constexpr int32_t kMaxSelectors = 3;

enum class CommandClass : uint8_t { kUnassigned, kNothing, kInline, kBody };

struct CommandTraits {
    CommandClass kind = CommandClass::kUnassigned;
    int16_t body = 0;  // the number of the shared body (its group's lowest)
    uint8_t selectorCount = 0;
    int8_t stateSelector = -1;  // the selector that is the interpreter's evaluator byte
    bool folderGuard = false;
    bool abortSkip = false;
    bool noBlock = false;
    // The body changes no method, and runs language code (a trigger) only
    // through the method calls, which note that the code may change: what
    // the interpreter read of the methods' tokens still holds after it.
    bool keepsCode = false;
    // Given variables named alone as its arguments, the body changes no
    // variable but those, frees or moves no block of any other variable,
    // record or method, and runs no language code: what the interpreter
    // found of the other variables still holds after it.
    bool changesNamedOnly = false;
    std::array<int32_t, kMaxSelectors> selectors{};
};

using CommandTable = std::array<CommandTraits, kCommandCount>;

// Reads the table text; false with "line N: why" in error for a fault (a
// number outside 1..971, a number given twice, an unknown word, a body
// trait on a class that has none).
bool ParseCommandTable(std::string_view text, CommandTable& table, std::string& error);
// The table built into the program.
std::string_view BuiltInCommandTableText();
// The traits of a number (unassigned outside 1..971); the built-in table is
// read on first use.
const CommandTraits& CommandTraitsOf(int32_t number);

// A command body: the block and the selectors of the number called.
using CommandBody = void (*)(CommandCall& call, std::span<const int32_t> selectors);
// Installs (or with null removes) the body that the numbers naming `body`
// share; false for a number that is no body of the table.
bool InstallCommandBody(int16_t body, CommandBody routine);
CommandBody InstalledCommandBody(int16_t body);

// The internal operations take a small record instead of arguments: for
// the field and operator operations a and b are the values, c the operator.
struct InternalOperationRecord {
    LangValue* a = nullptr;
    LangValue* b = nullptr;
    int32_t number = 0;  // 2062: the group; 2061: the code to raise
    uint8_t c = 0;
};
using InternalOperation = void (*)(CommandCall& call, InternalOperationRecord* record);
// Installs the operation of an internal number (2049..2065); false outside.
bool InstallInternalOperation(int16_t number, InternalOperation routine);
InternalOperation InstalledInternalOperation(int16_t number);

// Every installed body and operation removed, the table to be read again.
void ResetCommandTable();

}  // namespace lang
