// Tag expansion (see PageTags.h): the loop level, the condition level and
// the value level over a page's bytes, and the meaning of each tag.
#include "web/PageTags.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <climits>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/core/NumberText.h"
#include "engine/query/AutomaticRelations.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/Selections.h"
#include "language/commands/RecordCommands.h"
#include "language/interpreter/Fields.h"
#include "language/interpreter/RecordAccess.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"
#include "language/values/ValueHelpers.h"
#include "web/WebFiles.h"
#include "web/WebLanguage.h"
#include "web/WebMethods.h"
#include "web/WebResponse.h"
#include "web/WebSettings.h"

namespace web {

namespace {

constexpr size_t kNoPos = std::string_view::npos;
constexpr char kTagEnd[] = "-->";
// Byte 1 at the start of a text marks it as HTML chosen by the developer.
constexpr char kHtmlMark = 1;
constexpr size_t kMostFormat = 254;
constexpr size_t kMostIncludeName = 255;
constexpr size_t kShortestMethodTag = 16;
constexpr int16_t kUnknownName = 48;

// Messages (list, item).
constexpr int16_t kTagMessages = 872;
constexpr int16_t kNoTagEndItem = 13;
constexpr int16_t kNoBlockEndItem = 14;
constexpr int16_t kErrorList = 29;
constexpr int16_t kConditionItem = 55;
constexpr int16_t kIncludeList = 91;
constexpr int16_t kIncludeItem = 56;

enum TagKind : int32_t {
    kBracket = 1,
    kVar = 2,
    kHtmlVar = 3,
    kAction = 10,
    kScript = 11,
    kInclude = 12,
    kHashVar = 13,
    kHashHtmlVar = 14,
    kHashScript = 15,
    kHashInclude = 16,
};

struct Opening {
    std::string_view text;
    int32_t kind;
};
// Longer openings first where one begins another.
constexpr Opening kValueOpenings[] = {
    {"<!--Q7VAR ", kVar},          {"<!--#Q7VAR ", kHashVar},           {"<!--Q7HTMLVAR ", kHtmlVar},
    {"<!--#Q7HTMLVAR ", kHashHtmlVar}, {"<!--Q7ACTION/", kAction},      {"<!--Q7SCRIPT/", kScript},
    {"<!--#Q7SCRIPT /", kHashScript}, {"<!--#Q7SCRIPT/", kHashScript}, {"<!--Q7INCLUDE ", kInclude},
    {"<!--#Q7INCLUDE ", kHashInclude},
};

enum class Block { kNone, kIf, kElse, kEndIf, kLoop, kEndLoop };

// Tag words are ASCII: folded without the locale, which every page byte
// would otherwise ask.
constexpr uint8_t AsciiUpper(uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - ('a' - 'A')) : c; }

bool TagStartsWith(std::string_view text, size_t at, std::string_view prefix) {
    if (at + prefix.size() > text.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (AsciiUpper(uint8_t(text[at + i])) != AsciiUpper(uint8_t(prefix[i]))) return false;
    return true;
}

size_t FindTagText(std::string_view text, std::string_view pattern, size_t from) {
    if (pattern.empty() || from >= text.size()) return kNoPos;
    const uint8_t first = AsciiUpper(uint8_t(pattern[0]));
    for (size_t i = from; i + pattern.size() <= text.size(); ++i)
        if (AsciiUpper(uint8_t(text[i])) == first && TagStartsWith(text, i, pattern)) return i;
    return kNoPos;
}

// The block tag at a "<!--" and the length of its opening.
Block ClassifyBlock(std::string_view text, size_t at, size_t* length) {
    struct Row {
        std::string_view text;
        Block block;
    };
    static constexpr Row kRows[] = {
        {"<!--Q7IF ", Block::kIf},        {"<!--#Q7IF ", Block::kIf},         {"<!--Q7ELSE", Block::kElse},
        {"<!--#Q7ELSE", Block::kElse},    {"<!--Q7ENDIF", Block::kEndIf},     {"<!--#Q7ENDIF", Block::kEndIf},
        {"<!--Q7LOOP ", Block::kLoop},    {"<!--#Q7LOOP ", Block::kLoop},     {"<!--Q7ENDLOOP", Block::kEndLoop},
        {"<!--#Q7ENDLOOP", Block::kEndLoop},
    };
    // Every block tag has "Q7" or "#Q7" after its "<!--".
    if (at + 5 >= text.size() || (AsciiUpper(uint8_t(text[at + 4])) != 'Q' && text[at + 4] != '#')) return Block::kNone;
    for (const Row& row : kRows) {
        if (TagStartsWith(text, at, row.text)) {
            *length = row.text.size();
            return row.block;
        }
    }
    return Block::kNone;
}

// The argument of a block tag: from after its opening to its "-->",
// without the spaces before it; kNoPos end when the tag has no "-->".
std::string_view TagArgument(std::string_view text, size_t at, size_t openingLength, size_t* after) {
    const size_t end = text.find(kTagEnd, at + openingLength);
    if (end == kNoPos) {
        *after = kNoPos;
        return {};
    }
    *after = end + 3;
    std::string_view argument = text.substr(at + openingLength, end - at - openingLength);
    while (!argument.empty() && argument.back() == ' ') argument.remove_suffix(1);
    return argument;
}

// Message text with the two characters at its first "%" (and a "^") made
// into what.
std::string TagMessageWith(int16_t list, int16_t item, std::string_view what, bool caret) {
    std::string m = ApplicationString(list, item);
    if (const size_t at = m.find('%'); at != std::string::npos) m.replace(at, std::min<size_t>(2, m.size() - at), what);
    if (caret)
        if (const size_t at = m.find('^'); at != std::string::npos) m.replace(at, 1, what);
    return m;
}

std::string LoopErrorText(int32_t error) {
    switch (error) {
        case kLoopNoArgument: return ApplicationString(kErrorList, 59);
        case kLoopBadTable: return ApplicationString(kErrorList, 36);
        case kLoopNotArray: return ApplicationString(kErrorList, 52);
        case kLoopNoMethod: return ApplicationString(kErrorList, 21);
        case kLoopRefused: return ApplicationString(90, 31);
        default: return ApplicationString(90, 48);
    }
}

std::vector<uint8_t> LoopPascalName(std::string_view s) {
    const size_t n = std::min<size_t>(s.size(), 31);
    std::vector<uint8_t> p(n + 1);
    p[0] = uint8_t(n);
    if (n > 0) std::memcpy(p.data() + 1, s.data(), n);
    return p;
}

bool BracketTagForm() { return TheWebSettings().tagsInComments == 0; }

// Inserted text, made safe for the page: never a tag again.
std::string GuardInserted(std::string text) {
    if (!BracketTagForm()) return text;
    if (std::none_of(text.begin(), text.end(), [](char c) { return c == '[' || c == ']'; })) return text;
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        if (c == '[')
            out.append("&#91;");
        else if (c == ']')
            out.append("&#93;");
        else
            out.push_back(c);
    }
    return out;
}

// What a text inserted by a tag becomes in the page, appended to out.
void AppendForPage(std::string& out, std::string_view text, bool html, const WebTextForm& form) {
    if (text.empty()) return;
    if (text[0] == kHtmlMark)
        AppendInWebCharset(out, text.substr(1), form);
    else if (html)
        AppendInWebCharset(out, text, form);
    else
        AppendWebHtml(out, text, form);
}

void AppendForPage(std::string& out, std::string_view text, bool html) {
    if (!text.empty()) AppendForPage(out, text, html, CurrentWebTextForm(BracketTagForm()));
}

// A page's tags read once: the steps the three levels take over its text,
// which depend on the text alone (and on the tag form), so that a kept
// page runs its steps again without reading the text. The texts of faulty
// tags are composed when run, from the messages and settings then in force.
enum class StepOp : uint8_t {
    kText,          // bytes copied as they stand
    kTag,           // a value, include or method tag: text
    kCondition,     // an IF block: condition; first the true part, second the false
    kLoop,          // a LOOP block: argument; first the body
    kUnclosedLoop,  // a LOOP without its ENDLOOP: argument
    kUnclosedIf,    // an IF without its ENDIF: condition
    kMissingEnd,    // a block tag without "-->": its first 16 bytes
    kNoTagEnd,      // a tag or comment without "-->" after it: its kind
};

// A value tag cut into its parts (and its code when the page is kept).
struct ValueTagParts {
    int32_t kind = 0;
    bool html = false;
    bool empty = false;  // too short to hold an expression
    std::string expression;
    std::string format;
    ItemKind item = ItemKind::kExpression;
    std::string name;
    std::vector<uint8_t> pascalName;  // a variable's name, as the variable table takes it
    // Where a kept tag's variable was found last (a cache the table's
    // generation checks).
    mutable lang::VariablePlace place;
    std::unique_ptr<KeptCode> code;
    // A kept tag that names one field ("[Table]Field"): read as the
    // language reads a field, without running code.
    int16_t fieldTable = 0, field = 0;
    lang::LangValue fieldNode;
};

// A loop's argument read once: what it names, and for a table the code of
// the three steps over its selection.
struct LoopParts {
    ItemKind kind = ItemKind::kExpression;
    std::string name;
    std::unique_ptr<KeptCode> count, go, unload;
    // The table the name names, found as the parts were read (as a field
    // tag's is); -1: found when the loop runs.
    int16_t table = -1;
};

struct PageStep {
    StepOp op = StepOp::kText;
    int32_t kind = 0;
    bool silent = false;  // kCondition: a condition that fails drops its block without a word
    std::string text;
    std::vector<PageStep> first, second;
    std::unique_ptr<ValueTagParts> value;
    std::unique_ptr<KeptCode> code;
    std::unique_ptr<LoopParts> loop;
    std::unique_ptr<KeptMethodName> method;  // a kept method tag's method
};
using PageSteps = std::vector<PageStep>;

std::string TableCountText(std::string_view table) { return "Records in selection([" + std::string(table) + "])"; }
std::string TableGoText(std::string_view table, std::string_view index) {
    return "Goto selected record([" + std::string(table) + "];" + std::string(index) + ")";
}
std::string TableUnloadText(std::string_view table) { return "Unload record([" + std::string(table) + "])"; }

// The parts of a value tag (the whole tag); with keep, its code parsed.
std::unique_ptr<ValueTagParts> PrepareValueTag(std::string_view tag, int32_t kind, bool keep) {
    auto parts = std::make_unique<ValueTagParts>();
    parts->kind = kind;
    std::string_view expression;
    if (kind == kBracket) {
        if (tag.size() < 2) {
            parts->empty = true;
            return parts;
        }
        expression = tag.substr(1, tag.size() - 2);
    } else {
        const size_t opening = kind == kVar ? 10 : kind == kHashVar ? 11 : kind == kHtmlVar ? 14 : 15;
        parts->html = kind == kHtmlVar || kind == kHashHtmlVar;
        if (tag.size() < opening + 3) {
            parts->empty = true;
            return parts;
        }
        expression = tag.substr(opening, tag.size() - opening - 3);
    }
    const size_t open = expression.find('('), close = expression.find(')'), semi = expression.find(';');
    if (open != kNoPos && close != kNoPos && semi != kNoPos && open < close && close < semi &&
        expression.size() - semi - 1 <= kMostFormat) {
        parts->format.assign(expression.substr(semi + 1));
        expression = expression.substr(0, semi);
    }
    parts->expression.assign(expression);
    parts->item = ClassifyItemText(expression, &parts->name);
    parts->pascalName = LoopPascalName(parts->name);
    if (keep) {
        parts->code = std::make_unique<KeptCode>(parts->expression);
        if (parts->item == ItemKind::kExpression && FieldOfText(parts->expression, &parts->fieldTable, &parts->field))
            parts->fieldNode = lang::MakeFieldNode(parts->fieldTable, parts->field);
        else
            parts->fieldTable = parts->field = 0;
    }
    return parts;
}

std::unique_ptr<LoopParts> PrepareLoop(std::string_view argument, bool keep) {
    auto parts = std::make_unique<LoopParts>();
    parts->kind = ClassifyItemText(argument, &parts->name);
    if (keep && parts->kind == ItemKind::kTable) {
        parts->table = TableNumberOfName(parts->name);
        parts->count = std::make_unique<KeptCode>(TableCountText(parts->name));
        parts->go = std::make_unique<KeptCode>(TableGoText(parts->name, "$1"));
        parts->unload = std::make_unique<KeptCode>(TableUnloadText(parts->name));
    }
    return parts;
}

// Reads a page's text into steps, level by level as the expansion goes.
class PageReader {
public:
    explicit PageReader(bool keep) : keep_(keep), brackets_(BracketTagForm()) {}
    void Loops(std::string_view text, PageSteps& out);

private:
    void Conditions(std::string_view text, PageSteps& out);
    void Values(std::string_view text, PageSteps& out);
    void CommentValues(std::string_view text, PageSteps& out);
    void BracketValues(std::string_view text, PageSteps& out);
    void Tag(std::string_view tag, int32_t kind, PageSteps& out);

