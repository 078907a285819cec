// The standard dialogs for choosing a file to open, a name to save under and
// a folder. What they offer comes from a file-dialog filter; the dialogs
// themselves are the interface toolkit's, reached through a hook table it
// installs. Without one (no display, a server) a dialog answers cancel and
// the fact is logged, so nothing ever waits for a person.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class VString;
class VSystem;
class VFileDialogFilter;

// Flags of the dialog descriptions, as the toolkit interprets them.
inline constexpr uint32_t kOpenDialogFlags = 0xA01804;
inline constexpr uint32_t kOpenDialogFlagsExtraButton = 0xA81864;
inline constexpr uint32_t kDialogFlagMultipleSelection = 0x80200;
inline constexpr uint32_t kDialogFlagNoDereferenceLinks = 0x100000;
inline constexpr uint32_t kSaveDialogFlags = 0xA84806;
inline constexpr uint32_t kSaveDialogFlagsExtraButton = 0xA84866;
inline constexpr uint32_t kDialogFlagHook = 0x20;
inline constexpr uint32_t kFolderDialogFlags = 0x40;
// The child dialog holding the extra button, and the button.
inline constexpr int16_t kExtraButtonTemplateId = 6701;
inline constexpr int16_t kExtraButtonId = 6702;
// Limits of the dialog texts, in bytes.
inline constexpr int32_t kDialogFileNameBytes = 2048;
inline constexpr int32_t kDialogInitialFolderBytes = 1000;
inline constexpr int32_t kDialogTitleBytes = 256;

enum class FileDialogKind { kOpen, kSave, kFolder };

// What a dialog is to show; texts are UTF-8.
struct FileDialogRequest {
    FileDialogKind kind = FileDialogKind::kOpen;
    uint32_t owner = 0;     // the owner window
    uint32_t instance = 0;  // the module holding the extra button's template, or 0
    uint32_t flags = 0;
    int32_t structureSize = 76;  // the size the system's dialog structure takes
    // Pairs of a label with its patterns, then the patterns, each ending in
    // a NUL, and one more NUL after the last; empty for no filter.
    std::string filter;
    int16_t initialType = 0;  // 1-based index into the filter's pairs
    std::string fileName;
    std::string initialFolder;       // empty: the toolkit's choice
    std::string title;               // empty: the toolkit's own title
    std::string extraButtonCaption;  // empty: no extra button
    int16_t templateId = 0;
};

struct FileDialogAnswer {
    bool accepted = false;
    // Full paths of the chosen files (one for save and folder dialogs).
    std::vector<std::string> paths;
    int16_t typeIndex = 0;  // 1-based index of the type chosen
    bool extraButtonPressed = false;
};

struct FileDialogHooks {
    // Shows the dialog and waits for it; false when it could not be shown.
    bool (*runDialog)(const FileDialogRequest& request, FileDialogAnswer& answer) = nullptr;
};

// Installs a table (a copy is kept); a default-constructed one uninstalls.
void SetFileDialogHooks(const FileDialogHooks& hooks);
const FileDialogHooks& GetFileDialogHooks();

// Runs a request through the installed hook; without one, or when the hook
// fails, the answer is a cancel, logged.
FileDialogAnswer RunFileDialogRequest(const FileDialogRequest& request);

// The engine's plain questions for one file: the prompt (a Pascal string)
// titles the dialog. The chosen path, or false when cancelled. The type is
// the one the caller will give a new file; files are offered whatever
// their type, since a file system need not keep one.
bool AskFileToSave(const uint8_t* prompt, uint32_t fileType, std::string* path);
bool AskFileToOpen(const uint8_t* prompt, uint32_t fileType, std::string* path);

// The filter text of a dialog: for each entry of the filter, the label,
// " (", the patterns joined by ";", ")", a NUL, the patterns and a NUL; one
// more NUL at the end. Save dialogs use only each entry's first kind.
std::string BuildDialogFilterString(const VFileDialogFilter& filter, bool save, const VSystem& system);

// What the save dialog does when its type changes: the chosen type becomes
// selection + 1 (selection is the 0-based item of the type box) and the name
// in the box takes the new type's extension in lower case.
void ApplySaveTypeChange(VFileDialogFilter& filter, int16_t selection, const VSystem& system, VString& fileNameBox);
