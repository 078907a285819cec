// Record blocks read from real segment files and unpacked into buffers: a
// hand-built block of every type with sub-records and external values, its
// other-byte-order twin, damage (tag, checksum, counts, offsets, nesting,
// cut-short images) and the register it marks, memory failing at every
// allocation, and the conversions of values read by another type.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/DataSegmentIO.h"
#include "engine/core/StructureEpoch.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordImages.h"
#include "engine/resources/DamageRegisters.h"
#include "engine/resources/ResourceScopes.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/RecordImageBuilders.h"
#include "tests/support/TempFolder.h"

using namespace record_test;

namespace {

// Offsets of the main table's fixed area.
enum : int16_t {
    // Each offset is the one before plus that value's width: the alpha takes a length byte and the
    // five letters of "Hello" (0 to 6), the real 10 bytes (6 to 16), the date three words (16 to
    // 22). A longer alpha in MainImage would run into the real, and moving one offset means moving
    // those after it.
    kAtAlpha = 0,
    kAtReal = 6,
    kAtDate = 16,
    kAtBoolean = 22,
    kAtSub = 24,
    kAtInteger = 32,
    kAtLong = 34,
    kAtTime = 38,
    kAtNumber8 = 42,
    kMainFixed = 50,
};
// Wider than 32 bits and without two equal neighbouring bytes, so a value cut to a long or turned
// round by a swap would not compare equal.
constexpr int64_t kNumber8Value = 0x0123456789LL;

// The name has eight bytes before the long at 8, its length byte included, so seven characters are
// the most it can hold. "second" takes 7 bytes; "rec1099", the longest name the numbered records
// use, takes all 8. One more character would be overwritten by the value put after it.
ImageBytes SubImage(bool big, const std::string& name, int32_t value) {
    ImageWriter w(big);
    w.Field(FieldType::alpha, 0, 0);
    w.Field(FieldType::longInteger, 0, 8);
    ImageBytes d(12, 0);
    PutAlpha(d, 0, name);
    Put32(d, 8, value, big);
    w.Data(d);
    return w.Bytes(0, 0);
}

// Every type, two sub-records, a text, a picture and a blob.
ImageBytes MainImage(bool big) {
    // The writer is fed in the order the parts lie in the image: the entries, the data area, the
    // sub-records with their end, then the values held outside. An entry with 1 as its second
    // argument has its value outside, so the three External calls must follow the order of fields
    // 3, 11 and 12.
    ImageWriter w(big);
    w.Field(FieldType::alpha, 0, kAtAlpha);
    w.Field(FieldType::real, 0, kAtReal);
    w.Field(FieldType::text, 1, 0);
    w.Field(FieldType::date, 0, kAtDate);
    w.Field(FieldType::boolean, 0, kAtBoolean);
    w.Field(FieldType::subtable, 0, kAtSub);
    w.Field(FieldType::integer, 0, kAtInteger);
    w.Field(FieldType::longInteger, 0, kAtLong);
    w.Field(FieldType::time, 0, kAtTime);
    w.Field(FieldType::number8, 0, kAtNumber8);
    w.Field(FieldType::picture, 1, 0);
    w.Field(FieldType::blob, 1, 0);
    ImageBytes d(kMainFixed, 0);
    PutAlpha(d, kAtAlpha, "Hello");
    PutReal(d, kAtReal, 3.25);
    Put16(d, kAtDate, 15, big);
    Put16(d, kAtDate + 2, 3, big);
    Put16(d, kAtDate + 4, 2024, big);
    Put16(d, kAtBoolean, 1, big);
    Put16(d, kAtInteger, -123, big);
    Put32(d, kAtLong, 40000, big);
    Put32(d, kAtTime, 3600, big);
    std::memcpy(d.data() + kAtNumber8, &kNumber8Value, 8);  // never swapped
    w.Data(d);
    w.Sub(SubImage(big, "first", 11));
    w.Sub(SubImage(big, "second", 22));
    w.EndSubList();
    w.External("a text of the record");
    // Five 16-bit words, 0x0102, 0x0204 and so on to 0x050A, go in the image's byte order and two
    // plain bytes follow. A conversion that swapped too few words, or went on into the last two
    // bytes, would show when ExpectMainValues reads the words in machine order and looks for the
    // 'P' at 10.
    std::string picture(12, '\0');
    for (int i = 0; i < 5; ++i) mac::Store16(picture.data() + 2 * i, uint16_t(0x0102 * (i + 1)), big);
    picture[10] = 'P';
    picture[11] = 'Q';
    w.External(picture);
    w.External("blob!");
    return w.Bytes(1, 1);
}

// Gives each test a temporary folder, the definitions matching MainImage and helpers that put
// blocks into a one-segment data file. The data file, the hooks and the current record image are
// shared by the whole process, not members, so what a test changes there outlives it unless it is
// put back.
class RecordImagesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        // The sub-table's definitions come first because the main table's sixth field holds their
        // handle. Their offsets, 0 and 8 in 12 bytes, must stay those SubImage writes.
        fSubDefs = MakeDefinitions({{FieldType::alpha, 0}, {FieldType::longInteger, 8}}, 12);
        fDefs = MakeDefinitions({{FieldType::alpha, kAtAlpha},
                                 {FieldType::real, kAtReal},
                                 {FieldType::text, 0},
                                 {FieldType::date, kAtDate},
                                 {FieldType::boolean, kAtBoolean},
                                 {FieldType::subtable, kAtSub, fSubDefs},
                                 {FieldType::integer, kAtInteger},
                                 {FieldType::longInteger, kAtLong},
                                 {FieldType::time, kAtTime},
                                 {FieldType::number8, kAtNumber8},
                                 {FieldType::picture, 0},
                                 {FieldType::blob, 0}},
                                kMainFixed, 3);
    }

    // GoogleTest runs this after a failed SetUp too, and the definition handles are then still 0.
    // The resource hooks are emptied here since they name a file in this test's folder, which goes
    // with the fixture.
    void TearDown() override {
        CloseSegments();
        SetResourceFileScopeHooks({});
        mac::DisposeHandle(fDefs);
        mac::DisposeHandle(fSubDefs);
    }

    // The file references live only in the segment entries, so the files are closed before the
    // context is replaced. Tests that go round a loop call it after each round: the next block is
    // written to the same file name and must again be the first segment.
    static void CloseSegments() {
        for (const SegmentEntry& s : TheDataFile().segments) mac::FSClose(s.fileRef);
        TheDataFile() = DataFileContext{};
    }

    // The data file's one segment, holding these bytes; false if it could not be made.
    bool OpenAsOnlySegment(const std::string& bytes) {
        // The file name is fixed and the entry is appended, so the segment is the only one just
        // when the list was empty before. The entry goes in last, after the open succeeded, and a
        // failure leaves no half-filled segment for CloseSegments to close.
        const std::string path = fFolder.Join("seg1");
        if (!WriteWholeFile(path, bytes)) return false;
        SegmentEntry entry;
        entry.size = int32_t(bytes.size());
        entry.value1 = 128;  // the allocation unit: reads run past the block, never past the segment
        if (mac::OpenFileByPath(path.c_str(), mac::fsRdWrPerm, &entry.fileRef) != mac::noErr) return false;
        TheDataFile().segments.push_back(entry);
        return true;
    }

    // Appends a block padded to the allocation unit, noting where it lies and its size.
    static void AppendBlock(std::string& bytes, const ImageBytes& block, std::vector<uint32_t>& addresses,
                            std::vector<int32_t>& sizes) {
        // The address is taken before the block goes in, so it counts whatever gap the caller left
        // first. The outer remainder keeps a block of exactly 128 bytes from gaining a whole empty
        // unit: 128 gives 0 bytes of padding, 100 gives 28. The size noted is the block's own,
        // without the padding.
        addresses.push_back(uint32_t(bytes.size()));
        sizes.push_back(int32_t(block.size()));
        bytes.append(block.begin(), block.end());
        bytes.append((128 - block.size() % 128) % 128, '\0');
    }

    // One segment holding the block at 64 (and 64 bytes of padding after).
    uint32_t PutBlockOnDisk(const ImageBytes& block) {
        // The leading 64 bytes keep the block's address from being 0, which the placing test takes
        // as having no place in the file. Nothing stored says where the block starts, so readers
        // depend on the address returned.
        std::string bytes(64, '\0');
        bytes.append(block.begin(), block.end());
        bytes.append(64, '\0');
        EXPECT_TRUE(OpenAsOnlySegment(bytes));
        return 64;
    }

    // Reads and unpacks record 7 of table 3; 0 on failure.
    Handle ReadAndUnpack(uint32_t address, int32_t knownSize) {
        // The size goes in as the block's known length, 0 for unknown, and comes back as the
        // image's length without the block header. Unpacking takes no image argument: it reads
        // from the current record image, which is why that is set before the call.
        int32_t size = knownSize;
        bool notKept = false;
        const Handle image = ReadRecordImage(fDefs, 7, 3, address, &size, &notKept);
        if (image == 0) return 0;
        EXPECT_TRUE(notKept);
        // Read on the stack or in its block, the image is kept in a block of its own size.
        EXPECT_EQ(mac::GetHandleSize(image), size + kRecordImagePrefix);
        // The kept block starts with a prefix of kRecordImagePrefix bytes before the image, and
        // the address the record was read from lies at byte 2 of it. It is copied out with memcpy
        // as the place need not be aligned for a 32-bit load.
        uint32_t stored;
        std::memcpy(&stored, mac::HandleData(image) + 2, 4);
        EXPECT_EQ(stored, address);
        SetCurrentRecordImage(image, size + kRecordImagePrefix);
        Handle buffer = 0;
        UnpackRecordImage(fDefs, &buffer, 7, 3);
        // The image goes before the caller looks at the buffer, so a value outside the data area
        // that still pointed into the image, rather than having a block of its own, would not hold
        // up in ExpectMainValues.
        mac::DisposeHandle(image);
        return buffer;
    }

    // Fields are numbered from 1 in the order MainImage writes them. A failed ASSERT leaves only
    // this function, and the calling test goes on to its own checks and disposals.
    void ExpectMainValues(Handle buffer) {
        ASSERT_NE(buffer, 0u);
        FieldValue v;
        GetRecordFieldValue(fDefs, buffer, 1, &v);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(v.alpha + 1), v.alpha[0]), "Hello");
        GetRecordFieldValue(fDefs, buffer, 2, &v);
        // 3.25 has an exact binary form in both the ten-byte extended value and the double, so
        // plain equality is right here; a value such as 0.1 would test the rounding as well.
        EXPECT_EQ(v.real, 3.25);
        GetRecordFieldValue(fDefs, buffer, 3, &v);
        ASSERT_EQ(v.length, 20);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(mac::HandleData(v.handle)), 20), "a text of the record");
        GetRecordFieldValue(fDefs, buffer, 4, &v);
        EXPECT_EQ(v.date.day, 15);
        EXPECT_EQ(v.date.month, 3);
        EXPECT_EQ(v.date.year, 2024);
        GetRecordFieldValue(fDefs, buffer, 5, &v);
        EXPECT_EQ(v.word, 1);
        GetRecordFieldValue(fDefs, buffer, 7, &v);
        EXPECT_EQ(v.word, -123);
        GetRecordFieldValue(fDefs, buffer, 8, &v);
        EXPECT_EQ(v.number, 40000);
        GetRecordFieldValue(fDefs, buffer, 9, &v);
        EXPECT_EQ(v.number, 3600);
        GetRecordFieldValue(fDefs, buffer, 10, &v);
        EXPECT_EQ(v.number8, kNumber8Value);
        GetRecordFieldValue(fDefs, buffer, 11, &v);
        ASSERT_EQ(v.length, 12);
        const uint8_t* picture = mac::HandleData(v.handle);
        for (int i = 0; i < 5; ++i) EXPECT_EQ(mac::LoadLE16(picture + 2 * i), 0x0102 * (i + 1)) << i;
        EXPECT_EQ(picture[10], 'P');
        GetRecordFieldValue(fDefs, buffer, 12, &v);
        ASSERT_EQ(v.length, 5);
        EXPECT_EQ(std::memcmp(mac::HandleData(v.handle), "blob!", 5), 0);

        // Both sub-records, in stored order, in the list of all and in the
        // sub-selection; the removed list empty.
        GetRecordFieldValue(fDefs, buffer, 6, &v);
        const Handle first = v.handle;
        ASSERT_NE(first, 0u);
        EXPECT_EQ(GetSubrecordList(fDefs, buffer, 6), first);
        EXPECT_EQ(GetRemovedSubrecords(fDefs, buffer, 6), 0u);
        const char* names[] = {"first", "second"};
        const int32_t values[] = {11, 22};
        Handle at = first;
        for (int i = 0; i < 2; ++i) {
            ASSERT_NE(at, 0u) << i;
            GetRecordFieldValue(fSubDefs, at, 1, &v);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(v.alpha + 1), v.alpha[0]), names[i]);
            GetRecordFieldValue(fSubDefs, at, 2, &v);
            EXPECT_EQ(v.number, values[i]);
            RecordBufferHeader h;
            std::memcpy(&h, mac::HandleData(at), sizeof h);
            // The two links of each sub-record must agree: one chains the list of all, the other
            // the sub-selection, and after unpacking both hold the same records in the same order.
            // The walk follows the first and must end at 0 after two steps.
            EXPECT_EQ(h.next, h.selectionNext);
            at = h.next;
        }
        EXPECT_EQ(at, 0u);
        // Filling the buffer must not count as changing the record, or a record merely loaded
        // would look as if it needed saving.
        EXPECT_FALSE(IsRecordChanged(fDefs, buffer));
    }

    TempFolder fFolder{"records"};
    Handle fDefs = 0;
    Handle fSubDefs = 0;
};

