// URLs opened on the machine that runs the server, in the user's browser:
// the program BROWSER names, else the desktop's opener. Only web and file
// addresses are opened, with the address as one word of the program's
// (never through a shell), and only where a display exists.
#pragma once

#include <string>
#include <string_view>

namespace web {

// The program of a browser command text: the part between its first two
// quotation marks when it starts with one, else up to the first space after
// its last '/' (all of it without such a space), else all of it.
std::string ReduceBrowserCommand(std::string_view command);
// The browser's program from BROWSER, else "xdg-open"; at most 255 bytes.
std::string GetBrowserCommand();
// The address given to the browser ("http:", "https:" or "file:" only); false
// when it was refused or nothing could be started.
bool OpenUrl(std::string_view url);

}  // namespace web
