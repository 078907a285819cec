// Tests of the packed form of language values: exact bytes in both orders,
// round trips of every packable kind, and the reader's answers to short,
// hostile and memory-starved input. The packed form is the toolbox's; the
// values it packs are built here as the language runtime holds them.
#include "toolbox/values/PackedValues.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "language/values/LangValue.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/LangValues.h"
#include "tests/support/RawLangValues.h"
#include "toolbox/streams/ExtendedReal.h"

using namespace lang;
using Bytes = std::vector<uint8_t>;

// The runtime's view builds on the same record.
static_assert(lang::StringArrayElementSize(3) == 4 && lang::kPointerRecordSize == 42);

namespace {

using test_support::FreeRawValue;
using test_support::HandleBytes;
using test_support::HandleOrNone;

// The builders below start from this value, so fields they leave unset hold whatever MakeUndefined
// put there and not stack garbage.
LangValue Empty() {
    LangValue v;
    v.MakeUndefined();
    return v;
}

using test_values::Real;
// The returned record owns the block that holds the characters, so a test must pass it to
// FreeRawValue or the fixture's handle count fails. The length is kept in 16 bits; a longer string
// would be cut to its low word and disagree with its block.
LangValue Text(const std::string& s) {
    LangValue v = Empty();
    v.SetKind(kKindText);
    v.SetU16(kOffTextLength, uint16_t(s.size()));
    v.SetHandleAt(kOffTextHandle, HandleOrNone(Bytes(s.begin(), s.end())));
    return v;
}
// The characters sit in the record itself behind a length byte, so there is no block to free. The
// caller keeps s within both the 255 a length byte can hold and the space of the record, because
// memcpy checks neither.
LangValue String(uint16_t capacity, const std::string& s) {
    LangValue v = Empty();
    v.SetKind(kKindString);
    v.SetU16(kOffStringCapacity, capacity);
    v.SetU8(kOffStringText, uint8_t(s.size()));
    std::memcpy(v.bytes + kOffStringText + 1, s.data(), s.size());
    return v;
}
// Serves pictures and blobs alike, since both keep a 32-bit size and a block handle at the same
// offsets. The size is taken from the data, so the two agree.
LangValue Block(uint8_t kind, const Bytes& data) {
    LangValue v = Empty();
    v.SetKind(kind);
    v.SetU32(kOffBlockSize, uint32_t(data.size()));
    v.SetHandleAt(kOffBlockHandle, HandleOrNone(data));
    return v;
}
// The count is the index of the last element, not the number of elements: the block must hold
// count + 1 of them, element zero included. A count of 2 thus goes with three doubles, or 24
// bytes. Nothing here checks this, which lets the writer's tests build a block that is too short
// on purpose.
LangValue Array(uint8_t kind, int32_t count, const Bytes& block, int16_t current = 0) {
    LangValue v = Empty();
    v.SetKind(kind);
    v.SetI32(kOffArrayCount, count);
    v.SetHandleAt(kOffArrayBlock, HandleOrNone(block));
    v.SetI16(kOffArrayCurrent, current);
    return v;
}

// Without err, any error fails the test on the spot. With err, the error is handed back together
// with the bytes written before the refusal, which is how the tests see how far the writer got.
Bytes Pack(const LangValue& v, bool swapped, uint16_t* err = nullptr) {
    PackedMemoryChannel out(swapped);
    uint16_t e = BufferTempPutValue(out, v);
    if (err)
        *err = e;
    else
        EXPECT_EQ(e, 0);
    return out.Output();
}

// A value that unpacks with blocks belongs to the caller, who frees it. left receives the number
// of unread bytes, so a test can tell that the reader took exactly what the writer made.
uint16_t Unpack(const Bytes& packed, bool swapped, LangValue& v, int32_t* left = nullptr) {
    PackedMemoryChannel in(packed, swapped);
    uint16_t e = BufferTempGetValue(in, v);
    if (left) *left = in.Remaining();
    return e;
}

// The value's contents, blocks followed, as one comparable byte string.
Bytes Contents(const LangValue& v) {
    // Two equal values never share handle numbers when both own blocks, so the head is copied, the
    // handle bytes in the copy are zeroed and the bytes behind each handle are appended instead.
    Bytes r(v.bytes, v.bytes + kValueHeadSize);
    auto add = [&r](::Handle h) {
        Bytes b = HandleBytes(h);
        r.insert(r.end(), b.begin(), b.end());
    };
    switch (v.Kind()) {
        case kKindText:
            r[4] = r[5] = r[6] = r[7] = 0;
            add(v.HandleAt(kOffTextHandle));
            break;
        case kKindPicture:
        case kKindBlob:
            r[6] = r[7] = r[8] = r[9] = 0;
            add(v.HandleAt(kOffBlockHandle));
            break;
        // Only the part up to the last character counts. What lies beyond it in the record is
        // leftover and may differ between a value and its unpacked copy.
        case kKindString: r.assign(v.bytes, v.bytes + kOffStringText + 1 + v.U8(kOffStringText)); break;
        default:
            if (IsArrayKind(v.Kind())) {
                // Bytes 6 to 9 of an array record are its block handle; the count before them and
                // the current element after them stay in the comparison.
                std::fill(r.begin() + 6, r.begin() + 10, 0);
                ::Handle block = v.HandleAt(kOffArrayBlock);
                // This is a copy, in which the element handles are zeroed below, while the handles
                // themselves are still read from the original block.
                Bytes b = HandleBytes(block);
                // From here on count is the true number of elements, one more than the stored
                // index of the last.
                int32_t count = v.I32(kOffArrayCount) + 1;
                // Booleans take one bit each. A stored count of 9 means 10 elements, and (10 + 7)
                // / 8 gives 2 bytes; anything the block holds after those is left out of the
                // comparison.
                if (v.Kind() == kKindBooleanArray) b.resize(size_t((count + 7) / 8));
                for (int32_t i = 0; i < count; ++i) {
                    // A text element is 6 bytes, a length word and then a handle, so the handle of
                    // element 1 lies at bytes 8 to 11. Its length stays in the copy and is
                    // compared.
                    if (v.Kind() == kKindTextArray) {
                        std::memset(b.data() + 6 * i + 2, 0, 4);
                        add(mac::LoadLE32(mac::HandleData(block) + 6 * i + 2));
                    }
                    // A picture element is nothing but a 4-byte handle, so the whole element is
                    // zeroed and its size shows only through the bytes appended for it.
                    if (v.Kind() == kKindPictureArray) {
                        std::memset(b.data() + 4 * i, 0, 4);
                        add(mac::LoadLE32(mac::HandleData(block) + 4 * i));
                    }
                }
                // The array's own block comes after the contents of its elements. The order has no
                // meaning of its own, but it is the same for both values being compared.
                r.insert(r.end(), b.begin(), b.end());
            }
    }
    return r;
}

// Low byte first, as the runtime's blocks hold words: 0x8001 becomes 01 80.
Bytes Le16s(std::initializer_list<uint16_t> ws) {
    Bytes b;
    for (uint16_t w : ws) {
        b.push_back(uint8_t(w));
        b.push_back(uint8_t(w >> 8));
    }
    return b;
}
Bytes Le32s(std::initializer_list<uint32_t> ls) {
    Bytes b;
    for (uint32_t l : ls)
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(l >> (8 * i)));
    return b;
}
// Copies the bytes as the machine holds them, with no conversion to a fixed order, because the
// array block is read back as doubles in memory.
Bytes Doubles(std::initializer_list<double> ds) {
    Bytes b;
    for (double d : ds) {
        uint8_t x[8];
        std::memcpy(x, &d, 8);
        b.insert(b.end(), x, x + 8);
    }
    return b;
}
// Builds the 6-byte elements that Contents takes apart. Each handle made here passes to the array
// the bytes are put in, and is released when FreeRawValue frees that array.
Bytes TextElements(std::initializer_list<std::string> texts) {
    Bytes b;
    for (const auto& t : texts) {
        Bytes e = Le16s({uint16_t(t.size())});
        Bytes h = Le32s({HandleOrNone(Bytes(t.begin(), t.end()))});
        b.insert(b.end(), e.begin(), e.end());
        b.insert(b.end(), h.begin(), h.end());
    }
    return b;
}
Bytes PictureElements(std::initializer_list<Bytes> pictures) {
    Bytes b;
    for (const auto& p : pictures) {
        Bytes h = Le32s({HandleOrNone(p)});
        b.insert(b.end(), h.begin(), h.end());
    }
    return b;
}

