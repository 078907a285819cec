// The text functions. Texts hold at most 32000 characters; every length
// read from a value is bounded by the block that holds it. Case changes
// keep accents, so a name in capitals still reads as the same name.
#include "language/commands/TextCommands.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/core/DateTimeText.h"
#include "engine/core/NumberText.h"
#include "engine/core/TextComparison.h"
#include "language/values/CommandArguments.h"
#include "language/values/DisplayFormats.h"
#include "language/values/LangValueOps.h"
#include "platform/toolbox/HandleLock.h"
#include "platform/toolbox/ScriptManager.h"
#include "platform/toolbox/TextCase.h"
#include "platform/toolbox/TextTransform.h"
#include "toolbox/intl/NumberRoutines.h"
#include "toolbox/intl/VIntlCodecs.h"
#include "toolbox/strings/VStringIntl.h"

namespace lang {

namespace {

const uint8_t* Bytes(std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// The format of 10's second argument as a number: a real rounded, a
// longint's low 16 bits.
int16_t FormatNumber(const LangValue& format) {
    if (format.Kind() == kKindReal) {
        const double x = format.Real(kOffPayload);
        return int16_t(RoundRealToInt64(&x));
    }
    return int16_t(format.I32(kOffPayload) & 0xFFFF);
}

// Argument n as a long (a real rounded), absent when not given. Inlined:
// the short-text functions read their positions and counts so.
[[gnu::always_inline]] inline int32_t LongOr(const CommandCall& call, int32_t n, int32_t absent) {
    if (n > call.argumentCount) return absent;
    const LangValue* a = CommandArgument(call, int16_t(n));
    if (a && a->Kind() == kKindReal) return RoundedLongOf(a->Real(kOffPayload));
    if (a && a->Kind() == kKindLongint) return a->I32(kOffPayload);
    return GetLongParameter(call, int16_t(n));
}

// The search of a pattern in a text by the comparison table: a match is a
// run whose bytes fold as the pattern's do, byte for byte. On single-byte
// systems the text is read in place, never copied or folded whole: a quick
// scan finds the bytes that may fold as the pattern's first (its letter in
// either case, and every byte above 127), and only those are folded and
// checked. Double-byte systems go through the engine's own search.
class TextSearch {
public:
    TextSearch(std::string_view pattern, std::string_view text) : fPattern(pattern), fText(text) {
        const TextComparisonSettings& s = TextComparisonState();
        fFolded = !s.doubleByteSystem;
        if (!fFolded || pattern.empty() || pattern.size() > text.size()) return;
        fFold = s.customSortTables ? s.customPrimary : s.foldTable;
        uint8_t* folded = fShortPattern;
        if (pattern.size() > sizeof fShortPattern) {
            fLongPattern.resize(pattern.size());
            folded = fLongPattern.data();
        }
        for (size_t i = 0; i < pattern.size(); ++i) folded[i] = fFold[uint8_t(pattern[i])];
        fFoldedPattern = folded;
        TakeScan();
    }
    // 0-based start of the first match at or after from, npos when none.
    size_t Find(size_t from) const {
        if (fPattern.empty() || from > fText.size() || fPattern.size() > fText.size() - from)
            return std::string_view::npos;
        if (!fFolded) {
            const int16_t found = PositionIntl(Bytes(fPattern), Bytes(fText) + from, int16_t(fPattern.size()),
                                               int16_t(fText.size() - from));
            return found > 0 ? from + size_t(found) - 1 : std::string_view::npos;
        }
        const size_t end = fText.size() - fPattern.size() + 1;  // one past the last start
        const uint8_t first = uint8_t(fFoldedPattern[0]);
#if defined(__SSE2__)
        if (fQuickScan && end >= 16) return FindByBlocks(from, end, first);
#endif
        for (size_t at = from; at < end; ++at) {
            at = fQuickScan ? NextCandidate(at, end) : at;
            if (at >= end) break;
            if (fFold[uint8_t(fText[at])] == first && RestMatches(at)) return at;
        }
        return std::string_view::npos;
    }

private:
    // The scans chosen so far, for the table whose ASCII half they were
    // chosen by (only that half decides them): the half is compared whole
    // before a kept choice is used, so a table changed in place is never
    // searched by another table's choices.
    struct ScanChoice {
        bool chosen = false, quick = false;
        uint8_t caseBit = 0, target = 0;
    };
    struct ScanChoices {
        bool valid = false;
        uint8_t ascii[0x80] = {};
        ScanChoice of[256];
    };

    static bool SameAsciiHalf(const uint8_t* a, const uint8_t* b) {
#if defined(__SSE2__)
        __m128i same = _mm_set1_epi8(char(0xFF));
        for (int32_t k = 0; k < 0x80; k += 16) {
            const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + k));
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + k));
            same = _mm_and_si128(same, _mm_cmpeq_epi8(x, y));
        }
        return _mm_movemask_epi8(same) == 0xFFFF;
#else
        return std::memcmp(a, b, 0x80) == 0;
#endif
    }

    void TakeScan() {
        static ScanChoices choices;
        if (!choices.valid || !SameAsciiHalf(choices.ascii, fFold)) {
            choices = ScanChoices();
            std::memcpy(choices.ascii, fFold, sizeof choices.ascii);
            choices.valid = true;
        }
        ScanChoice& c = choices.of[fFoldedPattern[0]];
        if (!c.chosen) {
            ChooseScan();
            c = ScanChoice{true, fQuickScan, fCaseBit, fTarget};
            return;
        }
        fQuickScan = c.quick;
        fCaseBit = c.caseBit;
        fTarget = c.target;
    }

    // The scan is quick when the ASCII bytes that fold as the pattern's
    // first are one byte, or a letter's two cases; other tables fold every
    // byte.
    void ChooseScan() {
        const uint8_t first = uint8_t(fFoldedPattern[0]);
        // Bit b of leads: ASCII byte b folds as the pattern's first.
        uint64_t leads[2] = {0, 0};
#if defined(__SSE2__)
        const __m128i wanted = _mm_set1_epi8(char(first));
        for (int32_t b = 0; b < 0x80; b += 16) {
            const __m128i folds = _mm_loadu_si128(reinterpret_cast<const __m128i*>(fFold + b));
            leads[b / 64] |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(folds, wanted)))) << (b % 64);
        }
