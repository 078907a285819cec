// Field and array transfer lists (see ACVCritArray.h). Every operation
// locks the entries' block for its span, so entries may be reached by
// address while values are copied, read or freed.
#include "engine/selection/ACVCritArray.h"

#include <algorithm>
#include <cstring>

#include "engine/cache/CacheZone.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "platform/toolbox/ByteOrder.h"

namespace {

using lang::LangValue;

// Keeps a list of entries, each tying a field or variable to a language value, and moves the
// values between variables, request handles and replies. Work on variables, value streams and
// memory goes through one shared set of hooks, which starts with defaults and can be replaced in
// part. LoadVariables or a request reader binds entries, other methods resize or read the values,
// and StoreVariables or a reply carries them out. Values are plain bytes that may hold handles, so
// copies of an entry share its blocks. FreeValues has to run before entries holding values are
// dropped.
CritArrayHooks& Installed();

bool HasArrayBlock(uint8_t kind) { return lang::IsArrayKind(kind); }

// Disposes the one handle that the kind keeps in the value, if there is one. Handles stored inside
// an array's elements are not followed; FreeValues disposes those beforehand.
void DefaultFree(LangValue& v) {
    const uint8_t kind = v.Kind();
    Handle h = 0;
    if (kind == lang::kKindText) {
        h = v.HandleAt(lang::kOffTextHandle);
    } else if (kind == lang::kKindPicture || kind == lang::kKindBlob) {
        h = v.HandleAt(lang::kOffBlockHandle);
    } else if (HasArrayBlock(kind)) {
        h = v.HandleAt(lang::kOffArrayBlock);
    }
    if (h != 0) mac::DisposeHandle(h);
    // Leaves no stale handle behind, so freeing the same value a second time does nothing.
    v.MakeUndefined();
}

// Copies the bytes, then gives the copy its own block where the kind has one; scalar kinds need no
// more than the bytes.
void DefaultCopy(const LangValue& from, LangValue& out) {
    out = from;
    int32_t at = -1;
    const uint8_t kind = from.Kind();
    if (kind == lang::kKindText) at = lang::kOffTextHandle;
    if (kind == lang::kKindPicture || kind == lang::kKindBlob) at = lang::kOffBlockHandle;
    if (HasArrayBlock(kind)) at = lang::kOffArrayBlock;
    if (at < 0 || out.HandleAt(at) == 0) return;
    Handle h = out.HandleAt(at);
    // HandToHand replaces h with the duplicate. If that fails the copy gets 0 instead of the
    // source's handle, which would otherwise be disposed twice.
    if (mac::HandToHand(&h) != mac::noErr) h = 0;
    out.SetHandleAt(at, h);
}

// Arrays have an element 0 besides 1 to size, hence size + 1. Ten elements of 4 bytes take 44
// bytes; a string array of size 3 and length 80 takes its header plus 4 * 81 = 324 bytes.
int64_t BlockBytes(uint8_t kind, int32_t size, int16_t stringLength) {
    if (kind == lang::kKindBooleanArray) return lang::BooleanBlockSize(size);
    if (kind == lang::kKindStringArray) return lang::kStringArrayHeader + int64_t(size + 1) * (stringLength + 1);
    return int64_t(size + 1) * lang::ArrayElementSize(kind);
}

// Elements 0 to size, cleared; the fixed-size kinds and strings only.
bool DefaultResize(LangValue& v, uint8_t kind, int32_t size, int16_t stringLength) {
    if (!lang::IsArrayKind(kind) || size < 0) return false;
    if (kind != lang::kKindBooleanArray && kind != lang::kKindStringArray && lang::ArrayElementSize(kind) == 0)
        return false;
    // The size is computed in 64 bits and compared with the block limit before it is narrowed for
    // the allocation.
    const int64_t bytes = BlockBytes(kind, size, stringLength);
    if (bytes > mac::kMaxBlockSize) return false;
    const Handle block = mac::NewHandleClear(int32_t(bytes));
    if (block == 0) return false;
    // A string array's block starts with the width of an element, the length plus one: 81 for
    // length 80.
    if (kind == lang::kKindStringArray) mac::StoreLE16(mac::HandleData(block), uint16_t(stringLength + 1));
    // The old value is freed only once the new block exists, so a failed resize leaves it
    // untouched. Its contents are not carried over. The installed hook is used, so a replaced
    // freeValue applies here too.
    Installed().freeValue(v);
    std::memset(v.bytes, 0, sizeof v.bytes);
    v.SetKind(kind);
    v.SetI32(lang::kOffArrayCount, size);
    v.SetHandleAt(lang::kOffArrayBlock, block);
    return true;
}

bool NoVariable(CritVariableRef&, LangValue&) { return false; }
bool NotCompiled() { return false; }
// The error makes ReadValuesRequest leave its entries unbound until a real reader is installed.
int16_t NoStreamRead(const uint8_t*, int32_t, int32_t*, LangValue&) { return -1; }
void NoStreamWrite(const LangValue&, std::vector<uint8_t>&) {}
void NoRelations(int16_t, uint8_t*) {}
// Refuses during a transaction, whichever table is asked for.
bool FastScanOutsideTransactions(int16_t) { return !InTransaction(); }
void NoRuntimeError(int16_t) {}
bool NoPendingRuntimeError() { return false; }

// Fills the same twelve hooks that SetCritArrayHooks can replace, so callers use them without
// testing for null.
CritArrayHooks Defaults() {
    CritArrayHooks h;
    h.getVariable = NoVariable;
    h.setVariable = NoVariable;
    h.copyValue = DefaultCopy;
    h.freeValue = DefaultFree;
    h.resizeArray = DefaultResize;
    h.compiledMode = NotCompiled;
    h.readValue = NoStreamRead;
    h.writeValue = NoStreamWrite;
    h.clearRelatedTables = NoRelations;
    h.fastScanAllowed = FastScanOutsideTransactions;
    h.raiseRuntimeError = NoRuntimeError;
    h.runtimeErrorPending = NoPendingRuntimeError;
    return h;
}

CritArrayHooks& Installed() {
    // Built on first use, so code that runs during static initialisation already finds the
    // defaults in place.
    static CritArrayHooks hooks = Defaults();
    return hooks;
}

// The array kind that holds values of a field type.
uint8_t ArrayKindOfField(uint8_t type) {
    switch (FieldType(type)) {
        case FieldType::alpha: return lang::kKindStringArray;
        case FieldType::real: return lang::kKindRealArray;
        case FieldType::text: return lang::kKindTextArray;
        case FieldType::picture:
        case FieldType::olderPicture: return lang::kKindPictureArray;
        case FieldType::date: return lang::kKindDateArray;
        case FieldType::boolean: return lang::kKindBooleanArray;
        case FieldType::integer: return lang::kKindIntegerArray;
        case FieldType::time: return lang::kKindTimeArray;
        case FieldType::number8: return lang::kKindInt64Array;
        case FieldType::blob: return lang::kKindBlobArray;
        default: return lang::kKindLongintArray;
    }
}

// Definitions are cache blocks or toolbox handles alike.
int32_t DefinitionsSize(Handle definitions) {
    // A handle that is neither counts as size 0, which fails the caller's test for a complete
    // header.
    return definitions != 0 && IsValidCacheHandle(definitions) ? GetCacheHandleSize(definitions) : 0;
}

bool FieldOf(int16_t table, int16_t field, FieldDefinition* out) {
    return LoadRecordFieldDefinition(StateTableDefinitions(table), field, out);
}

// Walks a table's fields and goes down into subtables until it meets an indexed one. The depth
// limit ends the walk if definitions nest too deeply or refer back to themselves. A definition
// that cannot be loaded ends its level with false.
bool AnyIndexedField(Handle definitions, bool check, int32_t depth) {
    if (depth > kMaxSubrecordDepth || DefinitionsSize(definitions) < kTableDefinitionHeaderSize) return false;
    TableDefinition t;
    // Copied out, so that no pointer into the block is kept while the loop loads further
    // definitions.
    std::memcpy(&t, CacheHandleData(definitions), sizeof t);
    for (int32_t f = 1; f <= t.fieldCount; ++f) {
        FieldDefinition d;
        if (!LoadRecordFieldDefinition(definitions, f, &d)) return false;
        if (IsOutsideDataType(d.type)) continue;
        if (d.type == uint8_t(FieldType::subtable)) {
            // A subtable without an indexed field does not settle the answer; the fields after it
            // are still examined.
            if (AnyIndexedField(SubtableDefinitionsOf(d), check, depth + 1)) return true;
            continue;
        }
        if (check && (d.attributes & kFieldIndexed) != 0) return true;
    }
    return false;
}

bool HasName(const FieldVariableEntry& e) { return e.variable.name[0] != 0; }

// The array's block locked for a span.
class EntriesLock {
public:
    // The destructor unlocks on every way out, the early returns included. Take it after any
    // change of the entry count, since a locked block is not free to grow or move.
    explicit EntriesLock(VArray& a) : fArray(a) { fArray.Lock(); }
    ~EntriesLock() { fArray.Unlock(); }
    EntriesLock(const EntriesLock&) = delete;
    EntriesLock& operator=(const EntriesLock&) = delete;

private:
    VArray& fArray;
};

// A missing request has size 0 and so fails the readers' minimum test before anything is read.
int32_t RequestSize(Handle h) { return h == 0 ? 0 : mac::GetHandleSize(h); }

}  // namespace

