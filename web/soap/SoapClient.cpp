// The language's SOAP client (see SoapClient.h).
#include "web/soap/SoapClient.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>

#include "engine/process/ProcessRecords.h"
#include "language/commands/VariableArguments.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "web/WebSettings.h"
#include "web/soap/HttpClient.h"
#include "web/soap/NetBufferPool.h"
#include "web/soap/SoapReader.h"
#include "web/soap/SoapRequestWriter.h"
#include "web/soap/SoapValues.h"
#include "xml/XmlLibraries.h"

namespace web {

namespace {

constexpr int16_t kClientNoLibraryItem = 3;
constexpr int32_t kClientErrNoXmlLibrary = 9932;
// Also passed as a uint8_t when an empty alpha element is made, so it can't grow beyond 255.
constexpr int16_t kClientLongestStringElement = 255;

// The first byte is the length and the characters follow it, so a text has at most 255 of them and
// needs no terminator.
std::string PascalText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// The caller owns the handle. An empty text gives a handle of size zero, while 0 means that the
// memory could not be had, so callers test the handle and not the length.
Handle NewClientTextHandle(std::string_view text) {
    const Handle h = mac::NewHandle(int32_t(text.size()));
    if (h != 0 && !text.empty()) std::memcpy(mac::HandleData(h), text.data(), text.size());
    return h;
}

// Copies the bytes out and leaves the handle with its owner. A null handle, or one without data,
// reads as an empty text.
std::string ClientHandleText(Handle h) {
    if (h == 0) return {};
    const mac::HandleBytes b = mac::BytesOfHandle(h);
    return b.data ? std::string(reinterpret_cast<const char*>(b.data), size_t(std::max(b.size, 0))) : std::string();
}

// A value of that kind holding nothing, for an array's element.
void MakeEmptyElementOfKind(uint8_t kind, lang::LangValue& v) {
    v.MakeUndefined();
    switch (kind) {
        case lang::kKindReal: lang::SetValueToReal(v, 0); return;
        case lang::kKindLongint: lang::SetValueToLongint(v, 0); return;
        case lang::kKindBoolean: lang::SetValueToBoolean(v, false); return;
        case lang::kKindDate:
        case lang::kKindText: v.SetKind(kind); return;
        case lang::kKindAlpha: {
            static const uint8_t kEmpty[1] = {0};
            lang::SetValueToString(v, uint8_t(kClientLongestStringElement), kEmpty);
            return;
        }
        // Kinds without a case of their own, BLOBs among them, become text elements.
        default: v.SetKind(lang::kKindText); return;
    }
}

// The element type the items of a result's array kind become.
uint8_t ElementKindOfClientResult(uint8_t kind, uint8_t targetKind) {
    // The target wins here: a real array stored into a string array gets alpha elements. For other
    // targets the result's own kind decides, so integer and longint arrays both give longint
    // elements.
    if (targetKind == lang::kKindStringArray) return lang::kKindAlpha;
    switch (kind) {
        case lang::kKindRealArray: return lang::kKindReal;
        case lang::kKindIntegerArray:
        case lang::kKindLongintArray: return lang::kKindLongint;
        case lang::kKindDateArray: return lang::kKindDate;
        case lang::kKindStringArray: return lang::kKindAlpha;
        case lang::kKindBooleanArray: return lang::kKindBoolean;
        default: return lang::kKindText;
    }
}

// The parameter number is wanted by the call only and is dropped. StoreArray asks for it again,
// because it treats parameters differently from variables.
bool IsClientDesignator(const lang::LangValue& argument) {
    int32_t n = 0;
    return lang::IsVariableDesignator(argument) || lang::IsParameterDesignator(argument, &n);
}

// The BLOB holding the bytes (the handle moves into the value).
void MakeClientBlob(lang::LangValue& value, Handle bytes) {
    lang::ClearValue(value);
    value.MakeUndefined();
    value.SetKind(lang::kKindBlob);
    // The size is stored beside the handle, so both have to be set together whenever the block
    // changes.
    value.SetI32(lang::kOffBlockSize, mac::GetHandleSize(bytes));
    value.SetHandleAt(lang::kOffBlockHandle, bytes);
}

// One client per process, keyed by the process serial. The map holds them by unique_ptr, so a
// client's address stays the same while other processes add or release theirs.
std::map<uint32_t, std::unique_ptr<SoapClient>>& SoapClients() {
    static std::map<uint32_t, std::unique_ptr<SoapClient>> clients;
    return clients;
}

bool ClientErrorHandlingOn() {
    // The hook itself may be unset, which counts as no handler installed.
    const ErrorReportHooks& h = GetErrorReportHooks();
    return h.errorHandlerInstalled && h.errorHandlerInstalled();
}

}  // namespace

// "Add2" passes; "2Add", "Add two" and the empty name do not. Only the digit and the space are
// tested, not the full XML name rules. The cast to uint8_t keeps bytes above 127 from reaching
// isdigit as negative numbers.
bool IsValidSoapName(std::string_view name) {
    if (name.empty() || std::isdigit(uint8_t(name.front()))) return false;
    return name.find(' ') == std::string_view::npos;
}

// The handle can be 0 when memory is short, which is why ResetStatus and ReportError each try
// again to make it.
SoapClient::SoapClient() : errorText(mac::NewHandle(0)) {}

SoapClient::~SoapClient() {
    if (documentResult) mac::DisposeHandle(documentResult);
    if (errorText) mac::DisposeHandle(errorText);
}

// Modes 1 to 3 are kept and others are stored as 0, but the mode asked for is returned unchanged:
// 7 stores 0 and returns 7. The stored value is tested as bits against kComplexOutput.
int32_t SoapClient::SetReplyMode(int32_t mode) {
    callMode = mode >= 1 && mode <= 3 ? mode : 0;
    return mode;
}

// Takes ownership of the handle and disposes the one held before. Passing 0 just drops the held
// document.
void SoapClient::SetReplyXml(Handle xml) {
    if (documentResult) mac::DisposeHandle(documentResult);
    documentResult = xml;
}

// Replaces the whole list; a null pointer removes it. The returned pointer is only lent and ends
// with the next replacement or the next Call, which resets the list.
std::vector<std::string>* SoapClient::SetAddedTexts(std::unique_ptr<std::vector<std::string>> texts) {
    headerElements = std::move(texts);
    return headerElements.get();
}

// Clears the status of the last operation only: OK, the error code and the error text. Results,
// fault and prepared parameters stay, so GetResult can start with this without losing what Call
// left for it.
void SoapClient::ResetStatus() {
    lang::SetOK(true);
    errorCode = 0;
    if (errorText)
        mac::SetHandleSize(errorText, 0);
    else
        errorText = mac::NewHandle(0);
}

// Sets OK and the code before reporting. The detail goes as pointer and length, so it may hold
// zero bytes or be a whole answer body. GetInfo(1) reads errorText later for errors other than a
// fault.
void SoapClient::ReportError(int32_t code, int16_t kind, std::string_view detail) {
    lang::SetOK(false);
    errorCode = code;
    if (!errorText) errorText = mac::NewHandle(0);
    ReportHttpClientError(kind, code, reinterpret_cast<const uint8_t*>(detail.data()), int32_t(detail.size()),
                          errorText);
}

// Returns 0 when the parameter was added and 1 when it was refused. The value is turned into SOAP
// text at once, so changing the variable between this and Call does not change what is sent.
int32_t SoapClient::AddParameter(std::string_view name, const lang::LangValue& designator,
                                 const std::string* typeName) {
    ResetStatus();
    int32_t result = 0;
    SoapArgument p;
    // An empty name is accepted and recorded through hasName as a parameter without a name; only a
    // name that is given has to be valid.
    if (!name.empty() && !IsValidSoapName(name)) {
        ReportError(kSoapErrArgument, kKindBadName, name);
        result = 1;
    } else if (!IsClientDesignator(designator)) {
        result = 1;
    } else {
        p.name = std::string(name);
        p.hasName = !name.empty();
        lang::VariableArgument variable(designator);
        const lang::LangValue& value = variable.Value();
        p.kind = value.Kind();
        if (typeName && !typeName->empty()) {
            p.typeName = *typeName;
            p.hasTypeName = true;
        }
        if (lang::IsArrayKind(p.kind)) {
            p.isArray = true;
            const int32_t count = lang::GetArrayValueSize(value);
            // Language arrays are read here from element 1 up to and including count.
            for (int32_t i = 1; i <= count; ++i) p.items.push_back(ArrayElementSoapText(value, i));
        } else {
            p.text = SoapTextOf(value);
        }
        p.hasData = true;
        parameters.push_back(std::move(p));
    }
    // Without an error handler the code goes on after a bad name, so the parameters prepared
    // earlier are dropped too, and a later Call does not send a partial list.
    if (errorCode != 0 && !ClientErrorHandlingOn()) parameters.clear();
    return result;
}

// Call passes result as 1, and only the paths that count as success set it to 0. An early return
// therefore means failure unless it was set just before.
void SoapClient::ReadAnswer(HTTP& http, int32_t* result) {
    answerStatus = http.GetStatusCode();
    const std::string& body = http.GetBody();
    // A 200 without a body is a success that returned nothing, so it must leave before the parser
    // sees an empty message. A 500 without a body still goes on to the parser.
    if (answerStatus == 200 && !http.HasBody()) {
        *result = 0;
        return;
    }
    if (answerStatus == 200 || answerStatus == 500) {
        std::unique_ptr<SOAP_Handlers> parsed =
            ParseSoapMessage(reinterpret_cast<const uint8_t*>(body.data()), body.size());
        if (!parsed) return;
        // Either sign is enough: a fault may have a known kind without a string, or a string
        // without a known kind.
        const bool faultFound = parsed->faultKind != 0 || parsed->hasFaultString;
        // Does nothing unless the complex output bit is set, so the fault path below can call it
        // unconditionally.
        const auto keepXml = [&] {
            if (callMode & kComplexOutput)
                SetDocumentResult(ExtractBodyContent(reinterpret_cast<const uint8_t*>(body.data()), body.size()));
        };
        // A 200 that carries a fault skips this block and is handled below like a 500.
        if (answerStatus == 200 && !faultFound) {
            // The order of the three tests matters. Broken XML fails in every mode; then complex
            // output takes the raw body content, even with values the reader does not support;
            // only simple output needs the values and so fails on unsupported ones.
            if (parsed->errorState == kReadNotWellFormed) {
                ReportError(kSoapErrUnreadable, kKindXml, parsed->message.c_str());
                return;
            }
            if (callMode & kComplexOutput) {
                keepXml();
                *result = 0;
                return;
            }
            if (parsed->errorState == kReadUnsupported) {
                ReportError(kSoapErrUnreadable, kKindXml, parsed->message.c_str());
                return;
            }
            // Bounded twice, by kMostSoapValues and by the slots really present, since valueCount
            // is a separate number from the size of the vector.
            const int32_t count = std::min(parsed->valueCount, kMostSoapValues);
            for (int32_t i = 0; i < count && size_t(i) < parsed->values.size(); ++i) {
                const SoapValueSlot& slot = parsed->values[size_t(i)];
                SoapArgument r;
                r.name = slot.name;
                r.hasName = !slot.name.empty();
                r.kind = slot.kind;
                r.isArray = slot.isArray;
                r.text = slot.text;
                r.items = slot.items;
                // Tells an empty value from an absent one: a text slot counts as data when hasText
                // is set, even if the text is empty, and an array counts even without items.
                // GetResult refuses a result without data.
                r.hasData = slot.isArray || slot.hasText;
                results.push_back(std::move(r));
            }
            *result = 0;
            return;
        }
        // Reached by a 500 and by a 200 with a fault. When the message can't be read fully or
        // holds no fault, the body itself is the best explanation and goes out as the detail.
        if (parsed->errorState != kReadFine || !faultFound) {
            ReportError(kSoapErrHttp, kKindHttp, body);
            return;
        }
        // Has to come before the fault is reported, so that in complex mode the program can still
        // fetch the fault's XML as the document.
        keepXml();
        // Only a fault with a string sets hasFault and the kSoapErrFault code. One with a kind
        // alone is reported as an HTTP error with the body.
        if (parsed->hasFaultString) {
            faultKind = parsed->faultKind;
            faultText = parsed->faultString;
            hasFault = true;
            ReportError(kSoapErrFault, kKindFault, faultText);
        } else {
            ReportError(kSoapErrHttp, kKindHttp, body);
        }
        return;
    }
    if (answerStatus >= 301 && answerStatus <= 399) {
        // Redirections are not followed.
        std::string location;
        if (http.GetFieldValue("Location", &location)) ReportError(kSoapErrHttp, kKindRedirection, location);
        return;
    }
    // The remaining statuses are reported by their status line, such as "HTTP/1.1 404 Not Found".
    // A 300 ends here too, as the range above starts at 301.
    ReportError(kSoapErrHttp, kKindHttp, http.GetStatusLine());
}

// Sends one request and leaves its outcome in results, the document, the fault and the error
// fields; returns 0 on success, else 1. Parameters, header elements and credentials have to be
// prepared before it and serve for this call only, while timeout and soapVersion stay for later
// calls.
int32_t SoapClient::Call(std::string_view url, std::string_view action, std::string_view methodName,
                         std::string_view methodNamespace, int32_t mode) {
    SetReplyMode(mode);
    answerStatus = 0;
    ResetStatus();
    faultKind = 0;
    faultText.clear();
    hasFault = false;
    results.clear();
    int32_t result = 1;
    if (!IsValidSoapName(methodName)) {
        ReportError(kSoapErrArgument, kKindBadName, methodName);
    } else {
        const std::string quoted = "\"" + std::string(action) + "\"";
        // Version 0 is the SOAP 1.1 form, with the action in a quoted header of its own. Otherwise
        // the action is part of the content type: "urn:add" gives application/soap+xml;
        // action=urn:add, and an empty action leaves that part out.
        const std::string contentType = soapVersion == 0 ? std::string("text/xml; charset=utf-8")
                                        : action.empty() ? std::string("application/soap+xml")
                                                         : "application/soap+xml; action=" + std::string(action);
        Net_BufferPool chain;
        chain.AddBuffer(false);
        // A string_view need not end in a zero byte, which c_str below requires, hence the copy.
        const std::string target(url);
        HTTP http(target.c_str(), false, true, false, true, contentType.c_str());
        const uint16_t written = WriteSoapEnvelope(*this, methodName, methodNamespace, chain);
        // A nonzero answer means the envelope was not written, so nothing is sent.
        if (written != 0) {
            ReportError(kSoapErrConnection, kKindConnection, http.Host());
        } else {
            if (soapVersion == 0) http.AddField("SoapAction", quoted);
            if (hasCredentials) http.AddBasicAuthorization(userName.c_str(), password.c_str());
            // The request gets the address of the chain, not its bytes, so the chain has to live
            // until SendRequest has returned.
            http.SetBody(&chain);
            http.SetTimeout(timeout);
            http.SetAnswerCap(int64_t(TheWebSettings().maxRequestSize));
            const int32_t sent = http.SendRequest(kHttpPost);
            // Zero says only that an answer came back. Whether the service succeeded is for
            // ReadAnswer to decide from status and body.
            if (sent == 0) {
                ReadAnswer(http, &result);
            } else if (sent == kHttpAnswerTooBig) {
                ReportError(kSoapErrHttp, kKindHttp, "the answer is larger than the largest allowed");
            } else if (sent == kHttpBadAnswer) {
                ReportError(kSoapErrHttp, kKindHttp, "the answer is not HTTP");
            } else {
                ReportError(kSoapErrConnection, sent == -10021 ? kKindUnresolved : kKindConnection, http.Host());
            }
        }
    }
    // What was prepared for this call is spent, whatever its outcome.
    userName.clear();
    password.clear();
    hasCredentials = false;
    headerElements.reset();
    parameters.clear();
    return result;
}

// The variable's present kind decides: a BLOB takes the bytes as they are, and other kinds go
// through SoapTextToValue, whether or not blobBytes is set.
void SoapClient::StoreText(const lang::LangValue& designator, const std::string& text, bool blobBytes) {
    lang::VariableArgument variable(designator);
    lang::LangValue& value = variable.Value();
    if (value.Kind() == lang::kKindBlob || blobBytes) {
        if (value.Kind() == lang::kKindBlob) {
            const Handle bytes = NewClientTextHandle(text);
            // Checked before the old value is cleared, so a lack of memory leaves the variable's
            // BLOB as it was.
            if (!bytes) return ReportError(kSoapErrArgument, kKindValue);
            MakeClientBlob(value, bytes);
        } else {
            SoapTextToValue(std::string_view(text), value);
        }
    } else {
        SoapTextToValue(std::string_view(text), value);
    }
    // With a runtime error pending the test stops there and Write is not tried. Either failure
    // ends in the same reported error.
    if (lang::PendingRuntimeError() != 0 || !variable.Write()) ReportError(kSoapErrArgument, kKindValue);
}

void SoapClient::StoreArray(const lang::LangValue& designator, const SoapArgument& result) {
    int32_t n = 0;
    // Refused before the designator is opened, so a parameter is left untouched.
    if (lang::IsParameterDesignator(designator, &n)) return ReportError(kSoapErrArgument, kKindArrayToParameter);
    lang::VariableArgument variable(designator);
    lang::LangValue& array = variable.Value();
    // A variable that is already an array keeps its kind; one that is not becomes a text array.
    const uint8_t targetKind = lang::IsArrayKind(array.Kind()) ? array.Kind() : uint8_t(lang::kKindTextArray);
    // A string array keeps its element size.
    int16_t size = 0;
    if (targetKind == lang::kKindStringArray) {
        size = int16_t(lang::StringArrayElementSize(kClientLongestStringElement));
        // The element size is the first two bytes of the array's block. The block is checked to be
        // at least a header long, otherwise the default set above stays.
        const mac::HandleBytes block = mac::BytesOfHandle(array.HandleAt(lang::kOffArrayBlock));
        if (block.data && block.size >= lang::kStringArrayHeader) std::memcpy(&size, block.data, 2);
    }
    // The new array is built apart from the variable, so if it can't be created the old contents
    // are still there.
    lang::LangValue fresh = lang::UndefinedValue();
    if (!lang::NewArrayValueOfKind(fresh, targetKind, size)) return ReportError(kSoapErrArgument, kKindValue);
    const uint8_t elementKind = ElementKindOfClientResult(result.kind, targetKind);
    for (const std::string& item : result.items) {
        lang::LangValue element;
        MakeEmptyElementOfKind(elementKind, element);
        SoapTextToValue(std::string_view(item), element);
        const bool ok = lang::AppendValueToArray(fresh, element);
        lang::ClearValue(element);
        if (!ok) {
            ReportError(kSoapErrArgument, kKindValue);
            // Stops at the first item that can't be appended. The items before it are still stored
            // below, with the error already reported.
            break;
        }
    }
    lang::ClearValue(array);
    array = fresh;
    if (!variable.Write()) {
        lang::ClearValue(array);
        ReportError(kSoapErrArgument, kKindValue);
    }
}

// Looks in a fixed order: a fault outside complex mode, then the raw document in complex mode,
// then the results by name. Only the last case uses the name.
void SoapClient::GetResult(const lang::LangValue& designator, const std::string* name, bool clear) {
    ResetStatus();
    if (hasFault && !(callMode & kComplexOutput)) {
        // ResetStatus has just cleared the code. Setting it again lets GetInfo answer about the
        // fault, without reporting the same error a second time.
        errorCode = kSoapErrFault;
    } else if (callMode & kComplexOutput) {
        StoreText(designator, ClientHandleText(documentResult), true);
    } else {
        const SoapArgument* found = nullptr;
        for (const SoapArgument& r : results) {
            // No name, or an empty one, takes the first result in the order of the answer.
            if (!name || name->empty()) {
                found = &r;
                break;
            }
            std::string lower = *name;
            // Only the name asked for is lowered, so "Total" finds a result held as "total". The
            // names in results have to be in lower case already to match.
            for (char& c : lower) c = char(std::tolower(uint8_t(c)));
            if (r.name == lower) {
                found = &r;
                break;
            }
        }
        if (!found || !found->hasData) {
            ReportError(kSoapErrArgument, kKindNoSuchResult, name ? *name : std::string());
        } else if (found->isArray) {
            StoreArray(designator, *found);
        } else if (found->kind == lang::kKindBlob) {
            const Handle text = NewClientTextHandle(found->text);
            // Base64 text and decoded bytes are two handles, both owned here. The text goes right
            // after decoding and the bytes once StoreText has worked from a copy of them.
            const Handle bytes = text ? DecodeBase64(text) : Handle(0);
            if (text) mac::DisposeHandle(text);
            if (!bytes) {
                ReportError(kSoapErrArgument, kKindValue);
            } else {
                StoreText(designator, ClientHandleText(bytes), true);
                mac::DisposeHandle(bytes);
            }
        } else {
            StoreText(designator, found->text, false);
        }
    }
    // Runs whether or not a value was stored. The document is not dropped, so in complex mode it
    // can be fetched again.
    if (clear) {
        faultKind = 0;
        faultText.clear();
        hasFault = false;
        results.clear();
    }
}

std::string SoapClient::GetInfo(int32_t kind) const {
    switch (kind) {
        case 0: return std::to_string(errorCode);
        // A fault gives the service's own text, other errors the text collected in errorText.
        case 1: return errorCode == kSoapErrFault ? faultText : ClientHandleText(errorText);
        case 2: return std::to_string(answerStatus);
        case 3: {
            if (errorCode != kSoapErrFault) return {};
            static constexpr const char* kNames[] = {"",
                                                     "Version Mismatch",
                                                     "Must Understand",
                                                     "Client Fault",
                                                     "Server Fault",
                                                     "Unknown Encoding"};
            // The range check guards the table: kind 3 gives "Client Fault", and a fault of
            // unknown kind gives an empty text.
            return faultKind >= 1 && faultKind <= 5 ? kNames[faultKind] : "";
        }
        default: return {};
    }
}

// The old pair is forgotten first, so an empty user name serves to withdraw credentials, whatever
// the password.
void SoapClient::SetAuthentication(std::string_view user, std::string_view pass) {
    userName.clear();
    password.clear();
    hasCredentials = false;
    if (user.empty()) return;
    userName = std::string(user);
    password = std::string(pass);
    hasCredentials = true;
}

void SoapClient::AddHeaderElement(std::string_view reference) {
    // Call resets the list to null, so it has to be made again for the first element of each call.
    if (!headerElements) headerElements = std::make_unique<std::vector<std::string>>();
    headerElements->emplace_back(reference);
}

// The client is lent and stays valid until the process is released. Without a process record the
// serial is 0, and callers in that state share one client. With create unset, null means that this
// process has none yet.
SoapClient* CurrentSoapClient(bool create) {
    const taskuser* record = CurrentProcessRecord();
    const uint32_t serial = record ? record->serial : 0;
    auto& clients = SoapClients();
    const auto it = clients.find(serial);
    if (it != clients.end()) return it->second.get();
    if (!create) return nullptr;
    return clients.emplace(serial, std::make_unique<SoapClient>()).first->second.get();
}

// Destroys the client with its handles, so pointers from CurrentSoapClient for this process end
// here. A process without a client is no error.
void ReleaseProcessSoapClient(const taskuser& record) { SoapClients().erase(record.serial); }

namespace {

// Every command first needs the XML library.
bool ClientLibraryReady() {
    if (xml::XMLLibraryLoaded()) return true;
    ReportXmlError(kClientNoLibraryItem, kClientErrNoXmlLibrary, nullptr, 0);
    lang::SetOK(false);
    return false;
}

// An argument that was not passed reads as empty, so commands can ask for trailing optional ones
// without checking the count.
std::string ClientStringArgument(const lang::CommandCall& call, int16_t n) {
    if (n > call.argumentCount) return {};
    uint8_t p[lang::kPascalBufferSize] = {};
    lang::GetStringArgument(call, n, p);
    return PascalText(p);
}

void SetParameterCommand(lang::CommandCall& call) {
    if (!ClientLibraryReady()) return;
    SoapClient* client = CurrentSoapClient(true);
    const lang::LangValue* designator = lang::CommandArgument(call, 2);
    if (!client || !designator) return;
    const std::string name = ClientStringArgument(call, 1);
    const bool typed = call.argumentCount >= 3;
    const std::string type = typed ? ClientStringArgument(call, 3) : std::string();
    client->AddParameter(name, *designator, typed ? &type : nullptr);
}

void CallCommand(lang::CommandCall& call) {
    if (!ClientLibraryReady()) return;
    SoapClient* client = CurrentSoapClient(true);
    if (!client) return;
    int32_t mode = 0;
    lang::GetOptionalLongParameter(call, 5, mode);
    // The temporary strings live until the full expression ends, so the string_views that Call
    // receives stay valid throughout.
    const int32_t r = client->Call(ClientStringArgument(call, 1), ClientStringArgument(call, 2), ClientStringArgument(call, 3),
                                   ClientStringArgument(call, 4), mode);
    // Sets OK from the outcome as a whole, so failures that ended without an error report also
    // leave it false.
    lang::SetOK(r == 0);
}

void GetResultCommand(lang::CommandCall& call) {
    if (!ClientLibraryReady()) return;
    // Does not create a client: without one there is no answer to read, and the variable is left
    // alone.
    SoapClient* client = CurrentSoapClient(false);
    const lang::LangValue* designator = lang::CommandArgument(call, 1);
    if (!client || !designator) return;
    const bool named = call.argumentCount >= 2 && !lang::IsMarkerArgument(call, 2);
    const std::string name = named ? ClientStringArgument(call, 2) : std::string();
    // Without a name the results are cleared after this read. With one they are kept for further
    // reads, unless the marker follows as third argument: (v) and (v; marker) clear, (v; "total")
    // keeps, (v; "total"; marker) clears.
    const bool clear = !named || (call.argumentCount >= 3 && lang::IsMarkerArgument(call, 3));
    client->GetResult(*designator, named ? &name : nullptr, clear);
}

void InfoCommand(lang::CommandCall& call) {
    if (!ClientLibraryReady()) return;
    SoapClient* client = CurrentSoapClient(true);
    if (!client) return;
    lang::ReturnTextResult(call, client->GetInfo(lang::GetLongParameter(call, 1)));
}

void AuthenticateCommand(lang::CommandCall& call) {
    if (!ClientLibraryReady()) return;
    SoapClient* client = CurrentSoapClient(true);
    if (!client) return;
    client->SetAuthentication(ClientStringArgument(call, 1), ClientStringArgument(call, 2));
}

void OptionCommand(lang::CommandCall& call) {
    if (!ClientLibraryReady()) return;
    SoapClient* client = CurrentSoapClient(true);
    if (!client || call.argumentCount < 2) return;
    // Timeout and version overwrite the previous value, while header elements add up until the
    // next call. Other selectors are ignored.
    switch (lang::GetLongParameter(call, 1)) {
        case kOptionTimeout: client->timeout = lang::GetLongParameter(call, 2); return;
        case kOptionHeaderElement: client->AddHeaderElement(ClientStringArgument(call, 2)); return;
        case kOptionSoapVersion: client->soapVersion = lang::GetLongParameter(call, 2); return;
        default: return;
    }
}

}  // namespace

std::span<const lang::CommandBodyEntry> SoapClientCommandBodies() {
    // Static, because the returned span only points at the table and must stay valid after the
    // function returns.
    static constexpr lang::CommandBodyEntry kBodies[] = {
        {kSetWebServiceParameterCommand, SetParameterCommand}, {kCallWebServiceCommand, CallCommand},
        {kGetWebServiceResultCommand, GetResultCommand},       {kWebServiceInfoCommand, InfoCommand},
        {kAuthenticateWebServiceCommand, AuthenticateCommand}, {kSetWebServiceOptionCommand, OptionCommand},
    };
    return kBodies;
}

}  // namespace web
