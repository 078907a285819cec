// The runtime support routines (see RuntimeSupport.h).
#include "language/interpreter/RuntimeSupport.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/core/DataSegmentIO.h"
#include "engine/core/EngineUtilities.h"
#include "engine/core/ResourceStrings.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"
#include "toolbox/resources/KeyCodes.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/VFontList.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace lang {

namespace {

// Passed to the engineFolder hook by EnsurePreferencesFile; the default hook ignores it and
// answers "", so without a hook of the program's own no preferences file is made.
constexpr int16_t kPreferencesFolderKind = 5;
constexpr int16_t kApplicationNames = 2;
constexpr uint32_t kPreferencesType = mac::FourCharCode("pref");
constexpr uint32_t kEngineCreator = mac::FourCharCode("BAS5");
constexpr int16_t kApplicationFont = 1;

std::string RunningProgram() {
    char path[4096] = {};
    // readlink writes no terminating zero, so the string is built from the returned length; a
    // failure (-1) gives "".
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}
std::string NoPath() { return std::string(); }
std::string NoFolder(int16_t) { return std::string(); }
void NoPreparation(const std::string&) {}

// Doubles as the fallback for null entries in SetRuntimeSupportHooks, which is why the hooks are
// called without a null test.
constexpr RuntimeSupportHooks kDefaultSupportHooks{RunningProgram, NoPath, NoPath, NoFolder, NoPreparation};
RuntimeSupportHooks gSupportHooks = kDefaultSupportHooks;

// Answers remembered between calls until ResetRuntimeSupport puts the empty state back.
struct SupportState {
    bool preferencesKnown = false;
    std::string preferencesPath;
    bool defaultVolumeKnown = false;
    dev_t defaultVolume = 0;
    int32_t flushedVolumes = 0;
};

SupportState& State() {
    static SupportState state;
    return state;
}

// The signed code is kept as its 16-bit pattern: ioErr, -36, is stored as 65500.
void KeepResult(OSErr err) { SetLastToolboxError(uint16_t(err)); }

// The volume of an open descriptor is flushed once; false when it was
// flushed already.
bool FlushVolumeOf(int fd, std::vector<dev_t>& flushed) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return false;
    if (std::find(flushed.begin(), flushed.end(), st.st_dev) != flushed.end()) return false;
    // Entered before the sync, so a volume whose sync fails is still counted and is not tried
    // again in the same flush.
    flushed.push_back(st.st_dev);
    KeepResult(::syncfs(fd) == 0 ? mac::noErr : mac::ioErr);
    return true;
}

void FlushVolumeOfPath(const std::string& path, std::vector<dev_t>& flushed) {
    if (path.empty()) return;
    // Reading access is enough: the descriptor only identifies the volume and names it to syncfs.
    // A path that can not be opened is passed over, the last-error word unchanged.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    FlushVolumeOf(fd, flushed);
    ::close(fd);
}

}  // namespace

void SetFileNameExtension(uint8_t* name, const char* extension) {
    StripFileExtension(name);
    // Four more characters must fit the length byte: 251 + 4 = 255 is the most it holds.
    if (name[0] >= 252) return;
    // With 4 characters left after stripping, the "." goes to byte 5, the extension to bytes 6 to
    // 8, and the length becomes 8.
    name[name[0] + 1] = '.';
    std::memcpy(name + name[0] + 2, extension, 3);
    name[0] = uint8_t(name[0] + 4);
}

