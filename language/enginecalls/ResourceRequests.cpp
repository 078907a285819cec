// The resource requests: thin adapters over the pseudo resource manager's
// entry points, each run with the block's file made current around it, and
// the requests that open, create, close, write and switch resource files.
// The current-file-only switch (323) is kept here: while it is on, the
// lookups that search the chain of open files search the current file only.
#include <cstring>
#include <string>

#include "engine/core/ResourceValues.h"
#include "engine/resources/PseudoResManager.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/EngineCallFamilies.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

namespace {

// Maps resource requests onto the pseudo resource manager and, where files are opened or created,
// onto the platform's resource files as well. RunResourceRequest sends the frame requests through
// RunInFileFrame, which makes the block's file current, runs RunFileOperation, copies
// PseudoResError into the block and switches back. The other requests handle files directly;
// opening and creating can pair a pseudo file, answered in tableNumber, with a companion answered
// in fieldNumber. The state shared between calls is the manager's current file, PseudoResError and
// this switch, which keeps its value from one request to the next.
bool gCurrentFileOnly = false;

constexpr int16_t kNoFileError = -4;
constexpr int16_t kRequestFailed = -1;
constexpr uint32_t kPlainOpenCode = mac::FourCharCode("PRez");
constexpr uint32_t kStructureFileType = mac::FourCharCode("BAS5");
constexpr uint32_t kEngineCreator = mac::FourCharCode("Q7>6");
constexpr uint32_t kEngineSettingsType = mac::FourCharCode("INQ7");
// A companion's path, as the platform layer keeps paths of resource files.
constexpr size_t kCompanionPathLimit = 255;
constexpr int32_t kRequestPathCapacity = 4096;

uint32_t TypeOf(const EngineBlock& b) { return uint32_t(b.param1); }
// Keeps the low 16 bits, so 65535 in the block reads as id -1.
int16_t IdOf(const EngineBlock& b) { return int16_t(b.param2); }

Handle LookUp(uint32_t type, int16_t id) {
    // Request 312 follows the switch through here, 313 bypasses it by asking the current file
    // directly, and 314 turns it off for its own lookup.
    return gCurrentFileOnly ? PseudoGet1Resource(type, id) : PseudoGetResource(type, id, false);
}

// The length byte is copied too, so a three-character name moves four bytes; the target needs room
// for as many as 256.
void CopyName(uint8_t* to, const uint8_t* from) { std::memcpy(to, from, size_t(from[0]) + 1); }

// 318's answer for a resource known by type and id.
void AnswerNameAndSize(EngineBlock& b, uint32_t type, int16_t id) {
    uint8_t name[256] = {};
    PseudoGetResName(type, id, name);
    // The size call below can change PseudoResError, so the name's error is kept and put back
    // afterwards. When the name gave none, the size call's result stands.
    const int16_t nameError = PseudoResError;
    CopyName(b.name, name);
    const int32_t size = PseudoGetResourceSize(type, id);
    b.param3 = size < 0 ? 0 : size;
    if (nameError != 0) PseudoResError = nameError;
}

// The handle's type and id into param1, param2 and the short value.
bool ReadHandleInfo(EngineBlock& b) {
    int16_t id = 0;
    PseudoResType type = 0;
    const bool ok = PseudoGetResInfo(b.handle, &id, &type);
    // The block is written even when the lookup fails, so callers must check the result before
    // relying on these fields.
    b.param1 = int32_t(type);
    b.param2 = id;
    b.shortValue = id;
    return ok;
}

// The operations of the file frame; false for a request outside it.
bool RunFileOperation(int16_t request, EngineBlock& b) {
    switch (request) {
        case 310: {
            const uint32_t type = TypeOf(b);
            // The chosen id is written back before IdOf reads it, so the resource is added under
            // that id and the caller learns it.
            if (b.manyToOne) b.param2 = PseudoUnique1ID(type);
            const int16_t id = IdOf(b);
            if (PseudoAddResource(b.handle, type, id) && b.name[0] != 0) PseudoSetResName(type, id, b.name);
            return true;
        }
        case 311:
            if (b.handle != 0) {
                PseudoRemoveResource(b.handle);
                return true;
            }
            // Id 0 without a handle means the resource is found by name, and the id found is
            // returned in param2.
            if (b.param2 == 0) b.param2 = PseudoGetIDByName(TypeOf(b), b.name, false);
            PseudoRemoveResourceById(TypeOf(b), IdOf(b), false);
            return true;
        case 312:
            if (b.manyToOne) {
                // Whether the resource was already in memory must be asked before LookUp, which
                // may load it. The error is then cleared so that a miss in this probe is not
                // reported as the request's result.
                const bool loaded = PseudoGetLoadedResource(TypeOf(b), IdOf(b)) != 0;
                PseudoResError = 0;
                b.handle = LookUp(TypeOf(b), IdOf(b));
                b.manyToOne = b.handle != 0 && loaded ? 1 : 0;
            } else {
                b.handle = LookUp(TypeOf(b), IdOf(b));
                b.manyToOne = 0;
            }
            return true;
        case 313: b.handle = PseudoGet1Resource(TypeOf(b), IdOf(b)); return true;
        case 314:
            if (b.handle != 0) {
                PseudoHPurge(b.handle);
            } else {
                const bool saved = gCurrentFileOnly;
                // The switch is off for this one lookup, so the whole chain is searched, and its
                // former state is restored below.
                gCurrentFileOnly = false;
                b.handle = LookUp(TypeOf(b), IdOf(b));
                if (b.handle != 0) PseudoHPurge(b.handle);
                gCurrentFileOnly = saved;
            }
            return true;
        case 315: PseudoDetachResource(b.handle); return true;
        case 316: PseudoWriteResource(b.handle); return true;
        case 317: b.param3 = PseudoCount1Resources(TypeOf(b), false); return true;
        case 318:
            if (b.handle != 0) {
                // On failure the block gets no name or size, and the frame reports whatever error
                // the manager left.
                if (!ReadHandleInfo(b)) return true;
            } else if (b.param2 == 0 && b.name[0] != 0) {
                b.param2 = PseudoGetIDByName(TypeOf(b), b.name, false);
            }
            AnswerNameAndSize(b, TypeOf(b), IdOf(b));
            return true;
        case 319:
            if (b.handle != 0 && !ReadHandleInfo(b)) return true;
            PseudoSetResName(TypeOf(b), IdOf(b), b.name);
            return true;
        case 320: b.param3 = PseudoCount1Types(); return true;
        case 321: b.param1 = int32_t(PseudoGet1IndType(int16_t(b.param3))); return true;
        case 322:
            if (b.manyToOne) {
                PseudoHLock(b.handle);
            } else {
                PseudoHUnlock(b.handle);
            }
            return true;
        case 323: {
            // The former state is answered in the same field that carried the new one, so a caller
            // can restore it by sending the block again.
            const uint8_t previous = gCurrentFileOnly ? 1 : 0;
            gCurrentFileOnly = b.manyToOne != 0;
            b.manyToOne = previous;
            return true;
        }
        case 324: {
            int16_t count = 0;
            b.handle = PseudoGetIDsOfTypeAsHandle(TypeOf(b), &count);
            return true;
        }
        case 325: b.handle = PseudoGetNamesOfType(TypeOf(b)); return true;
        case 326: b.handle = PseudoGetTypesAsHandle(); return true;
        case 392: b.param2 = PseudoUnique1ID(TypeOf(b)); return true;
        case 417:
            // Without a handle the type and id come from longValue and shortValue, not from param1
            // and param2 as in the neighbouring requests; param1 receives the answer.
            b.param1 = int32_t(b.handle != 0 ? PseudoGetResourceStampByHandle(b.handle)
                                             : PseudoGetResourceStamp(uint32_t(b.longValue), b.shortValue, false));
            return true;
        case 439:
            if (b.handle != 0) {
                PseudoReleaseHandleClaim(b.handle);
            } else {
                PseudoCheckResource(TypeOf(b), IdOf(b));
            }
            return true;
        default: return false;
    }
}

// This list must match the cases of RunFileOperation. The frame ignores that method's result, so a
// number listed only here would count as handled without doing anything, and one listed only there
// would not be reached.
bool IsFileFrameRequest(int16_t r) { return (r >= 310 && r <= 326) || r == 392 || r == 417 || r == 439; }

// The frame: the block's file current for the operation, the manager's
// result in the error word, the previous file current again. A reference
// that names no open file finds nothing.
void RunInFileFrame(int16_t request, EngineBlock& b) {
    const int16_t previous = PseudoCurResFile();
    // Request 323 only flips the switch and needs no open file, so it skips both this check and
    // the file change.
    if (request != 323 && FindPseudoFileByRef(b.tableNumber) == nullptr) {
        // These two answers are overwritten so that the caller's input is not mistaken for a
        // result.
        if (request == 321) b.param1 = int32_t(kUnknownResType);
        if (request == 320) b.param3 = 0;
        b.error = kNoFileError;
        PseudoResError = kNoFileError;
        return;
    }
    if (request != 323) PseudoUseResFile(b.tableNumber);
    // Cleared after the file switch, so the error word reflects the operation alone.
    PseudoResError = 0;
    RunFileOperation(request, b);
    // The result is taken before switching back, because that call may change PseudoResError; the
    // last line then reinstates it.
    b.error = PseudoResError;
    if (previous != 0) PseudoUseResFile(previous);
    PseudoResError = b.error;
}

// The companion's path: the extension (after the last '.' of the last
// component) becomes "RSR", or ".RSR" is appended; empty when too long.
std::string CompanionPath(const char* path) {
    std::string p(path);
    const size_t slash = p.rfind('/');
    const size_t dot = p.rfind('.');
    // The slash test protects dots in folder names: "/data.v1/app" becomes "/data.v1/app.RSR",
    // while "/data/app.res" becomes "/data/app.RSR".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) p.erase(dot);
    p += ".RSR";
    // Both lengths count: a 253-character path without an extension fits by itself, but its
    // companion would have 257.
    if (std::strlen(path) > kCompanionPathLimit || p.size() > kCompanionPathLimit) return std::string();
    return p;
}

// 342: the pseudo file at the path and, unless param1 is 'PRez', its
// companion resource file of the platform layer.
void OpenResFileRequest(EngineBlock& b) {
    // Both references start at -1, so an early return cannot leave the caller's old values looking
    // like open files.
    b.fieldNumber = -1;
    b.tableNumber = -1;
    char path[kRequestPathCapacity];
    if (!ReadBlockPath(b.handle, path, sizeof path)) {
        b.error = kRequestFailed;
        return;
    }
    PseudoResError = 0;
    const int16_t reference = PseudoOpenResFileAt(path);
    b.error = PseudoResError;
    if (reference <= 0) {
        // A failed open must not read as success, so a missing error code is replaced.
        if (b.error == 0) b.error = kRequestFailed;
        return;
    }
    b.tableNumber = reference;
    if (uint32_t(b.param1) == kPlainOpenCode) return;
    const std::string companion = CompanionPath(path);
    // From here on, each failure closes the pseudo file and withdraws its reference, so the block
    // does not hand out a closed file.
    if (companion.empty()) {
        PseudoCloseResFile(reference, false);
        b.tableNumber = -1;
        b.error = kRequestFailed;
        return;
    }
    mac::FSSpec location;
    const OSErr locationError = mac::GetToolboxSpecFromPath(companion.c_str(), &location);
    // A companion that does not exist yet passes this check; the open call below decides what
    // happens to it.
    if (locationError != mac::noErr && locationError != mac::fnfErr) {
        PseudoCloseResFile(reference, false);
        b.tableNumber = -1;
        b.error = locationError;
        return;
    }
    const int16_t toolboxRef = mac::OpenResourceFile(companion);
    b.error = mac::ResError();
    if (toolboxRef < 0) {
        PseudoCloseResFile(reference, false);
        b.tableNumber = -1;
        if (b.error == 0) b.error = kRequestFailed;
        return;
    }
    b.fieldNumber = toolboxRef;
}

// The engine's settings resource goes into a new companion as id 0.
void CopyEngineSettings(int16_t toolboxRef) {
    const int16_t previous = mac::CurResFile();
    mac::UseResFile(toolboxRef);
    if (Handle settings = mac::GetResource(kEngineSettingsType, 1)) {
        // HandToHand replaces this variable with a fresh duplicate. The original already belongs
        // to the file it was read from and cannot be added to a second one.
        Handle copy = settings;
        if (mac::HandToHand(&copy) == mac::noErr) {
            const uint8_t noName[1] = {0};
            mac::AddResourceToFile(copy, kEngineSettingsType, 0, noName);
            // Once added, the copy belongs to the resource file and must not be disposed of here;
            // only a failed add leaves it ours to free.
            if (mac::ResError() == mac::noErr) {
                mac::WriteResourceData(copy);
            } else {
                mac::DisposeHandle(copy);
            }
        }
    }
    mac::FlushResourceFile(toolboxRef);
    mac::UseResFile(previous);
}

// 346: a new structure file at the path, never over an existing one, with
// its initial contents and its companion.
void CreateResFileRequest(EngineBlock& b) {
    b.tableNumber = -1;
    b.fieldNumber = -1;
    char path[kRequestPathCapacity];
    // This request writes no b.error: failure shows in the two references staying -1.
    if (!ReadBlockPath(b.handle, path, sizeof path)) return;
    mac::FSSpec location;
    // Only "file not found" lets creation go on. Success would mean that something already exists
    // at the path, and any other code that the path is unusable.
    if (mac::GetToolboxSpecFromPath(path, &location) != mac::fnfErr) return;
    const int16_t reference = PseudoCreateResFile(location, kEngineCreator, kStructureFileType);
    if (reference <= 0) return;
    const EngineCallHooks& hooks = GetEngineCallHooks();
    const std::string companion = CompanionPath(path);
    bool ok = !companion.empty();
    // Each step runs only while the earlier ones succeeded; with no hook installed the initial
    // contents are skipped and creation continues.
    if (ok && hooks.createStructureResources) ok = hooks.createStructureResources(reference);
    int16_t toolboxRef = -1;
    if (ok) {
        mac::CreateResourceFile(companion);
        toolboxRef = mac::OpenResourceFile(companion);
        ok = toolboxRef >= 0;
    }
    if (!ok) {
        PseudoCloseResFile(reference, false);
        return;
    }
    CopyEngineSettings(toolboxRef);
    // The references are published only after every required step has succeeded.
    b.tableNumber = reference;
    b.fieldNumber = toolboxRef;
}

}  // namespace

