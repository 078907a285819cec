// Resets the engine, the toolbox and the platform layers before each test of
// a program that links the engine.
#include "engine/core/EngineStart.h"
#include "engine/records/RecordBuffers.h"
#include "platform/os/OsStart.h"
#include "platform/toolbox/ToolboxLayerStart.h"
#include "tests/support/FreshEachTest.h"
#include "toolbox/system/ToolboxStart.h"

namespace {

const bool kFreshEngine = test_support::ResetBeforeEachTest(
    {&ResetEngine, &ResetRecordStorage, &ResetToolbox, &mac::ResetToolboxLayer, &os::ResetOs});

}  // namespace
