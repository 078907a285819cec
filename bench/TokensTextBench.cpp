// The parser and the token text on 10,000 method lines: each line parsed
// into code and the code written back as text, beside Lua 5.4 compiling as
// many statements of the same size and kinds with luaL_loadbuffer, in the
// same run.
#include <benchmark/benchmark.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/ResourceStrings.h"
#include "engine/core/TextComparison.h"
#include "language/parser/CParser.h"
#include "language/parser/CTokens2Text.h"
#include "language/parser/LexerTables.h"
#include "language/values/CommandLookups.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/MethodLines.h"
#include "tests/support/StringLists.h"
#include "tests/support/TempFolder.h"

namespace {

constexpr int32_t kLineCount = 10'000;

// Compares a name that starts with its length byte to a C string, case included. The lengths are
// compared first, so memcmp runs over no more bytes than both have.
bool BenchNameIs(const uint8_t* p, const char* text) {
    return p[0] == std::strlen(text) && std::memcmp(p + 1, text, p[0]) == 0;
}
// Writes the length byte and then the characters, without a terminator. out needs one byte more
// than the text, and the text may have at most 255 characters.
void BenchSetName(uint8_t* out, const char* text) {
    out[0] = uint8_t(std::strlen(text));
    std::memcpy(out + 1, text, out[0]);
}

// The structure the lines name, on both sides of the conversion.
int16_t BenchFindTable(const uint8_t* name, bool) {
    // Tables are numbered from 1, and 0 says that the name is unknown. The name hooks further down
    // turn the same numbers back into the same names, so a change here needs one there.
    return BenchNameIs(name, "Customers") ? 1 : BenchNameIs(name, "Visits") ? 2 : 0;
}
// Sets *subTable whatever the outcome; it is true just for Items of table 1. That field has number
// 3, the number BenchFindSubField expects in its path.
int16_t BenchFindField(int16_t table, const uint8_t* name, bool, bool* subTable) {
    *subTable = table == 1 && BenchNameIs(name, "Items");
    if (table == 2) return BenchNameIs(name, "Day") ? 1 : 0;
    return table != 1 ? 0 : BenchNameIs(name, "Name") ? 2 : BenchNameIs(name, "Items") ? 3 : 0;
}
int16_t BenchFindSubField(int16_t, std::span<const int16_t> path, const uint8_t* name, bool* subTable) {
    *subTable = false;
    // Qty is known solely directly below field 3: the path {3} gives subfield 1, while an empty or
    // longer path gives 0.
    return path.size() == 1 && path[0] == 3 && BenchNameIs(name, "Qty") ? 1 : 0;
}
int16_t BenchTableCount() { return 2; }
// The counts cover the highest numbers the find hooks return: 3 for Items in table 1 and 1 for Day
// in table 2.
int16_t BenchFieldCount(int16_t table) { return table == 1 ? 3 : 1; }
bool BenchFindMethod(const uint8_t* name, uint8_t, uint8_t* spelling) {
    if (!BenchNameIs(name, "Compute fees") && !BenchNameIs(name, "LogVisit")) return false;
    // The copy includes the length byte, hence the + 1. Since the match is exact, the spelling
    // handed back equals the name that was asked for.
    std::memcpy(spelling, name, size_t(name[0]) + 1);
    return true;
}
bool BenchTableName(int16_t table, bool, uint8_t* out) {
    BenchSetName(out, table == 1 ? "Customers" : "Visits");
    return true;
}
// The reverse of BenchFindField: table 2 has just Day, and in table 1 field 2 is Name and any
// other number gives Items.
bool BenchFieldName(int16_t table, int16_t field, bool, uint8_t* out) {
    BenchSetName(out, table == 2 ? "Day" : field == 2 ? "Name" : "Items");
    return true;
}
bool BenchSubFieldName(int16_t, Handle, std::span<const int16_t>, uint8_t* out) {
    BenchSetName(out, "Qty");
    return true;
}

// The lines, the command names in a resource file, the structure's hooks.
struct TokensBenchSetUp {
    std::vector<std::u16string> lines;
    std::vector<std::string> luaLines;
    ::TempFolder folder{"tokensbench"};
    int16_t file = 0;

