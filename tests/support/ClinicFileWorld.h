// A data file on disk with one table [P] of four fields (an indexed long N,
// an indexed alpha A of capitals, a date D, a real R), made, flushed, closed
// and opened through the data file's own code, and the values a method gives
// record i: for the data commands run end to end and their benchmarks.
#pragma once

#include <chrono>
#include <cstring>
#include <string>
#include <utility>

#include "database/datafile/DataFileLink.h"
#include "database/structure/StructureState.h"
#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/core/RecordLocks.h"
#include "engine/core/StructureEpoch.h"
#include "engine/index/IndexAccess.h"
#include "engine/index/IndexCreation.h"
#include "engine/index/IndexPageFlush.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordStore.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/SelectionStart.h"
#include "engine/sort/SortSelections.h"
#include "language/parser/ParserLookups.h"
#include "platform/toolbox/ByteOrder.h"
#include "tests/support/DataFileWorld.h"
#include "tests/support/RecordImageBuilders.h"

namespace clinic_file {

inline constexpr int16_t kP = 1;
inline constexpr int16_t kN = 1, kA = 2, kD = 3, kR = 4;  // indexed long, indexed alpha, date, real
inline constexpr int16_t kAlphaLength = 20;

inline bool SameName(const uint8_t* name, const char* text) {
    return name[0] == std::strlen(text) && std::memcmp(name + 1, text, name[0]) == 0;
}

// The parser finds [P] and its four fields by name, as methods write them.
inline void InstallClinicNames() {
    ParserLookupHooks names;
    names.findTable = [](const uint8_t* name, bool) { return SameName(name, "P") ? kP : int16_t(0); };
    names.findField = [](int16_t table, const uint8_t* name, bool, bool* subTable) {
        *subTable = false;
        if (table != kP) return int16_t(0);
        for (const auto& [text, field] : {std::pair{"N", kN}, {"A", kA}, {"D", kD}, {"R", kR}})
            if (SameName(name, text)) return field;
        return int16_t(0);
    };
    names.tableCount = [] { return int16_t(1); };
    names.fieldCount = [](int16_t) { return int16_t(4); };
    SetParserLookupHooks(names);
}

// The values the methods give record i (from 1): fixed pseudo-random, the
// same here as in the method text.
// N is taken modulo 10007 first, so that no product leaves 32 bits.
inline int32_t NOf(int32_t i) { return i % 10007 * 7919 % 10007; }
inline std::string AOf(int32_t i) { return {char('A' + i * 7 % 26), char('A' + i * 11 % 26)}; }
inline int32_t DayOf(int32_t i) { return i % 3000; }
inline double ROf(int32_t i) { return i * 0.25 - (i % 13) * 3.5; }
inline DateRecord DateOf(int32_t i) {
    using namespace std::chrono;
    const year_month_day d{sys_days{year{2000} / January / 1} + days{DayOf(i)}};
    return DateRecord{
        .day = int16_t(unsigned(d.day())), .month = int16_t(unsigned(d.month())), .year = int16_t(int(d.year()))};
}

// A data file on disk with table [P] and indexes on N and A, made, flushed,
// closed and opened through the data file's own code.
class ClinicFile {
public:
    // inTransaction: the process's transaction as the store and the indexes
    // ask it (none: never in one).
    explicit ClinicFile(const char* name, bool (*inTransaction)() = nullptr) : fWorld(name) {
        Install(false, inTransaction);
    }
    // Over the started system: the hooks it installed stay (its transaction
    // view among them); only the table and its definitions join them.
    struct OverStartedSystem {};
    ClinicFile(const char* name, OverStartedSystem) : fWorld(name) { Install(true, nullptr); }
    ~ClinicFile() {
        SetCurrentRecordContexts(0);
        ResetSelectionState();
        DropLockDirectories();
        DisposeIndexPageCache();
        for (int16_t i = 1; i <= IndexCount(); ++i) DropIndexAddressMemory(i);
        ResetIndexes();
        DisposeRecordCache(kP);
        DropAddressTableMemory(kP);
        DropPending();
        fWorld.Close();
        ResetRecordStore();
        ResetRecordTables();
        ResetRecordCaches();
        ResetCacheFlush();
        ResetCachePurge();
        mac::DisposeHandle(Definitions());
        Definitions() = 0;
    }
    const std::string& Folder() const { return fWorld.Folder(); }

    ClinicFile(const ClinicFile&) = delete;
    ClinicFile& operator=(const ClinicFile&) = delete;

    // A test puts other definitions here whenever it likes: each access is taken as a change
    // of the structure, so that no definitions kept by the engine outlive it.
    static Handle& Definitions() {
        StructureChanged();
        static Handle h = 0;
        return h;
    }
    // The structure's entry of the table once the structure is set, as the
    // deletion reaches it.
    static TableRuntimeEntry& Runtime() {
        static TableRuntimeEntry runtime{};
        TableRuntimeEntry* own = structure::RuntimeEntry(kP);
        return own ? *own : runtime;
    }

