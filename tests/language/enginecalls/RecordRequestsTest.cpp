// The record, selection, set and field-value requests on a table whose
// records are real blocks in a data file on disk, and the structure
// requests on a structure of three tables, one of them invisible.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "engine/cache/CacheZone.h"
#include "engine/objects/EngineBlock.h"
#include "engine/records/RecordBuffers.h"
#include "engine/resources/PseudoResManager.h"
#include "engine/selection/RecordSets.h"
#include "engine/selection/Selections.h"
#include "language/commands/support/ChoiceListDirectory.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/FieldRequests.h"
#include "language/enginecalls/RecordRequests.h"
#include "language/values/RuntimeErrors.h"
#include "tests/support/RecordStateWorld.h"
#include "tests/support/StructureFiles.h"

namespace {

constexpr int16_t kTable = RecordStateWorld::kTable;
constexpr int32_t kBefore = 17000000;

// A structure table list of count tables, table `hidden` invisible.
Handle MakeTableList(int16_t count, int16_t hidden = 0) {
    // Tables are numbered from 1 and the list opens with a two-byte count. The default hidden = 0
    // therefore matches no table in the loop below.
    const Handle list = mac::NewHandleClear(TableListSize(count));
    std::memcpy(mac::HandleData(list), &count, 2);
    for (int16_t t = 1; t <= count; ++t) {
        TableListEntry entry{};
        entry.hidden = t == hidden ? 1 : 0;
        std::memcpy(mac::HandleData(list) + TableListEntryOffset(t), &entry, sizeof entry);
    }
    return list;
}

class RecordRequests : public ::testing::Test {
protected:
    void SetUp() override {
        fList = MakeTableList(1);
        structure::SetTableList(fList);
        // Records 0 to 2 hold the longs 100, 101 and 102, so a long tells which record is loaded.
        // The 8-byte values start at 2 to the power 40, which a 32-bit slot could not carry.
        for (int32_t i = 0; i < 3; ++i) RecordStateWorld::AddRecord(100 + i, 1.5 * i, 1099511627776LL + i, "r");
        SelectAll(3);
        // The world sets its free chain before its directory is reachable.
        SetTableFreeHead(kTable, kEmptyFreeChain);
    }
    void TearDown() override {
        // The structure state is cleared while the list it was given still exists. The list stays
        // the fixture's to dispose.
        structure::ClearStructureState();
        mac::DisposeHandle(fList);
    }

    // Puts record i at position i, so positions and record numbers agree until a request changes
    // the selection. A count of 0 leaves it empty.
    static void SelectAll(int32_t count) {
        ResizeSelection(kTable, count);
        for (int32_t i = 0; i < count; ++i) SetSelectedRecordNumber(i, kTable, i);
    }
    // Requests travel as negative numbers: Send(6) executes call -6. The recordNumber slot carries
    // a position for request 5 and a record number for request 96. Errors are expected in the
    // returned block and not as a pending runtime error, which is checked on each send.
    static EngineBlock Send(int16_t request, int32_t recordNumber = 0) {
        EngineFrame frame;
        frame.block.tableNumber = kTable;
        frame.block.recordNumber = recordNumber;
        ExecuteEngineCall(int16_t(-request), &frame.block);
        EXPECT_EQ(lang::PendingRuntimeError(), 0);
        return frame.block;
    }
    static TableSelectionEntry& Entry() { return *TableEntryOf(kTable); }

    // Constructed before SetUp runs and destroyed after TearDown, so the records and the table's
    // entry exist throughout both.
    RecordStateWorld fWorld;
    Handle fList = 0;
};

TEST_F(RecordRequests, WalkingTheSelectionReachesBothEndsAndLoadsEachRecord) {
    // The unary plus yields a plain value. EXPECT_EQ takes its arguments by reference, and this
    // keeps it from binding one to a field inside the block.
    EXPECT_EQ(+Send(6).param1, 3);
    // Request 8 goes to the first record and loads it. The two sends of request 3 then step from
    // position 0 to 2.
    EXPECT_EQ(+Send(8).error, 0);
    EXPECT_EQ(RecordStateWorld::CurrentLong(), 100);
    Send(3);
    Send(3);
    EXPECT_EQ(RecordStateWorld::CurrentLong(), 102);
    EXPECT_EQ(+Send(73).recordNumber, 2);
    // Standing on the last record is not yet the end. Request 16 turns to 1 after one more step,
    // when the position equals the count of 3.
    EXPECT_EQ(+Send(16).param1, 0);
    // Past the last record: position = count, nothing loaded, and again.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(+Send(3).error, 0);
        EXPECT_EQ(Entry().currentPosition, 3);
        EXPECT_FALSE(Entry().loaded);
        EXPECT_EQ(+Send(16).param1, 1);
    }
    // Before the first: the before-selection position, then back to 0.
    Send(8);
    // From position 0, a step back with request 4 does not give -1. Request 51 then answers the
    // value in kBefore.
    Send(4);
    EXPECT_EQ(+Send(51).param1, kBefore);
    EXPECT_EQ(+Send(15).param1, 1);
    EXPECT_FALSE(Entry().loaded);
    // A step forward from before the selection lands on the first record, so the large
    // before-selection position is not simply incremented.
    Send(3);
    EXPECT_EQ(Entry().currentPosition, 0);
    EXPECT_EQ(RecordStateWorld::CurrentLong(), 100);
}

