// Each painter test starts without the painter module and with no object
// of the drawing layer left.
#include "platform/gdi/Gdi.h"
#include "tests/support/FreshEachTest.h"
#include "ui/graphics/PainterModule.h"

namespace {

void ResetPainters() {
    ReleasePainterModule();
    SetPainterModuleHooks({});
    gdi::ResetGdi();
}

const bool kFreshPainters = test_support::ResetBeforeEachTest({&ResetPainters});

}  // namespace
