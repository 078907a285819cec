// The engine-call executor's record requests on a long field: the count of
// the selection (6) and a field value (17) through ExecuteEngineCall,
// beside reading the field straight from the record buffer and SQLite's
// sqlite3_column_int64 on a stepped row. Then what a plug-in asks of the
// started system, 1,000,000 times through the entry it is given
// (Q7ExecuteEngineCall): "1+1" evaluated (31) beside Lua 5.4 compiling and
// calling the same expression (luaL_loadstring and lua_pcall, and lua_pcall
// of it compiled once), and a variable written and read (20, 19) beside
// lua_setglobal and lua_getglobal; and the debug log at level 1 writing a
// line for each command of a loop beside a C loop of fprintf and fflush of
// the same lines (and the loop with the log off).
#include <benchmark/benchmark.h>
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "database/packages/PackageTable.h"
#include "database/structure/StructureState.h"
#include "engine/objects/EngineBlock.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/SelectionStart.h"
#include "engine/selection/Selections.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/interpreter/Interpreter.h"
#include "language/parser/CParser.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "server/DebugLog.h"
#include "tests/support/LanguageSuite.h"
#include "tests/support/TempFolder.h"

// The plug-ins' entry, as their own declaration names it.
extern "C" void Q7ExecuteEngineCall(uint32_t callId, int16_t selector, void* block);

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

// ---- a plug-in's requests on the started system

constexpr int32_t kPluginCalls = 1000000;

// As a plug-in sends it: negated, through the entry its initialisation
// block named (the id it was given, kept), reals as the engine holds them.
void PluginCall(uint32_t id, int16_t request, EngineBlock& b) {
    b.nativeReals = 1;
    if (id != 0)
        Q7ExecuteEngineCall(id, int16_t(-request), &b);
    else
        ExecuteEngineCall(int16_t(-request), &b);
}

void PerCall(benchmark::State& state, int32_t calls, const char* name) {
    state.counters[name] =
        benchmark::Counter(double(calls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PluginEvaluatesAnExpression(benchmark::State& state) {
    language_suite::SuiteWorld world;
    if (!world.Failure().empty()) return state.SkipWithError(world.Failure().c_str());
    for (auto _ : state) {
        language_suite::SuiteWorld::Run([&] {
            lang::LangValue result;
            const uint32_t id = mac::RegisterPointer(&result);
            Handle text = 0;
            mac::PtrToHand("1+1", &text, 3);
            EngineFrame frame;
            const uint32_t engine = packages::EngineCallId();
            for (int32_t i = 0; i < kPluginCalls; ++i) {
                frame.block.handle = text;
                frame.block.param1 = int32_t(id);
                PluginCall(engine, 31, frame.block);
            }
            if (result.Kind() != lang::kKindReal || result.Real(lang::kOffPayload) != 2) state.SkipWithError("not 2");
            mac::DisposeHandle(text);
            mac::UnregisterPointer(id);
        });
    }
    PerCall(state, kPluginCalls, "ns_per_call");
}
BENCHMARK(BM_PluginEvaluatesAnExpression)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LuaLoadAndCallExpression(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    double sum = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kPluginCalls; ++i) {
            if (luaL_loadstring(L, "return 1+1") != LUA_OK || lua_pcall(L, 0, 1, 0) != LUA_OK)
                return state.SkipWithError("lua failed");
            sum += lua_tonumber(L, -1);
            lua_pop(L, 1);
        }
    }
    benchmark::DoNotOptimize(sum);
    lua_close(L);
    PerCall(state, kPluginCalls, "ns_per_call");
}
BENCHMARK(BM_LuaLoadAndCallExpression)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LuaCallCompiledExpression(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_loadstring(L, "return 1+1");
    const int chunk = luaL_ref(L, LUA_REGISTRYINDEX);
    double sum = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kPluginCalls; ++i) {
            lua_rawgeti(L, LUA_REGISTRYINDEX, chunk);
            if (lua_pcall(L, 0, 1, 0) != LUA_OK) return state.SkipWithError("lua failed");
            sum += lua_tonumber(L, -1);
            lua_pop(L, 1);
        }
    }
    benchmark::DoNotOptimize(sum);
    lua_close(L);
    PerCall(state, kPluginCalls, "ns_per_call");
}
BENCHMARK(BM_LuaCallCompiledExpression)->Iterations(1)->Unit(benchmark::kMillisecond);

