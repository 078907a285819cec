// Reading and writing a variable that holds a number, a date, a time or a
// boolean straight in its record: the lines of a loop do little else, and
// the by-name entries build and copy whole values on every access. Anything
// else (compiled code, another frame's locals, handles, a missing variable
// or a change of kind) goes through the by-name entries, which decide.
#include <algorithm>
#include <cstring>

#include "engine/process/ProcessRecords.h"
#include "language/interpreter/InterpreterInternal.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/ByteOrder.h"

namespace lang {

namespace {

// The stored part of a plain value, copied at one of its few fixed sizes.
inline void CopyPlainPart(uint8_t* to, const uint8_t* from, int32_t bytes) {
    switch (bytes) {
        case 10: std::memcpy(to, from, 10); return;
        case 8: std::memcpy(to, from, 8); return;
        case 6: std::memcpy(to, from, 6); return;
        case 4: std::memcpy(to, from, 4); return;
        default: std::memcpy(to, from, size_t(bytes)); return;
    }
}

}  // namespace

Handle PlainVariableRecord(uint8_t scope, const uint8_t* name) {
    if (name[0] == 0 || CompiledCodeLoaded()) return 0;
    VQ7Variables* table = GetVariableTable(nullptr, scope);
    if (table == nullptr) return 0;
    return FindVariableRecord(table, name);
}

bool ReadPlainVariable(Handle record, LangValue& out, bool& declared) {
    if (record == 0) return false;
    const mac::HandleBytes bytes = mac::BytesOfHandle(record);
    const int32_t size = bytes.size;
    const uint8_t* p = bytes.data;
    if (p == nullptr || size < kVariableRecordFixedSize) return false;
    const uint8_t kind = p[kOffVarValue + kOffKind];
    if (PlainRecordSize(kind) != size) return false;
    SetUndefinedFast(out);
    CopyPlainPart(out.bytes, p + kOffVarValue, size - kOffVarValue);
    out.bytes[kOffFlags] = 0;
    declared = (mac::LoadLE16(p + kOffVarFlags) & kVarDeclaredType) != 0;
    SetLastReadDeclared(CurrentProcessRecord(), declared);
    return true;
}

bool ReadVariableRecord(Handle record, LangValue& out, bool& declared) {
    if (record == 0) return false;
    const mac::HandleBytes bytes = mac::BytesOfHandle(record);
    const int32_t size = bytes.size;
    const uint8_t* p = bytes.data;
    if (p == nullptr || size < kVariableRecordFixedSize) return false;
    // The by-name read's copy: the stored part, zero beyond it, a clear flag byte. A value
    // stored in its head needs no more than its head cleared.
    const int32_t n = std::min(size - kOffVarValue, kLangValueSize);
    const uint8_t kind = n > 0 ? p[kOffVarValue + kOffKind] : uint8_t(kKindUndefined);
    const bool inHead = n <= kValueHeadBytes && kind != kKindAlpha && kind != kKindString;
    LangValue stored;
    if (inHead)
        SetUndefinedFast(stored);
    else
        std::memset(stored.bytes, 0, sizeof stored.bytes);
    if (n > 0) std::memcpy(stored.bytes, p + kOffVarValue, size_t(n));
    if (inHead)
        SetUndefinedFast(out);
    else
        out.MakeUndefined();
    CopyValueShallow(stored, out);
    out.SetU8(kOffFlags, 0);
    declared = (mac::LoadLE16(p + kOffVarFlags) & kVarDeclaredType) != 0;
    SetLastReadDeclared(CurrentProcessRecord(), declared);
    return true;
}

uint8_t VariableRecordKind(Handle record) {
    const mac::HandleBytes bytes = mac::BytesOfHandle(record);
    if (bytes.data == nullptr || bytes.size < kVariableRecordFixedSize) return kKindUndefined;
    return bytes.data[kOffVarValue + kOffKind];
}

bool ReplaceVariableText(Handle record, const LangValue& value) {
    static constexpr int32_t kTextRecordSize = kVariableRecordFixedSize + 6;  // kind, flags, length, block
    const mac::HandleBytes bytes = mac::BytesOfHandle(record);
    uint8_t* p = bytes.data;
    if (value.Kind() != kKindText || p == nullptr || bytes.size != kTextRecordSize ||
        p[kOffVarValue + kOffKind] != kKindText)
        return false;
    // The old value is read before it goes, as any read: its declared flag is the last read's.
    SetLastReadDeclared(CurrentProcessRecord(), (mac::LoadLE16(p + kOffVarFlags) & kVarDeclaredType) != 0);
    Handle old = 0;
    std::memcpy(&old, p + kOffVarValue + kOffTextHandle, 4);
    // The store counts as a change and keeps the flags; the value goes in with a clear flag byte.
    mac::StoreLE32(p + kOffVarChangeCount, mac::LoadLE32(p + kOffVarChangeCount) + 1);
    p[kOffVarValue + kOffFlags] = 0;
    std::memcpy(p + kOffVarValue + kOffTextLength, value.bytes + kOffTextLength, 2);
    std::memcpy(p + kOffVarValue + kOffTextHandle, value.bytes + kOffTextHandle, 4);
    if (old != 0 && old != value.HandleAt(kOffTextHandle) && mac::IsValidHandle(old)) mac::DisposeHandle(old);
    return true;
}

bool WritePlainVariable(Handle record, const LangValue& value) {
    if (record == 0) return false;
    const uint8_t kind = value.Kind();
    const int32_t wanted = PlainRecordSize(kind);
    const mac::HandleBytes bytes = mac::BytesOfHandle(record);
    if (wanted == 0 || bytes.size != wanted) return false;
    uint8_t* p = bytes.data;
    if (p == nullptr || p[kOffVarValue + kOffKind] != kind) return false;
    // A write always counts as a change, as the by-name write does.
    mac::StoreLE32(p + kOffVarChangeCount, mac::LoadLE32(p + kOffVarChangeCount) + 1);
    CopyPlainPart(p + kOffVarValue, value.bytes, wanted - kOffVarValue);
    p[kOffVarValue + kOffFlags] = 0;
    return true;
}

}  // namespace lang
