// The command table read from its text, and the installed bodies.
#include "language/dispatch/CommandTable.h"

#include <charconv>
#include <vector>

namespace lang {

namespace {

// Turns the command table's text into one traits entry per command number and keeps the routines
// installed for bodies and internal operations. The text is parsed at the first lookup of a valid
// number, and the result stays until ResetCommandTable, after which the next lookup parses it
// again. Installing a command body goes through that lookup, because only a number that is its own
// body may receive a routine. The dispatcher reads the traits first and then fetches the routine
// by the body number found in them, which lets several commands share one.
struct TableState {
    CommandTable table{};
    bool loaded = false;
    // Indexed by the body number itself, hence the extra slot, while the table is indexed by the
    // number less one.
    std::array<CommandBody, kCommandCount + 1> bodies{};
    std::array<InternalOperation, kInternalOperationCount> operations{};
};

// Built at the first call, so a routine can be installed from another file's static initialisation
// without depending on the order of the two.
TableState& State() {
    static TableState state;
    return state;
}

// The carriage return is stripped as well, so text with CR LF line ends parses the same. The
// result is a view into the caller's text, not a copy.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> Words(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') ++j;
        if (j > i) words.push_back(line.substr(i, j - i));
        i = j;
    }
    return words;
}

// The whole word must be a number: "12x" and an empty word are refused, and so is a leading plus
// sign. On false, out may already have been written.
bool Number(std::string_view s, int32_t& out) {
    if (s.empty()) return false;
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

// One selector: a number, "state", or a four-character code in quotes.
bool Selector(std::string_view s, int32_t& out, bool& state) {
    state = false;
    if (s == "state") {
        out = 0;
        state = true;
        return true;
    }
    if (s.size() == 6 && s.front() == '\'' && s.back() == '\'') {
        // The first character goes to the highest byte, whatever the machine's byte order: 'ABCD'
        // in quotes gives 0x41424344. A code cannot contain a space, a tab, a comma or a hash
        // sign, since the line is split at those before it gets here.
        out = int32_t(uint32_t(uint8_t(s[1])) << 24 | uint32_t(uint8_t(s[2])) << 16 | uint32_t(uint8_t(s[3])) << 8 |
                      uint32_t(uint8_t(s[4])));
        return true;
    }
    return Number(s, out);
}

bool Fail(std::string& error, int32_t line, const std::string& why) {
    error = "line " + std::to_string(line) + ": " + why;
    return false;
}

}  // namespace