TEST_F(RecordImagesTest, HandBuiltBlockUnpacksToEqualValuesInBothByteOrders) {
    for (bool big : {false, true}) {
        // The known size, none (probed), and one too small (probed after).
        for (int32_t known : {-1, 0, 20}) {
            SCOPED_TRACE(std::string(big ? "big-endian, size " : "machine order, size ") + std::to_string(known));
            // Counted before the block is read and compared after the buffer is disposed, so a
            // handle kept for the image, a text or a sub-record shows in the round that left it.
            // The definitions exist already and do not enter the difference.
            const int32_t live = mac::LiveHandleCount();
            const ImageBytes block = MakeBlock(MainImage(big), big);
            const uint32_t address = PutBlockOnDisk(block);
            // -1 stands for the block's true size, known only once it is built. 0 and 20 go
            // through as they are, and the values must come out the same whichever way the length
            // was found.
            const Handle buffer = ReadAndUnpack(address, known < 0 ? int32_t(block.size()) : known);
            ExpectMainValues(buffer);
            EXPECT_EQ(RecordErrors().failed, 0);
            DisposeRecord(fDefs, buffer);
            EXPECT_EQ(mac::LiveHandleCount(), live);
            CloseSegments();
        }
    }
}

TEST_F(RecordImagesTest, ImagesLongerThanTheFirstReadAreReadInTwo) {
    // Past the 512-byte probe: the rest of the image is read into the block.
    ImageWriter w(true);
    // One outside text and an empty data area make the image 8 header bytes, a 4-byte entry, a
    // 4-byte length and the 1500 characters: 1516 in all, about three times the first read.
    w.Field(FieldType::text, 1, 0);
    w.Data({});
    const std::string text(1500, 'x');
    w.External(text);
    const ImageBytes block = MakeBlock(w.Bytes(1, 0), true);
    const uint32_t address = PutBlockOnDisk(block);
    int32_t size = 0;
    bool notKept = false;
    const Handle image = ReadRecordImage(0, 1, 3, address, &size, &notKept);
    ASSERT_NE(image, 0u);
    // A size of 0 went in, so this length can only come from the block itself. It leaves out the
    // block header, and the prefix is added again where the current image is set.
    EXPECT_EQ(size, int32_t(block.size()) - kRecordBlockHeaderSize);
    SetCurrentRecordImage(image, size + kRecordImagePrefix);
    Handle buffer = 0;
    // With 0 for the definitions the record is unpacked by the types its own entries hold, and
    // kHeldTypes asks the field reading below to do the same.
    UnpackRecordImage(0, &buffer, 1, 3);
    FieldValue v;
    GetRecordFieldValue(kHeldTypes, buffer, 1, &v);
    ASSERT_EQ(v.length, 1500);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(mac::HandleData(v.handle)), 1500), text);
    DisposeRecord(0, buffer);
    mac::DisposeHandle(image);
}

TEST_F(RecordImagesTest, FlippedByteIsDamageAndMarksTheRecord) {
    std::string dataResources = fFolder.Join("Data.Q7R");
    // The hooks are lambdas that capture nothing, so the path they use must have static storage.
    // It is set anew on each run because the folder belongs to the fixture.
    static std::string sPath;
    sPath = dataResources;
    SetResourceFileScopeHooks({[] { return true; }, [] { return mac::OpenResourceFile(sPath); },
                               [](int16_t) { mac::CreateResourceFile(sPath); }, [] { return int16_t(-1); }});
    for (bool big : {false, true}) {
        ImageBytes block = MakeBlock(MainImage(big), big);
        // One flipped bit changes exactly one bit of an exclusive-or sum, so the checksum cannot
        // miss it. Byte 40 lies among the entries, which fill bytes 8 to 55 of an image with
        // twelve fields: it is the first byte of the ninth entry, the time's.
        block[kRecordBlockHeaderSize + 40] ^= 0x10;
        const uint32_t address = PutBlockOnDisk(block);
        int32_t size = int32_t(block.size());
        bool notKept = false;
        // The two rounds ask for records 7 and 8, so the register must end with two numbers in
        // that order. With one number for both, a register that kept a single entry could not be
        // told from one that adds.
        EXPECT_EQ(ReadRecordImage(fDefs, 7 + int32_t(big), 3, address, &size, &notKept), 0u);
        EXPECT_EQ(RecordErrors().databaseError, kDamagedRecord);
        EXPECT_EQ(RecordErrors().dataFileError, kDamagedRecord);
        CloseSegments();
    }
    // The register is looked up in the same resource file the failed reads wrote to, under the
    // table's number, 3. The size is asserted before the copy so that memcpy does not run past a
    // shorter resource.
    AUseRsrcFile scope(kScopeDataResourceFile, false);
    const Handle reg = mac::GetResourceFromCurrentFile(kRegisterRecords, 3);
    ASSERT_NE(reg, 0u);
    RecordRegister r{};
    ASSERT_EQ(mac::GetHandleSize(reg), int32_t(sizeof r));
    std::memcpy(&r, mac::HandleData(reg), sizeof r);
    EXPECT_EQ(r.header.count, 2);
    EXPECT_EQ(r.records[0], 7);
    EXPECT_EQ(r.records[1], 8);
}

