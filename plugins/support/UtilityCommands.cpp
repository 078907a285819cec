// The utility commands and their routines (see UtilityCommands.h).
#include "plugins/support/UtilityCommands.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/support/Internal.h"
#include "plugins/support/PluginToolbox.h"
#include "plugins/support/Utilities.h"

namespace q7plugin {

namespace {

// Each round adds this once to the sum. Over 32 rounds that makes 0x13C6EF3720, and the low 32
// bits, 0xC6EF3720, are where deciphering starts. Delta, start sum and round count must therefore
// change together.
constexpr uint32_t kTeaDelta = 0x9E3779B9;
constexpr uint32_t kTeaDecipherSum = 0xC6EF3720;
constexpr int32_t kTeaRounds = 32;
constexpr char kPaddingMark[] = "/*pd";
// The mark without its terminating zero. It is also the shortest padding possible, which is why
// PaddingSize gives no result from 1 to 3.
constexpr int32_t kMarkLength = 4;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint8_t kPurgeable = 0x40;

// The result is 0 or 4 to 11, and length plus result is a multiple of 8. Length 10 leaves r = 2
// and p = 6. Length 13 leaves r = 5 and p = 3, too short for the mark, so p becomes 11.
int32_t PaddingSize(int32_t length) {
    const int32_t r = length % 8;
    if (r == 0) return 0;
    int32_t p = 8 - r;
    if (p < 4) p += 8;
    return p;
}

// Where valid padding starts: "/*pd" and its digits 1, 2, ... running
// exactly to the end; -1 when the data ends otherwise.
int32_t PaddingStart(const char* data, int32_t length) {
    for (int32_t p = 4; p <= 11 && p <= length; ++p) {
        const int32_t q = length - p;
        if (std::memcmp(data + q, kPaddingMark, kMarkLength) != 0) continue;
        bool digits = true;
        for (int32_t i = kMarkLength; i < p && digits; ++i) digits = data[q + i] == char('0' + (i - kMarkLength + 1));
        if (digits) return q;
    }
    return -1;
}

int32_t Base64Value(char c) {
    // strchr also finds the string's terminating zero, so without the test for c != 0 a zero byte
    // would come back as the value 64.
    const char* at = std::strchr(kAlphabet, c);
    return c != 0 && at ? int32_t(at - kAlphabet) : -1;
}

// The new block is filled before the old one is freed, so on failure the caller still owns an
// unchanged buffer and length. *buffer must be null or come from the C heap.
bool ReplaceBuffer(char** buffer, int32_t* length, const std::string& bytes) {
    // malloc(0) may answer null, which would look like a failure. One byte is requested for an
    // empty result instead.
    char* out = static_cast<char*>(std::malloc(bytes.size() ? bytes.size() : 1));
    if (!out) return false;
    std::memcpy(out, bytes.data(), bytes.size());
    std::free(*buffer);
    *buffer = out;
    *length = int32_t(bytes.size());
    return true;
}

std::string TextCharsOfParameter(PA_PluginParameters params, int16_t index) {
    // The first call, with a null buffer, asks for the length; the second fills a string of just
    // that size.
    const int32_t n = PA_GetTextParameter(params, index, nullptr);
    std::string text(size_t(n > 0 ? n : 0), '\0');
    if (n > 0) PA_GetTextParameter(params, index, text.data());
    // Terminated text counts its zero: the characters end before it.
    if (!text.empty() && PA_IsReturningNullTerminatedText()) text.pop_back();
    return text;
}

std::string BlobBytesOfParameter(PA_PluginParameters params, int16_t index) {
    const int32_t n = PA_GetBlobParameter(params, index, nullptr);
    std::string bytes(size_t(n > 0 ? n : 0), '\0');
    // If the second call reports another size than the first, the bytes are dropped, and callers
    // see the same empty string as for an empty blob.
    if (n > 0 && PA_GetBlobParameter(params, index, bytes.data()) != n) bytes.clear();
    return bytes;
}

// The values after each "=" up to the next carriage return, as longs.
template <typename T>
int32_t ReadInitValues(PA_Handle text, int32_t* count, T* values, int32_t size) {
    if (count == nullptr) return 0;
    // size is in bytes while *count is in values: 8 bytes hold four int16_t, so a count of 5 is
    // refused, with nothing read and the count set to 0.
    if (size / int32_t(sizeof(T)) < *count || text == 0 || values == nullptr) {
        *count = 0;
        return 0;
    }
    const char state = PA_GetHandleState(text);
    // The purgeable bit stays off while the size is taken and the bytes are copied, and the other
    // state bits are kept. The saved state goes back once the copy is made.
    PA_SetHandleState(text, char(uint8_t(state) & ~kPurgeable));
    const int32_t length = PA_GetHandleSize(text);
    // Parsing works on this copy, so the handle is locked only during the memcpy, and the string
    // supplies the terminating zero that c_str() needs.
    std::string copy(size_t(length > 0 ? length : 0), '\0');
    if (const char* data = length > 0 ? PA_LockHandle(text) : nullptr) {
        std::memcpy(copy.data(), data, copy.size());
        PA_UnlockHandle(text);
    }
    PA_SetHandleState(text, state);
    int32_t read = 0, position = 0;
    char value[256];
    while (read < *count) {
        int32_t next = 0;
        // position carries the search forward from one value to the next. The loop stops at the
        // first miss or when *count values are in, so further text is ignored.
        if (!RepExtract(value, int32_t(sizeof value), copy.c_str(), "=", "\r", &position, &next)) break;
        const char* digits = value;
        while (*digits == ' ') ++digits;
        values[read++] = T(ConvertStringToLong_3(digits, int32_t(std::strlen(digits)), 0));
        position = next;
    }
    // This comparison must come before *count is overwritten with the number read, otherwise the
    // answer would always be 1.
    const bool all = read == *count;
    *count = read;
    return all ? 1 : 0;
}

}  // namespace

}  // namespace q7plugin

