// The structure and data file link (see DataFileLink.h).
#include "database/datafile/DataFileLink.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "database/datafile/DataFileCommon.h"
#include "database/datafile/DataFileHeader.h"
#include "database/datafile/DataSegments.h"
#include "database/security/Login.h"
#include "database/security/SecurityManager.h"
#include "database/security/UsersAndGroups.h"
#include "engine/core/Alerts.h"
#include "engine/core/DataSegmentIO.h"
#include "engine/core/ResourceValues.h"
#include "engine/datafile/DataFileSpace.h"
#include "engine/datafile/DataFileWrites.h"
#include "engine/process/Scheduler.h"
#include "engine/resources/PseudoResManager.h"
#include "language/values/DialogVariables.h"
#include "language/values/FormDialogs.h"
#include "platform/toolbox/DebugMessage.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace datafile {

namespace {

constexpr uint32_t kLinkType = mac::FourCharCode("WEDD");
constexpr int16_t kLinkMessages = 169;
constexpr int16_t kAccessMessages = 1012;
constexpr uint8_t kPadByte = ' ';
constexpr OSErr kNoBlock = -43;
constexpr OSErr kNoMemory = -108;

DataPrefsDocumentMaker gDocumentMaker = nullptr;
std::unique_ptr<VPrefsXMLData> gDataPrefs;
bool gLoginAsked = false;

bool DefaultLoggedIn() { return VSecurityManager::GetCurrentUserID() != kNoUser; }
bool DefaultDesignerOrAdministrator() { return VSecurityManager::IsSuperUser(); }
void DefaultAskLogin() { Login(true); }
bool DefaultConfirmAdoption() { return ShowConfirmDialogFormatted(0, kLinkMessages, 4); }

constexpr DataLinkHooks kDefaultLinkHooks{DefaultLoggedIn, DefaultDesignerOrAdministrator, DefaultAskLogin,
                                          DefaultConfirmAdoption, RunDataLinkDialog};
DataLinkHooks gLinkHooks = kDefaultLinkHooks;

int32_t RoundedBlock(int32_t size) { return (size + kPrefsBlockRound - 1) & ~(kPrefsBlockRound - 1); }

bool SameRound(int32_t a, int32_t b) { return ((a + 127) >> 7) == ((b + 127) >> 7); }

bool SameLinkId(const uint8_t* a, const uint8_t* b) { return a[0] == b[0] && std::memcmp(a + 1, b + 1, a[0]) == 0; }

// The text padded with blanks to its block's round: blanks after the root
// element are still the same document, so a header naming the shorter or
// the longer size reads a whole text either way.
std::vector<uint8_t> PaddedBlock(const uint8_t* bytes, int32_t size) {
    std::vector<uint8_t> block(size_t(RoundedBlock(std::max(size, 1))), kPadByte);
    if (size > 0) std::memcpy(block.data(), bytes, size_t(size));
    return block;
}

OSErr WritePrefsFields(uint32_t address, int32_t size) {
    const int32_t oldAddress = HeaderLong(kHeaderPrefsAddress);
    const int32_t oldSize = HeaderLong(kHeaderPrefsSize);
    SetHeaderLong(kHeaderPrefsAddress, int32_t(address));
    SetHeaderLong(kHeaderPrefsSize, size);
    const OSErr err = WriteDataFileHeader();
    if (err != mac::noErr) {
        SetHeaderLong(kHeaderPrefsAddress, oldAddress);
        SetHeaderLong(kHeaderPrefsSize, oldSize);
    }
    return err;
}

void ReportUnreadable(const std::string& message) {
    uint8_t line[256] = {};
    const int n = std::snprintf(reinterpret_cast<char*>(line + 1), sizeof line - 1,
                                "The data file's preferences do not parse (kept): %s", message.c_str());
    line[0] = uint8_t(std::clamp(n, 0, 254));
    mac::ShowDebugMessage(line);
}

}  // namespace

// ---- the document maker

void SetDataPrefsDocumentMaker(DataPrefsDocumentMaker maker) { gDocumentMaker = maker; }

std::unique_ptr<DataPrefsDocument> MakeDataPrefsDocument() {
    return gDocumentMaker ? gDocumentMaker() : std::unique_ptr<DataPrefsDocument>();
}

