// Lists and records of preference documents: counts and items, missing
// items, records with missing fields, record lists.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "xml/VXmlComplexNode.h"
#include "xml/VXmlPrefs.h"

using xml::VXmlComplexNode;
using xml::VXmlComplexNodeList;
using xml::VXmlPrefs;

namespace {

// A record kind of two text fields, "Path" and "Size".
class FileRecord : public VXmlComplexNode {
public:
    // Passes on the element name and the number of fields. A record made this way has empty fields
    // and can serve as the sample for GetComplexList.
    FileRecord() : VXmlComplexNode("File", 2) {}
    FileRecord(std::string path, std::string size) : FileRecord() {
        fFields[0] = std::move(path);
        fFields[1] = std::move(size);
    }
    // Lets code that knows just the base class make another record of this kind. The new one is on
    // the heap and belongs to the caller.
    VXmlComplexNode* New() const override { return new FileRecord; }
    bool GetFieldName(int32_t field, std::string* name) const override {
        // Fields are numbered from 1, the array from 0. A number outside 1 to 2 answers false and
        // leaves the output as it was.
        if (field < 1 || field > 2) return false;
        *name = field == 1 ? "Path" : "Size";
        return true;
    }
    bool GetFieldValue(int32_t field, std::string* text) const override {
        if (field < 1 || field > 2) return false;
        *text = fFields[field - 1];
        return true;
    }
    bool SetFieldValue(int32_t field, std::string_view text) override {
        if (field < 1 || field > 2) return false;
        // Copies the characters, so the record doesn't depend on the text it was read from.
        fFields[field - 1] = text;
        return true;
    }
    std::string fFields[2];
};

// The bytes are those of the last Serialize, so it runs first on each call; otherwise a change
// made since would not show.
std::string Text(VXmlPrefs& prefs) {
    prefs.Serialize(false);
    const auto& bytes = prefs.SerializedBytes();
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace

TEST(VXmlPrefsListsTest, TextListReadsBackAndAMissingItemStopsTheRead) {
    VXmlPrefs prefs;
    ASSERT_TRUE(prefs.SetTextList("/Root/Names", {"a", "b", "c"}));
    // The old entry shows that a read replaces what the vector held and doesn't add to it.
    std::vector<std::string> items{"old"};
    EXPECT_TRUE(prefs.GetTextList("/Root/Names", &items));
    EXPECT_EQ(items, (std::vector<std::string>{"a", "b", "c"}));

    ASSERT_TRUE(
        prefs.ParseText("<Root><Names><ItemsCount>3</ItemsCount><Item1>a</Item1><Item3>c</Item3></Names></Root>"));
    // The count promises three but Item2 is missing. The read stops there and answers false,
    // keeping "a" and not going on to "c". A list that is missing altogether also answers false,
    // but leaves the vector empty.
    EXPECT_FALSE(prefs.GetTextList("/Root/Names", &items));
    EXPECT_EQ(items, (std::vector<std::string>{"a"}));
    EXPECT_FALSE(prefs.GetTextList("/Root/Missing", &items));
    EXPECT_TRUE(items.empty());
}

TEST(VXmlPrefsListsTest, AShorterListLeavesTheOldItemsAndABadCountReadsEmpty) {
    VXmlPrefs prefs;
    ASSERT_TRUE(prefs.SetLongList("/Root/L", {1, 2, 3, 4, 5}));
    ASSERT_TRUE(prefs.SetLongList("/Root/L", {-7, 8}));
    // Item3 to Item5 stay in the document after the shorter write. The count of 2 is what keeps
    // them out of the read below.
    EXPECT_NE(Text(prefs).find("<Item5>5</Item5>"), std::string::npos);
    std::vector<int32_t> longs;
    EXPECT_TRUE(prefs.GetLongList("/Root/L", &longs));
    EXPECT_EQ(longs, (std::vector<int32_t>{-7, 8}));

    ASSERT_TRUE(prefs.ParseText("<Root><L><ItemsCount>many</ItemsCount><Item1>1</Item1></L></Root>"));
    // A count that isn't a number is taken as zero, so the read succeeds with no items, although
    // an Item1 is there.
    EXPECT_TRUE(prefs.GetLongList("/Root/L", &longs));
    EXPECT_TRUE(longs.empty());
}

TEST(VXmlPrefsListsTest, DatesAndTimesKeepTheirStoredForms) {
    VXmlPrefs prefs;
    ASSERT_TRUE(prefs.SetDateList("/Root/D", {{2026, 12, 16}, {1999, 1, 2}}));
    ASSERT_TRUE(prefs.SetTimeList("/Root/T", {3661, 0}));
    EXPECT_NE(Text(prefs).find("<Item1>2026-12-16T00:00:00</Item1>"), std::string::npos);
    // A time is a number of seconds, stored with a date part of zeros: 3661 is 1 hour, 1 minute
    // and 1 second.
    EXPECT_NE(Text(prefs).find("<Item1>0000-00-00T01:01:01</Item1>"), std::string::npos);
    std::vector<xml::XmlDate> dates;
    std::vector<int32_t> times;
    ASSERT_TRUE(prefs.GetDateList("/Root/D", &dates));
    ASSERT_TRUE(prefs.GetTimeList("/Root/T", &times));
    ASSERT_EQ(dates.size(), 2u);
    EXPECT_EQ(dates[1].year, 1999);
    EXPECT_EQ(dates[1].day, 2);
    EXPECT_EQ(times, (std::vector<int32_t>{3661, 0}));
    EXPECT_FALSE(prefs.GetDateList("/Root/D", nullptr));
}

TEST(VXmlPrefsListsTest, ARecordWithAMissingFieldKeepsThatFieldsValue) {
    VXmlPrefs prefs;
    ASSERT_TRUE(prefs.ParseText("<Root><One><Path>/a</Path></One><Empty/></Root>"));
    FileRecord record("old", "12");
    // One field found is enough for success. The missing Size leaves the "12" that the record
    // already had.
    EXPECT_TRUE(prefs.GetComplex("/Root/One", &record));
    EXPECT_EQ(record.fFields[0], "/a");
    EXPECT_EQ(record.fFields[1], "12");
    // An element without any of the fields and an element that isn't there both answer false, and
    // the record keeps its "/a".
    EXPECT_FALSE(prefs.GetComplex("/Root/Empty", &record));
    EXPECT_FALSE(prefs.GetComplex("/Root/None", &record));
    EXPECT_EQ(record.fFields[0], "/a");
}

TEST(VXmlPrefsListsTest, RecordListsAreWrittenAsIndexedElementsAndReadBack) {
    VXmlPrefs prefs;
    VXmlComplexNodeList list;
    list.AddTail(new FileRecord("/a", "1"));
    list.AddTail(new FileRecord("/b", ""));
    list.AddTail(new FileRecord("/c", "3"));
    ASSERT_TRUE(prefs.SetComplexList("/Root/Files", list));
    const std::string text = Text(prefs);
    EXPECT_NE(text.find("<File><Path>/a</Path><Size>1</Size></File>"), std::string::npos) << text;
    // An empty field is written as an empty element and not left out. On reading, a missing field
    // would keep the record's earlier value.
    EXPECT_NE(text.find("<File><Path>/b</Path><Size></Size></File>"), std::string::npos) << text;

    VXmlComplexNodeList back;
    ASSERT_TRUE(prefs.GetComplexList("/Root/Files", "File", FileRecord(), &back));
    ASSERT_EQ(back.GetCount(), 3);
    // Positions in the list count from 1, so 3 is the last record.
    EXPECT_EQ(static_cast<FileRecord*>(back.GetAt(3))->fFields[0], "/c");

    // A base without records empties the list it was given.
    EXPECT_FALSE(prefs.GetComplexList("/Root/Other", "File", FileRecord(), &back));
    EXPECT_EQ(back.GetCount(), 0);
    list.RemoveAll(false);
}

TEST(VXmlPrefsListsTest, LongRecordListsKeepTheirOrderAmongOtherElements) {
    VXmlPrefs prefs;
    ASSERT_TRUE(prefs.ParseText(
        "<Root><Files><File><Path>/x</Path></File><Note/><File><Path>/y</Path></File></Files></Root>"));
    VXmlComplexNodeList back;
    ASSERT_TRUE(prefs.GetComplexList("/Root/Files", "File", FileRecord(), &back));
    // The Note between the two records is passed over and takes no position, so "/y" is number 2.
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(static_cast<FileRecord*>(back.GetAt(2))->fFields[0], "/y");
    back.RemoveAll(false);

    // Writing over a shorter list reuses its records and adds the rest.
    constexpr int kRecords = 20000;
    VXmlComplexNodeList list;
    for (int i = 0; i < kRecords; ++i) list.AddTail(new FileRecord("/f" + std::to_string(i), std::to_string(i)));
    ASSERT_TRUE(prefs.SetComplexList("/Root/Files", list));
    ASSERT_TRUE(prefs.GetComplexList("/Root/Files", "File", FileRecord(), &back));
    ASSERT_EQ(back.GetCount(), kRecords);
    // The document already had two records, so 0 and 1 are reused ones and 2 is the first one
    // added; the others sample the middle and the end.
    for (int i : {0, 1, 2, kRecords / 2, kRecords - 1}) {
        EXPECT_EQ(static_cast<FileRecord*>(back.GetAt(i + 1))->fFields[0], "/f" + std::to_string(i));
        EXPECT_EQ(static_cast<FileRecord*>(back.GetAt(i + 1))->fFields[1], std::to_string(i));
    }
    back.RemoveAll(false);
    list.RemoveAll(false);
}
