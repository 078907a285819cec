// Key tables, the standard palette, hex digits and the 7-bit transport form
// of Mac Roman text.
#include "toolbox/resources/KeyCodes.h"

#include <cstring>

#include "toolbox/system/hooks/UiHooks.h"

namespace {

struct KeyPair {
    uint8_t from;
    uint8_t to;
};

template <size_t N>
int32_t LookUp(const KeyPair (&table)[N], uint32_t from) {
    for (const KeyPair& pair : table)
        if (pair.from == from) return pair.to;
    return -1;
}

constexpr KeyPair kCharToKeyID[] = {
    {3, 34}, {8, 37}, {9, 30}, {13, 37}, {27, 35}, {28, 26}, {29, 27}, {30, 28}, {31, 29}, {32, 31},
};

constexpr KeyPair kMacKeyToKeyID[] = {
    {0x24, 37}, {0x30, 30}, {0x31, 31}, {0x33, 33}, {0x34, 34}, {0x35, 35}, {0x4C, 34}, {0x60, 9},
    {0x61, 10}, {0x62, 11}, {0x63, 7},  {0x64, 12}, {0x65, 13}, {0x67, 15}, {0x69, 17}, {0x6B, 18},
    {0x6D, 14}, {0x6F, 16}, {0x71, 19}, {0x72, 20}, {0x73, 22}, {0x74, 24}, {0x75, 21}, {0x76, 8},
    {0x77, 23}, {0x78, 6},  {0x79, 25}, {0x7A, 5},  {0x7B, 26}, {0x7C, 27}, {0x7D, 29}, {0x7E, 28},
};

constexpr KeyPair kKeyCharToKeyID[] = {
    {9, 30},   {13, 37},  {32, 31},  {138, 22}, {139, 23}, {140, 24}, {141, 25}, {142, 26}, {143, 27}, {144, 28},
    {145, 29}, {149, 33}, {150, 21}, {152, 34}, {153, 35}, {154, 20}, {155, 17}, {156, 18}, {157, 19},
};

constexpr KeyPair kMacKeyToKeyChar[] = {
    {0x12, '1'}, {0x13, '2'}, {0x14, '3'}, {0x15, '4'}, {0x16, '6'}, {0x17, '5'}, {0x19, '9'}, {0x1A, '7'}, {0x1C, '8'},
    {0x1D, '0'}, {0x24, 13},  {0x30, 9},   {0x31, 32},  {0x2C, '='}, {0x33, 149}, {0x34, 152}, {0x35, 153}, {0x4C, 152},
    {0x41, '.'}, {0x43, '*'}, {0x45, '+'}, {0x4B, '/'}, {0x4E, '-'}, {0x52, 128}, {0x53, 129}, {0x54, 130}, {0x55, 131},
    {0x56, 132}, {0x57, 133}, {0x58, 134}, {0x59, 135}, {0x5B, 136}, {0x5C, 137}, {0x60, 162}, {0x61, 163}, {0x62, 164},
    {0x63, 160}, {0x64, 165}, {0x65, 166}, {0x67, 168}, {0x69, 155}, {0x6B, 156}, {0x6D, 167}, {0x6F, 169}, {0x71, 157},
    {0x72, 154}, {0x73, 138}, {0x74, 140}, {0x75, 150}, {0x76, 161}, {0x77, 139}, {0x78, 159}, {0x79, 141}, {0x7A, 158},
    {0x7B, 142}, {0x7C, 143}, {0x7D, 145}, {0x7E, 144},
};

// The letter keys of the standard (US) layout with shift down. The toolbox
// layer has no keyboard-layout translation of its own, and only digits and
// capital letters are ever taken from one; the digit keys are all in the
// table above.
constexpr KeyPair kShiftedLetterKeys[] = {
    {0x00, 'A'}, {0x01, 'S'}, {0x02, 'D'}, {0x03, 'F'}, {0x04, 'H'}, {0x05, 'G'}, {0x06, 'Z'}, {0x07, 'X'}, {0x08, 'C'},
    {0x09, 'V'}, {0x0B, 'B'}, {0x0C, 'Q'}, {0x0D, 'W'}, {0x0E, 'E'}, {0x0F, 'R'}, {0x10, 'Y'}, {0x11, 'T'}, {0x1F, 'O'},
    {0x20, 'U'}, {0x22, 'I'}, {0x23, 'P'}, {0x25, 'L'}, {0x26, 'J'}, {0x28, 'K'}, {0x2D, 'N'}, {0x2E, 'M'},
};

constexpr uint32_t kPalette[17] = {
    0xFFFFFF, 0xE6E6E6, 0xCCCCCC, 0xB3B3B3, 0x999999, 0x808080, 0x686868, 0x4D4D4D, 0x343434,
    0x1A1A1A, 0x000000, 0x0000FF, 0x00FF00, 0xFF0000, 0x00FFFF, 0xFF0FFF, 0xFFFF00,
};

constexpr uint8_t kEsc = 27;

// Transport entries of the characters 128..255. Accented letters are 'N', the
// diacritic (A grave, B acute, C circumflex, D tilde, H diaeresis, J ring,
// K cedilla) and the base letter; the rest are a character for the high four
// bits (' ' + the bits) and '0' + the low four bits, built in TransportEntry.
struct LetterForm {
    uint8_t character;
    char diacritic;
    char letter;
};

constexpr LetterForm kLetterForms[] = {
    {0x80, 'H', 'A'}, {0x81, 'J', 'A'}, {0x82, 'K', 'C'}, {0x83, 'B', 'E'}, {0x84, 'D', 'N'}, {0x85, 'H', 'O'},
    {0x86, 'H', 'U'}, {0x87, 'B', 'a'}, {0x88, 'A', 'a'}, {0x89, 'C', 'a'}, {0x8A, 'H', 'a'}, {0x8B, 'D', 'a'},
    {0x8C, 'J', 'a'}, {0x8D, 'K', 'c'}, {0x8E, 'B', 'e'}, {0x8F, 'A', 'e'}, {0x90, 'C', 'e'}, {0x91, 'H', 'e'},
    {0x92, 'B', 'i'}, {0x93, 'A', 'i'}, {0x94, 'C', 'i'}, {0x95, 'H', 'i'}, {0x96, 'D', 'n'}, {0x97, 'B', 'o'},
    {0x98, 'A', 'o'}, {0x99, 'C', 'o'}, {0x9A, 'H', 'o'}, {0x9B, 'D', 'o'}, {0x9C, 'B', 'u'}, {0x9D, 'A', 'u'},
    {0x9E, 'C', 'u'}, {0x9F, 'H', 'u'}, {0xCB, 'A', 'A'}, {0xCC, 'D', 'A'}, {0xCD, 'D', 'O'}, {0xD8, 'H', 'y'},
    {0xD9, 'H', 'Y'}, {0xE5, 'C', 'A'}, {0xE6, 'C', 'E'}, {0xE7, 'B', 'A'}, {0xE8, 'H', 'E'}, {0xE9, 'A', 'E'},
    {0xEA, 'B', 'I'}, {0xEB, 'C', 'I'}, {0xEC, 'H', 'I'}, {0xED, 'A', 'I'}, {0xEE, 'B', 'O'}, {0xEF, 'C', 'O'},
    {0xF1, 'A', 'O'}, {0xF2, 'B', 'U'}, {0xF3, 'C', 'U'}, {0xF4, 'A', 'U'},
};

struct TransportEntry {
    uint8_t length;
    uint8_t chars[4];
};

TransportEntry EntryOf(uint8_t character) {
    for (const LetterForm& form : kLetterForms)
        if (form.character == character) return {3, {'N', uint8_t(form.diacritic), uint8_t(form.letter), 0}};
    return {2, {uint8_t(' ' + (character >> 4)), uint8_t('0' + (character & 0x0F)), 0, 0}};
}

// The character (128..255) whose entry starts the text, or -1.
int32_t MatchEntry(const uint8_t* text, int32_t available) {
    if (available >= 3 && text[0] == 'N') {
        for (const LetterForm& form : kLetterForms)
            if (text[1] == uint8_t(form.diacritic) && text[2] == uint8_t(form.letter)) return form.character;
        return -1;
    }
    if (available >= 2 && text[0] >= ' ' + 8 && text[0] <= ' ' + 15 && text[1] >= '0' && text[1] <= '0' + 15) {
        const int32_t character = ((text[0] - ' ') << 4) | (text[1] - '0');
        // Characters with a letter form have no nibble form.
        if (EntryOf(uint8_t(character)).length == 2) return character;
    }
    return -1;
}

constexpr int32_t kRoom = 128;

}  // namespace