// Null members leave the installed hook as it is, so several callers can each replace their own
// part. Null therefore cannot remove a hook; ResetCritArrayHooks restores the defaults.
void SetCritArrayHooks(const CritArrayHooks& hooks) {
    CritArrayHooks& h = Installed();
    auto take = [](auto& mine, auto theirs) {
        if (theirs) mine = theirs;
    };
    take(h.getVariable, hooks.getVariable);
    take(h.setVariable, hooks.setVariable);
    take(h.copyValue, hooks.copyValue);
    take(h.freeValue, hooks.freeValue);
    take(h.resizeArray, hooks.resizeArray);
    take(h.compiledMode, hooks.compiledMode);
    take(h.readValue, hooks.readValue);
    take(h.writeValue, hooks.writeValue);
    take(h.clearRelatedTables, hooks.clearRelatedTables);
    take(h.fastScanAllowed, hooks.fastScanAllowed);
    take(h.raiseRuntimeError, hooks.raiseRuntimeError);
    take(h.runtimeErrorPending, hooks.runtimeErrorPending);
}
// Refers to the live set: a later SetCritArrayHooks shows through it.
const CritArrayHooks& GetCritArrayHooks() { return Installed(); }
const CritArrayHooks& DefaultCritArrayHooks() {
    // A separate copy that installing does not touch, so a replacement hook can still call the
    // default one.
    static const CritArrayHooks defaults = Defaults();
    return defaults;
}

