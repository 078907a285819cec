// Every test of a program starts on libraries as fresh as at load: before
// each test the libraries the program links are reset, top-down, through
// the same reset functions the start-up sequence uses (ResetSystem). A test
// thus depends on no other test, whatever the order they run in.
//
// A program registers its resets once, from a namespace-scope constant in
// one of its files:
//     const bool kFresh = test_support::ResetBeforeEachTest({&ResetToolbox, ...});
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <vector>

namespace test_support {

using LibraryReset = void (*)();

class FreshEachTest : public ::testing::EmptyTestEventListener {
public:
    explicit FreshEachTest(std::initializer_list<LibraryReset> resets) : fResets(resets) {}
    void OnTestStart(const ::testing::TestInfo&) override {
        for (LibraryReset reset : fResets) reset();
    }

private:
    std::vector<LibraryReset> fResets;
};

// The resets are given top-down; gtest owns the listener.
inline bool ResetBeforeEachTest(std::initializer_list<LibraryReset> resets) {
    ::testing::UnitTest::GetInstance()->listeners().Append(new FreshEachTest(resets));
    return true;
}

}  // namespace test_support
