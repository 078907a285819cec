// Storing records: numbers from the chain of deleted numbers and the next
// number, the packed image handed to the record cache with its address and
// size, rewriting in place or moving, the refusals (groups, trigger, table
// full, read-only, deleted meanwhile), a flush asked for during a store put
// off whole, and a packed image stored as a new record.
#include "engine/records/RecordStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/cache/CacheFlush.h"
#include "engine/cache/CachePurge.h"
#include "engine/cache/CacheSizing.h"
#include "engine/cache/CacheZone.h"
#include "engine/cache/ChangeJournal.h"
#include "engine/core/DateTimeText.h"
#include "engine/core/EngineSecurityHooks.h"
#include "engine/core/StructureEpoch.h"
#include "engine/records/RecordCaches.h"
#include "engine/records/RecordImageSize.h"
#include "engine/records/TableEntries.h"
#include "tests/support/HeldChange.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/RecordStateWorld.h"

namespace record_store_test {

constexpr int16_t kT = RecordStateWorld::kTable;
using W = RecordStateWorld;

// The store started over and the table holding two records, flushed to the file.
void StartWithTwoStoredRecords() {
    ResetRecordStore();
    SetTableSlotCount(kT, 0);
    SetTableFreeHead(kT, kEmptyFreeChain);
    for (int32_t i = 0; i < 2; ++i) W::AddRecord(i, 0, 0, "was");
    FlushDataCache(true);
}

struct Reported {
    int16_t kind;
    int16_t code;
};

std::vector<Reported>& Reports() {
    static std::vector<Reported> reports;
    return reports;
}

class RecordStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reports().clear();
        // A new table's chain of deleted numbers is empty.
        SetTableFreeHead(kT, kEmptyFreeChain);
        StartRecordTables();
        RecordTableHooks hooks = GetRecordTableHooks();
        hooks.reportDatabaseError = [](int16_t kind, int16_t code, int16_t, int32_t) {
            Reports().push_back({kind, code});
        };
        SetRecordTableHooks(hooks);
    }
    void TearDown() override {
        SetEngineSecurityHooks(EngineSecurityHooks());
        // The list of records being created belongs to the table's owner.
        TableRuntimeEntry& runtime = AddressTableWorld::World().runtime;
        if (runtime.pending.entries) mac::DisposeHandle(runtime.pending.entries);
        runtime.pending = PendingRecordList{};
    }

    static TableSelectionEntry& E() { return *TableEntryOf(kT); }

    // Loaded with its lock (the test runs on the scheduler's own fiber,
    // which no lock names).
    static void Load(int32_t record) {
        LoadRecordAsCurrent(record, kT, false, false, 0, 0, 0);
        E().lockedElsewhere = 0;
    }

    // A new current record with these values.
    static void NewRecord(int32_t number, const std::string& alpha = "") {
        LoadRecordAsCurrent(kNewRecord, kT, false, false, 0, 0, 0);
        SetValues(number, alpha);
    }
    static void SetValues(int32_t number, const std::string& alpha) {
        FieldValue v;
        v.number = number;
        SetRecordFieldValue(W::Definitions(), E().recordBuffer, W::kLongField, v);
        FieldValue a;
        a.alpha[0] = uint8_t(alpha.size());
        std::memcpy(a.alpha + 1, alpha.data(), alpha.size());
        SetRecordFieldValue(W::Definitions(), E().recordBuffer, W::kAlphaField, a);
        E().modified = 1;
    }

    // The cached image of a record unpacked: its long and alpha fields.
    static std::pair<int32_t, std::string> Cached(int32_t record) {
        const Handle image = FindCachedRecord(record, kT);
        if (image == 0) return {-1, "none"};
        SetCurrentRecordImage(image, GetCacheHandleSize(image));
        Handle buffer = 0;
        UnpackRecordImage(W::Definitions(), &buffer, record, kT);
        if (buffer == 0) return {-1, "damaged"};
        FieldValue v, a;
        GetRecordFieldValue(W::Definitions(), buffer, W::kLongField, &v);
        GetRecordFieldValue(W::Definitions(), buffer, W::kAlphaField, &a);
        DisposeRecord(W::Definitions(), buffer);
        return {v.number, std::string(reinterpret_cast<const char*>(a.alpha + 1), a.alpha[0])};
    }

    RecordStateWorld fWorld;
};

// A packed image written by hand: each value at the offset the widths before it give, an alpha
// counted and padded to an even width.
struct ImageByHand {
    record_test::ImageWriter w{false};
    record_test::ImageBytes data;
    void Put(FieldType type, const void* bytes, size_t count, size_t width) {
        w.Field(type, 0, int16_t(data.size()));
        const size_t at = data.size();
        data.resize(at + width, 0);
        if (count > 0) std::memcpy(data.data() + at, bytes, count);
    }
    void Alpha(const std::string& a) {
        const std::string counted = char(a.size()) + a;
        Put(FieldType::alpha, counted.data(), counted.size(), (a.size() + 2) & ~size_t(1));
    }
};

TEST_F(RecordStoreTest, ANewRecordTakesTheNextNumberAndGoesToTheCacheToBeWritten) {
    W::AddRecord(5);
    NewRecord(42, "Ada");
    SaveCurrentRecord(kT, false);
    ASSERT_FALSE(StoreFailed()) << LastStoreError();
    EXPECT_EQ(E().currentRecord, 1);
    EXPECT_EQ(E().modified, 0);
    EXPECT_EQ(TableSlotCount(kT), 2);
    EXPECT_EQ(TableFreeHead(kT), kEmptyFreeChain);
    const Handle image = FindCachedRecord(1, kT);
    ASSERT_NE(image, 0u);
    const uint8_t* p = CacheHandleData(image);
    EXPECT_EQ(p[0] & kCachedImageModified, kCachedImageModified);
    EXPECT_EQ(p[0] & kCachedImageBeingWritten, 0);
    int32_t address = 0;
    std::memcpy(&address, p + 2, 4);
    int32_t size = 0;
    EXPECT_EQ(GetRecordAddress(1, kT, &size), address);
    const int32_t imageSize = GetCacheHandleSize(image) - kRecordImagePrefix;
    EXPECT_EQ(size, imageSize + kRecordBlockHeaderSize);
    EXPECT_EQ(mac::LoadLE16(p + kRecordImagePrefix), 1);  // the format word
    EXPECT_EQ(ConvertRecordImage(W::Definitions(), E().recordBuffer, kT, kImageSizeMode), imageSize);
    EXPECT_EQ(Cached(1), std::make_pair(42, std::string("Ada")));
    EXPECT_TRUE(Reports().empty());
}

// New records stored one after another under definitions that stand (the
// structure's epoch unmoved between them, as a method's saves find it):
// each image is the packing's own, byte for byte, whatever its alpha holds
// and whatever was packed under other definitions between two of them.
TEST_F(RecordStoreTest, RecordsStoredInTurnUnderStandingDefinitionsPackAsTheirValuesLayOut) {
    static Handle standing = 0;
    standing = W::Definitions();
    RecordStateHooks hooks = GetRecordStateHooks();
    hooks.tableDefinitions = [](int16_t t) { return t == kT ? standing : Handle(0); };
    SetRecordStateHooks(hooks);
    // Its walk stops at its second field, which the packing in place leaves to the other.
    const Handle other = record_test::MakeDefinitions({{FieldType::longInteger, 0}, {FieldType::text, 4}}, 4);
    const std::string alphas[] = {"Ada", "", std::string(70, 'q'), "b", "Lovelace"};
    for (int32_t n = 0; n < 5; ++n) {
        LoadRecordAsCurrent(kNewRecord, kT, false, false, 0, 0, 0);
        FieldValue v;
        v.number = 100 + n;
        SetRecordFieldValue(standing, E().recordBuffer, W::kLongField, v);
        FieldValue a;
        a.alpha[0] = uint8_t(alphas[n].size());
        std::memcpy(a.alpha + 1, alphas[n].data(), alphas[n].size());
        SetRecordFieldValue(standing, E().recordBuffer, W::kAlphaField, a);
        E().modified = 1;
        if (n == 3) {
            Handle made = 0;
            NewRecordBuffer(other, &made, true);
            std::vector<uint8_t> packed;
            ASSERT_TRUE(PackRecordImage(other, made, &packed));
            DisposeRecord(other, made);
        }
        SaveCurrentRecord(kT, false);
        ASSERT_FALSE(StoreFailed()) << LastStoreError();
        const Handle image = FindCachedRecord(E().currentRecord, kT);
        ASSERT_NE(image, 0u) << n;
        const uint8_t* p = CacheHandleData(image);
        const std::vector<uint8_t> held(p + kRecordImagePrefix, p + GetCacheHandleSize(image));
        EXPECT_EQ(held, W::PackedImage(100 + n, alphas[n])) << n;
    }
    mac::DisposeHandle(other);
}

// Records of every kind stored one after another, their table's definitions
// changing between them and back: each cached image as its values lay out,
// by hand. Every type a record holds in its data area, alphas in their own
// blocks and in the data area, empty ones, a real that is no normal double,
// and a text, whose definitions are packed field by field.
TEST_F(RecordStoreTest, RecordsOfEveryKindStoredInTurnPackAsTheirValuesLayOut) {
    static Handle standing = 0;
    RecordStateHooks hooks = GetRecordStateHooks();
    hooks.tableDefinitions = [](int16_t t) { return t == kT ? standing : Handle(0); };
    SetRecordStateHooks(hooks);
    const std::vector<record_test::DefinedField> inlineFields = {
        {FieldType::alpha, 0},    {FieldType::real, 2},         {FieldType::date, 12}, {FieldType::boolean, 18},
        {FieldType::integer, 20}, {FieldType::longInteger, 22}, {FieldType::time, 26}, {FieldType::number8, 30},
        {FieldType::alpha, 38}};
    std::vector<record_test::DefinedField> textFields = inlineFields;
    textFields.push_back({FieldType::text, 40});
    const Handle inlineDefs = record_test::MakeDefinitions(inlineFields, 40);
    const Handle textDefs = record_test::MakeDefinitions(textFields, 40);

    struct Case {
        bool text;
        std::string first, last;  // "b" fits its field's room in the data area
        double real;
    };
    const Case cases[] = {{false, "Ada", "b", -2.5e-300},        {false, "", std::string(80, 'z'), 0.0},
                          {true, "b", "Lovelace", 1.5},          {false, std::string(17, 'q'), "", 3e300},
                          {false, "xy", std::string(9, 'k'), -7}, {true, "", "b", 0.25}};
    int32_t n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(n);
        // A change of the definitions moves the structure's epoch, as every one does.
        if (const Handle now = c.text ? textDefs : inlineDefs; now != standing) {
            standing = now;
            StructureChanged();
        }
        LoadRecordAsCurrent(kNewRecord, kT, false, false, 0, 0, 0);
        const DateRecord date{.day = int16_t(1 + n), .month = 12, .year = int16_t(2020 + n)};
        const int16_t boolean = int16_t(n % 2), integer = int16_t(-7 * n);
        const int32_t longInt = -123456789 + n, time = 86399 - n;
        const int64_t number8 = (int64_t(1) << 40) + n;
        const std::string text = "notes " + std::to_string(n);
        auto set = [&](int32_t field, auto fill) {
            FieldValue v;
            fill(v);
            SetRecordFieldValue(standing, E().recordBuffer, field, v);
        };
        auto setAlpha = [&](int32_t field, const std::string& a) {
            set(field, [&](FieldValue& v) {
                v.alpha[0] = uint8_t(a.size());
                std::memcpy(v.alpha + 1, a.data(), a.size());
            });
        };
        setAlpha(1, c.first);
        set(2, [&](FieldValue& v) { v.real = c.real; });
        set(3, [&](FieldValue& v) { v.date = date; });
        set(4, [&](FieldValue& v) { v.word = boolean; });
        set(5, [&](FieldValue& v) { v.word = integer; });
        set(6, [&](FieldValue& v) { v.number = longInt; });
        set(7, [&](FieldValue& v) { v.number = time; });
        set(8, [&](FieldValue& v) { v.number8 = number8; });
        setAlpha(9, c.last);
        if (c.text) {
            const Handle block = NewCacheHandle(int32_t(text.size()), kRecordTextBlockKind);
            std::memcpy(CacheHandleData(block), text.data(), text.size());
            set(10, [&](FieldValue& v) {
                v.handle = block;
                v.length = int32_t(text.size());
            });
        }
        E().modified = 1;
        SaveCurrentRecord(kT, false);
        ASSERT_FALSE(StoreFailed()) << LastStoreError();

        ImageByHand hand;
        record_test::ImageWriter& w = hand.w;
        record_test::ImageBytes& data = hand.data;
        auto put = [&](FieldType type, const void* bytes, size_t n, size_t width) { hand.Put(type, bytes, n, width); };
        auto alpha = [&](const std::string& a) { hand.Alpha(a); };
        uint8_t extended[10];
        DoubleToExtended80(&c.real, extended);
        alpha(c.first);
        put(FieldType::real, extended, 10, 10);
        put(FieldType::date, &date, 6, 6);
        put(FieldType::boolean, &boolean, 2, 2);
        put(FieldType::integer, &integer, 2, 2);
        put(FieldType::longInteger, &longInt, 4, 4);
        put(FieldType::time, &time, 4, 4);
        put(FieldType::number8, &number8, 8, 8);
        alpha(c.last);
        if (c.text) {
            w.Field(FieldType::text, 1, int16_t(data.size()));
            w.External(text);
        }
        w.Data(data);
        const Handle image = FindCachedRecord(E().currentRecord, kT);
        ASSERT_NE(image, 0u);
        const uint8_t* p = CacheHandleData(image);
        EXPECT_EQ(std::vector<uint8_t>(p + kRecordImagePrefix, p + GetCacheHandleSize(image)),
                  w.Bytes(c.text ? 1 : 0, 0));
        ++n;
    }
    // The current record goes under the world's definitions.
    standing = W::Definitions();
    StructureChanged();
    mac::DisposeHandle(textDefs);
    mac::DisposeHandle(inlineDefs);
}