TEST_F(RecordRequests, PositionsAndRecordNumbersOutOfRangeAnswer4002) {
    Send(5, 1);
    EXPECT_EQ(RecordStateWorld::CurrentLong(), 101);
    // With three records the valid positions are 0 to 2, so these are the nearest values outside
    // on either side. A refused move leaves position 1 current.
    for (int32_t bad : {-1, 3}) {
        EXPECT_EQ(+Send(5, bad).error, 4002);
        EXPECT_EQ(Entry().currentPosition, 1);
    }
    // Request 96 takes a record number and reduces the selection to that record: the count becomes
    // 1 and record 2, with long 102, is loaded at position 0.
    EXPECT_EQ(+Send(96, 2).error, 0);
    EXPECT_EQ(+Send(6).param1, 1);
    EXPECT_EQ(RecordStateWorld::CurrentLong(), 102);
    // No record 7 exists. The refusal keeps the position of the one-record selection made above.
    EXPECT_EQ(+Send(96, 7).error, 4002);
    EXPECT_EQ(Entry().currentPosition, 0);
}

TEST_F(RecordRequests, AnEmptySelectionIsBeforeItsStart) {
    SelectAll(0);
    EXPECT_EQ(+Send(8).error, 0);
    EXPECT_FALSE(Entry().loaded);
    EXPECT_EQ(+Send(15).param1, 1);
    // With nothing to pack, request 26 answers handle 0 and error 0, so a caller has to test the
    // handle as well as the error.
    const EngineBlock packed = Send(26);
    EXPECT_EQ(+packed.handle, 0u);
    EXPECT_EQ(+packed.error, 0);
}

struct SavedRecord {
    int32_t saves = 0;
    bool changed = false;
    int32_t longValue = 0;
    int64_t number8 = 0;
};
// Filled by the hook below, which captures nothing and so cannot write to the test's locals.
SavedRecord gSaved;

TEST_F(RecordRequests, APackedRecordSetThenSavedStoresEveryField) {
    RecordRequestHooks hooks;
    // Runs inside request 2, while the record is still in its buffer. Changed flag and field
    // values are taken there, since the test could not rely on that state after the request. The 0
    // it returns becomes the request's error.
    hooks.saveRecord = [](int16_t table) {
        TableSelectionEntry* e = TableEntryOf(table);
        ++gSaved.saves;
        gSaved.changed = IsRecordChanged(RecordStateWorld::Definitions(), e->recordBuffer);
        gSaved.longValue = RecordStateWorld::CurrentLong();
        FieldValue v;
        GetRecordFieldValue(RecordStateWorld::Definitions(), e->recordBuffer, RecordStateWorld::kNumber8Field, &v);
        gSaved.number8 = v.number8;
        return int16_t(0);
    };
    SetRecordRequestHooks(hooks);
    gSaved = SavedRecord();
    // The values differ from those of the three records in the world, so finding 4242 and 77 at
    // save time shows they came from the packed image.
    const record_test::ImageBytes image = RecordStateWorld::Image(4242, 2.5, 77, "packed");
    Handle h = mac::NewHandle(int32_t(image.size()));
    std::memcpy(mac::HandleData(h), image.data(), image.size());
    EngineFrame frame;
    frame.block.tableNumber = kTable;
    frame.block.handle = h;
    ExecuteEngineCall(-27, &frame.block);
    EXPECT_EQ(+frame.block.error, 0);
    EXPECT_TRUE(Entry().loaded);
    // Setting a packed record starts a new record and does not overwrite one of the selected
    // three, so a following save is an addition.
    EXPECT_EQ(Entry().currentRecord, kNewRecord);
    EXPECT_EQ(+Send(2).error, 0);
    EXPECT_EQ(gSaved.saves, 1);
    EXPECT_TRUE(gSaved.changed);
    EXPECT_EQ(gSaved.longValue, 4242);
    EXPECT_EQ(gSaved.number8, 77);
    EXPECT_TRUE(mac::IsValidHandle(h));  // the caller keeps it
    mac::DisposeHandle(h);
}

