// The sort core (see SortCore.h). Values are gathered first, then the
// positions are ordered by a comparison that is a total order (levels,
// then the record number), so the result does not depend on the sort's
// own steps.
#include "engine/sort/SortCore.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

#include "engine/core/TextComparison.h"
#include "engine/process/ProcessTable.h"
#include "engine/query/RecordScan.h"
#include "engine/records/CurrentRecord.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"
#include "engine/selection/EngineStop.h"
#include "engine/selection/Selections.h"

namespace {

struct SortCoreGlobals {
    SortFormulaHooks formulas;
    int32_t (*stackProbe)() = nullptr;
};

SortCoreGlobals& CoreGlobals() {
    static SortCoreGlobals globals;
    return globals;
}

constexpr int32_t kSortStackMinimum = 4000;
constexpr uint8_t kNoSortValue = 5;

bool StackShort() {
    const int32_t free = CoreGlobals().stackProbe ? CoreGlobals().stackProbe() : GetFreeStackSpace();
    if (free >= kSortStackMinimum) return false;
    RaiseEngineStop();
    SetStatusWord(0);
    SetPendingErrorWord(kStackFullError);
    return true;
}

int16_t LevelTable(const SortContext& c, const SortCriterion& k) { return k.table == 0 ? c.table : k.table; }

// The level's storage by the field's type (formulas: mixed values).
void PrepareLevel(SortLevelValues& v, const SortContext& c, const SortCriterion& k, size_t n) {
    v = SortLevelValues{};
    if (!k.isField) {
        v.kind = SortLevelValues::Kind::mixed;
        v.mixed.resize(n);
        return;
    }
    FieldDefinition d{};
    LoadRecordFieldDefinition(StateTableDefinitions(LevelTable(c, k)), k.field, &d);
    v.fieldType = d.type;
    switch (FieldType(d.type)) {
        case FieldType::alpha:
        case FieldType::text:
            v.kind = SortLevelValues::Kind::alpha;
            v.width = d.type == uint8_t(FieldType::alpha) ? std::clamp((d.alphaLength + 2) & ~1, 2, 82) : 82;
            if (d.type == uint8_t(FieldType::alpha) && d.alphaLength <= 0) v.width = 82;
            v.alpha.assign(n * size_t(v.width), 0);
            break;
        case FieldType::real:
            v.kind = SortLevelValues::Kind::real;
            v.reals.assign(n, 0);
            break;
        default:
            v.kind = SortLevelValues::Kind::integer;
            v.integers.assign(n, 0);
            break;
    }
}

void StoreFieldValue(SortLevelValues& v, size_t p, const FieldValue& f) {
    switch (v.kind) {
        case SortLevelValues::Kind::alpha: {
            uint8_t* slot = v.alpha.data() + p * size_t(v.width);
            const uint8_t* text = f.alpha;
            const int32_t n = std::min<int32_t>(text[0], v.width - 1);
            slot[0] = uint8_t(n);
            std::memcpy(slot + 1, text + 1, size_t(n));
            break;
        }
        case SortLevelValues::Kind::real: v.reals[p] = f.real; break;
        case SortLevelValues::Kind::integer:
            switch (FieldType(v.fieldType)) {
                case FieldType::date:
                    v.integers[p] = (int64_t(f.date.year) * 100 + f.date.month) * 100 + f.date.day;
                    break;
                case FieldType::boolean:
                case FieldType::integer: v.integers[p] = f.word; break;
                case FieldType::number8: v.integers[p] = f.number8; break;
                default: v.integers[p] = f.number; break;
            }
            break;
        case SortLevelValues::Kind::mixed: break;
    }
}

// A text field's first 80 characters as the alpha value.
void TextAsAlpha(Handle definitions, Handle buffer, int16_t field, FieldValue* v) {
    GetRecordFieldValue(definitions, buffer, field, v);
    if (v->handle != 0 && v->length > 0) {
        const int32_t n = std::min<int32_t>(v->length, 80);
        v->alpha[0] = uint8_t(n);
        std::memcpy(v->alpha + 1, mac::HandleData(v->handle), size_t(n));
    }
}

// Levels on fields of the sorted table read from each record's buffer, in
// data-file order; the other levels through the record made current.
bool GatherValues(SortContext& c, std::vector<SortLevelValues>& levels) {
    const size_t n = c.records.size();
    const Handle definitions = StateTableDefinitions(c.table);
    bool needsCurrent = false;
    for (const SortCriterion& k : c.criteria) needsCurrent = needsCurrent || !k.isField || LevelTable(c, k) != c.table;
    std::vector<int32_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    if (!needsCurrent && !InTransaction()) {
        std::vector<int32_t> byAddress = c.records;
        std::vector<int32_t> permutation;
        SortRecordsByAddress(c.table, byAddress.data(), int32_t(n), &permutation);
        order = permutation;
    }
    for (size_t step = 0; step < n; ++step) {
        const size_t p = size_t(order[step]);
        const int32_t record = c.records[p];
        if (UpdateProgress(int32_t(step), int32_t(n))) return false;
        if (!needsCurrent) {
            Handle buffer = 0;
            FetchRecordBuffer(definitions, &buffer, record, c.table, false);
            for (size_t l = 0; l < levels.size(); ++l) {
                FieldValue v;
                if (buffer) TextAsAlpha(definitions, buffer, c.criteria[l].field, &v);
                StoreFieldValue(levels[l], p, v);
            }
            if (buffer) DisposeRecord(definitions, buffer);
            continue;
        }
        LoadRecordAsCurrent(record, c.table, c.relateOne, c.relateMany, 0, 0, 0);
        for (size_t l = 0; l < levels.size(); ++l) {
            const SortCriterion& k = c.criteria[l];
            if (!k.isField) {
                IndexKeyRecord value;
                value.type = kNoSortValue;
                if (!CoreGlobals().formulas.evaluate || !CoreGlobals().formulas.evaluate(c.table, k, &value)) {
                    RaiseEngineStop();
                    return false;
                }
                levels[l].mixed[p] = value;
                continue;
            }
            const int16_t t = LevelTable(c, k);
            const TableSelectionEntry* e = ExistingTableEntry(t);
            FieldValue v;
            if (e && e->recordBuffer) TextAsAlpha(StateTableDefinitions(t), e->recordBuffer, k.field, &v);
            StoreFieldValue(levels[l], p, v);
        }
    }
    return true;
}

template <typename T>
int16_t Order(T a, T b) {
    return a == b ? kTextsEqual : (a > b ? kTextAfter : kTextBefore);
}

int16_t CompareMixed(const IndexKeyRecord& a, const IndexKeyRecord& b) {
    if (a.type == kNoSortValue || b.type == kNoSortValue || a.type != b.type) return kTextsEqual;
    switch (a.type) {
        case 0: return ComparePStringsIntl(a.alpha, b.alpha, false);
        case 1: return Order(a.real, b.real);
        case 4: {
            const int64_t x = (int64_t(a.date[2]) * 100 + a.date[1]) * 100 + a.date[0];
            const int64_t y = (int64_t(b.date[2]) * 100 + b.date[1]) * 100 + b.date[0];
            return Order(x, y);
        }
        default: return Order(a.integer, b.integer);
    }
}

int16_t CompareAt(const SortLevelValues& v, size_t a, size_t b) {
    switch (v.kind) {
        case SortLevelValues::Kind::alpha:
            return ComparePStringsIntl(v.alpha.data() + a * size_t(v.width), v.alpha.data() + b * size_t(v.width),
                                       false);
        case SortLevelValues::Kind::real: return Order(v.reals[a], v.reals[b]);
        case SortLevelValues::Kind::integer: return Order(v.integers[a], v.integers[b]);
        case SortLevelValues::Kind::mixed: return CompareMixed(v.mixed[a], v.mixed[b]);
    }
    return kTextsEqual;
}

void Permute(SortLevelValues& v, const std::vector<size_t>& order) {
    const size_t n = order.size();
    switch (v.kind) {
        case SortLevelValues::Kind::alpha: {
            std::vector<uint8_t> out(v.alpha.size());
            for (size_t i = 0; i < n; ++i)
                std::memcpy(out.data() + i * size_t(v.width), v.alpha.data() + order[i] * size_t(v.width),
                            size_t(v.width));
            v.alpha.swap(out);
            break;
        }
        case SortLevelValues::Kind::real: {
            std::vector<double> out(n);
            for (size_t i = 0; i < n; ++i) out[i] = v.reals[order[i]];
            v.reals.swap(out);
            break;
        }
        case SortLevelValues::Kind::integer: {
            std::vector<int64_t> out(n);
            for (size_t i = 0; i < n; ++i) out[i] = v.integers[order[i]];
            v.integers.swap(out);
            break;
        }
        case SortLevelValues::Kind::mixed: {
            std::vector<IndexKeyRecord> out(n);
            for (size_t i = 0; i < n; ++i) out[i] = v.mixed[order[i]];
            v.mixed.swap(out);
            break;
        }
    }
}

void ReadSelection(SortContext& c) {
    TableSelectionEntry* e = TableEntryOf(c.table);
    const int32_t n = e ? e->recordCount : 0;
    c.records.resize(size_t(std::max(n, 0)));
    for (int32_t p = 0; p < n; ++p) c.records[size_t(p)] = GetSelectedRecordNumber(p, c.table);
}

void WriteSelection(const SortContext& c) {
    TableSelectionEntry* e = TableEntryOf(c.table);
    if (!e) return;
    const int32_t n = int32_t(c.records.size());
    if (e->bitTable) {
        // The bit table becomes the array of its numbers in their new order.
        ResizeSelection(c.table, 0);
        ResizeSelection(c.table, n);
    }
    for (int32_t p = 0; p < n; ++p) SetSelectedRecordNumber(p, c.table, c.records[size_t(p)]);
}

}  // namespace

