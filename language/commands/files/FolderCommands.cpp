// The document and folder commands (see FolderCommands.h). Every call's
// file system result goes to the last toolbox error; a failure is reported
// with its action and the path, which stops the method after the command.
#include "language/commands/files/FolderCommands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>

#include "language/commands/channel/Documents.h"
#include "language/commands/files/FileArguments.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"
#include "platform/os/FileTransfer.h"
#include "platform/os/Files.h"
#include "platform/os/Folders.h"
#include "platform/os/Paths.h"
#include "platform/toolbox/FileManager.h"
#include "toolbox/files/VFileKinds.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace lang {

namespace {

constexpr const char* kMountTable = "/proc/self/mounts";
constexpr size_t kMostNameCharacters = 255;
// Modes of 482.
constexpr int32_t kFromStart = 1;
constexpr int32_t kFromEnd = 2;
constexpr int32_t kFromMark = 3;
constexpr int16_t kListFoldersCommand = 473;
constexpr uint32_t kWriteBits = S_IWUSR | S_IWGRP | S_IWOTH;
constexpr int64_t kNanosecondsPerSecond = 1000000000;

void NoteError(int16_t e) { SetLastToolboxError(uint16_t(e)); }

// The failure reported with its action and the path as the method gave it.
void ReportPathError(int16_t action, int16_t e, std::string_view path) {
    NoteError(e);
    uint8_t name[256];
    PascalOfPath(path, name);
    ::ReportActionErrorWithText(action, e, name);
}

// The errno of a path's call as the file system's code.
int16_t CodeOf(int32_t error) { return error == 0 ? int16_t(0) : int16_t(mac::ErrorFromErrno(error)); }

// The last second turned into local time, with the zone it was turned in:
// the documents of a folder listed one by one mostly share their seconds,
// and the calendar's conversion (a lock and the zone's rules) costs more
// than the file system's answer. A zone set again is seen by its names and
// offset changing.
struct LocalSecond {
    std::time_t seconds = 0;
    const char* zoneNames[2] = {nullptr, nullptr};
    long zoneOffset = 0;
    std::tm local{};
    bool valid = false;
};

// A time as the local date and time of the calendar.
void SplitTime(int64_t nanoseconds, DateTimeRec& date) {
    thread_local LocalSecond last;
    const std::time_t seconds = std::time_t(nanoseconds / kNanosecondsPerSecond);
    if (!last.valid || last.seconds != seconds || last.zoneNames[0] != tzname[0] || last.zoneNames[1] != tzname[1] ||
        last.zoneOffset != timezone) {
        last.valid = localtime_r(&seconds, &last.local) != nullptr;
        last.seconds = seconds;
        last.zoneNames[0] = tzname[0];
        last.zoneNames[1] = tzname[1];
        last.zoneOffset = timezone;
        if (!last.valid) last.local = std::tm{};
    }
    const std::tm& t = last.local;
    date.year = int16_t(t.tm_year + 1900);
    date.month = int16_t(t.tm_mon + 1);
    date.day = int16_t(t.tm_mday);
    date.hour = int16_t(t.tm_hour);
    date.minute = int16_t(t.tm_min);
    date.second = int16_t(t.tm_sec);
}

// The local date and time as nanoseconds since 1970; false for a date the
// calendar cannot hold.
bool JoinTime(const uint16_t date[3], const DateTimeRec& time, int64_t* nanoseconds) {
    if (date[0] == 0 || date[1] < 1 || date[1] > 12 || date[2] < 1 || date[2] > 31) return false;
    std::tm t{};
    t.tm_year = int32_t(date[0]) - 1900;
    t.tm_mon = int32_t(date[1]) - 1;
    t.tm_mday = date[2];
    t.tm_hour = time.hour;
    t.tm_min = time.minute;
    t.tm_sec = time.second;
    t.tm_isdst = -1;
    const std::time_t seconds = std::mktime(&t);
    if (seconds == std::time_t(-1)) return false;
    *nanoseconds = int64_t(seconds) * kNanosecondsPerSecond;
    return true;
}

std::string_view LastComponent(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Whether the path's last name starts with a dot: its last slash found backwards at once.
bool NameStartsWithDot(std::string_view path) {
    const void* slash = path.empty() ? nullptr : ::memrchr(path.data(), '/', path.size());
    const size_t start = slash ? size_t(static_cast<const char*>(slash) - path.data()) + 1 : 0;
    return start < path.size() && path[start] == '.';
}

std::string FolderOfPath(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

// The trailing "/" a method may give a folder is not part of its name.
std::string WithoutFinalSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    return path;
}

std::string UpperAscii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return text;
}

// An extension's code as the file-kind table keeps it (zero-padded).
uint32_t ExtensionCode(std::string_view chars) {
    uint32_t code = 0;
    for (size_t i = 0; i < 4; ++i) code = (code << 8) | (i < chars.size() ? uint8_t(chars[i]) : 0);
    return code;
}

// A type the table gives an extension, 0 for none; the table's own
// placeholders name no type a method knows.
uint32_t TypeOfExtension(const std::string& extension) {
    const VFileKindTable* kinds = GetFileKindTable();
    if (!kinds || extension.empty()) return 0;
    uint32_t type = kinds->GetTypeOfExtension(ExtensionCode(extension));
    if (type == 0 && extension.size() > 3) type = kinds->GetTypeOfExtension(ExtensionCode(extension.substr(0, 3)));
    if (type == kFileTypeAny || (type >> 24) == 0x08) return 0;
    return type;
}

std::string ExtensionOfType(uint32_t type, const std::string& ownChars) {
    const VFileKindTable* kinds = GetFileKindTable();
    const uint32_t code = kinds ? kinds->GetExtensionOfType(type) : 0;
    if (code == 0 || code == kFileTypeAny) return ownChars;
    std::string chars;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char(code >> shift);
        if (c == 0) break;
        chars.push_back(c);
    }
    // The table keeps extensions in capitals; names here carry them small.
    return LowerAscii(chars);
}

