// The SOAP server's request handling (see SoapServer.h).
#include "web/soap/SoapServer.h"

#include <algorithm>
#include <cstring>

#include "engine/process/Scheduler.h"
#include "language/interpreter/Interpreter.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/ArrayValues.h"
#include "language/values/LangValueOps.h"
#include "language/values/VQ7Variables.h"
#include "web/WebLanguage.h"
#include "web/WebMethods.h"
#include "web/WebSettings.h"
#include "xml/XmlLibraries.h"
#include "web/soap/PublishedMethods.h"
#include "web/soap/SoapEnvelopes.h"
#include "web/soap/SoapReader.h"
#include "web/soap/SoapValues.h"

namespace web {

namespace {

// Answers one SOAP request on a web connection. ServeSoapRequest drives it: HandleSoapRequest
// reads the body, checks it and parses it, and CallPublishedMethod looks up the method and runs it
// through its URL. RunSoapMethod finds the parsed request in p.soapRequest, binds its values to
// parameters and variables, and leaves the result or error in that same request, from which the
// response or fault is then chosen. A composed answer waits in p.response until ServeSoapRequest
// sends it. EmptyProcessVariables separately resets the current process's variables while keeping
// their kinds.
constexpr char kSoapUrl[] = "/Q7SOAP";
constexpr char kMethodUrl[] = "/Q7SOAP/";
constexpr int16_t kLongestStringArrayElement = 255;

// A value of that kind holding nothing: 0, the empty text, the null date.
void MakeEmptyOfKind(uint8_t kind, lang::LangValue& v) {
    // The old content is dropped without being freed here, so callers pass a fresh value or one
    // they have cleared.
    v.MakeUndefined();
    switch (kind) {
        case lang::kKindReal: lang::SetValueToReal(v, 0); return;
        case lang::kKindLongint: lang::SetValueToLongint(v, 0); return;
        case lang::kKindBoolean: lang::SetValueToBoolean(v, false); return;
        case lang::kKindInteger:
        case lang::kKindText:
        case lang::kKindDate:
        case lang::kKindTime:
        case lang::kKindAlpha: v.SetKind(kind); return;
        case lang::kKindString: {
            static const uint8_t kEmpty[1] = {0};
            lang::SetValueToString(v, uint8_t(kLongestStringArrayElement), kEmpty);
            return;
        }
        case lang::kKindBlob:
            v.SetKind(lang::kKindBlob);
            // An empty BLOB gets a real handle of size zero, not a null one.
            v.SetHandleAt(lang::kOffBlockHandle, mac::NewHandle(0));
            return;
        // A kind not listed, such as a pointer or an array, leaves the value undefined.
        default: return;
    }
}

Handle SoapTextHandle(std::string_view text) {
    const Handle h = mac::NewHandle(int32_t(text.size()));
    if (h != 0 && !text.empty()) std::memcpy(mac::HandleData(h), text.data(), text.size());
    return h;
}

// A scalar parameter's text into its target: Base64 decoded first (a BLOB
// receives the bytes, any other target their text; nothing when the text
// does not decode).
void StoreScalar(const SoapValueSlot& parameter, lang::LangValue& target) {
    if (parameter.kind != lang::kKindBlob) {
        SoapTextToValue(std::string_view(parameter.text), target);
        return;
    }
    const Handle text = SoapTextHandle(parameter.text);
    const Handle bytes = text ? DecodeBase64(text) : Handle(0);
    // The encoded text is needed only for decoding, so it is freed before the result is tested and
    // neither outcome leaks it.
    if (text) mac::DisposeHandle(text);
    // On failure the target keeps what it held: the empty value the caller made for it, or the
    // variable's earlier value when its kind already matched.
    if (bytes == 0) return;
    if (target.Kind() == lang::kKindBlob) {
        lang::ClearValue(target);
        target.MakeUndefined();
        target.SetKind(lang::kKindBlob);
        target.SetI32(lang::kOffBlockSize, mac::GetHandleSize(bytes));
        // The target now owns the decoded handle, which is why this path returns before the
        // dispose below.
        target.SetHandleAt(lang::kOffBlockHandle, bytes);
        return;
    }
    // Reached when the message sends Base64 for an argument declared as another kind, for example
    // Text. The bytes are only read here, so the handle is still ours to free.
    SoapTextToValue(bytes, target);
    mac::DisposeHandle(bytes);
}

// An array parameter's items appended to the argument's array variable.
void AppendArrayItems(const ProcInfoArgument& argument, const SoapValueSlot& parameter) {
    const std::string name = argument.GetVariableName();
    lang::LangValue array = ReadVariableNamed(name);
    if (!lang::IsArrayKind(array.Kind())) {
        // A variable that does not exist yet becomes the declared array, so
        // that the first call of a process receives its items too; one of
        // another kind is left as it is.
        if (array.Kind() != lang::kKindUndefined || !IsSoapArrayType(argument.Type())) return;
        // Only string arrays need an element size, worked out for the longest string of 255
        // characters; other kinds pass 0.
        const int16_t size = argument.Type() == lang::kKindStringArray
                                 ? int16_t(lang::StringArrayElementSize(kLongestStringArrayElement))
                                 : int16_t(0);
        if (!lang::NewArrayValueOfKind(array, argument.Type(), size)) return;
    }
    // The element kind comes from the published declaration, not from the kind of array the
    // variable holds.
    const uint8_t elementKind = ArrayElementType(argument.Type());
    for (int32_t j = 0; j < parameter.count; ++j) {
        lang::LangValue element;
        MakeEmptyOfKind(elementKind, element);
        // An index past the items held is read as empty text: with a count of 3 and two items, the
        // third element is appended from "".
        SoapTextToValue(size_t(j) < parameter.items.size() ? std::string_view(parameter.items[size_t(j)])
                                                          : std::string_view(),
                        element);
        lang::AppendValueToArray(array, element);
        lang::ClearValue(element);
    }
    // A run-time error still pending after the appends is dropped here, ahead of the write.
    lang::ClearPendingRuntimeError();
    // A successful write hands the array over to the variable; only a refused one leaves it to be
    // freed here.
    if (!WriteVariableNamed(name, array)) lang::ClearValue(array);
}

// The variable a pointer result designates, by the name its argument
// would keep ("<>" interprocess, "$" local); empty for a field pointer.
std::string PointerTargetName(const lang::LangValue& result) {
    const Handle record = result.HandleAt(lang::kOffPayload);
    // The size is tested before any field is read, so a short or absent record gives an empty
    // name.
    if (record == 0 || mac::GetHandleSize(record) < lang::kPointerRecordSize) return {};
    const uint8_t* r = mac::HandleData(record);
    if (r[lang::kOffPtrKind] == 0) return {};
    const uint8_t* name = r + lang::kOffPtrName;
    // The name is stored with its length in the first byte. The length is cut to the room in the
    // field, so a larger count cannot read past it. A local variable with length 5 and "Total"
    // comes back as "$Total".
    const size_t n = std::min<size_t>(name[0], lang::kPtrNameSize - 1);
    if (n == 0) return {};
    const std::string text(reinterpret_cast<const char*>(name + 1), n);
    switch (r[lang::kOffPtrScope]) {
        case lang::kScopeInterprocess: return "<>" + text;
        case lang::kScopeLocal: return "$" + text;
        default: return text;
    }
}

}  // namespace

// Matches values to declared arguments by name, so their order in the message does not matter. An
// argument with a parameter number of 0 or more goes into the slot of that number; a negative
// number means a process variable, which is read, changed and written back. Slots stay owned by
// the caller.
void BindSoapParameters(ProcInfoCell& cell, const SOAP_Handlers& request, std::vector<lang::LangValue>& slots) {
    const int32_t count = std::min(request.valueCount, kMostSoapValues);
    for (int32_t i = 0; i < count; ++i) {
        const SoapValueSlot& parameter = request.values[size_t(i)];
        ProcInfoArgument* argument = cell.FindInputArgument(parameter.name);
        // A value the method does not declare is ignored, and a declared argument the message
        // omits leaves its slot undefined.
        if (!argument) continue;
        if (parameter.isArray) {
            // Arrays are delivered through variables only, so one declared as a numbered parameter
            // is passed over.
            if (argument->ParameterNumber() >= 0) continue;
            AppendArrayItems(*argument, parameter);
            continue;
        }
        // The reverse mismatch, a scalar sent for an argument declared as an array, is passed over
        // as well.
        if (IsSoapArrayType(argument->Type())) continue;
        const int16_t n = argument->ParameterNumber();
        // A number beyond the method's parameter count has no slot: with two parameters there are
        // slots 0 to 2, and number 3 is skipped.
        if (n >= 0 && size_t(n) >= slots.size()) continue;
        const std::string name = argument->GetVariableName();
        lang::LangValue variable = n >= 0 ? lang::UndefinedValue() : ReadVariableNamed(name);
        lang::LangValue& target = n >= 0 ? slots[size_t(n)] : variable;
        // The target takes the declared kind before the text is stored, so the declaration decides
        // the kind and not the xsi:type in the message.
        if (target.Kind() != argument->Type()) {
            lang::ClearValue(target);
            MakeEmptyOfKind(argument->Type(), target);
        }
        StoreScalar(parameter, target);
        // As with arrays, a value the variable did not take is freed here. Slot values are left
        // for RunSoapMethod to place or free.
        if (n < 0 && !WriteVariableNamed(name, target)) lang::ClearValue(target);
    }
}

// Runs the method with the parsed request's values. It needs p.soapRequest set, which
// CallPublishedMethod does just around its RunMethodForUrl call.
int16_t RunSoapMethod(WebProcessState& p, int16_t methodNumber) {
    SOAP_Handlers& request = *p.soapRequest;
    ProcInfoCell* cell = request.publishedMethod;
    const int16_t n = cell ? cell->GetParameterCount() : int16_t(0);
    // One slot more than the parameters lets parameter 1 sit at index 1. Slot 0 is never passed to
    // the method and is cleared further down.
    std::vector<lang::LangValue> slots(size_t(n) + 1, lang::UndefinedValue());
    if (cell) BindSoapParameters(*cell, request, slots);
    const Handle parameters = lang::NewParameterArrayFor(n);
    if (parameters == 0) {
        // Returning before callRan is set makes CallPublishedMethod answer with a server fault
        // instead of a result.
        for (lang::LangValue& v : slots) lang::ClearValue(v);
        return int16_t(mac::memFullErr);
    }
    // A placed value belongs to the parameter array from then on; one that could not be placed is
    // still ours to free.
    for (int16_t i = 1; i <= n; ++i)
        if (!lang::PlaceParameter(parameters, i, slots[size_t(i)])) lang::ClearValue(slots[size_t(i)]);
    lang::ClearValue(slots[0]);
    lang::LangValue result = lang::UndefinedValue();
    const int16_t error = RunProjectMethodOver(methodNumber, parameters, n, result);
    // This flag separates a method that ran and failed, whose error text is reported, from one
    // that was never reached.
    request.callRan = true;
    request.callError = error;
    lang::ClearValue(request.callResult);
    request.callResult = lang::UndefinedValue();
    request.callPointerName.clear();
    // The name has to be taken out while the pointer value still exists, since the pointer itself
    // is cleared just below.
    if (error == 0 && result.Kind() == lang::kKindPointer) request.callPointerName = PointerTargetName(result);
    if (error == 0 && result.Kind() != lang::kKindPointer) {
        // Ownership of the result passes to the request, so it is not cleared here.
        request.callResult = result;
    } else {
        lang::ClearValue(result);
    }
    return error;
}

// Returns the announced content length even when the body was not read, so the caller can tell an
// oversized request from an empty one.
int64_t ReadSoapRequestBody(WebProcessState& p, int32_t* error) {
    VWebContext& c = *p.context;
    *error = 0;
    const int64_t size = c.contentLength;
    if (size >= 1 && size < int64_t(TheWebSettings().maxRequestSize)) {
        // ReadRequestData delivers into p.request, so the request text already there is set aside,
        // the body is moved to the context, and the text is put back.
        const std::string kept = std::move(p.request);
        *error = ReadRequestData(p, "\r\n", size, TheWebSettings().keepAliveTimeout);
        c.body = std::move(p.request);
        p.request = kept;
        // After a failed read the position in the stream is unknown, so the connection is not kept
        // for another request.
        if (*error != 0) c.keepAliveAsked = false;
    } else if (size != 0) {
        // A body left unread puts the connection out of step.
        c.keepAliveAsked = false;
    }
    return size;
}

void CallPublishedMethod(WebProcessState& p, SOAP_Handlers& request) {
    if (request.methodName.empty()) return SendSoapFault(p, &request, kFaultClient, "Bad Request.");
    ProcInfoManager* manager = TheProcInfoManager();
    ProcInfoCell* cell = manager ? manager->FindByName(request.methodName) : nullptr;
    if (!cell) return SendSoapFault(p, &request, kFaultClient, kSoapNotPublished);
    // RunSoapMethod takes the parameter declarations from here, so this must be set before the
    // method is run.
    request.publishedMethod = cell;
    // A method element named add gives the URL "/Q7SOAP/add".
    const std::string url = kMethodUrl + request.methodName;
    p.soapRequest = &request;
    std::string comment;
    const int16_t refused = RunMethodForUrl(p, url, &comment);
    // The request belongs to HandleSoapRequest and dies with it, so the process must not keep
    // pointing at it.
    p.soapRequest = nullptr;
    // Tested before the other outcomes, because a pending authentication is answered with a plain
    // HTTP status and no SOAP fault. With both a user name and a password given the answer is 403;
    // if either is empty it is 401. Anything composed so far is discarded.
    if (p.authPending) {
        VWebContext& c = *p.context;
        const bool credentials = !c.GetUserName().empty() && !c.GetPassword().empty();
        p.response.clear();
        WriteStatusAndHeaders(p.response, 0, credentials ? 403 : 401, nullptr, 0, nullptr, p.context.get());
        return;
    }
    // A refusal counts only if the method did not run; once it has run, its own error or result
    // decides the answer. The comment filled in by RunMethodForUrl, when there is one, becomes the
    // fault text.
    if (refused != 0 && !request.callRan) {
        if (comment.empty()) return SendSoapFault(p, &request, kFaultServer, "A problem occurred while calling the remote method.");
        return SendSoapFault(p, &request, kFaultServer, comment);
    }
    if (!request.callRan) return SendSoapFault(p, &request, kFaultServer, "A problem occurred while calling the remote method.");
    if (request.callError != 0) return SendSoapFault(p, &request, kFaultServer, RuntimeErrorMessage(request.callError));
    // A fault the method set itself takes the place of its result, even though it ended without an
    // error.
    if (const std::string* text = request.GetReplyFaultText())
        return SendSoapFault(p, &request, request.GetReplyFaultCode(), *text);
    // For a pointer result callResult is undefined, so the pointer kind is passed by hand with the
    // target's name. A field pointer has no name and is therefore sent with the undefined kind.
    SendSoapResponse(p, request, request.callPointerName.empty() ? request.callResult.Kind() : uint8_t(lang::kKindPointer),
                     request.callResult, request.callPointerName, TheWebSettings().soapNamespace);
}

// Returns 0 on all its paths; failures reach the client as faults, and a read error is also handed
// back through readError.
int16_t HandleSoapRequest(WebProcessState& p, int32_t* readError) {
    VWebContext& c = *p.context;
    const int64_t size = ReadSoapRequestBody(p, readError);
    if (*readError != 0) {
        SendSoapFault(p, nullptr, kFaultServer, "Connection Problem.");
        return 0;
    }
    // Tested before the empty-body check: an oversized body was left unread, so c.body is empty
    // and the client would otherwise be told that no XML was provided.
    if (size >= int64_t(TheWebSettings().maxRequestSize)) {
        SendSoapFault(p, nullptr, kFaultClient, kSoapRequestTooBig);
        return 0;
    }
    if (size <= 0 || c.body.empty()) {
        SendSoapFault(p, nullptr, kFaultClient, "No XML was provided.");
        return 0;
    }
    // Nothing is parsed without the parser library.
    if (!xml::XMLLibraryLoaded()) {
        SendSoapFault(p, nullptr, kFaultServer, "Xerces dll not loaded.");
        return 0;
    }
    std::unique_ptr<SOAP_Handlers> request =
        ParseSoapMessage(reinterpret_cast<const uint8_t*>(c.body.data()), c.body.size());
    if (!request) {
        SendSoapFault(p, nullptr, kFaultServer, "Out Of Memory.");
        return 0;
    }
    if (request->errorState != kReadFine) {
        SendSoapFault(p, nullptr, kFaultClient, request->message);
        return 0;
    }
    // Tested after parsing, so a malformed message gets its parse error even while the SOAP
    // service is switched off.
    if (TheWebSettings().soapOn == 0) {
        SendSoapFault(p, request.get(), kFaultServer, kSoapNotActivated);
        return 0;
    }
    if (c.path.empty()) {
        SendSoapFault(p, request.get(), kFaultClient, "Bad Url.");
        return 0;
    }
    // Only the start of the path is compared. The method to call comes from the message's Body,
    // not from the rest of the path.
    if (c.path.compare(0, std::strlen(kSoapUrl), kSoapUrl) != 0) {
        SendSoapFault(p, request.get(), kFaultClient, kSoapUrlPrefix);
        return 0;
    }
    CallPublishedMethod(p, *request);
    return 0;
}

int16_t ServeSoapRequest(WebProcessState& p) {
    int32_t readError = 0;
    HandleSoapRequest(p, &readError);
    if (!p.answerSent && !p.response.empty()) {
        // Sent as composed: the body is UTF-8 already.
        SendDataInBlocks(p, p.response);
    }
    // Done whether or not something was sent, so that the request counts as answered and neither
    // the old response nor the pending authentication carries over.
    p.response.clear();
    p.answerSent = true;
    p.authPending = false;
    return 0;
}

// Gives each defined variable of the current process an empty value of its own kind: a Longint of
// 42 becomes 0, and an array becomes a new one of the same kind.
void EmptyProcessVariables() {
    lang::VQ7Variables* table = lang::ProcessVariablesOf(CurrentProcessRecord());
    if (!table) return;
    // Table positions start at 1, so the last one equals the count.
    for (uint32_t position = 1; position <= table->Count(); ++position) {
        const Handle record = table->RecordAt(position);
        uint8_t name[lang::kVarNameSize] = {};
        lang::GetVariableRecordName(record, name);
        lang::LangValue value = lang::UndefinedValue();
        if (!lang::ReadTableVariable(table, name, &value, nullptr, nullptr, nullptr)) continue;
        const uint8_t kind = value.Kind();
        if (kind == lang::kKindUndefined) continue;
        lang::LangValue empty = lang::UndefinedValue();
        if (lang::IsArrayKind(kind)) {
            // A string array keeps the element size it was made with.
            int16_t elementSize = 0;
            const Handle block = value.HandleAt(lang::kOffArrayBlock);
            // The element size sits in the first two bytes of the array's block, hence the size
            // test before the copy.
            if (kind == lang::kKindStringArray && block != 0 && mac::GetHandleSize(block) >= 2)
                std::memcpy(&elementSize, mac::HandleData(block), 2);
            if (!lang::NewArrayValueOfKind(empty, kind, elementSize)) continue;
        } else {
            MakeEmptyOfKind(kind, empty);
        }
        // The record takes the empty value before the old one is freed.
        if (!lang::StoreVariableValue(record, &empty, true, nullptr, nullptr)) {
            // The record still holds its old value here, so only the new empty one is freed.
            lang::ClearValue(empty);
            continue;
        }
        lang::ClearValue(value);
    }
}

}  // namespace web
