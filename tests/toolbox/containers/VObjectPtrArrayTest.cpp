// Tests of the object pointer array: owned removal and its stream form, which
// must refuse bad headers and counts and change nothing on a damaged stream.
#include "toolbox/containers/VObjectPtrArray.h"

#include <gtest/gtest.h>

#include <vector>

#include "toolbox/containers/VHandleStreamVIT.h"

namespace {

// Tests an array of object pointers with an element that streams a single long, while ElemArray
// supplies the creation, kind and version of elements. The stream form is the negated version, a
// count and the elements, each preceded by its kind in a typed array. Tests compare exact bytes,
// then feed in damaged streams and simulated failures to see what the array holds afterwards. The
// fixture compares live elements and memory handles around each test, so a leak shows up in
// TearDown.
struct Elem : VStreamableObject {
    static inline int live = 0;
    explicit Elem(int32_t v = 0) : value(v) { ++live; }
    ~Elem() override { --live; }
    int32_t ReadFromVIT(VStreamVIT& s, int32_t) override { return s.ReadLong(&value); }
    int32_t WriteToVIT(VStreamVIT& s) override { return s.WriteLong(&value); }
    int32_t value;
};

constexpr int32_t kElemKind = 7;

class ElemArray : public VObjectPtrArray {
public:
    ElemArray(bool owns, bool typed, int32_t acceptFrom = 1)
        : VObjectPtrArray(1, owns, typed), fAcceptFrom(acceptFrom) {}
    VObject* NewElement(int32_t kind) override {
        // A typed array asks for the kind read from the stream, an untyped one for 0. The null for
        // another kind makes reading fail with -108.
        return kind == (HasTypedItems() ? kElemKind : 0) ? new Elem : nullptr;
    }
    int32_t GetElementKind(VObject*) override { return kElemKind; }
    // Writes fAcceptFrom and accepts that version or a later one.
    bool GetStreamVersion(int32_t* version) override {
        // The parameter carries the stream's version in and this array's version out, so the
        // comparison has to come before the overwrite; afterwards it would accept everything.
        bool accepted = *version >= fAcceptFrom;
        *version = fAcceptFrom;
        return accepted;
    }
    // Values of the elements, in order.
    std::vector<int32_t> Values() const {
        std::vector<int32_t> v;
        // The cast is valid only while the array holds Elem objects, and a null element would be
        // dereferenced here.
        for (int32_t i = 0; i < GetCount(); ++i) v.push_back(static_cast<Elem*>(GetObject(i))->value);
        return v;
    }

private:
    int32_t fAcceptFrom;
};

std::vector<uint8_t> Bytes(const VHandleStreamVIT& s) {
    const uint8_t* p = s.GetData().GetData();
    return std::vector<uint8_t>(p, p + s.GetSize());
}

void Load(VHandleStreamVIT& s, const std::vector<uint8_t>& bytes) {
    Handle h = 0;
    mac::PtrToHand(bytes.data(), &h, int32_t(bytes.size()));
    // The stream takes over the handle: no test disposes of it, yet TearDown expects the handle
    // count to be back where it was.
    s.SetHandle(h);
}

class VObjectPtrArrayTest : public ::testing::Test {
protected:
    void SetUp() override {
        Elem::live = 0;
        fHandles = mac::LiveHandleCount();
    }
    void TearDown() override {
        // TearDown runs after the locals of the test body are gone, so arrays and streams have
        // already released what they own.
        EXPECT_EQ(Elem::live, 0);
        EXPECT_EQ(mac::LiveHandleCount(), fHandles);
    }
    int32_t fHandles = 0;
};

TEST_F(VObjectPtrArrayTest, OwningRemovalDeletesOnlyExistingItems) {
    ElemArray a(true, false);
    for (int32_t v : {1, 2, 3}) a.AddObject(new Elem(v));
    // The range is a start and a count. Ten is cut at the end of the array, so just the elements 2
    // and 3 are deleted.
    a.DeleteRange(1, 10);
    EXPECT_EQ(Elem::live, 1);
    EXPECT_EQ(a.Values(), (std::vector<int32_t>{1}));
    a.AddObject(new Elem(4));
    a.DeleteAt(0);
    EXPECT_EQ(a.Values(), (std::vector<int32_t>{4}));
    a.AddObject(new Elem(5));
    a.Clear();
    EXPECT_EQ(Elem::live, 0);
    a.AddObject(new Elem(6));  // the destructor deletes it
}

TEST_F(VObjectPtrArrayTest, NonOwningArrayLeavesObjectsAlone) {
    // This object is a local variable, so a delete by the array would be invalid; the array must
    // leave it alone through all three ways of letting go.
    Elem e(1);
    {
        ElemArray a(false, false);
        a.AddObject(&e);
        a.DeleteAt(0);
        a.AddObject(&e);
        a.Clear();
        a.AddObject(&e);
    }
    EXPECT_EQ(Elem::live, 1);
}

TEST_F(VObjectPtrArrayTest, StreamFormRoundTripsByteExact) {
    ElemArray a(true, true);
    a.AddObject(new Elem(0x11223344));
    a.AddObject(new Elem(-5));
    VHandleStreamVIT s;
    ASSERT_EQ(a.WriteToVIT(s), 0);
    // Values are stored low byte first. Each element is its kind 7 followed by its value, so -5
    // ends the stream as FB FF FF FF.
    const std::vector<uint8_t> expected = {
        0xFF, 0xFF, 0xFF, 0xFF,  // minus the version 1
        0x02, 0x00, 0x00, 0x00,  // count
        0x07, 0x00, 0x00, 0x00, 0x44, 0x33, 0x22, 0x11, 0x07, 0x00, 0x00, 0x00, 0xFB, 0xFF, 0xFF, 0xFF,
    };
    EXPECT_EQ(Bytes(s), expected);

    VHandleStreamVIT in;
    Load(in, expected);
    ElemArray b(true, true);
    b.AddObject(new Elem(99));  // replaced by what is read
    ASSERT_EQ(b.ReadFromVIT(in, 0), 0);
    EXPECT_EQ(b.Values(), (std::vector<int32_t>{0x11223344, -5}));
    VHandleStreamVIT again;
    ASSERT_EQ(b.WriteToVIT(again), 0);
    EXPECT_EQ(Bytes(again), expected);
}

TEST_F(VObjectPtrArrayTest, HandleHelpersRoundTripWithTheHeader) {
    ElemArray a(true, false, 2);
    a.AddObject(new Elem(3));
    Handle h = 0;
    ASSERT_EQ(WriteStreamableToHandle(&a, &h), 0);
    ASSERT_NE(h, 0u);
    // The helper puts four bytes in front of the array's own form. Then come -2 for version 2, the
    // count 1 and the value 3, with no kind because the array is untyped.
    const std::vector<uint8_t> expected = {0, 0, 5, 0, 0xFE, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 3, 0, 0, 0};
    ASSERT_EQ(mac::GetHandleSize(h), int32_t(expected.size()));
    EXPECT_EQ(std::vector<uint8_t>(mac::HandleData(h), mac::HandleData(h) + expected.size()), expected);

    ElemArray b(true, false, 2);
    EXPECT_EQ(ReadStreamableFromHandle(&b, h), 0);
    EXPECT_EQ(b.Values(), (std::vector<int32_t>{3}));
    ASSERT_TRUE(mac::IsValidHandle(h));  // still the caller's
    EXPECT_EQ(mac::GetHandleSize(h), int32_t(expected.size()));
    ElemArray newer(true, false, 3);  // refuses version 2
    EXPECT_EQ(ReadStreamableFromHandle(&newer, h), -1);
    mac::DisposeHandle(h);
}

TEST_F(VObjectPtrArrayTest, BadStreamsAreRefusedAndChangeNothing) {
    struct Case {
        const char* what;
        bool typed;
        int32_t acceptFrom;
        std::vector<uint8_t> bytes;
        int32_t expected;
    };
    // Implausible headers and counts give -1 before elements are read, running out of bytes gives
    // -39, and an unknown kind gives -108. The lowest header has no positive 32-bit counterpart to
    // serve as a version. E8 03 is a count of 1000 with four bytes left. Two typed elements need
    // eight bytes for their kinds alone, but six remain.
    const Case cases[] = {
        {"positive header", false, 1, {3, 0, 0, 0, 1, 0}, -1},
        {"zero header", false, 1, {0, 0, 0, 0, 0, 0, 0, 0}, -1},
        {"lowest header", false, 1, {0, 0, 0, 0x80, 0, 0, 0, 0}, -1},
        {"version refused", false, 4, {0xFD, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, -1},
        {"negative count", false, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1},
        {"count beyond the bytes", false, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xE8, 0x03, 0, 0, 1, 2, 3, 4}, -1},
        {"huge count", true, 1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 7, 0, 0, 0}, -1},
        {"typed count beyond the bytes", true, 1, {0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 7, 0, 0, 0, 1, 0}, -1},
        {"short header", false, 1, {0xFF, 0xFF}, -39},
        {"truncated element", false, 1, {0xFF, 0xFF, 0xFF, 0xFF, 2, 0, 0, 0, 1, 0, 0, 0, 2, 0}, -39},
        {"unknown kind", true, 1, {0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0, 8, 0, 0, 0}, -108},
    };
    for (const Case& c : cases) {
        ElemArray a(true, c.typed, c.acceptFrom);
        // An element already in place shows that a refused stream leaves the old contents alone.
        // The live count of 1 also shows that elements read before the error were deleted.
        a.AddObject(new Elem(42));
        VHandleStreamVIT s;
        Load(s, c.bytes);
        EXPECT_EQ(a.ReadFromVIT(s, 0), c.expected) << c.what;
        EXPECT_EQ(a.Values(), (std::vector<int32_t>{42})) << c.what;
        EXPECT_EQ(Elem::live, 1) << c.what;
    }
}

