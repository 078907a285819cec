// Tests of the byte-swap template language: loading the text, the built-in
// templates, and converting records in both directions.
#include "language/values/ByteSwapTemplates.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/resources/ResourceByteOrder.h"

using namespace lang;
using Bytes = std::vector<uint8_t>;

namespace {

// Uses EXPECT because a function that returns a value cannot use the ASSERT macros. After a failed
// parse the test goes on with whatever templates were read, and the parser's line and message are
// in the log.
ByteSwapTemplates Parsed(std::string_view text) {
    ByteSwapTemplates t;
    SwapParseError error;
    EXPECT_EQ(t.Parse(text, &error), kSwapOk) << "line " << error.line << ": " << error.message;
    return t;
}

// The generator comes in by reference, so successive calls give different bytes while a fixed seed
// keeps the whole run repeatable.
Bytes RandomBytes(std::mt19937& rng, size_t n) {
    Bytes b(n);
    for (auto& c : b) c = uint8_t(rng());
    return b;
}

// Template 2 is a count word followed by that many four-byte pairs, so it covers 2 + 4 * count
// bytes: 10 for a count of 2.
constexpr std::string_view kCountedList =
    "Pair 1\nword [2]\nend\n"
    "List 2\nword count\nrepeat count Pair\nend\n";

}  // namespace

TEST(ByteSwapTemplatesTest, BuiltInTextParsesAndHoldsTheEngineTemplates) {
    ByteSwapTemplates t;
    SwapParseError error;
    // Parsed into a local object first, because this call reports the line and message of an error
    // while LoadByteSwapTemplates gives a code only.
    ASSERT_EQ(t.Parse(BuiltInByteSwapText(), &error), kSwapOk) << "line " << error.line << ": " << error.message;
    EXPECT_EQ(LoadByteSwapTemplates(), kSwapOk);
    for (int32_t number : {11, 13, 15, 16, 17, 19, 21, 23,  24,  25,  27,  28,  29,  30,  31,  32,  33,  35,  37, 38,
                           40, 43, 44, 45, 46, 48, 49, 107, 116, 118, 120, 123, 125, 126, 127, 128, 129, 134, 137})
        EXPECT_NE(EngineByteSwapTemplates().Find(number), nullptr) << number;
    EXPECT_NE(FindSwapTemplateByName("TableDefinition"), nullptr);
}

TEST(ByteSwapTemplatesTest, BuiltInRecordsHaveTheirStoredSizes) {
    const struct {
        int32_t number;
        int32_t size;
    } records[] = {
        {16, 44}, {17, 18}, {44, 64}, {46, 42},  {24, 38},  {25, 42}, {27, 68},  {28, 28}, {29, 28}, {30, 48},
        {31, 16}, {32, 34}, {33, 48}, {38, 112}, {107, 96}, {50, 14}, {45, 326}, {48, 42}, {49, 44},
    };
    for (const auto& r : records) {
        // The eight spare bytes expose a template that is too long. Data ending between two items
        // stops with kSwapOk, so in an exact buffer of 44 bytes a template of 46 would also report
        // 44.
        Bytes data(size_t(r.size) + 8, 0);
        // Starts at a value no conversion reports, so a call that leaves it unset cannot pass.
        int32_t used = -1;
        EXPECT_EQ(EngineByteSwapTemplates().SwapToNative(r.number, data, 0, &used), kSwapOk);
        EXPECT_EQ(used, r.size) << "template " << r.number;
    }
    // The structure header of 78 bytes with two 14-byte table entries.
    Bytes structure(78 + 28, 0);
    // The entry count is a word in stored order, 00 02. Left at zero, the template would end after
    // the header and report 78.
    structure[1] = 2;
    int32_t used = 0;
    EXPECT_EQ(EngineByteSwapTemplates().SwapToNative(11, structure, 0, &used), kSwapOk);
    EXPECT_EQ(used, 78 + 28);
    // The count itself is turned as well, so its low byte now comes first.
    EXPECT_EQ(structure[0], 2);
}

