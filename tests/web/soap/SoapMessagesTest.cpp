// The SOAP side's messages below the web process: the message buffer chain
// and its conversion to UTF-8, the value mapping both ways with Base64, the
// reader's states (envelopes, arrays and their references, faults, what it
// refuses), the fault envelope's escaping and the WSDL's service location.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "language/values/LangValueOps.h"
#include "toolbox/intl/EngineDataHooks.h"
#include "web/soap/NetBufferPool.h"
#include "web/soap/SoapEnvelopes.h"
#include "web/soap/SoapReader.h"
#include "web/soap/SoapValues.h"
#include "web/soap/Wsdl.h"
#include "xml/XmlLibraries.h"

namespace {

using namespace web;

// A handle's bytes; the handle is freed.
std::string Bytes(Handle h) {
    if (!h) return "<none>";
    std::string bytes(reinterpret_cast<const char*>(mac::HandleData(h)), size_t(mac::GetHandleSize(h)));
    mac::DisposeHandle(h);
    return bytes;
}

// Handles of the test's own, freed at its end.
class Handles {
public:
    ~Handles() {
        for (const Handle h : fHandles) mac::DisposeHandle(h);
    }
    Handle Of(const std::string& s) {
        const Handle h = mac::NewHandle(int32_t(s.size()));
        if (!s.empty()) std::memcpy(mac::HandleData(h), s.data(), s.size());
        fHandles.push_back(h);
        return h;
    }

private:
    std::vector<Handle> fHandles;
};

std::string Joined(Net_BufferPool& pool) {
    std::string out;
    uint32_t n = 0;
    for (const uint8_t* p = pool.First(&n); p; p = pool.Next(&n)) out.append(reinterpret_cast<const char*>(p), n);
    return out;
}

int gReleases = 0;
void CountRelease(void* data, uint32_t) {
    ++gReleases;
    mac::DisposePtr(static_cast<Ptr>(data));
}

TEST(SoapBufferPool, ConvertsMarkedPiecesAndKeepsExternalBytes) {
    {
        Net_BufferPool pool;
        EXPECT_EQ(pool.TotalLength(), 0u);
        uint32_t n = 7;
        EXPECT_EQ(pool.First(&n), nullptr);
        EXPECT_EQ(n, 0u);
    }
    static char borrowed[] = "\x8E-kept";
    gReleases = 0;
    {
        Net_BufferPool pool;
        pool.AddBuffer(true);
        pool.Put("\x8E");  // é in the Mac character set
        Ptr own = mac::NewPtr(3);
        std::memcpy(own, "\x8E" "ab", 3);
        pool.AddExternal(own, 3, false, false, &CountRelease);
        pool.AddExternal(borrowed, 6, false, true, nullptr);
        pool.AddBuffer(true);
        pool.Put("z");
        pool.ConvertToUTF8();
        EXPECT_EQ(Joined(pool), "\xC3\xA9\x8E" "ab\x8E-keptz");
        EXPECT_EQ(pool.TotalLength(), 2u + 3u + 6u + 1u);
    }
    EXPECT_EQ(gReleases, 1);
    EXPECT_EQ(std::string(borrowed, 6), "\x8E-kept");
}

TEST(SoapValues, NamesTypesAsTheSchemaDoes) {
    EXPECT_STREQ(XsdTypeName(30, 2), "string");
    EXPECT_STREQ(XsdTypeName(30, 0), "base64Binary");
    EXPECT_STREQ(XsdTypeName(16, 0), "int");
    EXPECT_STREQ(XsdTypeName(11, 0), "time");
    EXPECT_STREQ(XsdTypeName(10, 0), "string");
    EXPECT_EQ(XsdTypeName(10, 9), nullptr);
    EXPECT_STREQ(ArrayOfTypeName(15), "ArrayOfint");
    EXPECT_STREQ(ArrayOfTypeName(21), "ArrayOfstring");
    for (const auto& [array, element] : {std::pair{14, 1}, {15, 9}, {16, 9}, {17, 4}, {18, 2}, {21, 0}, {22, 6}, {13, 2}})
        EXPECT_EQ(ArrayElementType(uint8_t(array)), element) << array;
    EXPECT_TRUE(IsSoapArrayType(18));
    EXPECT_FALSE(IsSoapArrayType(13));
    EXPECT_FALSE(IsSoapArrayType(19));
}

TEST(SoapValues, WritesAndReadsValuesWhateverTheSeparator) {
    lang::LangValue date = lang::UndefinedValue();
    date.SetKind(lang::kKindDate);
    date.SetI16(lang::kOffDateDay, 5);
    date.SetI16(lang::kOffDateMonth, 3);
    date.SetI16(lang::kOffDateYear, 2004);
    EXPECT_EQ(SoapTextOf(date), "2004-03-05");
    lang::LangValue back = lang::UndefinedValue();
    back.SetKind(lang::kKindDate);
    SoapTextToValue(std::string_view("2004-03-05T10:20:30"), back);
    EXPECT_EQ(back.I16(lang::kOffDateDay), 5);
    EXPECT_EQ(back.I16(lang::kOffDateMonth), 3);
    EXPECT_EQ(back.I16(lang::kOffDateYear), 2004);
    lang::LangValue empty = date;
    for (const int32_t at : {lang::kOffDateDay, lang::kOffDateMonth, lang::kOffDateYear}) empty.SetI16(at, 0);
    EXPECT_EQ(SoapTextOf(empty), "0000-00-00");

    for (const auto& [text, truth] : {std::pair{"TRUE", true}, {"False", false}, {"", true}, {"0", false},
                                      {"no", true}, {"1", true}, {"FALSE", false}, {"false", false}}) {
        lang::LangValue b = lang::UndefinedValue();
        lang::SetValueToBoolean(b, !truth);
        SoapTextToValue(std::string_view(text), b);
        EXPECT_EQ(b.U8(lang::kOffPayload) != 0, truth) << '"' << text << '"';
    }
    for (const auto& [text, number] : {std::pair{"12a3", 123}, {"-5-", 5}, {"-42", -42}}) {
        lang::LangValue l = lang::UndefinedValue();
        lang::SetValueToLongint(l, 0);
        SoapTextToValue(std::string_view(text), l);
        EXPECT_EQ(l.I32(lang::kOffPayload), number) << text;
    }

    // A comma as the system's separator changes nothing the SOAP side writes.
    EngineDataHooks hooks = GetEngineDataHooks();
    const EngineDataHooks saved = hooks;
    hooks.decimalSeparator = [] { return uint16_t(','); };
    SetEngineDataHooks(hooks);
    lang::LangValue real = lang::UndefinedValue();
    lang::SetValueToReal(real, 1234.5);
    EXPECT_EQ(SoapTextOf(real), "1234.5");
    SoapTextToValue(std::string_view("2.25"), real);
    EXPECT_EQ(real.Real(lang::kOffPayload), 2.25);
    SetEngineDataHooks(saved);

    lang::LangValue any = lang::UndefinedValue();
    SoapTextToValue(std::string(40000, 'x'), any);
    EXPECT_EQ(any.Kind(), lang::kKindText);
    EXPECT_EQ(any.U16(lang::kOffTextLength), 32767);
    lang::ClearValue(any);
}

TEST(SoapValues, Base64ThroughTheXmlLibrary) {
    ASSERT_TRUE(xml::InitXmlLibraries());
    Handles h;
    EXPECT_EQ(Bytes(DecodeBase64(h.Of("\n\taGVsbG8="))), "hello");
    EXPECT_EQ(Bytes(EncodeBase64Handle(h.Of("hello"))), "aGVsbG8=");
    const std::string lines = Bytes(EncodeBase64Handle(h.Of(std::string(60, 'a'))));
    // The library's lines, joined by line feeds, none after the last.
    EXPECT_NE(lines.find('\n'), std::string::npos) << lines;
    EXPECT_NE(lines.back(), '\n');
    // Lines of 76 characters (57 bytes each), the last one shorter.
    const std::string two = Bytes(EncodeBase64Handle(h.Of(std::string(115, 'a'))));
    ASSERT_EQ(two.size(), 76u + 1 + 76 + 1 + 4);
    EXPECT_EQ(two.find('\n'), 76u);
    EXPECT_EQ(two.find('\n', 77), 153u);
    EXPECT_EQ(two.substr(154), "YQ==");
    EXPECT_EQ(Bytes(DecodeBase64(h.Of(""))), "");
    EXPECT_EQ(Bytes(EncodeBase64Handle(h.Of(""))), "");
    EXPECT_EQ(DecodeBase64(h.Of("a")), Handle(0));
}

std::unique_ptr<SOAP_Handlers> Read(const std::string& text) {
    return ParseSoapMessage(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

constexpr const char* kEnvelope11 =
    "<e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";

TEST(SoapReader, ReadsMethodsValuesArraysAndReferences) {
    ASSERT_TRUE(xml::InitXmlLibraries());
    const auto none = Read("<Envelope><Body><m><a>1</a></m></Body></Envelope>");
    ASSERT_TRUE(none);
    EXPECT_EQ(none->errorState, kReadFine);
    EXPECT_TRUE(none->methodName.empty());
    EXPECT_EQ(none->valueCount, 0);

    const auto call = Read(std::string(kEnvelope11) +
                           "<e:Body><n:Total xmlns:n=\"urn:clinic\"><Result xsi:type=\"xsd:int\">7</Result>"
                           "<list href=\"#id1\"/><flag xsi:type=\"xsd:boolean\">1</flag></n:Total>"
                           "<enc:Array id=\"id1\" enc:arrayType=\"xsd:int[2]\"><item>1</item><item>2</item></enc:Array>"
                           "</e:Body></e:Envelope>");
    ASSERT_TRUE(call);
    EXPECT_EQ(call->errorState, kReadFine) << call->message;
    EXPECT_EQ(call->soapVersion, 0);
    EXPECT_EQ(call->methodName, "total");
    EXPECT_EQ(call->methodNamespace, "urn:clinic");
    ASSERT_EQ(call->valueCount, 3);
    const SoapValueSlot* result = call->FindValue("result");
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->kind, 9);
    EXPECT_EQ(result->text, "7");
    const SoapValueSlot* list = call->FindValue("list");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->isArray);
    EXPECT_EQ(list->kind, 16);
    EXPECT_EQ(list->count, 2);
    EXPECT_EQ(list->items, (std::vector<std::string>{"1", "2"}));

    // A claimed size allocates nothing: the items that came are the array.
    const auto huge = Read(std::string(kEnvelope11) +
                           "<e:Body><m><a enc:arrayType=\"xsd:int[2000000000]\"><item>4</item><item>5</item></a></m>"
                           "</e:Body></e:Envelope>");
    ASSERT_TRUE(huge);
    ASSERT_NE(huge->FindValue("a"), nullptr);
    EXPECT_EQ(huge->FindValue("a")->count, 2);
    EXPECT_EQ(huge->FindValue("a")->items.size(), 2u);

    std::string many = std::string(kEnvelope11) + "<e:Body><m>";
    for (int i = 0; i < 105; ++i) many += "<v" + std::to_string(i) + ">x</v" + std::to_string(i) + ">";
    const auto crowded = Read(many + "</m></e:Body></e:Envelope>");
    ASSERT_TRUE(crowded);
    EXPECT_TRUE(crowded->tooMany);
    EXPECT_EQ(crowded->valueCount, 105);
}

TEST(SoapReader, ReadsFaultsAndRefusesWhatItCannotTake) {
    ASSERT_TRUE(xml::InitXmlLibraries());
    const auto sender = Read(
        "<env:Envelope xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\"><env:Body><env:Fault>"
        "<env:Code><env:Value>env:Sender</env:Value></env:Code><env:Reason><env:Text>bad</env:Text></env:Reason>"
        "</env:Fault></env:Body></env:Envelope>");
    ASSERT_TRUE(sender);
    EXPECT_EQ(sender->soapVersion, 1);
    EXPECT_EQ(sender->faultKind, kFaultClient);
    EXPECT_EQ(sender->faultString, "bad");
    const auto server = Read(std::string(kEnvelope11) +
                             "<e:Body><e:Fault><faultcode>e:Server</faultcode><faultstring>down</faultstring>"
                             "</e:Fault></e:Body></e:Envelope>");
    ASSERT_TRUE(server);
    EXPECT_EQ(server->faultKind, kFaultServer);

    const auto nested =
        Read(std::string(kEnvelope11) + "<e:Body><m><p><q>text</q></p></m></e:Body></e:Envelope>");
    ASSERT_TRUE(nested);
    EXPECT_EQ(nested->errorState, kReadUnsupported);
    EXPECT_EQ(nested->message, "Complex types are not parsed in this version.");

    const auto broken = Read(std::string(kEnvelope11) + "<e:Body><m></e:Body>");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->errorState, kReadNotWellFormed);
    EXPECT_EQ(broken->message.rfind("error at line 1, column ", 0), 0u) << broken->message;

