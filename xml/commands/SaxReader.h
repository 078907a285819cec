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

#include <cassert>
#include <cstdint>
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
    // Start of an element: the first attributeCount names and values of the
    // lists are its attributes, each cut to 255 characters.
    std::vector<std::u16string> attributeNames, attributeValues;
    size_t attributeCount = 0;
};

// The prefix of a start or end of an element: the one the parser gave, else
// the part of its name before ":".
std::u16string ElementPrefix(const SAXQ7Node& event);

// The queued events, oldest first. A node taken off stays in the ring and
// serves a later event, so that its texts' storage is not made again for
// every event of a long document.
class SaxEventQueue {
public:
    bool empty() const { return fCount == 0; }
    size_t size() const { return fCount; }
    SAXQ7Node& front() {
        assert(fCount > 0);
        return fNodes[fHead];
    }
    // The i-th event from the oldest.
    SAXQ7Node& operator[](size_t i) {
        assert(i < fCount);
        return fNodes[(fHead + i) & fMask];
    }
    SAXQ7Node& back() {
        assert(fCount > 0);
        return fNodes[(fHead + fCount - 1) & fMask];
    }
    void pop_front() {
        assert(fCount > 0);
        fHead = (fHead + 1) & fMask;
        --fCount;
    }
    // A new last event of that kind, its texts empty and unconsumed.
    SAXQ7Node& push_back(int16_t kind);

private:
    void Grow();

    // A power of two of nodes, so that a place in the ring is a mask away.
    std::vector<SAXQ7Node> fNodes;
    size_t fMask = 0, fHead = 0, fCount = 0;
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

    SaxEventQueue events;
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
    // The opening is the document's (see XMLQ7SaxObject).
    XMLQ7SaxReader(int16_t docRef, uint32_t opening);
    ~XMLQ7SaxReader() override;
    XMLQ7SaxReader(const XMLQ7SaxReader&) = delete;
    XMLQ7SaxReader& operator=(const XMLQ7SaxReader&) = delete;

    // 0, or the file layer's error when the reference names no open file.
    int16_t Open();
    // One step of the parse: true while the parser has more to give.
    bool Step();
    SaxEventQueue& Events() { return fEventHandler.events; }

private:
    SAXQ7Handlers fHandlers;
    SAXQ7DocumentHandler fEventHandler;
    std::unique_ptr<xc::InputSource> fInput;
    std::unique_ptr<xc::SAXParser> fParser;
    std::unique_ptr<xc::XMLPScanToken> fScanToken;
    bool fDone = false;
};

}  // namespace xmlcmd
