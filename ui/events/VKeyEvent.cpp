// Key and mouse events from event records.
#include "ui/events/VKeyEvent.h"

// Wraps copies of event records as key and mouse events, so the caller's record need not outlive
// them.
VKeyEvent::VKeyEvent(const mac::EventRecord& record, bool flag) : fRecord(record), fFlag(flag) {}

VKeyEvent* KeyEventFromRecord(const mac::EventRecord& record, bool flag) {
    if (record.what != mac::kKeyDown && record.what != mac::kAutoKey && record.what != mac::kKeyUp) return nullptr;
    return new VKeyEvent(record, flag);
}

VMouseEvent::VMouseEvent(const mac::EventRecord& record, mac::WindowRef window)
    : fRecord(record), fLocal{record.whereV, record.whereH} {
    // The point starts out global and stays so when the window is 0 or no longer valid.
    if (window && mac::IsWindow(window)) fLocal = mac::GlobalToLocalInWindow(window, fLocal);
}
