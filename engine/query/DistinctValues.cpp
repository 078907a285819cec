// The distinct values of a field over a selection (see DistinctValues.h).
#include "engine/query/DistinctValues.h"

#include <algorithm>
#include <cstring>

#include "engine/cache/CacheZone.h"
#include "engine/core/TextComparison.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexKeys.h"
#include "engine/index/IndexSearch.h"
#include "engine/index/IndexTrees.h"
#include "engine/query/AutomaticRelationsSelections.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/BitTables.h"
#include "engine/selection/EngineStop.h"
#include "engine/selection/Selections.h"

namespace {

// Lists the distinct values of a field over a selection by gathering keys from two sources and
// merging them. Where the index pays, WalkDistinctIndex collects the keys of records whose stored
// state still holds and sets the others apart; DistinctValueReader then reads those one by one
// into keys of the same kind. Without a walk every selected record is read that way. A final sort
// and removal of equal neighbours joins both sources, so neither has to avoid values the other
// already gave.
constexpr int16_t kDistinctNotListable = -1;

// Alpha and text share key type 0, so both are compared as text; every other accepted type serves
// as its own key type. A refused type leaves keyType unset.
bool DistinctKeyType(uint8_t fieldType, uint8_t* keyType) {
    switch (FieldType(fieldType)) {
        case FieldType::alpha:
        case FieldType::text: *keyType = 0; return true;
        case FieldType::real:
        case FieldType::date:
        case FieldType::boolean:
        case FieldType::integer:
        case FieldType::longInteger:
        case FieldType::time:
        case FieldType::number8: *keyType = fieldType; return true;
        default: return false;
    }
}

// Reads single records as index keys. The definitions handle is only borrowed and must stay valid
// as long as the reader is used.
struct DistinctValueReader {
    int16_t table;
    int16_t field;
    Handle definitions;
    uint8_t fieldType;
    uint8_t keyType;

    IndexKeyRecord KeyOf(Handle buffer) const {
        FieldValue v;
        GetRecordFieldValue(definitions, buffer, field, &v);
        if (fieldType == uint8_t(FieldType::text)) {
            // The length is bounded three ways: by the value's own length, by the block that
            // really holds it and by the longest alpha key. An empty or absent text gives length 0
            // and so an empty key, not a skipped record.
            const int32_t n = v.handle != 0 && v.length > 0
                                  ? std::min<int32_t>({v.length, GetCacheHandleSize(v.handle), kMaxAlphaKey})
                                  : 0;
            v.alpha[0] = uint8_t(n);
            if (n > 0) std::memcpy(v.alpha + 1, CacheHandleData(v.handle), size_t(n));
        }
        IndexKeyRecord key = FieldIndexKey(v, keyType);
        // The result stands for a value and not for a place in the index, so it names no record
        // and no child page.
        key.record = key.child = -1;
        return key;
    }

