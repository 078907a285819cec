// The data commands run from methods: method text parsed and run by the
// interpreter in engine processes, the commands reached through the command
// table, over the records of a data file on disk. The formula commands get
// their formula unevaluated from the method's own tokens.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/open/NewDatabase.h"
#include "database/opening/OpenDatabase.h"
#include "database/structure/StructureState.h"
#include "database/structure/TableTitles.h"
#include "engine/core/ConstantLists.h"
#include "engine/core/RecordLocks.h"
#include "engine/query/Queries.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/TableDefinition.h"
#include "engine/selection/RecordSets.h"
#include "engine/selection/Selections.h"
#include "language/commands/DataArguments.h"
#include "language/commands/FieldCommands.h"
#include "language/commands/ParameterCommands.h"
#include "language/commands/QueryCommands.h"
#include "language/commands/RecordCommands.h"
#include "language/commands/RelationCommands.h"
#include "language/commands/RelationSelectionCommands.h"
#include "language/commands/SetCommands.h"
#include "language/commands/SubrecordCommands.h"
#include "language/commands/TableStateCommands.h"
#include "language/dispatch/CallState.h"
#include "language/interpreter/RecordAccess.h"
#include "language/interpreter/RecordDeletion.h"
#include "language/parser/ParserLookups.h"
#include "server/CommandBodies.h"
#include "server/EngineRecordAccess.h"
#include "server/SystemStart.h"
#include "tests/support/MethodRunner.h"
#include "tests/support/RecordImageBuilders.h"
#include "tests/support/RecordStateWorld.h"
#include "tests/support/TempFolder.h"

namespace data_methods_test {
namespace {

using namespace method_runner;
using W = RecordStateWorld;
constexpr int16_t kT = W::kTable;

bool SameName(const uint8_t* name, const char* text) {
    return name[0] == std::strlen(text) && std::memcmp(name + 1, text, name[0]) == 0;
}

using DataBody = void (*)(CommandCall&);
std::vector<DataBody>& Bodies() {
    static std::vector<DataBody> bodies(size_t(kCommandCount) + 1, nullptr);
    return bodies;
}

void CallDataBody(CommandCall& call, std::span<const int32_t>) {
    if (call.commandNumber >= 1 && call.commandNumber <= kCommandCount && Bodies()[size_t(call.commandNumber)])
        Bodies()[size_t(call.commandNumber)](call);
}

// The data commands joined to the command table, as the start-up joins them.
void InstallDataBodies() {
    for (const auto list : {RecordCommandBodies(), SetCommandBodies(), QueryCommandBodies(), FieldCommandBodies(),
                            RelationCommandBodies(), TableStateCommandBodies(), RelationSelectionCommandBodies(),
                            SubrecordCommandBodies(), ParameterCommandBodies()}) {
        for (const CommandBodyEntry& entry : list) {
            Bodies()[size_t(entry.number)] = entry.body;
            const CommandTraits& traits = CommandTraitsOf(entry.number);
            if (traits.kind == CommandClass::kBody) InstallCommandBody(traits.body, &CallDataBody);
        }
    }
    InstallTableEntryRecordHooks();
}

class DataMethods : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        for (int32_t i = 0; i < 6; ++i) W::AddRecord(10 * i);
        SetTableFreeHead(kT, kEmptyFreeChain);
        StartRecordTables();
        fList = mac::NewHandleClear(TableListSize(1));
        const int16_t one = 1;
        std::memcpy(mac::HandleData(fList), &one, 2);
        structure::SetTableList(fList);
        shell::InstallEngineRecordAccess();
        ParserLookupHooks names;
        names.findTable = [](const uint8_t* name, bool) { return SameName(name, "T") ? int16_t(1) : int16_t(0); };
        names.findField = [](int16_t table, const uint8_t* name, bool, bool* subTable) {
            *subTable = false;
            if (table != 1) return int16_t(0);
            if (SameName(name, "L")) return int16_t(W::kLongField);
            if (SameName(name, "R")) return int16_t(W::kRealField);
            if (SameName(name, "A")) return int16_t(W::kAlphaField);
            return int16_t(0);
        };
        names.tableCount = [] { return int16_t(1); };
        names.fieldCount = [](int16_t) { return int16_t(4); };
        SetParserLookupHooks(names);
        QueryHooks hooks;
        hooks.evaluateFormula = [](int16_t table, Handle formula, bool* value) {
            LangValue result;
            RunCode(0, 0, formula, false, &result, table, 0, 0, 0, 0, nullptr);
            *value = result.Kind() == kKindBoolean && result.U8(kOffPayload) != 0;
            ClearValue(result);
            return PendingRuntimeError() == 0;
        };
        hooks.runFormula = [](int16_t table, Handle formula) {
            RunCode(0, 0, formula, true, nullptr, table, 0, 0, 0, 0, nullptr);
            return PendingRuntimeError() == 0;
        };
        hooks.storeCountInVariable = [](const uint8_t* name, int32_t count) {
            LangValue value;
            SetValueToReal(value, double(count));
            SetVariable(lang::kScopeProcess, name, &value, 0);
        };
        SetQueryHooks(hooks);
        DataCommandHooks data;
        shell::FillDataCommandContext(data);
        SetDataCommandHooks(data);
        InstallDataBodies();
    }
    void TearDown() override {
        SetDataCommandHooks({});
        SetCurrentRecordHooks({});
        ResetQueryCommands();
        ResetCurrentSubrecords();
        ResetQueries();
        SetParserLookupHooks({});
        shell::ResetEngineRecordAccess();
        structure::SetTableList(0);
        mac::DisposeHandle(fList);
        ClearPendingRuntimeError();
        ResetDispatcher();
        InterpreterTest::TearDown();
    }

