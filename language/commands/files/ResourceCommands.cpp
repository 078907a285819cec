// The resource file and resource commands (see ResourceCommands.h). Type
// arguments are their first four characters (a shorter text makes the
// command do nothing); OK is cleared on entry and set when the command did
// its work.
#include "language/commands/files/ResourceCommands.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "database/opening/OpenDatabase.h"
#include "engine/core/ResourceStrings.h"
#include "engine/resources/PseudoResFile.h"
#include "engine/resources/PseudoResManager.h"
#include "language/commands/HandleArguments.h"
#include "language/commands/VariableArguments.h"
#include "language/commands/channel/DocumentNames.h"
#include "language/commands/channel/Documents.h"
#include "language/commands/files/FileArguments.h"
#include "language/commands/files/FileCommandHooks.h"
#include "language/commands/support/errors/ErrorReporters.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/NameComparison.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/QuickDrawPorts.h"
#include "platform/toolbox/Resources.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace lang {

namespace {

// Carries out the commands that open and close resource files and read, write, list and delete the
// resources in them. Files the commands open are kept in one shared list. A command on resources
// builds a ResourceFileSelection, which makes the chosen file current and puts the former one back
// when it is destroyed, so lookups in between depend on that object being alive. Reads copy the
// data out of its handle, and writes go through WriteAndReport, which sets the status on success.
// The picture library commands instead read the structure file through the Pseudo calls, switching
// and restoring the current file themselves.
constexpr uint32_t kTextType = 0x54455854;     // 'TEXT'
constexpr uint32_t kStringType = 0x53545220;   // 'STR '
constexpr uint32_t kStringsType = 0x53545223;  // 'STR#'
constexpr uint32_t kIconType = 0x6369636E;     // 'cicn'
constexpr int16_t kEngineNamesList = 8;
constexpr int16_t kCreateCommand = 496;
// 513 to 516 by their command number.
constexpr int16_t kNameCommand = 513;
constexpr int16_t kSetNameCommand = 514;
constexpr int16_t kAttributesCommand = 515;
constexpr int16_t kSetAttributesCommand = 516;
// References the commands never close, whoever opened them. There is no
// system resource file here: every other reference is a file someone
// opened, so only 0 (never handed out) stands beside the program's own.
constexpr int16_t kSystemReferences[] = {0};
// A colour icon's pixel map: its bounds after the base address and row bytes.
constexpr int32_t kIconBoundsOffset = 6;
// The length of an item is kept in one byte, so 255 is the most it can state; a 256-byte buffer
// holds that byte and the longest text.
constexpr size_t kLongestStringItem = 255;

// One file opened by the commands. The flag tells whether the file was open before the commands
// opened it, and ReleaseListedFile needs it to decide about closing.
struct ListedFile {
    int16_t reference;
    bool alreadyOpen;
};

// The optional separates having no list from having an empty one: CloseOpenResourceFiles goes back
// to no list, and the next open makes a new one.
std::optional<std::vector<ListedFile>>& OpenList() {
    static std::optional<std::vector<ListedFile>> list;
    return list;
}

// The pointer leads into the vector, so it must not be kept across an open or close that adds or
// removes an entry.
ListedFile* FindListed(int16_t reference) {
    auto& list = OpenList();
    if (!list) return nullptr;
    const auto it = std::find_if(list->begin(), list->end(), [&](const ListedFile& f) { return f.reference == reference; });
    return it == list->end() ? nullptr : &*it;
}

bool IsProtectedReference(int16_t reference) {
    if (std::find(std::begin(kSystemReferences), std::end(kSystemReferences), reference) != std::end(kSystemReferences))
        return true;
    // The structure's reference is compared only while a database is open. The hook may be unset,
    // and then no reference counts as the program's own.
    if (opening::IsDatabaseOpen() && reference == opening::StructureResFile()) return true;
    const auto isProgram = GetFileCommandHooks().isProgramResourceFile;
    return isProgram && isProgram(reference);
}

// Flushes a listed file and closes what the commands' open added to it: a
// file open before keeps its other opener's open, a protected one is kept.
void ReleaseListedFile(const ListedFile& f) {
    // The flush comes first and is unconditional, so changes to a protected file are written even
    // though the file then stays open. A file open beforehand is closed once, protected or not, to
    // balance the commands' own open.
    mac::FlushResourceFile(f.reference);
    if (f.alreadyOpen || !IsProtectedReference(f.reference)) mac::CloseResourceFile(f.reference);
}

void ReportWithCode(int16_t action, int16_t e) {
    // The error is recorded as its 16 bits, so -108 is passed on as 65428.
    SetLastToolboxError(uint16_t(e));
    ::ReportActionError(action, e);
}

// The resource in the selection's file (or the chain), its data loaded or
// not.
Handle FindResource(const ResourceFileSelection& scope, uint32_t type, int16_t id, bool load) {
    // The loading switch is shared by all resource calls, so its former value is put back whatever
    // the search finds. Deleting, naming and attributes pass false because they need the
    // resource's entry and not its data.
    const bool loading = mac::ResourceLoading();
    mac::SetResourceLoading(load);
    const Handle h = scope.SingleFile() ? mac::GetResourceFromCurrentFile(type, id) : mac::GetResource(type, id);
    mac::SetResourceLoading(loading);
    return h;
}

// The result is a copy, independent of the handle afterwards. A null or invalid handle and an
// empty resource all give no bytes, so a command that must tell a missing resource from an empty
// one tests the handle first.
std::vector<uint8_t> ResourceBytes(Handle h) {
    std::vector<uint8_t> bytes;
    if (!h || !mac::IsValidHandle(h)) return bytes;
    const int32_t size = mac::GetHandleSize(h);
    if (size > 0 && mac::HandleData(h)) bytes.assign(mac::HandleData(h), mac::HandleData(h) + size);
    return bytes;
}

// The bytes replace the data of the resource of that type and id, or make
// a new unnamed one in the current file; 0 or the error.
int16_t WriteResourceBytes(const ResourceFileSelection& scope, uint32_t type, int16_t id,
                           std::span<const uint8_t> bytes) {
    const int32_t size = int32_t(bytes.size());
    // An existing resource is changed in place, which keeps its name and id. Without a single-file
    // selection the search follows the chain, so the resource replaced may lie in a file other
    // than the current one; a new resource goes into the current file.
    if (Handle h = FindResource(scope, type, id, true)) {
        mac::SetHandleSize(h, size);
        // The size is read back to learn whether the handle could grow. Copying without this test
        // could write past the end of the block.
        if (mac::GetHandleSize(h) != size) return mac::memFullErr;
        if (size > 0) std::memcpy(mac::HandleData(h), bytes.data(), size_t(size));
        // The mark must come before the write, since the Resource Manager writes out only
        // resources marked as changed.
        mac::MarkResourceChanged(h);
        if (mac::ResError() != mac::noErr) return mac::ResError();
        mac::WriteResourceData(h);
        return mac::ResError();
    }
    Handle h = mac::NewHandle(size);
    if (!h) return mac::memFullErr;
    if (size > 0) std::memcpy(mac::HandleData(h), bytes.data(), size_t(size));
    // A Pascal string whose length byte is 0, which is how a resource without a name is added.
    const uint8_t noName[1] = {0};
    mac::AddResourceToFile(h, type, id, noName);
    if (const OSErr e = mac::ResError(); e != mac::noErr) {
        // Until the add succeeds the handle still belongs to this function, so it is disposed
        // here. After that it belongs to the resource file, which is why a failed write below does
        // not dispose it.
        mac::DisposeHandle(h);
        return e;
    }
    mac::WriteResourceData(h);
    return mac::ResError();
}

// On failure the status is left as it was, so callers clear it before they come here.
void WriteAndReport(const ResourceFileSelection& scope, uint32_t type, int16_t id, std::span<const uint8_t> bytes) {
    if (const int16_t e = WriteResourceBytes(scope, type, id, bytes); e != 0)
        ReportWithCode(kActionWriteResource, e);
    else
        SetStatus(true);
}

int16_t IdArgument(const CommandCall& call, int32_t n) { return int16_t(GetLongParameter(call, int16_t(n))); }

bool IdInRange(const CommandCall& call, int32_t n) {
    // IdArgument keeps only the low 16 bits, so 65664 would turn into 128. Testing the number
    // before that conversion keeps a delete from hitting the resource of another id.
    const double id = RealArgument(call, n);
    return id >= -32768 && id <= 32767;
}

// The items of a 'STR#' image, each bounded by the image.
std::vector<std::string> StringListItems(const std::vector<uint8_t>& bytes) {
    std::vector<std::string> items;
    if (bytes.size() < 2) return items;
    int16_t count = 0;
    std::memcpy(&count, bytes.data(), 2);
    size_t at = 2;
    // The image is a 16-bit count, then a length byte and the characters for each item. With a
    // count of 2 and the items "Hi" and "A", the position goes from 2 to 5 to 7, the size of the
    // image. An item that would run past the end stops the loop and the items before it are kept;
    // a negative count gives none.
    for (int32_t i = 0; i < count && at < bytes.size(); ++i) {
        const size_t length = bytes[at];
        if (at + 1 + length > bytes.size()) break;
        items.emplace_back(reinterpret_cast<const char*>(bytes.data() + at + 1), length);
        at += 1 + length;
    }
    return items;
}

void StorePicture(const CommandCall& call, int32_t n, std::vector<uint8_t> data) {
    // A picture value carries a trailer that the resource does not have, so zero bytes are added
    // for it here; SetPictureResourceCommand cuts the same number off again.
    data.resize(data.size() + kPictureTrailerSize, 0);
    HandleArgument picture(call, n, kKindPicture);
    // With no variable to receive the picture nothing is stored and the status stays cleared.
    if (!picture.Named()) return;
    picture.Bytes() = std::move(data);
    if (!picture.Store()) {
        ReportWithCode(kActionReadPicture, mac::memFullErr);
        return;
    }
    // Storing can leave a runtime error pending even when it reports success, so both are checked
    // before the status is set.
    if (PendingRuntimeError() == 0) SetStatus(true);
}

// --- the structure's named picture library

std::vector<std::pair<int16_t, std::string>> PictureLibrary() {
    std::vector<std::pair<int16_t, std::string>> entries;
    CPseudoResFile* structure = StructureFile();
    if (!structure) return entries;
    // The current file is switched only for the one lookup and restored before any return, so
    // later calls do not find the structure file selected by accident.
    const int16_t saved = PseudoCurResFile();
    PseudoUseResFile(structure->GetFileRef());
    const Handle library = PseudoGet1Resource(kPictureLibraryType, kPictureLibraryId);
    PseudoUseResFile(saved);
    const std::vector<uint8_t> bytes = ResourceBytes(library);
    if (bytes.size() < 2) return entries;
    int16_t count = 0;
    std::memcpy(&count, bytes.data(), 2);
    for (int32_t i = 0; i < count; ++i) {
        // Entries have a fixed size and follow the 16-bit count, so entry 0 starts at 2 and entry
        // 1 at 2 plus one entry size. An incomplete last entry ends the list.
        const size_t at = 2 + size_t(i) * kPictureLibraryEntrySize;
        if (at + kPictureLibraryEntrySize > bytes.size()) break;
        // The name has 31 bytes after its length byte, and the id follows at offset 32. The limit
        // keeps a larger length byte from pulling the id into the name.
        const uint8_t length = std::min<uint8_t>(bytes[at], 31);
        int16_t id = 0;
        std::memcpy(&id, bytes.data() + at + 32, 2);
        entries.emplace_back(id, std::string(reinterpret_cast<const char*>(bytes.data() + at + 1), length));
    }
    return entries;
}

std::vector<uint8_t> StructurePicture(int16_t id) {
    CPseudoResFile* structure = StructureFile();
    if (!structure) return {};
    const int16_t saved = PseudoCurResFile();
    PseudoUseResFile(structure->GetFileRef());
    // Only the structure file itself is searched. A missing picture gives the same empty result as
    // one without data, and LibraryPictureCommand stores neither.
    const Handle picture = PseudoGet1Resource(kPictureType, id);
    PseudoUseResFile(saved);
    return ResourceBytes(picture);
}

void PutTexts(const CommandCall& call, int32_t n, const std::vector<std::string>& texts) {
    // The array starts with no elements and grows by one for each text. If preparing it leaves an
    // error pending, nothing is appended or committed.
    PrepareTextArrayArgument(call, int16_t(n), 0);
    if (PendingRuntimeError() != 0) return;
    for (const std::string& t : texts) {
        uint8_t item[256];
        // A longer text is cut, so 300 characters are stored as the first 255.
        item[0] = uint8_t(std::min(t.size(), kLongestStringItem));
        std::memcpy(item + 1, t.data(), item[0]);
        AppendTextArrayArgumentElement(item);
    }
    CommitTextArrayArgument(call, int16_t(n));
}

void PutNumbers(const CommandCall& call, int32_t n, const std::vector<int32_t>& numbers) {
    LangValue value = UndefinedValue();
    // A true result here means failure: the half-made value is cleared and the argument is not
    // committed.
    if (PrepareNumberArrayArgument(call, int16_t(n), int32_t(numbers.size()), value)) {
        ClearValue(value);
        return;
    }
    // Array elements count from 1, so numbers[0] goes to element 1.
    for (size_t i = 0; i < numbers.size(); ++i) SetNumberArrayElement(value, int32_t(i + 1), numbers[i]);
    CommitNumberArrayArgument(call, int16_t(n), value);
}

// --- 496 to 498: files

void OpenResourceFileCommand(CommandCall& call) {
    const bool create = call.commandNumber == kCreateCommand;
    SetStatus(false);
    SetLastToolboxError(0);
    ClearPendingRuntimeError();
    // The result starts as reference 0, so a cancelled choice or a failed open still returns a
    // defined value that is no open file.
    if (call.result) {
        ClearValue(*call.result);
        SetDocumentReferenceValue(*call.result, 0);
    }
    uint32_t type = kAnyType;
    if (call.argumentCount >= 2) {
        uint32_t given = 0;
        // A type that cannot be read as a code leaves the choice open to any type instead of
        // stopping the command.
        if (CodeArgument(call, 2, &given)) type = given;
    }
    uint8_t name[256];
    DocumentNameArgument(call, 1, name);
    std::string path;
    if (!(create ? ChooseDocumentToSave(name, type, &path) : ChooseDocumentToOpen(name, type, &path))) {
        // No document was chosen, so OK stays cleared and no error is reported.
        UpdateOKVariable();
        return;
    }
    OSErr e = mac::noErr;
    const int16_t reference = OpenCommandResourceFile(path, create, &e);
    if (reference == mac::kNoResFile) {
        // The message shows the document's name and not its whole path. When creating, eofErr
        // still counts as an opening failure, because OpenCommandResourceFile gives that code for
        // a file whose map cannot be read.
        uint8_t shown[256];
        NameOfDocumentPath(path, shown);
        SetLastToolboxError(uint16_t(e));
        ::ReportActionErrorWithText(create && e != mac::eofErr ? kActionCreateResourceFile : kActionOpenResourceFile,
                                    e, shown);
        UpdateOKVariable();
        return;
    }
    SetStatus(true);
    UpdateOKVariable();
    if (call.result) SetDocumentReferenceValue(*call.result, reference);
}

void CloseResourceFileCommand(CommandCall& call) {
    const LangValue* a = CommandArgument(call, 1);
    const int16_t reference = a ? DocumentReferenceOfValue(*a) : int16_t(0);
    auto& list = OpenList();
    if (!list) return;
    const auto it =
        std::find_if(list->begin(), list->end(), [&](const ListedFile& f) { return f.reference == reference; });
    // A reference that is not in the list is ignored, so this command cannot close a file that the
    // commands did not open.
    if (it == list->end()) return;
    // The entry is copied because erasing it makes the iterator invalid, and the release still
    // needs its reference and flag.
    const ListedFile f = *it;
    list->erase(it);
    ReleaseListedFile(f);
}

// --- 499, 500: types and resources of a type

void ResourceTypeListCommand(CommandCall& call) {
    ResourceFileSelection scope(call, 2);
    // The count and the indexed calls below must cover the same range, one file or all of them, or
    // the indexes would not match. Indexes start at 1.
    const int16_t count = scope.SingleFile() ? mac::CountTypesInCurrentFile() : mac::CountTypesInAllFiles();
    std::vector<std::string> types;
    for (int16_t i = 1; i <= count; ++i) {
        mac::ResType type = 0;
        if (scope.SingleFile())
            mac::GetIndexedTypeFromCurrentFile(&type, i);
        else
            mac::GetIndexedTypeFromAllFiles(&type, i);
        types.push_back(CodeText(type));
    }
    PutTexts(call, 1, types);
}

void ResourceListCommand(CommandCall& call) {
    uint32_t type = 0;
    if (!CodeArgument(call, 1, &type)) return;
    ResourceFileSelection scope(call, 4);
    const int16_t count = scope.SingleFile() ? mac::CountResourcesInCurrentFile(type) : mac::CountResourcesInAllFiles(type);
    std::vector<int32_t> ids;
    std::vector<std::string> names;
    // A listing needs only ids and names, so loading is switched off to avoid reading the data of
    // each resource.
    const bool loading = mac::ResourceLoading();
    mac::SetResourceLoading(false);
    for (int16_t i = 1; i <= count; ++i) {
        const Handle h = scope.SingleFile() ? mac::GetIndexedResourceFromCurrentFile(type, i)
                                            : mac::GetIndexedResourceFromAllFiles(type, i);
        // A skipped index adds neither an id nor a name, so element n of both arrays describes the
        // same resource.
        if (!h) continue;
        int16_t id = 0;
        mac::ResType got = 0;
        uint8_t name[256] = {};
        mac::GetResourceInfo(h, &id, &got, name);
        ids.push_back(id);
        names.emplace_back(reinterpret_cast<const char*>(name + 1), name[0]);
    }
    mac::SetResourceLoading(loading);
    PutNumbers(call, 2, ids);
    // The names are left out when storing the ids has raised an error.
    if (PendingRuntimeError() == 0) PutTexts(call, 3, names);
}

// --- 501: deleting

void DeleteResourceCommand(CommandCall& call) {
    SetStatus(false);
    uint32_t type = 0;
    if (CodeArgument(call, 1, &type) && IdInRange(call, 2)) {
        ResourceFileSelection scope(call, 3);
        if (Handle h = FindResource(scope, type, IdArgument(call, 2), false)) {
            mac::RemoveResourceFromFile(h);
            if (const OSErr e = mac::ResError(); e != mac::noErr) {
                ReportWithCode(kActionDeleteResource, e);
            } else {
                // Once removed, the handle belongs to no file and must be disposed here. After a
                // failed removal it is still the file's, so the branch above leaves it alone.
                mac::DisposeHandle(h);
                SetStatus(true);
            }
        }
    }
    UpdateOKVariable();
}

// --- 502, 503, 517: pictures and icons

void GetPictureResourceCommand(CommandCall& call) {
    SetStatus(false);
    {
        // The selection lives in its own block so that the former current file is back before the
        // OK variable is updated.
        ResourceFileSelection scope(call, 3);
        if (Handle h = FindResource(scope, kPictureType, IdArgument(call, 1), true))
            StorePicture(call, 2, ResourceBytes(h));
    }
    UpdateOKVariable();
}

void SetPictureResourceCommand(CommandCall& call) {
    SetStatus(false);
    {
        std::vector<uint8_t> bytes;
        {
            // Taken in an inner block, so the argument object is gone before the resource file is
            // selected and written.
            HandleArgument picture(call, 2, kKindPicture);
            bytes = std::move(picture.Bytes());
        }
        // The picture's trailer is the value's, not the resource's.
        bytes.resize(bytes.size() > size_t(kPictureTrailerSize) ? bytes.size() - kPictureTrailerSize : 0);
        ResourceFileSelection scope(call, 3);
        WriteAndReport(scope, kPictureType, IdArgument(call, 1), bytes);
    }
    UpdateOKVariable();
}

void GetIconResourceCommand(CommandCall& call) {
    SetStatus(false);
    {
        ResourceFileSelection scope(call, 3);
        const std::vector<uint8_t> icon = ResourceBytes(FindResource(scope, kIconType, IdArgument(call, 1), true));
        std::vector<uint8_t> drawn;
        const auto draw = GetFileCommandHooks().iconToPicture;
        // The painter may be missing or may decline the icon; either way the branch below is
        // tried.
        if (!icon.empty() && draw && draw(icon, &drawn)) {
            // The bounds are 8 bytes at offset 6, so at least 14 bytes are needed. A shorter icon
            // stores nothing and OK stays cleared.
            StorePicture(call, 2, std::move(drawn));
        } else if (icon.size() >= size_t(kIconBoundsOffset + 8)) {
            // Without the painters the picture records the icon's bounds.
            // Resource data is kept in the machine's order, as pictures are.
            std::vector<uint8_t> picture(mac::kPictureHeaderSize);
            // The header starts with its own size in bytes 0 and 1, and the bounds follow in bytes
            // 2 to 9. The rest stays zero, so the picture has a frame and no drawing.
            const int16_t size = int16_t(mac::kPictureHeaderSize);
            std::memcpy(picture.data(), &size, 2);
            std::memcpy(picture.data() + 2, icon.data() + kIconBoundsOffset, 8);
            StorePicture(call, 2, picture);
        }
    }
    UpdateOKVariable();
}

// --- 504 to 512: texts, strings, string lists, raw data

void GetTextResourceCommand(CommandCall& call) {
    SetStatus(false);
    std::string text;
    {
        ResourceFileSelection scope(call, 2);
        if (Handle h = FindResource(scope, kTextType, IdArgument(call, 1), true)) {
            const std::vector<uint8_t> bytes = ResourceBytes(h);
            // A resource longer than a text may be is cut at the limit, not refused.
            text.assign(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), size_t(kMaxTextChars)));
            // Finding the resource is enough: an empty text still sets OK, which lets the caller
            // tell it from a missing one.
            SetStatus(true);
        }
    }
    ReturnTextResult(call, text);
    UpdateOKVariable();
}

