// The requests on language variables and pointed values for plug-ins (19,
// 20, 514, 585, 586), the sub-records of a sub-table field (36, 559), the
// text and handle conversions (424) and the tool bar (178, 179). Addresses
// a plug-in gives travel as registry ids: a language value, a pointer
// record or bytes; an id that names nothing of that kind answers -1 and is
// never followed.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "engine/cache/CacheZone.h"
#include "engine/core/WindowHelpers.h"
#include "engine/objects/EngineBlock.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/sort/SortSelections.h"
#include "language/enginecalls/CodeRequests.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/EngineCallFamilies.h"
#include "language/enginecalls/PluginHandleRequests.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/LangValueOps.h"
#include "language/values/OwnerlessRecords.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "language/values/VariableRefs.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "toolbox/intl/VIntlCodecs.h"
#include "toolbox/streams/ExtendedReal.h"
#include "toolbox/strings/CSharedString.h"

namespace {

constexpr int16_t kVariableMainProcess = 1;
constexpr int16_t kPointerBadTable = 4001;
constexpr uint8_t kLozenge = 0xD7;
constexpr int16_t kMaxPointerDepth = 5;
// 424: the longest text sub-request 3 makes.
constexpr int32_t kMaxConvertedText = 32000;
// The tool bar's heights by kind.
constexpr int16_t kWideToolBarHeight = 55, kNarrowToolBarHeight = 30;

// ---- names and reals --------------------------------------------------------

// The scope a name gives and the name without its interprocess prefix.
uint8_t ScopeOfName(const uint8_t* name, uint8_t* out) {
    // Zero past the name: two names compare as their whole buffers.
    std::memset(out, 0, lang::kVarNameSize);
    uint8_t skip = 0;
    if (name[0] >= 1 && name[1] == kLozenge) skip = 1;
    else if (name[0] >= 2 && name[1] == '<' && name[2] == '>') skip = 2;
    const uint8_t length = uint8_t(std::min<int32_t>(name[0] - skip, lang::kMaxVarNameLength));
    out[0] = length;
    std::memcpy(out + 1, name + 1 + skip, length);
    return skip != 0 ? uint8_t(lang::kScopeInterprocess) : uint8_t(lang::kScopeProcess);
}

void RealOut(lang::LangValue& value) {
    if (CallerSentNativeReals() || value.Kind() != lang::kKindReal) return;
    const double real = value.Real(lang::kOffPayload);
    DoubleToExtended80(&real, value.bytes + lang::kOffPayload);
}

void RealIn(lang::LangValue& value) {
    if (CallerSentNativeReals() || value.Kind() != lang::kKindReal) return;
    double real = 0;
    Extended80ToDouble(value.bytes + lang::kOffPayload, &real);
    value.SetReal(lang::kOffPayload, real);
}

lang::LangValue* ValueOf(uint32_t id) { return mac::PointerFromId<lang::LangValue>(id); }

// ---- 19, 20, 514 -----------------------------------------------------------

// The empty value of a kind: a number 0, an empty text, picture or BLOB,
// an array without elements; other kinds stay undefined.
void MakeEmptyValueOfKind(lang::LangValue& value, uint8_t kind) {
    value.MakeUndefined();
    switch (kind) {
        case lang::kKindAlpha:
        case lang::kKindString: {
            const uint8_t empty[1] = {0};
            lang::SetValueToString(value, uint8_t(lang::kMaxStringCapacity), empty);
            return;
        }
        case lang::kKindReal:
        case lang::kKindDate:
        case lang::kKindBoolean:
        case lang::kKindInteger:
        case lang::kKindLongint:
        case lang::kKindTime:
        case lang::kKindInt64:
        case lang::kKindText:
        case lang::kKindPicture:
        case lang::kKindBlob:
            std::memset(value.bytes, 0, sizeof value.bytes);
            value.SetKind(kind);
            return;
        default: lang::NewArrayValueOfKind(value, kind, int16_t(lang::kMaxStringCapacity + 1)); return;
    }
}

// The records of the names plug-ins asked for last, by the name as the
// block carries it: its length byte and characters, nothing past them. An
// entry holds while its table's generation stands: a variable coming or
// going, or another table in the place of the scope's (another process, a
// dialog's variables), makes another generation, and the name is looked up
// again. No table has generation 0, so an empty entry (which matches any
// name) never holds.
constexpr int32_t kSentNameWords = 6;
constexpr int32_t kSentNameBytes = kSentNameWords * 8;
static_assert(kSentNameBytes <= int32_t(sizeof EngineBlock{}.name));
// Most names fit the first two words: the others are compared only for a
// name that does not.
constexpr int32_t kShortNameWords = 2;
constexpr int32_t kShortNameBytes = kShortNameWords * 8;
// A power of two in size: an entry is found by a shift. The table is the
// one the record was found in, alive while kept: its end forgets the entry.
// An entry never kept, or forgotten, matches no name: a bit of its first
// word lies outside its mask.
struct alignas(128) KnownName {
    uint64_t generation = 0;
    Handle record = 0;
    uint8_t scope = lang::kScopeProcess;
    bool wide = false;                    // the name goes past the first two words
    uint64_t sent[kSentNameWords] = {1};  // zero past the characters
    uint64_t mask[kSentNameWords] = {};   // ones over the length byte and the characters
    const lang::VQ7Variables* table = nullptr;
    uint32_t tableId = 0;
};
static_assert(sizeof(KnownName) == 128);
constexpr uint32_t kKnownNames = 8;
KnownName gKnownNames[kKnownNames];

void ForgetKeptTable(const lang::VQ7Variables* table) {
    for (KnownName& known : gKnownNames)
        if (known.table == table) known = KnownName{};
}

// From the length and the first and last characters, which tell most names
// apart; all within the name. The entry's address is made once and held:
// the optimiser would otherwise make it again for each use.
[[gnu::always_inline]] inline KnownName& KnownNameEntry(const uint8_t* sent) {
    uint16_t lengthAndFirst;
    std::memcpy(&lengthAndFirst, sent, 2);
    const uint32_t key = uint32_t(lengthAndFirst) << 8 | sent[sent[0]];
    KnownName* known = &gKnownNames[(key * 0x9E3779B1u) >> 29];
    asm("" : "+r"(known));
    return *known;
}
static_assert(kKnownNames == 8);

// Whether the block's name is the entry's, compared word by word under the
// entry's mask: a name of another length differs in the length byte.
// A narrow entry's later words are zero under a zero mask: only a wide one
// has them compared.
[[gnu::always_inline]] inline bool SameSentName(const KnownName& known, const uint8_t* sent) {
    uint64_t differ = 0;
#if defined(__SSE2__)
    // The first two words in one 16-byte comparison.
    static_assert(kShortNameBytes == 16 && offsetof(KnownName, sent) % 16 == 0 && offsetof(KnownName, mask) % 16 == 0);
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(sent));
    const __m128i masked = _mm_and_si128(first, _mm_load_si128(reinterpret_cast<const __m128i*>(known.mask)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(masked, _mm_load_si128(reinterpret_cast<const __m128i*>(known.sent)))) !=
        0xFFFF)
        return false;
#else
    for (int32_t i = 0; i < kShortNameWords; ++i) {
        uint64_t word;
        std::memcpy(&word, sent + i * 8, 8);
        differ |= (word & known.mask[i]) ^ known.sent[i];
    }
#endif
    if (known.wide) {
        for (int32_t i = kShortNameWords; i < kSentNameWords; ++i) {
            uint64_t word;
            std::memcpy(&word, sent + i * 8, 8);
            differ |= (word & known.mask[i]) ^ known.sent[i];
        }
    }
    return differ == 0;
}