bool CheckFileWritable(const mac::FSSpec& fileSpec, bool useResourceName) {
    mac::FSSpec copy = fileSpec;
    if (useResourceName) {
        // The extension is added in a full-size buffer, so the longer name is measured before it
        // goes back into the spec's shorter field.
        uint8_t name[256] = {};
        std::memcpy(name, copy.name, size_t(copy.name[0]) + 1);
        SetFileNameExtension(name, "RSR");
        // A stem of 59 characters gives 63 and passes; one of 60 gives 64 and is refused.
        if (name[0] > 63) return KeepResult(mac::bdNamErr), true;
        std::memcpy(copy.name, name, size_t(name[0]) + 1);
    }
    int16_t ref = 0;
    OSErr err = mac::FSpOpenDF(copy, mac::fsRdWrPerm, &ref);
    if (err != mac::noErr) return KeepResult(err), true;
    int64_t length = 0;
    err = mac::GetEOF(ref, &length);
    // An empty file has no byte to rewrite: being opened for reading and writing is its whole
    // test.
    if (err == mac::noErr && length > 0) {
        uint8_t first = 0;
        int32_t count = 1;
        err = mac::SetFPos(ref, mac::fsFromStart, 0);
        if (err == mac::noErr) err = mac::FSRead(ref, &count, &first);
        // The read moved the mark to 1; without going back, the byte would be written over the
        // second one. Written at 0, it leaves the contents as they were.
        if (err == mac::noErr) err = mac::SetFPos(ref, mac::fsFromStart, 0);
        // FSRead returns the number of bytes read in count, so it is set again for the write.
        count = 1;
        if (err == mac::noErr) err = mac::FSWrite(ref, &count, &first);
    }
    const OSErr closed = mac::FSClose(ref);
    // An earlier error takes precedence; the close's own result is kept only when the rest
    // succeeded.
    KeepResult(err != mac::noErr ? err : closed);
    return err != mac::noErr || closed != mac::noErr;
}

bool CheckFileWritableInFolder(int32_t folderId, int16_t volume, bool useResourceName) {
    std::string folder;
    if (mac::GetDirectoryPath(volume, folderId, &folder) != mac::noErr) return true;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    mac::FSSpec fileSpec;
    if (mac::GetToolboxSpecFromPath(folder.c_str(), &fileSpec) != mac::noErr) return true;
    return CheckFileWritable(fileSpec, useResourceName);
}

void SetRuntimeSupportHooks(const RuntimeSupportHooks& hooks) {
    const RuntimeSupportHooks& d = kDefaultSupportHooks;
    // An entry left null goes back to the default, not to the hook set before, so a caller
    // changing one hook must pass the others again.
    gSupportHooks.applicationPath = hooks.applicationPath ? hooks.applicationPath : d.applicationPath;
    gSupportHooks.structurePath = hooks.structurePath ? hooks.structurePath : d.structurePath;
    gSupportHooks.logPath = hooks.logPath ? hooks.logPath : d.logPath;
    gSupportHooks.engineFolder = hooks.engineFolder ? hooks.engineFolder : d.engineFolder;
    gSupportHooks.preparePreferencesFile =
        hooks.preparePreferencesFile ? hooks.preparePreferencesFile : d.preparePreferencesFile;
}
const RuntimeSupportHooks& GetRuntimeSupportHooks() { return gSupportHooks; }
const RuntimeSupportHooks& DefaultRuntimeSupportHooks() { return kDefaultSupportHooks; }

// Also forgets the preferences path and the default volume, so the next calls look them up afresh.
void ResetRuntimeSupport() {
    gSupportHooks = kDefaultSupportHooks;
    State() = SupportState{};
}

void FlushDatabaseVolumes() {
    SupportState& state = State();
    // The current directory's volume is looked up once; a failed stat leaves 0 and is not repeated
    // before a reset.
    if (!state.defaultVolumeKnown) {
        struct stat st {};
        if (::stat(".", &st) == 0) state.defaultVolume = st.st_dev;
        state.defaultVolumeKnown = true;
    }
    // Shared by the calls below, so each volume is synced once: application on A, structure and
    // log on B gives two syncs, and a default volume A adds none.
    std::vector<dev_t> flushed;
    FlushVolumeOfPath(gSupportHooks.applicationPath(), flushed);
    FlushVolumeOfPath(gSupportHooks.structurePath(), flushed);
    FlushVolumeOfPath(gSupportHooks.logPath(), flushed);
    // Segments not open or not writable are skipped. The descriptor belongs to the open segment,
    // so it is not closed here.
    for (const DataSegmentEntry& segment : TheDataFile().segments)
        if (segment.notWritable == 0 && segment.fileRef != 0)
            FlushVolumeOf(mac::GetRefNumHandle(segment.fileRef), flushed);
    if (std::find(flushed.begin(), flushed.end(), state.defaultVolume) == flushed.end()) {
        FlushVolumeOfPath(".", flushed);
    }
    state.flushedVolumes = int32_t(flushed.size());
}

int32_t LastFlushedVolumeCount() { return State().flushedVolumes; }

