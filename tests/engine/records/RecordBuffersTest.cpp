// Record buffers: new buffers and their change bits, values read by another
// type than the one held (the structure changed since), placeholders, the
// bit routines.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/core/DateTimeText.h"
#include "engine/core/StructureEpoch.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordImages.h"
#include "tests/support/RecordImageBuilders.h"
#include "toolbox/streams/ExtendedReal.h"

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

// A value held in the data area is read where it lies: each type in its own
// bytes, and a value the area does not hold whole (the buffer's data cut
// short) read as none, an alpha value as far as the area goes.
TEST(RecordFieldConversionTest, ValuesInTheDataAreaReadAsHeldAndCutShortAsFarAsTheyGo) {
    EXPECT_EQ(ReadAs(FieldType::longInteger, Long(-123456), FieldType::longInteger).number, -123456);
    EXPECT_EQ(ReadAs(FieldType::number8, Number8(int64_t(1) << 40), FieldType::number8).number8, int64_t(1) << 40);
    EXPECT_EQ(ReadAs(FieldType::real, Real(-2.75), FieldType::real).real, -2.75);
    EXPECT_EQ(ReadAs(FieldType::integer, Word(-7), FieldType::integer).word, -7);
    EXPECT_EQ(AlphaOf(ReadAs(FieldType::alpha, Alpha("Amsterdam"), FieldType::alpha)), "Amsterdam");
    struct Cut {
        FieldType type;
        ImageBytes fixed;
        int16_t dataSize;
    };
    const Cut cuts[] = {{FieldType::longInteger, Long(99), 3},
                        {FieldType::real, Real(1.5), 9},
                        {FieldType::number8, Number8(5), 7},
                        {FieldType::alpha, Alpha("Amsterdam"), 5},
                        {FieldType::alpha, Alpha("Amsterdam"), 0}};
    for (const Cut& c : cuts) {
        const Handle buffer = BufferHolding(c.type, c.fixed);
        ASSERT_NE(buffer, 0u);
        RecordBufferHeader h;
        std::memcpy(&h, CacheHandleData(buffer), sizeof h);
        h.dataSize = c.dataSize;
        std::memcpy(CacheHandleData(buffer), &h, sizeof h);
        const Handle defs = MakeDefinitions({{c.type, 0}}, int16_t(c.fixed.size()));
        FieldValue v;
        v.number = 1;
        GetRecordFieldValue(defs, buffer, 1, &v);
        if (c.type == FieldType::alpha) {
            EXPECT_EQ(AlphaOf(v), c.dataSize == 0 ? "" : "Amst") << c.dataSize;
        } else {
            EXPECT_EQ(v.number, 0);
            EXPECT_EQ(v.real, 0);
            EXPECT_EQ(v.number8, 0);
        }
        DisposeRecord(defs, buffer);
        mac::DisposeHandle(defs);
    }
}

TEST(RecordFieldConversionTest, IntegersTakeOnlyValuesInRange) {
    struct Case {
        FieldType held;
        ImageBytes fixed;
        int16_t integer;
    };
    const Case cases[] = {
        {FieldType::longInteger, Long(40000), 0},  {FieldType::longInteger, Long(-32767), -32767},
        {FieldType::longInteger, Long(-32768), 0}, {FieldType::time, Long(32767), 32767},
        {FieldType::real, Real(2.6), 3},           {FieldType::real, Real(1e12), 0},
        {FieldType::real, Real(NAN), 0},           {FieldType::number8, Number8(1234), 1234},
        {FieldType::number8, Number8(40000), 0},   {FieldType::number8, Number8(-5), -5},
        {FieldType::alpha, Alpha("-321"), -321},   {FieldType::boolean, Word(1), 1},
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

// A reader of many fields answers what each read alone answers, also past
// a read that converts a value into a new block (which may move others).
TEST(RecordFieldReaderTest, ReadsAsTheSingleReadsDoAlsoAfterAConversion) {
    ImageWriter w(false);
    w.Field(FieldType::alpha, 0, 0);
    w.Field(FieldType::longInteger, 0, 6);
    w.Field(FieldType::real, 0, 10);
    w.Field(FieldType::integer, 0, 20);
    w.Field(FieldType::alpha, 0, 22);
    ImageBytes d(26, 0);
    PutAlpha(d, 0, "Hello");
    Put32(d, 6, 1234, false);
    PutReal(d, 10, -2.5);
    d[20] = 0xF9;  // -7
    d[21] = 0xFF;
    PutAlpha(d, 22, "Zed");
    w.Data(d);
    const ImageBytes bytes = w.Bytes(0, 0);
    const auto unpacked = [&] {
        const Handle image = UseImage(bytes);
        Handle buffer = 0;
        UnpackRecordImage(0, &buffer, 1, 1);
        mac::DisposeHandle(image);
        return buffer;
    };
    // Field 2 is read as text (a new block), field 4 as a long.
    const Handle defs = MakeDefinitions({{FieldType::alpha, 0},
                                         {FieldType::text, 6},
                                         {FieldType::real, 10},
                                         {FieldType::longInteger, 20},
                                         {FieldType::alpha, 22}},
                                        26);
    const Handle one = unpacked(), many = unpacked();
    ASSERT_NE(one, 0u);
    ASSERT_NE(many, 0u);
    RecordFieldReader reader(defs, many);
    for (const int32_t field : {1, 2, 3, 4, 5, 2, 1, 0, 6}) {
        SCOPED_TRACE(field);
        FieldValue single, batched;
        GetRecordFieldValue(defs, one, field, &single);
        reader.Read(field, &batched);
        EXPECT_EQ(AlphaOf(batched), AlphaOf(single));
        EXPECT_EQ(batched.real, single.real);
        EXPECT_EQ(batched.number, single.number);
        EXPECT_EQ(batched.word, single.word);
        EXPECT_EQ(batched.length, single.length);
        EXPECT_EQ(batched.handle != 0, single.handle != 0);
        if (single.handle != 0 && single.length > 0) {
            EXPECT_EQ(std::memcmp(CacheHandleData(batched.handle), CacheHandleData(single.handle), size_t(single.length)),
                      0);
        }
    }
    // A longer alpha value moves to its own block: read there alike.
    FieldValue longer;
    longer.alpha[0] = 8;
    std::memcpy(longer.alpha + 1, "Zedekiah", 8);
    SetRecordFieldValue(defs, one, 5, longer);
    SetRecordFieldValue(defs, many, 5, longer);
    RecordBufferHeader mh;
    std::memcpy(&mh, CacheHandleData(many), sizeof mh);
    RecordFieldEntry me;
    std::memcpy(&me, CacheHandleData(mh.entries) + 4 * sizeof me, sizeof me);
    ASSERT_EQ(me.outOfLine, 1);
    reader.Recheck();
    for (const int32_t field : {5, 1, 3}) {
        FieldValue single, batched;
        GetRecordFieldValue(defs, one, field, &single);
        EXPECT_TRUE(reader.Read(field, &batched)) << field;  // no block made
        EXPECT_EQ(AlphaOf(batched), AlphaOf(single)) << field;
        EXPECT_EQ(batched.real, single.real) << field;
    }
    FieldValue converted;
    reader.Read(2, &converted);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(CacheHandleData(converted.handle)), size_t(converted.length)),
              "1234");
    DisposeRecord(defs, one);
    DisposeRecord(defs, many);
    mac::DisposeHandle(defs);
}

// The definitions read through one check answer what each load alone does:
// every field whole in the block, none past the count or the block's end.
TEST(RecordFieldReaderTest, DefinitionsThroughOneCheckLoadAsEachLoadDoes) {
    const Handle defs = MakeDefinitions({{FieldType::alpha, 0}, {FieldType::longInteger, 6}, {FieldType::real, 10}}, 20);
    const Handle cut = mac::NewHandle(mac::GetHandleSize(defs) - 1);  // the last field not whole
    std::memcpy(mac::HandleData(cut), mac::HandleData(defs), size_t(mac::GetHandleSize(cut)));
    const Handle tiny = mac::NewHandleClear(kTableDefinitionHeaderSize - 1);
    for (const Handle h : {defs, cut, tiny, Handle(0), kHeldTypes}) {
        const FieldDefinitionsView view(h);
        for (int32_t field = -1; field <= 5; ++field) {
            FieldDefinition alone{}, viewed{};
            const bool loaded = LoadRecordFieldDefinition(h, field, &alone);
            EXPECT_EQ(view.Load(field, &viewed), loaded) << h << " " << field;
            if (loaded) {
                EXPECT_EQ(std::memcmp(&alone, &viewed, sizeof alone), 0) << field;
            }
        }
    }
    FieldDefinition d{};
    EXPECT_TRUE(FieldDefinitionsView(cut).Load(2, &d));
    EXPECT_FALSE(FieldDefinitionsView(cut).Load(3, &d));
    mac::DisposeHandle(tiny);
    mac::DisposeHandle(cut);
    mac::DisposeHandle(defs);
}

// An alpha "Hello" at 0 and a long at 6.
Handle HelloBuffer() {
    ImageWriter w(false);
    w.Field(FieldType::alpha, 0, 0);
    w.Field(FieldType::longInteger, 0, 6);
    ImageBytes d(10, 0);
    PutAlpha(d, 0, "Hello");
    Put32(d, 6, 5, false);
    w.Data(d);
    const Handle image = UseImage(w.Bytes(0, 0));
    Handle buffer = 0;
    UnpackRecordImage(0, &buffer, 1, 1);
    mac::DisposeHandle(image);
    return buffer;
}

FieldValue AlphaValue(const std::string& s) {
    FieldValue v;
    v.alpha[0] = uint8_t(s.size());
    std::memcpy(v.alpha + 1, s.data(), s.size());
    return v;
}

RecordBufferHeader HeaderOf(Handle buffer) {
    RecordBufferHeader h;
    std::memcpy(&h, CacheHandleData(buffer), sizeof h);
    return h;
}

RecordFieldEntry EntryOf(Handle buffer, int32_t field) {
    RecordFieldEntry e;
    std::memcpy(&e, CacheHandleData(HeaderOf(buffer).entries) + 10 * (field - 1), sizeof e);
    return e;
}

TEST(RecordSetTest, AlphaOfTheSameLengthStaysInlineOthersMoveOut) {
    const Handle defs = MakeDefinitions({{FieldType::alpha, 0}, {FieldType::longInteger, 6}}, 10);
    const int32_t live = mac::LiveHandleCount();
    const Handle buffer = HelloBuffer();
    SetRecordFieldValue(defs, buffer, 1, AlphaValue("World"));
    EXPECT_EQ(EntryOf(buffer, 1).outOfLine, 0);
    EXPECT_EQ(HeaderOf(buffer).repackNeeded, 0);
    EXPECT_NE(HeaderOf(buffer).previous, 0);
    FieldValue v;
    GetOldRecordFieldValue(defs, buffer, 1, &v);
    EXPECT_EQ(AlphaOf(v), "Hello");
    SetRecordFieldValue(defs, buffer, 1, AlphaValue("Hi"));
    EXPECT_EQ(EntryOf(buffer, 1).outOfLine, 1);
    EXPECT_EQ(HeaderOf(buffer).repackNeeded, 1);
    EXPECT_EQ(HeaderOf(buffer).packedDataSize, 8);
    GetRecordFieldValue(defs, buffer, 1, &v);
    EXPECT_EQ(AlphaOf(v), "Hi");
    SetRecordFieldValue(defs, buffer, 1, AlphaValue("a longer value"));
    GetRecordFieldValue(defs, buffer, 1, &v);
    EXPECT_EQ(AlphaOf(v), "a longer value");
    EXPECT_EQ(HeaderOf(buffer).packedDataSize, 8 + 2 * (8 - 2));
    EXPECT_EQ(GetFieldStamp(buffer, 1) & 0xFFFF, 3u);
    EXPECT_TRUE(TestBit(HeaderOf(buffer).changedA, 1));
    EXPECT_TRUE(TestBit(HeaderOf(buffer).changedB, 1));
    EXPECT_FALSE(TestBit(HeaderOf(buffer).changedA, 2));
    EXPECT_TRUE(IsRecordChanged(defs, buffer));
    DisposeRecord(defs, buffer);
    EXPECT_EQ(mac::LiveHandleCount(), live);
    mac::DisposeHandle(defs);
}

