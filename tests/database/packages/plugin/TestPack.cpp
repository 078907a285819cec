// A plug-in library the package tests load: its entry writes the interface
// version it was built with and answers initialisation with the answer it
// was built with. Its command 1 adds one to a longint parameter; command 2
// answers the length of its string parameter. Built without the entry as
// well, to stand for a library that is not a plug-in.
#include <cstdint>
#include <cstring>

#ifndef Q7_PACK_VERSION
#define Q7_PACK_VERSION 0x660
#endif
#ifndef Q7_PACK_ANSWER
#define Q7_PACK_ANSWER 0
#endif

#ifndef Q7_PACK_NO_ENTRY
extern "C" __attribute__((visibility("default"))) void QSevenPack(int32_t selector, void* params, void** data,
                                                                  int32_t* answer) {
    if (selector == -1 || selector == -200) {
        uint32_t version = Q7_PACK_VERSION;
        std::memcpy(static_cast<uint8_t*>(params) + 16, &version, 4);
        *answer = Q7_PACK_ANSWER;
        *data = nullptr;
        return;
    }
    void** slots = static_cast<void**>(params);
    if (selector == 1 && slots && slots[0]) {
        int32_t value = 0;
        std::memcpy(&value, slots[0], 4);
        ++value;
        std::memcpy(slots[0], &value, 4);
    } else if (selector == 2 && slots && slots[0]) {
        *answer = static_cast<const uint8_t*>(slots[0])[0];
    }
}
#endif

extern "C" __attribute__((visibility("default"))) int32_t q7_test_pack_built() { return Q7_PACK_VERSION; }