bool RunResourceRequest(int16_t request, EngineBlock& b) {
    if (IsFileFrameRequest(request)) {
        RunInFileFrame(request, b);
        return true;
    }
    switch (request) {
        case 334:
            if (b.manyToOne) {
                // A failed open answers 0 in place of a file reference.
                b.param1 = OpenPrefsResourceFile() ? PrefsFileRef() : 0;
            } else {
                ReleasePrefsResourceFile();
            }
            return true;
        case 342: OpenResFileRequest(b); return true;
        case 343:
            PseudoResError = 0;
            PseudoCloseResFile(b.tableNumber, b.param1 == 1);
            b.error = PseudoResError;
            return true;
        case 346: CreateResFileRequest(b); return true;
        case 348:
            PseudoResError = 0;
            PseudoUpdateResFile(b.tableNumber);
            b.error = PseudoResError;
            return true;
        case 384: {
            const int16_t previous = PseudoCurResFile();
            PseudoResError = 0;
            PseudoUseResFile(b.tableNumber);
            b.error = PseudoResError;
            // Unlike the frame, this switch lasts after the request, so the former file's
            // reference is returned for the caller to switch back with.
            b.tableNumber = previous;
            return true;
        }
        default: return false;
    }
}

void ResetResourceRequests() { gCurrentFileOnly = false; }
