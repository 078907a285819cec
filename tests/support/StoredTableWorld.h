// A real data file with one table (a long, a real, an 8-byte integer, an
// alpha, a sub-table of longs, a text, a blob) whose long and alpha fields
// are indexed, stored and
// read through the engine's own code: the store with its keys, the flush
// with every layer's step, the opening with its index table. Work that must
// start from a fresh process state runs in a forked child (InChild).
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>

#include "database/datafile/DataFileLink.h"
#include "database/datafile/DataSegments.h"
#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheZone.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/RecordLocks.h"
#include "engine/core/StructureEpoch.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexCreation.h"
#include "engine/index/IndexPageFlush.h"
#include "engine/index/IndexSearch.h"
#include "engine/index/IndexTrees.h"
#include "engine/process/ProcessRecords.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/SelectionStart.h"
#include "platform/toolbox/ByteOrder.h"
#include "tests/support/DataFileWorld.h"
#include "tests/support/RecordImageBuilders.h"
#include "toolbox/system/memory/CheckedMemory.h"

class StoredTableWorld {
public:
    static constexpr int16_t kT = 1;
    static constexpr int16_t kLongField = 1, kRealField = 2, kNumber8Field = 3, kAlphaField = 4;
    static constexpr int16_t kSubField = 5, kTextField = 6, kBlobField = 7;
    static constexpr int16_t kLongIndex = 1, kAlphaIndex = 2;
    static constexpr int16_t kAlphaLength = 20;

    explicit StoredTableWorld(const char* name) : fWorld(name) {
        EXPECT_TRUE(fWorld.Ok());
        datafile::SetDataPrefsDocumentMaker(test_support::MakePlainPrefs);
        SubDefinitions() = record_test::MakeDefinitions({{FieldType::longInteger, 0}}, 4);
        Definitions() = record_test::MakeDefinitions({{FieldType::longInteger, 0},
                                                      {FieldType::real, 4},
                                                      {FieldType::number8, 14},
                                                      {FieldType::alpha, 22},
                                                      {FieldType::subtable, 44, SubDefinitions()},
                                                      {FieldType::text, 52},
                                                      {FieldType::blob, 52}},
                                                     52);
        MarkIndexed(kLongField, kLongIndex);
        MarkIndexed(kAlphaField, kAlphaIndex);
        StartRecordTables();
        RecordTableHooks tables;
        tables.runtimeEntry = [](int16_t table) { return table == kT ? &Runtime() : nullptr; };
        tables.purgeCache = [](int32_t amount) { PurgeCache(amount); };
        SetRecordTableHooks(tables);
        Runtime() = TableRuntimeEntry{};
        Runtime().cachedRecordCount = -1;
        RecordStateHooks state;
        state.tableCount = [] { return int16_t(1); };
        state.tableDefinitions = [](int16_t t) { return t == kT ? Definitions() : Handle(0); };
        SetRecordStateHooks(state);
        StartSelections();
        StartIndexes();
        StartIndexPageFlush();
        fPath = fWorld.Path("Clinic.Q7D");
    }
    ~StoredTableWorld() {
        SetCurrentRecordContexts(0);
        ResetSelectionState();
        DropLockDirectories();
        DisposeIndexPageCache();
        for (int16_t i = 1; i <= IndexCount(); ++i) DropIndexAddressMemory(i);
        ResetIndexes();
        DisposeRecordCache(kT);
        DropAddressTableMemory(kT);
        // The store's list of the records being created belongs to the entry.
        if (Runtime().pending.entries) mac::DisposeHandle(Runtime().pending.entries);
        Runtime().pending = {};
        fWorld.Close();
        ResetRecordStore();
        ResetRecordTables();
        ResetRecordCaches();
        ResetCacheFlush();
        ResetCachePurge();
        mac::DisposeHandle(Definitions());
        Definitions() = 0;
        mac::DisposeHandle(SubDefinitions());
        SubDefinitions() = 0;
    }
    StoredTableWorld(const StoredTableWorld&) = delete;
    StoredTableWorld& operator=(const StoredTableWorld&) = delete;

