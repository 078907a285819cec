// The profile file reader and the process stack sizes of the shell, and
// their installation as the engine's shell hooks.
#include "server/ShellServices.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include <sys/mman.h>
#include <unistd.h>

#include "engine/core/ResourceValues.h"
#include "engine/process/ShellHooks.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/SystemLayer.h"

namespace shell {

namespace {

constexpr mac::ResType kStackSizeType = 0x5153544B;  // 'QSTK'
constexpr uint32_t kMinStackSize = 16384;
constexpr uint32_t kMaxStackSize = 256u * 1024 * 1024;
constexpr std::string_view kPreferencesFileName = "Q7 Preferences";
constexpr std::string_view kFallbackExtension = ".RSR";
constexpr std::size_t kFallbackNameLimit = 251;
constexpr int32_t kFirstTryLayerOption = 107;

std::string_view Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return s;
}

bool SameText(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Leading sign and digits, as the profile integer call reads them.
int32_t ParseInteger(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
    uint32_t value = 0;  // wraps like the 32-bit profile call
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        value = value * 10 + uint32_t(text[i] - '0');
    return int32_t(negative ? 0u - value : value);
}

// The value of the first line "key=value" of the section, trimmed.
bool FindProfileValue(const std::string& path, std::string_view section, std::string_view key, std::string* value) {
    std::ifstream file(path);
    if (!file) return false;
    std::string line;
    bool inSection = false;
    while (std::getline(file, line)) {
        std::string_view text = Trim(line);
        if (text.empty() || text.front() == ';' || text.front() == '#') continue;
        if (text.front() == '[') {
            const std::size_t close = text.find(']');
            inSection = close != std::string_view::npos && SameText(Trim(text.substr(1, close - 1)), section);
            continue;
        }
        if (!inSection) continue;
        const std::size_t equals = text.find('=');
        if (equals == std::string_view::npos) continue;
        if (SameText(Trim(text.substr(0, equals)), key)) {
            *value = std::string(Trim(text.substr(equals + 1)));
            return true;
        }
    }
    return false;
}

}  // namespace

int32_t ReadProfileInt(const std::string& path, std::string_view section, std::string_view key, int32_t defaultValue) {
    std::string value;
    return FindProfileValue(path, section, key, &value) ? ParseInteger(value) : defaultValue;
}

std::string ReadProfileText(const std::string& path, std::string_view section, std::string_view key) {
    std::string value;
    return FindProfileValue(path, section, key, &value) ? value : std::string();
}

std::string ServerProfilePath() {
    const char* folder = std::getenv("Q7_INI_DIR");
    if (!folder || !*folder) return ProgramFolderPath() + "/Q7.INI";
    std::string path(folder);
    if (path.back() != '/') path += '/';
    return path + "Q7.INI";
}

std::string ProgramFolderPath() {
    std::string program;
    if (!mac::GetApplicationPath(&program)) return ".";
    const std::size_t slash = program.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? std::string("/") : program.substr(0, slash);
}

std::string PreferencesFilePath() {
    const std::string profile = ServerProfilePath();
    const std::size_t slash = profile.rfind('/');
    std::string path = slash == std::string::npos ? std::string() : profile.substr(0, slash + 1);
    path.append(kPreferencesFileName);
    return path;
}

int16_t OpenResFileWithRsrFallback(std::string_view path) {
    // The layer's option 107 holds for the first try only.
    const int32_t option107 = mac::GetLayerOptionValue(0, kFirstTryLayerOption);
    mac::SetLayerOption(0, kFirstTryLayerOption, 1);
    const int16_t ref = mac::OpenResourceFile(path);
    mac::SetLayerOption(0, kFirstTryLayerOption, option107);
    if (ref != mac::kNoResFile) return ref;
    const std::size_t slash = path.rfind('/');
    const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
    std::string name(path.substr(nameStart));
    const std::size_t dot = name.rfind('.');
    if (dot != std::string::npos && name.size() - dot <= 4) name.erase(dot);
    if (name.size() <= kFallbackNameLimit) name += kFallbackExtension;
    return mac::OpenResourceFile(std::string(path.substr(0, nameStart)) + name);
}

int32_t GetServerProfileInt(const char* key, int32_t defaultValue) {
    if (!key) return defaultValue;
    return ReadProfileInt(ServerProfilePath(), "Q7_Server", key, defaultValue);
}

std::string GetServerProfileText(const char* key) {
    if (!key) return std::string();
    return ReadProfileText(ServerProfilePath(), "Q7_Server", key);
}

uint32_t GetProcessStackSize(int16_t id) {
    const Handle h = mac::GetResource(kStackSizeType, id);
    if (!h) return kDefaultProcessStackSize;
    const uint8_t* data = mac::HandleData(h);
    if (!data || mac::GetHandleSize(h) < 4) return kDefaultProcessStackSize;
    uint32_t size = 0;
    std::memcpy(&size, data, 4);  // machine order, as the resource converter delivers it
    if (size < kMinStackSize || size > kMaxStackSize) return kDefaultProcessStackSize;
    return size;
}

void* AllocateCacheMemory(size_t bytes, bool* locked) {
    *locked = false;
    void* memory = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (memory == MAP_FAILED) return nullptr;
    // Huge pages where the zone holds whole ones, advised before the lock:
    // a record read walks the address table, the record cache and the
    // zone's free lists at random, a handful of 4 KB pages a read, and in a
    // virtual machine each miss of the page-table cache costs a walk of two
    // tables. Advice only: the memory is as good without. Not the last
    // one, whose end block the zone writes at its opening: it would hold
    // 2 MB for those few bytes while the zone fills from its start.
    constexpr uintptr_t kHugePage = uintptr_t(2) << 20;
    const auto start = reinterpret_cast<uintptr_t>(memory);
    const uintptr_t first = (start + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t last = (start + bytes - 1) & ~(kHugePage - 1);
    if (last >= first) madvise(reinterpret_cast<void*>(last), start + bytes - last, MADV_NOHUGEPAGE);
    if (last > first) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
    // Locking is a bonus: beyond the process's lock limit the cache works
    // unlocked. Pages are locked as they are first touched, not all at once:
    // a locking that maps the whole zone in made a small database hold the
    // zone's full size from its opening on (100 MB where its data took 20).
    *locked = mlock2(memory, bytes, MLOCK_ONFAULT) == 0;
    return memory;
}

void FreeCacheMemory(void* memory, size_t bytes, bool locked) {
    if (!memory) return;
    if (locked) munlock(memory, bytes);
    munmap(memory, bytes);
}

int32_t SystemPageSize() {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 && page <= 0x40000000 ? int32_t(page) : 4096;
}

int64_t PhysicalMemorySize() {
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long page = sysconf(_SC_PAGESIZE);
    return pages > 0 && page > 0 ? int64_t(pages) * int64_t(page) : 0;
}

void InstallShellHooks() {
    ShellHooks hooks;
    hooks.readServerProfileInt = GetServerProfileInt;
    hooks.getProcessStackSize = GetProcessStackSize;
    hooks.allocateCacheMemory = AllocateCacheMemory;
    hooks.freeCacheMemory = FreeCacheMemory;
    hooks.systemPageSize = SystemPageSize;
    hooks.physicalMemorySize = PhysicalMemorySize;
    SetShellHooks(hooks);
    SetPrefsFile(PreferencesFilePath(), OpenResFileWithRsrFallback);
}

}  // namespace shell
