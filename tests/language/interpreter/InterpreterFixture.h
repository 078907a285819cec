// The interpreter's tests: methods written as text and run in engine
// processes by the shared method runner, under this folder's namespace.
#pragma once

#include "forms/misc/ValueOperators.h"  // the runner installs the value operators
#include "tests/support/MethodRunner.h"

namespace interpreter_test {
using namespace method_runner;
}  // namespace interpreter_test
