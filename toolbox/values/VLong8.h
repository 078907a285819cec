// 64-bit integer values: VLong8InMem works on a 64-bit field owned by someone
// else, VLong8 holds its own.
#pragma once

#include "toolbox/values/VNumberInMem.h"

class VLong8InMem : public VNumberInMem<int64_t, kValueKindLong8> {
public:
    using VNumberInMem::VNumberInMem;
    VValue* Clone() const override;
};

class VLong8 : public VNumberOwned<VLong8InMem, int64_t> {
public:
    using VNumberOwned::VNumberOwned;
};
