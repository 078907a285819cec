// The tray notice over desktop notifications or the event log (see
// TrayNotify.h).
#include "server/TrayNotify.h"

#include "platform/os/Clock.h"
#include "platform/os/DesktopNotification.h"
#include "server/EventLogger.h"

namespace shell {

// Shows one message at a time, as a desktop notice when one can be opened and as an event log
// entry otherwise. Desktop calls go through gBackend first and fall back, entry by entry, to the
// platform functions. ShowTrayNotice stores the texts, sets the time and shows; Present cuts the
// texts and picks the outlet; PollTrayNotice compares the clock with the deadline and removes the
// notice when it has passed. StartTrayNotice must have run before, since showing and polling do
// nothing while gTrayNotify is null.
VSystrayNotify* gTrayNotify = nullptr;

namespace {

TrayNoticeBackend gBackend;

bool PlatformAvailable() { return os::OpenDesktopNotifications("q7server"); }

void* PlatformShow(const char* title, const char* text, int32_t timeoutMs) {
    return os::ShowDesktopNotice(title, text, timeoutMs);
}

bool PlatformUpdate(void* notice, const char* title, const char* text) {
    return os::UpdateDesktopNotice(static_cast<os::DesktopNotice*>(notice), title, text);
}

void PlatformClose(void* notice) { os::CloseDesktopNotice(static_cast<os::DesktopNotice*>(notice)); }

bool DesktopAvailable() { return gBackend.available ? gBackend.available() : PlatformAvailable(); }

void* DesktopShow(const char* title, const char* text, int32_t timeoutMs) {
    return gBackend.show ? gBackend.show(title, text, timeoutMs) : PlatformShow(title, text, timeoutMs);
}

bool DesktopUpdate(void* notice, const char* title, const char* text) {
    return gBackend.update ? gBackend.update(notice, title, text) : PlatformUpdate(notice, title, text);
}

void DesktopClose(void* notice) {
    // A notice that went to the event log or had no title leaves a null handle, so callers may
    // close without checking.
    if (notice == nullptr) return;
    if (gBackend.close)
        gBackend.close(notice);
    else
        PlatformClose(notice);
}

// The first limit characters of a UTF-8 text.
std::string CutCharacters(std::string_view text, size_t limit) {
    size_t characters = 0;
    size_t i = 0;
    while (i < text.size()) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so the cut falls
        // between characters. With limit 2, the bytes 61 C3 A9 62 stop at index 3 and keep 61 C3
        // A9.
        if ((uint8_t(text[i]) & 0xC0) != 0x80) {
            if (characters == limit) break;
            ++characters;
        }
        ++i;
    }
    return std::string(text.substr(0, i));
}

}  // namespace

// A notice's handle goes to whichever backend is set at the time of the call, so change it while
// no notice is open.
void SetTrayNoticeBackend(const TrayNoticeBackend& backend) { gBackend = backend; }

VSystrayNotify::~VSystrayNotify() {
    if (fShown) RemoveIcon();
}

void VSystrayNotify::Present(bool replacing) {
    fShownTitle = CutCharacters(fTitle, kTrayTitleLimit);
    fShownText = CutCharacters(fText, kTrayTextLimit);
    // Only a title asks for a balloon; without one the notice is silent.
    if (fShownTitle.empty()) return;
    if (DesktopAvailable()) {
        // If the update in place fails, the old notice is closed and a new one opened, so two
        // never stand side by side.
        if (replacing && fDesktopNotice != nullptr &&
            DesktopUpdate(fDesktopNotice, fShownTitle.c_str(), fShownText.c_str()))
            return;
        DesktopClose(fDesktopNotice);
        fDesktopNotice = DesktopShow(fShownTitle.c_str(), fShownText.c_str(), fBalloonTime);
        if (fDesktopNotice != nullptr) return;
    }
    ReportToEventLog(kEventTrayNotice, {EventInsert::Utf8(fShownTitle), EventInsert::Utf8(fShownText)});
}

void VSystrayNotify::ShowIcon() {
    if (fShown) return;
    Present(false);
    // Set even when the title was empty or the text went to the event log, so the timer and
    // RemoveIcon work alike in all cases.
    fShown = true;
    if (fAutoRemove) StartTimer();
}

void VSystrayNotify::RemoveIcon() {
    DesktopClose(fDesktopNotice);
    fDesktopNotice = nullptr;
    fShown = false;
    StopTimer();
}

void VSystrayNotify::SetAutoRemove(bool on) {
    fAutoRemove = on;
    if (!on)
        StopTimer();
    else if (fShown && !fTimerRunning)
        StartTimer();
}

void VSystrayNotify::SetBalloon(std::string_view title, std::string_view text) {
    fTitle.assign(title);
    fText.assign(text);
    if (fShown) Present(true);
}

void VSystrayNotify::SetTip(std::string_view text) { fTip = CutCharacters(text, kTrayTipLimit); }

void VSystrayNotify::SetIconFromHandle(std::string_view iconName) { fIconName.assign(iconName); }

void VSystrayNotify::CheckTimer(uint64_t nowMs) {
    if (!fTimerRunning || nowMs < fTimerDeadline) return;
    if (fAutoRemove && fShown)
        RemoveIcon();
    else
        StopTimer();
}

void VSystrayNotify::StartTimer() {
    // A time of zero or less gives a deadline of now, which the next poll finds reached.
    fTimerDeadline = os::MonotonicMilliseconds() + uint64_t(fBalloonTime > 0 ? fBalloonTime : 0);
    fTimerRunning = true;
}

void VSystrayNotify::StopTimer() {
    fTimerRunning = false;
    fTimerDeadline = 0;
}

void StartTrayNotice() {
    delete gTrayNotify;
    gTrayNotify = new (std::nothrow) VSystrayNotify;
    if (gTrayNotify != nullptr) gTrayNotify->SetAutoRemove(true);
}

void ShowTrayNotice(std::string_view title, std::string_view text, int32_t seconds) {
    if (gTrayNotify == nullptr) return;
    gTrayNotify->SetBalloon(title, text);
    // Computed in 64 bits and then capped: 3000000 seconds give 3000000000 ms, stored as
    // 2147483647.
    const int64_t ms = int64_t(seconds < 0 ? kUntimedNoticeSeconds : seconds) * 1000;
    gTrayNotify->fBalloonTime = int32_t(ms > INT32_MAX ? INT32_MAX : ms);
    // On a notice already shown this returns at once; SetBalloon has by then replaced the texts,
    // and the new time does not move the running deadline.
    gTrayNotify->ShowIcon();
}

void PollTrayNotice() {
    if (gTrayNotify != nullptr) gTrayNotify->CheckTimer(os::MonotonicMilliseconds());
}

void ResetTrayNotice() {
    // Deleted first, because the destructor closes an open notice through the backend and desktop
    // library released below.
    delete gTrayNotify;
    gTrayNotify = nullptr;
    os::CloseDesktopNotifications();
    gBackend = TrayNoticeBackend();
}

}  // namespace shell
