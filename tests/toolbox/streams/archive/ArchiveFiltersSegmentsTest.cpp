// The archive's segment stream over real files: segment sizes, names and
// headers, the checks of foreign or out-of-order segments, a missing segment,
// continuing after a close in either direction, and the naming hook.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/PathText.h"
#include "tests/support/TempFolder.h"
#include "tests/toolbox/streams/archive/ArchiveTestStreams.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VPath.h"
#include "toolbox/streams/archive/VFileStreamCutter.h"

namespace {

using test_support::Native;

constexpr int32_t kMiB = 1048576;

// Turns a native path string into the text type that VFile takes.
VText T(const std::string& s) {
    VText t;
    NativeToPathText(s.c_str(), t);
    return t;
}

std::vector<uint8_t> FileBytes(const std::string& path) {
    std::string s = ReadWholeFile(path);
    return std::vector<uint8_t>(s.begin(), s.end());
}

class ArchiveSegmentsTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(fTemp.Ok()); }
    // The hook is static and would outlive the test that set it, so it is cleared after each one.
    void TearDown() override { VFileStreamCutter::SetMissingSegmentHook(nullptr); }
    std::string P(const std::string& name) const { return fTemp.Join(name); }
    bool Exists(const std::string& name) const { return std::filesystem::exists(P(name)); }
    size_t Size(const std::string& name) const { return size_t(std::filesystem::file_size(P(name))); }

    // Writes the data as one archive; answers the error and the first path.
    int16_t Pack(const std::vector<uint8_t>& data, int32_t segmentSize, size_t piece, std::string* first = nullptr) {
        VFile file(T(P("x.ext")));
        VFileStreamCutter cutter(&file, segmentSize);
        int16_t err = WriteAllAndClose(cutter, data, piece);
        VText path;
        // The path is asked for after closing, because the name depends on the outcome: x.ext if
        // one segment was enough, x.part001.ext otherwise.
        cutter.GetFirstPath(path);
        if (first) *first = Native(path);
        return err;
    }
    std::vector<uint8_t> Unpack(const std::string& name, size_t n, size_t piece, int16_t* error) {
        VFile file(T(P(name)));
        // Reading passes a segment size of 0 for archives of every size in these tests, so the
        // size used for writing need not be known.
        VFileStreamCutter cutter(&file, 0);
        *error = cutter.OpenReading();
        // A failed open returns at once, with nothing to read or close.
        if (*error != kStreamNoErr) return {};
        std::vector<uint8_t> out = ReadInPieces(cutter, n, piece, error);
        cutter.CloseReading();
        return out;
    }

    TempFolder fTemp{"segments"};
};

TEST_F(ArchiveSegmentsTest, ThreeSegmentsWithNamesSizesAndHeaders) {
    std::vector<uint8_t> data = RandomBytes(3000000, 1);
    std::string first;
    ASSERT_EQ(Pack(data, kMiB, 100000, &first), kStreamNoErr);
    EXPECT_EQ(first, P("x.part001.ext"));
    EXPECT_FALSE(Exists("x.ext"));
    // Each segment spends 12 bytes on its header, so the files hold 3000000 + 36 bytes together.
    // Two full segments take 2097152 of them and leave 902884 for the third.
    const std::pair<const char*, size_t> files[] = {
        {"x.part001.ext", 1048576}, {"x.part002.ext", 1048576}, {"x.part003.ext", 902884}};
    uint32_t id = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(Exists(files[i].first)) << files[i].first;
        std::vector<uint8_t> b = FileBytes(P(files[i].first));
        ASSERT_EQ(b.size(), files[i].second);
        EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 4), (std::vector<uint8_t>{0x43, 0x53, 0x46, 0x56}));
        // The id is not known in advance, so it is taken from the first segment. The others must
        // repeat it, while their numbers count up from 1.
        if (i == 0) id = LoadLE32(b, 4);
        EXPECT_EQ(LoadLE32(b, 4), id);
        EXPECT_EQ(LoadLE32(b, 8), i + 1);
    }
    // Read through the first segment, in small pieces and in one read
    // larger than a segment.
    for (size_t piece : {size_t(4093), size_t(3000000)}) {
        int16_t err;
        EXPECT_TRUE(Unpack("x.part001.ext", data.size(), piece, &err) == data);
        EXPECT_EQ(err, kStreamNoErr);
    }
}