TEST_F(RecordImagesTest, BadTagsAndLengthsAreDamage) {
    struct Case {
        const char* name;
        void (*spoil)(ImageBytes&);
    };
    // The tag is the block's first word and the length the four bytes at 10, both stored high byte
    // first because these blocks are built in that order. 0xFFFFFFF0 reads as -16 when signed, and
    // 0x7FFFFF00 is far longer than the small segment while still positive, so the two lengths
    // meet different limits.
    const Case cases[] = {
        {"unknown tag", [](ImageBytes& b) { mac::StoreBE16(b.data(), 0x1234); }},
        {"length past the segment", [](ImageBytes& b) { mac::StoreBE32(b.data() + 10, 0x7FFFFF00); }},
        {"negative length", [](ImageBytes& b) { mac::StoreBE32(b.data() + 10, 0xFFFFFFF0); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GetRecordStorageHooks();
        static int32_t sMarked;
        // The counter is static for the lambda's sake and so keeps its value between cases;
        // without this line the second case would start at 2.
        sMarked = 0;
        RecordStorageHooks hooks;
        hooks.markRecordDamaged = [](int16_t, int32_t) { ++sMarked; };
        SetRecordStorageHooks(hooks);
        ImageBytes block = MakeBlock(MainImage(true), true);
        c.spoil(block);
        const uint32_t address = PutBlockOnDisk(block);
        // The same damage is read once with the size known and once with it unknown, and each
        // failed read marks the record by itself, hence the count of 2 expected after the loop.
        for (int32_t known : {int32_t(block.size()), 0}) {
            int32_t size = known;
            bool notKept = false;
            EXPECT_EQ(ReadRecordImage(fDefs, 7, 3, address, &size, &notKept), 0u);
            EXPECT_EQ(RecordErrors().databaseError, kDamagedRecord);
        }
        EXPECT_EQ(sMarked, 2);
        CloseSegments();
    }
}

TEST_F(RecordImagesTest, TheChecksumTakesEveryWordOfEveryLengthInBothOrders) {
    // The reference sum is the builders' word-by-word one; a spoiled word
    // anywhere, the last included, is damage.
    for (const bool big : {false, true}) {
        // A text of every length up to 25 bytes: images of 16 to 41 bytes.
        for (int32_t text = 0; text <= 25; ++text) {
            // The trace number packs both loop values: 251 is a text of 25 bytes in the big-endian
            // round, 250 the same length in machine order.
            SCOPED_TRACE(text * 10 + big);
            ImageWriter w(big);
            w.Field(FieldType::text, 1, 0);
            std::string bytes(size_t(text), '\0');
            for (int32_t i = 0; i < text; ++i) bytes[size_t(i)] = char(37 * i + text);
            w.External(bytes);
            const ImageBytes image = w.Bytes(1, 0);
            const int32_t length = int32_t(image.size());
            // -1 leaves the block whole, 8 hits the first entry, and the third is the last byte of
            // the last whole word: 15 in an image of 16 bytes, 39 in one of 41. Byte 40 of the
            // latter has no partner and is not summed, so spoiling it would not be noticed.
            for (const int32_t spoiled : {-1, 8, (length & ~1) - 1}) {
                ImageBytes block = MakeBlock(image, big);
                if (spoiled >= 0) block[size_t(kRecordBlockHeaderSize + spoiled)] ^= 0x10;
                int32_t size = int32_t(block.size());
                bool notKept = false;
                const Handle read = ReadRecordImage(fDefs, 7, 3, PutBlockOnDisk(block), &size, &notKept);
                EXPECT_EQ(read != 0, spoiled < 0);
                // An image that no cache took over belongs to the caller, which notKept tells;
                // disposing it without asking would take it from the cache as well.
                if (read != 0 && notKept) DisposeRecordBlock(read);
                CloseSegments();
            }
        }
    }
}

// The sum taken many words at a time against the plain one word by word,
// for every length up to some hundred bytes (every way the wide steps end)
// and both orders: random bytes, so a word read twice or skipped shows.
TEST(RecordImageChecksumTest, EveryLengthSumsEveryWordAsOneWordAtATime) {
    // The seed is fixed, so a length that fails does so on every run with the same bytes.
    std::mt19937 random(81);
    std::vector<uint8_t> bytes(200);
    for (uint8_t& b : bytes) b = uint8_t(random());
    for (const bool native : {true, false}) {
        for (int32_t length = 0; length <= int32_t(bytes.size()); ++length) {
            SCOPED_TRACE(length * 2 + native);
            uint16_t expected = 0;
            // The plain sum takes pairs only: a length of 5 gives the words at 0 and 2 and leaves
            // byte 4 out, and lengths 0 and 1 give 0. The faster version must agree on the odd
            // byte as well as on the words.
            for (int32_t i = 0; i + 2 <= length; i += 2)
                expected ^= native ? mac::LoadLE16(bytes.data() + i) : mac::LoadBE16(bytes.data() + i);
            EXPECT_EQ(RecordImageChecksum(bytes.data(), length, native), expected);
        }
    }
}

// The copy summed in the same walk gives the bytes and the sum the copy and
// the sum apart give, for every length up to some hundred bytes and both
// orders, and writes nothing past the image's bytes.
TEST(RecordImageChecksumTest, TheCopySummedIsTheCopyAndTheSumApart) {
    std::mt19937 random(82);
    std::vector<uint8_t> bytes(200);
    for (uint8_t& b : bytes) b = uint8_t(random());
    for (const bool native : {true, false}) {
        for (int32_t length = 0; length <= int32_t(bytes.size()); ++length) {
            SCOPED_TRACE(length * 2 + native);
            // The output has 32 bytes more than the longest image and is filled with 0xA5, so a
            // wide step storing past the end changes the filler even at length 200. Comparing the
            // whole vector also catches a copy that stops early, and at length 0 nothing may
            // change at all.
            std::vector<uint8_t> out(bytes.size() + 32, 0xA5);
            std::vector<uint8_t> expected = out;
            std::copy_n(bytes.begin(), length, expected.begin());
            EXPECT_EQ(CopyRecordImageSummed(out.data(), bytes.data(), length, native),
                      RecordImageChecksum(bytes.data(), length, native));
            EXPECT_EQ(out, expected);
        }
    }
}

TEST_F(RecordImagesTest, NoChecksumTagSkipsTheChecksum) {
    ImageBytes block = MakeBlock(MainImage(true), true);
    mac::StoreBE16(block.data(), CurrentRecordTags().noChecksum);
    // Overwriting the stored sum is what gives the test its force: with the right sum left in
    // place, a reader that still checked it would succeed too.
    mac::StoreBE16(block.data() + 2, 0xBEEF);
    const Handle buffer = ReadAndUnpack(PutBlockOnDisk(block), int32_t(block.size()));
    ExpectMainValues(buffer);
    DisposeRecord(fDefs, buffer);
}

TEST_F(RecordImagesTest, RecordsComeFromTheCacheOrTheAddressTable) {
    // No address table yet: the record is outside the table.
    int32_t size = 0;
    bool notKept = false;
    EXPECT_EQ(FetchRecordImage(fDefs, 7, 3, &size, &notKept), 0u);
    EXPECT_EQ(RecordErrors().databaseError, kRecordOutsideTable);

    const ImageBytes block = MakeBlock(MainImage(false), false);
    static uint32_t sAddress;
    static int32_t sSize;
    static Handle sKept;
    sAddress = PutBlockOnDisk(block);
    sSize = int32_t(block.size());
    sKept = 0;
    RecordStorageHooks hooks;
    // The answer is the address and size of the whole block, header included, while
    // FetchRecordImage gives back the image's length. For any other record or table it returns
    // false and leaves both outputs alone.
    hooks.recordAddress = [](int16_t table, int32_t record, uint32_t* address, int32_t* stored) {
        if (table != 3 || record != 7) return false;
        *address = sAddress;
        *stored = sSize;
        return true;
    };
    // Returning true takes over the image, so the fetch reports notKept as false and the caller
    // must not dispose it as its own. The handle kept here is what cachedRecordImage returns
    // afterwards; it is 0 during the first fetch, which therefore goes to the file.
    hooks.offerRecordImage = [](int16_t, int32_t, Handle image) {
        sKept = image;
        return true;
    };
    hooks.cachedRecordImage = [](int16_t, int32_t) { return sKept; };
    SetRecordStorageHooks(hooks);
    const Handle read = FetchRecordImage(fDefs, 7, 3, &size, &notKept);
    ASSERT_NE(read, 0u);
    EXPECT_FALSE(notKept);
    EXPECT_EQ(sKept, read);
    // The same handle, not merely equal bytes, shows that the second fetch came from the cache.
    // Cache and caller now name one block, so it is disposed once at the end.
    EXPECT_EQ(FetchRecordImage(fDefs, 7, 3, &size, &notKept), read);
    EXPECT_EQ(size, sSize - kRecordBlockHeaderSize);
    mac::DisposeHandle(read);
}

// A small record of record i: its number in a long after an alpha name.
ImageBytes NumberedImage(bool big, int32_t i) { return SubImage(big, "rec" + std::to_string(i), 100 + i); }

TEST_F(RecordImagesTest, AdjacentBlocksAreReadAtOnceAndEachIsChecked) {
    struct Case {
        const char* name;
        std::vector<int32_t> gaps;  // bytes left free before each block, a multiple of 64
        int32_t damaged;            // its checksum spoiled; -1 none
        int32_t cached;             // served from the record cache; -1 none
        // The file reads the whole walk may take. A run of blocks costs one; a block in it that is
        // damaged or carries another key costs one more. Cached record 1 costs no read itself but
        // splits the run into 0 and then 2 and 3, which makes 2.
        int32_t reads;
        int32_t moved = -1;  // its block carries another record's key
        bool cachedLater = false;  // the cache takes it once the places are made
        int32_t joined = 0;        // the widest gap a batch reads across
        bool lastWord = false;     // the damage is in the last word the checksum takes
        bool fileEndsAtLast = false;  // no padding after the last block
    };
    // The gap before the first block separates nothing, so it does not count. With gaps of 64, 128
    // and 64 between the blocks and 128 allowed, all four come in one read. In the case with 256
    // the batches are records 0 and 1, then 2 and 3. The cases with lastWord aim at the end of the
    // sum, where a batch's next block or the end of the file follows.
    const Case cases[] = {
        {"adjacent", {0, 0, 0, 0}, -1, -1, 1},
        {"scattered", {64, 64, 128, 64}, -1, -1, 4},
        {"damaged inside a run", {0, 0, 0, 0}, 2, -1, 2},
        {"a cached record breaks the run", {0, 0, 0, 0}, -1, 1, 2},
        {"a block under another key is read again", {0, 0, 0, 0}, -1, -1, 2, 2},
        {"a record cached after the placing breaks the run", {0, 0, 0, 0}, -1, 2, 2, -1, true},
        {"scattered blocks read at once across their gaps", {64, 64, 128, 64}, -1, -1, 1, -1, false, 128},
        {"a gap wider than the joined one starts a batch", {64, 64, 256, 64}, -1, -1, 2, -1, false, 128},
        {"damaged across gaps", {64, 0, 128, 64}, 2, -1, 2, -1, false, 128},
        {"damaged in its last word inside a run", {0, 0, 0, 0}, 1, -1, 2, -1, false, 0, true},
        {"the file ending with the last block", {0, 0, 0, 0}, -1, -1, 1, -1, false, 0, false, true},
        {"damaged in its last word, the file's last block", {0, 0, 0, 0}, 3, -1, 2, -1, false, 0, true, true},
    };
    static std::vector<uint32_t> sAddresses;
    static std::vector<int32_t> sSizes;
    static Handle sCached;
    static int32_t sCachedRecord, sMarked;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t n = int32_t(c.gaps.size());
        sAddresses.clear();
        sSizes.clear();
        std::string bytes(64, '\0');
        for (int32_t i = 0; i < n; ++i) {
            // The block's key is the record number times 256 plus the table, so record 2 of table
            // 3 has 515. The moved block carries 9 * 256 + 3 = 2307 in place of its own key; it is
            // read once more by itself and is still served, as the expected list below shows.
            bytes.append(size_t(c.gaps[size_t(i)]), '\0');
            // Both byte orders in one run: each block is converted as its tag says.
            ImageBytes block = MakeBlock(NumberedImage(i % 2 == 1, i), i % 2 == 1, (i == c.moved ? 9 : i) * 256 + 3);
            // The last byte of the last whole word of the image, counted from the start of the
            // block. The images here have 8 header bytes, two entries of 4 and 12 bytes of data,
            // 28 in all, so it is the image's byte 27.
            const size_t lastWord = kRecordBlockHeaderSize + ((block.size() - kRecordBlockHeaderSize) & ~size_t(1)) - 1;
            if (i == c.damaged) block[c.lastWord ? lastWord : kRecordBlockHeaderSize + 9] ^= 0x01;
            AppendBlock(bytes, block, sAddresses, sSizes);
        }
        // Cuts the file right behind the last block's own bytes. A batch rounded up to the
        // allocation unit would then ask for more than the segment has, and must still give the
        // last record.
        if (c.fileEndsAtLast) bytes.resize(sAddresses.back() + size_t(sSizes.back()));
        ASSERT_TRUE(OpenAsOnlySegment(bytes));
        sCachedRecord = c.cached;
        // Made in every case, with record -1 where nothing is cached, so the disposal at the end
        // needs no condition. UseImage also makes it the current record image, which the next line
        // undoes so that the walk does not start with a cursor on the cached block.
        sCached = UseImage(NumberedImage(false, c.cached));
        CurrentRecordImage() = RecordImageCursor{};
        sMarked = 0;
        RecordStorageHooks hooks;
        hooks.recordAddress = [](int16_t, int32_t record, uint32_t* address, int32_t* stored) {
            if (record < 0 || record >= int32_t(sAddresses.size())) return false;
            *address = sAddresses[size_t(record)];
            *stored = sSizes[size_t(record)];
            return true;
        };
        hooks.cachedRecordImage = [](int16_t, int32_t record) { return record == sCachedRecord ? sCached : Handle(0); };
        hooks.markRecordDamaged = [](int16_t, int32_t) { ++sMarked; };
        // The cache counts what it takes: the reader looks records up only
        // once it took one.
        static uint32_t sAdditions;
        hooks.cacheAdditions = [] { return sAdditions; };
        hooks.tableHasCachedImages = [](int16_t) { return sCachedRecord >= 0; };
        SetRecordStorageHooks(hooks);

        // Placed in the wrong order, the records are read in the file's.
        std::vector<int32_t> records;
        for (int32_t i = n - 1; i >= 0; --i) records.push_back(i);
        // For the late case the cache must seem empty while the places are made, so that record 2
        // gets a place in the file like the rest. It appears in the cache only after the reader
        // exists.
        if (c.cachedLater) sCachedRecord = -1;
        std::vector<StoredRecordPlace> places = PlaceRecordsInFileOrder(3, records);
        // Placed for a walk that takes the cached ones and one with no address itself: the others'
        // places, in the same order.
        {
            std::vector<int32_t> more = records;
            // Record n is one past the addresses kept, so the address hook returns false for it.
            // It must vanish from the uncached places, as must a record in the cache.
            more.push_back(n);
            std::vector<StoredRecordPlace> uncached;
            PlaceUncachedRecordsInFileOrder(3, more, uncached);
            std::vector<std::array<int64_t, 3>> expected, got;
            // In the full list a place with address 0 is one not to be read from the file, here
            // the cached record's. Dropping those must leave the very places the other function
            // makes, in the same order.
            for (const StoredRecordPlace& p : places)
                if (p.address != 0) expected.push_back({p.record, p.address, p.size});
            for (const StoredRecordPlace& p : uncached) got.push_back({p.record, p.address, p.size});
            EXPECT_EQ(got, expected);
        }
        std::vector<int32_t> served;
        {
            // The reader lives in a block of its own so that it is gone before the cached image is
            // disposed and the segments are closed.
            StoredImageReader reader(fSubDefs, 3, places);
            reader.JoinAcrossGaps(c.joined);
            if (c.cachedLater) {
                sCachedRecord = c.cached;
                // The count has to move together with the cached record: a reader that sees it
                // unchanged need not look in the cache, and would take record 2 from the file with
                // the others in a single read.
                ++sAdditions;
            }
            const uint8_t* image = nullptr;
            int32_t size = 0;
            for (int32_t r; (r = reader.Next(&image, &size)) >= 0;) {
                served.push_back(r);
                // Half the blocks are stored in the other byte order, so reading the fields
                // straight from the image also shows that it was converted before it was given
                // out. The number is 100 plus the record, which ties each image to the record
                // number returned with it.
                ASSERT_TRUE(IsPlainStoredImage(image, size));
                FieldValue v;
                ASSERT_TRUE(ReadStoredFieldValue(image, size, 2, uint8_t(FieldType::longInteger), &v));
                EXPECT_EQ(v.number, 100 + r);
                ASSERT_TRUE(ReadStoredFieldValue(image, size, 1, uint8_t(FieldType::alpha), &v));
                EXPECT_EQ(std::string(reinterpret_cast<char*>(v.alpha + 1), v.alpha[0]), "rec" + std::to_string(r));
            }
            EXPECT_EQ(reader.FileReads(), c.reads);
        }
        // Records cached when placed come first.
        std::vector<int32_t> expected;
        // The cached record leads whatever its place among the others: with record 1 cached the
        // order is 1, 0, 2, 3. A record cached after the placing keeps its turn, and a damaged one
        // is left out without ending the walk.
        if (c.cached >= 0 && !c.cachedLater) expected.push_back(c.cached);
        for (int32_t i = 0; i < n; ++i)
            if (i != c.damaged && (i != c.cached || c.cachedLater)) expected.push_back(i);
        EXPECT_EQ(served, expected);
        // The damaged block takes part in two reads, the batch and the one by itself, yet the
        // record is marked once.
        EXPECT_EQ(sMarked, c.damaged >= 0 ? 1 : 0);
        if (c.damaged >= 0) {
            EXPECT_EQ(RecordErrors().databaseError, kDamagedRecord);
        }
        mac::DisposeHandle(sCached);
        // The hooks would go on naming the disposed image, and each case counts its marks from its
        // own set.
        SetRecordStorageHooks({});
        CloseSegments();
    }
}

// A walk that keeps its batches stops where the next one would not fit after them, every image
// it gave out still readable there, and goes on over them once they are given up.
TEST_F(RecordImagesTest, KeptBatchesStayUntilTheBufferIsGivenUp) {
    // 1100 blocks of 128 bytes are 140800 bytes against a buffer of 131072, so one batch holds
    // 1024 records and 76 are left for a second. Below 1025 records the buffer would not fill and
    // the stop would not be tested.
    constexpr int32_t kRecords = 1100;  // 128 bytes each: more than the buffer holds
    static std::vector<uint32_t> sAddresses;
    static std::vector<int32_t> sSizes;
    sAddresses.clear();
    sSizes.clear();
    std::string bytes(64, '\0');
    for (int32_t i = 0; i < kRecords; ++i) {
        AppendBlock(bytes, MakeBlock(NumberedImage(false, i), false, i * 256 + 3), sAddresses, sSizes);
    }
    ASSERT_TRUE(OpenAsOnlySegment(bytes));
    RecordStorageHooks hooks;
    hooks.recordAddress = [](int16_t, int32_t record, uint32_t* address, int32_t* stored) {
        if (record < 0 || record >= int32_t(sAddresses.size())) return false;
        *address = sAddresses[size_t(record)];
        *stored = sSizes[size_t(record)];
        return true;
    };
    hooks.cachedRecordImage = [](int16_t, int32_t) { return Handle(0); };
    hooks.cacheAdditions = [] { return uint32_t(0); };
    hooks.tableHasCachedImages = [](int16_t) { return false; };
    SetRecordStorageHooks(hooks);
    std::vector<int32_t> records(kRecords);
    for (int32_t i = 0; i < kRecords; ++i) records[size_t(i)] = i;
    const std::vector<StoredRecordPlace> places = PlaceRecordsInFileOrder(3, records);
    const auto expectRecord = [](const uint8_t* image, int32_t size, int32_t r) {
        FieldValue v;
        ASSERT_TRUE(ReadStoredFieldValue(image, size, 2, uint8_t(FieldType::longInteger), &v));
        EXPECT_EQ(v.number, 100 + r);
    };
    // Without keeping, the second batch simply takes the place of the first and the walk does not
    // stop. That makes the earlier pointers stale, so the older images are looked at again only at
    // a stop, which only the keeping round reaches.
    for (const bool keep : {false, true}) {
        SCOPED_TRACE(keep);
        StoredImageReader reader(fSubDefs, 3, places);
        if (keep) reader.KeepBatchesUntilRestart();
        std::vector<std::pair<const uint8_t*, int32_t>> given;
        std::vector<int32_t> stops;
        for (;;) {
            const uint8_t* image = nullptr;
            int32_t size = 0;
            const int32_t r = reader.Next(&image, &size);
            // A negative number has two meanings and Full() tells them apart: the end of the
            // records, or a pause because the next batch has no room behind those kept. Leaving
            // the loop on the number alone would lose the last 76 records.
            if (r < 0 && !reader.Full()) break;
            if (r < 0) {
                // Every image given out since the start is still there.
                for (size_t i = 0; i < given.size(); ++i) expectRecord(given[i].first, given[i].second, int32_t(i));
                stops.push_back(int32_t(given.size()));
                // Gives up all images handed out so far, so their check has to come before it. The
                // pointers stay in the list just to count the records; the walk is over before
                // another stop could read them again.
                reader.ReuseBuffer();
                continue;
            }
            ASSERT_EQ(r, int32_t(given.size()));
            EXPECT_TRUE(reader.Holds(image));
            given.emplace_back(image, size);
        }
        EXPECT_EQ(int32_t(given.size()), kRecords);
        // 131072 / 128 = 1024: the one stop comes when exactly a buffer of records has been given
        // out. The number of file reads is 2 in both rounds, so keeping the batches costs no
        // further read.
        EXPECT_EQ(stops, keep ? std::vector<int32_t>{131072 / 128} : std::vector<int32_t>{});
        EXPECT_EQ(reader.FileReads(), 2);
    }
    SetRecordStorageHooks({});
}

// An image of every type held in the data area, and a text outside it.
ImageBytes PlainImage(const std::string& alpha) {
    // The real starts at 84 to leave room for an alpha of 83 characters and its length byte, the
    // longest the tests pass; a longer one would be overwritten. The rest follows without gaps up
    // to the eight-byte number at 112, which ends at 120.
    ImageWriter w(false);
    w.Field(FieldType::alpha, 0, 0);
    w.Field(FieldType::real, 0, 84);
    w.Field(FieldType::date, 0, 94);
    w.Field(FieldType::boolean, 0, 100);
    w.Field(FieldType::integer, 0, 102);
    w.Field(FieldType::longInteger, 0, 104);
    w.Field(FieldType::time, 0, 108);
    w.Field(FieldType::number8, 0, 112);
    w.Field(FieldType::text, 1, 0);
    ImageBytes d(120, 0);
    PutAlpha(d, 0, alpha);
    PutReal(d, 84, -2.75);
    Put16(d, 94, 9, false);
    Put16(d, 96, 12, false);
    Put16(d, 98, 2025, false);
    Put16(d, 100, 1, false);
    Put16(d, 102, -7, false);
    Put32(d, 104, -70000, false);
    Put32(d, 108, 45296, false);
    // Minus two to the fortieth has its set bits above the low 32, so a reading that went through
    // a long would give 0.
    const int64_t big = -(int64_t(1) << 40);
    std::memcpy(d.data() + 112, &big, 8);
    w.Data(d);
    w.External("outside");
    return w.Bytes(1, 0);
}

TEST(StoredFieldValueTest, FieldsReadFromTheImageAreTheUnpackedValues) {
    const Handle defs = MakeDefinitions({{FieldType::alpha, 0},
                                         {FieldType::real, 84},
                                         {FieldType::date, 94},
                                         {FieldType::boolean, 100},
                                         {FieldType::integer, 102},
                                         {FieldType::longInteger, 104},
                                         {FieldType::time, 108},
                                         {FieldType::number8, 112},
                                         {FieldType::text, 0}},
                                        120);
    // Alpha within and beyond the 80 characters a value holds.
    for (const std::string& alpha : {std::string("Smith"), std::string(83, 'z')}) {
        const ImageBytes image = PlainImage(alpha);
        ASSERT_TRUE(IsPlainStoredImage(image.data(), int32_t(image.size())));
        const Handle block = UseImage(image);
        Handle buffer = 0;
        UnpackRecordImage(defs, &buffer, 1, 3);
        ASSERT_NE(buffer, 0u);
        // Field 9, the text, is left out because its value lies outside the data area, where the
        // direct reading does not go; its refusal is tested below.
        for (int32_t field = 1; field <= 8; ++field) {
            SCOPED_TRACE(field);
            FieldDefinition d;
            ASSERT_TRUE(LoadRecordFieldDefinition(defs, field, &d));
            FieldValue unpacked, direct;
            GetRecordFieldValue(defs, buffer, field, &unpacked);
            ASSERT_TRUE(ReadStoredFieldValue(image.data(), int32_t(image.size()), field, d.type, &direct));
            // All members are compared for each field, not just the one its type uses, so a direct
            // reading that disturbed another member would show. For the alpha the length byte and
            // the characters it counts are compared, 81 bytes for the 83-character one, which is
            // cut to 80.
            EXPECT_EQ(std::memcmp(direct.alpha, unpacked.alpha, size_t(unpacked.alpha[0]) + 1), 0);
            EXPECT_EQ(direct.real, unpacked.real);
            EXPECT_EQ(std::memcmp(&direct.date, &unpacked.date, 6), 0);
            EXPECT_EQ(direct.word, unpacked.word);
            EXPECT_EQ(direct.number, unpacked.number);
            EXPECT_EQ(direct.number8, unpacked.number8);
        }
        DisposeRecord(defs, buffer);
        mac::DisposeHandle(block);
        CurrentRecordImage() = RecordImageCursor{};

        const int32_t size = int32_t(image.size());
        FieldValue v;
        // Set to 5 beforehand so that the 0 expected below must have been written by the reading.
        // Field 12 lies past the nine entries of the image, which counts as an empty value and not
        // as a failure.
        v.number = 5;
        EXPECT_TRUE(ReadStoredFieldValue(image.data(), size, 12, uint8_t(FieldType::longInteger), &v))
            << "a field added after the record was written";
        EXPECT_EQ(v.number, 0);
        EXPECT_FALSE(ReadStoredFieldValue(image.data(), size, 9, uint8_t(FieldType::text), &v)) << "held outside";
        EXPECT_FALSE(ReadStoredFieldValue(image.data(), size, 6, uint8_t(FieldType::real), &v)) << "another type";
    }
    mac::DisposeHandle(defs);
}

TEST(StoredFieldValueTest, OnlyImagesTheUnpackAcceptsWithoutSubrecordsArePlain) {
    struct Case {
        const char* name;
        void (*spoil)(ImageBytes&);
    };
    // With nine fields the entries start at 8 and the data area at 8 + 4 * 9 = 44. The long moved
    // to 118 would end at 122 in an area of 120. The length at 44 + 120 claims 99 bytes where 7
    // follow. Of the field counts, 512 is the first beyond the range.
    const Case cases[] = {
        {"sub-records", [](ImageBytes& i) { i[7] = 1; }},
        {"an entry past the data area", [](ImageBytes& i) { mac::StoreLE16(i.data() + 8 + 4 * 5 + 2, 118); }},
        {"an alpha longer than the data area", [](ImageBytes& i) { i[8 + 4 * 9] = 200; }},
        {"an outside value past the image", [](ImageBytes& i) { mac::StoreLE32(i.data() + 8 + 4 * 9 + 120, 99); }},
        {"no record marker", [](ImageBytes& i) { mac::StoreLE16(i.data(), 0); }},
        {"too many fields", [](ImageBytes& i) { mac::StoreLE16(i.data() + 4, 512); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImageBytes image = PlainImage("Smith");
        c.spoil(image);
        EXPECT_FALSE(IsPlainStoredImage(image.data(), int32_t(image.size())));
    }
}

TEST(StoredFieldValueTest, TheInlineRealReadingIsTheGeneralConversion) {
    // Every exponent near the ends of the double's range and every rounding
    // case of the eleven bits dropped, both signs, and random patterns.
    std::mt19937_64 random(29);
    std::vector<std::array<uint8_t, 10>> cases;
    // Lays out the ten bytes high byte first: sign and exponent in two, the 64-bit significand in
    // eight. The significand's top bit is explicit in this format, so a caller can also build
    // values that have it clear.
    const auto add = [&](uint16_t head, uint64_t significand) {
        std::array<uint8_t, 10> e{};
        e[0] = uint8_t(head >> 8);
        e[1] = uint8_t(head);
        for (int32_t i = 0; i < 8; ++i) e[size_t(2 + i)] = uint8_t(significand >> (56 - 8 * i));
        cases.push_back(e);
    };
    // A double's normal exponents run from -1022 to 1023, so the list has both ends and their
    // neighbours. -1080 is below even the smallest denormal, and 16384 gives the largest exponent
    // field, 0x7FFF, which holds infinities and NaNs.
    for (const int32_t unbiased : {-1080, -1023, -1022, -1021, -1, 0, 1, 1022, 1023, 1024, 16384}) {
        // Of the 64 significand bits a double keeps 53. 0x400 is exactly half of what is dropped,
        // 0x3FF just below and 0x401 just above; 0xC00 is the half with the last kept bit set,
        // which must round up to even. With all kept bits set, rounding up carries into the
        // exponent.
        for (const uint64_t low : {0x0ull, 0x3FFull, 0x400ull, 0x401ull, 0x7FFull, 0xC00ull}) {
            for (const uint64_t high : {0x8000000000000000ull, 0xFFFFFFFFFFFFF800ull, 0x4000000000000000ull}) {
                const uint16_t exponent = uint16_t(std::clamp(unbiased + 16383, 0, 0x7FFF));
                add(exponent, high | low);
                add(uint16_t(exponent | 0x8000), high | low);
            }
        }
    }
    for (int32_t i = 0; i < 20000; ++i) add(uint16_t(random()), random() | (i % 2 ? 0x8000000000000000ull : 0));
    for (const auto& e : cases) {
        double general = 0, inline_ = 0;
        Extended80ToDouble(e.data(), &general);
        ReadNormalExtended(e.data(), &inline_);
        // Compared as bits, since == would call 0.0 and -0.0 equal and a NaN unequal to itself,
        // and the patterns produce both.
        uint64_t a, b;
        std::memcpy(&a, &general, 8);
        std::memcpy(&b, &inline_, 8);
        ASSERT_EQ(a, b) << std::hex << (int(e[0]) << 8 | e[1]);
    }
}

TEST(StoredFieldValueTest, ImagesOfOneLayoutAreOpenedAsEachOnItsOwn) {
    // An alpha and a long (and a boolean, its entry the layout's last word
    // alone), no outside values: the opener keeps the layout of each data size.
    const auto image = [](const std::string& alpha, int16_t longAt, size_t dataSize = 24, int16_t flagAt = -1) {
        // The value 77 is put at 20 wherever the entry says the long is, so a case may point the
        // entry elsewhere. That does no harm, as the two ways of reading are compared with each
        // other and not with 77.
        ImageWriter w(false);
        w.Field(FieldType::alpha, 0, 0);
        w.Field(FieldType::longInteger, 0, longAt);
        if (flagAt >= 0) w.Field(FieldType::boolean, 0, flagAt);
        ImageBytes d(dataSize, 0);
        PutAlpha(d, 0, alpha);
        if (dataSize >= 24) Put32(d, 20, 77, false);
        w.Data(d);
        return w.Bytes(0, 0);
    };
    struct Case {
        const char* name;
        ImageBytes bytes;
        int32_t cut = 0;  // bytes left off the end
    };
    // Two entries put the data area at 8 + 8 = 16, and its first byte is the alpha's length. 200
    // is too long for 24 bytes and 40 for 30, while the entries stay those of a layout the opener
    // has already accepted.
    ImageBytes longAlpha = image("Smith", 20);
    longAlpha[8 + 8] = 200;
    ImageBytes longAlpha30 = image("Smith", 20, 30);
    longAlpha30[8 + 8] = 40;
    // The order of the cases matters, since one opener sees them all and each meets what the
    // earlier ones left. The bad ones follow good ones of the same data size: a long at 22 ends at
    // 26 in 24 bytes, one at 28 ends at 32 in 30, a boolean at 27 ends at 29 in 28.
    const Case cases[] = {
        {"the first of its layout", image("Smith", 20)},
        {"the same layout", image("Jones-Brown", 20)},
        {"the same layout, a longer data area", image("Jones-Brown", 20, 30)},
        {"the same layout, a data area too short for the long", image("Lee", 20, 22)},
        {"an alpha longer than the data area", longAlpha},
        {"cut short", image("Smith", 20), 3},
        {"another layout", image("Smith", 16)},
        {"an entry past the data area", image("Smith", 22)},
        {"the first layout again", image("Lee", 20)},
        {"the longer data area's layout, kept beside it", image("Jones", 20, 30)},
        {"an entry past the longer data area", image("Smith", 28, 30)},
        {"the longer data area's layout, another alpha too long", longAlpha30},
        {"the longer data area's layout again", image("Lee", 20, 30)},
        {"three entries", image("Smith", 20, 28, 24)},
        {"three entries, the last past the data area", image("Smith", 20, 28, 27)},
        {"three entries again", image("Lee", 20, 28, 26)},
    };
    PlainImageOpener opener;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int32_t size = int32_t(c.bytes.size()) - c.cut;
        PlainStoredImage alone, kept;
        // The opening that keeps nothing between images sets the answer expected, so the kept
        // layouts are tested for agreeing with it, refusals included.
        const bool plain = OpenPlainStoredImage(c.bytes.data(), size, &alone);
        ASSERT_EQ(opener.Open(c.bytes.data(), size, &kept), plain);
        if (!plain) continue;
        FieldValue a, b;
        ASSERT_TRUE(ReadPlainFieldValue(kept, 1, uint8_t(FieldType::alpha), &a));
        ASSERT_TRUE(ReadStoredFieldValue(c.bytes.data(), size, 1, uint8_t(FieldType::alpha), &b));
        EXPECT_EQ(std::memcmp(a.alpha, b.alpha, size_t(b.alpha[0]) + 1), 0);
        ASSERT_TRUE(ReadPlainFieldValue(kept, 2, uint8_t(FieldType::longInteger), &a));
        ASSERT_TRUE(ReadStoredFieldValue(c.bytes.data(), size, 2, uint8_t(FieldType::longInteger), &b));
        EXPECT_EQ(a.number, b.number);
    }
}

// --- unpacking alone

TEST(RecordUnpackTest, FieldCountsAndSizesOutsideTheirRangesAreRefused) {
    struct Case {
        const char* name;
        int16_t count;
        int16_t fixed;
    };
    for (const Case& c : {Case{"512 fields", 512, 0}, Case{"negative count", -1, 0}, Case{"negative size", 0, -2}}) {
        SCOPED_TRACE(c.name);
        // Room for 512 entries, so the image is not too short for any count tried here and the
        // refusal must come from the count or the size itself.
        ImageBytes image(8 + 4 * 512, 0);
        mac::StoreLE16(image.data(), 1);
        mac::StoreLE16(image.data() + 2, uint16_t(c.fixed));
        mac::StoreLE16(image.data() + 4, uint16_t(c.count));
        // The same header in the other byte order, for the conversion done after a read. It has to
        // refuse as well, with a negative result, because it walks the entries by this count.
        ImageBytes stored = image;
        mac::StoreBE16(stored.data(), 1);
        mac::StoreBE16(stored.data() + 2, uint16_t(c.fixed));
        mac::StoreBE16(stored.data() + 4, uint16_t(c.count));
        EXPECT_LT(SwapRecordImage(stored.data(), int32_t(stored.size()), false), 0);
        const int32_t live = mac::LiveHandleCount();
        const Handle h = UseImage(image);
        // Starts as 1 so that the 0 checked below must have been stored by the failing call, not
        // left from before.
        Handle buffer = 1;
        UnpackRecordImage(0, &buffer, 1, 1);
        EXPECT_EQ(buffer, 0u);
        EXPECT_EQ(RecordErrors().failed, 1);
        EXPECT_EQ(RecordErrors().lastError, kDamagedRecord);
        mac::DisposeHandle(h);
        EXPECT_EQ(mac::LiveHandleCount(), live);
    }
    // 511 fields are fine.
    ImageWriter w(false);
    // The last of the 511 integers lies at 2 * 510 = 1020 and ends at 1022, the size of the data
    // area.
    for (int i = 0; i < 511; ++i) w.Field(FieldType::integer, 0, int16_t(2 * i));
    w.Data(ImageBytes(1022, 0));
    const Handle h = UseImage(w.Bytes(0, 0));
    Handle buffer = 0;
    UnpackRecordImage(0, &buffer, 1, 1);
    ASSERT_NE(buffer, 0u);
    DisposeRecord(0, buffer);
    mac::DisposeHandle(h);
}

TEST(RecordUnpackTest, EveryCutOfAnImageIsDamageWithNothingLeft) {
    ImageBytes image = MainImage(false);
    const Handle sub = MakeDefinitions({{FieldType::alpha, 0}, {FieldType::longInteger, 8}}, 12);
    // Cuts start with an empty image and end one byte short. The blob is the last thing in the
    // image, so the longest cuts lose part of it, after the sub-records and the other values were
    // already made; those have to be given back, which the handle count shows.
    for (size_t cut = 0; cut < image.size(); ++cut) {
        SCOPED_TRACE(cut);
        const int32_t live = mac::LiveHandleCount();
        const Handle h = UseImage(ImageBytes(image.begin(), image.begin() + ptrdiff_t(cut)));
        Handle buffer = 0;
        UnpackRecordImage(0, &buffer, 1, 1);
        EXPECT_EQ(buffer, 0u);
        EXPECT_EQ(RecordErrors().failed, 1);
        mac::DisposeHandle(h);
        EXPECT_EQ(mac::LiveHandleCount(), live);
        // The same cut in the other byte order, which the conversion must refuse before it swaps
        // anything past the shortened end.
        ImageBytes stored = MainImage(true);
        stored.resize(cut);
        EXPECT_LT(SwapRecordImage(stored.data(), int32_t(stored.size()), false), 0);
    }
    mac::DisposeHandle(sub);
}

TEST(RecordUnpackTest, OffsetsOutsideTheDataAreaAreDamage) {
    // The data area has 8 bytes. A long at 6 would end at 10, a date at -2 starts before it, an
    // alpha at 4 with length 9 would end at 14, and a sub-table's 8 bytes at 2 would end at 10.
    for (auto [type, offset] : {std::pair{FieldType::longInteger, int16_t(6)}, std::pair{FieldType::date, int16_t(-2)},
                                std::pair{FieldType::alpha, int16_t(4)}, std::pair{FieldType::subtable, int16_t(2)}}) {
        ImageWriter w(false);
        w.Field(type, 0, offset);
        ImageBytes d(8, 0);
        d[4] = 9;  // an alpha at 4 would need 10 bytes
        w.Data(d);
        const Handle h = UseImage(w.Bytes(0, 0));
        Handle buffer = 0;
        UnpackRecordImage(0, &buffer, 1, 1);
        EXPECT_EQ(buffer, 0u) << int(type);
        mac::DisposeHandle(h);
        // The swap looks only at what it converts.
        ImageWriter big(true);
        big.Field(type, 0, offset);
        big.Data(d);
        ImageBytes stored = big.Bytes(0, 0);
        if (type != FieldType::alpha && type != FieldType::subtable) {
            EXPECT_LT(SwapRecordImage(stored.data(), int32_t(stored.size()), false), 0) << int(type);
        }
    }
}

// Sub-records nested depth levels, each level one sub-table field: the
// levels' heads, the innermost record, then each level's end word.
ImageBytes Nested(int depth, bool big) {
    // A level is 20 bytes, an 8-byte header, one entry and 8 bytes of data, and says that
    // sub-records follow. As each level has a single sub-record, the heads stand one behind the
    // other and the end words gather at the back: a zero word where another record's marker, 1,
    // could stand.
    ImageWriter level(big);
    level.Field(FieldType::subtable, 0, 0);
    level.Data(ImageBytes(8, 0));
    const ImageBytes head = level.Bytes(0, 1);
    ImageWriter inner(big);
    inner.Data({});
    ImageBytes out;
    for (int i = 0; i < depth; ++i) out.insert(out.end(), head.begin(), head.end());
    const ImageBytes innermost = inner.Bytes(0, 0);
    out.insert(out.end(), innermost.begin(), innermost.end());
    out.insert(out.end(), size_t(2 * depth), 0);
    return out;
}

TEST(RecordUnpackTest, SubrecordLevelsAreBounded) {
    // The deepest level allowed, the first one refused, and 5000 levels, which take only 5000 * 22
    // + 8 = 110008 bytes. A walk that called itself for each level without a bound would use stack
    // in proportion to the file's contents.
    for (int depth : {kMaxSubrecordDepth, kMaxSubrecordDepth + 1, 5000}) {
        SCOPED_TRACE(depth);
        const int32_t live = mac::LiveHandleCount();
        const Handle h = UseImage(Nested(depth, false));
        Handle buffer = 0;
        UnpackRecordImage(0, &buffer, 1, 1);
        EXPECT_EQ(buffer != 0, depth <= kMaxSubrecordDepth);
        DisposeRecord(0, buffer);
        mac::DisposeHandle(h);
        EXPECT_EQ(mac::LiveHandleCount(), live);
        ImageBytes stored = Nested(depth, true);
        // The conversion walks the same nesting before the unpack sees the image, so it must stop
        // at the same depth.
        EXPECT_EQ(SwapRecordImage(stored.data(), int32_t(stored.size()), false) == 0, depth <= kMaxSubrecordDepth);
    }
}

TEST(RecordUnpackTest, SubrecordsOfAVanishedSubtableAreSkipped) {
    // Definitions whose field 6 is no longer a sub-table.
    const Handle defs = MakeDefinitions({{FieldType::alpha, kAtAlpha},
                                         {FieldType::real, kAtReal},
                                         {FieldType::text, 0},
                                         {FieldType::date, kAtDate},
                                         {FieldType::boolean, kAtBoolean},
                                         {FieldType::longInteger, kAtSub},
                                         {FieldType::integer, kAtInteger}},
                                        kMainFixed);
    // Taken after the definitions are made, which are still there at the second count; what is
    // compared is the unpacking alone.
    const int32_t live = mac::LiveHandleCount();
    const Handle h = UseImage(MainImage(false));
    Handle buffer = 0;
    UnpackRecordImage(defs, &buffer, 1, 1);
    ASSERT_NE(buffer, 0u);
    // The two sub-records still stand in the image between the data area and the outside values,
    // so they must be walked over even though no field takes them.
    EXPECT_EQ(GetSubrecordList(kHeldTypes, buffer, 6), 0u);
    FieldValue v;
    GetRecordFieldValue(defs, buffer, 7, &v);
    EXPECT_EQ(v.word, -123);
    DisposeRecord(defs, buffer);
    mac::DisposeHandle(h);
    EXPECT_EQ(mac::LiveHandleCount(), live);
    mac::DisposeHandle(defs);
}

TEST(RecordUnpackTest, MemoryFailingAtEachAllocationLeavesNothing) {
    const Handle sub = MakeDefinitions({{FieldType::alpha, 0}, {FieldType::longInteger, 8}}, 12);
    const Handle defs = MakeDefinitions({{FieldType::alpha, kAtAlpha},
                                         {FieldType::real, kAtReal},
                                         {FieldType::text, 0},
                                         {FieldType::date, kAtDate},
                                         {FieldType::boolean, kAtBoolean},
                                         {FieldType::subtable, kAtSub, sub}},
                                        kMainFixed);
    const Handle h = UseImage(MainImage(false));
    bool succeeded = false;
    // Each round fails one allocation later than the last, and the loop ends with the first round
    // that gets through. 40 is just a limit; the check after the loop makes sure success came
    // before it, so that each allocation of the unpacking had its turn to fail.
    for (int32_t n = 1; n < 40 && !succeeded; ++n) {
        SCOPED_TRACE(n);
        // The failed attempt before has moved the position, so the image is read again from its
        // start, right after the prefix.
        CurrentRecordImage().position = kRecordImagePrefix;
        const int32_t live = mac::LiveHandleCount();
        Handle buffer = 0;
        {
            // The failure is confined to the unpacking. The checks and the disposal below must run
            // with memory working again.
            mac::ScopedAllocationFailure failure(n);
            UnpackRecordImage(defs, &buffer, 1, 1);
        }
        succeeded = buffer != 0;
        if (!succeeded) {
            EXPECT_EQ(RecordErrors().failed, 1);
            EXPECT_EQ(RecordErrors().lastError, mac::memFullErr);
            EXPECT_EQ(mac::LiveHandleCount(), live);
        }
        DisposeRecord(defs, buffer);
        EXPECT_EQ(mac::LiveHandleCount(), live);
    }
    EXPECT_TRUE(succeeded);
    mac::DisposeHandle(h);
    mac::DisposeHandle(defs);
    mac::DisposeHandle(sub);
}

// A record of a longint, an alpha, a real, a text and a boolean laid out as
// packing writes it, the text's value outside when given; outsideType: the
// fourth entry's type (another with its value outside).
ImageBytes PackedLayoutImage(const std::string& alpha, const std::string* text,
                             FieldType outsideType = FieldType::text) {
    // The alpha takes its length byte and characters rounded up to even: 2 bytes when empty or for
    // "a", 6 for "Smith". With "Smith" the real lies at 10, the boolean at 20 and the area ends at
    // 22. The outside value takes no room, so its entry has the same offset as the boolean after
    // it.
    ImageWriter w(false);
    const int32_t alphaAt = 4, realAt = alphaAt + int32_t((alpha.size() + 2) & ~size_t(1)), booleanAt = realAt + 10;
    w.Field(FieldType::longInteger, 0, 0);
    w.Field(FieldType::alpha, 0, int16_t(alphaAt));
    w.Field(FieldType::real, 0, int16_t(realAt));
    w.Field(outsideType, text != nullptr ? 1 : 0, int16_t(booleanAt));
    w.Field(FieldType::boolean, 0, int16_t(booleanAt));
    ImageBytes d(size_t(booleanAt + 2), 0);
    Put32(d, 0, -41, false);
    PutAlpha(d, alphaAt, alpha);
    PutReal(d, realAt, 6.5);
    Put16(d, booleanAt, 1, false);
    w.Data(d);
    if (text != nullptr) w.External(*text);
    return w.Bytes(text != nullptr ? 1 : 0, 0);
}

// An image in packing's own layout unpacks, its size told, to the buffer the
// walk of every other image makes: each entry's words, a value outside and
// nothing left of the blocks a record unloaded before gave up.
TEST(RecordUnpackTest, AnImageInPackingsLayoutUnpacksAsAnyOther) {
    // The offsets are those of a record whose alpha is empty, 2 bytes long; the images shift the
    // later fields by the alpha they hold.
    const Handle defs = MakeDefinitions({{FieldType::longInteger, 0},
                                         {FieldType::alpha, 4},
                                         {FieldType::real, 6},
                                         {FieldType::text, 16},
                                         {FieldType::boolean, 16}},
                                        18);
    const std::string text = "outside", none;
    struct Case {
        std::string alpha;
        const std::string* text;
        bool packs;
    };
    // The last case has a text held outside but empty. It unpacks to the same buffer as the
    // others, though the size told is -1: that is not what packing would write.
    const Case cases[] = {{"", nullptr, true},         {"a", nullptr, true},  {std::string(40, 'q'), nullptr, true},
                          {"Smith", &text, true},       {"Smith", &none, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.alpha.size() << (c.text ? " with a text" : ""));
        const ImageBytes image = PackedLayoutImage(c.alpha, c.text);
        const RecordBlockReuseScope reuse;
        // A record unloaded before gives its blocks, its entries' counts dirty.
        Handle before = 0;
        NewRecordBuffer(defs, &before, false);
        ASSERT_NE(before, 0u);
        RecordBufferHeader bh;
        std::memcpy(&bh, mac::HandleData(before), sizeof bh);
        // Every change count of the old buffer is set to 0xEE before its blocks are given up. If
        // an unpacking takes such a block again and does not clear the counts, they come out as
        // 0xEE in place of the 0 expected below.
        for (int32_t f = 0; f < 5; ++f)
            mac::HandleData(bh.entries)[f * int32_t(sizeof(RecordFieldEntry)) + offsetof(RecordFieldEntry, changeCount)] = 0xEE;
        DisposeRecord(defs, before);
        Handle h = UseImage(image);
        // The image is unpacked twice, each time from a fresh block since unpacking moves the
        // position. The first call asks for the packed size and may judge the layout; the second
        // does not ask and serves as the reference.
        Handle judged = 0;
        int32_t packedSize = 0;
        UnpackRecordImage(defs, &judged, 1, 1, &packedSize);
        mac::DisposeHandle(h);
        h = UseImage(image);
        Handle walked = 0;
        UnpackRecordImage(defs, &walked, 1, 1);
        mac::DisposeHandle(h);
        ASSERT_NE(judged, 0u);
        ASSERT_NE(walked, 0u);
        EXPECT_EQ(packedSize, c.packs ? int32_t(image.size()) : -1);
        RecordBufferHeader a, b;
        std::memcpy(&a, mac::HandleData(judged), sizeof a);
        std::memcpy(&b, mac::HandleData(walked), sizeof b);
        ASSERT_EQ(mac::GetHandleSize(judged), mac::GetHandleSize(walked));
        // Two buffers of one record have handles of their own, so their headers cannot be equal
        // throughout. Only the span from changedA up to serial is compared, and then everything
        // behind the header, whose length was found equal just above.
        EXPECT_EQ(std::memcmp(mac::HandleData(judged) + offsetof(RecordBufferHeader, changedA),
                              mac::HandleData(walked) + offsetof(RecordBufferHeader, changedA),
                              offsetof(RecordBufferHeader, serial) - offsetof(RecordBufferHeader, changedA)),
                  0);
        EXPECT_EQ(std::memcmp(mac::HandleData(judged) + kRecordHeaderSize, mac::HandleData(walked) + kRecordHeaderSize,
                              size_t(mac::GetHandleSize(judged) - kRecordHeaderSize)),
                  0);
        for (int32_t f = 0; f < 5; ++f) {
            SCOPED_TRACE(f + 1);
            RecordFieldEntry x, y;
            std::memcpy(&x, mac::HandleData(a.entries) + f * int32_t(sizeof x), sizeof x);
            std::memcpy(&y, mac::HandleData(b.entries) + f * int32_t(sizeof y), sizeof y);
            EXPECT_EQ(x.type, y.type);
            EXPECT_EQ(x.outOfLine, y.outOfLine);
            EXPECT_EQ(x.offset, y.offset);
            EXPECT_EQ(x.changeCount, 0);
            EXPECT_EQ(y.changeCount, 0);
            // Handles of two buffers differ even when right, so they are compared by being there
            // or not, and then by size and contents.
            EXPECT_EQ(x.handle != 0, y.handle != 0);
            if (x.handle != 0 && y.handle != 0) {
                ASSERT_EQ(mac::GetHandleSize(x.handle), mac::GetHandleSize(y.handle));
                EXPECT_EQ(std::memcmp(mac::HandleData(x.handle), mac::HandleData(y.handle),
                                      size_t(mac::GetHandleSize(x.handle))),
                          0);
            }
        }
        FieldValue v;
        GetRecordFieldValue(defs, judged, 2, &v);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(v.alpha + 1), v.alpha[0]), c.alpha);
        DisposeRecord(defs, judged);
        DisposeRecord(defs, walked);
        CurrentRecordImage() = RecordImageCursor{};
    }
    mac::DisposeHandle(defs);
}

