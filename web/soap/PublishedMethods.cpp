// The published methods table (see PublishedMethods.h).
#include "web/soap/PublishedMethods.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "database/open/SettingResources.h"
#include "engine/resources/PseudoResManager.h"
#include "language/interpreter/Constants.h"
#include "language/interpreter/Interpreter.h"
#include "language/tokens/TokenizedCode.h"
#include "language/values/CommandLookups.h"
#include "language/values/LangValueOps.h"
#include "language/values/NameComparison.h"
#include "web/soap/SoapHooks.h"

namespace web {

namespace {

// Keeps a table of the methods offered as web services, with the direction, type, name and
// variable of their arguments. At start-up LoadAll fills it from saved prototype resources; later
// UpdateMethod reads the declarations out of a method's tokens and can save them, while
// UpdateFromResource follows a changed resource. Cells hang in hash buckets by method id, and the
// method list of the language decides which ids belong. The walks keep their place in the manager
// or the cell, so two walks of the same kind cannot be nested. CreateProcInfoManager must run
// before the table can be used.
constexpr size_t kMostPublishedName = 31;
constexpr size_t kMostVariableName = 255;
constexpr size_t kMostAlias = 31;
constexpr size_t kMostPrototypeString = 255;
// A text record counts its characters in a signed 16-bit word.
constexpr size_t kMostDocumentation = 32767;

// Null before CreateProcInfoManager and after DeleteProcInfoManager, so a caller of
// TheProcInfoManager has to test what it gets.
std::unique_ptr<ProcInfoManager> gManager;

// The length byte first, then the characters: "AB" becomes 2, 'A', 'B'. Longer texts are cut at
// 255, the most that byte can count.
std::vector<uint8_t> PascalOfName(std::string_view s) {
    const size_t n = std::min<size_t>(s.size(), 255);
    std::vector<uint8_t> p(n + 1);
    p[0] = uint8_t(n);
    if (n > 0) std::memcpy(p.data() + 1, s.data(), n);
    return p;
}

// The language's name comparison: letter case aside.
bool SameSoapName(std::string_view a, std::string_view b) {
    // Names of different byte length are never equal, whatever the language's comparison would say
    // of them.
    if (a.size() != b.size()) return false;
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    // Plain letters are settled here without building Pascal strings; only names that still differ
    // go to CompareNames.
    if (std::equal(a.begin(), a.end(), b.begin(), [&](char x, char y) { return lower(x) == lower(y); })) return true;
    const std::vector<uint8_t> pa = PascalOfName(a), pb = PascalOfName(b);
    return lang::CompareNames(pa.data(), pb.data()) == lang::kOrderEqual;
}

// Widened before abs, since -32768 has no positive 16-bit counterpart; ids may be negative and the
// index must not be.
int32_t Bucket(int16_t methodId) { return std::abs(int32_t(methodId)) % kProcInfoBuckets; }

// The type of a type declaration command, kNoSoapType for any other.
uint8_t DeclaredTypeOf(int16_t command) {
    switch (command) {
        case 282:
        case 283: return 9;
        case 284:
        case 293: return 2;
        case 285: return 1;
        case 305: return 6;
        case 306: return 11;
        case 307: return 4;
        case 604: return 30;
        default: return kNoSoapType;
    }
}

// A constant's value as a number or a text.
struct ConstantRead {
    bool isText = false;
    int32_t number = 0;
    std::string text;
};

ConstantRead ReadConstantToken(const lang::CodeToken& token) {
    ConstantRead r;
    lang::LangValue v = lang::UndefinedValue();
    if (token.Kind() == lang::tkConstantName) {
        // An unknown constant reads as the number 0 and not as text.
        if (!lang::ReadConstantValue(token.bytes + lang::kTokOffName, v)) return r;
    } else {
        switch (token.Byte(lang::kTokOffValueKind)) {
            case lang::kKindAlpha:
            case lang::kKindText:
            case lang::kKindString: {
                const uint8_t* p = token.PString(lang::kTokOffText);
                r.isText = true;
                r.text.assign(reinterpret_cast<const char*>(p + 1), p[0]);
                return r;
            }
            // The cast drops the fraction, so 2.9 reads as 2.
            case lang::kKindReal: r.number = int32_t(token.Real()); return r;
            default: r.number = token.Long(lang::kTokOffValue); return r;
        }
    }
    switch (v.Kind()) {
        case lang::kKindReal: r.number = int32_t(v.Real(lang::kOffPayload)); break;
        case lang::kKindLongint: r.number = v.I32(lang::kOffPayload); break;
        case lang::kKindInteger: r.number = v.I16(lang::kOffPayload); break;
        case lang::kKindAlpha:
        case lang::kKindString:
        case lang::kKindText: {
            r.isText = true;
            // One length byte and up to 255 characters.
            uint8_t text[256] = {};
            lang::GetValueString255(v, text);
            r.text.assign(reinterpret_cast<const char*>(text + 1), text[0]);
            break;
        }
        default: break;
    }
    lang::ClearValue(v);
    return r;
}

// What one statement of a method declares, as its tokens are read.
struct DeclarationStatement {
    // Indexed by parameter number from 0 to kMostDeclaredParameter inclusive, hence the extra
    // slot.
    bool marked[kMostDeclaredParameter + 1] = {};
    bool anyMarked = false;
    std::string variable;
    std::string alias;
    bool hasAlias = false;
    int32_t direction = kSoapInput;
    uint8_t type = kNoSoapType;
    // 0 none, 1 the SOAP declaration's first argument awaited, 2 its type,
    // 3 its direction, 4 its alias, 5 done.
    int32_t soapState = 0;
    bool typeDeclaration = false;
    // Cleared by a token the scan does not know: what follows is not declared.
    bool marking = true;
    // Open parentheses. The statement is applied when this falls back to 0, so inner parentheses
    // do not end it.
    int32_t depth = 0;
};

// The token keeps the name without its prefix, which is put back here: the local variable x
// becomes "$x", the interprocess one "<>x".
std::string VariableTokenName(const lang::CodeToken& token) {
    const uint8_t* p = token.PString(lang::kTokOffName);
    std::string name(reinterpret_cast<const char*>(p + 1), p[0]);
    if (token.Kind() == lang::tkInterprocessVariable) return "<>" + name;
    if (token.Kind() == lang::tkLocalVariable) return "$" + name;
    return name;
}

}  // namespace

// ---- ProcInfoArgument

std::string ProcInfoArgument::GetName() const {
    // A name that was set wins, even over a known number. Otherwise parameter 3 is called
    // "QSeven_arg3", and an argument with neither gives an empty name.
    if (fName) return *fName;
    if (fParameterNumber >= 0) return "QSeven_arg" + std::to_string(fParameterNumber);
    return {};
}

void ProcInfoArgument::SetName(std::string_view name) { fName.emplace(name.substr(0, kMostPrototypeString)); }

std::string ProcInfoArgument::GetVariableName() const {
    if (fVariableName) return *fVariableName;
    if (fParameterNumber >= 0) return "$" + std::to_string(fParameterNumber);
    return {};
}

void ProcInfoArgument::SetVariableName(std::string_view name) {
    fVariableName.emplace(name.substr(0, kMostPrototypeString));
    // A name such as "$12" also sets the parameter number, here 12, and "$2abc" sets 2. Other
    // names leave the number as it was.
    if (name.size() >= 2 && name[0] == '$' && name[1] >= '0' && name[1] <= '9') {
        int32_t n = 0;
        for (size_t i = 1; i < name.size() && name[i] >= '0' && name[i] <= '9'; ++i)
            n = std::min<int32_t>(n * 10 + (name[i] - '0'), INT16_MAX);
        fParameterNumber = int16_t(n);
    }
}

// ---- ProcInfoCell

void ProcInfoCell::SetMethodName(const uint8_t* pascalName) {
    fMethodName.assign(reinterpret_cast<const char*>(pascalName + 1), std::min<size_t>(pascalName[0], kMostPublishedName));
}

// Run before a cell is read again, since both readers add to the arguments already there. Dropping
// the documentation makes GetDocumentation ask for the comment anew. Pointers to the old arguments
// are dead afterwards.
void ProcInfoCell::ClearArguments() {
    fArguments.clear();
    fCursor = 0;
    fDocumentation.reset();
}

// The place is kept in the cell, so starting a second walk over the same cell restarts the first.
ProcInfoArgument* ProcInfoCell::FirstArgument() {
    fCursor = 0;
    return NextArgument();
}

ProcInfoArgument* ProcInfoCell::NextArgument() {
    if (fCursor >= Count()) return nullptr;
    return fArguments[size_t(fCursor++)].get();
}

ProcInfoArgument* ProcInfoCell::NewArgument() {
    // The vector holds pointers, so the argument returned stays where it is while the list grows.
    fArguments.push_back(std::make_unique<ProcInfoArgument>());
    return fArguments.back().get();
}

ProcInfoArgument* ProcInfoCell::FindOrAddArgument(std::string_view name) {
    // Compared through GetName, so an argument without a name of its own is also found by its
    // "QSeven_arg" name. A new argument comes back unnamed; the caller has to set the name.
    for (const auto& a : fArguments)
        if (SameSoapName(a->GetName(), name)) return a.get();
    return NewArgument();
}

ProcInfoArgument* ProcInfoCell::FindArgumentByNumber(int16_t n) {
    for (const auto& a : fArguments)
        if (a->ParameterNumber() == n) return a.get();
    return nullptr;
}

ProcInfoArgument* ProcInfoCell::FindInputArgument(std::string_view name) {
    for (const auto& a : fArguments)
        if (a->Direction() == kSoapInput && SameSoapName(a->GetName(), name)) return a.get();
    return nullptr;
}

// The highest input number and not how many there are: inputs $1 and $3 give 3. Without numbered
// inputs it is 0.
int16_t ProcInfoCell::GetParameterCount() const {
    int16_t most = 0;
    for (const auto& a : fArguments)
        if (a->Direction() == kSoapInput) most = std::max(most, a->ParameterNumber());
    return most;
}

const std::string* ProcInfoCell::GetDocumentation() {
    // Only a text that was found is kept. A missing or empty comment is asked for again at the
    // next call.
    if (fDocumentation) return &*fDocumentation;
    std::string text;
    const SoapHooks& hooks = GetSoapHooks();
    if (!hooks.methodComment || !hooks.methodComment(fMethodId, &text)) return nullptr;
    // Its characters up to a NUL, as many as a text record holds.
    text = text.substr(0, std::min(text.find('\0'), kMostDocumentation));
    if (text.empty()) return nullptr;
    fDocumentation.emplace(std::move(text));
    return &*fDocumentation;
}

void ProcInfoCell::LoadPrototypes() {
    const Handle h = PseudoGetResource(kPrototypeResourceType, fMethodId, true);
    // A method without a saved prototype simply keeps a cell without arguments.
    if (h == 0) return;
    const int8_t saved = mac::HGetState(h);
    // Locked because building the vector allocates memory, which could move the block being
    // copied. The state found before is put back rather than a plain unlock, as the handle belongs
    // to others too.
    mac::HLock(h);
    const int32_t size = std::max<int32_t>(mac::GetHandleSize(h), 0);
    const std::vector<uint8_t> data(mac::HandleData(h), mac::HandleData(h) + size);
    mac::HSetState(h, saved);
    ReadPrototypes(data);
}

// Records of four strings: IN or OUT, the name, the variable, the type in digits; an empty string
// in place of IN or OUT ends the list. The strings IN, Qty, $1, 9 give an input named Qty of type
// 9 with parameter number 1. Arguments are added to those present, not put in their place.
void ProcInfoCell::ReadPrototypes(std::span<const uint8_t> data) {
    size_t at = 0;
    // The next NUL-ended string; false at the end of the data.
    const auto next = [&](std::string* out) {
        if (at >= data.size()) return false;
        const uint8_t* start = data.data() + at;
        const uint8_t* end = static_cast<const uint8_t*>(std::memchr(start, 0, data.size() - at));
        // A last string without its NUL runs to the end of the data.
        const size_t n = end ? size_t(end - start) : data.size() - at;
        out->assign(reinterpret_cast<const char*>(start), std::min(n, kMostPrototypeString));
        // Moves on by the full length even if the text was cut to 255, so the next string starts
        // in the right place. This may step one past the end, which the first test of the next
        // call catches.
        at += n + 1;
        return true;
    };
    std::string word;
    while (next(&word) && !word.empty()) {
        // An unknown word is passed over alone and reading goes on at the following string.
        if (word != "IN" && word != "OUT") continue;
        std::string name, variable, type;
        // A record cut short ends the reading; what was read before stays.
        if (!next(&name) || name.empty() || !next(&variable) || variable.empty() || !next(&type) || type.empty())
            return;
        int32_t value = 0;
        bool negative = false;
        for (const char c : type) {
            // Capped at 255, so value stays small however many digits there are: "300" becomes
            // 255.
            if (c >= '0' && c <= '9') value = std::min(value * 10 + (c - '0'), 255);
            if (c == '-') negative = !negative;
        }
        // A later record with the same name finds the same argument and overwrites it.
        ProcInfoArgument* a = FindOrAddArgument(name);
        a->SetName(name);
        // Also sets the parameter number when the variable is of the "$1" form; the record has no
        // field of its own for it.
        a->SetVariableName(variable);
        a->SetType(uint8_t(negative ? -value : value));
        a->SetDirection(word == "IN" ? kSoapInput : kSoapOutput);
    }
}

// Writes the layout ReadPrototypes reads, so the two must be changed together.
std::vector<uint8_t> ProcInfoCell::PrototypeBytes() {
    std::vector<uint8_t> bytes;
    const auto put = [&bytes](std::string_view s) {
        bytes.insert(bytes.end(), s.begin(), s.end());
        bytes.push_back(0);
    };
    for (const auto& a : fArguments) {
        put(a->Direction() == kSoapInput ? "IN" : "OUT");
        put(a->GetName());
        put(a->GetVariableName());
        put(std::to_string(a->Type()));
    }
    // The empty string that ends the list. A method without arguments is saved as this single
    // byte.
    bytes.push_back(0);
    return bytes;
}

int16_t ProcInfoCell::SavePrototypes() {
    return openfolders::WriteSetting(mac::ResType(kPrototypeResourceType), fMethodId, PrototypeBytes());
}

void ProcInfoCell::ParseDeclarationLines(std::span<const Handle> lines) {
    for (const Handle line : lines) {
        DeclarationStatement s;
        // Runs when the outermost parenthesis closes and turns what the statement collected into
        // arguments. Numbered parameters go by their number, named variables by alias or name, so
        // declaring one twice updates it instead of adding another.
        const auto apply = [this](const DeclarationStatement& st) {
            // An ordinary command or call declares nothing.
            if (!st.typeDeclaration && st.soapState == 0) return;
            if (st.anyMarked) {
                for (int16_t n = 0; n <= kMostDeclaredParameter; ++n) {
                    if (!st.marked[n]) continue;
                    ProcInfoArgument* a = FindArgumentByNumber(n);
                    if (!a) {
                        a = NewArgument();
                        a->SetParameterNumber(n);
                    }
                    // For numbered parameters the number decides: $0 is the result and $1 upwards
                    // are inputs. The direction read from the statement counts only for named
                    // variables, below.
                    a->SetDirection(n >= 1 ? kSoapInput : kSoapOutput);
                    a->SetType(st.type);
                    if (st.hasAlias) a->SetName(st.alias);
                }
            } else if (!st.variable.empty()) {
                // Without an alias the published name is the variable's own, prefix included.
                const std::string& name = st.hasAlias ? st.alias : st.variable;
                ProcInfoArgument* a = FindOrAddArgument(name);
                a->SetDirection(st.direction);
                a->SetType(st.type);
                a->SetName(name);
                a->SetVariableName(st.variable);
            }
        };
        lang::CodeToken token;
        int16_t offset = 0;
        for (;;) {
            const int16_t before = offset;
            lang::ReadCodeToken(line, token, offset);
            const uint8_t kind = token.Kind();
            // A token that does not move the offset forward also ends the line, as the loop would
            // otherwise never finish.
            if (kind == lang::tkEnd || offset <= before) break;
            switch (kind) {
                case lang::tkCommand: {
                    const int16_t command = token.Word(lang::kTokOffCommand);
                    // Only a command outside the parentheses can start a declaration.
                    if (s.depth == 0) {
                        if (command == kSoapDeclarationCommand) {
                            // From here the state walks through the arguments. For $1, 8, a
                            // direction constant and "Qty" it goes from 1 to 5: slot 1 is marked,
                            // the type becomes 9, the direction is noted and the alias is Qty.
                            s.soapState = 1;
                            s.type = kNoSoapType;
                        } else {
                            s.type = DeclaredTypeOf(command);
                            s.typeDeclaration = s.type != kNoSoapType;
                        }
                    } else {
                        // A command inside the arguments declares nothing.
                        s.type = kNoSoapType;
                        s.typeDeclaration = false;
                        s.soapState = 0;
                    }
                    break;
                }
                case lang::tkOpenParen: ++s.depth; break;
                case lang::tkCloseParen:
                    // At or below 0, so a stray closing parenthesis also starts afresh instead of
                    // leaving the depth negative.
                    if (--s.depth <= 0) {
                        apply(s);
                        // Clears type, alias, marks and the marking flag, so nothing leaks into a
                        // following statement on the same line.
                        s = DeclarationStatement{};
                    }
                    break;
                case lang::tkParameter: {
                    const int16_t n = token.Word(lang::kTokOffParameter);
                    // Keeps the index within marked, whose last slot is kMostDeclaredParameter.
                    if (n < 0 || n > kMostDeclaredParameter) break;
                    if (!s.marking) break;
                    // A SOAP declaration takes one variable, so moving to state 2 stops further
                    // parameters from being marked.
                    if (s.soapState == 1) {
                        s.marked[n] = s.anyMarked = true;
                        s.soapState = 2;
                    } else if (s.typeDeclaration) {
                        // A type command may list several parameters; with $1 and $2 both are
                        // marked and get the same type.
                        s.marked[n] = s.anyMarked = true;
                    }
                    break;
                }
                case lang::tkProcessVariable:
                case lang::tkInterprocessVariable:
                case lang::tkLocalVariable:
                    // Named variables count only in a SOAP declaration. A type command over one
                    // leaves no argument behind.
                    if (s.soapState == 1 && s.marking) {
                        s.variable = VariableTokenName(token).substr(0, kMostVariableName);
                        s.soapState = 2;
                    }
                    break;
                case lang::tkConstant:
                case lang::tkConstantName: {
                    // Constants mean something only as type, direction or alias; any before the
                    // variable or after the alias are ignored.
                    if (s.soapState < 2 || s.soapState > 4) break;
                    const ConstantRead c = ReadConstantToken(token);
                    if (s.soapState == 2) {
                        // Type 8 is stored as 9, the value DeclaredTypeOf gives for commands 282
                        // and 283.
                        s.type = uint8_t(c.number == 8 ? 9 : c.number);
                        s.soapState = 3;
                    } else if (s.soapState == 3) {
                        // Any value but the output constant means input.
                        s.direction = c.number == kSoapOutputConstant ? kSoapOutput : kSoapInput;
                        s.soapState = 4;
                    } else {
                        s.alias = (c.isText ? c.text : std::to_string(c.number)).substr(0, kMostAlias);
                        // An empty alias counts as none, so the variable's name is used. A number
                        // given as alias becomes its digits, 12 becoming "12".
                        s.hasAlias = !s.alias.empty();
                        s.soapState = 5;
                    }
                    break;
                }
                // Separators are not counted; the state moves on with the variable and the
                // constants themselves.
                case lang::tkSeparator: break;
                default:
                    // Whatever else stands in the statement: nothing after it is declared.
                    s.type = kNoSoapType;
                    s.marking = false;
                    break;
            }
        }
    }
}

// Adds to the arguments the cell has, so a cell that is read again must go through ClearArguments
// first.
void ProcInfoCell::ParseDeclarations(bool save) {
    const int32_t index = ProcInfoManager::MethodIndexOfId(fMethodId);
    const lang::InterpreterHooks& hooks = lang::GetInterpreterHooks();
    int16_t count = 0;
    const Handle lines =
        index >= 0 && hooks.loadMethodTokens ? hooks.loadMethodTokens(int16_t(index + 1), &count) : Handle(0);
    if (lines != 0 && count != 0) {
        // The count may come back negative; its size is the number of lines either way.
        const int32_t n = count < 0 ? -count : count;
        std::vector<Handle> codes(static_cast<size_t>(n));
        const int8_t saved = mac::HGetState(lines);
        mac::HLock(lines);
        // Stops at the handle's real size, so a count larger than the block does not read past it.
        // Entries not reached stay 0.
        for (int32_t i = 0; i < n && int64_t(i + 1) * 4 <= mac::GetHandleSize(lines); ++i) {
            uint32_t id = 0;
            // The block holds one 4-byte handle for each line; copying the bytes needs no
            // alignment.
            std::memcpy(&id, mac::HandleData(lines) + i * 4, 4);
            codes[size_t(i)] = Handle(id);
        }
        mac::HSetState(lines, saved);
        ParseDeclarationLines(codes);
    }
    // Saves even when no line was found, so a method that lost its declarations gets an empty list
    // in place of the old one.
    if (save) SavePrototypes();
}

// ---- ProcInfoManager

ProcInfoManager::ProcInfoManager() { ClearUsedTypes(); }

ProcInfoManager::~ProcInfoManager() {
    for (auto& bucket : fBuckets) {
        // Iteratively: a long chain never recurses through its destructors.
        std::unique_ptr<ProcInfoCell> cell = std::move(bucket);
        while (cell) cell = std::move(cell->next);
    }
}

int32_t ProcInfoManager::MethodCount() {
    const lang::MethodSource& source = lang::GetMethodSource();
    if (!source.methodList || !source.methodCount) return 0;
    const Handle list = source.methodList();
    if (list == 0) return 0;
    // The count is limited to the entries the block can hold, so an index accepted by MethodEntry
    // lies inside it. Without an installed method source the list is empty.
    const int32_t fit = mac::GetHandleSize(list) / lang::kMethodEntrySize;
    return std::clamp<int32_t>(source.methodCount(), 0, fit);
}

// Copies the entry out, so callers hold no pointer into the list. Returning false past the end is
// what stops the loops over the list; entry is then unchanged.
bool ProcInfoManager::MethodEntry(int32_t index, MethodListEntry* entry) {
    if (index < 0 || index >= MethodCount()) return false;
    const uint8_t* e = mac::HandleData(lang::GetMethodSource().methodList()) + index * lang::kMethodEntrySize;
    entry->name.assign(reinterpret_cast<const char*>(e + 1), std::min<size_t>(e[0], kMostPublishedName));
    // The id takes two bytes and the attributes are the byte right after it.
    std::memcpy(&entry->id, e + lang::kMethodOffId, 2);
    entry->attributes = e[lang::kMethodOffId + 2];
    return true;
}

// A search through the whole list, -1 when the id is missing. MethodEntry refuses -1, so callers
// may pass the result straight on.
int32_t ProcInfoManager::MethodIndexOfId(int16_t methodId) {
    MethodListEntry entry;
    for (int32_t i = 0; MethodEntry(i, &entry); ++i)
        if (entry.id == methodId) return i;
    return -1;
}

bool ProcInfoManager::IsXmlConformName(std::string_view name) {
    // Only one-byte characters are tested: the engine's text is one byte a character.
    return !name.empty() && name.find(' ') == std::string_view::npos && !(name[0] >= '0' && name[0] <= '9');
}

void ProcInfoManager::LoadAll() {
    MethodListEntry entry;
    for (int32_t i = 0; MethodEntry(i, &entry); ++i) {
        if ((entry.attributes & kMethodOfferedAsWebService) == 0) continue;
        auto cell = std::make_unique<ProcInfoCell>(entry.id);
        cell->SetMethodName(entry.name);
        // Start-up trusts the saved prototypes and does not read the methods' code.
        cell->LoadPrototypes();
        Add(std::move(cell));
    }
}

// previous lets Remove relink the chain. It is null both for the first cell of a bucket and when
// nothing is found, so the return value has to tell the two apart.
ProcInfoCell* ProcInfoManager::FindByNumber(int16_t methodId, ProcInfoCell** previous) const {
    ProcInfoCell* before = nullptr;
    for (ProcInfoCell* c = fBuckets[Bucket(methodId)].get(); c; c = c->next.get()) {
        if (c->MethodId() == methodId) {
            if (previous) *previous = before;
            return c;
        }
        before = c;
    }
    if (previous) *previous = nullptr;
    return nullptr;
}

void ProcInfoManager::Add(std::unique_ptr<ProcInfoCell> cell) {
    if (!cell) return;
    // Keeps one cell at most for each id. Pointers to a cell that is replaced here are dead
    // afterwards.
    Remove(cell->MethodId());
    std::unique_ptr<ProcInfoCell>& head = fBuckets[Bucket(cell->MethodId())];
    cell->next = std::move(head);
    head = std::move(cell);
}

void ProcInfoManager::Remove(int16_t methodId) {
    ProcInfoCell* previous = nullptr;
    if (!FindByNumber(methodId, &previous)) return;
    // A reference to whichever pointer owns the cell: the one in the cell before it or the bucket
    // itself.
    std::unique_ptr<ProcInfoCell>& link = previous ? previous->next : fBuckets[Bucket(methodId)];
    // gone holds the cell while its successor is hooked in, and frees it at the end of the
    // function.
    std::unique_ptr<ProcInfoCell> gone = std::move(link);
    link = std::move(gone->next);
}

ProcInfoCell* ProcInfoManager::FindByName(std::string_view name) {
    // Names in the list are cut to 31 characters, so a longer one cannot match.
    if (name.size() > kMostPublishedName) return nullptr;
    MethodListEntry entry;
    // Uses the same index as FirstWebService and NextWebService, so calling this during such a
    // walk makes the walk lose its place. A listed method without a cell gives null.
    for (int32_t i = FirstWebService(); i >= 0; i = NextWebService())
        if (MethodEntry(i, &entry) && SameSoapName(entry.name, name)) return FindByNumber(entry.id);
    return nullptr;
}

int32_t ProcInfoManager::NextMarked(int32_t from, uint8_t bits, bool wsdl) {
    MethodListEntry entry;
    for (int32_t i = from; MethodEntry(i, &entry); ++i) {
        // All the bits asked for must be set, so the WSDL walk needs a method both offered and
        // published.
        if ((entry.attributes & bits) != bits) continue;
        if (wsdl && !IsXmlConformName(entry.name)) {
            // Messages are added only while CollectTypesAndErrors runs; other walks skip the same
            // methods without a word.
            if (fCollectErrors)
                fErrors += "\tThe method \"" + entry.name +
                           "\" could not be published because its name is not conform to the XML specs for tags.\n";
            continue;
        }
        return i;
    }
    return -1;
}

int32_t ProcInfoManager::FirstPublishedInWsdl() {
    return fWsdlIndex = NextMarked(0, kMethodOfferedAsWebService | kMethodPublishedInWsdl, true);
}

int32_t ProcInfoManager::NextPublishedInWsdl() {
    // Once at the end the walk stays there until it is started again; without this test -1 + 1
    // would begin it anew.
    if (fWsdlIndex < 0) return -1;
    return fWsdlIndex = NextMarked(fWsdlIndex + 1, kMethodOfferedAsWebService | kMethodPublishedInWsdl, true);
}

// Has an index apart from the WSDL walk, so the two kinds of walk do not disturb each other.
int32_t ProcInfoManager::FirstWebService() { return fServiceIndex = NextMarked(0, kMethodOfferedAsWebService, false); }

int32_t ProcInfoManager::NextWebService() {
    if (fServiceIndex < 0) return -1;
    return fServiceIndex = NextMarked(fServiceIndex + 1, kMethodOfferedAsWebService, false);
}

void ProcInfoManager::AddUsedType(uint8_t type) {
    for (uint8_t& slot : fUsedTypes) {
        if (slot == type) return;
        // Free slots come after the used ones, so the first free one means the type is new: 9, 2,
        // 9 fill two slots. A type arriving when no slot is free is not recorded, and kNoSoapType
        // itself takes none.
        if (slot == kNoSoapType) {
            slot = type;
            return;
        }
    }
}

void ProcInfoManager::ClearUsedTypes() { std::fill(std::begin(fUsedTypes), std::end(fUsedTypes), kNoSoapType); }

// True means that errors were found. The errors start empty on each call, but the types add to
// those already recorded unless ClearUsedTypes is called.
bool ProcInfoManager::CollectTypesAndErrors() {
    fErrors.clear();
    fCollectErrors = true;
    MethodListEntry entry;
    for (int32_t i = FirstPublishedInWsdl(); i >= 0; i = NextPublishedInWsdl()) {
        if (!MethodEntry(i, &entry)) continue;
        ProcInfoCell* cell = FindByNumber(entry.id);
        if (!cell) continue;
        for (ProcInfoArgument* a = cell->FirstArgument(); a; a = cell->NextArgument()) AddUsedType(a->Type());
    }
    fCollectErrors = false;
    return !fErrors.empty();
}

std::unique_ptr<ProcInfoCell> ProcInfoManager::NewCellFromCode(int16_t methodId, int32_t index, bool save) {
    MethodListEntry entry;
    // The result is not tested; both callers have already read the entry at this index.
    MethodEntry(index, &entry);
    auto cell = std::make_unique<ProcInfoCell>(methodId);
    cell->SetMethodName(entry.name);
    cell->ParseDeclarations(save);
    return cell;
}

void ProcInfoManager::UpdateMethod(int16_t methodId, bool save) {
    const int32_t index = MethodIndexOfId(methodId);
    MethodListEntry entry;
    // A method that was deleted (index -1) or is no longer offered loses its cell here.
    if (!MethodEntry(index, &entry) || (entry.attributes & kMethodOfferedAsWebService) == 0) {
        Remove(methodId);
        return;
    }
    // An existing cell is refreshed in place, so pointers to the cell itself stay good, though
    // those to its arguments do not.
    if (ProcInfoCell* cell = FindByNumber(methodId)) {
        cell->ClearArguments();
        cell->SetMethodName(entry.name);
        cell->ParseDeclarations(save);
        return;
    }
    Add(NewCellFromCode(methodId, index, save));
}

void ProcInfoManager::UpdateFromResource(int16_t methodId) {
    const int32_t index = MethodIndexOfId(methodId);
    MethodListEntry entry;
    if (!MethodEntry(index, &entry) || (entry.attributes & kMethodOfferedAsWebService) == 0) {
        Remove(methodId);
        return;
    }
    if (ProcInfoCell* cell = FindByNumber(methodId)) {
        cell->ClearArguments();
        cell->SetMethodName(entry.name);
        cell->LoadPrototypes();
        return;
    }
    // Without a cell the declarations are read from the code and saved, instead of loading the
    // resource.
    Add(NewCellFromCode(methodId, index, true));
}

void ProcInfoManager::OnPrototypeResourceChanged(uint32_t type, int16_t id, int16_t changeKind) {
    if (type != kPrototypeResourceType) return;
    // Every other kind of change leads to reading the resource again.
    if (changeKind == kResourceRemoved)
        Remove(id);
    else
        UpdateFromResource(id);
}

ProcInfoManager* TheProcInfoManager() { return gManager.get(); }

void CreateProcInfoManager() {
    gManager = std::make_unique<ProcInfoManager>();
    // Loads after the manager is in place. Calling this a second time replaces the whole table.
    gManager->LoadAll();
}

void DeleteProcInfoManager() { gManager.reset(); }

void PrototypeResourceChanged(uint32_t type, int16_t id, int16_t changeKind) {
    if (gManager) gManager->OnPrototypeResourceChanged(type, id, changeKind);
}

void UpdateAllPublishedMethods() {
    if (!gManager) return;
    std::vector<int16_t> ids;
    MethodListEntry entry;
    for (int32_t i = 0; ProcInfoManager::MethodEntry(i, &entry); ++i) ids.push_back(entry.id);
    // Drops cells of methods that have left the list; the loop below visits listed ids only and
    // would miss them.
    gManager->RemoveAllBut(ids);
    for (const int16_t id : ids) gManager->UpdateMethod(id, true);
}

void ProcInfoManager::RemoveAllBut(const std::vector<int16_t>& ids) {
    // Collected first and removed afterwards, because removing during the walk would free the cell
    // the loop stands on.
    std::vector<int16_t> gone;
    for (const auto& bucket : fBuckets)
        for (const ProcInfoCell* c = bucket.get(); c; c = c->next.get())
            if (std::find(ids.begin(), ids.end(), c->MethodId()) == ids.end()) gone.push_back(c->MethodId());
    for (const int16_t id : gone) Remove(id);
}

namespace {
// One copy for the process, replaced as a whole by SetSoapHooks. GetDocumentation tests its hook
// before calling it.
SoapHooks gSoapHooks;
}  // namespace

void SetSoapHooks(const SoapHooks& hooks) { gSoapHooks = hooks; }
const SoapHooks& GetSoapHooks() { return gSoapHooks; }

}  // namespace web
