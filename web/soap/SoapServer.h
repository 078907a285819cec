// The SOAP server: a POST whose URL begins with "/Q7SOAP" carries an
// envelope naming one published method and its input parameters. The body
// is read (only below the maximum request size, growing with the bytes
// received), parsed by the SOAP reader, checked against the server's state
// and the URL, and the method found in the published methods and run by
// the web's method runner, in its SOAP form: the request's parameters
// bound to the method's declared arguments, behind the web authentication.
// Every failure is answered with a fault (status 500); a refused
// authentication with 401 or 403 and no body.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "language/values/LangValue.h"
#include "web/WebProcess.h"

namespace web {

class SOAP_Handlers;
class ProcInfoCell;

// The web process's entry for a POST marked as a SOAP call: the answer is
// sent whole before it returns (0).
int16_t ServeSoapRequest(WebProcessState& p);
// The request proper: a response is sent at once; a fault, 401 or 403 is
// left in p.response. readError receives the body reader's result.
int16_t HandleSoapRequest(WebProcessState& p, int32_t* readError);
// The body into the context when its length is at least 1 and below the
// maximum request size; answers the length the request announced.
int64_t ReadSoapRequestBody(WebProcessState& p, int32_t* error);
void CallPublishedMethod(WebProcessState& p, SOAP_Handlers& request);

// The method runner's SOAP form (the runner has checked the request's
// rights): $0..$n made undefined, the request's parameters bound to the
// method's inputs, the method run; $0 kept in the request. The run-time
// error it left (0: none).
int16_t RunSoapMethod(WebProcessState& p, int16_t methodNumber);
// The binding alone: slots holds $0..$n (undefined on entry).
void BindSoapParameters(ProcInfoCell& cell, const SOAP_Handlers& request, std::vector<lang::LangValue>& slots);

// A pooled web process takes a new connection: its process variables
// keep their kinds and lose their contents (arrays empty, texts empty).
void EmptyProcessVariables();

// The fault texts.
inline constexpr char kSoapNotActivated[] = "SOAP is not activated on this Server.";
inline constexpr char kSoapRequestTooBig[] = "Request too big. Processing denied.";
inline constexpr char kSoapUrlPrefix[] = "SOAP Urls must start with /Q7SOAP";
inline constexpr char kSoapNotPublished[] = "No such function is published on this server.";

}  // namespace web
