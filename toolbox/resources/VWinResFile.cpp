// Module resources: the checked reading of a PE file's resource tree and the
// read-only resource file over it.
#include "toolbox/resources/VWinResFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "toolbox/files/VPath.h"
#include "toolbox/strings/VAnsiString.h"
#include "toolbox/strings/VString.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/memory/VMemoryMgr.h"
#include "toolbox/values/LangArrays.h"

namespace {

// Layout of the module file (all fields little-endian).
constexpr uint32_t kDosHeaderSize = 64;
// Where the DOS header stores the file offset of the PE signature.
constexpr uint32_t kDosNewHeaderOffset = 0x3C;
constexpr uint32_t kPeSignatureAndFileHeader = 24;  // "PE\0\0" + the 20-byte file header
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint16_t kOptionalMagic32 = 0x10B;
constexpr uint16_t kOptionalMagic64 = 0x20B;
// The 4 bytes just before this offset hold the number of directories, which ParseModule reads as
// directories - 4. The same holds for the 64-bit layout.
constexpr uint32_t kDataDirectories32 = 96;  // offset in the optional header
constexpr uint32_t kDataDirectories64 = 112;
// Present only when the module declares at least 3 directories.
constexpr uint32_t kResourceDirectoryIndex = 2;
constexpr uint32_t kResDirectorySize = 16;
constexpr uint32_t kResEntrySize = 8;
constexpr uint32_t kResDataEntrySize = 16;
// Has two meanings in a tree entry: in the first field it marks an offset to a text name instead
// of an integer identifier, in the second an offset to a subdirectory instead of a data entry.
constexpr uint32_t kHighBit = 0x80000000u;
// The names a lookup passes on: the type name is at most "_XXXX", a
// resource name at most 30 characters.
constexpr int32_t kMaxLookupName = 31;

struct Section {
    uint32_t address;  // RVA
    uint32_t extent;   // bytes of file data that the section maps
    uint32_t rawOffset;
};

// Folds only a to z; every other character, accented letters included, must match exactly.
char16_t UpperAscii(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - 32) : c; }

bool SameText(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

}  // namespace

// What a ResHandle of this file stands for, reached through the object registry. The entry pointer
// leads into fTypes, so fTypes must not change once handles exist. The data is a malloc block
// owned by the record and freed by Release or the destructor.
struct VWinResFile::Record {
    const Entry* entry = nullptr;
    uint8_t* data = nullptr;  // null until the first Lock or Detach
};

// ---- construction

VWinResFile::VWinResFile(const VString& path) {
    char native[4096];
    if (!PathTextToNative(path, native, int32_t(sizeof native))) {
        fOpenError = kWinResErrNoFile;
        return;
    }
    Open(native);
}

VWinResFile::VWinResFile(const VPath& path) {
    char native[4096];
    if (!path.GetNativePath(native, int32_t(sizeof native))) {
        fOpenError = kWinResErrNoFile;
        return;
    }
    Open(native);
}

// Frees the records of handles that callers never released, so any such handle and any address
// from Lock end with the file. The pointer is fetched before the id is unregistered, because the
// id is the only way to it.
VWinResFile::~VWinResFile() {
    for (uint32_t id : fRecords) {
        Record* r = mac::PointerFromId<Record>(id);
        mac::UnregisterPointer(id);
        if (r) {
            std::free(r->data);
            delete r;
        }
    }
    if (fFile >= 0) ::close(fFile);
}

