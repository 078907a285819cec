// Byte-swap templates: each stored record layout is described once in a small
// template language ("ByteSwap.txt", built into the program) and converted by
// one interpreter in either direction. Code names a layout by its template
// number. Conversions never touch a byte outside the data they are given.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lang {

// Node kinds of a template line.
enum SwapNodeKind : int32_t {
    kSwapSkipBytes = 1,  // keyword [count] or field name
    kSwapWords = 2,      // 16-bit numbers
    kSwapLongs = 3,      // 32-bit numbers
    kSwapPascalString = 4,
    kSwapSkip = 5,           // keyword count
    kSwapRepeatByField = 6,  // keyword field template
    kSwapRepeat = 7,         // keyword count template
    kSwapEndTemplate = 8,
    kSwapTemplate = 9,  // name number
    kSwapEndOfText = 10,
    kSwapExtendeds = 11,  // 10-byte reals
    kSwapSwitch = 12,     // keyword field
    kSwapCase = 13,       // keyword value
    kSwapEndSwitch = 14,
    kSwapEndCase = 15,
    kSwapAlign2 = 16,
    kSwapAlign4 = 17,
};

// Answers of loading and converting.
inline constexpr int16_t kSwapOk = 0;
inline constexpr int16_t kSwapOverrun = -193;      // data ended before the template
inline constexpr int16_t kSwapNoTemplate = -194;   // no template of that number
inline constexpr int16_t kSwapSyntaxError = -195;  // a line of the text is malformed

// The keyword of a node kind ("" for the kinds without one).
std::string_view SwapKeyword(int32_t kind);

struct SwapTemplateNode {
    int32_t kind = 0;
    std::string name;                                         // template name, or the field name of an item
    int32_t argument = 0;                                     // count, template number, field position or case value
    const SwapTemplateNode* repeated = nullptr;               // kinds 6 and 7
    std::vector<std::unique_ptr<SwapTemplateNode>> children;  // kinds 9, 12, 13
};

// Where and why the text did not parse.
struct SwapParseError {
    int16_t code = kSwapOk;
    int32_t line = 0;  // 1-based
    std::string message;
};

// A set of numbered templates.
class ByteSwapTemplates {
public:
    // Parses the text and stores each template under its number. Parsing stops
    // at the first error; the templates before it stay usable.
    int16_t Parse(std::string_view text, SwapParseError* error = nullptr);

    // Converts data by template `number`. Native takes each remembered count
    // after reversing it, Stored before, so counts are read in machine order.
    // A number of 0 or a flag of -1 converts nothing. *bytesUsed is what the
    // template covered (it may exceed the data on an overrun).
    int16_t SwapToNative(int32_t number, std::span<uint8_t> data, int32_t flag = 0, int32_t* bytesUsed = nullptr) const;
    int16_t SwapToStored(int32_t number, std::span<uint8_t> data, int32_t flag = 0, int32_t* bytesUsed = nullptr) const;

    const SwapTemplateNode* Find(int32_t number) const;
    const SwapTemplateNode* FindByName(std::string_view name) const;
    // The numbers that hold a template, ascending.
    std::vector<int32_t> Numbers() const;

private:
    int16_t Convert(int32_t number, std::span<uint8_t> data, bool toNative, int32_t* bytesUsed) const;

    std::vector<std::unique_ptr<SwapTemplateNode>> byNumber_;  // index = number
};

// The built-in "ByteSwap.txt".
std::string_view BuiltInByteSwapText();

// The engine's templates, parsed from the built-in text once.
const ByteSwapTemplates& EngineByteSwapTemplates();
// Parses the built-in text (once); 0 or the first parse error.
int16_t LoadByteSwapTemplates();
// Loads the templates and installs them as the engine's resource converters'
// templates and as the byte buffer's converters of records.
int16_t InstallByteSwapTemplates();

// The converters of the engine's templates; an overrun or a missing template
// sets the engine's gSwapFailed (cleared on entry).
int16_t SwapDataToNative(int32_t number, std::span<uint8_t> data, int32_t flag = 0, int32_t* bytesUsed = nullptr);
int16_t SwapDataToStored(int32_t number, std::span<uint8_t> data, int32_t flag = 0, int32_t* bytesUsed = nullptr);
const SwapTemplateNode* FindSwapTemplateByName(std::string_view name);

}  // namespace lang
