// Each test of a platform program starts on a fresh toolbox layer and
// operating-system layer.
#include "platform/os/OsStart.h"
#include "platform/toolbox/ToolboxLayerStart.h"
#include "tests/support/FreshEachTest.h"

namespace {

const bool kFreshPlatform = test_support::ResetBeforeEachTest({&mac::ResetToolboxLayer, &os::ResetOs});

}  // namespace
