// XML references and locations (see XmlReferences.h).
#include "xml/commands/XmlReferences.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string_view>

#include "language/commands/BlobCommands.h"
#include "language/commands/ValueArguments.h"
#include "language/values/CommandArguments.h"
#include "xml/VXmlPrefs.h"
#include "xml/commands/XmlValues.h"

namespace xmlcmd {

namespace {

// A skipped character adds no digit and does not shift the value: "1G2" reads as hexadecimal 12,
// and lower-case "a" to "f" are skipped too. The callers pass at most 8 characters, which fit 32
// bits.
uint32_t FoldHex(std::string_view group) {
    uint32_t value = 0;
    for (const char c : group) {
        if (c >= '0' && c <= '9')
            value = value * 16 + uint32_t(c - '0');
        else if (c >= 'A' && c <= 'F')
            value = value * 16 + uint32_t(c - 'A' + 10);
    }
    return value;
}

}  // namespace

std::string XmlReferenceText(const XmlReference& reference) {
    // Sixteen digits and the terminator. Zero padding fixes the width, which the parser relies on
    // to split the halves: document 26 and node 3 give "0000001A00000003".
    char text[17];
    std::snprintf(text, sizeof text, "%08X%08X", unsigned(reference.document), unsigned(reference.node));
    return std::string(text, 16);
}

void ReturnXmlReference(const lang::CommandCall& call, const XmlReference& reference) {
    if (!call.result) return;
    const std::string text = XmlReferenceText(reference);
    uint8_t pascal[17];
    // A Pascal string: the length byte, then 16 characters with no terminator.
    pascal[0] = 16;
    std::memcpy(pascal + 1, text.data(), 16);
    lang::ReturnPString(call, pascal);
}

XmlReference ParseXMLReferenceText(const char* text, size_t length) {
    const std::string_view all(text, length);
    XmlReference out;
    out.document = FoldHex(all.substr(0, 8));
    // substr throws when its start lies past the end, so a text of 8 characters or fewer gives an
    // empty group and node 0. "1F" reads as document 31, node 0.
    out.node = FoldHex(all.size() > 8 ? all.substr(8, 8) : std::string_view());
    return out;
}

XmlReference ParseXMLReference(const lang::LangValue* value) {
    if (!value) return {};
    const std::string_view chars = lang::TextViewOf(value, 16);
    return ParseXMLReferenceText(chars.data(), chars.size());
}

std::u16string ResolveXMLLocation(const std::u16string& location, bool* exists) {
    // For a URL nothing is looked up and exists keeps the value the caller gave it, so the caller
    // must set it beforehand.
    if (location.find(u"http:/") != std::u16string::npos || location.find(u"https:/") != std::u16string::npos ||
        location.find(u"file:/") != std::u16string::npos)
        return location;
    // Passing an error code makes the file checks answer false on a failure instead of throwing.
    std::error_code error;
    if (!location.empty() && location[0] == u'/') {
        if (exists)
            *exists = std::filesystem::is_regular_file(xml::FromXmlText(location.c_str()), error);
        return location;
    }
    // A name: in the structure's folder, or the current one without it.
    std::string folder;
    // The source may be unset or may answer an empty folder; both fall back to the current
    // directory.
    if (const lang::DocumentFolderSource source = lang::GetDocumentFolderSource()) folder = source();
    const std::string name = xml::FromXmlText(reinterpret_cast<const XMLCh*>(location.c_str()));
    std::filesystem::path path = folder.empty() ? std::filesystem::current_path() : std::filesystem::path(folder);
    // Paths from the root have returned above, so the name is joined to the folder and does not
    // replace it.
    path /= name;
    if (exists) *exists = std::filesystem::is_regular_file(path, error);
    return xml::ToXmlText(path.string());
}

}  // namespace xmlcmd