using namespace q7plugin;

// ---- TEA ---------------------------------------------------------------------

void TEA_encipher(const uint32_t in[2], uint32_t out[2], const uint32_t key[4]) {
    // Working on locals lets in and out be the same array. The unsigned arithmetic wraps at 32
    // bits, which deciphering relies on to undo each addition.
    uint32_t v0 = in[0], v1 = in[1], sum = 0;
    for (int32_t i = 0; i < kTeaRounds; ++i) {
        sum += kTeaDelta;
        v0 += ((v1 << 4) + key[0]) ^ (v1 + sum) ^ ((v1 >> 5) + key[1]);
        // This half already uses the v0 changed just above, so the two lines can't be swapped
        // without changing the stored format.
        v1 += ((v0 << 4) + key[2]) ^ (v0 + sum) ^ ((v0 >> 5) + key[3]);
    }
    out[0] = v0;
    out[1] = v1;
}

void TEA_decipher(const uint32_t in[2], uint32_t out[2], const uint32_t key[4]) {
    uint32_t v0 = in[0], v1 = in[1], sum = kTeaDecipherSum;
    for (int32_t i = 0; i < kTeaRounds; ++i) {
        // The rounds are undone backwards: v1 first, with the v0 that was used to change it, then
        // v0, and only then the sum steps down. After 32 rounds the sum is back at 0.
        v1 -= ((v0 << 4) + key[2]) ^ (v0 + sum) ^ ((v0 >> 5) + key[3]);
        v0 -= ((v1 << 4) + key[0]) ^ (v1 + sum) ^ ((v1 >> 5) + key[1]);
        sum -= kTeaDelta;
    }
    out[0] = v0;
    out[1] = v1;
}

