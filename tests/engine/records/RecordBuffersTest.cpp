// Record buffers: new buffers and their change bits, values read by another
// type than the one held (the structure changed since), placeholders, the
// bit routines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordImages.h"
#include "engine/core/DateTimeText.h"
#include "tests/support/RecordImageBuilders.h"

using namespace record_test;

namespace {

// A buffer holding one field of a type with its fixed bytes, unpacked from
// a machine-order image.
Handle BufferHolding(FieldType type, const ImageBytes& fixed) {
    ImageWriter w(false);
    w.Field(type, 0, 0);
    w.Data(fixed);
    const Handle image = UseImage(w.Bytes(0, 0));
    Handle buffer = 0;
    UnpackRecordImage(0, &buffer, 1, 1);
    mac::DisposeHandle(image);
    return buffer;
}

ImageBytes Long(int32_t v) {
    ImageBytes d(4);
    std::memcpy(d.data(), &v, 4);
    return d;
}
ImageBytes Number8(int64_t v) {
    ImageBytes d(8);
    std::memcpy(d.data(), &v, 8);
    return d;
}
ImageBytes Real(double v) {
    ImageBytes d(10);
    PutReal(d, 0, v);
    return d;
}
ImageBytes Alpha(const std::string& s) {
    ImageBytes d((s.size() + 2) & ~size_t(1), 0);
    PutAlpha(d, 0, s);
    return d;
}
ImageBytes Word(int16_t v) {
    ImageBytes d(2);
    std::memcpy(d.data(), &v, 2);
    return d;
}

std::string AlphaOf(const FieldValue& v) { return std::string(reinterpret_cast<const char*>(v.alpha + 1), v.alpha[0]); }

// The value of field 1 read as the wanted type.
FieldValue ReadAs(FieldType held, const ImageBytes& fixed, FieldType wanted) {
    const Handle buffer = BufferHolding(held, fixed);
    EXPECT_NE(buffer, 0u);
    const Handle defs = MakeDefinitions({{wanted, 0}}, int16_t(fixed.size()));
    FieldValue v;
    GetRecordFieldValue(defs, buffer, 1, &v);
    DisposeRecord(defs, buffer);
    mac::DisposeHandle(defs);
    return v;
}

TEST(RecordFieldConversionTest, IntegersTakeOnlyValuesInRange) {
    struct Case {
        FieldType held;
        ImageBytes fixed;
        int16_t integer;
    };
    const Case cases[] = {
        {FieldType::longInteger, Long(40000), 0},     {FieldType::longInteger, Long(-32767), -32767},
        {FieldType::longInteger, Long(-32768), 0},    {FieldType::time, Long(32767), 32767},
        {FieldType::real, Real(2.6), 3},              {FieldType::real, Real(1e12), 0},
        {FieldType::real, Real(NAN), 0},              {FieldType::number8, Number8(1234), 1234},
        {FieldType::number8, Number8(40000), 0},      {FieldType::number8, Number8(-5), -5},
        {FieldType::alpha, Alpha("-321"), -321},      {FieldType::boolean, Word(1), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.held));
        EXPECT_EQ(ReadAs(c.held, c.fixed, FieldType::integer).word, c.integer);
    }
}

TEST(RecordFieldConversionTest, EightByteIntegersConvertForReal) {
    EXPECT_EQ(ReadAs(FieldType::number8, Number8(5000000000LL), FieldType::real).real, 5e9);
    EXPECT_EQ(ReadAs(FieldType::number8, Number8(-7), FieldType::real).real, -7.0);
    EXPECT_EQ(ReadAs(FieldType::number8, Number8(5000000000LL), FieldType::longInteger).number, 0);
    EXPECT_EQ(ReadAs(FieldType::number8, Number8(-2147483647LL), FieldType::longInteger).number, -2147483647);
    EXPECT_EQ(ReadAs(FieldType::number8, Number8(1LL << 32), FieldType::boolean).word, 1);
    EXPECT_EQ(ReadAs(FieldType::longInteger, Long(77), FieldType::number8).number8, 77);
    EXPECT_EQ(ReadAs(FieldType::real, Real(-12.4), FieldType::number8).number8, -12);
    EXPECT_EQ(ReadAs(FieldType::integer, Word(-3), FieldType::number8).number8, -3);
}

