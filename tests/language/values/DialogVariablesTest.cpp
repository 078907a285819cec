// Dialog variables, arrays and fillers, and the dialog's objects and
// hierarchical lists.
#include "language/values/DialogVariables.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "language/values/ArrayValueHelpers.h"
#include "language/values/DialogObjects.h"
#include "language/values/LangValueOps.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/DialogFixtures.h"
#include "tests/support/LangValues.h"
#include "tests/support/PascalStrings.h"

namespace lang {
namespace {

using test_support::PascalText;
using test_values::P;

class DialogVariablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fStructure.Ok());
        ASSERT_TRUE(fStructure.AddForm("Options", 8));
        fDialog = OpenFormDialog(P("Options").data(), nullptr, nullptr, 1, 5, true, nullptr, true);
        ASSERT_NE(fDialog, nullptr);
    }
    LangValue Value(const char* name) {
        LangValue v;
        GetDialogVariableValue(fDialog, P(name).data(), &v);
        return v;
    }
    std::vector<std::string> Texts(const char* name) {
        const LangValue array = Value(name);
        std::vector<std::string> out;
        for (int32_t i = 1; i <= GetArrayValueSize(array); ++i) {
            uint8_t text[256];
            GetArrayElementText(array, i, text, 255);
            out.push_back(PascalText(text));
        }
        return out;
    }
    Handle TextHandle(const std::string& s) {
        Handle h = mac::NewHandle(int32_t(s.size()));
        std::memcpy(mac::HandleData(h), s.data(), s.size());
        return h;
    }

    test_support::StructureWithForms fStructure;
    FormDialogContext* fDialog = nullptr;
};

TEST_F(DialogVariablesTest, SettingALongTurnsATextIntoALongintAndSelectsAnArraysElement) {
    SetDialogTextVariable(fDialog, P("v").data(), P("seven").data());
    SetDialogLongVariable(fDialog, P("v").data(), 7);
    EXPECT_EQ(Value("v").Kind(), kKindLongint);
    EXPECT_EQ(GetDialogLongVariable(fDialog, P("v").data()), 7);

    NewDialogArray(fDialog, P("a").data(), kKindLongintArray, 0);
    for (int i = 0; i < 3; ++i) SetDialogArrayLong(fDialog, P("a").data(), 32767, 10 + i);
    SetDialogLongVariable(fDialog, P("a").data(), 2);
    const LangValue a = Value("a");
    EXPECT_EQ(a.Kind(), kKindLongintArray);
    EXPECT_EQ(a.I16(kOffArrayCurrent), 2);
    EXPECT_EQ(GetDialogLongVariable(fDialog, P("a").data()), 2);
    // Unknown variables read as undefined.
    EXPECT_EQ(GetDialogLongVariable(fDialog, P("none").data()), 0);
    EXPECT_EQ(GetDialogTextHandle(fDialog, P("none").data()), 0u);
}

TEST_F(DialogVariablesTest, TextsReadBackAtMost255CharactersAndHandlesSizedToTheText) {
    const std::string long300(300, 'x');
    SetDialogTextHandle(fDialog, P("t").data(), TextHandle(long300));
    uint8_t out[256];
    GetDialogTextVariable(fDialog, P("t").data(), out);
    EXPECT_EQ(out[0], 255);
    Handle whole = GetDialogTextHandle(fDialog, P("t").data());
    ASSERT_NE(whole, 0u);
    EXPECT_EQ(mac::GetHandleSize(whole), 300);
    mac::DisposeHandle(whole);

    NewDialogArray(fDialog, P("ta").data(), kKindTextArray, 0);
    Handle element = TextHandle(long300);
    SetDialogArrayTextHandle(fDialog, P("ta").data(), 32767, element);
    mac::DisposeHandle(element);
    SetDialogLongVariable(fDialog, P("ta").data(), 1);
    GetDialogTextVariable(fDialog, P("ta").data(), out);
    EXPECT_EQ(out[0], 255);

    // A fixed string keeps its type.
    LangValue fixed = UndefinedValue();
    SetValueToString(fixed, 10, P("abc").data());
    SetDialogVariableValue(fDialog, P("s").data(), &fixed, true);
    SetDialogTextVariable(fDialog, P("s").data(), P("a longer text").data());
    EXPECT_EQ(Value("s").Kind(), kKindString);
}

