// Tests of the choice lists' two dialogs, driven step by step through the
// dialog fixtures over a structure of the test's own that holds both forms
// and the lists: "bModify" only for a modifiable list, the value chosen by
// a double-click or Return, the editor's buttons and its save, an empty
// list shown with one empty item, a cancelled editor leaving the stored
// list as it was, and both dialogs ending cancelled with no one to answer.
#include "language/commands/lists/ChoiceListDialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "database/open/ChoiceListResources.h"
#include "database/open/SettingResources.h"
#include "database/structure/StructureState.h"
#include "forms/objects/HListOperations.h"
#include "language/commands/lists/ChoiceLists.h"
#include "language/values/DialogVariables.h"
#include "tests/support/DialogFixtures.h"
#include "tests/support/PascalStrings.h"

namespace {

using lang::FormDialogContext;
using test_support::ScriptedDialogPresenter;
using test_support::StructureWithForms;
using Bytes = std::vector<uint8_t>;

// Builds a Pascal string, a length byte followed by the characters: "one" becomes 3, 'o', 'n',
// 'e'. The length has to fit one byte, so text must stay within 255 characters. Calls of the form
// P(x).data() pass a pointer into a temporary that lives until the end of the full expression, so
// it must not be kept past that statement.
std::vector<uint8_t> P(const std::string& text) {
    std::vector<uint8_t> p(text.size() + 1);
    p[0] = uint8_t(text.size());
    std::copy(text.begin(), text.end(), p.begin() + 1);
    return p;
}

// Gives the object and its variable the same name, so a lookup by either one finds it. The copy
// includes the length byte, and the name has to fit both fields, as the copy checks no size.
lang::DialogObject Showing(const char* variable) {
    lang::DialogObject object;
    const std::vector<uint8_t> name = P(variable);
    std::copy(name.begin(), name.end(), object.objectName);
    std::copy(name.begin(), name.end(), object.variableName);
    return object;
}

// The list a dialog shows, through its variable.
HListRecord* Shown(FormDialogContext& dialog) {
    return HListFromReference(lang::GetDialogLongVariable(&dialog, P(lists::kListVariable).data()));
}

// Follows the next links from the first item until a zero handle, so it returns the top-level
// texts in list order and does not descend into sublists. An empty list gives an empty vector.
std::vector<std::string> Texts(HListRecord* list) {
    std::vector<std::string> texts;
    for (Handle item = list->firstItem; item != 0; item = ReadHListItem(item).next) {
        uint8_t text[256];
        GetHListItemText(item, text);
        texts.push_back(test_support::PascalText(text));
    }
    return texts;
}

void SetText(HListRecord* list, Handle item, const std::string& text) {
    HListSetItemText(list, item, P(text).data());
}

// The form ran a click on a button: the step ends with its name.
void Hit(FormDialogContext& dialog, const char* name) {
    const std::vector<uint8_t> p = P(name);
    std::copy(p.begin(), p.end(), dialog.entry.hitName);
}

// Both dialogs run against a structure built afresh for each test. Steps queued with Play run
// later, inside the call that opens the dialog, one step after another across nested dialogs.
class ChoiceListDialogs : public ::testing::Test {
protected:
    // An ASSERT that fails here ends the setup, and the test body is then skipped. The forms must
    // be in place before a dialog opens, and the directory must be loaded before Store adds a list
    // to it.
    void SetUp() override {
        ASSERT_TRUE(fStructure.Ok());
        ASSERT_TRUE(fStructure.AddForm(lists::kChooseForm, 1));
        ASSERT_TRUE(fStructure.AddForm(lists::kEditorForm, 2));
        ASSERT_EQ(openfolders::LoadChoiceListDirectory(), 0);
        // The order matters: the list variable comes first, and a test reads it as objects[0].
        fPresenter.objects = {Showing(lists::kListVariable), Showing(lists::kModifyButton),
                              Showing(lists::kInsertButton), Showing(lists::kAppendButton),
                              Showing(lists::kSortButton),   Showing(lists::kDeleteButton)};
    }
    // Runs before the fixture's members are destroyed, so the directory is reset while the
    // structure still exists.
    void TearDown() override { structure::SetChoiceListDirectory(0); }