    static void Text(std::string_view text, PageSteps& out) {
        if (text.empty()) return;
        if (!out.empty() && out.back().op == StepOp::kText) {
            out.back().text.append(text);
            return;
        }
        PageStep& s = out.emplace_back();
        s.text.assign(text);
    }
    static PageStep& Add(StepOp op, std::string_view text, PageSteps& out) {
        PageStep& s = out.emplace_back();
        s.op = op;
        s.text.assign(text);
        return s;
    }
    static void MissingEnd(std::string_view text, size_t at, PageSteps& out) {
        Add(StepOp::kMissingEnd, text.substr(at, 16), out);
    }
    PageStep& Condition(std::string_view condition, bool silent, PageSteps& out) {
        PageStep& s = Add(StepOp::kCondition, condition, out);
        s.silent = silent;
        if (keep_) s.code = std::make_unique<KeptCode>(s.text);
        return s;
    }

    bool keep_;
    bool brackets_;
};

void PageReader::Loops(std::string_view text, PageSteps& out) {
    size_t s = 0;
    while (s < text.size()) {
        size_t loopStart = kNoPos, loopLength = 0, loopEnd = kNoPos, loopEndLength = 0;
        size_t ifStart = kNoPos, ifLength = 0, elseAt = kNoPos, elseLength = 0, ifEnd = kNoPos, ifEndLength = 0;
        int32_t loopDepth = 0, ifDepth = 0;
        for (size_t c = text.find("<!--", s); c != kNoPos; c = text.find("<!--", c + 4)) {
            size_t length = 0;
            const Block b = ClassifyBlock(text, c, &length);
            const bool loopDone = loopEnd != kNoPos;
            if (b == Block::kLoop && !loopDone) {
                if (loopDepth++ == 0) {
                    loopStart = c;
                    loopLength = length;
                }
            } else if (b == Block::kEndLoop && !loopDone && loopDepth > 0) {
                if (--loopDepth == 0) {
                    loopEnd = c;
                    loopEndLength = length;
                }
            } else if (b == Block::kIf) {
                if (ifDepth++ == 0) {
                    ifStart = c;
                    ifLength = length;
                    elseAt = ifEnd = kNoPos;
                }
            } else if (b == Block::kElse && ifDepth == 1) {
                elseAt = c;
                elseLength = length;
            } else if (b == Block::kEndIf && ifDepth > 0) {
                if (--ifDepth == 0) {
                    ifEnd = c;
                    ifEndLength = length;
                    // An IF closed before any loop opened is the condition level's.
                    if (loopStart == kNoPos) ifStart = elseAt = ifEnd = kNoPos;
                }
            }
            if (loopEnd != kNoPos && ifDepth == 0) break;
        }
        if (loopStart == kNoPos) {
            Conditions(text.substr(s), out);
            return;
        }
        size_t loopAfter = kNoPos;
        const std::string_view argument = TagArgument(text, loopStart, loopLength, &loopAfter);
        if (loopEnd == kNoPos) {
            // A loop that never closes: its text as it stands, and the error.
            Text(text.substr(s, loopStart - s), out);
            Add(StepOp::kUnclosedLoop, argument, out);
            if (loopAfter == kNoPos) return;
            Conditions(text.substr(loopAfter), out);
            return;
        }
        if (ifStart != kNoPos && ifStart < loopStart && ifEnd != kNoPos && ifEnd > loopEnd) {
            // The enclosing IF is decided before the loop may run.
            Conditions(text.substr(s, ifStart - s), out);
            size_t ifAfter = kNoPos, elseAfter = kNoPos, endAfter = kNoPos;
            const std::string_view condition = TagArgument(text, ifStart, ifLength, &ifAfter);
            TagArgument(text, ifEnd, ifEndLength, &endAfter);
            if (elseAt != kNoPos) TagArgument(text, elseAt, elseLength, &elseAfter);
            if (ifAfter == kNoPos || endAfter == kNoPos || (elseAt != kNoPos && elseAfter == kNoPos)) {
                MissingEnd(text, ifAfter == kNoPos ? ifStart : elseAt != kNoPos ? elseAt : ifEnd, out);
                if (endAfter == kNoPos) return;
                s = endAfter;
                continue;
            }
            PageStep& block = Condition(condition, true, out);
            Loops(text.substr(ifAfter, (elseAt != kNoPos ? elseAt : ifEnd) - ifAfter), block.first);
            if (elseAt != kNoPos) Loops(text.substr(elseAfter, ifEnd - elseAfter), block.second);
            s = endAfter;
            continue;
        }
        Conditions(text.substr(s, loopStart - s), out);
        size_t endAfter = kNoPos;
        TagArgument(text, loopEnd, loopEndLength, &endAfter);
        if (loopAfter == kNoPos || loopAfter > loopEnd) {
            MissingEnd(text, loopStart, out);
        } else {
            PageStep& loop = Add(StepOp::kLoop, argument, out);
            loop.loop = PrepareLoop(argument, keep_);
            Loops(text.substr(loopAfter, loopEnd - loopAfter), loop.first);
        }
        if (endAfter == kNoPos) {
            MissingEnd(text, loopEnd, out);
            return;
        }
        s = endAfter;
    }
}

void PageReader::Conditions(std::string_view text, PageSteps& out) {
    size_t s = 0;
    while (s < text.size()) {
        size_t ifStart = kNoPos, ifLength = 0, elseAt = kNoPos, elseLength = 0, ifEnd = kNoPos, ifEndLength = 0;
        int32_t depth = 0;
        for (size_t c = text.find("<!--", s); c != kNoPos; c = text.find("<!--", c + 4)) {
            size_t length = 0;
            const Block b = ClassifyBlock(text, c, &length);
            if (b == Block::kIf) {
                if (depth++ == 0) {
                    ifStart = c;
                    ifLength = length;
                }
            } else if (b == Block::kElse && depth == 1) {
                elseAt = c;
                elseLength = length;
            } else if (b == Block::kEndIf && depth > 0) {
                if (--depth == 0) {
                    ifEnd = c;
                    ifEndLength = length;
                    break;
                }
            }
        }
        if (ifStart == kNoPos) {
            Values(text.substr(s), out);
            return;
        }
        size_t ifAfter = kNoPos;
        const std::string_view condition = TagArgument(text, ifStart, ifLength, &ifAfter);
        if (ifEnd == kNoPos) {
            Text(text.substr(s, ifStart - s), out);
            Add(StepOp::kUnclosedIf, condition, out);
            if (ifAfter != kNoPos) Values(text.substr(ifAfter), out);
            return;
        }
        Values(text.substr(s, ifStart - s), out);
        size_t elseAfter = kNoPos, endAfter = kNoPos;
        TagArgument(text, ifEnd, ifEndLength, &endAfter);
        if (elseAt != kNoPos) TagArgument(text, elseAt, elseLength, &elseAfter);
        if (ifAfter == kNoPos || ifAfter > ifEnd || (elseAt != kNoPos && (elseAfter == kNoPos || elseAfter > ifEnd))) {
            MissingEnd(text, ifAfter == kNoPos || ifAfter > ifEnd ? ifStart : elseAt, out);
        } else {
            PageStep& block = Condition(condition, false, out);
            Conditions(text.substr(ifAfter, (elseAt != kNoPos ? elseAt : ifEnd) - ifAfter), block.first);
            if (elseAt != kNoPos) Conditions(text.substr(elseAfter, ifEnd - elseAfter), block.second);
        }
        if (endAfter == kNoPos) {
            MissingEnd(text, ifEnd, out);
            return;
        }
        s = endAfter;
    }
}

void PageReader::Values(std::string_view text, PageSteps& out) {
    if (brackets_)
        BracketValues(text, out);
    else
        CommentValues(text, out);
}

void PageReader::CommentValues(std::string_view text, PageSteps& out) {
    size_t copy = 0;
    size_t scan = 0;
    while (scan < text.size()) {
        const size_t at = text.find("<!--", scan);
        if (at == kNoPos) break;
        int32_t kind = 0;
        const bool mayBeTag = at + 4 < text.size() && (AsciiUpper(uint8_t(text[at + 4])) == 'Q' || text[at + 4] == '#');
        for (const Opening& o : kValueOpenings) {
            if (mayBeTag && TagStartsWith(text, at, o.text)) {
                kind = o.kind;
                break;
            }
        }
        const size_t end = text.find(kTagEnd, at + 4);
        if (end == kNoPos) {
            // A tag without its end: the error, then the rest as it stands.
            Text(text.substr(copy, at - copy), out);
            Add(StepOp::kNoTagEnd, {}, out).kind = kind;
            Text(text.substr(at), out);
            return;
        }
        if (kind == 0) {
            scan = end + 3;
            continue;
        }
        Text(text.substr(copy, at - copy), out);
        Tag(text.substr(at, end + 3 - at), kind, out);
        copy = scan = end + 3;
    }
    Text(text.substr(copy), out);
}

void PageReader::BracketValues(std::string_view text, PageSteps& out) {
    size_t copy = 0;
    size_t scan = 0;
    while (scan < text.size()) {
        const size_t open = text.find('[', scan);
        if (open == kNoPos) break;
        // Brackets of a script or an applet are theirs.
        bool skipped = false;
        for (const auto& [start, stop] : {std::pair<std::string_view, std::string_view>{"<script", "</script>"},
                                          std::pair<std::string_view, std::string_view>{"<applet", "</applet>"}}) {
            const size_t s = FindTagText(text, start, scan);
            if (s != kNoPos && s < open) {
                const size_t e = FindTagText(text, stop, s);
                if (e == kNoPos) {
                    Text(text.substr(copy), out);
                    return;
                }
                scan = e + stop.size();
                skipped = true;
                break;
            }
        }
        if (skipped) continue;
        const size_t close = text.find(']', open + 1);
        if (close == kNoPos) break;
        Text(text.substr(copy, open - copy), out);
        Tag(text.substr(open, close + 1 - open), kBracket, out);
        copy = scan = close + 1;
    }
    Text(text.substr(copy), out);
}

void PageReader::Tag(std::string_view tag, int32_t kind, PageSteps& out) {
    PageStep& s = Add(StepOp::kTag, tag, out);
    s.kind = kind;
    switch (kind) {
        case kInclude:
        case kHashInclude: return;
        case kAction:
        case kScript:
        case kHashScript:
            if (keep_) s.method = std::make_unique<KeptMethodName>();
            return;
        default: s.value = PrepareValueTag(tag, kind, keep_);
    }
}

// A page's steps with what they were read under: the tag form, and the
// fingerprint of the code their parts were parsed and named under.
struct PageProgram {
    PageSteps steps;
    bool brackets = false;
    CodeFingerprint readUnder;
};

std::shared_ptr<const PageProgram> ReadPage(std::string_view text, bool keep) {
    auto program = std::make_shared<PageProgram>();
    program->brackets = BracketTagForm();
    PageReader(keep).Loops(text, program->steps);
    program->readUnder = CurrentCodeFingerprint();
    return program;
}

// The pages of the web folder read lately, by their path inside it. An
// entry stands for the file's exact version (inode, size, both dates), the
// tag form and the code fingerprint it was read under.
class KeptPages {
public:
    // The page as kept, or none when the file, the tag form or the code
    // changed since it was read.
    std::shared_ptr<const PageProgram> Find(const WebFile& file) {
        const auto it = pages_.find(file.Name());
        if (it == pages_.end()) return nullptr;
        Entry& e = it->second;
        if (e.version == file.FileVersion() && e.program->brackets == BracketTagForm() &&
            e.program->readUnder == CurrentCodeFingerprint()) {
            e.lastUse = ++uses_;
            return e.program;
        }
        pages_.erase(it);
        return nullptr;
    }
    // The file's text read into steps, kept unless it is very large.
    std::shared_ptr<const PageProgram> Keep(const WebFile& file, std::string_view text) {
        auto program = ReadPage(text, true);
        ++reads_;
        if (text.size() <= kMostKeptPageSize) {
            if (pages_.size() >= kMostKeptPages) DropOldest();
            pages_[file.Name()] = Entry{program, file.FileVersion(), ++uses_};
        }
        return program;
    }
    size_t Size() const { return pages_.size(); }
    uint64_t Reads() const { return reads_; }
    void Clear() { pages_.clear(); }

private:
    static constexpr size_t kMostKeptPages = 64;
    static constexpr size_t kMostKeptPageSize = size_t(1) << 20;
    struct Entry {
        std::shared_ptr<const PageProgram> program;
        WebFile::Version version;
        uint64_t lastUse = 0;
    };
    void DropOldest() {
        auto oldest = pages_.begin();
        for (auto it = pages_.begin(); it != pages_.end(); ++it)
            if (it->second.lastUse < oldest->second.lastUse) oldest = it;
        pages_.erase(oldest);
    }
    std::unordered_map<std::string, Entry> pages_;
    uint64_t uses_ = 0;
    uint64_t reads_ = 0;
};

KeptPages& TheKeptPages() {
    static KeptPages pages;
    return pages;
}

// Fields whose value is a number, date, time or boolean: read into a value
// without making a block, so without an error.
bool IsScalarField(uint8_t type) {
    switch (type) {
        case lang::kFieldReal:
        case lang::kFieldInteger:
        case lang::kFieldLongint:
        case lang::kFieldInt64:
        case lang::kFieldDate:
        case lang::kFieldTime:
        case lang::kFieldBoolean: return true;
        default: return false;
    }
}

// A field a loop's body shows, and its type.
struct ShownField {
    int16_t field = 0;
    uint8_t type = 0;
};

// One loop over its argument's steps; the state between steps.
struct LoopState {
    const LoopParts* parts = nullptr;
    int32_t error = 0;
    int32_t count = 0;
    // A loop over a table the page names: its selection is walked by the
    // engine itself, as the language's goto and unload would.
    int16_t table = 0;
    // A body that only shows fields of that table reads each record's
    // fields from its cached image where its load would leave nothing
    // behind (passInPlace: this pass does).
    bool inPlace = false;
    bool passInPlace = false;
    // The table's entry a pass in place started on; nothing that runs in
    // the pass can move it, and the next pass starts on it too unless a
    // pass was loaded in between.
    TableSelectionEntry* passEntry = nullptr;
    std::vector<ShownField> fields;
    // What the fields' texts are written under: no code runs in the loop.
    WebTextForm form;
    bool numbersUnchanged = false;  // NumberTextUnchanged's answer
    int32_t wholeDigits = 0;  // WholeRealDigitsAllowed's answer
    RecordInPlaceOpener opener;
    RecordInPlace read;
};

// What holds while no code runs: whether the page's parts still name what
// they named, and the text form; forgotten by whatever may run code.
class UntilCodeRuns {
public:
    bool PartsCurrent(const CodeFingerprint& readUnder) {
        if (parts_ < 0) parts_ = CurrentCodeFingerprint() == readUnder ? 1 : 0;
        return parts_ != 0;
    }
    const WebTextForm& Form() {
        if (!formRead_) {
            form_ = CurrentWebTextForm(BracketTagForm());
            formRead_ = true;
        }
        return form_;
    }
    void Forget() {
        parts_ = -1;
        formRead_ = false;
    }

private:
    int8_t parts_ = -1;
    bool formRead_ = false;
    WebTextForm form_;
};

void AppendValueTag(const ValueTagParts& parts, std::string& out, UntilCodeRuns* settled = nullptr);
void AppendStoredField(const ValueTagParts& parts, const ShownField& f, const LoopState& s, std::string& out);

// A pass whose record is read in place: its body holds only text and the
// table's own fields, those in s.fields in the body's order.
void RunPassInPlace(const PageSteps& body, const LoopState& s, std::string& out) {
    auto field = s.fields.begin();
    for (const PageStep& step : body) {
        if (step.op == StepOp::kText) {
            out.append(step.text);
            continue;
        }
        assert(field != s.fields.end() && step.value && field->field == step.value->field);
        AppendStoredField(*step.value, *field++, s, out);
    }
}

bool EvaluateKeptCondition(const KeptCode& code, bool* failed);

// Runs a page's steps into its output.
class PageRunner {
public:
    PageRunner(WebProcessState& p, const PageTagContext& context, const PageProgram& program)
        : p_(p), context_(context), program_(program) {}
    void Run(const PageSteps& steps, std::string& out);

private:
    void AppendTag(const PageStep& step, std::string& out);
    std::string IncludeTag(std::string_view tag, int32_t kind);
    void AppendMethodTag(std::string_view tag, KeptMethodName* kept, std::string& out);
    void RunLoop(const PageStep& step, std::string& out);
    bool Step(LoopState& s, int32_t index);
    bool ReadsInPlace(const PageSteps& body, LoopState& s) const;
    bool StartPassInPlace(LoopState& s, int32_t index);
    void EndPass(LoopState& s);
    // What was read of the page still names what it named.
    bool PartsCurrent() const { return CurrentCodeFingerprint() == program_.readUnder; }

