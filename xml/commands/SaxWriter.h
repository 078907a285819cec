// The SAX writer of one open document file: the state the SAX writing
// commands share between calls (the output encoding, the indentation, the
// open elements, a start tag still open) and the writes through the parser
// library's formatter, which transcodes to the output encoding and escapes
// what it is asked to escape.
#pragma once

#include <xercesc/framework/XMLFormatter.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "xml/XmlLibraries.h"
#include "xml/commands/XmlProcessOptions.h"

namespace xmlcmd {

namespace xc = XERCES_CPP_NAMESPACE;

// Writes the transcoded bytes at the file's position.
class MyXMLFormatTarget : public xc::XMLFormatTarget {
public:
    explicit MyXMLFormatTarget(int16_t docRef) : fDocRef(docRef) {}
    void writeChars(const XMLByte* const bytes, const XMLSize_t count, xc::XMLFormatter* const) override;

private:
    int16_t fDocRef;
};

class XMLQ7SaxWriter : public xml::XMLQ7SaxObject {
public:
    // The options decide the encoding and the layout for the writer's life;
    // the opening is the document's (see XMLQ7SaxObject).
    XMLQ7SaxWriter(int16_t docRef, uint32_t opening, const XMLProcessOptions& options);
    ~XMLQ7SaxWriter() override;
    XMLQ7SaxWriter(const XMLQ7SaxWriter&) = delete;
    XMLQ7SaxWriter& operator=(const XMLQ7SaxWriter&) = delete;

    // False when the library knew no transcoder for the encoding: nothing
    // is written then.
    bool HasFormatter() const { return fFormatter != nullptr; }

    void WriteDeclaration(const XMLProcessOptions& options);
    // Markup as it stands.
    void WriteText(std::u16string_view text);
    // A text inside an element or an attribute's quotes: "&", "<", ">" and
    // the quotes as references.
    void WriteEscapedText(std::u16string_view text);
    // A CDATA section's text: "]]>" ends one section and starts the next.
    void WriteCDataText(std::u16string_view text);
    void WriteNewLine();
    void WriteIndentation();
    void IncreaseDepth();
    void DecreaseDepth();
    void CloseStartTag(bool lineBreak);
    void PushElementName(const std::u16string& name) { fOpenElements.push_back(name); }
    bool PopElementName(std::u16string& name);
    bool HasOpenElements() const { return !fOpenElements.empty(); }

    bool startTagOpen = false;
    bool atLineStart = false;
    int32_t Depth() const { return fDepth; }
    bool Indent() const { return fIndent; }

private:
    void Format(std::u16string_view text, xc::XMLFormatter::EscapeFlags escapes);
    void WriteByteOrderMark();

    std::u16string fIndentUnit = u"   ";
    int32_t fDepth = 0;
    bool fIndent;
    std::vector<std::u16string> fOpenElements;
    MyXMLFormatTarget fTarget;
    std::unique_ptr<xc::XMLFormatter> fFormatter;
};

}  // namespace xmlcmd
