// Each test of a toolbox program (or of a library over the toolbox alone)
// starts on a fresh toolbox and platform.
#include "platform/os/OsStart.h"
#include "platform/toolbox/ToolboxLayerStart.h"
#include "tests/support/FreshEachTest.h"
#include "toolbox/system/ToolboxStart.h"

namespace {

const bool kFreshToolbox = test_support::ResetBeforeEachTest({&ResetToolbox, &mac::ResetToolboxLayer, &os::ResetOs});

}  // namespace
