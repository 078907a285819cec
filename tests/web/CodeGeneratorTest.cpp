// Tests of the code generator's closing step: one NUL, a block of exactly
// the text's length, nothing appended after a failed allocation.
#include "web/CodeGenerator.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(CodeGeneratorTest, AnEmptyTextClosesAsOneNulInABlockOfOneByte) {
    CodeGenerator generator;
    ASSERT_NE(generator.GetHandle(), 0u);
    // Nothing was put, so the length goes from 0 to 1 for the NUL alone.
    generator.TerminateText("Proxy", 1);
    EXPECT_EQ(generator.GetLength(), 1);
    EXPECT_EQ(mac::GetHandleSize(generator.GetHandle()), 1);
    EXPECT_EQ(mac::HandleData(generator.GetHandle())[0], 0);
}

TEST(CodeGeneratorTest, TextGrowsAndClosesAtItsLength) {
    CodeGenerator generator;
    const std::string line = "C_TEXT($0)\r";
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(generator.PutBytes(line.data(), int32_t(line.size())));
    // The block is locked before closing to check that cutting it to size leaves the lock state as
    // it was.
    mac::HLock(generator.GetHandle());
    generator.TerminateText("Proxy", 1);
    // The line has 11 bytes, so 300 of them and the NUL make 3301.
    const int32_t length = int32_t(line.size()) * 300 + 1;
    EXPECT_EQ(mac::GetHandleSize(generator.GetHandle()), length);
    EXPECT_EQ(mac::HGetState(generator.GetHandle()) & mac::kHandleLocked, mac::kHandleLocked);
    const char* text = reinterpret_cast<const char*>(mac::HandleData(generator.GetHandle()));
    // strlen stops at the first NUL, so 3300 shows there is none inside the text.
    EXPECT_EQ(std::strlen(text), size_t(length - 1));
    EXPECT_EQ(std::string(text, line.size()), line);
}

TEST(CodeGeneratorTest, NoNulFollowsAFailedAllocation) {
    // Allocation fails only while the generator is constructed; it stays without a block even
    // after allocation works again.
    mac::FailAllAllocations(true);
    CodeGenerator none;
    mac::FailAllAllocations(false);
    EXPECT_EQ(none.GetHandle(), 0u);
    none.TerminateText("Proxy", 1);
    EXPECT_EQ(none.GetLength(), 0);

    CodeGenerator failed;
    ASSERT_TRUE(failed.PutBytes("abc", 3));
    mac::FailAllAllocations(true);
    const std::string big(4096, 'x');
    // The 4096 bytes need a larger block, which is refused; the length stays at the 3 bytes
    // already put, and the failure is remembered so that TerminateText adds no NUL.
    EXPECT_FALSE(failed.PutBytes(big.data(), int32_t(big.size())));
    mac::FailAllAllocations(false);
    EXPECT_TRUE(failed.AllocationFailed());
    failed.TerminateText("Proxy", 1);
    EXPECT_EQ(failed.GetLength(), 3);
    EXPECT_EQ(mac::GetHandleSize(failed.GetHandle()), 3);  // the block is cut all the same
}

}  // namespace
