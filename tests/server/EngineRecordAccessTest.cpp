// The interpreter's record access over the engine, on records of a data
// file on disk: fields of the current record, selecting all records over
// the free chain, deleting a record, and the on-load trigger's refusal.
#include "server/EngineRecordAccess.h"

#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordBuffers.h"
#include "engine/core/TextComparison.h"
#include "forms/misc/ValueOperators.h"
#include "language/dispatch/CallState.h"
#include "language/interpreter/Fields.h"
#include "language/interpreter/InterpreterStart.h"
#include "language/interpreter/RecordAccess.h"
#include "language/interpreter/RecordDeletion.h"
#include "language/parser/CParser.h"
#include "language/parser/LexerTables.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "platform/toolbox/BlockChanges.h"
#include "tests/support/LangValues.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/RecordStateWorld.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace engine_record_access_test {

constexpr int16_t kT = RecordStateWorld::kTable;
using W = RecordStateWorld;

class EngineRecordAccessTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int32_t i = 0; i < 4; ++i) W::AddRecord(10 * i);
        SetTableFreeHead(kT, kEmptyFreeChain);
        // The structure's table list: one table anyone may delete from.
        fList = mac::NewHandleClear(TableListSize(1));
        const int16_t one = 1;
        std::memcpy(mac::HandleData(fList), &one, 2);
        structure::SetTableList(fList);
        shell::InstallEngineRecordAccess();
    }
    void TearDown() override {
        shell::ResetEngineRecordAccess();
        structure::SetTableList(0);
        mac::DisposeHandle(fList);
        lang::ClearPendingRuntimeError();
    }
    static lang::RecordAccess& A() { return *lang::GetRecordAccess(); }
    static TableSelectionEntry& E() { return *TableEntryOf(kT); }
    // The table's definitions, its alpha field given that length.
    static Handle AlphaFieldOfLength(int16_t length) {
        const Handle definitions = Handle(A().TableDescriptor(kT));
        FieldDefinition alpha{};
        uint8_t* const at = mac::HandleData(definitions) + FieldDefinitionOffset(W::kAlphaField);
        std::memcpy(&alpha, at, sizeof alpha);
        alpha.alphaLength = length;
        std::memcpy(at, &alpha, sizeof alpha);
        return definitions;
    }

    RecordStateWorld fWorld;
    Handle fList = 0;
};

TEST_F(EngineRecordAccessTest, FieldsOfTheCurrentRecordAndItsSelection) {
    ASSERT_NE(lang::GetRecordAccess(), nullptr);
    const uint32_t table = A().TableDescriptor(kT);
    EXPECT_EQ(A().FieldCount(table), 4);
    EXPECT_EQ(A().FieldType(table, W::kLongField), lang::kFieldLongint);
    EXPECT_EQ(A().CurrentRecordBuffer(kT), 0u);
    ASSERT_TRUE(A().LoadCurrentRecord(kT, 2));
    const uint32_t record = A().CurrentRecordBuffer(kT);
    ASSERT_NE(record, 0u);
    lang::FieldContent c;
    ASSERT_TRUE(A().ReadField(record, table, W::kLongField, c));
    EXPECT_EQ(c.longint, 20);
    c.longint = 77;
    ASSERT_TRUE(A().WriteField(record, table, W::kLongField, c));
    EXPECT_EQ(W::CurrentLong(), 77);
    EXPECT_FALSE(A().ReadField(record, table, 9, c));  // no such field
    EXPECT_EQ(A().FreeChainHead(kT), 17000000);
    EXPECT_EQ(A().SlotCount(kT), 4);
    // Every slot is a record: all four are selected, in order.
    EXPECT_EQ(lang::SelectAllRecords(kT), 4);
    ASSERT_EQ(A().SelectionSize(kT), 4);
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(A().SelectionRecord(kT, i), i);
}

// A value as a test compares it: its kind and what it holds.
std::string Shown(const lang::LangValue& v) {
    std::string s(1, char(v.Kind()));
    if (v.Kind() == lang::kKindText) {
        const mac::HandleBytes b = mac::BytesOfHandle(v.HandleAt(lang::kOffTextHandle));
        if (b.data != nullptr) s.append(reinterpret_cast<const char*>(b.data), size_t(b.size));
    } else {
        s.append(reinterpret_cast<const char*>(v.bytes + lang::kOffPayload), 8);
    }
    return s;
}

// A field read by reference is what the access's separate calls (the
// field's type, its content) make of it, for every type the table has,
// beyond its fields, with and without a loaded record, keeping the kind
// the value had or not.
TEST_F(EngineRecordAccessTest, AFieldReadByReferenceIsWhatTheSeparateCallsMake) {
    W::AddRecord(5, 2.5, -7, "seven");
    const uint32_t table = A().TableDescriptor(kT);
    const bool kept = lang::KeepKindSwitch();
    for (const bool loaded : {false, true}) {
        A().UnloadCurrentRecord(kT);
        if (loaded) {
            ASSERT_TRUE(A().LoadCurrentRecord(kT, 4));
        }
        const uint32_t record = A().CurrentRecordBuffer(kT);
        for (const bool keepKind : {false, true}) {
            lang::SetKeepKindSwitch(keepKind);
            for (const int16_t field : {0, 1, 2, 3, 4, 5}) {
                SCOPED_TRACE(testing::Message() << "loaded " << loaded << " keep " << keepKind << " field " << field);
                lang::LangValue byReference, bySteps;
                lang::SetValueToLongint(byReference, 1);
                lang::SetValueToLongint(bySteps, 1);
                lang::ReadFieldByReference(lang::MakeFieldNode(kT, field), byReference, 0);
                const bool inRange = field >= 1 && field <= A().FieldCount(table);
                lang::FieldContent c;
                if (inRange && record != 0) A().ReadField(record, table, field, c);
                if (inRange)
                    lang::ValueOfFieldContent(A().FieldType(table, field), c, record != 0, bySteps, keepKind);
                else
                    bySteps.MakeUndefined();
                EXPECT_EQ(Shown(byReference), Shown(bySteps));
                lang::ClearValue(byReference);
                lang::ClearValue(bySteps);
            }
        }
    }
    lang::SetKeepKindSwitch(kept);
}

