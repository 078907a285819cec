// The engine object layer bound to the executor: its requests run through
// both, and the engine object's design file comes from this folder.
#include <gtest/gtest.h>

#include "engine/objects/EngineBinding.h"
#include "engine/objects/VEngine.h"
#include "engine/resources/VDesignResFile.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/EngineCallsStart.h"

namespace {

TEST(LayerThroughExecutor, TheBoundLayersRequestsReachTheExecutor) {
    StartEngineCalls();
    BindEngineLayerToExecutor(1033);
    ASSERT_TRUE(IsEngineLayerBound());
    EXPECT_EQ(GetEngineCallback(), &ExecuteEngineCall);
    VEngine* engine = GetLayerEngine();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->GetVersion(), kEngineVersion);
    EXPECT_EQ(engine->GetCurrentProcessNumber(), 0);
    EXPECT_EQ(engine->GetPlatformInterface(), -1);  // outside a process
    auto* design = dynamic_cast<VDesignResFile*>(engine->GetDesignResourceFile());
    ASSERT_NE(design, nullptr);
    EXPECT_FALSE(design->IsOpen());  // no structure open
    EngineFrame frame;
    SendEngineRequest(-505, frame.block);
    EXPECT_EQ(+frame.block.error, kEngineCallUnknown);
    ResetEngineCalls();
    EXPECT_FALSE(IsEngineLayerBound());
}

}  // namespace
