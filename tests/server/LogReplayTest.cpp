// The log-entry replay request on a real database through the started
// system: a creation past the table's end raises the count step by step
// and stores the record under its number, a number in use or too far past
// the end is refused, a transaction's entries land whole when the log
// validated it and not at all when it cancelled it or its replay failed,
// and the integration mark follows each entry unless the replay is quiet.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "backup/log/LogFormat.h"
#include "backup/log/LogWriter.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/index/IndexAccess.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/objects/EngineBlock.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/cache/CacheZone.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordImages.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/LogRequests.h"
#include "language/interpreter/Fields.h"
#include "language/values/LangValueOps.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "tests/support/ServedClinic.h"
#include "tests/support/TempFolder.h"

namespace log_replay_test {
namespace {

constexpr int16_t kReplayTable = served_clinic::kPatients;
constexpr int16_t kNumberField = served_clinic::kNumber;

constexpr int32_t kTemporary = 18000000;

// A new [Patients] record holding number, packed as the log keeps it.
std::vector<uint8_t> PatientImage(int32_t number) {
    UnloadCurrentRecord(kReplayTable);
    LoadRecordAsCurrent(kNewRecord, kReplayTable, false, false, 0, 0, 0);
    TableSelectionEntry* e = TableEntryOf(kReplayTable);
    std::vector<uint8_t> image;
    if (e == nullptr || e->recordBuffer == 0) return image;
    FieldValue v;
    v.number = number;
    SetRecordFieldValue(StateTableDefinitions(kReplayTable), e->recordBuffer, kNumberField, v);
    PackRecordImage(StateTableDefinitions(kReplayTable), e->recordBuffer, &image);
    UnloadCurrentRecord(kReplayTable);
    return image;
}

// The number field of a stored record; -1 when it does not load.
int32_t StoredNumber(int32_t record) {
    LoadRecordAsCurrent(record, kReplayTable, false, false, 0, 0, 0);
    const TableSelectionEntry* e = TableEntryOf(kReplayTable);
    int32_t number = -1;
    if (e != nullptr && e->currentRecord == record && e->recordBuffer != 0) {
        FieldValue v;
        GetRecordFieldValue(StateTableDefinitions(kReplayTable), e->recordBuffer, kNumberField, &v);
        number = v.number;
    }
    UnloadCurrentRecord(kReplayTable);
    return number;
}

bool IsFreeSlot(int32_t record) {
    int32_t size = 0;
    return GetRecordAddress(record, kReplayTable, &size) < 0;
}

// One entry of the table through request 106 as a plug-in sends it.
int16_t ReplayIn(int16_t table, uint8_t kind, uint16_t process, int32_t record, std::vector<uint8_t> data = {},
                 int64_t mark = 0, bool quiet = false) {
    backup::LogEntryHeader e;
    e.kind = kind;
    e.processNumber = process;
    e.recordNumber = uint32_t(record);
    e.tableNumber = uint16_t(table);
    e.dataLength = uint32_t(data.size());
    uint8_t header[backup::kLogEntryHeaderSize];
    backup::EncodeLogEntryHeader(e, header);
    Handle h = 0;
    if (!data.empty()) mac::PtrToHand(data.data(), &h, int32_t(data.size()));
    EngineBlock b{};
    const mac::PointerId id = mac::RegisterPointer(header);
    b.param1 = int32_t(id);
    b.param2 = quiet ? 1 : 0;
    b.param3 = backup::MarkHigh(mark);
    b.param4 = int32_t(backup::MarkLow(mark));
    b.handle = h;
    ExecuteEngineCall(kPerformLogActionRequest, &b);
    mac::UnregisterPointer(id);
    return b.error;
}

int16_t Replay(uint8_t kind, uint16_t process, int32_t record, std::vector<uint8_t> data = {},
               int64_t mark = 0, bool quiet = false) {
    return ReplayIn(kReplayTable, kind, process, record, std::move(data), mark, quiet);
}

// A validation's data: the writer, then (number, table - 1) items.
std::vector<uint8_t> Validation(uint16_t process) {
    std::vector<uint8_t> data(2);
    mac::StoreBE16(data.data(), process);
    return data;
}

class LogReplay : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(folder.Ok());
        std::filesystem::create_directories(folder.Join("db"));
        const std::string structure = served_clinic::MakeServedClinic(folder.Join("db"));
        ASSERT_FALSE(structure.empty());
        ASSERT_TRUE(served_clinic::OpenServedClinic(structure));
        for (int32_t n = 0; n < 7; ++n) ASSERT_EQ(Replay(1, 2, n, PatientImage(n)), 0) << n;
        ASSERT_EQ(TableSlotCount(kReplayTable), 7);
    }
    void TearDown() override { served_clinic::CloseServedClinic(); }
    TempFolder folder{"logreplay"};
};

TEST_F(LogReplay, ACreationPastTheEndRaisesTheCountStepByStep) {
    EXPECT_EQ(Replay(1, 2, 10, PatientImage(110)), 0);
    EXPECT_EQ(TableSlotCount(kReplayTable), 11);
    for (int32_t n = 7; n <= 9; ++n) EXPECT_TRUE(IsFreeSlot(n)) << n;
    EXPECT_EQ(StoredNumber(10), 110);
    // A skipped number is taken by its own creation later.
    EXPECT_EQ(Replay(1, 2, 8, PatientImage(108)), 0);
    EXPECT_EQ(StoredNumber(8), 108);
    EXPECT_EQ(TableSlotCount(kReplayTable), 11);
    // A number in use is never renumbered into another slot.
    EXPECT_EQ(Replay(1, 2, 5, PatientImage(999)), kErrReplayNumber);
    EXPECT_EQ(StoredNumber(5), 5);
    EXPECT_EQ(TableSlotCount(kReplayTable), 11);
}

TEST_F(LogReplay, ACreationFurtherPastTheEndThanTheLogGoesRegistersNothing) {
    LogRequestHooks hooks = GetLogRequestHooks();
    const LogRequestHooks saved = hooks;
    hooks.entriesLeft = [] { return int64_t(2); };
    SetLogRequestHooks(hooks);
    EXPECT_EQ(Replay(1, 2, 10, PatientImage(1)), kErrReplayPastLog);
    EXPECT_EQ(Replay(1, 2, 9, PatientImage(9)), 0);
    SetLogRequestHooks(saved);
    EXPECT_EQ(TableSlotCount(kReplayTable), 10);
}

