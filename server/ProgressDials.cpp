// The progress dials.
#include "server/ProgressDials.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>

#include "database/structure/StructureState.h"
#include "engine/core/ResourceStrings.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "engine/process/SchedulerControl.h"
#include "engine/records/RecordBuffers.h"
#include "engine/selection/EngineStop.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "platform/toolbox/QuickDrawPorts.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/SystemLayer.h"
#include "server/ClientTable.h"
#include "server/DialogAvailability.h"
#include "server/NetworkHost.h"
#include "server/PlatformServices.h"
#include "server/ReplyPath.h"
#include "server/ShellServices.h"

namespace clientserver {

namespace {

// The ticks that must pass between two network steps; updates that come sooner store their values
// but send nothing, unless the dial shows every update.
constexpr uint32_t kNetworkInterval = 60;
constexpr uint32_t kGiveWayTicks = 60;
constexpr uint32_t kDelayedWindowTicks = 60;

// The thermometer hook and whether loading it was tried, kept apart so that a failed load is
// remembered too.
struct ThermometerState {
    bool tried = false;
    ThermometerHook hook = nullptr;
};
ThermometerState& Thermometer() {
    static ThermometerState state;
    return state;
}

// One process's entry, keyed by its number. The dial may be null, since an entry also springs up
// when only its tick is written, so lookups test the dial and not just the entry. nesting counts
// the openings that still await their closing.
struct OpenDial {
    std::unique_ptr<ACadran> dial;
    int32_t nesting = 0;
    uint32_t lastGiveWay = 0;
};

// Inlined: every query's opening and closing asks it, mostly to find it empty.
[[gnu::always_inline]] inline std::map<int16_t, OpenDial>& Dials() {
    static std::map<int16_t, OpenDial> dials;
    return dials;
}

uint32_t NowTicks() { return uint32_t(SchedulerTicks()); }
int16_t Me() { return int16_t(GetCurrentProcessNumber()); }

// The distance has no sign, so the order of the arguments does not matter. When the counter wraps,
// the distance becomes huge and an interval counts as over instead of lasting for ever.
uint32_t TickDistance(uint32_t a, uint32_t b) { return a >= b ? a - b : b - a; }

// Lowest byte first, whatever the machine's order: 300 goes out as 2C 01 00 00.
void PutDialWord(uint8_t* out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[i] = uint8_t(v >> (8 * i));
}

// A network dial lets the other clients' processes run: low priority, and
// a pause of two seconds while a user works at the server.
constexpr uint32_t kUserActiveTicks = 5;
constexpr uint32_t kUserPauseTicks = 120;

// Called at each step a network dial shows. The running process goes to low priority, and sleeps
// only if a user event came less than 5 ticks ago.
void GiveWay() {
    OpenDial& d = Dials()[Me()];
    // With the last pause at tick 1000, a call at 1060 still returns and one at 1061 goes on.
    if (TickDistance(NowTicks(), d.lastGiveWay) <= kGiveWayTicks) return;
    SetProcessLowPriority(Me(), 1);
    const uint32_t lastUser = mac::LastUserEventTick();
    // This return leaves lastGiveWay as it was, so the next step looks for a user again at once.
    if (lastUser == 0 || TickDistance(mac::TickCount(), lastUser) >= kUserActiveTicks) return;
    PutProcessToSleep(Me(), kUserPauseTicks);
    YieldAbsolute();
    // Taken after the sleep, so that the pause itself is not counted in the next interval.
    d.lastGiveWay = NowTicks();
}

}  // namespace

// The title is a Pascal string, its length byte included. A kind that is not in the table gives
// the single byte 0, an empty title.
std::vector<uint8_t> DefaultProgressTitle(uint8_t kind) {
    struct KindTitle {
        uint8_t kind;
        int16_t list;
        int16_t item;
    };
    static constexpr KindTitle kTitles[] = {{6, 58, 1},   {7, 25, 5},   {8, 25, 6},    {22, 25, 6},  {10, 39, 7},
                                            {12, 144, 1}, {15, 101, 9}, {18, 138, 5},  {19, 138, 7}, {20, 171, 1},
                                            {21, 178, 2}, {23, 175, 2}, {24, 2000, 5}, {25, 25, 20}, {27, 25, 21}};
    uint8_t text[256] = {};
    for (const KindTitle& t : kTitles)
        if (t.kind == kind) GetResourceString(text, t.list, t.item);
    return std::vector<uint8_t>(text, text + text[0] + 1);
}

// The kind is set before the body runs, because SetTitle looks the title up by kind when none is
// given.
ACadran::ACadran(const uint8_t* title, uint8_t kind, uint32_t flags) : fFlags(flags | kDialAlways), fKind(kind) {
    SetTitle(title);
}

ACadran::~ACadran() = default;

// Null asks for the kind's own title, while a string of length 0 is taken as it is and leaves the
// dial untitled.
void ACadran::SetTitle(const uint8_t* title) {
    std::memset(fTitle, 0, sizeof fTitle);
    if (title) {
        std::memcpy(fTitle, title, size_t(title[0]) + 1);
        return;
    }
    const std::vector<uint8_t> byKind = DefaultProgressTitle(fKind);
    std::memcpy(fTitle, byKind.data(), byKind.size());
}

// Used when a nested opening takes over a dial. Of the old flags only the delay survives, so a
// window not yet due is still held back; the kind must be stored before SetTitle, which may read
// it.
void ACadran::Restart(const uint8_t* title, uint8_t kind, uint32_t flags) {
    fValue = fMaximum = 0;
    fFlags = flags | kDialAlways | (fFlags & kDialDelayed);
    fKind = kind;
    SetTitle(title);
}

// There is room for one saved title: a second push without a pop saves the first pushed title over
// the original. The new title shows at the next drawing, in red on the screen dial; null makes it
// empty.
void ACadran::PushTitle(const uint8_t* title) {
    fSavedTitle = std::vector<uint8_t>(fTitle, fTitle + fTitle[0] + 1);
    std::memset(fTitle, 0, sizeof fTitle);
    if (title) std::memcpy(fTitle, title, size_t(title[0]) + 1);
    fFlags |= kDialTitlePushed;
}

// Without a saved title the current one stays and only the flag goes.
void ACadran::PopTitle() {
    if (fSavedTitle) {
        std::memset(fTitle, 0, sizeof fTitle);
        std::memcpy(fTitle, fSavedTitle->data(), fSavedTitle->size());
        fSavedTitle.reset();
    }
    fFlags &= ~kDialTitlePushed;
}

// Stores the values, then shows them if the interval allows. Values that arrive too early are not
// lost: the next step shown uses the latest. Both ways out yield, so a long loop that reports
// progress keeps giving other processes their turn.
void ACadran::Update(int32_t value, int32_t maximum, bool refreshOnly) {
    bool maximumChanged = false;
    if (!refreshOnly) {
        // A maximum of -1 keeps the one already set.
        const int32_t newMaximum = maximum == -1 ? fMaximum : maximum;
        maximumChanged = newMaximum != fMaximum;
        fMaximum = newMaximum;
        fValue = value;
    }
    if (!(fFlags & kDialEveryUpdate)) {
        const uint32_t now = NowTicks();
        // The tick is renewed only when a step is shown; renewing it here as well would let a
        // stream of quick updates put off the display for ever.
        if (TickDistance(now, fLastUpdateTick) < fInterval) {
            Yield();
            return;
        }
        fLastUpdateTick = now;
    }
    Show(maximumChanged);
    Yield();
}

// Halves both numbers until the maximum fits 32 bits, which keeps their ratio: 3,000,000,000 of
// 6,000,000,000 becomes 750,000,000 of 1,500,000,000 after two rounds. A maximum of -1 passes
// unchanged and keeps its meaning for Update.
void ACadran::Update64(int64_t value, int64_t maximum, bool refreshOnly) {
    while (maximum > 0x7FFFFFFF || maximum < -0x7FFFFFFF - 1) {
        maximum /= 2;
        value /= 2;
    }
    // The value is clamped on its own, since the loop looks only at the maximum and a value beyond
    // it may still be too large.
    Update(int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)), int32_t(maximum), refreshOnly);
}