    TokensBenchSetUp() {
        BuildDefaultSortTables();
        lex::UseDefaultLexerTables();
        std::vector<std::string> names(971);
        const std::pair<int, const char*> commands[] = {{1, "ALERT"},        {33, "Current date"},
                                                        {41, "ALL RECORDS"}, {214, "True"},
                                                        {500, "Length"},     {826, "Get database parameter"}};
        // Fills the whole list with distinct names, then puts the real ones over them. Command
        // numbers start at 1 and the vector at 0, so command 826 goes to index 825.
        for (int i = 0; i < 971; ++i) names[size_t(i)] = "Command number " + std::to_string(i + 1);
        for (const auto& [number, name] : commands) names[size_t(number - 1)] = name;
        const std::string path = folder.Join("words.RSR");
        mac::CreateResourceFile(path);
        file = mac::OpenResourceFile(path);
        const uint8_t noName[1] = {0};
        mac::AddResourceToFile(test_support::MakeHandle(test_support::StringListBytes(names)), kStringListType,
                               lang::kCommandNameList, noName);
        // Done after the list is in the file, so that a string list looked up earlier does not
        // stand in for it.
        ResetStringListCache();
        ParserLookupHooks parse;
        parse.findTable = BenchFindTable;
        parse.findField = BenchFindField;
        parse.findSubField = BenchFindSubField;
        parse.tableCount = BenchTableCount;
        parse.fieldCount = BenchFieldCount;
        parse.findMethod = BenchFindMethod;
        SetParserLookupHooks(parse);
        // The hooks for the way back. They share the count functions with the parser's hooks, so
        // both directions see the same structure.
        TokenTextHooks text;
        text.tableCount = BenchTableCount;
        text.fieldCount = BenchFieldCount;
        text.tableName = BenchTableName;
        text.fieldName = BenchFieldName;
        text.subFieldName = BenchSubFieldName;
        SetTokenTextHooks(text);
        // Two generators with the same seed: the lines are the same in each run, and a change in
        // how many random numbers one kind of line draws leaves the other kind as it was.
        std::mt19937 rng(30), luaRng(30);
        for (int32_t i = 0; i < kLineCount; ++i) {
            lines.push_back(test_support::RandomMethodLine(rng));
            luaLines.push_back(test_support::RandomLuaLine(luaRng));
        }
    }
};

// Builds the set-up on the first call and returns the same object afterwards. The benchmarks call
// it ahead of their loops, so the set-up is not timed.
const TokensBenchSetUp& TokensBench() {
    static const TokensBenchSetUp setUp;
    return setUp;
}

void BM_ParseAndRenderMethodLines(benchmark::State& state) {
    const TokensBenchSetUp& s = TokensBench();
    int64_t characters = 0;
    for (auto _ : state) {
        for (const std::u16string& line : s.lines) {
            // A new parser and a new converter serve one line each, so making them is part of the
            // measured time.
            CParser parser(1);
            parser.Tokenize(0, CSharedString(line.data(), int32_t(line.size())), 0, nullptr);
            const lang::CodeHandle code = parser.TakeCode();
            CTokens2Text converter(code, 0);
            CSharedString text;
            converter.GetText(text);
            characters += text.GetLength();
            // TakeCode leaves the code handle to the caller. The converter was built on that
            // handle, so it is disposed of only once the text has been fetched.
            mac::DisposeHandle(code);
        }
    }
    benchmark::DoNotOptimize(characters);
    state.SetItemsProcessed(state.iterations() * kLineCount);
}
BENCHMARK(BM_ParseAndRenderMethodLines)->Unit(benchmark::kMillisecond);

// The two halves alone: parsing, and writing back code parsed beforehand.
void BM_ParseMethodLines(benchmark::State& state) {
    const TokensBenchSetUp& s = TokensBench();
    for (auto _ : state) {
        for (const std::u16string& line : s.lines) {
            CParser parser(1);
            parser.Tokenize(0, CSharedString(line.data(), int32_t(line.size())), 0, nullptr);
            // The code is freed at once and inside the loop, so this time includes the disposal,
            // as the combined benchmark's does.
            mac::DisposeHandle(parser.TakeCode());
        }
    }
    state.SetItemsProcessed(state.iterations() * kLineCount);
}
BENCHMARK(BM_ParseMethodLines)->Unit(benchmark::kMillisecond);

void BM_RenderMethodLines(benchmark::State& state) {
    const TokensBenchSetUp& s = TokensBench();
    // All 10,000 codes are parsed before the loop and kept until after it, because each iteration
    // renders the same handles again.
    std::vector<lang::CodeHandle> codes;
    for (const std::u16string& line : s.lines) {
        CParser parser(1);
        parser.Tokenize(0, CSharedString(line.data(), int32_t(line.size())), 0, nullptr);
        codes.push_back(parser.TakeCode());
    }
    int64_t characters = 0;
    for (auto _ : state) {
        for (const lang::CodeHandle code : codes) {
            CTokens2Text converter(code, 0);
            CSharedString text;
            converter.GetText(text);
            characters += text.GetLength();
        }
    }
    for (const lang::CodeHandle code : codes) mac::DisposeHandle(code);
    benchmark::DoNotOptimize(characters);
    state.SetItemsProcessed(state.iterations() * kLineCount);
}
BENCHMARK(BM_RenderMethodLines)->Unit(benchmark::kMillisecond);

void BM_LuaLoadBufferLines(benchmark::State& state) {
    const TokensBenchSetUp& s = TokensBench();
    // One state serves all the lines. The standard libraries are not opened in it, as the lines
    // are compiled and never run.
    lua_State* lua = luaL_newstate();
    int64_t failures = 0;
    for (auto _ : state) {
        for (const std::string& line : s.luaLines) {
            if (luaL_loadbuffer(lua, line.data(), line.size(), "line") != LUA_OK) ++failures;
            // luaL_loadbuffer leaves one value on the stack either way, the compiled function or
            // the error message, so one pop keeps the stack level over any number of lines.
            lua_pop(lua, 1);
        }
    }
    lua_close(lua);
    // Failures are counted in the loop and reported here, after lua_close, so the state is
    // released in that case too.
    if (failures != 0) state.SkipWithError("a Lua line did not compile");
    state.SetItemsProcessed(state.iterations() * kLineCount);
}
BENCHMARK(BM_LuaLoadBufferLines)->Unit(benchmark::kMillisecond);

}  // namespace
