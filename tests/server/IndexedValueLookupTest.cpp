// The language's look-up of a record by an indexed field's value, through
// the engine's record access and the table's indexes in a data file on disk.
#include <gtest/gtest.h>

#include <cstring>

#include "language/interpreter/Fields.h"
#include "language/values/LangValueOps.h"
#include "server/EngineRecordAccess.h"
#include "tests/support/IndexedTableWorld.h"

namespace indexed_value_lookup_test {

using W = IndexedTableWorld;

// The engine's record access is installed once fWorld stands and taken out before fWorld goes,
// since gtest builds and destroys the fixture's members outside SetUp and TearDown. Every test has
// a table of its own, where records number from 0 in the order they are added.
class IndexedValueLookupTest : public ::testing::Test {
protected:
    void SetUp() override { shell::InstallEngineRecordAccess(); }
    void TearDown() override { shell::ResetEngineRecordAccess(); }
    W fWorld;
};

lang::LangValue Long(int32_t n) {
    lang::LangValue v = lang::UndefinedValue();
    lang::SetValueToLongint(v, n);
    return v;
}

lang::LangValue Real(double d) {
    lang::LangValue v = lang::UndefinedValue();
    lang::SetValueToReal(v, d);
    return v;
}

// Builds the length byte and characters that SetValueToString is given: "name7" makes 5, then its
// five bytes. The length is held in one byte, so s may have 255 characters at most, which is what
// the 256 bytes of p leave room for.
lang::LangValue String(const char* s) {
    uint8_t p[256] = {uint8_t(std::strlen(s))};
    std::memcpy(p + 1, s, p[0]);
    lang::LangValue v = lang::UndefinedValue();
    lang::SetValueToString(v, 80, p);
    return v;
}

TEST_F(IndexedValueLookupTest, OnlyAValueOfTheFieldsTypeFindsItsRecordThroughTheIndex) {
    fWorld.IndexField(W::kLongField);
    fWorld.IndexField(W::kAlphaField);
    // Record i holds 100 + i and "name" + i, so the value 113 belongs to record 13.
    for (int32_t i = 0; i < 20; ++i) fWorld.Add(100 + i, 0.5 * i, 0, "name" + std::to_string(i));
    struct Case {
        const char* what;
        lang::LangValue value;
        int16_t field;
        int32_t record;
    };
    // A find needs an index on the field and a value of the field's own kind. Real(113) equals a
    // number that is held yet finds nothing, and 3.5, given to record 7, is not found as its field
    // has no index.
    const Case cases[] = {
        {"a longint of an indexed longint field", Long(113), W::kLongField, 13},
        {"a longint no record holds", Long(999), W::kLongField, -1},
        {"a real for a longint field", Real(113), W::kLongField, -1},
        {"a string for an indexed alpha field", String("name7"), W::kAlphaField, 7},
        {"a real of a field without index", Real(3.5), W::kRealField, -1},
        {"a field the table does not have", Long(113), 9, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(lang::FindRecordByIndexedValue(c.value, c.field, W::kTable), c.record);
    }
    EXPECT_EQ(lang::FindRecordByIndexedValue(Long(113), W::kLongField, 5), -1);  // no such table
}

// A value longer than the alpha field is looked up as the field holds it:
// cut to the field's length.
TEST_F(IndexedValueLookupTest, AnAlphaValueIsCutToTheFieldsLength) {
    // The length is shortened before the index is made and the records added, so that keys and
    // values are held under the same limit of 5.
    FieldDefinition d = W::Field(W::kAlphaField);
    d.alphaLength = 5;
    W::PutField(W::kAlphaField, d);
    fWorld.IndexField(W::kAlphaField);
    fWorld.Add(100, 0, 0, "abcde");
    fWorld.Add(101, 0, 0, "abcdx");
    EXPECT_EQ(lang::FindRecordByIndexedValue(String("abcdefgh"), W::kAlphaField, W::kTable), 0);
    EXPECT_EQ(lang::FindRecordByIndexedValue(String("abcdx"), W::kAlphaField, W::kTable), 1);
    // The look-up matches whole values: "abcd" begins both texts but is neither.
    EXPECT_EQ(lang::FindRecordByIndexedValue(String("abcd"), W::kAlphaField, W::kTable), -1);
}

TEST_F(IndexedValueLookupTest, ABusyIndexAnswersNone) {
    const int16_t index = fWorld.IndexField(W::kLongField);
    fWorld.Add(100);
    // Shows that the key can be found, so that the -1 below comes from the mark alone.
    ASSERT_EQ(lang::FindRecordByIndexedValue(Long(100), W::kLongField, W::kTable), 0);
    const uint8_t mark = GetIndexEntry(index)->useMark;
    GetIndexEntry(index)->useMark = kIndexInUse;
    EXPECT_EQ(lang::FindRecordByIndexedValue(Long(100), W::kLongField, W::kTable), -1);
    // The mark is put back before the fixture takes down the table and its index.
    GetIndexEntry(index)->useMark = mark;
}

}  // namespace indexed_value_lookup_test
