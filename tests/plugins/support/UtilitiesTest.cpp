// The utility library and commands: number texts, packed values, sorts and
// member lists, TEA against a reference written from the cipher's published
// description and Base64 against Python's base64, on seeded random buffers.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/PictPlayback.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"
#include "plugins/support/PluginToolbox.h"
#include "plugins/support/UtilityCommands.h"
#include "plugins/support/Utilities.h"
#include "tests/plugins/support/FakeEngine.h"
#include "tests/plugins/support/PluginMainForTests.h"

namespace plugin_utility_tests {

using fake_engine::FakeEngine;

// GoogleTest builds a new fixture object for each test, but the engine behind FakeEngine::Get() is
// one shared object that outlives them all. Handles and settings left by one test would reach the
// next, and the handle count that the last test expects to be zero would depend on the order of
// the run.
class PluginUtilities : public ::testing::Test {
protected:
    // The two PA_ text settings are set through free functions, not through the fixture, so they
    // are put back to the same start here along with the engine.
    void SetUp() override {
        FakeEngine::Get().Reset();
        FakeEngine::Get().Initialise();
        PA_UseAnsiCharacters();
        PA_ReturnNullTerminatedText(0);
    }
};

TEST_F(PluginUtilities, NumberTextsFollowTheirRules) {
    // The minus starts the number afresh: 12 is dropped and 34 is negated.
    EXPECT_EQ(ConvertStringToLong_2("12-34", 5), -34);
    // Cut at the point, not rounded: 1.9 gives 1, not 2.
    EXPECT_EQ(ConvertStringToLong_2("1.9", 3), 1);
    EXPECT_EQ(ConvertStringToLong_2("a7b", 3), 7);
    EXPECT_EQ(ConvertStringToLong_3("12", 2, -1), 0);
    EXPECT_DOUBLE_EQ(ConvertStringToReal_1("-2.5"), -2.5);
    // With true the first pair of digits is the high byte. With false the pairs are taken in
    // reverse, so 12 34 reads as 34 12. An odd count of digits is accepted too.
    EXPECT_EQ(ConvertHexToUnsignedNum("1234", 4, true), 0x1234u);
    EXPECT_EQ(ConvertHexToUnsignedNum("1234", 4, false), 0x3412u);
    EXPECT_EQ(ConvertHexToUnsignedNum("123", 3, true), 0x123u);
    // The sign bit depends on how many digits are given. FF is eight bits, so 255 - 256 = -1,
    // while FFFE is sixteen, so 65534 - 65536 = -2. 7F has its top bit clear and stays 127.
    EXPECT_EQ(ConvertHexToSignedNum("FF", 2, true), -1);
    EXPECT_EQ(ConvertHexToSignedNum("7F", 2, true), 127);
    EXPECT_EQ(ConvertHexToSignedNum("FFFE", 4, true), -2);
    // A character that is no hex digit gives -1, which cannot be mistaken for a digit's value of 0
    // to 15.
    EXPECT_EQ(ConvertSingleHexToNum_2('g', false), -1);
    struct Real {
        double value;
        int32_t decimals;
        const char* text;
    };
    // Decimals are cut, not rounded (3.999 to two places is 3.99, not 4.00), a zero before the
    // point is left out, and trailing zeros go together with the point. Zero itself still gives
    // one digit.
    for (const Real& r : {Real{3.999, 2, "3.99"}, Real{-1.5, 1, "-1.5"}, Real{0.25, 2, ".25"}, Real{0, 3, "0"},
                          Real{2.0, 4, "2"}}) {
        char out[32];
        RealToString(r.value, out, r.decimals);
        EXPECT_STREQ(out, r.text) << r.value;
    }
    // Twelve bytes are an exact fit: the sign, ten digits and the terminating null. INT32_MIN is
    // the hard case because its positive counterpart does not fit in an int32_t.
    char out[12];
    LongToString(INT32_MIN, out);
    EXPECT_STREQ(out, "-2147483648");
}

TEST_F(PluginUtilities, PackedValuesLiveInTheirBitsAndRefuseWhatDoesNotFit) {
    // Values are numbered from 0, starting at the high bit of byte 0. Number 5 at width 2 begins
    // at bit 10, the third bit from the top of byte 1, and 0x30 has both of its bits set, hence 3.
    uint8_t bytes[2] = {0, 0x30};
    EXPECT_EQ(GetPackedValue(bytes, 16, 2, 5), 3);  // mask 0x30 of byte 1
    // 16 needs five bits and the width is 4, so nothing is written. The return is 0 here and also
    // for the write that succeeds below, so the byte itself has to show which of the two happened.
    EXPECT_EQ(SetPackedValue(bytes, 16, 4, 0, 16), 0);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(SetPackedValue(bytes, 16, 1, 0, 1), 0);
    EXPECT_EQ(bytes[0], 0x80);
    EXPECT_EQ(GetPackedValue(bytes, 16, 8, 2), 0);  // past the end
    EXPECT_EQ(GetPackedValue(bytes, 16, 3, 0), 0);  // no such width
    // The command counts from 1.
    plugin_tests::CommandCall call;
    uint32_t blob = FakeEngine::Get().NewHandle({0xA0});
    // Number 1 must reach the high half of 0xA0, which is 0xA. If the command counted from 0, it
    // would read the low half and answer 0.
    int32_t index = 1;
    int16_t width = 4;
    // The slots hold addresses, so the locals must stay alive until the command has run.
    call.slots[0] = &blob;
    call.slots[1] = &index;
    call.slots[2] = &width;
    Entry_GetPackedValue(call.Params());
    int32_t value = 0;
    std::memcpy(&value, call.result, 4);
    EXPECT_EQ(value, 0xA);
}

TEST_F(PluginUtilities, SortsAreStableAndMemberListsShareOneDelimiter) {
    int16_t keys[] = {3, 1, 2, 1};
    int16_t carried[] = {30, 10, 20, 11};
    // '>' sorts upwards and '<' downwards. The key 1 occurs twice, carrying 10 and then 11, and
    // that order must survive the sort.
    SortTheArrays_2(1, '>', 4, keys, carried);
    EXPECT_EQ(std::vector<int16_t>(carried, carried + 4), (std::vector<int16_t>{10, 11, 20, 30}));
    SortTheArrays_1(1, '<', 4, keys);
    EXPECT_EQ(keys[0], 3);
    // Four bars make three members, because the bar that closes one member also opens the next.
    // Members are numbered from 0, so number 1 is bb.
    const char list[] = "|a|bb|c|";
    EXPECT_EQ(MemberOfBlob_NumberOfMembers(list, 0, 8, "|", "|"), 3);
    char member[4];
    MemberOfBlob_ExtractMemberString(list, 0, 8, "|", "|", 1, member, int32_t(sizeof member));
    EXPECT_STREQ(member, "bb");
    EXPECT_EQ(MemberOfBlob_MemberNumber_1(list, 0, 8, "b", "|", "|"), -1);  // only a beginning
    // Adding starts from a null pointer and no capacity, so the first call has to provide the
    // buffer. The second must reuse the closing bar: |x|y|, not |x||y|.
    char* buffer = nullptr;
    int32_t capacity = 0;
    int32_t length = MemberOfBlob_AddMember(&buffer, &capacity, 0, "x", "|", "|", true);
    length = MemberOfBlob_AddMember(&buffer, &capacity, length, "y", "|", "|", true);
    EXPECT_EQ(std::string(buffer, size_t(length)), "|x|y|");
    length = MemberOfBlob_RemoveMember(&buffer, length, "x", "|", "|", true);
    EXPECT_EQ(std::string(buffer, size_t(length)), "|y|");
    // Removing the last member leaves no stray bars behind: the length is 0 and the pointer is
    // null, so the test has no buffer left to free.
    length = MemberOfBlob_RemoveMember(&buffer, length, "y", "|", "|", true);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(buffer, nullptr);
    char text[] = "abc";
    StripTrailingBlanks(text);
    EXPECT_STREQ(text, "abc");
}

TEST_F(PluginUtilities, LevelArraysAreBigEndianInTheirBlob) {
    const int16_t first[] = {1, -2}, second[] = {300, 4};
    uint8_t* blob = nullptr;
    int32_t size = 0;
    // The arrays follow one another whole, not interleaved: two arrays of two values at two bytes
    // make 8 bytes. -2 is stored as FF FE and 300, which is 0x012C, as 01 2C.
    PlaceShortArrays_InBlob(&blob, &size, 2, first, second);
    ASSERT_EQ(size, 8);
    EXPECT_EQ(std::vector<uint8_t>(blob, blob + 8), (std::vector<uint8_t>{0, 1, 0xFF, 0xFE, 1, 0x2C, 0, 4}));
    int16_t* a = nullptr;
    int16_t* b = nullptr;
    // The 8 bytes are shared between the two arrays, giving 2 values in each. The 3 asks for that
    // many further entries, so a[2] to a[4] exist beyond the stored values.
    EXPECT_EQ(ExtractShortLevelArrays_FromBlob(blob, size, 3, &a, &b), 2);
    EXPECT_EQ(a[1], -2);
    EXPECT_EQ(b[0], 300);
    EXPECT_EQ(a[4], 0);  // room for the extra values, zeroed
    // Both extracted arrays and the blob belong to the caller and are released with free.
    std::free(a);
    std::free(b);
    std::free(blob);
}

// ---- TEA and Base64 -----------------------------------------------------------------

// TEA as its authors published it: 32 rounds of the Feistel function on
// two 32-bit halves with a 128-bit key.
void ReferenceTeaEncrypt(uint32_t* v, const uint32_t* k) {
    // The arithmetic has to be unsigned: the sums and left shifts are meant to wrap at 32 bits.
    uint32_t y = v[0], z = v[1], sum = 0;
    const uint32_t delta = 0x9e3779b9;
    for (int n = 32; n > 0; --n) {
        // The sum grows before it is used, so the first round already works with delta and not
        // with 0.
        sum += delta;
        y += ((z << 4) + k[0]) ^ (z + sum) ^ ((z >> 5) + k[1]);
        // This half uses the y just changed in the line above. Swapping the two lines would give a
        // different cipher.
        z += ((y << 4) + k[2]) ^ (y + sum) ^ ((y >> 5) + k[3]);
    }
    v[0] = y;
    v[1] = z;
}

std::string Enciphered(const std::string& data, const std::string& key, bool base64) {
    // The buffer comes from malloc and goes in by address together with its length, because the
    // result can be longer than the input: padding turns 5 bytes into 16.
    char* buffer = static_cast<char*>(std::malloc(data.size()));
    std::memcpy(buffer, data.data(), data.size());
    int32_t length = int32_t(data.size());
    TEA_EncodeDecode(&buffer, &length, key.data(), int32_t(key.size()), true, base64);
    // Built from the length, since enciphered bytes may include zeros that would end a C string
    // early.
    std::string out(buffer, size_t(length));
    std::free(buffer);
    return out;
}

std::string Deciphered(const std::string& data, const std::string& key, bool base64) {
    // malloc may return null for a size of 0, so empty data still gets one byte.
    char* buffer = static_cast<char*>(std::malloc(data.size() ? data.size() : 1));
    std::memcpy(buffer, data.data(), data.size());
    int32_t length = int32_t(data.size());
    TEA_EncodeDecode(&buffer, &length, key.data(), int32_t(key.size()), false, base64);
    std::string out(buffer, size_t(length));
    std::free(buffer);
    return out;
}

TEST_F(PluginUtilities, TeaPadsItsLastBlockWithTheMarkAndDigits) {
    // A full block gets no padding. Five bytes plus the four of the mark make 9, which no longer
    // fits in one block, so digits fill a second one up to 16.
    EXPECT_EQ(Enciphered("12345678", "k", false).size(), 8u);
    EXPECT_EQ(Enciphered("12345", "k", false).size(), 16u);
    // One byte: the mark and 1, 2, 3 (seen through deciphering without the strip).
    const std::string one = Enciphered("A", "k", false);
    ASSERT_EQ(one.size(), 8u);
    uint8_t k[16];
    TEA_KeyBytes("k", 1, k);
    uint32_t words[2], key4[4];
    // Key and data words are put together high byte first, whatever the byte order of the machine.
    for (int i = 0; i < 4; ++i) key4[i] = uint32_t(k[4 * i]) << 24 | uint32_t(k[4 * i + 1]) << 16 | uint32_t(k[4 * i + 2]) << 8 | k[4 * i + 3];
    for (int w = 0; w < 2; ++w) {
        const auto* b = reinterpret_cast<const uint8_t*>(one.data() + 4 * w);
        words[w] = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    }
    // The block function with -1 deciphers without stripping, so the padding stays visible: one
    // byte of data, four of mark and three digits fill the 8.
    TEA_BlockEncipherDecipher(words, -1, key4);
    std::string plain;
    for (uint32_t w : words)
        for (int i = 0; i < 4; ++i) plain += char(uint8_t(w >> (24 - 8 * i)));
    EXPECT_EQ(plain, "A/*pd123");
    uint8_t key[16];
    // Missing key bytes are filled with their own position: three are given, so byte 3 becomes 3,
    // and so on up to 15.
    TEA_KeyBytes("abc", 3, key);
    EXPECT_EQ(std::vector<uint8_t>(key, key + 16),
              (std::vector<uint8_t>{0x61, 0x62, 0x63, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}));
    // The lengths cover padding within one block (1), padding that spills into a second (5) and no
    // padding at all (40).
    for (bool base64 : {false, true})
        for (const std::string& data : {std::string("A"), std::string("12345"), std::string(40, 'q')})
            EXPECT_EQ(Deciphered(Enciphered(data, "secretkey", base64), "secretkey", base64), data) << base64;
    // Data that itself ends in the mark with other bytes keeps them all.
    const std::string own = "abcd/*pdxyz12345";
    // The mark stands at offset 4, but xyz follows it where the digits should begin. Cutting at
    // the mark alone would return just abcd.
    EXPECT_EQ(Deciphered(Enciphered(own, "k", false), "k", false), own);
    // A length that is no multiple of 8 comes back as it was.
    EXPECT_EQ(Deciphered("12345", "k", false), "12345");
}

TEST_F(PluginUtilities, TeaAgreesWithTheReferenceOnSeededRandomBuffers) {
    // The standard fixes the output of mt19937 for a given seed, so a failing round fails again in
    // the next run.
    std::mt19937 random(2026);
    for (int round = 0; round < 1000; ++round) {
        // Lengths are 8 to 64 in steps of 8, so no padding is added and the reference can be
        // compared byte for byte.
        std::string data(size_t(8 * (1 + random() % 8)), '\0');
        for (char& c : data) c = char(random());
        // Key lengths run from 0 to 19, so keys shorter and longer than the 16 bytes in use are
        // both drawn.
        std::string key(size_t(random() % 20), '\0');
        for (char& c : key) c = char(random());
        uint8_t keyBytes[16];
        TEA_KeyBytes(key.data(), int32_t(key.size()), keyBytes);
        uint32_t k[4];
        for (int i = 0; i < 4; ++i)
            k[i] = uint32_t(keyBytes[4 * i]) << 24 | uint32_t(keyBytes[4 * i + 1]) << 16 |
                   uint32_t(keyBytes[4 * i + 2]) << 8 | keyBytes[4 * i + 3];
        std::string expected = data;
        // Blocks are enciphered independently, with no chaining from one to the next.
        for (size_t at = 0; at < expected.size(); at += 8) {
            uint32_t v[2];
            for (int w = 0; w < 2; ++w) {
                const auto* b = reinterpret_cast<const uint8_t*>(expected.data() + at + 4 * w);
                v[w] = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
            }
            ReferenceTeaEncrypt(v, k);
            for (int w = 0; w < 2; ++w)
                for (int i = 0; i < 4; ++i) expected[at + size_t(4 * w + i)] = char(uint8_t(v[w] >> (24 - 8 * i)));
        }
        ASSERT_EQ(Enciphered(data, key, false), expected) << round;
        // Deciphers the reference's output rather than the library's own, so that matching
        // mistakes in both directions cannot cancel out.
        ASSERT_EQ(Deciphered(expected, key, false), data) << round;
    }
}

std::string Base64Of(const std::string& bytes) {
    char* buffer = static_cast<char*>(std::malloc(bytes.size() ? bytes.size() : 1));
    std::memcpy(buffer, bytes.data(), bytes.size());
    int32_t length = int32_t(bytes.size());
    // EXPECT and not ASSERT, because GoogleTest's ASSERT macros return without a value and cannot
    // be used in a function that returns one.
    EXPECT_EQ(encodeBase64Text(&buffer, &length), 1);
    std::string out(buffer, size_t(length));
    std::free(buffer);
    return out;
}

std::string Decoded(const std::string& text) {
    char* buffer = static_cast<char*>(std::malloc(text.size() ? text.size() : 1));
    std::memcpy(buffer, text.data(), text.size());
    int32_t length = int32_t(text.size());
    EXPECT_EQ(decodeBase64Text(&buffer, &length), 1);
    std::string out(buffer, size_t(length));
    std::free(buffer);
    return out;
}

TEST_F(PluginUtilities, Base64AgreesWithPythonsOnSeededRandomBuffers) {
    // A single byte fills two characters and needs two signs of padding. 0x4D splits into 010011
    // and 01 with four zero bits added: 19 is T and 16 is Q.
    EXPECT_EQ(Base64Of("M"), "TQ==");
    // Line breaks inside and after the text are skipped when decoding.
    EXPECT_EQ(Decoded("TWFu\r\nTWE=\n"), "ManMa");
    std::mt19937 random(7);
    std::vector<std::string> buffers(1000);
    for (std::string& b : buffers) {
        // Sizes of 0 to 59 reach all three padding cases as well as the empty buffer.
        b.resize(random() % 60);
        for (char& c : b) c = char(random());
    }
    // One buffer a line, in hexadecimal, for Python to encode.
    // Its own name: other runs of these tests may share the folder.
    const std::string input = testing::TempDir() + "plugin-base64-in-" + std::to_string(::getpid()) + ".txt";
    {
        // The inner block closes the stream, so the whole file is written out before Python opens
        // it.
        std::ofstream out(input);
        for (const std::string& b : buffers) {
            // The byte is unsigned so that c >> 4 stays between 0 and 15. A negative char would
            // index before the digits. An empty buffer still writes its line, which keeps line i
            // matched to buffer i.
            for (unsigned char c : b) out << "0123456789abcdef"[c >> 4] << "0123456789abcdef"[c & 15];
            out << "\n";
        }
    }
    // The script needs a real line break, as Python accepts no for statement after a semicolon on
    // the import line.
    const std::string command = "python3 -c 'import base64,sys\nfor l in open(sys.argv[1]): "
                                "print(base64.b64encode(bytes.fromhex(l.strip())).decode())' '" +
                                input + "'";
    // With pclose as the deleter, the pipe is closed on an early return as well.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    ASSERT_TRUE(pipe);
    std::string peer;
    char chunk[4096];
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe.get())) peer.append(chunk, n);
    // pclose waits for Python to end, so the input file is removed after its reader is done.
    pipe.reset();
    std::remove(input.c_str());
    std::istringstream lines(peer);
    std::string line;
    size_t i = 0;
    for (; std::getline(lines, line) && i < buffers.size(); ++i) {
        ASSERT_EQ(Base64Of(buffers[i]), line) << i;
        ASSERT_EQ(Decoded(line), buffers[i]) << i;
    }
    // If Python is missing or stops early, the loop ends after too few lines, perhaps none.
    // Without this check the test would then pass having compared nothing.
    EXPECT_EQ(i, buffers.size());
}

