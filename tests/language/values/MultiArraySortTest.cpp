// The multi-array sort: stability and the order of every key kind, every
// array kind following the keys, agreement with std::stable_sort, memory
// failures that must change no array, and other processes resizing and
// moving the arrays while the sort yields.
#include "language/values/MultiArraySort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "engine/core/TextComparison.h"
#include "engine/process/SchedulerControl.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/ArrayValues.h"
#include "language/values/LangValueOps.h"
#include "platform/toolbox/BitOrder.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/LangValues.h"
#include "tests/support/ProcessHarness.h"
#include "toolbox/intl/VIntlMgr.h"
#include "toolbox/intl/registry/VIntlRegistry.h"

namespace lang {
namespace {

using test_support::HandleBytes;
using test_support::TextHandle;
using test_values::P;
using test_values::StringOf;

// The fixture owns the values that a test makes and compares the number of live handles and
// pointers before and after it. A test may therefore leave the arrays it got from Value, Longs or
// Texts alone, but has to dispose of handles it makes itself, such as those from HeadsOf, or
// TearDown fails.
class ArraySort : public ::testing::Test {
public:
    void SetUp() override {
        handles_ = mac::LiveHandleCount();
        ptrs_ = mac::LivePtrCount();
    }
    void TearDown() override {
        for (auto& v : values_) ClearValue(*v);
        EXPECT_EQ(mac::LiveHandleCount(), handles_);
        EXPECT_EQ(mac::LivePtrCount(), ptrs_);
    }
    // Each value has its own allocation, so the references handed out stay valid while values_
    // grows; a vector of plain values would move them.
    LangValue& Value() {
        values_.push_back(std::make_unique<LangValue>(UndefinedValue()));
        return *values_.back();
    }
    LangValue& Longs(const std::vector<int32_t>& numbers) {
        LangValue& a = Value();
        EXPECT_TRUE(NewLongArrayValue(a));
        for (int32_t n : numbers) EXPECT_TRUE(AppendNumberToArray(a, n));
        return a;
    }
    // stringSize 0 chooses a text array, whose elements own handles. Another number makes a string
    // array of that size, whose characters lie in the array's block itself.
    LangValue& Texts(const std::vector<std::string>& texts, int16_t stringSize = 0) {
        LangValue& a = Value();
        EXPECT_TRUE(stringSize ? NewStringArrayValue(a, stringSize) : NewTextArrayValue(a));
        for (const std::string& t : texts) EXPECT_TRUE(AppendTextToArray(a, P(t).data()));
        return a;
    }
    static std::vector<int32_t> Numbers(const LangValue& a) {
        std::vector<int32_t> out;
        for (int32_t i = 1; i <= a.I32(kOffArrayCount); ++i) out.push_back(GetArrayElementNumber(a, i));
        return out;
    }
    static std::vector<std::string> Strings(const LangValue& a) {
        std::vector<std::string> out;
        for (int32_t i = 1; i <= a.I32(kOffArrayCount); ++i) {
            uint8_t text[256];
            GetArrayElementText(a, i, text, 255);
            out.push_back(StringOf(text));
        }
        return out;
    }
    // A request over copies of the arrays' heads, as the command bodies make it.
    static int16_t Sort(const std::vector<const LangValue*>& arrays, const std::vector<SortKey>& keys) {
        SortRequest request;
        request.arrayCount = int16_t(arrays.size());
        // Just the heads are copied. They hold the same block handles as the caller's values, so
        // the sort shows through those values, and the copies are thrown away without freeing the
        // blocks.
        request.arrays = HeadsOf(arrays);
        request.keys = keys;
        const int16_t result = SortArrays(request);
        // Whatever the result, the request must come back with no permutation handle in it, since
        // nothing here would dispose of one.
        EXPECT_EQ(request.permutation, 0u);
        mac::DisposeHandle(request.arrays);
        return result;
    }
    static Handle HeadsOf(const std::vector<const LangValue*>& arrays) {
        const Handle heads = mac::NewHandle(int32_t(arrays.size()) * kValueHeadSize);
        for (size_t i = 0; i < arrays.size(); ++i)
            std::memcpy(mac::HandleData(heads) + i * kValueHeadSize, arrays[i]->bytes, kValueHeadSize);
        return heads;
    }

