// The conversions the XML commands share between language values (Mac
// Roman texts, numbers, dates, times, BLOBs) and the UTF-16 texts of the
// parser library, and three small DOM helpers: the text of an element, the
// check of an element path, and the text of the running statement.
#pragma once

#include <xercesc/dom/DOM.hpp>

#include <cstdint>
#include <string>
#include <string_view>

#include "language/values/CommandCall.h"
#include "language/values/LangValue.h"

namespace xmlcmd {

namespace xc = XERCES_CPP_NAMESPACE;

std::u16string MacToXml(std::string_view mac);
std::string XmlToMac(std::u16string_view text);
inline std::string XmlToMac(const XMLCh* text) { return text ? XmlToMac(std::u16string_view(text)) : std::string(); }

// The text form of a value; a boolean gives its word in lower case when
// lowerBoolean is set (fields and method parameters), as it stands else.
std::u16string ValueToText(const lang::LangValue& value, bool lowerBoolean);
// The text form of argument n: an expression's value, or the variable or
// parameter it names. Nothing (empty) for a missing argument.
std::u16string ArgumentToText(const lang::CommandCall& call, int32_t n);
// Stores the text into the variable argument n, converted to the kind the
// variable holds (a date read as year-month-day; a text of up to 254
// characters goes in as a string).
void TextToArgument(const std::u16string& text, const lang::CommandCall& call, int32_t n);
// A date as year-month-day then "T" and the time (hours, minutes, seconds).
std::u16string DateTimeText(int32_t year, int32_t month, int32_t day, uint32_t seconds);

// The values of the text children (into entity references); CDATA
// sections go to cdata when it is given, else are skipped.
void CollectElementText(const xc::DOMNode* element, std::u16string& text, std::u16string* cdata);
// Names separated by "/", an optional leading "/", an index above 0 in
// square brackets after a name.
bool IsValidElementPath(std::u16string_view path);
// The running statement's text, empty in compiled mode.
std::string GetCurrentStatementText();

}  // namespace xmlcmd
