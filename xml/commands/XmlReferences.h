// The XML reference the language holds for a DOM node: 16 upper-case
// hexadecimal digits, the document's identifier then the node's, and the
// rule that turns a location the language gives into the parser's.
#pragma once

#include <cstdint>
#include <string>

#include "language/values/CommandCall.h"
#include "language/values/LangValue.h"

namespace xmlcmd {

struct XmlReference {
    uint32_t document = 0;
    uint32_t node = 0;
};

std::string XmlReferenceText(const XmlReference& reference);
// The reference becomes the command's result (a string keeps at most its
// capacity, anything else becomes a text).
void ReturnXmlReference(const lang::CommandCall& call, const XmlReference& reference);
// The first 16 characters of a text or string; other characters than
// "0"-"9" and "A"-"F" are skipped, other kinds read as 0 and 0.
XmlReference ParseXMLReference(const lang::LangValue* value);
XmlReference ParseXMLReferenceText(const char* text, size_t length);

// A URL ("http:/", "https:/", "file:/" anywhere) or a path from the root
// is kept; a name is taken in the document folder (the structure's). exists,
// when given, tells whether such a file exists.
std::u16string ResolveXMLLocation(const std::u16string& location, bool* exists);

}  // namespace xmlcmd
