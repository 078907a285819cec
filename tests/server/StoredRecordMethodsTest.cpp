// Method code run over the records of a data file on disk through the
// engine's record access. Text and BLOB fields read and assigned: the record saved through
// the write path and read back by a fresh process after the file is
// reopened, one character of a text replaced, a BLOB emptied, and a kind the
// field does not take refused with the field still counted as changed;
// a field of the current sub-record read and assigned the same way; and
// the table's trigger, the method its definitions name.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "design/transactions/ProcessTransactions.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexCreation.h"
#include "engine/index/IndexTrees.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordStore.h"
#include "language/commands/DataArguments.h"
#include "language/interpreter/Fields.h"
#include "language/interpreter/RecordDeletion.h"
#include "language/parser/ParserLookups.h"
#include "server/EngineRecordAccess.h"
#include "tests/support/MethodRunner.h"
#include "tests/support/StoredTableWorld.h"
#include "tests/support/TempFolder.h"

namespace stored_record_methods_test {
namespace {

using namespace method_runner;
using W = StoredTableWorld;
constexpr int16_t kT = W::kT;
constexpr int32_t kBlobSize = 40000;  // beyond 32,767: the length word says "see the block"

bool SameName(const uint8_t* name, const char* text) {
    return name[0] == std::strlen(text) && std::memcmp(name + 1, text, name[0]) == 0;
}

class StoredRecordMethods : public InterpreterTest {
protected:
    void SetUp() override {
        InterpreterTest::SetUp();
        fList = mac::NewHandleClear(TableListSize(1));
        const int16_t one = 1;
        std::memcpy(mac::HandleData(fList), &one, 2);
        structure::SetTableList(fList);
        shell::InstallEngineRecordAccess();
        ParserLookupHooks names;
        names.findTable = [](const uint8_t* name, bool) { return SameName(name, "T") ? kT : int16_t(0); };
        names.findField = [](int16_t table, const uint8_t* name, bool, bool* subTable) {
            *subTable = false;
            if (table != kT) return int16_t(0);
            if (SameName(name, "L")) return W::kLongField;
            if (SameName(name, "Notes")) return W::kTextField;
            if (SameName(name, "Data")) return W::kBlobField;
            if (SameName(name, "Visits")) {
                *subTable = true;
                return W::kSubField;
            }
            return int16_t(0);
        };
        names.findSubField = [](int16_t table, std::span<const int16_t> path, const uint8_t* name, bool* subTable) {
            *subTable = false;
            return table == kT && path.size() == 1 && path[0] == W::kSubField && SameName(name, "N") ? int16_t(1)
                                                                                                     : int16_t(0);
        };
        names.tableCount = [] { return int16_t(1); };
        names.fieldCount = [](int16_t) { return int16_t(7); };
        SetParserLookupHooks(names);
    }
    void TearDown() override {
        ResetCurrentSubrecords();
        SetParserLookupHooks({});
        shell::ResetEngineRecordAccess();
        structure::SetTableList(0);
        mac::DisposeHandle(fList);
        ClearPendingRuntimeError();
        InterpreterTest::TearDown();
    }

    static std::string Text(const char* name) {
        uint8_t text[256] = {};
        GetValueString255(Variable(name), text);
        return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
    }
    static uint8_t BlobByte(int32_t i) { return uint8_t(i * 31 + 7); }
    static void SetBlob(const char* name, int32_t size) {
        LangValue v = UndefinedValue();
        v.SetKind(kKindBlob);
        if (size > 0) {
            const Handle h = mac::NewHandle(size);
            for (int32_t i = 0; i < size; ++i) mac::HandleData(h)[i] = BlobByte(i);
            v.SetI32(kOffBlockSize, size);
            v.SetHandleAt(kOffBlockHandle, h);
        }
        SetVariable(lang::kScopeProcess, *PName(name), &v, 0);
    }
    // The BLOB variable's size, -1 when its bytes are not the pattern.
    static int32_t BlobOf(const char* name) {
        const LangValue v = Variable(name);
        if (v.Kind() != kKindBlob) return -2;
        const int32_t size = v.I32(kOffBlockSize);
        const Handle h = v.HandleAt(kOffBlockHandle);
        if (size == 0) return h == 0 ? 0 : -1;
        if (h == 0 || mac::GetHandleSize(h) != size) return -1;
        for (int32_t i = 0; i < size; ++i)
            if (mac::HandleData(h)[i] != BlobByte(i)) return -1;
        return size;
    }
    static Handle Buffer() { return TableEntryOf(kT)->recordBuffer; }
    // Saves the current record and writes everything to the file.
    static void SaveAndFlush() {
        SaveCurrentRecord(kT, false);
        EXPECT_FALSE(StoreFailed());
        UnloadCurrentRecord(kT);
    }

