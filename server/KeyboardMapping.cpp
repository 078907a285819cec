// The keyboard mapping file over Xerces-C's DOM.
#include "server/KeyboardMapping.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/EntityResolver.hpp>
#include <xercesc/sax/ErrorHandler.hpp>
#include <xercesc/sax/SAXParseException.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "database/open/EngineFolders.h"
#include "engine/core/TextComparison.h"
#include "platform/os/FileTransfer.h"
#include "platform/os/Files.h"
#include "platform/toolbox/HandleLock.h"
#include "server/SystemText.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/intl/registry/VKeyboards.h"
#include "toolbox/strings/VString.h"
#include "toolbox/strings/VUniString.h"
#include "xml/VXmlPrefs.h"

namespace shell {

namespace {

namespace x = xercesc;

constexpr int16_t kExtensionsFolderKind = 6;
// Fifteen characters keep a value below 10 to the 15th, so the 64-bit sum in DecimalOf cannot
// overflow before it is clamped.
constexpr size_t kNumberDigits = 15;
constexpr const char16_t* kRootName = u"KeyboardMapping";
constexpr const char16_t* kVersionName = u"Version";
constexpr const char16_t* kSwitchingName = u"Enable_Keyboard_Switching";
constexpr const char16_t* kSyncName = u"KeyBoardSync";
constexpr const char16_t* kMappingName = u"Mapping";
constexpr const char16_t* kForceDialectName = u"ForceDialect";
// Indexed by field number minus one. The order must match the cases of GetFieldText and
// SetFieldFromText, or values would be saved under another field's element.
constexpr const char16_t* kFieldNames[VXmlKeyboardMapping::kFieldCount] = {
    u"DialectCode", u"DialectName", u"MappingMode", u"KeyboardID", u"KeyboardName"};
// The index is the mapping mode. The texts must stay ASCII, because MappingModeOf narrows each
// character to one byte.
constexpr const char16_t* kModeTexts[3] = {u"None", u"By Name", u"By ID"};

// Xerces is started while anything here uses it; the library counts its own
// starts too, so another user of it in the program is not disturbed.
class XercesUse {
public:
    // The first instance starts the library and the last one stops it, so no Xerces object may
    // outlive the last XercesUse.
    XercesUse() {
        if (gUsers++ == 0) x::XMLPlatformUtils::Initialize();
    }
    ~XercesUse() {
        if (--gUsers == 0) x::XMLPlatformUtils::Terminate();
    }
    XercesUse(const XercesUse&) = delete;
    XercesUse& operator=(const XercesUse&) = delete;

private:
    static inline int32_t gUsers = 0;
};

// Every entity a document names resolves to nothing.
class NoEntities : public x::EntityResolver {
public:
    x::InputSource* resolveEntity(const XMLCh*, const XMLCh*) override {
        // Static because the input source refers to the buffer and does not copy it. The parser
        // takes over the returned source and deletes it; a null return would instead mean that the
        // entity was not resolved here.
        static const XMLByte kNothing[1] = {0};
        return new x::MemBufInputSource(kNothing, 0, "none");
    }
};

// Errors are counted and not thrown, so a parse can return normally after one.
// MappingDocument::Parse therefore has to look at the count afterwards.
class CountErrors : public x::ErrorHandler {
public:
    void warning(const x::SAXParseException&) override {}
    void error(const x::SAXParseException&) override { ++fErrors; }
    void fatalError(const x::SAXParseException&) override { ++fErrors; }
    void resetErrors() override { fErrors = 0; }
    int32_t fErrors = 0;
};

// Letters outside A to Z come back unchanged, so they match only exactly.
char16_t LowerAscii(char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; }

bool SameElementName(const XMLCh* a, std::u16string_view b) {
    if (!a) return false;
    const std::u16string_view name(a);
    // The sizes are compared first because this form of std::equal takes its length from the first
    // range and would otherwise read past a shorter b.
    return name.size() == b.size() && std::equal(name.begin(), name.end(), b.begin(),
                                                 [](char16_t p, char16_t q) { return LowerAscii(p) == LowerAscii(q); });
}

// The n-th (1-based) child element of parent named name, whatever its case.
x::DOMElement* ChildElement(x::DOMNode* parent, std::u16string_view name, int32_t n = 1) {
    for (x::DOMNode* child = parent ? parent->getFirstChild() : nullptr; child; child = child->getNextSibling()) {
        // Nodes of another type or name are passed over before the countdown, so n counts matches
        // only. Among Version, Keyboard and keyboard, n = 2 finds the third element.
        if (child->getNodeType() != x::DOMNode::ELEMENT_NODE || !SameElementName(child->getNodeName(), name)) continue;
        if (--n == 0) return static_cast<x::DOMElement*>(child);
    }
    return nullptr;
}

std::u16string NodeText(const x::DOMNode* node) {
    // The text content joins the text of all descendants, so a value split over several nodes is
    // read whole. A null node gives an empty string.
    const XMLCh* text = node ? node->getTextContent() : nullptr;
    return text ? std::u16string(text) : std::u16string();
}

// A decimal number from at most the first 15 characters; out of the 32-bit
// range it stops at the nearest end.
int32_t DecimalOf(std::u16string_view text) {
    // The cut comes before white space is skipped, so leading blanks use up some of the 15
    // characters.
    text = text.substr(0, std::min(text.size(), kNumberDigits));
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t' || text[i] == u'\n' || text[i] == u'\r')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == u'-' || text[i] == u'+')) negative = text[i++] == u'-';
    int64_t value = 0;
    // Stops at the first character that is not a digit: "12abc" gives 12, and a text without
    // leading digits gives 0.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9'; ++i) value = value * 10 + (text[i] - u'0');
    if (negative) value = -value;
    // 3000000000 becomes 2147483647 here, where a bare cast would turn it negative.
    return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

std::u16string DecimalText(int32_t value) {
    const std::string digits = std::to_string(value);
    return std::u16string(digits.begin(), digits.end());
}

// The mode text compared as the engine compares texts (case and marks
// aside).
int32_t MappingModeOf(std::u16string_view text) {
    uint8_t given[256];
    Utf16ToMac(text, given);
    // Mode 0 is never tested for: "None", an empty text and an unknown text all fall through to
    // the 0 at the end.
    for (int32_t mode = 1; mode <= 2; ++mode) {
        uint8_t known[256];
        const std::u16string_view name(kModeTexts[mode]);
        // Builds a Pascal string, the length in byte 0 and the characters from byte 1, to match
        // the form of the given text.
        known[0] = uint8_t(name.size());
        for (size_t i = 0; i < name.size(); ++i) known[i + 1] = uint8_t(name[i]);
        if (ComparePStringsIntl(given, known, false) == kTextsEqual) return mode;
    }
    return 0;
}

std::u16string TextUnits(const VText* text) {
    if (!text) return {};
    std::u16string out(size_t(text->GetLength()), u'\0');
    // VText numbers its characters from 1, the string from 0.
    for (int32_t i = 0; i < text->GetLength(); ++i) out[size_t(i)] = char16_t(text->GetUniCharAt(i + 1));
    return out;
}

void StoreEntryName(uint16_t* field, const std::u16string& text) {
    // One unit is held back for the closing zero, so a longer name is cut. The units after the
    // zero are not touched; the caller passes an entry that is already cleared.
    const size_t n = std::min<size_t>(text.size(), kKeyboardMappingNameUnits - 1);
    std::memcpy(field, text.data(), n * 2);
    field[n] = 0;
}

std::u16string EntryNameText(const uint16_t* field) {
    // Bounded by the field's length, so a name without a closing zero ends with the field.
    size_t n = 0;
    while (n < size_t(kKeyboardMappingNameUnits) && field[n] != 0) ++n;
    return std::u16string(reinterpret_cast<const char16_t*>(field), n);
}

std::string MappingFileIn(const std::string& folder) { return folder + "/" + kKeyboardMappingFileName; }

// Saving depends on the difference: for kMissing it builds a new document, for kFailed it gives up
// and leaves the file alone. The readers treat both alike and fall back to their defaults.
enum class MappingLoad { kMissing, kLoaded, kFailed };

// The file's bytes, at most 1 MB of them.
MappingLoad ReadMappingBytes(const std::string& path, std::vector<uint8_t>* bytes) {
    int32_t fd = -1;
    if (os::OpenFile(path.c_str(), os::FileAccess::kRead, os::FileSharing::kAll, false, &fd) != 0)
        return MappingLoad::kMissing;
    int64_t size = 0;
    size_t done = 0;
    // The size is checked before the buffer grows, so an oversized file costs no memory. The test
    // for a negative size must come before the unsigned cast, which would make it huge.
    bool ok = os::GetFileSize(fd, &size) == 0 && size >= 0 && uint64_t(size) <= kMaxKeyboardMappingBytes;
    if (ok) {
        bytes->resize(size_t(size));
        // A short read counts as a failure, so a file that shrinks after its size was taken is not
        // parsed in part.
        ok = os::ReadFileAt(fd, bytes->data(), bytes->size(), 0, &done) == 0 && done == bytes->size();
    }
    os::CloseFile(fd);
    return ok ? MappingLoad::kLoaded : MappingLoad::kFailed;
}

// Searches the raw bytes, not the parsed structure, so the word refuses a document even inside a
// comment. The pattern is in lower case because each byte is lowered before it is compared.
bool DeclaresDtd(const std::vector<uint8_t>& bytes) {
    static constexpr char kDoctype[] = "<!doctype";
    const size_t n = sizeof kDoctype - 1;
    // The bound keeps i + k inside the buffer; a file shorter than the pattern never enters the
    // loop.
    for (size_t i = 0; i + n <= bytes.size(); ++i) {
        size_t k = 0;
        while (k < n && std::tolower(bytes[i + k]) == kDoctype[k]) ++k;
        if (k == n) return true;
    }
    return false;
}

// A parsed document and the parser that owns it.
class MappingDocument {
public:
    // Validation, schemas, external DTDs and default entity resolution are all off, so parsing
    // works from the bytes handed to Parse. The parser keeps plain pointers to the resolver, the
    // error handler and the security manager, which is why they are members beside it.
    MappingDocument() {
        fParser.setValidationScheme(x::XercesDOMParser::Val_Never);
        fParser.setDoNamespaces(true);
        fParser.setDoSchema(false);
        fParser.setLoadExternalDTD(false);
        fParser.setDisableDefaultEntityResolution(true);
        fParser.setCreateEntityReferenceNodes(false);
        fParser.setEntityResolver(&fNoEntities);
        fParser.setErrorHandler(&fErrors);
        fSecurity.setEntityExpansionLimit(16);
        fParser.setSecurityManager(&fSecurity);
    }

    // False for a document that does not parse whole or declares a DTD.
    bool Parse(const std::vector<uint8_t>& bytes) {
        // Tested before parsing, so a refused document never reaches the parser.
        if (DeclaresDtd(bytes)) return false;
        // The source refers to the caller's bytes, which need to stay in place only until parse
        // returns.
        x::MemBufInputSource source(bytes.data(), bytes.size(), "KeyboardMapping");
        try {
            // Xerces throws several unrelated exception types for XML, SAX and DOM trouble; all of
            // them mean the same here.
            fParser.parse(source);
        } catch (...) {
            return false;
        }
        // The parser can leave a partly built document behind after an error, so a document being
        // there is not enough. After true, Root is not null and callers use it without a test.
        return fErrors.fErrors == 0 && fParser.getDocument() && fParser.getDocument()->getDocumentElement();
    }
    // The parser owns the document: the pointer is good only while this object lives, and callers
    // must not release it.
    x::DOMDocument* Get() { return fParser.getDocument(); }
    x::DOMElement* Root() { return Get() ? Get()->getDocumentElement() : nullptr; }

private:
    // Declared first so that Xerces is running before the parser is built and stops only after the
    // parser is gone.
    XercesUse fXerces;
    x::XercesDOMParser fParser;
    NoEntities fNoEntities;
    CountErrors fErrors;
    x::SecurityManager fSecurity;
};

std::u16string DialectComment() {
    const DialectEntry* table = nullptr;
    // The table's size comes back in bytes, hence the division.
    const uint32_t rows = GetDialectTable(&table) / uint32_t(sizeof(DialectEntry));
    std::u16string comment;
    for (uint32_t i = 0; i < rows; ++i) {
        const std::string line = std::string(table[i].name) + " = " + std::to_string(table[i].langId) + "\r\n";
        comment.append(line.begin(), line.end());
    }
    return comment;
}

// Text nodes of white space only, which the writer's indentation would
// otherwise double at every save.
void DropBlankText(x::DOMNode* node) {
    for (x::DOMNode* child = node->getFirstChild(); child;) {
        // Taken before the child may be released, since a released node can no longer lead to its
        // sibling.
        x::DOMNode* next = child->getNextSibling();
        if (child->getNodeType() == x::DOMNode::TEXT_NODE) {
            const std::u16string text = NodeText(child);
            // removeChild only detaches the node, and release then frees it. Text with any other
            // character is kept whole, its blanks included.
            if (text.find_first_not_of(u" \t\r\n") == std::u16string::npos) node->removeChild(child)->release();
        } else if (child->getNodeType() == x::DOMNode::ELEMENT_NODE) {
            DropBlankText(child);
        }
        child = next;
    }
}

void SetChildText(x::DOMDocument* doc, x::DOMElement* parent, const char16_t* name, const std::u16string& text) {
    // An element found under another letter case is reused with its spelling: an existing
    // "version" gets the new text and no second "Version" appears.
    x::DOMElement* element = ChildElement(parent, name);
    if (!element) element = static_cast<x::DOMElement*>(parent->appendChild(doc->createElement(name)));
    element->setTextContent(text.c_str());
}

bool SerializeMapping(x::DOMDocument* doc, std::vector<uint8_t>* out) {
    x::DOMImplementation* impl = x::DOMImplementationRegistry::getDOMImplementation(u"LS");
    if (!impl) return false;
    // Xerces DOM objects are given back with release and not with delete, hence the custom
    // deleters here and for the output.
    std::unique_ptr<x::DOMLSSerializer, void (*)(x::DOMLSSerializer*)> writer(
        impl->createLSSerializer(), [](x::DOMLSSerializer* w) { w->release(); });
    std::unique_ptr<x::DOMLSOutput, void (*)(x::DOMLSOutput*)> output(impl->createLSOutput(),
                                                                      [](x::DOMLSOutput* o) { o->release(); });
    if (writer->getDomConfig()->canSetParameter(x::XMLUni::fgDOMWRTFormatPrettyPrint, true))
        writer->getDomConfig()->setParameter(x::XMLUni::fgDOMWRTFormatPrettyPrint, true);
    // The text is collected in memory, so a failure while writing the document never touches the
    // file on disk.
    x::MemBufFormatTarget target;
    output->setByteStream(&target);
    output->setEncoding(u"UTF-8");
    try {
        if (!writer->write(doc, output.get())) return false;
    } catch (...) {
        return false;
    }
    out->assign(target.getRawBuffer(), target.getRawBuffer() + target.getLen());
    return true;
}

std::vector<VXmlKeyboardMapping> ReadMappings(x::DOMElement* root) {
    std::vector<VXmlKeyboardMapping> mappings;
    const VXmlKeyboardMapping prototype;
    x::DOMElement* list = ChildElement(root, kMappingName);
    // Without a Mapping element the loop does not run and the result is empty. Otherwise it ends
    // at the first number for which ChildElement finds no Keyboard.
    for (int32_t i = 1; list; ++i) {
        x::DOMElement* keyboard = ChildElement(list, VXmlKeyboardMapping::kElementName, i);
        if (!keyboard) break;
        std::unique_ptr<VXmlKeyboardMapping> item(static_cast<VXmlKeyboardMapping*>(prototype.New()));
        for (int32_t field = 1; field <= VXmlKeyboardMapping::kFieldCount; ++field) {
            std::u16string name;
            item->GetFieldName(field, &name);
            // A field whose element is absent keeps the value of a new item, 0 or an empty text.
            if (x::DOMElement* value = ChildElement(keyboard, name)) item->SetFieldFromText(field, NodeText(value));
        }
        mappings.push_back(*item);
    }
    return mappings;
}

}  // namespace

VXmlKeyboardMapping::VXmlKeyboardMapping() : xml::VXmlComplexNode("Keyboard", kFieldCount) {}

VXmlKeyboardMapping::VXmlKeyboardMapping(std::u16string keyboardName, int32_t keyboardId, int32_t dialectCode,
                                         std::u16string dialectName, int32_t mappingMode)
    : xml::VXmlComplexNode("Keyboard", kFieldCount),
      fKeyboardName(std::move(keyboardName)),
      fKeyboardId(keyboardId),
      fDialectCode(dialectCode),
      fDialectName(std::move(dialectName)),
      fMappingMode(mappingMode) {}

xml::VXmlComplexNode* VXmlKeyboardMapping::New() const { return new VXmlKeyboardMapping; }

bool VXmlKeyboardMapping::GetFieldName(int32_t field, std::string* name) const {
    std::u16string units;
    // This overload and the two after it only convert between UTF-8 and the UTF-16 methods below.
    // On false the output is left untouched.
    if (!GetFieldName(field, &units)) return false;
    *name = xml::FromXmlText(units.c_str());
    return true;
}

bool VXmlKeyboardMapping::GetFieldValue(int32_t field, std::string* text) const {
    std::u16string units;
    if (!GetFieldText(field, &units)) return false;
    *text = xml::FromXmlText(units.c_str());
    return true;
}

bool VXmlKeyboardMapping::SetFieldValue(int32_t field, std::string_view text) {
    return SetFieldFromText(field, xml::ToXmlText(text));
}

bool VXmlKeyboardMapping::GetFieldName(int32_t field, std::u16string* name) const {
    if (field < 1 || field > kFieldCount) return false;
    *name = kFieldNames[field - 1];
    return true;
}

bool VXmlKeyboardMapping::GetFieldText(int32_t field, std::u16string* text) const {
    switch (field) {
        case 1: *text = DecimalText(fDialectCode); return true;
        case 2: *text = fDialectName; return true;
        // A mode outside 0 to 2 is written as "None", which keeps the index in the array; a stored
        // 7 thus reads back as 0.
        case 3: *text = kModeTexts[fMappingMode >= 0 && fMappingMode <= 2 ? fMappingMode : 0]; return true;
        case 4: *text = DecimalText(fKeyboardId); return true;
        case 5: *text = fKeyboardName; return true;
        default: return false;
    }
}

// False means an unknown field number only. Text that makes no sense is still accepted: "abc" as
// KeyboardID stores 0 and returns true.
bool VXmlKeyboardMapping::SetFieldFromText(int32_t field, std::u16string_view text) {
    switch (field) {
        case 1: fDialectCode = DecimalOf(text); return true;
        case 2: fDialectName = text; return true;
        case 3: fMappingMode = MappingModeOf(text); return true;
        case 4: fKeyboardId = DecimalOf(text); return true;
        case 5: fKeyboardName = text; return true;
        default: return false;
    }
}

std::string KeyboardMappingFolder(bool create) {
    VFolder* folder = GetEngineFolder(kExtensionsFolderKind, create);
    if (!folder) return {};
    char path[4096];
    const int32_t n = folder->GetPathCString(path, int32_t(sizeof path), kCharSetUTF8);
    // The folder object belongs to this function and is needed only for its path.
    delete folder;
    // The byte count serves only as a sign of success; the length comes from the closing zero.
    // Trailing slashes are then stripped down to one character at least, so "/Ext//" becomes
    // "/Ext" while "/" stays.
    std::string out(path, n > 0 ? size_t(std::strlen(path)) : 0);
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return out;
}

Handle ReadKeyboardMappingFile() { return ReadKeyboardMappingFileIn(KeyboardMappingFolder(false)); }

Handle ReadKeyboardMappingFileIn(const std::string& folder) {
    const Handle record = mac::NewHandleClear(int32_t(sizeof(KeyboardMappingRecord)));
    if (!record) return 0;
    KeyboardMappingRecord values;
    // Asks for the data address at each call, because a handle's block can move when other memory
    // is allocated in between.
    auto store = [&]() { std::memcpy(mac::HandleData(record), &values, sizeof values); };
    // The defaults go in at once, so each early return below hands back a usable record. The
    // second call, at the end, replaces them with the file's values.
    store();
    std::vector<uint8_t> bytes;
    if (folder.empty() || ReadMappingBytes(MappingFileIn(folder), &bytes) != MappingLoad::kLoaded) return record;
    MappingDocument doc;
    if (!doc.Parse(bytes) || !SameElementName(doc.Root()->getNodeName(), kRootName)) return record;

    const std::vector<VXmlKeyboardMapping> mappings = ReadMappings(doc.Root());
    if (!mappings.empty()) {
        // The product fits in 32 bits thanks to the 1 MB limit: "<Keyboard/>" takes 11 bytes, so
        // there are at most 95325 entries of 1030 bytes, about 98 million bytes.
        const Handle entries = mac::NewHandleClear(int32_t(mappings.size() * sizeof(KeyboardMappingEntry)));
        if (!entries) {
            // Returning 0 and not the default record lets the caller tell lack of memory from a
            // missing file.
            mac::DisposeHandle(record);
            return 0;
        }
        uint8_t* data = mac::HandleData(entries);
        for (size_t i = 0; i < mappings.size(); ++i) {
            // Filled as a cleared local and then copied by bytes, because the entries lie
            // unaligned in the block: the second starts at offset 1030, which is not a multiple of
            // four.
            KeyboardMappingEntry entry{};
            StoreEntryName(entry.keyboardName, mappings[i].fKeyboardName);
            entry.keyboardId = mappings[i].fKeyboardId;
            entry.dialectCode = mappings[i].fDialectCode;
            StoreEntryName(entry.dialectName, mappings[i].fDialectName);
            entry.mappingMode = uint16_t(mappings[i].fMappingMode);
            std::memcpy(data + i * sizeof entry, &entry, sizeof entry);
        }
        values.entryCount = int32_t(mappings.size());
        // From here the record owns the entries, and DisposeKeyboardMappingRecord frees both.
        values.entries = entries;
    }
    // An absent element leaves the default, -1 for the version, whereas one that is present but
    // empty gives 0.
    if (x::DOMElement* e = ChildElement(doc.Root(), kVersionName)) values.version = DecimalOf(NodeText(e));
    if (x::DOMElement* e = ChildElement(doc.Root(), kSwitchingName)) values.keyboardSwitching = DecimalOf(NodeText(e));
    if (x::DOMElement* e = ChildElement(doc.Root(), kSyncName)) values.keyboardSync = DecimalOf(NodeText(e));
    store();
    return record;
}

bool GetKeyboardMappingRecord(Handle record, KeyboardMappingRecord* out) {
    // Guards the fixed-size copy below; a larger handle is accepted and only its first 64 bytes
    // are read.
    if (!record || mac::GetHandleSize(record) < int32_t(sizeof(KeyboardMappingRecord))) return false;
    std::memcpy(out, mac::HandleData(record), sizeof *out);
    return true;
}

void DisposeKeyboardMappingRecord(Handle record) {
    KeyboardMappingRecord values;
    // The entries go first, since their handle is stored inside the record. A null record passes
    // through both tests without effect.
    if (GetKeyboardMappingRecord(record, &values) && values.entries) mac::DisposeHandle(values.entries);
    if (record) mac::DisposeHandle(record);
}

bool SaveKeyboardMapping(const VKeyboardSettingsV2* settings) {
    // Null settings are rejected before the folder is asked for with create set.
    return settings && SaveKeyboardMappingIn(KeyboardMappingFolder(true), settings);
}

bool SaveKeyboardMappingIn(const std::string& folder, const VKeyboardSettingsV2* settings) {
    if (!settings || folder.empty()) return false;
    const std::string path = MappingFileIn(folder);
    std::vector<uint8_t> bytes;
    const MappingLoad load = ReadMappingBytes(path, &bytes);
    if (load == MappingLoad::kFailed) return false;
    // Needed even when there is no file to parse: it keeps Xerces running for the calls below. It
    // is declared before fresh so that fresh is released first, while the library is still up.
    MappingDocument doc;
    x::DOMDocument* document = nullptr;
    std::unique_ptr<x::DOMDocument, void (*)(x::DOMDocument*)> fresh(nullptr, [](x::DOMDocument* d) { d->release(); });
    // An empty file is treated like a missing one and gets a new document.
    if (load == MappingLoad::kLoaded && !bytes.empty()) {
        // A file we cannot read as a mapping is left as it is.
        if (!doc.Parse(bytes) || !SameElementName(doc.Root()->getNodeName(), kRootName)) return false;
        // A borrowed pointer in both branches: the document belongs to doc here and to fresh
        // below.
        document = doc.Get();
    } else {
        x::DOMImplementation* impl = x::DOMImplementationRegistry::getDOMImplementation(u"Core");
        if (!impl) return false;
        fresh.reset(impl->createDocument(nullptr, kRootName, nullptr));
        document = fresh.get();
    }
    x::DOMElement* root = document->getDocumentElement();
    DropBlankText(root);

    for (x::DOMNode* child = root->getFirstChild(); child;) {
        x::DOMNode* next = child->getNextSibling();
        // Only direct children of the root are looked at; comments deeper down or outside the root
        // stay.
        if (child->getNodeType() == x::DOMNode::COMMENT_NODE) root->removeChild(child)->release();
        child = next;
    }
    // Comes after the removal so that the first child asked for is one that stays. With an empty
    // root that child is null, and insertBefore then appends.
    root->insertBefore(document->createComment(DialectComment().c_str()), root->getFirstChild());

    SetChildText(document, root, kVersionName, DecimalText(settings->GetVersion()));
    SetChildText(document, root, kSwitchingName, DecimalText(settings->GetKeyboardSwitching()));
    SetChildText(document, root, kSyncName, DecimalText(settings->GetKeyboardSync()));

    while (x::DOMElement* old = ChildElement(root, kMappingName)) root->removeChild(old)->release();
    // Every earlier Mapping element has been removed, whatever its case, so the new list holds
    // just the current settings and a keyboard deleted there also vanishes from the file.
    x::DOMElement* list = static_cast<x::DOMElement*>(root->appendChild(document->createElement(kMappingName)));
    for (int32_t i = 1; i <= settings->GetKeyboardCount(); ++i) {
        const VKeyboardInfo* info = settings->GetKeyboard(i);
        // A missing keyboard is skipped without leaving an empty element, so the file can hold
        // fewer entries than the count.
        if (!info) continue;
        const VXmlKeyboardMapping item(TextUnits(info->GetKeyboardName()), info->GetKeyboardId(),
                                       info->GetDialectCode(), TextUnits(info->GetDialectName()),
                                       info->GetMappingMode());
        x::DOMElement* keyboard =
            static_cast<x::DOMElement*>(list->appendChild(document->createElement(VXmlKeyboardMapping::kElementName)));
        // Each item gets all five elements in field order; dialect code 1033 comes out as a
        // DialectCode element with the text "1033".
        for (int32_t field = 1; field <= VXmlKeyboardMapping::kFieldCount; ++field) {
            std::u16string name, text;
            item.GetFieldName(field, &name);
            item.GetFieldText(field, &text);
            x::DOMElement* value = document->createElement(name.c_str());
            value->setTextContent(text.c_str());
            keyboard->appendChild(value);
        }
    }

    std::vector<uint8_t> out;
    // Done before the file is opened for writing, so on failure the old file remains.
    if (!SerializeMapping(document, &out)) return false;
    return os::WriteFileAtomically(path.c_str(), out.data(), out.size(), 0644) == 0;
}

int32_t ReadForcedDialect() { return ReadForcedDialectIn(KeyboardMappingFolder(false)); }

int32_t ReadForcedDialectIn(const std::string& folder) {
    std::vector<uint8_t> bytes;
    if (folder.empty() || ReadMappingBytes(MappingFileIn(folder), &bytes) != MappingLoad::kLoaded)
        return kNoForcedDialect;
    MappingDocument doc;
    if (!doc.Parse(bytes)) return kNoForcedDialect;
    // Does not use ChildElement because the search must go on past an element without text: an
    // empty ForceDialect followed by one holding 1036 gives 1036.
    for (x::DOMNode* child = doc.Root()->getFirstChild(); child; child = child->getNextSibling()) {
        if (child->getNodeType() != x::DOMNode::ELEMENT_NODE ||
            !SameElementName(child->getNodeName(), kForceDialectName))
            continue;
        const x::DOMNode* text = child->getFirstChild();
        // Only a text node in first place counts. Its text goes through DecimalOf, so "abc" forces
        // dialect 0 and does not give -2.
        if (text && text->getNodeType() == x::DOMNode::TEXT_NODE) return DecimalOf(NodeText(text));
    }
    return kNoForcedDialect;
}

VKeyboardSettings* NewKeyboardSettingsFromFile() {
    const Handle record = ReadKeyboardMappingFile();
    KeyboardMappingRecord values;
    // Also covers a null record, the sign that memory ran out while reading.
    if (!GetKeyboardMappingRecord(record, &values)) return nullptr;
    auto* settings = new (std::nothrow) VKeyboardSettings;
    // When the object cannot be allocated the filling is skipped, but the record is still disposed
    // below and null is returned.
    if (settings) {
        settings->fVersion = values.version;
        settings->fKeyboardSwitching = values.keyboardSwitching;
        const int32_t size = values.entries ? mac::GetHandleSize(values.entries) : 0;
        const uint8_t* data = values.entries ? mac::HandleData(values.entries) : nullptr;
        // Bounded by the stored count and by the real size of the block: with 2060 bytes, entries
        // 0 and 1 pass and entry 2 would need 3090.
        for (int32_t i = 0; data && i < values.entryCount && (i + 1) * kKeyboardMappingEntrySize <= size; ++i) {
            KeyboardMappingEntry entry;
            std::memcpy(&entry, data + i * kKeyboardMappingEntrySize, sizeof entry);
            const std::u16string name = EntryNameText(entry.keyboardName);
            const std::u16string dialect = EntryNameText(entry.dialectName);
            VText nameText, dialectText;
            nameText.SetFromUniChars(reinterpret_cast<const uint16_t*>(name.data()), 0, int32_t(name.size()), nullptr);
            dialectText.SetFromUniChars(reinterpret_cast<const uint16_t*>(dialect.data()), 0, int32_t(dialect.size()),
                                        nullptr);
            auto* info = new (std::nothrow)
                VKeyboardInfo_old(nameText, entry.keyboardId, entry.dialectCode, dialectText, entry.mappingMode);
            if (!info) continue;
            // Whether AddTail worked is judged by the count. If it did not grow, the list does not
            // hold the new object, which must be deleted here or it would leak.
            const int32_t before = settings->fKeyboards.GetCount();
            settings->fKeyboards.AddTail(info);
            if (settings->fKeyboards.GetCount() == before) delete info;
        }
    }
    DisposeKeyboardMappingRecord(record);
    return settings;
}

namespace {

int16_t SettingsRecordRequest(Handle* record) {
    *record = ReadKeyboardMappingFile();
    // A missing or unreadable file is no error here, because the record then carries the defaults.
    // The receiver gives the record back through DisposeRecordRequest.
    return *record ? 0 : -108;  // out of memory
}

int16_t StoreSettingsRequest(VKeyboardSettingsV2* settings) {
    SaveKeyboardMapping(settings);
    return 0;  // the request sets no error
}

int16_t DisposeRecordRequest(Handle record) {
    DisposeKeyboardMappingRecord(record);
    return 0;
}

}  // namespace

void InstallKeyboardMapping() {
    // Starts from the hooks already installed and replaces four of them, so the others keep
    // working; an empty structure would wipe them out.
    KeyboardHooks hooks = GetKeyboardHooks();
    hooks.settingsRecord = SettingsRecordRequest;
    hooks.settingsObject = NewKeyboardSettingsFromFile;
    hooks.storeSettings = StoreSettingsRequest;
    hooks.disposeSettingsRecord = DisposeRecordRequest;
    SetKeyboardHooks(hooks);
}

}  // namespace shell
