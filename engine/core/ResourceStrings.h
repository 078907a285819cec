// The engine's resource strings and its helpers for structure resources: the
// 'STR#' item fetch with its one-list walk cache (increasing items of one
// list cost one item step each), the engine's built-in string lists and then
// the program's own (ProgramResources.h) served when no open file holds a
// list, the checked resource calls that leave their
// result in the last-toolbox-error word, the writing back of changed
// structure resources, and the creation of engine dialogs in the variant
// that suits the main window.
//
// The cache never owns its handle: before each use it checks that the handle
// is still the same loaded 'STR#' resource, so a purged (emptied) or released
// list is simply loaded again.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/Windows.h"

inline constexpr mac::ResType kStringListType = 0x53545223;  // 'STR#'
inline constexpr mac::ResType kThemeListType = 0x54484D23;   // 'THM#'
inline constexpr mac::ResType kStringType = 0x53545220;      // 'STR '
inline constexpr mac::ResType kDialogType = 0x444C4F47;      // 'DLOG'
inline constexpr mac::ResType kProceduresType = 0x50525137;  // 'PRQ7'

// On double-byte systems list 73 is partly replaced (items up to 3 come from
// list -18000, item 4 is a date pattern made from 'itl0').
inline constexpr int16_t kDateWordsList = 73;
inline constexpr int16_t kDoubleByteDateWordsList = -18000;
// The engine's own notices (built-in texts).
inline constexpr int16_t kEngineNoticesList = 20100;
inline constexpr int16_t kDamagedAlternateFileItem = 1;
inline constexpr int16_t kUnknownUserNameItem = 2;

// The walk cache, one for the whole engine.
struct StringListCache {
    int16_t listId = 0;
    Handle handle = 0;       // the 'STR#' resource, owned by the resource layer
    int16_t file = 0;        // the current resource file when it was fetched
    int16_t walkIndex = 0;   // index of the last item fetched, minus one
    int32_t walkOffset = 2;  // byte offset of that item
    uint32_t loads = 0;      // lists loaded since the start (for diagnostics)
    uint32_t itemSteps = 0;  // items stepped over since the start (for diagnostics)
};
const StringListCache& StringListCacheState();
void ResetStringListCache();

// What the string and structure helpers need of other subsystems. A missing
// entry answers neutrally.
struct ResourceStringHooks {
    // Date order (byte 7) and separator (byte 9) of the 'itl0' resource.
    // Missing: read from 'itl0' 0 of the resource chain.
    bool (*dateFormat)(uint8_t* order, uint8_t* separator) = nullptr;
    // The 'THM#' list id and resource file of a package; false when none.
    bool (*packageThemeList)(int16_t package, int16_t* listId, int16_t* resFile) = nullptr;
    // The engine's table list handle; the structure-changed byte and flag.
    Handle (*tableList)() = nullptr;
    void (*markStructureChanged)() = nullptr;
    // The structure's list of procedures ('PRQ7' 1).
    Handle (*proceduresHandle)() = nullptr;
};
void SetResourceStringHooks(const ResourceStringHooks& hooks);
const ResourceStringHooks& GetResourceStringHooks();

// --- strings
// Item index of 'STR#' list into out (256 bytes): empty when missing.
void GetResourceString(uint8_t* out, int16_t list, int16_t index);
// Item index of a package's 'THM#' list, at most 80 characters.
void GetPackageThmString(uint8_t* out, int16_t package, int16_t index);
// A reference of 2049 and up: item (ref mod 256) of list (ref div 256);
// below: the 'STR ' resource with that id.
void GetStringByReference(uint8_t* out, int32_t reference);
// The built-in text of an item; empty when the engine has none.
std::string_view BuiltInString(int16_t list, int16_t index);

// --- checked resource calls (the result stays in LastToolboxError)
Handle GetResourceChecked(mac::ResType type, int16_t id);
int16_t AddResourceChecked(Handle h, mac::ResType type, int16_t id, const uint8_t* name);
// name out: at most 80 characters; empty when the resource is missing.
void GetResourceNameChecked(mac::ResType type, int16_t id, uint8_t* nameOut);

// --- structure resources
void WriteResourceAndUpdate(Handle resource, bool update);
void SaveProceduresResource();
void MarkTableModified(int16_t table);
int16_t UniqueResourceID(uint32_t type);

// --- engine dialogs sized for the screen
// What dialog creation needs of the window and dialog layers.
struct DialogScreenHooks {
    // The main window's content rectangle; false when there is none.
    bool (*mainWindowContent)(mac::Rect* out) = nullptr;
    // Creates the dialog from its 'DLOG' resource; 0 when it cannot.
    mac::WindowRef (*newDialog)(int16_t id, void* storage, mac::WindowRef behind) = nullptr;
    // Installs the engine's drawing procedures in the dialog's port.
    void (*installDrawingProcs)(mac::WindowRef dialog) = nullptr;
    bool (*dialogSize)(mac::WindowRef dialog, int32_t* width, int32_t* height) = nullptr;
    // Moves the dialog without bringing it to the front.
    void (*moveDialog)(mac::WindowRef dialog, int32_t h, int32_t v) = nullptr;
    void (*showProcessWindow)(mac::WindowRef dialog) = nullptr;
    void (*selectProcessWindow)(mac::WindowRef dialog) = nullptr;
    mac::PortId (*currentPort)() = nullptr;
    void (*setPort)(mac::PortId port) = nullptr;
};
void SetDialogScreenHooks(const DialogScreenHooks& hooks);
const DialogScreenHooks& GetDialogScreenHooks();
// The engine's flag that keeps the next dialog hidden; cleared by each dialog.
void SetKeepNextDialogHidden(bool on);
bool KeepNextDialogHidden();
// The 'DLOG' id that suits the main window: id + 6000 from 800 x 600, else
// id + 5000 (ids below 5000) from 640 x 480, when that variant exists.
int16_t DialogVariantForScreen(int16_t id);
uint32_t NewDialogForScreen(int16_t id, void* storage, uint32_t behind);
