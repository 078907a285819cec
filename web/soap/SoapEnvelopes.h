// The two answers of the SOAP server: the response envelope carrying a
// published method's output arguments, in SOAP 1.1 or 1.2 as the request
// came, in remote-procedure-call ("/Q7SOAP") or document/literal
// ("/Q7SOAP/DOC") style; and the fault envelope of every failure. Texts
// are composed in the engine's 8-bit text and sent as UTF-8; BLOBs go out
// as the XML library's Base64 text. Also the status line and header writer
// these answers and the WSDL document share.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "language/values/LangValue.h"
#include "web/WebProcess.h"

namespace web {

class SOAP_Handlers;
class Net_BufferPool;

inline constexpr char kXmlSchemaNamespace[] = "http://www.w3.org/2001/XMLSchema";
inline constexpr char kXmlSchemaInstanceNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";
inline constexpr char kSoap12RpcNamespace[] = "http://www.w3.org/2003/05/soap-rpc";

// "HTTP/0.9 ", "HTTP/1.0 " or "HTTP/1.1 " (any other version word), the
// status and its reason (given, or the table's), CR LF; the web log takes
// the status.
void WriteStatusLine(std::string& out, uint16_t version, int32_t status, const char* reason, VWebContext* context);
// Server, Date, the Basic realm of a 401, Content-Length and the UTF-8 XML
// type of a body, the caller's fields, the empty line; the web log takes
// the length.
struct ExtraField {
    std::string name, value;
};
void WriteResponseHeaders(std::string& out, int32_t status, int64_t bodyLength, const std::vector<ExtraField>* fields,
                          VWebContext* context);
void WriteStatusAndHeaders(std::string& out, uint16_t version, int32_t status, const char* reason, int64_t bodyLength,
                           const std::vector<ExtraField>* fields, VWebContext* context);

// The envelope's start (declaration, Envelope, Body) and end, by version.
std::string SoapEnvelopeStart(int32_t soapVersion);
inline constexpr std::string_view kSoapEnvelopeEnd = "</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>";

// The fault into p.response (status 500), for the web process to send: in
// the request's version (SOAP 1.1 without one), the text escaped
// ("Undefined error." without one).
void SendSoapFault(WebProcessState& p, const SOAP_Handlers* request, int32_t code,
                   std::optional<std::string_view> text);
// The fault envelope's body alone (Mac text, before conversion).
std::string SoapFaultEnvelope(int32_t soapVersion, int32_t code, std::optional<std::string_view> text);

// The response of the request's published method, sent at once (nothing
// when an answer was sent already): $0 from result (its text when
// resultKind is not 23, else the value of the variable it names), every
// other output from its variable. targetNamespace declares ns1 in document
// style when the request named no namespace.
void SendSoapResponse(WebProcessState& p, SOAP_Handlers& request, uint8_t resultKind, const lang::LangValue& result,
                      std::string_view pointerName, std::string_view targetNamespace);
// The response composed into a pool (status line and headers first).
void ComposeSoapResponse(Net_BufferPool& pool, SOAP_Handlers& request, bool documentStyle, uint8_t resultKind,
                         const lang::LangValue& result, std::string_view pointerName,
                         std::string_view targetNamespace);

// The items of an array: numbered ("<item1>") or in document form
// ("<ns1:item>"), each text escaped.
void WriteArrayItems(const lang::LangValue& array, std::string& text, bool document);

// A variable's value by the name its argument keeps ("<>v" interprocess,
// "$v" local, any other a process variable): a shallow copy, undefined
// when there is none.
lang::LangValue ReadVariableNamed(std::string_view name);
bool WriteVariableNamed(std::string_view name, lang::LangValue& value);

// Sends every piece of the pool in order.
int32_t SendPool(WebProcessState& p, Net_BufferPool& pool);

}  // namespace web
