// The client/server resource cache list (see ClientServerCache.h).
#include "xml/ClientServerCache.h"

#include <sys/stat.h>

#include "database/open/EngineFolderRef.h"

namespace xml {

namespace {

// Runs in the same order as fValues, and both are indexed by the field number minus one: field 3
// is "Type" and fValues[2]. Changing one order alone would store texts under the wrong element
// names.
constexpr const char* kCacheFieldNames[VXmlCSCacheNode::kFieldCount] = {"ArchiveName", "Name", "Type", "Contents"};

// Lets WriteCacheList take lists shorter than the archive names: a missing element becomes an
// empty text.
std::string At(const std::vector<std::string>& list, size_t i) { return i < list.size() ? list[i] : std::string(); }

}  // namespace

VXmlCSCacheNode::VXmlCSCacheNode() : VXmlComplexNode("File", kFieldCount) {}

VXmlCSCacheNode::VXmlCSCacheNode(std::string archiveName, std::string name, std::string type, std::string contents)
    : VXmlCSCacheNode() {
    fValues[0] = std::move(archiveName);
    fValues[1] = std::move(name);
    fValues[2] = std::move(type);
    fValues[3] = std::move(contents);
}

VXmlComplexNode* VXmlCSCacheNode::New() const { return new VXmlCSCacheNode; }

// Field numbers run from 1 to kFieldCount. For 0, 5 or a negative number this method and the two
// below answer false and leave their target untouched.
bool VXmlCSCacheNode::GetFieldName(int32_t field, std::string* name) const {
    if (field < 1 || field > kFieldCount) return false;
    *name = kCacheFieldNames[field - 1];
    return true;
}

bool VXmlCSCacheNode::GetFieldValue(int32_t field, std::string* text) const {
    if (field < 1 || field > kFieldCount) return false;
    *text = fValues[field - 1];
    return true;
}

bool VXmlCSCacheNode::SetFieldValue(int32_t field, std::string_view text) {
    if (field < 1 || field > kFieldCount) return false;
    fValues[field - 1] = text;
    return true;
}

VClientServerCache::VClientServerCache(std::string path) : VXmlPrefsFile(std::move(path), kCacheNamespace) {}

std::unique_ptr<VClientServerCache> OpenCacheFile(int16_t folderKind) {
    const std::string folder = openfolders::EngineFolderPath(folderKind);
    return folder.empty() ? nullptr : OpenCacheFileIn(folder);
}

std::unique_ptr<VClientServerCache> OpenCacheFileIn(const std::string& folder) {
    struct stat st {};
    // The folder must already exist as a directory; nothing here creates it.
    if (folder.empty() || stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return nullptr;
    StartXml();
    auto cache = std::make_unique<VClientServerCache>(folder + "/" + kCacheFileName);
    if (!cache->Load()) return nullptr;
    return cache;
}

// Appends to the four lists without clearing them, so the indexes match only if the caller passes
// lists of equal length, such as empty ones.
void ReadCacheList(VClientServerCache& cache, std::vector<std::string>* archiveNames, std::vector<std::string>* names,
                   std::vector<std::string>* types, std::vector<std::string>* contents) {
    VXmlComplexNodeList list;
    if (cache.GetComplexList(kCacheListPath, "File", VXmlCSCacheNode(), &list)) {
        for (int32_t i = 1; i <= list.GetCount(); ++i) {
            const auto* node = static_cast<const VXmlCSCacheNode*>(list.GetAt(i));
            archiveNames->push_back(node->fValues[0]);
            contents->push_back(node->fValues[3]);
            names->push_back(node->fValues[1]);
            types->push_back(node->fValues[2]);
        }
    }
    // The argument false deletes the nodes, which the list does not do by itself. It runs after a
    // failed read too.
    list.RemoveAll(false);
}

void WriteCacheList(VClientServerCache& cache, const std::vector<std::string>& archiveNames,
                    const std::vector<std::string>& names, const std::vector<std::string>& types,
                    const std::vector<std::string>& contents) {
    // Drops the document held so far, so that the new list is not mixed with old records.
    cache.Release();
    VXmlComplexNodeList list;
    // The archive names alone set the number of records: with three of them and two types, the
    // third record gets an empty type, and surplus elements of the other lists are ignored.
    for (size_t i = 0; i < archiveNames.size(); ++i)
        list.AddTail(new VXmlCSCacheNode(archiveNames[i], At(names, i), At(types, i), At(contents, i)));
    cache.SetComplexList(kCacheListPath, list);
    list.RemoveAll(false);
}

}  // namespace xml
