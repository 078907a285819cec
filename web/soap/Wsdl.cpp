// The WSDL document (see Wsdl.h).
#include "web/soap/Wsdl.h"

#include <algorithm>
#include <cstring>
#include <span>
#include <vector>

#include "forms/misc/HttpDates.h"
#include "web/WebSettings.h"
#include "web/WebText.h"
#include "web/soap/NetBufferPool.h"
#include "web/soap/PublishedMethods.h"
#include "web/soap/SoapEnvelopes.h"
#include "web/soap/SoapReader.h"
#include "web/soap/SoapValues.h"
#include "xml/XmlLibraries.h"

namespace web {

namespace {

// Only the beginning of the path is compared with this; every path that does not start with it
// gets the RPC form of the document.
constexpr char kDocumentPath[] = "/Q7WSDL/DOC";
constexpr std::string_view kTabs = "\t\t\t\t\t\t\t\t\t\t";

// At most the ten tabs of kTabs are returned, whatever n asks for.
std::string WsdlTabs(size_t n) { return std::string(kTabs.substr(0, n)); }

// Makes a text fit for both attribute values and element content. "a<b&c" becomes "a&lt;b&amp;c".
// It must be applied once to each text, as a second pass would escape the ampersands of the first.
std::string WsdlEscaped(std::string_view text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '"': out += "&quot;"; break;
            case '&': out += "&amp;"; break;
            case '\'': out += "&apos;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            // Written as a reference because an XML parser turns a plain tab in an attribute value
            // into a space.
            case '\t': out += "&#009;"; break;
            case '\n':
            case '\r': out += c; break;
            default:
                // XML 1.0 allows no other control characters, so they are dropped. The cast keeps
                // bytes from 128 up: as a signed char they would be negative and fail the test.
                if (uint8_t(c) >= 32) out += c;
                break;
        }
    }
    return out;
}

// The value is written as given; anything that may hold markup characters must have passed through
// WsdlEscaped before.
std::string WsdlAttribute(std::string_view name, std::string_view value) {
    return std::string(name) + "=\"" + std::string(value) + "\"";
}

// A comment's text never holds "--", which would end it early.
std::string CommentSafe(std::string text) {
    // Each search starts again at the place just changed, since the replacement ends with a hyphen
    // that can form a new pair. "---" becomes "- --" and then "- - -".
    for (size_t at = text.find("--"); at != std::string::npos; at = text.find("--", at)) text.replace(at, 2, "- -");
    return text;
}

// The WSDL type of an argument: "tns:ArrayOf..." or "xsd:...".
std::string WsdlType(uint8_t type) {
    if (IsSoapArrayType(type)) return std::string("tns:") + ArrayOfTypeName(type);
    // Declared as 0, a type without a name of its own comes back as "string".
    const char* name = XsdTypeName(type, 0);
    return std::string("xsd:") + (name ? name : "string");
}

// The cell belongs to the ProcInfoManager and is only borrowed, so the list must not outlive it.
struct PublishedMethod {
    std::string name;
    ProcInfoCell* cell = nullptr;
};

// schemaOpen is shared with WriteArrayOfSchemaType: whichever of the two writes first opens the
// types section and sets the flag, and ComposeWsdlDocument closes the section once when the flag
// is set.
void OpenSchema(std::string& out, std::string_view ns, bool* schemaOpen) {
    if (*schemaOpen) return;
    out += "<types><schema targetNamespace=\"" + std::string(ns) + "\" elementFormDefault=\"qualified\" xmlns=\"" +
           kXmlSchemaNamespace + "\" xmlns:SOAP-ENC=\"" + std::string(SoapEnvelopeNamespace(0, 1)) + "\">\n";
    *schemaOpen = true;
}

