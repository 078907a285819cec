// Each test of a program over the whole system starts on a system as fresh
// as at load, through the system's own reset sequence.
#include "server/SystemStart.h"
#include "tests/support/FreshEachTest.h"

namespace {

const bool kFreshSystem = test_support::ResetBeforeEachTest({&ResetSystem});

}  // namespace
