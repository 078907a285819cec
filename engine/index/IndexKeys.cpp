// Index keys of records (see IndexKeys.h).
#include "engine/index/IndexKeys.h"

#include <algorithm>
#include <cstring>

#include "engine/index/IndexTrees.h"
#include "engine/records/TableDefinition.h"

namespace {

// A damaged sub-record chain ends here rather than looping.
constexpr int32_t kMaxSubrecordsWalked = 1 << 24;

bool FieldDefinitionOf(Handle definitions, int32_t field, FieldDefinition* out) {
    if (definitions == 0 || field < 1) return false;
    const int32_t size = mac::GetHandleSize(definitions);
    if (size < kTableDefinitionHeaderSize) return false;
    TableDefinition t;
    std::memcpy(&t, mac::HandleData(definitions), sizeof t);
    if (field > t.fieldCount || FieldDefinitionOffset(field) + kFieldDefinitionRecordSize > size) return false;
    std::memcpy(out, mac::HandleData(definitions) + FieldDefinitionOffset(field), sizeof *out);
    return true;
}

using KeyStep = void (*)(const IndexKeyRecord& key, int32_t record);

// steps[0] is a field of definitions; with depth > 0 it is a sub-table
// field whose sub-records take the rest of the steps.
void WalkKeys(Handle definitions, Handle buffer, const int16_t* steps, int32_t depth, int32_t record, KeyStep step) {
    FieldDefinition field;
    if (buffer == 0 || !FieldDefinitionOf(definitions, steps[0], &field)) return;
    FieldValue value;
    GetRecordFieldValue(definitions, buffer, steps[0], &value);
    if (depth == 0) {
        const IndexEntry* entry = GetIndexEntry(CurrentIndexAccess().index);
        if (entry != nullptr) step(FieldIndexKey(value, entry->keyType), record);
        return;
    }
    if (field.type != uint8_t(FieldType::subtable)) return;
    const Handle subDefinitions = SubtableDefinitionsOf(field);
    // The list of all sub-records, wherever the buffer keeps it.
    Handle sub = GetSubrecordList(definitions, buffer, steps[0]);
    if (sub == 0) sub = value.handle;
    for (int32_t n = 0; sub != 0 && n < kMaxSubrecordsWalked; ++n) {
        if (mac::GetHandleSize(sub) < kRecordHeaderSize) return;
        WalkKeys(subDefinitions, sub, steps + 1, depth - 1, record, step);
        RecordBufferHeader h;
        std::memcpy(&h, mac::HandleData(sub), sizeof h);
        sub = h.next;
    }
}

void ForEachKey(Handle definitions, Handle buffer, const IndexFieldPath& path, int32_t record, KeyStep step) {
    // The first step, then the further steps of the sub-table levels.
    const int32_t depth = std::clamp<int32_t>(path.Depth(), 0, 5);
    int16_t steps[6] = {path.Field()};
    for (int32_t i = 0; i < depth; ++i) steps[i + 1] = path.words[3 + i];
    WalkKeys(definitions, buffer, steps, depth, record, step);
}

}  // namespace

IndexKeyRecord FieldIndexKey(const FieldValue& value, uint8_t keyType) {
    IndexKeyRecord key;
    key.type = keyType;
    switch (keyType) {
        case 0: {
            const uint8_t n = std::min<uint8_t>(value.alpha[0], kMaxAlphaKey);
            key.alpha[0] = n;
            std::memcpy(key.alpha + 1, value.alpha + 1, n);
            break;
        }
        case 1: key.real = value.real; break;
        case 4:
            key.date[0] = value.date.day;
            key.date[1] = value.date.month;
            key.date[2] = value.date.year;
            break;
        case 6:
        case 8: key.integer = value.word; break;
        case 9:
        case 11: key.integer = value.number; break;
        case 25: key.integer = value.number8; break;
        default: break;
    }
    return key;
}

int32_t FieldIndexNumber(Handle definitions, int32_t field) {
    FieldDefinition f;
    if (!FieldDefinitionOf(definitions, field, &f) || !IndexableFieldType(f.type)) return -1;
    if ((f.attributes & kFieldIndexed) == 0 || (f.attributes & kFieldIndexToBuild) != 0) return -1;
    return f.indexNumber;
}

void AddRecordIndexKeys(Handle definitions, Handle buffer, const IndexFieldPath& path, int32_t record) {
    ForEachKey(definitions, buffer, path, record, [](const IndexKeyRecord& k, int32_t r) { AddIndexKey(k, r); });
}

void DeleteRecordIndexKeys(Handle definitions, Handle buffer, const IndexFieldPath& path, int32_t record) {
    ForEachKey(definitions, buffer, path, record, [](const IndexKeyRecord& k, int32_t r) { DeleteIndexKey(k, r); });
}
