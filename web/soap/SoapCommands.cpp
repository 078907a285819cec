// The SOAP commands of the server side (see SoapCommands.h).
#include "web/soap/SoapCommands.h"

#include <algorithm>

#include "language/commands/DeclarationCommands.h"
#include "language/commands/VariableArguments.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/CommandArguments.h"
#include "web/WebProcess.h"
#include "web/soap/PublishedMethods.h"
#include "web/soap/SoapReader.h"
#include "web/soap/SoapValues.h"
#include "xml/XmlLibraries.h"

namespace web {

namespace {

constexpr int16_t kNoLibraryItem = 3;
constexpr int32_t kErrNoXmlLibrary = 9932;
constexpr size_t kMostInfoText = 255;

// The type declaration command of a scalar type; 0 for any other.
int16_t DeclarationCommandOf(int32_t type) {
    switch (type) {
        case lang::kKindLongint:
        case lang::kKindInteger: return 282;
        case lang::kKindText: return 284;
        case lang::kKindReal: return 285;
        case lang::kKindBoolean: return 305;
        case lang::kKindTime: return 306;
        case lang::kKindDate: return 307;
        case lang::kKindBlob: return 604;
        default: return 0;
    }
}

int32_t SelectorOf(const lang::LangValue* a) {
    if (!a) return 0;
    switch (a->Kind()) {
        case lang::kKindLongint:
        case lang::kKindTime: return a->I32(lang::kOffPayload);
        case lang::kKindInteger: return a->I16(lang::kOffPayload);
        default: return lang::RoundedLongOf(lang::ValueAsReal(*a));
    }
}

}  // namespace

void SoapDeclarationCommand(lang::CommandCall& call) {
    // Running the declaration types its variable as the type declarations
    // do (an array it names becomes one of its kind when it is none yet),
    // so that an output goes out with the declared type.
    lang::LangValue* designator = lang::CommandArgument(call, 1);
    const int32_t type = SelectorOf(lang::CommandArgument(call, 2));
    if (!designator) return;
    const int16_t declaration = DeclarationCommandOf(type);
    if (declaration != 0) {
        lang::LangValue* arguments[] = {designator};
        lang::CommandCall declare = call;
        declare.commandNumber = declaration;
        declare.arguments = arguments;
        declare.argumentCount = 1;
        lang::DeclareTypeCommand(declare);
        return;
    }
    if (!IsSoapArrayType(uint8_t(type)) || !lang::IsVariableDesignator(*designator)) return;
    lang::VariableArgument variable(*designator);
    if (lang::PendingRuntimeError() != 0 || variable.IsElement() || lang::IsArrayKind(variable.Value().Kind())) return;
    lang::ClearValue(variable.Value());
    const int16_t elementSize = type == lang::kKindStringArray ? int16_t(lang::StringArrayElementSize(255)) : 0;
    if (lang::NewArrayValueOfKind(variable.Value(), uint8_t(type), elementSize)) variable.Write();
}

void SoapRequestInfoCommand(lang::CommandCall& call) {
    if (!xml::XMLLibraryLoaded()) {
        ReportXmlError(kNoLibraryItem, kErrNoXmlLibrary, nullptr, 0);
        lang::SetOK(false);
        return;
    }
    const int32_t selector = SelectorOf(lang::CommandArgument(call, 1));
    const WebProcessState* p = CurrentWebProcess();
    const SOAP_Handlers* request = p ? p->soapRequest : nullptr;
    if (!request) {
        // Outside a SOAP call there is nothing to tell.
        lang::ReturnTextResult(call, {});
        return;
    }
    switch (selector) {
        case kSoapInfoMethodName:
            lang::ReturnTextResult(call, std::string_view(request->methodName).substr(0, kMostInfoText));
            return;
        case kSoapInfoEmpty: lang::ReturnTextResult(call, {}); return;
        case kSoapInfoAction: {
            std::string action;
            if (p->context) p->context->GetRequestField("SOAPAction", &action);
            lang::ReturnTextResult(call, std::string_view(action).substr(0, kMostInfoText));
            return;
        }
        default: return;
    }
}

std::span<const lang::CommandBodyEntry> SoapCommandBodies() {
    static constexpr lang::CommandBodyEntry kBodies[] = {
        {kSoapDeclarationCommand, SoapDeclarationCommand},
        {kSoapRequestInfoCommand, SoapRequestInfoCommand},
    };
    return kBodies;
}

}  // namespace web