// One element per method for the document style, holding the arguments of one direction. A method
// "Add" with inputs and an output gets "Add" in the input pass and "AddResponse" in the output
// pass.
void WriteElements(std::string& out, const std::vector<PublishedMethod>& methods, std::string_view ns,
                   int32_t direction, bool* schemaOpen) {
    for (const PublishedMethod& m : methods) {
        bool first = true;
        for (int32_t a = 0; a < m.cell->Count(); ++a) {
            const ProcInfoArgument* argument = m.cell->ArgumentAt(a);
            if (argument->Direction() != direction) continue;
            // The element is opened at the first matching argument, so a method with none in this
            // direction writes nothing. WriteMessages leaves out its part in the same case; the
            // two tests must agree, or a part would name an element that does not exist.
            if (first) {
                OpenSchema(out, ns, schemaOpen);
                out += "<element " + WsdlAttribute("name", WsdlEscaped(m.name) + (direction == kSoapOutput ? "Response" : "")) +
                       "> <complexType> <sequence>";
                first = false;
            }
            out += "<element minOccurs=\"1\" maxOccurs=\"1\" " + WsdlAttribute("name", WsdlEscaped(argument->GetName())) + " " +
                   WsdlAttribute("type", WsdlType(argument->Type())) + "/>\n";
        }
        if (!first) out += "</sequence></complexType></element>\n";
    }
}

// The RPC style writes a part for each argument with its type. The document style writes a single
// part that points to the element made by WriteElements.
void WriteMessages(std::string& out, const std::vector<PublishedMethod>& methods, int32_t direction,
                   bool documentStyle) {
    const std::string suffix = direction == kSoapInput ? "Request" : "Response";
    for (const PublishedMethod& m : methods) {
        const std::string name = WsdlEscaped(m.name);
        // The message is written even when it has no parts, because the port type's operation
        // refers to both the request and the response message of every method.
        out += "\t<message " + WsdlAttribute("name", name + suffix) + ">\n";
        bool any = false;
        for (int32_t a = 0; a < m.cell->Count(); ++a) {
            const ProcInfoArgument* argument = m.cell->ArgumentAt(a);
            if (argument->Direction() != direction) continue;
            if (!documentStyle)
                out += "\t\t<part " + WsdlAttribute("name", WsdlEscaped(argument->GetName())) + " " +
                       WsdlAttribute("type", WsdlType(argument->Type())) + "/>\n";
            any = true;
        }
        if (documentStyle && any)
            out += "\t\t<part " +
                   WsdlAttribute("name", direction == kSoapInput ? "QSeven_ArgIn" : "QSeven_ArgOut") + " " +
                   WsdlAttribute("element", "tns:" + name + (direction == kSoapInput ? "" : "Response")) + "/>\n";
        out += "\t</message>\n";
    }
}

// The same body serves an operation's input and output. The encoded form must also name its
// encoding rules, hence the extra attribute.
std::string SoapBody(bool documentStyle, std::string_view ns) {
    std::string s = "\t\t\t\t<soap:body ";
    if (documentStyle)
        s += "use=\"literal\" " + WsdlAttribute("namespace", ns);
    else
        s += "use=\"encoded\" " + WsdlAttribute("namespace", ns) + " " +
             WsdlAttribute("encodingStyle", SoapEnvelopeNamespace(0, 1));
    return s + "/>\n";
}

}  // namespace

// Null means that the type needs no array definition in the schema. Different types can share a
// base, such as 15 and 16 with "int", so the caller has to skip repeated names.
const char* ArrayBaseName(uint8_t arrayType) {
    switch (arrayType) {
        case 14: return "float";
        case 15:
        case 16: return "int";
        case 17: return "date";
        case 18:
        case 21: return "string";
        case 22: return "boolean";
        default: return nullptr;
    }
}