void KeepSentName(KnownName& known, const uint8_t* sent) {
    uint8_t bytes[kSentNameBytes] = {}, ones[kSentNameBytes] = {};
    std::memcpy(bytes, sent, size_t(sent[0]) + 1);
    std::memset(ones, 0xFF, size_t(sent[0]) + 1);
    std::memcpy(known.sent, bytes, sizeof bytes);
    std::memcpy(known.mask, ones, sizeof ones);
    known.wide = sent[0] + 1 > kShortNameBytes;
}

[[gnu::always_inline]] inline lang::VQ7Variables* ScopeTable(uint8_t scope) {
    return scope == lang::kScopeProcess ? lang::ProcessVariablesOf(CurrentProcessRecord())
                                        : lang::GetVariableTable(nullptr, scope);
}

// KnownVariableRecord past its kept names: the search, kept for the next
// call when the name fits an entry.
[[gnu::noinline]] Handle LookUpVariableRecord(const uint8_t* sent, KnownName& known) {
    uint8_t name[lang::kVarNameSize];
    const uint8_t scope = ScopeOfName(sent, name);
    lang::VQ7Variables* table = name[0] != 0 ? ScopeTable(scope) : nullptr;
    if (!table) return 0;
    const Handle record = lang::FindVariableRecord(table, name);
    if (record == 0 || sent[0] >= kSentNameBytes) return record;
    lang::WatchTableEnds(ForgetKeptTable);
    known.generation = table->Generation();
    known.record = record;
    known.scope = scope;
    known.table = table;
    known.tableId = table->Id();
    KeepSentName(known, sent);
    return record;
}

// The record of the kept entry of the block's name while its table is its
// scope's and keeps the entry's generation, found without a call; false for
// any other name. The process is the current one; its table is told by its
// id, with no look-up. An empty name matches no kept entry (their length
// bytes are not 0) and an entry never kept matches no name: neither needs a
// test of its own.
[[gnu::always_inline]] inline bool KeptRecord(const uint8_t* sent, const taskuser* process, Handle& record) {
    const KnownName& known = KnownNameEntry(sent);
    record = known.record;
    if (!SameSentName(known, sent)) return false;
    const bool current = __builtin_expect(known.scope == lang::kScopeProcess, 1)
                             ? process != nullptr && process->processVariables == known.tableId
                             : known.table == lang::InterprocessVariables();
    return current && known.generation == known.table->Generation();
}

