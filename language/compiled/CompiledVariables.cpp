// Compiled variables: their layout in the areas and the access by designator.
#include "language/compiled/CompiledVariables.h"

#include <algorithm>
#include <cstring>

#include "engine/core/TextComparison.h"
#include "engine/process/Scheduler.h"
#include "language/compiled/CompiledFormats.h"
#include "language/compiled/CompiledHooks.h"
#include "language/compiled/CompiledRuntime.h"
#include "language/values/LangValueOps.h"

namespace compiled {
namespace {

using lang::LangValue;

constexpr uint8_t kCompiledArrayFirst = 13, kCompiledArrayLast = 22;
bool IsCompiledArray(uint8_t type) { return type >= kCompiledArrayFirst && type <= kCompiledArrayLast; }

// A missing table gives an empty span, which the callers' limits on count turn into no entries at
// all.
std::span<const uint8_t> Entries(Handle table) {
    if (!table) return {};
    return {mac::HandleData(table), size_t(mac::GetHandleSize(table))};
}

// The value's bytes (type, mark, payload) of a variable, or null.
uint8_t* ValueBytes(CompiledAddress address, uint32_t length = lang::kValueHeadSize) {
    return address ? AreaBytes(address, length) : nullptr;
}

// The flag word and counter before a tracked variable, or null.
uint8_t* PrefixBytes(CompiledAddress address) { return address >= 6 ? AreaBytes(address - 6, 6) : nullptr; }

// Bytes of a variable's value as read.
uint32_t ReadLength(CompiledAddress address) {
    // Only the kind and mark are resolved at first; the longer head is asked for when the kind
    // keeps a length in it. A result of 0 means the bytes cannot be reached.
    const uint8_t* p = ValueBytes(address, 2);
    if (!p) return 0;
    if (p[0] == lang::kKindString || p[0] == lang::kKindAlpha) {
        const uint8_t* q = ValueBytes(address, 5);
        if (!q) return 0;
        // A string has a two-byte capacity before its length byte, an alpha does not. Five
        // characters take 2 + 5 + 3 = 10 bytes as a string and 2 + 5 + 1 = 8 as an alpha.
        return 2 + (p[0] == lang::kKindString ? uint32_t(q[4]) + 3 : uint32_t(q[2]) + 1);
    }
    return 2 + uint32_t(CompiledPayloadSize(p));
}

// Clears the array through a temporary value that holds the same handles. The variable's own bytes
// still name the freed block afterwards, so the caller must reset them at once.
void FreeArrayBytes(uint8_t* p) {
    LangValue v = lang::UndefinedValue();
    std::memcpy(v.bytes, p, lang::kValueHeadSize);
    lang::ClearValue(v);
}

// Compares plain byte values, without regard to case or language. When one name begins the other,
// the shorter comes first: "AB" before "ABC".
int CompareBytewise(const uint8_t* a, const uint8_t* b) {
    const int n = std::min(a[0], b[0]);
    for (int i = 1; i <= n; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    return a[0] == b[0] ? 0 : (a[0] < b[0] ? -1 : 1);
}

}  // namespace

// Counts the bytes after the kind and the mark. It reads v[2] for an alpha and v[4] for a string,
// so those bytes must be reachable before the call. An unknown kind gives 0.
int32_t CompiledPayloadSize(const uint8_t* v) {
    switch (v[0]) {
        case lang::kKindAlpha: return 1 + v[2];
        case lang::kKindBoolean: return 2;
        case lang::kKindInteger: return 2;
        case lang::kKindReal:
        case lang::kKindPicture:
        case lang::kKindBlob:
        case lang::kKindInt64: return 8;
        case lang::kKindText:
        case lang::kKindDate: return 6;
        case lang::kKindReference:
        case lang::kKindUndefined:
        case lang::kKindLongint:
        case lang::kKindTime:
        case 12:
        case lang::kKindPointer: return 4;
        case lang::kKindString: return 3 + v[4];
        default: return IsCompiledArray(v[0]) ? 10 : 0;
    }
}

// Gives each variable its kind and mark, and leaves other value bytes as the area holds them. The
// count is limited to the entries the table really has, and a variable whose bytes cannot be
// reached is passed over.
void InitVariableArea(Handle table, CompiledAddress base, uint32_t count, bool interprocess) {
    const auto entries = Entries(table);
    count = std::min<uint32_t>(count, uint32_t(entries.size() / kVartEntrySize));
    for (uint32_t i = 0; i < count; ++i) {
        const VariableEntry e = ReadVariableEntry(entries, i);
        // Offsets may be negative; the unsigned addition wraps to the right place. Base 0x1000
        // with offset -16 gives 0xFF0.
        const CompiledAddress address = base + uint32_t(e.offset);
        uint8_t* p = ValueBytes(address, 6);
        if (!p) continue;
        const uint8_t type = e.typeByte & kVartTypeMask;
        p[0] = type;
        // An array begins uncreated: its kind byte says undefined, byte 2 remembers the array kind
        // and bytes 4 and 5 the declared word. StoreCompiledValue relies on this form to recognise
        // the variable as an array.
        if (IsCompiledArray(type)) {
            p[0] = lang::kKindUndefined;
            p[2] = type;
            std::memcpy(p + 4, &e.declared, 2);
        } else if (type == lang::kKindString) {
            // For a string the declared word is its capacity, which StoreCompiledValue later uses
            // as the limit for the text.
            std::memcpy(p + 2, &e.declared, 2);
        }
        uint8_t* prefix = PrefixBytes(address);
        // The six bytes in front of a tracked variable are a two-byte flag word and a four-byte
        // change counter. The counter is raised, not set, so it continues from what the area
        // holds: a zeroed process block starts at 1.
        if (e.tracked && prefix) {
            p[1] = interprocess ? kMarkTrackedInterprocess : kMarkTrackedProcess;
            uint32_t counter = 0;
            std::memcpy(&counter, prefix + 2, 4);
            ++counter;
            std::memcpy(prefix + 2, &counter, 4);
        } else {
            // The other functions go by this mark and then leave the six bytes in front alone, as
            // they may belong to something else.
            p[1] = kMarkUntracked;
        }
    }
}

// Releases what the variables own, and must run while the base still resolves. The kind comes from
// the table rather than from the value; for an array, the value's own kind byte tells whether it
// has been created.
void ClearVariableArea(Handle table, CompiledAddress base, uint32_t count) {
    const auto entries = Entries(table);
    count = std::min<uint32_t>(count, uint32_t(entries.size() / kVartEntrySize));
    for (uint32_t i = 0; i < count; ++i) {
        const VariableEntry e = ReadVariableEntry(entries, i);
        uint8_t* p = ValueBytes(base + uint32_t(e.offset));
        if (!p) continue;
        // Zeroes the handle after disposing it, so clearing the area twice does not free it twice.
        // The position passed in counts from the start of the value and depends on the kind.
        auto dispose = [p](int32_t at) {
            Handle h = 0;
            std::memcpy(&h, p + at, 4);
            if (h) mac::DisposeHandle(h);
            std::memset(p + at, 0, 4);
        };
        const uint8_t type = e.typeByte & kVartTypeMask;
        if (type == lang::kKindText)
            dispose(4);
        else if (type == lang::kKindReference || type == lang::kKindPointer)
            dispose(2);
        else if (type == lang::kKindPicture || type == lang::kKindBlob)
            dispose(6);
        else if (IsCompiledArray(type) && p[0] != lang::kKindUndefined) {
            FreeArrayBytes(p);
            p[0] = lang::kKindUndefined;
            std::memset(p + 2, 0, 10);
        }
    }
}

// A binary search, so the entries must be sorted by name in the order of CompareBytewise. Answers
// -1 for an empty name or one that is not there.
int32_t FindVariableByName(const uint8_t* name, uint32_t count, std::span<const uint8_t> entries) {
    if (!name || name[0] == 0) return -1;
    count = std::min<uint32_t>(count, uint32_t(entries.size() / kVartEntrySize));
    // Signed, because high becomes -1 for an empty table or for a name that sorts before the first
    // entry.
    int64_t low = 0, high = int64_t(count) - 1;
    while (low <= high) {
        const int64_t mid = (low + high) / 2;
        const int c = CompareBytewise(name, entries.data() + mid * kVartEntrySize + kVartName);
        if (c == 0) return int32_t(mid);
        if (c < 0)
            high = mid - 1;
        else
            low = mid + 1;
    }
    return -1;
}

// Goes through the entries one by one, since they are ordered by name and not by offset. The
// offset must be a variable's exact start; a position in the middle of one gives -1.
int32_t FindVariableByAddress(int32_t offset, std::span<const uint8_t> entries, uint32_t count) {
    count = std::min<uint32_t>(count, uint32_t(entries.size() / kVartEntrySize));
    for (uint32_t i = 0; i < count; ++i)
        if (ReadVariableEntry(entries, i).offset == offset) return int32_t(i);
    return -1;
}

CompiledAddress FindNamedVariable(const uint8_t* name, bool interprocess, CompiledAddress processBlock) {
    if (!CodeLoaded() || !name || name[0] == 0) return 0;
    const CodeHeader& h = LoadedHeader();
    const Handle table = interprocess ? InterprocessTable() : ProcessTable();
    // Interprocess offsets count from the code header, process offsets from the block pointer.
    // Without a block, a process variable cannot be found and the answer is 0.
    const CompiledAddress base = interprocess ? HeaderAddress() : processBlock;
    if (!table || !base) return 0;
    const auto entries = Entries(table);
    const int32_t i = FindVariableByName(name, interprocess ? h.interprocessVarCount : h.processVarCount, entries);
    return i < 0 ? 0 : base + uint32_t(ReadVariableEntry(entries, uint32_t(i)).offset);
}

// The address's range decides which table is searched. On false, entry and scope are left as they
// were, so callers set them beforehand. The entry points into the table's own block and is valid
// only while that table is.
bool EntryOfAddress(CompiledAddress address, CompiledAddress processBlock, const uint8_t** entry, uint8_t* scope) {
    if (!CodeLoaded()) return false;
    const CodeHeader& h = LoadedHeader();
    auto search = [&](Handle table, uint32_t count, CompiledAddress base, uint8_t s) {
        const auto entries = Entries(table);
        // The reverse of adding an offset: address 0xFF0 with base 0x1000 wraps, and as a signed
        // number gives -16.
        const int32_t i = FindVariableByAddress(int32_t(address - base), entries, count);
        if (i < 0) return false;
        *entry = entries.data() + int64_t(i) * kVartEntrySize;
        *scope = s;
        return true;
    };
    // Computed in 64 bits, so that adding the block size cannot wrap past the end of the address
    // range.
    const uint64_t blockStart = uint64_t(processBlock) - h.processBlockOffset;
    if (processBlock && ProcessTable() && address >= blockStart && address < blockStart + h.processBlockSize)
        return search(ProcessTable(), h.processVarCount, processBlock, lang::kScopeProcess);
    const uint64_t areaStart = uint64_t(HeaderAddress()) - h.headerOffset;
    if (address >= areaStart && address < areaStart + h.globalAreaSize)
        return search(InterprocessTable(), h.interprocessVarCount, HeaderAddress(), lang::kScopeInterprocess);
    return false;
}

// A designator is either a Pascal name or a binary form of length 5: a code byte and a four-byte
// number. Code 1 counts from the header, code 7 from the process block, and code 3 is the compiled
// address itself. So {5, 7, 16, 0, 0, 0} means 16 bytes past the block pointer. The scope is used
// only for names.
CompiledAddress ResolveCompiledVariable(const uint8_t* designator, uint8_t scope, CompiledAddress processBlock) {
    if (!CodeLoaded() || !designator || designator[0] == 0) return 0;
    const uint8_t code = designator[1];
    // A real name of five characters also has length 5; it is told apart by its first character
    // not being 1, 3 or 7.
    if (designator[0] == 5 && (code == 1 || code == 3 || code == 7)) {
        uint32_t number = 0;
        std::memcpy(&number, designator + 2, 4);
        if (code == 1) return HeaderAddress() + number;
        if (code == 3) return number;
        return processBlock ? processBlock + number : 0;
    }
    // Copied because the conversion below works in place and the designator belongs to the caller.
    uint8_t name[256];
    std::memcpy(name, designator, size_t(designator[0]) + 1);
    if (TextComparisonState().doubleByteSystem) name[0] = uint8_t(ConvertTextForScript(name + 1, name[0]));
    if (scope == lang::kScopeProcess) return processBlock ? FindNamedVariable(name, false, processBlock) : 0;
    if (scope == lang::kScopeInterprocess) return FindNamedVariable(name, true, processBlock);
    return 0;
}

namespace {

// The variable's value as a language value sharing its handles.
bool ReadCompiled(CompiledAddress address, LangValue* value, bool* displayFlag, uint32_t* counter) {
    const uint32_t length = ReadLength(address);
    const uint8_t* p = length ? ValueBytes(address, length) : nullptr;
    // A value longer than a language value can hold is refused before the copy.
    if (!p || length > uint32_t(lang::kLangValueSize)) return false;
    if (value) {
        value->MakeUndefined();
        std::memcpy(value->bytes, p, length);
    }
    const uint8_t* prefix = PrefixBytes(address);
    const bool tracked = p[1] != kMarkUntracked && prefix;
    // The & binds more tightly than the &&, so this tests the flag bit of the low-byte-first word,
    // and only for a tracked variable.
    if (displayFlag) *displayFlag = tracked && (prefix[0] | prefix[1] << 8) & kDisplayFlagBit;
    if (counter) {
        *counter = 0;
        if (tracked) std::memcpy(counter, prefix + 2, 4);
    }
    return true;
}

}  // namespace

// Any of the three outputs may be null. On failure those given are still set, to undefined, false
// and 0, so the caller does not read old contents.
bool GetCompiledVariable(uint8_t scope, const uint8_t* designator, CompiledAddress processBlock, LangValue* value,
                         bool* displayFlag, uint32_t* changeCounter) {
    const CompiledAddress address = ResolveCompiledVariable(designator, scope, processBlock);
    if (address && ReadCompiled(address, value, displayFlag, changeCounter)) return true;
    if (value) {
        value->MakeUndefined();
        value->bytes[2] = lang::kKindUndefined;
    }
    if (displayFlag) *displayFlag = false;
    if (changeCounter) *changeCounter = 0;
    return false;
}

// Works in two parts: first the flag and counter in front of a tracked variable, then the value. A
// null source updates only the first part. The order is needed because the comparison for the
// counter must see the old value.
void StoreCompiledValue(CompiledAddress variable, const LangValue* source, int32_t mode, const bool* displayFlag,
                        const uint32_t* changeCounter) {
    uint8_t* p = ValueBytes(variable);
    if (!p) return;
    uint8_t* prefix = PrefixBytes(variable);
    if (p[1] != kMarkUntracked && prefix) {
        bool change = false;
        uint16_t word = uint16_t(prefix[0] | prefix[1] << 8);
        if (displayFlag && bool(word & kDisplayFlagBit) != *displayFlag) {
            word = uint16_t(*displayFlag ? word | kDisplayFlagBit : word & ~kDisplayFlagBit);
            prefix[0] = uint8_t(word);
            prefix[1] = uint8_t(word >> 8);
            change = true;
        }
        uint32_t counter = 0;
        std::memcpy(&counter, prefix + 2, 4);
        // A counter given by the caller is stored as it is, and nothing is added to it.
        if (changeCounter) {
            counter = *changeCounter;
        } else {
            // In mode 0 the counter rises only if the new value differs or the flag has flipped;
            // in other modes a store with a source counts by itself. Several reasons together
            // still add just 1.
            bool differs = false;
            if (source && mode == 0) {
                LangValue current = lang::UndefinedValue();
                differs = !ReadCompiled(variable, &current, nullptr, nullptr) || lang::ValuesDiffer(*source, current);
            }
            if (change || (mode != 0 && source) || differs) ++counter;
        }
        std::memcpy(prefix + 2, &counter, 4);
    }
    if (!source) return;
    const uint8_t sourceKind = source->Kind();
    // A created array has its kind in byte 0, an uncreated one has undefined there and the kind in
    // byte 2. A result of 0 means the variable is not an array.
    const uint8_t arrayKind = IsCompiledArray(p[0])                                   ? p[0]
                              : p[0] == lang::kKindUndefined && IsCompiledArray(p[2]) ? p[2]
                                                                                      : 0;
    if (sourceKind == lang::kKindUndefined) {
        // Storing undefined in a plain variable leaves its value as it was; compiled variables
        // keep their declared kind.
        if (!arrayKind) return;
        // A created array goes back to its declared, uncreated form: its
        // block is freed so that nothing is lost.
        if (IsCompiledArray(p[0])) FreeArrayBytes(p);
        // Clears the ten payload bytes, including the remembered kind, which is why arrayKind was
        // taken beforehand and is written back after.
        std::memset(p + 2, 0, 10);
        p[0] = lang::kKindUndefined;
        p[2] = arrayKind;
        if (arrayKind == lang::kKindStringArray) {
            // The clearing also wiped a string array's declared word, so it is fetched again from
            // the variable table through selector 14. This overwrites value and nameOrPointer in
            // the call block, so a caller must not expect them to survive.
            CallBlock().value = variable;
            CallCompiled(kSelVariableType);
            const uint16_t declared = uint16_t(CallBlock().nameOrPointer);
            std::memcpy(p + 4, &declared, 2);
        }
        return;
    }
    if (lang::IsArrayKind(sourceKind)) {
        p[0] = sourceKind;
        // Copies the payload from byte 2 on; byte 1 is left out because the mark belongs to the
        // variable and not to the source.
        std::memcpy(p + 2, source->bytes + 2, 10);
        return;
    }
    // No conversion happens here: a value of another kind is not stored. AssignCompiledVariable
    // converts beforehand for this reason.
    if (IsCompiledArray(p[0]) || sourceKind != p[0]) return;
    if (sourceKind == lang::kKindString) {
        // The variable keeps its capacity: never more characters than it holds.
        uint8_t* s = ValueBytes(variable, 4);
        const uint16_t capacity = uint16_t(s[2] | s[3] << 8);
        // The length is a single byte, so a larger capacity counts as 255. With capacity 10, a
        // source of 14 characters is cut to its first 10.
        const uint8_t length = uint8_t(std::min<uint32_t>(source->bytes[4], std::min<uint16_t>(capacity, 255)));
        uint8_t* text = ValueBytes(variable, 5u + length);
        if (!text) return;
        text[4] = length;
        std::memcpy(text + 5, source->bytes + 5, length);
        return;
    }
    const uint32_t size =
        sourceKind == lang::kKindAlpha ? 1u + source->bytes[2] : uint32_t(CompiledPayloadSize(source->bytes));
    if (uint8_t* payload = ValueBytes(variable, 2 + size)) std::memcpy(payload + 2, source->bytes + 2, size);
}

// Stores in mode 1, so the counter rises even for an equal value unless the caller supplies one.
// True means that the variable was found, not that the kinds matched.
bool SetCompiledVariableByName(uint8_t scope, const uint8_t* designator, CompiledAddress processBlock,
                               const LangValue& source, const bool* displayFlag, const uint32_t* changeCounter) {
    const CompiledAddress address = ResolveCompiledVariable(designator, scope, processBlock);
    if (!address || !ValueBytes(address)) return false;
    StoreCompiledValue(address, &source, 1, displayFlag, changeCounter);
    return true;
}

// True means that the variable exists and could be read; whether a value was stored is told by
// converted. When the conversion does not succeed, the answer is true with converted false, and
// the variable, its flag and its counter stay unchanged.
bool AssignCompiledVariable(uint8_t scope, const uint8_t* designator, CompiledAddress processBlock,
                            const LangValue& source, bool convertMode, int32_t mode, const bool* displayFlag,
                            const uint32_t* changeCounter, bool* converted) {
    if (converted) *converted = false;
    const CompiledAddress address = ResolveCompiledVariable(designator, scope, processBlock);
    LangValue temp = lang::UndefinedValue();
    // Reads the current value first, so that the conversion has the variable's own kind to work
    // towards.
    if (!address || !ReadCompiled(address, &temp, nullptr, nullptr)) return false;
    if (lang::ConvertValueToType(source, temp, convertMode) != 1) return true;
    StoreCompiledValue(address, &temp, mode, displayFlag, changeCounter);
    if (converted) *converted = true;
    return true;
}

// Sets the flag directly in the block of the process named, where selector 9 can reach only the
// current one. A dead process, a number out of range or a process without a block is passed over,
// and no block is made for it.
void RequestCompiledAbort(int16_t process) {
    if (process < 1 || process > GetProcessCount() || !IsProcessAlive(process) || !CodeLoaded()) return;
    const CompiledAddress block = ProcessBlockOf(process);
    if (uint8_t* fields = ProcessBlockFields(block)) fields[kPbAbortFlag] = 1;
}

}  // namespace compiled
