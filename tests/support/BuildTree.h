// Files of the build a test program runs from, found at run time from the
// program's own place. A path compiled in would differ from clone to clone
// and so keep every clone from the objects the compiler cache holds; the
// build folders' CMake files therefore name these files relative to the
// build folder (and the sources relative to it too).
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

namespace test_support {

// The build folder: the nearest folder above the running program that holds
// the build's CMakeCache.txt.
inline std::filesystem::path BuildFolder() {
    std::error_code error;
    std::filesystem::path at = std::filesystem::read_symlink("/proc/self/exe", error).parent_path();
    while (!std::filesystem::exists(at / "CMakeCache.txt", error) && at.has_relative_path()) at = at.parent_path();
    return at;
}

// A file or folder of the build or the sources, named relative to the build
// folder ("apps/q7server/q7server", "../scripts"). A trailing slash stays.
inline std::string InBuild(const std::string& relative) { return (BuildFolder() / relative).string(); }

}  // namespace test_support
