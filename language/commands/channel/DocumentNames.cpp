// Document names and files (see DocumentNames.h).
#include "language/commands/channel/DocumentNames.h"

#include <cerrno>

#include "language/commands/BlobCommands.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "platform/os/Files.h"
#include "platform/os/Paths.h"
#include "platform/toolbox/FileManager.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/VFileDialogs.h"

namespace lang {
namespace {

// Turns the names methods give into paths and back, decides whether a name is good enough or the
// file dialog must be asked, and creates or deletes the files. An empty path stands for "no
// document" throughout: DocumentPathOfName returns it for a name it cannot use, and the choosing,
// creating and deleting functions each handle it. Both choosers end in Chosen, which also records
// the path in the DOCUMENT variable.
const uint8_t kNoPrompt[1] = {0};

// Only the part before the last slash is tested: "/a/b.txt" asks about "/a", and "/b.txt" about
// the root, whose slash must be kept. A path with no slash has no folder to test and fails.
bool FolderExists(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return false;
    os::PathInfo info;
    const std::string folder = slash == 0 ? std::string("/") : path.substr(0, slash);
    return os::GetPathInfo(folder.c_str(), &info) == 0 && info.kind == os::PathKind::kFolder;
}

bool Chosen(const std::string& path, std::string* out) {
    *out = path;
    uint8_t name[256];
    NameOfDocumentPath(path, name);
    SetDocumentVariable(name);
    return true;
}

}  // namespace

void DocumentNameArgument(const CommandCall& call, int32_t n, uint8_t name[256]) {
    // The length byte is cleared first, so a missing argument reads as an empty name.
    name[0] = 0;
    if (const LangValue* a = CommandArgument(call, n)) GetValueString255(*a, name);
}

std::string DocumentPathOfName(const uint8_t* name) {
    if (!name || name[0] == 0) return {};
    VText text;
    // Names are Mac Roman and paths UTF-8, so an accented character may take more bytes in the
    // path than in the name.
    text.FromPStringInCharSet(name, kCharSetMac);
    char utf8[os::kPathMaxBytes + 1] = {};
    text.ToCString(utf8, int32_t(sizeof utf8), kCharSetUTF8);
    std::string path = utf8;
    if (path.empty()) return {};
    if (path[0] != '/') {
        const DocumentFolderSource source = GetDocumentFolderSource();
        const std::string folder = source ? source() : std::string();
        // The slash is added only when needed: "/data" and "/data/" both give "/data/a.txt". With
        // no folder known the name stays bare, and FolderExists then sends a save to the dialog.
        if (!folder.empty()) path = folder + (folder.back() == '/' ? "" : "/") + path;
    }
    return os::IsPathLengthValid(path.c_str()) ? path : std::string();
}

void NameOfDocumentPath(const std::string& path, uint8_t name[256]) {
    VText text;
    text.FromCString(path.c_str(), kCharSetUTF8);
    text.ToPString(name, 255, kCharSetMac);
}

bool DocumentExists(const std::string& path) {
    os::PathInfo info;
    return !path.empty() && os::GetPathInfo(path.c_str(), &info) == 0 && info.kind == os::PathKind::kFile;
}

bool ChooseDocumentToOpen(const uint8_t* name, uint32_t type, std::string* path) {
    const std::string named = DocumentPathOfName(name);
    if (DocumentExists(named)) return Chosen(named, path);
    std::string chosen;
    // An accepted dialog with an empty path counts as cancelled, and *path is left untouched.
    if (!AskFileToOpen(kNoPrompt, type, &chosen) || chosen.empty()) return false;
    return Chosen(chosen, path);
}

bool ChooseDocumentToSave(const uint8_t* name, uint32_t type, std::string* path) {
    const std::string named = DocumentPathOfName(name);
    if (!named.empty() && FolderExists(named)) return Chosen(named, path);
    std::string chosen;
    if (!AskFileToSave(kNoPrompt, type, &chosen) || chosen.empty()) return false;
    return Chosen(chosen, path);
}

int16_t CreateDocumentFile(const std::string& path, uint32_t type) {
    if (path.empty()) return mac::bdNamErr;
    int32_t fd = -1;
    const int32_t e = os::OpenFile(path.c_str(), os::FileAccess::kWrite, os::FileSharing::kAll, true, &fd);
    // dupFNErr is kept apart from other failures because OpenDocumentCommand answers it by
    // replacing the file.
    if (e == EEXIST) return mac::dupFNErr;
    // While creating, ENOENT can only concern the folder, hence dirNFErr; in DeleteDocumentFile
    // the same code means the file itself and gives fnfErr.
    if (e != 0) return e == ENOENT ? mac::dirNFErr : mac::ErrorFromErrno(e);
    bool written = false;
    mac::SetNewFileTypeAndCreator(fd, type, kDocumentCreator, &written);
    return mac::ErrorFromErrno(os::CloseFile(fd));
}

int16_t ReplaceDocumentFile(const std::string& path, uint32_t type) {
    // A failed deletion stops here, so creation never runs against a file that is still in place.
    if (const int16_t e = DeleteDocumentFile(path); e != 0) return e;
    return CreateDocumentFile(path, type);
}

int16_t DeleteDocumentFile(const std::string& path) {
    if (path.empty()) return mac::bdNamErr;
    const int32_t e = os::DeleteFile(path.c_str());
    if (e == ENOENT) return mac::fnfErr;
    return e == 0 ? int16_t(0) : int16_t(mac::ErrorFromErrno(e));
}

}  // namespace lang
