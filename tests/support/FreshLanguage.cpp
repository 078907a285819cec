// Each test of an engine or language program starts on a fresh language
// runtime, engine, toolbox and platform.
#include "engine/core/EngineStart.h"
#include "language/parser/LanguageStart.h"
#include "platform/os/OsStart.h"
#include "platform/toolbox/ToolboxLayerStart.h"
#include "tests/support/FreshEachTest.h"
#include "toolbox/system/ToolboxStart.h"

namespace {

const bool kFreshLanguage = test_support::ResetBeforeEachTest(
    {&lang::ResetLanguage, &ResetEngine, &ResetToolbox, &mac::ResetToolboxLayer, &os::ResetOs});

}  // namespace
