// The file-kind table: extension codes, name extensions, synthetic types,
// lookups and the 'FMAP' resources.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/toolbox/FourCharCode.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/resources/VMemResFile.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/VSystem.h"

namespace {

using mac::FourCharCode;

// One row of the table as the tests write it; FileMap lays it out as the 14 bytes of a resource
// record.
struct Row {
    uint32_t type, secondType, extension;
    bool variant;
};

// An 'FMAP' image in host order: the count as given, then the rows.
std::vector<uint8_t> FileMap(int16_t count, const std::vector<Row>& rows) {
    // A record has three codes of 4 bytes, a flag byte and one more byte, 14 in all. Two rows with
    // the count in front make 30 bytes.
    std::vector<uint8_t> data(2 + 14 * rows.size());
    // The count is written as given, even if it disagrees with the number of rows; the bounds test
    // depends on that.
    std::memcpy(data.data(), &count, 2);
    for (size_t i = 0; i < rows.size(); ++i) {
        uint8_t* p = data.data() + 2 + 14 * i;
        std::memcpy(p, &rows[i].type, 4);
        std::memcpy(p + 4, &rows[i].secondType, 4);
        std::memcpy(p + 8, &rows[i].extension, 4);
        // The variant flag is the top bit of this byte.
        p[12] = rows[i].variant ? 0x80 : 0x00;
        // This byte is not zero, so a reader that took the last two bytes together as the flag
        // would see a variant in every row.
        p[13] = 0x7F;
    }
    return data;
}

// Adds the rows with a count that matches them, through the same entry point the resources use.
void Append(VSystem& system, const std::vector<Row>& rows) {
    const std::vector<uint8_t> data = FileMap(int16_t(rows.size()), rows);
    system.AppendFileKinds(data.data(), uint32_t(data.size()));
}

}  // namespace

TEST(FileKindTest, NormalizeExtension) {
    // A leading dot goes, letters become upper case, and trailing spaces become NULs: ".txt" turns
    // into "TXT" and a NUL. Blanks or a dot alone leave 0, which stands for no extension.
    const struct {
        uint32_t in, out;
    } cases[] = {
        {FourCharCode(".txt"), FourCharCode("TXT\0")},
        {FourCharCode("tx  "), FourCharCode("TX\0\0")},
        {FourCharCode("JPEG"), FourCharCode("JPEG")},
        {FourCharCode("jpg\0"), FourCharCode("JPG\0")},
        {FourCharCode("    "), 0},
        {FourCharCode("MP3 "), FourCharCode("MP3\0")},
        {FourCharCode(".   "), 0},
        {0, 0},
    };
    for (const auto& c : cases) {
        // The code is changed in place, so a copy is passed and c.in stays intact for the failure
        // message.
        uint32_t code = c.in;
        VSystem::NormalizeExtension(code);
        EXPECT_EQ(code, c.out) << std::hex << c.in;
    }
}

TEST(FileKindTest, ExtensionOfName) {
    // The part after the last dot counts, so "x.tar.gz" gives "GZ". More than four characters do
    // not fit a code and give 0, as "backup" does, instead of being cut short.
    const struct {
        const char* name;
        uint32_t extension;
    } cases[] = {
        {"report.html", FourCharCode("HTML")},
        {"archive.backup", 0},
        {"README", 0},
        {"photo.jpg", FourCharCode("JPG\0")},
        {"a.b", FourCharCode("B\0\0\0")},
        {"file.", 0},
        {"x.tar.gz", FourCharCode("GZ\0\0")},
        {"", 0},
    };
    for (const auto& c : cases) {
        VStr<64> name(c.name);
        EXPECT_EQ(VSystem::GetExtensionOfName(name), c.extension) << c.name;
    }
}

