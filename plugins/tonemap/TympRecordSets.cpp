// Processed tympanogram record sets (see TympRecordSets.h).
#include "plugins/tonemap/TympRecordSets.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "plugins/support/Utilities.h"
#include "plugins/tonemap/Errors.h"
#include "plugins/tonemap/GsiRecords.h"
#include "plugins/tonemap/HostFields.h"
#include "plugins/tonemap/Package.h"
#include "plugins/tonemap/RecordFields.h"

namespace tonemap {

namespace record_sets {

// Keeps a record's processed sets in two handles, a CR-framed name list and the sets' bytes end to
// end, tied together by an offset table. Edits go through one cycle: Read unpacks the handles into
// a Store, the Store is changed, and Write packs it into new handles and a new table. Download
// checks the record's BLOB and fills this store, Upload writes it back, and the loaded and damaged
// flags steer both. A separate growing buffer gathers raw device records and shares nothing with
// the store but the TympAreaData that holds them.
constexpr char kCR = 13;
constexpr int16_t kStoreFull = 309;
constexpr const char* kStoreFullText = "The max number of record types has been loaded.  You need to remove an old one.";
constexpr const char* kDamaged =
    "The tympanogram record sets stored in this record are damaged; they were not read and are kept as they are.";
// A series that has grown past this length is begun anew by the next record, so one built from
// records of up to 246 bytes ends at 32245 bytes at most.
constexpr size_t kRestartAbove = 31999;
// A record appended to a series is at most this long: the stored form
// leaves no room for more.
constexpr size_t kLongestAppended = 246;
// Room is asked for with 10 bytes to spare and grown 512 past that, so short records seldom
// resize: a first record of 200 bytes gives 200 + 10 + 512 = 722, which also holds two more of
// that size.
constexpr size_t kResizeMargin = 10, kResizeStep = 512;
// Opening and closing tags in pairs. SwapSections steps through them two at a time up to a fixed
// bound of 4, so another section needs both tags side by side and a higher bound.
constexpr const char* kSwapped[] = {"<Graph_XY>", "</Graph_XY>", "<LineInfo>", "</LineInfo>"};

// Copies the bytes out while the handle is locked, as the pointer holds good only that long. A
// handle smaller than the recorded length yields nothing rather than a part.
std::string HandleBytes(PA_Handle h, int32_t length) {
    if (h == 0 || length <= 0 || PA_GetHandleSize(h) < length) return {};
    const char* at = PA_LockHandle(h);
    std::string bytes = at ? std::string(at, size_t(length)) : std::string();
    PA_UnlockHandle(h);
    return bytes;
}

// A new handle holding the bytes; 0 for none or without memory.
PA_Handle NewHandleOf(const std::string& bytes) {
    // Empty input and lack of memory both give 0, so a caller has to look at its own bytes to tell
    // them apart, as Write does.
    if (bytes.empty()) return 0;
    const PA_Handle h = PA_NewHandle(int32_t(bytes.size()));
    if (h == 0) return 0;
    char* at = PA_LockHandle(h);
    if (at == nullptr) {
        PA_DisposeHandle(h);
        return 0;
    }
    std::memcpy(at, bytes.data(), bytes.size());
    PA_UnlockHandle(h);
    return h;
}

// The store as plain values: names in order, each with its set.
struct Store {
    std::vector<std::string> names;
    std::vector<std::string> sets;
};

// The list is a CR, then each name with a CR after it: "A" and "B" are stored as CR A CR B CR,
// which is why scanning starts at index 1. A name without its closing CR ends the scan.
Store Read(const TympAreaData& acc) {
    Store s;
    const std::string list = HandleBytes(acc.setNames, acc.setNamesLength);
    const std::string data = HandleBytes(acc.setData, acc.setDataLength);
    size_t at = list.empty() ? std::string::npos : 1;
    while (at != std::string::npos && at < list.size()) {
        const size_t end = list.find(kCR, at);
        if (end == std::string::npos) break;
        s.names.push_back(list.substr(at, end - at));
        at = end + 1;
    }
    for (size_t n = 0; n < s.names.size(); ++n) {
        // A set runs from its own offset to the next one, or to the end of the data when the next
        // slot is -1 or there is none. With 150 bytes and offsets 0, 100, -1 the sets are 0 to 100
        // and 100 to 150. An offset out of range gives an empty set, so names and sets stay
        // equally long.
        const int32_t from = n < size_t(kMaxRecordSets) ? acc.setOffsets[n] : -1;
        const int32_t to = n + 1 < size_t(kMaxRecordSets) && acc.setOffsets[n + 1] >= 0 ? acc.setOffsets[n + 1]
                                                                                         : int32_t(data.size());
        s.sets.push_back(from >= 0 && from <= to && size_t(to) <= data.size() ? data.substr(size_t(from), size_t(to - from))
                                                                               : std::string());
    }
    return s;
}

// The store replaced by s; false (the store as it was) without memory.
bool Write(TympAreaData& acc, const Store& s) {
    std::string list, data;
    int32_t offsets[kMaxRecordSets];
    std::fill(std::begin(offsets), std::end(offsets), -1);
    if (!s.names.empty()) list += kCR;
    for (size_t n = 0; n < s.names.size(); ++n) {
        list += s.names[n] + kCR;
        if (n < size_t(kMaxRecordSets)) offsets[n] = int32_t(data.size());
        data += s.sets[n];
    }
    // Both new handles are made before either old one is freed, so a failed allocation leaves the
    // store untouched. A 0 counts as failure only where there were bytes to hold.
    const PA_Handle names = NewHandleOf(list), bytes = NewHandleOf(data);
    if ((!list.empty() && names == 0) || (!data.empty() && bytes == 0)) {
        if (names != 0) PA_DisposeHandle(names);
        if (bytes != 0) PA_DisposeHandle(bytes);
        return false;
    }
    if (acc.setNames != 0) PA_DisposeHandle(acc.setNames);
    if (acc.setData != 0) PA_DisposeHandle(acc.setData);
    acc.setNames = names;
    acc.setNamesLength = int32_t(list.size());
    acc.setData = bytes;
    acc.setDataLength = int32_t(data.size());
    std::copy(std::begin(offsets), std::end(offsets), acc.setOffsets);
    return true;
}

void PutU16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(uint8_t(v >> 8));
    out.push_back(uint8_t(v));
}
void PutU32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(v >> shift));
}
uint32_t U16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }
uint32_t U32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Every line table and point section's 16-bit values turned over: from
// host order to big-endian and back (the same swap on a little-endian
// host; nothing on a big-endian one).
void SwapSections(std::string& data) {
    if constexpr (std::endian::native == std::endian::big) return;
    for (size_t k = 0; k < 4; k += 2) {
        const std::string open = kSwapped[k], close = kSwapped[k + 1];
        size_t at = data.find(open);
        while (at != std::string::npos) {
            const size_t from = at + open.size();
            const size_t to = data.find(close, from);
            if (to == std::string::npos) break;
            // Swapping in pairs changes no length, so the set offsets hold in both forms: bytes 34
            // 12 become 12 34. An odd last byte stays where it is.
            for (size_t i = from; i + 1 < to; i += 2) std::swap(data[i], data[i + 1]);
            at = data.find(open, to);
        }
    }
}

}  // namespace record_sets