// The record of the variable the block names in its scope's table, 0 when
// there is none or when compiled code answers for the name. Inline: a kept
// name is the whole of most calls.
[[gnu::always_inline]] inline Handle KnownVariableRecord(const uint8_t* sent) {
    if (sent[0] == 0 || lang::CompiledCodeLoaded()) return 0;
    KnownName& known = KnownNameEntry(sent);
    // A name too long to keep differs from every kept one in its length.
    if (SameSentName(known, sent)) {
        const lang::VQ7Variables* table = ScopeTable(known.scope);
        if (table && known.generation == table->Generation()) return known.record;
    }
    return LookUpVariableRecord(sent, known);
}

// Kinds held whole in a value's head, owning no block: a shallow copy of
// one is a copy.
constexpr bool PlainKind(uint8_t kind) {
    switch (kind) {
        case lang::kKindReal:
        case lang::kKindLongint:
        case lang::kKindInt64:
        case lang::kKindInteger:
        case lang::kKindBoolean:
        case lang::kKindDate:
        case lang::kKindTime: return true;
        default: return false;
    }
}

// 19 and 20 run no code and open no dialog: outside a plug-in's form
// dialog (no run flag set, the usual case) and with no compiled code to
// answer for the name, there is nothing to switch, clear or put back, and
// no other process runs before the call returns to see the busy count.
// Otherwise the call takes the whole run scope.
[[gnu::always_inline]] inline bool PlainVariableAccess(const taskuser* record) {
    return record != nullptr && record->savedRunFlags[0] == 0 && record->savedRunFlags[1] == 0 &&
           record->savedRunFlags[2] == 0 && !lang::CompiledCodeLoaded();
}

bool PlainVariableAccess() { return PlainVariableAccess(CurrentProcessRecord()); }

class VariableAccessScope {
public:
    VariableAccessScope() {
        if (!PlainVariableAccess()) fWhole.emplace();
    }

private:
    std::optional<PluginRunScope> fWhole;
};

// The caller's value of a plain read (owning nothing, or undefined) and of
// a plain write (owning nothing, the old value kept), outside every run
// scope; null for any other call.
[[gnu::always_inline]] inline lang::LangValue* PlainReadValue(const EngineBlock& b) {
    lang::LangValue* value = ValueOf(b.handle);
    if (!value || !(PlainKind(value->Kind()) || value->Kind() == lang::kKindUndefined) || !PlainVariableAccess())
        return nullptr;
    return value;
}

[[gnu::always_inline]] inline lang::LangValue* PlainWriteValue(const EngineBlock& b) {
    lang::LangValue* value = ValueOf(b.handle);
    if (!value || !PlainKind(value->Kind()) || b.disposeOldValue != 0 || !PlainVariableAccess()) return nullptr;
    return value;
}

using ValueHead = std::span<const uint8_t, lang::kValueHeadSize>;

// The kinds the ownerless records hold are the plain ones and the
// undefined one.
static_assert([] {
    for (int32_t kind = 0; kind < lang::ownerless::kShapeKinds; ++kind) {
        const bool held = lang::ownerless::kShapes[size_t(kind)].recordSize != 0;
        if (held != (PlainKind(uint8_t(kind)) || kind == lang::kKindUndefined)) return false;
    }
    return true;
}());

// The plain access of 19 and 20 when the variable is known and what is
// read or written owns nothing: as GetVariableValue and SetVariableValue
// take it, without their set-up. False, nothing done, for any other call.
// Flattened: the look-ups these make are the whole call.
[[gnu::flatten]] bool ReadPlainVariable(EngineBlock& b, bool nativeReals) {
    lang::LangValue* value = PlainReadValue(b);
    if (!value) return false;
    const Handle record = KnownVariableRecord(b.name);
    if (record == 0 || !lang::ReadOwnerlessRecord(record, *value)) return false;
    if (!nativeReals && value->Kind() == lang::kKindReal) {
        const double real = value->Real(lang::kOffPayload);
        DoubleToExtended80(&real, value->bytes + lang::kOffPayload);
    }
    return true;
}

[[gnu::flatten]] bool WritePlainVariable(EngineBlock& b, bool nativeReals) {
    lang::LangValue* value = PlainWriteValue(b);
    if (!value) return false;
    const Handle record = KnownVariableRecord(b.name);
    if (record == 0) return false;
    if (nativeReals || value->Kind() != lang::kKindReal)
        return lang::StoreOwnerlessHead(record, ValueHead(value->bytes, lang::kValueHeadSize));
    // The head stored as SetVariableValue's RealIn makes it; the caller's
    // value changed only once the store is made.
    uint8_t head[lang::kValueHeadSize];
    std::memcpy(head, value->bytes, sizeof head);
    double real = 0;
    Extended80ToDouble(head + lang::kOffPayload, &real);
    std::memcpy(head + lang::kOffPayload, &real, sizeof real);
    if (!lang::StoreOwnerlessHead(record, head)) return false;
    // RealIn then RealOut: the caller's extended real comes back rounded to
    // what was stored.
    DoubleToExtended80(&real, value->bytes + lang::kOffPayload);
    return true;
}