TEST(FileKindTest, RegistrationAndLookups) {
    VSystem system;
    std::vector<Row> rows;
    // Adding to the code counts up its last character. After "T009" comes "T00:", which is no
    // digit but still a code of its own, so the 13 rows stay distinct.
    for (int i = 0; i < 13; ++i)
        rows.push_back({FourCharCode("T000") + uint32_t(i), FourCharCode("S000") + uint32_t(i), 0, false});
    rows[0] = {FourCharCode("TEXT"), FourCharCode("TEXT"), FourCharCode(".txt"), false};
    rows[1] = {FourCharCode("JPEG"), FourCharCode("JPEG"), FourCharCode("jpg "), true};
    Append(system, rows);
    system.LoadFileKinds();  // no resource file: the wildcard row alone
    // The 13 appended rows and the wildcard row make 14.
    ASSERT_EQ(system.CountFileKinds(), 14);

    // The row was given ".txt" and answers with the normalized code, so extensions are normalized
    // when they enter the table. The lookup by "JPG" below relies on the same.
    EXPECT_EQ(system.GetExtensionOfType(FourCharCode("TEXT")), FourCharCode("TXT\0"));
    EXPECT_EQ(system.GetTypeOfExtension(FourCharCode("JPG\0")), FourCharCode("JPEG"));
    EXPECT_TRUE(system.GetVariantFlagOfType(FourCharCode("JPEG")));
    EXPECT_EQ(system.GetSecondTypeOfType(FourCharCode("T002")), FourCharCode("S002"));
    // A type without a row gives 0, not an error.
    EXPECT_EQ(system.GetExtensionOfType(FourCharCode("NONE")), 0u);
    EXPECT_FALSE(system.IsFileTypeRegistered(FourCharCode("NONE")));

    // The wildcard answers itself without a search.
    EXPECT_EQ(system.GetExtensionOfType(kFileTypeAny), kFileTypeAny);
    EXPECT_EQ(system.GetSecondTypeOfType(kFileTypeAny), kFileTypeAny);
    EXPECT_EQ(system.GetTypeOfExtension(kFileTypeAny), kFileTypeAny);
    EXPECT_EQ(system.GetTypeOfSecondType(kFileTypeAny, nullptr, false), kFileTypeAny);
    EXPECT_FALSE(system.GetVariantFlagOfType(kFileTypeAny));

    // The fifteenth row's synthetic type is 0x08 "15".
    const uint32_t type = system.RegisterExtension(FourCharCode(".csv"));
    // There were 14 rows, so the new one is number 15: the digits 0x31 and 0x35 follow the 0x08,
    // and a zero fills the last byte.
    EXPECT_EQ(type, 0x08313500u);
    // Only the extension was given, so the synthetic type serves as its own second type.
    EXPECT_EQ(system.GetSecondTypeOfType(type), type);
    EXPECT_EQ(system.GetTypeOfExtension(FourCharCode("CSV\0")), type);

    const uint32_t second = system.RegisterSecondType(FourCharCode("XLS5"));
    EXPECT_EQ(second, 0x08313600u);
    // Here only the second type was given, and the synthetic type fills the extension's place. It
    // cannot be mistaken for a real extension, as it begins with 0x08.
    EXPECT_EQ(system.GetExtensionOfType(second), second);
    EXPECT_EQ(system.GetTypeOfSecondType(FourCharCode("XLS5"), nullptr, false), second);

    // A type that has a row keeps it.
    system.RegisterFileKind(FourCharCode("TEXT"), FourCharCode("OTHR"), FourCharCode("doc "));
    // Still 14 + 2 rows: the call neither added a row nor changed the one that was there.
    EXPECT_EQ(system.CountFileKinds(), 16);
    EXPECT_EQ(system.GetSecondTypeOfType(FourCharCode("TEXT")), FourCharCode("TEXT"));
    system.RegisterFileKind(FourCharCode("PDF "), FourCharCode("PDF "), FourCharCode("pdf "));
    EXPECT_EQ(system.GetTypeOfExtension(FourCharCode("PDF\0")), FourCharCode("PDF "));

    // The removed row is the second one, so the rows behind it are looked up afterwards to show
    // that they still answer.
    system.UnregisterFileKind(FourCharCode("JPEG"));
    EXPECT_FALSE(system.IsFileTypeRegistered(FourCharCode("JPEG")));
    EXPECT_EQ(system.GetTypeOfExtension(FourCharCode("JPG\0")), 0u);
    EXPECT_EQ(system.GetSecondTypeOfType(FourCharCode("T002")), FourCharCode("S002"));
    // The PDF row had brought the count to 17, and the removal takes it back to 16.
    EXPECT_EQ(system.CountFileKinds(), 16);
}

TEST(FileKindTest, TypeOfSecondType) {
    VSystem system;
    Append(system, {{FourCharCode("CSVt"), FourCharCode("CSVs"), FourCharCode("csv "), false},
                    {FourCharCode("TABv"), FourCharCode("TABs"), FourCharCode("tab "), true},
                    {FourCharCode("XLS1"), FourCharCode("XLSs"), 0, true},
                    {FourCharCode("XLS2"), FourCharCode("XLSs"), 0, false},
                    {FourCharCode("ONE1"), FourCharCode("ONEs"), 0, true}});
    VStr<32> csv("data.csv");
    VStr<32> tab("data.tab");
    VStr<32> unknown("data.xyz");
    // With a name, its extension picks the row, but only if the row's variant flag equals the last
    // argument. The CSV row is no variant, so asking for one falls back to the type passed in, as
    // an unknown extension does.
    EXPECT_EQ(system.GetTypeOfSecondType(kFileTypeText, &csv, false), FourCharCode("CSVt"));
    EXPECT_EQ(system.GetTypeOfSecondType(kFileTypeText, &csv, true), kFileTypeText);
    EXPECT_EQ(system.GetTypeOfSecondType(kFileTypeText, &tab, true), FourCharCode("TABv"));
    EXPECT_EQ(system.GetTypeOfSecondType(kFileTypeText, &unknown, false), kFileTypeText);
    // Without a name the second types are searched.
    EXPECT_EQ(system.GetTypeOfSecondType(FourCharCode("XLSs"), nullptr, true), FourCharCode("XLS1"));
    // The first row with this second type is a variant, so a search without variants goes on to
    // the next one.
    EXPECT_EQ(system.GetTypeOfSecondType(FourCharCode("XLSs"), nullptr, false), FourCharCode("XLS2"));
    // The only match is a variant, and there is no name to fall back on, so the result is 0.
    EXPECT_EQ(system.GetTypeOfSecondType(FourCharCode("ONEs"), nullptr, false), 0u);
    EXPECT_EQ(system.GetTypeOfSecondType(FourCharCode("NONE"), nullptr, false), 0u);
}

