// Each test of the interpreter starts on a fresh interpreter, dispatcher,
// method cache, language runtime, engine, toolbox and platform.
#include "design/environment/MethodTokens.h"
#include "engine/core/EngineStart.h"
#include "language/dispatch/CommandDispatcher.h"
#include "language/interpreter/Interpreter.h"
#include "language/parser/LanguageStart.h"
#include "platform/os/OsStart.h"
#include "platform/toolbox/ToolboxLayerStart.h"
#include "tests/support/FreshEachTest.h"
#include "toolbox/system/ToolboxStart.h"

namespace {

const bool kFreshInterpreter = test_support::ResetBeforeEachTest(
    {&design::DropMethodTokens, &lang::ResetInterpreter, &lang::ResetDispatcher, &lang::ResetLanguage, &ResetEngine,
     &ResetToolbox, &mac::ResetToolboxLayer, &os::ResetOs});

}  // namespace
