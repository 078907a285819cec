// The interpreter beside Lua 5.4: a For loop of 10,000,000 passes that adds
// to a longint, multiplies and adds a real and joins a 20-character text
// with "x"; Fibonacci of 25 by a recursive method (242,785 calls); and the
// cost of one dispatched command. Our code runs as methods in an engine
// process, as it does in the server. The loop and the command run again
// with the debug log's trace calls in place and the log off, beside their
// figures without them.
#include <benchmark/benchmark.h>
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/TextComparison.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "forms/misc/ValueOperators.h"
#include "language/dispatch/CommandDispatcher.h"
#include "language/interpreter/Interpreter.h"
#include "language/interpreter/InterpreterStart.h"
#include "language/parser/CParser.h"
#include "language/parser/LexerTables.h"
#include "language/parser/ParserLookups.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"
#include "server/DebugLog.h"

namespace interpreter_bench {
namespace {

using namespace lang;

lang::CodeHandle Parse(const std::string& text) {
    std::u16string source(text.begin(), text.end());
    CParser parser(1);
    parser.Tokenize(0, CSharedString(source.data(), int32_t(source.size())), 0, nullptr);
    return parser.TakeCode();
}

// A scanned line list of the method's lines.
struct Method {
    Handle lines = 0;
    int16_t count = 0;
    explicit Method(const std::vector<std::string>& text) {
        lines = mac::NewHandle(int32_t(text.size() * 4));
        for (size_t i = 0; i < text.size(); ++i) {
            const uint32_t id = uint32_t(Parse(text[i]));
            std::memcpy(mac::HandleData(lines) + i * 4, &id, 4);
        }
        count = int16_t(-int16_t(text.size()));
    }
    ~Method() {
        for (int16_t i = 0; i < -count; ++i) {
            uint32_t id;
            std::memcpy(&id, mac::HandleData(lines) + i * 4, 4);
            mac::DisposeHandle(Handle(id));
        }
        mac::DisposeHandle(lines);
    }
};

Method* gFib = nullptr;

bool IsFib(const uint8_t* name) { return name[0] == 3 && std::memcmp(name + 1, "Fib", 3) == 0; }

void SetUpLanguage() {
    BuildDefaultSortTables();
    lex::UseDefaultLexerTables();
    InstallProcessVariableHooks();
    StartInterpreter();
    forms::InstallValueOperators();
    ParserLookupHooks parser;
    parser.findMethod = [](const uint8_t* name, uint8_t, uint8_t* spelling) {
        if (!IsFib(name)) return false;
        std::memcpy(spelling,
                    "\x03"
                    "Fib",
                    4);
        return true;
    };
    SetParserLookupHooks(parser);
    InterpreterHooks hooks;
    hooks.findMethod = [](const uint8_t* name) -> int16_t { return IsFib(name) ? 1 : 0; };
    hooks.loadMethodTokens = [](int16_t, int16_t* count) -> Handle {
        *count = gFib ? gFib->count : 0;
        return gFib ? gFib->lines : 0;
    };
    SetInterpreterHooks(hooks);
}

// Runs work in an engine process and waits for it.
std::function<void()> gWork;
bool gDone = false;
void ProcessEntry() {
    YieldAbsolute();
    gWork();
    gDone = true;
    EndCurrentProcess();
}
void RunInProcess(std::function<void()> work) {
    gWork = std::move(work);
    gDone = false;
    const uint8_t name[] =
        "\x05"
        "Bench";
    // A slice of one tick, the least a language process is given: with none the
    // process would hand over to the scheduler at every line.
    if (LaunchProcess(ProcessEntry, 1, 1 << 20, name, false, kOrdinaryProcessKind) == 0) return;
    while (!gDone) RunSchedulerRound(false);
}

struct Session {
    Session() {
        InitScheduler();
        SetUpLanguage();
    }
    ~Session() {
        SetInterpreterHooks({});
        SetParserLookupHooks({});
        DisposeSchedulerTables();
        DisposeProcessRecords();
    }
};

void DeclareLongint(const char* name) {
    uint8_t pname[32] = {uint8_t(std::strlen(name))};
    std::memcpy(pname + 1, name, pname[0]);
    LangValue v = UndefinedValue();
    SetValueToLongint(v, 0);
    SetVariable(lang::kScopeProcess, pname, &v, 0);
    VQ7Variables* table = ProcessVariablesOf(CurrentProcessRecord());
    if (const Handle record = FindVariableRecord(table, pname))
        SetVariableRecordFlags(record, uint16_t(VariableRecordFlags(record) | kVarDeclaredType));
}

void RunForLoop(benchmark::State& state) {
    Session session;
    const int32_t passes = int32_t(state.range(0));
    Method method({"r:=0", "t:=\"abcdefghijklmnopqrst\"", "For ($i;1;" + std::to_string(passes) + ")", "n:=n+1",
                   "r:=r*1.0001+1", "s:=t+\"x\"", "End for"});
    for (auto _ : state) {
        RunInProcess([&] {
            DeclareLongint("n");
            CallMethodByNumber(method.lines, method.count, -1, 0, 0);
            if (PendingRuntimeError() != 0) state.SkipWithError("the method failed");
        });
    }
    state.counters["ns_per_pass"] =
        benchmark::Counter(double(passes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The debug log's trace calls in place, the log off, as the program runs.
struct DebugLogOff {
    DebugLogOff() { shell::InstallDebugLog(); }
    ~DebugLogOff() { shell::ResetDebugLog(); }
};

void BM_InterpreterForLoop(benchmark::State& state) { RunForLoop(state); }
// The small pass count is for instruction counts under callgrind.
BENCHMARK(BM_InterpreterForLoop)->Arg(10000000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_InterpreterForLoopDebugLogOff(benchmark::State& state) {
    DebugLogOff log;
    RunForLoop(state);
}
BENCHMARK(BM_InterpreterForLoopDebugLogOff)->Arg(10000000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LuaForLoop(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    const std::string code = "local n, r, t, s = 0, 0.0, 'abcdefghijklmnopqrst', '' for i = 1, " +
                             std::to_string(state.range(0)) + " do n = n + 1 r = r * 1.0001 + 1 s = t .. 'x' end";
    for (auto _ : state) {
        if (luaL_dostring(L, code.c_str()) != 0) state.SkipWithError("lua failed");
    }
    lua_close(L);
}
BENCHMARK(BM_LuaForLoop)->Arg(10000000)->Arg(100000)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_InterpreterFibonacci25(benchmark::State& state) {
    Session session;
    Method fib({"If ($1<2)", "$0:=$1", "Else", "$0:=Fib($1-1)+Fib($1-2)", "End if"});
    gFib = &fib;
    Method caller({"f:=Fib(25)"});
    for (auto _ : state) {
        RunInProcess([&] {
            CallMethodByNumber(caller.lines, caller.count, -1, 0, 0);
            if (PendingRuntimeError() != 0) state.SkipWithError("the method failed");
        });
    }
    gFib = nullptr;
}
BENCHMARK(BM_InterpreterFibonacci25)->Unit(benchmark::kMillisecond);

void BM_LuaFibonacci25(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    luaL_dostring(L, "function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end");
    for (auto _ : state) {
        if (luaL_dostring(L, "f = fib(25)") != 0) state.SkipWithError("lua failed");
    }
    lua_close(L);
}
BENCHMARK(BM_LuaFibonacci25)->Unit(benchmark::kMillisecond);

// One dispatched command (214, done inline), with the yield check at its end.
void RunDispatchedCommands(benchmark::State& state) {
    Session session;
    constexpr int32_t kCalls = 1000000;
    for (auto _ : state) {
        RunInProcess([] {
            LangValue result = UndefinedValue();
            SetCurrentCommandResult(&result);
            for (int32_t i = 0; i < kCalls; ++i) {
                SetCurrentCommandNumber(214);
                DispatchCommand(nullptr, 0);
            }
            SetCurrentCommandResult(nullptr);
        });
    }
    state.counters["ns_per_command"] =
        benchmark::Counter(double(kCalls), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_DispatchCommand(benchmark::State& state) { RunDispatchedCommands(state); }
BENCHMARK(BM_DispatchCommand)->Unit(benchmark::kMillisecond);

void BM_DispatchCommandDebugLogOff(benchmark::State& state) {
    DebugLogOff log;
    RunDispatchedCommands(state);
}
BENCHMARK(BM_DispatchCommandDebugLogOff)->Unit(benchmark::kMillisecond);

int LuaTrue(lua_State* L) {
    lua_pushboolean(L, 1);
    return 1;
}

// Lua's yardstick: one call of a C function.
void BM_LuaCFunctionCall(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "ctrue", LuaTrue);
    for (auto _ : state) {
        if (luaL_dostring(L, "local b for i = 1, 1000000 do b = ctrue() end") != 0) state.SkipWithError("lua failed");
    }
    state.counters["ns_per_call"] =
        benchmark::Counter(1e6, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    lua_close(L);
}
BENCHMARK(BM_LuaCFunctionCall)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace interpreter_bench