TEST(FileKindTest, FileMapBoundedBySize) {
    VSystem system;
    const std::vector<Row> rows = {{FourCharCode("AAAA"), FourCharCode("AAAA"), 0, false},
                                   {FourCharCode("BBBB"), FourCharCode("BBBB"), 0, true}};
    // A count beyond the data stops at its end; a cut record is not read.
    std::vector<uint8_t> data = FileMap(500, rows);
    // Nine bytes are less than a record of 14, so they look like the start of a third row. The
    // count of 500 would allow it; the size must not.
    data.resize(data.size() + 9, 0xEE);
    system.AppendFileKinds(data.data(), uint32_t(data.size()));
    EXPECT_EQ(system.CountFileKinds(), 2);
    EXPECT_TRUE(system.GetVariantFlagOfType(FourCharCode("BBBB")));

    // A negative count adds nothing, although two complete rows follow it.
    const std::vector<uint8_t> negative = FileMap(-3, rows);
    system.AppendFileKinds(negative.data(), uint32_t(negative.size()));
    // One byte cannot even hold the count. Null data is refused too, whatever size comes with it.
    const uint8_t one = 1;
    system.AppendFileKinds(&one, 1);
    system.AppendFileKinds(nullptr, 100);
    EXPECT_EQ(system.CountFileKinds(), 2);
}

TEST(FileKindTest, LoadFromResourceFile) {
    const Handle store = mac::NewHandle(0);
    ASSERT_NE(store, 0u);
    {
        // The resource file has to go before its handle is disposed. The system is declared after
        // the file it points to and is therefore destroyed first.
        VMemResFile file(store, true);
        ASSERT_TRUE(file.IsOpen());
        const std::vector<uint8_t> first =
            FileMap(2, {{FourCharCode("HTML"), FourCharCode("HTML"), FourCharCode("html"), false},
                        {FourCharCode("DUP1"), FourCharCode("DUP1"), FourCharCode("dup "), false}});
        const std::vector<uint8_t> second =
            FileMap(3, {{FourCharCode("TEXT"), FourCharCode("TEXT"), FourCharCode("txt "), false},
                        {FourCharCode("XML "), FourCharCode("XML "), FourCharCode(".xml"), true},
                        {FourCharCode("DUP2"), FourCharCode("DUP2"), FourCharCode("dup "), false}});
        // The higher id is added first, so the lookup of "DUP" below can tell the order of ids
        // from the order of adding.
        ASSERT_EQ(file.AddData(kResTypeFileMap, 200, nullptr, second.data(), uint32_t(second.size())), 200);
        ASSERT_EQ(file.AddData(kResTypeFileMap, 100, nullptr, first.data(), uint32_t(first.size())), 100);

        VSystem system;
        system.SetApplicationResFile(&file);
        system.LoadFileKinds();
        // Two rows, three rows and the wildcard. Both DUP rows are kept although they share an
        // extension; a lookup answers with the earlier one.
        ASSERT_EQ(system.CountFileKinds(), 6);
        EXPECT_EQ(system.GetExtensionOfType(FourCharCode("HTML")), FourCharCode("HTML"));
        EXPECT_EQ(system.GetTypeOfExtension(FourCharCode("XML\0")), FourCharCode("XML "));
        EXPECT_TRUE(system.GetVariantFlagOfType(FourCharCode("XML ")));
        // Rows follow the file's order (id 100 first); the wildcard comes last.
        EXPECT_EQ(system.GetTypeOfExtension(FourCharCode("DUP\0")), FourCharCode("DUP1"));
        const uint32_t last = system.RegisterSecondType(FourCharCode("LAST"));
        // This is the seventh row: a single digit follows the 0x08 directly, and zeros fill the
        // rest.
        EXPECT_EQ(last, 0x08370000u);
        system.UnregisterFileKind(last);
        EXPECT_EQ(system.CountFileKinds(), 6);
        // The wildcard had been the last row before this one was added and removed, and it still
        // answers.
        EXPECT_EQ(system.GetSecondTypeOfType(kFileTypeAny), kFileTypeAny);
    }
    mac::DisposeHandle(store);
}