IndexKeyRecord SortLevelValues::KeyAt(size_t p, uint8_t keyType) const {
    IndexKeyRecord k;
    k.type = keyType;
    switch (kind) {
        case Kind::alpha: {
            const uint8_t* slot = alpha.data() + p * size_t(width);
            k.alpha[0] = std::min<uint8_t>(slot[0], kMaxAlphaKey);
            std::memcpy(k.alpha + 1, slot + 1, k.alpha[0]);
            break;
        }
        case Kind::real: k.real = reals[p]; break;
        case Kind::integer:
            if (keyType == 4) {
                const int64_t v = integers[p];
                k.date[0] = int16_t(v % 100);
                k.date[1] = int16_t(v / 100 % 100);
                k.date[2] = int16_t(v / 10000);
            } else {
                k.integer = integers[p];
            }
            break;
        case Kind::mixed: k = mixed[p]; break;
    }
    return k;
}

void SetSortFormulaHooks(const SortFormulaHooks& hooks) { CoreGlobals().formulas = hooks; }
bool SortFormulasAvailable() { return CoreGlobals().formulas.evaluate != nullptr; }
void SetSortStackProbe(int32_t (*probe)()) { CoreGlobals().stackProbe = probe; }

int32_t SortProgressMaximum(int32_t n) {
    return int32_t(std::lround(double(n) / std::log(2.0) * std::log(double(n) + 1.0))) + 1;
}