    // The long field of every selected record, in selection order.
    static std::vector<int32_t> SelectedLongs() {
        std::vector<int32_t> out;
        const TableSelectionEntry* e = TableEntryOf(kT);
        for (int32_t p = 0; e && p < e->recordCount; ++p) out.push_back(GetSelectedRecordNumber(p, kT));
        return out;
    }
    static int32_t Long(const char* name) {
        const LangValue v = Variable(name);
        return v.Kind() == kKindLongint ? v.I32(kOffPayload) : int32_t(v.Real(kOffPayload));
    }

    RecordStateWorld fWorld;
    Handle fList = 0;
};

TEST_F(DataMethods, AQueryGetsItsFormulaUnevaluated) {
    fProcesses.Run([] {
        CurrentQueryOptions().noProgress = true;
        RunMethodText("Query([T];[T]L>20)\nvOK:=OK\nvL:=[T]L");
        EXPECT_EQ(SelectedLongs(), (std::vector<int32_t>{3, 4, 5}));
        EXPECT_EQ(Long("vOK"), 1);
        EXPECT_EQ(Long("vL"), 30);
        // Parentheses and an or keep the whole formula one argument.
        RunMethodText("Query([T];([T]L=0) | ([T]L=40))");
        EXPECT_EQ(SelectedLongs(), (std::vector<int32_t>{0, 4}));
        // Within the selection only its records are searched.
        RunMethodText("Query([T];[T]L>10)\nQuery selection([T];[T]L<35)");
        EXPECT_EQ(SelectedLongs(), (std::vector<int32_t>{2, 3}));
        // Without a formula the editor would open: as if cancelled.
        RunMethodText("Query([T])\nvOK:=OK");
        EXPECT_EQ(Long("vOK"), 0);
        EXPECT_EQ(PendingRuntimeError(), 0);
    });
}

TEST_F(DataMethods, AFormulaAppliedToTheSelectionChangesAndStoresItsRecords) {
    fProcesses.Run([] {
        CurrentQueryOptions().noProgress = true;
        RunMethodText("Query([T];[T]L>=30)\nApply to selection([T];[T]L:=[T]L+1)\nvOK:=OK");
        EXPECT_EQ(Long("vOK"), 1);
        // Read again from the file, the changed records hold the new values.
        RunMethodText("All records([T])\nvSum:=Sum([T]L)");
        EXPECT_EQ(Long("vSum"), 0 + 10 + 20 + 31 + 41 + 51);
    });
}

