// The data commands run from methods: method text parsed and run by the
// interpreter in engine processes, the commands reached through the command
// table, over the records of a data file on disk. The formula commands get
// their formula unevaluated from the method's own tokens.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/structure/StructureState.h"
#include "engine/query/Queries.h"
#include "engine/records/RecordAddressTables.h"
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
#include "language/parser/ParserLookups.h"
#include "server/EngineRecordAccess.h"
#include "tests/language/interpreter/InterpreterFixture.h"
#include "tests/support/RecordStateWorld.h"

namespace data_methods_test {
namespace {

using namespace interpreter_test;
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
        SetQueryHooks(hooks);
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

}  // namespace
}  // namespace data_methods_test
