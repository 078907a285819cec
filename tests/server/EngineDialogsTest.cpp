// The engine's own dialogs on the whole system: a VDialQ7 in a real engine
// process sends its requests through the executor into the language's form
// dialogs, with a real variables table and its form found by name in a
// real structure file. Headless, the default presenter answers; a scripted
// presenter plays clicks, validations and cancels into the dialog's hooks.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/objects/EngineBinding.h"
#include "engine/objects/EngineRequests.h"
#include "engine/objects/VDialQ7.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/WindowTable.h"
#include "language/enginecalls/EngineCallsStart.h"
#include "language/values/FormDialogs.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/Windows.h"
#include "server/SystemStart.h"
#include "tests/support/DialogFixtures.h"
#include "tests/support/LangValues.h"
#include "toolbox/strings/VUniString.h"

namespace {

using test_support::ScriptedDialogPresenter;
using test_support::StructureWithForms;

// Runs engine dialogs inside a launched engine process and checks which hooks and variables their
// requests reach. A test passes a lambda to RunInProcess, which stores it, launches Entry and
// turns the scheduler until the lambda has returned. Inside it a ProbeDialog is built and run,
// while actions queued on a presenter beforehand change the dialog's context as a user's events
// would. The probe counts what reaches its hooks, and values needed later are copied into locals
// of the test, because the dialog is gone once the process ends. SetUp and TearDown start and
// reset the shared system around each test.
std::string DialogsText(const VString& s) {
    char buffer[1100] = {};
    s.ToCString(buffer, sizeof buffer, kCharSetMac);
    return buffer;
}

// A dialog that records what reaches its hooks.
class ProbeDialog : public VDialQ7 {
public:
    // The default name matches the form SetUp adds to the structure. With privateVariables true
    // the dialog keeps variables of its own; with false it reads and writes those of the process.
    explicit ProbeDialog(bool privateVariables = true, const char* name = "Backup")
        : VDialQ7(nullptr, name, privateVariables) {}
    // The flag lives outside the dialog, so a test can still read it after the dialog has deleted
    // itself. endedBy points outward for the same reason.
    ~ProbeDialog() override {
        if (deleted) *deleted = true;
    }
    // onInit is set after construction and called from here, so a test can send requests at the
    // moment the run initialises the dialog. Returning true lets the run go on.
    bool InitDialog() override {
        ++inits;
        if (onInit) onInit(*this);
        return true;
    }
    // Visibility is sampled here because the window is still the dialog's own at this point. A run
    // that ends by validation, or by Cancel from a hook, leaves shownAtEnd false.
    bool CanCancel(const VString& name, int16_t) override {
        ++cancels;
        if (endedBy) *endedBy = "cancel";
        lastName = DialogsText(name);
        shownAtEnd = GetWindow() != 0 && mac::IsWindowVisible(GetWindow());
        return true;
    }
    // Answering false refuses the validation: the run stays open and takes the next event, and
    // SaveValues is not reached. A test may change validateAnswer between two events.
    bool CanValidate(const VString& name, int16_t) override {
        ++validations;
        if (endedBy) *endedBy = "validate";
        lastName = DialogsText(name);
        return validateAnswer;
    }
    bool SaveValues() override {
        ++saves;
        return true;
    }
    void DoObjectEvent(const VString& name, int16_t) override { objectEvents.push_back(DialogsText(name)); }
    void OnClick(const VString& name, int16_t, int32_t x, int32_t y, bool, bool, bool) override {
        clicks.push_back(DialogsText(name));
        clickX = x;
        clickY = y;
        if (onClick) onClick(*this);
    }
    int32_t inits = 0, cancels = 0, validations = 0, saves = 0;
    bool validateAnswer = true;
    bool shownAtEnd = false;
    bool* deleted = nullptr;
    std::string* endedBy = nullptr;
    int32_t clickX = -1, clickY = -1;
    std::string lastName;
    std::vector<std::string> objectEvents, clicks;
    std::function<void(ProbeDialog&)> onInit, onClick;
};

// Names are Pascal strings, a length byte followed by the characters, so object[0] + 1 bytes are
// copied: 4 for "bOK". The rectangle is stored top, left, bottom, right and is 20 high and 60
// wide; top 40 and left 30 give 40, 30, 60, 90.
lang::DialogObject ButtonObject(const char* objectName, const char* variableName, int16_t top, int16_t left) {
    lang::DialogObject o;
    const lang::test_values::PString object = lang::test_values::P(objectName);
    const lang::test_values::PString variable = lang::test_values::P(variableName);
    std::copy(object.begin(), object.begin() + object[0] + 1, o.objectName);
    std::copy(variable.begin(), variable.begin() + variable[0] + 1, o.variableName);
    o.rect[0] = top;
    o.rect[1] = left;
    o.rect[2] = int16_t(top + 20);
    o.rect[3] = int16_t(left + 60);
    return o;
}

// A click on the object's top-left corner, run as the form's click there.
void ClickObjectAt(lang::FormDialogContext& d, const mac::EventRecord* event, const char* name) {
    // The object is looked up by its exact name, the length taken from the first byte. If two
    // objects shared a name, the later one would be used.
    const lang::DialogObject* target = nullptr;
    for (const lang::DialogObject& o : d.entry.objects)
        if (std::string(reinterpret_cast<const char*>(o.objectName + 1), o.objectName[0]) == name) target = &o;
    // A failed assertion returns from this helper alone; the action that called it carries on.
    ASSERT_NE(target, nullptr);
    // Working on a copy keeps the event's other fields and leaves the caller's record unchanged.
    // Without an event, a zeroed one is used.
    mac::EventRecord click = event ? *event : mac::EventRecord{};
    // Object rectangles are in window coordinates while an event carries global ones, so the
    // corner is converted first. Point takes the vertical value before the horizontal one.
    const mac::Point global = mac::LocalToGlobalInWindow(d.entry.window, mac::Point{target->rect[0], target->rect[1]});
    click.whereV = global.v;
    click.whereH = global.h;
    // The context refers to the local click just for the duration of the form event. The previous
    // pointer must be put back, since click ceases to exist when this helper returns.
    const mac::EventRecord* dispatched = d.entry.event;
    d.entry.event = &click;
    lang::RunDialogFormEvent(&d, target->objectName, 4, 0);
    d.entry.event = dispatched;
}

// Also plays the form's handling of the next event the engine dispatches
// to a modeless dialog.
class DispatchingPresenter : public ScriptedDialogPresenter {
public:
    // Used once: the next mouse-down takes it, and later events go to the scripted queue of the
    // base class.
    Action onDispatch;
    void RunEntryEvent(lang::FormDialogContext& dialog, int16_t code, const mac::EventRecord* event) override {
        if (onDispatch && code == mac::kMouseDown) {
            // The action is moved out and the member cleared before the call, so a mouse-down
            // arriving while it runs is not handed to the same action again. The explicit nullptr
            // is needed because a moved-from std::function is not guaranteed to be empty.
            Action action = std::move(onDispatch);
            onDispatch = nullptr;
            action(dialog, event);
            return;
        }
        ScriptedDialogPresenter::RunEntryEvent(dialog, code, event);
    }
};

// finished ends the step, and cancelled chooses the hook asked next: CanValidate when false,
// CanCancel when true. Whether the whole run ends then depends on that hook's answer.
void EndStepAs(lang::FormDialogContext& d, bool cancelled) {
    d.entry.finished = true;
    d.entry.cancelled = cancelled;
}

class EngineDialogs : public ::testing::Test {
protected:
    // The order matters: the engine layer is bound once the system runs, and the structure is
    // created after that. The form must be there before a ProbeDialog looks it up by name.
    void SetUp() override {
        StartSystem();
        BindEngineLayerToExecutor(1033);
        ASSERT_NE(GetLayerEngine(), nullptr);
        fStructure = std::make_unique<StructureWithForms>();
        ASSERT_TRUE(fStructure->Ok());
        ASSERT_TRUE(fStructure->AddForm("Backup", 12));
    }
    void TearDown() override {
        fStructure.reset();
        mac::DisposeAllWindows();
        ResetSystem();
    }

