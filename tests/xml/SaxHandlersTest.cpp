// The handler stack of an XML import under the library's SAX parser: a
// refused element is skipped with everything in it, attributes come before
// the element's text, a reset leaves the document's handler alone, and the
// DTD redirection reads the one file it names whatever the document says.
#include <gtest/gtest.h>

#include <xercesc/framework/MemBufInputSource.hpp>
#include <xercesc/parsers/SAXParser.hpp>

#include <memory>
#include <string>

#include "tests/support/TempFolder.h"
#include "xml/SaxHandlers.h"
#include "xml/XmlLibraries.h"

// The parser library keeps a small record of each external DTD it read
// (its entity and system identifier) past the parse: the library's own.
extern "C" const char* __lsan_default_suppressions() { return "leak:xercesc_3_2::XMLScanner::scanProlog\n"; }

namespace {

namespace xc = XERCES_CPP_NAMESPACE;

std::string Narrow(const std::u16string& text) { return std::string(text.begin(), text.end()); }

// Writes what reaches it into a log shared by all of its children; refuses
// the elements named "skip".
class Recorder : public xml::XML_Handlers {
public:
    explicit Recorder(std::string& log) : fLog(log) {}
    XML_Handlers* StartChild(const std::u16string& name) override {
        fLog += "<" + Narrow(name);
        return name == u"skip" ? nullptr : new Recorder(fLog);
    }
    void Attribute(const std::u16string& name, const std::u16string& value) override {
        fLog += " " + Narrow(name) + "=" + Narrow(value);
    }
    void Characters(const XMLCh* chars, XMLSize_t count) override {
        fLog += "[" + Narrow(std::u16string(chars, count)) + "]";
    }
    void FatalError(const std::string&, int32_t line, int32_t, const std::string&) override {
        fLog += "!" + std::to_string(line);
    }

private:
    std::string& fLog;
};

void Parse(const std::string& text, xml::SAX_Handlers& handlers, xc::EntityResolver* resolver = nullptr) {
    xc::SAXParser parser;
    parser.setDocumentHandler(&handlers);
    parser.setErrorHandler(&handlers);
    parser.setEntityResolver(resolver);
    parser.setDisableDefaultEntityResolution(true);
    xc::MemBufInputSource input(reinterpret_cast<const XMLByte*>(text.data()), text.size(), "test");
    parser.parse(input);
}

TEST(SaxHandlers, RefusedElementsAreSkippedAndAttributesComeFirst) {
    ASSERT_TRUE(xml::InitXmlLibraries());
    std::string log;
    xml::SAX_Handlers handlers;
    auto* bottom = new Recorder(log);
    handlers.SetHandler(bottom);
    Parse("<r a=\"1\" b=\"2\">t<skip x=\"y\"><in>no</in>nor</skip><k/></r>", handlers);
    EXPECT_EQ(log, "<r a=1 b=2[t]<skip<k");
    // Before and after the document the stack holds its handler alone.
    EXPECT_EQ(handlers.Current(), bottom);

    // A parse that stops inside three elements: the reset goes back to the
    // bottom, and the problem reached the handler on top.
    log.clear();
    Parse("<a><b><c>", handlers);
    EXPECT_NE(log.find("!1"), std::string::npos) << log;
    handlers.resetDocument();
    EXPECT_EQ(handlers.Current(), bottom);
}

TEST(SaxHandlers, TheRedirectionReadsTheOneFileItHolds) {
    ASSERT_TRUE(xml::InitXmlLibraries());
    TempFolder folder("saxhandlers");
    const std::string dtd = folder.Join("local.dtd");
    WriteWholeFile(dtd, "<!ENTITY who \"local\">");
    const std::string text =
        "<?xml version=\"1.0\"?><!DOCTYPE r SYSTEM \"http://127.0.0.1:9/remote.dtd\"><r>&who;</r>";
    std::string log;
    xml::SAX_Handlers handlers;
    handlers.SetHandler(new Recorder(log));
    xml::SaxDTDRedirectHandlers redirect;
    redirect.path = std::u16string(dtd.begin(), dtd.end());
    Parse(text, handlers, &redirect);
    EXPECT_EQ(log, "<r[local]");
    // Without a file the outside DTD reads as nothing.
    log.clear();
    redirect.path.clear();
    Parse(text, handlers, &redirect);
    EXPECT_EQ(log.find("local"), std::string::npos) << log;
}

}  // namespace
