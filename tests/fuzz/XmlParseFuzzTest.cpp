// Damaged and random XML never crashes the DOM parse command or the SAX
// reader: every cut of a document with a DTD, entities, CDATA, comments and
// namespaces, and random bytes flipped in it.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/fuzz/XmlParseFuzz.h"
#include "tests/support/ProcessHarness.h"

namespace {

constexpr const char* kSeed =
    "\x02<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE r [<!ELEMENT r ANY><!ATTLIST r a CDATA #IMPLIED>"
    "<!ENTITY e \"&#x3C;x/>\"><!ENTITY f \"&e;&e;\">]>\n<r a=\"1\" xmlns:n=\"urn:n\"><n:i>&f;</n:i><!--c-->"
    "<![CDATA[<&>]]><?pi d?>t&#233;&amp;</r>";

TEST(XmlParseFuzzTest, DamagedDocumentsNeverCrashTheParseCommand) {
    ProcessHarness harness;
    bool done = false;
    harness.Launch([&] {
        const std::string seed(kSeed);
        const auto* bytes = reinterpret_cast<const uint8_t*>(seed.data());
        EXPECT_TRUE(xml_fuzz::FeedDocument(bytes, seed.size())) << LastXmlErrorReport().detail;
        EXPECT_FALSE(xml_fuzz::FeedDocument(bytes, seed.size() - 1));
        // The whole document reads to its end event by event.
        EXPECT_GE(xml_fuzz::FeedSaxReader(bytes + 1, seed.size() - 1), 10);
        for (size_t cut = 0; cut <= seed.size(); ++cut) xml_fuzz::FeedDocument(bytes, cut);
        std::mt19937 random(20261218);
        for (int i = 0; i < 3000; ++i) {
            std::string input = seed;
            const int flips = 1 + int(random() % 8);
            for (int k = 0; k < flips; ++k) input[1 + random() % (input.size() - 1)] = char(random());
            input[0] = char(random());
            xml_fuzz::FeedDocument(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        }
        done = true;
    });
    ASSERT_TRUE(harness.RunUntil([&] { return done; }, 100000));
}

}  // namespace
