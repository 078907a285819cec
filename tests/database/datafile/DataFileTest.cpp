// The data file and its segments on disk: the new file's layout, segment
// files, names and numbers, the header checks, the other byte order, closing
// states, and power cuts at every write of the operations that change the
// file's structure.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "database/datafile/DataFileHeader.h"
#include "database/datafile/DataFileLink.h"
#include "database/datafile/DataSegments.h"
#include "database/datafile/NewDataFile.h"
#include "database/datafile/OpenDataFile.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/ResourceValues.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/index/IndexAccess.h"
#include "language/values/ByteSwapTemplates.h"
#include "platform/toolbox/BitOrder.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "tests/support/DataFileWorld.h"
#include "tests/support/TempFolder.h"

using namespace datafile;
using test_support::DataFileWorld;

namespace {

using Bytes = std::vector<uint8_t>;

// These readers check no bounds, so a test makes sure of the file's size before it reads at a
// fixed offset.
uint32_t LE32(const Bytes& b, size_t at) { return mac::LoadLE32(b.data() + at); }
uint16_t LE16(const Bytes& b, size_t at) { return mac::LoadLE16(b.data() + at); }
// page is the byte offset of the bitmap within the file, and bit is the number of the block
// counted from the start of that bitmap.
bool Bit(const Bytes& b, size_t page, uint32_t bit) { return mac::TestBitLsbFirst(b.data() + page, bit); }

class DataFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(world.Ok());
        SetDataPrefsDocumentMaker(test_support::MakePlainPrefs);
    }

    // Creates Base.Q7D with n segments (laid out as growth lays them out).
    void CreateWithSegments(int32_t n) {
        ASSERT_EQ(world.Create(dataPath), 0);
        // Creating the file already made segment 1, so the loop starts at 2: n = 3 adds two
        // segments. This call takes no arguments and returns an error code, unlike the
        // three-argument AddDataSegment used further down, which returns true or false.
        for (int32_t i = 2; i <= n; ++i) ASSERT_EQ(::AddDataSegment(), 0) << i;
    }

    // Reads the structure back as a fresh process would: header, segments.
    int16_t ReadBack() {
        // The state in memory is dropped first, so what follows comes from the disk alone. The
        // header has to be read before the segments, since it holds their count and the address of
        // their table. The first error ends the reading, and on success the file stays open for
        // the caller to inspect and close.
        world.Close();
        if (int16_t err = OpenDataFork(dataPath); err != 0) return err;
        if (int16_t err = ReadDataFileHeader(TheDataFile().currentDataFile); err != 0) return err;
        bool located = false, relinked = false;
        return OpenDataSegments(false, &located, &relinked);
    }

    // Declared before dataPath, which is built from it.
    DataFileWorld world;
    std::string dataPath = world.Path("Base.Q7D");
};

}  // namespace

TEST_F(DataFileTest, NewDataFileHasItsLayout) {
    ASSERT_EQ(world.Create(dataPath), 0);
    world.Close();
    const Bytes file = ReadWholeBytes(dataPath);
    ASSERT_GE(file.size(), 18432u);
    EXPECT_EQ(LE32(file, 0), 0xFEFFFFFFu);
    EXPECT_EQ(file[4], 0);
    EXPECT_EQ(int16_t(LE16(file, 6)), -1);
    // The header's addresses follow one another in the file: the bitmap at 17024, the segment
    // record 512 bytes on at 17536, the table directory at 17920, and the used end 128 bytes after
    // that at 18048.
    EXPECT_EQ(LE32(file, 8), 17920u);
    EXPECT_EQ(LE32(file, 12), 1u);
    EXPECT_EQ(LE32(file, 16), 17536u);
    EXPECT_EQ(LE16(file, 20), 1);
    EXPECT_EQ(LE16(file, 22), 3);
    EXPECT_EQ(int32_t(LE32(file, 28)), -1);
    EXPECT_EQ(LE32(file, 640), 17024u);
    // One bit stands for a block of 128 bytes. The used 18048 bytes make 141 blocks, so bits 0 to
    // 140 are set and bit 141 is the first free one.
    for (uint32_t block = 0; block < 18048 / 128; ++block) EXPECT_TRUE(Bit(file, 17024, block)) << block;
    EXPECT_FALSE(Bit(file, 17024, 18048 / 128));
    EXPECT_EQ(LE32(file, 17536), 18048u);  // segment 1's used size
    EXPECT_EQ(LE32(file, 17536 + 300), 128u);
    EXPECT_EQ(LE16(file, 17536 + 304), 7);
    EXPECT_EQ(file[17920 + 27], 1);
    EXPECT_EQ(int32_t(LE32(file, 17920 + 2)), -1);
    // The computed layout has to agree with the addresses just read from the file.
    const NewDataFileLayout layout = NewDataFileLayoutFor(128, 1);
    EXPECT_EQ(layout.bitmapListAt, 640);
    EXPECT_EQ(layout.usedSize, 18048);
    EXPECT_EQ(IsCurrentDataFile(dataPath), 0);
    EXPECT_EQ(world.Open(dataPath), 0);
}

