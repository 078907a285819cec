// The tray notice: VSystrayNotify shows a message with a title and a text
// for a time. With a desktop session it is a desktop notification (through
// the platform's libnotify layer); headless, a balloon becomes an entry of
// the event log. The program keeps one, gTrayNotify, with auto-remove on.
//
// Its timer is a deadline the scheduler's idle work polls
// (PollTrayNotice): a second message while one is shown replaces the texts
// in place and leaves the deadline where it was.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "toolbox/objects/VObject.h"

namespace shell {

// The longest texts shown, in characters.
inline constexpr size_t kTrayTitleLimit = 63;
inline constexpr size_t kTrayTextLimit = 255;
inline constexpr size_t kTrayTipLimit = 127;
inline constexpr int32_t kDefaultBalloonTime = 10000;
// The time of a notice given none, in seconds.
inline constexpr int32_t kUntimedNoticeSeconds = 999999;

// Where notices go when there is a desktop; tests put their own here.
// Missing entries use the platform's desktop notifications.
struct TrayNoticeBackend {
    // Whether a desktop shows notices (checked at each show).
    bool (*available)() = nullptr;
    void* (*show)(const char* title, const char* text, int32_t timeoutMs) = nullptr;
    bool (*update)(void* notice, const char* title, const char* text) = nullptr;
    void (*close)(void* notice) = nullptr;
};
void SetTrayNoticeBackend(const TrayNoticeBackend& backend);

class VSystrayNotify : public VObject {
public:
    VSystrayNotify() = default;
    ~VSystrayNotify() override;
    VSystrayNotify(const VSystrayNotify&) = delete;
    VSystrayNotify& operator=(const VSystrayNotify&) = delete;

    // Shows the notice unless it is shown; a balloon only with a title.
    void ShowIcon();
    void RemoveIcon();
    void SetAutoRemove(bool on);
    // Keeps the texts (UTF-8); when shown, replaces them at once.
    void SetBalloon(std::string_view title, std::string_view text);
    void SetTip(std::string_view text);
    // The icon's name in the desktop's theme (or a path); empty for none.
    void SetIconFromHandle(std::string_view iconName);

    // The balloon time in milliseconds, set before showing.
    int32_t fBalloonTime = kDefaultBalloonTime;

    // The timer: ends the notice (with auto-remove) once nowMs reaches the
    // deadline.
    void CheckTimer(uint64_t nowMs);
    bool Shown() const { return fShown; }
    bool TimerRunning() const { return fTimerRunning; }
    uint64_t TimerDeadline() const { return fTimerDeadline; }
    bool AutoRemove() const { return fAutoRemove; }
    // The texts as shown (cut to their limits).
    const std::string& ShownTitle() const { return fShownTitle; }
    const std::string& ShownText() const { return fShownText; }
    const std::string& Tip() const { return fTip; }

private:
    void StartTimer();
    void StopTimer();
    void Present(bool replacing);

    std::string fTitle;
    std::string fText;
    std::string fTip;
    std::string fIconName;
    std::string fShownTitle;
    std::string fShownText;
    void* fDesktopNotice = nullptr;
    bool fShown = false;
    bool fAutoRemove = false;
    bool fTimerRunning = false;
    uint64_t fTimerDeadline = 0;
};

// The program's notice, or null.
extern VSystrayNotify* gTrayNotify;

// Makes gTrayNotify with auto-remove on (a former one is deleted).
void StartTrayNotice();
// The notification command's use: texts, time in seconds (negative: none
// given), show.
void ShowTrayNotice(std::string_view title, std::string_view text, int32_t seconds);
// The timer's check, for the scheduler's idle work.
void PollTrayNotice();
// Deletes the notice, lets the desktop library go and forgets the backend.
void ResetTrayNotice();

}  // namespace shell