// Compares the number of live handles before and after each test. This makes every test a leak
// test as well: a reader that fails halfway and keeps a block is caught here even when its error
// code is right.
class PackedValuesTest : public ::testing::Test {
protected:
    void SetUp() override { fHandles = mac::LiveHandleCount(); }
    void TearDown() override { EXPECT_EQ(mac::LiveHandleCount(), fHandles) << "leaked blocks"; }
    int32_t fHandles = 0;
};

// Fixes the layout itself, which a round trip alone cannot do, since a writer and reader wrong in
// the same way would still agree. A type byte comes first, then the fields; a longint 1 is 09 01
// 00 00 00 plain and 09 00 00 00 01 swapped, while a real has the same ten bytes in both orders.
TEST_F(PackedValuesTest, ExactBytesInBothOrders) {
    struct Case {
        const char* name;
        LangValue v;
        Bytes plain, swapped;
    };
    Case cases[] = {
        {"long 1", test_values::Longint(1), {9, 1, 0, 0, 0}, {9, 0, 0, 0, 1}},
        {"real 1.0", Real(1.0), {1, 0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, {1, 0x3F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}},
        {"string", String(80, "ab"), {0x18, 0x50, 0, 2, 'a', 'b'}, {0x18, 0, 0x50, 2, 'a', 'b'}},
        {"empty text", Text(""), {2, 0, 0}, {2, 0, 0}},
        {"text", Text("hi"), {2, 2, 0, 'h', 'i'}, {2, 0, 2, 'h', 'i'}},
        {"alpha carries nothing", Empty(), {5}, {5}},
    };
    // The last row is built as an undefined value and turned into an alpha here, so its expected
    // bytes change with it, from type byte 5 to type byte 0 alone.
    cases[5].v.SetKind(kKindAlpha);
    cases[5].plain = cases[5].swapped = {0};
    for (auto& c : cases) {
        for (bool swapped : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (swapped ? " swapped" : ""));
            Bytes packed = Pack(c.v, swapped);
            EXPECT_EQ(packed, swapped ? c.swapped : c.plain);
            LangValue back;
            // Starts at -1 so that a count that was never filled in cannot pass for zero bytes
            // left.
            int32_t left = -1;
            ASSERT_EQ(Unpack(packed, swapped, back, &left), 0);
            EXPECT_EQ(left, 0);
            // The raw records cannot be compared, because the copy owns a block of its own under
            // another handle.
            EXPECT_EQ(Contents(back), Contents(c.v));
            FreeRawValue(back);
        }
        FreeRawValue(c.v);
    }
}

