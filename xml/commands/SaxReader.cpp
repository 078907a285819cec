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

// Parses a document in small steps on demand. Open gives the Xerces parser a private descriptor
// and its handlers; after that, each Step advances the scan a little. During a step the document
// handler appends events to a ring queue, from whose front the reading commands take them. One
// step may add no event or several, so callers step until the queue holds what they need. Problems
// are reported as they occur, and a scan that has ended or thrown does not resume.
constexpr int32_t kErrParseWarning = 9935, kErrParseError = 9933, kErrParseFatal = 9934, kErrParserFailed = 9924;
constexpr int16_t kParseItem = 1, kXmlItem = 2;
constexpr size_t kShortText = 255;

// The text into a node's own storage, cut to 255 characters.
void AssignShort(std::u16string& to, const XMLCh* text) {
    // A null text counts as empty, since neither the length count nor assign accepts a null
    // pointer.
    const size_t length = text ? std::char_traits<char16_t>::length(text) : 0;
    to.assign(text ? text : u"", std::min(length, kShortText));
}

void Assign(std::u16string& to, const XMLCh* text) {
    if (text)
        to.assign(text);
    else
        to.clear();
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
    // Takes ownership of the descriptor and closes it when destroyed.
    explicit DescriptorStream(int fd) : fFd(fd) {}
    ~DescriptorStream() override {
        if (fFd >= 0) ::close(fFd);
    }
    XMLFilePos curPos() const override { return fPosition; }
    XMLSize_t readBytes(XMLByte* const toFill, const XMLSize_t maxToRead) override {
        if (fFd < 0) return 0;
        // Duplicated descriptors share one file offset. Reading at the stream's own position
        // leaves the document's offset where it was.
        const ssize_t got = ::pread(fFd, toFill, maxToRead, off_t(fPosition));
        // End of file and a read error both give 0, which the parser takes as the end of the
        // input.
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
    // Owns the descriptor it is given. The system id is the document name that parse messages
    // carry.
    explicit DescriptorInputSource(int fd) : fFd(fd) { setSystemId(u"Document"); }
    ~DescriptorInputSource() override {
        if (fFd >= 0) ::close(fFd);
    }
    xc::BinInputStream* makeStream() const override {
        // The stream gets its own duplicate, so source and stream can be destroyed in either order
        // without closing a descriptor twice.
        const int own = fFd >= 0 ? ::dup(fFd) : -1;
        return own >= 0 ? new DescriptorStream(own) : nullptr;
    }

private:
    int fFd;
};

// The returned reference holds only until the next push, which may grow the ring and move the
// nodes.
SAXQ7Node& Append(SaxEventQueue& events, int16_t kind, const XMLCh* text1 = nullptr, const XMLCh* text2 = nullptr,
                  const XMLCh* text3 = nullptr) {
    SAXQ7Node& node = events.push_back(kind);
    Assign(node.text1, text1);
    Assign(node.text2, text2);
    Assign(node.text3, text3);
    return node;
}

// The prefix the parser gives; without one the reading commands take the
// part of the name before ":" when they are asked (ElementPrefix).
void AssignPrefix(std::u16string& to, const XMLCh* prefix) {
    // Without a prefix the text stays empty, as Append left it, and ElementPrefix relies on that.
    if (prefix && *prefix) to.assign(prefix);
}

}  // namespace sax_reader

using namespace sax_reader;

SAXQ7Node& SaxEventQueue::push_back(int16_t kind) {
    if (fCount == fNodes.size()) Grow();
    // The mask wraps the index: with 8 slots, head 6 and 3 events, the new one goes to slot 9 & 7
    // = 1.
    SAXQ7Node& node = fNodes[(fHead + fCount) & fMask];
    ++fCount;
    node.kind = kind;
    node.consumed = false;
    node.text1.clear();
    node.text2.clear();
    node.text3.clear();
    // The attribute strings stay allocated for reuse, so this count alone tells how many are
    // current.
    node.attributeCount = 0;
    return node;
}

void SaxEventQueue::Grow() {
    // The nodes keep their order from the head; the new ones stand after.
    std::vector<SAXQ7Node> nodes(std::max<size_t>(8, fNodes.size() * 2));
    for (size_t i = 0; i < fCount; ++i) nodes[i] = std::move(fNodes[(fHead + i) & fMask]);
    fNodes.swap(nodes);
    // Masking replaces a modulo only while the size is a power of two, which doubling from 8
    // keeps.
    fMask = fNodes.size() - 1;
    fHead = 0;
}

// A prefix from the parser wins; otherwise "svg:rect" gives "svg" and "rect" gives an empty text.
std::u16string ElementPrefix(const SAXQ7Node& event) {
    if (!event.text2.empty()) return event.text2;
    const size_t colon = event.text1.find(u':');
    return colon == std::u16string::npos ? std::u16string() : event.text1.substr(0, colon);
}

void SAXQ7DocumentHandler::docCharacters(const XMLCh* const chars, const XMLSize_t length, const bool cdataSection) {
    // Joins character data the parser delivers in pieces. An event already handed out is not
    // extended, and a CDATA section stays an event of its own.
    if (!cdataSection && !events.empty() && events.back().kind == kSaxCharacters && !events.back().consumed) {
        events.back().text1.append(chars, length);
        return;
    }
    events.push_back(cdataSection ? kSaxCData : kSaxCharacters).text1.assign(chars, length);
}

void SAXQ7DocumentHandler::docComment(const XMLCh* const comment) { Append(events, kSaxComment, comment); }

void SAXQ7DocumentHandler::docPI(const XMLCh* const target, const XMLCh* const data) {
    Append(events, kSaxProcessingInstruction, target, data);
}

