// The resource cache and its catalog request (see ResourceCache.h).
#include "server/ResourceCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <string_view>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <unordered_map>
#include <unordered_set>

#include "database/datafile/OpenDataFile.h"
#include "database/open/EngineFolderRef.h"
#include "database/opening/OpenDatabase.h"
#include "engine/process/Scheduler.h"
#include "platform/toolbox/Calendar.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/SystemLayer.h"
#include "server/ArgumentReader.h"
#include "server/ClientTable.h"
#include "server/DatabaseServices.h"
#include "server/ReplyPath.h"
#include "toolbox/files/VPath.h"
#include "toolbox/streams/archive/VFileFolderStream.h"
#include "xml/ClientServerCache.h"

namespace clientserver::resourcecache {

namespace {

// Engine folder kinds: the structure's and the program's folders, the
// "Plugins" folders and their caches.
constexpr int16_t kEngineStructureFolder = 3;
constexpr int16_t kEngineStructurePlugins = 18;
constexpr int16_t kEngineStructurePluginsCache = 20;
constexpr int16_t kEngineApplicationPlugins = 21;
constexpr int16_t kEngineApplicationPluginsCache = 23;

// Listing kinds of the catalog.
constexpr int16_t kListPlatformPlugins = 0;
constexpr int16_t kListApplicationPlugins = 3;
constexpr int16_t kListClientUpgrade = 4;
constexpr int16_t kListStructurePlugins = 5;
constexpr int16_t kListStructurePluginsCache = 6;
constexpr int16_t kListApplicationPluginsCache = 7;
constexpr int16_t kListStructureFolder = 8;
constexpr int16_t kListStructureFolderCache = 9;

constexpr uint32_t kMacPlatformType = 0x4D513758;      // 'MQ7X'
constexpr uint32_t kWindowsPlatformType = 0x57513758;  // 'WQ7X'
constexpr uint32_t kEntryTrailer = 0xFFFFFFFFu;

// Extensions of the database's files wherever they lie in the structure's
// folder: structure, data, data segments, data resources, redo file, log
// file, backups and log backups.
constexpr const char* kDatabaseExtensions[] = {".q7b", ".q7d", ".q7s", ".q7r", ".q7w", ".q7l", ".qbk", ".qbl"};
constexpr const char* kSecretFiles[] = {"cert.pem", "key.pem"};

std::string Lower(std::string s) {
    for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool EndsWith(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

bool SameTextNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::string Stem(const std::string& name) {
    const size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string BaseName(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string RealPath(const std::string& path) {
    if (path.empty()) return {};
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
    return real ? std::string(real.get()) : std::string();
}

bool IsInside(const std::string& path, const std::string& root) {
    if (path.empty() || root.empty()) return false;
    if (path == root) return true;
    const std::string prefix = root == "/" ? root : root + "/";
    return path.compare(0, prefix.size(), prefix) == 0;
}

// A plain name of a folder entry (no '/', not "." or "..").
bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// Names compare with every '\' removed.
std::string ListKey(const std::string& name) {
    std::string key;
    key.reserve(name.size());
    for (char c : name)
        if (c != '\\') key.push_back(c);
    return key;
}

int64_t Nanoseconds(const struct timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; }

// A folder open for reading its entries; closed with the object.
class FolderEntries {
public:
    explicit FolderEntries(const std::string& path)
        : fFd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
        if (fFd >= 0) {
            fDir = ::fdopendir(fFd);
            if (fDir == nullptr) ::close(fFd);
        }
    }
    ~FolderEntries() {
        if (fDir != nullptr) ::closedir(fDir);
    }
    FolderEntries(const FolderEntries&) = delete;
    FolderEntries& operator=(const FolderEntries&) = delete;
    bool Ok() const { return fDir != nullptr; }
    int Fd() const { return fFd; }
    // The next plain name; false at the end.
    bool Next(std::string* name) {
        while (fDir != nullptr) {
            const dirent* e = ::readdir(fDir);
            if (e == nullptr) return false;
            *name = e->d_name;
            if (IsPlainName(*name)) return true;
        }
        return false;
    }

private:
    int fFd = -1;
    DIR* fDir = nullptr;
};

// The folder's sums: modification and change dates (nanoseconds), sizes
// and the count of what lies below it, links not followed.
struct FolderSums {
    int64_t modified = 0, changed = 0, size = 0, count = 0;
    // A database file, key or certificate lies below: the folder is not
    // packed.
    bool holdsOwnFiles = false;
};

void SumFolder(int parentFd, const std::string& name, FolderSums* sums, void (*yield)(), int depth) {
    constexpr int kDeepestFolder = 64;
    if (depth > kDeepestFolder) return;
    const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    std::vector<std::string> folders;
    while (const dirent* e = ::readdir(dir)) {
        const std::string entry = e->d_name;
        if (!IsPlainName(entry)) continue;
        if (IsDatabaseOwnName(entry, {})) sums->holdsOwnFiles = true;
        struct stat st {};
        if (::fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            folders.push_back(entry);
            continue;
        }
        sums->modified += Nanoseconds(st.st_mtim);
        sums->changed += Nanoseconds(st.st_ctim);
        sums->size += st.st_size;
        ++sums->count;
        if (yield) yield();
    }
    for (const std::string& folder : folders) SumFolder(fd, folder, sums, yield, depth + 1);
    ::closedir(dir);
}

// Numbers after their letters, as one text.
std::string StampText(std::initializer_list<std::pair<char, int64_t>> parts) {
    char buffer[128];
    char* at = buffer;
    for (const auto& [letter, value] : parts) {
        if (at != buffer) *at++ = ' ';
        *at++ = letter;
        at = std::to_chars(at, buffer + sizeof buffer, value).ptr;
    }
    return std::string(buffer, size_t(at - buffer));
}

std::string FileStamp(const struct stat& st) {
    return StampText({{'m', Nanoseconds(st.st_mtim)}, {'c', Nanoseconds(st.st_ctim)}, {'s', int64_t(st.st_size)}});
}

std::string FolderStamp(const FolderSums& s) {
    return StampText({{'m', s.modified}, {'c', s.changed}, {'s', s.size}, {'n', s.count}});
}

// An item of the source.
struct SourceItem {
    std::string key;  // its name without '\'
    std::string name;
    bool folder = false;
    std::string stamp;
};

// The source's items in the order of their keys, and where each key is.
struct SourceItems {
    std::vector<SourceItem> items;
    std::unordered_map<std::string_view, size_t> byKey;
    const SourceItem* Find(const std::string& key) const {
        const auto at = byKey.find(key);
        return at == byKey.end() ? nullptr : &items[at->second];
    }
};

// Every item of the source: its files and sub-folders, without the cache
// folder, links and (in the structure's folder) the database's files.
bool ReadSourceItems(const CacheFolders& f, SourceItems* out) {
    FolderEntries entries(f.source);
    if (!entries.Ok()) return false;
    const std::string cacheName = BaseName(f.cache);
    std::string name;
    while (entries.Next(&name)) {
        if (name == cacheName) continue;
        if (IsDatabaseOwnName(name, f.structureFolder ? f.ownNames : std::vector<std::string>())) continue;
        struct stat st {};
        if (::fstatat(entries.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        SourceItem item;
        if (S_ISDIR(st.st_mode)) {
            FolderSums sums;
            SumFolder(entries.Fd(), name, &sums, f.yield, 1);
            if (sums.holdsOwnFiles) continue;
            item.folder = true;
            item.stamp = FolderStamp(sums);
        } else if (S_ISREG(st.st_mode)) {
            item.stamp = FileStamp(st);
        } else {
            continue;  // links and special files are never packed
        }
        if (f.yield) f.yield();
        item.key = ListKey(name);
        item.name = std::move(name);
        out->items.push_back(std::move(item));
    }
    std::sort(out->items.begin(), out->items.end(),
              [](const SourceItem& a, const SourceItem& b) { return a.key < b.key; });
    out->byKey.reserve(out->items.size());
    // Two names that differ by '\' alone are one item: the first is taken.
    for (size_t i = 0; i < out->items.size(); ++i) out->byKey.emplace(out->items[i].key, i);
    return true;
}

// The cache list as four parallel arrays.
struct CacheList {
    std::vector<std::string> archives, names, kinds, stamps;
    void Erase(size_t i) {
        archives.erase(archives.begin() + std::ptrdiff_t(i));
        names.erase(names.begin() + std::ptrdiff_t(i));
        kinds.erase(kinds.begin() + std::ptrdiff_t(i));
        stamps.erase(stamps.begin() + std::ptrdiff_t(i));
    }
    void Append(const std::string& archive, const SourceItem& item) {
        archives.push_back(archive);
        names.push_back(item.name);
        kinds.push_back(item.folder ? kFolderKind : kFileKind);
        stamps.push_back(item.stamp);
    }
};

VText PathText(const std::string& native) {
    VText text;
    NativeToPathText(native.c_str(), text);
    return text;
}

// The item's name, a running number and ".tmp": the first such name that
// neither the list nor the cache folder holds.
std::string NewArchiveName(const std::string& name, const std::unordered_set<std::string>& inUse, int cacheFd,
                           uint32_t* counter) {
    for (;;) {
        const std::string candidate = name + std::to_string(++*counter) + ".tmp";
        struct stat st {};
        if (inUse.count(candidate) == 0 && ::fstatat(cacheFd, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
            return candidate;
    }
}

// Packs the item into a new archive of the cache folder; false (and no
// archive left) when it could not be written.
bool PackItem(const CacheFolders& f, const SourceItem& item, const std::string& archive, int cacheFd) {
    VFileFolderStream packer;
    const std::string source = f.source + "/" + item.name;
    VText path = PathText(source);
    int16_t error = item.folder ? packer.AddFolder(path) : packer.AddFile(path);
    if (error == 0) error = packer.SetArchivePath(PathText(f.cache + "/" + archive));
    if (error == 0) error = packer.Pack();
    if (error == 0) {
        VText first;
        packer.GetFirstPath(first);
        char native[kMaxPathBytes + 1];
        // One archive file of that very name, or none at all.
        if (!PathTextToNative(first, native, sizeof native) || BaseName(native) != archive) error = -1;
    }
    if (error != 0) ::unlinkat(cacheFd, archive.c_str(), 0);
    return error == 0;
}

// Local seconds from 1 January 1904 of a file date; the offset from UTC is
// asked once per hour of dates (a folder's files mostly share a few).
uint32_t ToolboxSeconds(time_t t, std::unordered_map<int64_t, int64_t>* offsets) {
    constexpr int64_t kHour = 3600;
    const int64_t hour = int64_t(t) / kHour;
    auto known = offsets->find(hour);
    if (known == offsets->end()) {
        struct tm local {};
        if (::localtime_r(&t, &local) == nullptr) return 0;
        mac::DateTimeRecord d;
        d.year = int16_t(local.tm_year + 1900);
        d.month = int16_t(local.tm_mon + 1);
        d.day = int16_t(local.tm_mday);
        d.hour = int16_t(local.tm_hour);
        d.minute = int16_t(local.tm_min);
        d.second = int16_t(local.tm_sec);
        known = offsets->emplace(hour, mac::DateToSeconds(d) - int64_t(t)).first;
    }
    return uint32_t(int64_t(t) + known->second);
}

// One file of a catalog, with the values its entry states.
struct CatalogEntry {
    std::string name;
    std::string target;  // an alias's target, else empty
    uint32_t type = 0, creator = 0, modified = 0, size = 0;
};

// What a folder holds: every entry that is not a sub-folder, and the
// catalog's entries (files, and links to files of the same folder).
struct FolderFiles {
    std::unordered_set<std::string> names;
    std::vector<CatalogEntry> catalog;
};

// The identity of a file or folder: another inode, date or size is
// another version.
struct Identity {
    dev_t device = 0;
    ino_t inode = 0;
    int64_t size = 0, modified = 0, changed = 0;
    bool operator==(const Identity&) const = default;
};

Identity IdentityOf(const struct stat& st) {
    return {st.st_dev, st.st_ino, st.st_size, Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim)};
}

bool ReadFolderFiles(const std::string& folder, FolderFiles* out, Identity* identity) {
    const std::string real = RealPath(folder);
    FolderEntries dir(folder);
    struct stat self {};
    if (real.empty() || !dir.Ok() || ::fstat(dir.Fd(), &self) != 0) return false;
    *identity = IdentityOf(self);
    std::unordered_map<int64_t, int64_t> offsets;
    std::string name;
    while (dir.Next(&name)) {
        struct stat st {};
        if (::fstatat(dir.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
        out->names.insert(name);
        CatalogEntry e;
        e.name = name;
        std::string path = real + "/" + name;
        if (S_ISLNK(st.st_mode)) {
            // An alias is listed only when it leads to a file of this folder.
            const std::string target = RealPath(path);
            if (target.empty() || target.substr(0, target.rfind('/')) != real || ::stat(target.c_str(), &st) != 0)
                continue;
            e.target = BaseName(target);
            path = target;
        }
        if (!S_ISREG(st.st_mode)) continue;
        bool stored = false;
        mac::GetFileTypeAndCreator(path.c_str(), &e.type, &e.creator, &stored);
        e.modified = ToolboxSeconds(st.st_mtim.tv_sec, &offsets);
        e.size = uint32_t(std::min<int64_t>(st.st_size, UINT32_MAX));
        out->catalog.push_back(std::move(e));
    }
    std::sort(out->catalog.begin(), out->catalog.end(),
              [](const CatalogEntry& a, const CatalogEntry& b) { return a.name < b.name; });
    return true;
}

// What the server last read of a cache folder and its list, kept while
// neither changed, so that a request that finds nothing changed neither
// parses "Cache.xml" nor walks the cache folder again. The cache folder is
// the server's own: an archive is never rewritten in place, so its
// entries stand while the folder's inode and dates do.
struct CacheMemory {
    bool hasList = false;
    Identity listIdentity;
    CacheList list;
    std::unordered_set<std::string> listed;        // the archive names
    std::unordered_map<std::string, size_t> byKey;  // first element of each name
    bool hasFiles = false;
    Identity folderIdentity;
    FolderFiles files;
};
std::unordered_map<std::string, CacheMemory> gCacheMemory;

void IndexList(CacheMemory& m) {
    m.listed = std::unordered_set<std::string>(m.list.archives.begin(), m.list.archives.end());
    m.byKey.clear();
    for (size_t i = 0; i < m.list.names.size(); ++i) m.byKey.emplace(ListKey(m.list.names[i]), i);
}

// The folder's files, from memory while the folder is unchanged.
const FolderFiles* KnownFolderFiles(const std::string& folder) {
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    CacheMemory& m = gCacheMemory[folder];
    if (m.hasFiles && m.folderIdentity == IdentityOf(st)) return &m.files;
    m.files = FolderFiles();
    m.hasFiles = ReadFolderFiles(folder, &m.files, &m.folderIdentity);
    return m.hasFiles ? &m.files : nullptr;
}

}  // namespace

bool IsDatabaseOwnName(const std::string& name, const std::vector<std::string>& ownNames) {
    const std::string lower = Lower(name);
    for (const char* secret : kSecretFiles)
        if (lower == secret) return true;
    for (const char* extension : kDatabaseExtensions)
        if (EndsWith(lower, extension)) return true;
    // The structure's and data file's companions (their resource files,
    // whatever else carries their name).
    for (const std::string& own : ownNames) {
        if (own.empty()) continue;
        if (lower == Lower(own) || Lower(Stem(name)) == Lower(Stem(own))) return true;
    }
    return false;
}

SyncOutcome SyncCacheFolder(const CacheFolders& f) {
    SyncOutcome outcome;
    SourceItems source;
    if (!ReadSourceItems(f, &source)) return outcome;
    CacheMemory& m = gCacheMemory[f.cache];
    // The list, parsed again only when "Cache.xml" is another file.
    const std::string listPath = f.cache + "/" + xml::kCacheFileName;
    struct stat listStat {};
    const bool listExists = ::lstat(listPath.c_str(), &listStat) == 0;
    std::unique_ptr<xml::VClientServerCache> file;
    if (!m.hasList || !listExists || !(IdentityOf(listStat) == m.listIdentity)) {
        file = xml::OpenCacheFileIn(f.cache);
        if (!file) {
            gCacheMemory.erase(f.cache);
            return outcome;
        }
        m.list = CacheList();
        xml::ReadCacheList(*file, &m.list.archives, &m.list.names, &m.list.kinds, &m.list.stamps);
        IndexList(m);
        m.hasList = listExists;
        if (listExists) m.listIdentity = IdentityOf(listStat);
    }
    const FolderFiles* files = KnownFolderFiles(f.cache);
    FolderEntries cache(f.cache);
    if (files == nullptr || !cache.Ok()) {
        gCacheMemory.erase(f.cache);
        return outcome;
    }
    outcome.synchronised = true;
    CacheList& list = m.list;
    bool changed = false;        // the list
    bool folderChanged = false;  // only unlisted files went

    // Files of the cache folder that the list does not hold go.
    for (const std::string& entry : files->names) {
        if (SameTextNoCase(entry, xml::kCacheFileName)) continue;
        if (m.listed.count(entry) != 0) continue;
        if (::unlinkat(cache.Fd(), entry.c_str(), 0) == 0) ++outcome.removed;
        folderChanged = true;
    }

    // Elements whose item is gone (or is now of the other kind), whose
    // archive is missing or whose archive name could lead elsewhere go,
    // with their archive; the first element of a name is the one kept.
    bool erased = false;
    for (size_t i = list.archives.size(); i-- > 0;) {
        const std::string key = ListKey(list.names[i]);
        const SourceItem* item = source.Find(key);
        const bool archived = IsPlainName(list.archives[i]) && files->names.count(list.archives[i]) != 0 &&
                              !SameTextNoCase(list.archives[i], xml::kCacheFileName);
        const bool valid = archived && item != nullptr && item->folder == (list.kinds[i] == kFolderKind);
        if (valid && m.byKey.at(key) == i) continue;
        if (archived && std::count(list.archives.begin(), list.archives.end(), list.archives[i]) == 1 &&
            ::unlinkat(cache.Fd(), list.archives[i].c_str(), 0) == 0)
            ++outcome.removed;
        list.Erase(i);
        erased = changed = true;
    }
    if (erased) IndexList(m);

    // New and changed items are packed; unchanged ones are left alone.
    uint32_t counter = 0;
    for (size_t n = 0; n < source.items.size(); ++n) {
        const SourceItem& item = source.items[n];
        const std::string& key = item.key;
        if (source.byKey.at(key) != n) continue;
        const auto at = m.byKey.find(key);
        if (at != m.byKey.end() && list.stamps[at->second] == item.stamp) continue;
        const std::string archive = NewArchiveName(item.name, m.listed, cache.Fd(), &counter);
        if (!PackItem(f, item, archive, cache.Fd())) continue;  // tried again next time
        m.listed.insert(archive);
        ++outcome.packed;
        changed = true;
        if (at == m.byKey.end()) {
            list.Append(archive, item);
            m.byKey.emplace(key, list.archives.size() - 1);
            continue;
        }
        const size_t i = at->second;
        if (::unlinkat(cache.Fd(), list.archives[i].c_str(), 0) == 0) ++outcome.removed;
        list.archives[i] = archive;
        list.names[i] = item.name;
        list.stamps[i] = item.stamp;
    }

    if (!changed && !folderChanged) return outcome;
    if (changed && !file) file = xml::OpenCacheFileIn(f.cache);
    if (changed && file) {
        xml::WriteCacheList(*file, list.archives, list.names, list.kinds, list.stamps);
        outcome.saved = file->Save();
    }
    // Read again next time: the folder and the list are new.
    gCacheMemory.erase(f.cache);
    return outcome;
}

namespace {

std::string StructureFolderPath() { return RealPath(openfolders::EngineFolderPath(kEngineStructureFolder)); }

std::string ApplicationFolderPath() {
    std::string program;
    if (!mac::GetApplicationPath(&program)) return {};
    const size_t slash = program.rfind('/');
    return slash == std::string::npos ? std::string() : RealPath(program.substr(0, slash));
}

// The sub-folder name of folder, made when missing; empty when it cannot
// be made or is not a folder of its own (a link).
std::string CacheSubFolder(const std::string& folder) {
    const std::string path = folder + "/" + kCacheFolderName;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
        if (::mkdir(path.c_str(), 0700) != 0) return {};
        if (::lstat(path.c_str(), &st) != 0) return {};
    }
    return S_ISDIR(st.st_mode) ? path : std::string();
}

std::vector<std::string> DatabaseFileNames() {
    std::vector<std::string> names;
    const std::string structure = shell::OpenStructurePath();
    if (!structure.empty()) names.push_back(BaseName(structure));
    const std::string data = datafile::RememberedDataFilePath();
    if (!data.empty()) names.push_back(BaseName(data));
    return names;
}

void YieldToOthers() { Yield(); }

}  // namespace

bool ResolveCacheFolders(int16_t kind, CacheFolders* out) {
    std::string root, source;
    switch (kind) {
        case kStructurePluginsKind:
            root = StructureFolderPath();
            source = RealPath(openfolders::EngineFolderPath(kEngineStructurePlugins));
            break;
        case kApplicationPluginsKind:
            root = ApplicationFolderPath();
            source = RealPath(openfolders::EngineFolderPath(kEngineApplicationPlugins));
            break;
        case kStructureFolderKind:
            root = source = StructureFolderPath();
            out->structureFolder = true;
            out->ownNames = DatabaseFileNames();
            break;
        default: return false;
    }
    if (!IsInside(source, root)) return false;
    out->source = source;
    out->cache = CacheSubFolder(source);
    out->yield = YieldToOthers;
    return !out->cache.empty();
}

SyncOutcome SyncResourceCache(int16_t kind) {
    CacheFolders folders;
    if (!ResolveCacheFolders(kind, &folders)) return {};
    return SyncCacheFolder(folders);
}

namespace {

void PutLong(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + size_t(i)] = uint8_t(v >> (8 * i));
}

void PutPascal(std::vector<uint8_t>& out, size_t at, size_t slot, const std::string& text) {
    const size_t n = std::min(text.size(), slot - 1);
    out[at] = uint8_t(n);
    std::memcpy(out.data() + at + 1, text.data(), n);
}

// The folder a listing kind names; empty for none.
std::string ListedFolder(int16_t listing, uint32_t platformType) {
    const std::string structure = StructureFolderPath();
    const std::string application = ApplicationFolderPath();
    std::string folder, root = structure;
    switch (listing) {
        case kListPlatformPlugins:
        case kListStructurePlugins:
        case kListStructurePluginsCache:
            folder = RealPath(openfolders::EngineFolderPath(openfolders::EngineFolderKindOf(listing, platformType)));
            if (listing == kListPlatformPlugins && folder == structure) return {};
            break;
        case kListApplicationPlugins:
        case kListClientUpgrade:
        case kListApplicationPluginsCache:
            root = application;
            folder = RealPath(openfolders::EngineFolderPath(openfolders::EngineFolderKindOf(listing, platformType)));
            break;
        // The structure's own folder and its cache.
        case kListStructureFolder: folder = structure; break;
        case kListStructureFolderCache:
            if (!structure.empty()) folder = RealPath(structure + "/" + kCacheFolderName);
            break;
        default: return {};
    }
    return IsInside(folder, root) ? folder : std::string();
}

// The listing kind of a folder kind of the request.
int16_t ListingKindOf(int16_t kind) {
    switch (kind) {
        case kStructurePluginsKind: return kListStructurePluginsCache;
        case kApplicationPluginsKind: return kListApplicationPluginsCache;
        case kStructureFolderKind: return kListStructureFolderCache;
        default: return kind;
    }
}

// The flag of a synchronised kind among the server's.
uint8_t* SynchronisedFlag(int16_t kind) {
    uint8_t* flags = Server().cacheSynchronised;
    switch (kind) {
        case kStructurePluginsKind: return &flags[0];
        case kApplicationPluginsKind: return &flags[1];
        case kStructureFolderKind: return &flags[2];
        default: return nullptr;
    }
}

std::string PublishedName() {
    const std::string& name = opening::CurrentNetworkSettings().publicationName;
    return name.empty() ? std::string("Q7") : name;
}

}  // namespace

std::vector<uint8_t> BuildCatalog(const std::string& folder, bool macOnly, const std::string& publishedName,
                                  bool cacheFolder) {
    FolderFiles read;
    Identity identity;
    const FolderFiles* files = nullptr;
    if (!folder.empty() && cacheFolder) files = KnownFolderFiles(folder);
    if (!folder.empty() && !cacheFolder && ReadFolderFiles(folder, &read, &identity)) files = &read;
    std::vector<const CatalogEntry*> kept;
    if (files != nullptr) {
        for (const CatalogEntry& e : files->catalog)
            if (!macOnly || EndsWith(Lower(e.name), ".rsr")) kept.push_back(&e);
    }
    const size_t count = std::min<size_t>(kept.size(), INT16_MAX);
    std::vector<uint8_t> out(kCatalogHeaderSize + kCatalogEntrySize * count, 0);
    out[0] = uint8_t(count);
    out[1] = uint8_t(count >> 8);
    PutPascal(out, 2, kPublishedNameSlot, publishedName);
    for (size_t i = 0; i < count; ++i) {
        const CatalogEntry& e = *kept[i];
        const size_t at = kCatalogHeaderSize + kCatalogEntrySize * i;
        PutPascal(out, at, kEntryNameSlot, e.name);
        PutPascal(out, at + kEntryNameSlot, kEntryNameSlot, e.target);
        PutLong(out, at + 64, e.type);
        PutLong(out, at + 68, e.creator);
        PutLong(out, at + 72, e.modified);
        PutLong(out, at + 76, e.size);
        PutLong(out, at + 80, kEntryTrailer);
    }
    return out;
}

std::vector<uint8_t> CatalogReply(uint32_t request) {
    const int16_t kind = int16_t(request & kFolderKindMask);
    const uint32_t platformType = (request & kWindowsPlatformBit) != 0 ? kWindowsPlatformType : kMacPlatformType;
    if (uint8_t* flag = SynchronisedFlag(kind); flag != nullptr && *flag == 0) {
        SyncResourceCache(kind);
        // The structure's folder changes under the server: it is brought up
        // to date at every request.
        *flag = kind == kStructureFolderKind ? 0 : 1;
    }
    const int16_t listing = ListingKindOf(kind);
    const bool cacheFolder = listing == kListStructurePluginsCache || listing == kListApplicationPluginsCache ||
                             listing == kListStructureFolderCache;
    return BuildCatalog(ListedFolder(listing, platformType), platformType == kMacPlatformType, PublishedName(),
                        cacheFolder);
}

void ForgetCacheMemory() { gCacheMemory.clear(); }

void HandleGetCatalogInfo() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(4)) return SendReply(nullptr, 0, kShortRequestData);
    const std::vector<uint8_t> reply = CatalogReply(uint32_t(a.Long(0)));
    SendReply(reply.data(), int32_t(reply.size()), 0);
}

}  // namespace clientserver::resourcecache
