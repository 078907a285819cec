// The engine's language for a plug-in: code and expressions run from text
// or from tokens, project methods called by number with parameters and
// listed, code tokenized and turned back into text, values evaluated from
// text and formatted as text, and texts compared by the engine's rules.
// The texts and tokens go in handles the library makes and frees.
#include <cstring>

#include "plugins/support/Internal.h"

namespace q7plugin {

namespace {

// Value kinds of evaluation and formatting (param1 of 61 and 47).
constexpr int32_t kValueString = 0, kValueReal = 1, kValueDate = 4, kValueLongint = 9, kValueTime = 11;
constexpr int32_t kMaxFormatted = 80;

PA_Variable UndefinedValue() {
    PA_Variable v{};
    v.kind = eVK_Undefined;
    return v;
}

// Sends the request with the input handle, frees it, and leaves the
// request's error as the last one: the engine's verdict on the code.
int16_t SendAndFree(Request request, Block& b, PA_Handle input) {
    const int16_t error = Send(request, b);
    if (input != 0) PA_DisposeHandle(input);
    SetLastError(error);
    return error;
}

// A string into the string field (at most 80 characters).
void PutString(Block& b, const char* text) { StringToEngine(text, b.string, kMaxFormatted); }

void FormattedOut(Block& b, char* text) {
    SetLastError(0);
    if (text) StringFromEngine(b.string, text);
}

// An array record of the kind over an answered data handle.
void MakeArrayRecord(PA_Variable& record, uint8_t kind, int32_t count, PA_Handle data) {
    record = PA_Variable{};
    record.kind = kind;
    auto* at = reinterpret_cast<uint8_t*>(&record);
    StoreAt<int32_t>(at + kVarArrayCount, count);
    StoreAt<uint32_t>(at + kVarArrayData, data);
    StoreAt<int16_t>(at + kVarArrayCurrent, 1);
}

}  // namespace

// An array record made only from a handle the engine answered without an
// error; otherwise the record is left empty and the handle, when given,
// freed. A null record frees the handle too.
void ArrayFromAnswer(PA_Variable* record, uint8_t kind, int16_t error, PA_Handle data, int32_t count) {
    if (record != nullptr && error == 0 && data != 0) {
        MakeArrayRecord(*record, kind, count < 0 ? 0 : count, data);
        return;
    }
    if (record != nullptr) *record = UndefinedValue();
    if (data != 0) PA_DisposeHandle(data);
}

}  // namespace q7plugin

using namespace q7plugin;

void PA_ExecuteMethod(const char* code, int32_t length) {
    int32_t n = length;
    Block b;
    b.handle = FromUserText(code, &n);
    SendAndFree(kReqExecuteMethod, b, b.handle);
}

PA_Variable PA_ExecuteFunction(const char* expression, int32_t length) {
    PA_Variable result = UndefinedValue();
    int32_t n = length;
    Block b;
    b.handle = FromUserText(expression, &n);
    {
        const AddressId id(&result, kAddressValue);
        b.param1 = id.Field();
        Send(kReqExecuteFunction, b);
    }
    const int16_t error = b.error;
    if (b.handle != 0) PA_DisposeHandle(b.handle);
    SetLastError(error);
    return result;
}

void PA_ExecuteTokens(const void* tokens, int32_t length) {
    Block b;
    b.handle = CopyIntoHandle(tokens, length);
    SendAndFree(kReqExecuteTokens, b, b.handle);
}

PA_Variable PA_ExecuteTokensAsFunction(const void* tokens, int32_t length) {
    PA_Variable result = UndefinedValue();
    Block b;
    b.handle = CopyIntoHandle(tokens, length);
    {
        const AddressId id(&result, kAddressValue);
        b.param1 = id.Field();
        Send(kReqExecuteTokensAsFunction, b);
    }
    const int16_t error = b.error;
    if (b.handle != 0) PA_DisposeHandle(b.handle);
    SetLastError(error);
    return result;
}