TEST_F(DataMethods, TheQueryDestinationTakesTheFoundRecordsAndTheSelectionStays) {
    fProcesses.Run([] {
        CurrentQueryOptions().noProgress = true;
        RunMethodText("All records([T])\nSet query destination(3;vCount)\nQuery([T];[T]L>20)");
        EXPECT_EQ(Long("vCount"), 3);
        EXPECT_EQ(SelectedLongs().size(), 6u);
        RunMethodText("Set query destination(1;\"Found\")\nQuery([T];[T]L<15)");
        const uint8_t found[] =
            "\x05"
            "Found";
        EXPECT_EQ(CountNamedSet(found), 2);
        EXPECT_TRUE(IsRecordInNamedSet(found, 1));
        EXPECT_EQ(SelectedLongs().size(), 6u);
        // A text with a count, an empty name and mode 0 all go back to the selection.
        for (const char* line :
             {"Set query destination(3;\"n\")", "Set query destination(1;\"\")", "Set query destination(0;\"\")"}) {
            RunMethodText(std::string(line) + "\nQuery([T];[T]L=50)");
            EXPECT_EQ(SelectedLongs(), std::vector<int32_t>{5}) << line;
            EXPECT_EQ(CurrentQueryOptions().destination, 0) << line;
            RunMethodText("All records([T])");
        }
        RunMethodText("Set query limits(7)");
        EXPECT_EQ(ProcessQuerySetting().value, 7);
        EXPECT_TRUE(ProcessQuerySetting().given);
        // The setting is the most records the next queries find; 0 lifts it.
        RunMethodText("Set query limits(2)\nQuery([T];[T]L>5)");
        EXPECT_EQ(SelectedLongs(), (std::vector<int32_t>{1, 2}));
        RunMethodText("Query([T];[T]L>25)");
        EXPECT_EQ(SelectedLongs(), (std::vector<int32_t>{3, 4}));
        RunMethodText("Set query limits(0)\nQuery([T];[T]L>5)");
        EXPECT_EQ(SelectedLongs(), (std::vector<int32_t>{1, 2, 3, 4, 5}));
    });
}

// A syntax of alternatives that share no first part: the arguments that do
// not fit the first are tried against the next from the start again.
TEST_F(DataMethods, ArgumentsThatFitALaterAlternativeAreAccepted) {
    fProcesses.Run([] {
        CurrentQueryOptions().noProgress = true;
        RunMethodText("Set query destination(3;vCount)\nSet query destination(0)\nQuery([T];[T]L>20)");
        EXPECT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(CurrentQueryOptions().destination, 0);
        EXPECT_EQ(SelectedLongs(), (std::vector<int32_t>{3, 4, 5}));
        // A criteria line alone, one continued with "*", and a bad argument. OK, made 0 first
        // (a query without lines), follows the lines' run.
        struct Case {
            const char* text;
            int16_t error;
            std::vector<int32_t> selected;
        };
        for (const Case& c :
             {Case{"Query by criteria([T];[T]L;\">=\";20)", 0, {2, 3, 4, 5}},
              Case{"Query by criteria([T];[T]L;\">\";5;*)\nQuery by criteria([T];[T]L;\"<\";30)", 0, {1, 2}},
              Case{"Query by criteria([T];[T]L;1;2)", 59, {}}}) {
            RunMethodText("Query([T])\nAll records([T])\n" + std::string(c.text) + "\nvOK:=OK");
            EXPECT_EQ(PendingRuntimeError(), c.error) << c.text;
            ClearPendingRuntimeError();
            if (c.error == 0) {
                EXPECT_EQ(SelectedLongs(), c.selected) << c.text;
                EXPECT_EQ(Long("vOK"), 1) << c.text;
            }
        }
    });
}

TEST_F(DataMethods, TheMethodContextIsReadFromTheRunningProcess) {
    fMethods.Add("Probe", "vName:=Current method name");
    fProcesses.Run([] {
        RunMethodText("Probe");
        EXPECT_EQ(TextOfValue(Variable("vName"), 80), "Probe");
        RunMethodText("vName:=Current method name");
        EXPECT_EQ(TextOfValue(Variable("vName"), 80), "");
        // Two nested database events: level 2 is the inner one; level 0
        // and 3 write nothing.
        LanguageProcessState& state = CurrentLanguageState();
        state.triggerStack = mac::NewHandle(16);
        const int32_t records[2] = {4, 7};
        for (int i = 0; i < 2; ++i) {
            uint8_t* entry = mac::HandleData(state.triggerStack) + i * 8;
            std::memcpy(entry, &records[i], 4);
            const int16_t table = 1;
            std::memcpy(entry + 4, &table, 2);
            entry[6] = uint8_t(i == 0 ? 2 : 3);
            entry[7] = 0;
        }
        state.triggerDepth = 2;
        state.currentEvent = 3;
        RunMethodText("vE:=-1\nvT:=-1\nvR:=-1\nDatabase event level(0;vE;vT;vR)\nDatabase event level(3;vE;vT;vR)");
        EXPECT_EQ(Long("vE"), -1);
        RunMethodText("Database event level(2;vE;vT;vR)\nvNow:=Database event");
        EXPECT_EQ(Long("vE"), 3);
        EXPECT_EQ(Long("vT"), 1);
        EXPECT_EQ(Long("vR"), 7);
        EXPECT_EQ(Long("vNow"), 3);
        mac::DisposeHandle(state.triggerStack);
        state.triggerStack = 0;
        state.triggerDepth = 0;
        state.currentEvent = 0;
    });
}