    // Runs body as a real engine process; false when it did not end.
    static bool RunInProcess(std::function<void()> body) {
        // Entry is a plain function without captures, so the body reaches it through a static.
        // Done is static too and keeps its value between tests, hence the reset before launching.
        Body() = std::move(body);
        Done() = false;
        // The literal is split because a hex escape takes in all hex digits that follow: joined,
        // the d of "dialog" would become part of the number. The first byte is the name's length,
        // 6.
        const uint8_t name[] =
            "\x06"
            "dialog";
        if (LaunchProcess(&Entry, -1, 0, name, false, kOrdinaryProcessKind) == 0) return false;
        // The limit of 400 rounds turns a body that never finishes into a false result instead of
        // a hanging test.
        for (int32_t i = 0; i < 400 && !Done(); ++i) RunSchedulerRound(true);
        return Done();
    }

    // Held by pointer so that it can be created after StartSystem and destroyed before
    // ResetSystem. A plain member would be built before SetUp and outlive TearDown.
    std::unique_ptr<StructureWithForms> fStructure;

private:
    static std::function<void()>& Body() {
        static std::function<void()> body;
        return body;
    }
    static bool& Done() {
        static bool done = false;
        return done;
    }
    static void Entry() {
        {
            // The first slice runs inside LaunchProcess, before the record
            // is bound to its process.
            YieldAbsolute();
            // Moving the body into this block destroys it, with whatever it captured, before the
            // process is ended.
            std::function<void()> body = std::move(Body());
            if (body) body();
            // A failed ASSERT inside the body returns just from the lambda, so Done is still set.
            // The failure is then seen in the test's result, not in RunInProcess's answer.
            Done() = true;
        }
        EndCurrentProcess();
    }
};

TEST_F(EngineDialogs, HeadlessAModalDialogEndsInOneStepCancelledAndLogged) {
    std::vector<std::string> log;
    // The hook writes into the local log, so the previous hook is put back before the log goes out
    // of scope.
    mac::DebugMessageHook old = mac::SetDebugMessageHook([&](std::string_view t) { log.emplace_back(t); });
    // Starts as true so that the false expected below can come from RunModal alone.
    bool validated = true;
    int32_t cancels = 0, inits = 0;
    uint32_t ref = 0;
    ASSERT_TRUE(RunInProcess([&] {
        ProbeDialog dialog;
        ref = dialog.GetDialogRef();
        ASSERT_NE(lang::FormDialogFromRef(ref), nullptr);
        validated = dialog.RunModal(0, 1);
        cancels = dialog.cancels;
        inits = dialog.inits;
        EXPECT_TRUE(dialog.objectEvents.empty());
    }));
    mac::SetDebugMessageHook(old);
    EXPECT_FALSE(validated);
    EXPECT_EQ(inits, 1);
    EXPECT_EQ(cancels, 1);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("Backup"), std::string::npos);
    // The dialog object took its context with it.
    EXPECT_EQ(lang::FormDialogFromRef(ref), nullptr);
}