void ResetCritArrayHooks() { Installed() = Defaults(); }

// Entries are copied as raw bytes of this size, so FieldVariableEntry has to stay trivially
// copyable.
ACVCritArray::ACVCritArray(int16_t table) : VArray(int16_t(sizeof(FieldVariableEntry)), 4, 0), fTable(table) {}

// The chain list (a member) goes first and leaves its objects alone; the
// array part then disposes the entries' block.
ACVCritArray::~ACVCritArray() = default;

// An index out of range gives a default entry. The copy shares its handles with the list, so
// freeing them through the copy would break the entry.
FieldVariableEntry ACVCritArray::Entry(int32_t i) const {
    FieldVariableEntry e;
    if (i >= 0 && i < GetCount()) std::memcpy(&e, GetItemPtr(i), sizeof e);
    return e;
}

// An index out of range is ignored. The old entry's value is overwritten, not freed, so a caller
// that owns it frees it first.
void ACVCritArray::SetEntry(int32_t i, const FieldVariableEntry& entry) {
    if (i >= 0 && i < GetCount()) SetItem(i, &entry);
}

bool ACVCritArray::SetCount(int32_t n) {
    if (n < 0) return false;
    if (n < GetCount()) {
        // Entries are cut off as bytes; blocks their values hold are not disposed, which is why
        // the request readers call FreeValues first.
        DeleteRange(n, GetCount() - n);
        return true;
    }
    const int32_t have = GetCount();
    if (n > have && AddEmpty(n - have, true) < 0) {
        RecordErrors().lastError = mac::memFullErr;
        return false;
    }
    // The count itself is checked as well, so success always means that n entries exist.
    if (GetCount() != n) {
        RecordErrors().lastError = mac::memFullErr;
        return false;
    }
    // Only the new entries are set up: growing from 3 to 5 initialises 3 and 4 and leaves 0 to 2
    // alone.
    for (int32_t i = have; i < n; ++i) {
        FieldVariableEntry e;
        e.value.MakeUndefined();
        SetItem(i, &e);
    }
    return true;
}