TEST_F(ArchiveSegmentsTest, ForeignOrMisnumberedSegmentsGive220) {
    std::vector<uint8_t> data = RandomBytes(2500, 2);
    struct Case {
        const char* what;
        const char* file;
        size_t at;
    };
    // A header holds the tag at offset 0, the id at 4 and the number at 8, each four bytes long.
    // Flipping 0x10 at offset 8 turns segment number 3 into 19.
    const Case cases[] = {
        {"foreign id in segment 2", "x.part002.ext", 5},
        {"number of segment 3", "x.part003.ext", 8},
        {"tag of segment 2", "x.part002.ext", 0},
    };
    for (const Case& c : cases) {
        // The archive is written anew for each case, so the damage of the case before is gone.
        // With 1000 data bytes per segment, 2500 bytes make three segments.
        ASSERT_EQ(Pack(data, 1012, 700), kStreamNoErr);
        std::vector<uint8_t> b = FileBytes(P(c.file));
        b[c.at] ^= 0x10;
        ASSERT_TRUE(WriteWholeFile(P(c.file), b));
        int16_t err;
        std::vector<uint8_t> got = Unpack("x.part001.ext", data.size(), 500, &err);
        EXPECT_EQ(err, kStreamErrDamaged) << c.what;
        // The read must end early and not hand out the full length along with the error.
        EXPECT_LT(got.size(), data.size());
    }
}

TEST_F(ArchiveSegmentsTest, SmallArchivesAndExactBoundaries) {
    // Smaller than a segment: one file under the archive's own name.
    std::vector<uint8_t> small = RandomBytes(1000, 3);
    std::string first;
    ASSERT_EQ(Pack(small, 4096, 1000, &first), kStreamNoErr);
    EXPECT_EQ(first, P("x.ext"));
    // 1000 bytes of data plus the 12-byte header.
    EXPECT_EQ(Size("x.ext"), 1012u);
    EXPECT_FALSE(Exists("x.part001.ext"));
    int16_t err;
    EXPECT_TRUE(Unpack("x.ext", small.size(), 1000, &err) == small);
    EXPECT_EQ(err, kStreamNoErr);

    // Ending exactly at the segment size leaves an empty next segment.
    std::vector<uint8_t> exact = RandomBytes(4096 - 12, 4);
    ASSERT_EQ(Pack(exact, 4096, 333), kStreamNoErr);
    EXPECT_EQ(Size("x.part001.ext"), 4096u);
    // The next segment file is created as soon as the first is full, but no header is written to
    // it until data arrives, so its size is 0.
    EXPECT_EQ(Size("x.part002.ext"), 0u);
    // Reading exactly the stored length must not report an error because of the empty segment that
    // follows.
    EXPECT_TRUE(Unpack("x.part001.ext", exact.size(), 4096, &err) == exact);
    EXPECT_EQ(err, kStreamNoErr);
    // Asking for more runs into the empty segment.
    Unpack("x.part001.ext", exact.size() + 1, 4096, &err);
    EXPECT_EQ(err, kStreamErrEndOfData);
}

// Kept at file level because the hook is a plain function and cannot capture the test's path.
std::string gLocated;
bool LocateSegment(const VString& name, VString& chosen) {
    // The hook is given the bare file name without a folder. Answering false declines, so a
    // request for any other segment would still fail.
    if (Native(name) != "x.part002.ext") return false;
    // The answer is a full path, and neither its name nor its extension has to match the
    // segment's.
    chosen.CopyFrom(T(gLocated));
    return true;
}