void SetTextResourceCommand(CommandCall& call) {
    SetStatus(false);
    {
        const std::string text = TextArgument(call, 2);
        ResourceFileSelection scope(call, 3);
        WriteAndReport(scope, kTextType, IdArgument(call, 1),
                       std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    UpdateOKVariable();
}

void GetStringResourceCommand(CommandCall& call) {
    SetStatus(false);
    std::string text;
    {
        ResourceFileSelection scope(call, 2);
        if (Handle h = FindResource(scope, kStringType, IdArgument(call, 1), true)) {
            const std::vector<uint8_t> bytes = ResourceBytes(h);
            if (!bytes.empty()) {
                // The stated length is held to the bytes really there: a 4-byte resource that
                // claims 10 characters gives 3.
                const size_t length = std::min<size_t>(bytes[0], bytes.size() - 1);
                text.assign(reinterpret_cast<const char*>(bytes.data() + 1), length);
            }
            SetStatus(true);
        }
    }
    ReturnTextResult(call, text);
    UpdateOKVariable();
}

void SetStringResourceCommand(CommandCall& call) {
    SetStatus(false);
    {
        // The limit of 255 lets the length fit in the single byte written in front of the text.
        const std::string text = TextArgument(call, 2, 255);
        std::vector<uint8_t> bytes(1 + text.size());
        bytes[0] = uint8_t(text.size());
        std::memcpy(bytes.data() + 1, text.data(), text.size());
        ResourceFileSelection scope(call, 3);
        WriteAndReport(scope, kStringType, IdArgument(call, 1), bytes);
    }
    UpdateOKVariable();
}

void GetResourceCommand(CommandCall& call) {
    SetStatus(false);
    uint32_t type = 0;
    if (CodeArgument(call, 1, &type)) {
        ResourceFileSelection scope(call, 4);
        if (Handle h = FindResource(scope, type, IdArgument(call, 2), true)) {
            HandleArgument blob(call, 3, kKindBlob);
            // Without a named variable for the blob nothing is stored, and OK stays cleared
            // although the resource was found.
            if (blob.Named()) {
                blob.Bytes() = ResourceBytes(h);
                if (!blob.Store())
                    ReportWithCode(kActionReadResource, mac::memFullErr);
                else
                    SetStatus(true);
            }
        }
    }
    UpdateOKVariable();
}

void SetResourceCommand(CommandCall& call) {
    SetStatus(false);
    uint32_t type = 0;
    if (CodeArgument(call, 1, &type)) {
        std::vector<uint8_t> bytes;
        {
            HandleArgument blob(call, 3, kKindBlob);
            bytes = std::move(blob.Bytes());
        }
        ResourceFileSelection scope(call, 4);
        WriteAndReport(scope, type, IdArgument(call, 2), bytes);
    }
    UpdateOKVariable();
}

void GetIndexedStringCommand(CommandCall& call) {
    SetStatus(false);
    std::string item;
    {
        ResourceFileSelection scope(call, 3);
        if (Handle h = FindResource(scope, kStringsType, IdArgument(call, 1), true)) {
            const std::vector<std::string> items = StringListItems(ResourceBytes(h));
            const int32_t index = GetLongParameter(call, 2);
            // The index counts from 1. With three items, 3 gives the last one, while 0 and 4 give
            // an empty text with OK cleared.
            if (index >= 1 && index <= int32_t(items.size())) {
                item = items[size_t(index - 1)];
                SetStatus(true);
            }
        }
    }
    ReturnTextResult(call, item);
    UpdateOKVariable();
}

void StringListToArrayCommand(CommandCall& call) {
    SetStatus(false);
    {
        ResourceFileSelection scope(call, 3);
        if (Handle h = FindResource(scope, kStringsType, IdArgument(call, 1), true)) {
            PutTexts(call, 2, StringListItems(ResourceBytes(h)));
            // PutTexts returns nothing, so the pending error is the only sign that the array was
            // not stored.
            if (PendingRuntimeError() == 0) SetStatus(true);
        }
    }
    UpdateOKVariable();
}

void ArrayToStringListCommand(CommandCall& call) {
    SetStatus(false);
    {
        std::vector<std::string> texts;
        // The item count is written as a signed 16-bit number, so an array of more than 32767
        // texts is refused before anything is written.
        if (ReadTextArrayArgument(call, 2, texts) && texts.size() <= size_t(INT16_MAX) && PendingRuntimeError() == 0) {
            // Builds the layout StringListItems reads: two bytes for the count, then a length byte
            // and the characters of each text.
            std::vector<uint8_t> bytes(2);
            const int16_t items = int16_t(texts.size());
            std::memcpy(bytes.data(), &items, 2);
            for (const std::string& t : texts) {
                bytes.push_back(uint8_t(t.size()));
                bytes.insert(bytes.end(), t.begin(), t.end());
            }
            ResourceFileSelection scope(call, 3);
            WriteAndReport(scope, kStringsType, IdArgument(call, 1), bytes);
        }
    }
    UpdateOKVariable();
}

// --- 513 to 516: names and attributes

void ResourcePropertiesCommand(CommandCall& call) {
    const int16_t command = call.commandNumber;
    const bool setting = command == kSetNameCommand || command == kSetAttributesCommand;
    SetStatus(false);
    uint32_t type = 0;
    std::string name;
    int32_t attributes = 0;
    if (CodeArgument(call, 1, &type)) {
        // When setting, argument 3 holds the new name or attributes, which moves the file argument
        // from 3 to 4.
        ResourceFileSelection scope(call, setting ? 4 : 3);
        if (Handle h = FindResource(scope, type, IdArgument(call, 2), false)) {
            // The status is set as soon as the resource is found, and for the setting commands it
            // is withdrawn again if the write fails.
            SetStatus(true);
            switch (command) {
                case kNameCommand: {
                    int16_t id = 0;
                    mac::ResType got = 0;
                    uint8_t pascal[256] = {};
                    mac::GetResourceInfo(h, &id, &got, pascal);
                    name.assign(reinterpret_cast<const char*>(pascal + 1), pascal[0]);
                    break;
                }
                case kAttributesCommand: attributes = mac::GetResourceAttributes(h); break;
                case kSetNameCommand: {
                    const std::string given = TextArgument(call, 3, 255);
                    uint8_t pascal[256];
                    pascal[0] = uint8_t(given.size());
                    std::memcpy(pascal + 1, given.data(), given.size());
                    int16_t id = 0;
                    mac::ResType got = 0;
                    uint8_t old[256] = {};
                    // Name and id are set together in one call, so the present id is read first
                    // and handed back unchanged; the old name is not used.
                    mac::GetResourceInfo(h, &id, &got, old);
                    mac::SetResourceInfo(h, id, pascal);
                    break;
                }
                // The command table brings only 513 to 516 here, so this case is the setting of
                // attributes.
                default: mac::SetResourceAttributes(h, int16_t(GetLongParameter(call, 3))); break;
            }
            if (setting) {
                mac::MarkResourceChanged(h);
                mac::WriteResourceData(h);
                if (const OSErr e = mac::ResError(); e != mac::noErr) {
                    SetStatus(false);
                    ReportWithCode(kActionWriteResource, e);
                }
            }
        }
    }
    // The result is returned even when no resource was found: an empty name here, or 0 for the
    // attributes.
    if (command == kNameCommand) ReturnTextResult(call, name);
    if (command == kAttributesCommand) ReturnLongResult(call, attributes);
    UpdateOKVariable();
}

// --- 538: the engine's command names

void EngineStringCommand(CommandCall& call) {
    uint8_t item[256] = {};
    // The clamp comes before the narrowing: 40000 asks for item 32767 and would otherwise turn
    // into -25536.
    GetResourceString(item, kEngineNamesList, int16_t(std::clamp(GetLongParameter(call, 1), 0, 32767)));
    ReturnTextResult(call, std::string_view(reinterpret_cast<const char*>(item + 1), item[0]));
    // The item buffer starts zeroed, so a length byte still 0 means there is no name to return,
    // and OK is cleared.
    PublishStatus(item[0] != 0);
}

// --- 564, 565: the picture library

void PictureLibraryListCommand(CommandCall& call) {
    std::vector<int32_t> ids;
    std::vector<std::string> names;
    for (const auto& [id, name] : PictureLibrary()) {
        ids.push_back(id);
        names.push_back(name);
    }
    PutNumbers(call, 1, ids);
    if (PendingRuntimeError() == 0) PutTexts(call, 2, names);
}

void LibraryPictureCommand(CommandCall& call) {
    SetStatus(false);
    const LangValue* a = CommandArgument(call, 1);
    int16_t id = -1;
    if (a && IsTextKind(a->Kind())) {
        // The limit keeps the text within the name buffer, and FindNamedPicture applies the same
        // limit again to what it is given.
        const std::string text = TextOfValue(*a, kPictureNameLimit);
        uint8_t name[256];
        name[0] = uint8_t(text.size());
        std::memcpy(name + 1, text.data(), text.size());
        id = FindNamedPicture(name);
    } else if (a) {
        id = int16_t(GetLongParameter(call, 1));
    }
    // For a name, -1 means no match. For a number it can be the id asked for, so a numeric
    // argument is looked up whatever its value.
    if (id != -1 || (a && !IsTextKind(a->Kind()))) {
        std::vector<uint8_t> picture = StructurePicture(id);
        if (!picture.empty()) StorePicture(call, 2, std::move(picture));
    }
    UpdateOKVariable();
}

}  // namespace

// --- the open list and the selection

void CreateOpenResourceFileList() {
    // Does nothing when a list exists, so files already listed are not forgotten.
    if (!OpenList()) OpenList().emplace();
}

void CloseOpenResourceFiles() {
    auto& list = OpenList();
    if (!list) return;
    // The entries are moved out and the list is dropped before any file is closed, so during the
    // closing no listed reference can be found that is already closed.
    const std::vector<ListedFile> files = std::move(*list);
    list.reset();
    for (const ListedFile& f : files) ReleaseListedFile(f);
}

bool IsListedResourceFile(int16_t reference, bool* alreadyOpen) {
    const ListedFile* f = FindListed(reference);
    // The caller's flag is written only for a listed file; otherwise it keeps its former value.
    if (f && alreadyOpen) *alreadyOpen = f->alreadyOpen;
    return f != nullptr;
}

int32_t ListedResourceFileCount() { return OpenList() ? int32_t(OpenList()->size()) : 0; }

int16_t OpenCommandResourceFile(const std::string& path, bool create, OSErr* error) {
    *error = mac::noErr;
    // Opening a resource file makes it the current one, so the former file is remembered and
    // restored below. Commands then reach the new file through a selection.
    const int16_t remembered = mac::CurResFile();
    if (create) {
        mac::CreateResourceFile(path);
        OSErr e = mac::ResError();
        // A document already at the path is deleted and creation is tried once more, so creating
        // replaces it. If the deletion fails, its error is returned and nothing is opened.
        if (e == mac::dupFNErr) {
            e = DeleteDocumentFile(path);
            if (e == mac::noErr) {
                mac::CreateResourceFile(path);
                e = mac::ResError();
            }
        }
        if (e != mac::noErr) {
            *error = e;
            return mac::kNoResFile;
        }
    }
    // This must be asked before the open, because afterwards the file would be found in any case.
    const bool alreadyOpen = mac::FindOpenResourceFile(path) != mac::kNoResFile;
    const int16_t reference = mac::OpenResourceFile(path);
    // The error is read before the former file is made current again, since that call may set an
    // error of its own.
    const OSErr e = mac::ResError();
    mac::UseResFile(remembered);
    // An unreadable map is passed on as eofErr, and a failure that left no code becomes ioErr, so
    // the caller does not get "no error" together with no file.
    if (reference == mac::kNoResFile) {
        // A file whose map or counts do not hold is damaged: nothing opens.
        *error = e == mac::mapReadErr ? mac::eofErr : e == mac::noErr ? mac::ioErr : e;
        return mac::kNoResFile;
    }
    // The list is made on demand, so an open works even if CreateOpenResourceFileList was not
    // called first.
    if (!OpenList()) OpenList().emplace();
    // A file stands in the list once however often it is opened, so a single close command ends
    // the commands' use of it.
    if (FindListed(reference)) {
        // Listed already: the open just made is not kept a second time.
        mac::CloseResourceFile(reference);
    } else {
        OpenList()->push_back({reference, alreadyOpen});
    }
    return reference;
}

// The current file is saved before anything can change it. A file argument that is a text, is 0 or
// names an unlisted file does not fail; it falls through to the default choice below.
ResourceFileSelection::ResourceFileSelection(const CommandCall& call, int32_t n) : fSaved(mac::CurResFile()) {
    if (const LangValue* a = CommandArgument(call, n); a && !IsTextKind(a->Kind())) {
        const int16_t reference = DocumentReferenceOfValue(*a);
        if (reference != 0 && FindListed(reference)) {
            mac::UseResFile(reference);
            fSingle = true;
            return;
        }
    }
    // The last file the commands opened, else the structure's resources.
    if (OpenList() && !OpenList()->empty()) {
        // The newest entry is at the back of the list, and closing it makes the one before it the
        // default. If neither default applies, the current file stays selected.
        mac::UseResFile(OpenList()->back().reference);
    } else if (opening::IsDatabaseOpen() && opening::StructureResFile() != mac::kNoResFile) {
        mac::UseResFile(opening::StructureResFile());
    }
}

// Runs on each way out of a command's block, early returns included, which is why commands have no
// restoring code of their own.
ResourceFileSelection::~ResourceFileSelection() { mac::UseResFile(fSaved); }

int16_t FindNamedPicture(const uint8_t* name) {
    uint8_t wanted[256];
    // The wanted name is cut to the limit before comparing, so a longer name can match on its
    // first characters.
    wanted[0] = std::min<uint8_t>(name[0], kPictureNameLimit);
    std::memcpy(wanted + 1, name + 1, wanted[0]);
    for (const auto& [id, entryName] : PictureLibrary()) {
        uint8_t candidate[256];
        candidate[0] = uint8_t(entryName.size());
        std::memcpy(candidate + 1, entryName.data(), entryName.size());
        // CompareNames decides what counts as equal, not a byte comparison. The first match in
        // library order wins.
        if (CompareNames(candidate, wanted) == 0) return id;
    }
    return -1;
}

std::span<const CommandBodyEntry> ResourceCommandBodies() {
    // The table is static because the returned span only points to it. Numbers 496 and 497 share
    // one body, as do 513 to 516; those bodies tell the commands apart by call.commandNumber, so a
    // new number put on them needs a case there.
    static constexpr CommandBodyEntry kBodies[] = {
        {496, OpenResourceFileCommand},   {497, OpenResourceFileCommand},  {498, CloseResourceFileCommand},
        {499, ResourceTypeListCommand},   {500, ResourceListCommand},      {501, DeleteResourceCommand},
        {502, GetPictureResourceCommand}, {503, SetPictureResourceCommand}, {504, GetTextResourceCommand},
        {505, SetTextResourceCommand},    {506, GetStringResourceCommand}, {507, SetStringResourceCommand},
        {508, GetResourceCommand},        {509, SetResourceCommand},       {510, GetIndexedStringCommand},
        {511, StringListToArrayCommand},  {512, ArrayToStringListCommand}, {513, ResourcePropertiesCommand},
        {514, ResourcePropertiesCommand}, {515, ResourcePropertiesCommand}, {516, ResourcePropertiesCommand},
        {517, GetIconResourceCommand},    {538, EngineStringCommand},      {564, PictureLibraryListCommand},
        {565, LibraryPictureCommand},
    };
    return kBodies;
}

}  // namespace lang
