// The four kinds of catch, their records, texts and line tests, the catch
// list's element factory, and the catch made from typed text.
#include "design/debugger/CatchDesc.h"

#include <cmath>
#include <cstring>

#include "design/debugger/ExpressionText.h"
#include "engine/core/ResourceStrings.h"
#include "language/tokens/TokenizedCode.h"
#include "language/values/CommandLookups.h"
#include "language/values/LangValueOps.h"
#include "language/values/NameComparison.h"
#include "toolbox/intl/PascalStrings.h"

namespace {

// Syntax text that marks an interprocess variable.
constexpr int16_t kSyntaxList = 104;
// The item of that list which NameText puts before an interprocess variable's name.
constexpr int16_t kInterprocessPrefixItem = 39;

// The output must hold kTraceNameMax + 1 bytes, the length byte included. A null name gives an
// empty string.
void CopyName(const uint8_t* name, uint8_t* out) {
    out[0] = 0;
    if (name) CopyPStringPart(out, int16_t(kTraceNameMax + 1), name, 1, name[0]);
}

void CopyToBuffer(const uint8_t* text, uint8_t* out, int16_t size) {
    if (size < 1) return;
    // A Pascal string takes at most 256 bytes, its length byte and 255 characters, so a larger
    // size brings nothing.
    ConcatPStringList(out, size > 256 ? 256 : size, {text});
}

// Walks the tokens of the context's current line until the test accepts one
// or the end token comes.
template <typename Test>
bool LineHasToken(const TraceCodeContext& context, Test test) {
    // A line without a handle has no tokens and so matches no catch.
    Handle line = TraceLineHandle(context, context.currentLine);
    if (!line) return false;
    lang::CodeToken token;
    int16_t offset = 0;
    for (;;) {
        // Kept to compare after the read: if the offset has not grown, the same token would come
        // back for ever, so the walk ends.
        int16_t before = offset;
        lang::ReadCodeToken(line, token, offset);
        // Tested before the callback, which therefore never sees the end token.
        if (token.Kind() == lang::tkEnd) return false;
        if (test(token)) return true;
        if (offset <= before) return false;  // a reader that cannot move on
    }
}

// The truth of an expression's value: numbers when not 0, texts and strings
// when not empty, booleans as they are; every other kind is false.
bool ValueIsTrue(const lang::LangValue& value) {
    switch (value.Kind()) {
        // Written as not equal to zero, so -0.5 is true, and so is a NaN, because it compares
        // unequal to everything.
        case lang::kKindReal: return !(value.Real(lang::kOffPayload) == 0.0);
        case lang::kKindText: return value.U16(lang::kOffTextLength) != 0;
        case lang::kKindBoolean: return value.U8(lang::kOffPayload) != 0;
        case lang::kKindLongint:
        case lang::kKindTime: return value.I32(lang::kOffPayload) != 0;
        case lang::kKindString: return value.U8(lang::kOffStringText) != 0;
        default: return false;
    }
}

}  // namespace

// ---- ACatchDesc

bool ACatchDesc::Matches(const TraceCodeContext&) { return false; }

// Puts the common title prefix from the resources before the text. An empty text leaves the prefix
// alone, as the expression catch uses it.
void ACatchDesc::TitleWith(const uint8_t* text, uint8_t* out, int16_t size) {
    if (size < 1) return;
    uint8_t prefix[256];
    GetResourceString(prefix, kStopTextList, kCatchTitleItem);
    ConcatPStringList(out, size > 256 ? 256 : size, {prefix, text});
}

// ---- ACatchCommand

int32_t ACatchCommand::WriteToVIT(VStreamVIT& stream) {
    // The base part goes first and the command after it; ReadFromVIT takes them in the same order.
    // Any error ends the write at once and is passed up.
    if (int32_t err = ATraceDesc::WriteToVIT(stream)) return err;
    return WriteTraceWord(stream, fCommand);
}