// The same for a field of each number, date and boolean type, read from a record holding it
// in that type (a new record's) and from one holding another (the file's long, converted).
TEST_F(EngineRecordAccessTest, AFieldOfEachScalarTypeReadByReferenceIsWhatTheSeparateCallsMake) {
    W::AddRecord(-123456, 2.5, 7, "seven");
    const uint32_t table = A().TableDescriptor(kT);
    uint8_t* type = mac::HandleData(W::Definitions()) + FieldDefinitionOffset(W::kLongField) + offsetof(FieldDefinition, type);
    const uint8_t held = *type;
    const bool kept = lang::KeepKindSwitch();
    for (const FieldType t : {FieldType::integer, FieldType::longInteger, FieldType::time, FieldType::real,
                              FieldType::date, FieldType::boolean, FieldType::number8}) {
        *type = uint8_t(t);
        for (const bool fresh : {true, false}) {
            A().UnloadCurrentRecord(kT);
            if (fresh) {
                LoadRecordAsCurrent(kNewRecord, kT, false, false, 0, 0, 0);
                FieldValue v;
                v.real = -3.75;
                v.date = DateRecord{9, 11, 2031};
                v.word = 1;
                v.number = 86399;
                v.number8 = int64_t(1) << 41;
                SetRecordFieldValue(W::Definitions(), E().recordBuffer, W::kLongField, v);
            } else {
                ASSERT_TRUE(A().LoadCurrentRecord(kT, 4));
            }
            const uint32_t record = A().CurrentRecordBuffer(kT);
            ASSERT_NE(record, 0u);
            for (const bool keepKind : {false, true}) {
                lang::SetKeepKindSwitch(keepKind);
                SCOPED_TRACE(testing::Message() << "type " << int(t) << " fresh " << fresh << " keep " << keepKind);
                lang::LangValue byReference, bySteps;
                lang::SetValueToLongint(byReference, 1);
                lang::SetValueToLongint(bySteps, 1);
                lang::ReadFieldByReference(lang::MakeFieldNode(kT, W::kLongField), byReference, 0);
                EXPECT_EQ(lang::LastResolvedField(), W::kLongField);
                lang::FieldContent c;
                A().ReadField(record, table, W::kLongField, c);
                lang::ValueOfFieldContent(A().FieldType(table, W::kLongField), c, true, bySteps, keepKind);
                EXPECT_EQ(Shown(byReference), Shown(bySteps));
                if (fresh && !keepKind && t == FieldType::boolean) {
                    EXPECT_EQ(byReference.Kind(), lang::kKindBoolean);
                }
                lang::ClearValue(byReference);
                lang::ClearValue(bySteps);
            }
        }
    }
    A().UnloadCurrentRecord(kT);
    *type = held;
    lang::SetKeepKindSwitch(kept);
}

// A number field written where it lies, as the quick lines write it, marks what its assignment
// marks, from a state where nothing else would: the table modified (its word cleared first),
// the field's bits in both changed sets (a loaded record's cleared first, a new record's second
// set empty), the first change of a new record its previous state, the empty record; a loaded
// record past its first change keeps its copy.
TEST_F(EngineRecordAccessTest, ANumberFieldWrittenWhereItLiesMarksWhatItsAssignmentMarks) {
    struct Marks {
        uint8_t modified = 0;
        bool changedA = false, changedB = false;
        int32_t previous = 0;  // 1: the copy kept before the write
        uint16_t changeCount = 0;
        double value = 0;
    };
    const Handle definitions = Handle(A().TableDescriptor(kT));
    const auto headerOf = [](Handle buffer) {
        RecordBufferHeader h;
        std::memcpy(&h, CacheHandleData(buffer), sizeof h);
        return h;
    };
    const auto run = [&](bool created, int16_t field, bool quick) {
        A().UnloadCurrentRecord(kT);
        if (created) {
            LoadRecordAsCurrent(kNewRecord, kT, false, false, 0, 0, 0);
        } else {
            EXPECT_TRUE(A().LoadCurrentRecord(kT, 2));
            // The first change, of another field: the record's previous state copied.
            FieldValue first;
            first.alpha[0] = 1;
            first.alpha[1] = 'z';
            SetRecordFieldValue(definitions, E().recordBuffer, W::kAlphaField, first);
        }
        const Handle buffer = E().recordBuffer;
        EXPECT_NE(buffer, 0u);
        uint8_t* data = CacheHandleData(buffer);
        // A new record's first set is whole (or it would be no longer fresh), its second empty.
        for (const size_t at : {offsetof(RecordBufferHeader, changedA), offsetof(RecordBufferHeader, changedB)})
            if (!created) data[at + size_t(field / 8)] &= uint8_t(~(1u << (field % 8)));
        E().modified = 0;
        const int32_t before = headerOf(buffer).previous;
        const bool real = field == W::kRealField;
        if (quick) {
            lang::QuickFieldCell cell;
            EXPECT_TRUE(lang::FindQuickNumberField(kT, field, cell));
            EXPECT_TRUE(cell.number.writable);
            EXPECT_TRUE(lang::AssignQuickField(cell, real ? lang::kKindReal : lang::kKindLongint, 41, 0, false,
                                               real ? 41.5 : 0));
        } else {
            lang::LangValue v;
            if (real)
                lang::SetValueToReal(v, 41.5);
            else
                lang::SetValueToLongint(v, 41);
            EXPECT_TRUE(lang::AssignValueToField(lang::MakeFieldNode(kT, field), v, 0));
        }
        const RecordBufferHeader h = headerOf(E().recordBuffer);
        Marks m;
        m.modified = E().modified;
        m.changedA = TestBit(h.changedA, field);
        m.changedB = TestBit(h.changedB, field);
        m.previous = h.previous == before && before != 0 && before != kEmptyPreviousMark ? 1 : h.previous;
        RecordFieldEntry entry;
        std::memcpy(&entry, CacheHandleData(h.entries) + (field - 1) * int32_t(sizeof entry), sizeof entry);
        m.changeCount = entry.changeCount;
        FieldValue out;
        GetRecordFieldValue(definitions, E().recordBuffer, field, &out);
        m.value = real ? out.real : double(out.number);
        return m;
    };
    for (const bool created : {true, false}) {
        for (const int16_t field : {W::kLongField, W::kRealField}) {
            SCOPED_TRACE(testing::Message() << (created ? "new" : "loaded") << " field " << field);
            const Marks general = run(created, field, false);
            const Marks quick = run(created, field, true);
            EXPECT_EQ(general.modified, 1);
            EXPECT_TRUE(general.changedA && general.changedB);
            EXPECT_EQ(general.previous, created ? kEmptyPreviousMark : 1);
            EXPECT_EQ(quick.modified, general.modified);
            EXPECT_EQ(quick.changedA, general.changedA);
            EXPECT_EQ(quick.changedB, general.changedB);
            EXPECT_EQ(quick.previous, general.previous);
            EXPECT_EQ(quick.changeCount, general.changeCount);
            EXPECT_EQ(quick.value, general.value);
        }
    }
    A().UnloadCurrentRecord(kT);
}