TEST_F(VObjectPtrArrayTest, ShortageWhileReadingLeavesTheArrayWholeOrEmpty) {
    const std::vector<uint8_t> bytes = {0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0};
    bool succeeded = false;
    // Each round lets the failure strike one allocation later, until a read gets through. The
    // limit of 20 ends the loop, and the check after it makes sure that success was reached.
    for (int32_t n = 1; n < 20 && !succeeded; ++n) {
        ElemArray a(true, false);
        a.AddObject(new Elem(42));
        VHandleStreamVIT s;
        Load(s, bytes);
        int32_t err;
        {
            // The array and stream are prepared before this scope, so the count covers the
            // allocations of the read alone.
            mac::ScopedAllocationFailure fail(n);
            err = a.ReadFromVIT(s, 0);
        }
        if (err == 0) {
            EXPECT_EQ(a.Values(), (std::vector<int32_t>{1, 2, 3}));
            succeeded = true;
        } else {
            EXPECT_EQ(err, -108) << n;
            // Old contents or nothing are both accepted, but never a partly read list. The live
            // count must match, so no element is left without an owner.
            EXPECT_TRUE(a.Values() == std::vector<int32_t>{42} || a.GetCount() == 0) << n;
            EXPECT_EQ(Elem::live, a.GetCount()) << n;
        }
    }
    EXPECT_TRUE(succeeded);
}

