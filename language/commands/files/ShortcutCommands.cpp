// The shortcut commands (see ShortcutCommands.h). A shortcut never replaces
// what its name already holds, and only a file at the end of its links is
// reported.
#include "language/commands/files/ShortcutCommands.h"

#include <cctype>
#include <memory>

#include "language/commands/files/FileArguments.h"
#include "language/values/CommandArguments.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VPath.h"
#include "toolbox/strings/VUniString.h"

namespace lang {

namespace {

// A path shorter than this is no shortcut's.
constexpr size_t kShortestShortcutPath = 4;

// Argument 1 is the target and argument 2 the link. The status starts as failed, so each early
// return below reports failure without setting it again.
void CreateShortcutCommand(CommandCall& call) {
    PublishStatus(false);
    if (call.argumentCount < 2) return;
    const std::string link = ShortcutFileName(PathArgument(call, 2, true));
    std::string target = PathArgument(call, 1, true);
    // The link name is either empty or at least four characters: "a" has become "a.lnk", while an
    // empty argument stays empty and is refused here.
    if (link.size() < kShortestShortcutPath || target.empty()) return;
    os::PathInfo info;
    if (os::GetPathInfo(target.c_str(), &info) != 0) return;
    // The link holds a folder without its final separator.
    while (target.size() > 1 && target.back() == '/') target.pop_back();
    // Anything found at the link's name stops the command. The second test covers a symbolic link
    // on which the path lookup itself fails, such as one whose target is gone.
    if (os::GetPathInfo(link.c_str(), &info) == 0 || os::IsSymbolicLink(link.c_str())) return;
    PublishStatus(os::MakeSymbolicLink(target.c_str(), link.c_str()) == 0);
}

void ResolveShortcutCommand(CommandCall& call) {
    PublishStatus(false);
    static constexpr uint8_t kEmpty = 0;
    // Emptied first, so a failure further down leaves an empty text and not the variable's former
    // value.
    if (call.argumentCount >= 2) SetOutputArgumentToTextBuffer(call, 2, &kEmpty, 0);
    if (call.argumentCount < 1) return;
    const std::string link = ShortcutFileName(PathArgument(call, 1, true));
    if (link.size() < kShortestShortcutPath) return;
    VText text;
    NativeToPathText(link.c_str(), text);
    VFile file(text);
    // Owns the path that the resolution returns; null means it failed.
    const std::unique_ptr<VPath> end(file.ResolveShortcut());
    if (!end || end->IsFolder()) return;
    char native[kNativePathSize];
    if (!end->GetNativePath(native, kNativePathSize)) return;
    const std::string path = MacTextOfPath(native);
    if (call.argumentCount >= 2)
        SetOutputArgumentToTextBuffer(call, 2, reinterpret_cast<const uint8_t*>(path.data()), int32_t(path.size()));
    PublishStatus(true);
}

}  // namespace

std::string ShortcutFileName(std::string_view path) {
    static constexpr std::string_view kExtension = ".lnk";
    // An empty path must not become ".lnk", which would pass the callers' length test.
    if (path.empty()) return {};
    bool ends = path.size() >= kExtension.size();
    // "Report.LNK" has 10 characters, so the comparison starts at index 6 and the name is returned
    // unchanged. The cast keeps bytes above 127 from reaching tolower as negative values.
    for (size_t i = 0; ends && i < kExtension.size(); ++i)
        ends = std::tolower(uint8_t(path[path.size() - kExtension.size() + i])) == kExtension[i];
    return ends ? std::string(path) : std::string(path) + std::string(kExtension);
}

std::span<const CommandBodyEntry> ShortcutCommandBodies() {
    // Static, because the returned span points into this table after the function has ended.
    static constexpr CommandBodyEntry kBodies[] = {
        {kCommandCreateShortcut, CreateShortcutCommand},
        {kCommandResolveShortcut, ResolveShortcutCommand},
    };
    return kBodies;
}

}  // namespace lang