TEST(ByteSwapTemplatesTest, DataFileBlocksTurnTheirNumbersOnly) {
    // The stored segment record: used size, block size and shift, maximum
    // size turn; the path and the zero runs stay.
    Bytes record(326, 0);
    record[0] = 0x01;
    record[40] = 3;
    record[41] = 'a';
    record[303] = 0x80;
    record[305] = 0x07;
    record[325] = 0x10;
    ASSERT_EQ(SwapDataToNative(45, record), kSwapOk);
    // The place where each marker lands shows the width of its field: 0 to 3, 303 to 300 and 325
    // to 322 are four-byte numbers, 305 to 304 is a two-byte one.
    EXPECT_EQ(record[3], 0x01);
    EXPECT_EQ(record[40], 3);
    EXPECT_EQ(record[41], 'a');
    EXPECT_EQ(record[300], 0x80);
    EXPECT_EQ(record[304], 0x07);
    EXPECT_EQ(record[322], 0x10);
    // The table of tables: a stored count of 2 converts two 32-byte entries.
    Bytes tables(42 + 2 * 32 + 4, 0);
    tables[1] = 2;
    tables[42 + 13] = 0x05;       // record slots of table 1, low byte last
    tables[42 + 32 + 31] = 0x03;  // preferred segment of table 2
    tables[42 + 64] = 0xAA;       // past the block
    int32_t used = 0;
    ASSERT_EQ(SwapDataToNative(48, tables, 0, &used), kSwapOk);
    // The block has 110 bytes and the count accounts for 106 of them; the last four are not
    // touched.
    EXPECT_EQ(used, 42 + 64);
    EXPECT_EQ(tables[0], 2);
    // Offset 13 of an entry moves to offset 10, so the field is the long at 10 to 13. In the
    // second entry 31 moves to 30, which makes that one a word.
    EXPECT_EQ(tables[42 + 10], 0x05);
    EXPECT_EQ(tables[42 + 32 + 30], 0x03);
    EXPECT_EQ(tables[42 + 64], 0xAA);
    // The index record keeps its kind and flag bytes in place.
    Bytes index(44, 0);
    index[12] = 5;
    index[26] = 3;
    index[27] = 64;
    index[21] = 0x09;
    ASSERT_EQ(SwapDataToNative(49, index), kSwapOk);
    EXPECT_EQ(index[12], 5);
    EXPECT_EQ(index[26], 3);
    EXPECT_EQ(index[27], 64);
    // A long at 18 to 21: its low byte was last in stored order and is now first.
    EXPECT_EQ(index[18], 0x09);
}

TEST(ByteSwapTemplatesTest, RecordBlockHeaderTurnsItsFiveFields) {
    // Tag, checksum, write date; record key, image length.
    Bytes block = {0x44, 0x44, 0x12, 0x34, 0x56, 0x78, 0x00, 0x00, 0x07, 0x03, 0x00, 0x00, 0x01, 0x02, 0xEE};
    ASSERT_EQ(SwapDataToNative(50, block), kSwapOk);
    // Three words and two longs make 14 bytes. The word 12 34 becomes 34 12 and the long 00 00 07
    // 03 becomes 03 07 00 00. The tag reads the same in both orders, so it cannot show a turn, and
    // the byte 0xEE lies past the record.
    const Bytes expected = {0x44, 0x44, 0x34, 0x12, 0x78, 0x56, 0x03, 0x07, 0x00, 0x00, 0x02, 0x01, 0x00, 0x00, 0xEE};
    EXPECT_EQ(block, expected);
}

