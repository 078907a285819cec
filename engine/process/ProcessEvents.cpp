// Process events: the per-process queues and their trimming rules, taking
// events (with the activations and updates held back), the process-event
// waits, the scheduler's pump and the routing of the layer's events, the
// menu-bar and frontmost processes, and the replaced event calls.
#include "engine/process/ProcessEvents.h"

#include <cassert>
#include <memory>
#include <new>
#include <vector>

#include "engine/process/ActivityStats.h"
#include "engine/process/KernelState.h"
#include "engine/process/ProcessHooks.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/process/WindowTable.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "platform/toolbox/SystemLayer.h"
#include "toolbox/system/hooks/EngineCallbacks.h"

namespace {

constexpr uint16_t kUpdateMask = 0x0040;
constexpr uint16_t kActivateMask = 0x0100;
constexpr uint32_t kSuspendResumeMessage = 0x01000000;
constexpr int kTypedKeysLimit = 20;
// PatchedGetNextEvent counts calls in a row that ask for activate events alone and invents one on
// the 500th.
constexpr int32_t kActivateOnlyCallLimit = 500;

// What one process owns here: the events waiting for it and the single event last handed to it.
// Copying is deleted because a copy would release the same pending reference twice.
struct ProcessEventSlot {
    VQ7EventQueue queue;
    VQ7Event* pending = nullptr;  // holds a reference

