// Tokenized code: every method line, formula and expression is kept as a
// code handle, a 16-byte header followed by variable-length tokens. This file
// fixes the layout of the block and of each token kind, and holds the
// routines that read tokens into a CodeToken record and append them. Code
// handles are also read from stored methods, so readers trust nothing in the
// block: a token that does not fit what the block holds reads as the end.
// Stored byte order is handled by engine/resources/TokenByteOrder.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/Memory.h"

namespace lang {

// A Handle of the toolbox layer holding a code block.
using CodeHandle = Handle;

// --- the code block
constexpr int32_t kCodeHeaderSize = 16;
constexpr int32_t kCodeOffCapacity = 0;   // u16: allocated size while the parser appends, else 0
constexpr int32_t kCodeOffUsed = 2;       // i16: bytes of tokens from offset 16
constexpr int32_t kCodeOffTrueNext = 4;   // u16: line lists: next line after a true condition
constexpr int32_t kCodeOffCondition = 6;  // u8: line lists: 1 for a condition line
constexpr int32_t kCodeOffReserved = 7;   // 9 bytes the token routines leave alone
constexpr int32_t kCodeReservedSize = 9;
static_assert(kCodeOffReserved + kCodeReservedSize == kCodeHeaderSize);
// A finished block is header + used + this many bytes.
constexpr int32_t kCodeTrailerSize = 4;
// Appending sizes the block to used + token + this much.
constexpr int32_t kCodeAppendSlack = kCodeHeaderSize + kCodeTrailerSize;
// `used` of a block that holds compiled code; the readers see it as empty.
constexpr int16_t kCompiledCodeUsed = -1;
constexpr int32_t kMaxCodeBytes = 32767;
constexpr int32_t kCodeGrowStep = 1024;
constexpr int32_t kSmallCodeBlockSize = 24;

// --- token kinds
enum TokenKind : uint8_t {
    tkOperator = 0,
    tkCommand = 1,
    tkConstant = 2,
    tkField = 3,
    tkOpenParen = 4,
    tkCloseParen = 5,
    tkSeparator = 6,
    tkAssign = 7,
    tkEnd = 8,
    tkProcessVariable = 9,
    tkNeverWritten = 10,  // reads as the end token
    tkMethodCall = 11,
    tkByName = 12,
    tkParameter = 13,
    tkWhile = 14,
    tkEndWhile = 15,
    tkIf = 16,
    tkElse = 17,
    tkEndIf = 18,
    tkCaseOf = 19,
    tkCaseBranch = 20,
    tkEndCase = 21,
    tkPluginCommand = 22,
    tkComment = 23,
    tkOpenElement = 24,
    tkCloseElement = 25,
    tkLocalVariable = 26,
    tkUnresolved = 27,
    tkPointer = 28,
    tkFor = 29,
    tkEndFor = 30,
    tkRepeat = 31,
    tkUntil = 32,
    tkOpenCharRef = 33,
    tkCloseCharRef = 34,
    tkInterprocessVariable = 35,
    tkConstantName = 36,
};

// A token that starts an operand of an expression.
inline bool IsOperandToken(uint8_t kind) {
    switch (kind) {
        case tkConstant:
        case tkConstantName:
        case tkOpenParen:
        case tkField:
        case tkProcessVariable:
        case tkLocalVariable:
        case tkInterprocessVariable:
        case tkByName:
        case tkParameter:
        case tkPointer:
        case tkCommand:
        case tkPluginCommand:
        case tkMethodCall: return true;
        default: return false;
    }
}
constexpr uint8_t kLastTokenKind = tkConstantName;

// Operator numbers of tkOperator.
enum OperatorNumber : uint8_t {
    kOpPlus = 0,
    kOpMinus = 1,
    kOpDivide = 2,
    kOpTimes = 3,
    kOpLess = 4,
    kOpGreater = 5,
    kOpEqual = 6,
    kOpNotEqual = 7,
    kOpAnd = 8,
    kOpOr = 9,
    kOpPower = 10,
    kOpLessOrEqual = 11,
    kOpGreaterOrEqual = 12,
    kOpPlusMinus = 13,
    kOpTimesPlus = 14,
    kOpTimesDivide = 15,
    kOpBackslash = 16,
    kOpModulo = 17,
    kOpBitXor = 18,
    kOpTilde = 19,
    kOpShiftRight = 20,
    kOpShiftLeft = 21,
    kOpBitSet = 22,
    kOpBitClear = 23,
    kOpBitTest = 24,
};
constexpr uint8_t kLastOperator = kOpBitTest;

// --- the token record
constexpr int32_t kCodeTokenSize = 88;
constexpr int32_t kTokOffKind = 0;
constexpr int32_t kTokOffPayload = 2;
// Kind 0: operator number. Kind 1: command number (i16). Kind 13: parameter (i16).
constexpr int32_t kTokOffOperator = 2, kTokOffCommand = 2, kTokOffParameter = 2;
// Names (kinds 9, 11, 22, 26, 35, 36): Pascal string at 2.
constexpr int32_t kTokOffName = 2;
constexpr int32_t kMaxTokenName = 31;
// Texts (kinds 23 and 27, and text constants): Pascal string at 4.
constexpr int32_t kTokOffText = 4;
constexpr int32_t kMaxTokenText = 81;
// Kind 2: value kind at 2, the value at 4 (a real as a double in the record).
constexpr int32_t kTokOffValueKind = 2, kTokOffValue = 4;
// Kind 3: field, table, depth, then the sub-field numbers, outermost first.
constexpr int32_t kTokOffField = 2, kTokOffTable = 4, kTokOffDepth = 6, kTokOffSubFields = 8;
constexpr int16_t kMaxFieldDepth = 5;
// Kind 13: parameter numbers with a meaning of their own.
constexpr int16_t kBareParameter = 0, kIndirectParameter = -1;
// Encoded references (kinds 22 and 36): length 5 or 7, first character 2,
// then owner (id), 1-based index and, for 7, the plug-in list position.
constexpr uint8_t kEncodedReferenceMark = 2;
constexpr uint8_t kEncodedReferenceLength = 5, kEncodedReferenceLongLength = 7;
// Stored sizes of a real constant (10-byte extended) and its double in the record.
constexpr int32_t kStoredRealSize = 10;
constexpr int32_t kRealConstantTokenSize = 4 + kStoredRealSize;

// The record a token is read into and appended from. Numbers are in the
// machine's order; reach them through the accessors (the record has no
// alignment of its own).
struct CodeToken {
    uint8_t bytes[kCodeTokenSize] = {};

