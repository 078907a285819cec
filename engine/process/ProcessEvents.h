// Process events: one event queue per process, the routing of the layer's
// events to processes, the process-event waits, the scheduler's event pump,
// the frontmost and menu-bar processes, and the engine's replacements of the
// layer's event calls.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <new>

#include "platform/toolbox/Events.h"
#include "platform/toolbox/Windows.h"

namespace process_events_detail {

// The blocks of plain events kept for reuse on one thread (none under the
// address sanitizer, which must see every block freed); what is left goes
// when the thread ends. Plain data, so that reaching it costs no more than
// reading the thread's own memory.
struct EventBlockCache {
    static constexpr int kKept = 256;
    void* blocks[kKept];
    int count;
    bool freedAtExit;
};
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kKeepEventBlocks = false;
#else
inline constexpr bool kKeepEventBlocks = true;
#endif
inline constinit thread_local EventBlockCache tEventBlocks{};
// The program's serial number of events, taken before each construction.
inline uint32_t NextEventSerial() {
    static uint32_t serial = 0;
    return ++serial;
}

}  // namespace process_events_detail

// A reference-counted event holding one layer event record, linked into a
// process's queue; it may do work of its own when its process takes it.
// Every event takes the next serial number of the program at construction.
// Processes are fibers of one thread, so no count here needs a lock.
class VQ7Event {
public:
    VQ7Event();
    // Made here, where the caller's record is still in its registers.
    explicit VQ7Event(const mac::EventRecord& record)
        : serial_(process_events_detail::NextEventSerial()), record_(record) {}
    // Copies the other event's record only: not its link, count or number.
    VQ7Event(const VQ7Event& other);
    VQ7Event& operator=(const VQ7Event&) = delete;
    // Drops the record's registry id, so that a stale id answers none.
    virtual ~VQ7Event();

    // Null when memory is short.
    static VQ7Event* New(const mac::EventRecord& record) { return new (std::nothrow) VQ7Event(record); }
    // Events come and go by the thousand a second: the blocks of plain
    // events are kept for reuse on their thread (not under the address
    // sanitizer, which must see every block freed).
    static void* operator new(std::size_t size);
    static void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
        using namespace process_events_detail;
        if (kKeepEventBlocks && size == sizeof(VQ7Event) && tEventBlocks.count > 0)
            return tEventBlocks.blocks[--tEventBlocks.count];
        return NewBlock(size);
    }
    static void operator delete(void* block, std::size_t size) noexcept;

    // The new count. These three run for every event posted and taken, so
    // they are inline.
    int32_t AddRef() { return ++references_; }
    // The new count; at the last reference the event is deleted (its
    // destructor reads a count of 1) and 0 answered.
    int32_t Release() {
        assert(references_ > 0);
        if (--references_ > 0) return references_;
        Destroy();
        return 0;
    }
    // Holds a reference on next (null: none) and drops the one on the old.
    void SetNext(VQ7Event* next) {
        if (next) next->AddRef();
        VQ7Event* old = next_;
        next_ = next;
        if (old) old->Release();
    }
    VQ7Event* GetNext() const { return next_; }
    // The event's own work, run when its process takes it; true: consumed,
    // not to be returned as a record. The base does nothing.
    virtual bool Perform() { return false; }
    // Perform, with the performed flag set whatever it answers.
    bool PerformOnce();

    const mac::EventRecord& Record() const { return record_; }
    mac::EventRecord& Record() { return record_; }
    uint16_t What() const { return record_.what; }
    bool WasPerformed() const { return performed_; }
    int32_t References() const { return references_; }
    uint32_t SerialNumber() const { return serial_; }
    // The registry id of the event's record (as a mac::EventRecord), made on
    // first use and valid while the event lives; 0 when none could be made.
    uint32_t RecordId();

private:
    // A block from the allocator; null when memory is short.
    static void* NewBlock(std::size_t size) noexcept;
    // The last reference went: unlinks and deletes.
    void Destroy();

    // The count and the link come first, each on its own aligned bytes: the
    // record's 2-byte packing before them let the compiler merge the
    // constructor's stores across the count, and the next AddRef's read of
    // a just-reused block then waited for two stores to retire.
    VQ7Event* next_ = nullptr;
    int32_t references_ = 1;
    uint32_t serial_ = 0;
    uint32_t recordId_ = 0;
    bool performed_ = false;
    mac::EventRecord record_;
};

