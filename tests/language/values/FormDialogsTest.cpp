// Form dialogs: forms found by name in a structure file, the headless step,
// own and shared variables in a real process, nesting, the update depth,
// the step's window and update rules, hooks, modeless dialogs and a dialog
// disposed of by its own hook.
#include "language/values/FormDialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/process/ProcessRecords.h"
#include "language/values/DialogVariables.h"
#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Windows.h"
#include "tests/support/DialogFixtures.h"
#include "tests/support/LangValues.h"
#include "tests/support/PascalStrings.h"

namespace lang {
namespace {

using test_support::RunInDialogProcess;
using test_support::ScriptedDialogPresenter;
using test_support::StructureWithForms;
using test_values::Longint;
using test_values::P;

class FormDialogsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fStructure.Ok());
        ASSERT_TRUE(fStructure.AddForm("Settings", 3));
    }
    FormDialogContext* Open(FormDialogContext* context = nullptr, const char* name = "Settings") {
        return OpenFormDialog(P(name).data(), P("Title").data(), nullptr, 1, 5, true, context, false);
    }
    StructureWithForms fStructure;
};

TEST_F(FormDialogsTest, FormsAreFoundByNameInTheStructureFile) {
    EXPECT_EQ(Open(nullptr, "Missing"), nullptr);
    FormDialogContext* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->closed, 0);
    EXPECT_EQ(dialog->formId, 3);
    EXPECT_EQ(test_support::PascalText(dialog->name), "Settings");
    ASSERT_NE(dialog->entry.window, 0u);
    EXPECT_TRUE(mac::IsWindowVisible(dialog->entry.window));
    EXPECT_EQ(FormDialogFromRef(dialog->id), dialog);
    EXPECT_EQ(DialogFromWindow(dialog->entry.window), dialog);
    const uint32_t ref = dialog->id;
    const mac::WindowRef window = dialog->entry.window;
    DisposeFormDialogContext(dialog, false);
    EXPECT_EQ(FormDialogFromRef(ref), nullptr);
    EXPECT_FALSE(mac::IsWindow(window));
}

TEST_F(FormDialogsTest, HeadlessAModalDialogEndsInOneStepCancelledAndLogged) {
    std::vector<std::string> log;
    mac::DebugMessageHook old = mac::SetDebugMessageHook([&](std::string_view text) { log.emplace_back(text); });
    bool finished = false, cancelled = false;
    ASSERT_TRUE(RunInDialogProcess([&] {
        FormDialogContext* dialog = Open(NewFormDialogContext(true));
        ASSERT_NE(dialog, nullptr);
        uint8_t hit[32];
        finished = RunFormDialogStep(dialog, hit, &cancelled, nullptr);
        DisposeFormDialogContext(dialog, false);
    }));
    mac::SetDebugMessageHook(old);
    EXPECT_TRUE(finished);
    EXPECT_TRUE(cancelled);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("\"Settings\""), std::string::npos);
    EXPECT_NE(log[0].find("cancelled"), std::string::npos);
}

TEST_F(FormDialogsTest, AServiceWithoutDesktopCancelsAtOnce) {
    FormDialogHooks hooks;
    hooks.serviceWithoutDesktop = [] { return true; };
    SetFormDialogHooks(hooks);
    ScriptedDialogPresenter presenter;
    FormDialogContext* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    bool cancelled = false;
    EXPECT_TRUE(RunFormDialogStep(dialog, nullptr, &cancelled, nullptr));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(presenter.Count(kEntryEvent), 0);
}

