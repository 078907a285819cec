// The document selection command (see DocumentSelectCommands.h).
#include "language/commands/files/DocumentSelectCommands.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <optional>

#include "language/commands/files/FileArguments.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "platform/toolbox/MacRoman.h"
#include "toolbox/strings/Utf8.h"
#include "toolbox/system/VFileDialogs.h"

namespace lang {

namespace {

constexpr size_t kMostTypeCharacters = 4;
// The longest text a 256-byte buffer holds behind its leading length byte.
constexpr size_t kMostDocumentVariable = 255;

// The open database's folders by number; none between databases. The
// numbers are the database's methods' own, so no table outlives its
// database.
std::optional<std::map<int32_t, std::string>>& RememberedFolders() {
    static std::optional<std::map<int32_t, std::string>> folders;
    return folders;
}

// Decides how argument 1 of the command is read: as the number of a remembered folder, or as a
// path.
bool IsNumberKind(uint8_t kind) {
    return kind == kKindReal || kind == kKindInteger || kind == kKindLongint || kind == 25 || kind == 27 || kind == 28;
}

// The filter of the dialog: an extension offers its own files; a type,
// which a file system need not keep, offers every file.
std::string FilterOf(std::string_view list) {
    std::string filter;
    // The test is <= so that an empty list or a trailing ";" still ends cleanly: the last pass
    // sees an empty item, and start then moves past the size.
    for (size_t start = 0; start <= list.size();) {
        size_t end = list.find(';', start);
        if (end == std::string_view::npos) end = list.size();
        const std::string_view item = list.substr(start, end - start);
        start = end + 1;
        // The item holds no ";", so this gives one type or none. An empty item or a lone "." gives
        // none and is skipped, which is why item[0] can be read below.
        const std::vector<std::string> type = DocumentTypesOf(item);
        if (type.empty()) continue;
        // Each filter is a label and a pattern, both closed by a zero byte: ".txt" adds "txt" and
        // "*.txt", while "TEXT" adds "TEXT" and "*".
        filter += type[0];
        filter += '\0';
        filter += item[0] == '.' ? "*." + type[0] : std::string("*");
        filter += '\0';
    }
    // One more zero byte ends the list of pairs. A filter without pairs stays an empty string
    // instead of a lone terminator.
    if (!filter.empty()) filter += '\0';
    return filter;
}

// The cast to uint8_t matters where char is signed: a byte above 127 would otherwise reach the
// table as a negative number.
std::string TitleInUtf8(std::string_view mac) {
    std::string out;
    for (const char c : mac) AppendUtf8(out, mac::MacRomanToUnicode(uint8_t(c)));
    return out;
}

// The final slash is kept: "/a/b.txt" gives "/a/", and a name without a slash gives an empty text.
std::string FolderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Rebuilds the array from zero elements and commits it once all paths are appended, so no paths
// leave it empty. An error while preparing returns before anything is committed; the caller must
// test for it again. Paths go in at full length, unlike the one in DOCUMENT.
void PutPaths(const CommandCall& call, int16_t n, const std::vector<std::string>& paths) {
    PrepareTextArrayArgument(call, n, 0);
    if (PendingRuntimeError() != 0) return;
    for (const std::string& path : paths) {
        const std::string mac = MacTextOfPath(path);
        AppendTextArrayArgumentChars(reinterpret_cast<const uint8_t*>(mac.data()), int32_t(mac.size()));
    }
    CommitTextArrayArgument(call, n);
}

void SelectDocumentCommand(CommandCall& call) {
    // The empty result and the false status are set first, so that a cancelled dialog or an early
    // return leaves them in place.
    ReturnTextResult(call, "");
    SetStatus(false);
    const LangValue* first = CommandArgument(call, 1);
    const bool numbered = first && IsNumberKind(first->Kind());
    const int32_t number = numbered ? RoundedLongOf(RealArgument(call, 1)) : 0;
    FileDialogRequest request;
    request.kind = FileDialogKind::kOpen;
    if (numbered) {
        request.initialFolder = RememberedDocumentFolder(number);
    } else if (first) {
        request.initialFolder = PathArgument(call, 1, true);
    }
    const std::string list = call.argumentCount >= 2 ? TextArgument(call, 2) : std::string();
    request.filter = FilterOf(list);
    if (call.argumentCount >= 3) request.title = TitleInUtf8(TextArgument(call, 3));
    const int32_t options = call.argumentCount >= 4 ? RoundedLongOf(RealArgument(call, 4)) : 0;
    request.flags = kOpenDialogFlags;
    if (options & kSelectMultiple) request.flags |= kDialogFlagMultipleSelection;
    if (options & kSelectLinksThemselves) request.flags |= kDialogFlagNoDereferenceLinks;
    FileDialogAnswer answer = RunFileDialogRequest(request);
    // A cancelled dialog continues as a choice of nothing: the array is emptied and DOCUMENT
    // becomes an empty text.
    if (!answer.accepted) answer.paths.clear();
    // Without the multiple option one path at most goes on, whatever number the dialog returned.
    if (!(options & kSelectMultiple) && answer.paths.size() > 1) answer.paths.resize(1);
    if (call.argumentCount >= 5) {
        PutPaths(call, 5, answer.paths);
        // When the array cannot be filled, the command stops with the status still false, before
        // the folder is remembered or DOCUMENT changes.
        if (PendingRuntimeError() != 0) {
            UpdateOKVariable();
            return;
        }
    }
    uint8_t document[256] = {};
    if (!answer.paths.empty()) {
        const std::string& chosen = answer.paths.front();
        // Only a choice made under a number updates the table; the next call with that number then
        // starts in this folder.
        if (numbered) RememberDocumentFolder(number, FolderOf(chosen));
        const std::string mac = MacTextOfPath(chosen);
        // The length must fit in one byte: a path of 300 characters is stored as its first 255
        // with length 255.
        document[0] = uint8_t(std::min(mac.size(), kMostDocumentVariable));
        std::memcpy(document + 1, mac.data(), document[0]);
        ReturnTextResult(call, MacTextOfPath(NameOf(chosen)));
        SetStatus(true);
    }
    SetDocumentVariable(document);
    UpdateOKVariable();
}

}  // namespace

std::vector<std::string> DocumentTypesOf(std::string_view list) {
    std::vector<std::string> types;
    size_t start = 0;
    // Starting at list.size() is allowed for both find and substr, and gives the empty last item
    // of "TEXT;". The dot is dropped before the cut, so ".TIFFX" becomes "TIFF".
    while (start <= list.size()) {
        size_t end = list.find(';', start);
        if (end == std::string_view::npos) end = list.size();
        std::string_view item = list.substr(start, end - start);
        if (!item.empty() && item[0] == '.') item.remove_prefix(1);
        if (!item.empty()) types.emplace_back(item.substr(0, kMostTypeCharacters));
        start = end + 1;
    }
    return types;
}

// Replaces a table that already exists, so folders remembered earlier are dropped here too.
void CreateRememberedDocumentFolders() { RememberedFolders().emplace(); }

void ForgetRememberedDocumentFolders() { RememberedFolders().reset(); }

bool HasRememberedDocumentFolders() { return RememberedFolders().has_value(); }

// Looking up never creates the table or an entry. No table, an unknown number and a stored empty
// folder all read as an empty text.
std::string RememberedDocumentFolder(int32_t number) {
    const auto& table = RememberedFolders();
    if (!table) return {};
    const auto found = table->find(number);
    return found == table->end() ? std::string() : found->second;
}

// Makes the table when none exists, after which HasRememberedDocumentFolders answers true. A
// number used again takes the new folder.
void RememberDocumentFolder(int32_t number, const std::string& folder) {
    auto& table = RememberedFolders();
    if (!table) table.emplace();
    (*table)[number] = folder;
}

std::span<const CommandBodyEntry> DocumentSelectCommandBodies() {
    // Static, because the returned span points into this table after the function has ended.
    static constexpr CommandBodyEntry kBodies[] = {{kCommandSelectDocument, SelectDocumentCommand}};
    return kBodies;
}

}  // namespace lang