// Whether a segment can be written is what it was opened for: nothing of
// the file is read and written back to find out.
TEST_F(DataFileTest, WritabilityIsTheOpeningsPermission) {
    ASSERT_EQ(world.Create(dataPath), 0);
    world.Close();
    const Bytes before = ReadWholeBytes(dataPath);
    // Both permissions are tried on the same file, so only the way it was opened can make the
    // answers differ.
    for (const int8_t permission : {mac::fsRdWrPerm, mac::fsRdPerm}) {
        int16_t ref = 0;
        ASSERT_EQ(mac::OpenFileByPath(dataPath.c_str(), permission, &ref), mac::noErr);
        // Writes fail while this object lives. A check that tried a write would then report the
        // file opened for reading and writing as not writable.
        mac::ScopedFileCallFailure noWrite(mac::FileCallKind::kWrite, 1, mac::ioErr, 100);
        EXPECT_EQ(IsFileNotWritable(ref), permission == mac::fsRdPerm);
        mac::FSClose(ref);
    }
    EXPECT_EQ(ReadWholeBytes(dataPath), before);
}

TEST_F(DataFileTest, SecondSegmentFileAndNames) {
    CreateWithSegments(3);
    world.Close();
    const Bytes second = ReadWholeBytes(world.Path("Base.Q7S"));
    ASSERT_GE(second.size(), 18432u);
    // A segment file begins with its own number in two bytes; opening compares it with the
    // segment's place in the table.
    EXPECT_EQ(LE16(second, 0), 2);
    // The entry is the bitmap's address 16896 plus 1.
    EXPECT_EQ(LE32(second, 512), 16897u);
    // Blocks 0 to 136 are 137 blocks of 128 bytes, which ends the used part at 17536: the bitmap's
    // 512 bytes from 16896 and one more block at 17408.
    for (uint32_t block = 0; block <= 136; ++block) EXPECT_TRUE(Bit(second, 16896, block)) << block;
    EXPECT_FALSE(Bit(second, 16896, 137));
    EXPECT_EQ(LE32(second, 17408), 0u);
    const Bytes third = ReadWholeBytes(world.Path("Base2.Q7S"));
    ASSERT_GE(third.size(), 2u);
    EXPECT_EQ(LE16(third, 0), 3);
    EXPECT_EQ(world.Open(dataPath), 0);
    EXPECT_EQ(TheDataFile().segments.size(), 3u);
    // The next name skips a file that is in the way.
    ASSERT_TRUE(WriteWholeFile(world.Path("Base3.Q7S"), std::string("taken")));
    std::string next;
    // With three segments the next name in turn would be Base3.Q7S, which the file just written
    // occupies, so the number goes up by one more.
    ASSERT_EQ(NextSegmentFileName(3, &next), 0);
    EXPECT_EQ(next, world.Path("Base4.Q7S"));
}

TEST_F(DataFileTest, RemovingASegmentRenumbersTheOnesAfterIt) {
    ASSERT_EQ(world.Create(dataPath), 0);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(AddDataSegment(true, 0, true));
    // The paths are taken before the removal, because the entries after segment 2 move down and
    // EntryPath(3) would then name the former fourth file.
    const std::string third = EntryPath(3), fourth = EntryPath(4);
    EXPECT_FALSE(RemoveDataSegment(false, 1));  // in use
    ASSERT_TRUE(RemoveDataSegment(true, 2));
    EXPECT_EQ(TheDataFile().segments.size(), 3u);
    // The files keep their names; only the number stored at their start changes, 3 to 2 and 4 to
    // 3. Without that, the next open would refuse them for a wrong segment number.
    EXPECT_EQ(LE16(ReadWholeBytes(third), 0), 2);
    EXPECT_EQ(LE16(ReadWholeBytes(fourth), 0), 3);
    // There is no segment 9, so nothing is removed.
    EXPECT_FALSE(RemoveDataSegment(false, 9));
}

TEST_F(DataFileTest, DamagedHeadersAndSegmentsAreRefused) {
    CreateWithSegments(2);
    world.Close();
    const Bytes good = ReadWholeBytes(dataPath);
    // Each case overwrites four header bytes at one offset: 0 the signature, 8 the table
    // directory's address, 12 the segment count, 16 the segment table's address, 24 the size of
    // the preferences.
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
        int16_t error;
    } cases[] = {
        {"65 segments", 12, 65, kNotADataFile},
        {"no segment", 12, 0, kNotADataFile},
        {"signature of 0", 0, 0, kNotADataFile},
        {"segment table past the end", 16, 0x7FFFFF00, kNotADataFile},
        {"table of tables past the end", 8, 0x7FFFFF00, kNotADataFile},
        {"huge preferences", 24, 0x7FFFFFFF, kNotADataFile},
    };
    for (const Case& c : cases) {
        // Every round starts from the good bytes, so the damages don't add up.
        Bytes bad = good;
        mac::StoreLE32(bad.data() + c.at, c.value);
        // A new file holds -1 as the address of the preferences. The huge size gets a real
        // address, 18048, so that it is the size which is refused.
        if (c.at == 24) mac::StoreLE32(bad.data() + 28, 18048);
        ASSERT_TRUE(WriteWholeFile(dataPath, bad));
        EXPECT_EQ(world.Open(dataPath), c.error) << c.what;
        // A refused open must leave no segments behind in memory, or the next open would meet
        // them.
        EXPECT_TRUE(TheDataFile().segments.empty()) << c.what;
    }
    ASSERT_TRUE(WriteWholeFile(dataPath, good));
    // A second segment that carries another number.
    Bytes second = ReadWholeBytes(world.Path("Base.Q7S"));
    // The second file carries 5 where its place in the table calls for 2.
    mac::StoreLE16(second.data(), 5);
    ASSERT_TRUE(WriteWholeFile(world.Path("Base.Q7S"), second));
    EXPECT_EQ(world.Open(dataPath), kWrongSegmentNumber);
    // Missing, with no one to ask: 3.
    std::remove(world.Path("Base.Q7S").c_str());
    EXPECT_EQ(world.Open(dataPath), kMissingSegment);
}

