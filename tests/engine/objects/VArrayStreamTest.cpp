// The stream forms of the arrays, and loads of bad input that must change
// nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/objects/VArrayBoolean.h"
#include "engine/objects/VArrayDate.h"
#include "engine/objects/VArrayImage.h"
#include "engine/objects/VArrayNumbers.h"
#include "engine/objects/VArrayString.h"
#include "platform/toolbox/ByteOrder.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/streams/StreamErrors.h"
#include "toolbox/streams/VHandleStream.h"
#include "toolbox/streams/VPtrStream.h"
#include "toolbox/strings/VMacString.h"
#include "toolbox/strings/VUniString.h"

namespace {

using test_support::AnsiOf;

std::vector<uint8_t> Saved(VObject& object, int32_t tag) {
    Handle h = 0;
    std::vector<uint8_t> out;
    {
        VHandleStream s(&h);
        s.SetByteOrder(kByteOrderLittle, kByteOrderLittle);
        EXPECT_EQ(s.OpenWriting(), 0);
        EXPECT_EQ(object.SaveToStream(s, tag), 0);
        const int32_t size = s.GetPos();
        EXPECT_EQ(s.CloseWriting(true), 0);
        out.assign(mac::HandleData(h), mac::HandleData(h) + size);
    }
    mac::DisposeHandle(h);
    return out;
}

int32_t Loaded(VObject& object, const std::vector<uint8_t>& bytes) {
    VPtrStream s(bytes.data(), int32_t(bytes.size()));
    EXPECT_EQ(s.OpenReading(), 0);
    s.SetByteOrder(kByteOrderLittle, kByteOrderLittle);
    return object.LoadFromStream(s, 0);
}

int32_t LongAt(const std::vector<uint8_t>& bytes, size_t offset) {
    return int32_t(mac::LoadLE32(bytes.data() + offset));
}

}  // namespace

TEST(VArrayStream, TextArrayTaggedFormAndReload) {
    VArrayString texts(3);
    VText* first = new VText();
    first->FromCString("alpha", kCharSetAnsi);
    texts.AdoptElement(first, 1);
    VMacStr<31>* third = new VMacStr<31>();
    third->FromCString("mac", kCharSetMac);
    texts.AdoptElement(third, 3);

    const std::vector<uint8_t> bytes = Saved(texts, kTagVVAL);
    ASSERT_GE(bytes.size(), 12u);
    EXPECT_EQ(LongAt(bytes, 0), 107);
    EXPECT_EQ(LongAt(bytes, 4), 3);
    EXPECT_EQ(LongAt(bytes, 8), first->GetStringClassId());

    const std::vector<uint8_t> rest(bytes.begin() + 4, bytes.end());
    VArrayString reloaded;
    ASSERT_EQ(Loaded(reloaded, rest), 0);
    ASSERT_EQ(reloaded.GetCount(), 3);
    ASSERT_NE(reloaded.GetElementPointer(1), nullptr);
    EXPECT_EQ(reloaded.GetElementPointer(1)->GetStringClassId(), first->GetStringClassId());
    EXPECT_EQ(AnsiOf(*reloaded.GetElementPointer(1)), "alpha");
    EXPECT_EQ(reloaded.GetElementPointer(2), nullptr);
    ASSERT_NE(reloaded.GetElementPointer(3), nullptr);
    EXPECT_EQ(reloaded.GetElementPointer(3)->GetStringClassId(), third->GetStringClassId());
    EXPECT_EQ(AnsiOf(*reloaded.GetElementPointer(3)), "mac");

    const std::vector<uint8_t> untagged = Saved(texts, 0);
    EXPECT_EQ(untagged, rest);
    // count, class, then "alpha" as length, set and six units: the marker follows.
    ASSERT_GE(untagged.size(), 36u);
    EXPECT_EQ(LongAt(untagged, 28), 0x4E554C4C);
    EXPECT_EQ(LongAt(untagged, 32), third->GetStringClassId());
}

