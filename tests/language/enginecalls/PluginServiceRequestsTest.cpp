// The requests the plug-in library's service families send that the
// Database and Standard families serve: named selections kept and used
// again, the numbers of a structure without a virtual one, the user and
// group lists, the project methods with code, the engine's folders, the
// standard dialogs answered headless, a window of a plug-in's own, a
// window's focusable flag and the record cache's text blocks read out.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "database/security/UsersAndGroups.h"
#include "database/structure/StructureState.h"
#include "engine/cache/CacheZone.h"
#include "engine/objects/EngineBlock.h"
#include "engine/process/WindowTable.h"
#include "engine/records/RecordBuffers.h"
#include "engine/selection/NamedSelections.h"
#include "engine/selection/Selections.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/values/CommandLookups.h"
#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "platform/toolbox/Windows.h"
#include "tests/support/RecordStateWorld.h"
#include "tests/support/StructureFiles.h"

namespace plugin_service_requests_test {

// Sends a request the way a plug-in does, with its number negated, on a copy of the block. The
// answer comes back by value, so a handle in it outlives the frame and is the caller's to dispose.
EngineBlock Call(int16_t request, EngineBlock block = EngineBlock{}) {
    EngineFrame frame;
    frame.block = block;
    ExecuteEngineCall(int16_t(-request), &frame.block);
    return frame.block;
}

// The name goes in as a length byte followed by its characters, without a terminator: "kept" is
// stored as 4, k, e, p, t. Nothing checks the length here, so a name has to fit the block's field.
EngineBlock Named(int16_t table, const char* name) {
    EngineBlock b{};
    b.tableNumber = table;
    b.name[0] = uint8_t(std::strlen(name));
    std::memcpy(b.name + 1, name, b.name[0]);
    return b;
}

// Reads one length-prefixed name, taking the length from the slot's first byte. Whatever follows
// the name in the slot is ignored.
std::string Slot(const uint8_t* slot) { return std::string(reinterpret_cast<const char*>(slot + 1), slot[0]); }

// ---- named selections -------------------------------------------------------

class NamedSelectionRequests : public ::testing::Test {
protected:
    // The list's first two bytes hold its table count, here 1. That makes table 1 the only one in
    // the structure, and the refusals of tables 2, 7 and 9 below rest on it.
    void SetUp() override {
        fList = mac::NewHandleClear(TableListSize(1));
        const int16_t one = 1;
        std::memcpy(mac::HandleData(fList), &one, 2);
        structure::SetTableList(fList);
        for (int32_t i = 0; i < 3; ++i) RecordStateWorld::AddRecord(100 + i, 1.5 * i, i, "r");
        Select(3);
    }
    // The structure state is cleared while the list is still alive, so it never refers to a
    // disposed handle.
    void TearDown() override {
        structure::ClearStructureState();
        mac::DisposeHandle(fList);
    }
    // Puts record i at position i for the first count records. Tests call it to change the
    // selection behind a named one's back.
    static void Select(int32_t count) {
        ResizeSelection(RecordStateWorld::kTable, count);
        for (int32_t i = 0; i < count; ++i) SetSelectedRecordNumber(i, RecordStateWorld::kTable, i);
    }
    // The count is asked for through the executor too, by request 6, which answers it in param1.
    static int32_t Count() { return Call(6, Named(RecordStateWorld::kTable, "")).param1; }

