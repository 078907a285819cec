// Tests of the shell's converter by type: the list the layer indexes, the
// layouts of their own, counts bounded by the data, the round trip of every
// listed type, and the layer's default converter that falls back on the
// toolbox's converter of the system types.
#include "server/ResourceByteOrderByType.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/TempFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;
// The direction argument: 1 turns the stored big-endian bytes into the machine's little-endian
// order, 0 turns them back.
constexpr int32_t kRead = 1, kStore = 0;

// Puts the code's highest byte first, so a type reads in a failure message as it is spelled in the
// tests.
std::string CodeText(uint32_t type) { return {char(type >> 24), char(type >> 16), char(type >> 8), char(type)}; }

// Converts the buffer in place, with the vector's whole size as the bound the converter must keep
// to. The answer is the converter's own; callers that test it compare only its low byte.
int32_t Convert(int32_t direction, std::string_view type, Bytes& data) {
    return shell::SwapResourceData(direction, mac::FourCharCode(type), int32_t(data.size()), data.data());
}

// The list in its byte form is 221 codes of 4 bytes, 884 in all, and a closing zero at offset 884,
// hence a size of 885. No code may contain a zero byte, or the text would seem to end early.
TEST(ResourceByteOrderByTypeTest, TheListHolds221CodesIn884Bytes) {
    const auto& types = shell::ConvertedResourceTypes();
    EXPECT_EQ(types.size(), 221u);
    EXPECT_EQ(std::set<uint32_t>(types.begin(), types.end()).size(), 220u);  // 'QBNX' twice
    const auto list = shell::ConvertedResourceTypeList();
    ASSERT_EQ(list.size(), 885u);
    EXPECT_EQ(list[884], 0);
    EXPECT_EQ(std::memchr(list.data(), 0, 884), nullptr);
    // Codes 0 and 1 are 'Micn' and 'Byte'; lowest byte first they read "nciM" and "etyB".
    EXPECT_EQ(std::memcmp(list.data(), "nciMetyB", 8), 0);  // each code as a little-endian number
    struct Case {
        const char* type;
        int32_t index;
    };
    // A lookup by code answers the first match: 'QBNX' stands at 29 and at 74 and gives 29. A code
    // that is not listed gives -1.
    for (const Case& c : {Case{"Micn", 0}, Case{"QBNX", 29}, Case{"CALC", 42}, Case{"CLAC", 43}, Case{"XPRO", 158},
                          Case{"RegS", 176}, Case{"ndel", 220}, Case{"ABCD", -1}}) {
        const uint32_t type = mac::FourCharCode(c.type);
        EXPECT_EQ(shell::ConvertedResourceTypeIndex(type), c.index) << c.type;
    }
    EXPECT_EQ(types[74], mac::FourCharCode("QBNX"));
    EXPECT_EQ(types[41], 0x8B5896BFu);
}

TEST(ResourceByteOrderByTypeTest, BindingsReadAndStoreBackTheSameBytes) {
    // A count word of 2, then two records of 8 bytes, each a long and two words: 1, 2, 3 from
    // offset 2 and 4, 5, 6 from offset 10, which makes 18 bytes.
    const Bytes stored = {0, 2, 0, 0, 0, 1, 0, 2, 0, 3, 0, 0, 0, 4, 0, 5, 0, 6};
    // Converting by index reaches the second 'QBNX' entry, which the lookup by code never answers;
    // both entries must have the same layout.
    for (int32_t index : {29, 74}) {
        Bytes data = stored;
        EXPECT_EQ(shell::SwapResourceByType(kRead, index, int32_t(data.size()), data.data()), 1);
        EXPECT_EQ(mac::LoadLE16(data.data()), 2);
        EXPECT_EQ(mac::LoadLE32(data.data() + 2), 1u);
        EXPECT_EQ(mac::LoadLE16(data.data() + 6), 2);
        EXPECT_EQ(mac::LoadLE16(data.data() + 8), 3);
        EXPECT_EQ(mac::LoadLE32(data.data() + 10), 4u);
        EXPECT_EQ(mac::LoadLE16(data.data() + 14), 5);
        EXPECT_EQ(mac::LoadLE16(data.data() + 16), 6);
        // The count now lies in machine order, so a store has to take it as 2 before swapping it.
        // Read as big-endian, its bytes 2, 0 would say 512 records.
        EXPECT_EQ(shell::SwapResourceByType(kStore, index, int32_t(data.size()), data.data()), 1);
        EXPECT_EQ(data, stored);
    }
}