#else
        for (int32_t b = 0; b < 0x80; ++b)
            if (fFold[b] == first) leads[b / 64] |= uint64_t(1) << (b % 64);
#endif
        if ((leads[0] | leads[1]) == 0) {
            fQuickScan = true;  // only bytes above 127 can start a match
            fCaseBit = 0;
            fTarget = 0x80;
            return;
        }
        const uint8_t lead = uint8_t(leads[0] != 0 ? __builtin_ctzll(leads[0]) : 64 + __builtin_ctzll(leads[1]));
        leads[lead / 64] &= ~(uint64_t(1) << (lead % 64));
        const uint8_t pair = lead ^ 0x20;
        if ((leads[0] | leads[1]) == 0) {
            fQuickScan = true;
            fCaseBit = 0;
            fTarget = lead;
        } else if (leads[pair / 64] == uint64_t(1) << (pair % 64) && leads[1 - pair / 64] == 0) {
            fQuickScan = true;
            fCaseBit = 0x20;
            fTarget = lead | 0x20;
        }
    }
    static bool MayStart(uint8_t b, uint8_t caseBit, uint8_t target) { return (b | caseBit) == target || b >= 0x80; }
    // The first byte at or after from (before end) the quick scan lets through.
    size_t NextCandidate(size_t from, size_t end) const {
        const uint8_t* text = Bytes(fText);
        size_t i = from;
#if defined(__SSE2__)
        const __m128i caseBit = _mm_set1_epi8(char(fCaseBit)), target = _mm_set1_epi8(char(fTarget));
        for (; i + 16 <= end; i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + i));
            const __m128i hit = _mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(block, caseBit), target), block);
            const uint32_t bits = uint32_t(_mm_movemask_epi8(hit));
            if (bits != 0) return i + size_t(__builtin_ctz(bits));
        }
#endif
        for (; i < end; ++i)
            if (MayStart(text[i], fCaseBit, fTarget)) return i;
        return end;
    }