TEST_F(RecordRequests, WithoutTheWritePathSavingAndDeletingNeverReadAsSuccess) {
    // Request 1 makes a new record, giving the save something to store. With no save hook in
    // place, request 2 has to answer -1, because 0 would tell the caller that the record was
    // written.
    Send(1);
    EXPECT_EQ(+Send(2).error, -1);
    Send(8);
    EXPECT_EQ(+Send(7).error, -1);
    EXPECT_EQ(+Send(6).param1, 3);  // nothing left the selection
    Send(8);
    // Here a record is loaded, so -1 is expected, unlike the empty selection, for which the same
    // request answers 0.
    EXPECT_EQ(+Send(26).error, -1);
}

std::vector<int32_t> gDeleted;

TEST_F(RecordRequests, DeletingTheSelectionDeletesEachRecordOnceAndEmptiesIt) {
    RecordRequestHooks hooks;
    // Notes the record number and answers 0 without touching the data file. The emptied selection
    // checked below is therefore the work of request 7 itself.
    hooks.deleteRecord = [](int16_t, int32_t record) {
        gDeleted.push_back(record);
        return int16_t(0);
    };
    SetRecordRequestHooks(hooks);
    gDeleted.clear();
    EXPECT_EQ(+Send(7).error, 0);
    EXPECT_EQ(gDeleted, (std::vector<int32_t>{0, 1, 2}));
    EXPECT_EQ(+Send(6).param1, 0);
    EXPECT_EQ(+Send(51).param1, 0);
}

TEST_F(RecordRequests, SetRequestsAnswerTheSetServicesCode) {
    // Sends a set request with its name in the block, as a count byte followed by the characters
    // without a terminator, and gives back the error.
    auto named = [](int16_t request, const char* name) {
        EngineFrame frame;
        frame.block.tableNumber = kTable;
        frame.block.name[0] = uint8_t(std::strlen(name));
        std::memcpy(frame.block.name + 1, name, std::strlen(name));
        ExecuteEngineCall(int16_t(-request), &frame.block);
        return frame.block.error;
    };
    EXPECT_EQ(named(29, "none"), kNoSuchSet);
    EXPECT_EQ(named(76, "none"), kNoSuchSet);
    EXPECT_EQ(named(28, "all"), 0);
    // The literal is split because a hex escape takes as many hex digits as follow. Written in one
    // piece, the "a" of "all" would join the escape and spoil the length byte.
    EXPECT_EQ(CountNamedSet(reinterpret_cast<const uint8_t*>("\x03"
                                                             "all")),
              3);
    EXPECT_EQ(named(75, "empty"), 0);
    // Loads the record at position 2. Request 74 then adds this current record to the set, whose
    // count goes from 0 to 1.
    Send(5, 2);
    EXPECT_EQ(named(74, "empty"), 0);
    EXPECT_EQ(CountNamedSet(reinterpret_cast<const uint8_t*>("\x05"
                                                             "empty")),
              1);
    // Empties the selection first, so the three records counted after request 29 can have come
    // from the set alone.
    SelectAll(0);
    EXPECT_EQ(named(29, "all"), 0);
    EXPECT_EQ(+Send(6).param1, 3);
    // Request 76 drops the set, and using its name again gives the same code as a name that was
    // never defined.
    EXPECT_EQ(named(76, "all"), 0);
    EXPECT_EQ(named(29, "all"), kNoSuchSet);
}

