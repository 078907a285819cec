// The byte-swap template language: the loader of the template text and the
// interpreter that converts a record by its template.
#include "language/values/ByteSwapTemplates.h"

#include <array>
#include <charconv>
#include <limits>

#include "engine/resources/ResourceByteOrder.h"
#include "platform/toolbox/ByteOrder.h"
#include "toolbox/values/BufferByteSwap.h"

namespace lang {

namespace {

constexpr size_t kMaxLineLength = 255;
// Lower bound is 1 where this is checked, because 0 is the number that means "convert nothing" to
// the converters.
constexpr int32_t kMaxTemplateNumber = 32767;
// Counts are kept within 0..65535, so the walk can turn an argument into size_t and multiply it by
// 10 without a negative value or a wrap.
constexpr int32_t kMaxCount = 65535;

// Keyword k names node kind k; kinds 9 and 10 have none.
constexpr std::array<std::string_view, 18> kKeywords = {
    "", "byte", "word",     "long",   "pstring", "skip",      "repeat",  "array",  "end",
    "", "",     "extended", "switch", "case",    "endswitch", "endcase", "align2", "align4",
};

// Returns 0 for a word that is no keyword, and the caller then reads the line as the start of a
// template. A template therefore can't bear a keyword as its name.
int32_t KeywordKind(std::string_view word) {
    for (size_t k = 1; k < kKeywords.size(); ++k)
        if (!kKeywords[k].empty() && kKeywords[k] == word) return int32_t(k);
    return 0;
}

// The text is a view into the parsed line, so a Word must not outlive that line's text.
struct Word {
    std::string_view text;
    bool bracketed = false;
};

// Brackets split words as blanks do and mark only the next word: "word [12]" and "word[12]" both
// give "word" and a bracketed "12". An empty or blank line gives no words.
std::vector<Word> SplitWords(std::string_view line) {
    std::vector<Word> words;
    bool bracket = false;
    size_t i = 0;
    while (i < line.size()) {
        char ch = line[i];
        if (ch == ' ' || ch == '\t' || ch == ']') {
            ++i;
            continue;
        }
        if (ch == '[') {
            bracket = true;
            ++i;
            continue;
        }
        size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '[' && line[i] != ']') ++i;
        words.push_back({line.substr(start, i - start), bracket});
        bracket = false;
    }
    return words;
}

// The whole text must be a decimal number within low..high. "12x", "+5" and an empty text are
// refused, and out is then left untouched.
bool ParseNumber(std::string_view text, int32_t low, int32_t high, int32_t* out) {
    int64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value < low || value > high) return false;
    *out = int32_t(value);
    return true;
}

// Builds the node tree of one template at a time and hands it to byNumber only at its end line.
// byNumber belongs to owner, so name lookups through owner see the templates finished so far,
// including those from earlier in the same text.
class Parser {
public:
    Parser(std::vector<std::unique_ptr<SwapTemplateNode>>& byNumber, const ByteSwapTemplates& owner)
        : byNumber_(byNumber), owner_(owner) {}