    ProcessEventSlot() = default;
    ProcessEventSlot(const ProcessEventSlot&) = delete;
    ProcessEventSlot& operator=(const ProcessEventSlot&) = delete;
    ~ProcessEventSlot() {
        if (pending) pending->Release();
    }
};

struct SavedEventCalls {
    mac::TrapRoutine waitNextEvent = nullptr;
    mac::TrapRoutine getNextEvent = nullptr;
    mac::TrapRoutine eventAvail = nullptr;
    mac::TrapRoutine stillDown = nullptr;
    mac::TrapRoutine waitMouseUp = nullptr;
};

struct EventsState {
    // Held through unique_ptr so that growing the vector moves just the pointers. A wait keeps its
    // slot pointer across a switch to the scheduler, during which another process may add slots.
    std::vector<std::unique_ptr<ProcessEventSlot>> slots;  // process n at n - 1
    ProcessEventServices services;
    uint16_t frontmost = 0;
    uint16_t menuBarProcess = 0;
    // Set while SetMenuBarProcess runs, so a call that comes back into it from the menu-bar
    // service returns at once.
    bool menuBarGuard = false;
    bool background = false;
    // Windows whose activation or deactivation is owed to their process, 0 when none.
    // HoldActivation fills this pair and HeldActivation empties it.
    uint32_t lastActivated = 0;
    uint32_t lastDeactivated = 0;
    // The layer's own last reports, kept apart from the pair above. PumpProcessEvent uses them to
    // drop a repeated deactivation.
    uint32_t lastOsActivated = 0;
    uint32_t lastOsDeactivated = 0;
    // Element 0 is the count and the characters follow from element 1, which is why there is one
    // byte more than the limit.
    uint8_t typedKeys[kTypedKeysLimit + 1] = {};
    // Nonzero while one of the layer's event calls is in progress. The replaced calls read it to
    // tell a call nested inside the layer, which goes to the saved routine, from one made by a
    // process.
    uint16_t layerCall = 0;
    // When set, layer updates go to the window's update region instead of the queue, and the
    // update event is made later by HeldUpdate.
    bool collectUpdates = false;
    int32_t activateOnlyCalls = 0;
    bool patched = false;
    SavedEventCalls saved;
};

// The state is built on first use, so it does not depend on the order in which static objects of
// other units are set up.
EventsState& Events() {
    static EventsState state;
    return state;
}

const ProcessEventServices& EventServices() { return Events().services; }

bool IsInputKind(uint16_t what) { return what >= mac::kMouseDown && what <= mac::kAutoKey; }
// Kinds that may be thrown away when a queue grows too long. Updates and process messages are not
// among them, so a queue made up of those can exceed the limit.
bool IsEvictable(uint16_t what) {
    return what == mac::kMouseDown || what == mac::kMouseUp || what == mac::kKeyDown || what == mac::kAutoKey ||
           what == kProcessActivationEvent;
}
bool IsWindowKind(uint16_t what) {
    return what == mac::kUpdateEvent || what == mac::kActivateEvent || what == kProcessActivationEvent;
}

// Gives the slot of a process numbered from 1, or null when the number is out of range or memory
// runs out. Slots are added up to the number asked for: with one slot present, asking for process
// 3 adds those of 2 and 3.
ProcessEventSlot* SlotOf(int16_t process) {
    if (process < 1 || process > GetProcessCount()) return nullptr;
    auto& slots = Events().slots;
    while (slots.size() < std::size_t(process)) {
        auto slot = std::unique_ptr<ProcessEventSlot>(new (std::nothrow) ProcessEventSlot);
        if (!slot) return nullptr;
        slots.push_back(std::move(slot));
    }
    return slots[std::size_t(process - 1)].get();
}

// Process 0 means nobody. It is the answer for window 0 and when no owner service is set, so
// callers can pass an unchecked window.
int16_t Owner(uint32_t window) {
    const auto& s = EventServices();
    return window && s.windowOwner ? s.windowOwner(window) : 0;
}
// Without a service the window counts as existing, so its events are kept rather than dropped.
bool WindowExists(uint32_t window) {
    const auto& s = EventServices();
    return !s.windowExists || s.windowExists(window);
}
// True also when no service is set, which lets clicks and activations through.
bool ModalNotInFront(uint32_t window) {
    const auto& s = EventServices();
    return !s.noModalInFront || s.noModalInFront(window);
}
uint32_t Call(uint32_t (*routine)()) { return routine ? routine() : 0; }
int16_t ProcessOneIfAlive() { return IsProcessAlive(1) ? 1 : 0; }

// Takes over the caller's reference to the event and gives up the one held before. Passing null
// just clears the slot.
void SetPending(ProcessEventSlot& slot, VQ7Event* event) {
    if (slot.pending) slot.pending->Release();
    slot.pending = event;
}

// With no event the record still gets the current time, mouse position and modifiers, because
// callers read these from a null event too.
void CopyOut(const VQ7Event* event, mac::EventRecord* record) {
    if (!record) return;
    if (event) {
        *record = event->Record();
        return;
    }
    int32_t x = 0, y = 0;
    mac::GetMousePosition(&x, &y);
    *record = mac::EventRecord{};
    record->when = mac::TickCount();
    record->whereV = int16_t(y);
    record->whereH = int16_t(x);
    record->modifiers = mac::CurrentModifiers();
}

// The activation or deactivation held back by the queue, for a window of
// process n, as a new activate event (deactivations first).
VQ7Event* HeldActivation(int16_t process, bool take) {
    EventsState& st = Events();
    // Deactivation comes first so that the old window is told it lost its state before the new one
    // gains it.
    for (uint32_t* memory : {&st.lastDeactivated, &st.lastActivated}) {
        const uint32_t window = *memory;
        if (!window || Owner(window) != process) continue;
        mac::EventRecord r;
        r.what = mac::kActivateEvent;
        r.message = window;
        r.when = mac::TickCount();
        // Bit 0 is what tells an activation (0x81) from a deactivation (0x80).
        r.modifiers = uint16_t(memory == &st.lastActivated ? 0x81 : 0x80);
        VQ7Event* event = VQ7Event::New(r);
        // The memory is cleared only when the event is really handed over. A peek, or a failed
        // allocation, leaves it for the next call.
        if (event && take) *memory = 0;
        return event;
    }
    return nullptr;
}

// Makes an update event on demand from the window's state, so there is nothing to remove from a
// queue. The window offers another one until its update state is cleared.
VQ7Event* HeldUpdate(int16_t process) {
    const auto& s = EventServices();
    const uint32_t window = s.firstUpdateWindowOf ? s.firstUpdateWindowOf(process) : 0;
    return window ? VQ7UpdateEvent::New(window) : nullptr;
}

// Drops the oldest input event once the queue holds more than the limit.
void TrimQueue(VQ7EventQueue& queue) {
    // Runs after each append, so removing one event per call is enough to keep the count at the
    // limit while there is something evictable.
    if (queue.Count() <= kProcessQueueLimit) return;
    for (VQ7EventIterator it(queue, mac::kEveryEvent); it.Current(); it.Next()) {
        if (!IsEvictable(it.Current()->What())) continue;
        it.RemoveCurrent()->Release();
        return;
    }
}

// Rule for activate events: remembered, never queued.
void HoldActivation(const mac::EventRecord& r) {
    EventsState& st = Events();
    const auto& s = EventServices();
    const uint32_t window = r.message;
    const int32_t kind = s.windowKind ? s.windowKind(window) : 0;
    const bool visible = s.windowVisible && s.windowVisible(window);
    // Invisible windows and the other kinds get no activate events at all.
    if (!visible || !(kind == 1 || kind == 4 || kind == 5 || kind == 6)) return;
    const uint32_t front = Call(s.frontDocumentWindow);
    if (r.modifiers & mac::kActiveFlag) {
        // An activation counts only for the front document window; one that arrives after another
        // window came to the front is out of date.
        if (window == front) st.lastActivated = window;
    } else if (window != front || st.background) {
        st.lastDeactivated = window;
    }
    // Opposite changes for the same window cancel out. If window 7 is deactivated by a suspend and
    // activated by the resume before its process asks for events, both become 0 and the process
    // sees neither.
    if (st.lastActivated == st.lastDeactivated) st.lastActivated = st.lastDeactivated = 0;
}

// Restores layerCall on every way out of a call. Code 0 leaves the value as it is but still
// restores it, so the caller may set a code later in its body.
struct LayerCallScope {
    explicit LayerCallScope(uint16_t code) : saved(Events().layerCall) {
        if (code) Events().layerCall = code;
    }
    ~LayerCallScope() { Events().layerCall = saved; }
    uint16_t saved;
};

// The layer's own calls as saved when the replacements were installed.
template <typename R>
R Saved(mac::TrapRoutine routine, R fallback) {
    // Before the replacements are installed there is no saved address, and the layer's routine is
    // called directly.
    return routine ? reinterpret_cast<R>(routine) : fallback;
}
bool SavedWaitNextEvent(uint16_t mask, mac::EventRecord* r, uint32_t sleep, uint32_t region) {
    return Saved<mac::WaitNextEventRoutine>(Events().saved.waitNextEvent, &mac::LayerWaitNextEvent)(mask, r, sleep,
                                                                                                    region);
}
bool SavedGetNextEvent(uint16_t mask, mac::EventRecord* r) {
    return Saved<mac::GetNextEventRoutine>(Events().saved.getNextEvent, &mac::LayerGetNextEvent)(mask, r);
}
bool SavedEventAvail(uint16_t mask, mac::EventRecord* r) {
    return Saved<mac::EventAvailRoutine>(Events().saved.eventAvail, &mac::LayerEventAvail)(mask, r);
}

// Kernel hooks ------------------------------------------------------------

bool EventQueuedHook(int16_t process, uint16_t mask) {
    ProcessEventSlot* slot = SlotOf(process);
    if (!slot) return false;
    if (VQ7EventIterator(slot->queue, mask).Current()) return true;
    const EventsState& st = Events();
    return (mask & kActivateMask) && ((st.lastActivated && Owner(st.lastActivated) == process) ||
                                      (st.lastDeactivated && Owner(st.lastDeactivated) == process));
}

void TakePendingEventHook(int16_t process, uint16_t mask) {
    // Moves the taken event into the slot, where the waiting process finds it once it runs again.
    // A null result clears the slot and the wait then reports no event.
    if (ProcessEventSlot* slot = SlotOf(process)) SetPending(*slot, TakeProcessEvent(process, mask, true));
}

int WakeDescriptorHook() { return mac::EventWakeDescriptor(); }

// Routing helpers ------------------------------------------------------------

bool DebuggingToolsAllowed() {
    const auto& s = EventServices();
    if (s.serviceMode && s.serviceMode()) return false;
    return s.hasProcessMenuRight && s.hasProcessMenuRight();
}

uint16_t RouteContentClick(int16_t region, uint32_t window, const VQ7Event& event) {
    const auto& s = EventServices();
    // A modal window in front swallows the click, since 0 sends it to nobody.
    if (!ModalNotInFront(window)) return 0;
    const uint16_t owner = uint16_t(Owner(window));
    // The front window takes the focus, except for kinds 2 and 3, and needs no selecting.
    if (window == Call(s.frontWindow)) {
        const int32_t kind = s.windowKind ? s.windowKind(window) : 0;
        if (kind != 2 && kind != 3 && s.setFocusedWindow) s.setFocusedWindow(window);
        return owner;
    }
    // A window further back is brought forward first, and its owner still gets the click. Clicks
    // in the grow region and events of kind kEngineMouseDown leave the window order alone.
    if (region != kInGrow && event.What() != kEngineMouseDown && window != Call(s.frontDocumentWindow) &&
        s.selectWindow)
        s.selectWindow(window);
    return owner;
}

// Finds the process for a press and carries out the window work that goes with it: selecting,
// dragging and focusing. A result of 0 means the press was used up here or belongs to nobody. The
// order of the tests matters, as a modal window outranks the popup, and the popup outranks the
// frontmost process.
uint16_t RouteMouseDown(VQ7Event& event) {
    EventsState& st = Events();
    const auto& s = EventServices();
    const mac::EventRecord& r = event.Record();
    // A click ends the run of typed characters.
    st.typedKeys[0] = 0;
    uint32_t window = 0;
    const int16_t region = s.findWindow ? s.findWindow(r.whereV, r.whereH, &window) : kInDesk;
    const uint32_t modal = Call(s.modalWindow);
    // While a modal window is up, a press anywhere else goes to its owner instead of the window
    // that was hit.
    if (modal && (window != modal || r.message == mac::FourCharCode("EXIT"))) return uint16_t(Owner(modal));
    constexpr uint16_t popupKeys = mac::kShiftKey | mac::kOptionKey | mac::kControlKey;
    const bool popupRight = s.hasProcessMenuRight && s.hasProcessMenuRight();
    // All three modifier keys must be down together. If the popup reports false, the press is
    // routed as usual.
    if ((r.modifiers & popupKeys) == popupKeys && popupRight && s.runProcessListPopup &&
        s.runProcessListPopup(r, window))
        return 0;
    // Engine presses are not captured by the frontmost process; they go on to the window under
    // them.
    if (st.frontmost && r.what == mac::kMouseDown) return st.frontmost;
    // With a vertical position of -1 the record carries its window in the message, which replaces
    // the one found by position.
    if (r.whereV == -1) window = r.message;
    uint16_t target = 0;
    switch (region) {
        // With no modal window Owner gives 0 and a click on the desktop is dropped.
        case kInDesk: target = uint16_t(Owner(modal)); break;
        case kInMenuBar:
            if (const uint32_t front = Call(s.frontDocumentWindow)) {
                const int16_t owner = Owner(front);
                // A front window that nobody owns leaves the menu bar to process 1.
                target = uint16_t(owner ? owner : 1);
            } else {
                target = uint16_t(ProcessOneIfAlive());
            }
            break;
        case kInDrag: {
            // Kind 39 is also the layer's wheel turn: over a title bar it
            // goes to the window's owner and moves nothing.
            if (r.what == kEngineMouseDown) {
                target = uint16_t(Owner(window));
                break;
            }
            // The drag is done here and target stays 0, so the owner never sees the press.
            if (s.dragWindow) s.dragWindow(window, r);
            const int32_t kind = s.windowKind ? s.windowKind(window) : 0;
            if (ModalNotInFront(window) && kind != 2 && s.setFocusedWindow) s.setFocusedWindow(window);
            break;
        }
        default: target = RouteContentClick(region, window, event); break;
    }
    // The branches above may have changed the window order or focus, so highlighting is brought up
    // to date once for all of them.
    if (s.updateWindowHilites) s.updateWindowHilites();
    return target;
}

// Records the character, handles the reserved key combinations, then picks the process: the
// frontmost one if set, else the owner of the key's target window, else process 1 if alive.
uint16_t RouteKey(const mac::EventRecord& r) {
    EventsState& st = Events();
    const auto& s = EventServices();
    // The message holds the character in its low byte and the key code in the next: 0x0000651B
    // gives key code 0x65 and character 0x1B.
    const uint8_t ch = uint8_t(r.message & 0xFF);
    const uint8_t keyCode = uint8_t((r.message >> 8) & 0xFF);
    // With 20 characters kept, elements 2 to 20 move down by one and the count drops to 19. The
    // line after the block then raises it to 20 and stores the new character last.
    if (st.typedKeys[0] >= kTypedKeysLimit) {
        for (int i = 1; i < kTypedKeysLimit; ++i) st.typedKeys[i] = st.typedKeys[i + 1];
        --st.typedKeys[0];
    }
    st.typedKeys[++st.typedKeys[0]] = ch;
    const bool shift = r.modifiers & mac::kShiftKey;
    // The combination needs shift plus command or control. Without permission the key is not
    // swallowed and reaches a process like any other.
    if (keyCode == 0x65 && shift && (r.modifiers & (mac::kCommandKey | mac::kControlKey)) && DebuggingToolsAllowed()) {
        if (s.openDebuggingTools) s.openDebuggingTools();
        return 0;
    }
    // Control with character 27 goes to nobody, even when a frontmost process is set.
    if ((r.modifiers & mac::kControlKey) && ch == 27) return 0;
    if (st.frontmost) {
        // This is the way out of frontmost mode: command and shift with character 8 or 40 clears
        // it, and the key itself is not delivered. All other keys go to the frontmost process.
        if ((r.modifiers & mac::kCommandKey) && shift && (ch == 8 || ch == 40)) {
            st.frontmost = 0;
            return 0;
        }
        return st.frontmost;
    }
    const uint32_t target = s.keyTargetWindow ? s.keyTargetWindow(r) : 0;
    if (const int16_t owner = Owner(target)) return uint16_t(owner);
    return uint16_t(ProcessOneIfAlive());
}

// Turns a suspend or resume of the application into an activate event for its front document
// window. The caller's event is released and replaced through the pointer, so the caller must go
// on with the new one.
uint16_t RouteSuspendResume(VQ7Event** event) {
    EventsState& st = Events();
    const auto& s = EventServices();
    // Bit 0 set means resume. This is stored before any early return, because HoldActivation and
    // IsApplicationInBackground depend on it even when no event is sent.
    st.background = ((*event)->Record().message & 1) == 0;
    const uint32_t front = Call(s.frontDocumentWindow);
    const int16_t owner = Owner(front);
    if (!front || !owner) return 0;
    // On a resume with the document window already the front visible one, no activation is made
    // up.
    if (!st.background && Call(s.frontVisibleWindow) == front) return 0;
    mac::EventRecord r = (*event)->Record();
    r.what = mac::kActivateEvent;
    r.message = front;
    r.modifiers = uint16_t(st.background ? 0x80 : 0x81);
    VQ7Event* replaced = VQ7Event::New(r);
    // On failure the old event is still in place and owned by the caller.
    if (!replaced) return 0;
    (*event)->Release();
    *event = replaced;
    return uint16_t(owner);
}

}  // namespace

