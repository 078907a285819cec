// The engine calls that run code and touch variables for plug-ins, on the
// started system with a database open, as a plug-in in a language process
// sends them: texts and tokens run as statements and expressions, a method
// called by number, variables and pointed values, sub-records, text and
// handle conversions, the tool bar; and the change notifiers of a plug-in
// window's owner.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <utility>
#include <memory>
#include <string>
#include <vector>

#include "database/open/SettingResources.h"
#include "database/opening/OpenDatabase.h"
#include "database/structure/StructureState.h"
#include "design/environment/MethodTokens.h"
#include "engine/core/EngineSecurityHooks.h"
#include "engine/core/PluginWindows.h"
#include "engine/core/WindowHelpers.h"
#include "engine/objects/EngineBlock.h"
#include "engine/process/ActivityStats.h"
#include "engine/process/Scheduler.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/Selections.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/dispatch/CommandTable.h"
#include "language/enginecalls/CodeRequests.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/FormulaRequests.h"
#include "language/enginecalls/PluginNotifiers.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "server/SystemStart.h"
#include "tests/support/MethodRunner.h"
#include "tests/support/ServedClinic.h"
#include "tests/support/TempFolder.h"
#include "toolbox/streams/ExtendedReal.h"

namespace plugin_runtime_requests_test {
namespace {

using namespace method_runner;
using served_clinic::kBeds;
using served_clinic::kName;
using served_clinic::kPatients;
using served_clinic::kWards;

constexpr int16_t kDoublerId = 2101, kCounterId = 2102, kInserterId = 2103;

std::vector<uint8_t> MethodBytes(const std::string& text) {
    std::vector<CodeHandle> codes;
    for (const std::string& line : SplitLines(text)) codes.push_back(ParseLine(line));
    const std::vector<Handle> handles(codes.begin(), codes.end());
    std::vector<uint8_t> bytes = design::MethodResourceFromLines(handles);
    for (CodeHandle c : codes) mac::DisposeHandle(c);
    return bytes;
}

std::vector<uint8_t> MethodEntry(const char* name, int16_t id) {
    std::vector<uint8_t> entry(44, 0);
    entry[0] = uint8_t(std::strlen(name));
    std::memcpy(entry.data() + 1, name, entry[0]);
    std::memcpy(entry.data() + 32, &id, 2);
    return entry;
}

void RunLines(const std::string& text) {
    std::vector<CodeHandle> codes;
    for (const std::string& line : SplitLines(text)) codes.push_back(ParseLine(line));
    const Handle lines = LineList(codes);
    const Handle parameters = NewParameterArray();
    CallMethod(lines, int16_t(-int16_t(codes.size())), 0, 0, 0, 0, 0, -1, parameters, 0);
    LangValue none;
    FinishParameterArray(parameters, 0, &none);
    ClearValue(none);
    DisposeLineList(lines, codes.size());
    EXPECT_EQ(PendingRuntimeError(), 0) << text;
    ClearPendingRuntimeError();
}

LangValue Interprocess(const char* name) {
    LangValue v;
    GetVariable(lang::kScopeInterprocess, *PName(name), &v, 0);
    return v;
}

double NumberOf(const LangValue& v) {
    return v.Kind() == kKindReal ? v.Real(kOffPayload) : v.Kind() == kKindLongint ? v.I32(kOffPayload) : -1;
}

// The texts a test hands over stay the caller's: each test frees its own.
std::vector<Handle>& TextsMade() {
    static std::vector<Handle> made;
    return made;
}

Handle TextHandle(const std::string& text) {
    Handle h = 0;
    mac::PtrToHand(text.data(), &h, int32_t(text.size()));
    TextsMade().push_back(h);
    return h;
}

// A block as a plug-in sends it: negated, with the native-reals flag the
// plug-in chose.
EngineBlock Send(int16_t request, EngineBlock b, uint8_t nativeReals = 1) {
    b.nativeReals = nativeReals;
    ExecuteEngineCall(int16_t(-request), &b);
    return b;
}

EngineBlock Block() {
    EngineBlock b;
    std::memset(&b, 0, sizeof b);
    return b;
}

void SetName(EngineBlock& b, const char* name) {
    b.name[0] = uint8_t(std::strlen(name));
    std::memcpy(b.name + 1, name, b.name[0]);
}

std::vector<int32_t> Selected(int16_t table) {
    const TableSelectionEntry* e = TableEntryOf(table);
    std::vector<int32_t> records(size_t(e ? std::max(e->recordCount, 0) : 0));
    records.resize(size_t(std::max(ReadSelectedRecordNumbers(table, 0, records), 0)));
    return records;
}

class PluginRuntimeRequests : public ::testing::Test {
protected:
    void SetUp() override {
        fDatabase = served_clinic::MakeServedClinic(fFolder.Path());
        ASSERT_FALSE(fDatabase.empty());
        fHarness = std::make_unique<ProcessHarness>();
        fProcesses = std::make_unique<Processes>(*fHarness);
        ASSERT_TRUE(StartSystem());
        ASSERT_EQ(opening::OpenDatabase(fDatabase), 0);
        ASSERT_EQ(openfolders::WriteSetting(design::kMethodResourceType, kDoublerId, MethodBytes("$0:=$1*2")), 0);
        ASSERT_EQ(openfolders::WriteSetting(design::kMethodResourceType, kCounterId,
                                            MethodBytes("<>vCalls:=<>vCalls+1")),
                  0);
        ASSERT_EQ(openfolders::WriteSetting(design::kMethodResourceType, kInserterId,
                                            MethodBytes("Insert element(list;1)")),
                  0);
        std::vector<uint8_t> list = MethodEntry("Doubler", kDoublerId);
        for (const auto& [name, id] : {std::pair{"Counter", kCounterId}, std::pair{"Inserter", kInserterId}}) {
            const std::vector<uint8_t> entry = MethodEntry(name, id);
            list.insert(list.end(), entry.begin(), entry.end());
        }
        ASSERT_EQ(openfolders::WriteSetting(mac::FourCharCode("TPQ7"), 0, list), 0);
        opening::CloseOpenedDatabase();
        ASSERT_EQ(opening::OpenDatabase(fDatabase), 0);
    }
    void TearDown() override {
        for (Handle h : TextsMade()) mac::DisposeHandle(h);
        TextsMade().clear();
        opening::CloseOpenedDatabase();
        ResetSystem();
    }
    TempFolder fFolder{"pluginruntime"};
    std::string fDatabase;
    std::unique_ptr<ProcessHarness> fHarness;
    std::unique_ptr<Processes> fProcesses;
};

TEST_F(PluginRuntimeRequests, TextsAndTokensRunAsStatementsAndExpressions) {
    fProcesses->Run([] {
        LangValue value;
        const uint32_t id = mac::RegisterPointer(&value);
        EngineBlock b = Block();
        b.handle = TextHandle("1+1");
        b.param1 = int32_t(id);
        EXPECT_EQ(+Send(31, b).error, 0);
        EXPECT_EQ(NumberOf(value), 2);
        // A text that does not parse: the value undefined, the error given.
        b.handle = TextHandle("1+(");
        const EngineBlock bad = Send(31, b);
        EXPECT_NE(+bad.error, 0);
        EXPECT_EQ(value.Kind(), kKindUndefined);
        EXPECT_EQ(PendingRuntimeError(), 0);  // the executor leaves no error behind
        // Statements.
        b.handle = TextHandle("<>vRun:=7");
        EXPECT_EQ(+Send(30, b).error, 0);
        EXPECT_EQ(NumberOf(Interprocess("vRun")), 7);
        EngineBlock t = Block();
        t.handle = TextHandle("<>vTok:=3");
        const Handle statement = Handle(uint32_t(Send(82, t).param1));
        ASSERT_NE(statement, 0u);
        TextsMade().push_back(statement);  // the caller owns the tokens it is handed
        EngineBlock s = Block();
        s.handle = statement;
        EXPECT_EQ(+Send(83, s).error, 0);
        EXPECT_EQ(NumberOf(Interprocess("vTok")), 3);
        // A caller that clears the native-reals flag gets a 10-byte real.
        t.handle = TextHandle("1.5");
        const Handle expression = Handle(uint32_t(Send(82, t).param1));
        ASSERT_NE(expression, 0u);
        TextsMade().push_back(expression);
        EngineBlock e = Block();
        e.handle = expression;
        e.param1 = int32_t(id);
        EXPECT_EQ(+Send(84, e, 0).error, 0);
        ASSERT_EQ(value.Kind(), kKindReal);
        double real = 0;
        Extended80ToDouble(value.bytes + kOffPayload, &real);
        EXPECT_EQ(real, 1.5);
        EXPECT_EQ(+Send(84, e, 1).error, 0);
        EXPECT_EQ(value.Real(kOffPayload), 1.5);
        // While the main process is busy nothing runs and no error is set.
        if (GetCurrentProcessNumber() == 1) {
            IncrementBusyLevel();
            value.MakeUndefined();
            b.handle = TextHandle("<>vRun:=8");
            for (int16_t request : {30, 31, 83, 84}) {
                EngineBlock busy = request == 83 ? s : request == 84 ? e : b;
                EXPECT_EQ(+Send(request, busy).error, 0) << request;
            }
            DecrementBusyLevel();
            EXPECT_EQ(NumberOf(Interprocess("vRun")), 7);
            EXPECT_EQ(value.Kind(), kKindUndefined);
        } else {
            ADD_FAILURE() << "the test's process is not process 1";
        }
        mac::UnregisterPointer(id);
    });
}

// A text run from code a text runs: the inner call's tokens do not take the
// place of the outer's, which go on to be read after it.
TEST_F(PluginRuntimeRequests, ATextRunFromCodeATextRunsLeavesTheOuterCodeWhole) {
    constexpr int16_t kCharacterCommand = 90;
    const lang::CommandBody original = lang::InstalledCommandBody(kCharacterCommand);
    ASSERT_TRUE(lang::InstallCommandBody(kCharacterCommand, [](lang::CommandCall& call, std::span<const int32_t>) {
        LangValue inner;
        const uint32_t id = mac::RegisterPointer(&inner);
        EngineBlock b = Block();
        b.handle = TextHandle("2+3*4");
        b.param1 = int32_t(id);
        Send(31, b);
        mac::UnregisterPointer(id);
        lang::SetValueToReal(*call.result, NumberOf(inner) * 10);
    }));
    fProcesses->Run([] {
        LangValue value;
        const uint32_t id = mac::RegisterPointer(&value);
        EngineBlock b = Block();
        b.param1 = int32_t(id);
        for (int pass = 0; pass < 2; ++pass) {
            b.handle = TextHandle("Character(1)+100-1");
            EXPECT_EQ(+Send(31, b).error, 0) << pass;
            EXPECT_EQ(NumberOf(value), 299) << pass;  // (2+3)*4, left to right, times 10, +100-1
        }
        mac::UnregisterPointer(id);
    });
    lang::InstallCommandBody(kCharacterCommand, original);
}

// A text whose code outgrows what a code holds runs nothing, and the text
// after it runs whole in its own code.
TEST_F(PluginRuntimeRequests, ATextTooLongForItsCodeRunsNothingAndTheNextRunsWhole) {
    fProcesses->Run([] {
        LangValue value;
        const uint32_t id = mac::RegisterPointer(&value);
        EngineBlock b = Block();
        b.param1 = int32_t(id);
        std::string longText = "1";
        while (longText.size() < 30000) longText += "+1";
        b.handle = TextHandle(longText);
        EXPECT_EQ(+Send(31, b).error, kFormulaNoTokens);
        EXPECT_EQ(value.Kind(), kKindUndefined);
        b.handle = TextHandle("7-2");
        EXPECT_EQ(+Send(31, b).error, 0);
        EXPECT_EQ(NumberOf(value), 5);
        mac::UnregisterPointer(id);
    });
}

// What a command of code run for a plug-in sees: its process in a plug-in
// call, its errors silent, and no longer once the call ends.
struct CallSeen {
    bool inCall = false, silent = false;
};
CallSeen& SeenInCommand() {
    static CallSeen seen;
    return seen;
}

TEST_F(PluginRuntimeRequests, CodeRunForAPluginRunsAsAPluginCall) {
    constexpr int16_t kBody = 227;  // "Insert element"
    const lang::CommandBody original = lang::InstalledCommandBody(kBody);
    ASSERT_TRUE(lang::InstallCommandBody(kBody, [](lang::CommandCall&, std::span<const int32_t>) {
        SeenInCommand().inCall = InPluginCall();
        SeenInCommand().silent = GetErrorReportHooks().silentErrors && GetErrorReportHooks().silentErrors();
    }));
    fProcesses->Run([] {
        for (int16_t request : {30, 118}) {
            SeenInCommand() = CallSeen();
            EngineBlock b = Block();
            if (request == 30) {
                b.handle = TextHandle("Insert element(list;1)");
            } else {
                RunLines("<>vCalls:=0");
                b.param1 = 3;  // Inserter
            }
            Send(request, b);
            EXPECT_TRUE(SeenInCommand().inCall) << request;
            EXPECT_TRUE(SeenInCommand().silent) << request;
            EXPECT_FALSE(InPluginCall()) << request;
        }
        // The same command run by the process itself is no plug-in call.
        SeenInCommand() = CallSeen();
        RunLines("Insert element(list;1)");
        EXPECT_FALSE(SeenInCommand().inCall);
        EXPECT_FALSE(SeenInCommand().silent);
    });
    lang::InstallCommandBody(kBody, original);
}

// 82's tokens carry the exported-tokens header; tokens of another version
// or none are not run, and the header's growth and the import fail cleanly
// without memory.
TEST_F(PluginRuntimeRequests, ExportedTokensCarryTheirHeaderAndOnlyTheEnginesRun) {
    fProcesses->Run([] {
        EngineBlock t = Block();
        t.handle = TextHandle("<>vTok:=5");
        const Handle tokens = Handle(uint32_t(Send(82, t).param1));
        ASSERT_NE(tokens, 0u);
        ASSERT_GT(mac::GetHandleSize(tokens), kExportedTokensHeaderSize);
        uint32_t words[8];
        std::memcpy(words, mac::HandleData(tokens), sizeof words);
        EXPECT_EQ(words[0], kExportedTokensTag);
        EXPECT_EQ(words[1], kExportedTokensVersion);
        EXPECT_EQ(words[2], kExportedTokensOwner);
        for (int i = 3; i < 8; ++i) EXPECT_EQ(words[i], 0u) << i;
        // Another version is refused before anything runs; the caller's
        // tokens stay as they were.
        const uint32_t other = kExportedTokensVersion + 1;
        std::memcpy(mac::HandleData(tokens) + 4, &other, 4);
        EngineBlock s = Block();
        s.handle = tokens;
        EXPECT_EQ(+Send(83, s).error, kFormulaNoTokens);
        EXPECT_EQ(Interprocess("vTok").Kind(), kKindUndefined);
        std::memcpy(mac::HandleData(tokens) + 4, &kExportedTokensVersion, 4);
        EXPECT_EQ(+Send(83, s).error, 0);
        EXPECT_EQ(NumberOf(Interprocess("vTok")), 5);
        EXPECT_TRUE(HasExportedTokensHeader(tokens));
        s.handle = TextHandle("");
        EXPECT_EQ(+Send(83, s).error, kFormulaNoTokens);
        s.handle = 0;
        EXPECT_EQ(+Send(83, s).error, kFormulaNoTokens);
        {
            const int32_t size = mac::GetHandleSize(tokens);
            Handle code = 0;
            {
                mac::ScopedAllocationFailure fail(1);
                EXPECT_EQ(ImportTokens(tokens, &code), kFormulaNoMemory);
            }
            EXPECT_EQ(code, 0u);
            ASSERT_EQ(ImportTokens(tokens, &code), 0);
            {
                mac::ScopedAllocationFailure fail(1);
                EXPECT_EQ(AddExportedTokensHeader(code), kFormulaNoMemory);
            }
            EXPECT_EQ(mac::GetHandleSize(code), size - kExportedTokensHeaderSize);
            EXPECT_EQ(AddExportedTokensHeader(0), kFormulaNoTokens);
            mac::DisposeHandle(code);
        }
        mac::DisposeHandle(tokens);
    });
}

TEST_F(PluginRuntimeRequests, AMethodIsCalledByItsNumberWithAndWithoutParameters) {
    fProcesses->Run([] {
        RunLines("<>vCalls:=0");
        EngineBlock b = Block();
        b.param1 = 2;  // Counter
        b.param2 = 0;
        b.handle = 0;
        Send(118, b);
        Send(118, b);
        EXPECT_EQ(NumberOf(Interprocess("vCalls")), 2);
        // Doubler on 21 (a real, sent in the caller's 10-byte form): the result in element 0.
        std::vector<uint8_t> values(2 * kLangValueSize, 0);
        values[0] = kKindUndefined;
        values[kLangValueSize] = kKindReal;
        const double half = 10.5;
        DoubleToExtended80(&half, values.data() + kLangValueSize + kOffPayload);
        Handle h = 0;
        mac::PtrToHand(values.data(), &h, int32_t(values.size()));
        b.param1 = 1;
        b.param2 = 1;
        b.handle = h;
        Send(118, b, 0);
        LangValue result;
        std::memcpy(result.bytes, mac::HandleData(h), kLangValueSize);
        ASSERT_EQ(result.Kind(), kKindReal);
        double real = 0;
        Extended80ToDouble(result.bytes + kOffPayload, &real);
        EXPECT_EQ(real, 21);
        // A count the handle cannot hold is refused before anything runs.
        b.param2 = 5;
        EXPECT_EQ(+Send(118, b).error, kEngineCallUnknown);
        mac::DisposeHandle(h);
    });
}

TEST_F(PluginRuntimeRequests, VariablesArePassedByNameAndByPointer) {
    fProcesses->Run([] {
        LangValue value;
        const uint32_t id = mac::RegisterPointer(&value);
        SetValueToLongint(value, 5);
        EngineBlock b = Block();
        b.handle = id;
        SetName(b, "<>vShared");
        Send(20, b);
        SetName(b, "vOwn");
        SetValueToLongint(value, 6);
        Send(20, b);
        EXPECT_EQ(NumberOf(Interprocess("vShared")), 5);
        value.MakeUndefined();
        EXPECT_EQ(+Send(19, b).error, 0);
        EXPECT_EQ(NumberOf(value), 6);
        // 514 on an existing name leaves the variable and its value.
        EngineBlock create = Block();
        SetName(create, "<>vShared");
        create.param1 = kKindReal;
        Send(514, create);
        EXPECT_EQ(Interprocess("vShared").Kind(), kKindLongint);
        EXPECT_EQ(NumberOf(Interprocess("vShared")), 5);
        SetName(create, "<>vNew");
        Send(514, create);
        EXPECT_EQ(Interprocess("vNew").Kind(), kKindReal);
        // A variable pointer reads and writes the variable.
        uint8_t pointer[kPointerRecordSize] = {};
        pointer[kOffPtrKind] = 1;
        pointer[kOffPtrName] = 7;
        std::memcpy(pointer + kOffPtrName + 1, "vShared", 7);
        const int32_t whole = -1;
        std::memcpy(pointer + kOffPtrElement, &whole, 4);
        pointer[kOffPtrScope] = lang::kScopeInterprocess;
        const uint32_t pointerId = mac::RegisterPointer(pointer);
        EngineBlock p = Block();
        p.param1 = int32_t(pointerId);
        p.handle = id;
        EXPECT_EQ(+Send(585, p).error, 0);
        EXPECT_EQ(NumberOf(value), 5);
        SetValueToLongint(value, 9);
        EXPECT_EQ(+Send(586, p).error, 0);
        EXPECT_EQ(NumberOf(Interprocess("vShared")), 9);
        // A field pointer: tables from 1, sub-field counts 0 to 5.
        std::memset(pointer, 0, sizeof pointer);
        const int16_t field = kName, noTable = 0, tooDeep = 6;
        std::memcpy(pointer + kOffPtrField, &field, 2);
        std::memcpy(pointer + kOffPtrTable, &noTable, 2);
        EXPECT_EQ(+Send(585, p).error, 4001);
        const int16_t table = kPatients;
        std::memcpy(pointer + kOffPtrTable, &table, 2);
        std::memcpy(pointer + kOffPtrDepth, &tooDeep, 2);
        EXPECT_EQ(+Send(585, p).error, -1);
        EXPECT_EQ(+Send(586, p).error, -1);
        // A null pointer is refused.
        p.param1 = 0;
        EXPECT_EQ(+Send(585, p).error, -1);
        mac::UnregisterPointer(pointerId);
        mac::UnregisterPointer(id);
    });
}

// A name read or written before is found again quickly; what a method or
// another process does to the variables in between is what the next read
// sees.
// A process reading a name another one, still running, wrote and kept.
struct BesideProcess {
    static inline uint32_t id = 0;
    static inline LangValue* value = nullptr;
    static inline double read = 0;
    static inline bool done = false;
    static void Entry() {
        YieldAbsolute();
        value->MakeUndefined();
        EngineBlock b = Block();
        b.handle = id;
        SetName(b, "vBeside");
        EXPECT_EQ(+Send(19, b).error, 0);
        read = value->Kind() == kKindUndefined ? -100.0 : NumberOf(*value);
        done = true;
        EndCurrentProcess();
    }
};

TEST_F(PluginRuntimeRequests, ANameFoundBeforeFollowsTheVariableTablesChanges) {
    LangValue value;
    const uint32_t id = mac::RegisterPointer(&value);
    auto send = [&](int16_t request, const char* name) {
        EngineBlock b = Block();
        b.handle = id;
        SetName(b, name);
        EXPECT_EQ(+Send(request, b).error, 0) << request << " " << name;
    };
    auto read = [&](const char* name) {
        value.MakeUndefined();
        send(19, name);
        return value.Kind() == kKindUndefined ? -100.0 : NumberOf(value);
    };
    fProcesses->Run([&] {
        value.MakeUndefined();
        SetValueToLongint(value, 6);
        send(20, "vOwn");
        SetValueToLongint(value, 1);
        send(20, "<>vOwn");
        // One name in two scopes: two variables.
        EXPECT_EQ(read("vOwn"), 6);
        EXPECT_EQ(read("<>vOwn"), 1);
        EXPECT_EQ(read("vOwn"), 6);
        // Gone, then made again by a method.
        RunLines("Clear variable(\"vOwn\")");
        EXPECT_EQ(read("vOwn"), -100);
        RunLines("vOwn:=8");
        EXPECT_EQ(read("vOwn"), 8);
        SetValueToLongint(value, 9);
        send(20, "vOwn");
        LangValue own;
        GetVariable(lang::kScopeProcess, *PName("vOwn"), &own, 0);
        EXPECT_EQ(NumberOf(own), 9);
        // Other variables coming in around it leave its place found.
        RunLines("vA:=1\nvZ:=2\nvOwm:=3");
        EXPECT_EQ(read("vOwn"), 9);
        EXPECT_EQ(read("vOwm"), 3);
        // Names of one length alike but for a late character are as many
        // variables, and so are names alike in length, first and last
        // characters, short, long or past 32 bytes with their prefix.
        const char* const alike[] = {"vOwnedNumber1",
                                     "vOwnedNumber2",
                                     "vOwnedAndNamedAtThirtyOneChars1",
                                     "vOwnedAndNamedAtThirtyOneChars2",
                                     "vOwned1Number",
                                     "vOwned2Number",
                                     "vOwnedAndNamedAtThirty1OneChars",
                                     "vOwnedAndNamedAtThirty2OneChars",
                                     "<>vOwnedAndNamedAtThirtyOneChar1s",
                                     "<>vOwnedAndNamedAtThirtyOneChar2s"};
        for (int32_t i = 0; i < int32_t(std::size(alike)); ++i) {
            SetValueToLongint(value, 20 + i);
            send(20, alike[i]);
        }
        for (int32_t i = 0; i < int32_t(std::size(alike)); ++i) EXPECT_EQ(read(alike[i]), 20 + i) << alike[i];
        // A name longer than a variable's is cut to 31 characters, with or
        // without its prefix: a long and a cut name are one variable.
        const std::string cut = "v" + std::string(30, 'w'), longer = cut + std::string(40, 'x');
        SetValueToLongint(value, 30);
        send(20, longer.c_str());
        EXPECT_EQ(read(cut.c_str()), 30);
        EXPECT_EQ(read(longer.c_str()), 30);
        SetValueToLongint(value, 31);
        send(20, ("<>" + longer).c_str());
        EXPECT_EQ(read(("<>" + cut).c_str()), 31);
        EXPECT_EQ(read(longer.c_str()), 30);
        // A process running beside this one has a table of its own while
        // this one's, and the record found in it, stay.
        SetValueToLongint(value, 5);
        send(20, "vBeside");
        EXPECT_EQ(read("vBeside"), 5);
        BesideProcess::id = id;
        BesideProcess::value = &value;
        BesideProcess::done = false;
        const uint8_t beside[] = "\x06" "beside";
        ASSERT_NE(LaunchProcess(&BesideProcess::Entry, -1, 1 << 20, beside, false, kOrdinaryProcessKind), 0);
        while (!BesideProcess::done) YieldAbsolute();
        EXPECT_EQ(BesideProcess::read, -100);
        EXPECT_EQ(read("vBeside"), 5);
    });
    // Another process has a table of its own, perhaps where the first one's was.
    fProcesses->Run([&] {
        EXPECT_EQ(read("vOwn"), -100);
        EXPECT_EQ(read("<>vOwn"), 1);
        SetValueToLongint(value, 7);
        send(20, "vOwn");
        EXPECT_EQ(read("vOwn"), 7);
    });
    mac::UnregisterPointer(id);
}

// A name kept from a table is not followed once the table has ended, even
// into a new table that has come to hold the ended one's id.
TEST_F(PluginRuntimeRequests, ANameKeptFromATableThatEndedIsNotFollowed) {
    LangValue value;
    const uint32_t id = mac::RegisterPointer(&value);
    auto send = [&](int16_t request) {
        EngineBlock b = Block();
        b.handle = id;
        SetName(b, "vEnded");
        EXPECT_EQ(+Send(request, b).error, 0) << request;
    };
    fProcesses->Run([&] {
        taskuser* process = CurrentProcessRecord();
        lang::VQ7Variables* const own = lang::ProcessVariablesOf(process);
        lang::VQ7Variables* const ended = lang::VQ7Variables::Create();
        ASSERT_NE(ended, nullptr);
        lang::SetProcessVariablesOf(process, ended);
        SetValueToLongint(value, 4);
        send(20);
        value.MakeUndefined();
        send(19);
        EXPECT_EQ(NumberOf(value), 4);
        const uint32_t endedId = ended->Id();
        lang::SetProcessVariablesOf(process, own);
        ended->Release();
        lang::VQ7Variables* successor = nullptr;
        for (int32_t i = 0; i < 1024 && !successor; ++i) {
            lang::VQ7Variables* table = lang::VQ7Variables::Create();
            ASSERT_NE(table, nullptr);
            if (table->Id() == endedId)
                successor = table;
            else
                table->Release();
        }
        ASSERT_NE(successor, nullptr);
        lang::SetProcessVariablesOf(process, successor);
        value.MakeUndefined();
        send(19);
        EXPECT_EQ(value.Kind(), kKindUndefined);
        lang::SetProcessVariablesOf(process, own);
        successor->Release();
    });
    mac::UnregisterPointer(id);
}

// 19 and 20 leave the block, the run state and the traces as every request
// does, whether the variable holds a number (read and written in place) or
// a text, or is missing, whether calls are traced or not, and whatever
// NativeReals the caller sent: Error 0, NativeReals 1, a pending error
// cleared, the busy level kept, the call traced on the way in and out when
// traces are installed.
TEST_F(PluginRuntimeRequests, VariableRequestsKeepTheFrameOfEveryRequest) {
    static std::vector<int16_t> sTraced;
    const EngineCallHooks systemHooks = GetEngineCallHooks();
    LangValue value;
    const uint32_t id = mac::RegisterPointer(&value);
    const char* const held[] = {"long", "text", "missing"};
    fProcesses->Run([&] {
        for (const bool traced : {true, false}) {
            EngineCallHooks hooks = systemHooks;
            hooks.traceBegin = traced ? +[](int16_t s) { sTraced.push_back(s); } : nullptr;
            hooks.traceEnd = traced ? +[](int16_t s) { sTraced.push_back(int16_t(s * 1000)); } : nullptr;
            SetEngineCallHooks(hooks);
            for (const std::string h : held) {
                SCOPED_TRACE(h + (traced ? " traced" : " untraced"));
                if (h == "long") RunLines("vFramed:=3");
                if (h == "text") RunLines("vFramed:=\"abc\"");
                if (h == "missing") RunLines("Clear variable(\"vFramed\")");
                for (const auto& [request, sentReals] : {std::pair<int16_t, uint8_t>{19, 1}, {20, 1}, {19, 0},
                                                        {20, 0}, {19, 2}, {20, 2}}) {
                    value.MakeUndefined();
                    SetValueToLongint(value, 4);
                    EngineBlock b = Block();
                    b.handle = id;
                    SetName(b, "vFramed");
                    // The text written over is the engine's to free.
                    b.disposeOldValue = h == "text" ? 1 : 0;
                    b.error = 0x5A5A;
                    sTraced.clear();
                    lang::SetPendingRuntimeError(55);
                    const uint16_t busy = BusyLevel();
                    b = Send(request, b, sentReals);
                    EXPECT_EQ(+b.error, 0) << request << " " << +sentReals;
                    EXPECT_EQ(b.nativeReals, 1) << request << " " << +sentReals;
                    EXPECT_EQ(PendingRuntimeError(), 0) << request << " " << +sentReals;
                    EXPECT_EQ(BusyLevel(), busy) << request << " " << +sentReals;
                    const std::vector<int16_t> traces{int16_t(-request), int16_t(-request * 1000)};
                    EXPECT_EQ(sTraced, traced ? traces : std::vector<int16_t>{}) << request;
                    lang::ClearValue(value);
                }
                LangValue stored;
                GetVariable(lang::kScopeProcess, *PName("vFramed"), &stored, 0);
                EXPECT_EQ(NumberOf(stored), 4);
            }
        }
        SetEngineCallHooks(systemHooks);
    });
    mac::UnregisterPointer(id);
}

// While language code's processor time is being measured, 19 and 20 close
// its period and open it again around the request as every request does,
// whether the variable is read and written in place or not: two readings
// of the clock a call, the language's period open again after it.
TEST_F(PluginRuntimeRequests, VariableRequestsSuspendTheLanguagesTiming) {
    static int32_t sReadings = 0;
    LangValue value;
    const uint32_t id = mac::RegisterPointer(&value);
    fProcesses->Run([&] {
        SetActivityClock([] { return uint64_t(++sReadings) * 10; });
        SetActivityStatsEnabled(true);
        constexpr uint32_t kLanguage = 2;
        BeginTimedActivity(kLanguage);
        for (const char* held : {"vTimed:=3", "vTimed:=\"abc\""}) {
            SCOPED_TRACE(held);
            RunLines(held);
            for (const int16_t request : {int16_t(19), int16_t(20)}) {
                value.MakeUndefined();
                SetValueToLongint(value, 4);
                EngineBlock b = Block();
                b.handle = id;
                SetName(b, "vTimed");
                // The text written over is the engine's to free.
                b.disposeOldValue = std::strchr(held, '"') != nullptr ? 1 : 0;
                sReadings = 0;
                EXPECT_EQ(+Send(request, b).error, 0) << request;
                EXPECT_EQ(sReadings, 2) << request;
                EXPECT_EQ(activity_detail::gGate.category, kLanguage) << request;
                lang::ClearValue(value);
            }
        }
        EndTimedActivity();
        SetActivityStatsEnabled(false);
        SetActivityClock(nullptr);
    });
    mac::UnregisterPointer(id);
}

// A caller that does not send native reals hands over and gets back the
// 10-byte extended form: the variable holds the real it rounds to, and the
// caller's value comes back as that real's extended form, whether the
// variable already held a real or held something else.
TEST_F(PluginRuntimeRequests, ExtendedRealsAreRoundedOnceOnTheWayInAndOut) {
    LangValue value;
    const uint32_t id = mac::RegisterPointer(&value);
    // 1 + 2^-60 (exponent first, then the significand): more than a double
    // holds, so the way in rounds it to 1.
    const uint8_t fine[10] = {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0x08};
    double one = 1;
    uint8_t rounded[10];
    DoubleToExtended80(&one, rounded);
    const char* const before[] = {"real", "text", "missing"};
    fProcesses->Run([&] {
        for (const std::string held : before) {
            SCOPED_TRACE(held);
            if (held == "real") RunLines("vFine:=0.5");
            if (held == "text") RunLines("vFine:=\"abc\"");
            if (held == "missing") RunLines("Clear variable(\"vFine\")");
            value.MakeUndefined();
            value.SetKind(kKindReal);
            std::memcpy(value.bytes + kOffPayload, fine, sizeof fine);
            EngineBlock b = Block();
            b.handle = id;
            SetName(b, "vFine");
            b.disposeOldValue = held == "text" ? 1 : 0;
            EXPECT_EQ(+Send(20, b, 0).error, 0);
            EXPECT_EQ(std::memcmp(value.bytes + kOffPayload, rounded, sizeof rounded), 0);
            LangValue stored;
            GetVariable(lang::kScopeProcess, *PName("vFine"), &stored, 0);
            EXPECT_EQ(NumberOf(stored), 1.0);
            RunLines("vFine:=vFine+0.25");
            value.MakeUndefined();
            EXPECT_EQ(+Send(19, b, 0).error, 0);
            EXPECT_EQ(value.Kind(), kKindReal);
            double read = 0;
            Extended80ToDouble(value.bytes + kOffPayload, &read);
            EXPECT_EQ(read, 1.25);
            // A native caller reads the real itself.
            value.MakeUndefined();
            EXPECT_EQ(+Send(19, b, 1).error, 0);
            EXPECT_EQ(NumberOf(value), 1.25);
        }
    });
    mac::UnregisterPointer(id);
}

// 20 stores what it is given and 19 hands back a value of the caller's own,
// whatever the variable and the caller's value held: a block the caller
// had is freed, a text read is a block the variable does not share, and
// the value's flags byte stays the caller's.
TEST_F(PluginRuntimeRequests, ValuesPassedThroughVariablesStayTheirOwners) {
    LangValue value;
    const uint32_t id = mac::RegisterPointer(&value);
    auto send = [&](int16_t request) {
        EngineBlock b = Block();
        b.handle = id;
        SetName(b, "vKinds");
        // What the variable held is the engine's to free.
        b.disposeOldValue = 1;
        EXPECT_EQ(+Send(request, b).error, 0) << request;
    };
    auto text = [](const LangValue& v) {
        const Handle h = v.HandleAt(lang::kOffTextHandle);
        return v.Kind() == lang::kKindText && h != 0
                   ? std::string(reinterpret_cast<const char*>(mac::HandleData(h)), v.U16(lang::kOffTextLength))
                   : std::string("?");
    };
    auto makeText = [](LangValue& v, const char* t) {
        uint8_t pascal[32] = {uint8_t(std::strlen(t))};
        std::memcpy(pascal + 1, t, pascal[0]);
        v.MakeUndefined();
        lang::SetValueToText(pascal, v);
    };
    struct Case {
        const char* stored;  // "text" for a text, else a longint, a real or a boolean
        const char* caller;  // what the caller's value holds before 19
    };
    const Case cases[] = {{"long", "undefined"}, {"long", "long"},      {"long", "text"},    {"real", "long"},
                          {"bool", "text"},      {"text", "undefined"}, {"text", "long"},    {"text", "text"},
                          {"undefined", "long"}, {"undefined", "text"}};
    fProcesses->Run([&] {
        for (const Case& c : cases) {
            const std::string stored = c.stored, caller = c.caller;
            SCOPED_TRACE(stored + " into " + caller);
            value.MakeUndefined();
            if (stored == "long") SetValueToLongint(value, 41);
            if (stored == "real") SetValueToReal(value, 2.5);
            if (stored == "bool") lang::SetValueToBoolean(value, true);
            if (stored == "text") makeText(value, "abc");
            if (stored == "undefined") RunLines("Clear variable(\"vKinds\")");
            else send(20);
            // The variable holds its own copy: the caller's is freed and
            // changed afterwards without touching it.
            lang::ClearValue(value);
            value.MakeUndefined();
            Handle callerBlock = 0;
            if (caller == "long") SetValueToLongint(value, 7);
            if (caller == "text") {
                makeText(value, "old");
                callerBlock = value.HandleAt(lang::kOffTextHandle);
            }
            value.SetU8(lang::kOffFlags, 1);
            send(19);
            EXPECT_EQ(value.Flags(), 1);
            if (callerBlock != 0) {
                EXPECT_FALSE(mac::IsValidHandle(callerBlock));
            }
            if (stored == "long") {
                EXPECT_EQ(NumberOf(value), 41);
            }
            if (stored == "real") {
                EXPECT_EQ(NumberOf(value), 2.5);
            }
            if (stored == "bool") {
                EXPECT_EQ(value.Kind(), lang::kKindBoolean);
            }
            if (stored == "undefined") {
                EXPECT_EQ(value.Kind(), lang::kKindUndefined);
            }
            if (stored == "text") {
                EXPECT_EQ(text(value), "abc");
                LangValue held;
                GetVariable(lang::kScopeProcess, *PName("vKinds"), &held, 0);
                EXPECT_NE(held.HandleAt(lang::kOffTextHandle), value.HandleAt(lang::kOffTextHandle));
                mac::HandleData(value.HandleAt(lang::kOffTextHandle))[0] = 'X';
                lang::ClearValue(value);
                value.MakeUndefined();
                send(19);
                EXPECT_EQ(text(value), "abc");
            }
            lang::ClearValue(value);
            value.MakeUndefined();
        }
        // Inside a plug-in's form dialog the call steps out of it and puts
        // its run flags back.
        taskuser* record = CurrentProcessRecord();
        ASSERT_NE(record, nullptr);
        record->savedRunFlags[1] = 1;
        SetValueToLongint(value, 12);
        send(20);
        value.MakeUndefined();
        send(19);
        EXPECT_EQ(NumberOf(value), 12);
        EXPECT_EQ(record->savedRunFlags[0], 0);
        EXPECT_EQ(record->savedRunFlags[1], 1);
        record->savedRunFlags[1] = 0;
    });
    mac::UnregisterPointer(id);
}

// A value owning nothing, written over one of its kind and read back: the
// record keeps its payload alone (a clear flag byte, nothing of what lay
// past it in the caller's value), each write counts a change, and the
// caller's value reads as the payload on an undefined value, flag byte kept.
TEST_F(PluginRuntimeRequests, NumbersDatesAndBooleansStoreAndReadAsTheirPayloadAlone) {
    struct Case {
        uint8_t kind;
        int32_t payload;  // bytes a value of the kind holds past its kind and flags
    };
    const Case cases[] = {{lang::kKindReal, 8},    {lang::kKindInt64, 8}, {lang::kKindDate, 6},
                          {lang::kKindLongint, 4}, {lang::kKindTime, 4},  {lang::kKindInteger, 2},
                          {lang::kKindBoolean, 1}, {lang::kKindUndefined, 0}};
    LangValue value;
    const uint32_t id = mac::RegisterPointer(&value);
    auto send = [&](int16_t request) {
        EngineBlock b = Block();
        b.handle = id;
        SetName(b, "vPlain");
        EXPECT_EQ(+Send(request, b).error, 0) << request;
    };
    // The kind's payload (a real 2.5, else bytes 1, 2, ...), junk beyond it.
    auto make = [](uint8_t kind, int32_t payload, uint8_t flags, uint8_t base) {
        LangValue v;
        std::memset(v.bytes, 0xEE, sizeof v.bytes);
        v.SetKind(kind);
        v.SetU8(lang::kOffFlags, flags);
        for (int32_t i = 0; i < payload; ++i) v.bytes[lang::kOffPayload + i] = uint8_t(base + i);
        if (kind == lang::kKindReal) v.SetReal(lang::kOffPayload, 2.5 + base);
        return v;
    };
    fProcesses->Run([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(int(c.kind));
            RunLines("Clear variable(\"vPlain\")");
            uint32_t changes = 0;
            for (uint8_t pass = 1; pass <= 2; ++pass) {
                value = make(c.kind, c.payload, 3, pass);
                send(20);
                const Handle record =
                    lang::FindVariableRecord(lang::ProcessVariablesOf(CurrentProcessRecord()), *PName("vPlain"));
                ASSERT_NE(record, 0u);
                const uint8_t* p = mac::HandleData(record);
                const int32_t size = mac::GetHandleSize(record);
                const int32_t held = std::max<int32_t>(c.payload, c.kind == lang::kKindBoolean ? 2 : 0);
                ASSERT_EQ(size, lang::kOffVarValue + lang::kOffPayload + held);
                EXPECT_EQ(p[lang::kOffVarValue + lang::kOffKind], c.kind);
                EXPECT_EQ(p[lang::kOffVarValue + lang::kOffFlags], 0);
                EXPECT_EQ(std::memcmp(p + lang::kOffVarValue + lang::kOffPayload, value.bytes + lang::kOffPayload,
                                      size_t(c.payload)),
                          0);
                for (int32_t i = c.payload; i < held; ++i) EXPECT_EQ(p[lang::kOffVarValue + lang::kOffPayload + i], 0);
                if (pass == 2) {
                    EXPECT_EQ(lang::VariableRecordChangeCount(record), changes + 1);
                }
                changes = lang::VariableRecordChangeCount(record);
            }
            const LangValue written = make(c.kind, c.payload, 3, 2);
            value = make(lang::kKindLongint, 4, 5, 9);
            send(19);
            LangValue expected;
            expected.MakeUndefined();
            std::memcpy(expected.bytes + lang::kOffPayload, written.bytes + lang::kOffPayload, size_t(c.payload));
            expected.SetKind(c.kind);
            expected.SetU8(lang::kOffFlags, 5);
            EXPECT_EQ(std::memcmp(value.bytes, expected.bytes, sizeof value.bytes), 0);
        }
        // A record cut short of its kind's payload reads as the bytes it
        // holds, zero past them.
        value = make(lang::kKindInt64, 8, 0, 1);
        send(20);
        const Handle record =
            lang::FindVariableRecord(lang::ProcessVariablesOf(CurrentProcessRecord()), *PName("vPlain"));
        ASSERT_NE(record, 0u);
        mac::SetHandleSize(record, lang::kOffVarValue + lang::kOffPayload + 5);
        value = make(lang::kKindLongint, 4, 5, 9);
        send(19);
        LangValue expected;
        expected.MakeUndefined();
        expected.SetKind(lang::kKindInt64);
        expected.SetU8(lang::kOffFlags, 5);
        for (int32_t i = 0; i < 5; ++i) expected.bytes[lang::kOffPayload + i] = uint8_t(1 + i);
        EXPECT_EQ(std::memcmp(value.bytes, expected.bytes, sizeof value.bytes), 0);
    });
    mac::UnregisterPointer(id);
}

TEST_F(PluginRuntimeRequests, SubrecordsOfTheCurrentRecordAreCountedAndRead) {
    fProcesses->Run([] {
        RunLines("Create record([Wards])\n[Wards]WardName:=\"East\"");
        EngineBlock b = Block();
        b.tableNumber = kWards;
        b.fieldNumber = 1;  // an alpha field: no sub-records
        b.param1 = 99;
        EXPECT_EQ(+Send(36, b).param1, 0);
        b.fieldNumber = kBeds;
        EXPECT_EQ(+Send(36, b).param1, 0);
        // Past the last sub-record the type is undefined.
        b.param1 = 1;
        b.param2 = 1;
        EXPECT_EQ(+Send(559, b).param1, kKindUndefined);
        b.tableNumber = 0;
        EXPECT_EQ(+Send(36, b).error, 4001);
    });
}

// 504's request record: first, count, table, keys (table, field each).
Handle RangeRequest(int32_t first, int32_t count, int16_t table, std::vector<std::pair<int16_t, int16_t>> keys,
                    int16_t statedKeys = -1) {
    std::vector<uint8_t> bytes(12 + 4 * keys.size());
    const int16_t n = statedKeys >= 0 ? statedKeys : int16_t(keys.size());
    std::memcpy(bytes.data(), &first, 4);
    std::memcpy(bytes.data() + 4, &count, 4);
    std::memcpy(bytes.data() + 8, &table, 2);
    std::memcpy(bytes.data() + 10, &n, 2);
    for (size_t k = 0; k < keys.size(); ++k) {
        std::memcpy(bytes.data() + 12 + 4 * k, &keys[k].first, 2);
        std::memcpy(bytes.data() + 14 + 4 * k, &keys[k].second, 2);
    }
    Handle h = 0;
    mac::PtrToHand(bytes.data(), &h, int32_t(bytes.size()));
    return h;
}

TEST_F(PluginRuntimeRequests, AKeyedRangeAnswersItsRecordsInKeyOrder) {
    fProcesses->Run([] {
        RunLines("Create record([Patients])\n[Patients]Name:=\"Cy\"\nSave record([Patients])\n"
                 "Create record([Patients])\n[Patients]Name:=\"Al\"\nSave record([Patients])\n"
                 "Create record([Patients])\n[Patients]Name:=\"Bo\"\nSave record([Patients])\n"
                 "All records([Patients])");
        const std::vector<int32_t> before = Selected(kPatients);
        ASSERT_EQ(before, (std::vector<int32_t>{0, 1, 2}));
        struct Case {
            int32_t first, count;
            std::vector<std::pair<int16_t, int16_t>> keys;
            int16_t statedKeys, error;
            std::vector<int32_t> records;
        };
        const Case cases[] = {
            {0, 0, {{kPatients, kName}}, -1, 0, {1, 2, 0}},  // all records
            {2, 2, {{kPatients, kName}}, -1, 0, {1, 2}},     // positions 2 and 3
            {0, 0, {}, -1, 0, {0, 1, 2}},                    // no key: selection order
            {0, 0, {{kPatients, served_clinic::kPatientFields + 1}}, -1, 4003, {}},
            {0, 0, {{9, kName}}, -1, 4001, {}},
            {0, 0, {{kPatients, kName}}, 5, -50, {}},        // more keys than the record holds
        };
        for (const Case& c : cases) {
            const Handle request = RangeRequest(c.first, c.count, kPatients, c.keys, c.statedKeys);
            EngineBlock b = Block();
            b.handle = uint32_t(request);
            b = Send(504, b);
            const uint32_t answered = b.handle;  // the block's fields are packed
            EXPECT_EQ(+b.error, c.error) << c.first << " " << c.keys.size();
            if (c.error != 0) {
                EXPECT_EQ(answered, 0u);
            } else {
                ASSERT_NE(answered, 0u);
                const Handle out = Handle(answered);
                std::vector<int32_t> records(size_t(mac::GetHandleSize(out)) / 4);
                std::memcpy(records.data(), mac::HandleData(out), records.size() * 4);
                EXPECT_EQ(records, c.records) << c.first;
                mac::DisposeHandle(out);
            }
            mac::DisposeHandle(request);
        }
        // The selection keeps its order.
        EXPECT_EQ(Selected(kPatients), before);
        EngineBlock b = Block();
        b.handle = uint32_t(RangeRequest(0, 0, 0, {}));
        EXPECT_EQ(+Send(504, b).error, 4001);
        mac::DisposeHandle(Handle(b.handle));
    });
}

TEST_F(PluginRuntimeRequests, ConversionsStayWithinTheirBounds) {
    // 3: a text of more than 32,000 bytes gives exactly 32,000, each ANSI
    // byte its Mac one.
    std::vector<uint8_t> text(40000, 0xE4);  // "ä" in Windows-1252
    const uint32_t textId = mac::RegisterPointer(text.data());
    EngineBlock b = Block();
    b.param1 = 3;
    b.param3 = int32_t(textId);
    b.param4 = int32_t(text.size());
    const EngineBlock made = Send(424, b);
    ASSERT_NE(+made.handle, 0u);
    EXPECT_EQ(mac::GetHandleSize(made.handle), 32000);
    EXPECT_EQ(+made.param4, 32000);
    EXPECT_EQ(mac::HandleData(made.handle)[31999], 0x8A);  // "ä" in Mac Roman
    // 2 without a destination: only the length; with one, at most Param4.
    EngineBlock back = Block();
    back.param1 = 2;
    back.handle = made.handle;
    EXPECT_EQ(+Send(424, back).param4, 32000);
    uint8_t out[4] = {};
    const uint32_t outId = mac::RegisterPointer(out);
    back.param3 = int32_t(outId);
    back.param4 = 3;
    EXPECT_EQ(+Send(424, back).param4, 3);
    EXPECT_EQ(out[2], 0xE4);
    EXPECT_EQ(out[3], 0);
    mac::UnregisterPointer(outId);
    mac::DisposeHandle(made.handle);
    // String forms: an unknown form writes nothing and answers -1.
    uint8_t source[] = "\x03" "abc";
    uint8_t dest[8];
    std::memset(dest, 0x77, sizeof dest);
    const uint32_t sourceId = mac::RegisterPointer(source), destId = mac::RegisterPointer(dest);
    EngineBlock s = Block();
    s.param1 = 4;
    s.param3 = int32_t(sourceId);
    s.param4 = int32_t(destId);
    for (int32_t form : {0, 5, -1}) {
        s.param2 = form == 0 ? 9 : form;
        EXPECT_EQ(+Send(424, s).error, -1) << form;
        EXPECT_EQ(dest[0], 0x77) << form;
    }
    s.param2 = 2;  // length-prefixed to NUL-terminated
    EXPECT_EQ(+Send(424, s).error, 0);
    EXPECT_STREQ(reinterpret_cast<char*>(dest), "abc");
    for (uint32_t id : {textId, sourceId, destId}) mac::UnregisterPointer(id);
}

TEST_F(PluginRuntimeRequests, APluginSizesReadsAndFreesTheHandlesItIsGiven) {
    EngineBlock b = Block();
    b.param1 = 1;
    b.param2 = 24;
    const uint32_t h = Send(434, b).handle;
    ASSERT_NE(h, 0u);
    b.handle = h;
    b.param1 = 3;
    b.param2 = 100;
    EXPECT_EQ(+Send(434, b).error, 0);
    b.param1 = 4;
    b.param2 = 0;
    EXPECT_EQ(+Send(434, b).param2, 100);
    // 5: locked, the data's native address in Param3 (low) and Param4 (high).
    b.param1 = 5;
    const EngineBlock locked = Send(434, b);
    const uint64_t address = (uint64_t(uint32_t(locked.param4)) << 32) | uint32_t(locked.param3);
    EXPECT_EQ(reinterpret_cast<uint8_t*>(uintptr_t(address)), mac::HandleData(Handle(h)));
    EXPECT_TRUE(mac::HGetState(Handle(h)) & 0x80);
    b.param1 = 6;
    Send(434, b);
    b.param1 = 8;
    b.param2 = 0x180;  // only the low byte is the state
    Send(434, b);
    EXPECT_EQ(mac::HGetState(Handle(h)), int8_t(0x80));
    b.param1 = 7;
    EXPECT_EQ(+Send(434, b).param2, -128);  // sign-extended
    b.param1 = 2;
    EXPECT_EQ(+Send(434, b).handle, 0u);
    EXPECT_FALSE(mac::IsValidHandle(Handle(h)));
    // A handle no longer valid, and one of 0, change nothing.
    for (const uint32_t gone : {h, 0u}) {
        EngineBlock g = Block();
        g.handle = gone;
        g.param1 = 4;
        g.param2 = 5;
        EXPECT_EQ(+Send(434, g).param2, 5);
    }
}

// The tool bar the application's main makes, here one of the test's.
bool& ToolBarUp() {
    static bool shown = false;
    return shown;
}

TEST_F(PluginRuntimeRequests, TheToolBarTogglesBackToItsState) {
    PluginRuntime runtime = GetPluginRuntime();
    runtime.toolBarShown = [] { return ToolBarUp(); };
    runtime.toolBarKind = [] { return int16_t(1); };
    runtime.showToolBar = [](bool show) { ToolBarUp() = show; };
    SetPluginRuntime(runtime);
    const bool first = Send(178, Block()).param1 != 0;
    EngineBlock toggle = Block();
    toggle.param1 = 2;
    Send(179, toggle);
    EXPECT_NE(Send(178, Block()).param1 != 0, first);
    Send(179, toggle);
    const EngineBlock info = Send(178, Block());
    EXPECT_EQ(info.param1 != 0, first);
    EXPECT_EQ(+info.param2, 55);
}

// ---- change notifiers

struct Fired {
    int32_t owner = 0;
    std::vector<int32_t> references;
    int calls = 0;
};
Fired& Seen() {
    static Fired fired;
    return fired;
}
void Notified(int32_t owner, const int32_t* references, int32_t count) {
    Seen().owner = owner;
    Seen().references.assign(references, references + count);
    ++Seen().calls;
}

constexpr uint32_t kAreaReference = 0x7A11;

class PluginNotifiers : public PluginRuntimeRequests {
protected:
    void SetUp() override {
        PluginRuntimeRequests::SetUp();
        Seen() = Fired();
        PluginRuntime runtime = GetPluginRuntime();
        runtime.isPluginArea = [](uint32_t reference) { return reference == kAreaReference; };
        SetPluginRuntime(runtime);
        fRoutine = mac::RegisterPointer(&Notified);
    }
    void TearDown() override {
        mac::UnregisterPointer(fRoutine);
        PluginRuntimeRequests::TearDown();
    }
    EngineBlock Install(int16_t request, int32_t reference, const char* name = "vWatched") {
        EngineBlock b = Block();
        b.handle = kAreaReference;
        b.param1 = int32_t(fRoutine);
        b.param2 = reference;
        b.param3 = 44;
        b.manyToOne = 1;
        b.tableNumber = kPatients;
        b.fieldNumber = kName;
        SetName(b, name);
        return Send(request, b);
    }
    uint32_t fRoutine = 0;
};

TEST_F(PluginNotifiers, NotifiersThatFireCallTheRoutineOnceWithEveryReference) {
    // In a process, as a plug-in's calls come.
    fProcesses->Run([&] {
        RunLines("<>vWatched:=1\n<>vOther:=1");
        Install(500, 7);
        Install(500, 7, "vOther");
        VPlugInNotifierList* list = NotifierListOf(kAreaReference);
        ASSERT_NE(list, nullptr);
        CheckNotifiers(*list);
        EXPECT_EQ(Seen().calls, 0);  // nothing changed yet
        RunLines("<>vWatched:=2\n<>vOther:=2");
        CheckNotifiers(*list);
        EXPECT_EQ(Seen().calls, 1);
        EXPECT_EQ(Seen().owner, 44);
        EXPECT_EQ(Seen().references, (std::vector<int32_t>{7, 7}));
        // After 539 a change made before it is not reported.
        RunLines("<>vWatched:=3");
        EngineBlock rearm = Block();
        rearm.handle = kAreaReference;
        rearm.param1 = 7;
        Send(539, rearm);
        CheckNotifiers(*list);
        EXPECT_EQ(Seen().calls, 1);
        // Removing the last notifiers of the owner deletes its list.
        Send(503, rearm);
        EXPECT_EQ(NotifierListOf(kAreaReference), nullptr);
        // No owner: nothing is kept.
        EngineBlock orphan = Block();
        orphan.handle = 0x1234;
        orphan.param1 = int32_t(fRoutine);
        SetName(orphan, "vWatched");
        Send(500, orphan);
        EXPECT_EQ(NotifierListOf(0x1234), nullptr);
    });
}

TEST_F(PluginNotifiers, SelectionAndFieldNotifiersLookOnlyAtTheirOwnProcess) {
    EXPECT_EQ(+Install(501, 1).error, 0);
    EXPECT_EQ(+Install(502, 2).error, 0);
    EngineBlock bad = Block();
    bad.handle = kAreaReference;
    bad.tableNumber = 9;
    EXPECT_EQ(+Send(502, bad).error, 4001);
    bad.tableNumber = kPatients;
    bad.fieldNumber = 99;
    EXPECT_EQ(+Send(501, bad).error, 4003);
    // A table the user may not read is watched by neither.
    {
        const EngineSecurityHooks saved = GetEngineSecurityHooks();
        EngineSecurityHooks refusing = saved;
        refusing.isCurrentUserInGroup = [](int32_t group) { return group == 0; };
        SetEngineSecurityHooks(refusing);
        const Handle list = structure::TableList();
        int16_t group = 7, open = 0;
        const int32_t at = TableListEntryOffset(kPatients) + int32_t(offsetof(TableListEntry, loadGroup));
        std::memcpy(&open, mac::HandleData(list) + at, 2);
        std::memcpy(mac::HandleData(list) + at, &group, 2);
        const size_t before = NotifierListOf(kAreaReference)->Count();
        EXPECT_EQ(+Install(501, 3).error, -9991);
        EXPECT_EQ(+Install(502, 4).error, -9991);
        EXPECT_EQ(NotifierListOf(kAreaReference)->Count(), before);
        std::memcpy(mac::HandleData(list) + at, &open, 2);
        SetEngineSecurityHooks(saved);
    }
    // A notifier of process 3 is not checked while another process runs the check.
    VPlugInNotifierList list(fRoutine, 0, 1);
    list.Add(std::make_unique<PlugInSelChangeNotifier>(3, int16_t(3), kPatients));
    fProcesses->Run([&] {
        ASSERT_NE(GetCurrentProcessNumber(), 3);
        RunLines("Create record([Patients])\nSave record([Patients])\nAll records([Patients])");
        CheckNotifiers(list);
    });
    EXPECT_EQ(Seen().calls, 0);
}

// The plug-in of a window: it takes the window with its own reference.
constexpr uint32_t kWindowReference = 0x5151;

TEST_F(PluginNotifiers, APluginWindowsEventLoopReportsWhatChanged) {
    const PluginWindowServices saved = GetPluginWindowServices();
    PluginWindowServices services = saved;
    services.findAreaByName = [](const uint8_t*) { return int16_t(1); };
    services.callPluginArea = [](Handle record, int16_t action) {
        if (action == 0) reinterpret_cast<PluginAreaRecord*>(mac::HandleData(record))->privateReference = kWindowReference;
    };
    SetPluginWindowServices(services);
    const uint8_t area[] = {4, 'A', 'r', 'e', 'a'};
    ASSERT_EQ(OpenPluginWindowRequest(mac::Rect{40, 40, 200, 300}, area, area), kWindowReference);
    // The window's loop: it waits a tick for its next event (361) and is
    // told of what changed meanwhile.
    const auto loopOnce = [&](const char* change) {
        fProcesses->Run(
            [&] {
                RunLines(change);
                EngineBlock wait = Block();
                wait.param1 = 0xFFFF;
                wait.param2 = 1;
                Send(361, wait);
            },
            1 << 20, true);
    };
    loopOnce("<>vShown:=1");
    EngineBlock b = Block();
    b.handle = kWindowReference;
    b.param1 = int32_t(fRoutine);
    b.param2 = 9;
    b.param3 = 55;
    b.manyToOne = 1;
    SetName(b, "vShown");
    Send(500, b);
    ASSERT_NE(NotifierListOf(kWindowReference), nullptr);
    loopOnce("<>vUnwatched:=1");
    EXPECT_EQ(Seen().calls, 0);
    loopOnce("<>vShown:=2");
    EXPECT_EQ(Seen().calls, 1);
    EXPECT_EQ(Seen().owner, 55);
    EXPECT_EQ(Seen().references, (std::vector<int32_t>{9}));
    // Its list goes with the window.
    ClosePluginWindowRequest(kWindowReference);
    loopOnce("<>vShown:=3");
    EXPECT_EQ(Seen().calls, 1);
    EXPECT_EQ(NotifierListOf(kWindowReference), nullptr);
    SetPluginWindowServices(saved);
}

}  // namespace
}  // namespace plugin_runtime_requests_test
