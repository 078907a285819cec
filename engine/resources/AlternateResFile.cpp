// The alternate resource file: neutral answers while its file is absent or
// closed, creation at the first write, and the main file's side of it.
#include "engine/resources/AlternateResFile.h"

#include <cstring>
#include <new>

#include "engine/resources/PseudoResManager.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/hooks/EngineCallbacks.h"

namespace {

// The longest file name a spec holds; with the length byte it fills 64 bytes.
constexpr int32_t kSpecNameMax = 63;

void CloseAlternateHook(CPseudoCustResFile* file) {
    // The file deletes itself in this call, so the caller must not use the pointer afterwards.
    if (file != nullptr) file->CloseWithOwner();
}

void InstallAlternateHooks() {
    // Makes repeated calls harmless: the hook is installed once. The other hooks are copied over
    // first and stay as they were.
    if (GetPseudoResHooks().closeAlternateFile == CloseAlternateHook) return;
    PseudoResHooks hooks = GetPseudoResHooks();
    hooks.closeAlternateFile = CloseAlternateHook;
    SetPseudoResHooks(hooks);
}

// Errors that say the file is there but is not a sound pseudo resource file.
bool IsDamageError(int16_t error) {
    // A missing file or a lack of memory is not in this list, so neither is reported to the user
    // as damage.
    return error == pseudo::kErrNotPseudoFile || error == pseudo::kErrMapUnreadable ||
           error == pseudo::kErrVersion1Open || error == mac::eofErr;
}

CPseudoResFile* ManagerCurrentFile() {
    CPseudoResManager* manager = CurrentPseudoResManager();
    return manager != nullptr ? manager->CurrentFile() : nullptr;
}

}  // namespace

// Keeps the main name up to and including its last '.' and adds "Q7A": for "Orders.dat" the dot is
// character 7, so keep is 7 and the result is "Orders.Q7A" with length 10. A null or empty name,
// or one without a dot, gives "Q7A" alone. out needs up to 64 bytes.
void AlternateFileName(const uint8_t* mainName, uint8_t* out) {
    int32_t keep = mainName != nullptr ? mainName[0] : 0;
    while (keep > 0 && mainName[keep] != '.') --keep;
    // A name too long for the extension loses the end of its stem, never
    // the extension.
    if (keep > kSpecNameMax - 3) keep = kSpecNameMax - 3;
    // Writing the dot matters only after a cut. With the dot at 62, keep becomes 60, the 60th
    // character is overwritten by '.', and the whole name is exactly 63 long.
    if (keep > 0) {
        std::memcpy(out + 1, mainName + 1, size_t(keep));
        out[keep] = '.';
    }
    std::memcpy(out + 1 + keep, "Q7A", 3);
    out[0] = uint8_t(keep + 3);
}

void AlternateFileDamagedMessage(const uint8_t* fileName, VString& out) {
    VStr<63> name;
    name.FromAnsiPString(fileName);
    out.FromCString("The alternate resource file \"", kCharSetAnsi);
    out.AppendString(name);
    out.AppendCString("\" is damaged and cannot be opened; resources written to it are refused until it is replaced.",
                      kCharSetAnsi);
}

// ---------------------------------------------------------------- lifecycle

CPseudoCustResFile::CPseudoCustResFile(const mac::FSSpec& mainSpec, bool readOnly, int32_t, uint32_t creator)
    : CPseudoResFile(mainSpec, readOnly), fCreator(creator) {
    // The base was built with the main file's spec and only the name is replaced here, so the
    // alternate file lies in the same folder. The buffer is zeroed because all 64 bytes are
    // copied, not just the used ones. Nothing is opened or created yet.
    uint8_t name[64] = {};
    AlternateFileName(mainSpec.name, name);
    std::memcpy(fFileSpec.name, name, sizeof(name));
}

CPseudoCustResFile::~CPseudoCustResFile() {
    // The owner is told only while it still points at this object, so that it never keeps a dead
    // pointer and another alternate file is not unhooked by mistake.
    if (fOwner != nullptr && fOwner->GetAlternateFile() == this) fOwner->SetAlternateFile(nullptr);
}

void CPseudoCustResFile::CloseWithOwner() {
    // Cleared first, so the destructor does not reach back into the owner that is closing.
    fOwner = nullptr;
    if (IsOpen()) {
        CPseudoResFile::CloseResFile(true);  // deletes the object
        return;
    }
    // A file that never opened has nothing to close, and the CloseResFile override would do
    // nothing for it, so the object is deleted directly. It must therefore have been made with
    // new.
    delete this;
}

