// The record state world of one table (a long, a real, an 8-byte integer,
// an alpha) with indexes on its fields: the index layer started over the
// world's data file, its pages placed by the world's allocator, and the
// store's reports recorded.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/index/IndexAccess.h"
#include "engine/index/IndexKeys.h"
#include "engine/index/IndexPages.h"
#include "engine/index/IndexTrees.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "tests/support/RecordStateWorld.h"

// Gives index tests a one-table world to store into and reads back what the indexes then hold. A
// test marks a field through IndexField, fills the current record with NewRecord or Load followed
// by SetValues, and saves it itself; Keys then walks the index tree and returns its contents for
// comparison. The reports and hooks live outside the object, so each construction clears the
// former and installs the latter again.
class StoreIndexWorld {
public:
    static constexpr int16_t kT = RecordStateWorld::kTable;
    struct Reported {
        int16_t kind;
        int16_t code;
    };
    static std::vector<Reported>& Reports() {
        static std::vector<Reported> reports;
        return reports;
    }

    StoreIndexWorld() {
        Reports().clear();
        SetTableFreeHead(kT, kEmptyFreeChain);
        ResetIndexes();
        StartRecordTables();
        StartIndexes();
        IndexHooks hooks;
        hooks.inTransaction = [] { return false; };
        // The data file hooks are looked up at each call, so a test that replaces them also
        // governs where index pages go. A refusal becomes -1.
        hooks.allocateSpace = [](int32_t size) {
            uint32_t address = 0;
            return GetDataFileHooks().allocateSpace(size, &address) ? int32_t(address) : -1;
        };
        // Released index space is not handed back to the world's allocator.
        hooks.freeSpace = [](int32_t, int32_t) {};
        SetIndexHooks(hooks);
        // Starts from the hooks in force, so only the error report is replaced.
        RecordTableHooks table = GetRecordTableHooks();
        table.reportDatabaseError = [](int16_t kind, int16_t code, int16_t, int32_t) {
            Reports().push_back({kind, code});
        };
        SetRecordTableHooks(table);
    }
    ~StoreIndexWorld() {
        TableRuntimeEntry& runtime = AddressTableWorld::World().runtime;
        if (runtime.pending.entries) mac::DisposeHandle(runtime.pending.entries);
        runtime.pending = PendingRecordList{};
        DisposeIndexPageCache();
        // Index numbers start at 1; this runs before the reset, while the entries can still be
        // counted.
        for (int16_t i = 1; i <= IndexCount(); ++i) DropIndexAddressMemory(i);
        ResetIndexes();
    }
    StoreIndexWorld(const StoreIndexWorld&) = delete;
    StoreIndexWorld& operator=(const StoreIndexWorld&) = delete;

    // An index on a field of the table, marked in its definition.
    static int16_t IndexField(int16_t field, bool unique) {
        FieldDefinition d;
        uint8_t* at = mac::HandleData(RecordStateWorld::Definitions()) + FieldDefinitionOffset(field);
        std::memcpy(&d, at, sizeof d);
        IndexFieldPath path;
        path.words[0] = field;
        path.words[1] = kT;
        const int16_t index = AddIndexEntry(d.type, d.alphaLength, path);
        d.indexNumber = uint16_t(index);
        // Replaces the whole attribute word and leaves out the to-build mark. Records stored
        // earlier get no key here; a test that needs one adds it.
        d.attributes = uint16_t(kFieldIndexed | (unique ? kFieldUnique : 0));
        std::memcpy(at, &d, sizeof d);
        return index;
    }

    // Every (key, record) of an index in key order; integer keys.
    static std::vector<std::pair<int64_t, int32_t>> Keys(int16_t index) {
        std::vector<std::pair<int64_t, int32_t>> out;
        EXPECT_TRUE(BeginTableIndexAccess(index));
        int32_t count = 0;
        // The tree's own count is checked against the walk below, so an entry that either one
        // misses fails the test.
        EXPECT_TRUE(VerifyIndexTree(GetIndexEntry(index)->root, &count));
        Collect(GetIndexEntry(index)->root, &out, 0);
        EndTableIndexAccess();
        EXPECT_EQ(int32_t(out.size()), count);
        return out;
    }

    static TableSelectionEntry& E() { return *TableEntryOf(kT); }

    static void NewRecord(int32_t number, const std::string& alpha = "") {
        LoadRecordAsCurrent(kNewRecord, kT, false, false, 0, 0, 0);
        SetValues(number, alpha);
    }
    static void Load(int32_t record) {
        LoadRecordAsCurrent(record, kT, false, false, 0, 0, 0);
        E().lockedElsewhere = 0;  // the scheduler's own fiber holds no locks
    }
    static void SetValues(int32_t number, const std::string& alpha) {
        FieldValue v;
        v.number = number;
        SetRecordFieldValue(RecordStateWorld::Definitions(), E().recordBuffer, RecordStateWorld::kLongField, v);
        FieldValue a;
        // The length byte comes first: "abc" is held as 3, 'a', 'b', 'c'.
        a.alpha[0] = uint8_t(alpha.size());
        std::memcpy(a.alpha + 1, alpha.data(), alpha.size());
        SetRecordFieldValue(RecordStateWorld::Definitions(), E().recordBuffer, RecordStateWorld::kAlphaField, a);
        // The buffer was written directly, so the change is flagged by hand.
        E().modified = 1;
    }

private:
    static void Collect(int32_t root, std::vector<std::pair<int64_t, int32_t>>* out, int32_t depth) {
        // The depth limit ends the walk even if damaged child links form a loop.
        if (root == kNoIndexPage || depth > 40) return;
        Handle page = 0;
        LoadIndexPage(root, &page);
        IndexPageContents c;
        ASSERT_TRUE(DecodeIndexPage(page, &c));
        ReleaseIndexPage(&page);
        // Keys below the first entry come first, then each entry followed by its child, which
        // yields key order.
        Collect(c.firstChild, out, depth + 1);
        for (const IndexKeyRecord& e : c.entries) {
            // An alpha key is represented by its length alone, so "abc" in record 0 gives (3, 0)
            // and equally long values look the same.
            out->emplace_back(e.type == 0 ? int64_t(e.alpha[0]) : e.integer, e.record);
            Collect(e.child, out, depth + 1);
        }
    }

    // Built before the constructor's body and destroyed after the destructor's, so both can use
    // the record tables.
    RecordStateWorld fRecords;
};
