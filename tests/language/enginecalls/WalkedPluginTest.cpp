// The test plug-in found by the plug-in walk in a bundle, initialised by the
// package table and calling the engine through the entry the program
// exports with the id it was handed: it creates 100 records of every field
// type (1, 18, 2), reads them back (8, 3, 17), and sorts (13) and queries
// (14) with criteria after its block; the orders and the found records are
// those the engine's own sort and a plain filter give. Made by one process in
// a data file of their own, flushed and closed, the records are read back
// whole by another that opens the file again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "database/packages/PackageTable.h"
#include "database/packages/PluginLoader.h"
#include "database/structure/StructureState.h"
#include "engine/objects/EngineBlock.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordStore.h"
#include "engine/selection/Selections.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/FieldRequests.h"
#include "language/enginecalls/RecordRequests.h"
#include "language/enginecalls/RequestSearches.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/BuildTree.h"
#include "tests/support/RecordStateWorld.h"
#include "tests/support/StoredTableWorld.h"
#include "tests/support/PluginBundles.h"
#include "tests/support/TempFolder.h"

namespace fs = std::filesystem;

namespace walked_plugin_test {

constexpr int16_t kTable = RecordStateWorld::kTable;
constexpr int16_t kPackageId = 12100;
constexpr int32_t kRecords = 100;
constexpr int16_t kIntegerField = 7;

std::string gPluginFolder;

// What the plug-in asks of the host's handle manager.
struct HostHandles {
    uint32_t (*newHandle)(const void* bytes, int32_t size);
    const uint8_t* (*handleBytes)(uint32_t handle, int32_t* size);
};
const HostHandles kHost = {
    [](const void* bytes, int32_t size) {
        Handle h = 0;
        mac::PtrToHand(bytes, &h, size);
        return uint32_t(h);
    },
    [](uint32_t handle, int32_t* size) -> const uint8_t* {
        if (!mac::IsValidHandle(Handle(handle))) return nullptr;
        *size = mac::GetHandleSize(Handle(handle));
        return mac::HandleData(Handle(handle));
    },
};

// Every field type: alpha (20 characters), real, text, picture, date,
// boolean, integer, long integer, time, 8-byte integer and BLOB.
Handle EveryTypeDefinitions() {
    const Handle h = record_test::MakeDefinitions({{FieldType::alpha, 0},
                                                   {FieldType::real, 22},
                                                   {FieldType::text, 0},
                                                   {FieldType::picture, 0},
                                                   {FieldType::date, 32},
                                                   {FieldType::boolean, 38},
                                                   {FieldType::integer, 40},
                                                   {FieldType::longInteger, 42},
                                                   {FieldType::time, 46},
                                                   {FieldType::number8, 50},
                                                   {FieldType::blob, 0}},
                                                  58);
    FieldDefinition alpha{};
    std::memcpy(&alpha, mac::HandleData(h) + FieldDefinitionOffset(1), sizeof alpha);
    alpha.alphaLength = 20;
    std::memcpy(mac::HandleData(h) + FieldDefinitionOffset(1), &alpha, sizeof alpha);
    return h;
}

int16_t SaveThroughWritePath(int16_t table) {
    ClearStoreError();
    SaveCurrentRecord(table, false);
    if (!StoreFailed()) return 0;
    return LastStoreError() != 0 ? LastStoreError() : int16_t(-1);
}

// folder/Walk.bundle/Contents/Linux/Walk.q7x and Walk.rsr ('QBNX' and its
// command list).
void MakeBundle(const std::string& folder) {
    test_support::MakePluginBundle(folder, "Walk", Q7_TEST_PLUGIN, kPackageId,
                                   {"Make(&I;&L)", "Check(&I;&L;&L)", "Sort(&L)", "Find(&L)"});
}

// The plug-in walked and initialised over a structure of one table of
// every field type, kept in the world a fixture below holds.
class PluginWalk : public ::testing::Test {
protected:
    // The structure of the table of these definitions, the field requests'
    // search and the save through the write path, then the plug-in walk.
    void Start(Handle definitions) {
        fList = mac::NewHandleClear(TableListSize(1));
        const int16_t one = 1;
        std::memcpy(mac::HandleData(fList), &one, 2);
        structure::SetTableList(fList);
        ASSERT_TRUE(structure::MakeTableRuntimeArray(1));
        structure::SetTableDefinitions(kTable, definitions);
        SetTableFreeHead(kTable, kEmptyFreeChain);
        SetFieldRequestHooks(EngineSearchRequestHooks());
        RecordRequestHooks records;
        records.saveRecord = &SaveThroughWritePath;
        SetRecordRequestHooks(records);

        ASSERT_TRUE(fRoot.Ok());
        gPluginFolder = fRoot.Join("Plugins");
        MakeBundle(gPluginFolder);
        packages::ResetPackageTable();
        packages::ResetPluginLoader();
        packages::PackageHooks hooks;
        hooks.databaseOpen = [] { return true; };
        hooks.engineCall = [](int16_t selector, void* block) {
            ExecuteEngineCall(selector, static_cast<EngineBlock*>(block));
        };
        packages::SetPackageHooks(hooks);
        packages::PluginLoaderHooks loader;
        loader.pluginFolder = [](int16_t kind) {
            return kind == packages::kApplicationPluginsKind ? gPluginFolder : std::string();
        };
        packages::SetPluginLoaderHooks(loader);
        ASSERT_TRUE(packages::LoadAllPackages());
        packages::CallPackages(packages::kSelectorInit, 0);
        for (int16_t i = 1; i <= packages::PackageCount(); ++i)
            if (packages::GetPackage(i)->packageId == kPackageId) fEntry = packages::PackageEntryOf(i);
        ASSERT_NE(fEntry, nullptr);
    }
    // The pending records' list of the write path, freed with the table.
    void Stop(TableRuntimeEntry& runtime) {
        packages::ResetPackageTable();
        packages::ResetPluginLoader();
        SetFieldRequestHooks(FieldRequestHooks());
        SetRecordRequestHooks(RecordRequestHooks());
        structure::ClearStructureState();
        mac::DisposeHandle(fList);
        if (runtime.pending.entries) mac::DisposeHandle(runtime.pending.entries);
        runtime.pending = PendingRecordList{};
    }

