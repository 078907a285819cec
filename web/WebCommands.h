// The language's web server commands: the server started, the answer of
// the current request given as a text, a BLOB, a file of the web folder or
// a redirection, the request's header and posted form read and the
// reply's header set, the web folder, home page, time-out and selection
// page settings, the page cache's statistics, the body of the request and
// record entry over the web. They act on the web process that runs the
// method; outside one most of them do nothing.
//
// A web process serves its requests with their headers open to its
// methods: what a command answers is kept and sent once the method has
// returned (HandleRedirectOrPage), and a redirection or header text that
// holds a CR or LF is refused, so that no method splits a response.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "language/commands/ValueArguments.h"
#include "web/WebProcess.h"

namespace web {

// The longest MIME type of an answer.
inline constexpr size_t kMostMimeType = 63;
// A time-out of none.
inline constexpr int32_t kNoTimeout = 2147483646;
// The answer of a refused redirection or header (nothing set).
inline constexpr int16_t kRefusedText = -43;
// Record entry outside a web process.
inline constexpr int16_t kErrNotInWebProcess = 67;
inline constexpr int16_t kErrNoDefaultTable = 5;

// The process serves its request with the headers open to its methods
// (the non-contextual mode, the only one this server serves).
bool InWebHeaderMode(const WebProcessState& p);

// The answer a method left, once it has returned: its redirection, its page
// in memory or its file; -43 when it left none, 0 when something was sent
// already.
int16_t HandleRedirectOrPage(WebProcessState& p);

// SendWebData: the data as the current web process's answer, under the MIME
// type (a name with a period: the type its extension has). keep: the
// connection may stay open after it (absent: in header mode it may).
void SendWebData(std::string_view mimeType, std::string_view data, std::optional<bool> keep);

// The address of a redirection: scheme and host as they are, the rest
// encoded for an address (its blanks and bytes outside URLs escaped).
std::string EncodeAddressPath(std::string_view address);

// The settings for processes that are not web processes, which web
// processes start from.
struct WebCommandDefaults {
    int32_t timeoutSeconds = kNoTimeout;
    bool homePageSet = false;
    std::string homePage;
    int32_t recordsPerPage = 20;
    int32_t pageLinks = 20;
    int16_t navigationPicture = 0;
    bool builtInPicture = true;
    // The web folder a method named (empty: the settings').
    std::string webFolder;
};
WebCommandDefaults& TheWebCommandDefaults();
void ResetWebCommandDefaults();
// The home page of a request: the one a method set, else the settings'.
std::string HomePageOfRequest(const std::string& settingsPage);

std::span<const lang::CommandBodyEntry> WebCommandBodies();

}  // namespace web
