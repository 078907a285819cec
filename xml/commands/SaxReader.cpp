// The SAX reader of a document file (see SaxReader.h).
#include "xml/commands/SaxReader.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/XMLAttr.hpp>
#include <xercesc/framework/XMLElementDecl.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/BinInputStream.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLException.hpp>

#include <unistd.h>

#include <algorithm>

#include "language/commands/ValueArguments.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/values/CommandArguments.h"
#include "platform/toolbox/FileManager.h"
#include "xml/commands/DomErrors.h"
#include "xml/commands/XmlValues.h"

namespace xmlcmd {

namespace sax_reader {

constexpr int32_t kErrParseWarning = 9935, kErrParseError = 9933, kErrParseFatal = 9934, kErrParserFailed = 9924;
constexpr int16_t kParseItem = 1, kXmlItem = 2;
constexpr size_t kShortText = 255;

std::u16string Copy(const XMLCh* text) { return text ? std::u16string(text) : std::u16string(); }

std::string ShortMac(const XMLCh* text) {
    std::u16string copy = Copy(text);
    if (copy.size() > kShortText) copy.resize(kShortText);
    return XmlToMac(copy);
}

void Raise(int16_t item, int32_t code, std::string text) {
    if (text.size() > kShortText) text.resize(kShortText);
    ReportXmlError(item, code, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    lang::SetOK(false);
}

void RaiseParseProblem(int32_t code, const xc::SAXParseException& e) {
    Raise(kParseItem, code,
          FormatSAXParseError(e.getSystemId(), int32_t(e.getLineNumber()), int32_t(e.getColumnNumber()),
                              e.getMessage()));
}

// The bytes of an open file from its start, through a descriptor of the
// stream's own.
class DescriptorStream : public xc::BinInputStream {
public:
    explicit DescriptorStream(int fd) : fFd(fd) {}
    ~DescriptorStream() override {
        if (fFd >= 0) ::close(fFd);
    }
    XMLFilePos curPos() const override { return fPosition; }
    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
        if (fFd < 0) return 0;
        const ssize_t got = ::pread(fFd, toFill, maxToRead, off_t(fPosition));
        if (got <= 0) return 0;
        fPosition += XMLFilePos(got);
        return XMLSize_t(got);
    }
    const XMLCh* getContentType() const override { return nullptr; }

private:
    int fFd;
    XMLFilePos fPosition = 0;
};

class DescriptorInputSource : public xc::InputSource {
public:
    explicit DescriptorInputSource(int fd) : fFd(fd) { setSystemId(u"Document"); }
    ~DescriptorInputSource() override {
        if (fFd >= 0) ::close(fFd);
    }
    xc::BinInputStream* makeStream() const override {
        const int own = fFd >= 0 ? ::dup(fFd) : -1;
        return own >= 0 ? new DescriptorStream(own) : nullptr;
    }

private:
    int fFd;
};

void Append(std::deque<SAXQ7Node>& events, int16_t kind, std::u16string text1 = {}, std::u16string text2 = {},
            std::u16string text3 = {}) {
    SAXQ7Node node;
    node.kind = kind;
    node.text1 = std::move(text1);
    node.text2 = std::move(text2);
    node.text3 = std::move(text3);
    events.push_back(std::move(node));
}

// The prefix the parser gives, else the part of the name before ":".
std::u16string PrefixOf(const std::u16string& name, const XMLCh* prefix) {
    if (prefix && *prefix) return prefix;
    const size_t colon = name.find(u':');
    return colon == std::u16string::npos ? std::u16string() : name.substr(0, colon);
}

}  // namespace sax_reader

using namespace sax_reader;

void SAXQ7DocumentHandler::docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) {
    const std::u16string_view text(chars, length);
    if (!cdataSection && !events.empty() && events.back().kind == kSaxCharacters && !events.back().consumed) {
        events.back().text1 += text;
        return;
    }
    Append(events, cdataSection ? kSaxCData : kSaxCharacters, std::u16string(text));
}

void SAXQ7DocumentHandler::docComment(const XMLCh* const comment) { Append(events, kSaxComment, Copy(comment)); }

void SAXQ7DocumentHandler::docPI(const XMLCh* const target, const XMLCh* const data) {
    Append(events, kSaxProcessingInstruction, Copy(target), Copy(data));
}

