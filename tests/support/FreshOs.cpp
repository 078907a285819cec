// Each test of a program that links only the operating-system layer (and
// the fibers over it) starts on a fresh one.
#include "platform/os/OsStart.h"
#include "tests/support/FreshEachTest.h"

namespace {

const bool kFreshOs = test_support::ResetBeforeEachTest({&os::ResetOs});

}  // namespace