    const std::string& Path() const { return fPath; }
    // The data file at another path (a copy: runs side by side in child
    // processes each open their own).
    void UsePath(const std::string& path) { fPath = path; }
    test_support::DataFileWorld& Files() { return fWorld; }

    // A test puts other definitions here whenever it likes: each access is taken as a change
    // of the structure, so that no definitions kept by the engine outlive it.
    static Handle& Definitions() {
        StructureChanged();
        static Handle h = 0;
        return h;
    }
    static Handle& SubDefinitions() {
        static Handle h = 0;
        return h;
    }
    static TableRuntimeEntry& Runtime() {
        static TableRuntimeEntry runtime{};
        return runtime;
    }

    // A new data file with the table and its two indexes, flushed and
    // closed.
    void CreateFile() {
        ASSERT_EQ(fWorld.Create(fPath), 0);
        fWorld.Close();
        ASSERT_EQ(Open(), 0);
        Handle tables = datafile::TheOpenDataFile().tables;
        ASSERT_NE(tables, 0u);
        mac::SetHandleSize(tables, kTableDirectoryHeaderSize + kTableDirectoryEntrySize);
        std::memset(mac::HandleData(tables) + kTableDirectoryHeaderSize, 0, kTableDirectoryEntrySize);
        mac::StoreLE16(mac::HandleData(tables), 1);
        SetTableFreeHead(kT, kEmptyFreeChain);
        SetTableAddressDirectory(kT, kUnsetDataAddress2);
        SaveTableDirectory();
        ASSERT_EQ(LastToolboxError(), 0);
        ASSERT_EQ(CreateIndexEntry(9, PathOf(kLongField)), kLongIndex);
        ASSERT_EQ(CreateIndexEntry(0, PathOf(kAlphaField)), kAlphaIndex);
        FlushDataCache(true);
        ASSERT_EQ(LastCacheFlushError(), mac::noErr);
        Close();
    }

    // Opens the file as a fresh process would: nothing of this process's
    // caches of the table stays.
    int16_t Open() {
        // The cache and the list of records being created go before the
        // entry that holds them.
        DisposeRecordCache(kT);
        if (Runtime().pending.entries) mac::DisposeHandle(Runtime().pending.entries);
        Runtime() = TableRuntimeEntry{};
        Runtime().cachedRecordCount = -1;
        const int16_t err = fWorld.Open(fPath);
        if (err == 0) LockDirectory(kT, 0);
        return err;
    }
    void Close() { fWorld.Close(); }

    // The values of the record stored n-th.
    static int32_t LongOf(int32_t n) { return n * 7 % 100003; }
    static std::string AlphaOf(int32_t n) { return "Patient " + std::to_string(n % 997); }
    // Every third record has sub-records, every fifth a text, every
    // seventh a blob.
    static std::vector<int32_t> SubOf(int32_t n) {
        if (n % 3 != 0) return {};
        return {n, -n};
    }
    static std::string TextOf(int32_t n) { return n % 5 == 0 ? "Notes on visit " + std::to_string(n) : ""; }
    static std::string BlobOf(int32_t n) { return n % 7 == 0 ? std::string(size_t(n % 50 + 1), char(n)) : ""; }