// A length of zero must give a null handle and not an empty block, which the fixture would also
// report as leaked, as nothing is freed here.
TEST_F(PackedValuesTest, EmptyTextReadsBackWithNullBlock) {
    LangValue v;
    ASSERT_EQ(Unpack({2, 0, 0}, false, v), 0);
    EXPECT_EQ(v.Kind(), kKindText);
    EXPECT_EQ(v.U16(kOffTextLength), 0);
    EXPECT_EQ(v.HandleAt(kOffTextHandle), 0u);
}

TEST_F(PackedValuesTest, ScalarsAndBlocksRoundTrip) {
    LangValue date = Empty();
    date.SetKind(kKindDate);
    date.SetU16(kOffDateDay, 9);
    date.SetU16(kOffDateMonth, 7);
    date.SetU16(kOffDateYear, 2004);
    LangValue boolean = Empty();
    boolean.SetKind(kKindBoolean);
    boolean.SetU8(2, 1);
    // A time has the same 4-byte payload as a longint, so changing the kind is enough to make one.
    LangValue time = test_values::Longint(81000);
    time.SetKind(kKindTime);
    // Ten header bytes, five words, and then four of data. In the swapped order the writer turns
    // the header words round, and this round trip shows that the reader turns them back.
    Bytes picture = {0, 14, 0, 1, 0, 2, 0, 3, 0, 4, 0xAA, 0xBB, 0xCC, 0xDD};
    LangValue values[] = {date,
                          boolean,
                          time,
                          Real(-2.5e300),
                          Block(kKindPicture, picture),
                          Block(kKindBlob, {1, 2, 3}),
                          Block(kKindBlob, {}),
                          test_values::Longint(-7)};
    for (auto& v : values) {
        for (bool swapped : {false, true}) {
            SCOPED_TRACE(int(v.Kind()));
            Bytes packed = Pack(v, swapped);
            LangValue back;
            ASSERT_EQ(Unpack(packed, swapped, back), 0);
            EXPECT_EQ(Contents(back), Contents(v));
            mac::CompactMemory();
            FreeRawValue(back);
        }
        FreeRawValue(v);
    }
}

// The five words of a picture's header are swapped on their way out, so 00 0C travels as 0C 00,
// while the 11 22 behind the header keeps its order. The swap must work on a copy: done in place,
// it would damage the picture the value still owns.
TEST_F(PackedValuesTest, SwappedPictureHeaderOnlyInThePackedCopy) {
    Bytes picture = {0x00, 0x0C, 0, 1, 0, 2, 0, 3, 0, 4, 0x11, 0x22};
    LangValue v = Block(kKindPicture, picture);
    Bytes packed = Pack(v, true);
    Bytes expected = {10, 0, 0, 0, 12, 0x0C, 0x00, 1, 0, 2, 0, 3, 0, 4, 0, 0x11, 0x22};
    EXPECT_EQ(packed, expected);
    EXPECT_EQ(HandleBytes(v.HandleAt(kOffBlockHandle)), picture);
    LangValue blob = Block(kKindBlob, picture);
    Bytes blobPacked = Pack(blob, true);
    // The first 5 bytes are the type and the 4-byte size. The same data packed as a blob must stay
    // as it is, since a blob has no header to swap.
    EXPECT_EQ(Bytes(blobPacked.begin() + 5, blobPacked.end()), picture);
    FreeRawValue(v);
    FreeRawValue(blob);
}

