// Queries: the records of one table that satisfy criteria lines joined by
// AND, OR and EXCEPT (strictly left to right), or a formula, delivered to
// the process's query destination (the current selection, a named set, a
// named selection or a count); a formula applied to every record of a
// selection; and a single-field index search delivered the same way.
//
// Formulas run in the language, which lies above the engine: they come
// through QueryHooks. Without them a formula query or a formula applied is
// refused with the status word 0 and changes nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/index/IndexSearch.h"
#include "engine/query/QueryIndexPhase.h"
#include "engine/query/QueryLines.h"
#include "engine/records/RecordBuffers.h"
#include "platform/toolbox/Memory.h"

inline constexpr int16_t kQueryToSelection = 0;
inline constexpr int16_t kQueryToSet = 1;
inline constexpr int16_t kQueryToNamedSelection = 2;
inline constexpr int16_t kQueryToCount = 3;

// How a line's table stands to the query's table.
inline constexpr uint8_t kLineOwnTable = 0;
inline constexpr uint8_t kLineManyToOne = 1;  // reached through a relation of the query's table
inline constexpr uint8_t kLineOneToMany = 2;  // its table relates to the query's table

// Engine string lists the queries read.
inline constexpr int16_t kQueryWaitStrings = 171;
inline constexpr int16_t kQueryWaitItem = 10;
inline constexpr int16_t kApplyFormulaStrings = 103;
inline constexpr int16_t kApplyFormulaItem = 4;

// A formula made ready for one walk over its table's records read in place.
class PreparedFormula {
public:
    virtual ~PreparedFormula() = default;
    // evaluateFormula's answer for the table's current record.
    virtual bool Value(bool* value) = 0;
    // Value's for a record standing in place, read straight from its plain image in the table's
    // own layout; false, nothing done, where Value is to answer.
    virtual bool TestImage(const PlainStoredImage& /*image*/, bool* /*value*/) { return false; }
    // TestImage for the next record of a run with nothing else run since a TestImage that
    // answered: what it looked at before the image, and what it left, hold.
    virtual bool TestImageAgain(const PlainStoredImage& image, bool* value) { return TestImage(image, value); }
};

// What the queries ask of the layers above; every member may be null.
struct QueryHooks {
    // A formula's boolean value for the table's current record; false when
    // the formula raised an error. A result that is not a boolean is false.
    bool (*evaluateFormula)(int16_t table, Handle formula, bool* value) = nullptr;
    // Runs a formula as a statement; false when it raised an error.
    bool (*runFormula)(int16_t table, Handle formula) = nullptr;
    // When evaluateFormula reads nothing of the table's current record but
    // number fields, through the entry's record read in place while one is,
    // and a load of its records runs no trigger: the formula made ready for
    // the walk (null: it does not, or never).
    std::unique_ptr<PreparedFormula> (*formulaReadsInPlace)(int16_t table, Handle formula) = nullptr;
    // A count delivered into a variable of the language.
    void (*storeCountInVariable)(const uint8_t* name, int32_t count) = nullptr;
    // The running process serves a web browser.
    bool (*isWebProcess)() = nullptr;
    // The wait message for a record locked by another process.
    void (*showWaitMessage)(const uint8_t* text) = nullptr;
};
void SetQueryHooks(const QueryHooks& hooks);
const QueryHooks& GetQueryHooks();
bool QueryFormulasAvailable();

// The context of one query.
struct QueryContext {
    int16_t table = 0;
    Handle lines = 0;  // count x 96-byte lines
    Handle paths = 0;  // count x 12-byte paths
    int16_t count = 0;
    bool hasLinesToRun = false;  // false when the criteria editor was cancelled
    int16_t runningLine = 0;
};

// The entry of the commands, selector -14 and the remote clients: with
// lines (count at least 1) they run as given; without, the query-by-example
// window (byExample) or, in a web process, the web query page supplies
// them. The status word is 1 when the query ran to its end, else 0.
// Bad lines from outside are refused before anything runs: see
// CheckClientQueryLines.
void RunQuery(int16_t table, bool byExample, Handle* lines, Handle* paths, int16_t* count, int16_t option1,
              int16_t option2);
// RunQuery of lines a caller holds, q.definitions its table's: the field of the first line
// as the caller loaded it from them (null: looked up), the running process's options.
void RunQueryLines(const QueryDescription& q, const FieldDefinition* firstField, QueryProcessOptions& o);
// RunQueryLines of one line the caller made in place rather than in blocks (q.count 1, no
// lines nor paths), of its table's own field d as loaded from q.definitions, when the
// equality find serves it (EqualityLineServedBy, over every record into the selection):
// true once run. False, nothing done, for a line to run from blocks. served: the caller knows
// EqualityLineServedBy's answer to be true (IndexServesEqualityOf, kept with d).
bool RunEqualityLine(const QueryDescription& q, QueryLine& line, const FieldDefinition& d, QueryProcessOptions& o,
                     bool served = false);
// Runs prepared lines; false when interrupted or failed.
bool ExecuteQuery(QueryContext& context);

// The running result of the lines from first on for the record held in
// buffer (a record of the query's table); the per-line relation kinds as
// GetLineRelationKind gives them.
bool EvaluateQueryLines(const QueryContext& context, Handle buffer, const std::vector<uint8_t>& kinds, int32_t first);
// One line against a field's value (by the line's type).
bool CompareQueryLine(const QueryLine& line, const FieldValue& value);
uint8_t GetLineRelationKind(int16_t queryTable, const QueryLine& line);
// Every line names a positive field of the query's own table.
bool AllQueryLinesSimple(const QueryContext& context);

// The records (of the candidate sets when given, else every record) for
// which the formula is true, delivered to the process's query destination.
void QueryByFormula(int16_t table, Handle candidates, Handle companion, Handle formula);
// Runs the formula for every record of the table's current selection and
// stores the records it changed; records locked by another process are
// left unchanged and make "LockedSet".
void ApplyFormulaToSelection(int16_t table, Handle formula);

// Replaces the named set of the process's destination name by a copy of
// bits (cleared when 0); in a transaction its companion set gets the
// companion bits.
void StoreBitsInResultSet(Handle bits, Handle companionBits, int16_t table);

// A search of one field's index delivered to the process's query
// destination (its field a plain field of the table).
struct IndexQueryDescription {
    int16_t table = 0;
    int16_t field = 0;
    SearchValue low;
    SearchValue high;
    bool hasHigh = true;
    bool excludeLow = false;
    bool excludeHigh = false;
};
// Answers 0; *result is 1 when the search ran, 0 when the index was refused.
int16_t QueryByIndexToDestination(const IndexQueryDescription& description, int32_t* result);

void ResetQueries();