// Events and queues ------------------------------------------------------------

namespace {

// Frees the kept blocks of its thread when the thread ends.
struct EventBlocksAtExit {
    ~EventBlocksAtExit() {
        // Blocks kept by operator delete hold no live object, so the raw memory is all there is to
        // free.
        auto& cache = process_events_detail::tEventBlocks;
        while (cache.count > 0) ::operator delete(cache.blocks[--cache.count]);
    }
};

}  // namespace

using process_events_detail::kKeepEventBlocks;
using process_events_detail::NextEventSerial;
using process_events_detail::tEventBlocks;

void* VQ7Event::operator new(std::size_t size) {
    // Kept blocks all have the size of VQ7Event, so a derived class of another size has to go to
    // the global allocator. The cache belongs to the thread and needs no lock.
    if (kKeepEventBlocks && size == sizeof(VQ7Event) && tEventBlocks.count > 0)
        return tEventBlocks.blocks[--tEventBlocks.count];
    return ::operator new(size);
}

// Turns a failed allocation into null, which lets a caller test the result instead of catching an
// exception.
void* VQ7Event::NewBlock(std::size_t size) noexcept {
    try {
        return ::operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void VQ7Event::operator delete(void* block, std::size_t size) noexcept {
    if (!block) return;
    if (kKeepEventBlocks && size == sizeof(VQ7Event) && tEventBlocks.count < process_events_detail::EventBlockCache::kKept) {
        // The first block kept on a thread creates the object that frees the cache when that
        // thread ends. A thread that never keeps a block never pays for it.
        if (!tEventBlocks.freedAtExit) {
            thread_local EventBlocksAtExit atExit;
            tEventBlocks.freedAtExit = true;
        }
        tEventBlocks.blocks[tEventBlocks.count++] = block;
        return;
    }
    ::operator delete(block);
}

VQ7Event::VQ7Event() : serial_(NextEventSerial()) {}
// A copy is an event of its own: it shares the record's contents but gets a new serial number, and
// the registered id and performed mark are not carried over.
VQ7Event::VQ7Event(const VQ7Event& other) : serial_(NextEventSerial()), record_(other.record_) {}

VQ7Event::~VQ7Event() {
    // Destroy sets the count to 1 just before deleting. Any other count here means the event was
    // deleted directly while somebody still held it.
    assert(references_ == 1);
    // The registry holds the address of a member, so the entry must go before the memory does.
    if (recordId_ != 0) mac::UnregisterPointer(recordId_);
}

// Registers the record on first request and returns the same id afterwards. The id stands for the
// record inside this event, so it is valid only while somebody holds a reference.
uint32_t VQ7Event::RecordId() {
    if (recordId_ == 0) recordId_ = mac::RegisterPointer(&record_);
    return recordId_;
}

void VQ7Event::Destroy() {
    references_ = 1;
    SetNext(nullptr);
    delete this;
}

bool VQ7Event::PerformOnce() {
    const bool consumed = Perform();
    // Set whether or not the event was consumed, so a caller that checks WasPerformed will not run
    // it a second time.
    performed_ = true;
    return consumed;
}

int32_t AddRefEvent(VQ7Event* event) { return event ? event->AddRef() : 0; }
int32_t ReleaseEvent(VQ7Event* event) { return event ? event->Release() : 0; }

VQ7UpdateEvent* VQ7UpdateEvent::New(uint32_t window) {
    mac::EventRecord r;
    r.what = mac::kUpdateEvent;
    r.message = window;
    r.when = mac::TickCount();
    return new (std::nothrow) VQ7UpdateEvent(r);
}

// False, meaning not consumed, when no dispatch service is set; the update then reaches the
// process as an ordinary event.
bool VQ7UpdateEvent::Perform() {
    const auto& s = EventServices();
    return s.dispatchUpdate && s.dispatchUpdate(Record().message);
}

void VQ7EventQueue::Clear() {
    while (VQ7Event* first = RemoveFirst()) first->Release();
}

// With no current event the walk starts again at the head of the queue. Loops must therefore test
// Current before calling this, or they would go round again after the end.
void VQ7EventIterator::Next() {
    if (current_) {
        previous_ = current_;
        SeekFrom(current_->GetNext());
    } else if (queue_) {
        previous_ = nullptr;
        SeekFrom(queue_->GetFirst());
    }
}

void VQ7EventIterator::FindPrevious() {
    // Links run forward only, so the predecessor is found by walking from the head. If current_ is
    // the first event, nothing matches and previous_ keeps its value.
    for (VQ7Event* e = queue_->GetFirst(); e && e->GetNext(); e = e->GetNext())
        if (e->GetNext() == current_) previous_ = e;
}

void SetProcessEventServices(const ProcessEventServices& services) { Events().services = services; }
const ProcessEventServices& GetProcessEventServices() { return EventServices(); }

// Applies the rule for the event's kind and appends it if it survives. The queue holds its own
// reference, so the caller releases its own in any case, whether the event was queued, merged or
// dropped.
void EnqueueProcessEvent(VQ7Event* event, VQ7EventQueue* queue) {
    if (!event || !queue) return;
    const mac::EventRecord& r = event->Record();
    const auto& s = EventServices();
    switch (r.what) {
        case mac::kAutoKey:
            // One waiting key repeat is enough. Without this a slow process would go on receiving
            // repeats long after the key was let go.
            if (VQ7EventIterator(*queue, mac::EventMaskOf(mac::kAutoKey)).Current()) return;
            break;
        case mac::kUpdateEvent:
            if (Events().collectUpdates) {
                if (s.addToUpdateRegion) s.addToUpdateRegion(r.message);
                return;
            }
            break;
        case mac::kActivateEvent: HoldActivation(r); return;
        case kProcessActivationEvent:
            for (VQ7EventIterator it(*queue, mac::kEveryEvent); it.Current(); it.Next()) {
                const mac::EventRecord& q = it.Current()->Record();
                // Bit 0 differing for the same message means an on and an off. With modifiers 1
                // queued and 0 arriving, 1 ^ 0 is 1: the queued event is removed, the new one is
                // not added, and the process sees neither.
                if (q.what == kProcessActivationEvent && q.message == r.message && ((q.modifiers ^ r.modifiers) & 1)) {
                    it.RemoveCurrent()->Release();
                    return;
                }
            }
            break;
        default: break;
    }
    queue->Append(event);
    TrimQueue(*queue);
}

VQ7EventQueue* GetProcessEventQueue(int16_t process) {
    ProcessEventSlot* slot = SlotOf(process);
    return slot ? &slot->queue : nullptr;
}

void PostEventToProcess(VQ7Event* event, int16_t process) {
    if (!event || !IsProcessAlive(process)) return;
    EnqueueProcessEvent(event, GetProcessEventQueue(process));
}

void PostMacEvent(const mac::EventRecord* record, uint16_t process) {
    if (!record || !IsProcessAlive(int16_t(process))) return;
    if (VQ7Event* event = VQ7Event::New(*record)) {
        PostEventToProcess(event, int16_t(process));
        // Gives up the reference from New. If the event was queued, the queue's reference keeps it
        // alive.
        event->Release();
    }
}

// Process 0 addresses whichever process currently has the menu bar.
void PostProcessMessage(uint16_t process, uint32_t message, uint16_t modifiers) {
    if (process == 0) process = GetMenuBarProcess(false);
    mac::EventRecord r;
    r.what = kProcessMessageEvent;
    r.message = message;
    r.when = mac::TickCount();
    r.modifiers = modifiers;
    PostMacEvent(&r, process);
}

// Picks the next event for a process from its queue, the held activations and the held updates,
// and returns it with a reference the caller must release. With remove false nothing is consumed,
// and the order of choice is the same.
VQ7Event* TakeProcessEvent(int16_t process, uint16_t mask, bool remove) {
    ProcessEventSlot* slot = SlotOf(process);
    ProcessTableEntry* entry = GetProcessEntry(process);
    if (!slot || !entry || !IsProcessAlive(process)) return nullptr;
    VQ7Event* result = nullptr;
    for (;;) {
        // Made anew on each pass, since the pass before may have removed an event.
        VQ7EventIterator it(slot->queue, mask);
        VQ7Event* event = it.Current();
        // With nothing queued that fits the mask, held activations come before updates.
        if (!event) {
            if (mask & kActivateMask) result = HeldActivation(process, remove);
            if (!result && (mask & kUpdateMask)) result = HeldUpdate(process);
            break;
        }
        // Held activations overtake input so that a window is active before it gets the click or
        // key. Other queued kinds are not overtaken.
        if (IsInputKind(event->What())) {
            if (mask & kActivateMask) result = HeldActivation(process, remove);
            // Updates and input take turns. With a window that stays dirty and two keys queued,
            // successive calls give update, key, update, key; without lastWasUpdate the keys would
            // never get through.
            if (!result && (mask & kUpdateMask) && !entry->lastWasUpdate) result = HeldUpdate(process);
            if (result) break;
        }
        if (!remove) {
            event->AddRef();
            return event;
        }
        it.RemoveCurrent();
        // The window may have gone since the event was queued, so such an event is dropped and the
        // search goes on.
        if (IsWindowKind(event->What()) && !WindowExists(event->Record().message)) {
            event->Release();
            continue;
        }
        result = event;
        break;
    }
    // A peek must not change whose turn it is, so the flag moves only on a real take.
    if (remove) entry->lastWasUpdate = result && result->What() == mac::kUpdateEvent;
    return result;
}

// Empties both places where input can wait: the current process's queue and, with mask bits 1 to
// 5, the layer's own.
void FlushProcessInputEvents() {
    if (ProcessEventSlot* slot = SlotOf(int16_t(GetCurrentProcessNumber()))) {
        for (VQ7EventIterator it(slot->queue, mac::kEveryEvent); it.Current();) {
            const uint16_t what = it.Current()->What();
            if (IsInputKind(what) || what == kProcessActivationEvent) it.RemoveCurrent()->Release();
            // Whether or not an event was removed, Next moves on; after a removal that leaves no
            // current event it starts from the head, where the kept events are simply passed
            // again.
            it.Next();
        }
    }
    mac::FlushEvents(0x003E, 0);
}

// Clears a window from the queues of all processes and from the remembered activations. Otherwise
// a later window given the same number could receive events meant for this one.
void PurgeWindowEvents(uint32_t window) {
    if (!window) return;
    EventsState& st = Events();
    for (auto& slot : st.slots) {
        for (VQ7EventIterator it(slot->queue, mac::kEveryEvent); it.Current();) {
            const mac::EventRecord& r = it.Current()->Record();
            if (IsWindowKind(r.what) && r.message == window) it.RemoveCurrent()->Release();
            it.Next();
        }
    }
    for (uint32_t* memory : {&st.lastActivated, &st.lastDeactivated, &st.lastOsActivated, &st.lastOsDeactivated})
        if (*memory == window) *memory = 0;
}

void ReleaseProcessEvents(int16_t process) {
    EventsState& st = Events();
    // Tested against the slots themselves, because SlotOf would create one for a process that
    // never had any. The emptied slot stays so that the numbering of the others holds.
    if (process < 1 || std::size_t(process) > st.slots.size()) return;
    ProcessEventSlot& slot = *st.slots[std::size_t(process - 1)];
    slot.queue.Clear();
    SetPending(slot, nullptr);
    if (st.frontmost == uint16_t(process)) st.frontmost = 0;
    if (st.menuBarProcess == uint16_t(process)) st.menuBarProcess = 0;
}

void SetCollectUpdateRegions(bool on) { Events().collectUpdates = on; }

// Waits ------------------------------------------------------------------------

VQ7Event* GetPendingEvent() {
    ProcessEventSlot* slot = SlotOf(int16_t(GetCurrentProcessNumber()));
    return slot ? slot->pending : nullptr;
}

// The id refers to the pending event, which the next wait of this process replaces. It must not be
// kept beyond that.
uint32_t GetPendingProcessEventId() {
    const ProcessTableEntry* entry = GetProcessEntry(int16_t(GetCurrentProcessNumber()));
    VQ7Event* pending = GetPendingEvent();
    return entry && entry->alive && pending ? pending->RecordId() : 0;
}

// Hands control to the scheduler until an event is taken for this process through
// TakePendingEventHook, then reports what is in the slot. Outside any process the layer's saved
// call does the waiting.
bool WaitProcessEvent(uint16_t mask, mac::EventRecord* record) {
    const int16_t n = int16_t(GetCurrentProcessNumber());
    ProcessEventSlot* slot = SlotOf(n);
    ProcessTableEntry* entry = GetProcessEntry(n);
    if (n == 0 || !slot || !entry) return SavedWaitNextEvent(mask, record, 0, 0);
    // Cleared before switching, so an event left from the last wait cannot be taken for a new one.
    SetPending(*slot, nullptr);
    // Both fields must be set before the switch, as the pump and the scheduler read them to decide
    // whether and for what to wake the process.
    entry->waitingForEvent = 1;
    entry->waitMask = mask;
    SwitchToScheduler();
    CopyOut(slot->pending, record);
    return slot->pending && slot->pending->What() != 0;
}

bool GetNextProcessEvent(uint32_t sleepTicks, uint16_t mask, mac::EventRecord* record) {
    const int16_t n = int16_t(GetCurrentProcessNumber());
    ProcessEventSlot* slot = SlotOf(n);
    ProcessTableEntry* entry = GetProcessEntry(n);
    if (n == 0 || !slot || !entry) return SavedGetNextEvent(mask, record);
    SetPending(*slot, nullptr);
    // With a sleep time the process gives up its turn and the hook fills the slot meanwhile. With
    // zero it looks once and returns without switching.
    if (sleepTicks != 0) {
        entry->waitingForEvent = 1;
        entry->waitMask = mask;
        PutProcessToSleep(n, sleepTicks);
        YieldAbsolute();
    } else {
        SetPending(*slot, TakeProcessEvent(n, mask, true));
    }
    const VQ7Event* event = slot->pending;
    CopyOut(event, record);
    if (event && event->What() == mac::kUpdateEvent) {
        const auto& s = EventServices();
        const uint32_t window = event->Record().message;
        // Clearing the update state keeps HeldUpdate from offering the same window again. Windows
        // owned by the toolbox are left for their owner to clear.
        if (!(s.toolboxOwned && s.toolboxOwned(window)) && s.clearWindowUpdate) s.clearWindowUpdate(window);
    }
    return event && event->What() != 0;
}

bool InsideEventWait() { return Kernel().nestedEventWaits > 0; }

// The wait used by engine code. It can also carry out the event itself: an event whose Perform
// consumes it is reported to the caller as no event.
int16_t WaitNextProcessEvent(uint16_t mask, mac::EventRecord* record, uint32_t sleepTicks, uint32_t) {
    KernelState& k = Kernel();
    const int16_t n = int16_t(GetCurrentProcessNumber());
    ProcessEventSlot* slot = SlotOf(n);
    ProcessTableEntry* entry = GetProcessEntry(n);
    bool got = false;
    if (sleepTicks != 0) {
        if (!GetNoYieldSwitch()) Yield();
        // After the yield, an event already queued is taken at once and the process does not go to
        // sleep. A taken event also proves that entry is not null, since TakeProcessEvent gives
        // nothing without one.
        if (VQ7Event* event = slot ? TakeProcessEvent(n, mask, true) : nullptr) {
            SetPending(*slot, event);
            entry->waitMask = mask;
            CopyOut(event, record);
            got = true;
        } else {
            if (n) PutProcessToSleep(n, sleepTicks);
            got = WaitProcessEvent(mask, record);
        }
    } else {
        if (entry) entry->inUpdateCallback = 0;
        if (mask == 0xFFFE) mask = 0xFFFF;
        // Counted rather than flagged, so waits inside waits keep InsideEventWait true until the
        // outermost one ends.
        ++k.nestedEventWaits;
        got = WaitProcessEvent(mask, record);
        --k.nestedEventWaits;
    }
    // Events for the frontmost process are handed over unperformed, and WasPerformed keeps one
    // event from being carried out twice.
    if (got && slot && slot->pending && IsProcessAlive(n) && uint16_t(n) != Events().frontmost &&
        !slot->pending->WasPerformed() && slot->pending->PerformOnce()) {
        // The caller's record already holds the consumed event, so it is overwritten with a null
        // event to match the result.
        CopyOut(nullptr, record);
        got = false;
    }
    if (!got) {
        if (const auto& s = EventServices(); s.idleWork) s.idleWork();
        if (entry) entry->inUpdateCallback = 0;
    }
    return got ? kToolboxTrue : 0;
}

// Peeks first at the process's own events, then yields and asks the layer. The record is copied
// before the release because the peeked event may have no other holder.
bool ProcessEventAvail(uint16_t mask, mac::EventRecord* record) {
    const int16_t n = int16_t(GetCurrentProcessNumber());
    if (VQ7Event* event = n ? TakeProcessEvent(n, mask, false) : nullptr) {
        CopyOut(event, record);
        event->Release();
        return true;
    }
    if (!GetNoYieldSwitch()) Yield();
    return SavedEventAvail(mask, record);
}

// Frontmost and menu-bar processes -------------------------------------------------

uint16_t GetFrontmostProcessNumber() { return Events().frontmost; }
void SetFrontmostProcessNumber(uint16_t process) { Events().frontmost = process; }
bool IsApplicationInBackground() { return Events().background; }

void SetMenuBarProcess(int16_t process) {
    EventsState& st = Events();
    if (process == 0) process = 1;
    if (st.menuBarGuard) return;
    st.menuBarGuard = true;
    // A dead process or one that already has the bar changes nothing. Process 1 is told of the
    // change by a message.
    if (uint16_t(process) != st.menuBarProcess && IsProcessAlive(process)) {
        if (const auto& s = EventServices(); s.installMenuBar) s.installMenuBar(GetProcessMenuBar(process));
        PostProcessMessage(1, mac::FourCharCode("CHTB"), 0);
        st.menuBarProcess = uint16_t(process);
    }
    st.menuBarGuard = false;
}

void UpdateMenuBarProcess() {
    // When no window qualifies or it has no owner, the menu bar stays with its present process.
    if (const int16_t owner = Owner(Call(EventServices().frontActivatableWindow))) SetMenuBarProcess(owner);
}

// May still return 0 when no process has been set and none can be found.
uint16_t GetMenuBarProcess(bool recompute) {
    if (recompute || Events().menuBarProcess == 0) UpdateMenuBarProcess();
    return Events().menuBarProcess;
}

uint32_t GetProcessMenuBar(int16_t process) {
    const ProcessTableEntry* entry = GetProcessEntry(process);
    return entry && IsProcessAlive(process) ? entry->menuBar : 0;
}

void SetProcessMenuBar(int16_t process, uint32_t bar) {
    ProcessTableEntry* entry = GetProcessEntry(process);
    if (!entry || !IsProcessAlive(process)) return;
    entry->menuBar = bar;
    // The bar of any other process is just stored, and is installed when that process gets the
    // menu bar.
    if (uint16_t(process) == Events().menuBarProcess)
        if (const auto& s = EventServices(); s.installMenuBar) s.installMenuBar(bar);
}

bool IsCurrentProcessFront() {
    const uint16_t n = GetCurrentProcessNumber();
    const uint16_t bar = Events().menuBarProcess;
    // Code outside any process counts as front, and so does process 1 as long as no menu-bar
    // process is set.
    if (n == 0 || n == bar || (bar == 0 && n == 1)) return true;
    const uint32_t focused = Call(EventServices().focusedWindow);
    return focused && Owner(focused) == int16_t(n);
}

// The pump and the routing ------------------------------------------------------

uint16_t RouteEventToProcess(VQ7Event** event) {
    if (!event || !*event) return 0;
    const auto& s = EventServices();
    const mac::EventRecord r = (*event)->Record();
    switch (r.what) {
        case mac::kOsEvent:
            if ((r.message & 0xFF000000u) == kSuspendResumeMessage) return RouteSuspendResume(event);
            return uint16_t(Owner(Call(s.frontVisibleWindow)));
        case mac::kMouseDown:
        case kEngineMouseDown: return RouteMouseDown(**event);
        case mac::kMouseUp: {
            uint32_t window = 0;
            if (s.findWindow) s.findWindow(r.whereV, r.whereH, &window);
            return uint16_t(Owner(window));
        }
        case mac::kKeyDown:
        case mac::kAutoKey: return RouteKey(r);
        case mac::kUpdateEvent:
            if (const int16_t owner = Owner(r.message)) return uint16_t(owner);
            // An update nobody owns must still be answered, or the layer would go on reporting it.
            if (s.emptyUpdate) s.emptyUpdate(r.message);
            return 0;
        case mac::kActivateEvent:
            // A deactivation is let through even behind a modal window, so that the window learns
            // it is no longer active.
            if ((r.modifiers & mac::kActiveFlag) && !ModalNotInFront(r.message)) return 0;
            return uint16_t(Owner(r.message));
        case mac::kHighLevelEvent: {
            // High-level events carry their id in the mouse position, vertical half first: 0x7175
            // and 0x6974 join to 0x71756974, the code "quit". The casts to uint16_t keep a
            // negative half from spreading its sign bits over the other.
            const uint32_t id = uint32_t(uint16_t(r.whereV)) << 16 | uint16_t(r.whereH);
            if (r.message == mac::FourCharCode("aevt") && id == mac::FourCharCode("quit") && s.quitApplication)
                s.quitApplication();
            return uint16_t(ProcessOneIfAlive());
        }
        default: return uint16_t(Owner(Call(s.frontVisibleWindow)));
    }
}

// Fetches one event from the layer, routes and queues it, and may run the receiving process at
// once. The result tells whether an event arrived, not whether anybody took it.
bool PumpProcessEvent(uint32_t sleepTicks) {
    EventsState& st = Events();
    KernelState& k = Kernel();
    VQ7Event* event = nullptr;
    {
        // Limited to this block on purpose. If the code were still set when RunProcessSlice runs
        // below, the event calls of that process would bypass its queue.
        LayerCallScope scope(5);
        mac::EventRecord r;
        BeginTimedActivity(kActivityWaitingForEvent);
        bool got = SavedWaitNextEvent(mac::kEveryEvent, &r, sleepTicks, 0);
        EndTimedActivity();
        BeginTimedActivity(kActivityRouting);
        if (got && r.what == mac::kActivateEvent) {
            if (r.modifiers & mac::kActiveFlag) {
                st.lastOsActivated = r.message;
                if (st.lastOsDeactivated == r.message) st.lastOsDeactivated = 0;
            } else if (st.lastOsDeactivated == r.message) {
                got = false;
            } else {
                st.lastOsDeactivated = r.message;
            }
        }
        if (got && r.what != mac::kNullEvent) event = VQ7Event::New(r);
        EndTimedActivity();
    }
    if (!event) return false;
    // Done before routing, so that messages addressed to the menu-bar process find the right one.
    UpdateMenuBarProcess();
    const int16_t n = int16_t(RouteEventToProcess(&event));
    ProcessTableEntry* entry = GetProcessEntry(n);
    if (entry && IsProcessAlive(n)) {
        // An arriving event restarts the count that the replaced calls use to spot a process
        // polling in vain.
        entry->eventCallCount = 0;
        entry->lastEventTick = uint32_t(SchedulerTicks());
        EnqueueProcessEvent(event, GetProcessEventQueue(n));
        // The process runs straight away only if it is waiting, not inside an update callback, and
        // nothing else is running or has exclusive use. Otherwise the event stays queued for its
        // next turn.
        if (!entry->inUpdateCallback && entry->waitingForEvent && k.flags.exclusive == 0 && !k.processRunning)
            RunProcessSlice(n);
    }
    event->Release();
    return true;
}

int32_t PollNetworkActivity() {
    for (const ProcessTableEntry& e : Kernel().entries)
        if (e.alive && e.ioFd >= 0 && e.ioReady) return 2;
    return 1;
}

// The replaced calls -----------------------------------------------------------

bool PatchedWaitNextEvent(uint16_t mask, mac::EventRecord* record, uint32_t sleepTicks, uint32_t mouseRegion) {
    EventsState& st = Events();
    const int16_t n = int16_t(GetCurrentProcessNumber());
    ProcessTableEntry* entry = GetProcessEntry(n);
    LayerCallScope scope(0);
    // A caller marks its record with this value to ask for the process wait directly, skipping the
    // mask tests and the polling check below.
    if (record && record->what == kOwnWaitMarker) {
        if (n) return WaitProcessEvent(mask, record);
        st.layerCall = 4;
        return SavedWaitNextEvent(mask, record, sleepTicks, mouseRegion);
    }
    if (n == 0 || !entry || mask == 0x0100 || mask == 0 || mask == 0x8140 || mask == 0x8100 || st.layerCall != 0) {
        st.layerCall = 4;
        return SavedWaitNextEvent(mask, record, sleepTicks, mouseRegion);
    }
    ++entry->eventCallCount;
    // Makes a process that polls without result give way. With the last event at tick 1000, the
    // 61st call yields at tick 1031 but not at 1030. The unsigned difference stays right when the
    // tick count wraps.
    if (entry->eventCallCount > 60 && uint32_t(SchedulerTicks()) - entry->lastEventTick > 30) YieldAbsolute();
    return GetNextProcessEvent(sleepTicks, mask, record);
}

bool PatchedGetNextEvent(uint16_t mask, mac::EventRecord* record) {
    EventsState& st = Events();
    if (mask == kActivateMask) {
        // Calls 1 to 499 in a row go on to the layer. The 500th answers with an activation of the
        // front window, which lets a loop waiting for one come to an end; a call with another mask
        // starts the count again.
        if (++st.activateOnlyCalls >= kActivateOnlyCallLimit) {
            st.activateOnlyCalls = 0;
            if (record) {
                *record = mac::EventRecord{};
                record->what = mac::kActivateEvent;
                record->message = Call(EventServices().frontWindow);
                record->when = mac::TickCount();
                record->modifiers = mac::kActiveFlag;
            }
            return true;
        }
    } else {
        st.activateOnlyCalls = 0;
    }
    const int16_t n = int16_t(GetCurrentProcessNumber());
    ProcessTableEntry* entry = GetProcessEntry(n);
    LayerCallScope scope(0);
    if (record && record->what == kOwnWaitMarker && n) return WaitProcessEvent(mask, record);
    if (n == 0 || !entry || mask == 0x0100 || mask == 0 || mask == 0x8140 || mask == 0x8100 || st.layerCall != 0) {
        st.layerCall = 3;
        return SavedGetNextEvent(mask, record);
    }
    ++entry->eventCallCount;
    if (entry->eventCallCount > 60 && uint32_t(SchedulerTicks()) - entry->lastEventTick > 30) YieldAbsolute();
    // Sleep time 0 makes this a single look at the queue.
    return GetNextProcessEvent(0, mask, record);
}

bool PatchedEventAvail(uint16_t mask, mac::EventRecord* record) {
    const int16_t n = int16_t(GetCurrentProcessNumber());
    // A process sees its own events alone here; the layer is not asked even when the queue has
    // none, and the record then gets a null event.
    if (n && Events().layerCall == 0) {
        VQ7Event* event = TakeProcessEvent(n, mask, false);
        CopyOut(event, record);
        if (!event) return false;
        event->Release();
        return true;
    }
    return SavedEventAvail(mask, record);
}

bool PatchedStillDown() {
    // The layer may make event calls of its own while it checks the button. The code sends those
    // to the saved routines instead of a process queue.
    LayerCallScope scope(6);
    return Saved<mac::ButtonRoutine>(Events().saved.stillDown, &mac::LayerStillDown)();
}

bool PatchedWaitMouseUp() {
    LayerCallScope scope(7);
    return Saved<mac::ButtonRoutine>(Events().saved.waitMouseUp, &mac::LayerWaitMouseUp)();
}

void ReinstallEventCallPatches() {
    EventsState& st = Events();
    // Installing twice would save the replacements as the layer's routines, and each call would
    // then end up calling itself.
    if (st.patched) return;
    st.saved.waitNextEvent = mac::GetTrapAddress(mac::kTrapWaitNextEvent);
    st.saved.getNextEvent = mac::GetTrapAddress(mac::kTrapGetNextEvent);
    st.saved.eventAvail = mac::GetTrapAddress(mac::kTrapEventAvail);
    st.saved.stillDown = mac::GetTrapAddress(mac::kTrapStillDown);
    st.saved.waitMouseUp = mac::GetTrapAddress(mac::kTrapWaitMouseUp);
    mac::SetTrapAddress(mac::kTrapWaitNextEvent, reinterpret_cast<mac::TrapRoutine>(&PatchedWaitNextEvent));
    mac::SetTrapAddress(mac::kTrapGetNextEvent, reinterpret_cast<mac::TrapRoutine>(&PatchedGetNextEvent));
    mac::SetTrapAddress(mac::kTrapEventAvail, reinterpret_cast<mac::TrapRoutine>(&PatchedEventAvail));
    mac::SetTrapAddress(mac::kTrapStillDown, reinterpret_cast<mac::TrapRoutine>(&PatchedStillDown));
    mac::SetTrapAddress(mac::kTrapWaitMouseUp, reinterpret_cast<mac::TrapRoutine>(&PatchedWaitMouseUp));
    st.patched = true;
}

void RestoreEventCallsOriginal() {
    EventsState& st = Events();
    // Without this check, addresses that were never saved would be written back as null.
    if (!st.patched) return;
    mac::SetTrapAddress(mac::kTrapWaitNextEvent, st.saved.waitNextEvent);
    mac::SetTrapAddress(mac::kTrapGetNextEvent, st.saved.getNextEvent);
    mac::SetTrapAddress(mac::kTrapEventAvail, st.saved.eventAvail);
    mac::SetTrapAddress(mac::kTrapStillDown, st.saved.stillDown);
    mac::SetTrapAddress(mac::kTrapWaitMouseUp, st.saved.waitMouseUp);
    st.patched = false;
}

void InstallToolboxPatches() {
    ReinstallEventCallPatches();
    InstallWindowPatches();
}

// Undoes InstallToolboxPatches in the opposite order.
void RemoveToolboxPatches() {
    RemoveWindowPatches();
    RestoreEventCallsOriginal();
}

// Start-up --------------------------------------------------------------------

namespace {

UiEventRecord ToUiRecord(const mac::EventRecord& r) {
    return UiEventRecord{int16_t(r.what), int32_t(r.message), r.when, r.whereV, r.whereH, r.modifiers};
}

bool PendingEventCallback(int16_t mask, UiEventRecord* event) {
    mac::EventRecord r;
    const bool found = ProcessEventAvail(uint16_t(mask), &r);
    if (found && event) *event = ToUiRecord(r);
    return found;
}

// Does not block: it takes what is available now or returns false. The event is neither performed
// nor is its window's update state cleared.
bool WaitNextEventCallback(int16_t mask, UiEventRecord* event) {
    VQ7Event* taken = TakeProcessEvent(int16_t(GetCurrentProcessNumber()), uint16_t(mask), true);
    if (!taken) return false;
    if (event) *event = ToUiRecord(taken->Record());
    taken->Release();
    return true;
}

}  // namespace

void InstallEngineCallbacks() {
    // Starts from the present set so that callbacks installed by others are kept.
    EngineCallbacks callbacks = GetEngineCallbacks();
    callbacks.pendingEvent = &PendingEventCallback;
    callbacks.waitNextEvent = &WaitNextEventCallback;
    callbacks.yield = &Yield;
    callbacks.yieldAbsolute = &YieldAbsolute;
    SetEngineCallbacks(callbacks);
}

namespace {

uint32_t FrontDocumentWindowOfTable() {
    const auto& services = GetWindowTableServices();
    return services.frontDocumentWindow ? services.frontDocumentWindow() : FindFrontActivatableWindow();
}

// Offers a window for updating only if it is not busy and has no update under way, so an update is
// not started inside another. Just the first candidate is examined, and if it is occupied the
// process gets no update this time.
uint32_t FirstIdleUpdateWindowOf(int16_t process) {
    const uint32_t window = FirstUpdateWindowOf(process);
    WindowTableEntry entry;
    if (!window || !CopyWindowEntry(window, &entry)) return 0;
    return entry.busyCount == 0 && entry.updateCount == 0 ? window : 0;
}

bool IsToolboxOwned(uint32_t window) {
    WindowTableEntry entry;
    return CopyWindowEntry(window, &entry) && entry.toolboxOwned;
}

// An update begun and ended without drawing clears the window's update region, which stops the
// layer from reporting it again.
void LayerEmptyUpdate(uint32_t window) {
    mac::BeginUpdate(window);
    mac::EndUpdate(window);
}

void PostToProcess(int16_t process, const mac::EventRecord& event) { PostMacEvent(&event, uint16_t(process)); }

}  // namespace

// Fills in the services that the window table and the layer can provide and returns the set.
// Members not assigned here, such as dragWindow and installMenuBar, keep the caller's values.
ProcessEventServices WindowTableEventServices(ProcessEventServices services) {
    services.windowOwner = [](uint32_t w) { return GetWindowOwnerProcess(w); };
    services.windowExists = [](uint32_t w) { return mac::IsWindow(w); };
    services.windowVisible = [](uint32_t w) { return mac::IsWindowVisible(w); };
    services.windowKind = [](uint32_t w) { return GetWindowKind(w); };
    services.frontDocumentWindow = &FrontDocumentWindowOfTable;
    services.frontVisibleWindow = &FirstVisibleWindow;
    services.frontWindow = [] { return mac::FrontWindow(); };
    services.frontActivatableWindow = &FindFrontActivatableWindow;
    services.modalWindow = &GetFocusOverrideWindow;
    services.noModalInFront = &NoModalInFront;
    services.keyTargetWindow = [](const mac::EventRecord& e) { return GetKeyTargetWindow(&e); };
    services.focusedWindow = &GetWindowFocused;
    services.findWindow = [](int16_t v, int16_t h, uint32_t* w) { return mac::FindWindow(mac::Point{v, h}, w); };
    services.selectWindow = &SelectProcessWindow;
    services.setFocusedWindow = [](uint32_t w) { SetWindowFocused(w, false, false); };
    services.updateWindowHilites = &UpdateWindowHilites;
    services.addToUpdateRegion = &TakeSystemUpdate;
    services.emptyUpdate = &LayerEmptyUpdate;
    services.clearWindowUpdate = &ClearWindowUpdate;
    services.firstUpdateWindowOf = &FirstIdleUpdateWindowOf;
    services.toolboxOwned = &IsToolboxOwned;
    services.dispatchUpdate = &CallWindowUpdateRoutine;
    return services;
}

// Starts from a clean state even when called twice. Services set earlier survive, because
// DisposeProcessEvents carries them over.
void InitProcessEvents() {
    DisposeProcessEvents();
    EventsState& st = Events();
    // Layer updates are gathered in the windows' update regions from here on, and HeldUpdate turns
    // them into events.
    st.collectUpdates = true;
    WindowTableServices windows = GetWindowTableServices();
    windows.postEvent = &PostToProcess;
    windows.purgeWindowEvents = &PurgeWindowEvents;
    windows.inBackground = &IsApplicationInBackground;
    windows.updateMenuBarProcess = &UpdateMenuBarProcess;
    SetWindowTableServices(windows);
    ProcessHooks hooks = GetProcessHooks();
    hooks.eventQueued = &EventQueuedHook;
    hooks.takePendingEvent = &TakePendingEventHook;
    hooks.pumpEvent = &PumpProcessEvent;
    hooks.pollNetworkActivity = &PollNetworkActivity;
    hooks.releaseProcessEvents = &ReleaseProcessEvents;
    hooks.eventWakeDescriptor = &WakeDescriptorHook;
    SetProcessHooks(hooks);
    // Comes after the hooks, so that a replaced call switching to the scheduler finds the pump in
    // place.
    InstallToolboxPatches();
    InstallEngineCallbacks();
}

void DisposeProcessEvents() {
    EventsState& st = Events();
    // Must precede the reset of the state below, which holds the saved addresses needed to put the
    // layer's calls back.
    RemoveToolboxPatches();
    for (auto& slot : st.slots) {
        slot->queue.Clear();
        SetPending(*slot, nullptr);
    }
    st.slots.clear();
    const ProcessEventServices services = st.services;
    // Finding our own pump shows that InitProcessEvents has run. Otherwise the hooks and callbacks
    // may belong to somebody else and are left alone.
    const bool hadHooks = GetProcessHooks().pumpEvent == &PumpProcessEvent;
    st = EventsState();
    st.services = services;
    if (hadHooks) {
        ProcessHooks hooks = GetProcessHooks();
        hooks.eventQueued = nullptr;
        hooks.takePendingEvent = nullptr;
        hooks.pumpEvent = nullptr;
        hooks.pollNetworkActivity = nullptr;
        hooks.releaseProcessEvents = nullptr;
        hooks.eventWakeDescriptor = nullptr;
        SetProcessHooks(hooks);
        EngineCallbacks callbacks = GetEngineCallbacks();
        callbacks.pendingEvent = nullptr;
        callbacks.waitNextEvent = nullptr;
        callbacks.yield = nullptr;
        callbacks.yieldAbsolute = nullptr;
        SetEngineCallbacks(callbacks);
        WindowTableServices windows = GetWindowTableServices();
        windows.postEvent = nullptr;
        windows.purgeWindowEvents = nullptr;
        windows.inBackground = nullptr;
        windows.updateMenuBarProcess = nullptr;
        SetWindowTableServices(windows);
    }
}
