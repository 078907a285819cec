// A statement given as text, and the folder dialog (see ExecuteCommands.h).
#include "language/commands/files/ExecuteCommands.h"

#include <memory>
#include <string>

#include "language/commands/files/FileArguments.h"
#include "language/commands/files/FolderDialogFilter.h"
#include "language/dispatch/CallState.h"
#include "language/interpreter/Interpreter.h"
#include "language/parser/CParser.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/strings/CSharedString.h"
#include "toolbox/strings/VString.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/VFileDialogs.h"
#include "toolbox/system/VSystem.h"

namespace lang {

namespace {

// The parser's mode of a method's lines.
constexpr uint8_t kMethodLineMode = 1;
constexpr int32_t kMostPromptCharacters = 255;
constexpr int32_t kMostFolderPath = 255;

// The characters of a text or string argument, however long its text.
std::string_view WholeText(const LangValue* value) {
    if (!value) return {};
    if (value->Kind() == kKindString) return TextViewOf(value, 255);
    if (value->Kind() != kKindText) return {};
    const mac::HandleBytes block = mac::BytesOfHandle(value->HandleAt(kOffTextHandle));
    if (!block.data) return {};
    const int32_t length = std::min<int32_t>(value->U16(kOffTextLength), block.size);
    return std::string_view(reinterpret_cast<const char*>(block.data), size_t(std::max(length, 0)));
}

void ExecuteTextCommand(CommandCall& call) {
    const std::string_view text = WholeText(CommandArgument(call, 1));
    if (text.size() > size_t(kMaxTextChars)) {
        RaiseErrorInCommand(kErrStatementIncomplete);
        return;
    }
    if (text.empty()) return;
    CSharedString source;
    if (!source.AssignChars(reinterpret_cast<const uint8_t*>(text.data()), int32_t(text.size()),
                            CSharedString::kCharsetMac))
        return;
    CParser parser(kMethodLineMode);
    const int16_t error = parser.Tokenize(0, source, 0, nullptr);
    const Handle code = parser.TakeCode();
    if (!code || error == kParseCodeFull) {
        if (code) mac::DisposeHandle(code);
        RaiseErrorInCommand(kErrStatementIncomplete);
        return;
    }
    // The statement runs in the calling method's frame, whose own line
    // comes back afterwards; its errors are the method's.
    MethodCallFrame* frame = call.frame;
    const Handle callerLine = frame ? frame->code : Handle(0);
    LangValue ignored = UndefinedValue();
    RunCode(0, 0, code, true, &ignored, 0, 0, 0, -1, 0, frame);
    if (frame) frame->code = callerLine;
    ClearValue(ignored);
    mac::DisposeHandle(code);
}

// The folder the user chose, or empty when the dialog was cancelled (as it
// always is with no one at a screen).
std::string ChooseFolder(const VString& prompt) {
    VGetFolderDialogFilter filter(prompt);
    if (VSystem* system = VSystem::Get()) {
        const std::unique_ptr<VFolder> folder(system->RunGetFolderDialog(&filter));
        char native[4096] = {};
        if (!folder || !folder->GetNativePath(native, sizeof native)) return {};
        return native;
    }
    FileDialogRequest request;
    request.kind = FileDialogKind::kFolder;
    request.flags = kFolderDialogFlags;
    VStr<255> title;
    filter.GetTitle(title);
    char utf8[kDialogTitleBytes] = {};
    title.ToCString(utf8, int32_t(sizeof utf8), kCharSetUTF8);
    request.title = utf8;
    const FileDialogAnswer answer = RunFileDialogRequest(request);
    return answer.accepted && !answer.paths.empty() ? answer.paths[0] : std::string();
}

void SelectFolderCommand(CommandCall& call) {
    ReturnTextResult(call, "");
    SetStatus(false);
    VText prompt;
    const std::string text = TextArgument(call, 1, kMostPromptCharacters);
    uint8_t pascal[256];
    pascal[0] = uint8_t(text.size());
    std::copy(text.begin(), text.end(), pascal + 1);
    prompt.FromPStringInCharSet(pascal, kCharSetMac);
    const std::string folder = ChooseFolder(prompt);
    if (!folder.empty()) {
        ReturnTextResult(call, MacTextOfPath(WithFinalSlash(folder)).substr(0, kMostFolderPath));
        SetStatus(true);
    }
    UpdateOKVariable();
}

}  // namespace

std::span<const CommandBodyEntry> ExecuteCommandBodies() {
    static constexpr CommandBodyEntry kBodies[] = {{63, ExecuteTextCommand}, {670, SelectFolderCommand}};
    return kBodies;
}

}  // namespace lang
