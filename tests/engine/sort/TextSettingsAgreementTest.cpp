// Records of short texts (ASCII signs against letters, mixed case, accented
// letters, the en dash, sharp s) under each comparison setting the program
// runs with: the language manager as start-up installs it, none, and a
// database's own sort tables. Features that answer from an index and the
// same features answering without one must agree: sorts, distinct values,
// the unique-value look-up.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "engine/core/TextComparison.h"
#include "engine/index/IndexOrder.h"
#include "engine/index/IndexSearch.h"
#include "engine/index/IndexTrees.h"
#include "engine/query/DistinctValues.h"
#include "engine/query/Queries.h"
#include "engine/query/QueryIndexPhase.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/selection/Selections.h"
#include "engine/sort/SortSelections.h"
#include "tests/support/IndexedTableWorld.h"
#include "toolbox/intl/VIntlMgr.h"
#include "toolbox/intl/registry/VIntlRegistry.h"

namespace text_settings_agreement_test {

constexpr int16_t kT = IndexedTableWorld::kTable;
constexpr int16_t kName = IndexedTableWorld::kAlphaField;
constexpr int16_t kReal = IndexedTableWorld::kRealField;
using W = IndexedTableWorld;

std::vector<uint8_t> Pascal(const std::string& t) {
    std::vector<uint8_t> p(1, uint8_t(t.size()));
    p.insert(p.end(), t.begin(), t.end());
    return p;
}

// Each setting in turn; the manager is made as start-up makes it.
class TextSettingsAgreementTest : public ::testing::Test {
protected:
    static constexpr const char* kSettings[] = {"with the manager", "without it", "own tables"};

    void SetUp() override {
        fBefore = GetDefaultIntlMgr();
        fMadeRegistry = GetIntlRegistry() == nullptr;
        // The manager start-up makes, whatever another test left as the default.
        SetDefaultIntlMgr(nullptr);
        fManager = CreateIntlRegistry(1033);
        ASSERT_NE(fManager, nullptr);
        fSaved = TextComparisonState();
    }
    void TearDown() override {
        TextComparisonState() = fSaved;
        SetDefaultIntlMgr(fManager);
        if (fMadeRegistry) DisposeIntlRegistry();
        SetDefaultIntlMgr(fBefore);
    }
    void Take(const std::string& how) {
        TextComparisonState() = fSaved;
        SetDefaultIntlMgr(how == "with the manager" ? fManager : nullptr);
        if (how == "own tables") {
            // A table of a database's own, shaped as the default ones (each
            // character's form, and the characters' ranks with each form's
            // characters together) but unlike the platform's order: the
            // forms fold case, the ranks go by the forms' codes reversed.
            TextComparisonSettings& s = TextComparisonState();
            std::vector<uint8_t> order;
            for (int c = 0; c < 256; ++c) {
                s.customPrimary[c] = uint8_t((c >= 'a' && c <= 'z') ? c - 32 : c);
                order.push_back(uint8_t(c));
            }
            std::stable_sort(order.begin(), order.end(),
                             [&](uint8_t x, uint8_t y) { return s.customPrimary[x] > s.customPrimary[y]; });
            for (size_t i = 0; i < order.size(); ++i) s.customSecondary[order[i]] = uint8_t(i);
            s.customSortTables = true;
        }
    }

    // The texts every setting is tried on: each character of the alphabet
    // alone, and random short texts of it.
    static std::vector<std::string> Texts() {
        const std::string alphabet = "!-[_0AaZze E\x8E\x83\xA7\xAE\xBE\xD0\x80\x8As";
        std::vector<std::string> texts = {"", "ss", "SS", "ae", "AE", "e-", "e\xD0"};
        for (char c : alphabet) texts.push_back(std::string(1, c));
        std::mt19937 random(60);
        for (int i = 0; i < 1500; ++i) {
            std::string t;
            for (size_t n = 1 + random() % 3; n > 0; --n) t.push_back(alphabet[random() % alphabet.size()]);
            texts.push_back(t);
        }
        return texts;
    }

