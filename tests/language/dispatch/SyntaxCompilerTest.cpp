// The syntax compiler over small texts: the graphs of 'SYNT' and 'GRAM', the
// result prefixes, the lines that take a number without nodes, and every
// fault that must fail the build naming its line.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "language/dispatch/SyntaxCompiler.h"
#include "language/dispatch/SyntaxFormat.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/resources/VMemResFile.h"
#include "toolbox/streams/VPtrStream.h"

namespace {

using namespace syntax;

// Compiles short syntax texts held in memory and reads the resulting bytes back to compare them
// field by field. One template helper runs either maker over a text and hands back plain values,
// so the tests that use it own no handle. The reading helpers find 'SYNT' entries through the
// offset table at the front, but reach 'GRAM' entries by walking over the ones before. They check
// no bounds, which is why the result code and the counts are asserted before nodes are read. Other
// tests run the makers into a resource file in memory, let allocations fail and extract command
// names.
struct CompiledText {
    std::vector<uint8_t> bytes;
    int16_t result = kSyntaxOk;
    std::vector<SyntaxDiagnostic> diagnostics;
};

// Works for both makers, since it needs only a constructor from a stream, Compile and Diagnostics.
// The handle's bytes are copied out and the handle is disposed here. When Compile answers no
// handle, bytes stays empty, and the fault and memory tests rely on that to see that nothing came
// out.
template <typename Maker>
CompiledText CompileSyntaxText(const std::string& text) {
    CompiledText out;
    VPtrStream stream(text.data(), int32_t(text.size()));
    stream.OpenReading();
    Maker maker(stream);
    Handle h = maker.Compile(&out.result);
    out.diagnostics = maker.Diagnostics();
    if (h) {
        out.bytes.assign(mac::HandleData(h), mac::HandleData(h) + mac::GetHandleSize(h));
        mac::DisposeHandle(h);
    }
    return out;
}

// Reads a value in the machine's own byte order. The copy avoids reading through a misaligned
// pointer; the caller must make sure that four bytes exist at the offset.
uint32_t SyntU32(const std::vector<uint8_t>& b, size_t at) {
    uint32_t v;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// Word 0 of 'SYNT' is the entry count and word k is the offset of entry k, so command numbers
// start at 1. Command 0 would take the count for an offset.
SyntaxEntryHeader SyntEntry(const std::vector<uint8_t>& b, uint32_t command) {
    SyntaxEntryHeader h;
    std::memcpy(&h, b.data() + SyntU32(b, 4 * command), sizeof h);
    return h;
}

// Nodes are numbered from 1, 12 bytes each, behind a 4-byte entry header. With a single entry the
// count and one offset take 8 bytes, so node 1 lies at 12 and node 2 at 8 + 4 + 12 = 24.
SyntaxNode SyntNode(const std::vector<uint8_t>& b, uint32_t command, uint32_t node) {
    SyntaxNode n;
    std::memcpy(&n, b.data() + SyntU32(b, 4 * command) + 4 + 12 * (node - 1), sizeof n);
    return n;
}

// The entries of 'GRAM' lie back to back: the header of entry k and its nodes.
size_t GramEntryAt(const std::vector<uint8_t>& b, uint32_t entry) {
    // There is no offset table here, so the position is the sum of everything before it. If entry
    // 1 has two nodes, entry 2 starts at 4 + 6 + 2 * 8 = 26. A wrong nodeCount in one entry shifts
    // every later one.
    size_t p = sizeof(GrammarHeader);
    for (uint32_t k = 1; k < entry; ++k) {
        GrammarEntryHeader h;
        std::memcpy(&h, b.data() + p, sizeof h);
        p += sizeof h + sizeof(GrammarNode) * h.nodeCount;
    }
    return p;
}

GrammarEntryHeader GramEntry(const std::vector<uint8_t>& b, uint32_t entry) {
    GrammarEntryHeader h;
    std::memcpy(&h, b.data() + GramEntryAt(b, entry), sizeof h);
    return h;
}

// Node numbers start at 1 here too, but a node takes 8 bytes and follows the entry's own header.
GrammarNode GramNode(const std::vector<uint8_t>& b, uint32_t entry, uint32_t node) {
    GrammarNode n;
    std::memcpy(&n, b.data() + GramEntryAt(b, entry) + sizeof(GrammarEntryHeader) + 8 * (node - 1), sizeof n);
    return n;
}

// The member order is the order of the braces in the case table: {4, 0, 0, 1, 2, N, U} is kind 4,
// not optional, no group role, separator needed, next node 2, no alternative, group target unset.
// The reserved fields are left out because the test always expects 0 there.
struct ExpectedNode {
    uint8_t kind, optional, role, needsSeparator;
    uint16_t next, alternative, groupTarget;
};

// The syntax is only the part after the colon; the test puts "Name: " before it and a line feed
// behind it.
struct GraphCase {
    const char* syntax;
    std::vector<ExpectedNode> nodes;
};

// In "(A;B)|C" the alternative of the whole group hangs on its first node: A goes on to 2 or gives
// way to 3, while B has no next and so leaves the group. A repeat group marks its first node with
// role 1 and its last with role 2, whose target leads back to the first; a group of one node
// carries both as role 3.
TEST(SyntaxCompiler, GraphsOfTheSyntaxText) {
    // These two are not interchangeable. A node outside a repeat group keeps the unset target,
    // while the first of several nodes in a repeat group has its target set to no node.
    constexpr uint16_t N = kNoNode;
    constexpr uint16_t U = kUnsetTarget;
    const GraphCase cases[] = {
        {"A;B", {{4, 0, 0, 1, 2, N, U}, {6, 0, 0, 1, N, N, U}}},
        {"A|B", {{4, 0, 0, 1, N, 2, U}, {6, 0, 0, 1, N, N, U}}},
        {"(A;B)|C", {{4, 0, 0, 1, 2, 3, U}, {6, 0, 0, 1, N, N, U}, {12, 0, 0, 1, N, N, U}}},
        {"{A;B}", {{4, 0, 1, 1, 2, N, N}, {6, 0, 2, 1, N, N, 1}}},
        {"{A}", {{4, 0, 3, 1, N, N, 1}}},
        {"A'", {{4, 1, 0, 1, N, N, U}}},
        {"A\xA1", {{4, 0, 0, 0, N, N, U}}},
        {"A'\xA1", {{4, 1, 0, 0, N, N, U}}},
        // A character without a code: 0, or 1 when it opens a repeat group.
        {"q;{q}", {{0, 0, 0, 1, 2, N, U}, {1, 0, 3, 1, N, N, 2}}},
        // Blanks are ignored everywhere.
        {" A ; \t B ", {{4, 0, 0, 1, 2, N, U}, {6, 0, 0, 1, N, N, U}}},
    };
    for (const GraphCase& c : cases) {
        SCOPED_TRACE(c.syntax);
        const CompiledText t = CompileSyntaxText<VMakeSYNT>(std::string("Name: ") + c.syntax + "\n");
        ASSERT_EQ(t.result, kSyntaxOk);
        ASSERT_EQ(SyntU32(t.bytes, 0), 1u);
        ASSERT_EQ(SyntEntry(t.bytes, 1).nodeCount, c.nodes.size());
        EXPECT_EQ(SyntEntry(t.bytes, 1).busyCount, 0);
        // The expected nodes count from 0 and the compiled ones from 1, hence the i + 1 in the
        // trace and the look-up.
        for (size_t i = 0; i < c.nodes.size(); ++i) {
            SCOPED_TRACE(i + 1);
            const SyntaxNode n = SyntNode(t.bytes, 1, uint32_t(i + 1));
            const ExpectedNode& e = c.nodes[i];
            EXPECT_EQ(n.kind, e.kind);
            EXPECT_EQ(n.optional, e.optional);
            EXPECT_EQ(n.groupRole, e.role);
            EXPECT_EQ(n.needsSeparator, e.needsSeparator);
            EXPECT_EQ(n.next, e.next);
            EXPECT_EQ(n.alternative, e.alternative);
            EXPECT_EQ(n.groupTarget, e.groupTarget);
            EXPECT_EQ(n.reserved1, 0);
            EXPECT_EQ(n.reserved7, 0);
        }
    }
}

TEST(SyntaxCompiler, EveryLineTakesItsNumberAndEntriesLieBackToBack) {
    // An empty line, a comment-only line and a line without a colon have no
    // nodes; the second colon ends the 'SYNT' syntax.
    const CompiledText t =
        CompileSyntaxText<VMakeSYNT>("One: A\n\n// nothing\nNo colon\nTwo: A;B // and a comment\nThree: R: L;L\n");
    ASSERT_EQ(t.result, kSyntaxOk);
    ASSERT_EQ(SyntU32(t.bytes, 0), 6u);
    const uint16_t counts[] = {1, 0, 0, 0, 2, 1};
    // The first entry follows the count and six offsets, at 28. An entry without nodes still takes
    // its 4-byte header, so the offsets run 28, 44, 48, 52, 56, 84 and the data ends at 100.
    uint32_t expectedOffset = 4 + 4 * 6;
    for (uint32_t k = 1; k <= 6; ++k) {
        EXPECT_EQ(SyntU32(t.bytes, 4 * k), expectedOffset);
        EXPECT_EQ(SyntEntry(t.bytes, k).nodeCount, counts[k - 1]);
        expectedOffset += 4 + 12 * counts[k - 1];
    }
    EXPECT_EQ(t.bytes.size(), expectedOffset);
    EXPECT_EQ(SyntNode(t.bytes, 6, 1).kind, 2);  // R, before the second colon
    EXPECT_TRUE(t.diagnostics.empty());
}

TEST(SyntaxCompiler, ALastLineWithoutABreakIsDroppedAndReported) {
    for (const std::string ending : {"\n", "\r"}) {
        const CompiledText t = CompileSyntaxText<VMakeSYNT>("One: A" + ending + "Two: B");
        ASSERT_EQ(t.result, kSyntaxOk);
        EXPECT_EQ(SyntU32(t.bytes, 0), 1u);
        ASSERT_EQ(t.diagnostics.size(), 1u);
        EXPECT_FALSE(t.diagnostics[0].fatal);
        EXPECT_EQ(t.diagnostics[0].line, 2);
    }
    // A carriage return ends a line and is not part of it; a line feed
    // stays; the two together end one line.
    const CompiledText crlf = CompileSyntaxText<VMakeSYNT>("One: A\r\n");
    EXPECT_EQ(SyntU32(crlf.bytes, 0), 1u);
    EXPECT_TRUE(crlf.diagnostics.empty());
}

// The same text with each of the three line ends compiles to the same
// resources, and a fault is reported at the same line.
TEST(SyntaxCompiler, EveryLineEndCountsALineOnce) {
    const std::string lines[] = {"One: A; L'", "", "// nothing", "Two: {V | $}", "L<Three: R"};
    std::vector<std::vector<uint8_t>> synt, gram;
    for (const std::string ending : {"\n", "\r", "\r\n"}) {
        std::string text;
        for (const std::string& line : lines) text += line + ending;
        const CompiledText s = CompileSyntaxText<VMakeSYNT>(text);
        const CompiledText g = CompileSyntaxText<VMakeGRAM>(text);
        ASSERT_EQ(s.result, kSyntaxOk);
        ASSERT_EQ(g.result, kSyntaxOk);
        EXPECT_EQ(SyntU32(s.bytes, 0), 5u);
        EXPECT_TRUE(s.diagnostics.empty());
        synt.push_back(s.bytes);
        gram.push_back(g.bytes);
        // The five lines before it include an empty one and a comment, so the fault must be
        // reported at 6. Counting a carriage return and line feed as two lines would move it.
        const CompiledText bad = CompileSyntaxText<VMakeSYNT>(text + "Four: (A" + ending);
        EXPECT_EQ(bad.result, kSyntaxTextError);
        ASSERT_FALSE(bad.diagnostics.empty());
        EXPECT_EQ(bad.diagnostics[0].line, 6);
    }
    EXPECT_EQ(synt[1], synt[0]);
    EXPECT_EQ(synt[2], synt[0]);
    EXPECT_EQ(gram[1], gram[0]);
    EXPECT_EQ(gram[2], gram[0]);
}

// The text is a std::string because some cases are generated; the line counts from 1.
struct FaultCase {
    std::string text;
    int32_t line;
};

TEST(SyntaxCompiler, WhatTheFormatsCannotHoldFailsNamingTheLine) {
    // 7 characters, 250 blanks and the line feed make 258. Blanks have no meaning in the syntax
    // but still count towards the length.
    std::string longLine = "Long: A" + std::string(250, ' ') + "\n";
    std::string manyLines;
    for (int i = 0; i < kMaxLines + 1; ++i) manyLines += "C:\n";
    // Eleven nested brackets are one more than the limit test below compiles.
    const std::string deep = "D: " + std::string(11, '(') + "A" + std::string(11, ')') + "\n";
    const FaultCase cases[] = {
        {"Ok: A\nBad: A B\n", 2},   // parameters without a separator
        {"Ok: A\n" + longLine, 2},  // over 255 characters
        {manyLines, kMaxLines + 1},
        {deep, 1},
        {"P: A)\n", 1},
        {"P: (A\n", 1},
        {"P: (A}\n", 1},
        {"P: ()\n", 1},
        {"P: A;\n", 1},
        {"P: A|\n", 1},
        {"P: (A)B\n", 1},
        {"P: (A;B)C\n", 1},
    };
    for (const FaultCase& c : cases) {
        // Cut to 40 characters, as the text with too many lines would flood a failure message.
        SCOPED_TRACE(c.text.substr(0, 40));
        // Both makers must refuse the same texts at the same line, so a faulty text can't yield
        // one resource without the other.
        for (const bool grammar : {false, true}) {
            const CompiledText t =
                grammar ? CompileSyntaxText<VMakeGRAM>(c.text) : CompileSyntaxText<VMakeSYNT>(c.text);
            EXPECT_EQ(t.result, kSyntaxTextError);
            EXPECT_TRUE(t.bytes.empty());
            ASSERT_FALSE(t.diagnostics.empty());
            EXPECT_TRUE(t.diagnostics[0].fatal);
            EXPECT_EQ(t.diagnostics[0].line, c.line);
            EXPECT_FALSE(t.diagnostics[0].message.empty());
        }
    }
}

// Reaches the limits exactly, as the counterpart of the fault cases: kMaxLines lines, the last of
// them with ten nested brackets, and then a line of 4 + 250 + 1 = 255 characters.
TEST(SyntaxCompiler, TheLimitsThemselvesCompile) {
    std::string lines;
    for (int i = 0; i < kMaxLines - 1; ++i) lines += "C:\n";
    lines += "D: " + std::string(10, '(') + "A" + std::string(10, ')') + "\n";
    const CompiledText t = CompileSyntaxText<VMakeSYNT>(lines);
    ASSERT_EQ(t.result, kSyntaxOk);
    EXPECT_EQ(SyntU32(t.bytes, 0), uint32_t(kMaxLines));
    EXPECT_EQ(SyntEntry(t.bytes, kMaxLines).nodeCount, 1);
    const std::string full = "F: A" + std::string(250, ' ') + "\n";  // 255 with the line feed
    EXPECT_EQ(CompileSyntaxText<VMakeSYNT>(full).result, kSyntaxOk);
}

TEST(SyntaxCompiler, GrammarResultPrefixesAndNodes) {
    const CompiledText t =
        CompileSyntaxText<VMakeGRAM>("a12<Alpha: A\nL<Long:\nB<Bool: e\nPlain: L;R'\n\nTwo: X: A|B\n");
    ASSERT_EQ(t.result, kSyntaxOk);
    EXPECT_EQ(t.bytes[0], 0);
    uint16_t entries = 0;
    // The entry count of 'GRAM' is a 16-bit value at offset 2, unlike the 32-bit count at the
    // start of 'SYNT'.
    std::memcpy(&entries, t.bytes.data() + 2, 2);
    ASSERT_EQ(entries, 6);
    // What stands before "<" sets the result: "a12<" gives kind 13 with 12 as its length, "L<"
    // gives 4 and "B<" gives 10. A line without a prefix gets kind 2 and length 0.
    EXPECT_EQ(GramEntry(t.bytes, 1).resultKind, 13);
    EXPECT_EQ(GramEntry(t.bytes, 1).resultLength, 12);
    EXPECT_EQ(GramEntry(t.bytes, 2).resultKind, 4);
    EXPECT_EQ(GramEntry(t.bytes, 3).resultKind, 10);
    EXPECT_EQ(GramEntry(t.bytes, 4).resultKind, 2);
    EXPECT_EQ(GramEntry(t.bytes, 4).resultLength, 0);
    EXPECT_EQ(GramEntry(t.bytes, 5).nodeCount, 0);
    // L;R' : node 1 needs a separator; R may be left out, so L may end the list.
    const GrammarNode l = GramNode(t.bytes, 4, 1), r = GramNode(t.bytes, 4, 2);
    EXPECT_EQ(l.kind, 6);
    EXPECT_EQ(l.next, 2);
    EXPECT_EQ(l.alternative, kNoGrammarNode);
    EXPECT_EQ(l.groupTarget, kUnsetTarget);
    // The whole flags value is compared, so a kGrammarMustFollow set by mistake would fail here as
    // well.
    EXPECT_EQ(l.flags, kGrammarNeedsSeparator);
    EXPECT_EQ(r.kind, 3);
    EXPECT_EQ(r.next, kNoGrammarNode);
    EXPECT_EQ(r.flags, kGrammarOptional | kGrammarNeedsSeparator);
    // 'GRAM' reads after the last colon.
    ASSERT_EQ(GramEntry(t.bytes, 6).nodeCount, 2);
    // The kind numbers belong to their format: the same letter A is 11 here and 4 in 'SYNT'.
    EXPECT_EQ(GramNode(t.bytes, 6, 1).kind, 11);
    EXPECT_EQ(GramNode(t.bytes, 6, 1).alternative, 2);
}

TEST(SyntaxCompiler, GrammarMarksWhatMustFollowAndRepeatStarts) {
    const CompiledText t = CompileSyntaxText<VMakeGRAM>("M: A;B\nO: A;B'\nR: {A;B}\nE: A;X\n");
    ASSERT_EQ(t.result, kSyntaxOk);
    // A must be followed in "A;B" because B is required. In "A;B'" the list may stop after A, so
    // the flag stays clear.
    EXPECT_TRUE(GramNode(t.bytes, 1, 1).flags & kGrammarMustFollow);
    EXPECT_FALSE(GramNode(t.bytes, 1, 2).flags & kGrammarMustFollow);  // the last node never
    EXPECT_FALSE(GramNode(t.bytes, 2, 1).flags & kGrammarMustFollow);
    const GrammarNode first = GramNode(t.bytes, 3, 1), last = GramNode(t.bytes, 3, 2);
    // The role shares the flags with other bits and has to be masked out before it is compared.
    EXPECT_EQ(first.flags & kGrammarRoleMask, kRoleRepeatFirst);
    EXPECT_TRUE(first.flags & kGrammarRepeatStart);
    EXPECT_EQ(first.groupTarget, kNoGrammarNode);
    EXPECT_EQ(last.flags & kGrammarRoleMask, kRoleRepeatLast);
    EXPECT_EQ(last.groupTarget, 1);
    EXPECT_FALSE(GramNode(t.bytes, 4, 1).flags & kGrammarMustFollow);  // X ends the list
}

TEST(SyntaxCompiler, RunAddsTheResourcesToAFile) {
    const std::string text = "One: A;B\n";
    // The test owns this handle. The inner block destroys the file and both makers before the
    // handle is disposed.
    Handle store = mac::NewHandle(0);
    ASSERT_NE(store, 0u);
    {
        VMemResFile file(store, true);
        VPtrStream stream(text.data(), int32_t(text.size()));
        stream.OpenReading();
        VMakeSYNT synt(stream);
        EXPECT_EQ(synt.Run(file, nullptr), kSyntaxOk);
        VMakeGRAM gram(stream);  // reads the same text again from its start
        EXPECT_EQ(gram.Run(file, nullptr), kSyntaxOk);
        // For one line with two nodes 'SYNT' takes the count, one offset, an entry header and 2 *
        // 12 bytes, 36 in all. 'GRAM' takes its header, an entry header and 2 * 8 bytes, 26 in
        // all.
        EXPECT_EQ(file.GetSizeByID(kSyntaxType, kSyntaxId), 4u + 4u + 4u + 24u);
        EXPECT_EQ(file.GetSizeByID(kGrammarType, kGrammarId), 4u + 6u + 16u);
    }
    mac::DisposeHandle(store);
}

TEST(SyntaxCompiler, MemoryFailureAnswersAnErrorAndLeaksNothing) {
    const std::string text = "One: A;B\nTwo: L\nThree: R|T\n";
    // Each round makes a different allocation fail. A round may still succeed when its failure is
    // never reached, so both outcomes are accepted, but a memory error must come without bytes.
    for (int32_t n = 1; n <= 6; ++n) {
        SCOPED_TRACE(n);
        const int32_t before = mac::LiveHandleCount();
        {
            mac::ScopedAllocationFailure failure(n);
            const CompiledText s = CompileSyntaxText<VMakeSYNT>(text);
            EXPECT_TRUE(s.result == kSyntaxOk || (s.result == kSyntaxMemoryError && s.bytes.empty()));
        }
        {
            mac::ScopedAllocationFailure failure(n);
            const CompiledText g = CompileSyntaxText<VMakeGRAM>(text);
            EXPECT_TRUE(g.result == kSyntaxOk || (g.result == kSyntaxMemoryError && g.bytes.empty()));
        }
        // The helper disposes the handle it is given, so a difference here is a handle that a
        // maker kept after failing.
        EXPECT_EQ(mac::LiveHandleCount(), before);
    }
}

TEST(SyntaxCompiler, CommandNamesOfLines) {
    // A prefix is dropped only when it is well formed, so "a1 2<Two" stays whole. Outer blanks go
    // and inner ones stay. The comment is cut before the colon is looked for, so the colon in "//
    // note: x" doesn't count.
    const std::pair<const char*, const char*> cases[] = {
        {"True:\n", "True"},
        {"B<True: \n", "True"},
        {" a12<Alpha name : A\n", "Alpha name"},
        {"a1 2<Two: A\n", "a1 2<Two"},
        {"L<Random:\n", "Random"},
        {"No colon\n", "No colon"},
        {"// a comment\n", ""},
        {"\n", ""},
        {"Name // note: x\n", "Name"},
    };
    for (const auto& [line, name] : cases) {
        SCOPED_TRACE(line);
        // The input is a Pascal string with its length in the first byte, so a case must stay
        // within 255 characters. The line feed is part of it.
        uint8_t pascal[256] = {uint8_t(std::strlen(line))};
        std::memcpy(pascal + 1, line, pascal[0]);
        uint8_t out[256];
        CommandNameOfLine(pascal, out);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(out + 1), out[0]), name);
    }
}

}  // namespace
