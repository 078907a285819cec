// The parameters of a compiled method, made to fit its parameter descriptor:
// the result slot and each parameter slot (260-byte values, the result
// first) converted to the declared declaration (high byte a value type,
// low byte a string capacity), parameters past the declared count to the
// rest declaration. Texts passed as strings go in temporary blocks that
// are released after the call.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "language/compiled/CompiledFormats.h"
#include "language/values/LangValue.h"
#include "platform/toolbox/Memory.h"

namespace compiled {

// What each parameter is passed as: its slot, or a temporary string block.
struct PreparedParameter {
    lang::LangValue* slot = nullptr;
    Handle temporary = 0;
};

// False (error 8 to report, nothing to run) when a parameter does not
// convert; temporaries made so far are released then.
bool PrepareCompiledParameters(std::span<const uint8_t> segment, const ParameterDescriptor& descriptor,
                               std::span<lang::LangValue> slots, std::vector<PreparedParameter>* prepared);
// After the call: the temporary blocks of the slots released.
void ReleaseCompiledParameters(std::vector<PreparedParameter>& prepared);

}  // namespace compiled
