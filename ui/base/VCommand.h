// A user command known by its id: a name, an enabled state, an optional
// typed value and list of choices, and the controls, menus and menu items
// that show it, which are told of every change. A group command is a radio
// group: its value is the id of the member that is on (-97: mixed).
#pragma once

#include <cstdint>
#include <vector>

#include "toolbox/objects/VObject.h"
#include "toolbox/strings/VUniString.h"

class VValue;
class VCommand;

// What shows a command: a control, a menu or a menu item. They only refer
// to the command and are told when it changes or goes.
class VCommandObserver {
public:
    virtual ~VCommandObserver() = default;
    // redraw: the toolkit's redraw mode (0 none .. 3 by an ancestor).
    virtual void CommandChanged(VCommand& command, int32_t redraw) = 0;
    // The command is being deleted: forget it.
    virtual void CommandGone(VCommand& command) = 0;
    // Controls take the enabled state without redrawing.
    virtual void CommandEnabled(VCommand&, bool) {}
};

// The value that marks a radio group mixed.
inline constexpr int32_t kGroupMixed = -97;

class VCommand : public VObject {
public:
    VCommand(int32_t id, const VString& name, bool isGroup);
    explicit VCommand(int32_t id);
    ~VCommand() override;
    VCommand(const VCommand&) = delete;
    VCommand& operator=(const VCommand&) = delete;

    int32_t GetId() const { return fId; }
    void GetName(VString& out) const { out.CopyFrom(fName); }
    const VString& GetNameRef() const { return fName; }
    bool IsEnabled() const { return fEnabled; }
    bool IsGroup() const { return fIsGroup; }
    VValue* GetValue() const { return fValue; }
    VValue* GetChoices() const { return fChoices; }
    // 0 without a value.
    int32_t GetLong() const;
    // Empty without a value.
    void GetText(VString& out) const;
    bool IsNull() const;
    VCommand* GetParentGroup() const { return fParentGroup; }
    int32_t CountMembers() const { return int32_t(fMembers.size()); }
    // From 1; null outside.
    VCommand* GetMember(int32_t position) const;

    void AttachControl(VCommandObserver* control) { Attach(fControls, control); }
    void DetachControl(VCommandObserver* control) { Detach(fControls, control); }
    void AttachMenu(VCommandObserver* menu) { Attach(fMenus, menu); }
    void DetachMenu(VCommandObserver* menu) { Detach(fMenus, menu); }
    void AttachMenuItem(VCommandObserver* item) { Attach(fMenuItems, item); }
    void DetachMenuItem(VCommandObserver* item) { Detach(fMenuItems, item); }
    void SetParentGroup(VCommand* group) { fParentGroup = group; }
    // Only groups take members.
    void AddMember(VCommand* member);

    void SetEnabled(bool enabled, int32_t redraw);
    void SetName(const VString& name, int32_t redraw);
    // except: a control not to tell (the one the change came from).
    void SetValue(VCommandObserver* except, VValue* value, bool adopt, int32_t redraw);
    void SetLong(VCommandObserver* except, int32_t n, int32_t redraw);
    void SetText(VCommandObserver* except, const VString& text, int32_t redraw);
    void SetNull(VCommandObserver* except, int32_t redraw);
    void SelectChoice(VCommandObserver* except, int32_t index, int32_t redraw);
    void SetChoices(VValue* choices, bool notOwned);
    // Position (from 1) of value, or of the current value when null; 0 when
    // absent or without choices.
    int32_t FindChoice(const VValue* value) const;
    void NotifyChanged(VCommandObserver* except, int32_t redraw);

private:
    static void Attach(std::vector<VCommandObserver*>& list, VCommandObserver* o);
    static void Detach(std::vector<VCommandObserver*>& list, VCommandObserver* o);
    // The value as a long value, replacing one of another kind.
    void EnsureLongValue();
    void StoreLong(int32_t n);

    int32_t fId;
    VStr<255> fName;
    bool fEnabled = true;
    bool fIsGroup = false;
    bool fChoicesNotOwned = false;
    VValue* fValue = nullptr;
    VValue* fChoices = nullptr;
    std::vector<VCommandObserver*> fControls;
    std::vector<VCommandObserver*> fMenus;
    std::vector<VCommandObserver*> fMenuItems;
    VCommand* fParentGroup = nullptr;
    std::vector<VCommand*> fMembers;
};
