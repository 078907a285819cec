// The typed arrays: conversions through the value interface, statistics,
// searches, boolean storage, text and picture element ownership.
#include <gtest/gtest.h>

#include <string>

#include "engine/objects/VArrayBoolean.h"
#include "engine/objects/VArrayDate.h"
#include "engine/objects/VArrayImage.h"
#include "engine/objects/VArrayNumbers.h"
#include "engine/objects/VArrayString.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/resources/VMemResFile.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/VLong.h"

namespace {

using test_support::AnsiOf;

VText* NewText(const char* t) {
    VText* s = new VText();
    s->FromCString(t, kCharSetAnsi);
    return s;
}

// A stand-in picture value that counts its live instances.
class FakePicture : public VValueSingle {
public:
    FakePicture() { ++sLive; }
    FakePicture(const FakePicture&) : VValueSingle() { ++sLive; }
    ~FakePicture() override { --sLive; }
    VValue* Clone() const override { return new FakePicture(*this); }
    bool IsComparable() const override { return false; }
    int32_t GetValueKind() const override { return kValueKindPicture; }
    int32_t CompareTo(const VValue&, bool, int32_t) const override { return kCompareNotComparable; }
    static inline int32_t sLive = 0;
};

}  // namespace

TEST(VArrayTyped, NumericConversions) {
    VArrayWord words(1);
    words.FromWord(-5, 1);
    EXPECT_EQ(words.GetLong(1), -5);
    EXPECT_EQ(words.GetReal(1), -5.0);
    EXPECT_TRUE(words.GetBoolean(1));
    words.FromLong(70000, 1);
    EXPECT_EQ(words.GetWord(1), 4464);
    words.FromReal(-3.9, 1);
    EXPECT_EQ(words.GetWord(1), -3);

    VArrayLong longs(1);
    longs.FromReal(-2.7, 1);
    EXPECT_EQ(longs.GetLong(1), -2);
    longs.FromReal(1e12, 1);  // out of range saturates
    EXPECT_EQ(longs.GetLong(1), INT32_MAX);
    longs.FromBoolean(true, 1);
    EXPECT_EQ(longs.GetLong(1), 1);

    VArrayReal reals(1);
    reals.FromLong(7, 1);
    EXPECT_EQ(reals.GetReal(1), 7.0);
    reals.FromReal(-8.9, 1);
    EXPECT_EQ(reals.GetLong(1), -8);

    VLong target(0);
    longs.FromLong(42, 1);
    longs.GetValue(target, 1);
    EXPECT_EQ(target.GetLong(-1), 42);
    EXPECT_EQ(longs.CompareTo(target, false, 1), 0);
    EXPECT_EQ(longs.GetLong(2), 0);  // invalid number answers zero
}

TEST(VArrayTyped, RealStatistics) {
    VArrayReal reals;
    const double values[] = {1.0, 2.0, 3.0, 4.0};
    reals.SetFromBuffer(values, 4);
    EXPECT_DOUBLE_EQ(reals.GetSum(), 10.0);
    EXPECT_DOUBLE_EQ(reals.GetMean(), 2.5);
    EXPECT_DOUBLE_EQ(reals.GetSumOfSquares(), 5.0);
    EXPECT_DOUBLE_EQ(reals.GetVariance(), 1.25);

    VArrayReal empty;
    EXPECT_EQ(empty.GetSum(), 0.0);
    EXPECT_EQ(empty.GetMean(), 0.0);
    EXPECT_EQ(empty.GetSumOfSquares(), 0.0);
    EXPECT_EQ(empty.GetVariance(), 0.0);

    VArrayWord words;
    EXPECT_EQ(words.GetMax(), -32768);
    const int16_t w[] = {3, -9, 12, 4};
    words.SetFromBuffer(w, 4);
    EXPECT_EQ(words.GetMax(), 12);
}

