// The syntax compiler: line reader, character scanner, the recursive node
// builder shared by both resources, and the two writers.
#include "language/dispatch/SyntaxCompiler.h"

#include <cstring>
#include <utility>

#include "platform/toolbox/HandleLock.h"
#include "toolbox/resources/VResourceFile.h"
#include "toolbox/streams/VStream.h"

namespace syntax {

// Maps a parameter letter to its kind number in a 'SYNT' node. Bytes above 0x7F are Mac Roman
// codes. An unlisted letter gives -1, which BuildNodes turns into 1 for the first parameter of a
// repeat and 0 elsewhere, so outside a repeat it ends up equal to 'X'.
int16_t SyntaxKindOf(uint8_t c) {
    switch (c) {
        case 'X': return 0;
        case 'L':
        case 'l': return 1;
        case 'R': return 2;
        case 'a': return 3;
        case 'A': return 4;
        case 'D': return 5;
        case 'B': return 6;
        case 'T': return 7;
        case 'U': return 8;
        case 'e': return 9;
        case 'E': return 10;
        case 'V': return 11;
        case 'C': return 12;
        case 'Y': return 13;
        case 'F': return 14;
        case 'f': return 15;
        case '$': return 16;
        case 'W': return 17;
        case 'y': return 18;
        case 'v': return 19;
        case '*': return 20;
        case '>': return 21;
        case '<': return 22;
        case 0xB3: return 23;  // ≥
        case 0xB2: return 24;  // ≤
        case '#': return 25;
        case '&': return 26;
        case '!': return 27;
        case '=': return 28;
        case 0xB1: return 29;  // ±
        case 0xC7: return 30;  // «
        case 'Z': return 31;
        default: return -1;
    }
}

// The same letters numbered for 'GRAM'. The two numberings are independent: 'L' and 'l' share kind
// 1 in SyntaxKindOf but are 6 and 4 here, and 'S' and 'u' are known here alone. An unlisted letter
// gives 0 and raises no fault.
uint16_t GrammarKindOf(uint8_t c) {
    switch (c) {
        case 0xB1: return 48;
        case 0xB2: return 43;
        case 0xB3: return 42;
        case 0xC7: return 49;
        case '!': return 46;
        case '#': return 44;
        case '$':
        case 'V':
        case 'v': return 37;
        case '&': return 45;
        case '*': return 39;
        case '<': return 41;
        case '=': return 47;
        case '>': return 40;
        case 'A': return 11;
        case 'B': return 10;
        case 'C': return 21;
        case 'D': return 15;
        case 'E':
        case 'e': return 36;
        case 'F':
        case 'f': return 23;
        case 'L': return 6;
        case 'R': return 3;
        case 'S':
        case 'a': return 14;
        case 'T': return 8;
        case 'U': return 17;
        case 'W': return 32;
        case 'X': return 34;
        case 'Y':
        case 'y': return 38;
        case 'Z': return 50;
        case 'l': return 4;
        case 'u': return 33;
        default: return 0;
    }
}

namespace {

// Control characters count as blanks too: tabs, the line feed ReadLine leaves at the end of a
// line, and the byte 0. PeekChar relies on the last, since its answer 0 must mean the end of the
// text.
bool IsBlank(uint8_t c) { return c <= 0x20; }

// Position (1-based) of the first "//" of a Pascal line, 0 when none.
int32_t FindCommentStart(const uint8_t* line) {
    // Stops one short of the length byte, so that line[i + 1] is still a character of the line.
    for (int32_t i = 1; i < line[0]; ++i)
        if (line[i] == '/' && line[i + 1] == '/') return i;
    return 0;
}

// A block the compiler owns until it hands it over.
class SyntaxBlock {
public:
    explicit SyntaxBlock(Handle h) : fHandle(h) {}
    ~SyntaxBlock() {
        if (fHandle) mac::DisposeHandle(fHandle);
    }
    SyntaxBlock(const SyntaxBlock&) = delete;
    SyntaxBlock& operator=(const SyntaxBlock&) = delete;
    Handle Get() const { return fHandle; }
    // Hands the block to the caller. Clearing fHandle keeps the destructor from disposing of a
    // block that now belongs to someone else.
    Handle Release() {
        const Handle h = fHandle;
        fHandle = 0;
        return h;
    }

private:
    Handle fHandle;
};

// Frees the entry blocks a compilation holds.
struct SyntaxEntryBlocks {
    std::vector<Handle> blocks;
    SyntaxEntryBlocks() = default;
    SyntaxEntryBlocks(const SyntaxEntryBlocks&) = delete;
    SyntaxEntryBlocks& operator=(const SyntaxEntryBlocks&) = delete;
    ~SyntaxEntryBlocks() {
        for (Handle h : blocks) mac::DisposeHandle(h);
    }
};

// Takes over h and disposes of it whether or not the write succeeds, so callers must not use the
// block afterwards. An answer from AddData other than the id asked for counts as a write error.
int16_t WriteResource(VResourceFile& file, uint32_t type, int16_t id, const VString* name, Handle h) {
    int16_t answer = kSyntaxWriteError;
    {
        // The lock has its own scope so that it ends before the block is disposed of.
        mac::HandleLock lock(h);
        if (file.AddData(type, id, name, mac::HandleData(h), uint32_t(mac::GetHandleSize(h))) == id) answer = kSyntaxOk;
    }
    mac::DisposeHandle(h);
    return answer;
}

}  // namespace

// Extracts the command name as a Pascal string; nameOut needs room for the length byte and up to
// 255 characters. The name ends before the first colon or comment. With "a80<Name:X" the digits
// stand at 2 and 3 and "<" at 4, so start becomes 5, end is 8 and the result is "Name". A blank or
// comment line gives an empty string.
void CommandNameOfLine(const uint8_t* line, uint8_t* nameOut) {
    nameOut[0] = 0;
    int32_t end = line[0];
    const int32_t comment = FindCommentStart(line);
    if (comment) end = comment - 1;
    for (int32_t i = 1; i <= end; ++i)
        if (line[i] == ':') {
            end = i - 1;
            break;
        }
    int32_t start = 1;
    while (start <= end && IsBlank(line[start])) ++start;
    // The result prefix: "K<" or "a", one or two digits, "<".
    int32_t p = start + 1;
    while (p <= end && IsBlank(line[p])) ++p;
    if (start <= end && line[start] == 'a') {
        int32_t q = p, digits = 0;
        while (q <= end && digits < 2 && line[q] >= '0' && line[q] <= '9') ++q, ++digits;
        // p moves on when "<" directly follows one or two digits. In "a123<Name" the scan stops at
        // the 3, p stays on the 1, and the whole text is kept as the name.
        if (digits > 0 && q <= end && line[q] == '<') p = q;
    }
    if (start <= end && p <= end && line[p] == '<') start = p + 1;
    while (start <= end && IsBlank(line[start])) ++start;
    while (end >= start && IsBlank(line[end])) --end;
    const int32_t n = end - start + 1;
    if (n <= 0) return;
    nameOut[0] = uint8_t(n);
    std::memcpy(nameOut + 1, line + start, size_t(n));
}

}  // namespace syntax