// Binds each named entry to its variable's current value. Bound entries are skipped, so a second
// call does not read them again, and a variable that cannot be read leaves its entry unbound.
void ACVCritArray::LoadVariables() {
    EntriesLock lock(*this);
    const CritArrayHooks& h = Installed();
    for (int32_t i = 0; i < GetCount(); ++i) {
        auto* e = reinterpret_cast<FieldVariableEntry*>(GetItemPtr(i));
        if (e->bound || !HasName(*e)) continue;
        LangValue v;
        v.MakeUndefined();
        if (!h.getVariable(e->variable, v)) continue;
        if (e->variable.scope == kCritScopeInterprocess) {
            h.copyValue(v, e->value);  // another process may change it meanwhile
        } else {
            // Other scopes take the value as it came, handles included, without duplicating any
            // block.
            e->value = v;
        }
        e->bound = 1;
        // A declared but undefined array becomes an empty one of its kind.
        if (e->value.Kind() == lang::kKindUndefined && lang::IsArrayKind(e->value.U8(lang::kOffUndefinedArrayKind)))
            h.resizeArray(e->value, e->value.U8(lang::kOffUndefinedArrayKind), 0, 80);
    }
}

// Writes bound, named entries back to their variables. The entries stay bound and keep their
// bytes, so entry and variable may refer to the same blocks afterwards.
void ACVCritArray::StoreVariables() {
    EntriesLock lock(*this);
    const CritArrayHooks& h = Installed();
    for (int32_t i = 0; i < GetCount(); ++i) {
        auto* e = reinterpret_cast<FieldVariableEntry*>(GetItemPtr(i));
        if (!e->bound || !HasName(*e)) continue;
        if (e->variable.scope == kCritScopeInterprocess) {
            LangValue old;
            old.MakeUndefined();
            // The entry holds its own copy of an interprocess variable, so the value about to be
            // replaced is a separate one and would leak. For other scopes the old value may use
            // the very blocks being stored, so it is not freed.
            if (h.getVariable(e->variable, old)) h.freeValue(old);
        }
        h.setVariable(e->variable, e->value);
    }
}

void ACVCritArray::ResetInterprocessValues() {
    EntriesLock lock(*this);
    const CritArrayHooks& h = Installed();
    for (int32_t i = 0; i < GetCount(); ++i) {
        auto* e = reinterpret_cast<FieldVariableEntry*>(GetItemPtr(i));
        if (!e->bound || e->variable.scope != kCritScopeInterprocess) continue;
        // In compiled mode a named array is emptied but keeps its kind, where freeing would leave
        // it undefined. The entry stays bound in both cases.
        if (h.compiledMode() && HasName(*e)) {
            h.resizeArray(e->value, e->value.Kind(), 0, 80);
        } else {
            h.freeValue(e->value);
        }
    }
}

