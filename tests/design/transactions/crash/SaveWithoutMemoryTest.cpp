// A save, a validation and a flush whose n-th allocation fails, for every n
// until they need none of the failures: each run either succeeds, and a
// fresh opening finds every value it gave, or reports its error, and a
// fresh opening finds nothing of it, the records before it whole and both
// indexes holding one key a record.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "design/transactions/ProcessTransactions.h"
#include "platform/toolbox/Memory.h"
#include "tests/design/transactions/crash/TransactionWorld.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/StoredTableWorld.h"

namespace save_without_memory_test {
namespace {

using W = StoredTableWorld;

constexpr int32_t kBefore = 12;
// The values given by the runs: a new record's, and a changed one's.
constexpr int32_t kNewValue = 500, kChangedValue = 700, kChangedRecord = 4;
static_assert(kNewValue % 3 != 0 && kNewValue % 7 != 0 && kNewValue % 5 == 0);

// Record r given the long, real, 8-byte integer and alpha values of n and
// saved; false when it could not be loaded or the store failed.
bool Change(int32_t r, int32_t n) {
    LoadRecordAsCurrent(r, W::kT, false, false, 0, 0, 0);
    TableSelectionEntry* e = TableEntryOf(W::kT);
    if (e == nullptr || !e->loaded || e->recordBuffer == 0 || e->currentRecord != r) return false;
    FieldValue v;
    v.number = W::LongOf(n);
    SetRecordFieldValue(W::Definitions(), e->recordBuffer, W::kLongField, v);
    v.real = n * 0.5;
    SetRecordFieldValue(W::Definitions(), e->recordBuffer, W::kRealField, v);
    v.number8 = int64_t(n) << 33;
    SetRecordFieldValue(W::Definitions(), e->recordBuffer, W::kNumber8Field, v);
    const std::string alpha = W::AlphaOf(n) + "-changed";
    FieldValue a;
    a.alpha[0] = uint8_t(alpha.size());
    std::memcpy(a.alpha + 1, alpha.data(), alpha.size());
    SetRecordFieldValue(W::Definitions(), e->recordBuffer, W::kAlphaField, a);
    e->modified = 1;
    SaveCurrentRecord(W::kT, false);
    const bool stored = !StoreFailed();
    UnloadCurrentRecord(W::kT);
    return stored;
}

// A new record given the values of n (n % 3 != 0 and n % 7 != 0: no
// sub-records, no blob) and saved with the n-th allocation from the load
// on failing; false when it could not be made or the store failed, each
// with its error. The text is the caller's value, made before.
bool SaveNewFailing(int32_t n, int32_t failingAt) {
    const std::string text = W::TextOf(n);
    FieldValue t;
    if (!text.empty()) {
        t.handle = NewCacheHandle(int32_t(text.size()), kRecordTextBlockKind);
        if (t.handle == 0) return false;
        std::memcpy(CacheHandleData(t.handle), text.data(), text.size());
        t.length = int32_t(text.size());
    }
    mac::ScopedAllocationFailure failing(failingAt);
    LoadRecordAsCurrent(kNewRecord, W::kT, false, false, 0, 0, 0);
    TableSelectionEntry* e = TableEntryOf(W::kT);
    if (e == nullptr || !e->loaded || e->recordBuffer == 0) return false;
    const Handle d = W::Definitions();
    FieldValue v;
    v.number = W::LongOf(n);
    SetRecordFieldValue(d, e->recordBuffer, W::kLongField, v);
    v.real = n * 0.5;
    SetRecordFieldValue(d, e->recordBuffer, W::kRealField, v);
    v.number8 = int64_t(n) << 33;
    SetRecordFieldValue(d, e->recordBuffer, W::kNumber8Field, v);
    const std::string alpha = W::AlphaOf(n);
    FieldValue a;
    a.alpha[0] = uint8_t(alpha.size());
    std::memcpy(a.alpha + 1, alpha.data(), alpha.size());
    SetRecordFieldValue(d, e->recordBuffer, W::kAlphaField, a);
    if (t.handle != 0) SetRecordFieldValue(d, e->recordBuffer, W::kTextField, t);
    e->modified = 1;
    SaveCurrentRecord(W::kT, false);
    return !StoreFailed();
}

bool HoldsChange(int32_t r, int32_t n) {
    int32_t number = 0;
    std::string alpha;
    return W::Read(r, &number, &alpha) && number == W::LongOf(n) && alpha == W::AlphaOf(n) + "-changed";
}

// body in an engine process (a record is locked by a process).
void InProcess(const std::function<void()>& body) {
    ProcessHarness harness;
    bool done = false;
    harness.Launch([&] {
        body();
        done = true;
    });
    if (!harness.RunUntil([&] { return done; }, 1 << 20)) ::_exit(6);
}

// What a fresh opening finds: the records before the runs, and the run's
// new records and change when it succeeded (none of them when it failed:
// a new record refused leaves at most its number free); each index one key
// a record.
void ExpectFile(W& world, bool succeeded, int32_t created, bool changes) {
    ASSERT_EQ(world.Open(), 0);
    EXPECT_EQ(TheDataFile().header[kHeaderStateOffset], 0);
    const int32_t count = TableSlotCount(W::kT);
    int32_t stored = 0;
    for (int32_t r = 0; r < count; ++r) {
        int32_t size = 0;
        if (GetRecordAddress(r, W::kT, &size) > 0) ++stored;
    }
    ASSERT_EQ(stored, kBefore + (succeeded ? created : 0));
    ASSERT_LE(count, kBefore + created);
    for (int32_t r = 0; r < kBefore; ++r) {
        if (r == kChangedRecord && succeeded && changes) {
            EXPECT_TRUE(HoldsChange(r, kChangedValue)) << r;
        } else {
            EXPECT_TRUE(W::Matches(r, r)) << r;
        }
    }
    for (int32_t r = kBefore; r < count && succeeded; ++r) EXPECT_TRUE(W::Matches(r, kNewValue + r - kBefore)) << r;
    for (const int16_t index : {W::kLongIndex, W::kAlphaIndex}) {
        std::vector<W::Key> keys;
        ASSERT_TRUE(W::AllKeys(index, &keys)) << "index " << index;
        EXPECT_EQ(int32_t(keys.size()), stored) << "index " << index;
        std::vector<bool> seen(size_t(count), false);
        for (const W::Key& k : keys) {
            ASSERT_TRUE(k.record >= 0 && k.record < count && !seen[size_t(k.record)]) << k.record;
            seen[size_t(k.record)] = true;
        }
    }
    world.Close();
}

enum class Step { kSave, kValidation, kFlush };

// One run with the n-th allocation of the step failing, in a child; then
// the check in another. True when the run succeeded.
bool RunOnce(TransactionWorld& world, const std::vector<uint8_t>& fresh, Step step, int32_t n, int32_t created) {
    W& table = world.Table();
    WriteWholeFile(table.Path(), fresh);
    std::filesystem::remove(RedoFilePathFor(table.Path()));
    int fds[2];
    EXPECT_EQ(::pipe(fds), 0);
    const int status = W::InChild([&] {
        ::close(fds[0]);
        if (table.Open() != 0) ::_exit(3);
        char answer = 0;
        InProcess([&] {
            bool ok = true;
            if (step != Step::kSave) {
                if (step == Step::kValidation) transactions::StartTransaction(false, false);
                ok = Change(kChangedRecord, kChangedValue);
                for (int32_t i = 0; i < created && ok; ++i) ok = W::StoreNew(kNewValue + i);
                if (!ok) ::_exit(7);
            }
            if (step == Step::kSave) {
                ok = SaveNewFailing(kNewValue, n);
            } else {
                mac::ScopedAllocationFailure failing(n);
                switch (step) {
                    case Step::kSave: break;
                    case Step::kValidation:
                        transactions::ValidateTransaction(false);
                        ok = transactions::TransactionOK() == 1;
                        break;
                    case Step::kFlush:
                        FlushDataCache(true);
                        ok = LastCacheFlushError() == mac::noErr && !LastCacheFlushDeferred();
                        break;
                }
            }
            // A failure reports its error.
            if (!ok && step == Step::kSave) {
                EXPECT_TRUE(LastStoreError() == mac::memFullErr || LastLoadError() == mac::memFullErr);
            } else if (!ok && step == Step::kValidation) {
                EXPECT_NE(transactions::TransactionCurrentError(), 0);
            } else if (!ok && step == Step::kFlush) {
                EXPECT_NE(LastCacheFlushError(), mac::noErr);
            }
            answer = ok ? 'y' : 'n';
            // After the flush, a crash: on disk is what it wrote. After the
            // others, the flush writes what they left.
            if (step == Step::kFlush) {
                if (::write(fds[1], &answer, 1) != 1 || ::testing::Test::HasFailure()) ::_exit(1);
                ::_exit(0);
            }
            FlushDataCache(true);
            if (LastCacheFlushError() != mac::noErr || LastCacheFlushDeferred()) ::_exit(8);
        });
        if (::write(fds[1], &answer, 1) != 1) ::_exit(4);
        table.Close();
        std::fflush(stdout);
        ::_exit(::testing::Test::HasFailure() ? 1 : 0);
    });
    ::close(fds[1]);
    char answer = 0;
    const bool told = ::read(fds[0], &answer, 1) == 1;
    ::close(fds[0]);
    EXPECT_EQ(status, 0) << "allocation " << n;
    EXPECT_TRUE(told) << "allocation " << n;
    const bool succeeded = answer == 'y';
    const int32_t madeHere = step == Step::kSave ? 1 : created;
    // The save changes no record; the others change one as well.
    const int checked = W::InChild([&] { ExpectFile(table, succeeded, madeHere, step != Step::kSave); });
    EXPECT_EQ(checked, 0) << "allocation " << n << (succeeded ? ", succeeded" : ", failed");
    return succeeded;
}

void Sweep(Step step, int32_t created) {
    TransactionWorld world("savememory");
    W& table = world.Table();
    table.CreateFile();
    ASSERT_EQ(table.Open(), 0);
    for (int32_t r = 0; r < kBefore; ++r) ASSERT_TRUE(W::StoreNew(r)) << r;
    FlushDataCache(true);
    ASSERT_EQ(LastCacheFlushError(), mac::noErr);
    table.Close();
    const std::vector<uint8_t> fresh = ReadWholeBytes(table.Path());
    // Past the step's last allocation every run succeeds: the sweep ends
    // after a run of them.
    int32_t failed = 0;
    for (int32_t n = 1, succeeded = 0; succeeded < 10; ++n) {
        ASSERT_LT(n, 3000) << "the step never ran out of allocations to fail";
        if (RunOnce(world, fresh, step, n, created)) {
            ++succeeded;
        } else {
            succeeded = 0;
            ++failed;
        }
        if (::testing::Test::HasFailure()) break;
    }
    // The flush's own buffers are not the memory manager's: every run of it
    // may succeed.
    if (step != Step::kFlush) {
        EXPECT_GT(failed, 0);
    }
}

TEST(SaveWithoutMemory, ASaveSucceedsWholeOrReportsTheErrorAndStoresNothing) { Sweep(Step::kSave, 1); }

TEST(SaveWithoutMemory, AValidationSucceedsWholeOrReportsTheErrorAndWritesNothing) { Sweep(Step::kValidation, 3); }

TEST(SaveWithoutMemory, AFlushSucceedsWholeOrReportsTheErrorAndWritesNothing) { Sweep(Step::kFlush, 3); }

}  // namespace
}  // namespace save_without_memory_test
