// The layer's event queue, its event calls, the routine table of the
// replaceable calls and the wake-up descriptor.
#include "platform/toolbox/Events.h"

#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <deque>
#include <mutex>

#include "platform/os/Clock.h"
#include "platform/toolbox/SystemLayer.h"

namespace mac {
namespace {

// Holds posted events in one locked queue and hands them out by mask. The public event calls look
// up their routine in the trap table and fall back to the Layer functions, which pump the window
// system before searching where they fetch or wait for events. Every change to the queue ends in
// UpdateWake, so the wake descriptor follows whether events wait. The table is used without the
// lock and belongs to the engine thread, while posting may come from other threads.
struct TrapSlot {
    uint16_t trap = 0;
    TrapRoutine layer = nullptr;
    TrapRoutine installed = nullptr;
};

// The lock guards the queue, the descriptors, the pump and its flags, but not traps. It is not
// recursive, so nothing holding it may call a function that takes it again.
struct EventState {
    std::mutex lock;
    std::deque<EventRecord> queue;
    int wakeFd = -1;
    // The queue's descriptor and the window system's together, once a
    // window system has given one.
    int combinedFd = -1;
    int systemFd = -1;
    WindowSystemPump pump = nullptr;
    bool pumping = false;
    // Whether the eventfd count is nonzero; it spares a system call when the queue merely grows or
    // shrinks.
    bool wakeSignalled = false;
    uint32_t lastUserEvent = 0;  // tick of the latest mouse or key event posted
    std::array<TrapSlot, kTrapTableSize> traps{};
};

EventState& TheEventState() {
    static EventState state;
    return state;
}

// The stored type is only a carrier: a routine must be cast back to its own signature before it is
// called, as Installed does.
template <typename R>
TrapRoutine AsTrap(R routine) {
    return reinterpret_cast<TrapRoutine>(routine);
}

const uint64_t gStartTicks = os::MonotonicTicks();

// Keeps the descriptor readable exactly while events wait (lock held).
void UpdateWake(EventState& s) {
    if (s.wakeFd < 0) return;
    const bool want = !s.queue.empty();
    if (want == s.wakeSignalled) return;
    if (want) {
        const uint64_t one = 1;
        // The flag changes only when the write succeeds, so after a failure the next queue change
        // tries again.
        if (write(s.wakeFd, &one, sizeof one) == ssize_t(sizeof one)) s.wakeSignalled = true;
    } else {
        // One read sets the eventfd counter back to zero, which makes the descriptor unreadable.
        uint64_t drained = 0;
        if (read(s.wakeFd, &drained, sizeof drained) == ssize_t(sizeof drained)) s.wakeSignalled = false;
    }
}

bool Matches(const EventRecord& e, uint16_t mask) { return EventMatchesMask(e.what, mask); }

void FillNull(EventRecord* event) {
    if (!event) return;
    int32_t x = 0, y = 0;
    GetMousePosition(&x, &y);
    *event = EventRecord{};
    event->when = TickCount();
    event->whereV = int16_t(y);
    event->whereH = int16_t(x);
    event->modifiers = CurrentModifiers();
}

// Finds the first event of the mask; removes it when asked.
bool Find(uint16_t mask, EventRecord* event, bool remove) {
    EventState& s = TheEventState();
    std::lock_guard guard(s.lock);
    for (auto it = s.queue.begin(); it != s.queue.end(); ++it) {
        if (!Matches(*it, mask)) continue;
        // A null event is allowed: LayerStillDown and LayerWaitMouseUp only ask whether there is a
        // match.
        if (event) *event = *it;
        if (remove) {
            // Erasing invalidates the iterator, so the search must end here.
            s.queue.erase(it);
            UpdateWake(s);
        }
        return true;
    }
    return false;
}

TrapSlot* FindSlot(EventState& s, uint16_t trap) {
    for (TrapSlot& slot : s.traps)
        if (slot.trap == trap) return &slot;
    return nullptr;
}

// Trap 0 marks a free slot, which is why the public setters refuse it. Answers null when all slots
// are taken. Slots sit in a fixed array, so their addresses stay valid.
TrapSlot* FindOrAddSlot(EventState& s, uint16_t trap) {
    if (TrapSlot* slot = FindSlot(s, trap)) return slot;
    for (TrapSlot& slot : s.traps)
        if (slot.trap == 0) {
            slot = TrapSlot{trap, nullptr, nullptr};
            return &slot;
        }
    return nullptr;
}

void RegisterEventRoutines(EventState& s) {
    const std::pair<uint16_t, TrapRoutine> own[] = {
        {kTrapWaitNextEvent, AsTrap(&LayerWaitNextEvent)}, {kTrapGetNextEvent, AsTrap(&LayerGetNextEvent)},
        {kTrapEventAvail, AsTrap(&LayerEventAvail)},       {kTrapStillDown, AsTrap(&LayerStillDown)},
        {kTrapWaitMouseUp, AsTrap(&LayerWaitMouseUp)},
    };
    for (const auto& [trap, routine] : own) {
        TrapSlot* slot = FindOrAddSlot(s, trap);
        slot->layer = routine;
        slot->installed = routine;
    }
}

// Registers the layer's event routines on first use, so any access to the table through here finds
// them, whichever call comes first.
EventState& Traps() {
    EventState& s = TheEventState();
    if (!FindSlot(s, kTrapGetNextEvent)) RegisterEventRoutines(s);
    return s;
}

template <typename R>
R Installed(uint16_t trap, R fallback) {
    TrapRoutine routine = GetTrapAddress(trap);
    return routine ? reinterpret_cast<R>(routine) : fallback;
}

}  // namespace

// Counts from program start in 32 bits, so it wraps after about 828 days; compare ticks by
// unsigned difference.
uint32_t TickCount() { return uint32_t(os::MonotonicTicks() - gStartTicks); }

uint16_t CurrentModifiers() {
    uint16_t m = 0;
    const auto down = [](uint8_t key) { return (AsyncKeyState(key) & 0x8000) != 0; };
    uint8_t keys[256] = {};
    GetKeyboardState(keys);
    if (down(0x11)) m |= kCommandKey;
    if (down(0x10)) m |= kShiftKey;
    // The low bit is the toggle state, so this tells whether Caps Lock is on, not whether its key
    // is held.
    if (keys[0x14] & 1) m |= kCapsLockKey;
    if (down(0x12)) m |= kOptionKey;
    if (down(0x5B)) m |= kControlKey;
    // This bit is inverted: it is set while the button is up.
    if (!down(0x01)) m |= kButtonUp;
    return m;
}

void GetKeys(uint8_t keyMap[kKeyMapSize]) {
    std::memset(keyMap, 0, kKeyMapSize);
    const uint16_t m = CurrentModifiers();
    // Code 55 sets bit 7 of byte 6, and code 56 sets bit 0 of byte 7.
    const auto set = [&](int32_t code) { keyMap[code >> 3] |= uint8_t(1u << (code & 7)); };
    if (m & kCommandKey) set(55);
    if (m & kShiftKey) set(56);
    if (m & kCapsLockKey) set(57);
    if (m & kOptionKey) set(58);
    if (m & kControlKey) set(59);
}

bool PostEventRecord(const EventRecord& event) {
    EventState& s = TheEventState();
    std::lock_guard guard(s.lock);
    bool kept = true;
    if (int32_t(s.queue.size()) >= kEventQueueLimit) {
        // At 256 waiting events the oldest goes, so the new one is queued in any case and the size
        // stays at the limit.
        s.queue.pop_front();
        kept = false;
    }
    s.queue.push_back(event);
    // A record stamped 0 is noted as tick 1, because 0 means that no user event has been posted.
    if (event.what >= kMouseDown && event.what <= kAutoKey) s.lastUserEvent = event.when != 0 ? event.when : 1;
    UpdateWake(s);
    return kept;
}

uint32_t LastUserEventTick() {
    EventState& s = TheEventState();
    std::lock_guard guard(s.lock);
    return s.lastUserEvent;
}

bool PostEvent(uint16_t what, uint32_t message) {
    EventRecord e;
    // FillNull supplies the time, mouse position and modifiers; the kind and message are then
    // written over its null event.
    FillNull(&e);
    e.what = what;
    e.message = message;
    return PostEventRecord(e);
}

void FlushEvents(uint16_t whichMask, uint16_t stopMask) {
    EventState& s = TheEventState();
    std::lock_guard guard(s.lock);
    for (auto it = s.queue.begin(); it != s.queue.end();) {
        // The stop mask is tested first, so an event in both masks stays. A stop mask of 0 matches
        // nothing and lets the whole queue be searched.
        if (Matches(*it, stopMask)) break;
        it = Matches(*it, whichMask) ? s.queue.erase(it) : it + 1;
    }
    UpdateWake(s);
}

int32_t QueuedEventCount() {
    EventState& s = TheEventState();
    std::lock_guard guard(s.lock);
    return int32_t(s.queue.size());
}

bool Button() { return (AsyncKeyState(0x01) & 0x8000) != 0; }

bool LayerGetNextEvent(uint16_t mask, EventRecord* event) {
    PumpWindowSystem();
    if (Find(mask, event, true)) return true;
    FillNull(event);
    return false;
}

bool LayerWaitNextEvent(uint16_t mask, EventRecord* event, uint32_t sleepTicks, uint32_t) {
    PumpWindowSystem();
    if (Find(mask, event, true)) return true;
    if (sleepTicks > 0) {
        const uint64_t endTicks = os::MonotonicTicks() + sleepTicks;
        const int fd = EventWakeDescriptor();
        // The time left is worked out anew each round, so wake-ups for events outside the mask do
        // not extend the wait.
        for (uint64_t now = os::MonotonicTicks(); now < endTicks; now = os::MonotonicTicks()) {
            // A tick is 100/6 ms. The added 1 makes up for truncation and keeps the wait above
            // zero: 1 tick gives 17 ms, 6 ticks give 101.
            const uint64_t ms = (endTicks - now) * 100 / 6 + 1;
            // Events of other kinds keep the descriptor readable: then wait
            // a tick at a time instead of spinning.
            const useconds_t tick = useconds_t(std::min<uint64_t>(ms, 17) * 1000);
            pollfd p{fd, POLLIN, 0};
            const bool readable = fd >= 0 && poll(&p, 1, int(ms)) > 0;
            if (fd < 0) usleep(tick);
            // Window system input reaches the queue only through the pump, so it must run before
            // the search.
            PumpWindowSystem();
            if (Find(mask, event, true)) return true;
            if (readable) usleep(tick);
        }
    }
    FillNull(event);
    return false;
}

bool LayerEventAvail(uint16_t mask, EventRecord* event) {
    PumpWindowSystem();
    if (Find(mask, event, false)) return true;
    FillNull(event);
    return false;
}

// The button is still down when it is held and no mouse-up waits.
bool LayerStillDown() { return Button() && !Find(EventMaskOf(kMouseUp), nullptr, false); }

// Unlike LayerStillDown this takes the waiting mouse-up out of the queue, so a loop that ends on
// it leaves no such event behind for later calls.
bool LayerWaitMouseUp() {
    if (Find(EventMaskOf(kMouseUp), nullptr, true)) return false;
    return Button();
}

bool GetNextEvent(uint16_t mask, EventRecord* event) {
    return Installed<GetNextEventRoutine>(kTrapGetNextEvent, &LayerGetNextEvent)(mask, event);
}

bool WaitNextEvent(uint16_t mask, EventRecord* event, uint32_t sleepTicks, uint32_t mouseRegion) {
    return Installed<WaitNextEventRoutine>(kTrapWaitNextEvent, &LayerWaitNextEvent)(mask, event, sleepTicks,
                                                                                    mouseRegion);
}

bool EventAvail(uint16_t mask, EventRecord* event) {
    return Installed<EventAvailRoutine>(kTrapEventAvail, &LayerEventAvail)(mask, event);
}

bool StillDown() { return Installed<ButtonRoutine>(kTrapStillDown, &LayerStillDown)(); }
bool WaitMouseUp() { return Installed<ButtonRoutine>(kTrapWaitMouseUp, &LayerWaitMouseUp)(); }

TrapRoutine GetTrapAddress(uint16_t trap) {
    EventState& s = Traps();
    const TrapSlot* slot = FindSlot(s, trap);
    return slot ? slot->installed : nullptr;
}

bool SetTrapAddress(uint16_t trap, TrapRoutine routine) {
    if (trap == 0) return false;
    EventState& s = Traps();
    TrapSlot* slot = FindOrAddSlot(s, trap);
    if (!slot) return false;
    // For a trap without a layer routine, null leaves the slot held but empty, and GetTrapAddress
    // then answers null.
    slot->installed = routine ? routine : slot->layer;
    return true;
}

TrapRoutine LayerTrapRoutine(uint16_t trap) {
    EventState& s = Traps();
    const TrapSlot* slot = FindSlot(s, trap);
    return slot ? slot->layer : nullptr;
}

bool RegisterLayerTrapRoutine(uint16_t trap, TrapRoutine routine) {
    if (trap == 0) return false;
    EventState& s = Traps();
    TrapSlot* slot = FindOrAddSlot(s, trap);
    if (!slot) return false;
    // A replacement installed earlier stays in force; only an unreplaced slot, or a new one with
    // both null, follows the new routine. The comparison must come before layer is overwritten.
    if (slot->installed == slot->layer) slot->installed = routine;
    slot->layer = routine;
    return true;
}

int EventWakeDescriptor() {
    EventState& s = TheEventState();
    std::lock_guard guard(s.lock);
    if (s.wakeFd < 0) {
        s.wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        s.wakeSignalled = false;
        // Events may have been queued before the descriptor existed; this makes it readable for
        // them at once.
        UpdateWake(s);
    }
    return s.combinedFd >= 0 ? s.combinedFd : s.wakeFd;
}

void SetWindowSystemPump(WindowSystemPump pump) {
    EventState& s = TheEventState();
    std::lock_guard guard(s.lock);
    s.pump = pump;
}

void SetWindowSystemDescriptor(int fd) {
    // Makes sure the queue's own descriptor exists. It takes the lock itself, so it must run
    // before the guard below.
    EventWakeDescriptor();
    EventState& s = TheEventState();
    std::lock_guard guard(s.lock);
    if (fd == s.systemFd) return;
    if (s.combinedFd < 0 && fd >= 0 && s.wakeFd >= 0) {
        // An epoll descriptor can itself be polled and is readable while one of its members is, so
        // one descriptor covers both sources. Once created it stays in use, even after fd goes
        // back to -1.
        s.combinedFd = epoll_create1(EPOLL_CLOEXEC);
        epoll_event ev{};
        ev.events = EPOLLIN;
        if (s.combinedFd >= 0) epoll_ctl(s.combinedFd, EPOLL_CTL_ADD, s.wakeFd, &ev);
    }
    if (s.combinedFd < 0) return;
    if (s.systemFd >= 0) epoll_ctl(s.combinedFd, EPOLL_CTL_DEL, s.systemFd, nullptr);
    s.systemFd = fd;
    epoll_event ev{};
    ev.events = EPOLLIN;
    if (fd >= 0) epoll_ctl(s.combinedFd, EPOLL_CTL_ADD, fd, &ev);
}

void PumpWindowSystem() {
    EventState& s = TheEventState();
    WindowSystemPump pump = nullptr;
    {
        std::lock_guard guard(s.lock);
        if (!s.pump || s.pumping) return;
        pump = s.pump;
        s.pumping = true;
    }
    // Runs without the lock, because a pump that posts events needs it. The pumping flag, set
    // beforehand, turns nested calls into no-ops.
    pump();
    std::lock_guard guard(s.lock);
    s.pumping = false;
}

void ResetEvents() {
    EventState& s = TheEventState();
    {
        std::lock_guard guard(s.lock);
        s.queue.clear();
        s.lastUserEvent = 0;
        UpdateWake(s);
    }
    // Traps the layer has no routine for leave the table.
    for (TrapSlot& slot : s.traps) {
        // A cleared slot has a null layer, so the next line leaves it free; other slots get their
        // layer routine back.
        if (!slot.layer) slot = TrapSlot{};
        slot.installed = slot.layer;
    }
}

}  // namespace mac