ACadran_Reseau::ACadran_Reseau(const uint8_t* title, uint8_t kind, uint32_t flags) : ACadran(title, kind, flags) {
    fInterval = kNetworkInterval;
    // The interval runs from the opening, so an operation shorter than it normally sends no
    // progress, and the destructor answers with one plain reply.
    fLastUpdateTick = NowTicks();
    Dials()[Me()].lastGiveWay = NowTicks();
    // Undone by the destructor, unless the dial was abandoned.
    AdjustProcessBusyCount(Me(), false);
    // The call block names its buffers by these ids. Both buffers are members, so the dial must
    // stay alive while a call is under way.
    fMessageId = mac::RegisterPointer(fMessage);
    fAnswerId = mac::RegisterPointer(fAnswer);
}

// State 0 marks that no exchange is left to finish, so nothing waits for the failed call again.
void ACadran_Reseau::Failed() {
    fSendState = 0;
    EndConnectionAfterReply();
}

// Carries one exchange with the client forward without waiting. State 0 is idle, 1 means the value
// is being sent, 2 that the client's answer is being received. A call that is done at once (result
// 0) lets the loop take the next step; one still pending ends the visit, and a later Show resumes
// from the same state.
void ACadran_Reseau::Advance() {
    ClientProcessState* p = CurrentClientState();
    if (p == nullptr || p->apiMode) return;
    for (;;) {
        if (fSendState != 0 && fBlock.result >= 1) return;  // the call is still under way
        if (fSendState != 0 && fBlock.result < 0) return Failed();
        if (fSendState == 2) {
            // The client asks for a stop by answering FF FF; the process's own abort flag has the
            // same effect.
            if ((fAnswer[0] == 0xFF && fAnswer[1] == 0xFF)) RaiseEngineStop();
            if (const taskuser* r = CurrentProcessRecord(); r && r->abortFlag) RaiseEngineStop();
            fSendState = 0;
            return;
        }
        // Cleared only here, where the tests above have shown that no call still uses the block.
        fBlock = NetworkCallBlock{};
        fBlock.link = p->link;
        if (fSendState == 0) {
            // Two zero bytes, then the value. The closing message has the same six-byte shape,
            // with the error in the first two.
            fMessage[0] = fMessage[1] = 0;
            PutDialWord(fMessage + 2, uint32_t(fValue));
            fBlock.selector = 11;
            fBlock.buffer = fMessageId;
            fBlock.length = 6;
            fSendState = 1;
        } else {
            // The value has gone out, so the client's two-byte answer is fetched next.
            fBlock.selector = 10;
            fBlock.buffer = fAnswerId;
            fBlock.length = 2;
            fSendState = 2;
        }
        CallNetworkComponent(&fBlock, p->component);
    }
}

