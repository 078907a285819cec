// Field references and field values: a field-reference node resolved to
// the field's descriptor, the record to work on and the field number; a
// field read into a value; a value assigned to a field (the record marked
// modified); a value of the field's own type stored. All of it goes
// through the installed record access.
#pragma once

#include <cstdint>

#include "language/interpreter/RecordAccess.h"
#include "language/values/LangValue.h"
#include "language/values/RealRounding.h"

namespace lang {

inline constexpr int16_t kErrFieldKind = 18;

namespace fields_detail {
// The field last resolved (LastResolvedField), set in line by the quick reads and writes.
extern int16_t gLastResolvedField;
}  // namespace fields_detail

// Node layout (a value of kind 3): field at 2, table at 4, depth at 6, path from 8.
inline constexpr int32_t kOffNodeField = 2, kOffNodeTable = 4, kOffNodeDepth = 6, kOffNodePath = 8;
inline constexpr int16_t kMaxNodeDepth = 5;
LangValue MakeFieldNode(int16_t table, int16_t field);

// The field number (0 when the node does not resolve); descriptor, record
// and field receive what was found.
int16_t ResolveFieldReference(const LangValue& node, uint32_t* descriptor, uint32_t* record, int16_t* field,
                              uint32_t subTableDescriptor);
void ResolveFieldDescriptor(const LangValue& node, uint32_t* descriptor, int16_t* field, uint32_t defaultDescriptor);
uint32_t GetCurrentSubRecord(uint32_t subTableDescriptor);
int16_t LastResolvedField();

// The keep-kind switch: field reads keep the receiving value's kind.
bool KeepKindSwitch();
void SetKeepKindSwitch(bool on);

// Answers a memory error (0 when none).
uint16_t ReadFieldIntoValue(uint32_t descriptor, uint32_t record, int16_t field, LangValue& value, bool keepKind);
// The value a field of that type holding c reads as, as ReadFieldIntoValue
// makes it once the field is read (record: a record was read).
uint16_t ValueOfFieldContent(uint8_t type, const FieldContent& c, bool record, LangValue& value, bool keepKind);
uint16_t ReadFieldByReference(const LangValue& node, LangValue& value, uint32_t subTableDescriptor);
// The assignment through a node: the table marked modified and the field's
// changed bit set first; a value kind the field does not take raises 18
// and stores nothing (undefined values, alpha values, pointers and arrays
// store nothing without error). characterIndex >= 1 replaces one
// character of an alpha or text field. Answers whether it stored.
bool AssignValueToField(const LangValue& node, const LangValue& value, uint32_t subTableDescriptor,
                        int32_t characterIndex = -1, int32_t elementIndex = -1);
// A number, date or boolean field of a table's current record found for the
// quick lines (false where the general read decides, the keep-kind switch on
// among them); a number field read as ReadFieldByReference reads it into a
// new value (a real; the others read by the general read), and a value
// assigned to it as AssignValueToField assigns it: a real or a longint to a
// number field, a date to a date field, a boolean to a boolean field (false,
// nothing done, for any other kind or when the write would take a copy of
// the record). A date's day and month lie in dayMonth as a value holds them.
bool FindQuickNumberField(int16_t table, int16_t field, QuickFieldCell& cell);
// FindQuickNumberField of another field of the table of a cell found while only quick steps ran.
bool FindQuickNumberFieldBeside(const QuickFieldCell& found, int16_t table, int16_t field, QuickFieldCell& cell);
// Inline: a loop's field reads and writes run no call of their own.
inline bool QuickFieldReadsAsNumber(const QuickFieldCell& cell) { return NumberFieldCellHoldsNumber(cell.number); }
inline double ReadQuickNumberField(const QuickFieldCell& cell) {
    fields_detail::gLastResolvedField = int16_t(cell.number.field);
    return ReadNumberFieldCell(cell.number);
}
inline bool AssignQuickNumberField(const QuickFieldCell& cell, bool longint, int32_t n, double d) {
    if (!cell.number.writable || !NumberFieldCellHoldsNumber(cell.number)) return false;
    // As the field is made ready, then written with Convert's numbers: a longint exactly, a
    // real rounded into the whole types. The write leaves the error words and changed bits
    // the marking would, so it marks the field itself.
    *cell.tableModified = 1;
    fields_detail::gLastResolvedField = int16_t(cell.number.field);
    WriteNumberFieldCell(cell.number, longint ? double(n) : d, longint ? int64_t(n) : RealRoundedToInt64(d));
    return true;
}
// AssignQuickField of a value neither a real nor a longint.
bool AssignQuickDateOrBoolean(const QuickFieldCell& cell, uint8_t kind, int32_t dayMonth, uint16_t year, bool b);
inline bool AssignQuickField(const QuickFieldCell& cell, uint8_t kind, int32_t dayMonth, uint16_t year, bool b,
                             double d) {
    if (kind == kKindLongint || kind == kKindReal) return AssignQuickNumberField(cell, kind == kKindLongint, dayMonth, d);
    return AssignQuickDateOrBoolean(cell, kind, dayMonth, year, b);
}
// A text (kind kKindText, its block valid) given to an alpha field of a table's current record,
// as AssignValueToField gives a text parameter's text lent for the line that assigns it
// alone, the line's code held as a line as before holds it while it runs; false, nothing
// done, for another field type, no record, or the keep-kind switch on. beside: a cell of the
// table found while only quick steps ran, whose record's blocks serve (null: none).
bool AssignQuickText(int16_t table, int16_t field, const LangValue& text, Handle code,
                     const QuickFieldCell* beside = nullptr);
// A value of the field's own type; -1 when the kinds differ or no record.
int16_t StoreValueIntoField(uint32_t descriptor, uint32_t record, int16_t field, const LangValue& value);

// The record of the table whose indexed field holds the value, through the
// field's index only; -1 when the value's kind is not the field's type (a
// string counts as an alpha), the field has no usable index or no record
// holds the value.
int32_t FindRecordByIndexedValue(const LangValue& value, int16_t field, int16_t table);

}  // namespace lang