// ---- VPrefsXMLData

VPrefsXMLData::VPrefsXMLData(bool addressing) : fAddressing(addressing ? 1 : 0) {}

VPrefsXMLData::~VPrefsXMLData() = default;

void VPrefsXMLData::Enter() {
    while (fBusy > 0) Yield();
    ++fBusy;
}

int16_t VPrefsXMLData::ReadBlock(Handle* out) {
    *out = 0;
    Enter();
    const uint32_t address = uint32_t(HeaderLong(kHeaderPrefsAddress));
    const int32_t size = HeaderLong(kHeaderPrefsSize);
    int16_t err = 0;
    if (!IsSetAddress(address) || (fAddressing == 0 && (address & 63) != 0)) {
        err = kNoBlock;
    } else if (size < 0) {
        err = -1;
    } else if (Handle h = mac::NewHandleClear(size + 1); h == 0) {
        err = kNoMemory;
    } else {
        OSErr read = mac::noErr;
        if (size > 0) {
            uint8_t* bytes = mac::HandleData(h);
            if (fAddressing != 0) {
                read = ReadDataAt(bytes, address, 0, size, true);
            } else {
                const int16_t ref = SegmentOneRef();
                read = mac::SetFPos(ref, mac::fsFromStart, address);
                int32_t count = size;
                if (read == mac::noErr) read = mac::FSRead(ref, &count, bytes);
            }
        }
        if (read != mac::noErr) {
            mac::DisposeHandle(h);
            err = -1;
        } else {
            *out = h;
        }
    }
    Leave();
    return err;
}

bool VPrefsXMLData::ReserveBlock(int32_t newSize) {
    Enter();
    const int32_t oldSize = HeaderLong(kHeaderPrefsSize);
    const bool kept = IsSetAddress(uint32_t(HeaderLong(kHeaderPrefsAddress))) && SameRound(oldSize, newSize);
    bool ok = kept;
    if (!kept) {
        uint32_t address = 0;
        ok = GetDataFileHooks().allocateSpace(RoundedBlock(std::max(newSize, 1)), &address);
        // Only a test of the space: the write that follows takes its own.
        if (ok) FreeDataFileSpace(int32_t(address), RoundedBlock(std::max(newSize, 1)));
    }
    if (!ok) fLastError = -3;
    Leave();
    return ok;
}

int16_t VPrefsXMLData::WriteInPlace(const uint8_t* bytes, int32_t size) {
    const uint32_t address = uint32_t(HeaderLong(kHeaderPrefsAddress));
    const int32_t oldSize = HeaderLong(kHeaderPrefsSize);
    const std::vector<uint8_t> block = PaddedBlock(bytes, size);
    OSErr err = mac::noErr;
    if (size > oldSize) err = WritePrefsFields(address, size);
    if (err == mac::noErr) err = WriteAtAddress(address, block.data(), int32_t(block.size()));
    if (err == mac::noErr && size <= oldSize) err = WritePrefsFields(address, size);
    return err;
}

int16_t VPrefsXMLData::WriteMoved(const uint8_t* bytes, int32_t size) {
    const uint32_t oldAddress = uint32_t(HeaderLong(kHeaderPrefsAddress));
    const int32_t oldSize = HeaderLong(kHeaderPrefsSize);
    const std::vector<uint8_t> block = PaddedBlock(bytes, size);
    // The new block's place is known only to the bitmaps in memory until the
    // flush: the file says so first.
    if (OSErr err = MarkDataFileDirty(); err != mac::noErr) return err;
    uint32_t address = 0;
    if (!GetDataFileHooks().allocateSpace(int32_t(block.size()), &address)) return -3;
    OSErr err = PersistSpaceAllocation();
    if (err == mac::noErr) err = WriteAtAddress(address, block.data(), int32_t(block.size()));
    if (err == mac::noErr) err = WritePrefsFields(address, size);
    if (err != mac::noErr) {
        FreeDataFileSpace(int32_t(address), int32_t(block.size()));
        return err;
    }
    if (IsSetAddress(oldAddress)) FreeDataFileSpace(int32_t(oldAddress), RoundedBlock(std::max(oldSize, 1)));
    return mac::noErr;
}