TEST_F(RecordRequests, FieldValuesMoveBetweenTheCurrentRecordAndTheirSlots) {
    EngineFrame frame;
    // A recognisable fill shows which slots the request writes. It covers the whole block, so
    // table and field number have to be set after it.
    std::memset(&frame.block, 0x5A, sizeof frame.block);
    frame.block.tableNumber = kTable;
    frame.block.fieldNumber = RecordStateWorld::kNumber8Field;
    ExecuteEngineCall(-17, &frame.block);
    EXPECT_EQ(+frame.block.error, 4004);  // no current record yet
    Send(5, 1);
    std::memset(&frame.block, 0x5A, sizeof frame.block);
    frame.block.tableNumber = kTable;
    frame.block.fieldNumber = RecordStateWorld::kNumber8Field;
    ExecuteEngineCall(-17, &frame.block);
    EXPECT_EQ(+frame.block.error, 0);
    EXPECT_EQ(+frame.block.param1, int32_t(FieldType::number8));
    int64_t number8 = 0;
    // The 8-byte slot is addressed by offset and copied out bytewise, which asks nothing of its
    // alignment. Record 1 holds 1099511627776 + 1.
    std::memcpy(&number8, frame.block.Bytes() + kBlockLong8Offset, 8);
    EXPECT_EQ(number8, 1099511627777LL);
    // Every other slot is as the caller left it.
    EXPECT_EQ(+frame.block.name[0], 0x5A);
    EXPECT_EQ(+frame.block.longValue, 0x5A5A5A5A);
    EXPECT_EQ(+frame.block.stringValue[0], 0x5A);

    frame = EngineFrame();
    frame.block.tableNumber = kTable;
    frame.block.fieldNumber = RecordStateWorld::kLongField;
    // Request 18 writes into the loaded record's buffer. Record 1 is still current from the move
    // above, and its long reads -5 without a save.
    frame.block.longValue = -5;
    ExecuteEngineCall(-18, &frame.block);
    EXPECT_EQ(+frame.block.error, 0);
    EXPECT_EQ(RecordStateWorld::CurrentLong(), -5);
    // The alpha field holds 10 characters: a longer value is cut.
    FieldDefinition alpha{};
    structure::ReadFieldDefinition(RecordStateWorld::Definitions(), RecordStateWorld::kAlphaField, &alpha);
    // The value sent is 18 characters long. With a limit of 10 the record keeps "a long alp", and
    // the reading back below gives exactly that.
    alpha.alphaLength = 10;
    structure::WriteFieldDefinition(RecordStateWorld::Definitions(), RecordStateWorld::kAlphaField, alpha);
    frame.block.fieldNumber = RecordStateWorld::kAlphaField;
    const char* text = "a long alpha value";
    frame.block.stringValue[0] = uint8_t(std::strlen(text));
    std::memcpy(frame.block.stringValue + 1, text, std::strlen(text));
    ExecuteEngineCall(-18, &frame.block);
    // Clears the length left over from the write, so the string checked below has to come from the
    // record.
    frame.block.stringValue[0] = 0;
    ExecuteEngineCall(-17, &frame.block);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(frame.block.stringValue + 1), frame.block.stringValue[0]),
              "a long alp");
    // The table has no field 9, which gives 4003, distinct from the 4004 for a missing current
    // record.
    frame.block.fieldNumber = 9;
    ExecuteEngineCall(-17, &frame.block);
    EXPECT_EQ(+frame.block.error, 4003);
}

