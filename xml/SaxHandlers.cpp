// The SAX handler stack of an XML import (see SaxHandlers.h).
#include "xml/SaxHandlers.h"

#include <xercesc/framework/LocalFileInputSource.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/sax/AttributeList.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/XMLString.hpp>


namespace xml {

namespace {

// The string constructor must not be given null, so a missing text becomes an empty one.
std::u16string HandlerText(const XMLCh* text) { return text ? std::u16string(text) : std::u16string(); }

// The library's transcoding to the local code page.
std::string LocalText(const XMLCh* text) {
    if (text == nullptr) return {};
    char* local = xc::XMLString::transcode(text);
    std::string out = local ? local : "";
    // The transcoded text was allocated by the library and has to go back through its own release.
    xc::XMLString::release(&local);
    return out;
}

}  // namespace

// Answering null makes startElement put another base handler on the stack, and that one answers
// null in turn, so a whole subtree is skipped level by level.
XML_Handlers* XML_Handlers::StartChild(const std::u16string&) { return nullptr; }
void XML_Handlers::Attribute(const std::u16string&, const std::u16string&) {}
void XML_Handlers::EndOfData(int32_t) {}
void XML_Handlers::Characters(const XMLCh*, XMLSize_t) {}
void XML_Handlers::Error(const std::string&, int32_t, int32_t, const std::string&) {}
void XML_Handlers::FatalError(const std::string&, int32_t, int32_t, const std::string&) {}
void XML_Handlers::Warning(const std::string&, int32_t, int32_t, const std::string&) {}

SAX_Handlers::~SAX_Handlers() {
    // A parse that stopped inside the document leaves the handlers of the
    // open elements above the bottom one.
    while (fCurrent != nullptr) {
        XML_Handlers* parent = fCurrent->parent;
        delete fCurrent;
        fCurrent = parent;
    }
}

// Expects an empty stack: it only sets the pointer and does not free a handler that was there.
void SAX_Handlers::SetHandler(XML_Handlers* handler) { fCurrent = handler; }

void SAX_Handlers::startElement(const XMLCh* const name, xc::AttributeList& attributes) {
    if (fCurrent == nullptr) return;
    XML_Handlers* child = fCurrent->StartChild(HandlerText(name));
    // A skipped element still gets a handler, since endElement removes one for each closing tag.
    // Without it the closing tag would remove the parent's handler.
    if (child == nullptr) child = new XML_Handlers;
    // The parent is linked before the attributes are delivered, so Attribute can already reach it.
    child->parent = fCurrent;
    for (XMLSize_t i = 0; i < attributes.getLength(); ++i)
        child->Attribute(HandlerText(attributes.getName(i)), HandlerText(attributes.getValue(i)));
    // The child becomes current only after its attributes; from here on text and nested elements
    // go to it.
    fCurrent = child;
}

void SAX_Handlers::characters(const XMLCh* const chars, const XMLSize_t length) {
    if (fCurrent != nullptr) fCurrent->Characters(chars, length);
}

void SAX_Handlers::endElement(const XMLCh* const) {
    // The bottom handler is the document's: it stays.
    if (fCurrent == nullptr || fCurrent->parent == nullptr) return;
    XML_Handlers* parent = fCurrent->parent;
    // The parent pointer was read first, because the handler is gone after this.
    delete fCurrent;
    fCurrent = parent;
}

// Removes what an earlier parse left above the bottom handler, so the same document handler can
// serve the next parse.
void SAX_Handlers::resetDocument() {
    while (fCurrent != nullptr && fCurrent->parent != nullptr) endElement(nullptr);
}

// Problems go to the handler of the innermost open element, not to the document's handler, and it
// does not pass them on by itself. The two methods below work the same way.
void SAX_Handlers::warning(const xc::SAXParseException& e) {
    if (fCurrent)
        fCurrent->Warning(LocalText(e.getSystemId()), int32_t(e.getLineNumber()), int32_t(e.getColumnNumber()),
                          LocalText(e.getMessage()));
}

void SAX_Handlers::error(const xc::SAXParseException& e) {
    if (fCurrent)
        fCurrent->Error(LocalText(e.getSystemId()), int32_t(e.getLineNumber()), int32_t(e.getColumnNumber()),
                        LocalText(e.getMessage()));
}

void SAX_Handlers::fatalError(const xc::SAXParseException& e) {
    if (fCurrent)
        fCurrent->FatalError(LocalText(e.getSystemId()), int32_t(e.getLineNumber()), int32_t(e.getColumnNumber()),
                             LocalText(e.getMessage()));
}

// Answers a new source that the parser takes over. Null is not used for "nothing", because the
// parser would then open the system identifier itself.
xc::InputSource* SaxDTDRedirectHandlers::resolveEntity(const XMLCh* const, const XMLCh* const) {
    // Without a file set, an outside entity reads as nothing.
    if (path.empty()) {
        // Static because the source does not copy or adopt the bytes (the false below) and
        // outlives this call.
        static const XMLByte kNothing[1] = {0};
        return new xc::MemBufInputSource(kNothing, 0, "Nothing", false);
    }
    return new xc::LocalFileInputSource(path.c_str());
}

}  // namespace xml