// The first step shown replies with the maximum, and later ones send the value. A maximum that
// changes after that first reply is not sent. A process without progress reports still gives way.
void ACadran_Reseau::Show(bool) {
    ClientProcessState* p = CurrentClientState();
    if (p != nullptr && !p->noProgressReports) {
        if (!fStarted) {
            uint8_t maximum[4];
            PutDialWord(maximum, uint32_t(fMaximum));
            SendReply(maximum, 4, 0);
            fStarted = true;
        } else {
            Advance();
        }
    }
    GiveWay();
}

// Closes the conversation according to how far it got: nothing for an abandoned dial, a bare reply
// with the last error if no progress was sent, otherwise the end of the exchange under way and a
// final message.
ACadran_Reseau::~ACadran_Reseau() {
    ClientProcessState* p = CurrentClientState();
    if (fAbandoned) {
        // Nothing is left to answer.
    } else if (p == nullptr || p->noProgressReports || !fStarted) {
        // The error a short operation ended with is answered as a longer
        // one's final message would carry it.
        SendReply(nullptr, 0, int16_t(RecordErrors().lastError));
    } else if (!p->apiMode) {
        // The exchange under way ends first.
        if (fSendState != 0 && fBlock.result >= 1) WaitForNetworkCall(&fBlock, p->component, true);
        if (fSendState != 0 && fBlock.result < 0) {
            Failed();
        } else if (fSendState == 1) {
            // The value was sent but its answer not yet read. It is taken off the link here, or it
            // would pass for the answer to the final message.
            uint8_t dropped[2];
            ReceiveRequestData(dropped, 2);
        }
        // The engine's last error, then the end mark.
        const auto error = uint16_t(RecordErrors().lastError);
        // The error goes lowest byte first, and FF FF FF FF stands where a step carries its value:
        // error 9 gives 09 00 FF FF FF FF.
        uint8_t last[6] = {uint8_t(error), uint8_t(error >> 8), 0xFF, 0xFF, 0xFF, 0xFF};
        SendReplyData(last, 6);
        uint8_t answer[2] = {};
        if (ReceiveRequestData(answer, 2) == 0 && answer[0] == 0xFF && answer[1] == 0xFF) {
            RaiseEngineStop();
        } else {
            // Any answer other than FF FF, or a failed receive, also clears a stop raised earlier.
            ClearEngineStop();
        }
    }
    // Done on every way out, as the ids point into this object.
    mac::UnregisterPointer(fMessageId);
    mac::UnregisterPointer(fAnswerId);
    // An abandoned dial's process is gone, and Me() would name another one, whose busy count and
    // priority must not change.
    if (fAbandoned) return;
    AdjustProcessBusyCount(Me(), true);
    SetProcessLowPriority(Me(), 0);
}