TEST_F(EngineDialogs, ScriptedClicksValidationsAndCancelsReachTheHooks) {
    ScriptedDialogPresenter presenter;
    presenter.objects = {ButtonObject("bOK", "vOK", 40, 30)};
    ProbeDialog* seen = nullptr;
    // Each starts as the opposite of what is expected at the end, so a run that assigned nothing
    // would fail the test.
    bool validated = false, cancelledRun = true, shown = false;
    ASSERT_TRUE(RunInProcess([&] {
        {
            // A click, a refused validation, then an accepted one.
            ProbeDialog dialog;
            seen = &dialog;
            // The click does not finish its step, so the run continues. The first key ends a step
            // and is refused, the second switches the answer to true and is accepted: two
            // validations, one save, no cancel.
            dialog.validateAnswer = false;
            presenter.Play(mac::kMouseDown, [](lang::FormDialogContext& d, const mac::EventRecord* e) {
                ClickObjectAt(d, e, "bOK");
                // The hit name is a Pascal string as well: length 3, then three characters without
                // a terminator.
                d.entry.hitName[0] = 3;
                std::memcpy(d.entry.hitName + 1, "bOK", 3);
            });
            presenter.Play(mac::kKeyDown,
                           [](lang::FormDialogContext& d, const mac::EventRecord*) { EndStepAs(d, false); });
            presenter.Play(mac::kKeyDown, [&](lang::FormDialogContext& d, const mac::EventRecord*) {
                seen->validateAnswer = true;
                EndStepAs(d, false);
            });
            validated = dialog.RunModal(0, 1);
            EXPECT_EQ(dialog.clicks, std::vector<std::string>{"bOK"});
            // The hook receives coordinates relative to the object, so a click on its top-left
            // corner, at 40, 30 in the window, arrives as 0, 0.
            EXPECT_EQ(dialog.clickX, 0);
            EXPECT_EQ(dialog.clickY, 0);
            EXPECT_EQ(dialog.objectEvents, std::vector<std::string>{"bOK"});
            EXPECT_EQ(dialog.validations, 2);
            EXPECT_EQ(dialog.saves, 1);
            EXPECT_EQ(dialog.cancels, 0);
        }
        {
            // A cancel after a refused validation clears validated.
            ProbeDialog dialog;
            dialog.validateAnswer = false;
            presenter.Play(mac::kKeyDown,
                           [](lang::FormDialogContext& d, const mac::EventRecord*) { EndStepAs(d, false); });
            presenter.Play(mac::kKeyDown,
                           [](lang::FormDialogContext& d, const mac::EventRecord*) { EndStepAs(d, true); });
            cancelledRun = dialog.RunModal(0, 1);
            EXPECT_EQ(dialog.validations, 1);
            EXPECT_EQ(dialog.cancels, 1);
            EXPECT_EQ(dialog.saves, 0);
            // Opened hidden behind the tag, the run showed the window.
            shown = dialog.shownAtEnd;
        }
        {
            // Cancel from a hook ends the run without asking CanCancel.
            ProbeDialog dialog;
            // The queued action does not finish the step itself, so it is Cancel that ends this
            // run.
            dialog.onClick = [](ProbeDialog& d) { d.Cancel(); };
            presenter.Play(mac::kMouseDown,
                           [](lang::FormDialogContext& d, const mac::EventRecord* e) { ClickObjectAt(d, e, "bOK"); });
            EXPECT_FALSE(dialog.RunModal(0, 1));
            EXPECT_EQ(dialog.clicks.size(), 1u);
            EXPECT_EQ(dialog.cancels, 0);
            EXPECT_EQ(dialog.validations, 0);
        }
    }));
    EXPECT_TRUE(validated);
    EXPECT_FALSE(cancelledRun);
    EXPECT_TRUE(shown);
}

