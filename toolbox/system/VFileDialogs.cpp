// The standard open, save and folder dialogs: their descriptions built from
// a file-dialog filter, the hook table of the toolkit that shows them, and
// the reading of their answers into files and folders.
#include "toolbox/system/VFileDialogs.h"

#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/FourCharCode.h"
#include "toolbox/containers/VListOf.h"
#include "toolbox/files/VFile.h"
#include "toolbox/files/VFileFilter.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/resources/VResourceFile.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/VSystem.h"
#include "toolbox/values/LangArrays.h"

namespace {

FileDialogHooks gFileDialogHooks;

constexpr uint32_t kResTypeGetFileDialog = 0x46474554;  // 'FGET'
constexpr uint32_t kResTypePutFileDialog = 0x46505554;  // 'FPUT'
// Version codes whose dialog structure is the larger one.
constexpr int32_t kLargeStructureFirstVersion = 6;
constexpr int32_t kLargeStructureLastVersion = 8;

std::string Utf8(const VString& s, int32_t maxBytes) {
    std::string out(size_t(maxBytes) + 1, '\0');
    s.ToCString(out.data(), maxBytes + 1, kCharSetUTF8);
    out.resize(std::char_traits<char>::length(out.c_str()));
    return out;
}

// The characters of an extension code, first in the high byte, up to the
// first NUL byte.
std::string ExtensionChars(uint32_t code) {
    std::string out;
    for (int shift = 24; shift >= 0; shift -= 8) {
        const char c = char((code >> shift) & 0xFF);
        if (c == 0) break;
        out += c;
    }
    return out;
}

// Built by appending: GCC 12 at -O3 warns falsely (-Wrestrict) on a literal
// prepended with operator+.
std::string Dotted(const std::string& extension) {
    std::string out(1, '.');
    out += extension;
    return out;
}

std::string LowerCase(const std::string& text) {
    VText t;
    t.FromCString(text.c_str(), kCharSetAnsi);
    t.ToLowerCase(true);
    return Utf8(t, 64);
}

// The extension of a kind, 0 when it has none; '????' stays '????'.
uint32_t ExtensionOfKind(const VSystem& system, uint32_t kind) { return system.GetExtensionOfType(kind); }

std::string OpenPatterns(const VFileFilter& entry, const VSystem& system) {
    const int32_t count = entry.GetTypeCount();
    if (count == 0) return "*.*";
    std::string patterns;
    for (int16_t i = 1; i <= count; ++i) {
        const uint32_t kind = entry.GetType(i);
        std::string pattern;
        if (kind == kWildcardFileType) {
            if (count != 1) continue;
            pattern = "*.*";
        } else {
            const uint32_t extension = ExtensionOfKind(system, kind);
            if (extension == 0) continue;
            pattern = "*." + LowerCase(ExtensionChars(extension));
        }
        if (!patterns.empty()) patterns += ';';
        patterns += pattern;
    }
    return patterns;
}

std::string SavePattern(const VFileFilter& entry, const VSystem& system) {
    if (entry.GetTypeCount() == 0) return "*.*";
    const uint32_t kind = entry.GetType(1);
    const uint32_t extension = kind == kWildcardFileType ? 0 : ExtensionOfKind(system, kind);
    if (extension == 0 || extension == kWildcardFileType) return "*.*";
    return "*." + LowerCase(ExtensionChars(extension));
}

// The extension of an entry's first kind, 0 when there is none to give.
uint32_t FirstKindExtension(const VFileFilter* entry, const VSystem& system) {
    if (!entry || entry->GetTypeCount() == 0) return 0;
    const uint32_t kind = entry->GetType(1);
    if (kind == kWildcardFileType) return 0;
    const uint32_t extension = ExtensionOfKind(system, kind);
    return extension == kWildcardFileType ? 0 : extension;
}

std::string NameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool EndsWithLnk(const std::string& name) {
    if (name.size() <= 4) return false;
    const std::string tail = name.substr(name.size() - 4);
    return tail[0] == '.' && std::tolower(static_cast<unsigned char>(tail[1])) == 'l' &&
           std::tolower(static_cast<unsigned char>(tail[2])) == 'n' &&
           std::tolower(static_cast<unsigned char>(tail[3])) == 'k';
}

// The target of a shortcut; the shortcut's own path when it cannot be
// resolved. *resolved tells which.
std::string ResolveLink(const std::string& path, bool* resolved) {
    *resolved = false;
    VFile link(path.c_str(), kCharSetUTF8);
    std::unique_ptr<VPath> target(link.ResolveShortcut());
    if (!target) return path;
    VText full;
    target->GetFullPath(full);
    *resolved = true;
    return Utf8(full, 4 * 4096);
}

void FillCommon(FileDialogRequest& request, VFileDialogFilter& filter, const VSystem& system) {
    request.initialType = filter.GetDefaultFilter();
    if (VPath* start = filter.GetStartItem()) {
        VText full;
        start->GetFullPath(full);
        request.initialFolder = Utf8(full, kDialogInitialFolderBytes - 1);
    }
    VStr<255> title;
    filter.GetTitle(title);
    request.title = Utf8(title, kDialogTitleBytes - 1);
    const int32_t version = system.GetSystemVersionCode();
    request.structureSize = version >= kLargeStructureFirstVersion && version <= kLargeStructureLastVersion ? 88 : 76;
}

// The extra button, when the filter has a caption for it.
bool FillExtraButton(FileDialogRequest& request, VFileDialogFilter& filter, const VSystem& system) {
    VStr<80> caption;
    if (!filter.GetExtraButtonCaption(1, caption)) return false;
    request.instance = system.GetLayerInstance();
    request.extraButtonCaption = Utf8(caption, 255);
    request.templateId = kExtraButtonTemplateId;
    return true;
}

void NoteExtraButton(const FileDialogAnswer& answer, VFileDialogFilter& filter) {
    if (answer.extraButtonPressed) filter.SetExtraButtonPressed(1);
}

// The kind of a chosen file from its name: the characters after its first
// dot, when there are one to four of them, through the file-kind table (a
// new kind for an extension it does not know).
uint32_t KindOfChosenName(VSystem& system, const std::string& name) {
    const size_t dot = name.find('.');
    if (dot == std::string::npos) return 0;
    const std::string extension = name.substr(dot + 1);
    if (extension.empty() || extension.size() > 4) return 0;
    std::string chars = extension;
    chars.resize(4, '\0');
    uint32_t code = mac::FourCharCode(chars);
    VSystem::NormalizeExtension(code);
    if (code == 0) return 0;
    const uint32_t kind = system.GetTypeOfExtension(code);
    return kind != 0 ? kind : system.RegisterExtension(code);
}

// A list that cannot grow drops the file; it is then deleted here.
void AppendFile(VListOf<VFile*>& list, VFile* file) {
    if (!file) return;
    const int32_t before = list.GetCount();
    list.AddTail(file);
    if (list.GetCount() == before) delete file;
}

bool FileExists(const std::string& path) {
    VFile file(path.c_str(), kCharSetUTF8);
    return file.Resolve();
}

}  // namespace

