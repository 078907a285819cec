// The conversion data of one character-set family: four tables between UTF-16
// and the family's Mac and Windows byte sets, taken from a "UCVT" table file
// in the language-support folder beside the program, or else from the four
// resources 'macu', 'umac', 'winu' and 'uwin'. Also the per-character decoders
// and encoders that walk each table format, and the choice of a family for a
// Windows language identifier.
#pragma once

#include <cstdint>
#include <string>

#include "toolbox/objects/VObject.h"

// Converter ids run from 0 to kIntlConverterCount - 1.
inline constexpr int32_t kIntlConverterCount = 17;

// Resource types of the four tables of the older format.
inline constexpr uint32_t kResTypeMacToUni = 0x6D616375;  // 'macu'
inline constexpr uint32_t kResTypeUniToMac = 0x756D6163;  // 'umac'
inline constexpr uint32_t kResTypeWinToUni = 0x77696E75;  // 'winu'
inline constexpr uint32_t kResTypeUniToWin = 0x7577696E;  // 'uwin'

// The converter id for a Windows language identifier, -1 for any language
// outside the families.
int32_t ConverterIdForLanguage(int32_t language);

// A decoder converts the one character at *src to one UTF-16 unit at *dst and
// advances both; the caller gives room for one unit. It never reads at or past
// srcEnd and answers false only when there is nothing left to read. A
// double-byte lead byte that is the last byte of the input is one character.
using IntlDecodeFunction = bool (*)(const void* table, const uint8_t** src, const uint8_t* srcEnd, uint16_t** dst);
// An encoder converts the one UTF-16 unit at *src and advances both pointers.
// When the character's bytes do not fit before dstEnd it writes nothing,
// consumes nothing and answers false. windows is ignored by all three.
using IntlEncodeFunction = bool (*)(const void* table, const uint16_t** src, uint8_t** dst, const uint8_t* dstEnd,
                                    bool windows);

// Table file, one byte per character.
bool DecodeSingleByte(const void* table, const uint8_t** src, const uint8_t* srcEnd, uint16_t** dst);
bool EncodeSingleByte(const void* table, const uint16_t** src, uint8_t** dst, const uint8_t* dstEnd, bool windows);
// Table file, one or two bytes per character. A lead byte with no byte after
// it reads as U+FFFD.
bool DecodeDoubleByte(const void* table, const uint8_t** src, const uint8_t* srcEnd, uint16_t** dst);
bool EncodeDoubleByte(const void* table, const uint16_t** src, uint8_t** dst, const uint8_t* dstEnd, bool windows);
// Resource tables. A code the table lacks is dropped: one byte is consumed and
// nothing written; a unit in no range writes nothing.
bool DecodeTableSearch(const void* table, const uint8_t** src, const uint8_t* srcEnd, uint16_t** dst);
bool EncodeRangeSearch(const void* table, const uint16_t** src, uint8_t** dst, const uint8_t* dstEnd, bool windows);

// Where a converter finds its tables: the folder of the table files and the
// toolbox layer's GetResource/ReleaseResource for the four table resources.
// The resource layer implements it over the resource chain; the built-in
// source serves the code pages compiled into the program.
class VIntlTableSource {
public:
    virtual ~VIntlTableSource() = default;
    // Folder searched for table files, ending with '/'; empty for none.
    virtual std::string GetTableFolder() const = 0;
    // A handle of the resource's data in this machine's order, 0 when missing.
    virtual Handle GetResource(uint32_t type, int16_t id) const = 0;
    virtual void ReleaseResource(Handle h) const = 0;
};

// The program's own source: "Q7 Extensions/Language Support/" in the
// program's folder, and the compiled-in code pages as the four resources.
const VIntlTableSource& BuiltInIntlTableSource();

class VIntlConverterData : public VObject, public IRefCountable {
public:
    explicit VIntlConverterData(uint32_t converterId);
    VIntlConverterData(uint32_t converterId, const VIntlTableSource& source);
    ~VIntlConverterData() override;

    VIntlConverterData(const VIntlConverterData&) = delete;
    VIntlConverterData& operator=(const VIntlConverterData&) = delete;

    // 1 = one byte per character, 2 = one or two; 0 when there are no tables.
    uint16_t GetKind() const;
    // Whether *p starts a double-byte character of the Windows or Mac set;
    // always false for one-byte sets and for resource tables.
    bool IsLeadByte(const uint8_t* p, bool windows) const;

    // The decoder and encoder that suit this converter's table format.
    IntlDecodeFunction GetDecodeFunction() const;
    IntlEncodeFunction GetEncodeFunction() const;

    // All four tables are present.
    bool IsComplete() const;
    bool OwnsTables() const { return fOwnsTables; }
    bool HasFileTables() const { return fFileTables; }
    uint32_t GetConverterId() const { return fConverterId; }

    const void* GetMacToUniTable() const { return fMacToUni; }
    const void* GetUniToMacTable() const { return fUniToMac; }
    const void* GetUniToWinTable() const { return fUniToWin; }
    const void* GetWinToUniTable() const { return fWinToUni; }
    const uint8_t* GetMacLeadBytes() const { return fMacLead; }
    const uint8_t* GetMacTrailBytes() const { return fMacTrail; }
    const uint8_t* GetWinLeadBytes() const { return fWinLead; }
    const uint8_t* GetWinTrailBytes() const { return fWinTrail; }

    // Why the table file chosen for this id was refused (a code of
    // VIntlTableFile), 0 when one was used or none was found.
    int32_t GetTableFileError() const { return fTableFileError; }

private:
    bool LoadTableFile(const std::string& folder);
    // Reads the file at path into fImage; false with fTableFileError set.
    bool ReadImage(const std::string& path);
    void LoadResources(const VIntlTableSource& source);
    void CloseTableFile();

    bool fOwnsTables = false;
    bool fFileTables = false;
    uint16_t fKind = 0;
    uint32_t fConverterId = 0;
    const void* fMacToUni = nullptr;
    const void* fUniToMac = nullptr;
    const void* fUniToWin = nullptr;
    const void* fWinToUni = nullptr;
    const uint8_t* fMacLead = nullptr;
    const uint8_t* fMacTrail = nullptr;
    const uint8_t* fWinLead = nullptr;
    const uint8_t* fWinTrail = nullptr;
    // The table file's bytes, read whole (a pointer block), and their count.
    uint8_t* fImage = nullptr;
    size_t fImageSize = 0;
    int32_t fTableFileError = 0;
};
