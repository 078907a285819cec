// The blob value: an empty blob, copies with their own bytes, no order, and
// a blob whose block could not be made.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/toolbox/Memory.h"
#include "toolbox/values/VLong.h"
#include "ui/graphics/VBlob.h"

namespace {

TEST(VBlob, EmptyBlob) {
    VBlob blob;
    EXPECT_EQ(blob.GetSize(), 0u);
    EXPECT_EQ(blob.LockData(), nullptr);
    // The lock before this answered null, and the unlock is still called: a caller may pair the
    // two without checking for an empty blob first.
    blob.UnlockData();
    std::unique_ptr<VValue> copy(blob.Clone());
    ASSERT_TRUE(copy);
    EXPECT_EQ(static_cast<VBlob&>(*copy).GetSize(), 0u);
}

TEST(VBlob, CopiesOwnTheirBytes) {
    const uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    VBlob blob(bytes, sizeof bytes);
    std::unique_ptr<VValue> clone(blob.Clone());
    ASSERT_TRUE(clone);
    auto& copy = static_cast<VBlob&>(*clone);
    ASSERT_EQ(copy.GetSize(), 10u);
    auto* a = static_cast<uint8_t*>(blob.LockData());
    auto* b = static_cast<uint8_t*>(copy.LockData());
    ASSERT_TRUE(a && b);
    // Both blobs are locked at the same time, so two different addresses mean two blocks. Equal
    // bytes alone would not show that: the write of 42 at index 3 must leave the clone's byte
    // there at 3.
    EXPECT_NE(a, b);
    EXPECT_EQ(std::memcmp(a, b, 10), 0);
    a[3] = 42;
    EXPECT_EQ(b[3], 3);
    blob.UnlockData();
    copy.UnlockData();
}

TEST(VBlob, HasKindNineAndNoOrder) {
    const uint8_t byte = 1;
    VBlob blob(&byte, 1);
    EXPECT_EQ(blob.GetValueKind(), kValueKindBlob);
    EXPECT_FALSE(blob.IsComparable());
    EXPECT_EQ(blob.CompareTo(blob, true, -1), kCompareNotComparable);
    EXPECT_EQ(blob.CompareTo(VLong(1), false, -1), kCompareNotComparable);
}

TEST(VBlob, NoBlockNoSize) {
    const uint8_t bytes[4] = {1, 2, 3, 4};
    // Armed before the blob is made, so that the blob's own block is what fails. The size then
    // reads 0 and not the 4 asked for, which keeps size and data in step.
    mac::ScopedAllocationFailure fail(1);
    VBlob blob(bytes, sizeof bytes);
    EXPECT_EQ(blob.GetSize(), 0u);
    EXPECT_EQ(blob.LockData(), nullptr);
}

}  // namespace
