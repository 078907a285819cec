// A database for the data requests as a server serves it: made in the
// calling process through the started system (then closed and reset), with
// a table [Patients] of every field type, a table [Wards] holding a
// sub-table, a table [Visits] whose long field is related to [Patients]
// (automatically: loading a visit loads its patient) and an empty resource. The tests of the real program, the request fuzzer
// and the benchmarks start from it.
#pragma once

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "database/open/NewDatabase.h"
#include "database/open/SettingResources.h"
#include "database/opening/OpenDatabase.h"
#include "database/opening/StructureLoading.h"
#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheZone.h"
#include "engine/index/IndexAccess.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordImages.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "server/SystemStart.h"

namespace served_clinic {

// [Patients]: one field of each type.
inline constexpr int16_t kPatients = 1;
inline constexpr int16_t kName = 1, kWeight = 2, kNotes = 3, kPhoto = 4, kBorn = 5, kActive = 6, kVisitCount = 7,
                         kNumber = 8, kArrival = 9, kBig = 10, kScan = 11;
inline constexpr int16_t kPatientFields = 11;
inline constexpr int16_t kNameLength = 20;
// [Wards]: a name and a sub-table of beds.
inline constexpr int16_t kWards = 2;
inline constexpr int16_t kWardName = 1, kBeds = 2;
// [Visits]: the patient's number (related to [Patients]Number) and a date.
inline constexpr int16_t kVisits = 3;
inline constexpr int16_t kVisitPatient = 1, kVisitDay = 2;
inline constexpr int16_t kTables = 3;

// The empty resource the structure holds.
inline constexpr uint32_t kEmptyType = mac::FourCharCode("ZERO");
inline constexpr int16_t kEmptyId = 128;

struct FieldSpec {
    const char* name;
    uint8_t type;
    int16_t alphaLength;
    uint16_t attributes = 0;
};

inline const uint8_t* PascalName(const char* text, uint8_t (&out)[32]) {
    const size_t n = std::min<size_t>(std::strlen(text), 31);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, text, n);
    return out;
}

inline bool MarkRelationAutomatic(int16_t table, int16_t field) {
    const Handle list = PseudoGet1Resource(structure::kTableListType, 0);
    if (list == 0 || mac::GetHandleSize(list) < TableListEntryOffset(table) + int32_t(sizeof(TableListEntry)))
        return false;
    TableListEntry entry{};
    std::memcpy(&entry, mac::HandleData(list) + TableListEntryOffset(table), sizeof entry);
    const Handle definitions = PseudoGet1Resource(structure::kDefinitionsType, entry.definitionsId);
    FieldDefinition d{};
    if (definitions == 0 || !structure::ReadFieldDefinition(definitions, field, &d)) return false;
    d.attributes = uint16_t(d.attributes | kFieldRelationAutomatic);
    structure::WriteFieldDefinition(definitions, field, d);
    return PseudoWriteResource(definitions) && PseudoUpdateResFile(PseudoCurResFile());
}

// Marks the many-to-one relation of the table's field automatic, as a
// structure editor would, in the structure's pseudo resource file.
inline bool MakeRelationAutomatic(int16_t file, int16_t table, int16_t field) {
    const int16_t former = PseudoCurResFile();
    PseudoUseResFile(file);
    const bool made = MarkRelationAutomatic(table, field);
    PseudoUseResFile(former);
    return made;
}

// Makes folder/name.Q7B and its data file; the structure's path, empty on failure.
// numberAttributes: [Patients]Number's (kFieldIndexed: its index's build queued
// at the opening).
inline std::string MakeServedClinic(const std::string& folder, const std::string& name = "Clinic",
                                    uint16_t numberAttributes = 0) {
    if (!StartSystem()) return {};
    bool ok = openfolders::CreateNewDatabase({}, true, folder + "/" + name, 0) == 0;
    const int16_t file = opening::StructurePseudoFile();
    uint8_t pname[32];
    auto table = [&](const char* tableName, const std::vector<FieldSpec>& fields, int16_t expected) {
        int16_t number = 0, field = 0;
        ok = ok && structure::CreateTableDefinition(file, PascalName(tableName, pname), false, true, 10, 10,
                                                    &number) == 0 &&
             number == expected;
        for (const FieldSpec& f : fields)
            ok = ok && structure::AddFieldDefinition(file, PascalName(f.name, pname), number, 0, f.type,
                                                     f.alphaLength, f.attributes, &field) == 0;
    };
    table("Patients",
          {{"Name", 0, kNameLength},
           {"Weight", 1, 0},
           {"Notes", 2, 0},
           {"Photo", 3, 0},
           {"Born", 4, 0},
           {"Active", 6, 0},
           {"VisitCount", 8, 0},
           {"Number", 9, 0, numberAttributes},
           {"Arrival", 11, 0},
           {"Big", 25, 0},
           {"Scan", 30, 0}},
          kPatients);
    table("Wards", {{"WardName", 0, 20}, {"Beds", 7, 0}}, kWards);
    int16_t bed = 0;
    ok = ok && structure::AddFieldDefinition(file, PascalName("Bed", pname), kWards, kBeds, 0, 10, 0, &bed) == 0;
    table("Visits", {{"Patient", 9, 0}, {"Day", 4, 0}}, kVisits);
    ok = ok && structure::SetFieldRelation(file, kVisits, kVisitPatient, kPatients, kNumber) == 0;
    ok = ok && MakeRelationAutomatic(file, kVisits, kVisitPatient);
    ok = ok && openfolders::WriteSetting(kEmptyType, kEmptyId, {}) == 0;
    opening::CloseOpenedDatabase();
    ResetSystem();
    return ok ? folder + "/" + name + ".Q7B" : std::string();
}

// The database made above, opened in this process through the started
// system (for the request fuzzer); closed and the system reset again. The
// program's quit frees what the cache holds for the data file; a close
// alone keeps it, so it is flushed and freed here first.
inline bool OpenServedClinic(const std::string& structure) {
    return StartSystem() && opening::OpenDatabase(structure) == 0;
}
inline void CloseServedClinic() {
    FlushDataCache(true);
    for (int16_t table = 1; table <= structure::RuntimeTableCount(); ++table) {
        DisposeRecordCache(table);
        DropAddressTableMemory(table);
    }
    for (int16_t index = 1; index <= IndexCount(); ++index) DropIndexAddressMemory(index);
    DisposeIndexPageCache();
    opening::CloseOpenedDatabase();
    ResetSystem();
}

// A record's image as the cache (or else the data file) holds it, without the
// cache's prefix; empty when the record has none.
inline std::vector<uint8_t> StoredImage(int16_t table, int32_t record) {
    int32_t size = 0;
    bool notKept = false;
    const Handle image = FetchRecordImage(StateTableDefinitions(table), record, table, &size, &notKept);
    std::vector<uint8_t> bytes;
    if (image == 0) return bytes;
    const uint8_t* at = CacheHandleData(image) + kRecordImagePrefix;
    bytes.assign(at, at + size);
    if (notKept) DisposeRecordBlock(image);
    return bytes;
}

}  // namespace served_clinic