// A table's definitions in the two forms no reading may take whole: cut one
// byte short, and a header alone whose count its block does not hold.
struct DefinitionsCutShort {
    explicit DefinitionsCutShort(Handle whole)
        : cut(mac::NewHandle(mac::GetHandleSize(whole) - 1)), header(mac::NewHandleClear(kTableDefinitionHeaderSize)) {
        std::memcpy(mac::HandleData(cut), mac::HandleData(whole), size_t(mac::GetHandleSize(cut)));
        std::memcpy(mac::HandleData(header), mac::HandleData(whole), 2);
    }
    ~DefinitionsCutShort() {
        mac::DisposeHandle(header);
        mac::DisposeHandle(cut);
    }
    DefinitionsCutShort(const DefinitionsCutShort&) = delete;
    DefinitionsCutShort& operator=(const DefinitionsCutShort&) = delete;
    const Handle cut;
    const Handle header;
};

// A number field found beside another of a new record answers as the definitions' count and
// block read separately find the field, and leaves the memory error as that count's size query leaves
// it: for fields in and out of range, for definitions cut short and for no definitions.
TEST_F(EngineRecordAccessTest, ANumberFieldFoundBesideAnotherIsInRangeAsTheSeparateReadsFindIt) {
    A().UnloadCurrentRecord(kT);
    LoadRecordAsCurrent(kNewRecord, kT, false, false, 0, 0, 0);
    lang::QuickFieldCell first;
    ASSERT_TRUE(A().FindNumberField(kT, W::kLongField, first));
    // Past its first change, as the assignment through the first cell leaves it.
    ASSERT_TRUE(lang::AssignQuickField(first, lang::kKindLongint, 5, 0, false, 0));
    const Handle whole = Handle(first.descriptor);
    const DefinitionsCutShort broken(whole);
    for (const Handle h : {whole, broken.cut, broken.header, Handle(0)}) {
        for (int16_t field = -1; field <= 6; ++field) {
            SCOPED_TRACE(std::to_string(h) + " " + std::to_string(field));
            lang::QuickFieldCell found = first, expected, cell;
            found.descriptor = uint32_t(h);
            mac::GetHandleSize(0);
            FieldDefinition d{};
            const bool inRange = h != 0 && field >= 1 && field <= structure::DefinitionsFieldCount(h) &&
                                 structure::ReadFieldDefinition(h, field, &d);
            const bool answer = inRange && FindNumberFieldCellBeside(found.number, field, &expected.number);
            const OSErr error = mac::MemError();
            mac::GetHandleSize(0);
            EXPECT_EQ(A().FindNumberFieldBeside(found, field, cell), answer);
            EXPECT_EQ(mac::MemError(), error);
            if (answer) {
                EXPECT_EQ(cell.descriptor, uint32_t(h));
            }
        }
    }
    lang::QuickFieldCell beside;
    EXPECT_TRUE(A().FindNumberFieldBeside(first, W::kRealField, beside));
    A().UnloadCurrentRecord(kT);
}