TEST_F(ArchiveSegmentsTest, AMissingSegmentIsAskedFor) {
    std::vector<uint8_t> data = RandomBytes(5000, 5);
    ASSERT_EQ(Pack(data, 2048, 5000), kStreamNoErr);
    gLocated = P("moved.bin");
    // 2048-byte segments carry 2036 bytes each, so 5000 bytes make three, and the middle one is
    // moved away.
    std::filesystem::rename(P("x.part002.ext"), gLocated);
    int16_t err;
    Unpack("x.part001.ext", data.size(), 5000, &err);
    EXPECT_EQ(err, kStreamErrMissing);  // headless: cancelled
    VFileStreamCutter::SetMissingSegmentHook(LocateSegment);
    EXPECT_TRUE(Unpack("x.part001.ext", data.size(), 5000, &err) == data);
    EXPECT_EQ(err, kStreamNoErr);
}

TEST_F(ArchiveSegmentsTest, ClosingAndReopeningContinues) {
    std::vector<uint8_t> a = RandomBytes(3000, 6), b = RandomBytes(9000, 7);
    VFile file(T(P("x.ext")));
    {
        VFileStreamCutter cutter(&file, 4096);
        ASSERT_EQ(WriteAllAndClose(cutter, a, 3000), kStreamNoErr);
        // The second writing session goes on in the segment where the first one ended and does not
        // start a new archive.
        ASSERT_EQ(WriteAllAndClose(cutter, b, 1000), kStreamNoErr);
        EXPECT_EQ(cutter.GetSegmentNumber(), 3u);
    }
    // Three headers for 12000 bytes show that closing in between added neither a header nor
    // padding.
    EXPECT_EQ(Size("x.part001.ext") + Size("x.part002.ext") + Size("x.part003.ext"), 12000u + 3 * 12);
    VFile first(T(P("x.part001.ext")));
    VFileStreamCutter cutter(&first, 0);
    // The same cutter is opened once per part, and the second opening continues after the first
    // 3000 bytes. The parts must therefore be read in the order they were written.
    for (const auto& part : {a, b}) {
        ASSERT_EQ(cutter.OpenReading(), kStreamNoErr);
        int16_t err;
        EXPECT_TRUE(ReadInPieces(cutter, part.size(), 777, &err) == part);
        EXPECT_EQ(err, kStreamNoErr);
        EXPECT_EQ(cutter.CloseReading(), kStreamNoErr);
    }
}

int16_t NameByNumber(VString& basePath, VString& baseName, VString& ext, VString& out, int32_t n, bool nameOnly) {
    if (n == 0) {
        // Opened through the first volume: drop its marker.
        for (VString* s : {&basePath, &baseName})
            if (s->GetLength() > 5) s->SubString(1, s->GetLength() - 5);
        // SubString counts from 1 here, and the five characters dropped are those of "-vol1":
        // x-vol1 becomes x. A text of five characters or fewer is left as it is.
        return kStreamNoErr;
    }
    std::string suffix = "-vol" + std::to_string(n);
    // The same hook serves both forms: the bare name, or the path that a file is opened under.
    out.CopyFrom(nameOnly ? baseName : basePath);
    out.AppendCString(suffix.c_str(), kCharSetMac);
    out.AppendString(ext);
    return kStreamNoErr;
}