using namespace syntax;

// ---- VListSyntaxAnalyser

VListSyntaxAnalyser::VListSyntaxAnalyser(VStream& stream) : fStream(stream) { fStream.SetPos(0); }

VListSyntaxAnalyser::~VListSyntaxAnalyser() = default;

// A diagnostic that is not fatal, such as the one for an unfinished last line, does not stop a
// resource from being made.
bool VListSyntaxAnalyser::Failed() const {
    for (const SyntaxDiagnostic& d : fDiagnostics)
        if (d.fatal) return true;
    return false;
}

// Stamps the message with the line read last, so a fault has to be reported before the next
// ReadLine.
void VListSyntaxAnalyser::Report(bool fatal, std::string message) {
    fDiagnostics.push_back(SyntaxDiagnostic{fLineNumber, fatal, std::move(message)});
}

// Reads one line into the Pascal string fLine. A carriage return, a line feed or the pair ends it;
// the line feed is stored, the carriage return is not. At the end of the stream fEnd is set and
// whatever was read is dropped, because both Compile loops test AtEnd before they use the line.
void VListSyntaxAnalyser::ReadLine() {
    int32_t n = 0;
    bool any = false;
    fLineTooLong = false;
    for (;;) {
        uint8_t c = 0;
        if (fStream.ReadByte(&c) != 0) {
            fEnd = true;
            break;
        }
        // The line feed of a carriage return and line feed pair ends no
        // second line.
        if (fAfterReturn) {
            // The flag lives on between calls: the return ended the previous line, and its line
            // feed turns up as the first byte of this one. Skipping it before "any" is set also
            // means that a text ending in the pair gives no warning about an unfinished line.
            fAfterReturn = false;
            if (c == '\n') continue;
        }
        any = true;
        if (c == '\r') {
            fAfterReturn = true;
            break;
        }
        if (n < kMaxLineLength)
            fLine[++n] = c;
        else
            fLineTooLong = true;
        if (c == '\n') break;
    }
    fLine[0] = uint8_t(n);
    ++fLineNumber;
    fCursor = 1;
    fLineEnd = n;
    if (fEnd && any) Report(false, "the last line has no line break and is not compiled");
}