// A record made before its table gained fields, stored after a record that
// held values in them: those fields pack empty, nothing of the image before
// left in their place.
TEST_F(RecordStoreTest, FieldsARecordWasMadeWithoutPackEmptyAfterARecordThatHeldThem) {
    static Handle standing = 0;
    RecordStateHooks hooks = GetRecordStateHooks();
    hooks.tableDefinitions = [](int16_t t) { return t == kT ? standing : Handle(0); };
    SetRecordStateHooks(hooks);
    const Handle shortDefs = record_test::MakeDefinitions({{FieldType::alpha, 0}}, 2);
    const Handle longDefs = record_test::MakeDefinitions(
        {{FieldType::alpha, 0}, {FieldType::date, 2}, {FieldType::longInteger, 8}, {FieldType::alpha, 12}}, 14);
    auto use = [](Handle definitions) {
        standing = definitions;
        StructureChanged();
    };
    auto setAlpha = [](int32_t field, const std::string& a) {
        FieldValue v;
        v.alpha[0] = uint8_t(a.size());
        std::memcpy(v.alpha + 1, a.data(), a.size());
        SetRecordFieldValue(standing, E().recordBuffer, field, v);
    };
    use(longDefs);
    LoadRecordAsCurrent(kNewRecord, kT, false, false, 0, 0, 0);
    setAlpha(1, "b");
    FieldValue date;
    date.date = DateRecord{.day = 9, .month = 11, .year = 2021};
    SetRecordFieldValue(standing, E().recordBuffer, 2, date);
    FieldValue number;
    number.number = -5;
    SetRecordFieldValue(standing, E().recordBuffer, 3, number);
    setAlpha(4, "xyz");
    E().modified = 1;
    SaveCurrentRecord(kT, false);
    ASSERT_FALSE(StoreFailed()) << LastStoreError();

    use(shortDefs);
    LoadRecordAsCurrent(kNewRecord, kT, false, false, 0, 0, 0);
    setAlpha(1, "b");
    E().modified = 1;
    use(longDefs);
    SaveCurrentRecord(kT, false);
    ASSERT_FALSE(StoreFailed()) << LastStoreError();
    ImageByHand hand;
    hand.Alpha("b");
    hand.Put(FieldType::date, nullptr, 0, 6);
    hand.Put(FieldType::longInteger, nullptr, 0, 4);
    hand.Alpha("");
    hand.w.Data(hand.data);
    const Handle image = FindCachedRecord(E().currentRecord, kT);
    ASSERT_NE(image, 0u);
    const uint8_t* p = CacheHandleData(image);
    EXPECT_EQ(std::vector<uint8_t>(p + kRecordImagePrefix, p + GetCacheHandleSize(image)), hand.w.Bytes(0, 0));
    use(W::Definitions());
    mac::DisposeHandle(longDefs);
    mac::DisposeHandle(shortDefs);
}

// The old values of a new record are the empty record's, for the record
// and for a copy of it, until it is saved; a change after the save keeps
// what the save stored.
TEST_F(RecordStoreTest, OldValuesAreTheEmptyRecordsUntilTheSaveThenWhatItStored) {
    auto oldOf = [](Handle buffer) {
        FieldValue v, a;
        GetOldRecordFieldValue(W::Definitions(), buffer, W::kLongField, &v);
        GetOldRecordFieldValue(W::Definitions(), buffer, W::kAlphaField, &a);
        return std::make_pair(v.number, std::string(reinterpret_cast<const char*>(a.alpha + 1), a.alpha[0]));
    };
    NewRecord(42, "Ada");
    SetValues(43, "Bob");
    Handle copy = 0;
    CopyRecordBuffer(W::Definitions(), E().recordBuffer, &copy, true, true);
    ASSERT_NE(copy, 0u);
    EXPECT_EQ(oldOf(E().recordBuffer), std::make_pair(0, std::string()));
    EXPECT_EQ(oldOf(copy), std::make_pair(0, std::string()));
    DisposeRecord(W::Definitions(), copy);
    SaveCurrentRecord(kT, false);
    ASSERT_FALSE(StoreFailed()) << LastStoreError();
    SetValues(44, "Cy");
    EXPECT_EQ(oldOf(E().recordBuffer), std::make_pair(43, std::string("Bob")));
    SaveCurrentRecord(kT, false);
    ASSERT_FALSE(StoreFailed()) << LastStoreError();
    EXPECT_EQ(Cached(E().currentRecord), std::make_pair(44, std::string("Cy")));
    // Saved with no old value asked for (its previous state only marked
    // empty), then changed: the old values are again what it stored.
    NewRecord(45, "Di");
    SaveCurrentRecord(kT, false);
    ASSERT_FALSE(StoreFailed()) << LastStoreError();
    // Stored, it holds no change marks of its fields and no previous state.
    RecordBufferHeader h;
    std::memcpy(&h, CacheHandleData(E().recordBuffer), sizeof h);
    EXPECT_EQ(h.previous, 0);
    EXPECT_TRUE(std::all_of(h.changedA, h.changedA + 63, [](uint8_t b) { return b == 0; }));
    EXPECT_TRUE(std::all_of(h.changedB, std::end(h.changedB), [](uint8_t b) { return b == 0; }));
    SetValues(46, "Ed");
    EXPECT_EQ(oldOf(E().recordBuffer), std::make_pair(45, std::string("Di")));
}

TEST_F(RecordStoreTest, TheBlockCarriesTagChecksumDateKeyAndLength) {
    const std::vector<uint8_t> image = {1, 0, 2, 0, 0, 0, 0, 0, 0x34, 0x12};
    const std::vector<uint8_t> block = RecordBlockOf(7, 3, image);
    ASSERT_EQ(block.size(), image.size() + kRecordBlockHeaderSize);
    EXPECT_EQ(mac::LoadLE16(block.data()), kNativeRecordTag);
    EXPECT_EQ(mac::LoadLE16(block.data() + 2), uint16_t(0x0001 ^ 0x0002 ^ 0x1234));
    uint16_t today = 0;
    PackedCurrentDate(&today);
    EXPECT_EQ(mac::LoadLE16(block.data() + 4), today);
    EXPECT_EQ(mac::LoadLE32(block.data() + 6), 7u * 256 + 3);
    EXPECT_EQ(mac::LoadLE32(block.data() + 10), image.size());
    EXPECT_EQ(std::memcmp(block.data() + kRecordBlockHeaderSize, image.data(), image.size()), 0);
}

TEST_F(RecordStoreTest, DeletedNumbersAreReusedFirstSkippingPendingOnes) {
    for (int32_t i = 0; i < 4; ++i) W::AddRecord(i);
    // Chain: 2 -> 0 -> end.
    SetRecordAddress(0, kT, ~kEmptyFreeChain, 0);
    SetRecordAddress(2, kT, ~0, 0);
    SetTableFreeHead(kT, 2);
    ASSERT_TRUE(GetRecordStoreHooks().addPending(kT, 2, nullptr));
    EXPECT_EQ(TakeDeletedRecordNumber(kT, -1), 0);
    EXPECT_EQ(TableFreeHead(kT), 2);
    int32_t size = 0;
    EXPECT_EQ(GetRecordAddress(2, kT, &size), ~kEmptyFreeChain);
    GetRecordStoreHooks().removePending(kT, 2);
    EXPECT_EQ(TakeDeletedRecordNumber(kT, 3), -1);  // not in the chain
    NewRecord(9);
    SaveCurrentRecord(kT, false);
    ASSERT_FALSE(StoreFailed());
    EXPECT_EQ(E().currentRecord, 2);
    EXPECT_EQ(TableFreeHead(kT), kEmptyFreeChain);
    EXPECT_EQ(TableSlotCount(kT), 4);
    EXPECT_GT(GetRecordAddress(2, kT, &size), 0);
}

TEST_F(RecordStoreTest, AnAllocatedNumberIsReservedInTheChainUntilStored) {
    const int32_t n = AllocateRecordNumber(kT, -1);
    ASSERT_EQ(n, 0);
    EXPECT_EQ(TableFreeHead(kT), 0);
    EXPECT_TRUE(GetRecordStoreHooks().isPending(kT, 0));
    // Another allocation does not take the pending one.
    EXPECT_EQ(AllocateRecordNumber(kT, -1), 1);
    UnlinkReservedRecordNumber(kT, 0);
    EXPECT_FALSE(GetRecordStoreHooks().isPending(kT, 0));
    EXPECT_EQ(TableFreeHead(kT), 1);
    int32_t size = 0;
    EXPECT_EQ(GetRecordAddress(1, kT, &size), ~kEmptyFreeChain);
}