TEST_F(DataMethods, FieldAndTablePropertiesComeFromTheDefinitions) {
    // The long field relates to table 1 field 4, automatic in both
    // directions, with the entry bits 0x2000 and 0x0400; the table's delete
    // and load triggers are on.
    FieldDefinition d{};
    const Handle definitions = W::Definitions();
    ASSERT_TRUE(LoadRecordFieldDefinition(definitions, W::kLongField, &d));
    d.relatedTable = 1;
    d.relatedField = 4;
    d.word46 = 9;
    d.attributes = uint16_t(d.attributes | kFieldRelationAutomatic | 0x0020 | 0x2000 | 0x0400);
    const int32_t at = kTableDefinitionHeaderSize + (W::kLongField - 1) * kFieldDefinitionRecordSize;
    std::memcpy(CacheHandleData(definitions) + at, &d, sizeof d);
    TableDefinition header{};
    std::memcpy(&header, CacheHandleData(definitions), sizeof header);
    header.triggerOnDelete = 1;
    header.triggerOnLoad = 1;
    std::memcpy(CacheHandleData(definitions), &header, sizeof header);
    fProcesses.Run([] {
        RunMethodText(
            "vHidden:=True\n"
            "Get relation properties(1;1;vTable;vField;vWord;vMany;vOne)\n"
            "Get field entry properties(1;1;vList;vB5;vNot2;vNot3)\n"
            "Get table properties(1;vHidden;vT1;vT2;vT3;vT4)");
        ASSERT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(Long("vTable"), 1);
        EXPECT_EQ(Long("vField"), 4);
        EXPECT_EQ(Long("vWord"), 9);
        const auto on = [](const char* name) { return Variable(name).U8(kOffPayload) != 0; };
        EXPECT_TRUE(on("vMany"));
        EXPECT_TRUE(on("vOne"));
        EXPECT_EQ(TextOfValue(Variable("vList"), 80), "");
        EXPECT_TRUE(on("vB5"));
        EXPECT_FALSE(on("vNot2"));
        EXPECT_TRUE(on("vNot3"));
        EXPECT_FALSE(on("vHidden"));
        EXPECT_EQ((std::vector<bool>{on("vT1"), on("vT2"), on("vT3"), on("vT4")}),
                  (std::vector<bool>{false, false, true, true}));
        // A field outside the table writes nothing.
        RunMethodText("vTable:=-5\nGet relation properties(1;9;vTable)");
        EXPECT_EQ(Long("vTable"), -5);
    });
}

// The index query's groups reach its body: a field without index is error
// 19 there, not a syntax error.
TEST_F(DataMethods, TheIndexQueryParsesItsGroups) {
    fProcesses.Run([] {
        for (const char* line : {"Query by index([T]L;=;20)", "Query by index([T]L;#;20;[T]R;<;3)"}) {
            RunMethodText(line);
            EXPECT_EQ(PendingRuntimeError(), 19) << line;
            ClearPendingRuntimeError();
        }
    });
}

