// The DOM parse error handler and the resource resolver (see DomErrors.h).
#include "xml/commands/DomErrors.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <cstring>

#include "engine/core/ResourceStrings.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/values/CommandArguments.h"
#include "xml/XmlParserMemory.h"
#include "xml/commands/XmlReferences.h"
#include "xml/commands/XmlValues.h"

namespace xmlcmd {

namespace {

constexpr int16_t kPlaceWordsList = 440;
constexpr int16_t kLineWordItem = 9, kColumnWordItem = 14;

std::string Word(int16_t item) {
    uint8_t text[256] = {};
    GetResourceString(text, kPlaceWordsList, item);
    return std::string(reinterpret_cast<const char*>(text + 1), text[0]);
}

xc::DOMLSInput* EmptyInput() {
    static const XMLByte kNothing[1] = {0};
    auto* inner = new xc::MemBufInputSource(kNothing, 0, "Nothing", false);
    return new xc::Wrapper4InputSource(inner, true);
}

}  // namespace

xc::SecurityManager& EntityExpansionBound() {
    static xc::SecurityManager manager;
    manager.setEntityExpansionLimit(kEntityExpansionLimit);
    return manager;
}

std::string FormatSAXParseError(const XMLCh*, int32_t line, int32_t column, const XMLCh* message) {
    std::string out = XmlToMac(message);
    out += " : " + Word(kLineWordItem) + " " + std::to_string(int16_t(line)) + "," + Word(kColumnWordItem) + " " +
           std::to_string(int16_t(column)) + ".";
    return out;
}

bool DOMQ7ImplErrorHandler::handleError(const xc::DOMError& error) {
    const xc::DOMLocator* where = error.getLocation();
    lastMessage = error.getMessage() ? error.getMessage() : u"";
    lastLine = where ? int32_t(where->getLineNumber()) : 0;
    lastColumn = where ? int32_t(where->getColumnNumber()) : 0;
    hadProblem = 1;
    const auto severity = error.getSeverity();
    if (severity != xc::DOMError::DOM_SEVERITY_ERROR && severity != xc::DOMError::DOM_SEVERITY_FATAL_ERROR)
        return true;
    if (!reported) {
        reported = true;
        const std::string text = FormatSAXParseError(nullptr, lastLine, lastColumn, lastMessage.c_str());
        ReportXmlError(1, kXmlParseErrorCode, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    lang::SetOK(false);
    // A validity error lets the parse run to its end (the document is
    // dropped all the same): a parse stopped there leaves the library's
    // external DTD behind. A fatal error stops it.
    return severity == xc::DOMError::DOM_SEVERITY_ERROR;
}

void DOMQ7ImplErrorHandler::ReportFailure(const XMLCh* message) {
    hadProblem = 1;
    if (message) lastMessage = message;
    if (!reported) {
        reported = true;
        const std::string text = FormatSAXParseError(nullptr, lastLine, lastColumn, lastMessage.c_str());
        ReportXmlError(1, kXmlParseErrorCode, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    }
    lang::SetOK(false);
}

DTDRedirectHandlers::~DTDRedirectHandlers() {
    fAnswers.clear();
    if (dtdBytes) mac::DisposeHandle(dtdBytes);
}

xc::DOMLSInput* DTDRedirectHandlers::resolveResource(const XMLCh*, const XMLCh*, const XMLCh*, const XMLCh*,
                                                     const XMLCh*) {
    // Nothing to answer with: with the library's own resolution off, what
    // the document names outside is not read and the parse fails there.
    if (dtd.empty()) return nullptr;
    if (dtd.find(u"<?xml") != std::u16string::npos) {
        const std::string bytes = XmlToMac(dtd);
        if (dtdBytes) mac::DisposeHandle(dtdBytes);
        dtdBytes = mac::NewHandle(int32_t(bytes.size()));
        if (!dtdBytes) return EmptyInput();
        if (!bytes.empty()) std::memcpy(mac::HandleData(dtdBytes), bytes.data(), bytes.size());
        return Keep(xml::MakeBlobInputSource(dtdBytes));
    }
    bool exists = false;
    const std::u16string location = ResolveXMLLocation(dtd, nullptr);
    (void)exists;
    return Keep(xml::MakeInputSource(location));
}

xc::DOMLSInput* DTDRedirectHandlers::Keep(xc::Wrapper4InputSource* input) {
    if (!input) return EmptyInput();
    // The parser does not always give back what it is answered: the
    // resolver keeps it and lets it go after the parse.
    fAnswers.emplace_back(input);
    return new KeptInput(input);
}

void ConfigureSafeParser(xc::DOMConfiguration* config, DTDRedirectHandlers* resolver) {
    config->setParameter(xc::XMLUni::fgDOMResourceResolver, static_cast<xc::DOMLSResourceResolver*>(resolver));
    config->setParameter(xc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
    config->setParameter(xc::XMLUni::fgXercesSecurityManager, static_cast<void*>(&EntityExpansionBound()));
}

}  // namespace xmlcmd
