// Query by example and the web query page (see QueryByExample.h).
#include "engine/query/QueryByExample.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/core/DateTimeText.h"
#include "engine/core/NumberText.h"
#include "engine/core/ResourceStrings.h"
#include "engine/core/TextComparison.h"
#include "engine/query/Queries.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"

namespace {

// The table is built on first use and handed out by reference, so the setter, the getter, the
// reset and both run functions work on one shared object.
QueryByExampleHooks& ExampleHookTable() {
    static QueryByExampleHooks hooks;
    return hooks;
}

constexpr int32_t kMaxListItems = 64;

// A Pascal string of at most 255 bytes of the text.
void ToPascal(const std::string& text, uint8_t* out, size_t limit) {
    // The limit must not exceed 255, since the length goes into one byte, and out needs room for
    // limit + 1 bytes. Bytes after the text are left as they were.
    const size_t n = std::min(text.size(), limit);
    out[0] = uint8_t(n);
    std::memcpy(out + 1, text.data(), n);
}

// The digits of the text, each minus sign turning the sign over; the
// magnitude stops growing at the largest 8-byte integer.
int64_t DigitsOf(const std::string& text) {
    uint64_t magnitude = 0;
    bool negative = false;
    constexpr uint64_t kMax = uint64_t(std::numeric_limits<int64_t>::max());
    for (const char ch : text) {
        if (ch == '-') {
            // A minus sign counts wherever it stands and other characters are skipped: "1,234-"
            // gives -1234 and "--7" gives 7.
            negative = !negative;
        } else if (ch >= '0' && ch <= '9') {
            const uint64_t digit = uint64_t(ch - '0');
            // The test comes before the multiplication, so nothing wraps. At 922337203685477580 a
            // following 7 still fits and gives the maximum exactly; an 8 fails the test and is
            // held at the maximum, as is every digit after that.
            magnitude = magnitude > (kMax - digit) / 10 ? kMax : magnitude * 10 + digit;
        }
    }
    const int64_t value = int64_t(magnitude);
    return negative ? -value : value;
}

// The texts of a string list from item first on, as far as items exist.
std::vector<std::string> ListTexts(int16_t list, int16_t first) {
    std::vector<std::string> out;
    for (int16_t i = first; i < first + kMaxListItems; ++i) {
        uint8_t text[256];
        GetResourceString(text, list, i);
        // The first empty text ends the list, so an empty item in the middle hides those behind
        // it. kMaxListItems bounds a list that has no empty item.
        if (text[0] == 0) break;
        out.emplace_back(reinterpret_cast<const char*>(text + 1), text[0]);
    }
    return out;
}

// Appends one line and its cleared path; false when the handles cannot grow.
bool AppendLine(QueryContext& c, const QueryLine& line) {
    if (c.lines == 0) c.lines = mac::NewHandleClear(0);
    if (c.paths == 0) c.paths = mac::NewHandleClear(0);
    if (c.lines == 0 || c.paths == 0) return false;
    const int32_t n = c.count;
    // The new size comes from c.count, not from the block's present size, so count must match the
    // lines held.
    mac::SetHandleSize(c.lines, (n + 1) * int32_t(sizeof(QueryLine)));
    if (mac::MemError() != 0) return false;
    mac::SetHandleSize(c.paths, (n + 1) * int32_t(sizeof(SubfieldPath)));
    if (mac::MemError() != 0) {
        // Shrinks the lines again so that both blocks still hold count entries after the failure.
        mac::SetHandleSize(c.lines, n * int32_t(sizeof(QueryLine)));
        return false;
    }
    // The data pointers are taken only after both blocks have grown, because resizing a handle can
    // move its data. The count rises last, once line and path are both in place.
    std::memcpy(mac::HandleData(c.lines) + n * int32_t(sizeof(QueryLine)), &line, sizeof line);
    std::memset(mac::HandleData(c.paths) + n * int32_t(sizeof(SubfieldPath)), 0, sizeof(SubfieldPath));
    ++c.count;
    return true;
}

// The operator at the start of an entered text, and the text after it.
uint8_t OperatorOf(const std::string& text, std::string* rest) {
    // The first match wins, so a longer operator must stand before the one it begins with. "<=5"
    // gives less-or-equal and "5"; with "<" ahead of it, the rest would be "=5".
    static const struct {
        const char* prefix;
        uint8_t op;
    } kPrefixes[] = {{"#", kQueryNotEqual},        {"<=", kQueryLessOrEqual}, {"<", kQueryLess},
                     {">=", kQueryGreaterOrEqual}, {">", kQueryGreater},      {"=", kQueryEqual}};
    for (const auto& p : kPrefixes) {
        const size_t n = std::strlen(p.prefix);
        if (text.compare(0, n, p.prefix) == 0) {
            *rest = text.substr(n);
            return p.op;
        }
    }
    *rest = text;
    // Text without an operator is compared for equality and kept whole.
    return kQueryEqual;
}

bool FieldDefinitionOf(int16_t table, int16_t field, FieldDefinition* out) {
    return field > 0 && LoadRecordFieldDefinition(StateTableDefinitions(table), field, out);
}

}  // namespace

