// The file-kind table: four parallel columns (type, second type, extension
// code, variant flag), extended when a type or an extension without a row is
// met, and the table the system services install.
#include "toolbox/files/VFileKinds.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/toolbox/ByteOrder.h"
#include "toolbox/intl/VIntlMgr.h"
#include "toolbox/strings/VString.h"
#include "toolbox/values/LangArrays.h"

namespace {

// 'FMAP': a 16-bit count, then records of type, second type, extension
// code (32 bits each) and a flag byte, 14 bytes with the unread last byte.
constexpr uint32_t kFileMapHeaderSize = 2;
constexpr uint32_t kFileMapRecordSize = 14;
// Tested in byte 12 of a record, the flag byte.
constexpr uint8_t kFileMapVariantBit = 0x80;

// A code's characters, first one first, are its big-endian bytes.
uint32_t PackCode(const uint8_t c[4]) { return mac::LoadBE32(c); }

// Characters that NormalizeExtension can leave as they are.
bool IsDigitOrUpper(uint8_t c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// Not owned: whoever installs a table must set null again before destroying it.
VFileKindTable* gFileKinds = nullptr;

}  // namespace

void SetFileKindTable(VFileKindTable* table) { gFileKinds = table; }
VFileKindTable* GetFileKindTable() { return gFileKinds; }

// A row is one index across all four columns, so each change must touch them together. A column
// may be null when it could not be made; AppendFileKind then adds nothing.
VFileKindTable::VFileKindTable()
    : fTypes(NewLangLongArray()),
      fSecondTypes(NewLangLongArray()),
      fExtensions(NewLangLongArray()),
      fVariants(NewLangBoolArray()) {}

// Defined here, where the array classes are complete, because the header only declares them and
// unique_ptr needs the full type to delete.
VFileKindTable::~VFileKindTable() = default;

// Brings a code to the one form the extension column is searched in: no leading dot, zeros for
// trailing spaces, capitals. Both '.txt' and 'txt ' become 'TXT' and a zero byte, 0x54585400.
void VFileKindTable::NormalizeExtension(uint32_t& code) {
    uint8_t c[4];
    mac::StoreBE32(c, code);
    int i = 3;
    while (i >= 0 && c[i] == ' ') c[i--] = 0;
    // Four spaces leave i at -1 and the code at 0, which means no extension.
    const bool allSpaces = i < 0;
    if (!allSpaces && c[0] == '.') {
        c[0] = c[1];
        c[1] = c[2];
        c[2] = c[3];
        c[3] = 0;
    }
    // Digits and capitals up to the first zero byte are already final, which spares the call to
    // the international services.
    bool final = true;
    for (int k = 0; k < 4 && c[k] != 0; ++k)
        if (!IsDigitOrUpper(c[k])) final = false;
    if (!final) {
        // Each byte is widened to a 16-bit unit, as the capital of a byte character may need more
        // than a byte.
        uint16_t units[4] = {c[0], c[1], c[2], c[3]};
        if (VIntlMgr* intl = GetDefaultIntlMgr()) {
            intl->ToUpperChars(units, 4, true);
        } else {
            for (uint16_t& u : units)
                if (u >= 'a' && u <= 'z') u = uint16_t(u - 'a' + 'A');
        }
        // A character whose capital lies outside the byte range stays.
        for (int k = 0; k < 4; ++k)
            if (units[k] <= 0xFF) c[k] = uint8_t(units[k]);
    }
    code = PackCode(c);
}

uint32_t VFileKindTable::GetTypeOfName(const VString& name) {
    const uint32_t extension = GetExtensionOfName(name);
    const VFileKindTable* kinds = GetFileKindTable();
    return kinds != nullptr && extension != 0 ? kinds->GetTypeOfExtension(extension) : 0;
}

// Takes up to four characters after the first dot found in the last five positions. "report.txt"
// is searched from position 6, finds the dot at 7 and gives 'TXT'; "notes.json5" has its dot
// outside that range and gives 0. A name that ends in its dot gives 0 too.
uint32_t VFileKindTable::GetExtensionOfName(const VString& name) {
    const int32_t length = name.GetLength();
    int32_t dot = 0;
    // Names of five characters or fewer are searched from the first one.
    for (int32_t pos = length > 5 ? length - 4 : 1; pos <= length; ++pos) {
        if (name.GetUniCharAt(pos) == '.') {
            dot = pos;
            break;
        }
    }
    if (dot == 0) return 0;
    uint8_t c[4] = {0, 0, 0, 0};
    for (int32_t k = 0; k < 4 && dot + 1 + k <= length; ++k) c[k] = uint8_t(name.GetUniCharAt(dot + 1 + k));
    uint32_t code = PackCode(c);
    NormalizeExtension(code);
    return code;
}

int32_t VFileKindTable::CountFileKinds() const { return fTypes ? fTypes->GetCount() : 0; }

int32_t VFileKindTable::FindRow(const LangLongArray* column, uint32_t value, int32_t start) const {
    // A start beyond the last row gives 0, so GetTypeOfSecondType may search from row + 1 even
    // when row is the last.
    if (!column || start < 1 || start > column->GetCount()) return 0;
    const int32_t row = column->FindValue(int32_t(value), start, true, 0);
    return row > 0 ? row : 0;
}

// Adds the row to all columns or to none. It does not look for duplicates; since searches return
// the first match, the earlier row wins.
void VFileKindTable::AppendFileKind(uint32_t type, uint32_t secondType, uint32_t extension, bool variant) {
    if (!fTypes || !fSecondTypes || !fExtensions || !fVariants) return;
    const int32_t count = fTypes->GetCount();
    fTypes->AppendLong(int32_t(type), false);
    fSecondTypes->AppendLong(int32_t(secondType), false);
    fExtensions->AppendLong(int32_t(extension), false);
    fVariants->AppendBoolean(variant, false);
    // A column that could not grow would shift every later row: undo the row.
    if (fTypes->GetCount() != count + 1 || fSecondTypes->GetCount() != count + 1 ||
        fExtensions->GetCount() != count + 1 || fVariants->GetCount() != count + 1) {
        fTypes->SetCount(count);
        fSecondTypes->SetCount(count);
        fExtensions->SetCount(count);
        fVariants->SetCount(count);
    }
}

// With 41 rows the next type is 0x08, '4', '2', 0, that is 0x08343200.
uint32_t VFileKindTable::NextSyntheticType() const {
    // 0x08, then the decimal number the new row will have; four characters kept.
    const std::string digits = std::to_string(CountFileKinds() + 1);
    uint8_t c[4] = {0x08, 0, 0, 0};
    for (size_t k = 0; k < 3 && k < digits.size(); ++k) c[k + 1] = uint8_t(digits[k]);
    return PackCode(c);
}

void VFileKindTable::AppendFileKinds(const uint8_t* data, uint32_t size) {
    if (!data || size < kFileMapHeaderSize) return;
    int16_t count;
    // Copied bytewise, since the image need not be aligned for a 16-bit read. A negative count is
    // treated as empty.
    std::memcpy(&count, data, sizeof count);
    if (count <= 0) return;
    // Only whole records count: 44 bytes hold (44 - 2) / 14 = 3, even if the image claims 5.
    const uint32_t available = (size - kFileMapHeaderSize) / kFileMapRecordSize;
    const uint32_t n = std::min<uint32_t>(uint32_t(count), available);
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* record = data + kFileMapHeaderSize + kFileMapRecordSize * i;
        uint32_t extension = mac::LoadLE32(record + 8);
        NormalizeExtension(extension);
        AppendFileKind(mac::LoadLE32(record), mac::LoadLE32(record + 4), extension,
                       (record[12] & kFileMapVariantBit) != 0);
    }
}

