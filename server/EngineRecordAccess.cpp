// The interpreter's record access over the engine (see EngineRecordAccess.h).
// Descriptors are the tables' definitions blocks and records the current
// records' buffers, so that they pass through the interpreter unchanged.
#include "server/EngineRecordAccess.h"

#include <algorithm>
#include <array>
#include <bitset>
#include <cassert>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "backup/log/LogWriter.h"
#include "database/security/SecurityManager.h"
#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "database/structure/TableTitles.h"
#include "design/environment/MethodTokens.h"
#include "design/transactions/ProcessTransactions.h"
#include "engine/cache/CacheFlush.h"
#include "engine/cache/CacheZone.h"
#include "engine/cache/ChangeJournal.h"
#include "engine/core/EngineSecurityHooks.h"
#include "engine/core/RecordLocks.h"
#include "engine/core/Semaphores.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexKeys.h"
#include "engine/index/IndexSearch.h"
#include "engine/process/Scheduler.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordImages.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/RecordSets.h"
#include "engine/selection/Selections.h"
#include "language/commands/DataArguments.h"
#include "language/commands/ParameterCommands.h"
#include "language/dispatch/CallState.h"
#include "language/interpreter/Interpreter.h"
#include "language/interpreter/RecordAccess.h"
#include "language/interpreter/RecordDeletion.h"
#include "language/values/CommandLookups.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "platform/toolbox/ShortCopy.h"

namespace shell {

namespace {

// A deletion reaches the log once it was made (in the data file or the
// transaction's records).
void LogDeletion(int16_t table, int32_t record) {
    if (backup::IsLogFileOpen())
        backup::WriteJournalEntry(backup::kLogRecordDeleted, {}, uint16_t(table), uint32_t(record));
}

TableTriggerSource gTriggerSource = nullptr;

bool HoldsHandle(uint8_t type) {
    return type == lang::kFieldText || type == lang::kFieldPicture || type == uint8_t(FieldType::olderPicture) ||
           type == lang::kFieldBlob;
}

// A field's content as the record buffers take it.
FieldValue EngineFieldValue(uint8_t type, const lang::FieldContent& in) {
    FieldValue v;
    const size_t alpha = std::min<size_t>({size_t(in.alpha[0]), size_t(kMaxAlphaValueLength)});
    v.alpha[0] = uint8_t(alpha);
    std::memcpy(v.alpha + 1, in.alpha + 1, alpha);
    v.real = in.real;
    v.date.day = int16_t(in.date[0]);
    v.date.month = int16_t(in.date[1]);
    v.date.year = int16_t(in.date[2]);
    v.word = type == lang::kFieldBoolean ? int16_t(in.boolean) : in.integer;
    v.number = in.longint;
    v.number8 = in.int8;
    return v;
}

// The table whose loaded current record is the buffer; 0 for none (a
// sub-record's buffer, say).
int16_t TableOfCurrentBuffer(uint32_t buffer) {
    if (buffer == 0) return 0;
    const int16_t tables = StateTableCount();
    for (int16_t t = 1; t <= tables; ++t) {
        const TableSelectionEntry* e = ExistingTableEntry(t);
        if (e != nullptr && e->loaded && uint32_t(e->recordBuffer) == buffer) return t;
    }
    return 0;
}

// A field's definition's bytes where structure::ReadFieldDefinition reads
// them, with one look at the handle; null where it reads none.
const uint8_t* DefinitionBytes(uint32_t descriptor, int16_t field) {
    const mac::HandleBytes bytes = mac::BytesOfHandle(Handle(descriptor));
    if (bytes.data == nullptr || bytes.size < kTableDefinitionHeaderSize || field < 1) return nullptr;
    int16_t count;
    std::memcpy(&count, bytes.data, sizeof count);
    if (field > count || FieldDefinitionOffset(field) + kFieldDefinitionRecordSize > bytes.size) return nullptr;
    return bytes.data + FieldDefinitionOffset(field);
}

// Whether a field lies within the definitions' count and their block, as
// structure::DefinitionsFieldCount and DefinitionBytes find it, with one look at the
// handle: its size query leaving the memory error as the count's does. Nothing is looked
// at for a field below 1.
[[gnu::always_inline]] inline bool FieldInDefinitions(Handle definitions, int16_t field,
                                                      mac::HandleBytes* looked = nullptr) {
    if (definitions == 0 || field < 1) return false;
    const mac::HandleBytes bytes = mac::SizedBytesOfHandle(definitions);
    if (bytes.size < kTableDefinitionHeaderSize) return false;
    int16_t count;
    std::memcpy(&count, bytes.data, sizeof count);
    if (looked != nullptr) *looked = bytes;
    return field <= count && FieldDefinitionOffset(field) + kFieldDefinitionRecordSize <= bytes.size;
}

// The same definition copied out: every field read and assignment asks for it.
bool DefinitionOf(uint32_t descriptor, int16_t field, FieldDefinition* out) {
    const uint8_t* bytes = DefinitionBytes(descriptor, field);
    if (bytes == nullptr) return false;
    std::memcpy(out, bytes, sizeof *out);
    return true;
}

// The plain image the entry's current record stands on (see RecordBufferSlot).
bool StandingPlainImage(const TableSelectionEntry& e, PlainStoredImage* out) {
    const Handle image = e.recordBuffer.StandingImage();
    if (image == 0) return false;
    const std::span<uint8_t> block = CheckedCacheBlock(image);
    return block.size() > size_t(kRecordImagePrefix) &&
           OpenPlainStoredImage(block.data() + kRecordImagePrefix, int32_t(block.size()) - kRecordImagePrefix, out);
}

// A field's type as the interpreter knows it: the older picture type is a picture.
uint8_t TypeOf(const FieldDefinition& f) {
    return f.type == uint8_t(::FieldType::olderPicture) ? uint8_t(lang::kFieldPicture) : f.type;
}

// A selection's run of deleted records: their keys gathered while each is
// current, the records kept locked, then every key removed in key order.
class EngineGatheredKeys final : public lang::RecordAccess::GatheredIndexKeys {
public:
    // fromImages: a load of the table's records would run no trigger and
    // refuse none for access.
    EngineGatheredKeys(int16_t table, bool fromImages) : fRemoval(table), fFromImages(fromImages) {}
    void Take(int16_t table, int32_t record) override {
        const TableSelectionEntry* e = ExistingTableEntry(table);
        const Handle definitions = StateTableDefinitions(table);
        if (e != nullptr && e->loaded && definitions != 0 && e->recordBuffer != 0)
            fRemoval.Gather(definitions, e->recordBuffer, record);
        // A negative table unloads the record without unlocking it.
        ::UnloadCurrentRecord(int16_t(-table));
    }
    // The load's lock taken, the image read as the load reads it (the
    // cache's, else the file's), its keys read where they lie.
    bool TakeStored(int16_t table, int32_t record) override {
        const TableSelectionEntry* e = ExistingTableEntry(table);
        if (!fFromImages || e == nullptr || e->readOnlyLoad || record < 0 || record >= TableSlotCount(table) ||
            !::LockRecord(table, record))
            return false;
        if (GatherFromImage(table, record)) return true;
        ::UnlockRecord(record, table);
        return false;
    }
    // The run's records, kept so that the first the cache lacks reads the
    // images of all those after it the cache lacks too (see ReadAheadFrom).
    void WillTake(int16_t /*table*/, std::span<const int32_t> records) override {
        fRun.assign(records.begin(), records.end());
        fRunAt = 0;
        fAheadTried = false;
        fAhead.clear();
        fAheadBytes.clear();
    }
    // As a single record's removal, after any other process's change has
    // ended; the flushes wait while the keys and the records go.
    void RemoveThen(const std::function<void()>& then) override {
        WaitWhileChangeHeldByOther();
        WriteInProgressScope removing;
        fRemoval.RemoveAll();
        then();
    }

private:
    bool GatherFromImage(int16_t table, int32_t record) {
        const Handle definitions = StateTableDefinitions(table);
        // A failed read leaves the error words to the load that follows.
        const RecordErrorWords saved = RecordErrors();
        // Peeked at: the image goes once its keys are read, and a find
        // would first age every image its leaf holds.
        const Handle cached = PeekCachedRecord(record, table);
        const bool gathered = cached != 0 ? GatherFromCachedImage(definitions, table, record, cached)
                                          : GatherFromFile(definitions, table, record);
        RecordErrors() = saved;
        return gathered;
    }
    bool GatherFromCachedImage(Handle definitions, int16_t table, int32_t record, Handle image) {
        const int32_t size = RecordBlockSize(image) - kRecordImagePrefix;
        const bool gathered =
            size > 0 &&
            fRemoval.GatherStored(definitions, {CacheHandleData(image) + kRecordImagePrefix, size_t(size)}, record);
        if (gathered) DropCleanImage(table, record, image);
        return gathered;
    }
    // An image the cache does not hold is read into the run's own buffer:
    // taken into the cache only to be dropped at once, each cost a block
    // of a cache that is full when records are no longer held, and so
    // purges and compactions.
    bool GatherFromFile(Handle definitions, int16_t table, int32_t record) {
        fPlace = StoredRecordPlace{record, 0, 0};
        const RecordStorageHooks& hooks = GetRecordStorageHooks();
        if (hooks.recordAddress == nullptr || !hooks.recordAddress(table, record, &fPlace.address, &fPlace.size) ||
            fPlace.address == 0)
            return false;
        if (!fAheadTried) {
            fAheadTried = true;
            while (fRunAt < fRun.size() && fRun[fRunAt] != record) ++fRunAt;
            if (fRunAt < fRun.size()) ReadAheadFrom(definitions, table, fRunAt);
        }
        if (const AheadImage* ahead = ReadAhead(fPlace))
            return fRemoval.GatherStored(definitions, {fAheadBytes.data() + ahead->offset, ahead->size}, record);
        if (!fReader || fReaderDefinitions != definitions) {
            fReader = std::make_unique<StoredImageReader>(definitions, table, std::span(&fPlace, 1));
            fReaderDefinitions = definitions;
        } else {
            fReader->Restart(std::span(&fPlace, 1));
        }
        const uint8_t* image = nullptr;
        int32_t size = 0;
        return fReader->Next(&image, &size) == record && size > 0 &&
               fRemoval.GatherStored(definitions, {image, size_t(size)}, record);
    }
    // The cached image goes while it is at hand rather than once the record
    // is freed, when finding it again costs a miss at each level; only one
    // the file holds as it stands, so that a deletion ending early loses nothing.
    static void DropCleanImage(int16_t table, int32_t record, Handle image) {
        if (ChangeJournalActive() || (CacheHandleData(image)[0] & (kCachedImageModified | kCachedImageBeingWritten)) != 0)
            return;
        RemoveCachedRecord(record, table);
    }