std::string CreateProcessedRecordSetName_1(const std::string& device, const std::string& type, char ear) {
    return device + "__" + type + "___" + std::string(1, ear);
}

std::string Extract_ProcessedRecordName_Subpart(const std::string& name, int16_t part) {
    // For "Dev__Type___R" p is 3 and q is 9, giving "Dev", "Type", "R" and "Dev__Type". A device
    // name with a double underscore in it would be split too early.
    const size_t p = name.find("__");
    if (p == std::string::npos || p < 1) return {};
    const size_t q = name.find("___", p);
    if (q == std::string::npos) return {};
    switch (part) {
        case 1: return name.substr(0, p);
        // In "Dev___R" both marks are found at 3; without this test the unsigned length q - p - 2
        // would wrap round.
        case 2: return q > p + 2 ? name.substr(p + 2, q - p - 2) : std::string();
        case 3: return name.substr(q + 3);
        case 4: return name.substr(0, q);
        default: return {};
    }
}

void Clear_CompleteRecordTypeInfo_TympArea(TympAreaData& acc) {
    if (acc.setNames != 0) PA_DisposeHandle(acc.setNames);
    if (acc.setData != 0) PA_DisposeHandle(acc.setData);
    acc.setNames = acc.setData = 0;
    acc.setNamesLength = acc.setDataLength = 0;
    std::fill(std::begin(acc.setOffsets), std::end(acc.setOffsets), -1);
    // With the loaded flag down, the next LoadRecordTypeInfoIfNeeded reads the record again. The
    // accumulation buffer is left alone.
    acc.setInfoLoaded = 0;
    acc.setInfoDamaged = 0;
}