// A stored record's number is no longer being created, however often it was
// listed, and the table's other reservation stays: the store's own number is
// listed once, one reserved before it may have been listed again.
TEST_F(RecordStoreTest, AStoredNumberLeavesTheListOfRecordsBeingCreatedAndOthersStay) {
    const RecordStoreHooks& hooks = GetRecordStoreHooks();
    const int32_t other = AllocateRecordNumber(kT, -1);
    ASSERT_GE(other, 0);
    struct Case {
        const char* name;
        bool reservedBefore;
        int32_t listings;
    };
    for (const Case& c : {Case{"numbered by the store", false, 1}, Case{"reserved before", true, 1},
                          Case{"reserved before and listed again", true, 2}}) {
        SCOPED_TRACE(c.name);
        NewRecord(4);
        if (c.reservedBefore) {
            E().currentRecord = AllocateRecordNumber(kT, -1);
            ASSERT_GE(E().currentRecord, 0);
            for (int32_t i = 1; i < c.listings; ++i) ASSERT_TRUE(hooks.addPending(kT, E().currentRecord, nullptr));
        }
        StoreNewRecord(kT, -1);
        ASSERT_FALSE(StoreFailed()) << LastStoreError();
        const int32_t stored = E().currentRecord;
        ASSERT_GE(stored, 0);
        EXPECT_NE(stored, other);
        EXPECT_FALSE(hooks.isPending(kT, stored));
        EXPECT_TRUE(hooks.isPending(kT, other));
        EXPECT_EQ(Cached(stored).first, 4);
    }
}

// A number whose reservation finds no memory is left free, not lost: the next
// store takes it, and the table counts no record for it meanwhile.
TEST_F(RecordStoreTest, ANumberWhoseReservationFailsIsFreeForTheNextStore) {
    for (int32_t i = 0; i < 3; ++i) W::AddRecord(i);
    SetRecordAddress(1, kT, ~kEmptyFreeChain, 0);
    SetTableFreeHead(kT, 1);
    const auto reserve = GetRecordStoreHooks().addPending;
    struct Case {
        const char* name;
        int32_t number, slots;
    };
    for (const Case& c : {Case{"a deleted number", 1, 3}, Case{"a new slot", 3, 4}}) {
        SCOPED_TRACE(c.name);
        RecordStoreHooks h;
        h.addPending = [](int16_t, int32_t, TableRuntimeEntry*) { return false; };
        SetRecordStoreHooks(h);
        Reports().clear();
        NewRecord(7);
        SaveCurrentRecord(kT, false);
        EXPECT_TRUE(StoreFailed());
        ASSERT_EQ(Reports().size(), 1u);
        EXPECT_EQ(Reports()[0].code, mac::memFullErr);
        EXPECT_EQ(TableFreeHead(kT), c.number);
        EXPECT_EQ(TableSlotCount(kT), c.slots);
        EXPECT_EQ(CountTableRecords(kT), c.slots - 1);
        h.addPending = reserve;
        SetRecordStoreHooks(h);
        SaveCurrentRecord(kT, false);
        ASSERT_FALSE(StoreFailed());
        EXPECT_EQ(E().currentRecord, c.number);
        EXPECT_EQ(TableFreeHead(kT), kEmptyFreeChain);
        EXPECT_EQ(TableSlotCount(kT), c.slots);
        EXPECT_EQ(CountTableRecords(kT), c.slots);
    }
}

TEST_F(RecordStoreTest, RefusalsReportTheirKindAndCode) {
    struct Case {
        const char* name;
        void (*arrange)();
        bool existing;
        int16_t kind, code;
    };
    static int16_t refusedGroup = 0;
    const Case cases[] = {
        {"table full", [] { SetTableSlotCount(kT, kRecordNumberLimit); }, false, kNewRecordReportKind, kTableFullCode},
        {"create group",
         [] {
             refusedGroup = 3;
             RecordStoreHooks h;
             h.createGroup = [](int16_t) { return int16_t(3); };
             SetRecordStoreHooks(h);
         },
         false, kCreateGroupReportKind, kNoTableAccessCode},
        {"save group",
         [] {
             refusedGroup = 4;
             RecordStoreHooks h;
             h.saveGroup = [](int16_t) { return int16_t(4); };
             SetRecordStoreHooks(h);
         },
         true, kSaveGroupReportKind, kNoTableAccessCode},
        {"read-only", [] { E().lockedElsewhere = 1; }, true, kStoreReportKind, kReadOnlySaveCode},
        {"deleted meanwhile", [] { SetRecordAddress(0, kT, ~kEmptyFreeChain, 0); }, true, kStoreReportKind,
         kDeletedMeanwhileCode},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRecordStore();
        Reports().clear();
        refusedGroup = 999;
        EngineSecurityHooks security;
        security.isCurrentUserInGroup = [](int32_t g) { return g != refusedGroup; };
        SetEngineSecurityHooks(security);
        SetTableSlotCount(kT, 0);
        SetTableFreeHead(kT, kEmptyFreeChain);
        RemoveCachedRecord(0, kT);
        if (c.existing) {
            W::AddRecord(1);
            Load(0);
            ASSERT_EQ(E().currentRecord, 0);
            SetValues(2, "x");
        } else {
            NewRecord(2);
        }
        c.arrange();
        SaveCurrentRecord(kT, false);
        EXPECT_TRUE(StoreFailed());
        refusedGroup = 999;
        ASSERT_EQ(Reports().size(), 1u);
        EXPECT_EQ(Reports()[0].kind, c.kind);
        EXPECT_EQ(Reports()[0].code, c.code);
        EXPECT_EQ(E().modified, 1);  // nothing typed is lost
        if (!c.existing) {
            EXPECT_EQ(E().currentRecord, kNewRecord);
        }
        LoadRecordAsCurrent(kNoRecord, kT, false, false, 0, 0, 0);
    }
}

TEST_F(RecordStoreTest, ARefusingTriggerLeavesTheRecordWithoutNumber) {
    TableDefinition t;
    std::memcpy(&t, mac::HandleData(W::Definitions()), sizeof t);
    t.triggerOnSaveNew = 1;
    std::memcpy(mac::HandleData(W::Definitions()), &t, sizeof t);
    RecordStoreHooks h;
    h.saveTrigger = [](int16_t, int16_t event) { return int16_t(event == kSaveNewEvent ? 1 : 0); };
    SetRecordStoreHooks(h);
    NewRecord(3);
    SaveCurrentRecord(kT, false);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].kind, kNewRecordReportKind);
    // The trigger's own code, whatever its sign.
    EXPECT_EQ(Reports()[0].code, 1);
    EXPECT_EQ(E().currentRecord, kNewRecord);
    EXPECT_FALSE(GetRecordStoreHooks().isPending(kT, 0));
    // The reserved number stays free for the next store.
    h.saveTrigger = [](int16_t, int16_t) { return int16_t(0); };
    SetRecordStoreHooks(h);
    SaveCurrentRecord(kT, false);
    EXPECT_FALSE(StoreFailed());
    EXPECT_EQ(E().currentRecord, 0);
}

// A save trigger may change what the packing reads of the definitions: the
// record is packed under their header as the trigger left it, a new record
// as an existing one (here the trigger leaves the table one field).
TEST_F(RecordStoreTest, ASaveTriggerLeavesThePackingTheDefinitionsHeaderAsItLeftIt) {
    static int16_t fields = 0;
    auto header = [] {
        TableDefinition t;
        std::memcpy(&t, mac::HandleData(W::Definitions()), sizeof t);
        return t;
    };
    const TableDefinition before = header();
    ASSERT_GT(before.fieldCount, 1);
    RecordStoreHooks h;
    h.saveTrigger = [](int16_t, int16_t) {
        TableDefinition t;
        std::memcpy(&t, mac::HandleData(W::Definitions()), sizeof t);
        t.fieldCount = fields;
        std::memcpy(mac::HandleData(W::Definitions()), &t, sizeof t);
        return int16_t(0);
    };
    SetRecordStoreHooks(h);
    for (const bool existing : {false, true}) {
        SCOPED_TRACE(existing ? "existing" : "new");
        TableDefinition t = before;
        t.triggerOnSaveNew = 1;
        t.triggerOnSaveExisting = 1;
        std::memcpy(mac::HandleData(W::Definitions()), &t, sizeof t);
        fields = 1;
        if (existing) {
            Load(0);
            SetValues(8, "b");
        } else {
            NewRecord(7, "a");
        }
        SaveCurrentRecord(kT, false);
        ASSERT_FALSE(StoreFailed()) << LastStoreError();
        const Handle image = FindCachedRecord(E().currentRecord, kT);
        ASSERT_NE(image, 0u);
        EXPECT_EQ(mac::LoadLE16(CacheHandleData(image) + kRecordImagePrefix + 4), 1);  // the field count
        fields = before.fieldCount;
        std::memcpy(mac::HandleData(W::Definitions()), &before, sizeof before);
    }
    SetRecordStoreHooks(RecordStoreHooks());
}

TEST_F(RecordStoreTest, AChangeOfTheSameBlockSizeIsRewrittenInPlaceALongerOneMoves) {
    W::AddRecord(1, 0, 0, "a");
    Load(0);
    int32_t size = 0;
    const int32_t first = GetRecordAddress(0, kT, &size);
    SetValues(2, "a");
    SaveCurrentRecord(kT, false);
    ASSERT_FALSE(StoreFailed()) << LastStoreError();
    int32_t now = 0;
    EXPECT_EQ(GetRecordAddress(0, kT, &now), first);
    EXPECT_EQ(Cached(0), std::make_pair(2, std::string("a")));
    // Saving again without changes moves nothing.
    SaveCurrentRecord(kT, false);
    EXPECT_EQ(GetRecordAddress(0, kT, &now), first);
    SetValues(3, std::string(70, 'z'));
    SaveCurrentRecord(kT, false);
    ASSERT_FALSE(StoreFailed());
    const int32_t moved = GetRecordAddress(0, kT, &now);
    EXPECT_NE(moved, first);
    EXPECT_GT(now, size);
    EXPECT_EQ(Cached(0), std::make_pair(3, std::string(70, 'z')));
    const Handle image = FindCachedRecord(0, kT);
    int32_t cachedAddress = 0;
    std::memcpy(&cachedAddress, CacheHandleData(image) + 2, 4);
    EXPECT_EQ(cachedAddress, moved);
}

TEST_F(RecordStoreTest, ChangedFieldsAreMarkedOnlyWhereTheyDiffer) {
    W::AddRecord(1, 2.5, 7, "same");
    LoadRecordAsCurrent(0, kT, false, false, 0, 0, 0);
    Handle stored = 0;
    CopyRecordBuffer(W::Definitions(), E().recordBuffer, &stored, false, false);
    SetValues(9, "same");
    // Marks set beforehand are cleared where the values agree, in both
    // records and both mark sets; the bits of no field stay as they were.
    for (const Handle buffer : {Handle(E().recordBuffer), stored}) {
        RecordBufferHeader h;
        std::memcpy(&h, CacheHandleData(buffer), sizeof h);
        std::memset(h.changedA, 0xFF, sizeof h.changedA);
        std::memset(h.changedB, 0xFF, sizeof h.changedB);
        std::memcpy(CacheHandleData(buffer), &h, sizeof h);
    }
    MarkChangedFields(W::Definitions(), E().recordBuffer, stored);
    for (const Handle buffer : {Handle(E().recordBuffer), stored}) {
        RecordBufferHeader h;
        std::memcpy(&h, CacheHandleData(buffer), sizeof h);
        for (const uint8_t* marks : {h.changedA, h.changedB}) {
            EXPECT_TRUE(TestBit(marks, W::kLongField));
            EXPECT_FALSE(TestBit(marks, W::kAlphaField));
            EXPECT_FALSE(TestBit(marks, W::kRealField));
            EXPECT_TRUE(TestBit(marks, 0));
            EXPECT_TRUE(TestBit(marks, kMaxImageFields));
        }
    }
    DisposeRecord(W::Definitions(), stored);
}

