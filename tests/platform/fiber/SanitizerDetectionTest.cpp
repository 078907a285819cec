// AddressSanitizer as the fibers see it: in this build as GCC says it, and
// under clang (where clang++ is installed) through its own test, which
// defines no __SANITIZE_ADDRESS__: the fiber header compiled by clang with
// and without the sanitizer announces its switches exactly when it runs.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/fiber/Fiber.h"
#include "platform/os/Sanitizers.h"
#include "tests/support/BuildTree.h"

namespace {

TEST(SanitizerDetection, ThisBuildIsSeenAsItsCompilerSaysIt) {
#if defined(__SANITIZE_ADDRESS__)
    constexpr bool kSanitized = true;
#else
    constexpr bool kSanitized = false;
#endif
#if defined(Q7_ADDRESS_SANITIZER) && defined(Q7_FIBER_ASAN)
    constexpr bool kSeen = true;
#else
    constexpr bool kSeen = false;
#endif
    EXPECT_EQ(kSeen, kSanitized);
}

// Compiles a unit of the fiber header with clang++, asserting in it that
// the sanitizer is seen or not; true when it compiles.
bool ClangSees(bool sanitized, const std::filesystem::path& unit) {
    const std::string command = std::string("clang++ -std=c++20 -fsyntax-only ") +
                                (sanitized ? "-fsanitize=address -DQ7_EXPECT_SEEN=1 " : "-DQ7_EXPECT_SEEN=0 ") +
                                "-I'" + test_support::InBuild(Q7_SOURCE_DIR) + "' '" + unit.string() + "' 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

TEST(SanitizerDetection, ClangsSanitizerIsSeenThroughItsOwnTest) {
    if (std::system("command -v clang++ >/dev/null 2>&1") != 0) GTEST_SKIP() << "no clang++ here";
    const std::filesystem::path unit =
        std::filesystem::temp_directory_path() / ("q7-sanitizer-" + std::to_string(getpid()) + ".cpp");
    {
        std::ofstream out(unit);
        out << "#include \"platform/fiber/Fiber.h\"\n"
               "#if Q7_EXPECT_SEEN\n"
               "#if !defined(Q7_ADDRESS_SANITIZER) || !defined(Q7_FIBER_ASAN)\n"
               "#error the sanitizer is not seen\n"
               "#endif\n"
               "#elif defined(Q7_ADDRESS_SANITIZER) || defined(Q7_FIBER_ASAN)\n"
               "#error a sanitizer is seen without one\n"
               "#endif\n";
    }
    EXPECT_TRUE(ClangSees(true, unit));
    EXPECT_TRUE(ClangSees(false, unit));
    std::filesystem::remove(unit);
}

}  // namespace