    // One line; false with the message set on a syntax error.
    bool Line(std::string_view line) {
        if (line.size() > kMaxLineLength) return Error("line longer than 255 characters");
        std::vector<Word> words = SplitWords(line);
        if (words.empty()) return true;
        const int32_t kind = KeywordKind(words[0].text);
        // Inside an open template an unknown first word also lands here and is reported as "not
        // ended", so a misspelt keyword shows up under that message.
        if (kind == 0) return BeginTemplate(words);
        // From here on Top() is valid: the item handlers below rely on open_ holding at least the
        // template.
        if (open_.empty()) return Error("item outside a template");
        std::span<const Word> args(words.begin() + 1, words.end());
        switch (kind) {
            case kSwapSkipBytes:
            case kSwapWords:
            case kSwapLongs:
            case kSwapExtendeds: return CountedItem(kind, args);
            case kSwapSkip: {
                int32_t count = 0;
                if (args.size() != 1 || !ParseNumber(args[0].text, 0, kMaxCount, &count))
                    return Error("skip needs a count");
                return AddItem(kind, "", count);
            }
            case kSwapPascalString:
            case kSwapAlign2:
            case kSwapAlign4:
                if (!args.empty()) return Error("unexpected word after the keyword");
                return AddItem(kind, "", 0);
            // The keyword "repeat" takes its count from a field of the data, "array" a fixed count
            // from the template text.
            case kSwapRepeatByField:
            case kSwapRepeat: return RepeatItem(kind, args);
            case kSwapSwitch: return BeginSwitch(args);
            case kSwapCase: return BeginCase(args);
            case kSwapEndCase: return Close(kSwapCase, args);
            case kSwapEndSwitch: return Close(kSwapSwitch, args);
            case kSwapEndTemplate: return EndTemplate(args);
            default: return Error("unknown keyword");
        }
    }

    // Must be called after the last line. A template still open at that point was never stored,
    // and the error names it.
    bool Finish() {
        if (!open_.empty()) return Error("template '" + open_.front()->name + "' not ended");
        return true;
    }

    const std::string& Message() const { return message_; }

private:
    bool Error(std::string message) {
        message_ = std::move(message);
        return false;
    }

    SwapTemplateNode* Top() const { return open_.back(); }

    // The template or case whose items a field name refers to.
    SwapTemplateNode* Scope() const {
        // A switch holds only cases, so the search passes over it. Inside a case the scope is that
        // case alone: fields of the enclosing template aren't visible there, which matches the
        // walk, where each body remembers its own numbers.
        for (auto it = open_.rbegin(); it != open_.rend(); ++it)
            if ((*it)->kind != kSwapSwitch) return *it;
        return nullptr;
    }

    bool AddItem(int32_t kind, std::string_view name, int32_t argument, const SwapTemplateNode* repeated = nullptr) {
        // Keeps the children of a switch all of kind case, which the walk relies on when it
        // compares their arguments with the selector.
        if (Top()->kind == kSwapSwitch) return Error("only cases belong in a switch");
        auto node = std::make_unique<SwapTemplateNode>();
        node->kind = kind;
        node->name = std::string(name);
        node->argument = argument;
        node->repeated = repeated;
        Top()->children.push_back(std::move(node));
        return true;
    }

    // Three forms: "word" is one unnamed number, "word [12]" is twelve unnamed ones, "word n" is
    // one number named n. Without brackets "word 12" makes a single field whose name is "12".
    bool CountedItem(int32_t kind, std::span<const Word> args) {
        if (args.empty()) return AddItem(kind, "", 1);
        if (args.size() != 1) return Error("too many words");
        if (!args[0].bracketed) return AddItem(kind, args[0].text, 1);
        int32_t count = 0;
        if (!ParseNumber(args[0].text, 0, kMaxCount, &count)) return Error("bad count");
        return AddItem(kind, "", count);
    }

    // Position of the first earlier number item of that name in the scope.
    bool ResolveField(std::string_view name, int32_t* position) {
        SwapTemplateNode* scope = Scope();
        // The position found is an index into the scope's children, and the walk uses the same
        // index into its remembered numbers. Children may thus only be appended, never reordered
        // or removed. The first item of the name decides, so a later repeat or switch that carries
        // the field's name doesn't hide the number itself.
        for (size_t i = 0; i < scope->children.size(); ++i) {
            const SwapTemplateNode& item = *scope->children[i];
            if (item.name != name) continue;
            if (item.kind != kSwapWords && item.kind != kSwapLongs)
                return Error("field '" + std::string(name) + "' is not a number");
            *position = int32_t(i);
            return true;
        }
        return Error("no earlier field '" + std::string(name) + "'");
    }

