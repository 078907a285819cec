// The structure's names for the language (see StructureNames.h).
#include "server/StructureNames.h"

#include <algorithm>
#include <cstring>

#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "database/structure/TableTitles.h"
#include "engine/records/RecordLanguageHooks.h"
#include "engine/records/TableDefinition.h"
#include "engine/resources/PseudoResFile.h"
#include "engine/resources/PseudoResManager.h"
#include "language/parser/CTokens2Text.h"
#include "language/parser/ParserLookups.h"
#include "language/values/NameComparison.h"

namespace shell {

namespace {

// Turns names into table and field numbers for the parser, and numbers back into names for the
// token text. Both directions go through TableLabel and FieldLabel, which pick the title or the
// structure's name, so a name written out under one title setting is found again under the same
// setting. The searches walk the definitions on each call and keep no results, so a changed
// structure shows at once. InstallStructureNames hands these functions to other layers as hooks,
// and ResetStructureNames withdraws them.
constexpr uint8_t kMaxNameLength = 31;

// Names are Pascal strings, a length byte and then the characters with no terminator. A length
// byte of 40 is cut to 31, so at most 32 bytes are written.
void CopyName(const uint8_t* name, uint8_t* out) {
    out[0] = std::min(name[0], kMaxNameLength);
    std::memcpy(out + 1, name + 1, out[0]);
}

// Table numbers start at 1. A number outside the list gives 0, which the functions below treat as
// a table without fields.
Handle DefinitionsOfTable(int16_t table) {
    return table >= 1 && table <= structure::TableCount() ? structure::TableDefinitions(table) : Handle(0);
}

// The range is checked before the read, so callers may pass a field number they have not verified,
// or a 0 handle.
bool StructureFieldOf(Handle definitions, int16_t field, FieldDefinition* out) {
    return definitions != 0 && field >= 1 && field <= structure::DefinitionsFieldCount(definitions) &&
           structure::ReadFieldDefinition(definitions, field, out);
}

bool IsSubtableField(const FieldDefinition& field) { return field.type == uint8_t(FieldType::subtable); }

// Titles count only where the table has an entry in the method-text set.
bool HasTitles(Handle definitions) {
    return definitions != 0 && FindTitleEntry(definitions, kMethodTextTitleSet) != 0;
}

void TableLabel(int16_t table, bool useTitles, uint8_t* out) {
    const Handle definitions = DefinitionsOfTable(table);
    if (useTitles && HasTitles(definitions)) {
        GetTableTitle(definitions, out, kMethodTextTitleSet);
        // The limit is applied after the title is written and changes only the length byte.
        out[0] = std::min(out[0], kMaxNameLength);
        return;
    }
    StructureTableName(table, out);
}

// The field's name, or its title where titles are on and defined.
bool FieldLabel(Handle definitions, int16_t field, bool useTitles, uint8_t* out) {
    // Emptied first, so a caller that ignores a false result still holds a valid empty name.
    out[0] = 0;
    FieldDefinition d{};
    if (!StructureFieldOf(definitions, field, &d)) return false;
    if (useTitles && HasTitles(definitions)) {
        GetFieldTitle(definitions, field, out, kMethodTextTitleSet);
        out[0] = std::min(out[0], kMaxNameLength);
    } else {
        CopyName(d.name, out);
    }
    return true;
}

bool SameName(const uint8_t* a, const uint8_t* b) { return lang::CompareNames(a, b) == 0; }

// The field of the definitions so named, 0 when none.
int16_t FindFieldIn(Handle definitions, const uint8_t* name, bool useTitles, bool* subTable) {
    *subTable = false;
    const int16_t count = definitions ? structure::DefinitionsFieldCount(definitions) : int16_t(0);
    uint8_t label[256];
    // The lowest-numbered field wins when two labels compare equal. Empty labels are skipped, so
    // an empty name finds nothing.
    for (int16_t f = 1; f <= count; ++f) {
        if (!FieldLabel(definitions, f, useTitles, label) || label[0] == 0 || !SameName(label, name)) continue;
        FieldDefinition d{};
        // FieldLabel hands back only the text, so the definition is read again for its type.
        StructureFieldOf(definitions, f, &d);
        *subTable = IsSubtableField(d);
        return f;
    }
    return 0;
}

// The definitions of the sub-table that the path's fields lead to from
// definitions (every step a sub-table field); 0 when a step is not one.
Handle SubtableAlong(Handle definitions, std::span<const int16_t> path) {
    // An empty path returns the starting definitions. Path {3, 2} enters the sub-table of field 3,
    // then the one of that sub-table's field 2. A 0 handle met on the way fails at the next step.
    for (const int16_t step : path) {
        FieldDefinition d{};
        if (!StructureFieldOf(definitions, step, &d) || !IsSubtableField(d)) return 0;
        definitions = SubtableDefinitionsOf(d);
    }
    return definitions;
}

// The label is chosen table by table: with titles on, a table that has none is still found by its
// structure name.
int16_t ParserFindTable(const uint8_t* name, bool useTitles) {
    uint8_t label[256];
    for (int16_t t = 1; t <= structure::TableCount(); ++t) {
        TableLabel(t, useTitles, label);
        if (label[0] != 0 && SameName(label, name)) return t;
    }
    return 0;
}

int16_t ParserFindField(int16_t table, const uint8_t* name, bool useTitles, bool* subTable) {
    return FindFieldIn(DefinitionsOfTable(table), name, useTitles, subTable);
}

int16_t ParserFindContextField(Handle contextFields, const uint8_t* name, bool useTitles, int16_t* table,
                               bool* subTable) {
    // The table number comes from the header of the definitions passed in. An unreadable header
    // leaves it 0, and the field search runs all the same.
    TableDefinition header{};
    *table = structure::ReadDefinitionsHeader(contextFields, &header) ? header.tableNumber : int16_t(0);
    return FindFieldIn(contextFields, name, useTitles, subTable);
}

int16_t ParserFindSubField(int16_t table, std::span<const int16_t> path, const uint8_t* name, bool* subTable) {
    *subTable = false;
    const Handle inner = SubtableAlong(DefinitionsOfTable(table), path);
    // Fields inside a sub-table are matched by name only, never by title; TokenSubFieldName writes
    // them the same way.
    return inner ? FindFieldIn(inner, name, false, subTable) : int16_t(0);
}

int16_t TableCountOfStructure() { return structure::TableCount(); }
int16_t FieldCountOfTable(int16_t table) {
    const Handle definitions = DefinitionsOfTable(table);
    return definitions ? structure::DefinitionsFieldCount(definitions) : int16_t(0);
}

// True means that the table number is valid; the name itself can still be empty.
bool TokenTableName(int16_t table, bool useTitles, uint8_t* out) {
    out[0] = 0;
    if (table < 1 || table > structure::TableCount()) return false;
    TableLabel(table, useTitles, out);
    return true;
}

bool TokenFieldName(int16_t table, int16_t field, bool useTitles, uint8_t* out) {
    return FieldLabel(DefinitionsOfTable(table), field, useTitles, out);
}

bool TokenContextFieldName(Handle context, int16_t field, uint8_t* out) {
    return FieldLabel(context, field, true, out);
}

bool TokenSubFieldName(int16_t table, Handle context, std::span<const int16_t> path, uint8_t* out) {
    out[0] = 0;
    // Without this check the size minus one below would wrap around and back() would read an empty
    // span.
    if (path.empty()) return false;
    const Handle start = table == 0 ? context : DefinitionsOfTable(table);
    // The last element is the field to name and those before it lead to its sub-table: path {4, 2}
    // enters field 4 and names field 2 there.
    const Handle inner = SubtableAlong(start, path.first(path.size() - 1));
    return inner != 0 && FieldLabel(inner, path.back(), false, out);
}

}  // namespace

Handle StructureTableNames() {
    CPseudoResFile* file = StructureFile();
    if (file == nullptr) return 0;
    // The look-up works on the current resource file, so that is switched to the structure file
    // and put back before returning.
    const int16_t saved = PseudoCurResFile();
    PseudoUseResFile(file->GetFileRef());
    const Handle names = PseudoGet1Resource(structure::kTableNamesType, 0);
    PseudoUseResFile(saved);
    return names;
}

void StructureTableName(int16_t table, uint8_t* out) {
    out[0] = 0;
    if (table < 1 || table > structure::TableCount()) return;
    const Handle names = StructureTableNames();
    // The size must cover the whole slot. With 32-byte slots, table 3 needs 96 bytes and its name
    // starts at 64.
    if (names == 0 || mac::GetHandleSize(names) < kTableNameSlotSize * table) return;
    const uint8_t* slot = mac::HandleData(names) + kTableNameSlotSize * (table - 1);
    CopyName(slot, out);
}

void InstallStructureNames() {
    // Read, changed and written back, so parser entries not set here survive. The token text and
    // title hooks below are replaced as a whole.
    ParserLookupHooks parser = GetParserLookupHooks();
    parser.findTable = ParserFindTable;
    parser.findField = ParserFindField;
    parser.findContextField = ParserFindContextField;
    parser.findSubField = ParserFindSubField;
    parser.tableCount = TableCountOfStructure;
    parser.fieldCount = FieldCountOfTable;
    SetParserLookupHooks(parser);
    TokenTextHooks text;
    text.tableCount = TableCountOfStructure;
    text.tableName = TokenTableName;
    text.fieldCount = FieldCountOfTable;
    text.fieldName = TokenFieldName;
    text.contextFieldName = TokenContextFieldName;
    text.subFieldName = TokenSubFieldName;
    SetTokenTextHooks(text);
    TableTitleHooks titles;
    titles.tableNames = StructureTableNames;
    SetTableTitleHooks(titles);
    // The record layer's text references name tables and fields the same way.
    RecordLanguageHooks records = GetRecordLanguageHooks();
    records.tableByName = ParserFindTable;
    // The record layer's hook has no place for the sub-table flag, but ParserFindField writes it,
    // so a local takes it.
    records.fieldByName = [](int16_t table, const uint8_t* name, bool byTitle) {
        bool subTable = false;
        return ParserFindField(table, name, byTitle, &subTable);
    };
    SetRecordLanguageHooks(records);
}

void ResetStructureNames() {
    // Only the entries set by InstallStructureNames are cleared here and in the record hooks; the
    // other two sets return to their defaults.
    ParserLookupHooks parser = GetParserLookupHooks();
    parser.findTable = nullptr;
    parser.findField = nullptr;
    parser.findContextField = nullptr;
    parser.findSubField = nullptr;
    parser.tableCount = nullptr;
    parser.fieldCount = nullptr;
    SetParserLookupHooks(parser);
    SetTokenTextHooks(TokenTextHooks());
    SetTableTitleHooks(TableTitleHooks());
    RecordLanguageHooks records = GetRecordLanguageHooks();
    records.tableByName = nullptr;
    records.fieldByName = nullptr;
    SetRecordLanguageHooks(records);
}

}  // namespace shell
