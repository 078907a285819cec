// 16-bit integer values: VWordInMem works on a 16-bit field owned by someone
// else, VWord holds its own.
#pragma once

#include "toolbox/values/VNumberInMem.h"

class VWordInMem : public VNumberInMem<int16_t, kValueKindWord> {
public:
    using VNumberInMem::VNumberInMem;
    VValue* Clone() const override;
};

class VWord : public VNumberOwned<VWordInMem, int16_t> {
public:
    using VNumberOwned::VNumberOwned;
};