// The quick read of a fixed-size value gives what the engine's reader
// gives, also where it must leave the read to it: a value held in another
// type than its definition's, a data area or an entry table cut short.
TEST_F(RecordRequests, AFixedSizeValueReadsAsTheEnginesReaderReadsIt) {
    // One way in which the loaded buffer and the definition can disagree. The damage function
    // changes the buffer in place, and type replaces the long field's type in the definition.
    struct Case {
        const char* what;
        void (*damage)(Handle buffer);
        uint8_t type;  // the definition's type of the long field
    };
    const Case cases[] = {
        {"held as defined", [](Handle) {}, uint8_t(FieldType::longInteger)},
        {"held as a long, defined as an integer", [](Handle) {}, uint8_t(FieldType::integer)},
        {"held as a long, defined as a time", [](Handle) {}, uint8_t(FieldType::time)},
        {"data area cut short",
         [](Handle buffer) {
             // Claims two bytes of data, fewer than the four a long needs, while the block keeps
             // its real size.
             const int16_t two = 2;
             std::memcpy(CacheHandleData(buffer) + offsetof(RecordBufferHeader, dataSize), &two, 2);
         },
         uint8_t(FieldType::longInteger)},
        {"entry table cut short",
         [](Handle buffer) {
             // Fetches the handle of the entry table from the buffer's header and shrinks that
             // block to nothing, so the field has no entry to look up.
             Handle entries = 0;
             std::memcpy(&entries, CacheHandleData(buffer) + offsetof(RecordBufferHeader, entries), 4);
             SetRecordBlockSize(entries, 0);
         },
         uint8_t(FieldType::longInteger)},
        {"a placeholder",
         [](Handle buffer) {
             // Writing this mark over the header's previous field turns the loaded buffer into a
             // placeholder.
             const int32_t mark = kPlaceholderMarkA;
             std::memcpy(CacheHandleData(buffer) + offsetof(RecordBufferHeader, previous), &mark, 4);
         },
         uint8_t(FieldType::longInteger)},
    };
    for (const Case& c : cases) {
        Send(5, 1);
        const Handle buffer = Entry().recordBuffer;
        const Handle definitions = RecordStateWorld::Definitions();
        FieldDefinition def{};
        structure::ReadFieldDefinition(definitions, RecordStateWorld::kLongField, &def);
        const uint8_t kept = def.type;
        // The definition changes after the record was loaded, so the buffer goes on holding a long
        // under a different declared type.
        def.type = c.type;
        structure::WriteFieldDefinition(definitions, RecordStateWorld::kLongField, def);
        // The damage is undone before the record is let go.
        RecordBufferHeader header;
        // The header and the entry table are copied before the damage. Shrinking the table to 0
        // loses its bytes, so its handle alone would not be enough to restore it.
        std::memcpy(&header, CacheHandleData(buffer), sizeof header);
        const int32_t entriesSize = RecordBlockSize(header.entries);
        std::vector<uint8_t> entries(CacheHandleData(header.entries), CacheHandleData(header.entries) + entriesSize);
        c.damage(buffer);
        FieldValue engine;
        // The engine's reader sees the same damaged buffer first, and its result is the expected
        // value. The test thus asks for agreement and fixes no number of its own for the damaged
        // cases.
        GetRecordFieldValue(definitions, buffer, RecordStateWorld::kLongField, &engine);
        EngineFrame frame;
        frame.block.tableNumber = kTable;
        frame.block.fieldNumber = RecordStateWorld::kLongField;
        ExecuteEngineCall(-17, &frame.block);
        EXPECT_EQ(+frame.block.error, 0) << c.what;
        // The type answered is the definition's, even where the buffer holds another. It also
        // decides the slot: an integer goes to shortValue, the long and time cases to longValue.
        EXPECT_EQ(+frame.block.param1, c.type) << c.what;
        if (c.type == uint8_t(FieldType::integer))
            EXPECT_EQ(+frame.block.shortValue, engine.word) << c.what;
        else
            EXPECT_EQ(+frame.block.longValue, engine.number) << c.what;
        def.type = kept;
        structure::WriteFieldDefinition(definitions, RecordStateWorld::kLongField, def);
        // The block must have its old size back before the saved entries are copied in, or the
        // copy would run past its end. The header follows, and the record is unloaded so that the
        // next case loads it afresh.
        ASSERT_TRUE(SetRecordBlockSize(header.entries, entriesSize));
        std::memcpy(CacheHandleData(header.entries), entries.data(), entries.size());
        std::memcpy(CacheHandleData(buffer), &header, sizeof header);
        UnloadCurrentRecord(kTable);
    }
    // Undamaged, the long of record 1.
    Send(5, 1);
    EngineFrame frame;
    frame.block.tableNumber = kTable;
    frame.block.fieldNumber = RecordStateWorld::kLongField;
    ExecuteEngineCall(-17, &frame.block);
    EXPECT_EQ(+frame.block.longValue, 101);
}

class StructureModes : public ::testing::Test {
protected:
    void SetUp() override {
        // Of three tables the second is invisible. Real tables 1 and 3 therefore become visible
        // tables 1 and 2.
        fList = MakeTableList(3, 2);
        structure::SetTableList(fList);
        ASSERT_TRUE(structure::MakeTableRuntimeArray(3));
        for (int16_t t = 1; t <= 3; ++t) {
            // Table t gets t + 1 fields, so the tables have 2, 3 and 4. The differing counts show
            // which real table a request reached.
            std::vector<record_test::DefinedField> fields(size_t(t + 1), {FieldType::longInteger, 0});
            fDefinitions[t - 1] = record_test::MakeDefinitions(fields, 8, t);
            structure::SetTableDefinitions(t, fDefinitions[t - 1]);
        }
        // Table 3's second field is invisible.
        FieldDefinition def{};
        structure::ReadFieldDefinition(fDefinitions[2], 2, &def);
        def.attributes = kFieldHidden;
        structure::WriteFieldDefinition(fDefinitions[2], 2, def);
    }
    void TearDown() override {
        // The state goes first, while the list and definitions handed to it still exist. The
        // fixture then disposes of the handles it made.
        structure::ClearStructureState();
        mac::DisposeHandle(fList);
        for (Handle h : fDefinitions) mac::DisposeHandle(h);
    }
    // The mode travels in param4: with 0 the numbers are real ones, with 912 they count visible
    // tables and fields alone.
    static EngineBlock Send(int16_t request, int16_t table, int32_t mode, int16_t field = 0) {
        EngineFrame frame;
        frame.block.tableNumber = table;
        frame.block.fieldNumber = field;
        frame.block.param4 = mode;
        ExecuteEngineCall(int16_t(-request), &frame.block);
        return frame.block;
    }