TEST(ByteSwapTemplatesTest, EveryTemplateRoundTripsInBothOrders) {
    std::mt19937 rng(7);
    const ByteSwapTemplates& t = EngineByteSwapTemplates();
    for (int32_t number : t.Numbers()) {
        // The sizes cover empty data, odd lengths and records cut off in the middle, and random
        // bytes give random counts and switch values.
        for (size_t size : {0u, 1u, 7u, 44u, 300u, 3001u}) {
            const Bytes original = RandomBytes(rng, size);
            Bytes data = original;
            // The result codes are not checked because many of these calls run into the end of the
            // data. What must hold is that both directions stop at the same item, so that even a
            // partial conversion is undone exactly.
            t.SwapToStored(number, data);
            t.SwapToNative(number, data);
            EXPECT_EQ(data, original) << "template " << number << " size " << size;
            t.SwapToNative(number, data);
            t.SwapToStored(number, data);
            EXPECT_EQ(data, original) << "template " << number << " size " << size;
        }
    }
}

TEST(ByteSwapTemplatesTest, RepeatByFieldConvertsExactlyTheCount) {
    ByteSwapTemplates t = Parsed(kCountedList);
    const struct {
        int16_t count;
        int32_t converted;
    } cases[] = {{2, 2}, {0, 0}, {-3, 0}};
    // The count is signed: -3 is stored as FF FD and converts no pair, where an unsigned reading
    // would ask for 65533.
    for (const auto& c : cases) {
        // Stored order: the count, then three pairs of words 0x0102 0x0304.
        Bytes data = {uint8_t(uint16_t(c.count) >> 8), uint8_t(c.count)};
        for (int i = 0; i < 3; ++i) data.insert(data.end(), {1, 2, 3, 4});
        int32_t used = 0;
        ASSERT_EQ(t.SwapToNative(2, data, 0, &used), kSwapOk);
        // Two pairs give 10 bytes used; a count of 0 or -3 gives 2, the count word alone.
        EXPECT_EQ(used, 2 + 4 * c.converted);
        for (int i = 0; i < 3; ++i) {
            // Pairs past the count must keep their stored order although the data goes on.
            Bytes expected = i < c.converted ? Bytes{2, 1, 4, 3} : Bytes{1, 2, 3, 4};
            EXPECT_EQ(Bytes(data.begin() + 2 + 4 * i, data.begin() + 6 + 4 * i), expected) << c.count;
        }
    }
}

TEST(ByteSwapTemplatesTest, CountsAreReadInMachineOrderInBothDirections) {
    ByteSwapTemplates t = Parsed(kCountedList);
    // The count is 2 with its low byte first, and it has to be read before it is turned. Read
    // afterwards it would be 512, and the closing 9, 10 would be turned too.
    Bytes machine = {2, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    Bytes data = machine;
    int32_t used = 0;
    ASSERT_EQ(t.SwapToStored(2, data, 0, &used), kSwapOk);
    EXPECT_EQ(used, 10);
    EXPECT_EQ(data, (Bytes{0, 2, 2, 1, 4, 3, 6, 5, 8, 7, 9, 10}));
}

TEST(ByteSwapTemplatesTest, SwitchConvertsTheMatchingCaseOnly) {
    ByteSwapTemplates t = Parsed(
        "Variant 5\nword kind\nswitch kind\ncase 1\nlong\nendcase\ncase -2\nword [2]\nendcase\nendswitch\nend\n");
    const struct {
        Bytes in, out;
    } cases[] = {
        {{0, 1, 1, 2, 3, 4}, {1, 0, 4, 3, 2, 1}},
        {{0xFF, 0xFE, 1, 2, 3, 4}, {0xFE, 0xFF, 2, 1, 4, 3}},
        {{0, 7, 1, 2, 3, 4}, {7, 0, 1, 2, 3, 4}},
    };
    // Kind 1 turns the four bytes as one long, and kind -2, stored as FF FE, as two words. Kind 7
    // matches no case: only the kind word is turned, and that is not an error.
    for (const auto& c : cases) {
        Bytes data = c.in;
        EXPECT_EQ(t.SwapToNative(5, data), kSwapOk);
        EXPECT_EQ(data, c.out);
    }
}

TEST(ByteSwapTemplatesTest, ItemsSkipsAndAlignment) {
    ByteSwapTemplates t = Parsed("Mixed 3\nbyte\nalign2\nword\npstring\nalign4\nlong\nextended\nskip 2\nword\nend\n");
    // byte, pad, word, "ab" (3 bytes) at 4, pad to 8, long, 10-byte real, 2 skipped, word.
    Bytes data = {9, 0, 1, 2, 2, 'a', 'b', 0, 1, 2, 3, 4};
    // The ten bytes of the extended and the two skipped ones all hold 0xEE, so they check how far
    // the template advances and not the order inside the real.
    data.resize(12 + 10 + 2, 0xEE);
    data.insert(data.end(), {5, 6});
    int32_t used = 0;
    ASSERT_EQ(t.SwapToNative(3, data, 0, &used), kSwapOk);
    // 1 + 1 pad + 2 + 3 + 1 pad + 4 + 10 + 2 + 2 = 26, the full length of the data.
    EXPECT_EQ(used, 26);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 12), (Bytes{9, 0, 2, 1, 2, 'a', 'b', 0, 4, 3, 2, 1}));
    EXPECT_EQ(data[12], 0xEE);
    EXPECT_EQ(data[24], 6);
    EXPECT_EQ(data[25], 5);
}

