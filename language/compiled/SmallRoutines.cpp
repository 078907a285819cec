// The small routines and the 8-byte integer operations.
#include "language/compiled/SmallRoutines.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "engine/core/TextComparison.h"
#include "engine/core/WindowHelpers.h"
#include "engine/process/WindowTable.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Windows.h"

namespace compiled {
namespace {

template <typename T>
T HoldTo(int64_t v) {
    if (v < std::numeric_limits<T>::min()) return std::numeric_limits<T>::min();
    if (v > std::numeric_limits<T>::max()) return std::numeric_limits<T>::max();
    return T(v);
}

int64_t Wrap(uint64_t v) { return int64_t(v); }

bool IsLeadByte(uint8_t c) { return TextComparisonState().doubleByteSystem && c >= 0x81 && c != 0xA0 && c < 0xFD; }

}  // namespace

int32_t RoundRealToLong(double x) {
    const double r = std::floor(x + 0.5);
    if (std::isnan(r)) return 0;
    if (r <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (r >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return int32_t(r);
}

uint8_t* PStringToCStringInPlace(uint8_t* buffer) {
    const uint8_t n = buffer[0];
    std::memmove(buffer, buffer + 1, n);
    buffer[n] = 0;
    return buffer;
}

bool EqualCStringPString(const char* c, const uint8_t* pascal) {
    const size_t n = std::strlen(c);
    return n == pascal[0] && std::memcmp(c, pascal + 1, n) == 0;
}

void MoveMemoryBytes(const uint8_t* source, uint8_t* destination, int32_t count) {
    if (count <= 0) return;
    if (count > 16) {
        std::memmove(destination, source, size_t(count));
        return;
    }
    if (source <= destination) {
        for (int32_t i = count - 1; i >= 0; --i) destination[i] = source[i];
    } else {
        for (int32_t i = 0; i < count; ++i) destination[i] = source[i];
    }
}

void CopyBytesForward(const uint8_t* source, uint8_t* destination, int32_t count) {
    for (int32_t i = 0; i < count; ++i) destination[i] = source[i];
}

void ZeroBytes(uint8_t* destination, int32_t count) {
    if (count > 0) std::memset(destination, 0, size_t(count));
}

void PrependPString(uint8_t* destination, const uint8_t* prefix) {
    const int32_t keep = std::min<int32_t>(destination[0], 255 - prefix[0]);
    std::memmove(destination + 1 + prefix[0], destination + 1, size_t(keep));
    std::memcpy(destination + 1, prefix + 1, prefix[0]);
    destination[0] = uint8_t(prefix[0] + keep);
}

void CodeToText(uint8_t* out, int32_t value) {
    out[0] = 0;
    if (value <= 0) return;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uint8_t b = uint8_t(uint32_t(value) >> shift);
        if (b == 0 && out[0] == 0) continue;
        out[++out[0]] = b;
    }
}

int32_t CharCodeAt(const uint8_t* text, int32_t offset, int32_t length, int32_t* count) {
    const bool explicitOffset = offset >= 0;
    if (offset < 0) offset = 0;
    if (count) *count = 0;
    if (offset >= length) return 0;
    int32_t bytes = IsLeadByte(text[offset]) ? 2 : 1;
    bytes = std::min(bytes, length - offset);
    uint32_t code = 0;
    for (int32_t i = 0; i < bytes && i < 4; ++i) code = code << 8 | text[offset + i];
    if (count) *count = bytes;
    if (code == 0 && explicitOffset && offset + bytes >= length) return 1;
    return int32_t(code);
}

int32_t TextToCharCode(const uint8_t* pascal) {
    if (pascal[0] == 0) return 0;
    return CharCodeAt(pascal + 1, -1, pascal[0], nullptr);
}

void Long8ToText(int64_t value, uint8_t* text) {
    const std::string s = std::to_string(value);
    text[0] = uint8_t(s.size());
    std::memcpy(text + 1, s.data(), s.size());
}

void TextToLong8(const uint8_t* text, int64_t* value) {
    int32_t i = 1;
    const int32_t end = text[0] + 1;
    while (i < end && text[i] == ' ') ++i;
    bool negative = false;
    if (i < end && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    int64_t v = 0;
    bool saturated = false;
    for (; i < end && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        if (v > (std::numeric_limits<int64_t>::max() - digit) / 10) {
            saturated = true;
            break;
        }
        v = v * 10 + digit;
    }
    if (saturated)
        *value = negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    else
        *value = negative ? -v : v;
}

void Long8Add(int64_t a, int64_t b, int64_t* result) { *result = Wrap(uint64_t(a) + uint64_t(b)); }
void Long8Subtract(int64_t a, int64_t b, int64_t* result) { *result = Wrap(uint64_t(a) - uint64_t(b)); }
void Long8Multiply(int64_t a, int64_t b, int64_t* result) { *result = Wrap(uint64_t(a) * uint64_t(b)); }
void Long8Divide(int64_t a, int64_t b, int64_t* result) {
    if (b == 0)
        *result = 0;
    else if (b == -1)
        *result = Wrap(0 - uint64_t(a));
    else
        *result = a / b;
}
double Long8ToReal(int64_t value) { return double(value); }
int16_t Long8ToWord(int64_t value) { return HoldTo<int16_t>(value); }
int32_t Long8ToLong(int64_t value) { return HoldTo<int32_t>(value); }
int64_t LongToLong8(int32_t value) { return value; }
int64_t RealToLong8(double value) {
    if (std::isnan(value)) return 0;
    if (value <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    if (value >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    return int64_t(value);
}
bool Long8Test(int64_t value, int16_t) { return value != 0; }
uint8_t Long8Compare(int64_t a, int64_t b) { return a == b ? 0 : (a > b ? 1 : 2); }

namespace {

WindowRoutineHooks gWindowHooks;

constexpr int32_t kTripleOffset = 62;

}  // namespace

void ConvertTextInPlace(uint8_t* text, int32_t length) {
    if (!text || length <= 0) return;
    const int16_t n = int16_t(std::min<int32_t>(length, INT16_MAX));
    std::string copy(reinterpret_cast<const char*>(text), size_t(n));
    const int16_t converted = ConvertTextForScript(reinterpret_cast<uint8_t*>(copy.data()), n);
    std::memcpy(text, copy.data(), size_t(std::clamp<int16_t>(converted, 0, n)));
}

void SetWindowRoutineHooks(const WindowRoutineHooks& hooks) { gWindowHooks = hooks; }
const WindowRoutineHooks& GetWindowRoutineHooks() { return gWindowHooks; }

bool IsWindowActivatable(uint32_t window) {
    WindowTableEntry entry;
    if (window == 0 || !CopyWindowEntry(window, &entry)) return false;
    if (entry.kind == kFloatingWindowKind || entry.kind == kPaletteWindowKind || entry.kind == kPassiveWindowKind)
        return false;
    bool active = false;
    if (gWindowHooks.formActivation && gWindowHooks.formActivation(window, &active)) return active;
    return entry.canActivate != 0;
}

void ResetFieldTriple(Handle record) {
    if (!mac::IsValidHandle(record) || mac::GetHandleSize(record) < kTripleOffset + 6) return;
    const int16_t values[3] = {0, 0, 1};
    std::memcpy(mac::HandleData(record) + kTripleOffset, values, sizeof values);
}

void InvalidateWholeWindow(uint32_t window) {
    if (!mac::IsWindow(window)) return;
    mac::GrafPort* port = mac::GetWindowPort(window);
    if (!port) return;
    mac::SetPort(port);
    InvalRectInPort(port, mac::GetWindowPortRect(window));
}

void SelectWindowForward(uint32_t window) {
    if (mac::IsWindow(window)) mac::SelectWindow(window);
}

}  // namespace compiled
