// The decimal separator the system's settings answer, changed for one test's
// scope and given back at its end.
#pragma once

#include <cstdint>

#include "toolbox/intl/EngineDataHooks.h"

template <uint16_t kSeparator>
class DecimalSeparator {
public:
    DecimalSeparator() : fSaved(GetEngineDataHooks()) {
        EngineDataHooks hooks = fSaved;
        hooks.decimalSeparator = [] { return kSeparator; };
        SetEngineDataHooks(hooks);
    }
    ~DecimalSeparator() { SetEngineDataHooks(fSaved); }
    DecimalSeparator(const DecimalSeparator&) = delete;
    DecimalSeparator& operator=(const DecimalSeparator&) = delete;

private:
    EngineDataHooks fSaved;
};
