// The focus manager over a tree whose root hands it the focus
// notifications: tabbing forward, backward and around, frames that refuse
// to resign, listeners leaving mid-broadcast, key routing with and without
// tabbing, activation with a default focus, frames going away, and sharing.
#include "ui/view/VFocusMgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/toolbox/Events.h"
#include "ui/base/VKeySwitch.h"
#include "ui/view/VView.h"

namespace {

// Drives a focus manager through three tab stops under one root view. The fields send their
// notifications up to the root, which passes them to the manager its pointer names, so a test may
// act on a frame or on the manager and see the same state. Fields write the keys they get and the
// focus changes they hear into a shared log, and tests compare that log whole, so order and
// absence count too.
class FocusRoot : public VView {
public:
    explicit FocusRoot(VFocusMgr* manager) : VView(nullptr, nullptr), fManager(manager) { SetSize(400, 300, false); }
    bool Notify(VFrame* sender, int32_t code, intptr_t param) override {
        return fManager->HandleNotification(sender, code, param);
    }
    VFocusMgr* fManager;
};

class Field : public VFrame {
public:
    // The log and the name are in place before SetTabStop, which sends a notification up through
    // the parent.
    Field(VView* parent, int32_t y, std::vector<std::string>* log, std::string name)
        : VFrame(parent, nullptr), fLog(log), fName(std::move(name)) {
        SetSize(100, 20, false);
        SetPosition(0, y, false);
        SetTabStop(true);
    }
    bool CanResignFocus() override { return fResigns; }
    // Logs the key before deciding on it, so refused keys show up too; 'A' alone is handled.
    int32_t KeyDown(VKeySwitch* key) override {
        fLog->push_back("key " + fName);
        return key->GetKeyCode() == 'A' ? kKeyHandled : kKeyNotHandled;
    }
    // A null frame is written as "-", so a change from nothing to c reads "a hears ->c".
    void FocusChanged(VFrame* from, VFrame* to) override {
        fLog->push_back(fName + " hears " + NameOf(from) + ">" + NameOf(to));
        if (fLeaveWhenTold) SetFocusListener(false);
    }
    static std::string NameOf(VFrame* f) {
        auto* field = dynamic_cast<Field*>(f);
        return field ? field->fName : "-";
    }
    bool fResigns = true;
    bool fLeaveWhenTold = false;

private:
    std::vector<std::string>* fLog;
    std::string fName;
};

VKeySwitch Key(uint16_t keyCode, bool shift) { return VKeySwitch(0, int16_t(keyCode), false, false, shift); }

// Members are initialized in declaration order, so root and log exist before the fields that point
// to them, and the fields join the tab chain as a, b, c.
struct FocusWorld {
    VFocusMgr manager{nullptr};
    FocusRoot root{&manager};
    std::vector<std::string> log;
    Field* a = new Field(&root, 0, &log, "a");
    Field* b = new Field(&root, 30, &log, "b");
    Field* c = new Field(&root, 60, &log, "c");
};

TEST(VFocusMgr, TabWalksTheChainBothWaysAndWraps) {
    FocusWorld w;
    struct Step {
        bool backward;
        Field* expected;
    };
    // From no focus a forward tab lands on a. The fourth step wraps from c to a, and the first
    // backward one wraps from a to c.
    const Step steps[] = {{false, w.a}, {false, w.b}, {false, w.c}, {false, w.a}, {true, w.c}, {true, w.b}};
    for (const Step& s : steps) {
        w.manager.TabToNext(s.backward);
        EXPECT_EQ(w.manager.GetFocused(), s.expected);
        EXPECT_TRUE(s.expected->IsFocused());
    }
    EXPECT_FALSE(w.a->IsFocused());
    // With no tab stop left, nothing stays focused.
    for (Field* f : {w.a, w.b, w.c}) f->SetVisible(false);
    w.manager.TabToNext(false);
    EXPECT_EQ(w.manager.GetFocused(), nullptr);
    EXPECT_FALSE(w.b->IsFocused());
}

TEST(VFocusMgr, AFrameThatRefusesToResignKeepsTheFocus) {
    FocusWorld w;
    EXPECT_TRUE(w.b->TakeFocus());
    w.b->fResigns = false;
    // Tabbing needs the focused frame's consent, so b's refusal keeps it in place; a direct
    // request from c fails the same way.
    w.manager.TabToNext(false);
    EXPECT_EQ(w.manager.GetFocused(), w.b);
    EXPECT_FALSE(w.c->TakeFocus());
    EXPECT_EQ(w.manager.GetFocused(), w.b);
    EXPECT_FALSE(w.manager.CanFocusLeave());
    const VKeySwitch tab = Key(kTabKeyCode, false);
    VKeySwitch copy = tab;
    // With tabbing off a tab would answer kKeyLeaveForward, but b will not resign, so the key
    // counts as not handled.
    EXPECT_EQ(w.manager.HandleKey(&copy, false), kKeyNotHandled);
}

TEST(VFocusMgr, AListenerLeavingMidBroadcastHearsNothingMore) {
    FocusWorld w;
    w.a->SetFocusListener(true);
    w.b->SetFocusListener(true);
    // a leaves the list during its own call; b, next in line, must still hear the same change.
    w.a->fLeaveWhenTold = true;
    w.c->TakeFocus();
    EXPECT_EQ(w.log, (std::vector<std::string>{"a hears ->c", "b hears ->c"}));
    EXPECT_EQ(w.manager.GetListeners().size(), 1u);
    w.log.clear();
    w.b->TakeFocus();
    EXPECT_EQ(w.log, (std::vector<std::string>{"b hears c>b"}));
}

TEST(VFocusMgr, KeysGoToTheFocusedFrameThenTabOrOut) {
    FocusWorld w;
    VKeySwitch letter = Key('A', false), other = Key('B', false);
    VKeySwitch tab = Key(kTabKeyCode, false), backTab = Key(kTabKeyCode, true);
    EXPECT_EQ(w.manager.HandleKey(&letter, true), kKeyNotHandled);  // nothing focused
    w.a->TakeFocus();
    EXPECT_EQ(w.manager.HandleKey(&letter, true), kKeyHandled);
    EXPECT_EQ(w.manager.HandleKey(&other, true), kKeyNotHandled);
    // The tab is offered to a first and moves the focus after a refuses it, so the log holds three
    // keys for a and none for b.
    EXPECT_EQ(w.manager.HandleKey(&tab, true), kKeyHandled);
    EXPECT_EQ(w.manager.GetFocused(), w.b);
    EXPECT_EQ(w.log, (std::vector<std::string>{"key a", "key a", "key a"}));
    // Without tabbing the focus leaves the manager.
    EXPECT_EQ(w.manager.HandleKey(&tab, false), kKeyLeaveForward);
    EXPECT_EQ(w.manager.GetFocused(), nullptr);
    w.b->TakeFocus();
    EXPECT_EQ(w.manager.HandleKey(&backTab, false), kKeyLeaveBackward);
}

TEST(VFocusMgr, ActivationGivesTheDefaultAndFramesGoingAwayAreForgotten) {
    FocusWorld w;
    w.b->MakeDefaultFocus();
    EXPECT_EQ(w.b->GetDefaultFocus(), w.b);
    EXPECT_EQ(w.a->GetFocusMgr(), &w.manager);
    w.manager.Activate();
    EXPECT_EQ(VFocusMgr::GetCurrent(), &w.manager);
    EXPECT_EQ(w.manager.GetFocused(), w.b);
    EXPECT_EQ(w.a->GetFocusedFrame(), w.b);
    w.manager.Deactivate();
    EXPECT_EQ(w.manager.GetFocused(), nullptr);
    EXPECT_FALSE(w.b->IsFocused());
    EXPECT_EQ(VFocusMgr::GetCurrent(), nullptr);
    // The manager is not the current one at this point; EnsureFocus still gives the default frame
    // the focus.
    w.manager.EnsureFocus();
    EXPECT_EQ(w.manager.GetFocused(), w.b);
    // Deleting the frame makes the manager drop it as focus, as default and as tab stop, which
    // leaves a and c.
    delete w.b;
    EXPECT_EQ(w.manager.GetFocused(), nullptr);
    EXPECT_EQ(w.manager.GetDefaultFocus(), nullptr);
    EXPECT_EQ(w.manager.GetTabChain().size(), 2u);
    // With no default, ensuring the focus tabs to the first stop.
    w.manager.EnsureFocus();
    EXPECT_EQ(w.manager.GetFocused(), w.a);
}

TEST(VFocusMgr, SharingMovesTheOldManagersChainsToTheNewOne) {
    FocusWorld w;
    w.a->SetFocusListener(true);
    VFocusMgr shared(nullptr);
    EXPECT_TRUE(shared.HandleNotification(nullptr, kNotifyShareFocusMgr, 0));
    shared.TakeOver(&w.manager);
    EXPECT_EQ(shared.GetTabChain().size(), 3u);
    EXPECT_EQ(shared.GetListeners().size(), 1u);
    EXPECT_TRUE(w.manager.GetTabChain().empty());
    // Taking over itself keeps everything.
    shared.TakeOver(&shared);
    EXPECT_EQ(shared.GetTabChain().size(), 3u);
    int32_t count = 0;
    // After one attach with param 1 the count is 2, so a window was counted before it. The count
    // comes back through the address passed as param.
    shared.HandleNotification(nullptr, kNotifyAttachWindow, 1);
    shared.HandleNotification(nullptr, kNotifyCountWindows, reinterpret_cast<intptr_t>(&count));
    EXPECT_EQ(count, 2);
    // The fields reach a manager through the root, so it must point to the new one before their
    // notifications can arrive there.
    w.root.fManager = &shared;
    w.manager.TabToNext(false);  // the old one has no chain now
    EXPECT_EQ(w.manager.GetFocused(), nullptr);
    shared.TabToNext(false);
    EXPECT_EQ(shared.GetFocused(), w.a);
}

}  // namespace