// An array whose Add gives out after a number of elements.
class FailingAddArray : public ElemArray {
public:
    explicit FailingAddArray(int32_t room) : ElemArray(true, false), fRoom(room) {}
    int32_t Add(const void* item) override { return fRoom-- > 0 ? ElemArray::Add(item) : -1; }

private:
    int32_t fRoom;
};

TEST_F(VObjectPtrArrayTest, FailedAddWhileTakingElementsInEmptiesTheArray) {
    // The 42 uses up one of the three places, so reading 1, 2, 3 fails at the third element. The
    // old contents are gone by then, and the array ends empty instead of holding part of the list.
    FailingAddArray a(3);
    a.AddObject(new Elem(42));
    VHandleStreamVIT s;
    Load(s, {0xFF, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0});
    EXPECT_EQ(a.ReadFromVIT(s, 0), -108);
    EXPECT_EQ(a.GetCount(), 0);
    EXPECT_EQ(Elem::live, 0);
}

TEST_F(VObjectPtrArrayTest, WritingRefusesNullAndRecordlessElements) {
    ElemArray a(false, false);
    a.AddObject(nullptr);
    VHandleStreamVIT s;
    EXPECT_EQ(a.WriteToVIT(s), -1);
    // A plain VObject is not a VStreamableObject, so it has no record to write. The array must not
    // own it, since it is a local variable.
    VObject plain;
    ElemArray b(false, false);
    b.AddObject(&plain);
    VHandleStreamVIT t;
    EXPECT_EQ(b.WriteToVIT(t), -1);
}

}  // namespace
