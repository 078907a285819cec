// Whole-content invalidation through the engine's window table.
#include "server/WindowContent.h"

#include "engine/process/WindowTable.h"
#include "platform/toolbox/Windows.h"

namespace shell {

// Marks a window's whole port rectangle for redraw, or uses up a floating window's pending update
// with an empty begin and end pair; no state is kept between calls.
void InvalWindowContent(uint32_t window) {
    WindowTableEntry entry;
    if (!CopyWindowEntry(window, &entry)) return;
    const mac::Rect content = mac::GetWindowPortRect(window);
    InvalWindowRect(window, &content);
}

bool ValidateFloatingWindowUpdate(uint32_t window) {
    if (GetWindowKind(window) != kFloatingWindowKind) return false;
    BeginWindowUpdate(window);
    EndWindowUpdate(window);
    return true;
}

}  // namespace shell
