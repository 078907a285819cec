// The database parameter commands over the database layer's parameters.
#include "language/commands/ParameterCommands.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/cache/CacheZone.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"

#include "language/commands/DataArguments.h"
#include "language/commands/VariableArguments.h"
#include "language/values/ArrayValueHelpers.h"
#include "language/values/ArrayValues.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"

namespace lang {
namespace {

// The title commands read a names array and a numbers array, check every pair, and only then
// change the title lists through hooks. The list commands run the other way: they gather visible
// tables or fields into vectors and hand them to WriteList, which fills the caller's two arrays.
// Set 0 and set 1 are two separate title lists; an extra argument makes the title commands write
// both and the list commands read set 1. The parameter commands turn their arguments into calls of
// a second group of hooks, with fixed answers where none is installed.
constexpr int16_t kParameterTextA = 36, kParameterTextB = 666;
constexpr int16_t kErrNotNumericVariable = 7;

// A function-local static is built at the first call, so hooks can be installed even from another
// file's static initialisation.
ParameterCommandHooks& ParameterHooks() {
    static ParameterCommandHooks hooks;
    return hooks;
}

TitleListHooks& TitleHooks() {
    static TitleListHooks hooks;
    return hooks;
}

constexpr int16_t kErrTitleNotSubtable = 6;
constexpr int16_t kErrArrayKinds = 52;
constexpr int16_t kErrNumberOutside = 53;
constexpr int16_t kErrNotAName = 36;

// The title lists held for the body's whole run, released on every exit.
class TitleListsHeld {
public:
    // Lock and unlock are each looked up when needed, so the hooks must not be replaced while an
    // object of this class lives, or the two calls would not match.
    TitleListsHeld() {
        if (TitleHooks().lock) TitleHooks().lock();
    }
    ~TitleListsHeld() {
        if (TitleHooks().unlock) TitleHooks().unlock();
    }
    TitleListsHeld(const TitleListsHeld&) = delete;
    TitleListsHeld& operator=(const TitleListsHeld&) = delete;
};

bool IsTextArray(uint8_t kind) { return kind == kKindTextArray || kind == kKindStringArray; }
bool IsNumberArray(uint8_t kind) {
    return kind == kKindRealArray || kind == kKindIntegerArray || kind == kKindLongintArray;
}

// Elements count from 1. Real elements are cut to whole numbers, 3.9 giving 3. NaN and numbers too
// large for 32 bits become -1, which the title commands then refuse as outside the range.
int32_t NumberElement(const LangValue& array, int32_t i) {
    if (array.Kind() != kKindRealArray) return GetArrayElementNumber(array, i);
    const double d = std::trunc(GetArrayElementReal(array, i));
    return std::fabs(d) < 2147483647.0 ? int32_t(d) : -1;
}

// A title that is also a name of the language: a letter or "_" first, then
// letters, digits, "_" and spaces, at most 31 characters.
bool IsLanguageName(const uint8_t* p) {
    // The first byte is the length. "Order 2" passes, "2nd" fails on its first character, and an
    // empty name fails here.
    if (p[0] == 0 || p[0] > 31) return false;
    // Bytes from 0x80 up count as letters, which lets accented characters through. The unsigned
    // parameter matters: isalpha is undefined for negative values other than EOF.
    const auto letter = [](uint8_t c) { return std::isalpha(c) || c == '_' || c >= 0x80; };
    if (!letter(p[1])) return false;
    for (int i = 2; i <= p[0]; ++i)
        if (!letter(p[i]) && !std::isdigit(p[i]) && p[i] != ' ') return false;
    return true;
}

// The names array and the numbers array of a title command, read whole.
struct TitleArrays {
    // Both members are duplicates owned by this object; the destructor clears them on every exit,
    // including after a Read that failed halfway.
    LangValue names = UndefinedValue();
    LangValue numbers = UndefinedValue();
    ~TitleArrays() {
        ClearValue(names);
        ClearValue(numbers);
    }
    // Argument n holds the names and n + 1 the numbers. False means that one is missing, is not a
    // variable or is an array of the wrong kind; the callers turn that into error 52.
    bool Read(const CommandCall& call, int32_t n) {
        const LangValue* a = CommandArgument(call, n);
        const LangValue* b = CommandArgument(call, n + 1);
        if (!a || !b || !IsVariableDesignator(*a) || !IsVariableDesignator(*b)) return false;
        VariableArgument va(*a), vb(*b);
        DuplicateValue(va.Value(), names);
        DuplicateValue(vb.Value(), numbers);
        return IsTextArray(names.Kind()) && IsNumberArray(numbers.Kind());
    }
    // The names array alone decides how many pairs are processed.
    int32_t Count() const { return GetArrayValueSize(names); }
    // The caller's buffer needs 256 bytes: up to 255 characters are fetched first, and only then
    // is the length cut to 31.
    void Name(int32_t i, uint8_t* out) const {
        GetArrayElementText(names, i, out, 255);
        if (out[0] > 31) out[0] = 31;
    }
};

int16_t TitleTableCount() { return StateTableCount(); }

constexpr int16_t kActionFieldTitles = 102;

int16_t DefinitionsFieldCount(Handle definitions) {
    // A block too short to hold the header counts as having no fields, so the copy below never
    // reads past its end.
    if (!definitions || RecordBlockSize(definitions) < int32_t(sizeof(TableDefinition))) return 0;
    TableDefinition header{};
    std::memcpy(&header, CacheHandleData(definitions), sizeof header);
    return header.fieldCount;
}

// A field whose definition cannot be read counts as hidden. A sub-table field is shown even when
// its hidden attribute is set.
bool FieldHidden(int16_t table, int16_t field) {
    uint8_t type = 0;
    uint16_t attributes = 0;
    if (!FieldDefinitionOf(table, field, &type, &attributes)) return true;
    return type != uint8_t(FieldType::subtable) && (attributes & kFieldHidden) != 0;
}

// Without the hook every table counts as visible.
bool TableHidden(int16_t table) {
    const DataCommandHooks& hooks = GetDataCommandHooks();
    return hooks.tableInvisible && hooks.tableInvisible(table);
}

// Writes a names array and a numbers array (a real array unless the
// argument already is a numeric array).
void WriteList(const CommandCall& call, int32_t n, const std::vector<std::array<uint8_t, 32>>& names,
               const std::vector<int32_t>& numbers) {
    const LangValue* a = CommandArgument(call, n);
    const LangValue* b = CommandArgument(call, n + 1);
    // The two arguments are handled independently: one that is missing or not a variable is
    // skipped and the other is still filled. Write follows only a successful resize.
    if (a && IsVariableDesignator(*a)) {
        VariableArgument v(*a);
        if (ResizeArrayValue(v.Value(), kKindTextArray, int32_t(names.size()), true, 0, true)) {
            // Array elements count from 1, the vector from 0.
            for (size_t i = 0; i < names.size(); ++i) SetTextArrayElement(v.Value(), int32_t(i + 1), names[i].data());
            v.Write();
        }
    }
    if (b && IsVariableDesignator(*b)) {
        VariableArgument v(*b);
        // An integer or longint array keeps its kind; a variable of any other kind becomes a real
        // array.
        const uint8_t kind = IsNumberArray(v.Value().Kind()) ? v.Value().Kind() : uint8_t(kKindRealArray);
        if (ResizeArrayValue(v.Value(), kind, int32_t(numbers.size()), true, 0, true)) {
            for (size_t i = 0; i < numbers.size(); ++i) {
                if (kind == kKindRealArray) {
                    LangValue real = UndefinedValue();
                    SetValueToReal(real, numbers[i]);
                    SetArrayElementAt(v.Value(), int32_t(i + 1), 0, real);
                } else {
                    SetArrayElementNumber(v.Value(), int32_t(i + 1), numbers[i]);
                }
            }
            v.Write();
        }
    }
}

// The table a title command names: a table, or a sub-table field's
// sub-table (its definitions); 0 after error 6 or for none.
Handle TitledTableOf(const CommandCall& call, int16_t* table) {
    *table = 0;
    // An argument that is no designator, or a table number out of range, answers 0 without an
    // error; only the sub-table test below raises one.
    if (!IsDesignatorArgument(call, 1)) return 0;
    const LangValue& d = *CommandArgument(call, 1);
    *table = DesignatorTable(d);
    // A designator without a table stands for the process's default table.
    if (*table == 0) *table = ProcessDefaultTable();
    if (*table <= 0 || *table > TitleTableCount()) return 0;
    const int16_t field = DesignatorField(d);
    if (field == 0) return StateTableDefinitions(*table);
    FieldDefinition f{};
    if (!LoadRecordFieldDefinition(StateTableDefinitions(*table), field, &f) ||
        f.type != uint8_t(FieldType::subtable)) {
        RaiseDataError(kErrTitleNotSubtable);
        return 0;
    }
    // The handle belongs to the sub-table here, while *table still holds the parent's number.
    // FieldListCommand relies on that difference.
    return SubtableDefinitionsOf(f);
}

}  // namespace

void SetTitleListHooks(const TitleListHooks& hooks) { TitleHooks() = hooks; }
const TitleListHooks& GetTitleListHooks() { return TitleHooks(); }

// Runs in two passes. The first checks every table number and name, so an error in the last pair
// leaves all titles as they were; the second applies them.
void TableTitlesCommand(CommandCall& call) {
    const TitleListHooks& h = TitleHooks();
    // Taken before the arguments are read and released on every return below.
    TitleListsHeld held;
    // The presence of a third argument is enough; its value is not read. Titles then go to both
    // sets, and each must also pass IsLanguageName.
    const bool both = call.argumentCount >= 3;
    TitleArrays arrays;
    if (!arrays.Read(call, 1)) {
        RaiseDataError(kErrArrayKinds);
        return;
    }
    const int32_t count = arrays.Count();
    for (int32_t k = 1; k <= count; ++k) {
        const int32_t table = NumberElement(arrays.numbers, k);
        if (table < 1 || table > TitleTableCount()) {
            RaiseDataError(kErrNumberOutside);
            return;
        }
        uint8_t name[256];
        arrays.Name(k, name);
        if (both && !IsLanguageName(name)) {
            RaiseDataError(kErrNotAName);
            return;
        }
    }
    // Tested after the arguments, so wrong arguments raise their errors even when no hooks are
    // installed.
    if (!h.findOrAddEntry || !h.setTableTitle || !h.markEntry || !h.keepMarkedEntries) return;
    for (int32_t k = 1; k <= count; ++k) {
        uint8_t name[256];
        arrays.Name(k, name);
        const Handle definitions = StateTableDefinitions(int16_t(NumberElement(arrays.numbers, k)));
        // Counts down from 1 to 0 when both sets are wanted, otherwise runs once for set 0.
        for (int16_t set = both ? 1 : 0; set >= 0; --set) {
            const Handle entry = h.findOrAddEntry(definitions, set);
            if (!entry) continue;
            h.setTableTitle(entry, name);
            // The mark is what keepMarkedEntries goes by after the loop, so that call must wait
            // until every listed table has been marked.
            h.markEntry(entry);
        }
    }
    h.keepMarkedEntries(0);
    if (both) h.keepMarkedEntries(1);
}

// As for tables, all pairs are checked before the first change. The titles then go over in one
// call per set, as parallel lists of name pointers and field numbers.
void FieldTitlesCommand(CommandCall& call) {
    const TitleListHooks& h = TitleHooks();
    TitleListsHeld held;
    const bool both = call.argumentCount >= 4;
    int16_t table = 0;
    const Handle definitions = TitledTableOf(call, &table);
    if (!definitions) return;
    TitleArrays arrays;
    if (!arrays.Read(call, 2)) {
        RaiseDataError(kErrArrayKinds);
        return;
    }
    const int32_t count = arrays.Count();
    // Sized once in advance because titles keeps pointers into it; letting the vector grow in the
    // loop would leave them dangling. A negative count is raised to 0 before it becomes an
    // unsigned size.
    std::vector<std::array<uint8_t, 256>> names(size_t(std::max(count, 0)));
    std::vector<uint16_t> fields;
    std::vector<const uint8_t*> titles;
    const int16_t fieldCount = DefinitionsFieldCount(definitions);
    for (int32_t k = 1; k <= count; ++k) {
        const int32_t field = NumberElement(arrays.numbers, k);
        // The upper bound is a 16-bit count, so the later narrowing to uint16_t loses nothing.
        if (field < 1 || field > fieldCount) {
            RaiseDataError(kErrNumberOutside);
            return;
        }
        arrays.Name(k, names[size_t(k - 1)].data());
        if (both && !IsLanguageName(names[size_t(k - 1)].data())) {
            RaiseDataError(kErrNotAName);
            return;
        }
        fields.push_back(uint16_t(field));
        titles.push_back(names[size_t(k - 1)].data());
    }
    if (!h.findOrAddEntry || !h.setFieldTitles) return;
    // Set 1 goes first. A failure stops the loop, so when set 0 fails, set 1 already has its new
    // titles.
    for (int16_t set = both ? 1 : 0; set >= 0; --set) {
        const Handle entry = h.findOrAddEntry(definitions, set);
        if (!entry || !h.setFieldTitles(entry, uint16_t(fields.size()), titles.data(), fields.data())) {
            ReportDataActionError(kActionFieldTitles, -108);
            return;
        }
    }
}

// When the set has entries, they decide both the choice and the order: with tables 1, 2 and 3 at
// positions 2, 0 and 1, the lists hold 3 and then 1. Without entries, all visible tables come in
// number order.
void TableListCommand(CommandCall& call) {
    const TitleListHooks& h = TitleHooks();
    const int16_t set = call.argumentCount >= 3 ? 1 : 0;
    std::vector<std::pair<int32_t, int16_t>> order;  // (entry position, table)
    const bool titled = h.entryCount && h.entryCount(set) > 0 && h.entryIndex;
    for (int16_t t = 1; t <= TitleTableCount(); ++t) {
        if (TableHidden(t)) continue;
        if (!titled) {
            order.emplace_back(t, t);
            continue;
        }
        const int32_t at = h.entryIndex(StateTableDefinitions(t), set);
        // Positions count from 1; anything lower means the table has no entry in this set and is
        // left out.
        if (at > 0) order.emplace_back(at, t);
    }
    // Pairs sort by position first and by table number when positions are equal.
    std::sort(order.begin(), order.end());
    std::vector<std::array<uint8_t, 32>> names;
    std::vector<int32_t> numbers;
    for (const auto& [at, t] : order) {
        std::array<uint8_t, 32> name{};
        if (h.tableTitle) h.tableTitle(StateTableDefinitions(t), name.data(), set);
        names.push_back(name);
        numbers.push_back(t);
    }
    SetOK(true);
    WriteList(call, 1, names, numbers);
}

// Gives the fields in number order, whether titled or not. Failing to find the table clears OK,
// and the arrays are left untouched.
void FieldListCommand(CommandCall& call) {
    const TitleListHooks& h = TitleHooks();
    const int16_t set = call.argumentCount >= 4 ? 1 : 0;
    int16_t table = 0;
    const Handle definitions = TitledTableOf(call, &table);
    if (!definitions) {
        SetOK(false);
        return;
    }
    // A count of 0 still means that a title list exists, so fields without a title are then left
    // out; only a negative count means there is none.
    const bool titled = h.fieldTitleCount && h.fieldTitleCount(definitions, set) >= 0;
    std::vector<std::array<uint8_t, 32>> names;
    std::vector<int32_t> numbers;
    const int16_t fieldCount = DefinitionsFieldCount(definitions);
    // FieldHidden looks fields up by table number, and for a sub-table that number is the
    // parent's. The test is therefore limited to the table's own definitions.
    const bool ownTable = definitions == StateTableDefinitions(table);
    for (int16_t f = 1; f <= fieldCount; ++f) {
        if (ownTable && FieldHidden(table, f)) continue;
        // Zeroed, so without the title hook it is a valid empty name.
        std::array<uint8_t, 32> name{};
        if (h.fieldTitle) h.fieldTitle(definitions, f, name.data(), set);
        if (titled && name[0] == 0) continue;
        names.push_back(name);
        numbers.push_back(f);
    }
    SetOK(true);
    WriteList(call, 2, names, numbers);
}

void SetParameterCommandHooks(const ParameterCommandHooks& hooks) { ParameterHooks() = hooks; }
const ParameterCommandHooks& GetParameterCommandHooks() { return ParameterHooks(); }

// 642 sets a parameter and 643 reads it. The table argument is optional, and n tracks where the
// selector stands: argument 2 after a table, otherwise 1. The new value or the receiving variable
// follows it.
void DatabaseParameterCommand(CommandCall& call) {
    const bool set = call.commandNumber == 642;
    int32_t n = 1;
    int16_t table = 0;
    if (IsTableArgument(call, 1)) {
        table = DesignatorTable(*CommandArgument(call, 1));
        if (table == 0) table = ProcessDefaultTable();
        n = 2;
    } else {
        table = ProcessDefaultTable();
        // With neither a table argument nor a default table, table 1 is used.
        if (table == 0) table = 1;
    }
    const int16_t selector = int16_t(GetLongParameter(call, int16_t(n)));
    const bool textual = selector == kParameterTextA || selector == kParameterTextB;
    uint8_t text[256] = {};
    int32_t value = 0;
    if (set && CommandArgument(call, n + 1)) {
        if (textual) {
            // The limit of 255 makes the length fit its byte and the text fit the buffer behind
            // it.
            const std::string t = TextArgument(call, n + 1, 255);
            text[0] = uint8_t(t.size());
            std::memcpy(text + 1, t.data(), t.size());
        } else {
            value = GetLongParameter(call, int16_t(n + 1));
        }
    }
    const ParameterCommandHooks& hooks = ParameterHooks();
    // The text buffer serves both ways: it carries the new text when setting, and it is what goes
    // into the caller's variable below when selector 36 is read. Without the hook the result is 0.
    const int32_t result = hooks.databaseParameter ? hooks.databaseParameter(table, selector, set, value, text) : 0;
    if (!set && selector == kParameterTextA) {
        if (const LangValue* a = CommandArgument(call, n + 1); a && IsVariableDesignator(*a)) {
            VariableArgument v(*a);
            ClearValue(v.Value());
            SetValueToText(text, v.Value());
            v.Write();
        }
    }
    ReturnLongResult(call, result);
}

void SegmentUnavailableCommand(CommandCall& call) {
    const ParameterCommandHooks& hooks = ParameterHooks();
    // Answers false while no hook is installed.
    if (call.result) SetValueToBoolean(*call.result, hooks.segmentUnavailable && hooks.segmentUnavailable());
}

// The forms of tables are not loaded here: the form is not found, and
// property 0 answers 1 as for a form without it.
void FormPropertyCommand(CommandCall& call) {
    // n is the position of the form argument, 2 when a table comes first; the property number
    // follows it and then the receiving variable.
    int32_t n = 1;
    int16_t table = 0;
    if (IsTableArgument(call, 1)) {
        table = DesignatorTable(*CommandArgument(call, 1));
        n = 2;
    }
    if (table == 0) table = ProcessDefaultTable();
    if (table == 0) return;
    // Any property other than 0 leaves the variable unchanged and raises no error.
    if (GetLongParameter(call, int16_t(n + 1)) != 0) return;
    const LangValue* a = CommandArgument(call, n + 2);
    if (!a || !IsVariableDesignator(*a)) return;
    VariableArgument v(*a);
    const uint8_t kind = v.Value().Kind();
    // The value is stored in place according to its kind, so a variable without a numeric kind, an
    // undefined one included, is refused with error 7. Kinds 27 and 28 take the 32-bit store
    // below.
    if (kind != kKindReal && kind != kKindInteger && kind != kKindLongint && kind != kKindInt64 && kind != 27 &&
        kind != 28) {
        RaiseDataError(kErrNotNumericVariable);
        return;
    }
    // Each kind needs a store of its own width; the variable keeps its kind.
    if (kind == kKindReal) {
        SetValueToReal(v.Value(), 1);
    } else if (kind == kKindInt64) {
        const int64_t one = 1;
        std::memcpy(v.Value().bytes + kOffPayload, &one, 8);
    } else if (kind == kKindInteger) {
        v.Value().SetI16(kOffPayload, 1);
    } else {
        v.Value().SetI32(kOffPayload, 1);
    }
    v.Write();
}

std::span<const CommandBodyEntry> ParameterCommandBodies() {
    // The static storage outlives the call, as the returned span requires.
    static constexpr std::array<CommandBodyEntry, 8> kBodies{{
        {601, TableTitlesCommand},
        {602, FieldTitlesCommand},
        {803, TableListCommand},
        {804, FieldListCommand},
        {642, DatabaseParameterCommand},
        {643, DatabaseParameterCommand},
        {716, SegmentUnavailableCommand},
        {969, FormPropertyCommand},
    }};
    return kBodies;
}

}  // namespace lang