TEST(RecordFieldConversionTest, OtherTypesFollowTheirRules) {
    EXPECT_EQ(ReadAs(FieldType::longInteger, Long(-12), FieldType::real).real, -12.0);
    EXPECT_EQ(ReadAs(FieldType::integer, Word(-12), FieldType::longInteger).number, -12);
    EXPECT_EQ(ReadAs(FieldType::real, Real(7.5), FieldType::longInteger).number, 8);
    EXPECT_EQ(ReadAs(FieldType::alpha, Alpha("42"), FieldType::longInteger).number, 42);
    EXPECT_EQ(ReadAs(FieldType::longInteger, Long(-5), FieldType::alpha).alpha[0], 2);
    EXPECT_EQ(AlphaOf(ReadAs(FieldType::integer, Word(-123), FieldType::alpha)), "-123");
    EXPECT_EQ(ReadAs(FieldType::real, Real(0.5), FieldType::boolean).word, 1);
    EXPECT_EQ(ReadAs(FieldType::integer, Word(0), FieldType::boolean).word, 0);
    EXPECT_EQ(ReadAs(FieldType::boolean, Word(1), FieldType::time).number, 0);
    EXPECT_EQ(ReadAs(FieldType::longInteger, Long(90), FieldType::time).number, 90);
    EXPECT_EQ(ReadAs(FieldType::longInteger, Long(90), FieldType::subtable).handle, 0u);
    EXPECT_EQ(ReadAs(FieldType::longInteger, Long(90), FieldType::date).date.year, 0);
    EXPECT_EQ(ReadAs(FieldType::date, ImageBytes(6, 1), FieldType::number8).number8, 0);
    uint8_t yes[256] = {};
    GetYesNoText(true, yes);
    const std::string yesWord(reinterpret_cast<char*>(yes + 1), yes[0]);
    EXPECT_EQ(AlphaOf(ReadAs(FieldType::boolean, Word(1), FieldType::alpha)), yesWord);
    EXPECT_EQ(ReadAs(FieldType::alpha, Alpha(yesWord), FieldType::boolean).word, 1);
}

TEST(RecordFieldConversionTest, LongAlphaReadsAsItsFirstEightyCharacters) {
    std::string hundred;
    for (int i = 0; i < 100; ++i) hundred.push_back(char('a' + i % 26));
    const FieldValue v = ReadAs(FieldType::alpha, Alpha(hundred), FieldType::alpha);
    EXPECT_EQ(AlphaOf(v), hundred.substr(0, 80));
}

TEST(RecordFieldConversionTest, ReadingAsTextConvertsTheEntryInPlace) {
    const Handle buffer = BufferHolding(FieldType::longInteger, Long(1234));
    const Handle defs = MakeDefinitions({{FieldType::text, 0}}, 4);
    FieldValue v;
    GetRecordFieldValue(defs, buffer, 1, &v);
    ASSERT_EQ(v.length, 4);
    EXPECT_EQ(std::memcmp(mac::HandleData(v.handle), "1234", 4), 0);
    RecordBufferHeader h;
    std::memcpy(&h, mac::HandleData(buffer), sizeof h);
    EXPECT_EQ(h.repackNeeded, 1);
    FieldValue held;
    GetRecordFieldValue(kHeldTypes, buffer, 1, &held);
    EXPECT_EQ(held.handle, v.handle);
    const int32_t live = mac::LiveHandleCount();
    DisposeRecord(defs, buffer);
    EXPECT_EQ(mac::LiveHandleCount(), live - 3);  // buffer, entries, text
    mac::DisposeHandle(defs);
}