std::string ThermometerLibraryPath() { return shell::ProgramFolderPath() + "/" + kThermometerLibrary; }
std::string ThermometerResourcePath() { return shell::ProgramFolderPath() + "/Thermo.RSR"; }

// A hook that is already set is returned without touching the library. Otherwise the library is
// looked for once, and null means that the dial draws itself.
ThermometerHook LoadedThermometerHook() {
    ThermometerState& t = Thermometer();
    if (t.hook || t.tried) return t.hook;
    // Set before the attempt, so a missing library is not searched for again at each dial.
    t.tried = true;
    void* library = shell::LoadLibraryQuiet(ThermometerLibraryPath().c_str());
    if (library == nullptr) return nullptr;
    t.hook = reinterpret_cast<ThermometerHook>(shell::GetLibraryProcAddress(library, "ThermoEntry1"));
    // Its resource file ("Thermo.RSR" beside it) is converted by its own
    // second entry; a missing file is no matter.
    const int16_t current = mac::CurResFile();
    const int16_t file = mac::OpenResourceFile(ThermometerResourcePath());
    if (file > 0) {
        auto converter =
            reinterpret_cast<mac::ResourceConverterProc>(shell::GetLibraryProcAddress(library, "ThermoEntry2"));
        if (converter != nullptr) mac::SetResourceFileConverter(file, converter);
        // Opening the file may have made it current, so the caller's resource file is put back.
        mac::UseResFile(current);
    }
    return t.hook;
}

// Null also forgets the earlier attempt, so the next window tries the library again.
void SetThermometerHook(ThermometerHook hook) {
    Thermometer().hook = hook;
    Thermometer().tried = hook != nullptr;
}

// Style 255 means the default, 1, a bar. A delayed dial gets no window here; Show makes it once
// the operation has lasted long enough.
ACadran_Ecran::ACadran_Ecran(const uint8_t* title, uint8_t kind, uint32_t flags, uint8_t barStyle)
    : ACadran(title, kind, flags), fBarStyle(barStyle == 255 ? 1 : barStyle), fCreationTick(NowTicks()) {
    if (!(fFlags & kDialDelayed)) CreateWindow();
}

