// Each test of a program over the engine-call executor starts on a fresh
// executor, language runtime, engine, toolbox and platform.
#include "engine/core/EngineStart.h"
#include "language/enginecalls/EngineCallsStart.h"
#include "language/parser/LanguageStart.h"
#include "platform/os/OsStart.h"
#include "platform/toolbox/ToolboxLayerStart.h"
#include "tests/support/FreshEachTest.h"
#include "toolbox/system/ToolboxStart.h"

namespace {

const bool kFreshEngineCalls = test_support::ResetBeforeEachTest(
    {&ResetEngineCalls, &lang::ResetLanguage, &ResetEngine, &ResetToolbox, &mac::ResetToolboxLayer, &os::ResetOs});

}  // namespace