void SAXQ7DocumentHandler::endDocument() { Append(events, kSaxEndDocument); }

void SAXQ7DocumentHandler::endElement(const xc::XMLElementDecl& elemDecl, const unsigned int, const bool,
                                      const XMLCh* const prefixName) {
    const std::u16string name = Copy(elemDecl.getFullName());
    Append(events, kSaxEndElement, name, PrefixOf(name, prefixName));
}

void SAXQ7DocumentHandler::startElement(const xc::XMLElementDecl& elemDecl, const unsigned int,
                                        const XMLCh* const prefixName, const xc::RefVectorOf<xc::XMLAttr>& attrList,
                                        const XMLSize_t attrCount, const bool isEmpty, const bool) {
    const std::u16string name = Copy(elemDecl.getFullName());
    const std::u16string prefix = PrefixOf(name, prefixName);
    Append(events, kSaxStartElement, name, prefix);
    SAXQ7Node& node = events.back();
    for (XMLSize_t i = 0; i < attrCount; ++i) {
        const xc::XMLAttr* a = attrList.elementAt(i);
        node.attributeNames.push_back(ShortMac(a->getQName()));
        node.attributeValues.push_back(ShortMac(a->getValue()));
    }
    if (isEmpty) Append(events, kSaxEndElement, name, prefix);
}

void SAXQ7DocumentHandler::XMLDecl(const XMLCh* const versionStr, const XMLCh* const encodingStr,
                                   const XMLCh* const standaloneStr, const XMLCh* const) {
    Append(events, kSaxDeclaration, Copy(encodingStr), Copy(versionStr), Copy(standaloneStr));
}

void SAXQ7Handlers::warning(const xc::SAXParseException& e) { RaiseParseProblem(kErrParseWarning, e); }
void SAXQ7Handlers::error(const xc::SAXParseException& e) { RaiseParseProblem(kErrParseError, e); }
void SAXQ7Handlers::fatalError(const xc::SAXParseException& e) { RaiseParseProblem(kErrParseFatal, e); }

xc::InputSource* SAXQ7Handlers::resolveEntity(const XMLCh* const, const XMLCh* const) {
    // An outside entity or DTD the file names reads as nothing.
    static const XMLByte kNothing[1] = {0};
    return new xc::MemBufInputSource(kNothing, 0, "Nothing", false);
}

XMLQ7SaxReader::XMLQ7SaxReader(int16_t docRef) : XMLQ7SaxObject(docRef) {}

XMLQ7SaxReader::~XMLQ7SaxReader() {
    // The token and the parser go before the handlers they call.
    fScanToken.reset();
    fParser.reset();
    fInput.reset();
}

int16_t XMLQ7SaxReader::Open() {
    const int32_t fd = mac::GetRefNumHandle(DocRef());
    if (fd < 0) return mac::rfNumErr;
    const int own = ::dup(fd);
    if (own < 0) return mac::ErrorFromErrno(errno);
    fInput = std::make_unique<DescriptorInputSource>(own);
    fParser = std::make_unique<xc::SAXParser>();
    fParser->installAdvDocHandler(&fEventHandler);
    fParser->setErrorHandler(&fHandlers);
    fParser->setEntityResolver(&fHandlers);
    fParser->setValidationScheme(xc::SAXParser::Val_Never);
    fParser->setLoadExternalDTD(false);
    fParser->setDisableDefaultEntityResolution(true);
    fParser->setSecurityManager(&EntityExpansionBound());
    return 0;
}

bool XMLQ7SaxReader::Step() {
    if (fDone || !fParser) return false;
    try {
        bool more = false;
        if (fScanToken) {
            more = fParser->parseNext(*fScanToken);
        } else {
            fScanToken = std::make_unique<xc::XMLPScanToken>();
            more = fParser->parseFirst(*fInput, *fScanToken);
        }
        if (!more) fDone = true;
        return more;
    } catch (const xc::SAXParseException&) {
        // Already told through the error handler.
    } catch (const xc::XMLException& e) {
        Raise(kXmlItem, kErrParserFailed, XmlToMac(e.getMessage()));
    } catch (...) {
        Raise(kXmlItem, kErrParserFailed, {});
    }
    fDone = true;
    return false;
}

}  // namespace xmlcmd
