// The web server's start and stop, in least form: the state the engine
// asks about (a listener process or none, the requests served since the
// start) and the two operations the engine-call requests and the language
// reach it by. This build has no web processes to serve a connection, so a
// start fails as a start without a network component does: unless silent,
// the alert of 'STR#' 406 item 1 is shown and the server stays stopped.
#pragma once

#include <cstdint>

namespace web {

inline constexpr int16_t kWebServerAlertList = 406;
inline constexpr int16_t kWebServerNoNetworkItem = 1;

struct WebServerState {
    // The listener's process number; 0 while the server is stopped.
    int16_t listenerProcess = 0;
    uint32_t requestCount = 0;
    uint32_t startTime = 0;
};
const WebServerState& TheWebServerState();

// What the start needs of the engine; empty members: no start-at-launch
// setting, nothing shown, the time 0.
struct WebServerHooks {
    bool (*startAtLaunch)() = nullptr;
    void (*alert)(int16_t list, int16_t item) = nullptr;
    uint32_t (*now)() = nullptr;
};
void SetWebServerHooks(const WebServerHooks& hooks);
const WebServerHooks& GetWebServerHooks();

// True when the web server runs afterwards, or, silent, when nothing had to
// be done (the structure does not ask for a start at launch).
bool StartWebServer(bool silent);
// Asks every web process to end and waits for them; nothing while stopped.
void StopWebProcesses();
bool WebServerRunning();

// Back to a stopped server without hooks.
void ResetWebServer();

}  // namespace web
