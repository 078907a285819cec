// The WSDL 1.1 document of the published methods: "/Q7WSDL" describes each
// method published in the WSDL as an operation of one SOAP service in
// remote-procedure-call style, "/Q7WSDL/DOC" the same service in
// document/literal style. Made afresh from the published methods and the
// service settings on every request.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "web/WebProcess.h"

namespace web {

class Net_BufferPool;
class ProcInfoManager;

inline constexpr char kWsdlNamespace[] = "http://schemas.xmlsoap.org/wsdl/";
inline constexpr char kWsdlHttpNamespace[] = "http://schemas.xmlsoap.org/wsdl/http/";
inline constexpr char kWsdlSoapNamespace[] = "http://schemas.xmlsoap.org/wsdl/soap/";
inline constexpr char kSoapHttpTransport[] = "http://schemas.xmlsoap.org/soap/http";
inline constexpr char kNoMethodsComment[] = "<!-- Sorry, no methods have been published on this server -->\n";
inline constexpr char kNoDocumentation[] = "no documentation is available";

// The router's entry for "/Q7WSDL" and "/Q7WSDL/..." while SOAP is on: the
// document is sent (0).
int16_t SendWsdlDocument(WebProcessState& p);

// What the document is made of besides the published methods.
struct WsdlSettings {
    bool documentStyle = false;
    std::string service;
    std::string targetNamespace;
    // The service location, "http://host:port/Q7SOAP/" or the like.
    std::string location;
};
// The document's text (Mac text, before conversion) into the pool.
void ComposeWsdlDocument(Net_BufferPool& pool, ProcInfoManager& methods, const WsdlSettings& settings);

// The service location: the Host field when it is a host name or address
// with an optional port (":" and the port added when the field names none,
// the port is not 80 or 443 and the connection is not secure), otherwise
// the listener's own address and port.
std::string ServiceLocation(bool secure, std::string_view hostField, bool hasHostField, int32_t port,
                            std::string_view listenerAddress, int32_t listenerPort, bool documentStyle);
// A Host field the location may take as it stands.
bool IsPlainHostField(std::string_view host);

// The schema type of one array kind's base name ("int", "float", ...).
void WriteArrayOfSchemaType(std::string& out, std::string_view targetNamespace, std::string_view baseName,
                            bool documentStyle, bool* schemaOpen);
const char* ArrayBaseName(uint8_t arrayType);

}  // namespace web