#if defined(__SSE2__)
    // The bytes of the 16 at block that the quick scan lets through, as bits.
    uint32_t Candidates(const uint8_t* block) const {
        const __m128i caseBit = _mm_set1_epi8(char(fCaseBit)), target = _mm_set1_epi8(char(fTarget));
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block));
        return uint32_t(_mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(_mm_or_si128(bytes, caseBit), target), bytes)));
    }
    // The quick scan over blocks of 16, then the last block overlapping the
    // one before (so that no byte is read singly), each block's candidates
    // checked in turn; at least 16 starts.
    size_t FindByBlocks(size_t from, size_t end, uint8_t first) const {
        const uint8_t* text = Bytes(fText);
        size_t i = from;
        for (; i + 16 <= end; i += 16) {
            for (uint32_t bits = Candidates(text + i); bits != 0; bits &= bits - 1) {
                const size_t at = i + size_t(__builtin_ctz(bits));
                if (fFold[text[at]] == first && RestMatches(at)) return at;
            }
        }
        if (i >= end) return std::string_view::npos;
        const size_t base = end - 16;
        for (uint32_t bits = Candidates(text + base) & (~uint32_t(0) << (i - base)); bits != 0; bits &= bits - 1) {
            const size_t at = base + size_t(__builtin_ctz(bits));
            if (fFold[text[at]] == first && RestMatches(at)) return at;
        }
        return std::string_view::npos;
    }
#endif
    bool RestMatches(size_t at) const {
        const uint8_t* text = Bytes(fText) + at;
        for (size_t j = 1; j < fPattern.size(); ++j)
            if (fFold[text[j]] != fFoldedPattern[j]) return false;
        return true;
    }

    std::string_view fPattern, fText;
    bool fFolded = false;
    bool fQuickScan = false;
    uint8_t fCaseBit = 0, fTarget = 0;
    const uint8_t* fFold = nullptr;
    // The pattern folded: in place when short, as most are.
    const uint8_t* fFoldedPattern = nullptr;
    uint8_t fShortPattern[32];
    std::vector<uint8_t> fLongPattern;
};

// 1-based position of pattern in text by the comparison table, 0 when absent.
int32_t FindText(std::string_view pattern, std::string_view text) {
    const size_t at = TextSearch(pattern, text).Find(0);
    return at == std::string_view::npos ? 0 : int32_t(at + 1);
}

bool SameText(std::string_view a, std::string_view b) {
    return CompareTexts(Bytes(a), Bytes(b), int16_t(a.size()), int16_t(b.size()), false) == kTextsEqual;
}

}  // namespace

void ValueToTextCommand(CommandCall& call) {
    const LangValue* value = CommandArgument(call, 1);
    const LangValue* format = CommandArgument(call, 2);
    if (!value) return;
    // Only the length byte needs a value: every conversion writes the rest.
    uint8_t text[256];
    text[0] = 0;
    const bool numericFormat = format && IsNumericArgumentKind(format->Kind());
    if (value->Kind() == kKindDate) {
        const DateRecord date{value->I16(kOffDateDay), value->I16(kOffDateMonth), value->I16(kOffDateYear)};
        DateToText(&date, text, numericFormat ? FormatNumber(*format) : 1);
    } else if (value->Kind() == kKindTime) {
        TimeToText(value->I32(kOffPayload), text, numericFormat ? FormatNumber(*format) : 1);
    } else if (IsNumericArgumentKind(value->Kind())) {
        const double x = ValueAsReal(*value);
        if (value->Kind() == kKindLongint)
            NumberToPString(value->I32(kOffPayload), text);
        else
            RealToText(&x, text, false);
        if (format && IsTextKind(format->Kind())) {
            uint8_t pattern[256];
            GetValueString80(*format, pattern);
            ApplyNumberFormat(text, pattern, &x);
        }
    }
    ReturnPString(call, text);
}

void TextToNumberCommand(CommandCall& call) {
    const LangValue* a = CommandArgument(call, 1);
    if (!a || !call.result || ResultWantsInt64(call)) return;
    if (a->Kind() == kKindBoolean) {
        ReturnLongResult(call, a->U8(kOffPayload) != 0 ? 1 : 0);
        return;
    }
    if (!IsTextKind(a->Kind())) return;
    if (a->Kind() == kKindText && !ResultWantsLong(call)) {
        // The first 80 characters read in place.
        double x = 0;
        TextToReal(TextViewOf(a, kNumberTextMax), &x, false);
        SetValueToReal(*call.result, std::isnan(x) ? 0 : x);
        return;
    }
    uint8_t text[256];
    GetValueString80(*a, text);
    if (ResultWantsLong(call)) {
        call.result->SetI32(kOffPayload, PStringToLong(text));
        return;
    }
    double x = 0;
    TextToReal(text, &x, false);
    SetValueToReal(*call.result, std::isnan(x) ? 0 : x);
}

