// The SOAP message reader (see SoapReader.h).
#include "web/soap/SoapReader.h"

#include <xercesc/dom/DOM.hpp>
#include <xercesc/framework/MemBufFormatTarget.hpp>
#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/framework/Wrapper4InputSource.hpp>
#include <xercesc/sax2/Attributes.hpp>
#include <xercesc/sax2/SAX2XMLReader.hpp>
#include <xercesc/sax2/XMLReaderFactory.hpp>
#include <xercesc/util/SecurityManager.hpp>
#include <xercesc/util/XMLUni.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "language/values/LangValueOps.h"
#include "web/soap/NetBufferPool.h"
#include "xml/XmlParserMemory.h"

namespace web {

namespace {

// Turns the bytes of a SOAP 1.1 or 1.2 message into a handler object with the method name, its
// argument slots, fault details and any read error, and separately cuts a Body's content out as
// UTF-8 bytes. ParseSoapMessage runs a SAX parse in which startElement, characters and endElement
// move one state variable through envelope, body, method, value and item. Arguments fill
// consecutive slots; one with an href notes its id, and a later element carrying that id fills the
// same slot. Errors are recorded in the handler, so a caller must look at errorState before using
// the values. The SAX reader is kept between parses, while ExtractBodyContent builds its own DOM.
constexpr char kSoap11Envelope[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char kSoap11Encoding[] = "http://schemas.xmlsoap.org/soap/encoding/";
constexpr char kSoap12Envelope[] = "http://www.w3.org/2003/05/soap-envelope";
constexpr char kSoap12Encoding[] = "http://www.w3.org/2003/05/soap-encoding";
constexpr char kSchemaInstance1999[] = "http://www.w3.org/1999/XMLSchema-instance";
constexpr char kSchemaInstance2001[] = "http://www.w3.org/2001/XMLSchema-instance";
constexpr char kNestedArrayMessage[] = "Struct and bidimensionnals Arrays are not supported in this version.";
constexpr char kComplexTypeMessage[] = "Complex types are not parsed in this version.";
constexpr char kDoctypeMessage[] = "a SOAP message may not hold a document type declaration.";
// Bounds only the library's own wording in a parse error; the line and column put before it are
// not counted.
constexpr size_t kMostParserMessage = 127;
// Entity references expanded in one message at most (only the predefined
// ones can occur: no document type is read).
constexpr XMLSize_t kSoapEntityLimit = 10000;

// Thrown by the handler to stop the parse where it stands.
struct StopReading {};

// A null pointer from the library gives an empty string, so callers compare the result without a
// test of their own.
std::string MacOf(const XMLCh* s) { return s ? Utf16ToMac(std::u16string_view(s)) : std::string(); }
std::string MacOf(const XMLCh* s, XMLSize_t n) { return s ? Utf16ToMac(std::u16string_view(s, n)) : std::string(); }

// Folds A to Z only; every other byte of the 8-bit text stays as it is, so accented letters still
// differ by case.
std::string LowerAscii(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return s;
}

bool HasWord(std::string_view text, std::string_view word) { return text.find(word) != std::string_view::npos; }
// Only the text is folded, so the word must be passed in lower case or it can never match.
bool HasWordNoCase(std::string_view text, std::string_view lowerWord) {
    return LowerAscii(std::string(text)).find(lowerWord) != std::string::npos;
}

// Collects the digits of the first 80 characters and skips whatever else stands between them; each
// '-' flips the sign, so " 12 " gives 12 and "-5" gives -5. The value is clamped to INT32_MAX
// after every digit, which keeps the 64-bit product from overflowing. Text without digits gives 0.
int32_t SoapDigits(std::string_view text) {
    int64_t value = 0;
    bool negative = false;
    for (const char c : text.substr(0, 80)) {
        if (c >= '0' && c <= '9') {
            value = value * 10 + (c - '0');
            if (value > INT32_MAX) value = INT32_MAX;
        } else if (c == '-') {
            negative = !negative;
        }
    }
    return int32_t(negative ? -value : value);
}

// The parsers are handed the address of this manager and do not own it, so it is static and
// outlives each of them. Both the SAX reader and the DOM parser take their limit from here.
xc::SecurityManager& SoapExpansionBound() {
    static xc::SecurityManager manager;
    manager.setEntityExpansionLimit(kSoapEntityLimit);
    return manager;
}

}  // namespace

// Version 1 means SOAP 1.2 and any other value SOAP 1.1; which is 0 for the envelope namespace and
// 1 for the encoding one. Any other which gives an empty view. The views point at constants, so
// they stay valid.
std::string_view SoapEnvelopeNamespace(int32_t version, int32_t which) {
    if (which == 0) return version == 1 ? kSoap12Envelope : kSoap11Envelope;
    if (which == 1) return version == 1 ? kSoap12Encoding : kSoap11Encoding;
    return {};
}

// Drops the prefix up to the first colon, then looks for a known word anywhere in the rest, so
// "xsd:int[2]" needs no trimming: in array form it gives 16. A scalar type that matches nothing
// gets 2, the same kind as a string.
uint8_t KindOfSoapTypeName(std::string_view text, bool arrayForm) {
    if (const size_t colon = text.find(':'); colon != std::string_view::npos) text = text.substr(colon + 1);
    const std::string t = LowerAscii(std::string(text));
    struct Row {
        const char* word;
        uint8_t scalar, array;
    };
    // The first row that matches wins, so the order counts: "dateTime" holds both "time" and
    // "date" and must meet the "time" row first to give 11 instead of 4.
    static constexpr Row kRows[] = {
        {"boolean", 6, 22}, {"int", 9, 16},   {"time", 11, 16},   {"float", 1, 14},
        {"double", 1, 14},  {"date", 4, 17},  {"string", 2, 18},
    };
    for (const Row& r : kRows)
        if (HasWord(t, r.word)) return arrayForm ? r.array : r.scalar;
    if (!arrayForm && HasWord(t, "base64binary")) return 30;
    return 2;
}

// Reads the number between the first '[' and the first ']': "xsd:string[5]" gives 5. Missing or
// reversed brackets give 0, as does "[]". A negative number comes back as it is, so the callers
// clamp it to 0.
int32_t ParseArraySize(std::string_view text) {
    const size_t open = text.find('['), close = text.find(']');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return 0;
    return SoapDigits(text.substr(open + 1, close - open - 1));
}

// Both lists get their full size here and are then addressed by index, so a value and its
// reference share the same position.
SOAP_Handlers::SOAP_Handlers() : values(kMostSoapValues), references(kMostSoapValues) {}
SOAP_Handlers::~SOAP_Handlers() { lang::ClearValue(callResult); }

std::string_view SOAP_Handlers::EnvelopeNamespace() const { return SoapEnvelopeNamespace(soapVersion, 0); }

// Only the first refusal is kept; later ones change neither the kind nor the message. It does not
// stop the parse: the events go on, but characters() takes no more text once an error is set.
void SOAP_Handlers::Refuse(int32_t errorKind, const std::string& text) {
    if (errorState != kReadFine) return;
    errorState = errorKind;
    message += text;
}

// Unlike Refuse, the last call stands. The flag is separate from the text, so a fault with an
// empty text still counts as set.
void SOAP_Handlers::SetReplyFault(int32_t code, std::string_view text) {
    replyFaultCode = code;
    replyFaultText.assign(text);
    hasReplyFault = true;
}

// Compares exactly, while startElement stores names in lower case and cut to kMostSoapName, so the
// caller must pass the name in that form. With duplicates the first slot wins. The result points
// into values and lives no longer than the handler; it is null when no name matches.
const SoapValueSlot* SOAP_Handlers::FindValue(std::string_view name) const {
    // valueCount goes on counting after the slots have run out, so it has to be capped before it
    // serves as an index bound.
    for (int32_t i = 0; i < std::min(valueCount, kMostSoapValues); ++i)
        if (values[size_t(i)].name == name) return &values[size_t(i)];
    return nullptr;
}

// Element names are compared in lower case, but namespaces exactly. What an element means depends
// on the state alone; one that fits no case leaves the state as it was.
void SOAP_Handlers::startElement(const XMLCh* uri, const XMLCh* localname, const XMLCh*,
                                 const xc::Attributes& attributes) {
    const std::string name = LowerAscii(MacOf(localname));
    const std::string ns = MacOf(uri);
    switch (state) {
        case kBeforeEnvelope:
            if (name != "envelope") return;
            // The envelope's namespace decides the version, and later checks and attribute rules
            // depend on it. An envelope in any other namespace leaves the state at
            // kBeforeEnvelope, so nothing inside it is read as a body.
            if (ns == kSoap11Envelope) {
                state = kInEnvelope;
                soapVersion = 0;
            } else if (ns == kSoap12Envelope) {
                state = kInEnvelope;
                soapVersion = 1;
            }
            return;
        case kInEnvelope:
            // Header and Body count only in the namespace of the version just found, so a SOAP 1.2
            // Body inside a 1.1 envelope is passed over.
            if (ns != EnvelopeNamespace()) return;
            if (name == "header") state = kInHeader;
            if (name == "body") state = kInBody;
            return;
        case kInBody: {
            if (name == "fault" && ns == EnvelopeNamespace()) {
                state = kInFault;
                return;
            }
            // An element in the body with an id attribute holds the content of an argument that
            // pointed to it by href; without one it is taken as the method call itself.
            bool multiReference = false;
            for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
                if (LowerAscii(MacOf(attributes.getLocalName(i))) != "id") continue;
                const std::string value = MacOf(attributes.getValue(i));
                multiReference = true;
                state = kInMultiReference;
                itemIndex = 0;
                // Stays -1 when no argument refers to this id; characters() and
                // EndMultiReference() then leave the slots alone.
                fReferenceSlot = -1;
                // Goes from id to argument name to slot. An argument "list" with href "#id1" left
                // the pair "list" and "id1", so an element with id "id1" finds the slot named
                // "list". The pairs are written while the method is read, so the method must come
                // first in the body. Empty identifiers belong to arguments without a reference and
                // are skipped.
                for (const auto& [valueName, identifier] : references) {
                    if (identifier.empty() || identifier != value) continue;
                    for (int32_t s = 0; s < kMostSoapValues; ++s)
                        if (!Slot(s).name.empty() && Slot(s).name == valueName) {
                            fReferenceSlot = s;
                            break;
                        }
                    break;
                }
                break;
            }
            // The array attributes of a multi-reference element, wherever they stand.
            for (XMLSize_t i = 0; multiReference && i < attributes.getLength(); ++i) {
                if (!HasWord(LowerAscii(MacOf(attributes.getLocalName(i))), "arraytype") || tooMany || fReferenceSlot < 0)
                    continue;
                const std::string value = MacOf(attributes.getValue(i));
                SoapValueSlot& slot = Slot(fReferenceSlot);
                slot.isArray = true;
                slot.kind = KindOfSoapTypeName(value, true);
                slot.count = std::max(ParseArraySize(value), 0);
                // Items are stored by index and appended to, so old ones must go before this
                // element's items arrive.
                slot.items.clear();
            }
            if (multiReference) return;
            state = kInMethod;
            methodName = name.substr(0, kMostSoapName);
            methodNamespace = ns.substr(0, kMostSoapName);
            return;
        }
        case kInFault:
            // SOAP 1.1 names these elements faultcode and faultstring, SOAP 1.2 Code and Reason;
            // testing for a contained word takes both.
            if (HasWord(name, "code"))
                state = kInFaultCode;
            else if (HasWord(name, "reason") || HasWord(name, "string"))
                state = kInFaultString;
            return;
        case kInFaultCode:
            // SOAP 1.2 puts the code in a Value child, whereas SOAP 1.1 writes it straight into
            // the element, so characters() reads the code in both states.
            if (HasWord(name, "value")) state = kInFaultCodeValue;
            return;
        case kInMethod: {
            SoapValueSlot& slot = Slot(current);
            // Starts from an empty slot, since characters() appends to the text and the attributes
            // below set only what they mention.
            slot = SoapValueSlot{};
            slot.name = name.substr(0, kMostSoapName);
            state = kInValue;
            for (XMLSize_t i = 0; i < attributes.getLength(); ++i) {
                const std::string attribute = LowerAscii(MacOf(attributes.getLocalName(i)));
                const std::string attributeNs = MacOf(attributes.getURI(i));
                const std::string value = MacOf(attributes.getValue(i));
                // SOAP 1.2 splits size and item type into two attributes, while SOAP 1.1 joins
                // them in one arrayType such as "xsd:int[3]", which gives kind 16 and count 3.
                if (soapVersion == 1 && attribute == "arraysize") {
                    if (tooMany) continue;
                    slot.isArray = true;
                    slot.count = std::max(SoapDigits(value), 0);
                } else if (soapVersion == 1 && attribute == "itemtype") {
                    slot.kind = KindOfSoapTypeName(value, true);
                } else if (HasWord(attribute, "arraytype")) {
                    if (tooMany) continue;
                    slot.isArray = true;
                    slot.kind = KindOfSoapTypeName(value, true);
                    slot.count = std::max(ParseArraySize(value), 0);
                } else if (attribute == "href") {
                    // Cuts the leading '#', so "#id1" is kept as "id1" and compares equal to the
                    // id attribute. The test for empty is needed because substr(1) on an empty
                    // string throws.
                    references[size_t(current)] = {slot.name, value.empty() ? std::string() : value.substr(1)};
                } else if (attribute == "type" && (attributeNs == kSchemaInstance1999 || attributeNs == kSchemaInstance2001)) {
                    if (tooMany) continue;
                    // An array type only sets the flag and leaves the kind alone, so the item kind
                    // from arrayType or itemType survives whichever attribute comes first.
                    if (HasWordNoCase(value, "array"))
                        slot.isArray = true;
                    else
                        slot.kind = KindOfSoapTypeName(value, false);
                }
            }
            return;
        }
        case kInValue:
        // Any child of a value is taken as an array item here; whether the value really is an
        // array is tested in characters(), when the item's text comes.
        case kReserved14: state = kInValueItem; return;
        case kInMultiReference: state = kInMultiReferenceItem; return;
        case kInMultiReferenceItem:
        case kInValueItem: Refuse(kReadUnsupported, kNestedArrayMessage); return;
        default: return;
    }
}

// Closes the current argument and moves to the next slot. If 5 items were claimed and 3 came, the
// count becomes 3. The items list may still be shorter than the count, because an item without
// text adds no entry, so readers must check its size too.
void SOAP_Handlers::EndValue() {
    SoapValueSlot& slot = Slot(current);
    // A claimed count above the items that came is cut to them.
    if (slot.isArray) slot.count = std::min<int32_t>(slot.count, itemIndex);
    state = kInMethod;
    // current stops at the last slot so that it is a valid index however many arguments follow;
    // tooMany then keeps their text and types out.
    if (current + 1 >= kMostSoapValues)
        tooMany = true;
    else
        ++current;
    ++valueCount;
    itemIndex = 0;
}

// The counterpart of EndValue for content reached through an id: it trims the count in the
// referenced slot but leaves current and valueCount alone, as the argument was already counted
// when its own element ended.
void SOAP_Handlers::EndMultiReference() {
    if (fReferenceSlot >= 0) {
        SoapValueSlot& slot = Slot(fReferenceSlot);
        if (slot.isArray) slot.count = std::min<int32_t>(slot.count, itemIndex);
    }
    fReferenceSlot = -1;
    state = kInBody;
    itemIndex = 0;
}

// Undoes the step startElement made. Items are counted here and not at their start, so itemIndex
// is the position of the open item while its text arrives, and the number of finished items
// afterwards.
void SOAP_Handlers::endElement(const XMLCh* uri, const XMLCh* localname, const XMLCh*) {
    switch (state) {
        case kInEnvelope:
            if (LowerAscii(MacOf(localname)) == "envelope" && MacOf(uri) == EnvelopeNamespace()) state = kBeforeEnvelope;
            return;
        case kInHeader:
            if (LowerAscii(MacOf(localname)) == "header") state = kInEnvelope;
            return;
        case kInBody:
            if (LowerAscii(MacOf(localname)) == "body") state = kInEnvelope;
            return;
        case kInValue: EndValue(); return;
        case kInValueItem:
            state = kInValue;
            ++itemIndex;
            return;
        case kReserved13:
            state = kReserved14;
            ++itemIndex;
            return;
        case kReserved14: EndValue(); return;
        case kInMultiReference: EndMultiReference(); return;
        case kInMultiReferenceItem:
            state = kInMultiReference;
            ++itemIndex;
            return;
        case kInMethod: state = kInBody; return;
        case kInFaultCode:
        case kInFaultString: state = kInFault; return;
        case kInFaultCodeValue: state = kInFaultCode; return;
        case kInFault: state = kInMethod; return;
        default: return;
    }
}

// The library may deliver one run of text in several pieces, so values, items and the fault string
// are appended to and never assigned.
void SOAP_Handlers::characters(const XMLCh* chars, const XMLSize_t length) {
    if (errorState != kReadFine) return;
    switch (state) {
        case kInValue: {
            SoapValueSlot& slot = Slot(current);
            // Text directly inside an array is just the white space between its items.
            if (slot.isArray || tooMany) return;
            slot.text += MacOf(chars, length);
            // Set only when text arrived, which lets a reader tell an element without any content
            // from one that had some.
            slot.hasText = true;
            return;
        }
        case kInMultiReferenceItem:
        case kInValueItem: {
            if (tooMany) return;
            // The same code fills items written inside the argument and items of a referenced
            // element; only the slot differs.
            const int32_t index = state == kInValueItem ? current : fReferenceSlot;
            if (index < 0) return;
            SoapValueSlot& slot = Slot(index);
            // A child with text under a value not marked as an array is a member of a structure,
            // so the message is refused.
            if (!slot.isArray) {
                Refuse(kReadUnsupported, kComplexTypeMessage);
                return;
            }
            // Items past the claimed count are dropped. With a count of 2 the third item's text is
            // ignored, and although endElement still counts it, the trimming at the end leaves 2.
            if (itemIndex >= slot.count) return;
            // Items are made as they come: one past the last at most.
            if (size_t(itemIndex) >= slot.items.size()) slot.items.resize(size_t(itemIndex) + 1);
            slot.items[size_t(itemIndex)] += MacOf(chars, length);
            return;
        }
        case kInFaultCode:
        case kInFaultCodeValue: {
            const std::string t = LowerAscii(MacOf(chars, length));
            // The words cover both versions: "SOAP-ENV:Client" and "env:Sender" give the same
            // kind, as do Server and Receiver. The tests are not exclusive, so a later match
            // replaces an earlier one.
            if (HasWord(t, "versionmismatch")) faultKind = kFaultVersionMismatch;
            if (HasWord(t, "understand")) faultKind = kFaultMustUnderstand;
            if (HasWord(t, "client") || HasWord(t, "sender")) faultKind = kFaultClient;
            if (HasWord(t, "server") || HasWord(t, "receiver")) faultKind = kFaultServer;
            if (HasWord(t, "encoding")) faultKind = kFaultUnknownEncoding;
            return;
        }
        case kInFaultString:
            faultString += MacOf(chars, length);
            hasFaultString = true;
            return;
        default: return;
    }
}

// Sets the error kind even after a Refuse and appends to whatever message is already there. Also
// called by ParseSoapMessage for an exception that did not come through the error handler.
void SOAP_Handlers::fatalError(const xc::SAXParseException& exception) {
    errorState = kReadNotWellFormed;
    char place[96];
    // The fixed words and two 20-digit numbers need fewer than 70 characters, so the buffer holds
    // any position.
    std::snprintf(place, sizeof place, "error at line %ld, column %ld: ", long(exception.getLineNumber()),
                  long(exception.getColumnNumber()));
    message += place;
    message += MacOf(exception.getMessage()).substr(0, kMostParserMessage);
}

// Called through the lexical handler as soon as a document type begins. The error is recorded
// before the throw, because the catch in ParseSoapMessage adds none. The position comes from the
// locator, or is 0 and 0 without one.
void SOAP_Handlers::startDTD(const XMLCh*, const XMLCh*, const XMLCh*) {
    errorState = kReadNotWellFormed;
    char place[96];
    std::snprintf(place, sizeof place, "error at line %ld, column %ld: ",
                  long(fLocator ? fLocator->getLineNumber() : 0), long(fLocator ? fLocator->getColumnNumber() : 0));
    message += place;
    message += kDoctypeMessage;
    throw StopReading{};
}

namespace {

// One reader serves every parse: a parse never yields, so no two overlap
// under the cooperative scheduler. It is made again after a parse the
// handler stopped, and whenever the XML manager was made again (the
// library may have been set up afresh meanwhile).
struct KeptReader {
    xc::SAX2XMLReader* reader = nullptr;
    // The library generation the reader was made under; ParseSoapMessage compares it before using
    // the reader.
    uint64_t generation = 0;
};
KeptReader& TheKeptReader() {
    static KeptReader kept;
    return kept;
}

xc::SAX2XMLReader* NewSoapReader() {
    xc::SAX2XMLReader* reader = xc::XMLReaderFactory::createXMLReader(xml::GetXMemMgrQ7());
    // Needed for the handler: without namespace processing it would not get the URIs and local
    // names that its states rest on.
    reader->setFeature(xc::XMLUni::fgSAX2CoreNameSpaces, true);
    reader->setFeature(xc::XMLUni::fgXercesSchema, false);
    reader->setFeature(xc::XMLUni::fgXercesSchemaFullChecking, false);
    reader->setFeature(xc::XMLUni::fgSAX2CoreNameSpacePrefixes, true);
    reader->setFeature(xc::XMLUni::fgSAX2CoreValidation, false);
    // With this and the next feature the reader fetches no external DTD or entity by itself, from
    // disk or network.
    reader->setFeature(xc::XMLUni::fgXercesLoadExternalDTD, false);
    reader->setFeature(xc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
    reader->setProperty(xc::XMLUni::fgXercesSecurityManager, &SoapExpansionBound());
    return reader;
}

// Deleting a null reader does nothing, so this may be called when none was made. Clearing the
// pointer makes the next parse build a new one.
void DropKeptReader() {
    KeptReader& kept = TheKeptReader();
    delete kept.reader;
    kept.reader = nullptr;
}

}  // namespace

// Returns a handler even when the parse fails; the outcome is in its errorState and message. The
// exceptions of the parse are caught here, so the clean-up after the try block runs on every path.
std::unique_ptr<SOAP_Handlers> ParseSoapMessage(const uint8_t* bytes, size_t length) {
    auto handler = std::make_unique<SOAP_Handlers>();
    KeptReader& kept = TheKeptReader();
    const uint64_t generation = xml::XmlLibraryGeneration();
    bool keep = true;
    try {
        if (kept.reader && kept.generation != generation) {
            // Made under a set-up of the library that is gone: never touched again.
            kept.reader = nullptr;
        }
        if (!kept.reader) {
            kept.reader = NewSoapReader();
            kept.generation = generation;
        }
        xc::SAX2XMLReader* reader = kept.reader;
        reader->setContentHandler(handler.get());
        reader->setErrorHandler(handler.get());
        // startDTD reaches the handler only through this registration; without it a document type
        // would not be refused.
        reader->setLexicalHandler(handler.get());
        // The false leaves the buffer with the caller, which must keep the bytes in place until
        // the parse returns.
        xc::MemBufInputSource source(bytes, XMLSize_t(length), "SoapXmlBuf", false, xml::GetXMemMgrQ7());
        reader->parse(source);
    } catch (const StopReading&) {
        keep = false;
    } catch (const xc::SAXParseException& e) {
        keep = false;
        // The test keeps a message that the handler already recorded from getting a second one.
        if (handler->errorState == kReadFine) handler->fatalError(e);
    } catch (...) {
        keep = false;
        if (handler->errorState == kReadFine) {
            handler->errorState = kReadNotWellFormed;
            handler->message += "error at line 0, column 0: the message could not be read.";
        }
    }
    if (kept.reader) {
        // The handler goes to the caller and may be destroyed before the next parse, so the kept
        // reader must not hold on to its address.
        kept.reader->setContentHandler(nullptr);
        kept.reader->setErrorHandler(nullptr);
        kept.reader->setLexicalHandler(nullptr);
    }
    if (!keep) DropKeptReader();
    return handler;
}

// Gives the Body's only child element, or the whole Body element when it has several: one child a
// yields a alone, children a and b yield Body with both inside. The result is 0 when there is no
// Body, when it has no child element, or when an exception occurs. Otherwise the caller owns the
// handle and must dispose of it.
Handle ExtractBodyContent(const uint8_t* bytes, size_t length) {
    xc::DOMImplementation* implementation =
        xc::DOMImplementationRegistry::getDOMImplementation(reinterpret_cast<const XMLCh*>(u"LS"));
    if (!implementation) return 0;
    Handle result = 0;
    xc::DOMLSParser* parser = nullptr;
    xc::DOMLSSerializer* writer = nullptr;
    try {
        parser = implementation->createLSParser(xc::DOMImplementationLS::MODE_SYNCHRONOUS, nullptr,
                                                xml::GetXMemMgrQ7());
        xc::DOMConfiguration* config = parser->getDomConfig();
        config->setParameter(xc::XMLUni::fgDOMNamespaces, true);
        config->setParameter(xc::XMLUni::fgDOMDisallowDoctype, true);
        config->setParameter(xc::XMLUni::fgXercesLoadExternalDTD, false);
        config->setParameter(xc::XMLUni::fgXercesDisableDefaultEntityResolution, true);
        config->setParameter(xc::XMLUni::fgXercesSecurityManager, static_cast<void*>(&SoapExpansionBound()));
        auto* inner = new xc::MemBufInputSource(bytes, XMLSize_t(length), "SerializeBlob", false,
                                                xml::GetXMemMgrQ7());
        // The wrapper adopts the inner source, which is why that one is made with new and not
        // deleted here.
        xc::Wrapper4InputSource input(inner, true);
        // The document belongs to the parser, so the parser may be released only after the node
        // has been written.
        xc::DOMDocument* document = parser->parse(&input);
        xc::DOMNode* node = nullptr;
        if (document) {
            // The asterisk matches any namespace, so the Body of either SOAP version is found; the
            // first in document order is used.
            xc::DOMNodeList* bodies =
                document->getElementsByTagNameNS(reinterpret_cast<const XMLCh*>(u"*"), reinterpret_cast<const XMLCh*>(u"Body"));
            if (bodies && bodies->getLength() > 0) {
                xc::DOMElement* body = static_cast<xc::DOMElement*>(bodies->item(0));
                const XMLSize_t children = body->getChildElementCount();
                if (children == 1)
                    node = body->getFirstElementChild();
                else if (children > 1)
                    node = body;
            }
        }
        if (node) {
            writer = implementation->createLSSerializer(xml::GetXMemMgrQ7());
            writer->setNewLine(reinterpret_cast<const XMLCh*>(u"\r\n"));
            xc::MemBufFormatTarget target(1023, xml::GetXMemMgrQ7());
            xc::DOMLSOutput* output = implementation->createLSOutput(xml::GetXMemMgrQ7());
            output->setByteStream(&target);
            output->setEncoding(reinterpret_cast<const XMLCh*>(u"utf-8"));
            writer->write(node, output);
            output->release();
            const XMLSize_t size = target.getLen();
            // A handle's size is passed as a 32-bit signed number, so larger output gives 0 and is
            // not cut short.
            if (size <= XMLSize_t(INT32_MAX)) {
                result = mac::NewHandle(int32_t(size));
                // The handle holds exactly the serialized bytes, with no terminator; its length is
                // its size.
                if (result != 0 && size > 0) std::memcpy(mac::HandleData(result), target.getRawBuffer(), size);
            }
        }
    } catch (...) {
        if (result != 0) mac::DisposeHandle(result);
        result = 0;
    }
    // Reached after success and failure alike; both pointers start as null, so only what was
    // really created is released.
    if (writer) writer->release();
    if (parser) parser->release();
    return result;
}

}  // namespace web