    // A new file with the table and its two indexes, flushed and closed;
    // false when a step failed.
    bool Create() {
        if (!fWorld.Ok() || fWorld.Create(fPath) != 0) return false;
        fWorld.Close();
        if (Open() != 0) return false;
        Handle tables = datafile::TheOpenDataFile().tables;
        if (tables == 0) return false;
        mac::SetHandleSize(tables, kTableDirectoryHeaderSize + kTableDirectoryEntrySize);
        std::memset(mac::HandleData(tables) + kTableDirectoryHeaderSize, 0, kTableDirectoryEntrySize);
        mac::StoreLE16(mac::HandleData(tables), 1);
        SetTableFreeHead(kP, kEmptyFreeChain);
        SetTableAddressDirectory(kP, kUnsetDataAddress2);
        SaveTableDirectory();
        const bool indexed = CreateIndexEntry(9, PathOf(kN)) == 1 && CreateIndexEntry(0, PathOf(kA)) == 2;
        return Close() && indexed;
    }
    // Opened as a fresh process finds it: nothing of the table's caches stays.
    int16_t Open() {
        // What the last opening cached goes first, then the entry starts over.
        DisposeRecordCache(kP);
        DropAddressTableMemory(kP);
        DropPending();
        Runtime() = TableRuntimeEntry{};
        Runtime().cachedRecordCount = -1;
        const int16_t err = fWorld.Open(fPath);
        if (err == 0) LockDirectory(kP, 0);
        return err;
    }
    // Everything written, then the file closed; false when the flush failed.
    bool Close() {
        FlushDataCache(true);
        const bool flushed = LastCacheFlushError() == mac::noErr;
        fWorld.Close();
        return flushed;
    }

private:
    void Install(bool keepHooks, bool (*inTransaction)()) {
        datafile::SetDataPrefsDocumentMaker(test_support::MakePlainPrefs);
        Definitions() = record_test::MakeDefinitions(
            {{::FieldType::longInteger, 0}, {::FieldType::alpha, 4}, {::FieldType::date, 26}, {::FieldType::real, 32}},
            42);
        Mark(kN, kFieldIndexed, 1);
        Mark(kA, kFieldIndexed, 2);
        // The started system has started the engine's parts already; they
        // chain their process-end steps, so they are started once.
        if (!keepHooks) StartRecordTables();
        RecordTableHooks tables = keepHooks ? GetRecordTableHooks() : RecordTableHooks{};
        tables.runtimeEntry = [](int16_t table) { return table == kP ? &Runtime() : nullptr; };
        tables.purgeCache = [](int32_t amount) { PurgeCache(amount); };
        SetRecordTableHooks(tables);
        Runtime() = TableRuntimeEntry{};
        Runtime().cachedRecordCount = -1;
        RecordStateHooks state = keepHooks ? GetRecordStateHooks() : RecordStateHooks{};
        state.tableCount = [] { return int16_t(1); };
        state.tableDefinitions = [](int16_t t) { return t == kP ? Definitions() : Handle(0); };
        if (inTransaction) state.inTransaction = inTransaction;
        SetRecordStateHooks(state);
        if (!keepHooks) {
            IndexHooks index;
            index.inTransaction = inTransaction;
            SetIndexHooks(index);
            StartSelections();
            StartIndexes();
            StartSorting();
            StartIndexPageFlush();
        }
        fPath = fWorld.Path("Clinic.Q7D");
    }
    // The store's list of the records being created belongs to the entry.
    static void DropPending() {
        if (Runtime().pending.entries) mac::DisposeHandle(Runtime().pending.entries);
        Runtime().pending = {};
    }
    static IndexFieldPath PathOf(int16_t field) {
        IndexFieldPath p;
        p.words[0] = field;
        p.words[1] = kP;
        return p;
    }
    static void Mark(int16_t field, uint16_t attributes, int16_t index) {
        uint8_t* at = mac::HandleData(Definitions()) + FieldDefinitionOffset(field);
        FieldDefinition d;
        std::memcpy(&d, at, sizeof d);
        d.indexNumber = uint16_t(index);
        d.attributes = attributes;
        if (d.type == uint8_t(::FieldType::alpha)) d.alphaLength = kAlphaLength;
        std::memcpy(at, &d, sizeof d);
    }

    test_support::DataFileWorld fWorld;
    std::string fPath;
};

// The method text that creates records from..to with the values of NOf,
// AOf, DateOf and ROf.
inline std::string CreateRecords(int32_t from, int32_t to) {
    return "$letters:=\"ABCDEFGHIJKLMNOPQRSTUVWXYZ\"\nFor ($i;" + std::to_string(from) + ";" + std::to_string(to) +
           ")\n"
           "Create record([P])\n"
           "[P]N:=($i%10007)*7919%10007\n"
           "[P]A:=Substring($letters;1+($i*7%26);1)+Substring($letters;1+($i*11%26);1)\n"
           "[P]D:=!01/01/2000!+($i%3000)\n"
           "[P]R:=$i*0.25-(($i%13)*3.5)\n"
           "Save record([P])\n"
           "End for";
}

}  // namespace clinic_file
