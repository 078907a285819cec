// The font record list, the font enumeration over fontconfig, and font
// numbers.
#include "toolbox/system/VFontList.h"

#include <fontconfig/fontconfig.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <string>

#include "platform/toolbox/QuickDrawText.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/LangArrays.h"

namespace {

// Keeps a process-wide list of font records that is created on first need and searched by halving,
// so lookups depend on its order. CollectFontsInto reads the families once and passes them twice
// through EnumerateInto to AddEnumeratedFont, which appends records and names unsorted; the sorts
// at the end make FindFont usable. FindFont can add a record itself and then sorts again. The
// records belong to the list until FreeFontList.
FontRecordList* gFontList = nullptr;

constexpr int32_t kFaceNameChars = 31;

// Case-insensitive byte order of two face names; the C locale's collation.
int CompareFaceNames(const char* a, const char* b) {
    // The walk stops at the first difference or at a shared NUL. A shorter name sorts before a
    // longer one that starts with it: for "Arial" and "arial b" the sixth bytes are 0 and 32, so
    // the result is -32.
    for (;; ++a, ++b) {
        // tolower is undefined for negative values, which bytes above 127 become where char is
        // signed, hence the cast.
        const int ca = std::tolower(static_cast<unsigned char>(*a));
        const int cb = std::tolower(static_cast<unsigned char>(*b));
        if (ca != cb || ca == 0) return ca - cb;
    }
}

// The face name as the records hold it.
void ToFaceName(const VString& name, char (&out)[32]) {
    // Callers copy the whole array, so the bytes after the NUL must be defined too.
    std::memset(out, 0, sizeof out);
    name.ToCString(out, kFaceNameChars + 1, kCharSetAnsi);
    out[kFaceNameChars] = 0;
}

FontRecordList* EnsureFontList() {
    if (!gFontList) gFontList = new (std::nothrow) FontRecordList;
    return gFontList;
}

bool ListHolds(const LangTextArray& names, const VString& name) {
    const int32_t count = names.GetCount();
    for (int32_t i = 1; i <= count; ++i) {
        const VString* s = names.GetElementPointer(i);
        if (s && s->GetLength() == name.GetLength() && s->CompareStrings(name, true) == 0) return true;
    }
    return false;
}

struct FamilyInfo {
    bool scalable = false;
};

// One entry per family of the machine's fonts, by UTF-8 family name.
std::map<std::string, FamilyInfo> EnumerateFamilies() {
    std::map<std::string, FamilyInfo> families;
    // A configuration of our own, destroyed after the one enumeration, so
    // that nothing of fontconfig stays behind.
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return families;
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_OUTLINE, FC_SCALABLE, nullptr);
    FcFontSet* fonts = (pattern && objects) ? FcFontList(config, pattern, objects) : nullptr;
    if (fonts) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcChar8* family = nullptr;
            if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family) != FcResultMatch || !family || !*family) {
                continue;
            }
            FcBool outline = FcFalse;
            FcPatternGetBool(fonts->fonts[i], FC_OUTLINE, 0, &outline);
            // The map key copies the family name, which belongs to the pattern and goes away with
            // the font set. Further faces of a family land on the same entry, and one outline face
            // is enough to mark it scalable.
            FamilyInfo& info = families[reinterpret_cast<const char*>(family)];
            if (outline) info.scalable = true;
        }
        FcFontSetDestroy(fonts);
    }
    if (objects) FcObjectSetDestroy(objects);
    if (pattern) FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return families;
}

void EnumerateInto(const std::map<std::string, FamilyInfo>& families, bool printerMode, LangTextArray& allNames,
                   LangTextArray& scalableNames) {
    for (const auto& [family, info] : families) {
        VText name;
        name.FromCString(family.c_str(), kCharSetUTF8);
        tagENUMLOGFONTA record{};
        ToFaceName(name, record.faceName);
        if (!record.faceName[0]) continue;
        record.weight = 400;
        record.outPrecision = info.scalable ? kFontPrecisionOutline : kFontPrecisionRaster;
        std::memcpy(record.fullName, record.faceName, sizeof record.faceName);
        std::strcpy(record.style, "Regular");
        AddEnumeratedFont(record, printerMode, allNames, scalableNames);
    }
}

}  // namespace

FontRecordList* GetFontList() { return gFontList; }