// Takes the file out of the manager's chain and makes the earlier current file current again, so
// opening or creating the alternate file does not change which file the caller works with. current
// has to be fetched before the open or create, or the earlier file would no longer be known.
void CPseudoCustResFile::LeaveChain(CPseudoResFile* current) {
    if (GetPseudoResHooks().unlinkFile) GetPseudoResHooks().unlinkFile(this);
    CPseudoResManager* manager = CurrentPseudoResManager();
    if (manager != nullptr && current != nullptr && current != this) manager->MakeCurrent(current);
}

void CPseudoCustResFile::ReportDamaged() {
    if (fDamageReported) return;
    // Set before the alert, so the user sees it once for this object even though each refused
    // write comes through here again.
    fDamageReported = true;
    VStr<255> message;
    AlternateFileDamagedMessage(fFileSpec.name, message);
    EngineAlert(message);
}

bool CPseudoCustResFile::Open(bool force) {
    // Remembered before the base opens the file, for LeaveChain to restore.
    CPseudoResFile* current = ManagerCurrentFile();
    if (!CPseudoResFile::Open(force)) return false;
    // The error is carried across LeaveChain, whose calls may set it. On failure the base's own
    // error is left for OpenAlternateFile to read.
    const int16_t error = PseudoResError;
    LeaveChain(current);
    PseudoResError = error;
    return true;
}

// The gate in front of every write that adds or changes a resource. An open file passes at once;
// otherwise the file is created, or opened if it already exists, and taken out of the chain. After
// a failure the object stays closed, so the next write tries again.
bool CPseudoCustResFile::EnsureCreated() {
    if (IsOpen()) return true;
    CPseudoResFile* current = ManagerCurrentFile();
    if (!Create(fCreator, fFileType)) {
        const int16_t error = PseudoResError;
        // Create opens a file that is already there; one that will not open is damaged.
        if (error == mac::dupFNErr || IsDamageError(error)) ReportDamaged();
        // Put back because showing the alert may have changed it; the writer should see why the
        // file could not be made.
        PseudoResError = error;
        return false;
    }
    LeaveChain(current);
    PseudoResError = 0;
    return true;
}

bool CPseudoCustResFile::IsResourceProtected(Handle h) {
    // The base wants to answer a second value that this form of the call has no use for.
    bool secondScheme = false;
    return IsOpen() && CPseudoResFile::IsResourceProtected(h, &secondScheme);
}

// ---------------------------------------------------------------- created on the first write

bool CPseudoCustResFile::AddResource(Handle h, uint32_t type, int16_t id, int16_t flag) {
    // When the file cannot be made, the base is not called and PseudoResError still holds the
    // reason from EnsureCreated. The three methods below work the same way.
    return EnsureCreated() && CPseudoResFile::AddResource(h, type, id, flag);
}
bool CPseudoCustResFile::AddResourceFromHandle(Handle h, uint32_t type, int16_t id, uint32_t stamp) {
    return EnsureCreated() && CPseudoResFile::AddResourceFromHandle(h, type, id, stamp);
}
bool CPseudoCustResFile::AddResourceData(const void* data, int32_t size, uint32_t type, int16_t id, uint32_t stamp) {
    return EnsureCreated() && CPseudoResFile::AddResourceData(data, size, type, id, stamp);
}
bool CPseudoCustResFile::ChangedResource(Handle h, int16_t typeIndex, int16_t entryIndex) {
    return EnsureCreated() && CPseudoResFile::ChangedResource(h, typeIndex, entryIndex);
}

// ---------------------------------------------------------------- neutral while not open

