// Three tables whose records are real blocks in a data file on disk, for
// the relations into and out of sub-tables: patients (the indexed table:
// number), audiograms (the patient, a sub-table of readings with a
// frequency and the technician's patient number, and an indexed id) and
// requests (an audiogram id and a frequency). Fill puts in ten patients and
// three audiograms.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/index/IndexKeys.h"
#include "engine/query/AutomaticRelations.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/FieldStates.h"
#include "engine/records/RecordBuffers.h"
#include "engine/selection/Selections.h"
#include "tests/support/IndexedTableWorld.h"

namespace subtable_relations {

using record_test::ImageBytes;

// Builds a data file with one plain table, one table holding a sub-table and one request table, so
// that relations through sub-records run against records loaded from disk. The world's constructor
// extends the one-table base to three tables and hooks them in; blocks are then appended with the
// Add functions, and AddKeys loads each one back to index it. Relate and IndexOf edit the field
// definitions in place. Definitions and runtime entries are function-local statics shared by the
// whole process, so only one world may be alive at a time.
inline constexpr int16_t kPatients = IndexedTableWorld::kTable;
inline constexpr int16_t kAudiograms = 2, kRequests = 3;
inline constexpr int16_t kNumber = IndexedTableWorld::kLongField;
// Audiograms: the patient, the readings, the id.
inline constexpr int16_t kPatientField = 1, kReadingsField = 2, kIdField = 3;
// A reading: its frequency and the technician's patient number.
inline constexpr int16_t kFrequencyField = 1, kTechnicianField = 2;
// Requests: the audiogram's id and the frequency wanted.
inline constexpr int16_t kAudiogramField = 1, kWantedField = 2;

// Member order matters: Fill builds readings by position, so {500, 7} is frequency 500 and
// technician 7.
struct Reading {
    int32_t frequency;
    int32_t technician;
};

// Derived from the one-table world, whose constructor has run before this one and whose destructor
// runs after, so the patients' table exists throughout.
class SubtableWorld : public IndexedTableWorld {
public:
    SubtableWorld() {
        // The readings' definitions come first because the audiograms' definitions take their
        // handle.
        Readings() = record_test::MakeDefinitions({{FieldType::longInteger, 0}, {FieldType::longInteger, 4}}, 8);
        // The sub-table field occupies bytes 4 to 11 of the 16-byte record, between the patient at
        // 0 and the id at 12. AddAudiogram writes images with these same offsets, so both must
        // change together.
        Table(kAudiograms) = record_test::MakeDefinitions(
            {{FieldType::longInteger, 0}, {FieldType::subtable, 4, Readings()}, {FieldType::longInteger, 12}}, 16,
            kAudiograms);
        Table(kRequests) =
            record_test::MakeDefinitions({{FieldType::longInteger, 0}, {FieldType::longInteger, 4}}, 8, kRequests);
        Handle& directory = World().directory;
        // Resizing may move the block, so its data pointer is fetched anew for each write below.
        mac::SetHandleSize(directory, kTableDirectoryHeaderSize + 3 * kTableDirectoryEntrySize);
        // Clearing starts after the first entry, which leaves the patients' entry as the base set
        // it and gives tables 2 and 3 zeroed ones.
        std::memset(mac::HandleData(directory) + kTableDirectoryHeaderSize + kTableDirectoryEntrySize, 0,
                    2 * kTableDirectoryEntrySize);
        mac::StoreLE16(mac::HandleData(directory), 3);
        for (int16_t t : {kAudiograms, kRequests}) {
            // The static entry still holds the values of an earlier world, so it is reset in full.
            Runtime(t) = TableRuntimeEntry{};
            Runtime(t).cachedRecordCount = -1;
            SetTableFreeHead(t, kEmptyFreeChain);
            SetTableAddressDirectory(t, kUnsetDataAddress2);
        }
        // The hooks in force are copied and only some replaced, so the base's others stay. The
        // lambdas capture nothing and reach their data through the static accessors.
        RecordTableHooks tables = GetRecordTableHooks();
        tables.runtimeEntry = [](int16_t t) { return t == kPatients ? &World().runtime : &Runtime(t); };
        SetRecordTableHooks(tables);
        RecordStateHooks state = GetRecordStateHooks();
        state.tableCount = [] { return int16_t(3); };
        state.tableDefinitions = [](int16_t t) {
            return t == kPatients ? Definitions() : (t == kAudiograms || t == kRequests ? Table(t) : Handle(0));
        };
        SetRecordStateHooks(state);
        for (int16_t t : {kAudiograms, kRequests}) LockDirectory(t, 0);
        StartAutomaticRelations();
    }
    // Order matters: current records are unloaded while their definitions still exist, then caches
    // and address tables go, then the definitions.
    ~SubtableWorld() {
        ResetAutomaticRelations();
        for (int16_t t : {kPatients, kAudiograms, kRequests}) UnloadCurrentRecord(t);
        SetCurrentRecordContexts(0);
        for (int16_t t : {kAudiograms, kRequests}) {
            DisposeRecordCache(t);
            DropAddressTableMemory(t);
            mac::DisposeHandle(Table(t));
            Table(t) = 0;
        }
        // Freed after the audiograms' definitions, which were made with this handle. Zeroing it
        // keeps the static from dangling into the next world.
        mac::DisposeHandle(Readings());
        Readings() = 0;
    }

