// Character-set conversion data: finding and checking the tables, and the
// decoders and encoders over both table formats.
#include "toolbox/intl/VIntlConverterData.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstring>

#include "platform/toolbox/ByteOrder.h"
#include "toolbox/intl/VIntlTableFile.h"

namespace {

// LANGIDs of each family, ascending.
constexpr uint16_t kWestern[] = {0x0403, 0x0406, 0x0407, 0x0409, 0x040A, 0x040B, 0x040C, 0x0410, 0x0413, 0x0414,
                                 0x0416, 0x041C, 0x041D, 0x0421, 0x042D, 0x0436, 0x0807, 0x0809, 0x080A, 0x080C,
                                 0x0810, 0x0813, 0x0814, 0x0816, 0x081D, 0x0C07, 0x0C09, 0x0C0A, 0x0C0C, 0x1007,
                                 0x1009, 0x100A, 0x100C, 0x1407, 0x1409, 0x140A, 0x140C, 0x1809, 0x180A, 0x1C09,
                                 0x1C0A, 0x2009, 0x200A, 0x2409, 0x240A, 0x2809, 0x280A, 0x2C09, 0x2C0A, 0x300A,
                                 0x340A, 0x380A, 0x3C0A, 0x400A, 0x440A, 0x480A, 0x4C0A, 0x500A};
constexpr uint16_t kJapanese[] = {0x0411};
constexpr uint16_t kTradChinese[] = {0x0404, 0x0C04, 0x1004};
constexpr uint16_t kSimpChinese[] = {0x0804};
constexpr uint16_t kKorean[] = {0x0412, 0x0812};
constexpr uint16_t kArabic[] = {0x0401, 0x0429, 0x0801, 0x0C01, 0x1001, 0x1401, 0x1801, 0x1C01, 0x2001,
                                0x2401, 0x2801, 0x2C01, 0x3001, 0x3401, 0x3801, 0x3C01, 0x4001};
constexpr uint16_t kHebrew[] = {0x040D};
constexpr uint16_t kGreek[] = {0x0408};
constexpr uint16_t kCyrillic[] = {0x0402, 0x0419, 0x0422, 0x0423, 0x0C1A};
// 0x081A is listed here, 0x041A under Croatian and 0x0C1A under Cyrillic, although their low ten
// bits agree. The lookup must therefore compare whole LANGIDs.
constexpr uint16_t kCentralEuropean[] = {0x0405, 0x040E, 0x0415, 0x041B, 0x0425, 0x0426, 0x0427, 0x081A};
constexpr uint16_t kCroatian[] = {0x041A, 0x0424};
constexpr uint16_t kIcelandic[] = {0x040F, 0x0438};
constexpr uint16_t kRomanian[] = {0x0418};
constexpr uint16_t kThai[] = {0x041E};
constexpr uint16_t kVietnamese[] = {0x042A};
constexpr uint16_t kTurkish[] = {0x041F};

struct Family {
    int32_t id;
    const uint16_t* languages;
    size_t count;
};

#define FAMILY(id, list) \
    { id, list, sizeof(list) / sizeof(list[0]) }
// Family 12 has no entry because no language leads to it; its row in the built-in set table is
// {-1, -1}.
constexpr Family kFamilies[] = {
    FAMILY(0, kWestern),   FAMILY(1, kJapanese),        FAMILY(2, kTradChinese), FAMILY(3, kSimpChinese),
    FAMILY(4, kKorean),    FAMILY(5, kArabic),          FAMILY(6, kHebrew),      FAMILY(7, kGreek),
    FAMILY(8, kCyrillic),  FAMILY(9, kCentralEuropean), FAMILY(10, kCroatian),   FAMILY(11, kIcelandic),
    FAMILY(13, kRomanian), FAMILY(14, kThai),           FAMILY(15, kVietnamese), FAMILY(16, kTurkish)};
#undef FAMILY

constexpr uint16_t kReplacement = 0xFFFD;

// The largest table file read; the four tables of a double-byte set take
// about 525 KB.
constexpr uint64_t kMaxTableFileSize = 4u << 20;

bool StartsWithWinPrefix(const char* name) {
    // The length test comes first, so name[3] exists when it is read. A file called just win_ does
    // not count.
    return std::strlen(name) > 4 && (name[0] == 'w' || name[0] == 'W') && (name[1] == 'i' || name[1] == 'I') &&
           (name[2] == 'n' || name[2] == 'N') && name[3] == '_';
}

// Reads up to size bytes from the start of a file; the count read, -1 on error.
ssize_t ReadStart(int fd, uint8_t* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        // pread may return less than was asked for, so the loop goes on from the bytes already
        // read. A count below size then means that the file ended.
        const ssize_t n = pread(fd, buffer + done, size - done, off_t(done));
        if (n < 0) return -1;
        if (n == 0) break;
        done += size_t(n);
    }
    return ssize_t(done);
}

