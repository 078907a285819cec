// Tests of file filters and the dialog filters: the type rules, the readers
// of 'FGET' / 'FPUT' images (built big-endian here and converted as the
// resource layer does), the dialog filters read from a resource file,
// damaged counts, the list forms and their registrations, and the choice of
// a filter for a type. They sit with the resource files, whose conversion
// and files they use.
#include "toolbox/files/VFileFilter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/toolbox/FourCharCode.h"
#include "tests/support/FileKinds.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/resources/ResourceConversion.h"
#include "toolbox/resources/VMemResFile.h"

namespace {

using test_support::Narrow;

using mac::FourCharCode;

const uint32_t kText = FourCharCode("TEXT");
const uint32_t kJpeg = FourCharCode("JPEG");
// SetUp does not register HTML, so it stands for a type the kind table does not know, until the
// test of the list forms registers it.
const uint32_t kHtml = FourCharCode("HTML");

std::vector<uint32_t> Types(const VFileFilter& f) {
    std::vector<uint32_t> out;
    for (int16_t i = 1; i <= f.GetTypeCount(); ++i) out.push_back(f.GetType(i));
    return out;
}

// A resource image in the stored (big-endian) order, or in host order as
// the resource layer hands it out.
struct Image {
    // With host false, Word and Long swap their bytes, which on a little-endian host gives the
    // stored order: Word(5) becomes 00 05. With host true it stays 05 00.
    explicit Image(bool hostOrder = false) : host(hostOrder) {}
    bool host;
    std::vector<uint8_t> bytes;
    void Byte(uint8_t b) { bytes.push_back(b); }
    void Word(int16_t w) {
        uint8_t b[2];
        std::memcpy(b, &w, 2);
        if (!host) std::swap(b[0], b[1]);
        Byte(b[0]);
        Byte(b[1]);
    }
    void Long(uint32_t l) {
        uint8_t b[4];
        std::memcpy(b, &l, 4);
        if (!host) {
            std::swap(b[0], b[3]);
            std::swap(b[1], b[2]);
        }
        for (uint8_t x : b) Byte(x);
    }
    // A name field takes 32 bytes whatever the text: the length byte and 31 characters padded with
    // zeros. The length is passed apart from the text so that a test can write a false one, such
    // as 200 for 31 characters.
    void Name(const std::string& s, uint8_t length) {
        Byte(length);
        for (size_t i = 0; i < 31; ++i) Byte(i < s.size() ? uint8_t(s[i]) : 0);
    }
    // The header takes 42 bytes: 1 + 1 for the options and the byte after them, 2 + 2 for the
    // words that GetHeaderValues returns, 32 for the title, and 2 + 2 for the default filter and
    // the count. The entries follow it directly.
    void Header(uint8_t options, const std::string& title, int16_t defaultFilter, int16_t count) {
        Byte(options);
        Byte(0);
        Word(5);
        Word(-7);
        Name(title, uint8_t(title.size()));
        Word(defaultFilter);
        Word(count);
    }
    void GetEntry(const std::string& name, uint32_t main, std::vector<uint32_t> further) {
        Name(name, uint8_t(name.size()));
        Long(main);
        Word(int16_t(further.size()));
        for (uint32_t t : further) Long(t);
    }
    void PutEntry(const std::string& name, uint32_t main, uint32_t type, uint32_t creator) {
        Name(name, uint8_t(name.size()));
        Long(main);
        Long(type);
        Long(creator);
    }
    // Host order, as the resource layer hands the data out.
    std::vector<uint8_t> Converted(uint32_t type) const {
        // Conversion works in place, so it gets a copy and the image keeps its stored order.
        std::vector<uint8_t> host = bytes;
        EXPECT_TRUE(ConvertResourceData(1, type, uint32_t(host.size()), host.data()));
        return host;
    }
};

// SetUp decides which types count as known. fBaseRows is taken after its two registrations, and
// tests compare the row count with it to see whether rows added by a dialog filter have gone
// again.
class VFileFilterTest : public ::testing::Test {
protected:
    void SetUp() override {
        fKindTable->RegisterFileKind(kText, kText, FourCharCode("TXT\0"));
        fKindTable->RegisterFileKind(kJpeg, FourCharCode("JPG "), FourCharCode("JPG\0"));
        fBaseRows = fKindTable->CountFileKinds();
    }
    InstalledFileKinds fKinds;
    VFileKindTable* fKindTable = &fKinds.Table();
    int32_t fBaseRows = 0;
};

TEST_F(VFileFilterTest, FilterTypesAndAcceptance) {
    // A filter without listed types refuses nothing, not even type 0. As soon as one type is
    // listed, as in the Text filter below, 0 and other types are refused.
    VFileFilter empty;
    EXPECT_EQ(empty.GetTypeCount(), 0);
    EXPECT_TRUE(empty.Accepts(kJpeg));
    EXPECT_TRUE(empty.Accepts(0));

    VFileFilter text("Text", kText, 42);
    EXPECT_EQ(text.GetMainType(), kText);
    EXPECT_EQ(Types(text), std::vector<uint32_t>{kText});
    EXPECT_EQ(text.GetCreator(1), 42);
    EXPECT_EQ(text.GetType(2), 0u);
    EXPECT_EQ(Narrow(text.GetName()), "Text");
    EXPECT_TRUE(text.Accepts(kText));
    EXPECT_FALSE(text.Accepts(kJpeg));
    EXPECT_FALSE(text.Accepts(0));

    // An unknown type is the main type but is not listed.
    VFileFilter unknown("Html", kHtml, 0);
    EXPECT_EQ(unknown.GetMainType(), kHtml);
    EXPECT_EQ(unknown.GetTypeCount(), 0);
    unknown.AddType(kJpeg, 0);
    EXPECT_EQ(unknown.GetMainType(), kHtml);
    EXPECT_EQ(Types(unknown), std::vector<uint32_t>{kJpeg});

    text.AddType(kWildcardFileType, 0);
    EXPECT_TRUE(text.Accepts(kJpeg));
}

TEST_F(VFileFilterTest, GetFileResourceGivesFlagsTitleAndFilters) {
    Image img;
    // bits 1, 4 and 7: all kinds, no shortcuts, several files
    img.Header(0x92, "Open", 2, 4);
    img.GetEntry("Text", kText, {kJpeg});
    img.GetEntry("Unknown", kHtml, {});
    img.GetEntry("Second", kText, {FourCharCode("JPG "), FourCharCode("ZZZZ")});
    // 'YYYY' is unknown to the table, like 'ZZZZ' in the entry before. Were it handled the same
    // way, the array of registered kinds would hold two types and not the one expected below.
    img.GetEntry("Grip", FourCharCode("grip"), {kJpeg, FourCharCode("YYYY")});
    std::vector<uint8_t> host = img.Converted(FourCharCode("FGET"));

    VFileDialogFilter d;
    std::unique_ptr<LangLongArray> registered = NewLangLongArray();
    ReadGetFileResource(d, host.data(), int32_t(host.size()), kCharSetAnsi, registered.get());

    // f4, f5 and f8 come from the three bits of 0x92. f9 is on without a bit, because a new dialog
    // filter starts with it on and this image does not turn it off.
    const bool expected[10] = {false, false, false, true, true, false, false, true, true, false};
    for (int16_t i = 1; i <= 10; ++i) EXPECT_EQ(d.GetOption(i), expected[i - 1]) << "f" << i;
    int16_t h1 = 0, h2 = 0;
    d.GetHeaderValues(&h1, &h2);
    EXPECT_EQ(h1, 5);
    EXPECT_EQ(h2, -7);
    VStr<255> title;
    d.GetTitle(title);
    EXPECT_EQ(Narrow(title), "Open");
    EXPECT_EQ(d.GetDefaultFilter(), 2);
    ASSERT_EQ(d.GetFilterCount(), 4);

    EXPECT_EQ(Narrow(d.GetFilter(1)->GetName()), "Text");
    EXPECT_EQ(Types(*d.GetFilter(1)), (std::vector<uint32_t>{kText, kJpeg}));
    // An unknown main type leaves the list empty, so the filter takes every file.
    EXPECT_EQ(d.GetFilter(2)->GetMainType(), kHtml);
    EXPECT_EQ(d.GetFilter(2)->GetTypeCount(), 0);
    EXPECT_EQ(d.GetCurrentType(), kHtml);
    // Further codes are second types: a known one maps, an unknown one is registered.
    ASSERT_EQ(registered->GetCount(), 1);
    uint32_t synthetic = uint32_t(registered->GetLong(1));
    EXPECT_EQ(Types(*d.GetFilter(3)), (std::vector<uint32_t>{kText, kJpeg, synthetic}));
    EXPECT_EQ(fKindTable->GetSecondTypeOfType(synthetic), FourCharCode("ZZZZ"));
    // 'grip' ignores its further types.
    EXPECT_EQ(d.GetFilter(4)->GetMainType(), FourCharCode("grip"));
    EXPECT_EQ(d.GetFilter(4)->GetTypeCount(), 0);
}

TEST_F(VFileFilterTest, DamagedCountsAndDefaults) {
    // A default of -1, or of 3 with two filters, falls back to 1, while 0 is kept as it is. With 9
    // entries claimed and 2 present, two filters are read and default 2 still fits. With no
    // filters read, the default of 1 stays.
    struct Case {
        int16_t defaultFilter, count;
        int entries;
        int16_t wantDefault;
        int wantFilters;
    };
    // Counts above the entries present stop at the data; negative counts read none.
    const Case cases[] = {
        {-1, 2, 2, 1, 2}, {3, 2, 2, 1, 2}, {0, 2, 2, 0, 2}, {2, 9, 2, 2, 2}, {1, -4, 1, 1, 0}, {1, 32767, 0, 1, 0},
    };
    for (const Case& c : cases) {
        Image img(true);
        img.Header(0, "T", c.defaultFilter, c.count);
        for (int i = 0; i < c.entries; ++i) img.GetEntry("E", kText, {});
        VFileDialogFilter d;
        ReadGetFileResource(d, img.bytes.data(), int32_t(img.bytes.size()), kCharSetAnsi, nullptr);
        EXPECT_EQ(d.GetFilterCount(), c.wantFilters) << c.defaultFilter << "/" << c.count;
        EXPECT_EQ(d.GetDefaultFilter(), c.wantDefault) << c.defaultFilter << "/" << c.count;
    }

    // An entry claiming more further types than the image holds ends the list.
    Image img(true);
    img.Header(0, "T", 1, 2);
    img.GetEntry("Good", kText, {});
    // Written piece by piece because GetEntry would store the true count. The entry claims 1000
    // further types, which is 4000 bytes, but only 4 bytes follow. It is dropped whole, and the
    // good entry before it stays.
    img.Name("Bad", 3);
    img.Long(kText);
    img.Word(1000);
    img.Long(kJpeg);
    VFileDialogFilter d;
    ReadGetFileResource(d, img.bytes.data(), int32_t(img.bytes.size()), kCharSetAnsi, nullptr);
    EXPECT_EQ(d.GetFilterCount(), 1);

    // A title length byte beyond its field is cut to 31 characters; an image
    // shorter than its header changes nothing.
    Image longTitle(true);
    longTitle.Byte(0);
    longTitle.Byte(0);
    longTitle.Word(0);
    longTitle.Word(0);
    longTitle.Name(std::string(31, 'x'), 200);
    longTitle.Word(1);
    longTitle.Word(0);
    VFileDialogFilter t;
    ReadGetFileResource(t, longTitle.bytes.data(), int32_t(longTitle.bytes.size()), kCharSetAnsi, nullptr);
    VStr<255> title;
    t.GetTitle(title);
    EXPECT_EQ(title.GetLength(), 31);
    VFileDialogFilter untouched;
    // 41 bytes is one less than the header needs. The image holds 0 in both header words, so the
    // -1 values below show that nothing was taken from it.
    ReadGetFileResource(untouched, longTitle.bytes.data(), 41, kCharSetAnsi, nullptr);
    EXPECT_TRUE(untouched.GetOption(9));
    int16_t h1 = 0, h2 = 0;
    untouched.GetHeaderValues(&h1, &h2);
    EXPECT_EQ(h1, -1);
    EXPECT_EQ(h2, -1);
}

TEST_F(VFileFilterTest, PutFileResource) {
    Image img;
    img.Header(0x03, "Save", 1, 3);  // f1 and f4; bit 2 clear turns f9 off
    // With a main type of 0 the filter takes its main type from the file type of the entry, TEXT
    // here. The next entry has both: HTML becomes the main type and JPEG the listed one.
    img.PutEntry("Text", 0, kText, FourCharCode("ttxt"));
    img.PutEntry("Picture", kHtml, kJpeg, 0);
    img.PutEntry("Cut", kText, kText, 0);
    std::vector<uint8_t> host = img.Converted(FourCharCode("FPUT"));
    // The cut comes after the conversion, which thus sees a complete image. The third entry keeps
    // 34 of its 44 bytes, the name and half of the main type, so the reader must stop after two
    // filters.
    host.erase(host.end() - 10, host.end());  // the third entry is truncated

    VFileDialogFilter d;
    ReadPutFileResource(d, host.data(), int32_t(host.size()), kCharSetAnsi);
    EXPECT_TRUE(d.GetOption(1));
    EXPECT_TRUE(d.GetOption(4));
    EXPECT_FALSE(d.GetOption(9));
    ASSERT_EQ(d.GetFilterCount(), 2);
    EXPECT_EQ(d.GetFilter(1)->GetMainType(), kText);
    EXPECT_EQ(d.GetFilter(1)->GetCreator(1), int32_t(FourCharCode("ttxt")));
    EXPECT_EQ(d.GetCurrentCreator(), int32_t(FourCharCode("ttxt")));
    EXPECT_EQ(d.GetFilter(2)->GetMainType(), kHtml);
    EXPECT_EQ(Types(*d.GetFilter(2)), std::vector<uint32_t>{kJpeg});
}

TEST_F(VFileFilterTest, ResourceConstructorsReadTheFile) {
    Handle store = mac::NewHandle(0);
    ASSERT_NE(store, 0u);
    {
        // The file and the dialog filters built from it live in this block, so they are destroyed
        // before the handle is disposed of.
        VMemResFile file(store, true);
        Image get;
        get.Header(0, "Open", 1, 1);
        get.GetEntry("Text", kText, {FourCharCode("QQQQ")});
        std::vector<uint8_t> host = get.Converted(FourCharCode("FGET"));
        ASSERT_GE(file.AddData(FourCharCode("FGET"), 200, nullptr, host.data(), uint32_t(host.size())), 0);
        Image put;
        put.Header(0x04, "Save", 1, 1);
        put.PutEntry("Text", 0, kText, 0);
        host = put.Converted(FourCharCode("FPUT"));
        ASSERT_GE(file.AddData(FourCharCode("FPUT"), 201, nullptr, host.data(), uint32_t(host.size())), 0);

        {
            // The constructor registers 'QQQQ' as a new kind and the destructor takes the row out
            // again. The count is therefore one above the base inside this block and back at the
            // base after it.
            VGetFileDialogFilter g(file, 200);
            EXPECT_EQ(g.GetFilterCount(), 1);
            EXPECT_EQ(g.GetRegisteredKinds()->GetCount(), 1);
            EXPECT_EQ(fKindTable->CountFileKinds(), fBaseRows + 1);
        }
        EXPECT_EQ(fKindTable->CountFileKinds(), fBaseRows);
        VPutFileDialogFilter p(file, 201);
        EXPECT_EQ(p.GetFilterCount(), 1);
        EXPECT_TRUE(p.GetOption(9));
        VGetFileDialogFilter missing(file, 999);
        EXPECT_EQ(missing.GetFilterCount(), 0);
        EXPECT_EQ(missing.GetCurrentFilter(), nullptr);
    }
    mac::DisposeHandle(store);
}

TEST_F(VFileFilterTest, ListFormsRegisterAndUnregisterExactlyTheirKinds) {
    std::unique_ptr<LangLongArray> types = NewLangLongArray();
    std::unique_ptr<LangTextArray> names = NewLangTextArray();
    auto add = [&](uint32_t t, const char* n) {
        types->AppendLong(int32_t(t), false);
        VText* s = new VText;
        s->FromCString(n, kCharSetAnsi);
        names->AppendText(s, false);
    };
    add(FourCharCode("JPG "), "known second type");
    add(FourCharCode("NEW1"), "unknown second type");
    add(kWildcardFileType, "all");
    add(FourCharCode("NEW2"), "another");
    {
        // Read as second types, 'JPG ' leads to JPEG and the wildcard passes through unchanged.
        // Only 'NEW1' and 'NEW2' need a new row, hence four filters but two registered kinds.
        VGetFileDialogFilter d(*types, *names, kFilterListSecondTypes);
        ASSERT_EQ(d.GetFilterCount(), 4);
        EXPECT_EQ(d.GetFilter(1)->GetMainType(), kJpeg);
        EXPECT_EQ(d.GetFilter(3)->GetMainType(), kWildcardFileType);
        EXPECT_EQ(d.GetRegisteredKinds()->GetCount(), 2);
        // A row someone else registers meanwhile stays.
        fKindTable->RegisterFileKind(kHtml, kHtml, FourCharCode("HTML"));
    }
    // Three rows were added inside the block, two by the dialog filter and one for HTML. The
    // destructor removes its own two, so base + 1 remains; cutting the table back to its earlier
    // size would lose the HTML row.
    EXPECT_EQ(fKindTable->CountFileKinds(), fBaseRows + 1);
    EXPECT_TRUE(fKindTable->IsFileTypeRegistered(kHtml));

    // Extensions: a known one maps to its type, an unknown one is registered.
    std::unique_ptr<LangLongArray> exts = NewLangLongArray();
    std::unique_ptr<LangTextArray> extNames = NewLangTextArray();
    // The codes are brought into the form the table uses: '.txt' loses its dot and is put in
    // capitals, which finds TEXT, and 'abc' is registered as 'ABC'.
    for (uint32_t code : {FourCharCode(".txt"), FourCharCode("abc\0")}) {
        exts->AppendLong(int32_t(code), false);
        extNames->AppendText(new VText, false);
    }
    {
        VPutFileDialogFilter d(*exts, *extNames, kFilterListExtensions, 77);
        ASSERT_EQ(d.GetFilterCount(), 2);
        EXPECT_EQ(d.GetFilter(1)->GetMainType(), kText);
        EXPECT_EQ(d.GetFilter(1)->GetCreator(1), 77);
        ASSERT_EQ(d.GetRegisteredKinds()->GetCount(), 1);
        uint32_t synthetic = uint32_t(d.GetRegisteredKinds()->GetLong(1));
        EXPECT_EQ(d.GetFilter(2)->GetMainType(), synthetic);
        EXPECT_EQ(fKindTable->GetExtensionOfType(synthetic), FourCharCode("ABC\0"));
    }
    EXPECT_EQ(fKindTable->CountFileKinds(), fBaseRows + 1);

    {
        // Read as plain types, the same codes are taken as they are, so an unknown one needs no
        // row in the table.
        VGetFileDialogFilter d(*types, *names, kFilterListTypes);
        EXPECT_EQ(d.GetFilter(2)->GetMainType(), FourCharCode("NEW1"));
        EXPECT_EQ(d.GetRegisteredKinds()->GetCount(), 0);
    }
}

TEST_F(VFileFilterTest, SelectFilterForTypePrefersTheSingleTypeFilter) {
    VFileDialogFilter d;
    VFileFilter* both = new VFileFilter("Both", kJpeg, 0);
    both->AddType(kText, 0);
    d.AddFilter(both);
    d.AddFilter(new VFileFilter("Text", kText, 0));
    d.AddFilter(new VFileFilter("Jpeg", kJpeg, 0));

    // The default filter already lists JPEG: nothing changes.
    d.SelectFilterForType(kJpeg);
    EXPECT_EQ(d.GetChosenFilter(), 0);
    d.SetDefaultFilter(2);
    d.SelectFilterForType(kJpeg);
    // Default filter 2 lists only TEXT, so a search is needed. Filters 1 and 3 both list JPEG, and
    // 3 wins because it has no other type, although 1 comes first.
    EXPECT_EQ(d.GetChosenFilter(), 3);
    d.SelectFilterForType(kText);
    EXPECT_EQ(d.GetChosenFilter(), 2);
    d.SelectFilterForType(kHtml);
    // No filter lists HTML, so the earlier choice of 2 is dropped and not kept.
    EXPECT_EQ(d.GetChosenFilter(), 0);

    // Without a single-type filter, a filter led by the type comes first.
    VFileDialogFilter e;
    VFileFilter* a = new VFileFilter("A", kText, 0);
    a->AddType(kJpeg, 0);
    VFileFilter* b = new VFileFilter("B", kJpeg, 5);
    b->AddType(kText, 0);
    e.AddFilter(a);
    e.AddFilter(b);
    // Without this, filter 1 would be the default, and since it lists JPEG the selection would
    // stop there. With 0 both filters are compared, and B wins because JPEG is its main type.
    e.SetDefaultFilter(0);
    e.SelectFilterForType(kJpeg);
    EXPECT_EQ(e.GetChosenFilter(), 2);
    EXPECT_EQ(e.GetFilterTypes(2), b->GetTypes());
    EXPECT_EQ(e.GetFilterTypes(3), nullptr);
}

TEST_F(VFileFilterTest, CaptionsAndKinds) {
    VFileDialogFilter d;
    VStr<80> out("unchanged");
    EXPECT_FALSE(d.GetExtraButtonCaption(1, out));
    // An empty caption counts as none: the query for button 2 answers false and leaves the output
    // text alone.
    d.SetExtraButtonCaptions(VStr<8>("First"), VStr<8>(""));
    EXPECT_TRUE(d.GetExtraButtonCaption(1, out));
    EXPECT_EQ(Narrow(out), "First");
    VStr<80> second("unchanged");
    EXPECT_FALSE(d.GetExtraButtonCaption(2, second));
    EXPECT_EQ(Narrow(second), "unchanged");
    EXPECT_FALSE(d.GetExtraButtonCaption(3, second));

    EXPECT_FALSE(d.HasKinds());
    d.AddKind(int32_t(kText));
    EXPECT_TRUE(d.HasKinds());
    EXPECT_TRUE(d.AcceptsKind(int32_t(kText)));
    EXPECT_FALSE(d.AcceptsKind(int32_t(kJpeg)));
    // Option 4 lets kinds pass that are not in the list, so JPEG, refused just before, is now
    // accepted.
    d.SetOption(4, true);
    EXPECT_TRUE(d.AcceptsKind(int32_t(kJpeg)));
}

}  // namespace