void AddEnumeratedFont(const tagENUMLOGFONTA& record, bool printerMode, LangTextArray& allNames,
                       LangTextArray& scalableNames) {
    char face[32];
    std::memcpy(face, record.faceName, sizeof face);
    face[kFaceNameChars] = 0;
    auto* name = new (std::nothrow) VStr<63>;
    if (!name) return;
    name->FromCString(face, kCharSetAnsi);
    // Must come before the record is stored, so that a font the screen pass added gets no second
    // record from the printer pass.
    if (printerMode && ListHolds(allNames, *name)) {
        delete name;
        return;
    }
    if (FontRecordList* list = EnsureFontList()) {
        auto* copy = new (std::nothrow) tagENUMLOGFONTA(record);
        if (copy) {
            // AddTail's success is read from the count; a copy the list did not take would leak,
            // so it is deleted.
            const int32_t before = list->GetCount();
            list->AddTail(copy);
            if (list->GetCount() == before) delete copy;
        }
    }
    // Outline families arrive with 4 and pass, bitmap ones with 1 do not. The scalable list gets
    // an object of its own, since name itself goes to allNames.
    if (record.outPrecision >= 2) {
        if (auto* scalable = new (std::nothrow) VStr<63>(*name)) scalableNames.AppendText(scalable, false);
    }
    allNames.AppendText(name, false);
}

void CollectFontsInto(LangTextArray& allNames, LangTextArray& scalableNames) {
    const std::map<std::string, FamilyInfo> families = EnumerateFamilies();
    EnumerateInto(families, false, allNames, scalableNames);
    // The printer offers the same fonts as the screen here.
    EnumerateInto(families, true, allNames, scalableNames);
    allNames.Sort(0);
    scalableNames.Sort(0);
    // Records were appended in arrival order, and FindFont's search needs them in CompareFaceNames
    // order.
    if (gFontList) SortFontList(CompareFontRecords);
}

int CompareFontRecords(const void* a, const void* b) {
    // qsort passes the addresses of array slots, and the slots hold record pointers, hence the
    // double indirection.
    const tagENUMLOGFONTA* ra = *static_cast<tagENUMLOGFONTA* const*>(a);
    const tagENUMLOGFONTA* rb = *static_cast<tagENUMLOGFONTA* const*>(b);
    return CompareFaceNames(ra->faceName, rb->faceName);
}

tagENUMLOGFONTA* FindFont(const VString& name, bool add) {
    char face[32];
    ToFaceName(name, face);
    if (gFontList && gFontList->GetCount() > 0) {
        // Positions run from 1. With seven records the first probe is 4; a smaller name sets high
        // to 3 and the next probe is 2.
        int32_t low = 1, high = gFontList->GetCount();
        while (low <= high) {
            const int32_t middle = low + (high - low) / 2;
            tagENUMLOGFONTA* record = gFontList->GetAt(middle);
            const int order = CompareFaceNames(face, record->faceName);
            if (order == 0) return record;
            if (order < 0)
                high = middle - 1;
            else
                low = middle + 1;
        }
    }
    if (!add) return nullptr;
    FontRecordList* list = EnsureFontList();
    if (!list) return nullptr;
    auto* record = new (std::nothrow) tagENUMLOGFONTA{};
    if (!record) return nullptr;
    std::memcpy(record->faceName, face, sizeof face);
    const int32_t before = list->GetCount();
    list->AddTail(record);
    if (list->GetCount() == before) {
        delete record;
        return nullptr;
    }
    // The new record sits at the tail, so the order must be restored before the next search.
    // Sorting moves the pointers and not the records, so record stays valid.
    SortFontList(CompareFontRecords);
    return record;
}

void LockFontList() {
    if (gFontList) gFontList->LockItems();
}

void UnlockFontList() {
    if (gFontList) gFontList->UnlockItems();
}

void SortFontList(int (*comparison)(const void*, const void*)) {
    if (!gFontList || !comparison || gFontList->GetCount() < 2) return;
    tagENUMLOGFONTA** items = gFontList->LockItems();
    if (items) std::qsort(items, size_t(gFontList->GetCount()), sizeof(tagENUMLOGFONTA*), comparison);
    gFontList->UnlockItems();
}

void FreeFontList() {
    if (!gFontList) return;
    for (int32_t i = gFontList->GetCount(); i >= 1; --i) delete gFontList->GetAt(i);
    delete gFontList;
    // Resetting the pointer lets EnsureFontList start a fresh list later. Record pointers obtained
    // from FindFont are dangling from here on.
    gFontList = nullptr;
}

int16_t GetFontNumber(const VString& name) {
    VText cut(name);
    if (cut.GetLength() > 255) cut.SubString(1, 255);
    char text[1024];  // 255 UTF-16 units take at most 765 bytes of UTF-8
    cut.ToCString(text, sizeof text, kCharSetUTF8);
    return mac::GetFontNumberByName(text);
}

void GetFontName(int16_t fontNumber, VString& out) {
    const std::string name = mac::GetFontNameOfNumber(fontNumber);
    out.FromCString(name.c_str(), kCharSetUTF8);
}
