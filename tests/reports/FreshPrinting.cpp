// Each test of the print session starts on a fresh toolbox (its font
// records among it), drawing layer, toolbox layer and operating system;
// after the last one the font records are freed while the toolbox layer
// that holds their blocks still stands (the leak check runs after it is
// gone).
#include <gtest/gtest.h>

#include "platform/gdi/Gdi.h"
#include "platform/os/OsStart.h"
#include "platform/toolbox/ToolboxLayerStart.h"
#include "tests/support/FreshEachTest.h"
#include "toolbox/system/ToolboxStart.h"
#include "toolbox/system/VFontList.h"

namespace {

class FontRecordsFreedAtTheEnd : public ::testing::EmptyTestEventListener {
    void OnTestProgramEnd(const ::testing::UnitTest&) override { FreeFontList(); }
};

const bool kFontRecordsFreed = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FontRecordsFreedAtTheEnd);
    return true;
}();
const bool kFreshPrinting =
    test_support::ResetBeforeEachTest({&ResetToolbox, &gdi::ResetGdi, &mac::ResetToolboxLayer, &os::ResetOs});

}  // namespace
