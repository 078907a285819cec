// Element access to the engine's language arrays in place, as dialog and
// engine code read and fill them: the one-dimensional arrays (a language
// value of type 14 to 22) and the rows of a two-dimensional one (type 13,
// its rows 12-byte array heads in the value's block). Element 0 always
// exists. Index and type mismatches are silent: getters answer 0, a zero
// date, an empty text or null; setters change nothing. Every element is
// read and written within its block's size.
#pragma once

#include <cstdint>

#include "toolbox/strings/VValue.h"
#include "toolbox/values/LangValueLayout.h"

class VString;

// ---- one-dimensional arrays: indexes 0..count

int32_t LangArrayGetCount(const lang::LangValue& a);
int16_t LangArrayGetCurrent(const lang::LangValue& a);
// Unchecked, as the engine keeps it.
void LangArraySetCurrent(lang::LangValue& a, int16_t i);

// Real, integer and longint arrays, converted (reals truncated toward zero,
// a long cut to its low 16 bits for a word, a word sign-extended).
int16_t LangArrayGetWord(const lang::LangValue& a, int32_t i);
int32_t LangArrayGetLong(const lang::LangValue& a, int32_t i);
double LangArrayGetReal(const lang::LangValue& a, int32_t i);
void LangArraySetWord(lang::LangValue& a, int32_t i, int16_t v);
void LangArraySetLong(lang::LangValue& a, int32_t i, int32_t v);
void LangArraySetReal(lang::LangValue& a, int32_t i, double v);

bool LangArrayGetBoolean(const lang::LangValue& a, int32_t i);
void LangArraySetBoolean(lang::LangValue& a, int32_t i, bool v);
// The getter zeroes out first.
void LangArrayGetDate(const lang::LangValue& a, int32_t i, VDateRecord& out);
void LangArraySetDate(lang::LangValue& a, int32_t i, const VDateRecord& date);
// Text (18) and string (21) arrays; out is emptied first.
void LangArrayGetText(const lang::LangValue& a, int32_t i, VString& out);
void LangArraySetText(lang::LangValue& a, int32_t i, const VString& text);

// Elements 0..count in a block sized for count; growth is zeroed, the texts
// and pictures of dropped elements are disposed, a string array without a
// block gets 80-byte elements. The current element is kept. Nothing changes
// when the block cannot be had.
void LangArrayResize(lang::LangValue& a, int32_t count);
// Elements from..from + n - 1 (cut to count) go; the rest move down.
void LangArrayDeleteElements(lang::LangValue& a, int32_t from, int32_t n);
void LangArrayAppendLong(lang::LangValue& a, int32_t v);
void LangArrayAppendReal(lang::LangValue& a, double v);
void LangArrayAppendWord(lang::LangValue& a, int16_t v);

// A new value holding element i (a real, word, long, date, text or boolean);
// null for other types or when memory is out.
VValue* LangArrayNewElementValue(const lang::LangValue& a, int32_t i);

// ---- two-dimensional arrays: rows 1..count; setters take elements
// 1..count of the row, getters 0..count

// The type of the rows (that of row 0), -1 when a is not two-dimensional.
int16_t LangArray2DGetRowType(const lang::LangValue& a);
int32_t LangArray2DGetRowCount(const lang::LangValue& a, int32_t r);
void LangArray2DSetWord(lang::LangValue& a, int32_t r, int32_t i, int16_t v);
void LangArray2DSetLong(lang::LangValue& a, int32_t r, int32_t i, int32_t v);
void LangArray2DSetReal(lang::LangValue& a, int32_t r, int32_t i, double v);
void LangArray2DSetDate(lang::LangValue& a, int32_t r, int32_t i, const VDateRecord& date);
void LangArray2DSetBoolean(lang::LangValue& a, int32_t r, int32_t i, bool v);
void LangArray2DSetText(lang::LangValue& a, int32_t r, int32_t i, const VString& text);
int16_t LangArray2DGetWord(const lang::LangValue& a, int32_t r, int32_t i);
int32_t LangArray2DGetLong(const lang::LangValue& a, int32_t r, int32_t i);
double LangArray2DGetReal(const lang::LangValue& a, int32_t r, int32_t i);
void LangArray2DGetDate(const lang::LangValue& a, int32_t r, int32_t i, VDateRecord& out);
// Leaves out unchanged when nothing applies.
void LangArray2DGetText(const lang::LangValue& a, int32_t r, int32_t i, VString& out);
void LangArray2DResizeRow(lang::LangValue& a, int32_t r, int32_t count);
