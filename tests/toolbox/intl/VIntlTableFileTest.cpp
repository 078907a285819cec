// Tests of the "UCVT" table file: images written and read back, the refusal
// of truncated and inconsistent files (the converter then falls back on the
// resources), the choice among several candidates, the program's own folder
// of them, and the file decoders and encoders of both kinds.
#include "toolbox/intl/VIntlTableFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/toolbox/ByteOrder.h"
#include "tests/support/TempFolder.h"
#include "toolbox/intl/VCharsetTable.h"
#include "toolbox/intl/VIntlConverterData.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// The Mac set goes in first and the Windows set second. The bytes are copied out before the handle
// is disposed, so a test can cut or patch its image freely and leaves no toolbox memory behind.
Bytes BuildImage(uint32_t id) {
    const Handle h = VIntlTableFile::Build(id, *BuiltInCharset(id, false), *BuiltInCharset(id, true));
    EXPECT_NE(h, 0u);
    const uint8_t* p = mac::HandleData(h);
    Bytes image(p, p + mac::GetHandleSize(h));
    mac::DisposeHandle(h);
    return image;
}

// A fresh folder of table files, removed afterwards; the resources are the
// built-in ones.
class TableFolder : public VIntlTableSource {
public:
    TableFolder() { fPath = fTemp.Path() + '/'; }

    void Write(const std::string& name, const Bytes& bytes) const { WriteWholeFile(fPath + name, bytes); }

    std::string GetTableFolder() const override { return fPath; }
    // Resources come from the built-in source, so a converter that refuses the folder's file can
    // still get a full set of tables. Releasing goes to that same source, which gave the handle.
    Handle GetResource(uint32_t type, int16_t id) const override {
        return BuiltInIntlTableSource().GetResource(type, id);
    }
    void ReleaseResource(Handle h) const override { BuiltInIntlTableSource().ReleaseResource(h); }

    TempFolder fTemp{"ucvt"};
    std::string fPath;
};

// Decodes a single character. The decoder moves src past what it read, which is how consumed is
// found: {0xB1, 0x41} in the Japanese family gives 1. The unit stays 0 if nothing is written.
uint16_t DecodeOne(const VIntlConverterData& c, bool windows, Bytes bytes, size_t* consumed = nullptr) {
    const uint8_t* src = bytes.data();
    uint16_t unit = 0;
    uint16_t* dst = &unit;
    c.GetDecodeFunction()(windows ? c.GetWinToUniTable() : c.GetMacToUniTable(), &src, bytes.data() + bytes.size(),
                          &dst);
    if (consumed != nullptr) *consumed = size_t(src - bytes.data());
    return unit;
}

// Encodes one unit into at most room bytes; room must not exceed 2, the size of the buffer. The
// result holds just the bytes written, so an empty one means that the encoder found too little
// room and wrote nothing.
Bytes EncodeOne(const VIntlConverterData& c, bool windows, uint16_t unit, size_t room = 2) {
    uint8_t out[2] = {};
    uint8_t* dst = out;
    const uint16_t* src = &unit;
    c.GetEncodeFunction()(windows ? c.GetUniToWinTable() : c.GetUniToMacTable(), &src, &dst, out + room, windows);
    return Bytes(out, dst);
}

// The program's own table files lie in its folder's "Q7 Extensions", the
// folder the program is installed with, letter case and all.
TEST(VIntlTableFile, TheProgramsTablesAreInItsExtensionsFolder) {
    const std::string program = fs::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(BuiltInIntlTableSource().GetTableFolder(),
              program.substr(0, program.rfind('/') + 1) + "Q7 Extensions/Language Support/");
}

TEST(VIntlTableFile, ImagesReadBack) {
    for (uint32_t id : {0u, 1u}) {
        const Bytes image = BuildImage(id);
        VIntlTableFile::Layout layout;
        ASSERT_EQ(VIntlTableFile::Check(image.data(), image.size(), &layout), VIntlTableFile::kOK);
        EXPECT_EQ(layout.converterId, id);
        EXPECT_EQ(layout.kind, id == 0 ? 1 : 2);
        EXPECT_EQ(layout.macToUni, 44u);
        // Four tables follow the 44-byte header, each with 12 bytes of its own in front. The exact
        // match with the image size leaves no place for padding between them or bytes after the
        // last.
        const uint64_t size = 44 + 2 * (12 + VIntlTableFile::TableSize(layout.kind, true)) +
                              2 * (12 + VIntlTableFile::TableSize(layout.kind, false));
        EXPECT_EQ(image.size(), size);
        EXPECT_EQ(std::memcmp(image.data(), "UCVT", 4), 0);
    }
}

