// The link between a structure and its data files: the link identifier
// ('WEDD' -1 in the structure; in the data file's preferences document, or
// 'WEDD' 0 of an older data file's resource file), the preferences block
// that holds that document inside the data file, the check made at opening
// and the adoption of a data file that has no identifier yet.
//
// The preferences block is never overwritten in a way a cut can tear: a
// block that must grow past its 128-byte round goes to new space, is synced,
// then the header names it, then the old space is freed; a block that keeps
// its place is always written whole (the text padded with blanks to the
// round), the header first when the text grows and last when it shrinks, so
// the header's size reads either text. A stored text that does not parse is
// kept, reported and refuses the link; it is never replaced.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/datafile/DataPrefsDocument.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/objects/VObject.h"

namespace datafile {

inline constexpr std::string_view kLinkIdPath = "/PreferencesQ7/PreferencesDatabase/WEDD";
inline constexpr std::string_view kStructurePathPath = "/PreferencesQ7/PreferencesDatabase/StructurePath";
inline constexpr int32_t kPrefsBlockRound = 128;

// The open data file's preferences (one object, owned by the engine).
class VPrefsXMLData : public VObject {
public:
    // addressing: block addresses carry the segment number (every opened or
    // created data file); without it an address is an offset in segment 1.
    explicit VPrefsXMLData(bool addressing);
    ~VPrefsXMLData() override;

    // Makes the document and reads the block; false when the stored text does
    // not parse (it is kept: Unreadable()) or cannot be read.
    bool Load();
    bool GetText(std::string_view path, std::string* text);
    bool SetText(std::string_view path, std::string_view text);

    // -43 without a block, -108 without memory, -1 on a read error.
    int16_t ReadBlock(Handle* out);
    // 0, or -3 when no space could be had, the write error otherwise.
    int16_t WriteBlock(Handle h);
    bool ReserveBlock(int32_t newSize);
    bool DeleteBlock();

    // A new data file's first document: one text at a path, serialised
    // into bytes that its creator lays out with the file; the object then
    // holds that document.
    bool StartDocument(std::string_view path, std::string_view text, std::vector<uint8_t>* bytes);

    // 0, -108 when memory was short, -3 when the file had no room for the
    // block, else -1.
    int16_t LastError() const { return fLastError; }
    bool Unreadable() const { return fUnreadable; }
    const std::string& ParseError() const { return fParseError; }

private:
    void Enter();
    void Leave() { --fBusy; }
    int16_t WriteInPlace(const uint8_t* bytes, int32_t size);
    int16_t WriteMoved(const uint8_t* bytes, int32_t size);

    std::unique_ptr<DataPrefsDocument> fDocument;
    int32_t fBusy = 0;
    uint8_t fAddressing = 1;
    int16_t fLastError = 0;
    bool fLoaded = false;
    bool fUnreadable = false;
    std::string fParseError;
};

// The engine's object for the open data file; null when there is none.
VPrefsXMLData* DataPrefs();
// The object made when there is none; null when there is no memory for it.
VPrefsXMLData* MakeDataPrefs(bool addressing);
void DeleteDataPrefs();

// Pascal identifiers (256 bytes). 0, the resource error, or -1 when empty.
int16_t GetStructureLinkId(uint8_t* out);
int16_t SetStructureLinkId(const uint8_t* id);
// 0, or -1 when the preferences cannot be read or hold no identifier.
int16_t GetDataLinkId(uint8_t* out);
int16_t SetDataLinkId(const uint8_t* id);
int16_t GetDataStructurePath(std::string* path);
int16_t SetDataStructurePath(const std::string& path);

// The check at opening; false leaves 125 or 3 in the last-error word.
bool CheckDataFileLink(bool oldFormat);
// Copies 'WEDD' 0 of an older data file's resource file into the
// preferences and removes the resource.
int16_t MigrateDataLinkId();

// Resource files beside a file: the file itself, else the same name with
// ".Q7R" (data file) or ".RSR" (structure). A reference, or -1.
int16_t OpenDataResFile(const std::string& dataPath, bool readOnly);
int16_t OpenStructureResFile(const std::string& structurePath, bool readOnly);
// The data file's resource file made with ".Q7R" (type 'dat5'); 0 or the
// resource error. besideFlag keeps the full name and adds the extension.
int16_t CreateDataResFile(const std::string& dataPath, bool besideFlag);
int16_t CreateStructureResFile(const std::string& structurePath, bool besideFlag, uint32_t type);
int16_t OpenDataResFileCreating(bool readOnly);

// What the link check asks of security and the user. Defaults: the
// security manager's current user, the login once, and the "DataWEDD" form
// dialog (headless it cancels).
struct DataLinkHooks {
    bool (*loggedIn)() = nullptr;
    bool (*designerOrAdministrator)() = nullptr;
    void (*askLogin)() = nullptr;
    bool (*confirmAdoption)() = nullptr;
    // Shows the two identifiers; false when cancelled. dataId in and out.
    bool (*runLinkDialog)(const uint8_t* structureId, uint8_t* dataId) = nullptr;
};
void SetDataLinkHooks(const DataLinkHooks& hooks);
const DataLinkHooks& GetDataLinkHooks();
void ResetDataLink();

// The "DataWEDD" dialog over the form dialogs.
bool RunDataLinkDialog(const uint8_t* structureId, uint8_t* dataId);

// Pascal bytes (the 8-bit set) to and from the document's UTF-8.
std::string PascalToUtf8(const uint8_t* pascal);
void Utf8ToPascal(std::string_view text, uint8_t* out);

}  // namespace datafile
