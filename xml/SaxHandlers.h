// The bridge between the parser library's SAX interfaces and the element
// handlers of an XML import: a stack of handlers that follows the nesting of
// the document, each element handed to the handler of its parent, which
// answers the handler for it (or none, and the element is skipped with all
// its content). Beside it, the entity resolver that sends every outside
// entity a document names (its DTD) to one local file.
#pragma once

#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax/HandlerBase.hpp>

#include <cstdint>
#include <string>

#include "toolbox/objects/VObject.h"

namespace xml {

namespace xc = XERCES_CPP_NAMESPACE;

// The handler of one element; the base kind takes nothing of what it is
// given (an element without a handler of its own is skipped through it).
class XML_Handlers : public VObject {
public:
    ~XML_Handlers() override = default;
    // The handler of a child element, owned by the caller; none skips it.
    virtual XML_Handlers* StartChild(const std::u16string& name);
    virtual void Attribute(const std::u16string& name, const std::u16string& value);
    virtual void EndOfData(int32_t how);
    virtual void Characters(const XMLCh* chars, XMLSize_t count);
    // Problems: system identifier and message in the local code page.
    virtual void Error(const std::string& systemId, int32_t line, int32_t column, const std::string& message);
    virtual void FatalError(const std::string& systemId, int32_t line, int32_t column, const std::string& message);
    virtual void Warning(const std::string& systemId, int32_t line, int32_t column, const std::string& message);

    XML_Handlers* parent = nullptr;
};

class SAX_Handlers : public VObject, public xc::HandlerBase {
public:
    SAX_Handlers() = default;
    // Every handler still on the stack goes with it.
    ~SAX_Handlers() override;
    SAX_Handlers(const SAX_Handlers&) = delete;
    SAX_Handlers& operator=(const SAX_Handlers&) = delete;

    // The document's handler, the bottom of the stack; it becomes ours.
    virtual void SetHandler(XML_Handlers* handler);
    XML_Handlers* Current() const { return fCurrent; }

    void startElement(const XMLCh* const name, xc::AttributeList& attributes) override;
    void characters(const XMLCh* const chars, const XMLSize_t length) override;
    void endElement(const XMLCh* const name) override;
    void resetDocument() override;

    void warning(const xc::SAXParseException& e) override;
    void error(const xc::SAXParseException& e) override;
    void fatalError(const xc::SAXParseException& e) override;

private:
    XML_Handlers* fCurrent = nullptr;
};

class SAXQ7EntityResolver : public xc::EntityResolver {
public:
    ~SAXQ7EntityResolver() override = default;
};

// Whatever a document names outside itself is answered with the one file
// its owner set; nothing else is ever read.
class SaxDTDRedirectHandlers : public SAXQ7EntityResolver {
public:
    xc::InputSource* resolveEntity(const XMLCh* const publicId, const XMLCh* const systemId) override;

    std::u16string path;
};

}  // namespace xml