// A document reference the argument carries (a time or number), 0 for a
// text or string (a path) and for a reference no document of the
// commands' has.
int16_t OpenReferenceArgument(const CommandCall& call, int32_t n) {
    const LangValue* a = CommandArgument(call, n);
    if (!a || IsTextKind(a->Kind())) return 0;
    return DocumentReferenceOfValue(*a);
}

// A field of the mount table: blanks and backslashes come as octal escapes.
std::string DecodeMountField(std::string_view field) {
    const auto digit = [](char c) { return c >= '0' && c <= '7'; };
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size() && digit(field[i + 1]) && digit(field[i + 2]) &&
            digit(field[i + 3])) {
            out.push_back(char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0')));
            i += 3;
            continue;
        }
        out.push_back(field[i]);
    }
    return out;
}

// --- 471, 472: volumes

void VolumeListCommand(CommandCall& call) {
    PrepareTextArrayArgument(call, 1, 0);
    if (PendingRuntimeError() != 0) return;
    for (const std::string& mount : MountPoints()) {
        uint8_t name[256];
        PascalOfPath(WithFinalSlash(mount), name);
        AppendTextArrayArgumentElement(name);
    }
    CommitTextArrayArgument(call, 1);
}

void VolumeAttributesCommand(CommandCall& call) {
    SetStatus(false);
    const std::string volume = WithoutFinalSlash(PathArgument(call, 1));
    uint64_t freeBytes = 0, totalBytes = 0;
    int32_t error = volume.empty() ? ENOENT : os::GetVolumeSpace(volume.c_str(), &freeBytes, &totalBytes);
    double sizes[3] = {double(totalBytes), double(totalBytes - std::min(freeBytes, totalBytes)), double(freeBytes)};
    if (error == ENOMEDIUM || error == ENOTCONN) {
        // A drive without its medium: no sizes, no error for the method.
        NoteError(0);
        for (double& s : sizes) s = -1;
    } else if (error != 0) {
        for (double& s : sizes) s = 0;
    }
    for (int16_t i = 0; i < 3; ++i) SetOutputArgumentToReal(call, int16_t(2 + i), sizes[i]);
    if (error == 0) {
        SetStatus(true);
    } else if (error != ENOMEDIUM && error != ENOTCONN) {
        ReportPathError(kActionReadFolder, error == ENOENT ? int16_t(mac::nsvErr) : CodeOf(error), volume);
    }
    UpdateOKVariable();
}

