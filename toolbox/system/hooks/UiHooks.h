// What the toolbox asks of the interface toolkit's objects.
//
// Clicks, rectangles, windows, key switches, shortcuts and commands belong to
// the interface toolkit, which sits above the toolbox. The toolbox names them
// only as incomplete types and reaches them through this table, which the
// toolkit installs at start-up. Until then every hook is null and the toolbox
// answers neutrally (nothing made, nothing filled).
#pragma once

#include <cstdint>

class VObject;
class VString;
class VClic;
class VRect;
class VWindow;
class VKeySwitch;
class VLookHandler;

// A toolbox-layer event record as the key switch constructor takes it.
struct UiEventRecord {
    int16_t what;
    int32_t message;
    uint32_t when;
    int32_t whereV;
    int32_t whereH;
    uint16_t modifiers;
};

struct UiHooks {
    // A click's global position, time in ticks, and whether both buttons
    // were up when it was recorded.
    void (*getClick)(const VClic& click, int32_t* x, int32_t* y, uint32_t* ticks, bool* buttonsUp);
    void (*setRectPosition)(VRect& r, int32_t x, int32_t y);
    void (*setRectSize)(VRect& r, int32_t width, int32_t height);
    // A window's frame border widths.
    void (*getFrameBorders)(const VWindow& w, int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);
    VKeySwitch* (*newKeySwitch)(const UiEventRecord& event, bool flag);
    // A new shortcut; options holds the bits 0x02, 0x08 and 0x20 to set.
    VObject* (*newShortcut)(uint32_t command, uint16_t key, bool f1, bool f2, bool f3, bool f4, uint8_t options);
    VObject* (*newCommand)(uint32_t number, const VString& text, bool hasSubCommands);
    void (*setCommandParent)(VObject* command, VObject* parent);
    void (*addSubCommand)(VObject* command, VObject* child);
    // The colour dialog: true when confirmed, *colour then the choice; the
    // 16 custom colours may change.
    bool (*chooseColor)(uint32_t* colour, uint32_t* customColours) = nullptr;
};

// The installed table; every member null until the toolkit installs its own.
const UiHooks& GetUiHooks();
// Installs a table (null clears it); answers the previous one.
const UiHooks* InstallUiHooks(const UiHooks* hooks);

// What the toolbox asks of the looks: the current look and its colours and
// system fonts. Until a look subsystem installs a table, there is no current
// look and the toolbox uses its standard palette.
struct LookHooks {
    // The current look; null when none.
    VLookHandler* (*currentLook)();
    // Windows colour value 0x00BBGGRR of the look's colour of that index.
    uint32_t (*lookColor)(VLookHandler& look, int32_t index);
    // Fills the name, size and two style flags of the look's system font of
    // kind 0 to 7; false for other kinds or when the font is not given.
    bool (*lookSystemFont)(VLookHandler& look, void* context, int32_t kind, VString& name, uint16_t* size,
                           uint8_t* flag1, uint8_t* flag2);
};

const LookHooks& GetLookHooks();
const LookHooks* InstallLookHooks(const LookHooks* hooks);
