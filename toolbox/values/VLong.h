// 32-bit integer values: VLongInMem works on a 32-bit field owned by someone
// else, VLong holds its own.
#pragma once

#include "toolbox/values/VNumberInMem.h"

class VLongInMem : public VNumberInMem<int32_t, kValueKindLong> {
public:
    using VNumberInMem::VNumberInMem;
    VValue* Clone() const override;
};

class VLong : public VNumberOwned<VLongInMem, int32_t> {
public:
    using VNumberOwned::VNumberOwned;
};
