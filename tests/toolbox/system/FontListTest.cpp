// The font lists: the machine's families, the enumeration rules, the sorted
// record list and its lookups, and font numbers.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/toolbox/Memory.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/VFontList.h"
#include "toolbox/system/VSystem.h"
#include "toolbox/values/LangArrays.h"

namespace {

// A null pointer gives an empty string, so a failure message can quote a missing name. The zeroed
// buffer also gives an empty result.
std::string Text(const VString* s) {
    char out[128] = {};
    if (s) s->ToCString(out, sizeof out, kCharSetAnsi);
    return out;
}

// Copies at most 31 characters into a zeroed record, so a longer face is cut. Fields other than
// the name, precision and weight stay 0.
tagENUMLOGFONTA Record(const char* face, uint8_t precision) {
    tagENUMLOGFONTA r{};
    std::strncpy(r.faceName, face, 31);
    r.outPrecision = precision;
    r.weight = 400;
    return r;
}

// The font list is shared by the whole program. Freeing it on both sides keeps the exact counts
// below independent of the machine's fonts and of earlier tests.
struct FontListFixture : ::testing::Test {
    void SetUp() override { FreeFontList(); }
    void TearDown() override { FreeFontList(); }
};

TEST_F(FontListFixture, MachineListsAreSortedUniqueAndNamed) {
    VSystem system;
    system.CollectFonts();
    LangTextArray* all = system.GetFontNames(true);
    LangTextArray* scalable = system.GetFontNames(false);
    ASSERT_NE(all, nullptr);
    ASSERT_NE(scalable, nullptr);
    EXPECT_LE(scalable->GetCount(), all->GetCount());
    for (LangTextArray* list : {all, scalable}) {
        for (int32_t i = 1; i <= list->GetCount(); ++i) {
            ASSERT_NE(list->GetElementPointer(i), nullptr);
            EXPECT_FALSE(list->GetElementPointer(i)->IsEmpty()) << i;
            if (i > 1) {
                // Strictly less than checks order and uniqueness together: two equal neighbours
                // would compare as 0 and fail.
                EXPECT_LT(list->CompareElements(i - 1, i), 0) << i;
            }
        }
    }
    // Every listed family has its record.
    for (int32_t i = 1; i <= all->GetCount(); ++i) {
        EXPECT_NE(FindFont(*all->GetElementPointer(i), false), nullptr) << Text(all->GetElementPointer(i));
    }
}

TEST_F(FontListFixture, EnumerationRules) {
    auto all = NewLangTextArray();
    auto scalable = NewLangTextArray();
    // Precisions 4 and 3 reach both lists, while precision 1 reaches only the full one. The third
    // argument marks a font that comes from the printer.
    AddEnumeratedFont(Record("Outline Sans", 4), false, *all, *scalable);
    AddEnumeratedFont(Record("Bitmap Fixed", 1), false, *all, *scalable);
    // The printer's own copy of a screen family is not listed twice; its
    // own family is.
    AddEnumeratedFont(Record("Outline Sans", 4), true, *all, *scalable);
    AddEnumeratedFont(Record("Printer Serif", 3), true, *all, *scalable);
    // Four calls leave three names, in order of arrival: "Outline Sans" stays ahead of "Bitmap
    // Fixed", so adding does not sort.
    ASSERT_EQ(all->GetCount(), 3);
    EXPECT_EQ(Text(all->GetElementPointer(1)), "Outline Sans");
    EXPECT_EQ(Text(all->GetElementPointer(2)), "Bitmap Fixed");
    EXPECT_EQ(Text(all->GetElementPointer(3)), "Printer Serif");
    ASSERT_EQ(scalable->GetCount(), 2);
    EXPECT_EQ(Text(scalable->GetElementPointer(1)), "Outline Sans");
    EXPECT_EQ(Text(scalable->GetElementPointer(2)), "Printer Serif");
    ASSERT_NE(GetFontList(), nullptr);
    // The record list grows in step with the names: the refused printer copy leaves no second
    // record either.
    EXPECT_EQ(GetFontList()->GetCount(), 3);
}

TEST_F(FontListFixture, FindFontIgnoresCaseAndAddsZeroRecords) {
    auto all = NewLangTextArray();
    auto scalable = NewLangTextArray();
    for (const char* face : {"Delta", "alpha", "Charlie", "bravo"})
        AddEnumeratedFont(Record(face, 4), false, *all, *scalable);
    // The faces arrive unsorted and in mixed case. Sorting by plain character codes would put
    // "Charlie" and "Delta" before "alpha", so the comparison has to suit lookups that ignore
    // case.
    SortFontList(CompareFontRecords);
    mac::CompactMemory();

    tagENUMLOGFONTA* found = FindFont(VStr<63>("CHARLIE"), false);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->faceName, "Charlie");
    EXPECT_EQ(found->weight, 400);
    EXPECT_NE(FindFont(VStr<63>("Alpha"), false), nullptr);
    EXPECT_NE(FindFont(VStr<63>("delta"), false), nullptr);

    EXPECT_EQ(FindFont(VStr<63>("Echo"), false), nullptr);
    tagENUMLOGFONTA* added = FindFont(VStr<63>("Echo"), true);
    ASSERT_NE(added, nullptr);
    // An added record holds the name and nothing else. The byte comparison would notice a weight
    // of 400 or leftovers after the name.
    tagENUMLOGFONTA expected{};
    std::strcpy(expected.faceName, "Echo");
    EXPECT_EQ(std::memcmp(added, &expected, sizeof expected), 0);
    // Getting the same pointer back shows that the differently cased lookup found the added
    // record. The count of 5 is the four enumerated faces and this one.
    EXPECT_EQ(FindFont(VStr<63>("echo"), false), added);
    EXPECT_EQ(GetFontList()->GetCount(), 5);

    // Long names are cut to 31 characters for the record and the lookup.
    const char* longName = "A Face Name Much Longer Than Thirty-One Characters";
    tagENUMLOGFONTA* cut = FindFont(VStr<63>(longName), true);
    ASSERT_NE(cut, nullptr);
    // The name has 50 characters, and the record keeps "A Face Name Much Longer Than Th".
    EXPECT_EQ(std::strlen(cut->faceName), 31u);
    // The lookup has to cut the name in the same way, or the full name would miss its own record.
    EXPECT_EQ(FindFont(VStr<63>(longName), false), cut);

    FreeFontList();
    EXPECT_EQ(GetFontList(), nullptr);
    EXPECT_EQ(FindFont(VStr<63>("Charlie"), false), nullptr);
}

TEST_F(FontListFixture, FindFontWithAddCreatesTheList) {
    EXPECT_EQ(GetFontList(), nullptr);
    ASSERT_NE(FindFont(VStr<63>("Only"), true), nullptr);
    EXPECT_EQ(GetFontList()->GetCount(), 1);
}

TEST(FontNumbers, NameAndNumberRoundTrip) {
    const int16_t n = GetFontNumber(VStr<63>("Round Trip Face"));
    // The number's value is left open; only the same answer for the same name is required.
    EXPECT_EQ(GetFontNumber(VStr<63>("Round Trip Face")), n);
    VStr<255> name;
    GetFontName(n, name);
    EXPECT_EQ(Text(&name), "Round Trip Face");
    // The variable still holds the earlier face, so an empty result shows that an unknown number
    // clears it.
    GetFontName(-5, name);
    EXPECT_TRUE(name.IsEmpty());
}

}  // namespace