// A text given to an alpha field beside a number field's cell of its record leaves the record,
// the table's mark and the error words as the assignment that looks the field up leaves them:
// of a new record and of a loaded one, texts shorter than the field's room, filling it, cut to
// the field's length, empty, and given again once the value moved to a block of its own.
TEST_F(EngineRecordAccessTest, ATextGivenBesideAFoundCellLeavesWhatItsAssignmentLeaves) {
    struct Left {
        uint8_t modified = 0;
        bool changedA = false, changedB = false;
        int32_t previous = 0;  // 1: the copy kept before
        uint8_t repackNeeded = 0, valueLost = 0, outOfLine = 0;
        int16_t packedDataSize = 0;
        uint16_t changeCount = 0;
        std::string value;
        OSErr memError = 0;
        uint16_t toolboxError = 0;
        bool operator==(const Left&) const = default;
    };
    // The field's room in the data area is 22 bytes: a length past it.
    const Handle definitions = AlphaFieldOfLength(30);
    const std::string room(21, 'r');
    const std::vector<std::vector<std::string>> sequences = {
        {"ab", "abcd"}, {room, room + "x"}, {std::string(40, 'c'), ""}, {"", room}};
    const auto run = [&](bool created, const std::vector<std::string>& texts, bool beside) {
        A().UnloadCurrentRecord(kT);
        lang::QuickFieldCell found;
        if (created) {
            LoadRecordAsCurrent(kNewRecord, kT, false, false, 0, 0, 0);
            EXPECT_TRUE(lang::FindQuickNumberField(kT, W::kLongField, found));
            EXPECT_TRUE(lang::AssignQuickField(found, lang::kKindLongint, 5, 0, false, 0));
        } else {
            EXPECT_TRUE(A().LoadCurrentRecord(kT, 2));
            FieldValue first;
            first.real = 1.5;
            SetRecordFieldValue(definitions, E().recordBuffer, W::kRealField, first);
            EXPECT_TRUE(lang::FindQuickNumberField(kT, W::kLongField, found));
        }
        const int32_t before = reinterpret_cast<const RecordBufferHeader*>(CacheHandleData(E().recordBuffer))->previous;
        std::vector<Left> left;
        for (const std::string& text : texts) {
            uint8_t* data = CacheHandleData(E().recordBuffer);
            for (const size_t bits : {offsetof(RecordBufferHeader, changedA), offsetof(RecordBufferHeader, changedB)})
                data[bits + size_t(W::kAlphaField / 8)] &= uint8_t(~(1u << (W::kAlphaField % 8)));
            E().modified = 0;
            lang::LangValue v = lang::test_values::Text(text);
            const Handle code = mac::NewHandle(8);
            const uint64_t changes = mac::BlockChanges();
            mac::GetHandleSize(0);
            SetLastToolboxError(uint16_t(mac::memFullErr));
            EXPECT_TRUE(lang::AssignQuickText(kT, W::kAlphaField, v, code, beside ? &found : nullptr));
            Left l;
            l.memError = mac::MemError();
            l.toolboxError = LastToolboxError();
            RecordBufferHeader h;
            std::memcpy(&h, CacheHandleData(E().recordBuffer), sizeof h);
            l.modified = E().modified;
            l.changedA = TestBit(h.changedA, W::kAlphaField);
            l.changedB = TestBit(h.changedB, W::kAlphaField);
            l.previous = h.previous == before && before != 0 && before != kEmptyPreviousMark ? 1 : h.previous;
            l.repackNeeded = h.repackNeeded;
            l.valueLost = h.valueLost;
            l.packedDataSize = h.packedDataSize;
            RecordFieldEntry entry;
            std::memcpy(&entry, CacheHandleData(h.entries) + (W::kAlphaField - 1) * int32_t(sizeof entry),
                        sizeof entry);
            l.changeCount = entry.changeCount;
            l.outOfLine = entry.outOfLine;
            FieldValue out;
            GetRecordFieldValue(definitions, E().recordBuffer, W::kAlphaField, &out);
            l.value = lang::test_values::StringOf(out.alpha);
            left.push_back(l);
            lang::ClearValue(v);
            mac::DisposeHandle(code);
            // A block moved: the cell is found again, as the quick lines find it.
            if (mac::BlockChanges() != changes) {
                EXPECT_TRUE(lang::FindQuickNumberField(kT, W::kLongField, found));
            }
        }
        return left;
    };
    for (const bool created : {true, false}) {
        for (const std::vector<std::string>& texts : sequences) {
            SCOPED_TRACE(testing::Message() << (created ? "new " : "loaded ") << texts[0].size() << " then "
                                            << texts[1].size());
            const std::vector<Left> general = run(created, texts, false);
            const std::vector<Left> quick = run(created, texts, true);
            ASSERT_EQ(quick.size(), general.size());
            for (size_t i = 0; i < general.size(); ++i) {
                SCOPED_TRACE(i);
                EXPECT_EQ(general[i].modified, 1);
                EXPECT_TRUE(general[i].changedA && general[i].changedB);
                EXPECT_EQ(general[i].value, texts[i].substr(0, 30));
                EXPECT_EQ(quick[i].modified, general[i].modified);
                EXPECT_EQ(quick[i].changedA, general[i].changedA);
                EXPECT_EQ(quick[i].changedB, general[i].changedB);
                EXPECT_EQ(quick[i].previous, general[i].previous);
                EXPECT_EQ(quick[i].repackNeeded, general[i].repackNeeded);
                EXPECT_EQ(quick[i].valueLost, general[i].valueLost);
                EXPECT_EQ(quick[i].outOfLine, general[i].outOfLine);
                EXPECT_EQ(quick[i].packedDataSize, general[i].packedDataSize);
                EXPECT_EQ(quick[i].changeCount, general[i].changeCount);
                EXPECT_EQ(quick[i].value, general[i].value);
                EXPECT_EQ(quick[i].memError, general[i].memError);
                EXPECT_EQ(quick[i].toolboxError, general[i].toolboxError);
            }
        }
    }
    // The room filled in place, a longer text moved out of it.
    const std::vector<Left> filled = run(true, {room, room + "x"}, true);
    EXPECT_EQ(filled[0].outOfLine, 0);
    EXPECT_EQ(filled[1].outOfLine, 1);
    A().UnloadCurrentRecord(kT);
}

// Texts given beside the found cell of one new record after another, the blocks of each freed
// record kept for the next: each is cut to the field's length as the structure holds it for
// that record, a longer text after a shorter and one over the length alike.
TEST_F(EngineRecordAccessTest, TextsGivenBesideOfNewRecordsAfterEachOtherAreCutToTheFieldsLength) {
    struct Case {
        int16_t length;
        size_t text;
    };
    const Case cases[] = {{30, 4}, {30, 25}, {10, 25}, {10, 3}, {80, 80}, {40, 60}, {30, 1}};
    const RecordBlockReuseScope reuse;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.length << " " << c.text);
        const Handle definitions = AlphaFieldOfLength(c.length);
        A().UnloadCurrentRecord(kT);
        LoadRecordAsCurrent(kNewRecord, kT, false, false, 0, 0, 0);
        lang::QuickFieldCell found;
        ASSERT_TRUE(lang::FindQuickNumberField(kT, W::kLongField, found));
        ASSERT_TRUE(lang::AssignQuickField(found, lang::kKindLongint, 5, 0, false, 0));
        const std::string text(c.text, char('a' + c.text % 26));
        lang::LangValue v = lang::test_values::Text(text);
        const Handle code = mac::NewHandle(8);
        E().modified = 0;
        EXPECT_TRUE(lang::AssignQuickText(kT, W::kAlphaField, v, code, &found));
        EXPECT_EQ(E().modified, 1);
        FieldValue out;
        GetRecordFieldValue(definitions, E().recordBuffer, W::kAlphaField, &out);
        EXPECT_EQ(lang::test_values::StringOf(out.alpha), text.substr(0, size_t(c.length)));
        lang::ClearValue(v);
        mac::DisposeHandle(code);
    }
    A().UnloadCurrentRecord(kT);
    AlphaFieldOfLength(30);
}

