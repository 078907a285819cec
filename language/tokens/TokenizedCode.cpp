// Reading and appending tokens of code handles. Every size is taken from the
// token's own bytes and checked against what the block holds before a byte
// is copied, so damaged or truncated code reads as an early end.
#include "language/tokens/TokenizedCode.h"

#include <algorithm>
#include <array>

#include "engine/core/TextComparison.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/HandleLock.h"
#include "toolbox/streams/ExtendedReal.h"
#include "toolbox/system/memory/CheckedMemory.h"
#include "toolbox/values/LangValueLayout.h"

namespace lang {

namespace {

// Where readers point when there is no token: outside every block.
constexpr CodeToken kEndToken = [] {
    // Every byte but the kind stays zero, so a caller that looks past the kind of this token reads
    // zeros.
    CodeToken t;
    t.bytes[kTokOffKind] = tkEnd;
    return t;
}();

// Length byte and characters, rounded up to an even count so that the next token starts on an even
// offset: length 0 or 1 gives 2, length 2 or 3 gives 4, length 31 gives 32.
constexpr int32_t PaddedStringSize(uint8_t length) { return 2 * ((length + 2) / 2); }

int16_t LoadWord(const uint8_t* p) { return int16_t(mac::LoadLE16(p)); }
void StoreWord(uint8_t* p, int16_t v) { mac::StoreLE16(p, uint16_t(v)); }

// These kinds are sized by the length byte at offset 2. StoredTokenSize, ReadOldTokenIn and
// KeepsItsBytes all branch on this list, so a kind added here changes sizing and conversion
// together.
bool IsNameKind(uint8_t kind) {
    switch (kind) {
        case tkProcessVariable:
        case tkMethodCall:
        case tkPluginCommand:
        case tkLocalVariable:
        case tkInterprocessVariable:
        case tkConstantName: return true;
        default: return false;
    }
}

// Kind 0 is a valid operator token, so zeroed memory does not read as invalid; it is `used`, not
// the content, that bounds a walk.
bool IsInvalidKind(uint8_t kind) { return kind == tkNeverWritten || kind > kLastTokenKind; }

// Byte 2 is looked at only for a constant, and without a bounds check: the caller must already
// know that three bytes are there.
bool IsRealConstant(const uint8_t* token) {
    return token[kTokOffKind] == tkConstant && token[kTokOffValueKind] == kKindReal;
}

// Size of a constant token by its value kind.
int32_t ConstantSize(const uint8_t* token, int32_t available) {
    if (available < kTokOffValueKind + 1) return -1;
    switch (token[kTokOffValueKind]) {
        case kKindAlpha:
            // The limit of 81 characters gives at most 4 + 82 = 86 bytes, which still fits the
            // 88-byte record.
            if (available < kTokOffText + 1 || token[kTokOffText] > kMaxTokenText) return -1;
            return kTokOffText + PaddedStringSize(token[kTokOffText]);
        // The stored size is 14 although the record's double ends at byte 12, because the block
        // keeps the 10-byte form.
        case kKindReal: return kRealConstantTokenSize;
        case kKindDate: return kTokOffValue + 6;
        case kKindLongint:
        case kKindTime: return kTokOffValue + 4;
        case kKindInt64: return kTokOffValue + 8;
        default: return -1;
    }
}

// The tokens of a block, with `used` cut to what the block holds.
struct TokenArea {
    // Points into the block itself, so it goes stale as soon as the block moves or is resized.
    uint8_t* tokens = nullptr;
    int32_t used = 0;
};

TokenArea TokensOf(CodeHandle code) {
    TokenArea area;
    if (code == 0) return area;
    const int32_t size = mac::GetHandleSize(code);
    uint8_t* data = mac::HandleData(code);
    // The size is tested before the header is read, since a shorter block may not even hold the
    // `used` word.
    if (size < kCodeHeaderSize || data == nullptr) return area;
    const int16_t used = LoadWord(data + kCodeOffUsed);
    if (used <= 0) return area;  // empty, or compiled code
    area.tokens = data + kCodeHeaderSize;
    // A block of 36 bytes that claims 100 used gives 20, so a walk cannot leave the block whatever
    // the header says.
    area.used = std::min<int32_t>(used, size - kCodeHeaderSize);
    return area;
}

// Outcome of locating the token at offset.
enum class Located { kEnd, kInvalidKind, kDamaged, kToken };

// token is set for every outcome but kEnd, and size only for kDamaged and kToken. ReadOldTokenIn
// relies on token being there for a damaged one.
struct Location {
    Located what = Located::kEnd;
    const uint8_t* token = nullptr;
    int32_t size = 0;
    int32_t used = 0;
};

// sizeOf answers the token's size in the block, -1 when it has none.
template <typename SizeOf>
Location LocateIn(const TokenArea& area, int16_t offset, SizeOf sizeOf) {
    Location at;
    at.used = area.used;
    // A negative offset counts as the end too, and the caller's offset is then left where it was.
    if (offset < 0 || offset >= area.used) return at;
    at.token = area.tokens + offset;
    const int32_t available = area.used - offset;
    // Tested before sizeOf is called, so an invalid kind is stepped over by 2 instead of ending
    // the walk as damage would.
    if (IsInvalidKind(at.token[kTokOffKind])) {
        at.what = Located::kInvalidKind;
        return at;
    }
    at.size = sizeOf(at.token, available);
    // The lower limit of 2 catches the -1 of sizeOf and guarantees that a located token moves the
    // walk forward. The upper one catches a token cut off by the end, such as a 4-byte command
    // with 3 bytes left.
    at.what = (at.size < 2 || at.size > available) ? Located::kDamaged : Located::kToken;
    return at;
}

// The returned pointer holds only while the block stays put: ReadCodeToken locks the handle around
// it, PeekCodeToken passes that duty on to its caller.
template <typename SizeOf>
Location Locate(CodeHandle code, int16_t offset, SizeOf sizeOf) {
    return LocateIn(TokensOf(code), offset, sizeOf);
}

// Moves the offset past what was not a token: 2 for an invalid kind (never
// beyond the end), to the end for a damaged one.
void SkipNonToken(const Location& at, int16_t& offset) {
    // The sum is cut to `used` before it is narrowed: offset 32766 with 32767 used gives 32767,
    // where a plain 16-bit sum would turn negative.
    if (at.what == Located::kInvalidKind)
        offset = int16_t(std::min<int32_t>(offset + 2, at.used));
    else if (at.what == Located::kDamaged)
        offset = int16_t(at.used);
}

// Copies a located token into the record, the real widened back to a double.
void CopyToken(const uint8_t* token, int32_t size, CodeToken& out) {
    // Clears the whole record first, so nothing of a longer token read earlier remains behind a
    // shorter one.
    out = CodeToken{};
    if (IsRealConstant(token)) {
        std::memcpy(out.bytes, token, kTokOffValue);
        double value = 0;
        Extended80ToDouble(token + kTokOffValue, &value);
        out.SetReal(value);
        return;
    }
    // The cut to 88 bytes matters for old field tokens, whose depth has no upper limit: depth 100
    // takes 208 bytes in the block. Sizes from StoredTokenSize stay at 86 or below.
    std::memcpy(out.bytes, token, size_t(std::min(size, kCodeTokenSize)));
}

// The size a kind always has, in both versions' layouts; 0 for a kind whose
// size its bytes tell, or that is no token.
constexpr auto kFixedTokenSizes = [] {
    // The order of the loops matters: every valid kind first gets 2, then the exceptions overwrite
    // it. Kinds above the last one keep the 0 of the initialiser.
    std::array<uint8_t, 256> sizes{};
    for (int kind = 0; kind <= kLastTokenKind; ++kind) sizes[size_t(kind)] = 2;
    for (const uint8_t kind : {tkOperator, tkCommand, tkParameter}) sizes[kind] = 4;
    for (const uint8_t kind : {tkConstant, tkField, tkProcessVariable, tkNeverWritten, tkMethodCall, tkPluginCommand,
                               tkComment, tkLocalVariable, tkUnresolved, tkInterprocessVariable, tkConstantName})
        sizes[kind] = 0;
    return sizes;
}();

// The previous version's sizes: short fixed slots for names, no kind 36.
int32_t OldStoredTokenSize(const uint8_t* token, int32_t available) {
    switch (token[kTokOffKind]) {
        case tkProcessVariable:
        case tkLocalVariable:
        case tkInterprocessVariable:
            if (available < 3) return -1;
            // The slot follows from the name's length: 8 bytes leave room for 5 characters after
            // kind and length byte, 14 bytes for 11.
            return token[kTokOffName] < 6 ? 8 : 14;
        case tkMethodCall:
        case tkPluginCommand: return 18;
        case tkField: {
            if (available < kTokOffSubFields) return -1;
            const int16_t depth = LoadWord(token + kTokOffDepth);
            // A depth above 5 is accepted here, unlike in StoredTokenSize, so that the walk passes
            // the whole token; ReadOldTokenIn then cuts the depth in the record.
            return depth < 0 ? -1 : (depth + 4) * 2;
        }
        default: return StoredTokenSize(token, available);
    }
}

// Checks what `used` and the block allow before appending size bytes;
// answers the current used, or -1.
int32_t UsedForAppend(CodeHandle code, int32_t size) {
    // A size of -1 from AppendedTokenSize ends here as well, so callers may pass it on untested.
    if (code == 0 || size < 0) return -1;
    const int32_t handleSize = mac::GetHandleSize(code);
    const uint8_t* data = mac::HandleData(code);
    if (handleSize < kCodeHeaderSize || data == nullptr) return -1;
    const int16_t used = LoadWord(data + kCodeOffUsed);
    // Readers cut an oversized `used` down, but an append refuses it, and refuses compiled code
    // with its negative `used` too.
    if (used < 0 || kCodeHeaderSize + used > handleSize) return -1;
    // `used` is stored as a signed 16-bit word, so one byte more than 32,767 would read back as
    // negative and hide the whole block.
    if (used + size > kMaxCodeBytes) return -1;
    return used;
}

// The record's stored form, size bytes, the real narrowed to its 10 bytes.
void StoreToken(uint8_t* at, const CodeToken& token, int32_t size) {
    // Both branches write exactly the size that AppendedTokenSize gave: for a real that is 4 bytes
    // copied and 10 converted, 14 in all.
    if (IsRealConstant(token.bytes)) {
        std::memcpy(at, token.bytes, kTokOffValue);
        const double value = token.Real();
        DoubleToExtended80(&value, at + kTokOffValue);
    } else {
        std::memcpy(at, token.bytes, size_t(size));
    }
}

void WriteToken(CodeHandle code, const CodeToken& token, int32_t used, int32_t size) {
    // The address is fetched here, after the caller's resize, because resizing may have moved the
    // block.
    uint8_t* data = mac::HandleData(code);
    StoreToken(data + kCodeHeaderSize + used, token, size);
    StoreWord(data + kCodeOffUsed, int16_t(used + size));
}

void StoreCapacity(CodeHandle code, uint16_t v) { std::memcpy(mac::HandleData(code) + kCodeOffCapacity, &v, sizeof v); }

// Zeroing makes `used` and capacity 0, which is what marks a block as empty and not growing. A
// failed allocation is passed on as 0.
CodeHandle NewEmptyCode(int32_t size) {
    CodeHandle code = NewHandleChecked(size);
    if (code != 0) std::memset(mac::HandleData(code), 0, size_t(size));
    return code;
}

}  // namespace

// --- records

void CodeToken::SetPString(int32_t offset, const uint8_t* pstring, int32_t maxLength) {
    // Characters that fit after the length byte: 85 at offset 2 and 83 at offset 4, so the limits
    // of 31 and 81 apply first there.
    const int32_t room = kCodeTokenSize - offset - 1;
    const int32_t length = pstring == nullptr ? 0 : std::min({int32_t(pstring[0]), maxLength, room});
    bytes[offset] = uint8_t(length);
    // Bytes after the string are not cleared. The padding byte of an even-length string is stored
    // too, and it is 0 only because the makers start from a zeroed record.
    if (length > 0) std::memcpy(bytes + offset + 1, pstring + 1, size_t(length));
}

CodeToken MakeKindToken(uint8_t kind) {
    CodeToken t;
    t.SetKind(kind);
    return t;
}

// The operator number is not checked here; a number above kLastOperator is refused when the token
// is appended.
CodeToken MakeOperatorToken(uint8_t op) {
    CodeToken t = MakeKindToken(tkOperator);
    t.SetByte(kTokOffOperator, op);
    return t;
}

CodeToken MakeCommandToken(int16_t command) {
    CodeToken t = MakeKindToken(tkCommand);
    t.SetWord(kTokOffCommand, command);
    return t;
}

CodeToken MakeParameterToken(int16_t parameter) {
    CodeToken t = MakeKindToken(tkParameter);
    t.SetWord(kTokOffParameter, parameter);
    return t;
}

// A null name gives an empty one, which is stored in 4 bytes: kind word, length 0 and a padding
// byte.
CodeToken MakeNameToken(uint8_t kind, const uint8_t* pname) {
    CodeToken t = MakeKindToken(kind);
    t.SetPString(kTokOffName, pname, kMaxTokenName);
    return t;
}

CodeToken MakeTextToken(uint8_t kind, const uint8_t* ptext) {
    CodeToken t = MakeKindToken(kind);
    t.SetPString(kTokOffText, ptext, kMaxTokenText);
    return t;
}

// The length counts the mark and the words after it: 1 + 2 + 2 = 5, or 7 with the position. Stored
// like any name, the token takes 8 or 10 bytes.
CodeToken MakeEncodedReferenceToken(uint8_t kind, int16_t owner, int16_t index, int16_t position) {
    CodeToken t = MakeKindToken(kind);
    // Position 0 is a real position and selects the long form; only a negative one is left out.
    const bool longForm = position >= 0;
    t.SetByte(kTokOffName, longForm ? kEncodedReferenceLongLength : kEncodedReferenceLength);
    t.SetByte(kTokOffName + 1, kEncodedReferenceMark);
    t.SetWord(kTokOffName + 2, owner);
    t.SetWord(kTokOffName + 4, index);
    if (longForm) t.SetWord(kTokOffName + 6, position);
    return t;
}

// The token's kind is not looked at, only the length and the mark. When the answer is false, the
// caller's variables are left unchanged.
bool DecodeEncodedReference(const CodeToken& token, int16_t* owner, int16_t* index, int16_t* position) {
    const uint8_t length = token.Byte(kTokOffName);
    if ((length != kEncodedReferenceLength && length != kEncodedReferenceLongLength) ||
        token.Byte(kTokOffName + 1) != kEncodedReferenceMark)
        return false;
    if (owner != nullptr) *owner = token.Word(kTokOffName + 2);
    if (index != nullptr) *index = token.Word(kTokOffName + 4);
    if (position != nullptr) *position = length == kEncodedReferenceLongLength ? token.Word(kTokOffName + 6) : -1;
    return true;
}

namespace {
// Shared start of the constant makers. The value kind set here decides both the stored size and
// how the bytes from offset 4 are read.
CodeToken MakeConstant(uint8_t valueKind) {
    CodeToken t = MakeKindToken(tkConstant);
    t.SetByte(kTokOffValueKind, valueKind);
    return t;
}
}  // namespace

CodeToken MakeTextConstant(const uint8_t* ptext) {
    CodeToken t = MakeConstant(kKindAlpha);
    t.SetPString(kTokOffText, ptext, kMaxTokenText);
    return t;
}

CodeToken MakeRealConstant(double value) {
    CodeToken t = MakeConstant(kKindReal);
    t.SetReal(value);
    return t;
}

CodeToken MakeLongConstant(int32_t value) {
    CodeToken t = MakeConstant(kKindLongint);
    t.SetLong(kTokOffValue, value);
    return t;
}

// Laid out exactly like a longint constant; only the value kind tells the two apart.
CodeToken MakeTimeConstant(int32_t seconds) {
    CodeToken t = MakeConstant(kKindTime);
    t.SetLong(kTokOffValue, seconds);
    return t;
}

CodeToken MakeInt64Constant(int64_t value) {
    CodeToken t = MakeConstant(kKindInt64);
    t.SetLong8(kTokOffValue, value);
    return t;
}

CodeToken MakeDateConstant(int16_t first, int16_t second, int16_t third) {
    CodeToken t = MakeConstant(kKindDate);
    t.SetWord(kTokOffValue, first);
    t.SetWord(kTokOffValue + 2, second);
    t.SetWord(kTokOffValue + 4, third);
    return t;
}

CodeToken MakeFieldToken(int16_t field, int16_t table, int16_t depth, const int16_t* subFields) {
    CodeToken t = MakeKindToken(tkField);
    // Cut before the loop, so it neither reads through a null list nor writes more than five
    // numbers: depth 7 keeps the first five and is stored in (5 + 4) * 2 = 18 bytes.
    depth = subFields == nullptr ? 0 : std::clamp<int16_t>(depth, 0, kMaxFieldDepth);
    t.SetWord(kTokOffField, field);
    t.SetWord(kTokOffTable, table);
    t.SetWord(kTokOffDepth, depth);
    for (int16_t i = 0; i < depth; ++i) t.SetWord(kTokOffSubFields + 2 * i, subFields[i]);
    return t;
}

// --- sizes

int32_t StoredTokenSize(const uint8_t* token, int32_t available) {
    // The answer may be larger than `available`. Only the bytes needed to work out the size are
    // checked here, so a caller walking a block has to compare the two itself, as LocateIn does.
    if (token == nullptr || available < 2) return -1;
    const uint8_t kind = token[kTokOffKind];
    if (IsInvalidKind(kind)) return -1;
    if (IsNameKind(kind)) {
        if (available < kTokOffName + 1 || token[kTokOffName] > kMaxTokenName) return -1;
        // A name of 5 characters takes 2 + 6 = 8 bytes, the longest one of 31 takes 34.
        return kTokOffName + PaddedStringSize(token[kTokOffName]);
    }
    switch (kind) {
        case tkOperator:
        case tkCommand:
        case tkParameter: return 4;
        case tkConstant: return ConstantSize(token, available);
        case tkField: {
            if (available < kTokOffSubFields) return -1;
            const int16_t depth = LoadWord(token + kTokOffDepth);
            if (depth < 0 || depth > kMaxFieldDepth) return -1;
            // Four words for kind, field, table and depth, then one per sub-field: depth 2 gives
            // 12 bytes.
            return (depth + 4) * 2;
        }
        case tkComment:
        case tkUnresolved:
            if (available < kTokOffText + 1 || token[kTokOffText] > kMaxTokenText) return -1;
            return kTokOffText + PaddedStringSize(token[kTokOffText]);
        default: return 2;
    }
}

int32_t AppendedTokenSize(const CodeToken& token) {
    // The operator limit applies to writing only; ReadCodeToken still returns a stored operator
    // above it as a token.
    if (token.Kind() == tkOperator && token.Byte(kTokOffOperator) > kLastOperator) return -1;
    // Works on the record because kind, lengths, value kind and depth sit at the same offsets as
    // in the block.
    return StoredTokenSize(token.bytes, kCodeTokenSize);
}

// --- the block

int16_t CodeUsedBytes(CodeHandle code) { return int16_t(TokensOf(code).used); }

// Capacity stays 0, so the first AppendCodeTokenGrowing on such a block resizes it: a 4-byte token
// needs 24 bytes and the size becomes 16 + 1024 = 1040.
CodeHandle NewCodeHandle() { return NewEmptyCode(kSmallCodeBlockSize); }

CodeHandle NewGrowingCodeHandle() {
    int32_t size = kCodeGrowStep;
    CodeHandle code = NewEmptyCode(size);
    if (code == 0) {
        size = kSmallCodeBlockSize;
        code = NewEmptyCode(size);
    }
    // Must name the size really obtained. After the fallback to 24 bytes, a first 4-byte token
    // just fits (0 + 4 + 20) and the next one makes the block grow.
    if (code != 0) StoreCapacity(code, uint16_t(size));
    return code;
}

void FinishGrowingCode(CodeHandle code) {
    if (code == 0 || mac::GetHandleSize(code) < kCodeHeaderSize) return;
    // Read before the resize, since it decides the new size: 100 bytes of tokens leave a block of
    // 120.
    const int32_t used = TokensOf(code).used;
    SetHandleSizeChecked(code, used + kCodeAppendSlack);
    // Comes after the resize and looks the block up again, as its address may have changed.
    StoreCapacity(code, 0);
}

bool RestartGrowingCode(CodeHandle code) {
    const mac::HandleBytes block = mac::BytesOfHandle(code);
    // Capacity is an unsigned 16-bit word, so a block above 65,535 bytes could not be described by
    // it.
    if (block.data == nullptr || block.size < kCodeAppendSlack || block.size > UINT16_MAX) return false;
    // Only the header is cleared, which sets `used` to 0. The old tokens stay behind it until they
    // are overwritten, and FinishKeptCode deals with what is left.
    std::memset(block.data, 0, kCodeHeaderSize);
    mac::StoreLE16(block.data + kCodeOffCapacity, uint16_t(block.size));
    return true;
}

void FinishKeptCode(CodeHandle code) {
    const mac::HandleBytes block = mac::BytesOfHandle(code);
    if (block.data == nullptr || block.size < kCodeHeaderSize) return;
    const int16_t used = LoadWord(block.data + kCodeOffUsed);
    // The last run's tokens may lie past the end: the trailer reads as it does in a new block.
    const int32_t end = kCodeHeaderSize + std::clamp<int32_t>(used, 0, block.size - kCodeHeaderSize);
    // With 100 bytes used in a 1,024-byte block, end is 116 and bytes 116 to 119 are cleared. A
    // block that ends sooner has fewer cleared, or none.
    const int32_t clear = std::min(kCodeTrailerSize, block.size - end);
    if (clear > 0) std::memset(block.data + end, 0, size_t(clear));
    std::memset(block.data + kCodeOffCapacity, 0, 2);
}

// --- reading

void ReadCodeToken(CodeHandle code, CodeToken& token, int16_t& offset) {
    // Keeps the block in place while `at` points into it and the bytes are copied.
    mac::HandleLock lock(code);
    const Location at = Locate(code, offset, StoredTokenSize);
    if (at.what != Located::kToken) {
        // Only the kind is changed; the other bytes of the caller's record keep what the previous
        // read left there.
        token.SetKind(tkEnd);
        SkipNonToken(at, offset);
        return;
    }
    CopyToken(at.token, at.size, token);
    // Cannot overflow, because a located token ends at or before `used`. A stored end token is
    // located like any other, so kind 8 may also come back with the offset moved by 2.
    offset = int16_t(offset + at.size);
}

const uint8_t* PeekCodeToken(CodeHandle code, int16_t& offset) {
    const Location at = Locate(code, offset, StoredTokenSize);
    if (at.what != Located::kToken) {
        SkipNonToken(at, offset);
        return kEndToken.bytes;
    }
    offset = int16_t(offset + at.size);
    // A caller expects a double at offset 4, which the block does not hold, so a real is handed
    // out from a slot instead of the block.
    if (IsRealConstant(at.token)) return ConvertTokenReal(at.token)->bytes;
    return at.token;
}

namespace {

// ReadOldCodeToken on a token area.
void ReadOldTokenIn(const TokenArea& area, CodeToken& token, int16_t& offset) {
    // Kind 36 is valid in the current layout, so LocateIn lets it through. Answering -1 makes it
    // come back as damaged, and the branch below tells it from real damage.
    const Location at = LocateIn(area, offset, [](const uint8_t* t, int32_t available) {
        return t[kTokOffKind] == tkConstantName ? -1 : OldStoredTokenSize(t, available);
    });
    if (at.what != Located::kToken || at.token[kTokOffKind] == tkConstantName) {
        token.SetKind(tkEnd);
        // The kind that did not exist yet reads as an invalid kind.
        if (at.what == Located::kDamaged && at.token[kTokOffKind] == tkConstantName)
            offset = int16_t(std::min<int32_t>(offset + 2, at.used));
        else
            SkipNonToken(at, offset);
        return;
    }
    CopyToken(at.token, at.size, token);
    const uint8_t kind = at.token[kTokOffKind];
    if (kind == tkField) {
        const int16_t depth = LoadWord(at.token + kTokOffDepth);
        // The first five sub-fields are already in the record. The offset below still moves by the
        // full stored size: depth 7 passes 22 bytes, while the record appends as 18.
        if (depth > kMaxFieldDepth) token.SetWord(kTokOffDepth, kMaxFieldDepth);
    } else if (IsNameKind(kind)) {
        // The name cannot be longer than its slot.
        const uint8_t room = uint8_t(at.size - kTokOffName - 1);
        // The slots of 8, 14 and 18 bytes give room for 5, 11 and 15 characters, so a length byte
        // of 200 in a 14-byte slot becomes 11. The result is always below the 31 that an append
        // accepts.
        if (token.Byte(kTokOffName) > room) token.SetByte(kTokOffName, room);
    }
    offset = int16_t(offset + at.size);
}

}  // namespace

void ReadOldCodeToken(CodeHandle code, CodeToken& token, int16_t& offset) {
    mac::HandleLock lock(code);
    ReadOldTokenIn(TokensOf(code), token, offset);
}

int32_t OldCodeTokenSize(const uint8_t* token, int32_t available) {
    if (token == nullptr || available < 1) return -1;
    const uint8_t kind = token[kTokOffKind];
    // Kinds of fixed size are answered from the kind byte alone. A 0 from the table means that the
    // size must be worked out below or that the kind is no token.
    if (const int32_t fixed = kFixedTokenSizes[kind]) return fixed <= available ? fixed : -1;
    if (IsInvalidKind(kind) || kind == tkConstantName) return -1;
    const int32_t size = OldStoredTokenSize(token, available);
    return size < 2 || size > available ? -1 : size;
}

namespace {

// A kind whose old form is its current form, byte for byte: read into the
// record and appended, it comes out as it went in (all but names, fields
// and real constants, and kinds that read as the end).
bool KeepsItsBytes(const uint8_t* token) {
    const uint8_t kind = token[kTokOffKind];
    if (IsInvalidKind(kind) || IsNameKind(kind) || kind == tkField) return false;
    return !IsRealConstant(token);
}

}  // namespace

int32_t ConvertOldCodeTokens(std::span<const uint8_t> area, std::span<uint8_t> out) {
    TokenArea old;
    // TokenArea is also used for blocks and so has a writable pointer; the input is only read
    // through it here.
    old.tokens = const_cast<uint8_t*>(area.data());
    // Offsets are 16-bit, so input beyond 32,767 bytes is not walked.
    old.used = int32_t(std::min<size_t>(area.size(), size_t(kMaxCodeBytes)));
    const int32_t room = int32_t(std::min<size_t>(out.size(), size_t(kMaxCodeBytes)));
    int32_t written = 0;
    int16_t offset = 0;
    CodeToken token;  // each read fills it afresh
    for (;;) {
        const int32_t available = old.used - offset;
        const uint8_t* at = old.tokens + offset;
        // The common tokens are copied as they are: the reader's size and
        // checks, then the appender's, without the record between them.
        if (available >= kTokOffValueKind + 1 && KeepsItsBytes(at)) {
            const int32_t fixed = kFixedTokenSizes[at[kTokOffKind]];
            const int32_t size = fixed != 0 ? (fixed <= available ? fixed : -1) : StoredTokenSize(at, available);
            // A damaged token or an end token finishes the conversion normally, with the tokens
            // before it as the result. The end token itself is not written.
            if (size < 2 || size > available || at[kTokOffKind] == tkEnd) return written;
            if (at[kTokOffKind] == tkOperator && at[kTokOffOperator] > kLastOperator) return -1;
            // On -1 the output may already hold the tokens converted before this one, so its
            // content is not to be used.
            if (written + size > room) return -1;
            uint8_t* to = out.data() + written;
            // The constant lengths let the compiler replace the call with a plain load and store;
            // the bytes written are the same.
            if (size == 4)
                std::memcpy(to, at, 4);
            else if (size == 2)
                std::memcpy(to, at, 2);
            else
                std::memcpy(to, at, size_t(size));
            written += size;
            offset = int16_t(offset + size);
            continue;
        }
        // Handles names, fields, reals, kinds that read as the end, and the last one or two bytes
        // of the area, too few for the test above.
        ReadOldTokenIn(old, token, offset);
        if (token.Kind() == tkEnd) return written;
        // Names are sized anew from their length: 2 characters in an 8-byte slot become 6 bytes,
        // and 11 in a 14-byte slot stay at 14, so a converted name never outgrows its slot.
        const int32_t size = AppendedTokenSize(token);
        if (size < 0 || written + size > room) return -1;
        StoreToken(out.data() + written, token, size);
        written += size;
    }
}

// --- appending

int16_t AppendCodeToken(CodeHandle code, const CodeToken& token) {
    const int32_t size = AppendedTokenSize(token);
    const int32_t used = UsedForAppend(code, size);
    if (size < 0 || used < 0) {
        SetLastToolboxError(uint16_t(mac::paramErr));
        return mac::paramErr;
    }
    // Resized for every token to exactly what is needed now: with 40 bytes used, a 4-byte token
    // makes the block 64 bytes.
    SetHandleSizeChecked(code, used + size + kCodeAppendSlack);
    const int16_t err = int16_t(LastToolboxError());
    // `used` has not been touched yet, so after a failed resize the block still reads as it did
    // before.
    if (err != 0) return err;
    WriteToken(code, token, used, size);
    SetLastToolboxError(0);
    return 0;
}

bool AppendCodeTokenGrowing(CodeHandle code, const CodeToken& token) {
    const int32_t size = AppendedTokenSize(token);
    if (size < 0) return false;
    // UsedForAppend's checks on one look-up of the block: the parser appends every token here.
    mac::HandleBytes block = mac::BytesOfHandle(code);
    if (block.size < kCodeHeaderSize || block.data == nullptr) return false;
    const int16_t used = LoadWord(block.data + kCodeOffUsed);
    if (used < 0 || kCodeHeaderSize + used > block.size || used + size > kMaxCodeBytes) return false;
    const int32_t needed = used + size + kCodeAppendSlack;
    const int32_t capacity = mac::LoadLE16(block.data + kCodeOffCapacity);
    // Both are compared because the capacity word alone proves nothing: it is 0 in a finished
    // block and may claim more than the block really has.
    if (needed > capacity || needed > block.size) {
        // With capacity 1,024 and 1,026 needed, this grows to 2,048. Starting from at least 16
        // covers capacity 0. Steps end below 32,787 + 1,024, so the new size fits the 16-bit
        // capacity word.
        int32_t grown = std::max(capacity, kCodeHeaderSize);
        while (grown < needed) grown += kCodeGrowStep;
        SetHandleSizeChecked(code, grown);
        // A failed growth leaves the block and its capacity as they were.
        if (LastToolboxError() != 0) return false;
        // The earlier address may be stale after the resize, and the token is written through this
        // one.
        block = mac::BytesOfHandle(code);
        StoreCapacity(code, uint16_t(grown));
    }
    StoreToken(block.data + kCodeHeaderSize + used, token, size);
    StoreWord(block.data + kCodeOffUsed, int16_t(used + size));
    return true;
}

// Every answer other than equal or after counts as before, so the result is always one of three
// values.
int CompareNamesForSort(const uint8_t* a, const uint8_t* b) {
    switch (ComparePStringsIntl(a, b, false)) {
        case kTextsEqual: return 0;
        case kTextAfter: return 1;
        default: return -1;
    }
}

// --- reals of peeked tokens

namespace {

// The rotating slots of ConvertTokenReal.
struct RealSlots {
    // Shared by all callers in the program, and each real constant that PeekCodeToken returns uses
    // up one slot.
    CodeToken slots[kRealSlotCount];
    int16_t current = 0;
};

RealSlots& TheRealSlots() {
    static RealSlots slots;
    return slots;
}

}  // namespace

const CodeToken* ConvertTokenReal(const uint8_t* token) {
    RealSlots& s = TheRealSlots();
    // Steps on before writing, so the slot handed out last is the one overwritten latest; after
    // index 15 it returns to 0.
    s.current = int16_t((s.current + 1) % kRealSlotCount);
    CodeToken& slot = s.slots[s.current];
    // The slot is reused, so it is cleared before the 4 leading bytes and the 8-byte double are
    // put in.
    slot = CodeToken{};
    std::memcpy(slot.bytes, token, kTokOffValue);
    double value = 0;
    Extended80ToDouble(token + kTokOffValue, &value);
    slot.SetReal(value);
    return &slot;
}

}  // namespace lang