TEST(RecordSetTest, RetypedFieldsTakeTheDefinitionsType) {
    const Handle buffer = HelloBuffer();
    const Handle asInteger = MakeDefinitions({{FieldType::alpha, 0}, {FieldType::integer, 6}}, 10);
    FieldValue v;
    v.word = -9;
    SetRecordFieldValue(asInteger, buffer, -2, v);
    EXPECT_EQ(EntryOf(buffer, 2).type, uint8_t(FieldType::integer));
    EXPECT_EQ(EntryOf(buffer, 2).offset, 6);
    EXPECT_EQ(HeaderOf(buffer).previous, 0);
    GetRecordFieldValue(kHeldTypes, buffer, 2, &v);
    EXPECT_EQ(v.word, -9);
    const Handle asReal = MakeDefinitions({{FieldType::alpha, 0}, {FieldType::real, 6}}, 10);
    EXPECT_EQ(RetypeRecordField(buffer, asReal, 2), 10);
    EXPECT_EQ(EntryOf(buffer, 2).offset, 10);
    EXPECT_EQ(HeaderOf(buffer).dataSize, 20);
    v.real = 2.5;
    SetRecordFieldValue(asReal, buffer, -2, v);
    GetRecordFieldValue(asReal, buffer, 2, &v);
    EXPECT_EQ(v.real, 2.5);
    const Handle asText = MakeDefinitions({{FieldType::text, 0}, {FieldType::real, 6}}, 10);
    EXPECT_EQ(RetypeRecordField(buffer, asText, 1), 0);
    EXPECT_EQ(EntryOf(buffer, 1).type, uint8_t(FieldType::text));
    EXPECT_EQ(HeaderOf(buffer).hasOutsideData, 1);
    const int32_t live = mac::LiveHandleCount();
    DisposeRecord(asText, buffer);
    EXPECT_EQ(mac::LiveHandleCount(), live - 2);
    for (Handle d : {asInteger, asReal, asText}) mac::DisposeHandle(d);
}

TEST(RecordSetTest, FieldsAddedAfterTheRecordWasStoredAreAppended) {
    const Handle sub = MakeDefinitions({{FieldType::longInteger, 0}}, 4);
    const Handle defs = MakeDefinitions(
        {{FieldType::alpha, 0}, {FieldType::longInteger, 6}, {FieldType::alpha, 10}, {FieldType::subtable, 12, sub}},
        20);
    const Handle buffer = HelloBuffer();
    FieldValue v;
    GetRecordFieldValue(defs, buffer, 3, &v);
    EXPECT_EQ(v.alpha[0], 0);
    SetRecordFieldValue(defs, buffer, -3, AlphaValue("new"));
    RecordBufferHeader h = HeaderOf(buffer);
    EXPECT_EQ(h.fieldCount, 3);
    EXPECT_EQ(h.dataSize, 12);
    EXPECT_EQ(h.packedDataSize, 14);
    EXPECT_TRUE(TestBit(h.changedA, 3));
    EXPECT_EQ(mac::GetHandleSize(buffer) % kRecordGrowthStep, 0);
    GetRecordFieldValue(defs, buffer, 3, &v);
    EXPECT_EQ(AlphaOf(v), "new");
    Handle child = 0;
    NewRecordBuffer(sub, &child, false);
    SetSubrecordList(defs, buffer, -4, child);
    EXPECT_EQ(HeaderOf(buffer).fieldCount, 4);
    EXPECT_EQ(GetSubrecordList(defs, buffer, 4), child);
    SetRecordFieldValue(defs, buffer, -4, [&] {
        FieldValue all;
        all.handle = child;
        return all;
    }());
    GetRecordFieldValue(defs, buffer, 4, &v);
    EXPECT_EQ(v.handle, child);
    const int32_t live = mac::LiveHandleCount();
    DisposeRecord(defs, buffer);
    EXPECT_EQ(mac::LiveHandleCount(), live - 5);  // buffer, entries, alpha block, child and its entries
    mac::DisposeHandle(defs);
    mac::DisposeHandle(sub);
}

// alpha, sub-table (two sub-records, the second out of the sub-selection), text.
Handle RecordWithSubrecords(Handle defs) {
    ImageWriter w(false);
    w.Field(FieldType::alpha, 0, 0);
    w.Field(FieldType::subtable, 0, 6);
    w.Field(FieldType::text, 1, 0);
    ImageBytes d(14, 0);
    PutAlpha(d, 0, "main");
    w.Data(d);
    for (int32_t value : {1, 2}) {
        ImageWriter s(false);
        s.Field(FieldType::longInteger, 0, 0);
        s.Data(Long(value));
        w.Sub(s.Bytes(0, 0));
    }
    w.EndSubList();
    w.External("the text");
    const Handle image = UseImage(w.Bytes(1, 1));
    Handle buffer = 0;
    UnpackRecordImage(defs, &buffer, 1, 1);
    mac::DisposeHandle(image);
    return buffer;
}

// The bytes of a buffer's blocks a write may change: the header but its
// serial (each buffer has its own), the data area and the entries; the
// handle of an entry whose value moved out of line only as being there.
std::vector<uint8_t> WrittenBytes(Handle buffer) {
    std::vector<uint8_t> out(CacheHandleData(buffer), CacheHandleData(buffer) + GetCacheHandleSize(buffer));
    out[offsetof(RecordBufferHeader, serial)] = out[offsetof(RecordBufferHeader, serial) + 1] = 0;
    const RecordBufferHeader h = HeaderOf(buffer);
    std::memset(out.data() + offsetof(RecordBufferHeader, entries), 0, 4);
    for (int32_t f = 1; f <= h.fieldCount; ++f) {
        RecordFieldEntry e = EntryOf(buffer, f);
        if (e.outOfLine) {
            FieldValue v;
            GetRecordFieldValue(kHeldTypes, buffer, f, &v);
            out.insert(out.end(), v.alpha, v.alpha + 1 + v.alpha[0]);
            e.handle = 1;
        }
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(&e);
        out.insert(out.end(), raw, raw + sizeof e);
    }
    return out;
}

