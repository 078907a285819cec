// Values read from a stream by kind (VStream::GetValue): the empty value,
// kinds without a stream form, strings by class id, pictures through the
// image-data hook, the end of the data.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/support/StreamBytes.h"
#include "toolbox/streams/VPtrStream.h"
#include "toolbox/streams/VStream.h"
#include "toolbox/strings/VValue.h"
#include "toolbox/values/ImageDataHook.h"

namespace {

using Bytes = std::vector<uint8_t>;

VValue* gHookSaw = nullptr;
int32_t gHookKind = 0;

VValue* FakeImageData(int32_t kind) {
    gHookKind = kind;
    gHookSaw = new VEmpty;
    return gHookSaw;
}

TEST(VStream, ValuesByKind) {
    Bytes bytes = WrittenBytes(2, 2, [](VStream& s) {
        VEmpty e;
        s.PutObject(e, true);
        s.PutObject(e, false);  // nothing
        s.PutLong(4);
        s.PutLong(9);
        s.PutLong(8);
        s.PutLong(1);
        s.PutLong(0);  // an empty string
        s.PutLong(10);
        s.PutLong(105);
    });
    EXPECT_EQ(bytes.size(), 32u);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 4), (Bytes{0, 0, 0, 0}));

    VPtrStream r(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(r.OpenReading(), 0);
    VValue* v = r.GetValue();
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetValueKind(), 0);
    EXPECT_TRUE(v->IsNull(-1));
    delete v;
    EXPECT_EQ(r.GetValue(), nullptr);  // a wide integer has no stream form
    EXPECT_EQ(r.GetPos(), 8);
    EXPECT_EQ(r.GetValue(), nullptr);  // nor has a blob here
    EXPECT_EQ(r.GetPos(), 12);
    // A string consumes its class id, then its length.
    VValue* str = r.GetValue();
    ASSERT_NE(str, nullptr);
    EXPECT_EQ(str->GetValueKind(), kValueKindString);
    delete str;
    EXPECT_EQ(r.GetPos(), 24);

    NewImageDataFunction old = SetNewImageDataHook(FakeImageData);
    VValue* picture = nullptr;
    EXPECT_EQ(r.ReadValue(&picture), 0);
    SetNewImageDataHook(old);
    EXPECT_EQ(picture, gHookSaw);
    EXPECT_EQ(gHookKind, 105);
    delete picture;
    EXPECT_EQ(r.GetError(), 0);
    EXPECT_EQ(r.GetValue(), nullptr);
    EXPECT_EQ(r.GetError(), kStreamErrEndOfData);
}

}  // namespace
