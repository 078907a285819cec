// Damage registers over the toolbox resource manager.
#include "engine/resources/DamageRegisters.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstring>

#include "engine/resources/BitArrays.h"
#include "engine/resources/ResourceScopes.h"
#include "platform/os/Clock.h"
#include "platform/toolbox/Resources.h"

namespace {

constexpr int32_t kChecksumOffset = int32_t(offsetof(RegisterHeader, checksum));
constexpr int32_t kEntriesOffset = int32_t(sizeof(RegisterHeader));

// Layout of one kind of register: size is the whole block in bytes, header included, while
// capacity counts entries of entrySize bytes.
struct RegisterKind {
    uint32_t type;
    int32_t size;
    int32_t capacity;
    int32_t entrySize;
    bool freeIsMinusOne;  // else zero
};

// Free slots are filled with -1 because 0 is a real key here: RecordDamagedRecord notes record 0
// as its marker.
constexpr RegisterKind kRecords{kRegisterRecords, kRecordRegisterSize, kRecordRegisterCapacity, 4, true};
constexpr RegisterKind kIndexes{kRegisterIndexes, kIndexRegisterSize, kIndexRegisterCapacity, 4, true};
constexpr RegisterKind kStructure{kRegisterStructure, kStructureRegisterSize, kStructureRegisterCapacity,
                                  int32_t(sizeof(StructureProblemEntry)), false};

RegisterHeader ReadHeader(const uint8_t* data) {
    RegisterHeader header;
    std::memcpy(&header, data, sizeof header);
    return header;
}

void WriteHeader(uint8_t* data, const RegisterHeader& header) { std::memcpy(data, &header, sizeof header); }

// The checksum of the register with its checksum field taken as 0.
uint16_t ChecksumOf(uint8_t* data, int32_t size) {
    // The field is zeroed in place and then put back, so data must be writable although it ends up
    // unchanged. StampRegister also sums the block with this field at 0, and the two must agree or
    // every register would fail its check.
    int32_t kept = 0;
    std::memcpy(&kept, data + kChecksumOffset, 4);
    std::memset(data + kChecksumOffset, 0, 4);
    const uint16_t sum = bits::XorChecksum16(data, size);
    std::memcpy(data + kChecksumOffset, &kept, 4);
    return sum;
}

// The handle leaves the resource file before it is disposed; otherwise the file's map would still
// refer to freed memory.
void Discard(Handle h) {
    mac::HUnlock(h);
    mac::RemoveResourceFromFile(h);
    mac::DisposeHandle(h);
}

Handle NewRegister(const RegisterKind& kind, int16_t id) {
    Handle h = mac::NewHandleClear(kind.size);
    if (h == 0) return 0;
    uint8_t* data = mac::HandleData(h);
    RegisterHeader header{};
    header.version = kRegisterVersion;
    header.type = kind.type;
    header.capacity = kind.capacity;
    WriteHeader(data, header);
    if (kind.freeIsMinusOne) std::memset(data + kEntriesOffset, 0xFF, size_t(kind.size - kEntriesOffset));
    // Stamping comes after the fill, because the checksum covers the slots too; it also sets the
    // header's size, which is still 0 here.
    StampRegister(h);
    const uint8_t emptyName[1] = {0};
    mac::AddResourceToFile(h, kind.type, id, emptyName);
    if (mac::ResError() != mac::noErr) {
        // The handle did not become a resource, so it is still this function's to free.
        mac::DisposeHandle(h);
        return 0;
    }
    return h;
}

// A valid register of the kind, locked: the one found, or a fresh one.
Handle LockedRegister(const RegisterKind& kind, int16_t id) {
    Handle h = mac::GetResource(kind.type, id);
    if (h != 0) {
        mac::HLock(h);
        // A register that fails the check is replaced by an empty one, and the entries it held are
        // lost.
        if (!IsValidRegister(h, kind.type)) {
            Discard(h);
            h = 0;
        }
    }
    if (h == 0) {
        h = NewRegister(kind, id);
        if (h == 0) return 0;
        mac::HLock(h);
    }
    if (!IsValidRegister(h, kind.type)) {
        Discard(h);
        return 0;
    }
    return h;
}

// Notes an entry whose first 4 bytes are its key; a key already noted is not
// added again, and the count grows in any case once the slots are full.
void NoteEntry(const RegisterKind& kind, int16_t id, const uint8_t* entry) {
    Handle h = LockedRegister(kind, id);
    if (h == 0) return;
    uint8_t* data = mac::HandleData(h);
    RegisterHeader header = ReadHeader(data);
    // count may exceed the capacity, since it goes on growing when the slots are full; the clamp
    // keeps the scan inside the block.
    const int32_t used = std::clamp(header.count, 0, kind.capacity);
    bool present = false;
    for (int32_t i = 0; i < used && !present; ++i)
        present = std::memcmp(data + kEntriesOffset + i * kind.entrySize, entry, 4) == 0;
    // Only the first 4 bytes were compared, so a later structure problem with a key already noted
    // leaves the first one's code, value and text in place.
    if (!present) {
        if (header.count >= 0 && header.count < kind.capacity)
            std::memcpy(data + kEntriesOffset + header.count * kind.entrySize, entry, size_t(kind.entrySize));
        // Stops at INT32_MAX rather than wrapping to a negative count.
        if (header.count < INT32_MAX) ++header.count;
        WriteHeader(data, header);
    }
    // Runs for a repeated key too, which renews the date. It must follow the last change to the
    // data and precede the write, or the stored checksum would not match.
    StampRegister(h);
    mac::MarkResourceChanged(h);
    mac::WriteResourceData(h);
    mac::HUnlock(h);
}

void NoteRecord(int32_t table, int32_t record) {
    // Larger record numbers are dropped without a report.
    if (record > kLargestNotedRecord) return;
    uint8_t entry[4];
    std::memcpy(entry, &record, 4);
    // The table number serves as the resource id, so each table has its own register of records.
    NoteEntry(kRecords, int16_t(table), entry);
}

int16_t ScopeKindForMaintenance(int16_t kind) {
    return kind <= 2 ? kScopeStructureResourceFile : kScopeDataResourceFile;
}

bool IsMaintenanceKind(int16_t kind) { return kind >= kFirstMaintenanceKind && kind <= kLastMaintenanceKind; }

}  // namespace