bool CPseudoCustResFile::GetResName(uint32_t type, int16_t id, uint8_t* name) {
    return IsOpen() && CPseudoResFile::GetResName(type, id, name);
}
bool CPseudoCustResFile::SetResName(uint32_t type, int16_t id, const uint8_t* name) {
    // Naming a resource does not create the file, unlike adding one: while it is closed there is
    // no resource to name. Removing, dropping and protecting follow the same rule.
    return IsOpen() && CPseudoResFile::SetResName(type, id, name);
}
Handle CPseudoCustResFile::GetNamesOfType(uint32_t type) { return IsOpen() ? CPseudoResFile::GetNamesOfType(type) : 0; }
VWordArray* CPseudoCustResFile::GetIDsOfType(uint32_t type) {
    return IsOpen() ? CPseudoResFile::GetIDsOfType(type) : nullptr;
}
VLongArray* CPseudoCustResFile::GetTypes() { return IsOpen() ? CPseudoResFile::GetTypes() : nullptr; }
int32_t CPseudoCustResFile::GetResourceSize(uint32_t type, int16_t id) {
    return IsOpen() ? CPseudoResFile::GetResourceSize(type, id) : 0;
}
uint32_t CPseudoCustResFile::GetIndType(int16_t index) {
    return IsOpen() ? CPseudoResFile::GetIndType(index) : pseudo::kUnknownType;
}
Handle CPseudoCustResFile::GetResourceCopy(uint32_t type, int16_t id, uint32_t* stamp) {
    // While the file is closed, stamp is not written, so callers should look at it only when a
    // handle comes back.
    return IsOpen() ? CPseudoResFile::GetResourceCopy(type, id, stamp) : 0;
}
Handle CPseudoCustResFile::Get1Resource(uint32_t type, int16_t id, bool includeProtected) {
    return IsOpen() ? CPseudoResFile::Get1Resource(type, id, includeProtected) : 0;
}
bool CPseudoCustResFile::VisitResource(uint32_t type, int16_t id, bool includeProtected,
                                       PseudoResourceVisitor* visitor) {
    return IsOpen() && CPseudoResFile::VisitResource(type, id, includeProtected, visitor);
}
Handle CPseudoCustResFile::Get1IndResource(uint32_t type, int16_t index, bool includeProtected) {
    return IsOpen() ? CPseudoResFile::Get1IndResource(type, index, includeProtected) : 0;
}
int16_t CPseudoCustResFile::ListResourcesOfType(uint32_t type, int16_t count, VListOf<Handle>* handles,
                                                VListOf<int16_t>* ids, VListOf<char*>* names) {
    // A count of 0 also means that the three lists were left as the caller passed them.
    return IsOpen() ? CPseudoResFile::ListResourcesOfType(type, count, handles, ids, names) : 0;
}
bool CPseudoCustResFile::RemoveResource(uint32_t type, int16_t id, bool includeProtected) {
    return IsOpen() && CPseudoResFile::RemoveResource(type, id, includeProtected);
}
bool CPseudoCustResFile::RemoveResourceByHandle(Handle h) {
    return IsOpen() && CPseudoResFile::RemoveResourceByHandle(h);
}
bool CPseudoCustResFile::DropResource(uint32_t type, int16_t id) {
    return IsOpen() && CPseudoResFile::DropResource(type, id);
}
bool CPseudoCustResFile::WasPurgeable(Handle h) { return IsOpen() && CPseudoResFile::WasPurgeable(h); }
int16_t CPseudoCustResFile::CountTypes() { return IsOpen() ? CPseudoResFile::CountTypes() : 0; }
Handle CPseudoCustResFile::GetLoadedHandle(uint32_t type, int16_t id) {
    return IsOpen() ? CPseudoResFile::GetLoadedHandle(type, id) : 0;
}
bool CPseudoCustResFile::GetResInfo(Handle h, int16_t* id, uint32_t* type) {
    return IsOpen() && CPseudoResFile::GetResInfo(h, id, type);
}
bool CPseudoCustResFile::TouchResource(Handle h) { return IsOpen() && CPseudoResFile::TouchResource(h); }
Handle CPseudoCustResFile::BuildResourceIndex() { return IsOpen() ? CPseudoResFile::BuildResourceIndex() : 0; }
bool CPseudoCustResFile::FindEntry(uint32_t type, int16_t id, int16_t* typeIndex, int16_t* entryIndex,
                                   bool includeProtected) {
    return IsOpen() && CPseudoResFile::FindEntry(type, id, typeIndex, entryIndex, includeProtected);
}
bool CPseudoCustResFile::WriteChangedResources() { return IsOpen() && CPseudoResFile::WriteChangedResources(); }
bool CPseudoCustResFile::UpdateResFile() { return IsOpen() && CPseudoResFile::UpdateResFile(); }
void CPseudoCustResFile::CloseResFile(bool update) {
    // Closing a file that is not open keeps the object, which can still be created by a later
    // write. Closing an open one deletes the object, and the destructor then clears the owner's
    // pointer.
    if (IsOpen()) CPseudoResFile::CloseResFile(update);
}
bool CPseudoCustResFile::FindEntryByHandle(Handle h, int16_t* typeIndex, int16_t* entryIndex) {
    return IsOpen() && CPseudoResFile::FindEntryByHandle(h, typeIndex, entryIndex);
}
bool CPseudoCustResFile::SetHandleState(Handle h, int16_t operation) {
    return IsOpen() && CPseudoResFile::SetHandleState(h, operation);
}
bool CPseudoCustResFile::LockResource(Handle h) { return IsOpen() && CPseudoResFile::LockResource(h); }
bool CPseudoCustResFile::UnlockResource(Handle h) { return IsOpen() && CPseudoResFile::UnlockResource(h); }
bool CPseudoCustResFile::MakePurgeable(Handle h) { return IsOpen() && CPseudoResFile::MakePurgeable(h); }
bool CPseudoCustResFile::MakeNonPurgeable(Handle h) { return IsOpen() && CPseudoResFile::MakeNonPurgeable(h); }
bool CPseudoCustResFile::DetachResource(Handle h) { return IsOpen() && CPseudoResFile::DetachResource(h); }
bool CPseudoCustResFile::ProtectResource(Handle h) { return IsOpen() && CPseudoResFile::ProtectResource(h); }
void CPseudoCustResFile::GetIndResAttrs(uint16_t* attributes, uint32_t type, int16_t index, int16_t* id) {
    // There is no result to show that the file was closed: attributes and id then keep what the
    // caller had in them, so they need starting values.
    if (IsOpen()) CPseudoResFile::GetIndResAttrs(attributes, type, index, id);
}
uint32_t CPseudoCustResFile::GetResourceStamp(uint32_t type, int16_t id, bool includeProtected) {
    return IsOpen() ? CPseudoResFile::GetResourceStamp(type, id, includeProtected) : 0;
}
uint32_t CPseudoCustResFile::GetResourceStampByHandle(Handle h) {
    return IsOpen() ? CPseudoResFile::GetResourceStampByHandle(h) : 0;
}
int16_t CPseudoCustResFile::Count1Resources(uint32_t type, bool includeProtected) {
    return IsOpen() ? CPseudoResFile::Count1Resources(type, includeProtected) : 0;
}
// With no file no id is taken, so the first one offered is 1.
int16_t CPseudoCustResFile::Unique1ID(uint32_t type) { return IsOpen() ? CPseudoResFile::Unique1ID(type) : 1; }
Handle CPseudoCustResFile::FindDuplicateIds(PseudoProgressProc progress, int32_t refValue) {
    return IsOpen() ? CPseudoResFile::FindDuplicateIds(progress, refValue) : 0;
}
bool CPseudoCustResFile::VerifyFreeMap(PseudoProgressProc progress, int32_t refValue) {
    // The test is turned round here: a file that is not open has no free map that could be wrong,
    // so it verifies as good.
    return !IsOpen() || CPseudoResFile::VerifyFreeMap(progress, refValue);
}
int16_t CPseudoCustResFile::FindTypeIndex(uint32_t type) { return IsOpen() ? CPseudoResFile::FindTypeIndex(type) : 0; }
bool CPseudoCustResFile::WriteMap() { return IsOpen() && CPseudoResFile::WriteMap(); }

