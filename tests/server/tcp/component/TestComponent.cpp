// A network component file for the host's tests: it answers selector 0
// with its name and the kind it was built for, and nothing else.
#include <cstdint>

#include "server/NetworkCallBlock.h"

extern "C" __attribute__((visibility("default"))) void net_c32(NetworkCallBlock* b) {
    b->result = 0;
    if (b->selector != 0) return;
    // The registry lives in the host; the name goes back as an id the host
    // can read only through it, so this component answers the name id 0.
    b->name = 0;
    b->context = 0;
    b->value = Q7_TEST_COMPONENT_KIND;
}
