// The mandatory-entry check over the services of the upper layer.
#include "toolbox/upper/MandatoryEntries.h"

#include <cstring>

#include "toolbox/intl/PascalStrings.h"

namespace upper {
namespace {

// Looks for the first mandatory field left empty and reports that one only. CheckMandatoryEntries
// gathers the context's table, record and descriptions, runs the table pass and, if that finds
// nothing, the form pass; a true answer goes straight back up, so later fields are not examined.
// Both passes judge values through IsFieldValueEmpty and report through ShowMandatoryAlert.
// Outside work goes through optional services tested before use, so an absent one shortens the
// check or leaves a piece of the text empty.
void ListItem(uint8_t* out, int16_t item) {
    out[0] = 0;
    if (const auto& s = GetUpperLayerServices(); s.getString) s.getString(out, kMandatoryAlertList, item);
}

// Without a showAlert service nothing appears, yet the callers still answer true and the record
// still counts as refused.
void ShowMandatoryAlert(const uint8_t* fieldName, const uint8_t* tableName, bool ownTable) {
    uint8_t text[256];
    ComposeMandatoryAlert(text, fieldName, tableName, ownTable);
    if (const auto& s = GetUpperLayerServices(); s.showAlert) s.showAlert(text);
}

void ContextTableName(const void* context, int16_t table, uint8_t* out32) {
    std::memset(out32, 0, 32);
    (void)context;
    if (const auto& s = GetUpperLayerServices(); s.tableName) s.tableName(table, out32);
    // The length byte may not claim more than the 31 characters that fit behind it: 40 becomes 31.
    out32[0] = uint8_t(out32[0] > 31 ? 31 : out32[0]);
}

}  // namespace

// Zero counts as empty for the numeric types, so a mandatory number holding 0 is refused like a
// blank one.
bool IsFieldValueEmpty(const FieldValueView& v) {
    switch (v.type) {
        case 0: return v.alphaLength == 0;
        case 1: return v.real == 0;
        case 2:
        case 3: return !v.hasData;
        // All three parts must be zero; day 0, month 0, year 2000 still counts as filled.
        case 4: return v.day == 0 && v.month == 0 && v.year == 0;
        case 8: return v.word == 0;
        case 9:
        case 11: return v.number == 0;
        case 25: return v.number8 == 0;
        default: return false;
    }
}

// A missing record or a failed read answers false, just as a filled field does, so it never holds
// a record back.
bool IsFieldValueEmpty(int16_t field, Handle descriptions, Handle record) {
    const auto& s = GetUpperLayerServices();
    FieldValueView value;
    if (!s.fieldValue || record == 0 || !s.fieldValue(descriptions, record, field, &value)) return false;
    return IsFieldValueEmpty(value);
}

// For the context's own table the order is item 1, field, item 2, item 4, quoted table name, item
// 5; for another table item 3 and the bare name replace item 4 and the quoted one.
void ComposeMandatoryAlert(uint8_t* out, const uint8_t* fieldName, const uint8_t* tableName, bool ownTable) {
    uint8_t part1[256], part2[256], part3[256], part5[256];
    ListItem(part1, 1);
    ListItem(part2, 2);
    ListItem(part5, 5);
    uint8_t tablePart[256];
    if (ownTable) {
        // The quotes start as empty strings, so without nameQuotes the table name is joined in
        // unquoted.
        uint8_t part4[256], opening[256] = {0}, closing[256] = {0};
        ListItem(part4, 4);
        if (const auto& s = GetUpperLayerServices(); s.nameQuotes) s.nameQuotes(opening, closing);
        ConcatPStringList(tablePart, 256, {part4, opening, tableName, closing});
    } else {
        ListItem(part3, 3);
        ConcatPStringList(tablePart, 256, {part3, tableName});
    }
    ConcatPStringList(out, 256, {part1, fieldName, part2, tablePart, part5});
}

// Goes through the fields in number order and enters a subtable's records at the point where its
// field stands, so the first empty field met depth first is reported. tableName is handed down
// unchanged through the recursion.
bool CheckTableMandatoryFields(Handle descriptions, Handle record, const uint8_t* tableName, const void* context) {
    const auto& s = GetUpperLayerServices();
    if (!s.fieldCount || !s.fieldInfo || descriptions == 0 || record == 0) return false;
    const int16_t count = s.fieldCount(descriptions);
    // Used only to choose the alert's wording, by comparing handles rather than contents. Without
    // a context or the two services it equals descriptions, and the own-table wording applies at
    // every depth.
    const Handle ownDescriptions =
        (context && s.entryTable && s.tableDescriptions) ? s.tableDescriptions(s.entryTable(context)) : descriptions;
    for (int16_t field = 1; field <= count; ++field) {
        FieldInfo info;
        if (!s.fieldInfo(descriptions, field, &info)) continue;
        if (info.type == kSubtableFieldType) {
            if (!s.subrecord) continue;
            // Sub-records count from 0 and end at the first null handle; the loop has no other
            // limit.
            for (int32_t i = 0;; ++i) {
                Handle subDescriptions = 0;
                const Handle sub = s.subrecord(descriptions, record, field, i, &subDescriptions);
                if (sub == 0) break;
                if (CheckTableMandatoryFields(subDescriptions, sub, tableName, context)) return true;
            }
            continue;
        }
        if ((info.flags & kMandatoryFieldFlag) && IsFieldValueEmpty(field, descriptions, record)) {
            ShowMandatoryAlert(info.name, tableName, descriptions == ownDescriptions);
            return true;
        }
    }
    return false;
}

bool CheckFormMandatoryFields(void* context) {
    const auto& s = GetUpperLayerServices();
    if (!context || !s.forEachPageObject || !s.fieldInfo) return false;
    // Paired with the call after the page loop that passes true. A return placed between the two
    // would leave the second one out.
    if (s.chainCurrentPage) s.chainCurrentPage(context, false);
    // Without formLastPage the last page is 0 and page 0 alone is walked.
    const int16_t lastPage = s.formLastPage ? s.formLastPage(context) : 0;
    const int16_t ownTable = s.entryTable ? s.entryTable(context) : 0;
    bool shown = false;
    for (int16_t page = 0; page <= lastPage && !shown; ++page) {
        s.forEachPageObject(context, page, [&](const FormFieldObject& object) {
            if (object.kind != 1 || object.fieldNumber <= 0 || !object.hasAttributes || !object.entryFlag ||
                !object.mandatoryFlag)
                return true;
            // Table number 0 stands for the context's own table.
            const int16_t table = object.tableNumber != 0 ? object.tableNumber : ownTable;
            Handle descriptions = s.tableDescriptions ? s.tableDescriptions(table) : 0;
            Handle record = 0;
            // The own table is judged by the record being entered, other tables by their current
            // record. Without an entryRecord service the own table falls back on its current
            // record too.
            if (object.tableNumber == 0 && s.entryRecord)
                record = s.entryRecord(context);
            else if (s.tableCurrentRecord)
                record = s.tableCurrentRecord(table);
            if (!IsFieldValueEmpty(object.fieldNumber, descriptions, record)) return true;
            FieldInfo info;
            if (!s.fieldInfo(descriptions, object.fieldNumber, &info)) return true;
            uint8_t name[32];
            ContextTableName(context, table, name);
            ShowMandatoryAlert(info.name, name, true);
            // Ends the outer page loop, which the callback's own answer does not control.
            shown = true;
            return false;
        });
    }
    if (s.chainCurrentPage) s.chainCurrentPage(context, true);
    return shown;
}

bool CheckMandatoryEntries(void* context) {
    const auto& s = GetUpperLayerServices();
    if (!context || (s.entrySkipsCheck && s.entrySkipsCheck(context))) return false;
    // A service that is absent leaves a 0 here. The table pass answers false on a null record or
    // null descriptions, and the form pass still runs.
    const int16_t table = s.entryTable ? s.entryTable(context) : 0;
    const Handle record = s.entryRecord ? s.entryRecord(context) : 0;
    const Handle descriptions = s.tableDescriptions ? s.tableDescriptions(table) : 0;
    uint8_t name[32];
    ContextTableName(context, table, name);
    if (CheckTableMandatoryFields(descriptions, record, name, context)) return true;
    return CheckFormMandatoryFields(context);
}

}  // namespace upper
