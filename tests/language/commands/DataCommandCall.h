// The data commands' tests: table, field and operator arguments as the
// parser passes them, a process with its own variables over the
// record-state world's table (records as real blocks in a data file on
// disk), and the bodies of the data commands found by number.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <memory>
#include <span>
#include <vector>

#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableEntries.h"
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
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "tests/language/commands/ValueCommandCall.h"
#include "tests/support/ProcessVariables.h"
#include "tests/support/RecordStateWorld.h"

// The query's header needs the record values declared first.
#include "engine/query/Queries.h"
#include "engine/query/QueryIndexPhase.h"

namespace lang::test_data {

inline LangValue TableArg(int16_t table) {
    LangValue v = UndefinedValue();
    std::memset(v.bytes, 0, sizeof v.bytes);
    v.SetKind(kKindReference);
    v.SetU8(kOffFlags, 1);
    v.SetI16(4, table);
    return v;
}

// A field, or with subField a field of the sub-table field.
inline LangValue FieldArg(int16_t table, int16_t field, int16_t subField = 0) {
    LangValue v = TableArg(table);
    v.SetI16(2, field);
    if (subField != 0) {
        v.SetI16(6, 1);
        v.SetI16(8, subField);
    }
    return v;
}

inline LangValue OperatorArg(uint16_t code) {
    LangValue v = UndefinedValue();
    std::memset(v.bytes, 0, sizeof v.bytes);
    v.SetKind(kKindAlpha);
    v.SetU8(kOffFlags, 1);
    v.SetU16(kOffPayload, code);
    return v;
}

inline void (*BodyOf(int16_t number))(CommandCall&) {
    for (const auto list : {RecordCommandBodies(), SetCommandBodies(), QueryCommandBodies(), FieldCommandBodies(),
                            RelationCommandBodies(), TableStateCommandBodies(), RelationSelectionCommandBodies(),
                            SubrecordCommandBodies(), ParameterCommandBodies()})
        for (const CommandBodyEntry& e : list)
            if (e.number == number) return e.body;
    return nullptr;
}

template <class World>
class DataCommandsTestOf : public test_values::ProcessVariablesTest {
protected:
    static constexpr int16_t kT = RecordStateWorld::kTable;
    using W = RecordStateWorld;

    // A local variable named as a command's output argument.
    static LangValue VariableArg(const char* name) {
        LangValue d = UndefinedValue();
        std::memset(d.bytes, 0, sizeof d.bytes);
        d.SetKind(1);
        d.SetU8(kOffFlags, 1);
        d.SetU8(kOffPtrName, uint8_t(std::strlen(name)));
        std::memcpy(d.bytes + kOffPtrName + 1, name, std::strlen(name));
        d.SetI32(kOffPtrElement, -1);
        d.SetU8(kOffPtrScope, kScopeLocal);
        return d;
    }

    void SetUp() override {
        test_values::ProcessVariablesTest::SetUp();
        fWorld = std::make_unique<World>();
        InstallTableEntryRecordHooks();
        // The engine's query reads stored images through the address tables.
        StartRecordTables();
        ResetQueryIndexPhase();
        ResetQueries();
        CurrentQueryOptions().noProgress = true;
    }
    void TearDown() override {
        SetDataCommandHooks({});
        ResetQueryCommands();
        ResetQueries();
        ResetQueryIndexPhase();
        ResetCurrentSubrecords();
        SetCurrentRecordHooks({});
        // The store's list of records being created belongs to the world's table.
        TableRuntimeEntry& runtime = AddressTableWorld::World().runtime;
        if (runtime.pending.entries) mac::DisposeHandle(runtime.pending.entries);
        runtime.pending = {};
        fWorld.reset();
        test_values::ProcessVariablesTest::TearDown();
    }

    // Runs a command; answers the run-time error it left pending (0 none).
    int16_t Run(int16_t number, std::initializer_list<LangValue> arguments, LangValue* result = nullptr,
                uint8_t resultKind = kKindReal) {
        test_values::ValueCall call(number, arguments, resultKind);
        auto body = BodyOf(number);
        EXPECT_NE(body, nullptr) << number;
        if (body) call.Run(body);
        if (result) DuplicateValue(call.Result(), *result);
        const int16_t pending = PendingRuntimeError();
        ClearPendingRuntimeError();
        return pending;
    }
    double RunReal(int16_t number, std::initializer_list<LangValue> arguments) {
        LangValue r = UndefinedValue();
        Run(number, arguments, &r);
        return r.Kind() == kKindTime || r.Kind() == kKindLongint ? r.I32(kOffPayload) : r.Real(kOffPayload);
    }

    static TableSelectionEntry& E() { return *TableEntryOf(kT); }
    static int32_t Current() {
        const TableSelectionEntry& e = E();
        return e.loaded ? e.currentRecord : -1;
    }
    static std::vector<int32_t> Selection() {
        std::vector<int32_t> out;
        for (int32_t p = 0; p < E().recordCount; ++p) out.push_back(GetSelectedRecordNumber(p, kT));
        return out;
    }
    static void Select(const std::vector<int32_t>& records) {
        ResizeSelection(kT, int32_t(records.size()));
        for (size_t i = 0; i < records.size(); ++i) SetSelectedRecordNumber(int32_t(i), kT, records[i]);
        E().currentPosition = 0;
    }
    int16_t OK() const { return fRecord->statusWord; }
    // Frees what a variable holds and leaves it undefined.
    void Drop(const char* name) {
        LangValue v = Load(name);
        ClearValue(v);
        Store(name, UndefinedValue());
    }
    // The last action error reported.
    static test_values::ActionReport& Report() { return test_values::gActionReport; }

    std::unique_ptr<World> fWorld;
};
using DataCommandsTest = DataCommandsTestOf<RecordStateWorld>;

}  // namespace lang::test_data