// A text given beside a cell the quick write refuses (a cleared one, say) is the general
// assignment's to make, as if none were given; a number field named is refused by both. Every
// way, the line's code is left locked or not as it was, and the running method as it was.
TEST_F(EngineRecordAccessTest, ATextGivenBesideARefusedCellIsTheGeneralAssignments) {
    const Handle definitions = AlphaFieldOfLength(30);
    ASSERT_TRUE(A().LoadCurrentRecord(kT, 2));
    lang::QuickFieldCell found;
    ASSERT_TRUE(lang::FindQuickNumberField(kT, W::kLongField, found));
    struct Case {
        const char* name;
        bool cleared;
        int16_t field;
        bool assigned;
    };
    const Case cases[] = {{"found", false, W::kAlphaField, true},
                          {"cleared", true, W::kAlphaField, true},
                          {"number field", false, W::kRealField, false}};
    int n = 0;
    for (const Case& c : cases) {
        for (const bool locked : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (locked ? " locked" : ""));
            const std::string text = "text " + std::to_string(++n);
            lang::LangValue v = lang::test_values::Text(text);
            const Handle code = mac::NewHandle(8);
            if (locked) mac::HLock(code);
            const int8_t state = mac::HGetState(code);
            const int32_t running = lang::RunningMethodRef();
            const lang::QuickFieldCell beside = c.cleared ? lang::QuickFieldCell{} : found;
            E().modified = 0;
            EXPECT_EQ(lang::AssignQuickText(kT, c.field, v, code, &beside), c.assigned);
            EXPECT_EQ(mac::HGetState(code), state);
            EXPECT_EQ(lang::RunningMethodRef(), running);
            EXPECT_EQ(E().modified, c.assigned ? 1 : 0);
            if (c.assigned) {
                FieldValue out;
                GetRecordFieldValue(definitions, E().recordBuffer, W::kAlphaField, &out);
                EXPECT_EQ(lang::test_values::StringOf(out.alpha), text);
            }
            lang::ClearValue(v);
            mac::DisposeHandle(code);
            ASSERT_TRUE(lang::FindQuickNumberField(kT, W::kLongField, found));
        }
    }
    A().UnloadCurrentRecord(kT);
}

// A number field of a record standing on its cached image is read there and never written
// there: an assignment goes to the buffer it then makes, which every read after it answers.
TEST_F(EngineRecordAccessTest, AFieldAssignedAfterAReadInPlaceReadsAsAssigned) {
    ProcessHarness harness;
    bool done = false;
    harness.Launch([&] {
        // In a process of its own, whose load takes the lock.
        ASSERT_TRUE(W::CachePackedImage(2, 20));
        ASSERT_TRUE(A().LoadCurrentRecord(kT, 2));
        const Handle image = E().recordBuffer.StandingImage();
        ASSERT_NE(image, 0u);
        lang::QuickFieldCell cell;
        ASSERT_TRUE(A().FindNumberField(kT, W::kLongField, cell));
        EXPECT_EQ(lang::ReadQuickNumberField(cell), 20);
        EXPECT_FALSE(lang::AssignQuickField(cell, lang::kKindLongint, 77, 0, false, 0));
        uint8_t type = 0;
        lang::FieldContent c;
        ASSERT_TRUE(A().ReadCurrentScalarField(kT, W::kLongField, type, c));
        EXPECT_EQ(c.longint, 20);
        EXPECT_EQ(E().recordBuffer.StandingImage(), image);
        lang::TableFieldTarget target;
        ASSERT_TRUE(A().ReadyTableFieldAssignment(kT, W::kLongField, target));
        c.longint = 77;
        ASSERT_TRUE(A().WriteFieldOfType(target.record, target.descriptor, W::kLongField, target.type, c));
        EXPECT_EQ(E().recordBuffer.StandingImage(), 0u);
        ASSERT_TRUE(A().FindNumberField(kT, W::kLongField, cell));
        EXPECT_EQ(lang::ReadQuickNumberField(cell), 77);
        ASSERT_TRUE(A().ReadCurrentScalarField(kT, W::kLongField, type, c));
        EXPECT_EQ(c.longint, 77);
        EXPECT_EQ(W::CurrentLong(), 77);
        // Unsaved: the image the record stood on is as it was.
        A().UnloadCurrentRecord(kT);
        ASSERT_TRUE(A().LoadCurrentRecord(kT, 2));
        ASSERT_TRUE(A().FindNumberField(kT, W::kLongField, cell));
        EXPECT_EQ(lang::ReadQuickNumberField(cell), 20);
        A().UnloadCurrentRecord(kT);
        done = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return done; }));
}

// A number field read again from the cell a read before found: each record made current, on
// its image or in a buffer, answers its own value, and the structure changed finds it anew.
TEST_F(EngineRecordAccessTest, ANumberFieldReadAgainIsTheCurrentRecordsOwn) {
    ProcessHarness harness;
    bool done = false;
    harness.Launch([&] {
        ASSERT_TRUE(W::CachePackedImage(2, 20));
        ASSERT_TRUE(W::CachePackedImage(3, 30));
        lang::QuickFieldCell cell;
        const auto readAgain = [&](int32_t record) {
            if (record >= 0) {
                A().UnloadCurrentRecord(kT);
                EXPECT_TRUE(A().LoadCurrentRecord(kT, record));
            }
            EXPECT_TRUE(A().FindNumberFieldAgain(kT, W::kLongField, cell));
            return lang::ReadQuickNumberField(cell);
        };
        EXPECT_EQ(readAgain(2), 20);
        EXPECT_NE(E().recordBuffer.StandingImage(), 0u);
        EXPECT_EQ(readAgain(-1), 20);
        EXPECT_EQ(readAgain(3), 30);
        EXPECT_EQ(readAgain(1), 10);
        EXPECT_EQ(readAgain(2), 20);
        // Assigned: the record leaves its image for a buffer.
        lang::TableFieldTarget target;
        ASSERT_TRUE(A().ReadyTableFieldAssignment(kT, W::kLongField, target));
        lang::FieldContent c;
        c.longint = 77;
        ASSERT_TRUE(A().WriteFieldOfType(target.record, target.descriptor, W::kLongField, target.type, c));
        EXPECT_EQ(readAgain(-1), 77);
        EXPECT_EQ(readAgain(3), 30);
        // The long retyped in the definitions: no number cell is found, on the image or again.
        uint8_t* type =
            mac::HandleData(W::Definitions()) + FieldDefinitionOffset(W::kLongField) + offsetof(FieldDefinition, type);
        const uint8_t was = *type;
        *type = uint8_t(FieldType::alpha);
        EXPECT_FALSE(A().FindNumberFieldAgain(kT, W::kLongField, cell));
        *type = was;
        EXPECT_EQ(readAgain(-1), 30);
        A().UnloadCurrentRecord(kT);
        done = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return done; }));
}

