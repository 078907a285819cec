// Real values (IEEE doubles): VRealInMem works on a field owned by someone
// else, VReal holds its own. Streams of byte order 0 carry them as 10-byte
// extended reals.
#pragma once

#include "toolbox/values/VNumberInMem.h"

class VRealInMem : public VNumberInMem<double, kValueKindReal> {
public:
    using VNumberInMem::VNumberInMem;
    VValue* Clone() const override;
};

class VReal : public VNumberOwned<VRealInMem, double> {
public:
    using VNumberOwned::VNumberOwned;
};