// Own variables leave a same-named process variable alone; shared ones are
// the process's; after every entry the process's table is back.
TEST_F(FormDialogsTest, OwnVariablesLeaveTheProcessVariableAlone) {
    ASSERT_TRUE(RunInDialogProcess([&] {
        taskuser* record = CurrentProcessRecord();
        ASSERT_NE(record, nullptr);
        const uint32_t processTable = record->processVariables;
        ASSERT_NE(processTable, 0u);
        LangValue one = Longint(1);
        ASSERT_TRUE(SetVariable(kScopeProcess, P("vCount").data(), &one, 0));

        FormDialogContext* own = Open(NewFormDialogContext(true));
        ASSERT_NE(own, nullptr);
        SetDialogLongVariable(own, P("vCount").data(), 5);
        EXPECT_EQ(GetDialogLongVariable(own, P("vCount").data()), 5);
        EXPECT_EQ(record->processVariables, processTable);
        LangValue seen;
        ASSERT_TRUE(GetVariable(kScopeProcess, P("vCount").data(), &seen, 0));
        EXPECT_EQ(seen.I32(kOffPayload), 1);

        FormDialogContext* shared = Open(NewFormDialogContext(false));
        ASSERT_NE(shared, nullptr);
        SetDialogLongVariable(shared, P("vCount").data(), 7);
        ASSERT_TRUE(GetVariable(kScopeProcess, P("vCount").data(), &seen, 0));
        EXPECT_EQ(seen.I32(kOffPayload), 7);
        uint8_t flags[3];
        GetProcessRunFlags(flags);
        EXPECT_EQ(flags[0] | flags[1] | flags[2], 0);
        DisposeFormDialogContext(own, false);
        DisposeFormDialogContext(shared, false);
        EXPECT_EQ(record->processVariables, processTable);
    }));
}

TEST_F(FormDialogsTest, NestedEntriesSwitchOnceAndTheInnerLeaveKeepsTheOuter) {
    ASSERT_TRUE(RunInDialogProcess([&] {
        taskuser* record = CurrentProcessRecord();
        const uint32_t processTable = record->processVariables;
        FormDialogContext* dialog = Open(NewFormDialogContext(true));
        ASSERT_NE(dialog, nullptr);
        DialogSaveRecord outer, inner;
        EnterFormDialogContext(dialog, outer);
        EXPECT_TRUE(outer.switched);
        EXPECT_EQ(record->processVariables, dialog->variables->Id());
        EXPECT_EQ(record->savedProcessVariables, processTable);
        EnterFormDialogContext(dialog, inner);
        EXPECT_FALSE(inner.switched);
        LeaveFormDialogContext(dialog, inner);
        EXPECT_EQ(record->processVariables, dialog->variables->Id());
        uint8_t flags[3];
        GetProcessRunFlags(flags);
        EXPECT_EQ(flags[0], 1);
        EXPECT_EQ(flags[1], 1);
        EXPECT_EQ(flags[2], 0);
        LeaveFormDialogContext(dialog, outer);
        EXPECT_EQ(record->processVariables, processTable);
        DisposeFormDialogContext(dialog, false);
    }));
}

TEST_F(FormDialogsTest, TheUpdateDepthSendsTheRefreshAsTheRulesSay) {
    ScriptedDialogPresenter presenter;
    FormDialogContext* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    for (int i = 0; i < 3; ++i) BeginFormDialogUpdate(dialog);
    EndFormDialogUpdate(dialog);
    EXPECT_EQ(dialog->updateDepth, 2);
    EXPECT_EQ(presenter.Count(kEntryRefresh), 1);
    BeginFormDialogUpdate(dialog);
    EndFormDialogUpdateOnce(dialog);  // depth 3: nothing sent
    EXPECT_EQ(dialog->updateDepth, 2);
    EXPECT_EQ(presenter.Count(kEntryRefresh), 1);
    EndFormDialogUpdateOnce(dialog);
    EndFormDialogUpdateOnce(dialog);  // depth 1: sent, depth 0
    EXPECT_EQ(dialog->updateDepth, 0);
    EXPECT_EQ(presenter.Count(kEntryRefresh), 2);
}

TEST_F(FormDialogsTest, AClosedContextOpensAgainWithItsTable) {
    FormDialogContext* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    SetDialogLongVariable(dialog, P("vKept").data(), 3);
    const mac::WindowRef first = dialog->entry.window;
    CloseFormDialog(dialog);
    EXPECT_EQ(dialog->closed, 1);
    ASSERT_EQ(Open(dialog), dialog);
    EXPECT_EQ(dialog->closed, 0);
    EXPECT_FALSE(mac::IsWindow(first));
    EXPECT_EQ(mac::CountWindows(), 1);
    EXPECT_EQ(GetDialogLongVariable(dialog, P("vKept").data()), 3);
}