int32_t ACatchCommand::ReadFromVIT(VStreamVIT& stream, int32_t version) {
    if (int32_t err = ATraceDesc::ReadFromVIT(stream, version)) return err;
    return ReadTraceWord(stream, &fCommand);
}

void ACatchCommand::GetDisplayText(uint8_t* out, int16_t size) {
    uint8_t name[256] = {0};
    // A command below 1, such as the 0 the list's factory starts with, has no name to look up and
    // shows as empty text.
    if (fCommand >= 1) lang::GetCommandName(fCommand, name);
    CopyToBuffer(name, out, size);
}

void ACatchCommand::GetTitle(uint8_t* out, int16_t size) {
    uint8_t name[256] = {0};
    if (fCommand >= 1) lang::GetCommandName(fCommand, name);
    TitleWith(name, out, size);
}

bool ACatchCommand::Matches(const TraceCodeContext& context) {
    return LineHasToken(context, [this](const lang::CodeToken& token) {
        // The command may stand anywhere in the line, since each token up to the end is tried.
        return token.Kind() == lang::tkCommand && token.Word(lang::kTokOffCommand) == fCommand;
    });
}

// ---- ACatchMethod

ACatchMethod::ACatchMethod() { fName[0] = 0; }

// The name is copied into the catch, so the caller's string need not outlive this call.
ACatchMethod::ACatchMethod(const uint8_t* name) { CopyName(name, fName); }

int32_t ACatchMethod::WriteToVIT(VStreamVIT& stream) {
    if (int32_t err = ATraceDesc::WriteToVIT(stream)) return err;
    return WriteTracePString(stream, fName, kTraceNameMax);
}

int32_t ACatchMethod::ReadFromVIT(VStreamVIT& stream, int32_t version) {
    if (int32_t err = ATraceDesc::ReadFromVIT(stream, version)) return err;
    return ReadTracePString(stream, fName, kTraceNameMax);
}

void ACatchMethod::GetDisplayText(uint8_t* out, int16_t size) { CopyToBuffer(fName, out, size); }

void ACatchMethod::GetTitle(uint8_t* out, int16_t size) { TitleWith(fName, out, size); }

bool ACatchMethod::Matches(const TraceCodeContext& context) {
    return LineHasToken(context, [this](const lang::CodeToken& token) {
        // The kind is tested first, because the name is read only from a method call token.
        return token.Kind() == lang::tkMethodCall &&
               lang::ComparePStringsIntlMode1(token.PString(lang::kTokOffName), fName) == 0;
    });
}

// ---- ACatchVariable

ACatchVariable::ACatchVariable() : fInterprocess(false) { fName[0] = 0; }

ACatchVariable::ACatchVariable(const uint8_t* name, bool interprocess) : fInterprocess(interprocess) {
    CopyName(name, fName);
}

int32_t ACatchVariable::WriteToVIT(VStreamVIT& stream) {
    if (int32_t err = ATraceDesc::WriteToVIT(stream)) return err;
    // The interprocess flag lies before the name in the stream, and ReadFromVIT depends on that
    // order.
    if (int32_t err = WriteTraceByte(stream, fInterprocess ? 1 : 0)) return err;
    return WriteTracePString(stream, fName, kTraceNameMax);
}

int32_t ACatchVariable::ReadFromVIT(VStreamVIT& stream, int32_t version) {
    if (int32_t err = ATraceDesc::ReadFromVIT(stream, version)) return err;
    uint8_t flag = 0;
    if (int32_t err = ReadTraceByte(stream, &flag)) return err;
    fInterprocess = flag != 0;
    // Put back to 0 because the name it went with is about to be replaced.
    fResolved = 0;
    return ReadTracePString(stream, fName, kTraceNameMax);
}

void ACatchVariable::NameText(uint8_t* out, int16_t size) const {
    // Starts empty, so a process variable's text is its name alone.
    uint8_t prefix[256] = {0};
    if (fInterprocess) GetResourceString(prefix, kSyntaxList, kInterprocessPrefixItem);
    ConcatPStringList(out, size > 256 ? 256 : size, {prefix, fName});
}