// A stored record's sub-records are stored with it: their marks go too,
// for a sub-table that is the table's last field as for any other, and for
// one the record holds past the fields its definitions now give (the rest
// of the record packed where it lies).
TEST_F(RecordStoreTest, AStoreClearsTheMarksOfItsSubrecords) {
    for (const bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "sub-table past the definitions" : "sub-table defined");
        const Handle sub = record_test::MakeDefinitions({{FieldType::longInteger, 0}}, 4);
        const Handle defs =
            record_test::MakeDefinitions({{FieldType::longInteger, 0}, {FieldType::subtable, 4, sub}}, 12);
        const Handle plain = W::Definitions();
        W::Definitions() = defs;
        LoadRecordAsCurrent(kNewRecord, kT, false, false, 0, 0, 0);
        Handle child = 0;
        NewRecordBuffer(sub, &child, true);
        FieldValue v;
        v.number = 5;
        SetRecordFieldValue(sub, child, 1, v);
        SetSubrecordList(defs, E().recordBuffer, 2, child);
        E().modified = 1;
        if (cut) {
            TableDefinition t;
            std::memcpy(&t, mac::HandleData(defs), sizeof t);
            t.fieldCount = 1;
            t.hasSubtables = 0;
            std::memcpy(mac::HandleData(defs), &t, sizeof t);
        }
        ASSERT_TRUE(IsRecordChanged(sub, child));
        SaveCurrentRecord(kT, false);
        EXPECT_FALSE(StoreFailed()) << LastStoreError();
        EXPECT_FALSE(IsRecordChanged(sub, child));
        EXPECT_FALSE(IsRecordChanged(defs, E().recordBuffer));
        UnloadCurrentRecord(kT);
        DisposeRecord(sub, child);
        W::Definitions() = plain;
        mac::DisposeHandle(defs);
        mac::DisposeHandle(sub);
    }
}

// Each type's values compared as they lie in the two buffers: a field is
// marked where its values differ as read, and only that field.
TEST_F(RecordStoreTest, EachTypesValuesAreComparedAsTheyRead) {
    enum : int32_t { kLong = 1, kReal, kEight, kDate, kBool, kWord, kTime, kAlpha };
    const Handle defs = record_test::MakeDefinitions({{FieldType::longInteger, 0},
                                                      {FieldType::real, 4},
                                                      {FieldType::number8, 14},
                                                      {FieldType::date, 22},
                                                      {FieldType::boolean, 28},
                                                      {FieldType::integer, 30},
                                                      {FieldType::time, 32},
                                                      {FieldType::alpha, 36}},
                                                     58);
    const auto text = [](const char* t) {
        FieldValue v;
        v.alpha[0] = uint8_t(std::strlen(t));
        std::memcpy(v.alpha + 1, t, v.alpha[0]);
        return v;
    };
    const auto of = [](auto set) {
        FieldValue v;
        set(v);
        return v;
    };
    struct Case {
        int32_t field;
        FieldValue before, after;
        bool differs;
    };
    const std::vector<Case> cases = {
        {kLong, of([](FieldValue& v) { v.number = 5; }), of([](FieldValue& v) { v.number = 5; }), false},
        {kLong, of([](FieldValue& v) { v.number = 5; }), of([](FieldValue& v) { v.number = 5 + (1 << 24); }), true},
        {kReal, of([](FieldValue& v) { v.real = 2.5; }), of([](FieldValue& v) { v.real = 2.5; }), false},
        {kReal, of([](FieldValue& v) { v.real = 0.0; }), of([](FieldValue& v) { v.real = -0.0; }), false},
        {kReal, of([](FieldValue& v) { v.real = 1.0; }), of([](FieldValue& v) { v.real = std::nextafter(1.0, 2.0); }),
         true},
        {kEight, of([](FieldValue& v) { v.number8 = 1; }), of([](FieldValue& v) { v.number8 = 1 + (int64_t(1) << 56); }),
         true},
        {kEight, of([](FieldValue& v) { v.number8 = -3; }), of([](FieldValue& v) { v.number8 = -3; }), false},
        {kDate, of([](FieldValue& v) { v.date = {3, 4, 2020}; }), of([](FieldValue& v) { v.date = {3, 4, 2020}; }),
         false},
        {kDate, of([](FieldValue& v) { v.date = {3, 4, 2020}; }), of([](FieldValue& v) { v.date = {3, 4, 2021}; }),
         true},
        {kBool, of([](FieldValue& v) { v.word = 1; }), of([](FieldValue& v) { v.word = 1; }), false},
        {kBool, of([](FieldValue& v) { v.word = 1; }), of([](FieldValue& v) { v.word = 0; }), true},
        {kWord, of([](FieldValue& v) { v.word = 7; }), of([](FieldValue& v) { v.word = -7; }), true},
        {kTime, of([](FieldValue& v) { v.number = 100; }), of([](FieldValue& v) { v.number = 100; }), false},
        {kTime, of([](FieldValue& v) { v.number = 100; }), of([](FieldValue& v) { v.number = 356; }), true},
        {kAlpha, text("abc"), text("abc"), false},
        {kAlpha, text("abc"), text("abd"), true},
        {kAlpha, text("abc"), text("ab"), true},
        {kAlpha, text(""), text("a"), true},
        {kAlpha, text(""), text(""), false},
    };
    // Unpacked, as a store compares them: each value held in the data area.
    const auto unpacked = [&](int32_t field, const FieldValue& value) {
        Handle set = 0;
        NewRecordBuffer(defs, &set, true);
        SetRecordFieldValue(defs, set, field, value);
        std::vector<uint8_t> image;
        PackRecordImage(defs, set, &image);
        DisposeRecord(defs, set);
        const Handle bytes = record_test::UseImage(image);
        Handle buffer = 0;
        UnpackRecordImage(defs, &buffer, 0, 1);
        mac::DisposeHandle(bytes);
        return buffer;
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Handle before = unpacked(c.field, c.before), after = unpacked(c.field, c.after);
        ASSERT_NE(before, 0u);
        ASSERT_NE(after, 0u);
        MarkChangedFields(defs, after, before);
        for (const Handle buffer : {after, before}) {
            RecordBufferHeader h;
            std::memcpy(&h, CacheHandleData(buffer), sizeof h);
            for (int32_t f = kLong; f <= kAlpha; ++f) {
                EXPECT_EQ(TestBit(h.changedA, f), f == c.field && c.differs) << "case " << i << " field " << f;
                EXPECT_EQ(TestBit(h.changedB, f), f == c.field && c.differs) << "case " << i << " field " << f;
            }
        }
        DisposeRecord(defs, before);
        DisposeRecord(defs, after);
    }
    mac::DisposeHandle(defs);
}

// A record of many fields changed in some of them, on each side of the marks' bytes and
// words: each field's two marks in both records say whether it differs, and the marks of no
// field (bit 0, those past the last field) stay as they were.
TEST_F(RecordStoreTest, MarksOfManyFieldsAreEachTheirFieldsOwn) {
    constexpr int32_t kFields = 200;
    std::vector<record_test::DefinedField> fields;
    for (int32_t f = 0; f < kFields; ++f) fields.push_back({FieldType::longInteger, int16_t(4 * f)});
    const Handle defs = record_test::MakeDefinitions(fields, int16_t(4 * kFields));
    const std::vector<int32_t> changed = {1, 7, 8, 9, 63, 64, 65, 71, 72, 128, 129, 199, 200};
    const auto unpacked = [&](bool change) {
        Handle set = 0;
        NewRecordBuffer(defs, &set, true);
        for (int32_t f = 1; f <= kFields; ++f) {
            FieldValue v;
            const bool differs = change && std::find(changed.begin(), changed.end(), f) != changed.end();
            v.number = f + (differs ? 1000 : 0);
            SetRecordFieldValue(defs, set, f, v);
        }
        std::vector<uint8_t> image;
        PackRecordImage(defs, set, &image);
        DisposeRecord(defs, set);
        const Handle bytes = record_test::UseImage(image);
        Handle buffer = 0;
        UnpackRecordImage(defs, &buffer, 0, 1);
        mac::DisposeHandle(bytes);
        RecordBufferHeader h;
        std::memcpy(&h, CacheHandleData(buffer), sizeof h);
        std::memset(h.changedA, 0xFF, sizeof h.changedA);
        std::memset(h.changedB, 0x55, sizeof h.changedB);
        std::memcpy(CacheHandleData(buffer), &h, sizeof h);
        return buffer;
    };
    const Handle before = unpacked(false), after = unpacked(true);
    ASSERT_NE(before, 0u);
    ASSERT_NE(after, 0u);
    MarkChangedFields(defs, after, before);
    for (const Handle buffer : {after, before}) {
        RecordBufferHeader h;
        std::memcpy(&h, CacheHandleData(buffer), sizeof h);
        for (int32_t f = 1; f <= kFields; ++f) {
            const bool differs = std::find(changed.begin(), changed.end(), f) != changed.end();
            EXPECT_EQ(TestBit(h.changedA, f), differs) << "field " << f;
            EXPECT_EQ(TestBit(h.changedB, f), differs) << "field " << f;
        }
        for (const int32_t bit : {0, kFields + 1, kFields + 2, 300, kMaxImageFields}) {
            EXPECT_TRUE(TestBit(h.changedA, bit)) << "bit " << bit;
            EXPECT_EQ(TestBit(h.changedB, bit), bit % 2 == 0) << "bit " << bit;
        }
    }
    DisposeRecord(defs, before);
    DisposeRecord(defs, after);
    mac::DisposeHandle(defs);
}

TEST_F(RecordStoreTest, PackedImagesOfSubtablesAndTextsUnpackAgain) {
    const Handle sub = record_test::MakeDefinitions({{FieldType::longInteger, 0}}, 4);
    const Handle defs = record_test::MakeDefinitions(
        {{FieldType::longInteger, 0}, {FieldType::subtable, 4, sub}, {FieldType::text, 12}}, 12);
    Handle buffer = 0;
    NewRecordBuffer(defs, &buffer, true);
    FieldValue v;
    v.number = 11;
    SetRecordFieldValue(defs, buffer, 1, v);
    std::vector<uint8_t> empty;
    ASSERT_TRUE(PackRecordImage(defs, buffer, &empty));
    // No sub-records: 8 zero bytes in the data area and one end word; no text.
    EXPECT_EQ(empty.size(), size_t(8 + 3 * 4 + 12 + 2));
    EXPECT_EQ(empty[6], 0);  // nothing out of line
    EXPECT_EQ(empty[7], 1);
    EXPECT_EQ(mac::LoadLE16(empty.data() + empty.size() - 2), 0);
    EXPECT_EQ(int32_t(empty.size()), ConvertRecordImage(defs, buffer, 1, kImageSizeMode));

    Handle child = 0;
    NewRecordBuffer(sub, &child, true);
    v.number = 77;
    SetRecordFieldValue(sub, child, 1, v);
    SetSubrecordList(defs, buffer, 2, child);
    const Handle text = NewCacheHandle(5, kRecordTextBlockKind);
    std::memcpy(CacheHandleData(text), "notes", 5);
    FieldValue t;
    t.handle = text;
    t.length = 5;
    SetRecordFieldValue(defs, buffer, 3, t);
    std::vector<uint8_t> full;
    ASSERT_TRUE(PackRecordImage(defs, buffer, &full));
    EXPECT_EQ(int32_t(full.size()), ConvertRecordImage(defs, buffer, 1, kImageSizeMode));
    const Handle image = record_test::UseImage(full);
    Handle back = 0;
    UnpackRecordImage(defs, &back, 0, 1);
    ASSERT_NE(back, 0u);
    FieldValue got;
    GetRecordFieldValue(defs, back, 1, &got);
    EXPECT_EQ(got.number, 11);
    const Handle backSub = GetSubrecordList(defs, back, 2);
    ASSERT_NE(backSub, 0u);
    GetRecordFieldValue(sub, backSub, 1, &got);
    EXPECT_EQ(got.number, 77);
    GetRecordFieldValue(defs, back, 3, &got);
    ASSERT_EQ(got.length, 5);
    EXPECT_EQ(std::memcmp(CacheHandleData(got.handle), "notes", 5), 0);
    DisposeRecord(defs, back);
    // A list set by hand is the setter's to free.
    DisposeRecord(sub, child);
    DisposeRecord(defs, buffer);
    mac::DisposeHandle(image);
    mac::DisposeHandle(defs);
    mac::DisposeHandle(sub);
}