    WebProcessState& p_;
    const PageTagContext& context_;
    const PageProgram& program_;
    UntilCodeRuns settled_;
};

void PageRunner::Run(const PageSteps& steps, std::string& out) {
    for (const PageStep& step : steps) {
        switch (step.op) {
            case StepOp::kText: out.append(step.text); break;
            case StepOp::kTag: AppendTag(step, out); break;
            case StepOp::kCondition: {
                bool failed = false;
                const bool truth = step.code && PartsCurrent()
                                       ? EvaluateKeptCondition(*step.code, &failed)
                                       : EvaluateTagCondition(p_, step.text, &failed);
                if (failed) {
                    if (!step.silent) {
                        out.append("&lt;!--Q7IF ").append(EncodeWebText(step.text, kEncodeHtml, false)).append("--&gt; : ");
                        out.append(ApplicationString(kErrorList, kConditionItem));
                    }
                } else {
                    Run(truth ? step.first : step.second, out);
                }
                break;
            }
            case StepOp::kLoop: RunLoop(step, out); break;
            case StepOp::kUnclosedLoop:
                out.append("&lt;!--Q7LOOP ").append(EncodeWebText(step.text, kEncodeHtml, false)).append("--&gt; : ");
                out.append(TagMessageWith(kTagMessages, kNoBlockEndItem, "Q7ENDLOOP", false));
                break;
            case StepOp::kUnclosedIf:
                out.append("&lt;!--Q7IF ").append(EncodeWebText(step.text, kEncodeHtml, false)).append("--&gt; : ");
                out.append(TagMessageWith(kTagMessages, kNoBlockEndItem, "Q7ENDIF", true));
                break;
            case StepOp::kMissingEnd: {
                out.append(EncodeWebText(step.text, kEncodeHtml, false));
                out.append(" : ").append(TagMessageWith(kTagMessages, kNoBlockEndItem, "--&gt;", false));
                break;
            }
            case StepOp::kNoTagEnd: {
                switch (step.kind) {
                    case kVar:
                    case kHashVar: out.append("&lt;!--Q7VAR "); break;
                    case kHtmlVar:
                    case kHashHtmlVar: out.append("&lt;!--Q7HTMLVAR "); break;
                    case kAction: out.append("&lt;!--Q7ACTION "); break;
                    case kScript:
                    case kHashScript: out.append("&lt;!--Q7SCRIPT "); break;
                    case kInclude:
                    case kHashInclude: out.append("&lt;!--Q7INCLUDE "); break;
                    default: break;
                }
                out.append("... : ");
                const std::string message = ApplicationString(kTagMessages, kNoTagEndItem);
                if (const size_t percent = message.find('%'); percent != std::string::npos)
                    out.append(message.substr(0, percent)).append("--&gt;");
                break;
            }
        }
        // Conditions and loops run code; a tag says so itself.
        if (step.op != StepOp::kText && step.op != StepOp::kTag) settled_.Forget();
    }
}

void PageRunner::RunLoop(const PageStep& step, std::string& out) {
    // Parts read under another fingerprint are read again for this loop.
    std::unique_ptr<LoopParts> fresh;
    LoopState state;
    state.parts = step.loop.get();
    if (state.parts == nullptr || !PartsCurrent()) {
        fresh = PrepareLoop(step.text, false);
        state.parts = fresh.get();
    }
    // Each pass frees the record the next one unpacks: its blocks serve again.
    const RecordBlockReuseScope reuse;
    int32_t index = 0;
    bool more = Step(state, 0);
    if (more && state.table > 0) state.inPlace = ReadsInPlace(step.first, state);
    if (state.inPlace) {
        state.form = CurrentWebTextForm(BracketTagForm());
        state.numbersUnchanged = NumberTextUnchanged(state.form);
        state.wholeDigits = WholeRealDigitsAllowed(false);
    }
    if (more) more = Step(state, index = 1);
    while (more) {
        settled_.Forget();
        if (state.passInPlace)
            RunPassInPlace(step.first, state, out);
        else
            Run(step.first, out);
        EndPass(state);
        more = Step(state, ++index);
    }
    if (state.error != 0) {
        out.append("&lt;!--Q7LOOP ").append(EncodeWebText(step.text, kEncodeHtml, false)).append("--&gt; : ");
        out.append(LoopErrorText(state.error));
    }
}

void PageRunner::AppendTag(const PageStep& step, std::string& out) {
    switch (step.kind) {
        case kInclude:
        case kHashInclude:
            out.append(IncludeTag(step.text, step.kind));
            settled_.Forget();
            return;
        case kAction:
        case kScript:
        case kHashScript:
            AppendMethodTag(step.text, step.method.get(), out);
            settled_.Forget();
            return;
        default:
            if (step.value && settled_.PartsCurrent(program_.readUnder)) {
                AppendValueTag(*step.value, out, &settled_);
            } else {
                out.append(ExpandValueTag(p_, step.text, step.kind));
                settled_.Forget();
            }
    }
}

std::string PageRunner::IncludeTag(std::string_view tag, int32_t kind) {
    const size_t opening = kind == kInclude ? 14 : 15;
    std::string name;
    if (!context_.includeRefused && tag.size() >= opening + 3) {
        std::string_view n = tag.substr(opening, tag.size() - opening - 3);
        while (!n.empty() && n.front() == ' ') n.remove_prefix(1);
        while (!n.empty() && n.back() == ' ') n.remove_suffix(1);
        name.assign(n.substr(0, kMostIncludeName));
        std::string path = name;
        if (!path.empty() && path.front() != '/') {
            // Relative names start from the folder of the including page.
            const size_t slash = context_.pageName.rfind('/');
            if (slash != std::string::npos) path = context_.pageName.substr(0, slash + 1) + path;
        }
        while (!path.empty() && path.front() == '/') path.erase(0, 1);
        std::filesystem::path file, self;
        const bool found = ResolveWebFile(path, &file) == 0;
        const bool isSelf = found && ResolveWebFile(context_.pageName, &self) == 0 && file == self;
        if (found && !isSelf) {
            WebFile opened;
            if (OpenWebFile(path, &opened) == 0) {
                PageTagContext inner;
                inner.includeRefused = true;
                inner.pageName = path;
                std::string expanded;
                if (ExpandPageFile(p_, opened, inner, &expanded)) return expanded;
            }
        }
    }
    if (context_.includeRefused) name.clear();
    std::string out = "&lt;!--Q7INCLUDE ";
    out.append(EncodeWebText(name, kEncodeHtml, false)).append("--&gt; : ");
    out.append(ApplicationString(kIncludeList, kIncludeItem));
    return out;
}

void PageRunner::AppendMethodTag(std::string_view tag, KeptMethodName* kept, std::string& out) {
    if (tag.size() <= kShortestMethodTag) return;
    std::string inside(tag.substr(4, tag.size() - 7));
    std::string result;
    RunMethodForUrl(p_, inside, &result, kept);
    AppendForPage(out, result, false);
}

bool PageRunner::Step(LoopState& s, int32_t index) {
    const LoopParts& parts = *s.parts;
    if (index == 0) s.error = kLoopNoArgument;
    switch (parts.kind) {
        case ItemKind::kProcessVariable:
        case ItemKind::kInterprocessVariable: {
            const std::vector<uint8_t> name = LoopPascalName(parts.name);
            const uint8_t scope =
                parts.kind == ItemKind::kProcessVariable ? lang::kScopeProcess : lang::kScopeInterprocess;
            lang::LangValue v;
            v.MakeUndefined();
            if (!lang::GetVariable(scope, name.data(), &v, 0)) {
                s.error = kLoopNoArgument;
                return false;
            }
            if (!lang::IsArrayKind(v.Kind()) || v.Kind() == lang::kKindArray2D) {
                s.error = kLoopNotArray;
                return false;
            }
            s.error = 0;
            if (index > v.I32(lang::kOffArrayCount)) return false;
            // The stored value's own bytes written back with the element moved.
            v.SetI16(lang::kOffArrayCurrent, int16_t(index));
            lang::SetVariable(scope, name.data(), &v, 0);
            return true;
        }
        case ItemKind::kTable: {
            if (index == 0) {
                // A visitor outside the table's load group sees none of its records.
                const int16_t table = parts.table >= 0 ? parts.table : TableNumberOfName(parts.name);
                if (table > 0 && !UserMayLoadTable(table)) {
                    s.error = kLoopRefused;
                    return false;
                }
                if (table > 0) {
                    const TableSelectionEntry* e = TableEntryOf(table);
                    s.table = table;
                    s.error = 0;
                    s.count = e ? e->recordCount : 0;
                    return s.count > 0;
                }
                OwnedValue count;
                const bool counted = parts.count ? parts.count->Evaluate(count.value, nullptr)
                                                 : EvaluateText(TableCountText(parts.name), count.value, nullptr);
                if (!counted) {
                    s.error = kLoopBadTable;
                    return false;
                }
                s.error = 0;
                s.count = lang::GetValueAsLong(count.value);
                return s.count > 0;
            }
            if (index > s.count) return false;
            int16_t moved = 0;
            if (s.table > 0 && s.inPlace && StartPassInPlace(s, index)) return true;
            // A load, and what this pass then runs, may change what the walk read once.
            s.opener.Interrupted();
            s.passEntry = nullptr;
            if (s.table > 0) {
                lang::ClearPendingRuntimeError();
                lang::GotoSelectedRecord(s.table, index);
                moved = lang::PendingRuntimeError();
                lang::ClearPendingRuntimeError();
            } else {
                moved = parts.go ? parts.go->RunWith(index)
                                 : RunStatementText(TableGoText(parts.name, std::to_string(index)));
            }
            if (moved != 0) {
                s.error = kLoopBadTable;
                return false;
            }
            return true;
        }
        case ItemKind::kMethod: {
            const WebMethodInfo method = FindWebMethod(parts.name);
            if (index == 0 && !AuthorizeWebRequest(p_)) {
                p_.authPending = true;
                s.error = kLoopRefused;
                return false;
            }
            if (method.number == 0) {
                s.error = kLoopNoMethod;
                return false;
            }
            if (!UserMayRun(method)) {
                s.error = kLoopRefused;
                return false;
            }
            bool answer = false;
            if (RunLoopMethod(method.number, index, &answer) != 0) {
                s.error = kLoopMethodFailed;
                return false;
            }
            s.error = 0;
            return answer;
        }
        default: s.error = kLoopNoArgument; return false;
    }
}

// Types a plain image holds in its data area, read without the unpack.
bool ReadsFromImage(uint8_t type) { return IsScalarField(type) || type == lang::kFieldAlpha; }

// The image holds the field in that type, or not at all (a field added
// since reads as empty).
bool PlainImageHoldsAs(const PlainStoredImage& plain, int16_t field, uint8_t type) {
    return field > plain.count || plain.image[kImageHeaderSize + kImageEntrySize * (field - 1)] == type;
}

bool PageRunner::ReadsInPlace(const PageSteps& body, LoopState& s) const {
    // Nothing but the unpack and a passing lock may come of a load.
    lang::RecordAccess* access = lang::GetRecordAccess();
    if (access == nullptr || access->TriggerSet(s.table, lang::kTriggerLoad) || !PartsCurrent()) return false;
    const RecordStateHooks& hooks = GetRecordStateHooks();
    if (hooks.relateOne != nullptr && (hooks.relateOne != &RelateOneAutomatic || !LoadRelatesNothing(s.table)))
        return false;
    // Only text and the table's own fields: no code sees the record.
    const uint32_t descriptor = access->TableDescriptor(s.table);
    s.fields.clear();
    for (const PageStep& step : body) {
        if (step.op == StepOp::kText) continue;
        if (step.op != StepOp::kTag || !step.value || step.value->field <= 0 || step.value->fieldTable != s.table)
            return false;
        const ShownField f{step.value->field, access->FieldType(descriptor, step.value->field)};
        if (f.field > access->FieldCount(descriptor) || !ReadsFromImage(f.type)) return false;
        s.fields.push_back(f);
    }
    return true;
}

// The pass's record opened in place, as the goto would make it current;
// false when it must be loaded.
bool PageRunner::StartPassInPlace(LoopState& s, int32_t index) {
    lang::ClearPendingRuntimeError();
    // Later passes start where the last one's unload left the table.
    if (index == 1) UnloadCurrentRecord(s.table);
    TableSelectionEntry* e = s.passEntry != nullptr ? s.passEntry : TableEntryOf(s.table);
    if (e == nullptr || index < 1 || index > e->recordCount) return false;
    if (!s.opener.Open(*e, s.table, SelectedRecordNumberOf(*e, s.table, index - 1), &s.read)) return false;
    for (const ShownField& f : s.fields)
        if (!PlainImageHoldsAs(s.read.plain, f.field, f.type)) return false;
    e->currentPosition = index - 1;
    s.passInPlace = true;
    s.passEntry = e;
    return true;
}

void PageRunner::EndPass(LoopState& s) {
    if (s.parts->kind != ItemKind::kTable) return;
    if (s.passInPlace) {
        s.passInPlace = false;
        LeaveRecordReadInPlace(*s.passEntry, s.table, s.read);
    } else if (s.table > 0)
        UnloadCurrentRecord(s.table);
    else if (s.parts->unload)
        s.parts->unload->Run();
    else
        RunStatementText(TableUnloadText(s.parts->name));
}

// A fresh number for every image element, so that no browser shows an
// image it kept from an earlier page.
int32_t NextPictureNumber() {
    static int32_t number = 0;
    number = number == INT32_MAX ? 1 : number + 1;
    return number;
}

// The element of a picture, which the browser asks for again by its URL:
// a field's names its table, field and record; any other picture has none
// and its URL answers not found.
std::string PictureImageTag(std::string_view expression) {
    int16_t table = 0, field = 0;
    int32_t record = -1;
    if (FieldOfText(expression, &table, &field)) record = CurrentRecordOf(table);
    std::string tag = "<IMG SRC=\"/Q7ImgField/";
    tag.append(std::to_string(table)).append(".").append(std::to_string(field)).append(".");
    tag.append(std::to_string(record)).append("-").append(std::to_string(NextPictureNumber()));
    tag.append("\" alt=\"Image Field\">");
    return tag;
}

// A number, date, time or boolean field's value appended as the tag shows it.
void AppendScalarValue(const ValueTagParts& parts, const lang::LangValue& value, std::string& out,
                       const WebTextForm& form) {
    AppendForPage(out, ValueText(value, parts.format), parts.html, form);
}

void AppendScalarValue(const ValueTagParts& parts, const lang::LangValue& value, std::string& out) {
    AppendForPage(out, ValueText(value, parts.format), parts.html);
}

// An alpha or text field's characters appended as the tag shows them.
void AppendFieldText(const ValueTagParts& parts, std::string_view text, std::string& out, const WebTextForm& form) {
    if (!text.empty() && text[0] == kHtmlMark && parts.kind == kHtmlVar)
        AppendInWebCharset(out, text, form);
    else
        AppendForPage(out, text, parts.html, form);
}

void AppendFieldText(const ValueTagParts& parts, std::string_view text, std::string& out) {
    if (!text.empty()) AppendFieldText(parts, text, out, CurrentWebTextForm(BracketTagForm()));
}

// The real a number field's content reads as into a fresh value.
bool RealOfNumberField(uint8_t type, const lang::FieldContent& c, double* number) {
    switch (type) {
        case lang::kFieldReal: *number = c.real; return true;
        case lang::kFieldInteger: *number = double(int32_t(c.integer)); return true;
        case lang::kFieldLongint: *number = double(c.longint); return true;
        case lang::kFieldInt64: *number = double(c.int8); return true;
        default: return false;
    }
}

// A whole number's text as the tag shows it.
void AppendNumberText(const ValueTagParts& parts, std::string_view text, const LoopState& s, std::string& out) {
    if (s.numbersUnchanged)
        out.append(text);
    else
        AppendForPage(out, text, parts.html, s.form);
}

// A field tag's field of a record read in place, shown as when the record
// is loaded (the image holds the field in its definition's type).
void AppendStoredField(const ValueTagParts& parts, const ShownField& f, const LoopState& s, std::string& out) {
    const uint8_t type = f.type;
    if (type == lang::kFieldAlpha) {
        // The characters where the image holds them.
        std::string_view text;
        [[maybe_unused]] const bool held = ReadPlainAlpha(s.read.plain, f.field, &text);
        assert(held);
        lang::ClearPendingRuntimeError();
        AppendFieldText(parts, text, out, s.form);
        return;
    }
    // A whole number without a format: the digits of the real it reads
    // as, without making the value.
    std::array<char, kWholeRealTextMost> whole;
    if (int64_t stored = 0; parts.format.empty() && ReadPlainWhole(s.read.plain, f.field, type, &stored))
        if (const size_t n = WholeRealTextWithin(double(stored), s.wholeDigits, whole)) {
            lang::ClearPendingRuntimeError();
            AppendNumberText(parts, {whole.data(), n}, s, out);
            return;
        }
    FieldValue v;
    [[maybe_unused]] const bool read = ReadPlainFieldValue(s.read.plain, f.field, type, &v);
    assert(read);
    lang::FieldContent c{lang::FieldContent::Fresh{}};
    // As the record access lends a loaded record's field.
    switch (type) {
        case lang::kFieldReal: c.real = v.real; break;
        case lang::kFieldDate:
            c.date[0] = uint16_t(v.date.day);
            c.date[1] = uint16_t(v.date.month);
            c.date[2] = uint16_t(v.date.year);
            break;
        case lang::kFieldBoolean: c.boolean = uint16_t(v.word); break;
        case lang::kFieldInteger: c.integer = v.word; break;
        case lang::kFieldInt64: c.int8 = v.number8; break;
        default: c.longint = v.number; break;  // long integer, time
    }
    // A real without a format, the same way.
    double number = 0;
    if (parts.format.empty() && RealOfNumberField(type, c, &number))
        if (const size_t n = WholeRealTextWithin(number, s.wholeDigits, whole)) {
            lang::ClearPendingRuntimeError();
            AppendNumberText(parts, {whole.data(), n}, s, out);
            return;
        }
    OwnedValue value;
    lang::ValueOfFieldContent(type, c, true, value.value, lang::KeepKindSwitch());
    lang::ClearPendingRuntimeError();
    AppendScalarValue(parts, value.value, out, s.form);
}

// A field tag's field of a loaded record appended as its value's text
// would be, a text or alpha field's characters read where they lie; false,
// nothing read, for a picture, a BLOB or a sub-table, or when the
// reference names no loaded record's field.
bool AppendFieldCharacters(const ValueTagParts& parts, std::string& out) {
    lang::RecordAccess* access = lang::GetRecordAccess();
    uint32_t descriptor = 0, record = 0;
    int16_t field = 0;
    if (access == nullptr || lang::ResolveFieldReference(parts.fieldNode, &descriptor, &record, &field, 0) == 0)
        return false;
    const uint8_t type = access->FieldType(descriptor, field);
    if (IsScalarField(type)) {
        // Read as the language reads it, from the reference resolved here.
        OwnedValue value;
        lang::ReadFieldIntoValue(descriptor, record, field, value.value, lang::KeepKindSwitch());
        lang::ClearPendingRuntimeError();
        AppendScalarValue(parts, value.value, out);
        return true;
    }
    if (type != lang::kFieldAlpha && type != lang::kFieldText) return false;
    lang::FieldContent c{lang::FieldContent::Fresh{}};
    if (!access->ReadField(record, descriptor, field, c)) return false;
    // As the language's read would leave it after a value without error.
    lang::ClearPendingRuntimeError();
    std::string_view text;
    if (type == lang::kFieldAlpha) {
        text = {reinterpret_cast<const char*>(c.alpha + 1), c.alpha[0]};
    } else if (c.handle != 0) {
        const int32_t length = std::min<int32_t>(c.length, mac::GetHandleSize(c.handle));
        if (length > 0) text = {reinterpret_cast<const char*>(mac::HandleData(c.handle)), size_t(length)};
    }
    AppendFieldText(parts, text, out);
    return true;
}

void AppendValueTag(const ValueTagParts& parts, std::string& out, UntilCodeRuns* settled) {
    if (parts.empty) return;
    // Whatever the tag runs or reads beyond a variable is taken to run code.
    const auto codeMayRun = [settled] {
        if (settled) settled->Forget();
    };
    const std::string_view expression = parts.expression;
    const int32_t kind = parts.kind;
    const bool html = parts.html;
    if (parts.field > 0) {
        codeMayRun();
        if (AppendFieldCharacters(parts, out)) return;
    }
    OwnedValue value;
    std::string message;
    const auto evaluate = [&] {
        codeMayRun();
        return parts.code ? parts.code->Evaluate(value.value, &message)
                          : EvaluateText(expression, value.value, &message);
    };
    bool evaluated = false;
    // The variable's own value, lent by the table that holds it (made
    // only for a variable: a field's tag reads into value).
    lang::LangValue lent;
    const lang::LangValue* shown = &value.value;
    if (parts.item == ItemKind::kProcessVariable || parts.item == ItemKind::kInterprocessVariable) {
        lent.MakeUndefined();
        // A variable that does not exist is an error, not an empty value.
        const uint8_t scope = parts.item == ItemKind::kProcessVariable ? lang::kScopeProcess : lang::kScopeInterprocess;
        // A kept tag finds its variable's record where it was last.
        const Handle kept = parts.code ? lang::FindScopeVariableRecord(scope, parts.pascalName.data(), parts.place) : 0;
        if (kept != 0) lang::ReadScopeVariableRecord(kept, &lent);
        if (kept == 0 && !lang::GetVariable(scope, parts.pascalName.data(), &lent, 0)) {
            message = RuntimeErrorMessage(kUnknownName);
        } else if (parts.code && lent.Kind() != lang::kKindUndefined) {
            // Kept: the name is the whole expression, its value what was read.
            shown = &lent;
            evaluated = true;
        } else {
            evaluated = evaluate();
        }
    } else if (parts.field > 0) {
        lang::ClearPendingRuntimeError();
        codeMayRun();
        lang::ReadFieldByReference(parts.fieldNode, value.value, 0);
        if (const int16_t error = lang::PendingRuntimeError(); error != 0) {
            lang::ClearPendingRuntimeError();
            lang::ClearValue(value.value);
            value.value.MakeUndefined();
            message = RuntimeErrorMessage(error);
        } else {
            evaluated = true;
        }
    } else {
        evaluated = evaluate();
    }
    if (!evaluated) {
        std::string failure = kind == kBracket ? "[" : html ? "&lt;!--Q7HTMLVAR " : "&lt;!--Q7VAR ";
        failure.append(EncodeWebText(expression, kEncodeHtml, false));
        failure.append(kind == kBracket ? "]" : "--&gt; : ");
        failure.append(EncodeWebText(message, kEncodeHtml, false));
        out.append(GuardInserted(std::move(failure)));
        return;
    }
    if (shown->Kind() == lang::kKindPicture) {
        out.append(PictureImageTag(expression));
        return;
    }
    std::string owned;
    std::string_view text;
    if (parts.item == ItemKind::kProcessVariable && lang::IsArrayKind(shown->Kind())) {
        owned = std::to_string(shown->I16(lang::kOffArrayCurrent));
        text = owned;
    } else if (!TextViewOfValue(*shown, &text)) {
        owned = ValueText(*shown, parts.format);
        text = owned;
    }
    if (text.empty()) return;
    const WebTextForm form = settled ? settled->Form() : CurrentWebTextForm(BracketTagForm());
    if (text[0] == kHtmlMark && kind == kHtmlVar)
        AppendInWebCharset(out, text, form);
    else
        AppendForPage(out, text, html, form);
}

bool EvaluateKeptCondition(const KeptCode& code, bool* failed) {
    *failed = true;
    OwnedValue value;
    if (!code.Evaluate(value.value, nullptr) || value.value.Kind() != lang::kKindBoolean) return false;
    *failed = false;
    return value.value.U8(lang::kOffPayload) != 0;
}

void RunPage(WebProcessState& p, const PageProgram& program, const PageTagContext& context, std::string* out) {
    // The page's own tags in one pass: what a tag inserts is never read again.
    out->clear();
    PageRunner(p, context, program).Run(program.steps, *out);
}

}  // namespace