// A prefix names an interprocess variable; any other name one of the
// current process.
void GetVariableValue(EngineBlock& b) {
    lang::LangValue* value = ValueOf(b.handle);
    if (!value) {
        b.error = kEngineCallUnknown;
        return;
    }
    VariableAccessScope scope;
    uint8_t name[lang::kVarNameSize];
    const uint8_t where = ScopeOfName(b.name, name);
    const Handle record = KnownVariableRecord(b.name);
    // A caller's value that owns nothing loses nothing to being written:
    // the variable is read into it, and only a value owning a block is
    // copied again, so that the caller gets its own block.
    if (record != 0 && (PlainKind(value->Kind()) || value->Kind() == lang::kKindUndefined)) {
        if (lang::ReadOwnerlessRecord(record, *value)) {
            RealOut(*value);
            return;
        }
        const uint8_t flags = value->Flags();
        if (lang::ReadVariableRecord(record, value)) {
            value->SetU8(lang::kOffFlags, flags);
            if (!PlainKind(value->Kind()) && value->Kind() != lang::kKindUndefined) {
                const lang::LangValue shared = *value;
                value->MakeUndefined();
                value->SetU8(lang::kOffFlags, flags);
                lang::DuplicateValue(shared, *value);
            }
            RealOut(*value);
            return;
        }
        value->MakeUndefined();
        value->SetU8(lang::kOffFlags, flags);
    }
    lang::LangValue found;
    if (!lang::ReadVariableRecord(record, &found))
        lang::GetVariableInContext(nullptr, where, name, &found, nullptr, nullptr, nullptr);
    // The variable keeps what it owns: the caller gets its own copy.
    lang::DuplicateValue(found, *value);
    RealOut(*value);
}

void SetVariableValue(EngineBlock& b) {
    lang::LangValue* value = ValueOf(b.handle);
    if (!value) {
        b.error = kEngineCallUnknown;
        return;
    }
    VariableAccessScope scope;
    uint8_t name[lang::kVarNameSize];
    const uint8_t where = ScopeOfName(b.name, name);
    RealIn(*value);
    // The name is looked up once, for the old value and the store alike.
    const Handle record = KnownVariableRecord(b.name);
    lang::LangValue old;
    if (b.disposeOldValue != 0 &&
        (lang::ReadVariableRecord(record, &old) ||
         lang::GetVariableInContext(nullptr, where, name, &old, nullptr, nullptr, nullptr)))
        lang::ClearValue(old);
    // A value owning no block is stored as it stands: the store takes its
    // kind and payload alone.
    if (record != 0 && PlainKind(value->Kind())) {
        if (!lang::StoreOwnerlessValue(record, *value)) lang::StoreVariableValue(record, value, true, nullptr, nullptr);
        RealOut(*value);
        return;
    }
    // The variable takes a copy: the caller's value stays the caller's.
    lang::LangValue copy;
    copy.MakeUndefined();
    lang::DuplicateValue(*value, copy);
    const bool stored = record != 0 ? lang::StoreVariableValue(record, &copy, true, nullptr, nullptr)
                                    : lang::SetVariableInContext(nullptr, where, name, &copy, nullptr, nullptr);
    if (!stored) lang::ClearValue(copy);
    RealOut(*value);
}

void CreateVariable(EngineBlock& b) {
    PluginRunScope scope;
    uint8_t name[lang::kVarNameSize];
    const uint8_t where = ScopeOfName(b.name, name);
    if (name[0] == 0) return;
    lang::VQ7Variables* table = lang::GetVariableTable(nullptr, where);
    if (!table || lang::FindVariableRecord(table, name) != 0) return;
    lang::LangValue empty = lang::UndefinedValue();
    MakeEmptyValueOfKind(empty, uint8_t(b.param1 & 0xFF));
    if (!lang::WriteTableVariable(table, name, &empty, nullptr, nullptr)) lang::ClearValue(empty);
}

// ---- 585, 586 --------------------------------------------------------------

void PointedVariable(EngineBlock& b, const uint8_t* record, lang::LangValue& value, bool set) {
    PluginRunScope scope;
    lang::VariableRef ref;
    lang::MakeVariableRef(std::span<const uint8_t, lang::kPointerRecordSize>(record, lang::kPointerRecordSize), ref);
    if (set) {
        RealIn(value);
        lang::LangValue copy;
        copy.MakeUndefined();
        lang::DuplicateValue(value, copy);
        if (!lang::SetVariableByRef(ref, copy)) lang::ClearValue(copy);
        RealOut(value);
    } else {
        lang::LangValue read;
        read.MakeUndefined();
        lang::GetVariableByRef(ref, read);
        lang::DuplicateValue(read, value);
        lang::ReleaseValueFromRef(ref, read);
        RealOut(value);
    }
    b.error = 0;
    lang::ClearPendingRuntimeError();
}

