// The parse error handler of the DOM parse commands, the resource resolver
// through which every parse asks for what lies outside its input (nothing
// is loaded but the DTD a command names), the bound on entity expansion,
// and the text of a parse problem with its place.
#pragma once

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/SecurityManager.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/toolbox/Memory.h"

namespace xmlcmd {

namespace xc = XERCES_CPP_NAMESPACE;

inline constexpr int32_t kXmlParseErrorCode = 9935;
// Entity references expanded in one document at most; a document that
// needs more is refused (a billion laughs stops here).
inline constexpr XMLSize_t kEntityExpansionLimit = 10000;
// The library's security manager holding that bound, for every parser.
xc::SecurityManager& EntityExpansionBound();

// The message, " : ", the line word, the line, ",", the column word, the
// column, "." (Mac Roman).
std::string FormatSAXParseError(const XMLCh* systemId, int32_t line, int32_t column, const XMLCh* message);

class DOMQ7ErrorHandler : public xc::DOMErrorHandler {
public:
    ~DOMQ7ErrorHandler() override = default;
};

// Keeps the first problem reported (9935, OK 0) and the last one seen; a
// fatal error stops the parse, a warning or validity error lets it go on.
class DOMQ7ImplErrorHandler : public DOMQ7ErrorHandler {
public:
    bool handleError(const xc::DOMError& error) override;
    // A problem the library raised as an exception instead of a report.
    void ReportFailure(const XMLCh* message);

    std::u16string lastMessage;
    int32_t lastColumn = 0;
    int32_t lastLine = 0;
    int32_t hadProblem = 0;
    bool reported = false;
};

// Answers every request of the parser for an outside resource: with the
// DTD it holds (a location, or the DTD's text when it holds "<?xml"), or,
// holding none, with an empty input, so that no file or URL a document
// names is ever read.
// What the resolver answers the parser: a view of an input the resolver
// keeps, whose release by the parser frees only the view.
class KeptInput : public xc::DOMLSInput {
public:
    explicit KeptInput(xc::DOMLSInput* input) : fInput(input) {}
    const XMLCh* getStringData() const override { return fInput->getStringData(); }
    xc::InputSource* getByteStream() const override { return fInput->getByteStream(); }
    const XMLCh* getEncoding() const override { return fInput->getEncoding(); }
    const XMLCh* getPublicId() const override { return fInput->getPublicId(); }
    const XMLCh* getSystemId() const override { return fInput->getSystemId(); }
    const XMLCh* getBaseURI() const override { return fInput->getBaseURI(); }
    void setStringData(const XMLCh* data) override { fInput->setStringData(data); }
    void setByteStream(xc::InputSource* stream) override { fInput->setByteStream(stream); }
    void setEncoding(const XMLCh* encoding) override { fInput->setEncoding(encoding); }
    void setPublicId(const XMLCh* id) override { fInput->setPublicId(id); }
    void setSystemId(const XMLCh* id) override { fInput->setSystemId(id); }
    void setBaseURI(const XMLCh* uri) override { fInput->setBaseURI(uri); }
    void setIssueFatalErrorIfNotFound(bool flag) override { fInput->setIssueFatalErrorIfNotFound(flag); }
    bool getIssueFatalErrorIfNotFound() const override { return fInput->getIssueFatalErrorIfNotFound(); }
    void release() override { delete this; }

private:
    xc::DOMLSInput* fInput;
};

class DTDRedirectHandlers : public xc::DOMLSResourceResolver {
public:
    DTDRedirectHandlers() = default;
    ~DTDRedirectHandlers() override;
    DTDRedirectHandlers(const DTDRedirectHandlers&) = delete;
    DTDRedirectHandlers& operator=(const DTDRedirectHandlers&) = delete;

    xc::DOMLSInput* resolveResource(const XMLCh* resourceType, const XMLCh* namespaceUri, const XMLCh* publicId,
                                    const XMLCh* systemId, const XMLCh* baseURI) override;

    std::u16string dtd;
    Handle dtdBytes = 0;

private:
    xc::DOMLSInput* Keep(xc::Wrapper4InputSource* input);
    std::vector<std::unique_ptr<xc::Wrapper4InputSource>> fAnswers;
};

// The parser's settings that hold for every parse of the commands: the
// resolver above, no default entity resolution, the expansion bound.
void ConfigureSafeParser(xc::DOMConfiguration* config, DTDRedirectHandlers* resolver);

}  // namespace xmlcmd
