// Argument reading and result setting of the value commands.
#include "language/commands/ValueArguments.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "platform/toolbox/HandleLock.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/intl/NumberRoutines.h"

namespace lang {

bool ResultWantsLong(const CommandCall& call) { return call.result && call.result->Kind() == kKindLongint; }
bool ResultWantsInt64(const CommandCall& call) { return call.result && call.result->Kind() == kKindInt64; }

bool IsNumericArgumentKind(uint8_t kind) {
    return kind == kKindReal || kind == kKindLongint || kind == kKindInteger || kind == kKindTime || kind == kKindInt64;
}
bool IsTextKind(uint8_t kind) { return kind == kKindText || kind == kKindString; }

double ValueAsReal(const LangValue& value) {
    switch (value.Kind()) {
        case kKindReal: return value.Real(kOffPayload);
        case kKindLongint:
        case kKindTime: return double(value.I32(kOffPayload));
        case kKindInteger: return double(value.I16(kOffPayload));
        case kKindInt64: {
            int64_t n = 0;
            std::memcpy(&n, value.bytes + kOffPayload, 8);
            return double(n);
        }
        default: return 0;
    }
}

double RealArgument(const CommandCall& call, int32_t n) {
    const LangValue* a = CommandArgument(call, n);
    return a ? ValueAsReal(*a) : 0;
}

std::string TextOfValue(const LangValue& value, int32_t limit) { return std::string(TextViewOf(&value, limit)); }

std::string TextArgument(const CommandCall& call, int32_t n, int32_t limit) {
    const LangValue* a = CommandArgument(call, n);
    return a ? TextOfValue(*a, limit) : std::string();
}

void ReturnRealResult(const CommandCall& call, double value) {
    if (!call.result) return;
    if (ResultWantsLong(call)) {
        const int64_t n = RoundRealToInt64(&value);
        call.result->SetI32(kOffPayload, int32_t(n));
        return;
    }
    SetValueToReal(*call.result, value);
}

namespace {

// A block of length bytes for a text result: the one the caller lent, sized anew, else a new
// one (0 when memory is short). A lent block that cannot take the size is freed.
Handle TextResultBlock(Handle lent, int32_t length) {
    if (lent != 0) {
        mac::SetHandleSize(lent, length);
        if (mac::GetHandleSize(lent) == length) return lent;
        mac::DisposeHandle(lent);
    }
    return mac::NewHandle(length);
}

}  // namespace

void ReturnTextResult(const CommandCall& call, std::string_view chars) {
    if (!call.result) return;
    const Handle lent = TakeLentTextBlock(*call.result);
    const int32_t length = int32_t(std::min<size_t>(chars.size(), kMaxTextChars));
    if (length == 0) {
        if (lent != 0) mac::DisposeHandle(lent);
        ReturnTextHandle(call, 0);
        return;
    }
    const Handle block = TextResultBlock(lent, length);
    if (!block) {
        ReturnTextHandle(call, 0);
        return;
    }
    std::memcpy(mac::HandleData(block), chars.data(), size_t(length));
    if (call.result->Kind() == kKindString) {
        ReturnTextHandle(call, block);
        mac::DisposeHandle(block);
        return;
    }
    // A text result takes the new block itself, as the text setters do.
    call.result->SetKind(kKindText);
    call.result->SetHandleAt(kOffTextHandle, block);
    call.result->SetU16(kOffTextLength, uint16_t(length));
}

namespace {

// The part through a copy of its characters, the source's block held in
// place while the result's is made: for a string source or result and an
// empty part.
[[gnu::noinline]] void ReturnTextPartThroughCopy(const CommandCall& call, const LangValue* source, size_t offset,
                                                 size_t count) {
    const bool inBlock = source && source->Kind() == kKindText;
    mac::HandleLock locked(inBlock ? source->HandleAt(kOffTextHandle) : 0);
    const std::string_view chars = TextViewOf(source);
    ReturnTextResult(call, offset < chars.size() ? chars.substr(offset, count) : std::string_view());
}

}  // namespace

// Flattened: the look-ups of the short way are inlined whatever the size of
// the unit it is built in.
[[gnu::flatten]] void ReturnTextPart(const CommandCall& call, const LangValue* source, size_t offset, size_t count) {
    if (!call.result) return;
    count = std::min<size_t>(count, kMaxTextChars);
    const bool inBlock = source && source->Kind() == kKindText;
    if (!inBlock && source && source->Kind() == kKindString && call.result->Kind() != kKindString) {
        // A string's characters are in the value itself: nothing to hold in place, the part
        // made a text at once, as the copy makes it.
        const std::string_view chars = TextViewOf(source);
        ReturnTextResult(call, offset < chars.size() ? chars.substr(offset, count) : std::string_view());
        return;
    }
    if (count == 0 || !inBlock || call.result->Kind() == kKindString) {
        ReturnTextPartThroughCopy(call, source, offset, count);
        return;
    }
    // The source is named by its handle, read afresh once the result's block
    // is made: making it may have moved the source's block.
    const Handle sourceHandle = source->HandleAt(kOffTextHandle);
    const int32_t sourceLength = source->U16(kOffTextLength);
    const Handle block = mac::NewHandle(int32_t(count));
    if (!block) {
        ReturnTextHandle(call, 0);
        return;
    }
    const mac::HandleBytes from = mac::BytesOfHandle(sourceHandle);
    const size_t available = size_t(std::max(std::min(from.size, sourceLength), 0));
    const size_t n = offset < available ? std::min(count, available - offset) : 0;
    if (n == 0) {
        mac::DisposeHandle(block);
        ReturnTextHandle(call, 0);
        return;
    }
    std::memcpy(mac::BytesOfHandle(block).data, from.data + offset, n);
    if (n < count) mac::SetHandleSize(block, int32_t(n));  // smaller: never fails
    call.result->SetKind(kKindText);
    call.result->SetHandleAt(kOffTextHandle, block);
    call.result->SetU16(kOffTextLength, uint16_t(n));
}

}  // namespace lang
