// Project methods called from the web: the web authentication check (the
// database's users and passwords, then its web authentication method),
// methods run for "/Q7ACTION/" URLs and for method tags, "COMPILER_WEB",
// the posted form values (URL-encoded and multipart bodies) assigned to
// process variables, and the web connection method of other URLs.
//
// Authentication comes first: a refused request runs no method and
// assigns no posted value. Posted names only ever name a process variable.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "web/WebLanguage.h"
#include "web/WebProcess.h"

namespace web {

// Whether the request may go on; the user it runs as becomes the current
// process's. A refusal of a known user's password is counted and, from the
// third at one address on, answered after a growing wait.
bool AuthorizeWebRequest(WebProcessState& p);
// Makes the default web user (a guest unless the setting names another
// user than the Designer or the Administrator) the current process's.
bool BecomeDefaultWebUser(WebProcessState& p);
// Gives the process back the rights it had before the request.
void EndWebRequestUser(WebProcessState& p);
bool UserMayRun(const WebMethodInfo& method);

// The method a URL or a tag names ("/Q7ACTION/M/rest?query" or
// "Q7SCRIPT/M/rest"), run with $1 the rest; resultText (when given)
// receives its $0 as text, or the error text. 0, or -43 when the method is
// missing, closed to the web or refused. While p serves a SOAP request
// ("/Q7SOAP/M") only a method offered as a web service is run, in the SOAP
// form (web/soap/SoapServer.h): the answer is its run-time error, and the
// error text its comment.
int16_t RunMethodForUrl(WebProcessState& p, const std::string& text, std::string* resultText,
                        KeptMethodName* kept = nullptr);
void RunCompilerWebMethod(WebProcessState& p);
// Assigns the posted values of the request, then mode 0 runs the web
// connection method for the URL, mode 1 the method the URL names.
int16_t HandlePostedRequest(WebProcessState& p, const std::string& url, int16_t mode);
// The web connection method run for url with the request's parameters,
// once the request is authorised (a session's first request).
void RunWebConnectionMethod(WebProcessState& p, const std::string& url);
// The web connection method for a URL that no page answers.
int16_t HandleConnectionRequest(WebProcessState& p, const std::string& url);

// The multipart boundary of the request's header text; empty when none.
std::string GetMultipartBoundary(std::string_view header);
// Every pair of a body: URL-encoded (no boundary) or multipart. The
// callback gets the name, the value and whether the field is a file.
using PostedPair = std::function<void(const std::string& name, const std::string& value, bool file)>;
void ParsePostedBody(std::string body, const std::string& boundary, const PostedPair& pair);
// One pair assigned as the server does ("OK" sets OK only).
void AssignPostedValue(const std::string& name, std::string value, bool file);

// Refused logins by address and the wait before the next answer (ticks).
uint32_t LoginDelayTicks(uint32_t address);
void ForgetRefusedLogins();

}  // namespace web