bool AcceptsPositionedBlocks(const WebProcessState& p) {
    std::string agent;
    if (!p.context || !p.context->GetRequestField("User-Agent", &agent)) return false;
    return FindTagText(agent, "Mozilla/4", 0) != kNoPos || FindTagText(agent, "Mozilla/5", 0) != kNoPos;
}

std::string ExpandValueTag(WebProcessState&, std::string_view tag, int32_t kind) {
    std::string out;
    AppendValueTag(*PrepareValueTag(tag, kind, false), out);
    return out;
}

bool EvaluateTagCondition(WebProcessState&, std::string_view text, bool* failed) {
    *failed = true;
    OwnedValue value;
    if (!EvaluateText(text, value.value, nullptr) || value.value.Kind() != lang::kKindBoolean) return false;
    *failed = false;
    return value.value.U8(lang::kOffPayload) != 0;
}

void ExpandPageTags(WebProcessState& p, std::string& page, const PageTagContext& context) {
    const std::shared_ptr<const PageProgram> program = ReadPage(page, false);
    std::string out;
    out.reserve(page.size());
    RunPage(p, *program, context, &out);
    page.swap(out);
}

bool ExpandPageFile(WebProcessState& p, const WebFile& file, const PageTagContext& context, std::string* out,
                    bool (*ready)(WebProcessState&)) {
    std::shared_ptr<const PageProgram> program = TheKeptPages().Find(file);
    if (!program) {
        std::string text;
        if (!file.ReadAll(&text)) return false;
        program = TheKeptPages().Keep(file, text);
    }
    if (ready && !ready(p)) return false;
    // Room for the tags' texts too: a page's values rarely take more than
    // a quarter of its size again.
    out->reserve(size_t(file.Size()) + size_t(file.Size()) / 4 + 256);
    // Held while it runs: a tag may change the structure, and the page with it.
    RunPage(p, *program, context, out);
    return true;
}

size_t KeptPageCount() { return TheKeptPages().Size(); }
uint64_t KeptPageReads() { return TheKeptPages().Reads(); }
void ForgetKeptPages() { TheKeptPages().Clear(); }

}  // namespace web