// Disposes element handles first and the blocks after them, as the blocks are where the element
// handles are found. The destructor does not call this, so whoever owns the values has to.
void ACVCritArray::FreeValues() {
    EntriesLock lock(*this);
    const CritArrayHooks& h = Installed();
    // The element handles of text, picture and BLOB arrays first.
    auto ownsElementHandles = [](uint8_t kind) {
        return kind == lang::kKindTextArray || kind == lang::kKindPictureArray || kind == lang::kKindBlobArray;
    };
    // Stays at -1 when no bound array holds element handles, and the loop below then does nothing.
    int32_t highest = -1;
    for (int32_t i = 0; i < GetCount(); ++i) {
        const auto* e = reinterpret_cast<const FieldVariableEntry*>(GetItemPtr(i));
        const uint8_t kind = e->value.Kind();
        if (e->bound && ownsElementHandles(kind))
            highest = std::max(highest, e->value.I32(lang::kOffArrayCount));
    }
    // Goes from the highest element down to 0 across all entries at once. With counts 5 and 2,
    // elements 5 to 3 are found in the first array alone and 2 to 0 in both.
    for (int32_t n = highest; n >= 0; --n) {
        for (int32_t i = 0; i < GetCount(); ++i) {
            auto* e = reinterpret_cast<FieldVariableEntry*>(GetItemPtr(i));
            const uint8_t kind = e->value.Kind();
            if (!e->bound || !ownsElementHandles(kind)) continue;
            const Handle block = e->value.HandleAt(lang::kOffArrayBlock);
            const int32_t size = lang::ArrayElementSize(kind);
            // A text element has its handle 2 bytes in, the other kinds at the start. If a text
            // element takes 6 bytes, the handle of element 3 is at 3 * 6 + 2 = 20.
            const int32_t at = n * size + (kind == lang::kKindTextArray ? 2 : 0);
            // Skips arrays shorter than n and blocks too small for the count they claim, so
            // nothing is read beyond the block.
            if (block == 0 || n > e->value.I32(lang::kOffArrayCount) || at + 4 > mac::GetHandleSize(block)) continue;
            const Handle element = Handle(mac::LoadLE32(mac::HandleData(block) + at));
            if (element != 0) mac::DisposeHandle(element);
            // Cleared, so that the block no longer names a disposed handle when it is freed or
            // resized below.
            mac::StoreLE32(mac::HandleData(block) + at, 0);
        }
    }
    for (int32_t i = 0; i < GetCount(); ++i) {
        auto* e = reinterpret_cast<FieldVariableEntry*>(GetItemPtr(i));
        if (!e->bound) continue;
        if (h.compiledMode() && HasName(*e)) {
            h.resizeArray(e->value, e->value.Kind(), 0, 80);
        } else {
            h.freeValue(e->value);
        }
    }
}

// An override wins, then the first entry's table, and the constructor's or the last request's
// table serves an empty list.
int16_t ACVCritArray::GetTable() const {
    if (fOverride != 0) return fOverride;
    if (GetCount() > 0) return Entry(0).table;
    return fTable;
}

void ACVCritArray::GetTables(int16_t table, uint8_t mask[32], bool* otherTable) const {
    // A set bit means the table is not involved. All 256 start set, and the tables of the entries
    // are cleared one by one.
    std::memset(mask, 0xFF, 32);
    *otherTable = false;
    for (int32_t i = 0; i < GetCount(); ++i) {
        const int16_t t = Entry(i).table;
        if (t <= 0 || t > 255) continue;
        // Bytes run backwards: table 10 is bit 10 % 8 = 2 of byte 31 - 10 / 8 = 30.
        mask[31 - t / 8] &= uint8_t(~(1u << (t % 8)));
        if (t != table) *otherTable = true;
    }
    // Comes last, so the hook sees the mask with the entries' tables already cleared and can clear
    // the related ones too.
    if (table >= 1) Installed().clearRelatedTables(table, mask);
}

// Unlike GetTables this has no upper limit of 255, and it stops at the first table that differs.
bool ACVCritArray::HasOtherTable(int16_t table) const {
    for (int32_t i = 0; i < GetCount(); ++i) {
        const int16_t t = Entry(i).table;
        if (t > 0 && t != table) return true;
    }
    return false;
}