std::vector<uint8_t> StoredRecordTypeInfo(const TympAreaData& acc) {
    using namespace record_sets;
    const std::string list = HandleBytes(acc.setNames, acc.setNamesLength);
    std::string data = HandleBytes(acc.setData, acc.setDataLength);
    // The swap works on a copy, so the store in memory stays in host order.
    SwapSections(data);
    // Layout: name list length (2 bytes), name list, offset count (2), offsets (4 each), data
    // length (4), data. Download relies on the same order.
    std::vector<uint8_t> out;
    out.reserve(list.size() + data.size() + 40);
    PutU16(out, uint32_t(list.size()));
    out.insert(out.end(), list.begin(), list.end());
    PutU16(out, kMaxRecordSets);
    // Unused slots hold -1 and go out as four FF bytes, which Download casts back to -1.
    for (const int32_t offset : acc.setOffsets) PutU32(out, uint32_t(offset));
    PutU32(out, uint32_t(data.size()));
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

bool Download_CompleteRecordTypeInfo_TympArea(TympAreaData& acc) {
    using namespace record_sets;
    Clear_CompleteRecordTypeInfo_TympArea(acc);
    // Set before anything is read, so that an absent or damaged BLOB is not read again at each
    // LoadRecordTypeInfoIfNeeded.
    acc.setInfoLoaded = 1;
    std::vector<uint8_t> blob;
    // The two counts and the data length alone take 8 bytes, so anything shorter holds no store
    // and counts as an empty one, not as damage.
    if (!ReadRawField(TympanogramTable(), Field(kTympanogramRecordInfoBlobFldNum), &blob) || blob.size() <= 7)
        return true;
    // Every count and offset is checked against the bytes before it is
    // used: names that end in their marks, offsets that rise and stay
    // inside the data, a data length that is what remains.
    const size_t size = blob.size();
    const uint8_t* b = blob.data();
    const size_t n = U16(b);
    // Each test covers the bytes the next read needs, so the order matters: the name length before
    // the offset count, and that before the offsets and the data length.
    bool sound = 2 + n + 2 <= size;
    size_t c = 0;
    if (sound) {
        c = U16(b + 2 + n);
        sound = 4 + n + 4 * c + 4 <= size && (n == 0 || (b[2] == uint8_t(kCR) && b[2 + n - 1] == uint8_t(kCR)));
    }
    std::vector<int32_t> offsets;
    size_t l = 0;
    if (sound) {
        for (size_t i = 0; i < c; ++i) offsets.push_back(int32_t(U32(b + 4 + n + 4 * i)));
        l = U32(b + 4 + n + 4 * c);
        // Bytes after the declared data are accepted here and not taken into the store.
        sound = 8 + n + 4 * c + l <= size;
    }
    const std::string list(reinterpret_cast<const char*>(b) + 2, sound ? n : 0);
    // The leading CR belongs to no name: CR A CR B CR has three marks and two names.
    const size_t names = size_t(std::count(list.begin(), list.end(), kCR)) - (list.empty() ? 0 : 1);
    int32_t last = 0;
    for (size_t i = 0; sound && i < offsets.size(); ++i) {
        const int32_t o = offsets[i];
        if (o == -1) {
            // A -1 ends the table: the slots after it must be -1 too, and each name that fits the
            // table must already have its offset. Two names with 0, 120, -1 pass; with 0, -1 they
            // count as damaged.
            for (size_t j = i; j < offsets.size(); ++j) sound = sound && offsets[j] == -1;
            sound = sound && i >= std::min(names, size_t(kMaxRecordSets));
            break;
        }
        // Equal offsets pass and mean an empty set. A negative one other than -1 fails, as last
        // starts at 0 and does not fall.
        sound = o >= last && size_t(o) <= l;
        last = o;
    }
    if (!sound) {
        // This flag makes Add and Upload refuse, so the stored bytes are not overwritten.
        acc.setInfoDamaged = 1;
        AccumulatedErrorList_AddError(kDamaged, false);
        return false;
    }
    // Offsets past the eighth cut the data there: their sets are not kept.
    size_t kept = l;
    // Read lets the last slot's set run to the end of the data, so without the cut the following
    // sets' bytes would be joined to it.
    if (offsets.size() > size_t(kMaxRecordSets) && offsets[kMaxRecordSets] >= 0) kept = size_t(offsets[kMaxRecordSets]);
    std::string data(reinterpret_cast<const char*>(b) + 8 + n + 4 * c, kept);
    SwapSections(data);
    acc.setNames = NewHandleOf(list);
    acc.setNamesLength = acc.setNames != 0 ? int32_t(list.size()) : 0;
    acc.setData = NewHandleOf(data);
    acc.setDataLength = acc.setData != 0 ? int32_t(data.size()) : 0;
    for (size_t i = 0; i < size_t(kMaxRecordSets); ++i) acc.setOffsets[i] = i < offsets.size() ? offsets[i] : -1;
    // A store cut to eight names keeps only the names with a set.
    Store s = Read(acc);
    if (s.names.size() > size_t(kMaxRecordSets)) {
        s.names.resize(kMaxRecordSets);
        s.sets.resize(kMaxRecordSets);
        Write(acc, s);
    }
    return true;
}

void LoadRecordTypeInfoIfNeeded(TympAreaData& acc) {
    if (acc.setInfoLoaded == 0) Download_CompleteRecordTypeInfo_TympArea(acc);
}

bool Upload_CompleteRecordTypeInfo_TympArea(TympAreaData& acc) {
    using namespace record_sets;
    const int16_t table = TympanogramTable();
    // The store is written as it stands and nothing here loads it, so it must be loaded
    // beforehand: straight after a Clear, this would replace the record's sets with an empty
    // store.
    if (acc.setInfoDamaged != 0 || !WritableOrNoted(table)) return false;
    const std::vector<uint8_t> blob = StoredRecordTypeInfo(acc);
    PA_SetBlobField(table, Field(kTympanogramRecordInfoBlobFldNum), blob.data(), int32_t(blob.size()));
    const std::string list = HandleBytes(acc.setNames, acc.setNamesLength);
    WriteText(table, Field(kTympanogram_TypesSavedFldNum), list.empty() ? std::string() : list.substr(1));
    return true;
}

bool AddProcessedTympRecordSet(TympAreaData& acc, const std::string& name, std::span<const uint8_t> set) {
    using namespace record_sets;
    if (acc.setInfoDamaged != 0) return false;
    // Removing the old set first means that a replacement needs no free slot and moves to the end
    // of the order. It also means that an empty set deletes the name, although the result is then
    // false.
    RemoveProcessedTympRecordSet(acc, name);
    if (set.empty() || name.empty()) return false;
    Store s = Read(acc);
    if (s.names.size() >= size_t(kMaxRecordSets)) {
        EntryError_TM_1(kStoreFull, 1);
        AccumulatedErrorList_AddError(kStoreFullText, false);
        return false;
    }
    s.names.push_back(name);
    s.sets.emplace_back(reinterpret_cast<const char*>(set.data()), set.size());
    return Write(acc, s);
}

bool RemoveProcessedTympRecordSet(TympAreaData& acc, const std::string& name) {
    using namespace record_sets;
    if (acc.setNamesLength <= 0) return false;
    Store s = Read(acc);
    const auto it = std::find(s.names.begin(), s.names.end(), name);
    if (it == s.names.end()) return false;
    const auto at = it - s.names.begin();
    s.names.erase(it);
    // Name and set share an index, so they go together, and Write works out the offsets again.
    // Dropping the second of three sets of 100, 50 and 70 bytes turns 0, 100, 150 into 0, 100.
    s.sets.erase(s.sets.begin() + at);
    return Write(acc, s);
}

std::vector<std::string> ProcessedTympRecordSetNames(const TympAreaData& acc) { return record_sets::Read(acc).names; }

bool ExtractProcessedTympRecordSet(const TympAreaData& acc, const std::string& name, std::string* set) {
    const record_sets::Store s = record_sets::Read(acc);
    const auto it = std::find(s.names.begin(), s.names.end(), name);
    // A name beyond the offset table has no set of its own, so it counts as not found.
    if (it == s.names.end() || size_t(it - s.names.begin()) >= size_t(kMaxRecordSets)) return false;
    *set = s.sets[size_t(it - s.names.begin())];
    return true;
}

bool ExtractProcessedTympRecordSet_SummaryRecordOnly(const TympAreaData& acc, const std::string& name,
                                                     std::string* summary) {
    std::string set;
    if (!ExtractProcessedTympRecordSet(acc, name, &set)) return false;
    const size_t open = set.find("<Summary>"), close = set.find("</Summary>");
    // 9 is the length of the opening tag. The test on close also turns away a closing tag that
    // stands before the opening one.
    if (open != std::string::npos && close != std::string::npos && close >= open + 9)
        set = set.substr(open + 9, close - open - 9);
    *summary = set;
    return true;
}

bool AccumulateTympRecordSet(TympAreaData& acc, std::span<const uint8_t> record, bool restart) {
    using namespace record_sets;
    // An oversized record overrides the caller's restart flag: it begins a series of its own and
    // the earlier records are dropped.
    if (acc.accumLength > kRestartAbove || record.size() > kLongestAppended) restart = true;
    if (restart) acc.accumLength = 0;
    const size_t needed = acc.accumLength + record.size() + kResizeMargin;
    if (needed > acc.accumCapacity) {
        const size_t capacity = needed + kResizeStep;
        // Handle sizes are 32-bit. A record this large has already restarted the series, so the
        // length is 0 on this way out too.
        if (capacity > size_t(INT32_MAX)) return false;
        if (acc.accumBuffer == 0) {
            acc.accumBuffer = PA_NewHandle(int32_t(capacity));
            if (acc.accumBuffer == 0) {
                acc.accumCapacity = acc.accumLength = 0;
                return false;
            }
        } else if (!PA_SetHandleSize(acc.accumBuffer, int32_t(capacity)) ||
                   size_t(PA_GetHandleSize(acc.accumBuffer)) < capacity) {
            acc.accumLength = 0;
            return false;
        }
        acc.accumCapacity = capacity;
    }
    char* at = PA_LockHandle(acc.accumBuffer);
    if (at == nullptr) {
        acc.accumLength = 0;
        return false;
    }
    std::memcpy(at + acc.accumLength, record.data(), record.size());
    PA_UnlockHandle(acc.accumBuffer);
    acc.accumLength += record.size();
    return true;
}

std::string AccumulatedRecords(const TympAreaData& acc) {
    return record_sets::HandleBytes(acc.accumBuffer, int32_t(acc.accumLength));
}

std::string AllAvailableTympTypes() {
    std::string text;
    // Empty type names are passed over; the others take the form that subpart 4 of a set name has.
    for (const std::string& type : Gsi33RecordTypeNames())
        if (!type.empty()) text += "GSI33_TympStar__" + type + "\r";
    text += "GSI38_GSI39__Tympanogram_Screening\r";
    text += "OtoSuiteAstera__Tympanogram_Diagnostic\r";
    text += "Interacoustics__Tympanogram_Diagnostic\r";
    return text;
}

void Entry_GetAllAvailableTympTypes(PA_PluginParameters params) {
    const std::string text = AllAvailableTympTypes();
    PA_ReturnText(params, text.data(), int32_t(text.size()));
}

}  // namespace tonemap
