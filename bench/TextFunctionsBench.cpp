// The language's text functions beside the standard library, in one run:
// substring, position, replace, text to number and number to text on texts
// of 80 and 32,000 characters, against std::string::substr,
// std::string_view::find, a find-and-replace loop on std::string and
// std::from_chars / std::to_chars; number to text also of a value whose
// decimal form is not exact in binary.
#include <benchmark/benchmark.h>

#include <charconv>
#include <cstring>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "language/commands/TextCommands.h"
#include "language/values/LangValueOps.h"
#include "platform/toolbox/Memory.h"

namespace {

using lang::LangValue;

// Words of lower-case letters; the pattern "qzx" only at the end.
std::string Words(int32_t length) {
    // The fixed seed gives the same text for the same length, so a text function and its standard
    // library counterpart work on equal input.
    std::mt19937 random(5);
    std::string text;
    while (int32_t(text.size()) < length - 3) {
        // The remainder runs from 0 to 22, which gives a to w. Since z and x lie outside that
        // range, "qzx" cannot occur before the end.
        text += char('a' + random() % 23);  // never q, z or x
        if (random() % 7 == 0) text += ' ';
    }
    // The loop can end one character too long when a space follows the last letter. For 80 it
    // stops at 77 or 78 characters, is cut to 77, and the pattern brings it to 80. A length below
    // 3 would turn negative here.
    text.resize(size_t(length - 3));
    return text + "qzx";
}

// Builds a text value of one byte per character, with no terminator: the length is kept apart from
// the handle, in 16 bits, so a text may have at most 65,535 characters. The 32,000 used below fit.
LangValue TextValue(const std::string& s) {
    LangValue v = lang::UndefinedValue();
    v.SetKind(lang::kKindText);
    const Handle h = mac::NewHandle(int32_t(s.size()));
    std::memcpy(mac::HandleData(h), s.data(), s.size());
    v.SetU16(lang::kOffTextLength, uint16_t(s.size()));
    v.SetHandleAt(lang::kOffTextHandle, h);
    return v;
}

LangValue Number(double d) {
    LangValue v = lang::UndefinedValue();
    lang::SetValueToReal(v, d);
    return v;
}

// One call of a body on fixed arguments, the result freed each time.
struct BodyCall {
    // The call holds addresses into this object: pointers refers to the elements of arguments, and
    // call refers to result and pointers. After construction neither vector may be resized, and
    // the object must not be copied or moved.
    std::vector<LangValue> arguments;
    std::vector<LangValue*> pointers;
    LangValue result = lang::UndefinedValue();
    lang::CommandCall call;
    uint8_t resultKind;

