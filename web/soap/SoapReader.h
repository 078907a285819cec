// The reader of every SOAP message the program receives (the requests of
// the SOAP server, the answers of the SOAP client): a SAX handler that
// recognises a SOAP 1.1 or 1.2 envelope, the method element (the first
// element of the Body), its children as named values (scalars and
// one-dimensional arrays, with xsi:type, SOAP-encoded array attributes and
// multi-reference values) and a Fault with its code and string. It keeps
// what it found for its callers to read. A message with a document type
// declaration is refused before anything of it is read further, and no
// outside entity is ever resolved. A DOM routine gives the Body's content
// as XML text for the client's complex answers.
#pragma once

#include <xercesc/sax/Locator.hpp>
#include <xercesc/sax2/DefaultHandler.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "language/values/LangValue.h"
#include "language/values/LangValueOps.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"

namespace web {

namespace xc = XERCES_CPP_NAMESPACE;

class ProcInfoCell;

// Fault codes of the SOAP side.
inline constexpr int32_t kFaultVersionMismatch = 1;
inline constexpr int32_t kFaultMustUnderstand = 2;
inline constexpr int32_t kFaultClient = 3;
inline constexpr int32_t kFaultServer = 4;
inline constexpr int32_t kFaultUnknownEncoding = 5;

// The reader's states: where in the message it stands.
enum SoapReaderState : int32_t {
    kBeforeEnvelope = 0,
    kInEnvelope = 1,
    kInHeader = 2,
    kInBody = 3,
    kInFault = 4,
    kInFaultCode = 5,
    kInFaultCodeValue = 6,
    kInFaultString = 7,
    kInMethod = 8,
    kInValue = 9,
    kInMultiReference = 10,
    kInMultiReferenceItem = 11,
    kInValueItem = 12,
    kReserved13 = 13,
    kReserved14 = 14,
};

// errorState.
inline constexpr int32_t kReadFine = 0;
inline constexpr int32_t kReadNotWellFormed = 1;
inline constexpr int32_t kReadUnsupported = 2;

inline constexpr int32_t kMostSoapValues = 100;
inline constexpr size_t kMostSoapName = 511;

// One value of the method element. Arrays keep one text an item, made only
// for the items the message holds: count is what its attributes claimed,
// cut to the items present once the value has ended.
struct SoapValueSlot {
    uint8_t kind = 0;
    std::string name;
    bool isArray = false;
    std::string text;
    bool hasText = false;
    std::vector<std::string> items;
    int32_t count = 0;
};

class SOAP_Handlers : public VObject, public xc::DefaultHandler {
public:
    SOAP_Handlers();
    ~SOAP_Handlers() override;
    SOAP_Handlers(const SOAP_Handlers&) = delete;
    SOAP_Handlers& operator=(const SOAP_Handlers&) = delete;

    // Content.
    void characters(const XMLCh* chars, const XMLSize_t length) override;
    void endElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname) override;
    void startElement(const XMLCh* uri, const XMLCh* localname, const XMLCh* qname,
                      const xc::Attributes& attributes) override;
    void setDocumentLocator(const xc::Locator* locator) override { fLocator = locator; }
    // Errors: warnings and errors pass, a fatal error stops the reading.
    void warning(const xc::SAXParseException&) override {}
    void error(const xc::SAXParseException&) override {}
    void fatalError(const xc::SAXParseException& exception) override;
    void resetDocument() override { errorState = kReadFine; }
    // A document type declaration stops the parse at once.
    void startDTD(const XMLCh* name, const XMLCh* publicId, const XMLCh* systemId) override;

    // The server's fault command: the code and a copy of the text.
    void SetReplyFault(int32_t code, std::string_view text);
    int32_t GetReplyFaultCode() const { return replyFaultCode; }
    const std::string* GetReplyFaultText() const { return hasReplyFault ? &replyFaultText : nullptr; }

    // A value by its (lower-case) name, null when none.
    const SoapValueSlot* FindValue(std::string_view name) const;

    std::string message;
    // Lower case, at most kMostSoapName characters.
    std::string methodName;
    std::string methodNamespace;
    int32_t faultKind = 0;
    std::string faultString;
    bool hasFaultString = false;
    std::string replyFaultText;
    bool hasReplyFault = false;
    int32_t replyFaultCode = 0;
    std::vector<SoapValueSlot> values;
    bool tooMany = false;
    int32_t soapVersion = 0;
    int32_t errorState = kReadFine;
    int32_t state = kBeforeEnvelope;
    int32_t current = 0;
    int32_t valueCount = 0;
    int32_t itemIndex = 0;
    // Multi-reference table: the name of the value that carried an href,
    // and the href's identifier without its first character.
    std::vector<std::pair<std::string, std::string>> references;
    // The published method the server found for the request.
    ProcInfoCell* publishedMethod = nullptr;
    // Server use, once the method ran: its $0 (owned; a pointer's target
    // is kept by name instead) and the run-time error it left.
    bool callRan = false;
    int16_t callError = 0;
    lang::LangValue callResult = lang::UndefinedValue();
    std::string callPointerName;

private:
    SoapValueSlot& Slot(int32_t index) { return values[size_t(index)]; }
    std::string_view EnvelopeNamespace() const;
    void EndValue();
    void EndMultiReference();
    void Refuse(int32_t errorKind, const std::string& text);

    const xc::Locator* fLocator = nullptr;
    // The slot a multi-reference element fills, -1 when its id names none.
    int32_t fReferenceSlot = -1;
};

// Parses the bytes (namespaces and prefixes on, no validation, no outside
// entity, no document type); null only when no handler could be made.
// Needs the XML library loaded.
std::unique_ptr<SOAP_Handlers> ParseSoapMessage(const uint8_t* bytes, size_t length);

// The content of the message's first Body (its one element child, or the
// Body itself when it has several) as UTF-8 XML with CR LF line ends, in a
// new handle; 0 when there is none or the bytes do not parse.
Handle ExtractBodyContent(const uint8_t* bytes, size_t length);

// The SOAP namespaces: which 0 the envelope's, 1 the encoding's, of SOAP
// 1.2 for version 1 and of SOAP 1.1 otherwise; empty for another which.
std::string_view SoapEnvelopeNamespace(int32_t version, int32_t which);

// Of an xsi:type or arrayType value: the language kind (scalar or array
// form), by the first of boolean, int, time, float, double, date, string
// and base64Binary the text after its first ":" contains.
uint8_t KindOfSoapTypeName(std::string_view text, bool arrayForm);
// The number between the first "[" and the first "]", 0 without them.
int32_t ParseArraySize(std::string_view text);

}  // namespace web