void SetQueryByExampleHooks(const QueryByExampleHooks& hooks) { ExampleHookTable() = hooks; }
const QueryByExampleHooks& GetQueryByExampleHooks() { return ExampleHookTable(); }

std::string WebQueryVariableName(const char* prefix, int32_t row) { return std::string(prefix) + std::to_string(row); }

// Writes the value in the binary form of its type at the start of the buffer. Only the text types
// clear the buffer first, and they need 84 bytes; the others write just their own width, and an
// unlisted type writes nothing. Callers therefore pass the value of a zeroed line.
void TextToQueryValue(const std::string& text, uint8_t type, uint8_t* value) {
    uint8_t pascal[256];
    ToPascal(text, pascal, 255);
    switch (FieldType(type)) {
        case FieldType::alpha:
        case FieldType::text: {
            std::memset(value, 0, 84);
            ToPascal(text, value, kMaxQueryValueLength);
            break;
        }
        case FieldType::real: {
            double d = 0;
            TextToReal(pascal, &d, false);
            std::memcpy(value, &d, 8);
            break;
        }
        case FieldType::date: {
            DateRecord d{};
            // A failed conversion may have left parts behind, so the date is set back to all
            // zeros.
            if (!TextToDate(pascal, &d)) d = DateRecord{};
            const int16_t words[3] = {d.day, d.month, d.year};
            std::memcpy(value, words, 6);
            break;
        }
        case FieldType::boolean: {
            uint8_t yes[256];
            GetYesNoText(true, yes);
            // Only a match with the resource text for yes gives 1; any other entry gives 0.
            const int16_t b = ComparePStringsIntl(pascal, yes, false) == kTextsEqual ? 1 : 0;
            std::memcpy(value, &b, 2);
            break;
        }
        case FieldType::integer: {
            const int16_t v = int16_t(DigitsOf(text));
            std::memcpy(value, &v, 2);
            break;
        }
        case FieldType::longInteger: {
            const int32_t v = int32_t(DigitsOf(text));
            std::memcpy(value, &v, 4);
            break;
        }
        case FieldType::time: {
            uint32_t seconds = 0;
            if (!TextToTime(pascal, &seconds)) seconds = 0;
            const int32_t v = int32_t(seconds);
            std::memcpy(value, &v, 4);
            break;
        }
        case FieldType::number8: {
            const int64_t v = DigitsOf(text);
            std::memcpy(value, &v, 8);
            break;
        }
        default: break;
    }
}

// Appends to whatever lines the context already holds. A field left blank adds no line, and an
// operator typed before a value is split off first: ">5" becomes greater-than with the value 5.
void LinesFromEnteredForm(QueryContext& c, const std::vector<EnteredExampleField>& fields) {
    for (const EnteredExampleField& f : fields) {
        QueryLine line{};
        line.field = f.field;
        line.table = 0;
        line.type = f.type;
        if (f.type == uint8_t(FieldType::boolean)) {
            // State 0 means nothing was chosen, 1 asks for true and any other state asks for
            // false.
            if (f.booleanState == 0) continue;
            line.op = kQueryEqual;
            const int16_t b = f.booleanState == 1 ? 1 : 0;
            std::memcpy(line.value, &b, 2);
        } else {
            if (f.text.empty()) continue;
            std::string rest;
            line.op = OperatorOf(f.text, &rest);
            // The cut comes after the operator is removed, so the operator takes no room from the
            // value.
            if (rest.size() > size_t(kMaxQueryValueLength)) rest.resize(size_t(kMaxQueryValueLength));
            TextToQueryValue(rest, f.type, line.value);
        }
        // The connector depends on the lines kept, not on the field's position: if the first field
        // is blank, the second still becomes the opening line.
        line.connector = c.count == 0 ? kQueryFirst : kQueryAnd;
        AppendLine(c, line);
    }
}

