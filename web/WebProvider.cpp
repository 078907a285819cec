// The plug-in's connection provider (see WebProvider.h). Its routines are
// found by their registry ids at every call: a routine the plug-in
// released finds nothing and the call fails, never a stale address.
#include "web/WebProvider.h"

#include "engine/process/Scheduler.h"
#include "language/enginecalls/WebSlots.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "web/WebProcess.h"
#include "web/WebServer.h"

namespace web {

namespace {

// The room a read asks for when the caller gives none.
constexpr int32_t kProviderBlock = kReceiveBlock;
constexpr uint32_t kProviderTicksPerSecond = 60;
// The answers of send and receive that count as success.
constexpr int32_t kProviderDone = 1024;

template <typename Routine>
Routine* RoutineOf(uint32_t id) {
    return mac::PointerFromId<Routine>(id);
}

// One turn of a wait: the provider's idle routine, then the others run.
void WaitTurn() {
    if (WebIdleRoutine* idle = RoutineOf<WebIdleRoutine>(CurrentWebSlots().idleRoutine)) idle();
    PutProcessToSleep(int16_t(GetCurrentProcessNumber()), 1);
    YieldAbsolute();
}

// Waits while the word is above 0, at most `ticks` (0: until a stop).
template <typename Word>
bool WaitWhileBusy(const Word& word, uint64_t ticks) {
    const uint64_t start = SchedulerTicks();
    while (word > 0) {
        if (ServerStopping() || ProcessAskedToEnd()) return false;
        if (ticks != 0 && SchedulerTicks() - start >= ticks) return false;
        WaitTurn();
    }
    return true;
}

bool Succeeded(int32_t answer) { return answer == 0 || answer == kProviderDone; }

}  // namespace

bool ProviderInstalled() {
    const WebSlots& s = CurrentWebSlots();
    return RoutineOf<WebAcceptRoutine>(s.acceptRoutine) && RoutineOf<WebCloseRoutine>(s.closeRoutine) &&
           RoutineOf<WebReceiveRoutine>(s.receiveRoutine) && RoutineOf<WebSendRoutine>(s.sendRoutine);
}

int32_t ProviderAccept(uint32_t* connection) {
    *connection = 0;
    WebAcceptRoutine* accept = RoutineOf<WebAcceptRoutine>(CurrentWebSlots().acceptRoutine);
    if (!accept) return -1;
    int16_t wait = 1;
    uint32_t given = 0;
    accept(&wait, &given);
    if (!WaitWhileBusy(wait, 0)) return 1;
    *connection = given;
    if (given != 0) return 0;
    // None yet: the others run before the next ask.
    WaitTurn();
    return 1;
}

int32_t ProviderReceive(uint32_t connection, uint8_t* buffer, int32_t* length, int32_t timeoutSeconds) {
    WebReceiveRoutine* receive = RoutineOf<WebReceiveRoutine>(CurrentWebSlots().receiveRoutine);
    if (!receive) return kConnectionLost;
    const int32_t room = *length < 0 ? kProviderBlock : *length;
    int32_t got = room;
    int32_t wait = 1;
    const int32_t answer = receive(connection, buffer, &got, &wait);
    const uint64_t ticks = uint64_t(timeoutSeconds < 1 ? 1 : timeoutSeconds) * kProviderTicksPerSecond;
    if (!WaitWhileBusy(wait, ticks)) return kProviderTimedOut;
    if (!Succeeded(answer)) return answer;
    // The provider may never say it put more than there was room for.
    *length = got < 0 ? 0 : got > room ? room : got;
    // Nothing yet: the others run before the next read.
    if (*length == 0) WaitTurn();
    return 0;
}

int32_t ProviderSend(uint32_t connection, const uint8_t* data, int32_t length) {
    WebSendRoutine* send = RoutineOf<WebSendRoutine>(CurrentWebSlots().sendRoutine);
    if (!send) return kConnectionLost;
    int32_t wait = 1;
    const int32_t answer = send(connection, data, length, &wait);
    if (!WaitWhileBusy(wait, 0)) return kConnectionLost;
    return Succeeded(answer) ? 0 : answer;
}

int32_t ProviderClose(uint32_t connection) {
    WebCloseRoutine* close = RoutineOf<WebCloseRoutine>(CurrentWebSlots().closeRoutine);
    if (!close) return kConnectionLost;
    int32_t wait = 1;
    close(connection, &wait);
    // The connection is the provider's again even when a stop cuts the wait.
    WaitWhileBusy(wait, 0);
    return 0;
}

void NotifyConnectionProvider(uint32_t connection, int32_t state) {
    if (WebNotifyRoutine* notify = RoutineOf<WebNotifyRoutine>(CurrentWebSlots().notifyRoutine))
        notify(connection, state);
}

}  // namespace web