// Every type a record holds in its own block, packed by hand beside the
// store's packing: from a buffer whose alphas lie in their own blocks (as
// values set on a new record do), from the same record unpacked (every
// value in the data area), and under definitions that have gained fields
// the buffer does not hold yet (packed empty).
TEST_F(RecordStoreTest, EveryInlineTypePacksAsItsValuesLayOut) {
    const std::vector<record_test::DefinedField> fields = {
        {FieldType::alpha, 0},   {FieldType::real, 2},    {FieldType::date, 12},    {FieldType::boolean, 18},
        {FieldType::integer, 20}, {FieldType::longInteger, 22}, {FieldType::time, 26}, {FieldType::number8, 30},
        {FieldType::alpha, 38},  {FieldType::alpha, 40}};
    const Handle defs = record_test::MakeDefinitions(fields, 42);
    std::vector<record_test::DefinedField> wider = fields;
    wider.push_back({FieldType::longInteger, 42});
    wider.push_back({FieldType::alpha, 46});
    wider.push_back({FieldType::real, 48});
    const Handle widerDefs = record_test::MakeDefinitions(wider, 58);

    const std::string alphas[3] = {"Ada", "", std::string(80, 'z')};
    const double real = -2.5e-300;
    const DateRecord date{.day = 31, .month = 12, .year = 2026};
    Handle buffer = 0;
    NewRecordBuffer(defs, &buffer, true);
    auto set = [&](int32_t field, auto fill) {
        FieldValue v;
        fill(v);
        SetRecordFieldValue(defs, buffer, field, v);
    };
    const int32_t alphaFields[3] = {1, 9, 10};
    for (int32_t n = 0; n < 3; ++n)
        set(alphaFields[n], [&](FieldValue& v) {
            v.alpha[0] = uint8_t(alphas[n].size());
            std::memcpy(v.alpha + 1, alphas[n].data(), alphas[n].size());
        });
    set(2, [&](FieldValue& v) { v.real = real; });
    set(3, [&](FieldValue& v) { v.date = date; });
    set(4, [](FieldValue& v) { v.word = 1; });
    set(5, [](FieldValue& v) { v.word = -7; });
    set(6, [](FieldValue& v) { v.number = -123456789; });
    set(7, [](FieldValue& v) { v.number = 86399; });
    set(8, [](FieldValue& v) { v.number8 = (int64_t(1) << 40) + 3; });

    // The image by hand: each value at the offset the widths before it give.
    auto expected = [&](bool widerFields) {
        ImageByHand hand;
        record_test::ImageWriter& w = hand.w;
        record_test::ImageBytes& data = hand.data;
        auto put = [&](FieldType type, const void* bytes, size_t n, size_t width) { hand.Put(type, bytes, n, width); };
        auto alpha = [&](const std::string& a) { hand.Alpha(a); };
        uint8_t extended[10];
        DoubleToExtended80(&real, extended);
        const int16_t boolean = 1, integer = -7;
        const int32_t longInt = -123456789, time = 86399;
        const int64_t number8 = (int64_t(1) << 40) + 3;
        alpha(alphas[0]);
        put(FieldType::real, extended, 10, 10);
        put(FieldType::date, &date, 6, 6);
        put(FieldType::boolean, &boolean, 2, 2);
        put(FieldType::integer, &integer, 2, 2);
        put(FieldType::longInteger, &longInt, 4, 4);
        put(FieldType::time, &time, 4, 4);
        put(FieldType::number8, &number8, 8, 8);
        alpha(alphas[1]);
        alpha(alphas[2]);
        if (widerFields) {
            const double zero = 0;
            DoubleToExtended80(&zero, extended);
            put(FieldType::longInteger, nullptr, 0, 4);
            alpha("");
            put(FieldType::real, extended, 10, 10);
        }
        w.Data(data);
        return w.Bytes(0, 0);
    };

    std::vector<uint8_t> packed;
    ASSERT_TRUE(PackRecordImage(defs, buffer, &packed));
    EXPECT_EQ(packed, expected(false)) << "alphas in their own blocks";
    EXPECT_EQ(int32_t(packed.size()), ConvertRecordImage(defs, buffer, 1, kImageSizeMode));

    const Handle image = record_test::UseImage(packed);
    Handle unpacked = 0;
    UnpackRecordImage(defs, &unpacked, 0, 1);
    ASSERT_NE(unpacked, 0u);
    std::vector<uint8_t> again;
    ASSERT_TRUE(PackRecordImage(defs, unpacked, &again));
    EXPECT_EQ(again, expected(false)) << "every value in the data area";

    std::vector<uint8_t> widened;
    ASSERT_TRUE(PackRecordImage(widerDefs, unpacked, &widened));
    EXPECT_EQ(widened, expected(true)) << "fields the buffer does not hold";

    DisposeRecord(defs, unpacked);
    DisposeRecord(defs, buffer);
    mac::DisposeHandle(image);
    mac::DisposeHandle(widerDefs);
    mac::DisposeHandle(defs);
}

// A real held as it was stored packs as the double it reads as, widened
// again: an extended real that is a double exactly as it lies, every other
// (bits below a double's, a denormal or unnormal form, a NaN's low payload)
// rounded.
TEST_F(RecordStoreTest, AHeldRealPacksAsTheDoubleItReadsAs) {
    const Handle defs = record_test::MakeDefinitions({{FieldType::real, 0}}, 10);
    const std::array<std::array<uint8_t, 10>, 7> held = {{
        {0x3F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0},                       // 1.5, a double exactly
        {0xBF, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0x04, 0x01},                 // below a double's bits
        {0x3F, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},  // rounds up to 2
        {0x00, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0},                       // a denormal form
        {0x40, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0},                       // an unnormal form
        {0x7F, 0xFF, 0xC0, 0, 0, 0, 0, 0, 0, 0x07},                    // a NaN's low payload
        {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},                                // zero
    }};
    for (const auto& bytes : held) {
        SCOPED_TRACE(::testing::PrintToString(bytes));
        record_test::ImageWriter w(false);
        w.Field(FieldType::real, 0, 0);
        w.Data(record_test::ImageBytes(bytes.begin(), bytes.end()));
        const Handle image = record_test::UseImage(w.Bytes(0, 0));
        Handle buffer = 0;
        UnpackRecordImage(defs, &buffer, 0, 1);
        ASSERT_NE(buffer, 0u);
        std::vector<uint8_t> packed;
        ASSERT_TRUE(PackRecordImage(defs, buffer, &packed));
        double real = 0;
        Extended80ToDouble(bytes.data(), &real);
        uint8_t expected[10];
        DoubleToExtended80(&real, expected);
        ASSERT_GE(packed.size(), 10u);
        EXPECT_TRUE(std::equal(expected, expected + 10, packed.end() - 10));
        DisposeRecord(defs, buffer);
        mac::DisposeHandle(image);
    }
    mac::DisposeHandle(defs);
}

// A field the definitions retyped since the record was made packs as its
// value reads in the new type, wherever it lies among fields held as they
// are defined.
TEST_F(RecordStoreTest, AFieldRetypedSinceTheRecordWasMadePacksInItsNewType) {
    for (const int32_t retyped : {1, 2, 3}) {
        SCOPED_TRACE(retyped);
        std::vector<record_test::DefinedField> made, now;
        int16_t madeAt = 0, nowAt = 0;
        for (int32_t f = 1; f <= 3; ++f) {
            made.push_back({f == retyped ? FieldType::longInteger : FieldType::integer, madeAt});
            now.push_back({FieldType::integer, nowAt});
            madeAt = int16_t(madeAt + (f == retyped ? 4 : 2));
            nowAt = int16_t(nowAt + 2);
        }
        const Handle madeDefs = record_test::MakeDefinitions(made, madeAt);
        const Handle nowDefs = record_test::MakeDefinitions(now, nowAt);
        Handle buffer = 0;
        NewRecordBuffer(madeDefs, &buffer, false);
        ASSERT_NE(buffer, 0u);
        for (int32_t f = 1; f <= 3; ++f) {
            FieldValue v;
            v.word = int16_t(10 * f);
            v.number = 10 * f;
            SetRecordFieldValue(madeDefs, buffer, f, v);
        }
        record_test::ImageWriter w(false);
        record_test::ImageBytes data;
        for (int32_t f = 1; f <= 3; ++f) {
            w.Field(FieldType::integer, 0, int16_t(data.size()));
            data.push_back(uint8_t(10 * f));
            data.push_back(0);
        }
        w.Data(data);
        std::vector<uint8_t> packed;
        ASSERT_TRUE(PackRecordImage(nowDefs, buffer, &packed));
        EXPECT_EQ(packed, w.Bytes(0, 0));
        DisposeRecord(madeDefs, buffer);
        mac::DisposeHandle(nowDefs);
        mac::DisposeHandle(madeDefs);
    }
}

TEST_F(RecordStoreTest, AnImageStoredAsNewTakesASlotOrGivesItBack) {
    W::AddRecord(1);
    const record_test::ImageBytes image = W::Image(55, 1.0, 2, "img");
    EXPECT_EQ(StoreRecordImageAsNew(kT, image, false), 1);
    EXPECT_EQ(TableSlotCount(kT), 2);
    EXPECT_EQ(Cached(1), std::make_pair(55, std::string("img")));
    // No room anywhere: reported once, retried, -1, the next number kept.
    AddressTableWorld::World().noSpace = true;
    EXPECT_EQ(StoreRecordImageAsNew(kT, image, false), -1);
    EXPECT_EQ(TableSlotCount(kT), 2);
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_EQ(Reports()[0].code, kNoRoomCode);
    EXPECT_TRUE(StoreFailed());
}

// An image stored alone, as new or over a record (in its block or moved),
// with the address table's page in memory or read again for its slot: the
// block the slot ends with holds the image, left modified for the flush and
// no longer marked as being written, which every later add or removal of
// the slot would wait on for ever.
TEST_F(RecordStoreTest, AnImageStoredAloneLeavesItsSlotsBlockModifiedAndNoLongerBeingWritten) {
    enum class Way : uint8_t { kNew, kOverInPlace, kOverMoved };
    struct Case {
        Way way;
        bool pageDropped;
    };
    const Case cases[] = {{Way::kNew, false},         {Way::kNew, true},       {Way::kOverInPlace, false},
                          {Way::kOverInPlace, true}, {Way::kOverMoved, false}, {Way::kOverMoved, true}};
    for (int32_t i = 0; i < 3; ++i) W::AddRecord(i);
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.way) * 2 + int(c.pageDropped));
        FlushDataCache(true);
        if (c.pageDropped) DropAddressTableMemory(kT);
        const std::string text = c.way == Way::kOverMoved ? "moved" : "alone";
        record_test::ImageBytes image = W::Image(91, 0, 0, text);
        // Longer than the stored record's block: it moves.
        if (c.way == Way::kOverMoved) image.resize(image.size() + 128);
        const ImageStoreResult r = c.way == Way::kNew ? StoreImageAsNewRecord(kT, -1, image, SlicesOpened())
                                                      : StoreImageOverRecord(kT, 1, image, SlicesOpened());
        ASSERT_EQ(r.outcome, ImageStoreOutcome::kStored);
        const Handle cached = FindCachedRecord(r.record, kT);
        ASSERT_NE(cached, 0u);
        const uint8_t* p = CacheHandleData(cached);
        EXPECT_EQ(p[0] & (kCachedImageModified | kCachedImageBeingWritten), kCachedImageModified);
        ASSERT_EQ(GetCacheHandleSize(cached) - kRecordImagePrefix, int32_t(image.size()));
        EXPECT_EQ(std::memcmp(p + kRecordImagePrefix, image.data(), image.size()), 0);
        EXPECT_EQ(Cached(r.record), std::make_pair(91, text));
    }
}