TEST_F(PackedValuesTest, EveryArrayKindRoundTripsInBothOrders) {
    // A block of strings opens with a word giving the element size, here 4: a length byte and up
    // to three characters.
    Bytes strings = Le16s({4});
    // The literals are split after the length because a hex escape takes in every hex digit that
    // follows, so "\x03abc" would be one escape. The dots fill the unused places of an element,
    // and they must survive the round trip too, since Contents compares the whole block.
    for (const char* s : {"\x03"
                          "abc",
                          "\x00"
                          "...",
                          "\x01"
                          "z..",
                          "\x02"
                          "yz."})
        strings.insert(strings.end(), s, s + 4);
    // The counts are last indexes, so each block holds one element more. The rows also cover a
    // current element of -1 and of the last index, empty texts and pictures, a picture shorter
    // than the 10-byte header, and an array with element zero alone.
    std::vector<LangValue> arrays = {
        Array(kKindRealArray, 2, Doubles({0.0, 1.5, -3e-300}), 2),
        Array(kKindIntegerArray, 3, Le16s({0, 1, 0x8001, 0x7FFF}), -1),
        Array(kKindLongintArray, 1, Le32s({0, 0x80000001})),
        Array(kKindDateArray, 1, Le16s({0, 0, 0, 9, 7, 2004}), 1),
        Array(kKindTextArray, 2, TextElements({"", "one", std::string(300, 'x')}), 2),
        Array(kKindPictureArray, 2, PictureElements({{}, {1, 2, 3}, Bytes(12, 7)})),
        Array(kKindStringArray, 3, strings, 3),
        Array(kKindBooleanArray, 9, {0xA5, 0x01}),
        Array(kKindIntegerArray, 0, Le16s({42})),
    };
    // The packed bits of a boolean array of count 9 are 2 bytes.
    EXPECT_EQ(Pack(arrays[7], false), (Bytes{22, 9, 0, 0, 0, 0, 0, 0, 0, 0xA5, 0x01}));
    for (auto& v : arrays) {
        for (bool swapped : {false, true}) {
            SCOPED_TRACE(std::to_string(v.Kind()) + (swapped ? " swapped" : ""));
            Bytes packed = Pack(v, swapped);
            mac::CompactMemory();
            LangValue back;
            int32_t left = -1;
            ASSERT_EQ(Unpack(packed, swapped, back, &left), 0);
            EXPECT_EQ(left, 0);
            EXPECT_EQ(Contents(back), Contents(v));
            FreeRawValue(back);
        }
        FreeRawValue(v);
    }
}

// The current element is 16 bits in the record but travels as 32, widened with its sign: -2
// becomes FF FF FF FE swapped and FE FF FF FF plain. The order is type, count, current element,
// then the elements.
TEST_F(PackedValuesTest, SwapFlagReversesArrayNumbers) {
    LangValue v = Array(kKindLongintArray, 0, Le32s({0x01020304}), -2);
    EXPECT_EQ(Pack(v, true), (Bytes{16, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFE, 1, 2, 3, 4}));
    EXPECT_EQ(Pack(v, false), (Bytes{16, 0, 0, 0, 0, 0xFE, 0xFF, 0xFF, 0xFF, 4, 3, 2, 1}));
    FreeRawValue(v);
}

TEST_F(PackedValuesTest, ShortInputAnswersEndOfDataAndLeavesUndefined) {
    LangValue v;
    // The type byte promises a longint of four bytes and only three follow.
    EXPECT_EQ(Unpack({9, 1, 0, 0}, false, v), kPackedEndOfData);
    EXPECT_EQ(v.Kind(), kKindUndefined);
    // With no input even the type byte is missing, and the value must still end up undefined and
    // not keep what it held.
    EXPECT_EQ(Unpack({}, false, v), kPackedEndOfData);
    EXPECT_EQ(v.Kind(), kKindUndefined);

    // Every proper prefix of a packed text array fails and frees what it made.
    LangValue texts = Array(kKindTextArray, 2, TextElements({"ab", "", "cde"}));
    Bytes packed = Pack(texts, false);
    // The cut falls inside each field in turn, and also between elements, when earlier texts
    // already have their blocks. The same v can be used again because a failed read leaves it
    // undefined, with nothing to free; the fixture confirms that those earlier blocks are gone.
    for (size_t n = 0; n < packed.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(Unpack(Bytes(packed.begin(), packed.begin() + long(n)), false, v), kPackedEndOfData);
        EXPECT_EQ(v.Kind(), kKindUndefined);
    }
    FreeRawValue(texts);
}

// Two answers are told apart here. A text length above 32767 is a memory error however much data
// follows, while a field that asks for more than the input holds, or that contradicts another
// field, is the end of the data.
TEST_F(PackedValuesTest, HostileFieldsAreRefusedBeforeAllocating) {
    struct Case {
        const char* name;
        Bytes packed;
        uint16_t err;
    };
    // The element size of 0 needs a check of its own: any count times 0 is 0 bytes, so a test
    // against the data left would let the largest count through. The string element that overruns
    // has size 2, room for one character, but a length byte of 2.
    Case cases[] = {
        {"huge count", {14, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 1, 2, 3}, kPackedEndOfData},
        {"negative count", {15, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}, kPackedEndOfData},
        {"current outside 16 bits", {15, 0, 0, 0, 0, 0, 0, 1, 0, 5, 0}, kPackedEndOfData},
        {"huge picture", {10, 0xFF, 0xFF, 0xFF, 0xFF, 1, 2}, kPackedEndOfData},
        {"text over 32767", {2, 0x00, 0x80, 1, 2}, kPackedMemoryError},
        {"text longer than data", {2, 5, 0, 'a'}, kPackedEndOfData},
        {"string longer than capacity", {24, 2, 0, 3, 'a', 'b', 'c'}, kPackedEndOfData},
        {"string capacity over 255", {24, 0, 1, 1, 'a'}, kPackedEndOfData},
        {"string element size 0", {21, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0, 0}, kPackedEndOfData},
        {"string element overruns", {21, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2, 'a'}, kPackedEndOfData},
        {"text element over 32767", {18, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF}, kPackedMemoryError},
        {"many booleans", {22, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0, 0, 0xFF}, kPackedEndOfData},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LangValue v;
        EXPECT_EQ(Unpack(c.packed, false, v), c.err);
        EXPECT_EQ(v.Kind(), kKindUndefined);
    }
}