void SubstringCommand(CommandCall& call) {
    const LangValue* argument = CommandArgument(call, 1);
    const int32_t start = std::max(LongOr(call, 2, 1), 1);
    const int32_t count = LongOr(call, 3, kMaxTextChars);
    const std::string_view chars = TextViewOf(argument);
    const size_t length = chars.size();
    if (start > int32_t(length) || count < 0) {
        ReturnTextResult(call, {});
        return;
    }
    const size_t n = std::min<size_t>(size_t(count), length - size_t(start - 1));
    // A string's characters lie in the value itself, which the result's block leaves in place:
    // the part is made from the view at once, as ReturnTextPart would make it.
    if (argument->Kind() == kKindString) {
        ReturnTextResult(call, chars.substr(size_t(start - 1), n));
        return;
    }
    ReturnTextPart(call, argument, size_t(start - 1), n);
}

namespace {

// The text languages whose case changes go through the script transform:
// the script-aware ones (128 and above but German), the three of 125 to
// 127 for lower case, and German itself, which has no case tables of its
// own.
bool UsesScriptTransform(int16_t language, bool upper) {
    if (language >= kComparisonScriptAware) return true;
    return language >= 125 && language <= 127 && !upper;
}

int16_t ScriptModeOf(int16_t language) {
    if (language == 126) return 5;
    if (language == 127) return 4;
    return mac::kScriptModeRoman;
}

}  // namespace

void ChangeCaseCommand(CommandCall& call) {
    std::string text = TextArgument(call, 1);
    const bool upper = call.commandNumber == 13;
    const TextComparisonSettings& settings = TextComparisonState();
    if (upper && settings.comparisonLanguage == kComparisonGerman && !settings.doubleByteSystem) {
        std::string spelled;
        spelled.reserve(text.size());
        for (const char c : text) {
            if (uint8_t(c) == kSharpS)
                spelled += "ss";
            else
                spelled += c;
        }
        text = std::move(spelled);
    }
    if (settings.doubleByteSystem) {
        // Two-byte characters have no case here: only their single bytes change.
        for (char& c : text) {
            const uint8_t b = uint8_t(c);
            if (b < 0x80) c = char(upper ? mac::UppercaseMacRoman(b) : mac::LowercaseMacRoman(b));
        }
    } else if (UsesScriptTransform(settings.comparisonLanguage, upper)) {
        const int16_t mode = ScriptModeOf(settings.comparisonLanguage);
        if (!mac::TransformTextCase(reinterpret_cast<uint8_t*>(text.data()), int32_t(text.size()),
                                    upper ? mac::kTransformUpperCase : mac::kTransformLowerCase, mode))
            text.clear();
    } else {
        uint8_t* bytes = reinterpret_cast<uint8_t*>(text.data());
        if (upper)
            mac::UppercaseMacRomanText(bytes, int32_t(text.size()));
        else
            mac::LowercaseMacRomanText(bytes, int32_t(text.size()));
    }
    ReturnTextResult(call, text);
}

void PositionCommand(CommandCall& call) {
    // Read in place: no block is made or freed before the result is set.
    ReturnLongResult(call, FindText(TextViewOf(CommandArgument(call, 1)), TextViewOf(CommandArgument(call, 2))));
}

// The characters counted where they lie: a copy of them would have the same size.
void LengthCommand(CommandCall& call) { ReturnLongResult(call, int32_t(TextViewOf(CommandArgument(call, 1)).size())); }

void CharacterCommand(CommandCall& call) {
    const uint32_t code = uint32_t(LongOr(call, 1, 0));
    if (!TextComparisonState().doubleByteSystem) {
        const char c = char(code & 0xFF);
        ReturnTextResult(call, std::string_view(&c, 1));
        return;
    }
    std::string bytes;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const uint8_t b = uint8_t(code >> shift);
        if (b != 0 || !bytes.empty() || shift == 0) bytes += char(b);
    }
    ReturnTextResult(call, bytes);
}