    // A stored list of those top-level texts; its id.
    int16_t Store(const std::string& name, const std::vector<std::string>& texts, bool modifiable) {
        int16_t id = 0, entry = 0;
        // EXPECT rather than ASSERT, because an ASSERT cannot be used in a function that returns a
        // value.
        EXPECT_EQ(lists::AddChoiceList({}, name, &id, &entry), 0);
        HListRecord* list = NewHList(255);
        for (size_t i = 0; i < texts.size(); ++i)
            HListAppendToTop(list, HListNewItem(list, P(texts[i]).data(), uint32_t(i + 1)));
        // Has to be set before the save, since the dialogs work from the stored list and not from
        // this one, which is deleted below.
        list->editable = modifiable ? 1 : 0;
        EXPECT_EQ(lists::SaveChoiceList(id, list), 0);
        DeleteHList(list);
        return id;
    }
    // Returns the raw stored resource, so that comparing two reads shows a change of any kind, not
    // only of the texts.
    Bytes Stored(int16_t id) {
        Bytes bytes;
        EXPECT_TRUE(openfolders::ReadSetting(lists::kChoiceListResource, id, &bytes));
        return bytes;
    }
    // Reads the list back from storage into a list of its own, and copies the texts out before
    // deleting it.
    std::vector<std::string> StoredTexts(int16_t id) {
        HListRecord* list = NewHList(255);
        EXPECT_EQ(lists::ReadChoiceList(id, list, true), 0);
        const std::vector<std::string> texts = Texts(list);
        DeleteHList(list);
        return texts;
    }

    StructureWithForms fStructure;
    ScriptedDialogPresenter fPresenter;
};

TEST_F(ChoiceListDialogs, ModifyIsEnabledOnlyForAModifiableList) {
    for (const bool modifiable : {false, true}) {
        SCOPED_TRACE(modifiable);
        const int16_t id = Store(modifiable ? "Open" : "Fixed", {"a", "b"}, modifiable);
        // Both flags start at the opposite of what is expected, so the checks fail if the step
        // never runs or leaves them unset.
        bool enabled = !modifiable, enterable = true;
        std::string name;
        fPresenter.Play(mac::kMouseDown, [&](FormDialogContext& d, const mac::EventRecord*) {
            enabled = lang::IsDialogVariableEnabled(&d, P(lists::kModifyButton).data());
            enterable = d.entry.objects[0].enterable;
            uint8_t text[256];
            lang::GetDialogTextVariable(&d, P(lists::kNameVariable).data(), text);
            name = test_support::PascalText(text);
            lang::EndFormDialog(&d, false);
        });
        // A cancelled dialog must clear the value, not just leave it alone, which the preset text
        // makes visible.
        std::string value = "stale";
        EXPECT_FALSE(lists::ChooseFromChoiceList(id, &value));
        EXPECT_EQ(enabled, modifiable);
        EXPECT_FALSE(enterable);
        EXPECT_EQ(name, modifiable ? "Open" : "Fixed");
        EXPECT_EQ(value, "");
    }
}

TEST_F(ChoiceListDialogs, ADoubleClickOrReturnInTheListChoosesTheCurrentItem) {
    // The second item is 90 characters long to show the limit on a returned value: the chosen text
    // comes back cut to its first 80.
    const int16_t id = Store("Wards", {"Cardiology", std::string(90, 'r'), "Surgery"}, false);
    struct Case {
        const char* what;
        uint16_t event;
        uint8_t formEvent;
        uint32_t key;
        const char* object;
        bool chosen;
    };
    const Case cases[] = {
        {"a double-click", mac::kMouseDown, 13, 0, lists::kListVariable, true},
        {"Return in the list", mac::kKeyDown, 17, 13, lists::kListVariable, true},
        {"Enter in the list object", mac::kKeyDown, 17, 3, lists::kListObject, true},
        {"Return elsewhere", mac::kKeyDown, 17, 13, lists::kModifyButton, false},
        {"another key", mac::kKeyDown, 17, 'x', lists::kListVariable, false},
    };
    // The key is given twice, to the scripted event and to the form event, so that both tell the
    // same story.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fPresenter.Play(
            c.event,
            [&](FormDialogContext& d, const mac::EventRecord*) {
                HListRecord* list = Shown(d);
                // A failed ASSERT leaves only this lambda; the test itself goes on.
                ASSERT_NE(list, nullptr);
                // Rows count from 1, so this is the 90-character item.
                HListSelectRow(list, 2);
                lang::RunDialogFormEvent(&d, P(c.object).data(), c.formEvent, c.key);
            },
            c.key);
        std::string value;
        // What the filter leaves going on ends as no one answering does.
        EXPECT_EQ(lists::ChooseFromChoiceList(id, &value), c.chosen);
        EXPECT_EQ(value, c.chosen ? std::string(80, 'r') : std::string());
    }
}

