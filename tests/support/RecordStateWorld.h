// One table of four fields (a long, a real, an 8-byte integer, an alpha)
// whose records are real blocks in a one-segment data file on disk, with
// the per-process record state started over it: for the tests of the
// current record, the selections, the sets and the aggregates.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/cache/CacheZone.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/RecordLocks.h"
#include "engine/core/StructureEpoch.h"
#include "engine/process/ProcessRecords.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordLanguageHooks.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/SelectionStart.h"
#include "platform/toolbox/FileManager.h"
#include "tests/support/AddressTableWorld.h"
#include "tests/support/RecordImageBuilders.h"

class RecordStateWorld : public AddressTableWorld {
public:
    static constexpr int16_t kTable = 1;
    static constexpr int16_t kLongField = 1, kRealField = 2, kNumber8Field = 3, kAlphaField = 4;

    RecordStateWorld() {
        Definitions() = record_test::MakeDefinitions(
            {{FieldType::longInteger, 0}, {FieldType::real, 4}, {FieldType::number8, 14}, {FieldType::alpha, 22}}, 44);
        RecordStateHooks hooks;
        hooks.tableCount = [] { return int16_t(1); };
        hooks.tableDefinitions = [](int16_t t) { return t == kTable ? Definitions() : Handle(0); };
        SetRecordStateHooks(hooks);
        StartSelections();
        LockDirectory(kTable, 0);
    }
    ~RecordStateWorld() {
        SetCurrentRecordContexts(0);
        ResetSelectionState();
        DropLockDirectories();
        mac::DisposeHandle(Definitions());
        Definitions() = 0;
    }

    // A test puts other definitions here whenever it likes: each access is taken as a change
    // of the structure, so that no definitions kept by the engine outlive it.
    static Handle& Definitions() {
        StructureChanged();
        static Handle h = 0;
        return h;
    }

    // The packed image of one record.
    static record_test::ImageBytes Image(int32_t number, double real, int64_t number8, const std::string& alpha) {
        record_test::ImageWriter w(false);
        w.Field(FieldType::longInteger, 0, 0);
        w.Field(FieldType::real, 0, 4);
        w.Field(FieldType::number8, 0, 14);
        w.Field(FieldType::alpha, 0, 22);
        record_test::ImageBytes d(44, 0);
        record_test::Put32(d, 0, number, false);
        record_test::PutReal(d, 4, real);
        std::memcpy(d.data() + 14, &number8, 8);
        record_test::PutAlpha(d, 22, alpha);
        w.Data(d);
        return w.Bytes(0, 0);
    }

    // A record of a longint, a real, an 8-byte number and an alpha, as packing
    // lays it out: the alpha's bytes end the data.
    static record_test::ImageBytes PackedImage(int32_t number, const std::string& alpha = "ab") {
        record_test::ImageWriter w(false);
        w.Field(FieldType::longInteger, 0, 0);
        w.Field(FieldType::real, 0, 4);
        w.Field(FieldType::number8, 0, 14);
        w.Field(FieldType::alpha, 0, 22);
        record_test::ImageBytes d(size_t(22 + ((alpha.size() + 2) & ~size_t(1))), 0);
        record_test::Put32(d, 0, number, false);
        record_test::PutAlpha(d, 22, alpha);
        w.Data(d);
        return w.Bytes(0, 0);
    }

    // The image cached as the record's, its prefix cleared but for the file
    // address when one is given.
    static bool CacheImage(int32_t record, const record_test::ImageBytes& image, int32_t address = 0) {
        const Handle cached = NewCacheHandle(int32_t(kRecordImagePrefix + image.size()), kCacheKindRecordImage);
        std::memset(CacheHandleData(cached), 0, kRecordImagePrefix);
        if (address != 0) std::memcpy(CacheHandleData(cached) + 2, &address, 4);
        std::memcpy(CacheHandleData(cached) + kRecordImagePrefix, image.data(), image.size());
        return AddCachedRecord(record, kTable, cached);
    }

    // A packed image cached as the record's, as its save leaves it: a load may read it where it lies.
    static bool CachePackedImage(int32_t record, int32_t number, const std::string& alpha = "ab") {
        return CacheImage(record, PackedImage(number, alpha));
    }

    // Writes a record's block to the file and gives it the next number.
    static int32_t AddRecord(int32_t number, double real = 0, int64_t number8 = 0, const std::string& alpha = "") {
        return AddRecordImage(Image(number, real, number8, alpha));
    }

    // The same for an image made by the caller.
    static int32_t AddRecordImage(const record_test::ImageBytes& image) {
        const int32_t record = TableSlotCount(kTable);
        const record_test::ImageBytes block = record_test::MakeBlock(image, false, record * 256 + kTable);
        uint32_t address = 0;
        EXPECT_TRUE(GetDataFileHooks().allocateSpace(int32_t(block.size()), &address));
        const int16_t ref = TheDataFile().segments[0].fileRef;
        int32_t count = int32_t(block.size());
        EXPECT_EQ(mac::SetFPos(ref, mac::fsFromStart, address), mac::noErr);
        EXPECT_EQ(mac::FSWrite(ref, &count, block.data()), mac::noErr);
        return AppendRecord(int32_t(address), int32_t(block.size()));
    }

    // The long field of the table's current record.
    static int32_t CurrentLong() {
        TableSelectionEntry* e = TableEntryOf(kTable);
        if (!e || !e->recordBuffer) return -999999;
        FieldValue v;
        GetRecordFieldValue(Definitions(), e->recordBuffer, kLongField, &v);
        return v.number;
    }
};