    Handle fList = 0;
    Handle fDefinitions[3] = {};
};

TEST_F(StructureModes, TheVisibleModeSkipsTheInvisibleTableAndFields) {
    EXPECT_EQ(+Send(9, 0, 0).param1, 3);
    EXPECT_EQ(+Send(9, 0, 912).param1, 2);
    EXPECT_EQ(+Send(9, 0, 911).param1, 2);  // no virtual structure
    // Visible table 2 is real table 3: four fields, one invisible.
    const EngineBlock info = Send(11, 2, 912);
    EXPECT_EQ(+info.error, 0);
    EXPECT_EQ(+info.param1, 0);
    EXPECT_EQ(+info.param3, 1);
    EXPECT_EQ(+Send(11, 2, 0).param1, 1);  // real table 2 is invisible
    // Request 10 counts fields: the same table has 3 by visible numbering and 4 by real numbering.
    EXPECT_EQ(+Send(10, 2, 912).param1, 3);
    EXPECT_EQ(+Send(10, 3, 0).param1, 4);
    // Two tables are visible, so number 3 is out of range in this mode although a real table 3
    // exists.
    EXPECT_EQ(+Send(11, 3, 912).error, 4001);
    // Field 2 of visible table 2 is real field 3.
    EXPECT_EQ(+Send(12, 3, 0, 2).param4, kFieldHidden);
    EXPECT_EQ(+Send(12, 2, 912, 2).param4, 0);
    // Real table 3 has four fields. Number 5 is the first one beyond them and gives 4003, the
    // field error, not 4001.
    EXPECT_EQ(+Send(12, 3, 0, 5).error, 4003);
    // A definitions handle in place of a table.
    EngineFrame frame;
    // The table number is not set here, so the handle alone identifies the definitions. Those of
    // table 1 have two fields; with the handle at 0 as well, nothing names a table and the answer
    // is 4001.
    frame.block.handle = fDefinitions[0];
    ExecuteEngineCall(-10, &frame.block);
    EXPECT_EQ(+frame.block.param1, 2);
    frame.block.handle = 0;
    ExecuteEngineCall(-10, &frame.block);
    EXPECT_EQ(+frame.block.error, 4001);
}