TEST_F(DataFileTest, AStoredSegmentPathNamingTheDataFileOrStructureIsRefused) {
    CreateWithSegments(2);
    // Neither file may serve as a segment: writing segment data into one would destroy the
    // database's own data or its structure.
    for (const std::string& target : {dataPath, DataFileWorld::StructurePathText()}) {
        SetEntryPath(2, target);
        ASSERT_EQ(WriteSegmentTable(2), 0);
        world.Close();
        EXPECT_EQ(world.Open(dataPath), kWrongSegmentNumber) << target;
        // Put the right path back through the bytes of the stored table.
        ASSERT_EQ(OpenDataFork(dataPath), 0);
        // Only the header is read here, not the segments, because opening the segments is just
        // what the bad path makes fail.
        ASSERT_EQ(ReadDataFileHeader(TheDataFile().currentDataFile), 0);
        Bytes file = ReadWholeBytes(dataPath);
        // The address is taken from the header now, as rewriting the table may have moved it, and
        // before the close, as HeaderLong reads the header in memory.
        const uint32_t table = uint32_t(HeaderLong(kHeaderSegmentTable));
        world.Close();
        const std::string right = world.Path("Base.Q7S");
        // Segment 2 is the second descriptor, one descriptor size into the table. Its path is a
        // length byte and characters, so bytes left over from a longer path don't matter.
        uint8_t* path = file.data() + table + kSegmentDescriptorSize + kDescriptorPathOffset;
        path[0] = uint8_t(right.size());
        std::memcpy(path + 1, right.data(), right.size());
        ASSERT_TRUE(WriteWholeFile(dataPath, file));
        // That the file opens again shows the path alone was at fault. It also stays open for the
        // next round, which changes the entry in memory.
        ASSERT_EQ(world.Open(dataPath), 0);
    }
}

TEST_F(DataFileTest, OtherByteOrderOpensAndIsWrittenBackInItsOrder) {
    ASSERT_EQ(world.Create(dataPath), 0);
    world.Close();
    ASSERT_EQ(world.Open(dataPath), 0);
    uint8_t nativeHeader[64];
    std::memcpy(nativeHeader, TheDataFile().header, 64);
    // Copied out while the file is open, because the handle belongs to the open data file.
    const Bytes nativeTables(mac::HandleData(TheOpenDataFile().tables),
                             mac::HandleData(TheOpenDataFile().tables) + kTableDirectoryHeaderSize);
    world.Close();
    // The same file turned through the templates.
    Bytes file = ReadWholeBytes(dataPath);
    // Each template turns the fields of one structure at its place in the file: the header at 0,
    // the segment record at 17536 and the table directory at 17920.
    ASSERT_EQ(lang::SwapDataToStored(kHeaderTemplate, std::span<uint8_t>(file.data(), 64)), 0);
    ASSERT_EQ(lang::SwapDataToStored(kSegmentRecordTemplate, std::span<uint8_t>(file.data() + 17536, 326)), 0);
    ASSERT_EQ(lang::SwapDataToStored(kTablesTemplate, std::span<uint8_t>(file.data() + 17920, 42)), 0);
    // The bitmap's address at 640 lies outside the three turned ranges, so it is turned by hand.
    mac::StoreBE32(file.data() + 640, 17024);
    ASSERT_TRUE(WriteWholeFile(dataPath, file));
    ASSERT_EQ(mac::LoadBE32(file.data()), 0xFEFFFFFFu);
    ASSERT_EQ(world.Open(dataPath), 0);
    // The file is known to be foreign, yet its header and tables are held in memory in native
    // order, as the comparisons below show. Code that works on them need not care about the file's
    // order.
    EXPECT_FALSE(TheDataFile().native);
    // Alike but for the closing state, which says whether writes are under way.
    nativeHeader[kHeaderClosingState] = TheDataFile().header[kHeaderClosingState];
    EXPECT_EQ(std::memcmp(TheDataFile().header, nativeHeader, 64), 0);
    EXPECT_EQ(std::memcmp(mac::HandleData(TheOpenDataFile().tables), nativeTables.data(), nativeTables.size()), 0);
    // A change goes back in the file's own order.
    TheDataFile().header[kHeaderClosingState] = 2;
    // The state is a single byte, so the signature and the address at 8 are what show the order in
    // which the header was written.
    ASSERT_EQ(WriteDataFileHeader(), 0);
    world.Close();
    const Bytes after = ReadWholeBytes(dataPath);
    EXPECT_EQ(mac::LoadBE32(after.data()), 0xFEFFFFFFu);
    EXPECT_EQ(mac::LoadBE32(after.data() + 8), 17920u);
    EXPECT_EQ(after[4], 2);
    // Its segment table rewritten is in its order too.
    ASSERT_EQ(world.Open(dataPath), 0);
    ASSERT_EQ(WriteSegmentTable(1), 0);
    world.Close();
    ASSERT_EQ(OpenDataFork(dataPath), 0);
    // The rewritten table may lie at a new address, so that is looked up in the header. The block
    // size 128 at offset 300 is then read as big-endian.
    ASSERT_EQ(ReadDataFileHeader(TheDataFile().currentDataFile), 0);
    const uint32_t table = uint32_t(HeaderLong(kHeaderSegmentTable));
    world.Close();
    EXPECT_EQ(mac::LoadBE32(ReadWholeBytes(dataPath).data() + table + 300), 128u);
}

