// The window handlers by code (see WindowHandlers.h).
#include "server/WindowHandlers.h"

#include <map>

namespace shell {

namespace {

struct WindowHandlerTable {
    std::map<uint32_t, WindowHandlerProc> handlers;
    bool registered = false;
};

WindowHandlerTable& HandlerTable() {
    static WindowHandlerTable table;
    return table;
}

}  // namespace

void RegisterWindowHandler(uint32_t code, WindowHandlerProc handler) {
    if (handler)
        HandlerTable().handlers[code] = handler;
    else
        HandlerTable().handlers.erase(code);
}

WindowHandlerProc FindWindowHandler(uint32_t code) {
    const auto& handlers = HandlerTable().handlers;
    const auto it = handlers.find(code);
    return it == handlers.end() ? nullptr : it->second;
}

bool RegisterWindowHandlers() {
    HandlerTable().registered = true;
    return true;
}
bool WindowHandlersRegistered() { return HandlerTable().registered; }

void ResetWindowHandlers() { HandlerTable() = WindowHandlerTable{}; }

}  // namespace shell