void VFileKindTable::AppendWildcardKind() { AppendFileKind(kFileTypeAny, kFileTypeAny, 0, false); }

void VFileKindTable::RegisterFileKind(uint32_t type, uint32_t secondType, uint32_t extension) {
    // The first registration stands; a later one for the same type changes neither its second type
    // nor its extension.
    if (IsFileTypeRegistered(type)) return;
    NormalizeExtension(extension);
    AppendFileKind(type, secondType, extension, false);
}

// Adds a new row at each call, even for a second type already listed. The new type also fills the
// extension column, and the caller needs the returned type to unregister the row.
uint32_t VFileKindTable::RegisterSecondType(uint32_t secondType) {
    const uint32_t type = NextSyntheticType();
    AppendFileKind(type, secondType, type, false);
    return type;
}

// The new type serves as its own second type, so looking up either one leads back to this row.
uint32_t VFileKindTable::RegisterExtension(uint32_t extension) {
    NormalizeExtension(extension);
    const uint32_t type = NextSyntheticType();
    AppendFileKind(type, type, extension, false);
    return type;
}

// Removes the first row of the type; an unknown type is ignored. Later rows move up by one, so row
// numbers must not be kept across this call.
void VFileKindTable::UnregisterFileKind(uint32_t type) {
    const int32_t row = FindRow(fTypes.get(), type);
    if (row == 0) return;
    // The other columns need no null test: rows exist only where AppendFileKind found all four.
    fTypes->DeleteElements(row, 1);
    fSecondTypes->DeleteElements(row, 1);
    fExtensions->DeleteElements(row, 1);
    fVariants->DeleteElements(row, 1);
}