PA_Variable PA_ExecuteMethodByID(int32_t method, PA_Variable* parameters, int16_t count) {
    PA_Variable result = UndefinedValue();
    const int32_t n = count < 0 ? 0 : count;
    const int32_t size = (n + 1) * int32_t(sizeof(PA_Variable));
    const PA_Handle values = PA_NewHandle(size);
    if (values == 0) return result;
    if (char* data = PA_LockHandle(values)) {
        std::memcpy(data, &result, sizeof result);
        for (int32_t i = 0; i < n && parameters != nullptr; ++i)
            std::memcpy(data + (i + 1) * int32_t(sizeof(PA_Variable)), &parameters[i], sizeof(PA_Variable));
    }
    PA_UnlockHandle(values);
    Block b;
    b.handle = values;
    b.param1 = method;
    b.param2 = n;
    const int16_t error = Send(kReqExecuteMethodByID, b);
    if (const char* data = PA_LockHandle(values)) std::memcpy(&result, data, sizeof result);
    PA_UnlockHandle(values);
    PA_DisposeHandle(values);
    SetLastError(error);
    return result;
}

int32_t PA_GetMethodID(const char* name) {
    Block b;
    StringToEngine(name, b.name);
    b.param1 = -1;
    return Send(kReqGetMethodID, b) == 0 ? b.param1 : 0;
}

void PA_MethodNames(PA_Variable* names, PA_Variable* numbers) {
    Block b;
    const int16_t error = Send(kReqMethodNames, b);
    ArrayFromAnswer(names, eVK_ArrayString, error, b.handle, b.param2);
    ArrayFromAnswer(numbers, eVK_ArrayInteger, error, uint32_t(b.param1), b.param2);
    SetLastError(error);
}

void PA_CreateMethod(const char* name, int16_t attributes, const char* code, int32_t length, const char* folder) {
    int32_t n = length;
    Block b;
    StringToEngine(name, b.name);
    StringToEngine(folder, b.string, kMaxFormatted);
    b.param1 = (attributes >> 1) & 1;
    b.param2 = attributes & 1;
    b.param3 = (attributes >> 2) & 1;
    b.param4 = (attributes >> 3) & 1;
    b.handle = FromUserText(code, &n);
    SendAndFree(kReqCreateMethod, b, b.handle);
}

// The tokens are copied out unless disposing of the code's text failed.
int32_t PA_Tokenize(const char* code, int32_t length, void* buffer, int32_t size) {
    int32_t n = length;
    const PA_Handle text = FromUserText(code, &n);
    Block b;
    b.handle = text;
    const int16_t error = Send(kReqTokenize, b);
    const PA_Handle tokens = uint32_t(b.param1);
    if (text != 0) PA_DisposeHandle(text);
    int32_t count = 0;
    if (tokens != 0) {
        if (LastError() == 0) count = CopyOutBounded(tokens, buffer, size);
        PA_DisposeHandle(tokens);
    }
    SetLastError(error);
    return count;
}

int32_t PA_Detokenize(const void* tokens, int32_t length, char* buffer, int32_t size) {
    const PA_Handle copy = CopyIntoHandle(tokens, length);
    Block b;
    b.param1 = int32_t(copy);
    const int16_t error = Send(kReqDetokenize, b);
    int32_t count = 0;
    if (b.handle != 0) {
        if (error == 0) {
            count = ToUserText(b.handle, nullptr);
            if (buffer != nullptr) count = count <= size ? ToUserText(b.handle, buffer) : 0;
        }
        PA_DisposeHandle(b.handle);
    }
    if (copy != 0) PA_DisposeHandle(copy);
    SetLastError(error);
    return count;
}

PA_Handle PA_DetokenizeInTEHandle(const void* tokens, int32_t length) {
    const PA_Handle copy = CopyIntoHandle(tokens, length);
    Block b;
    b.param1 = int32_t(copy);
    const int16_t error = Send(kReqDetokenizeInTEHandle, b);
    if (copy != 0) PA_DisposeHandle(copy);
    SetLastError(error);
    return b.handle;
}

// The swapped tokens come back over the caller's length alone.
void PA_ByteSwapTokens(void* tokens, int32_t length) {
    Block b;
    b.handle = CopyIntoHandle(tokens, length);
    const int16_t error = Send(kReqByteSwapTokens, b);
    if (b.handle != 0) {
        if (error == 0 && tokens != nullptr) {
            const AddressId to(tokens, kAddressBytes);
            Block copy;
            copy.param1 = kTextCopyOut;
            copy.handle = b.handle;
            copy.param3 = to.Field();
            copy.param4 = length;
            SendQuietly(kReqConvertText, copy);
        }
        PA_DisposeHandle(b.handle);
    }
    SetLastError(error);
}