TEST_F(DialogVariablesTest, ArrayElementsAreSetInRangeAndAppendedOutside) {
    NewDialogArray(fDialog, P("n").data(), kKindLongintArray, 0);
    SetDialogArrayLong(fDialog, P("n").data(), 5, 1);   // beyond: appended
    SetDialogArrayLong(fDialog, P("n").data(), -1, 2);  // negative: appended
    SetDialogArrayLong(fDialog, P("n").data(), 3, 3);   // count + 1: appended
    SetDialogArrayLong(fDialog, P("n").data(), 0, 9);   // element 0 set
    SetDialogArrayLong(fDialog, P("n").data(), 2, 20);
    const LangValue n = Value("n");
    ASSERT_EQ(GetArrayValueSize(n), 3);
    EXPECT_EQ(GetArrayElementNumber(n, 0), 9);
    EXPECT_EQ(GetArrayElementNumber(n, 1), 1);
    EXPECT_EQ(GetArrayElementNumber(n, 2), 20);
    EXPECT_EQ(GetArrayElementNumber(n, 3), 3);
    // A variable of another kind is left as it was.
    SetDialogLongVariable(fDialog, P("plain").data(), 4);
    SetDialogArrayLong(fDialog, P("plain").data(), 1, 5);
    EXPECT_EQ(Value("plain").Kind(), kKindLongint);

    NewDialogArray(fDialog, P("b").data(), kKindBooleanArray, 0);
    for (int i = 0; i < 20; ++i) SetDialogArrayBoolean(fDialog, P("b").data(), 32767, false);
    SetDialogArrayBoolean(fDialog, P("b").data(), 17, true);
    EXPECT_TRUE(GetBooleanArrayElement(Value("b"), 17));
    EXPECT_FALSE(GetBooleanArrayElement(Value("b"), 16));

    DeleteDialogArrayElements(fDialog, P("n").data(), 1, 2);
    EXPECT_EQ(GetArrayValueSize(Value("n")), 1);
}

TEST_F(DialogVariablesTest, TextsAreCutIntoElementsByMode) {
    struct Case {
        int32_t mode;
        std::string text;
        std::vector<std::string> elements;
    };
    const Case cases[] = {
        {0, "one\r\ntwo\rthree", {"one", "two", "three"}},
        {1, "a\tb\rc\td", {"a", "c"}},
        {2, "a\tb\rc\td", {"a\tc\t", "b\td\t"}},
        {3, "a\tb\rc\td", {"a", "b"}},
        {4, "a\tb", {}},
        {0, std::string(300, 'y'), {std::string(255, 'y'), std::string(45, 'y')}},
    };
    for (const Case& c : cases) {
        Handle text = TextHandle(c.text);
        FillDialogArrayFromText(fDialog, P("cut").data(), text, c.mode);
        mac::DisposeHandle(text);
        EXPECT_EQ(Value("cut").Kind(), kKindTextArray) << c.mode;
        EXPECT_EQ(Texts("cut"), c.elements) << "mode " << c.mode;
    }
}

TEST_F(DialogVariablesTest, WithoutADatabaseTheNameListsAreEmptyAndTheStructureListsFillThem) {
    FillDialogArrayFromTables(fDialog, P("tables").data(), true, false);
    EXPECT_EQ(Value("tables").Kind(), kKindTextArray);
    EXPECT_TRUE(Texts("tables").empty());
    FillDialogArrayFromFields(fDialog, P("fields").data(), 1, true, nullptr, false);
    EXPECT_TRUE(Texts("fields").empty());

    DialogStructureLists lists;
    lists.tableCount = [](bool) -> int16_t { return 2; };
    lists.tableName = [](int16_t position, bool, uint8_t* out) {
        out[0] = 1;
        out[1] = uint8_t('A' + position - 1);
    };
    lists.tableVisible = [](int16_t position, bool) { return position != 2; };
    lists.fieldCount = [](int16_t, bool) -> int16_t { return 3; };
    lists.field = [](int16_t, int16_t position, bool, bool, uint8_t* name, char* type) {
        name[0] = 1;
        name[1] = uint8_t('0' + position);
        *type = position == 2 ? 'P' : 'A';
        return true;
    };
    SetDialogStructureLists(lists);
    FillDialogArrayFromTables(fDialog, P("tables").data(), true, false);
    EXPECT_EQ(Texts("tables"), (std::vector<std::string>{"A"}));
    FillDialogArrayFromFields(fDialog, P("fields").data(), 1, true, "P", false);
    EXPECT_EQ(Texts("fields"), (std::vector<std::string>{"1", "3"}));
    FillDialogArrayFromFields(fDialog, P("fields").data(), 3, true, nullptr, false);
    EXPECT_TRUE(Texts("fields").empty());
}

