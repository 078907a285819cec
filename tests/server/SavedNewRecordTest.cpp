// A new record created and saved by a method of the started system, as
// the method and another process see it afterwards: the saved record is the
// table's one selected record and stays current with the values it was
// given, whether saved alone, in a transaction or with a trigger on;
// another process finds it as stored; a save refused for a duplicate value
// leaves the record new and current, and no record selected; saves of two
// processes whose numbers are pending at once each take only their own.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "design/transactions/ProcessTransactions.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "server/EngineRecordAccess.h"
#include "server/SystemStart.h"
#include "tests/support/ClinicFileWorld.h"
#include "tests/support/MethodRunner.h"
#include "tests/support/StartedClinicOnDisk.h"
#include "tests/support/TempFolder.h"

namespace saved_new_record_test {
namespace {

using namespace method_runner;
using namespace clinic_file;

// A number, integer or boolean variable's value.
double Number(const char* name) {
    LangValue v;
    GetVariable(lang::kScopeProcess, *PName(name), &v, 0);
    switch (v.Kind()) {
        case kKindLongint: return v.I32(kOffPayload);
        case kKindInteger: return v.I16(kOffPayload);
        case kKindBoolean: return v.U8(kOffPayload);
        case kKindReal: return v.Real(kOffPayload);
        default: ADD_FAILURE() << name << " is of kind " << int(v.Kind()); return -1;
    }
}

std::string Text(const char* name) {
    LangValue v;
    GetVariable(lang::kScopeProcess, *PName(name), &v, 0);
    uint8_t text[256] = {};
    GetValueString255(v, text);
    ClearValue(v);
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

// The table's trigger: it counts its runs in <>vTriggered and accepts.
Handle gTrigger = 0;
Handle CountingTrigger(int16_t, int16_t* count) {
    *count = gTrigger ? -2 : 0;
    return gTrigger;
}

void SetTriggers(bool onLoad, bool onSaveNew) {
    TableDefinition header{};
    ASSERT_TRUE(structure::ReadDefinitionsHeader(ClinicFile::Definitions(), &header));
    header.triggerOnLoad = onLoad ? 1 : 0;
    header.triggerOnSaveNew = onSaveNew ? 1 : 0;
    structure::WriteDefinitionsHeader(ClinicFile::Definitions(), header);
}

void MakeNUnique() {
    uint8_t* at = mac::HandleData(ClinicFile::Definitions()) + FieldDefinitionOffset(kN);
    FieldDefinition d;
    std::memcpy(&d, at, sizeof d);
    d.attributes |= kFieldUnique;
    std::memcpy(at, &d, sizeof d);
}

class SavedNewRecord : public StartedClinicOnDisk {
protected:
    SavedNewRecord() : StartedClinicOnDisk("savednewrecord") {}
    void SetUp() override {
        StartedClinicOnDisk::SetUp();
        if (HasFatalFailure()) return;
        gTrigger = LineList({ParseLine("<>vTriggered:=<>vTriggered+1"), ParseLine("$0:=0")});
        shell::SetTableTriggerSource(CountingTrigger);
        ASSERT_TRUE(fFile->Create());
        ASSERT_EQ(fFile->Open(), 0);
    }
    void TearDown() override {
        if (fFile) {
            EXPECT_TRUE(fFile->Close());
        }
        shell::SetTableTriggerSource(nullptr);
        DisposeLineList(gTrigger, 2);
        gTrigger = 0;
        StartedClinicOnDisk::TearDown();
    }
};

// What the saving process reads right after the save, and what a later
// process finds of the record. Two records stored before; the new one is
// the third of the file (or the first of the transaction), and one more is
// saved after it.
TEST_F(SavedNewRecord, TheSavedRecordIsTheOneSelectedCurrentRecordWithItsValues) {
    struct Case {
        const char* name;
        bool inTransaction;
        bool loadTrigger;
        bool saveTrigger;
        int32_t number;  // the saved record's number while the saving process reads it
    };
    const Case cases[] = {
        {"alone", false, false, false, 2},
        {"with the load trigger on", false, true, false, 2},
        {"with the save trigger on", false, false, true, 2},
        {"in a transaction", true, false, false, ::kTransactionRecordBase},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fProcesses.Run([&] {
            CurrentQueryOptions().noProgress = true;
            RunMethodText("All records([P])\nDelete selection([P])\n" + CreateRecords(1, 2));
            ASSERT_EQ(PendingRuntimeError(), 0);
            SetTriggers(c.loadTrigger, c.saveTrigger);
            RunMethodText(std::string(c.inTransaction ? "Start transaction\n" : "") +
                          "All records([P])\n<>vTriggered:=0\n"
                          "Create record([P])\n[P]N:=20042\n[P]A:=\"QZ\"\n[P]D:=!03/04/2001!\n[P]R:=-2.5\n"
                          "Save record([P])\n"
                          "vTriggered:=<>vTriggered\nvSelected:=Records in selection([P])\n"
                          "vNumber:=Record number([P])\nvPosition:=Selected record number([P])\n"
                          "vModified:=Modified record([P])\nvLocked:=Locked([P])\n"
                          "vN:=[P]N\nvA:=[P]A\nvR:=[P]R\nvD:=Day of([P]D)+(Month of([P]D)*100)\n"
                          // Loaded again, the record reads as the store holds it.
                          "Load record([P])\nvAgainN:=[P]N\nvAgainA:=[P]A\nvAgainNumber:=Record number([P])\n"
                          "vTriggeredAgain:=<>vTriggered\nvInTable:=Records in table([P])\n"
                          // The next one saved takes the place of this one in the selection.
                          "Create record([P])\n[P]N:=20043\nSave record([P])\nvNext:=Record number([P])\n"
                          "vNextSelected:=Records in selection([P])\nvNextPosition:=Selected record number([P])\n"
                          "vNextN:=[P]N\nUnload record([P])\nFirst record([P])\nvFromSelection:=Record number([P])\n"
                          "Query by criteria([P];[P]N;\">=\";20042)\nvBoth:=Records in selection([P])" +
                          (c.inTransaction ? "\nValidate transaction" : ""));
            ASSERT_EQ(PendingRuntimeError(), 0);
            EXPECT_FALSE(StoreFailed());
            // Only the save trigger runs for the save: the record is not loaded again.
            EXPECT_EQ(Number("vTriggered"), c.saveTrigger ? 1 : 0);
            EXPECT_EQ(Number("vSelected"), 1);
            EXPECT_EQ(Number("vNumber"), c.number);
            EXPECT_EQ(Number("vPosition"), 1);
            EXPECT_EQ(Number("vModified"), 0);
            EXPECT_EQ(Number("vLocked"), 0);
            EXPECT_EQ(Number("vN"), 20042);
            EXPECT_EQ(Text("vA"), "QZ");
            EXPECT_EQ(Number("vR"), -2.5);
            EXPECT_EQ(Number("vD"), 304);
            EXPECT_EQ(Number("vAgainN"), 20042);
            EXPECT_EQ(Text("vAgainA"), "QZ");
            EXPECT_EQ(Number("vAgainNumber"), c.number);
            EXPECT_EQ(Number("vTriggeredAgain"), (c.saveTrigger ? 1 : 0) + (c.loadTrigger ? 1 : 0));
            EXPECT_EQ(Number("vInTable"), 3);
            EXPECT_EQ(Number("vNext"), c.number + 1);
            EXPECT_EQ(Number("vNextSelected"), 1);
            EXPECT_EQ(Number("vNextPosition"), 1);
            EXPECT_EQ(Number("vNextN"), 20043);
            EXPECT_EQ(Number("vFromSelection"), c.number + 1);
            EXPECT_EQ(Number("vBoth"), 2);
            SetTriggers(false, false);
        });
        // Another process finds it by its indexed value, stored whole.
        fProcesses.Run([&] {
            CurrentQueryOptions().noProgress = true;
            RunMethodText(
                "Query by criteria([P];[P]N;\"=\";20042)\nvFound:=Records in selection([P])\n"
                "vNumber:=Record number([P])\nvA:=[P]A\nvR:=[P]R\nvLocked:=Locked([P])\n"
                "Query by criteria([P];[P]A;\"=\";\"QZ\")\nvByA:=Records in selection([P])\n"
                "vInTable:=Records in table([P])");
            ASSERT_EQ(PendingRuntimeError(), 0);
            EXPECT_EQ(Number("vFound"), 1);
            EXPECT_EQ(Number("vNumber"), 2);
            EXPECT_EQ(Text("vA"), "QZ");
            EXPECT_EQ(Number("vR"), -2.5);
            EXPECT_EQ(Number("vLocked"), 0);
            EXPECT_EQ(Number("vByA"), 1);
            EXPECT_EQ(Number("vInTable"), 4);
        });
    }
}

// A save refused for a value the unique index holds already stores
// nothing: the record stays new and current with its values, the
// selection is left empty, and once the value changes the save takes the
// next number.
TEST_F(SavedNewRecord, ASaveRefusedForADuplicateValueLeavesTheRecordNewAndTheSelection) {
    MakeNUnique();
    fProcesses.Run([&] {
        CurrentQueryOptions().noProgress = true;
        RunMethodText("Create record([P])\n[P]N:=5\n[P]A:=\"AB\"\nSave record([P])");
        ASSERT_EQ(PendingRuntimeError(), 0);
        RunMethodText("Create record([P])\n[P]N:=5\n[P]A:=\"CD\"\nSave record([P])");
        EXPECT_EQ(PendingRuntimeError(), kDuplicateValueCode);
        EXPECT_TRUE(StoreFailed());
        ClearPendingRuntimeError();
        RunMethodText(
            "vNumber:=Record number([P])\nvSelected:=Records in selection([P])\n"
            "vN:=[P]N\nvA:=[P]A\nvInTable:=Records in table([P])");
        ASSERT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(Number("vNumber"), kNewRecord);
        EXPECT_EQ(Number("vSelected"), 0);
        EXPECT_EQ(Number("vN"), 5);
        EXPECT_EQ(Text("vA"), "CD");
        EXPECT_EQ(Number("vInTable"), 1);
        // The refused save's number is no longer being created: a build
        // waiting for records being saved need not wait for it.
        EXPECT_EQ(int32_t{structure::RuntimeEntry(1)->pending.count}, 0);
        RunMethodText(
            "[P]N:=6\nSave record([P])\nvNumber:=Record number([P])\nvSelected:=Records in selection([P])\n"
            "Query by criteria([P];[P]N;\"=\";5)\nvA:=[P]A\nvInTable:=Records in table([P])");
        ASSERT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(Number("vNumber"), 1);
        EXPECT_EQ(Number("vSelected"), 1);
        EXPECT_EQ(Text("vA"), "AB");
        EXPECT_EQ(Number("vInTable"), 2);
    });
}

// While the saving process keeps its saved record current, another process
// reads it as stored and locked; once the saver creates its next record the
// lock is gone.
TEST_F(SavedNewRecord, AnotherProcessSeesTheSavedRecordLockedUntilTheSaverMovesOn) {
    bool saved = false, read = false, movedOn = false, readAgain = false;
    int32_t ended = 0;
    fHarness.Launch(
        [&] {
            CurrentQueryOptions().noProgress = true;
            RunMethodText("Create record([P])\n[P]N:=77\n[P]A:=\"LK\"\nSave record([P])");
            EXPECT_EQ(PendingRuntimeError(), 0);
            saved = true;
            ProcessHarness::WaitUntil([&] { return read; });
            RunMethodText("Create record([P])");
            EXPECT_EQ(PendingRuntimeError(), 0);
            movedOn = true;
            ProcessHarness::WaitUntil([&] { return readAgain; });
            ++ended;
        },
        "saver", 1 << 20);
    fHarness.Launch(
        [&] {
            ProcessHarness::WaitUntil([&] { return saved; });
            CurrentQueryOptions().noProgress = true;
            RunMethodText(
                "Query by criteria([P];[P]N;\"=\";77)\nvFound:=Records in selection([P])\nvA:=[P]A\n"
                "vLocked:=Locked([P])");
            EXPECT_EQ(PendingRuntimeError(), 0);
            EXPECT_EQ(Number("vFound"), 1);
            EXPECT_EQ(Text("vA"), "LK");
            EXPECT_EQ(Number("vLocked"), 1);
            read = true;
            ProcessHarness::WaitUntil([&] { return movedOn; });
            RunMethodText("Load record([P])\nvLocked:=Locked([P])\nvA:=[P]A");
            EXPECT_EQ(PendingRuntimeError(), 0);
            EXPECT_EQ(Number("vLocked"), 0);
            EXPECT_EQ(Text("vA"), "LK");
            readAgain = true;
            ++ended;
        },
        "reader", 1 << 20);
    ASSERT_TRUE(fHarness.RunUntil([&] { return ended == 2; }, 100000));
}

// Two processes whose numbers are reserved before their stores, the second
// reserved while the first one's is still pending: each store takes its own
// number off the list, in either order, and leaves the other's there, as a
// structure change beside them sees it; at the end nothing is pending.
TEST_F(SavedNewRecord, SavesBesideAnotherReservationTakeOnlyTheirOwnNumber) {
    for (const bool firstSavesFirst : {true, false}) {
        SCOPED_TRACE(firstSavesFirst);
        int32_t numbers[2] = {-1, -1};
        int32_t reserved = 0, saved = 0, ended = 0;
        auto saver = [&](int32_t which) {
            return [&, which] {
                CurrentQueryOptions().noProgress = true;
                RunMethodText("Create record([P])\n[P]N:=" + std::to_string(300 + which));
                ASSERT_EQ(PendingRuntimeError(), 0);
                ProcessHarness::WaitUntil([&] { return reserved == which; });
                numbers[which] = AllocateRecordNumber(1, -1);
                TableEntryOf(1)->currentRecord = numbers[which];
                ++reserved;
                const int32_t turn = firstSavesFirst ? which : 1 - which;
                ProcessHarness::WaitUntil([&] { return reserved == 2 && saved == turn; });
                EXPECT_EQ(structure::IsRecordPending(1, numbers[1 - which]), saved == 0);
                StoreNewRecord(1, -1);
                EXPECT_FALSE(StoreFailed());
                EXPECT_EQ(TableEntryOf(1)->currentRecord, numbers[which]);
                EXPECT_FALSE(structure::IsRecordPending(1, numbers[which]));
                EXPECT_EQ(structure::IsRecordPending(1, numbers[1 - which]), saved == 0);
                ++saved;
                ProcessHarness::WaitUntil([&] { return saved == 2; });
                RunMethodText("Unload record([P])");
                ++ended;
            };
        };
        fHarness.Launch(saver(0), "first", 1 << 20);
        fHarness.Launch(saver(1), "second", 1 << 20);
        ASSERT_TRUE(fHarness.RunUntil([&] { return ended == 2; }, 100000));
        EXPECT_NE(numbers[0], numbers[1]);
        EXPECT_EQ(int32_t{structure::RuntimeEntry(1)->pending.count}, 0);
    }
    fProcesses.Run([&] {
        CurrentQueryOptions().noProgress = true;
        RunMethodText("Query by criteria([P];[P]N;\">=\";300)\nvFound:=Records in selection([P])");
        ASSERT_EQ(PendingRuntimeError(), 0);
        EXPECT_EQ(Number("vFound"), 4);
    });
}

}  // namespace
}  // namespace saved_new_record_test