    // The images of the run's records from position from on that the cache
    // lacks, read in file order a batch at a time: read as each was taken,
    // every one cost a read of the file (scattered through it, no two
    // follow each other), the deletion's largest wait once its records
    // outgrew the cache.
    void ReadAheadFrom(Handle definitions, int16_t table, size_t from) {
        const RecordStorageHooks& hooks = GetRecordStorageHooks();
        if (IsCacheFlushRunning()) return;
        std::vector<StoredRecordPlace> places;
        const int32_t slots = TableSlotCount(table);
        for (size_t i = from; i < fRun.size(); ++i) {
            StoredRecordPlace p{fRun[i], 0, 0};
            if (p.record >= 0 && p.record < slots && PeekCachedRecord(p.record, table) == 0 &&
                hooks.recordAddress(table, p.record, &p.address, &p.size) && p.address != 0)
                places.push_back(p);
        }
        // One alone is read as it is taken.
        if (places.size() < 2) return;
        std::sort(places.begin(), places.end(),
                  [](const StoredRecordPlace& a, const StoredRecordPlace& b) { return a.address < b.address; });
        const RecordErrorWords saved = RecordErrors();
        StoredImageReader reader(definitions, table, places);
        reader.JoinAcrossGaps(kJoinedGap);
        const uint8_t* image = nullptr;
        int32_t size = 0;
        size_t at = 0;
        for (int32_t record; (record = reader.Next(&image, &size)) >= 0;) {
            while (at < places.size() && places[at].record != record) ++at;
            if (at == places.size()) break;
            if (size <= 0) continue;
            fAhead.push_back({places[at], fAheadBytes.size(), size_t(size)});
            fAheadBytes.insert(fAheadBytes.end(), image, image + size);
        }
        RecordErrors() = saved;
        std::sort(fAhead.begin(), fAhead.end(),
                  [](const AheadImage& a, const AheadImage& b) { return a.place.record < b.place.record; });
        fAheadFlushes = CacheFlushCount();
    }

    // Blocks this far apart are read together: at a tenth of the records
    // they lie some 600 bytes apart.
    static constexpr int32_t kJoinedGap = 4096;
    struct AheadImage {
        StoredRecordPlace place;
        size_t offset;  // in fAheadBytes
        size_t size;
    };

    // The image read ahead for the record at its place, while it is as read:
    // only a flush writes a record's block where it lies (a record saved
    // anew is cached, and found there first, until a flush), so none may
    // have begun since; and one moved or deleted has another place.
    const AheadImage* ReadAhead(const StoredRecordPlace& place) const {
        if (fAhead.empty() || CacheFlushCount() != fAheadFlushes || IsCacheFlushRunning()) return nullptr;
        const auto at = std::lower_bound(fAhead.begin(), fAhead.end(), place.record,
                                         [](const AheadImage& a, int32_t record) { return a.place.record < record; });
        if (at == fAhead.end() || at->place.record != place.record || at->place.address != place.address ||
            at->place.size != place.size)
            return nullptr;
        return &*at;
    }

