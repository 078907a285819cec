// The pointer commands. A pointer value holds a block of one 42-byte
// pointer record: a table or field (kind byte 0) or a variable by name.
// Every number taken from an argument or a pointer is checked against the
// structure before it names a table or a field.
#include "language/commands/PointerCommands.h"

#include <algorithm>
#include <cstring>

#include "engine/core/ResourceStrings.h"
#include "engine/process/ProcessRecords.h"
#include "language/commands/VariableArguments.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/ValueHelpers.h"
#include "platform/toolbox/Memory.h"

namespace lang {

namespace {

// Holds a copy of the callbacks last installed. A member may be null, so the code tests each one
// before calling it; with no table count every table number fails the range checks below.
StructureNames gNames;

inline constexpr int16_t kShortTextsList = 104;
inline constexpr int16_t kLocalPrefixItem = 12;
inline constexpr int16_t kInterprocessPrefixItem = 39;
// Bounds both the comparison and the bytes removed from the name: a prefix longer than 22 bytes
// matches on its first 22.
inline constexpr int32_t kMaxPrefixCompare = 22;

// The buffer is a Pascal string, length in byte 0 and characters from byte 1. It starts zeroed, so
// if nothing is written into it the text is empty.
std::string ShortText(int16_t item) {
    uint8_t text[256] = {};
    GetResourceString(text, kShortTextsList, item);
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

int16_t TableCount() { return gNames.tableCount ? gNames.tableCount() : 0; }
int16_t FieldCount(int16_t table) { return gNames.fieldCount ? gNames.fieldCount(table) : 0; }

// A pointer value of a new block holding the record; false when memory is out.
bool ReturnPointer(const CommandCall& call, const uint8_t* record) {
    // Tested before allocating, so no block is left without an owner when the call has no result.
    if (!call.result) return false;
    const Handle block = mac::NewHandle(kPointerRecordSize);
    if (!block) return false;
    // The block is filled before the result is touched: when memory runs out, the result keeps
    // what it had. Once stored, the handle belongs to the result value and is not disposed here.
    std::memcpy(mac::HandleData(block), record, kPointerRecordSize);
    ClearValue(*call.result);
    call.result->SetKind(kKindPointer);
    call.result->SetHandleAt(kOffPayload, block);
    return true;
}

// Zeroing first sets the kind byte to 0, which marks a table or field record. Table 3 alone is (3,
// 0, 0); field 5 of table 3 with sub-field 2 gets depth 1 and 2 as the first path entry.
void FieldRecord(uint8_t* record, int16_t table, int16_t field, int16_t subField) {
    std::memset(record, 0, kPointerRecordSize);
    std::memcpy(record + kOffPtrField, &field, 2);
    std::memcpy(record + kOffPtrTable, &table, 2);
    const int16_t follows = subField > 0 ? 1 : 0;
    std::memcpy(record + kOffPtrDepth, &follows, 2);
    if (subField > 0) std::memcpy(record + kOffPtrPath, &subField, 2);
}

int16_t RecordI16(const uint8_t* record, int32_t offset) {
    int16_t n = 0;
    std::memcpy(&n, record + offset, 2);
    return n;
}

// The record of a pointer argument; false when the argument holds none.
bool PointerRecordOf(const LangValue* a, uint8_t* record) {
    if (!a || a->Kind() != kKindPointer) return false;
    const Handle block = a->HandleAt(kOffPayload);
    // The size is checked before the copy below, which reads a full record from the block.
    if (!block || !mac::IsValidHandle(block) || mac::GetHandleSize(block) < kPointerRecordSize) return false;
    std::memcpy(record, mac::HandleData(block), kPointerRecordSize);
    return true;
}

// Reals are truncated toward zero, so 2.9 names table 2 and 0.5 becomes 0, which the callers
// refuse. NaN fails d == d and also gives 0; the clamp comes before the cast because casting an
// out-of-range double is undefined.
int32_t NumberArgument(const LangValue& a) {
    if (a.Kind() == kKindReal) {
        const double d = a.Real(kOffPayload);
        return d == d ? int32_t(std::clamp(d, -2147483648.0, 2147483647.0)) : 0;
    }
    return GetValueAsLong(a);
}

void ReturnName(const CommandCall& call, uint8_t* pascal) { ReturnPString(call, pascal); }

}  // namespace

// Replaces the whole set: a member left null in names becomes null here too, and nothing of the
// earlier set remains.
void SetStructureNames(const StructureNames& names) { gNames = names; }

// The element suffix is split off first, then the scope marker, and the rest is cut to the name
// limit. "abc{12}" gives the name "abc" and element 12. The record is written after the checks, so
// a false return leaves it untouched.
bool MakeVariablePointerRecord(std::string_view name, uint8_t* record) {
    int32_t element = kWholeVariable;
    const size_t open = name.rfind('{');
    const size_t close = name.rfind('}');
    if (open != std::string_view::npos) {
        if (close == std::string_view::npos || close < open) {
            RaiseBodyError(kErrBadElementSuffix);
            return false;
        }
        const std::string_view digits = name.substr(open + 1, close - open - 1);
        int64_t index = 0;
        bool good = !digits.empty();
        // Once good turns false it stays false and index drops to 0. The 64-bit index is tested
        // after each digit, so it cannot overflow however long the suffix is: "2147483648" fails
        // at its last digit.
        for (const char c : digits) {
            good = good && c >= '0' && c <= '9';
            index = good ? index * 10 + (c - '0') : 0;
            good = good && index <= INT32_MAX;
        }
        if (!good) {
            RaiseBodyError(kErrBadElementSuffix);
            return false;
        }
        element = int32_t(index);
        name = name.substr(0, open);
    }
    uint8_t scope = kScopeProcess;
    const std::string prefix = ShortText(kInterprocessPrefixItem);
    const size_t compared = std::min<size_t>(prefix.size(), kMaxPrefixCompare);
    // The test for an empty prefix is needed: zero compared characters would match any name and
    // make every variable interprocess.
    if (!prefix.empty() && name.substr(0, compared) == std::string_view(prefix).substr(0, compared)) {
        scope = kScopeInterprocess;
        name.remove_prefix(compared);
    } else if (!name.empty() && uint8_t(name[0]) == kInterprocessMark) {
        scope = kScopeInterprocess;
        name.remove_prefix(1);
    }
    // Cut after the marker is removed, so the marker does not count towards the limit, and the
    // length fits the single byte written below.
    name = name.substr(0, kMaxPointerName);
    std::memset(record, 0, kPointerRecordSize);
    record[kOffPtrKind] = 1;
    record[kOffPtrName] = uint8_t(name.size());
    std::memcpy(record + kOffPtrName + 1, name.data(), name.size());
    std::memcpy(record + kOffPtrElement, &element, 4);
    record[kOffPtrScope] = scope;
    return true;
}

void PointerToVariableCommand(CommandCall& call) {
    const LangValue* a = CommandArgument(call, 1);
    if (!a) return;
    uint8_t text[256] = {};
    GetValueString255(*a, text);
    // Here the limit is applied to the text as given, so a scope marker and an element suffix
    // count towards it.
    const std::string_view name(reinterpret_cast<const char*>(text + 1), std::min<uint8_t>(text[0], kMaxPointerName));
    uint8_t record[kPointerRecordSize];
    if (MakeVariablePointerRecord(name, record)) ReturnPointer(call, record);
}

void CurrentObjectCommand(CommandCall& call) {
    uint8_t record[kPointerRecordSize] = {};
    // Cleared again because the callback may have written part of the record before answering
    // false. An all-zero record is one that command 315 reports as nil.
    if (!gNames.currentObject || !gNames.currentObject(record)) std::memset(record, 0, sizeof record);
    ReturnPointer(call, record);
}

void DefaultTablePointerCommand(CommandCall& call) {
    const taskuser* process = CurrentProcessRecord();
    const int16_t table = process ? process->defaultTable : 0;
    uint8_t record[kPointerRecordSize] = {};
    if (table > 0) {
        FieldRecord(record, table, 0, 0);
    } else {
        // With no default table the result is a variable pointer with an empty name, which command
        // 315 also finds nil.
        record[kOffPtrKind] = 1;
        const int32_t whole = kWholeVariable;
        std::memcpy(record + kOffPtrElement, &whole, 4);
        record[kOffPtrScope] = kScopeProcess;
    }
    ReturnPointer(call, record);
}

void IsNilPointerCommand(CommandCall& call) {
    uint8_t record[kPointerRecordSize];
    // A missing argument, a value of another kind or a pointer without a usable block keeps this
    // answer and raises no error.
    bool nil = true;
    if (PointerRecordOf(CommandArgument(call, 1), record)) {
        // A table pointer has field 0 but a table number, so both must be 0 for nil; a variable
        // pointer is judged by its name's length byte.
        nil = record[kOffPtrKind] == 0 ? RecordI16(record, kOffPtrField) == 0 && RecordI16(record, kOffPtrTable) == 0
                                       : record[kOffPtrName] == 0;
    }
    if (call.result) SetValueToBoolean(*call.result, nil);
}

// The three outputs are written on every path. A variable gives its prefixed name, its element
// number and 0; field 5 of table 3 gives an empty name, 3 and 5; an unusable pointer gives an
// empty name and two zeros.
void ResolvePointerCommand(CommandCall& call) {
    uint8_t record[kPointerRecordSize];
    uint8_t name[256] = {};
    int32_t number = 0;
    int32_t field = 0;
    if (PointerRecordOf(CommandArgument(call, 1), record)) {
        if (record[kOffPtrKind] != 0) {
            const uint8_t scope = record[kOffPtrScope];
            const std::string prefix = scope == kScopeLocal          ? ShortText(kLocalPrefixItem)
                                       : scope == kScopeInterprocess ? ShortText(kInterprocessPrefixItem)
                                                                     : std::string();
            // The length byte comes from the pointer's block, so it is limited before it sizes the
            // copy out of the record.
            const uint8_t length = std::min<uint8_t>(record[kOffPtrName], kMaxPointerName);
            name[0] = uint8_t(prefix.size() + length);
            std::memcpy(name + 1, prefix.data(), prefix.size());
            std::memcpy(name + 1 + prefix.size(), record + kOffPtrName + 1, length);
            std::memcpy(&number, record + kOffPtrElement, 4);
        } else {
            number = RecordI16(record, kOffPtrTable);
            field = RecordI16(record, kOffPtrField);
        }
    }
    SetOutputArgumentToText(call, 2, name);
    SetOutputArgumentToLong(call, 3, number);
    SetOutputArgumentToLong(call, 4, field);
}

void TableCommand(CommandCall& call) {
    const LangValue* a = CommandArgument(call, 1);
    if (!a) return;
    int16_t table = 0;
    uint8_t record[kPointerRecordSize];
    const bool fromPointer = a->Kind() == kKindPointer;
    if (fromPointer) {
        if (!PointerRecordOf(a, record)) {
            RaiseBodyError(kErrBadTablePointer);
            return;
        }
        if (record[kOffPtrKind] != 0) return;  // a variable pointer gives no result
        table = RecordI16(record, kOffPtrTable);
        if (table < 1 || table > TableCount()) {
            RaiseBodyError(kErrBadTablePointer);
            return;
        }
    } else {
        const int32_t n = NumberArgument(*a);
        // Compared as 32 bits before narrowing: 65537 cast to 16 bits first would pass as table 1.
        if (n < 1 || n > TableCount()) {
            RaiseBodyError(kErrBadTableOrField);
            return;
        }
        table = int16_t(n);
    }
    switch (call.commandNumber) {
        case 252:
            // Command 252 converts both ways: a pointer gives its table's number, even when it
            // points at a field, and a number gives a pointer.
            if (fromPointer) {
                ReturnLongResult(call, table);
            } else {
                FieldRecord(record, table, 0, 0);
                ReturnPointer(call, record);
            }
            return;
        case 255: ReturnLongResult(call, FieldCount(table)); return;
        case 256: {
            uint8_t name[256] = {};
            if (gNames.tableName) gNames.tableName(table, name);
            ReturnName(call, name);
            return;
        }
        default: return;
    }
}

void FieldCommand(CommandCall& call) {
    const LangValue* a = CommandArgument(call, 1);
    if (!a) return;
    int16_t table = 0, field = 0, subField = 0;
    uint8_t record[kPointerRecordSize];
    const bool fromPointer = a->Kind() == kKindPointer;
    if (fromPointer) {
        if (!PointerRecordOf(a, record) || record[kOffPtrKind] != 0) {
            // No error is raised here: 257 answers an empty name, while 253 leaves its result
            // alone.
            if (call.commandNumber == 257) {
                uint8_t empty[1] = {0};
                ReturnName(call, empty);
            }
            return;
        }
        table = RecordI16(record, kOffPtrTable);
        field = RecordI16(record, kOffPtrField);
        if (RecordI16(record, kOffPtrDepth) != 0) subField = RecordI16(record, kOffPtrPath);
        // Field 0 is accepted from a pointer, since a table pointer has it: 253 then answers 0 and
        // 257 an empty name. The table is checked first because FieldCount is asked about it.
        if (table < 1 || table > TableCount() || field < 0 || field > FieldCount(table)) {
            RaiseBodyError(kErrBadTablePointer);
            return;
        }
    } else {
        const LangValue* second = CommandArgument(call, 2);
        const int32_t t = NumberArgument(*a);
        // A missing field number becomes 0, which the range check below refuses.
        const int32_t f = second ? NumberArgument(*second) : 0;
        if (t < 1 || t > TableCount() || f < 1 || f > FieldCount(int16_t(t))) {
            RaiseBodyError(kErrBadTableOrField);
            return;
        }
        table = int16_t(t);
        field = int16_t(f);
        if (const LangValue* third = CommandArgument(call, 3)) {
            const int32_t s = NumberArgument(*third);
            // Without the callback the count is -1, as for a field that is no sub-table, so any
            // third argument raises the error.
            const int16_t subCount = gNames.subFieldCount ? gNames.subFieldCount(table, field) : -1;
            if (s < 1 || subCount < 0 || s > subCount) {
                RaiseBodyError(kErrBadTableOrField);
                return;
            }
            subField = int16_t(s);
        }
    }
    if (call.commandNumber == 253) {
        if (fromPointer) {
            ReturnLongResult(call, field);
        } else {
            FieldRecord(record, table, field, subField);
            ReturnPointer(call, record);
        }
        return;
    }
    uint8_t name[256] = {};
    // The buffer starts zeroed, so field 0 or a missing callback yields an empty name.
    if (field != 0 && gNames.fieldName) gNames.fieldName(table, field, subField, name);
    ReturnName(call, name);
}

std::span<const CommandBodyEntry> PointerCommandBodies() {
    // Static, so the returned span stays valid after the call. Commands sharing a body are told
    // apart there by commandNumber; a number added for TableCommand also needs a case in its
    // switch, or it returns no result.
    static constexpr CommandBodyEntry kBodies[] = {
        {304, PointerToVariableCommand},
        {308, CurrentObjectCommand},
        {363, DefaultTablePointerCommand},
        {315, IsNilPointerCommand},
        {394, ResolvePointerCommand},
        {252, TableCommand},
        {255, TableCommand},
        {256, TableCommand},
        {253, FieldCommand},
        {257, FieldCommand},
    };
    return kBodies;
}

}  // namespace lang