// ---- commands over the fake engine ---------------------------------------------------

TEST_F(PluginUtilities, TheTextAreaBreakAndTheBlobStringCommands) {
    plugin_tests::CommandCall call;
    const uint32_t text = FakeEngine::Get().NewHandle({'o', 'n', 'e', ' ', 't', 'w', 'o'});
    uint8_t textValue[6] = {7, 0};
    std::memcpy(textValue + 2, &text, 4);
    int16_t width = 100, height = 4, size = 12, style = 0;
    uint8_t font[6] = {};
    call.slots[0] = textValue;
    call.slots[1] = &width;
    call.slots[2] = &height;
    call.slots[3] = font;
    call.slots[4] = &size;
    call.slots[5] = &style;
    Entry_CalculateTextAreaBreak(call.Params());  // lower than the ascent: nothing fits
    int32_t answer = -1;
    std::memcpy(&answer, call.result, 4);
    EXPECT_EQ(answer, 0);
    // The slot holds the address of height, so the second call sees the new value without
    // refilling the slots.
    height = 200;
    Entry_CalculateTextAreaBreak(call.Params());  // all of it
    std::memcpy(&answer, call.result, 4);
    EXPECT_EQ(answer, 7);
    // 25 bytes read into a string of at most 10.
    uint32_t blob = FakeEngine::Get().NewHandle(std::vector<uint8_t>(25, 'b'));
    call.slots[0] = &blob;
    unsigned char string[256];
    // Parameters count from 1, so this reads slot 0. Text that is too long is cut and still counts
    // as loaded, and byte 0 of the string holds the shortened length.
    EXPECT_EQ(Load_PStringFromBlobParam(call.Params(), 1, string, 10), 1);
    EXPECT_EQ(string[0], 10);
    // An alert message with a quote makes no tokens.
    char* tokens = nullptr;
    EXPECT_EQ(Tokenize_Alert("a\" + \"b", &tokens), 0);
    EXPECT_EQ(tokens, nullptr);
}