uint8_t VListSyntaxAnalyser::PeekChar() {
    while (fCursor <= fLineEnd && IsBlank(fLine[fCursor])) ++fCursor;
    return fCursor <= fLineEnd ? fLine[fCursor] : 0;
}

// At the end of the range the cursor stays put, so further calls keep answering 0.
uint8_t VListSyntaxAnalyser::NextChar() {
    const uint8_t c = PeekChar();
    if (c) ++fCursor;
    return c;
}

// Must run before the colons are looked for, or a colon inside a comment would be taken as a
// divider.
void VListSyntaxAnalyser::CutComment() {
    const int32_t comment = FindCommentStart(fLine);
    if (comment) fLine[0] = uint8_t(comment - 1);
    if (fLineEnd > fLine[0]) fLineEnd = fLine[0];
}

int32_t VListSyntaxAnalyser::FindColon(int32_t from) const {
    for (int32_t i = from; i <= fLine[0]; ++i)
        if (fLine[i] == ':') return i;
    return 0;
}

int32_t VListSyntaxAnalyser::FindLastColon() const {
    for (int32_t i = fLine[0]; i >= 1; --i)
        if (fLine[i] == ':') return i;
    return 0;
}

// Sets the range that PeekChar and NextChar scan. A cursor beyond the end makes it empty, and
// BuildLine then succeeds with no nodes.
void VListSyntaxAnalyser::BeginLine(int32_t cursor, int32_t end) {
    fCursor = cursor;
    fLineEnd = end;
}

// The two faults need different handling: a line that is too long is skipped and reading goes on,
// while too many lines ends the loop. The callers tell them apart by testing fLineNumber again,
// and leaving the loop keeps the second message from repeating for the lines that follow.
bool VListSyntaxAnalyser::CheckLine() {
    if (fLineNumber > kMaxLines) {
        Report(true, "more than 996 lines: the commands beyond cannot be compiled");
        return false;
    }
    if (fLineTooLong) {
        Report(true, "the line is longer than 255 characters");
        return false;
    }
    return true;
}

// Builds the nodes of the range set by BeginLine, in the numbering of 'GRAM' or 'SYNT'. All state
// of the line before is reset first. An empty range is no fault: it yields an entry with no nodes,
// so blank lines keep their place and entry k belongs to line k.
bool VListSyntaxAnalyser::BuildLine(bool grammar) {
    fGrammar = grammar;
    fLineFailed = false;
    fDepth = 0;
    fNodeCount = 0;
    fBrackets.clear();
    fGroupStart[0] = true;
    fAlternative[0] = kNoNode;
    fGroupResult[0] = kNoNode;
    uint16_t out = kNoNode;
    BuildNodes(&out, true, false);
    if (!fLineFailed && !fBrackets.empty()) Fail(std::string("the bracket \"") + fBrackets.back() + "\" is not closed");
    return !fLineFailed;
}