void SAXQ7DocumentHandler::endDocument() { Append(events, kSaxEndDocument); }

void SAXQ7DocumentHandler::endElement(const xc::XMLElementDecl& elemDecl, const unsigned int, const bool,
                                      const XMLCh* const prefixName) {
    SAXQ7Node& node = Append(events, kSaxEndElement, elemDecl.getFullName());
    AssignPrefix(node.text2, prefixName);
}

void SAXQ7DocumentHandler::startElement(const xc::XMLElementDecl& elemDecl, const unsigned int,
                                        const XMLCh* const prefixName, const xc::RefVectorOf<xc::XMLAttr>& attrList,
                                        const XMLSize_t attrCount, const bool isEmpty, const bool) {
    SAXQ7Node& node = Append(events, kSaxStartElement, elemDecl.getFullName());
    AssignPrefix(node.text2, prefixName);
    // The arrays grow but do not shrink: a node that held 5 attributes and now holds 2 keeps 3
    // stale entries beyond attributeCount.
    if (node.attributeNames.size() < attrCount) {
        node.attributeNames.resize(attrCount);
        node.attributeValues.resize(attrCount);
    }
    for (XMLSize_t i = 0; i < attrCount; ++i) {
        const xc::XMLAttr* a = attrList.elementAt(i);
        AssignShort(node.attributeNames[i], a->getQName());
        AssignShort(node.attributeValues[i], a->getValue());
    }
    node.attributeCount = attrCount;
    // The parser makes no separate end call for an empty element, so <a/> queues both its start
    // and its end here.
    if (isEmpty) {
        // The start may move when the ring grows: it is found again after.
        SAXQ7Node& end = events.push_back(kSaxEndElement);
        const SAXQ7Node& start = events[events.size() - 2];
        end.text1 = start.text1;
        end.text2 = start.text2;
    }
}

void SAXQ7DocumentHandler::XMLDecl(const XMLCh* const versionStr, const XMLCh* const encodingStr,
                                   const XMLCh* const standaloneStr, const XMLCh* const) {
    // The encoding goes first, then the version, the order in which the event data command hands
    // them to arguments 2 and 3.
    Append(events, kSaxDeclaration, encodingStr, versionStr, standaloneStr);
}

// These three report and return without throwing, which leaves it to the parser whether the scan
// goes on.
void SAXQ7Handlers::warning(const xc::SAXParseException& e) { RaiseParseProblem(kErrParseWarning, e); }
void SAXQ7Handlers::error(const xc::SAXParseException& e) { RaiseParseProblem(kErrParseError, e); }
void SAXQ7Handlers::fatalError(const xc::SAXParseException& e) { RaiseParseProblem(kErrParseFatal, e); }

xc::InputSource* SAXQ7Handlers::resolveEntity(const XMLCh* const, const XMLCh* const) {
    // An outside entity or DTD the file names reads as nothing.
    static const XMLByte kNothing[1] = {0};
    // The parser takes over the returned source; false keeps that source from deleting the static
    // array.
    return new xc::MemBufInputSource(kNothing, 0, "Nothing", false);
}

XMLQ7SaxReader::XMLQ7SaxReader(int16_t docRef, uint32_t opening) : XMLQ7SaxObject(docRef, opening) {}

XMLQ7SaxReader::~XMLQ7SaxReader() {
    // The token and the parser go before the handlers they call.
    fScanToken.reset();
    fParser.reset();
    fInput.reset();
}

// Returns 0 or a file error, and must succeed before Step can do anything. The duplicate
// descriptor passes to the input source, so the reader's cleanup leaves the document's own one
// open.
int16_t XMLQ7SaxReader::Open() {
    const int32_t fd = mac::GetRefNumHandle(DocRef());
    if (fd < 0) return mac::rfNumErr;
    const int own = ::dup(fd);
    if (own < 0) return mac::ErrorFromErrno(errno);
    fInput = std::make_unique<DescriptorInputSource>(own);
    fParser = std::make_unique<xc::SAXParser>();
    // The advanced handler also receives comments, the XML declaration and the CDATA flag, which
    // the plain SAX document handler does not.
    fParser->installAdvDocHandler(&fEventHandler);
    fParser->setErrorHandler(&fHandlers);
    fParser->setEntityResolver(&fHandlers);
    fParser->setValidationScheme(xc::SAXParser::Val_Never);
    fParser->setLoadExternalDTD(false);
    // Keeps the parser from opening an outside entity itself if the resolver supplies no source.
    fParser->setDisableDefaultEntityResolution(true);
    fParser->setSecurityManager(&EntityExpansionBound());
    return 0;
}

bool XMLQ7SaxReader::Step() {
    // Once done, further calls return false without touching the parser; events already queued
    // stay readable.
    if (fDone || !fParser) return false;
    try {
        bool more = false;
        if (fScanToken) {
            more = fParser->parseNext(*fScanToken);
        } else {
            // The stored token sends later calls to parseNext. The first call scans the whole
            // prolog, so a declaration and a comment before the root can arrive together.
            fScanToken = std::make_unique<xc::XMLPScanToken>();
            more = fParser->parseFirst(*fInput, *fScanToken);
        }
        // The last step can still have queued events, so callers look at the queue again after
        // false.
        if (!more) fDone = true;
        return more;
    } catch (const xc::SAXParseException&) {
        // Already told through the error handler.
    } catch (const xc::XMLException& e) {
        Raise(kXmlItem, kErrParserFailed, XmlToMac(e.getMessage()));
    } catch (...) {
        Raise(kXmlItem, kErrParserFailed, {});
    }
    // Reached after any exception, so that a broken scan is not continued.
    fDone = true;
    return false;
}

}  // namespace xmlcmd