    IndexKeyRemoval fRemoval;
    bool fFromImages;
    // The place a read from the file walks, and its reader, kept for the run.
    StoredRecordPlace fPlace{};
    std::unique_ptr<StoredImageReader> fReader;
    Handle fReaderDefinitions = 0;
    // The run's records in the order taken, the place of the last taken
    // from the file, and whether their images were read ahead.
    std::vector<int32_t> fRun;
    size_t fRunAt = 0;
    bool fAheadTried = false;
    // The images read ahead, by record, and the flush count they were read at.
    std::vector<AheadImage> fAhead;
    std::vector<uint8_t> fAheadBytes;
    int32_t fAheadFlushes = 0;
};

// A field value's number, date and boolean members, each in the language's
// form (the two readers' values spell them alike).
template <typename Value>
void CopyScalarMembers(const Value& v, lang::FieldContent& out) {
    out.real = v.real;
    out.date[0] = uint16_t(v.date.day);
    out.date[1] = uint16_t(v.date.month);
    out.date[2] = uint16_t(v.date.year);
    out.boolean = uint16_t(v.word);
    out.integer = v.word;
    out.longint = v.number;
    out.int8 = v.number8;
}

class EngineRecordAccess final : public lang::RecordAccess {
public:
    // --- the structure
    uint32_t TableDescriptor(int16_t table) override { return uint32_t(StateTableDefinitions(table)); }
    int16_t FieldCount(uint32_t descriptor) override { return structure::DefinitionsFieldCount(Handle(descriptor)); }
    uint8_t FieldType(uint32_t descriptor, int16_t field) override {
        FieldDefinition f{};
        if (!DefinitionOf(descriptor, field, &f)) return 0xFF;
        return TypeOf(f);
    }
    int16_t AlphaLength(uint32_t descriptor, int16_t field) override {
        FieldDefinition f{};
        return DefinitionOf(descriptor, field, &f) ? f.alphaLength : 0;
    }
    // Asked at every field assignment: the two words read where they lie.
    uint8_t FieldTypeAndLength(uint32_t descriptor, int16_t field, int16_t& alphaLength) override {
        const uint8_t* f = DefinitionBytes(descriptor, field);
        alphaLength = 0;
        if (f == nullptr) return 0xFF;
        std::memcpy(&alphaLength, f + offsetof(FieldDefinition, alphaLength), sizeof alphaLength);
        const uint8_t type = f[offsetof(FieldDefinition, type)];
        return type == uint8_t(::FieldType::olderPicture) ? uint8_t(lang::kFieldPicture) : type;
    }
    uint32_t SubTableDescriptor(uint32_t descriptor, int16_t field) override {
        FieldDefinition f{};
        if (!structure::ReadFieldDefinition(Handle(descriptor), field, &f) || f.type != uint8_t(::FieldType::subtable))
            return 0;
        return uint32_t(SubtableDefinitionsOf(f));
    }

    // --- the running process's records
    uint32_t CurrentRecordBuffer(int16_t table) override {
        const TableSelectionEntry* e = ExistingTableEntry(table);
        return e != nullptr && e->loaded ? uint32_t(e->recordBuffer) : 0;
    }
    // The current sub-record of a sub-table field of a table's current
    // record, as the sub-record commands keep it.
    uint32_t CurrentSubRecord(uint32_t record, int16_t field) override {
        const int16_t table = TableOfCurrentBuffer(record);
        return table > 0 ? uint32_t(lang::GetCurrentSubrecord(table, field)) : 0;
    }
    uint32_t SubTableCurrentRecord(uint32_t subTableDescriptor) override {
        if (subTableDescriptor == 0) return 0;
        const int16_t tables = StateTableCount();
        for (int16_t t = 1; t <= tables; ++t) {
            const TableSelectionEntry* e = ExistingTableEntry(t);
            if (e == nullptr || !e->loaded || e->recordBuffer == 0) continue;
            const Handle definitions = StateTableDefinitions(t);
            const int16_t fields = structure::DefinitionsFieldCount(definitions);
            for (int16_t f = 1; f <= fields; ++f) {
                FieldDefinition d{};
                if (structure::ReadFieldDefinition(definitions, f, &d) && d.type == uint8_t(::FieldType::subtable) &&
                    uint32_t(SubtableDefinitionsOf(d)) == subTableDescriptor)
                    return uint32_t(lang::GetCurrentSubrecord(t, f));
            }
        }
        return 0;
    }

    bool ReadField(uint32_t record, uint32_t descriptor, int16_t field, lang::FieldContent& out) override {
        return ReadFieldOfType(record, descriptor, field, FieldType(descriptor, field), out);
    }
    bool ReadFieldOfType(uint32_t record, uint32_t descriptor, int16_t field, uint8_t type,
                         lang::FieldContent& out) override {
        if (record == 0 || type == 0xFF || type == lang::kFieldSubTable) return false;
        FieldValue v;
        GetRecordFieldValue(Handle(descriptor), Handle(record), field, &v);
        if (HoldsHandle(type)) {
            out = lang::FieldContent{};
            return LendBlock(v.handle, out);
        }
        // Every member written but the characters past the alpha length,
        // which no reader looks at: the content is not cleared first.
        std::memcpy(out.alpha, v.alpha, std::min<size_t>(sizeof out.alpha, size_t(v.alpha[0]) + 1));
        out.length = 0;
        out.handle = 0;
        CopyScalarMembers(v, out);
        return true;
    }
    bool ReadCurrentScalarField(int16_t table, int16_t field, uint8_t& type, lang::FieldContent& out) override {
        const TableSelectionEntry* e = ExistingTableEntry(table);
        // A record read in place comes with its table's definitions.
        const Handle definitions =
            e != nullptr && e->readInPlace != nullptr ? e->readInPlace->definitions : StateTableDefinitions(table);
        if (definitions == 0 || e == nullptr || !FieldInDefinitions(definitions, field)) return false;
        ScalarFieldValue v;
        PlainStoredImage standing;
        if (e->readInPlace != nullptr) {
            // The formula's check let through no field this read does not answer.
            const bool read = ReadScalarImageField(definitions, e->readInPlace->plain, field, &type, &v);
            assert(read);
            if (!read) return false;
        } else if (e->loaded && StandingPlainImage(*e, &standing) &&
                   ReadScalarImageField(definitions, standing, field, &type, &v)) {
            // Read from the image the record stands on, as its buffer would answer.
        } else if (!e->loaded || e->recordBuffer == 0 ||
                   !ReadScalarRecordField(definitions, e->recordBuffer, field, &type, &v)) {
            return false;
        }
        CopyScalarMembers(v, out);
        return true;
    }
    bool WriteField(uint32_t record, uint32_t descriptor, int16_t field, const lang::FieldContent& in) override {
        return WriteFieldOfType(record, descriptor, field, FieldType(descriptor, field), in);
    }
    bool WriteFieldOfType(uint32_t record, uint32_t descriptor, int16_t field, uint8_t type,
                          const lang::FieldContent& in) override {
        if (record == 0 || type == 0xFF || type == lang::kFieldSubTable) return false;
        if (HoldsHandle(type)) return WriteBlock(record, descriptor, field, type, in);
        // Most alpha writes need only the characters.
        if (type == lang::kFieldAlpha && SetAlphaRecordFieldInPlace(Handle(descriptor), Handle(record), field, in.alpha))
            return true;
        SetRecordFieldValue(Handle(descriptor), Handle(record), field, EngineFieldValue(type, in));
        return true;
    }
    void MarkModified(int16_t table) override {
        if (TableSelectionEntry* e = ExistingTableEntry(table)) e->modified = 1;
    }
    void MarkFieldChanged(uint32_t record, int16_t field) override {
        if (record != 0) MarkRecordFieldChangedBits(Handle(record), field);
    }
    // The calls it stands for, the table's entry and its definitions looked at once.
    bool ReadyTableFieldAssignment(int16_t table, int16_t field, lang::TableFieldTarget& out) override {
        return ReadyField(table, field, out, false);
    }
    bool ReadyAlphaFieldAssignment(int16_t table, int16_t field, lang::TableFieldTarget& out) override {
        return ReadyField(table, field, out, true);
    }
    // ReadyAlphaFieldAssignment from the blocks the found cell looked at: the same checks, marks
    // and error words, where that call looks the definitions up among the toolbox's handles;
    // then the write that assignment's general write makes, in place where it can.
    bool AssignAlphaFieldBeside(const lang::QuickFieldCell& found, int16_t table, int16_t field,
                                const uint8_t* chars, int32_t length) override {
        const NumberFieldCell& cell = found.number;
        const Handle definitions = Handle(found.descriptor);
        if (cell.data == nullptr || cell.defs == nullptr || field < 1 || IsCacheZoneHandle(definitions) ||
            cell.defsSize < kTableDefinitionHeaderSize)
            return false;
        TableSelectionEntry* e = ExistingTableEntry(table);
        if (e == nullptr || !e->loaded) return false;
        const Handle buffer = e->recordBuffer;
        int16_t count;
        std::memcpy(&count, cell.defs, sizeof count);
        if (buffer == 0 || field > count || field > kMaxImageFields ||
            FieldDefinitionOffset(field) + kFieldDefinitionRecordSize > cell.defsSize)
            return false;
        const uint8_t* f = cell.defs + FieldDefinitionOffset(field);
        if (f[offsetof(FieldDefinition, type)] != uint8_t(::FieldType::alpha)) return false;
        // The field's bits are set where the cell found the record (a placeholder's are not).
        int32_t previous;
        std::memcpy(&previous, cell.data + offsetof(RecordBufferHeader, previous), sizeof previous);
        if (previous == kPlaceholderMarkA || previous == kPlaceholderMarkB) return false;
        assert(definitions == StateTableDefinitions(table) && CheckedCacheBlock(buffer).data() == cell.data);
        int16_t alphaLength;
        std::memcpy(&alphaLength, f + offsetof(FieldDefinition, alphaLength), sizeof alphaLength);
        mac::detail::gHandleTable.lastError = mac::noErr;  // as the definitions' size query leaves it
        e->modified = 1;
        if (cell.bufferInZone) SetLastToolboxError(uint16_t(mac::noErr));  // as the buffer's look-up leaves it
        // The characters cut as the general assignment converts a text (StoreAlpha). Both
        // writes take them out of the text's block before anything that may let another
        // process run.
        const int32_t n = std::min<int32_t>({length, kMaxAlphaValueLength, std::max<int32_t>(alphaLength, 0)});
        // The write in place marks the field as it counts the change.
        if (SetAlphaFieldBeside(cell, definitions, buffer, field, n, chars)) return true;
        GiveAlphaAsMarked(cell.data, buffer, definitions, field, {chars, size_t(n)});
        return true;
    }
    // AssignAlphaFieldBeside's general write, which comes after the field's marks as the
    // assignment's does: apart, its content built only here.
    [[gnu::noinline]] void GiveAlphaAsMarked(uint8_t* data, Handle buffer, Handle definitions, int16_t field,
                                             std::span<const uint8_t> chars) {
        const uint8_t bit = uint8_t(1u << (field & 7));
        data[offsetof(RecordBufferHeader, changedA) + size_t(field >> 3)] |= bit;
        data[offsetof(RecordBufferHeader, changedB) + size_t(field >> 3)] |= bit;
        lang::FieldContent in{lang::FieldContent::Fresh{}};
        in.alpha[0] = uint8_t(chars.size());
        std::memcpy(in.alpha + 1, chars.data(), chars.size());
        WriteFieldOfType(uint32_t(buffer), uint32_t(definitions), field, lang::kFieldAlpha, in);
    }
    // ReadyTableFieldAssignment and ReadyAlphaFieldAssignment: an alpha one looks at the same
    // blocks and marks nothing for another type.
    bool ReadyField(int16_t table, int16_t field, lang::TableFieldTarget& out, bool alphaOnly) {
        const Handle definitions = StateTableDefinitions(table);
        TableSelectionEntry* e = ExistingTableEntry(table);
        out.descriptor = uint32_t(definitions);
        out.record = e != nullptr && e->loaded ? uint32_t(e->recordBuffer) : 0;
        if (definitions == 0 || field < 1) return false;
        // Within the field count as the structure reads it (the count the block holds, cut to the
        // records it has room for), the size asked as it asks it.
        // One look-up for both.
        const mac::HandleBytes bytes = mac::SizedBytesOfHandle(definitions);
        if (bytes.data == nullptr || bytes.size < kTableDefinitionHeaderSize) return false;
        int16_t count;
        std::memcpy(&count, bytes.data, sizeof count);
        if (field > count || FieldDefinitionOffset(field) + kFieldDefinitionRecordSize > bytes.size || out.record == 0)
            return false;
        const uint8_t* f = bytes.data + FieldDefinitionOffset(field);
        const uint8_t type = f[offsetof(FieldDefinition, type)];
        out.type = type == uint8_t(::FieldType::olderPicture) ? uint8_t(lang::kFieldPicture) : type;
        std::memcpy(&out.alphaLength, f + offsetof(FieldDefinition, alphaLength), sizeof out.alphaLength);
        if (alphaOnly && out.type != lang::kFieldAlpha) return false;
        e->modified = 1;
        MarkRecordFieldChangedBits(Handle(out.record), field);
        return true;
    }