void ACadran_Ecran::CreateWindow() {
    if (fWindow) return;
    fWindow.emplace();
    if (ThermometerHook hook = LoadedThermometerHook()) {
        ThermometerCall call{kThermometerCreate, fValue, fMaximum, fTitle, fBarStyle};
        // A nonzero answer means the hook has made its own window, so none of the layout below is
        // needed.
        if (hook(&call) != 0) {
            fWindow->byHook = true;
            fWindow->referenceValue = kHookWindowReference;
            return;
        }
    }
    // Created hidden; the first step shows it.
    ProgressWindow& w = *fWindow;
    w.referenceValue = int16_t(fBarStyle);
    w.stopEnabled = !(fFlags & kDialNoStop);
    // Centred across the screen 90 pixels down, or at its bottom right.
    int32_t screenWidth = 0;
    int32_t screenHeight = 0;
    mac::GetScreenSize(&screenWidth, &screenHeight);
    int32_t left = (screenWidth - kDialWidth) / 2;
    int32_t top = 90;
    // On a screen of 1024 by 768 this gives left 694 and top 668.
    if (fFlags & kDialBottomRight) {
        left = screenWidth - 330;
        top = screenHeight - 190 + 90;
    }
    w.frame = mac::Rect{int16_t(top), int16_t(left), int16_t(top + kDialHeight), int16_t(left + kDialWidth)};
    const int16_t lineHeight = std::max<int16_t>(structure::FontMeasures().regular.lineHeight, 1);
    // The sides are top, left, bottom, right. The box for a number grows with the font: a line
    // height of 14 puts its bottom at 73.
    w.bar = fBarStyle == 0 ? mac::Rect{35, 5, int16_t(59 + lineHeight), 315} : mac::Rect{35, 10, 51, 310};
    w.stopButton = mac::Rect{kDialHeight - 40, 115, kDialHeight - 20, kDialWidth - 115};
    // One bit a pixel, so the width must be a multiple of 8 or the row would lose its last pixels.
    constexpr int16_t kRowBytes = kDialWidth / 8;
    w.pixels.assign(size_t(kRowBytes) * kDialHeight, 0);
    Dials()[Me()].lastGiveWay = NowTicks();
}

namespace {

// Text of the window, its left end so that it is centred on h.
int16_t TextCentredOn(const uint8_t* text, int16_t h) { return int16_t(h - mac::TextWidth(text, 1, text[0]) / 2); }

void WriteText(const uint8_t* text, int16_t left, int16_t baseline) {
    mac::MoveTo(left, baseline);
    mac::DrawText(text, 1, text[0]);
}

}  // namespace

// Paints the whole window afresh into its own pixels and notes in the window what was drawn and
// where. A window must exist, which the callers check.
void ACadran_Ecran::Draw() {
    ProgressWindow& w = *fWindow;
    w.visible = true;
    w.value = fValue;
    w.maximum = fMaximum;
    std::memcpy(w.title, fTitle, sizeof w.title);
    ++w.draws;
    mac::GrafPort* const saved = mac::GetPort();
    // Set again at each drawing, so the port refers to the pixels where they are now.
    w.port.portBits = mac::BitMap{w.pixels.data(), kDialWidth / 8, mac::Rect{0, 0, kDialHeight, kDialWidth}};
    w.port.portRect = w.port.portBits.bounds;
    // Must come before the text is measured, as TextWidth works with the current port's font.
    mac::SetPort(&w.port);
    mac::EraseRect(w.port.portRect);
    // The title on its baseline, red while a title is pushed.
    constexpr mac::RGBColor kBlack{0, 0, 0};
    constexpr mac::RGBColor kRed{0xFFFF, 0, 0};
    mac::RGBForeColor((fFlags & kDialTitlePushed) ? kRed : kBlack);
    mac::GetForeColor(&w.titleColor);
    w.titleLeft = TextCentredOn(fTitle, kDialWidth / 2);
    WriteText(fTitle, w.titleLeft, 17);
    // Back to black, or the button and the bar would take the pushed title's red.
    mac::RGBForeColor(kBlack);
    // The Stop button.
    mac::FrameRect(w.stopButton);
    uint8_t stop[256] = {};
    GetResourceString(stop, kStopTitleList, kStopTitleItem);
    WriteText(stop, TextCentredOn(stop, int16_t((w.stopButton.left + w.stopButton.right) / 2)),
              int16_t(w.stopButton.bottom - 6));
    if (fBarStyle == 0) {
        // The value as a number, centred in the box raised by 5 pixels.
        mac::EraseRect(w.bar);
        w.number = std::to_string(fValue);
        // A Pascal string; the longest number, -2147483648, has 11 characters, so 32 bytes are
        // enough.
        uint8_t number[32] = {uint8_t(w.number.size())};
        std::memcpy(number + 1, w.number.data(), w.number.size());
        w.numberLeft = TextCentredOn(number, int16_t((w.bar.left + w.bar.right) / 2));
        WriteText(number, w.numberLeft, int16_t(w.bar.bottom - 5));
    } else {
        // A bar from 0 to the maximum, filled to the value.
        mac::FrameRect(w.bar);
        // The frame takes one pixel on each side: from 10 to 310 leaves 298.
        const int32_t inside = w.bar.right - w.bar.left - 2;
        // Value 50 of 200 fills 298 * 50 / 200 = 74 pixels. The product is made in 64 bits because
        // a large value times 298 overflows 32. A negative value or a maximum of 0 fills nothing,
        // and a value past the maximum fills the bar.
        const int64_t filled =
            fMaximum > 0 ? std::clamp<int64_t>(int64_t(inside) * std::max(fValue, 0) / fMaximum, 0, inside) : 0;
        mac::PaintRect(mac::Rect{int16_t(w.bar.top + 1), int16_t(w.bar.left + 1), int16_t(w.bar.bottom - 1),
                                 int16_t(w.bar.left + 1 + filled)});
    }
    // If this window's port was already current, none is left current, so that no pointer to it
    // outlives the window.
    mac::SetPort(saved == &w.port ? nullptr : saved);
}

