// Conversions between the test's native path strings and the path texts the
// toolbox's file classes take, shared by the tests and benchmarks of files
// and archives.
#pragma once

#include <string>

#include "toolbox/files/VPath.h"

namespace test_support {

inline VText Text(const std::string& s) {
    VText t;
    NativeToPathText(s.c_str(), t);
    return t;
}

// Empty when the text is no valid path.
inline std::string Native(const VString& s) {
    char buffer[kMaxPathBytes + 1];
    return PathTextToNative(s, buffer, sizeof buffer) ? std::string(buffer) : std::string();
}

}  // namespace test_support
