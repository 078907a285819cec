// The index keys of a record: the key of an indexed field read from a
// record buffer, and the keys of a record added to (or removed from) the
// index under access; an index on a field of a sub-table takes one key a
// sub-record.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "engine/index/IndexAccess.h"
#include "engine/index/IndexPages.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordImages.h"

// The key of a field value for an index of this key type (alpha: at most
// 80 characters).
IndexKeyRecord FieldIndexKey(const FieldValue& value, uint8_t keyType);

// The field's index number when it is of an indexable type and marked
// indexed without a build pending; else -1.
int32_t FieldIndexNumber(Handle definitions, int32_t field);

// Adds (removes) the keys of the record in buffer for the index on path,
// which must be under access; definitions are the record's table's.
void AddRecordIndexKeys(Handle definitions, Handle buffer, const IndexFieldPath& path, int32_t record);
void DeleteRecordIndexKeys(Handle definitions, Handle buffer, const IndexFieldPath& path, int32_t record);
// The same keys appended to out (each with its record), the index left as
// it is: what a build lays out.
void CollectRecordIndexKeys(Handle definitions, Handle buffer, const IndexFieldPath& path, int32_t record,
                            std::vector<IndexKeyRecord>* out);

// The store's index side, installed in the record store by StartIndexes:
// the keys of a record's changed indexed fields replaced (stored is the
// record as stored, 0 for a new one: every key added), its unique values
// checked against the other records, the keys of a packed image (no cache
// header) added, and the indexed fields counted. False on an index error or
// a duplicate value, which is reported.
bool ReplaceRecordIndexKeys(int16_t table, Handle definitions, Handle buffer, Handle stored, int32_t record);
bool CheckUniqueValues(int16_t table, Handle definitions, Handle buffer, int32_t record);
bool AddImageIndexKeys(int16_t table, int32_t record, std::span<const uint8_t> image);
int16_t CountIndexedFields(Handle definitions);
// Every key of the record removed (a record leaving its table).
bool RemoveRecordIndexKeys(int16_t table, Handle definitions, Handle buffer, int32_t record);

// Keys in the tree's own order: by key, equal keys by record number. The
// keys are large records: their places are sorted, then each is moved once.
void SortKeysInTreeOrder(std::vector<IndexKeyRecord>& keys);

// The keys of several records leaving their table, gathered index by index
// and removed in each index's key order: the removals then walk along each
// index, its pages met one after another, instead of descending to a page
// anywhere for each record in turn.
class IndexKeyRemoval {
public:
    explicit IndexKeyRemoval(int16_t table) : fTable(table) {}
    // The record's keys (from its buffer) gathered; no index changed yet.
    void Gather(Handle definitions, Handle buffer, int32_t record);
    // The same read from the record's stored image (no cache header),
    // which is not unpacked: false, nothing gathered, where a key needs the
    // record unpacked (a field under a sub-table, an image not plain).
    bool GatherStored(Handle definitions, std::span<const uint8_t> image, int32_t record);
    // Every gathered key removed, and the gathering emptied; false when an
    // index reported an error (the removal goes on with the other keys).
    bool RemoveAll();

private:
    struct IndexKeys {
        int16_t index = 0;
        std::vector<IndexKeyRecord> keys;
    };
    // An indexed field of the record itself, read from its image.
    struct StoredField {
        int32_t field;
        uint8_t type;
        uint8_t keyType;
        size_t slot;  // in fIndexes
    };
    IndexKeys& KeysOf(int16_t index);
    void PlanStoredFields(Handle definitions);
    int16_t fTable;
    std::vector<IndexKeys> fIndexes;
    Handle fPlanned = 0;  // the definitions fStored was made for
    bool fStoredReadable = false;
    std::vector<StoredField> fStored;
    std::vector<IndexKeyRecord> fRead;
    PlainImageOpener fOpener;
};
void InstallRecordStoreIndexing();