TEST_F(EngineDialogs, VariablesArraysAndObjectsThroughTheRequests) {
    ScriptedDialogPresenter presenter;
    presenter.objects = {ButtonObject("bOK", "vOK", 40, 30)};
    ASSERT_TRUE(RunInProcess([&] {
        ProbeDialog dialog;
        dialog.onInit = [](ProbeDialog& d) {
            VStr<255> s256;
            // The text is one character longer than a VStr<255> can hold, so 255 characters come
            // back.
            const std::string text256(256, 'k');
            VText long256;
            long256.FromCString(text256.c_str(), kCharSetMac);
            d.SetString("vName", long256);
            VStr<255> back;
            d.GetString("vName", back);
            EXPECT_EQ(DialogsText(back), std::string(255, 'k'));

            d.SetLong("vCount", 42);
            EXPECT_EQ(d.GetLong("vCount"), 42);
            // Reading a variable that was never set gives 0.
            EXPECT_EQ(d.GetLong("vUnknown"), 0);

            // 1024 characters come back whole through the text requests. DialogsText's buffer of
            // 1100 bytes has room for them and the terminator.
            const std::string kilobyte(1024, 't');
            VText text;
            text.FromCString(kilobyte.c_str(), kCharSetMac);
            d.SetText("vNotes", text);
            VText notes;
            d.GetText("vNotes", notes);
            EXPECT_EQ(DialogsText(notes), kilobyte);

            // Elements count from 1. Appending 7, 8 and 9 puts 8 at position 2 and 9 at position
            // 3, which is what the search returns; a value not in the array gives -1. The real and
            // text arrays below follow the same rule.
            d.NewArrayLong("aSizes");
            for (int32_t v : {7, 8, 9}) d.SetArrayLong("aSizes", kAppendArrayElement, v);
            EXPECT_EQ(d.GetArraySize("aSizes"), 3);
            EXPECT_EQ(d.GetArrayLong("aSizes", 2), 8);
            EXPECT_EQ(d.FindArrayLong("aSizes", 9, 1), 3);
            EXPECT_EQ(d.FindArrayLong("aSizes", 99, 1), -1);
            d.NewArrayReal("aRates");
            for (double v : {1.5, 2.5}) d.SetArrayReal("aRates", kAppendArrayElement, v);
            EXPECT_EQ(d.GetArrayReal("aRates", 2), 2.5);
            EXPECT_EQ(d.FindArrayReal("aRates", 2.5, 1), 2);
            EXPECT_EQ(d.FindArrayReal("aRates", 9.5, 1), -1);
            d.NewArrayText("aNames");
            VStr<255> first;
            first.FromCString("first", kCharSetMac);
            d.SetArrayText("aNames", kAppendArrayElement, first);
            VStr<255> element;
            d.GetArrayText("aNames", 1, element);
            EXPECT_EQ(DialogsText(element), "first");
            EXPECT_EQ(d.FindArrayString("aNames", first, 1), 1);
            VStr<255> missing;
            missing.FromCString("none", kCharSetMac);
            EXPECT_EQ(d.FindArrayString("aNames", missing, 1), -1);

            mac::Rect rect{};
            d.GetObjectRect("bOK", rect);
            EXPECT_EQ(rect.top, 40);
            EXPECT_EQ(rect.left, 30);
            EXPECT_EQ(rect.bottom, 60);
            EXPECT_EQ(rect.right, 90);
        };
        dialog.RunModal(0, 1);
        EXPECT_EQ(dialog.inits, 1);
    }));
}