    bool RepeatItem(int32_t kind, std::span<const Word> args) {
        if (args.size() != 2) return Error("repeat needs two words");
        // Holds a field position for "repeat" and a count for "array"; the node kind tells the
        // walk which one it is.
        int32_t argument = 0;
        if (kind == kSwapRepeatByField) {
            if (!ResolveField(args[0].text, &argument)) return false;
        } else if (!ParseNumber(args[0].text, 0, kMaxCount, &argument)) {
            return Error("bad count");
        }
        // Only finished templates are found, so a template can't repeat itself or a later one.
        // This keeps the walk's recursion finite. The pointer stays good when byNumber grows,
        // since the nodes live on the heap and only their owners move.
        const SwapTemplateNode* repeated = owner_.FindByName(args[1].text);
        if (!repeated) return Error("missing template '" + std::string(args[1].text) + "'");
        return AddItem(kind, kind == kSwapRepeatByField ? args[0].text : std::string_view(), argument, repeated);
    }

    // Adds the item to the open node first, then makes it the open node, so that following lines
    // become its children.
    bool Push(int32_t kind, std::string_view name, int32_t argument) {
        if (!AddItem(kind, name, argument)) return false;
        open_.push_back(Top()->children.back().get());
        return true;
    }

    bool BeginSwitch(std::span<const Word> args) {
        int32_t position = 0;
        if (args.size() != 1) return Error("switch needs a field");
        if (!ResolveField(args[0].text, &position)) return false;
        return Push(kSwapSwitch, args[0].text, position);
    }

    // A case belongs to a switch, or stands alone as a nested block of items.
    bool BeginCase(std::span<const Word> args) {
        // Any 32-bit value may select a case, negative ones too, because the walk compares it with
        // a sign-extended number.
        constexpr int32_t kLow = std::numeric_limits<int32_t>::min(), kHigh = std::numeric_limits<int32_t>::max();
        int32_t value = 0;
        if (args.size() != 1 || !ParseNumber(args[0].text, kLow, kHigh, &value)) return Error("case needs a value");
        // Built by hand because AddItem refuses every item directly inside a switch, and a case is
        // the one kind allowed there.
        auto node = std::make_unique<SwapTemplateNode>();
        node->kind = kSwapCase;
        node->argument = value;
        Top()->children.push_back(std::move(node));
        open_.push_back(Top()->children.back().get());
        return true;
    }

    bool Close(int32_t kind, std::span<const Word> args) {
        if (!args.empty()) return Error("unexpected word after the keyword");
        // Only a case or a switch can be closed here, so the template at the bottom of open_ stays
        // until EndTemplate.
        if (Top()->kind != kind) return Error(kind == kSwapCase ? "endcase without case" : "endswitch without switch");
        open_.pop_back();
        return true;
    }

    bool BeginTemplate(const std::vector<Word>& words) {
        if (!open_.empty()) return Error("template '" + open_.front()->name + "' not ended");
        int32_t number = 0;
        if (words.size() != 2 || !ParseNumber(words[1].text, 1, kMaxTemplateNumber, &number))
            return Error("a template begins with its name and number");
        if (size_t(number) < byNumber_.size() && byNumber_[size_t(number)])
            return Error("template number " + std::to_string(number) + " used twice");
        // Number and name must both be new. A unique name is what makes FindByName's answer
        // unambiguous for repeats.
        if (owner_.FindByName(words[0].text)) return Error("template name used twice");
        // The template is owned here until its end line. After an error it goes away with the
        // parser, so the set never holds a half-read template.
        pending_ = std::make_unique<SwapTemplateNode>();
        pending_->kind = kSwapTemplate;
        pending_->name = std::string(words[0].text);
        pending_->argument = number;
        open_.push_back(pending_.get());
        return true;
    }

