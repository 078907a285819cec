// The plug-in's state, the set-up, the printer slots and the resource
// texts and documents (see Settings.h).
#include "plugins/papyrel/Settings.h"

#include <cstring>
#include <vector>

#include "plugins/support/PluginToolbox.h"
#include "plugins/support/PluginTypes.h"

namespace papyrel {

namespace {

constexpr uint32_t kVersionType = 0x76657273;         // 'vers'
constexpr uint32_t kStringListType = 0x53545223;      // 'STR#'
constexpr uint32_t kStoredDocumentType = 0x78706474;  // 'xpdt'
constexpr const char* kVersionName = "TollanPapyrelVers";
constexpr size_t kShortVersionAt = 6;
constexpr int16_t kCopyrightList = 20015;
constexpr int16_t kEngineNameList = 20011;
constexpr const char* kRootNameSuffix = "_PYR";

std::vector<uint8_t> TakeBytes(PA_Handle h) {
    std::vector<uint8_t> bytes;
    if (h == 0) return bytes;
    const int32_t size = PA_GetHandleSize(h);
    if (const char* at = PA_LockHandle(h); at != nullptr && size > 0) bytes.assign(at, at + size);
    PA_UnlockHandle(h);
    PA_DisposeHandle(h);
    return bytes;
}

// Item n (from 1) of a string list as the file keeps it: a big-endian count,
// then Pascal strings.
std::string ListItem(const std::vector<uint8_t>& list, int16_t n) {
    if (list.size() < 2 || n < 1) return {};
    const int32_t count = int32_t(list[0]) << 8 | list[1];
    size_t p = 2;
    for (int32_t i = 1; i <= count && p < list.size(); ++i) {
        const size_t length = list[p];
        if (p + 1 + length > list.size()) return {};
        if (i == n) return std::string(reinterpret_cast<const char*>(&list[p + 1]), length);
        p += 1 + length;
    }
    return {};
}

// A product name becomes part of a queue name of the spooler: only letters,
// digits, "-" and "." pass, so it can neither break the name nor carry
// an option.
bool IsUsableProductName(const std::string& name) {
    if (name.size() > kMaxProductLength) return false;
    for (const char c : name) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.';
        if (!ok) return false;
    }
    return true;
}

}  // namespace

PluginState& State() {
    static PluginState state;
    return state;
}

void InitPlugin() {
    PluginState& s = State();
    // A 16-bit number whose first byte in memory is 1 reads above 2 only
    // when the most significant byte comes first.
    const uint8_t bytes[2] = {1, 0};
    uint16_t word = 0;
    std::memcpy(&word, bytes, 2);
    s = PluginState{};
    s.msbFirst = word > 2;
    s.initialised = true;
}

void DeinitPlugin() {
    PluginState& s = State();
    if (!s.initialised) return;
    s = PluginState{};
}

bool Verify_ZULMA_FolderPathname(std::optional<std::string>* target, const char* variableName) {
    if (target->has_value()) return true;
    PA_Variable value = PA_GetVariable(variableName);
    const bool failed = PA_GetLastError() != 0 || PA_GetVariableKind(value) != q7plugin::eVK_Text;
    std::string text;
    if (!failed) {
        // A text value holds at most 32,767 characters (a 16-bit length).
        std::vector<char> buffer(size_t(INT16_MAX) + 2, '\0');
        const int32_t got = PA_GetTextVariable(value, buffer.data());
        if (got > 0 && got <= INT16_MAX + 1) text.assign(buffer.data(), size_t(got));
        while (!text.empty() && text.back() == '\0') text.pop_back();
    }
    PA_ClearVariable(&value);
    if (failed) return false;
    *target = text;
    return true;
}

bool SetUpPrinters(const std::string& productName, const std::string& defaultSaveDirectory) {
    PluginState& s = State();
    if (!s.initialised || !IsUsableProductName(productName)) return false;
    s.productName = productName.empty() ? kInitialProductName : productName;
    s.defaultSaveDirectory = NormalisedFolder(defaultSaveDirectory);
    return Verify_ZULMA_FolderPathname(&s.rootDirectory, kRootVariable);
}

bool IsSetUp() { return State().initialised && State().rootDirectory.has_value(); }

bool IsSlot(int32_t index) { return index >= 0 && index < kSlotCount; }

std::string NormalisedFolder(const std::string& folder) {
    if (folder.empty() || folder.size() >= kMaxFolderLength) return {};
    std::string f = folder;
    for (char& c : f)
        if (c == '\\') c = '/';
    if (f.front() != '/' || f.find('\0') != std::string::npos) return {};
    if (f.back() != '/') f.push_back('/');
    return f;
}

std::string GetOEMPrinterDirectory(int32_t index) {
    return IsSlot(index) ? State().saveDirectories[size_t(index)] : "";
}

bool SetOEMPrinterDirectory(int32_t index, const std::string& folder) {
    const std::string normalised = NormalisedFolder(folder);
    if (normalised.empty() || !IsSlot(index)) return false;
    State().saveDirectories[size_t(index)] = normalised;
    return true;
}

