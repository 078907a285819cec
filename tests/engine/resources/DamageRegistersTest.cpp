// Damage registers, resource-file scopes, handle lockers and change counters,
// over real toolbox resource files.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>

#include "engine/resources/DamageRegisters.h"
#include "engine/resources/ResourceChangeCounters.h"
#include "engine/resources/ResourceScopes.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/TempFolder.h"

namespace {

// The scope hooks are plain functions without a context argument, so they reach the test's files
// through these globals. An empty path stands for having no data file.
std::string gDataResourcePath;
int16_t gStructureFile = -1;

bool DataFileKnown() { return !gDataResourcePath.empty(); }
int16_t OpenData() { return mac::OpenResourceFile(gDataResourcePath); }
// The argument is ignored, so the tests may pass any value.
void CreateData(int16_t) { mac::CreateResourceFile(gDataResourcePath); }
int16_t StructureFileRef() { return gStructureFile; }

class DamageRegistersTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        // Only the path is set. The data file's resource file does not exist yet, and each test
        // depends on the code under test, or on CreateData, to make it.
        gDataResourcePath = fFolder.Join("Data.Q7R");
        const std::string structure = fFolder.Join("Base.rsrc");
        mac::CreateResourceFile(structure);
        gStructureFile = mac::OpenResourceFile(structure);
        ASSERT_GT(gStructureFile, 0);
        SetResourceFileScopeHooks({DataFileKnown, OpenData, CreateData, StructureFileRef});
    }

    void TearDown() override {
        // The hooks are removed before the file is closed and the globals are reset, so no scope
        // can be given a file that is already gone.
        SetResourceFileScopeHooks({});
        mac::CloseResourceFile(gStructureFile);
        gStructureFile = -1;
        gDataResourcePath.clear();
    }

    // A copy of a register of the data file's resource file, empty when missing.
    std::string DataRegister(uint32_t type, int16_t id) {
        // The scope makes the data file's resource file current just for this lookup. The bytes
        // are copied out before it ends, so no test holds a handle into a file that may have been
        // closed.
        AUseRsrcFile scope(kScopeDataResourceFile, false);
        Handle h = mac::GetResourceFromCurrentFile(type, id);
        if (h == 0 || mac::HandleData(h) == nullptr) return {};
        return std::string(reinterpret_cast<const char*>(mac::HandleData(h)), size_t(mac::GetHandleSize(h)));
    }

    // Bytes of any other size leave the register zeroed, so a missing or cut-off register fails
    // the tests' comparisons instead of being read past its end.
    static RecordRegister AsRecords(const std::string& bytes) {
        RecordRegister r{};
        if (bytes.size() == sizeof r) std::memcpy(&r, bytes.data(), sizeof r);
        return r;
    }

    TempFolder fFolder{"registers"};
};

TEST_F(DamageRegistersTest, RecordNumbersFromTheLimitOnWriteOnlyTheMarker) {
    // The register's id is the table number, and id 0 is the marker. A record number this high
    // leaves no register for table 7, only the marker with its single entry for record 0.
    RecordDamagedRecord(7, 18000000);
    const std::string marker = DataRegister(kRegisterRecords, 0);
    ASSERT_EQ(marker.size(), size_t(kRecordRegisterSize));
    const RecordRegister r = AsRecords(marker);
    EXPECT_EQ(r.header.version, kRegisterVersion);
    EXPECT_EQ(r.header.type, kRegisterRecords);
    EXPECT_EQ(r.header.count, 1);
    EXPECT_EQ(r.records[0], 0);
    EXPECT_EQ(r.records[1], -1);
    EXPECT_TRUE(DataRegister(kRegisterRecords, 7).empty());

    // The largest number still noted goes into the table's own register. The marker's count stays
    // at 1 whatever this call does with it.
    RecordDamagedRecord(7, kLargestNotedRecord);
    EXPECT_EQ(AsRecords(DataRegister(kRegisterRecords, 7)).records[0], kLargestNotedRecord);
    // The marker keeps one entry for record 0.
    EXPECT_EQ(AsRecords(DataRegister(kRegisterRecords, 0)).header.count, 1);
}