// The flag stays false when there is no hook or the hook answers false. An accepted form with
// nothing entered still sets it, with no line added.
void RunQueryByExample(QueryContext& c, int16_t option1, int16_t option2) {
    c.hasLinesToRun = false;
    std::vector<EnteredExampleField> fields;
    if (!ExampleHookTable().enterExample || !ExampleHookTable().enterExample(c.table, option1, option2, &fields))
        return;
    c.hasLinesToRun = true;
    LinesFromEnteredForm(c, fields);
}

std::vector<int16_t> OfferedWebQueryFields(int16_t table) {
    std::vector<int16_t> out;
    const Handle definitions = StateTableDefinitions(table);
    // A missing block, or one too short for a table header, offers no fields and is not read.
    if (definitions == 0 || mac::GetHandleSize(definitions) < kTableDefinitionHeaderSize) return out;
    TableDefinition t;
    std::memcpy(&t, mac::HandleData(definitions), sizeof t);
    for (int16_t f = 1; f <= t.fieldCount; ++f) {
        FieldDefinition d;
        if (!FieldDefinitionOf(table, f, &d)) break;
        const FieldType type = FieldType(d.type);
        if (type == FieldType::subtable || type == FieldType::picture || type == FieldType::blob ||
            (d.attributes & kFieldHidden) != 0)
            continue;
        out.push_back(f);
    }
    return out;
}

void LinesFromWebQueryPage(QueryContext& c, const WebQueryPage& page) {
    for (const WebQueryRow& row : page.rows) {
        // Choices count from 1 and choice 1 is the blank entry, so choice 2 gives operator 1.
        // Choice 1 gives 0, and the row is dropped below.
        const int32_t op = row.comparison.choice - 1;
        const int32_t connector = std::clamp(row.connector.choice - 1, 0, int32_t(kQueryExcept));
        // The choice is a position in fieldNumbers, not a field number. With fields 1 and 3
        // offered the list is 0, 1, 3, so choice 3 gives field 3. A position past the end gives 0,
        // which drops the row.
        const int32_t at = std::max(row.field.choice - 1, 0);
        const int16_t field = size_t(at) < page.fieldNumbers.size() ? page.fieldNumbers[size_t(at)] : 0;
        FieldDefinition d;
        // The lookup stands last because it fills d, which the rest of the loop relies on.
        if (field <= 0 || op <= 0 || op > kQueryNotContains || !FieldDefinitionOf(c.table, field, &d)) continue;
        QueryLine line{};
        line.field = field;
        line.table = 0;
        line.op = uint8_t(op);
        line.type = d.type;
        std::string value = row.value;
        if (value.size() > size_t(kMaxQueryValueLength)) value.resize(size_t(kMaxQueryValueLength));
        TextToQueryValue(value, d.type, line.value);
        line.connector = uint8_t(connector);
        AppendLine(c, line);
    }
}

void RunWebQueryPage(QueryContext& c) {
    WebQueryPage page;
    const std::vector<int16_t> offered = OfferedWebQueryFields(c.table);
    // Field number 0 pairs with the blank first name. Both lists must grow together, since the
    // row's choice indexes one while the page shows the other.
    page.fieldNumbers.push_back(0);
    std::vector<std::string> names{""};
    for (int16_t f : offered) {
        FieldDefinition d;
        // The answer is not tested because OfferedWebQueryFields has already loaded the same
        // definition with success.
        FieldDefinitionOf(c.table, f, &d);
        page.fieldNumbers.push_back(f);
        names.emplace_back(reinterpret_cast<const char*>(d.name + 1), std::min<uint8_t>(d.name[0], 31));
    }
    std::vector<std::string> comparisons{""};
    // Starts at item 2 of its list, while the connectors start at item 1; each menu gets its own
    // blank entry in front.
    for (std::string& s : ListTexts(kComparisonTextsList, 2)) comparisons.push_back(std::move(s));
    std::vector<std::string> connectors{""};
    for (std::string& s : ListTexts(kConnectorTextsList, 1)) connectors.push_back(std::move(s));
    for (WebQueryRow& row : page.rows) {
        row.field.items = names;
        row.comparison.items = comparisons;
        row.connector.items = connectors;
    }
    // The hook receives the page itself, and the choices read afterwards come from that same
    // object.
    c.hasLinesToRun = ExampleHookTable().runSearchOnWeb != nullptr && ExampleHookTable().runSearchOnWeb(&page);
    // Lines from the page replace earlier ones: AppendLine writes at count, so it must be 0 before
    // the first row.
    c.count = 0;
    if (c.hasLinesToRun) LinesFromWebQueryPage(c, page);
}

void ResetQueryByExample() { ExampleHookTable() = QueryByExampleHooks{}; }