TEST_F(FormDialogsTest, PagesOnAClosedDialogSetTheStartPage) {
    ScriptedDialogPresenter presenter;
    FormDialogContext* dialog = NewFormDialogContext(true);
    GotoDialogPage(dialog, 3);
    EXPECT_EQ(dialog->entry.startPage, 3);
    EXPECT_EQ(presenter.Count(kEntryGoto), 0);
    ASSERT_EQ(Open(dialog), dialog);
    EXPECT_EQ(GetDialogCurrentPage(dialog), 3);
    GotoDialogPage(dialog, 2);
    EXPECT_EQ(GetDialogCurrentPage(dialog), 2);
    EXPECT_EQ(presenter.Count(kEntryGoto), 1);
}

TEST_F(FormDialogsTest, MovingTheWindowEndsTheStepWithThePlusName) {
    ScriptedDialogPresenter presenter;
    FormDialogContext* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    presenter.Play(mac::kMouseDown, [](FormDialogContext& d, const mac::EventRecord*) {
        mac::MoveWindow(d.entry.window, 50, 60, false);
    });
    uint8_t hit[32];
    bool cancelled = true;
    EXPECT_FALSE(RunFormDialogStep(dialog, hit, &cancelled, nullptr));
    EXPECT_EQ(test_support::PascalText(hit), "+++");
    EXPECT_FALSE(cancelled);
}

TEST_F(FormDialogsTest, AnotherWindowsUpdateIsDrawnAndNeverReachesTheDialog) {
    ScriptedDialogPresenter presenter;
    FormDialogContext* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    const mac::WindowRef other = mac::NewWindow(mac::Rect{10, 10, 100, 100}, nullptr, true, 0, 0, false, 0);
    mac::InvalRect(other, mac::Rect{0, 0, 10, 10});
    std::vector<uint16_t> seen;
    presenter.Play(
        mac::kUpdateEvent, [&](FormDialogContext&, const mac::EventRecord* e) { seen.push_back(e->what); }, other);
    presenter.Play(mac::kMouseDown, [&](FormDialogContext& d, const mac::EventRecord* e) {
        seen.push_back(e->what);
        d.entry.hitName[0] = 2;
        d.entry.hitName[1] = 'o';
        d.entry.hitName[2] = 'k';
    });
    uint8_t hit[32];
    bool cancelled = false;
    RunFormDialogStep(dialog, hit, &cancelled, nullptr);
    EXPECT_EQ(test_support::PascalText(hit), "ok");
    EXPECT_EQ(seen, (std::vector<uint16_t>{kEntryEvent, mac::kMouseDown}));
    EXPECT_TRUE(mac::EmptyRgn(mac::GetWindowUpdateRgn(other)));
}

// The hook sees the process's variables, and may end the dialog.
struct HookRecord {
    static inline int32_t calls = 0;
    static inline uint8_t formEvent = 0;
    static inline std::string objectName;
    static inline int32_t seenValue = 0;
};

void RecordingHook(uint32_t dialog, const mac::EventRecord*, const uint8_t* objectName, uint8_t formEvent, uint32_t) {
    ++HookRecord::calls;
    HookRecord::formEvent = formEvent;
    HookRecord::objectName = test_support::PascalText(objectName);
    LangValue value;
    HookRecord::seenValue = GetVariable(kScopeProcess, P("vShown").data(), &value, 0) ? value.I32(kOffPayload) : -1;
    FormDialogContext* d = FormDialogFromRef(dialog);
    d->entry.finished = true;
    d->entry.cancelled = true;
}

TEST_F(FormDialogsTest, TheHookSeesTheProcessVariablesAndEndsTheDialog) {
    HookRecord::calls = 0;
    ASSERT_TRUE(RunInDialogProcess([&] {
        ScriptedDialogPresenter presenter;
        LangValue processValue = Longint(11);
        SetVariable(kScopeProcess, P("vShown").data(), &processValue, 0);
        FormDialogContext* dialog = Open(NewFormDialogContext(true));
        ASSERT_NE(dialog, nullptr);
        SetDialogLongVariable(dialog, P("vShown").data(), 22);
        presenter.Play(mac::kMouseDown, [](FormDialogContext& d, const mac::EventRecord*) {
            // The form runs its click with the dialog's variables current.
            LangValue inside;
            GetVariable(kScopeProcess, P("vShown").data(), &inside, 0);
            EXPECT_EQ(inside.I32(kOffPayload), 22);
            RunDialogFormEvent(&d, P("bOK").data(), 4, 0);
        });
        bool cancelled = false;
        EXPECT_TRUE(RunFormDialogStep(dialog, nullptr, &cancelled, &RecordingHook));
        EXPECT_TRUE(cancelled);
        DisposeFormDialogContext(dialog, false);
    }));
    EXPECT_EQ(HookRecord::calls, 1);
    EXPECT_EQ(HookRecord::formEvent, 4);
    EXPECT_EQ(HookRecord::objectName, "bOK");
    EXPECT_EQ(HookRecord::seenValue, 11);
}