TEST_F(DamageRegistersTest, RegisterKeepsFiftyAndCountsOn) {
    RecordDamagedRecord(3, 100);
    RecordDamagedRecord(3, 100);
    EXPECT_EQ(AsRecords(DataRegister(kRegisterRecords, 3)).header.count, 1);
    // Record 100 is in once despite two calls, and 101 to 150 add fifty more, so the count reaches
    // 51. Only fifty fit: the last entry is 149, and 150 is counted but not stored.
    for (int32_t i = 1; i <= 50; ++i) RecordDamagedRecord(3, 100 + i);
    const std::string bytes = DataRegister(kRegisterRecords, 3);
    ASSERT_EQ(bytes.size(), 248u);
    const RecordRegister r = AsRecords(bytes);
    EXPECT_EQ(r.header.count, 51);
    EXPECT_EQ(r.header.capacity, 50);
    EXPECT_EQ(r.records[0], 100);
    EXPECT_EQ(r.records[49], 149);
    EXPECT_EQ(r.header.size, 248);
    EXPECT_NE(r.header.stamp[0], 0);
}

TEST_F(DamageRegistersTest, DamagedRegisterIsReplacedByAFreshOne) {
    RecordDamagedRecord(4, 10);
    {
        AUseRsrcFile scope(kScopeDataResourceFile, false);
        Handle h = mac::GetResourceFromCurrentFile(kRegisterRecords, 4);
        ASSERT_NE(h, 0u);
        EXPECT_TRUE(IsValidRegister(h, kRegisterRecords));
        EXPECT_FALSE(IsValidRegister(h, kRegisterIndexes));
        // The exclusive or changes the byte whatever it held, so the register is certain to differ
        // from what was written.
        mac::HandleData(h)[100] ^= 0x5A;  // damage an entry
        EXPECT_FALSE(IsValidRegister(h, kRegisterRecords));
        // The damage has to reach the file, since the next note looks the register up again.
        mac::MarkResourceChanged(h);
        mac::WriteResourceData(h);
    }
    // The damaged register is not repaired but started over: record 10 is gone and 20 is the only
    // entry.
    RecordDamagedRecord(4, 20);
    const RecordRegister r = AsRecords(DataRegister(kRegisterRecords, 4));
    EXPECT_EQ(r.header.count, 1);
    EXPECT_EQ(r.records[0], 20);
}

TEST_F(DamageRegistersTest, IndexAndStructureRegisters) {
    // The index register is noted only in an existing data resource file.
    CreateData(0);
    RecordDamagedIndex(12);
    // A table already noted is not added again, so three calls leave two entries. The unused place
    // behind them holds -1.
    RecordDamagedIndex(12);
    RecordDamagedIndex(13);
    const std::string index = DataRegister(kRegisterIndexes, 1);
    ASSERT_EQ(index.size(), size_t(kIndexRegisterSize));
    IndexRegister ir;
    std::memcpy(&ir, index.data(), sizeof ir);
    EXPECT_EQ(ir.header.count, 2);
    EXPECT_EQ(ir.tables[1], 13);
    EXPECT_EQ(ir.tables[2], -1);

    uint8_t text[kStructureTextSize] = {'b', 'a', 'd'};
    RecordStructureProblem(5, 9, 77, text);
    // Key and code repeat the first call and only the value differs. That adds no entry, and the
    // first value, 77, is kept. A null text is accepted.
    RecordStructureProblem(5, 9, 78, nullptr);
    Handle h = mac::GetResource(kRegisterStructure, 1);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(mac::HomeResFile(h), gStructureFile);
    ASSERT_EQ(mac::GetHandleSize(h), kStructureRegisterSize);
    StructureRegister sr;
    std::memcpy(&sr, mac::HandleData(h), sizeof sr);
    EXPECT_EQ(sr.header.count, 1);
    EXPECT_EQ(sr.entries[0].key, 5);
    EXPECT_EQ(sr.entries[0].value, 77);
    EXPECT_EQ(sr.entries[0].code, 9);
    EXPECT_EQ(sr.entries[0].text[2], 'd');
    EXPECT_EQ(sr.entries[1].key, 0);
}

