// The resource cache and its catalog request (see ResourceCache.h).
#include "server/ResourceCache.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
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

std::string FileStamp(const struct stat& st) {
    return "m" + std::to_string(Nanoseconds(st.st_mtim)) + " c" + std::to_string(Nanoseconds(st.st_ctim)) + " s" +
           std::to_string(st.st_size);
}

std::string FolderStamp(const FolderSums& s) {
    return "m" + std::to_string(s.modified) + " c" + std::to_string(s.changed) + " s" + std::to_string(s.size) +
           " n" + std::to_string(s.count);
}

// An item of the source folder.
struct SourceItem {
    std::string name;
    bool folder = false;
    std::string stamp;
};

// Every item of the source: its files and sub-folders, without the cache
// folder, links and (in the structure's folder) the database's files.
bool ReadSourceItems(const CacheFolders& f, std::unordered_map<std::string, SourceItem>* items,
                     std::vector<std::string>* order) {
    FolderEntries entries(f.source);
    if (!entries.Ok()) return false;
    const std::string cacheName = BaseName(f.cache);
    std::string name;
    while (entries.Next(&name)) {
        if (name == cacheName) continue;
        if (f.structureFolder && IsDatabaseOwnName(name, f.ownNames)) continue;
        struct stat st {};
        if (::fstatat(entries.Fd(), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        SourceItem item;
        item.name = name;
        if (S_ISDIR(st.st_mode)) {
            FolderSums sums;
            SumFolder(entries.Fd(), name, &sums, f.yield, 1);
            item.folder = true;
            item.stamp = FolderStamp(sums);
        } else if (S_ISREG(st.st_mode)) {
            item.stamp = FileStamp(st);
        } else {
            continue;  // links and special files are never packed
        }
        if (f.yield) f.yield();
        const std::string key = ListKey(name);
        if (items->emplace(key, std::move(item)).second) order->push_back(key);
    }
    std::sort(order->begin(), order->end());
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
    std::unordered_map<std::string, SourceItem> items;
    std::vector<std::string> order;
    if (!ReadSourceItems(f, &items, &order)) return outcome;
    std::unique_ptr<xml::VClientServerCache> file = xml::OpenCacheFileIn(f.cache);
    if (!file) return outcome;
    CacheList list;
    xml::ReadCacheList(*file, &list.archives, &list.names, &list.kinds, &list.stamps);
    FolderEntries cache(f.cache);
    if (!cache.Ok()) return outcome;
    outcome.synchronised = true;
    bool changed = false;

    // Files of the cache folder that the list does not hold go.
    std::unordered_set<std::string> listed(list.archives.begin(), list.archives.end());
    std::unordered_set<std::string> present;
    std::string entry;
    while (cache.Next(&entry)) {
        struct stat st {};
        if (::fstatat(cache.Fd(), entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
        if (Lower(entry) == Lower(xml::kCacheFileName)) continue;
        if (listed.count(entry) != 0) {
            present.insert(entry);
            continue;
        }
        if (::unlinkat(cache.Fd(), entry.c_str(), 0) == 0) ++outcome.removed;
    }

    // Elements whose item is gone (or is now of the other kind), whose
    // archive is missing or whose archive name could lead elsewhere go,
    // with their archive; the first element of a name is the one kept.
    std::unordered_map<std::string, size_t> byKey;
    for (size_t i = 0; i < list.names.size(); ++i) byKey.emplace(ListKey(list.names[i]), i);
    for (size_t i = list.archives.size(); i-- > 0;) {
        const std::string key = ListKey(list.names[i]);
        const auto item = items.find(key);
        const bool valid = IsPlainName(list.archives[i]) && present.count(list.archives[i]) != 0 &&
                           item != items.end() && item->second.folder == (list.kinds[i] == kFolderKind);
        if (valid && byKey.at(key) == i) continue;
        if (IsPlainName(list.archives[i]) && present.count(list.archives[i]) != 0 &&
            std::count(list.archives.begin(), list.archives.end(), list.archives[i]) == 1 &&
            ::unlinkat(cache.Fd(), list.archives[i].c_str(), 0) == 0)
            ++outcome.removed;
        list.Erase(i);
        changed = true;
    }
    byKey.clear();
    for (size_t i = 0; i < list.names.size(); ++i) byKey.emplace(ListKey(list.names[i]), i);

    // New and changed items are packed; unchanged ones are left alone.
    std::unordered_set<std::string> inUse(list.archives.begin(), list.archives.end());
    uint32_t counter = 0;
    for (const std::string& key : order) {
        const SourceItem& item = items.at(key);
        const auto at = byKey.find(key);
        if (at != byKey.end() && list.stamps[at->second] == item.stamp) continue;
        const std::string archive = NewArchiveName(item.name, inUse, cache.Fd(), &counter);
        if (!PackItem(f, item, archive, cache.Fd())) continue;  // tried again next time
        inUse.insert(archive);
        ++outcome.packed;
        changed = true;
        if (at == byKey.end()) {
            list.Append(archive, item);
            continue;
        }
        const size_t i = at->second;
        if (::unlinkat(cache.Fd(), list.archives[i].c_str(), 0) == 0) ++outcome.removed;
        list.archives[i] = archive;
        list.names[i] = item.name;
        list.stamps[i] = item.stamp;
    }

    if (!changed) return outcome;
    xml::WriteCacheList(*file, list.archives, list.names, list.kinds, list.stamps);
    outcome.saved = file->Save();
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

// Local seconds from 1 January 1904 of a file date.
uint32_t ToolboxSeconds(time_t t) {
    struct tm local {};
    if (::localtime_r(&t, &local) == nullptr) return 0;
    mac::DateTimeRecord d;
    d.year = int16_t(local.tm_year + 1900);
    d.month = int16_t(local.tm_mon + 1);
    d.day = int16_t(local.tm_mday);
    d.hour = int16_t(local.tm_hour);
    d.minute = int16_t(local.tm_min);
    d.second = int16_t(local.tm_sec);
    return uint32_t(mac::DateToSeconds(d));
}

struct CatalogEntry {
    std::string name;
    std::string target;  // an alias's target, else empty
    std::string path;    // what the values are read from
    struct stat st {};
};

std::vector<CatalogEntry> CatalogEntries(const std::string& folder, bool macOnly) {
    std::vector<CatalogEntry> entries;
    const std::string real = RealPath(folder);
    FolderEntries dir(folder);
    if (real.empty() || !dir.Ok()) return entries;
    std::string name;
    while (dir.Next(&name)) {
        if (macOnly && !EndsWith(Lower(name), ".rsr")) continue;
        CatalogEntry e;
        e.name = name;
        e.path = real + "/" + name;
        if (::fstatat(dir.Fd(), name.c_str(), &e.st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (S_ISLNK(e.st.st_mode)) {
            // An alias is listed only when it leads to a file of this folder.
            const std::string target = RealPath(e.path);
            if (target.empty() || target.substr(0, target.rfind('/')) != real || ::stat(target.c_str(), &e.st) != 0)
                continue;
            e.target = BaseName(target);
            e.path = target;
        }
        if (!S_ISREG(e.st.st_mode)) continue;
        entries.push_back(std::move(e));
    }
    std::sort(entries.begin(), entries.end(),
              [](const CatalogEntry& a, const CatalogEntry& b) { return a.name < b.name; });
    return entries;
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

std::vector<uint8_t> BuildCatalog(const std::string& folder, bool macOnly, const std::string& publishedName) {
    const std::vector<CatalogEntry> entries = folder.empty() ? std::vector<CatalogEntry>() : CatalogEntries(folder, macOnly);
    const size_t count = std::min<size_t>(entries.size(), INT16_MAX);
    std::vector<uint8_t> out(kCatalogHeaderSize + kCatalogEntrySize * count, 0);
    out[0] = uint8_t(count);
    out[1] = uint8_t(count >> 8);
    PutPascal(out, 2, kPublishedNameSlot, publishedName);
    for (size_t i = 0; i < count; ++i) {
        const CatalogEntry& e = entries[i];
        const size_t at = kCatalogHeaderSize + kCatalogEntrySize * i;
        PutPascal(out, at, kEntryNameSlot, e.name);
        PutPascal(out, at + kEntryNameSlot, kEntryNameSlot, e.target);
        OSType type = 0, creator = 0;
        bool stored = false;
        mac::GetFileTypeAndCreator(e.path.c_str(), &type, &creator, &stored);
        PutLong(out, at + 64, type);
        PutLong(out, at + 68, creator);
        PutLong(out, at + 72, ToolboxSeconds(e.st.st_mtim.tv_sec));
        PutLong(out, at + 76, uint32_t(std::min<int64_t>(e.st.st_size, UINT32_MAX)));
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
    return BuildCatalog(ListedFolder(ListingKindOf(kind), platformType), platformType == kMacPlatformType,
                        PublishedName());
}

void HandleGetCatalogInfo() {
    const ArgumentReader a = ArgumentReader::Current();
    if (!a.Has(4)) return SendReply(nullptr, 0, kShortRequestData);
    const std::vector<uint8_t> reply = CatalogReply(uint32_t(a.Long(0)));
    SendReply(reply.data(), int32_t(reply.size()), 0);
}

}  // namespace clientserver::resourcecache
