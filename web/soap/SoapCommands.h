// The language's SOAP commands of the server side: the SOAP declaration
// (its arguments are read by the published methods' scan of the method's
// code; running it changes nothing) and the SOAP request information a
// published method asks while it serves a SOAP call.
#pragma once

#include <cstdint>
#include <span>

#include "language/commands/ValueArguments.h"
#include "language/values/CommandCall.h"

namespace web {

inline constexpr int16_t kSoapRequestInfoCommand = 784;
// Selectors of the request information.
inline constexpr int32_t kSoapInfoMethodName = 1;
inline constexpr int32_t kSoapInfoEmpty = 2;
inline constexpr int32_t kSoapInfoAction = 3;

void SoapDeclarationCommand(lang::CommandCall& call);
void SoapRequestInfoCommand(lang::CommandCall& call);
std::span<const lang::CommandBodyEntry> SoapCommandBodies();

}  // namespace web