// Keeps the first fault of a line. The checks made while the recursion unwinds may fail as a
// consequence of it, and their messages would mislead.
void VListSyntaxAnalyser::Fail(std::string message) {
    if (fLineFailed) return;
    fLineFailed = true;
    Report(true, std::move(message));
}

bool VListSyntaxAnalyser::NewNode(int32_t* index) {
    // Nodes are numbered from 1 and slot 0 is unused, hence the size less one. GrammarLink narrows
    // links to a byte, so a larger kMaxGrammarNodes must still fit there and stay clear of
    // kNoGrammarNode.
    const int32_t limit = fGrammar ? kMaxGrammarNodes : int32_t(std::size(fNodes)) - 1;
    if (fNodeCount >= limit) {
        Fail("the line has more parameters than an entry can hold");
        return false;
    }
    *index = ++fNodeCount;
    // The array is reused for the next line, so old links must be wiped.
    fNodes[size_t(*index)] = BuildNode{};
    return true;
}

void VListSyntaxAnalyser::BuildAfterSeparator(uint16_t* out, bool atGroupStart, int32_t before) {
    BuildNodes(out, atGroupStart, false);
    // A separator must lead to a parameter: a link to a node that was never
    // made would point past the entry.
    if (fNodeCount == before) Fail("a separator is not followed by a parameter");
}