TEST(ResourceByteOrderByTypeTest, ExtensionsConvertOnlyTheLongAtEachWholeRecord) {
    Bytes data(85);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i);
    Bytes expected = data;
    // Records are 40 bytes long and begin with the long, so only bytes 0 to 3 and 40 to 43 are
    // reversed. Both buffers are cut to 80 bytes, two records, before the conversion.
    std::swap(expected[0], expected[3]);
    std::swap(expected[1], expected[2]);
    std::swap(expected[40], expected[43]);
    std::swap(expected[41], expected[42]);
    data.resize(80);
    expected.resize(80);
    EXPECT_EQ(Convert(kRead, "ExtW", data) & 0xFF, 1);
    EXPECT_EQ(data, expected);
}

TEST(ResourceByteOrderByTypeTest, UnconvertedTypesPassUnchangedYetAnswerConverted) {
    const Bytes original = {1, 2, 3, 4, 5, 6, 7};
    for (const char* type : {"Byte", "FON#", "CERT", "Look"}) {
        Bytes data = original;
        EXPECT_EQ(shell::SwapResourceData(kRead, mac::FourCharCode(type), 7, data.data()) & 0xFF, 1) << type;
        EXPECT_EQ(data, original) << type;
    }
    // Index 1 is 'Byte', a listed type whose data stays as it is, and it still answers 1. An index
    // outside 0 to 220 answers 0 and changes nothing; -1 is also what the lookup gives for an
    // unlisted code.
    Bytes data = original;
    EXPECT_EQ(shell::SwapResourceByType(kRead, 1, 7, data.data()), 1);
    EXPECT_EQ(data, original);
    EXPECT_EQ(shell::SwapResourceByType(kRead, 221, 7, data.data()), 0);
    EXPECT_EQ(shell::SwapResourceByType(kRead, -1, 7, data.data()), 0);
}

TEST(ResourceByteOrderByTypeTest, RegistrationsConvertOnlyRecordsThatStartInsideTheData) {
    // Header of 48 bytes whose count (at 40) says 1000; two records and 8 bytes of a third.
    Bytes data(48 + 2 * 268 + 8, 0);
    // With 592 bytes of data, records of 268 bytes start at 48, 316 and 584; a fourth would start
    // at 852, past the end, whatever the count of 1000 says.
    mac::StoreBE32(data.data() + 40, 1000);
    for (size_t r = 0; r < 3; ++r) mac::StoreBE32(data.data() + 48 + r * 268, uint32_t(0x01020300 + r));
    // The third record has room for just its first two longs, at 584 and 588. Both are converted
    // although the rest of the record is absent.
    mac::StoreBE32(data.data() + 48 + 2 * 268 + 4, 0x0A0B0C0D);
    Convert(kRead, "RegS", data);
    EXPECT_EQ(mac::LoadLE32(data.data() + 40), 1000u);
    for (size_t r = 0; r < 3; ++r) EXPECT_EQ(mac::LoadLE32(data.data() + 48 + r * 268), 0x01020300u + r);
    EXPECT_EQ(mac::LoadLE32(data.data() + 48 + 2 * 268 + 4), 0x0A0B0C0Du);
    // A value in the middle of a record is not one of its first three.
    EXPECT_EQ(data[48 + 100], 0);
}

