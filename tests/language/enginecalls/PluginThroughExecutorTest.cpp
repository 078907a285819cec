// A plug-in built from C source and loaded as a shared object calls the
// executor through the entry it is handed, negating every request: it walks
// 100 records on disk, reads and sets their long field, and sorts and
// queries with a criterion after its block through the engine's sort and
// the requests' search of the table's records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "database/structure/StructureState.h"
#include "engine/objects/EngineBlock.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/selection/Selections.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/FieldRequests.h"
#include "language/enginecalls/RequestSearches.h"
#include "platform/os/Library.h"
#include "tests/support/BuildTree.h"
#include "tests/support/RecordStateWorld.h"

namespace {

constexpr int16_t kPluginTable = RecordStateWorld::kTable;
constexpr int32_t kPluginRecords = 100;

using EngineEntry = void (*)(int16_t, EngineBlock*);
using ReadLongs = int32_t (*)(EngineEntry, int16_t, int16_t, int32_t*, int32_t);
using SetLong = int16_t (*)(EngineEntry, int16_t, int16_t, int32_t);
using OneCriterion = int16_t (*)(EngineEntry, void*, int16_t, int16_t, int16_t, uint8_t, int32_t);

class PluginThroughExecutor : public ::testing::Test {
protected:
    void SetUp() override {
        // The query reads the records' images through the address tables.
        StartRecordTables();
        fList = mac::NewHandleClear(TableListSize(1));
        const int16_t one = 1;
        std::memcpy(mac::HandleData(fList), &one, 2);
        structure::SetTableList(fList);
        ASSERT_TRUE(structure::MakeTableRuntimeArray(1));
        structure::SetTableDefinitions(kPluginTable, RecordStateWorld::Definitions());
        for (int32_t i = 0; i < kPluginRecords; ++i) RecordStateWorld::AddRecord((i * 37) % kPluginRecords);
        SetTableFreeHead(kPluginTable, kEmptyFreeChain);
        ResizeSelection(kPluginTable, kPluginRecords);
        for (int32_t i = 0; i < kPluginRecords; ++i) SetSelectedRecordNumber(i, kPluginTable, i);
        std::string error;
        fLibrary = os::OpenLibrary(test_support::InBuild(Q7_TEST_PLUGIN).c_str(), &error);
        ASSERT_NE(fLibrary, nullptr) << error;
        fRead = reinterpret_cast<ReadLongs>(os::FindLibrarySymbol(fLibrary, "TestPluginReadLongs"));
        fSet = reinterpret_cast<SetLong>(os::FindLibrarySymbol(fLibrary, "TestPluginSetLong"));
        fCriterion = reinterpret_cast<OneCriterion>(os::FindLibrarySymbol(fLibrary, "TestPluginOneCriterion"));
        ASSERT_TRUE(fRead && fSet && fCriterion);
        SetFieldRequestHooks(EngineSearchRequestHooks());
    }
    void TearDown() override {
        SetFieldRequestHooks(FieldRequestHooks());
        if (fLibrary) os::CloseLibrary(fLibrary);
        structure::ClearStructureState();
        mac::DisposeHandle(fList);
    }
    std::vector<int32_t> ReadAll() {
        std::vector<int32_t> values(kPluginRecords + 1, -1);
        const int32_t read =
            fRead(&ExecuteEngineCall, kPluginTable, RecordStateWorld::kLongField, values.data(), kPluginRecords);
        EXPECT_GE(read, 0);
        values.resize(size_t(std::max(read, 0)));
        return values;
    }
    int16_t OneCriterionRequest(int16_t request, uint8_t operation, int32_t value) {
        const Handle h = mac::NewHandleClear(kFirstCriterionOffset + kCriterionSize);
        mac::HLock(h);
        const int16_t error = fCriterion(&ExecuteEngineCall, mac::HandleData(h), request, kPluginTable,
                                         RecordStateWorld::kLongField, operation, value);
        mac::DisposeHandle(h);
        return error;
    }

    RecordStateWorld fWorld;
    Handle fList = 0;
    void* fLibrary = nullptr;
    ReadLongs fRead = nullptr;
    SetLong fSet = nullptr;
    OneCriterion fCriterion = nullptr;
};

TEST_F(PluginThroughExecutor, APluginWalksSortsAndQueriesRecordsOnDisk) {
    std::vector<int32_t> expected;
    for (int32_t i = 0; i < kPluginRecords; ++i) expected.push_back((i * 37) % kPluginRecords);
    EXPECT_EQ(ReadAll(), expected);
    // Sorted descending by the long field.
    EXPECT_EQ(OneCriterionRequest(13, 5, 0), 0);
    std::vector<int32_t> sorted = expected;
    std::sort(sorted.rbegin(), sorted.rend());
    EXPECT_EQ(ReadAll(), sorted);
    // The records above 89 (the query editor's operator 3): ten of them, in
    // record order.
    EXPECT_EQ(OneCriterionRequest(14, 3, 89), 0);
    std::vector<int32_t> above;
    for (int32_t v : expected)
        if (v > 89) above.push_back(v);
    EXPECT_EQ(ReadAll(), above);
    // A value set by the plug-in is what the record holds.
    EngineFrame first;
    first.block.tableNumber = kPluginTable;
    ExecuteEngineCall(-8, &first.block);
    EXPECT_EQ(fSet(&ExecuteEngineCall, kPluginTable, RecordStateWorld::kLongField, 4242), 0);
    EXPECT_EQ(RecordStateWorld::CurrentLong(), 4242);
}

}  // namespace