    // The record's key; false when it cannot be read. The current record
    // counts with what it holds in memory.
    bool Read(int32_t record, IndexKeyRecord* key) const {
        TableSelectionEntry* e = TableEntryOf(table);
        if (e == nullptr) return false;
        if (e->loaded && e->recordBuffer != 0 && e->currentRecord == record) {
            *key = KeyOf(e->recordBuffer);
            return true;
        }
        // Reading a record apart must leave no trace: the error words and the entry's two flags
        // are saved here and put back afterwards, so a record that cannot be read is simply left
        // out of the list.
        const RecordErrorWords saved = RecordErrors();
        const uint8_t lockedElsewhere = e->lockedElsewhere, missing = e->missing;
        Handle buffer = 0;
        FetchRecordBuffer(definitions, &buffer, record, table, false);
        // The failure is looked at before the saved error words return, since restoring them would
        // hide it.
        const bool read = buffer != 0 && !LoadFailed();
        if (read) *key = KeyOf(buffer);
        if (buffer != 0) DisposeRecord(definitions, buffer);
        // The entry is looked up again because the pointer taken before the fetch may no longer
        // hold.
        if ((e = TableEntryOf(table)) != nullptr) {
            e->lockedElsewhere = lockedElsewhere;
            e->missing = missing;
        }
        RecordErrors() = saved;
        return read;
    }
};

std::vector<int32_t> DistinctSelectedRecords(int16_t table) {
    const TableSelectionEntry* e = TableEntryOf(table);
    std::vector<int32_t> records(size_t(e ? std::max(e->recordCount, 0) : 0));
    // The vector is made as large as the selection, then cut to the numbers really read; a
    // negative answer leaves it empty.
    if (!records.empty()) records.resize(size_t(std::max(ReadSelectedRecordNumbers(table, 0, records), 0)));
    return records;
}

// The index walk over the selection's records the data file holds as they
// are; the others (changed or created by the transaction) go to apart.
// False when the walk could not run.
bool WalkDistinctIndex(int16_t table, int16_t index, std::vector<IndexKeyRecord>* out, std::vector<int32_t>* apart) {
    Handle records = 0, transaction = 0;
    int32_t count = 0;
    if (!SelectionBitTables(table, &records, &transaction, &count)) return false;
    if (InTransaction()) {
        const int32_t bits = TableBitCount(table);
        for (const int32_t r : TransactionRecordNumbers(table, false)) {
            // The range is tested first so that TestBit never reads past the table. Records
            // outside the selection have no bit and are passed over.
            if (r >= bits || !TestBit(CacheHandleData(records), r)) continue;
            ClearBit(CacheHandleData(records), r);
            apart->push_back(r);
        }
        for (int32_t i = transaction ? NextSetBit(transaction, 0, int16_t(-table)) : -1; i >= 0;
             i = NextSetBit(transaction, i + 1, int16_t(-table)))
            apart->push_back(kTransactionRecordBase + i);
    }
    // The current record counts with what it holds in memory.
    if (const TableSelectionEntry* e = TableEntryOf(table);
        e && e->loaded && e->recordBuffer != 0 && e->currentRecord >= 0 && e->currentRecord < TableBitCount(table) &&
        TestBit(CacheHandleData(records), e->currentRecord)) {
        // A current record the transaction changed has already lost its bit above, so it is not
        // added a second time.
        ClearBit(CacheHandleData(records), e->currentRecord);
        apart->push_back(e->currentRecord);
    }
    // Counted only now, after the clearing, so that the number matches the bits handed to the
    // walk.
    const int32_t walked = CountBitTable(records, table);
    bool ran = false;
    if (BeginTableIndexAccess(index)) {
        // No transaction table is passed: the transaction's own records are all in apart and will
        // be read from their contents.
        CollectDistinctKeys(records, 0, walked, out);
        ran = !IndexIOError();
        EndTableIndexAccess();
    }
    DisposeRecordBlock(records);
    if (transaction) DisposeRecordBlock(transaction);
    return ran;
}

}  // namespace

int16_t DistinctSelectionValues(int16_t table, int16_t field, std::vector<IndexKeyRecord>* out) {
    out->clear();
    const Handle definitions = StateTableDefinitions(table);
    FieldDefinition d;
    uint8_t keyType = 0;
    if (definitions == 0 || TableEntryOf(table) == nullptr || !LoadRecordFieldDefinition(definitions, field, &d) ||
        !DistinctKeyType(d.type, &keyType))
        return kDistinctNotListable;
    const DistinctValueReader reader{table, field, definitions, d.type, keyType};
    const int32_t selected = TableEntryOf(table)->recordCount;
    // A text field is never walked by index; -1 sends it to reading its records.
    const int32_t index = d.type == uint8_t(FieldType::text) ? -1 : FieldIndexNumber(definitions, field);
    std::vector<int32_t> apart;
    const bool walk =
        index > 0 && selected > 0 && int64_t(selected) * kDistinctIndexShare >= int64_t(CountTableRecords(table));
    if (!walk || !WalkDistinctIndex(table, int16_t(index), out, &apart)) {
        // A walk that failed may have left some keys in out and some records in apart. Both are
        // replaced, so that the whole selection is read from the start.
        out->clear();
        apart = DistinctSelectedRecords(table);
    }
    int32_t seen = 0;
    for (const int32_t r : apart) {
        IndexKeyRecord key;
        if (reader.Read(r, &key)) out->push_back(key);
        // Gives way after every 256 records, counting those that could not be read.
        if ((++seen & 255) == 0) YieldInWalk();
    }
    const auto before = [](const IndexKeyRecord& a, const IndexKeyRecord& b) {
        return CompareIndexKey(a, b, -1, true) == kTextBefore;
    };
    const auto same = [](const IndexKeyRecord& a, const IndexKeyRecord& b) {
        return CompareIndexKey(a, b, -1, true) == kTextsEqual;
    };
    // Keys read one by one stand after those of the index, so the whole list is sorted before
    // equal neighbours are removed. Both steps use the same comparison, which guarantees that
    // equal values lie side by side.
    std::stable_sort(out->begin(), out->end(), before);
    out->erase(std::unique(out->begin(), out->end(), same), out->end());
    return 0;
}