TEST_F(ChoiceListDialogs, ModifyOpensTheEditorWhoseAnswerAndValueAreReturned) {
    const int16_t id = Store("Units", {"one", "two"}, true);
    // This first step answers the choosing dialog. Its button opens the editor inside it, so the
    // next step queued is played to the editor.
    fPresenter.Play(mac::kMouseDown, [](FormDialogContext& d, const mac::EventRecord*) { Hit(d, lists::kModifyButton); });
    fPresenter.Play(mac::kMouseDown, [&](FormDialogContext& d, const mac::EventRecord*) {
        // The list counts as being in the editor only while the editor is open; the check after
        // the call expects the mark to be gone.
        EXPECT_TRUE(lists::IsChoiceListInEditor(id));
        HListRecord* list = Shown(d);
        // The text is changed before the item is selected, and the returned value is the new
        // "uno", not the stored "one".
        SetText(list, list->firstItem, "uno");
        HListSelectItem(list, list->firstItem);
        lang::EndFormDialog(&d, true);
    });
    std::string value;
    EXPECT_TRUE(lists::ChooseFromChoiceList(id, &value));
    EXPECT_EQ(value, "uno");
    EXPECT_EQ(StoredTexts(id), (std::vector<std::string>{"uno", "two"}));
    EXPECT_FALSE(lists::IsChoiceListInEditor(id));
}

TEST_F(ChoiceListDialogs, TheEditorsButtonsChangeTheListAndAnAcceptedEditorSavesIt) {
    const int16_t id = Store("Drugs", {"b", "c"}, true);
    // Captures by value, because the step runs after press has returned. The before function sees
    // the list as the previous button left it, so each step checks the one queued ahead of it and
    // then prepares its own click.
    auto press = [&](const char* button, std::function<void(HListRecord*)> before = nullptr) {
        fPresenter.Play(mac::kMouseDown, [=](FormDialogContext& d, const mac::EventRecord*) {
            if (before) before(Shown(d));
            Hit(d, button);
        });
    };
    // Append: a new last item, current, which the user then types into.
    press(lists::kAppendButton);
    // The append to "b", "c" left an empty third item as the current one; it becomes "a" before
    // the insert is clicked.
    press(lists::kInsertButton, [](HListRecord* list) {
        EXPECT_EQ(Texts(list), (std::vector<std::string>{"b", "c", ""}));
        EXPECT_EQ(ReadHListItem(list->currentItem).textEditable, 1);
        SetText(list, list->currentItem, "a");
    });
    // Insert went before that current item; the new one is typed into too.
    press(lists::kSortButton, [](HListRecord* list) {
        EXPECT_EQ(Texts(list), (std::vector<std::string>{"b", "c", "", "a"}));
        SetText(list, list->currentItem, "d");
    });
    // Sorting put "b", "c", "d", "a" in order, so row 2 is now "b", the item the delete removes.
    press(lists::kDeleteButton, [](HListRecord* list) {
        EXPECT_EQ(Texts(list), (std::vector<std::string>{"a", "b", "c", "d"}));
        HListSelectRow(list, 2);
    });
    fPresenter.Play(mac::kMouseDown, [](FormDialogContext& d, const mac::EventRecord*) {
        HListRecord* list = Shown(d);
        EXPECT_EQ(Texts(list), (std::vector<std::string>{"a", "c", "d"}));
        EXPECT_TRUE(lang::IsDialogVariableEnabled(&d, P(lists::kAppendButton).data()));
        // With "b" gone, row 2 is "c", which the accepted editor returns as its value.
        HListSelectRow(list, 2);
        lang::EndFormDialog(&d, true);
    });
    // The id is passed by pointer and may be overwritten; for a list that exists it must come back
    // unchanged.
    int16_t edited = id;
    std::string value;
    EXPECT_TRUE(lists::EditChoiceList(&edited, &value));
    EXPECT_EQ(edited, id);
    EXPECT_EQ(value, "c");
    EXPECT_EQ(StoredTexts(id), (std::vector<std::string>{"a", "c", "d"}));
}