TEST_F(DataFileTest, ClosingStates) {
    ASSERT_EQ(world.Create(dataPath), 0);
    // One index record after the used end, for state 3.
    TheOpenDataFile().open = false;
    world.Close();
    Bytes file = ReadWholeBytes(dataPath);
    // The directory is made to list one index whose record lies at 18048, just past the used end
    // of a new file.
    mac::StoreLE16(file.data() + 17920 + kTablesIndexCount, 1);
    mac::StoreLE32(file.data() + 17920 + kTablesIndexTable, 18048);
    file[18048 + kIndexKindOffset] = 1;
    std::memset(file.data() + 18048 + 4, 0xFF, 8);  // an empty index: no root, no free page
    const Bytes base = file;
    // Expected results by closing state and index kind: the error, the index number handed back,
    // and whether the file is marked as closed again. Only state 3 with kind 1 reports the index;
    // with kind 5 the same state yields -1.
    struct Case {
        uint8_t state;
        uint8_t kind;
        int16_t error;
        int16_t index;
        bool cleared;
    } cases[] = {
        {2, 1, 0, -1, true},
        {3, 1, 0, 1, true},
        {3, 5, 0, -1, true},
        {1, 1, kClosingStop, -1, false},
        {4, 1, kClosingStop, -1, false},
        {5, 1, kClosingStop, -1, false},
        {8, 1, 0, -1, true},
        // Left during a flush: the redo file (none here) is dropped.
        {6, 1, 0, -1, true},
        {7, 1, 0, -1, true},
    };
    for (const Case& c : cases) {
        file = base;
        file[4] = c.state;
        // The two bytes at offset 6 name index 1 in every case, so a result of -1 shows that the
        // opening chose not to report it.
        mac::StoreLE16(file.data() + 6, 1);
        file[18048 + kIndexKindOffset] = c.kind;
        ASSERT_TRUE(WriteWholeFile(dataPath, file));
        int16_t index = -1;
        EXPECT_EQ(world.Open(dataPath, &index), c.error) << int(c.state);
        EXPECT_EQ(index, c.index) << int(c.state);
        world.Close();
        const Bytes after = ReadWholeBytes(dataPath);
        // A refused file keeps its state, so a later open is stopped in the same way. An accepted
        // one goes back to 0, with -1 as its index number.
        EXPECT_EQ(after[4], c.cleared ? 0 : c.state) << int(c.state);
        if (c.cleared) {
            EXPECT_EQ(int16_t(LE16(after, 6)), -1) << int(c.state);
        }
    }
}

TEST_F(DataFileTest, IndexRecordsAreResetWhenRead) {
    ASSERT_EQ(world.Create(dataPath), 0);
    world.Close();
    Bytes file = ReadWholeBytes(dataPath);
    mac::StoreLE16(file.data() + 17920 + kTablesIndexCount, 1);
    mac::StoreLE32(file.data() + 17920 + kTablesIndexTable, 18048);
    // The index record is written straight into the bytes, with marks that an earlier session
    // could have left set.
    uint8_t* r = file.data() + 18048;
    mac::StoreLE32(r + 4, 0xFFFFFFFF);  // no root, no free page
    mac::StoreLE32(r + 8, 0xFFFFFFFF);
    r[12] = 9;
    r[13] = 16;
    mac::StoreLE32(r + 18, 7);
    mac::StoreLE32(r + 22, 8);
    r[26] = 0xFF;
    r[27] = 3;
    mac::StoreLE16(r + 30, 2);  // the table of the field path
    ASSERT_TRUE(WriteWholeFile(dataPath, file));
    ASSERT_EQ(world.Open(dataPath), 0);
    // The engine's index table holds it, its use mark and marks cleared and
    // its capacity raised.
    ASSERT_EQ(IndexCount(), 1);
    const IndexEntry& read = *GetIndexEntry(1);
    EXPECT_EQ(read.keyType, 9);
    EXPECT_EQ(read.useMark, 0);
    EXPECT_EQ(read.flags, 0);
    // The record stores 16 at offset 13, and reading raises it to 32.
    EXPECT_EQ(read.half, 32);
    EXPECT_EQ(read.damaged, 0);
    EXPECT_EQ(read.path.Table(), 2);
    // An index count that does not fit the file is refused.
    world.Close();
    // The record's fields reach at least to offset 32, so 30000 of them need 960000 bytes or more,
    // far past the end of this file.
    mac::StoreLE16(file.data() + 17920 + kTablesIndexCount, 30000);
    ASSERT_TRUE(WriteWholeFile(dataPath, file));
    EXPECT_EQ(world.Open(dataPath), kNotADataFile);
}

