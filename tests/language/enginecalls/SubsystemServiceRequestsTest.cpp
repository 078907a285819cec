// The requests answered by later subsystems through the executor's hooks:
// the web server's start and stop, the About box and the two picture
// services. Without a hook each answers -1; a start that leaves the web
// server stopped, or a handle that holds no picture, answers -1 too.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "engine/objects/EngineBinding.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "tests/support/DialogFixtures.h"

namespace {

struct Calls {
    int starts = 0, stops = 0, abouts = 0;
    bool startWorks = false;
    uint32_t converted = 0;
    uint32_t target = 0, subformat = 0;
};
Calls gCalls;

EngineBlock Send(int16_t request, uint32_t handle = 0, int32_t param2 = 0, int32_t param3 = 0) {
    EngineFrame frame;
    frame.block.handle = handle;
    frame.block.param1 = 99;
    frame.block.param2 = param2;
    frame.block.param3 = param3;
    ExecuteEngineCall(request, &frame.block);
    return frame.block;
}

class SubsystemServiceRequests : public ::testing::Test {
protected:
    void TearDown() override { SetEngineCallHooks(EngineCallHooks()); }
    static void InstallHooks() {
        gCalls = Calls{};
        EngineCallHooks hooks;
        hooks.startWebServer = [] {
            ++gCalls.starts;
            return gCalls.startWorks;
        };
        hooks.stopWebServer = [] { ++gCalls.stops; };
        hooks.showAbout = [] {
            ++gCalls.abouts;
            return false;
        };
        hooks.convertPicture = [](uint32_t picture, uint32_t target, uint32_t subformat) {
            gCalls.target = target;
            gCalls.subformat = subformat;
            return picture == 5 ? gCalls.converted : 0u;
        };
        hooks.repairPicture = [](uint32_t picture, bool* changed) {
            *changed = false;
            return picture == 5;
        };
        SetEngineCallHooks(hooks);
    }
};

TEST_F(SubsystemServiceRequests, WithoutTheirSubsystemsTheyAnswerMinusOne) {
    SetEngineCallHooks(EngineCallHooks());
    for (const int16_t request : {172, 173, 220, 254, 562}) {
        const EngineBlock b = Send(int16_t(-request), 5);
        EXPECT_EQ(+b.error, -1) << request;
    }
    EXPECT_EQ(+Send(-254, 5).param1, 0);
}

TEST_F(SubsystemServiceRequests, TheyReachTheirSubsystemsAndAFailureNeverReadsAsSuccess) {
    InstallHooks();
    EXPECT_EQ(+Send(-172).error, -1);  // the server did not start
    gCalls.startWorks = true;
    EXPECT_EQ(+Send(172).error, 0);
    EXPECT_EQ(gCalls.starts, 2);
    EXPECT_EQ(+Send(-173).error, 0);
    EXPECT_EQ(gCalls.stops, 1);
    EXPECT_EQ(+Send(-220).error, 0);  // a refused box tells only the box
    EXPECT_EQ(gCalls.abouts, 1);
    gCalls.converted = 321;
    EngineBlock b = Send(-254, 5, 0x5154494D, 0x50494354);
    EXPECT_EQ(+b.error, 0);
    EXPECT_EQ(+b.param1, 321);
    EXPECT_EQ(gCalls.target, 0x5154494Du);
    EXPECT_EQ(gCalls.subformat, 0x50494354u);
    EXPECT_EQ(+Send(-254, 6, 0x454D4620).param1, 0);
    EXPECT_EQ(+Send(-562, 5).error, 0);
    EXPECT_EQ(+Send(-562, 6).error, -1);
}

std::string NameOf(const EngineBlock& b) { return std::string(reinterpret_cast<const char*>(b.name + 1), b.name[0]); }

// 335 names the running program, 411 the folder of the structure file with
// its separator at the end; without a structure 411 answers -1.
TEST(PathRequests, TheProgramAndTheStructureFolderAreNamed) {
    char self[4096] = {};
    ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
    const EngineBlock program = Send(-335);
    EXPECT_EQ(+program.error, 0);
    EXPECT_EQ(NameOf(program), std::string(self));
    const EngineBlock none = Send(-411);
    EXPECT_EQ(+none.error, -1);
    EXPECT_EQ(+none.name[0], 0);
    test_support::StructureWithForms structure;
    ASSERT_TRUE(structure.Ok());
    const EngineBlock folder = Send(-411);
    EXPECT_EQ(+folder.error, 0);
    const std::string path = NameOf(folder);
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path.back(), '/');
    EXPECT_EQ(::access((path + "Dialogs.Q7B").c_str(), F_OK), 0) << path;
}

}  // namespace