void ACatchVariable::GetDisplayText(uint8_t* out, int16_t size) {
    if (size >= 1) NameText(out, size);
}

void ACatchVariable::GetTitle(uint8_t* out, int16_t size) {
    if (size < 1) return;
    uint8_t name[256];
    // Built in a full-size buffer first, since the title prefix still has to go before the
    // variable's own prefix and name.
    NameText(name, 256);
    TitleWith(name, out, size);
}

// ---- ACatchExpression

ACatchExpression::ACatchExpression(Handle code) : fCode(code) { RenderText(); }

ACatchExpression::~ACatchExpression() {
    // The catch owns its code handle, whether it came through the constructor or SetCode, so
    // callers must not dispose it after handing it over.
    if (fCode) mac::DisposeHandle(fCode);
    DisposeText();
}

void ACatchExpression::DisposeText() {
    if (fText) mac::DisposeHandle(fText);
    // Setting the handle back to 0 lets this be called again without disposing the same text
    // twice.
    fText = 0;
    fTextLength = 0;
}

void ACatchExpression::RenderText() {
    // The old text goes first, so a catch without code has empty text, and the renderer starts
    // from a zero handle.
    DisposeText();
    if (!fCode) return;
    int32_t length = 0;
    ExpressionCodeToText(0, fCode, &fText, &length);
    // The length is kept in 16 bits: 70000 becomes 65535, and a negative length becomes 0.
    fTextLength = uint16_t(length < 0 ? 0 : length > 65535 ? 65535 : length);
}

void ACatchExpression::SetCode(Handle code) {
    // The comparison keeps a call with the handle already held from freeing the very code it is to
    // keep. Rendering afterwards keeps text and code in step.
    if (fCode && fCode != code) mac::DisposeHandle(fCode);
    fCode = code;
    RenderText();
}

void ACatchExpression::KeepSourceText(const uint8_t* text, int32_t length) {
    // Typed text is only a fallback: once rendering has given characters, it is ignored.
    if (fTextLength > 0 || !text || length <= 0) return;
    if (length > 65535) length = 65535;
    // The copy is made before the old text is dropped, so without memory the catch stays as it
    // was.
    Handle copy = mac::NewHandle(length);
    if (!copy) return;
    std::memcpy(mac::HandleData(copy), text, size_t(length));
    DisposeText();
    fText = copy;
    fTextLength = uint16_t(length);
}

int32_t ACatchExpression::WriteToVIT(VStreamVIT& stream) {
    if (int32_t err = ATraceDesc::WriteToVIT(stream)) return err;
    // Only the code is stored, not the text. A catch that showed its typed text shows after
    // loading whatever its code renders to.
    return WriteTraceCode(stream, fCode);
}

int32_t ACatchExpression::ReadFromVIT(VStreamVIT& stream, int32_t version) {
    if (int32_t err = ATraceDesc::ReadFromVIT(stream, version)) return err;
    Handle code = 0;
    // On an error the code held before stays, because SetCode has not been reached.
    if (int32_t err = ReadTraceCode(stream, &code)) return err;
    SetCode(code);
    return 0;
}

void ACatchExpression::GetDisplayText(uint8_t* out, int16_t size) {
    if (size < 1) return;
    // Leaves a byte for the length. With size 20, a text of 50 characters is cut to 19, while one
    // of 12 is taken whole.
    int32_t n = size > fTextLength ? fTextLength : size - 1;
    CopyTextHandleToPString(fText, fTextLength, out, n);
}

void ACatchExpression::GetTitle(uint8_t* out, int16_t size) {
    static const uint8_t kNothing[1] = {0};
    // The title is the prefix alone; the expression itself appears only in the display text.
    TitleWith(kNothing, out, size);
}