void PointedField(EngineBlock& b, const uint8_t* record, lang::LangValue& value, bool set) {
    int16_t field = 0, table = 0, depth = 0;
    std::memcpy(&field, record + lang::kOffPtrField, 2);
    std::memcpy(&table, record + lang::kOffPtrTable, 2);
    std::memcpy(&depth, record + lang::kOffPtrDepth, 2);
    if (depth < 0 || depth > kMaxPointerDepth) return;
    // Tables are numbered from 1: a table 0 names nothing.
    if (table < 1 || table > structure::TableCount()) {
        b.error = kPointerBadTable;
        return;
    }
    const PluginRuntime& runtime = GetPluginRuntime();
    lang::ClearPendingRuntimeError();
    if (set) {
        RealIn(value);
        if (runtime.writeFieldByPointer) runtime.writeFieldByPointer(record, value);
        RealOut(value);
    } else {
        if (runtime.readFieldByPointer) runtime.readFieldByPointer(record, value);
        RealOut(value);
    }
    b.error = lang::PendingRuntimeError();
    lang::ClearPendingRuntimeError();
}

void PointerValue(EngineBlock& b, bool set) {
    b.error = kEngineCallUnknown;
    const uint8_t* record = mac::PointerFromId<uint8_t>(uint32_t(b.param1));
    lang::LangValue* value = ValueOf(b.handle);
    if (!record || !value) return;
    if (!set) value->MakeUndefined();
    if (record[lang::kOffPtrKind] == 0)
        PointedField(b, record, *value, set);
    else
        PointedVariable(b, record, *value, set);
}

// ---- 36, 559 ---------------------------------------------------------------

// The first sub-record of the block's sub-table field in the current
// record, with the sub-table's definitions; 0 when there is none.
Handle FirstSubrecord(const EngineBlock& b, Handle* subDefinitions) {
    *subDefinitions = 0;
    const TableSelectionEntry* e = TableEntryOf(b.tableNumber);
    const Handle definitions = StateTableDefinitions(b.tableNumber);
    if (!e || !definitions || !e->loaded || !e->recordBuffer) return 0;
    FieldDefinition f;
    if (!structure::ReadFieldDefinition(definitions, b.fieldNumber, &f) || f.type != uint8_t(FieldType::subtable))
        return 0;
    *subDefinitions = SubtableDefinitionsOf(f);
    return GetSubrecordList(definitions, e->recordBuffer, b.fieldNumber);
}

Handle NextSubrecord(Handle sub) {
    RecordBufferHeader h;
    if (!IsValidCacheHandle(sub) || GetCacheHandleSize(sub) < int32_t(sizeof h)) return 0;
    std::memcpy(&h, CacheHandleData(sub), sizeof h);
    return h.next;
}

// The walk is bounded: a damaged chain never loops.
constexpr int32_t kMaxSubrecords = 1 << 20;

void CountSubrecords(EngineBlock& b) {
    Handle definitions = 0;
    int32_t n = 0;
    for (Handle sub = FirstSubrecord(b, &definitions); sub != 0 && n < kMaxSubrecords; sub = NextSubrecord(sub)) ++n;
    b.param1 = n;
}

void GetSubrecordField(EngineBlock& b) {
    Handle definitions = 0;
    Handle sub = FirstSubrecord(b, &definitions);
    for (int32_t i = 1; sub != 0 && i < b.param2 && i < kMaxSubrecords; ++i) sub = NextSubrecord(sub);
    const int16_t subfield = int16_t(b.param1);
    b.param1 = lang::kKindUndefined;
    FieldDefinition f;
    if (sub == 0 || b.param2 < 1 || definitions == 0 || !structure::ReadFieldDefinition(definitions, subfield, &f))
        return;
    const int16_t field = b.fieldNumber;
    b.fieldNumber = subfield;
    ReadBlockFieldValue(b, definitions, sub, f.type);
    b.fieldNumber = field;
    b.param1 = f.type;
}

// ---- 504 -------------------------------------------------------------------

bool ValidHandle(uint32_t h) { return h != 0 && mac::IsValidHandle(Handle(h)); }

// The keyed range request: first position (0: all), count, table, key
// count, then key count pairs of table and field.
constexpr int32_t kRangeHeader = 12, kRangeKey = 4;
constexpr int32_t kWholeRangeLast = 2000000000;
constexpr int16_t kRangeBadField = 4003, kRangeTooShort = -50, kRangeMemory = -108;