    // --- numbers in fields
    bool FindNumberField(int16_t table, int16_t field, lang::QuickFieldCell& cell) override {
        return FindNumberFieldOf(StateTableDefinitions(table), ExistingTableEntry(table), field, cell, false);
    }
    // FindNumberField, the cell's places taken again where the buffer's layout is the stamp's
    // (see FindNumberFieldCellAgain), or the image's where the record stands on one (see
    // FindImageNumberFieldCellAgain): the same look-ups first, in the same order.
    bool FindNumberFieldAgain(int16_t table, int16_t field, lang::QuickFieldCell& cell) override {
        const Handle definitions = StateTableDefinitions(table);
        TableSelectionEntry* e = ExistingTableEntry(table);
        if (e == nullptr || e->recordBuffer.StandingImage() != 0)
            return FindNumberFieldOf(definitions, e, field, cell, cell.descriptor == uint32_t(definitions));
        if (cell.descriptor != uint32_t(definitions) || IsCacheZoneHandle(definitions))
            return FindNumberFieldOf(definitions, e, field, cell, false);
        mac::HandleBytes defs;
        if (definitions == 0 || !e->loaded || e->recordBuffer == 0 || !FieldInDefinitions(definitions, field, &defs))
            return false;
        if (!FindNumberFieldCellAgain(definitions, {defs.data, size_t(defs.size)}, e->recordBuffer, field,
                                      &cell.number))
            return false;
        cell.tableModified = &e->modified;
        return true;
    }
    // The table's definitions, entry and record as they were for the cell found: the field's
    // range looked at as above.
    bool FindNumberFieldBeside(const lang::QuickFieldCell& found, int16_t field, lang::QuickFieldCell& cell) override {
        // The cell as it was last found, in a buffer laid out as found's: the definitions in
        // range as they were.
        if (lang::PlaceQuickFieldCellBeside(found, field, cell)) return true;
        if (!FieldInDefinitions(Handle(found.descriptor), field) ||
            !FindNumberFieldCellBeside(found.number, field, &cell.number))
            return false;
        cell.tableModified = found.tableModified;
        cell.descriptor = found.descriptor;
        return true;
    }