void SetFileDialogHooks(const FileDialogHooks& hooks) { gFileDialogHooks = hooks; }
const FileDialogHooks& GetFileDialogHooks() { return gFileDialogHooks; }

namespace {

bool AskFile(FileDialogKind kind, uint32_t flags, const uint8_t* prompt, std::string* path) {
    FileDialogRequest request;
    request.kind = kind;
    request.flags = flags;
    if (prompt) request.title.assign(reinterpret_cast<const char*>(prompt + 1), prompt[0]);
    const FileDialogAnswer answer = RunFileDialogRequest(request);
    if (!answer.accepted || answer.paths.empty() || answer.paths.front().empty()) return false;
    *path = answer.paths.front();
    return true;
}

}  // namespace

bool AskFileToSave(const uint8_t* prompt, uint32_t, std::string* path) {
    return AskFile(FileDialogKind::kSave, kSaveDialogFlags, prompt, path);
}

bool AskFileToOpen(const uint8_t* prompt, uint32_t, std::string* path) {
    return AskFile(FileDialogKind::kOpen, kOpenDialogFlags, prompt, path);
}

FileDialogAnswer RunFileDialogRequest(const FileDialogRequest& request) {
    FileDialogAnswer answer;
    if (gFileDialogHooks.runDialog && gFileDialogHooks.runDialog(request, answer)) return answer;
    static constexpr char kNoDialog[] = "Standard file dialog not shown (no display): answered cancel.";
    uint8_t message[sizeof kNoDialog];
    message[0] = uint8_t(sizeof kNoDialog - 1);
    std::memcpy(message + 1, kNoDialog, sizeof kNoDialog - 1);
    mac::ShowDebugMessage(message);
    return FileDialogAnswer{};
}