bool VFileKindTable::IsFileTypeRegistered(uint32_t type) const { return FindRow(fTypes.get(), type) != 0; }

uint32_t VFileKindTable::GetExtensionOfType(uint32_t type) const {
    if (type == kFileTypeAny) return kFileTypeAny;
    const int32_t row = FindRow(fTypes.get(), type);
    return row ? uint32_t(fExtensions->GetLong(row)) : 0;
}

uint32_t VFileKindTable::GetSecondTypeOfType(uint32_t type) const {
    if (type == kFileTypeAny) return kFileTypeAny;
    const int32_t row = FindRow(fTypes.get(), type);
    return row ? uint32_t(fSecondTypes->GetLong(row)) : 0;
}

// The code must already be normalized, as stored extensions are: a lower-case code does not find
// its capital form.
uint32_t VFileKindTable::GetTypeOfExtension(uint32_t extension) const {
    if (extension == kFileTypeAny) return kFileTypeAny;
    const int32_t row = FindRow(fExtensions.get(), extension);
    return row ? uint32_t(fTypes->GetLong(row)) : 0;
}

bool VFileKindTable::GetVariantFlagOfType(uint32_t type) const {
    if (type == kFileTypeAny) return false;
    const int32_t row = FindRow(fTypes.get(), type);
    return row ? fVariants->GetBoolean(row) : false;
}

uint32_t VFileKindTable::GetTypeOfSecondType(uint32_t code, const VString* fileName, bool variant) const {
    if (code == kFileTypeAny) return kFileTypeAny;
    // For 'TEXT' with a file name, the name's extension picks the type if its row has the wanted
    // flag. Otherwise the answer is 'TEXT' itself, and the second-type column is not searched.
    if (fileName && code == kFileTypeText) {
        const uint32_t extension = GetExtensionOfName(*fileName);
        if (extension != 0) {
            const int32_t row = FindRow(fExtensions.get(), extension);
            if (row && fVariants->GetBoolean(row) == variant) return uint32_t(fTypes->GetLong(row));
        }
        return kFileTypeText;
    }
    int32_t row = FindRow(fSecondTypes.get(), code);
    // When the first row has the other flag, the next row with the same code is taken without
    // comparing its flag. With rows 3 (false) and 7 (true), asking for true passes over 3 and
    // returns the type of 7.
    if (row && fVariants->GetBoolean(row) != variant) row = FindRow(fSecondTypes.get(), code, row + 1);
    return row ? uint32_t(fTypes->GetLong(row)) : 0;
}