TEST_F(PluginUtilities, ResizePictMovesThePicturesFrameToTheOrigin) {
    // The rectangle is given as top, left, bottom, right, so the picture is 50 high and 100 wide.
    ptoolbox::OpenPicture(PA_Rect{10, 20, 60, 120});
    const PA_Handle original = ptoolbox::ClosePicture();
    ASSERT_NE(original, 0u);
    PA_Rect frame{10, 20, 60, 120};
    // The frame is changed through the pointer: 120 - 20 leaves 100 for its right edge. The frame
    // recorded in the new picture must agree, with 60 - 10 = 50 at the bottom.
    const PA_Handle moved = ResizePICT(original, &frame);
    ASSERT_NE(moved, 0u);
    EXPECT_EQ(frame.top, 0);
    EXPECT_EQ(frame.right, 100);
    PA_Rect recorded{};
    ASSERT_TRUE(ptoolbox::PictureFrame(moved, &recorded));
    EXPECT_EQ(recorded.bottom, 50);
    EXPECT_EQ(ResizePICT(0, &frame), 0u);
}

// What a picture draws, as the toolbox's player walks it.
struct DrawnLines : mac::PictSink {
    // Pen and colour reach the sink in calls of their own, so each line keeps a copy of what was
    // current when it was drawn.
    struct Line {
        mac::PictPoint from, to;
        int32_t penWidth;
        uint32_t colour;
    };
    std::vector<Line> lines;
    int32_t penWidth = 1;
    uint32_t colour = 0;
    void Pixels(const mac::PictPixels&, const mac::PictRect&, const mac::PictRect&, const mac::PictRect&) override {}
    void PenSize(int32_t width, int32_t) override { penWidth = width; }
    // Packed as 0xRRGGBB, so pure red compares equal to 0xFF0000.
    void ForeColour(uint8_t r, uint8_t g, uint8_t b) override { colour = uint32_t(r) << 16 | uint32_t(g) << 8 | b; }
    void Line(const mac::PictPoint& from, const mac::PictPoint& to) override {
        lines.push_back({from, to, penWidth, colour});
    }
};

