// The object root's persistence protocol over streams: the root's own stream
// forms, and the handle and memory-block forms the stream layer installs.
#include "toolbox/streams/ObjectMemoryForms.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"
#include "toolbox/streams/VHandleStream.h"

namespace {

// A long then a word; tag 'VVAL' puts a kind of 3 in front.
class Pair : public VObject {
public:
    int32_t LoadFromStream(VStream& s, int32_t) override {
        fLong = s.GetLong();
        fWord = s.GetWord();
        return s.GetError();
    }
    int32_t SaveToStream(VStream& s, int32_t tag) override {
        if (tag == kTagVVAL) s.PutLong(3);
        s.PutLong(fLong);
        s.PutWord(fWord);
        return s.GetError();
    }
    int32_t fLong = 0;
    int16_t fWord = 0;
};

std::vector<uint8_t> BlockBytes(Handle h) {
    const uint8_t* p = mac::HandleData(h);
    return std::vector<uint8_t>(p, p + mac::GetHandleSize(h));
}

class ObjectMemoryFormsTest : public ::testing::Test {
protected:
    void SetUp() override { InstallObjectMemoryForms(); }
    void TearDown() override { SetObjectMemoryForms(ObjectMemoryForms{}); }
};

TEST(ObjectMemoryForms, WithoutTheStreamLayerTheyAreNotSupported) {
    SetObjectMemoryForms(ObjectMemoryForms{});  // the reset puts the stream layer's back
    Pair p;
    Handle h = 0;
    const uint8_t flat[] = {4, 3, 2, 1, 0xFE, 0xFF};
    EXPECT_EQ(p.SaveToHandle(&h, 0), kErrNotSupported);
    EXPECT_EQ(h, 0u);
    EXPECT_EQ(p.LoadFromHandle(0, 0), kErrNotSupported);
    EXPECT_EQ(p.LoadFromPtr(flat, sizeof flat, 0), kErrNotSupported);
    EXPECT_EQ(p.fLong, 0);
}

TEST_F(ObjectMemoryFormsTest, RootStreamFormsAreNotSupportedAndTouchNothing) {
    VObject o;
    Handle h = 0;
    VHandleStream s(&h);
    ASSERT_EQ(s.OpenWriting(), 0);
    EXPECT_EQ(o.SaveToStream(s, 0), kErrNotSupported);
    EXPECT_EQ(o.LoadFromStream(s, kTagVVAL), kErrNotSupported);
    EXPECT_EQ(s.GetError(), 0);
    EXPECT_EQ(s.GetSize(), 0);
    EXPECT_EQ(s.CloseWriting(true), 0);
    EXPECT_EQ(mac::GetHandleSize(h), 0);
    mac::DisposeHandle(h);

    int32_t out = 5;
    EXPECT_EQ(o.GetExtraData(9, &out), 1);
    EXPECT_EQ(out, 0);
}

TEST_F(ObjectMemoryFormsTest, SaveToHandleAndBack) {
    int32_t before = mac::LiveHandleCount();
    Pair p;
    p.fLong = 0x01020304;
    p.fWord = -2;
    Handle h = 0;
    ASSERT_EQ(p.SaveToHandle(&h, kTagVVAL), 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(BlockBytes(h), (std::vector<uint8_t>{3, 0, 0, 0, 4, 3, 2, 1, 0xFE, 0xFF}));
    EXPECT_FALSE(mac::HGetState(h) & mac::kHandleLocked);

    // An older, longer block is written over from the start and keeps its length.
    Handle longer = mac::NewHandleClear(16);
    ASSERT_EQ(p.SaveToHandle(&longer, 0), 0);
    EXPECT_EQ(BlockBytes(longer), (std::vector<uint8_t>{4, 3, 2, 1, 0xFE, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

    Pair q;
    Handle kept = longer;
    mac::CompactMemory();
    EXPECT_EQ(q.LoadFromHandle(longer, 0), 0);
    EXPECT_EQ(longer, kept);
    EXPECT_EQ(q.fLong, 0x01020304);
    EXPECT_EQ(q.fWord, -2);

    Pair r;
    const uint8_t flat[] = {4, 3, 2, 1, 0xFE, 0xFF};
    EXPECT_EQ(r.LoadFromPtr(flat, sizeof flat, 0), 0);
    EXPECT_EQ(r.fLong, 0x01020304);

    mac::DisposeHandle(h);
    mac::DisposeHandle(longer);
    EXPECT_EQ(mac::LiveHandleCount(), before);
}

TEST_F(ObjectMemoryFormsTest, LoadFromShortDataAnswersEndOfDataAndCloses) {
    int32_t before = mac::LiveHandleCount();
    Handle shortBlock = mac::NewHandleClear(5);
    Pair p;
    EXPECT_EQ(p.LoadFromHandle(shortBlock, 0), kStreamErrEndOfData);
    // Closed: the block is unlocked and can be opened for writing again.
    EXPECT_FALSE(mac::HGetState(shortBlock) & mac::kHandleLocked);
    mac::DisposeHandle(shortBlock);

    const uint8_t three[] = {1, 2, 3};
    EXPECT_EQ(p.LoadFromPtr(three, 3, 0), kStreamErrEndOfData);

    // No handle at all: nothing to read, and nothing left behind.
    EXPECT_EQ(p.LoadFromHandle(0, 0), kStreamErrEndOfData);
    EXPECT_EQ(p.SaveToHandle(nullptr, 0), 0);
    EXPECT_EQ(mac::LiveHandleCount(), before);
}

TEST_F(ObjectMemoryFormsTest, SaveToHandleReportsAGrowthFailure) {
    Pair p;
    Handle h = 0;
    {
        mac::ScopedAllocationFailure fail(2);  // the empty block succeeds, its growth fails
        EXPECT_EQ(p.SaveToHandle(&h, 0), kStreamErrCannotGrow);
    }
    ASSERT_NE(h, 0u);
    EXPECT_EQ(mac::GetHandleSize(h), 0);
    EXPECT_FALSE(mac::HGetState(h) & mac::kHandleLocked);
    mac::DisposeHandle(h);
}

}  // namespace
