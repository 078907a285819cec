// The structure requests on a real structure file made by request 346: a
// table with five fields as it reaches the disk, the limits on tables and
// fields, relations, and the new file's first resources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "database/structure/StructureStart.h"
#include "database/structure/TableDefinitions.h"
#include "engine/objects/EngineBinding.h"
#include "engine/resources/PseudoResManager.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/EngineCallsStart.h"
#include "platform/toolbox/FourCharCode.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/TempFolder.h"

namespace {

// Requests 346 and 349 to 352 build a structure file, and the tests then check the raw bytes of
// its resources. The fixture starts the resource manager, the structure code and the engine calls
// in that order and makes one file, whose number fFile goes into each helper's block. Resources
// are read after closing and reopening the file, which may change fFile, while refused requests
// are checked by comparing the whole file before and after. A table's definitions are a 30-byte
// head and 66 bytes for each field; the table list is 78 bytes and 14 for each table.
constexpr uint32_t kFIQ7 = mac::FourCharCode("FIQ7");
constexpr uint32_t kPRQ7 = mac::FourCharCode("PRQ7");

// Copies the bytes in the machine's own order, and at need not be aligned. Nothing is checked
// here: at + 2 has to lie within the vector.
uint16_t RequestWord(const std::vector<uint8_t>& b, size_t at) {
    uint16_t v;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}

int32_t RequestLong(const std::vector<uint8_t>& b, size_t at) {
    int32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Writes a length byte and the characters, without a NUL. The length byte holds at most 255.
void SetRequestName(EngineBlock& b, const std::string& name) {
    b.name[0] = uint8_t(name.size());
    std::memcpy(b.name + 1, name.data(), name.size());
}

class StructureRequests : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        InitPseudoResManager();
        structure::StartDatabaseStructure();
        StartEngineCalls();
        fPath = fFolder.Join("clinic.Q7B");
        ScopedPointerId<char> id(const_cast<char*>(fPath.c_str()));
        EngineFrame frame;
        frame.block.handle = id.Id();
        ExecuteEngineCall(-346, &frame.block);
        fFile = frame.block.tableNumber;
        ASSERT_GT(fFile, 0);
    }
    void TearDown() override {
        structure::ResetDatabaseStructure();
        ShutdownPseudoResManager();
    }

    // tableNumber brings the file in and takes the new table's number out. Each table is made with
    // the same 10 and 20, so the boxes start on one another, which the arranging test needs.
    EngineBlock NewTable(const std::string& name) {
        EngineFrame frame;
        frame.block.tableNumber = fFile;
        SetRequestName(frame.block, name);
        frame.block.param1 = 10;
        frame.block.param2 = 20;
        ExecuteEngineCall(349, &frame.block);
        return frame.block;
    }
    // fieldNumber brings the type in and takes the new field's number out. param2 is left alone;
    // it names a sub-table field when the new field belongs in a sub-table.
    EngineBlock NewField(int16_t table, const std::string& name, uint8_t type, int16_t alphaLength = 0) {
        EngineFrame frame;
        frame.block.tableNumber = fFile;
        SetRequestName(frame.block, name);
        frame.block.param1 = table;
        frame.block.fieldNumber = type;
        frame.block.param3 = alphaLength;
        ExecuteEngineCall(350, &frame.block);
        return frame.block;
    }
    EngineBlock NewRelation(int16_t manyTable, int16_t manyField, int16_t oneTable, int16_t oneField) {
        EngineFrame frame;
        frame.block.tableNumber = fFile;
        frame.block.param1 = manyTable;
        frame.block.param2 = manyField;
        frame.block.param3 = oneTable;
        frame.block.param4 = oneField;
        ExecuteEngineCall(351, &frame.block);
        return frame.block;
    }
    // The five fields of the clinic's patients.
    void MakePatients() {
        // A failed ASSERT leaves only this helper, not the test that called it.
        ASSERT_EQ(+NewTable("Patients").tableNumber, 1);
        const struct {
            const char* name;
            uint8_t type;
            int16_t length;
        } fields[] = {{"Name", 0, 20}, {"Weight", 1, 0}, {"Born", 4, 0}, {"Visits", 9, 0}, {"Notes", 2, 0}};
        int16_t expected = 1;
        for (const auto& f : fields) {
            const EngineBlock b = NewField(1, f.name, f.type, f.length);
            EXPECT_EQ(+b.error, 0) << f.name;
            EXPECT_EQ(+b.fieldNumber, expected++) << f.name;
        }
    }
    // Closing and reopening makes the bytes come from the file and not from memory. fFile is
    // replaced, so a block filled earlier must be given the number again. A resource that is not
    // there gives an empty vector, which the size checks catch.
    std::vector<uint8_t> ReopenedResource(uint32_t type, int16_t id) {
        PseudoCloseResFile(fFile, false);
        fFile = PseudoOpenResFileAt(fPath.c_str());
        EXPECT_GT(fFile, 0);
        PseudoUseResFile(fFile);
        const Handle h = PseudoGet1Resource(type, id);
        return h ? test_support::HandleBytes(h) : std::vector<uint8_t>();
    }
    // Entries follow the 78-byte head: table 1 at 78, table 2 at 92. The first word of an entry is
    // the id of the table's FIQ7 resource. The list is read from the current file, so fFile has to
    // be current.
    int16_t DefinitionsId(int16_t table) {
        const std::vector<uint8_t> list = test_support::HandleBytes(PseudoGet1Resource(kPRQ7, 0));
        return int16_t(RequestWord(list, size_t(78 + 14 * (table - 1))));
    }
    // Each successful request has updated the file already.
    std::vector<uint8_t> DiskBytes() { return ReadWholeBytes(fPath); }