int32_t PA_EvalLongint(const char* text) {
    Block b;
    b.param1 = kValueLongint;
    PutString(b, text);
    Send(kReqEvalFormula, b);
    SetLastError(0);
    return b.longValue;
}

double PA_EvalReal(const char* text) {
    Block b;
    b.param1 = kValueReal;
    PutString(b, text);
    Send(kReqEvalFormula, b);
    SetLastError(0);
    return b.real;
}

int32_t PA_EvalTime(const char* text) {
    Block b;
    b.param1 = kValueTime;
    PutString(b, text);
    Send(kReqEvalFormula, b);
    SetLastError(0);
    return b.longValue;
}

void PA_EvalDate(const char* text, int16_t* day, int16_t* month, int16_t* year) {
    Block b;
    b.param1 = kValueDate;
    PutString(b, text);
    Send(kReqEvalFormula, b);
    SetLastError(0);
    if (day) *day = b.day;
    if (month) *month = b.month;
    if (year) *year = b.year;
}

void PA_FormatLongint(int32_t value, const char* format, char* text) {
    Block b;
    b.param1 = kValueLongint;
    b.longValue = value;
    PutString(b, format);
    Send(kReqFormatValue, b);
    FormattedOut(b, text);
}

void PA_FormatReal(double value, const char* format, char* text) {
    Block b;
    b.param1 = kValueReal;
    b.real = value;
    PutString(b, format);
    Send(kReqFormatValue, b);
    FormattedOut(b, text);
}

void PA_FormatString(const char* string, const char* format, char* text) {
    Block b;
    b.param1 = kValueString;
    StringToEngine(format, b.name);
    PutString(b, string);
    Send(kReqFormatValue, b);
    FormattedOut(b, text);
}

void PA_FormatDate(int16_t day, int16_t month, int16_t year, int16_t format, char* text) {
    Block b;
    b.param1 = kValueDate;
    b.param2 = format;
    b.day = day;
    b.month = month;
    b.year = year;
    Send(kReqFormatValue, b);
    FormattedOut(b, text);
}

void PA_FormatTime(int32_t seconds, int16_t format, char* text) {
    Block b;
    b.param1 = kValueTime;
    b.param2 = format;
    b.longValue = seconds;
    Send(kReqFormatValue, b);
    FormattedOut(b, text);
}

// Mac texts go as they are; ANSI ones are made Mac in handles first.
char PA_CompareStrings(const char* first, int32_t* firstLength, const char* second, int32_t* secondLength,
                       char flag) {
    SetLastError(0);
    int32_t n1 = firstLength ? *firstLength : 0;
    int32_t n2 = secondLength ? *secondLength : 0;
    const bool ansi = CurrentSwitches().charSet == kAnsiCharSet;
    PA_Handle h1 = 0, h2 = 0;
    const void* a = first;
    const void* c = second;
    if (ansi) {
        h1 = FromUserText(first, &n1);
        h2 = FromUserText(second, &n2);
        if (firstLength) *firstLength = n1;
        if (secondLength) *secondLength = n2;
        if ((h1 == 0 && first != nullptr) || (h2 == 0 && second != nullptr)) {
            if (h1 != 0) PA_DisposeHandle(h1);
            if (h2 != 0) PA_DisposeHandle(h2);
            SetLastError(-108);
            return 0;
        }
        a = h1 ? PA_LockHandle(h1) : nullptr;
        c = h2 ? PA_LockHandle(h2) : nullptr;
        SetLastError(0);
    }
    Block b;
    {
        const AddressId ida(a, kAddressBytes), idc(c, kAddressBytes);
        b.param1 = ida.Field();
        b.param2 = idc.Field();
        b.param3 = flag ? -n1 : n1;
        b.param4 = n2;
        Send(kReqCompareStrings, b);
    }
    SetLastError(0);
    if (h1 != 0) {
        PA_UnlockHandle(h1);
        PA_DisposeHandle(h1);
    }
    if (h2 != 0) {
        PA_UnlockHandle(h2);
        PA_DisposeHandle(h2);
    }
    SetLastError(0);
    return char(int8_t(b.param1 & 0xFF));
}