    RecordStateWorld fWorld;
    Handle fList = 0;
};

TEST_F(NamedSelectionRequests, ACopiedSelectionIsUsedAgainAndAClearedOneIsGone) {
    // Nothing has been kept under this name yet, so using it gives the same error as using a
    // cleared one further down.
    EXPECT_EQ(+Call(355, Named(0, "none")).error, kNoSuchNamedSelection);
    EXPECT_EQ(+Call(354, Named(2, "kept")).error, 4001);
    EngineBlock copy = Named(1, "kept");
    // With request 354, manyToOne tells a copy (1) from a cut (0). A copy leaves the table's own
    // selection at its 3 records.
    copy.manyToOne = 1;
    EXPECT_EQ(+Call(354, copy).error, 0);
    EXPECT_EQ(Count(), 3);
    // Shrinking the selection to one record first means that the count of 3 after request 355 can
    // only come from the kept selection.
    Select(1);
    EXPECT_EQ(+Call(355, Named(0, "kept")).error, 0);
    EXPECT_EQ(Count(), 3);
    EXPECT_EQ(+Call(356, Named(0, "kept")).error, 0);
    EXPECT_EQ(+Call(355, Named(0, "kept")).error, kNoSuchNamedSelection);
    // A cut leaves the table's selection empty.
    EngineBlock cut = Named(1, "moved");
    cut.manyToOne = 0;
    EXPECT_EQ(+Call(354, cut).error, 0);
    EXPECT_EQ(Count(), 0);
    // Table number 0 is passed here: the name alone is enough to find the selection and the table
    // it belongs to.
    EXPECT_EQ(+Call(355, Named(0, "moved")).error, 0);
    EXPECT_EQ(Count(), 3);
}

TEST_F(NamedSelectionRequests, RelatingToATableThatDoesNotExistIsRefused) {
    EngineBlock b = Named(1, "");
    // Table 1 exists, so it is the 7 in fieldNumber that gets the first call refused. The second
    // call has an unknown tableNumber instead and answers the same error.
    b.fieldNumber = 7;
    EXPECT_EQ(+Call(412, b).error, 4001);
    EXPECT_EQ(+Call(412, Named(9, "")).error, 4001);
}

// ---- numbers, users, methods, folders ----------------------------------------

TEST(PluginServiceRequests, WithoutAVirtualStructureNumbersStayAsTheyAre) {
    EngineBlock b{};
    b.tableNumber = 3;
    b.fieldNumber = 4;
    // Each request gets its own copy of b, so an answer from one cannot leak into the next.
    for (int16_t request : {302, 382, 383}) {
        const EngineBlock out = Call(request, b);
        EXPECT_EQ(out.error, 0) << request;
        EXPECT_EQ(out.tableNumber, 3) << request;
        EXPECT_EQ(out.fieldNumber, 4) << request;
    }
    EXPECT_EQ(+Call(303, b).error, 4001);
    EXPECT_EQ(+Call(432).param1, 0);
}

// The name buffer is 32 bytes with its length byte, which limits a name to 31 characters. The
// returned handle goes into a user list and is released with it.
Handle UserRecordNamed(const char* name) {
    uint8_t pascal[32] = {uint8_t(std::strlen(name))};
    std::memcpy(pascal + 1, name, pascal[0]);
    const UserRecord record = NewUserRecord(pascal);
    Handle h = mac::NewHandleClear(kUserRecordSize);
    WriteUserRecord(h, record);
    return h;
}

// Only the head of a group record is built: the name at its start and zeros after it.
Handle GroupRecordNamed(const char* name) {
    Handle h = mac::NewHandleClear(kGroupRecordHeadSize);
    mac::HandleData(h)[0] = uint8_t(std::strlen(name));
    std::memcpy(mac::HandleData(h) + 1, name, std::strlen(name));
    return h;
}

TEST(PluginServiceRequests, UserAndGroupNamesComeInSlotsTheFirstListFirst) {
    ASSERT_TRUE(MakeEmptyUserGroupLists());
    UserGroupLists& lists = CurrentUserGroupLists();
    ASSERT_TRUE(AppendListEntry(&lists.primaryUsers, &lists.primaryUserCount, UserRecordNamed("Designer")));
    ASSERT_TRUE(AppendListEntry(&lists.primaryUsers, &lists.primaryUserCount, UserRecordNamed("Ada")));
    ASSERT_TRUE(AppendListEntry(&lists.secondaryUsers, &lists.secondaryUserCount, UserRecordNamed("Guest")));
    ASSERT_TRUE(AppendListEntry(&lists.primaryGroups, &lists.primaryGroupCount, GroupRecordNamed("Nurses")));
    // param1 counts the names from the primary list and param2 those from the secondary one. The
    // slots are 32 bytes each, so the secondary names begin at param1 * 32, here byte 64.
    const EngineBlock users = Call(112);
    EXPECT_EQ(users.error, 0);
    EXPECT_EQ(users.param1, 2);
    EXPECT_EQ(users.param2, 1);
    const Handle names = users.handle;
    ASSERT_EQ(mac::GetHandleSize(names), 3 * 32);
    EXPECT_EQ(Slot(mac::HandleData(names)), "Designer");
    EXPECT_EQ(Slot(mac::HandleData(names) + 32), "Ada");
    EXPECT_EQ(Slot(mac::HandleData(names) + 64), "Guest");
    mac::DisposeHandle(names);
    const EngineBlock groups = Call(145);
    EXPECT_EQ(groups.param1, 1);
    EXPECT_EQ(groups.param2, 0);
    const Handle groupNames = groups.handle;
    EXPECT_EQ(Slot(mac::HandleData(groupNames)), "Nurses");
    mac::DisposeHandle(groupNames);
    // The lists are shared state, not the test's own, and would otherwise still hold these users
    // for whatever runs next.
    DisposeUserGroupLists(lists);
}

// Holds the method list in static storage, because the source's callbacks capture nothing and
// could not reach a local handle.
struct TestMethods {
    static Handle& List() {
        static Handle h = 0;
        return h;
    }
};

TEST(PluginServiceRequests, OnlyMethodsWithCodeAreListedWithTheirIds) {
    std::vector<uint8_t> list(3 * lang::kMethodEntrySize, 0);
    const char* names[3] = {"Alpha", "Bravo", "Charlie"};
    for (int i = 0; i < 3; ++i) {
        uint8_t* entry = list.data() + i * lang::kMethodEntrySize;
        entry[0] = uint8_t(std::strlen(names[i]));
        std::memcpy(entry + 1, names[i], entry[0]);
        const int16_t id = int16_t(500 + i);
        std::memcpy(entry + lang::kMethodOffId, &id, 2);
    }
    TestMethods::List() = mac::NewHandle(int32_t(list.size()));
    std::memcpy(mac::HandleData(TestMethods::List()), list.data(), list.size());
    lang::MethodSource source;
    source.methodList = [] { return TestMethods::List(); };
    source.methodCount = [] { return int16_t(3); };
    // Method 501, Bravo, is the one without code, so it has to be missing from both lists while
    // its neighbours close the gap.
    source.hasCompiledCode = [](int16_t id) { return id != 501; };
    lang::SetMethodSource(source);
    const EngineBlock b = Call(442);
    EXPECT_EQ(b.error, 0);
    EXPECT_EQ(b.param2, 2);
    const Handle namesHandle = b.handle;
    // The second handle travels in the signed param1. Going through uint32_t first keeps its bits
    // from being sign-extended.
    const Handle ids = Handle(uint32_t(b.param1));
    // The names form an array: a 2-byte element size, then 32-byte slots starting with an element
    // zero. Two methods therefore take 2 + 3 * 32 = 98 bytes, with Alpha at 2 + 32.
    ASSERT_EQ(mac::GetHandleSize(namesHandle), 2 + 3 * 32);
    int16_t element = 0;
    std::memcpy(&element, mac::HandleData(namesHandle), 2);
    EXPECT_EQ(element, 32);
    EXPECT_EQ(Slot(mac::HandleData(namesHandle) + 2 + 32), "Alpha");
    EXPECT_EQ(Slot(mac::HandleData(namesHandle) + 2 + 64), "Charlie");
    ASSERT_EQ(mac::GetHandleSize(ids), 6);
    int16_t numbers[3] = {};
    std::memcpy(numbers, mac::HandleData(ids), 6);
    // The ids have an element zero as well, so the same index finds a method's name and its id.
    EXPECT_EQ(numbers[0], 0);
    EXPECT_EQ(numbers[1], 500);
    EXPECT_EQ(numbers[2], 502);
    mac::DisposeHandle(namesHandle);
    mac::DisposeHandle(ids);
    mac::DisposeHandle(TestMethods::List());
    // The callbacks would go on answering with the list just disposed, so an empty source replaces
    // them.
    lang::SetMethodSource(lang::MethodSource());
}

TEST(PluginServiceRequests, FolderSelectorsThatNameNoFolderAnswerAnEmptyPath) {
    for (int32_t selector : {3, 6, -1, 99}) {
        EngineBlock b{};
        b.param1 = selector;
        b.param3 = int32_t(0x47513746);  // 'GQ7F'
        // A length set beforehand shows that the request itself empties the path, instead of
        // leaving the field alone.
        b.name[0] = 7;
        const EngineBlock out = Call(427, b);
        EXPECT_EQ(out.name[0], 0) << selector;
        EXPECT_EQ(out.error, 0) << selector;
    }
}

// ---- standard dialogs and windows -------------------------------------------

TEST(PluginServiceRequests, NoOneAnswersTheStandardDialogsOfAServer) {
    std::vector<std::string> logged;
    // The hook holds a reference to the local vector, so it has to be removed before the test
    // returns.
    mac::SetDebugMessageHook([&](std::string_view line) { logged.emplace_back(line); });
    uint8_t message[] = "\x05Hello";
    // A block's parameters are 32 bits wide, so a pointer is registered and its id is sent in its
    // place.
    const uint32_t id = mac::RegisterPointer(message);
    EngineBlock b{};
    b.param1 = int32_t(id);
    EXPECT_EQ(+Call(249, b).error, 0);
    ASSERT_FALSE(logged.empty());
    EXPECT_NE(logged.back().find("Hello"), std::string::npos) << logged.back();
    // Starting from 7 makes the 0 that comes back a real answer and not a leftover.
    b.param2 = 7;
    EXPECT_EQ(+Call(250, b).param2, 0);
    uint8_t value[256] = "\x05typed";
    const uint32_t valueId = mac::RegisterPointer(value);
    b.param2 = int32_t(valueId);
    const EngineBlock asked = Call(407, b);
    EXPECT_EQ(asked.manyToOne, 0);
    // The proposed text is still in the caller's buffer after the unanswered dialog.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value + 1), value[0]), "typed");
    // No text to show is refused.
    EXPECT_EQ(+Call(249).error, -1);
    EXPECT_EQ(+Call(248).param1, 0);
    mac::UnregisterPointer(id);
    mac::UnregisterPointer(valueId);
    mac::SetDebugMessageHook(nullptr);
}

TEST(PluginServiceRequests, APluginsWindowTakesTheKindAskedForAndBecomesThePort) {
    EngineBlock kind{};
    kind.param1 = 8;
    Call(357, kind);
    EXPECT_EQ(GetNextWindowKind(), 7);
    // The second call shows that a kind set earlier does not linger: 12 turns the 7 back into 0.
    kind.param1 = 12;
    Call(357, kind);
    EXPECT_EQ(GetNextWindowKind(), 0);
    int16_t rect[4] = {40, 50, 240, 350};
    const uint32_t id = mac::RegisterPointer(reinterpret_cast<uint8_t*>(rect));
    EngineBlock b{};
    b.param1 = int32_t(id);
    b.name[0] = 4;
    std::memcpy(b.name + 1, "Mine", 4);
    b.param3 = 1;
    const uint32_t window = Call(379, b).handle;
    mac::UnregisterPointer(id);
    ASSERT_NE(window, 0u);
    EXPECT_TRUE(mac::IsWindow(window));
    EXPECT_EQ(mac::GetWindowFromPort(mac::GetPort()), window);
    // The focusable flag of a window the table does not know is refused.
    EngineBlock unknown{};
    unknown.handle = 0xABCDEF;
    EXPECT_EQ(+Call(419, unknown).error, -1);
    mac::DisposeWindow(window);
}

// ---- a field's text read out of the record cache --------------------------------

TEST(PluginServiceRequests, AFieldsTextBlockIsReadOutLikeAHandle) {
    // The cache zone lives inside this vector, so it is torn down at the end of the test, before
    // the vector goes.
    std::vector<uint8_t> memory(1 << 20);
    ASSERT_TRUE(SetUpCacheZone(memory));
    const Handle block = NewRecordBlock(5, kRecordTextBlockKind);
    ASSERT_TRUE(IsCacheZoneHandle(block));
    // Byte 8E is an accented e in Mac Roman. It is expected back as E9, its Latin-1 code, so the
    // text is converted on the way out and keeps its length of 5.
    std::memcpy(CacheHandleData(block), "Caf\x8E!", 5);
    char out[8] = {};
    const uint32_t id = mac::RegisterPointer(reinterpret_cast<uint8_t*>(out));
    EngineBlock size{};
    // With param1 at 4 the request answers only the text's size, in param4. With 2 it copies the
    // text to the pointer in param3.
    size.param1 = 4;
    size.handle = uint32_t(block);
    EXPECT_EQ(Call(424, size).param4, 5);
    EngineBlock copy = size;
    copy.param1 = 2;
    copy.param3 = int32_t(id);
    // param4 goes in as the 8 bytes of room in out and comes back as the 5 bytes of text.
    copy.param4 = 8;
    EXPECT_EQ(Call(424, copy).param4, 5);
    EXPECT_EQ(std::string(out, 5), "Caf\xE9!");
    mac::UnregisterPointer(id);
    DisposeRecordBlock(block);
    TearDownCacheZone();
}

}  // namespace plugin_service_requests_test