// Reads one element (a parameter or a bracket) and recurses for the rest of the line. Nodes are
// numbered in text order on the way in and linked on the way out. "out" receives the node that
// follows the element, which lets alternatives share one continuation: in "L|R;B" R has next 3,
// and L gets next 3 as well, with alternative 2. In "(L;R)|B" L gets next 2 and alternative 3, and
// R has no next.
void VListSyntaxAnalyser::BuildNodes(uint16_t* out, bool atGroupStart, bool inRepeat) {
    if (fLineFailed) return;
    const int32_t s = fNodeCount;
    const uint8_t c = NextChar();
    if (c == 0) return;

    if (c == '(' || c == '{') {
        if (fDepth >= kMaxDepth) {
            Fail("groups are nested deeper than 10");
            return;
        }
        // Remembers whether the group itself stands first in its surroundings, because an
        // alternative after the closing bracket takes over that position.
        fGroupStart[fDepth] = atGroupStart;
        ++fDepth;
        fBrackets.push_back(char(c));
        fGroupStart[fDepth] = true;
        fGroupFirst[fDepth] = uint16_t(s + 1);
        fAlternative[fDepth] = kNoNode;
        fGroupResult[fDepth] = kNoNode;
        uint16_t content = kNoNode;
        if (c == '{') {
            fRepeatStart[fDepth] = uint16_t(s + 1);
            BuildNodes(&content, true, true);
        } else {
            BuildNodes(&content, true, false);
        }
        *out = fGroupResult[fDepth];
        --fDepth;
        return;
    }

    if (c == ')' || c == '}') {
        if (fBrackets.empty()) {
            Fail(std::string("the bracket \"") + char(c) + "\" closes no group");
            return;
        }
        if ((c == ')') != (fBrackets.back() == '(')) {
            Fail(std::string("the bracket \"") + char(c) + "\" closes a group opened with \"" + fBrackets.back() +
                 "\"");
            return;
        }
        // The group's first node would have been s + 1, so a smaller count means nothing was made
        // since it opened. Without this test "last" would be a node from before the group, or the
        // unused slot 0.
        if (s < fGroupFirst[fDepth]) {
            Fail("a group holds no parameter");
            return;
        }
        fBrackets.pop_back();
        // The reference stays good through the recursion below, as NewNode fails at the limit and
        // does not grow the array.
        BuildNode& last = fNodes[size_t(s)];
        // The last parameter of a repeat points back to the first. This is read before the
        // recursion, since a later group at the same depth reuses the slot.
        if (c == '}') last.groupTarget = fRepeatStart[fDepth];
        const uint8_t c2 = PeekChar();
        uint16_t result = kNoNode;
        if (c2 == 0) {
            fAlternative[fDepth] = kNoNode;
        } else if (c2 == '|') {
            NextChar();
            // What follows the bracket belongs to the surrounding level, so the depth drops while
            // it is built. It is raised again afterwards because the call that opened the group
            // reads its result at the group's own depth and lowers the depth itself.
            --fDepth;
            BuildAfterSeparator(&result, fGroupStart[fDepth], s);
            ++fDepth;
            // Written after the recursion on purpose: in "(L)|(R)" the second group uses the same
            // slot and would overwrite it. Nodes are numbered in text order, so s + 1 is the first
            // one after the bar.
            fAlternative[fDepth] = uint16_t(s + 1);
        } else if (c2 == ';') {
            NextChar();
            --fDepth;
            uint16_t rest = kNoNode;
            BuildAfterSeparator(&rest, false, s);
            // The first node after the separator, even when a bracket comes next, because brackets
            // make no node of their own.
            result = uint16_t(s + 1);
            ++fDepth;
            fAlternative[fDepth] = kNoNode;
        } else if (c2 == ')' || c2 == '}') {
            --fDepth;
            BuildNodes(&result, atGroupStart, false);
            ++fDepth;
            // Brackets closing together: the outer one has just been handled, so its alternative
            // is known and passes to the inner group.
            fAlternative[fDepth] = fAlternative[fDepth - 1];
        } else {
            Fail(std::string("a group is followed by \"") + char(c2) + "\" without a separator");
            return;
        }
        if (fLineFailed) return;
        fGroupResult[fDepth] = result;
        last.next = result;
        if (c == '}') {
            // The first parameter of a repeat was marked when it was made. If it is also the last,
            // as in "{L}", it becomes the only one.
            if (last.groupRole == kRoleRepeatFirst) {
                last.groupRole = kRoleRepeatOnly;
            } else {
                last.groupRole = kRoleRepeatLast;
                fNodes[fRepeatStart[fDepth]].groupTarget = result;
            }
            fNodes[fRepeatStart[fDepth]].repeatStart = true;
        }
        *out = result;
        return;
    }

    int32_t i = 0;
    if (!NewNode(&i)) return;
    BuildNode& node = fNodes[size_t(i)];
    if (fGrammar) {
        node.kind = GrammarKindOf(c);
    } else {
        const int16_t kind = SyntaxKindOf(c);
        node.kind = kind >= 0 ? uint16_t(kind) : (inRepeat ? 1 : 0);
    }
    // The marks are read in this order. The other way round, the optional mark would be left over
    // and examined as the separator c2.
    if (PeekChar() == kOptionalMark) {
        NextChar();
        node.optional = 1;
    }
    if (PeekChar() == kNoSeparatorMark) {
        NextChar();
        node.needsSeparator = 0;
    }
    // Target and role must be set before the rest is built: the closing bracket, handled deeper in
    // the recursion, changes both, and setting them later would undo that.
    node.groupTarget = kUnsetTarget;
    node.groupRole = inRepeat ? kRoleRepeatFirst : kRolePlain;
    const uint8_t c2 = PeekChar();
    if (c2 == 0) {
        node.next = kNoNode;
        node.alternative = kNoNode;
        *out = kNoNode;
    } else if (c2 == '|') {
        NextChar();
        uint16_t t = kNoNode;
        // t is where the last alternative leads, not the alternative itself, which is node i + 1.
        BuildAfterSeparator(&t, atGroupStart, i);
        node.next = t;
        node.alternative = uint16_t(i + 1);
        *out = t;
    } else if (c2 == ';') {
        NextChar();
        uint16_t rest = kNoNode;
        BuildAfterSeparator(&rest, false, i);
        node.next = uint16_t(i + 1);
        // Only the first element of a group takes the group's alternative,
        // which the group's closing bracket has set by now.
        node.alternative = fDepth > 0 && atGroupStart ? fAlternative[fDepth] : kNoNode;
        *out = uint16_t(i + 1);
    } else if (c2 == ')' || c2 == '}') {
        uint16_t t = kNoNode;
        // The bracket was merely peeked at; this call reads it and answers with what follows the
        // group.
        BuildNodes(&t, atGroupStart, false);
        node.next = t;
        node.alternative = fDepth > 0 && atGroupStart ? fAlternative[fDepth] : kNoNode;
        *out = t;
    } else {
        Fail(std::string("the parameters \"") + char(c) + "\" and \"" + char(c2) + "\" have no separator between them");
    }
}