TEST_F(ChoiceListDialogs, AnEmptyListIsShownWithOneEmptyItem) {
    const int16_t id = Store("Empty", {}, true);
    std::vector<std::string> shown;
    fPresenter.Play(mac::kMouseDown, [&](FormDialogContext& d, const mac::EventRecord*) {
        shown = Texts(Shown(d));
        lang::EndFormDialog(&d, true);
    });
    // Accepting with the single empty item returns true with an empty value, so success has to be
    // read from the result and not from the text.
    int16_t edited = id;
    std::string value = "stale";
    EXPECT_TRUE(lists::EditChoiceList(&edited, &value));
    EXPECT_EQ(shown, (std::vector<std::string>{""}));
    EXPECT_EQ(value, "");
}

TEST_F(ChoiceListDialogs, ACancelledEditorLeavesTheStoredListAsItWas) {
    const int16_t id = Store("Kept", {"x", "y"}, true);
    const Bytes before = Stored(id);
    // A step that does nothing must not end the dialog; the editor stays open and takes the next
    // step.
    fPresenter.Play(mac::kMouseDown, [](FormDialogContext&, const mac::EventRecord*) {});
    fPresenter.Play(mac::kMouseDown, [](FormDialogContext& d, const mac::EventRecord*) {
        HListRecord* list = Shown(d);
        SetText(list, list->firstItem, "changed");
        // Removes the second item, "y", so the cancelled editor has both a changed text and a
        // missing item to discard.
        HListDeleteItem(list, ReadHListItem(list->firstItem).next, true);
        lang::EndFormDialog(&d, false);
    });
    int16_t edited = id;
    std::string value;
    EXPECT_FALSE(lists::EditChoiceList(&edited, &value));
    EXPECT_EQ(value, "");
    EXPECT_EQ(Stored(id), before);
    // With no one to answer, both dialogs end cancelled at once.
    EXPECT_FALSE(lists::EditChoiceList(&edited, &value));
    EXPECT_FALSE(lists::ChooseFromChoiceList(id, &value));
    EXPECT_EQ(value, "");
    EXPECT_EQ(Stored(id), before);
}

// An unknown id and a negative one are both refused: the editor sets the id to -1 and clears the
// value.
TEST_F(ChoiceListDialogs, AListThatDoesNotExistOpensNothing) {
    int16_t id = 4321;
    std::string value = "stale";
    EXPECT_FALSE(lists::EditChoiceList(&id, &value));
    EXPECT_EQ(id, -1);
    EXPECT_EQ(value, "");
    // Set again because the first call has already overwritten the id with -1.
    id = -5;
    EXPECT_FALSE(lists::EditChoiceList(&id, &value));
    EXPECT_EQ(id, -1);
    EXPECT_FALSE(lists::ChooseFromChoiceList(4321, &value));
    // The refusals come before any form is opened, not through a dialog that opens and is
    // cancelled.
    EXPECT_EQ(fPresenter.Count(lang::kEntryOpen), 0);
}

}  // namespace
