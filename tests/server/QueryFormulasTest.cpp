// Queries by formula and formulas applied to a selection with the real
// interpreter as their evaluator, as the start-up installs it: formulas
// written as text, parsed, and run for records of a data file on disk; and
// the scans of both kinds of query beside another process changing records.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "database/structure/StructureState.h"
#include "engine/cache/CacheZone.h"
#include "engine/core/RecordLocks.h"
#include "engine/core/TextComparison.h"
#include "engine/query/Queries.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordCaches.h"
#include "engine/selection/BitTables.h"
#include "engine/selection/EngineStop.h"
#include "engine/selection/Selections.h"
#include "forms/misc/ValueOperators.h"
#include "language/interpreter/Interpreter.h"
#include "language/interpreter/InterpreterStart.h"
#include "language/interpreter/RecordDeletion.h"
#include "language/parser/CParser.h"
#include "language/parser/LexerTables.h"
#include "language/parser/ParserLookups.h"
#include "language/values/CommandLookups.h"
#include "language/values/LangValueOps.h"
#include "language/values/RuntimeErrors.h"
#include "server/EngineRecordAccess.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/RecordStateWorld.h"
#include "toolbox/streams/ExtendedReal.h"

namespace query_formulas_test {

constexpr int16_t kT = RecordStateWorld::kTable;
using W = RecordStateWorld;

bool SameName(const uint8_t* name, const char* text) {
    return name[0] == std::strlen(text) && std::memcmp(name + 1, text, name[0]) == 0;
}

// The evaluator the start-up installs: the interpreter, for the table's
// current record.
bool FormulaValue(int16_t table, Handle formula, bool* value) {
    lang::LangValue result;
    lang::RunCode(0, 0, formula, false, &result, table, 0, 0, 0, 0, nullptr);
    *value = result.Kind() == lang::kKindBoolean && result.U8(lang::kOffPayload) != 0;
    lang::ClearValue(result);
    return lang::PendingRuntimeError() == 0;
}

bool RunFormula(int16_t table, Handle formula) {
    lang::RunCode(0, 0, formula, true, nullptr, table, 0, 0, 0, 0, nullptr);
    return lang::PendingRuntimeError() == 0;
}

// A body run as an engine process with a stack of 1 MB, as the
// interpreter's frames ask (more so in the sanitizer build).
std::function<void()>& ProcessBody() {
    static std::function<void()> body;
    return body;
}

void ProcessEntry() {
    {
        std::function<void()> body = std::move(ProcessBody());
        YieldAbsolute();
        if (body) body();
    }
    EndCurrentProcess();
}

// A query's progress gives way at two of its counts, each time until the other process has
// made its change there: WaitToChangeAt(count) in that process, then ChangedAt(count).
class GivingWay {
public:
    GivingWay(int32_t first, int32_t second) {
        firstAt = first;
        secondAt = second;
        gaveWay = changed = 0;
        ProgressHooks progress;
        progress.update = [](int32_t counter, int32_t) {
            if (counter != firstAt && counter != secondAt) return;
            gaveWay = counter;
            ProcessHarness::WaitUntil([counter] { return changed == counter; });
        };
        SetProgressHooks(progress);
    }
    ~GivingWay() { SetProgressHooks({}); }
    static void WaitToChangeAt(int32_t count) {
        ProcessHarness::WaitUntil([count] { return gaveWay == count; });
    }
    static void ChangedAt(int32_t count) { changed = count; }

private:
    static inline int32_t firstAt = 0, secondAt = 0, gaveWay = 0, changed = 0;
};

class QueryFormulasTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int32_t i = 0; i < 6; ++i) W::AddRecord(10 * i);
        SetTableFreeHead(kT, kEmptyFreeChain);
        StartRecordTables();
        fList = mac::NewHandleClear(TableListSize(1));
        const int16_t one = 1;
        std::memcpy(mac::HandleData(fList), &one, 2);
        structure::SetTableList(fList);
        BuildDefaultSortTables();
        lex::UseDefaultLexerTables();
        lang::StartInterpreter();
        forms::InstallValueOperators();
        shell::InstallEngineRecordAccess();
        // The structure as the parser names it: table "T", field "L".
        ParserLookupHooks names;
        names.findTable = [](const uint8_t* name, bool) { return SameName(name, "T") ? int16_t(1) : int16_t(0); };
        names.findField = [](int16_t table, const uint8_t* name, bool, bool* subTable) {
            *subTable = false;
            if (table != 1) return int16_t(0);
            return SameName(name, "L") ? int16_t(W::kLongField) : SameName(name, "R") ? int16_t(W::kRealField) : int16_t(0);
        };
        names.tableCount = [] { return int16_t(1); };
        names.fieldCount = [](int16_t) { return int16_t(4); };
        SetParserLookupHooks(names);
        QueryHooks hooks;
        hooks.evaluateFormula = FormulaValue;
        hooks.runFormula = RunFormula;
        SetQueryHooks(hooks);
        CurrentQueryOptions().noProgress = true;
    }
    void TearDown() override {
        for (Handle h : fCodes) mac::DisposeHandle(h);
        ResetQueries();
        ResetQueryIndexPhase();
        SetParserLookupHooks({});
        shell::ResetEngineRecordAccess();
        structure::SetTableList(0);
        mac::DisposeHandle(fList);
        lang::ClearPendingRuntimeError();
        // The parser's command index goes with the test.
        lang::ResetCommandLookups();
    }

    Handle Formula(const std::string& text) {
        std::u16string source(text.begin(), text.end());
        CParser parser(1);
        parser.Tokenize(0, CSharedString(source.data(), int32_t(source.size())), 0, nullptr);
        fCodes.push_back(Handle(parser.TakeCode()));
        return fCodes.back();
    }

    static std::vector<int32_t> Selected() {
        std::vector<int32_t> out;
        const TableSelectionEntry* e = TableEntryOf(kT);
        for (int32_t p = 0; e && p < e->recordCount; ++p) out.push_back(GetSelectedRecordNumber(p, kT));
        return out;
    }

    // The records of the table the cache holds an image of.
    static std::vector<int32_t> CachedRecords() {
        std::vector<int32_t> out;
        for (int32_t r = 0; r < TableSlotCount(kT); ++r)
            if (FindCachedRecord(r, kT) != 0) out.push_back(r);
        return out;
    }

    // Formulas read the records in place, as the program has them.
    static void ReadFormulasInPlace() {
        QueryHooks hooks = GetQueryHooks();
        hooks.formulaReadsInPlace = shell::FormulaReadsInPlace;
        SetQueryHooks(hooks);
    }

    // An empty set of the table's records to mark candidates in; 0 if it could not be sized.
    static Handle EmptyCandidateSet() {
        const Handle set = NewRecordBlock(0, 3);
        if (!ResizeSetForTable(set, kT)) {
            DisposeRecordBlock(set);
            return 0;
        }
        ClearBitTable(set, kT);
        return set;
    }

    // Queries by the formula and answers the records selected.
    static std::vector<int32_t> SelectByFormula(Handle formula) {
        QueryByFormula(kT, 0, 0, formula);
        EXPECT_EQ(StatusWord(), 1);
        return Selected();
    }

    // Queries [T]L < limit by criteria and answers the records selected.
    static std::vector<int32_t> SelectLongBelow(int32_t limit) {
        Handle lines = mac::NewHandleClear(int32_t(sizeof(QueryLine)));
        Handle paths = mac::NewHandleClear(int32_t(sizeof(SubfieldPath)));
        QueryLine& line = *reinterpret_cast<QueryLine*>(mac::HandleData(lines));
        line.field = W::kLongField;
        line.op = kQueryLess;
        line.connector = kQueryFirst;
        line.type = uint8_t(FieldType::longInteger);
        std::memcpy(line.value, &limit, 4);
        int16_t count = 1;
        RunQuery(kT, false, &lines, &paths, &count, 0, 0);
        EXPECT_EQ(StatusWord(), 1);
        mac::DisposeHandle(lines);
        mac::DisposeHandle(paths);
        return Selected();
    }

    RecordStateWorld fWorld;
    Handle fList = 0;
    std::vector<Handle> fCodes;
};

