// The sort core: orders the records of a table's selection by levels of
// fields (of the table or of a related one) and formulas. Each level's
// values are read once per record, in data-file order where the records
// are read straight from the file, and kept in a compact cache; records
// equal on every level end in increasing record order for a one-level
// ascending sort and in decreasing order otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/cache/CacheLentArrays.h"
#include "engine/index/IndexPages.h"
#include "engine/query/AutomaticRelations.h"

#pragma pack(push, 1)
struct SortCriterion {
    uint8_t ascending;
    uint8_t isField;
    int16_t field;
    int16_t table;  // 0: the sorted table
};
#pragma pack(pop)
static_assert(sizeof(SortCriterion) == 6);
static_assert(offsetof(SortCriterion, field) == 2);
static_assert(offsetof(SortCriterion, table) == 4);

// Formulas of formula levels, installed from above. evaluate answers false
// when the formula raised an error (the sort stops); a value of type 5
// compares equal to everything.
struct SortFormulaHooks {
    bool (*evaluate)(int16_t table, const SortCriterion& criterion, IndexKeyRecord* value) = nullptr;
};
void SetSortFormulaHooks(const SortFormulaHooks& hooks);
const SortFormulaHooks& GetSortFormulaHooks();
bool SortFormulasAvailable();

// The remaining stack the sort asks (by default the running fiber's).
void SetSortStackProbe(int32_t (*probe)());

// The values of one level, one per position of the records.
struct SortLevelValues {
    SortLevelValues() = default;
    // Its large arrays lent from the cache zone when lending (see SortContext).
    explicit SortLevelValues(bool lending)
        : integers(CacheLentAllocator<int64_t>(lending)), textIds(CacheLentAllocator<uint32_t>(lending)) {}
    enum class Kind : uint8_t { integer, real, alpha, mixed } kind = Kind::integer;
    uint8_t fieldType = 0;
    int32_t width = 0;  // alpha slots
    CacheLentVector<int64_t> integers;
    std::vector<double> reals;
    // Texts in slots of width bytes (a length byte, the characters, zeros).
    // A field holds few distinct texts as a rule: while textIds is filled,
    // alpha holds each distinct text once (slot 0 the empty one) and
    // position p's is slot textIds[p]; else slot p is position p's.
    std::vector<uint8_t> alpha;
    CacheLentVector<uint32_t> textIds;
    std::vector<IndexKeyRecord> mixed;
    // The value at position p as an index key of keyType.
    IndexKeyRecord KeyAt(size_t p, uint8_t keyType) const;
    // Position p's text slot, and its text stored (length bytes at text).
    const uint8_t* TextAt(size_t p) const {
        return alpha.data() + size_t(textIds.empty() ? p : textIds[p]) * size_t(width);
    }
    void StoreText(size_t p, const uint8_t* text, int32_t length);
    // Ready for n texts, kept once each; the distinct ones' table is let go.
    void PrepareTexts(size_t n);
    void EndTextGathering() { std::vector<uint32_t>().swap(fTextTable); }

  private:
    void InternText(size_t p, const uint8_t* slot);
    void StoreTextsInPositions();
    std::vector<uint32_t> fTextTable;  // open-addressed ids of the distinct texts
    size_t fTextStores = 0;
};

struct SortContext {
    int16_t table = 0;
    std::vector<SortCriterion> criteria;
    bool relateOne = false;
    bool relateMany = false;
    // Index building: the first level's values are handed back besides
    // the sorted records.
    bool keysWanted = false;
    // Texts handed back stay where they were gathered rather than moved
    // into the sorted order: sorted position i's is keys' text keyOrder[i].
    bool textKeysInPlace = false;
    // Made lending (an index build's sort), the records' array has the
    // sort's large arrays lent from the cache zone (see CacheLentArrays.h).
    CacheLentVector<int32_t> records;
    SortLevelValues keys;
    CacheLentVector<uint32_t> keyOrder;
    bool LendsArrays() const { return records.get_allocator().Lending(); }
    int32_t progressCounter = 1;
    int32_t progressMaximum = 0;
    // The process's relation set as it was before the sort narrowed it.
    RelationSet savedRelations;
};

// round(n x log2(n + 1)) + 1.
int32_t SortProgressMaximum(int32_t n);
// Sorts the table's selection (reordered in place) by the context's
// criteria; false on a stop (stop flag, short stack -9996, formula error),
// the selection then keeps its order.
bool RunSort(SortContext& context);
// The same order given to the context's records as they stand; the
// selection is neither read nor written. False on a stop, the records then
// keep their order.
bool SortRecordList(SortContext& context);