    // --- deletion
    bool WritesSuspendedByOther() override { return false; }
    void EnterExclusive() override { EnterProcessExclusive(); }
    void LeaveExclusive() override { LeaveProcessExclusive(); }
    bool UserMayDelete(int16_t table) override {
        TableListEntry entry{};
        if (!structure::GetTableListEntry(table, &entry)) return false;
        return entry.deleteGroup == 0 || IsCurrentUserInGroup(entry.deleteGroup);
    }
    bool ProcessMayChange(int16_t table) override { return !ReadOnlySet()[TableBit(table)]; }
    bool SetTableReadOnly(int16_t table, bool readOnly) override {
        std::bitset<256>& set = ReadOnlySet();
        const bool was = set[TableBit(table)];
        set[TableBit(table)] = readOnly;
        return was;
    }
    int32_t CurrentRecordNumber(int16_t table) override {
        const TableSelectionEntry* e = ExistingTableEntry(table);
        return e != nullptr && e->loaded ? e->currentRecord : kNoRecord;
    }
    bool LoadCurrentRecord(int16_t table, int32_t record) override {
        LoadRecordAsCurrent(record, table, false, false, 0, 0, 0);
        const TableSelectionEntry* e = ExistingTableEntry(table);
        return !LoadFailed() && e != nullptr && e->loaded && e->currentRecord == record;
    }
    void UnloadCurrentRecord(int16_t table) override { ::UnloadCurrentRecord(table); }
    bool CurrentLockedByOther(int16_t table) override {
        const TableSelectionEntry* e = ExistingTableEntry(table);
        return e != nullptr && e->loaded && e->lockedElsewhere;
    }
    bool KeepsRecordLocked(int16_t) override { return false; }
    bool LockRecord(int16_t table, int32_t record) override { return ::LockRecord(table, record); }
    void UnlockRecord(int16_t table, int32_t record) override { ::UnlockRecord(record, table); }
    bool DeletionNeedsRecord(int16_t table) override {
        const Handle definitions = StateTableDefinitions(table);
        TableDefinition header{};
        if (!structure::ReadDefinitionsHeader(definitions, &header)) return true;
        return header.triggerOnDelete != 0 || structure::CountIndexedFields(definitions) > 0 ||
               RelatedWithDeletionControl(table);
    }
    // A replay deletes what the transaction deleted, its cascades included:
    // a validation's looks for no related records again, which would open
    // a transaction in the middle of it.
    bool DeletionControlApplies() override {
        return lang::CurrentLanguageState().replaying == 0 && !transactions::TransactionEnding();
    }
    bool DeleteRelatedRecords(int16_t table, int32_t record) override {
        return lang::DeleteRelatedRecords(table, record);
    }
    // Every indexed field's keys, those of the sub-records under its
    // sub-tables too. The removal, a deletion's first step, waits for
    // another process's change to end: a change put back would undo the
    // part of the deletion made meanwhile.
    void RemoveIndexKeys(int16_t table, int32_t record) override {
        WaitWhileChangeHeldByOther();
        const Handle definitions = StateTableDefinitions(table);
        const Handle buffer = Handle(CurrentRecordBuffer(table));
        if (definitions != 0 && buffer != 0) RemoveRecordIndexKeys(table, definitions, buffer, record);
    }
    std::unique_ptr<GatheredIndexKeys> GatherIndexKeys(int16_t table) override {
        const Handle definitions = StateTableDefinitions(table);
        TableDefinition header{};
        if (GetCurrentProcessNumber() == 0 || !structure::ReadDefinitionsHeader(definitions, &header) ||
            header.triggerOnDelete != 0 || structure::CountIndexedFields(definitions) == 0 ||
            RelatedWithDeletionControl(table))
            return nullptr;
        const int16_t group = GetRecordStateHooks().loadGroup ? GetRecordStateHooks().loadGroup(table) : 0;
        return std::make_unique<EngineGatheredKeys>(table, header.triggerOnLoad == 0 && SecurityIsCurrentUserInGroup(group));
    }
    bool ReadRecordAddress(int16_t table, int32_t record, uint32_t* address, int32_t* size) override {
        int32_t stored = 0;
        const int32_t at = GetRecordAddress(record, table, &stored);
        if (at <= 0 || RecordTableIOError()) return false;
        *address = uint32_t(at);
        *size = stored;
        return true;
    }
    int32_t FreeChainHead(int16_t table) override { return TableFreeHead(table); }
    void SetFreeChainHead(int16_t table, int32_t record) override { SetTableFreeHead(table, record); }
    // The address tables keep a free slot as -(next + 1), so that slot 0 can
    // be linked; the deletion's links are the next slot negated.
    int32_t RecordSlotLink(int16_t table, int32_t record) override {
        int32_t size = 0;
        const int32_t value = GetRecordAddress(record, table, &size);
        return value < 1 ? value + 1 : value;
    }
    void SetRecordSlotLink(int16_t table, int32_t record, int32_t link) override {
        SetRecordAddress(record, table, link <= 0 ? link - 1 : link, 0);
    }
    // The running process's selection of the table loses the record.
    void RemoveFromSelections(int16_t table, int32_t record) override {
        const TableSelectionEntry* e = ExistingTableEntry(table);
        if (e == nullptr) return;
        const int32_t count = e->recordCount;
        int32_t kept = 0;
        for (int32_t position = 0; position < count; ++position) {
            const int32_t r = GetSelectedRecordNumber(position, table);
            if (r == record) continue;
            if (kept != position) SetSelectedRecordNumber(kept, table, r);
            ++kept;
        }
        if (kept != count) ResizeSelection(table, kept);
    }
    // The positions after the record's move up one; they are few when a
    // selection is deleted from its end (the records that stayed locked).
    void RemoveFromSelectionAt(int16_t table, int32_t record, int32_t position) override {
        const TableSelectionEntry* e = ExistingTableEntry(table);
        if (e == nullptr) return;
        const int32_t count = e->recordCount;
        // The last member of a bit table leaves it as it is, listed nowhere.
        if (position == count - 1 && RemoveLastSelectedRecord(table, record)) return;
        if (position < 0 || position >= count || GetSelectedRecordNumber(position, table) != record) {
            RemoveFromSelections(table, record);
            return;
        }
        for (int32_t p = position + 1; p < count; ++p)
            SetSelectedRecordNumber(p - 1, table, GetSelectedRecordNumber(p, table));
        ResizeSelection(table, count - 1);
    }
    // A bit table holds each record once by its form; the other forms are
    // read once, a run at a time, against a mark for each number.
    bool SelectionHoldsEachRecordOnce(int16_t table) override {
        const TableSelectionEntry* e = ExistingTableEntry(table);
        if (e == nullptr || e->bitTable) return true;
        std::vector<bool> seen;
        std::array<int32_t, 1024> run;
        for (int32_t from = 0; from < e->recordCount;) {
            const int32_t n = ReadSelectedRecordNumbers(table, from, run);
            if (n <= 0) return false;
            for (int32_t i = 0; i < n; ++i) {
                // A number past a transaction's is not marked: not known.
                const int32_t r = run[size_t(i)];
                if (r < 0 || r >= 2 * lang::kFirstTransactionRecord) return false;
                if (size_t(r) >= seen.size()) seen.resize(std::max(size_t(r) + 1, seen.size() * 2));
                if (seen[size_t(r)]) return false;
                seen[size_t(r)] = true;
            }
            from += n;
        }
        return true;
    }
    void FreeDataFileSpace(uint32_t address, int32_t size) override {
        if (address == 0 || size <= 0) return;
        ::FreeDataFileSpace(int32_t(address), size);
        // A deleted record's image is zeroed at the next flush while its space stays free.
        NoteReleasedRecord(address, size);
    }
    // The freed addresses are not reused by number yet.
    void AddFreedRecordAddress(int16_t, uint32_t) override {}
    void RecordDeleted(int16_t table, int32_t record) override {
        // A current record standing on the image takes its buffer first, as loaded.
        if (const TableSelectionEntry* e = ExistingTableEntry(table);
            e != nullptr && e->recordBuffer.StandingImage() != 0 && e->recordBuffer.StandingRecord() == record)
            static_cast<void>(Handle(e->recordBuffer));
        // A modified image left in the cache would be written at the freed
        // address at the next flush, over whatever record then lives there.
        RemoveCachedRecord(record, table);
        if (TableRuntimeEntry* entry = structure::RuntimeEntry(table)) entry->cachedRecordCount = -1;
        MarkModified(table);
        LogDeletion(table, record);
    }
    bool InTransaction() override { return ::InTransaction(); }
    // A record the transaction made and kept, or one of the file it has not deleted.
    bool TransactionKnowsRecord(int16_t table, int32_t record) override {
        const Handle leaf = GetTransactionRecord(record, true, table);
        if (leaf == kTransactionDeleted) return false;
        if (record >= lang::kFirstTransactionRecord) return leaf != 0;
        int32_t size = 0;
        return leaf != 0 || GetRecordAddress(record, table, &size) > 0;
    }
    void TransactionDeleteRecord(int16_t table, int32_t record) override {
        if (SetTransactionRecord(record, table, kTransactionDeleted)) {
            LogDeletion(table, record);
            if (TableSelectionEntry* e = ExistingTableEntry(table)) --e->transactionCountChange;
            if (TableRuntimeEntry* entry = structure::RuntimeEntry(table);
                entry != nullptr && record < lang::kFirstTransactionRecord)
                entry->cachedRecordCount = -1;
        }
        MarkModified(table);
    }
    std::vector<int32_t> TransactionDeletedRecords(int16_t table) override {
        std::vector<int32_t> deleted;
        for (const int32_t r : TransactionRecordNumbers(table, false))
            if (GetTransactionRecord(r, true, table) == kTransactionDeleted) deleted.push_back(r);
        return deleted;
    }
    std::vector<int32_t> TransactionCreatedRecords(int16_t table) override {
        std::vector<int32_t> created;
        for (const int32_t r : TransactionRecordNumbers(table, true))
            if (GetTransactionRecord(r, true, table) != kTransactionDeleted) created.push_back(r);
        return created;
    }
    void ReportDatabaseError(int16_t code, int16_t table, int16_t action) override {
        const RecordTableHooks& hooks = GetRecordTableHooks();
        if (hooks.reportDatabaseError) hooks.reportDatabaseError(action, code, table, CurrentRecordNumber(table));
    }