TEST_F(QueryFormulasTest, AFormulaSelectsTheRecordsItIsTrueFor) {
    QueryByFormula(kT, 0, 0, Formula("[T]L>20"));
    EXPECT_EQ(StatusWord(), 1);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{3, 4, 5}));
    QueryByFormula(kT, 0, 0, Formula("([T]L=0) | ([T]L=40)"));
    EXPECT_EQ(Selected(), (std::vector<int32_t>{0, 4}));
    // A count keeps the selection.
    CurrentQueryOptions().destination = kQueryToCount;
    QueryByFormula(kT, 0, 0, Formula("[T]L<35"));
    EXPECT_EQ(CurrentQueryOptions().lastCount, 4);
    EXPECT_EQ(Selected(), (std::vector<int32_t>{0, 4}));
    // A formula that is not a boolean is true for no record.
    CurrentQueryOptions().destination = kQueryToSelection;
    QueryByFormula(kT, 0, 0, Formula("[T]L+1"));
    EXPECT_EQ(Selected(), std::vector<int32_t>{});
}

TEST_F(QueryFormulasTest, AFormulaRunsForEveryRecordOfTheSelection) {
    ProcessHarness harness;
    bool done = false;
    std::vector<int32_t> values;
    // Parsed here: the parser's look-ups belong to the test's own state.
    const Handle formula = Formula("[T]L:=[T]L+5");
    ProcessBody() = [&] {
        CurrentQueryOptions().noProgress = true;
        ResizeSelection(kT, 2);
        SetSelectedRecordNumber(0, kT, 1);
        SetSelectedRecordNumber(1, kT, 4);
        ApplyFormulaToSelection(kT, formula);
        EXPECT_EQ(StatusWord(), 1);
        // The changed records were stored: read again, they hold the new values.
        for (int32_t r = 0; r < 6; ++r) {
            LoadRecordAsCurrent(r, kT, false, false, 0, 0, 0);
            values.push_back(W::CurrentLong());
        }
        UnloadCurrentRecord(kT);
        done = true;
    };
    const uint8_t name[] = "\x05query";
    ASSERT_NE(LaunchProcess(&ProcessEntry, -1, 1 << 20, name, false, kOrdinaryProcessKind), 0);
    ASSERT_TRUE(harness.RunUntil([&] { return done; }, 5000));
    EXPECT_EQ(values, (std::vector<int32_t>{0, 15, 20, 30, 45, 50}));
}