    bool EndTemplate(std::span<const Word> args) {
        if (!args.empty()) return Error("unexpected word after the keyword");
        // Exactly one open node means the template itself; more means a switch or case wasn't
        // closed.
        if (open_.size() != 1) return Error("end inside a switch or case");
        open_.clear();
        size_t number = size_t(pending_->argument);
        // Unused numbers below the new one become null entries, which lookups must expect.
        if (byNumber_.size() <= number) byNumber_.resize(number + 1);
        byNumber_[number] = std::move(pending_);
        return true;
    }

    std::vector<std::unique_ptr<SwapTemplateNode>>& byNumber_;
    const ByteSwapTemplates& owner_;
    std::unique_ptr<SwapTemplateNode> pending_;
    // Path from the open template down to the innermost open switch or case. The pointers don't
    // own; the nodes belong to pending_ and its descendants.
    std::vector<SwapTemplateNode*> open_;
    std::string message_;
};

// One conversion's walk over the data. The walk stops quietly where the data
// ends between two items; an item cut by the end, or skips that lead past
// it, make an overrun.
struct Walk {
    std::span<uint8_t> data;
    bool toNative;
    // Offset from the start of the data. Skips may carry it past the end, so AtEnd() must be asked
    // before data is read at it.
    size_t position = 0;
    bool overrun = false;

    bool AtEnd() const { return overrun || position >= data.size(); }

    void Numbers(int32_t count, size_t width, int32_t* last) {
        for (int32_t i = 0; i < count && !AtEnd(); ++i) {
            // The subtraction can't wrap, as the loop condition has just ensured position <
            // data.size(). Numbers before the cut one are already swapped and stay so: three words
            // on 5 bytes convert two and then overrun at position 4.
            if (width > data.size() - position) {
                overrun = true;
                return;
            }
            uint8_t* p = data.data() + position;
            uint32_t raw = width == 2 ? mac::LoadLE16(p) : mac::LoadLE32(p);
            uint32_t swapped = width == 2 ? mac::SwapU16(uint16_t(raw)) : mac::SwapU32(raw);
            if (width == 2)
                mac::StoreLE16(p, uint16_t(swapped));
            else
                mac::StoreLE32(p, swapped);
            // The remembered number is the one in machine order, whichever side of the swap that
            // is. Stored bytes 00 03 load as 0x0300 and swap to 3 on the way to native; native
            // bytes 03 00 load as 3 and are remembered before the swap.
            uint32_t value = toNative ? swapped : raw;
            *last = width == 2 ? int32_t(int16_t(uint16_t(value))) : int32_t(value);
            position += width;
        }
    }
    void Repeat(const SwapTemplateNode& repeated, int64_t count);
    void Body(const SwapTemplateNode& body);
};

// A zero or negative count repeats nothing. Since words are sign-extended, a 16-bit count of
// 0xFFFF arrives as -1.
void Walk::Repeat(const SwapTemplateNode& repeated, int64_t count) {
    for (int64_t i = 0; i < count && !AtEnd(); ++i) {
        size_t before = position;
        Body(repeated);
        // A template that covers no bytes does the same each time.
        if (position == before) return;
    }
}