// Gives each entry an array that suits its field. An unbound entry or a failed resize ends the
// work with false, and entries before it keep their new arrays.
bool ACVCritArray::ResizeArrays(int32_t size) {
    EntriesLock lock(*this);
    const CritArrayHooks& h = Installed();
    for (int32_t i = 0; i < GetCount(); ++i) {
        auto* e = reinterpret_cast<FieldVariableEntry*>(GetItemPtr(i));
        if (!e->bound) return false;
        // Used when the entry has no field or its definition cannot be loaded.
        uint8_t kind = lang::kKindLongintArray;
        int16_t length = 0;
        FieldDefinition d;
        if (e->field > 0 && FieldOf(e->table, e->field, &d)) {
            kind = ArrayKindOfField(d.type);
            length = d.alphaLength;
        }
        if (!h.resizeArray(e->value, kind, size, length)) return false;
    }
    return true;
}

// The size is that of the first entry; the others are checked for being bound arrays, not for
// their count. An empty list answers true with -1, and after false the size is not to be relied
// on.
bool ACVCritArray::GetCommonArraySize(int32_t* size) const {
    *size = -1;
    for (int32_t i = 0; i < GetCount(); ++i) {
        const FieldVariableEntry e = Entry(i);
        if (!e.bound || !lang::IsArrayKind(e.value.Kind())) return false;
        if (i == 0) *size = e.value.I32(lang::kOffArrayCount);
    }
    return true;
}

// The value shares its blocks with the entry, so the caller must not free it. A bound entry whose
// value is undefined also answers false.
bool ACVCritArray::GetValue(int32_t index, LangValue* out) const {
    out->MakeUndefined();
    if (index < 0 || index >= GetCount()) return false;
    const FieldVariableEntry e = Entry(index);
    if (!e.bound) return false;
    *out = e.value;
    return out->Kind() != lang::kKindUndefined;
}

// Requires the hook's consent, a single table for all entries and field types from the list below;
// text, pictures, BLOBs and subtables among others rule it out. Entries without a field are
// checked for their table alone.
bool ACVCritArray::CanReadFromImages() const {
    const int16_t table = GetTable();
    if (!Installed().fastScanAllowed(table)) return false;
    for (int32_t i = 0; i < GetCount(); ++i) {
        const FieldVariableEntry e = Entry(i);
        if (e.table != table) return false;
        if (e.field <= 0) continue;
        FieldDefinition d;
        if (!FieldOf(table, e.field, &d)) return false;
        switch (FieldType(d.type)) {
            case FieldType::alpha:
            case FieldType::real:
            case FieldType::date:
            case FieldType::boolean:
            case FieldType::integer:
            case FieldType::longInteger:
            case FieldType::time: break;
            default: return false;
        }
    }
    return true;
}

// Reads two 32-bit numbers, the table at byte 8, the entry count at 10 and from 12 on the entries:
// table, field, element kind and string length, 16 bits each. A request that is too short changes
// nothing.
void ACVCritArray::ReadDescriptionRequest(Handle request, int32_t* first, int32_t* second) {
    const int32_t size = RequestSize(request);
    if (size < kDescriptionRequestMinimum) return;
    const uint8_t* p = mac::HandleData(request);
    const int32_t count = int16_t(mac::LoadLE16(p + 10));
    // The product is formed in 64 bits so it cannot overflow, and a negative count is refused
    // before it reaches SetCount.
    if (count < 0 || 12 + int64_t(count) * kDescriptionEntryBytes > size) return;
    *first = int32_t(mac::LoadLE32(p));
    *second = int32_t(mac::LoadLE32(p + 4));
    fTable = int16_t(mac::LoadLE16(p + 8));
    // Has to precede SetCount, which would drop surplus entries along with their blocks.
    FreeValues();
    if (!SetCount(count)) return;
    // Taken after SetCount, because the block must be free to grow there.
    EntriesLock lock(*this);
    for (int32_t i = 0; i < count; ++i) {
        // The address is fetched again in each round: resizeArray allocates memory, which may move
        // the unlocked request.
        p = mac::HandleData(request) + 12 + i * kDescriptionEntryBytes;
        FieldVariableEntry e;
        e.value.MakeUndefined();
        e.table = int16_t(mac::LoadLE16(p));
        e.field = int16_t(mac::LoadLE16(p + 2));
        const int16_t type = int16_t(mac::LoadLE16(p + 4));
        const int16_t length = int16_t(mac::LoadLE16(p + 6));
        e.bound = 1;
        // Arrays start with size 0. An entry without an element kind is bound all the same, with
        // an undefined value.
        if (type != kNoArrayElementType) Installed().resizeArray(e.value, uint8_t(type), 0, length);
        SetItem(i, &e);
    }
}