// A write into a field whose entry has the definitions' type is made where
// the buffer's blocks lie: what it leaves is what the general write leaves
// (the one by the types held, which the definitions do not change here),
// for every type held in the data area, for a value the area does not
// hold whole, without a previous state (a negative field), for an alpha
// value of another length than its room (which moves to a block of its
// own), as the first change of a new record, and where it falls back (a
// field of another type than the definitions').
TEST(RecordSetTest, WritesInPlaceLeaveWhatTheGeneralWriteLeaves) {
    const Handle defs = MakeDefinitions({{FieldType::alpha, 0},
                                         {FieldType::longInteger, 6},
                                         {FieldType::real, 10},
                                         {FieldType::date, 20},
                                         {FieldType::integer, 26},
                                         {FieldType::boolean, 28},
                                         {FieldType::time, 30},
                                         {FieldType::number8, 34}},
                                        42);
    const Handle retyped = MakeDefinitions({{FieldType::alpha, 0}, {FieldType::integer, 6}}, 42);
    FieldValue v;
    v.number = -77;
    v.real = 1234.5;
    v.date = DateRecord{3, 4, 2021};
    v.word = -2;
    v.number8 = int64_t(5) << 40;
    struct Case {
        const char* what;
        int32_t field;
        FieldValue value;
        int32_t cutTo = 0;  // bytes the buffer's data area keeps, 0 all
        Handle definitions = 0;
        bool first = false;  // the record's first change
    };
    const std::vector<Case> cases = {
        {"long integer", 2, v},
        {"real", 3, v},
        {"date", 4, v},
        {"integer", 5, v},
        {"boolean", 6, v},
        {"time", 7, v},
        {"eight-byte integer", 8, v},
        {"alpha filling its room", 1, AlphaValue("Hello")},
        {"without a previous state", -3, v},
        {"cut short", 8, v, 38},
        {"alpha of another length", 1, AlphaValue("Hi")},
        {"alpha longer than its room", 1, AlphaValue("a longer value")},
        {"another type", 2, v, 0, retyped},
        {"first change", 2, v, 0, 0, true},
        {"first change, alpha filling its room", 1, AlphaValue("Hello"), 0, 0, true},
        {"first change, alpha of another length", 1, AlphaValue("Hi"), 0, 0, true},
        {"first change, alpha longer than its room", 1, AlphaValue("a longer value"), 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Two buffers made alike; the first changed by the general write
        // on both, unless the case writes without a previous state.
        Handle twins[2] = {0, 0};
        for (Handle& b : twins) {
            NewRecordBuffer(defs, &b, false);
            ASSERT_NE(b, 0u);
            if (c.field > 0 && !c.first) SetRecordFieldValue(defs, b, 2, v);
            if (c.cutTo > 0) mac::SetHandleSize(b, kRecordHeaderSize + c.cutTo);
        }
        SetRecordFieldValue(c.definitions ? c.definitions : defs, twins[0], c.field, c.value);
        // A first change by the types held keeps no state: written without
        // one, and given the empty record's mark the first change takes.
        SetRecordFieldValue(kHeldTypes, twins[1], c.first ? -c.field : c.field, c.value);
        if (c.first) {
            EXPECT_EQ(HeaderOf(twins[0]).previous, kEmptyPreviousMark);
            std::memcpy(CacheHandleData(twins[1]) + offsetof(RecordBufferHeader, previous), &kEmptyPreviousMark, 4);
        }
        if (c.definitions == 0) {
            EXPECT_EQ(WrittenBytes(twins[0]), WrittenBytes(twins[1]));
        }
        EXPECT_TRUE(TestBit(HeaderOf(twins[0]).changedB, c.field < 0 ? -c.field : c.field));
        if (c.definitions != 0) {
            EXPECT_EQ(EntryOf(twins[0], 2).type, uint8_t(FieldType::integer));
            FieldValue out;
            GetRecordFieldValue(c.definitions, twins[0], 2, &out);
            EXPECT_EQ(out.word, -2);
        }
        for (Handle b : twins) DisposeRecord(defs, b);
    }
    // The values written read back as written.
    Handle buffer = 0;
    NewRecordBuffer(defs, &buffer, false);
    for (int32_t f = 1; f <= 8; ++f) SetRecordFieldValue(defs, buffer, f, f == 1 ? AlphaValue("Hello") : v);
    FieldValue out;
    GetRecordFieldValue(defs, buffer, 1, &out);
    EXPECT_EQ(AlphaOf(out), "Hello");
    GetRecordFieldValue(defs, buffer, 2, &out);
    EXPECT_EQ(out.number, -77);
    GetRecordFieldValue(defs, buffer, 3, &out);
    EXPECT_EQ(out.real, 1234.5);
    GetRecordFieldValue(defs, buffer, 4, &out);
    EXPECT_EQ(out.date.year, 2021);
    GetRecordFieldValue(defs, buffer, 8, &out);
    EXPECT_EQ(out.number8, int64_t(5) << 40);
    EXPECT_EQ(EntryOf(buffer, 3).changeCount, 1);
    DisposeRecord(defs, buffer);
    mac::DisposeHandle(retyped);
    mac::DisposeHandle(defs);
}

// A number, date or boolean field written through its cell, as the loops of
// the language write them, leaves the buffer as the general write does after
// marking the field: the value's bytes (every kind of real among them), the
// change count, both change bits past the first byte of bits, a fresh
// record's previous state; and a real read from its cell reads as the
// general read, whatever extended bytes the field holds.
TEST(RecordSetTest, CellWritesLeaveWhatTheGeneralWriteLeaves) {
    std::vector<DefinedField> fields;
    for (int16_t f = 0; f < 11; ++f) fields.push_back({FieldType::longInteger, int16_t(4 * f)});
    fields.push_back({FieldType::real, 44});
    fields.push_back({FieldType::integer, 54});
    fields.push_back({FieldType::date, 56});
    fields.push_back({FieldType::boolean, 62});
    const Handle defs = MakeDefinitions(fields, 64);
    constexpr double kInf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        int32_t field;
        double real = 0;
        int64_t whole = 0;
        bool first = false;  // the record's first change
    };
    const std::vector<Case> cases = {
        {"real", 12, 1234.5, 1235},
        {"real a third", 12, 1.0 / 3},
        {"negative zero", 12, -0.0},
        {"zero", 12, 0.0},
        {"large", 12, -1.5e308},
        {"smallest normal", 12, std::numeric_limits<double>::min()},
        {"denormal", 12, 5e-324},
        {"infinity", 12, -kInf},
        {"not a number", 12, std::numeric_limits<double>::quiet_NaN()},
        {"real, first change", 12, 2.25, 2, true},
        {"long integer", 9, 0, -77},
        {"long integer wrapping", 10, 0, (int64_t(1) << 32) + 5},
        {"long integer, first change", 11, 0, 123456, true},
        {"integer wrapping", 13, 0, 40000},
        {"integer, first change", 13, 0, -2, true},
        {"date", 14},
        {"date, first change", 14, 0, 0, true},
        {"boolean", 15, 0, 1},
        {"boolean false, first change", 15, 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handle twins[2] = {0, 0};
        for (Handle& b : twins) {
            NewRecordBuffer(defs, &b, false);
            ASSERT_NE(b, 0u);
            FieldValue first;
            first.number = 9;
            if (c.first) continue;
            SetRecordFieldValue(defs, b, 2, first);
            // A new record's bits are all set: once it changed, the fields' bits past the
            // first byte cleared, so that each write's own bits show.
            uint8_t* data = CacheHandleData(b);
            std::memset(data + offsetof(RecordBufferHeader, changedA) + 1, 0, 62);
            std::memset(data + offsetof(RecordBufferHeader, changedB) + 1, 0, 62);
        }
        FieldValue v;
        v.real = c.real;
        v.number = int32_t(c.whole);
        v.word = int16_t(c.whole);
        v.date = DateRecord{17, 5, int16_t(1999 + c.whole)};
        MarkRecordFieldChangedBits(twins[0], c.field);
        SetRecordFieldValue(defs, twins[0], c.field, v);
        NumberFieldCell cell;
        ASSERT_TRUE(FindNumberFieldCell(defs, twins[1], c.field, &cell));
        ASSERT_TRUE(cell.writable);
        MarkNumberFieldCellChanged(cell);
        if (NumberFieldCellHoldsNumber(cell))
            WriteNumberFieldCell(cell, c.real, c.whole);
        else if (cell.type == uint8_t(FieldType::date))
            WriteDateFieldCell(cell, v.date.day, v.date.month, v.date.year);
        else
            WriteBooleanFieldCell(cell, c.whole != 0);
        EXPECT_EQ(WrittenBytes(twins[1]), WrittenBytes(twins[0]));
        EXPECT_EQ(EntryOf(twins[1], c.field).changeCount, 1);
        EXPECT_TRUE(TestBit(HeaderOf(twins[1]).changedA, c.field));
        EXPECT_TRUE(TestBit(HeaderOf(twins[1]).changedB, c.field));
        if (c.first) {
            EXPECT_EQ(HeaderOf(twins[1]).previous, kEmptyPreviousMark);
        }
        if (cell.type == uint8_t(FieldType::real)) {
            FieldValue out;
            GetRecordFieldValue(defs, twins[0], c.field, &out);
            const double read = ReadNumberFieldCell(cell);
            EXPECT_EQ(std::memcmp(&read, &out.real, 8), 0) << read << " " << out.real;
        }
        for (Handle b : twins) DisposeRecord(defs, b);
    }
    // Extended bytes no double widens to, put in the field: each read from
    // its cell as the general conversion reads it.
    const std::vector<std::array<uint8_t, 10>> held = {
        {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0x01},              // a bit below the double's
        {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0x04, 0x00},           // a half, rounded to even
        {0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0x0C, 0x00},           // a half, rounded up
        {0x3F, 0xFF, 0x40, 0, 0, 0, 0, 0, 0, 0},                 // no integer bit
        {0x00, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0},                 // an extended denormal
        {0x3C, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0},                 // below the double's normals
        {0x3C, 0x01, 0x80, 0, 0, 0, 0, 0, 0, 0},                 // the smallest normal double
        {0x43, 0xFE, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xF8, 0},  // the largest double
        {0x43, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0},                 // past the double's range
        {0x43, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0},                 // past it, with a fraction
        {0xFF, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0},                 // an infinity
        {0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0},                 // not a number
        {0x80, 0x00, 0, 0, 0, 0, 0, 0, 0, 0},                    // a negative zero
        {0xC0, 0x05, 0xA0, 0, 0, 0, 0, 0, 0, 0},                 // -40, exact
    };
    Handle buffer = 0;
    NewRecordBuffer(defs, &buffer, false);
    NumberFieldCell cell;
    ASSERT_TRUE(FindNumberFieldCell(defs, buffer, 12, &cell));
    for (const auto& bytes : held) {
        std::memcpy(cell.value, bytes.data(), 10);
        double expected = 0;
        Extended80ToDouble(bytes.data(), &expected);
        const double read = ReadNumberFieldCell(cell);
        EXPECT_EQ(std::memcmp(&read, &expected, 8), 0) << int(bytes[0]) << " " << int(bytes[1]) << ": " << read
                                                        << " against " << expected;
    }
    DisposeRecord(defs, buffer);
    mac::DisposeHandle(defs);
}

// The definitions a table's buffer is disposed of with, and how often asked.
Handle gDisposalDefinitions = 0;
int32_t gDisposalAsks = 0;
Handle DisposalDefinitionsOf(int16_t) {
    ++gDisposalAsks;
    return gDisposalDefinitions;
}

// A table's buffer disposed of asks for its definitions only at a sub-table
// field, and frees with them both its sub-record lists.
TEST(RecordDisposalTest, ATablesBufferAsksItsDefinitionsOnlyForItsSubrecords) {
    const Handle sub = MakeDefinitions({{FieldType::longInteger, 0}}, 4);
    const Handle withSub =
        MakeDefinitions({{FieldType::alpha, 0}, {FieldType::subtable, 6, sub}, {FieldType::text, 0}}, 14);
    const Handle plain = MakeDefinitions({{FieldType::alpha, 0}, {FieldType::longInteger, 6}}, 10);
    struct Case {
        const char* name;
        Handle definitions;
        int32_t asks;
    };
    for (const Case& c : {Case{"sub-records", withSub, 1}, Case{"no sub-table", plain, 0}}) {
        SCOPED_TRACE(c.name);
        const int32_t live = mac::LiveHandleCount();
        Handle buffer = 0;
        if (c.definitions == withSub) {
            buffer = RecordWithSubrecords(withSub);
            Handle removed = 0;
            NewRecordBuffer(sub, &removed, false);
            ASSERT_NE(removed, 0u);
            SetRemovedSubrecords(withSub, buffer, 2, removed);
        } else {
            NewRecordBuffer(plain, &buffer, false);
        }
        ASSERT_NE(buffer, 0u);
        gDisposalDefinitions = c.definitions;
        gDisposalAsks = 0;
        DisposeRecordOfTable(1, buffer, DisposalDefinitionsOf);
        EXPECT_EQ(gDisposalAsks, c.asks);
        EXPECT_EQ(mac::LiveHandleCount(), live) << "a block was left";
    }
    mac::DisposeHandle(plain);
    mac::DisposeHandle(withSub);
    mac::DisposeHandle(sub);
}

TEST(RecordCopyTest, CopiesAreIndependentAndKeepTheSubselection) {
    const Handle sub = MakeDefinitions({{FieldType::longInteger, 0}}, 4);
    const Handle defs =
        MakeDefinitions({{FieldType::alpha, 0}, {FieldType::subtable, 6, sub}, {FieldType::text, 0}}, 14);
    const int32_t live = mac::LiveHandleCount();
    const Handle buffer = RecordWithSubrecords(defs);
    ASSERT_NE(buffer, 0u);
    // Only the first sub-record stays selected.
    const Handle first = GetSubrecordList(defs, buffer, 2);
    RecordBufferHeader fh = HeaderOf(first);
    fh.selectionNext = 0;
    std::memcpy(mac::HandleData(first), &fh, sizeof fh);
    Handle copy = 0;
    CopyRecordBuffer(defs, buffer, &copy, true, true);
    ASSERT_NE(copy, 0u);
    FieldValue a, b;
    GetRecordFieldValue(defs, copy, 1, &a);
    EXPECT_EQ(AlphaOf(a), "main");
    GetRecordFieldValue(defs, copy, 3, &a);
    GetRecordFieldValue(defs, buffer, 3, &b);
    ASSERT_EQ(a.length, 8);
    EXPECT_NE(a.handle, b.handle);
    EXPECT_EQ(std::memcmp(mac::HandleData(a.handle), "the text", 8), 0);
    GetRecordFieldValue(defs, copy, 2, &a);
    ASSERT_NE(a.handle, 0u);
    EXPECT_NE(a.handle, first);
    const Handle copiedSecond = HeaderOf(a.handle).next;
    ASSERT_NE(copiedSecond, 0u);
    GetRecordFieldValue(sub, copiedSecond, 1, &b);
    EXPECT_EQ(b.number, 2);
    EXPECT_EQ(GetSubrecordList(defs, copy, 2), a.handle);
    EXPECT_EQ(HeaderOf(a.handle).selectionNext, 0u);
    Handle bare = 0;
    CopyRecordBuffer(defs, buffer, &bare, false, false);
    GetRecordFieldValue(defs, bare, 2, &a);
    EXPECT_EQ(a.handle, 0u);
    GetRecordFieldValue(defs, bare, 3, &a);
    EXPECT_EQ(a.handle, 0u);
    DisposeRecord(defs, bare);
    DisposeRecord(defs, copy);
    for (int32_t n = 1; n < 40; ++n) {
        SCOPED_TRACE(n);
        const int32_t before = mac::LiveHandleCount();
        {
            mac::ScopedAllocationFailure failure(n);
            CopyRecordBuffer(defs, buffer, &copy, true, true);
        }
        DisposeRecord(defs, copy);
        EXPECT_EQ(mac::LiveHandleCount(), before);
    }
    DisposeRecord(defs, buffer);
    EXPECT_EQ(mac::LiveHandleCount(), live);
    mac::DisposeHandle(defs);
    mac::DisposeHandle(sub);
}

// The current record and its sub-records as the current record's owner
// keeps them, for table 1.
struct FakeCurrentRecord {
    Handle definitions = 0;
    bool loaded = false;
    CurrentRecordState state;
    Handle currentSub = 0;
    Handle restoredSub = 0;
    int32_t takes = 0, unloads = 0, reloads = 0, changes = 0;
    bool keepLocked = false;
};
FakeCurrentRecord& Fake() {
    static FakeCurrentRecord fake;
    return fake;
}

class CurrentRecordFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Fake() = FakeCurrentRecord{};
        CurrentRecordHooks hooks;
        hooks.definitions = [](int16_t table) { return table == 1 ? Fake().definitions : Handle(0); };
        hooks.currentRecord = [](int16_t table, CurrentRecordState* out) {
            if (table != 1 || !Fake().loaded) return false;
            *out = Fake().state;
            return true;
        };
        hooks.setCurrentRecord = [](int16_t, const CurrentRecordState& state) {
            Fake().state = state;
            Fake().loaded = true;
        };
        hooks.setKeepLocked = [](int16_t, bool keep) { Fake().keepLocked = keep; };
        hooks.unloadCurrentRecord = [](int16_t) {
            ++Fake().unloads;
            DisposeRecord(Fake().definitions, Fake().state.buffer);
            Fake().loaded = false;
        };
        hooks.reloadCurrentRecord = [](int16_t) { ++Fake().reloads; };
        hooks.countRecordChange = [](int16_t) { ++Fake().changes; };
        hooks.currentSubrecord = [](int16_t, int32_t) { return Fake().currentSub; };
        hooks.takeCurrentSubrecord = [](int16_t, int32_t) {
            ++Fake().takes;
            const Handle sub = Fake().currentSub;
            Fake().currentSub = 0;
            return sub;
        };
        hooks.setCurrentSubrecord = [](int16_t, int32_t, Handle sub) { Fake().restoredSub = sub; };
        hooks.tableCount = [] { return int16_t(1); };
        SetCurrentRecordHooks(hooks);
    }
    void TearDown() override {
        ReleaseAllPushedRecords();
        SetCurrentRecordHooks({});
    }
};

using RemoveSubrecordTest = CurrentRecordFixture;

TEST_F(RemoveSubrecordTest, StoredSubrecordsWaitForTheStoreNewOnesGo) {
    const Handle sub = MakeDefinitions({{FieldType::longInteger, 0}}, 4);
    const Handle defs =
        MakeDefinitions({{FieldType::alpha, 0}, {FieldType::subtable, 6, sub}, {FieldType::text, 0}}, 14);
    const int32_t live = mac::LiveHandleCount();
    const Handle buffer = RecordWithSubrecords(defs);
    const Handle first = GetSubrecordList(defs, buffer, 2);
    const Handle second = HeaderOf(first).next;
    ASSERT_NE(second, 0u);
    RemoveSubrecord(defs, buffer, 2, false);  // no current sub-record: nothing
    EXPECT_EQ(GetSubrecordList(defs, buffer, 2), first);
    EXPECT_FALSE(TestBit(HeaderOf(buffer).changedA, 2));

    Fake().currentSub = first;
    RemoveSubrecord(defs, buffer, 2, false);
    EXPECT_EQ(Fake().takes, 2);
    EXPECT_EQ(EntryOf(buffer, 2).handle, second);
    EXPECT_EQ(GetSubrecordList(defs, buffer, 2), second);
    EXPECT_EQ(GetRemovedSubrecords(defs, buffer, 2), first);
    EXPECT_EQ(HeaderOf(first).next, 0u);
    EXPECT_TRUE(TestBit(HeaderOf(buffer).changedA, 2));

    // A sub-record added since the read is simply disposed; keeping the
    // selection empties it.
    Handle fresh = 0;
    NewRecordBuffer(sub, &fresh, false);
    RecordBufferHeader sh = HeaderOf(second);
    sh.next = fresh;
    std::memcpy(mac::HandleData(second), &sh, sizeof sh);
    const int32_t before = mac::LiveHandleCount();
    Fake().currentSub = fresh;
    RemoveSubrecord(defs, buffer, 2, true);
    EXPECT_EQ(mac::LiveHandleCount(), before - 2);
    EXPECT_EQ(HeaderOf(second).next, 0u);
    EXPECT_EQ(GetSubrecordList(defs, buffer, 2), 0u);
    EXPECT_EQ(GetRemovedSubrecords(defs, buffer, 2), first);
    DisposeRecord(defs, buffer);  // the removed list goes with it
    EXPECT_EQ(mac::LiveHandleCount(), live);
    mac::DisposeHandle(defs);
    mac::DisposeHandle(sub);
}