void CharacterCodeCommand(CommandCall& call) {
    const std::string text = TextArgument(call, 1, 2);
    int32_t code = text.empty() ? 0 : uint8_t(text[0]);
    const mac::LeadByteTest isLead = mac::CurrentScriptLeadByteTest();
    if (TextComparisonState().doubleByteSystem && text.size() == 2 && isLead && isLead(Bytes(text)))
        code = uint8_t(text[0]) << 8 | uint8_t(text[1]);
    ReturnLongResult(call, code);
}

void InsertTextCommand(CommandCall& call) {
    const std::string source = TextArgument(call, 1);
    const std::string insertion = TextArgument(call, 2);
    const size_t at = size_t(std::clamp<int64_t>(int64_t(LongOr(call, 3, 1)) - 1, 0, int64_t(source.size())));
    if (source.size() + insertion.size() >= size_t(kMaxTextChars)) {
        ReturnTextResult(call, source);
        return;
    }
    ReturnTextResult(call, source.substr(0, at) + insertion + source.substr(at));
}

void DeleteTextCommand(CommandCall& call) {
    std::string source = TextArgument(call, 1);
    const int64_t start = std::clamp<int64_t>(int64_t(LongOr(call, 2, 1)) - 1, 0, int64_t(source.size()));
    const int64_t count = std::clamp<int64_t>(LongOr(call, 3, 0), 0, int64_t(source.size()) - start);
    if (start < int64_t(source.size()) && count >= 1) source.erase(size_t(start), size_t(count));
    ReturnTextResult(call, source);
}

namespace {

// One replacement: where the matched run starts and how long it is.
struct Replacement {
    size_t at, run;
};

// The replacements planned, the first few held in place: most texts have few matches, and
// their plan then takes no memory of its own.
class ReplacementPlan {
public:
    void push_back(const Replacement& r) {
        if (fCount < kHeld)
            fHeld[fCount] = r;
        else
            fMore.push_back(r);
        ++fCount;
    }
    template <typename F>
    void ForEach(F&& f) const {
        for (size_t i = 0; i < fCount && i < kHeld; ++i) f(fHeld[i]);
        for (const Replacement& r : fMore) f(r);
    }

private:
    static constexpr size_t kHeld = 16;
    Replacement fHeld[kHeld];
    size_t fCount = 0;
    std::vector<Replacement> fMore;
};

// The replacements from the first match on (found by the caller's search),
// and the length of the text they make before the cut at 32000 characters;
// a replacement that would take the text past 32000 is not made.
size_t PlanReplacements(std::string_view source, std::string_view old, size_t replacementSize, int32_t count,
                        const TextSearch& search, size_t first, ReplacementPlan& plan) {
    size_t from = 0, size = 0;
    for (size_t at = first; count > 0 && from < source.size(); at = search.Find(from)) {
        if (at == std::string_view::npos) break;
        // The run of the source that compares equal to old: its own length
        // unless the comparison folds characters of different widths (sharp
        // s against "ss"); old's length when no run compares equal.
        const size_t rest = source.size() - at;
        size_t run = std::min(old.size(), rest);
        if (!SameText(source.substr(at, run), old)) {
            for (size_t n = 1; n <= rest && n <= old.size() * 2; ++n) {
                if (SameText(source.substr(at, n), old)) {
                    run = n;
                    break;
                }
            }
        }
        if (size + (at - from) + replacementSize > size_t(kMaxTextChars)) break;
        size += (at - from) + replacementSize;
        plan.push_back(Replacement{at, run});
        from = at + run;
        --count;
    }
    return size + (source.size() - std::min(from, source.size()));
}

// The planned text, its first size characters, written to out.
void WriteReplaced(std::string_view source, std::string_view replacement, const ReplacementPlan& plan,
                   char* out, size_t size) {
    size_t written = 0;
    const auto put = [&](std::string_view part) {
        const size_t n = std::min(part.size(), size - written);
        if (n > 0) std::memcpy(out + written, part.data(), n);
        written += n;
    };
    size_t from = 0;
    plan.ForEach([&](const Replacement& r) {
        put(source.substr(from, r.at - from));
        put(replacement);
        from = r.at + r.run;
    });
    put(source.substr(std::min(from, source.size())));
}

Handle TextHandleOf(const LangValue* value) {
    return value && value->Kind() == kKindText ? value->HandleAt(kOffTextHandle) : 0;
}

}  // namespace

