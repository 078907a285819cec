// The file-kind table: four parallel columns (type, second type, extension
// code, variant flag) that tie file types to second types and file-name
// extensions, extended when a type or an extension without a row is met.
// Types, second types and extensions are four-character codes, rows 1-based
// in order of registration. The system services hold the program's table
// (VSystem derives from this class and loads the 'FMAP' resources into it)
// and install it while they exist; files, folders, filters and archives read
// it through GetFileKindTable.
#pragma once

#include <cstdint>
#include <memory>

class VString;
class LangLongArray;
class LangBoolArray;

// Four-character codes of the file-kind table.
inline constexpr uint32_t kFileTypeAny = 0x3F3F3F3F;   // '????'
inline constexpr uint32_t kFileTypeText = 0x54455854;  // 'TEXT'

class VFileKindTable {
public:
    VFileKindTable();
    ~VFileKindTable();
    VFileKindTable(const VFileKindTable&) = delete;
    VFileKindTable& operator=(const VFileKindTable&) = delete;

    // Appends the rows of one 'FMAP' resource image in host order; a count
    // beyond the data stops at its end.
    void AppendFileKinds(const uint8_t* data, uint32_t size);
    // The row of '????', with which every loaded table ends.
    void AppendWildcardKind();
    void RegisterFileKind(uint32_t type, uint32_t secondType, uint32_t extension);
    uint32_t RegisterSecondType(uint32_t secondType);
    uint32_t RegisterExtension(uint32_t extension);
    void UnregisterFileKind(uint32_t type);
    bool IsFileTypeRegistered(uint32_t type) const;
    uint32_t GetExtensionOfType(uint32_t type) const;
    uint32_t GetSecondTypeOfType(uint32_t type) const;
    uint32_t GetTypeOfExtension(uint32_t extension) const;
    bool GetVariantFlagOfType(uint32_t type) const;
    uint32_t GetTypeOfSecondType(uint32_t code, const VString* fileName, bool variant) const;
    static uint32_t GetExtensionOfName(const VString& name);
    // The type the installed table gives the name's extension: 0 for none,
    // and while no table is installed.
    static uint32_t GetTypeOfName(const VString& name);
    static void NormalizeExtension(uint32_t& code);
    int32_t CountFileKinds() const;

private:
    void AppendFileKind(uint32_t type, uint32_t secondType, uint32_t extension, bool variant);
    // 1-based row of the first match from start, 0 when none.
    int32_t FindRow(const LangLongArray* column, uint32_t value, int32_t start = 1) const;
    uint32_t NextSyntheticType() const;

    std::unique_ptr<LangLongArray> fTypes;
    std::unique_ptr<LangLongArray> fSecondTypes;
    std::unique_ptr<LangLongArray> fExtensions;
    std::unique_ptr<LangBoolArray> fVariants;
};

// The program's table (the system services' while they exist; null before
// and after). Not owned.
void SetFileKindTable(VFileKindTable* table);
VFileKindTable* GetFileKindTable();
