// The SAX writer of a document file (see SaxWriter.h).
#include "xml/commands/SaxWriter.h"

#include <algorithm>

#include "engine/core/DataSegmentIO.h"
#include "language/commands/ValueArguments.h"
#include "language/values/CommandArguments.h"

namespace xmlcmd {

namespace {

// Only "A" to "Z" are folded, so the result does not depend on a locale: "utf-16" matches
// "UTF-16", while accented letters must be equal as they stand.
bool SameNameIgnoringCase(std::u16string_view a, std::u16string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char16_t x, char16_t y) {
               const auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c - u'A' + u'a') : c; };
               return lower(x) == lower(y);
           });
}

bool IsUtf16(std::u16string_view encoding) { return SameNameIgnoringCase(encoding, u"UTF-16"); }

}  // namespace

void MyXMLFormatTarget::writeChars(const XMLByte* const bytes, const XMLSize_t count, xc::XMLFormatter* const) {
    // The formatter hands over finished bytes here, so each piece goes to the file in the order
    // the writer's methods formatted it.
    WriteFileChecked(bytes, int32_t(count), fDocRef);
}

XMLQ7SaxWriter::XMLQ7SaxWriter(int16_t docRef, uint32_t opening, const XMLProcessOptions& options)
    : XMLQ7SaxObject(docRef, opening), fIndent(options.indent), fTarget(docRef) {
    // The byte-order mark is written in the machine's order: the text after
    // it follows that order, whatever the library's "UTF-16" would choose.
    const std::u16string encoding = IsUtf16(options.encoding) ? std::u16string(u"UTF-16LE") : options.encoding;
    // The formatter's constructor throws when it finds no transcoder for the encoding. The writer
    // then lives on without one: OK is set to false and Format returns before writing. The
    // formatter keeps the address of fTarget, which is declared before it and so is destroyed
    // after it.
    try {
        fFormatter = std::make_unique<xc::XMLFormatter>(encoding.c_str(), u"1.0", &fTarget, xc::XMLFormatter::NoEscapes,
                                                        xc::XMLFormatter::UnRep_CharRef);
    } catch (...) {
        fFormatter.reset();
        lang::SetOK(false);
    }
}

XMLQ7SaxWriter::~XMLQ7SaxWriter() = default;

void XMLQ7SaxWriter::Format(std::u16string_view text, xc::XMLFormatter::EscapeFlags escapes) {
    // Cleared ahead of the early return, so even an empty text or a writer without a formatter
    // leaves the line start.
    atLineStart = false;
    if (!fFormatter || text.empty()) return;
    try {
        // Escaping is chosen per call, which lets markup and content share one formatter. A
        // character the encoding lacks comes out as a numeric reference.
        fFormatter->formatBuf(reinterpret_cast<const XMLCh*>(text.data()), text.size(), escapes,
                              xc::XMLFormatter::UnRep_CharRef);
    } catch (...) {
        // A character the encoding cannot carry, even as a reference.
        lang::SetOK(false);
    }
}

void XMLQ7SaxWriter::WriteText(std::u16string_view text) { Format(text, xc::XMLFormatter::NoEscapes); }

void XMLQ7SaxWriter::WriteEscapedText(std::u16string_view text) { Format(text, xc::XMLFormatter::StdEscapes); }

void XMLQ7SaxWriter::WriteCDataText(std::u16string_view text) {
    for (size_t start = 0;;) {
        const size_t end = text.find(u"]]>", start);
        if (end == std::u16string_view::npos) {
            WriteText(text.substr(start));
            return;
        }
        // The cut falls between "]]" and ">", so neither section holds the full end mark. "a]]>b"
        // is written as "a]]", then "]]><![CDATA[", then ">b".
        WriteText(text.substr(start, end + 2 - start));
        WriteText(u"]]><![CDATA[");
        // Resuming at the ">" keeps it in the next section and moves the search past the mark just
        // handled, so the loop ends.
        start = end + 2;
    }
}

void XMLQ7SaxWriter::WriteByteOrderMark() {
    // The mark goes straight to the file, not through the formatter, and so must come before any
    // formatted text.
    const uint16_t mark = 0xFEFF;
    WriteFileChecked(&mark, sizeof mark, DocRef());
}

void XMLQ7SaxWriter::WriteDeclaration(const XMLProcessOptions& options) {
    // The mark depends on the formatter too, so that an encoding without a transcoder does not
    // leave a lone mark in the file.
    if (IsUtf16(options.encoding) && fFormatter) WriteByteOrderMark();
    std::u16string text = u"<?xml version=\"1.0\" encoding=\"" + options.encoding + u"\"";
    if (options.standalone) text += u" standalone=\"yes\"";
    text += u"?>";
    WriteText(text);
    WriteNewLine();
}

void XMLQ7SaxWriter::WriteNewLine() {
    if (!fIndent) return;
    WriteText(u"\r\n");
    // Set after the text, because WriteText goes through Format, which clears it.
    atLineStart = true;
}

void XMLQ7SaxWriter::WriteIndentation() {
    if (fDepth <= 0) return;
    std::u16string run;
    // The unit is three spaces, so a depth of 2 gives six.
    for (int32_t i = 0; i < fDepth; ++i) run += fIndentUnit;
    WriteText(run);
}

void XMLQ7SaxWriter::IncreaseDepth() {
    // Depth moves only when indenting is on. Without it the depth stays 0 and WriteIndentation
    // writes nothing.
    if (fIndent) ++fDepth;
}

void XMLQ7SaxWriter::DecreaseDepth() {
    if (fIndent) --fDepth;
}

void XMLQ7SaxWriter::CloseStartTag(bool lineBreak) {
    if (!startTagOpen) return;
    // The flag drops before the ">" is written, so a second call finds nothing open and writes
    // nothing.
    startTagOpen = false;
    WriteText(u">");
    if (lineBreak) WriteNewLine();
}

bool XMLQ7SaxWriter::PopElementName(std::u16string& name) {
    // The name is emptied first, so a caller that gets false does not see the name of an earlier
    // element.
    name.clear();
    if (fOpenElements.empty()) return false;
    name = std::move(fOpenElements.back());
    fOpenElements.pop_back();
    return true;
}

}  // namespace xmlcmd
