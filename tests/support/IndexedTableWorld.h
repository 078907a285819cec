// The record-state world's table with indexes on its fields: index entries
// whose pages lie in the world's data file on disk, the field definitions
// marked indexed, and records written as real blocks with their keys added
// to every index. For the searches, sorts, queries and builds over indexes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/index/IndexAccess.h"
#include "engine/index/IndexKeys.h"
#include "engine/index/IndexTrees.h"
#include "engine/records/TableDefinition.h"
#include "engine/selection/Selections.h"
#include "tests/support/RecordStateWorld.h"
#include "tests/support/SpareSpace.h"

class IndexedTableWorld : public RecordStateWorld {
public:
    struct Log {
        std::vector<int16_t> errors;
        std::vector<std::pair<int32_t, int32_t>> freed;  // every free, in turn
        SpareSpace spare;                                // freed space to reuse
        bool inTransaction = false;
    };
    static Log& TheLog() {
        static Log log;
        return log;
    }

    IndexedTableWorld() {
        // The address-table world sets the free chain before its hooks reach
        // the table directory: set again, no slot is free.
        SetTableFreeHead(kTable, kEmptyFreeChain);
        ResetIndexes();
        TheLog() = Log{};
        StartIndexes();
        IndexHooks hooks;
        hooks.inTransaction = [] { return TheLog().inTransaction; };
        hooks.allocateSpace = [](int32_t size) {
            if (const int32_t reused = TheLog().spare.Take(size); reused != -1) return reused;
            uint32_t address = 0;
            return GetDataFileHooks().allocateSpace(size, &address) ? int32_t(address) : -1;
        };
        hooks.freeSpace = [](int32_t address, int32_t size) {
            TheLog().freed.emplace_back(address, size);
            TheLog().spare.Give(address, size);
        };
        hooks.reportError = [](int16_t, int16_t error, int16_t) { TheLog().errors.push_back(error); };
        hooks.indexDamaged = [](int16_t) {};
        SetIndexHooks(hooks);
    }
    ~IndexedTableWorld() {
        for (int16_t i = 1; i <= IndexCount(); ++i) DropIndexAddressMemory(i);
        DisposeIndexPageCache();
        ResetIndexes();
    }
    IndexedTableWorld(const IndexedTableWorld&) = delete;
    IndexedTableWorld& operator=(const IndexedTableWorld&) = delete;

    static FieldDefinition Field(int16_t field) {
        FieldDefinition d;
        std::memcpy(&d, mac::HandleData(Definitions()) + FieldDefinitionOffset(field), sizeof d);
        return d;
    }
    static void PutField(int16_t field, const FieldDefinition& d) {
        std::memcpy(mac::HandleData(Definitions()) + FieldDefinitionOffset(field), &d, sizeof d);
    }

    // An index on a field of the table, the field marked indexed.
    int16_t IndexField(int16_t field) {
        FieldDefinition d = Field(field);
        IndexFieldPath path;
        path.words[0] = field;
        path.words[1] = kTable;
        const uint8_t type = d.type == uint8_t(FieldType::alpha) ? 0 : d.type;
        const int16_t index = AddIndexEntry(type, 21, path);
        d.attributes |= kFieldIndexed;
        d.indexNumber = uint16_t(index);
        PutField(field, d);
        fIndexed.push_back(field);
        return index;
    }

    // body inside an access on the index.
    static void Access(int16_t index, const std::function<void()>& body) {
        ASSERT_TRUE(BeginTableIndexAccess(index));
        body();
        EndTableIndexAccess();
    }

    // A record written to the file, its keys in every index.
    int32_t Add(int32_t number, double real = 0, int64_t number8 = 0, const std::string& alpha = "") {
        const int32_t record = AddRecord(number, real, number8, alpha);
        Handle buffer = 0;
        NewRecordBuffer(Definitions(), &buffer, true);
        FieldValue v;
        v.number = number;
        SetRecordFieldValue(Definitions(), buffer, kLongField, v);
        v.real = real;
        SetRecordFieldValue(Definitions(), buffer, kRealField, v);
        v.number8 = number8;
        SetRecordFieldValue(Definitions(), buffer, kNumber8Field, v);
        v.alpha[0] = uint8_t(std::min<size_t>(alpha.size(), 21));
        std::memcpy(v.alpha + 1, alpha.data(), v.alpha[0]);
        SetRecordFieldValue(Definitions(), buffer, kAlphaField, v);
        for (int16_t field : fIndexed) {
            const FieldDefinition d = Field(field);
            Access(int16_t(d.indexNumber), [&] {
                const IndexEntry* e = GetIndexEntry(int16_t(d.indexNumber));
                AddRecordIndexKeys(Definitions(), buffer, e->path, record);
                EXPECT_FALSE(IndexIOError()) << IndexLastError();
            });
        }
        DisposeRecord(Definitions(), buffer);
        World().runtime.cachedRecordCount = -1;
        return record;
    }

    // Selection of all records, in record order.
    static void SelectAll() {
        const int32_t n = TableSlotCount(kTable);
        ResizeSelection(kTable, n);
        for (int32_t r = 0; r < n; ++r) SetSelectedRecordNumber(r, kTable, r);
    }

private:
    std::vector<int16_t> fIndexed;
};