    TempFolder fFolder{"structreq"};
    std::string fPath;
    int16_t fFile = 0;
};

TEST_F(StructureRequests, FiveFieldsReachTheDiskLaidOut) {
    MakePatients();
    const int16_t id = DefinitionsId(1);
    const std::vector<uint8_t> defs = ReopenedResource(kFIQ7, id);
    // 30 + 5 * 66.
    ASSERT_EQ(defs.size(), 360u);
    EXPECT_EQ(RequestWord(defs, 0), 5);
    EXPECT_EQ(RequestWord(defs, 6), 1);
    // Each offset is the sum of the widths before it: Name takes 2, Weight 10, Born 6 and Visits
    // 4. Notes starts at 22 and adds nothing, so the total in word 22 is 22 as well. The alpha
    // length of 20 does not count towards Name's width.
    const uint16_t offsets[] = {0, 2, 12, 18, 22};
    for (size_t f = 0; f < 5; ++f) {
        SCOPED_TRACE(f);
        const size_t at = 30 + 66 * f;
        EXPECT_EQ(RequestWord(defs, at + 36), offsets[f]);
        EXPECT_EQ(RequestWord(defs, at + 44), 0xFFFF);
        EXPECT_EQ(RequestWord(defs, at + 46), 0xFFFF);
        EXPECT_EQ(RequestWord(defs, at + 60), 0x4000);
    }
    EXPECT_EQ(RequestWord(defs, 30 + 34), 20);  // the alpha length
    EXPECT_EQ(RequestWord(defs, 22), 22);
    EXPECT_EQ(defs[8], 1);
    // This byte becomes 1 when a sub-table field is added, as the sub-table test shows.
    EXPECT_EQ(defs[9], 0);
    // The table list and the names grew with the table.
    const std::vector<uint8_t> list = ReopenedResource(kPRQ7, 0);
    ASSERT_EQ(list.size(), 78u + 14u);
    EXPECT_EQ(RequestWord(list, 0), 1);
    EXPECT_EQ(list[78 + 12], 1);  // hidden unless created visible
    const std::vector<uint8_t> names = ReopenedResource(mac::FourCharCode("WNQ7"), 0);
    // One name of 32 bytes: the length byte and room for 31 characters.
    ASSERT_EQ(names.size(), 32u);
    EXPECT_EQ(std::string(names.begin() + 1, names.begin() + 1 + names[0]), "Patients");
}