// --- 473, 474: a folder's folders or documents

void FolderListCommand(CommandCall& call) {
    SetStatus(false);
    const bool folders = call.commandNumber == kListFoldersCommand;
    const std::string folder = PathArgument(call, 1);
    os::FolderReader reader;
    if (folder.empty() || reader.Open(folder.c_str()) != 0) {
        ReportPathError(kActionReadFolder, mac::fnfErr, folder);
        UpdateOKVariable();
        return;
    }
    PrepareTextArrayArgument(call, 2, 0);
    if (PendingRuntimeError() != 0) return;
    os::FolderEntry entry;
    uint8_t name[256];
    while (reader.Next(entry)) {
        if (entry.isFolder != folders) continue;
        PascalOfPath(entry.name, name);
        AppendTextArrayArgumentElement(name);
    }
    CommitTextArrayArgument(call, 2);
    if (PendingRuntimeError() == 0) SetStatus(true);
    UpdateOKVariable();
}

// --- 475, 476, 693: folders made, paths tested, folders deleted

void CreateFolderCommand(CommandCall& call) {
    SetStatus(false);
    const std::string folder = WithoutFinalSlash(PathArgument(call, 1));
    const int16_t e = folder.empty() ? int16_t(mac::bdNamErr) : CodeOf(os::MakeFolder(folder.c_str()));
    NoteError(e);
    if (e != 0)
        ReportPathError(kActionMakeFolder, e, folder);
    else
        SetStatus(true);
    UpdateOKVariable();
}

void TestPathCommand(CommandCall& call) {
    const PathText path = PathTextArgument(call, 1);
    os::PathInfo info;
    const int32_t error = path.empty() ? ENOENT : os::GetCheckedPathInfo(path.c_str(), &info);
    int32_t result = CodeOf(error);
    if (error == 0) result = info.kind == os::PathKind::kFolder ? 0 : 1;
    NoteError(0);
    ReturnLongResult(call, result);
}

void DeleteFolderCommand(CommandCall& call) {
    SetStatus(false);
    const std::string folder = WithoutFinalSlash(PathArgument(call, 1, true));
    os::PathInfo info;
    int16_t e = 0;
    // A link is never followed: the folder named must be one itself.
    if (folder.empty() || os::EntryIsSymbolicLink(folder.c_str()) || os::GetPathInfo(folder.c_str(), &info) != 0 ||
        info.kind != os::PathKind::kFolder)
        e = os::EntryIsSymbolicLink(folder.c_str()) ? int16_t(mac::fBsyErr) : int16_t(mac::fnfErr);
    else if (os::RemoveFolder(folder.c_str()) != 0)
        e = mac::fBsyErr;
    NoteError(e);
    if (e != 0)
        ReportPathError(kActionCopyDocument, e, folder);
    else
        SetStatus(true);
    UpdateOKVariable();
}

// --- 477, 478: attributes and dates

void GetPropertiesCommand(CommandCall& call) {
    SetStatus(false);
    const PathText path = PathTextArgument(call, 1);
    os::PathInfo info;
    const int32_t error = path.empty() ? ENOENT : os::GetCheckedPathInfo(path.c_str(), &info);
    if (error != 0 || info.kind != os::PathKind::kFile) {
        ReportPathError(kActionChangeDocument, error == 0 ? int16_t(mac::fnfErr) : CodeOf(error), path.view());
        UpdateOKVariable();
        return;
    }
    // Locked: nobody may write it; hidden: its name starts with a dot.
    DateTimeRec created, modified;
    SplitTime(info.created.seconds * kNanosecondsPerSecond + info.created.nanoseconds, created);
    SplitTime(info.modified.seconds * kNanosecondsPerSecond + info.modified.nanoseconds, modified);
    LangValue outputs[6];
    MakeBooleanOutput(outputs[0], (info.mode & kWriteBits) == 0 ? 1 : 0);
    MakeBooleanOutput(outputs[1], NameStartsWithDot(path.view()) ? 1 : 0);
    MakeDateOutput(outputs[2], created);
    MakeTimeOutput(outputs[3], created);
    MakeDateOutput(outputs[4], modified);
    MakeTimeOutput(outputs[5], modified);
    SetOutputArgumentsToHeads(call, 2, outputs);
    NoteError(0);
    if (PendingRuntimeError() == 0) SetStatus(true);
    UpdateOKVariable();
}