// A record whose image is in the table's own layout (its data area as long as its empty alpha
// packs it), written to the file: its formula may be tested from the image where it lies.
record_test::ImageBytes PackedImage(int32_t number, double real = 0) {
    record_test::ImageWriter w(false);
    w.Field(FieldType::longInteger, 0, 0);
    w.Field(FieldType::real, 0, 4);
    w.Field(FieldType::number8, 0, 14);
    w.Field(FieldType::alpha, 0, 22);
    record_test::ImageBytes d(24, 0);
    record_test::Put32(d, 0, number, false);
    DoubleToExtended80(&real, d.data() + 4);
    record_test::PutAlpha(d, 22, "");
    w.Data(d);
    return w.Bytes(0, 0);
}
int32_t AddPackedRecord(int32_t number, double real = 0) { return W::AddRecordImage(PackedImage(number, real)); }

// Records of the numbers from the next one on, each as AddPackedRecord makes it with its number
// as its value, written to the file last one first: against record order.
void AddPackedRecordsReversed(int32_t count) {
    const int32_t first = TableSlotCount(kT);
    std::vector<std::pair<uint32_t, int32_t>> places(static_cast<size_t>(count));
    for (int32_t k = count - 1; k >= 0; --k) {
        const record_test::ImageBytes block =
            record_test::MakeBlock(PackedImage(first + k), false, (first + k) * 256 + kT);
        uint32_t address = 0;
        ASSERT_TRUE(GetDataFileHooks().allocateSpace(int32_t(block.size()), &address));
        const int16_t ref = TheDataFile().segments[0].fileRef;
        int32_t bytes = int32_t(block.size());
        ASSERT_EQ(mac::SetFPos(ref, mac::fsFromStart, address), mac::noErr);
        ASSERT_EQ(mac::FSWrite(ref, &bytes, block.data()), mac::noErr);
        places[size_t(k)] = {address, int32_t(block.size())};
    }
    for (const auto& [address, size] : places) W::AppendRecord(int32_t(address), size);
}

// Record r's image with the value changed in the cache, not yet flushed: its file image is older.
bool CacheChangedImage(int32_t r, int32_t value) {
    const record_test::ImageBytes image = PackedImage(value);
    const Handle cached = NewCacheHandle(int32_t(kRecordImagePrefix + image.size()), kCacheKindRecordImage);
    std::memset(CacheHandleData(cached), 0, kRecordImagePrefix);
    CacheHandleData(cached)[0] = kCachedImageModified;
    std::memcpy(CacheHandleData(cached) + kRecordImagePrefix, image.data(), image.size());
    return AddCachedRecord(r, kT, cached);
}

// The table's records out of the cache (each is on file as written), or every other one.
void ForgetCachedRecords(bool everyOther = false) {
    for (int32_t r = 0; r < TableSlotCount(kT); r += everyOther ? 2 : 1) RemoveCachedRecord(r, kT);
}

// Record r's image with the value, written to the file as a flush writes it, where it lay or at a
// new place, and the address table set to it; the cache does not hold it.
void WriteFlushedImage(int32_t r, int32_t value, bool inPlace) {
    const record_test::ImageBytes block = record_test::MakeBlock(PackedImage(value), false, r * 256 + kT);
    int32_t size = 0;
    uint32_t address = uint32_t(GetRecordAddress(r, kT, &size));
    if (!inPlace) {
        ASSERT_TRUE(GetDataFileHooks().allocateSpace(int32_t(block.size()), &address));
    }
    const int16_t ref = TheDataFile().segments[0].fileRef;
    int32_t bytes = int32_t(block.size());
    ASSERT_EQ(mac::SetFPos(ref, mac::fsFromStart, int32_t(address)), mac::noErr);
    ASSERT_EQ(mac::FSWrite(ref, &bytes, block.data()), mac::noErr);
    SetRecordAddress(r, kT, int32_t(address), int32_t(block.size()));
    RemoveCachedRecord(r, kT);
}

// A formula read in place tests the records the cache does not hold from images read ahead;
// a record another process changes after that read (the walk gives way at its progress) is
// tested with its new value, also where the walk goes on past yields that only count.
TEST_F(QueryFormulasTest, AFormulaReadAheadSeesRecordsChangedMeanwhile) {
    for (int32_t i = 0; i < 6; ++i) AddPackedRecord(10 * i);
    ReadFormulasInPlace();
    struct Case {
        bool quietAfter;
        int32_t record;
        const char* change;
        std::vector<int32_t> found;
    };
    // The second after the first's change (record 10 holds 5), with records 12 to 17 added.
    const Case cases[] = {{false, 10, "[T]L:=5", {0, 1, 2, 3, 6, 7, 8, 9, 10}},
                          {true, 15, "[T]L:=45", {0, 1, 2, 3, 6, 7, 8, 9, 10, 12, 13, 14}}};
    for (const Case& c : cases) {
    SCOPED_TRACE(c.quietAfter);
    if (c.quietAfter)
        for (int32_t i = 0; i < 6; ++i) AddPackedRecord(10 * i);
    const bool quietAfter = c.quietAfter;
    ProgressHooks progress;
    static bool gaveWay = false, changed = false, quiet = false;
    gaveWay = changed = false;
    quiet = quietAfter;
    progress.update = [](int32_t counter, int32_t) {
        if (counter != 8) return;
        gaveWay = true;
        ProcessHarness::WaitUntil([] { return changed; });
        // The yields after it only count: the records left are looked at between them.
        if (quiet) *kernel_cells::yield.yieldsBeforeClock = 1u << 20;
    };
    if (quietAfter) progress.onlyYields = [] { return true; };
    SetProgressHooks(progress);
    ProcessHarness harness;
    const Handle query = Formula("[T]L<35");
    const Handle change = Formula(c.change);
    std::vector<int32_t> found;
    bool done = false;
    harness.Launch(
        [&] {
            CurrentQueryOptions().noProgress = false;
            found = SelectByFormula(query);
            done = true;
        },
        "query", 1 << 20);
    harness.Launch(
        [&] {
            ProcessHarness::WaitUntil([] { return gaveWay; });
            CurrentQueryOptions().noProgress = true;
            ResizeSelection(kT, 1);
            SetSelectedRecordNumber(0, kT, c.record);
            ApplyFormulaToSelection(kT, change);
            UnloadCurrentRecord(kT);
            changed = true;
        },
        "change", 1 << 20);
    ASSERT_TRUE(harness.RunUntil([&] { return done; }, 5000));
    *kernel_cells::yield.yieldsBeforeClock = 0;
    SetProgressHooks({});
    EXPECT_EQ(found, c.found);
    }
}