void RecordDamagedRecord(int32_t table, int32_t record) {
    // Table 0 uses the register that holds the marker and opens no scope here: the note goes
    // through whichever resource file is current at the call.
    if (table == 0) {
        NoteRecord(0, record);
        return;
    }
    AUseRsrcFile scope(kScopeDataResourceFile, true);
    // Id 0 marks that some table has damaged records.
    NoteRecord(0, 0);
    // For table 5 and record 120, the register with id 0 holds a 0 once, and the register with id
    // 5 receives 120.
    NoteRecord(table, record);
}

void RecordDamagedIndex(int32_t table) {
    AUseRsrcFile scope(kScopeDataResourceFile, false);
    uint8_t entry[4];
    std::memcpy(entry, &table, 4);
    // One register, id 1, serves all tables; the table number is the key, so a table is listed
    // once however often its index is reported.
    NoteEntry(kIndexes, 1, entry);
}

void RecordStructureProblem(int32_t key, int16_t code, int32_t value, const uint8_t* text) {
    AUseRsrcFile scope(kScopeStructureResourceFile, false);
    StructureProblemEntry entry{};
    entry.key = key;
    entry.value = value;
    entry.code = code;
    // Copies the full size of the field whatever the text's length, so text must have that many
    // readable bytes. Without a text the field stays zero.
    if (text != nullptr) std::memcpy(entry.text, text, sizeof entry.text);
    uint8_t bytes[sizeof entry];
    std::memcpy(bytes, &entry, sizeof entry);
    NoteEntry(kStructure, 1, bytes);
}

void StampMaintenanceDate(int16_t kind) {
    if (!IsMaintenanceKind(kind)) return;
    AUseRsrcFile scope(ScopeKindForMaintenance(kind), true);
    // The old date goes first, so that two resources never share this type and id. If creating the
    // new one then fails, no date remains and GetMaintenanceDate answers zeros.
    if (Handle old = mac::GetResource(kRegisterMaintenance, kind)) {
        mac::RemoveResourceFromFile(old);
        mac::DisposeHandle(old);
    }
    scope.FlushFile();
    const os::LocalTime now = os::CurrentLocalTime();
    const MaintenanceRegister date{int16_t(now.year), int16_t(now.month), int16_t(now.day)};
    Handle h = 0;
    if (mac::PtrToHand(&date, &h, kMaintenanceRegisterSize) != mac::noErr) return;
    const uint8_t emptyName[1] = {0};
    mac::AddResourceToFile(h, kRegisterMaintenance, kind, emptyName);
    if (mac::ResError() != mac::noErr) {
        mac::DisposeHandle(h);
        return;
    }
    mac::MarkResourceChanged(h);
    mac::WriteResourceData(h);
    scope.FlushFile();
}

// The three results are cleared first, so an unknown kind, an absent resource or one too short
// gives 0, 0, 0 and not stale values.
void GetMaintenanceDate(int16_t kind, int16_t* day, int16_t* month, int16_t* year) {
    *day = *month = *year = 0;
    if (!IsMaintenanceKind(kind)) return;
    AUseRsrcFile scope(ScopeKindForMaintenance(kind), false);
    Handle h = mac::GetResource(kRegisterMaintenance, kind);
    const uint8_t* data = h != 0 ? mac::HandleData(h) : nullptr;
    if (data == nullptr || mac::GetHandleSize(h) < kMaintenanceRegisterSize) return;
    MaintenanceRegister date;
    std::memcpy(&date, data, sizeof date);
    *year = date.year;
    *month = date.month;
    *day = date.day;
}

void StampRegister(Handle h) {
    uint8_t* data = mac::HandleData(h);
    const int32_t size = mac::GetHandleSize(h);
    if (data == nullptr || size < int32_t(sizeof(RegisterHeader))) return;
    RegisterHeader header = ReadHeader(data);
    const os::LocalTime now = os::CurrentLocalTime();
    const int32_t stamp[6] = {now.year, now.month, now.day, now.hour, now.minute, now.second};
    std::copy(std::begin(stamp), std::end(stamp), header.stamp);
    header.size = size;
    header.checksum = 0;
    // Written twice: first with the new stamp and size and a checksum of 0, so that the sum covers
    // them, then with the sum itself. Any later change to the block needs a new call.
    WriteHeader(data, header);
    header.checksum = bits::XorChecksum16(data, size);
    WriteHeader(data, header);
}

bool IsValidRegister(Handle h, uint32_t type) {
    uint8_t* data = mac::HandleData(h);
    const int32_t size = mac::GetHandleSize(h);
    if (data == nullptr || size < int32_t(sizeof(RegisterHeader))) return false;
    const RegisterHeader header = ReadHeader(data);
    // The stored size is compared before the checksum is computed, so a block that was cut or has
    // grown is refused at once.
    return header.size == size && header.checksum == ChecksumOf(data, size) && header.type == type;
}
