// The one mapping between language values and SOAP texts that the SOAP
// server, its WSDL and the SOAP client share: the XML Schema name of a
// language type, the WSDL array type of an array, a value written as text
// and a text read back into a value of the wanted type, and BLOBs as
// Base64 through the XML library's encoder and decoder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "language/values/LangValue.h"
#include "platform/toolbox/Memory.h"

namespace web {

// The XSD name (no prefix) of language type t declared as d; null when t
// has none (d not 0), "string" for such a type declared as 0.
const char* XsdTypeName(uint8_t type, uint8_t declared);
// "ArrayOffloat", "ArrayOfint", "ArrayOfdate", "ArrayOfboolean",
// "ArrayOfstring".
const char* ArrayOfTypeName(uint8_t arrayType);
// The element type of an array type, and the array types SOAP knows (the
// forms' classification under the names of the SOAP side).
uint8_t ArrayElementType(uint8_t arrayType);
bool IsSoapArrayType(uint8_t type);

// The value as SOAP writes it (reals with a period, dates "YYYY-MM-DD",
// times with the server's offset from GMT, booleans "1"/"0", BLOBs their
// bytes); empty for kinds without a text.
std::string SoapTextOf(const lang::LangValue& value);
// The same in a new handle (no terminator); 0 without memory.
Handle ValueToSoapText(const lang::LangValue& value);
// Element index (from 1) of an array, as ValueToSoapText writes it.
Handle ArrayElementToSoapText(const lang::LangValue& array, int32_t index);
std::string ArrayElementSoapText(const lang::LangValue& array, int32_t index);

// Reads text into value, in the value's current type (numbers, dates,
// times and booleans from the first 80 characters); any other type makes
// the value a text of at most 32,767 characters.
void SoapTextToValue(std::string_view text, lang::LangValue& value);
// The same from a handle (0: an empty text).
void SoapTextToValue(Handle text, lang::LangValue& value);

// The bytes of a Base64 text (leading tabs, returns and line feeds
// skipped) in a new handle; an empty or missing text gives an empty
// handle, a text the decoder refuses 0.
Handle DecodeBase64(Handle text);
// A new handle with the Base64 text of the handle's bytes (lines of 76
// characters joined by line feeds, none at the end); an empty handle gives
// an empty one, a failing encoder 0.
Handle EncodeBase64Handle(Handle bytes);
// The encoder's text of bytes, allocated through the XML library's memory
// manager (release it with ReleaseBase64Text); null when it fails.
uint8_t* EncodeBase64Bytes(const uint8_t* bytes, uint32_t length, uint32_t* textLength);
void ReleaseBase64Text(void* text, uint32_t length);

// The server's offset from GMT as "+HH:MM" or "-HH:MM", taken once.
const std::string& SoapTimeZoneSuffix();

}  // namespace web