using PushedRecordTest = CurrentRecordFixture;

TEST_F(PushedRecordTest, PushedCopiesComeBackWithTheirStateAndSubrecordPositions) {
    const Handle sub = MakeDefinitions({{FieldType::longInteger, 0}}, 4);
    const Handle defs =
        MakeDefinitions({{FieldType::alpha, 0}, {FieldType::subtable, 6, sub}, {FieldType::text, 0}}, 14);
    Fake().definitions = defs;
    const int32_t live = mac::LiveHandleCount();
    EXPECT_FALSE(PushRecord(0));
    EXPECT_FALSE(PushRecord(1));  // nothing loaded
    PopRecord(1);                 // an empty stack: nothing
    EXPECT_EQ(Fake().unloads, 0);

    Fake().state.buffer = RecordWithSubrecords(defs);
    Fake().state.record = -3;  // new: no lock to turn
    Fake().state.storedSize = 77;
    Fake().loaded = true;
    const Handle second = HeaderOf(GetSubrecordList(defs, Fake().state.buffer, 2)).next;
    Fake().currentSub = second;
    ASSERT_TRUE(PushRecord(1));
    EXPECT_EQ(Fake().changes, 1);
    EXPECT_FALSE(Fake().keepLocked);
    EXPECT_EQ(HeaderOf(second).changedA[63] & kCurrentSubrecordMark, 0);  // marks only on the copy
    SetRecordFieldValue(defs, Fake().state.buffer, 1, AlphaValue("changed"));
    Fake().state.storedSize = 1;

    PopRecord(1);
    EXPECT_EQ(Fake().unloads, 1);
    EXPECT_EQ(Fake().reloads, 1);
    EXPECT_EQ(Fake().changes, 2);
    EXPECT_EQ(Fake().state.storedSize, 77);
    FieldValue v;
    GetRecordFieldValue(defs, Fake().state.buffer, 1, &v);
    EXPECT_EQ(AlphaOf(v), "main");
    // The field's current sub-record is the copy of the one that was current.
    ASSERT_NE(Fake().restoredSub, 0u);
    EXPECT_NE(Fake().restoredSub, second);
    GetRecordFieldValue(sub, Fake().restoredSub, 1, &v);
    EXPECT_EQ(v.number, 2);
    EXPECT_EQ(HeaderOf(Fake().restoredSub).changedA[63] & kCurrentSubrecordMark, 0);
    PopRecord(1);  // the stack is empty again
    EXPECT_EQ(Fake().unloads, 1);

    // A stored record is marked to be kept locked while pushed; what is still
    // pushed at the end is released.
    Fake().state.record = 5;
    Fake().state.keepLocked = 1;
    ASSERT_TRUE(PushRecord(1));
    ASSERT_TRUE(PushRecord(1));
    EXPECT_TRUE(Fake().keepLocked);
    ReleaseAllPushedRecords();
    PopRecord(1);
    EXPECT_EQ(Fake().unloads, 1);
    DisposeRecord(defs, Fake().state.buffer);
    EXPECT_EQ(mac::LiveHandleCount(), live);
    mac::DisposeHandle(defs);
    mac::DisposeHandle(sub);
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

// A new buffer's entries are its definitions' types (an older picture held
// as a picture) and offsets, all else clear, also in blocks a disposed
// buffer left; fields whose definition the block does not hold whole have
// zeroed entries.
TEST(RecordBufferTest, ANewBuffersEntriesAreItsDefinitions) {
    const Handle defs = MakeDefinitions(
        {{FieldType::longInteger, 0}, {FieldType::olderPicture, 0}, {FieldType::alpha, 4}, {FieldType::real, 12}}, 22);
    struct Case {
        const char* what;
        int32_t cutBy = 0;  // bytes of the definitions' block cut off
        bool reused = false;
        int32_t whole = 4;  // definitions held whole
    };
    const Case cases[] = {
        {"all held"},
        {"in a reused block", 0, true},
        {"the last cut short", 1, false, 3},
        {"two cut off", kFieldDefinitionRecordSize * 2, false, 2},
        {"the last cut short, in a reused block", 1, true, 3},
        {"two cut off, in a reused block", kFieldDefinitionRecordSize * 2, true, 2},
    };
    const uint8_t types[] = {uint8_t(FieldType::longInteger), uint8_t(FieldType::picture), uint8_t(FieldType::alpha),
                             uint8_t(FieldType::real)};
    const int16_t offsets[] = {0, 0, 4, 12};
    const int32_t size = mac::GetHandleSize(defs);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handle cut = defs;
        mac::HandToHand(&cut);
        mac::SetHandleSize(cut, size - c.cutBy);
        std::optional<RecordBlockReuseScope> scope;
        if (c.reused) {
            scope.emplace();
            Handle old = 0;
            NewRecordBuffer(cut, &old, false);
            std::memset(CacheHandleData(HeaderOf(old).entries), 0x5A, 4 * sizeof(RecordFieldEntry));
            DisposeRecord(kHeldTypes, old);
        }
        Handle buffer = 0;
        NewRecordBuffer(cut, &buffer, false);
        ASSERT_NE(buffer, 0u);
        for (int32_t f = 1; f <= 4; ++f) {
            const RecordFieldEntry e = EntryOf(buffer, f);
            const bool whole = f <= c.whole;
            EXPECT_EQ(e.type, whole ? types[f - 1] : 0) << f;
            EXPECT_EQ(e.offset, whole ? offsets[f - 1] : 0) << f;
            EXPECT_EQ(e.outOfLine, 0) << f;
            EXPECT_EQ(e.handle, 0u) << f;
            EXPECT_EQ(e.changeCount, 0) << f;
        }
        DisposeRecord(cut, buffer);
        scope.reset();
        mac::DisposeHandle(cut);
    }
    mac::DisposeHandle(defs);
}