    static std::vector<int32_t> Sorted(bool ascending, int32_t threshold) {
        W::World().runtime.selectionValues[0] = threshold;
        W::SelectAll();
        TableSelectionEntry* e = TableEntryOf(kT);
        if (e->sortList) mac::DisposeHandle(e->sortList);
        const SortCriterion c{uint8_t(ascending ? 1 : 0), 1, kName, 0};
        e->sortList = mac::NewHandleClear(int32_t(sizeof c));
        std::memcpy(mac::HandleData(e->sortList), &c, sizeof c);
        e->sortStale = 0;
        e->sortCount = 1;
        EXPECT_TRUE(SortSelection(kT, false));
        std::vector<int32_t> out;
        for (int32_t p = 0, n = TableEntryOf(kT)->recordCount; p < n; ++p) out.push_back(GetSelectedRecordNumber(p, kT));
        mac::DisposeHandle(e->sortList);
        e->sortList = 0;
        return out;
    }

    static std::vector<std::string> Distinct() {
        W::SelectAll();
        std::vector<IndexKeyRecord> keys;
        EXPECT_EQ(DistinctSelectionValues(kT, kName, &keys), 0);
        std::vector<std::string> out;
        for (const IndexKeyRecord& k : keys) out.emplace_back(reinterpret_cast<const char*>(k.alpha + 1), k.alpha[0]);
        return out;
    }

    // Record r's real: 0.3 and 0.1 + 0.2 among values 0.4e-6 apart.
    static double Real(size_t r) { return r == 0 ? 0.3 : r == 1 ? 0.1 + 0.2 : 0.3 + double(r % 50) * 0.4e-6; }

    static IndexKeyRecord Key(const std::string& t) {
        IndexKeyRecord k;
        k.type = 0;
        k.alpha[0] = uint8_t(t.size());
        std::memcpy(k.alpha + 1, t.data(), t.size());
        return k;
    }

    void ExpectSortsAgree(const std::vector<std::string>& settings);
    void ExpectQueriesAgree(const std::vector<std::string>& settings);
    void ExpectLookUpsAgree(const std::vector<std::string>& settings);