    static Handle& Readings() {
        static Handle h = 0;
        return h;
    }
    // Slots are indexed by table number, so t must be 0 to 3. Only 2 and 3 are filled; the
    // patients' definitions come from the base's Definitions().
    static Handle& Table(int16_t t) {
        static Handle h[4] = {};
        return h[t];
    }
    static TableRuntimeEntry& Runtime(int16_t t) {
        static TableRuntimeEntry runtime[4]{};
        return runtime[t];
    }

    // Gives a copy, so a change takes effect only once PutFieldOf writes it back.
    static FieldDefinition FieldOf(Handle definitions, int16_t field) {
        FieldDefinition d;
        std::memcpy(&d, mac::HandleData(definitions) + FieldDefinitionOffset(field), sizeof d);
        return d;
    }
    static void PutFieldOf(Handle definitions, int16_t field, const FieldDefinition& d) {
        std::memcpy(mac::HandleData(definitions) + FieldDefinitionOffset(field), &d, sizeof d);
    }
    // Flags are or-ed in, so a field already marked as indexed stays so, while the relation's
    // target and depth are replaced. Only the first step of the path is set.
    static void Relate(Handle definitions, int16_t field, int16_t table, int16_t relatedField, uint16_t flags,
                       int16_t depth = 0, int16_t step = 0) {
        FieldDefinition d = FieldOf(definitions, field);
        d.relatedTable = table;
        d.relatedField = relatedField;
        d.relationDepth = depth;
        d.relationPath[0] = step;
        d.attributes |= flags;
        PutFieldOf(definitions, field, d);
    }
    // An index on a field of a table (depth 1: the readings' field).
    static int16_t IndexOf(int16_t table, Handle definitions, int16_t field, int16_t subField = 0) {
        IndexFieldPath path;
        path.words[0] = field;
        path.words[1] = table;
        Handle owner = definitions;
        int16_t indexed = field;
        // For a sub-field the mark goes on the readings' definition, not on the table's. Indexing
        // the technician gives the path words 2, 2, 1, 2: readings field, audiograms table, depth
        // 1, technician field.
        if (subField != 0) {
            path.words[2] = 1;
            path.words[3] = subField;
            owner = Readings();
            indexed = subField;
        }
        const int16_t index = AddIndexEntry(uint8_t(FieldType::longInteger), 21, path);
        FieldDefinition d = FieldOf(owner, indexed);
        d.attributes |= kFieldIndexed;
        d.indexNumber = uint16_t(index);
        PutFieldOf(owner, indexed, d);
        return index;
    }

    static int32_t WriteBlock(int16_t table, const ImageBytes& image) {
        // Records are numbered by append order: the slot count before the write is the new
        // record's number.
        const int32_t record = TableSlotCount(table);
        // The tag combines record and table: record 1 of table 2 gives 258.
        const ImageBytes block = record_test::MakeBlock(image, false, record * 256 + table);
        uint32_t address = 0;
        EXPECT_TRUE(GetDataFileHooks().allocateSpace(int32_t(block.size()), &address));
        const int16_t ref = TheDataFile().segments[0].fileRef;
        int32_t count = int32_t(block.size());
        EXPECT_EQ(mac::SetFPos(ref, mac::fsFromStart, address), mac::noErr);
        EXPECT_EQ(mac::FSWrite(ref, &count, block.data()), mac::noErr);
        // The count is raised first, so the new record's number lies below it when its address is
        // set.
        SetTableSlotCount(table, record + 1);
        SetRecordAddress(record, table, int32_t(address), int32_t(block.size()));
        Runtime(table).cachedRecordCount = -1;
        return record;
    }

    // The record read back from the file, its keys added to the indexes.
    static void AddKeys(int16_t table, int32_t record, const std::vector<int16_t>& indexes) {
        // Keys are taken from the loaded record, so its block must already be written and the
        // indexes defined.
        LoadRecordAsCurrent(record, table, false, false, 0, 0, 0);
        const TableSelectionEntry* e = TableEntryOf(table);
        ASSERT_TRUE(e && e->recordBuffer);
        for (const int16_t index : indexes)
            Access(index, [&] { AddRecordIndexKeys(Table(table), e->recordBuffer, GetIndexEntry(index)->path, record); });
        UnloadCurrentRecord(table);
    }