void DisposingHook(uint32_t dialog, const mac::EventRecord*, const uint8_t*, uint8_t, uint32_t) {
    DisposeFormDialogContext(FormDialogFromRef(dialog), false);
}

TEST_F(FormDialogsTest, ADialogDisposedByItsHookEndsTheStepSafely) {
    ScriptedDialogPresenter presenter;
    FormDialogContext* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    const uint32_t ref = dialog->id;
    presenter.Play(mac::kMouseDown,
                   [](FormDialogContext& d, const mac::EventRecord*) { RunDialogFormEvent(&d, nullptr, 4, 0); });
    bool cancelled = false;
    EXPECT_TRUE(RunFormDialogStep(dialog, nullptr, &cancelled, &DisposingHook));
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(FormDialogFromRef(ref), nullptr);
}

// Modeless dialogs: the filter hands keys and clicks to the dialog of the
// window, idles every visible one and stops when a callback changes the list.
struct ModelessRecord {
    static inline std::vector<std::pair<uint32_t, uint16_t>> calls;
    static inline bool unregisterOnIdle = false;
};

bool RecordingModeless(uint32_t dialog, const mac::EventRecord* event) {
    ModelessRecord::calls.emplace_back(dialog, event->what);
    if (ModelessRecord::unregisterOnIdle && event->what == kEntryEvent)
        UnregisterModelessDialog(FormDialogFromRef(dialog));
    return event->what != kEntryEvent;
}

TEST_F(FormDialogsTest, TheFilterReachesRegisteredModelessDialogs) {
    ModelessRecord::calls.clear();
    ModelessRecord::unregisterOnIdle = false;
    FormDialogContext* first = Open();
    FormDialogContext* second = Open();
    ASSERT_TRUE(first && second);
    const uint32_t stamp = ModelessDialogStamp();
    RegisterModelessDialog(first, &RecordingModeless);
    RegisterModelessDialog(second, &RecordingModeless);
    EXPECT_EQ(ModelessDialogStamp(), stamp + 2);
    EXPECT_EQ(FirstModelessDialog(), second);
    EXPECT_EQ(FindFormDialogByWindow(first->entry.window), first);

    mac::EventRecord idle;
    EXPECT_FALSE(FilterFormDialogEvent(&idle, 0));
    ASSERT_EQ(ModelessRecord::calls.size(), 2u);
    EXPECT_EQ(ModelessRecord::calls[0].first, second->id);  // newest first

    ModelessRecord::calls.clear();
    mac::SelectWindow(first->entry.window);
    mac::EventRecord key;
    key.what = mac::kKeyDown;
    EXPECT_TRUE(FilterFormDialogEvent(&key, 0));
    ASSERT_EQ(ModelessRecord::calls.size(), 1u);
    EXPECT_EQ(ModelessRecord::calls[0].first, first->id);

    ModelessRecord::calls.clear();
    ModelessRecord::unregisterOnIdle = true;
    FilterFormDialogEvent(&idle, 0);
    EXPECT_EQ(ModelessRecord::calls.size(), 1u);  // the list changed: the walk stops
    EXPECT_EQ(FirstModelessDialog(), first);

    CloseFormDialog(first);
    EXPECT_EQ(FirstModelessDialog(), nullptr);
    EXPECT_EQ(first->closed, 1);
}

TEST_F(FormDialogsTest, AcceptedOrCancelledEndsMarkThePlusObject) {
    FormDialogContext* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EndFormDialog(dialog, true);
    EXPECT_TRUE(dialog->entry.finished);
    EXPECT_FALSE(dialog->entry.cancelled);
    EXPECT_EQ(dialog->entry.resultCode, 1);
    EXPECT_EQ(test_support::PascalText(dialog->entry.hitName), "+");
    EndFormDialog(dialog, false);
    EXPECT_TRUE(dialog->entry.cancelled);
    EXPECT_EQ(dialog->entry.resultCode, 2);
}

