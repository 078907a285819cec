// What the record state asks of the language and the layers above it: name
// comparison, variables, number formats, tokenised code, error reports, the
// form-object walk and the form and method calls. Installed from above at
// start-up; the defaults compare names without case, know no variable, code
// or form, apply no format, write dates and times by the engine's own text
// routines and show nothing.
#pragma once

#include <cstdint>

#include "platform/toolbox/Memory.h"

// A variable's value as the record state reads it: a type code of the field
// types (1 real, 2 text, 4 date, 8 integer, 9 long, 11 time, 25 8-byte, 0
// string) and the member of that type.
struct RecordVariableValue {
    uint8_t type = 0xFF;  // 0xFF: no such variable
    double real = 0;
    int32_t number = 0;
    int64_t number8 = 0;
    uint8_t text[256] = {};  // string and text (cut), as a Pascal string
    Handle textHandle = 0;   // text: the whole value, the caller's to free
    int16_t date[3] = {};    // day, month, year
};

// One token of tokenised code: class (1 function, 3 field, 4 opening
// parenthesis, 8 end, 9 variable), function number, field and table, name.
struct RecordCodeToken {
    uint8_t kind = 8;
    int16_t function = 0;
    int16_t field = 0;
    int16_t table = 0;
    uint8_t name[32] = {};
};

struct RecordLanguageHooks {
    // 0 when equal.
    uint8_t (*compareNames)(const uint8_t* a, const uint8_t* b) = nullptr;
    bool (*getVariable)(const uint8_t* name, bool interprocess, RecordVariableValue* out) = nullptr;
    // Applies a number format to a formatted number in place (Pascal).
    void (*applyNumberFormat)(uint8_t* text, const uint8_t* format) = nullptr;
    // Text of a date and of a time by format number; the alpha format.
    void (*dateText)(const int16_t date[3], int16_t format, uint8_t* out) = nullptr;
    void (*timeText)(int32_t seconds, int16_t format, uint8_t* out) = nullptr;
    void (*alphaFormat)(uint8_t* text, const uint8_t* format) = nullptr;
    // Reads the token at *offset of a code handle and moves on.
    void (*readCodeToken)(Handle code, RecordCodeToken* token, int16_t* offset) = nullptr;
    // The tokenised code of the table's output form method, of its form
    // objects' methods (withObjects) and of the table method; the caller
    // frees the list's handles. Answers the number of handles in out.
    int32_t (*tableFormCode)(int16_t table, bool withObjects, Handle* out, int32_t max) = nullptr;
    void (*reportActionError)(int16_t action, int16_t error) = nullptr;
    // A "x:..." resource string reference resolved in place.
    void (*resolveResourceStringRef)(uint8_t* text) = nullptr;
    // The table named (by name, or by title when byTitle); 0 when none.
    int16_t (*tableByName)(const uint8_t* name, bool byTitle) = nullptr;
    int16_t (*fieldByName)(int16_t table, const uint8_t* name, bool byTitle) = nullptr;
    // The language's table delimiters (Pascal strings); default "[" and "]".
    void (*tableDelimiters)(uint8_t* open, uint8_t* close) = nullptr;
    bool (*databaseOpen)() = nullptr;
    // The form objects: the first object of a list, the next one, an
    // object's kind; a subform's table and form names; selecting a form of a
    // table by name; a font's number by name.
    void (*forEachFormObject)(Handle list, void (*visit)(Handle object, void* context), void* context) = nullptr;
    uint8_t (*formObjectKind)(Handle object) = nullptr;
    bool (*subformForms)(Handle object, int16_t* table, uint8_t* listForm, uint8_t* detailForm) = nullptr;
    bool (*selectTableForm)(int16_t table, const uint8_t* formName, bool detail) = nullptr;
    int16_t* (*formObjectFont)(Handle object) = nullptr;
    Handle (*groupObjects)(Handle object) = nullptr;
    int16_t (*fontNumberByName)(const uint8_t* name) = nullptr;
    // The pages of a form layout and the object list of one.
    int16_t (*layoutPageCount)(Handle layout) = nullptr;
    Handle (*layoutPageObjects)(Handle layout, int16_t page) = nullptr;
};
// A null entry takes its default.
void SetRecordLanguageHooks(const RecordLanguageHooks& hooks);
const RecordLanguageHooks& GetRecordLanguageHooks();
// What this library fills in for an entry left empty.
const RecordLanguageHooks& DefaultRecordLanguageHooks();
void ResetRecordLanguageHooks();

uint8_t CompareRecordNames(const uint8_t* a, const uint8_t* b);
void ReportRecordActionError(int16_t action, int16_t error);