TEST(ByteSwapTemplatesTest, OverrunStopsAtTheLimit) {
    ByteSwapTemplates t = Parsed("Two 4\nlong [2]\nend\n");
    Bytes buffer = {1, 2, 3, 4, 5, 6, 7, 8};
    int32_t used = 0;
    // The span ends at 6, inside the second long at 4 to 7. The first long stays turned, since
    // nothing is rolled back, and the two bytes behind the span show that the limit is kept.
    EXPECT_EQ(t.SwapToNative(4, std::span(buffer).first(6), 0, &used), kSwapOverrun);
    EXPECT_EQ(buffer, (Bytes{4, 3, 2, 1, 5, 6, 7, 8}));
    // Data that ends between two items stops quietly.
    Bytes shorter = {1, 2, 3, 4};
    EXPECT_EQ(t.SwapToNative(4, shorter, 0, &used), kSwapOk);
    EXPECT_EQ(used, 4);
    // A skip that leads past the end is an overrun too.
    ByteSwapTemplates s = Parsed("Skips 1\nskip 10\nend\n");
    EXPECT_EQ(s.SwapToNative(1, shorter, 0, &used), kSwapOverrun);
    // After an overrun by a skip, used is the position the template asked for, 10, although the
    // data has only 4 bytes. It must not serve as an index without a look at the result code.
    EXPECT_EQ(used, 10);
}