TEST_F(DialogVariablesTest, TheEnabledStateIsTheVariablesDisabledBit) {
    EXPECT_FALSE(IsDialogVariableEnabled(fDialog, P("e").data()));
    SetDialogLongVariable(fDialog, P("e").data(), 1);
    EXPECT_TRUE(IsDialogVariableEnabled(fDialog, P("e").data()));
    SetDialogVariableEnabled(fDialog, P("e").data(), false);
    EXPECT_FALSE(IsDialogVariableEnabled(fDialog, P("e").data()));
    EXPECT_EQ(GetDialogLongVariable(fDialog, P("e").data()), 1);
    EXPECT_TRUE(IsVariableName(P("vName").data(), "vName"));
    EXPECT_FALSE(IsVariableName(P("vName").data(), "vOther"));
}

// An allocation failing anywhere in an append or a filler leaves the
// variable as it was and no block behind.
TEST_F(DialogVariablesTest, RunningOutOfMemoryLeavesTheVariableAsItWas) {
    NewDialogArray(fDialog, P("aNames").data(), kKindTextArray, 0);
    SetDialogArrayText(fDialog, P("aNames").data(), 32767, P("a").data());
    Handle lines = TextHandle("one\rtwo\rthree");
    FillDialogArrayFromText(fDialog, P("cut").data(), lines, 0);
    const std::vector<std::string> oldCut = Texts("cut");
    const std::string longText(300, 'w');
    Handle longLines = TextHandle(longText + "\r" + longText);
    bool appended = false, filled = false;
    for (int32_t n = 1; n <= 16 && !(appended && filled); ++n) {
        const int32_t before = mac::LiveHandleCount();
        {
            mac::ScopedAllocationFailure fail(n);
            SetDialogArrayText(fDialog, P("aNames").data(), 32767, P("b").data());
        }
        const std::vector<std::string> names = Texts("aNames");
        if (names.size() == 1) {
            EXPECT_EQ(names, (std::vector<std::string>{"a"})) << n;
            EXPECT_EQ(mac::LiveHandleCount(), before) << n;
        } else {
            EXPECT_EQ(names, (std::vector<std::string>{"a", "b"})) << n;
            appended = true;
            DeleteDialogArrayElements(fDialog, P("aNames").data(), 2, 1);
        }
        const int32_t beforeCut = mac::LiveHandleCount();
        {
            mac::ScopedAllocationFailure fail(n);
            FillDialogArrayFromText(fDialog, P("cut").data(), longLines, 0);
        }
        const std::vector<std::string> cut = Texts("cut");
        if (cut == oldCut) {
            EXPECT_EQ(mac::LiveHandleCount(), beforeCut) << n;
        } else {
            EXPECT_EQ(cut.size(), 4u) << n;
            filled = true;
        }
    }
    EXPECT_TRUE(appended);
    EXPECT_TRUE(filled);
    mac::DisposeHandle(lines);
    mac::DisposeHandle(longLines);
}

// ---- Objects ----

DialogObject MakeObject(uint8_t kind, int16_t page, const char* objectName, const char* variable) {
    DialogObject o;
    o.kind = kind;
    o.page = page;
    std::memcpy(o.objectName, P(objectName).data(), sizeof o.objectName);
    std::memcpy(o.variableName, P(variable).data(), sizeof o.variableName);
    o.rect[0] = 10;
    o.rect[1] = 20;
    o.rect[2] = 30;
    o.rect[3] = 60;
    return o;
}

class DialogObjectsTest : public DialogVariablesTest {
protected:
    void SetUp() override {
        presenter.objects = {MakeObject(kObjectActive, 1, "Field1", "vName"),
                             MakeObject(kObjectActive, 2, "Field2", "vName"),
                             MakeObject(kObjectStaticText, 1, "Label", ""),
                             MakeObject(kObjectPluginArea, 1, "Area", std::string(30, 'a').c_str())};
        DialogVariablesTest::SetUp();
    }
    std::vector<DialogObject>& Objects() { return fDialog->entry.objects; }
    test_support::ScriptedDialogPresenter presenter;
};