std::string GetOEMPrinterRootName(int32_t index) {
    const char digit = char('0' + (IsSlot(index) ? index : 0));
    return std::string(1, digit) + "_" + State().productName + kRootNameSuffix;
}

std::string GetPlugInVersion() {
    const std::vector<uint8_t> vers = TakeBytes(ptoolbox::GetNamedResource(kVersionType, kVersionName));
    if (vers.size() <= kShortVersionAt) return {};
    const size_t n = vers[kShortVersionAt];
    if (kShortVersionAt + 1 + n > vers.size()) return {};
    return std::string(reinterpret_cast<const char*>(&vers[kShortVersionAt + 1]), n);
}

std::string GetPlugInCopyright() {
    const std::vector<uint8_t> list = TakeBytes(ptoolbox::GetResource(kStringListType, kCopyrightList));
    return ListItem(list, 1) + ", " + ListItem(list, 2) + ". " + ListItem(list, 3) + ".";
}

std::string GetPrinterEngineName(int16_t item) {
    return ListItem(TakeBytes(ptoolbox::GetResource(kStringListType, kEngineNameList)), item);
}

std::string GetStoredDocumentName(int32_t n) {
    if (n < 1 || n > ptoolbox::CountResources(kStoredDocumentType)) return {};
    std::string name;
    const PA_Handle h = ptoolbox::GetIndexedResource(kStoredDocumentType, n, &name);
    if (h != 0) PA_DisposeHandle(h);
    return name;
}

std::string GetStandardDirectoryName(int32_t which) {
    switch (which) {
        case 1: return "PrintDoc";
        case 2: return "BIN";
        case 3: return "Spool";
        default: return {};
    }
}

std::string TextParameter(PA_PluginParameters params, int16_t index, size_t limit, bool* tooLong) {
    if (tooLong) *tooLong = false;
    const int32_t n = PA_GetTextParameter(params, index, nullptr);
    if (n < 1) return {};
    std::string text(size_t(n), '\0');
    const int32_t got = PA_GetTextParameter(params, index, text.data());
    text.resize(got > 0 && got <= n ? size_t(got) : 0);
    while (!text.empty() && text.back() == '\0') text.pop_back();
    if (text.size() > limit) {
        if (tooLong) *tooLong = true;
        return {};
    }
    return text;
}

// ---- commands -------------------------------------------------------------------

namespace {
// Long enough for any folder or name the commands keep; a longer text
// is refused rather than cut.
constexpr size_t kMaxTextParameter = 1024;
}  // namespace

void Entry_GetPlugInVersion(PA_PluginParameters params) { PA_ReturnString(params, GetPlugInVersion().c_str()); }

void Entry_GetPlugInCopyright(PA_PluginParameters params) {
    const std::string text = GetPlugInCopyright();
    PA_ReturnText(params, text.data(), int32_t(text.size()));
}

void Entry_SetUpPrinters(PA_PluginParameters params) {
    bool productTooLong = false;
    const std::string product = TextParameter(params, 1, kMaxProductLength, &productTooLong);
    const std::string folder = TextParameter(params, 2, kMaxTextParameter);
    PA_ReturnLong(params, !productTooLong && SetUpPrinters(product, folder) ? 1 : 0);
}

void Entry_GetOEMPrinterDirectory(PA_PluginParameters params) {
    const std::string folder = IsSetUp() ? GetOEMPrinterDirectory(PA_GetLongParameter(params, 1)) : "";
    PA_ReturnText(params, folder.data(), int32_t(folder.size()));
}

void Entry_SetOEMPrinterDirectory(PA_PluginParameters params) {
    const int32_t index = PA_GetLongParameter(params, 1);
    const std::string folder = TextParameter(params, 2, kMaxTextParameter);
    PA_ReturnLong(params, IsSetUp() && !folder.empty() && SetOEMPrinterDirectory(index, folder) ? 1 : 0);
}

void Entry_GetOEMPrinterRootName(PA_PluginParameters params) {
    const std::string name = IsSetUp() ? GetOEMPrinterRootName(PA_GetLongParameter(params, 1)) : "";
    PA_ReturnText(params, name.data(), int32_t(name.size()));
}

void Entry_GetStoredDocumentName(PA_PluginParameters params, int32_t n) {
    PA_ReturnString(params, GetStoredDocumentName(n).c_str());
}

void Entry_GetStoredDocument(PA_PluginParameters params, int32_t n) {
    std::vector<uint8_t> data;
    if (n >= 1 && n <= ptoolbox::CountResources(kStoredDocumentType)) {
        std::string name;
        data = TakeBytes(ptoolbox::GetIndexedResource(kStoredDocumentType, n, &name));
    }
    PA_ReturnBlob(params, data.data(), int32_t(data.size()));
}

void Entry_GetStandardDirectoryName(PA_PluginParameters params) {
    const std::string name = GetStandardDirectoryName(PA_GetLongParameter(params, 1));
    PA_ReturnText(params, name.data(), int32_t(name.size()));
}

}  // namespace papyrel
