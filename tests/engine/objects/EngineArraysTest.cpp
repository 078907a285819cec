// The engine's arrays behind the toolbox's language-array interfaces.
#include "engine/objects/EngineArrays.h"

#include <gtest/gtest.h>

#include <vector>

#include "toolbox/strings/VUniString.h"

namespace {

// Each test runs with the engine's array factory in place. SetUp keeps the factory that the
// installation returns and TearDown puts it back, so the replacement doesn't outlast the test.
class EngineArraysInstalled : public ::testing::Test {
protected:
    void SetUp() override { fPrevious = InstallEngineArrays(); }
    void TearDown() override { InstallLangArrayFactory(fPrevious); }
    const LangArrayFactory* fPrevious = nullptr;
};

}  // namespace

TEST_F(EngineArraysInstalled, ToolboxArraysAreEngineArrays) {
    std::unique_ptr<LangLongArray> longs = NewLangLongArray();
    auto* engine = dynamic_cast<EngineLongArray*>(longs.get());
    ASSERT_NE(engine, nullptr);
    ASSERT_NE(engine->GetArray(), nullptr);
    // These arrays die at the end of their own statement; only their dynamic type is checked.
    EXPECT_NE(dynamic_cast<EngineWordArray*>(NewLangWordArray().get()), nullptr);
    EXPECT_NE(dynamic_cast<EngineBoolArray*>(NewLangBoolArray().get()), nullptr);
    EXPECT_NE(dynamic_cast<EngineTextArray*>(NewLangTextArray().get()), nullptr);

    // Appends keep the current element, as language arrays do.
    longs->AppendLong(30, true);
    longs->AppendLong(10, true);
    longs->AppendLong(20, true);
    EXPECT_EQ(longs->GetCurrentElement(), 0);
    EXPECT_EQ(engine->GetArray()->GetValueKind(), kValueKindArrayLong);
    EXPECT_EQ(longs->FindValue(20, 1, true, 0), 3);  // the toolbox's search codes

    // The toolbox's sort and links reorder the engine storage.
    std::unique_ptr<LangTextArray> names = NewLangTextArray();
    // The names pair by position with the numbers 30, 10, 20. Sorting the linked numbers to 10,
    // 20, 30 must therefore carry the names along to a, b, c.
    for (const char* t : {"c", "a", "b"}) {
        VText* s = new VText();
        s->FromCString(t, kCharSetAnsi);
        names->AppendText(s, false);
    }
    longs->Link(names.get());
    longs->Sort(0);
    EXPECT_EQ(longs->GetLong(1), 10);
    EXPECT_EQ(longs->GetLong(3), 30);
    char text[8];
    names->GetElementPointer(1)->ToCString(text, sizeof text, kCharSetAnsi);
    EXPECT_STREQ(text, "a");
    // The names were declared after the numbers and are destroyed first, so the link is cut while
    // both still exist.
    longs->Link(nullptr);

    longs->Reverse();
    EXPECT_EQ(longs->GetLong(1), 30);
    // Reversed, the numbers are 30, 20, 10; removing one element at position 1 leaves 20 and 10.
    longs->DeleteElements(1, 1);
    EXPECT_EQ(longs->GetCount(), 2);
}

TEST_F(EngineArraysInstalled, PermuteIgnoresWhatIsNotAPermutation) {
    VArrayString texts;
    EngineTextArray view(&texts);
    for (const char* t : {"x", "y"}) {
        VText* s = new VText();
        s->FromCString(t, kCharSetAnsi);
        view.AppendText(s, false);
    }
    const VString* first = texts.GetElementPointer(1);
    // This order names element 1 twice and element 2 never, so following it would lose "y".
    // Comparing pointers rather than text shows that the elements themselves stayed put, and that
    // the swap below moves them.
    const std::vector<int32_t> doubled = {1, 1};
    view.Permute(doubled);
    EXPECT_EQ(texts.GetElementPointer(1), first);
    EXPECT_NE(texts.GetElementPointer(2), first);
    const std::vector<int32_t> swap = {2, 1};
    view.Permute(swap);
    EXPECT_EQ(texts.GetElementPointer(2), first);

    // The view leaves the array to its owner.
    VText value;
    value.FromCString("z", kCharSetAnsi);
    view.AppendValue(value, false);
    EXPECT_EQ(texts.GetCount(), 3);
}
