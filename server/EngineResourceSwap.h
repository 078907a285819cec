// Byte order of the engine's own resource types that the program's files
// hold: each goes through its numbered byte-swap template, the syntax
// resource through its own walk. The resource layer's converter and the
// shell's converter by type hand these types here.
#pragma once

#include <cstdint>
#include <span>

namespace shell {

// Converts data in place: to this machine's order when toNative, else to the
// stored order. A type without a rule is left unchanged; a template that is
// missing or longer than the data sets gSwapFailed and converts nothing
// past the data.
void SwapEngineResourceByType(bool toNative, uint32_t type, std::span<uint8_t> data);

// The template that converts the type, or 0 when it has none.
int32_t EngineResourceTemplate(uint32_t type);

}  // namespace shell
