// The shared checks and value forms of the data requests (see
// DataRequestSupport.h).
#include "server/DataRequestSupport.h"

#include <algorithm>
#include <cstring>

#include "database/datafile/DataSegments.h"
#include "engine/cache/CacheZone.h"
#include "database/structure/StructureState.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/selection/Selections.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/streams/ExtendedReal.h"

namespace clientserver {

// Checks table, field and record numbers that come with data requests, and moves field values
// between request bytes, record buffers and reply bytes. ReadFieldValueList walks a request's
// entries, checks each against the table's definitions and has ReadWireValue build the value;
// FieldAssignments then owns the blocks until ApplyTo hands them to a record buffer.
// AppendFieldValue goes the other way, from buffer to reply. MakeChangeableCurrent readies a
// table's current record for change. The functions that return int16_t codes answer 0 for success,
// while ReadWireValue reports its code through a parameter.
int16_t DataTableCount() { return structure::TableCount(); }

bool IsDataTable(int16_t table) { return table >= 1 && table <= DataTableCount() && StateTableDefinitions(table) != 0; }

// The stored count is held to what the block has room for, so a field number that passes
// DataFieldOf lies inside the definitions: a count of 8 in a block with room for 5 answers 5, and
// a negative count answers 0. A missing, invalid or too short block also answers 0, which makes
// every field number fail.
int16_t FieldCountOf(int16_t table) {
    const Handle definitions = StateTableDefinitions(table);
    if (definitions == 0 || !mac::IsValidHandle(definitions) ||
        mac::GetHandleSize(definitions) < kTableDefinitionHeaderSize)
        return 0;
    int16_t count = 0;
    std::memcpy(&count, mac::HandleData(definitions), 2);
    const int32_t room = (mac::GetHandleSize(definitions) - kTableDefinitionHeaderSize) / kFieldDefinitionRecordSize;
    return int16_t(std::clamp<int32_t>(count, 0, room));
}

bool DataFieldOf(int16_t table, int16_t field, FieldDefinition* out) {
    if (field < 1 || field > FieldCountOf(table)) return false;
    return LoadRecordFieldDefinition(StateTableDefinitions(table), field, out);
}

// Folds the older picture type into the current one, so the value switches need one picture case.
// Field types must pass through here before they are compared or switched on.
uint8_t WireType(uint8_t fieldType) {
    return fieldType == uint8_t(FieldType::olderPicture) ? uint8_t(FieldType::picture) : fieldType;
}

// The size is checked before the flag byte is read; a table without definitions, or with a block
// shorter than the header, counts as having no subtables.
bool TableHasSubtables(int16_t table) {
    const Handle definitions = StateTableDefinitions(table);
    if (definitions == 0 || mac::GetHandleSize(definitions) < kTableDefinitionHeaderSize) return false;
    return mac::HandleData(definitions)[offsetof(TableDefinition, hasSubtables)] != 0;
}

// A read-only data file still takes writes while a transaction is open.
bool WritesRefused() { return datafile::TheOpenDataFile().readOnly && !InTransaction(); }

// Numbers from kTransactionRecordBase up belong to the open transaction and are checked against
// its own count, not the table's slots: with a transactionRecordCount of 3, offsets 0 to 2 pass
// and 3 is a bad record. Outside a transaction all such numbers are bad. Below the base, a number
// at or past the slot count gets its own past-the-end code.
int16_t CheckRecordNumber(int16_t table, int32_t record) {
    if (record < 0) return kBadRecordError;
    if (record >= kTransactionRecordBase) {
        const TableSelectionEntry* e = TableEntryOf(table);
        const bool ours = InTransaction() && e != nullptr && record - kTransactionRecordBase < e->transactionRecordCount;
        return ours ? int16_t(0) : kBadRecordError;
    }
    return record < TableSlotCount(table) ? int16_t(0) : kRecordPastEndError;
}

bool RecordStored(int16_t table, int32_t record) {
    if (record >= kTransactionRecordBase) return CheckRecordNumber(table, record) == 0;
    if (record < 0 || record >= TableSlotCount(table)) return false;
    int32_t size = 0;
    // A slot inside the range may still hold no record, so both an address and a size above zero
    // are required.
    return GetRecordAddress(record, table, &size) > 0 && size > 0;
}

// Releases the values that were read but never applied, for example when a later entry of the list
// was refused.
FieldAssignments::~FieldAssignments() {
    for (FieldAssignment& e : entries)
        if (e.hasValue) DisposeWireValue(e.type, e.value);
}

void FieldAssignments::ApplyTo(Handle definitions, Handle buffer) {
    for (FieldAssignment& e : entries) {
        if (!e.hasValue) continue;
        FieldValue old;
        const bool block = IsOutsideDataType(e.type);
        // The old value has to be fetched before the new one overwrites it, or its block could no
        // longer be found and released.
        if (block) GetRecordFieldValue(definitions, buffer, e.field, &old);
        SetRecordFieldValue(definitions, buffer, e.field, e.value);
        MarkRecordFieldChangedBits(buffer, e.field);
        // The old block goes only after the buffer holds the new one, and not when both are the
        // same handle, which would leave the buffer pointing at freed memory.
        if (block && old.handle != 0 && old.handle != e.value.handle) DisposeWireValue(e.type, old);
        e.hasValue = false;  // taken over
    }
}

// Text lives in record blocks and the other outside types in toolbox handles, so the type must be
// the one the value was made with. The handle is cleared afterwards, so a second call on the same
// value does nothing.
void DisposeWireValue(uint8_t type, FieldValue& value) {
    if (value.handle == 0) return;
    if (type == uint8_t(FieldType::text))
        DisposeRecordBlock(value.handle);
    else if (IsOutsideDataType(type))
        mac::DisposeHandle(value.handle);
    value.handle = 0;
}

// The error is preset to short data, so each early return reports that and just a failed
// allocation changes it; it has no meaning when the answer is true.
bool ReadWireValue(const ArgumentReader& a, size_t at, uint8_t type, int16_t alphaLength, FieldValue* out,
                   size_t* used, int16_t* error) {
    *error = kShortRequestData;
    *used = 0;
    switch (FieldType(type)) {
        case FieldType::alpha: {
            if (!a.Has(at, 1) || !a.Has(at + 1, a.Byte(at))) return false;
            const size_t limit = size_t(std::clamp<int16_t>(alphaLength, 0, kMaxAlphaValueLength));
            // Characters beyond the field's length are dropped but still counted as consumed, so
            // the next entry is found: 12 characters sent to a field of length 10 store 10 and use
            // 13 bytes.
            const uint8_t n = uint8_t(std::min<size_t>(a.Byte(at), limit));
            out->alpha[0] = n;
            std::memcpy(out->alpha + 1, a.At(at + 1, n), n);
            *used = 1 + size_t(a.Byte(at));
            return true;
        }
        case FieldType::real:
            if (!a.Has(at, 10)) return false;
            Extended80ToDouble(a.At(at, 10), &out->real);
            *used = 10;
            return true;
        case FieldType::text:
        case FieldType::picture:
        case FieldType::blob: {
            if (!a.Has(at, 4)) return false;
            const int32_t length = a.Long(at);
            if (length < 0 || !a.Has(at + 4, size_t(length))) return false;
            *used = 4 + size_t(length);
            // The short length field cannot hold more than 32767, so a longer block is marked -1:
            // 40000 bytes give -1, 500 give 500.
            out->length = length > 32767 ? int16_t(-1) : int16_t(length);
            out->handle = 0;
            // An empty value is a null handle, with no block allocated.
            if (length == 0) return true;
            // The allocator chosen here must match the release in DisposeWireValue.
            const Handle h = type == uint8_t(FieldType::text) ? NewRecordBlock(length, kRecordTextBlockKind)
                                                               : mac::NewHandle(length);
            if (h == 0) {
                *error = kMemoryError;
                return false;
            }
            std::memcpy(type == uint8_t(FieldType::text) ? CacheHandleData(h) : mac::HandleData(h), a.At(at + 4),
                        size_t(length));
            out->handle = h;
            return true;
        }
        case FieldType::date:
            if (!a.Has(at, 6)) return false;
            std::memcpy(&out->date, a.At(at, 6), 6);
            *used = 6;
            return true;
        case FieldType::boolean:
        case FieldType::integer:
            if (!a.Has(at, 2)) return false;
            out->word = a.Word(at);
            // Any nonzero word becomes 1, so 256 is stored as 1.
            if (type == uint8_t(FieldType::boolean)) out->word = out->word != 0 ? 1 : 0;
            *used = 2;
            return true;
        case FieldType::longInteger:
        case FieldType::time:
            if (!a.Has(at, 4)) return false;
            out->number = a.Long(at);
            *used = 4;
            return true;
        case FieldType::number8:
            if (!a.Has(at, 8)) return false;
            out->number8 = a.Long8(at);
            *used = 8;
            return true;
        default:
            // A type without a value form carries none.
            return true;
    }
}

// Each entry is a field number word, a type byte and the value, so a long integer takes 3 + 4 = 7
// bytes. One or two bytes left over at the end are an error. Entries read before a failure stay in
// the list, which still owns them.
int16_t ReadFieldValueList(const ArgumentReader& a, size_t at, int16_t table, FieldAssignments* out) {
    size_t position = at;
    while (position < a.Size()) {
        if (!a.Has(position, 3)) return kShortRequestData;
        FieldAssignment e;
        e.field = a.Word(position);
        const uint8_t sent = a.Byte(position + 2);
        position += 3;
        FieldDefinition d{};
        if (!DataFieldOf(table, e.field, &d)) return kBadFieldError;
        e.type = WireType(d.type);
        // The sent type must agree with the field's own; the older picture code is also accepted
        // for a picture field.
        if (sent != e.type && !(sent == uint8_t(FieldType::olderPicture) && e.type == uint8_t(FieldType::picture)))
            return kFieldTypeError;
        size_t used = 0;
        int16_t error = 0;
        if (!ReadWireValue(a, position, e.type, d.alphaLength, &e.value, &used, &error)) return error;
        position += used;
        // A sub-table field carries no value and changes nothing.
        e.hasValue = e.type != uint8_t(FieldType::subtable);
        out->entries.push_back(e);
    }
    return 0;
}

void AppendFieldValue(ReplyBytes& out, Handle definitions, Handle buffer, int16_t field, bool longBlockHeader) {
    FieldDefinition d{};
    const uint8_t type = LoadRecordFieldDefinition(definitions, field, &d) ? WireType(d.type) : uint8_t(0);
    FieldValue v;
    GetRecordFieldValue(definitions, buffer, field, &v);
    switch (FieldType(type)) {
        // The extra byte is the length byte in front: 5 characters go out as 6 bytes.
        case FieldType::alpha: out.Bytes(v.alpha, size_t(std::min<uint8_t>(v.alpha[0], kMaxAlphaValueLength)) + 1); break;
        case FieldType::real: {
            uint8_t ext[10];
            DoubleToExtended80(&v.real, ext);
            out.Bytes(ext, 10);
            break;
        }
        case FieldType::text:
        case FieldType::picture:
        case FieldType::blob: {
            if (longBlockHeader) out.Word(type);
            // A null or invalid handle is sent as length 0 with no data, so the reply keeps its
            // form.
            const int32_t size = v.handle != 0 && IsValidCacheHandle(v.handle) ? GetCacheHandleSize(v.handle) : 0;
            out.Long(size);
            if (size > 0) out.Bytes(CacheHandleData(v.handle), size_t(size));
            break;
        }
        case FieldType::date: out.Bytes(&v.date, 6); break;
        case FieldType::boolean:
        case FieldType::integer: out.Word(v.word); break;
        case FieldType::longInteger:
        case FieldType::time: out.Long(v.number); break;
        case FieldType::number8: out.Long8(v.number8); break;
        default: break;
    }
}

// The entry is handed out even when an error code is returned, and may be null, so callers must
// look at the code first.
int16_t MakeChangeableCurrent(int16_t table, TableSelectionEntry** out) {
    TableSelectionEntry* e = TableEntryOf(table);
    *out = e;
    if (e == nullptr) return kMemoryError;
    int32_t record = kNoRecord;
    if (e->currentPosition >= 0 && e->currentPosition < e->recordCount)
        record = GetSelectedRecordNumber(e->currentPosition, table);
    // Loading is skipped when the selected record is already in the buffer, which keeps changes
    // made there. With no selected record, whatever is loaded is used.
    if (record >= 0 && !(e->loaded && e->currentRecord == record)) {
        LoadRecordAsCurrent(record, table, false, false, 0, 0, 0);
        // The entry is looked up again so that the checks below do not rest on a pointer taken
        // before the load.
        e = *out = TableEntryOf(table);
        if (e == nullptr) return kMemoryError;
        if (LoadFailed() || !e->loaded) return LastLoadError() != 0 ? LastLoadError() : kRecordNotFoundError;
    }
    if (!e->loaded || e->recordBuffer == 0) return kNoCurrentRecordError;
    // A loaded record may still be locked elsewhere or loaded read-only, and neither may be
    // changed.
    if (e->lockedElsewhere || e->readOnlyLoad) return kCurrentLockedError;
    return 0;
}

}  // namespace clientserver