// A buffer renewed for a new record is, in its own blocks, what a new
// buffer is (its serial and entry handle aside), what its fields held
// outside them freed as its disposal frees it: values moved out of line, a
// text, sub-records. One that keeps an earlier state, or whose entries are
// not the definitions' count, is left as it was.
TEST(RecordBufferTest, ARenewedBufferIsANewOneInItsOwnBlocks) {
    const Handle sub = MakeDefinitions({{FieldType::longInteger, 0}}, 4);
    const Handle defs =
        MakeDefinitions({{FieldType::alpha, 0}, {FieldType::subtable, 6, sub}, {FieldType::text, 0}}, 14);
    const Handle other = MakeDefinitions({{FieldType::alpha, 0}, {FieldType::longInteger, 6}}, 10);
    Handle fresh = 0;
    NewRecordBuffer(defs, &fresh, false);
    ASSERT_NE(fresh, 0u);
    const std::vector<uint8_t> made = WrittenBytes(fresh);
    DisposeRecord(defs, fresh);
    struct Case {
        const char* what;
        Handle (*make)(Handle defs, Handle other);
        bool renewed;
    };
    const Case cases[] = {
        {"a new record, its alpha moved out of line",
         [](Handle d, Handle) {
             Handle b = 0;
             NewRecordBuffer(d, &b, false);
             SetRecordFieldValue(d, b, 1, AlphaValue("a value longer than its room"));
             return b;
         },
         true},
        {"a stored record with sub-records and a text", [](Handle d, Handle) { return RecordWithSubrecords(d); }, true},
        {"an earlier state kept",
         [](Handle d, Handle) {
             const Handle b = RecordWithSubrecords(d);
             SetRecordFieldValue(d, b, 1, AlphaValue("xy"));
             return b;
         },
         false},
        {"other definitions' entries",
         [](Handle, Handle o) {
             Handle b = 0;
             NewRecordBuffer(o, &b, false);
             return b;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t live = mac::LiveHandleCount();
        Handle buffer = c.make(defs, other);
        ASSERT_NE(buffer, 0u);
        const Handle before = buffer;
        const std::vector<uint8_t> held = WrittenBytes(buffer);
        const int32_t holding = mac::LiveHandleCount();
        EXPECT_EQ(RenewRecordBuffer(defs, &buffer), c.renewed);
        EXPECT_EQ(buffer, before);
        if (c.renewed) {
            EXPECT_EQ(WrittenBytes(buffer), made);
            EXPECT_EQ(mac::LiveHandleCount(), live + 2) << "a block of the record before was left";
            EXPECT_EQ(HeaderOf(buffer).entries, HeaderOf(before).entries);
        } else {
            EXPECT_EQ(WrittenBytes(buffer), held);
            EXPECT_EQ(mac::LiveHandleCount(), holding);
        }
        DisposeRecord(defs, buffer);
        EXPECT_EQ(mac::LiveHandleCount(), live);
    }
    mac::DisposeHandle(other);
    mac::DisposeHandle(defs);
    mac::DisposeHandle(sub);
}

// A buffer renewed follows its definitions as they stand: renewed once under
// them, then again after they changed in place (which moves the structure's
// epoch), it is each time what a new buffer of them is, for a table of few
// fields and one of many.
TEST(RecordBufferTest, ARenewedBufferFollowsItsDefinitionsAsTheyStand) {
    for (const int32_t count : {3, 40}) {
        SCOPED_TRACE(count);
        std::vector<DefinedField> fields;
        for (int32_t f = 0; f < count; ++f) fields.push_back({FieldType::longInteger, int16_t(4 * f)});
        const Handle defs = MakeDefinitions(fields, int16_t(4 * count));
        // Made and renewed as a created record is: its state before marked empty.
        Handle buffer = 0;
        NewRecordBuffer(defs, &buffer, false);
        ASSERT_NE(buffer, 0u);
        MarkPreviousStateEmpty(buffer);
        for (const bool changed : {false, true}) {
            if (changed) {
                // The first field becomes a real over the first two's values.
                uint8_t* d = mac::HandleData(defs) + FieldDefinitionOffset(1);
                d[offsetof(FieldDefinition, type)] = uint8_t(FieldType::real);
                const int16_t at = 8;
                std::memcpy(d + offsetof(FieldDefinition, dataOffset), &at, 2);
                StructureChanged();
            }
            FieldValue v;
            v.number = 5;
            SetRecordFieldValue(defs, buffer, 2, v);
            ASSERT_TRUE(RenewRecordBuffer(defs, &buffer));
            Handle fresh = 0;
            NewRecordBuffer(defs, &fresh, false);
            ASSERT_NE(fresh, 0u);
            EXPECT_EQ(WrittenBytes(buffer), WrittenBytes(fresh)) << changed;
            EXPECT_EQ(EntryOf(buffer, 1).type, uint8_t(changed ? FieldType::real : FieldType::longInteger));
            DisposeRecord(defs, fresh);
            MarkPreviousStateEmpty(buffer);
        }
        DisposeRecord(defs, buffer);
        mac::DisposeHandle(defs);
    }
}

// A new buffer's header holds the table's flags and nothing else set, even
// in a block a buffer disposed of before leaves to it.
TEST(RecordBufferTest, ANewBufferHeaderHoldsOnlyWhatANewRecordSets) {
    const Handle sub = MakeDefinitions({{FieldType::longInteger, 0}}, 4);
    struct Case {
        const char* what;
        std::vector<DefinedField> fields;
        uint8_t outside, subrecords;
    };
    const Case cases[] = {
        {"plain", {{FieldType::longInteger, 0}, {FieldType::alpha, 4}}, 0, 0},
        {"a text", {{FieldType::longInteger, 0}, {FieldType::text, 0}}, 1, 0},
        {"a sub-table", {{FieldType::longInteger, 0}, {FieldType::subtable, 4, sub}}, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Handle defs = MakeDefinitions(c.fields, 12);
        Handle used = 0;
        NewRecordBuffer(defs, &used, false);
        ASSERT_NE(used, 0u);
        const Handle entries = HeaderOf(used).entries;
        std::memset(mac::HandleData(used), 0xAB, size_t(mac::GetHandleSize(used)));
        std::memcpy(mac::HandleData(used) + offsetof(RecordBufferHeader, entries), &entries, sizeof entries);
        std::memset(mac::HandleData(used) + offsetof(RecordBufferHeader, previous), 0, 4);
        std::memset(mac::HandleData(used) + offsetof(RecordBufferHeader, fieldCount), 0, 2);
        DisposeRecord(defs, used);
        Handle buffer = 0;
        NewRecordBuffer(defs, &buffer, false);
        ASSERT_NE(buffer, 0u);
        RecordBufferHeader expected{};
        expected.fieldCount = int16_t(c.fields.size());
        expected.hasOutsideData = c.outside;
        expected.hasSubrecords = c.subrecords;
        expected.dataSize = 12;
        expected.packedDataSize = 12;
        expected.serial = HeaderOf(buffer).serial;
        expected.entries = HeaderOf(buffer).entries;
        std::memset(expected.changedA, 0xFF, sizeof expected.changedA);
        expected.changedB[0] = 1;
        std::vector<uint8_t> want(kRecordHeaderSize + 12 + 2, 0);
        std::memcpy(want.data(), &expected, sizeof expected);
        const uint8_t* got = mac::HandleData(buffer);
        EXPECT_EQ(std::vector<uint8_t>(got, got + mac::GetHandleSize(buffer)), want);
        DisposeRecord(defs, buffer);
        mac::DisposeHandle(defs);
    }
    mac::DisposeHandle(sub);
}

// The first change of a new record keeps its previous state: for a buffer
// untouched since it was made, the same marks, values and change counts as
// copying it field by field makes; once a value is in, the copy holds it.
TEST(RecordBufferTest, TheFirstChangeOfANewRecordKeepsItsEmptyPreviousState) {
    const Handle defs = MakeDefinitions({{FieldType::alpha, 0},
                                         {FieldType::longInteger, 22},
                                         {FieldType::real, 26},
                                         {FieldType::text, 0},
                                         {FieldType::boolean, 36},
                                         {FieldType::date, 38},
                                         {FieldType::integer, 44},
                                         {FieldType::time, 46},
                                         {FieldType::number8, 50},
                                         {FieldType::blob, 0}},
                                        58);
    FieldDefinition alpha;
    std::memcpy(&alpha, mac::HandleData(defs) + FieldDefinitionOffset(1), sizeof alpha);
    alpha.alphaLength = 20;
    std::memcpy(mac::HandleData(defs) + FieldDefinitionOffset(1), &alpha, sizeof alpha);
    // What a previous state tells: its change marks, and each field's
    // value and change count.
    auto stateOf = [&](Handle buffer) {
        RecordBufferHeader h;
        std::memcpy(&h, mac::HandleData(buffer), sizeof h);
        std::vector<uint8_t> out(h.changedA, h.changedA + 64);
        out.insert(out.end(), h.changedB, h.changedB + 64);
        for (int32_t f = 1; f <= h.fieldCount; ++f) {
            RecordFieldEntry e;
            std::memcpy(&e, mac::HandleData(h.entries) + (f - 1) * sizeof e, sizeof e);
            FieldValue v;
            GetRecordFieldValue(defs, buffer, f, &v);
            out.push_back(uint8_t(e.changeCount));
            out.push_back(v.alpha[0]);
            const uint8_t* raw = reinterpret_cast<const uint8_t*>(&v.number);
            out.insert(out.end(), raw, raw + 4);
            out.push_back(v.real == 0 ? 0 : 1);
            out.push_back(v.handle == 0 ? 0 : 1);
        }
        return out;
    };
    Handle fresh = 0;
    NewRecordBuffer(defs, &fresh, false);
    ASSERT_NE(fresh, 0u);
    Handle copied = 0;
    CopyRecordBuffer(defs, fresh, &copied, false, false);
    ASSERT_NE(copied, 0u);
    FieldValue v;
    v.number = 42;
    SetRecordFieldValue(defs, fresh, 2, v);
    RecordBufferHeader h;
    std::memcpy(&h, mac::HandleData(fresh), sizeof h);
    // Made only once asked for, and then kept.
    EXPECT_EQ(h.previous, kEmptyPreviousMark);
    const Handle previous = PreviousRecordState(defs, fresh);
    ASSERT_NE(previous, 0u);
    EXPECT_EQ(PreviousRecordState(defs, fresh), previous);
    EXPECT_EQ(stateOf(previous), stateOf(copied));
    GetRecordFieldValue(defs, previous, 2, &v);
    EXPECT_EQ(v.number, 0);
    // An assignment marks its field before it writes: the same state.
    Handle marked = 0;
    NewRecordBuffer(defs, &marked, false);
    MarkRecordFieldChangedBits(marked, 2);
    v.number = 43;
    SetRecordFieldValue(defs, marked, 2, v);
    EXPECT_EQ(stateOf(PreviousRecordState(defs, marked)), stateOf(copied));
    DisposeRecord(defs, marked);

    // A value set without keeping a state (a negative field) is no longer
    // an empty record, even with its recent marks cleared: the previous
    // state holds it.
    Handle touched = 0;
    NewRecordBuffer(defs, &touched, false);
    v.number = 7;
    SetRecordFieldValue(defs, touched, -2, v);
    ClearRecentChangeBits(touched);
    v.number = 8;
    SetRecordFieldValue(defs, touched, 2, v);
    std::memcpy(&h, mac::HandleData(touched), sizeof h);
    ASSERT_NE(h.previous, 0);
    GetRecordFieldValue(defs, Handle(h.previous), 2, &v);
    EXPECT_EQ(v.number, 7);
    DisposeRecord(defs, copied);
    DisposeRecord(defs, fresh);
    DisposeRecord(defs, touched);
    mac::DisposeHandle(defs);
}

// A new buffer is still as made only while each of its entries is: one
// with any part of an entry changed takes a copy at its first change.
TEST(RecordBufferTest, AnEntryChangedSinceMadeIsNoLongerFresh) {
    const Handle defs = MakeDefinitions({{FieldType::longInteger, 0}, {FieldType::longInteger, 4}}, 8);
    struct Case {
        const char* what;
        void (*alter)(RecordFieldEntry&);
    };
    const Case cases[] = {
        {"as made", [](RecordFieldEntry&) {}},
        {"type", [](RecordFieldEntry& e) { e.type = uint8_t(FieldType::integer); }},
        {"out of line", [](RecordFieldEntry& e) { e.outOfLine = 1; }},
        {"offset", [](RecordFieldEntry& e) { e.offset = int16_t(e.offset + 2); }},
        {"handle", [](RecordFieldEntry& e) { e.handle = 77; }},
        {"change count", [](RecordFieldEntry& e) { e.changeCount = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handle buffer = 0;
        NewRecordBuffer(defs, &buffer, false);
        ASSERT_NE(buffer, 0u);
        const Handle entries = HeaderOf(buffer).entries;
        RecordFieldEntry made;
        std::memcpy(&made, mac::HandleData(entries), sizeof made);
        RecordFieldEntry altered = made;
        c.alter(altered);
        std::memcpy(mac::HandleData(entries), &altered, sizeof altered);
        FieldValue v;
        v.number = 5;
        SetRecordFieldValue(defs, buffer, 2, v);
        const bool fresh = std::memcmp(&made, &altered, sizeof made) == 0;
        EXPECT_EQ(HeaderOf(buffer).previous == kEmptyPreviousMark, fresh);
        std::memcpy(mac::HandleData(entries), &made, sizeof made);
        DisposeRecord(defs, buffer);
    }
    mac::DisposeHandle(defs);
}

// A new buffer is judged as made by its definitions as they stand: after
// they changed in place (which moves the structure's epoch) as before, for
// a table of few fields and one of many.
TEST(RecordBufferTest, ANewBufferIsAsMadeUnderItsDefinitionsAsTheyStand) {
    for (const int32_t count : {2, 40}) {
        SCOPED_TRACE(count);
        std::vector<DefinedField> fields;
        for (int32_t f = 0; f < count; ++f) fields.push_back({FieldType::longInteger, int16_t(4 * f)});
        const Handle defs = MakeDefinitions(fields, int16_t(4 * count));
        for (const bool changed : {false, true}) {
            if (changed) {
                // The first two fields' values trade places.
                uint8_t* d = mac::HandleData(defs);
                int16_t first, second;
                std::memcpy(&first, d + FieldDefinitionOffset(1) + offsetof(FieldDefinition, dataOffset), 2);
                std::memcpy(&second, d + FieldDefinitionOffset(2) + offsetof(FieldDefinition, dataOffset), 2);
                std::memcpy(d + FieldDefinitionOffset(1) + offsetof(FieldDefinition, dataOffset), &second, 2);
                std::memcpy(d + FieldDefinitionOffset(2) + offsetof(FieldDefinition, dataOffset), &first, 2);
                StructureChanged();
            }
            Handle buffer = 0;
            NewRecordBuffer(defs, &buffer, false);
            ASSERT_NE(buffer, 0u);
            FieldValue v;
            v.number = 5;
            SetRecordFieldValue(defs, buffer, 2, v);
            EXPECT_EQ(HeaderOf(buffer).previous, kEmptyPreviousMark) << changed;
            DisposeRecord(defs, buffer);
        }
        mac::DisposeHandle(defs);
    }
}

// Any byte of a new record's data area, or of the two past it, set makes the
// record no longer as made, whatever the area's size (it is looked at by
// words, the last word over bytes already looked at).
TEST(RecordBufferTest, AnyByteOfANewRecordsDataAreaSetMakesItNoLongerAsMade) {
    for (const int16_t size : {2, 4, 6, 8, 10, 14, 22}) {
        std::vector<DefinedField> fields;
        for (int16_t at = 0; at < size; at += 2) fields.push_back({FieldType::integer, at});
        const Handle defs = MakeDefinitions(fields, size);
        for (int32_t byte = -1; byte < size + 2; ++byte) {
            SCOPED_TRACE(testing::Message() << "area " << size << ", byte " << byte);
            Handle buffer = 0;
            NewRecordBuffer(defs, &buffer, false);
            ASSERT_NE(buffer, 0u);
            if (byte >= 0) CacheHandleData(buffer)[kRecordHeaderSize + byte] = 0x80;
            NumberFieldCell cell;
            ASSERT_TRUE(FindNumberFieldCell(defs, buffer, 1, &cell));
            EXPECT_EQ(cell.writable, byte < 0);
            FieldValue v;
            v.word = 3;
            SetRecordFieldValue(defs, buffer, 1, v);
            EXPECT_EQ(HeaderOf(buffer).previous == kEmptyPreviousMark, byte < 0);
            DisposeRecord(defs, buffer);
        }
        mac::DisposeHandle(defs);
    }
}

// Definitions that do not hold every field they count give a new record zeroed
// entries past the last they hold: the record is as made while those stay zero.
TEST(RecordBufferTest, EntriesPastTheHeldDefinitionsAreAsMadeOnlyWhileZero) {
    const Handle defs = MakeDefinitions(
        {{FieldType::longInteger, 0}, {FieldType::longInteger, 4}, {FieldType::real, 8}, {FieldType::integer, 18}}, 20);
    mac::SetHandleSize(defs, FieldDefinitionOffset(3));
    ASSERT_EQ(mac::GetHandleSize(defs), FieldDefinitionOffset(3));
    struct Case {
        const char* what;
        int32_t field;
        size_t byte;
    };
    const Case cases[] = {
        {"as made", 0, 0},
        {"a held entry's offset", 2, offsetof(RecordFieldEntry, offset)},
        {"the first entry past them, its type", 3, offsetof(RecordFieldEntry, type)},
        {"the last, its handle", 4, offsetof(RecordFieldEntry, handle) + 3},
        {"the last, its change count", 4, offsetof(RecordFieldEntry, changeCount) + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handle buffer = 0;
        NewRecordBuffer(defs, &buffer, false);
        ASSERT_NE(buffer, 0u);
        ASSERT_EQ(HeaderOf(buffer).fieldCount, 4);
        if (c.field > 0) {
            uint8_t* e = CacheHandleData(HeaderOf(buffer).entries) + size_t(c.field - 1) * sizeof(RecordFieldEntry);
            e[c.byte] = uint8_t(e[c.byte] + 1);
        }
        FieldValue v;
        v.number = 5;
        SetRecordFieldValue(defs, buffer, 1, v);
        EXPECT_EQ(HeaderOf(buffer).previous == kEmptyPreviousMark, c.field == 0);
        DisposeRecord(defs, buffer);
    }
    mac::DisposeHandle(defs);
}

// A new record's first number cell is writable only while the buffer is as
// made, each part of it looked at through the blocks the cell was found in:
// the general write's first change agrees (the empty previous state only
// for a buffer as made).
TEST(RecordBufferTest, ANewRecordsCellIsWritableOnlyWhileItIsAsMade) {
    const Handle defs = MakeDefinitions({{FieldType::longInteger, 0}, {FieldType::longInteger, 4}}, 8);
    struct Case {
        const char* what;
        void (*alter)(Handle buffer, Handle defs);
        bool fresh = false;
    };
    const Case cases[] = {
        {"as made", [](Handle, Handle) {}, true},
        {"its field marked first", [](Handle b, Handle) { MarkRecordFieldChangedBits(b, 1); }, true},
        {"a value set without a previous state",
         [](Handle b, Handle d) {
             FieldValue v;
             v.number = 7;
             SetRecordFieldValue(d, b, -2, v);
             ClearRecentChangeBits(b);
         }},
        {"a value in the data area", [](Handle b, Handle) { CacheHandleData(b)[kRecordHeaderSize + 5] = 1; }},
        {"a spare byte", [](Handle b, Handle) { CacheHandleData(b)[kRecordHeaderSize + 9] = 1; }},
        {"a changed bit cleared",
         [](Handle b, Handle) { CacheHandleData(b)[offsetof(RecordBufferHeader, changedA) + 63] = 0x7F; }},
        {"linked", [](Handle b, Handle) { CacheHandleData(b)[offsetof(RecordBufferHeader, next)] = 1; }},
        {"in a sub-selection",
         [](Handle b, Handle) { CacheHandleData(b)[offsetof(RecordBufferHeader, selectionNext) + 3] = 1; }},
        {"to repack", [](Handle b, Handle) { CacheHandleData(b)[offsetof(RecordBufferHeader, repackNeeded)] = 1; }},
        {"packed size", [](Handle b, Handle) { CacheHandleData(b)[offsetof(RecordBufferHeader, packedDataSize)] = 2; }},
        {"grown", [](Handle b, Handle) { mac::SetHandleSize(b, GetCacheHandleSize(b) + 2); }},
        {"an entry's change count",
         [](Handle b, Handle) {
             uint8_t* e = CacheHandleData(HeaderOf(b).entries) + sizeof(RecordFieldEntry);
             e[offsetof(RecordFieldEntry, changeCount)] = 1;
         }},
        {"an entry's handle",
         [](Handle b, Handle) {
             uint8_t* e = CacheHandleData(HeaderOf(b).entries) + sizeof(RecordFieldEntry);
             e[offsetof(RecordFieldEntry, handle)] = 9;
         }},
        {"its entry table cut short",
         [](Handle b, Handle) { mac::SetHandleSize(HeaderOf(b).entries, int32_t(sizeof(RecordFieldEntry))); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handle twins[2] = {0, 0};
        for (Handle& b : twins) {
            NewRecordBuffer(defs, &b, false);
            ASSERT_NE(b, 0u);
            c.alter(b, defs);
        }
        NumberFieldCell cell;
        ASSERT_TRUE(FindNumberFieldCell(defs, twins[0], 1, &cell));
        EXPECT_EQ(cell.writable, c.fresh);
        FieldValue v;
        v.number = 5;
        SetRecordFieldValue(defs, twins[1], 1, v);
        EXPECT_EQ(HeaderOf(twins[1]).previous == kEmptyPreviousMark, c.fresh);
        for (Handle b : twins) DisposeRecord(defs, b);
    }
    mac::DisposeHandle(defs);
}

// A loaded record of an alpha ahead of a long, a real and a boolean: the alpha's length places
// them, in that order or (last) with the long after the others.
Handle LoadedWithAlphaAhead(const std::string& alpha, bool longLast = false) {
    const int32_t at = int32_t(alpha.size() + 2) & ~1;
    const int32_t longAt = longLast ? at + 12 : at, realAt = longLast ? at : at + 4;
    const int32_t booleanAt = longLast ? at + 10 : at + 14;
    ImageWriter w(false);
    w.Field(FieldType::alpha, 0, 0);
    w.Field(FieldType::longInteger, 0, int16_t(longAt));
    w.Field(FieldType::real, 0, int16_t(realAt));
    w.Field(FieldType::boolean, 0, int16_t(booleanAt));
    ImageBytes d(size_t(at + 16), 0);
    PutAlpha(d, 0, alpha);
    Put32(d, longAt, 77, false);
    PutReal(d, realAt, 2.5);
    w.Data(d);
    const Handle image = UseImage(w.Bytes(0, 0));
    Handle buffer = 0;
    UnpackRecordImage(0, &buffer, 1, 1);
    mac::DisposeHandle(image);
    return buffer;
}

// A number field's cell kept from a buffer since gone (as the quick lines keep it from one
// call of a method to the next) is placed again only in a buffer laid out as the one it was
// found in, and answers there as the cell found anew: a new record of the same table, one past
// its first change, one changed without its previous state (no longer fresh), a loaded record
// of the same layout, a block grown past its data; and found anew for a longer alpha that
// moved the fields behind it, a record of the same size packed in another order, another
// table's definitions, a structure changed in place. The same for a cell kept beside it.
TEST(RecordBufferTest, ACellKeptFromAnotherBufferServesOnlyWhereItsLayoutDoes) {
    // The table's fields as the loaded records lay them out when their alpha is empty, and
    // another table's of the same types.
    const auto definitions = [](bool own) {
        return own ? MakeDefinitions({{FieldType::alpha, 0},
                                      {FieldType::longInteger, 2},
                                      {FieldType::real, 6},
                                      {FieldType::boolean, 16}},
                                     18)
                   : MakeDefinitions({{FieldType::boolean, 0},
                                      {FieldType::longInteger, 2},
                                      {FieldType::real, 6},
                                      {FieldType::alpha, 16}},
                                     18);
    };
    struct Case {
        const char* what;
        // The buffer to find the cells in, its definitions given (which it may change).
        Handle (*make)(Handle& defs, Handle other);
        bool changed = true;  // past its first change (a cell beside is placed only there)
        bool served = false;  // the kept cell beside placed again
    };
    const Case cases[] = {
        {"a new record as made",
         [](Handle& d, Handle) {
             Handle b = 0;
             NewRecordBuffer(d, &b, false);
             return b;
         },
         false},
        {"a new record past its first change",
         [](Handle& d, Handle) {
             Handle b = 0;
             NewRecordBuffer(d, &b, false);
             return b;
         },
         true, true},
        // Its data still empty, only the entry's change count tells it is no longer fresh.
        {"a new record written without its previous state",
         [](Handle& d, Handle) {
             Handle b = 0;
             NewRecordBuffer(d, &b, false);
             FieldValue v;
             v.word = 0;
             SetRecordFieldValue(d, b, -4, v);
             return b;
         },
         false},
        {"a loaded record of the same layout", [](Handle&, Handle) { return LoadedWithAlphaAhead(""); }, true, true},
        {"a block grown past its data",
         [](Handle& d, Handle) {
             Handle b = 0;
             NewRecordBuffer(d, &b, false);
             mac::SetHandleSize(b, GetCacheHandleSize(b) + 40);
             return b;
         },
         true, true},
        {"a longer alpha ahead of the fields", [](Handle&, Handle) { return LoadedWithAlphaAhead("Hello"); }},
        {"a loaded record packed in another order",
         [](Handle&, Handle) { return LoadedWithAlphaAhead("", true); }},
        {"another table's definitions",
         [](Handle& d, Handle other) {
             d = other;
             Handle b = 0;
             NewRecordBuffer(d, &b, false);
             return b;
         }},
        {"the real retyped in place",
         [](Handle& d, Handle) {
             Handle b = 0;
             NewRecordBuffer(d, &b, false);
             mac::HandleData(d)[FieldDefinitionOffset(3) + offsetof(FieldDefinition, type)] =
                 uint8_t(FieldType::integer);
             return b;
         }},
    };
    const auto samePlaces = [](const NumberFieldCell& a, const NumberFieldCell& b) {
        EXPECT_EQ(a.data, b.data);
        EXPECT_EQ(a.entry, b.entry);
        EXPECT_EQ(a.value, b.value);
        EXPECT_EQ(a.field, b.field);
        EXPECT_EQ(a.type, b.type);
        EXPECT_EQ(a.writable, b.writable);
        EXPECT_EQ(a.bufferInZone, b.bufferInZone);
        EXPECT_EQ(a.anyInZone, b.anyInZone);
        EXPECT_EQ(a.defs, b.defs);
        EXPECT_EQ(a.defsSize, b.defsSize);
        EXPECT_EQ(a.entries, b.entries);
        EXPECT_EQ(a.entryCount, b.entryCount);
        EXPECT_EQ(a.fieldCount, b.fieldCount);
        EXPECT_EQ(a.area, b.area);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Handle own = definitions(true), other = definitions(false);
        // The cells kept: the long of a new record, written, and the real found beside it.
        NumberFieldCell keptLong, keptReal;
        Handle gone = 0;
        NewRecordBuffer(own, &gone, false);
        ASSERT_TRUE(FindNumberFieldCell(own, gone, 2, &keptLong));
        WriteNumberFieldCell(keptLong, 0, 5);
        ASSERT_TRUE(FindNumberFieldCellBeside(keptLong, 3, &keptReal));
        Handle defs = own;
        const Handle buffer = c.make(defs, other);
        ASSERT_NE(buffer, 0u);
        if (c.changed) {
            FieldValue v;
            v.word = 1;
            SetRecordFieldValue(defs, buffer, defs == own ? 4 : 1, v);
        }
        NumberFieldCell again = keptLong, anew;
        const std::span<uint8_t> block = CheckedCacheBlock(defs);
        const bool answer = FindNumberFieldCell(defs, buffer, 2, &anew);
        EXPECT_EQ(FindNumberFieldCellAgain(defs, block, buffer, 2, &again), answer);
        ASSERT_TRUE(answer);
        samePlaces(again, anew);
        NumberFieldCell placed = keptReal, beside;
        const bool besideAnswer = FindNumberFieldCellBeside(anew, 3, &beside);
        EXPECT_EQ(PlaceNumberFieldCellBeside(anew, 3, &placed), c.served);
        if (c.served) {
            ASSERT_TRUE(besideAnswer);
            samePlaces(placed, beside);
        }
        DisposeRecord(own, gone);
        DisposeRecord(defs, buffer);
        mac::DisposeHandle(own);
        mac::DisposeHandle(other);
    }
}

// A cell found on one record's image and read again on another's: placed there where the image
// and the definitions are laid out as they were, else found anew, the same answer either way.
TEST(RecordBufferTest, AnImageCellFoundAgainIsWhatAFreshFindFinds) {
    struct Image {
        int16_t count = 3, fixed = 14, longAt = 2;
        uint8_t longType = uint8_t(FieldType::longInteger);
        int32_t cut = 0;  // bytes taken off the end
    };
    const auto bytes = [](const Image& m, int32_t value) {
        ImageWriter w(false);
        w.Field(FieldType::alpha, 1, m.longAt == 2 ? 10 : 0);
        w.Field(FieldType(m.longType), 1, m.longAt);
        w.Field(FieldType::real, 1, m.longAt == 2 ? 6 : 2);
        for (int16_t f = 4; f <= m.count; ++f) w.Field(FieldType::integer, 1, 0);
        ImageBytes data(size_t(m.fixed), 0);
        if (m.longAt + 4 <= m.fixed) std::memcpy(data.data() + m.longAt, &value, 4);
        w.Data(data);
        ImageBytes out = w.Bytes(0, 0);
        out.resize(out.size() - size_t(m.cut));
        return out;
    };
    const auto definitions = [] {
        return MakeDefinitions({{FieldType::alpha, 10}, {FieldType::longInteger, 2}, {FieldType::real, 6}}, 14);
    };
    struct Case {
        const char* what;
        Image image;
        bool otherDefinitions = false;
        uint8_t retype = 0;  // the long's definition retyped in place
    };
    const Case cases[] = {
        {"another record's image of the same layout", {}},
        {"an image of more fields", {.count = 4}},
        {"an image of a longer data area", {.fixed = 18}},
        {"an image of a shorter data area, the long within it", {.fixed = 6}},
        {"an image whose data area ends within the long", {.fixed = 5}},
        {"the long elsewhere in the image", {.longAt = 6}},
        {"the image's entry of another type", {.longType = uint8_t(FieldType::integer)}},
        {"an image cut short", {.cut = 2}},
        {"definitions of the same layout in another block", {}, true},
        {"the long retyped in the definitions", {}, false, uint8_t(FieldType::integer)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Handle own = definitions(), other = definitions();
        const ImageBytes first = bytes(Image{}, 5);
        const auto span = [](Handle h) { return std::span<const uint8_t>(CheckedCacheBlock(h)); };
        NumberFieldCell kept;
        ASSERT_TRUE(FindImageNumberFieldCell(span(own), false, first, false, 2, &kept));
        ASSERT_EQ(ReadNumberFieldCell(kept), 5);
        const Handle defs = c.otherDefinitions ? other : own;
        if (c.retype != 0) mac::HandleData(defs)[FieldDefinitionOffset(2) + offsetof(FieldDefinition, type)] = c.retype;
        const ImageBytes next = bytes(c.image, 7);
        NumberFieldCell again = kept, anew;
        const bool answer = FindImageNumberFieldCell(span(defs), true, next, false, 2, &anew);
        EXPECT_EQ(FindImageNumberFieldCellAgain(span(defs), true, next, false, 2, &again), answer);
        EXPECT_EQ(again.value, anew.value);
        EXPECT_EQ(again.type, anew.type);
        EXPECT_EQ(again.anyInZone, anew.anyInZone);
        EXPECT_EQ(again.writable, false);
        EXPECT_EQ(again.defs, anew.defs);
        EXPECT_EQ(again.fieldCount, anew.fieldCount);
        EXPECT_EQ(again.area, anew.area);
        EXPECT_EQ(again.imageValueAt, anew.imageValueAt);
        if (answer) {
            EXPECT_EQ(ReadNumberFieldCell(again), 7);
        }
        mac::DisposeHandle(own);
        mac::DisposeHandle(other);
    }
}

// An alpha value written where it lies without a whole value made for it,
// falling back to the general write where that answers: the same bytes as
// the general write, for a new record's first change, a value filling its
// room, one of another length (out of line), one written there again
// (growing, shrinking, filling its room again), one past the longest an
// alpha value holds, and one written before the fields ahead of it.
TEST(RecordSetTest, AnAlphaWrittenByItsCharactersLeavesWhatTheGeneralWriteLeaves) {
    const Handle defs =
        MakeDefinitions({{FieldType::longInteger, 0}, {FieldType::alpha, 4}, {FieldType::alpha, 10}}, 100);
    FieldDefinition second;
    std::memcpy(&second, mac::HandleData(defs) + FieldDefinitionOffset(3), sizeof second);
    second.alphaLength = 80;
    std::memcpy(mac::HandleData(defs) + FieldDefinitionOffset(3), &second, sizeof second);
    const std::string longest(90, 'x');
    struct Write {
        int32_t field;
        std::string value;
    };
    struct Case {
        const char* what;
        std::vector<Write> writes;
    };
    const std::vector<Case> cases = {
        {"first change", {{2, "Hello"}}},
        {"filling its room", {{1, ""}, {2, "Hello"}}},
        {"another length", {{1, ""}, {2, "Hi"}}},
        {"growing", {{1, ""}, {2, "Hi"}, {2, "Hello there"}}},
        {"shrinking", {{1, ""}, {2, "Hello there"}, {2, "H"}}},
        {"filling its room again", {{1, ""}, {2, "Hello"}, {2, "World"}}},
        {"out of line, then its room's length", {{1, ""}, {2, "Hi"}, {2, "Hello"}}},
        {"past the longest", {{1, ""}, {3, longest}, {3, "short"}}},
        {"before the fields ahead", {{3, "Later"}, {2, "Early"}, {1, ""}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Handle twins[2] = {0, 0};
        for (Handle& b : twins) {
            NewRecordBuffer(defs, &b, false);
            ASSERT_NE(b, 0u);
        }
        for (const Write& w : c.writes) {
            FieldValue v;
            if (w.field == 1) {
                v.number = 3;
            } else {
                v.alpha[0] = uint8_t(std::min<size_t>(w.value.size(), kMaxAlphaValueLength));
                std::memcpy(v.alpha + 1, w.value.data(), v.alpha[0]);
            }
            SetRecordFieldValue(defs, twins[0], w.field, v);
            if (w.field == 1) {
                SetRecordFieldValue(defs, twins[1], w.field, v);
                continue;
            }
            // The characters as the language hands them: a Pascal string of any length.
            uint8_t pascal[256] = {};
            pascal[0] = uint8_t(w.value.size());
            std::memcpy(pascal + 1, w.value.data(), w.value.size());
            if (!SetAlphaRecordFieldInPlace(defs, twins[1], w.field, pascal))
                SetRecordFieldValue(defs, twins[1], w.field, v);
            EXPECT_EQ(WrittenBytes(twins[1]), WrittenBytes(twins[0]));
        }
        for (Handle b : twins) DisposeRecord(defs, b);
    }
    mac::DisposeHandle(defs);
}

// An alpha value of each length about the word sizes and its room, set past
// a record's first change (where it lies when it fills its room, else in a
// block of its own) and set again, reads back whole, its neighbour untouched.
TEST(RecordBufferTest, AlphaValuesOfEveryLengthReadBackWhole) {
    const Handle defs = MakeDefinitions({{FieldType::alpha, 0}, {FieldType::longInteger, 41}}, 46);
    std::string letters;
    for (int32_t i = 0; i < kMaxAlphaValueLength; ++i) letters += char('a' + i % 26);
    for (const int32_t length : {0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 39, 40, 41, 79, 80}) {
        SCOPED_TRACE(length);
        Handle buffer = 0;
        NewRecordBuffer(defs, &buffer, false);
        ASSERT_NE(buffer, 0u);
        FieldValue number;
        number.number = 0x12345678;
        SetRecordFieldValue(defs, buffer, 2, number);
        const std::string text = letters.substr(0, size_t(length));
        std::string again = text;
        for (char& c : again) c = char(c - 'a' + 'A');
        for (const std::string& value : {text, again}) {
            SetRecordFieldValue(defs, buffer, 1, AlphaValue(value));
            FieldValue read;
            GetRecordFieldValue(defs, buffer, 1, &read);
            EXPECT_EQ(AlphaOf(read), value);
            GetRecordFieldValue(defs, buffer, 2, &read);
            EXPECT_EQ(read.number, 0x12345678);
        }
        DisposeRecord(defs, buffer);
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

// Marking every field of a record with sub-records sets both marks of the record and of each
// of its sub-records, in the list and out of the sub-selection alike, and leaves every other
// byte of their headers, data and entries as it was.
TEST(RecordBufferTest, EveryFieldMarkedReachesEachSubrecordAndNothingElse) {
    const Handle sub = MakeDefinitions({{FieldType::longInteger, 0}}, 4);
    const Handle defs =
        MakeDefinitions({{FieldType::alpha, 0}, {FieldType::subtable, 6, sub}, {FieldType::text, 0}}, 14);
    const Handle buffer = RecordWithSubrecords(defs);
    ASSERT_NE(buffer, 0u);
    const Handle first = GetSubrecordList(defs, buffer, 2);
    ASSERT_NE(first, 0u);
    const Handle second = HeaderOf(first).next;
    ASSERT_NE(second, 0u);
    RecordBufferHeader fh = HeaderOf(first);
    fh.selectionNext = 0;  // the second out of the sub-selection
    std::memcpy(mac::HandleData(first), &fh, sizeof fh);
    const auto bytesOf = [](Handle h) {
        const uint8_t* p = mac::HandleData(h);
        return std::vector<uint8_t>(p, p + mac::GetHandleSize(h));
    };
    const auto marked = [](std::vector<uint8_t> bytes) {
        std::memset(bytes.data() + offsetof(RecordBufferHeader, changedA), 0xFF, 64);
        std::memset(bytes.data() + offsetof(RecordBufferHeader, changedB), 0xFF, 64);
        return bytes;
    };
    for (const Handle h : {buffer, first, second}) ClearRecentChangeBits(h);
    const std::vector<Handle> blocks = {buffer, HeaderOf(buffer).entries, first, second};
    std::vector<std::vector<uint8_t>> before;
    for (const Handle h : blocks) before.push_back(bytesOf(h));
    MarkAllFieldsChanged(defs, buffer);
    EXPECT_EQ(bytesOf(buffer), marked(before[0]));
    EXPECT_EQ(bytesOf(blocks[1]), before[1]);
    EXPECT_EQ(bytesOf(first), marked(before[2]));
    EXPECT_EQ(bytesOf(second), marked(before[3]));
    DisposeRecord(defs, buffer);
    mac::DisposeHandle(defs);
    mac::DisposeHandle(sub);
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

int32_t ZoneBlocksOfKind(int16_t kind) {
    std::array<CacheKindStatistics, kCacheBlockKindCount> table{};
    CollectCacheBlockStatistics(table, 0, 0x7FFFFFFF);
    return table[size_t(kind)].count;
}

// Zone handles have the top bit set: a previous-state link holding one reads
// negative and must still be followed, copied and freed.
TEST(RecordBufferZoneTest, BuffersAndTheirPreviousStateLiveInTheZone) {
    std::vector<uint8_t> memory(1 << 20);
    ASSERT_TRUE(SetUpCacheZone(memory));
    const Handle defs = MakeDefinitions({{FieldType::alpha, 0}, {FieldType::longInteger, 6}}, 10);
    const Handle buffer = HelloBuffer();
    ASSERT_TRUE(IsCacheZoneHandle(buffer));
    EXPECT_EQ(GetCacheHandleKind(buffer), kCacheKindRecordBuffer);
    FieldValue v;
    v.number = 9;
    SetRecordFieldValue(defs, buffer, 2, v);
    SetRecordFieldValue(defs, buffer, 1, AlphaValue("Longer text"));
    RecordBufferHeader h;
    std::memcpy(&h, CacheHandleData(buffer), sizeof h);
    ASSERT_LT(h.previous, 0);
    EXPECT_TRUE(IsCacheZoneHandle(Handle(h.previous)));
    Handle copy = 0;
    CopyRecordBuffer(defs, buffer, &copy, true, true);
    ASSERT_NE(copy, 0u);
    CompactCacheZone();
    for (const Handle r : {buffer, copy}) {
        GetOldRecordFieldValue(defs, r, 2, &v);
        EXPECT_EQ(v.number, 5);
        GetOldRecordFieldValue(defs, r, 1, &v);
        EXPECT_EQ(AlphaOf(v), "Hello");
        GetRecordFieldValue(defs, r, 1, &v);
        EXPECT_EQ(AlphaOf(v), "Longer text");
    }
    std::memcpy(&h, CacheHandleData(copy), sizeof h);
    EXPECT_TRUE(IsCacheZoneHandle(Handle(h.previous)));
    EXPECT_NE(Handle(h.previous), Handle(HeaderOf(buffer).previous));
    DisposeRecord(defs, copy);
    DisposeRecord(defs, buffer);
    EXPECT_EQ(ZoneBlocksOfKind(kCacheKindRecordBuffer), 0);
    EXPECT_EQ(ZoneBlocksOfKind(kCacheKindFieldText), 0);
    EXPECT_TRUE(CheckCacheZone());
    // A freed handle is no longer taken for a buffer.
    EXPECT_FALSE(IsValidCacheHandle(buffer));
    TearDownCacheZone();
    mac::DisposeHandle(defs);
}

// An alpha value's block kept when its buffer went is forgotten with its
// zone: in a zone laid out anew over the same memory, whose blocks take the
// handles the first one gave, a value set goes to a block of its own.
TEST(RecordBufferZoneTest, AKeptValueBlockGoesWithItsZone) {
    std::vector<uint8_t> memory(1 << 20);
    const Handle defs = MakeDefinitions({{FieldType::alpha, 0}, {FieldType::longInteger, 6}}, 10);
    const auto newWithAlpha = [&](const std::string& text) {
        Handle buffer = 0;
        NewRecordBuffer(defs, &buffer, true);
        SetRecordFieldValue(defs, buffer, 1, AlphaValue(text));
        return buffer;
    };
    ASSERT_TRUE(SetUpCacheZone(memory));
    {
        const RecordBlockReuseScope reuse;
        DisposeRecord(defs, newWithAlpha("kept from the first zone"));
    }
    TearDownCacheZone();
    ASSERT_TRUE(SetUpCacheZone(memory));
    std::vector<Handle> blocks;
    for (int i = 0; i < 8; ++i) {
        blocks.push_back(NewCacheHandle(24, kCacheKindRecordImage));
        std::memset(CacheHandleData(blocks.back()), 0x30 + i, 24);
    }
    const Handle buffer = newWithAlpha("set in the second");
    FieldValue v;
    GetRecordFieldValue(defs, buffer, 1, &v);
    EXPECT_EQ(AlphaOf(v), "set in the second");
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(GetCacheHandleSize(blocks[size_t(i)]), 24) << i;
        EXPECT_EQ(CacheHandleData(blocks[size_t(i)])[0], 0x30 + i) << i;
    }
    EXPECT_TRUE(CheckCacheZone());
    DisposeRecord(defs, buffer);
    for (const Handle h : blocks) DisposeCacheHandle(h);
    TearDownCacheZone();
    mac::DisposeHandle(defs);
}

// An alpha value written in place into the block kept from a freed record's value (the buffer's
// blocks then taken as they lay) leaves what a write into a block of its own leaves.
TEST(RecordBufferZoneTest, AnAlphaWrittenIntoAKeptBlockLeavesWhatANewBlockLeaves) {
    std::vector<uint8_t> memory(1 << 20);
    ASSERT_TRUE(SetUpCacheZone(memory));
    const Handle defs =
        MakeDefinitions({{FieldType::longInteger, 0}, {FieldType::alpha, 4}, {FieldType::real, 6}}, 16);
    const std::string text = "Hello there";
    uint8_t pascal[256] = {};
    pascal[0] = uint8_t(text.size());
    std::memcpy(pascal + 1, text.data(), text.size());
    const auto written = [&](Handle& buffer) {
        NewRecordBuffer(defs, &buffer, true);
        FieldValue number;
        number.number = 7;
        SetRecordFieldValue(defs, buffer, 1, number);
        return SetAlphaRecordFieldInPlace(defs, buffer, 2, pascal);
    };
    Handle alone = 0;
    ASSERT_TRUE(written(alone));
    {
        const RecordBlockReuseScope reuse;
        Handle freed = 0;
        ASSERT_TRUE(written(freed));
        const Handle kept = EntryOf(freed, 2).handle;
        DisposeRecord(defs, freed);
        Handle buffer = 0;
        ASSERT_TRUE(written(buffer));
        EXPECT_EQ(EntryOf(buffer, 2).handle, kept);
        EXPECT_EQ(WrittenBytes(buffer), WrittenBytes(alone));
        FieldValue v;
        GetRecordFieldValue(defs, buffer, 2, &v);
        EXPECT_EQ(AlphaOf(v), text);
        GetRecordFieldValue(defs, buffer, 1, &v);
        EXPECT_EQ(v.number, 7);
        DisposeRecord(defs, buffer);
    }
    DisposeRecord(defs, alone);
    EXPECT_TRUE(CheckCacheZone());
    TearDownCacheZone();
    mac::DisposeHandle(defs);
}

// The blocks of a zone buffer's record for the cell tests below: a block before the buffer's,
// for a compaction to move it into, and the buffer made as a created record's.
struct CellBlocks {
    Handle defs = 0, filler = 0, buffer = 0;
};
void MakeCellBuffer(CellBlocks& b) {
    b.filler = NewCacheHandle(256, kCacheKindRecordImage);
    NewRecordBuffer(b.defs, &b.buffer, false);
    MarkPreviousStateEmpty(b.buffer);
}
// The next new record in the same blocks, as the creation renews them.
void RenewCellBuffer(CellBlocks& b) {
    ASSERT_TRUE(RenewRecordBuffer(b.defs, &b.buffer));
    MarkPreviousStateEmpty(b.buffer);
}

// A cell found in a zone buffer, looked up again in the buffer a new record renews in the same
// handles: what a fresh look-up finds there, and a write through it lands in the record, whether
// the blocks stayed, moved in a compaction, the entries went to another block, the field was
// retyped between the two saves or the zone was laid out anew under the same handles.
TEST(RecordBufferZoneTest, ACellFoundAgainByItsKeptHandlesIsWhatAFreshFindFinds) {
    std::vector<uint8_t> memory(1 << 20);
    struct Case {
        const char* what;
        void (*between)(CellBlocks&, std::vector<uint8_t>& memory);
    };
    const Case cases[] = {
        {"renewed where it lay", [](CellBlocks& b, std::vector<uint8_t>&) { RenewCellBuffer(b); }},
        {"renewed, then moved by a compaction",
         [](CellBlocks& b, std::vector<uint8_t>&) {
             RenewCellBuffer(b);
             const uint8_t* before = CacheHandleData(b.buffer);
             DisposeCacheHandle(b.filler);
             b.filler = 0;
             CompactCacheZone();
             EXPECT_NE(CacheHandleData(b.buffer), before);
         }},
        {"its entries moved to another block",
         [](CellBlocks& b, std::vector<uint8_t>&) {
             RenewCellBuffer(b);
             const Handle old = HeaderOf(b.buffer).entries;
             const int32_t size = GetCacheHandleSize(old);
             const Handle copy = NewCacheHandle(size, kCacheKindRecordBuffer);
             std::memcpy(CacheHandleData(copy), CacheHandleData(old), size_t(size));
             std::memcpy(CacheHandleData(b.buffer) + offsetof(RecordBufferHeader, entries), &copy, sizeof copy);
             DisposeCacheHandle(old);
         }},
        {"the long retyped between the saves",
         [](CellBlocks& b, std::vector<uint8_t>&) {
             mac::HandleData(b.defs)[FieldDefinitionOffset(2) + offsetof(FieldDefinition, type)] =
                 uint8_t(FieldType::integer);
             StructureChanged();
             RenewCellBuffer(b);
         }},
        {"the zone laid out anew",
         [](CellBlocks& b, std::vector<uint8_t>& memory) {
             const Handle was = b.buffer;
             TearDownCacheZone();
             ASSERT_TRUE(SetUpCacheZone(memory));
             b = CellBlocks{b.defs};
             MakeCellBuffer(b);
             EXPECT_EQ(b.buffer, was);  // the same handle, of another layout
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(SetUpCacheZone(memory));
        CellBlocks b{MakeDefinitions(
            {{FieldType::alpha, 0}, {FieldType::longInteger, 2}, {FieldType::real, 6}, {FieldType::boolean, 16}},
            18)};
        MakeCellBuffer(b);
        ASSERT_TRUE(IsCacheZoneHandle(b.buffer));
        NumberFieldCell kept;
        ASSERT_TRUE(FindNumberFieldCell(b.defs, b.buffer, 2, &kept));
        EXPECT_EQ(kept.bufferHandle, b.buffer);
        WriteNumberFieldCell(kept, 0, 5);
        c.between(b, memory);
        NumberFieldCell again = kept, anew;
        const std::span<uint8_t> defs = CheckedCacheBlock(b.defs);
        ASSERT_TRUE(FindNumberFieldCell(b.defs, b.buffer, 2, &anew));
        ASSERT_TRUE(FindNumberFieldCellAgain(b.defs, defs, b.buffer, 2, &again));
        EXPECT_EQ(again.data, anew.data);
        EXPECT_EQ(again.entry, anew.entry);
        EXPECT_EQ(again.value, anew.value);
        EXPECT_EQ(again.type, anew.type);
        EXPECT_EQ(again.writable, anew.writable);
        EXPECT_EQ(again.bufferInZone, anew.bufferInZone);
        EXPECT_EQ(again.anyInZone, anew.anyInZone);
        EXPECT_EQ(again.entries, anew.entries);
        EXPECT_EQ(again.entryCount, anew.entryCount);
        EXPECT_EQ(again.fieldCount, anew.fieldCount);
        EXPECT_EQ(again.area, anew.area);
        // The handles it holds now are the ones it was found in this time.
        EXPECT_EQ(again.bufferHandle, b.buffer);
        EXPECT_EQ(again.entriesHandle, HeaderOf(b.buffer).entries);
        EXPECT_EQ(again.layout, CacheZoneLayout());
        WriteNumberFieldCell(again, 0, 77);
        FieldValue v;
        GetRecordFieldValue(b.defs, b.buffer, 2, &v);
        EXPECT_EQ(again.type == uint8_t(FieldType::integer) ? v.word : v.number, 77);
        EXPECT_TRUE(CheckCacheZone());
        DisposeRecord(b.defs, b.buffer);
        if (b.filler != 0) DisposeCacheHandle(b.filler);
        TearDownCacheZone();
        mac::DisposeHandle(b.defs);
    }
}

// Alpha values of one record after another into the blocks kept from the ones before: once the
// longest value's room is made, every value after takes that block again. Each record holds its own text, and the bytes one written alone
// holds, though the characters given are overwritten as soon as each write is done.
TEST(RecordBufferZoneTest, AlphaValuesTakeTheKeptBlockAgainAsTheirLengthsChange) {
    std::vector<uint8_t> memory(1 << 20);
    ASSERT_TRUE(SetUpCacheZone(memory));
    const Handle defs =
        MakeDefinitions({{FieldType::longInteger, 0}, {FieldType::alpha, 4}, {FieldType::real, 6}}, 80);
    const auto written = [&](Handle& buffer, const std::string& text) {
        uint8_t pascal[256] = {};
        pascal[0] = uint8_t(text.size());
        std::memcpy(pascal + 1, text.data(), text.size());
        NewRecordBuffer(defs, &buffer, true);
        FieldValue number;
        number.number = 7;
        SetRecordFieldValue(defs, buffer, 1, number);
        const bool done = SetAlphaRecordFieldInPlace(defs, buffer, 2, pascal);
        std::memset(pascal, 0x7F, sizeof pascal);
        return done;
    };
    struct Case {
        size_t length;
        int keptTaken;  // the block freed with the record before: 1 taken, -1 as the zone has room
    };
    const Case cases[] = {{3, -1}, {11, -1}, {80, -1}, {40, 1}, {79, 1}, {3, 1}, {80, 1}};
    const auto textOf = [](const Case& c) { return std::string(c.length, char('a' + c.length % 26)); };
    std::vector<std::vector<uint8_t>> alone;
    for (const Case& c : cases) {
        Handle buffer = 0;
        ASSERT_TRUE(written(buffer, textOf(c)));
        alone.push_back(WrittenBytes(buffer));
        DisposeRecord(defs, buffer);
    }
    const RecordBlockReuseScope reuse;
    Handle before = 0;
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.length);
        const std::string text = textOf(c);
        Handle buffer = 0;
        ASSERT_TRUE(written(buffer, text));
        const RecordFieldEntry e = EntryOf(buffer, 2);
        EXPECT_EQ(e.outOfLine, 1);
        if (c.keptTaken >= 0) {
            EXPECT_EQ(e.handle == before, c.keptTaken == 1);
        }
        FieldValue v;
        GetRecordFieldValue(defs, buffer, 2, &v);
        EXPECT_EQ(AlphaOf(v), text);
        EXPECT_EQ(WrittenBytes(buffer), alone[i]);
        before = e.handle;
        DisposeRecord(defs, buffer);
        EXPECT_TRUE(CheckCacheZone());
    }
    TearDownCacheZone();
    mac::DisposeHandle(defs);
}

// A kept buffer taken at another size, the zone's calls being the storage
// calls, is resized within its space; under storage calls of their own it is
// resized through them, never in the zone behind their back.
TEST(RecordBufferZoneTest, AKeptBufferIsResizedThroughTheStorageCalls) {
    std::vector<uint8_t> memory(1 << 20);
    ASSERT_TRUE(SetUpCacheZone(memory));
    const Handle defs = MakeDefinitions({{FieldType::alpha, 0}, {FieldType::longInteger, 6}}, 40);
    static std::vector<int32_t> sResized;
    static bool (*sZoneResize)(Handle, int32_t);
    const RecordStorageHooks zone = GetRecordStorageHooks();
    sZoneResize = zone.setCacheBlockSize;
    RecordStorageHooks counted = zone;
    counted.setCacheBlockSize = [](Handle block, int32_t size) {
        sResized.push_back(size);
        return sZoneResize(block, size);
    };
    for (const bool ownCalls : {false, true}) {
        SCOPED_TRACE(ownCalls);
        SetRecordStorageHooks(ownCalls ? counted : zone);
        sResized.clear();
        const RecordBlockReuseScope reuse;
        Handle buffer = 0;
        NewRecordBuffer(defs, &buffer, true);
        ASSERT_NE(buffer, 0u);
        const int32_t size = RecordBlockSize(buffer);
        const int32_t entriesSize = RecordBlockSize(HeaderOf(buffer).entries);
        DisposeRecord(defs, buffer);
        Handle taken = 0, entries = 0;
        ASSERT_TRUE(TakeSpareRecordBlocks(size - 12, entriesSize, &taken, &entries));
        EXPECT_EQ(taken, buffer);
        EXPECT_EQ(RecordBlockSize(taken), size - 12);
        EXPECT_EQ(sResized, ownCalls ? std::vector<int32_t>{size - 12} : std::vector<int32_t>{});
        DisposeRecordBlock(entries);
        DisposeRecordBlock(taken);
    }
    SetRecordStorageHooks(zone);
    EXPECT_TRUE(CheckCacheZone());
    TearDownCacheZone();
    mac::DisposeHandle(defs);
}

// A block's size is what the storage calls answer, when they are their own
// as when they are the zone's.
TEST(RecordBufferTest, ABlocksSizeIsTheStorageCallsAnswer) {
    const RecordStorageHooks before = GetRecordStorageHooks();
    RecordStorageHooks own = before;
    own.cacheBlockSize = [](Handle) { return int32_t(77); };
    const Handle block = NewRecordBlock(12, kRecordTextBlockKind);
    ASSERT_NE(block, 0u);
    EXPECT_EQ(RecordBlockSize(block), 12);
    SetRecordStorageHooks(own);
    EXPECT_EQ(RecordBlockSize(block), 77);
    SetRecordStorageHooks(before);
    EXPECT_EQ(RecordBlockSize(block), 12);
    EXPECT_EQ(RecordBlockSize(0), 0);
    DisposeRecordBlock(block);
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
