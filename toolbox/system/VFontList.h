// The fonts of the machine: one logical-font record per font family, kept in
// a process-wide list sorted by face name for lookups, the enumeration that
// fills it together with the lists of all and of scalable font names, and the
// conversion between font names and the toolbox layer's font numbers.
#pragma once

#include <cstddef>
#include <cstdint>

#include "toolbox/containers/VArrayListOf.h"

class VString;
class LangTextArray;

// The enumerated logical font: the logical font itself, its face name at
// byte 28, then the full name and the style name (all Windows ANSI, NUL-
// terminated).
struct tagENUMLOGFONTA {
    int32_t height;
    int32_t width;
    int32_t escapement;
    int32_t orientation;
    int32_t weight;
    uint8_t italic;
    uint8_t underline;
    uint8_t strikeOut;
    uint8_t charSet;
    uint8_t outPrecision;  // 2 or more: an outline (scalable) font
    uint8_t clipPrecision;
    uint8_t quality;
    uint8_t pitchAndFamily;
    char faceName[32];
    char fullName[64];
    char style[32];
};
using ENUMLOGFONTA = tagENUMLOGFONTA;
static_assert(sizeof(tagENUMLOGFONTA) == 156);
static_assert(offsetof(tagENUMLOGFONTA, faceName) == 28);

// Output precisions the enumeration gives: bitmap families and outlines.
inline constexpr uint8_t kFontPrecisionRaster = 1;
inline constexpr uint8_t kFontPrecisionOutline = 4;

using FontRecordList = VArrayListOf<tagENUMLOGFONTA*>;

// The process-wide record list; null until the first font was met.
FontRecordList* GetFontList();

// Fills both name lists from the machine's font families (screen, then the
// printer's, which are the same here), sorts them, then sorts the records.
void CollectFontsInto(LangTextArray& allNames, LangTextArray& scalableNames);
// One enumerated family as the enumeration hands it on: recorded, and its
// name added to the lists; in printer mode a name already listed is skipped.
void AddEnumeratedFont(const tagENUMLOGFONTA& record, bool printerMode, LangTextArray& allNames,
                       LangTextArray& scalableNames);

// The record of that face name (the name as Windows ANSI cut to 31
// characters; letter case ignored); null when missing and !add. With add, a
// zero-filled record with the face name is created, listed and answered.
tagENUMLOGFONTA* FindFont(const VString& name, bool add);
void LockFontList();
void UnlockFontList();
// Sorts the record pointers with comparison (two tagENUMLOGFONTA**).
void SortFontList(int (*comparison)(const void*, const void*));
// Compares the face names of two records (tagENUMLOGFONTA**).
int CompareFontRecords(const void* a, const void* b);
// Frees every record and the list.
void FreeFontList();

// The toolbox layer's font number of a name (at most 255 characters).
int16_t GetFontNumber(const VString& name);
// out = the toolbox layer's name of the number (empty when it has none).
void GetFontName(int16_t fontNumber, VString& out);