// A formula read in place walks records read ahead from the file, the cache full of others; it
// gives way early in a window and late in one, and each time another process changes a record
// ahead of it in the cache (not flushed) and flushes one to the file, in place and to a new
// place: each is tested as it stands then, and no record is loaded into the cache on its own.
TEST_F(QueryFormulasTest, AFormulaReadAheadSeesChangesAndFlushesBetweenItsWindows) {
    ReadFormulasInPlace();
    for (int32_t i = 0; i < 300; ++i) AddPackedRecord(TableSlotCount(kT));
    ForgetCachedRecords();
    const int32_t count = TableSlotCount(kT);
    GivingWay givingWay(10, 200);
    ProcessHarness harness;
    const Handle formula = Formula("([T]L%2)=0");
    std::vector<int32_t> found, cached;
    bool done = false;
    harness.Launch(
        [&] {
            CurrentQueryOptions().noProgress = false;
            found = SelectByFormula(formula);
            UnloadCurrentRecord(kT);
            cached = CachedRecords();
            done = true;
        },
        "query", 1 << 20);
    harness.Launch(
        [&] {
            GivingWay::WaitToChangeAt(10);
            EXPECT_TRUE(CacheChangedImage(30, 31));
            WriteFlushedImage(41, 42, true);
            GivingWay::ChangedAt(10);
            GivingWay::WaitToChangeAt(200);
            EXPECT_TRUE(CacheChangedImage(250, 251));
            WriteFlushedImage(261, 262, false);
            WriteFlushedImage(263, 264, true);
            GivingWay::ChangedAt(200);
        },
        "change", 1 << 20);
    ASSERT_TRUE(harness.RunUntil([&] { return done; }, 20000));
    SetProgressHooks({});
    std::vector<int32_t> wanted;
    for (int32_t r = 0; r < count; ++r)
        if (r < 6 || (r % 2 == 0 && r != 30 && r != 250) || r == 41 || r == 261 || r == 263) wanted.push_back(r);
    EXPECT_EQ(found, wanted);
    // The changed ones stay cached, and the last stands opened as a load leaves it; the fixture's
    // first records, which cannot be read in place, are loaded.
    EXPECT_EQ(cached, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 30, 250, count - 1}));
}