TEST_F(EngineDialogs, OwnVariablesLeaveASameNamedProcessVariableAlone) {
    int32_t processAfterOwn = 0, processAfterShared = 0;
    ASSERT_TRUE(RunInProcess([&] {
        const lang::test_values::PString name = lang::test_values::P("vCount");
        lang::LangValue eleven = lang::test_values::Longint(11);
        ASSERT_TRUE(lang::SetVariable(lang::kScopeProcess, name.data(), &eleven, 0));
        auto processValue = [&] {
            lang::LangValue v;
            // A variable that cannot be read gives -1, which cannot be mistaken for the 11 or 6
            // expected below.
            return lang::GetVariable(lang::kScopeProcess, name.data(), &v, 0) ? v.I32(lang::kOffPayload) : -1;
        };
        {
            // Writing 5 here must change the dialog's own vCount and leave the process's at 11.
            // The shared dialog after it reads that 11, and its 6 goes through to the process.
            ProbeDialog own(true);
            own.SetLong("vCount", 5);
            EXPECT_EQ(own.GetLong("vCount"), 5);
            processAfterOwn = processValue();
        }
        {
            ProbeDialog shared(false);
            EXPECT_EQ(shared.GetLong("vCount"), 11);
            shared.SetLong("vCount", 6);
            processAfterShared = processValue();
        }
    }));
    EXPECT_EQ(processAfterOwn, 11);
    EXPECT_EQ(processAfterShared, 6);
}