// A dialog of kind 2 closed after being moved reopens where it was; kind 1
// always appears at the place it is given.
TEST_F(FormDialogsTest, MovedDialogsOfKind2ReopenWhereTheyWere) {
    static int16_t sPreferences = 0;
    sPreferences = fStructure.AddFile("Preferences");
    ASSERT_NE(sPreferences, 0);
    FormDialogHooks hooks;
    hooks.preferencesFile = [] { return sPreferences; };
    SetFormDialogHooks(hooks);
    const int16_t given[4] = {100, 100, 300, 400};
    for (int16_t kind : {int16_t(2), int16_t(1)}) {
        FormDialogContext* dialog = OpenFormDialog(P("Settings").data(), nullptr, given, kind, 5, true, nullptr, false);
        ASSERT_NE(dialog, nullptr);
        mac::MoveWindow(dialog->entry.window, 150, 170, false);
        int16_t saved[4] = {};
        SaveDialogWindowPosition(dialog, saved);
        CloseFormDialogWindow(dialog);
        DisposeFormDialogContext(dialog, false);
        FormDialogContext* again = OpenFormDialog(P("Settings").data(), nullptr, given, kind, 5, true, nullptr, false);
        ASSERT_NE(again, nullptr);
        const mac::Rect bounds = mac::GetWindowBounds(again->entry.window);
        if (kind == 2) {
            EXPECT_EQ(saved[0], 170);
            EXPECT_EQ(bounds.top, 170);
            EXPECT_EQ(bounds.left, 150);
        } else {
            EXPECT_EQ(bounds.top, 100);
            EXPECT_EQ(bounds.left, 100);
        }
        DisposeFormDialogContext(again, false);
    }
}

// Objects in the design font take the replacement of the 'Styl' table,
// the large-font one when the window layer asks for large fonts.
TEST_F(FormDialogsTest, DialogFontsAreAdaptedByTheStyleTable) {
    std::vector<uint8_t> table(4 * kDialogStyleEntrySize, 0);
    auto entry = [&](int index, const std::string& font, int16_t size, uint8_t style) {
        uint8_t* e = table.data() + index * kDialogStyleEntrySize;
        e[0] = uint8_t(font.size());
        std::memcpy(e + 1, font.data(), font.size());
        e[64] = uint8_t(size >> 8);
        e[65] = uint8_t(size);
        e[66] = style;
    };
    entry(0, "Design Sans", 12, 0);
    entry(1, "Replacement", 10, 1);
    entry(3, "Large Face", 14, 2);
    ASSERT_TRUE(PseudoAddResourceData(table.data(), int32_t(table.size()), kDialogStyleType, kDialogStyleId, 0));
    const int16_t design = mac::GetFontNumberByName("Design Sans");
    ScriptedDialogPresenter presenter;
    DialogObject designed, other, picture;
    designed.font = other.font = picture.font = design;
    designed.size = picture.size = 12;
    other.size = 9;
    picture.kind = 3;
    presenter.objects = {designed, other, picture};
    for (bool large : {false, true}) {
        FormDialogHooks hooks;
        if (large) hooks.largeFonts = [] { return true; };
        SetFormDialogHooks(hooks);
        FormDialogContext* dialog = Open();
        ASSERT_NE(dialog, nullptr);
        const std::vector<DialogObject>& objects = dialog->entry.objects;
        EXPECT_EQ(objects[0].font, mac::GetFontNumberByName(large ? "Large Face" : "Replacement"));
        EXPECT_EQ(objects[0].size, large ? 14 : 10);
        EXPECT_EQ(objects[0].style, large ? 2 : 1);
        EXPECT_EQ(objects[1].font, design);  // another size
        EXPECT_EQ(objects[2].font, design);  // neither text nor active
        DisposeFormDialogContext(dialog, false);
    }
}

TEST_F(FormDialogsTest, AFormThatCannotLoadLeavesAContextWithoutWindow) {
    ScriptedDialogPresenter presenter;
    presenter.loads = false;
    FormDialogContext* dialog = Open();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->closed, 1);
    EXPECT_EQ(dialog->entry.window, 0u);
}

}  // namespace
}  // namespace lang