bool RunSort(SortContext& c) {
    UnloadCurrentRecord(c.table);
    ReadSelection(c);
    const size_t n = c.records.size();
    c.progressCounter = 1;
    c.progressMaximum = SortProgressMaximum(int32_t(n));
    if (StackShort()) return false;
    std::vector<SortLevelValues> levels(c.criteria.size());
    for (size_t l = 0; l < levels.size(); ++l) PrepareLevel(levels[l], c, c.criteria[l], n);
    OpenProgress(12, 64);
    const bool gathered = GatherValues(c, levels);
    CloseProgress();
    if (!gathered || EngineStopRaised()) {
        if (StatusWord() != 0) SetStatusWord(0);
        return false;
    }
    std::vector<size_t> order(n);
    std::iota(order.begin(), order.end(), size_t(0));
    const bool ascending = levels.size() == 1 && c.criteria[0].ascending;
    // One ascending level: ties by record up; otherwise ties by record down.
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        for (size_t l = 0; l < levels.size(); ++l) {
            const int16_t r = CompareAt(levels[l], a, b);
            if (r == kTextsEqual) continue;
            return c.criteria[l].ascending ? r == kTextBefore : r == kTextAfter;
        }
        return ascending ? c.records[a] < c.records[b] : c.records[a] > c.records[b];
    });
    std::vector<int32_t> sorted(n);
    for (size_t i = 0; i < n; ++i) sorted[i] = c.records[order[i]];
    c.records.swap(sorted);
    if (c.keysWanted && !levels.empty()) {
        Permute(levels[0], order);
        c.keys = std::move(levels[0]);
    }
    WriteSelection(c);
    c.progressCounter = c.progressMaximum;
    return true;
}