DrawnLines Played(PA_Handle picture) {
    const std::vector<uint8_t> bytes = FakeEngine::Get().Bytes(uint32_t(picture));
    DrawnLines drawn;
    mac::PictRect frame;
    // Checks that the player reached the end, so a picture it gave up on cannot pass for one with
    // few lines.
    EXPECT_EQ(mac::PlayPict(bytes, true, 1 << 20, drawn, &frame), mac::kPictPlayed);
    return drawn;
}

TEST_F(PluginUtilities, LinesAreRecordedWithTheirPenAndColourAndScaledWithThePicture) {
    // Drawing with no picture open goes nowhere.
    ptoolbox::MoveTo(0, 0);
    // Had this line been kept, the picture opened next would play three lines instead of two.
    ptoolbox::LineTo(5, 5);
    ASSERT_TRUE(ptoolbox::OpenPicture(PA_Rect{0, 0, 100, 200}));
    ptoolbox::ForeColor(ptoolbox::kRedColor);
    ptoolbox::PenSize(4, 4);
    ptoolbox::MoveTo(10, 20);
    ptoolbox::LineTo(110, 60);
    ptoolbox::ForeColor(ptoolbox::kBlackColor);
    ptoolbox::PenSize(1, 1);
    // No MoveTo comes before it: the line starts at 110, 60, where the last one ended, with the
    // new pen and colour.
    ptoolbox::LineTo(110, 80);
    const PA_Handle original = ptoolbox::ClosePicture();
    const DrawnLines drawn = Played(original);
    ASSERT_EQ(drawn.lines.size(), 2u);
    EXPECT_EQ(drawn.lines[0].from.h, 10);
    EXPECT_EQ(drawn.lines[0].to.v, 60);
    EXPECT_EQ(drawn.lines[0].penWidth, 4);
    EXPECT_EQ(drawn.lines[0].colour, 0xFF0000u);
    EXPECT_EQ(drawn.lines[1].penWidth, 1);
    EXPECT_EQ(drawn.lines[1].colour, 0u);

    // Half the size: the points and the pen are halved.
    PA_Rect frame{0, 0, 50, 100};
    // 100 by 200 becomes 50 by 100, so h goes from 10 to 5 and from 110 to 55, the pen from 4 to 2
    // and the second line's end from 80 to 40.
    const PA_Handle half = ResizePICT(original, &frame);
    const DrawnLines small = Played(half);
    ASSERT_EQ(small.lines.size(), 2u);
    EXPECT_EQ(small.lines[0].from.h, 5);
    EXPECT_EQ(small.lines[0].from.v, 10);
    EXPECT_EQ(small.lines[0].to.h, 55);
    EXPECT_EQ(small.lines[0].penWidth, 2);
    EXPECT_EQ(small.lines[0].colour, 0xFF0000u);
    EXPECT_EQ(small.lines[1].to.v, 40);

    // Drawn moved into a larger picture, the same size.
    ASSERT_TRUE(ptoolbox::OpenPicture(PA_Rect{0, 0, 300, 300}));
    // The target is also 100 high and 200 wide, so nothing is scaled. Points move by its left and
    // top: 10 + 50 = 60 and 20 + 100 = 120.
    EXPECT_TRUE(ptoolbox::DrawPicture(original, PA_Rect{100, 50, 200, 250}));
    const PA_Handle moved = ptoolbox::ClosePicture();
    const DrawnLines placed = Played(moved);
    ASSERT_EQ(placed.lines.size(), 2u);
    EXPECT_EQ(placed.lines[0].from.h, 60);
    EXPECT_EQ(placed.lines[0].from.v, 120);
    // An opcode the layer does not record (a framed rectangle) ends the
    // copy: what came before it is drawn, and the caller is told.
    std::vector<uint8_t> framed = FakeEngine::Get().Bytes(uint32_t(original));
    const std::vector<uint8_t> rect = {0x00, 0x30, 0, 1, 0, 1, 0, 9, 0, 9};
    // Goes in before the last two bytes, which hold the opcode that ends a picture. Placed after
    // them, the rectangle would never be reached.
    framed.insert(framed.end() - 2, rect.begin(), rect.end());
    const PA_Handle other = PA_Handle(FakeEngine::Get().NewHandle(framed));
    ASSERT_TRUE(ptoolbox::OpenPicture(PA_Rect{0, 0, 100, 200}));
    // After the refusal the open picture remains usable: it is closed as usual and plays the two
    // lines copied before the rectangle.
    EXPECT_FALSE(ptoolbox::DrawPicture(other, PA_Rect{0, 0, 100, 200}));
    const PA_Handle partial = ptoolbox::ClosePicture();
    EXPECT_EQ(Played(partial).lines.size(), 2u);
    for (const PA_Handle h : {original, half, moved, other, partial}) PA_DisposeHandle(h);
}

}  // namespace plugin_utility_tests