TEST_F(DamageRegistersTest, MaintenanceDatesByKind) {
    // Starting from -1 shows that the call writes all three, with 0 for a kind that was never
    // stamped.
    int16_t day = -1, month = -1, year = -1;
    GetMaintenanceDate(3, &day, &month, &year);
    EXPECT_EQ(day + month + year, 0);

    StampMaintenanceDate(1);   // the structure's file
    StampMaintenanceDate(11);  // the data file's
    StampMaintenanceDate(12);  // not a kind
    for (int16_t kind : {int16_t(1), int16_t(11)}) {
        GetMaintenanceDate(kind, &day, &month, &year);
        EXPECT_GE(year, 2024);
        EXPECT_GE(month, 1);
        EXPECT_GE(day, 1);
    }
    // The kind serves as the resource id. Kind 1 must be missing here, because its date is kept in
    // the structure's file.
    EXPECT_EQ(DataRegister(kRegisterMaintenance, 11).size(), size_t(kMaintenanceRegisterSize));
    EXPECT_TRUE(DataRegister(kRegisterMaintenance, 1).empty());
    GetMaintenanceDate(12, &day, &month, &year);
    EXPECT_EQ(year, 0);
}

TEST_F(DamageRegistersTest, NestedScopesRestoreInReverseOrder) {
    const int16_t before = mac::CurResFile();
    {
        // With true the scope creates the data file's resource file, which does not exist at this
        // point.
        AUseRsrcFile data(kScopeDataResourceFile, true);
        ASSERT_NE(data.UsedFile(), kNoScopeFile);
        EXPECT_EQ(mac::CurResFile(), int16_t(data.UsedFile()));
        {
            AUseRsrcFile structure(kScopeStructureResourceFile, false);
            EXPECT_EQ(mac::CurResFile(), gStructureFile);
        }
        EXPECT_EQ(mac::CurResFile(), int16_t(data.UsedFile()));
    }
    EXPECT_EQ(mac::CurResFile(), before);

    // Without a data file nothing becomes current.
    gDataResourcePath.clear();
    AUseRsrcFile none(kScopeDataResourceFile, true);
    EXPECT_EQ(none.UsedFile(), kNoScopeFile);
    EXPECT_EQ(mac::CurResFile(), before);
}

TEST(HandleLockerTest, RestoresTheFormerState) {
    Handle h = mac::NewHandle(8);
    ASSERT_NE(h, 0u);
    {
        StHandleLocker lock(h);
        EXPECT_NE(mac::HGetState(h) & mac::kHandleLocked, 0);
    }
    EXPECT_EQ(mac::HGetState(h) & mac::kHandleLocked, 0);
    // The locker puts back the state it found and does not simply unlock, so a handle locked
    // beforehand must still be locked after the inner scope.
    mac::HLock(h);
    { StHandleLocker lock(h); }
    EXPECT_NE(mac::HGetState(h) & mac::kHandleLocked, 0);
    mac::DisposeHandle(h);
}

TEST(ResourceChangeCountersTest, CountsPerTypeAndId) {
    constexpr uint32_t kForm = 0x464F524D, kMeth = 0x4D455448;
    EXPECT_EQ(GetResourceChangeCount(kForm, 5), 0);
    NoteResourceChange(kForm, 5);
    NoteResourceChange(kForm, 5);
    NoteResourceChange(kMeth, 5);
    NoteResourceChange(kForm, -3);
    NoteResourceChange(kForm, 9);
    EXPECT_EQ(GetResourceChangeCount(kForm, 5), 2);
    EXPECT_EQ(GetResourceChangeCount(kMeth, 5), 1);
    EXPECT_EQ(GetResourceChangeCount(kForm, -3), 1);
    // Id 9 was noted only for the other type, so type and id together make the key.
    EXPECT_EQ(GetResourceChangeCount(kMeth, 9), 0);

    // The count is taken while the tree stands. Five notes gave four different pairs and one
    // handle each, so disposing must release exactly 4.
    const int32_t live = mac::LiveHandleCount();
    DisposeResourceChangeTree();
    EXPECT_EQ(mac::LiveHandleCount(), live - 4);
    EXPECT_EQ(GetResourceChangeCount(kForm, 5), 0);

    // A node that cannot be allocated counts nothing.
    {
        // The failure is confined to this block, so the lookup after it runs with memory available
        // again.
        mac::ScopedAllocationFailure noMemory(1);
        NoteResourceChange(kForm, 1);
    }
    EXPECT_EQ(GetResourceChangeCount(kForm, 1), 0);
    DisposeResourceChangeTree();
}

// An empty tree has depth 0 and a single node 1. Children are handles, so each node is copied out
// before the recursion goes on.
int32_t TreeDepth(Handle h) {
    if (h == 0) return 0;
    ResourceChangeNode node;
    std::memcpy(&node, mac::HandleData(h), sizeof node);
    return 1 + std::max(TreeDepth(node.left), TreeDepth(node.right));
}