TEST(ByteSwapTemplatesTest, NumberZeroOrFlagMinusOneConvertsNothing) {
    ByteSwapTemplates t = Parsed("Two 4\nlong [2]\nend\n");
    Bytes data = {1, 2, 3, 4, 5, 6, 7, 8};
    int32_t used = -1;
    EXPECT_EQ(t.SwapToNative(0, data, 0, &used), kSwapOk);
    // Template 4 exists, so the -1 alone holds the conversion back.
    EXPECT_EQ(t.SwapToStored(4, data, -1, &used), kSwapOk);
    EXPECT_EQ(used, 0);
    EXPECT_EQ(data, (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
}

TEST(ByteSwapTemplatesTest, MissingTemplateIsAnError) {
    Bytes data = {1, 2, 3, 4};
    EXPECT_EQ(EngineByteSwapTemplates().SwapToNative(9999, data), kSwapNoTemplate);
    // gSwapFailed is global and may still be set by an earlier call, so it is cleared before the
    // check.
    gSwapFailed = 0;
    EXPECT_EQ(SwapDataToNative(9999, data), kSwapNoTemplate);
    EXPECT_EQ(gSwapFailed, 1);
    EXPECT_EQ(SwapDataToStored(31, data), kSwapOk);
    // A call that succeeds resets the flag, which therefore speaks for the latest call only.
    EXPECT_EQ(gSwapFailed, 0);
    // Template 31 is 16 bytes long, but the data ends between two of its words, so two words are
    // turned and the result is kSwapOk.
    EXPECT_EQ(data, (Bytes{2, 1, 4, 3}));
}

TEST(ByteSwapTemplatesTest, LineBreaksOfEveryKind) {
    // The third text also has an empty line between word and end, which the parser passes over.
    for (std::string_view text :
         {"A 1\rword\rend", "A 1\nword\nend\n", "A 1\r\nword\r\n\r\nend\r\n", "A 1\n\rword\n\rend\n\r"}) {
        ByteSwapTemplates t = Parsed(text);
        Bytes data = {1, 2};
        EXPECT_EQ(t.SwapToNative(1, data), kSwapOk);
        EXPECT_EQ(data, (Bytes{2, 1})) << text;
    }
}

TEST(ByteSwapTemplatesTest, MalformedTextsAreRefused) {
    const struct {
        std::string_view text;
        int32_t line;
    } cases[] = {
        {"A 1\nword n\nrepeat n Missing\nend\n", 3},  // a template naming a missing template
        {"B 1\nword\nend\nA 2\narray 2 Missing\nend\n", 5},
        {"A 1\nrepeat count B\nend\n", 2},                       // no such field
        {"A 1\nbyte count\nswitch count\nendswitch\nend\n", 3},  // not a number field
        {"word\n", 1},                                           // item outside a template
        {"A 1\nword\n", 2},                                      // template cut off
        {"A 1\nword\nend\nB 1\nend\n", 4},                       // number used twice
        {"A x\nend\n", 1},
        {"A 1\nword [x]\nend\n", 2},
        {"A 1\nword a b\nend\n", 2},
        {"A 1\nendcase\nend\n", 2},
        {"A 1\nword k\nswitch k\nword\nendswitch\nend\n", 4},
        {"A 1\nB 2\nend\n", 2},
        {"A 1\ncase 1\nend\n", 3},
    };
    for (const auto& c : cases) {
        ByteSwapTemplates t;
        SwapParseError error;
        EXPECT_EQ(t.Parse(c.text, &error), kSwapSyntaxError) << c.text;
        EXPECT_EQ(error.line, c.line) << c.text;
        EXPECT_FALSE(error.message.empty());
    }
    std::string longLine = "A 1\n" + std::string(256, 'w') + "\nend\n";
    ByteSwapTemplates t;
    // The error argument can be left out, and the code alone then tells of the failure.
    EXPECT_EQ(t.Parse(longLine), kSwapSyntaxError);
}

TEST(ByteSwapTemplatesTest, TemplatesBeforeAParseErrorStayUsable) {
    ByteSwapTemplates t;
    EXPECT_EQ(t.Parse("Good 1\nword\nend\nBad 2\nnonsense\n"), kSwapSyntaxError);
    EXPECT_NE(t.Find(1), nullptr);
    EXPECT_EQ(t.Find(2), nullptr);
}

TEST(ByteSwapTemplatesTest, InstalledTemplatesServeTheEngine) {
    ASSERT_EQ(InstallByteSwapTemplates(), kSwapOk);
    Bytes entry(44, 0);
    entry[32] = 1;
    entry[33] = 2;
    int32_t used = 0;
    // Bytes 32 and 33 are one word of template 16, so the 2 moves to the front.
    EXPECT_TRUE(SwapByTemplate(16, entry, kToMachineOrder, &used));
    EXPECT_EQ(used, 44);
    EXPECT_EQ(entry[32], 2);
    // The engine's call answers only true or false; gSwapFailed is set along with the false.
    EXPECT_FALSE(SwapByTemplate(9999, entry, kToMachineOrder));
    EXPECT_EQ(gSwapFailed, 1);
}