TEST_F(StructureRequests, LimitsAndBadRelationsChangeNothingOnDisk) {
    MakePatients();
    // Fills the table from five fields to 101, the most it takes; the copy of the file is made
    // after that, so it holds only accepted changes.
    for (int i = 6; i <= 101; ++i) ASSERT_EQ(+NewField(1, "F" + std::to_string(i), 8).error, 0) << i;
    const std::vector<uint8_t> before = DiskBytes();
    EXPECT_EQ(+NewField(1, "F102", 8).error, structure::kBadFieldError);
    EXPECT_EQ(+NewRelation(1, 5, 1, 1).error, structure::kBadFieldError);  // the text field
    EXPECT_EQ(+NewRelation(1, 1, 1, 200).error, structure::kBadFieldError);
    EXPECT_EQ(+NewRelation(1, 1, 9, 1).error, structure::kBadTableError);
    EXPECT_EQ(+NewField(9, "Nowhere", 8).error, structure::kBadTableError);
    // 5 is not a type that a new field can have.
    EXPECT_EQ(+NewField(1, "Odd type", 5).error, structure::kBadFieldError);
    // One comparison covers the six refusals above.
    EXPECT_EQ(DiskBytes(), before);

    // Patients is table 1, so this ends with 255 tables and the next one is refused.
    for (int t = 2; t <= 255; ++t) ASSERT_EQ(+NewTable("T" + std::to_string(t)).tableNumber, t);
    const std::vector<uint8_t> full = DiskBytes();
    EXPECT_EQ(+NewTable("T256").error, structure::kBadTableError);
    EXPECT_EQ(DiskBytes(), full);
}

TEST_F(StructureRequests, UnknownFileChangesNoOtherFile) {
    MakePatients();
    const std::vector<uint8_t> before = DiskBytes();
    const int16_t file = fFile;
    // The helpers take the file from fFile, so it is swapped for a number that is not open and put
    // back before the checks.
    fFile = int16_t(file + 50);
    EXPECT_EQ(+NewTable("Elsewhere").error, -193);
    EXPECT_EQ(+NewField(1, "Elsewhere", 8).error, -193);
    EXPECT_EQ(+NewRelation(1, 1, 1, 1).error, -193);
    fFile = file;
    EXPECT_EQ(DiskBytes(), before);
    EXPECT_EQ(PseudoCurResFile(), fFile);
}

TEST_F(StructureRequests, RelationMarksTheManyField) {
    MakePatients();
    ASSERT_EQ(+NewTable("Visits").tableNumber, 2);
    ASSERT_EQ(+NewField(2, "Patient", 0, 20).error, 0);
    EXPECT_EQ(+NewRelation(2, 1, 1, 1).error, 0);
    const std::vector<uint8_t> defs = ReopenedResource(kFIQ7, DefinitionsId(2));
    ASSERT_EQ(defs.size(), 96u);
    // The many field's own record carries the relation: its marks in word 48, and the table and
    // field it leads to in words 40 and 42.
    EXPECT_EQ(RequestWord(defs, 30 + 48), 0x8000 | 0x0200);
    EXPECT_EQ(RequestWord(defs, 30 + 40), 1);
    EXPECT_EQ(RequestWord(defs, 30 + 42), 1);
    EXPECT_EQ(RequestWord(defs, 30 + 50), 0);
}