int16_t CharCodeToKeyID(int8_t character) {
    const int32_t id = LookUp(kCharToKeyID, uint8_t(character));
    return id < 0 ? kKeyIDNone : int16_t(id);
}

int16_t MacKeyCodeToKeyID(int8_t keyCode) {
    if (keyCode < 0) return kKeyIDNone;
    const int32_t id = LookUp(kMacKeyToKeyID, uint8_t(keyCode));
    return id < 0 ? kKeyIDNone : int16_t(id);
}

int16_t KeyCharToKeyID(int32_t keyChar) {
    if (keyChar >= 158 && keyChar <= 169) return int16_t(keyChar - 158 + kKeyIDF1);
    if (keyChar < 0 || keyChar > 255) return kKeyIDNone;
    const int32_t id = LookUp(kKeyCharToKeyID, uint32_t(keyChar));
    return id < 0 ? kKeyIDNone : int16_t(id);
}

uint8_t MacKeyCodeToKeyChar(uint8_t keyCode) {
    const uint8_t code = keyCode & 0x7F;
    const int32_t character = LookUp(kMacKeyToKeyChar, code);
    if (character >= 0) return uint8_t(character);
    const int32_t letter = LookUp(kShiftedLetterKeys, code);
    return letter < 0 ? 0 : uint8_t(letter);
}

