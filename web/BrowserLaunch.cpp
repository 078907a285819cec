// The browser launch (see BrowserLaunch.h).
#include "web/BrowserLaunch.h"

#include <cstdlib>

#include "language/commands/files/LaunchCommands.h"
#include "platform/os/Process.h"
#include "web/HttpHeader.h"

namespace web {

namespace {

// Opens an address by starting the user's browser as a separate process. OpenUrl checks the scheme
// and the display first, then has the command reduced to a bare program, looks that up with PATH
// and spawns it with the address as its one argument.
constexpr size_t kMostBrowserCommand = 255;

bool HasDisplay() {
    const char* x = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x && *x) || (wayland && *wayland);
}

}  // namespace

std::string ReduceBrowserCommand(std::string_view command) {
    if (!command.empty() && command[0] == '"') {
        const size_t close = command.find('"', 1);
        // Without a closing quotation mark the text falls through to the rules below, its opening
        // mark kept.
        if (close != std::string_view::npos) return std::string(command.substr(1, close - 1));
    }
    const size_t slash = command.rfind('/');
    // The search starts at the last slash, so spaces in directories survive: "/opt/my apps/run -n"
    // gives "/opt/my apps/run".
    if (slash != std::string_view::npos) return std::string(command.substr(0, command.find(' ', slash)));
    return std::string(command);
}

std::string GetBrowserCommand() {
    const char* browser = std::getenv("BROWSER");
    std::string command = ReduceBrowserCommand(browser && *browser ? browser : "xdg-open");
    // An overlong command is dropped whole, since a shortened one could name another program.
    if (command.size() > kMostBrowserCommand) command.clear();
    return command;
}

bool OpenUrl(std::string_view url) {
    if (!StartsNoCase(url, "http:") && !StartsNoCase(url, "https:") && !StartsNoCase(url, "file:")) return false;
    if (!HasDisplay()) return false;
    const std::string program = lang::FindProgram(GetBrowserCommand(), std::getenv("PATH"));
    if (program.empty()) return false;
    os::SpawnRequest request;
    request.argv = {program, std::string(url)};
    os::ChildProcess child;
    if (os::SpawnProcess(request, &child) != 0) return false;
    // The browser lives on its own; it is collected whenever it ends.
    os::AbandonProcess(child.pid);
    return true;
}

}  // namespace web