    BodyCall(int16_t number, std::vector<LangValue> args, uint8_t kind) : arguments(std::move(args)), resultKind(kind) {
        for (LangValue& a : arguments) pointers.push_back(&a);
        call.commandNumber = number;
        call.result = &result;
        call.arguments = pointers.data();
        call.argumentCount = int16_t(pointers.size());
    }
    // The arguments are cleared here and not in Run, so the same values serve all the iterations.
    ~BodyCall() {
        for (LangValue& a : arguments) lang::ClearValue(a);
        lang::ClearValue(result);
    }
    // Clears the result of the previous call, sets its kind again and then runs the body. The
    // clearing falls inside the timed loop, just as the standard library versions destroy their
    // strings there.
    void Run(void (*body)(lang::CommandCall&)) {
        lang::ClearValue(result);
        result.SetKind(resultKind);
        body(call);
    }
};

void BM_Substring(benchmark::State& state) {
    const std::string text = Words(int32_t(state.range(0)));
    // The divisions are done on integers before the conversion, so both arguments are whole
    // numbers: 20 and 40 for 80 characters, 8,000 and 16,000 for 32,000.
    const double start = double(text.size() / 4), count = double(text.size() / 2);
    BodyCall c(12, {TextValue(text), Number(start), Number(count)}, lang::kKindText);
    for (auto _ : state) {
        c.Run(lang::SubstringCommand);
        benchmark::DoNotOptimize(c.result);
    }
}
void BM_Substring_StdString(benchmark::State& state) {
    const std::string text = Words(int32_t(state.range(0)));
    // substr counts from 0, hence the - 1: for 80 characters it takes 40 from index 19, which is
    // the 20th character.
    for (auto _ : state) benchmark::DoNotOptimize(text.substr(text.size() / 4 - 1, text.size() / 2));
}

void BM_Position(benchmark::State& state) {
    const std::string text = Words(int32_t(state.range(0)));
    // The pattern is the first argument and the searched text the second. The match is in the last
    // three characters, so a search from the front passes over the rest first; in 80 characters it
    // is at index 77 counted from 0.
    BodyCall c(15, {TextValue("qzx"), TextValue(text)}, lang::kKindLongint);
    for (auto _ : state) {
        c.Run(lang::PositionCommand);
        benchmark::DoNotOptimize(c.result);
    }
}
void BM_Position_StringViewFind(benchmark::State& state) {
    const std::string text = Words(int32_t(state.range(0)));
    const std::string_view view(text);
    for (auto _ : state) benchmark::DoNotOptimize(view.find("qzx"));
}

void BM_Replace(benchmark::State& state) {
    const std::string text = Words(int32_t(state.range(0)));
    // Pattern and replacement are both two characters long, so the result has the length of the
    // source however many matches the random words contain.
    BodyCall c(233, {TextValue(text), TextValue("ab"), TextValue("xy")}, lang::kKindText);
    for (auto _ : state) {
        c.Run(lang::ReplaceTextCommand);
        benchmark::DoNotOptimize(c.result);
    }
}
void BM_Replace_StdStringLoop(benchmark::State& state) {
    const std::string text = Words(int32_t(state.range(0)));
    for (auto _ : state) {
        std::string out = text;
        // The search goes on at + 2, behind the characters just written, so replaced text is not
        // searched again.
        for (size_t at = out.find("ab"); at != std::string::npos; at = out.find("ab", at + 2)) out.replace(at, 2, "xy");
        benchmark::DoNotOptimize(out);
    }
}

// Only the first 80 characters of a text are read as a number.
const std::string kNumberText = "-1234567.8125";

void BM_TextToNumber(benchmark::State& state) {
    // The number text has 13 characters, and its fraction .8125 is 13/16, so a double holds the
    // value exactly.
    BodyCall c(11, {TextValue(kNumberText)}, lang::kKindReal);
    for (auto _ : state) {
        c.Run(lang::TextToNumberCommand);
        benchmark::DoNotOptimize(c.result);
    }
}
void BM_TextToNumber_FromChars(benchmark::State& state) {
    for (auto _ : state) {
        double d = 0;
        std::from_chars(kNumberText.data(), kNumberText.data() + kNumberText.size(), d);
        benchmark::DoNotOptimize(d);
    }
}

void BM_NumberToText(benchmark::State& state) {
    BodyCall c(10, {Number(-1234567.8125)}, lang::kKindText);
    for (auto _ : state) {
        c.Run(lang::ValueToTextCommand);
        benchmark::DoNotOptimize(c.result);
    }
}
void BM_NumberToText_ToChars(benchmark::State& state) {
    for (auto _ : state) {
        char buffer[64];
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, -1234567.8125);
        // to_chars writes no terminator, so the end of the text comes from the pointer it returns.
        std::string text(buffer, end.ptr);
        benchmark::DoNotOptimize(text);
    }
}

// A value whose decimal form is not exact in binary, written from its
// digits.
void BM_NumberToTextInexact(benchmark::State& state) {
    BodyCall c(10, {Number(-1234567.89)}, lang::kKindText);
    for (auto _ : state) {
        c.Run(lang::ValueToTextCommand);
        benchmark::DoNotOptimize(c.result);
    }
}
void BM_NumberToTextInexact_ToChars(benchmark::State& state) {
    for (auto _ : state) {
        char buffer[64];
        // Without a precision, to_chars writes the shortest digits that read back as the same
        // double, here -1234567.89, although .89 has no finite binary form.
        const auto end = std::to_chars(buffer, buffer + sizeof buffer, -1234567.89);
        std::string text(buffer, end.ptr);
        benchmark::DoNotOptimize(text);
    }
}

}  // namespace

// Each text function is registered next to its standard library counterpart with the same lengths,
// so the pairs stand together in the output.
BENCHMARK(BM_Substring)->Arg(80)->Arg(32000);
BENCHMARK(BM_Substring_StdString)->Arg(80)->Arg(32000);
BENCHMARK(BM_Position)->Arg(80)->Arg(32000);
BENCHMARK(BM_Position_StringViewFind)->Arg(80)->Arg(32000);
BENCHMARK(BM_Replace)->Arg(80)->Arg(32000);
BENCHMARK(BM_Replace_StdStringLoop)->Arg(80)->Arg(32000);
BENCHMARK(BM_TextToNumber);
BENCHMARK(BM_TextToNumber_FromChars);
BENCHMARK(BM_NumberToText);
BENCHMARK(BM_NumberToText_ToChars);
BENCHMARK(BM_NumberToTextInexact);
BENCHMARK(BM_NumberToTextInexact_ToChars);