// The layout is count, table and a word, 16 bits each, then a table and field pair per entry, then
// the values in the same order.
void ACVCritArray::ReadValuesRequest(Handle request, int16_t* word) {
    const int32_t size = RequestSize(request);
    if (size < kValuesRequestMinimum) return;
    const uint8_t* p = mac::HandleData(request);
    const int32_t count = int16_t(mac::LoadLE16(p));
    if (count < 0 || 6 + int64_t(count) * 4 > size) return;
    fTable = int16_t(mac::LoadLE16(p + 2));
    *word = int16_t(mac::LoadLE16(p + 4));
    FreeValues();
    if (!SetCount(count)) return;
    EntriesLock lock(*this);
    // Values start after the pairs: with 3 entries at 6 + 3 * 4 = 18.
    int32_t at = 6 + count * 4;
    bool reading = true;
    for (int32_t i = 0; i < count; ++i) {
        p = mac::HandleData(request);
        FieldVariableEntry e;
        e.value.MakeUndefined();
        e.table = int16_t(mac::LoadLE16(p + 6 + 4 * i));
        e.field = int16_t(mac::LoadLE16(p + 8 + 4 * i));
        if (reading) {
            int32_t used = 0;
            const int16_t error = Installed().readValue(p + at, size - at, &used, e.value);
            // A reader that claims to have used more than was left counts as failed too, which
            // keeps the next position inside the request.
            if (error != 0 || used < 0 || used > size - at) {
                RecordErrors().lastError = error != 0 ? error : int16_t(-1);
                e.value.MakeUndefined();
                // Values have no fixed length, so after a failure the start of the next one is
                // unknown. The remaining entries still get their table and field but stay unbound.
                reading = false;
            } else {
                at += used;
                e.bound = 1;
            }
        }
        SetItem(i, &e);
    }
}

// A 16-bit count, then for each entry its kind in 16 bits and 8 bytes of the value from its byte 2
// on. Unbound entries are included, so positions match the list. The caller owns the handle; 0
// means no memory.
Handle ACVCritArray::BuildDescriptionReply() const {
    const int32_t count = GetCount();
    const Handle reply = mac::NewHandleClear(2 + count * kDescriptionReplyEntryBytes);
    if (reply == 0) return 0;
    uint8_t* p = mac::HandleData(reply);
    mac::StoreLE16(p, uint16_t(count));
    for (int32_t i = 0; i < count; ++i) {
        const FieldVariableEntry e = Entry(i);
        uint8_t* out = p + 2 + i * kDescriptionReplyEntryBytes;
        mac::StoreLE16(out, e.value.Kind());
        std::memcpy(out + 2, e.value.bytes + 2, 8);
    }
    return reply;
}

// Values of bound entries follow each other without count or markers, so the reader has to know
// from the list which ones to expect. With none bound the reply is an empty handle, not 0.
Handle ACVCritArray::WriteValuesReply(bool freeAfter) {
    std::vector<uint8_t> bytes;
    for (int32_t i = 0; i < GetCount(); ++i) {
        const FieldVariableEntry e = Entry(i);
        if (e.bound) Installed().writeValue(e.value, bytes);
    }
    const Handle reply = mac::NewHandle(int32_t(bytes.size()));
    if (reply != 0 && !bytes.empty()) std::memcpy(mac::HandleData(reply), bytes.data(), bytes.size());
    // Done once the values are in the reply, and also when the reply could not be allocated.
    if (freeAfter) FreeValues();
    return reply;
}

bool HasIndexedField(Handle definitions, bool check) { return AnyIndexedField(definitions, check, 0); }