// A record stored as new, from a buffer or as an image alone, counts once
// in a count kept while its number was reserved (as another process's look
// keeps it; here the log's entry looks), its table's page in memory or read
// again first: the count agrees with one counted afresh.
TEST_F(RecordStoreTest, ARecordStoredAsNewCountsOnceInACountKeptMeanwhile) {
    for (int32_t i = 0; i < 4; ++i) W::AddRecord(i);
    RecordStoreHooks hooks;
    hooks.logEnabled = [] { return true; };
    hooks.writeLogEntry = [](int16_t, int16_t, int32_t, std::span<const uint8_t>, uint32_t) {
        EXPECT_EQ(CountTableRecords(kT), 3);
    };
    SetRecordStoreHooks(hooks);
    int32_t deleted = 0;
    for (const bool image : {false, true}) {
        for (const bool pageDropped : {false, true}) {
            SCOPED_TRACE(deleted);
            SetRecordAddress(deleted, kT, ~kEmptyFreeChain, 0);
            SetTableFreeHead(kT, deleted);
            GetRecordTableHooks().runtimeEntry(kT)->cachedRecordCount = -1;
            FlushDataCache(true);
            if (pageDropped) DropAddressTableMemory(kT);
            ASSERT_EQ(CountTableRecords(kT), 3);
            int32_t stored = -1;
            if (image) {
                stored = StoreImageAsNewRecord(kT, -1, W::Image(91, 0, 0, "new"), SlicesOpened()).record;
            } else {
                NewRecord(7);
                SaveCurrentRecord(kT, false);
                ASSERT_FALSE(StoreFailed());
                stored = E().currentRecord;
            }
            EXPECT_EQ(stored, deleted);
            EXPECT_EQ(CountTableRecords(kT), 4);
            GetRecordTableHooks().runtimeEntry(kT)->cachedRecordCount = -1;
            EXPECT_EQ(CountTableRecords(kT), 4);
            ++deleted;
        }
    }
}

// An image stored as new by a process whose address table cannot take its
// number (memory runs out once the image is cached, and inside the change
// the entry cannot go to the file) fails whole: the store must not wait for
// the image it marked as being written itself. The table's count, its chain
// and the cache stand as they were.
TEST_F(RecordStoreTest, AProcessesImageStoredAsNewWhoseAddressFailsLeavesTheTableAndCacheAsBefore) {
    for (int32_t i = 0; i < 3; ++i) W::AddRecord(i);
    FlushDataCache(true);
    ASSERT_FALSE(IsCacheModified());
    DropAddressTableMemory(kT);
    const int32_t slots = TableSlotCount(kT);
    const int32_t head = TableFreeHead(kT);
    const int32_t records = CountTableRecords(kT);
    ASSERT_EQ(FindCachedRecord(slots, kT), 0u);
    RecordStoreHooks hooks;
    hooks.logEnabled = [] { return true; };
    hooks.writeLogEntry = [](int16_t, int16_t, int32_t, std::span<const uint8_t>, uint32_t) {
        mac::FailAllAllocations(true);
    };
    SetRecordStoreHooks(hooks);
    mac::ScopedAllocationFailure memory(0);
    ProcessHarness harness;
    const record_test::ImageBytes image = W::Image(77, 0, 0, "lost");
    bool done = false, failed = false;
    int32_t stored = 0;
    harness.Launch([&] {
        stored = StoreRecordImageAsNew(kT, image, false);
        mac::FailAllAllocations(false);
        failed = StoreFailed();
        done = true;
    });
    const bool ended = harness.RunUntil([&] { return done; }, 50);
    if (!ended) {
        // Let the waiter go, so that the failure is reported, not hung.
        mac::FailAllAllocations(false);
        if (const Handle cached = FindCachedRecord(slots, kT)) CacheHandleData(cached)[0] = 0;
        harness.RunUntil([&] { return done; }, 50);
    }
    SetRecordStoreHooks(RecordStoreHooks{});
    ASSERT_TRUE(ended) << "the store waited for its own image";
    EXPECT_EQ(stored, -1);
    EXPECT_TRUE(failed);
    EXPECT_EQ(TableSlotCount(kT), slots);
    EXPECT_EQ(TableFreeHead(kT), head);
    EXPECT_EQ(CountTableRecords(kT), records);
    EXPECT_EQ(FindCachedRecord(slots, kT), 0u);
    for (int32_t i = 0; i < slots; ++i) EXPECT_EQ(FindCachedRecord(i, kT), 0u) << i;
}

// The main fiber cannot wait for a process: its store inside another
// process's open change is journaled by no one, and a failure once its
// image is cached is put back by nothing. The store must then leave no
// image marked as being written, which a process's later removal of the
// slot would wait on for ever, and leave the numbers, the slot and the
// stored record as a journaled change does: a slot that could not take
// the moved image keeps its old block, neither freed nor zeroed.
TEST_F(RecordStoreTest, TheMainFibersFailedStoreInsideAProcessesChangeLeavesNoImageBeingWritten) {
    enum class Failing : uint8_t { kKeys, kSlot, kRoom };
    enum class Through : uint8_t { kBuffer, kImageOver, kImageAsNew, kArrayImageAsNew };
    struct Case {
        const char* name;
        bool existing;  // a change of record 1, else a new record (2)
        Through through;
        Failing failing;
    };
    const Case cases[] = {
        {"new record, its keys failing", false, Through::kBuffer, Failing::kKeys},
        {"changed record, its keys failing", true, Through::kBuffer, Failing::kKeys},
        {"changed record moved, its slot failing", true, Through::kBuffer, Failing::kSlot},
        {"image over a record, moved, its slot failing", true, Through::kImageOver, Failing::kSlot},
        {"image as a new record, no room for it", false, Through::kImageAsNew, Failing::kRoom},
        {"an array's image as a new record, its keys failing", false, Through::kArrayImageAsNew, Failing::kKeys},
    };
    struct FlushHooksBack {
        CacheFlushHooks before = GetCacheFlushHooks();
        ~FlushHooksBack() { SetCacheFlushHooks(before); }
    } flushBack;
    // The blocks released are free: the flush zeroes them.
    CacheFlushHooks flush = flushBack.before;
    flush.isSpaceFree = [](uint32_t, int32_t) { return true; };
    SetCacheFlushHooks(flush);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartWithTwoStoredRecords();
        const int32_t record = c.existing ? 1 : 2;
        const int32_t slots = TableSlotCount(kT);
        const int32_t head = TableFreeHead(kT);
        int32_t size = 0;
        const int32_t address = c.existing ? GetRecordAddress(record, kT, &size) : 0;
        // Longer than the stored record's: a change moves.
        const std::string alpha = c.failing == Failing::kSlot ? std::string(70, 'z') : "new";
        if (c.through == Through::kBuffer) {
            if (c.existing) {
                Load(record);
                SetValues(7, alpha);
            } else {
                NewRecord(7, alpha);
            }
        }
        RecordStoreHooks hooks;
        if (c.failing == Failing::kKeys) {
            hooks.replaceIndexKeys = [](int16_t, Handle, Handle, Handle, int32_t) { return false; };
            hooks.addImageIndexKeys = [](int16_t, int32_t, std::span<const uint8_t>) { return false; };
        } else if (c.failing == Failing::kRoom) {
            AddressTableWorld::World().noSpace = true;
        } else {
            // Once the image is cached, the address page leaves memory and
            // neither memory nor the file takes the slot.
            hooks.logEnabled = [] { return true; };
            hooks.writeLogEntry = [](int16_t, int16_t, int32_t, std::span<const uint8_t>, uint32_t) {
                FailSlotWriteOnceCached(kT);
            };
        }
        SetRecordStoreHooks(hooks);

        ProcessHarness harness;
        HeldChange held;
        ASSERT_TRUE(LaunchHoldingAChange(harness, held, [&] { RemoveCachedRecord(record, kT); }));
        // Longer than the stored record's too.
        record_test::ImageBytes image = W::Image(7, 0, 0, "image");
        image.resize(image.size() + 128);
        switch (c.through) {
            case Through::kBuffer: SaveCurrentRecord(kT, false); break;
            case Through::kImageOver:
                EXPECT_EQ(StoreImageOverRecord(kT, record, image, SlicesOpened()).outcome, ImageStoreOutcome::kFailed);
                break;
            case Through::kImageAsNew:
                EXPECT_EQ(StoreImageAsNewRecord(kT, -1, image, SlicesOpened()).outcome, ImageStoreOutcome::kFailed);
                break;
            case Through::kArrayImageAsNew: EXPECT_EQ(StoreRecordImageAsNew(kT, image, true), -1); break;
        }
        mac::FailAllAllocations(false);
        mac::ClearFileCallFailures();
        AddressTableWorld::World().noSpace = false;
        SetRecordStoreHooks(RecordStoreHooks{});
        EXPECT_TRUE(StoreFailed());
        const Handle left = FindCachedRecord(record, kT);
        EXPECT_TRUE(left == 0 || (CacheHandleData(left)[0] & kCachedImageBeingWritten) == 0);
        if (!c.existing) {
            EXPECT_EQ(left, 0u);
        }
        held.release = true;
        const bool ended = harness.RunUntil([&] { return held.done; }, 50);
        if (!ended) {
            // Let the waiter go, so that the failure is reported, not hung.
            if (const Handle cached = FindCachedRecord(record, kT)) CacheHandleData(cached)[0] = 0;
            harness.RunUntil([&] { return held.done; }, 50);
        }
        EXPECT_TRUE(ended) << "a process waited for ever on the failed store's image";
        EXPECT_EQ(TableSlotCount(kT), slots);
        EXPECT_EQ(TableFreeHead(kT), head);
        if (c.through == Through::kBuffer) LoadRecordAsCurrent(kNoRecord, kT, false, false, 0, 0, 0);
        if (c.existing) {
            int32_t now = 0;
            EXPECT_EQ(GetRecordAddress(record, kT, &now), address);
            EXPECT_EQ(now, size);
            // What the file holds once written: the record as it was.
            FlushDataCache(true);
            RemoveCachedRecord(record, kT);
            Load(record);
            EXPECT_EQ(E().currentRecord, record);
            EXPECT_EQ(W::CurrentLong(), record);
            LoadRecordAsCurrent(kNoRecord, kT, false, false, 0, 0, 0);
        }
        for (int32_t i = 0; i < 3; ++i) RemoveCachedRecord(i, kT);
    }
}

// Runs store on the main fiber while a process sits inside a change of its
// own, then afterChange once that change has ended; the process then
// removes the record from the cache. True when it could (bounded waits: a
// store that leaves an image marked as being written would hang it).
bool StoreInsideAProcessesChange(int32_t record, const std::function<void()>& store,
                                 const std::function<void()>& afterChange = [] {}) {
    ProcessHarness harness;
    bool holding = false, release = false, ended = false, remove = false, done = false;
    harness.Launch([&] {
        {
            ChangeScope change;
            holding = true;
            ProcessHarness::WaitUntil([&] { return release; });
        }
        ended = true;
        ProcessHarness::WaitUntil([&] { return remove; });
        RemoveCachedRecord(record, kT);
        done = true;
    });
    EXPECT_TRUE(harness.RunUntil([&] { return holding; }));
    store();
    mac::FailAllAllocations(false);
    mac::ClearFileCallFailures();
    AddressTableWorld::World().noSpace = false;
    SetRecordStoreHooks(RecordStoreHooks{});
    release = true;
    EXPECT_TRUE(harness.RunUntil([&] { return ended; }));
    afterChange();
    remove = true;
    const bool removed = harness.RunUntil([&] { return done; }, 50);
    if (!removed) {
        if (const Handle cached = FindCachedRecord(record, kT)) CacheHandleData(cached)[0] = 0;
        harness.RunUntil([&] { return done; }, 50);
    }
    return removed;
}