TEST_F(ArchiveSegmentsTest, NamesFollowTheHookAndTheDefaultSuffix) {
    std::vector<uint8_t> data = RandomBytes(5000, 8);
    {
        VFile file(T(P("x.ext")));
        VFileStreamCutter cutter(&file, 2048);
        cutter.SetNamingHook(NameByNumber);
        ASSERT_EQ(WriteAllAndClose(cutter, data, 5000), kStreamNoErr);
    }
    EXPECT_TRUE(Exists("x-vol1.ext") && Exists("x-vol2.ext") && Exists("x-vol3.ext"));
    {
        VFile file(T(P("x-vol1.ext")));
        VFileStreamCutter cutter(&file, 0);
        // The hook must be set before opening, since it takes the marker off x-vol1 and then
        // builds the names of the volumes that follow.
        cutter.SetNamingHook(NameByNumber);
        ASSERT_EQ(cutter.OpenReading(), kStreamNoErr);
        int16_t err;
        EXPECT_TRUE(ReadInPieces(cutter, data.size(), 5000, &err) == data);
        EXPECT_EQ(err, kStreamNoErr);
        cutter.CloseReading();
    }
    VFile file(T(P("y.QBK")));
    VFileStreamCutter cutter(&file, 0);
    VText out;
    // Names can be asked for without opening anything. The name form carries the number 001, while
    // the path form below is still the file's own path.
    EXPECT_EQ(cutter.GetSegmentName(out, true), kStreamNoErr);
    EXPECT_EQ(Native(out), "y.part001.QBK");
    EXPECT_EQ(cutter.GetSegmentName(out, false), kStreamNoErr);
    EXPECT_EQ(Native(out), P("y.QBK"));

    // 123 segments of 100 bytes: three-digit numbers.
    std::vector<uint8_t> many = RandomBytes(88 * 122 + 10, 9);
    ASSERT_EQ(Pack(many, 100, 1000), kStreamNoErr);
    for (const char* name : {"x.part002.ext", "x.part010.ext", "x.part123.ext"}) EXPECT_TRUE(Exists(name)) << name;
    EXPECT_FALSE(Exists("x.part124.ext"));
    EXPECT_EQ(Size("x.part123.ext"), 22u);
}

TEST_F(ArchiveSegmentsTest, OpeningErrors) {
    // A cutter without a file can be constructed; the lack of one is reported when it is opened.
    VFileStreamCutter none(nullptr, 0);
    EXPECT_EQ(none.OpenWriting(), kStreamErrMissing);
    EXPECT_EQ(none.OpenReading(), kStreamErrMissing);
    VFile missing(T(P("absent.ext")));
    VFileStreamCutter reader(&missing, 0);
    EXPECT_EQ(reader.OpenReading(), kStreamErrMissing);
    VFile file(T(P("x.ext")));
    VFileStreamCutter cutter(&file, 0);
    ASSERT_EQ(cutter.OpenWriting(), kStreamNoErr);
    // While open for writing, the cutter refuses a second opening in either direction.
    EXPECT_EQ(cutter.OpenWriting(), kStreamErrAlreadyOpen);
    EXPECT_EQ(cutter.OpenReading(), kStreamErrAlreadyOpen);
    // Closing in the wrong direction is refused and leaves the stream open, so the proper close
    // below still succeeds. Closing a second time then reports kStreamErrNotOpen.
    EXPECT_EQ(cutter.CloseReading(), kStreamErrOpenForWriting);
    EXPECT_EQ(cutter.CloseWriting(true), kStreamNoErr);
    EXPECT_EQ(cutter.CloseWriting(true), kStreamErrNotOpen);
}

TEST_F(ArchiveSegmentsTest, BigEndianHeadersRead) {
    // The tag bytes are the reverse of those the writer produces, which shows that the id 9 and
    // the number 1 are stored high byte first. Read unswapped, the number would be 0x01000000 and
    // not that of a first segment.
    std::vector<uint8_t> seg = {'V', 'F', 'S', 'C', 0, 0, 0, 9, 0, 0, 0, 1, 'a', 'b', 'c'};
    ASSERT_TRUE(WriteWholeFile(P("be.ext"), seg));
    int16_t err;
    EXPECT_TRUE(Unpack("be.ext", 3, 3, &err) == (std::vector<uint8_t>{'a', 'b', 'c'}));
    EXPECT_EQ(err, kStreamNoErr);
}

}  // namespace