// Counts far beyond their data: the walk stops at the end, and storing back
// restores the bytes (each run under the sanitizer on an exact-size buffer).
TEST(ResourceByteOrderByTypeTest, CountsAreBoundedByTheData) {
    struct Case {
        const char* type;
        Bytes data;
    };
    // A head of 360 bytes whose last word is the count, one record of 42 bytes and 10 bytes of a
    // second, against a count of 32767.
    Bytes webQueries(360 + 42 + 10, 0);
    mac::StoreBE16(webQueries.data() + 358, 0x7FFF);
    mac::StoreBE16(webQueries.data() + 360 + 32, 0x1234);
    // The claims that outrun the data take several forms: a count with one record and a fragment
    // after it, a count with nothing after it, and a string length of 200 followed by one byte.
    const Case cases[] = {
        {"QBNX", {0xFF, 0xFF, 0, 0, 0, 1, 0, 2, 0, 3, 9, 9, 9}},
        {"QBND", {0x7F, 0xFF}},
        {"MITM", {3, 'a', 'b', 'c', 2, 'd', 'e', 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 9, 0, 8, 0xFF, 0xFF, 0, 1}},
        {"MMBR", {0, 1, 0xFF, 0xFF, 0, 5, 2, 'x', 'y', 0, 0, 3, 0, 1, 0, 2}},
        {"WQTA", webQueries},
        {"RegS", Bytes(52, 0xFF)},
        {"SYNT", {0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1}},
        {"MITM", {200, 'a'}},
    };
    for (const Case& c : cases) {
        Bytes data = c.data;
        Convert(kRead, c.type, data);
        // The store must stop exactly where the read stopped; a field converted in one direction
        // only would leave its bytes reversed.
        Convert(kStore, c.type, data);
        EXPECT_EQ(data, c.data) << c.type;
    }
    // A round trip would also pass if nothing were converted, so the count and a word inside the
    // first record are checked after the read alone.
    Bytes queries = webQueries;
    Convert(kRead, "WQTA", queries);
    EXPECT_EQ(mac::LoadLE16(queries.data() + 358), 0x7FFF);
    EXPECT_EQ(mac::LoadLE16(queries.data() + 360 + 32), 0x1234);
}