// The null-safe forms: 0 for a null event.
int32_t AddRefEvent(VQ7Event* event);
int32_t ReleaseEvent(VQ7Event* event);

// An update event: its work draws the window through its update routine.
class VQ7UpdateEvent : public VQ7Event {
public:
    using VQ7Event::VQ7Event;
    static VQ7UpdateEvent* New(uint32_t window);
    bool Perform() override;
};

// A first-in first-out list of events. Every link holds one reference on
// the event it points to, the head pointer included; the tail holds none.
class VQ7EventQueue {
public:
    VQ7EventQueue() = default;
    ~VQ7EventQueue() { Clear(); }
    VQ7EventQueue(const VQ7EventQueue&) = delete;
    VQ7EventQueue& operator=(const VQ7EventQueue&) = delete;

    // Links the event at the tail with a reference of the queue's own (the
    // caller keeps its own); null is ignored.
    void Append(VQ7Event* event) {
        if (!event) return;
        assert(!event->GetNext());
        if (!head_) {
            event->AddRef();
            head_ = tail_ = event;
        } else {
            tail_->SetNext(event);
            tail_ = event;
        }
        ++count_;
    }
    // The head, unlinked, carrying the queue's reference; null when empty.
    VQ7Event* RemoveFirst() {
        VQ7Event* first = head_;
        if (!first) return nullptr;
        head_ = first->GetNext();
        if (head_) head_->AddRef();
        first->SetNext(nullptr);
        if (tail_ == first) tail_ = nullptr;
        --count_;
        assert((head_ == nullptr) == (tail_ == nullptr));
        return first;
    }
    // Unlinks event, which follows previous; the reference previous held is
    // dropped, so the caller must hold one of its own first.
    void RemoveAfter(VQ7Event* event, VQ7Event* previous) {
        if (!event || !previous || previous->GetNext() != event) return;
        if (tail_ == event) tail_ = previous;
        previous->SetNext(event->GetNext());
        event->SetNext(nullptr);
        --count_;
    }
    int32_t Count() const { return count_; }
    VQ7Event* GetFirst() const { return head_; }
    VQ7Event* GetLast() const { return tail_; }
    void Clear();

private:
    VQ7Event* head_ = nullptr;
    VQ7Event* tail_ = nullptr;
    int32_t count_ = 0;
};

// Walks the events of a queue that the mask accepts (mac::EventMatchesMask)
// and can unlink the one it stands on. It holds no references.
class VQ7EventIterator {
public:
    VQ7EventIterator(VQ7EventQueue* queue, uint16_t mask) : queue_(queue), mask_(mask) {
        SeekFrom(queue ? queue->GetFirst() : nullptr);
    }
    VQ7EventIterator(VQ7EventQueue& queue, uint16_t mask) : VQ7EventIterator(&queue, mask) {}
    VQ7Event* Current() const { return current_; }
    // The current event becomes the first accepted one at or after start.
    void SeekFrom(VQ7Event* start) {
        current_ = start;
        while (current_ && !mac::EventMatchesMask(current_->What(), mask_)) {
            previous_ = current_;
            current_ = current_->GetNext();
        }
        if (!current_) queue_ = nullptr;
    }
    // On to the next accepted event; after a removal at the head, from the
    // head again. Once past the end, nothing more.
    void Next();
    // The current event, unlinked, carrying one reference for the caller;
    // null when there is none. The following Next lands on the event that
    // followed it.
    VQ7Event* RemoveCurrent() {
        VQ7Event* event = current_;
        if (!event || !queue_) return nullptr;
        // A second removal without a Next between: the event's predecessor
        // is looked for again.
        if (!previous_ && queue_->GetFirst() != event) FindPrevious();
        if (previous_) {
            event->AddRef();
            queue_->RemoveAfter(event, previous_);
            current_ = previous_;
            previous_ = nullptr;
        } else {
            [[maybe_unused]] VQ7Event* first = queue_->RemoveFirst();
            assert(first == event);
            current_ = nullptr;
        }
        return event;
    }

private:
    void FindPrevious();