TEST_F(StructureModes, NamesAndFieldReferencesAsText) {
    // The order matters: the manager must run before the file is created in it and the names
    // resource is added. The end of the test undoes this in reverse, letting go of the structure
    // file before closing it.
    InitPseudoResManager();
    test_support::StructureFile file("frame-names");
    file.Create();
    // One fixed-size slot per real table, each with a length byte and the characters. The
    // invisible table keeps its slot, so "Visits" stands in the third, at index 2.
    std::vector<uint8_t> names(3 * kTableNameSlotSize, 0);
    const char* tableNames[] = {"Patients", "Hidden", "Visits"};
    for (int t = 0; t < 3; ++t) {
        names[size_t(t * kTableNameSlotSize)] = uint8_t(std::strlen(tableNames[t]));
        std::memcpy(names.data() + t * kTableNameSlotSize + 1, tableNames[t], std::strlen(tableNames[t]));
    }
    ASSERT_TRUE(PseudoAddResourceData(names.data(), int32_t(names.size()), structure::kTableNamesType, 0, 0));
    SetStructureFile(FindPseudoFileByRef(file.Ref()));
    for (int16_t t = 1; t <= 3; ++t) {
        // Names each field after its real number, so in "[Visits]F3" the 3 is a real number
        // whatever the mode answers.
        for (int16_t f = 1; f <= t + 1; ++f) {
            FieldDefinition def{};
            structure::ReadFieldDefinition(fDefinitions[t - 1], f, &def);
            const std::string name = "F" + std::to_string(f);
            def.name[0] = uint8_t(name.size());
            std::memcpy(def.name + 1, name.data(), name.size());
            structure::WriteFieldDefinition(fDefinitions[t - 1], f, def);
        }
    }
    // Visible table 2 has to be translated to real table 3 before its name is looked up;
    // untranslated, the answer would be "Hidden".
    const EngineBlock info = Send(11, 2, 912);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.name + 1), info.name[0]), "Visits");
    // Resolves a "[Table]Field" text and returns the table and field numbers. A pair of zeros
    // stands for a reference that could not be resolved.
    auto reference = [](const char* text, int32_t mode) {
        EngineFrame frame;
        frame.block.name[0] = uint8_t(std::strlen(text));
        std::memcpy(frame.block.name + 1, text, std::strlen(text));
        frame.block.param4 = mode;
        ExecuteEngineCall(-50, &frame.block);
        return std::pair<int16_t, int16_t>(frame.block.tableNumber, frame.block.fieldNumber);
    };
    EXPECT_EQ(reference("[Visits]F3", 0), (std::pair<int16_t, int16_t>(3, 3)));
    EXPECT_EQ(reference("[Visits]F3", 912), (std::pair<int16_t, int16_t>(2, 2)));  // F2 is invisible
    EXPECT_EQ(reference("[Visits]F2", 912), (std::pair<int16_t, int16_t>(0, 0)));
    EXPECT_EQ(reference("[Hidden]F1", 912), (std::pair<int16_t, int16_t>(0, 0)));
    EXPECT_EQ(reference("[Hidden]F1", 0), (std::pair<int16_t, int16_t>(2, 1)));
    // In turn: an unknown table, an unknown field, no opening bracket, no closing bracket, and no
    // text at all.
    for (const char* bad : {"[Nobody]F1", "[Visits]F9", "Visits]F1", "[Visits", ""})
        EXPECT_EQ(reference(bad, 0), (std::pair<int16_t, int16_t>(0, 0))) << bad;
    SetStructureFile(nullptr);
    file.Close();
    ShutdownPseudoResManager();
}

// A directory of two choice lists, "Towns" (id 9) and "Wards" (id 12), with
// a count of five that the handle does not hold.
Handle gChoiceLists = 0;

TEST_F(StructureModes, RelationsAndTheNameOfAFieldsChoiceList) {
    // Has room for two entries although the count written below says five. Looking up id 7, which
    // neither entry has, makes the search reach the end of the handle, where it must stop despite
    // the count.
    gChoiceLists = mac::NewHandleClear(kChoiceListDirectoryHeader + 2 * kChoiceListEntrySize);
    const int16_t five = 5;
    std::memcpy(mac::HandleData(gChoiceLists), &five, 2);
    const std::pair<const char*, int16_t> lists[] = {{"Towns", 9}, {"Wards", 12}};
    for (int i = 0; i < 2; ++i) {
        uint8_t* entry = mac::HandleData(gChoiceLists) + kChoiceListDirectoryHeader + i * kChoiceListEntrySize;
        entry[0] = uint8_t(std::strlen(lists[i].first));
        std::memcpy(entry + 1, lists[i].first, entry[0]);
        std::memcpy(entry + kChoiceListIdOffset, &lists[i].second, 2);
    }
    FieldRequestHooks hooks;
    hooks.choiceListDirectory = [] { return gChoiceLists; };
    SetFieldRequestHooks(hooks);
    struct Case {
        uint16_t attributes;
        uint16_t list;
        const char* name;
    };
    // With 0x1000 in the attributes, list 12 gives "Wards"; without it the same number gives no
    // name. An id missing from the directory gives an empty name too.
    const Case cases[] = {
        {0x1000, 12, "Wards"}, {0x1000, 9, "Towns"}, {0x1000, 0xFFFF, ""}, {0, 12, ""}, {0x1000, 7, ""},
    };
    for (const Case& c : cases) {
        FieldDefinition def{};
        structure::ReadFieldDefinition(fDefinitions[0], 2, &def);
        def.attributes = c.attributes;
        def.word46 = c.list;
        def.relatedTable = 2;
        def.relatedField = 1;
        structure::WriteFieldDefinition(fDefinitions[0], 2, def);
        EngineFrame frame;
        frame.block.tableNumber = 1;
        frame.block.fieldNumber = 2;
        // A leftover length of 3 shows that the request clears the name itself when the field has
        // no list to report.
        frame.block.name[0] = 3;
        ExecuteEngineCall(-131, &frame.block);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(frame.block.name + 1), frame.block.name[0]), c.name)
            << c.list;
        // The relation is answered in each case, whether or not a list name was found.
        EXPECT_EQ(+frame.block.param1, 2);
        EXPECT_EQ(+frame.block.param2, 1);
        EXPECT_EQ(+frame.block.param4, c.attributes);
    }
    // The hook hands out gChoiceLists, so it is removed before that handle is disposed of.
    SetFieldRequestHooks(FieldRequestHooks());
    mac::DisposeHandle(gChoiceLists);
    gChoiceLists = 0;
}

