// The list of what the client/server resource cache holds: "Cache.xml" in
// a cache folder of the engine, one "File" record per cached item under
// "/CacheFiles" with the item's archive name, its own name, its type
// ("File" or "Folder") and a contents text.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "xml/VXmlComplexNode.h"
#include "xml/VXmlPrefsFile.h"

namespace xml {

inline constexpr const char* kCacheFileName = "Cache.xml";
inline constexpr const char* kCacheNamespace = "http://q7.invalid/reserved/2004/server/resources/cache";
inline constexpr const char* kCacheListPath = "/CacheFiles";

class VXmlCSCacheNode : public VXmlComplexNode {
public:
    static constexpr int32_t kFieldCount = 4;
    VXmlCSCacheNode();
    VXmlCSCacheNode(std::string archiveName, std::string name, std::string type, std::string contents);

    VXmlComplexNode* New() const override;
    bool GetFieldName(int32_t field, std::string* name) const override;
    bool GetFieldValue(int32_t field, std::string* text) const override;
    bool SetFieldValue(int32_t field, std::string_view text) override;

    std::string fValues[kFieldCount];  // ArchiveName, Name, Type, Contents
};

class VClientServerCache : public VXmlPrefsFile {
public:
    explicit VClientServerCache(std::string path);
    ~VClientServerCache() override = default;
};

// The cache object of the folder of that engine kind (the caller's): none
// when the folder does not exist or its file does not load.
std::unique_ptr<VClientServerCache> OpenCacheFile(int16_t folderKind);
std::unique_ptr<VClientServerCache> OpenCacheFileIn(const std::string& folder);

// Element i of each list belongs to item i; nothing is added when the list
// cannot be read.
void ReadCacheList(VClientServerCache& cache, std::vector<std::string>* archiveNames, std::vector<std::string>* names,
                   std::vector<std::string>* types, std::vector<std::string>* contents);
// Replaces the document by one item per archive name; saving is the
// caller's step.
void WriteCacheList(VClientServerCache& cache, const std::vector<std::string>& archiveNames,
                    const std::vector<std::string>& names, const std::vector<std::string>& types,
                    const std::vector<std::string>& contents);

}  // namespace xml
