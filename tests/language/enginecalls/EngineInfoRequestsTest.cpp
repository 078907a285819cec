// The package, process and web-slot requests through the executor: the
// last of two packages sharing an id, the package list out of range, the
// process list, and the web time-out kept in its slot.
#include <gtest/gtest.h>

#include <cstring>

#include "database/packages/PackageTable.h"
#include "engine/objects/EngineBinding.h"
#include "engine/process/Scheduler.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/WebSlots.h"
#include "tests/support/DialogFixtures.h"

namespace engine_info_requests_test {

// Only param1 is filled in. The frame ends with this function, so the block goes back as a copy
// and each call starts from a fresh one.
EngineBlock Call(int16_t request, int32_t param1 = 0) {
    EngineFrame frame;
    frame.block.param1 = param1;
    ExecuteEngineCall(request, &frame.block);
    return frame.block;
}

// Builds the Pascal form of the name, a length byte followed by the text, so a name may have at
// most 31 bytes. The result is the entry number in the package table, not the id.
int16_t AddTestPackage(const char* name, int16_t id) {
    uint8_t pascal[32] = {};
    pascal[0] = uint8_t(std::strlen(name));
    std::memcpy(pascal + 1, name, pascal[0]);
    uint8_t reference[262] = {};
    return packages::AddPackage(pascal, reference, -1, id, 0, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0);
}

class EngineInfoRequests : public ::testing::Test {
protected:
    // The package table outlives a test, so it is emptied here; otherwise ids 40 and 41 would
    // still be found by the next one.
    void TearDown() override { packages::ResetPackageTable(); }
};

TEST_F(EngineInfoRequests, FindPackageAnswersTheLastOfTwoWithTheSameId) {
    const int16_t first = AddTestPackage("First", 40);
    const int16_t other = AddTestPackage("Other", 41);
    const int16_t second = AddTestPackage("Second", 40);
    ASSERT_TRUE(first > 0 && other > 0 && second > first);
    EXPECT_EQ(Call(64, 40).param2, second);
    // The high word is ignored: 0x10000 | 41 is 65577, yet the search is for id 41.
    EXPECT_EQ(Call(64, 0x10000 | 41).param2, other);
    EXPECT_EQ(Call(64, 77).param2, 0);
    const uint32_t noHandle = Call(64, 77).handle;  // a packed field: read by value
    EXPECT_EQ(noHandle, 0u);
    // Request 169 takes the entry number that 64 answered and gives the id back in param1.
    const EngineBlock info = Call(169, second);
    const int32_t id = info.param1;
    EXPECT_EQ(id, 40);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(info.name + 1), info.name[0]), "Second");
    const EngineBlock none = Call(169, 0);
    EXPECT_EQ(none.name[0], 0);
    const int32_t noneEntry = none.param2;
    EXPECT_EQ(noneEntry, 0);
    const uint32_t noneHandle = none.handle;
    EXPECT_EQ(noneHandle, 0u);
}

TEST_F(EngineInfoRequests, TheWebTimeOutIsKeptAndZeroRemovesIt) {
    EXPECT_EQ(Call(177, -1).param2, 0);
    Call(177, 30);
    // The time-out is stored in ticks, 60 to the unit: 30 becomes 1800, and asking with -1 divides
    // it back to 30 without changing it.
    EXPECT_EQ(CurrentWebSlots().timeoutTicks, 30 * 60);
    EXPECT_EQ(Call(177, -1).param2, 30);
    Call(177, 0);
    EXPECT_EQ(Call(177, -1).param2, 0);
    EXPECT_EQ(CurrentWebSlots().timeoutTicks, kNoWebTimeout);
}

TEST_F(EngineInfoRequests, ProcessInfoOutOfRangeLeavesTheBlock) {
    EngineFrame frame;
    // Five past the count is out of range however many processes run, and the 123 shows whether
    // param2 was written.
    frame.block.param1 = GetProcessCount() + 5;
    frame.block.param2 = 123;
    ExecuteEngineCall(94, &frame.block);
    EXPECT_EQ(frame.block.param2, 123);
    EXPECT_EQ(Call(535).param1, 2);
}

}  // namespace engine_info_requests_test