// Whether a resource table's counts fit the resource's size, so that the
// decoders and encoders can walk it without bounds of their own.
bool ResourceTableFits(const uint8_t* p, uint32_t size, bool toUnicode) {
    if (size < 4) return false;
    const uint32_t n = mac::LoadLE16(p);
    // The word is the longest key or code in bytes. Bounding it keeps the entry size small and not
    // zero.
    if (n < 1 || n > 8) return false;
    // Codes are padded to an even length: 1 takes 2 bytes, 3 takes 4.
    const uint32_t entrySize = (n + 1) & ~1u;
    if (toUnicode) {
        if (n == 1) return size >= 2 + 256 * 2;
        // Computed in 64 bits, so large counts cannot wrap. With n = 2 and 1000 entries the table
        // needs 4 + 1000 * 4 = 4004 bytes.
        return 4 + uint64_t(mac::LoadLE16(p + 2)) * (2 + entrySize) <= size;
    }
    const uint32_t ranges = mac::LoadLE16(p + 2);
    uint64_t at = 4;
    for (uint32_t r = 0; r < ranges; ++r) {
        // The two bounds must lie inside the resource before they are loaded.
        if (at + 4 > size) return false;
        const uint32_t first = mac::LoadLE16(p + at);
        const uint32_t last = mac::LoadLE16(p + at + 2);
        // Reversed bounds would make the unit count below wrap.
        if (first > last) return false;
        at += 4 + uint64_t(last - first + 1) * entrySize;
        if (at > size) return false;
    }
    return true;
}

}  // namespace

int32_t ConverterIdForLanguage(int32_t language) {
    for (const Family& f : kFamilies) {
        for (size_t i = 0; i < f.count; ++i) {
            // The whole id has to match: 0x0411 gives 1, while an unlisted sublanguage gives -1
            // even if its main language is known.
            if (int32_t(f.languages[i]) == language) return f.id;
        }
    }
    return -1;
}

// ---------------------------------------------------------------------------
// Decoders and encoders

bool DecodeSingleByte(const void* table, const uint8_t** src, const uint8_t* srcEnd, uint16_t** dst) {
    if (*src >= srcEnd) return false;
    // A table from a file holds big-endian units, one for each of the 256 bytes, so any byte can
    // serve as the index without a check.
    const uint8_t* entries = static_cast<const uint8_t*>(table) + VIntlTableFile::kTableHeaderSize;
    *(*dst)++ = mac::LoadBE16(entries + 2 * *(*src)++);
    return true;
}