int32_t TEA_BlockEncipherDecipher(uint32_t* words, int32_t blocks, const uint32_t key[4]) {
    if (blocks == 0 || words == nullptr) return 0;
    // The sign of blocks gives only the direction. With -3, n is 3 and words[0] to words[5] are
    // deciphered in pairs, each pair independent of the others.
    const int32_t n = blocks > 0 ? blocks : -blocks;
    for (int32_t i = 0; i < n; ++i) {
        uint32_t out[2];
        if (blocks > 0) TEA_encipher(words + 2 * i, out, key);
        else TEA_decipher(words + 2 * i, out, key);
        words[2 * i] = out[0];
        words[2 * i + 1] = out[1];
    }
    return 1;
}

void TEA_KeyBytes(const char* keyText, int32_t keyLength, uint8_t key[16]) {
    const int32_t n = keyText == nullptr || keyLength < 0 ? 0 : keyLength < 16 ? keyLength : 16;
    // Places the key text doesn't fill get their own index: "ab" gives 'a', 'b', 2, 3 and so on to
    // 15. Characters after the sixteenth have no effect, and a null text or negative length counts
    // as empty.
    for (int32_t p = 0; p < 16; ++p) key[p] = p < n ? uint8_t(keyText[p]) : uint8_t(p);
}

void TEA_EncodeDecode(char** buffer, int32_t* length, const char* keyText, int32_t keyLength, bool encipher,
                      bool base64) {
    // All work is done on a copy, and the caller's buffer is replaced only when a result exists.
    // There is no return value, so after a failed allocation or decoding the caller simply finds
    // its old bytes.
    if (buffer == nullptr || length == nullptr || *length < 1 || *buffer == nullptr) return;
    uint8_t keyBytes[16];
    TEA_KeyBytes(keyText, keyLength, keyBytes);
    uint32_t key[4];
    // The key words are put together high byte first, like the data words further down. The key
    // "ab" gives key[0] = 0x61620203.
    for (int32_t i = 0; i < 4; ++i)
        key[i] = uint32_t(keyBytes[4 * i]) << 24 | uint32_t(keyBytes[4 * i + 1]) << 16 |
                 uint32_t(keyBytes[4 * i + 2]) << 8 | keyBytes[4 * i + 3];
    std::string data(*buffer, size_t(*length));
    if (encipher) {
        const int32_t p = PaddingSize(int32_t(data.size()));
        if (p > 0) {
            data += kPaddingMark;
            for (int32_t i = kMarkLength; i < p; ++i) data += char('0' + (i - kMarkLength + 1));
        }
    } else {
        if (base64) {
            // decodeBase64Text frees and replaces the buffer it is given, so it needs a heap block
            // of its own. When it fails, copy still points to that block and must be freed here.
            char* copy = static_cast<char*>(std::malloc(data.size()));
            if (!copy) return;
            std::memcpy(copy, data.data(), data.size());
            int32_t n = int32_t(data.size());
            if (!decodeBase64Text(&copy, &n)) {
                std::free(copy);
                return;
            }
            data.assign(copy, size_t(n));
            std::free(copy);
        }
        // Data that isn't one or more whole blocks can't be deciphered and goes back as it stands,
        // after the Base64 step if that was asked for. For example, 12 decoded bytes are returned
        // without deciphering.
        if (data.size() < 8 || data.size() % 8 != 0) {
            ReplaceBuffer(buffer, length, data);
            return;
        }
    }
    // The words are read big-endian, whatever the processor's order.
    std::vector<uint32_t> words(data.size() / 4);
    for (size_t i = 0; i < words.size(); ++i) {
        // Reading through uint8_t keeps bytes above 127 from being sign-extended and spilling ones
        // into the higher bytes of the word.
        const auto* b = reinterpret_cast<const uint8_t*>(data.data() + 4 * i);
        words[i] = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    }
    // The size is a multiple of 8 on both paths here, by padding or by the check above, so the
    // words always pair up.
    const int32_t blocks = int32_t(words.size() / 2);
    TEA_BlockEncipherDecipher(words.data(), encipher ? blocks : -blocks, key);
    for (size_t i = 0; i < words.size(); ++i)
        for (int32_t k = 0; k < 4; ++k) data[4 * i + size_t(k)] = char(uint8_t(words[i] >> (24 - 8 * k)));
    if (!encipher) {
        // Text without valid padding keeps its full length, which is the normal case when the
        // original already filled whole blocks.
        const int32_t q = PaddingStart(data.data(), int32_t(data.size()));
        if (q >= 0) data.resize(size_t(q));
    }
    // encodeBase64Text works on the caller's buffer in place, so the enciphered bytes must be
    // stored there first.
    if (!ReplaceBuffer(buffer, length, data)) return;
    if (encipher && base64) encodeBase64Text(buffer, length);
}