// ---- VMakeSYNT

VMakeSYNT::~VMakeSYNT() = default;

// Builds one block per line, then joins them: the entry count, a table of 4-byte offsets from the
// start of the block, and the entries. With entries of 20 and 30 bytes the offsets are
// kSyntaxHeaderSize + 8 and + 28. The caller owns the block; 0 means failure, with the reason in
// result.
Handle VMakeSYNT::Compile(int16_t* result) {
    *result = kSyntaxOk;
    SyntaxEntryBlocks entries;
    int64_t total = 0;
    for (;;) {
        ReadLine();
        if (AtEnd()) break;
        if (!CheckLine()) {
            if (fLineNumber > kMaxLines) break;
            continue;
        }
        CutComment();
        const int32_t colon = FindColon(1);
        const int32_t cursor = colon ? colon + 1 : fLine[0] + 1;
        // The parameters lie between the first colon and the second, or the end of the line. From
        // "Count:a;L:L;a" this compiler takes "a;L", while VMakeGRAM takes "L;a" after the last
        // colon. With no colon the range is empty.
        const int32_t second = FindColon(cursor);
        BeginLine(cursor, second ? second - 1 : fLine[0]);
        // Reading goes on after a bad line so that one run reports the faults of all lines. The
        // gap in the entries does no harm, since Failed then prevents a result.
        if (!BuildLine(false)) continue;
        const int32_t size = int32_t(sizeof(SyntaxEntryHeader) + sizeof(SyntaxNode) * size_t(NodeCount()));
        Handle entry = mac::NewHandleClear(size);
        if (!entry) {
            *result = kSyntaxMemoryError;
            return 0;
        }
        // From here the list owns the entry and frees it on all the returns below.
        entries.blocks.push_back(entry);
        uint8_t* data = mac::HandleData(entry);
        const SyntaxEntryHeader header{uint16_t(NodeCount()), 0};
        std::memcpy(data, &header, sizeof header);
        for (int32_t i = 1; i <= NodeCount(); ++i) {
            const BuildNode& b = Node(i);
            SyntaxNode n{};
            n.kind = uint8_t(b.kind);
            n.alternative = b.alternative;
            n.optional = b.optional;
            n.groupRole = b.groupRole;
            n.needsSeparator = b.needsSeparator;
            n.next = b.next;
            n.groupTarget = b.groupTarget;
            std::memcpy(data + sizeof header + sizeof n * size_t(i - 1), &n, sizeof n);
        }
        total += size;
    }
    if (Failed()) {
        *result = kSyntaxTextError;
        return 0;
    }
    const int64_t count = int64_t(entries.blocks.size());
    const int64_t size = int64_t(kSyntaxHeaderSize) + 4 * count + total;
    Handle block = mac::NewHandleClear(int32_t(size));
    if (!block) {
        *result = kSyntaxMemoryError;
        return 0;
    }
    uint8_t* data = mac::HandleData(block);
    const uint32_t n = uint32_t(count);
    std::memcpy(data, &n, 4);
    uint32_t offset = uint32_t(kSyntaxHeaderSize + 4 * count);
    for (size_t k = 0; k < entries.blocks.size(); ++k) {
        std::memcpy(data + kSyntaxHeaderSize + 4 * k, &offset, 4);
        const int32_t entrySize = mac::GetHandleSize(entries.blocks[k]);
        std::memcpy(data + offset, mac::HandleData(entries.blocks[k]), size_t(entrySize));
        offset += uint32_t(entrySize);
    }
    return block;
}

