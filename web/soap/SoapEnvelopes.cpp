// The SOAP response and fault envelopes (see SoapEnvelopes.h).
#include "web/soap/SoapEnvelopes.h"

#include "engine/process/Scheduler.h"
#include "forms/misc/HttpDates.h"
#include "language/values/ArrayValues.h"
#include "language/values/VQ7Variables.h"
#include "toolbox/values/XmlEscaping.h"
#include "web/HttpHeader.h"
#include "web/WebResponse.h"
#include "web/soap/NetBufferPool.h"
#include "web/soap/PublishedMethods.h"
#include "web/soap/SoapReader.h"
#include "web/soap/SoapValues.h"

namespace web {

namespace {

constexpr int32_t kYieldingArraySize = 100;
constexpr char kFaultReason[] = "Server Internal Error.";

std::string EscapedSoapText(std::string_view text) {
    if (text.empty()) return {};
    BufferTempRec b;
    BufferTempInit(&b, 0, false);
    BufferTempPutEscapedText(&b, text.data(), int32_t(text.size()));
    std::string out;
    if (b.handle != 0 && b.error == 0) out.assign(reinterpret_cast<const char*>(mac::HandleData(b.handle)), size_t(b.length));
    BufferTempDispose(&b);
    return out;
}

// The realm is a quoted text: its quotes and line ends are left out.
std::string RealmText(std::string name) {
    std::erase_if(name, [](char c) { return c == '"' || c == '\r' || c == '\n' || c == '\\'; });
    return name;
}

const char* FaultWord(int32_t code, bool soap12) {
    switch (code) {
        case kFaultVersionMismatch: return "VersionMismatch";
        case kFaultMustUnderstand: return "MustUnderstand";
        case kFaultClient: return soap12 ? "Sender" : "Client";
        default: return soap12 ? "Receiver" : "Server";
    }
}

void YieldForLongArray() {
    if (GetCurrentProcessNumber() != 0) YieldAbsolute();
}

std::pair<uint8_t, std::vector<uint8_t>> ScopeAndName(std::string_view name) {
    uint8_t scope = lang::kScopeProcess;
    if (name.size() > 2 && name.substr(0, 2) == "<>") {
        scope = lang::kScopeInterprocess;
        name.remove_prefix(2);
    } else if (name.size() > 1 && name[0] == '$') {
        scope = lang::kScopeLocal;
        name.remove_prefix(1);
    }
    const size_t n = std::min<size_t>(name.size(), lang::kMaxVarNameLength);
    std::vector<uint8_t> p(n + 1);
    p[0] = uint8_t(n);
    std::copy(name.begin(), name.begin() + std::ptrdiff_t(n), p.begin() + 1);
    return {scope, p};
}

}  // namespace

void WriteStatusLine(std::string& out, uint16_t version, int32_t status, const char* reason, VWebContext* context) {
    out += version == kHttp09 ? "HTTP/0.9 " : version == kHttp10 ? "HTTP/1.0 " : "HTTP/1.1 ";
    out += std::to_string(status);
    out += ' ';
    out += reason ? reason : ReasonText(status);
    out += "\r\n";
    if (context) context->header.SetStatus(status);
}

void WriteResponseHeaders(std::string& out, int32_t status, int64_t bodyLength, const std::vector<ExtraField>* fields,
                          VWebContext* context) {
    const auto given = [fields](std::string_view name) {
        if (!fields) return false;
        for (const ExtraField& f : *fields)
            if (EqualNoCase(f.name, name)) return true;
        return false;
    };
    if (!given("Server")) out.append("Server: ").append(kServerName).append("\r\n");
    if (!given("Date")) out.append("Date: ").append(forms::MakeHttpDate()).append("\r\n");
    if (status == 401 && !given("WWW-Authenticate"))
        out.append("WWW-Authenticate: Basic realm=\"").append(RealmText(DatabaseName())).append("\"\r\n");
    if (bodyLength > 0) {
        if (!given("Content-Length")) out.append("Content-Length: ").append(std::to_string(bodyLength)).append("\r\n");
        if (!given("Content-type")) out.append("Content-type: text/xml; charset=utf-8\r\n");
    }
    if (fields) {
        for (const ExtraField& f : *fields) {
            if (f.name.empty()) continue;
            out.append(f.name).append(": ").append(f.value).append("\r\n");
        }
    }
    out += "\r\n";
    if (context) context->header.SetContentLength(bodyLength);
}

void WriteStatusAndHeaders(std::string& out, uint16_t version, int32_t status, const char* reason, int64_t bodyLength,
                           const std::vector<ExtraField>* fields, VWebContext* context) {
    WriteStatusLine(out, version, status, reason, context);
    WriteResponseHeaders(out, status, bodyLength, fields, context);
    // Without a length the answer ends with its connection.
    if (bodyLength <= 0 && context) context->keepAliveAsked = false;
}

std::string SoapEnvelopeStart(int32_t soapVersion) {
    const bool soap12 = soapVersion == 1;
    const std::string envelope(SoapEnvelopeNamespace(soapVersion, 0));
    const std::string encoding(SoapEnvelopeNamespace(soapVersion, 1));
    std::string s = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<SOAP-ENV:Envelope";
    if (!soap12) s += " SOAP-ENV:encodingStyle=\"" + encoding + "\"";
    s += " xmlns:SOAP-ENV=\"" + envelope + "\"";
    s += " xmlns:SOAP-ENC=\"" + encoding + "\"";
    s += std::string(" xmlns:xsd=\"") + kXmlSchemaNamespace + "\"";
    s += std::string(" xmlns:xsi=\"") + kXmlSchemaInstanceNamespace + "\"";
    if (soap12) s += " SOAP-ENV:encodingStyle=\"" + encoding + "\"";
    s += ">\n<SOAP-ENV:Body>\n";
    return s;
}

std::string SoapFaultEnvelope(int32_t soapVersion, int32_t code, std::optional<std::string_view> text) {
    const bool soap12 = soapVersion == 1;
    const std::string shown = EscapedSoapText(text ? *text : std::string_view("Undefined error."));
    std::string body = SoapEnvelopeStart(soapVersion);
    body += "\t<SOAP-ENV:Fault>\n";
    if (soap12) {
        body += "\t\t<SOAP-ENV:Code>\n\t\t\t<SOAP-ENV:Value>SOAP-ENV:";
        body += FaultWord(code, true);
        body += "</SOAP-ENV:Value>\n\t\t</SOAP-ENV:Code>\n\t\t<SOAP-ENV:Reason>" + shown + "</SOAP-ENV:Reason>\n";
    } else {
        body += "\t\t<faultcode>SOAP-ENV:";
        body += FaultWord(code, false);
        body += "</faultcode>\n\t\t<faultstring>" + shown + "</faultstring>\n";
    }
    body += "\t</SOAP-ENV:Fault>\n";
    body += kSoapEnvelopeEnd;
    return body;
}

void SendSoapFault(WebProcessState& p, const SOAP_Handlers* request, int32_t code,
                   std::optional<std::string_view> text) {
    const std::string utf8 = MacToUtf8(SoapFaultEnvelope(request ? request->soapVersion : 0, code, text));
    p.response.clear();
    WriteStatusAndHeaders(p.response, 0, 500, kFaultReason, int64_t(utf8.size()), nullptr, p.context.get());
    p.response += utf8;
}

lang::LangValue ReadVariableNamed(std::string_view name) {
    lang::LangValue v = lang::UndefinedValue();
    if (name.empty()) return v;
    auto [scope, pascal] = ScopeAndName(name);
    if (!lang::GetVariable(scope, pascal.data(), &v, 0)) v.MakeUndefined();
    return v;
}

bool WriteVariableNamed(std::string_view name, lang::LangValue& value) {
    if (name.empty()) return false;
    auto [scope, pascal] = ScopeAndName(name);
    return lang::SetVariable(scope, pascal.data(), &value, 0);
}

void WriteArrayItems(const lang::LangValue& array, std::string& text, bool document) {
    const int32_t count = std::max(array.I32(lang::kOffArrayCount), 0);
    for (int32_t i = 1; i <= count; ++i) {
        const std::string value = EscapedSoapText(ArrayElementSoapText(array, i));
        if (document) {
            text += "<ns1:item>" + value + "</ns1:item>\n";
        } else {
            const std::string n = std::to_string(i);
            text += "<item" + n + ">" + value + "</item" + n + ">\n";
        }
        if (count > kYieldingArraySize) YieldForLongArray();
    }
}

void ComposeSoapResponse(Net_BufferPool& pool, SOAP_Handlers& request, bool documentStyle, uint8_t resultKind,
                         const lang::LangValue& result, std::string_view pointerName,
                         std::string_view targetNamespace) {
    pool.AddBuffer(false);
    pool.AddBuffer(true);
    pool.Put(SoapEnvelopeStart(request.soapVersion));
    ProcInfoCell* cell = request.publishedMethod;
    const std::string method = EscapedSoapText(cell ? cell->GetMethodName() : request.methodName);
    std::string ns = request.methodNamespace;
    // ns1 names the elements of document style: without a namespace of the
    // request's, the service's own.
    if (documentStyle && ns.empty()) ns.assign(targetNamespace);
    const bool prefixed = !ns.empty();
    if (prefixed)
        pool.Put("<ns1:" + method + "Response xmlns:ns1=\"" + EscapedSoapText(ns) + "\">\n");
    else
        pool.Put("<" + method + "Response>\n");
    const bool soap12 = request.soapVersion == 1;
    int32_t marker = cell && cell->FindArgumentByNumber(0) ? 0 : 1;
    int32_t references = 0;
    std::string arrays;
    for (int32_t a = 0; cell && a < cell->Count(); ++a) {
        const ProcInfoArgument* argument = cell->ArgumentAt(a);
        if (argument->Direction() != kSoapOutput) continue;
        std::string name = argument->GetName();
        if (name.empty()) name = "res1";
        name = EscapedSoapText(name);
        const bool result0 = argument->ParameterNumber() == 0;
        lang::LangValue value = result0 && resultKind != lang::kKindPointer
                                    ? result
                                    : ReadVariableNamed(result0 ? pointerName : std::string_view(argument->GetVariableName()));
        if (IsSoapArrayType(value.Kind())) {
            if (documentStyle) {
                std::string items;
                WriteArrayItems(value, items, true);
                pool.Put("\t<ns1:" + name + ">" + items + "\t</ns1:" + name + ">");
            } else {
                const std::string k = std::to_string(++references);
                pool.Put("\t<" + name + " href=\"#ref-" + k + "\"/>");
                const char* type = XsdTypeName(value.Kind(), 0);
                arrays += "<SOAP-ENC:Array id=\"ref-" + k + "\" SOAP-ENC:arrayType=\"xsd:" +
                          std::string(type ? type : "string") + "[" +
                          std::to_string(std::max(value.I32(lang::kOffArrayCount), 0)) + "]\">";
                WriteArrayItems(value, arrays, false);
                arrays += "</SOAP-ENC:Array>";
            }
            continue;
        }
        if (documentStyle) {
            pool.Put("\t<ns1:" + name + ">");
        } else {
            if (soap12 && (result0 || marker == 1)) {
                pool.Put(std::string("\t<rpc:result xmlns:rpc=\"") + kSoap12RpcNamespace + "\">" + name +
                         "</rpc:result>\n");
                marker = 2;
            }
            const char* type = XsdTypeName(value.Kind(), argument->Type());
            pool.Put("\t<" + name + " xsi:type=\"xsd:" + std::string(type ? type : "string") + "\">");
        }
        if (value.Kind() == lang::kKindBlob && argument->Type() != lang::kKindText) {
            const Handle bytes = value.HandleAt(lang::kOffBlockHandle);
            const int32_t size = bytes ? std::min(std::max(value.I32(lang::kOffBlockSize), 0), mac::GetHandleSize(bytes)) : 0;
            uint32_t length = 0;
            uint8_t* text = size > 0 ? EncodeBase64Bytes(mac::HandleData(bytes), uint32_t(size), &length) : nullptr;
            if (text) {
                pool.AddExternal(text, length, false, false, &ReleaseBase64Text);
                pool.AddBuffer(true);
            }
        } else if (value.Kind() != lang::kKindUndefined) {
            pool.PutEscaped(SoapTextOf(value));
        }
        pool.Put((documentStyle ? "</ns1:" : "</") + name + ">\n");
    }
    if (prefixed)
        pool.Put("</ns1:" + method + "Response>\n");
    else
        pool.Put("</" + method + "Response>\n");
    if (!arrays.empty()) {
        pool.AddBuffer(true);
        pool.Put(arrays);
    }
    pool.Put(kSoapEnvelopeEnd);
    pool.ConvertToUTF8();
}

int32_t SendPool(WebProcessState& p, Net_BufferPool& pool) {
    uint32_t length = 0;
    for (const uint8_t* data = pool.First(&length); data; data = pool.Next(&length)) {
        if (length == 0) continue;
        if (SendDataInBlocks(p, std::string_view(reinterpret_cast<const char*>(data), length)) != 0) break;
    }
    return p.sendResult;
}

void SendSoapResponse(WebProcessState& p, SOAP_Handlers& request, uint8_t resultKind, const lang::LangValue& result,
                      std::string_view pointerName, std::string_view targetNamespace) {
    if (p.answerSent) return;
    const bool documentStyle = p.context && p.context->path.compare(0, 11, "/Q7SOAP/DOC") == 0;
    Net_BufferPool pool;
    ComposeSoapResponse(pool, request, documentStyle, resultKind, result, pointerName, targetNamespace);
    std::string head;
    WriteStatusAndHeaders(head, 0, 200, "OK", int64_t(pool.TotalLength()), nullptr, p.context.get());
    if (BufferTempRec* first = pool.GetFirstBuffer())
        BufferTempPutBytes(first, head.data(), uint32_t(head.size()));
    SendPool(p, pool);
    p.answerSent = true;
}

}  // namespace web
