// Byte order of token streams and method resources: walks the token grammar
// and converts the numbers each token holds. Every size is checked against
// what remains before a byte is touched.
#include "engine/resources/TokenByteOrder.h"

#include <cstdlib>

#include "engine/resources/ResourceByteOrder.h"
#include "engine/resources/SwapCursor.h"

namespace {

constexpr int32_t kTemplateLineHeader = 31;
constexpr size_t kLineHeaderSize = 16;
constexpr size_t kMethodHeaderSize = 10;
constexpr uint8_t kLastTokenType = 36;
constexpr uint8_t kEncodedReferenceMark = 2;

// Size of a padded Pascal string at `at`, or 0 when its length byte lies
// outside the stream.
size_t PaddedStringSize(std::span<uint8_t> stream, size_t at) {
    if (at >= stream.size()) return 0;
    return (size_t(stream[at]) + 2) & ~size_t(1);
}

// A constant token (type 2), by its kind byte; false when malformed.
bool SwapConstant(SwapCursor& c, std::span<uint8_t> token) {
    if (token.size() < 3) return false;
    size_t size = 0;
    switch (token[2]) {
        case 0: {
            size_t text = PaddedStringSize(token, 4);
            if (text == 0) return false;
            size = 4 + text;
            break;
        }
        case 1: size = 14; break;
        case 4: size = 10; break;
        case 9:
        case 11: size = 8; break;
        case 25: size = 12; break;
        default: return false;
    }
    if (size > token.size()) return false;
    SwapCursor value(token.first(size), c.Direction(), 4);
    if (token[2] == 4) value.Swap16s(3);
    if (token[2] == 9 || token[2] == 11) value.Swap32();
    return c.Skip(size);
}

// A type 3 token: three words, the last the count of the words after them.
bool SwapWordList(SwapCursor& c, std::span<uint8_t> token) {
    if (token.size() < 8) return false;
    SwapCursor words(token, c.Direction(), 2);
    int32_t count = 0;
    words.Swap16();
    words.Swap16();
    words.Swap16(&count);
    int32_t size = 8 + 2 * count;
    if (count < 0 || size_t(size) > token.size()) return false;
    words.Swap16s(size_t(count));
    return c.Skip(size_t(size));
}

// Types 22 and 36: a name, or an encoded command reference whose first
// character is 2 and whose two words follow it.
bool SwapNameToken(SwapCursor& c, std::span<uint8_t> token) {
    size_t text = PaddedStringSize(token, 2);
    if (text == 0 || 2 + text > token.size()) return false;
    const uint8_t length = token[2];
    if ((length == 5 || length == 7) && token[3] == kEncodedReferenceMark) {
        SwapCursor words(token.first(8), c.Direction(), 4);
        words.Swap16s(2);
    }
    return c.Skip(2 + text);
}

bool SwapToken(SwapCursor& c) {
    std::span<uint8_t> token = c.Rest();
    const uint8_t type = token[0];
    if (type > kLastTokenType) return false;
    switch (type) {
        case 0: return c.Skip(4);
        case 1:
        case 13: {
            if (token.size() < 4) return false;
            SwapCursor value(token.first(4), c.Direction(), 2);
            value.Swap16();
            return c.Skip(4);
        }
        case 2: return SwapConstant(c, token);
        case 3: return SwapWordList(c, token);
        case 9:
        case 11:
        case 26:
        case 35: {
            size_t text = PaddedStringSize(token, 2);
            return text != 0 && c.Skip(2 + text);
        }
        case 22:
        case 36: return SwapNameToken(c, token);
        case 23:
        case 27: {
            size_t text = PaddedStringSize(token, 4);
            return text != 0 && c.Skip(4 + text);
        }
        // Type 10 has no size of its own: a stream holding it is malformed.
        case 10: return false;
        default: return c.Skip(2);
    }
}

}  // namespace

bool SwapTokens(int32_t direction, int16_t length, std::span<uint8_t> data) {
    bool failed = length < 0 || size_t(length) > data.size();
    if (!failed && length > 0) {
        // The cursor must not mark a failure itself: the flag is set below,
        // and only when the walk fails.
        const uint8_t before = gSwapFailed;
        SwapCursor c(data.first(size_t(length)), direction);
        while (c.Ok() && c.Remaining() > 0)
            if (!SwapToken(c)) break;
        failed = !c.Ok() || c.Remaining() != 0;
        gSwapFailed = before;
    }
    if (failed) gSwapFailed = 1;
    return failed;
}

void SwapMethodLines(int32_t direction, std::span<uint8_t> data) {
    if (data.size() < kMethodHeaderSize) {
        gSwapFailed = 1;
        return;
    }
    SwapCursor header(data, direction);
    int32_t lineCount = 0;
    header.Swap16s(4);
    header.Swap16(&lineCount);
    lineCount = std::abs(lineCount);

    size_t start = kMethodHeaderSize;
    size_t total = kMethodHeaderSize;
    for (int32_t line = 0; line < lineCount; ++line) {
        total += 2;
        if (start > data.size() || total > data.size()) {
            gSwapFailed = 1;
            return;
        }
        SwapCursor c(data, direction, start);
        int32_t length = 0;
        if (!c.Swap16(&length)) return;
        // The header and the tokens lie within the line, so that no byte is
        // converted twice by two lines.
        if (length < int32_t(kLineHeaderSize) || !c.Need(kLineHeaderSize)) {
            gSwapFailed = 1;
            return;
        }
        const size_t next = start + 2 + size_t(length);
        std::span<uint8_t> lineHeader = c.Rest().first(kLineHeaderSize);
        int16_t tokenLength = 0;
        if (direction != kToMachineOrder) tokenLength = int16_t(mac::LoadLE16(&lineHeader[2]));
        // The line header's template, in its reading form in both directions.
        if (!SwapByTemplate(kTemplateLineHeader, lineHeader, kToMachineOrder)) return;
        if (direction == kToMachineOrder) tokenLength = int16_t(mac::LoadLE16(&lineHeader[2]));
        if (tokenLength < 0 || tokenLength > length - int32_t(kLineHeaderSize)) {
            gSwapFailed = 1;
            return;
        }
        if (SwapTokens(direction, tokenLength, data.subspan(start + 2 + kLineHeaderSize))) return;
        start = next;
    }
    if (start > data.size()) gSwapFailed = 1;
}