TEST_F(DataFileTest, SegmentLimitsAreMegabytesInSixtyFourBits) {
    auto limit = [](const char* text, int32_t used, int32_t* out) {
        uint8_t pascal[256];
        pascal[0] = uint8_t(std::strlen(text));
        std::memcpy(pascal + 1, text, pascal[0]);
        return SegmentLimitFromText(pascal, used, out);
    };
    int32_t out = -1;
    // Zero stays zero even with 20000 bytes in use; it is not raised as a limit that is too small
    // would be.
    EXPECT_TRUE(limit("0", 20000, &out));
    EXPECT_EQ(out, 0);
    EXPECT_TRUE(limit("12", 20000, &out));
    EXPECT_EQ(out, 12 << 20);
    // One megabyte is less than the 2097152 bytes in use, so the limit becomes the used size plus
    // 1024, which is 2098176.
    EXPECT_TRUE(limit("1", 2 << 20, &out));
    EXPECT_EQ(out, (2 << 20) + 1024);
    // Only the digits count: the sign, the space and the letters are skipped, and 1 and 0 together
    // read as 10.
    EXPECT_TRUE(limit("-1 0 MB", 0, &out));
    EXPECT_EQ(out, 10 << 20);
    // 2047 << 20 is 2146435072, which still fits in a signed 32-bit number. 4096 << 20 is 2 to the
    // power of 32 and would wrap to 0 in 32 bits, passing for a valid limit.
    EXPECT_TRUE(limit("2047", 0, &out));
    EXPECT_FALSE(limit("4096", 0, &out));
    EXPECT_FALSE(limit("99999999999", 0, &out));
}

// ---- power cuts

TEST_F(DataFileTest, CreatingIsNeverMisreadAfterACutAtAnyWrite) {
    // Each round cuts the creation one write later than the round before, starting again without a
    // file. A cut before the file exists gives fnfErr, a cut halfway has to leave something that
    // is refused, and an accepted file must have its one segment.
    for (int32_t n = 1; n <= 24; ++n) {
        std::remove(dataPath.c_str());
        ASSERT_TRUE(test_support::CutAtWrite(n, [&] { world.Create(dataPath); }));
        const int16_t err = world.Open(dataPath);
        // Either a whole new file or one that is refused as no data file.
        EXPECT_TRUE(err == 0 || err == kNotADataFile || err == mac::fnfErr) << n << ": " << err;
        if (err == 0) {
            EXPECT_EQ(TheDataFile().segments.size(), 1u);
        }
        world.Close();
    }
}

TEST_F(DataFileTest, AddingASegmentIsOldOrNewAfterACutAtAnyWrite) {
    ASSERT_EQ(world.Create(dataPath), 0);
    world.Close();
    const Bytes before = ReadWholeBytes(dataPath);
    for (int32_t n = 1; n <= 16; ++n) {
        // Both files go back to the state before the addition. A Base.Q7S left from the last round
        // would be in the way and push the new segment to another name.
        ASSERT_TRUE(WriteWholeFile(dataPath, before));
        std::remove(world.Path("Base.Q7S").c_str());
        ASSERT_EQ(world.Open(dataPath), 0);
        ASSERT_TRUE(test_support::CutAtWrite(n, [] { ::AddDataSegment(); }));
        // An error is not accepted here, whichever write was cut: the old file was good, so the
        // result must open with either one segment or two.
        const int16_t err = ReadBack();
        ASSERT_EQ(err, 0) << n;
        const size_t count = TheDataFile().segments.size();
        EXPECT_TRUE(count == 1 || count == 2) << n;
        world.Close();
    }
}

TEST_F(DataFileTest, RewritingTheSegmentTableIsOldOrNewAfterACutAtAnyWrite) {
    CreateWithSegments(2);
    world.Close();
    const Bytes before = ReadWholeBytes(dataPath);
    for (int32_t n = 1; n <= 8; ++n) {
        ASSERT_TRUE(WriteWholeFile(dataPath, before));
        ASSERT_EQ(world.Open(dataPath), 0);
        // The old limit is 0 and the new one 5 << 20, which is 5242880; any other value after the
        // cut would come from a half-written table.
        TheDataFile().segments[1].value3 = 5 << 20;
        ASSERT_TRUE(test_support::CutAtWrite(n, [] { WriteSegmentTable(2); }));
        ASSERT_EQ(ReadBack(), 0) << n;
        const int32_t limit = TheDataFile().segments[1].value3;
        EXPECT_TRUE(limit == 0 || limit == (5 << 20)) << n << ": " << limit;
        world.Close();
    }
}

// ---- older files, relinked segments, the choice of a data file