// Defines the type that WsdlType refers to as "tns:ArrayOf...". The document style describes a
// plain sequence of any number of item elements, the RPC style a restriction of the SOAP
// encoding's Array. The base "float" defines "ArrayOffloat".
void WriteArrayOfSchemaType(std::string& out, std::string_view ns, std::string_view base, bool documentStyle,
                            bool* schemaOpen) {
    const std::string encoding(SoapEnvelopeNamespace(0, 1));
    if (!*schemaOpen) {
        out += "<types><schema targetNamespace=\"" + std::string(ns) + "\"";
        if (documentStyle)
            out += " " + WsdlTabs(3) + "elementFormDefault=\"qualified\" " + WsdlTabs(3) + "xmlns=\"" + kXmlSchemaNamespace +
                   "\" " + WsdlTabs(3) + "xmlns:SOAP-ENC=\"" + encoding + "\"";
        else
            out += WsdlTabs(3) + "xmlns=\"" + kXmlSchemaNamespace + "\"" + WsdlTabs(3) + "xmlns:SOAP-ENC=\"" + encoding + "\"";
        out += ">\n";
        *schemaOpen = true;
    }
    out += "<complexType name=\"ArrayOf" + std::string(base) + "\"";
    if (documentStyle) {
        // The base has no prefix here, as the schema element makes the XML Schema namespace the
        // default one.
        out += ">" + WsdlTabs(9) + " <sequence>" + WsdlTabs(10) +
               "<element minOccurs=\"0\" maxOccurs=\"unbounded\" name=\"item\" nillable=\"true\" " +
               WsdlAttribute("type", base) + "/>" + WsdlTabs(9) + " </sequence>" + WsdlTabs(8) + "</complexType>\n";
    } else {
        // The wsdl prefix is declared on the type itself: the document has the WSDL namespace only
        // as its default, and a default namespace does not apply to attributes such as
        // wsdl:arrayType.
        out += " " + WsdlAttribute("xmlns:wsdl", kWsdlNamespace) + ">" + WsdlTabs(3) + "<complexContent>" + WsdlTabs(4) +
               "<restriction base=\"SOAP-ENC:Array\">" + WsdlTabs(5) + "<attribute ref=\"SOAP-ENC:arrayType\" " +
               WsdlAttribute("wsdl:arrayType", "xsd:" + std::string(base) + "[]") + "/>" + WsdlTabs(4) + "</restriction>" +
               WsdlTabs(3) + "</complexContent>" + WsdlTabs(2) + "</complexType>\n";
    }
}

// The Host field comes from the client and ends up in the document's address, so only characters
// of host names, ports and bracketed IPv6 addresses pass. An empty field is refused too.
bool IsPlainHostField(std::string_view host) {
    if (host.empty()) return false;
    for (const char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == ':' || c == '[' || c == ']';
        if (!ok) return false;
    }
    return true;
}

// Builds the address at which clients will call the service, preferably under the host name they
// used to fetch the document.
std::string ServiceLocation(bool secure, std::string_view hostField, bool hasHostField, int32_t port,
                            std::string_view listenerAddress, int32_t listenerPort, bool documentStyle) {
    std::string location = secure ? "https://" : "http://";
    if (hasHostField && IsPlainHostField(hostField)) {
        location += hostField;
        if (port != 80 && port != 443 && hostField.find(':') == std::string_view::npos && !secure)
            location += ":" + std::to_string(port);
    } else {
        // No field, or one that is no host name: the listener's own address.
        location += std::string(listenerAddress) + ":" + std::to_string(listenerPort);
    }
    location += documentStyle ? "/Q7SOAP/DOC" : "/Q7SOAP/";
    return location;
}