bool DecodeDoubleByte(const void* table, const uint8_t** src, const uint8_t* srcEnd, uint16_t** dst) {
    const uint8_t* s = *src;
    if (s >= srcEnd) return false;
    const uint8_t b = *s;
    if (b < 0x80) {
        *(*dst)++ = b;
        *src = s + 1;
        return true;
    }
    const uint8_t* leadFlags = static_cast<const uint8_t*>(table) + VIntlTableFile::kLeadFlagsOffset;
    // The entries begin 512 bytes after the start of the lead flags.
    const uint8_t* entries = leadFlags + 512;
    uint32_t code = b;
    size_t length = 1;
    if (leadFlags[b] != 0) {
        // A lead byte at the end of the input has no partner to read. It is consumed as U+FFFD, so
        // the caller's loop still ends.
        if (s + 1 >= srcEnd) {
            *(*dst)++ = kReplacement;
            *src = s + 1;
            return true;
        }
        // Bytes 81 40 give the index 0x8140, while a byte that is not a lead byte is its own
        // index.
        code = (uint32_t(b) << 8) | s[1];
        length = 2;
    }
    *(*dst)++ = mac::LoadBE16(entries + 2 * code);
    *src = s + length;
    return true;
}

bool DecodeTableSearch(const void* table, const uint8_t** src, const uint8_t* srcEnd, uint16_t** dst) {
    const uint8_t* s = *src;
    if (s >= srcEnd) return false;
    if (*s < 0x80) {
        *(*dst)++ = *s;
        *src = s + 1;
        return true;
    }
    const uint8_t* t = static_cast<const uint8_t*>(table);
    // Resource tables are read as little-endian, unlike those from a file. The counts are trusted
    // here because ResourceTableFits has checked them at loading.
    const uint32_t n = mac::LoadLE16(t);
    if (n == 1) {
        *(*dst)++ = mac::LoadLE16(t + 2 + 2 * *s);
        *src = s + 1;
        return true;
    }
    const size_t available = size_t(srcEnd - s);
    const uint32_t entrySize = 2 + ((n + 1) & ~1u);
    const uint8_t* entries = t + 4;
    uint32_t low = 0;
    uint32_t high = mac::LoadLE16(t + 2);
    // Searches the half-open span from low to high, so an empty table falls straight through. The
    // keys must ascend by unsigned bytes.
    while (low < high) {
        const uint32_t mid = low + (high - low) / 2;
        const uint8_t* entry = entries + size_t(mid) * entrySize;
        const uint8_t* key = entry + 2;
        // Compare the key with the input; a key shorter than n ends with 0.
        int order = 0;
        uint32_t keyLength = n;
        for (uint32_t i = 0; i < n; ++i) {
            // A 0 ends the key except in first place, so the key A1 00 matches the single byte A1
            // and consumes one byte.
            if (key[i] == 0 && i > 0) {
                keyLength = i;
                break;
            }
            // When the input ends inside a key, the key counts as greater. The search then moves
            // down towards shorter keys, and nothing past srcEnd is read.
            if (i >= available || key[i] > s[i]) {
                order = 1;
                break;
            }
            if (key[i] < s[i]) {
                order = -1;
                break;
            }
        }
        if (order == 0) {
            *(*dst)++ = mac::LoadLE16(entry);
            *src = s + keyLength;
            return true;
        }
        if (order < 0)
            low = mid + 1;
        else
            high = mid;
    }
    *src = s + 1;
    // No key matched: one byte is skipped and no unit is written. The answer is still true, since
    // callers loop until the input is used up and need the pointer to move.
    return true;
}

bool EncodeSingleByte(const void* table, const uint16_t** src, uint8_t** dst, const uint8_t* dstEnd, bool) {
    if (*dst >= dstEnd) return false;
    const uint16_t u = **src;
    const uint8_t* entries = static_cast<const uint8_t*>(table) + VIntlTableFile::kTableHeaderSize;
    // One byte is stored for each UTF-16 unit. A 0 means no mapping, except for U+0000, which
    // really is byte 0.
    const uint8_t b = entries[u];
    *(*dst)++ = (b == 0 && u != 0) ? uint8_t('?') : b;
    ++*src;
    return true;
}

