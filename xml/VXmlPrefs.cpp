// XML preference documents over Xerces-C (see VXmlPrefs.h).
#include "xml/VXmlPrefs.h"

#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>

#include "toolbox/strings/Utf8.h"
#include "xml/PrefsNumbers.h"

namespace xml {

namespace {

// Names of DOM features for the implementation registry: "LS" finds one that can load and save,
// "Core" is enough to create a document. They are spelled out as zero-terminated XMLCh arrays, the
// form the library takes.
const XMLCh kLS[] = {'L', 'S', 0};
const XMLCh kCore[] = {'C', 'o', 'r', 'e', 0};
const XMLCh kNewLine[] = {'\r', '\n', 0};
const XMLCh kUtf8[] = {'U', 'T', 'F', '-', '8', 0};
const char kBufferId[] = "XMLBob";

// Compares without regard to case, byte by byte. The casts matter, since tolower is undefined for
// the negative values that bytes above 127 can have as char.
bool EqualNames(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

// Turns UTF-8 into the UTF-16 the parser library works with. The lead byte gives the length of the
// sequence and its first bits, and each following byte adds six more.
std::u16string ToXmlText(std::string_view utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        const uint8_t c = uint8_t(utf8[i]);
        char32_t code = c;
        size_t n = 1;
        if (c >= 0xF0)
            n = 4, code = c & 0x07;
        else if (c >= 0xE0)
            n = 3, code = c & 0x0F;
        else if (c >= 0xC0)
            n = 2, code = c & 0x1F;
        // A sequence cut off by the end of the text becomes U+FFFD and uses up one byte only, so
        // the loop below does not read past the end.
        if (i + n > utf8.size()) n = 1, code = 0xFFFD;
        for (size_t k = 1; k < n; ++k) code = (code << 6) | (uint8_t(utf8[i + k]) & 0x3F);
        i += n;
        if (code >= 0x10000) {
            // Characters beyond 16 bits need two units. For U+1F600 the rest is 0xF600: its upper
            // ten bits give 0xD83D and its lower ten 0xDE00.
            code -= 0x10000;
            out.push_back(char16_t(0xD800 + (code >> 10)));
            out.push_back(char16_t(0xDC00 + (code & 0x3FF)));
        } else {
            out.push_back(char16_t(code));
        }
    }
    return out;
}

std::string FromXmlText(const XMLCh* text) {
    std::string out;
    if (text == nullptr) return out;
    for (size_t i = 0; text[i] != 0; ++i) {
        char32_t c = text[i];
        // Looking one unit ahead stays inside the text, because the terminating zero is not in the
        // range of second units. The pair 0xD83D 0xDE00 becomes U+1F600 again, and the extra step
        // skips its second half.
        if (c >= 0xD800 && c < 0xDC00 && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        AppendUtf8(out, c);
    }
    return out;
}

void StartXml() {
    static bool started = false;
    if (started) return;
    try {
        xc::XMLPlatformUtils::Initialize();
        // Set only after success, so a failed start is tried again on the next call.
        started = true;
    } catch (...) {
    }
}

// ---- the error handler

bool DOMXPathLightErrorHandler::handleError(const xc::DOMError& error) {
    const xc::DOMLocator* where = error.getLocation();
    char place[64] = {};
    // The text fits: the fixed parts take 19 characters and each number at most 20, which makes 59
    // and the terminator out of 64. A problem without a location shows 0 for both numbers.
    std::snprintf(place, sizeof place, " [line: %lld, column: %lld]",
                  where ? static_cast<long long>(where->getLineNumber()) : 0LL,
                  where ? static_cast<long long>(where->getColumnNumber()) : 0LL);
    // Each report overwrites the one before, warnings included, so the last message is the one
    // kept.
    fMessage = FromXmlText(error.getMessage()) + place;
    const auto severity = error.getSeverity();
    if (severity == xc::DOMError::DOM_SEVERITY_WARNING) return true;
    if (severity == xc::DOMError::DOM_SEVERITY_ERROR || severity == xc::DOMError::DOM_SEVERITY_FATAL_ERROR) {
        fError = true;
        // False tells the parser to stop, true to go on. Parse later looks at fError through
        // HasError.
        return false;
    }
    return true;
}

// ---- VXmlPrefs

VXmlPrefs::VXmlPrefs() { StartXml(); }

VXmlPrefs::~VXmlPrefs() { Release(); }

// The document has one of two owners. One that came from parsing belongs to the parser and goes
// with it; with fParser null it is ours and is released directly. Calling this twice does no harm,
// as both pointers end up null.
void VXmlPrefs::Release() {
    if (fParser != nullptr) {
        // The parser holds a bare pointer to the handler, so it is detached before the handler is
        // destroyed.
        fParser->getDomConfig()->setParameter(xc::XMLUni::fgDOMErrorHandler, static_cast<const void*>(nullptr));
        fHandler.reset();
        fParser->release();  // its document goes with it
    } else if (fDocument != nullptr) {
        fDocument->release();
    }
    fParser = nullptr;
    fDocument = nullptr;
}

// Unlike Release, this also forgets the serialized bytes.
void VXmlPrefs::Reset() {
    Release();
    fSerialized.clear();
    fHasSerialized = false;
}

// Null means no namespace, which is kept apart from an empty one by fHasNamespace. FindChild uses
// the value when it creates a document.
void VXmlPrefs::SetNamespace(const char* uri) {
    fHasNamespace = uri != nullptr;
    fNamespace = uri != nullptr ? uri : "";
}

bool VXmlPrefs::Parse(const void* bytes, int32_t length) {
    StartXml();
    Release();
    // Empty input is a success without a document; the first path written with create then starts
    // a new one.
    if (bytes == nullptr || length <= 0) return true;
    xc::DOMImplementation* impl = xc::DOMImplementationRegistry::getDOMImplementation(kLS);
    if (impl == nullptr) return false;
    try {
        fParser = impl->createLSParser(xc::DOMImplementationLS::MODE_SYNCHRONOUS, nullptr);
        xc::DOMConfiguration* config = fParser->getDomConfig();
        config->setParameter(xc::XMLUni::fgDOMNamespaces, true);
        config->setParameter(xc::XMLUni::fgXercesValidationErrorAsFatal, true);
        // After a fatal error the parser must not go on and deliver a half-read document.
        config->setParameter(xc::XMLUni::fgXercesContinueAfterFatalError, false);
        // Nothing from outside the bytes: no document type, no external
        // entity, no schema.
        config->setParameter(xc::XMLUni::fgDOMDisallowDoctype, true);
        config->setParameter(xc::XMLUni::fgXercesLoadExternalDTD, false);
        config->setParameter(xc::XMLUni::fgXercesLoadSchema, false);
        fHandler = std::make_unique<DOMXPathLightErrorHandler>();
        DOMXPathLightErrorHandler* handler = fHandler.get();
        config->setParameter(xc::XMLUni::fgDOMErrorHandler, static_cast<xc::DOMErrorHandler*>(handler));
        xc::MemBufInputSource source(static_cast<const XMLByte*>(bytes), XMLSize_t(length), kBufferId, false);
        // Neither wrapper nor source adopts what it is given, since both live on the stack and the
        // bytes belong to the caller.
        xc::Wrapper4InputSource input(&source, false);
        // The library's exceptions only clear the document here, so that the check below can still
        // fetch the message the handler collected. Anything else ends in the outer catch.
        try {
            fDocument = fParser->parse(&input);
        } catch (const xc::DOMLSException&) {
            fDocument = nullptr;
        } catch (const xc::XMLException&) {
            fDocument = nullptr;
        } catch (const xc::DOMException&) {
            fDocument = nullptr;
        }
        if (handler->HasError()) {
            fParseError = handler->GetErrorText();
            return false;
        }
    } catch (...) {
        fParseError = "the parser could not be made";
        return false;
    }
    // A parse without reported errors still has to yield a root element to count as a success.
    return fDocument != nullptr && fDocument->getDocumentElement() != nullptr &&
           fDocument->getDocumentElement()->getNodeType() == xc::DOMNode::ELEMENT_NODE;
}

bool VXmlPrefs::ParseText(const char* text) { return Parse(text, text == nullptr ? 0 : int32_t(std::strlen(text))); }

bool VXmlPrefs::SetDocument(xc::DOMDocument* document) {
    StartXml();
    if (document == nullptr) {
        fDocument = nullptr;
        return true;
    }
    // With fParser null, Release treats the document as ours and frees it.
    fParser = nullptr;
    fDocument = document;
    return document->getDocumentElement() != nullptr &&
           document->getDocumentElement()->getNodeType() == xc::DOMNode::ELEMENT_NODE;
}

// Writes the document, or one node of it, into fSerialized. On failure nothing is reported and the
// earlier bytes stay.
void VXmlPrefs::Serialize(bool pretty, xc::DOMNode* node, const XMLCh* wanted) {
    xc::DOMImplementation* impl = xc::DOMImplementationRegistry::getDOMImplementation(kLS);
    if (impl == nullptr || fDocument == nullptr) return;
    try {
        xc::DOMLSSerializer* writer = impl->createLSSerializer();
        xc::DOMConfiguration* config = writer->getDomConfig();
        if (config->canSetParameter(xc::XMLUni::fgDOMWRTFormatPrettyPrint, pretty))
            config->setParameter(xc::XMLUni::fgDOMWRTFormatPrettyPrint, pretty);
        writer->setNewLine(kNewLine);
        xc::MemBufFormatTarget target(1023);
        xc::DOMLSOutput* output = impl->createLSOutput();
        // The encoding is chosen in this order: the one asked for, the one in the XML declaration,
        // the one the input was read in, and UTF-8 if none of these is set.
        const XMLCh* encoding = wanted != nullptr && *wanted != 0 ? wanted : fDocument->getXmlEncoding();
        if (encoding == nullptr || *encoding == 0) encoding = fDocument->getInputEncoding();
        // A byte-order mark for the UTF-16 encodings only: the library would
        // put one before UTF-8 too.
        const bool utf16 = encoding != nullptr && xc::XMLString::startsWithI(encoding, u"UTF-16");
        if (utf16 && config->canSetParameter(xc::XMLUni::fgDOMWRTBOM, true))
            config->setParameter(xc::XMLUni::fgDOMWRTBOM, true);
        output->setEncoding(encoding != nullptr && *encoding != 0 ? encoding : kUtf8);
        output->setByteStream(&target);
        // Asking for the root element means the whole document, so that the XML declaration and
        // whatever stands beside the root are written too.
        xc::DOMNode* what = node == nullptr || node == fDocument->getDocumentElement() ? fDocument : node;
        writer->write(what, output);
        const XMLByte* raw = target.getRawBuffer();
        // The raw buffer belongs to the target, so the bytes are copied out before it goes.
        fSerialized.assign(raw, raw + target.getLen());
        fHasSerialized = true;
        output->release();
        writer->release();
    } catch (...) {
    }
}

// ---- paths

VXmlNodePath::VXmlNodePath(std::string_view path)
    : fRest(path), fAbsolute(!path.empty() && path[0] == '/'), fSingle(path.find('/') == std::string_view::npos) {}

// Takes the next name off the path. "/A/B" gives "A", then "B", then false, and a trailing or
// doubled slash adds no empty step. The counter goes up first, so StepCount() is 1 while the first
// step is handled.
bool VXmlNodePath::NextStep(std::string* step) {
    ++fSteps;
    if (!fRest.empty() && fRest[0] == '/') fRest.erase(0, 1);
    if (fRest.empty()) return false;
    const size_t slash = fRest.find('/');
    if (slash == std::string::npos) {
        *step = fRest;
        fRest.clear();
    } else {
        *step = fRest.substr(0, slash);
        fRest.erase(0, slash + 1);
    }
    return true;
}

// The name to compare with a step: without a colon in the step the prefix is ignored, so "File"
// matches "c:File"; with one, the full name counts. Elements made by createElement have no local
// name and answer their node name.
std::string VXmlPrefs::GetNodeName(std::string_view step, const xc::DOMElement* element) {
    const XMLCh* local = element->getLocalName();
    if (local == nullptr) return FromXmlText(element->getNodeName());
    if (step.find(':') != std::string_view::npos) return FromXmlText(element->getNodeName());
    return FromXmlText(local);
}

// Resolves one step of a path. With self set, or without a current element, the step must name
// that element or the root itself; otherwise it names a child, with an optional index counted from
// 1. Library exceptions are turned into false.
bool VXmlPrefs::FindChild(xc::DOMElement* current, std::string_view step, bool create, xc::DOMElement** out, bool self,
                          bool last, bool forceNew) {
    *out = nullptr;
    try {
        if (fDocument == nullptr) {
            // Without a document a step can only succeed by creating one, and the step then
            // becomes the name of its root.
            if (!create) return false;
            xc::DOMImplementation* impl = xc::DOMImplementationRegistry::getDOMImplementation(kCore);
            if (impl == nullptr) return false;
            const std::u16string name = ToXmlText(step);
            const std::u16string uri = ToXmlText(fNamespace);
            fDocument = impl->createDocument(fHasNamespace ? uri.c_str() : nullptr, name.c_str(), nullptr);
            fParser = nullptr;
            *out = fDocument->getDocumentElement();
            return *out != nullptr;
        }
        // This case never creates anything: a document has one root, so a path that starts with
        // another name fails even with create set.
        if (current == nullptr || self) {
            xc::DOMElement* candidate = current == nullptr ? fDocument->getDocumentElement() : current;
            if (candidate != nullptr && EqualNames(step, GetNodeName(step, candidate))) *out = candidate;
            return *out != nullptr;
        }
        std::string_view name = step;
        int32_t index = 1;
        const bool indexed = step.find('[') != std::string_view::npos;
        if (indexed) {
            const size_t open = step.find('[');
            const size_t close = step.find(']', open);
            index = ParseLong(
                step.substr(open + 1, close == std::string_view::npos ? std::string_view::npos : close - open - 1));
            name = step.substr(0, open);
        }
        int32_t count = 0;
        for (xc::DOMNode* child = current->getFirstChild(); child != nullptr; child = child->getNextSibling()) {
            if (child->getNodeType() != xc::DOMNode::ELEMENT_NODE) continue;
            auto* element = static_cast<xc::DOMElement*>(child);
            if (!EqualNames(name, GetNodeName(name, element))) continue;
            if (++count == index) {
                *out = element;
                break;
            }
        }
        // Creates when nothing matched, or on the last step when a new element is demanded despite
        // a match.
        if (create && (*out == nullptr || (last && forceNew))) {
            const std::u16string tag = ToXmlText(name);
            // Fills the gap before a high index: for "File[3]" with one File present, this adds
            // one empty File and the line below adds the third.
            if (indexed && count < index - 1)
                for (int32_t k = count; k < index - 1; ++k) current->appendChild(fDocument->createElement(tag.c_str()));
            *out = static_cast<xc::DOMElement*>(current->appendChild(fDocument->createElement(tag.c_str())));
        }
    } catch (const xc::DOMException&) {
        *out = nullptr;
    }
    return *out != nullptr;
}

// Follows a path from the root, whose name is the first step: "/CacheFiles/File[2]" checks the
// root and then takes its second File. An empty path or a lone "/" gives null.
xc::DOMElement* VXmlPrefs::Walk(std::string_view path, bool create) {
    VXmlNodePath steps(path);
    xc::DOMElement* current = nullptr;
    std::string step;
    bool any = false;
    while (steps.NextStep(&step)) {
        xc::DOMElement* next = nullptr;
        if (!FindChild(current, step, create, &next, steps.StepCount() <= 1, steps.RestEmpty(), false)) return nullptr;
        current = next;
        any = true;
    }
    return any ? current : nullptr;
}

// Follows a path from a given element, or from the root when start is null. The first step must
// name the start element itself, and an empty path without forceNew answers start.
xc::DOMElement* VXmlPrefs::GetNode(xc::DOMElement* start, std::string_view path, bool create, bool forceNew) {
    if (fDocument == nullptr) return start;
    if (start == nullptr) {
        xc::DOMNode* first = fDocument->getFirstChild();
        start = first != nullptr && first->getNodeType() == xc::DOMNode::ELEMENT_NODE
                    ? static_cast<xc::DOMElement*>(first)
                    : fDocument->getDocumentElement();
    }
    VXmlNodePath steps(path);
    // A single name with forceNew is the exception: it is not compared with start but added as a
    // new child under it.
    if (steps.Single() && forceNew) {
        xc::DOMElement* out = nullptr;
        FindChild(start, path, create, &out, false, true, forceNew);
        return out;
    }
    xc::DOMElement* current = start;
    std::string step;
    while (steps.NextStep(&step)) {
        xc::DOMElement* next = nullptr;
        if (!FindChild(current, step, create, &next, steps.StepCount() <= 1, steps.RestEmpty(), forceNew))
            return nullptr;
        current = next;
    }
    return current;
}

// Tells a missing element (false) from an empty one (true with an empty text). Only the first
// child is looked at.
bool VXmlPrefs::GetText(std::string_view path, std::string* text) {
    text->clear();
    if (fDocument == nullptr) return false;
    xc::DOMElement* element = Walk(path, false);
    if (element == nullptr) return false;
    xc::DOMNode* first = element->getFirstChild();
    if (first != nullptr && first->getNodeType() == xc::DOMNode::TEXT_NODE) *text = FromXmlText(first->getNodeValue());
    return true;
}

bool VXmlPrefs::SetText(std::string_view path, std::string_view text) {
    xc::DOMElement* element = Walk(path, true);
    if (element == nullptr) return false;
    try {
        const std::u16string value = ToXmlText(text);
        xc::DOMText* node = fDocument->createTextNode(value.c_str());
        // Only the first child is replaced. replaceChild hands back the old node, which is
        // released here because it no longer belongs to the tree.
        if (xc::DOMNode* first = element->getFirstChild(); first != nullptr)
            element->replaceChild(node, first)->release();
        else
            element->appendChild(node);
    } catch (const xc::DOMException&) {
        return false;
    }
    return true;
}

// Leaves exactly one comment directly in the element, in front of its other children, so setting
// it repeatedly does not pile comments up.
void VXmlPrefs::SetComment(std::string_view path, std::string_view text) {
    xc::DOMElement* element = Walk(path, true);
    if (element == nullptr) return;
    try {
        const std::u16string value = ToXmlText(text);
        xc::DOMComment* comment = fDocument->createComment(value.c_str());
        for (xc::DOMNode* child = element->getFirstChild(); child != nullptr;) {
            // Fetched before the removal, since a released node can no longer lead to its sibling.
            xc::DOMNode* next = child->getNextSibling();
            if (child->getNodeType() == xc::DOMNode::COMMENT_NODE) element->removeChild(child)->release();
            child = next;
        }
        if (xc::DOMNode* first = element->getFirstChild(); first != nullptr)
            element->insertBefore(comment, first);
        else
            element->appendChild(comment);
    } catch (const xc::DOMException&) {
    }
}

bool VXmlPrefs::GetBoolean(std::string_view path, bool* value) {
    *value = false;
    std::string text;
    if (!GetText(path, &text)) return false;
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (text == "true") return *value = true, true;
    // A text that is neither word answers false, like a missing element, and the value is false in
    // both cases.
    return text == "false";
}

bool VXmlPrefs::SetBoolean(std::string_view path, bool value) { return SetText(path, value ? "True" : "False"); }

// True means that the element exists, not that it holds a number: "abc" gives 0 and true.
bool VXmlPrefs::GetLong(std::string_view path, int32_t* value) {
    *value = 0;
    std::string text;
    if (!GetText(path, &text)) return false;
    *value = ParseLong(text);
    return true;
}

bool VXmlPrefs::SetLong(std::string_view path, int32_t value) { return SetText(path, std::to_string(value)); }

// Reads by fixed positions: in "2004-03-15T00:00:00" the year starts at 0, the month at 5 and the
// day at 8. A part beyond the end of a shorter text becomes 0, and a missing element leaves the
// value untouched.
bool VXmlPrefs::GetDate(std::string_view path, XmlDate* value) {
    std::string text;
    if (!GetText(path, &text)) return false;
    value->year = int16_t(Digits(text, 0, 4));
    value->month = int16_t(Digits(text, 5, 2));
    value->day = int16_t(Digits(text, 8, 2));
    return true;
}

bool VXmlPrefs::SetDate(std::string_view path, const XmlDate& value) {
    char text[32] = {};
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT00:00:00", int(value.year), int(value.month), int(value.day));
    return SetText(path, text);
}

// Uses the time half of the same layout: "0000-00-00T12:34:56" gives 12 * 3600 + 34 * 60 + 56 =
// 45296 seconds. The date half is ignored.
bool VXmlPrefs::GetTime(std::string_view path, int32_t* seconds) {
    std::string text;
    if (!GetText(path, &text)) return false;
    *seconds = Digits(text, 11, 2) * 3600 + Digits(text, 14, 2) * 60 + Digits(text, 17, 2);
    return true;
}

bool VXmlPrefs::SetTime(std::string_view path, int32_t seconds) {
    char text[40] = {};
    // The hours are not wrapped at 24: 90000 seconds is written as 25:00:00 and GetTime reads
    // 90000 back. Its two-digit hour field holds up to 99.
    std::snprintf(text, sizeof text, "0000-00-00T%02d:%02d:%02d", int(seconds / 3600), int(seconds / 60 % 60),
                  int(seconds % 60));
    return SetText(path, text);
}

}  // namespace xml
