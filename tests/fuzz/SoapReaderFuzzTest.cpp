// Damaged and random SOAP envelopes never crash the SOAP message reader:
// every cut of an envelope with multi-reference arrays, typed values, a
// header and a fault, and random bytes flipped in it.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "tests/fuzz/SoapReaderFuzz.h"

namespace {

constexpr const char* kSoapSeed =
    "<?xml version=\"1.0\"?><e:Envelope xmlns:e=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:enc=\"http://schemas.xmlsoap.org/soap/encoding/\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<e:Header><h>x</h></e:Header><e:Body><m:Sum xmlns:m=\"urn:c\"><a href=\"#id1\"/>"
    "<b xsi:type=\"xsd:int\">12a3</b><c enc:arrayType=\"xsd:string[3]\"><item>x&amp;y</item><item/></c></m:Sum>"
    "<enc:Array id=\"id1\" enc:arrayType=\"xsd:int[2000000000]\"><item>1</item><item>2</item></enc:Array>"
    "<e:Fault><faultcode>e:Client</faultcode><faultstring>f</faultstring></e:Fault></e:Body></e:Envelope>";

TEST(SoapReaderFuzzTest, DamagedEnvelopesNeverCrashTheReader) {
    const std::string seed(kSoapSeed);
    const auto* bytes = reinterpret_cast<const uint8_t*>(seed.data());
    EXPECT_TRUE(soap_fuzz::FeedSoapReader(bytes, seed.size()));
    for (size_t cut = 0; cut <= seed.size(); ++cut) soap_fuzz::FeedSoapReader(bytes, cut);
    std::mt19937 random(20261219);
    for (int i = 0; i < 3000; ++i) {
        std::string input = seed;
        const int flips = 1 + int(random() % 8);
        for (int k = 0; k < flips; ++k) input[random() % input.size()] = char(random());
        soap_fuzz::FeedSoapReader(reinterpret_cast<const uint8_t*>(input.data()), input.size());
    }
}

}  // namespace