// The record access answers the sub-record the sub-record commands made
// current, by the owner's buffer and by the sub-table's definitions.
TEST_F(DataMethods, FieldReferencesReachTheCurrentSubrecord) {
    constexpr int16_t kSubtable = 5;
    const Handle sub = record_test::MakeDefinitions({{::FieldType::real, 0}, {::FieldType::longInteger, 10}}, 14);
    const Handle own = record_test::MakeDefinitions({{::FieldType::longInteger, 0},
                                                     {::FieldType::real, 4},
                                                     {::FieldType::number8, 14},
                                                     {::FieldType::alpha, 22},
                                                     {::FieldType::subtable, 44, sub}},
                                                    48);
    const Handle saved = W::Definitions();
    W::Definitions() = own;
    fProcesses.Run([] {
        RunMethodText("Create record([T])");
        LangValue field = UndefinedValue();
        std::memset(field.bytes, 0, sizeof field.bytes);
        field.SetKind(kKindReference);
        field.SetU8(kOffFlags, 1);
        field.SetI16(2, kSubtable);
        field.SetI16(4, kT);
        LangValue* arguments[] = {&field};
        LangValue result = UndefinedValue();
        CommandCall call;
        call.commandNumber = 72;
        call.result = &result;
        call.arguments = arguments;
        call.argumentCount = 1;
        Bodies()[72](call);
        const Handle current = GetCurrentSubrecord(kT, kSubtable);
        ASSERT_NE(current, 0u);
        RecordAccess* access = GetRecordAccess();
        const uint32_t buffer = access->CurrentRecordBuffer(kT);
        EXPECT_EQ(access->CurrentSubRecord(buffer, kSubtable), uint32_t(current));
        EXPECT_EQ(access->SubTableCurrentRecord(access->SubTableDescriptor(access->TableDescriptor(kT), kSubtable)),
                  uint32_t(current));
        // Another buffer is no table's current record: none.
        EXPECT_EQ(access->CurrentSubRecord(uint32_t(current), kSubtable), 0u);
        RunMethodText("Unload record([T])");
    });
    W::Definitions() = saved;
    mac::DisposeHandle(own);
    mac::DisposeHandle(sub);
}

// Titles set by methods are listed back in the order given; a number
// outside the tables changes nothing; a title that must be a name is checked.
TEST_F(DataMethods, TablesAndFieldsTakeTitlesAndListThem) {
    ASSERT_TRUE(shell::InstallCommandBodies());
    InitTitleLists();
    TitleListHooks titles;
    shell::FillTitleListHooks(titles);
    SetTitleListHooks(titles);
    fProcesses.Run([] {
        RunMethodText(
            "Array text(aNames;1)\naNames{1}:=\"Patients\"\nArray longint(aNums;1)\naNums{1}:=1\n"
            "Set table titles(aNames;aNums)\nGet table titles(aOut;aOutNums)\n"
            "vN:=Size of array(aOut)\nvT:=aOut{1}\nvNum:=aOutNums{1}\nvOK:=OK");
        ASSERT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(Long("vN"), 1);
        EXPECT_EQ(TextOfValue(Variable("vT"), 80), "Patients");
        EXPECT_EQ(Long("vNum"), 1);
        EXPECT_EQ(Long("vOK"), 1);
        RunMethodText("aNums{1}:=2\naNames{1}:=\"Other\"\nSet table titles(aNames;aNums)");
        EXPECT_EQ(PendingRuntimeError(), 53);
        ClearPendingRuntimeError();
        RunMethodText("aNums{1}:=1\naNames{1}:=\"2 visits\"\nSet table titles(aNames;aNums;1)");
        EXPECT_EQ(PendingRuntimeError(), 36);
        ClearPendingRuntimeError();
        RunMethodText("Get table titles(aOut;aOutNums)\nvT:=aOut{1}");
        EXPECT_EQ(TextOfValue(Variable("vT"), 80), "Patients");
        // Field titles: only the titled fields are listed.
        RunMethodText(
            "Array text(aF;1)\naF{1}:=\"Name\"\nArray longint(aFN;1)\naFN{1}:=4\n"
            "Set field titles([T];aF;aFN)\nGet field titles([T];aOut;aOutNums)\n"
            "vN:=Size of array(aOut)\nvT:=aOut{1}\nvNum:=aOutNums{1}");
        ASSERT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(Long("vN"), 1);
        EXPECT_EQ(TextOfValue(Variable("vT"), 80), "Name");
        EXPECT_EQ(Long("vNum"), 4);
        // Mismatched arrays: 52.
        RunMethodText("Set field titles([T];aFN;aF)");
        EXPECT_EQ(PendingRuntimeError(), 52);
        ClearPendingRuntimeError();
    });
    SetTitleListHooks({});
    DisposeTitleLists();
}