namespace {

// A version-0 data file: one table of three record slots whose address
// page holds 4-byte addresses: a record, a free slot and an unreadable one.
Bytes VersionZeroFile(const Bytes& fresh) {
    // Builds on a new file of the current version, whose bytes up to 18048 keep their places; the
    // old table's parts are put behind them.
    Bytes file = fresh;
    mac::StoreLE16(file.data() + kHeaderVersion, 0);
    uint8_t* tables = file.data() + 17920;
    mac::StoreLE16(tables, 1);
    uint8_t* entry = tables + kTableDirectoryHeaderSize;
    // In the table's entry, offset 10 holds the number of record slots, 14 the address of the list
    // of address pages, and 22 the head of the free record numbers.
    mac::StoreLE32(entry + 10, 3);
    mac::StoreLE32(entry + 14, 18048);
    mac::StoreLE32(entry + 18, 1);
    mac::StoreLE32(entry + 22, 17000000);
    // The list at 18048 leads to the address page at 18176. Its three slots hold 18304 for the
    // record, 0 for the free slot, and an address far past the end of the file.
    mac::StoreLE32(file.data() + 18048, 18176);
    mac::StoreLE32(file.data() + 18176, 18304);
    mac::StoreLE32(file.data() + 18180, 0);
    mac::StoreLE32(file.data() + 18184, 0x7FFFFF00);
    mac::StoreLE16(file.data() + 18304, 0x4444);
    // The record's length is 100 bytes, stored at offset 10 of a 14-byte record header.
    mac::StoreLE32(file.data() + 18304 + 10, 100);
    // The parts added take blocks 141 to 143, since 141 * 128 is 18048 and 144 * 128 is 18432.
    // They must be marked as used, or the conversion could be given their space for its new page.
    for (uint32_t block = 141; block < 144; ++block) mac::SetBitLsbFirst(file.data() + 17024, block);
    return file;
}

// The converted table's first page, as the file holds it.
Bytes ConvertedPage(const Bytes& file) {
    // Follows the same links as a reader of the file: header, table directory, list of pages,
    // first page. The 24 bytes are three slots of 8. An empty result means that the page would run
    // past the end of the file.
    const uint32_t tables = mac::LoadLE32(file.data() + kHeaderTables);
    const uint32_t directory = mac::LoadLE32(file.data() + tables + kTableDirectoryHeaderSize + 14);
    const uint32_t page = mac::LoadLE32(file.data() + directory);
    if (page + 24 > file.size()) return {};
    return Bytes(file.begin() + page, file.begin() + page + 24);
}

}  // namespace

TEST_F(DataFileTest, VersionZeroAddressTablesAreConvertedNewPageFirst) {
    ASSERT_EQ(world.Create(dataPath), 0);
    world.Close();
    const Bytes old = VersionZeroFile(ReadWholeBytes(dataPath));
    ASSERT_TRUE(WriteWholeFile(dataPath, old));
    // Refused while the conversion is not confirmed.
    EXPECT_EQ(world.Open(dataPath), kNotADataFile);
    // Only version 0 is confirmed. The hooks stay set, so the opens after the cuts below convert
    // without further preparation.
    DataFileOpenHooks hooks;
    hooks.confirmConversion = [](int16_t version) { return version == 0; };
    SetDataFileOpenHooks(hooks);
    bool rebuild = false;
    int16_t index = -1;
    // Called directly and not through world.Open, because the test needs the rebuild flag that the
    // conversion sets.
    ASSERT_EQ(OpenDataFile(dataPath, &rebuild, &index), 0);
    EXPECT_TRUE(rebuild);
    world.Close();
    const Bytes file = ReadWholeBytes(dataPath);
    EXPECT_EQ(LE16(file, kHeaderVersion), 3);
    const Bytes page = ConvertedPage(file);
    ASSERT_EQ(page.size(), 24u);
    EXPECT_EQ(LE32(page, 0), 18304u);
    // A new slot holds the address and the whole length: the 14-byte header and the 100 bytes of
    // data make 114.
    EXPECT_EQ(LE32(page, 4), 114u);
    EXPECT_EQ(LE32(page, 8), 0u);
    EXPECT_EQ(LE32(page, 12), 0u);
    // The unreadable record became the head of the free numbers.
    EXPECT_EQ(LE32(page, 16), ~uint32_t(17000000));
    const uint32_t tables = LE32(file, kHeaderTables);
    // The head of the free numbers is now 2, the third slot counted from 0. That slot keeps the
    // former head, 17000000, with its bits inverted, so the chain of free numbers goes on from
    // there.
    EXPECT_EQ(LE32(file, tables + kTableDirectoryHeaderSize + 22), 2u);

    // Cut at every write, the next open converts the untouched old file.
    for (int32_t n = 1; n <= 16; ++n) {
        ASSERT_TRUE(WriteWholeFile(dataPath, old));
        ASSERT_TRUE(test_support::CutAtWrite(n, [&] { world.Open(dataPath); }));
        world.Close();
        const Bytes cut = ReadWholeBytes(dataPath);
        // Until the header says version 3, the old tables are whole.
        if (LE16(cut, kHeaderVersion) == 0) {
            // The range covers the table directory, the list of pages, the old address page and
            // the record. As long as the version is 0, these are what the next conversion reads,
            // so the new page may not be written over them.
            EXPECT_EQ(Bytes(cut.begin() + 17920, cut.begin() + 18432), Bytes(old.begin() + 17920, old.begin() + 18432))
                << n;
        }
        // A file left marked as being written is recovered, then converted.
        ASSERT_EQ(OpenDataFile(dataPath, &rebuild, &index), 0) << n;
        world.Close();
        // Converting after a cut has to give the very same page as converting without one.
        EXPECT_EQ(ConvertedPage(ReadWholeBytes(dataPath)), page) << n;
    }
}

