// A compiled method's parameters converted to its descriptor.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "language/compiled/CompiledParameters.h"
#include "language/values/LangValueOps.h"
#include "tests/language/compiled/CompiledFixture.h"
#include "tests/support/LangValues.h"

namespace {

using namespace compiled;
using namespace compiled_test;

// A segment whose descriptor declares a string result of capacity 10, one
// longint parameter and reals for the rest.
Bytes DescribedSegment() {
    Bytes code = {0x90, 0x90, 1, 0, 0x0A, 0x18, 0x00, 0x01, 0x00, 0x09, 0, 0};
    // The closing word counts back from its own end. The code is 12 bytes long, and 12 - 10 = 2 is
    // where the descriptor starts, after the two code bytes.
    const int16_t back = -10;
    std::memcpy(code.data() + 10, &back, 2);
    return Segment(code, {});
}

TEST(CompiledParameters, SlotsTakeTheDeclaredAndTheRestSpecifications) {
    const Bytes segment = DescribedSegment();
    const auto descriptor = LocateParameterDescriptor(segment);
    ASSERT_TRUE(descriptor.has_value());
    // Slot 0 is for the result and slot 1 for the one declared parameter; slots 2 and 3 fall under
    // the specification for the rest.
    std::vector<lang::LangValue> slots = {lang::UndefinedValue(), lang::test_values::Real(2.5),
                                          lang::test_values::Longint(4), lang::test_values::Real(1.5)};
    std::vector<PreparedParameter> prepared;
    ASSERT_TRUE(PrepareCompiledParameters(segment, *descriptor, slots, &prepared));
    EXPECT_EQ(slots[0].Kind(), lang::kKindString);
    EXPECT_EQ(slots[0].U16(2), 10);
    EXPECT_EQ(slots[1].Kind(), lang::kKindLongint);  // declared: rounded
    // 2.5 becomes 3, so a half rounds up here; truncating or rounding to even would give 2.
    EXPECT_EQ(slots[1].I32(2), 3);
    EXPECT_EQ(slots[2].Kind(), lang::kKindReal);  // the rest
    EXPECT_EQ(slots[2].Real(2), 4.0);
    EXPECT_EQ(slots[3].Kind(), lang::kKindReal);
    // One entry for each slot, including the last, which was already a real.
    EXPECT_EQ(prepared.size(), 4u);
    ReleaseCompiledParameters(prepared);
}

TEST(CompiledParameters, TextsPassAsTemporaryStringsAndFailuresReleaseThem) {
    Bytes code = {0x90, 2, 0, 0x00, 0x02, 0x00, 0x01, 0x05, 0x18, 0x00, 0x09, 0, 0};
    // Here 13 - 12 = 1, just after the single code byte.
    const int16_t back = -12;
    std::memcpy(code.data() + 11, &back, 2);
    const Bytes segment = Segment(code, {});
    const auto descriptor = LocateParameterDescriptor(segment);
    ASSERT_TRUE(descriptor.has_value());
    // Taken before the slots are filled, so the final count covers their texts as well as the
    // temporaries.
    const int32_t handles = mac::LiveHandleCount();
    std::vector<lang::LangValue> slots = {lang::test_values::Text(""), lang::test_values::Text("abcdefgh")};
    std::vector<PreparedParameter> prepared;
    ASSERT_TRUE(PrepareCompiledParameters(segment, *descriptor, slots, &prepared));
    ASSERT_NE(prepared[1].temporary, 0u);
    const uint8_t* block = mac::HandleData(prepared[1].temporary);
    EXPECT_EQ(block[0], lang::kKindString);
    // The length is at byte 4 and the characters follow from byte 5; eight letters are cut to
    // five.
    EXPECT_EQ(block[4], 5);  // cut to the capacity
    EXPECT_EQ(std::memcmp(block + 5, "abcde", 5), 0);
    ReleaseCompiledParameters(prepared);
    // A picture does not become a longint: nothing is left allocated.
    lang::LangValue picture = lang::UndefinedValue();
    picture.SetKind(lang::kKindPicture);
    slots.push_back(picture);
    // The text ahead of the picture needs a temporary string too. A failing call releases what it
    // made and leaves the list empty, so the caller has nothing to release.
    EXPECT_FALSE(PrepareCompiledParameters(segment, *descriptor, slots, &prepared));
    EXPECT_TRUE(prepared.empty());
    for (lang::LangValue& v : slots) lang::ClearValue(v);
    EXPECT_EQ(mac::LiveHandleCount(), handles);
}

}  // namespace
