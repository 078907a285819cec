// Variable tables, their records and the by-name access of the three scopes.
#include "language/values/VQ7Variables.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <new>
#include <utility>

#include "engine/core/CheckedMemory.h"
#include "engine/process/ProcessHooks.h"
#include "engine/process/ProcessRecords.h"
#include "language/tokens/TokenizedCode.h"
#include "language/values/LangValueOps.h"
#include "language/values/OwnerlessRecords.h"
#include "language/values/NameComparison.h"
#include "language/values/RuntimeState.h"
#include "language/values/ValueHelpers.h"
#include "language/values/VariableBinding.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/HandleLock.h"
#include "platform/toolbox/ObjectRegistry.h"

namespace lang {
namespace {

VariableHooks gVariableHooks;

constexpr int32_t kEntrySize = 4;
const uint8_t kOKName[] = {2, 'O', 'K'};
const uint8_t kErrorName[] = {5, 'E', 'R', 'R', 'O', 'R'};

bool EmptyName(const uint8_t* name) { return !name || name[0] == 0; }

bool SamePString(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0; }

// The name as a record can hold it, so that lookups of a longer name find
// the record its first write created.
void RecordableName(const uint8_t* name, uint8_t* out) {
    const uint8_t n = uint8_t(std::min<int32_t>(name[0], kMaxVarNameLength));
    out[0] = n;
    std::memcpy(out + 1, name + 1, n);
}

void ReportEngineError(int16_t item, int16_t code) {
    if (gVariableHooks.reportEngineError) {
        gVariableHooks.reportEngineError(item, code);
        return;
    }
    SetLastToolboxError(uint16_t(code));
}

// Bytes of the record that stores the value: the head and the value's part.
int32_t StoredRecordSize(const LangValue& value) {
    return std::clamp(VariableRecordSize(value), kVariableRecordFixedSize, kMaxVariableRecordSize);
}

// The value a record stores, as a whole record (bytes past the stored part
// are zero).
LangValue StoredValue(Handle record) {
    LangValue v;
    const int32_t n = std::min(mac::GetHandleSize(record) - kOffVarValue, kLangValueSize);
    if (n > 0) {
        std::memcpy(v.bytes, mac::HandleData(record) + kOffVarValue, size_t(n));
        std::memset(v.bytes + n, 0, size_t(kLangValueSize - n));
    } else {
        v.MakeUndefined();
    }
    return v;
}

// The kind of StoredValue(record), without the copy.
uint8_t StoredKind(Handle record) {
    const int32_t n = std::min(mac::GetHandleSize(record) - kOffVarValue, kLangValueSize);
    if (n <= 0) return UndefinedValue().Kind();
    return n > kOffKind ? mac::HandleData(record)[kOffVarValue + kOffKind] : uint8_t(0);
}

// What a store writes: a shallow copy with a clear flag byte.
LangValue ShallowForStore(const LangValue& value) {
    LangValue v;
    std::memset(v.bytes, 0, sizeof v.bytes);
    CopyValueShallow(value, v);
    return v;
}

// Only an alpha or a string reaches past a value's head, in a record as in a
// shallow copy: any other kind is read, compared and stored in those bytes.
bool ReachesPastHead(uint8_t kind) { return kind == kKindAlpha || kind == kKindString; }

// StoredValue's head (kValueHeadSize bytes, zero past the stored part); the
// rest of `v` is left as it is.
void StoredHead(Handle record, LangValue& v) {
    const int32_t n = std::min(mac::GetHandleSize(record) - kOffVarValue, kValueHeadSize);
    if (n <= 0) {
        std::memset(v.bytes, 0, kValueHeadSize);
        v.bytes[kOffKind] = kKindUndefined;
        v.bytes[kOffUndefinedArrayKind] = kKindUndefined;
        return;
    }
    std::memcpy(v.bytes, mac::HandleData(record) + kOffVarValue, size_t(n));
    std::memset(v.bytes + n, 0, size_t(kValueHeadSize - n));
}

// A stored kind whose value frees nothing when it is replaced.
bool OwnsNothingStored(uint8_t kind) {
    switch (kind) {
        case kKindReal:
        case kKindLongint:
        case kKindInt64:
        case kKindInteger:
        case kKindBoolean:
        case kKindDate:
        case kKindTime: return true;
        default: return false;
    }
}






// CopyValueShallow(StoredValue(record), value) of a usable record, the whole
// value made only for a kind that reaches past its head.
void CopyStoredShallow(Handle record, LangValue& value) {
    if (ReachesPastHead(StoredKind(record))) {
        CopyValueShallow(StoredValue(record), value);
        return;
    }
    LangValue head;
    StoredHead(record, head);
    CopyValueShallow(head, value);
}

bool UsableRecord(Handle record) {
    return record && mac::IsValidHandle(record) && mac::GetHandleSize(record) >= kVariableRecordFixedSize;
}

// True when two values of a kind held in the head are the same value,
// sharing whatever it owns.
bool SameStorage(const LangValue& a, const LangValue& b) {
    if (a.Kind() != b.Kind() || a.Kind() == kKindAlpha || a.Kind() == kKindString) return false;
    return std::memcmp(a.bytes + kOffPayload, b.bytes + kOffPayload, kValueHeadSize - kOffPayload) == 0;
}

// The compiled-mode context pointer of the context's process, or the
// current one.
uint32_t CompiledContextPointer(VariableContext* context) {
    if (!gVariableHooks.processContextPointer) return 0;
    return gVariableHooks.processContextPointer(context ? context->ProcessNumber() : 0);
}

// Compiled variables are asked first for process and interprocess scopes,
// unless a form dialog holds its own tables.
bool AskCompiledFirst(VariableContext* context, uint8_t scope) {
    return CompiledCodeLoaded() && (scope == kScopeProcess || scope == kScopeInterprocess) &&
           (!context || !context->HasFormDialog());
}

// The local table of a frame of the current call chain, nullptr when none.
VQ7Variables* FrameTable(const taskuser* record, uint32_t frameKey) {
    if (!record || !record->callChain || !gVariableHooks.findFrameVariables) return nullptr;
    return gVariableHooks.findFrameVariables(record->callChain, frameKey);
}

void ClearCompiledHookArgument() {
    if (gVariableHooks.clearCompiledHookArgument) gVariableHooks.clearCompiledHookArgument();
}

// FindVariableRecord's usable record (else 0), unsearched while the table keeps the
// place's generation.
Handle FindKeptRecord(VQ7Variables* table, const uint8_t* name, VariablePlace& place) {
    if (place.record != 0 && place.generation == table->Generation() && UsableRecord(place.record))
        return place.record;
    const Handle record = FindVariableRecord(table, name);
    // A missing variable is looked for again: the next line may make it.
    place.record = UsableRecord(record) ? record : 0;
    place.generation = table->Generation();
    return place.record;
}

// A status number written over a record holding a real, a longint or an 8-byte integer of
// that kind's size (what OK and ERROR hold once written) as the forced store of it writes it:
// the change counted, a clear flag byte, the payload in the stored kind. False, nothing
// written, for any other record.
[[gnu::always_inline]] inline bool StoreNumberInPlace(const mac::HandleBytes& bytes, int16_t number) {
    if (bytes.size < kVariableRecordFixedSize) return false;
    uint8_t* p = bytes.data;
    uint8_t* payload = p + kOffVarValue + kOffPayload;
    // A real first: what OK becomes unless a method made it an integer.
    const uint8_t kind = p[kOffVarValue + kOffKind];
    if (kind == kKindReal) {
        if (bytes.size != PlainRecordSize(kKindReal)) return false;
        const double real = number;
        std::memcpy(payload, &real, 8);
    } else if (kind == kKindLongint) {
        if (bytes.size != PlainRecordSize(kKindLongint)) return false;
        const int32_t longint = number;
        std::memcpy(payload, &longint, 4);
    } else if (kind == kKindInt64) {
        if (bytes.size != PlainRecordSize(kKindInt64)) return false;
        const int64_t wide = number;
        std::memcpy(payload, &wide, 8);
    } else {
        return false;
    }
    mac::StoreLE32(p + kOffVarChangeCount, mac::LoadLE32(p + kOffVarChangeCount) + 1);
    p[kOffVarValue + kOffFlags] = 0;
    return true;
}

// UpdateOKVariable's store at the record OK was found at last, while the process table keeps
// it, with no value built and no frame set up (the size query leaving the memory error as
// UsableRecord's does). False, nothing done, where the place or its record does not serve:
// the whole store then searches and writes.
[[gnu::always_inline]] inline bool StoreKeptStatusNumber(const taskuser* record, int16_t number) {
    VQ7Variables* table = ProcessVariablesOf(record);
    if (!table || CompiledCodeLoaded()) return false;
    const VariablePlace& place = table->StatusPlace();
    // An empty place holds handle 0, which no block has.
    if (place.generation != table->Generation() || !mac::IsValidHandle(place.record)) return false;
    return StoreNumberInPlace(mac::SizedBytesOfHandle(place.record), number);
}

// Stores a number into a process variable, keeping a longint or 8-byte
// integer type; anything else becomes a real, and what it owned is freed
// once the real is stored. Out of line: UpdateOKVariable's kept store needs
// none of its frame.
[[gnu::noinline]] void StoreNumberVariable(const uint8_t* name, int16_t number) {
    taskuser* record = CurrentProcessRecord();
    if (!record) return;
    VQ7Variables* table = ProcessVariablesOf(record);
    if (!CompiledCodeLoaded() && table) {
        // A variable holding a value that owns nothing (as OK and ERROR do once written): the
        // number put in its head, nothing to free after.
        // OK, written after most commands, is found where it was last while the table keeps it.
        const Handle found =
            name == kOKName ? FindKeptRecord(table, name, table->StatusPlace()) : FindVariableRecord(table, name);
        // A usable record's value starts with its kind.
        const uint8_t kind = UsableRecord(found) ? mac::HandleData(found)[kOffVarValue + kOffKind] : uint8_t(kKindUndefined);
        if (OwnsNothingStored(kind)) {
            if (StoreNumberInPlace(mac::BytesOfHandle(found), number)) return;
            // The number's value depends on the stored kind alone: the stored payload is
            // written over whole or the kind changes.
            LangValue value;
            std::memset(value.bytes, 0, kValueHeadSize);
            value.SetKind(kind);
            SetValueToShort(number, value);
            if (!StoreOwnerlessValue(found, value)) StoreVariableValue(found, &value, true, nullptr, nullptr);
            return;
        }
    }
    LangValue value = UndefinedValue();
    int32_t compiled = -1;
    if (CompiledCodeLoaded() && gVariableHooks.getCompiledVariable)
        compiled = gVariableHooks.getCompiledVariable(CompiledContextPointer(nullptr), kScopeProcess, name, &value);
    // The variable is found once for its read and its write: nothing in
    // between adds or removes a record.
    Handle found = 0;
    if (compiled < 0) {
        value.MakeUndefined();
        found = table ? FindVariableRecord(table, name) : Handle(0);
        if (!UsableRecord(found)) {
            found = 0;
        } else {
            CopyStoredShallow(found, value);
            value.SetU8(kOffFlags, 0);
        }
    }
    LangValue old = UndefinedValue();
    if (value.Kind() != kKindLongint && value.Kind() != kKindInt64) {
        old = value;
        value.MakeUndefined();
    }
    SetValueToShort(number, value);
    bool written = false;
    int32_t handled = -1;
    if (CompiledCodeLoaded() && gVariableHooks.setCompiledVariableByName)
        handled =
            gVariableHooks.setCompiledVariableByName(CompiledContextPointer(nullptr), kScopeProcess, name, &value);
    if (handled >= 0)
        written = handled != 0;
    else if (found)
        written = StoreVariableValue(found, &value, true, nullptr, nullptr);
    else if (table)
        written = WriteTableVariable(table, name, &value, nullptr, nullptr);
    // A compiled variable handed out its own value: it is not ours to free.
    if (written && compiled < 0) ClearValue(old);
}

}  // namespace


// ---- VQ7Variables ----

VQ7Variables::VQ7Variables() { NewGeneration(); }

void VQ7Variables::NewGeneration() {
    // One count for every table, so that a table made where a freed one was is never taken for it.
    static uint64_t generations = 0;
    fGeneration = ++generations;
    // The positions found so far may have moved.
    MoveFoundEpoch();
}

VQ7Variables* VQ7Variables::Create() {
    VQ7Variables* table = new (std::nothrow) VQ7Variables();
    if (!table) return nullptr;
    table->fId = mac::RegisterPointer(table);
    if (!table->fId) {
        delete table;
        return nullptr;
    }
    return table;
}

namespace {
TableEndWatcher gTableEndWatcher = nullptr;
}  // namespace

void WatchTableEnds(TableEndWatcher watcher) { gTableEndWatcher = watcher; }

VQ7Variables::~VQ7Variables() {
    if (gTableEndWatcher) gTableEndWatcher(this);
    for (uint32_t i = 1; i <= fCount; ++i) {
        const Handle record = RecordAt(i);
        if (!UsableRecord(record)) continue;
        LangValue value = StoredValue(record);
        ClearValue(value);
        mac::DisposeHandle(record);
    }
    DisposeHandleAndClear(&fRecords);
    fCount = 0;
    delete[] fFound;
    fFound = nullptr;
    fFoundWays = 0;
    if (fId) mac::UnregisterPointer(fId);
    fId = 0;
}

void VQ7Variables::ResetLastFound() {
    fLastPosition = 0;
    MoveFoundEpoch();
}

void VQ7Variables::MoveFoundEpoch() {
    // Epoch 0 is never current, so a way made zeroed is empty.
    if (++fFoundEpoch == 0) {
        for (uint32_t i = 0; i < fFoundWays; ++i) fFound[i].epoch = 0;
        fFoundEpoch = 1;
    }
}

uint32_t VQ7Variables::NameHash(const uint8_t* name) {
    // The length and the first and last four characters tell most names
    // apart; a name that shares them with another only finds its way taken.
    const uint32_t length = name[0];
    if (length < 4) {
        uint32_t hash = 2166136261u;
        for (uint32_t i = 0; i <= length; ++i) hash = (hash ^ name[i]) * 16777619u;
        return hash ^ (hash >> 15);
    }
    uint32_t first = 0, last = 0;
    std::memcpy(&first, name + 1, 4);
    std::memcpy(&last, name + 1 + length - 4, 4);
    const uint64_t mixed = ((uint64_t(first) << 32) | last) * 0x9E3779B97F4A7C15ull + length * 0xC2B2AE3Du;
    return uint32_t(mixed >> 32) ^ uint32_t(mixed);
}

VQ7Variables::LastFound* VQ7Variables::FoundWay(const uint8_t* name) {
    // Twice as many ways as records keeps collisions rare.
    const bool enough = fFoundWays != 0 && (fFoundWays >= kMaxFoundWays || fFoundWays >= 2 * fCount);
    if (!enough && !GrowFoundWays()) return nullptr;
    return &fFound[NameHash(name) & (fFoundWays - 1)];
}

bool VQ7Variables::GrowFoundWays() {
    uint32_t wanted = fFoundWays ? fFoundWays : kFirstFoundWays;
    while (wanted < kMaxFoundWays && wanted < 2 * fCount) wanted *= 2;
    if (wanted == fFoundWays) return true;
    LastFound* grown = new (std::nothrow) LastFound[wanted];
    if (!grown) return fFound != nullptr;
    delete[] fFound;
    fFound = grown;
    fFoundWays = wanted;
    return true;
}

bool VQ7Variables::InsertRecord(uint32_t position, Handle record) {
    if (fCount > 0 && fRecords) {
        const uint32_t slots = uint32_t(mac::GetHandleSize(fRecords) / kEntrySize);
        if (slots <= fCount) {
            const int64_t grown = int64_t((fCount + kRecordArrayStep) / kRecordArrayStep) * kRecordArrayStep;
            SetHandleSizeChecked(fRecords, int32_t(grown * kEntrySize));
            if (LastToolboxError() != 0) return false;
        }
        position = std::clamp<uint32_t>(position, 1, fCount + 1);
        uint8_t* entries = mac::HandleData(fRecords);
        std::memmove(entries + position * kEntrySize, entries + (position - 1) * kEntrySize,
                     size_t(fCount - (position - 1)) * kEntrySize);
        mac::StoreLE32(entries + (position - 1) * kEntrySize, record);
        ++fCount;
        NewGeneration();
        return true;
    }
    const int32_t bytes = kFirstRecordArraySlots * kEntrySize;
    if (!fRecords) {
        fRecords = NewHandleChecked(bytes);
        if (!fRecords) return false;
    } else {
        SetHandleSizeChecked(fRecords, bytes);
        if (LastToolboxError() != 0) return false;
    }
    mac::StoreLE32(mac::HandleData(fRecords), record);
    fCount = 1;
    NewGeneration();
    return true;
}

void VQ7Variables::RemoveRecord(uint32_t position) {
    if (position < 1 || position > fCount) return;
    uint8_t* entries = mac::HandleData(fRecords);
    std::memmove(entries + (position - 1) * kEntrySize, entries + position * kEntrySize,
                 size_t(fCount - position) * kEntrySize);
    --fCount;
    NewGeneration();
}

// ---- Record fields ----

uint16_t VariableRecordFlags(Handle record) {
    return UsableRecord(record) ? mac::LoadLE16(mac::HandleData(record) + kOffVarFlags) : 0;
}

void SetVariableRecordFlags(Handle record, uint16_t flags) {
    if (UsableRecord(record)) mac::StoreLE16(mac::HandleData(record) + kOffVarFlags, flags);
}

uint32_t VariableRecordChangeCount(Handle record) {
    return UsableRecord(record) ? mac::LoadLE32(mac::HandleData(record) + kOffVarChangeCount) : 0;
}

void GetVariableRecordName(Handle record, uint8_t* name) {
    std::memset(name, 0, kVarNameSize);
    if (!UsableRecord(record)) return;
    const uint8_t* p = mac::HandleData(record) + kOffVarName;
    const uint8_t n = uint8_t(std::min<int32_t>(p[0], kMaxVarNameLength));
    name[0] = n;
    std::memcpy(name + 1, p + 1, n);
}

// ---- Table operations ----

bool FindVariablePosition(VQ7Variables* table, const uint8_t* name, uint32_t* position) {
    uint32_t dummy = 0;
    if (!position) position = &dummy;
    *position = 0;
    if (!table || !name || table->fCount < 1 || !table->fRecords) return false;
    // A longer name is looked up as a record keeps it.
    if (name[0] > kMaxVarNameLength) {
        uint8_t clipped[kVarNameSize];
        RecordableName(name, clipped);
        return table->FindPosition(clipped, position);
    }
    return table->FindPosition(name, position);
}

bool VQ7Variables::FindPosition(const uint8_t* key, uint32_t* position) {
    LastFound* way = FoundWay(key);
    if (way && way->epoch == fFoundEpoch && SamePString(key, way->name)) {
        *position = way->position;
        fLastPosition = way->position;
        return true;
    }
    return SearchPosition(key, way, position);
}

bool VQ7Variables::SearchPosition(const uint8_t* key, LastFound* way, uint32_t* position) {
    uint32_t low = 0, high = fCount;
    bool found = false;
    uint32_t middle = 0;
    {
        mac::HandleLock lock(fRecords);
        while (low < high) {
            middle = (low + high) / 2;
            uint8_t recordName[kVarNameSize];
            GetVariableRecordName(RecordAt(middle + 1), recordName);
            const uint8_t order = ComparePStringsIntlMode1(recordName, key);
            if (order == kOrderGreater) {
                high = middle;
            } else if (order == kOrderLess) {
                low = middle + 1;
            } else {
                found = true;
                break;
            }
        }
    }
    if (!found) {
        *position = low + 1;
        return false;
    }
    *position = middle + 1;
    fLastPosition = *position;
    if (way) {
        way->epoch = fFoundEpoch;
        way->position = *position;
        std::memcpy(way->name, key, size_t(key[0]) + 1);
    }
    return true;
}

Handle FindVariableRecord(VQ7Variables* table, const uint8_t* name) {
    uint32_t position = 0;
    if (!FindVariablePosition(table, name, &position)) return 0;
    return table->RecordAt(position);
}

bool ReadTableVariable(VQ7Variables* table, const uint8_t* name, LangValue* value, bool* declared, bool* disabled,
                       uint32_t* changeCount) {
    if (value) value->MakeUndefined();
    if (declared) *declared = false;
    if (disabled) *disabled = false;
    if (changeCount) *changeCount = 0;
    if (EmptyName(name)) return false;
    const Handle record = FindVariableRecord(table, name);
    if (!UsableRecord(record)) return false;
    const uint16_t flags = VariableRecordFlags(record);
    if (declared) *declared = (flags & kVarDeclaredType) != 0;
    if (disabled) *disabled = (flags & kVarDisabled) != 0;
    if (changeCount) *changeCount = VariableRecordChangeCount(record);
    if (value) {
        CopyStoredShallow(record, *value);
        value->SetU8(kOffFlags, 0);
    }
    return true;
}

bool ReadVariableRecord(Handle record, LangValue* value) {
    value->MakeUndefined();
    if (!UsableRecord(record)) return false;
    CopyStoredShallow(record, *value);
    value->SetU8(kOffFlags, 0);
    return true;
}

Handle FindScopeVariableRecord(uint8_t scope, const uint8_t* name) {
    if (EmptyName(name) || AskCompiledFirst(nullptr, scope)) return 0;
    VQ7Variables* table = GetVariableTable(nullptr, scope);
    if (!table) return 0;
    const Handle record = FindVariableRecord(table, name);
    return UsableRecord(record) ? record : 0;
}

Handle FindScopeVariableRecord(uint8_t scope, const uint8_t* name, VariablePlace& place) {
    if (EmptyName(name) || AskCompiledFirst(nullptr, scope)) return 0;
    VQ7Variables* table = GetVariableTable(nullptr, scope);
    if (!table) return 0;
    return FindKeptRecord(table, name, place);
}

bool ReadScopeScalarKind(Handle record, uint8_t& kind) {
    const mac::HandleBytes bytes = mac::BytesOfHandle(record);
    if (bytes.data == nullptr || bytes.size < kVariableRecordFixedSize) return false;
    const uint8_t stored = bytes.data[kOffVarValue + kOffKind];
    if (!OwnsNothingStored(stored)) return false;
    SetLastReadDeclared(CurrentProcessRecord(), (mac::LoadLE16(bytes.data + kOffVarFlags) & kVarDeclaredType) != 0);
    kind = stored;
    return true;
}

bool StoreScalarAtKeptPlace(uint8_t scope, const VariablePlace& place, const LangValue& overLongint,
                            const LangValue& overOther) {
    if (place.record == 0 || AskCompiledFirst(nullptr, scope)) return false;
    taskuser* process = CurrentProcessRecord();
    const VQ7Variables* table = scope == kScopeProcess ? ProcessVariablesOf(process) : GetVariableTable(nullptr, scope);
    if (!table || place.generation != table->Generation()) return false;
    // One look at the block for the kind, the declared flag and the store: nothing between
    // them moves it.
    const mac::HandleBytes bytes = mac::BytesOfHandle(place.record);
    if (bytes.data == nullptr || bytes.size < kVariableRecordFixedSize) return false;
    const uint8_t stored = bytes.data[kOffVarValue + kOffKind];
    if (!OwnsNothingStored(stored)) return false;
    SetLastReadDeclared(process, (mac::LoadLE16(bytes.data + kOffVarFlags) & kVarDeclaredType) != 0);
    const LangValue& value = stored == kKindLongint ? overLongint : overOther;
    assert(ownerless::OwnerlessPayloadEnd(value.Kind()) == 0 ||
           ownerless::OwnerlessRecordSize(value.Kind()) == StoredRecordSize(value));
    if (!StoreOwnerlessHeadAt(bytes, std::span<const uint8_t, kValueHeadSize>(value.bytes, kValueHeadSize)))
        StoreVariableValue(place.record, &value, true, nullptr, nullptr);
    return true;
}

size_t StoreScalarsAtKeptPlaces(std::span<const KeptScalarStore> stores) {
    if (stores.empty() || CompiledCodeLoaded()) return 0;
    taskuser* process = CurrentProcessRecord();
    // The outputs of one call mostly share a scope: its table is looked up when the scope changes.
    uint8_t tableScope = stores[0].scope;
    const VQ7Variables* table = tableScope == kScopeProcess ? ProcessVariablesOf(process)
                                                            : GetVariableTable(nullptr, tableScope);
    size_t stored = 0;
    bool declared = false;
    for (const KeptScalarStore& store : stores) {
        assert(store.place != nullptr && store.value != nullptr);
        if (store.scope != tableScope) {
            tableScope = store.scope;
            table = tableScope == kScopeProcess ? ProcessVariablesOf(process) : GetVariableTable(nullptr, tableScope);
        }
        const VariablePlace& place = *store.place;
        if (!table || place.record == 0 || place.generation != table->Generation()) break;
        // Looked at afresh for each: a store made by name may have moved any block.
        const mac::HandleBytes bytes = mac::BytesOfHandle(place.record);
        const LangValue& value = *store.value;
        assert(ownerless::OwnerlessPayloadEnd(value.Kind()) == 0 ||
               ownerless::OwnerlessRecordSize(value.Kind()) == StoredRecordSize(value));
        // Over its own kind, which owns nothing, the value is stored at once; the flags it
        // leaves as they were.
        if (StoreOwnerlessHeadAt(bytes, std::span<const uint8_t, kValueHeadSize>(value.bytes, kValueHeadSize))) {
            declared = (mac::LoadLE16(bytes.data + kOffVarFlags) & kVarDeclaredType) != 0;
            ++stored;
            continue;
        }
        if (bytes.data == nullptr || bytes.size < kVariableRecordFixedSize) break;
        if (!OwnsNothingStored(bytes.data[kOffVarValue + kOffKind])) break;
        declared = (mac::LoadLE16(bytes.data + kOffVarFlags) & kVarDeclaredType) != 0;
        StoreVariableValue(place.record, &value, true, nullptr, nullptr);
        ++stored;
    }
    // What the last store read, as the stores one by one would leave it.
    if (stored > 0) SetLastReadDeclared(process, declared);
    return stored;
}

void ReadScopeVariableRecord(Handle record, LangValue* value) {
    value->MakeUndefined();
    CopyStoredShallow(record, *value);
    value->SetU8(kOffFlags, 0);
    SetLastReadDeclared(CurrentProcessRecord(), (VariableRecordFlags(record) & kVarDeclaredType) != 0);
}


bool StoreOwnerlessValue(Handle record, const LangValue& value) {
    assert(ownerless::OwnerlessPayloadEnd(value.Kind()) == 0 ||
           ownerless::OwnerlessRecordSize(value.Kind()) == StoredRecordSize(value));
    return StoreOwnerlessHead(record, std::span<const uint8_t, kValueHeadSize>(value.bytes, kValueHeadSize));
}


bool ClearScopeVariableRecord(Handle record) {
    const mac::HandleBytes bytes = mac::BytesOfHandle(record);
    if (bytes.data == nullptr || bytes.size < kVariableRecordFixedSize) return false;
    uint8_t* p = bytes.data;
    SetLastReadDeclared(CurrentProcessRecord(), (mac::LoadLE16(p + kOffVarFlags) & kVarDeclaredType) != 0);
    // Undefined already, in a record of its size: the store writes a clear
    // flag byte and counts the change, nothing more.
    if (p[kOffVarValue + kOffKind] == kKindUndefined && bytes.size == kVariableRecordFixedSize) {
        static_assert(kOffVarValue + kOffFlags < kVariableRecordFixedSize);
        mac::StoreLE32(p + kOffVarChangeCount, mac::LoadLE32(p + kOffVarChangeCount) + 1);
        p[kOffVarValue + kOffFlags] = 0;
        return true;
    }
    LangValue value;
    value.MakeUndefined();
    // A read of a value that owns nothing, cleared, is the undefined value
    // (a read does not take an undefined value's declared array kind).
    if (ownerless::OwnerlessPayloadEnd(p[kOffVarValue + kOffKind]) == 0) {
        CopyStoredShallow(record, value);
        value.SetU8(kOffFlags, 0);
        ClearValue(value);
    }
    if (!StoreOwnerlessValue(record, value)) StoreVariableValue(record, &value, true, nullptr, nullptr);
    return true;
}

bool StoreVariableValue(Handle record, const LangValue* value, bool forceChange, const bool* disabled,
                        const uint32_t* changeCount) {
    if (!UsableRecord(record)) return false;
    uint16_t flags = VariableRecordFlags(record);
    const bool wasDisabled = (flags & kVarDisabled) != 0;
    const bool disabledChange = disabled && *disabled != wasDisabled;
    uint32_t count = VariableRecordChangeCount(record);
    if (disabledChange) flags = uint16_t(*disabled ? (flags | kVarDisabled) : (flags & ~kVarDisabled));

    if (!value) {
        if (changeCount)
            count = *changeCount;
        else if (disabledChange)
            ++count;
        SetVariableRecordFlags(record, flags);
        mac::StoreLE32(mac::HandleData(record) + kOffVarChangeCount, count);
        return true;
    }

    // The value stored is needed only to tell whether it changes; both values are taken whole
    // only where the kind reaches past its head: of any other, the head is all that is compared
    // and stored.
    const bool compares = !changeCount && !disabledChange && !forceChange;
    const uint8_t storedKind = StoredKind(record);
    LangValue stored;
    LangValue incoming;
    if (ReachesPastHead(value->Kind()) || ReachesPastHead(storedKind)) {
        if (compares) stored = StoredValue(record);
        incoming = ShallowForStore(*value);
    } else {
        if (compares) StoredHead(record, stored);
        std::memset(incoming.bytes, 0, kValueHeadSize);
        CopyValueShallow(*value, incoming);
    }
    const int32_t size = StoredRecordSize(incoming);
    const uint8_t kind = incoming.Kind();
    if (storedKind != kind || kind == kKindAlpha || kind == kKindString || mac::GetHandleSize(record) != size) {
        SetHandleSizeNoReserve(record, size);
        const OSErr err = mac::MemError();
        if (err != mac::noErr || mac::GetHandleSize(record) != size) {
            ReportEngineError(kErrVariableResize, err != mac::noErr ? err : mac::memFullErr);
            return false;
        }
    }
    if (changeCount)
        count = *changeCount;
    else if (!compares || ValuesDiffer(incoming, stored))
        ++count;
    uint8_t* p = mac::HandleData(record);
    mac::StoreLE16(p + kOffVarFlags, flags);
    mac::StoreLE32(p + kOffVarChangeCount, count);
    std::memcpy(p + kOffVarValue, incoming.bytes, size_t(size - kOffVarValue));
    return true;
}

bool WriteTableVariable(VQ7Variables* table, const uint8_t* name, const LangValue* value, const bool* disabled,
                        const uint32_t* changeCount) {
    if (!table || EmptyName(name)) return false;
    uint32_t position = 0;
    if (FindVariablePosition(table, name, &position)) {
        const Handle record = table->RecordAt(position);
        if (value && !disabled && !changeCount && StoreOwnerlessValue(record, *value)) return true;
        return StoreVariableValue(record, value, true, disabled, changeCount);
    }

    table->ResetLastFound();
    const LangValue undefined = UndefinedValue();
    const LangValue& initial = value ? *value : undefined;
    const int32_t size = StoredRecordSize(ShallowForStore(initial));
    Handle record = NewHandleChecked(size);
    if (!record) {
        ReportEngineError(kErrVariableCreate, int16_t(mac::MemError() ? mac::MemError() : mac::memFullErr));
        return false;
    }
    uint8_t* p = mac::HandleData(record);
    std::memset(p, 0, size_t(size));
    RecordableName(name, p + kOffVarName);
    p[kOffVarValue + kOffKind] = kKindUndefined;
    if (size > kOffVarValue + kOffUndefinedArrayKind) p[kOffVarValue + kOffUndefinedArrayKind] = kKindUndefined;
    // The value goes in before the record joins the table, so that a
    // failure leaves the table as it was and the value with the caller.
    if (!StoreVariableValue(record, value, true, disabled, changeCount)) {
        mac::DisposeHandle(record);
        return false;
    }
    if (!table->InsertRecord(position, record)) {
        const OSErr err = mac::MemError();
        mac::DisposeHandle(record);
        ReportEngineError(kErrVariableCreate, err != mac::noErr ? err : mac::memFullErr);
        return false;
    }
    return true;
}

bool AssignTableVariable(VQ7Variables* table, const uint8_t* name, const LangValue* value, bool convertMode,
                         bool forceChange, const bool* disabled, const uint32_t* changeCount) {
    if (!value) return WriteTableVariable(table, name, nullptr, disabled, changeCount);
    if (!table || EmptyName(name)) return false;

    // A duplicate of the value, or false when memory ran out on the way.
    auto duplicate = [&](LangValue& copy) {
        copy = UndefinedValue();
        DuplicateValue(*value, copy);
        if (copy.Kind() == kKindUndefined && value->Kind() != kKindUndefined) {
            ReportEngineError(kErrVariableCreate, mac::memFullErr);
            return false;
        }
        return true;
    };

    const Handle record = FindVariableRecord(table, name);
    if (!UsableRecord(record)) {
        LangValue copy;
        if (!duplicate(copy)) return false;
        if (WriteTableVariable(table, name, &copy, disabled, changeCount)) return true;
        ClearValue(copy);
        return false;
    }

    const LangValue stored = StoredValue(record);
    // The variable's own value given back (a read shared with it): a
    // conversion would free what it copies from.
    if (SameStorage(*value, stored)) return StoreVariableValue(record, &stored, forceChange, disabled, changeCount);
    LangValue converted = ShallowForStore(stored);
    if (ConvertValueToType(*value, converted, convertMode))
        return StoreVariableValue(record, &converted, forceChange, disabled, changeCount);
    if (VariableRecordFlags(record) & kVarDeclaredType) return false;
    // The variable changes type; its old value is freed once the new one is in.
    LangValue copy;
    if (!duplicate(copy)) return false;
    if (!StoreVariableValue(record, &copy, forceChange, disabled, changeCount)) {
        ClearValue(copy);
        return false;
    }
    LangValue old = stored;
    ClearValue(old);
    return true;
}

void DeleteVariable(VQ7Variables* table, const uint8_t* name) {
    if (!table || EmptyName(name)) return;
    table->ResetLastFound();
    uint32_t position = 0;
    while (FindVariablePosition(table, name, &position)) {
        const Handle record = table->RecordAt(position);
        if (UsableRecord(record)) {
            LangValue value = StoredValue(record);
            ClearValue(value);
        }
        if (record) mac::DisposeHandle(record);
        table->RemoveRecord(position);
        table->ResetLastFound();
    }
}

// ---- Process record ----

void SetLocalVariablesOf(taskuser* record, VQ7Variables* table) {
    if (record) record->variables = table ? table->Id() : 0;
}
void SetProcessVariablesOf(taskuser* record, VQ7Variables* table) {
    if (record) record->processVariables = table ? table->Id() : 0;
}
int16_t ProcessStatusWord(const taskuser* record) { return record ? record->statusWord : 0; }
void SetProcessStatusWord(taskuser* record, int16_t status) {
    if (record) record->statusWord = status;
}

// ---- Scopes ----

VQ7Variables* GetVariableTable(VariableContext* context, uint8_t scope) {
    if (context) return context->GetVariableTable(scope);
    switch (scope) {
        case kScopeLocal: return LocalVariablesOf(CurrentProcessRecord());
        case kScopeProcess: return ProcessVariablesOf(CurrentProcessRecord());
        case kScopeInterprocess: return detail::gInterprocess;
        default: return nullptr;
    }
}

bool GetVariableInContext(VariableContext* context, uint8_t scope, const uint8_t* name, LangValue* value,
                          bool* declared, bool* disabled, uint32_t* changeCount) {
    // The table's read makes its outputs empty itself; every other way out
    // makes them so here.
    const bool compiledFirst = AskCompiledFirst(context, scope) && gVariableHooks.getCompiledVariable;
    if (!compiledFirst && !EmptyName(name)) {
        VQ7Variables* table = GetVariableTable(context, scope);
        if (table) return ReadTableVariable(table, name, value, declared, disabled, changeCount);
    }
    if (value) value->MakeUndefined();
    if (disabled) *disabled = false;
    if (declared) *declared = false;
    if (changeCount) *changeCount = 0;
    if (EmptyName(name)) return false;
    if (AskCompiledFirst(context, scope) && gVariableHooks.getCompiledVariable) {
        LangValue scratch = UndefinedValue();
        const int32_t answer =
            gVariableHooks.getCompiledVariable(CompiledContextPointer(context), scope, name, value ? value : &scratch);
        if (answer >= 0) {
            if (declared) *declared = true;
            return answer != 0;
        }
        if (value) value->MakeUndefined();
    }
    VQ7Variables* table = GetVariableTable(context, scope);
    if (!table) return false;
    return ReadTableVariable(table, name, value, declared, disabled, changeCount);
}

bool SetVariableInContext(VariableContext* context, uint8_t scope, const uint8_t* name, const LangValue* value,
                          const bool* disabled, const uint32_t* changeCount) {
    if (EmptyName(name)) return false;
    if (AskCompiledFirst(context, scope) && gVariableHooks.setCompiledVariableByName) {
        const int32_t answer =
            gVariableHooks.setCompiledVariableByName(CompiledContextPointer(context), scope, name, value);
        if (answer >= 0) return answer != 0;
    }
    VQ7Variables* table = GetVariableTable(context, scope);
    if (!table) return false;
    return WriteTableVariable(table, name, value, disabled, changeCount);
}

bool AssignVariableInContext(VariableContext* context, uint8_t scope, const uint8_t* name, uint32_t frameKey,
                             const LangValue* value, bool convertMode, bool forceChange, const bool* disabled,
                             const uint32_t* changeCount) {
    if (EmptyName(name)) return false;
    if (AskCompiledFirst(context, scope) && gVariableHooks.assignCompiledVariable) {
        const int32_t answer =
            gVariableHooks.assignCompiledVariable(CompiledContextPointer(context), scope, name, value, convertMode);
        if (answer >= 0) return answer != 0;
    }
    taskuser* record = CurrentProcessRecord();
    VQ7Variables* table = (scope == kScopeLocal && frameKey != 0 && record) ? FrameTable(record, frameKey)
                                                                            : GetVariableTable(context, scope);
    if (!table) return false;
    return AssignTableVariable(table, name, value, convertMode, forceChange, disabled, changeCount);
}

bool GetVariable(uint8_t scope, const uint8_t* name, LangValue* value, uint32_t frameKey) {
    taskuser* record = CurrentProcessRecord();
    if (EmptyName(name)) {
        if (value) value->MakeUndefined();
        ClearCompiledHookArgument();
        SetLastReadDeclared(record, false);
        return false;
    }
    bool declared = false;
    bool found = false;
    if (record && scope == kScopeLocal && frameKey != 0) {
        VQ7Variables* table = FrameTable(record, frameKey);
        if (table) {
            found = ReadTableVariable(table, name, value, &declared, nullptr, nullptr);
        } else {
            if (value) value->MakeUndefined();
            declared = true;
        }
    } else {
        found = GetVariableInContext(nullptr, scope, name, value, &declared, nullptr, nullptr);
    }
    SetLastReadDeclared(record, declared);
    return found;
}

bool SetVariable(uint8_t scope, const uint8_t* name, LangValue* value, uint32_t frameKey) {
    taskuser* record = CurrentProcessRecord();
    if (EmptyName(name)) {
        ClearCompiledHookArgument();
        SetLastReadDeclared(record, false);
        return false;
    }
    if (scope == kScopeLocal && frameKey != 0) {
        VQ7Variables* table = FrameTable(record, frameKey);
        if (!table) {
            if (value) ClearValue(*value);
            return false;
        }
        return WriteTableVariable(table, name, value, nullptr, nullptr);
    }
    return SetVariableInContext(nullptr, scope, name, value, nullptr, nullptr);
}

bool SameVariableName(const CodeToken& a, const CodeToken& b) {
    // Each token is bound as its reference would be; bound forms then
    // compare by the storage they designate.
    auto bound = [](const CodeToken& token, VariableRef& out) {
        VariableRef source;
        RecordableName(token.PString(kTokOffName), source.name);
        BindVariableToken(source, out, token.Kind() == tkInterprocessVariable);
    };
    VariableRef refA, refB;
    bound(a, refA);
    bound(b, refB);
    return SamePString(refA.name, refB.name);
}

void UpdateOKVariable() {
    const taskuser* record = CurrentProcessRecord();
    if (!record || StoreKeptStatusNumber(record, record->statusWord)) return;
    StoreNumberVariable(kOKName, record->statusWord);
}

void SetErrorVariable(int16_t number) { StoreNumberVariable(kErrorName, number); }

// ---- The interprocess table ----

VQ7Variables* detail::gInterprocess = nullptr;

bool StartInterprocessVariables() {
    if (!detail::gInterprocess) detail::gInterprocess = VQ7Variables::Create();
    return detail::gInterprocess != nullptr;
}

void CloseInterprocessVariables(bool quitting) {
    VQ7Variables* old = detail::gInterprocess;
    detail::gInterprocess = nullptr;
    if (old) old->Release();
    if (!quitting) detail::gInterprocess = VQ7Variables::Create();
}


// ---- Hooks ----

void SetVariableHooks(const VariableHooks& hooks) { gVariableHooks = hooks; }
const VariableHooks& GetVariableHooks() { return gVariableHooks; }

void InstallProcessVariableHooks() {
    ProcessHooks hooks = GetProcessHooks();
    hooks.newProcessVariables = []() -> uint32_t {
        VQ7Variables* table = VQ7Variables::Create();
        return table ? table->Id() : 0;
    };
    hooks.disposeProcessVariables = [](uint32_t id) {
        if (VQ7Variables* table = VQ7Variables::FromId(id)) table->Release();
    };
    // argumentCurrent only shares a variable's handles; argumentValue and a
    // table saved around a form dialog belong to the record.
    hooks.releaseLanguageState = [](taskuser& record) {
        ClearValue(record.argumentValue);
        record.argumentValue.MakeUndefined();
        record.argumentCurrent.MakeUndefined();
        if (record.savedProcessVariables && record.savedProcessVariables != record.processVariables)
            if (VQ7Variables* table = VQ7Variables::FromId(record.savedProcessVariables)) table->Release();
        record.savedProcessVariables = 0;
    };
    SetProcessHooks(hooks);
}

}  // namespace lang
