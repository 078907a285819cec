// The print-to-document plug-in's 113 output formats: three constant
// tables (document, vector and raster rows), the lookups over them that
// the printer binding uses for file names, colour depths and multi-page
// output, the commands that hand the tables to the application, and the
// two path helpers.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "plugins/support/PluginApi.h"

namespace papyrel {

inline constexpr int16_t kNoParent = -32767;
// The identifier that command 40 answers with an empty explanation.
inline constexpr int16_t kNoFormat = -1000;

enum DocumentType : int32_t { kNoType = 0, kDocumentType = 1, kVectorType = 2, kRasterType = 3 };

struct FormatRow {
    int16_t explanation;  // the 'STR ' resource that describes the format
    int16_t identifier;
    int16_t parent;  // kNoParent when the row heads no group
    const char* bitsPerPixel;
    const char* extension;
    bool multiPage;
    const char* fileTypeOptions;
};

// The rows of one type (1, 2 or 3); empty for any other.
std::span<const FormatRow> FormatTable(int32_t type);

// Searched document, vector, raster, each from its first row.
int32_t GetTPYRDocumentTypeNumberFromTPYRFormatID_1(int32_t identifier);
int32_t GetTPYRDocumentTypeNumberFromTPYRFormatID_2(int32_t identifier, int32_t* row);
std::string GetDocumentExtensionFromTPYRFormatID(int32_t identifier);
bool MultiPageFileIsAllowed_1(int32_t identifier);
bool MultiPageFileIsAllowed_2(int32_t identifier, bool* isDocument);

// Inside the table of one type.
int32_t GetTPYRFileFormatDisplayStringID(int32_t type, int32_t identifier);
std::string GetTPYRFileFormatExtension(int32_t type, int32_t identifier);
// The largest listed depth not above the request (below 1 counts as
// 1000), the smallest listed one when all are above; 0 outside the raster
// table.
int32_t GetTPYRFileFormatBPP(int32_t type, int32_t identifier, int32_t requested);

// The text of a 'STR ' resource of the plug-in; empty when missing.
std::string ExplanationText(int16_t id);

// "C:/Docs/a.pdf" gives the folder "C:/Docs/" and the name "a.pdf"; "\" counts
// as a separator too.
void SplitFileName(const std::string& path, std::string* name, std::string* folder);
// From the last "." on; empty without a dot.
std::string GetFileExtensionWithDot(const std::string& name);

void Entry_GetDocumentExtensionFromTPYRFormatID(PA_PluginParameters params);
void Entry_GetAllTPYRFormatIDs_Extensions_Explanations_BPP_FileTypeOpts_ParentGrpIDs(PA_PluginParameters params);
void Entry_GetDocTypeNames_InOrder(PA_PluginParameters params);
void Entry_GetTPYRDocumentTypeNumberFromTPYRFormatID(PA_PluginParameters params);
void Entry_GetRequestedTPYRFormat_Explanations(PA_PluginParameters params);

}  // namespace papyrel