// Once the image is cached, the address page leaves memory and neither
// memory nor the file takes the slot.
void FailTheSlotOnceCached(RecordStoreHooks& hooks) {
    hooks.logEnabled = [] { return true; };
    hooks.writeLogEntry = [](int16_t, int16_t, int32_t, std::span<const uint8_t>, uint32_t) {
        FailSlotWriteOnceCached(kT);
    };
}

// An earlier store's change, not yet written, lives only in the cached
// image (rewritten in place, its slot unchanged and its address page free to
// leave memory): the main fiber's store that replaces that image inside a
// process's change and then fails must leave it, so that the flush writes it.
TEST_F(RecordStoreTest, TheMainFibersFailedStoreInsideAProcessesChangeKeepsAnEarlierChangeNotYetWritten) {
    enum class Failing : uint8_t { kKeys, kSlot };
    struct Case {
        const char* name;
        bool throughBuffer;  // else an image over the record
        Failing failing;
    };
    const Case cases[] = {
        {"changed again, its keys failing", true, Failing::kKeys},
        {"changed again, moved, its slot failing", true, Failing::kSlot},
        {"an image over it, moved, its slot failing", false, Failing::kSlot},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetRecordStore();
        SetTableSlotCount(kT, 0);
        SetTableFreeHead(kT, kEmptyFreeChain);
        // Stored as the change below stores: its block is as long.
        for (int32_t i = 0; i < 2; ++i) {
            NewRecord(i, "was");
            SaveCurrentRecord(kT, false);
        }
        FlushDataCache(true);
        int32_t size = 0;
        const int32_t address = GetRecordAddress(1, kT, &size);
        Load(1);
        SetValues(8, "eee");
        SaveCurrentRecord(kT, false);
        ASSERT_FALSE(StoreFailed()) << LastStoreError();
        int32_t now = 0;
        ASSERT_EQ(GetRecordAddress(1, kT, &now), address);
        ASSERT_EQ(now, size);
        ASSERT_EQ(Cached(1), std::make_pair(8, std::string("eee")));
        // Longer than the stored record's: the changes move.
        const std::string alpha(70, 'z');
        if (c.throughBuffer) SetValues(9, alpha);
        RecordStoreHooks hooks;
        if (c.failing == Failing::kKeys) {
            hooks.replaceIndexKeys = [](int16_t, Handle, Handle, Handle, int32_t) { return false; };
        } else {
            FailTheSlotOnceCached(hooks);
        }
        SetRecordStoreHooks(hooks);
        record_test::ImageBytes image = W::Image(9, 0, 0, "image");
        image.resize(image.size() + 128);
        const bool removed = StoreInsideAProcessesChange(
            1,
            [&] {
                if (c.throughBuffer) {
                    SaveCurrentRecord(kT, false);
                } else {
                    EXPECT_EQ(StoreImageOverRecord(kT, 1, image, SlicesOpened()).outcome,
                              ImageStoreOutcome::kFailed);
                }
                EXPECT_TRUE(StoreFailed());
            },
            [] {
                EXPECT_EQ(Cached(1), std::make_pair(8, std::string("eee")));
                FlushDataCache(true);
            });
        EXPECT_TRUE(removed) << "a process waited for ever on the failed store's image";
        LoadRecordAsCurrent(kNoRecord, kT, false, false, 0, 0, 0);
        EXPECT_EQ(GetRecordAddress(1, kT, &now), address);
        EXPECT_EQ(now, size);
        // Out of the cache: what the flush wrote.
        Load(1);
        EXPECT_EQ(W::CurrentLong(), 8);
        LoadRecordAsCurrent(kNoRecord, kT, false, false, 0, 0, 0);
        for (int32_t i = 0; i < 2; ++i) RemoveCachedRecord(i, kT);
    }
}

// A deleted number taken again by the main fiber's new record inside a
// process's change, whose slot then cannot be written, stays free: at the
// head of the chain, its slot the chain's link, the table's count as before.
TEST_F(RecordStoreTest, ADeletedNumberTakenByTheMainFibersFailedStoreStaysFree) {
    for (int32_t i = 0; i < 3; ++i) W::AddRecord(i, 0, 0, "was");
    // Record 1 deleted: its slot heads the chain.
    SetRecordAddress(1, kT, ~TableFreeHead(kT), 0);
    SetTableFreeHead(kT, 1);
    FlushDataCache(true);
    const int32_t slots = TableSlotCount(kT);
    const int32_t records = CountTableRecords(kT);
    int32_t size = 0;
    const int32_t link = GetRecordAddress(1, kT, &size);
    ASSERT_LT(link, 0);
    NewRecord(7, "new");
    RecordStoreHooks hooks;
    FailTheSlotOnceCached(hooks);
    SetRecordStoreHooks(hooks);
    EXPECT_TRUE(StoreInsideAProcessesChange(1, [] {
        SaveCurrentRecord(kT, false);
        EXPECT_TRUE(StoreFailed());
    }));
    EXPECT_EQ(E().currentRecord, kNewRecord);
    LoadRecordAsCurrent(kNoRecord, kT, false, false, 0, 0, 0);
    EXPECT_EQ(TableFreeHead(kT), 1);
    EXPECT_EQ(GetRecordAddress(1, kT, &size), link);
    EXPECT_EQ(TableSlotCount(kT), slots);
    EXPECT_EQ(CountTableRecords(kT), records);
    EXPECT_EQ(FindCachedRecord(1, kT), 0u);
    EXPECT_EQ(TakeDeletedRecordNumber(kT, -1), 1);
}

}  // namespace record_store_test