// The steps of 478 after the document was unlocked; 0 or the error.
int16_t ChangeProperties(const CommandCall& call, const std::string& path) {
    // Hidden is the name's leading dot here: setting it would move the
    // document, so the argument changes nothing.
    if (call.argumentCount >= 7) {
        uint16_t createdOn[3] = {}, modifiedOn[3] = {};
        DateTimeRec createdAt, modifiedAt;
        GetOptionalDateArgument(call, 4, createdOn);
        GetOptionalTimeArgument(call, 5, createdAt);
        GetOptionalDateArgument(call, 6, modifiedOn);
        GetOptionalTimeArgument(call, 7, modifiedAt);
        // The file system keeps no creation time that may be set; the
        // modification time is written, the access time kept.
        os::FileTimes times;
        if (const int32_t e = os::GetFileTimes(path.c_str(), &times); e != 0) return CodeOf(e);
        int64_t modified = 0;
        if (!JoinTime(modifiedOn, modifiedAt, &modified)) return mac::paramErr;
        if (const int32_t e = os::SetFileTimes(path.c_str(), times.accessed, modified); e != 0) return CodeOf(e);
    }
    return 0;
}

void SetPropertiesCommand(CommandCall& call) {
    SetStatus(false);
    const std::string path = PathArgument(call, 1);
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        ReportPathError(kActionChangeDocument, path.empty() ? int16_t(mac::fnfErr) : CodeOf(errno), path);
        UpdateOKVariable();
        return;
    }
    const mode_t original = st.st_mode & 07777;
    // The document is unlocked for the changes; whatever they give, it is
    // locked again as it was unless the method asks another state.
    int16_t e = CodeOf(::chmod(path.c_str(), original | S_IWUSR) == 0 ? 0 : errno);
    if (e == 0) e = ChangeProperties(call, path);
    mode_t final = original;
    if (e == 0 && call.argumentCount >= 2) {
        const LangValue* locked = CommandArgument(call, 2);
        const bool lock = locked && locked->Kind() == kKindBoolean && locked->U8(kOffPayload) != 0;
        final = lock ? (original & ~kWriteBits) : (original | S_IWUSR);
    }
    if (::chmod(path.c_str(), final) != 0 && e == 0) e = CodeOf(errno);
    NoteError(e);
    if (e != 0)
        ReportPathError(kActionChangeDocument, e, path);
    else
        SetStatus(true);
    UpdateOKVariable();
}

// --- 479 to 482: size and position

// 479's answer and status for a size read (or failed) from the document at `path`, "" for an
// open document.
void FinishDocumentSize(const CommandCall& call, int16_t e, int64_t size, std::string_view path) {
    NoteError(e);
    if (e != 0) {
        size = 0;
        ReportPathError(kActionChangeDocument, e, path);
    } else {
        SetStatus(true);
    }
    UpdateOKVariable();
    ReturnRealResult(call, double(size));
}

void DocumentSizeCommand(CommandCall& call) {
    SetStatus(false);
    const int16_t reference = OpenReferenceArgument(call, 1);
    int64_t size = 0;
    if (reference != 0) {
        const int16_t e = IsOpenDocument(reference) ? int16_t(mac::GetEOF(reference, &size)) : int16_t(mac::rfNumErr);
        FinishDocumentSize(call, e, size, {});
        return;
    }
    const PathText path = PathTextArgument(call, 1);
    os::PathKind kind = os::PathKind::kNone;
    int64_t bytes = 0;
    const int32_t error = path.empty() ? ENOENT : os::GetCheckedPathKindAndSize(path.c_str(), &kind, &bytes);
    const int16_t e = error != 0 ? CodeOf(error) : kind != os::PathKind::kFile ? int16_t(mac::notAFileErr) : int16_t(0);
    FinishDocumentSize(call, e, bytes, path.view());
}