    static int32_t AddAudiogram(int32_t patient, int32_t id, const std::vector<Reading>& readings) {
        record_test::ImageWriter w(false);
        w.Field(FieldType::longInteger, 0, 0);
        w.Field(FieldType::subtable, 0, 4);
        w.Field(FieldType::longInteger, 0, 12);
        // Bytes 4 to 11 stay zero here; the readings follow the data as sub-images of their own.
        ImageBytes d(16, 0);
        record_test::Put32(d, 0, patient, false);
        record_test::Put32(d, 12, id, false);
        w.Data(d);
        for (const Reading& r : readings) {
            record_test::ImageWriter s(false);
            s.Field(FieldType::longInteger, 0, 0);
            s.Field(FieldType::longInteger, 0, 4);
            ImageBytes sd(8, 0);
            record_test::Put32(sd, 0, r.frequency, false);
            record_test::Put32(sd, 4, r.technician, false);
            s.Data(sd);
            w.Sub(s.Bytes(0, 0));
        }
        // The list is closed even when there are no readings, as for the audiogram with id 12.
        w.EndSubList();
        return WriteBlock(kAudiograms, w.Bytes(0, 1));
    }

    // Adds no index keys, and Fill writes no requests, so a test adds those it wants.
    static int32_t AddRequest(int32_t audiogram, int32_t frequency) {
        record_test::ImageWriter w(false);
        w.Field(FieldType::longInteger, 0, 0);
        w.Field(FieldType::longInteger, 0, 4);
        ImageBytes d(8, 0);
        record_test::Put32(d, 0, audiogram, false);
        record_test::Put32(d, 4, frequency, false);
        w.Data(d);
        return WriteBlock(kRequests, w.Bytes(0, 0));
    }

    // Works for a record or a sub-record, provided the definitions match the buffer and the field
    // is a long integer.
    static int32_t LongOf(Handle definitions, Handle buffer, int16_t field) {
        FieldValue v;
        GetRecordFieldValue(definitions, buffer, field, &v);
        return v.number;
    }
    // A table without an entry and one with nothing loaded both answer kNoRecord.
    static int32_t CurrentRecordOf(int16_t table) {
        const TableSelectionEntry* e = ExistingTableEntry(table);
        return e && e->loaded ? e->currentRecord : kNoRecord;
    }
    // The frequency of the audiogram's current reading, -1 when none.
    static int32_t CurrentFrequency() {
        const Handle reading = TableCurrentSubrecord(kAudiograms, kReadingsField);
        return reading ? LongOf(Readings(), reading, kFrequencyField) : -1;
    }
    // The audiogram's reading of that frequency.
    static Handle ReadingOf(int32_t frequency) {
        // An audiogram must be loaded, since the entry is used unchecked.
        const TableSelectionEntry* e = ExistingTableEntry(kAudiograms);
        FieldValue list;
        GetRecordFieldValue(Table(kAudiograms), e->recordBuffer, kReadingsField, &list);
        // Readings form a linked list through their headers. The first match is returned as the
        // list's own handle, not a copy; 0 means none matched.
        for (Handle r = list.handle; r != 0;) {
            if (LongOf(Readings(), r, kFrequencyField) == frequency) return r;
            RecordBufferHeader h;
            std::memcpy(&h, CacheHandleData(r), sizeof h);
            r = h.next;
        }
        return 0;
    }
};

// Patients 0..9 (numbered as their records); audiograms 0..2 with ids 10,
// 11, 12 and their readings; the readings' technicians are patients.
inline void Fill(SubtableWorld& world, bool readingsIndexed) {
    world.IndexField(kNumber);
    for (int32_t i = 0; i < 10; ++i) world.Add(i);
    // Indexes are defined before any audiogram is written, as AddKeys needs their numbers.
    const int16_t ids = SubtableWorld::IndexOf(kAudiograms, SubtableWorld::Table(kAudiograms), kIdField);
    std::vector<int16_t> indexes{ids};
    if (readingsIndexed)
        indexes.push_back(SubtableWorld::IndexOf(kAudiograms, SubtableWorld::Table(kAudiograms), kReadingsField,
                                                 kTechnicianField));
    // Frequency 500 and technician 7 each occur in two audiograms: technician 7 has 500 in record
    // 0 and 2000 in record 1.
    SubtableWorld::AddAudiogram(1, 10, {{500, 7}, {1000, 8}});
    SubtableWorld::AddAudiogram(2, 11, {{500, 9}, {2000, 7}, {4000, 3}});
    SubtableWorld::AddAudiogram(3, 12, {});
    for (int32_t r = 0; r < 3; ++r) SubtableWorld::AddKeys(kAudiograms, r, indexes);
}

}  // namespace subtable_relations