// A formula of number fields read in place from the records' images (those the cache holds
// and those read ahead) selects what the evaluator selects on each record loaded: number kinds,
// signs, the tolerance of reals, modulo and division, booleans compared and joined.
TEST_F(QueryFormulasTest, AFormulaReadInPlaceSelectsAsTheLoadedRecords) {
    const std::vector<std::pair<int32_t, double>> rows = {{0, 0.1 + 0.2}, {1, 0.3},   {2, -0.25}, {3, 0.2},
                                                          {4, 0.25},      {7, 5.5},   {-9, 1e-9}, {13, 0.3000001},
                                                          {22, 100},      {2147483647, -7.5}};
    // Among the packed records only: none of them needs a load, so the walk hands its lock along.
    const Handle candidates = EmptyCandidateSet();
    ASSERT_NE(candidates, 0u);
    for (const auto& [number, real] : rows) SetBit(mac::HandleData(candidates), AddPackedRecord(number, real));
    const char* formulas[] = {
        "([T]R<0.25)&(([T]L%3)=1)", "[T]R=0.3",           "-[T]L<-5",           "([T]L/4)>=1.75",
        "(([T]L+1)*2)#6",           "(7%[T]L)=1",         "((2+3)<[T]R)|([T]L<=1)", "((5-8)*[T]L)<-20",
        "([T]L%0)=0",               "[T]R",               "([T]L>3)=([T]R>0.2)", "([T]R*-2)>=-0.5",
        "(([T]L+1)>0)#([T]R<=0.3)", "((7\\2)+[T]L)>4",  "(-(3-[T]L)%4)=1",    "((1/4)=[T]R)&([T]L>=4)",
        "(([T]L%-4)=-1)|(([T]L%1024)>1000)", "(([T]R*3)%2)#0", "([T]R>=0.3)|((((-[T]L*2)%5)+1)=-3)",
        "([T]L>=7)&((([T]L%0)+[T]R)>0.25)",
    };
    ProcessHarness harness;
    for (const char* text : formulas) {
        SCOPED_TRACE(text);
        const Handle formula = Formula(text);
        // What a query leaves, to a selection and to a count: the records found, what stands after
        // it (the current record, its lock's mark and every record's lock) and the entry's changes.
        struct Left {
            std::vector<int32_t> found, stand, countStand;
            int32_t count = 0;
            uint32_t changes = 0, countChanges = 0;
        };
        const auto stand = [] {
            const TableSelectionEntry* e = TableEntryOf(kT);
            std::vector<int32_t> out = {e->loaded, e->currentRecord, e->lockedElsewhere};
            for (int32_t r = 0; r < TableSlotCount(kT); ++r) out.push_back(GetRecordLockOwner(kT, r));
            return out;
        };
        // Each record loaded and the formula run on it (the cache keeps them), or read in place from
        // the cache or read ahead, or from both, the cache holding every other one among those read
        // ahead; quietly, the query's yields only count (no clock read, nothing else let run), and
        // the records between them are looked at, not opened.
        enum Cached { kAll, kNone, kEveryOther };
        const auto query = [&](bool inPlace, Cached cached, bool quietly) {
            QueryHooks hooks = GetQueryHooks();
            hooks.formulaReadsInPlace = inPlace ? shell::FormulaReadsInPlace : nullptr;
            SetQueryHooks(hooks);
            Left l;
            uint32_t& left = *kernel_cells::yield.yieldsBeforeClock;
            for (const bool count : {false, true}) {
                if (cached != kAll) ForgetCachedRecords(cached == kEveryOther);
                CurrentQueryOptions().destination = count ? kQueryToCount : kQueryToSelection;
                if (quietly) left = 1u << 20;
                const uint32_t before = TableEntryOf(kT)->recordChanges;
                QueryByFormula(kT, candidates, 0, formula);
                (count ? l.countChanges : l.changes) = TableEntryOf(kT)->recordChanges - before;
                left = 0;
                if (count) {
                    l.count = CurrentQueryOptions().lastCount;
                    l.countStand = stand();
                } else {
                    l.found = Selected();
                    l.stand = stand();
                }
                UnloadCurrentRecord(kT);
            }
            CurrentQueryOptions().destination = kQueryToSelection;
            return l;
        };
        Left loaded, cached, quietCached, readAhead, quietReadAhead, mixed, quietMixed;
        bool done = false;
        harness.Launch(
            [&] {
                loaded = query(false, kNone, false);
                cached = query(true, kAll, false);
                quietCached = query(true, kAll, true);
                // While the cache holds them from the loads.
                mixed = query(true, kEveryOther, false);
                quietMixed = query(true, kEveryOther, true);
                readAhead = query(true, kNone, false);
                quietReadAhead = query(true, kNone, true);
                done = true;
            },
            "query", 1 << 20);
        ASSERT_TRUE(harness.RunUntil([&] { return done; }, 5000));
        for (const Left* l : {&cached, &quietCached, &readAhead, &quietReadAhead, &mixed, &quietMixed}) {
            EXPECT_EQ(l->found, loaded.found);
            EXPECT_EQ(l->stand, loaded.stand);
            EXPECT_EQ(l->count, loaded.count);
            EXPECT_EQ(l->countStand, loaded.countStand);
        }
        EXPECT_EQ(quietCached.changes, cached.changes);
        EXPECT_EQ(quietCached.countChanges, cached.countChanges);
        EXPECT_EQ(quietReadAhead.changes, readAhead.changes);
        EXPECT_EQ(quietReadAhead.countChanges, readAhead.countChanges);
        EXPECT_EQ(quietMixed.changes, mixed.changes);
        EXPECT_EQ(quietMixed.countChanges, mixed.countChanges);
    }
    DisposeRecordBlock(candidates);
}

// A formula read in place visits the members of its candidates' set and nothing else, across the
// set's words: one full, one empty, some with a few members, the last cut short by the slot count;
// whether the cache holds the records or they are read ahead, quietly or opened one by one.
TEST_F(QueryFormulasTest, AFormulaReadInPlaceVisitsExactlyTheCandidates) {
    ReadFormulasInPlace();
    std::vector<int32_t> records;
    for (int32_t i = 0; i < 300; ++i) records.push_back(AddPackedRecord(i));
    const Handle candidates = EmptyCandidateSet();
    ASSERT_NE(candidates, 0u);
    std::vector<int32_t> wanted;
    for (const int32_t r : records)
        if ((r >= 64 && r < 128) || (r >= 192 && r % 7 == 0) || r == 63 || r == 129 || r == records.back()) {
            SetBit(mac::HandleData(candidates), r);
            wanted.push_back(r);
        }
    const Handle formula = Formula("[T]L>=0");
    ProcessHarness harness;
    struct Case {
        bool cached, quietly;
    };
    const Case cases[] = {{true, false}, {true, true}, {false, false}, {false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.cached << c.quietly);
        std::vector<int32_t> found;
        bool done = false;
        harness.Launch(
            [&] {
                if (!c.cached) ForgetCachedRecords();
                CurrentQueryOptions().destination = kQueryToSelection;
                if (c.quietly) *kernel_cells::yield.yieldsBeforeClock = 1u << 20;
                QueryByFormula(kT, candidates, 0, formula);
                *kernel_cells::yield.yieldsBeforeClock = 0;
                found = Selected();
                UnloadCurrentRecord(kT);
                done = true;
            },
            "query", 1 << 20);
        ASSERT_TRUE(harness.RunUntil([&] { return done; }, 5000));
        EXPECT_EQ(found, wanted);
    }
    DisposeRecordBlock(candidates);
}