    int32_t Command(int32_t selector, std::vector<void*> slots) {
        void* data = nullptr;
        int32_t answer = -1;
        fEntry(selector, slots.data(), &data, &answer);
        return answer;
    }
    int32_t Make() {
        int16_t table = kTable;
        int32_t count = kRecords;
        return Command(1, {&table, &count, const_cast<HostHandles*>(&kHost)});
    }
    // The records of the selection as the plug-in reads them, and how many
    // of them hold every value they were made with.
    std::vector<int32_t> Check(int32_t* whole) {
        int16_t table = kTable;
        int32_t capacity = kRecords;
        std::vector<int32_t> seen(static_cast<size_t>(kRecords), -1);
        *whole = Command(2, {&table, seen.data(), &capacity, const_cast<HostHandles*>(&kHost)});
        seen.resize(size_t(TableEntryOf(kTable)->recordCount));
        return seen;
    }
    int32_t Criterion(int32_t selector, uint8_t operation, int32_t value) {
        const Handle h = mac::NewHandleClear(kFirstCriterionOffset + kCriterionSize);
        mac::HLock(h);
        int16_t table = kTable;
        const int32_t answer = Command(selector, {mac::HandleData(h), &table, &operation, &value});
        mac::DisposeHandle(h);
        return answer;
    }
    static void SelectAll() {
        ResizeSelection(kTable, kRecords);
        for (int32_t i = 0; i < kRecords; ++i) SetSelectedRecordNumber(i, kTable, i);
    }
    static std::vector<int32_t> Made() {
        std::vector<int32_t> made(static_cast<size_t>(kRecords));
        for (int32_t i = 0; i < kRecords; ++i) made[size_t(i)] = i;
        return made;
    }

    TempFolder fRoot{"walked-plugin"};
    Handle fList = 0;
    packages::PackageEntryFunction* fEntry = nullptr;
};

// The records in the record-state world's data file.
class WalkedPlugin : public PluginWalk {
protected:
    void SetUp() override {
        // The query reads the records' images through the address tables.
        StartRecordTables();
        mac::DisposeHandle(RecordStateWorld::Definitions());
        RecordStateWorld::Definitions() = EveryTypeDefinitions();
        Start(RecordStateWorld::Definitions());
    }
    void TearDown() override { Stop(AddressTableWorld::World().runtime); }

