// Each test of a drawing-layer program starts with no object of the layer
// left and on a fresh toolbox layer and operating-system layer.
#include "platform/gdi/Gdi.h"
#include "platform/os/OsStart.h"
#include "platform/toolbox/ToolboxLayerStart.h"
#include "tests/support/FreshEachTest.h"

namespace {

const bool kFreshGdi = test_support::ResetBeforeEachTest({&gdi::ResetGdi, &mac::ResetToolboxLayer, &os::ResetOs});

}  // namespace
