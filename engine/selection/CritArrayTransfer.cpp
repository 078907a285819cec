// The transfers of a field and array transfer list (see ACVCritArray.h): a
// range of the current selection read into the entries' arrays, record by
// record as each is loaded, and the arrays written back into the records of
// the selection, new records made for what lies past its end.
//
// Array elements are reached in the arrays' blocks as the language lays
// them out (toolbox/values/LangValueLayout.h); the handles of text, picture
// and BLOB elements are the arrays' own toolbox handles, while a record's
// texts are blocks of the cache zone.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/core/EngineSecurityHooks.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/ACVCritArray.h"
#include "engine/selection/Aggregates.h"
#include "engine/selection/EngineStop.h"
#include "engine/selection/RecordSets.h"
#include "engine/selection/Selections.h"
#include "platform/toolbox/BitOrder.h"
#include "platform/toolbox/ByteOrder.h"

namespace {

using lang::LangValue;

// The reports of a refused transfer: the action of a read, of a write and
// of a table without room for another record.
constexpr int16_t kReadRefusedAction = 66;
// The write reports this action both for a missing table entry and for refused access; the
// accompanying error code tells the two apart.
constexpr int16_t kWriteRefusedAction = 67;
constexpr int16_t kTableFullAction = 87;
constexpr int16_t kNoAccessError = -9991;
constexpr int16_t kTableFullError = -9938;
// The run-time errors: a column without an array, a value without memory.
constexpr int16_t kNotAnArrayError = 52;
constexpr int16_t kNoMemoryForValueError = 62;
// The read gives way before elements 11, 21, 31 and so on, as the loop tests i at 10, 20, 30.
constexpr int32_t kRecordsBetweenYields = 10;
// The write gives way as the aggregates' scans do: after a second of run
// it goes low priority, and while the server's loop is busy it pauses.
constexpr uint64_t kRunBeforeLowPriority = 60;
// A main loop tick less than this many ticks old counts as a busy server.
constexpr uint64_t kBusyServerTicks = 5;
constexpr uint32_t kGiveWayTicks = 60;
// This is 2^24 - 1; the write compares the table's record count with it before each new record is
// built.
constexpr int32_t kMostTableRecords = 16777215;
// This cap applies to text array elements going into alpha fields, ahead of the field's own
// length; string array elements skip it.
constexpr int32_t kMostAlphaFromText = 80;

const CritArrayHooks& Hooks() { return GetCritArrayHooks(); }

int16_t Self() { return int16_t(GetCurrentProcessNumber()); }

// The error words of a transfer that did not happen, reported unless quiet.
void Refuse(int16_t action, int16_t code, int16_t table, bool quiet) {
    // The error words are set even when quiet, so a quiet caller can still find out that the
    // transfer was refused. Quiet suppresses just the report, which also needs its hook to be
    // installed.
    RecordErrors().failed = 1;
    RecordErrors().lastError = code;
    RecordErrors().databaseError = code;
    if (quiet) return;
    if (auto report = GetRecordTableHooks().reportDatabaseError) report(action, code, table, -1);
}

void RuntimeError(int16_t code, bool quiet) {
    // This does not touch the error words, so callers set lastError themselves before they call
    // it; a quiet transfer then still leaves the code behind.
    if (!quiet) Hooks().raiseRuntimeError(code);
}

bool MayUse(int16_t group) { return SecurityIsCurrentUserInGroup(group); }
int16_t LoadGroupOf(int16_t table) {
    // Without the hook the group is 0, and the answer for group 0 is left to
    // SecurityIsCurrentUserInGroup. The save and create groups work the same way.
    const auto group = GetRecordStateHooks().loadGroup;
    return group ? group(table) : 0;
}
int16_t SaveGroupOf(int16_t table) {
    const auto group = GetRecordStoreHooks().saveGroup;
    return group ? group(table) : 0;
}
int16_t CreateGroupOf(int16_t table) {
    const auto group = GetRecordStoreHooks().createGroup;
    return group ? group(table) : 0;
}

bool Stopped() {
    // Two flags end a transfer: the engine's stop and the stop request of the running process.
    // Outside any process record the first one alone decides.
    const taskuser* record = CurrentProcessRecord();
    return EngineStopRaised() || (record != nullptr && record->stopRequested);
}

// --- array elements

int32_t ElementCount(const LangValue& a) { return a.I32(lang::kOffArrayCount); }

Handle BlockOf(const LangValue& a) {
    // A null or stale handle comes back as 0, so callers have one case to test before they touch
    // the block's bytes.
    const Handle block = a.HandleAt(lang::kOffArrayBlock);
    return block != 0 && mac::IsValidHandle(block) ? block : Handle(0);
}

int32_t StringWidth(Handle block) {
    // The width word sits at the start of the block and includes the length byte, so a width of 16
    // holds 15 characters. A block too short for its header, or a width outside 2 to
    // kMaxStringCapacity + 1, answers 0, which ElementAt takes as no element.
    if (mac::GetHandleSize(block) < lang::kStringArrayHeader) return 0;
    const int32_t width = int16_t(mac::LoadLE16(mac::HandleData(block)));
    return width >= 2 && width <= lang::kMaxStringCapacity + 1 ? width : 0;
}

// Element i's bytes in the array's block, null when the block does not
// hold it; a boolean array answers its block, the bit being i.
uint8_t* ElementAt(const LangValue& a, int32_t i) {
    const Handle block = BlockOf(a);
    if (block == 0 || i < 0) return nullptr;
    const int64_t size = mac::GetHandleSize(block);
    const uint8_t kind = a.Kind();
    // Eight booleans share a byte, so the caller gets the start of the block and picks the bit by
    // i. Element 10 is bit 2 of byte 1 and needs a block of at least 2 bytes.
    if (kind == lang::kKindBooleanArray) return i / 8 < size ? mac::HandleData(block) : nullptr;
    const int32_t width = kind == lang::kKindStringArray ? StringWidth(block) : lang::ArrayElementSize(kind);
    if (width == 0) return nullptr;
    // The offset is computed in 64 bits so that a large index cannot wrap before the size check.
    // With a width of 4, element 3 starts at byte 12 and needs a block of 16 bytes.
    const int64_t at = (kind == lang::kKindStringArray ? lang::kStringArrayHeader : 0) + int64_t(i) * width;
    return at + width <= size ? mac::HandleData(block) + at : nullptr;
}

// The handle an element keeps at offset (a text's at 2, a picture's at 0)
// replaced; a text element's length word follows its handle.
void ReplaceElementHandle(uint8_t* e, int32_t offset, Handle fresh) {
    // The element owns its handle, so the old one is disposed of before the new one takes its
    // place. The caller must hand over a handle that nothing else will dispose of.
    const Handle old = Handle(mac::LoadLE32(e + offset));
    if (old != 0 && mac::IsValidHandle(old)) mac::DisposeHandle(old);
    mac::StoreLE32(e + offset, uint32_t(fresh));
    // Offset 2 identifies a text element, whose length word at 0 must agree with the new handle: 0
    // for none, and at most 65535 for longer texts. Picture and BLOB elements have no such word
    // here.
    if (offset == 2)
        mac::StoreLE16(e, uint16_t(fresh != 0 ? std::min<int32_t>(mac::GetHandleSize(fresh), UINT16_MAX) : 0));
}

// A toolbox handle holding bytes (null for none); false when memory is out.
bool CopyBytes(const uint8_t* bytes, int32_t n, Handle* out) {
    *out = 0;
    // An empty value is a success with a null handle, so false means exactly that the allocation
    // failed.
    if (n <= 0) return true;
    *out = mac::NewHandle(n);
    if (*out == 0) return false;
    std::memcpy(mac::HandleData(*out), bytes, size_t(n));
    return true;
}

// The bytes of a record's text (a block of the zone) or of a picture or
// BLOB (a toolbox handle).
const uint8_t* ValueBytes(Handle h, bool zone, int32_t* n) {
    *n = 0;
    if (h == 0) return nullptr;
    // The two kinds of handle belong to different allocators and each must be checked and sized by
    // its own functions. The pointer returned is borrowed; with a null or invalid handle it is
    // null and n stays 0.
    if (zone) {
        if (!IsValidCacheHandle(h)) return nullptr;
        *n = GetCacheHandleSize(h);
        return CacheHandleData(h);
    }
    if (!mac::IsValidHandle(h)) return nullptr;
    *n = mac::GetHandleSize(h);
    return mac::HandleData(h);
}

void StorePascal(uint8_t* e, int32_t width, const uint8_t* text, int32_t n) {
    // One byte of the width is taken by the length. With a width of 16, a text of 20 bytes is cut
    // to 15 and e[0] becomes 15; a null text with n of 0 stores an empty string.
    const int32_t kept = std::clamp(std::min(n, width - 1), 0, int32_t(lang::kMaxStringCapacity));
    e[0] = uint8_t(kept);
    if (kept > 0) std::memcpy(e + 1, text, size_t(kept));
}

// Element i of the array takes the field's value, in the form of the
// array's kind; false when a handle could not be made (the element stays
// empty).
bool StoreElement(const LangValue& a, int32_t i, uint8_t type, const FieldValue& v) {
    uint8_t* e = ElementAt(a, i);
    // An element the block does not hold counts as done, because false would make ApplyRange
    // report missing memory and shorten the arrays.
    if (e == nullptr) return true;
    const uint8_t kind = a.Kind();
    switch (FieldType(type)) {
        case FieldType::alpha: {
            const int32_t n = std::min<int32_t>(v.alpha[0], kMaxAlphaValueLength);
            if (kind == lang::kKindStringArray) {
                StorePascal(e, StringWidth(BlockOf(a)), v.alpha + 1, n);
            } else if (kind == lang::kKindTextArray) {
                Handle text = 0;
                const bool made = CopyBytes(v.alpha + 1, n, &text);
                // The element is replaced even when the copy failed: text is then null, so the old
                // value is gone and the length word is 0, and the caller gets false.
                ReplaceElementHandle(e, 2, text);
                return made;
            }
            return true;
        }
        case FieldType::text: {
            int32_t n = 0;
            // The field's text lives in the cache zone, while the array needs a toolbox handle of
            // its own. The bytes are therefore copied rather than the handle shared.
            const uint8_t* bytes = ValueBytes(v.handle, true, &n);
            if (kind == lang::kKindStringArray) {
                StorePascal(e, StringWidth(BlockOf(a)), bytes, n);
            } else if (kind == lang::kKindTextArray) {
                Handle text = 0;
                const bool made = CopyBytes(bytes, n, &text);
                ReplaceElementHandle(e, 2, text);
                return made;
            }
            return true;
        }
        case FieldType::picture:
        case FieldType::olderPicture:
        case FieldType::blob: {
            // A column of another kind is passed over as done. The picture and BLOB kinds share
            // one layout, a handle at offset 0, so either accepts any of these three field types.
            if (kind != lang::kKindPictureArray && kind != lang::kKindBlobArray) return true;
            int32_t n = 0;
            const uint8_t* bytes = ValueBytes(v.handle, false, &n);
            Handle copy = 0;
            const bool made = CopyBytes(bytes, n, &copy);
            ReplaceElementHandle(e, 0, copy);
            return made;
        }
        case FieldType::real:
            // Numbers are not converted on the way into arrays: the array's kind has to match the
            // field's type, except that long integers and times share their 32-bit form.
            // ElementValue is more lenient in the other direction.
            if (kind == lang::kKindRealArray) std::memcpy(e, &v.real, 8);
            return true;
        case FieldType::date:
            if (kind == lang::kKindDateArray) {
                mac::StoreLE16(e, uint16_t(v.date.day));
                mac::StoreLE16(e + 2, uint16_t(v.date.month));
                mac::StoreLE16(e + 4, uint16_t(v.date.year));
            }
            return true;
        case FieldType::boolean:
            if (kind == lang::kKindBooleanArray) {
                // Both states are written, so the result does not depend on what the bit held
                // before. Here e is the start of the whole block and i selects the bit.
                if (v.word != 0)
                    mac::SetBitLsbFirst(e, uint32_t(i));
                else
                    mac::ClearBitLsbFirst(e, uint32_t(i));
            }
            return true;
        case FieldType::integer:
            if (kind == lang::kKindIntegerArray) mac::StoreLE16(e, uint16_t(v.word));
            return true;
        case FieldType::longInteger:
        case FieldType::time:
            if (kind == lang::kKindLongintArray || kind == lang::kKindTimeArray) mac::StoreLE32(e, uint32_t(v.number));
            return true;
        case FieldType::number8:
            if (kind == lang::kKindInt64Array) std::memcpy(e, &v.number8, 8);
            return true;
        default: return true;
    }
}

// A whole number of an element of the number kinds, 0 for any other kind.
bool NumberOfElement(const LangValue& a, const uint8_t* e, double* real, int64_t* whole) {
    // The result tells ElementValue which output to use. False means a real, whose value is in
    // *real and must be rounded for a whole-number field; true means *whole is exact, including
    // the 0 given for kinds that hold no number.
    switch (a.Kind()) {
        case lang::kKindRealArray: std::memcpy(real, e, 8); *whole = 0; return false;
        case lang::kKindIntegerArray: *whole = int16_t(mac::LoadLE16(e)); break;
        case lang::kKindLongintArray:
        case lang::kKindTimeArray: *whole = int32_t(mac::LoadLE32(e)); break;
        case lang::kKindInt64Array: std::memcpy(whole, e, 8); break;
        default: *whole = 0; break;
    }
    *real = double(*whole);
    return true;
}

template <typename T>
T Rounded(double d) {
    // NaN compares unequal to itself and becomes 0, since it has no order for the clamp to work
    // with. For int16_t, 2.5 gives 3, -2.5 gives -3 and 40000.0 gives 32767.
    if (!(d == d)) return 0;
    return T(std::clamp(std::round(d), double(std::numeric_limits<T>::min()), double(std::numeric_limits<T>::max())));
}

// Element i as a value of the field's type (the conversions of the
// transfer); false when the column leaves the field as it is.
bool ElementValue(const LangValue& a, int32_t i, const FieldDefinition& d, FieldValue* out) {
    const uint8_t* e = ElementAt(a, i);
    // False has two meanings that the caller separates by lastError: still 0 when the column does
    // not apply, memFullErr when a value could not be allocated.
    if (e == nullptr) return false;
    const uint8_t kind = a.Kind();
    *out = FieldValue{};
    switch (FieldType(d.type)) {
        case FieldType::alpha: {
            int32_t n = 0;
            const uint8_t* text = nullptr;
            if (kind == lang::kKindTextArray) {
                text = ValueBytes(Handle(mac::LoadLE32(e + 2)), false, &n);
                n = std::min(n, kMostAlphaFromText);
            } else if (kind == lang::kKindStringArray) {
                text = e + 1;
                n = e[0];
            } else {
                return false;
            }
            // The shorter of the source and the field's defined length wins. A text element of 100
            // bytes was already cut to 80 above; a field of length 30 then keeps 30 of them.
            n = std::clamp<int32_t>(std::min<int32_t>(n, d.alphaLength), 0, kMaxAlphaValueLength);
            out->alpha[0] = uint8_t(n);
            if (n > 0) std::memcpy(out->alpha + 1, text, size_t(n));
            return true;
        }
        case FieldType::text: {
            int32_t n = 0;
            const uint8_t* text = nullptr;
            if (kind == lang::kKindTextArray) {
                text = ValueBytes(Handle(mac::LoadLE32(e + 2)), false, &n);
            } else if (kind == lang::kKindStringArray) {
                text = e + 1;
                n = e[0];
            } else {
                return false;
            }
            // The length word is signed 16-bit, so a text above 32767 bytes is marked with -1 and
            // its real size is that of its block. The picture and BLOB case below does the same.
            out->length = n > 32767 ? int16_t(-1) : int16_t(n);
            // An empty text needs no block: the handle stays 0, and the field is still set, to
            // empty.
            if (n == 0) return true;
            // Record texts are blocks of the cache zone, so this one is made there and not with
            // CopyBytes, which makes toolbox handles.
            out->handle = NewRecordBlock(n, kRecordTextBlockKind);
            if (out->handle == 0) {
                RecordErrors().lastError = mac::memFullErr;
                return false;
            }
            std::memcpy(CacheHandleData(out->handle), text, size_t(n));
            return true;
        }
        case FieldType::picture:
        case FieldType::olderPicture:
        case FieldType::blob: {
            // Stricter than the read: a BLOB field takes BLOB arrays alone, and both picture types
            // take picture arrays alone.
            const uint8_t wanted = d.type == uint8_t(FieldType::blob) ? lang::kKindBlobArray : lang::kKindPictureArray;
            if (kind != wanted) return false;
            int32_t n = 0;
            const uint8_t* bytes = ValueBytes(Handle(mac::LoadLE32(e)), false, &n);
            if (!CopyBytes(bytes, n, &out->handle)) {
                RecordErrors().lastError = mac::memFullErr;
                return false;
            }
            out->length = n > 32767 ? int16_t(-1) : int16_t(n);
            return true;
        }
        case FieldType::date:
            // An array of another kind still answers true with the date all zero, so the field is
            // overwritten with an empty date and not left alone. Boolean and number fields
            // likewise get 0 from a column that does not suit them.
            if (kind == lang::kKindDateArray) {
                out->date.day = int16_t(mac::LoadLE16(e));
                out->date.month = int16_t(mac::LoadLE16(e + 2));
                out->date.year = int16_t(mac::LoadLE16(e + 4));
            }
            return true;
        case FieldType::boolean:
            out->word = kind == lang::kKindBooleanArray && mac::TestBitLsbFirst(e, uint32_t(i)) ? 1 : 0;
            return true;
        case FieldType::real:
        case FieldType::integer:
        case FieldType::longInteger:
        case FieldType::time:
        case FieldType::number8: {
            double real = 0;
            int64_t whole = 0;
            const bool isWhole = NumberOfElement(a, e, &real, &whole);
            if (d.type == uint8_t(FieldType::real)) out->real = real;
            // Whole elements are cast to the field's width, while reals are rounded and clamped.
            // For an integer field, 40000 becomes -25536 from a longint array and 32767 from a
            // real array.
            if (d.type == uint8_t(FieldType::integer)) out->word = isWhole ? int16_t(whole) : Rounded<int16_t>(real);
            if (d.type == uint8_t(FieldType::longInteger) || d.type == uint8_t(FieldType::time))
                out->number = isWhole ? int32_t(whole) : Rounded<int32_t>(real);
            if (d.type == uint8_t(FieldType::number8)) out->number8 = isWhole ? whole : Rounded<int64_t>(real);
            return true;
        }
        default: return false;
    }
}

// Both directions ask this before they touch a value; a column whose field has a type not listed
// here is passed over without an error.
bool CarriedType(uint8_t type) {
    switch (FieldType(type)) {
        case FieldType::alpha:
        case FieldType::real:
        case FieldType::text:
        case FieldType::picture:
        case FieldType::olderPicture:
        case FieldType::date:
        case FieldType::boolean:
        case FieldType::integer:
        case FieldType::longInteger:
        case FieldType::time:
        case FieldType::number8:
        case FieldType::blob: return true;
        default: return false;
    }
}

// The write's yield before each record (see the constants).
class WriteYield {
public:
    ~WriteYield() {
        // The priority is put back however the write's block is left, but only if this object
        // lowered it.
        if (fLowered && Self() != 0) SetProcessLowPriority(Self(), 0);
    }
    void BeforeRecord() {
        if (Self() == 0) return;
        // Up to 60 ticks after the start, or after the last pause, a plain yield is enough.
        if (SchedulerTicks() - fStart <= kRunBeforeLowPriority) return Yield();
        if (!fLowered) SetProcessLowPriority(Self(), 1);
        fLowered = true;
        const auto tick = GetAggregateHooks().mainLoopTick;
        // Without the hook the tick counts as 0, so the server looks idle once the scheduler has
        // run for 5 ticks.
        if (SchedulerTicks() - (tick ? tick() : 0) < kBusyServerTicks) {
            PutProcessToSleep(Self(), kGiveWayTicks);
            YieldAbsolute();
            // The run is counted afresh after the pause, so the next 60 ticks use plain yields
            // again. The low priority stays until the destructor.
            fStart = SchedulerTicks();
            return;
        }
        Yield();
    }

private:
    uint64_t fStart = SchedulerTicks();
    bool fLowered = false;
};

}  // namespace