// The whole text is built in one string and put into the pool at the end. The sections follow the
// order of WSDL 1.1: types, messages, port type, binding, service.
void ComposeWsdlDocument(Net_BufferPool& pool, ProcInfoManager& manager, const WsdlSettings& settings) {
    const bool doc = settings.documentStyle;
    // Both are escaped once here and used from then on as they are, also by the helpers, which do
    // not escape them again.
    const std::string S = WsdlEscaped(settings.service), N = WsdlEscaped(settings.targetNamespace);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<!-- this WSDL file was automatically generated by Q7 -->\n";
    out += "<definitions " + WsdlAttribute("name", S) + " " + WsdlAttribute("targetNamespace", N) + " " +
           WsdlAttribute("xmlns", kWsdlNamespace) + " " + WsdlAttribute("xmlns:http", kWsdlHttpNamespace) + " " +
           WsdlAttribute("xmlns:SOAP-ENC", SoapEnvelopeNamespace(0, 1)) + " " + WsdlAttribute("xmlns:soap", kWsdlSoapNamespace) +
           " " + WsdlAttribute("xmlns:tns", N) + " " + WsdlAttribute("xmlns:xsd", kXmlSchemaNamespace) + " " +
           WsdlAttribute("xmlns:xsi", kXmlSchemaInstanceNamespace) + ">\n";
    if (manager.CollectTypesAndErrors())
        out += "<!--\nSome errors were encountered when generating the WSDL:\n" + CommentSafe(manager.Errors()) + "-->\n";
    bool schemaOpen = false;
    std::vector<std::string> bases;
    // The list ends at the first kNoSoapType, or after kMostUsedTypes entries if it is full.
    for (const uint8_t type : std::span<const uint8_t>(manager.UsedTypes(), kMostUsedTypes)) {
        if (type == kNoSoapType) break;
        const char* base = ArrayBaseName(type);
        // A schema may define a name only once. If types 15 and 16 are both in use, the second
        // "int" is passed over here.
        if (!base || std::find(bases.begin(), bases.end(), base) != bases.end()) continue;
        bases.emplace_back(base);
        WriteArrayOfSchemaType(out, N, base, doc, &schemaOpen);
    }
    std::vector<PublishedMethod> methods;
    bool anyPublished = false;
    MethodListEntry entry;
    // The manager itself keeps the position of this walk, as the next call takes no argument, so
    // no other walk over it may start inside the loop. The methods are collected once because
    // several passes below need them in the same order.
    for (int32_t i = manager.FirstPublishedInWsdl(); i >= 0; i = manager.NextPublishedInWsdl()) {
        // Set before the entry is looked up: a method that is skipped below still makes the port
        // type, binding and service appear.
        anyPublished = true;
        if (!ProcInfoManager::MethodEntry(i, &entry)) continue;
        if (ProcInfoCell* cell = manager.FindByNumber(entry.id)) methods.push_back({cell->GetMethodName(), cell});
    }
    if (doc) {
        WriteElements(out, methods, N, kSoapInput, &schemaOpen);
        WriteElements(out, methods, N, kSoapOutput, &schemaOpen);
    }
    // The section may have been opened by an array type or by an element; with neither, no types
    // section is written at all.
    if (schemaOpen) out += "</schema>" + WsdlTabs(9) + " </types>\n";
    WriteMessages(out, methods, kSoapInput, doc);
    WriteMessages(out, methods, kSoapOutput, doc);
    if (anyPublished) {
        // The binding's type refers to this name, so both places use the one variable. In the same
        // way the port further down must repeat the binding's name, the service name plus
        // "Binding".
        const std::string portType = S + (doc ? "Document" : "RPC");
        out += "\t<portType " + WsdlAttribute("name", portType) + ">\n";
        for (const PublishedMethod& m : methods) {
            const std::string M = WsdlEscaped(m.name);
            out += "\t\t<operation " + WsdlAttribute("name", M) + ">\n";
            out += "\t\t\t<input " + WsdlAttribute("message", "tns:" + M + "Request") + "/>\n";
            out += "\t\t\t<output " + WsdlAttribute("message", "tns:" + M + "Response") + "/>\n";
            out += "\t\t</operation>\n";
        }
        out += "\t</portType>\n";
        out += "\t<binding " + WsdlAttribute("name", S + "Binding") + " " + WsdlAttribute("type", "tns:" + portType);
        if (doc) out += " " + WsdlAttribute("transport", kSoapHttpTransport);
        out += ">\n<soap:binding " + WsdlAttribute("transport", kSoapHttpTransport) + " " +
               WsdlAttribute("style", doc ? "document" : "rpc") + " />\n";
        for (const PublishedMethod& m : methods) {
            const std::string M = WsdlEscaped(m.name);
            out += "\t\t<operation " + WsdlAttribute("name", M) + ">\n";
            const std::string* documentation = m.cell->GetDocumentation();
            out += "<documentation>" + (documentation ? WsdlEscaped(*documentation) : std::string(kNoDocumentation)) +
                   "</documentation>\n";
            // The action joins service and method: service "Orders" and method "Add" give
            // "Orders#Add".
            out += "\t\t\t<soap:operation " + WsdlAttribute("soapAction", S + "#" + M);
            if (doc) out += " " + WsdlAttribute("style", "document");
            out += "/>\n";
            out += "\t\t\t<input>\n" + SoapBody(doc, N) + "\t\t\t</input>\n\t\t\t<output>\n" + SoapBody(doc, N) +
                   "\t\t\t</output>\n\t\t</operation>\n";
        }
        out += "\t</binding>\n";
        out += "\t<service " + WsdlAttribute("name", S) + ">\n\t\t<documentation></documentation>\n";
        out += "\t\t<port " + WsdlAttribute("name", S + "Port") + " " + WsdlAttribute("binding", "tns:" + S + "Binding") + ">\n";
        // ServiceLocation returns plain text, so the escaping is done here.
        out += "\t\t\t<soap:address " + WsdlAttribute("location", WsdlEscaped(settings.location)) + "/>\n";
        out += "\t\t</port>\n\t</service>\n";
    } else {
        out += kNoMethodsComment;
    }
    out += "</definitions>\n";
    pool.Put(out);
}