// A block of 0 means result holds the reason; otherwise WriteResource disposes of the block.
int16_t VMakeSYNT::Run(VResourceFile& file, const VString* name) {
    int16_t result = kSyntaxOk;
    Handle block = Compile(&result);
    if (!block) return result;
    return WriteResource(file, kSyntaxType, kSyntaxId, name, block);
}

// ---- VMakeGRAM

VMakeGRAM::~VMakeGRAM() = default;

// Reads what stands before "<" without moving the scanner. "a80<Name" gives the alpha kind with
// length 80. "a<Name" has no digits and gives GrammarKindOf('a'), 14, with length 0. 'L' takes
// kLongResultKind instead of its parameter kind 6. Without a "<" in the right place the defaults
// stay.
void VMakeGRAM::ReadResultPrefix(uint16_t* kind, uint16_t* length) const {
    *kind = kDefaultResultKind;
    *length = 0;
    int32_t p = 1;
    while (p <= fLine[0] && IsBlank(fLine[p])) ++p;
    if (p > fLine[0]) return;
    const uint8_t k = fLine[p];
    int32_t q = p + 1;
    while (q <= fLine[0] && IsBlank(fLine[q])) ++q;
    if (q > fLine[0]) return;
    if (k == 'a' && fLine[q] >= '0' && fLine[q] <= '9') {
        uint16_t number = 0;
        int32_t digits = 0;
        while (q <= fLine[0] && digits < 2 && fLine[q] >= '0' && fLine[q] <= '9') {
            number = uint16_t(number * 10 + (fLine[q] - '0'));
            ++q;
            ++digits;
        }
        if (q <= fLine[0] && fLine[q] == '<') {
            *kind = kAlphaResultKind;
            *length = number;
        }
        return;
    }
    if (fLine[q] != '<') return;
    *kind = k == 'L' ? kLongResultKind : GrammarKindOf(k);
}

// Tells whether a command may end at node j with no further parameter needed. Any number outside
// the entry counts as the end. An optional node can be passed over, and an alternative or repeat
// offers another way on. memo has one slot per node: -1 for unknown, 0 for no, 1 for yes.
bool VMakeGRAM::CanReachEnd(int32_t j, std::vector<int8_t>& memo) const {
    if (j < 1 || j > NodeCount()) return true;
    int8_t& known = memo[size_t(j)];
    if (known >= 0) return known != 0;
    // Links lead forward; one that loops back is taken as not reaching the end.
    known = 0;
    const BuildNode& n = Node(j);
    bool reaches = n.kind == kGrammarEndKind;
    if (!reaches && n.optional) reaches = CanReachEnd(n.next, memo);
    if (!reaches && n.alternative != kNoNode) reaches = CanReachEnd(n.alternative, memo);
    if (!reaches && n.groupRole == kRoleRepeatFirst) reaches = CanReachEnd(n.groupTarget, memo);
    if (!reaches && n.groupRole == kRoleRepeatOnly) reaches = CanReachEnd(n.next, memo);
    known = reaches ? 1 : 0;
    return reaches;
}

// Tells whether a command may stop after parameter i. In "L;R" with R required and not of the end
// kind, the answer for node 1 is no, and Compile sets kGrammarMustFollow on it; with R optional
// the answer is yes.
bool VMakeGRAM::CanEnd(int32_t i, std::vector<int8_t>& memo) const {
    const uint16_t n = Node(i).next;
    if (CanReachEnd(n, memo)) return true;
    const BuildNode& next = Node(n);  // a node: CanReachEnd answered true otherwise
    if (next.alternative != kNoNode && CanReachEnd(next.alternative, memo)) return true;
    return next.repeatStart && CanReachEnd(next.groupTarget, memo);
}

