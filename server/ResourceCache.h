// The resource cache that clients download plug-ins and other files from:
// for a source folder (the structure's "Plugins", the program's "Plugins"
// or the structure's own folder) a "Cache" sub-folder holding one archive
// per item and "Cache.xml" listing them, brought up to date before request
// 143 answers the catalog of a folder. Unchanged items are never packed
// again, and a synchronisation that finds nothing changed writes nothing.
//
// Nothing reaches outside the source folder: top-level links are skipped,
// a source or cache folder that resolves elsewhere is not synchronised, and
// the database's own files (structure, data, redo and log files, backups,
// "cert.pem", "key.pem") are never packed: a sub-folder holding one is
// left out whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace clientserver {

inline constexpr int16_t kGetCatalogInfoRequest = 143;

namespace resourcecache {

// Folder kinds of request 143 that are synchronised.
inline constexpr int16_t kStructurePluginsKind = 5;
inline constexpr int16_t kApplicationPluginsKind = 3;
inline constexpr int16_t kStructureFolderKind = 8;
// The request word: the folder kind in its low bits, the platform above.
inline constexpr uint32_t kFolderKindMask = 0x0F;
inline constexpr uint32_t kWindowsPlatformBit = 0x10;

inline constexpr size_t kCatalogHeaderSize = 66;
inline constexpr size_t kCatalogEntrySize = 84;
inline constexpr size_t kPublishedNameSlot = 64;
inline constexpr size_t kEntryNameSlot = 32;

inline constexpr const char* kCacheFolderName = "Cache";
inline constexpr const char* kFileKind = "File";
inline constexpr const char* kFolderKind = "Folder";

// A source folder and its cache, both real paths.
struct CacheFolders {
    std::string source;
    std::string cache;
    // The structure's folder: its database files are not items.
    bool structureFolder = false;
    // Names of the source that are the database's own files.
    std::vector<std::string> ownNames;
    // Called once per file walked so that other processes run (none: never).
    void (*yield)() = nullptr;
};

// What one synchronisation did.
struct SyncOutcome {
    bool synchronised = false;  // false: the cache list could not be opened
    int32_t packed = 0;         // archives written
    int32_t removed = 0;        // archives deleted
    bool saved = false;         // "Cache.xml" written
};

// The folders of a synchronised kind (the cache made when missing); false
// when the source is missing or a folder leads out of where it belongs.
bool ResolveCacheFolders(int16_t kind, CacheFolders* out);
SyncOutcome SyncCacheFolder(const CacheFolders& folders);
// ResolveCacheFolders, then SyncCacheFolder.
SyncOutcome SyncResourceCache(int16_t kind);

// Whether a name of the structure folder is one of the database's own
// files, given the names of its structure and data files.
bool IsDatabaseOwnName(const std::string& name, const std::vector<std::string>& ownNames);

// The catalog of a folder: the header with the published name, then one
// entry per file (sub-folders skipped; a link only when it leads to a file
// of the same folder); with macOnly only the ".rsr" files. A cache folder
// is the server's own and its entries stand while it is unchanged; any
// other folder is read afresh (its files may be rewritten in place).
std::vector<uint8_t> BuildCatalog(const std::string& folder, bool macOnly, const std::string& publishedName,
                                  bool cacheFolder);
// The whole answer to the request word (synchronisation included).
std::vector<uint8_t> CatalogReply(uint32_t request);

// Drops what the server remembers of the caches (a new run reads them).
void ForgetCacheMemory();

// Request 143.
void HandleGetCatalogInfo();

}  // namespace resourcecache
}  // namespace clientserver