std::string BuildDialogFilterString(const VFileDialogFilter& filter, bool save, const VSystem& system) {
    std::string out;
    const int32_t count = filter.GetFilterCount();
    for (int16_t i = 1; i <= count; ++i) {
        const VFileFilter* entry = filter.GetFilter(i);
        if (!entry) continue;
        const std::string patterns = save ? SavePattern(*entry, system) : OpenPatterns(*entry, system);
        out += Utf8(entry->GetName(), 255);
        out += " (" + patterns + ")";
        out += '\0';
        out += patterns;
        out += '\0';
    }
    if (!out.empty()) out += '\0';
    return out;
}

void ApplySaveTypeChange(VFileDialogFilter& filter, int16_t selection, const VSystem& system, VString& fileNameBox) {
    const int16_t chosen = int16_t(selection + 1);
    filter.SetChosenFilter(chosen);
    const VFileFilter* entry = filter.GetFilter(chosen);
    if (!entry) return;
    VStr<255> name(fileNameBox);
    const int32_t dot = name.FindUniChar('.', 1, false);
    if (dot > 0) name.SubString(1, dot - 1);
    if (name.IsEmpty()) name.FromCString("*", kCharSetAnsi);
    const uint32_t extension = FirstKindExtension(entry, system);
    const std::string tail = extension ? Dotted(LowerCase(ExtensionChars(extension))) : std::string(".*");
    name.AppendCString(tail.c_str(), kCharSetAnsi);
    fileNameBox.CopyFrom(name);
}

// ---------------------------------------------------------------------------
// The dialogs as VSystem runs them

VFile* VSystem::RunGetFileDialog(VGetFileDialogFilter& filter, VListOf<VFile*>* chosenFiles) {
    FileDialogRequest request;
    request.kind = FileDialogKind::kOpen;
    request.filter = BuildDialogFilterString(filter, false, *this);
    request.owner = filter.GetOwnerWindow() ? filter.GetOwnerWindow() : GetMainWindow();
    request.fileName = Utf8(filter.GetDefaultFileName(), kDialogFileNameBytes - 1);
    FillCommon(request, filter, *this);
    request.flags = FillExtraButton(request, filter, *this) ? kOpenDialogFlagsExtraButton : kOpenDialogFlags;
    const bool multiple = filter.GetOption(8);
    const bool noResolve = filter.GetOption(5);
    if (multiple) request.flags |= kDialogFlagMultipleSelection;
    if (noResolve) request.flags |= kDialogFlagNoDereferenceLinks;

    const FileDialogAnswer answer = RunFileDialogRequest(request);
    NoteExtraButton(answer, filter);
    if (!answer.accepted || answer.paths.empty() || answer.paths[0].empty()) return nullptr;
    filter.SetChosenFilter(answer.typeIndex);

    if (multiple && answer.paths.size() > 1 && chosenFiles) {
        for (const std::string& chosen : answer.paths) {
            std::string path = chosen;
            bool resolved = false;
            if (!noResolve && EndsWithLnk(NameOf(path))) path = ResolveLink(path, &resolved);
            VFile* file = FileExists(path) ? new (std::nothrow) VFile(path.c_str(), kCharSetUTF8)
                                           : new (std::nothrow) VFile(NameOf(path).c_str(), kCharSetUTF8);
            AppendFile(*chosenFiles, file);
        }
    }

    std::string path = answer.paths[0];
    const std::string chosenName = NameOf(path);
    bool resolved = false;
    if (!noResolve && EndsWithLnk(chosenName)) path = ResolveLink(path, &resolved);
    const uint32_t kind =
        chosenName.find('.') == std::string::npos ? 0 : KindOfChosenName(*this, resolved ? NameOf(path) : chosenName);
    if (answer.paths.size() == 1 && chosenFiles) {
        AppendFile(*chosenFiles, new (std::nothrow) VFile(path.c_str(), kCharSetUTF8));
    }
    return new (std::nothrow) VFile(path.c_str(), kCharSetUTF8, kind, 0, kFileKindGeneric);
}