int16_t VPrefsXMLData::WriteBlock(Handle h) {
    const int32_t size = h == 0 ? 0 : mac::GetHandleSize(h);
    if (fAddressing == 0) return fLastError = -1;
    std::vector<uint8_t> bytes(size_t(std::max(size, 0)));
    if (size > 0) {
        const int8_t state = mac::HGetState(h);
        mac::HLock(h);
        std::memcpy(bytes.data(), mac::HandleData(h), size_t(size));
        mac::HSetState(h, state);
    }
    Enter();
    const bool kept =
        IsSetAddress(uint32_t(HeaderLong(kHeaderPrefsAddress))) && SameRound(HeaderLong(kHeaderPrefsSize), size);
    int16_t err = kept ? WriteInPlace(bytes.data(), size) : WriteMoved(bytes.data(), size);
    Leave();
    fLastError = err == 0 ? 0 : (err == -3 ? -3 : -1);
    SetLastToolboxError(uint16_t(err));
    return err;
}

bool VPrefsXMLData::DeleteBlock() {
    Enter();
    const uint32_t address = uint32_t(HeaderLong(kHeaderPrefsAddress));
    const int32_t size = HeaderLong(kHeaderPrefsSize);
    bool ok = true;
    if (IsSetAddress(address)) {
        ok = WritePrefsFields(kNoDataAddress, 0) == mac::noErr;
        if (ok && fAddressing != 0) FreeDataFileSpace(int32_t(address), RoundedBlock(std::max(size, 1)));
    }
    Leave();
    return ok;
}

bool VPrefsXMLData::Load() {
    if (!fDocument) fDocument = MakeDataPrefsDocument();
    if (!fDocument) {
        fLastError = -1;
        return false;
    }
    Handle text = 0;
    const int16_t err = ReadBlock(&text);
    bool ok = true;
    if (err == kNoBlock) {
        ok = fDocument->Parse({});
    } else if (err != 0) {
        ok = false;
    } else {
        const int32_t size = mac::GetHandleSize(text) - 1;
        const uint8_t* bytes = mac::HandleData(text);
        ok = fDocument->Parse(std::span<const uint8_t>(bytes, size_t(std::max(size, 0))));
        if (!ok) {
            fUnreadable = true;
            fParseError = fDocument->ParseError();
            ReportUnreadable(fParseError);
        }
    }
    if (text != 0) mac::DisposeHandle(text);
    fLoaded = ok;
    // Short of memory, the text says nothing of itself: the error names it.
    fLastError = ok ? 0 : (err == kNoMemory ? kNoMemory : -1);
    return ok;
}

bool VPrefsXMLData::GetText(std::string_view path, std::string* text) {
    text->clear();
    if (!fLoaded && !Load()) return false;
    return fDocument->GetText(path, text);
}

bool VPrefsXMLData::SetText(std::string_view path, std::string_view text) {
    if (!fLoaded && !Load()) return false;
    if (!fDocument->SetText(path, text)) return false;
    std::vector<uint8_t> bytes;
    if (!fDocument->Serialize(&bytes)) return fLastError = -1, false;
    Handle h = mac::NewHandle(int32_t(bytes.size()));
    if (h == 0) return fLastError = -1, false;
    std::memcpy(mac::HandleData(h), bytes.data(), bytes.size());
    const int16_t err = WriteBlock(h);
    mac::DisposeHandle(h);
    return err == 0;
}

bool VPrefsXMLData::StartDocument(std::string_view path, std::string_view text, std::vector<uint8_t>* bytes) {
    if (!fDocument) fDocument = MakeDataPrefsDocument();
    if (!fDocument || !fDocument->Parse({}) || !fDocument->SetText(path, text) || !fDocument->Serialize(bytes)) {
        fLastError = -1;
        return false;
    }
    fLoaded = true;
    fUnreadable = false;
    fLastError = 0;
    return true;
}

VPrefsXMLData* DataPrefs() { return gDataPrefs.get(); }

VPrefsXMLData* MakeDataPrefs(bool addressing) {
    if (!gDataPrefs) gDataPrefs = std::make_unique<VPrefsXMLData>(addressing);
    return gDataPrefs.get();
}

void DeleteDataPrefs() { gDataPrefs.reset(); }