// (Deletions lock their record, which only a process can: the real
// program's integration test replays them.)
TEST_F(LogReplay, AModificationReachesItsRecord) {
    EXPECT_EQ(Replay(3, 2, 3, PatientImage(303)), 0);
    EXPECT_EQ(StoredNumber(3), 303);
    // A deletion with a temporary number outside a transaction belongs to
    // a group never opened: nothing changes.
    EXPECT_EQ(Replay(2, 2, kTemporary), kErrLogGroupNotOpen);
    EXPECT_EQ(TableSlotCount(kReplayTable), 7);
    EXPECT_EQ(StoredNumber(5), 5);
}

TEST_F(LogReplay, ATransactionLandsWholeWhenValidatedAndNotAtAllOtherwise) {
    // Validated: its creation takes the next number, its change lands.
    ASSERT_EQ(Replay(4, 3, 0, Validation(3)), 0);
    ASSERT_EQ(Replay(1, 3, kTemporary, PatientImage(100)), 0);
    ASSERT_EQ(Replay(3, 3, 2, PatientImage(202)), 0);
    EXPECT_EQ(StoredNumber(2), 2) << "nothing lands before the validation";
    EXPECT_EQ(TableSlotCount(kReplayTable), 7);
    EXPECT_EQ(Replay(5, 3, 0, Validation(3)), 0);
    EXPECT_EQ(TableSlotCount(kReplayTable), 8);
    EXPECT_EQ(StoredNumber(7), 100);
    EXPECT_EQ(StoredNumber(2), 202);
    // Cancelled: nothing of it.
    ASSERT_EQ(Replay(4, 4, 0, Validation(4)), 0);
    ASSERT_EQ(Replay(1, 4, kTemporary, PatientImage(400)), 0);
    ASSERT_EQ(Replay(3, 4, 1, PatientImage(401)), 0);
    EXPECT_EQ(Replay(6, 4, 0, Validation(4)), 0);
    EXPECT_EQ(TableSlotCount(kReplayTable), 8);
    EXPECT_EQ(StoredNumber(1), 1);
    // A replay failing part way (a change of a record that is not there)
    // cancels what came before it in the transaction.
    ASSERT_EQ(Replay(4, 5, 0, Validation(5)), 0);
    ASSERT_EQ(Replay(1, 5, kTemporary, PatientImage(500)), 0);
    ASSERT_EQ(Replay(3, 5, 0, PatientImage(501)), 0);
    ASSERT_EQ(Replay(3, 5, 40, PatientImage(540)), 0);
    EXPECT_NE(Replay(5, 5, 0, Validation(5)), 0);
    EXPECT_EQ(TableSlotCount(kReplayTable), 8);
    EXPECT_EQ(StoredNumber(0), 0);
    // Validating a transaction the log never began.
    EXPECT_EQ(Replay(5, 9, 0, Validation(9)), kErrLogGroupMissing);
}

// Gives [Patients]'s number field an index, as a structure change would.
bool IndexTheNumberField() {
    const Handle defs = StateTableDefinitions(kReplayTable);
    FieldDefinition d{};
    std::memcpy(&d, CacheHandleData(defs) + FieldDefinitionOffset(kNumberField), sizeof d);
    IndexFieldPath path;
    path.words[0] = kNumberField;
    path.words[1] = kReplayTable;
    const int16_t index = AddIndexEntry(d.type, 0, path);
    if (index <= 0) return false;
    d.attributes |= kFieldIndexed;
    d.indexNumber = uint16_t(index);
    std::memcpy(CacheHandleData(defs) + FieldDefinitionOffset(kNumberField), &d, sizeof d);
    return true;
}

// The record the number field's index finds for a number, -1 for none.
int32_t FoundByNumber(int32_t number) {
    lang::LangValue v = lang::UndefinedValue();
    lang::SetValueToLongint(v, number);
    return lang::FindRecordByIndexedValue(v, kNumberField, kReplayTable);
}

// A save trigger that adds 1000 to the record's number as it is stored.
int16_t AddThousandToTheNumber(int16_t table, int16_t) {
    TableSelectionEntry* e = TableEntryOf(table);
    FieldValue v;
    GetRecordFieldValue(StateTableDefinitions(table), e->recordBuffer, kNumberField, &v);
    v.number += 1000;
    SetRecordFieldValue(StateTableDefinitions(table), e->recordBuffer, kNumberField, v);
    return 0;
}

// A [Patients] record with a name, a weight and notes, packed.
std::vector<uint8_t> FullPatientImage(int32_t number, const char* notes) {
    const Handle defs = StateTableDefinitions(kReplayTable);
    Handle buffer = 0;
    NewRecordBuffer(defs, &buffer, true);
    FieldValue v;
    v.number = number;
    SetRecordFieldValue(defs, buffer, kNumberField, v);
    FieldValue name;
    name.alpha[0] = 3;
    std::memcpy(name.alpha + 1, "Ada", 3);
    SetRecordFieldValue(defs, buffer, served_clinic::kName, name);
    FieldValue weight;
    weight.real = 61.25;
    SetRecordFieldValue(defs, buffer, served_clinic::kWeight, weight);
    const int32_t length = int32_t(std::strlen(notes));
    const Handle text = NewCacheHandle(length, kRecordTextBlockKind);
    std::memcpy(CacheHandleData(text), notes, size_t(length));
    FieldValue t;
    t.handle = text;
    t.length = length;
    SetRecordFieldValue(defs, buffer, served_clinic::kNotes, t);
    std::vector<uint8_t> image;
    PackRecordImage(defs, buffer, &image);
    DisposeRecord(defs, buffer);
    return image;
}

std::vector<uint8_t> StoredImage(int32_t record) { return served_clinic::StoredImage(kReplayTable, record); }

TEST_F(LogReplay, ALoggedImageInTheTablesLayoutIsStoredAsTheLogHoldsIt) {
    const std::vector<uint8_t> created = FullPatientImage(70, "allergic to penicillin");
    ASSERT_TRUE(PacksAsItStands(StateTableDefinitions(kReplayTable), created));
    ASSERT_EQ(Replay(1, 2, 7, created), 0);
    EXPECT_EQ(StoredImage(7), created);
    const std::vector<uint8_t> changed = FullPatientImage(71, "none known");
    ASSERT_EQ(Replay(3, 2, 7, changed), 0);
    EXPECT_EQ(StoredImage(7), changed);
    EXPECT_EQ(StoredNumber(7), 71);
    // Read back through a load, every value is the one logged.
    LoadRecordAsCurrent(7, kReplayTable, false, false, 0, 0, 0);
    const TableSelectionEntry* e = TableEntryOf(kReplayTable);
    ASSERT_TRUE(e != nullptr && e->recordBuffer != 0);
    FieldValue v;
    GetRecordFieldValue(StateTableDefinitions(kReplayTable), e->recordBuffer, served_clinic::kWeight, &v);
    EXPECT_EQ(v.real, 61.25);
    GetRecordFieldValue(StateTableDefinitions(kReplayTable), e->recordBuffer, served_clinic::kNotes, &v);
    ASSERT_EQ(v.length, 10);
    EXPECT_EQ(std::memcmp(CacheHandleData(v.handle), "none known", 10), 0);
    UnloadCurrentRecord(kReplayTable);
}