// A formula read in place over candidates whose blocks lie apart reads ahead windows wider than
// the read buffer: each ends where the buffer does, and every candidate is still tested from an
// image read ahead (none is loaded on its own, which would leave it cached) with its own value.
TEST_F(QueryFormulasTest, AFormulaReadAheadWiderThanItsBufferTestsEveryCandidate) {
    ReadFormulasInPlace();
    std::vector<int32_t> records;
    for (int32_t i = 0; i < 3300; ++i) records.push_back(AddPackedRecord(i));
    const Handle candidates = EmptyCandidateSet();
    ASSERT_NE(candidates, 0u);
    // Every third record: a window of them spans three times their blocks.
    std::vector<int32_t> wanted;
    for (int32_t i = 0; i < 3300; i += 3) {
        SetBit(mac::HandleData(candidates), records[size_t(i)]);
        if (i % 2 == 0) wanted.push_back(records[size_t(i)]);
    }
    const Handle formula = Formula("([T]L%2)=0");
    ProcessHarness harness;
    std::vector<int32_t> found, cached;
    bool done = false;
    harness.Launch(
        [&] {
            ForgetCachedRecords();
            CurrentQueryOptions().destination = kQueryToSelection;
            *kernel_cells::yield.yieldsBeforeClock = 1u << 20;
            QueryByFormula(kT, candidates, 0, formula);
            *kernel_cells::yield.yieldsBeforeClock = 0;
            found = Selected();
            UnloadCurrentRecord(kT);
            cached = CachedRecords();
            done = true;
        },
        "query", 1 << 20);
    ASSERT_TRUE(harness.RunUntil([&] { return done; }, 20000));
    EXPECT_EQ(found, wanted);
    // The last stands opened when the query ends, as a load leaves it.
    std::erase(cached, records[3297]);
    EXPECT_EQ(cached, std::vector<int32_t>{});
    DisposeRecordBlock(candidates);
}

// Each record a formula read in place tests is tested with its own image, wherever the read-ahead
// windows end: where the read buffer is full (the candidates' blocks lie apart), at the file's last
// record, where the cache holds a record newer than its image in the file (about a window's width
// in), and where another process deletes a record the window has read (while the walk gives way).
// The walk runs quietly, between yields that only count, and giving way at its progress.
TEST_F(QueryFormulasTest, AFormulaReadAheadGivesEveryRecordItsOwnImageAtTheWindowsEdges) {
    ReadFormulasInPlace();
    // Each record holds its own number; the fixture's first ones are left out.
    for (int32_t i = 0; i < 3300; ++i) AddPackedRecord(TableSlotCount(kT));
    const int32_t last = TableSlotCount(kT) - 1;
    std::vector<int32_t> candidates;
    for (int32_t r = 6; r < last; r += 3) candidates.push_back(r);
    candidates.push_back(last);
    const std::vector<int32_t> newer = {candidates[500], candidates[1023], candidates[1024], candidates[1025]};
    // Odd values: a deleted slot's empty record is not one.
    const Handle formula = Formula("([T]L%2)=1");
    struct Case {
        bool quietly;
        std::vector<int32_t> deleted;  // by another process at the walk's 10th and 700th record
    };
    const Case cases[] = {{true, {}}, {false, {candidates[40], candidates[760]}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.quietly);
        ForgetCachedRecords();
        // In the cache with the other parity than the file's image.
        for (const int32_t r : newer) ASSERT_TRUE(CacheChangedImage(r, r + 1));
        const Handle set = EmptyCandidateSet();
        ASSERT_NE(set, 0u);
        for (const int32_t r : candidates) SetBit(mac::HandleData(set), r);
        std::vector<int32_t> wanted;
        for (const int32_t r : candidates) {
            const bool isNewer = std::find(newer.begin(), newer.end(), r) != newer.end();
            const bool gone = std::find(c.deleted.begin(), c.deleted.end(), r) != c.deleted.end();
            if (!gone && (isNewer ? r + 1 : r) % 2 == 1) wanted.push_back(r);
        }
        std::unique_ptr<GivingWay> givingWay;
        if (!c.quietly) givingWay = std::make_unique<GivingWay>(10, 700);
        ProcessHarness harness;
        std::vector<int32_t> found, cached;
        bool done = false;
        harness.Launch(
            [&] {
                CurrentQueryOptions().destination = kQueryToSelection;
                CurrentQueryOptions().noProgress = c.quietly;
                if (c.quietly) *kernel_cells::yield.yieldsBeforeClock = 1u << 20;
                QueryByFormula(kT, set, 0, formula);
                *kernel_cells::yield.yieldsBeforeClock = 0;
                CurrentQueryOptions().noProgress = true;
                found = Selected();
                UnloadCurrentRecord(kT);
                cached = CachedRecords();
                done = true;
            },
            "query", 1 << 20);
        if (!c.quietly)
            harness.Launch(
                [&] {
                    CurrentQueryOptions().noProgress = true;
                    GivingWay::WaitToChangeAt(10);
                    EXPECT_TRUE(lang::DeleteRecordOfTable(kT, c.deleted[0], false, false));
                    GivingWay::ChangedAt(10);
                    GivingWay::WaitToChangeAt(700);
                    EXPECT_TRUE(lang::DeleteRecordOfTable(kT, c.deleted[1], false, false));
                    GivingWay::ChangedAt(700);
                },
                "delete", 1 << 20);
        ASSERT_TRUE(harness.RunUntil([&] { return done; }, 20000));
        givingWay.reset();
        EXPECT_EQ(found, wanted);
        // Only the newer ones are cached, and the last record, which stands opened as a load leaves it:
        // none was loaded on its own.
        std::vector<int32_t> kept = newer;
        kept.push_back(last);
        EXPECT_EQ(cached, kept);
        DisposeRecordBlock(set);
    }
}