TEST_F(DataFileTest, ASegmentLocatedByTheUserIsRelinked) {
    CreateWithSegments(2);
    world.Close();
    std::filesystem::rename(world.Path("Base.Q7S"), world.Path("Moved.Q7S"));
    // Static, so that the hook below can use it without a capture.
    static std::string moved;
    moved = world.Path("Moved.Q7S");
    // Starts from the hooks now in force, so only the two that are set here change.
    DataSegmentHooks hooks = GetDataSegmentHooks();
    hooks.interactive = [] { return true; };
    hooks.askFileToOpen = [](uint32_t, std::string* path) {
        *path = moved;
        return true;
    };
    SetDataSegmentHooks(hooks);
    ASSERT_EQ(world.Open(dataPath), 0);
    EXPECT_EQ(EntryPath(2), moved);
    world.Close();
    // With nobody left to ask, the second open can only succeed if the new path was written into
    // the file's segment table.
    hooks.interactive = nullptr;
    hooks.askFileToOpen = nullptr;
    SetDataSegmentHooks(hooks);
    EXPECT_EQ(world.Open(dataPath), 0);
    EXPECT_EQ(EntryPath(2), moved);
}

TEST_F(DataFileTest, TheChoiceCreatesOrOpensButNeverAnArchive) {
    static std::string chosen;
    chosen = world.Path("Chosen.qbk");
    ASSERT_TRUE(WriteWholeFile(chosen, std::string("archive")));
    DataFileOpenHooks open;
    // The returned 2 makes the opening take the path handed back. The answer 3 used further down
    // asks for a new data file instead, whose path comes from the askDataFile hook.
    open.chooseDataFile = [](std::string* path) {
        *path = chosen;
        return int16_t(2);
    };
    SetDataFileOpenHooks(open);
    bool rebuild = false, created = false;
    int16_t index = -1;
    EXPECT_EQ(OpenDataFileForDatabase("Base.Q7D", &rebuild, &index, &created), kNotADataFile);
    EXPECT_FALSE(created);
    open.chooseDataFile = [](std::string*) { return int16_t(3); };
    SetDataFileOpenHooks(open);
    static std::string fresh;
    fresh = world.Path("Fresh.Q7D");
    NewDataFileHooks ask;
    ask.askDataFile = [](std::string* path) {
        *path = fresh;
        return kNewDataFileChosen;
    };
    SetNewDataFileHooks(ask);
    EXPECT_EQ(OpenDataFileForDatabase("Base.Q7D", &rebuild, &index, &created), 0);
    EXPECT_TRUE(created);
    world.Close();
    EXPECT_EQ(IsCurrentDataFile(fresh), 0);
    // The default data file beside the structure is found without a choice.
    open.chooseDataFile = nullptr;
    SetDataFileOpenHooks(open);
    ASSERT_EQ(world.Create(dataPath), 0);
    world.Close();
    // Set to true beforehand, so the check below shows that the opening itself sets it to false.
    created = true;
    EXPECT_EQ(OpenDataFileForDatabase("Base.Q7D", &rebuild, &index, &created), 0);
    EXPECT_FALSE(created);
}

TEST_F(DataFileTest, AfterALogIntegrationTheOpenRestartsOnceOnly) {
    ASSERT_EQ(world.Create(dataPath), 0);
    world.Close();
    Bytes file = ReadWholeBytes(dataPath);
    // State 5 stops an ordinary open, so whether this one goes through depends on the log hook
    // alone.
    file[kHeaderClosingState] = 5;
    static int calls;
    static std::string path;
    path = dataPath;
    // The log hook, the error the open must give, and how often the hook may be called. One call
    // in every case means that the restarted open doesn't try the log again.
    struct Case {
        int16_t (*log)();
        int16_t error;
        int expectedCalls;
    } cases[] = {
        // The log repairs the file: the open starts again and goes through.
        {[] {
             ++calls;
             Bytes fixed = ReadWholeBytes(path);
             fixed[kHeaderClosingState] = 0;
             WriteWholeFile(path, fixed);
             return int16_t(0);
         },
         0, 1},
        // A log that says it worked but did not: one restart, then stop.
        {[] {
             ++calls;
             return int16_t(0);
         },
         kClosingStop, 1},
        {[] {
             // This one error is passed on as it is; any other, such as the 1 in the last case, is
             // reported as kClosingStop.
             ++calls;
             return kLogIntegrationRefused;
         },
         kLogIntegrationRefused, 1},
        {[] {
             ++calls;
             return int16_t(1);
         },
         kClosingStop, 1},
    };
    for (const Case& c : cases) {
        // The damaged bytes are put back each time, since the first hook repairs the file on disk.
        ASSERT_TRUE(WriteWholeFile(dataPath, file));
        calls = 0;
        DataFileOpenHooks hooks;
        hooks.integrateLog = c.log;
        SetDataFileOpenHooks(hooks);
        EXPECT_EQ(world.Open(dataPath), c.error);
        EXPECT_EQ(calls, c.expectedCalls);
        world.Close();
    }
}