// Opening is all or nothing: on any failure the descriptor is closed, the types are dropped and
// fOpenError tells the reason.
void VWinResFile::Open(const char* path) {
    // Non-blocking, so that a FIFO at the path cannot stall the thread; only
    // regular files are read.
    fFile = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fFile < 0) {
        fOpenError = kWinResErrNoFile;
        return;
    }
    struct stat info;
    bool ok = ::fstat(fFile, &info) == 0 && S_ISREG(info.st_mode);
    if (!ok) {
        fOpenError = kWinResErrNoFile;
    } else {
        // The size at this moment is the limit against which ParseModule and ReadAt check every
        // offset.
        fFileSize = uint64_t(info.st_size);
        try {
            // ParseModule sets fOpenError itself when it answers false; only an allocation failure
            // in its vectors and strings arrives as an exception.
            ok = ParseModule();
        } catch (const std::bad_alloc&) {
            fOpenError = kWinResErrMemory;
            ok = false;
        }
    }
    if (!ok) {
        ::close(fFile);
        // A negative fFile is what makes FindType and GetTypes answer nothing, and it keeps the
        // destructor from closing the descriptor twice.
        fFile = -1;
        // Parsing may have stored some types before it met the damage.
        fTypes.clear();
    }
}

// Reads exactly count bytes or fails. The limit is tested by subtraction after offset is known to
// be within the file, so no sum can overflow.
bool VWinResFile::ReadAt(uint64_t offset, void* dest, uint32_t count) const {
    if (fFile < 0 || offset > fFileSize || count > fFileSize - offset) return false;
    uint8_t* out = static_cast<uint8_t*>(dest);
    while (count > 0) {
        // pread may deliver fewer bytes than asked, hence the loop; it also leaves the
        // descriptor's file position alone.
        const ssize_t n = ::pread(fFile, out, count, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;  // the file shrank since it was opened
        out += n;
        offset += uint64_t(n);
        count -= uint32_t(n);
    }
    return true;
}

// ---- the module's layout

bool VWinResFile::ParseModule() {
    // Both helpers set the reason and answer false, so a check can end with a single return.
    // Content that breaks the layout is reported as damaged, a failing read of a range inside the
    // file as a read error.
    auto damaged = [this]() {
        fOpenError = kWinResErrDamaged;
        return false;
    };
    auto readFailed = [this]() {
        fOpenError = kWinResErrRead;
        return false;
    };

    uint8_t dos[kDosHeaderSize];
    // Tested before reading, so a file that is too short counts as damaged and not as a read
    // error.
    if (fFileSize < kDosHeaderSize) return damaged();
    if (!ReadAt(0, dos, kDosHeaderSize)) return readFailed();
    if (dos[0] != 'M' || dos[1] != 'Z') return damaged();
    // Held in 64 bits so that the sums with header sizes below cannot wrap, even for an offset
    // near 4 GB.
    const uint64_t peOffset = mac::LoadLE32(dos + kDosNewHeaderOffset);
    uint8_t pe[kPeSignatureAndFileHeader];
    if (peOffset + kPeSignatureAndFileHeader > fFileSize) return damaged();
    if (!ReadAt(peOffset, pe, kPeSignatureAndFileHeader)) return readFailed();
    if (std::memcmp(pe, "PE\0\0", 4) != 0) return damaged();
    // Offsets in pe include the 4 signature bytes: the section count is at 2 and the optional
    // header's size at 16 within the file header.
    const uint32_t sectionCount = mac::LoadLE16(pe + 6);
    const uint32_t optionalSize = mac::LoadLE16(pe + 20);

    const uint64_t optionalOffset = peOffset + kPeSignatureAndFileHeader;
    // At least 2 bytes are needed for the magic number read next.
    if (optionalOffset + optionalSize > fFileSize || optionalSize < 2) return damaged();
    std::vector<uint8_t> optional(optionalSize);
    if (!ReadAt(optionalOffset, optional.data(), optionalSize)) return readFailed();
    const uint16_t magic = mac::LoadLE16(optional.data());
    uint32_t directories;
    if (magic == kOptionalMagic32)
        directories = kDataDirectories32;
    else if (magic == kOptionalMagic64)
        directories = kDataDirectories64;
    else
        return damaged();
    // Guards the read of the directory count, which ends exactly at directories.
    if (optionalSize < directories) return damaged();
    const uint32_t directoryCount = mac::LoadLE32(optional.data() + directories - 4);
    // Each directory takes 8 bytes and must lie inside the optional header. A 32-bit header of 224
    // bytes has room for (224 - 96) / 8 = 16.
    if (directoryCount > (optionalSize - directories) / 8) return damaged();

    // The section table follows the optional header directly, so its place depends on the stored
    // header size and not on the magic number.
    const uint64_t sectionOffset = optionalOffset + optionalSize;
    if (sectionOffset + uint64_t(sectionCount) * kSectionHeaderSize > fFileSize) return damaged();
    std::vector<uint8_t> table(size_t(sectionCount) * kSectionHeaderSize);
    if (!table.empty() && !ReadAt(sectionOffset, table.data(), uint32_t(table.size()))) return readFailed();
    std::vector<Section> sections;
    for (uint32_t i = 0; i < sectionCount; ++i) {
        const uint8_t* s = table.data() + size_t(i) * kSectionHeaderSize;
        const uint32_t virtualSize = mac::LoadLE32(s + 8);
        const uint32_t rawSize = mac::LoadLE32(s + 16);
        // Bytes of the raw data past the section's size in memory are not mapped.
        const uint32_t extent = virtualSize ? std::min(virtualSize, rawSize) : rawSize;
        sections.push_back(Section{mac::LoadLE32(s + 12), extent, mac::LoadLE32(s + 20)});
    }
    // The file offset of count bytes at an RVA, all inside one section's data
    // and inside the file.
    auto map = [&sections, this](uint32_t rva, uint32_t count, uint64_t* offset) {
        // For a section at address 0x1000 with extent 0x200 and rawOffset 0x400, 0x20 bytes at RVA
        // 0x1010 lie 0x10 into it and map to file offset 0x410. A range that runs over the end of
        // a section is not continued in the next one.
        for (const Section& s : sections) {
            if (rva < s.address) continue;
            const uint64_t into = uint64_t(rva) - s.address;
            if (into > s.extent || count > s.extent - into) continue;
            const uint64_t at = uint64_t(s.rawOffset) + into;
            // A section header may claim data past the end of the file; such a range does not
            // count as mapped.
            if (at + count > fFileSize) continue;
            *offset = at;
            return true;
        }
        return false;
    };

    // A module without resources is sound: it opens with no types and no error.
    if (directoryCount <= kResourceDirectoryIndex) return true;  // no resources
    const uint8_t* dd = optional.data() + directories + kResourceDirectoryIndex * 8;
    const uint32_t treeRva = mac::LoadLE32(dd);
    const uint32_t treeSize = mac::LoadLE32(dd + 4);
    if (treeRva == 0 && treeSize == 0) return true;
    uint64_t treeOffset = 0;
    // The tree must hold at least the root directory. Since map accepts only ranges inside the
    // file, the allocation below cannot exceed the file's size.
    if (treeSize < kResDirectorySize || !map(treeRva, treeSize, &treeOffset)) return damaged();
    std::vector<uint8_t> tree(treeSize);
    if (!ReadAt(treeOffset, tree.data(), treeSize)) return readFailed();

    // A sound tree holds each entry once, so visiting more entries than the
    // tree has room for means directories are shared or looped.
    uint64_t visitBudget = treeSize / kResEntrySize;
    // The entries of the directory at off; false when it does not fit.
    auto directory = [&tree, &visitBudget](uint32_t off, uint32_t* count) {
        // The offset is compared first so that the subtraction cannot wrap; the order of the two
        // tests matters.
        if (off > tree.size() || tree.size() - off < kResDirectorySize) return false;
        // The header counts entries with text names and entries with integer identifiers
        // separately; they stand one after the other and are read as one run.
        const uint32_t n = uint32_t(mac::LoadLE16(&tree[off + 12])) + mac::LoadLE16(&tree[off + 14]);
        if (uint64_t(n) * kResEntrySize > tree.size() - off - kResDirectorySize) return false;
        if (n > visitBudget) return false;
        // The budget is shared by all directories of the tree. A tree of 160 bytes allows 20
        // entries: 4 types that share one directory of 6 names use 4 + 6 + 6, and the third visit
        // fails at the latest.
        visitBudget -= n;
        *count = n;
        return true;
    };
    // Does no checking of its own: dir must have passed directory, and i must be below the count
    // it gave.
    auto entryAt = [&tree](uint32_t dir, uint32_t i) { return &tree[dir + kResDirectorySize + i * kResEntrySize]; };
    auto key = [&tree](uint32_t field, Key* out) {
        if (!(field & kHighBit)) {
            // An integer identifier has 16 bits, so any higher bit set means damage.
            if (field > 0xFFFF) return false;
            out->isId = true;
            out->id = uint16_t(field);
            return true;
        }
        // The text is a 16-bit length in characters followed by that many UTF-16 units without a
        // terminator. Both the length word and the units are checked against the tree before they
        // are read.
        const uint32_t off = field & ~kHighBit;
        if (off > tree.size() || tree.size() - off < 2) return false;
        const uint32_t length = mac::LoadLE16(&tree[off]);
        if (uint64_t(length) * 2 > tree.size() - off - 2) return false;
        out->isId = false;
        out->text.resize(length);
        for (uint32_t i = 0; i < length; ++i) out->text[i] = char16_t(mac::LoadLE16(&tree[off + 2 + i * 2]));
        return true;
    };

    uint32_t typeCount;
    // The root is at offset 0. Directory, name and data entry offsets all count from the start of
    // the tree; only the data itself is given as an RVA.
    if (!directory(0, &typeCount)) return damaged();
    for (uint32_t t = 0; t < typeCount; ++t) {
        const uint8_t* te = entryAt(0, t);
        Type type;
        // The tree has exactly three levels, type, name and language, so entries of the first two
        // must point to a subdirectory.
        if (!key(mac::LoadLE32(te), &type.key) || !(mac::LoadLE32(te + 4) & kHighBit)) return damaged();
        const uint32_t namesDir = mac::LoadLE32(te + 4) & ~kHighBit;
        uint32_t nameCount;
        if (!directory(namesDir, &nameCount)) return damaged();
        for (uint32_t n = 0; n < nameCount; ++n) {
            const uint8_t* ne = entryAt(namesDir, n);
            Entry entry;
            if (!key(mac::LoadLE32(ne), &entry.key) || !(mac::LoadLE32(ne + 4) & kHighBit)) return damaged();
            const uint32_t langDir = mac::LoadLE32(ne + 4) & ~kHighBit;
            uint32_t langCount;
            if (!directory(langDir, &langCount)) return damaged();
            // Every language is checked, although only the first is kept, so damage in a later one
            // also keeps the module from opening.
            for (uint32_t l = 0; l < langCount; ++l) {
                const uint8_t* le = entryAt(langDir, l);
                const uint32_t dataEntry = mac::LoadLE32(le + 4);
                // At this level the offset must lead to a data entry, not to a further directory,
                // and the whole entry must fit in the tree.
                if ((dataEntry & kHighBit) || dataEntry > tree.size() || tree.size() - dataEntry < kResDataEntrySize)
                    return damaged();
                uint64_t at = 0;
                const uint32_t size = mac::LoadLE32(&tree[dataEntry + 4]);
                // The data may lie in any section, so its RVA goes through map and not through the
                // tree. Because the range is known to be inside the file, LoadData can later
                // allocate size bytes without a check of its own.
                if (!map(mac::LoadLE32(&tree[dataEntry]), size, &at)) return damaged();
                if (l == 0) {
                    // The first language is the one lookups answer.
                    entry.offset = at;
                    entry.size = size;
                }
            }
            // A name without any language has no data and is left out, so each stored entry has a
            // valid offset and size.
            if (langCount > 0) type.entries.push_back(std::move(entry));
        }
        // A type is kept even when it has no entries; GetTypes then lists it while Count answers
        // 0.
        fTypes.push_back(std::move(type));
    }
    return true;
}

// ---- lookups

namespace {

// The key a lookup name stands for: "#n" is the integer identifier n.
bool NumberKey(const char* name, uint16_t* id) {
    // A lone "#" is not a number and is looked up as text.
    if (name[0] != '#' || name[1] == 0) return false;
    uint32_t v = 0;
    for (const char* p = name + 1; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + uint32_t(*p - '0');
        // Tested after each digit, so v never exceeds 655359 and cannot overflow. "#70000" fails
        // here and is treated as a text name; id is written only on success.
        if (v > 0xFFFF) return false;
    }
    *id = uint16_t(v);
    return true;
}

std::u16string UnitsOf(const VString& s) {
    uint16_t units[kMaxLookupName + 1];
    const int32_t n = s.ToUniChars(units, 0, kMaxLookupName + 1, nullptr);
    // A result of 0 or less gives an empty string.
    return std::u16string(reinterpret_cast<const char16_t*>(units), size_t(n > 0 ? n : 0));
}

// The type name of a four-character code: "XKEY", "_7SAM".
void TypeName(uint32_t type, char (&out)[6]) {
    int32_t k = 0;
    const char first = char(type >> 24);
    // A type name that starts with a digit is stored with an underscore in front; GetTypes takes
    // it off again. The longest result is the underscore, 4 characters and the terminator, which
    // fills the 6 bytes.
    if (first >= '0' && first <= '9') out[k++] = '_';
    for (int32_t shift = 24; shift >= 0; shift -= 8) {
        const char c = char(type >> shift);
        // A zero byte ends codes of fewer than four characters, so '#6\0\0' becomes "#6".
        if (c == 0) break;
        out[k++] = c;
    }
    out[k] = 0;
}

}  // namespace

// A type with an integer identifier is listed by GetTypes as its number,
// sign-extended from 16 bits (6; 40000 as -25536), and the lookups take that
// same number, so every listed type can be passed back to Count, GetAt,
// GetNames and the name lookups. A four-character code never has its two
// high bytes 0 (its name would be empty), so the number is not ambiguous;
// the rare code whose two high bytes are 0xFF is still tried as a name when
// no numbered type has that number. Win32's own spelling of the number as a
// type name ("#6", the code '#6\0\0') keeps finding it too.
const VWinResFile::Type* VWinResFile::FindType(uint32_t type) const {
    // Most lookups come through here, so this one test makes them answer nothing for a file that
    // is not open.
    if (fFile < 0) return nullptr;
    const uint32_t high = type >> 16;
    // The code 0xFFFF9C40 (-25536) has the high half 0xFFFF and bit 15 set, and its low 16 bits
    // give back identifier 40000. Without the bit 15 test, numbers that GetTypes cannot produce
    // would match as well.
    if (high == 0 || (high == 0xFFFF && (type & 0x8000) != 0)) {
        for (const Type& t : fTypes)
            if (t.key.isId && t.key.id == uint16_t(type)) return &t;
        if (high == 0) return nullptr;
    }
    char name[6];
    TypeName(type, name);
    Key wanted;
    // On success only the id is written, so this relies on a new Key starting out as an integer
    // one; the text case has to clear isId itself.
    if (!NumberKey(name, &wanted.id)) {
        wanted.isId = false;
        // The cast through uint8_t keeps characters from 0x80 up from being sign-extended to
        // 0xFFxx.
        for (const char* p = name; *p; ++p) wanted.text.push_back(char16_t(uint8_t(*p)));
    }
    for (const Type& t : fTypes) {
        // Integer and text keys never match each other, even when the text consists of digits.
        if (t.key.isId != wanted.isId) continue;
        if (wanted.isId ? t.key.id == wanted.id : SameText(t.key.text, wanted.text)) return &t;
    }
    return nullptr;
}

// Answers the first match in tree order, comparing text without regard to ASCII case.
const VWinResFile::Entry* VWinResFile::FindEntry(const Type& type, const Key& name) const {
    for (const Entry& e : type.entries) {
        if (e.key.isId != name.isId) continue;
        if (name.isId ? e.key.id == name.id : SameText(e.key.text, name.text)) return &e;
    }
    return nullptr;
}

// Every successful lookup makes a new record, even for an entry that already has one, so each
// handle needs its own Release. No data is read yet.
ResHandle VWinResFile::NewRecord(const Entry& entry) {
    Record* r = new (std::nothrow) Record;
    if (!r) return kNoResHandle;
    r->entry = &entry;
    const uint32_t id = mac::RegisterPointer(r);
    if (id == 0) {
        delete r;
        return kNoResHandle;
    }
    try {
        // The list must know the id, or RecordOf would refuse it and the destructor would not free
        // the record; if it cannot grow, the registration is undone.
        fRecords.push_back(id);
    } catch (const std::bad_alloc&) {
        mac::UnregisterPointer(id);
        delete r;
        return kNoResHandle;
    }
    return id;
}

VWinResFile::Record* VWinResFile::RecordOf(ResHandle h) const {
    // Only ids this file handed out: another file's id must not be taken
    // for one of our records.
    if (h == kNoResHandle || std::find(fRecords.begin(), fRecords.end(), h) == fRecords.end()) return nullptr;
    return mac::PointerFromId<Record>(h);
}

// Reads the data on first use and keeps it, so later calls answer the same address until the
// handle is released.
const uint8_t* VWinResFile::LoadData(Record* r) {
    if (r->data) return r->data;
    const uint32_t size = r->entry->size;
    // malloc may answer null for 0 bytes, which would look like a failure; an empty resource
    // therefore gets 1 byte.
    uint8_t* data = static_cast<uint8_t*>(std::malloc(size > 0 ? size : 1));
    if (!data) return nullptr;
    // On a failed read r->data stays null, so the next call tries again.
    if (!ReadAt(r->entry->offset, data, size)) {
        std::free(data);
        return nullptr;
    }
    r->data = data;
    return data;
}

// The common end of the lookups by name: "#n" is matched as an integer identifier, anything else
// as text read in the ANSI character set. isCopy is set before the first test, so it is valid on
// failure too.
ResHandle VWinResFile::GetByCName(uint32_t type, const char* name, bool* isCopy) {
    if (isCopy) *isCopy = true;
    if (!name) return kNoResHandle;
    const Type* t = FindType(type);
    if (!t) return kNoResHandle;
    Key wanted;
    if (!NumberKey(name, &wanted.id)) {
        VStr<kMaxLookupName> text;
        text.FromCString(name, kCharSetAnsi);
        wanted.isId = false;
        wanted.text = UnitsOf(text);
    }
    const Entry* e = FindEntry(*t, wanted);
    return e ? NewRecord(*e) : kNoResHandle;
}

ResHandle VWinResFile::GetByPName(uint32_t type, const uint8_t* name, bool* isCopy) {
    if (isCopy) *isCopy = true;
    if (!name) return kNoResHandle;
    VAnsiStr<31> s;
    // The Pascal name is in Mac characters while GetByCName expects ANSI, so it is converted on
    // the way.
    s.FromPStringInCharSet(name, kCharSetMac);
    char text[kMaxLookupName];
    s.ToCString(text, kMaxLookupName, kCharSetAnsi);
    return GetByCName(type, text, isCopy);
}

ResHandle VWinResFile::GetByText(uint32_t type, const VString& text, bool* isCopy) {
    char name[kMaxLookupName];
    text.ToCString(name, kMaxLookupName, kCharSetAnsi);
    // The text is passed on as it stands: "12" is looked up as a name, "#12" as identifier 12.
    return GetByCName(type, name, isCopy);
}

ResHandle VWinResFile::GetAt(uint32_t type, int16_t index, bool*) {
    const Type* t = FindType(type);
    // Index 1 is the first entry in tree order, the order GetNames also uses.
    if (!t || index < 1 || size_t(index) > t->entries.size()) return kNoResHandle;
    return NewRecord(t->entries[size_t(index) - 1]);
}

// Entries are reached only by name or position, "#n" included. The string operations of the base
// class that fetch by id therefore find nothing in a module.
ResHandle VWinResFile::GetByID(uint32_t, int16_t, bool* isCopy) {
    if (isCopy) *isCopy = true;
    return kNoResHandle;
}

std::unique_ptr<LangLongArray> VWinResFile::GetTypes() {
    if (fFile < 0 || fTypes.empty()) return nullptr;
    std::unique_ptr<LangLongArray> list = NewLangLongArray();
    if (!list) return nullptr;
    for (const Type& t : fTypes) {
        int32_t code = 0;
        if (t.key.isId) {
            code = int16_t(t.key.id);
        } else {
            VAnsiStr<31> name;
            name.SetFromUniChars(reinterpret_cast<const uint16_t*>(t.key.text.data()), 0,
                                 int32_t(std::min<size_t>(t.key.text.size(), 31)), nullptr);
            char bytes[32];
            name.ToCString(bytes, int32_t(sizeof bytes), kCharSetAnsi);
            // Takes off the underscore that TypeName puts before a digit, so "_7SAM" is listed as
            // '7SAM' and finds the same type again.
            const char* p = bytes[0] == '_' ? bytes + 1 : bytes;
            uint32_t v = 0;
            for (int32_t i = 0; i < 4; ++i) {
                // The pointer stops at the terminator, so short names are filled with zero bytes:
                // "AB" gives 0x41420000. Only the first four characters go into the code.
                const uint8_t c = *p ? uint8_t(*p++) : 0;
                v = (v << 8) | c;
            }
            code = int32_t(v);
        }
        list->AppendLong(code, true);
    }
    return list;
}

void VWinResFile::AssignName(VString& out, const Key& key) {
    if (key.isId) {
        out.FromCString("#", kCharSetAnsi);
        // Identifier 6 comes out as "#6", the spelling that NumberKey reads.
        out.AppendLong(int16_t(key.id), 0);
        return;
    }
    out.SetFromUniChars(reinterpret_cast<const uint16_t*>(key.text.data()), 0,
                        int32_t(std::min<size_t>(key.text.size(), 31)), nullptr);
}

std::unique_ptr<LangTextArray> VWinResFile::GetNames(uint32_t type) {
    const Type* t = FindType(type);
    if (!t) return nullptr;
    std::unique_ptr<LangTextArray> list = NewLangTextArray();
    if (!list) return nullptr;
    for (const Entry& e : t->entries) {
        // The longest number form is "#-32768" with 7 characters, so the small string is large
        // enough for it.
        VString* s = e.key.isId ? static_cast<VString*>(new VAnsiStr<8>) : new VAnsiStr<31>;
        if (!s) return nullptr;
        AssignName(*s, e.key);
        list->AppendText(s, true);
    }
    return list;
}

void VWinResFile::GetName(VString& out, ResHandle h) {
    // Cleared first, so a handle this file does not know gives an empty name.
    out.Clear();
    if (const Record* r = RecordOf(h)) AssignName(out, r->entry->key);
}

void VWinResFile::GetNameByID(VString& out, uint32_t type, int16_t id) {
    out.Clear();
    const Type* t = FindType(type);
    if (!t) return;
    Key number;
    // The cast undoes the sign extension: id -25536 looks for identifier 40000. Only integer keys
    // can match, so out stays empty for entries with text names.
    number.id = uint16_t(id);
    if (FindEntry(*t, number)) AssignName(out, number);
}

int32_t VWinResFile::Count(uint32_t type) {
    const Type* t = FindType(type);
    return t ? int32_t(t->entries.size()) : 0;
}

// ---- handles

void VWinResFile::Release(ResHandle h) {
    // A handle that is not in fRecords, such as one already released, is ignored. Otherwise the
    // data is freed with the record, so addresses from Lock are invalid afterwards.
    Record* r = RecordOf(h);
    if (!r) return;
    fRecords.erase(std::find(fRecords.begin(), fRecords.end(), h));
    mac::UnregisterPointer(h);
    std::free(r->data);
    delete r;
}

void* VWinResFile::Lock(ResHandle h) {
    Record* r = RecordOf(h);
    // The address is that of the record's private buffer, so writing to it never reaches the file.
    // Null means an unknown handle, a failed read or no memory.
    return r ? const_cast<uint8_t*>(LoadData(r)) : nullptr;
}

// Locks are not counted; the data stays where it is until Release.
void VWinResFile::Unlock(ResHandle) {}

uint32_t VWinResFile::GetSize(ResHandle h) {
    const Record* r = RecordOf(h);
    // Known from the tree, so nothing is read; 0 stands both for an unknown handle and for an
    // empty resource.
    return r ? r->entry->size : 0;
}

// The record keeps its own data and is not released here: h stays valid and still needs its
// Release.
Handle VWinResFile::Detach(ResHandle h) {
    Record* r = RecordOf(h);
    if (!r) return 0;
    const uint8_t* data = LoadData(r);
    return data ? DefaultMemoryMgr()->NewBlockFromData(data, r->entry->size) : 0;
}

VString& VWinResFile::AssignAnsiPString(VString& s, const uint8_t* name) {
    s.FromPStringInCharSet(name, kCharSetAnsi);
    return s;
}

// ---- what a read-only module does not do

int16_t VWinResFile::AddData(uint32_t, int16_t, const VString*, const void*, uint32_t) { return kNoResID; }
// The changing operations below all report failure or do nothing, and none of them touches the
// records.
bool VWinResFile::Remove(ResHandle) { return false; }
bool VWinResFile::RemoveByID(uint32_t, int16_t) { return false; }
bool VWinResFile::RemoveByName(uint32_t, const VString&) { return false; }
bool VWinResFile::RemoveType(uint32_t) { return false; }
bool VWinResFile::SetSize(ResHandle, uint32_t) { return false; }
// Answers false for every id, in line with GetByID, even when the tree holds an entry with that
// number.
bool VWinResFile::Exists(uint32_t, int16_t) { return false; }
// Answers -1 for valid handles as well; GetName is the way to tell which entry a handle stands
// for.
int16_t VWinResFile::GetID(ResHandle) { return kNoResID; }
int16_t VWinResFile::GetIDAt(uint32_t, int16_t) { return kNoResID; }
int16_t VWinResFile::GetIDByPName(uint32_t, const uint8_t*) { return kNoResID; }
int16_t VWinResFile::GetIDByCName(uint32_t, const char*) { return kNoResID; }
// As no name leads to an id, the base class's string operations by list name come out empty too.
int16_t VWinResFile::GetIDByName(uint32_t, const VString&) { return kNoResID; }
int16_t VWinResFile::GetUniqueID(uint32_t) { return kNoResID; }
std::unique_ptr<LangWordArray> VWinResFile::GetIDs(uint32_t) { return nullptr; }
void VWinResFile::ReleaseByID(uint32_t, int16_t) {}
void VWinResFile::Save(ResHandle) {}
void VWinResFile::SetName(uint32_t, int16_t, const VString&) {}
uint32_t VWinResFile::GetSizeByID(uint32_t, int16_t) { return 0; }
int16_t VWinResFile::Update() { return kErrNotSupported; }
// ResolveString uses this to read literal texts, so those of a module are taken as ANSI
// characters.
int32_t VWinResFile::GetCharSet() const { return kCharSetAnsi; }