    // A document type stops the reading before its entities are read.
    const auto doctype = Read("<?xml version=\"1.0\"?><!DOCTYPE e [<!ENTITY x SYSTEM \"/etc/passwd\">]>" +
                              std::string(kEnvelope11) + "<e:Body><m><a>&x;</a></m></e:Body></e:Envelope>");
    ASSERT_TRUE(doctype);
    EXPECT_EQ(doctype->errorState, kReadNotWellFormed);
    EXPECT_NE(doctype->message.find("document type declaration"), std::string::npos) << doctype->message;
    EXPECT_TRUE(doctype->methodName.empty());
}

TEST(SoapReader, TheBodysContentAsXmlText) {
    ASSERT_TRUE(xml::InitXmlLibraries());
    const std::string one = std::string(kEnvelope11) + "<e:Body><r:Answer xmlns:r=\"urn:r\"><v>1</v></r:Answer></e:Body></e:Envelope>";
    const std::string text = Bytes(ExtractBodyContent(reinterpret_cast<const uint8_t*>(one.data()), one.size()));
    EXPECT_NE(text.find("<r:Answer xmlns:r=\"urn:r\"><v>1</v></r:Answer>"), std::string::npos) << text;
    EXPECT_EQ(text.find("Envelope"), std::string::npos) << text;
    const std::string two = std::string(kEnvelope11) + "<e:Body><a/><b/></e:Body></e:Envelope>";
    const std::string both = Bytes(ExtractBodyContent(reinterpret_cast<const uint8_t*>(two.data()), two.size()));
    EXPECT_NE(both.find("Body"), std::string::npos) << both;
    const std::string none = std::string(kEnvelope11) + "<e:Body></e:Body></e:Envelope>";
    EXPECT_EQ(ExtractBodyContent(reinterpret_cast<const uint8_t*>(none.data()), none.size()), Handle(0));
    EXPECT_EQ(ExtractBodyContent(reinterpret_cast<const uint8_t*>("<broken"), 7), Handle(0));
}

