// The SOAP client's request envelope (see SoapRequestWriter.h).
#include "web/soap/SoapRequestWriter.h"

#include <cctype>
#include <cstring>

#include "web/soap/NetBufferPool.h"
#include "web/soap/SoapClient.h"
#include "web/soap/SoapReader.h"
#include "web/soap/SoapValues.h"
#include "xml/XmlLibraries.h"

namespace web {

namespace {

// Turns a client's pending call into an XML envelope held as a chain of pieces. WriteSoapEnvelope
// opens the first piece, then start, header and body append in turn, and the first nonzero error
// stops the later steps. Put and PutEscaped write into the piece last opened, so bytes that must
// not be converted go in as an external piece with a new converted one opened behind it. The same
// version test in start and parameters keeps the encoding namespace and the array attributes in
// step.
constexpr const char kWriterSchemaNamespace[] = "http://www.w3.org/2001/XMLSchema";
constexpr const char kWriterSchemaInstanceNamespace[] = "http://www.w3.org/2001/XMLSchema-instance";

// Eight hexadecimal digits; false when one is not.
bool WriterHexWord(std::string_view text, uint32_t* out) {
    // Each digit shifts the earlier ones up by four bits: "1F" gives 1, then 1 * 16 + 15 = 31. The
    // length is not tested here; the caller passes eight characters, which just fill 32 bits.
    uint32_t v = 0;
    for (const char c : text) {
        if (!std::isxdigit(uint8_t(c))) return false;
        v = v * 16 + uint32_t(std::isdigit(uint8_t(c)) ? c - '0' : std::toupper(uint8_t(c)) - 'A' + 10);
    }
    *out = v;
    return true;
}

// A piece of bytes sent as they are, then a new converted piece to go on in.
uint16_t WriterPutAsItIs(Net_BufferPool& chain, std::string_view bytes) {
    if (!bytes.empty()) {
        const Ptr copy = mac::NewPtr(int32_t(bytes.size()));
        if (!copy) return uint16_t(mac::memFullErr);
        std::memcpy(copy, bytes.data(), bytes.size());
        chain.AddExternal(copy, uint32_t(bytes.size()), false, false, nullptr);
    }
    // The new piece is opened even for empty bytes, so the caller can go on with Put in either
    // case.
    return chain.AddBuffer(true) ? 0 : uint16_t(mac::memFullErr);
}

// The serialised element of a 16-character reference, from after its
// declaration; false for any other entry.
bool WriterReferencedXml(std::string_view reference, std::string* xml) {
    // Complex-input parameters pass through here too, so the length test lets ordinary XML text
    // fall out before a document is looked up.
    if (reference.size() != kHeaderReferenceLength || !SerializeElementReference(reference, xml)) return false;
    xml->erase(0, SkipXMLDeclaration(*xml));
    return true;
}

// The xsd type of a parameter; empty (and 9914 raised) when there is none.
std::string WriterTypeNameOf(SoapClient& client, const SoapArgument& p) {
    // A type name set on the argument wins over the one derived from its kind.
    if (p.hasTypeName) return p.typeName;
    if (const char* name = XsdTypeName(p.kind, 1)) return name;
    client.ReportError(kSoapErrArgument, kKindNoXsdType);
    return {};
}

uint16_t WriteEnvelopeStart(SoapClient& client, Net_BufferPool& chain) {
    // Any nonzero version counts as SOAP 1.2, while SoapEnvelopeNamespace wants exactly 1 for it.
    const bool soap12 = client.soapVersion != 0;
    const std::string envelope(SoapEnvelopeNamespace(soap12 ? 1 : 0, 0));
    const std::string encoding(SoapEnvelopeNamespace(soap12 ? 1 : 0, 1));
    std::string start = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\n<SOAP-ENV:Envelope ";
    const std::string declarations = "xmlns:SOAP-ENV=\"" + envelope + "\" xmlns:SOAP-ENC=\"" + encoding +
                                     "\" xmlns:xsd=\"" + kWriterSchemaNamespace + "\" xmlns:xsi=\"" +
                                     kWriterSchemaInstanceNamespace + "\"";
    const std::string style = "SOAP-ENV:encodingStyle=\"" + encoding + "\"";
    // Only the attribute order differs between the versions. The SOAP 1.1 form may use the
    // SOAP-ENV prefix before its declaration because XML namespaces apply to the whole start tag.
    start += soap12 ? declarations + " " + style : style + " " + declarations;
    start += ">\n";
    return chain.Put(start);
}

uint16_t WriteEnvelopeHeader(SoapClient& client, Net_BufferPool& chain) {
    // A null list writes no Header at all, whereas an empty list writes an empty Header element.
    if (!client.headerElements) return 0;
    uint16_t e = chain.Put("<SOAP-ENV:Header>\n");
    for (const std::string& entry : *client.headerElements) {
        std::string xml;
        // An entry that names no element is skipped without an error. After a buffer error the
        // loop runs on but writes nothing.
        if (e == 0 && WriterReferencedXml(entry, &xml)) e = WriterPutAsItIs(chain, xml);
    }
    return e != 0 ? e : chain.Put("</SOAP-ENV:Header>\n");
}

// Writes one parameter as an element carrying its type: a Longint-like scalar "n" of type int with
// text 5 becomes <n xsi:type="xsd:int">5</n>.
uint16_t WriteEnvelopeParameter(SoapClient& client, const SoapArgument& p, Net_BufferPool& chain) {
    const bool soap12 = client.soapVersion != 0;
    uint16_t e = chain.Put("<");
    if (e == 0) e = chain.PutEscaped(p.name);
    if (e != 0) return e;
    const std::string type = WriterTypeNameOf(client, p);
    if (!p.isArray) {
        e = chain.Put(" xsi:type=\"xsd:" + type + "\">");
        if (e != 0) return e;
        if (p.kind == lang::kKindBlob) {
            uint32_t length = 0;
            // An empty BLOB is not encoded, which leaves the element with no content.
            uint8_t* text = p.text.empty() ? nullptr
                                           : EncodeBase64Bytes(reinterpret_cast<const uint8_t*>(p.text.data()),
                                                               uint32_t(p.text.size()), &length);
            if (text) {
                // The chain receives the encoded text together with its release function, so the
                // text must not be freed here.
                chain.AddExternal(text, length, false, false, &ReleaseBase64Text);
                if (!chain.AddBuffer(true)) return uint16_t(mac::memFullErr);
            }
        } else {
            e = chain.PutEscaped(p.text);
        }
    } else {
        const std::string count = std::to_string(p.items.size());
        // For three items of type int, SOAP 1.1 gets arrayType="xsd:int[3]", and SOAP 1.2 gets
        // itemType="xsd:int" with arraySize="3".
        e = chain.Put(soap12 ? " SOAP-ENC:itemType=\"xsd:" + type + "\" SOAP-ENC:arraySize=\"" + count + "\">\n"
                             : " SOAP-ENC:arrayType=\"xsd:" + type + "[" + count + "]\">\n");
        for (size_t i = 0; e == 0 && i < p.items.size(); ++i) {
            // SOAP 1.1 items are named item0, item1 and so on from zero; SOAP 1.2 items are all
            // named item.
            const std::string number = soap12 ? std::string() : std::to_string(i);
            e = chain.Put("\t<item" + number + ">");
            if (e == 0) e = chain.PutEscaped(p.items[i]);
            if (e == 0) e = chain.Put("</item" + number + ">\n");
        }
    }
    if (e == 0) e = chain.Put("</");
    if (e == 0) e = chain.PutEscaped(p.name);
    return e != 0 ? e : chain.Put(">\n");
}

uint16_t WriteEnvelopeBody(SoapClient& client, std::string_view method, std::string_view space, Net_BufferPool& chain) {
    uint16_t e = chain.Put("<SOAP-ENV:Body>\n");
    if (e != 0) return e;
    if (client.callMode & kComplexInput) {
        for (const SoapArgument& p : client.parameters) {
            std::string xml;
            // Text that does not resolve to an element is written as it stands, less its own XML
            // declaration, since XML allows a declaration only at the very start of a document.
            if (WriterReferencedXml(p.text, &xml)) {
                e = WriterPutAsItIs(chain, xml);
            } else {
                e = chain.Put(std::string_view(p.text).substr(SkipXMLDeclaration(p.text)));
            }
            if (e != 0) return e;
        }
        return chain.Put("</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>");
    }
    e = chain.Put("<mns:");
    if (e == 0) e = chain.PutEscaped(method);
    if (e == 0) e = chain.Put(" xmlns:mns=\"");
    if (e == 0) e = chain.PutEscaped(space);
    if (e == 0) e = chain.Put("\">\n");
    // The test at the top of the loop catches the error of the parameter before; that of the last
    // one is caught by the steps after the loop.
    for (const SoapArgument& p : client.parameters) {
        if (e != 0) return e;
        e = WriteEnvelopeParameter(client, p, chain);
    }
    if (e == 0) e = chain.Put("</mns:");
    if (e == 0) e = chain.PutEscaped(method);
    return e != 0 ? e : chain.Put(">\n</SOAP-ENV:Body>\n</SOAP-ENV:Envelope>");
}

}  // namespace

// For <?xml version="1.0"?><a/> the ">" is at offset 20 and the result is 21, where <a/> starts.
// Zero doubles as "nothing to skip", so callers can cut at the result without testing it.
size_t SkipXMLDeclaration(std::string_view bytes) {
    if (bytes.empty()) return 0;
    const size_t start = bytes.find("<?xml");
    if (start == std::string_view::npos || start + 5 > bytes.size()) return 0;
    const size_t close = bytes.find('>', start);
    return close == std::string_view::npos ? 0 : close + 1;
}

// The first eight digits are the document's number and the last eight the node's:
// "0000000A0000001F" means node 31 of document 10. The output is emptied first, so a failure
// leaves no old text in it.
bool SerializeElementReference(std::string_view reference, std::string* xml) {
    xml->clear();
    uint32_t documentId = 0, nodeId = 0;
    if (reference.size() != kHeaderReferenceLength || !WriterHexWord(reference.substr(0, 8), &documentId) ||
        !WriterHexWord(reference.substr(8, 8), &nodeId))
        return false;
    xml::XMLMgr* manager = xml::GetXmlManager();
    xml::XMLQ7Doc* document = manager ? manager->FindDocument(documentId) : nullptr;
    if (!document) return false;
    xc::DOMNode* node = document->NodeOf(nodeId);
    if (!node || node->getNodeType() != xc::DOMNode::ELEMENT_NODE) return false;
    xml::VXmlPrefs& tree = document->PrefsTree();
    tree.Serialize(false, node, u"utf-8");
    if (!tree.HasSerialized()) return false;
    const std::vector<uint8_t>& bytes = tree.SerializedBytes();
    // The bytes are copied out, so the caller's text does not depend on the tree's buffer.
    xml->assign(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    return true;
}

uint16_t WriteSoapEnvelope(SoapClient& client, std::string_view methodName, std::string_view methodNamespace,
                           Net_BufferPool& chain) {
    // The first piece has to exist before anything is put into the chain.
    uint16_t e = chain.AddBuffer(true) ? 0 : uint16_t(mac::memFullErr);
    if (e == 0) e = WriteEnvelopeStart(client, chain);
    if (e == 0) e = WriteEnvelopeHeader(client, chain);
    if (e == 0) e = WriteEnvelopeBody(client, methodName, methodNamespace, chain);
    chain.ConvertToUTF8();
    return e;
}

}  // namespace web
