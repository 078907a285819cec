// The package's life cycle and shared helpers (see Package.h).
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/IconSelect.h"
#include "plugins/tonemap/TympArea.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugins/support/PluginToolbox.h"
#include "plugins/support/UtilityCommands.h"
#include "plugins/tonemap/Errors.h"
#include "plugins/tonemap/AudioArea.h"
#include "plugins/tonemap/AudioMenu.h"
#include "plugins/tonemap/DeviceBridge.h"
#include "plugins/tonemap/LeastForms.h"

namespace tonemap {

namespace package_detail {

constexpr const char* kNoShowAlert = "The selected pure tone icon will not be displayed. Check the 'Drawing' menu.";
constexpr const char* kNoIconAlert = "Select a pure tone icon before clicking on the graph.";
constexpr const char* kDisabledIconAlert = "The selected pure tone type is not valid for this type of audiogram.";
constexpr int32_t kResourceFolderKind = 4;
constexpr double kApplicationTypeWithQ7Folder = 4.0;

// The alert's tokens, made again at every initialisation.
void TokenizeInto(const char* message, char** tokens, int16_t* length) {
    const int32_t n = Tokenize_Alert(message, tokens);
    *length = int16_t(n > 0 && n <= INT16_MAX ? n : 0);
}

// The value an expression of the engine's language answers; its handles
// freed once read.
struct Evaluated {
    explicit Evaluated(const char* expression)
        : value(PA_ExecuteFunction(expression, int32_t(std::strlen(expression)))) {}
    ~Evaluated() { PA_ClearVariable(&value); }
    Evaluated(const Evaluated&) = delete;
    Evaluated& operator=(const Evaluated&) = delete;
    PA_Variable value;
};

bool EvaluateBoolean(const char* expression) { return PA_GetBooleanVariable(Evaluated(expression).value) != 0; }
double EvaluateReal(const char* expression) { return PA_GetRealVariable(Evaluated(expression).value); }

std::string EvaluateText(const char* expression) {
    Evaluated e(expression);
    const int32_t n = PA_GetTextVariable(e.value, nullptr);
    if (n <= 0) return {};
    std::string text(size_t(n), '\0');
    const int32_t read = PA_GetTextVariable(e.value, text.data());
    text.resize(size_t(read > 0 && read <= n ? read : 0));
    // A terminator the text switch adds is not part of the path.
    while (!text.empty() && text.back() == '\0') text.pop_back();
    return text;
}

// A folder buffer holds the path and its terminator; a path that does not
// fit leaves it empty rather than cut into another folder's name.
void StoreFolder(char* buffer, const std::string& path) {
    if (path.size() + 1 > size_t(kFolderBufferSize)) {
        buffer[0] = '\0';
        return;
    }
    std::memcpy(buffer, path.data(), path.size());
    buffer[path.size()] = '\0';
}

char* FolderBuffer(char*& buffer) {
    if (buffer == nullptr) buffer = static_cast<char*>(std::calloc(size_t(kFolderBufferSize), 1));
    return buffer;
}

// The application's folder: the file's path cut after its last separator,
// scanned from the last character back to the second; cut after the first
// character when none of those is one.
std::string ApplicationFolder(const std::string& file, char separator) {
    if (file.empty()) return file;
    for (size_t i = file.size() - 1; i >= 1; --i)
        if (file[i] == separator) return file.substr(0, i + 1);
    return file.substr(0, 1);
}

// The plug-in's resource folder from the engine's folder: the path cut
// after the first separator found going back from start, with the bundle's
// folders appended; unchanged without a separator.
std::string ResourceFolder(std::string path, int64_t start, char separator) {
    for (int64_t i = start; i >= 0; --i) {
        if (i >= int64_t(path.size()) || path[size_t(i)] != separator) continue;
        path.resize(size_t(i) + 1);
        for (const char* part : {"Plugins", "ZRN_Tonemap.bundle", "Contents", "Resources"}) {
            path += part;
            path += separator;
        }
        return path;
    }
    return path;
}

}  // namespace package_detail

TonemapPackage& Package() {
    static TonemapPackage package;
    return package;
}

void InitTonemapPackage() {
    using namespace package_detail;
    TonemapPackage& p = Package();
    BindHostStructure();
    p.gFirstPureTone_FldNum = p.fieldNum[kFirstPureTone_AUR_00125];
    p.gErrorDisplay_Status = 1;
    p.gTonemap_StandardClipRgnRect = PA_Rect{0, 0, 5000, 5000};
    ptoolbox::SetStandardClipRect(p.gTonemap_StandardClipRgnRect);
    TokenizeInto(kNoShowAlert, &p.gNoShowToken, &p.gNoShowToken_length);
    TokenizeInto(kNoIconAlert, &p.gNoIconToken, &p.gNoIconToken_length);
    TokenizeInto(kDisabledIconAlert, &p.gDisabledIconToken, &p.gDisabledIconToken_length);
    uint16_t word = 0;
    reinterpret_cast<uint8_t*>(&word)[0] = 1;
    p.gNumMSB_IsFirst = word > 2 ? 1 : 0;
    for (int16_t t = 0; t < kPureToneTypes; ++t) {
        const char* first = PureToneTypeFirstFieldName(t);
        int16_t number = 0;
        for (int16_t i = 0; i < kHostNames; ++i)
            if (std::strcmp(HostNameAt(i).name, first) == 0) {
                number = p.fieldNum[i];
                break;
            }
        p.gPureTone_Types_FirstFieldNums[t] = number;
        p.gPureToneGroupTypes_Contralateral[t] = ContralateralPureToneType(t);
    }
    InitializeSerialDeviceGlobalVars();
}

bool CompleteInitTonemapPackage() {
    using namespace package_detail;
    TonemapPackage& p = Package();
    if (p.gInitializationProcessIsComplete) return true;
    // This system's paths take "/" where the Windows build takes "\".
    const bool onMac = EvaluateBoolean("OnMac");
    const char separator = onMac ? ':' : '/';
    p.gDirectorySymbol[0] = separator;
    p.gDirectorySymbol[1] = '\0';
    p.gPlatformProperties_Platform = onMac ? kPlatformMac : kPlatformWindows;

    if (char* folder = FolderBuffer(p.gClarivox_ExecutableFolder))
        StoreFolder(folder, ApplicationFolder(EvaluateText("Application file"), separator));

    if (char* resources = FolderBuffer(p.gTonemap_ResourceFolder)) {
        char engine[256] = {};
        PA_GetQ7folder(engine, kResourceFolderKind, 0);
        std::string path = engine;
        int64_t start = int64_t(path.size()) - 1;
        if (EvaluateBoolean("Compiled Application")) {
            if (EvaluateReal("Application type") == kApplicationTypeWithQ7Folder) {
                path += "Q7";
                path += separator;
                start = int64_t(path.size()) - 1;
            } else {
                start = int64_t(path.size()) - 2;
            }
        }
        StoreFolder(resources, ResourceFolder(path, start, separator));
    }
    p.gInitializationProcessIsComplete = 1;
    return true;
}

void DeinitTonemapPackage() {
    TonemapPackage& p = Package();
    for (char** token : {&p.gNoShowToken, &p.gNoIconToken, &p.gDisabledIconToken}) {
        std::free(*token);
        *token = nullptr;
    }
    ReleaseSerialDeviceGlobalVars();
    AccumulatedErrorList_Erase();
    // Both folders go: the library is unloaded after -2, and a buffer kept
    // past it would be lost.
    for (char** folder : {&p.gTonemap_ResourceFolder, &p.gClarivox_ExecutableFolder}) {
        std::free(*folder);
        *folder = nullptr;
    }
    // Areas whose windows were never closed go with the package, their
    // bridge instances first.
    ReleaseLiveAudioAreas();
    ReleaseLiveTympAreas();
    ReleaseLiveIconSelectAreas();
    ReleaseLiveAudioMenus();
    ReleaseDeviceBridge();
}

bool dBValue_IsInNormalRange(int16_t level) { return level >= -20 && level <= 120; }
bool dBValue_IsIn_NR_Range(int16_t level) { return level < -20 && level != kEmptyLevel; }
bool dBValue_IsValid(int16_t level) {
    return dBValue_IsInNormalRange(level) || level == 300 || level == 400 || level == 500 || level == kEmptyLevel;
}

double Round_me(double x) {
    if (std::isnan(x)) return 0.0;
    const double shifted = x >= 0 ? x + 0.5 : x - 0.5;
    // Beyond a 32-bit integer the truncation saturates instead of overflowing.
    if (shifted >= 2147483648.0) return double(INT32_MAX);
    if (shifted <= -2147483649.0) return double(INT32_MIN);
    return double(int32_t(shifted));
}

double Sqrt_me(double x) { return x <= 0 ? 0.0 : std::sqrt(x); }

}  // namespace tonemap