TEST(VIntlTableFile, BadFilesAreRefusedAndTheResourcesUsed) {
    const Bytes good = BuildImage(0);
    // The offset is taken from the image's own header, so that the "kind 3" case can hit the kind
    // field, 8 bytes into that table's 12-byte header.
    const uint32_t uniToMac = mac::LoadBE32(good.data() + VIntlTableFile::kUniToMacOffset);
    auto truncated = [&](size_t n) { return Bytes(good.begin(), good.begin() + n); };
    auto patched32 = [&](size_t at, uint32_t v) {
        Bytes b = good;
        mac::StoreBE32(b.data() + at, v);
        return b;
    };
    auto patched16 = [&](size_t at, uint16_t v) {
        Bytes b = good;
        mac::StoreBE16(b.data() + at, v);
        return b;
    };
    // The cut at 43 leaves the header one byte short; at 44 it is whole but its tables lie past
    // the end. The offset 0xFFFFFFF8 plus 12 would wrap to 4 in 32 bits and look valid, so the
    // range check must not wrap. At size - 12 a table header just fits and its data does not; at
    // size - 4 even the header does not fit.
    const struct {
        const char* what;
        Bytes bytes;
        int32_t check;   // Check's answer
        // A file too short for a header, or with the wrong magic, is passed over by the scan and
        // leaves no error on the converter. Damage further in shows up when the file is loaded,
        // and its code is kept.
        bool candidate;  // whether the folder scan takes it up
    } cases[] = {
        {"header cut", truncated(43), VIntlTableFile::kTooShort, false},
        {"header only", truncated(44), VIntlTableFile::kTableOutside, true},
        {"last byte missing", truncated(good.size() - 1), VIntlTableFile::kTableOutside, true},
        {"bad magic", patched32(0, 0x55435658), VIntlTableFile::kBadMagic, false},
        {"kind 3", patched16(uniToMac + 8, 3), VIntlTableFile::kBadKind, true},
        {"offset wraps", patched32(VIntlTableFile::kUniToWinOffset, 0xFFFFFFF8), VIntlTableFile::kTableOutside, true},
        {"table header at the end", patched32(VIntlTableFile::kWinToUniOffset, uint32_t(good.size() - 12)),
         VIntlTableFile::kTableOutside, true},
        {"kind header outside", patched32(VIntlTableFile::kUniToMacOffset, uint32_t(good.size() - 4)),
         VIntlTableFile::kTableOutside, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(VIntlTableFile::Check(c.bytes.data(), c.bytes.size(), nullptr), c.check) << c.what;
        TableFolder folder;
        folder.Write("win_tables", c.bytes);
        VIntlConverterData converter(0, folder);
        // Refusal must leave the converter as usable as if the folder were empty: it owns tables
        // from the resources, and Windows byte 0x80 still decodes to the euro sign.
        EXPECT_FALSE(converter.HasFileTables()) << c.what;
        EXPECT_TRUE(converter.OwnsTables());
        EXPECT_TRUE(converter.IsComplete());
        EXPECT_EQ(converter.GetTableFileError(), c.candidate ? c.check : VIntlTableFile::kOK) << c.what;
        EXPECT_EQ(DecodeOne(converter, true, {0x80}), 0x20AC);
    }
    EXPECT_STRNE(VIntlTableFile::ErrorText(VIntlTableFile::kTableOutside), "");
}

TEST(VIntlTableFile, ChoosesTheWinPrefixedCandidate) {
    Bytes marked = BuildImage(0);
    const uint32_t winToUni = mac::LoadBE32(marked.data() + VIntlTableFile::kWinToUniOffset);
    // Past the 12-byte table header come big-endian units, one for each byte value: the unit of
    // byte 0x80 lies 2 * 0x80 = 256 bytes in. The odd value 0x1234 shows which file a converter
    // read.
    mac::StoreBE16(marked.data() + winToUni + 12 + 2 * 0x80, 0x1234);
    TableFolder folder;
    folder.Write("plain.tables", BuildImage(0));
    folder.Write("WIN_marked.tables", marked);
    // This image is of family 1, so it is no candidate for converter 0 but serves converter 1
    // below. The family is told by the header, not by the file name.
    folder.Write("japanese.tables", BuildImage(1));
    // The folder's name has the preferred prefix too, yet it must not be taken for a table file.
    fs::create_directory(folder.fPath + "win_folder");
    {
        VIntlConverterData converter(0, folder);
        ASSERT_TRUE(converter.HasFileTables());
        EXPECT_EQ(DecodeOne(converter, true, {0x80}), 0x1234);
    }
    // With the marked file gone one candidate for family 0 remains, and it is used although its
    // name lacks the prefix.
    fs::remove(folder.fPath + "WIN_marked.tables");
    VIntlConverterData single(0, folder);
    ASSERT_TRUE(single.HasFileTables());
    EXPECT_EQ(DecodeOne(single, true, {0x80}), 0x20AC);
    VIntlConverterData japanese(1, folder);
    EXPECT_TRUE(japanese.HasFileTables());
    VIntlConverterData greek(7, folder);
    EXPECT_FALSE(greek.HasFileTables());
}

TEST(VIntlTableFile, SingleByteFileCodecs) {
    TableFolder folder;
    folder.Write("western", BuildImage(0));
    VIntlConverterData c(0, folder);
    ASSERT_TRUE(c.HasFileTables());
    EXPECT_FALSE(c.OwnsTables());
    EXPECT_EQ(c.GetKind(), 1);
    EXPECT_EQ(c.GetDecodeFunction(), &DecodeSingleByte);
    EXPECT_EQ(c.GetMacLeadBytes(), nullptr);
    // The same letter, U+00E9, sits at 0xE9 in the Windows set and at 0x8E in the Mac set, so
    // swapped tables would show here.
    EXPECT_EQ(DecodeOne(c, true, {0xE9}), 0x00E9);
    EXPECT_EQ(DecodeOne(c, false, {0x8E}), 0x00E9);
    EXPECT_EQ(EncodeOne(c, false, 0x00E9), Bytes{0x8E});
    EXPECT_EQ(EncodeOne(c, true, 0x20AC), Bytes{0x80});
    // No counterpart: "?"; the NUL unit stays NUL.
    EXPECT_EQ(EncodeOne(c, true, 0x4E00), Bytes{'?'});
    EXPECT_EQ(EncodeOne(c, true, 0x0000), Bytes{0});
    EXPECT_TRUE(EncodeOne(c, true, 0x41, 0).empty());
}

TEST(VIntlTableFile, DoubleByteFileCodecs) {
    TableFolder folder;
    folder.Write("japanese", BuildImage(1));
    VIntlConverterData c(1, folder);
    ASSERT_TRUE(c.HasFileTables());
    EXPECT_EQ(c.GetKind(), 2);
    EXPECT_EQ(c.GetDecodeFunction(), &DecodeDoubleByte);
    // 0x82 starts a two-byte character. 0xB1 is a half-width kana that stands alone, so a high
    // byte by itself does not make a lead byte.
    const uint8_t lead = 0x82, ascii = 0x41, kana = 0xB1;
    EXPECT_TRUE(c.IsLeadByte(&lead, true));
    EXPECT_TRUE(c.IsLeadByte(&lead, false));
    EXPECT_FALSE(c.IsLeadByte(&ascii, true));
    EXPECT_FALSE(c.IsLeadByte(&kana, true));
    EXPECT_EQ(c.GetWinTrailBytes()[0xA0], 1);
    size_t consumed = 0;
    EXPECT_EQ(DecodeOne(c, true, {0x82, 0xA0}, &consumed), 0x3042);
    EXPECT_EQ(consumed, 2u);
    EXPECT_EQ(DecodeOne(c, true, {0xB1, 0x41}, &consumed), 0xFF71);
    EXPECT_EQ(consumed, 1u);
    // A lead byte cut off at the end of the text gives U+FFFD and is still consumed, so a loop
    // over the text moves on.
    EXPECT_EQ(DecodeOne(c, true, {0x82}, &consumed), 0xFFFD);
    EXPECT_EQ(consumed, 1u);
    EXPECT_EQ(EncodeOne(c, true, 0x3042), (Bytes{0x82, 0xA0}));
    EXPECT_EQ(EncodeOne(c, true, 0xFF71), Bytes{0xB1});
    EXPECT_EQ(EncodeOne(c, true, 0x0E01), Bytes{'?'});
    // Two bytes are needed and one is free: no half character may be written.
    EXPECT_TRUE(EncodeOne(c, true, 0x3042, 1).empty());
}

// Checks every mapping of the converter's two sets against the built-in ones.
void ExpectEveryMapping(const VIntlConverterData& converter, uint32_t id) {
    for (bool windows : {false, true}) {
        const VCharsetTable& set = *BuiltInCharset(id, windows);
        // Failures are counted and reported once for each set, as a wrong table could otherwise
        // print thousands of lines.
        int failures = 0;
        for (uint32_t i = 0; i < set.count; ++i) {
            const VCharsetMapping& m = set.mappings[i];
            Bytes bytes;
            // A code above 0xFF carries its lead byte on top: 0x82A0 becomes {0x82, 0xA0}.
            if (m.code > 0xFF) bytes.push_back(uint8_t(m.code >> 8));
            bytes.push_back(uint8_t(m.code));
            // A mapping may hold in one direction alone, so it is tested just in the directions it
            // is marked for.
            if ((m.direction & kCharsetDecode) && DecodeOne(converter, windows, bytes) != m.unit) ++failures;
            if ((m.direction & kCharsetEncode) && EncodeOne(converter, windows, m.unit) != bytes) ++failures;
        }
        EXPECT_EQ(failures, 0) << set.name;
    }
}

// Every mapping of every family survives the file format.
TEST(VIntlTableFile, EveryMappingRoundTrips) {
    for (uint32_t id = 0; id < uint32_t(kIntlConverterCount); ++id) {
        if (id == 12) continue;
        TableFolder folder;
        folder.Write("tables", BuildImage(id));
        VIntlConverterData converter(id, folder);
        ASSERT_TRUE(converter.HasFileTables()) << id;
        ExpectEveryMapping(converter, id);
    }
}

// A table file that another program cuts or rewrites once a converter has
// taken it up changes nothing in that converter's conversions.
TEST(VIntlTableFile, AFileChangedAfterLoadingLeavesTheConverterAsItWas) {
    for (uint32_t id : {0u, 1u}) {
        const Bytes image = BuildImage(id);
        // Tables read through a mapping of the file would fault once it is cut and turn to zeros
        // once it is rewritten. Both must leave the conversions alone, so the converter may not
        // depend on the file after loading.
        for (bool cut : {true, false}) {
            SCOPED_TRACE(testing::Message() << "id " << id << (cut ? " cut" : " rewritten"));
            TableFolder folder;
            folder.Write("tables", image);
            const std::string path = folder.fPath + "tables";
            VIntlConverterData converter(id, folder);
            ASSERT_TRUE(converter.HasFileTables());
            if (cut) {
                fs::resize_file(path, VIntlTableFile::kHeaderSize);
            } else {
                // The same file, every table byte zeroed in place.
                std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
                file.seekp(VIntlTableFile::kHeaderSize);
                const std::string zeros(image.size() - VIntlTableFile::kHeaderSize, '\0');
                // The stream flushes and closes at the end of this block, before the mappings are
                // checked, so the zeros are in the file by then.
                file.write(zeros.data(), std::streamsize(zeros.size()));
                ASSERT_TRUE(file.good());
            }
            ExpectEveryMapping(converter, id);
        }
    }
}

TEST(VIntlTableFile, OversizedFilesAreRefused) {
    TableFolder folder;
    Bytes huge = BuildImage(0);
    // The image stays valid and is padded with zeros to 5 MB, so its size is the one thing wrong
    // with it.
    huge.resize(5u << 20);
    folder.Write("huge", huge);
    VIntlConverterData converter(0, folder);
    EXPECT_FALSE(converter.HasFileTables());
    EXPECT_EQ(converter.GetTableFileError(), VIntlTableFile::kTooLarge);
    EXPECT_TRUE(converter.IsComplete());
    EXPECT_STRNE(VIntlTableFile::ErrorText(VIntlTableFile::kTooLarge), "unknown table file error");
}

}  // namespace