// Makes the first allocation fail, then the second, and so on until a read gets through with none
// failing, so each allocation of the reader has its turn. The array mixes filled and empty
// pictures, so that some failures come when earlier elements already own blocks.
TEST_F(PackedValuesTest, AllocationFailureAnswersMemoryErrorAndFreesEverything) {
    LangValue pictures = Array(kKindPictureArray, 3, PictureElements({{1}, {}, Bytes(20, 3), {4, 5}}));
    Bytes packed = Pack(pictures, true);
    bool succeeded = false;
    for (int32_t n = 1; !succeeded; ++n) {
        SCOPED_TRACE(n);
        LangValue v;
        uint16_t err;
        {
            // The inner scope ends the forced failure before the checks run, as comparing and
            // freeing the value below must not be disturbed by it.
            mac::ScopedAllocationFailure fail(n);
            err = Unpack(packed, true, v);
        }
        if (err == 0) {
            succeeded = true;
            // The run that succeeds is also compared in full, which shows that the failed runs
            // before it left nothing behind that changes the result.
            EXPECT_EQ(Contents(v), Contents(pictures));
            FreeRawValue(v);
        } else {
            EXPECT_EQ(err, kPackedMemoryError);
            EXPECT_EQ(v.Kind(), kKindUndefined);
        }
    }
    FreeRawValue(pictures);
}

// A refused value leaves its type byte in the output and nothing more, so after an error the
// output does not end on a whole value and cannot be read back as one.
TEST_F(PackedValuesTest, WriterRefusesWhatItCannotPack) {
    LangValue twoD = Array(kKindArray2D, 0, Bytes(12, 0));
    uint16_t err;
    EXPECT_EQ(Pack(twoD, false, &err), Bytes{13});
    EXPECT_EQ(err, kPackedMemoryError);
    FreeRawValue(twoD);

    // A count larger than the block, and a text length beyond its block.
    LangValue shortBlock = Array(kKindLongintArray, 5, Le32s({1, 2}));
    EXPECT_EQ(Pack(shortBlock, false, &err), Bytes{16});
    EXPECT_EQ(err, kPackedMemoryError);
    FreeRawValue(shortBlock);
    LangValue text = Text("ab");
    text.SetU16(kOffTextLength, 200);
    EXPECT_EQ(Pack(text, false, &err), Bytes{2});
    EXPECT_EQ(err, kPackedMemoryError);
    FreeRawValue(text);
}

// These calls write the 16 bytes of a reference as words with no type byte, unlike
// BufferTempPutValue, which writes the type byte of a reference and none of its contents. The
// reader therefore sets the kind itself.
TEST_F(PackedValuesTest, ReferenceTravelsAsEightWords) {
    LangValue ref = Empty();
    ref.SetKind(kKindReference);
    for (int i = 0; i < kReferenceSize; ++i) ref.bytes[2 + i] = uint8_t(i + 1);
    for (bool swapped : {false, true}) {
        PackedMemoryChannel out(swapped);
        ASSERT_EQ(BufferTempPutReference(out, ref), 0);
        ASSERT_EQ(out.Output().size(), size_t(kReferenceSize));
        // The first word holds the bytes 1 and 2, so swapping it brings the 2 to the front.
        EXPECT_EQ(out.Output()[0], swapped ? 2 : 1);
        PackedMemoryChannel in(out.Output(), swapped);
        LangValue back = Empty();
        ASSERT_EQ(BufferTempGetReference(in, back), 0);
        EXPECT_EQ(back.Kind(), kKindReference);
        EXPECT_EQ(0, std::memcmp(back.bytes + 2, ref.bytes + 2, kReferenceSize));
    }
    // One byte short of the eight words, so the last word cannot be completed and the value must
    // become undefined.
    Bytes shortRef(15, 0);
    PackedMemoryChannel in(shortRef, false);
    LangValue back = Empty();
    EXPECT_EQ(BufferTempGetReference(in, back), kPackedEndOfData);
    EXPECT_EQ(back.Kind(), kKindUndefined);
}

TEST_F(PackedValuesTest, ThroughTheByteBuffer) {
    for (uint8_t swap : {0, 1}) {
        BufferTempRec out;
        BufferTempInit(&out, swap, false);
        LangValue text = Text("abc"), longint = test_values::Longint(1);
        ASSERT_EQ(BufferTempPutValue(&out, &text), 0);
        ASSERT_EQ(BufferTempPutValue(&out, &longint), 0);
        // The text takes 1 + 2 + 3 bytes, the longint 1 + 4.
        ASSERT_EQ(BufferTempGetLength(&out), 6 + 5);

        BufferTempRec in;
        // The reading record works on the block of the writing one and does not copy it. out must
        // therefore stay alive until the reads are done, and only out is disposed of below;
        // disposing of both would free one block twice.
        BufferTempInitOnHandleWithLength(&in, swap, out.handle, BufferTempGetLength(&out));
        LangValue a, b;
        ASSERT_EQ(BufferTempGetValue(&in, &a), 0);
        EXPECT_EQ(Contents(a), Contents(text));
        ASSERT_EQ(BufferTempGetValue(&in, &b), 0);
        EXPECT_EQ(b.I32(2), 1);
        // Past the end: the value is undefined and the buffer stays in error.
        EXPECT_EQ(BufferTempGetValue(&in, &b), kPackedEndOfData);
        EXPECT_EQ(b.Kind(), kKindUndefined);
        EXPECT_EQ(in.error, kPackedEndOfData);
        FreeRawValue(a);
        FreeRawValue(text);
        BufferTempDispose(&out);
    }
}