bool ACatchExpression::Matches(const TraceCodeContext& context) {
    const TraceHooks& hooks = GetTraceHooks();
    // Without code or an installed evaluator the catch never matches.
    if (!fCode || !hooks.evaluateInFrame) return false;
    lang::LangValue value;
    // Gives the value a defined state before the hook sees it, so ClearValue below has something
    // valid to clear even if the evaluation fails.
    value.MakeUndefined();
    // A nonzero result from the hook is a failed evaluation and counts as no match, and the value
    // is then not looked at. The truth is taken before the value is cleared.
    bool result = hooks.evaluateInFrame(context, fCode, &value) == 0 && ValueIsTrue(value);
    lang::ClearValue(value);
    return result;
}

// ---- ACatchDescArray

VObject* ACatchDescArray::NewElement(int32_t tag) {
    // Makes an empty catch of the kind a tag names, to be filled by its ReadFromVIT; the command 0
    // is only a starting value. An unknown tag gives null.
    switch (tag) {
        case kCatchTagVariable: return new ACatchVariable();
        case kCatchTagMethod: return new ACatchMethod();
        case kCatchTagCommand: return new ACatchCommand(0);
        case kCatchTagExpression: return new ACatchExpression();
        default: return nullptr;
    }
}

int32_t ACatchDescArray::GetElementKind(VObject* element) {
    // A null element or one that is not a catch gives 0 instead of a tag.
    auto* catchDesc = dynamic_cast<ACatchDesc*>(element);
    return catchDesc ? catchDesc->GetKindTag() : 0;
}

// The parameter works both ways: the version passed in is judged before it is overwritten with
// ours. A list stored with a lower version is refused, one with an equal or higher version
// accepted.
bool ACatchDescArray::GetStreamVersion(int32_t* version) {
    // Before writing the answer is not looked at; after reading, the stored
    // version must be at least ours.
    bool accepted = *version >= kCatchListVersion;
    *version = kCatchListVersion;
    return accepted;
}

// ---- catches from typed text

ACatchDesc* NewCatchDescFromText(const uint8_t* text, int32_t length) {
    Handle code = 0;
    TokenizeCatchText(nullptr, text, length, &code);
    // Without code there is nothing to free, and the caller gets no catch.
    if (!code) return nullptr;
    lang::CodeToken token;
    int16_t offset = 0;
    lang::ReadCodeToken(code, token, offset);
    ACatchDesc* result = nullptr;
    if (token.Kind() != lang::tkEnd) {
        lang::CodeToken next;
        // The second read uses its own offset, to find out whether the text is a single token. A
        // lone method or variable name gives a catch of that kind, while a name followed by an
        // operator and a number becomes an expression.
        int16_t nextOffset = offset;
        lang::ReadCodeToken(code, next, nextOffset);
        if (next.Kind() != lang::tkEnd) {
            // The expression takes over the code handle, so this branch returns without reaching
            // the dispose at the end.
            auto* expression = new ACatchExpression(code);
            if (!expression) {
                mac::DisposeHandle(code);
                return nullptr;
            }
            // Takes effect only if the constructor could not render the code into text.
            expression->KeepSourceText(text, length);
            return expression;
        }
        switch (token.Kind()) {
            case lang::tkCommand: result = new ACatchCommand(token.Word(lang::kTokOffCommand)); break;
            case lang::tkMethodCall: result = new ACatchMethod(token.PString(lang::kTokOffName)); break;
            case lang::tkProcessVariable: result = new ACatchVariable(token.PString(lang::kTokOffName), false); break;
            case lang::tkInterprocessVariable:
                result = new ACatchVariable(token.PString(lang::kTokOffName), true);
                break;
            // A lone token of any other kind leaves the result null, as does text whose first
            // token is the end.
            default: break;
        }
    }
    // The simple catches have copied their name or command by now, so the code is no longer
    // needed.
    mac::DisposeHandle(code);
    return result;
}