TEST_F(EngineDialogs, UpdateBracketsNestAndADeletedDialogsReferenceGivesNull) {
    ScriptedDialogPresenter presenter;
    presenter.objects = {ButtonObject("bOK", "vOK", 40, 30)};
    int16_t depthInHook = -1, depthAfter = -1;
    int32_t refreshesInHook = 0, refreshesAfterHook = 0;
    uint32_t ref = 0;
    ASSERT_TRUE(RunInProcess([&] {
        // Allocated on the heap so that the test decides when it dies: the reference must find the
        // dialog before the delete and nothing after it.
        auto* dialog = new ProbeDialog;
        ref = dialog->GetDialogRef();
        dialog->onClick = [&](ProbeDialog& d) {
            // Two writes inside one hook run at update depth 1. Refreshes are counted after both,
            // so the single one added by the time the click returns belongs to the closing
            // bracket, not to either write.
            d.SetLong("vOK", 1);
            d.SetLong("vOK", 2);
            const lang::FormDialogContext* context = lang::FormDialogFromRef(d.GetDialogRef());
            depthInHook = context ? context->updateDepth : -1;
            refreshesInHook = presenter.Count(lang::kEntryRefresh);
        };
        presenter.Play(mac::kMouseDown, [&](lang::FormDialogContext& d, const mac::EventRecord* e) {
            ClickObjectAt(d, e, "bOK");
            // The hook's bracket ended once, after the hook.
            refreshesAfterHook = presenter.Count(lang::kEntryRefresh);
            depthAfter = d.updateDepth;
            EndStepAs(d, true);
        });
        dialog->RunModal(0, 1);
        EXPECT_EQ(VDialQ7::FromDialogRef(ref), dialog);
        delete dialog;
    }));
    EXPECT_EQ(depthInHook, 1);
    EXPECT_EQ(depthAfter, 0);
    EXPECT_EQ(refreshesAfterHook, refreshesInHook + 1);
    EXPECT_EQ(VDialQ7::FromDialogRef(ref), nullptr);
    EXPECT_EQ(lang::FormDialogFromRef(ref), nullptr);
}