// After its bytes are taken, or cleared, a channel must start from an empty output and write from
// the beginning again. Two values are packed after the taking, so that a stale position would show
// in the second as well.
TEST_F(PackedValuesTest, TheMemoryChannelHandsItsBytesOverAndStartsAgain) {
    PackedMemoryChannel out(false);
    LangValue one = test_values::Longint(1), half = Real(0.5);
    BufferTempPutValue(out, one);
    const PackedBytes taken = out.TakeOutput();
    // Copied into the type the other helpers use, so that the two byte strings can be compared.
    const Bytes first(taken.begin(), taken.end());
    EXPECT_EQ(first, Pack(one, false));
    EXPECT_TRUE(out.Output().empty());
    BufferTempPutValue(out, half);
    BufferTempPutValue(out, one);
    Bytes both = Pack(half, false);
    both.insert(both.end(), first.begin(), first.end());
    EXPECT_EQ(out.Output(), both);
    out.ClearOutput();
    EXPECT_TRUE(out.Output().empty());
    BufferTempPutValue(out, one);
    EXPECT_EQ(out.Output(), first);
}

// One channel packing a long run of every in-record kind (unusual reals,
// strings and the type-byte-only kinds among them) writes most values
// straight into its room and grows at values of each kind: the bytes are
// those of each value packed alone on a fresh channel, which has no room.
TEST_F(PackedValuesTest, ARunOfScalarsPacksAsEachValueAloneAcrossGrowth) {
    // Covers both zeros, two denormals, infinity and a NaN, which a conversion to the extended
    // form may handle on paths of their own.
    const double reals[] = {1.5, -0.0, 0.0, 4.9e-324, -2.2e-308, std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN(), 1.7e308, -3.25};
    std::vector<LangValue> values;
    for (int32_t i = 0; i < 6000; ++i) {
        LangValue v = Empty();
        switch (i % 8) {
            case 0: v = test_values::Longint(i * 7919 - 40000); break;
            // i / 8 counts the rounds of the switch, so the reals are taken in turn, one a round,
            // and start over after nine.
            case 1: v = Real(reals[(i / 8) % std::size(reals)]); break;
            case 2:
                v.SetKind(kKindDate);
                v.SetU16(kOffDateDay, uint16_t(i % 28));
                v.SetU16(kOffDateMonth, uint16_t(i % 12));
                v.SetU16(kOffDateYear, uint16_t(1900 + i % 300));
                break;
            case 3:
                v.SetKind(kKindBoolean);
                v.SetU8(kOffPayload, uint8_t(i & 1));
                break;
            case 4:
                v = test_values::Longint(i);
                v.SetKind(kKindTime);
                break;
            // The lengths vary from round to round, which shifts where the next values begin and
            // so which kind meets the end of the room. For i = 13 this is thirteen times the
            // letter n.
            case 5: v = String(255, std::string(size_t(i % 200), char('a' + i % 26))); break;
            case 6: v.SetKind(kKindInteger); break;
            default: v.SetKind(kKindAlpha); break;
        }
        values.push_back(v);
    }
    for (bool swapped : {false, true}) {
        SCOPED_TRACE(swapped ? "swapped" : "plain");
        Bytes alone;
        PackedMemoryChannel out(swapped);
        for (const LangValue& v : values) {
            // Each value gets a channel of its own here, while out carries on through the whole
            // run and has to grow along the way.
            const Bytes one = Pack(v, swapped);
            alone.insert(alone.end(), one.begin(), one.end());
            ASSERT_EQ(BufferTempPutValue(out, v), 0);
        }
        EXPECT_EQ(out.Output(), alone);
    }
}

// A scalar of the given kind whose record holds payload from offset 2 on
// and stray bytes after it, which must not travel, nor must its flags byte.
LangValue Scalar(uint8_t kind, const Bytes& payload) {
    LangValue v = Empty();
    // The filler goes in before the payload, which then overwrites its start. A writer that copies
    // too many bytes would bring out an EE and miss the expected bytes.
    std::memset(v.bytes + kOffPayload, 0xEE, 16);
    v.SetKind(kind);
    v.SetU8(kOffFlags, 0xF1);
    std::memcpy(v.bytes + kOffPayload, payload.data(), payload.size());
    return v;
}