void ACadran_Ecran::Show(bool) {
    // The window of a delayed dial appears at the first step shown more than 60 ticks after the
    // dial was made, so a short operation never flashes one.
    if (!fWindow && (fFlags & kDialDelayed) && TickDistance(NowTicks(), fCreationTick) > kDelayedWindowTicks)
        CreateWindow();
    if (fWindow) {
        ThermometerCall call{kThermometerUpdate, fValue, fMaximum, fTitle, fBarStyle};
        ThermometerHook hook = fWindow->byHook ? LoadedThermometerHook() : nullptr;
        if (hook == nullptr || hook(&call) == 0) Draw();
    }
    // Looked at even without a window, so an aborted process stops while its dial is still
    // delayed.
    if (const taskuser* r = CurrentProcessRecord(); r && r->abortFlag) RaiseEngineStop();
}

void ACadran_Ecran::Restart(const uint8_t* title, uint8_t kind, uint32_t flags) {
    ACadran::Restart(title, kind, flags);
    if (!fWindow) return;
    fWindow->stopEnabled = !(fFlags & kDialNoStop);
    // A window of the hook's gets the new title and values with the next Show.
    if (!fWindow->byHook) Draw();
}

void ACadran_Ecran::PressStop() {
    // Ignored before the window exists and on a dial opened without a stop.
    if (fWindow && fWindow->stopEnabled) RaiseEngineStop();
}

namespace {

// Decides between the two kinds of dial: a process with a client's link and component reports over
// the network, others on the screen.
bool ServesClient(int16_t process) {
    const ClientProcessState* p = ClientStateOf(process);
    return p && p->link != 0 && p->component > 0 && !p->apiMode;
}

// True when an opening by the running process makes or restarts no dial (most queries' case):
// none can show for it and none is open to nest in.
bool OpensNothing() {
    const int16_t me = Me();
    // The last test covers every process's dials, so it may answer false though nothing will open;
    // OpenDialOf then decides for this process alone.
    return me == 0 || (!ServesClient(me) && !shell::CanShowDialogs() && Dials().empty());
}

// Out of line: a query that opens nothing pays nothing for the search of the open dials.
[[gnu::noinline]] void OpenDialOf(const uint8_t* title, uint8_t kind, uint32_t flags) {
    const int16_t me = Me();
    const bool servesClient = ServesClient(me);
    auto& dials = Dials();
    const auto it = dials.find(me);
    // A nested opening reuses the dial with its own title and kind. The outer title does not come
    // back when the inner operation closes.
    if (it != dials.end() && it->second.dial) {
        ++it->second.nesting;
        it->second.dial->Restart(title, kind, flags);
        return;
    }
    if (!servesClient && !shell::CanShowDialogs()) {
        // An entry without a dial is removed, so the map can be empty again and the quick tests
        // hold.
        if (it != dials.end()) dials.erase(it);
        return;
    }
    // The network dial's constructor writes to this same entry; a map's references stay valid when
    // others are added, so d still holds afterwards.
    OpenDial& d = it != dials.end() ? it->second : dials[me];
    if (servesClient)
        d.dial = std::make_unique<ACadran_Reseau>(title, kind, flags);
    else
        d.dial = std::make_unique<ACadran_Ecran>(title, kind, flags, 255);
    d.nesting = 1;
}

}  // namespace