TEST(RecordBufferTest, NewBufferIsEmptyAndNew) {
    const Handle defs = MakeDefinitions({{FieldType::alpha, 0}, {FieldType::longInteger, 2}, {FieldType::real, 6}}, 16);
    const int32_t live = mac::LiveHandleCount();
    Handle buffer = 0;
    NewRecordBuffer(defs, &buffer, false);
    ASSERT_NE(buffer, 0u);
    RecordBufferHeader h;
    std::memcpy(&h, mac::HandleData(buffer), sizeof h);
    EXPECT_EQ(h.fieldCount, 3);
    EXPECT_EQ(h.dataSize, 16);
    EXPECT_EQ(h.packedDataSize, 16);
    EXPECT_EQ(h.changedA[0], 0xFF);
    EXPECT_EQ(h.changedB[0], 1);
    EXPECT_EQ(mac::GetHandleSize(buffer), kRecordHeaderSize + 16 + 2);
    EXPECT_TRUE(IsRecordChanged(defs, buffer));
    EXPECT_EQ(GetFieldStamp(buffer, 2) >> 16, h.serial);
    EXPECT_EQ(GetFieldStamp(buffer, 9) & 0xFFFF, 0u);
    EXPECT_EQ(GetFieldStamp(0, 1), 0u);
    FieldValue v;
    GetRecordFieldValue(defs, buffer, 1, &v);
    EXPECT_EQ(v.alpha[0], 0);
    for (int32_t field : {0, 4, -1}) {
        v.number = 5;
        GetRecordFieldValue(defs, buffer, field, &v);
        EXPECT_EQ(v.number, 0);
    }
    GetRecordFieldValue(defs, 0, 1, &v);
    EXPECT_EQ(v.alpha[0], 0);
    ClearRecentChangeBits(buffer);
    std::memcpy(&h, mac::HandleData(buffer), sizeof h);
    EXPECT_EQ(h.changedB[0], 1);
    Handle second = 0;
    NewRecordBuffer(defs, &second, false);
    RecordBufferHeader h2;
    std::memcpy(&h2, mac::HandleData(second), sizeof h2);
    EXPECT_EQ(uint16_t(h2.serial), uint16_t(h.serial + 1));
    DisposeRecord(defs, buffer);
    DisposeRecord(defs, second);
    EXPECT_EQ(mac::LiveHandleCount(), live);
    for (int32_t n : {1, 2}) {
        mac::ScopedAllocationFailure failure(n);
        NewRecordBuffer(defs, &buffer, false);
        EXPECT_EQ(buffer, 0u);
        EXPECT_EQ(mac::LiveHandleCount(), live);
    }
    mac::DisposeHandle(defs);
}

TEST(RecordBufferTest, ReadRecordsOnlyChangeWithTheirBits) {
    const Handle buffer = BufferHolding(FieldType::longInteger, Long(1));
    EXPECT_FALSE(IsRecordChanged(kHeldTypes, buffer));
    MarkAllFieldsChanged(kHeldTypes, buffer);
    EXPECT_TRUE(IsRecordChanged(kHeldTypes, buffer));
    DisposeRecord(0, buffer);
}

TEST(RecordBufferTest, PlaceholdersOwnNoFields) {
    const Handle placeholder = mac::NewHandleClear(kRecordHeaderSize);
    RecordBufferHeader h{};
    h.previous = kPlaceholderMarkA;
    h.fieldCount = 3;
    h.entries = 12345;  // never looked at
    std::memcpy(mac::HandleData(placeholder), &h, sizeof h);
    FieldValue v;
    GetRecordFieldValue(kHeldTypes, placeholder, 1, &v);
    EXPECT_EQ(v.handle, 0u);
    const int32_t live = mac::LiveHandleCount();
    DisposeRecord(0, placeholder);
    EXPECT_EQ(mac::LiveHandleCount(), live - 1);
}

TEST(RecordBufferTest, HiddenPicturesGiveNoValue) {
    ImageWriter w(false);
    w.Field(FieldType::picture, 1, -30001);
    w.Data({});
    w.External("0123456789");
    const Handle image = UseImage(w.Bytes(1, 0));
    Handle buffer = 0;
    UnpackRecordImage(0, &buffer, 1, 1);
    ASSERT_NE(buffer, 0u);
    FieldValue v;
    GetRecordFieldValue(kHeldTypes, buffer, 1, &v);
    EXPECT_EQ(v.handle, 0u);
    EXPECT_EQ(RecordErrors().lastError, kHiddenPictureError);
    DisposeRecord(0, buffer);
    mac::DisposeHandle(image);
}

TEST(RecordBitsTest, BitsAndWords) {
    uint8_t bytes[4] = {};
    EXPECT_EQ(SetBit(bytes, 9), bytes + 1);
    EXPECT_EQ(bytes[1], 2);
    EXPECT_TRUE(TestBit(bytes, 9));
    EXPECT_EQ(SetBitValue(bytes, 9, false), bytes + 1);
    EXPECT_FALSE(TestBit(bytes, 9));
    SetBitValue(bytes, 31, true);
    EXPECT_EQ(bytes[3], 0x80);
    EXPECT_EQ(ClearBit(bytes, 31), bytes + 3);
    EXPECT_EQ(bytes[3], 0);
    EXPECT_EQ(MinInt16(-4, 3), -4);
    uint8_t block[7] = {1, 2, 3, 4, 5, 6, 7};
    XorLongs(block, 7, 0xFFFFFFFF);
    EXPECT_EQ(block[0], 0xFE);
    EXPECT_EQ(block[3], 0xFB);
    EXPECT_EQ(block[4], 5);
    XorLongs(block, 3, 0xFFFFFFFF);
    EXPECT_EQ(block[0], 0xFE);
}

}  // namespace