void Walk::Body(const SwapTemplateNode& body) {
    // One slot for each child, fresh for each call, so every pass of a repeated template uses the
    // counts of its own record. A field must be converted before the repeat or switch that reads
    // it.
    std::vector<int32_t> remembered(body.children.size(), 0);
    for (size_t i = 0; i < body.children.size() && !AtEnd(); ++i) {
        const SwapTemplateNode& node = *body.children[i];
        switch (node.kind) {
            case kSwapSkipBytes:
            case kSwapSkip: position += size_t(node.argument); break;
            // Ten bytes each are stepped over; their content is left as it is.
            case kSwapExtendeds: position += 10 * size_t(node.argument); break;
            // The length byte counts itself in: length 5 moves 6 bytes on. Reading it is in range
            // because the loop has checked AtEnd().
            case kSwapPascalString: position += size_t(data[position]) + 1; break;
            case kSwapAlign2: position += position & 1; break;
            // Alignment is relative to the start of the data, not to the memory address: position
            // 5 moves to 8, and 8 stays.
            case kSwapAlign4: position += (4 - position % 4) % 4; break;
            case kSwapWords: Numbers(node.argument, 2, &remembered[i]); break;
            case kSwapLongs: Numbers(node.argument, 4, &remembered[i]); break;
            case kSwapRepeat: Repeat(*node.repeated, node.argument); break;
            case kSwapRepeatByField: Repeat(*node.repeated, remembered[size_t(node.argument)]); break;
            // Outside a switch the case value isn't tested; the block runs with its own remembered
            // numbers.
            case kSwapCase: Body(node); break;
            case kSwapSwitch: {
                const int32_t selector = remembered[size_t(node.argument)];
                // The first case with the selector's value runs. When none matches, the switch
                // covers no bytes and the walk goes on after it.
                for (const auto& option : node.children)
                    if (option->argument == selector) {
                        Body(*option);
                        break;
                    }
                break;
            }
            default: break;
        }
    }
}

}  // namespace

std::string_view SwapKeyword(int32_t kind) {
    return kind >= 0 && size_t(kind) < kKeywords.size() ? kKeywords[size_t(kind)] : std::string_view();
}