void GetKeyedRecordRange(EngineBlock& b) {
    const Handle request = ValidHandle(b.handle) ? Handle(b.handle) : Handle(0);
    b.handle = 0;
    const int32_t size = request ? mac::GetHandleSize(request) : 0;
    if (size < kRangeHeader) {
        b.error = kRangeTooShort;
        return;
    }
    const uint8_t* at = mac::HandleData(request);
    int32_t first = 0, count = 0;
    int16_t table = 0, keys = 0;
    std::memcpy(&first, at, 4);
    std::memcpy(&count, at + 4, 4);
    std::memcpy(&table, at + 8, 2);
    std::memcpy(&keys, at + 10, 2);
    if (table < 1 || table > structure::TableCount()) {
        b.error = kPointerBadTable;
        return;
    }
    // The keys are read only within the record the handle holds.
    if (keys < 0 || int64_t(keys) * kRangeKey > size - kRangeHeader) {
        b.error = kRangeTooShort;
        return;
    }
    std::vector<SortCriterion> criteria;
    for (int16_t k = 0; k < keys; ++k) {
        int16_t keyTable = 0, keyField = 0;
        std::memcpy(&keyTable, at + kRangeHeader + k * kRangeKey, 2);
        std::memcpy(&keyField, at + kRangeHeader + k * kRangeKey + 2, 2);
        if (keyTable < 1 || keyTable > structure::TableCount()) {
            b.error = kPointerBadTable;
            return;
        }
        const Handle definitions = structure::TableDefinitions(keyTable);
        if (keyField < 0 || keyField > structure::DefinitionsFieldCount(definitions)) {
            b.error = kRangeBadField;
            return;
        }
        // Field 0 and the kinds no sort orders add no level.
        FieldDefinition f;
        if (keyField == 0 || !structure::ReadFieldDefinition(definitions, keyField, &f) ||
            f.type == uint8_t(FieldType::subtable) || IsOutsideDataType(f.type))
            continue;
        criteria.push_back(SortCriterion{1, 1, keyField, int16_t(keyTable == table ? 0 : keyTable)});
    }
    const int32_t from = first == 0 ? 0 : first - 1;
    const int32_t to = first == 0 ? kWholeRangeLast : int32_t(std::min<int64_t>(int64_t(first) + count - 2, INT32_MAX));
    std::vector<int32_t> records;
    SortSelectionRange(table, from, to, criteria, &records);
    if (RecordErrors().lastError != 0) b.error = RecordErrors().lastError;
    const Handle out = mac::NewHandle(int32_t(records.size() * sizeof(int32_t)));
    if (out == 0) {
        b.error = kRangeMemory;
        return;
    }
    if (!records.empty()) std::memcpy(mac::HandleData(out), records.data(), records.size() * sizeof(int32_t));
    b.handle = uint32_t(out);
}

// ---- 434 -------------------------------------------------------------------

// The handle operations of plug-ins; a lock answers the data's native
// address across two fields (PluginHandleRequests).
enum HandleOperation : int32_t {
    kHandleNew = 1, kHandleDispose = 2, kHandleSetSize = 3, kHandleSize = 4,
    kHandleLock = 5, kHandleUnlock = 6, kHandleState = 7, kHandleSetState = 8,
};

void HandleManager(EngineBlock& b) {
    const int32_t size = b.param2 > 0 ? b.param2 : 0;  // a copy: the block's fields are packed
    if (b.param1 == kHandleNew) {
        b.handle = uint32_t(mac::NewHandle(size));
        return;
    }
    if (!ValidHandle(b.handle)) return;
    const Handle h = Handle(b.handle);
    switch (b.param1) {
        case kHandleDispose: mac::DisposeHandle(h); b.handle = 0; return;
        case kHandleSetSize:
            mac::SetHandleSize(h, size);
            b.error = int16_t(mac::MemError());
            return;
        case kHandleSize: b.param2 = mac::GetHandleSize(h); return;
        case kHandleLock: LockHandleForPlugin(b); return;
        case kHandleUnlock: mac::HUnlock(h); return;
        case kHandleState: b.param2 = int32_t(mac::HGetState(h)); return;
        case kHandleSetState: mac::HSetState(h, int8_t(b.param2 & 0xFF)); return;
        default: return;
    }
}

// ---- 424 -------------------------------------------------------------------