    VQ7EventQueue* queue_;
    uint16_t mask_;
    VQ7Event* previous_ = nullptr;
    VQ7Event* current_ = nullptr;
};

// Engine event kinds beyond the layer's.
inline constexpr uint16_t kProcessActivationEvent = 38;
// The engine's mouse-down variant, which is also the kind of the layer's
// wheel turns: routed as a press, but it drags no window.
inline constexpr uint16_t kEngineMouseDown = 39;
inline constexpr uint16_t kProcessMessageEvent = 40;
inline constexpr int32_t kProcessQueueLimit = 200;
// Replaced calls answer these for true and false.
inline constexpr int16_t kToolboxTrue = 257;

// Window regions of the window search.
inline constexpr int16_t kInDesk = 0;
inline constexpr int16_t kInMenuBar = 1;
inline constexpr int16_t kInContent = 3;
inline constexpr int16_t kInDrag = 4;
inline constexpr int16_t kInGrow = 5;
inline constexpr int16_t kInGoAway = 6;

// A process's menu bar as the menu layer names it (0 = an empty one).
using MenuBarId = uint32_t;

// What the event side asks of the window table and of the subsystems above
// the kernel. Every member may stay null: the neutral answer is "no window",
// "no right", "not in service mode", "nothing done".
struct ProcessEventServices {
    // Windows.
    int16_t (*windowOwner)(mac::WindowRef window) = nullptr;  // 0 = none or not alive
    bool (*windowExists)(mac::WindowRef window) = nullptr;    // null: every window exists
    bool (*windowVisible)(mac::WindowRef window) = nullptr;
    int32_t (*windowKind)(mac::WindowRef window) = nullptr;  // the engine's kind, 0 = none
    mac::WindowRef (*frontDocumentWindow)() = nullptr;
    mac::WindowRef (*frontVisibleWindow)() = nullptr;
    mac::WindowRef (*frontWindow)() = nullptr;
    mac::WindowRef (*frontActivatableWindow)() = nullptr;
    mac::WindowRef (*modalWindow)() = nullptr;
    bool (*noModalInFront)(mac::WindowRef window) = nullptr;  // null: true
    mac::WindowRef (*keyTargetWindow)(const mac::EventRecord& event) = nullptr;
    mac::WindowRef (*focusedWindow)() = nullptr;
    // The region code under a point and the window there (0 = none).
    int16_t (*findWindow)(int16_t v, int16_t h, mac::WindowRef* window) = nullptr;
    void (*selectWindow)(mac::WindowRef window) = nullptr;
    void (*setFocusedWindow)(mac::WindowRef window) = nullptr;
    void (*dragWindow)(mac::WindowRef window, const mac::EventRecord& event) = nullptr;
    void (*updateWindowHilites)() = nullptr;
    // Update regions: merge the window's pending update into its node (the
    // layer's update is cleared), begin and end an empty update, clear the
    // node, the first window of the update list owned by a process whose
    // entry is not busy and not being updated, and whether the entry is
    // marked toolbox-owned.
    void (*addToUpdateRegion)(mac::WindowRef window) = nullptr;
    void (*emptyUpdate)(mac::WindowRef window) = nullptr;
    void (*clearWindowUpdate)(mac::WindowRef window) = nullptr;
    mac::WindowRef (*firstUpdateWindowOf)(int16_t process) = nullptr;
    bool (*toolboxOwned)(mac::WindowRef window) = nullptr;
    // Draws a window through its update routine; true when handled.
    bool (*dispatchUpdate)(mac::WindowRef window) = nullptr;
    // Above the kernel: the process pop-up access right, service mode, the
    // debugging tools, the application's quit routine, the process pop-up
    // menu (true when it took the click), and the engine's idle work.
    bool (*hasProcessMenuRight)() = nullptr;
    bool (*serviceMode)() = nullptr;
    void (*openDebuggingTools)() = nullptr;
    void (*quitApplication)() = nullptr;
    bool (*runProcessListPopup)(const mac::EventRecord& event, mac::WindowRef window) = nullptr;
    void (*idleWork)() = nullptr;
    // Installs a process's menu bar (0 = an empty one).
    void (*installMenuBar)(MenuBarId bar) = nullptr;
};
void SetProcessEventServices(const ProcessEventServices& services);
// The services with every window member answered by the engine's window
// table and the layer's windows; the others as given.
ProcessEventServices WindowTableEventServices(ProcessEventServices services);
const ProcessEventServices& GetProcessEventServices();