// v packed after a few bytes, twice, into a channel with more room than a
// 16-bit count: each value is written from the put area and the second
// shows where the first ended.
Bytes PackTwiceWithRoom(const LangValue& v, bool swapped, uint16_t* err = nullptr) {
    // The three bytes in front make the first value start at an odd offset, and they are checked
    // afterwards to show that writing into the room did not touch what was already there.
    PackedMemoryChannel out(swapped);
    const uint8_t head[3] = {0xA1, 0xA2, 0xA3};
    out.PutBytes(head, 3);
    out.ExpectPuts(1 << 17);
    EXPECT_GE(out.PutRoom(), 1u << 17);
    // The two calls run in this order, as each declarator is complete before the next begins. A
    // refused value must be refused the second time with the same error.
    const uint16_t first = BufferTempPutValue(out, v), second = BufferTempPutValue(out, v);
    EXPECT_EQ(first, second);
    if (err)
        *err = first;
    else
        EXPECT_EQ(first, 0);
    Bytes bytes = out.Output();
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 3), Bytes(head, head + 3));
    return Bytes(bytes.begin() + 3, bytes.end());
}

TEST_F(PackedValuesTest, EveryScalarKindPacksToTheSameBytesFromRoomAndOnAFreshChannel) {
    struct Case {
        const char* name;
        LangValue v;
        Bytes plain, swapped;
    };
    const Bytes payload = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    // The rows for reals show the extended form at its edges. 4.9e-324 is 2 to the power -1074, a
    // denormal as a double but not in this form: its exponent field is 16383 - 1074 = 15309, or 3B
    // CD, followed by a leading 80. The swapped column of the reals is empty because the loop
    // below fills it in.
    Case cases[] = {
        {"longint", Scalar(kKindLongint, {0x78, 0x56, 0x34, 0x12}), {9, 0x78, 0x56, 0x34, 0x12}, {9, 0x12, 0x34, 0x56, 0x78}},
        {"time", Scalar(kKindTime, {0x78, 0x56, 0x34, 0x12}), {11, 0x78, 0x56, 0x34, 0x12}, {11, 0x12, 0x34, 0x56, 0x78}},
        {"date", Scalar(kKindDate, {0x02, 0x01, 0x04, 0x03, 0x06, 0x05}), {4, 2, 1, 4, 3, 6, 5}, {4, 1, 2, 3, 4, 5, 6}},
        {"boolean", Scalar(kKindBoolean, {1}), {6, 1}, {6, 1}},
        {"integer: the type byte alone", Scalar(kKindInteger, payload), {8}, {8}},
        {"alpha", Scalar(kKindAlpha, payload), {0}, {0}},
        {"reference", Scalar(kKindReference, payload), {3}, {3}},
        {"undefined", Scalar(kKindUndefined, payload), {5}, {5}},
        {"pointer", Scalar(kKindPointer, payload), {23}, {23}},
        {"int64", Scalar(kKindInt64, payload), {25}, {25}},
        {"unknown kind", Scalar(200, payload), {200}, {200}},
        {"real -1.5", Real(-1.5), {1, 0xBF, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0}, {}},
        {"real 1e300", Real(1e300), {1, 0x43, 0xE3, 0xBF, 0x21, 0xE4, 0x40, 0x03, 0xAC, 0xE0, 0x00}, {}},
        {"real 0", Real(0.0), {1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {}},
        {"real denormal", Real(4.9e-324), {1, 0x3B, 0xCD, 0x80, 0, 0, 0, 0, 0, 0, 0}, {}},
        {"real infinity", Real(std::numeric_limits<double>::infinity()), {1, 0x7F, 0xFF, 0x80, 0, 0, 0, 0, 0, 0, 0}, {}},
        {"string", String(80, "ab"), {24, 80, 0, 2, 'a', 'b'}, {24, 0, 80, 2, 'a', 'b'}},
    };
    for (auto& c : cases) {
        if (c.v.Kind() == kKindReal) c.swapped = c.plain;  // reals travel big-endian in both orders
        for (bool swapped : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (swapped ? " swapped" : ""));
            const Bytes& expected = swapped ? c.swapped : c.plain;
            EXPECT_EQ(Pack(c.v, swapped), expected);
            Bytes twice = expected;
            twice.insert(twice.end(), expected.begin(), expected.end());
            // Two copies are expected: the second lands in the right place only if the first moved
            // the position on by exactly its own length.
            EXPECT_EQ(PackTwiceWithRoom(c.v, swapped), twice);
        }
    }
}

// Every type byte, the unknown ones among them: from the put area's room a
// value packs (or is refused) exactly as on a fresh channel, which has none.
// Kinds with blocks get none, so that they are refused or empty.
TEST_F(PackedValuesTest, EveryTypeByteFromRoomPacksAsOnAFreshChannel) {
    const Bytes payload = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    const uint8_t withBlocks[] = {kKindText,         kKindPicture,      kKindBlob,          kKindArray2D,
                                  kKindRealArray,    kKindIntegerArray, kKindLongintArray,  kKindDateArray,
                                  kKindTextArray,    kKindPictureArray, kKindStringArray,   kKindBooleanArray};
    // The counter is wider than a byte on purpose, since a uint8_t is never above 255 and the loop
    // would not end.
    for (int32_t kind = 0; kind <= 255; ++kind) {
        const bool blocks = std::find(std::begin(withBlocks), std::end(withBlocks), kind) != std::end(withBlocks);
        // Eight zero bytes cover offsets 2 to 9, where these kinds keep their length or count and
        // their handle, so the handle is null. The ordinary payload would be taken for a handle
        // and followed.
        LangValue v = Scalar(uint8_t(kind), blocks ? Bytes(8, 0) : payload);
        for (bool swapped : {false, true}) {
            SCOPED_TRACE(std::to_string(kind) + (swapped ? " swapped" : ""));
            uint16_t alone = 0, fromRoom = 0;
            // Passing an error slot keeps Pack from failing the test, because a refusal is a fair
            // result here as long as both ways of writing agree on it.
            Bytes once = Pack(v, swapped, &alone);
            once.insert(once.end(), once.begin(), once.end());
            EXPECT_EQ(PackTwiceWithRoom(v, swapped, &fromRoom), once);
            EXPECT_EQ(fromRoom, alone);
        }
    }
}