void OpenProgress(const uint8_t* title, uint8_t kind, uint32_t flags) {
    if (!OpensNothing()) OpenDialOf(title, kind, flags);
}

namespace {

// Out of line: a query that opened nothing saves no registers for the search and the closing.
[[gnu::noinline]] void CloseOpenDial() {
    auto& dials = Dials();
    auto it = dials.find(Me());
    if (it == dials.end() || !it->second.dial) return;
    // Only the closing that matches the first opening ends the dial.
    if (--it->second.nesting > 0) return;
    // The dial leaves the map before it is destroyed, because the network dial's destructor may
    // wait for its client, and nobody should find a dial half closed meanwhile.
    std::unique_ptr<ACadran> dial = std::move(it->second.dial);
    dials.erase(it);
    dial.reset();
}

}  // namespace

void CloseProgressDial() {
    // Most queries run where no dial shows: nothing is open to close.
    if (!Dials().empty()) CloseOpenDial();
}

ACadran* CurrentProgressDial() {
    auto& dials = Dials();
    if (dials.empty()) return nullptr;
    auto it = dials.find(Me());
    // Null also for an entry that holds no dial.
    return it == dials.end() ? nullptr : it->second.dial.get();
}

void UpdateProgress(int32_t value, int32_t maximum, bool refreshOnly) {
    if (ACadran* d = CurrentProgressDial()) return d->Update(value, maximum, refreshOnly);
    // Without a dial the caller still gives up its turn, as an update would.
    Yield();
}

void UpdateProgress64(int64_t value, int64_t maximum, bool refreshOnly) {
    if (ACadran* d = CurrentProgressDial()) return d->Update64(value, maximum, refreshOnly);
    Yield();
}

void ResetProgressDials() {
    // The processes are gone: their dials are dropped without a word.
    std::vector<std::unique_ptr<ACadran>> dials;
    for (auto& [number, open] : Dials()) dials.push_back(std::move(open.dial));
    // Emptied before any dial is destroyed, so no destructor runs while the map still lists it.
    Dials().clear();
    for (std::unique_ptr<ACadran>& dial : dials) {
        if (!dial) continue;
        // A block a component still holds must outlive the reset.
        if (dial->CallUnderWay()) {
            (void)dial.release();
        } else {
            // Makes the destructor send nothing and leave the process's counts alone; it only
            // gives back the ids.
            dial->Abandon();
        }
    }
    dials.clear();
    // The hook is forgotten with the attempt, so the next window looks for the library anew.
    Thermometer() = ThermometerState{};
}

void InstallProgressDials() {
    ProgressHooks hooks;
    // The check first: only the kind is kept across it.
    hooks.open = [](int16_t, int16_t kind) {
        // No title is handed over, so the dial takes the one of its kind.
        if (!OpensNothing()) OpenDialOf(nullptr, uint8_t(kind), 0);
    };
    hooks.update = [](int32_t counter, int32_t maximum) { UpdateProgress(counter, maximum, false); };
    hooks.close = [] { CloseProgressDial(); };
    // True exactly when an update would do nothing but yield.
    hooks.onlyYields = [] { return CurrentProgressDial() == nullptr; };
    SetProgressHooks(hooks);
}

}  // namespace clientserver
