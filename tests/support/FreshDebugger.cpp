// Each test of the debugger starts on a fresh debugger and everything below.
#include "design/debugger/DebuggerStart.h"
#include "engine/core/EngineStart.h"
#include "language/parser/LanguageStart.h"
#include "platform/os/OsStart.h"
#include "platform/toolbox/ToolboxLayerStart.h"
#include "tests/support/FreshEachTest.h"
#include "toolbox/system/ToolboxStart.h"

namespace {

const bool kFreshDebugger = test_support::ResetBeforeEachTest(
    {&ResetDebugger, &lang::ResetLanguage, &ResetEngine, &ResetToolbox, &mac::ResetToolboxLayer, &os::ResetOs});

}  // namespace