bool EnsurePreferencesFile() {
    SupportState& state = State();
    // Once known, the file is not looked for on disk again.
    if (state.preferencesKnown) return true;
    std::string folder = gSupportHooks.engineFolder(kPreferencesFolderKind);
    // The early failures leave the state untouched, so a later call tries again, for instance
    // after hooks are set.
    if (folder.empty()) return false;
    if (folder.back() != '/') folder.push_back('/');
    uint8_t name[256] = {};
    GetResourceString(name, kApplicationNames, 1);
    if (name[0] == 0) return false;
    SetFileNameExtension(name, "RSR");
    const std::string path = folder + std::string(reinterpret_cast<const char*>(name + 1), name[0]);
    struct stat st {};
    // Only a missing file is created, typed and handed to the preparation hook; an existing one is
    // left alone.
    if (::stat(path.c_str(), &st) != 0) {
        mac::CreateResourceFile(path);
        bool written = false;
        mac::SetFileTypeAndCreator(path.c_str(), kPreferencesType, kEngineCreator, &written);
        gSupportHooks.preparePreferencesFile(path);
    }
    state.preferencesPath = path;
    state.preferencesKnown = true;
    return true;
}

// Empty until EnsurePreferencesFile has succeeded. The reference is to the shared state, so a
// reset empties it for whoever holds it.
const std::string& PreferencesFilePath() { return State().preferencesPath; }

// Clearing the variable makes a second call on it do nothing.
void DisposeHandleAndZero(Handle* h) {
    if (h == nullptr) return;
    if (*h != 0) mac::DisposeHandle(*h);
    *h = 0;
}

// A font whose name comes back empty counts as unknown and is replaced by the application font.
int16_t FontNumberOrDefault(int16_t font) {
    VText name;
    GetFontName(font, name);
    return name.GetLength() == 0 ? kApplicationFont : font;
}

uint8_t ColorSpecKind(const ColorSpec& colour) { return colour.kind; }
void SetColorSpecKind(ColorSpec& colour, uint8_t kind) { colour.kind = kind; }
// Kind 1 counts as set, with all components 0; the unset record has kind 255 and the same bytes as
// a default-constructed ColorSpec.
ColorSpec DefaultColorSpec() { return ColorSpec{1, 0, 0, 0}; }
ColorSpec UnsetColorSpec() { return ColorSpec{255, 1, 2, 3}; }

void SetColorSpecFromColor(ColorSpec& colour, uint32_t color) {
    if (color == 0xFFFFFFFF) {
        colour.red = 1;
        colour.green = 2;
        colour.blue = 3;
        return;
    }
    // 0x00102030 gives red 0x30, green 0x20 and blue 0x10.
    SplitColorRef(color, &colour.red, &colour.green, &colour.blue);
}

// The kind stays 0, a colour by value, so IsColorSpecSet answers 0 for it.
ColorSpec StandardColorSpec10() {
    ColorSpec colour{0, 0, 0, 0};
    SetColorSpecFromColor(colour, GetStandardColor(10));
    return colour;
}

int16_t IsColorSpecSet(const ColorSpec& colour) { return colour.kind >= 1 && colour.kind <= 4 ? 1 : 0; }
// True is -1 here but 1 in IsColorSpecSet: test either for non-zero, not against one value.
int16_t IsColorSpecKind4(const ColorSpec& colour) { return colour.kind == 4 ? -1 : 0; }

bool ColorSpecsEqual(const ColorSpec& a, const ColorSpec& b) {
    return a.kind == b.kind && a.red == b.red && a.green == b.green && a.blue == b.blue;
}

// Writes kColorSetSize records, so set must have room for all six.
void MakeDefaultColorSet(ColorSpec* set) { std::fill(set, set + kColorSetSize, DefaultColorSpec()); }

ColorSpec* ColorSetEntry(ColorSpec* set, int32_t index) {
    return index >= 0 && index < kColorSetSize ? set + index : nullptr;
}

void ReplaceColorSetEntry(ColorSpec* set, int32_t index, uint32_t value) {
    // Entry 0 can be read through ColorSetEntry but is not replaced here; an index outside 1 to 5
    // is ignored.
    if (index < 1 || index >= kColorSetSize) return;
    // 0x01FF8000 gives kind 1, red 255, green 128, blue 0. Red comes before blue here, the reverse
    // of the platform value SetColorSpecFromColor takes.
    set[index] = ColorSpec{uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
}

}  // namespace lang
