// The DOM commands (see DomCommands.h).
#include "xml/commands/DomCommands.h"

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/util/XMLChar.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "language/commands/DataArguments.h"
#include "language/commands/VariableArguments.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/compiled/ArgumentAccessors.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "xml/XmlLibraries.h"
#include "xml/XmlParserMemory.h"
#include "xml/commands/DomErrors.h"
#include "xml/commands/XmlProcessOptions.h"
#include "xml/commands/XmlReferences.h"
#include "xml/commands/XmlValues.h"

namespace xmlcmd {

using namespace lang;

namespace {

// Carries out the language's DOM commands: parsing, moving through a tree, reading, building and
// exporting. DomCommandBodies ties the command numbers to their bodies. Each body first asks
// LibraryReady, then turns the reference in argument 1 into a live document, and where needed a
// node, through the XML manager, so a closed document or a removed node ends in an error code.
// Results go back through output arguments and the command result, and success through SetOK.
// Nodes leave only as numbers from NodeId, and whatever releases a node has to call ForgetSubtree
// first.
constexpr XMLCh kLS[] = u"LS";
constexpr XMLCh kCore[] = u"Core";
// The most that the single length byte of a Pascal string can count.
constexpr size_t kShortText = 255;

void Report(int16_t item, int32_t code, const std::string& detail = {}) {
    ReportXmlError(item, code, reinterpret_cast<const uint8_t*>(detail.data()), detail.size());
}

// Reports the code and clears OK. A SetOK(true) that runs after it wipes the failure out, so the
// order of the two matters wherever a command goes on after a failure.
void Fail(int32_t code) {
    Report(kXmlErrorItem, code);
    SetOK(false);
}

// On false the error is reported and OK is cleared, and the command returns at once without
// writing a result.
bool LibraryReady() {
    if (xml::XMLLibraryLoaded()) return true;
    Report(kNoLibraryItem, kErrNoXmlLibrary);
    SetOK(false);
    return false;
}

bool Has(const CommandCall& call, int32_t n) { return n <= call.argumentCount; }

bool IsNumberKind(const LangValue* a) {
    return a && (a->Kind() == kKindReal || a->Kind() == kKindInteger || a->Kind() == kKindLongint);
}

// A missing argument counts as false. A boolean is read from its payload byte, and other kinds are
// true when their number is not 0, so 0.5 is true.
bool BooleanArgument(const CommandCall& call, int32_t n) {
    const LangValue* a = CommandArgument(call, n);
    if (!a) return false;
    if (a->Kind() == kKindBoolean) return a->U8(kOffPayload) != 0;
    return ValueAsReal(*a) != 0;
}

std::u16string Cut(std::u16string text, size_t limit = kShortText) {
    if (text.size() > limit) text.resize(limit);
    return text;
}

// The name goes into its argument as a text of at most 255 characters.
void StoreName(const CommandCall& call, int32_t n, const XMLCh* name) {
    // A field argument takes the text as it is; other arguments get it as a Pascal string in the
    // Mac encoding.
    if (IsFieldArgument(call, n)) {
        TextToArgument(Cut(name ? std::u16string(name) : std::u16string()), call, n);
        return;
    }
    // Cut before the conversion because the buffer below holds one length byte and 255 characters.
    // The name "item" is stored as the byte 4 followed by its four letters.
    const std::string mac = XmlToMac(Cut(name ? std::u16string(name) : std::u16string()));
    uint8_t pascal[256] = {};
    pascal[0] = uint8_t(mac.size());
    std::memcpy(pascal + 1, mac.data(), mac.size());
    SetOutputArgumentToText(call, int16_t(n), pascal);
}

// Passes null as the place for CDATA text, where DomGetValueCommand passes a second string to
// collect it apart.
std::u16string PlainText(const xc::DOMNode* node) {
    std::u16string text;
    CollectElementText(node, text, nullptr);
    return text;
}

// The document and node a reference names, both checked.
struct Target {
    // Filled before the checks, so a command can hand back the document half even when Resolve
    // fails.
    XmlReference reference;
    xml::XMLQ7Doc* document = nullptr;
    // Null unless Resolve returned true. The pointer is good only until the node is released, so
    // it must not be kept beyond the command.
    xc::DOMNode* node = nullptr;
};

// Element half, then the document (documentCode when closed), then the
// node in that document's table (removed nodes are gone).
bool Resolve(const CommandCall& call, int32_t n, int32_t documentCode, Target& out) {
    out.reference = ParseXMLReference(CommandArgument(call, n));
    xml::XMLMgr& manager = xml::XmlManager();
    // Tested before the document, so a reference with node 0 gives kErrNoElement even when its
    // document is closed as well.
    if (out.reference.node == 0) {
        Fail(kErrNoElement);
        return false;
    }
    out.document = manager.FindDocument(out.reference.document);
    if (!out.document) {
        Fail(documentCode);
        return false;
    }
    // The number is looked up in this document's own table; the same number in another document
    // names another node.
    out.node = out.document->NodeOf(out.reference.node);
    if (!out.node) {
        Fail(kErrNoElement);
        return false;
    }
    return true;
}

// Null for a null node and for text, comments, the document node and other non-elements. The type
// test is what makes the cast valid.
xc::DOMElement* AsElement(xc::DOMNode* node) {
    return node && node->getNodeType() == xc::DOMNode::ELEMENT_NODE ? static_cast<xc::DOMElement*>(node) : nullptr;
}

// Gives the node its number if it has none yet. A null document makes both halves 0, a null node
// only the second.
XmlReference ReferenceTo(xml::XMLQ7Doc* document, xc::DOMNode* node) {
    return {document ? document->Id() : 0, document && node ? document->NodeId(node) : 0};
}

// --- parsing

struct ParseInput {
    std::u16string location;                    // parsed by URI when set
    std::unique_ptr<xc::Wrapper4InputSource> memory;  // else from memory
};

// Builds a parser, runs it on the input and, on success, hands parser, document and error handler
// to a new XMLQ7Doc. Argument 2 asks for validation and argument 3 names the DTD for it. Failures
// end in an empty reference.
void Parse(const CommandCall& call, ParseInput& input) {
    const bool validate = Has(call, 2) && BooleanArgument(call, 2);
    std::u16string dtd = Has(call, 3) ? ArgumentToText(call, 3) : std::u16string();
    xc::DOMImplementation* impl = xc::DOMImplementationRegistry::getDOMImplementation(kLS);
    if (!impl) {
        SetOK(false);
        ReturnXmlReference(call, {});
        return;
    }
    xc::DOMLSParser* builder = nullptr;
    // Both objects are lent to the parser's configuration as plain pointers. The handler moves on
    // into XMLQ7Doc when the parse succeeds, while the resolver dies at the end of this function
    // and so has to be unhooked before that.
    auto handler = std::make_unique<DOMQ7ImplErrorHandler>();
    auto resolver = std::make_unique<DTDRedirectHandlers>();
    // A DTD given without validation is ignored.
    if (validate) resolver->dtd = dtd;
    xc::DOMDocument* document = nullptr;
    try {
        builder = impl->createLSParser(xc::DOMImplementationLS::MODE_SYNCHRONOUS, nullptr);
        xc::DOMConfiguration* config = builder->getDomConfig();
        config->setParameter(xc::XMLUni::fgDOMNamespaces, true);
        config->setParameter(xc::XMLUni::fgDOMEntities, true);
        // Validity errors are reported and end in no document, but are
        // not fatal to the parse (see DOMQ7ImplErrorHandler).
        config->setParameter(xc::XMLUni::fgXercesValidationErrorAsFatal, false);
        config->setParameter(xc::XMLUni::fgXercesContinueAfterFatalError, false);
        // The settings after this call have the last word over those it makes, so moving it
        // further down could undo them.
        ConfigureSafeParser(config, resolver.get());
        if (validate) {
            config->setParameter(xc::XMLUni::fgDOMValidate, true);
        } else {
            config->setParameter(xc::XMLUni::fgDOMValidate, false);
            // Without validation the external DTD is not loaded, so a document can be read even
            // when its DTD cannot be reached.
            config->setParameter(xc::XMLUni::fgXercesLoadExternalDTD, false);
        }
        config->setParameter(xc::XMLUni::fgDOMErrorHandler, static_cast<xc::DOMErrorHandler*>(handler.get()));
        // Set before the parse and not after it, so that it cannot cover a failure reported while
        // parsing.
        SetOK(true);
        // Parse failures are caught inside the outer block, so the library's own message is
        // reported and control still reaches the line that unhooks the resolver.
        try {
            // A memory source wins; the location is used only when there is none.
            document = input.memory ? builder->parse(input.memory.get()) : builder->parseURI(input.location.c_str());
        } catch (const xc::XMLException& e) {
            handler->ReportFailure(e.getMessage());
            document = nullptr;
        } catch (const xc::DOMException& e) {
            handler->ReportFailure(e.getMessage());
            document = nullptr;
        }
        // The resolver goes with this parse.
        config->setParameter(xc::XMLUni::fgDOMResourceResolver, static_cast<const void*>(nullptr));
    } catch (...) {
        handler->ReportFailure(u"The parser could not be made");
        document = nullptr;
    }
    // The source is needed only while parsing; from here on the finished tree stands alone.
    input.memory.reset();
    // A document the parser stopped in is no document: what it built so far
    // is not handed out.
    xc::DOMElement* root = document && !handler->reported ? document->getDocumentElement() : nullptr;
    // Also taken when the parser did return a document but the handler had recorded an error.
    if (!root) {
        // The builder is null when making it threw. Otherwise it is unhooked from the handler,
        // which this function still owns, and its release frees the partly built document too.
        if (builder) {
            builder->getDomConfig()->setParameter(xc::XMLUni::fgDOMErrorHandler, static_cast<const void*>(nullptr));
            builder->release();
        }
        ReturnXmlReference(call, {});
        return;
    }
    // From here XMLQ7Doc owns the builder and the handler. The false says that the document
    // belongs to the builder and must not be released on its own.
    xml::XMLQ7Doc* doc = xml::XmlManager().AddDocument(builder, document, root, std::move(handler), false);
    ReturnXmlReference(call, ReferenceTo(doc, root));
}

}  // namespace

void DomParseFileCommand(CommandCall& call) {
    if (!LibraryReady()) return;
    const std::u16string text = ArgumentToText(call, 1);
    // No dialog can be answered here: an empty location is a cancelled one.
    if (text.empty()) {
        SetOK(false);
        ReturnXmlReference(call, {});
        return;
    }
    ParseInput input;
    // The location is resolved first; a URL and a file path then take the same way through
    // parseURI.
    input.location = ResolveXMLLocation(text, nullptr);
    Parse(call, input);
}

// Copies the content of a BLOB or a text into bytes and parses that copy. An argument of another
// kind leaves bytes empty, which clears OK and returns an empty reference.
void DomParseVariableCommand(CommandCall& call) {
    if (!LibraryReady()) return;
    const LangValue* a = CommandArgument(call, 1);
    std::vector<uint8_t> bytes;
    bool asText = false;
    if (a && a->Kind() == kKindBlob && a->Flags() == 0) {
        // A BLOB handed over as a value (a plug-in's or the fuzzer's call).
        const mac::HandleBytes block = mac::BytesOfHandle(a->HandleAt(kOffBlockHandle));
        // Takes the smaller of the size recorded in the value and the size of the block: 100
        // recorded over a block of 64 copies 64. A negative block size counts as 0.
        if (block.data)
            bytes.assign(block.data, block.data + std::min<size_t>(a->U32(kOffBlockSize), size_t(std::max(block.size, 0))));
    } else if (a && (IsVariableDesignator(*a) || IsParameterDesignator(*a, nullptr))) {
        VariableArgument variable(*a);
        const LangValue& v = variable.Value();
        if (v.Kind() == kKindBlob) {
            const mac::HandleBytes block = mac::BytesOfHandle(v.HandleAt(kOffBlockHandle));
            if (block.data) {
                // The same limit as for a BLOB value: never more than the block holds.
                const size_t size = std::min<size_t>(v.U32(kOffBlockSize), size_t(std::max(block.size, 0)));
                bytes.assign(block.data, block.data + size);
            }
        } else if ((v.Kind() == kKindText && v.HandleAt(kOffTextHandle)) || v.Kind() == kKindString) {
            // A text is handed over as UTF-16, whatever its declaration names.
            const std::u16string units = u"\uFEFF" + MacToXml(TextViewOf(&v));
            // Two bytes for each unit, the mark included: a text of 4 characters becomes 5 units
            // and 10 bytes. An empty text still gives 2 bytes and so reaches the parser.
            bytes.resize(units.size() * 2);
            std::memcpy(bytes.data(), units.data(), bytes.size());
            asText = true;
        }
    }
    if (bytes.empty()) {
        SetOK(false);
        ReturnXmlReference(call, {});
        return;
    }
    ParseInput input;
    // The false leaves the buffer with bytes, which lives in this function until Parse has
    // returned.
    auto* inner = new xc::MemBufInputSource(bytes.data(), bytes.size(), "Variable", false);
    // A BLOB gets no forced encoding; the parser works it out from the bytes and their
    // declaration.
    if (asText) inner->setEncoding(u"UTF-16");
    // The true makes the wrapper own inner, so resetting input.memory frees both.
    input.memory = std::make_unique<xc::Wrapper4InputSource>(inner, true);
    Parse(call, input);
}

// Uses only the document half, so a reference to any node of the document closes it, even to a
// node that was removed.
void DomCloseCommand(CommandCall& call) {
    if (!LibraryReady()) return;
    const XmlReference reference = ParseXMLReference(CommandArgument(call, 1));
    xml::XMLMgr& manager = xml::XmlManager();
    xml::XMLQ7Doc* document = manager.FindDocument(reference.document);
    if (!document) {
        Fail(kErrNoDocument);
        return;
    }
    // Unhooks and frees the error handler; the next line then destroys the document object with
    // its parser and nodes. The document pointer must not be used after that.
    document->DropErrorHandler();
    manager.RemoveDocument(document);
    SetOK(true);
}

void DomGetErrorCommand(CommandCall& call) {
    if (!LibraryReady()) return;
    const XmlReference reference = ParseXMLReference(CommandArgument(call, 1));
    xml::XMLQ7Doc* document = xml::XmlManager().FindDocument(reference.document);
    if (!document) return;
    // A document made by DomNewDocumentCommand has no handler. The cast of null gives null, and
    // the command ends with its output arguments untouched.
    const auto* handler = dynamic_cast<const DOMQ7ImplErrorHandler*>(document->ErrorHandler());
    if (!handler) return;
    if (Has(call, 2)) StoreName(call, 2, handler->lastMessage.c_str());
    if (Has(call, 3)) SetOutputArgumentToLong(call, 3, handler->lastLine);
    if (Has(call, 4)) SetOutputArgumentToLong(call, 4, handler->lastColumn);
}

// Answers one of six stored texts, chosen by the number in argument 2. A closed document or
// another number gives an empty text without an error.
void DomDocumentInfoCommand(CommandCall& call) {
    if (!LibraryReady()) return;
    const XmlReference reference = ParseXMLReference(CommandArgument(call, 1));
    const xml::XMLQ7Doc* document = xml::XmlManager().FindDocument(reference.document);
    const LangValue* selectorArgument = CommandArgument(call, 2);
    int32_t selector = 0;
    // A longint or a time is read from its payload as it stands, other kinds as a real that is
    // rounded. A missing selector stays 0 and matches no case.
    if (selectorArgument)
        selector = selectorArgument->Kind() == kKindLongint || selectorArgument->Kind() == kKindTime
                       ? selectorArgument->I32(kOffPayload)
                       : RoundedLongOf(ValueAsReal(*selectorArgument));
    std::u16string text;
    if (document) {
        switch (selector) {
            case 1: text = document->doctypePublicId; break;
            case 2: text = document->doctypeSystemId; break;
            case 3: text = document->doctypeName; break;
            case 4: text = document->encoding; break;
            case 5: text = document->version; break;
            case 6: text = document->documentURI; break;
            default: break;
        }
    }
    ReturnTextResult(call, XmlToMac(Cut(text)));
}

// --- moving

void DomMoveCommand(CommandCall& call) {
    if (!LibraryReady()) return;
    Target t;
    xc::DOMNode* found = nullptr;
    // When this fails, found stays null and the lines at the end still run, so the output
    // arguments are emptied and not left with old content.
    if (Resolve(call, 1, kErrNoDocument, t)) {
        xc::DOMNode* n = t.node;
        // Five commands share this body: 723 goes to the first child element, 724 to the next
        // sibling element, 924 to the previous one, 925 to the last child element and 923 to the
        // parent.
        switch (call.commandNumber) {
            case 723:
                // The loops pass over nodes that are not elements. With the children text, comment
                // and element b, the first child is b.
                for (found = n->getFirstChild(); found && !AsElement(found); found = found->getNextSibling()) {
                }
                break;
            case 724:
                for (found = n->getNextSibling(); found && !AsElement(found); found = found->getNextSibling()) {
                }
                break;
            case 924:
                for (found = n->getPreviousSibling(); found && !AsElement(found);
                     found = found->getPreviousSibling()) {
                }
                break;
            case 925:
                for (found = n->getLastChild(); found && !AsElement(found); found = found->getPreviousSibling()) {
                }
                break;
            // Taken without the element test: the parent of the root element is the document node,
            // which gets a number like other nodes. Commands that need an element refuse it later.
            case 923: found = n->getParentNode(); break;
            default: break;
        }
        // Running off the end of the siblings is no reported error; it only clears OK.
        SetOK(found != nullptr);
    }
    if (Has(call, 2)) StoreName(call, 2, found ? found->getNodeName() : nullptr);
    if (Has(call, 3)) TextToArgument(found ? PlainText(found) : std::u16string(), call, 3);
    // t.document is read only when found is set, which a successful Resolve guarantees; otherwise
    // it may be null.
    ReturnXmlReference(call, {t.reference.document, found ? t.document->NodeId(found) : 0});
}

namespace {

// Names into argument n, values into n + 1, each cut to 255 characters.
void StoreNameValueArrays(const CommandCall& call, int32_t n, const xc::DOMNode* node) {
    // A null node, or one without an attribute map, gives count 0 and so two empty arrays.
    const xc::DOMNamedNodeMap* attributes = node ? node->getAttributes() : nullptr;
    const int32_t count = attributes ? int32_t(attributes->getLength()) : 0;
    // Prepares, fills and commits one array. AppendTextArrayArgumentElement is not told which
    // argument it adds to, so the names have to be committed before the values are begun.
    const auto fill = [&](int32_t argument, bool names) {
        PrepareTextArrayArgument(call, int16_t(argument), 0);
        for (int32_t i = 0; i < count; ++i) {
            const xc::DOMNode* a = attributes->item(XMLSize_t(i));
            const XMLCh* text = names ? a->getNodeName() : a->getNodeValue();
            const std::string mac = XmlToMac(Cut(text ? std::u16string(text) : std::u16string()));
            uint8_t pascal[256] = {};
            pascal[0] = uint8_t(mac.size());
            std::memcpy(pascal + 1, mac.data(), mac.size());
            AppendTextArrayArgumentElement(pascal);
        }
        CommitTextArrayArgument(call, int16_t(argument));
    };
    fill(n, true);
    // Both passes walk the map in the same order, so the same index in the two arrays belongs to
    // one attribute. Names without a place for the values are an error, though the names are
    // stored by then.
    if (Has(call, n + 1))
        fill(n + 1, false);
    else
        Fail(kErrMissingValue);
}

// Compares the whole name as written, with case and prefix: "x:item" does not match "item".
bool SameName(const xc::DOMNode* node, const std::u16string& name) {
    const XMLCh* own = node->getNodeName();
    return own && name == own;
}

}  // namespace

// Finds the nth child element of a given name, counted from 1 among the children of that name
// alone.
void DomChildByNameCommand(CommandCall& call) {
    if (!LibraryReady()) return;
    Target t;
    xc::DOMNode* found = nullptr;
    if (Resolve(call, 1, kErrNoDocument, t)) {
        const std::u16string name = Cut(ArgumentToText(call, 2));
        const LangValue* indexArgument = CommandArgument(call, 3);
        // A missing index or one that is not a number becomes 0 and fails the range test below.
        int32_t index = IsNumberKind(indexArgument) ? RoundedLongOf(ValueAsReal(*indexArgument)) : 0;
        if (index < 1) {
            Fail(kErrBadChildIndex);
        } else {
            bool named = false;
            for (xc::DOMNode* c = t.node->getFirstChild(); c; c = c->getNextSibling()) {
                if (!AsElement(c) || !SameName(c, name)) continue;
                // Remembers that the name occurs at all, which decides between the two error codes
                // at the end.
                named = true;
                // With the children a, b, a and a wanted at index 2, the first a brings the index
                // to 1, b is skipped and the second a brings it to 0. Index 3 runs off the end
                // with kErrBadChildIndex, and the name c gives kErrNoSuchChild.
                if (--index == 0) {
                    found = c;
                    break;
                }
            }
            if (found) {
                // Comes before StoreNameValueArrays, which may clear OK again when the array for
                // the values is missing.
                SetOK(true);
                if (Has(call, 4)) TextToArgument(PlainText(found), call, 4);
                if (Has(call, 5)) StoreNameValueArrays(call, 5, found);
            } else {
                Fail(named ? kErrBadChildIndex : kErrNoSuchChild);
            }
        }
    }
    ReturnXmlReference(call, {t.reference.document, found ? t.document->NodeId(found) : 0});
}

void DomCountChildrenCommand(CommandCall& call) {
    if (!LibraryReady()) return;
    Target t;
    int32_t count = 0;
    if (Resolve(call, 1, kErrNoDocument, t)) {
        const LangValue* a = CommandArgument(call, 2);
        // A second argument that is not a text leaves the count at 0, and the command still
        // succeeds.
        if (a && (IsTextKind(a->Kind()) || a->Kind() == kKindAlpha)) {
            const std::u16string name = ArgumentToText(call, 2);
            for (xc::DOMNode* c = t.node->getFirstChild(); c; c = c->getNextSibling())
                if (AsElement(c) && SameName(c, name)) ++count;
        }
        SetOK(true);
    }
    ReturnLongResult(call, count);
}

void DomCountAttributesCommand(CommandCall& call) {
    if (!LibraryReady()) return;
    Target t;
    int32_t count = 0;
    if (Resolve(call, 1, kErrNoDocument, t)) {
        // Only elements have an attribute map; for another node the answer is 0 with OK set.
        if (const xc::DOMNamedNodeMap* attributes = t.node->getAttributes()) count = int32_t(attributes->getLength());
        SetOK(true);
    }
    ReturnLongResult(call, count);
}

void DomAttributeByNameCommand(CommandCall& call) {
    if (!LibraryReady()) return;
    Target t;
    if (!Resolve(call, 1, kErrNoDocument, t)) return;
    const xc::DOMNamedNodeMap* attributes = t.node->getAttributes();
    const LangValue* a = CommandArgument(call, 2);
    if (!attributes || !a || !(IsTextKind(a->Kind()) || a->Kind() == kKindAlpha)) return;
    const std::u16string name = ArgumentToText(call, 2);
    const xc::DOMNode* attribute = attributes->getNamedItem(name.c_str());
    if (!attribute) {
        Fail(kErrNoSuchAttribute);
        return;
    }
    // A null value is passed on as an empty text.
    if (Has(call, 3)) TextToArgument(attribute->getNodeValue() ? attribute->getNodeValue() : u"", call, 3);
    SetOK(true);
}

// Reads an attribute by its place in the map, counted from 1. DOM promises no document order for
// this map, so the place need not match the order in the text.
void DomAttributeByIndexCommand(CommandCall& call) {
    if (!LibraryReady()) return;
    Target t;
    if (!Resolve(call, 1, kErrNoDocument, t)) return;
    const xc::DOMNamedNodeMap* attributes = t.node->getAttributes();
    const LangValue* a = CommandArgument(call, 2);
    if (!attributes || !IsNumberKind(a)) return;
    const int32_t index = RoundedLongOf(ValueAsReal(*a));
    // The lower bound is tested before the cast because XMLSize_t is unsigned. With three
    // attributes, index 1 reads item 0 and index 3 reads item 2, while 0 and 4 give null and end
    // in kErrBadAttributeIndex.
    const xc::DOMNode* attribute =
        index >= 1 && XMLSize_t(index) <= attributes->getLength() ? attributes->item(XMLSize_t(index - 1)) : nullptr;
    if (!attribute) {
        Fail(kErrBadAttributeIndex);
        return;
    }
    if (Has(call, 3)) StoreName(call, 3, attribute->getNodeName());
    if (Has(call, 4)) TextToArgument(attribute->getNodeValue() ? attribute->getNodeValue() : u"", call, 4);
    SetOK(true);
}

void DomGetNameCommand(CommandCall& call) {
    if (!LibraryReady()) return;
    Target t;
    if (!Resolve(call, 1, kErrNoDocument, t)) return;
    // A copy of the name: the optimiser's dangling-pointer check cannot
    // follow the node's own storage through the store.
    const XMLCh* raw = t.node->getNodeName();
    const std::u16string name = raw ? raw : u"";
    if (Has(call, 2)) StoreName(call, 2, name.c_str());
    SetOK(true);
}

void DomGetValueCommand(CommandCall& call) {
    if (!LibraryReady()) return;
    Target t;
    if (!Resolve(call, 1, kErrNoDocument, t)) return;
    std::u16string text, cdata;
    // One walk fills both strings, the plain text and the CDATA text, even when only one of them
    // is asked for.
    CollectElementText(t.node, text, &cdata);
    if (Has(call, 2)) TextToArgument(text, call, 2);
    if (Has(call, 3)) TextToArgument(cdata, call, 3);
    SetOK(true);
}

namespace {

// Steps of a path below the start element: each a name with an optional
// index (1 when absent) among the element children of that name.
xc::DOMElement* FindBelow(xc::DOMElement* start, std::u16string_view path) {
    // A leading slash is dropped and does not lead back to the root: the path still starts below
    // start. An empty path gives start itself.
    if (!path.empty() && path[0] == u'/') path.remove_prefix(1);
    xc::DOMElement* current = start;
    while (current && !path.empty()) {
        const size_t slash = path.find(u'/');
        std::u16string_view step = path.substr(0, slash);
        // Moves on before the step is looked at. Without a further slash the rest becomes empty
        // and this is the last step.
        path = slash == std::u16string_view::npos ? std::u16string_view() : path.substr(slash + 1);
        int32_t index = 1;
        if (const size_t open = step.find(u'['); open != std::u16string_view::npos) {
            // The digits replace the default of 1, so counting starts from 0: "[12]" goes over 1
            // to 12.
            index = 0;
            // Takes each character up to the bracket as a digit without testing it, so the path
            // has to pass IsValidElementPath first.
            for (size_t i = open + 1; i < step.size() && step[i] != u']'; ++i) index = index * 10 + (step[i] - u'0');
            step = step.substr(0, open);
        }
        const std::u16string name(step);
        xc::DOMElement* next = nullptr;
        // The index is counted down only on children of the right name, since the earlier tests
        // cut the condition short. For "b/c[2]" the first step takes the first b, and the second
        // step takes the second c below that b.
        for (xc::DOMNode* c = current->getFirstChild(); c && !next; c = c->getNextSibling())
            if (AsElement(c) && SameName(c, name) && --index == 0) next = AsElement(c);
        // Null when the step found nothing, which ends the loop and is the answer.
        current = next;
    }
    return current;
}

}  // namespace

void DomFindByPathCommand(CommandCall& call) {
    if (!LibraryReady()) return;
    const std::u16string path = ArgumentToText(call, 2);
    const XmlReference reference = ParseXMLReference(CommandArgument(call, 1));
    xml::XMLQ7Doc* document = xml::XmlManager().FindDocument(reference.document);
    // The path can only start at an element, so a removed node and a node of another type both
    // give null here.
    xc::DOMElement* start = document ? AsElement(document->NodeOf(reference.node)) : nullptr;
    if (!document || !start) {
        ReturnXmlReference(call, {reference.document, 0});
        Fail(document ? kErrNoElement : kErrNoDocument);
        return;
    }
    if (!IsValidElementPath(path)) {
        Fail(kErrBadElementName);
        return;
    }
    xc::DOMElement* found = FindBelow(start, path);
    // A path that leads nowhere clears OK without a reported error. It stands before
    // StoreNameValueArrays so that a failure there is not overwritten.
    SetOK(found != nullptr);
    if (found) {
        if (Has(call, 3)) TextToArgument(PlainText(found), call, 3);
        if (Has(call, 4)) StoreNameValueArrays(call, 4, found);
    }
    ReturnXmlReference(call, {reference.document, found ? document->NodeId(found) : 0});
}

// --- building

namespace {

bool IsTextArgument(const LangValue* a) { return a && (IsTextKind(a->Kind()) || a->Kind() == kKindAlpha); }

// Name/value pairs from argument n on; false when a name lacks its value.
bool SetAttributesFromArguments(xc::DOMElement* element, const CommandCall& call, int32_t n) {
    // Kept over the whole loop so that a good pair after a bad one does not set OK again. With an
    // empty name in pair 1 and "b" in pair 2, b is still set but OK stays false.
    bool failed = false;
    for (; Has(call, n); n += 2) {
        // The pairs before the incomplete one are already on the element and stay there.
        if (!Has(call, n + 1)) {
            Report(kXmlErrorItem, kErrMissingValue, GetCurrentStatementText());
            SetOK(false);
            return false;
        }
        const LangValue* a = CommandArgument(call, n);
        // A variable or parameter designator is accepted as it is; its content is read as a text
        // below.
        const bool named = IsTextArgument(a) || (a && (IsVariableDesignator(*a) || IsParameterDesignator(*a, nullptr)));
        if (!named) continue;
        const std::u16string name = ArgumentToText(call, n);
        const std::u16string value = ArgumentToText(call, n + 1);
        if (name.empty()) {
            Fail(kErrEmptyAttributeName);
            failed = true;
            continue;
        }
        try {
            // Replaces the value when the element already has the attribute. A name that DOM
            // refuses throws, and the loop goes on with the next pair.
            element->setAttribute(name.c_str(), value.c_str());
        } catch (const xc::DOMException&) {
            Fail(kErrBadElementName);
            failed = true;
        }
    }
    if (!failed) SetOK(true);
    return true;
}

// The encoding from the XML options of the current process. It marks new documents and fills in
// for an empty encoding when text is exported.
std::u16string ProcessEncoding() { return CurrentXMLProcessOptions().encoding; }

}  // namespace

void DomNewDocumentCommand(CommandCall& call) {
    // Without the library there is nothing to make the document with.
    if (!LibraryReady()) return;
    const std::u16string name = ArgumentToText(call, 1);
    const std::u16string uri = Has(call, 2) ? ArgumentToText(call, 2) : std::u16string();
    // Argument 1 names the root element, and it has to be a valid XML 1.0 name before anything is
    // created.
    if (name.empty() || !xc::XMLChar1_0::isValidName(name.c_str())) {
        Fail(kErrBadElementName);
        ReturnXmlReference(call, {});
        return;
    }
    xc::DOMImplementation* impl = xc::DOMImplementationRegistry::getDOMImplementation(kCore);
    xc::DOMDocument* document = nullptr;
    try {
        // An empty namespace is passed as null, which puts the root element in no namespace.
        if (impl) document = impl->createDocument(Has(call, 2) && !uri.empty() ? uri.c_str() : nullptr, name.c_str(),
                                                  nullptr);
    } catch (...) {
        document = nullptr;
    }
    if (!document || !document->getDocumentElement()) {
        // No XMLQ7Doc owns the document yet, so it has to be released here.
        if (document) document->release();
        SetOK(false);
        ReturnXmlReference(call, {});
        return;
    }
    const std::u16string encoding = ProcessEncoding();
    xc::DOMElement* root = document->getDocumentElement();
    // There is no parser and no error handler, and the true makes XMLQ7Doc release the document
    // itself.
    xml::XMLQ7Doc* doc = xml::XmlManager().AddDocument(nullptr, document, root, nullptr, true);
    // Replaces what the constructor read from the document, which has no XML declaration to take
    // an encoding from.
    doc->encoding = encoding;
    // Comes before the attributes, whose failure has to stand. The reference is returned in that
    // case too, because the document exists and is open.
    SetOK(true);
    if (Has(call, 3)) SetAttributesFromArguments(root, call, 3);
    ReturnXmlReference(call, ReferenceTo(doc, root));
}

void DomCreateElementCommand(CommandCall& call) {
    if (!LibraryReady()) return;
    Target t;
    xc::DOMElement* made = nullptr;
    // A closed document is reported here with kErrNoDocumentToWrite, where the reading commands
    // use kErrNoDocument.
    if (Resolve(call, 1, kErrNoDocumentToWrite, t)) {
        const std::u16string path = ArgumentToText(call, 2);
        xc::DOMElement* start = AsElement(t.node);
        if (!IsValidElementPath(path)) {
            Fail(kErrBadElementName);
        } else if (start) {
            // The preference tree follows the path from start and works on the same DOM document,
            // so the element it returns can be given a number in this document's table.
            made = t.document->PrefsTree().GetNode(start, xml::FromXmlText(path.c_str()), true, true);
            // Set before the attributes are stored, so a failure among them is what the caller
            // sees.
            SetOK(made != nullptr);
            if (made && Has(call, 3)) SetAttributesFromArguments(made, call, 3);
        } else {
            SetOK(false);
        }
    }
    ReturnXmlReference(call, {t.reference.document, made ? t.document->NodeId(made) : 0});
}

void DomSetAttributesCommand(CommandCall& call) {
    if (!LibraryReady()) return;
    Target t;
    if (!Resolve(call, 1, kErrNoDocument, t)) return;
    xc::DOMElement* element = AsElement(t.node);
    if (!element) {
        Fail(kErrNoElement);
        return;
    }
    SetOK(true);
    SetAttributesFromArguments(element, call, 2);
}

void DomRenameCommand(CommandCall& call) {
    if (!LibraryReady()) return;
    Target t;
    if (!Resolve(call, 1, kErrNoDocument, t)) return;
    const std::u16string name = ArgumentToText(call, 2);
    try {
        xc::DOMNode* renamed = t.document->Document()->renameNode(t.node, nullptr, name.c_str());
        SetOK(renamed != nullptr);
    } catch (const xc::DOMException&) {
        // A name that DOM does not accept throws and is reported as a bad element name.
        Fail(kErrBadElementName);
    }
}

void DomSetValueCommand(CommandCall& call) {
    if (!LibraryReady()) return;
    // The marker can only be the last argument, and asks for CDATA sections where plain text is
    // the default.
    const bool cdata = call.argumentCount >= 3 && IsMarkerArgument(call, call.argumentCount);
    // Two arguments are reference and value; three with the marker are reference, value and
    // marker. Both write to the referenced element. Three without the marker, or four with it,
    // have a path in argument 2 and the value in argument 3.
    const bool onElement = call.argumentCount < 3 || (cdata && call.argumentCount != 4);
    Target t;
    if (!Resolve(call, 1, kErrNoDocument, t)) return;
    xc::DOMElement* target = AsElement(t.node);
    std::u16string value;
    if (onElement) {
        value = ArgumentToText(call, 2);
    } else {
        const std::u16string path = ArgumentToText(call, 2);
        if (!IsValidElementPath(path)) {
            Fail(kErrBadElementName);
            return;
        }
        target = target ? t.document->PrefsTree().GetNode(target, xml::FromXmlText(path.c_str()), true, false)
                        : nullptr;
        value = ArgumentToText(call, 3);
    }
    // Catches a reference to a node that is no element as well as a path for which the tree gave
    // no element.
    if (!target) {
        Fail(kErrNoElement);
        return;
    }
    xc::DOMDocument* document = t.document->Document();
    // Only children of the kind being written are replaced: new plain text leaves CDATA sections
    // and child elements in place, and the other way round.
    const xc::DOMNode::NodeType replaced = cdata ? xc::DOMNode::CDATA_SECTION_NODE : xc::DOMNode::TEXT_NODE;
    for (xc::DOMNode* c = target->getFirstChild(); c;) {
        // Read before the removal, because c is released and can no longer name its sibling.
        xc::DOMNode* next = c->getNextSibling();
        if (c->getNodeType() == replaced) {
            // Has to come before the release; otherwise the table would keep a number for freed
            // memory.
            t.document->ForgetSubtree(c);
            // removeChild takes the node out of the tree and returns it, and only then can it be
            // released.
            target->removeChild(c)->release();
        }
        c = next;
    }
    if (!cdata) {
        // The new text goes behind the children that remain. An empty value adds no node, so it
        // just clears the text.
        if (!value.empty()) target->appendChild(document->createTextNode(value.c_str()));
    } else {
        // "]]>" cannot stand inside one section: it ends one and the ">"
        // opens the next, so the text is written back whole.
        for (size_t start = 0; start < value.size();) {
            const size_t end = value.find(u"]]>", start);
            // For "a]]>b" the end is 1 and the cut is 3: the first section holds "a]]" and the
            // next starts at 3 with ">b". The search goes on from that ">", so it cannot find the
            // same mark twice.
            const size_t cut = end == std::u16string::npos ? value.size() : end + 2;
            target->appendChild(document->createCDATASection(value.substr(start, cut - start).c_str()));
            start = cut;
        }
    }
    SetOK(true);
}

void DomRemoveCommand(CommandCall& call) {
    if (!LibraryReady()) return;
    Target t;
    if (!Resolve(call, 1, kErrNoDocument, t)) return;
    xc::DOMNode* parent = t.node->getParentNode();
    // The document node, or a node already out of its tree, has no parent
    // to leave.
    if (!parent || t.node->getNodeType() == xc::DOMNode::DOCUMENT_NODE) {
        Fail(kErrNoElement);
        return;
    }
    // The release frees everything below the node too, so the numbers of the whole subtree go
    // first. For the root element this also clears the document's root pointer.
    t.document->ForgetSubtree(t.node);
    parent->removeChild(t.node)->release();
    SetOK(true);
}

// --- export and options

void DomSetOptionsCommand(CommandCall& call) {
    if (!LibraryReady()) return;
    const XmlReference reference = ParseXMLReference(CommandArgument(call, 1));
    xml::XMLQ7Doc* document = xml::XmlManager().FindDocument(reference.document);
    if (!document) {
        Fail(kErrNoDocumentToWrite);
        return;
    }
    if (document->SetEncoding(ArgumentToText(call, 2)))
        SetOK(true);
    else
        Fail(kErrBadEncoding);
    if (Has(call, 3)) {
        document->Document()->setXmlStandalone(BooleanArgument(call, 3));
        SetOK(true);
    }
    if (Has(call, 4)) {
        // Read by both export commands when they serialise the document.
        document->prettyPrint = BooleanArgument(call, 4) ? 1 : 0;
        SetOK(true);
    }
}

namespace {

// A document without an encoding is written in UTF-8.
const XMLCh* OutputEncoding(const xml::XMLQ7Doc& document) {
    // May point into the document's own string, so it holds only while the document is open and
    // its encoding is unchanged.
    return document.encoding.empty() ? u"UTF-8" : document.encoding.c_str();
}

// The referenced node, else the whole document (null).
xc::DOMNode* ExportedNode(xml::XMLQ7Doc* document, uint32_t node) {
    // A number that names no node, 0 among them, falls back to the root element.
    xc::DOMNode* n = document->NodeOf(node);
    return n ? n : document->RootElement();
}

}  // namespace

void DomExportFileCommand(CommandCall& call) {
    if (!LibraryReady()) return;
    const XmlReference reference = ParseXMLReference(CommandArgument(call, 1));
    xml::XMLQ7Doc* document = xml::XmlManager().FindDocument(reference.document);
    if (!document) {
        Fail(kErrNoDocumentToWrite);
        return;
    }
    const std::u16string location = Cut(ArgumentToText(call, 2));
    // No dialog can be answered here: an empty location is a cancelled one.
    if (location.empty()) {
        // Unlike the empty location in DomParseFileCommand, this one leaves OK set.
        SetOK(true);
        return;
    }
    const std::u16string path = ResolveXMLLocation(location, nullptr);
    const std::string pathText = xml::FromXmlText(path.c_str());
    const std::string macPath = XmlToMac(path);
    uint8_t pascal[256] = {};
    // The path may be longer than a Pascal string can hold; only this copy is shortened, and the
    // file is opened with the full path.
    pascal[0] = uint8_t(std::min<size_t>(macPath.size(), 255));
    std::memcpy(pascal + 1, macPath.data(), pascal[0]);
    // Done before the file is opened, so the path is recorded even when the file cannot be
    // created.
    SetDocumentVariable(pascal);
    document->PrefsTree().Serialize(document->prettyPrint != 0, ExportedNode(document, reference.node),
                                    OutputEncoding(*document));
    // A reference to the bytes that the Serialize call just above left in the tree, not a copy.
    const std::vector<uint8_t>& bytes = document->PrefsTree().SerializedBytes();
    // A URL names no file this command may create.
    std::ofstream out;
    if (path.find(u":/") == std::u16string::npos)
        out.open(pathText, std::ios::binary | std::ios::trunc);
    // Catches both a location that was not tried and a file that the system would not open.
    if (!out.is_open()) {
        Report(kXmlErrorItem, kErrCannotCreateFile, macPath);
        SetOK(false);
        return;
    }
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    // Closing writes out what is still buffered, so fail is asked only afterwards and sees an
    // error of that last write too.
    out.close();
    SetOK(!out.fail());
}

// The present kind of the receiving variable decides the form: a BLOB gets bytes in the document's
// encoding, anything else gets a text.
void DomExportVariableCommand(CommandCall& call) {
    if (!LibraryReady()) return;
    const XmlReference reference = ParseXMLReference(CommandArgument(call, 1));
    xml::XMLQ7Doc* document = xml::XmlManager().FindDocument(reference.document);
    if (!document) {
        Fail(kErrNoDocumentToWrite);
        return;
    }
    xc::DOMNode* node = ExportedNode(document, reference.node);
    xml::VXmlPrefs& tree = document->PrefsTree();
    const LangValue* a = CommandArgument(call, 2);
    uint8_t kind = kKindUndefined;
    // Only a designator has a current value to ask. Other arguments leave the kind undefined and
    // take the text way.
    if (a && (IsVariableDesignator(*a) || IsParameterDesignator(*a, nullptr))) {
        VariableArgument variable(*a);
        kind = variable.Value().Kind();
    }
    if (kind == kKindBlob) {
        tree.Serialize(document->prettyPrint != 0, node, OutputEncoding(*document));
        const std::vector<uint8_t>& bytes = tree.SerializedBytes();
        const Handle blob = mac::NewHandle(int32_t(bytes.size()));
        // Without memory for the block the argument is left as it was and OK is cleared.
        if (!blob) {
            SetOK(false);
            return;
        }
        if (!bytes.empty()) std::memcpy(mac::HandleData(blob), bytes.data(), bytes.size());
        compiled::SetArgumentBlob(call, 2, blob);
        SetOK(true);
        return;
    }
    std::u16string restore = document->encoding;
    // A document without an encoding of its own takes the one from the process options.
    if (restore.empty()) restore = ProcessEncoding();
    // Serialised as UTF-16 whatever the document's encoding, because the bytes are copied straight
    // into 16-bit units below.
    tree.Serialize(document->prettyPrint != 0, node, u"UTF-16");
    const std::vector<uint8_t>& bytes = tree.SerializedBytes();
    // The byte-order mark comes before a whole document only.
    const size_t skip = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE ? 2 : 0;
    // Two bytes make one unit: 10 bytes with a mark give (10 - 2) / 2 = 4 units.
    std::u16string text((bytes.size() - skip) / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), bytes.data() + skip, text.size() * 2);
    if (const size_t at = text.find(u"UTF-16"); at != std::u16string::npos) text.replace(at, 6, restore);
    TextToArgument(text, call, 2);
    SetOK(true);
}