void SetDocumentSizeCommand(CommandCall& call) {
    const int16_t reference = OpenReferenceArgument(call, 1);
    const double wanted = RealArgument(call, 2);
    int16_t e = !IsOpenDocument(reference) ? int16_t(mac::rfNumErr)
                : !(wanted >= 0 && wanted <= 9.0e18) ? int16_t(mac::paramErr)
                                                     : int16_t(mac::SetEOF(reference, int64_t(wanted)));
    NoteError(e);
    if (e != 0) SetPendingRuntimeError(e);
    PublishStatus(e == 0);
}

void DocumentPositionCommand(CommandCall& call) {
    const int16_t reference = OpenReferenceArgument(call, 1);
    int64_t position = -1;
    const int16_t e = IsOpenDocument(reference) ? int16_t(mac::GetFPos(reference, &position)) : int16_t(mac::rfNumErr);
    NoteError(e);
    ReturnRealResult(call, e == 0 ? double(position) : -1.0);
}

void SetDocumentPositionCommand(CommandCall& call) {
    const int16_t reference = OpenReferenceArgument(call, 1);
    const double offset = RealArgument(call, 2);
    int32_t mode = kFromStart;
    if (call.argumentCount >= 3) mode = GetLongParameter(call, 3);
    if (mode < kFromStart || mode > kFromMark) return;
    if (!IsOpenDocument(reference)) {
        NoteError(mac::rfNumErr);
        return;
    }
    int64_t base = 0;
    int16_t e = 0;
    if (mode == kFromEnd) e = mac::GetEOF(reference, &base);
    if (mode == kFromMark) e = mac::GetFPos(reference, &base);
    if (e == 0) {
        // The position never goes before the start.
        const double wanted = std::clamp(offset, -double(base), 9.0e18);
        e = mac::SetFPos(reference, mac::fsFromStart, base + int64_t(wanted));
    }
    NoteError(e);
}

// --- 528 to 530: types by extension

void DocumentTypeCommand(CommandCall& call) {
    const std::string extension = ExtensionOfPath(PathArgument(call, 1));
    const uint32_t type = TypeOfExtension(extension);
    ReturnTextResult(call, type != 0 ? CodeText(type) : extension);
}

void DocumentCreatorCommand(CommandCall& call) { ReturnTextResult(call, ""); }

void SetDocumentTypeCommand(CommandCall& call) {
    SetStatus(false);
    const std::string path = WithoutFinalSlash(PathArgument(call, 1));
    std::string type(TextArgument(call, 2, 4));
    type.resize(4, ' ');
    const std::string extension = ExtensionOfType(ExtensionCode(type), type);
    os::PathInfo info;
    int16_t e = path.empty() ? int16_t(mac::fnfErr) : CodeOf(os::GetPathInfo(path.c_str(), &info));
    if (e == 0 && info.kind != os::PathKind::kFile) e = mac::notAFileErr;
    if (e == 0) {
        const std::string name(LastComponent(path));
        const std::string renamed = NameWithTypeExtension(name, extension);
        if (renamed != name) e = CodeOf(os::RenameEntry(path.c_str(), (FolderOfPath(path) + "/" + renamed).c_str()));
    }
    NoteError(e);
    if (e != 0)
        ReportPathError(kActionChangeDocument, e, path);
    else
        SetStatus(true);
    UpdateOKVariable();
}

// --- 540, 541: moves and copies

