// The runtime routines of the jump table.
#include "language/compiled/RuntimeRoutines.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <vector>

#include "language/compiled/CompiledErrors.h"
#include "language/compiled/CompiledFormats.h"
#include "language/compiled/CompiledHooks.h"
#include "language/compiled/CompiledRuntime.h"
#include "language/compiled/SmallRoutines.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VariableBinding.h"

namespace compiled {
namespace {

RoutineHooks gRoutineHooks;

uint8_t* AbortFlag() {
    uint8_t* fields = ProcessBlockFields(CurrentProcessBlock());
    return fields ? fields + kPbAbortFlag : nullptr;
}

// An aborting error: reported, then the method is asked to stop.
void AbortWithError(int16_t code) {
    RaiseCompiledError(code);
    if (uint8_t* flag = AbortFlag()) flag[0] = 1;
}

void CheckedError(int16_t code) {
    if (RangeChecking()) RaiseCompiledError(code);
}

// The characters of a text or string value.
struct Chars {
    const uint8_t* data = nullptr;
    int32_t length = 0;
};
Chars CharsOf(const LangValue* v) {
    if (v->Kind() == lang::kKindString) return {v->bytes + lang::kOffStringText + 1, v->bytes[lang::kOffStringText]};
    if (v->Kind() == lang::kKindText) {
        const Handle h = v->HandleAt(lang::kOffTextHandle);
        const int32_t length = std::min<int32_t>(v->I16(lang::kOffTextLength), h ? mac::GetHandleSize(h) : 0);
        if (h && length > 0) return {mac::HandleData(h), length};
    }
    return {};
}

// The text's handle holds exactly these characters; a memory failure leaves
// the length as it was.
int16_t SetTextChars(LangValue* text, const uint8_t* chars, int32_t length) {
    length = std::clamp<int32_t>(length, 0, kMaxTextLength);
    const std::vector<uint8_t> copy(chars, chars + length);
    Handle h = text->HandleAt(lang::kOffTextHandle);
    if (!h) {
        h = mac::NewHandle(length);
        if (!h) return mac::memFullErr;
    } else {
        mac::SetHandleSize(h, length);
        if (mac::MemError() != mac::noErr) return mac::MemError();
    }
    if (length) std::memcpy(mac::HandleData(h), copy.data(), size_t(length));
    text->SetHandleAt(lang::kOffTextHandle, h);
    text->SetI16(lang::kOffTextLength, int16_t(length));
    return 0;
}

void SetStringChars(LangValue* string, const uint8_t* chars, int32_t length) {
    const int32_t capacity = std::min<int32_t>(string->U16(lang::kOffStringCapacity), lang::kMaxStringCapacity);
    if (length > capacity) {
        CheckedError(kErrStringTruncated);
        length = capacity;
    }
    std::memmove(string->bytes + lang::kOffStringText + 1, chars, size_t(std::max(length, 0)));
    string->bytes[lang::kOffStringText] = uint8_t(std::max(length, 0));
}

std::vector<uint8_t> Joined(const LangValue* x, const LangValue* y) {
    const Chars a = CharsOf(y), b = CharsOf(x);
    std::vector<uint8_t> out;
    out.reserve(size_t(a.length + b.length));
    out.insert(out.end(), a.data, a.data + a.length);
    out.insert(out.end(), b.data, b.data + b.length);
    if (out.size() > size_t(kMaxTextLength)) out.resize(kMaxTextLength);
    return out;
}

void SetOneChar(LangValue* result, const uint8_t* c) {
    result->bytes[lang::kOffStringText] = c ? 1 : 0;
    if (c) result->bytes[lang::kOffStringText + 1] = *c;
}

void DisposeAt(LangValue* v, int32_t at) {
    const Handle h = v->HandleAt(at);
    if (h) mac::DisposeHandle(h);
    v->SetU32(at, 0);
}

// The address a variable pointer record designates (0 for another code).
CompiledAddress PointerTarget(const uint8_t* record) {
    if (record[2] != 5) return 0;
    uint32_t number = 0;
    std::memcpy(&number, record + 4, 4);
    switch (record[3]) {
        case 1: return HeaderAddress() + number;
        case 3: return number;
        case 7: return CurrentProcessBlock() ? CurrentProcessBlock() + number : 0;
        default: return 0;
    }
}

const uint8_t* PointerRecord(const LangValue* v) {
    const Handle h = v->Kind() == lang::kKindPointer ? v->HandleAt(2) : 0;
    return h && mac::GetHandleSize(h) >= lang::kPointerRecordSize ? mac::HandleData(h) : nullptr;
}

}  // namespace

void SetRoutineHooks(const RoutineHooks& hooks) { gRoutineHooks = hooks; }
const RoutineHooks& GetRoutineHooks() { return gRoutineHooks; }

bool RangeChecking() { return CodeLoaded() && LoadedHeader().RangeChecking(); }

bool RunCommandForCompiled(int16_t command, std::span<LangValue* const> arguments, LangValue* result,
                           bool anyAbortFlag) {
    CallCommandForCompiled(command, arguments, result);
    uint8_t* flag = AbortFlag();
    if (!flag || !(anyAbortFlag ? flag[0] != 0 : flag[0] == 1)) return false;
    CallBlock().resultWord = kResultAbort;
    return true;
}

int32_t CompareReals(const double* a, const double* b) {
    if (std::fabs(*a - *b) < RuntimePrecision()) return 0;
    return *a > *b ? 1 : -1;
}

int32_t CompareRealsReversed(const double* a, const double* b) {
    if (*a == *b || std::fabs(*a - *b) < RuntimePrecision()) return 0;
    return *b > *a ? 1 : -1;
}

int32_t ComparePointers(const LangValue* a, const LangValue* b) {
    const uint8_t* ra = PointerRecord(a);
    const uint8_t* rb = PointerRecord(b);
    if (!ra || !rb) return ra == rb ? 0 : 1;
    if ((ra[0] == 0) != (rb[0] == 0)) return 1;
    if (ra[0] == 0) {
        const uint16_t depth = std::min<uint16_t>(uint16_t(ra[6] | ra[7] << 8), lang::kMaxPtrPathDepth);
        return std::memcmp(ra + 2, rb + 2, 6 + 2 * size_t(depth)) == 0 ? 0 : 1;
    }
    const CompiledAddress ta = PointerTarget(ra), tb = PointerTarget(rb);
    if (!ta || ta != tb) return 1;
    return std::memcmp(ra + lang::kOffPtrElement, rb + lang::kOffPtrElement, 4) == 0 ? 0 : 1;
}

int16_t StringToText(const LangValue* string, LangValue* text) {
    const Chars c = CharsOf(string);
    return SetTextChars(text, c.data, c.length);
}

int16_t CopyText(const LangValue* source, LangValue* destination) {
    const Chars c = CharsOf(source);
    if (c.length == 0) {
        DisposeAt(destination, lang::kOffTextHandle);
        destination->SetI16(lang::kOffTextLength, 0);
        return 0;
    }
    return SetTextChars(destination, c.data, c.length);
}

void CopyString(const LangValue* source, LangValue* destination) {
    const Chars c = CharsOf(source);
    SetStringChars(destination, c.data, c.length);
}

void TextToString(const LangValue* source, LangValue* destination) { CopyString(source, destination); }

int16_t JoinToText(const LangValue* x, const LangValue* y, LangValue* destination) {
    const std::vector<uint8_t> joined = Joined(x, y);
    return SetTextChars(destination, joined.data(), int32_t(joined.size()));
}

void JoinToString(const LangValue* x, const LangValue* y, LangValue* destination) {
    const std::vector<uint8_t> joined = Joined(x, y);
    SetStringChars(destination, joined.data(), int32_t(joined.size()));
}

void CharOfString(int32_t index, const LangValue* string, LangValue* result) {
    const uint8_t* s = string->bytes + lang::kOffStringText;
    if (index < 0 || index > s[0]) {
        CheckedError(kErrCharIndex);
        SetOneChar(result, nullptr);
        return;
    }
    SetOneChar(result, s + index);
}

void CharOfText(int32_t index, const LangValue* text, LangValue* result) {
    const Chars c = CharsOf(text);
    if (index < 1 || index > c.length) {
        CheckedError(kErrCharIndex);
        SetOneChar(result, nullptr);
        return;
    }
    SetOneChar(result, c.data + index - 1);
}

int32_t Multiply32(int32_t a, int32_t b) { return int32_t(uint32_t(a) * uint32_t(b)); }

int32_t Divide32(int32_t divisor, int32_t dividend) {
    if (divisor == 0) {
        if (RangeChecking()) AbortWithError(kErrDivideByZero);
        return 0;
    }
    // The one quotient that does not fit wraps instead of trapping.
    if (divisor == -1) return int32_t(0u - uint32_t(dividend));
    return dividend / divisor;
}

int32_t Modulo32(int32_t divisor, int32_t dividend) {
    if (divisor == 0) {
        if (RangeChecking()) AbortWithError(kErrModuloByZero);
        return 0;
    }
    if (divisor == -1) return 0;
    return dividend % divisor;
}

void AlphaToString(const uint8_t* alpha, LangValue* destination) { SetStringChars(destination, alpha + 1, alpha[0]); }

void StringToAlpha(const LangValue* string, uint8_t* alpha) {
    std::memmove(alpha, string->bytes + lang::kOffStringText, size_t(string->bytes[lang::kOffStringText]) + 1);
}

void RealOperation(int32_t operation, const double* a, const double* b, double* result) {
    switch (operation) {
        case 0: *result = *a + *b; break;
        case 2: *result = *a - *b; break;
        case 4: *result = *a * *b; break;
        case 6: *result = *a / *b; break;
        case 22: *result = std::floor(*a / *b); break;
        default: break;
    }
}

void CleanUpFrame(CompiledAddress frameBase, std::span<const uint8_t> descriptor) {
    size_t at = 0;
    auto word = [&](uint16_t* out) {
        if (at + 2 > descriptor.size()) return false;
        *out = LoadU16(descriptor.data() + at);
        at += 2;
        return true;
    };
    auto offset = [&](uint32_t* out) {
        if (at + 4 > descriptor.size()) return false;
        *out = LoadU32(descriptor.data() + at);
        at += 4;
        return true;
    };
    uint16_t handles = 0;
    if (!word(&handles)) return;
    for (uint16_t i = 0; i < handles; ++i) {
        uint32_t off = 0;
        if (!offset(&off)) return;
        if (uint8_t* slot = AreaBytes(frameBase + off, 4)) {
            const Handle h = Handle(LoadU32(slot));
            if (h) mac::DisposeHandle(h);
            StoreU32(slot, 0);
        }
    }
    uint16_t values = 0;
    if (!word(&values)) return;
    const int16_t pending = lang::PendingRuntimeError();
    for (uint16_t i = 0; i < values; ++i) {
        uint32_t off = 0;
        // A descriptor cut short ends the clean-up with the error put back.
        if (!offset(&off)) break;
        const uint8_t* slot = AreaBytes(frameBase + off, 1);
        if (!slot || slot[0] == lang::kKindUndefined) continue;
        // Cleared by the command that clears a variable, named by address.
        LangValue designator = lang::UndefinedValue();
        designator.SetKind(lang::kKindLongint);
        designator.bytes[1] = 1;
        lang::MakeBoundForm(designator.bytes + 2, lang::kBindAddress, frameBase + off);
        designator.SetI32(34, -1);
        LangValue* arguments[] = {&designator};
        lang::SetPendingRuntimeError(0);
        CallCommandForCompiled(-89, arguments, nullptr);
    }
    lang::SetPendingRuntimeError(pending);
}

void MakePointer(uint16_t kindCode, CompiledAddress source, LangValue* destination) {
    const Handle h = mac::NewHandleClear(lang::kPointerRecordSize);
    if (!h) return;
    uint8_t* r = mac::HandleData(h);
    const uint8_t* s = AreaBytes(source, lang::kValueHeadSize + lang::kReferenceSize - 10);
    destination->SetKind(lang::kKindPointer);
    destination->bytes[1] = kMarkUntracked;
    destination->SetHandleAt(2, h);
    if (s && s[0] == lang::kKindReference && s[1] == 1) {
        std::memcpy(r + 2, s + 2, lang::kReferenceSize);
        return;
    }
    r[0] = uint8_t(kindCode >> 8);
    r[1] = uint8_t(kindCode);
    lang::MakeBoundForm(r + 2, lang::kBindAddress, source);
    std::memset(r + 8, 0, 26);
    const int32_t none = -1;
    std::memcpy(r + lang::kOffPtrElement, &none, 4);
}

void CopyPointer(const LangValue* source, LangValue* destination) {
    const uint8_t* r = PointerRecord(source);
    Handle h = destination->Kind() == lang::kKindPointer ? destination->HandleAt(2) : 0;
    if (!r) {
        if (h) mac::DisposeHandle(h);
        destination->SetU32(2, 0);
        return;
    }
    if (!h) {
        h = mac::NewHandle(lang::kPointerRecordSize);
        if (!h) return;
    } else if (mac::GetHandleSize(h) != lang::kPointerRecordSize) {
        mac::SetHandleSize(h, lang::kPointerRecordSize);
        if (mac::MemError() != mac::noErr) return;
    }
    std::memcpy(mac::HandleData(h), PointerRecord(source), lang::kPointerRecordSize);
    destination->SetKind(lang::kKindPointer);
    destination->SetHandleAt(2, h);
}

void CompareDates(int16_t* result, const LangValue* a, const LangValue* b) {
    for (const int32_t at : {lang::kOffDateYear, lang::kOffDateMonth, lang::kOffDateDay}) {
        if (a->I16(at) != b->I16(at)) {
            *result = a->I16(at) < b->I16(at) ? -1 : 1;
            return;
        }
    }
    *result = 0;
}

int16_t CopyBlockValue(const LangValue* source, LangValue* destination) {
    const Handle from = source->HandleAt(lang::kOffBlockHandle);
    const int32_t size = from ? mac::GetHandleSize(from) : 0;
    if (size == 0) {
        DisposeAt(destination, lang::kOffBlockHandle);
        destination->SetI32(lang::kOffBlockSize, 0);
        return 0;
    }
    Handle to = destination->HandleAt(lang::kOffBlockHandle);
    if (!lang::CopyHandleContents(&to, from)) return mac::memFullErr;
    destination->SetHandleAt(lang::kOffBlockHandle, to);
    destination->SetI32(lang::kOffBlockSize, size);
    return 0;
}

void ClearRoutineValue(LangValue* value) {
    switch (value->Kind()) {
        case lang::kKindText:
            DisposeAt(value, lang::kOffTextHandle);
            value->SetI16(lang::kOffTextLength, 0);
            break;
        case lang::kKindReference:
            if (value->bytes[1] == 1) break;
            [[fallthrough]];
        case lang::kKindPointer: DisposeAt(value, 2); break;
        case lang::kKindPicture:
        case lang::kKindBlob:
            DisposeAt(value, lang::kOffBlockHandle);
            value->SetI32(lang::kOffBlockSize, 0);
            break;
        default: break;
    }
}

void AbortCompiled() {
    CallBlock().resultWord = kResultAbort;
    if (uint8_t* flag = AbortFlag()) flag[0] = 1;
}

void StoreCharAt(int32_t index, const LangValue* source, LangValue* destination) {
    const Chars from = CharsOf(source);
    if (from.length == 0) {
        RaiseCompiledError(kErrEmptyCharSource);
        return;
    }
    if (destination->Kind() == lang::kKindString) {
        uint8_t* s = destination->bytes + lang::kOffStringText;
        if (index < 0 || index > s[0]) return RaiseCompiledError(kErrCharIndex);
        s[index] = from.data[0];
        return;
    }
    const Handle h = destination->Kind() == lang::kKindText ? destination->HandleAt(lang::kOffTextHandle) : 0;
    const int32_t length = h ? std::min<int32_t>(destination->I16(lang::kOffTextLength), mac::GetHandleSize(h)) : 0;
    if (index < 1 || index > length) return RaiseCompiledError(kErrCharIndex);
    mac::HandleData(h)[index - 1] = from.data[0];
}

int16_t CopyHeldHandle(const LangValue* holder, LangValue* destination) {
    const Handle from = holder->HandleAt(2);
    Handle to = destination->HandleAt(lang::kOffBlockHandle);
    if (!lang::CopyHandleContents(&to, from)) return mac::memFullErr;
    destination->SetHandleAt(lang::kOffBlockHandle, to);
    destination->SetI32(lang::kOffBlockSize, to ? mac::GetHandleSize(to) : 0);
    return 0;
}

void ShareHandle(const LangValue* source, LangValue* destination) {
    const Handle h = source->HandleAt(lang::kOffBlockHandle);
    if (destination->HandleAt(2) != h) DisposeAt(destination, 2);
    destination->SetHandleAt(2, h);
}

void ClearVariableByPointer(const uint8_t* record) {
    const CompiledAddress address = PointerTarget(record);
    uint8_t* v = address ? AreaBytes(address, lang::kValueHeadSize) : nullptr;
    if (!v) return;
    if (v[1] != kMarkUntracked) {
        if (uint8_t* prefix = AreaBytes(address - 6, 6)) StoreU32(prefix + 2, LoadU32(prefix + 2) + 1);
    }
    LangValue value = lang::UndefinedValue();
    std::memcpy(value.bytes, v, lang::kValueHeadSize);
    switch (v[0]) {
        case lang::kKindReal:
        case lang::kKindDate: std::memset(v + 2, 0, 8); return;
        case lang::kKindText:
        case lang::kKindReference:
        case lang::kKindPointer:
        case lang::kKindPicture:
        case lang::kKindBlob:
            ClearRoutineValue(&value);
            std::memcpy(v + 2, value.bytes + 2, lang::kValueHeadSize - 2);
            return;
        case lang::kKindBoolean:
        case lang::kKindInteger: std::memset(v + 2, 0, 2); return;
        case lang::kKindLongint:
        case lang::kKindTime: std::memset(v + 2, 0, 4); return;
        case lang::kKindString:
            if (uint8_t* s = AreaBytes(address, 5)) s[4] = 0;
            return;
        default: break;
    }
    int16_t command = 0;
    switch (v[0]) {
        case lang::kKindRealArray: command = 219; break;
        case lang::kKindIntegerArray: command = 220; break;
        case lang::kKindLongintArray: command = 221; break;
        case lang::kKindDateArray: command = 224; break;
        case lang::kKindTextArray: command = 222; break;
        case lang::kKindPictureArray: command = 279; break;
        case lang::kKindPointerArray: command = 280; break;
        case lang::kKindBooleanArray: command = 223; break;
        case lang::kKindStringArray: command = 218; break;
        default: return;
    }
    LangValue designator = lang::UndefinedValue();
    designator.SetKind(lang::kKindLongint);
    designator.bytes[1] = 1;
    lang::MakeBoundForm(designator.bytes + 2, lang::kBindAddress, address);
    designator.SetI32(34, -1);
    LangValue size = lang::UndefinedValue();
    lang::SetValueToLongint(size, 0);
    LangValue length = lang::UndefinedValue();
    CallBlock().value = address;
    CallCompiled(kSelVariableType);
    lang::SetValueToLongint(length, int32_t(CallBlock().nameOrPointer & 0xFF));
    LangValue* arguments[] = {&designator, &size, &length};
    CallCommandForCompiled(command, std::span(arguments, command == 218 ? 3 : 2), nullptr);
}

void CheckArrayIndex(int32_t index, int32_t count, uint8_t type) {
    if (type == lang::kKindUndefined || index > count || index < 0) AbortWithError(kErrIndexRange);
}

void CheckUnsigned(uint32_t a, uint32_t b) {
    if (a > b || (a == 0 && b == 0)) AbortWithError(kErrCheckFailed);
}

bool CheckStack(int32_t adjustment) {
    uint8_t* fields = ProcessBlockFields(CurrentProcessBlock());
    if (!fields || !gRoutineHooks.freeStack) return false;
    const int64_t free = int64_t(gRoutineHooks.freeStack()) + adjustment;
    if (free >= int64_t(LoadU32(fields + kPbStackThreshold))) return false;
    StoreU32(fields + kPbStackThreshold, kLoweredStackThreshold);
    LangValue overflow = lang::UndefinedValue();
    lang::SetValueToLongint(overflow, -10000);
    LangValue* arguments[] = {&overflow};
    CallCommandForCompiled(2061, arguments, nullptr);
    if ((fields = ProcessBlockFields(CurrentProcessBlock()))) StoreU32(fields + kPbStackThreshold, kStackThreshold);
    AbortCompiled();
    return true;
}

void DebugBreak(const uint8_t* message) {
    if (message) {
        if (gRoutineHooks.debugMessage) gRoutineHooks.debugMessage(message);
    } else if (gRoutineHooks.debugger) {
        gRoutineHooks.debugger();
    }
}

void DisposeIfAny(Handle h) {
    if (h) mac::DisposeHandle(h);
}

void RaiseToPower(const double* exponent, const double* base, double* result) { *result = std::pow(*base, *exponent); }

void ConvertNumber(int32_t code, const void* source, void* destination) {
    double real = 0;
    switch (code) {
        case 1: {
            int32_t n = 0;
            std::memcpy(&n, source, 4);
            real = n;
            std::memcpy(destination, &real, 8);
            break;
        }
        case 2: {
            std::memcpy(&real, source, 8);
            const int32_t n = RoundRealToLong(real);
            std::memcpy(destination, &n, 4);
            break;
        }
        case 3: {
            int16_t n = 0;
            std::memcpy(&n, source, 2);
            real = n;
            std::memcpy(destination, &real, 8);
            break;
        }
        case 4: {
            std::memcpy(&real, source, 8);
            const int16_t n = int16_t(RoundRealToLong(real));
            std::memcpy(destination, &n, 2);
            break;
        }
        case 5:
            std::memcpy(&real, source, 8);
            real = -real;
            std::memcpy(destination, &real, 8);
            break;
        default: break;
    }
}

void CallCommandForCompiled(int16_t command, std::span<LangValue* const> arguments, LangValue* result) {
    CallBlock().commandNumber = uint16_t(command);
    if (gRoutineHooks.dispatchCommand)
        gRoutineHooks.dispatchCommand(command, arguments.data(), int16_t(arguments.size()), result);
}

}  // namespace compiled