// --- reading the selection into the arrays

void ACVCritArray::ApplyRange(int32_t first, int32_t last, bool quiet) {
    if (Count() == 0) return;
    LoadVariables();
    // An entry of table 0 is one of the list's own table.
    for (int32_t i = 0; i < Count(); ++i) {
        // The entry is a copy, so the change takes effect only through SetEntry.
        FieldVariableEntry e = Entry(i);
        if (e.table > 0) continue;
        e.table = fTable;
        SetEntry(i, e);
    }
    const int16_t table = GetTable();
    const TableSelectionEntry* selection = TableEntryOf(table);
    if (selection == nullptr) {
        Refuse(kReadRefusedAction, mac::memFullErr, table, true);
        return;
    }
    first = std::max(first, 0);
    // Both ends are 0-based positions in the selection. With 5 records, 2 to 9 becomes 2 to 4,
    // three elements.
    last = std::min(last, selection->recordCount - 1);
    // An empty or reversed range is brought to last = first - 1, so that n is exactly 0 and the
    // arrays are resized to no elements.
    if (first > last) last = first - 1;
    // Access is tested before the arrays are resized, so a refused read leaves their sizes as they
    // were.
    if (!MayUse(LoadGroupOf(table))) {
        Refuse(kReadRefusedAction, kNoAccessError, table, quiet);
        StoreVariables();
        return;
    }
    const int32_t n = last - first + 1;
    if (!ResizeArrays(n)) {
        RecordErrors().lastError = mac::memFullErr;
        StoreVariables();
        return;
    }
    if (n == 0) {
        StoreVariables();
        return;
    }
    // Loading a record brings along, through its relations, only the
    // records that lead to the tables of the columns.
    bool otherTables = false;
    LoadRecordOptions options;
    GetTables(table, options.visitedTables, &otherTables);
    // The table's own bit is cleared. The bytes run backwards from index 31: table 10 is bit 2 of
    // byte 30.
    options.visitedTables[31 - table / 8] &= uint8_t(~(1u << (table % 8)));
    const uint8_t savedReadOnly = TableEntryOf(table)->readOnlyLoad;
    for (int32_t i = 0; i < n; ++i) {
        if (i > 0 && i % kRecordsBetweenYields == 0) Yield();
        // A stop ends the loop without shortening the arrays; they keep the n elements they were
        // resized to.
        if (Stopped()) break;
        const int32_t record = GetSelectedRecordNumber(first + i, table);
        // The flag is set to 1 for this one load and put back right after it. The entry is looked
        // up again each time, and each use allows for its absence.
        if (TableSelectionEntry* e = TableEntryOf(table)) e->readOnlyLoad = 1;
        LoadRecordOptions load = options;
        load.reportAccess = 0;
        MakeRecordCurrent(record, table, otherTables, false, load);
        if (TableSelectionEntry* e = TableEntryOf(table)) e->readOnlyLoad = savedReadOnly;
        // Filling starts at element 1; element 0 is not written by the transfer.
        const int32_t element = i + 1;
        for (int32_t c = 0; c < Count(); ++c) {
            const FieldVariableEntry column = Entry(c);
            bool done = true;
            // Field 0 stands for the record number, which only a longint array receives.
            if (column.field == 0) {
                if (uint8_t* e = ElementAt(column.value, element); e && column.value.Kind() == lang::kKindLongintArray)
                    mac::StoreLE32(e, uint32_t(record));
            } else {
                const TableSelectionEntry* owner = TableEntryOf(column.table);
                const Handle definitions = StateTableDefinitions(column.table);
                FieldDefinition d;
                if (owner != nullptr && LoadRecordFieldDefinition(definitions, column.field, &d) && CarriedType(d.type)) {
                    FieldValue v;
                    // A table with no record loaded is read through a null buffer, so whatever its
                    // buffer still holds does not end up in the array.
                    GetRecordFieldValue(definitions, owner->loaded ? owner->recordBuffer : Handle(0), column.field, &v);
                    done = StoreElement(column.value, element, d.type, v);
                }
            }
            if (done) continue;
            // Every array ends at the last whole element: those done up to
            // this column hold it, the others stop one before.
            RecordErrors().lastError = mac::memFullErr;
            RuntimeError(kNoMemoryForValueError, quiet);
            for (int32_t k = 0; k < Count(); ++k) {
                FieldVariableEntry e = Entry(k);
                // If column 2 fails at element 7, columns 0 and 1 keep 7 elements and column 2 and
                // those after it keep 6.
                e.value.SetI32(lang::kOffArrayCount, k < c ? element : element - 1);
                SetEntry(k, e);
            }
            break;
        }
        // The inner break leaves just the column loop; the error word set there ends the record
        // loop here. An error left by the load itself ends it too, after its element has been
        // filled.
        if (RecordErrors().lastError != 0) break;
    }
    UnloadCurrentRecord(table);
    if (otherTables) {
        for (int32_t c = 0; c < Count(); ++c)
            if (const int16_t t = Entry(c).table; t != table) UnloadCurrentRecord(t);
    }
    StoreVariables();
}

