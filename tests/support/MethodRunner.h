// Methods written as text, parsed, stored as 'CCQ7' resources of a structure
// file on disk and run in engine processes under the scheduler: the runner
// of the interpreter's tests (fields and records through a record access
// double) and of the server's tests that call commands from method text.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "design/environment/MethodTokens.h"
#include "engine/core/TextComparison.h"
#include "engine/process/ProcessRecords.h"
#include "engine/resources/PseudoResManager.h"
#include "forms/misc/ValueOperators.h"
#include "language/dispatch/CommandDispatcher.h"
#include "language/dispatch/CommandTable.h"
#include "language/dispatch/SyntaxResource.h"
#include "language/interpreter/Interpreter.h"
#include "language/interpreter/InterpreterStart.h"
#include "language/interpreter/RecordAccess.h"
#include "language/parser/CParser.h"
#include "language/parser/LexerTables.h"
#include "language/values/ArrayValues.h"
#include "language/values/CommandLookups.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/StructureFiles.h"

namespace method_runner {

using namespace lang;

// A Pascal string of a C string.
struct PName {
    uint8_t bytes[256] = {};
    explicit PName(const char* s) {
        const size_t n = std::min<size_t>(std::strlen(s), 255);
        bytes[0] = uint8_t(n);
        std::memcpy(bytes + 1, s, n);
    }
    const uint8_t* operator*() const { return bytes; }
};

// A line of method text, each byte a character of the same code (Latin-1).
inline CodeHandle ParseLine(const std::string& text) {
    std::u16string source;
    for (const char c : text) source.push_back(char16_t(uint8_t(c)));
    CParser parser(1);
    parser.Tokenize(0, CSharedString(source.data(), int32_t(source.size())), 0, nullptr);
    return parser.TakeCode();
}

inline std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = text.find('\n', start);
        lines.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return lines;
}

// A line list of parsed lines (scanned form: the count is negated by the caller).
inline Handle LineList(const std::vector<CodeHandle>& codes) {
    const Handle list = mac::NewHandle(int32_t(codes.size() * 4));
    for (size_t i = 0; i < codes.size(); ++i) {
        const uint32_t id = uint32_t(codes[i]);
        std::memcpy(mac::HandleData(list) + i * 4, &id, 4);
    }
    return list;
}

inline void DisposeLineList(Handle list, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        uint32_t id;
        std::memcpy(&id, mac::HandleData(list) + i * 4, 4);
        mac::DisposeHandle(Handle(id));
    }
    mac::DisposeHandle(list);
}

// The project methods of the test's structure file: each is parsed, stored
// as a 'CCQ7' resource and named in the method list.
class Methods {
public:
    Methods() : fFile("interp") {}
    ~Methods() {
        SetMethodSource({});
        if (fList) mac::DisposeHandle(fList);
    }
    void Close() { fFile.Close(); }
    void Open() {
        fFile.Create();
        fList = mac::NewHandle(0);
        Install();
    }
    // The method is named before its text is parsed, so that it may call itself.
    void Add(const std::string& name, const std::string& text) {
        const int16_t id = int16_t(1000 + fCount);
        uint8_t entry[kMethodEntrySize] = {};
        const PName pname(name.c_str());
        std::memcpy(entry, pname.bytes, std::min<size_t>(name.size() + 1, 32));
        std::memcpy(entry + kMethodOffId, &id, 2);
        mac::PtrAndHand(entry, fList, kMethodEntrySize);
        ++fCount;
        Install();
        std::vector<CodeHandle> codes;
        for (const std::string& line : SplitLines(text)) codes.push_back(ParseLine(line));
        std::vector<Handle> handles(codes.begin(), codes.end());
        const std::vector<uint8_t> bytes = design::MethodResourceFromLines(handles);
        for (CodeHandle c : codes) mac::DisposeHandle(c);
        ASSERT_TRUE(PseudoAddResourceData(bytes.data(), int32_t(bytes.size()), design::kMethodResourceType, id, 0));
    }

private:
    void Install() {
        static Methods* self = nullptr;
        self = this;
        MethodSource source;
        source.methodList = [] { return self->fList; };
        source.methodCount = [] { return self->fCount; };
        source.hasCompiledCode = [](int16_t) { return false; };
        SetMethodSource(source);
    }
    test_support::StructureFile fFile;
    Handle fList = 0;
    int16_t fCount = 0;
};