// Sub-requests 2 and 3 and the string forms 2 and 3 move texts between the
// engine's Mac set and the plug-ins' ANSI set (PluginHandleRequests), one
// byte for one.
void ConvertHandle(EngineBlock& b) {
    const Handle h = ValidHandle(b.handle) ? Handle(b.handle) : Handle(0);
    uint8_t* at = mac::PointerFromId<uint8_t>(uint32_t(b.param3));
    // A field's own text handle, as 17 hands it out, is a block of the
    // record cache: its bytes are read out where a handle's are.
    if (!h && (b.param1 == 2 || b.param1 == 4)) {
        ReadRecordBlockOut(b, at);
        return;
    }
    switch (b.param1) {
        case 0:
        case 1: {
            if (!h) return;
            CSharedString s;
            const int32_t size = mac::GetHandleSize(h);
            if (b.param1 == 0) s.AssignChars(mac::HandleData(h), size / 2, CSharedString::kCharsetUTF16);
            else s.AssignChars(mac::HandleData(h), size, CSharedString::kCharsetMac);
            if (b.param1 == 0) {
                const Handle mac = s.NewMacHandle();
                if (!mac) return;
                const int32_t n = mac::GetHandleSize(mac);
                mac::SetHandleSize(h, n);
                if (mac::MemError() == 0) std::memcpy(mac::HandleData(h), mac::HandleData(mac), size_t(n));
                mac::DisposeHandle(mac);
            } else {
                const int32_t n = s.GetLength() * 2;
                mac::SetHandleSize(h, n);
                if (mac::MemError() == 0) std::memcpy(mac::HandleData(h), s.GetChars(), size_t(n));
            }
            if (mac::MemError() == 0) b.error = 0;
            return;
        }
        case 2: {
            if (!h) return;
            const int32_t size = mac::GetHandleSize(h);
            // The destination holds Param4 bytes, as the caller gives it;
            // without one only the length is learnt.
            b.param4 = at ? MacToAnsiText(mac::HandleData(h), size, at, std::max(int32_t(b.param4), 0)) : size;
            return;
        }
        case 3: {
            b.handle = 0;
            const int32_t length = std::max(int32_t(b.param4), 0);
            if (!at && length > 0) return;
            const int32_t room = std::min(length, kMaxConvertedText);
            const Handle out = mac::NewHandle(std::max(room, 1));
            if (!out) {
                b.param4 = 0;
                return;
            }
            const int32_t n = AnsiToMacText(at, length, mac::HandleData(out), room);
            mac::SetHandleSize(out, n);
            b.handle = out;
            b.param4 = n;
            return;
        }
        case 4: {
            if (!h) return;
            const int32_t size = mac::GetHandleSize(h);
            // The destination holds Param4 bytes, as the caller gives it.
            if (at) std::memcpy(at, mac::HandleData(h), size_t(std::clamp(b.param4, 0, size)));
            b.param4 = size;
            return;
        }
        case 5: {
            b.handle = 0;
            const int32_t length = std::max(int32_t(b.param4), 0);
            const Handle out = mac::NewHandleClear(length);
            if (!out) return;
            if (at && length > 0) std::memcpy(mac::HandleData(out), at, size_t(length));
            b.handle = out;
            return;
        }
        default: return;
    }
}

// The string forms: length-prefixed or NUL-terminated, source and
// destination; a destination holds at most 255 bytes and its mark.
constexpr int32_t kMaxStringBytes = 255;

int32_t SourceLength(const uint8_t* source, bool prefixed) {
    if (prefixed) return source[0];
    int32_t n = 0;
    while (n < kMaxStringBytes && source[n] != 0) ++n;
    return n;
}

void ConvertString(EngineBlock& b) {
    const uint8_t* source = mac::PointerFromId<uint8_t>(uint32_t(b.param3));
    uint8_t* dest = mac::PointerFromId<uint8_t>(uint32_t(b.param4));
    if (!source || !dest) return;
    switch (b.param1) {
        case 0: {
            // UTF-16 with a byte count in its length byte, to a Mac string.
            CSharedString s;
            std::vector<uint16_t> units(source[0] / 2);
            std::memcpy(units.data(), source + 1, units.size() * 2);
            s.AssignChars(units.data(), int32_t(units.size()), CSharedString::kCharsetUTF16);
            s.ToMacPString(dest, 256);
            break;
        }
        case 1: {
            CSharedString s;
            s.AssignChars(source + 1, source[0], CSharedString::kCharsetMac);
            const int32_t units = std::min(s.GetLength(), 127);
            dest[0] = uint8_t(units * 2);
            std::memcpy(dest + 1, s.GetChars(), size_t(units) * 2);
            break;
        }
        case 2:
        case 3:
        case 4: {
            const int32_t form = b.param2;
            if (form < 1 || form > 4) return;
            const bool sourcePrefixed = form == 1 || form == 2;
            const bool destPrefixed = form == 1 || form == 3;
            const uint8_t* text = source + (sourcePrefixed ? 1 : 0);
            const int32_t length = SourceLength(source, sourcePrefixed);
            uint8_t* out = dest + (destPrefixed ? 1 : 0);
            int32_t n = 0;
            if (b.param1 == 2) n = MacToAnsiText(text, length, out, kMaxStringBytes);
            else if (b.param1 == 3) n = AnsiToMacText(text, length, out, kMaxStringBytes);
            else {
                n = std::min(length, kMaxStringBytes);
                std::memmove(out, text, size_t(n));
            }
            if (destPrefixed) dest[0] = uint8_t(n);
            else out[n] = 0;
            break;
        }
        default: return;
    }
    b.error = 0;
}

void ConvertText(EngineBlock& b) {
    b.error = kEngineCallUnknown;
    if (b.param2 == 0) ConvertHandle(b);
    else ConvertString(b);
}