// --- writing the arrays into the selection

namespace {

// The element's value set in every column's field of the table's current
// record; false when a value could not be made.
bool SetFieldsFromElement(const ACVCritArray& list, int16_t table, Handle buffer, int32_t element) {
    const Handle definitions = StateTableDefinitions(table);
    for (int32_t c = 0; c < list.Count(); ++c) {
        const FieldVariableEntry column = list.Entry(c);
        // Passed over are record number columns (field 0), columns of other tables, and arrays too
        // short for this element. The fields concerned keep their value.
        if (column.field <= 0 || column.table != table || ElementCount(column.value) < element) continue;
        FieldDefinition d;
        if (!LoadRecordFieldDefinition(definitions, column.field, &d) || !CarriedType(d.type)) continue;
        FieldValue v;
        // Cleared for each column, so that an older error is not taken for a failure of this
        // conversion.
        RecordErrors().lastError = 0;
        if (!ElementValue(column.value, element, d, &v)) {
            if (RecordErrors().lastError != 0) return false;
            continue;
        }
        SetRecordFieldValue(definitions, buffer, column.field, v);
    }
    return true;
}

}  // namespace

void ACVCritArray::ArraysToSelection(bool quiet) {
    if (Count() == 0) return;
    LoadVariables();
    for (int32_t i = 0; i < Count(); ++i) {
        FieldVariableEntry e = Entry(i);
        if (e.table > 0) continue;
        e.table = fTable;
        SetEntry(i, e);
    }
    const int16_t table = GetTable();
    for (int32_t c = 0; c < Count(); ++c) {
        const FieldVariableEntry e = Entry(c);
        // Every column is checked before a record is touched, so a bad one cannot leave the
        // selection half written.
        if (!e.bound || !lang::IsArrayKind(e.value.Kind())) {
            RecordErrors().lastError = kNotAnArrayError;
            RuntimeError(kNotAnArrayError, quiet);
            ResetInterprocessValues();
            return;
        }
    }
    // The first column's array sets how many records are written; longer arrays are cut off there
    // and shorter ones stop contributing.
    const int32_t count = ElementCount(Entry(0).value);
    TableSelectionEntry* selection = TableEntryOf(table);
    if (count <= 0 || selection == nullptr) {
        if (selection == nullptr) Refuse(kWriteRefusedAction, mac::memFullErr, table, true);
        ResetInterprocessValues();
        return;
    }
    const int32_t existing = selection->recordCount;
    // The save right is needed as soon as the selection holds a record, the create right only when
    // the arrays reach past it. With 3 records selected, 5 elements need both and 2 need the save
    // right alone.
    if ((existing > 0 && !MayUse(SaveGroupOf(table))) || (count > existing && !MayUse(CreateGroupOf(table)))) {
        Refuse(kWriteRefusedAction, kNoAccessError, table, quiet);
        ResetInterprocessValues();
        return;
    }
    const Handle definitions = StateTableDefinitions(table);
    std::vector<int32_t> created, locked;
    bool failed = false;
    {
        // The inner block ends the object's life before the selection is extended, which restores
        // the process's priority.
        WriteYield yield;
        // The records of the selection, in order.
        for (int32_t i = 1; i <= std::min(count, existing) && !failed; ++i) {
            yield.BeforeRecord();
            // Unlike a failure, a stop leaves failed false, so the records created so far still
            // join the selection below.
            if (Stopped() || Hooks().runtimeErrorPending()) break;
            const int32_t record = GetSelectedRecordNumber(i - 1, table);
            LoadRecordAsCurrent(record, table, false, false, 0, 0, 0);
            TableSelectionEntry* e = TableEntryOf(table);
            // When the selected record could not be loaded, a new record takes its place, and the
            // element is saved into that.
            if (e != nullptr && !e->loaded) {
                LoadRecordAsCurrent(kNewRecord, table, false, false, 0, 0, 0);
                e = TableEntryOf(table);
            }
            if (e == nullptr || !e->loaded || e->recordBuffer == 0) {
                RecordErrors().lastError = mac::memFullErr;
                failed = true;
                break;
            }
            // Held by another process: left as it is, and listed.
            if (e->lockedElsewhere && record >= 0) {
                locked.push_back(record);
                continue;
            }
            // Asked before the save, because afterwards currentRecord is read as the number of the
            // stored record.
            const bool isNew = e->currentRecord < 0;
            if (!SetFieldsFromElement(*this, table, e->recordBuffer, i)) {
                failed = true;
                break;
            }
            e->modified = 1;
            SaveCurrentRecord(table, false);
            e = TableEntryOf(table);
            if (StoreFailed() || e == nullptr) {
                failed = true;
                break;
            }
            if (isNew) created.push_back(e->currentRecord);
        }
        // New records, made from their images, for the elements past the end.
        for (int32_t i = existing + 1; i <= count && !failed; ++i) {
            yield.BeforeRecord();
            if (Stopped() || Hooks().runtimeErrorPending()) break;
            if (CountTableRecords(table) >= kMostTableRecords) {
                Refuse(kTableFullAction, kTableFullError, table, quiet);
                failed = true;
                break;
            }
            Handle buffer = 0;
            NewRecordBuffer(definitions, &buffer, true);
            std::vector<uint8_t> image;
            // The image is built in a buffer apart from the table's current record, and the buffer
            // is disposed of whether or not this succeeds.
            const bool made = buffer != 0 && SetFieldsFromElement(*this, table, buffer, i) &&
                              PackRecordImage(definitions, buffer, &image);
            if (buffer != 0) DisposeRecord(definitions, buffer);
            if (!made) {
                RecordErrors().lastError = mac::memFullErr;
                failed = true;
                break;
            }
            const int32_t record = StoreRecordImageAsNew(table, image, true);
            if (record < 0) {
                failed = true;
                break;
            }
            created.push_back(record);
        }
    }
    // After a failure neither the selection nor the locked set is updated, even though earlier
    // records may already be saved.
    if (!failed) {
        if (!created.empty()) {
            // With 3 records in the selection and 2 created, at is 3, the selection grows to 5 and
            // slots 3 and 4 take the new numbers.
            const int32_t at = TableEntryOf(table) != nullptr ? TableEntryOf(table)->recordCount : 0;
            ResizeSelection(table, at + int32_t(created.size()));
            for (size_t k = 0; k < created.size(); ++k) SetSelectedRecordNumber(at + int32_t(k), table, created[k]);
        }
        UpdateLockedSet(table, locked.empty() ? nullptr : locked.data(), int32_t(locked.size()));
    }
    UnloadCurrentRecord(table);
    // The arrays were only read, so nothing is stored back; each way out after LoadVariables ends
    // with this call.
    ResetInterprocessValues();
}
