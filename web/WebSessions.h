// Contextual web sessions: a context process (the session process) keeps a
// browser's variables, selections and rights between its requests. The web
// process that reads a request finds the session its URL names ("##id.page"),
// starts one when it names none, hands the request to it and sends what the
// session left; page tags, posted values and the plug-in's filters of such a
// request run in the session's borrowed context.
//
// Safe forms: a session id is drawn from the system's random source, and a
// session answers only the client that made it (its address and user, the
// password checked again when the database asks for passwords); any other
// request naming it gets a session of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/process/TaskSwitcher.h"
#include "web/WebProcess.h"

namespace web {

// The process kind of a session process.
inline constexpr int32_t kWebSessionKind = -11;
// How long a web process waits for a session another one holds (ticks).
inline constexpr uint32_t kMostOwnerWaitTicks = 18000;
// Request kinds handed to a session.
inline constexpr int16_t kRequestMenuMethod = 1;
inline constexpr int16_t kRequestUrlMethod = 8;
inline constexpr int16_t kRequestPageFile = 9;
inline constexpr int16_t kRequestPostedForm = 10;
// Error pages of sessions.
inline constexpr int16_t kPageOutOfSequence = 44;
inline constexpr int16_t kPageNoMenuBar = 49;

// Borrows the security token of another process for the running one; puts
// it back when it goes. Nothing is switched for a number that names no live
// process, the running one, or one without a token.
class PrivilegeSwitcher {
public:
    explicit PrivilegeSwitcher(int32_t process);
    ~PrivilegeSwitcher();
    PrivilegeSwitcher(const PrivilegeSwitcher&) = delete;
    PrivilegeSwitcher& operator=(const PrivilegeSwitcher&) = delete;
    bool Switched() const { return own_ != nullptr; }

private:
    taskuser* own_ = nullptr;
    uint32_t savedToken_ = 0;
    bool savedNoYield_ = false;
};

// What every evaluation "as" a session does: its engine context, then its
// rights, given back in reverse order.
struct BorrowedContext {
    explicit BorrowedContext(int32_t process) : task(int16_t(process)), privileges(process) {}
    ATaskSwitcher task;
    PrivilegeSwitcher privileges;
};

// Whether p serves a contextual request for a context process.
bool ServesContextProcess(const WebProcessState& p);
// The live session process of that id (0 none; -2 and 0 answer themselves).
int32_t FindProcessBySessionId(int64_t id);
// The state of a live session process; null otherwise.
WebProcessState* SessionOf(int32_t process);
// A fresh session id: positive, from the system's random source, no live
// session's.
int32_t DrawSessionId();
// "id.page" of the session p serves.
std::string GetContextSuffix(const WebProcessState& p);
// "Q7Bin/file" (at: the end of the keyword's segment): a file of the web
// folder a session's page names, sent as it is; it needs no session.
int16_t SendBinaryFile(WebProcessState& p, const std::string& url, size_t at);

// Starts the session process of a request that names none; its number, or 0
// when it could not be made.
int32_t StartWebConnection(WebProcessState& p, const std::string& url);
// The body of a session process.
void WebSessionMain();

// The contextual hand-over of a GET or POST p read (noContextMode 0): the
// session found or started, the request handed to it, its answer sent.
// Answers the handler's result for the error pages.
int16_t ServeContextualRequest(WebProcessState& p, std::string url);
// The page a session left for the request (its redirection, its page text
// or file, its home page); the second handler of contextual requests.
int16_t HandleContextPage(WebProcessState& p, const std::string& url, int32_t startError);

}  // namespace web
