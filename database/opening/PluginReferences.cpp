// The structure's plug-in references (see PluginReferences.h).
#include "database/opening/PluginReferences.h"

#include <cstring>
#include <vector>

#include "database/open/SettingResources.h"
#include "language/values/CommandLookups.h"
#include "language/values/NameComparison.h"
#include "platform/toolbox/FourCharCode.h"

namespace opening {

namespace {

// Keeps the open structure's plug-in references as one flat run of 64-byte records, each starting
// with a Pascal name and ending with a resource file number. LoadPluginReferences fills the run,
// SetPluginReferenceFile enters the files by name, and the language's lookups read it through the
// two functions that InstallPluginReferences hands over.
std::vector<uint8_t>& References() {
    static std::vector<uint8_t> records;
    return records;
}

}  // namespace

void LoadPluginReferences() {
    std::vector<uint8_t>& records = References();
    records.clear();
    std::vector<uint8_t> bytes;
    if (!openfolders::ReadSetting(mac::FourCharCode("CPEL"), 0, &bytes) || bytes.size() < 4) return;
    int16_t count = 0;
    std::memcpy(&count, bytes.data(), 2);
    // The records follow a 4-byte header whose first word is the count: 3 references need 4 + 3 *
    // 64 = 196 bytes.
    if (count <= 0 || 4 + size_t(count) * kPluginReferenceSize > bytes.size()) return;  // a damaged list is not read
    records.assign(bytes.begin() + 4, bytes.begin() + 4 + ptrdiff_t(count) * kPluginReferenceSize);
    // A file number stored with the structure means nothing in this run, so each record starts
    // without a file.
    for (int16_t i = 0; i < count; ++i)
        std::memcpy(records.data() + i * kPluginReferenceSize + kPluginReferenceFileOffset, &kNoReferenceFile, 2);
}

void SetPluginReferenceFile(const uint8_t* name, int16_t resourceFile) {
    std::vector<uint8_t>& records = References();
    // The loop goes on after a match, so records that repeat a name all receive the file.
    for (size_t at = 0; at + kPluginReferenceSize <= records.size(); at += kPluginReferenceSize) {
        uint8_t stored[32] = {};
        const uint8_t length = std::min<uint8_t>(records[at], 31);
        stored[0] = length;
        std::memcpy(stored + 1, records.data() + at + 1, length);
        if (lang::CompareNames(stored, name) == 0)
            std::memcpy(records.data() + at + kPluginReferenceFileOffset, &resourceFile, 2);
    }
}

int16_t PluginReferenceCount() { return int16_t(References().size() / kPluginReferenceSize); }

uint16_t PluginReferenceFile(int16_t position) {
    if (position < 0 || position >= PluginReferenceCount()) return kNoReferenceFile;
    uint16_t file = 0;
    std::memcpy(&file, References().data() + position * kPluginReferenceSize + kPluginReferenceFileOffset, 2);
    return file;
}

void ClearPluginReferences() { References().clear(); }

void InstallPluginReferences() {
    // The current source is read first so that its other members survive the call.
    lang::PluginSource source = lang::GetPluginSource();
    source.structurePluginCount = PluginReferenceCount;
    source.structurePluginKey = PluginReferenceFile;
    lang::SetPluginSource(source);
}

}  // namespace opening