std::string ReplaceInText(std::string_view source, std::string_view old, std::string_view replacement, int32_t count) {
    if (old.empty() || old.size() > source.size() || count <= 0) return std::string(source);
    const TextSearch search(old, source);
    ReplacementPlan plan;
    const size_t size = std::min<size_t>(
        PlanReplacements(source, old, replacement.size(), count, search, search.Find(0), plan), kMaxTextChars);
    std::string result(size, '\0');
    WriteReplaced(source, replacement, plan, result.data(), size);
    return result;
}

namespace {

// The replace once its first match is found; out of line, so that a text
// without a match takes the short way.
[[gnu::noinline]] void ReplaceFromFirstMatch(CommandCall& call, const LangValue* argument, std::string_view source,
                                             std::string_view old, const TextSearch& search, size_t first,
                                             int32_t count) {
    // The source's and the replacement's blocks stay put while the result's
    // is made, at its final size, and the text written straight into it.
    const LangValue* with = CommandArgument(call, 3);
    mac::HandleLock lockedSource(TextHandleOf(argument));
    mac::HandleLock lockedReplacement(TextHandleOf(with));
    const std::string_view replacement = TextViewOf(with);
    ReplacementPlan plan;
    const size_t size = std::min<size_t>(
        PlanReplacements(source, old, replacement.size(), count, search, first, plan), kMaxTextChars);
    if (!call.result || size == 0 || call.result->Kind() == kKindString) {
        std::string text(size, '\0');
        WriteReplaced(source, replacement, plan, text.data(), size);
        ReturnTextResult(call, text);
        return;
    }
    const Handle block = mac::NewHandle(int32_t(size));
    if (!block) {
        ReturnTextResult(call, {});
        return;
    }
    WriteReplaced(source, replacement, plan, reinterpret_cast<char*>(mac::HandleData(block)), size);
    call.result->SetKind(kKindText);
    call.result->SetHandleAt(kOffTextHandle, block);
    call.result->SetU16(kOffTextLength, uint16_t(size));
}

}  // namespace

void ReplaceTextCommand(CommandCall& call) {
    const int32_t count = std::max(LongOr(call, 4, kMaxTextChars), 0);
    // The arguments are read in place, never copied before the search.
    const LangValue* argument = CommandArgument(call, 1);
    const std::string_view source = TextViewOf(argument);
    const std::string_view old = TextViewOf(CommandArgument(call, 2));
    if (old.empty() || count <= 0 || old.size() > source.size()) {
        ReturnTextPart(call, argument, 0, source.size());
        return;
    }
    const TextSearch search(old, source);
    const size_t first = search.Find(0);
    if (first == std::string_view::npos) {
        // Copied but once, straight into the result's block.
        ReturnTextPart(call, argument, 0, source.size());
        return;
    }
    ReplaceFromFirstMatch(call, argument, source, old, search, first, count);
}

void OverwriteTextCommand(CommandCall& call) {
    std::string source = TextArgument(call, 1);
    const std::string replacement = TextArgument(call, 2);
    const int32_t position = LongOr(call, 3, 0);
    if (position >= 1) {
        for (size_t i = 0; i < replacement.size() && size_t(position - 1) + i < source.size(); ++i)
            source[size_t(position - 1) + i] = replacement[i];
    }
    ReturnTextResult(call, source);
}