std::vector<RequestSortCriterion> gSorted;
std::vector<RequestQueryLine> gQueried;

TEST_F(StructureModes, CriteriaAfterTheBlockAreReadOnlyWithinTheHandleHoldingThem) {
    FieldRequestHooks hooks;
    hooks.orderBy = [](int16_t, std::span<const RequestSortCriterion> c) {
        // The span is a view of criteria that belong to the running request, so they are copied
        // for the checks that follow the call.
        gSorted.assign(c.begin(), c.end());
        return int16_t(0);
    };
    hooks.query = [](int16_t, std::span<const RequestQueryLine> lines) {
        gQueried.assign(lines.begin(), lines.end());
        return int16_t(0);
    };
    SetFieldRequestHooks(hooks);
    // The request block, the criteria count and the criteria share one handle, sized for exactly
    // two criteria. Its size is what a count can be measured against.
    const Handle h = mac::NewHandleClear(kFirstCriterionOffset + 2 * kCriterionSize);
    // Takes the address from the handle at each use, so no block pointer is carried from one
    // request to the next.
    auto block = [&] { return reinterpret_cast<EngineBlock*>(mac::HandleData(h)); };
    auto setCount = [&](int16_t n) { std::memcpy(mac::HandleData(h) + kCriteriaCountOffset, &n, 2); };
    uint8_t* entry = mac::HandleData(h) + kFirstCriterionOffset;
    const int16_t field = 2, table = 3;
    // Within a criterion the field number is at offset 2, the table at 4, one byte at 6 and the
    // long value at 8. The sort and the query both read these bytes.
    std::memcpy(entry + 2, &field, 2);
    std::memcpy(entry + 4, &table, 2);
    // The sort takes this 5 as not ascending, while the query takes it as the comparison.
    entry[6] = 5;
    const int32_t value = 123;
    std::memcpy(entry + 8, &value, 4);
    // The block names table 1 and the criterion table 3. The sort hook receives the criterion's
    // own table.
    block()->tableNumber = 1;
    setCount(1);
    ExecuteEngineCall(-13, block());
    EXPECT_EQ(+block()->error, 0);
    ASSERT_EQ(gSorted.size(), 1u);
    EXPECT_EQ(gSorted[0].table, 3);
    EXPECT_FALSE(gSorted[0].ascending);
    ExecuteEngineCall(-14, block());
    EXPECT_EQ(+block()->error, 0);
    ASSERT_EQ(gQueried.size(), 1u);
    EXPECT_EQ(gQueried[0].number, 123);
    EXPECT_EQ(gQueried[0].comparison, 5);
    // A count beyond the handle is refused, never followed.
    gSorted.clear();
    // Three criteria would end one kCriterionSize past the handle. The request answers -1 and
    // gSorted, cleared just before, stays empty.
    setCount(3);
    ExecuteEngineCall(-13, block());
    EXPECT_EQ(+block()->error, -1);
    EXPECT_TRUE(gSorted.empty());
    ExecuteEngineCall(-14, block());
    EXPECT_EQ(+block()->error, -1);
    // A negative count is taken as no criteria: the answer is 0 and nothing is sorted by.
    setCount(-1);
    ExecuteEngineCall(-13, block());
    EXPECT_EQ(+block()->error, 0);
    EXPECT_TRUE(gSorted.empty());
    // A block on the stack has nothing after it the executor can measure.
    EngineFrame frame;
    frame.block.tableNumber = 1;
    ExecuteEngineCall(-13, &frame.block);
    EXPECT_EQ(+frame.block.error, -1);
    mac::DisposeHandle(h);
}

}  // namespace