TEST(VArrayStream, ScalarArraysRoundTrip) {
    VArrayWord words;
    words.AppendWord(-2, false);
    words.AppendWord(300, false);
    VArrayLong longs;
    longs.AppendLong(-70000, false);
    VArrayReal reals;
    reals.AppendReal(2.5, false);
    reals.AppendReal(-1e9, false);
    VArrayHour hours;
    hours.AppendHour(3725, false);
    VArrayDate dates;
    const VDateRecord d{15, 6, 2024};
    dates.AppendDate(&d, false);
    VArrayBoolean bits(11);
    bits.FromBoolean(true, 10);

    VArrayWord words2;
    VArrayLong longs2;
    VArrayReal reals2;
    VArrayHour hours2;
    VArrayDate dates2;
    VArrayBoolean bits2;
    struct Pair {
        VArrayValue& from;
        VArrayValue& to;
        size_t bytes;
    } pairs[] = {{words, words2, 4 + 4}, {longs, longs2, 4 + 4}, {reals, reals2, 4 + 16},
                 {hours, hours2, 4 + 4}, {dates, dates2, 4 + 6}, {bits, bits2, 4 + 2}};
    for (Pair& p : pairs) {
        const std::vector<uint8_t> bytes = Saved(p.from, 0);
        EXPECT_EQ(bytes.size(), p.bytes) << p.from.GetValueKind();
        ASSERT_EQ(Loaded(p.to, bytes), 0);
        ASSERT_EQ(p.to.GetCount(), p.from.GetCount());
        for (int32_t i = 1; i <= p.from.GetCount(); ++i) EXPECT_EQ(p.to.GetReal(i), p.from.GetReal(i));
    }
    EXPECT_EQ(words2.GetWord(2), 300);
    EXPECT_EQ(reals2.GetReal(2), -1e9);
    EXPECT_EQ(dates2.GetDate(1).year, 2024);
    EXPECT_TRUE(bits2.GetBoolean(10));
    EXPECT_FALSE(bits2.GetBoolean(11));

    VArrayImage pictures(1);
    Handle h = 0;
    VHandleStream s(&h);
    EXPECT_EQ(s.OpenWriting(), 0);
    EXPECT_EQ(pictures.SaveToStream(s, 0), kErrNotSupported);
    EXPECT_EQ(pictures.LoadFromStream(s, 0), kErrNotSupported);
    s.CloseWriting(true);
    mac::DisposeHandle(h);
}

TEST(VArrayStream, BadInputChangesNothing) {
    VArrayLong longs;
    longs.AppendLong(5, false);
    VArrayString texts;
    VText* t = new VText();
    t->FromCString("keep", kCharSetAnsi);
    texts.AppendText(t, false);

    const std::vector<std::vector<uint8_t>> inputs = {
        {0xFF, 0xFF, 0xFF, 0xFF},                          // negative count
        {0x00, 0x00, 0x00, 0x40},                          // a count far beyond the data
        {0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00},  // one of two elements
        {0x01, 0x00},                                      // a cut count
    };
    for (const std::vector<uint8_t>& input : inputs) {
        EXPECT_NE(Loaded(longs, input), 0);
        ASSERT_EQ(longs.GetCount(), 1);
        EXPECT_EQ(longs.GetLong(1), 5);
        EXPECT_NE(Loaded(texts, input), 0);
        ASSERT_EQ(texts.GetCount(), 1);
        EXPECT_EQ(AnsiOf(*texts.GetElementPointer(1)), "keep");
    }

    // A text element whose own form is cut short.
    std::vector<uint8_t> cut = Saved(texts, 0);
    cut.resize(cut.size() - 1);
    VArrayString other;
    EXPECT_NE(Loaded(other, cut), 0);
    EXPECT_EQ(other.GetCount(), 0);
}
