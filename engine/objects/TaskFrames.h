// What the task loop asks of the frames (windows) a task listens to, and of
// the interface toolkit around them. The frames are the toolkit's objects,
// above the engine: the toolkit installs this table at start-up, and the
// loop reaches a frame only through it. An empty member does nothing and
// answers null, false or 0.
#pragma once

#include <cstdint>

#include "platform/toolbox/Events.h"
#include "platform/toolbox/Windows.h"

class VObject;
class VString;

struct TaskFrameOps {
    // The frame whose window is window, null when none.
    VObject* (*frameOfWindow)(mac::WindowRef window) = nullptr;
    mac::WindowRef (*toolboxWindow)(VObject* frame) = nullptr;
    bool (*isVisible)(VObject* frame) = nullptr;
    void (*getTitle)(VObject* frame, VString& out) = nullptr;
    // full: after clicks and updates; not full: on null events.
    void (*idleRefresh)(VObject* frame, bool full) = nullptr;
    // The mouse events are given as the event record, the point global;
    // the toolkit builds its own event objects from it.
    VObject* (*canFocus)(VObject* frame, const mac::EventRecord& event) = nullptr;
    bool (*tracksMouse)(VObject* frame) = nullptr;
    void (*getWindowOrigin)(VObject* frame, int32_t* x, int32_t* y) = nullptr;
    void (*mouseDrag)(VObject* frame, const mac::EventRecord& event) = nullptr;
    void (*mouseMoveInWindow)(VObject* frame, const mac::EventRecord& event) = nullptr;
    void (*handleMouseEvent)(VObject* frame, const mac::EventRecord& event) = nullptr;
    bool (*isActive)(VObject* frame) = nullptr;
    void (*activate)(VObject* frame) = nullptr;
    void (*setSize)(VObject* frame, int16_t width, int16_t height, bool redraw) = nullptr;
    void (*notify)(VObject* frame, VObject* sender, int32_t code, int32_t value) = nullptr;
    void (*zoom)(VObject* frame) = nullptr;
    void (*handleKey)(VObject* frame, const mac::EventRecord& event) = nullptr;
    // A wheel turn over the frame's window (kind 39, the point global).
    void (*wheel)(VObject* frame, const mac::EventRecord& event) = nullptr;
    // Draws the frame into a drawing context made on its window's port,
    // given the engine's platform interface; the context goes afterwards.
    void (*redraw)(VObject* frame, int32_t platformInterface) = nullptr;
    // The toolkit's window drag, and its menu-bar tracking (the selection
    // and the unhighlighting after it).
    void (*dragWindow)(mac::WindowRef window, const mac::EventRecord& event) = nullptr;
    void (*trackMenuBar)(const mac::EventRecord& event) = nullptr;
    // Hides the tip window.
    void (*hideTip)() = nullptr;
};

void SetTaskFrameOps(const TaskFrameOps& ops);
const TaskFrameOps& GetTaskFrameOps();

// The close box of a listener's window was clicked (the code of its notice).
inline constexpr int32_t kCloseBoxClicked = -994;
// The layer's wheel turn, signed notches in the message's low 16 bits.
inline constexpr uint16_t kTaskWheelEvent = 39;
