// The clipboard window: at most one engine window that shows what the
// clipboard holds, a picture drawn at its frame's size, else a text (its
// first 32,700 characters) in the window less the grow box strip. Opened by
// the show-clipboard action and the server window, redrawn on its updates,
// refreshed when the clipboard changed. 'CLIP' has no handler entry: its
// updates come through the application's event handling.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Windows.h"

namespace shell {

inline constexpr uint32_t kClipboardWindowCode = 0x434C4950;  // 'CLIP'
inline constexpr int32_t kClipboardWindowReference = 0x7FF;
inline constexpr int32_t kMostClipboardTextShown = 32700;
inline constexpr int16_t kClipboardTitleList = 71;
inline constexpr int16_t kClipboardTitleItem = 6;

void ShowClipboardWindow();
void RefreshClipboardWindow();
void DrawClipboardWindow();
void CloseClipboardWindow();
mac::WindowRef ClipboardWindow();

// What the last drawing showed.
enum class ClipboardShown { kNothing, kPicture, kText };
struct ClipboardView {
    ClipboardShown shown = ClipboardShown::kNothing;
    mac::Rect pictureFrame;   // moved to (0, 0)
    int32_t textLength = 0;   // characters shown
};
const ClipboardView& LastClipboardView();

void ResetClipboardWindow();

}  // namespace shell
