// The defaults of the language's services as the record state sees them.
#include "engine/records/RecordLanguageHooks.h"

#include <cctype>
#include <cstring>

#include "engine/core/DateTimeText.h"

namespace {

RecordLanguageHooks& InstalledRecordLanguage() {
    static RecordLanguageHooks hooks;
    return hooks;
}

// Tells only equal (0) from different (1), with no ordering. Byte 0 is the length, so {2,'A','b'}
// equals {2,'a','B'}, and two empty names are equal because the loop never runs.
uint8_t RecordLanguageCompare(const uint8_t* a, const uint8_t* b) {
    // Unequal lengths must end here, since the loop is bounded by the length of a alone.
    if (a[0] != b[0]) return 1;
    for (int32_t i = 1; i <= a[0]; ++i) {
        if (std::tolower(a[i]) != std::tolower(b[i])) return 1;
    }
    return 0;
}
// Leaves the output untouched; the false result is the only answer.
bool RecordLanguageNoVariable(const uint8_t*, bool, RecordVariableValue*) { return false; }
// Fills both the number and the alpha format entries: the text, edited in place, stays as it was.
void RecordLanguageNoFormat(uint8_t*, const uint8_t*) {}
void RecordLanguageDate(const int16_t d[3], int16_t format, uint8_t* out) {
    const DateRecord date{d[0], d[1], d[2]};
    DateToText(&date, out, format);
}
void RecordLanguageTime(int32_t seconds, int16_t format, uint8_t* out) { TimeToText(seconds, out, format); }
// A default token has kind 8, the end class, so a reader that stops at the end token stops at once
// although the offset never advances.
void RecordLanguageEndToken(Handle, RecordCodeToken* token, int16_t*) { *token = RecordCodeToken{}; }
int32_t RecordLanguageNoCode(int16_t, bool, Handle*, int32_t) { return 0; }
void RecordLanguageNoReport(int16_t, int16_t) {}
void RecordLanguageNoResolve(uint8_t*) {}
int16_t RecordLanguageNoTable(const uint8_t*, bool) { return 0; }
int16_t RecordLanguageNoField(int16_t, const uint8_t*, bool) { return 0; }
void RecordLanguageBrackets(uint8_t* open, uint8_t* close) {
    open[0] = 1, open[1] = '[';
    close[0] = 1, close[1] = ']';
}
bool RecordLanguageNotOpen() { return false; }
void RecordLanguageNoObjects(Handle, void (*)(Handle, void*), void*) {}
uint8_t RecordLanguageNoKind(Handle) { return 0; }
bool RecordLanguageNoSubform(Handle, int16_t*, uint8_t*, uint8_t*) { return false; }
bool RecordLanguageNoSelect(int16_t, const uint8_t*, bool) { return false; }
int16_t* RecordLanguageNoFont(Handle) { return nullptr; }
Handle RecordLanguageNoGroup(Handle) { return 0; }
int16_t RecordLanguageUnknownFont(const uint8_t*) { return 0; }
int16_t RecordLanguageNoPages(Handle) { return 0; }
Handle RecordLanguageNoPage(Handle, int16_t) { return 0; }

// Each pointer in the struct needs its line here: one left out would stay null and crash when
// called.
RecordLanguageHooks WithRecordLanguageDefaults(const RecordLanguageHooks& hooks) {
    RecordLanguageHooks h = hooks;
    if (!h.compareNames) h.compareNames = RecordLanguageCompare;
    if (!h.getVariable) h.getVariable = RecordLanguageNoVariable;
    if (!h.applyNumberFormat) h.applyNumberFormat = RecordLanguageNoFormat;
    if (!h.dateText) h.dateText = RecordLanguageDate;
    if (!h.timeText) h.timeText = RecordLanguageTime;
    if (!h.alphaFormat) h.alphaFormat = RecordLanguageNoFormat;
    if (!h.readCodeToken) h.readCodeToken = RecordLanguageEndToken;
    if (!h.tableFormCode) h.tableFormCode = RecordLanguageNoCode;
    if (!h.reportActionError) h.reportActionError = RecordLanguageNoReport;
    if (!h.resolveResourceStringRef) h.resolveResourceStringRef = RecordLanguageNoResolve;
    if (!h.tableByName) h.tableByName = RecordLanguageNoTable;
    if (!h.fieldByName) h.fieldByName = RecordLanguageNoField;
    if (!h.tableDelimiters) h.tableDelimiters = RecordLanguageBrackets;
    if (!h.databaseOpen) h.databaseOpen = RecordLanguageNotOpen;
    if (!h.forEachFormObject) h.forEachFormObject = RecordLanguageNoObjects;
    if (!h.formObjectKind) h.formObjectKind = RecordLanguageNoKind;
    if (!h.subformForms) h.subformForms = RecordLanguageNoSubform;
    if (!h.selectTableForm) h.selectTableForm = RecordLanguageNoSelect;
    if (!h.formObjectFont) h.formObjectFont = RecordLanguageNoFont;
    if (!h.groupObjects) h.groupObjects = RecordLanguageNoGroup;
    if (!h.fontNumberByName) h.fontNumberByName = RecordLanguageUnknownFont;
    if (!h.layoutPageCount) h.layoutPageCount = RecordLanguageNoPages;
    if (!h.layoutPageObjects) h.layoutPageObjects = RecordLanguageNoPage;
    return h;
}

}  // namespace

void SetRecordLanguageHooks(const RecordLanguageHooks& hooks) {
    // Replaces the whole table: an entry left null returns to its default, not to the function
    // installed before.
    InstalledRecordLanguage() = WithRecordLanguageDefaults(hooks);
}
const RecordLanguageHooks& DefaultRecordLanguageHooks() {
    // Held apart from the installed table, so later installations don't change it.
    static const RecordLanguageHooks defaults = WithRecordLanguageDefaults({});
    return defaults;
}
const RecordLanguageHooks& GetRecordLanguageHooks() {
    // One entry stands for the whole table, as every installation leaves compareNames filled.
    if (!InstalledRecordLanguage().compareNames) SetRecordLanguageHooks({});
    return InstalledRecordLanguage();
}
void ResetRecordLanguageHooks() { SetRecordLanguageHooks({}); }

uint8_t CompareRecordNames(const uint8_t* a, const uint8_t* b) { return GetRecordLanguageHooks().compareNames(a, b); }
void ReportRecordActionError(int16_t action, int16_t error) {
    GetRecordLanguageHooks().reportActionError(action, error);
}
