// The two front ends that obtain a query's lines when it is asked for
// without criteria: query by example (the table's input form on an empty
// record, criteria typed into its fields) and the web query page (the
// "Search On Web" form dialog, six rows of field, comparison, connector and
// value). The window and the dialog belong to the layers above and come
// through QueryByExampleHooks; without them (headless) both are cancelled,
// so no query runs. What was entered is only ever a value of a line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/query/QueryLines.h"

struct QueryContext;

// One field of the query-by-example form after the user typed: a boolean's
// state (0 untouched, 1 true, 2 false) or the entered text (Mac bytes).
struct EnteredExampleField {
    int16_t field = 0;
    uint8_t type = 0;
    uint8_t booleanState = 0;
    std::string text;
};

// A popup variable of the web page: its texts (the first one empty) and
// the chosen index, from 1.
struct WebQueryPopup {
    std::vector<std::string> items;
    int32_t choice = 1;
};
struct WebQueryRow {
    WebQueryPopup field, comparison, connector;
    std::string value;
};
inline constexpr int32_t kWebQueryRows = 6;
// The page's variables: "fieldx" and, per row r, "field<r>", "comp<r>",
// "logic<r>" and "val<r>".
struct WebQueryPage {
    std::vector<int16_t> fieldNumbers;  // "fieldx", first element 0
    WebQueryRow rows[kWebQueryRows];
};
// The name of a row's variable ("field", "comp", "logic" or "val" and the row).
std::string WebQueryVariableName(const char* prefix, int32_t row);

inline constexpr int16_t kComparisonTextsList = 37;
inline constexpr int16_t kConnectorTextsList = 408;
inline constexpr int32_t kMaxQueryValueLength = 80;

struct QueryByExampleHooks {
    // Shows the table's input form in a query window on a new record until
    // the form is done; false when it was cancelled. fields: what was
    // entered, in field order.
    bool (*enterExample)(int16_t table, int16_t option1, int16_t option2,
                         std::vector<EnteredExampleField>* fields) = nullptr;
    // Runs the "Search On Web" form dialog with the page's variables until
    // it closes, the choices and values written back; false when cancelled.
    bool (*runSearchOnWeb)(WebQueryPage* page) = nullptr;
};
void SetQueryByExampleHooks(const QueryByExampleHooks& hooks);
const QueryByExampleHooks& GetQueryByExampleHooks();

// Text to a line's value by field type (value: the line's 84 bytes); text
// that does not parse gives the type's empty value. Other types leave the
// value untouched.
void TextToQueryValue(const std::string& text, uint8_t type, uint8_t* value);

// The lines of what was entered into the query-by-example form.
void LinesFromEnteredForm(QueryContext& context, const std::vector<EnteredExampleField>& fields);
// The query-by-example window; the context's lines (its own handles) and
// has-lines-to-run flag come from it.
void RunQueryByExample(QueryContext& context, int16_t option1, int16_t option2);
// The fields a web page offers, in field order: every field but sub-table,
// picture and blob fields and hidden ones.
std::vector<int16_t> OfferedWebQueryFields(int16_t table);
// The page built, shown and turned into lines.
void RunWebQueryPage(QueryContext& context);
// The rows of a page after the dialog into lines of the context.
void LinesFromWebQueryPage(QueryContext& context, const WebQueryPage& page);

void ResetQueryByExample();