    // A new record with the values of n, saved; false when the store failed.
    static bool StoreNew(int32_t n) {
        LoadRecordAsCurrent(kNewRecord, kT, false, false, 0, 0, 0);
        TableSelectionEntry& e = *TableEntryOf(kT);
        FieldValue v;
        v.number = LongOf(n);
        SetRecordFieldValue(Definitions(), e.recordBuffer, kLongField, v);
        v.real = n * 0.5;
        SetRecordFieldValue(Definitions(), e.recordBuffer, kRealField, v);
        v.number8 = int64_t(n) << 33;
        SetRecordFieldValue(Definitions(), e.recordBuffer, kNumber8Field, v);
        const std::string alpha = AlphaOf(n);
        FieldValue a;
        a.alpha[0] = uint8_t(alpha.size());
        std::memcpy(a.alpha + 1, alpha.data(), alpha.size());
        SetRecordFieldValue(Definitions(), e.recordBuffer, kAlphaField, a);
        SetOutOfLine(e.recordBuffer, kTextField, TextOf(n));
        SetOutOfLine(e.recordBuffer, kBlobField, BlobOf(n));
        Handle list = 0;
        for (const int32_t value : SubOf(n)) {
            Handle sub = 0;
            NewRecordBuffer(SubDefinitions(), &sub, true);
            FieldValue s;
            s.number = value;
            SetRecordFieldValue(SubDefinitions(), sub, 1, s);
            if (list == 0) {
                list = sub;
            } else {
                mac::StoreLE32(CacheHandleData(list), uint32_t(sub));  // the next sub-record
            }
        }
        if (list != 0) SetSubrecordList(Definitions(), e.recordBuffer, kSubField, list);
        e.modified = 1;
        SaveCurrentRecord(kT, false);
        const bool stored = !StoreFailed();
        // A list set by hand is the setter's to free.
        if (list != 0) {
            SetSubrecordList(Definitions(), TableEntryOf(kT)->recordBuffer, kSubField, 0);
            for (Handle r = list; r != 0;) {
                const Handle next = Handle(mac::LoadLE32(CacheHandleData(r)));
                DisposeRecord(SubDefinitions(), r);
                r = next;
            }
        }
        return stored;
    }

    // The whole record r as stored against the values of n.
    static bool Matches(int32_t r, int32_t n) {
        LoadRecordAsCurrent(r, kT, false, false, 0, 0, 0);
        TableSelectionEntry* e = TableEntryOf(kT);
        if (e == nullptr || !e->loaded || e->recordBuffer == 0 || e->currentRecord != r) return false;
        FieldValue v;
        GetRecordFieldValue(Definitions(), e->recordBuffer, kLongField, &v);
        bool same = v.number == LongOf(n);
        GetRecordFieldValue(Definitions(), e->recordBuffer, kRealField, &v);
        same = same && v.real == n * 0.5;
        GetRecordFieldValue(Definitions(), e->recordBuffer, kNumber8Field, &v);
        same = same && v.number8 == int64_t(n) << 33;
        GetRecordFieldValue(Definitions(), e->recordBuffer, kAlphaField, &v);
        same = same && std::string(reinterpret_cast<const char*>(v.alpha + 1), v.alpha[0]) == AlphaOf(n);
        same = same && OutOfLine(e->recordBuffer, kTextField) == TextOf(n);
        same = same && OutOfLine(e->recordBuffer, kBlobField) == BlobOf(n);
        std::vector<int32_t> subs;
        int32_t walked = 0;
        for (Handle sub = GetSubrecordList(Definitions(), e->recordBuffer, kSubField); sub != 0 && walked < 10;
             sub = Handle(mac::LoadLE32(CacheHandleData(sub))), ++walked) {
            GetRecordFieldValue(SubDefinitions(), sub, 1, &v);
            subs.push_back(v.number);
        }
        same = same && subs == SubOf(n);
        UnloadCurrentRecord(kT);
        return same;
    }

    // The long and alpha fields of record r as stored; false when it
    // cannot be loaded.
    static bool Read(int32_t r, int32_t* number, std::string* alpha) {
        LoadRecordAsCurrent(r, kT, false, false, 0, 0, 0);
        TableSelectionEntry* e = TableEntryOf(kT);
        if (e == nullptr || !e->loaded || e->recordBuffer == 0 || e->currentRecord != r) return false;
        FieldValue v;
        GetRecordFieldValue(Definitions(), e->recordBuffer, kLongField, &v);
        *number = v.number;
        FieldValue a;
        GetRecordFieldValue(Definitions(), e->recordBuffer, kAlphaField, &a);
        alpha->assign(reinterpret_cast<const char*>(a.alpha + 1), a.alpha[0]);
        UnloadCurrentRecord(kT);
        return true;
    }