TEST(SoapEnvelopes, FaultsEscapeTheirTextInEitherVersion) {
    const std::string f11 = SoapFaultEnvelope(0, kFaultClient, "a<b\tc");
    EXPECT_NE(f11.find("<faultcode>SOAP-ENV:Client</faultcode>"), std::string::npos) << f11;
    EXPECT_NE(f11.find("<faultstring>a&lt;b&#009;c</faultstring>"), std::string::npos) << f11;
    const std::string f12 = SoapFaultEnvelope(1, kFaultClient, std::nullopt);
    EXPECT_NE(f12.find("<SOAP-ENV:Value>SOAP-ENV:Sender</SOAP-ENV:Value>"), std::string::npos) << f12;
    EXPECT_NE(f12.find("<SOAP-ENV:Reason>Undefined error.</SOAP-ENV:Reason>"), std::string::npos) << f12;
    EXPECT_NE(SoapFaultEnvelope(0, 9, "x").find("SOAP-ENV:Server"), std::string::npos);
    EXPECT_EQ(f12.substr(f12.size() - kSoapEnvelopeEnd.size()), kSoapEnvelopeEnd);
}

TEST(SoapWsdl, TheServiceLocationTakesOnlyAPlainHost) {
    struct Case {
        bool secure;
        const char* host;
        bool hasHost;
        int32_t port;
        const char* location;
    };
    const Case cases[] = {
        {false, "h:8080", true, 8080, "http://h:8080/Q7SOAP/"},
        {false, "h", true, 8080, "http://h:8080/Q7SOAP/"},
        {false, "h", true, 80, "http://h/Q7SOAP/"},
        {true, "h", true, 8443, "https://h/Q7SOAP/"},
        {false, "[::1]", true, 8080, "http://[::1]/Q7SOAP/"},
        {false, "x\"><a", true, 8080, "http://10.0.0.1:9000/Q7SOAP/"},
        {false, "", false, 8080, "http://10.0.0.1:9000/Q7SOAP/"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServiceLocation(c.secure, c.host, c.hasHost, c.port, "10.0.0.1", 9000, false), c.location) << c.host;
    EXPECT_EQ(ServiceLocation(false, "h", true, 80, "", 0, true), "http://h/Q7SOAP/DOC");
}

}  // namespace
