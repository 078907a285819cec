// The engine-call executor's record requests on a long field: the count of
// the selection (6) and a field value (17) through ExecuteEngineCall,
// beside reading the field straight from the record buffer and SQLite's
// sqlite3_column_int64 on a stepped row.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstring>

#include "database/structure/StructureState.h"
#include "engine/objects/EngineBlock.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/SelectionStart.h"
#include "engine/selection/Selections.h"
#include "language/enginecalls/EngineCallExecutor.h"

namespace engine_call_bench {

constexpr int16_t kTable = 1;
constexpr int16_t kLongField = 1;

struct World {
    Handle definitions = 0;
    Handle tableList = 0;
};

// One table of one long field, a current record holding 123456789 and a
// selection of one record.
World& TheWorld() {
    static World* world = nullptr;
    if (world) return *world;
    world = new World;
    World& w = *world;
    w.definitions = mac::NewHandleClear(TableDefinitionSize(1));
    TableDefinition t{};
    t.fieldCount = 1;
    t.tableNumber = kTable;
    t.emptyRecordSize = 4;
    std::memcpy(mac::HandleData(w.definitions), &t, sizeof t);
    FieldDefinition f{};
    f.type = uint8_t(FieldType::longInteger);
    std::memcpy(mac::HandleData(w.definitions) + FieldDefinitionOffset(1), &f, sizeof f);
    w.tableList = mac::NewHandleClear(TableListSize(1));
    const int16_t one = 1;
    std::memcpy(mac::HandleData(w.tableList), &one, 2);
    structure::SetTableList(w.tableList);
    RecordStateHooks hooks;
    hooks.tableCount = [] { return int16_t(1); };
    hooks.tableDefinitions = [](int16_t table) { return table == kTable ? TheWorld().definitions : Handle(0); };
    SetRecordStateHooks(hooks);
    StartSelections();
    LoadRecordAsCurrent(kNewRecord, kTable, false, false, 0, 0, 0);
    FieldValue v;
    v.number = 123456789;
    SetRecordFieldValue(w.definitions, TableEntryOf(kTable)->recordBuffer, kLongField, v);
    ResizeSelection(kTable, 1);
    SetSelectedRecordNumber(0, kTable, 0);
    return w;
}

void BM_RequestRecordsInSelection(benchmark::State& state) {
    TheWorld();
    EngineFrame frame;
    frame.block.tableNumber = kTable;
    for (auto _ : state) {
        ExecuteEngineCall(-6, &frame.block);
        benchmark::DoNotOptimize(frame.block.param1);
    }
    if (frame.block.param1 != 1) state.SkipWithError("wrong count");
}
BENCHMARK(BM_RequestRecordsInSelection)->Iterations(1000000);

void BM_RequestGetLongFieldValue(benchmark::State& state) {
    TheWorld();
    EngineFrame frame;
    frame.block.tableNumber = kTable;
    frame.block.fieldNumber = kLongField;
    for (auto _ : state) {
        ExecuteEngineCall(-17, &frame.block);
        benchmark::DoNotOptimize(frame.block.longValue);
    }
    if (frame.block.longValue != 123456789) state.SkipWithError("wrong value");
}
BENCHMARK(BM_RequestGetLongFieldValue)->Iterations(1000000);

void BM_DirectLongFieldValue(benchmark::State& state) {
    World& w = TheWorld();
    const Handle buffer = TableEntryOf(kTable)->recordBuffer;
    FieldValue v;
    for (auto _ : state) {
        GetRecordFieldValue(w.definitions, buffer, kLongField, &v);
        benchmark::DoNotOptimize(v.number);
    }
}
BENCHMARK(BM_DirectLongFieldValue)->Iterations(1000000);

void BM_SqliteColumnInt64(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    sqlite3_exec(db, "CREATE TABLE t(v INTEGER); INSERT INTO t VALUES(123456789);", nullptr, nullptr, nullptr);
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, "SELECT v FROM t", -1, &statement, nullptr);
    if (sqlite3_step(statement) != SQLITE_ROW) state.SkipWithError("no row");
    for (auto _ : state) benchmark::DoNotOptimize(sqlite3_column_int64(statement, 0));
    sqlite3_finalize(statement);
    sqlite3_close(db);
}
BENCHMARK(BM_SqliteColumnInt64)->Iterations(1000000);

}  // namespace engine_call_bench