// A query by criteria tests the records the cache does not hold from images read in batches of
// records placed ahead; a record another process changes or deletes after it was placed (the scan
// gives way at its progress, once in its first placing and once in a placing again) is tested as
// it is now: a changed one with its new value, a deleted one not at all.
TEST_F(QueryFormulasTest, ACriteriaScanSeesRecordsChangedOrDeletedMeanwhile) {
    for (int32_t i = 0; i < 6; ++i) AddPackedRecord(10 * i);
    // The scan gives way after its 7th and its 8th record and waits for the change of each.
    GivingWay givingWay(7, 8);
    ProcessHarness harness;
    const Handle change = Formula("[T]L:=5");
    std::vector<int32_t> found;
    bool done = false;
    harness.Launch(
        [&] {
            CurrentQueryOptions().noProgress = false;
            found = SelectLongBelow(35);
            done = true;
        },
        "query", 1 << 20);
    harness.Launch(
        [&] {
            const auto setToFive = [&](int32_t record) {
                ResizeSelection(kT, 1);
                SetSelectedRecordNumber(0, kT, record);
                ApplyFormulaToSelection(kT, change);
                UnloadCurrentRecord(kT);
            };
            CurrentQueryOptions().noProgress = true;
            GivingWay::WaitToChangeAt(7);
            EXPECT_TRUE(lang::DeleteRecordOfTable(kT, 7, false, false));
            GivingWay::ChangedAt(7);
            GivingWay::WaitToChangeAt(8);
            EXPECT_TRUE(lang::DeleteRecordOfTable(kT, 9, false, false));
            setToFive(10);
            GivingWay::ChangedAt(8);
        },
        "change", 1 << 20);
    ASSERT_TRUE(harness.RunUntil([&] { return done; }, 5000));
    SetProgressHooks({});
    EXPECT_EQ(found, (std::vector<int32_t>{0, 1, 2, 3, 6, 8, 10}));
}

// A query by criteria over more records than it places at once, the file in record order for
// the first ones and against it for the rest, tests each record once as it stands: every third
// changed since it was written (its newer image in the cache, not yet flushed) from the cache,
// the others from the file.
TEST_F(QueryFormulasTest, ACriteriaScanOverManyRecordsTestsEachOnceAsItStands) {
    constexpr int32_t kInOrder = 1300, kReversed = 1300;
    for (int32_t i = 0; i < kInOrder; ++i) AddPackedRecord(TableSlotCount(kT));
    AddPackedRecordsReversed(kReversed);
    const int32_t count = TableSlotCount(kT);
    std::vector<int32_t> wanted;
    for (int32_t r = 0; r < count; ++r) {
        const int32_t value = r < 6 ? 10 * r : r % 3 == 0 ? r + 100000 : r;
        if (value < 2000) wanted.push_back(r);
        if (r < 6 || r % 3 != 0) continue;
        ASSERT_TRUE(CacheChangedImage(r, value));
    }
    ProcessHarness harness;
    std::vector<int32_t> found;
    bool done = false;
    harness.Launch(
        [&] {
            CurrentQueryOptions().noProgress = true;
            found = SelectLongBelow(2000);
            done = true;
        },
        "query", 1 << 20);
    ASSERT_TRUE(harness.RunUntil([&] { return done; }, 20000));
    EXPECT_EQ(found, wanted);
}

// A scan over more records than a window and a read buffer hold, with some records cached as
// they are on file, some only on file, some changed in the cache and not yet flushed and some
// deleted, finds each record as it stands, whether a formula reads the records in place, a
// formula loads each one, or a query by criteria tests their images.
TEST_F(QueryFormulasTest, AScanOfRecordsCachedOnFileChangedAndDeletedFindsEachAsItStands) {
    constexpr int32_t kAdded = 2600, kLimit = 2000;
    for (int32_t i = 0; i < kAdded; ++i) AddPackedRecord(TableSlotCount(kT));
    ForgetCachedRecords();
    enum Kind { kChanged, kCachedAsOnFile, kDeleted, kOnFile };
    const auto kindOf = [](int32_t r) {
        // The records the fixture made stay as they are, on file.
        if (r < 6) return kOnFile;
        switch (r % 6) {
            case 0: return kChanged;
            case 1: return kCachedAsOnFile;
            case 2: return kDeleted;
            default: return r % 11 == 0 ? kCachedAsOnFile : kOnFile;
        }
    };
    // A change moves a record across the limit: from below to above it, or from above to below.
    const auto changedValue = [](int32_t r) { return r < kLimit ? r + 100000 : r - 1000; };
    std::vector<int32_t> wanted;
    for (int32_t r = 0; r < TableSlotCount(kT); ++r) {
        const Kind kind = kindOf(r);
        const int32_t value = r < 6 ? 10 * r : kind == kChanged ? changedValue(r) : r;
        if (kind != kDeleted && value < kLimit) wanted.push_back(r);
        if (kind == kCachedAsOnFile) {
            int32_t size = 0;
            ASSERT_TRUE(W::CacheImage(r, PackedImage(r), GetRecordAddress(r, kT, &size)));
        } else if (kind == kChanged) {
            ASSERT_TRUE(CacheChangedImage(r, value));
        }
    }
    ProcessHarness harness;
    bool deleted = false;
    harness.Launch(
        [&] {
            for (int32_t r = 0; r < TableSlotCount(kT); ++r)
                if (kindOf(r) == kDeleted) {
                    EXPECT_TRUE(lang::DeleteRecordOfTable(kT, r, false, false));
                }
            deleted = true;
        },
        "delete", 1 << 20);
    ASSERT_TRUE(harness.RunUntil([&] { return deleted; }, 20000));
    const Handle formula = Formula("[T]L<" + std::to_string(kLimit));
    enum Way { kFormulaInPlace, kFormulaLoading, kCriteria };
    for (const Way way : {kFormulaInPlace, kFormulaLoading, kCriteria}) {
        SCOPED_TRACE(int(way));
        QueryHooks hooks = GetQueryHooks();
        hooks.formulaReadsInPlace = way == kFormulaInPlace ? shell::FormulaReadsInPlace : nullptr;
        SetQueryHooks(hooks);
        std::vector<int32_t> found;
        bool done = false;
        harness.Launch(
            [&] {
                CurrentQueryOptions().noProgress = true;
                if (way == kCriteria) {
                    found = SelectLongBelow(kLimit);
                } else {
                    found = SelectByFormula(formula);
                }
                done = true;
            },
            "query", 1 << 20);
        ASSERT_TRUE(harness.RunUntil([&] { return done; }, 20000));
        EXPECT_EQ(found, wanted);
    }
}