    uint8_t Kind() const { return bytes[kTokOffKind]; }
    void SetKind(uint8_t kind) { bytes[kTokOffKind] = kind; }
    uint8_t Byte(int32_t offset) const { return bytes[offset]; }
    void SetByte(int32_t offset, uint8_t value) { bytes[offset] = value; }
    int16_t Word(int32_t offset) const { return Get<int16_t>(offset); }
    void SetWord(int32_t offset, int16_t value) { Put(offset, value); }
    int32_t Long(int32_t offset) const { return Get<int32_t>(offset); }
    void SetLong(int32_t offset, int32_t value) { Put(offset, value); }
    int64_t Long8(int32_t offset) const { return Get<int64_t>(offset); }
    void SetLong8(int32_t offset, int64_t value) { Put(offset, value); }
    double Real(int32_t offset = kTokOffValue) const { return Get<double>(offset); }
    void SetReal(double value, int32_t offset = kTokOffValue) { Put(offset, value); }
    // The Pascal string at offset (kTokOffName or kTokOffText).
    const uint8_t* PString(int32_t offset) const { return bytes + offset; }
    // Stores a Pascal string at offset, cut to maxLength characters.
    void SetPString(int32_t offset, const uint8_t* pstring, int32_t maxLength);

private:
    template <typename T>
    T Get(int32_t offset) const {
        T v;
        std::memcpy(&v, bytes + offset, sizeof v);
        return v;
    }
    template <typename T>
    void Put(int32_t offset, T v) {
        std::memcpy(bytes + offset, &v, sizeof v);
    }
};
static_assert(sizeof(CodeToken) == kCodeTokenSize);

// --- building token records
CodeToken MakeKindToken(uint8_t kind);  // kinds without payload
CodeToken MakeOperatorToken(uint8_t op);
CodeToken MakeCommandToken(int16_t command);
CodeToken MakeParameterToken(int16_t parameter);
// kinds 9, 11, 22, 26, 35, 36; the name is cut to 31 characters.
CodeToken MakeNameToken(uint8_t kind, const uint8_t* pname);
// kinds 23 and 27; the text is cut to 81 characters.
CodeToken MakeTextToken(uint8_t kind, const uint8_t* ptext);
// Kind 22 or 36 with an encoded reference; position < 0 gives the 5-byte form.
CodeToken MakeEncodedReferenceToken(uint8_t kind, int16_t owner, int16_t index, int16_t position = -1);
CodeToken MakeTextConstant(const uint8_t* ptext);
CodeToken MakeRealConstant(double value);
CodeToken MakeLongConstant(int32_t value);
CodeToken MakeTimeConstant(int32_t seconds);
CodeToken MakeInt64Constant(int64_t value);
// The three words of the engine's date record, in its order.
CodeToken MakeDateConstant(int16_t first, int16_t second, int16_t third);
// depth is cut to 0..5; subFields holds depth numbers (may be null for 0).
CodeToken MakeFieldToken(int16_t field, int16_t table, int16_t depth, const int16_t* subFields);

// True when the name payload at offset 2 is an encoded reference; owner,
// index and position (-1 for the 5-byte form) are given when asked for.
bool DecodeEncodedReference(const CodeToken& token, int16_t* owner, int16_t* index, int16_t* position);

// --- sizes
// Size a token occupies in a code block; -1 for an invalid kind, a length
// beyond its kind's limit, an unknown constant kind or a bad field depth.
// `token` points at the token's first byte in the block; `available` bytes
// may be looked at (the size needs up to the first eight).
int32_t StoredTokenSize(const uint8_t* token, int32_t available);
// Size the record's token will occupy when appended; -1 when it is not a
// token that may be written.
int32_t AppendedTokenSize(const CodeToken& token);

// --- the block
// Bytes of tokens the block holds for the readers: 0 for compiled code, a
// missing or too small block; never more than the block holds.
int16_t CodeUsedBytes(CodeHandle code);
// A 24-byte block with used 0 (0 without memory).
CodeHandle NewCodeHandle();
// The parser's block: 1,024 bytes (24 when that fails), capacity its size.
CodeHandle NewGrowingCodeHandle();
// Ends appending: the block is trimmed to used + 20 and capacity set to 0.
void FinishGrowingCode(CodeHandle code);
// A block kept to be written again: emptied as NewGrowingCodeHandle makes
// one, its size the capacity; false (block untouched) for a block too small
// to be one.
bool RestartGrowingCode(CodeHandle code);
// Ends appending to such a block without trimming it: the trailer cleared
// and capacity set to 0, as FinishGrowingCode leaves a block.
void FinishKeptCode(CodeHandle code);

// --- reading
// Copies the token at offset into `token` and advances offset by its size.
// At or past the end (and for a token that does not fit the block) the kind
// is 8 and offset does not move, or moves to the end for a damaged token;
// an invalid kind reads as 8 and advances by 2.
void ReadCodeToken(CodeHandle code, CodeToken& token, int16_t& offset);
// The same walk without copying: a pointer into the block (valid while it
// does not move), a rotating slot for real constants, or an end token that
// lives outside every block.
const uint8_t* PeekCodeToken(CodeHandle code, int16_t& offset);
// Reads a token of the previous version's layout.
void ReadOldCodeToken(CodeHandle code, CodeToken& token, int16_t& offset);
// The bytes ReadOldCodeToken moves past for the token at `token` when it
// reads it as a token; -1 where it reads the end instead (an invalid kind,
// a kind the previous version did not have, or a token that does not fit
// the `available` bytes).
int32_t OldCodeTokenSize(const uint8_t* token, int32_t available);
// A token area of the previous version's layout in the current one, as
// ReadOldCodeToken and AppendCodeToken make it a token at a time up to the
// first end, written to `out`; the bytes written, or -1 when a token may
// not be written or the code would pass 32,767 bytes (or `out`'s size).
int32_t ConvertOldCodeTokens(std::span<const uint8_t> area, std::span<uint8_t> out);

// --- appending
// Appends the token; answers 0 or the error (memory error, paramErr for a
// token that may not be written or code that would exceed 32,767 bytes).
// Sets the last-toolbox-error word to the result.
int16_t AppendCodeToken(CodeHandle code, const CodeToken& token);
// The parser's variant: grows in steps of 1,024 bytes tracked in capacity;
// a token that cannot be added is dropped (false).
bool AppendCodeTokenGrowing(CodeHandle code, const CodeToken& token);

// --- reals of peeked tokens
constexpr int32_t kRealSlotCount = 16;
// The slot holds the token's first four bytes and its real as a double at
// offset 4; it stays valid for the next 15 conversions. `token` points at a
// real constant in a code block (14 bytes).
const CodeToken* ConvertTokenReal(const uint8_t* token);

// Three-way comparison (-1, 0, 1) of two Pascal strings by the engine's
// text comparison without its name mode; sorts the method name table.
int CompareNamesForSort(const uint8_t* a, const uint8_t* b);

}  // namespace lang
