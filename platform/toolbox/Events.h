// The layer's event queue: the 16-byte event record, posting and flushing,
// GetNextEvent / WaitNextEvent / EventAvail with masks, the mouse button, the
// routine table through which the engine replaces the layer's event and
// window calls, and a wake-up descriptor that is readable while events wait.
// Events may be posted from any thread (tests, the platform's input side);
// everything else runs on the engine thread.
#pragma once

#include <cstdint>

namespace mac {

#pragma pack(push, 2)
struct EventRecord {
    uint16_t what = 0;
    uint32_t message = 0;
    uint32_t when = 0;
    int16_t whereV = 0;
    int16_t whereH = 0;
    uint16_t modifiers = 0;
};
#pragma pack(pop)
static_assert(sizeof(EventRecord) == 16);

// Event kinds.
inline constexpr uint16_t kNullEvent = 0;
inline constexpr uint16_t kMouseDown = 1;
inline constexpr uint16_t kMouseUp = 2;
inline constexpr uint16_t kKeyDown = 3;
inline constexpr uint16_t kKeyUp = 4;
inline constexpr uint16_t kAutoKey = 5;
inline constexpr uint16_t kUpdateEvent = 6;
inline constexpr uint16_t kActivateEvent = 8;
inline constexpr uint16_t kOsEvent = 15;
inline constexpr uint16_t kHighLevelEvent = 23;

inline constexpr uint16_t kEveryEvent = 0xFFFF;
// Bit k of a mask selects kind k; a high-level event has bit 10, the
// engine's mouse-down variant (39) the mouse-down bit. Other kinds above 15
// have no bit and match only the full mask.
inline constexpr uint16_t EventMaskOf(uint16_t what) {
    if (what < 16) return uint16_t(1u << what);
    if (what == kHighLevelEvent) return 0x0400;
    if (what == 39) return 0x0002;
    return 0;
}
inline constexpr bool EventMatchesMask(uint16_t what, uint16_t mask) {
    return mask == kEveryEvent || (EventMaskOf(what) & mask) != 0;
}

// Modifier bits.
inline constexpr uint16_t kActiveFlag = 0x0001;
inline constexpr uint16_t kButtonUp = 0x0080;
inline constexpr uint16_t kCommandKey = 0x0100;
inline constexpr uint16_t kShiftKey = 0x0200;
inline constexpr uint16_t kCapsLockKey = 0x0400;
inline constexpr uint16_t kOptionKey = 0x0800;
inline constexpr uint16_t kControlKey = 0x1000;

// The queue keeps at most this many events; a post beyond drops the oldest.
inline constexpr int32_t kEventQueueLimit = 256;

// The tick count (1/60 s since start).
uint32_t TickCount();
// The modifier bits of the keyboard state now (Control is Command, the
// Windows key is Control, Alt is Option) with the button-up bit.
uint16_t CurrentModifiers();
// The 128-bit key map of the keyboard now, key code k at bit k % 8 of byte
// k / 8. The headless keyboard knows the modifier keys only: Command 55,
// Shift 56, Caps Lock 57, Option 58 and Control 59, mapped as above.
inline constexpr int32_t kKeyMapSize = 16;
void GetKeys(uint8_t keyMap[kKeyMapSize]);

// Queues a copy of the record; false when the queue was full and its oldest
// event was dropped for it.
bool PostEventRecord(const EventRecord& event);
// Queues an event of kind what stamped with the tick, the mouse and the
// modifiers.
bool PostEvent(uint16_t what, uint32_t message);
// The tick of the latest mouse or key event posted (the user's last
// activity); 0 when none since the reset.
uint32_t LastUserEventTick();
// Removes the events of whichMask up to the first event of stopMask.
void FlushEvents(uint16_t whichMask, uint16_t stopMask);
int32_t QueuedEventCount();

// The left mouse button (virtual key 1 of the keyboard state).
bool Button();

// The layer's calls, through the routine table: each answers true when an
// event of the mask was found. A null event gets the mouse location and the
// modifiers. WaitNextEvent waits at most sleepTicks for an event.
bool GetNextEvent(uint16_t mask, EventRecord* event);
bool WaitNextEvent(uint16_t mask, EventRecord* event, uint32_t sleepTicks, uint32_t mouseRegion);
bool EventAvail(uint16_t mask, EventRecord* event);
bool StillDown();
bool WaitMouseUp();

// Trap numbers of the replaceable calls.
inline constexpr uint16_t kTrapModalDialog = 0xA991;
inline constexpr uint16_t kTrapShowWindow = 0xA915;
inline constexpr uint16_t kTrapHideWindow = 0xA916;
inline constexpr uint16_t kTrapNewCWindow = 0xAA45;
inline constexpr uint16_t kTrapSetCursor = 0xA851;
inline constexpr uint16_t kTrapNewWindow = 0xA913;
inline constexpr uint16_t kTrapCloseWindow = 0xA92D;
inline constexpr uint16_t kTrapFrontWindow = 0xA924;
inline constexpr uint16_t kTrapSelectWindow = 0xA91F;
inline constexpr uint16_t kTrapWaitNextEvent = 0xA860;
inline constexpr uint16_t kTrapGetNextEvent = 0xA970;
inline constexpr uint16_t kTrapStillDown = 0xA973;
inline constexpr uint16_t kTrapWaitMouseUp = 0xA977;
inline constexpr uint16_t kTrapEventAvail = 0xA971;
inline constexpr int32_t kTrapTableSize = 16;

// A routine of the table; callers cast it to the call's own signature.
using TrapRoutine = void (*)();
using GetNextEventRoutine = bool (*)(uint16_t mask, EventRecord* event);
using WaitNextEventRoutine = bool (*)(uint16_t mask, EventRecord* event, uint32_t sleepTicks, uint32_t mouseRegion);
using EventAvailRoutine = bool (*)(uint16_t mask, EventRecord* event);
using ButtonRoutine = bool (*)();

// The routine installed for a trap (the layer's own until replaced); null
// for a trap the table does not hold.
TrapRoutine GetTrapAddress(uint16_t trap);
// Installs a routine (null puts the layer's own back). A trap not yet in
// the table takes a free slot; false when none is left.
bool SetTrapAddress(uint16_t trap, TrapRoutine routine);
// The layer's own routine of a trap (null when the layer has none), and
// its registration by the layer's other parts (the window calls).
TrapRoutine LayerTrapRoutine(uint16_t trap);
bool RegisterLayerTrapRoutine(uint16_t trap, TrapRoutine routine);

// The layer's own event calls, whatever the table holds.
bool LayerGetNextEvent(uint16_t mask, EventRecord* event);
bool LayerWaitNextEvent(uint16_t mask, EventRecord* event, uint32_t sleepTicks, uint32_t mouseRegion);
bool LayerEventAvail(uint16_t mask, EventRecord* event);
bool LayerStillDown();
bool LayerWaitMouseUp();

// A descriptor that is readable while the queue holds events (-1 when the
// system gave none); waits in epoll or poll on it wake on a post. While a
// window system's descriptor is set it is also readable while that one is.
int EventWakeDescriptor();

// The window system feeding the queue: its pump, called (never nested) by
// the layer's event calls before they look at the queue, and its
// connection's descriptor (-1: none). Null and -1 put the headless layer back.
using WindowSystemPump = void (*)();
void SetWindowSystemPump(WindowSystemPump pump);
void SetWindowSystemDescriptor(int fd);
// Runs the pump once, if one is set and not running.
void PumpWindowSystem();

// Empties the queue and puts every layer routine back.
void ResetEvents();

}  // namespace mac
