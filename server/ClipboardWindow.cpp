// The clipboard window (see ClipboardWindow.h).
#include "server/ClipboardWindow.h"

#include <algorithm>
#include <cstring>

#include "engine/core/CheckedMemory.h"
#include "engine/core/ResourceStrings.h"
#include "engine/process/Scheduler.h"
#include "engine/process/WindowTable.h"
#include "platform/toolbox/QuickDrawPorts.h"
#include "server/ToolboxGlue.h"
#include "server/WindowHandlers.h"

namespace shell {

namespace {

// Shows the clipboard in a single window whose state sits in one static record. Opening and
// refreshing draw no content: they save the clipboard count and invalidate the window, and
// DrawClipboardWindow does the drawing when the update is handled. Each drawing reads the
// clipboard afresh, prefers a picture to text, and notes the outcome in the view that
// LastClipboardView returns. Closing leaves that view as it was.
constexpr uint32_t kPictureType = 0x50494354;  // 'PICT'
constexpr uint32_t kTextType = 0x54455854;     // 'TEXT'
constexpr int16_t kClipboardDefinition = 8;
constexpr int16_t kGrowStrip = 16;
constexpr int16_t kTextSize = 12;
constexpr int16_t kLineHeight = 16;

struct ClipboardState {
    mac::WindowRef window = 0;
    Handle picture = 0;
    ClipboardView view;
};

ClipboardState& Clip() {
    static ClipboardState state;
    return state;
}

void DrawTextLines(const uint8_t* text, int32_t length, const mac::Rect& box) {
    // The first baseline lies 12 below the top, the next ones 16 apart: 12, 28, 44 for a box that
    // starts at 0.
    int16_t v = int16_t(box.top + kLineHeight - 4);
    int32_t start = 0;
    while (start < length && v < box.bottom) {
        // A line ends at a break or after 255 characters, the most its length byte can count; the
        // width plays no part. A run of 300 characters gives lines of 255 and 45.
        int32_t end = start;
        while (end < length && text[end] != '\r' && text[end] != '\n' && end - start < 255) ++end;
        uint8_t line[256];
        line[0] = uint8_t(end - start);
        std::memcpy(line + 1, text + start, line[0]);
        mac::MoveTo(int16_t(box.left + 2), v);
        mac::DrawText(line, 1, line[0]);
        v = int16_t(v + kLineHeight);
        // One break character is skipped, so two returns in a row keep the empty line between
        // them. A line cut at 255 skips nothing.
        start = end < length && (text[end] == '\r' || text[end] == '\n') ? end + 1 : end;
    }
}

}  // namespace

mac::WindowRef ClipboardWindow() { return Clip().window; }
const ClipboardView& LastClipboardView() { return Clip().view; }

void ShowClipboardWindow() {
    ClipboardState& c = Clip();
    // The reference may outlive its window, so it is checked before reuse; a stale one leads to a
    // new window.
    if (c.window != 0 && mac::IsWindow(c.window)) {
        SetWindowProcess(c.window, int16_t(GetCurrentProcessNumber()));
        mac::SelectWindow(c.window);
        return;
    }
    uint8_t title[256] = {};
    GetResourceString(title, kClipboardTitleList, kClipboardTitleItem);
    const mac::Rect frame{50, 50, 250, 400};
    c.window = NewEngineWindow(frame, true, title, true, kClipboardDefinition, GetNextWindowKind(),
                               mac::kWindowInFront, true, kClipboardWindowReference);
    if (c.window == 0) return;
    AttachWindowHandler(c.window, kClipboardWindowCode, 0);
    if (mac::GrafPort* port = mac::GetWindowPort(c.window)) mac::SetPort(port);
    // A new window shows what the clipboard holds now.
    SaveClipboardCount();
    InvalidateWholeWindow(c.window);
}

void RefreshClipboardWindow() {
    ClipboardState& c = Clip();
    if (c.window == 0 || !ClipboardChanged()) return;
    // Without saving the new count, each later call would see the same change and invalidate
    // again.
    SaveClipboardCount();
    InvalidateWholeWindow(c.window);
}

void DrawClipboardWindow() {
    ClipboardState& c = Clip();
    if (c.window == 0 || !mac::IsWindow(c.window)) return;
    // The port is restored at the end and BeginUpdate needs its EndUpdate, so no return may be
    // added in between.
    mac::GrafPort* saved = mac::GetPort();
    mac::BeginUpdate(c.window);
    if (mac::GrafPort* port = mac::GetWindowPort(c.window)) mac::SetPort(port);
    const mac::Rect whole = mac::GetWindowPortRect(c.window);
    mac::EraseRect(whole);
    mac::Rect box = whole;
    box.right = int16_t(box.right - kGrowStrip);
    box.bottom = int16_t(box.bottom - kGrowStrip);
    // Cleared first, so that an empty clipboard or a failed read reports kNothing.
    c.view = ClipboardView{};
    // The presence of a picture decides the branch: if it cannot be read, the text is not tried
    // instead.
    if (ClipboardHasData(kPictureType)) {
        c.picture = mac::NewHandle(0);
        if (c.picture != 0 && ReadClipboardData(c.picture, kPictureType) > 0) {
            mac::Rect frame;
            if (mac::GetPictureFrameOf(c.picture, &frame)) {
                // Moved to the origin without scaling: top 10, left 20, bottom 110, right 220
                // becomes 0, 0, 100, 200.
                const mac::Rect at{0, 0, int16_t(frame.bottom - frame.top), int16_t(frame.right - frame.left)};
                DrawPictureSafe(c.picture, at);
                c.view.shown = ClipboardShown::kPicture;
                c.view.pictureFrame = at;
            }
        }
        if (c.picture != 0) mac::DisposeHandle(c.picture);
        // Zeroed after disposal because closing and resetting dispose of this handle too.
        c.picture = 0;
    } else if (ClipboardHasData(kTextType)) {
        mac::SetPortTextFont(0);
        mac::SetPortTextSize(kTextSize);
        mac::SetPortTextFace(0);
        Handle text = mac::NewHandle(0);
        const int32_t size = text != 0 ? ReadClipboardData(text, kTextType) : 0;
        if (size > 0) {
            // The size reported may exceed what the block holds, so the smaller one counts, then
            // the cap.
            const int32_t shown = std::min<int32_t>(std::min<int32_t>(size, mac::GetHandleSize(text)),
                                                    kMostClipboardTextShown);
            DrawTextLines(mac::HandleData(text), shown, box);
            c.view.shown = ClipboardShown::kText;
            c.view.textLength = shown;
        }
        if (text != 0) mac::DisposeHandle(text);
    }
    mac::EndUpdate(c.window);
    mac::SetPort(saved);
}

void CloseClipboardWindow() {
    ClipboardState& c = Clip();
    if (c.window == 0) return;
    ForgetEngineWindow(c.window);
    if (mac::IsWindow(c.window)) mac::DisposeWindow(c.window);
    c.window = 0;
    if (c.picture != 0) mac::DisposeHandle(c.picture);
    c.picture = 0;
    // The current port may have been that of the window just disposed of, so drawing moves to the
    // front window's.
    if (const mac::WindowRef front = mac::FrontWindow())
        if (mac::GrafPort* port = mac::GetWindowPort(front)) mac::SetPort(port);
}

void ResetClipboardWindow() {
    ClipboardState& c = Clip();
    if (c.picture != 0) mac::DisposeHandle(c.picture);
    // Forgets the window without disposing of it; CloseClipboardWindow does that.
    Clip() = ClipboardState{};
}

}  // namespace shell
