// The menu base: the frame it belongs to, the command it drives, its look
// and small-font flag, the choosing of an item and its pop-up. A menu never
// acts itself: a choice goes to its command and to its owner as a
// notification. The pop-up is drawn in a pop-up window of the layer and
// closes at the next click; with no window system there is no one to
// choose, so nothing is chosen.
#pragma once

#include <cstdint>

#include "toolbox/objects/VObject.h"

class VCommand;
class VFrame;
class VString;

class VMenu : public VObject {
public:
    // owner may be null (no commands are found, nobody is notified).
    explicit VMenu(VFrame* owner = nullptr, int32_t commandId = 0);
    ~VMenu() override = default;
    VMenu(const VMenu&) = delete;
    VMenu& operator=(const VMenu&) = delete;

    VFrame* GetOwnerFrame() const { return fOwner; }
    VCommand* GetCommand() const { return fCommand; }
    int32_t GetCommandId() const;
    // The owner's chain's command of that id; null without an owner.
    VCommand* FindCommand(int32_t id) const;
    void SetLook(int8_t lookId) { fLookId = lookId; }
    int8_t GetLook() const { return fLookId; }
    void SetSmallFont(bool small) { fSmall = small; }
    bool IsSmallFont() const { return fSmall; }

    virtual int32_t CountItems() const { return 0; }
    // 1-based; empty outside 1..count.
    virtual void GetItemText(int32_t index, VString& out) const;
    // The base sets the command's value to index and notifies the owner.
    virtual void SelectItem(int16_t index);
    // Notify (null, commandId, value) up the owner's chain; false without
    // an owner or when nobody took it.
    bool NotifyOwner(int32_t commandId, int32_t value) const;

    // Shows the items at the screen point, item (1-based, 0: none) marked,
    // until the next click: one on an item chooses it (SelectItem), one
    // elsewhere closes the menu. Answers the item chosen, 0 for none.
    int16_t PopUp(int32_t x, int32_t y, int16_t item);

private:
    VFrame* fOwner;
    VCommand* fCommand;
    int8_t fLookId = -1;
    bool fSmall = false;
};

// The pop-up's layout: a row per item, a margin on each side.
inline constexpr int16_t kPopUpRowHeight = 18;
inline constexpr int16_t kPopUpMargin = 8;
inline constexpr int16_t kPopUpMinWidth = 80;

// The item (1-based) under a point local to the pop-up's content of width
// and count rows; 0 outside.
int16_t PopUpItemAt(int32_t x, int32_t y, int32_t width, int32_t count);