std::span<const CommandBodyEntry> DomCommandBodies() {
    // DomMoveCommand stands under five numbers and tells them apart by commandNumber, so a further
    // number for it also needs a case in its switch. The table is static because the returned span
    // only points at it.
    static constexpr CommandBodyEntry kBodies[] = {
        {719, DomParseFileCommand},        {720, DomParseVariableCommand},    {721, DomDocumentInfoCommand},
        {722, DomCloseCommand},            {723, DomMoveCommand},             {724, DomMoveCommand},
        {725, DomChildByNameCommand},      {726, DomCountChildrenCommand},    {727, DomCountAttributesCommand},
        {728, DomAttributeByNameCommand},  {729, DomAttributeByIndexCommand}, {730, DomGetNameCommand},
        {731, DomGetValueCommand},         {732, DomGetErrorCommand},         {859, DomSetOptionsCommand},
        {861, DomNewDocumentCommand},      {862, DomExportFileCommand},       {863, DomExportVariableCommand},
        {864, DomFindByPathCommand},       {865, DomCreateElementCommand},    {866, DomSetAttributesCommand},
        {867, DomRenameCommand},           {868, DomSetValueCommand},         {869, DomRemoveCommand},
        {923, DomMoveCommand},             {924, DomMoveCommand},             {925, DomMoveCommand},
    };
    return kBodies;
}

}  // namespace xmlcmd