// Runs bodies as engine processes with a stack of their own size.
class Processes {
public:
    explicit Processes(ProcessHarness& harness) : fHarness(harness) {}
    // Runs body in a new process and waits for its end; with clockMoves the
    // scheduler's clock moves on a tick each round (for bodies that sleep).
    void Run(std::function<void()> body, int32_t stackBytes = 1 << 20, bool clockMoves = false) {
        Body() = std::move(body);
        Done() = false;
        const uint8_t name[] = "\x04test";
        ASSERT_NE(LaunchProcess(&Entry, -1, stackBytes, name, false, kOrdinaryProcessKind), 0);
        ASSERT_TRUE(fHarness.RunUntil(
            [clockMoves] {
                if (clockMoves) ProcessHarness::AdvanceTicks(1);
                return Done();
            },
            100000));
    }

private:
    static std::function<void()>& Body() {
        static std::function<void()> body;
        return body;
    }
    static bool& Done() {
        static bool done = false;
        return done;
    }
    static void Entry() {
        {
            std::function<void()> body = std::move(Body());
            YieldAbsolute();
            if (body) body();
            ClearPendingRuntimeError();
        }
        Done() = true;
        EndCurrentProcess();
    }
    ProcessHarness& fHarness;
};

class InterpreterTest : public ::testing::Test {
protected:
    void SetUp() override {
        BuildDefaultSortTables();
        lex::UseDefaultLexerTables();
        StartInterpreter();
        forms::InstallValueOperators();
        InstallProcessVariableHooks();
        InterpreterHooks hooks;
        hooks.loadMethodTokens = design::LoadMethodTokens;
        SetInterpreterHooks(hooks);
        InitPseudoResManager();
        fMethods.Open();
    }
    // What the runtime built on first use goes too, so that nothing is left at the program's end.
    void TearDown() override {
        design::DropMethodTokens();
        fMethods.Close();
        ShutdownPseudoResManager();
        ResetCommandLookups();
        syntax::ResetSyntaxResources();
    }

    // Runs a method's text as the body of the process; answers its $0.
    static LangValue RunMethodText(const std::string& text, std::vector<LangValue> parameters = {}) {
        std::vector<CodeHandle> codes;
        for (const std::string& line : SplitLines(text)) codes.push_back(ParseLine(line));
        const Handle lines = LineList(codes);
        const Handle array = NewParameterArray();
        for (const LangValue& p : parameters) AppendParameter(array, p);
        CallMethod(lines, int16_t(-int16_t(codes.size())), 0, 0, 0, 0, 0,
                   parameters.empty() ? int16_t(-1) : int16_t(parameters.size()), array, 0);
        LangValue result;
        FinishParameterArray(array, int16_t(parameters.size()), &result);
        DisposeLineList(lines, codes.size());
        return result;
    }
    // A formula's value.
    static LangValue Evaluate(const std::string& formula) {
        const CodeHandle code = ParseLine(formula);
        LangValue result;
        RunCode(0, 0, code, false, &result, 0, 0, 0, -1, 0, nullptr);
        mac::DisposeHandle(code);
        return result;
    }
    static LangValue Variable(const char* name, uint8_t scope = lang::kScopeProcess) {
        LangValue v;
        GetVariable(scope, *PName(name), &v, 0);
        return v;
    }
    static double Real(const char* name) {
        const LangValue v = Variable(name);
        EXPECT_EQ(v.Kind(), kKindReal) << name;
        return v.Real(kOffPayload);
    }
    static void SetReal(const char* name, double d) {
        LangValue v = UndefinedValue();
        SetValueToReal(v, d);
        SetVariable(lang::kScopeProcess, *PName(name), &v, 0);
    }
    static void SetLong(const char* name, int32_t n) {
        LangValue v = UndefinedValue();
        SetValueToLongint(v, n);
        SetVariable(lang::kScopeProcess, *PName(name), &v, 0);
    }

    ProcessHarness fHarness;
    Processes fProcesses{fHarness};
    Methods fMethods;
};

}  // namespace method_runner
