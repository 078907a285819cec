// The format tables and their lookups and commands (see Formats.h).
#include "plugins/papyrel/Formats.h"

#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "plugins/support/PluginToolbox.h"
#include "plugins/support/PluginTypes.h"

namespace papyrel {

namespace {

constexpr FormatRow kDocumentRows[] = {
    {21202, 1300, kNoParent, "", "pdf", true, "<CT>PDF Vector Format</CT><CTxT>1</CTxT><CPct>1</CPct><CA>2</CA>"},
    {21200, 1301, kNoParent, "", "doc", true, ""},
    {21204, 1304, kNoParent, "", "rtf", true, ""},
    {21206, 1306, kNoParent, "", "htm", false, ""},
    {21208, 1310, kNoParent, "", "txt", false, ""},
};
constexpr FormatRow kVectorRows[] = {
    {21220, 62, kNoParent, "", "cgm", false, ""},  {21212, 251, kNoParent, "", "pcl", false, ""},
    {21209, 247, kNoParent, "", "svg", false, ""}, {21222, 58, kNoParent, "", "dxf", false, ""},
    {21215, 145, kNoParent, "", "dwf", false, ""}, {21221, 136, kNoParent, "", "drw", false, ""},
    {21210, 260, kNoParent, "", "wpg", false, ""}, {21211, 255, kNoParent, "", "shp", false, ""},
    {21213, 169, kNoParent, "", "gbr", false, ""}, {21216, -116, kNoParent, "", "emf", false, ""},
    {21217, -15, kNoParent, "", "wmf", false, ""}, {21219, -56, kNoParent, "", "pct", false, ""},
    {21218, 137, kNoParent, "", "plt", false, ""}, {21214, 144, kNoParent, "", "vec", false, ""},
};
constexpr FormatRow kRasterRows[] = {
    {21224, 10, kNoParent, "8,12,16,24", "jpg", false, "<CT>YUV 4:4:4</CT><CA>1</CA>"},
    {21224, 23, 10, "8,24", "jpg", false, "<CT>YUV 4:2:2</CT><CA>1</CA>"},
    {21224, 21, 10, "8,24", "jpg", false, "<CT>YUV 4:1:1</CT><CA>1</CA>"},
    {21224, 171, 10, "24", "jpg", false, "<CT>CieLab 4:4:4</CT><CA>1</CA>"},
    {21224, 173, 10, "24", "jpg", false, "<CT>CieLab 4:2:2</CT><CA>1</CA>"},
    {21224, 172, 10, "24", "jpg", false, "<CT>CieLab 4:1:1</CT><CA>1</CA>"},
    {21224, 182, 10, "24", "jpg", false, "<CT>RGB 4:4:4</CT><CA>1</CA>"},
    {21226, 164, kNoParent, "8,16,24,27,30,33,36,39,42,45,48", "j2k", false, "<CT>JPEG 2000 File</CT><CA>1</CA>"},
    {21226, 163, 164, "8,16,24,27,30,33,36,39,42,45,48", "jp2", false, "<CT>JPEG 2000 Stream</CT><CA>1</CA>"},
    {21225, 165, kNoParent, "8,12,16,24", "cmw", false, "<CT>LEAD Wavelet CMP</CT><CA>1</CA>"},
    {21223, 5, kNoParent, "8,24", "cmp", false, "<CT>LEAD CMP</CT><CA>1</CA>"},
    {21227, 3, kNoParent, "1,2,3,4,5,6,7,8,16,24,32,48,64", "tif", true, "<CT>Uncompressed RGB</CT>"},
    {21227, 85, 3, "24,32", "tif", true, "<CT>Uncompressed CMYK</CT>"},
    {21227, 93, 3, "24", "tif", true, "<CT>Uncompressed YCbCr</CT>"},
    {21227, 87, 3, "1,2,3,4,5,6,7,8,16,24,32", "tif", true, "<CT>Packbits RGB</CT><CA>1</CA>"},
    {21227, 88, 3, "24,32", "tif", true, "<CT>Packbits CMYK</CT><CA>1</CA>"},
    {21227, 95, 3, "24", "tif", true, "<CT>Packbits YCbCr</CT><CA>1</CA>"},
    {21227, 17, 3, "1,2,3,4,5,6,7,8,16,24,32", "tif", true, "<CT>LZW RGB</CT><CA>1</CA>"},
    {21227, 86, 3, "24,32", "tif", true, "<CT>LZW CMYK</CT><CA>1</CA>"},
    {21227, 94, 3, "24", "tif", true, "<CT>LZW YCbCr</CT><CA>1</CA>"},
    {21227, 11, 3, "8,12,16,24", "tif", true, "<CT>JPEG YUV 4:4:4</CT><CA>1</CA>"},
    {21227, 24, 3, "8,24", "tif", true, "<CT>JPEG YUV 4:2:2</CT><CA>1</CA>"},
    {21227, 22, 3, "8,24", "tif", true, "<CT>JPEG YUV 4:1:1</CT><CA>1</CA>"},
    {21227, 138, 3, "8,24", "tif", true, "<CT>CMP</CT><CA>1</CA>"},
    {21227, 139, 3, "1,2,3,4,5,6,7,8,12,16,24,32", "tif", true, "<CT>JBIG</CT><CA>1</CA>"},
    {21227, 187, 3, "1", "tif", true, "<CT>JBIG2</CT><CA>1</CA>"},
    {21227, 166, 3, "8,12,16,24", "tif", true, "<CT>JPEG2K</CT><CA>1</CA>"},
    {21227, 167, 3, "8,12,16,24", "tif", true, "<CT>Wavelet CMP</CT><CA>1</CA>"},
    {21227, 96, 3, "24", "tif", true, "<CT>EXIF Uncompressed RGB</CT>"},
    {21227, 97, 3, "24", "tif", true, "<CT>EXIF Uncompressed YCbCr</CT>"},
    {21227, 98, 3, "24", "tif", true, "<CT>EXIF JPEG YUV 4:2:2</CT>"},
    {21227, 101, 3, "24", "tif", true, "<CT>EXIF JPEG YUV 4:1:1</CT>"},
    {21227, 25, 3, "1", "tif", true, "<CT>CCITT Compressed</CT>"},
    {21227, 27, 3, "1", "tif", true, "<CT>CCITT Compressed,GRP 3,1D</CT>"},
    {21227, 28, 3, "1", "tif", true, "<CT>CCITT Compressed,GRP 3,2D</CT>"},
    {21227, 29, 3, "1", "tif", true, "<CT>CCITT Compressed,GRP 4</CT>"},
    {21227, 177, 3, "1", "tif", true, "<CT>MRC Compressed</CT>"},
    {21227, 315, 3, "1", "tif", true, "<CT>LEAD MRC Compressed</CT>"},
    {21228, 2, kNoParent, "1,2,3,4,5,6,7,8", "gif", true, "<CT>CompuServe GIF</CT><CIL>1</CIL>"},
    {21229, 75, kNoParent, "1,4,8,24,32", "png", false, "<CT>PNG Format</CT><CA>1</CA>"},
    {21231, 50, kNoParent, "1", "cal", false, ""},
    {21232, 298, kNoParent, "24", "cin", false, ""},
    {21233, 114, kNoParent, "1,4,8,24", "clp", false, "<CT>CLP Format</CT>"},
    {21234, 89, kNoParent, "8,12,16", "dic", false, "<CT>DICOM Gray Format</CT>"},
    {21235, 90, kNoParent, "8,24", "dic", false, "<CT>DICOM Color Format</CT>"},
    {21236, 108, kNoParent, "8", "cut", false, ""},
    {21238, 116, kNoParent, "24", "emf", false, ""},
    {21239, 16, kNoParent, "8", "eps", false, ""},
    {21240, 96, kNoParent, "24", "exf", true, ""},
    {21241, 68, kNoParent, "1", "fax", false, ""},
    {21242, 295, kNoParent, "8,16,32", "fit", false, "<CT>FIT Format</CT>"},
    {21243, 134, kNoParent, "8", "flc", false, ""},
    {21244, 80, kNoParent, "8,24", "fpx", true, "<CT>FPX Format</CT>"},
    {21245, 52, kNoParent, "1", "img", false, ""},
    {21246, 111, kNoParent, "1,2,3,4,5,6,7,8,24", "iff", false, "<CT>IFF Format</CT>"},
    {21264, 79, kNoParent, "1", "ica", true, ""},
    {21247, 122, kNoParent, "1", "itg", false, ""},
    {21248, 115, kNoParent, "1,2,3,4,5,6,7,8,12,16,24,32", "jbg", false, "<CT>JBIG Format</CT>"},
    {21249, 51, kNoParent, "1", "mac", false, ""},
    {21250, 56, kNoParent, "1,4,8,16,24", "pct", false, "<CT>PCT Format</CT>"},
    {21251, 73, kNoParent, "1", "ica", true, ""},
    {21253, 99, kNoParent, "1", "awd", false, ""},
    {21254, 53, kNoParent, "1", "msp", false, ""},
    {21255, 14, kNoParent, "24", "bmp", false, ""},
    {21256, 102, kNoParent, "1", "pbm", false, ""},
    {21257, 1, kNoParent, "1,4,8,24", "pcx", false, "<CT>PCX Format</CT>"},
    {21258, 146, kNoParent, "1,2,4,8,24", "pdf", true, "<CT>Uncompressed</CT>"},
    {21258, 188, 146, "1", "pdf", true, "<CT>JBIG2 Compression</CT>"},
    {21258, 147, 146, "1", "pdf", true, "<CT>Compressed,GRP 3,1D</CT>"},
    {21258, 148, 146, "1", "pdf", true, "<CT>Compressed,GRP 3,2D</CT>"},
    {21258, 149, 146, "1", "pdf", true, "<CT>Compressed,GRP 4</CT>"},
    {21258, 179, 146, "1,2,4,8,24", "pdf", true, "<CT>LZW Compression</CT><CA>1</CA>"},
    {21258, 150, 146, "8,24", "pdf", true, "<CT>JPEG YUV 4:4:4</CT><CA>1</CA>"},
    {21258, 151, 146, "24", "pdf", true, "<CT>JPEG YUV 4:2:2</CT><CA>1</CA>"},
    {21258, 152, 146, "24", "pdf", true, "<CT>JPEG YUV 4:1:1</CT><CA>1</CA>"},
    {21259, 104, kNoParent, "8", "pgm", false, ""},
    {21260, 106, kNoParent, "24", "ppm", false, ""},
    {21261, 76, kNoParent, "1,8,24", "psd", false, "<CT>PSD Format</CT>"},
    {21262, 267, kNoParent, "1,4,8,24", "psp", false, "<CT>PSP Format</CT>"},
    {21263, 153, kNoParent, "0", "raw", false, ""},
    {21265, 250, kNoParent, "24", "sct", false, ""},
    {21266, 142, kNoParent, "8,24,32", "sgi", false, "<CT>SGI Format</CT>"},
    {21267, 55, kNoParent, "32", "ras", false, ""},
    {21268, 4, kNoParent, "8,16,24,32", "tga", false, "<CT>TGA Format</CT>"},
    {21269, 273, kNoParent, "24", "tifx", false, ""},
    {21270, 70, kNoParent, "1", "wxf", false, ""},
    {21271, 6, kNoParent, "1,4,8,24", "bmp", false, "<CT>BMP Format</CT>"},
    {21274, 170, kNoParent, "1", "wbmp", false, ""},
    {21275, 15, kNoParent, "24", "wmf", false, ""},
    {21276, 54, kNoParent, "1,4,8", "wpg", false, "<CT>WPG Format</CT>"},
    {21277, 110, kNoParent, "1", "xbm", false, ""},
    {21278, 256, kNoParent, "1", "smp", false, ""},
    {21279, 109, kNoParent, "8,16,24,32", "xpm", false, "<CT>XPM Format</CT>"},
    {21280, 132, kNoParent, "1,4,8", "xwd", false, "<CT>XWD Format</CT>"},
};

static_assert(std::size(kDocumentRows) == 5 && std::size(kVectorRows) == 14 && std::size(kRasterRows) == 94);

constexpr uint32_t kStringType = 0x53545220;  // 'STR '
constexpr int16_t kTypeNamesBefore = 21280;
constexpr int32_t kMaxDepths = 20;
constexpr int32_t kAnyDepth = 1000;

// The least string sizes a string array must have for each column.
constexpr int32_t kExtensionChars = 5, kExplanationChars = 40, kDepthChars = 60, kOptionChars = 256;

enum Group : int32_t { kAllGroups = 0 };

struct Found {
    int32_t type = kNoType;
    int32_t row = -1;
    const FormatRow* format = nullptr;
};

Found Find(int32_t identifier) {
    for (int32_t type : {kDocumentType, kVectorType, kRasterType}) {
        const std::span<const FormatRow> rows = FormatTable(type);
        for (size_t i = 0; i < rows.size(); ++i)
            if (rows[i].identifier == identifier) return {type, int32_t(i), &rows[i]};
    }
    return {};
}

const FormatRow* FindIn(int32_t type, int32_t identifier) {
    for (const FormatRow& row : FormatTable(type))
        if (row.identifier == identifier) return &row;
    return nullptr;
}

bool IsNumberArray(const PA_Variable& v) {
    const int32_t kind = PA_GetVariableKind(v);
    return kind == q7plugin::eVK_ArrayReal || kind == q7plugin::eVK_ArrayInteger || kind == q7plugin::eVK_ArrayLongint;
}

// A string array passes when its elements hold leastChars characters
// beside their length byte.
bool IsTextArray(const PA_Variable& v, int32_t leastChars) {
    const int32_t kind = PA_GetVariableKind(v);
    return kind == q7plugin::eVK_ArrayText ||
           (kind == q7plugin::eVK_ArrayString && PA_GetArrayStringSize(v) - 1 >= leastChars);
}

bool IsUndefined(const PA_Variable& v) { return PA_GetVariableKind(v) == q7plugin::eVK_Undefined; }

void SetNumber(PA_Variable& array, int32_t at, int32_t value) {
    switch (PA_GetVariableKind(array)) {
        case q7plugin::eVK_ArrayInteger: PA_SetIntegerInArray(array, at, int16_t(value)); break;
        case q7plugin::eVK_ArrayLongint: PA_SetLongintInArray(array, at, value); break;
        default: PA_SetRealInArray(array, at, double(value)); break;
    }
}

int32_t GetNumber(const PA_Variable& array, int32_t at) {
    switch (PA_GetVariableKind(array)) {
        case q7plugin::eVK_ArrayInteger: return PA_GetIntegerInArray(array, at);
        case q7plugin::eVK_ArrayLongint: return PA_GetLongintInArray(array, at);
        default: return int32_t(PA_GetRealInArray(array, at));
    }
}

void SetText(PA_Variable& array, int32_t at, const std::string& text) {
    if (PA_GetVariableKind(array) == q7plugin::eVK_ArrayText)
        PA_SetTextInArray(array, at, text.data(), int32_t(text.size()));
    else
        PA_SetStringInArray(array, at, text.c_str());
}

void ResizeTo(PA_Variable& array, int32_t count) {
    if (PA_GetArrayNbElements(array) != count) PA_ResizeArray(&array, count);
}

}  // namespace

std::span<const FormatRow> FormatTable(int32_t type) {
    switch (type) {
        case kDocumentType: return kDocumentRows;
        case kVectorType: return kVectorRows;
        case kRasterType: return kRasterRows;
        default: return {};
    }
}

int32_t GetTPYRDocumentTypeNumberFromTPYRFormatID_1(int32_t identifier) { return Find(identifier).type; }

int32_t GetTPYRDocumentTypeNumberFromTPYRFormatID_2(int32_t identifier, int32_t* row) {
    const Found found = Find(identifier);
    *row = found.row;
    return found.type;
}

std::string GetDocumentExtensionFromTPYRFormatID(int32_t identifier) {
    const Found found = Find(identifier);
    return found.format ? found.format->extension : "";
}

bool MultiPageFileIsAllowed_1(int32_t identifier) {
    const Found found = Find(identifier);
    return found.format && found.format->multiPage;
}

bool MultiPageFileIsAllowed_2(int32_t identifier, bool* isDocument) {
    const Found found = Find(identifier);
    *isDocument = found.type == kDocumentType;
    return found.format && found.format->multiPage;
}

int32_t GetTPYRFileFormatDisplayStringID(int32_t type, int32_t identifier) {
    const FormatRow* row = FindIn(type, identifier);
    return row ? row->explanation : -1;
}

std::string GetTPYRFileFormatExtension(int32_t type, int32_t identifier) {
    const FormatRow* row = FindIn(type, identifier);
    return row ? row->extension : "";
}

int32_t GetTPYRFileFormatBPP(int32_t type, int32_t identifier, int32_t requested) {
    if (type != kRasterType) return 0;
    const FormatRow* row = FindIn(type, identifier);
    if (row == nullptr) return 0;
    if (requested < 1) requested = kAnyDepth;
    int32_t chosen = 0;
    const char* p = row->bitsPerPixel;
    for (int32_t n = 0; n < kMaxDepths && *p != '\0'; ++n) {
        char* end = nullptr;
        const int32_t depth = int32_t(std::strtol(p, &end, 10));
        if (end == p) break;
        if (n == 0)
            chosen = depth;
        else if (depth <= requested)
            chosen = depth;
        else
            break;
        p = *end == ',' ? end + 1 : end;
    }
    return chosen;
}

std::string ExplanationText(int16_t id) {
    const PA_Handle h = ptoolbox::GetResource(kStringType, id);
    if (h == 0) return {};
    std::string text;
    const int32_t size = PA_GetHandleSize(h);
    if (const char* at = PA_LockHandle(h); at != nullptr && size > 0) {
        const auto n = uint8_t(at[0]);
        if (1 + int32_t(n) <= size) text.assign(at + 1, n);
    }
    PA_UnlockHandle(h);
    PA_DisposeHandle(h);
    return text;
}

void SplitFileName(const std::string& path, std::string* name, std::string* folder) {
    const size_t last = path.find_last_of("\\/");
    if (last == std::string::npos) {
        folder->clear();
        *name = path;
        return;
    }
    *folder = path.substr(0, last + 1);
    *name = path.substr(last + 1);
}

std::string GetFileExtensionWithDot(const std::string& name) {
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// ---- commands -------------------------------------------------------------------

void Entry_GetDocumentExtensionFromTPYRFormatID(PA_PluginParameters params) {
    PA_ReturnString(params, GetDocumentExtensionFromTPYRFormatID(PA_GetLongParameter(params, 1)).c_str());
}

void Entry_GetTPYRDocumentTypeNumberFromTPYRFormatID(PA_PluginParameters params) {
    PA_ReturnLong(params, GetTPYRDocumentTypeNumberFromTPYRFormatID_1(PA_GetLongParameter(params, 1)));
}

void Entry_GetAllTPYRFormatIDs_Extensions_Explanations_BPP_FileTypeOpts_ParentGrpIDs(PA_PluginParameters params) {
    int32_t group = PA_GetLongParameter(params, 1);
    if (group < kDocumentType || group > kRasterType) group = kAllGroups;
    PA_Variable ids = PA_GetVariableParameter(params, 2), extensions = PA_GetVariableParameter(params, 3),
                explanations = PA_GetVariableParameter(params, 4), depths = PA_GetVariableParameter(params, 5),
                options = PA_GetVariableParameter(params, 6), parents = PA_GetVariableParameter(params, 7);
    // Every array is checked before any is written, so a wrong one changes none.
    if (!IsNumberArray(ids) || !IsTextArray(extensions, kExtensionChars) ||
        !IsTextArray(explanations, kExplanationChars) || !(IsUndefined(depths) || IsTextArray(depths, kDepthChars)) ||
        !(IsUndefined(options) || IsTextArray(options, kOptionChars)) ||
        !(IsUndefined(parents) || IsNumberArray(parents)))
        return;
    std::vector<const FormatRow*> rows;
    for (int32_t type : {kDocumentType, kVectorType, kRasterType})
        if (group == kAllGroups || group == type)
            for (const FormatRow& row : FormatTable(type)) rows.push_back(&row);
    const auto count = int32_t(rows.size());
    PA_Variable* all[] = {&ids, &extensions, &explanations, &depths, &options, &parents};
    for (PA_Variable* v : all)
        if (!IsUndefined(*v)) ResizeTo(*v, count);
    for (int32_t p = 1; p <= count; ++p) {
        const FormatRow& row = *rows[size_t(p - 1)];
        SetNumber(ids, p, row.identifier);
        SetText(extensions, p, row.extension);
        SetText(explanations, p, ExplanationText(row.explanation));
        if (!IsUndefined(depths)) SetText(depths, p, row.bitsPerPixel);
        if (!IsUndefined(options)) SetText(options, p, row.fileTypeOptions);
        if (!IsUndefined(parents)) SetNumber(parents, p, row.parent);
    }
    for (int16_t n = 2; n <= 7; ++n)
        if (!IsUndefined(*all[n - 2])) PA_SetVariableParameter(params, n, *all[n - 2], 0);
}

void Entry_GetDocTypeNames_InOrder(PA_PluginParameters params) {
    PA_Variable names = PA_GetVariableParameter(params, 1);
    if (!IsTextArray(names, kExplanationChars)) return;
    constexpr int32_t kTypes = 3;
    ResizeTo(names, kTypes);
    for (int32_t k = 1; k <= kTypes; ++k) SetText(names, k, ExplanationText(int16_t(kTypeNamesBefore + k)));
    PA_SetVariableParameter(params, 1, names, 0);
}

void Entry_GetRequestedTPYRFormat_Explanations(PA_PluginParameters params) {
    const PA_Variable ids = PA_GetVariableParameter(params, 1);
    PA_Variable explanations = PA_GetVariableParameter(params, 2);
    if (!IsNumberArray(ids) || !IsTextArray(explanations, kExplanationChars)) return;
    const int32_t count = PA_GetArrayNbElements(ids);
    ResizeTo(explanations, count);
    for (int32_t i = 1; i <= count; ++i) {
        const int32_t identifier = GetNumber(ids, i);
        const Found found = identifier == kNoFormat ? Found{} : Find(identifier);
        SetText(explanations, i, found.format ? ExplanationText(found.format->explanation) : std::string());
    }
    PA_SetVariableParameter(params, 2, explanations, 0);
}

}  // namespace papyrel