    // --- indexes
    int32_t FindRecordByIndexedKey(int16_t table, int16_t field, const lang::FieldContent& value) override {
        const Handle definitions = StateTableDefinitions(table);
        const uint8_t type = FieldType(uint32_t(definitions), field);
        if (definitions == 0 || type == 0xFF || HoldsHandle(type) || type == lang::kFieldSubTable) return -1;
        const int32_t index = FieldIndexNumber(definitions, field);
        const IndexEntry* entry = index > 0 ? GetIndexEntry(int16_t(index)) : nullptr;
        // A busy index is not waited for: the look-up answers none.
        if (entry == nullptr || entry->useMark >= kIndexInUse || !BeginTableIndexAccess(int16_t(index))) return -1;
        SearchValue key = ScalarSearchValue(FieldIndexKey(EngineFieldValue(type, value), CurrentIndexAccess().keyType));
        const int32_t record = SearchFieldIndex(&key, table, false);
        EndTableIndexAccess();
        return record;
    }

    // --- relations with deletion control
    int16_t TableCount() override { return StateTableCount(); }
    // The relation flags are the field definition's word at 38, which a
    // field the engine creates holds at 0: no deletion control.
    bool FieldRelation(uint32_t descriptor, int16_t field, int16_t* relatedTable, int16_t* relatedField,
                       uint16_t* flags) override {
        FieldDefinition f{};
        if (descriptor == 0 || !structure::ReadFieldDefinition(Handle(descriptor), field, &f) ||
            f.type == uint8_t(::FieldType::subtable) || f.relatedTable == 0 || f.relationDepth != 0)
            return false;
        *relatedTable = f.relatedTable;
        *relatedField = f.relatedField;
        *flags = uint16_t(f.reserved38);
        return true;
    }
    // The field's index maps a sub-table's keys to the records of the table
    // holding the sub-records.
    bool FindRecordsByIndexedKey(int16_t table, uint32_t descriptor, int16_t field, const lang::FieldContent& value,
                                 std::vector<int32_t>* records) override {
        records->clear();
        const Handle definitions = Handle(descriptor);
        const uint8_t type = definitions != 0 ? FieldType(descriptor, field) : 0xFF;
        if (type == 0xFF || HoldsHandle(type) || type == lang::kFieldSubTable) return false;
        const int32_t index = FieldIndexNumber(definitions, field);
        const IndexEntry* entry = index > 0 ? GetIndexEntry(int16_t(index)) : nullptr;
        if (entry == nullptr || entry->useMark >= kIndexInUse || !BeginTableIndexAccess(int16_t(index))) return false;
        SearchValue key = ScalarSearchValue(FieldIndexKey(EngineFieldValue(type, value), CurrentIndexAccess().keyType));
        DisposeSearchResults();
        SearchIndex(definitions, field, table, &key, nullptr, false, false, false);
        EndTableIndexAccess();
        const SearchResults& found = CurrentSearchResults();
        if (found.records != 0) {
            const uint8_t* bits = CacheHandleData(found.records);
            const int32_t count = std::min<int32_t>(TableSlotCount(table), RecordBlockSize(found.records) * 8);
            for (int32_t r = 0; r < count; ++r)
                if (TestBit(bits, r)) records->push_back(r);
        }
        // The records the running transaction created, from 18,000,000.
        const TableSelectionEntry* e = ExistingTableEntry(table);
        if (found.transaction != 0 && e != nullptr && ::InTransaction()) {
            const uint8_t* bits = CacheHandleData(found.transaction);
            const int32_t count = std::min<int32_t>(e->transactionRecordCount, RecordBlockSize(found.transaction) * 8);
            for (int32_t n = 0; n < count; ++n)
                if (TestBit(bits, n)) records->push_back(lang::kFirstTransactionRecord + n);
        }
        DisposeSearchResults();
        return true;
    }
    void StartTransaction() override { transactions::StartTransaction(false, true); }
    void EndTransaction(bool validate) override {
        if (validate)
            transactions::ValidateTransaction(true);
        else
            transactions::CancelTransaction(true);
    }

    // --- triggers
    // The header's flag read where structure::ReadDefinitionsHeader would copy it from, with
    // one look at the handle (the size query leaving the error word as it does): every record
    // a query makes current asks.
    bool TriggerSet(int16_t table, uint8_t event) override {
        return DefinitionsTriggerSet(StateTableDefinitions(table), event);
    }
    static bool DefinitionsTriggerSet(Handle definitions, uint8_t event) {
        if (definitions == 0) return false;
        const mac::HandleBytes bytes = mac::SizedBytesOfHandle(definitions);
        if (bytes.data == nullptr || bytes.size < kTableDefinitionHeaderSize) return false;
        size_t at = 0;
        switch (event) {
            case lang::kTriggerSaveNew: at = offsetof(TableDefinition, triggerOnSaveNew); break;
            case lang::kTriggerSaveExisting: at = offsetof(TableDefinition, triggerOnSaveExisting); break;
            case lang::kTriggerDelete: at = offsetof(TableDefinition, triggerOnDelete); break;
            case lang::kTriggerLoad: at = offsetof(TableDefinition, triggerOnLoad); break;
            default: return false;
        }
        static_assert(sizeof(TableDefinition) <= kTableDefinitionHeaderSize);
        return bytes.data[at] != 0;
    }
    // The table's method is the 'CCQ7' whose id the definitions' second
    // word holds (0: none), loaded once and kept with the structure's methods.
    Handle TriggerLines(int16_t table, int16_t* lineCount) override {
        *lineCount = 0;
        if (gTriggerSource) return gTriggerSource(table, lineCount);
        TableDefinition header{};
        if (!structure::ReadDefinitionsHeader(StateTableDefinitions(table), &header)) return 0;
        return design::LoadMethodTokensById(header.reserved2, lineCount);
    }
    uint32_t RecordChangeCounter(int16_t table) override {
        const TableSelectionEntry* e = ExistingTableEntry(table);
        return e != nullptr ? e->recordChanges : 0;
    }

