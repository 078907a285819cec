// The formula requests and the string lists of the database (see
// FormulaServices.h).
#include "server/FormulaServices.h"

#include <cstring>

#include "database/opening/OpenDatabase.h"
#include "design/environment/ResourceStringRefs.h"
#include "engine/resources/ResourceByteOrder.h"
#include "engine/resources/TokenByteOrder.h"
#include "language/commands/NumericCommands.h"
#include "language/enginecalls/FormulaRequests.h"
#include "language/interpreter/Interpreter.h"
#include "language/parser/CParser.h"
#include "language/parser/CTokens2Text.h"
#include "language/values/DisplayFormats.h"
#include "language/values/RuntimeErrors.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Resources.h"
#include "toolbox/strings/CSharedString.h"

namespace shell {

namespace {

// Mode 1: every project method may be named, not only compiled ones.
constexpr uint8_t kFormulaMethodMode = 1;
constexpr int32_t kCodeHeaderSize = 16;
constexpr int32_t kLineHeaderTemplate = 31;
// A formula's text is a line's: longer texts are refused, not cut.
constexpr int32_t kMaxFormulaText = 32000;

}  // namespace

// A formula whose names do not all resolve gives no tokens: a plug-in must
// never run the half of a formula the parser understood.
Handle TokenizeFormula(Handle text) {
    const int32_t size = mac::GetHandleSize(text);
    if (size <= 0 || size > kMaxFormulaText) return 0;
    CSharedString source;
    if (!source.AssignChars(mac::HandleData(text), size, CSharedString::kCharsetMac)) return 0;
    CParser parser(kFormulaMethodMode);
    const int16_t error = parser.Tokenize(0, source, 0, nullptr);
    const Handle code = parser.TakeCode();
    if (error != 0 && code != 0) {
        mac::DisposeHandle(code);
        return 0;
    }
    return code;
}

int16_t RunFormulaAsFunction(Handle tokens, lang::LangValue& result) {
    lang::RunCode(0, 0, tokens, false, &result, 0, 0, 0, 0, 0, nullptr);
    return lang::PendingRuntimeError();
}

int16_t DetokenizeFormula(Handle tokens, Handle* text) {
    int32_t length = 0;
    if (!CodeToPlainText(0, tokens, text, &length) || *text == 0) return int16_t(mac::memFullErr);
    return 0;
}

// The block's header by its template, then its tokens, from the other byte
// order; compiled code has no tokens to convert.
int16_t SwapFormulaTokens(Handle tokens) {
    const int32_t size = mac::GetHandleSize(tokens);
    if (size < kCodeHeaderSize) return kFormulaConversionFailed;
    std::span<uint8_t> data(mac::HandleData(tokens), size_t(size));
    gSwapFailed = 0;
    if (!SwapByTemplate(kLineHeaderTemplate, data.first(kCodeHeaderSize), kToMachineOrder))
        return kFormulaConversionFailed;
    const int16_t used = int16_t(mac::LoadLE16(data.data() + 2));
    if (used == -1) return 0;
    if (used < 0 || used > size - kCodeHeaderSize) return kFormulaConversionFailed;
    SwapTokens(kToMachineOrder, used, data.subspan(kCodeHeaderSize));
    return gSwapFailed ? kFormulaConversionFailed : int16_t(0);
}

int16_t DatabaseStringListFile() {
    const int16_t file = opening::IsDatabaseOpen() ? opening::StructureResFile() : mac::kNoResFile;
    return file == mac::kNoResFile ? int16_t(0) : file;
}

void InstallFormulaServices() {
    FormulaRuntime runtime;
    runtime.tokenize = TokenizeFormula;
    runtime.runAsFunction = RunFormulaAsFunction;
    runtime.detokenize = DetokenizeFormula;
    runtime.byteSwapTokens = SwapFormulaTokens;
    SetFormulaRuntime(runtime);
    ResourceStringRefHooks refs;
    refs.databaseResourceFile = DatabaseStringListFile;
    SetResourceStringRefHooks(refs);
    lang::DisplayFormatHooks formats;
    formats.resolveResourceStringRef = ResolveResourceStringRef;
    lang::SetDisplayFormatHooks(formats);
    lang::NumericCommandHooks numeric;
    numeric.structureResourceFile = [] {
        return opening::IsDatabaseOpen() ? opening::StructureResFile() : mac::kNoResFile;
    };
    lang::SetNumericCommandHooks(numeric);
}

void ResetFormulaServices() {
    SetFormulaRuntime(FormulaRuntime());
    SetResourceStringRefHooks(ResourceStringRefHooks());
    lang::SetDisplayFormatHooks(lang::DisplayFormatHooks());
    lang::SetNumericCommandHooks(lang::NumericCommandHooks());
}

}  // namespace shell
