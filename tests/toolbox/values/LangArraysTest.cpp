// The plain language arrays the toolbox uses before the object layer installs
// its own, and the factory switch.
#include "toolbox/values/LangArrays.h"

#include <gtest/gtest.h>

#include "toolbox/strings/VUniString.h"

namespace {

VStr<255>* NewText(const char* s) { return new VStr<255>(s); }

TEST(LangArrays, ScalarElementsCurrentElementAndBounds) {
    auto a = NewLangLongArray();
    ASSERT_TRUE(a);
    a->AppendLong(5, true);
    a->AppendLong(9, true);
    EXPECT_EQ(a->GetCurrentElement(), 2);
    a->FromLong(7, -1);  // the current element
    EXPECT_EQ(a->GetLong(2), 7);
    EXPECT_EQ(a->GetLong(0), 0);
    EXPECT_EQ(a->GetLong(3), 0);
    a->FromLong(1, 3);  // outside: nothing
    EXPECT_EQ(a->GetCount(), 2);
    a->SetCount(4);
    EXPECT_EQ(a->GetLong(4), 0);
    a->SetCurrentElement(99);
    EXPECT_EQ(a->GetCurrentElement(), 4);
    a->DeleteElements(2, 100);
    EXPECT_EQ(a->GetCount(), 1);
    EXPECT_EQ(a->GetCurrentElement(), 1);

    auto w = NewLangWordArray();
    w->AppendWord(-3, false);
    EXPECT_EQ(w->GetWord(1), -3);
    auto b = NewLangBoolArray();
    b->AppendBoolean(true, false);
    EXPECT_TRUE(b->GetBoolean(1));
    EXPECT_FALSE(b->GetBoolean(2));
}

TEST(LangArrays, FindValueBothWays) {
    auto a = NewLangLongArray();
    for (int32_t v : {4, 8, 4, 2}) a->AppendLong(v, true);
    EXPECT_EQ(a->FindValue(4, 1, true, 0), 1);
    EXPECT_EQ(a->FindValue(4, 2, true, 0), 3);
    EXPECT_EQ(a->FindValue(4, 4, false, 0), 3);
    EXPECT_EQ(a->FindValue(9, 1, true, 0), -1);
    EXPECT_EQ(a->FindValue(4, 9, true, 0), -1);
    EXPECT_EQ(a->FindValue(8, 9, false, 0), 2);
}

TEST(LangArrays, TextElementsAreOwnedAndSortCarriesLinkedArrays) {
    auto names = NewLangTextArray();
    auto sizes = NewLangLongArray();
    const char* words[] = {"pear", "Apple", "fig"};
    for (int i = 0; i < 3; ++i) {
        names->AppendText(NewText(words[i]), true);
        sizes->AppendLong(i + 1, true);
    }
    names->SetElementObject(NewText("plum"), 1);  // replaces (and frees) "pear"
    names->SetElementObject(NewText("lost"), 9);  // outside: deleted, nothing changes
    EXPECT_EQ(names->GetCount(), 3);
    EXPECT_EQ(names->GetElementPointer(9), nullptr);

    names->Link(sizes.get());
    names->Sort(0);
    VStr<255> apple("Apple"), fig("fig"), plum("plum");
    EXPECT_EQ(names->GetElementPointer(1)->CompareStrings(apple, true), 0);
    EXPECT_EQ(names->GetElementPointer(2)->CompareStrings(fig, true), 0);
    EXPECT_EQ(names->GetElementPointer(3)->CompareStrings(plum, true), 0);
    EXPECT_EQ(sizes->GetLong(1), 2);
    EXPECT_EQ(sizes->GetLong(2), 3);
    EXPECT_EQ(sizes->GetLong(3), 1);

    names->Sort(1);
    EXPECT_EQ(names->GetElementPointer(1)->CompareStrings(plum, true), 0);
    EXPECT_EQ(sizes->GetLong(1), 1);
    sizes->Reverse();
    EXPECT_EQ(sizes->GetLong(1), 2);

    names->AppendValue(apple, true);
    EXPECT_EQ(names->GetCount(), 4);
    EXPECT_EQ(names->GetElementPointer(4)->CompareStrings(apple, true), 0);
}

// Stands for the object layer's array class.
class InstalledLongArray : public LangLongArray {
public:
    int32_t GetCount() const override { return 0; }
    void SetCount(int32_t, int32_t) override {}
    void DeleteElements(int32_t, int32_t) override {}
    int32_t GetCurrentElement() const override { return 0; }
    void SetCurrentElement(int32_t) override {}
    int32_t CompareElements(int32_t, int32_t) const override { return 0; }
    void Permute(std::span<const int32_t>) override {}
    int32_t GetLong(int32_t) const override { return 42; }
    void FromLong(int32_t, int32_t) override {}
    void AppendLong(int32_t, bool) override {}
};

LangLongArray* MakeInstalled() { return new InstalledLongArray; }

TEST(LangArrays, InstalledFactoryIsUsedAndCanBeRemoved) {
    static const LangArrayFactory factory{MakeInstalled, nullptr, nullptr, nullptr};
    EXPECT_EQ(InstallLangArrayFactory(&factory), nullptr);
    EXPECT_EQ(NewLangLongArray()->GetLong(1), 42);
    EXPECT_TRUE(NewLangTextArray());  // kinds the factory leaves out stay plain
    EXPECT_EQ(InstallLangArrayFactory(nullptr), &factory);
    EXPECT_EQ(NewLangLongArray()->GetLong(1), 0);
}

}  // namespace
