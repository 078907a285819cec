// Pascal string routines: every length is taken from a length byte and every
// position clamped to it before a byte moves.
#include "server/PStringRoutines.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>

#include "platform/toolbox/Memory.h"

namespace shell {

namespace {

constexpr int32_t kMaxPStringLength = 255;

// Joins the pieces through a scratch string, so that the destination may be
// any of them.
void ConcatPieces(uint8_t* destination, std::initializer_list<const uint8_t*> pieces) {
    std::array<uint8_t, 256> joined{};
    int32_t length = 0;
    for (const uint8_t* piece : pieces) {
        // A null piece counts as an empty one.
        if (!piece) continue;
        // Only the room left is taken: after 250 characters a piece of 10 gives 5, and later
        // pieces give none.
        const int32_t n = std::min<int32_t>(piece[0], kMaxPStringLength - length);
        std::memcpy(joined.data() + 1 + length, piece + 1, size_t(n));
        length += n;
    }
    joined[0] = uint8_t(length);
    // Only the length byte and the characters are written, so the destination needs no more room
    // than the result takes.
    std::memcpy(destination, joined.data(), size_t(length) + 1);
}

}  // namespace

void CopyPStringMax(const uint8_t* source, uint8_t* destination, int16_t size) {
    if (size < 1) return;
    // One byte of size goes to the length: size 32 keeps up to 31 characters, size 1 leaves an
    // empty string.
    const int32_t n = std::min<int32_t>({source[0], size - 1, kMaxPStringLength});
    mac::BlockMove(source + 1, destination + 1, n);
    destination[0] = uint8_t(n);
}

void CopyBytesToPString(uint8_t* destination, const uint8_t* source, int16_t offset, int16_t count) {
    const int32_t n = std::clamp<int32_t>(count, 0, kMaxPStringLength);
    mac::BlockMove(source + offset, destination + 1, n);
    // The length byte is written last, so a source range that includes it is read before it
    // changes.
    destination[0] = uint8_t(n);
}

int16_t PStringLength(const uint8_t* text) { return text[0]; }

int16_t FindPString(const uint8_t* pattern, const uint8_t* text) {
    const int32_t n = pattern[0], length = text[0];
    if (n > length) return 0;
    // The search alone would miss an empty pattern in an empty text, since its match would equal
    // end.
    if (n == 0) return 1;
    const uint8_t* end = text + 1 + length;
    const uint8_t* found = std::search(text + 1, end, pattern + 1, pattern + 1 + n);
    // Byte 0 is the length, so the distance from text is already 1-based: "cd" in "abcd" gives 3.
    return found == end ? 0 : int16_t(found - text);
}

int16_t InsertPString(const uint8_t* inserted, uint8_t* destination, int16_t position) {
    const int32_t length = destination[0];
    const int32_t at = std::clamp<int32_t>(position, 1, length + 1);
    const int32_t n = std::min<int32_t>(inserted[0], kMaxPStringLength - length);
    if (n <= 0) return int16_t(length);
    // The inserted string may be the destination itself: keep its characters
    // before the move shifts them.
    std::array<uint8_t, 256> piece{};
    std::memcpy(piece.data(), inserted + 1, size_t(n));
    // The tail moves up before the gap is filled. Inserting "XY" at 3 in "abcd" moves "cd" from 3
    // to 5 and gives "abXYcd"; at length + 1 nothing moves.
    mac::BlockMove(destination + at, destination + at + n, length - at + 1);
    std::memcpy(destination + at, piece.data(), size_t(n));
    destination[0] = uint8_t(length + n);
    return int16_t(length + n);
}

int16_t DeletePStringChars(uint8_t* text, int16_t position, int16_t count) {
    const int32_t length = text[0];
    if (position < 1 || position > length || count <= 0) return int16_t(length);
    const int32_t n = std::min<int32_t>(count, length - position + 1);
    // The tail closes the gap: deleting 3 from position 2 of "abcdef" moves the 2 bytes "ef" to
    // position 2, leaving "aef".
    mac::BlockMove(text + position + n, text + position, length - position - n + 1);
    text[0] = uint8_t(length - n);
    return int16_t(length - n);
}

int16_t ComparePStrings(const uint8_t* a, const uint8_t* b) {
    const int32_t shorter = std::min(a[0], b[0]);
    for (int32_t i = 1; i <= shorter; ++i)
        if (a[i] != b[i]) return a[i] < b[i] ? -1 : 1;
    // Callers should test the sign, not for 1 or -1: "ab" against "abcde" gives -3.
    return int16_t(int32_t(a[0]) - int32_t(b[0]));
}

// To append, pass the destination as the first piece as well; its old text is otherwise replaced.
void ConcatPStringPair(uint8_t* destination, const uint8_t* first, const uint8_t* second) {
    ConcatPieces(destination, {first, second});
}

void ConcatPString3(uint8_t* destination, const uint8_t* s1, const uint8_t* s2, const uint8_t* s3) {
    ConcatPieces(destination, {s1, s2, s3});
}

void ConcatPString4(uint8_t* destination, const uint8_t* s1, const uint8_t* s2, const uint8_t* s3, const uint8_t* s4) {
    ConcatPieces(destination, {s1, s2, s3, s4});
}

void ConcatPString5(uint8_t* destination, const uint8_t* s1, const uint8_t* s2, const uint8_t* s3, const uint8_t* s4,
                    const uint8_t* s5) {
    ConcatPieces(destination, {s1, s2, s3, s4, s5});
}

// Pieces are taken from left to right, so when the total passes 255 the last ones are cut or
// dropped.
void ConcatPString8(uint8_t* destination, const uint8_t* s1, const uint8_t* s2, const uint8_t* s3, const uint8_t* s4,
                    const uint8_t* s5, const uint8_t* s6, const uint8_t* s7, const uint8_t* s8) {
    ConcatPieces(destination, {s1, s2, s3, s4, s5, s6, s7, s8});
}

}  // namespace shell
