// Each painter test starts without the painter module and with no object
// of the drawing layer left; after the last one the font records the
// painters found are freed while the toolbox layer that holds their blocks
// still stands (the leak check runs after it is gone).
#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "tests/support/FreshEachTest.h"
#include "toolbox/system/VFontList.h"
#include "ui/graphics/PainterModule.h"

namespace {

void ResetPainters() {
    ReleasePainterModule();
    SetPainterModuleHooks({});
    gdi::ResetGdi();
}

class FontRecordsFreedAtTheEnd : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest&) override { FreeFontList(); }
};

const bool kFreshPainters = test_support::ResetBeforeEachTest({&ResetPainters});
const bool kFontRecordsFreed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FontRecordsFreedAtTheEnd);
    return true;
}();

}  // namespace