// ---- Base64 -------------------------------------------------------------------

int32_t encodeBase64Text(char** buffer, int32_t* length) {
    // A null buffer is accepted when the length is 0; the result is then an allocated buffer of
    // length 0.
    if (buffer == nullptr || length == nullptr || *length < 0 || (*length > 0 && *buffer == nullptr)) return 0;
    const auto* in = reinterpret_cast<const uint8_t*>(*buffer);
    const int32_t n = *length;
    std::string out;
    out.reserve(size_t(n + 2) / 3 * 4);
    for (int32_t i = 0; i < n; i += 3) {
        // Bytes beyond the end count as zero, and the "=" characters mark them. The single byte
        // 0x41 makes the group 0x410000, whose first two values are both 16, giving "QQ==".
        const uint32_t a = in[i], b = i + 1 < n ? in[i + 1] : 0, c = i + 2 < n ? in[i + 2] : 0;
        const uint32_t group = a << 16 | b << 8 | c;
        out += kAlphabet[(group >> 18) & 63];
        out += kAlphabet[(group >> 12) & 63];
        out += i + 1 < n ? kAlphabet[(group >> 6) & 63] : '=';
        out += i + 2 < n ? kAlphabet[group & 63] : '=';
    }
    return ReplaceBuffer(buffer, length, out) ? 1 : 0;
}

int32_t decodeBase64Text(char** buffer, int32_t* length) {
    if (buffer == nullptr || length == nullptr || *length < 0 || (*length > 0 && *buffer == nullptr)) return 0;
    std::string out;
    uint32_t group = 0;
    int32_t held = 0;
    for (int32_t i = 0; i < *length; ++i) {
        const char c = (*buffer)[i];
        if (c == '=') break;  // ends the group in progress; the rest is ignored
        const int32_t v = Base64Value(c);
        if (v < 0) continue;  // line breaks and other characters
        // Skipped characters don't touch group or held, so a group of four may run across line
        // breaks.
        group = group << 6 | uint32_t(v);
        if (++held == 4) {
            out += char(uint8_t(group >> 16));
            out += char(uint8_t(group >> 8));
            out += char(uint8_t(group));
            group = 0;
            held = 0;
        }
    }
    // A group ended by "=": one byte fewer than its characters.
    const bool padded = std::memchr(*buffer, '=', size_t(*length)) != nullptr;
    // A last group counts only if an "=" occurs in the text. Two characters yield one byte and
    // three yield two; one holds just 6 bits and yields nothing.
    if (padded && held >= 2) {
        // The held values move to where a full group would have them: "QQ==" leaves 0x410, shifted
        // by 12 to 0x410000, and the top byte is 0x41.
        group <<= 6 * (4 - held);
        out += char(uint8_t(group >> 16));
        if (held == 3) out += char(uint8_t(group >> 8));
    }
    return ReplaceBuffer(buffer, length, out) ? 1 : 0;
}

// ---- the commands ----------------------------------------------------------------