// A scalar field of the current record read alone answers as the buffer's own read of it, for
// fields in and out of the definitions' count, loaded or not, and leaves the memory error as
// that count's size query leaves it.
TEST_F(EngineRecordAccessTest, AScalarFieldOfTheCurrentRecordIsTheBuffersReadAndLeavesTheCountsError) {
    W::AddRecord(-12, 2.5, 7, "seven");
    const Handle definitions = W::Definitions();
    for (const bool loaded : {false, true}) {
        A().UnloadCurrentRecord(kT);
        if (loaded) {
            ASSERT_TRUE(A().LoadCurrentRecord(kT, 4));
        }
        for (int16_t field = -1; field <= 6; ++field) {
            SCOPED_TRACE(testing::Message() << "loaded " << loaded << " field " << field);
            uint8_t expectedType = 0xEE, type = 0xEE;
            ScalarFieldValue expected{};
            mac::GetHandleSize(0);
            const bool answer = field >= 1 && field <= structure::DefinitionsFieldCount(definitions) && loaded &&
                                ReadScalarRecordField(definitions, E().recordBuffer, field, &expectedType, &expected);
            const OSErr error = mac::MemError();
            mac::GetHandleSize(0);
            lang::FieldContent c;
            EXPECT_EQ(A().ReadCurrentScalarField(kT, field, type, c), answer);
            EXPECT_EQ(mac::MemError(), error);
            if (answer) {
                EXPECT_EQ(type, expectedType);
                EXPECT_EQ(c.longint, expected.number);
                EXPECT_EQ(c.real, expected.real);
            }
        }
    }
    A().UnloadCurrentRecord(kT);
}

// The field types and alpha lengths the access answers are the structure's
// reading of the definitions, also for definitions cut short, for fields
// out of range and for a handle that is none.
TEST_F(EngineRecordAccessTest, FieldTypesAndLengthsAreTheStructuresReading) {
    const Handle whole = Handle(A().TableDescriptor(kT));
    const DefinitionsCutShort broken(whole);
    for (const Handle h : {whole, broken.cut, broken.header, Handle(0)}) {
        for (int16_t field = -1; field <= 6; ++field) {
            SCOPED_TRACE(std::to_string(h) + " " + std::to_string(field));
            FieldDefinition d{};
            const bool read = structure::ReadFieldDefinition(h, field, &d);
            const uint8_t type = d.type == uint8_t(::FieldType::olderPicture) ? uint8_t(lang::kFieldPicture) : d.type;
            EXPECT_EQ(A().FieldType(uint32_t(h), field), read ? type : 0xFF);
            EXPECT_EQ(A().AlphaLength(uint32_t(h), field), read ? d.alphaLength : 0);
        }
    }
    EXPECT_NE(A().FieldType(uint32_t(broken.cut), 3), 0xFF);
    EXPECT_EQ(A().FieldType(uint32_t(broken.cut), 4), 0xFF);
}

// The one call an assignment readies a table's field with answers and marks
// what the separate calls it stands for do: for fields in and out of range,
// without a loaded record, for a table without definitions and for
// definitions cut short of the fields their count holds.
TEST_F(EngineRecordAccessTest, AFieldReadiedInOneCallIsWhatTheSeparateCallsMake) {
    struct Outcome {
        bool ready = false;
        lang::TableFieldTarget target;
        bool recordIsCurrent = false;
        uint8_t modified = 0;
        std::vector<uint8_t> buffer;  // offset and byte of each byte the call changed
    };
    const Handle definitions = Handle(A().TableDescriptor(kT));
    const mac::HandleBytes held = mac::BytesOfHandle(definitions);
    const std::vector<uint8_t> whole(held.data, held.data + held.size);
    const auto run = [&](int16_t table, int16_t field, bool loaded, bool general, int32_t kept = -1) {
        A().UnloadCurrentRecord(kT);
        if (loaded) {
            EXPECT_TRUE(A().LoadCurrentRecord(kT, 2));
        }
        // The record loaded, the definitions keep only their first bytes while the field is readied.
        if (kept >= 0) mac::SetHandleSize(definitions, kept);
        struct Restore {
            Handle h;
            const std::vector<uint8_t>& bytes;
            ~Restore() {
                mac::SetHandleSize(h, int32_t(bytes.size()));
                std::memcpy(mac::HandleData(h), bytes.data(), bytes.size());
            }
        } restore{definitions, whole};
        E().modified = 0;
        const Handle buffer = Handle(A().CurrentRecordBuffer(kT));
        const auto bytesOf = [&] {
            const mac::HandleBytes bytes = buffer != 0 ? mac::BytesOfHandle(buffer) : mac::HandleBytes{};
            return bytes.data != nullptr ? std::vector<uint8_t>(bytes.data, bytes.data + bytes.size)
                                         : std::vector<uint8_t>{};
        };
        const std::vector<uint8_t> before = bytesOf();
        Outcome o;
        o.ready = general ? A().lang::RecordAccess::ReadyTableFieldAssignment(table, field, o.target)
                          : A().ReadyTableFieldAssignment(table, field, o.target);
        o.modified = E().modified;
        o.recordIsCurrent = buffer != 0 && o.target.record == uint32_t(buffer);
        // What the call changed in the buffer: the bytes that differ, with their offsets.
        const std::vector<uint8_t> after = bytesOf();
        for (size_t i = 0; i < after.size(); ++i)
            if (i >= before.size() || after[i] != before[i]) o.buffer.insert(o.buffer.end(), {uint8_t(i), after[i]});
        return o;
    };
    const int32_t size = int32_t(whole.size());
    for (const int32_t kept : {-1, size - 1, int32_t(kTableDefinitionHeaderSize), kTableDefinitionHeaderSize - 1}) {
        for (const bool loaded : {true, false}) {
            for (const int16_t table : {kT, int16_t(2)}) {
                for (int16_t field = -1; field <= 6; ++field) {
                    SCOPED_TRACE(std::to_string(kept) + " " + std::to_string(loaded) + " " + std::to_string(table) +
                                 " " + std::to_string(field));
                    const Outcome general = run(table, field, loaded, true, kept);
                    const Outcome one = run(table, field, loaded, false, kept);
                    EXPECT_EQ(one.ready, general.ready);
                    EXPECT_EQ(one.modified, general.modified);
                    EXPECT_EQ(one.buffer, general.buffer);
                    if (!general.ready) continue;
                    EXPECT_TRUE(one.recordIsCurrent);
                    EXPECT_EQ(one.target.descriptor, general.target.descriptor);
                    EXPECT_EQ(one.target.type, general.target.type);
                    EXPECT_EQ(one.target.alphaLength, general.target.alphaLength);
                }
            }
        }
    }
    // Cut by a byte, the count's last field has no room: it is out of range.
    EXPECT_TRUE(run(kT, 3, true, false, size - 1).ready);
    EXPECT_FALSE(run(kT, 4, true, false, size - 1).ready);
    // A field of the loaded record is readied: the table modified, the field's bits changed.
    const Outcome longField = run(kT, W::kLongField, true, false);
    EXPECT_TRUE(longField.ready);
    EXPECT_EQ(longField.modified, 1);
    EXPECT_FALSE(longField.buffer.empty());
    EXPECT_EQ(longField.target.type, lang::kFieldLongint);
    EXPECT_FALSE(run(kT, 5, true, false).ready);
}

