// The gateways of "/cgi-bin/": the CGI/1.1 variables of a request, CGI
// programs and Perl scripts run as child processes (argv, never a shell;
// the body written as the child reads; a time limit after which the
// child's process group is killed), and ISAPI extensions: shared objects
// of the web folder's "/cgi-bin/" loaded once, only while code of the
// database's folders may be loaded.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "web/WebProcess.h"

namespace web {

// What the router gathers of a gateway request.
struct GatewayRequest {
    std::string method;          // "GET" or "POST"
    std::string scriptName;      // the URL path up to and with the script
    std::string pathInfo;        // the extra path after it, decoded
    std::string query;           // after the first "?", as sent
    std::string scriptFile;      // the script's file
    bool forProgram = true;      // false: an ISAPI library
};

// The variables of a gateway request, in the order made; the last of a
// name wins.
class ScriptEnvironment {
public:
    ScriptEnvironment(WebProcessState& p, const GatewayRequest& request);
    // Null when the name is not set.
    const std::string* GetValue(std::string_view name) const;
    const std::vector<std::pair<std::string, std::string>>& Pairs() const { return pairs_; }
    // "NAME=value" entries for a child, with the server's PATH.
    std::vector<std::string> ChildEntries() const;
    const std::string& Body() const { return body_; }
    bool Posted() const { return posted_; }

private:
    void Add(std::string name, std::string value);
    std::vector<std::pair<std::string, std::string>> pairs_;
    std::string body_;
    bool posted_ = false;
};

// Seconds a gateway may run (30 unless set).
int32_t GatewayTimeout();
void SetGatewayTimeout(int32_t seconds);

// 0 with the output (empty when the program wrote nothing), 404 when it
// could not start, 504 past the time limit.
int32_t RunCgiProgram(const GatewayRequest& request, bool perl, const ScriptEnvironment& env, std::string* output);

// The router's gateway dispatch.
int16_t RunGateway(WebProcessState& p, const char* method);

// ISAPI extensions (see IsapiGateway.cpp): 0 with the output, or 404, 500,
// 502 or 504.
int32_t CallIsapiExtension(const std::string& path, const ScriptEnvironment& env, std::string* output);
void FreeIsapiCache();
int32_t IsapiLoadCount();

}  // namespace web