    VIntlMgr* fBefore = nullptr;
    VIntlMgr* fManager = nullptr;
    bool fMadeRegistry = false;
    TextComparisonSettings fSaved;
};

// The index walk and the sort core give the same records in the same
// order, ascending and descending, and that order is the comparison's;
// the first or last records of the index are the sort's first.
void TextSettingsAgreementTest::ExpectSortsAgree(const std::vector<std::string>& settings) {
    constexpr int32_t kCore = 100000;  // above every share: the sort core
    const std::vector<std::string> texts = Texts();
    for (const std::string& how : settings) {
        SCOPED_TRACE(how);
        Take(how);
        StartSorting();
        {
            W world;
            world.IndexField(kName);
            for (const std::string& t : texts) world.Add(0, 0, 0, t);
            for (bool ascending : {true, false}) {
                SCOPED_TRACE(ascending ? "ascending" : "descending");
                const std::vector<int32_t> byCore = Sorted(ascending, kCore);
                EXPECT_EQ(Sorted(ascending, 0), byCore);
                // The first records of the index are the sort's first.
                for (const int32_t n : {1, 7, 100, 900}) {
                    ASSERT_TRUE(ScanIndex(ascending ? kT : int16_t(-kT), kName, n));
                    std::vector<int32_t> scanned;
                    for (int32_t p = 0; p < TableEntryOf(kT)->recordCount; ++p)
                        scanned.push_back(GetSelectedRecordNumber(p, kT));
                    std::vector<int32_t> first(byCore.begin(), byCore.begin() + n);
                    std::sort(scanned.begin(), scanned.end());
                    std::sort(first.begin(), first.end());
                    EXPECT_EQ(scanned, first) << n;
                }
                for (size_t i = 1; i < byCore.size(); ++i) {
                    const std::vector<uint8_t> a = Pascal(texts[size_t(byCore[i - 1])]),
                                               b = Pascal(texts[size_t(byCore[i])]);
                    EXPECT_NE(ComparePStringsIntl(a.data(), b.data(), false), ascending ? kTextAfter : kTextBefore)
                        << texts[size_t(byCore[i - 1])] << " / " << texts[size_t(byCore[i])];
                }
            }
        }
        ResetSorting();
    }
}

TEST_F(TextSettingsAgreementTest, IndexedAndSequentialSortsAgree) {
    ExpectSortsAgree({std::begin(kSettings), std::end(kSettings)});
}

// A dialect forced at start-up brings its own manager: a double-byte one
// reads a lead byte without its trail as nothing, and the comparison's own
// steps must read it so too, lest texts order in a circle ("0", "0" and a
// lead byte, the lead byte and "0").
TEST_F(TextSettingsAgreementTest, SortsAgreeUnderADoubleByteDialectsManager) {
    if (!fMadeRegistry) GTEST_SKIP() << "the registry of another dialect is in place";
    SetDefaultIntlMgr(fManager);
    DisposeIntlRegistry();
    SetDefaultIntlMgr(nullptr);
    fManager = CreateIntlRegistry(1041);
    ASSERT_NE(fManager, nullptr);
    ExpectSortsAgree({"with the manager"});
}

// The distinct values walked from the index are those read record by
// record, and the unique-value look-up finds another holder of a text
// exactly when some other record's text is equal to it by the index's
// own equality.
TEST_F(TextSettingsAgreementTest, DistinctValuesAndUniqueLookUpAgreeWithAndWithoutTheIndex) {
    const std::vector<std::string> texts = Texts();
    for (const char* how : kSettings) {
        SCOPED_TRACE(how);
        Take(how);
        W world;
        const int16_t index = world.IndexField(kName);
        for (const std::string& t : texts) world.Add(0, 0, 0, t);
        const std::vector<std::string> walked = Distinct();
        FieldDefinition d = W::Field(kName);
        const FieldDefinition indexed = d;
        d.attributes &= uint16_t(~kFieldIndexed);
        d.indexNumber = 0;
        W::PutField(kName, d);
        const std::vector<std::string> read = Distinct();
        W::PutField(kName, indexed);
        EXPECT_EQ(walked, read);
        W::Access(index, [&] {
            for (size_t r = 0; r < texts.size(); ++r) {
                const IndexKeyRecord key = Key(texts[r]);
                bool other = false;
                for (size_t o = 0; o < texts.size() && !other; ++o)
                    other = o != r && CompareIndexKey(key, Key(texts[o]), -1, true) == kTextsEqual;
                const int32_t holder = FindOtherKeyHolder(key, int32_t(r));
                EXPECT_EQ(holder >= 0, other) << r << " \"" << texts[r] << "\" held by " << holder;
                if (holder >= 0) {
                    EXPECT_EQ(CompareIndexKey(key, Key(texts[size_t(holder)]), -1, true), kTextsEqual);
                }
            }
        });
    }
}

// A query line on the text field finds the same records through the
// field's index as by reading every record, for bounds of every kind of
// character and each operator, a prefix among them, under each setting
// named; and so does a line on a real field, its values within the
// tolerance of equality of one another.
void TextSettingsAgreementTest::ExpectQueriesAgree(const std::vector<std::string>& settings) {
    const std::vector<std::string> texts = Texts();
    const std::string bounds[] = {"", "!", "-", "[", "_", "0", "A", "a", "Z", "e", "\x8E", "\x83", "\xA7", "ss",
                                  "\xAE", "ae", "\xD0", "e-", "\x80", "a@", "_@", "\x8E@", "\xD0@", "!-"};
    // One line on field, its value's bytes as the line holds them.
    auto query = [&](int16_t field, uint8_t type, uint8_t op, const void* value, size_t size) {
        QueryLine line{};
        line.field = field;
        line.type = type;
        line.op = op;
        line.connector = kQueryFirst;
        std::memcpy(line.value, value, size);
        Handle lines = mac::NewHandleClear(int32_t(sizeof line));
        Handle paths = mac::NewHandleClear(int32_t(sizeof(SubfieldPath)));
        std::memcpy(mac::HandleData(lines), &line, sizeof line);
        int16_t count = 1;
        RunQuery(kT, false, &lines, &paths, &count, 0, 0);
        std::vector<int32_t> found;
        const TableSelectionEntry* e = TableEntryOf(kT);
        for (int32_t p = 0; e && p < e->recordCount; ++p) found.push_back(GetSelectedRecordNumber(p, kT));
        std::sort(found.begin(), found.end());
        mac::DisposeHandle(lines);
        mac::DisposeHandle(paths);
        return found;
    };
    for (const std::string& how : settings) {
        SCOPED_TRACE(how);
        Take(how);
        StartRecordTables();
        ResetQueryIndexPhase();
        ResetQueries();
        CurrentQueryOptions().noProgress = true;
        {
            W world;
            world.IndexField(kName);
            world.IndexField(kReal);
            // Reals a little less apart than the tolerance of equality, so
            // that the equal ones of a value run on beyond it both ways.
            for (size_t r = 0; r < texts.size(); ++r) world.Add(0, Real(r), 0, texts[r]);
            // Each line by the index and by reading the records.
            const auto agree = [&](int16_t field, uint8_t type, const void* value, size_t size, const std::string& what) {
                const FieldDefinition indexed = W::Field(field);
                FieldDefinition plain = indexed;
                plain.attributes &= uint16_t(~kFieldIndexed);
                plain.indexNumber = 0;
                for (uint8_t op = kQueryEqual; op <= kQueryLessOrEqual; ++op) {
                    const std::vector<int32_t> byIndex = query(field, type, op, value, size);
                    W::PutField(field, plain);
                    EXPECT_EQ(byIndex, query(field, type, op, value, size)) << int(op) << " " << what;
                    W::PutField(field, indexed);
                }
            };
            for (const std::string& b : bounds) {
                const std::vector<uint8_t> p = Pascal(b);
                agree(kName, 0, p.data(), p.size(), "\"" + b + "\"");
            }
            for (const double v : {Real(5), Real(5) + 0.5e-6, Real(5) + 1e-6, Real(40) - 1e-6, 0.1 + 0.2, 0.3})
                agree(kReal, 1, &v, sizeof v, std::to_string(v));
        }
        ResetQueryIndexPhase();
        ResetQueries();
    }
}

TEST_F(TextSettingsAgreementTest, QueriesFindTheSameRecordsWithAndWithoutTheIndex) {
    ExpectQueriesAgree({"without it", "own tables"});
}

// The look-up of one record by its field's index (what Find in field asks)
// answers a record whose text a query's equality calls equal to the key,
// or none exactly when no record's text is, under each setting named.
void TextSettingsAgreementTest::ExpectLookUpsAgree(const std::vector<std::string>& settings) {
    std::vector<std::string> texts = Texts();
    std::vector<std::string> keys = texts;
    for (const char* k : {"zz", "\xD0\xD0\xD0\xD0", "a@", "_@", "@", "\x8E@", "-\xA7", "ss"}) keys.push_back(k);
    const auto equal = [](const std::string& text, const std::string& key) {
        return CompareTexts(reinterpret_cast<const uint8_t*>(text.data()), reinterpret_cast<const uint8_t*>(key.data()),
                            int16_t(text.size()), int16_t(key.size()), true) == kTextsEqual;
    };
    for (const std::string& how : settings) {
        SCOPED_TRACE(how);
        Take(how);
        W world;
        const int16_t index = world.IndexField(kName);
        for (size_t r = 0; r < texts.size(); r += 2) world.Add(0, 0, 0, texts[r]);
        W::Access(index, [&] {
            for (const std::string& k : keys) {
                SearchValue value = ScalarSearchValue(Key(k));
                const int32_t found = SearchFieldIndex(&value, kT, false);
                bool any = false;
                for (size_t r = 0; r < texts.size() && !any; r += 2) any = equal(texts[r], k);
                EXPECT_EQ(found >= 0, any) << "\"" << k << "\" found " << found;
                if (found >= 0) {
                    EXPECT_TRUE(equal(texts[size_t(found) * 2], k)) << "\"" << k << "\" found " << found;
                }
            }
        });
    }
}

TEST_F(TextSettingsAgreementTest, AnIndexLookUpFindsWhatAQueryCallsEqual) {
    ExpectLookUpsAgree({"without it", "own tables"});
}

// Under the manager the index's finds compare in the order its tree is
// built in.
TEST_F(TextSettingsAgreementTest, QueriesUnderTheManagerFindTheSameRecordsWithAndWithoutTheIndex) {
    ExpectQueriesAgree({"with the manager"});
}
TEST_F(TextSettingsAgreementTest, AnIndexLookUpUnderTheManagerFindsWhatAQueryCallsEqual) {
    ExpectLookUpsAgree({"with the manager"});
}

}  // namespace text_settings_agreement_test