TEST_F(DialogObjectsTest, VariableAndObjectNamesChooseTheirObjectsOnEveryPage) {
    ShowHideDialogVariable(fDialog, P("vName").data(), false);
    EXPECT_TRUE(Objects()[0].hidden);
    EXPECT_TRUE(Objects()[1].hidden);
    ShowHideDialogVariable(fDialog, P("Label").data(), false);
    EXPECT_FALSE(Objects()[2].hidden);  // static objects show no variable
    ShowDialogObjects(fDialog, P("Label").data(), false);
    EXPECT_TRUE(Objects()[2].hidden);

    const std::vector<DialogObject> before = Objects();
    UpdateDialogObjectTitle(fDialog, P("Field1").data());
    EXPECT_EQ(std::memcmp(before.data(), Objects().data(), before.size() * sizeof(DialogObject)), 0);

    SetDialogPageDisabled(fDialog, 5, true);  // above the highest page
    EXPECT_EQ(std::memcmp(before.data(), Objects().data(), before.size() * sizeof(DialogObject)), 0);
    SetDialogPageDisabled(fDialog, 2, true);
    EXPECT_FALSE(Objects()[1].enterable);
    EXPECT_EQ(Objects()[1].marker, -2);
    EXPECT_TRUE(Objects()[0].enterable);

    int16_t rect[4];
    GetDialogObjectRect(fDialog, P("Field2").data(), rect);
    EXPECT_EQ(rect[3], 60);
    GetDialogObjectRect(fDialog, P("Nothing").data(), rect);
    EXPECT_EQ(rect[0] | rect[1] | rect[2] | rect[3], 0);

    DialogBound bound;
    bound.kind = kKindReal;
    SetDialogMinMax(fDialog, P("vName").data(), bound, true);
    EXPECT_EQ(Objects()[0].minimum.kind, kKindReal);
    EXPECT_EQ(Objects()[1].minimum.kind, 0);  // disabled: its source is no longer a variable
}

TEST_F(DialogObjectsTest, AnAreaHandlerNameOf30CharactersGetsTheHashAs31st) {
    const std::string name30(30, 'a');
    EXPECT_TRUE(SetDialogAreaHandler(fDialog, P(name30).data(), 42, 0x1234));
    EXPECT_EQ(GetDialogLongVariable(fDialog, P(name30 + "#").data()), 42);
    EXPECT_EQ(Objects()[3].areaData, 0x1234u);
    EXPECT_FALSE(SetDialogAreaHandler(fDialog, P(name30).data(), 43, 0));
    EXPECT_EQ(GetDialogLongVariable(fDialog, P(name30 + "#").data()), 43);
    EXPECT_FALSE(SetDialogAreaHandler(fDialog, P(std::string(31, 'b')).data(), 1, 1));
}

TEST_F(DialogObjectsTest, AHierarchicalListWithNothingSelectedAnswersEmpty) {
    DialogHList* list = NewDialogHList();
    DialogHListItem item;
    item.reference = 7;
    item.text[0] = 1;
    item.text[1] = 'x';
    list->items.push_back(item);
    SetDialogLongVariable(fDialog, P("hl").data(), int32_t(list->id));
    int32_t reference = -1;
    int16_t parameter = -1;
    uint8_t text[81] = {5};
    EXPECT_FALSE(GetDialogHListSelection(fDialog, P("hl").data(), &reference, &parameter, text));
    EXPECT_EQ(reference, 0);
    EXPECT_EQ(text[0], 0);
    list->selected = 1;
    EXPECT_TRUE(GetDialogHListSelection(fDialog, P("hl").data(), &reference, &parameter, text));
    EXPECT_EQ(reference, 7);
    int32_t count = 0;
    EXPECT_FALSE(CountDialogHListSelection(fDialog, P("hl").data(), &count));
    EXPECT_EQ(count, 1);
    DisposeDialogHList(list->id);
    EXPECT_FALSE(GetDialogHListSelection(fDialog, P("hl").data(), &reference, &parameter, text));
}

}  // namespace
}  // namespace lang