// A record another process deletes ahead of a query's walk (at the walk's 10th and 300th record) is
// not selected, though the query is true for an empty record: a formula read in place, a formula
// that loads each record, and a query by criteria each answer as a query begun after the deletion.
TEST_F(QueryFormulasTest, ARecordDeletedAheadOfTheWalkIsNotSelectedAsAnEmptyRecord) {
    for (int32_t i = 0; i < 2000; ++i) AddPackedRecord(TableSlotCount(kT));
    // True for an empty record's value, 0.
    const Handle formula = Formula("([T]L%2)=0");
    // A formula read in place over a set of candidates: every third record.
    enum Way { kFormulaInPlace, kFormulaInPlaceOfCandidates, kFormulaLoading, kCriteria };
    std::vector<int32_t> gone;
    for (const Way way : {kFormulaInPlace, kFormulaInPlaceOfCandidates, kFormulaLoading, kCriteria}) {
        SCOPED_TRACE(int(way));
        QueryHooks hooks = GetQueryHooks();
        hooks.formulaReadsInPlace = way == kFormulaLoading ? nullptr : shell::FormulaReadsInPlace;
        SetQueryHooks(hooks);
        ForgetCachedRecords();
        const bool ofCandidates = way == kFormulaInPlaceOfCandidates;
        const auto candidate = [&](int32_t r) { return !ofCandidates || (r >= 6 && r % 3 == 0); };
        // Even, and candidates too.
        const std::vector<int32_t> deleted = {102 + 6 * int32_t(way), 1500 + 6 * int32_t(way)};
        gone.insert(gone.end(), deleted.begin(), deleted.end());
        std::vector<int32_t> wanted;
        for (int32_t r = 0; r < TableSlotCount(kT); ++r) {
            const int32_t value = r < 6 ? 10 * r : r;
            const bool selects = way == kCriteria ? value < 1 : value % 2 == 0;
            if (selects && candidate(r) && std::find(gone.begin(), gone.end(), r) == gone.end()) wanted.push_back(r);
        }
        const Handle set = ofCandidates ? EmptyCandidateSet() : 0;
        for (int32_t r = 0; set != 0 && r < TableSlotCount(kT); ++r)
            if (candidate(r)) SetBit(mac::HandleData(set), r);
        GivingWay givingWay(10, 300);
        ProcessHarness harness;
        std::vector<int32_t> found;
        bool done = false;
        harness.Launch(
            [&] {
                CurrentQueryOptions().noProgress = false;
                if (way == kCriteria) {
                    found = SelectLongBelow(1);
                } else {
                    QueryByFormula(kT, set, 0, formula);
                    EXPECT_EQ(StatusWord(), 1);
                    found = Selected();
                }
                CurrentQueryOptions().noProgress = true;
                // No deleted record is left current.
                const TableSelectionEntry* e = ExistingTableEntry(kT);
                EXPECT_TRUE(e == nullptr || !e->loaded ||
                            std::find(gone.begin(), gone.end(), e->currentRecord) == gone.end());
                done = true;
            },
            "query", 1 << 20);
        harness.Launch(
            [&] {
                CurrentQueryOptions().noProgress = true;
                GivingWay::WaitToChangeAt(10);
                EXPECT_TRUE(lang::DeleteRecordOfTable(kT, deleted[0], false, false));
                GivingWay::ChangedAt(10);
                GivingWay::WaitToChangeAt(300);
                EXPECT_TRUE(lang::DeleteRecordOfTable(kT, deleted[1], false, false));
                GivingWay::ChangedAt(300);
            },
            "delete", 1 << 20);
        ASSERT_TRUE(harness.RunUntil([&] { return done; }, 20000));
        for (const int32_t r : gone) EXPECT_EQ(std::count(found.begin(), found.end(), r), 0) << r;
        EXPECT_EQ(found, wanted);
        if (set != 0) DisposeRecordBlock(set);
    }
}

}  // namespace query_formulas_test