    RecordStateWorld fWorld;
};

// The records in a data file of their own, flushed, closed and opened again.
class WalkedPluginOnDisk : public PluginWalk {
protected:
    void SetUp() override {
        mac::DisposeHandle(StoredTableWorld::Definitions());
        StoredTableWorld::Definitions() = EveryTypeDefinitions();
        CreateFile();
        Start(StoredTableWorld::Definitions());
    }
    void TearDown() override { Stop(StoredTableWorld::Runtime()); }

    // A new data file of the one table, flushed and closed.
    void CreateFile() {
        ASSERT_EQ(fWorld.Files().Create(fWorld.Path()), 0);
        fWorld.Files().Close();
        ASSERT_EQ(fWorld.Open(), 0);
        const Handle tables = datafile::TheOpenDataFile().tables;
        ASSERT_NE(tables, 0u);
        mac::SetHandleSize(tables, kTableDirectoryHeaderSize + kTableDirectoryEntrySize);
        std::memset(mac::HandleData(tables) + kTableDirectoryHeaderSize, 0, kTableDirectoryEntrySize);
        mac::StoreLE16(mac::HandleData(tables), 1);
        SetTableFreeHead(kTable, kEmptyFreeChain);
        SetTableAddressDirectory(kTable, kUnsetDataAddress2);
        SaveTableDirectory();
        ASSERT_EQ(LastToolboxError(), 0);
        FlushDataCache(true);
        ASSERT_EQ(LastCacheFlushError(), mac::noErr);
        fWorld.Close();
    }

    StoredTableWorld fWorld{"walked-plugin-disk"};
};

int32_t LongOf(int32_t i) { return (i * 37) % 100; }

TEST_F(WalkedPlugin, CreatesEveryFieldTypeReadsBackSortsAndQueries) {
    ASSERT_EQ(Make(), 0);
    EXPECT_EQ(TableSlotCount(kTable), kRecords);

    // Every record, as the language's all-records gives them, holds its values.
    SelectAll();
    int32_t whole = 0;
    const std::vector<int32_t> made = Made();
    EXPECT_EQ(Check(&whole), made);
    EXPECT_EQ(whole, kRecords);

    // Sorted descending on the long field: the order the engine's own sort
    // of the selection gives.
    EXPECT_EQ(Criterion(3, 5, 0), 0);
    std::vector<int32_t> sorted = made;
    std::stable_sort(sorted.begin(), sorted.end(), [](int32_t a, int32_t b) { return LongOf(a) > LongOf(b); });
    EXPECT_EQ(Check(&whole), sorted);
    EXPECT_EQ(whole, kRecords);

    // The query of the long field below 10: those records, in record order.
    EXPECT_EQ(Criterion(4, 5, 10), 0);
    std::vector<int32_t> below;
    for (int32_t i = 0; i < kRecords; ++i)
        if (LongOf(i) < 10) below.push_back(i);
    EXPECT_EQ(Check(&whole), below);
    EXPECT_EQ(whole, int32_t(below.size()));
}

}  // namespace walked_plugin_test

namespace walked_plugin_test {

TEST_F(WalkedPluginOnDisk, ItsRecordsAreReadBackAfterAFlushAndAReopen) {
    // A process of its own makes the records, flushes them and closes the file.
    const auto make = [&] {
        ASSERT_EQ(fWorld.Open(), 0);
        ASSERT_EQ(Make(), 0);
        ASSERT_EQ(TableSlotCount(kTable), kRecords);
        UnloadCurrentRecord(kTable);
        FlushDataCache(true);
        ASSERT_EQ(LastCacheFlushError(), mac::noErr);
        fWorld.Close();
    };
    ASSERT_EQ(StoredTableWorld::InChild(make), 0);

    // Opened again here, where none of them was ever in memory: every record
    // holds every value it was made with, and the query finds its records.
    ASSERT_EQ(fWorld.Open(), 0);
    ASSERT_EQ(TableSlotCount(kTable), kRecords);
    SelectAll();
    int32_t whole = 0;
    EXPECT_EQ(Check(&whole), Made());
    EXPECT_EQ(whole, kRecords);
    EXPECT_EQ(Criterion(4, 5, 10), 0);
    std::vector<int32_t> below;
    for (int32_t i = 0; i < kRecords; ++i)
        if (LongOf(i) < 10) below.push_back(i);
    EXPECT_EQ(Check(&whole), below);
    EXPECT_EQ(whole, int32_t(below.size()));
    UnloadCurrentRecord(kTable);
    fWorld.Close();
}

}  // namespace walked_plugin_test