// Only an image packing would write for its definitions as they stand, with
// no value outside and nothing after its data, unpacks as a plain copy; its
// packed size is judged by the same walk (an older picture is packed as a
// picture).
TEST(RecordUnpackTest, OnlyAnImageInPackingsLayoutWithNothingOutsideIsAPlainCopy) {
    // The fourth field lies outside and takes no data, so it shares offset 16 with the fifth. The
    // two types vary by case while the layout stays the same.
    const auto defsOf = [](FieldType outsideType, FieldType last) {
        return MakeDefinitions({{FieldType::longInteger, 0},
                                {FieldType::alpha, 4},
                                {FieldType::real, 6},
                                {outsideType, 16},
                                {last, 16}},
                               18);
    };
    const std::string text = "outside";
    struct Case {
        const char* what;
        std::string alpha;
        const std::string* text = nullptr;
        FieldType defined = FieldType::text;   // the fourth field's definition
        FieldType entry = FieldType::text;     // and its entry's type in the image
        FieldType last = FieldType::boolean;   // the fifth field's definition
        int32_t trailing = 0;                  // bytes after the data area
        bool plain = true;
        bool packs = true;
    };
    // The two answers differ for a value outside: packing would write that image, so its size is
    // told, but a copy of the data area is not enough. An older picture's definition matches an
    // entry of type picture, not one of its own type. In the case with another type the image's
    // last entry is a boolean where a long is defined.
    const Case cases[] = {
        {"no alpha", ""},
        {"an alpha", "Smith"},
        {"a longest alpha", std::string(kMaxAlphaValueLength, 'q')},
        {"a value outside", "Smith", &text, FieldType::text, FieldType::text, FieldType::boolean, 0, false, true},
        {"a byte after the data", "Smith", nullptr, FieldType::text, FieldType::text, FieldType::boolean, 1, false,
         false},
        {"another type defined", "Smith", nullptr, FieldType::text, FieldType::text, FieldType::longInteger, 0, false,
         false},
        {"an older picture as packing writes it", "ab", nullptr, FieldType::olderPicture, FieldType::picture},
        {"an older picture's own type", "ab", nullptr, FieldType::olderPicture, FieldType::olderPicture,
         FieldType::boolean, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Handle defs = defsOf(c.defined, c.last);
        ImageBytes image = PackedLayoutImage(c.alpha, c.text, c.entry);
        image.resize(image.size() + size_t(c.trailing), 0);
        EXPECT_EQ(UnpacksAsPlainCopy(defs, image), c.plain);
        // A table's layout judged once and kept: new definitions are a change of the structure.
        StructureChanged();
        // Asked twice because the first call after a change judges the definitions and the second
        // may answer from what was kept; both must agree with the form that takes no table number.
        for (int32_t asked = 0; asked < 2; ++asked) EXPECT_EQ(UnpacksAsPlainCopy(1, defs, image), c.plain) << asked;
        const Handle h = UseImage(image);
        Handle buffer = 0;
        int32_t packedSize = 0;
        UnpackRecordImage(defs, &buffer, 1, 1, &packedSize);
        mac::DisposeHandle(h);
        CurrentRecordImage() = RecordImageCursor{};
        ASSERT_NE(buffer, 0u);
        EXPECT_EQ(packedSize, c.packs ? int32_t(image.size()) : -1);
        DisposeRecord(defs, buffer);
        mac::DisposeHandle(defs);
    }
    // A field retyped where the definitions lie: its writer moves the epoch, and the table's
    // kept layout is judged again.
    const Handle defs = defsOf(FieldType::text, FieldType::boolean);
    const ImageBytes image = PackedLayoutImage("Smith", nullptr, FieldType::text);
    StructureChanged();
    EXPECT_TRUE(UnpacksAsPlainCopy(1, defs, image));
    // Writes the type into the definition where it lies, so the handle stays the same and nothing
    // but the epoch can tell that the kept layout is out of date. The image still has a boolean as
    // its fifth entry.
    mac::HandleData(defs)[FieldDefinitionOffset(5) + offsetof(FieldDefinition, type)] = uint8_t(FieldType::longInteger);
    StructureChanged();
    EXPECT_FALSE(UnpacksAsPlainCopy(1, defs, image));
    mac::DisposeHandle(defs);

    // Alphas side by side, one of them last: the kept layout answers as the definitions' walk.
    const Handle alphas =
        MakeDefinitions({{FieldType::longInteger, 0}, {FieldType::alpha, 4}, {FieldType::alpha, 6}}, 8);
    struct Shape {
        const char* what;
        std::string first, second;
        int16_t secondAt;
        size_t dataBytes;
        bool plain;
    };
    // The first alpha is at 4. "ab" takes 3 bytes, rounded to 4, so the second belongs at 8 and
    // "xyz" fills 8 to 12. At 10 there is a hole of two bytes, with 14 bytes of data two are left
    // over, and with 10 the last alpha is cut off.
    const Shape shapes[] = {
        {"both empty", "", "", 6, 8, true},
        {"both set", "ab", "xyz", 8, 12, true},
        {"the second not where the first ends", "ab", "xyz", 10, 14, false},
        {"bytes after the last alpha", "ab", "xyz", 8, 14, false},
        {"the last alpha past the data", "ab", "xyz", 8, 10, false},
    };
    StructureChanged();
    for (const Shape& c : shapes) {
        SCOPED_TRACE(c.what);
        ImageWriter w(false);
        w.Field(FieldType::longInteger, 0, 0);
        w.Field(FieldType::alpha, 0, 4);
        w.Field(FieldType::alpha, 0, c.secondAt);
        // Made long enough for the second alpha first and cut to the case's size afterwards, as
        // writing it straight into the shortest area, 10 bytes, would run past the vector.
        ImageBytes d(std::max(c.dataBytes, size_t(c.secondAt) + 1 + c.second.size()), 0);
        Put32(d, 0, 7, false);
        PutAlpha(d, 4, c.first);
        PutAlpha(d, c.secondAt, c.second);
        d.resize(c.dataBytes);
        w.Data(d);
        const ImageBytes image = w.Bytes(0, 0);
        EXPECT_EQ(UnpacksAsPlainCopy(alphas, image), c.plain);
        EXPECT_EQ(UnpacksAsPlainCopy(1, alphas, image), c.plain);
    }
    mac::DisposeHandle(alphas);

    // A header packing never writes, each of its words in turn: the kept layout refuses it as
    // the definitions' walk does.
    const Handle plain = defsOf(FieldType::text, FieldType::boolean);
    struct Header {
        const char* what;
        size_t at;
        uint8_t byte;
    };
    // Each byte belongs to a little-endian word: the marker at 0, the data size at 2, the field
    // count at 4. So 0x80 at 3 sets the size's sign, and 1 at 5 turns 5 fields into 261. Bytes 6
    // and 7 stand alone, the first telling of values outside.
    const Header headers[] = {
        {"another marker", 0, 2},     {"a negative data size", 3, 0x80}, {"a field less", 4, 4},
        {"a field more", 4, 6},       {"a count past the fields", 5, 1}, {"a value outside told", 6, 1},
        {"the reserved byte set", 7, 1},
    };
    StructureChanged();
    const ImageBytes model = PackedLayoutImage("Smith", nullptr, FieldType::text);
    // The untouched model must pass before anything is changed. It shows that each refusal below
    // comes from the one byte altered, and it leaves a kept layout for the changed images to be
    // judged against.
    ASSERT_TRUE(UnpacksAsPlainCopy(1, plain, model));
    for (const Header& c : headers) {
        SCOPED_TRACE(c.what);
        ImageBytes image = model;
        image[c.at] = c.byte;
        EXPECT_FALSE(UnpacksAsPlainCopy(plain, image));
        EXPECT_FALSE(UnpacksAsPlainCopy(1, plain, image));
    }
    // Any byte of any field's entry changed, in either run of the kept layout: refused as the
    // definitions' walk refuses it.
    for (size_t at = kImageHeaderSize; at < kImageHeaderSize + 5 * size_t(kImageEntrySize); ++at) {
        // The lowest and the highest bit of each of the 20 entry bytes, 40 images in all, so a
        // comparison that masked off part of a word or skipped an entry would accept one of them.
        for (const uint8_t flip : {uint8_t(0x01), uint8_t(0x80)}) {
            SCOPED_TRACE(testing::Message() << "entry byte " << at << " flipped by " << int(flip));
            ImageBytes image = model;
            image[at] ^= flip;
            EXPECT_FALSE(UnpacksAsPlainCopy(plain, image));
            EXPECT_FALSE(UnpacksAsPlainCopy(1, plain, image));
        }
    }
    mac::DisposeHandle(plain);
}

TEST(RecordUnpackTest, OddPositionsReadAlike) {
    const ImageBytes image = MainImage(false);
    ImageBytes shifted(1, 0xAA);
    shifted.insert(shifted.end(), image.begin(), image.end());
    const Handle h = UseImage(shifted);
    // The image begins one byte later than the prefix ends, which puts every word and long of it
    // at the other parity. The position afterwards must be the end of the shifted bytes, so
    // exactly the image was consumed.
    CurrentRecordImage().position = kRecordImagePrefix + 1;
    Handle buffer = 0;
    UnpackRecordImage(0, &buffer, 1, 1);
    ASSERT_NE(buffer, 0u);
    FieldValue v;
    GetRecordFieldValue(kHeldTypes, buffer, 8, &v);
    EXPECT_EQ(v.number, 40000);
    EXPECT_EQ(CurrentRecordImage().position, int32_t(shifted.size()) + kRecordImagePrefix);
    DisposeRecord(0, buffer);
    mac::DisposeHandle(h);
}

TEST(RecordUnpackTest, ReadImageBytesStopsAtTheEnd) {
    const Handle h = UseImage({1, 2, 3, 4});
    uint8_t out[4] = {};
    EXPECT_TRUE(ReadImageBytes(out, 3));
    // One byte is left and two are asked for. The refusal must take nothing, not even the byte
    // that is there: the position stays at 3, and the last read still gets the 4. A negative count
    // is refused the same way.
    EXPECT_FALSE(ReadImageBytes(out, 2));
    EXPECT_EQ(RecordErrors().dataFileError, kDamagedRecord);
    EXPECT_EQ(CurrentRecordImage().position, kRecordImagePrefix + 3);
    EXPECT_FALSE(ReadImageBytes(out, -1));
    EXPECT_TRUE(ReadImageBytes(out, 1));
    EXPECT_EQ(out[0], 4);
    mac::DisposeHandle(h);
}

TEST(RecordUnpackTest, EstimateCountsEachType) {
    const Handle defs = MakeDefinitions({{FieldType::alpha, 0},
                                         {FieldType::real, 0},
                                         {FieldType::text, 0},
                                         {FieldType::picture, 0},
                                         {FieldType::date, 0},
                                         {FieldType::subtable, 0},
                                         {FieldType::longInteger, 0},
                                         {FieldType::number8, 0}},
                                        0);
    // The sum is 8 for the header, 4 for each of the eight entries, then one figure per field in
    // the order defined: 2, 10, 4, 0, 6, 10, 4 and 10, together 86. Without definitions the
    // header's 8 bytes are all that remains.
    EXPECT_EQ(EstimatePackedRecordSize(defs), 8 + 4 * 8 + 2 + 10 + 4 + 0 + 6 + 10 + 4 + 10);
    EXPECT_EQ(EstimatePackedRecordSize(0), 8);
    mac::DisposeHandle(defs);
}

}  // namespace
