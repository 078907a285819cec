// The recording engine of the object layer's tests lives with the shared
// test helpers now; this name stays for the tests that include it here.
#pragma once

#include "tests/support/RecordingEngine.h"