    std::vector<std::unique_ptr<LangValue>> values_;
    int32_t handles_ = 0, ptrs_ = 0;
};

TEST_F(ArraySort, EqualKeysKeepTheirOrder) {
    // Old positions 1 and 3 both hold "b". Descending gives b, b, a, and the longints show 1, 3,
    // 2. Reversing an ascending result would give 3, 1, 2 instead and swap the equal texts.
    LangValue& texts = Texts({"b", "a", "b"});
    LangValue& longs = Longs({1, 2, 3});
    ASSERT_EQ(Sort({&texts, &longs}, {{0, 0}}), 0);
    EXPECT_EQ(Strings(texts), (std::vector<std::string>{"b", "b", "a"}));
    EXPECT_EQ(Numbers(longs), (std::vector<int32_t>{1, 3, 2}));

    // Texts without characters come first in ascending order.
    LangValue& gaps = Texts({"b", "", "a", ""});
    LangValue& order = Longs({1, 2, 3, 4});
    ASSERT_EQ(Sort({&gaps, &order}, {{0, 1}}), 0);
    EXPECT_EQ(Numbers(order), (std::vector<int32_t>{2, 4, 3, 1}));
}

TEST_F(ArraySort, OneArrayByItselfLeavesElementZero) {
    LangValue& longs = Longs({3, 1, 2});
    // 99 is the largest number here, so it would end up last if element zero were sorted along
    // with the others.
    SetArrayElementNumber(longs, 0, 99);
    ASSERT_EQ(SortArray(longs, 1), 0);
    EXPECT_EQ(Numbers(longs), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(GetArrayElementNumber(longs, 0), 99);
    ASSERT_EQ(SortArray(longs, 0), 0);
    EXPECT_EQ(Numbers(longs), (std::vector<int32_t>{3, 2, 1}));
    LangValue number = test_values::Longint(5);
    EXPECT_EQ(SortArray(number, 1), 0);  // not an array: nothing
    EXPECT_EQ(number.I32(kOffPayload), 5);
}

TEST_F(ArraySort, ArraysTooShortOrTooSmallStayAsTheyAre) {
    LangValue& key = Longs({3, 2, 1});
    // With 2 elements against the key's 3, the new order names an element 3 that this array lacks,
    // so the array is left whole instead of being partly rearranged.
    LangValue& shorter = Longs({7, 8});
    ASSERT_EQ(Sort({&key, &shorter}, {{0, 1}}), 0);
    EXPECT_EQ(Numbers(key), (std::vector<int32_t>{1, 2, 3}));
    EXPECT_EQ(Numbers(shorter), (std::vector<int32_t>{7, 8}));
    LangValue& longer = Longs({5, 6, 7, 8});
    // key is 1, 2, 3 from the sort before, so descending takes the old elements 3, 2, 1, and 5, 6,
    // 7 becomes 7, 6, 5.
    ASSERT_EQ(Sort({&key, &longer}, {{0, 0}}), 0);
    EXPECT_EQ(Numbers(longer), (std::vector<int32_t>{7, 6, 5, 8}));  // the extra element stays

    for (const std::vector<int32_t>& small : {std::vector<int32_t>{}, std::vector<int32_t>{4}}) {
        LangValue& k = Longs(small);
        LangValue& other = Longs({9, 9});
        ASSERT_EQ(Sort({&k, &other}, {{0, 1}}), 0);
        EXPECT_EQ(Numbers(k), small);
    }
    // A key that names no array, and a request without keys, sort nothing.
    LangValue& unsorted = Longs({2, 1});
    EXPECT_EQ(Sort({&unsorted}, {{3, 1}}), 0);
    EXPECT_EQ(Sort({&unsorted}, {}), 0);
    EXPECT_EQ(Numbers(unsorted), (std::vector<int32_t>{2, 1}));
}

// Each key kind's order, read through a longint array of the old positions.
TEST_F(ArraySort, EveryKeyKindHasItsOrder) {
    // key builds its array inside the fixture it is given, so TearDown frees it. ascending lists
    // the old positions, counted from 1, in sorted order: the reals 2.5, -1.0, 2.5, 0.25 give 2,
    // 4, 1, 3.
    struct Case {
        const char* name;
        std::function<LangValue&(ArraySort&)> key;
        std::vector<int32_t> ascending;
    };
    auto dates = [](ArraySort& t) -> LangValue& {
        LangValue& a = t.Value();
        EXPECT_TRUE(NewDateArrayValue(a));
        // 1 February 2001, 31 December 2000 and 2 January 2001 sort as 2, 3, 1. Comparing the day
        // first would give 1, 3, 2.
        for (DateRecord d : {DateRecord{1, 2, 2001}, DateRecord{31, 12, 2000}, DateRecord{2, 1, 2001}})
            EXPECT_TRUE(AppendDateToArray(a, d));
        return a;
    };
    auto reals = [](ArraySort& t) -> LangValue& {
        LangValue& a = t.Value();
        EXPECT_TRUE(NewRealArrayValue(a));
        for (double d : {2.5, -1.0, 2.5, 0.25}) EXPECT_TRUE(AppendRealToArray(a, d));
        return a;
    };
    auto shorts = [](ArraySort& t) -> LangValue& {
        LangValue& a = t.Value();
        EXPECT_TRUE(NewIntegerArrayValue(a));
        // The sign has to count: read as unsigned, -300 would be 65236 and -2 would be 65534, and
        // the order would be 2, 3, 1 instead of 3, 1, 2.
        for (int16_t n : {int16_t(-2), int16_t(300), int16_t(-300)}) EXPECT_TRUE(AppendIntegerToArray(a, n));
        return a;
    };
    auto bools = [](ArraySort& t) -> LangValue& {
        LangValue& a = t.Value();
        EXPECT_TRUE(NewBooleanArrayValue(a));
        for (bool b : {true, false, true, false}) EXPECT_TRUE(AppendBooleanToArray(a, b));
        return a;
    };
    auto pictures = [](ArraySort& t) -> LangValue& {
        LangValue& a = t.Value();
        EXPECT_TRUE(NewPictureArrayValue(a));
        for (const char* s : {"z", "a"}) {
            const Handle h = TextHandle(s);
            EXPECT_TRUE(AppendPictureToArray(a, h));
            mac::DisposeHandle(h);
        }
        return a;
    };
    const std::vector<Case> cases{
        {"real", reals, {2, 4, 1, 3}},
        {"integer", shorts, {3, 1, 2}},
        {"longint",
         [](ArraySort& t) -> LangValue& {
             return t.Longs({5, -5, 0});
         },
         {2, 3, 1}},
        {"date", dates, {2, 3, 1}},
        {"text",
         [](ArraySort& t) -> LangValue& {
             return t.Texts({"pear", "apple", "fig"});
         },
         {2, 3, 1}},
        {"string",
         [](ArraySort& t) -> LangValue& {
             return t.Texts({"pear", "", "fig"}, 8);
         },
         {2, 3, 1}},
        {"boolean", bools, {2, 4, 1, 3}},
        {"picture (no order)", pictures, {1, 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (uint8_t direction : {uint8_t(1), uint8_t(0)}) {
            LangValue& key = c.key(*this);
            // The longint array starts as 1, 2, 3 and so on and is carried along, so after the
            // sort it names the old position of each element.
            std::vector<int32_t> positions(c.ascending.size());
            std::iota(positions.begin(), positions.end(), 1);
            LangValue& order = Longs(positions);
            ASSERT_EQ(Sort({&key, &order}, {{0, direction}}), 0);
            std::vector<int32_t> expected = c.ascending;
            // Descending reverses the runs of unequal keys, keeping ties in order.
            if (direction == 0 && std::string(c.name) != "picture (no order)") {
                // Plain reversal would turn 2, 4, 1, 3 into 3, 1, 4, 2 and swap the equal 2.5s at
                // positions 1 and 3. A stable descending sort gives 1, 3, 4, 2. The booleans have
                // ties too, and a new case with equal keys needs its own list here.
                if (std::string(c.name) == "real")
                    expected = {1, 3, 4, 2};
                else if (std::string(c.name) == "boolean")
                    expected = {1, 3, 2, 4};
                else
                    std::reverse(expected.begin(), expected.end());
            }
            EXPECT_EQ(Numbers(order), expected) << "direction " << int(direction);
        }
    }
}

// Every element layout follows the key: element i becomes old element
// order[i], byte for byte (bit for bit).
TEST_F(ArraySort, EveryArrayKindFollowsTheKeys) {
    // Ascending, 10, 20 and 30 come from positions 2, 3 and 1, which is what order lists.
    LangValue& key = Longs({30, 10, 20});
    const std::vector<int32_t> order{2, 3, 1};
    std::vector<LangValue*> arrays{&key};
    auto add = [&](uint8_t type, int16_t stringLength = 0) -> LangValue& {
        LangValue& a = Value();
        EXPECT_TRUE(ResizeArrayValue(a, type, 3, true, stringLength, false));
        // Distinct bytes in every element.
        const Handle block = a.HandleAt(kOffArrayBlock);
        uint8_t* data = mac::HandleData(block);
        const int32_t header = a.Kind() == kKindStringArray ? 2 : 0;
        // The values repeat only after 256 bytes, because 7 is odd, so neighbouring elements
        // differ and bytes taken from the wrong one show. A string array's 2-byte header is left
        // as it was made.
        for (int32_t b = header; b < mac::GetHandleSize(block); ++b) data[b] = uint8_t(b * 7 + 1);
        // The pattern also overwrites the length byte of each string: the first would be 2 * 7 + 1
        // = 15, more than the 10 characters allowed. Length 3 fits, and the bytes after it still
        // differ between elements.
        if (a.Kind() == kKindStringArray)
            for (int32_t i = 0; i <= 3; ++i) data[2 + i * 12] = 3;
        arrays.push_back(&a);
        return a;
    };
    for (uint8_t type : {uint8_t(1), uint8_t(8), uint8_t(4), uint8_t(25), uint8_t(32), uint8_t(23)}) add(type);
    add(kKindString, 10);
    LangValue& bools = Value();
    ASSERT_TRUE(NewBooleanArrayValue(bools));
    for (bool b : {false, true, false}) ASSERT_TRUE(AppendBooleanToArray(bools, b));
    arrays.push_back(&bools);
    // The kinds that own handles: texts, pictures and rows keep them, moved.
    LangValue& texts = Texts({"c", "a", "b"});
    arrays.push_back(&texts);
    LangValue& pictures = Value();
    ASSERT_TRUE(NewPictureArrayValue(pictures));
    for (const char* s : {"P3", "P1", "P2"}) {
        const Handle h = TextHandle(s);
        ASSERT_TRUE(AppendPictureToArray(pictures, h));
        mac::DisposeHandle(h);
    }
    arrays.push_back(&pictures);
    LangValue& rows = Value();
    // The two-dimensional array is put together by hand from four heads: row 0 stays undefined,
    // and rows 1 to 3 hold one longint each, so that the rows can be told apart after the sort.
    rows.SetKind(kKindArray2D);
    rows.SetI32(kOffArrayCount, 3);
    rows.SetHandleAt(kOffArrayBlock, mac::NewHandle(4 * kValueHeadSize));
    for (int32_t r = 0; r <= 3; ++r) {
        LangValue row = UndefinedValue();
        if (r > 0) {
            ASSERT_TRUE(NewLongArrayValue(row));
            ASSERT_TRUE(AppendNumberToArray(row, (r + 1) % 3 + 1));  // 3, 1, 2
        }
        // Copying the head passes the row's block to rows; clearing the local row as well would
        // free it under them.
        std::memcpy(mac::HandleData(rows.HandleAt(kOffArrayBlock)) + r * kValueHeadSize, row.bytes, kValueHeadSize);
    }
    arrays.push_back(&rows);

    std::vector<std::vector<uint8_t>> before;
    // For texts, pictures and rows these bytes contain the handles, so equality after the sort
    // shows that the same handles moved, and not copies with equal contents.
    for (LangValue* a : arrays) before.push_back(HandleBytes(a->HandleAt(kOffArrayBlock)));
    std::vector<const LangValue*> request(arrays.begin(), arrays.end());
    ASSERT_EQ(Sort(request, {{0, 1}}), 0);
    for (size_t k = 1; k < arrays.size(); ++k) {
        const LangValue& a = *arrays[k];
        SCOPED_TRACE(int(a.Kind()));
        const std::vector<uint8_t> after = HandleBytes(a.HandleAt(kOffArrayBlock));
        ASSERT_EQ(after.size(), before[k].size());
        // Booleans are single bits, element i being bit i counted from the low end, so the
        // comparison by bytes does not apply. Bit 0 is element zero and stays.
        if (a.Kind() == kKindBooleanArray) {
            for (int32_t i = 1; i <= 3; ++i) {
                const int32_t j = order[size_t(i - 1)];
                EXPECT_EQ(mac::TestBitLsbFirst(after.data(), uint32_t(i)),
                          mac::TestBitLsbFirst(before[k].data(), uint32_t(j)));
            }
            EXPECT_EQ(mac::TestBitLsbFirst(after.data(), 0), mac::TestBitLsbFirst(before[k].data(), 0));
            continue;
        }
        const int32_t header = a.Kind() == kKindStringArray ? 2 : 0;
        const int32_t width = a.Kind() == kKindStringArray ? 12 : ArrayElementSize(a.Kind());
        for (int32_t i = 0; i <= 3; ++i) {
            // Element zero maps to itself. For i = 1, j is order[0] = 2, so the first element must
            // now have the bytes of old element 2.
            const int32_t j = i == 0 ? 0 : order[size_t(i - 1)];
            EXPECT_TRUE(std::equal(after.begin() + header + i * width, after.begin() + header + (i + 1) * width,
                                   before[k].begin() + header + j * width))
                << "element " << i;
        }
    }
    EXPECT_EQ(Strings(texts), (std::vector<std::string>{"a", "b", "c"}));
    for (int32_t r = 1; r <= 3; ++r) {
        LangValue row = UndefinedValue();
        std::memcpy(row.bytes, mac::HandleData(rows.HandleAt(kOffArrayBlock)) + r * kValueHeadSize, kValueHeadSize);
        EXPECT_EQ(GetArrayElementNumber(row, 1), r);
    }
}

// The same order as std::stable_sort over a permutation, on many ties. (A
// yield outside a process waits for events; the test runs without them.)
TEST_F(ArraySort, AgreesWithAStableSortOfThePositions) {
    SetNoYieldSwitch(true);
    // The fixed seed gives the same input on each run. 5000 elements share at most 20 * 50 = 1000
    // pairs of keys, about five to a pair, so the old position often decides the order.
    std::mt19937 random(7);
    const int32_t n = 5000;
    std::vector<int32_t> first(n), second(n);
    std::vector<std::string> labels(n);
    for (int32_t i = 0; i < n; ++i) {
        first[size_t(i)] = int32_t(random() % 20);
        second[size_t(i)] = int32_t(random() % 50) - 25;
        labels[size_t(i)] = std::to_string(i);
    }
    LangValue& a = Longs(first);
    LangValue& b = Value();
    ASSERT_TRUE(NewIntegerArrayValue(b));
    for (int32_t s : second) ASSERT_TRUE(AppendIntegerToArray(b, int16_t(s)));
    LangValue& c = Texts(labels);
    // {0, 1} sorts by array 0 ascending, {1, 0} by array 1 descending, which counts where the
    // first keys are equal. The reference comparison below mirrors this with < for the first and >
    // for the second.
    ASSERT_EQ(Sort({&a, &b, &c}, {{0, 1}, {1, 0}}), 0);
    SetNoYieldSwitch(false);

    std::vector<int32_t> reference(n);
    std::iota(reference.begin(), reference.end(), 0);
    std::stable_sort(reference.begin(), reference.end(), [&](int32_t x, int32_t y) {
        if (first[size_t(x)] != first[size_t(y)]) return first[size_t(x)] < first[size_t(y)];
        return second[size_t(x)] > second[size_t(y)];
    });
    const std::vector<std::string> sortedLabels = Strings(c);
    const std::vector<int32_t> sortedFirst = Numbers(a);
    for (int32_t i = 0; i < n; ++i) {
        // A label is its element's old position, so this compares the exact permutation, ties
        // included, which comparing the keys alone would miss.
        ASSERT_EQ(sortedLabels[size_t(i)], std::to_string(reference[size_t(i)])) << i;
        ASSERT_EQ(sortedFirst[size_t(i)], first[size_t(reference[size_t(i)])]);
        ASSERT_EQ(GetIntegerArrayElement(b, i + 1), second[size_t(reference[size_t(i)])]);
    }
}

// Texts of signs, letters, accented letters, the en dash and sharp s, as
// text and as string arrays, with the language manager and without it: the
// sort gives what a stable sort by the engine's text comparison gives, the
// comparison a selection's sort orders by.
TEST_F(ArraySort, TextsSortAsTheTextComparisonOrdersThemUnderEverySetting) {
    // The manager start-up makes, whatever another test left as the default.
    VIntlMgr* const before = GetDefaultIntlMgr();
    // True when no registry exists yet, so the end of the test disposes of one made here but
    // leaves an existing one alone.
    const bool made = GetIntlRegistry() == nullptr;
    SetDefaultIntlMgr(nullptr);
    VIntlMgr* const manager = CreateIntlRegistry(1033);
    ASSERT_NE(manager, nullptr);
    SetNoYieldSwitch(true);
    // The last escape ends before the letter s, since s is no hex digit. A letter from a to f
    // placed right after an escape would be read as part of it.
    const std::string alphabet = "!-[_0AaZze E\x8E\x83\xA7\xAE\xBE\xD0\x80\x8As";
    std::mt19937 random(60);
    std::vector<std::string> texts = {"", "ss", "SS", "ae", "AE"};
    for (int i = 0; i < 300; ++i) {
        std::string t;
        for (size_t n = random() % 4; n > 0; --n) t.push_back(alphabet[random() % alphabet.size()]);
        texts.push_back(t);
    }
    for (VIntlMgr* setting : {manager, static_cast<VIntlMgr*>(nullptr)}) {
        SCOPED_TRACE(setting ? "with the manager" : "without it");
        SetDefaultIntlMgr(setting);
        for (uint8_t direction : {uint8_t(1), uint8_t(0)}) {
            std::vector<std::string> expected = texts;
            // Texts that compare as equal give false in both argument orders, as std::stable_sort
            // requires, so they keep their input order in either direction.
            std::stable_sort(expected.begin(), expected.end(), [&](const std::string& x, const std::string& y) {
                const int16_t r = ComparePStringsIntl(P(x).data(), P(y).data(), false);
                return r == (direction ? kTextBefore : kTextAfter);
            });
            for (int16_t stringSize : {int16_t(0), int16_t(8)}) {
                LangValue& a = Texts(texts, stringSize);
                ASSERT_EQ(SortArray(a, direction), 0);
                EXPECT_EQ(Strings(a), expected) << int(direction) << " " << stringSize;
            }
        }
    }
    SetNoYieldSwitch(false);
    SetDefaultIntlMgr(manager);
    // The previous default goes back last, after a registry made here is gone, so later tests find
    // the default that was there.
    if (made) DisposeIntlRegistry();
    SetDefaultIntlMgr(before);
}

TEST_F(ArraySort, RunningOutOfMemoryChangesNoArray) {
    int32_t failures = 0;
    // Round n lets allocation n fail, and the loop ends with the first round that sorts. Each
    // round builds fresh arrays, so a failed one cannot influence the next. The limit of 20 stops
    // a sort that never succeeds.
    for (int32_t n = 1;; ++n) {
        ASSERT_LT(n, 20);
        LangValue& key = Longs({4, 2, 3, 1});
        LangValue& texts = Texts({"d", "b", "c", "a"});
        LangValue& reals = Value();
        ASSERT_TRUE(NewRealArrayValue(reals));
        for (double d : {0.4, 0.2, 0.3, 0.1}) ASSERT_TRUE(AppendRealToArray(reals, d));
        std::vector<std::vector<uint8_t>> before;
        for (const LangValue* a : {&key, &texts, &reals}) before.push_back(HandleBytes(a->HandleAt(kOffArrayBlock)));
        // The heads and the snapshots are made before the failure is armed, so the allocations
        // counted are those of SortArrays.
        const Handle heads = HeadsOf({&key, &texts, &reals});
        const std::vector<SortKey> keys{{0, 1}};
        SortRequest request;
        request.arrayCount = 3;
        request.arrays = heads;
        request.keys = keys;
        int16_t result = 0;
        {
            mac::ScopedAllocationFailure fail(n);
            result = SortArrays(request);
        }
        mac::DisposeHandle(heads);
        if (result == 0) {
            EXPECT_EQ(Numbers(key), (std::vector<int32_t>{1, 2, 3, 4}));
            EXPECT_EQ(Strings(texts), (std::vector<std::string>{"a", "b", "c", "d"}));
            break;
        }
        ++failures;
        EXPECT_EQ(result, mac::memFullErr);
        size_t k = 0;
        for (const LangValue* a : {&key, &texts, &reals})
            EXPECT_EQ(HandleBytes(a->HandleAt(kOffArrayBlock)), before[k++]) << "allocation " << n;
    }
    // The permutation and the merge buffer; the arrays need no copies.
    EXPECT_EQ(failures, 2);
}

// Another process shrinks one array and moves every block while the sort
// yields: the shrunk array is left alone, the others are rearranged from
// where their blocks are now.
TEST_F(ArraySort, OtherProcessesMayResizeAndMoveTheArraysMeanwhile) {
    const int32_t n = 4000;
    std::mt19937 random(11);
    std::vector<int32_t> keys(n), extras(n);
    std::vector<std::string> labels(n);
    for (int32_t i = 0; i < n; ++i) {
        keys[size_t(i)] = int32_t(random() % 1000);
        extras[size_t(i)] = i;
        labels[size_t(i)] = std::to_string(i);
    }
    LangValue& key = Longs(keys);
    LangValue& shrunk = Longs(extras);
    LangValue& texts = Texts(labels);
    const Handle heads = HeadsOf({&key, &shrunk, &texts});
    const std::vector<SortKey> sortKeys{{0, 1}};

    ProcessHarness harness;
    // Every yield point ends the slice.
    SetSchedulerClock([] {
        // Each reading is a second later than the one before, so the time used looks long at each
        // check. Real time plays no part, and the run does not depend on the machine's speed.
        static uint64_t ms = 1000000;
        return ms += 1000;
    });
    bool sorting = false, changed = false, done = false;
    int16_t result = -1;
    int32_t changesSeenBySort = 0;
    harness.Launch([&] {
        SortRequest request;
        request.arrayCount = 3;
        request.arrays = heads;
        request.keys = sortKeys;
        // Set before the sort starts, so the second process, which waits for it, can make its
        // changes while the sort yields.
        sorting = true;
        result = SortArrays(request);
        // Records whether the changes were made before SortArrays returned, which shows that they
        // came during the sort and not after it.
        changesSeenBySort = changed ? 1 : 0;
        done = true;
    });
    harness.Launch([&] {
        ProcessHarness::WaitUntil([&] { return sorting; });
        // The count falls from 4000 to 10, fewer than the order needs, so this array must not be
        // rearranged. texts grows to 4001 elements, and its last one lies outside the order.
        ASSERT_TRUE(ResizeArrayValue(shrunk, kKindLongint, 10, true, 0, false));
        ASSERT_TRUE(AppendTextToArray(texts, P("appended").data()));
        mac::CompactMemory();
        changed = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return done; }, 100000));
    mac::DisposeHandle(heads);
    ASSERT_EQ(result, 0);
    EXPECT_EQ(changesSeenBySort, 1);

    const std::vector<int32_t> sortedKeys = Numbers(key);
    EXPECT_TRUE(std::is_sorted(sortedKeys.begin(), sortedKeys.end()));
    const std::vector<std::string> sortedLabels = Strings(texts);
    ASSERT_EQ(sortedLabels.size(), size_t(n) + 1);
    // Each label is an old position, so the key now at i must be the original key of that
    // position. This ties the texts to the keys even though their blocks were moved meanwhile.
    for (int32_t i = 0; i < n; ++i) EXPECT_EQ(sortedKeys[size_t(i)], keys[size_t(std::stoi(sortedLabels[size_t(i)]))]);
    EXPECT_EQ(sortedLabels.back(), "appended");
    // The numbers left are 0 to 9 in their first order; a rearranged array would show other
    // positions here.
    EXPECT_EQ(Numbers(shrunk), std::vector<int32_t>(extras.begin(), extras.begin() + 10));
}

}  // namespace
}  // namespace lang
