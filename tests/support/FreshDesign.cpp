// Each test of the design environment starts on a fresh design environment
// and everything below.
#include "design/environment/ResourceStringRefs.h"
#include "engine/core/EngineStart.h"
#include "language/parser/LanguageStart.h"
#include "platform/os/OsStart.h"
#include "platform/toolbox/ToolboxLayerStart.h"
#include "tests/support/FreshEachTest.h"
#include "toolbox/system/ToolboxStart.h"

namespace {

const bool kFreshDesign = test_support::ResetBeforeEachTest(
    {&ResetDesign, &lang::ResetLanguage, &ResetEngine, &ResetToolbox, &mac::ResetToolboxLayer, &os::ResetOs});

}  // namespace