TEST(VArrayTyped, NumericSearchCodes) {
    VArrayLong a;
    const int32_t values[] = {5, 7, 9};
    a.SetFromBuffer(values, 3);
    struct Case {
        int32_t value, start;
        bool forward;
        int32_t code, expected;
    } cases[] = {
        {7, 1, true, -2, 2}, {7, 3, false, 2, 2}, {8, 1, true, 0, -1}, {7, 1, true, -1, 3},
        {7, 1, true, 1, 1},  {9, 1, true, 0, 3},  {5, 4, true, 0, -1}, {5, 0, true, 0, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(a.FindValue(c.value, c.start, c.forward, c.code), c.expected)
            << c.value << " from " << c.start << " code " << c.code;
    }
    VLong seven(7);
    EXPECT_EQ(a.FindElement(seven, 1, true, 0), 2);

    // The keep-sorted binary search finds an equal element.
    VArrayLong sorted;
    for (int32_t i = 0; i < 100; ++i) sorted.AppendLong(200 - 2 * i, false);
    sorted.SetKeepSorted(true);
    EXPECT_EQ(sorted.FindValue(50, 1, true, 0), 25);
    EXPECT_EQ(sorted.FindValue(51, 1, true, 0), -1);

    VArrayReal reals(2);
    reals.FromReal(std::numeric_limits<double>::quiet_NaN(), 1);
    reals.FromReal(1.0, 2);
    EXPECT_EQ(reals.FindValue(0.0, 1, true, -2), 2);  // a NaN matches no code
}

TEST(VArrayTyped, TextSearchAndMissingElements) {
    VArrayString texts(3);
    texts.AdoptElement(NewText("apple"), 1);
    texts.AdoptElement(NewText("cherry"), 2);
    VText b;
    b.FromCString("b", kCharSetAnsi);
    VText a;
    a.FromCString("a", kCharSetAnsi);
    EXPECT_EQ(texts.FindValue(&b, 1, true, 2), 2);
    EXPECT_EQ(texts.FindValue(&a, 1, true, -1), 3);
    EXPECT_EQ(texts.FindValue(&a, 1, true, 0), -1);

    // Sorting puts the missing element first.
    texts.Sort(false);
    EXPECT_EQ(texts.GetElementPointer(1), nullptr);
    EXPECT_EQ(AnsiOf(*texts.GetElementPointer(2)), "apple");

    // A numeric store on a missing element makes a 31-character string.
    VArrayString numbers(2);
    numbers.FromLong(12, 2);
    ASSERT_NE(numbers.GetElementPointer(2), nullptr);
    EXPECT_EQ(numbers.GetElementPointer(2)->GetCapacity(), 31);
    EXPECT_EQ(AnsiOf(*numbers.GetElementPointer(2)), "12");
    EXPECT_EQ(numbers.GetLong(2), 12);
    numbers.FromLong(5, 3);  // invalid number: nothing
    EXPECT_EQ(numbers.GetCount(), 2);

    // Taking an element hands it over and leaves the element missing.
    VString* taken = numbers.TakeElement(2);
    ASSERT_NE(taken, nullptr);
    EXPECT_EQ(numbers.GetElementPointer(2), nullptr);
    delete taken;
    numbers.AdoptElement(NewText("gone"), 9);  // deleted: invalid number
}

TEST(VArrayTyped, TextCopiesOwnSeparateElements) {
    VArrayString source;
    source.AppendText(NewText("one"), false);
    source.AppendText(nullptr, false);
    VArrayString copy(source);
    ASSERT_NE(copy.GetElementPointer(1), nullptr);
    EXPECT_NE(copy.GetElementPointer(1), source.GetElementPointer(1));
    EXPECT_EQ(AnsiOf(*copy.GetElementPointer(1)), "one");
    EXPECT_EQ(copy.GetElementPointer(2), nullptr);
    VArrayString assigned;
    assigned.AppendText(NewText("old"), false);
    assigned = source;
    EXPECT_EQ(AnsiOf(*assigned.GetElementPointer(1)), "one");
    source.DeleteElements(1, 1);
    EXPECT_EQ(AnsiOf(*copy.GetElementPointer(1)), "one");
}

TEST(VArrayTyped, BooleanBits) {
    VArrayBoolean bits(20);
    bits.FromBoolean(true, 12);
    EXPECT_EQ(bits.FindValue(true, 1, true, 0), 12);
    EXPECT_EQ(bits.FindValue(true, 11, false, 0), -1);
    EXPECT_EQ(bits.GetCapacity(), 24u);
    EXPECT_EQ(mac::GetHandleSize(bits.GetBlock()), 3);

    VArrayBoolean a;
    for (bool v : {true, false, true, true}) a.AppendBoolean(v, false);
    a.DeleteElements(1, 1);
    ASSERT_EQ(a.GetCount(), 3);
    EXPECT_FALSE(a.GetBoolean(1));
    EXPECT_TRUE(a.GetBoolean(2));
    EXPECT_TRUE(a.GetBoolean(3));

    VArrayBoolean b;
    b.AppendBoolean(true, false);
    b.AppendBoolean(true, false);
    b.InsertElements(2, 1, true);
    ASSERT_EQ(b.GetCount(), 3);
    EXPECT_TRUE(b.GetBoolean(1));
    EXPECT_FALSE(b.GetBoolean(2));
    EXPECT_TRUE(b.GetBoolean(3));
    b.Sort(true);
    b.Reverse();
    EXPECT_FALSE(b.GetBoolean(2));
}

TEST(VArrayTyped, KeepSortedStoresAndDates) {
    VArrayLong a;
    const int32_t values[] = {1, 5, 9};
    a.SetFromBuffer(values, 3);
    a.SetKeepSorted(true);
    a.FromLong(7, 1);
    EXPECT_EQ(a.GetLong(1), 5);
    EXPECT_EQ(a.GetLong(2), 7);
    EXPECT_EQ(a.GetLong(3), 9);

    VArrayDate dates(2);
    const VDateRecord later{1, 1, 2020};
    const VDateRecord earlier{1, 1, 1990};
    dates.FromDate(&later, 1);
    dates.FromDate(&earlier, 2);
    dates.SetKeepSorted(true);
    EXPECT_EQ(dates.GetDate(1).year, 1990);
    const VDateRecord latest{5, 6, 2030};
    dates.FromDate(&latest, 1);  // the date setter does not re-sort
    EXPECT_EQ(dates.GetDate(1).year, 2030);
    EXPECT_EQ(dates.FindValue(&later, 2, true, 0), 2);
    EXPECT_EQ(dates.FindValue(&later, 1, true, 1), -1);  // nothing earlier than 2020 is left

    VText text;
    dates.GetText(text, nullptr, 2);
    EXPECT_FALSE(text.IsEmpty());
    VArrayBoolean bits(1);
    bits.GetText(text, nullptr, 1);
    EXPECT_TRUE(text.IsEmpty());
}

TEST(VArrayTyped, PictureElementsAreOwnedAndNotComparable) {
    const int32_t before = FakePicture::sLive;
    {
        VArrayImage pictures;
        pictures.AppendPicture(new FakePicture(), false);
        FakePicture source;
        pictures.AppendPicture(nullptr, false);
        pictures.SetElementClone(source, 2);
        EXPECT_EQ(FakePicture::sLive, before + 3);
        EXPECT_EQ(pictures.CompareTo(source, false, 1), kCompareNotComparable);
        EXPECT_EQ(pictures.FindElement(source, 1, true, 0), -1);

        VLong number(3);
        pictures.FromValueOrNull(number, 1);
        EXPECT_EQ(pictures.GetElementPointer(1), nullptr);
        EXPECT_EQ(FakePicture::sLive, before + 2);
    }
    EXPECT_EQ(FakePicture::sLive, before);
}

TEST(VArrayTyped, StringListRoundTrip) {
    Handle store = mac::NewHandle(0);
    {
        VMemResFile file(store, true);
        VArrayString texts(3);
        texts.AdoptElement(NewText("first"), 1);
        texts.AdoptElement(NewText("third"), 3);
        EXPECT_EQ(texts.SaveAsStringList(file, 300, nullptr), 300);  // the id added

        VArrayString loaded;
        loaded.AppendText(NewText("replaced"), false);
        loaded.SetFromStringList(file, 300);
        ASSERT_EQ(loaded.GetCount(), 3);
        EXPECT_EQ(AnsiOf(*loaded.GetElementPointer(1)), "first");
        VText second;
        loaded.GetText(second, nullptr, 2);
        EXPECT_TRUE(second.IsEmpty());
        EXPECT_EQ(AnsiOf(*loaded.GetElementPointer(3)), "third");
        loaded.AppendStringList(file, 300);
        EXPECT_EQ(loaded.GetCount(), 6);
    }
    mac::DisposeHandle(store);
}