// 352 arranges the table boxes of the file it names: the two boxes made on
// one another stand apart, the topmost and leftmost edge at 50; a file that
// is not open answers resFNotFound.
TEST_F(StructureRequests, ArrangingSetsTheBoxesApart) {
    MakePatients();
    ASSERT_EQ(+NewTable("Visits").tableNumber, 2);
    ASSERT_EQ(+NewField(2, "Patient", 0, 20).error, 0);
    ASSERT_EQ(+NewRelation(2, 1, 1, 1).error, 0);
    EngineFrame frame;
    frame.block.tableNumber = fFile;
    ExecuteEngineCall(-352, &frame.block);
    EXPECT_EQ(+frame.block.error, 0);
    const std::vector<uint8_t> visits = ReopenedResource(kFIQ7, DefinitionsId(2));
    const std::vector<uint8_t> patients = ReopenedResource(kFIQ7, DefinitionsId(1));
    // The box is stored as top, left, bottom and right from byte 14. The words are read unsigned,
    // so the casts bring back negative positions.
    const int16_t vTop = int16_t(RequestWord(visits, 14)), vLeft = int16_t(RequestWord(visits, 16));
    const int16_t vBottom = int16_t(RequestWord(visits, 18)), vRight = int16_t(RequestWord(visits, 20));
    const int16_t pTop = int16_t(RequestWord(patients, 14)), pLeft = int16_t(RequestWord(patients, 16));
    const int16_t pBottom = int16_t(RequestWord(patients, 18)), pRight = int16_t(RequestWord(patients, 20));
    // Either box may end up first, so the smaller edge is taken.
    EXPECT_EQ(std::min(vTop, pTop), 50);
    EXPECT_EQ(std::min(vLeft, pLeft), 50);
    // The boxes are apart if one lies wholly to the side of, above or below the other; edges that
    // merely touch do not pass.
    EXPECT_TRUE(vRight < pLeft || pRight < vLeft || vBottom < pTop || pBottom < vTop);
    frame.block.tableNumber = int16_t(fFile + 50);
    ExecuteEngineCall(-352, &frame.block);
    EXPECT_EQ(+frame.block.error, -193);
}

TEST_F(StructureRequests, SubtableFieldMakesItsOwnDefinitions) {
    MakePatients();
    const EngineBlock b = NewField(1, "Allergies", 7);
    ASSERT_EQ(+b.error, 0);
    const std::vector<uint8_t> defs = ReopenedResource(kFIQ7, DefinitionsId(1));
    EXPECT_EQ(defs[9], 1);
    // The new field is the sixth, so its record starts at 30 + 66 * 5 = 360. For a sub-table field
    // word 48 holds the id of the sub-table's definitions, where a related field has its marks.
    const int16_t subId = int16_t(RequestWord(defs, 30 + 66 * 5 + 48));
    const std::vector<uint8_t> sub = ReopenedResource(kFIQ7, subId);
    // The head alone, as the sub-table has no fields yet.
    ASSERT_EQ(sub.size(), 30u);
    EXPECT_EQ(RequestWord(sub, 6), 1);
    // A field added through the sub-table field lands in the sub-table.
    EngineFrame frame;
    frame.block.tableNumber = fFile;
    SetRequestName(frame.block, "Substance");
    frame.block.param1 = 1;
    // Field 6 of table 1 is the sub-table field made above; param3 is the alpha length.
    frame.block.param2 = 6;
    frame.block.param3 = 30;
    ExecuteEngineCall(350, &frame.block);
    EXPECT_EQ(+frame.block.error, 0);
    EXPECT_EQ(ReopenedResource(kFIQ7, subId).size(), 96u);
    frame.block.tableNumber = fFile;  // reopened
    frame.block.param2 = 2;           // not a sub-table field
    ExecuteEngineCall(350, &frame.block);
    EXPECT_EQ(+frame.block.error, structure::kBadSubtableFieldError);
}

TEST_F(StructureRequests, NewFileHoldsTheFirstResources) {
    const std::vector<uint8_t> header = ReopenedResource(kPRQ7, 0);
    // No table has been made, so the list is its head without entries.
    ASSERT_EQ(header.size(), 78u);
    EXPECT_EQ(RequestWord(header, 0), 0);
    EXPECT_EQ(RequestWord(header, 2), 0x190E);
    EXPECT_EQ(header[4], 15);
    EXPECT_EQ(header[5], 15);
    EXPECT_EQ(RequestWord(header, 10), 4444);
    EXPECT_EQ(RequestLong(header, 44), 54000);
    EXPECT_EQ(RequestWord(header, 68), 80);
    for (size_t i = 70; i <= 74; ++i) EXPECT_EQ(header[i], 1) << i;
    // The last three bytes of the head, 75 to 77.
    for (size_t i = 75; i <= 77; ++i) EXPECT_EQ(header[i], 0) << i;
}

}  // namespace
