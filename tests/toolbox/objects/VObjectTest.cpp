// The object root: copy warnings, the persistence wrappers over handles and
// memory blocks, and reference counting.
#include "toolbox/objects/VObject.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/streams/VHandleStream.h"

namespace {

// Collects the debugging messages shown while it lives.
class MessageLog {
public:
    MessageLog() {
        fOld = mac::SetDebugMessageHook([this](std::string_view t) { fTexts.emplace_back(t); });
    }
    ~MessageLog() { mac::SetDebugMessageHook(fOld); }
    std::vector<std::string> fTexts;

private:
    mac::DebugMessageHook fOld;
};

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

std::vector<uint8_t> Bytes(Handle h) {
    const uint8_t* p = mac::HandleData(h);
    return std::vector<uint8_t>(p, p + mac::GetHandleSize(h));
}

const char kCopyText[] = "Warning !!!\nUse of default copy construcutor\nPlease fix this situation as soon as possible";
const char kAssignText[] = "Warning !!!\nUse of default = operator\nPlease fix this situation as soon as possible";
const char kCompareText[] = "Warning !!!\nUse of default == operator\nPlease fix this situation as soon as possible";

TEST(VObject, CopyAssignAndCompareWarnEachTime) {
    static_assert(sizeof(kCopyText) - 1 == 90 && sizeof(kAssignText) - 1 == 83 && sizeof(kCompareText) - 1 == 84);
    MessageLog log;
    Pair a;
    a.fLong = 7;
    Pair b(a);  // derived copies chain to the root's
    Pair c;
    c = a;  // the implicit assignment chains too, and copies the members
    EXPECT_FALSE(a == a);
    VObject root;
    VObject rootCopy(root);
    EXPECT_FALSE(rootCopy == root);
    ASSERT_EQ(log.fTexts.size(), 5u);
    EXPECT_EQ(log.fTexts[0], kCopyText);
    EXPECT_EQ(log.fTexts[1], kAssignText);
    EXPECT_EQ(log.fTexts[2], kCompareText);
    EXPECT_EQ(log.fTexts[3], kCopyText);
    EXPECT_EQ(log.fTexts[4], kCompareText);
}

TEST(VObject, RootStreamFormsAreNotSupportedAndTouchNothing) {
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

TEST(VObject, SaveToHandleAndBack) {
    int32_t before = mac::LiveHandleCount();
    Pair p;
    p.fLong = 0x01020304;
    p.fWord = -2;
    Handle h = 0;
    ASSERT_EQ(p.SaveToHandle(&h, kTagVVAL), 0);
    ASSERT_NE(h, 0u);
    EXPECT_EQ(Bytes(h), (std::vector<uint8_t>{3, 0, 0, 0, 4, 3, 2, 1, 0xFE, 0xFF}));
    EXPECT_FALSE(mac::HGetState(h) & mac::kHandleLocked);

    // An older, longer block is written over from the start and keeps its length.
    Handle longer = mac::NewHandleClear(16);
    ASSERT_EQ(p.SaveToHandle(&longer, 0), 0);
    EXPECT_EQ(Bytes(longer), (std::vector<uint8_t>{4, 3, 2, 1, 0xFE, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));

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

TEST(VObject, LoadFromShortDataAnswersEndOfDataAndCloses) {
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

TEST(VObject, SaveToHandleReportsAGrowthFailure) {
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

class Counted : public VObject, public IRefCountable {
public:
    explicit Counted(int* deaths) : fDeaths(deaths) {}
    ~Counted() override {
        seenCount = GetRefCount();
        ++*fDeaths;
    }
    static inline int32_t seenCount = 0;

private:
    int* fDeaths;
};

TEST(IRefCountable, LastReleaseDestroys) {
    int deaths = 0;
    auto* once = new Counted(&deaths);
    EXPECT_EQ(once->GetRefCount(), 1);
    once->Release();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(Counted::seenCount, 1);  // destruction sees the count before the call

    auto* twice = new Counted(&deaths);
    twice->Retain();
    EXPECT_EQ(twice->GetRefCount(), 2);
    twice->Release();
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(twice->GetRefCount(), 1);
    twice->Release();
    EXPECT_EQ(deaths, 2);
}

}  // namespace
