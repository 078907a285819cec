// The SAX reader of one open document file: the parser library's SAX
// parser stepped one token at a time over the file, its callbacks turned
// into a queue of events that the SAX reading commands take from the head.
// The parser reads through its own descriptor of the open file; the
// language's position in the file stays where it was.
#pragma once

#include <xercesc/framework/XMLDocumentHandler.hpp>
#include <xercesc/framework/XMLPScanToken.hpp>
#include <xercesc/parsers/SAXParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "xml/XmlLibraries.h"

namespace xmlcmd {

namespace xc = XERCES_CPP_NAMESPACE;

// The event kinds the reading commands answer.
inline constexpr int16_t kSaxDeclaration = 1, kSaxComment = 2, kSaxProcessingInstruction = 3,
                         kSaxStartElement = 4, kSaxEndElement = 5, kSaxCharacters = 6, kSaxCData = 7,
                         kSaxEntity = 8, kSaxEndDocument = 9;

struct SAXQ7Node {
    int16_t kind = 0;
    std::u16string text1, text2, text3;
    bool consumed = false;
    // Start of an element: its attributes (Mac Roman, 255 characters at most).
    std::vector<std::string> attributeNames, attributeValues;
};

// Appends the parser's callbacks to the queue.
class SAXQ7DocumentHandler : public xc::XMLDocumentHandler {
public:
    void docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) override;
    void docComment(const XMLCh* const comment) override;
    void docPI(const XMLCh* const target, const XMLCh* const data) override;
    void endDocument() override;
    void endElement(const xc::XMLElementDecl& elemDecl, const unsigned int uriId, const bool isRoot,
                    const XMLCh* const prefixName) override;
    void endEntityReference(const xc::XMLEntityDecl&) override {}
    void ignorableWhitespace(const XMLCh* const, const XMLSize_t, const bool) override {}
    void resetDocument() override {}
    void startDocument() override {}
    void startElement(const xc::XMLElementDecl& elemDecl, const unsigned int uriId, const XMLCh* const prefixName,
                      const xc::RefVectorOf<xc::XMLAttr>& attrList, const XMLSize_t attrCount, const bool isEmpty,
                      const bool isRoot) override;
    void startEntityReference(const xc::XMLEntityDecl&) override {}
    void XMLDecl(const XMLCh* const versionStr, const XMLCh* const encodingStr, const XMLCh* const standaloneStr,
                 const XMLCh* const actualEncodingStr) override;

    std::deque<SAXQ7Node> events;
};

// The parse problems as the language's errors (9935 a warning, 9933 an
// error, 9934 a fatal error), with the line and column; nothing outside the
// file is ever read for it.
class SAXQ7Handlers : public xc::HandlerBase {
public:
    void warning(const xc::SAXParseException& e) override;
    void error(const xc::SAXParseException& e) override;
    void fatalError(const xc::SAXParseException& e) override;
    xc::InputSource* resolveEntity(const XMLCh* const publicId, const XMLCh* const systemId) override;
};

class XMLQ7SaxReader : public xml::XMLQ7SaxObject {
public:
    explicit XMLQ7SaxReader(int16_t docRef);
    ~XMLQ7SaxReader() override;
    XMLQ7SaxReader(const XMLQ7SaxReader&) = delete;
    XMLQ7SaxReader& operator=(const XMLQ7SaxReader&) = delete;

    // 0, or the file layer's error when the reference names no open file.
    int16_t Open();
    // One step of the parse: true while the parser has more to give.
    bool Step();
    std::deque<SAXQ7Node>& Events() { return fEventHandler.events; }

private:
    SAXQ7Handlers fHandlers;
    SAXQ7DocumentHandler fEventHandler;
    std::unique_ptr<xc::InputSource> fInput;
    std::unique_ptr<xc::SAXParser> fParser;
    std::unique_ptr<xc::XMLPScanToken> fScanToken;
    bool fDone = false;
};

}  // namespace xmlcmd
