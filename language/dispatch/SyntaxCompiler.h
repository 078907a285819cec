// The syntax compiler: the text in which the parameters of every command are
// written ("List syntax", line k describing command k) turned into the two
// resources 'SYNT' 0 and 'GRAM' 1. VListSyntaxAnalyser reads the lines and
// characters and holds the node builder's state; VMakeSYNT and VMakeGRAM
// build and write one resource each over the same text.
//
// What the stored forms cannot hold fails the run, naming the line: two
// parameters without a separator, a line over 255 characters, more than 996
// lines, groups nested deeper than 10, an unmatched or empty bracket, more
// than 254 nodes in a 'GRAM' entry. A last line without a line break is not
// compiled; that is reported but does not fail the run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "language/dispatch/SyntaxFormat.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"

class VResourceFile;
class VStream;
class VString;

namespace syntax {

// One problem of the text; line is 1-based.
struct SyntaxDiagnostic {
    int32_t line = 0;
    bool fatal = true;
    std::string message;
};

// Answers of Run.
inline constexpr int16_t kSyntaxOk = 0;
inline constexpr int16_t kSyntaxTextError = 1;  // see Diagnostics()
inline constexpr int16_t kSyntaxMemoryError = 2;
inline constexpr int16_t kSyntaxWriteError = 3;  // the resource file refused it

// The command name a line gives (the text before its first colon, without
// the result prefix and the blanks around it), as a Pascal string.
void CommandNameOfLine(const uint8_t* line, uint8_t* nameOut);

}  // namespace syntax

class VListSyntaxAnalyser : public VObject {
public:
    // Keeps the stream (not owned) and sets its position to 0.
    explicit VListSyntaxAnalyser(VStream& stream);
    ~VListSyntaxAnalyser() override;
    VListSyntaxAnalyser(const VListSyntaxAnalyser&) = delete;
    VListSyntaxAnalyser& operator=(const VListSyntaxAnalyser&) = delete;

    // Reads the next line into the current line; sets the end-of-input flag
    // when the stream ran out during the read. A line ends with a line feed,
    // which stays in the line, a carriage return, which does not, or both.
    void ReadLine();
    // The next character that is not a blank (0x20 or below), 0 at the end.
    uint8_t PeekChar();
    // The same, consumed.
    uint8_t NextChar();

    bool AtEnd() const { return fEnd; }
    const uint8_t* Line() const { return fLine; }  // Pascal string
    int32_t LineNumber() const { return fLineNumber; }

    const std::vector<syntax::SyntaxDiagnostic>& Diagnostics() const { return fDiagnostics; }
    bool Failed() const;

protected:
    // Internal form of a node while a line is built.
    struct BuildNode {
        uint16_t kind = 0;
        uint16_t alternative = syntax::kNoNode;
        uint16_t next = syntax::kNoNode;
        uint16_t groupTarget = syntax::kUnsetTarget;
        uint8_t optional = 0;
        uint8_t needsSeparator = 1;
        uint8_t groupRole = syntax::kRolePlain;
        bool repeatStart = false;
    };

    // The builder reads the line from `cursor` to `end` (both 1-based).
    void BeginLine(int32_t cursor, int32_t end);
    // Reports a line beyond the format's count or over its length; false then.
    bool CheckLine();
    // Builds the nodes of the line's syntax; false when the line failed.
    bool BuildLine(bool grammar);
    int32_t NodeCount() const { return fNodeCount; }
    const BuildNode& Node(int32_t i) const { return fNodes[size_t(i)]; }

    // Cuts the current line before its first "//".
    void CutComment();
    // Position (1-based) of the first colon from `from`, 0 when none.
    int32_t FindColon(int32_t from) const;
    int32_t FindLastColon() const;

    void Report(bool fatal, std::string message);

    uint8_t fLine[256] = {};
    int32_t fCursor = 1;
    int32_t fLineEnd = 0;  // last position the builder may read
    bool fEnd = false;
    bool fLineTooLong = false;
    bool fAfterReturn = false;  // the last line ended with a carriage return
    VStream& fStream;
    int32_t fLineNumber = 0;

private:
    void BuildNodes(uint16_t* out, bool atGroupStart, bool inRepeat);
    // What follows a separator, which must make at least one node.
    void BuildAfterSeparator(uint16_t* out, bool atGroupStart, int32_t before);
    bool NewNode(int32_t* index);
    // The line's first fatal problem; the builder stops there.
    void Fail(std::string message);

    bool fGrammar = false;
    bool fLineFailed = false;
    int32_t fDepth = 0;
    int32_t fNodeCount = 0;
    std::string fBrackets;  // open brackets, innermost last
    uint16_t fAlternative[syntax::kMaxDepth + 1] = {};
    uint16_t fRepeatStart[syntax::kMaxDepth + 1] = {};
    uint16_t fGroupFirst[syntax::kMaxDepth + 1] = {};
    uint16_t fGroupResult[syntax::kMaxDepth + 1] = {};
    bool fGroupStart[syntax::kMaxDepth + 1] = {};
    // Node 0 is unused so that node i sits at index i.
    BuildNode fNodes[syntax::kMaxLineLength + 2];
    std::vector<syntax::SyntaxDiagnostic> fDiagnostics;
};

class VMakeSYNT : public VListSyntaxAnalyser {
public:
    explicit VMakeSYNT(VStream& stream) : VListSyntaxAnalyser(stream) {}
    ~VMakeSYNT() override;

    // Compiles every line and adds 'SYNT' 0 with the name to the file.
    int16_t Run(VResourceFile& file, const VString* name);
    // Compiles every line into a new block (the resource's bytes, host
    // order) owned by the caller; 0 on failure, with the reason answered.
    Handle Compile(int16_t* result);
};

class VMakeGRAM : public VListSyntaxAnalyser {
public:
    explicit VMakeGRAM(VStream& stream) : VListSyntaxAnalyser(stream) {}
    ~VMakeGRAM() override;

    // Compiles every line and adds 'GRAM' 1 with the name to the file.
    int16_t Run(VResourceFile& file, const VString* name);
    Handle Compile(int16_t* result);

private:
    // Reads the result prefix at the start of the line.
    void ReadResultPrefix(uint16_t* kind, uint16_t* length) const;
    // The must-follow test of a node; memo keeps what is known per node.
    bool CanReachEnd(int32_t j, std::vector<int8_t>& memo) const;
    bool CanEnd(int32_t i, std::vector<int8_t>& memo) const;
};