int16_t SendWsdlDocument(WebProcessState& p) {
    VWebContext& c = *p.context;
    // Without the XML library the client gets a complete status 500 answer at once. The response
    // is emptied after sending and answerSent set, as the answer is already out.
    if (!xml::XMLLibraryLoaded()) {
        p.response.clear();
        WriteStatusAndHeaders(p.response, 0, 500, "XML parser not Loaded", 0, nullptr, &c);
        SendDataInBlocks(p, p.response);
        p.response.clear();
        p.answerSent = true;
        return 0;
    }
    ProcInfoManager* manager = TheProcInfoManager();
    // May be null; a default-built manager is then passed instead, so ComposeWsdlDocument needs no
    // null case.
    ProcInfoManager none;
    const WebSettings& s = TheWebSettings();
    WsdlSettings settings;
    // A path shorter than the prefix compares unequal, so it selects the RPC style.
    settings.documentStyle = c.path.compare(0, std::strlen(kDocumentPath), kDocumentPath) == 0;
    settings.service = s.soapService;
    settings.targetNamespace = s.soapNamespace;
    const WebServerHooks& h = GetWebServerHooks();
    // Each hook may be unset: without isSecure the connection counts as plain, and without webPort
    // the port is taken as 80.
    const bool secure = h.isSecure && h.isSecure(p.connection.component, p.connection.connection);
    std::string host;
    const bool hasHost = c.GetRequestField("Host", &host);
    const WebServerState& server = TheWebServerState();
    const int32_t configured = h.webPort ? h.webPort() : 80;
    const int32_t listener = secure ? server.listeningSecurePort : server.listeningPort;
    // A configured port of 0 is replaced by the port the server really listens on.
    settings.location = ServiceLocation(secure, host, hasHost, configured != 0 ? configured : server.listeningPort,
                                        FormatIpAddress(p.connection.localAddress), listener, settings.documentStyle);
    Net_BufferPool pool;
    // Two buffers are made because the HTTP header goes into the first one, yet can only be
    // written after the document is finished.
    pool.AddBuffer(false);
    pool.AddBuffer(true);
    ComposeWsdlDocument(pool, manager ? *manager : none, settings);
    // Conversion can change the number of bytes, so the length is measured after it. It is also
    // measured before the header goes into the pool, as Content-Length must count the document
    // alone.
    pool.ConvertToUTF8();
    const uint64_t length = pool.TotalLength();
    c.header.SetStatus(200);
    c.header.SetContentLength(int64_t(length));
    // The status line follows the version of the request: 1.1 for an HTTP/1.1 client, 1.0 for any
    // other.
    std::string head = c.version == kHttp11 ? "HTTP/1.1 200 OK\r\n" : "HTTP/1.0 200 OK\r\n";
    head += std::string("Server: ") + kServerName + "\r\nPragma: no-cache\r\nDate: " + forms::MakeHttpDate() +
            "\r\nContent-Type: text/xml\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    if (BufferTempRec* first = pool.GetFirstBuffer()) BufferTempPutBytes(first, head.data(), uint32_t(head.size()));
    SendPool(p, pool);
    p.answerSent = true;
    return 0;
}

}  // namespace web