// Adds to what the set already holds. Lines are counted even when empty, so the error's line
// matches the text.
int16_t ByteSwapTemplates::Parse(std::string_view text, SwapParseError* error) {
    Parser parser(byNumber_, *this);
    int32_t lineNumber = 0;
    size_t at = 0;
    auto fail = [&](int32_t line) {
        if (error) *error = {kSwapSyntaxError, line, parser.Message()};
        return kSwapSyntaxError;
    };
    while (at < text.size()) {
        size_t end = text.find_first_of("\r\n", at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        ++lineNumber;
        // A break is CR, LF, or either pair of them.
        at = end;
        if (at < text.size()) {
            char first = text[at++];
            // "\r\n" is one break, while "\n\n" is two and leaves an empty line that still counts.
            if (at < text.size() && (text[at] == '\r' || text[at] == '\n') && text[at] != first) ++at;
        }
        if (!parser.Line(line)) return fail(lineNumber);
    }
    if (!parser.Finish()) return fail(lineNumber);
    if (error) *error = {};
    return kSwapOk;
}

const SwapTemplateNode* ByteSwapTemplates::Find(int32_t number) const {
    // Besides numbers out of range, a gap between used numbers also gives null.
    if (number <= 0 || size_t(number) >= byNumber_.size()) return nullptr;
    return byNumber_[size_t(number)].get();
}

const SwapTemplateNode* ByteSwapTemplates::FindByName(std::string_view name) const {
    for (const auto& t : byNumber_)
        if (t && t->name == name) return t.get();
    return nullptr;
}

std::vector<int32_t> ByteSwapTemplates::Numbers() const {
    std::vector<int32_t> numbers;
    for (size_t i = 0; i < byNumber_.size(); ++i)
        if (byNumber_[i]) numbers.push_back(int32_t(i));
    return numbers;
}

int16_t ByteSwapTemplates::Convert(int32_t number, std::span<uint8_t> data, bool toNative, int32_t* bytesUsed) const {
    // Set first, so a missing template reports 0 bytes.
    if (bytesUsed) *bytesUsed = 0;
    const SwapTemplateNode* t = Find(number);
    if (!t) return kSwapNoTemplate;
    Walk walk{data, toNative};
    walk.Body(*t);
    if (bytesUsed)
        *bytesUsed = walk.position > size_t(std::numeric_limits<int32_t>::max()) ? std::numeric_limits<int32_t>::max()
                                                                                 : int32_t(walk.position);
    // Data that ends exactly between two items is no error, even with items left. A skip past the
    // end is caught only here: on 4 bytes, a string of length 5 ends at position 6.
    return walk.overrun || walk.position > data.size() ? kSwapOverrun : kSwapOk;
}

int16_t ByteSwapTemplates::SwapToNative(int32_t number, std::span<uint8_t> data, int32_t flag,
                                        int32_t* bytesUsed) const {
    // Tested before the lookup, so these two cases succeed even when no such template exists.
    if (number == 0 || flag == -1) {
        if (bytesUsed) *bytesUsed = 0;
        return kSwapOk;
    }
    return Convert(number, data, true, bytesUsed);
}

int16_t ByteSwapTemplates::SwapToStored(int32_t number, std::span<uint8_t> data, int32_t flag,
                                        int32_t* bytesUsed) const {
    if (number == 0 || flag == -1) {
        if (bytesUsed) *bytesUsed = 0;
        return kSwapOk;
    }
    return Convert(number, data, false, bytesUsed);
}

namespace {

struct EngineTemplates {
    ByteSwapTemplates templates;
    int16_t loadResult = kSwapOk;
};

const EngineTemplates& Engine() {
    // Parsed on first use and then shared for the rest of the program. The result is kept beside
    // the templates, since the parse isn't run again.
    static const EngineTemplates engine = [] {
        EngineTemplates e;
        e.loadResult = e.templates.Parse(BuiltInByteSwapText());
        return e;
    }();
    return engine;
}

// Returns the result without touching gSwapFailed, unlike the SwapData functions. Every form other
// than kToMachineOrder converts to stored order.
int16_t ConvertForEngine(int32_t number, std::span<uint8_t> data, int32_t form, int32_t* bytesUsed) {
    const ByteSwapTemplates& t = Engine().templates;
    return form == kToMachineOrder ? t.SwapToNative(number, data, 0, bytesUsed)
                                   : t.SwapToStored(number, data, 0, bytesUsed);
}

constexpr ByteSwapTemplateInterface kEngineInterface = {&ConvertForEngine};

// Results go through the interface untranslated, so both sides must use the same numbers.
static_assert(kSwapOverrun == kTemplateOverrun && kSwapNoTemplate == kTemplateMissing);

// Each call overwrites the flag, so it tells only about the latest conversion made through
// SwapDataToNative or SwapDataToStored, the buffer's converters included. A caller must read it
// before the next one.
int16_t Flagged(int16_t result) {
    gSwapFailed = result == kSwapOk ? 0 : 1;
    return result;
}

// The byte buffer's converters of records by template.
constexpr BufferByteSwapInterface kBufferInterface = {
    [](int16_t number, std::span<uint8_t> data) { return SwapDataToStored(number, data); },
    [](int16_t number, std::span<uint8_t> data) { return SwapDataToNative(number, data); },
};

static_assert(kSwapOverrun == int16_t(kBufferSwapOverrun) && kSwapNoTemplate == int16_t(kBufferSwapNoTemplate));

}  // namespace

const ByteSwapTemplates& EngineByteSwapTemplates() { return Engine().templates; }

int16_t LoadByteSwapTemplates() { return Engine().loadResult; }

// The converters are installed even if the text fails to parse; templates before the bad line then
// still work and the error is returned.
int16_t InstallByteSwapTemplates() {
    InstallByteSwapTemplateInterface(&kEngineInterface);
    InstallBufferByteSwapInterface(&kBufferInterface);
    return LoadByteSwapTemplates();
}

int16_t SwapDataToNative(int32_t number, std::span<uint8_t> data, int32_t flag, int32_t* bytesUsed) {
    return Flagged(EngineByteSwapTemplates().SwapToNative(number, data, flag, bytesUsed));
}

int16_t SwapDataToStored(int32_t number, std::span<uint8_t> data, int32_t flag, int32_t* bytesUsed) {
    return Flagged(EngineByteSwapTemplates().SwapToStored(number, data, flag, bytesUsed));
}

const SwapTemplateNode* FindSwapTemplateByName(std::string_view name) {
    return EngineByteSwapTemplates().FindByName(name);
}

}  // namespace lang
