// The web server's start and stop in least form (see WebServer.h).
#include "web/WebServer.h"

namespace web {

namespace {

struct WebServer {
    WebServerState state;
    WebServerHooks hooks;
};

WebServer& TheServer() {
    static WebServer server;
    return server;
}

}  // namespace

const WebServerState& TheWebServerState() { return TheServer().state; }

void SetWebServerHooks(const WebServerHooks& hooks) { TheServer().hooks = hooks; }
const WebServerHooks& GetWebServerHooks() { return TheServer().hooks; }

bool StartWebServer(bool silent) {
    WebServer& s = TheServer();
    s.state.requestCount = 0;
    s.state.startTime = s.hooks.now ? s.hooks.now() : 0;
    if (silent && !(s.hooks.startAtLaunch && s.hooks.startAtLaunch())) return true;
    if (s.state.listenerProcess != 0) return true;
    // No web process can take a connection here: the start fails as one
    // without a network component.
    if (!silent && s.hooks.alert) s.hooks.alert(kWebServerAlertList, kWebServerNoNetworkItem);
    return false;
}

void StopWebProcesses() {
    // No listener and no web process run while the server is stopped.
    TheServer().state.listenerProcess = 0;
}

bool WebServerRunning() { return TheServer().state.listenerProcess != 0; }

void ResetWebServer() { TheServer() = WebServer(); }

}  // namespace web