TEST(ResourceByteOrderByTypeTest, FixedLayoutsConvertTheirFields) {
    // The first string fills 4 bytes with its length; the second needs 3 and a zero pads it to 4.
    // Without that padding the words from offset 16 on would be taken one byte early.
    Bytes menuItem = {3, 'a', 'b', 'c', 2, 'd', 'e', 0, 1, 2, 3, 4, 5, 6, 7, 8, 0, 9, 0, 8, 0, 2, 0, 1, 0, 2};
    Convert(kRead, "MITM", menuItem);
    // The strings take 4 bytes each; 8 bytes kept; then 9, 8, the count 2 and its values.
    EXPECT_EQ(Bytes(menuItem.begin(), menuItem.begin() + 16),
              (Bytes{3, 'a', 'b', 'c', 2, 'd', 'e', 0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(mac::LoadLE16(menuItem.data() + 16), 9);
    EXPECT_EQ(mac::LoadLE16(menuItem.data() + 18), 8);
    EXPECT_EQ(mac::LoadLE16(menuItem.data() + 20), 2);
    EXPECT_EQ(mac::LoadLE16(menuItem.data() + 24), 2);

    Bytes custom(52);
    // Each byte holds its own offset, so a converted value shows where it came from: 0x2627 is the
    // word made of bytes 38 and 39.
    for (size_t i = 0; i < custom.size(); ++i) custom[i] = uint8_t(i);
    Convert(kRead, "CUST", custom);
    EXPECT_EQ(mac::LoadLE16(custom.data() + 38), 0x2627);
    EXPECT_EQ(mac::LoadLE32(custom.data() + 40), 0x28292A2Bu);
    EXPECT_EQ(mac::LoadLE16(custom.data() + 50), 0x3233);

    // The first 8 bytes are reversed as one value, not as two longs, and the ninth is left alone.
    Bytes euro = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    Convert(kRead, "euro", euro);
    EXPECT_EQ(euro, (Bytes{8, 7, 6, 5, 4, 3, 2, 1, 9}));

    Bytes stack = {0, 8, 0, 0, 0xAA};
    Convert(kRead, "QSTK", stack);
    EXPECT_EQ(mac::LoadLE32(stack.data()), 0x80000u);
    EXPECT_EQ(stack[4], 0xAA);
}

// Every listed type comes back to its bytes after a store and a read, on
// data of many sizes, and no conversion writes past its data. Old forms are
// only ever read: their converter rewrites the version byte.
TEST(ResourceByteOrderByTypeTest, EveryListedTypeRoundTrips) {
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 random(7);
    for (uint32_t type : shell::ConvertedResourceTypes()) {
        if (type == mac::FourCharCode("FOQ7")) continue;
        // Size 0 may hand the converter a null pointer, and the odd sizes end in the middle of
        // words and longs.
        for (size_t size : {0u, 1u, 3u, 17u, 64u, 401u, 1200u}) {
            Bytes original(size);
            for (uint8_t& b : original) b = uint8_t(random() & 0x0F);  // small counts, so walks go deep
            Bytes data = original;
            // The store comes first, so the random bytes count as machine order and the read has
            // to undo it.
            shell::SwapResourceData(kStore, type, int32_t(size), data.data());
            shell::SwapResourceData(kRead, type, int32_t(size), data.data());
            EXPECT_EQ(data, original) << CodeText(type) << " of " << size;
        }
    }
}

TEST(ResourceByteOrderByTypeTest, TheLayerConvertsThroughTheShellThenTheToolbox) {
    TempFolder folder("shellorder");
    const std::string path = folder.Path() + "/Types.RSR";
    // The converter has to be in place before the resources are written, since the stored bytes
    // checked below depend on it.
    shell::InstallShellResourceConversion();
    mac::CreateResourceFile(path);
    int16_t ref = mac::OpenResourceFile(path);
    ASSERT_NE(ref, mac::kNoResFile);
    struct Case {
        const char* type;
        Bytes machine, stored;
    };
    const Case cases[] = {
        {"QSTK", {0x00, 0x00, 0x08, 0x00}, {0x00, 0x08, 0x00, 0x00}},  // the shell's list
        {"7SAM", {0x01, 0x02, 0x03, 0x04}, {0x02, 0x01, 0x04, 0x03}},  // the toolbox's types
        {"zzzz", {0x01, 0x02, 0x03, 0x04}, {0x01, 0x02, 0x03, 0x04}},  // neither
    };
    for (const Case& c : cases) {
        Handle h = 0;
        ASSERT_EQ(mac::PtrToHand(c.machine.data(), &h, int32_t(c.machine.size())), mac::noErr);
        mac::AddResourceToFile(h, mac::FourCharCode(c.type), 128, nullptr);
    }
    // The file is closed before its raw bytes are read, so the check sees what reached the disk.
    mac::CloseResourceFile(ref);
    const std::string text = ReadWholeFile(path);
    const Bytes file(text.begin(), text.end());
    for (const Case& c : cases) {
        // The stored bytes are looked for anywhere in the file, so the check needs no knowledge of
        // the file's layout.
        const auto found = std::search(file.begin(), file.end(), c.stored.begin(), c.stored.end());
        EXPECT_NE(found, file.end()) << c.type;
    }
    // Opened again, the file supplies the resources from their stored form, and the read must give
    // back the machine bytes of each case.
    ref = mac::OpenResourceFile(path);
    for (const Case& c : cases) {
        Handle h = mac::GetResource(mac::FourCharCode(c.type), 128);
        ASSERT_NE(h, 0u) << c.type;
        EXPECT_EQ(Bytes(mac::HandleData(h), mac::HandleData(h) + mac::GetHandleSize(h)), c.machine) << c.type;
    }
    mac::CloseResourceFile(ref);
}

}  // namespace