void MoveDocumentCommand(CommandCall& call) {
    SetStatus(false);
    const std::string from = PathArgument(call, 1);
    const std::string to = PathArgument(call, 2);
    const bool moved = !from.empty() && !to.empty() && os::MoveEntry(from.c_str(), to.c_str()) == 0;
    NoteError(moved ? 0 : mac::fnfErr);
    if (!moved)
        ReportPathError(kActionMoveDocument, mac::fnfErr, from);
    else
        SetStatus(true);
    UpdateOKVariable();
}

void CopyDocumentCommand(CommandCall& call) {
    SetStatus(false);
    const std::string from = PathArgument(call, 1);
    const std::string to = PathArgument(call, 2);
    const bool replace = call.argumentCount >= 3 && IsMarkerArgument(call, 3);
    int32_t error = from.empty() || to.empty() ? ENOENT : os::CopyFileAtomically(from.c_str(), to.c_str(), replace);
    const int16_t e = error == 0 ? int16_t(0) : error == EEXIST ? int16_t(mac::dupFNErr) : int16_t(mac::fnfErr);
    NoteError(e);
    if (e != 0)
        ReportPathError(kActionCopyDocument, e, from);
    else
        SetStatus(true);
    UpdateOKVariable();
}

// --- 922: the file browser

void ShowOnDiskCommand(CommandCall& call) {
    SetStatus(false);
    const std::string path = WithoutFinalSlash(PathArgument(call, 1, true));
    os::PathInfo info;
    if (!path.empty() && os::GetPathInfo(path.c_str(), &info) == 0) {
        // A document is shown in its folder; the browser has no selection
        // to give here.
        const std::string shown = info.kind == os::PathKind::kFolder ? path : FolderOfPath(path);
        if (os::DesktopAvailable()) os::OpenOnDesktop(shown.c_str());
        SetStatus(true);
    }
    UpdateOKVariable();
}

}  // namespace

std::vector<std::string> MountPoints() {
    std::vector<std::string> points;
    std::ifstream table(kMountTable);
    std::string line;
    while (std::getline(table, line)) {
        const size_t first = line.find(' ');
        if (first == std::string::npos) continue;
        const size_t second = line.find(' ', first + 1);
        const std::string point =
            DecodeMountField(std::string_view(line).substr(first + 1, second == std::string::npos
                                                                           ? std::string::npos
                                                                           : second - first - 1));
        if (point.empty() || point[0] != '/') continue;
        if (std::find(points.begin(), points.end(), point) == points.end()) points.push_back(point);
    }
    return points;
}

std::string ExtensionOfPath(const std::string& path) {
    const std::string name(LastComponent(path));
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot + 1 >= name.size()) return {};
    return UpperAscii(name.substr(dot + 1, 4));
}

std::string NameWithTypeExtension(const std::string& name, const std::string& extension) {
    std::string base = name;
    const size_t from = base.size() > 5 ? base.size() - 5 : 1;
    const size_t dot = base.rfind('.');
    if (dot != std::string::npos && dot >= from && dot != 0) base.erase(dot);
    size_t length = std::min<size_t>(extension.size(), 4);
    while (length > 0 && (extension[length - 1] == ' ' || extension[length - 1] == 0)) --length;
    if (length > 0 && base.size() + 1 + length <= kMostNameCharacters) base += "." + extension.substr(0, length);
    return base;
}

std::span<const CommandBodyEntry> FolderCommandBodies() {
    static constexpr CommandBodyEntry kBodies[] = {
        {471, VolumeListCommand},       {472, VolumeAttributesCommand},  {473, FolderListCommand},
        {474, FolderListCommand},       {475, CreateFolderCommand},      {476, TestPathCommand},
        {477, GetPropertiesCommand},    {478, SetPropertiesCommand},     {479, DocumentSizeCommand},
        {480, SetDocumentSizeCommand},  {481, DocumentPositionCommand},  {482, SetDocumentPositionCommand},
        {528, DocumentTypeCommand},     {529, DocumentCreatorCommand},   {530, SetDocumentTypeCommand},
        {540, MoveDocumentCommand},     {541, CopyDocumentCommand},      {693, DeleteFolderCommand},
        {922, ShowOnDiskCommand},
    };
    return kBodies;
}

}  // namespace lang