bool EncodeDoubleByte(const void* table, const uint16_t** src, uint8_t** dst, const uint8_t* dstEnd, bool) {
    if (*dst >= dstEnd) return false;
    const uint16_t u = **src;
    if (u < 0x80) {
        *(*dst)++ = uint8_t(u);
        ++*src;
        return true;
    }
    const uint8_t* entries = static_cast<const uint8_t*>(table) + VIntlTableFile::kTableHeaderSize;
    const uint16_t code = mac::LoadBE16(entries + 2 * u);
    if (code > 0xFF) {
        // Fails before anything is written or consumed, so the same unit can be tried again with
        // more room.
        if (dstEnd - *dst < 2) return false;
        *(*dst)++ = uint8_t(code >> 8);
        *(*dst)++ = uint8_t(code);
    } else {
        *(*dst)++ = code == 0 ? uint8_t('?') : uint8_t(code);
    }
    ++*src;
    return true;
}

// Encodes with a resource table by walking its ranges from the start. Unlike the encoders for file
// tables, it writes no question mark for a unit without a code: such a unit is consumed silently.
bool EncodeRangeSearch(const void* table, const uint16_t** src, uint8_t** dst, const uint8_t* dstEnd, bool) {
    const uint16_t u = **src;
    if (u < 0x80) {
        if (*dst >= dstEnd) return false;
        *(*dst)++ = uint8_t(u);
        ++*src;
        return true;
    }
    const uint8_t* t = static_cast<const uint8_t*>(table);
    const uint32_t n = mac::LoadLE16(t);
    const uint32_t entrySize = (n + 1) & ~1u;
    const uint32_t ranges = mac::LoadLE16(t + 2);
    const uint8_t* p = t + 4;
    for (uint32_t r = 0; r < ranges; ++r) {
        const uint16_t first = mac::LoadLE16(p);
        const uint16_t last = mac::LoadLE16(p + 2);
        // The ranges ascend, so once one starts above the unit no later one can hold it.
        if (first > u) break;
        if (u <= last) {
            // Entries follow the two bounds. Unit 0xA5 in a range from 0xA0 is the sixth entry, 5
            // * entrySize bytes in.
            const uint8_t* entry = p + 4 + size_t(u - first) * entrySize;
            // The code ends at its first 0 byte or after n bytes. A filler entry has length 0, so
            // nothing is copied for it.
            uint32_t length = 0;
            while (length < n && entry[length] != 0) ++length;
            // The unit stays unconsumed when its code does not fit.
            if (uint32_t(dstEnd - *dst) < length) return false;
            std::memcpy(*dst, entry, length);
            *dst += length;
            break;
        }
        p += 4 + size_t(last - first + 1) * entrySize;
    }
    ++*src;
    return true;
}

// ---------------------------------------------------------------------------
// VIntlConverterData

VIntlConverterData::VIntlConverterData(uint32_t converterId)
    : VIntlConverterData(converterId, BuiltInIntlTableSource()) {}

VIntlConverterData::VIntlConverterData(uint32_t converterId, const VIntlTableSource& source)
    : fConverterId(converterId) {
    // The tables come from one place or the other, not a mixture: resources are asked for only
    // when no file was accepted.
    if (!LoadTableFile(source.GetTableFolder())) LoadResources(source);
}

VIntlConverterData::~VIntlConverterData() {
    // Resource tables are separate copies and are freed one by one. File tables are pointers into
    // the single block fImage, so they must not be freed themselves.
    if (fOwnsTables) {
        for (const void* table : {fMacToUni, fUniToMac, fUniToWin, fWinToUni}) {
            if (table != nullptr) mac::DisposePtr(const_cast<void*>(table));
        }
    } else {
        CloseTableFile();
    }
}

