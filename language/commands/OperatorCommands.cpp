// The operator operations. The number they are called by selects what
// they do (internal numbers, one above the operation's own).
#include "language/commands/OperatorCommands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/core/DateTimeText.h"
#include "engine/core/TextComparison.h"
#include "engine/process/ProcessRecords.h"
#include "language/commands/ValueArguments.h"
#include "language/commands/VariableArguments.h"
#include "language/values/ActionErrors.h"
#include "language/values/LangValueOps.h"
#include "language/values/NameComparison.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/ValueHelpers.h"
#include "platform/toolbox/Memory.h"

namespace lang {

namespace {

// The routines take two values and a number from OperatorOperands and return without effect when a
// value they need is missing. Comparisons all meet in CompareOperands, whose -1, 0 or 1 is stored
// as an integer result; date arithmetic turns dates into day numbers and back. The two field byte
// operations work on a copy of the field's whole content, fetched through the access routines held
// here, and do nothing until those are installed. The table at the end binds internal numbers to
// routines.
FieldDataAccess gFieldData;

// Any code other than equal and greater counts as less.
int16_t Signed(uint8_t order) { return order == kOrderEqual ? 0 : order == kOrderGreater ? 1 : -1; }

struct Chars {
    std::string text;
    // Stays true for strings, so an empty string is not mistaken for a text without a block.
    bool hasBlock = true;
};

// The characters of a text (hasBlock false without block) or a string.
Chars CharsOf(const LangValue& v) {
    Chars c;
    if (v.Kind() == kKindText) c.hasBlock = v.HandleAt(kOffTextHandle) != 0;
    c.text = TextOfValue(v, INT32_MAX);
    return c;
}

// A value of another kind gives the all-zero date.
DateRecord DateOf(const LangValue& v) {
    if (v.Kind() != kKindDate) return {};
    return DateRecord{v.I16(kOffDateDay), v.I16(kOffDateMonth), v.I16(kOffDateYear)};
}

double DayNumber(const LangValue& v) {
    const DateRecord date = DateOf(v);
    double days = 0;
    DateToDayNumber(&date, &days);
    return days;
}

// The result becomes an integer whatever kind it had before.
void StoreComparison(const CommandCall& call, int16_t order) {
    if (!call.result) return;
    call.result->SetKind(kKindInteger);
    call.result->SetI16(kOffPayload, order);
}

// The answer is seen from the left operand, which stringFirst names. A text without a block equals
// an empty string and is less than any other: with such a text on the left and "x" on the right
// the answer is -1.
int16_t CompareStringWithText(const Chars& s, const Chars& t, bool stringFirst) {
    if (!t.hasBlock) {
        if (s.text.empty()) return 0;
        return stringFirst ? 1 : -1;
    }
    const Chars& a = stringFirst ? s : t;
    const Chars& b = stringFirst ? t : s;
    // Clamped because lengths are 16-bit here: 40000 would wrap to a negative number. Characters
    // past 32767 therefore take no part in the comparison.
    const auto length = [](const std::string& x) { return int16_t(std::min<size_t>(x.size(), INT16_MAX)); };
    return Signed(CompareTextBuffers(reinterpret_cast<const uint8_t*>(a.text.data()),
                                     reinterpret_cast<const uint8_t*>(b.text.data()), length(a.text), length(b.text)));
}

}  // namespace

void SetFieldDataAccess(const FieldDataAccess& access) { gFieldData = access; }
const FieldDataAccess& GetFieldDataAccess() { return gFieldData; }

int16_t CompareOperands(int32_t operation, const LangValue& a, const LangValue& b) {
    switch (operation) {
        case 2051: {  // text with text, "@" a wildcard in the second
            // The block flag is not consulted here, so a text without a block compares like any
            // empty text.
            const Chars x = CharsOf(a), y = CharsOf(b);
            const auto length = [](const std::string& s) { return int16_t(std::min<size_t>(s.size(), INT16_MAX)); };
            return Signed(uint8_t(CompareTexts(reinterpret_cast<const uint8_t*>(x.text.data()),
                                               reinterpret_cast<const uint8_t*>(y.text.data()), length(x.text),
                                               length(y.text), true)));
        }
        case 2052: {  // dates: years, then months, then days
            const DateRecord x = DateOf(a), y = DateOf(b);
            // The first part that differs decides: 31 December 1999 is less than 1 January 2000 by
            // the year alone.
            if (x.year != y.year) return x.year > y.year ? 1 : -1;
            if (x.month != y.month) return x.month > y.month ? 1 : -1;
            if (x.day != y.day) return x.day > y.day ? 1 : -1;
            return 0;
        }
        case 2053: {  // string with string, as the language's "=" on names
            // Room for a length byte and 255 characters.
            uint8_t x[256] = {}, y[256] = {};
            GetValueString255(a, x);
            GetValueString255(b, y);
            return Signed(uint8_t(ComparePStringsIntl(x, y, true)));
        }
        case 2054: return CompareStringWithText(CharsOf(a), CharsOf(b), true);
        // The helper wants the string first, so the operands are swapped, and the flag false turns
        // the answer back to the text's side.
        case 2055: return CompareStringWithText(CharsOf(b), CharsOf(a), false);
        default: return 0;
    }
}

void CompareOperation(CommandCall& call, const OperatorOperands& o) {
    if (!o.a || !o.b) return;
    StoreComparison(call, CompareOperands(call.commandNumber, *o.a, *o.b));
}

// The number may stand on either side; when the first operand is numeric it is the count. Only
// whole copies are made: 10000 characters five times would pass the limit of 32766, so three
// copies, 30000 characters, are returned. A count of zero or less gives an empty result.
void RepeatTextOperation(CommandCall& call, const OperatorOperands& o) {
    if (!o.a || !o.b || !call.result) return;
    const bool numberFirst = IsNumericArgumentKind(o.a->Kind());
    const LangValue& text = numberFirst ? *o.b : *o.a;
    const LangValue& count = numberFirst ? *o.a : *o.b;
    const std::string piece = TextOfValue(text, kMaxRepeatedText);
    int64_t times = GetValueAsLong(count);
    // The product is taken in 64 bits so that a large count cannot overflow before the test. The
    // piece was cut to the limit above, so the division gives at least 1.
    if (!piece.empty() && int64_t(piece.size()) * times > kMaxRepeatedText)
        times = kMaxRepeatedText / int64_t(piece.size());
    std::string repeated;
    if (!piece.empty() && times >= 1) {
        repeated.reserve(size_t(piece.size() * size_t(times)));
        for (int64_t i = 0; i < times; ++i) repeated += piece;
    }
    LangValue& result = *call.result;
    if (result.Kind() == kKindString) {
        uint8_t pascal[256] = {};
        // A string result keeps its declared capacity, and what does not fit is dropped.
        const uint8_t capacity = uint8_t(std::min<uint16_t>(result.U16(kOffStringCapacity), kMaxStringCapacity));
        pascal[0] = uint8_t(std::min<size_t>(repeated.size(), capacity));
        std::memcpy(pascal + 1, repeated.data(), pascal[0]);
        SetValueToString(result, capacity, pascal);
        return;
    }
    // The characters were copied out beforehand, so clearing a result that is also an operand
    // loses nothing. The text is then made a complete empty one, which is what the early returns
    // below leave behind.
    ClearValue(result);
    result.SetKind(kKindText);
    result.SetU16(kOffTextLength, 0);
    result.SetHandleAt(kOffTextHandle, 0);
    if (repeated.empty()) return;
    // A shortage of memory leaves the result empty.
    const Handle block = mac::NewHandle(int32_t(repeated.size()));
    if (!block) return;
    std::memcpy(mac::HandleData(block), repeated.data(), repeated.size());
    result.SetU16(kOffTextLength, uint16_t(repeated.size()));
    result.SetHandleAt(kOffTextHandle, block);
}

// First minus second, in days: 10 March less 7 March is 3, and the other way round -3.
void DateDifferenceOperation(CommandCall& call, const OperatorOperands& o) {
    if (!o.a || !o.b || !call.result) return;
    const double days = DayNumber(*o.a) - DayNumber(*o.b);
    LangValue& result = *call.result;
    if (result.Kind() == kKindInt64) {
        const int64_t zero = 0;
        std::memcpy(result.bytes + kOffPayload, &zero, 8);
    } else if (result.Kind() == kKindLongint) {
        result.SetI32(kOffPayload, int32_t(std::lround(days)));
    } else {
        SetValueToReal(result, days);
    }
}

// 2058 subtracts the days and 2059 adds them. Going through the day number carries over month
// ends: 30 January plus 3 is 2 February.
void DateShiftOperation(CommandCall& call, const OperatorOperands& o) {
    if (!o.a || !o.b || !call.result) return;
    const int32_t n = GetValueAsLong(*o.b);
    // The count is widened before it is negated, since INT32_MIN has no positive counterpart in 32
    // bits.
    double days = DayNumber(*o.a) + (call.commandNumber == 2058 ? -double(n) : double(n));
    DateRecord date{};
    DayNumberToDate(&days, &date);
    LangValue& r = *call.result;
    // The new date is already computed, so the result may be the same value as the first operand.
    ClearValue(r);
    r.SetKind(kKindDate);
    r.SetI16(kOffDateDay, date.day);
    r.SetI16(kOffDateMonth, date.month);
    r.SetI16(kOffDateYear, date.year);
}

// The code comes from the first operand, or from the number when there is none. Zero and negative
// codes are reported as action errors; positive ones are raised only when the process names no
// handler method. Both are clamped to 16 bits, 70000 becoming 32767, instead of wrapping to
// another code.
void RaiseCodeOperation(CommandCall&, const OperatorOperands& o) {
    const int16_t before = PendingRuntimeError();
    const int32_t code = o.a ? GetValueAsLong(*o.a) : o.number;
    if (code <= 0) {
        ReportActionError(0, int16_t(std::max<int32_t>(code, INT16_MIN)));
    } else {
        const taskuser* process = CurrentProcessRecord();
        const bool handlesItself = process && process->handlerMethod[0] != 0;
        if (!handlesItself) RaiseBodyError(int16_t(std::min<int32_t>(code, INT16_MAX)));
    }
    // The method goes on: the error word is put back.
    SetPendingRuntimeError(before);
}

// The index counts from 0. An index outside the content, or a reference that does not resolve,
// leaves the result as it was.
void FieldByteOperation(CommandCall& call, const OperatorOperands& o) {
    if (!o.a || !call.result || !gFieldData.read) return;
    std::vector<uint8_t> bytes;
    uint8_t type = 0;
    if (!gFieldData.read(*o.a, bytes, type)) return;
    if (o.number < 0 || size_t(o.number) >= bytes.size()) return;
    ReturnLongResult(call, bytes[size_t(o.number)]);
}

void SetFieldByteOperation(CommandCall&, const OperatorOperands& o) {
    if (!o.a || !o.b || !gFieldData.read || !gFieldData.write) return;
    std::vector<uint8_t> bytes;
    uint8_t type = 0;
    if (!gFieldData.read(*o.a, bytes, type)) return;
    // Only an existing byte can be replaced; the field never grows here.
    if (o.number < 0 || size_t(o.number) >= bytes.size()) return;
    // The low eight bits are kept: 300 stores 44 and -1 stores 255. This changes the local copy
    // only, and the write below carries it to the field.
    bytes[size_t(o.number)] = uint8_t(GetValueAsLong(*o.b) & 0xFF);
    gFieldData.write(*o.a, bytes);
}

std::span<const OperatorEntry> OperatorCommandRoutines() {
    static constexpr OperatorEntry kRoutines[] = {
        {2051, CompareOperation},        {2052, CompareOperation},   {2053, CompareOperation},
        {2054, CompareOperation},        {2055, CompareOperation},   {2056, RepeatTextOperation},
        {2057, DateDifferenceOperation}, {2058, DateShiftOperation}, {2059, DateShiftOperation},
        {2061, RaiseCodeOperation},      {2064, FieldByteOperation}, {2065, SetFieldByteOperation},
    };
    return kRoutines;
}

}  // namespace lang