TEST_F(EngineRecordAccessTest, ADeletedRecordJoinsTheFreeChainAndLeavesTheSelection) {
    // Locks have owners: the deletion runs in an engine process.
    ProcessHarness harness;
    bool done = false;
    harness.Launch([&] {
        EXPECT_EQ(lang::SelectAllRecords(kT), 4);
        EXPECT_TRUE(lang::DeleteRecordOfTable(kT, 1, true, false));
        EXPECT_EQ(lang::PendingRuntimeError(), 0);
        EXPECT_EQ(A().FreeChainHead(kT), 1);
        EXPECT_EQ(A().SelectionSize(kT), 3);
        EXPECT_EQ(A().SelectionRecord(kT, 0), 0);
        EXPECT_EQ(A().SelectionRecord(kT, 1), 2);
        EXPECT_EQ(A().SelectionRecord(kT, 2), 3);
        // Selecting all again walks the free chain past it, also past slot 0.
        EXPECT_EQ(lang::SelectAllRecords(kT), 3);
        EXPECT_EQ(A().SelectionRecord(kT, 1), 2);
        EXPECT_TRUE(lang::DeleteRecordOfTable(kT, 0, true, false));
        EXPECT_EQ(lang::SelectAllRecords(kT), 2);
        EXPECT_EQ(A().SelectionRecord(kT, 0), 2);
        EXPECT_EQ(A().SelectionRecord(kT, 1), 3);
        // The engine's own count walks the same chain.
        EXPECT_EQ(CountTableRecords(kT), 2);
        done = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return done; }, 5000));
}

// A record leaves the selection at the position it was found, the
// positions after it moving up; at a position holding another record the
// whole selection is walked. A bit table holds each record once by its
// form, a list is looked at.
TEST_F(EngineRecordAccessTest, ARecordLeavesTheSelectionWhereItWasFound) {
    const auto selected = [] {
        std::vector<int32_t> out;
        for (int32_t p = 0; p < A().SelectionSize(kT); ++p) out.push_back(A().SelectionRecord(kT, p));
        return out;
    };
    EXPECT_EQ(lang::SelectAllRecords(kT), 4);
    EXPECT_TRUE(A().SelectionHoldsEachRecordOnce(kT));
    const int32_t twice[] = {0, 2, 2};
    A().SetSelectionRecords(kT, twice);
    EXPECT_FALSE(A().SelectionHoldsEachRecordOnce(kT));
    const int32_t once[] = {3, 1, 0, 2};
    A().SetSelectionRecords(kT, once);
    EXPECT_TRUE(A().SelectionHoldsEachRecordOnce(kT));
    A().RemoveFromSelectionAt(kT, 0, 2);
    EXPECT_EQ(selected(), std::vector<int32_t>({3, 1, 2}));
    A().RemoveFromSelectionAt(kT, 3, 2);  // not there: found by the walk
    EXPECT_EQ(selected(), std::vector<int32_t>({1, 2}));
    A().RemoveFromSelectionAt(kT, 2, 1);
    EXPECT_EQ(selected(), std::vector<int32_t>({1}));
    // Out of the selection's range: the walk finds it all the same.
    A().RemoveFromSelectionAt(kT, 1, 5);
    EXPECT_TRUE(selected().empty());
}

// A whole selection deleted from its end: every record goes, each one
// joining the free chain, and the selection is empty.
TEST_F(EngineRecordAccessTest, DeletingTheSelectionDeletesEveryRecordOfIt) {
    ProcessHarness harness;
    bool done = false;
    harness.Launch([&] {
        const int32_t some[] = {3, 0, 2};
        A().SetSelectionRecords(kT, some);
        EXPECT_EQ(lang::DeleteSelectionOfTable(kT, true), 0);
        EXPECT_EQ(lang::PendingRuntimeError(), 0);
        EXPECT_EQ(A().SelectionSize(kT), 0);
        EXPECT_EQ(CountTableRecords(kT), 1);
        EXPECT_EQ(lang::SelectAllRecords(kT), 1);
        EXPECT_EQ(A().SelectionRecord(kT, 0), 1);
        done = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return done; }, 5000));
}