// Can be called repeatedly, as the pointer is cleared. It does not reset the table pointers, so it
// must not be called while file tables are still in use.
void VIntlConverterData::CloseTableFile() {
    if (fImage != nullptr) mac::DisposePtr(fImage);
    fImage = nullptr;
    fImageSize = 0;
}

bool VIntlConverterData::ReadImage(const std::string& path) {
    // Never waits on a pipe put in the file's place since the scan.
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    struct stat info;
    // The file is checked again through the open descriptor, because the name may lead to
    // something else than it did during the scan. The order matters: info is looked at only after
    // fstat has filled it.
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
        if (fd >= 0) close(fd);
        fTableFileError = VIntlTableFile::kCannotOpen;
        return false;
    }
    // The limit of 4194304 bytes also keeps the size within int32_t for the allocation below.
    if (uint64_t(info.st_size) > kMaxTableFileSize) {
        close(fd);
        fTableFileError = VIntlTableFile::kTooLarge;
        return false;
    }
    fImage = reinterpret_cast<uint8_t*>(mac::NewPtr(int32_t(info.st_size)));
    // A file that shrank since fstat leaves fewer bytes, and only those count.
    const ssize_t got = fImage != nullptr ? ReadStart(fd, fImage, size_t(info.st_size)) : -1;
    close(fd);
    // A failed allocation ends here too, as got is then -1. A block already allocated stays in
    // fImage, and LoadTableFile frees it through CloseTableFile.
    if (got < 0) {
        fTableFileError = VIntlTableFile::kCannotOpen;
        return false;
    }
    fImageSize = size_t(got);
    return true;
}

bool VIntlConverterData::LoadTableFile(const std::string& folder) {
    if (folder.empty()) return false;
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return false;
    // Among the files for this id, the first named "win_..." wins, else the
    // first listed.
    std::string chosen;
    bool chosenHasPrefix = false;
    while (const dirent* entry = readdir(dir)) {
        // The folder must end with a slash, since the file name is appended as it is.
        const std::string path = folder + entry->d_name;
        struct stat info;
        // Passes over directories, among them the entries . and .. that readdir lists.
        if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
        const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        uint8_t header[VIntlTableFile::kHeaderSize];
        const ssize_t got = ReadStart(fd, header, sizeof(header));
        close(fd);
        uint32_t id = 0;
        // A file shorter than the header is skipped without recording an error. fTableFileError is
        // set only for the file finally chosen.
        if (got != ssize_t(sizeof(header)) || !VIntlTableFile::ReadHeader(header, sizeof(header), &id) ||
            id != fConverterId)
            continue;
        const bool prefix = StartsWithWinPrefix(entry->d_name);
        // For a.dat, win_b.dat and win_c.dat listed in that order, a.dat is taken first and
        // win_b.dat replaces it. win_c.dat does not, because a prefixed name is already held.
        // Among equals the listing order decides, and readdir promises none.
        if (chosen.empty() || (prefix && !chosenHasPrefix)) {
            chosen = path;
            chosenHasPrefix = prefix;
        }
    }
    closedir(dir);
    if (chosen.empty()) return false;

    // The file is read whole into memory: a file another program changes
    // or cuts later cannot reach a conversion, and every check below is made
    // on the bytes that will be used.
    if (!ReadImage(chosen)) {
        CloseTableFile();
        return false;
    }
    const uint8_t* base = fImage;
    VIntlTableFile::Layout layout;
    // The layout is used only after this check has passed. On failure the image is freed before
    // any table pointer is set, so the resources can then be loaded cleanly.
    fTableFileError = VIntlTableFile::Check(base, fImageSize, &layout);
    if (fTableFileError != VIntlTableFile::kOK) {
        CloseTableFile();
        return false;
    }
    fMacToUni = base + layout.macToUni;
    fUniToMac = base + layout.uniToMac;
    fWinToUni = base + layout.winToUni;
    fUniToWin = base + layout.uniToWin;
    // From here on the big-endian decoders and encoders are chosen, so the flag must be set
    // together with the file's table pointers.
    fFileTables = true;
    fKind = layout.kind;
    // Lead and trail flags are taken from the byte-to-Unicode tables of double-byte files alone.
    if (fKind == 2) {
        const uint8_t* macToUni = static_cast<const uint8_t*>(fMacToUni);
        const uint8_t* winToUni = static_cast<const uint8_t*>(fWinToUni);
        fMacLead = macToUni + VIntlTableFile::kLeadFlagsOffset;
        fMacTrail = macToUni + VIntlTableFile::kTrailFlagsOffset;
        fWinLead = winToUni + VIntlTableFile::kLeadFlagsOffset;
        fWinTrail = winToUni + VIntlTableFile::kTrailFlagsOffset;
    }
    return true;
}