// The named constants are loaded when the database opens and released
// when it closes, through the start-up's own open procedure.
TEST(DatabaseConstants, TheConstantListsLiveAsLongAsTheOpenDatabase) {
    ASSERT_TRUE(StartSystem());
    TempFolder folder("constants");
    ASSERT_EQ(openfolders::CreateNewDatabase({}, true, folder.Join("Clinic"), 0), 0);
    const std::string structure = folder.Join("Clinic.Q7B");
    for (int round = 0; round < 2; ++round) {
        if (round > 0) {
            ASSERT_EQ(opening::OpenDatabase(structure), 0);
        }
        ASSERT_TRUE(opening::IsDatabaseOpen()) << round;
        EXPECT_NE(TheConstantsTable(), nullptr) << round;
        opening::CloseOpenedDatabase();
        EXPECT_EQ(TheConstantsTable(), nullptr) << round;
    }
    ResetSystem();
}

// Holder processes load records (each load takes the record's lock) and keep
// them until released, so that a deletion in another process meets them.
class LockedRecords : public DataMethods {
protected:
    static bool& Release() {
        static bool release = false;
        return release;
    }
    static int32_t& Holding() {
        static int32_t holding = 0;
        return holding;
    }
    static int32_t& NextRecord() {
        static int32_t next = 0;
        return next;
    }
    static void HolderEntry() {
        YieldAbsolute();
        RunMethodText("All records([T])\nGoto record([T];" + std::to_string(NextRecord()) + ")");
        ++Holding();
        // The test clock stands still, so a plain yield never ends the slice.
        while (!Release()) YieldAbsolute();
        UnloadCurrentRecord(kT);
        --Holding();
        EndCurrentProcess();
    }
    void Hold(int32_t record) {
        NextRecord() = record;
        const uint8_t name[] = "\x06holder";
        const int32_t before = Holding();
        ASSERT_NE(LaunchProcess(&HolderEntry, -1, 1 << 20, name, false, kOrdinaryProcessKind), 0);
        ASSERT_TRUE(fHarness.RunUntil([before] { return Holding() == before + 1; }, 100000));
    }
};

TEST_F(LockedRecords, DeletingASelectionLeavesTheRecordsAnotherProcessHoldsInTheLockedSet) {
    Release() = false;
    Holding() = 0;
    DataCommandHooks data = GetDataCommandHooks();
    data.deleteSelection = DeleteSelectionOfTable;
    data.selectAll = SelectAllRecords;
    SetDataCommandHooks(data);
    for (const int32_t record : {1, 3, 4}) Hold(record);
    ASSERT_EQ(CountLockedRecords(kT, 0, false), 3);
    fProcesses.Run([] {
        RunMethodText("All records([T])\nDelete selection([T])\nvN:=Records in selection([T])");
        EXPECT_EQ(Long("vN"), 0);
        const uint8_t lockedSet[] = "\x09LockedSet";
        EXPECT_EQ(CountNamedSet(lockedSet), 3);
        for (const int32_t record : {1, 3, 4}) EXPECT_TRUE(IsRecordInNamedSet(lockedSet, record)) << record;
        RunMethodText("All records([T])\nvLeft:=Records in selection([T])");
        EXPECT_EQ(Long("vLeft"), 3);
        EXPECT_EQ(SelectedLongs(), (std::vector<int32_t>{1, 3, 4}));
    });
    Release() = true;
    ASSERT_TRUE(fHarness.RunUntil([] { return Holding() == 0; }, 100000));
}

// Command 90 is named Character: it answers a text of one character, which
// joins with another and goes into an alpha field. Char is no command name,
// so Char(65) reads the variable Char times 65, a real, which an alpha
// field refuses with 18.
TEST_F(DataMethods, CharacterAnswersATextAndCharIsAVariable) {
    ASSERT_TRUE(shell::InstallCommandBodies());
    fProcesses.Run([] {
        RunMethodText("vC:=Character(65)\nvD:=Character(65)+Character(66)\nAll records([T])\n[T]A:=vC");
        EXPECT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(Variable("vC").Kind(), kKindText);
        EXPECT_EQ(TextOfValue(Variable("vD"), 80), "AB");
        RunMethodText("vE:=Char(65)");
        EXPECT_EQ(PendingRuntimeError(), 0);
        ASSERT_EQ(Variable("vE").Kind(), kKindReal);
        EXPECT_EQ(Variable("vE").Real(kOffPayload), 65.0);
        RunMethodText("vE:=Char(65)+Char(66)");
        EXPECT_EQ(PendingRuntimeError(), 15);
        ClearPendingRuntimeError();
        RunMethodText("vE:=Char(65)\n[T]A:=vE");
        EXPECT_EQ(PendingRuntimeError(), 18);
        ClearPendingRuntimeError();
    });
}

}  // namespace
}  // namespace data_methods_test