// Ids in order, as a structure's methods come, and in reverse: every count
// kept, the tree stays shallow and in order, and each node is one handle.
TEST(ResourceChangeCountersTest, OrderedIdsKeepTheTreeShallow) {
    constexpr uint32_t kMeth = 0x4D455448, kForm = 0x464F524D;
    // Starts from an empty tree, since the nodes are shared by the whole program and would spoil
    // the handle counts below.
    DisposeResourceChangeTree();
    const int32_t live = mac::LiveHandleCount();
    for (int16_t id = 1; id <= 2000; ++id) NoteResourceChange(kMeth, id);
    for (int16_t id = 2000; id >= 1; --id) NoteResourceChange(kForm, id);
    for (int16_t id = 1; id <= 2000; id += 7) NoteResourceChange(kMeth, id);
    // 2000 ids for each of two types make 4000 nodes. The third loop only raises existing counts
    // and must allocate nothing.
    EXPECT_EQ(mac::LiveHandleCount(), live + 4000);
    // The logarithm is about 20.5, rounded up to 21, so 42 levels are allowed. Without balancing,
    // ids in order would form a chain about 2000 deep.
    EXPECT_LE(TreeDepth(ResourceChangeTree()), 2 * 21);  // twice log base 3/2 of 4000
    for (int16_t id = 1; id <= 2000; ++id) {
        // The third loop touched ids 1, 8, 15 and so on, where id - 1 is a multiple of 7. Those
        // count 2 and the others 1.
        ASSERT_EQ(GetResourceChangeCount(kMeth, id), (id - 1) % 7 == 0 ? 2 : 1) << id;
        ASSERT_EQ(GetResourceChangeCount(kForm, id), 1) << id;
    }
    EXPECT_EQ(GetResourceChangeCount(kMeth, 2001), 0);
    DisposeResourceChangeTree();
    EXPECT_EQ(mac::LiveHandleCount(), live);
}

// The nodes in order, by id and then type.
void InOrder(Handle h, std::vector<std::pair<int16_t, uint32_t>>* out) {
    // Left subtree, node, right subtree gives the tree's own order. The pair puts the id first, so
    // the standard comparison of pairs checks just that order.
    if (h == 0) return;
    ResourceChangeNode node;
    std::memcpy(&node, mac::HandleData(h), sizeof node);
    InOrder(node.left, out);
    out->emplace_back(node.id, node.type);
    InOrder(node.right, out);
}

// Changes in no order, some repeated: every count is what a plain map
// counts, the nodes stay in order and the tree shallow.
TEST(ResourceChangeCountersTest, ChangesInAnyOrderCountAsAMapDoes) {
    DisposeResourceChangeTree();
    std::mt19937 random(3110);
    const uint32_t types[] = {0x464F524D, 0x4D455448, 0xFFFFFFF0};
    std::map<std::pair<int16_t, uint32_t>, int16_t> expected;
    for (int i = 0; i < 6000; ++i) {
        // Two of three ids lie between -700 and 799 and so repeat often. The others are shifted by
        // i, up to 6796, which still fits 16 bits and keeps adding new nodes.
        const int16_t id = int16_t(int(random() % 1500) - 700 + (i % 3 == 0 ? i : 0));
        const uint32_t type = types[random() % 3];
        NoteResourceChange(type, id);
        ++expected[{id, type}];
    }
    // The map's key has the id first, but the lookup takes the type first, hence the swapped
    // order.
    for (const auto& [key, count] : expected) ASSERT_EQ(GetResourceChangeCount(key.second, key.first), count);
    std::vector<std::pair<int16_t, uint32_t>> order;
    InOrder(ResourceChangeTree(), &order);
    // An equal number of nodes shows that repeated changes made no second node for the same pair.
    ASSERT_EQ(order.size(), expected.size());
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
    // There can be at most 6000 nodes, and 1.5 to the power 22 is about 7480, so 22 covers any
    // outcome of the random ids.
    EXPECT_LE(TreeDepth(ResourceChangeTree()), 2 * 22);  // twice log base 3/2 of the nodes
    DisposeResourceChangeTree();
    EXPECT_EQ(ResourceChangeTree(), Handle(0));
}

}  // namespace