// ---- identifiers and paths

std::string PascalToUtf8(const uint8_t* pascal) {
    std::string text;
    for (int i = 1; i <= pascal[0]; ++i) {
        const uint8_t c = pascal[i];
        if (c < 0x80) {
            text.push_back(char(c));
        } else {
            text.push_back(char(0xC0 | (c >> 6)));
            text.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return text;
}

void Utf8ToPascal(std::string_view text, uint8_t* out) {
    uint8_t n = 0;
    for (size_t i = 0; i < text.size() && n < 255; ++i) {
        const uint8_t c = uint8_t(text[i]);
        if (c < 0x80) {
            out[++n] = c;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < text.size()) {
            out[++n] = uint8_t(((c & 0x1F) << 6) | (uint8_t(text[i + 1]) & 0x3F));
            ++i;
        } else {
            out[++n] = '?';  // beyond the 8-bit set
            while (i + 1 < text.size() && (uint8_t(text[i + 1]) & 0xC0) == 0x80) ++i;
        }
    }
    out[0] = n;
}

int16_t GetStructureLinkId(uint8_t* out) {
    out[0] = 0;
    const int16_t err = ReadResourcePString(kLinkType, -1, out);
    if (err != 0) return err;
    return out[0] == 0 ? -1 : 0;
}

int16_t SetStructureLinkId(const uint8_t* id) { return WriteResourcePString(kLinkType, -1, id); }

int16_t GetDataLinkId(uint8_t* out) {
    out[0] = 0;
    VPrefsXMLData* prefs = DataPrefs();
    std::string text;
    if (prefs == nullptr || !prefs->GetText(kLinkIdPath, &text)) return -1;
    Utf8ToPascal(text, out);
    return out[0] == 0 ? -1 : 0;
}

int16_t SetDataLinkId(const uint8_t* id) {
    VPrefsXMLData* prefs = DataPrefs();
    return prefs != nullptr && prefs->SetText(kLinkIdPath, PascalToUtf8(id)) ? 0 : -1;
}

int16_t GetDataStructurePath(std::string* path) {
    path->clear();
    VPrefsXMLData* prefs = DataPrefs();
    return prefs != nullptr && prefs->GetText(kStructurePathPath, path) ? 0 : -1;
}

int16_t SetDataStructurePath(const std::string& path) {
    VPrefsXMLData* prefs = DataPrefs();
    return prefs != nullptr && prefs->SetText(kStructurePathPath, path) ? 0 : -1;
}

// ---- resource files

namespace {

int16_t OpenResFileBeside(const std::string& path, std::string_view extension, bool readOnly) {
    (void)readOnly;  // the pseudo resource layer opens for writing when it can
    if (path.empty()) return -1;  // no file, so nothing beside it: never the working folder's
    const std::string beside = WithExtension(path, extension);
    const int16_t ref = PseudoOpenResFileAt(beside.c_str());
    return ref > 0 ? ref : int16_t(-1);
}

int16_t CreateResFileBeside(const std::string& path, std::string_view extension, bool besideFlag, uint32_t type) {
    // An unnamed file would put (and first delete) a bare extension in the
    // working folder.
    if (path.empty()) return int16_t(mac::paramErr);
    const int16_t previous = PseudoCurResFile();
    const std::string target = WithExtension(path, extension, besideFlag);
    mac::FSSpec fileSpec;
    if (mac::GetToolboxSpecFromPath(target.c_str(), &fileSpec) == mac::noErr) mac::FSpDelete(fileSpec);
    const int16_t ref = PseudoCreateResFileAt(target.c_str(), type, kEngineCreator);
    if (ref <= 0) {
        const int16_t err = GetPseudoResError();
        return err != 0 ? err : int16_t(mac::ioErr);
    }
    PseudoCloseResFile(ref, true);
    if (previous > 0) PseudoUseResFile(previous);
    return 0;
}

}  // namespace

int16_t OpenDataResFile(const std::string& dataPath, bool readOnly) {
    return OpenResFileBeside(dataPath, ".Q7R", readOnly);
}

// The structure itself is a pseudo resource file; its companion is a
// toolbox resource file, opened read-only when it may not be written.
int16_t OpenStructureResFile(const std::string& structurePath, bool readOnly) {
    (void)readOnly;  // the toolbox layer opens a file it may not write read-only
    const std::string companion = WithExtension(structurePath, ".RSR");
    mac::FSSpec reference;
    if (mac::GetToolboxSpecFromPath(companion.c_str(), &reference) != mac::noErr) return -1;
    return mac::OpenResourceFile(companion);
}

int16_t CreateDataResFile(const std::string& dataPath, bool besideFlag) {
    return CreateResFileBeside(dataPath, ".Q7R", besideFlag, kDataFileType);
}

int16_t CreateStructureResFile(const std::string& structurePath, bool besideFlag, uint32_t type) {
    const std::string target = WithExtension(structurePath, ".RSR", besideFlag);
    mac::FSSpec reference;
    if (mac::GetToolboxSpecFromPath(target.c_str(), &reference) == mac::noErr) mac::FSpDelete(reference);
    mac::CreateResourceFile(target);
    if (const int16_t err = mac::ResError(); err != 0) return err;
    bool written = false;
    mac::SetFileTypeAndCreator(target.c_str(), type, kEngineCreator, &written);
    return 0;
}

int16_t OpenDataResFileCreating(bool readOnly) {
    const std::string path = TheOpenDataFile().path;
    int16_t ref = OpenDataResFile(path, readOnly);
    if (ref < 0 && !readOnly && CreateDataResFile(path, false) == 0) ref = OpenDataResFile(path, readOnly);
    return ref;
}

// ---- the check at opening

namespace {

// The identifier kept by an older data file: 'WEDD' 0 of its resource file.
struct OldFormatLink {
    int16_t previous = PseudoCurResFile();
    int16_t ref = OpenDataResFileCreating(false);

    ~OldFormatLink() {
        if (ref > 0) PseudoCloseResFile(ref, true);
        if (previous > 0) PseudoUseResFile(previous);
    }
    void Read(uint8_t* out) const {
        out[0] = 0;
        if (ref <= 0) return;
        PseudoUseResFile(ref);
        if (Handle h = PseudoGet1Resource(kLinkType, 0); h != 0) {
            const int32_t size = mac::GetHandleSize(h);
            const uint8_t* bytes = mac::HandleData(h);
            if (size > 0 && bytes[0] < size) std::memcpy(out, bytes, size_t(bytes[0]) + 1);
            // The copy is all that is kept; the resource stays in its file.
            if (PseudoDetachResource(h)) mac::DisposeHandle(h);
        }
    }
    void Write(const uint8_t* id) const {
        if (ref <= 0) return;
        PseudoUseResFile(ref);
        PseudoRemoveResourceById(kLinkType, 0, true);
        PseudoAddResourceData(id, id[0] + 1, kLinkType, 0, 0);
        PseudoUpdateResFile(ref);
    }
};

bool Refuse() {
    ShowAlertStrings(kLinkMessages, 1, 0, 0);
    SetLastToolboxError(uint16_t(kLinkRefused));
    return false;
}

bool Adopt(const uint8_t* structureId) {
    if (!gLoginAsked) {
        gLoginAsked = true;
        gLinkHooks.askLogin();
    }
    if (!gLinkHooks.loggedIn() || !gLinkHooks.designerOrAdministrator()) {
        ShowAlertStrings(kAccessMessages, gLinkHooks.loggedIn() ? 23 : 22, 0, 0);
        SetLastToolboxError(uint16_t(kNotADataFile));
        return false;
    }
    if (!gLinkHooks.confirmAdoption()) return false;
    uint8_t typed[256] = {};
    if (!gLinkHooks.runLinkDialog(structureId, typed)) return false;
    // The user retypes the structure's identifier; the typing is compared
    // as text, not byte for byte.
    return typed[0] == structureId[0] && PascalToUtf8(typed) == PascalToUtf8(structureId);
}

}  // namespace

// The link could not be read for want of memory: the opening fails with
// that error, not as the file of another structure.
bool NoMemoryForLink() {
    SetLastToolboxError(uint16_t(mac::memFullErr));
    return false;
}

bool CheckDataFileLink(bool oldFormat) {
    SetLastToolboxError(0);
    uint8_t structureId[256] = {};
    if (GetStructureLinkId(structureId) == mac::memFullErr) return NoMemoryForLink();
    uint8_t dataId[256] = {};
    std::unique_ptr<OldFormatLink> old;
    if (oldFormat) {
        old = std::make_unique<OldFormatLink>();
        old->Read(dataId);
    } else {
        VPrefsXMLData* prefs = DataPrefs();
        if (prefs == nullptr) return Refuse();
        GetDataLinkId(dataId);
        if (prefs->LastError() == kNoMemory) return NoMemoryForLink();
        // A text that can not be read says nothing of the identifier: the
        // file is not taken for one without it.
        if (prefs->Unreadable() || prefs->LastError() != 0) return Refuse();
    }
    const bool structureHas = structureId[0] != 0;
    const bool dataHas = dataId[0] != 0;
    if (!structureHas && !dataHas) return true;
    if (dataHas) return structureHas && SameLinkId(structureId, dataId) ? true : Refuse();
    if (!Adopt(structureId)) return LastToolboxError() == uint16_t(kNotADataFile) ? false : Refuse();
    if (oldFormat) {
        old->Write(structureId);
        return true;
    }
    if (SetDataLinkId(structureId) != 0) return Refuse();
    return true;
}

int16_t MigrateDataLinkId() {
    OldFormatLink old;
    if (old.ref <= 0) return -1;
    uint8_t id[256] = {};
    old.Read(id);
    if (id[0] == 0) return 0;
    const int16_t err = SetDataLinkId(id);
    if (err == 0) {
        PseudoUseResFile(old.ref);
        PseudoRemoveResourceById(kLinkType, 0, true);
        PseudoUpdateResFile(old.ref);
    }
    return err;
}

void SetDataLinkHooks(const DataLinkHooks& hooks) {
    const DataLinkHooks& d = kDefaultLinkHooks;
    gLinkHooks.loggedIn = hooks.loggedIn ? hooks.loggedIn : d.loggedIn;
    gLinkHooks.designerOrAdministrator =
        hooks.designerOrAdministrator ? hooks.designerOrAdministrator : d.designerOrAdministrator;
    gLinkHooks.askLogin = hooks.askLogin ? hooks.askLogin : d.askLogin;
    gLinkHooks.confirmAdoption = hooks.confirmAdoption ? hooks.confirmAdoption : d.confirmAdoption;
    gLinkHooks.runLinkDialog = hooks.runLinkDialog ? hooks.runLinkDialog : d.runLinkDialog;
}
const DataLinkHooks& GetDataLinkHooks() { return gLinkHooks; }

void ResetDataLink() {
    gLinkHooks = kDefaultLinkHooks;
    gDocumentMaker = nullptr;
    gLoginAsked = false;
    gDataPrefs.reset();
}

// ---- the "DataWEDD" dialog

bool RunDataLinkDialog(const uint8_t* structureId, uint8_t* dataId) {
    static const uint8_t kStructName[] = "\x0BvWEDDStruct";
    static const uint8_t kDataName[] = "\x09vWEDDData";
    static const uint8_t kEmpty[] = "";
    static constexpr int16_t kPlacement[4] = {0, 0, 0, 0};
    lang::FormDialogContext* dialog = lang::NewFormDialogContext(true);
    if (dialog == nullptr) return false;
    lang::SetDialogTextVariable(dialog, kStructName, structureId);
    lang::SetDialogTextVariable(dialog, kDataName, dataId);
    bool accepted = false;
    if (lang::OpenFormDialogByName("DataWEDD", kEmpty, kPlacement, 1, 5, false, dialog, false)) {
        uint8_t hit[32] = {};
        bool cancelled = false;
        while (!lang::RunFormDialogStep(dialog, hit, &cancelled, nullptr)) {
        }
        accepted = !cancelled;
        if (accepted) lang::GetDialogTextVariable(dialog, kDataName, dataId);
        lang::CloseFormDialog(dialog);
    } else {
        static const uint8_t kUnshown[] =
            "\x23"
            "Dialog \"DataWEDD\" (answered cancel)";
        mac::ShowDebugMessage(kUnshown);
    }
    lang::DisposeFormDialogContext(dialog, false);
    return accepted;
}

}  // namespace datafile