VFile* VSystem::RunPutFileDialog(const VString* proposedName, VPutFileDialogFilter& filter) {
    FileDialogRequest request;
    request.kind = FileDialogKind::kSave;
    request.filter = BuildDialogFilterString(filter, true, *this);
    request.owner = GetMainWindow();
    FillCommon(request, filter, *this);

    VText name;
    if (proposedName) name.CopyFrom(*proposedName);
    if (name.IsEmpty()) name.FromCString("*", kCharSetAnsi);
    const VFileFilter* initial = filter.GetFilter(filter.GetDefaultFilter());
    const uint32_t extension = FirstKindExtension(initial, *this);
    if (extension) {
        VText suffix;
        suffix.FromCString(Dotted(ExtensionChars(extension)).c_str(), kCharSetAnsi);
        if (!name.EndsWith(suffix, false)) name.AppendString(suffix);
    } else {
        name.AppendCString(".*", kCharSetAnsi);
    }
    request.fileName = Utf8(name, kDialogFileNameBytes - 1);

    request.flags = FillExtraButton(request, filter, *this) ? kSaveDialogFlagsExtraButton : kSaveDialogFlags;
    if (filter.GetFilterCount() > 1) request.flags |= kDialogFlagHook;

    const FileDialogAnswer answer = RunFileDialogRequest(request);
    NoteExtraButton(answer, filter);
    if (!answer.accepted || answer.paths.empty() || answer.paths[0].empty()) return nullptr;

    // The chosen name loses its extension; the file's kind gives it back.
    std::string path = answer.paths[0];
    const size_t nameStart = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
    const size_t dot = path.rfind('.');
    if (dot != std::string::npos && dot > nameStart) path.resize(dot);

    filter.SetChosenFilter(answer.typeIndex);
    const VFileFilter* entry = filter.GetFilter(answer.typeIndex != 0 ? answer.typeIndex : filter.GetDefaultFilter());
    if (!entry) return nullptr;
    return new (std::nothrow) VFile(path.c_str(), kCharSetUTF8, entry->GetType(1), 0, 0);
}

VFolder* VSystem::RunGetFolderDialog(VFileDialogFilter* filter) {
    if (!filter) return nullptr;
    FileDialogRequest request;
    request.kind = FileDialogKind::kFolder;
    request.owner = GetMainWindow();
    VStr<255> title;
    filter->GetTitle(title);
    request.title = Utf8(title, kDialogTitleBytes - 1);
    request.flags = kFolderDialogFlags;
    const FileDialogAnswer answer = RunFileDialogRequest(request);
    if (!answer.accepted) return nullptr;
    const std::string path = answer.paths.empty() ? std::string() : answer.paths[0];
    VText text;
    text.FromCString(path.c_str(), kCharSetUTF8);
    SetLastFolder(text);
    if (path.empty()) return nullptr;  // a folder without a path
    return new (std::nothrow) VFolder(path.c_str(), kCharSetUTF8);
}

// ---------------------------------------------------------------------------
// The dialogs described by 'FGET' and 'FPUT' resources

namespace {

void SetStart(VFileDialogFilter& filter, VFile* start) {
    if (start && start->Resolve()) filter.SetStartItem(start);
}

}  // namespace

VFile* VSystem::GetFileDialog(VResourceFile& file, int16_t resourceId, uint32_t* chosenType, VFile* start) {
    VGetFileDialogFilter filter(file, resourceId);
    filter.SetResourceId(resourceId);
    SetStart(filter, start);
    VFile* result = RunGetFileDialog(filter, nullptr);
    if (chosenType) *chosenType = filter.GetCurrentType();
    return result;
}

VFile* VSystem::GetFileDialogByName(VResourceFile& file, const VString& name, uint32_t* chosenType, VFile* start) {
    return GetFileDialog(file, file.GetIDByName(kResTypeGetFileDialog, name), chosenType, start);
}

VFile* VSystem::PutFileDialog(const VString* proposedName, VResourceFile& file, int16_t resourceId,
                              uint32_t* chosenType, VFile* start) {
    VPutFileDialogFilter filter(file, resourceId);
    filter.SetResourceId(resourceId);
    SetStart(filter, start);
    VFile* result = RunPutFileDialog(proposedName, filter);
    if (chosenType) *chosenType = filter.GetCurrentType();
    return result;
}

VFile* VSystem::PutFileDialogByName(const VString* proposedName, VResourceFile& file, const VString& name,
                                    uint32_t* chosenType, VFile* start) {
    return PutFileDialog(proposedName, file, file.GetIDByName(kResTypePutFileDialog, name), chosenType, start);
}
