// The font and character-set commands. The two tables are this command
// family's own: they differ from the resource tables of the file layer in
// a few places, and each converter keeps its own.
#include "language/commands/FontCommands.h"

#include <cmath>
#include <cstring>

#include "language/commands/VariableArguments.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/NumberFunctions.h"
#include "language/values/RuntimeErrors.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/QuickDrawText.h"
#include "toolbox/strings/VString.h"
#include "toolbox/system/VFontList.h"
#include "toolbox/system/VSystem.h"
#include "toolbox/values/LangArrays.h"

namespace lang {

// Converts texts byte by byte between two single-byte character sets, lists, numbers and names
// fonts, and takes a square root, each as a command body working on a CommandCall. The text
// commands share one path: WholeTextArgument copies argument 1 into a string, a converter works on
// that copy, and ReturnTextResult hands it back. The two tables cover bytes from 0x80 up, indexed
// by the byte minus 0x80. The web conversions go through function pointers kept in gWebConverters,
// so they change nothing until SetWebTextConverters has run. FontCommandBodies ties each body to
// its command number.
const std::array<uint8_t, 128> kMacToWindowsHigh = {
    0xC4, 0xC5, 0xC7, 0xC9, 0xD1, 0xD6, 0xDC, 0xE1, 0xE0, 0xE2, 0xE4, 0xE3, 0xE5, 0xE7, 0xE9, 0xE8, 0xEA, 0xEB, 0xED,
    0xEC, 0xEE, 0xEF, 0xF1, 0xF3, 0xF2, 0xF4, 0xF6, 0xF5, 0xFA, 0xF9, 0xFB, 0xFC, 0x86, 0xB0, 0xA2, 0xA3, 0xA7, 0x95,
    0xB6, 0xDF, 0xAE, 0xA9, 0x99, 0xB4, 0xA8, 0xA4, 0xC6, 0xD8, 0x81, 0xB1, 0x8D, 0x8E, 0xA5, 0xB5, 0x8F, 0x90, 0xDE,
    0xFE, 0x9D, 0xAA, 0xBA, 0xA6, 0xE6, 0xF8, 0xBF, 0xA1, 0xAC, 0xB2, 0x83, 0xB3, 0xFD, 0xAB, 0xBB, 0x85, 0xA0, 0xC0,
    0xC3, 0xD5, 0x8C, 0x9C, 0x96, 0x97, 0x93, 0x94, 0x91, 0x92, 0xF7, 0xBE, 0xFF, 0x9F, 0xBD, 0x80, 0x8B, 0x9B, 0x8A,
    0x9A, 0x87, 0xB7, 0x82, 0x84, 0x89, 0xC2, 0xCA, 0xC1, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0xD3, 0xD4, 0xAD, 0xD2,
    0xDA, 0xDB, 0xD9, 0xD0, 0x88, 0x98, 0xAF, 0xBC, 0xDD, 0xD7, 0xB8, 0x9E, 0xF0, 0xB9,
};

const std::array<uint8_t, 128> kWindowsToMacHigh = {
    0xDB, 0xB0, 0xE2, 0xC4, 0xE3, 0xC9, 0xA0, 0xE0, 0xF6, 0xE4, 0xDE, 0xDC, 0xCE, 0xB2, 0xB3, 0xB6, 0xB7, 0xD4, 0xD5,
    0xD2, 0xD3, 0xA5, 0xD0, 0xD1, 0xF7, 0xAA, 0xDF, 0xDD, 0xCF, 0xBA, 0xFD, 0xD9, 0xCA, 0xC1, 0xA2, 0xA3, 0xAD, 0xB4,
    0xBD, 0xA4, 0xAC, 0xA9, 0xBB, 0xC7, 0xC2, 0xF0, 0xA8, 0xF8, 0xA1, 0xB1, 0xC3, 0xC5, 0xAB, 0xB5, 0xA6, 0xE1, 0xFC,
    0xFF, 0xBC, 0xC8, 0xF9, 0xDA, 0xD7, 0xC0, 0xCB, 0xE7, 0xE5, 0xCC, 0x80, 0x81, 0xAE, 0x82, 0xE9, 0x83, 0xE6, 0xE8,
    0xED, 0xEA, 0xEB, 0xEC, 0xF5, 0x84, 0xF1, 0xEE, 0xEF, 0xCD, 0x85, 0xFB, 0xAF, 0xF4, 0xF2, 0xF3, 0x86, 0xFA, 0xB8,
    0xA7, 0x88, 0x87, 0x89, 0x8B, 0x8A, 0x8C, 0xBE, 0x8D, 0x8F, 0x8E, 0x90, 0x91, 0x93, 0x92, 0x94, 0x95, 0xFE, 0x96,
    0x98, 0x97, 0x99, 0x9B, 0x9A, 0xD6, 0xBF, 0x9D, 0x9C, 0x9E, 0x9F, 0xC6, 0xB9, 0xD8,
};

namespace {

inline constexpr uint8_t kCarriageReturn = 13;
inline constexpr uint8_t kLineFeed = 10;
inline constexpr uint8_t kMacEllipsis = 0xC9;

// The whole text of argument 1 (an argument that is no text: empty).
std::string WholeTextArgument(const CommandCall& call) {
    // The handle belongs to this function once returned, so its bytes are copied into the string
    // before it is disposed of.
    const Handle h = GetTextParameterAsHandle(call, 1);
    if (!h) return {};
    std::string text(reinterpret_cast<const char*>(mac::HandleData(h)), size_t(mac::GetHandleSize(h)));
    mac::DisposeHandle(h);
    return text;
}

}  // namespace

std::string MacToWindowsText(std::string_view text) {
    std::string out;
    // One input byte gives at most three output bytes, hence the factor; the cap keeps a huge
    // argument from reserving more than could be kept.
    out.reserve(std::min<size_t>(text.size() * 3, size_t(kMaxTextChars) * 3));
    for (const char ch : text) {
        const uint8_t c = uint8_t(ch);
        if (c == kCarriageReturn) {
            out += "\r\n";
        } else if (c == kMacEllipsis) {
            // Tested before the table lookup, so the table's own entry for this byte is not used
            // here.
            out += "...";
        } else {
            out += char(c >= 0x80 ? kMacToWindowsHigh[c - 0x80] : c);
        }
        if (out.size() >= size_t(kMaxTextChars)) break;
    }
    // The last append can overshoot by up to two bytes: 31999 bytes plus three full stops make
    // 32002, cut back to 32000. A CR LF pair on the limit likewise keeps only its CR.
    if (out.size() > size_t(kMaxTextChars)) out.resize(size_t(kMaxTextChars));
    return out;
}

// Not an exact inverse of MacToWindowsText: CR LF shrinks back to CR, but an ellipsis sent out as
// three full stops stays three full stops. A line feed without a carriage return vanishes too, so
// "a", LF, "b" gives "ab".
std::string WindowsToMacText(std::string_view text) {
    std::string out;
    out.reserve(std::min<size_t>(text.size(), size_t(kMaxTextChars)));
    for (const char ch : text) {
        const uint8_t c = uint8_t(ch);
        if (c == kLineFeed) continue;
        out += char(c >= 0x80 ? kWindowsToMacHigh[c - 0x80] : c);
        // Each step adds at most one byte, so the loop stops exactly at the limit and no trimming
        // is needed afterwards.
        if (out.size() >= size_t(kMaxTextChars)) break;
    }
    return out;
}

void FontListCommand(CommandCall& call) {
    const LangValue* a = CommandArgument(call, 1);
    if (!a || !IsVariableDesignator(*a)) {
        RaiseBodyError(kErrNotAnArray);
        return;
    }
    // The system's list, collected at start-up; without one, collected now.
    const LangTextArray* names = VSystem::Get() ? VSystem::Get()->GetFontNames(true) : nullptr;
    // Declared outside the block because names may point into all until the end of the function.
    std::unique_ptr<LangTextArray> all, scalable;
    if (!names) {
        all = NewLangTextArray();
        scalable = NewLangTextArray();
        // The variable has not been touched yet, so a failed allocation leaves its old contents in
        // place.
        if (!all || !scalable) return;
        CollectFontsInto(*all, *scalable);
        names = all.get();
    }
    VariableArgument target(*a);
    LangValue& array = target.Value();
    // From here on each way out passes through Write, so the variable receives the cleared value
    // even when no new array can be made.
    ClearValue(array);
    if (!NewTextArrayValue(array)) {
        target.Write();
        return;
    }
    // Elements count from 1. A missing name is appended as an empty string, and a failed append
    // ends the loop with the names gathered so far still written.
    for (int32_t i = 1; i <= names->GetCount(); ++i) {
        const VString* name = names->GetElementPointer(i);
        uint8_t pascal[256] = {};
        if (name) name->ToPString(pascal, 255, kCharSetMac);
        if (!AppendTextToArray(array, pascal)) break;
    }
    array.SetI16(kOffArrayCurrent, 0);
    target.Write();
}

void FontNumberCommand(CommandCall& call) {
    const std::string name = TextArgument(call, 1, kMaxStringCapacity);
    ReturnLongResult(call, mac::GetFontNumberByName(name));
}

void FontNameCommand(CommandCall& call) {
    const std::string name = mac::GetFontNameOfNumber(int16_t(GetLongParameter(call, 1)));
    // The first byte is the length, capped at 255 so that text and length fit the 256 bytes; a
    // 300-byte name keeps its first 255.
    uint8_t pascal[256] = {uint8_t(std::min<size_t>(name.size(), 255))};
    std::memcpy(pascal + 1, name.data(), pascal[0]);
    ReturnPString(call, pascal);
}

void MacToWindowsCommand(CommandCall& call) { ReturnTextResult(call, MacToWindowsText(WholeTextArgument(call))); }
void WindowsToMacCommand(CommandCall& call) { ReturnTextResult(call, WindowsToMacText(WholeTextArgument(call))); }

void SquareRootCommand(CommandCall& call) {
    if (!call.result) return;
    SetValueToReal(*call.result, SquareRootOf(RealArgument(call, 1)));
}

namespace {
// Shared by both web commands and read at each call, so a new installation takes effect from the
// next command. Either pointer may be null independently of the other.
WebTextConverters gWebConverters;

// The converter gets a span over a local copy, so it can change bytes but not the length of the
// text.
void ReturnConverted(CommandCall& call, void (*convert)(std::span<uint8_t>)) {
    std::string text(WholeTextArgument(call));
    if (convert) convert(std::span<uint8_t>(reinterpret_cast<uint8_t*>(text.data()), text.size()));
    ReturnTextResult(call, text);
}
}  // namespace

void SetWebTextConverters(const WebTextConverters& converters) { gWebConverters = converters; }
void TextToWebCommand(CommandCall& call) { ReturnConverted(call, gWebConverters.toWeb); }
void TextFromWebCommand(CommandCall& call) { ReturnConverted(call, gWebConverters.fromWeb); }

std::span<const CommandBodyEntry> FontCommandBodies() {
    // Static because the returned span only points at the table, which must outlive this call.
    static constexpr CommandBodyEntry kBodies[] = {
        {460, FontListCommand},     {461, FontNumberCommand}, {462, FontNameCommand},  {463, MacToWindowsCommand},
        {464, WindowsToMacCommand}, {539, SquareRootCommand}, {519, TextToWebCommand}, {520, TextFromWebCommand},
    };
    return kBodies;
}

}  // namespace lang