namespace {

// Links shrink to one byte here, so the 16-bit mark for no node has to become the grammar's own.
// Targets stay 16 bits wide and are otherwise copied as they are.
uint8_t GrammarLink(uint16_t link) { return link == kNoNode ? kNoGrammarNode : uint8_t(link); }
uint16_t GrammarTarget(uint16_t target) { return target == kNoNode ? kNoGrammarNode : target; }

}  // namespace

// Grows a single block line by line, unlike VMakeSYNT. There is no offset table: a reader finds
// the next entry from the node count in the current one's header. The caller owns the result; 0
// means failure.
Handle VMakeGRAM::Compile(int16_t* result) {
    *result = kSyntaxOk;
    // Starts with room for the header, which is filled in at the end when the number of entries is
    // known. Until Release, an early return frees the block.
    SyntaxBlock owned(mac::NewHandleClear(int32_t(sizeof(GrammarHeader))));
    const Handle block = owned.Get();
    if (!block) {
        *result = kSyntaxMemoryError;
        return 0;
    }
    uint16_t entryCount = 0;
    std::vector<int8_t> memo;
    for (;;) {
        ReadLine();
        if (AtEnd()) break;
        if (!CheckLine()) {
            if (fLineNumber > kMaxLines) break;
            continue;
        }
        CutComment();
        GrammarEntryHeader header{0, kDefaultResultKind, 0};
        ReadResultPrefix(&header.resultKind, &header.resultLength);
        const int32_t colon = FindLastColon();
        BeginLine(colon ? colon + 1 : fLine[0] + 1, fLine[0]);
        if (!BuildLine(true)) continue;
        ++entryCount;
        header.nodeCount = uint16_t(NodeCount());
        // Node numbers start again at 1 on the next line, so old answers must go.
        memo.assign(size_t(NodeCount()) + 1, -1);
        const int32_t entrySize = int32_t(sizeof header + sizeof(GrammarNode) * size_t(NodeCount()));
        const int32_t old = mac::GetHandleSize(block);
        mac::SetHandleSize(block, old + entrySize);
        if (mac::MemError() != mac::noErr) {
            *result = kSyntaxMemoryError;
            return 0;
        }
        // Taken after the resize, because growing may move the block's data.
        uint8_t* data = mac::HandleData(block) + old;
        std::memcpy(data, &header, sizeof header);
        for (int32_t i = 1; i <= NodeCount(); ++i) {
            const BuildNode& b = Node(i);
            GrammarNode n{};
            n.kind = b.kind;
            n.alternative = GrammarLink(b.alternative);
            n.next = GrammarLink(b.next);
            n.groupTarget = GrammarTarget(b.groupTarget);
            n.flags = uint8_t((b.optional ? kGrammarOptional : 0) | (b.needsSeparator ? kGrammarNeedsSeparator : 0) |
                              (b.repeatStart ? kGrammarRepeatStart : 0) | (b.groupRole & kGrammarRoleMask));
            // The last node is left out, as no parameter comes after it.
            if (i < NodeCount() && !CanEnd(i, memo)) n.flags |= kGrammarMustFollow;
            std::memcpy(data + sizeof header + sizeof n * size_t(i - 1), &n, sizeof n);
        }
    }
    if (Failed()) {
        *result = kSyntaxTextError;
        return 0;
    }
    GrammarHeader header{0, 0, entryCount};
    std::memcpy(mac::HandleData(block), &header, sizeof header);
    return owned.Release();
}

int16_t VMakeGRAM::Run(VResourceFile& file, const VString* name) {
    int16_t result = kSyntaxOk;
    Handle block = Compile(&result);
    if (!block) return result;
    return WriteResource(file, kGrammarType, kGrammarId, name, block);
}