// The byte buffer written one put per field, as the writer once did: its
// block must grow (and fail to grow) at the same places.
void PutFieldByField(BufferTempRec* b, const LangValue& v) {
    // Handles only the kinds that the growth test puts in its list; others get their type byte
    // alone. A new kind added to that list needs its fields written here too.
    auto word = [&](uint16_t w) { BufferTempPutWord(b, w); };
    auto real = [&](double d) {
        uint8_t ext[10];
        DoubleToExtended80(&d, ext);
        BufferTempPutBytes(b, ext, 10);
    };
    BufferTempPutByte(b, v.Kind());
    switch (v.Kind()) {
        case kKindLongint: BufferTempPutLong(b, v.U32(2)); break;
        case kKindReal: real(v.Real(2)); break;
        case kKindDate:
            word(v.U16(2));
            word(v.U16(4));
            word(v.U16(6));
            break;
        case kKindRealArray: {
            BufferTempPutLong(b, uint32_t(v.I32(kOffArrayCount)));
            // The cast goes through int32_t so that a negative current element keeps its sign when
            // widened to 32 bits.
            BufferTempPutLong(b, uint32_t(int32_t(v.I16(kOffArrayCurrent))));
            const uint8_t* p = mac::HandleData(v.HandleAt(kOffArrayBlock));
            // Runs up to and including the count, which is the last index, and stops at the first
            // error so that nothing more is put into a buffer that has failed.
            for (int32_t i = 0; i <= v.I32(kOffArrayCount) && b->error == 0; ++i) {
                double d;
                std::memcpy(&d, p + 8 * i, 8);
                real(d);
            }
            break;
        }
        default: break;
    }
}

// Size, length and error of the buffer after each value, then its bytes,
// with the failAt-th allocation failing.
std::vector<int64_t> BufferTrace(const std::vector<LangValue>& values, uint8_t swap, int32_t failAt,
                                 void (*put)(BufferTempRec*, const LangValue&)) {
    BufferTempRec b;
    std::vector<int64_t> trace;
    {
        // The failure is limited to this scope, so copying the bytes out and disposing of the
        // buffer take place under normal conditions.
        mac::ScopedAllocationFailure failure(failAt);
        BufferTempInit(&b, swap, false);
        for (const LangValue& v : values) {
            put(&b, v);
            // Recorded after every value, those after an error included, so two writers match only
            // if they grow at the same value, fail at the same value and leave the same state from
            // then on.
            trace.insert(trace.end(), {b.size, b.length, b.error});
        }
    }
    // The handle is null when the buffer never got a block, and there are then no bytes to add to
    // the trace.
    if (b.handle) trace.insert(trace.end(), mac::HandleData(b.handle), mac::HandleData(b.handle) + b.length);
    BufferTempDispose(&b);
    return trace;
}

// The real array packs to 9 + 3001 * 10 = 30019 bytes after some 700 small values. Written in one
// piece it could grow the block in one large step, but its sizes must match those of ten-byte
// puts, also when an allocation fails partway through the array.
TEST_F(PackedValuesTest, TheByteBufferGrowsAndFailsWhereOnePutPerFieldWould) {
    std::vector<LangValue> values;
    Bytes reals;
    for (int32_t i = 0; i <= 3000; ++i) {
        double d = i * 0.75;
        reals.insert(reals.end(), reinterpret_cast<uint8_t*>(&d), reinterpret_cast<uint8_t*>(&d) + 8);
    }
    for (int32_t i = 0; i < 2000; ++i) {
        LangValue date = Empty();
        date.SetKind(kKindDate);
        date.SetU16(2, uint16_t(i));
        values.push_back(i % 3 == 0 ? test_values::Longint(i) : i % 3 == 1 ? Real(i / 3.0) : date);
        if (i == 700) values.push_back(Array(kKindRealArray, 3000, reals, 2));
    }
    // Captures nothing, which is what lets it turn into the plain function pointer that
    // BufferTrace takes.
    auto packed = [](BufferTempRec* b, const LangValue& v) { BufferTempPutValue(b, &v); };
    for (int32_t failAt = 0; failAt <= 6; ++failAt)
        for (uint8_t swap : {0, 1})
            EXPECT_EQ(BufferTrace(values, swap, failAt, packed), BufferTrace(values, swap, failAt, PutFieldByField))
                << failAt;
    for (LangValue& v : values) FreeRawValue(v);
}

}  // namespace
