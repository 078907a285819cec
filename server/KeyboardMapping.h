// The keyboard mapping file, "KeyboardMapping.xml" in the extensions folder:
// which dialect belongs to which keyboard layout, whether the engine
// switches keyboards itself, and the dialect forced at start-up. Element
// names are matched without regard to case; a file is read only up to 1 MB
// and never loads a DTD or an external entity (a document that declares a
// DTD is refused). Writes replace the file whole through a temporary file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/toolbox/Memory.h"
#include "toolbox/intl/registry/VKeyboards.h"
#include "xml/VXmlComplexNode.h"

class VKeyboardSettings;
class VKeyboardSettingsV2;

namespace shell {

inline constexpr const char* kKeyboardMappingFileName = "KeyboardMapping.xml";
inline constexpr size_t kMaxKeyboardMappingBytes = 1 << 20;
inline constexpr int32_t kKeyboardMappingEntrySize = 1030;
inline constexpr int32_t kNoForcedDialect = -2;
inline constexpr int32_t kKeyboardMappingNameUnits = kKeyboardNameUnits;

// The memory form of the file: 16 words, the first six used (the entries
// handle in the sixth).
struct KeyboardMappingRecord {
    int32_t version = -1;
    int32_t keyboardSwitching = 1;
    int32_t keyboardSync = -1;
    int32_t entryCount = 0;
    int32_t entrySize = kKeyboardMappingEntrySize;
    Handle entries = 0;
    int32_t unused[10] = {};
};
static_assert(sizeof(KeyboardMappingRecord) == 64);

// The keyboard manager's own entry: the record is what it reads.
using KeyboardMappingEntry = KeyboardSettingsEntry;
static_assert(sizeof(KeyboardMappingEntry) == kKeyboardMappingEntrySize);

// One mapped keyboard as the file's "Keyboard" element: fields 1 to 5 are
// "DialectCode", "DialectName", "MappingMode", "KeyboardID" and
// "KeyboardName". The record interface speaks UTF-8, the file code UTF-16.
class VXmlKeyboardMapping : public xml::VXmlComplexNode {
public:
    static constexpr const char16_t* kElementName = u"Keyboard";
    static constexpr int32_t kFieldCount = 5;

    VXmlKeyboardMapping();
    VXmlKeyboardMapping(std::u16string keyboardName, int32_t keyboardId, int32_t dialectCode,
                        std::u16string dialectName, int32_t mappingMode);

    xml::VXmlComplexNode* New() const override;
    bool GetFieldName(int32_t field, std::string* name) const override;
    bool GetFieldValue(int32_t field, std::string* text) const override;
    bool SetFieldValue(int32_t field, std::string_view text) override;

    bool GetFieldName(int32_t field, std::u16string* name) const;
    bool GetFieldText(int32_t field, std::u16string* text) const;
    bool SetFieldFromText(int32_t field, std::u16string_view text);

    std::u16string fKeyboardName;
    int32_t fKeyboardId = 0;
    int32_t fDialectCode = 0;
    std::u16string fDialectName;
    int32_t fMappingMode = 0;  // 0 none, 1 by name, 2 by identifier
};

// The folder the file lives in ('/' path, no trailing '/'): the extensions
// folder; empty when it cannot be named.
std::string KeyboardMappingFolder(bool create);

// A record handle (the caller's) with the file's values, the defaults when
// the file is missing or unreadable; none when memory runs out.
Handle ReadKeyboardMappingFile();
Handle ReadKeyboardMappingFileIn(const std::string& folder);
// Disposes a record and its entries.
void DisposeKeyboardMappingRecord(Handle record);
// The record's values and entries (false for a handle too small).
bool GetKeyboardMappingRecord(Handle record, KeyboardMappingRecord* out);

// Writes the settings as the file (the other content of an existing file
// kept; its root comments replaced by the dialect list). False when the
// existing file cannot be read as a mapping or the write fails.
bool SaveKeyboardMapping(const VKeyboardSettingsV2* settings);
bool SaveKeyboardMappingIn(const std::string& folder, const VKeyboardSettingsV2* settings);

// The forced dialect of the file, or -2.
int32_t ReadForcedDialect();
int32_t ReadForcedDialectIn(const std::string& folder);

// The older settings object of request 591, from the file (the caller's).
VKeyboardSettings* NewKeyboardSettingsFromFile();

// Hands the international manager its keyboard requests (591, 592, 598,
// 599).
void InstallKeyboardMapping();

}  // namespace shell
