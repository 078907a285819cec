// The object root: copy warnings and reference counting. Its persistence
// forms are tested with the streams they run on (tests/toolbox/streams).
#include "toolbox/objects/VObject.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/toolbox/DebugMessage.h"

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

// A derived object with a member; it defines no copying of its own.
class Plain : public VObject {
public:
    int32_t fLong = 0;
};

const char kCopyText[] = "Warning !!!\nUse of default copy construcutor\nPlease fix this situation as soon as possible";
const char kAssignText[] = "Warning !!!\nUse of default = operator\nPlease fix this situation as soon as possible";
const char kCompareText[] = "Warning !!!\nUse of default == operator\nPlease fix this situation as soon as possible";

TEST(VObject, CopyAssignAndCompareWarnEachTime) {
    static_assert(sizeof(kCopyText) - 1 == 90 && sizeof(kAssignText) - 1 == 83 && sizeof(kCompareText) - 1 == 84);
    MessageLog log;
    Plain a;
    a.fLong = 7;
    Plain b(a);  // derived copies chain to the root's
    Plain c;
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
