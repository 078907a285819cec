// The break manager: the one owner of the open database's break points and
// catches, reached through one pointer by the interpreter, the debugger and
// its list views. It hands out the descriptors' identifiers, keeps the catch
// list, stores it per user, and tests the catches before every interpreted
// line. The break-point side joins it with the source view.
//
// The per-user resources of the structure file and the debugger's stop
// request belong to other subsystems; they are reached through
// BreakManagerHooks, which do nothing until installed.
#pragma once

#include <cstdint>

#include "design/debugger/CatchDesc.h"
#include "design/debugger/TraceDesc.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"

// Resource types of the stored lists.
inline constexpr int32_t kBreakListType = int32_t(mac::FourCharCode("brkp"));
inline constexpr int32_t kCatchListType = int32_t(mac::FourCharCode("atbl"));
// Reasons of a debugger stop.
inline constexpr int16_t kStopForBreak = 3;
inline constexpr int16_t kStopForCatch = 4;

struct BreakManagerHooks {
    // The current user's stored list of that type; the manager only reads it
    // (0 when there is none).
    Handle (*getUserResource)(int32_t type) = nullptr;
    // Stores the bytes as the current user's list of that type, adding or
    // replacing it; the handle stays the manager's.
    void (*putUserResource)(int32_t type, Handle data) = nullptr;
    // Asks the current process to stop in the debugger.
    void (*requestStop)(int16_t reason, ATraceDesc* desc) = nullptr;
};
void SetBreakManagerHooks(const BreakManagerHooks& hooks);
const BreakManagerHooks& GetBreakManagerHooks();

class ABreakManager : public VObject {
public:
    ABreakManager() = default;
    ABreakManager(const ABreakManager&) = delete;
    ABreakManager& operator=(const ABreakManager&) = delete;

    // Identifiers start again at 1; the catches wait for LoadCatches.
    void ResetLists();
    // The current user's catches replace the list (none with compiled code,
    // without a stored list, or when it cannot be read).
    void LoadCatches();
    // Stores the list for the current user; nothing with compiled code or
    // when it cannot be written.
    void SaveCatches();

    // The counter counts first, so the first identifier after a reset is 1.
    uint32_t TakeIdentifier() { return ++fNextIdentifier; }

    // A new command catch at the end of the list, or null without memory.
    ACatchCommand* AddCommandCatch(int32_t command);
    ACatchDesc* FindCatch(uint32_t identifier) const;
    void RemoveCatch(uint32_t identifier);
    void ToggleCatchDisabled(uint32_t identifier);
    // Puts the new catch in the old one's place under the old identifier;
    // without such a catch the new one is deleted and false answered.
    bool ReplaceCatch(uint32_t identifier, ACatchDesc* replacement);
    // Condition from the length characters of text (none for an empty text);
    // text and length then hold the condition as shown, at most max
    // characters. False when no catch has the identifier.
    bool SetCatchCondition(uint32_t identifier, uint8_t* text, int16_t* length, int16_t max);
    // Before a line: the last enabled catch that matches and passes its stop
    // test asks for a stop; true when one did.
    bool CheckCatches(const TraceCodeContext& context);

    ACatchDescArray& GetCatches() { return fCatches; }

private:
    ACatchDescArray fCatches;
    uint32_t fNextIdentifier = 0;
};

// The engine's one manager; null before start-up.
ABreakManager* GetBreakManager();
// At engine start-up (again: nothing); and at quit.
ABreakManager* CreateBreakManager();
void DisposeBreakManager();