    // The record of a long key through its index (-1 none).
    static int32_t FindLong(int32_t key) {
        if (!BeginTableIndexAccess(kLongIndex)) return -2;
        IndexKeyRecord k;
        k.type = 9;
        k.integer = key;
        SearchValue value = ScalarSearchValue(k);
        const int32_t record = SearchFieldIndex(&value, kT, false);
        EndTableIndexAccess();
        return record;
    }

    // Every (key, record) of an index in key order, and whether its tree
    // verifies (integer keys as numbers, alpha keys as their text).
    struct Key {
        int64_t number = 0;
        std::string alpha;
        int32_t record = -1;
    };
    static bool AllKeys(int16_t index, std::vector<Key>* out) {
        out->clear();
        if (!BeginTableIndexAccess(index)) return false;
        int32_t count = 0;
        const bool verified = VerifyIndexTree(GetIndexEntry(index)->root, &count);
        const bool collected = Collect(GetIndexEntry(index)->root, out, 0);
        EndTableIndexAccess();
        return verified && collected && int32_t(out->size()) == count;
    }

    // body in a child process; its exit status (0 when no expectation
    // failed), -1 when it did not exit.
    static int InChild(const std::function<void()>& body) {
        const pid_t child = ::fork();
        if (child == 0) {
            body();
            std::fflush(stdout);
            std::fflush(stderr);
            ::_exit(::testing::Test::HasFailure() ? 1 : 0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    static void SetOutOfLine(Handle buffer, int16_t field, const std::string& bytes) {
        if (bytes.empty()) return;
        const Handle h = NewCacheHandle(int32_t(bytes.size()), kRecordTextBlockKind);
        std::memcpy(CacheHandleData(h), bytes.data(), bytes.size());
        FieldValue v;
        v.handle = h;
        v.length = int32_t(bytes.size());
        SetRecordFieldValue(Definitions(), buffer, field, v);
    }
    static std::string OutOfLine(Handle buffer, int16_t field) {
        FieldValue v;
        GetRecordFieldValue(Definitions(), buffer, field, &v);
        if (v.handle == 0 || v.length <= 0) return "";
        return std::string(reinterpret_cast<const char*>(CacheHandleData(v.handle)), size_t(v.length));
    }

private:
    static IndexFieldPath PathOf(int16_t field) {
        IndexFieldPath p;
        p.words[0] = field;
        p.words[1] = kT;
        return p;
    }
    static void MarkIndexed(int16_t field, int16_t index) {
        uint8_t* at = mac::HandleData(Definitions()) + FieldDefinitionOffset(field);
        FieldDefinition d;
        std::memcpy(&d, at, sizeof d);
        d.indexNumber = uint16_t(index);
        d.attributes = kFieldIndexed;
        if (d.type == uint8_t(FieldType::alpha)) d.alphaLength = kAlphaLength;
        std::memcpy(at, &d, sizeof d);
    }
    static bool Collect(int32_t root, std::vector<Key>* out, int32_t depth) {
        if (root == kNoIndexPage) return true;
        if (depth > 40) return false;
        Handle page = 0;
        LoadIndexPage(root, &page);
        if (page == 0) return false;
        IndexPageContents c;
        const bool decoded = DecodeIndexPage(page, &c);
        ReleaseIndexPage(&page);
        if (!decoded || !Collect(c.firstChild, out, depth + 1)) return false;
        for (const IndexKeyRecord& e : c.entries) {
            Key k;
            k.record = e.record;
            if (e.type == 0)
                k.alpha.assign(reinterpret_cast<const char*>(e.alpha + 1), e.alpha[0]);
            else
                k.number = e.integer;
            out->push_back(k);
            if (!Collect(e.child, out, depth + 1)) return false;
        }
        return true;
    }

    test_support::DataFileWorld fWorld;
    std::string fPath;
};