// 20 then 19 on a process variable, a longint each time.
void BM_PluginSetsAndGetsAVariable(benchmark::State& state) {
    language_suite::SuiteWorld world;
    if (!world.Failure().empty()) return state.SkipWithError(world.Failure().c_str());
    for (auto _ : state) {
        language_suite::SuiteWorld::Run([&] {
            lang::LangValue value, read;
            const uint32_t in = mac::RegisterPointer(&value), out = mac::RegisterPointer(&read);
            EngineFrame set, get;
            set.block.name[0] = 6;
            std::memcpy(set.block.name + 1, "vBench", 6);
            std::memcpy(get.block.name, set.block.name, 7);
            int64_t sum = 0;
            const uint32_t engine = packages::EngineCallId();
            // A longint from the first pass on: each pass sets its number.
            value.MakeUndefined();
            for (int32_t i = 0; i < kPluginCalls; ++i) {
                lang::SetValueToLongint(value, i);
                set.block.handle = in;
                PluginCall(engine, 20, set.block);
                get.block.handle = out;
                PluginCall(engine, 19, get.block);
                sum += read.I32(lang::kOffPayload);
            }
            if (sum != int64_t(kPluginCalls) * (kPluginCalls - 1) / 2) state.SkipWithError("wrong values");
            mac::UnregisterPointer(in);
            mac::UnregisterPointer(out);
        });
    }
    PerCall(state, kPluginCalls, "ns_per_pair");
}
BENCHMARK(BM_PluginSetsAndGetsAVariable)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LuaSetsAndGetsAGlobal(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    int64_t sum = 0;
    for (auto _ : state) {
        for (int32_t i = 0; i < kPluginCalls; ++i) {
            lua_pushinteger(L, i);
            lua_setglobal(L, "vBench");
            lua_getglobal(L, "vBench");
            sum += lua_tointeger(L, -1);
            lua_pop(L, 1);
        }
    }
    if (sum != int64_t(kPluginCalls) * (kPluginCalls - 1) / 2) state.SkipWithError("wrong values");
    lua_close(L);
    PerCall(state, kPluginCalls, "ns_per_pair");
}
BENCHMARK(BM_LuaSetsAndGetsAGlobal)->Iterations(1)->Unit(benchmark::kMillisecond);

// ---- the debug log's lines

constexpr int32_t kLoggedCommands = 100000;

// A scanned line list of the lines, parsed against the started system.
Handle MethodLines(const std::vector<std::string>& text) {
    Handle lines = mac::NewHandle(int32_t(text.size() * 4));
    for (size_t i = 0; i < text.size(); ++i) {
        std::u16string source(text[i].begin(), text[i].end());
        CParser parser(1);
        parser.Tokenize(0, CSharedString(source.data(), int32_t(source.size())), 0, nullptr);
        const uint32_t id = uint32_t(parser.TakeCode());
        std::memcpy(mac::HandleData(lines) + i * 4, &id, 4);
    }
    return lines;
}

void DisposeMethodLines(Handle lines) {
    for (int32_t i = 0; i < mac::GetHandleSize(lines) / 4; ++i) {
        uint32_t id;
        std::memcpy(&id, mac::HandleData(lines) + i * 4, 4);
        mac::DisposeHandle(Handle(id));
    }
    mac::DisposeHandle(lines);
}

// A loop of one command, run with the log at level 1 or off: logged, a
// "cmd:" line for each pass, the file beside the world's structure (the
// method line and the level line add three).
void RunLoggedCommandLoop(benchmark::State& state, bool logged) {
    language_suite::SuiteWorld world;
    if (!world.Failure().empty()) return state.SkipWithError(world.Failure().c_str());
    const Handle lines = MethodLines(
        {"For ($i;1;" + std::to_string(kLoggedCommands) + ")", "Clear variable(vGone)", "End for"});
    for (auto _ : state) {
        language_suite::SuiteWorld::Run([&] {
            if (logged) shell::DebugLogSetLevel(1);
            lang::CallMethodByNumber(lines, -3, -1, 0, 0);
            if (logged) shell::DebugLogStop();
            if (lang::PendingRuntimeError() != 0) state.SkipWithError("the method failed");
        });
    }
    DisposeMethodLines(lines);
    state.counters["lines_per_s"] = benchmark::Counter(double(kLoggedCommands), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_DebugLogLevelOneLines(benchmark::State& state) { RunLoggedCommandLoop(state, true); }
BENCHMARK(BM_DebugLogLevelOneLines)->Iterations(3)->Unit(benchmark::kMillisecond);

// The same loop with the log off: what running the commands takes, which
// the yardstick below does not do.
void BM_DebugLogLoopUnlogged(benchmark::State& state) { RunLoggedCommandLoop(state, false); }
BENCHMARK(BM_DebugLogLoopUnlogged)->Iterations(3)->Unit(benchmark::kMillisecond);

// The yardstick: the same lines written by fprintf, each followed by fflush,
// to a file on the file system the log's lies on (the worlds' folders are
// scratch folders too).
void BM_FprintfFflushLines(benchmark::State& state) {
    const TempFolder folder("bench-lines");
    if (!folder.Ok()) return state.SkipWithError("no folder");
    const std::string path = folder.Join("lines.txt");
    for (auto _ : state) {
        FILE* f = std::fopen(path.c_str(), "w");
        if (!f) return state.SkipWithError("no file");
        const auto start = std::chrono::steady_clock::now();
        for (int32_t i = 0; i < kLoggedCommands; ++i) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
            std::fprintf(f, "%d [%d] \t(%d) cmd: %s.\r\n", int(elapsed.count()), 5, 1, "Clear variable");
            std::fflush(f);
        }
        std::fclose(f);
    }
    std::remove(path.c_str());
    state.counters["lines_per_s"] = benchmark::Counter(double(kLoggedCommands), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_FprintfFflushLines)->Iterations(3)->Unit(benchmark::kMillisecond);

}  // namespace engine_call_bench
