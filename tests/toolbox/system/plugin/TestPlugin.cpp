// A tiny shared library that the library loader's tests load and call.
#include <cstdint>

extern "C" int32_t q7_test_plugin_add(int32_t a, int32_t b) { return a + b; }