    // --- selections
    int32_t SlotCount(int16_t table) override { return TableSlotCount(table); }
    void SetSelection(int16_t table, std::span<const uint8_t> bits, int32_t count) override {
        SelectMarkedRecords(table, bits, count);
    }
    void SelectLeadingRecords(int16_t table, int32_t count) override { ::SelectLeadingRecords(table, count); }
    int32_t SelectionSize(int16_t table) override {
        const TableSelectionEntry* e = ExistingTableEntry(table);
        return e != nullptr ? e->recordCount : 0;
    }
    int32_t SelectionRecord(int16_t table, int32_t position) override {
        return GetSelectedRecordNumber(position, table);
    }
    void SetLockedSet(int16_t table, std::span<const int32_t> records) override {
        static const uint8_t kLockedSet[] = "\x09LockedSet";
        if (CreateEmptySet(kLockedSet, table) != 0) return;
        const Handle set = FindNamedSet(kLockedSet);
        if (set == 0) return;
        const int32_t slots = TableSlotCount(table);
        if (!SizeNamedSet(set, slots)) return;
        uint8_t* bits = SetBits(set);
        for (const int32_t r : records)
            if (r >= 0 && r < slots) ::SetBit(bits, r);
    }
    void SetSelectionRecords(int16_t table, std::span<const int32_t> records) override {
        ResizeSelection(table, int32_t(records.size()));
        const TableSelectionEntry* e = ExistingTableEntry(table);
        if (e == nullptr || e->recordCount != int32_t(records.size())) return;
        for (size_t i = 0; i < records.size(); ++i) SetSelectedRecordNumber(int32_t(i), table, records[i]);
    }
    void ClearSelection(int16_t table) override {
        ResizeSelection(table, 0);
        if (TableSelectionEntry* e = ExistingTableEntry(table)) e->currentPosition = 0;
    }

    void Reset() {
        fReadOnly.clear();
        DropLent();
    }

private:
    // FindNumberField by the table's definitions and entry as just looked up; kept: the cell was
    // found by these definitions before, its image stamp to be tried first.
    [[gnu::always_inline]] bool FindNumberFieldOf(Handle definitions, TableSelectionEntry* e, int16_t field,
                                                  lang::QuickFieldCell& cell, bool kept) {
        // As the field reference resolves (the definitions' field count, a loaded record) and
        // as an assignment finds the field (within the definitions' block).
        if (definitions == 0 || e == nullptr || !e->loaded) return false;
        const Handle image = e->recordBuffer.StandingImage();
        mac::HandleBytes defs;
        if ((image == 0 && e->recordBuffer == 0) || !FieldInDefinitions(definitions, field, &defs)) return false;
        // A record standing on its cached image is read there (the cell takes no write), the
        // definitions as the field's check has just found them.
        if (image != 0) {
            // The zones asked before the block's look-up, which asks the image's again.
            const bool defsInZone = IsCacheZoneHandle(definitions), imageInZone = IsCacheZoneHandle(image);
            const std::span<uint8_t> block = CheckedCacheBlock(image);
            if (block.size() > size_t(kRecordImagePrefix)) {
                const std::span<const uint8_t> d{defs.data, size_t(defs.size)};
                const std::span<const uint8_t> on = block.subspan(size_t(kRecordImagePrefix));
                if (kept ? FindImageNumberFieldCellAgain(d, defsInZone, on, imageInZone, field, &cell.number)
                         : FindImageNumberFieldCell(d, defsInZone, on, imageInZone, field, &cell.number)) {
                    cell.tableModified = &e->modified;
                    cell.descriptor = uint32_t(definitions);
                    return true;
                }
            }
        }
        if (!FindNumberFieldCell(definitions, e->recordBuffer, field, &cell.number)) return false;
        cell.tableModified = &e->modified;
        cell.descriptor = uint32_t(definitions);
        return true;
    }

    // A field of some table, or of one of its sub-tables, relates to this
    // one with deletion control.
    bool RelatedWithDeletionControl(int16_t table) {
        const int16_t tables = StateTableCount();
        for (int16_t other = 1; other <= tables; ++other)
            if (RelatesWithDeletionControl(StateTableDefinitions(other), table, 0)) return true;
        return false;
    }
    bool RelatesWithDeletionControl(Handle definitions, int16_t table, int32_t depth) {
        const int16_t fields = definitions != 0 ? structure::DefinitionsFieldCount(definitions) : 0;
        for (int16_t f = 1; f <= fields; ++f) {
            const uint32_t sub = SubTableDescriptor(uint32_t(definitions), f);
            if (sub != 0) {
                if (depth < lang::kMaxRelatedSubTableDepth && RelatesWithDeletionControl(Handle(sub), table, depth + 1))
                    return true;
                continue;
            }
            int16_t relatedTable = 0, relatedField = 0;
            uint16_t flags = 0;
            if (FieldRelation(uint32_t(definitions), f, &relatedTable, &relatedField, &flags) &&
                relatedTable == table && (flags & lang::kRelationRelated) && (flags & lang::kRelationDeletionControl))
                return true;
        }
        return false;
    }
    void DropLent() {
        if (fLent != 0) mac::DisposeHandle(fLent);
        fLent = 0;
    }
    // A text, picture or BLOB block of a record as the language reads it: a
    // toolbox handle as it is, a cache-zone block as a toolbox copy that the
    // access keeps until the next read. The language never frees either.
    bool LendBlock(Handle block, lang::FieldContent& out) {
        DropLent();
        const int32_t size = block != 0 && IsValidCacheHandle(block) ? GetCacheHandleSize(block) : 0;
        if (size <= 0) return true;
        out.length = size > kLargeBlock ? lang::kLargeBlockLength : uint16_t(size);
        if (!IsCacheZoneHandle(block)) {
            out.handle = block;
            return true;
        }
        fLent = mac::NewHandle(size);
        if (fLent == 0) return false;
        std::memcpy(mac::HandleData(fLent), CacheHandleData(block), size_t(size));
        out.handle = fLent;
        return true;
    }
    // Takes over the language's handle: a text becomes a block of the cache
    // zone, a picture or BLOB keeps the toolbox handle; what the field held
    // before is freed once the new block is in.
    bool WriteBlock(uint32_t record, uint32_t descriptor, int16_t field, uint8_t type, const lang::FieldContent& in) {
        const int32_t size = in.handle != 0 ? mac::GetHandleSize(in.handle) : 0;
        const int32_t length = type == lang::kFieldText && in.length != lang::kLargeBlockLength
                                   ? std::min<int32_t>(in.length, size)
                                   : size;
        Handle block = 0;
        if (length > 0 && type == lang::kFieldText) {
            block = NewRecordBlock(length, kRecordTextBlockKind);
            if (block == 0) return false;
            std::memcpy(CacheHandleData(block), mac::HandleData(in.handle), size_t(length));
            mac::DisposeHandle(in.handle);
        } else if (length > 0) {
            block = in.handle;
        } else if (in.handle != 0) {
            mac::DisposeHandle(in.handle);
        }
        FieldValue old;
        GetRecordFieldValue(Handle(descriptor), Handle(record), field, &old);
        FieldValue v;
        v.handle = block;
        v.length = length > kLargeBlock ? int16_t(-1) : int16_t(length);
        SetRecordFieldValue(Handle(descriptor), Handle(record), field, v);
        if (old.handle != 0 && old.handle != block && old.handle != fLent) {
            if (type == lang::kFieldText)
                DisposeRecordBlock(old.handle);
            else
                DisposeCacheHandle(old.handle);
        }
        return true;
    }

