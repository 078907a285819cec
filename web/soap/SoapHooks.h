// What the SOAP side needs of the design environment above it, installed
// by the start-up: a project method's comment, which its WSDL documents.
#pragma once

#include <cstdint>
#include <string>

namespace web {

// Kinds of a structure resource's change, as the resource listeners get them.
inline constexpr int16_t kResourceReplaced = 1;
inline constexpr int16_t kResourceAdded = 2;
inline constexpr int16_t kResourceRemoved = 3;

struct SoapHooks {
    // The characters of the comment of the method with that id (Mac
    // text, without styles); false when it has none.
    bool (*methodComment)(int16_t methodId, std::string* text) = nullptr;
};
void SetSoapHooks(const SoapHooks& hooks);
const SoapHooks& GetSoapHooks();

}  // namespace web
