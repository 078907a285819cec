// The resource bitmap cache in least form: bitmaps shared by resource id
// while caching is allowed, a bitmap leaving the cache when its last user
// lets go, and the cache's release telling the bitmaps still listed.
#include "ui/graphics/VResBitmapCache.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/TempFolder.h"

namespace {

bool gMayCache = true;

class VResBitmapCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        mac::CreateResourceFile(fPath);
        fFile = mac::OpenResourceFile(fPath);
        ASSERT_GE(fFile, 0);
        // A picture of 100 x 40: its size word, then its frame (0, 0, 40, 100).
        std::vector<uint8_t> picture = {0, 10, 0, 0, 0, 0, 0, 40, 0, 100};
        Handle h = 0;
        ASSERT_EQ(mac::PtrToHand(picture.data(), &h, int32_t(picture.size())), 0);
        mac::AddResourceToFile(h, 0x50494354, 128, reinterpret_cast<const uint8_t*>("\0"));
        SetBitmapCachingTest([] { return gMayCache; });
    }
    void TearDown() override {
        ReleaseResBitmapCache();
        mac::CloseResourceFile(fFile);
    }

    TempFolder fFolder{"bitmaps"};
    std::string fPath = fFolder.Path() + "/Pictures.rsrc";
    int16_t fFile = -1;
};

TEST_F(VResBitmapCacheTest, BitmapsAreSharedWhileTheirUsersHoldThem) {
    EXPECT_EQ(GetCachedResBitmap(129), nullptr);  // no such picture
    VCachedBitmap* first = GetCachedResBitmap(128);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->GetWidth(), 100);
    EXPECT_EQ(first->GetHeight(), 40);
    EXPECT_TRUE(first->IsCached());
    EXPECT_EQ(GetCachedResBitmap(128), first);
    EXPECT_EQ(first->GetReferenceCount(), 2);
    first->Release();
    first->Release();  // the last user: it leaves the cache
    EXPECT_EQ(GetResBitmapCache()->CountBitmaps(), 0);
    // Not allowed to cache: each call makes a bitmap of its own.
    gMayCache = false;
    VCachedBitmap* a = GetCachedResBitmap(128);
    VCachedBitmap* b = GetCachedResBitmap(128);
    EXPECT_NE(a, b);
    EXPECT_FALSE(a->IsCached());
    a->Release();
    b->Release();
    gMayCache = true;
}

TEST_F(VResBitmapCacheTest, TheReleaseOfTheCacheLeavesItsBitmapsToTheirUsers) {
    ReleaseResBitmapCache();  // none made yet: nothing happens
    VCachedBitmap* kept = GetCachedResBitmap(128);
    ASSERT_NE(kept, nullptr);
    VResBitmapCache* cache = GetResBitmapCache();
    ReleaseResBitmapCache();
    EXPECT_FALSE(kept->IsCached());
    kept->Release();
    SetBitmapCachingTest([] { return gMayCache; });
    EXPECT_NE(GetResBitmapCache(), nullptr);  // made again on first use
    (void)cache;
}

}  // namespace