    static constexpr int32_t kLargeBlock = 32767;
    Handle fLent = 0;
    static size_t TableBit(int16_t table) { return size_t(uint8_t(table)); }
    // The tables the running process may not change.
    std::bitset<256>& ReadOnlySet() { return fReadOnly[GetCurrentProcessNumber()]; }

    std::map<uint16_t, std::bitset<256>> fReadOnly;
};

EngineRecordAccess& TheAccess() {
    static EngineRecordAccess access;
    return access;
}

// The table's trigger for the event: 0 when the operation goes on, else its
// refusal, the pending error it leaves (the store's trigger-refused code
// when it left none), which the store reports as it stands.
int16_t TriggerRefusal(uint8_t event, int16_t table) {
    if (lang::RunTableTrigger(event, table)) return 0;
    const int16_t pending = lang::PendingRuntimeError();
    return pending != 0 ? pending : kTriggerRefusedCode;
}

// The record state's on-load trigger. A table whose definitions (the load's
// own) set none is answered from them as the trigger run would: going on,
// unless a pending error refuses every load.
int16_t OnLoadTrigger(int16_t table, Handle definitions) {
    if (lang::GetRecordAccess() != &TheAccess() ||
        EngineRecordAccess::DefinitionsTriggerSet(definitions, lang::kTriggerLoad))
        return TriggerRefusal(lang::kTriggerLoad, table);
    const lang::LanguageProcessState& state = lang::CurrentLanguageState();
    return state.triggersOff || state.replaying ? int16_t(0) : lang::PendingRuntimeError();
}

// The store's save trigger: its events are the language's.
static_assert(kSaveNewEvent == lang::kTriggerSaveNew && kSaveExistingEvent == lang::kTriggerSaveExisting);
int16_t SaveTrigger(int16_t table, int16_t event) { return TriggerRefusal(uint8_t(event), table); }
// The store without triggers accepts every save.
int16_t AcceptSave(int16_t, int16_t) { return 0; }

}  // namespace

namespace {

// The interpreter's formula run alone (QueryFormulaValue), decoded and framed once for the walk.
class FormulaRunsAlone final : public PreparedFormula {
public:
    FormulaRunsAlone(Handle formula, int16_t table) : runs_(formula, table) {}
    bool Value(bool* value) override {
        lang::LangValue result;
        runs_.Evaluate(result);
        *value = result.Kind() == lang::kKindBoolean && result.U8(lang::kOffPayload) != 0;
        lang::ClearValue(result);
        return lang::PendingRuntimeError() == 0;
    }
    bool TestImage(const PlainStoredImage& image, bool* value) override { return runs_.TestImage(image, value); }
    bool TestImageAgain(const PlainStoredImage& image, bool* value) override {
        return runs_.TestImageAgain(image, value);
    }

private:
    lang::CodeAloneRuns runs_;
};

}  // namespace

std::unique_ptr<PreparedFormula> FormulaReadsInPlace(int16_t table, Handle formula) {
    const RecordStateHooks& h = GetRecordStateHooks();
    if (lang::GetRecordAccess() != &TheAccess() ||
        (h.onLoadTrigger != nullptr &&
         (h.onLoadTrigger != OnLoadTrigger || !lang::TableTriggerIdle(lang::kTriggerLoad, table))))
        return nullptr;
    if (!lang::CodeAloneReadsOnlyNumberFields(formula, table)) return nullptr;
    return std::make_unique<FormulaRunsAlone>(formula, table);
}

void InstallEngineRecordAccess() {
    lang::SetRecordAccess(&TheAccess());
    RecordStateHooks state = GetRecordStateHooks();
    state.onLoadTrigger = OnLoadTrigger;
    SetRecordStateHooks(state);
    RecordStoreHooks store;
    store.saveTrigger = SaveTrigger;
    SetRecordStoreHooks(store);
}

void SetTableTriggerSource(TableTriggerSource source) { gTriggerSource = source; }
TableTriggerSource GetTableTriggerSource() { return gTriggerSource; }

void ResetEngineRecordAccess() {
    if (lang::GetRecordAccess() == &TheAccess()) lang::SetRecordAccess(nullptr);
    TheAccess().Reset();
    gTriggerSource = nullptr;
    RecordStateHooks state = GetRecordStateHooks();
    if (state.onLoadTrigger == OnLoadTrigger) {
        state.onLoadTrigger = nullptr;
        SetRecordStateHooks(state);
    }
    // The store takes no null hook: its answer without triggers instead.
    if (GetRecordStoreHooks().saveTrigger == SaveTrigger) {
        RecordStoreHooks store;
        store.saveTrigger = AcceptSave;
        SetRecordStoreHooks(store);
    }
}

void FillDataCommandContext(lang::DataCommandHooks& hooks) {
    hooks.databaseEvent = [] { return int16_t(lang::CurrentLanguageState().currentEvent); };
    hooks.databaseEventLevel = [](int32_t level, int16_t* event, int16_t* table, int32_t* record) {
        const lang::LanguageProcessState& state = lang::CurrentLanguageState();
        if (level < 1 || level > state.triggerDepth || state.triggerStack == 0 ||
            mac::GetHandleSize(state.triggerStack) < level * 8)
            return false;
        const uint8_t* entry = mac::HandleData(state.triggerStack) + (level - 1) * 8;
        std::memcpy(record, entry, 4);
        std::memcpy(table, entry + 4, 2);
        *event = entry[6];
        return true;
    };
    hooks.runningMethodName = [](uint8_t* name) {
        const lang::MethodCallFrame* frame = lang::CurrentFrame();
        const lang::MethodSource& source = lang::GetMethodSource();
        if (frame == nullptr || frame->methodNumber <= 0 || !source.methodList || !source.methodCount ||
            frame->methodNumber > source.methodCount())
            return false;
        const Handle list = source.methodList();
        const int32_t at = (frame->methodNumber - 1) * lang::kMethodEntrySize + lang::kMethodOffName;
        if (list == 0 || mac::GetHandleSize(list) < at + lang::kMethodEntrySize) return false;
        const uint8_t* entry = mac::HandleData(list) + at;
        const uint8_t length = std::min<uint8_t>(entry[0], 31);
        name[0] = length;
        std::memcpy(name + 1, entry + 1, length);
        return true;
    };
    hooks.tableInvisible = [](int16_t table) {
        TableListEntry entry{};
        return structure::GetTableListEntry(table, &entry) && entry.hidden != 0;
    };
}

void FillTitleListHooks(lang::TitleListHooks& hooks) {
    hooks.lock = LockTitles;
    hooks.unlock = UnlockTitles;
    hooks.entryCount = TitleEntryCount;
    hooks.findOrAddEntry = FindOrAddTitleEntry;
    hooks.entryIndex = TitleEntryIndex;
    hooks.setTableTitle = SetEntryTableTitle;
    hooks.markEntry = MarkTitleEntry;
    hooks.keepMarkedEntries = SweepTitleEntries;
    hooks.setFieldTitles = SetEntryFieldTitles;
    hooks.fieldTitleCount = [](Handle definitions, int16_t set) -> int16_t {
        const Handle entry = FindTitleEntry(definitions, set);
        if (entry == 0 || mac::GetHandleSize(entry) < int32_t(sizeof(TitleEntryHeader))) return -1;
        TitleEntryHeader header{};
        std::memcpy(&header, mac::HandleData(entry), sizeof header);
        return header.fieldTitleCount == kNoFieldTitles ? int16_t(-1) : int16_t(header.fieldTitleCount);
    };
    hooks.tableTitle = GetTableTitle;
    hooks.fieldTitle = GetFieldTitle;
}

}  // namespace shell