void VIntlConverterData::LoadResources(const VIntlTableSource& source) {
    // Set before anything can fail, so the destructor frees whichever copies were made and skips
    // null ones.
    fOwnsTables = true;
    const struct {
        uint32_t type;
        bool toUnicode;
        const void** slot;
    } tables[] = {{kResTypeMacToUni, true, &fMacToUni},
                  {kResTypeUniToMac, false, &fUniToMac},
                  {kResTypeWinToUni, true, &fWinToUni},
                  {kResTypeUniToWin, false, &fUniToWin}};
    // A larger id would turn negative or wrap in the cast to int16_t and ask for another resource.
    if (fConverterId > 0x7FFF) return;
    for (const auto& t : tables) {
        const Handle h = source.GetResource(t.type, int16_t(fConverterId));
        // One missing table does not stop the others, so a converter can end up with some of the
        // four. IsComplete tells whether that happened.
        if (h == 0) continue;
        const int32_t size = mac::GetHandleSize(h);
        // A table whose counts overrun it is left out like a missing one.
        if (size > 0 && ResourceTableFits(mac::HandleData(h), uint32_t(size), t.toUnicode)) {
            void* copy = mac::NewPtr(size);
            if (copy != nullptr) {
                // The table is copied because the handle goes back to the source below, while the
                // conversion functions keep using the data.
                std::memcpy(copy, mac::HandleData(h), size_t(size));
                *t.slot = copy;
            }
        }
        // Reached for rejected tables and failed copies as well, so no handle is left behind.
        source.ReleaseResource(h);
    }
}

uint16_t VIntlConverterData::GetKind() const {
    if (fFileTables) return fKind;
    // Resource tables carry their kind in the first word of the Unicode-to-Mac table. The answer
    // is 0 when that one is missing, even if others were loaded.
    return fUniToMac != nullptr ? mac::LoadLE16(static_cast<const uint8_t*>(fUniToMac)) : 0;
}

bool VIntlConverterData::IsLeadByte(const uint8_t* p, bool windows) const {
    // Without double-byte file tables the answer is false for any byte, so resource tables report
    // no lead bytes even for a two-byte set.
    if (!fFileTables || fKind != 2) return false;
    const uint8_t* flags = windows ? fWinLead : fMacLead;
    return flags != nullptr && flags[*p] == 1;
}

IntlDecodeFunction VIntlConverterData::GetDecodeFunction() const {
    if (fFileTables) return fKind == 2 ? DecodeDoubleByte : DecodeSingleByte;
    // Serves one-byte and longer codes alike, as the table's first word tells it which form it
    // has.
    return DecodeTableSearch;
}

IntlEncodeFunction VIntlConverterData::GetEncodeFunction() const {
    if (fFileTables) return fKind == 2 ? EncodeDoubleByte : EncodeSingleByte;
    return EncodeRangeSearch;
}

bool VIntlConverterData::IsComplete() const {
    // A converter loaded from a file has all four tables; one loaded from resources must be asked.
    return fMacToUni != nullptr && fUniToMac != nullptr && fUniToWin != nullptr && fWinToUni != nullptr;
}
