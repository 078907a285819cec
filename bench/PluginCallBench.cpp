// A plug-in command called from code beside Lua 5.4 calling a C function:
// a For loop of 1,000,000 passes, each passing a longint variable to a
// command that adds one and gets it written back (n:=n+1 done by the
// package), against a Lua loop n = bump(n).
#include <benchmark/benchmark.h>
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <cstring>
#include <functional>
#include <string>

#include "engine/core/TextComparison.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/process/Scheduler.h"
#include "forms/misc/ValueOperators.h"
#include "language/interpreter/Interpreter.h"
#include "language/interpreter/InterpreterStart.h"
#include "language/interpreter/PluginCalls.h"
#include "language/parser/CParser.h"
#include "language/parser/LexerTables.h"
#include "language/values/CommandLookups.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"

namespace plugin_bench {

using namespace lang;

// Used both as the loop bound in each script and as the divisor in ns_per_call, so changing it
// keeps the per-call figures comparable.
constexpr int32_t kPasses = 1000000;

// Widens each byte to one UTF-16 unit, so the line must be plain ASCII. The caller owns the
// returned code; RunLoop disposes of it as a Handle.
lang::CodeHandle ParseLine(const std::string& text) {
    std::u16string source(text.begin(), text.end());
    CParser parser(1);
    parser.Tokenize(0, CSharedString(source.data(), int32_t(source.size())), 0, nullptr);
    return parser.TakeCode();
}

// Works in place: the four bytes at parameters[0] are both the argument and the place for the
// answer, so a variable holding 41 leaves as 42. The memcpy calls assume no alignment of that
// storage.
void Bump(int16_t, void** parameters, int16_t, void*) {
    int32_t n = 0;
    std::memcpy(&n, parameters[0], 4);
    ++n;
    std::memcpy(parameters[0], &n, 4);
}

// Registers the command in two halves: the source gives its package and name, the hooks its
// parameters and the function to run. The lambdas capture nothing, so they depend on no local of
// this function.
void InstallCommand() {
    PluginSource source;
    source.packageCount = [] { return int16_t(1); };
    source.package = [](int16_t, PackageInfo* out) {
        out->id = 15000;
        out->key = 0;
        out->firstCommand = 0;
        return true;
    };
    source.commandCount = [] { return int16_t(1); };
    source.command = [](int16_t position, uint8_t* pname, int16_t* package) {
        if (position != 1) return false;
        std::memset(pname, 0, 32);
        // Six bytes are copied: the length byte 5 and the five letters. The memset before it
        // leaves the other 26 bytes zero.
        std::memcpy(pname,
                    "\x05"
                    "PBump",
                    6);
        *package = 1;
        return true;
    };
    SetPluginSource(source);
    PluginCallHooks hooks;
    hooks.commandInfo = [](int16_t command, PluginCommandInfo* out) {
        if (command != 1) return false;
        out->parameterCount = 1;
        out->parameterKinds[0] = 2;
        out->resultKind = 0;
        return true;
    };
    hooks.callCommand = Bump;
    SetPluginCallHooks(hooks);
}

// LaunchProcess is given a plain function, so the work reaches Entry through this global. The
// closure refers to RunLoop's locals, which stay alive because RunLoop waits for gDone.
std::function<void()> gWork;
bool gDone = false;
void Entry() {
    YieldAbsolute();
    gWork();
    // Set before the process ends itself, so the waiting loop does not depend on EndCurrentProcess
    // returning.
    gDone = true;
    EndCurrentProcess();
}

// The same loop with the package's work done by the code itself (n:=n+1):
// what a pass costs without the call.
void RunLoop(benchmark::State& state, const std::string& body) {
    InitScheduler();
    BuildDefaultSortTables();
    lex::UseDefaultLexerTables();
    InstallProcessVariableHooks();
    StartInterpreter();
    forms::InstallValueOperators();
    // Comes before the lines are parsed, so the command is already registered when ParseLine meets
    // PBump(n).
    InstallCommand();
    // n:=0 belongs to the method, so every benchmark iteration counts from zero again.
    const std::string lines[] = {"n:=0", "For ($i;1;" + std::to_string(kPasses) + ")", body, "End for"};
    // One 32-bit handle value per line: four lines make 16 bytes.
    const Handle list = mac::NewHandle(int32_t(std::size(lines) * 4));
    for (size_t i = 0; i < std::size(lines); ++i) {
        const uint32_t id = uint32_t(ParseLine(lines[i]));
        std::memcpy(mac::HandleData(list) + i * 4, &id, 4);
    }
    for (auto _ : state) {
        gWork = [&] {
            // The second argument is the negated line count, -4 for these four lines.
            CallMethodByNumber(list, int16_t(-int16_t(std::size(lines))), -1, 0, 0);
            if (PendingRuntimeError() != 0) state.SkipWithError("the method failed");
        };
        // Cleared before each launch; left true from the previous iteration, it would end the wait
        // below before the new process had run.
        gDone = false;
        // The literal is split because B is a hexadecimal digit and would otherwise be read as
        // part of the \x05 escape.
        const uint8_t name[] =
            "\x05"
            "Bench";
        // A slice of one tick, the least a language process is given, as in the interpreter's
        // benchmark: with none the process would hand over to the scheduler at every clock reading.
        if (LaunchProcess(Entry, 1, 1 << 20, name, false, kOrdinaryProcessKind) == 0) break;
        while (!gDone) RunSchedulerRound(false);
    }
    // The line handles are read back out of the list, so they must be disposed of before it.
    for (size_t i = 0; i < std::size(lines); ++i) {
        uint32_t id;
        std::memcpy(&id, mac::HandleData(list) + i * 4, 4);
        mac::DisposeHandle(Handle(id));
    }
    mac::DisposeHandle(list);
    SetPluginCallHooks({});
    ResetCommandLookups();
    DisposeSchedulerTables();
    DisposeProcessRecords();
    // Elapsed time divided by passes times iterations: 3 iterations divide by 3,000,000.
    state.counters["ns_per_call"] = benchmark::Counter(
        double(kPasses), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_PluginCommandCall(benchmark::State& state) { RunLoop(state, "PBump(n)"); }
BENCHMARK(BM_PluginCommandCall)->Unit(benchmark::kMillisecond);

void BM_LoopWithoutCall(benchmark::State& state) { RunLoop(state, "n:=n+1"); }
BENCHMARK(BM_LoopWithoutCall)->Unit(benchmark::kMillisecond);

// luaL_checkinteger raises a Lua error if the argument is not an integer; the returned 1 tells Lua
// how many results are on the stack.
int LuaBump(lua_State* L) {
    lua_pushinteger(L, luaL_checkinteger(L, 1) + 1);
    return 1;
}

void BM_LuaCFunctionBump(benchmark::State& state) {
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_register(L, "bump", LuaBump);
    const std::string code = "local n = 0 for i = 1, " + std::to_string(kPasses) + " do n = bump(n) end";
    for (auto _ : state) {
        // Compiles the chunk anew in each iteration, a single short line beside a million calls,
        // whereas RunLoop parses its lines before the timing.
        if (luaL_dostring(L, code.c_str()) != 0) state.SkipWithError("lua failed");
    }
    state.counters["ns_per_call"] = benchmark::Counter(
        double(kPasses), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    lua_close(L);
}
BENCHMARK(BM_LuaCFunctionBump)->Unit(benchmark::kMillisecond);

}  // namespace plugin_bench
