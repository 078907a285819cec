// What the print-to-document plug-in keeps between calls: the settings the
// application hands over at set-up (product name, default save folder),
// the print root read once from "<>ctPrintRootDirectoryPath", the ten
// printer slots with their output folders and names, the memory of
// previous default printers, and the texts and documents of the plug-in's
// resource file (version, copyright, stored documents, standard folders).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "plugins/support/PluginApi.h"

namespace papyrel {

inline constexpr int32_t kSlotCount = 10;
inline constexpr int32_t kStackDepth = 10;
// The longest folder a slot keeps: the kit's output path holds 255
// characters, name and extension included.
inline constexpr size_t kMaxFolderLength = 200;
inline constexpr size_t kMaxProductLength = 64;
inline constexpr const char* kInitialProductName = "TollanPYR";
inline constexpr const char* kRootVariable = "<>ctPrintRootDirectoryPath";

struct PluginState {
    bool initialised = false;
    bool msbFirst = false;
    std::string productName = kInitialProductName;
    std::string defaultSaveDirectory;
    std::optional<std::string> rootDirectory;
    std::array<std::string, kSlotCount> saveDirectories;
    std::array<std::string, kStackDepth> defaultPrinterStack;
    int16_t stackPosition = -1;
};

// The plug-in's one state, alive from -1 to -2.
PluginState& State();

void InitPlugin();
void DeinitPlugin();

// The set-up: the product name (checked: it becomes part of a queue name),
// the default save folder, and the root folder read once. False when the
// product name is unusable or the root folder cannot be read.
bool SetUpPrinters(const std::string& productName, const std::string& defaultSaveDirectory);
// Whether the root folder has been read, which the printer commands need.
bool IsSetUp();
bool Verify_ZULMA_FolderPathname(std::optional<std::string>* target, const char* variableName);

// A folder as a slot keeps it: ending with "/", "\" turned into "/"; empty
// when it is empty, too long or not absolute.
std::string NormalisedFolder(const std::string& folder);

std::string GetOEMPrinterDirectory(int32_t index);
bool SetOEMPrinterDirectory(int32_t index, const std::string& folder);
// "<digit>_<product>_PYR"; an index outside 0 to 9 takes the digit 0.
std::string GetOEMPrinterRootName(int32_t index);
bool IsSlot(int32_t index);

std::string GetPlugInVersion();
std::string GetPlugInCopyright();
std::string GetPrinterEngineName(int16_t item);
// Stored document n from 1; empty when there is no such document.
std::string GetStoredDocumentName(int32_t n);
std::string GetStandardDirectoryName(int32_t which);

void Entry_GetPlugInVersion(PA_PluginParameters params);
void Entry_GetPlugInCopyright(PA_PluginParameters params);
void Entry_SetUpPrinters(PA_PluginParameters params);
void Entry_GetOEMPrinterDirectory(PA_PluginParameters params);
void Entry_SetOEMPrinterDirectory(PA_PluginParameters params);
void Entry_GetOEMPrinterRootName(PA_PluginParameters params);
void Entry_GetStoredDocumentName(PA_PluginParameters params, int32_t n);
void Entry_GetStoredDocument(PA_PluginParameters params, int32_t n);
void Entry_GetStandardDirectoryName(PA_PluginParameters params);

// A text parameter as a string of at most limit characters; longer texts
// come back empty with *tooLong set, so that no cut text is used as a path
// or a name.
std::string TextParameter(PA_PluginParameters params, int16_t index, size_t limit, bool* tooLong = nullptr);

}  // namespace papyrel