bool ParseCommandTable(std::string_view text, CommandTable& table, std::string& error) {
    // Everything is built in a local table and copied out only at the end, so a failed parse
    // leaves the caller's table as it was.
    CommandTable out{};
    std::array<bool, kCommandCount> listed{};
    int32_t lineNumber = 0;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        if (const size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
        line = Trim(line);
        if (line.empty()) continue;
        const std::vector<std::string_view> words = Words(line);
        if (words.size() < 2) return Fail(error, lineNumber, "a number and a class are needed");
        int32_t first = 0, last = 0;
        // "300-305" gives first 300 and last 305; without a dash both are read from the whole
        // word. A leading dash leaves the first part empty and is refused, so negative numbers
        // cannot get in.
        const size_t dash = words[0].find('-');
        if (!Number(words[0].substr(0, dash), first) ||
            !Number(dash == std::string_view::npos ? words[0] : words[0].substr(dash + 1), last) || first > last ||
            first < 1 || last > kCommandCount)
            return Fail(error, lineNumber, "bad number or range");
        CommandTraits traits;
        if (words[1] == "body")
            traits.kind = CommandClass::kBody;
        else if (words[1] == "inline")
            traits.kind = CommandClass::kInline;
        else if (words[1] == "nothing")
            traits.kind = CommandClass::kNothing;
        else if (words[1] == "unassigned")
            traits.kind = CommandClass::kUnassigned;
        else
            return Fail(error, lineNumber, "unknown class");
        // Zero means that no body was named; it cannot be confused with a given one, because body=
        // accepts only 1 and up.
        int32_t body = 0;
        for (size_t w = 2; w < words.size(); ++w) {
            const std::string_view word = words[w];
            const bool isBody = traits.kind == CommandClass::kBody;
            if (word == "guard" && (isBody || traits.kind == CommandClass::kNothing)) {
                traits.folderGuard = true;
            } else if (word == "abort" && isBody) {
                traits.abortSkip = true;
            } else if (word == "noblock" && isBody) {
                traits.noBlock = true;
            } else if (word == "keepscode" && isBody) {
                traits.keepsCode = true;
            } else if (word == "namedonly" && isBody) {
                traits.changesNamedOnly = true;
            } else if (word.starts_with("body=") && isBody) {
                if (!Number(word.substr(5), body) || body < 1 || body > kCommandCount)
                    return Fail(error, lineNumber, "bad body number");
            } else if (word.starts_with("sel=") && isBody) {
                std::string_view rest = word.substr(4);
                // Each pass takes the piece up to the next comma, so "1,state,3" gives the
                // selectors {1, 0, 3} with stateSelector 1. The count is checked before a piece is
                // stored, and an empty piece, as after a trailing comma, is an error.
                while (true) {
                    const size_t comma = rest.find(',');
                    int32_t value = 0;
                    bool state = false;
                    if (traits.selectorCount == kMaxSelectors || !Selector(rest.substr(0, comma), value, state))
                        return Fail(error, lineNumber, "bad selectors");
                    if (state) traits.stateSelector = int8_t(traits.selectorCount);
                    traits.selectors[traits.selectorCount++] = value;
                    if (comma == std::string_view::npos) break;
                    rest = rest.substr(comma + 1);
                }
            } else {
                return Fail(error, lineNumber, "unknown trait " + std::string(word));
            }
        }
        for (int32_t n = first; n <= last; ++n) {
            // A number may be covered once only, even when both lines would give it the same
            // traits.
            if (listed[n - 1]) return Fail(error, lineNumber, "number " + std::to_string(n) + " given twice");
            listed[n - 1] = true;
            out[n - 1] = traits;
            // Without body= each number of a range is its own body, so 10-12 get bodies 10, 11 and
            // 12; with body=20 all three share 20.
            if (traits.kind == CommandClass::kBody) out[n - 1].body = int16_t(body != 0 ? body : n);
        }
    }
    // Every number not listed is a body of its own.
    for (int32_t n = 1; n <= kCommandCount; ++n) {
        if (listed[n - 1]) continue;
        out[n - 1] = CommandTraits{};
        out[n - 1].kind = CommandClass::kBody;
        out[n - 1].body = int16_t(n);
    }
    // A shared body must be a body itself.
    for (int32_t n = 1; n <= kCommandCount; ++n) {
        // This has to wait until the unlisted numbers are filled in, since a shared body may well
        // be one of them.
        const CommandTraits& t = out[n - 1];
        if (t.kind == CommandClass::kBody && out[t.body - 1].kind != CommandClass::kBody)
            return Fail(error, 0, "number " + std::to_string(n) + " shares a body that is none");
    }
    table = out;
    return true;
}

const CommandTraits& CommandTraitsOf(int32_t number) {
    static const CommandTraits kNone{};
    // Out-of-range numbers get default traits without loading the table; the dispatcher relies on
    // this when it passes 0 for internal operations.
    if (number < 1 || number > kCommandCount) return kNone;
    TableState& s = State();
    if (!s.loaded) {
        std::string error;
        const bool parsed = ParseCommandTable(BuiltInCommandTableText(), s.table, error);
        // The table is part of the program; the build's test holds it sound.
        if (!parsed) s.table = CommandTable{};
        // Set even after a failed parse, so the text is not parsed again at every lookup.
        s.loaded = true;
    }
    return s.table[number - 1];
}

bool InstallCommandBody(int16_t body, CommandBody routine) {
    const CommandTraits& t = CommandTraitsOf(body);
    // A command that borrows another's body is refused; the routine must be installed under the
    // shared number. Installing null takes a routine away, and its commands then count as unknown.
    if (t.kind != CommandClass::kBody || t.body != body) return false;
    State().bodies[body] = routine;
    return true;
}

CommandBody InstalledCommandBody(int16_t body) {
    if (body < 1 || body > kCommandCount) return nullptr;
    return State().bodies[body];
}

bool InstallInternalOperation(int16_t number, InternalOperation routine) {
    if (number < kFirstInternalOperation || number > kLastInternalOperation) return false;
    State().operations[number - kFirstInternalOperation] = routine;
    return true;
}

InternalOperation InstalledInternalOperation(int16_t number) {
    if (number < kFirstInternalOperation || number > kLastInternalOperation) return nullptr;
    return State().operations[number - kFirstInternalOperation];
}

// The state is overwritten in place: a traits reference taken earlier still points at its slot,
// but finds default traits there until the next lookup loads the table. Installed routines are
// gone and must be installed again.
void ResetCommandTable() { State() = TableState{}; }

}  // namespace lang