// ---------------------------------------------------------------- the main file's side

CPseudoCustResFile* CPseudoResFile::OpenAlternateFile(int32_t unused, uint32_t creator) {
    // One alternate file for each main file. The object is returned even when its file is absent
    // or would not open, so calling again does not try the open a second time.
    if (fAlternateFile != nullptr) return fAlternateFile;
    InstallAlternateHooks();
    // Made from the main file's spec and writable, since a later write may have to create it. A
    // failed allocation is answered with memFullErr and leaves the main file without an alternate.
    auto* alternate = new (std::nothrow) CPseudoCustResFile(fFileSpec, false, unused, creator);
    if (alternate == nullptr) {
        PseudoResError = mac::memFullErr;
        return nullptr;
    }
    // Both links are set before the open: the owner's pointer finds the object, and the object's
    // link lets its destructor clear that pointer.
    alternate->SetOwner(this);
    fAlternateFile = alternate;
    // The result is not used here; IsOpen below tells whether it worked.
    alternate->Open(true);
    alternate->SetRoleTag(pseudo::kRoleAlternate);
    // An absent file is normal: it is created by the first write into it.
    // A file that is there but will not open is reported; the object stays,
    // answers neutral values and refuses writes.
    const int16_t error = alternate->IsOpen() ? int16_t(0) : PseudoResError;
    if (error != 0 && error != mac::fnfErr && IsDamageError(error)) alternate->ReportDamaged();
    return alternate;
}