// ---- 178, 179 --------------------------------------------------------------

void GetToolBarInfo(EngineBlock& b) {
    const PluginRuntime& runtime = GetPluginRuntime();
    const bool shown = runtime.toolBarShown && runtime.toolBarShown();
    const int16_t kind = runtime.toolBarKind ? runtime.toolBarKind() : int16_t(-1);
    b.param1 = shown ? 1 : 0;
    b.param2 = kind == 0 || kind == 1 ? kWideToolBarHeight : kind == 2 ? kNarrowToolBarHeight : 0;
}

void ShowHideToolBar(EngineBlock& b) {
    const PluginRuntime& runtime = GetPluginRuntime();
    if (!runtime.showToolBar) return;
    const bool shown = runtime.toolBarShown && runtime.toolBarShown();
    switch (b.param1) {
        case 0: runtime.showToolBar(false); return;
        case 1: runtime.showToolBar(true); return;
        case 2: runtime.showToolBar(!shown); return;
        default: return;
    }
}

}  // namespace

bool RunPlainVariableRequest(int16_t request, EngineBlock& b, bool nativeReals) {
    if (request == 19) return ReadPlainVariable(b, nativeReals);
    if (request == 20) return WritePlainVariable(b, nativeReals);
    return false;
}

namespace {

// A plain read or write of a kept name, the reals as the engine holds
// them: all of it inline, nothing called, so that the call saves few
// registers. False, nothing done, for any other; the name is looked at
// first, so that a new name costs little more before the whole path.
[[gnu::always_inline]] inline bool RunQuickPlainVariableAccess(int16_t request, EngineBlock& b) {
    const taskuser* process = CurrentProcessRecord();
    Handle record;
    if (!KeptRecord(b.name, process, record) || !PlainVariableAccess(process)) return false;
    lang::LangValue* value = ValueOf(b.handle);
    if (!value) return false;
    const uint8_t kind = value->Kind();
    if (request == 19)
        return (PlainKind(kind) || kind == lang::kKindUndefined) && lang::ReadOwnerlessRecord(record, *value);
    // StoreOwnerlessHead refuses every kind but the plain ones and the
    // undefined one.
    return kind != lang::kKindUndefined && b.disposeOldValue == 0 &&
           lang::StoreOwnerlessHead(record, ValueHead(value->bytes, lang::kValueHeadSize));
}

// 19 or 20, as sent negated or not.
[[gnu::always_inline]] inline int16_t PlainVariableRequestOf(int16_t selector) {
    return selector < 0 ? int16_t(-selector) : selector;
}

[[gnu::noinline, gnu::flatten]] void RunWholeUntracedPlainVariableCall(int16_t selector, EngineBlock& b) {
    const int16_t request = PlainVariableRequestOf(selector);
    const uint8_t sentNativeReals = b.nativeReals;
    b.nativeReals = 1;
    b.error = 0;
    const bool nativeReals = sentNativeReals != 0;
    if (request == 19 ? ReadPlainVariable(b, nativeReals) : WritePlainVariable(b, nativeReals)) {
        lang::ClearPendingRuntimeError();
        return;
    }
    b.nativeReals = sentNativeReals;
    ExecuteInWholeFrame(selector, b);
}

}  // namespace

namespace {

// One for each request: the request known, nothing tells them apart.
template <int16_t kRequest>
[[gnu::always_inline]] inline void RunUntracedPlainVariable(int16_t selector, EngineBlock& b) {
    if (b.nativeReals != 0 && RunQuickPlainVariableAccess(kRequest, b)) {
        b.nativeReals = 1;
        b.error = 0;
        SetPendingErrorWord(0);
        return;
    }
    RunWholeUntracedPlainVariableCall(selector, b);
}

}  // namespace

void RunUntracedPlainVariableRead(int16_t selector, EngineBlock& b) { RunUntracedPlainVariable<19>(selector, b); }
void RunUntracedPlainVariableWrite(int16_t selector, EngineBlock& b) { RunUntracedPlainVariable<20>(selector, b); }

bool RunVariableRequest(int16_t request, EngineBlock& b) {
    switch (request) {
        case 19: GetVariableValue(b); return true;
        case 20: SetVariableValue(b); return true;
        case 514: CreateVariable(b); return true;
        case 585: PointerValue(b, false); return true;
        case 586: PointerValue(b, true); return true;
        case 36:
        case 559:
            // The main process touches no record while the engine is busy.
            if (BusyLevel() != 0 && GetCurrentProcessNumber() == kVariableMainProcess) return true;
            if (request == 36) CountSubrecords(b);
            else GetSubrecordField(b);
            return true;
        case 424: ConvertText(b); return true;
        case 434: HandleManager(b); return true;
        case 504: GetKeyedRecordRange(b); return true;
        case 178: GetToolBarInfo(b); return true;
        case 179: ShowHideToolBar(b); return true;
        default: return false;
    }
}