void SplitColorRef(uint32_t color, uint8_t* red, uint8_t* green, uint8_t* blue) {
    if (red) *red = uint8_t(color);
    if (green) *green = uint8_t(color >> 8);
    if (blue) *blue = uint8_t(color >> 16);
}

uint32_t GetStandardColor(int32_t index) {
    const LookHooks& looks = GetLookHooks();
    if (looks.currentLook && looks.lookColor) {
        if (VLookHandler* look = looks.currentLook()) return looks.lookColor(*look, index);
    }
    if (index < 0 || index > 16) return 0xFFFFFFFF;
    return kPalette[index];
}

void GetStandardColorRGB(int32_t index, uint8_t* red, uint8_t* green, uint8_t* blue) {
    SplitColorRef(GetStandardColor(index), red, green, blue);
}

uint32_t GrayColor(uint8_t level) { return uint32_t(level) * 0x010101u; }

bool GetLookSystemFont(void* context, int32_t kind, VString& name, uint16_t* size, uint8_t* flag1, uint8_t* flag2) {
    const LookHooks& looks = GetLookHooks();
    if (!looks.currentLook || !looks.lookSystemFont) return false;
    VLookHandler* look = looks.currentLook();
    if (!look) return false;
    return looks.lookSystemFont(*look, context, kind, name, size, flag1, flag2);
}

int8_t HexDigitValue(int8_t character) {
    if (character >= '0' && character <= '9') return int8_t(character - '0');
    if (character >= 'A' && character <= 'F') return int8_t(character - 'A' + 10);
    if (character >= 'a' && character <= 'f') return int8_t(character - 'a' + 10);
    return -1;
}

int16_t EncodeHighCharacters(const uint8_t* text, int32_t length, Handle* output, uint32_t* outputLength) {
    if (output) *output = 0;
    if (outputLength) *outputLength = 0;
    if (!text || length < 1 || !output) return 0;

    Handle block = 0;
    int32_t capacity = 0;
    int32_t used = 0;
    bool failed = false;
    for (int32_t i = 0; i < length && !failed; ++i) {
        const uint8_t c = text[i];
        if (c < 128) {
            if (block) {
                if (used == capacity) {
                    capacity += kRoom;
                    mac::SetHandleSize(block, capacity);
                    failed = mac::MemError() != mac::noErr;
                    if (failed) break;
                }
                mac::HandleData(block)[used++] = c;
            }
            continue;
        }
        if (!block) {
            // Everything before the first replacement is copied as it stands.
            capacity = length + kRoom;
            block = mac::NewHandle(capacity);
            if (!block) return mac::memFullErr;
            if (i > 0) std::memcpy(mac::HandleData(block), text, size_t(i));
            used = i;
        }
        const TransportEntry entry = EntryOf(c);
        if (capacity - used < 1 + entry.length) {
            capacity += kRoom;
            mac::SetHandleSize(block, capacity);
            failed = mac::MemError() != mac::noErr;
            if (failed) break;
        }
        uint8_t* data = mac::HandleData(block);
        data[used++] = kEsc;
        std::memcpy(data + used, entry.chars, entry.length);
        used += entry.length;
    }
    if (!block) {
        if (outputLength) *outputLength = uint32_t(length);
        return 0;
    }
    if (failed) {
        mac::DisposeHandle(block);
        return mac::memFullErr;
    }
    mac::SetHandleSize(block, used);  // shrinking never fails
    *output = block;
    if (outputLength) *outputLength = uint32_t(used);
    return 0;
}

int32_t DecodeHighCharacters(const uint8_t* text, uint8_t* output, int32_t length) {
    if (!text || !output || length < 1) return 0;
    int32_t written = 0;
    int32_t i = 0;
    while (i < length) {
        const uint8_t c = text[i];
        if (c == kEsc) {
            const int32_t character = MatchEntry(text + i + 1, length - i - 1);
            if (character >= 0) {
                output[written++] = uint8_t(character);
                i += 1 + EntryOf(uint8_t(character)).length;
                continue;
            }
        }
        output[written++] = c;
        ++i;
    }
    return written;
}