TEST_F(EngineDialogs, AModelessDialogKeepsItsWindowInItsProcessAndEndsByItsEvents) {
    DispatchingPresenter presenter;
    presenter.objects = {ButtonObject("bOK", "vOK", 40, 30)};
    bool deleted = false, visible = false, callbackTook = false;
    std::string endedBy;
    int16_t owner = 0, process = 0;
    int32_t kind = 0;
    uint32_t ref = 0;
    std::vector<std::string> clicks;
    ASSERT_TRUE(RunInProcess([&] {
        process = int16_t(GetCurrentProcessNumber());
        // A modeless dialog that is not floating deletes itself when it closes, so it must be on
        // the heap. The pointer may not be used once the event below has been sent, which is why
        // window, owner and kind are read first.
        auto* dialog = new ProbeDialog;
        dialog->deleted = &deleted;
        dialog->endedBy = &endedBy;
        // The clicks are copied out during the hook, because the dialog's own vector is destroyed
        // with it.
        dialog->onClick = [&](ProbeDialog& d) { clicks = d.clicks; };
        ASSERT_TRUE(dialog->OpenModeless(false));
        ref = dialog->GetDialogRef();
        const lang::FormDialogContext* context = lang::FormDialogFromRef(ref);
        ASSERT_NE(context, nullptr);
        ASSERT_NE(context->eventCallback, nullptr);
        visible = mac::IsWindowVisible(dialog->GetWindow());
        owner = GetWindowOwnerProcess(dialog->GetWindow());
        // Its four-character kind leaves the layering kind of its window.
        kind = GetWindowKind(dialog->GetWindow());
        // The engine's dispatch of a click on the object, then of a cancel.
        presenter.onDispatch = [](lang::FormDialogContext& d, const mac::EventRecord* e) {
            ClickObjectAt(d, e, "bOK");
            EndStepAs(d, true);
        };
        // The click in the dialog's window goes through the task loop's
        // event filter, which hands it to the dialog's callback.
        mac::EventRecord click;
        click.what = mac::kMouseDown;
        // Vertical 45 and horizontal 35 lie within the button, which spans 40 to 60 and 30 to 90.
        const mac::Point where = mac::LocalToGlobalInWindow(dialog->GetWindow(), mac::Point{45, 35});
        click.whereV = where.v;
        click.whereH = where.h;
        // The request carries the event as an identifier in its handle slot instead of a pointer.
        // Both the event and this scoped object must outlive the request.
        ScopedPointerId<mac::EventRecord> clickId(&click);
        EngineFrame filter;
        filter.block.handle = clickId.AsParam();
        SendEngineRequest(-360, filter.block);
        callbackTook = filter.block.param2 == 1;
    }));
    EXPECT_TRUE(visible);
    EXPECT_GT(process, 0);
    EXPECT_EQ(owner, process);
    EXPECT_EQ(kind, kDocumentWindowKind);
    EXPECT_TRUE(callbackTook);
    EXPECT_EQ(clicks, std::vector<std::string>{"bOK"});
    // Cancelled and not floating: it closed and deleted itself.
    EXPECT_EQ(endedBy, "cancel");
    EXPECT_TRUE(deleted);
    EXPECT_EQ(VDialQ7::FromDialogRef(ref), nullptr);
}

TEST_F(EngineDialogs, AModalRunTakesTheWindowsOfTheNamedOwnerAndGivesThemBack) {
    ScriptedDialogPresenter presenter;
    // Any number other than the running process's own would do; the two must differ for the change
    // of owner and the return to be visible.
    constexpr uint16_t kOtherOwner = 77;
    int16_t process = 0;
    uint16_t during = 0, after = 0;
    ASSERT_TRUE(RunInProcess([&] {
        process = int16_t(GetCurrentProcessNumber());
        const uint8_t title[] = "\x05Other";
        const mac::WindowRef other =
            mac::NewWindow(mac::Rect{50, 50, 150, 250}, title, true, 0, mac::kWindowInFront, true, 0);
        ASSERT_NE(other, 0u);
        WindowTableEntry* entry = nullptr;
        ASSERT_GT(GetWindowEntry(other, &entry, true), 0);
        // The entry is changed by hand, so the window counts as another owner's although this
        // process created it. RunModal is given the same number below.
        entry->owner = kOtherOwner;
        ProbeDialog dialog;
        presenter.Play(mac::kKeyDown, [&](lang::FormDialogContext& d, const mac::EventRecord*) {
            // The entry is looked up afresh during the run and once more after it, so both
            // readings show the table as it stands then. A window not found gives 0, which matches
            // neither expected owner.
            WindowTableEntry* seen = nullptr;
            GetWindowEntry(other, &seen, false);
            during = seen ? seen->owner : 0;
            EndStepAs(d, true);
        });
        dialog.RunModal(kOtherOwner, 1);
        WindowTableEntry* back = nullptr;
        GetWindowEntry(other, &back, false);
        after = back ? back->owner : 0;
    }));
    EXPECT_EQ(during, uint16_t(process));
    EXPECT_EQ(after, kOtherOwner);
}

}  // namespace