void Entry_TEA_EncodeDecode(PA_PluginParameters params) {
    std::string data = TextCharsOfParameter(params, 1);
    const std::string key = TextCharsOfParameter(params, 2);
    const bool encipher = PA_GetShortParameter(params, 3) != 0;
    const bool base64 = PA_GetShortParameter(params, 4) != 0;
    if (data.empty()) {
        PA_ReturnText(params, "", 0);
        return;
    }
    char* buffer = static_cast<char*>(std::malloc(data.size()));
    if (!buffer) {
        PA_ReturnText(params, "", 0);
        return;
    }
    std::memcpy(buffer, data.data(), data.size());
    int32_t length = int32_t(data.size());
    // The call may replace the buffer, so the return and the free below use the pointer and length
    // it leaves. If it could do nothing, the original text is what gets returned.
    TEA_EncodeDecode(&buffer, &length, key.data(), int32_t(key.size()), encipher, base64);
    PA_ReturnText(params, buffer, length);
    std::free(buffer);
}

namespace {

void Base64Command(PA_PluginParameters params, bool encode) {
    const std::string bytes = BlobBytesOfParameter(params, 1);
    if (bytes.empty()) {
        PA_ReturnBlob(params, "", 0);
        return;
    }
    char* buffer = static_cast<char*>(std::malloc(bytes.size()));
    int32_t length = int32_t(bytes.size());
    // The comma expression copies the bytes only once the allocation has succeeded, then runs the
    // conversion. Both conversions leave buffer valid when they fail, so the single free below
    // fits every outcome.
    const bool done = buffer != nullptr && (std::memcpy(buffer, bytes.data(), bytes.size()),
                                            encode ? encodeBase64Text(&buffer, &length) : decodeBase64Text(&buffer, &length));
    if (done) PA_ReturnBlob(params, buffer, length);
    else PA_ReturnBlob(params, "", 0);
    std::free(buffer);
}

}  // namespace

void Entry_EncodeBase64(PA_PluginParameters params) { Base64Command(params, true); }
void Entry_DecodeBase64(PA_PluginParameters params) { Base64Command(params, false); }

void Entry_CalculateTextAreaBreak(PA_PluginParameters params) {
    const std::string text = TextCharsOfParameter(params, 1);
    const int16_t width = PA_GetShortParameter(params, 2);
    const int16_t height = PA_GetShortParameter(params, 3);
    const std::string fontName = TextCharsOfParameter(params, 4);
    const int16_t size = PA_GetShortParameter(params, 5);
    const int16_t style = PA_GetShortParameter(params, 6);
    const int16_t font = ptoolbox::FontNumber(fontName);
    const ptoolbox::FontInfo info = ptoolbox::GetFontInfo(font, size, style);
    const int32_t lineHeight = info.ascent + info.descent + info.leading;
    // With a line height of 0 the loop below would never move past height.
    if (width <= 0 || lineHeight <= 0) {
        PA_ReturnLong(params, 0);
        return;
    }
    // value is the baseline of line number count. With ascent 12, line height 16 and height 40,
    // the baselines 12 and 28 fit and 44 doesn't, so count ends at 3. Only the baseline has to
    // fit, not the descent below it.
    int32_t value = info.ascent, count = 1;
    while (value <= height) {
        value += lineHeight;
        ++count;
    }
    // The count is one-based and the vector zero-based: in that example line is 2, the third line
    // and the first that doesn't fit. Its start is the answer, or the text's length when there are
    // fewer lines.
    const int32_t line = count - 1;
    const std::vector<int32_t> starts = ptoolbox::LineStarts(text, width, font, size, style);
    const int32_t answer = line < int32_t(starts.size()) ? starts[size_t(line)] : int32_t(text.size());
    PA_ReturnLong(params, answer);
}

// ---- init values, tokens, strings ---------------------------------------------------

