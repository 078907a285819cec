// The shell's table form information: its layout, a sub-table's context in
// its field's entry, a failed allocation, and the engine making children
// with it once the system has started.
#include "server/TableFormInfo.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "database/open/NewDatabase.h"
#include "database/opening/OpenDatabase.h"
#include "database/opening/StructureLoading.h"
#include "database/structure/StructureState.h"
#include "engine/core/TableContexts.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"
#include "server/SystemStart.h"
#include "tests/support/TempFolder.h"

namespace {

// Definitions of count fields, field subField (if any) a sub-table of sub.
Handle MakeFormInfoDefs(int16_t count, int32_t subField = 0, Handle sub = 0, uint16_t subId = 0) {
    // The block starts cleared, so whatever is not stored below reads as zero. The caller owns the
    // returned handle, and still owns sub, whose handle is merely stored in a field.
    const Handle defs = mac::NewHandleClear(kDefsFieldsOffset + kFieldDefinitionSize * count);
    uint8_t* p = mac::HandleData(defs);
    mac::StoreLE16(p, uint16_t(count));
    mac::StoreLE16(p + kDefsTableNumberOffset, 1);
    for (int32_t i = 1; i <= count; ++i) {
        // Field numbers start at 1 and the entries at 0, so field 3 begins two definitions past
        // kDefsFieldsOffset.
        uint8_t* f = p + kDefsFieldsOffset + kFieldDefinitionSize * (i - 1);
        // The name is a Pascal string: length 2, then 'F' and one digit, which holds for field
        // numbers up to 9.
        f[0] = 2;
        f[1] = 'F';
        f[2] = uint8_t('0' + i);
        f[kFieldTypeOffset] = 9;
        // The default subField of 0 matches no field, since i starts at 1, and so gives a table
        // without sub-tables.
        if (i == subField) {
            f[kFieldTypeOffset] = kFieldTypeSubtable;
            mac::StoreLE32(f + kFieldRelatedTableOffset, sub);
            mac::StoreLE16(f + kFieldAttributesOffset, subId);
            p[kDefsHasSubtablesOffset] = 1;
        }
    }
    return defs;
}

// Reads the child handle out of a field's entry. Neither the handle nor the field number is
// checked, so info must be non-null and field must lie between 1 and its number of entries.
Handle EntryChild(Handle info, int32_t field) {
    return mac::LoadLE32(mac::HandleData(info) + kStructureContextHeaderSize +
                         kStructureContextEntrySize * (field - 1) + kEntryChildOffset);
}

TEST(TableFormInfoTest, ASubtableFieldGetsItsOwnInfoInItsEntry) {
    const Handle sub = MakeFormInfoDefs(2);
    const Handle defs = MakeFormInfoDefs(4, 3, sub, 901);
    const uint8_t name[] = "\x08Patients";
    const Handle info = shell::BuildTableFormInfo(defs, name);
    ASSERT_NE(info, 0u);
    // The size is a fixed 130 bytes plus 24 for each field: 226 for these four fields.
    ASSERT_EQ(mac::GetHandleSize(info), 130 + 24 * 4);
    const uint8_t* p = mac::HandleData(info);
    EXPECT_EQ(mac::LoadLE32(p), defs);
    EXPECT_EQ(std::memcmp(p + kStructureContextNameOffset, name, 9), 0);
    // Ordinary fields must leave their whole entry zero; only field 3 carries handles.
    for (int32_t i : {1, 2, 4}) {
        const uint8_t* entry = p + kStructureContextHeaderSize + kStructureContextEntrySize * (i - 1);
        EXPECT_EQ(std::vector<uint8_t>(entry, entry + 24), std::vector<uint8_t>(24, 0)) << i;
    }
    const uint8_t* third = p + kStructureContextHeaderSize + kStructureContextEntrySize * 2;
    EXPECT_EQ(mac::LoadLE32(third + kEntrySubtableDefsOffset), sub);
    const Handle child = EntryChild(info, 3);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(mac::GetHandleSize(child), 130 + 24 * 2);
    EXPECT_EQ(mac::LoadLE32(mac::HandleData(child)), sub);
    // The child's number comes from the parent's field, where 901 was stored as the attributes.
    // The sub-table's own definitions carry table number 1, so a mix-up would show here.
    EXPECT_EQ(mac::LoadLE16(mac::HandleData(child) + kStructureContextNumberOffset), 901);
    // Skips the length byte and the 'F' to reach the digit: the child is named "F3" after the
    // field that holds it.
    EXPECT_EQ(mac::HandleData(child)[kStructureContextNameOffset + 2], '3');
    DisposeRecordStructureContext(info);
    mac::DisposeHandle(defs);
    mac::DisposeHandle(sub);
}

TEST(TableFormInfoTest, AFailedBlockAnswersNullAndKeepsNothing) {
    const Handle sub = MakeFormInfoDefs(1);
    const Handle defs = MakeFormInfoDefs(2, 2, sub);
    // Counted once both definitions exist, so a higher count after a failed build can only be a
    // block that the build left behind.
    const int32_t live = mac::LiveHandleCount();
    // Two blocks are needed, the table's own information and the child's for field 2, so each is
    // made to fail in turn.
    for (int32_t n : {1, 2}) {
        mac::ScopedAllocationFailure failure(n);
        EXPECT_EQ(shell::BuildTableFormInfo(defs, nullptr), 0u) << n;
        EXPECT_EQ(mac::LiveHandleCount(), live) << n;
    }
    mac::DisposeHandle(defs);
    mac::DisposeHandle(sub);
}

TEST(TableFormInfoTest, TheStartedSystemMakesChildrenWithIt) {
    ASSERT_TRUE(StartSystem());
    const Handle sub = MakeFormInfoDefs(3);
    const Handle defs = MakeFormInfoDefs(1);
    const Handle context = shell::BuildTableFormInfo(defs, nullptr);
    // A sub-table field added later.
    mac::SetHandleSize(defs, kDefsFieldsOffset + 2 * kFieldDefinitionSize);
    // The pointer is taken after the resize, because growing a handle may move its block.
    uint8_t* f = mac::HandleData(defs) + kDefsFieldsOffset + kFieldDefinitionSize;
    // The added bytes are cleared here, so the new field does not depend on what the resize leaves
    // in them.
    std::memset(f, 0, kFieldDefinitionSize);
    f[kFieldTypeOffset] = kFieldTypeSubtable;
    mac::StoreLE32(f + kFieldRelatedTableOffset, sub);
    mac::StoreLE16(mac::HandleData(defs), 2);
    // The context was built for one field; the sync has to grow it to two entries and make the
    // child of the new one.
    SyncRecordStructureContext(context, defs, nullptr, kKeepStructureNumber);
    ASSERT_EQ(mac::GetHandleSize(context), 130 + 24 * 2);
    const Handle child = EntryChild(context, 2);
    ASSERT_NE(child, 0u);
    EXPECT_EQ(mac::GetHandleSize(child), 130 + 24 * 3);
    DisposeRecordStructureContext(context);
    mac::DisposeHandle(defs);
    mac::DisposeHandle(sub);
    ResetSystem();
}

TEST(TableFormInfoTest, TheListLinesFollowTheBoxAndTheLineHeight) {
    struct Case {
        int16_t top, bottom, height, lines;
    };
    const Handle defs = MakeFormInfoDefs(1);
    // The expected count is one less than the whole lines that fit, and not below zero: 100 / 12
    // gives 8, so 7; 30 / 12 gives 2, so 1; 10 / 12 gives 0 and stays 0. A line height of 0 must
    // answer 0 rather than divide.
    for (const Case& c : std::vector<Case>{{0, 100, 12, 7}, {10, 40, 12, 1}, {10, 20, 12, 0}, {0, 100, 0, 0}}) {
        mac::StoreLE16(mac::HandleData(defs) + offsetof(TableDefinition, boxTop), uint16_t(c.top));
        mac::StoreLE16(mac::HandleData(defs) + offsetof(TableDefinition, boxBottom), uint16_t(c.bottom));
        EXPECT_EQ(shell::FormInfoListLines(defs, c.height), c.lines) << c.bottom << " " << c.height;
    }
    // The build takes no line height as an argument; it reads this shared measure, which is set
    // back to 0 below so that later tests do not inherit it. The box top is still 0 from the last
    // case, so the first case's 7 is expected again.
    structure::FontMeasures().regular.lineHeight = 12;
    mac::StoreLE16(mac::HandleData(defs) + offsetof(TableDefinition, boxBottom), 100);
    const Handle info = shell::BuildTableFormInfo(defs, nullptr);
    ASSERT_NE(info, 0u);
    EXPECT_EQ(mac::LoadLE16(mac::HandleData(info) + shell::kFormInfoListLinesOffset), 7);
    structure::FontMeasures().regular.lineHeight = 0;
    DisposeRecordStructureContext(info);
    mac::DisposeHandle(defs);
}

// Table contexts: every table's on first use, later only the added ones;
// a context already made keeps its form information.
Handle gContextDefs[3];
// Kept outside the test because the hooks that read it are lambdas without captures.
int16_t gContextTables = 0;

TEST(TableFormInfoTest, TableContextsAreMadeForEveryTableThenForAddedOnes) {
    ASSERT_TRUE(StartSystem());
    for (Handle& d : gContextDefs) d = MakeFormInfoDefs(2);
    // Starts from the installed hooks, so that only the two replaced below change.
    TableContextHooks hooks = GetTableContextHooks();
    hooks.tableCount = [] { return gContextTables; };
    hooks.tableDefinitions = [](int16_t t) { return t >= 1 && t <= 3 ? gContextDefs[t - 1] : Handle(0); };
    SetTableContextHooks(hooks);
    gContextTables = 2;
    shell::CreateTableContexts(5);  // the first call makes every table's
    Handle first[2] = {};
    for (int16_t t = 1; t <= 2; ++t) {
        const TableSelectionEntry* e = ExistingTableEntry(t);
        ASSERT_NE(e, nullptr) << t;
        ASSERT_NE(e->structureContext, 0u) << t;
        EXPECT_EQ(mac::LoadLE32(mac::HandleData(e->structureContext)), gContextDefs[t - 1]);
        EXPECT_EQ(e->currentRecord, kNoRecord);
        // Remembered to show later that adding table 3 leaves these very handles in place instead
        // of building new ones.
        first[t - 1] = e->structureContext;
    }
    EXPECT_EQ(ExistingTableEntry(3), nullptr);
    gContextTables = 3;
    shell::AddTableContexts(2);
    ASSERT_NE(ExistingTableEntry(3), nullptr);
    EXPECT_NE(ExistingTableEntry(3)->structureContext, 0u);
    for (int16_t t = 1; t <= 2; ++t) EXPECT_EQ(ExistingTableEntry(t)->structureContext, first[t - 1]);
    for (int16_t t = 1; t <= 3; ++t) {
        // Each context is disposed while its definitions still exist, and the entry is cleared so
        // that the reset finds no stale handle in it.
        TableSelectionEntry* e = ExistingTableEntry(t);
        DisposeRecordStructureContext(e->structureContext);
        e->structureContext = 0;
    }
    // The reset comes before the definitions go, as the hooks hand out those handles until it
    // takes them back.
    ResetSystem();
    for (Handle d : gContextDefs) mac::DisposeHandle(d);
}

// The opening gives the opening process every table's context with its form
// information, and a table added later reaches the contexts too.
TEST(TableFormInfoTest, AnOpenMakesEveryTablesContextAndAnAddedTableGetsOne) {
    ASSERT_TRUE(StartSystem());
    TempFolder folder("contexts");
    ASSERT_EQ(openfolders::CreateNewDatabase({}, true, folder.Join("Clinic"), 0), 0);
    // Read from the new database instead of assumed, so the test does not depend on how many
    // tables a new one starts with.
    const int16_t before = structure::TableCount();
    const int16_t added = opening::AddTable({});
    ASSERT_EQ(added, before + 1);
    const TableSelectionEntry* e = ExistingTableEntry(added);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(e->structureContext, 0u);
    ASSERT_EQ(opening::AddTable({}), added + 1);
    // Closing and opening again makes the contexts come from the opening itself, not from the
    // AddTable calls above.
    opening::CloseOpenedDatabase();
    ASSERT_EQ(opening::OpenDatabase(folder.Join("Clinic.Q7B")), 0);
    ASSERT_EQ(structure::TableCount(), added + 1);
    for (int16_t t = 1; t <= added + 1; ++t) {
        // Looked up afresh for each table; the entry pointer from before the close is not used
        // again.
        e = ExistingTableEntry(t);
        ASSERT_NE(e, nullptr) << t;
        EXPECT_NE(e->structureContext, 0u) << t;
    }
    opening::CloseOpenedDatabase();
    ResetSystem();
}

}  // namespace
