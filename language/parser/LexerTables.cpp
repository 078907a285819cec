// The lexer's engine-wide tables: the character-pair table, the non-Roman
// script flag, the operator spellings of that mode with their two sorted
// indexes, and the control keywords. They are built once (at start-up, or
// on first use) and only read afterwards.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/core/ResourceStrings.h"
#include "engine/resources/ProgramResources.h"
#include "language/parser/CLex.h"
#include "language/parser/LexerTables.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

namespace lex {
namespace {

constexpr mac::ResType kCharPairType = 0x77326D54;  // 'w2mT'
constexpr mac::ResType kScriptType = 0x53637270;    // 'Scrp'
constexpr int16_t kLexerResourceId = 128;

// Operator list items the tables keep: 1 to 46.
constexpr int16_t kOperatorItemCount = 46;

struct Tables {
    bool loaded = false;
    uint8_t pairs[kCharPairTableMax] = {};
    int32_t pairBytes = 0;
    // The first characters of the pairs, a bit each: most characters start none.
    uint8_t pairLeads[32] = {};
    bool nonRoman = false;
    std::vector<std::u16string> operators;  // item 1 first
    std::vector<int16_t> byText;            // item numbers sorted by spelling
    std::vector<char16_t> leads;            // sorted first characters
    std::u16string keywords[kControlKeywordCount];
};

Tables& TheTables() {
    static Tables tables;
    return tables;
}

// Outside the tables, so that a reset moves it on too.
uint32_t gKeywordsVersion = 0;

// Called by every reader: the tables exist from the first use on.
Tables& Ready() {
    Tables& t = TheTables();
    if (!t.loaded) LoadLexerTables();
    return t;
}

void IndexOperators(Tables& t) {
    t.byText.clear();
    t.leads.clear();
    for (size_t i = 0; i < t.operators.size(); ++i) {
        if (t.operators[i].empty()) continue;
        t.byText.push_back(int16_t(i + 1));
        t.leads.push_back(t.operators[i][0]);
    }
    std::sort(t.byText.begin(), t.byText.end(),
              [&](int16_t a, int16_t b) { return t.operators[a - 1] < t.operators[b - 1]; });
    std::sort(t.leads.begin(), t.leads.end());
}

// A Pascal string of the engine's 8-bit set as UTF-16.
std::u16string FromPString(const uint8_t* pascal) {
    CSharedString s;
    s.AssignMacPString(pascal);
    return std::u16string(s.GetChars(), size_t(s.GetLength()));
}

// The pairs of the open files, else the program's own.
void LoadPairs() {
    const Handle h = mac::GetResource(kCharPairType, kLexerResourceId);
    const int32_t size = h ? mac::GetHandleSize(h) : 0;
    const uint8_t* data = h ? mac::HandleData(h) : nullptr;
    if (data && size > 0)
        SetCharPairTable(std::span<const uint8_t>(data, size_t(size)));
    else
        SetCharPairTable(FindProgramResource(kCharPairType, kLexerResourceId));
}

void LoadScriptFlag(Tables& t) {
    const Handle h = mac::GetResource(kScriptType, kLexerResourceId);
    if (h && mac::GetHandleSize(h) >= 1 && mac::HandleData(h)) t.nonRoman = mac::HandleData(h)[0] != 0;
}

// An item of a list read through `fetch` (the resource files or the
// program's own), as UTF-16.
template <typename Fetch>
std::u16string ListItem(Fetch fetch, int16_t list, int16_t index) {
    uint8_t item[256] = {};
    fetch(item, list, index);
    return item[0] ? FromPString(item) : std::u16string();
}

template <typename Fetch>
void LoadOperators(Tables& t, Fetch fetch) {
    std::vector<std::u16string> items;
    for (int16_t i = 1; i <= kOperatorItemCount; ++i) items.push_back(ListItem(fetch, kOperatorList, i));
    t.operators = std::move(items);
    IndexOperators(t);
}

template <typename Fetch>
void LoadKeywords(Tables& t, Fetch fetch) {
    ++gKeywordsVersion;
    for (int16_t k = 1; k <= kControlKeywordCount; ++k) t.keywords[k - 1] = ListItem(fetch, kControlKeywordList, k);
}

// An item a file's list lacks is the program's own.
void FetchResourceString(uint8_t* out, int16_t list, int16_t index) {
    GetResourceString(out, list, index);
    if (out[0] == 0) GetProgramString(out, list, index);
}
void FetchProgramString(uint8_t* out, int16_t list, int16_t index) { GetProgramString(out, list, index); }

}  // namespace

char16_t SpecialCharFromMac(uint8_t mac) {
    switch (mac) {
        case 160: return kDagger;
        case 164: return kSection;
        case 177: return kPlusMinus;
        case 178: return kLessEqual;
        case 179: return kGreaterEqual;
        case 200: return kGuillemet;
        case 212: return kQuoteLeft;
        case 215: return kLozenge;
        default: return char16_t(mac);
    }
}

void SetCharPairTable(std::span<const uint8_t> bytes) {
    Tables& t = TheTables();
    t.loaded = true;
    t.pairBytes = int32_t(std::min<size_t>(bytes.size(), size_t(kCharPairTableMax)));
    std::memset(t.pairs, 0, sizeof t.pairs);
    if (t.pairBytes > 0) std::memcpy(t.pairs, bytes.data(), size_t(t.pairBytes));
    // The entries CLex::TranslatePair reads: up to the first without a result.
    std::memset(t.pairLeads, 0, sizeof t.pairLeads);
    for (int32_t entry = 0; entry + 6 <= t.pairBytes && t.pairs[entry] != 0; entry += 6) {
        const uint8_t count = t.pairs[entry + 2];
        if (count < 1 || count > 3) continue;
        const uint8_t lead = t.pairs[entry + 3];
        t.pairLeads[lead >> 3] = uint8_t(t.pairLeads[lead >> 3] | (1u << (lead & 7)));
    }
}

bool MayStartCharPair(uint16_t c) {
    const Tables& t = Ready();
    return c <= 255 && (t.pairLeads[c >> 3] & (1u << (c & 7))) != 0;
}

std::span<const uint8_t> CharPairTable() {
    Tables& t = Ready();
    return {t.pairs, size_t(t.pairBytes)};
}

void SetNonRomanScriptMode(bool on) {
    Tables& t = TheTables();
    t.loaded = true;
    t.nonRoman = on;
}

bool NonRomanScriptMode() { return Ready().nonRoman; }

void SetOperatorSpellings(std::span<const std::u16string> items) {
    Tables& t = TheTables();
    t.loaded = true;
    t.operators.assign(items.begin(), items.end());
    IndexOperators(t);
}

int16_t FindOperatorSpelling(std::u16string_view spelling) {
    const Tables& t = Ready();
    size_t low = 0, high = t.byText.size();
    while (low < high) {
        const size_t middle = (low + high) / 2;
        const std::u16string& item = t.operators[size_t(t.byText[middle] - 1)];
        const int order = std::u16string_view(item).compare(spelling);
        if (order == 0) return t.byText[middle];
        if (order < 0)
            low = middle + 1;
        else
            high = middle;
    }
    return 0;
}

bool FindOperatorLead(char16_t c) {
    const Tables& t = Ready();
    return std::binary_search(t.leads.begin(), t.leads.end(), c);
}

std::u16string OperatorItem(int16_t index) {
    const Tables& t = Ready();
    if (index < 1 || size_t(index) > t.operators.size()) return {};
    return t.operators[size_t(index - 1)];
}

void SetControlKeywords(std::span<const std::u16string> items) {
    Tables& t = TheTables();
    t.loaded = true;
    ++gKeywordsVersion;
    for (int16_t k = 0; k < kControlKeywordCount; ++k)
        t.keywords[k] = size_t(k) < items.size() ? items[size_t(k)] : std::u16string();
}

std::u16string ControlKeyword(int16_t item) {
    const Tables& t = Ready();
    if (item < 1 || item > kControlKeywordCount) return {};
    return t.keywords[item - 1];
}

uint32_t ControlKeywordsVersion() {
    Ready();
    return gKeywordsVersion;
}

void ResetLexerTables() {
    TheTables() = Tables{};
    ++gKeywordsVersion;
}

void LoadLexerTables() {
    Tables& t = TheTables();
    t.loaded = true;
    t.nonRoman = false;
    LoadPairs();
    LoadScriptFlag(t);
    LoadOperators(t, FetchResourceString);
    LoadKeywords(t, FetchResourceString);
}

void UseDefaultLexerTables() {
    Tables& t = TheTables();
    t.loaded = true;
    t.nonRoman = false;
    SetCharPairTable(FindProgramResource(kCharPairType, kLexerResourceId));
    LoadOperators(t, FetchProgramString);
    LoadKeywords(t, FetchProgramString);
}

}  // namespace lex