int32_t GetInitValues_1(PA_Handle text, int32_t* count, int16_t* values, int32_t size) {
    return ReadInitValues(text, count, values, size);
}

int32_t GetInitValues_2(PA_Handle text, int32_t* count, int32_t* values, int32_t size) {
    return ReadInitValues(text, count, values, size);
}

namespace {

constexpr uint32_t kTextResource = 0x54455854;  // 'TEXT'

template <typename T>
int32_t InitValuesOfResource(PA_Handle text, int32_t* count, T* values, int32_t size) {
    // The handle is disposed of whether or not the reading succeeded, so it must belong to this
    // call. A handle of 0 takes the ordinary path and sets the count to 0.
    const int32_t all = ReadInitValues(text, count, values, size);
    if (text != 0) PA_DisposeHandle(text);
    return all;
}

}  // namespace

int32_t GetInitValues_WithTextResID_1(int16_t id, int32_t* count, int16_t* values, int32_t size) {
    return InitValuesOfResource(ptoolbox::GetResource(kTextResource, id), count, values, size);
}

int32_t GetInitValues_WithTextResID_2(int16_t id, int32_t* count, int32_t* values, int32_t size) {
    return InitValuesOfResource(ptoolbox::GetResource(kTextResource, id), count, values, size);
}

int32_t GetInitValues_WithTextResName_1(const char* name, int32_t* count, int16_t* values, int32_t size) {
    return InitValuesOfResource(ptoolbox::GetNamedResource(kTextResource, name ? name : ""), count, values, size);
}

int32_t GetInitValues_WithTextResName_2(const char* name, int32_t* count, int32_t* values, int32_t size) {
    return InitValuesOfResource(ptoolbox::GetNamedResource(kTextResource, name ? name : ""), count, values, size);
}

int32_t Tokenize_Alert(const char* message, char** tokens) {
    if (tokens == nullptr) return 0;
    // *tokens must be null or a heap block on entry. It is cleared before anything can fail, so a
    // return of 0 leaves null and no stale pointer.
    std::free(*tokens);
    *tokens = nullptr;
    // A quote would end the text and let the rest run as code.
    if (message == nullptr || std::strchr(message, '"') != nullptr) return 0;
    const std::string code = std::string("ALERT(\"") + message + "\")";
    // The first call only measures. The second must give the same length, or the buffer is
    // dropped; on success the caller owns it and frees it.
    const int32_t length = PA_Tokenize(code.data(), int32_t(code.size()), nullptr, 0);
    if (length <= 0) return 0;
    char* buffer = static_cast<char*>(std::malloc(size_t(length)));
    if (!buffer) return 0;
    if (PA_Tokenize(code.data(), int32_t(code.size()), buffer, length) != length) {
        std::free(buffer);
        return 0;
    }
    *tokens = buffer;
    return length;
}

void ExecuteToken(const char* tokens, int32_t length) { PA_ExecuteTokens(tokens, length); }

int32_t Load_PStringFromBlobParam(PA_PluginParameters params, int16_t index, unsigned char* destination,
                                  int32_t maximum) {
    if (destination == nullptr) return 0;
    // The length must fit in the prefix byte. destination needs room for maximum + 1 bytes, and a
    // longer blob is cut to maximum.
    if (maximum > kMaxPascalLength) maximum = kMaxPascalLength;
    if (maximum < 0) maximum = 0;
    // The size itself isn't used; the call is made for the error it may leave. With an error set,
    // destination stays untouched.
    PA_GetHandleSize(PA_GetBlobHandleParameter(params, index));
    if (PA_GetLastError() != 0) return 0;
    const std::string bytes = BlobBytesOfParameter(params, index);
    const int32_t n = int32_t(bytes.size()) > maximum ? maximum : int32_t(bytes.size());
    std::memcpy(destination + 1, bytes.data(), size_t(n));
    destination[0] = uint8_t(n);
    return 1;
}

void Tonemap_Yield() {}
