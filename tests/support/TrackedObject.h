// An object that counts its own deletion, for the tests of containers that
// own what they hold.
#pragma once

#include "toolbox/objects/VObject.h"

namespace test_support {

class Tracked : public VObject {
public:
    explicit Tracked(int* deaths) : fDeaths(deaths) {}
    ~Tracked() override { ++*fDeaths; }

private:
    int* fDeaths;
};

}  // namespace test_support