// Sets the kernel's event hooks and the window table's event services,
// installs the replaced calls and the engine's callbacks, clears the
// engine-wide event state. After InitScheduler. The event services stay as
// set (SetProcessEventServices; start-up gives WindowTableEventServices).
void InitProcessEvents();
// Releases every queue and puts the layer's calls back.
void DisposeProcessEvents();
// Installs the engine's event and yield requests of the toolbox as one table.
void InstallEngineCallbacks();

// Queues and posting.
void PostMacEvent(const mac::EventRecord* event, uint16_t process);
void PostProcessMessage(uint16_t process, uint32_t message, uint16_t modifiers);
void PostEventToProcess(VQ7Event* event, int16_t process);
void EnqueueProcessEvent(VQ7Event* event, VQ7EventQueue* queue);
// Null outside 1..count.
VQ7EventQueue* GetProcessEventQueue(int16_t process);
VQ7Event* TakeProcessEvent(int16_t process, uint16_t mask, bool remove);
void FlushProcessInputEvents();
// Removes the window's events from every queue and forgets it.
void PurgeWindowEvents(uint32_t window);
// Releases a process's queue and pending event (its fiber ends).
void ReleaseProcessEvents(int16_t process);
// While set (the default after InitProcessEvents), update events are
// merged into the window's update region instead of being queued.
void SetCollectUpdateRegions(bool on);

// Waits.
int16_t WaitNextProcessEvent(uint16_t mask, mac::EventRecord* event, uint32_t sleepTicks, uint32_t mouseRegion);
bool WaitProcessEvent(uint16_t mask, mac::EventRecord* event);
bool GetNextProcessEvent(uint32_t sleepTicks, uint16_t mask, mac::EventRecord* event);
bool ProcessEventAvail(uint16_t mask, mac::EventRecord* event);
// Some process waits inside the layer's event wait (a wait without sleep,
// as a modal loop makes).
bool InsideEventWait();
VQ7Event* GetPendingEvent();
// The registry id of the running process's pending event record; 0 when it
// has none or is not alive. The id goes stale when the event is released.
uint32_t GetPendingProcessEventId();

// Frontmost, menu-bar and background state.
uint16_t GetFrontmostProcessNumber();
void SetFrontmostProcessNumber(uint16_t process);
uint16_t GetMenuBarProcess(bool recompute);
void SetMenuBarProcess(int16_t process);
void UpdateMenuBarProcess();
uint32_t GetProcessMenuBar(int16_t process);
void SetProcessMenuBar(int16_t process, uint32_t bar);
bool IsCurrentProcessFront();
bool IsApplicationInBackground();

// The pump and the routing (scheduler fiber). PumpProcessEvent is the event
// hook of the scheduler's PumpOneEvent: it takes one event the layer holds.
bool PumpProcessEvent(uint32_t sleepTicks);
uint16_t RouteEventToProcess(VQ7Event** event);
// 1 when the poll was made, 2 when a waited descriptor is ready.
int32_t PollNetworkActivity();

// The replaced calls.
void InstallToolboxPatches();
void RemoveToolboxPatches();
void RestoreEventCallsOriginal();
void ReinstallEventCallPatches();
bool PatchedWaitNextEvent(uint16_t mask, mac::EventRecord* event, uint32_t sleepTicks, uint32_t mouseRegion);
bool PatchedGetNextEvent(uint16_t mask, mac::EventRecord* event);
bool PatchedEventAvail(uint16_t mask, mac::EventRecord* event);
bool PatchedStillDown();
bool PatchedWaitMouseUp();
// What a record asks for when its what field holds it on entry to
// WaitNextEvent: the process's own wait.
inline constexpr uint16_t kOwnWaitMarker = 0xFE44;