// A replayed change takes the record's old keys out of its indexes: from the
// values it loaded when the table has no trigger, else from the stored
// image read again. Either way the old number is no longer found.
TEST_F(LogReplay, AReplayedChangeReplacesItsOldKeysWithOrWithoutALoadTrigger) {
    ASSERT_TRUE(IndexTheNumberField());
    const auto found = FoundByNumber;
    struct Case {
        const char* name;
        uint8_t loadTrigger;
        int32_t record;
    };
    const Case cases[] = {{"no trigger", 0, 7}, {"a load trigger", 1, 8}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CacheHandleData(StateTableDefinitions(kReplayTable))[offsetof(TableDefinition, triggerOnLoad)] =
            c.loadTrigger;
        EXPECT_EQ(RecordLoadsAsStored(StateTableDefinitions(kReplayTable)), c.loadTrigger == 0);
        ASSERT_EQ(Replay(1, 2, c.record, FullPatientImage(700 + c.record, "first")), 0);
        ASSERT_EQ(found(700 + c.record), c.record);
        ASSERT_EQ(Replay(3, 2, c.record, FullPatientImage(800 + c.record, "second")), 0);
        ASSERT_EQ(Replay(3, 2, c.record, PatientImage(900 + c.record)), 0);
        EXPECT_EQ(found(700 + c.record), -1);
        EXPECT_EQ(found(800 + c.record), -1);
        EXPECT_EQ(found(900 + c.record), c.record);
        EXPECT_EQ(StoredNumber(c.record), 900 + c.record);
        // A change whose record is gone stores nothing and keeps no values.
        EXPECT_NE(Replay(3, 2, 40, PatientImage(40)), 0);
    }
    CacheHandleData(StateTableDefinitions(kReplayTable))[offsetof(TableDefinition, triggerOnLoad)] = 0;
}

// The refusal of an indexed table is remembered from entry to entry: each
// entry's keys are still those its store through the buffers leaves.
TEST_F(LogReplay, AnIndexedTablesEntriesKeepTheirKeysEntryAfterEntry) {
    ASSERT_TRUE(IndexTheNumberField());
    const auto found = FoundByNumber;
    struct Case {
        const char* name;
        int32_t record;
        int32_t first;
        int32_t then;
    };
    const Case cases[] = {
        {"the indexed value kept", 20, 500, 500},
        {"the indexed value changed", 21, 501, 611},
        {"changed to one another record held", 22, 502, 500},
        {"changed back", 23, 503, 503},
    };
    for (const Case& c : cases) ASSERT_EQ(Replay(1, 2, c.record, FullPatientImage(c.first, "first")), 0) << c.name;
    for (const Case& c : cases) ASSERT_EQ(found(c.first) >= 0, true) << c.name;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> changed = FullPatientImage(c.then, "second");
        ASSERT_EQ(Replay(3, 2, c.record, changed), 0);
        EXPECT_EQ(StoredImage(c.record), changed);
    }
    EXPECT_EQ(Replay(3, 2, 23, FullPatientImage(613, "third")), 0);
    EXPECT_EQ(Replay(3, 2, 23, FullPatientImage(503, "fourth")), 0);
    EXPECT_EQ(found(611), 21);
    EXPECT_EQ(found(501), -1);
    EXPECT_EQ(found(502), -1);
    EXPECT_EQ(found(613), -1);
    EXPECT_EQ(found(503), 23);
    const int32_t holder = found(500);
    EXPECT_TRUE(holder == 20 || holder == 22) << holder;
}

TEST_F(LogReplay, WhatASaveTriggerChangesIsStoredWithTheLoggedValues) {
    // The table's save trigger sets the number while the change is stored:
    // the record stored is the trigger's, not the logged image as it stood.
    uint8_t* flags = CacheHandleData(StateTableDefinitions(kReplayTable));
    const uint8_t saved[2] = {flags[offsetof(TableDefinition, triggerOnSaveNew)],
                              flags[offsetof(TableDefinition, triggerOnSaveExisting)]};
    flags[offsetof(TableDefinition, triggerOnSaveNew)] = 1;
    flags[offsetof(TableDefinition, triggerOnSaveExisting)] = 1;
    const RecordStoreHooks before = GetRecordStoreHooks();
    RecordStoreHooks hooks = before;
    hooks.saveTrigger = AddThousandToTheNumber;
    SetRecordStoreHooks(hooks);
    const std::vector<uint8_t> created = FullPatientImage(80, "new");
    const std::vector<uint8_t> changed = FullPatientImage(81, "changed");
    ASSERT_TRUE(PacksAsItStands(StateTableDefinitions(kReplayTable), changed));
    const int16_t createdError = Replay(1, 2, 7, created);
    const int16_t changedError = Replay(3, 2, 3, changed);
    SetRecordStoreHooks(before);
    flags = CacheHandleData(StateTableDefinitions(kReplayTable));
    flags[offsetof(TableDefinition, triggerOnSaveNew)] = saved[0];
    flags[offsetof(TableDefinition, triggerOnSaveExisting)] = saved[1];
    ASSERT_EQ(createdError, 0);
    ASSERT_EQ(changedError, 0);
    EXPECT_EQ(StoredNumber(7), 1080);
    EXPECT_EQ(StoredNumber(3), 1081);
    EXPECT_NE(StoredImage(3), changed);
}

