// The routines through which command bodies read their arguments, set their
// result and write back into arguments that name a variable (the output
// arguments of commands that fill variables and arrays). Output operations
// work through the process record's two work values, argumentValue and
// argumentCurrent, and finish before the body yields.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "language/values/CommandCall.h"
#include "language/values/LangValue.h"
#include "platform/toolbox/Memory.h"

namespace lang {

// The toolbox date-time record: seven 16-bit fields.
struct DateTimeRec {
    int16_t year = 0;
    int16_t month = 0;
    int16_t day = 0;
    int16_t hour = 0;
    int16_t minute = 0;
    int16_t second = 0;
    int16_t dayOfWeek = 0;
};
static_assert(sizeof(DateTimeRec) == 14);

// Pascal buffers below hold a length byte and up to 255 characters (256 bytes).
inline constexpr int32_t kPascalBufferSize = 256;

// The argument names a variable (or an element of one).
bool IsVariableDesignator(const LangValue& argument);

// --- Reading arguments (argument n must exist unless the name says optional)
// A new handle with the characters of a text or string argument; 0 otherwise.
Handle GetTextParameterAsHandle(const CommandCall& call, int16_t n);
void GetStringArgument(const CommandCall& call, int16_t n, uint8_t* pascal);
// False when n is beyond the count or the argument is the "*" marker.
bool GetOptionalStringArgument(const CommandCall& call, int16_t n, uint8_t* pascal);
// Longint and time as they are; other kinds read as a real and rounded.
int32_t GetLongParameter(const CommandCall& call, int16_t n);
bool GetOptionalLongParameter(const CommandCall& call, int16_t n, int32_t& out);
// A time argument's hour, minute and second; other kinds leave out as it is.
void GetTimeArgument(const CommandCall& call, int16_t n, DateTimeRec& out);
bool GetOptionalTimeArgument(const CommandCall& call, int16_t n, DateTimeRec& out);
// A date argument's year, month and day into the first three words.
bool GetOptionalDateArgument(const CommandCall& call, int16_t n, uint16_t out[3]);
// The "*" operator written as an argument: flag byte set, first byte 0,
// operator number 3 at offset 2.
bool IsMarkerArgument(const CommandCall& call, int16_t n);

// --- Setting the result
// A string result takes the characters cut to its capacity (pascal itself is
// cut in place first); any other result becomes a text.
void ReturnPString(const CommandCall& call, uint8_t* pascal);
// A string result takes at most 80 characters of the handle, cut to its
// capacity; otherwise a text holding a copy (empty when none can be had).
void ReturnTextHandle(const CommandCall& call, Handle text);
// A longint result keeps its kind; any other becomes a real.
void ReturnLongResult(const CommandCall& call, int32_t value);

// --- Output arguments (argument n must name a variable)
// Checks argument n (run-time error 30 when it names no variable), sets the
// process's pending reference fields from it and reads the variable into
// argumentCurrent. Answers the argument, or null.
LangValue* BeginOutputArgument(const CommandCall& call, int16_t n);
// Writes argumentValue into the variable (or the designated element) and
// clears argumentCurrent unless it shares storage with the variable.
void EndOutputArgument(LangValue* argument);
bool GetOutputArgumentAsLong(const CommandCall& call, int16_t n, int32_t& out);
void SetOutputArgumentToLong(const CommandCall& call, int16_t n, int32_t value);
void SetOutputArgumentToReal(const CommandCall& call, int16_t n, double value);
void SetOutputArgumentToBoolean(const CommandCall& call, int16_t n, uint8_t value);
void SetOutputArgumentToTime(const CommandCall& call, int16_t n, const DateTimeRec& time);
void SetOutputArgumentToDate(const CommandCall& call, int16_t n, const DateTimeRec& date);
// The same outputs' content built in a value's head, for SetOutputArgumentsToHeads.
void MakeBooleanOutput(LangValue& head, uint8_t value);
void MakeTimeOutput(LangValue& head, const DateTimeRec& time);
void MakeDateOutput(LangValue& head, const DateTimeRec& date);
// Outputs first, first + 1, ... set to the heads made above, in order, as their setters
// would: those at places the caller kept are written together, the variables' table looked
// up once for them.
inline constexpr size_t kMostHeadOutputs = 8;
void SetOutputArgumentsToHeads(const CommandCall& call, int16_t first, std::span<const LangValue> heads);
void SetOutputArgumentToText(const CommandCall& call, int16_t n, const uint8_t* pascal);
// A text takes at most 32000 characters; a null handle writes nothing.
inline constexpr int32_t kMaxOutputTextLength = 32000;
void SetOutputArgumentToTextHandle(const CommandCall& call, int16_t n, Handle text);
void SetOutputArgumentToTextBuffer(const CommandCall& call, int16_t n, const uint8_t* chars, int32_t length);

// --- Text-array output, built in argumentValue: prepare, append or set,
// then commit before any other output operation.
int32_t GetTextArrayArgumentCount(const CommandCall& call, int16_t n);
void GetTextArrayArgumentElement(int32_t index, uint8_t* pascal);
void PrepareTextArrayArgument(const CommandCall& call, int16_t n, int32_t count);
void AppendTextArrayArgumentElement(const uint8_t* pascal);
// The same for characters of a text (at most 32000; a string array keeps
// what its elements hold).
void AppendTextArrayArgumentChars(const uint8_t* chars, int32_t length);
void SetTextArrayArgumentElement(int32_t index, const uint8_t* pascal);
// Writes the array back; after a memory failure frees it and reports
// action error 62 instead.
void CommitTextArrayArgument(const CommandCall& call, int16_t n);

// --- Number-array output, built in a value of the caller
// Count of the real, integer or longint array the variable holds; -1
// otherwise. value (may be null) receives the read content.
int32_t GetNumberArrayArgumentCount(const CommandCall& call, int16_t n, LangValue* value);
// value becomes an array of count zero elements; true on failure.
bool PrepareNumberArrayArgument(const CommandCall& call, int16_t n, int32_t count, LangValue& value);
int32_t GetNumberArrayElementAsLong(const LangValue& value, int32_t index);
void SetNumberArrayElement(LangValue& value, int32_t index, int32_t number);
void CommitNumberArrayArgument(const CommandCall& call, int16_t n, LangValue& value);

// --- Status
// The process status word := 0 or 1, copied into the variable "OK".
void SetOK(bool ok);
// The process variable "DOCUMENT" receives the characters.
void SetDocumentVariable(const uint8_t* pascal);

}  // namespace lang
