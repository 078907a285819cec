// Feeds outside bytes to the SOAP message reader as the SOAP server gets a
// request body: whatever the bytes, the reader answers a handler whose
// values stay within their bounds (at most 100, an array's items never
// more than its elements that came), and the fault answering an unreadable
// one is well formed. Shared by the randomized test and the libFuzzer
// target.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>

#include "web/soap/SoapEnvelopes.h"
#include "web/soap/SoapReader.h"
#include "xml/XmlLibraries.h"

namespace soap_fuzz {

// Answers whether a method element was read.
inline bool FeedSoapReader(const uint8_t* data, size_t size) {
    xml::InitXmlLibraries();
    const auto request = web::ParseSoapMessage(data, size);
    if (!request) return false;
    if (request->values.size() != size_t(web::kMostSoapValues)) __builtin_trap();
    for (const web::SoapValueSlot& v : request->values) {
        if (v.count < 0 || (v.isArray && v.items.size() > size)) __builtin_trap();
        if (v.name.size() > web::kMostSoapName) __builtin_trap();
    }
    if (request->errorState != web::kReadFine) {
        const std::string fault = web::SoapFaultEnvelope(0, web::kFaultClient, request->message);
        if (fault.find("</SOAP-ENV:Envelope>") == std::string::npos) __builtin_trap();
    }
    return !request->methodName.empty();
}

}  // namespace soap_fuzz