TEST_F(LogReplay, OnlyAnImageInTheTablesOwnLayoutIsStoredAsItStands) {
    const Handle defs = StateTableDefinitions(kReplayTable);
    const std::vector<uint8_t> image = FullPatientImage(5, "notes");
    struct Case {
        const char* name;
        void (*spoil)(std::vector<uint8_t>&);
    };
    const Case cases[] = {
        {"another type",
         [](std::vector<uint8_t>& i) { i[kImageHeaderSize + kImageEntrySize * 7] = uint8_t(FieldType::time); }},
        {"fewer fields", [](std::vector<uint8_t>& i) { mac::StoreLE16(i.data() + 4, 10); }},
        {"a field's data elsewhere", [](std::vector<uint8_t>& i) { i[kImageHeaderSize + 2] += 2; }},
        {"bytes after the outside values", [](std::vector<uint8_t>& i) { i.push_back(0); }},
        {"an older marker", [](std::vector<uint8_t>& i) { mac::StoreLE16(i.data(), 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> spoilt = image;
        c.spoil(spoilt);
        EXPECT_FALSE(PacksAsItStands(defs, spoilt));
    }
    // Definitions cut short of their last field's record hold no layout.
    int16_t fields = 0;
    std::memcpy(&fields, CacheHandleData(defs), 2);
    const int32_t held = TableDefinitionSize(fields) - 1;
    ASSERT_LE(held, GetCacheHandleSize(defs));
    const Handle cut = mac::NewHandle(held);
    ASSERT_NE(cut, 0u);
    std::memcpy(mac::HandleData(cut), CacheHandleData(defs), size_t(held));
    EXPECT_TRUE(PacksAsItStands(defs, image));
    EXPECT_FALSE(PacksAsItStands(cut, image));
    mac::DisposeHandle(cut);
    // An image of an older layout is stored through its values, packed in
    // the table's layout.
    std::vector<uint8_t> older = PatientImage(77);
    older.push_back(0);
    older.push_back(0);
    ASSERT_FALSE(PacksAsItStands(defs, older));
    ASSERT_EQ(Replay(3, 2, 4, older), 0);
    EXPECT_EQ(StoredNumber(4), 77);
    EXPECT_EQ(StoredImage(4), PatientImage(77));
}

// The layout test as it was made when the image was opened first: the
// model of the one walk that now makes the opening's checks as well.
bool PacksAsItStandsOnceOpened(Handle definitions, std::span<const uint8_t> image) {
    TableDefinition table{};
    std::memcpy(&table, CacheHandleData(definitions), sizeof table);
    PlainStoredImage plain;
    if (table.hasSubtables != 0 || !OpenPlainStoredImage(image.data(), int32_t(image.size()), &plain) ||
        plain.count != table.fieldCount || mac::LoadLE16(image.data()) != 1)
        return false;
    const FieldDefinitionsView defs(definitions);
    if (plain.count >= 1 && defs.HeldFields() < plain.count) return false;
    auto external = [](uint8_t type) {
        return type == uint8_t(FieldType::text) || type == uint8_t(FieldType::picture) ||
               type == uint8_t(FieldType::blob);
    };
    int32_t offset = 0;
    bool outside = false;
    for (int32_t f = 1; f <= plain.count; ++f) {
        uint8_t type = (defs.Data() + FieldDefinitionOffset(f))[offsetof(FieldDefinition, type)];
        if (type == uint8_t(FieldType::olderPicture)) type = uint8_t(FieldType::picture);
        const uint8_t* entry = image.data() + kImageHeaderSize + kImageEntrySize * (f - 1);
        const int16_t at = int16_t(mac::LoadLE16(entry + 2));
        if (entry[0] != type || type == uint8_t(FieldType::subtable) || at != offset || (!external(type) && entry[1]))
            return false;
        outside = outside || entry[1] != 0;
        if (type != uint8_t(FieldType::alpha)) {
            offset += EmptyFieldDataSize(type);
            continue;
        }
        if (plain.data[at] > kMaxAlphaValueLength) return false;
        offset += (1 + plain.data[at] + 1) & ~1;
    }
    if (offset != plain.fixed || (image[6] != 0) != outside) return false;
    size_t end = size_t(kImageHeaderSize + kImageEntrySize * plain.count + plain.fixed);
    for (int32_t f = 0; f < plain.count && outside; ++f) {
        if (!image[size_t(kImageHeaderSize + kImageEntrySize * f + 1)]) continue;
        const int32_t length = int32_t(mac::LoadLE32(image.data() + end));
        if (length <= 0) return false;
        end += 4 + size_t(length);
    }
    return end == image.size();
}

// An image spoilt a byte or a few at a time (the header, the entries, the
// alphas' lengths, the outside values' lengths), sometimes cut short or
// lengthened.
std::vector<uint8_t> SpoiltImage(const std::vector<uint8_t>& image, std::mt19937& random) {
    std::vector<uint8_t> spoilt = image;
    const int32_t changes = 1 + int32_t(random() % 3);
    for (int32_t c = 0; c < changes; ++c) {
        // Most changes fall where the layout lies, before the values.
        const size_t span = random() % 4 != 0 ? std::min<size_t>(spoilt.size(), 112) : spoilt.size();
        const size_t at = random() % span;
        spoilt[at] = random() % 2 != 0 ? uint8_t(random()) : uint8_t(spoilt[at] + (random() % 2 ? 1 : -1));
    }
    if (random() % 6 == 0) spoilt.resize(random() % (image.size() + 12), 0);
    return spoilt;
}

// Images spoilt: the one walk answers as opening the image and then
// walking its layout did.
TEST_F(LogReplay, TheLayoutTestAnswersAsOpeningTheImageFirstDid) {
    const Handle defs = StateTableDefinitions(kReplayTable);
    const std::string longNotes(300, 'x');
    const std::vector<std::vector<uint8_t>> images = {PatientImage(7), FullPatientImage(5, "notes"),
                                                      FullPatientImage(9, longNotes.c_str())};
    std::mt19937 random(81);
    int32_t stillInLayout = 0;
    for (const std::vector<uint8_t>& image : images) {
        ASSERT_TRUE(PacksAsItStands(defs, image));
        for (int32_t trial = 0; trial < 3000; ++trial) {
            const std::vector<uint8_t> spoilt = SpoiltImage(image, random);
            const bool model = PacksAsItStandsOnceOpened(defs, spoilt);
            ASSERT_EQ(PacksAsItStands(defs, spoilt), model) << "trial " << trial;
            stillInLayout += model;
        }
    }
    // Some spoilt images keep the layout (a value's byte changed): both
    // answers were met.
    EXPECT_GT(stillInLayout, 0);
}

// The size a record's unpack measures in its own walk: the image's own
// where the layout test finds it in the table's layout, else none (to be
// measured packed), for images spoilt as above and one whose outside value
// is empty (unpacked as none, it packs shorter).
TEST_F(LogReplay, TheUnpackMeasuresThePackedSizeAsTheLayoutTestFindsIt) {
    const Handle defs = StateTableDefinitions(kReplayTable);
    const std::vector<uint8_t> image = FullPatientImage(5, "notes");
    ASSERT_TRUE(PacksAsItStands(defs, image));
    ASSERT_GE(image.size(), 9u);
    std::vector<std::vector<uint8_t>> images = {image, PatientImage(7)};
    // The notes' length, the value's 4 bytes before its 5 characters, made 0.
    std::vector<uint8_t> emptied = image;
    std::memset(emptied.data() + emptied.size() - 9, 0, 4);
    emptied.resize(emptied.size() - 5);
    images.push_back(emptied);
    std::mt19937 random(60);
    for (int32_t trial = 0; trial < 3000; ++trial) images.push_back(SpoiltImage(image, random));
    int32_t unpacked = 0, inLayout = 0;
    for (size_t i = 0; i < images.size(); ++i) {
        const std::vector<uint8_t>& spoilt = images[i];
        const Handle block = NewCacheHandle(int32_t(kRecordImagePrefix + spoilt.size()), kCacheKindRecordImage);
        ASSERT_NE(block, 0u);
        std::memset(CacheHandleData(block), 0, kRecordImagePrefix);
        if (!spoilt.empty()) std::memcpy(CacheHandleData(block) + kRecordImagePrefix, spoilt.data(), spoilt.size());
        SetCurrentRecordImage(block, GetCacheHandleSize(block));
        Handle buffer = 0;
        int32_t packedSize = 0;
        UnpackRecordImage(defs, &buffer, 1, kReplayTable, &packedSize);
        CurrentRecordImage() = RecordImageCursor{};
        const bool packs = !spoilt.empty() && PacksAsItStands(defs, spoilt);
        if (buffer != 0) {
            ++unpacked;
            inLayout += packs;
            EXPECT_EQ(packedSize, packs ? int32_t(spoilt.size()) : -1) << "image " << i;
            DisposeRecord(defs, buffer);
        } else {
            EXPECT_FALSE(packs) << "image " << i;
            EXPECT_EQ(packedSize, -1) << "image " << i;
        }
        DisposeCacheHandle(block);
    }
    EXPECT_GT(inLayout, 2);
    EXPECT_GT(unpacked, inLayout);
}

// The layout of a run of images compared with one model, kept once: images
// of every model's layout, spoilt a byte or a few at a time, answer as the
// comparison with the model's bytes answers, with one kept form taken over
// by model after model (nothing of the model before may stay). The last
// model is made up, its alpha moved to where the number lies.
TEST_F(LogReplay, AKeptLayoutAnswersAsItsModelDoesForEveryImage) {
    const std::string longNotes(300, 'x');
    std::vector<uint8_t> moved = PatientImage(6);
    const size_t name = kImageHeaderSize + kImageEntrySize * (served_clinic::kName - 1);
    const size_t number = kImageHeaderSize + kImageEntrySize * (kNumberField - 1);
    ASSERT_EQ(moved.at(name), uint8_t(FieldType::alpha));
    std::swap(moved[name], moved[number]);
    const std::vector<std::vector<uint8_t>> models = {FullPatientImage(5, "notes"), PatientImage(7),
                                                      FullPatientImage(9, longNotes.c_str()), PatientImage(8), moved};
    std::mt19937 random(64);
    KeptImageLayout kept;
    int32_t alike = 0;
    for (const std::vector<uint8_t>& model : models) {
        if (&model != &models.back()) {
            ASSERT_TRUE(PacksAsItStands(StateTableDefinitions(kReplayTable), model));
        }
        KeepImageLayout(&kept, model);
        for (const std::vector<uint8_t>& image : models) {
            for (int32_t trial = 0; trial < 1500; ++trial) {
                std::vector<uint8_t> spoilt = image;
                const int32_t changes = trial == 0 ? 0 : 1 + int32_t(random() % 3);
                for (int32_t c = 0; c < changes; ++c) {
                    const size_t span = random() % 4 != 0 ? std::min<size_t>(spoilt.size(), 112) : spoilt.size();
                    const size_t at = random() % span;
                    spoilt[at] = random() % 2 != 0 ? uint8_t(random()) : uint8_t(spoilt[at] + (random() % 2 ? 1 : -1));
                }
                if (random() % 6 == 0) spoilt.resize(random() % (image.size() + 12), 0);
                const bool like = LaidOutLike(spoilt, model);
                ASSERT_EQ(LaidOutLike(spoilt, kept), like) << "trial " << trial;
                alike += like;
            }
        }
    }
    EXPECT_GT(alike, 4);
}

// A replayed change checks the stored record's layout against its own
// image's; spoilt a byte or a few at a time, the cached image is opened as
// OpenRecordInPlace opens it, whether its layout is the logged image's or
// another's.
TEST_F(LogReplay, AStoredImageLaidOutAsTheLoggedOneOpensAsEveryCheckOpensIt) {
    ASSERT_EQ(Replay(1, 2, 7, FullPatientImage(70, "notes")), 0);
    const Handle cached = FindCachedRecord(7, kReplayTable);
    ASSERT_NE(cached, 0u);
    const int32_t size = GetCacheHandleSize(cached);
    const std::vector<uint8_t> stored(CacheHandleData(cached), CacheHandleData(cached) + size);
    const std::vector<std::vector<uint8_t>> models = {FullPatientImage(71, "other notes"), PatientImage(72)};
    std::mt19937 random(69);
    int32_t opened = 0;
    for (const std::vector<uint8_t>& model : models) {
        ASSERT_TRUE(PacksAsItStands(StateTableDefinitions(kReplayTable), model));
        for (int32_t trial = 0; trial < 3000; ++trial) {
            uint8_t* bytes = CacheHandleData(cached);
            std::memcpy(bytes, stored.data(), stored.size());
            const int32_t changes = trial == 0 ? 0 : 1 + int32_t(random() % 3);
            for (int32_t c = 0; c < changes; ++c) {
                const int32_t span = random() % 4 != 0 ? std::min(size, kRecordImagePrefix + 112) : size;
                const int32_t at = kRecordImagePrefix + int32_t(random() % uint32_t(span - kRecordImagePrefix));
                bytes[at] = random() % 2 != 0 ? uint8_t(random()) : uint8_t(bytes[at] + (random() % 2 ? 1 : -1));
            }
            RecordInPlace like, every;
            const bool likeOpened = OpenRecordInPlaceLike(kReplayTable, 7, model, &like);
            ASSERT_EQ(likeOpened, OpenRecordInPlace(kReplayTable, 7, &every)) << "trial " << trial;
            if (!likeOpened) continue;
            ++opened;
            EXPECT_EQ(like.storedSize, every.storedSize);
            EXPECT_EQ(like.storedAddress, every.storedAddress);
            EXPECT_EQ(like.plain.image, every.plain.image);
            EXPECT_EQ(like.plain.data, every.plain.data);
            EXPECT_EQ(like.plain.count, every.plain.count);
            EXPECT_EQ(like.plain.fixed, every.plain.fixed);
        }
    }
    std::memcpy(CacheHandleData(cached), stored.data(), stored.size());
    EXPECT_GT(opened, 2);
}

// The block an image is unpacked from is kept from one entry to the next:
// a short image after a long one is its own values only.
TEST_F(LogReplay, AShortImageAfterALongOneIsItsOwnValuesOnly) {
    const std::string notes(3000, 'n');
    ASSERT_EQ(Replay(3, 2, 4, FullPatientImage(5, notes.c_str())), 0);
    std::vector<uint8_t> older = PatientImage(77);
    older.push_back(0);
    older.push_back(0);
    ASSERT_FALSE(PacksAsItStands(StateTableDefinitions(kReplayTable), older));
    ASSERT_EQ(Replay(3, 2, 4, older), 0);
    EXPECT_EQ(StoredImage(4), PatientImage(77));
    ASSERT_EQ(Replay(1, 2, 7, FullPatientImage(6, notes.c_str())), 0);
    EXPECT_EQ(StoredNumber(7), 6);
}

// Where the table has no trigger and no index, a replayed image is stored
// without the record's buffers. The same entries replayed through the
// buffers (a save trigger that changes nothing sends them there) must leave
// the same answers, table entry, numbers, addresses and stored images, in
// memory and read back from the files.
TEST_F(LogReplay, AnImageStoredAloneLeavesWhatItsStoreThroughBuffersLeaves) {
    struct Step {
        const char* name;
        uint8_t kind;
        int32_t record;
        int32_t number;
        int32_t notesLength;
        bool alone;  // no buffer made on the way
    };
    const Step steps[] = {
        {"a creation at the end", 1, 7, 70, 10, true},
        {"a creation past the end", 1, 10, 100, 10, true},
        {"a creation in a skipped number", 1, 8, 80, 10, true},
        {"a change to a longer image", 3, 7, 71, 900, true},
        {"a change of the same length", 3, 8, 81, 10, true},
        {"a change to a shorter image", 3, 7, 72, 2, true},
        {"a change of a record never made", 3, 9, 90, 10, false},
        {"a creation over a number in use", 1, 8, 82, 10, true},
    };
    auto run = [&](const std::string& db, bool throughBuffers) {
        std::vector<int64_t> seen;
        if (throughBuffers) {
            served_clinic::CloseServedClinic();
            std::filesystem::create_directories(db);
            const std::string structure = served_clinic::MakeServedClinic(db);
            EXPECT_TRUE(served_clinic::OpenServedClinic(structure));
            for (int32_t n = 0; n < 7; ++n) EXPECT_EQ(Replay(1, 2, n, PatientImage(n)), 0) << n;
        }
        uint8_t* flags = CacheHandleData(StateTableDefinitions(kReplayTable));
        flags[offsetof(TableDefinition, triggerOnSaveNew)] = throughBuffers;
        flags[offsetof(TableDefinition, triggerOnSaveExisting)] = throughBuffers;
        const RecordStoreHooks before = GetRecordStoreHooks();
        RecordStoreHooks hooks = before;
        hooks.saveTrigger = [](int16_t, int16_t) -> int16_t { return 0; };
        SetRecordStoreHooks(hooks);
        for (const Step& s : steps) {
            SCOPED_TRACE(s.name);
            const std::string notes(size_t(s.notesLength), 'n');
            const std::vector<uint8_t> image = FullPatientImage(s.number, notes.c_str());
            const TableSelectionEntry* e = TableEntryOf(kReplayTable);
            const uint32_t changes = e->recordChanges;
            const uint32_t buffers = NextRecordBufferSerial();
            seen.push_back(Replay(s.kind, 2, s.record, image));
            if (!throughBuffers) {
                EXPECT_EQ(NextRecordBufferSerial() - buffers == 1, s.alone);
            }
            e = TableEntryOf(kReplayTable);
            for (const int64_t v : {int64_t(e->recordChanges - changes), int64_t(e->storedSize),
                                    int64_t(e->storedAddress), int64_t(e->loaded), int64_t(e->currentRecord),
                                    int64_t(e->modified), int64_t(GetRecordLockOwner(kReplayTable, s.record))})
                seen.push_back(v);
        }
        SetRecordStoreHooks(before);
        flags = CacheHandleData(StateTableDefinitions(kReplayTable));
        flags[offsetof(TableDefinition, triggerOnSaveNew)] = 0;
        flags[offsetof(TableDefinition, triggerOnSaveExisting)] = 0;
        auto stored = [&] {
            seen.push_back(TableSlotCount(kReplayTable));
            seen.push_back(TableFreeHead(kReplayTable));
            for (int32_t n = 0; n < TableSlotCount(kReplayTable); ++n) {
                int32_t size = 0;
                seen.push_back(GetRecordAddress(n, kReplayTable, &size));
                seen.push_back(size);
                for (const uint8_t b : StoredImage(n)) seen.push_back(b);
            }
        };
        stored();
        // Read back from the files.
        served_clinic::CloseServedClinic();
        EXPECT_TRUE(served_clinic::OpenServedClinic(db + "/Clinic.Q7B"));
        stored();
        return seen;
    };
    const std::vector<int64_t> alone = run(folder.Join("db"), false);
    const std::vector<int64_t> buffered = run(folder.Join("db2"), true);
    EXPECT_EQ(alone, buffered);
}

// What another process does while a replayed store waits: in the table's
// count of indexed fields, and the keys the store then replaces.
struct OtherProcess {
    bool indexes = false;  // it gives the table an index while the store waits
    bool indexed = false;
    bool ran = false;
    int32_t keysReplaced = 0;
};
OtherProcess& Other() {
    static OtherProcess other;
    return other;
}

// The store's wait runs the other process to its end.
void RunOtherProcess() {
    Other().ran = false;
    ASSERT_NE(LaunchProcess(
                  [] {
                      if (Other().indexes) Other().indexed = true;
                      Other().ran = true;
                      EndCurrentProcess();
                  },
                  -1, 256 * 1024, reinterpret_cast<const uint8_t*>("\x05" "other"), false, kOrdinaryProcessKind),
              0);
    while (!Other().ran) RunSchedulerRound(false);
}

TEST_F(LogReplay, AStoreThatLetAnotherProcessRunLooksAtItsTableAgain) {
    const RecordStoreHooks saved = GetRecordStoreHooks();
    struct Restore {
        const RecordStoreHooks& hooks;
        ~Restore() { SetRecordStoreHooks(hooks); }
    } restore{saved};
    RecordStoreHooks hooks;
    hooks.countIndexedFields = [](int16_t) { return int16_t(Other().indexed ? 1 : 0); };
    hooks.checkUniqueValues = [](int16_t, Handle, Handle, int32_t) { return true; };
    hooks.replaceIndexKeys = [](int16_t, Handle, Handle, Handle, int32_t) {
        ++Other().keysReplaced;
        return true;
    };
    hooks.writeDelay = [] { RunOtherProcess(); };
    SetRecordStoreHooks(hooks);
    struct Case {
        const char* name;
        uint8_t kind;
        int32_t record;
        bool indexes;
    };
    const Case cases[] = {
        {"a creation, nothing changed", 1, 7, false},
        {"a change, nothing changed", 3, 7, false},
        {"a creation, the table indexed meanwhile", 1, 8, true},
        {"a change, the table indexed meanwhile", 3, 3, true},
    };
    for (const Case& c : cases) {
        Other() = OtherProcess{};
        Other().indexes = c.indexes;
        const std::vector<uint8_t> image = PatientImage(1000 + c.record);
        EXPECT_EQ(Replay(c.kind, 2, c.record, image), 0) << c.name;
        EXPECT_EQ(StoredNumber(c.record), 1000 + c.record) << c.name;
        // The keys are the store's through the buffers, which an indexed
        // table needs; the image alone replaces none.
        EXPECT_EQ(Other().keysReplaced > 0, c.indexes) << c.name;
    }
}

// Each entry after the first reuses the judgement that its table stores
// images alone only while what it rested on holds: here the definitions'
// bytes, the indexes and the image's layout change between two entries
// (no other process runs between them), and the next entry is stored as
// the buffers' path stores it.
TEST_F(LogReplay, AnEntryStoredAloneAfterAnotherIsJudgedAgainWhenItsTableChanged) {
    const Handle defs = StateTableDefinitions(kReplayTable);
    // A save trigger set in the definitions' bytes, as a structure change
    // in place would: the trigger's number is stored.
    ASSERT_EQ(Replay(1, 2, 7, PatientImage(7)), 0);
    const RecordStoreHooks before = GetRecordStoreHooks();
    RecordStoreHooks hooks = before;
    hooks.saveTrigger = AddThousandToTheNumber;
    SetRecordStoreHooks(hooks);
    CacheHandleData(defs)[offsetof(TableDefinition, triggerOnSaveNew)] = 1;
    const int16_t triggered = Replay(1, 2, 8, PatientImage(8));
    CacheHandleData(defs)[offsetof(TableDefinition, triggerOnSaveNew)] = 0;
    SetRecordStoreHooks(before);
    ASSERT_EQ(triggered, 0);
    EXPECT_EQ(StoredNumber(8), 1008);

    // An image in an older layout after one in the table's: stored packed
    // in the table's layout, not as the log holds it.
    ASSERT_EQ(Replay(1, 2, 9, PatientImage(9)), 0);
    std::vector<uint8_t> older = PatientImage(10);
    older.push_back(0);
    older.push_back(0);
    ASSERT_EQ(Replay(1, 2, 10, older), 0);
    EXPECT_EQ(StoredImage(10), PatientImage(10));

    // The number field marked indexed under an index not yet made: the
    // first entry finds no index; once the index is made (the definitions
    // untouched), the next entry is keyed.
    FieldDefinition d{};
    std::memcpy(&d, CacheHandleData(defs) + FieldDefinitionOffset(kNumberField), sizeof d);
    d.attributes |= kFieldIndexed;
    d.indexNumber = uint16_t(IndexCount() + 1);
    std::memcpy(CacheHandleData(defs) + FieldDefinitionOffset(kNumberField), &d, sizeof d);
    ASSERT_EQ(Replay(1, 2, 11, PatientImage(11)), 0);
    IndexFieldPath path;
    path.words[0] = kNumberField;
    path.words[1] = kReplayTable;
    ASSERT_EQ(AddIndexEntry(d.type, 0, path), int16_t(d.indexNumber));
    ASSERT_EQ(Replay(1, 2, 12, PatientImage(12)), 0);
    lang::LangValue v = lang::UndefinedValue();
    lang::SetValueToLongint(v, 12);
    EXPECT_EQ(lang::FindRecordByIndexedValue(v, kNumberField, kReplayTable), 12);
}

// A replay run trusts the definitions' bytes only after an image its own
// entries stored alone: what changed between two runs (or before one) is
// found, whether the same judgement stored the last image of the run before.
TEST_F(LogReplay, AReplayRunComparesTheDefinitionsItDidNotSeeStoredUnder) {
    const Handle defs = StateTableDefinitions(kReplayTable);
    const RecordStoreHooks before = GetRecordStoreHooks();
    RecordStoreHooks hooks = before;
    hooks.saveTrigger = AddThousandToTheNumber;
    struct Case {
        const char* name;
        bool firstInRun;  // the entry before the change replayed in a run of its own
    };
    const Case cases[] = {{"after a run", true}, {"after a lone entry", false}};
    int32_t record = 20;
    for (const Case& c : cases) {
        if (c.firstInRun) {
            const ReplayRunScope run;
            ASSERT_EQ(Replay(1, 2, record, PatientImage(record)), 0) << c.name;
        } else {
            ASSERT_EQ(Replay(1, 2, record, PatientImage(record)), 0) << c.name;
        }
        ++record;
        SetRecordStoreHooks(hooks);
        CacheHandleData(defs)[offsetof(TableDefinition, triggerOnSaveNew)] = 1;
        int16_t triggered = 0;
        {
            const ReplayRunScope run;
            triggered = Replay(1, 2, record, PatientImage(record));
        }
        CacheHandleData(defs)[offsetof(TableDefinition, triggerOnSaveNew)] = 0;
        SetRecordStoreHooks(before);
        ASSERT_EQ(triggered, 0) << c.name;
        EXPECT_EQ(StoredNumber(record), 1000 + record) << c.name;
        ++record;
    }
    // Inside one run, entry after entry stored alone, as the integration does.
    {
        const ReplayRunScope run;
        for (int32_t n = 0; n < 3; ++n, ++record) ASSERT_EQ(Replay(1, 2, record, PatientImage(record)), 0);
    }
    EXPECT_EQ(StoredNumber(record - 1), record - 1);
}

// A new [Visits] record for the patient's number, packed.
std::vector<uint8_t> VisitImage(int32_t patient) {
    const Handle defs = StateTableDefinitions(served_clinic::kVisits);
    Handle buffer = 0;
    NewRecordBuffer(defs, &buffer, true);
    FieldValue v;
    v.number = patient;
    SetRecordFieldValue(defs, buffer, served_clinic::kVisitPatient, v);
    std::vector<uint8_t> image;
    PackRecordImage(defs, buffer, &image);
    DisposeRecord(defs, buffer);
    return image;
}

// A log whose entries alternate between two tables that both store images
// alone, in one run as the integration replays it, with numbers skipped and
// a transaction of both tables validated while the other writer goes on:
// each table ends with its own count, free slots and records, in memory and
// read back from the files.
TEST_F(LogReplay, EntriesAlternatingBetweenTablesKeepEachTablesOwnSlots) {
    constexpr int16_t kPatients = served_clinic::kPatients;
    constexpr int16_t kVisits = served_clinic::kVisits;
    struct Entry {
        int16_t table;
        uint8_t kind;
        uint16_t process;
        int32_t record;
        int32_t value;  // the image's number; 0 for a transaction's bounds
    };
    const Entry entries[] = {
        {kVisits, 1, 2, 0, 500},
        {kPatients, 1, 2, 7, 70},
        {kVisits, 1, 2, 1, 501},
        {kPatients, 4, 3, 0, 0},
        {kVisits, 1, 3, kTemporary, 600},
        {kPatients, 1, 2, 8, 80},
        {kPatients, 1, 3, kTemporary, 100},
        {kVisits, 1, 2, 2, 502},
        {kPatients, 3, 3, 2, 202},
        {kPatients, 5, 3, 0, 0},
        {kPatients, 1, 2, 10, 110},
        {kVisits, 1, 2, 5, 505},
        {kPatients, 1, 2, 12, 112},
        {kVisits, 1, 2, 4, 504},
        {kPatients, 1, 2, 11, 111},
        {kVisits, 1, 2, 7, 507},
    };
    auto image = [](int16_t table, int32_t value) {
        return table == kVisits ? VisitImage(value) : PatientImage(value);
    };
    {
        const ReplayRunScope run;
        for (const Entry& e : entries) {
            const bool bound = e.value == 0;
            ASSERT_EQ(ReplayIn(e.table, e.kind, e.process, e.record,
                               bound ? Validation(e.process) : image(e.table, e.value)),
                      0)
                << e.table << " " << e.record;
        }
    }
    // The validation took each table's next number: [Patients] 9 after 8,
    // [Visits] 3 after 2.
    struct Slot {
        int16_t table;
        int32_t record;
        int32_t value;  // -1: a free slot
    };
    const Slot slots[] = {
        {kPatients, 2, 202},  {kPatients, 7, 70},   {kPatients, 8, 80},   {kPatients, 9, 100},
        {kPatients, 10, 110}, {kPatients, 11, 111}, {kPatients, 12, 112}, {kVisits, 0, 500},
        {kVisits, 1, 501},    {kVisits, 2, 502},    {kVisits, 3, 600},    {kVisits, 4, 504},
        {kVisits, 5, 505},    {kVisits, 6, -1},     {kVisits, 7, 507},
    };
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_EQ(TableSlotCount(kPatients), 13);
        EXPECT_EQ(TableSlotCount(kVisits), 8);
        EXPECT_EQ(TableFreeHead(kVisits), 6);
        EXPECT_EQ(CountTableRecords(kPatients), 13);
        EXPECT_EQ(CountTableRecords(kVisits), 7);
        for (const Slot& s : slots) {
            int32_t size = 0;
            if (s.value < 0) {
                EXPECT_LT(GetRecordAddress(s.record, s.table, &size), 0) << s.table << " " << s.record;
                continue;
            }
            EXPECT_EQ(served_clinic::StoredImage(s.table, s.record), image(s.table, s.value))
                << s.table << " " << s.record;
        }
    };
    check("in memory");
    served_clinic::CloseServedClinic();
    ASSERT_TRUE(served_clinic::OpenServedClinic(folder.Join("db") + "/Clinic.Q7B"));
    check("read back");
}

TEST_F(LogReplay, TheIntegrationMarkFollowsEachEntryUnlessQuiet) {
    backup::SetDatabaseIntegrationMark(40);
    EXPECT_EQ(Replay(42, 2, 0, {}, 41), 0);
    EXPECT_EQ(backup::DatabaseIntegrationMark(), 41);
    EXPECT_EQ(Replay(42, 2, 0, {}, 42, true), 0);
    EXPECT_EQ(backup::DatabaseIntegrationMark(), 41);
    // A refused entry leaves the mark on the last one that landed.
    EXPECT_EQ(Replay(1, 2, 5, PatientImage(1), 43), kErrReplayNumber);
    EXPECT_EQ(backup::DatabaseIntegrationMark(), 41);
}

TEST_F(LogReplay, ASecondBeginOfAnIntegrationChangesNothing) {
    EngineBlock b{};
    ExecuteEngineCall(kBeginIntegrationRequest, &b);
    EXPECT_EQ(b.error, 0);
    EXPECT_TRUE(IntegrationRunning());
    EngineBlock again{};
    again.param3 = 0;
    ExecuteEngineCall(kBeginIntegrationRequest, &again);
    EXPECT_EQ(again.error, 0);
    EXPECT_TRUE(IntegrationRunning());
    EngineBlock end{};
    ExecuteEngineCall(kEndIntegrationRequest, &end);
    EXPECT_FALSE(IntegrationRunning());
}

// An integration holds the users' processes and lets go only those it held:
// one paused before it stays paused, whichever its place among them.
bool gHeldProcessesStop = false;
void RunsUntilStopped() {
    while (!gHeldProcessesStop) YieldAbsolute();
    EndCurrentProcess();
}

TEST_F(LogReplay, AnIntegrationLetsGoOnlyTheProcessesItHeld) {
    gHeldProcessesStop = false;
    std::vector<int16_t> processes;
    for (int n = 0; n < 3; ++n) {
        processes.push_back(LaunchProcess(RunsUntilStopped, -1, 256 * 1024,
                                          reinterpret_cast<const uint8_t*>("\x04" "held"), false,
                                          kOrdinaryProcessKind));
        ASSERT_GT(processes.back(), 0);
    }
    RunSchedulerRound(false);
    for (const int16_t pausedFirst : processes) {
        FreezeProcess(pausedFirst);
        EngineBlock begin{};
        ExecuteEngineCall(kBeginIntegrationRequest, &begin);
        ASSERT_EQ(begin.error, 0);
        for (const int16_t p : processes) EXPECT_EQ(GetProcessState(p), kProcessPaused) << p;
        EngineBlock end{};
        ExecuteEngineCall(kEndIntegrationRequest, &end);
        for (const int16_t p : processes)
            EXPECT_EQ(GetProcessState(p) == kProcessPaused, p == pausedFirst) << pausedFirst << " " << p;
        UnfreezeProcess(int16_t(-pausedFirst));
    }
    gHeldProcessesStop = true;
    for (int round = 0; round < 100 && std::any_of(processes.begin(), processes.end(), IsProcessAlive); ++round)
        RunSchedulerRound(false);
    for (const int16_t p : processes) EXPECT_FALSE(IsProcessAlive(p)) << p;
}

}  // namespace
}  // namespace log_replay_test