// The trigger of the test: one line that answers the number it is given.
Handle gTrigger = 0;
Handle TriggerLines(int16_t, int16_t* count) {
    *count = gTrigger ? -1 : 0;
    return gTrigger;
}

Handle TriggerAnswering(int32_t answer) {
    const std::string text = "$0:=" + std::to_string(answer);
    std::u16string source(text.begin(), text.end());
    CParser parser(1);
    parser.Tokenize(0, CSharedString(source.data(), int32_t(source.size())), 0, nullptr);
    const uint32_t code = uint32_t(parser.TakeCode());
    const Handle lines = mac::NewHandle(4);
    std::memcpy(mac::HandleData(lines), &code, 4);
    return lines;
}

// The interpreter and the engine's record access started, each table's trigger read from gTrigger.
void StartTriggersFromTheirLines() {
    BuildDefaultSortTables();
    lex::UseDefaultLexerTables();
    lang::StartInterpreter();
    forms::InstallValueOperators();
    shell::InstallEngineRecordAccess();
    shell::SetTableTriggerSource(TriggerLines);
}

void DisposeTrigger() {
    if (gTrigger == 0) return;
    uint32_t code;
    std::memcpy(&code, mac::HandleData(gTrigger), 4);
    mac::DisposeHandle(Handle(code));
    mac::DisposeHandle(gTrigger);
    gTrigger = 0;
}

// Each event asks its own flag of the table's header, and no other; a table
// without definitions has none set.
TEST_F(EngineRecordAccessTest, EachTriggerEventAsksItsOwnFlag) {
    const std::array<uint8_t TableDefinition::*, 4> flags = {
        &TableDefinition::triggerOnSaveNew, &TableDefinition::triggerOnSaveExisting, &TableDefinition::triggerOnDelete,
        &TableDefinition::triggerOnLoad};
    const std::array<uint8_t, 4> events = {lang::kTriggerSaveNew, lang::kTriggerSaveExisting, lang::kTriggerDelete,
                                           lang::kTriggerLoad};
    TableDefinition original{};
    ASSERT_TRUE(structure::ReadDefinitionsHeader(W::Definitions(), &original));
    for (size_t set = 0; set < flags.size(); ++set) {
        TableDefinition header = original;
        for (const auto flag : flags) header.*flag = 0;
        header.*flags[set] = 1;
        structure::WriteDefinitionsHeader(W::Definitions(), header);
        for (size_t asked = 0; asked < events.size(); ++asked)
            EXPECT_EQ(A().TriggerSet(kT, events[asked]), asked == set) << set << " " << asked;
        EXPECT_FALSE(A().TriggerSet(kT, 0));
        EXPECT_FALSE(A().TriggerSet(kT, 5));
    }
    structure::WriteDefinitionsHeader(W::Definitions(), original);
    EXPECT_FALSE(A().TriggerSet(int16_t(kT + 40), lang::kTriggerLoad));
}

TEST_F(EngineRecordAccessTest, TheOnLoadTriggerRunsAndItsAnswerRefusesTheRecord) {
    StartTriggersFromTheirLines();
    TableDefinition header{};
    ASSERT_TRUE(structure::ReadDefinitionsHeader(W::Definitions(), &header));
    header.triggerOnLoad = 1;
    structure::WriteDefinitionsHeader(W::Definitions(), header);

    gTrigger = TriggerAnswering(0);
    LoadRecordAsCurrent(1, kT, false, false, 0, 0, 0);
    EXPECT_FALSE(LoadFailed());
    EXPECT_EQ(W::CurrentLong(), 10);
    DisposeTrigger();

    // 65,536 refuses: the whole answer counts, not its low word.
    gTrigger = TriggerAnswering(65536);
    LoadRecordAsCurrent(2, kT, false, false, 0, 0, 0);
    EXPECT_TRUE(LoadFailed());
    EXPECT_NE(lang::PendingRuntimeError(), 0);
    EXPECT_EQ(E().loaded, 0);
    lang::ClearPendingRuntimeError();
    DisposeTrigger();
}

// A load's trigger check with a trigger set or none: a pending error refuses
// every load, and with triggers off neither it nor the trigger does. The
// trigger refuses when it runs.
TEST_F(EngineRecordAccessTest, APendingErrorRefusesALoadWithOrWithoutATrigger) {
    StartTriggersFromTheirLines();
    gTrigger = TriggerAnswering(65536);
    TableDefinition original{};
    ASSERT_TRUE(structure::ReadDefinitionsHeader(W::Definitions(), &original));
    struct Case {
        uint8_t loadTrigger;
        int16_t pending;
        uint8_t triggersOff;
        bool refused;
    };
    const Case cases[] = {{0, 0, 0, false}, {0, 7, 0, true},  {0, 7, 1, false},
                          {1, 0, 0, true},  {1, 7, 0, true},  {1, 7, 1, false}};
    for (const Case& c : cases) {
        TableDefinition header = original;
        header.triggerOnLoad = c.loadTrigger;
        structure::WriteDefinitionsHeader(W::Definitions(), header);
        lang::ClearPendingRuntimeError();
        if (c.pending != 0) lang::SetPendingRuntimeError(c.pending);
        lang::CurrentLanguageState().triggersOff = c.triggersOff;
        LoadRecordAsCurrent(2, kT, false, false, 0, 0, 0);
        const int16_t pending = lang::PendingRuntimeError();
        lang::CurrentLanguageState().triggersOff = 0;
        lang::ClearPendingRuntimeError();
        const int trace = c.loadTrigger * 100 + c.pending * 10 + c.triggersOff;
        EXPECT_EQ(LoadFailed(), c.refused) << trace;
        EXPECT_EQ(E().loaded, c.refused ? 0 : 1) << trace;
        // The pending error stands; a trigger's refusal leaves one of its own.
        EXPECT_EQ(pending != 0, c.refused || c.pending != 0) << trace;
        if (c.pending != 0) {
            EXPECT_EQ(pending, c.pending) << trace;
        }
        if (!c.refused) {
            EXPECT_EQ(W::CurrentLong(), 20) << trace;
        }
    }
    structure::WriteDefinitionsHeader(W::Definitions(), original);
    DisposeTrigger();
}

}  // namespace engine_record_access_test