namespace plugin_utility_tests {

// The plug-in's resource file as the engine's own resource manager writes it.
TEST_F(PluginUtilities, InitValuesComeFromTextResourcesOfThePluginsFile) {
    const std::string path = testing::TempDir() + "plugin-init-values-" + std::to_string(::getpid()) + ".rsr";
    // Clears a file that an earlier run with the same process number may have left behind.
    std::remove(path.c_str());
    mac::CreateResourceFile(path);
    // The current resource file is shared state, so it is remembered here and made current again
    // once the new file is closed.
    const int16_t saved = mac::CurResFile();
    const int16_t ref = mac::OpenResourceFile(path);
    ASSERT_NE(ref, mac::kNoResFile);
    mac::UseResFile(ref);
    // Entries end in a carriage return. The blank after the second equals sign must be skipped,
    // and the minus must be kept.
    const std::string text = "Low=1\rMid= 22\rHigh=-3\r";
    Handle h = 0;
    mac::PtrToHand(text.data(), &h, int32_t(text.size()));
    // A Pascal string: the first byte is the length of the six letters after it. The hex escape
    // ends at L because that is no hex digit.
    const uint8_t name[] = "\x06Levels";
    mac::AddResourceToFile(h, mac::FourCharCode("TEXT"), 20000, name);
    // Closed before the plug-in's layer is pointed at the path, so that layer reads a finished
    // file.
    mac::CloseResourceFile(ref);
    mac::UseResFile(saved);
    ptoolbox::UseResourceFile(path);
    int32_t values[4] = {};
    // The count goes in as the number of values wanted and is overwritten by the call, so it is
    // set again before each one. The size passed is in bytes, not in entries.
    int32_t count = 3;
    EXPECT_EQ(GetInitValues_WithTextResID_2(20000, &count, values, int32_t(sizeof values)), 1);
    EXPECT_EQ(std::vector<int32_t>(values, values + 3), (std::vector<int32_t>{1, 22, -3}));
    int16_t shorts[4] = {};
    count = 4;  // one more than the text holds
    // Too few values is a failure, but the count still tells how many were found.
    EXPECT_EQ(GetInitValues_WithTextResName_1("Levels", &count, shorts, int32_t(sizeof shorts)), 0);
    EXPECT_EQ(count, 3);
    count = 3;
    EXPECT_EQ(GetInitValues_WithTextResID_1(999, &count, shorts, int32_t(sizeof shorts)), 0);  // no such resource
    EXPECT_EQ(count, 0);
    count = 3;
    // Four bytes hold two shorts while three are wanted. The call refuses as a whole and reports
    // 0, not the two that would fit.
    EXPECT_EQ(GetInitValues_WithTextResID_1(20000, &count, shorts, 4), 0);  // room for two
    EXPECT_EQ(count, 0);
    ptoolbox::UseResourceFile("");
    std::remove(path.c_str());
    // One successful load and three refused ones have run by now, and none may leave a handle
    // behind in the engine.
    EXPECT_EQ(FakeEngine::Get().HandleCount(), 0u);
}

}  // namespace plugin_utility_tests