namespace record_store_test {

// With the cache zone up, buffers and cached images are zone blocks: a
// stored record loads again from the record cache.
TEST_F(RecordStoreTest, AStoredRecordLoadsAgainFromTheCacheZone) {
    std::vector<uint8_t> zone(size_t(8) << 20);
    SetUpCacheZone({zone.data(), zone.size()});
    NewRecord(81, "zone");
    SaveCurrentRecord(kT, false);
    ASSERT_FALSE(StoreFailed());
    const int32_t record = E().currentRecord;
    LoadRecordAsCurrent(kNoRecord, kT, false, false, 0, 0, 0);
    Load(record);
    ASSERT_EQ(E().currentRecord, record);
    EXPECT_EQ(W::CurrentLong(), 81);
    EXPECT_GT(E().storedAddress, 0);
    LoadRecordAsCurrent(kNoRecord, kT, false, false, 0, 0, 0);
    DisposeRecordCache(kT);
    TearDownCacheZone();
}

// A store whose record's buffer moves part way (here the log's entry grows
// it past the blocks after it) clears the marks where the buffer lies then:
// the record saved is no longer changed, its header's links are as they
// were, and its image holds its values.
TEST_F(RecordStoreTest, AStoreWhoseBufferMovesClearsTheMarksWhereItLiesThen) {
    std::vector<uint8_t> zone(size_t(8) << 20);
    SetUpCacheZone({zone.data(), zone.size()});
    static const uint8_t* before = nullptr;
    static const uint8_t* after = nullptr;
    RecordStoreHooks hooks;
    hooks.logEnabled = [] { return true; };
    hooks.writeLogEntry = [](int16_t, int16_t, int32_t, std::span<const uint8_t>, uint32_t) {
        const Handle buffer = TableEntryOf(kT)->recordBuffer;
        before = CacheHandleData(buffer);
        SetCacheHandleSize(buffer, GetCacheHandleSize(buffer) + (64 << 10));
        after = CacheHandleData(buffer);
    };
    SetRecordStoreHooks(hooks);
    NewRecord(82, "moved");
    const Handle next = NewCacheHandle(64, kCacheKindSortBuffer);  // a block after the buffer
    ASSERT_TRUE(IsRecordChanged(W::Definitions(), E().recordBuffer));
    RecordBufferHeader was;
    std::memcpy(&was, CacheHandleData(E().recordBuffer), sizeof was);
    SaveCurrentRecord(kT, false);
    ASSERT_FALSE(StoreFailed()) << LastStoreError();
    ASSERT_NE(before, after);
    EXPECT_FALSE(IsRecordChanged(W::Definitions(), E().recordBuffer));
    RecordBufferHeader now;
    std::memcpy(&now, CacheHandleData(E().recordBuffer), sizeof now);
    EXPECT_EQ(now.next, was.next);
    EXPECT_EQ(now.selectionNext, was.selectionNext);
    EXPECT_EQ(now.previous, 0);
    EXPECT_EQ(Cached(E().currentRecord), std::make_pair(82, std::string("moved")));
    SetRecordStoreHooks(DefaultRecordStoreHooks());
    DisposeCacheHandle(next);
    LoadRecordAsCurrent(kNoRecord, kT, false, false, 0, 0, 0);
    DisposeRecordCache(kT);
    TearDownCacheZone();
}

// The free blocks of the zone.
int32_t ZoneHoles() {
    std::array<CacheKindStatistics, kCacheBlockKindCount> table{};
    CollectCacheBlockStatistics(table, 0, 0x7FFFFFFF);
    return table[kCacheKindFree].count;
}

// New records saved one after another, each alpha value of another length
// held out of line, leave no hole in the zone for each record: the value's
// block of one is used again for the next, while the images stored lie one
// after another. Every image holds its own values.
TEST_F(RecordStoreTest, NewRecordsSavedInTurnLeaveNoHoleEach) {
    std::vector<uint8_t> zone(size_t(8) << 20);
    SetUpCacheZone({zone.data(), zone.size()});
    const auto alphaOf = [](int32_t i) { return std::string(size_t(1 + i % 40), char('a' + i % 26)); };
    std::vector<int32_t> records;
    int32_t holesAfterFirst = 0;  // once the lengths have come round
    for (int32_t i = 0; i < 300; ++i) {
        NewRecord(i, alphaOf(i));
        SaveCurrentRecord(kT, false);
        ASSERT_FALSE(StoreFailed());
        records.push_back(E().currentRecord);
        if (i == 40) holesAfterFirst = ZoneHoles();
    }
    LoadRecordAsCurrent(kNoRecord, kT, false, false, 0, 0, 0);
    // A few from the tables that grow (address pages, the record cache's levels).
    EXPECT_LE(ZoneHoles(), holesAfterFirst + 10);
    for (int32_t i = 0; i < 300; ++i) EXPECT_EQ(Cached(records[size_t(i)]), std::make_pair(i, alphaOf(i))) << i;
    EXPECT_TRUE(CheckCacheZone());
    DisposeRecordCache(kT);
    TearDownCacheZone();
}

// A flush asked for in the middle of a store (here by its unique check,
// once the record's block is taken) commits nothing of it: the next one
// writes the whole record.
TEST_F(RecordStoreTest, AFlushAskedForDuringAStoreWaitsForTheWholeStore) {
    static bool deferred = false;
    deferred = false;
    RecordStoreHooks hooks;
    hooks.checkUniqueValues = [](int16_t, Handle, Handle, int32_t) {
        FlushDataCache(true);
        deferred = LastCacheFlushDeferred();
        return true;
    };
    SetRecordStoreHooks(hooks);
    for (const bool modified : {false, true}) {
        SCOPED_TRACE(modified);
        if (modified) {
            Load(0);
            SetValues(12, "changed");
        } else {
            NewRecord(11, "new");
        }
        deferred = false;
        SaveCurrentRecord(kT, false);
        ASSERT_FALSE(StoreFailed());
        EXPECT_TRUE(deferred);
        const Handle cached = FindCachedRecord(0, kT);
        ASSERT_NE(cached, 0u);
        EXPECT_NE(CacheHandleData(cached)[0] & kCachedImageModified, 0);
        FlushDataCache(true);
        EXPECT_FALSE(LastCacheFlushDeferred());
        EXPECT_EQ(CacheHandleData(FindCachedRecord(0, kT))[0] & kCachedImageModified, 0);
    }
    SetRecordStoreHooks(RecordStoreHooks{});
}

// A purge during a store cannot flush (the change is half done) and so
// comes short in a zone full of what is still to be written; once the store
// is over the shortfall is purged again, flushing first.
TEST_F(RecordStoreTest, APurgeThatCameShortDuringAStoreIsMadeUpOnceTheStoreIsOver) {
    ASSERT_GT(AllocateCacheZone(kLowestCacheSize, kLowestCacheSize), 0);
    // The zone filled with blocks that cannot be purged, to within less
    // than the minimum amount a purge releases.
    std::vector<Handle> filler;
    while (GetCacheZoneFreeBytes() > uint32_t(CurrentMinimumPurgeAmount()) / 2) {
        const Handle h = NewCacheHandleNoFallback(16384, 0);
        if (h == 0) break;
        LockCacheHandle(h);
        filler.push_back(h);
    }
    static uint16_t purgesBefore = 0;
    static bool flushedWithin = false;
    purgesBefore = CachePurgeCounter();
    RecordStoreHooks hooks;
    hooks.checkUniqueValues = [](int16_t, Handle, Handle, int32_t) {
        const int32_t flushes = CacheFlushCount();
        PurgeCache(CurrentMinimumPurgeAmount());
        flushedWithin = CacheFlushCount() != flushes;
        return true;
    };
    SetRecordStoreHooks(hooks);
    NewRecord(91, "short");
    SaveCurrentRecord(kT, false);
    ASSERT_FALSE(StoreFailed());
    EXPECT_NE(CachePurgeCounter(), purgesBefore);
    EXPECT_FALSE(flushedWithin);
    // The purge after the store flushed the record it stored.
    const Handle cached = FindCachedRecord(E().currentRecord, kT);
    if (cached != 0) {
        EXPECT_EQ(CacheHandleData(cached)[0] & kCachedImageModified, 0);
    }
    EXPECT_FALSE(IsCacheModified());
    SetRecordStoreHooks(RecordStoreHooks{});
    LoadRecordAsCurrent(kNoRecord, kT, false, false, 0, 0, 0);
    DisposeRecordCache(kT);
    for (const Handle h : filler) DisposeCacheHandle(h);
    FreeCacheZone();
}

// A process's store that yields inside its change (waiting on an index, as
// a find of its unique values or its keys may) while the main fiber's
// store, waiting in the same way, runs it: the process's change is set
// aside, and the rest of its store goes unjournaled. Its keys failing then,
// it must still leave no image it cached since, pointing at space given
// back or marked as being written, which a later removal of the slot would
// wait on for ever.
TEST_F(RecordStoreTest, AProcessesStoreFailingWhileItsChangeIsSetAsideLeavesNoImageOfItsOwn) {
    enum class Through : uint8_t { kImageAsNew, kNewBuffer, kChangedBuffer };
    const std::pair<const char*, Through> cases[] = {
        {"an image as a new record", Through::kImageAsNew},
        {"a new record", Through::kNewBuffer},
        {"a changed record", Through::kChangedBuffer},
    };
    static bool release = false, processDone = false, setAside = false;
    static int32_t taken = -1;
    // The process waits before its image is cached (an image's keys, a
    // buffer's unique values); the main fiber's keys wait for the process's
    // store to end.
    struct Waits {
        static bool InProcess(int32_t record) {
            taken = record;
            ProcessHarness::WaitUntil([] { return release; });
            setAside = !ChangeJournalActive();
            return true;
        }
        static bool ImageKeys(int16_t, int32_t record, std::span<const uint8_t>) {
            if (GetCurrentProcessNumber() != 0) {
                InProcess(record);
                return false;
            }
            release = true;
            for (int32_t round = 0; round < 50 && !processDone; ++round) YieldAbsolute();
            return true;
        }
    };
    for (const auto& [name, through] : cases) {
        SCOPED_TRACE(name);
        StartWithTwoStoredRecords();
        release = processDone = setAside = false;
        taken = -1;
        RecordStoreHooks hooks;
        hooks.addImageIndexKeys = &Waits::ImageKeys;
        hooks.checkUniqueValues = [](int16_t, Handle, Handle, int32_t record) {
            return GetCurrentProcessNumber() == 0 || Waits::InProcess(record);
        };
        hooks.replaceIndexKeys = [](int16_t, Handle, Handle, Handle, int32_t) { return false; };
        SetRecordStoreHooks(hooks);
        ProcessHarness harness;
        bool started = false, failed = false;
        harness.Launch([&] {
            started = true;
            if (through == Through::kImageAsNew) {
                failed = StoreRecordImageAsNew(kT, W::Image(5, 0, 0, "process"), true) == -1;
            } else {
                if (through == Through::kNewBuffer) {
                    NewRecord(5, "process");
                } else {
                    Load(1);
                    SetValues(5, "process");
                }
                SaveCurrentRecord(kT, false);
                failed = StoreFailed();
                LoadRecordAsCurrent(kNoRecord, kT, false, false, 0, 0, 0);
            }
            processDone = true;
        });
        ASSERT_TRUE(harness.RunUntil([&] { return started; }));
        StoreRecordImageAsNew(kT, W::Image(6, 0, 0, "main"), true);
        SetRecordStoreHooks(RecordStoreHooks{});
        ASSERT_TRUE(processDone);
        EXPECT_TRUE(setAside);
        EXPECT_TRUE(failed);
        ASSERT_GE(taken, 1);
        const Handle left = FindCachedRecord(taken, kT);
        if (through == Through::kImageAsNew) {
            EXPECT_EQ(left, 0u) << "its image left pointing at the space it gave back";
        } else {
            EXPECT_TRUE(left == 0 || (CacheHandleData(left)[0] & kCachedImageBeingWritten) == 0);
        }
        bool removed = false;
        harness.Launch([&] {
            for (int32_t record = 0; record < 4; ++record) RemoveCachedRecord(record, kT);
            removed = true;
        });
        const bool ended = harness.RunUntil([&] { return removed; }, 50);
        if (!ended) {
            for (int32_t record = 0; record < 4; ++record)
                if (const Handle cached = FindCachedRecord(record, kT)) CacheHandleData(cached)[0] = 0;
            harness.RunUntil([&] { return removed; }, 50);
        }
        EXPECT_TRUE(ended) << "a process waited for ever on the failed store's image";
    }
}

// Two processes saving at once, as two clients of the server do. The one
// runs short of memory once its values are checked, so that its image
// cannot be cached. The other's save runs whole while the first's slice
// ends with its failed store, before it reads the failure; or it begins
// while the first's store is under way (waiting in its unique check), and
// waits for that change to end. Each must read its own outcome, in the
// store's words and in the record layer's: a failure read as success
// answers that a record was saved, and a success read as failure that it
// was not.
TEST_F(RecordStoreTest, EachOfTwoProcessesSavingAtOnceReadsItsOwnStoresOutcome) {
    enum class Other : uint8_t { kWhileTheFailedStoreEnds, kAroundTheFailure };
    const std::pair<const char*, Other> cases[] = {
        {"the other saves while the failed store ends", Other::kWhileTheFailedStoreEnds},
        {"the other's save waits for the failing change", Other::kAroundTheFailure},
    };
    static int16_t failing = 0, other = 0;
    static bool around = false, failingInStore = false, otherCleared = false, failed = false;
    for (const auto& [name, order] : cases) {
        SCOPED_TRACE(name);
        StartWithTwoStoredRecords();
        failing = other = 0;
        failingInStore = otherCleared = failed = false;
        around = order == Other::kAroundTheFailure;
        RecordStoreHooks hooks;
        // Past the clearing of the error, before the other's change begins.
        hooks.writeDelay = [] { otherCleared = otherCleared || GetCurrentProcessNumber() == other; };
        hooks.checkUniqueValues = [](int16_t, Handle, Handle, int32_t) {
            if (GetCurrentProcessNumber() != failing) return true;
            failingInStore = true;
            if (around) ProcessHarness::WaitUntil([] { return otherCleared; });
            mac::FailAllAllocations(true);
            return true;
        };
        SetRecordStoreHooks(hooks);
        RecordTableHooks tableHooks = GetRecordTableHooks();
        tableHooks.reportDatabaseError = [](int16_t kind, int16_t code, int16_t, int32_t) {
            Reports().push_back({kind, code});
            if (GetCurrentProcessNumber() != failing) return;
            mac::FailAllAllocations(false);
            // Its slice is over: the store's next yield gives the processor up.
            if (!around) ProcessHarness::AdvanceTicks(600);
            failed = true;
        };
        SetRecordTableHooks(tableHooks);
        mac::ScopedAllocationFailure memory(0);
        ProcessHarness harness;
        bool failingFailed = false, failingRead = false, otherFailed = true, otherDone = false;
        bool otherSavedFirst = false;
        int16_t failingCode = 0;
        RecordErrorWords failingWords, otherWords;
        int32_t failingRecord = 0, otherRecord = -1;
        failing = harness.Launch([&] {
            NewRecord(5, "lost");
            SaveCurrentRecord(kT, false);
            otherSavedFirst = otherDone;
            failingFailed = StoreFailed();
            failingCode = LastStoreError();
            failingRecord = E().currentRecord;
            failingWords = RecordErrors();
            failingRead = true;
            LoadRecordAsCurrent(kNoRecord, kT, false, false, 0, 0, 0);
        });
        other = harness.Launch([&] {
            ProcessHarness::WaitUntil([] { return around ? failingInStore : failed; });
            // As each request of a client begins.
            RecordErrors() = RecordErrorWords{};
            NewRecord(6, "saved");
            SaveCurrentRecord(kT, false);
            otherFailed = StoreFailed();
            otherRecord = E().currentRecord;
            otherWords = RecordErrors();
            otherDone = true;
            LoadRecordAsCurrent(kNoRecord, kT, false, false, 0, 0, 0);
        });
        ASSERT_NE(failing, 0);
        ASSERT_NE(other, 0);
        const bool ended = harness.RunUntil([&] { return failingRead && otherDone; }, 100);
        mac::FailAllAllocations(false);
        SetRecordStoreHooks(RecordStoreHooks{});
        ASSERT_TRUE(ended);
        EXPECT_EQ(otherSavedFirst, !around);
        EXPECT_TRUE(failingFailed) << "its failure read as success";
        EXPECT_EQ(failingCode, mac::memFullErr);
        EXPECT_LT(failingRecord, 0);
        EXPECT_EQ(failingWords.failed, 1) << "its failure cleared by the other";
        EXPECT_EQ(failingWords.lastError, mac::memFullErr);
        EXPECT_FALSE(otherFailed) << "the other's failure read as its own";
        EXPECT_EQ(otherWords.failed, 0);
        EXPECT_EQ(otherWords.lastError, 0) << "the other's error read as its own";
        ASSERT_GE(otherRecord, 2);
        EXPECT_EQ(Cached(otherRecord), std::make_pair(6, std::string("saved")));
        for (int32_t i = 0; i < 4; ++i) RemoveCachedRecord(i, kT);
    }
}

}  // namespace record_store_test
