// The upper-layer routines over a small world of tables, records, form
// pages and accounts that the test installs as the services: the emptiness
// rule, the mandatory-entry check and its alert, the pruning of imported
// memberships, the refused import and the small forwarders.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "platform/toolbox/Windows.h"
#include "toolbox/upper/MandatoryEntries.h"
#include "toolbox/upper/UpperForwarders.h"
#include "toolbox/upper/UpperLayerServices.h"
#include "toolbox/upper/UsersAndGroupsFile.h"

namespace {

using upper::FieldInfo;
using upper::FieldValueView;
using upper::FormFieldObject;

// Reads a Pascal string: byte 0 is the length and the characters follow without a terminator.
std::string Text(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// The length must fit in one byte, so s may hold at most 255 characters, and out needs room for
// one byte more than s.
void SetPascal(uint8_t* out, const std::string& s) {
    out[0] = uint8_t(s.size());
    std::copy(s.begin(), s.end(), out + 1);
}

// Descriptions and records are small numbers standing for handles.
struct Field {
    std::string name;
    uint8_t type = 0;
    uint8_t flags = 0;
    // Descriptions of the subrecords, set only for a field that holds a sub-table.
    Handle subDescriptions = 0;
};

// The state behind the services: tests edit it, the service lambdas read it, and the recording
// members show what the upper layer called.
struct World {
    std::map<Handle, std::vector<Field>> descriptions;           // by descriptions
    std::map<Handle, std::map<int16_t, FieldValueView>> values;  // by record
    // The key is the parent record and its field number counted from 1; the position in the list
    // is the subrecord index counted from 0.
    std::map<std::pair<Handle, int16_t>, std::vector<Handle>> subrecords;
    std::map<int16_t, Handle> tableDescriptions;
    std::map<int16_t, Handle> currentRecords;
    std::map<int16_t, std::string> tableNames;
    // Tests pass its address as the entry context, but the services ignore that pointer and read
    // this member through gWorld.
    struct Context {
        bool skip = false;
        int16_t table = 1;
        Handle record = 0;
        std::vector<std::vector<FormFieldObject>> pages;
        // Starts true, as the page walk expects to have to switch it off, and must be true again
        // once the check returns.
        bool chained = true;
    } context;
    int fieldReads = 0;
    std::vector<std::string> alerts;
    std::vector<std::pair<int16_t, int16_t>> actionErrors;
    std::vector<std::string> calls;
    bool superUser = true;
    int16_t replaced = 0;
};
// The service lambdas capture nothing and reach the current test's world through this pointer.
World* gWorld = nullptr;

// Pieces of the alert text. Items 1, 2, 3 and 5 build "Field Date empty of table Patients."; items
// 1, 2, 4, 6, 7 and 5 build "Field Name empty in <Patients>.".
const std::map<int16_t, std::string> kList146 = {{1, "Field "}, {2, " empty"}, {3, " of table "}, {4, " in "},
                                                 {5, "."},      {6, "<"},      {7, ">"}};

upper::UpperLayerServices WorldServices() {
    upper::UpperLayerServices s;
    s.entrySkipsCheck = [](const void*) { return gWorld->context.skip; };
    s.entryTable = [](const void*) { return gWorld->context.table; };
    s.entryRecord = [](const void*) { return gWorld->context.record; };
    // The index of the last page, not the number of pages: two pages answer 1.
    s.formLastPage = [](const void*) { return int16_t(gWorld->context.pages.size() - 1); };
    s.chainCurrentPage = [](void*, bool chained) { gWorld->context.chained = chained; };
    s.forEachPageObject = [](const void*, int16_t page, const std::function<bool(const FormFieldObject&)>& visit) {
        // Walked while chained, page 0 would show the current page twice.
        EXPECT_FALSE(gWorld->context.chained);
        for (const FormFieldObject& o : gWorld->context.pages.at(size_t(page)))
            if (!visit(o)) return;
    };
    s.tableDescriptions = [](int16_t t) { return gWorld->tableDescriptions[t]; };
    s.tableCurrentRecord = [](int16_t t) { return gWorld->currentRecords[t]; };
    s.tableName = [](int16_t t, uint8_t* out) { SetPascal(out, gWorld->tableNames[t]); };
    s.fieldCount = [](Handle d) { return int16_t(gWorld->descriptions[d].size()); };
    s.fieldInfo = [](Handle d, int16_t f, FieldInfo* out) {
        const auto& fields = gWorld->descriptions[d];
        // Field numbers start at 1, so field 1 is element 0, while 0 and numbers beyond the list
        // answer false.
        if (f < 1 || size_t(f) > fields.size()) return false;
        SetPascal(out->name, fields[size_t(f - 1)].name);
        out->type = fields[size_t(f - 1)].type;
        out->flags = fields[size_t(f - 1)].flags;
        return true;
    };
    s.fieldValue = [](Handle d, Handle r, int16_t f, FieldValueView* out) {
        // Counted so that a test can prove that no field was read at all. A value that was never
        // set comes out as a default, empty one, and its type is taken from the description, so
        // tests fill in only the contents.
        ++gWorld->fieldReads;
        *out = gWorld->values[r][f];
        out->type = gWorld->descriptions[d].at(size_t(f - 1)).type;
        return true;
    };
    s.subrecord = [](Handle d, Handle r, int16_t f, int32_t i, Handle* sub) {
        *sub = gWorld->descriptions[d].at(size_t(f - 1)).subDescriptions;
        const auto& list = gWorld->subrecords[{r, f}];
        // An index past the end answers handle 0, while the sub-table's descriptions are still
        // handed out.
        return size_t(i) < list.size() ? list[size_t(i)] : Handle(0);
    };
    s.getString = [](uint8_t* out, int16_t list, int16_t item) {
        // Any other list or item gives an empty string.
        SetPascal(out, list == 146 && kList146.count(item) ? kList146.at(item) : "");
    };
    s.nameQuotes = [](uint8_t* a, uint8_t* b) {
        SetPascal(a, kList146.at(6));
        SetPascal(b, kList146.at(7));
    };
    s.showAlert = [](const uint8_t* text) { gWorld->alerts.push_back(Text(text)); };
    s.showActionError = [](int16_t action, int16_t error) { gWorld->actionErrors.push_back({action, error}); };
    s.isSuperUser = [] { return gWorld->superUser; };
    s.replaceResourceBytes = [](uint32_t, int16_t, std::span<const uint8_t>) {
        ++gWorld->replaced;
        return int16_t(0);
    };
    s.checkedUsersLength = [](std::span<const uint8_t> bytes) { return int32_t(bytes.size()); };
    s.closeLogFile = [] { gWorld->calls.push_back("close log"); };
    s.setRenewStampFlag = [] { gWorld->calls.push_back("renew stamp"); };
    s.markCacheChanged = [] { gWorld->calls.push_back("cache changed"); };
    s.flushDataCache = [](bool) { gWorld->calls.push_back("flush"); };
    s.autoTransactionsOn = [] { return true; };
    // Any context other than null counts as having its own transaction.
    s.contextHasTransaction = [](const void* c) { return c != nullptr; };
    s.validateTransaction = [](int16_t how) { gWorld->calls.push_back("validate " + std::to_string(how)); };
    s.clearTransactionWord = [] { gWorld->calls.push_back("word 0"); };
    // The pointer value itself is the control kind, so tests pass plain numbers cast to pointers,
    // which must not be dereferenced.
    s.externalControlKind = [](const void* o) { return int16_t(reinterpret_cast<intptr_t>(o)); };
    return s;
}

// Each test starts from a world that passes the mandatory check and then breaks the one thing it
// is about.
class UpperRoutines : public ::testing::Test {
protected:
    void SetUp() override {
        // Set first because the services dereference it when called.
        gWorld = &world;
        upper::SetUpperLayerServices(WorldServices());
        // Table 1 "Patients": Name (alpha, mandatory), Visits (sub-table).
        // Its sub-table: Date (mandatory), Note.
        world.descriptions[100] = {{"Name", 0, upper::kMandatoryFieldFlag}, {"Visits", 7, 0, 200}};
        world.descriptions[200] = {{"Date", 4, upper::kMandatoryFieldFlag}, {"Note", 0, 0}};
        world.descriptions[300] = {{"Code", 9, 0}};
        world.tableDescriptions = {{1, 100}, {2, 300}};
        world.tableNames = {{1, "Patients"}, {2, "Clinics"}};
        world.context.record = 10;
        // Gives the mandatory Name of record 10 a length of 1, so it is not empty until a test
        // resets it.
        world.values[10][1].alphaLength = 1;
        world.context.pages = {{}, {}};
    }
    void TearDown() override {
        // Runs while gWorld still points at a live world. It also clears the report-builder flag,
        // so that does not carry over into the next test.
        upper::ResetUpperLayer();
        gWorld = nullptr;
    }
    World world;
};

// Which member decides depends on the type code. Types 6 and 30 count as filled even when nothing
// is set.
TEST(UpperEmptiness, ByTypeCode) {
    struct Row {
        uint8_t type;
        FieldValueView value;
        bool empty;
    };
    // Sets members for several types at once, so one value serves all the filled rows.
    FieldValueView filled;
    filled.alphaLength = 1;
    filled.real = 0.5;
    filled.hasData = true;
    filled.year = 1;
    filled.word = 1;
    filled.number = 1;
    // The low 32 bits of this value are zero, so a check that narrowed it to 32 bits would take it
    // for empty.
    filled.number8 = int64_t(1) << 40;
    const FieldValueView none;
    const std::vector<Row> rows = {
        {0, none, true},     {0, filled, false}, {1, none, true},     {1, filled, false}, {2, none, true},
        {3, filled, false},  {4, none, true},    {4, filled, false},  {8, none, true},    {9, none, true},
        {11, filled, false}, {25, none, true},   {25, filled, false}, {6, none, false},   {30, none, false},
    };
    for (const Row& row : rows) {
        FieldValueView v = row.value;
        v.type = row.type;
        EXPECT_EQ(upper::IsFieldValueEmpty(v), row.empty) << int(row.type);
    }
}

TEST_F(UpperRoutines, AnEmptyMandatoryFieldOfASubrecordIsReportedOnceAndRefuses) {
    // Field 2 of record 10 is Visits. Record 20 gets a year and passes; record 21 has no values,
    // so its Date is empty. The alert names the parent table, as the sub-table has no name of its
    // own here.
    world.subrecords[{10, 2}] = {20, 21};
    world.values[20][1].year = 2020;  // the first visit has a date
    // the second has none
    EXPECT_TRUE(upper::CheckMandatoryEntries(&world.context));
    ASSERT_EQ(world.alerts.size(), 1u);
    EXPECT_EQ(world.alerts[0], "Field Date empty of table Patients.");
}

TEST_F(UpperRoutines, TheOwnTableIsNamedInQuotes) {
    // Empties the one mandatory field of the record itself, which selects the wording with the
    // quoted table name.
    world.values[10][1] = FieldValueView{};
    EXPECT_TRUE(upper::CheckMandatoryEntries(&world.context));
    ASSERT_EQ(world.alerts.size(), 1u);
    EXPECT_EQ(world.alerts[0], "Field Name empty in <Patients>.");
}

TEST_F(UpperRoutines, ASkippedContextReadsNoField) {
    world.values[10][1] = FieldValueView{};
    // The empty Name would refuse the entry, so the answer false can come only from the skip,
    // which has to be asked before any field is read.
    world.context.skip = true;
    EXPECT_FALSE(upper::CheckMandatoryEntries(&world.context));
    EXPECT_EQ(world.fieldReads, 0);
    EXPECT_TRUE(world.alerts.empty());
}

TEST_F(UpperRoutines, EmptyMandatoryObjectsOnTwoPagesGiveOneAlert) {
    // Code carries no mandatory flag in its description, so the demand comes from the object on
    // the form. Record 30 has no value for it, and the walk must stop at the first page's object
    // to give a single alert.
    FormFieldObject code{1, 1, 2, true, true, true};
    world.currentRecords[2] = 30;
    world.context.pages = {{code}, {code}};
    EXPECT_TRUE(upper::CheckMandatoryEntries(&world.context));
    ASSERT_EQ(world.alerts.size(), 1u);
    EXPECT_EQ(world.alerts[0], "Field Code empty in <Clinics>.");
    // Chaining has to be restored even when the walk ends early with a refusal.
    EXPECT_TRUE(world.context.chained);
    // An object not marked for entry, or not mandatory, is not checked.
    world.alerts.clear();
    code.entryFlag = false;
    // Each page now holds an object exempt for a different reason: the first is not marked for
    // entry, the second is not mandatory.
    world.context.pages = {{code}, {FormFieldObject{1, 1, 2, true, true, false}}};
    EXPECT_FALSE(upper::CheckMandatoryEntries(&world.context));
    EXPECT_TRUE(world.alerts.empty());
}

TEST(UpperMemberships, ImportedEntriesBeyondTheListsOrNamingGroupZeroGo) {
    std::vector<int16_t> members = {-15003, -15000, -15002, 5, -11, -12, -3};
    // Of the entries near -15000 only -15002 stays, while -15003 and -15000 go; of the small
    // negative ones -11 stays, while -12 and -3 go. The positive 5 is kept although it is larger
    // than both limits, and the survivors keep their order.
    upper::PruneMembershipList(members, 2, 1);
    EXPECT_EQ(members, (std::vector<int16_t>{-15002, 5, -11}));
}

TEST_F(UpperRoutines, OnlyTheSuperUserImportsAccounts) {
    world.superUser = false;
    upper::UserEditorData data;
    const std::vector<uint8_t> blob = {1, 2, 3};
    // The refusal shows in three ways: a nonzero result, no resource replaced, and one action
    // error reported under the import action.
    EXPECT_NE(upper::ImportUsersAndGroupsFile(data, &blob), 0);
    EXPECT_EQ(world.replaced, 0);
    ASSERT_EQ(world.actionErrors.size(), 1u);
    EXPECT_EQ(world.actionErrors[0].first, upper::kActionImportUsers);
}

TEST_F(UpperRoutines, ForwardersCallThroughInTheirOrder) {
    upper::CloseLogFileAndFlushCache();
    EXPECT_EQ(world.calls, (std::vector<std::string>{"close log", "renew stamp", "cache changed", "flush"}));
    world.calls.clear();
    // With automatic transactions on and a null context, the transaction is validated and its word
    // cleared, in that order.
    upper::ValidateAutoTransaction(nullptr);  // no transaction of its own
    upper::ValidateAutoTransaction(&world);   // one of its own: nothing
    EXPECT_EQ(world.calls, (std::vector<std::string>{"validate 1", "word 0"}));
    upper::SetReportBuilderFlag(true);
    EXPECT_TRUE(upper::ReportBuilderFlag());
    // TearDown resets the layer again, so a second reset in a row has to work.
    upper::ResetUpperLayer();
    EXPECT_FALSE(upper::ReportBuilderFlag());
}

TEST_F(UpperRoutines, TextKindOfAnObject) {
    // Passes the control kind as the object pointer and the text as a Pascal string, length byte
    // first.
    const auto kind = [](intptr_t external, std::vector<uint8_t> text) {
        return upper::TextKindOfObject(reinterpret_cast<const void*>(external), text.data());
    };
    // Kind 8 answers 7 even for an empty text.
    EXPECT_EQ(kind(8, {0}), 7);
    EXPECT_EQ(kind(-1, {2, 7, 'a'}), 7);     // first character 7
    // The length byte claims 15 characters but only two follow, so reading the whole text would
    // run past the vector.
    EXPECT_EQ(kind(-1, {15, 'a', 'b'}), 7);  // a printable first: the length byte
    EXPECT_EQ(kind(-1, {1, 'a'}), 4);
    EXPECT_EQ(kind(-1, {0}), 4);
    // Kind 3 is neither 8 nor -1, so a first character of 7 makes no difference.
    EXPECT_EQ(kind(3, {2, 7, 'a'}), 4);
}

TEST(UpperWindows, TheFrontEditableWindowSkipsFloatingAndHiddenOnes) {
    const mac::Rect r{0, 0, 100, 100};
    const uint8_t title[] = {0};
    // Each window is created in front of the earlier ones, so from front to back the order is
    // floating, hidden, back. The search must pass over the first two to reach the last.
    const mac::WindowRef back = mac::NewWindow(r, title, true, 0, mac::kWindowInFront, true, 0);
    const mac::WindowRef hidden = mac::NewWindow(r, title, false, 0, mac::kWindowInFront, true, 0);
    const mac::WindowRef floating = mac::NewWindow(r, title, true, 0, mac::kWindowInFront, true, 0);
    mac::SetWindowKind(floating, upper::kFloatingWindowKind);
    EXPECT_EQ(upper::FrontEditableWindow(back), back);
    // Given the floating window itself, the routine answers the same as FrontWindow.
    EXPECT_EQ(upper::FrontEditableWindow(floating), mac::FrontWindow());
    // All three windows must be gone before the last check, which expects 0 when there is no
    // window to find.
    mac::DisposeWindow(floating);
    mac::DisposeWindow(hidden);
    mac::DisposeWindow(back);
    EXPECT_EQ(upper::FrontEditableWindow(0), mac::WindowRef(0));
}

}  // namespace