namespace {

void RecordDataPath(const std::string& text) {
    // The path is stored as 16-bit units, one for each character, so its size in bytes is twice
    // its length. Widening single chars like this fits plain ASCII paths.
    std::vector<uint16_t> units(text.begin(), text.end());
    ASSERT_EQ(WriteResourceBytes(mac::FourCharCode("DTPT"), -1, units.data(), int32_t(units.size() * 2), true), 0);
}

std::string RecordedDataPath() {
    Handle h = 0;
    // No such resource, or an empty handle, reads as an empty string. Otherwise the handle is a
    // copy that this function owns and disposes of below.
    if (GetResourceCopy(mac::FourCharCode("DTPT"), -1, &h, true) != 0 || h == 0) return {};
    std::string text;
    for (int32_t i = 0; i + 1 < mac::GetHandleSize(h); i += 2) text += char(mac::LoadLE16(mac::HandleData(h) + i));
    mac::DisposeHandle(h);
    return text;
}

}  // namespace

TEST_F(DataFileTest, TheLastDataFileIsRecordedInTheStructureAndLookedForFirst) {
    const std::string other = world.Path("Other.Q7D");
    ASSERT_EQ(world.Create(other), 0);
    world.Close();
    bool rebuild = false, created = false;
    int16_t index = -1;
    // The old relative form, ':' separated.
    RecordDataPath(":Other.Q7D");
    ASSERT_EQ(OpenDataFileForDatabase("Base.Q7D", &rebuild, &index, &created), 0);
    EXPECT_EQ(TheOpenDataFile().path, other);
    // The open also rewrites the record, now as a plain relative name without the leading colon.
    EXPECT_EQ(RecordedDataPath(), "Other.Q7D");
    world.Close();
    // A path naming the structure itself: the default beside it.
    ASSERT_EQ(world.Create(dataPath), 0);
    world.Close();
    RecordDataPath("Base.Q7B");
    // The structure can't be its own data file, so that record is passed over. Other.Q7D still
    // exists but is no longer recorded, and the default name is taken.
    ASSERT_EQ(OpenDataFileForDatabase("Base.Q7D", &rebuild, &index, &created), 0);
    EXPECT_EQ(TheOpenDataFile().path, dataPath);
    EXPECT_EQ(RecordedDataPath(), "Base.Q7D");
}

TEST_F(DataFileTest, ANewDataFileWhosePlaceIsMissingIsAskedForAgain) {
    static int asked;
    static std::string good;
    asked = 0;
    good = dataPath;
    NewDataFileHooks ask;
    // The first answer lies in a folder that doesn't exist and the second is a good path, so a
    // count of 2 shows that exactly one more question was asked.
    ask.askDataFile = [](std::string* path) {
        *path = ++asked == 1 ? good.substr(0, good.rfind('/')) + "/missing/Base.Q7D" : good;
        return kNewDataFileChosen;
    };
    SetNewDataFileHooks(ask);
    EXPECT_EQ(CreateDataFile(false), 0);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(TheOpenDataFile().path, dataPath);
    world.Close();
    // Any other failure ends the creation.
    asked = 0;
    // The answer is now the structure's own path. That failure can't be cured by making a folder,
    // and a single question shows that the creation gives up at once.
    ask.askDataFile = [](std::string* path) {
        ++asked;
        *path = DataFileWorld::StructurePathText();
        return kNewDataFileChosen;
    };
    SetNewDataFileHooks(ask);
    EXPECT_NE(CreateDataFile(false), 0);
    EXPECT_EQ(asked, 1);
    // The hooks outlive the test, so they are emptied here, or a later test would get this answer.
    SetNewDataFileHooks(NewDataFileHooks{});
}

// The widths are in pixels. The whole row has 30 characters and needs 210.
TEST(SegmentRows, LeadingFoldersGiveWayToDotsUntilTheRowFits) {
    const std::string row = "/srv/clinic/data/2026/Base.Q7D";
    // 7 pixels a character by default.
    EXPECT_EQ(FitSegmentRow(row, 7 * int32_t(row.size()), 0, 0, 0), row);
    // Dots in place of "clinic" give 27 characters, which just fill the 189 pixels.
    EXPECT_EQ(FitSegmentRow(row, 7 * 27, 0, 0, 0), "/srv/.../data/2026/Base.Q7D");
    // One character less and "data" has to go too. The row drops to 22 characters, since folders
    // are given up whole.
    EXPECT_EQ(FitSegmentRow(row, 7 * 26, 0, 0, 0), "/srv/.../2026/Base.Q7D");
    // Never less than the first element and the name.
    EXPECT_EQ(FitSegmentRow(row, 7, 0, 0, 0), "/srv/.../Base.Q7D");
    // Without folders there is nothing to leave out, so the name stays whole although it needs 56
    // pixels and has 7.
    EXPECT_EQ(FitSegmentRow("Base.Q7D", 7, 0, 0, 0), "Base.Q7D");
}
