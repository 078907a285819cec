// The language as the dynamic pages and web methods use it (see
// WebLanguage.h).
#include "web/WebLanguage.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cctype>
#include <cstring>
#include <unordered_map>

#include "engine/core/DateTimeText.h"
#include "engine/core/EngineSecurityHooks.h"
#include "engine/records/TableEntries.h"
#include "engine/core/NumberText.h"
#include "engine/core/ResourceStrings.h"
#include "engine/resources/PseudoResFile.h"
#include "engine/process/Scheduler.h"
#include "language/interpreter/Interpreter.h"
#include "language/interpreter/RecordAccess.h"
#include "language/dispatch/SyntaxResource.h"
#include "language/parser/CParser.h"
#include "language/parser/ParserLookups.h"
#include "language/values/ArrayValues.h"
#include "language/values/CommandLookups.h"
#include "language/values/DisplayFormats.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"
#include "language/values/ValueHelpers.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/strings/CSharedString.h"

namespace web {

namespace {

WebDynamicHooks gDynamicHooks;

// Every project method may be named, not only compiled ones.
constexpr uint8_t kAllMethodsMode = 1;
constexpr size_t kMostTextValue = 32767;
constexpr size_t kMostNameLength = 31;

std::string_view TrimItemText(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool IsItemNameCharacter(unsigned char c) { return std::isalnum(c) || c == '_' || c == ' ' || c >= 0x80; }

bool IsPlainItemName(std::string_view s) {
    if (s.empty() || s.size() > kMostNameLength || s.front() == ' ' || std::isdigit(uint8_t(s.front()))) return false;
    return std::all_of(s.begin(), s.end(), [](char c) { return IsItemNameCharacter(uint8_t(c)); });
}

std::vector<uint8_t> PascalOfText(std::string_view s) {
    const size_t n = std::min<size_t>(s.size(), 255);
    std::vector<uint8_t> p(n + 1);
    p[0] = uint8_t(n);
    if (n > 0) std::memcpy(p.data() + 1, s.data(), n);
    return p;
}

std::string TextOfPascal(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

std::string TextOfValue(const lang::LangValue& v) {
    std::string_view text;
    return TextViewOfValue(v, &text) ? std::string(text) : std::string();
}

// A new text value holding s (cut to the longest text).
void MakeWebTextValue(std::string_view s, lang::LangValue& v) {
    v.MakeUndefined();
    const size_t n = std::min(s.size(), kMostTextValue);
    const Handle h = mac::NewHandle(int32_t(n));
    v.SetKind(lang::kKindText);
    if (h == 0) return;
    if (n > 0) std::memcpy(mac::HandleData(h), s.data(), n);
    v.SetU16(lang::kOffTextLength, uint16_t(n));
    v.SetHandleAt(lang::kOffTextHandle, h);
}

// The posted text in the kind of the variable's current value.
bool ConvertPostedText(std::string_view text, uint8_t kind, const lang::LangValue& current, lang::LangValue& out) {
    out.MakeUndefined();
    const std::vector<uint8_t> pascal = PascalOfText(text.substr(0, 255));
    switch (kind) {
        case lang::kKindReal: {
            double x = 0;
            TextToReal(text.substr(0, 80), &x, false);
            lang::SetValueToReal(out, x);
            return true;
        }
        case lang::kKindInteger:
        case lang::kKindLongint:
        case lang::kKindInt64: {
            double x = 0;
            TextToReal(text.substr(0, 80), &x, false);
            lang::SetValueToLongint(out, int32_t(std::clamp(x, -2147483648.0, 2147483647.0)));
            return true;
        }
        case lang::kKindBoolean: {
            double x = 0;
            TextToReal(text.substr(0, 80), &x, false);
            lang::SetValueToBoolean(out, x != 0);
            return true;
        }
        case lang::kKindDate: {
            DateRecord date;
            TextToDate(pascal.data(), &date);
            out.SetKind(lang::kKindDate);
            out.SetI16(lang::kOffDateDay, date.day);
            out.SetI16(lang::kOffDateMonth, date.month);
            out.SetI16(lang::kOffDateYear, date.year);
            return true;
        }
        case lang::kKindTime: {
            uint32_t seconds = 0;
            TextToTime(pascal.data(), &seconds);
            out.SetKind(lang::kKindTime);
            out.SetI32(lang::kOffPayload, int32_t(seconds));
            return true;
        }
        case lang::kKindString: {
            const uint8_t capacity = current.U8(lang::kOffStringCapacity);
            lang::SetValueToString(out, capacity, pascal.data());
            return true;
        }
        case lang::kKindAlpha: {
            out.SetKind(lang::kKindAlpha);
            std::vector<uint8_t> cut = PascalOfText(text.substr(0, 80));
            std::memcpy(out.bytes + 2, cut.data(), cut.size());
            return true;
        }
        case lang::kKindBlob: {
            const Handle h = mac::NewHandle(int32_t(text.size()));
            if (h == 0) return false;
            if (!text.empty()) std::memcpy(mac::HandleData(h), text.data(), text.size());
            out.SetKind(lang::kKindBlob);
            out.SetI32(lang::kOffBlockSize, int32_t(text.size()));
            out.SetHandleAt(lang::kOffBlockHandle, h);
            return true;
        }
        default: MakeWebTextValue(text, out); return true;
    }
}

uint8_t ElementKindOf(uint8_t arrayKind) {
    switch (arrayKind) {
        case lang::kKindRealArray: return lang::kKindReal;
        case lang::kKindIntegerArray: return lang::kKindInteger;
        case lang::kKindLongintArray: return lang::kKindLongint;
        case lang::kKindDateArray: return lang::kKindDate;
        case lang::kKindTextArray: return lang::kKindText;
        case lang::kKindStringArray: return lang::kKindString;
        case lang::kKindBooleanArray: return lang::kKindBoolean;
        case lang::kKindTimeArray: return lang::kKindTime;
        case lang::kKindInt64Array: return lang::kKindInt64;
        default: return lang::kKindUndefined;
    }
}

// A plain name the parser reads as a command, a plug-in's command or a
// constant ("Current date"), not as a variable: the item is worked out as
// the expression it is.
bool NamesLanguageItem(std::string_view name) {
    if (name.size() > 80) return false;
    const std::vector<uint8_t> pascal = PascalOfText(name);
    const ParserLookupHooks& hooks = GetParserLookupHooks();
    const int16_t command =
        hooks.findCommand ? hooks.findCommand(pascal.data()) : parser_defaults::FindCommand(pascal.data());
    if (command > 0) return true;
    uint8_t payload[32] = {};
    if (hooks.findPluginCommand ? hooks.findPluginCommand(pascal.data(), payload)
                                : parser_defaults::FindPluginCommand(pascal.data(), payload))
        return true;
    if (!hooks.findConstant || pascal.size() > sizeof payload) return false;
    std::memcpy(payload, pascal.data(), pascal.size());
    return hooks.findConstant(payload);
}

}  // namespace

bool TextViewOfValue(const lang::LangValue& v, std::string_view* text) {
    const auto pascal = [](const uint8_t* p) { return std::string_view(reinterpret_cast<const char*>(p + 1), p[0]); };
    switch (v.Kind()) {
        case lang::kKindAlpha: *text = pascal(v.bytes + 2); return true;
        case lang::kKindString: *text = pascal(v.bytes + lang::kOffStringText); return true;
        case lang::kKindText: {
            const Handle h = v.HandleAt(lang::kOffTextHandle);
            const size_t n = v.U16(lang::kOffTextLength);
            *text = {};
            if (h != 0 && n != 0 && mac::GetHandleSize(h) >= int32_t(n))
                *text = {reinterpret_cast<const char*>(mac::HandleData(h)), n};
            return true;
        }
        default: return false;
    }
}

OwnedValue::~OwnedValue() { lang::ClearValue(value); }

void SetWebDynamicHooks(const WebDynamicHooks& hooks) { gDynamicHooks = hooks; }
const WebDynamicHooks& GetWebDynamicHooks() { return gDynamicHooks; }

ItemKind ClassifyItemText(std::string_view text, std::string* name) {
    text = TrimItemText(text);
    if (name) name->assign(text);
    if (text.size() >= 3 && text.front() == '[' && text.back() == ']' &&
        text.find_first_of("[]", 1) == text.size() - 1) {
        if (name) name->assign(TrimItemText(text.substr(1, text.size() - 2)));
        return ItemKind::kTable;
    }
    if (text.size() > 2 && text.compare(0, 2, "<>") == 0 && IsPlainItemName(text.substr(2))) {
        if (name) name->assign(text.substr(2));
        return ItemKind::kInterprocessVariable;
    }
    if (!IsPlainItemName(text)) return ItemKind::kExpression;
    if (FindWebMethod(text).number != 0) return ItemKind::kMethod;
    if (NamesLanguageItem(text)) return ItemKind::kExpression;
    return ItemKind::kProcessVariable;
}

std::string RuntimeErrorMessage(int16_t code) {
    uint8_t out[256] = {};
    lang::ComposeRuntimeErrorMessage(code, 0, nullptr, 0, out);
    if (out[0] == 0) {
        uint8_t number[256];
        NumberToPString(code, number);
        return ApplicationString(90, 1) + TextOfPascal(number);
    }
    return TextOfPascal(out);
}

std::string ApplicationString(int16_t list, int16_t item) {
    uint8_t out[256] = {};
    GetResourceString(out, list, item);
    return TextOfPascal(out);
}

CodeFingerprint CurrentCodeFingerprint() {
    CodeFingerprint f;
    f.resourceEdits = PseudoResourceEditStamp();
    const lang::MethodSource& source = lang::GetMethodSource();
    f.methodList = source.methodList ? source.methodList() : Handle(0);
    f.methodCount = source.methodCount ? source.methodCount() : int16_t(0);
    f.pluginCommands = lang::PluginCommandGeneration();
    f.syntax = syntax::SyntaxGeneration();
    return f;
}

namespace {

// The tokens of the texts pages and loops evaluate, parsed once. What the
// parser resolved (tables, fields, methods, commands) comes from the
// structure's resources, the method list and the plug-ins' commands: when
// any of those changed since, every kept text is parsed again. A page's
// own change needs nothing: its texts are the keys.
struct CompiledText {
    Handle code = 0;
    int16_t parseError = 0;
};


constexpr size_t kMostCompiledTexts = 1024;

class CompiledTexts {
public:
    ~CompiledTexts() {
        Clear();
        FreeRetired();
    }
    // The text's code (0 with its parse error); the cache keeps it.
    const CompiledText& Get(std::string_view text);
    // Code dropped while some code runs (a method it calls may change the
    // structure or evaluate a page) is freed once no code of the cache runs.
    void Clear() {
        for (auto& [key, entry] : fTexts)
            if (entry.code != 0) fRetired.push_back(entry.code);
        fTexts.clear();
        if (fRunning == 0) FreeRetired();
    }
    void Enter() { ++fRunning; }
    void Leave() {
        assert(fRunning > 0);
        if (--fRunning == 0) FreeRetired();
    }
    size_t Size() const { return fTexts.size(); }

private:
    static CodeFingerprint Current() { return CurrentCodeFingerprint(); }
    void FreeRetired() {
        for (const Handle h : fRetired) mac::DisposeHandle(h);
        fRetired.clear();
    }
    std::unordered_map<std::string, CompiledText> fTexts;
    std::vector<Handle> fRetired;
    int32_t fRunning = 0;
    CodeFingerprint fFingerprint;
};

CompiledText ParseText(std::string_view text) {
    CompiledText parsed;
    CSharedString source;
    const std::string copy(text);
    if (copy.empty() || !source.AssignChars(copy.data(), int32_t(copy.size()), CSharedString::kCharsetMac)) {
        parsed.parseError = 37;
        return parsed;
    }
    CParser parser(kAllMethodsMode);
    const int16_t parseError = parser.Tokenize(0, source, 0, nullptr);
    const Handle code = parser.TakeCode();
    lang::ClearPendingRuntimeError();
    if (parseError != 0 || code == 0) {
        if (code != 0) mac::DisposeHandle(code);
        parsed.parseError = parseError > 0 ? parseError : int16_t(48);
        return parsed;
    }
    parsed.code = code;
    return parsed;
}

const CompiledText& CompiledTexts::Get(std::string_view text) {
    if (const CodeFingerprint now = Current(); !(now == fFingerprint)) {
        Clear();
        fFingerprint = now;
    }
    const std::string key(text);
    if (const auto found = fTexts.find(key); found != fTexts.end()) return found->second;
    if (fTexts.size() >= kMostCompiledTexts) Clear();
    CompiledText parsed = ParseText(text);
    // The parse may have loaded a resource; loading is no change.
    fFingerprint = Current();
    return fTexts.emplace(key, parsed).first->second;
}

CompiledTexts& TheCompiledTexts() {
    static CompiledTexts texts;
    return texts;
}

// Runs the kept code of text: its run-time error (cleared), or its parse
// error in *parseError.
int16_t RunCompiledText(std::string_view text, bool statement, lang::LangValue* out, int16_t* parseError) {
    const CompiledText& compiled = TheCompiledTexts().Get(text);
    *parseError = compiled.parseError;
    if (compiled.code == 0) return 0;
    const Handle code = compiled.code;
    lang::ClearPendingRuntimeError();
    struct Running {
        Running() { TheCompiledTexts().Enter(); }
        ~Running() { TheCompiledTexts().Leave(); }
    } running;
    lang::RunCode(0, 0, code, statement, out, 0, 0, 0, 0, 0, nullptr);
    const int16_t error = lang::PendingRuntimeError();
    lang::ClearPendingRuntimeError();
    return error;
}

// Runs code in the current process, with $1 when parameter is given: its
// run-time error, cleared.
int16_t RunCodeHandle(Handle code, bool statement, lang::LangValue* out, const int32_t* parameter) {
    lang::ClearPendingRuntimeError();
    Handle parameters = 0;
    int16_t count = 0;
    if (parameter != nullptr) {
        parameters = lang::NewParameterArrayFor(1);
        if (parameters == 0) return int16_t(mac::memFullErr);
        lang::LangValue v;
        v.MakeUndefined();
        lang::SetValueToLongint(v, *parameter);
        lang::PlaceParameter(parameters, 1, v);
        count = 1;
    }
    lang::RunCode(0, 0, code, statement, out, 0, 0, 0, count, parameters, nullptr);
    if (parameters != 0) lang::FinishParameterArray(parameters, count, nullptr);
    const int16_t error = lang::PendingRuntimeError();
    lang::ClearPendingRuntimeError();
    return error;
}

}  // namespace

KeptCode::KeptCode(std::string text) : text_(std::move(text)) {
    const CompiledText parsed = ParseText(text_);
    code_ = parsed.code;
    parseError_ = parsed.parseError;
    // Taken after the parse, which may load resources (loading is no change).
    parsedUnder_ = CurrentCodeFingerprint();
}

KeptCode::~KeptCode() {
    if (code_ != 0) mac::DisposeHandle(code_);
}

bool KeptCode::Current() const { return CurrentCodeFingerprint() == parsedUnder_; }

bool KeptCode::Evaluate(lang::LangValue& out, std::string* message) const {
    if (!Current()) return EvaluateText(text_, out, message);
    out.MakeUndefined();
    if (code_ == 0) {
        if (message) *message = RuntimeErrorMessage(parseError_);
        return false;
    }
    if (const int16_t error = RunCodeHandle(code_, false, &out, nullptr); error != 0) {
        lang::ClearValue(out);
        out.MakeUndefined();
        if (message) *message = RuntimeErrorMessage(error);
        return false;
    }
    return true;
}

int16_t KeptCode::Run() const {
    if (!Current()) return RunStatementText(text_);
    if (code_ == 0) return parseError_;
    return RunCodeHandle(code_, true, nullptr, nullptr);
}

int16_t KeptCode::RunWith(int32_t parameter) const {
    if (!Current()) {
        // The text names its parameter: it is parsed again with the number in its place.
        std::string text = text_;
        if (const size_t at = text.find("$1"); at != std::string::npos) text.replace(at, 2, std::to_string(parameter));
        return RunStatementText(text);
    }
    if (code_ == 0) return parseError_;
    return RunCodeHandle(code_, true, nullptr, &parameter);
}

size_t CompiledTextCount() { return TheCompiledTexts().Size(); }
void ForgetCompiledTexts() { TheCompiledTexts().Clear(); }

bool EvaluateText(std::string_view text, lang::LangValue& out, std::string* message) {
    out.MakeUndefined();
    int16_t parseError = 0;
    const int16_t error = RunCompiledText(text, false, &out, &parseError);
    if (parseError != 0) {
        if (message) *message = RuntimeErrorMessage(parseError);
        return false;
    }
    if (error != 0) {
        lang::ClearValue(out);
        out.MakeUndefined();
        if (message) *message = RuntimeErrorMessage(error);
        return false;
    }
    return true;
}

int16_t RunStatementText(std::string_view text) {
    int16_t parseError = 0;
    const int16_t error = RunCompiledText(text, true, nullptr, &parseError);
    return parseError != 0 ? parseError : error;
}

std::string ValueText(const lang::LangValue& value, std::string_view format) {
    // A whole real without a format: its digits as the conversion writes them.
    if (value.Kind() == lang::kKindReal && format.empty()) {
        std::array<char, kWholeRealTextMost> whole;
        if (const size_t n = WholeRealText(value.Real(lang::kOffPayload), false, whole)) return std::string(whole.data(), n);
    }
    uint8_t text[256] = {};
    const int16_t formatNumber = format.empty() ? int16_t(1) : int16_t(std::atoi(std::string(format).c_str()));
    switch (value.Kind()) {
        case lang::kKindAlpha:
        case lang::kKindString:
        case lang::kKindText: return web::TextOfValue(value);
        case lang::kKindBoolean: return value.U8(lang::kOffPayload) != 0 ? "True" : "False";
        case lang::kKindDate: {
            const DateRecord date{value.I16(lang::kOffDateDay), value.I16(lang::kOffDateMonth),
                                  value.I16(lang::kOffDateYear)};
            DateToText(&date, text, formatNumber > 0 ? formatNumber : int16_t(1));
            return TextOfPascal(text);
        }
        case lang::kKindTime:
            TimeToText(value.I32(lang::kOffPayload), text, formatNumber > 0 ? formatNumber : int16_t(1));
            return TextOfPascal(text);
        case lang::kKindInteger:
        case lang::kKindLongint:
        case lang::kKindInt64:
        case lang::kKindReal: {
            double x = value.Kind() == lang::kKindReal ? value.Real(lang::kOffPayload) : double(lang::GetValueAsLong(value));
            if (value.Kind() == lang::kKindReal)
                RealToText(&x, text, false);
            else
                NumberToPString(lang::GetValueAsLong(value), text);
            if (!format.empty()) lang::ApplyNumberFormat(text, PascalOfText(format.substr(0, 254)).data(), &x);
            return TextOfPascal(text);
        }
        default: return {};
    }
}

bool ReadPostedName(std::string_view name, std::string* variable, int32_t* index) {
    *index = 0;
    std::string n(name);
    if (const size_t dot = n.find('.'); dot != std::string::npos) n[dot] = '_';
    std::string_view base = n;
    if (const size_t open = n.find('{'); open != std::string::npos) {
        if (n.back() != '}' || open + 2 > n.size() - 1) return false;
        const std::string_view digits = std::string_view(n).substr(open + 1, n.size() - open - 2);
        if (digits.empty() || digits.size() > 9 ||
            !std::all_of(digits.begin(), digits.end(), [](char c) { return std::isdigit(uint8_t(c)) != 0; }))
            return false;
        *index = std::atoi(std::string(digits).c_str());
        base = std::string_view(n).substr(0, open);
    }
    if (!IsPlainItemName(base) || base.back() == ' ') return false;
    variable->assign(base);
    return true;
}

bool StorePostedValue(const std::string& variable, int32_t index, std::string_view text) {
    const std::vector<uint8_t> name = PascalOfText(variable);
    lang::LangValue current;
    current.MakeUndefined();
    const bool found = lang::GetVariable(lang::kScopeProcess, name.data(), &current, 0);
    if (index > 0) {
        if (!found || !lang::IsArrayKind(current.Kind())) return false;
        if (index > current.I32(lang::kOffArrayCount)) return false;
        const uint8_t elementKind = ElementKindOf(current.Kind());
        if (elementKind == lang::kKindUndefined) return false;
        lang::LangValue element;
        element.MakeUndefined();
        lang::LangValue model;
        model.MakeUndefined();
        if (elementKind == lang::kKindString) lang::GetArrayElement(current, index, -1, false, model);
        if (!ConvertPostedText(text, elementKind, model, element)) return false;
        lang::SetArrayElementAt(current, index, -1, element);
        lang::ClearValue(element);
        lang::ClearPendingRuntimeError();
        return true;
    }
    if (found && lang::IsArrayKind(current.Kind())) return false;
    const uint8_t kind = found ? current.Kind() : uint8_t(lang::kKindUndefined);
    lang::LangValue converted;
    if (!ConvertPostedText(text, kind, current, converted)) return false;
    const bool stored = lang::AssignVariableInContext(nullptr, lang::kScopeProcess, name.data(), 0, &converted, true,
                                                      true, nullptr, nullptr);
    lang::ClearValue(converted);
    return stored;
}

bool ReadPictureField(int16_t table, int16_t field, int32_t record, std::string* bytes) {
    bytes->clear();
    lang::RecordAccess* access = lang::GetRecordAccess();
    if (access == nullptr || table < 1 || table > access->TableCount() || record < 0) return false;
    const uint32_t descriptor = access->TableDescriptor(table);
    if (descriptor == 0 || field < 1 || field > access->FieldCount(descriptor) ||
        access->FieldType(descriptor, field) != lang::kFieldPicture)
        return false;
    const RecordStateHooks& state = GetRecordStateHooks();
    if (!SecurityIsCurrentUserInGroup(state.loadGroup ? state.loadGroup(table) : 0)) return false;
    const bool wasReadOnly = access->SetTableReadOnly(table, true);
    bool read = false;
    if (access->LoadCurrentRecord(table, record) && access->CurrentRecordNumber(table) == record) {
        lang::FieldContent content;
        if (access->ReadField(access->CurrentRecordBuffer(table), descriptor, field, content) && content.handle != 0) {
            const int32_t size = content.length == lang::kLargeBlockLength ? mac::GetHandleSize(content.handle)
                                                                           : int32_t(content.length);
            if (size > 0 && size <= mac::GetHandleSize(content.handle))
                bytes->assign(reinterpret_cast<const char*>(mac::HandleData(content.handle)), size_t(size));
            read = !bytes->empty();
        }
        access->UnloadCurrentRecord(table);
    }
    access->SetTableReadOnly(table, wasReadOnly);
    return read;
}

bool FieldOfText(std::string_view text, int16_t* table, int16_t* field) {
    *table = *field = 0;
    text = TrimItemText(text);
    const size_t close = text.find(']');
    if (text.size() < 4 || text.front() != '[' || close == std::string_view::npos || close + 1 >= text.size())
        return false;
    const std::string_view tableName = TrimItemText(text.substr(1, close - 1));
    const std::string_view fieldName = TrimItemText(text.substr(close + 1));
    if (!IsPlainItemName(tableName) || !IsPlainItemName(fieldName)) return false;
    const ParserLookupHooks& names = GetParserLookupHooks();
    if (!names.findTable || !names.findField) return false;
    const std::vector<uint8_t> t = PascalOfText(tableName), f = PascalOfText(fieldName);
    *table = names.findTable(t.data(), false);
    bool subTable = false;
    *field = *table > 0 ? names.findField(*table, f.data(), false, &subTable) : int16_t(0);
    return *table > 0 && *field > 0 && !subTable;
}

int16_t TableNumberOfName(std::string_view name) {
    name = TrimItemText(name);
    const ParserLookupHooks& names = GetParserLookupHooks();
    if (!IsPlainItemName(name) || !names.findTable) return 0;
    const std::vector<uint8_t> pascal = PascalOfText(name);
    const int16_t table = names.findTable(pascal.data(), false);
    return table > 0 ? table : int16_t(0);
}

bool UserMayLoadTable(int16_t table) {
    const RecordStateHooks& state = GetRecordStateHooks();
    return SecurityIsCurrentUserInGroup(state.loadGroup ? state.loadGroup(table) : 0);
}

int32_t CurrentRecordOf(int16_t table) {
    lang::RecordAccess* access = lang::GetRecordAccess();
    return access != nullptr && table > 0 ? access->CurrentRecordNumber(table) : -1;
}

namespace {

WebMethodInfo MethodInfoOf(int16_t number) {
    WebMethodInfo info;
    info.number = number;
    if (info.number != 0 && gDynamicHooks.methodAttributes)
        gDynamicHooks.methodAttributes(info.number, &info.attributes, &info.accessGroup);
    return info;
}

int16_t MethodNumberOfName(std::string_view name) {
    const lang::MethodSource& source = lang::GetMethodSource();
    if (!source.methodList || !source.methodCount || name.empty()) return 0;
    const std::vector<uint8_t> pascal = PascalOfText(name.substr(0, kMostNameLength));
    return lang::FindMethodByName(source.methodList(), source.methodCount(), pascal.data(), true);
}

}  // namespace

WebMethodInfo FindWebMethod(std::string_view name) { return MethodInfoOf(MethodNumberOfName(name)); }

WebMethodInfo FindWebMethod(std::string_view name, KeptMethodName& kept) {
    const CodeFingerprint now = CurrentCodeFingerprint();
    if (!kept.found || !(kept.foundUnder == now) || kept.name != name) {
        kept.name.assign(name);
        kept.number = MethodNumberOfName(name);
        kept.foundUnder = now;
        kept.found = true;
    }
    return MethodInfoOf(kept.number);
}

namespace {

// Runs the method over a parameter array whose slots 1..count are filled;
// $0 comes back in result (owned by the caller).
int16_t CallWithParameters(int16_t number, Handle parameters, int16_t count, lang::LangValue& result,
                           bool resultWithoutParameters = false) {
    result.MakeUndefined();
    const lang::InterpreterHooks& hooks = lang::GetInterpreterHooks();
    int16_t lineCount = 0;
    const Handle lines = hooks.loadMethodTokens ? hooks.loadMethodTokens(number, &lineCount) : Handle(0);
    lang::ClearPendingRuntimeError();
    if (lines != 0 && lineCount != 0)
        lang::CallMethodByNumber(lines, lineCount, count > 0 || resultWithoutParameters ? count : int16_t(-1),
                                 parameters, number);
    lang::FinishParameterArray(parameters, count, &result);
    const int16_t error = lang::PendingRuntimeError();
    lang::ClearPendingRuntimeError();
    return error == lang::kErrProcessKilled ? int16_t(0) : error;
}

}  // namespace

int16_t RunProjectMethod(int16_t number, const std::vector<std::string>& parameters, std::string* result,
                         uint8_t* resultKind) {
    const Handle values = lang::NewParameterArrayFor(int32_t(parameters.size()));
    if (values == 0) return int16_t(mac::memFullErr);
    for (size_t i = 0; i < parameters.size(); ++i) {
        lang::LangValue v;
        MakeWebTextValue(parameters[i], v);
        lang::PlaceParameter(values, int32_t(i + 1), v);
    }
    OwnedValue answer;
    const int16_t error = CallWithParameters(number, values, int16_t(parameters.size()), answer.value);
    if (resultKind) *resultKind = answer.value.Kind();
    if (result) *result = error == 0 ? ValueText(answer.value, {}) : std::string();
    return error;
}

int16_t RunProjectMethodOver(int16_t number, Handle parameters, int16_t count, lang::LangValue& result) {
    // $0 stays the method's own even when it takes no parameter.
    return CallWithParameters(number, parameters, count, result, true);
}

int16_t RunLoopMethod(int16_t number, int32_t index, bool* answer) {
    *answer = false;
    const Handle values = lang::NewParameterArrayFor(1);
    if (values == 0) return int16_t(mac::memFullErr);
    lang::LangValue v;
    v.MakeUndefined();
    lang::SetValueToLongint(v, index);
    lang::PlaceParameter(values, 1, v);
    OwnedValue result;
    const int16_t error = CallWithParameters(number, values, 1, result.value);
    *answer = result.value.Kind() == lang::kKindBoolean && result.value.U8(lang::kOffPayload) != 0;
    return error;
}

}  // namespace web