    Handle fList = 0;
};

TEST_F(StoredRecordMethods, TextsAndBlobsAreStoredWithTheRecordAndReadBackAfterReopening) {
    W world("blockfields");
    world.CreateFile();
    // A new record takes a text (replaced once before the save) and a large BLOB.
    ASSERT_EQ(W::InChild([&] {
                  ASSERT_EQ(world.Open(), 0);
                  fProcesses.Run([] {
                      LoadRecordAsCurrent(kNewRecord, kT, false, false, 0, 0, 0);
                      SetBlob("vData", kBlobSize);
                      RunMethodText(
                          "[T]L:=7\n[T]Notes:=\"Seen on Monday\"\n[T]Data:=vData\nvN:=[T]Notes\n"
                          "[T]Notes:=\"Seen on Tuesday\"\nvBack:=[T]Data");
                      EXPECT_EQ(PendingRuntimeError(), 0);
                      EXPECT_EQ(Text("vN"), "Seen on Monday");
                      EXPECT_EQ(BlobOf("vBack"), kBlobSize);
                      EXPECT_EQ(W::OutOfLine(Buffer(), W::kTextField), "Seen on Tuesday");
                      EXPECT_EQ(TableEntryOf(kT)->modified, 1);
                      SaveAndFlush();
                  });
                  FlushDataCache(true);
                  EXPECT_EQ(LastCacheFlushError(), mac::noErr);
                  world.Close();
              }),
              0);
    // A fresh process reads them, changes one character and empties the BLOB.
    ASSERT_EQ(W::InChild([&] {
                  ASSERT_EQ(world.Open(), 0);
                  fProcesses.Run([] {
                      LoadRecordAsCurrent(0, kT, false, false, 0, 0, 0);
                      ASSERT_TRUE(TableEntryOf(kT)->loaded);
                      RunMethodText("vN:=[T]Notes\nvD:=[T]Data\nvL:=[T]L");
                      EXPECT_EQ(Text("vN"), "Seen on Tuesday");
                      EXPECT_EQ(BlobOf("vD"), kBlobSize);
                      EXPECT_EQ(Real("vL"), 7.0);
                      EXPECT_FALSE(IsRecordChanged(W::Definitions(), Buffer()));
                      SetBlob("vEmpty", 0);
                      RunMethodText("[T]Notes[[6]]:=\"X\"\n[T]Data:=vEmpty");
                      EXPECT_EQ(PendingRuntimeError(), 0);
                      EXPECT_EQ(W::OutOfLine(Buffer(), W::kTextField), "Seen Xn Tuesday");
                      SaveAndFlush();
                  });
                  FlushDataCache(true);
                  EXPECT_EQ(LastCacheFlushError(), mac::noErr);
                  world.Close();
              }),
              0);
    // The changes are in the file; a number is no text: 18, the field as it
    // was, and the field counted as changed.
    ASSERT_EQ(W::InChild([&] {
                  ASSERT_EQ(world.Open(), 0);
                  fProcesses.Run([] {
                      LoadRecordAsCurrent(0, kT, false, false, 0, 0, 0);
                      RunMethodText("vN:=[T]Notes\nvD:=[T]Data");
                      EXPECT_EQ(Text("vN"), "Seen Xn Tuesday");
                      EXPECT_EQ(BlobOf("vD"), 0);
                      EXPECT_FALSE(IsRecordChanged(W::Definitions(), Buffer()));
                      RunMethodText("[T]Notes:=5");
                      EXPECT_EQ(PendingRuntimeError(), kErrFieldKind);
                      ClearPendingRuntimeError();
                      EXPECT_EQ(W::OutOfLine(Buffer(), W::kTextField), "Seen Xn Tuesday");
                      EXPECT_TRUE(IsRecordChanged(W::Definitions(), Buffer()));
                      UnloadCurrentRecord(kT);
                  });
                  world.Close();
              }),
              0);
}

// The values of the sub-records of the current record, in list order.
std::vector<int32_t> SubValues() {
    std::vector<int32_t> values;
    int32_t walked = 0;
    for (Handle sub = GetSubrecordList(W::Definitions(), TableEntryOf(kT)->recordBuffer, W::kSubField);
         sub != 0 && walked < 10; sub = Handle(mac::LoadLE32(CacheHandleData(sub))), ++walked) {
        FieldValue v;
        GetRecordFieldValue(W::SubDefinitions(), sub, 1, &v);
        values.push_back(v.number);
    }
    return values;
}

// The record's sub-records are {3, -3}; the second is made current.
void LoadWithSecondSubrecordCurrent() {
    LoadRecordAsCurrent(0, kT, false, false, 0, 0, 0);
    const Handle first = GetSubrecordList(W::Definitions(), TableEntryOf(kT)->recordBuffer, W::kSubField);
    ASSERT_NE(first, 0u);
    SetCurrentSubrecord(kT, W::kSubField, Handle(mac::LoadLE32(CacheHandleData(first))));
}

TEST_F(StoredRecordMethods, AFieldOfTheCurrentSubrecordIsReadAndAssignedAndSavedWithTheRecord) {
    W world("subfields");
    world.CreateFile();
    ASSERT_EQ(W::InChild([&] {
                  ASSERT_EQ(world.Open(), 0);
                  fProcesses.Run([] {
                      ASSERT_TRUE(W::StoreNew(3));
                      LoadWithSecondSubrecordCurrent();
                      RunMethodText("vS:=[T]Visits'N\n[T]Visits'N:=42");
                      EXPECT_EQ(PendingRuntimeError(), 0);
                      EXPECT_EQ(Real("vS"), -3.0);
                      EXPECT_EQ(SubValues(), (std::vector<int32_t>{3, 42}));
                      EXPECT_EQ(TableEntryOf(kT)->modified, 1);
                      EXPECT_TRUE(IsRecordChanged(W::Definitions(), Buffer()));
                      SaveAndFlush();
                  });
                  FlushDataCache(true);
                  EXPECT_EQ(LastCacheFlushError(), mac::noErr);
                  world.Close();
              }),
              0);
    ASSERT_EQ(W::InChild([&] {
                  ASSERT_EQ(world.Open(), 0);
                  fProcesses.Run([] {
                      LoadWithSecondSubrecordCurrent();
                      RunMethodText("vS:=[T]Visits'N");
                      EXPECT_EQ(Real("vS"), 42.0);
                      EXPECT_EQ(SubValues(), (std::vector<int32_t>{3, 42}));
                      // Without a current sub-record the field reads empty and takes nothing.
                      SetCurrentSubrecord(kT, W::kSubField, 0);
                      RunMethodText("vS:=[T]Visits'N\n[T]Visits'N:=7");
                      EXPECT_EQ(Real("vS"), 0.0);
                      EXPECT_EQ(SubValues(), (std::vector<int32_t>{3, 42}));
                      UnloadCurrentRecord(kT);
                  });
                  world.Close();
              }),
              0);
}

// Deletion control through the engine's record access: the sub-table's
// field relates to the table's long field with deletion control and
// refusal, and its index maps a sub-record's value to the record holding
// it. Record 21's sub-records hold 21 and -21 and record 3's long is 21:
// deleting record 3 is refused with -9987, deleting record 4 (long 28,
// held by no sub-record) is not. In a transaction that deletes record 21
// first (its sub-records' keys go with it), record 3 may go too, and the
// validation replays both without asking again. Both indexes keep one key
// a value left.
TEST_F(StoredRecordMethods, DeletionControlFollowsARelationFromTheSubTable) {
    static constexpr int16_t kSubIndex = 3;
    W world("relatedsub");
    world.CreateFile();
    ASSERT_EQ(world.Open(), 0);
    IndexFieldPath path;
    path.words[0] = W::kSubField;
    path.words[1] = kT;
    path.words[2] = 1;
    path.words[3] = 1;
    ASSERT_EQ(CreateIndexEntry(9, path), kSubIndex);
    uint8_t* at = mac::HandleData(W::SubDefinitions()) + FieldDefinitionOffset(1);
    FieldDefinition d;
    std::memcpy(&d, at, sizeof d);
    d.indexNumber = kSubIndex;
    d.attributes = uint16_t(d.attributes | kFieldIndexed);
    d.relatedTable = kT;
    d.relatedField = W::kLongField;
    d.reserved38 = int16_t(kRelationRelated | kRelationDeletionControl | kRelationRefuses);
    std::memcpy(at, &d, sizeof d);
    fProcesses.Run([] {
        for (int32_t n = 0; n <= 21; ++n) ASSERT_TRUE(W::StoreNew(n));
        EXPECT_FALSE(DeleteRecordOfTable(kT, 3, true, false));
        EXPECT_EQ(PendingRuntimeError(), kErrRelatedRecords);
        ClearPendingRuntimeError();
        EXPECT_TRUE(DeleteRecordOfTable(kT, 4, true, false));
        EXPECT_EQ(PendingRuntimeError(), 0);
    });
    int32_t size = 0;
    EXPECT_GT(GetRecordAddress(3, kT, &size), 0);
    EXPECT_LE(GetRecordAddress(4, kT, &size), 0);
    EXPECT_GT(GetRecordAddress(21, kT, &size), 0);
    const auto expectKeys = [](int32_t longKeys, int32_t subKeys) {
        for (const auto& [index, keys] : {std::pair{W::kLongIndex, longKeys}, {kSubIndex, subKeys}}) {
            ASSERT_TRUE(BeginTableIndexAccess(index));
            int32_t count = 0;
            EXPECT_TRUE(VerifyIndexTree(GetIndexEntry(index)->root, &count)) << index;
            EndTableIndexAccess();
            EXPECT_EQ(count, keys) << index;
        }
    };
    // Records 0, 3, ..., 21 hold two sub-records each.
    expectKeys(21, 16);
    // The transactions as the start-up installs them.
    TempFolder folder("relatedsubtransaction");
    transactions::StartProcessTransactions();
    transactions::InstallTransactionReads();
    transactions::SetTransactionFolder(folder.Path());
    transactions::TransactionReplayHooks replay;
    replay.tableCount = [] { return int16_t(1); };
    replay.replayModified = transactions::ReplayModifiedThroughStore;
    replay.replayNew = transactions::ReplayNewThroughStore;
    replay.replayDelete = [](int16_t table, int32_t record) {
        return DeleteRecordOfTable(table, record, false, false) ? int16_t(0) : transactions::kValidationFailed;
    };
    transactions::SetTransactionReplayHooks(replay);
    fProcesses.Run([] {
        transactions::StartTransaction(false, false);
        EXPECT_TRUE(DeleteRecordOfTable(kT, 21, true, false));
        EXPECT_TRUE(DeleteRecordOfTable(kT, 3, true, false));
        EXPECT_EQ(PendingRuntimeError(), 0);
        ClearPendingRuntimeError();
        transactions::ValidateTransaction(true);
        EXPECT_EQ(transactions::TransactionOK(), 1);
        EXPECT_EQ(transactions::TransactionCurrentError(), 0);
        EXPECT_EQ(PendingRuntimeError(), 0);
    });
    EXPECT_LE(GetRecordAddress(3, kT, &size), 0);
    EXPECT_LE(GetRecordAddress(21, kT, &size), 0);
    expectKeys(19, 12);
    transactions::ResetProcessTransactions();
    world.Close();
}

TEST_F(StoredRecordMethods, TheTablesTriggerIsTheMethodItsDefinitionsName) {
    W world("tabletrigger");
    world.CreateFile();
    fMethods.Add("Other", "$0:=1");
    fMethods.Add("Trigger", "vRuns:=vRuns+1\n$0:=vAnswer");  // its 'CCQ7' is 1001
    ASSERT_EQ(W::InChild([&] {
                  // The world's record state came after the fixture's: the on-load trigger again.
                  shell::InstallEngineRecordAccess();
                  ASSERT_EQ(world.Open(), 0);
                  fProcesses.Run([] {
                      ASSERT_TRUE(W::StoreNew(1));
                      TableDefinition header{};
                      ASSERT_TRUE(structure::ReadDefinitionsHeader(W::Definitions(), &header));
                      header.triggerOnLoad = 1;
                      const struct {
                          int16_t method;
                          int32_t answer;
                          bool loaded;
                          double runs;
                      } cases[] = {{0, 5, true, 0}, {1001, 0, true, 1}, {1001, 77, false, 2}, {1001, 65536, false, 3}};
                      SetReal("vRuns", 0);
                      for (const auto& c : cases) {
                          header.reserved2 = c.method;
                          structure::WriteDefinitionsHeader(W::Definitions(), header);
                          SetLong("vAnswer", c.answer);
                          LoadRecordAsCurrent(0, kT, false, false, 0, 0, 0);
                          EXPECT_EQ(TableEntryOf(kT)->loaded != 0, c.loaded) << c.answer;
                          EXPECT_EQ(Real("vRuns"), c.runs) << c.answer;
                          EXPECT_EQ(PendingRuntimeError() != 0, !c.loaded) << c.answer;
                          ClearPendingRuntimeError();
                          UnloadCurrentRecord(kT);
                      }
                  });
                  world.Close();
              }),
              0);
}

}  // namespace
}  // namespace stored_record_methods_test
