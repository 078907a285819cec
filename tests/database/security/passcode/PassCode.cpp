// A password module for the security tests, built twice with the binding
// code it answers (Q7_PASSCODE_BINDING). Its users: 5 logs in, 1 has full
// rights, 5 belongs to group index 1. Its list: "Doctors" (1), "Nurses" (-1).
// It writes the name and the id where the block's offsets say.
#include <cstdint>
#include <cstring>

namespace {

void PutName(uint8_t* block, const char* text, int16_t id) {
    uint32_t nameOffset = 0, idOffset = 0;
    std::memcpy(&nameOffset, block + 12, 4);
    std::memcpy(&idOffset, block + 16, 4);
    uint8_t* name = block + nameOffset;
    name[0] = uint8_t(std::strlen(text));
    std::memcpy(name + 1, text, name[0]);
    std::memcpy(block + idOffset, &id, 2);
}

int16_t Word(const uint8_t* block, int at) {
    int16_t v = 0;
    std::memcpy(&v, block + at, 2);
    return v;
}

void SetWord(uint8_t* block, int at, int16_t v) { std::memcpy(block + at, &v, 2); }

}  // namespace

extern "C" int16_t PassMain(uint8_t* block) {
    switch (Word(block, 0)) {
        case 1: SetWord(block, 8, Q7_PASSCODE_BINDING); return 0;
        case 2: return 0;
        case 3: SetWord(block, 2, 5); return 0;
        case 4: return Word(block, 2) == 5 && Word(block, 4) == 1 ? 0 : 1;
        case 5: SetWord(block, 2, 2); return 0;
        case 6:
            if (Word(block, 2) == 1)
                PutName(block, "Doctors", 1);
            else if (Word(block, 2) == 2)
                PutName(block, "Nurses", -1);
            else
                return 1;
            return 0;
        case 7: return Word(block, 2) == 1 ? 0 : 1;
        default: return 1;
    }
}