namespace {

// The character-set codes of the text transform: the text's own set (a
// text is in Mac Roman), Mac Roman, Windows ANSI, UTF-16 in this machine's
// order and UTF-8.
constexpr int32_t kSetNative = -1, kSetMac = 0, kSetAnsi = 1, kSetUtf16 = 2, kSetUtf8 = 3;

bool IsKnownSet(int32_t set) { return set >= kSetNative && set <= kSetUtf8; }

// The characters of bytes in the set as UTF-16; false when they cannot be
// read in it (a UTF-16 text of an odd length, a conversion cut short).
bool ReadInSet(std::string_view bytes, int32_t set, std::u16string& units) {
    const auto* src = reinterpret_cast<const uint8_t*>(bytes.data());
    if (set == kSetUtf16) {
        if (bytes.size() % 2 != 0) return false;
        units.resize(bytes.size() / 2);
        std::memcpy(units.data(), src, bytes.size());
        return true;
    }
    units.resize(bytes.size() + 20);
    uint16_t* out = reinterpret_cast<uint16_t*>(units.data());
    if (set == kSetUtf8) {
        uint32_t consumed = 0, produced = 0;
        ConvertUTF8ToUTF16(src, uint32_t(bytes.size()), &consumed, out, uint32_t(units.size()), &produced);
        if (consumed != bytes.size()) return false;
        units.resize(produced);
        return true;
    }
    uint16_t* next = out;
    const bool all = set == kSetAnsi ? StringWinToUni(nullptr, &src, &next, out + units.size(), uint32_t(bytes.size()))
                                     : StringMacToUni(nullptr, &src, &next, out + units.size(), uint32_t(bytes.size()));
    if (!all) return false;
    units.resize(size_t(next - out));
    return true;
}

// The UTF-16 characters written in the set; false when they do not all fit.
bool WriteInSet(const std::u16string& units, int32_t set, std::string& bytes) {
    const auto* src = reinterpret_cast<const uint16_t*>(units.data());
    if (set == kSetUtf16) {
        bytes.assign(reinterpret_cast<const char*>(src), units.size() * 2);
        return true;
    }
    bytes.resize(units.size() * 3 + 4);
    auto* out = reinterpret_cast<uint8_t*>(bytes.data());
    if (set == kSetUtf8) {
        uint32_t consumed = 0, produced = 0;
        ConvertUTF16ToUTF8(src, uint32_t(units.size()), &consumed, out, uint32_t(bytes.size()), &produced);
        if (consumed != units.size()) return false;
        bytes.resize(produced);
        return true;
    }
    uint8_t* next = out;
    const bool all = set == kSetAnsi ? StringUniToWin(nullptr, &src, &next, out + bytes.size(), uint32_t(units.size()))
                                     : StringUniToMac(nullptr, &src, &next, out + bytes.size(), uint32_t(units.size()));
    if (!all) return false;
    bytes.resize(size_t(next - out));
    return true;
}

}  // namespace

std::optional<std::string> ConvertTextBetweenSets(std::string_view text, int32_t from, int32_t to) {
    if (from == kSetNative) from = kSetMac;
    if (to == kSetNative) to = kSetMac;
    if (from == to) return std::string(text);
    if (!IsKnownSet(from) || !IsKnownSet(to)) return std::nullopt;
    std::string out;
    if ((from == kSetMac || from == kSetAnsi) && (to == kSetMac || to == kSetAnsi)) {
        // Between the two 8-bit sets directly, by the language's tables.
        out.resize(text.size() * 2 + 4);
        const auto* src = reinterpret_cast<const uint8_t*>(text.data());
        auto* dst = reinterpret_cast<uint8_t*>(out.data());
        auto* next = dst;
        const bool all = from == kSetMac ? MacToAnsiBytes(&src, &next, dst + out.size(), uint32_t(text.size()))
                                         : AnsiToMacBytes(&src, &next, dst + out.size(), uint32_t(text.size()));
        if (!all) return std::nullopt;
        out.resize(size_t(next - dst));
    } else {
        std::u16string units;
        if (!ReadInSet(text, from, units) || !WriteInSet(units, to, out)) return std::nullopt;
    }
    // A converted text that passes the limit is not cut inside a character.
    if (out.size() > size_t(kMaxTextChars)) return std::nullopt;
    return out;
}

void ConvertCharacterSetCommand(CommandCall& call) {
    const std::string text = TextArgument(call, 1);
    const int32_t from = LongOr(call, 2, 0), to = LongOr(call, 3, 0);
    // A conversion that cannot be made gives an empty text, as a failed
    // transform does.
    const std::optional<std::string> converted = text.empty() ? std::string() : ConvertTextBetweenSets(text, from, to);
    ReturnTextResult(call, converted ? std::string_view(*converted) : std::string_view());
}

std::span<const CommandBodyEntry> TextCommandBodies() {
    static constexpr CommandBodyEntry kBodies[] = {
        {10, ValueToTextCommand},    {11, TextToNumberCommand},
        {12, SubstringCommand},      {13, ChangeCaseCommand},
        {14, ChangeCaseCommand},     {15, PositionCommand},
        {16, LengthCommand},         {90, CharacterCommand},
        {91, CharacterCodeCommand},  {231, InsertTextCommand},
        {232, DeleteTextCommand},    {233, ReplaceTextCommand},
        {234, OverwriteTextCommand}, {360, ConvertCharacterSetCommand},
    };
    return kBodies;
}

}  // namespace lang
