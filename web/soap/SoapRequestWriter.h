// The SOAP client's request envelope: its pending call written as pieces
// of a message chain, a remote procedure call (a wrapper element named
// after the method, one child a parameter, SOAP-encoded types and arrays)
// or, in complex-input mode, the parameters' XML as it stands. Engine text
// goes into pieces converted to UTF-8; serialised XML and Base64 into
// pieces of their own, as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/toolbox/Memory.h"

namespace web {

class Net_BufferPool;
class SoapClient;

// 0, or the buffer error that stopped the writing; the chain's marked
// pieces are converted in every case.
uint16_t WriteSoapEnvelope(SoapClient& client, std::string_view methodName, std::string_view methodNamespace,
                           Net_BufferPool& chain);
// The element an XML reference names, written as UTF-8 XML; false when
// the reference names no element of an open document.
bool SerializeElementReference(std::string_view reference, std::string* xml);
// The offset just after the first ">" following a "<?xml" (that starts at
// least five bytes before the end); 0 when there is none.
size_t SkipXMLDeclaration(std::string_view bytes);

}  // namespace web
