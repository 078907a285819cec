// The two stored forms of the commands' parameter syntax: 'SYNT' 0, which the
// argument parser walks (an offset table, then one entry of 12-byte nodes per
// command number, in the resource file's byte order), and 'GRAM' 1, the
// compiler's byte-indexed second form that also records each command's result
// kind (host order, no reader). Also the kind codes of the characters of the
// syntax text, in the Mac Roman set.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/toolbox/FourCharCode.h"

namespace syntax {

inline constexpr uint32_t kSyntaxType = mac::FourCharCode("SYNT");
inline constexpr uint32_t kGrammarType = mac::FourCharCode("GRAM");
inline constexpr int16_t kSyntaxId = 0;
inline constexpr int16_t kGrammarId = 1;

// Node links: none (end of the syntax, no alternative) and a group target
// that was never set.
inline constexpr uint16_t kNoNode = 0xFFFF;
inline constexpr uint16_t kUnsetTarget = 0xAAAA;
inline constexpr uint8_t kNoGrammarNode = 255;

// Group roles of a node.
inline constexpr uint8_t kRolePlain = 0;
inline constexpr uint8_t kRoleRepeatFirst = 1;
inline constexpr uint8_t kRoleRepeatLast = 2;
inline constexpr uint8_t kRoleRepeatOnly = 3;

// Limits of the text and of the formats.
inline constexpr int32_t kMaxLineLength = 255;
inline constexpr int32_t kMaxLines = 996;
inline constexpr int32_t kMaxDepth = 10;
inline constexpr int32_t kMaxGrammarNodes = 254;
inline constexpr uint8_t kHighestSyntaxKind = 31;

// Characters of the text with a meaning of their own.
inline constexpr uint8_t kOptionalMark = '\'';
inline constexpr uint8_t kNoSeparatorMark = 0xA1;  // °

// 'SYNT': commandCount (u32), entryOffset (u32 x N), the entries.
inline constexpr size_t kSyntaxHeaderSize = 4;
struct SyntaxEntryHeader {
    uint16_t nodeCount;
    uint16_t busyCount;  // raised by the argument parser while it parses a call
};
static_assert(sizeof(SyntaxEntryHeader) == 4);
static_assert(offsetof(SyntaxEntryHeader, busyCount) == 2);

struct SyntaxNode {
    uint8_t kind;
    uint8_t reserved1;
    uint16_t alternative;  // node tried when this one does not match
    uint8_t optional;
    uint8_t groupRole;
    uint8_t needsSeparator;
    uint8_t reserved7;
    uint16_t next;         // node after a match
    uint16_t groupTarget;  // loop back (last node) or the node after the group (first node)
};
static_assert(sizeof(SyntaxNode) == 12);
static_assert(offsetof(SyntaxNode, alternative) == 2);
static_assert(offsetof(SyntaxNode, optional) == 4);
static_assert(offsetof(SyntaxNode, groupRole) == 5);
static_assert(offsetof(SyntaxNode, needsSeparator) == 6);
static_assert(offsetof(SyntaxNode, next) == 8);
static_assert(offsetof(SyntaxNode, groupTarget) == 10);

// 'GRAM': a 0 byte, a byte without meaning, entryCount (u16), then the entries
// back to back.
struct GrammarHeader {
    uint8_t zero;
    uint8_t unused;
    uint16_t entryCount;
};
static_assert(sizeof(GrammarHeader) == 4);

inline constexpr uint16_t kDefaultResultKind = 2;
inline constexpr uint16_t kAlphaResultKind = 13;
inline constexpr uint16_t kLongResultKind = 4;  // "L<"

struct GrammarEntryHeader {
    uint16_t nodeCount;
    uint16_t resultKind;
    uint16_t resultLength;  // declared length of an alpha result
};
static_assert(sizeof(GrammarEntryHeader) == 6);

// Flags of a 'GRAM' node.
inline constexpr uint8_t kGrammarOptional = 0x80;
inline constexpr uint8_t kGrammarNeedsSeparator = 0x40;
inline constexpr uint8_t kGrammarMustFollow = 0x20;
inline constexpr uint8_t kGrammarRepeatStart = 0x10;
inline constexpr uint8_t kGrammarRoleMask = 0x03;

struct GrammarNode {
    uint16_t kind;
    uint8_t alternative;
    uint8_t next;
    uint16_t groupTarget;
    uint8_t flags;
    uint8_t reserved;
};
static_assert(sizeof(GrammarNode) == 8);
static_assert(offsetof(GrammarNode, alternative) == 2);
static_assert(offsetof(GrammarNode, next) == 3);
static_assert(offsetof(GrammarNode, groupTarget) == 4);
static_assert(offsetof(GrammarNode, flags) == 6);

inline constexpr uint16_t kGrammarEndKind = 34;  // X

// Kind code of a syntax character; -1 when it has none.
int16_t SyntaxKindOf(uint8_t c);
// 'GRAM' kind code of a character (0 when it has none).
uint16_t GrammarKindOf(uint8_t c);

}  // namespace syntax
