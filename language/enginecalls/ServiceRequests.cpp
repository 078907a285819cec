// Engine services behind single requests: the comparison of two texts by
// the international rules (60), block compression and expansion (441), the
// keyboard settings (591, 598, 599), the requests the toolbox answers
// itself, the semaphores sent negated (602 to 605), a file's digest (606)
// and the current process's user (400, the security manager's answer; 403,
// its name), the quit (136), and the web server's start and stop (172, 173),
// the About box (220) and the picture services (254, 562) through the hooks
// their subsystems install, and the program's and the structure folder's
// paths (335, 411).
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/core/EngineSecurityHooks.h"
#include "engine/core/EngineUtilities.h"
#include "engine/core/SemaphoreAndDigestRequests.h"
#include "engine/core/TextComparison.h"
#include "engine/resources/PseudoResFile.h"
#include "engine/resources/PseudoResManager.h"
#include "language/commands/support/CodecErrors.h"
#include "language/commands/support/CompactCodec.h"
#include "language/commands/support/FastCodec.h"
#include "language/enginecalls/EngineCallExecutor.h"
#include "language/enginecalls/EngineCallFamilies.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "platform/toolbox/SystemLayer.h"
#include "toolbox/files/VPath.h"
#include "toolbox/intl/ToolboxRequests.h"
#include "toolbox/intl/VIntlCodecs.h"
#include "toolbox/intl/registry/VKeyboards.h"
#include "toolbox/strings/VStringIntl.h"
#include "toolbox/strings/VUniString.h"

namespace {

constexpr int16_t kServiceRefused = -1;
// The path of request 606, and what any path a block names may hold.
constexpr int32_t kBlockPathCapacity = 4096;
constexpr int32_t kDigestTextSize = 33;

// Bytes that a block slot names by registry id: registered as bytes or as
// characters.
uint8_t* BytesFromId(uint32_t id) {
    if (uint8_t* bytes = mac::PointerFromId<uint8_t>(id)) return bytes;
    return reinterpret_cast<uint8_t*>(mac::PointerFromId<char>(id));
}

int16_t ClampLength(int32_t length) {
    if (length < 0) return 0;
    return length > INT16_MAX ? INT16_MAX : int16_t(length);
}

// 60: param1 = 0 equal, 1 or 2 by order; a negative length of the first
// text compares without the wildcard.
void CompareBlockTexts(EngineBlock& b) {
    const uint8_t* a = BytesFromId(uint32_t(b.param1));
    const uint8_t* other = BytesFromId(uint32_t(b.param2));
    const bool wildcard = b.param3 >= 0;
    const int16_t lengthA = ClampLength(b.param3 < 0 ? -int64_t(b.param3) : b.param3);
    const int16_t lengthB = ClampLength(b.param4);
    if ((!a && lengthA > 0) || (!other && lengthB > 0)) {
        b.error = kServiceRefused;
        return;
    }
    static const uint8_t kEmpty[1] = {0};
    b.param1 = CompareTexts(a ? a : kEmpty, other ? other : kEmpty, lengthA, lengthB, wildcard);
}

// 441 with the first (fast) method. The destination of a compression holds
// the source's size: output that would not fit there did not compress
// (answer 0, the destination's first byte the copied flag). An expansion
// writes at most param2 bytes, the destination's size.
int32_t CompressFastInto(const uint8_t* src, int32_t length, uint8_t* dst) {
    std::vector<uint8_t> scratch;
    try {
        scratch.resize(size_t(length) + kFastFlagBytes);
    } catch (const std::bad_alloc&) {
        return 0;
    }
    const int32_t produced = CompressFast(src, scratch.data(), length);
    if (scratch[0] != kFastFlagCompressed || produced > length) {
        if (length > 0) dst[0] = kFastFlagCopied;
        return 0;
    }
    std::memcpy(dst, scratch.data(), size_t(produced));
    return produced;
}

void RunBlockCodec(EngineBlock& b) {
    const bool fast = b.handle == 1;
    const bool compress = b.manyToOne == 1;
    b.longValue = 0;
    if (compress) {
        const uint8_t* src = BytesFromId(uint32_t(b.param1));
        uint8_t* dst = BytesFromId(uint32_t(b.param3));
        const int32_t length = b.param2;
        if (!src || !dst) {
            b.error = kServiceRefused;  // an id that names no buffer is never followed
            return;
        }
        if (length <= 0) return;
        if (fast) {
            b.longValue = CompressFastInto(src, length, dst);
        } else {
            const int32_t produced = CompressCompact(src, dst, length, length);
            b.longValue = produced > 0 ? produced : 0;
        }
        return;
    }
    uint8_t* dst = BytesFromId(uint32_t(b.param1));
    const uint8_t* src = BytesFromId(uint32_t(b.param3));
    if (!src || !dst) {
        b.error = kServiceRefused;
        return;
    }
    int32_t produced = 0;
    if (fast) {
        if (b.param4 <= 0 || b.param2 <= 0) return;
        produced = ExpandFast(src, b.param4, dst, b.param2);
    } else {
        if (b.param2 <= 0 || b.param4 <= 0) return;
        produced = ExpandCompact(src, dst, b.param2, b.param4);
    }
    b.longValue = produced > 0 ? produced : 0;
}

// 591: a new settings object for the caller (empty when the engine keeps
// none), by registry id.
void AnswerKeyboardSettingsObject(EngineBlock& b) {
    VKeyboardSettings* settings = RequestKeyboardSettingsObject();
    if (!settings) settings = new (std::nothrow) VKeyboardSettings;
    b.handle = settings ? mac::RegisterPointer(settings) : 0;
    if (!settings) b.error = -108;
}

void RunToolboxRequest(int16_t request, EngineBlock& b, bool* known) {
    ToolboxRequestFields fields;
    fields.handle = b.handle;
    fields.error = b.error;
    fields.param1 = b.param1;
    *known = ExecuteToolboxRequest(request, fields);
    if (!*known) return;
    b.handle = fields.handle;
    b.error = fields.error;
    b.param1 = fields.param1;
}

// 606: the digest of the file named by param1 into the 33 bytes at param2.
void AnswerFileDigest(EngineBlock& b) {
    char path[kBlockPathCapacity];
    uint8_t* out = BytesFromId(uint32_t(b.param2));
    if (!out || !ReadBlockPath(uint32_t(b.param1), path, sizeof path)) {
        b.error = kServiceRefused;
        return;
    }
    VText text;
    NativeToPathText(path, text);
    uint8_t digest[kDigestTextSize] = {};
    b.error = FileDigestRequest(text, 0, digest);
    if (b.error == 0) std::memcpy(out, digest, sizeof digest);
}

// 335: the running program file's full path.
void AnswerProgramPath(EngineBlock& b) {
    std::string path;
    if (!mac::GetApplicationPath(&path)) path.clear();
    AnswerPathInName(b, path);
}

// 411: the folder that holds the structure file, ending with the separator.
void AnswerStructureFolder(EngineBlock& b) {
    std::string path;
    const CPseudoResFile* file = StructureFile();
    if (file && mac::GetDirectoryPath(file->GetFileSpec().vRefNum, file->GetFileSpec().parID, &path) == mac::noErr &&
        !path.empty() && path.back() != '/')
        path += '/';
    AnswerPathInName(b, file ? path : std::string());
}

// The web server, the About box and the picture services, through the
// hooks their subsystems install; false (-1) without one. A start that
// leaves the web server stopped answers -1, never success.
bool RunSubsystemService(int16_t request, EngineBlock& b) {
    const EngineCallHooks& hooks = GetEngineCallHooks();
    switch (request) {
        case 172:
            if (!hooks.startWebServer) return false;
            if (!hooks.startWebServer()) b.error = kServiceRefused;
            return true;
        case 173:
            if (!hooks.stopWebServer) return false;
            hooks.stopWebServer();
            return true;
        case 220:
            if (!hooks.showAbout) return false;
            hooks.showAbout();  // a refusal is the box's own answer
            return true;
        case 254:
            b.param1 = 0;
            if (!hooks.convertPicture) return false;
            b.param1 = int32_t(hooks.convertPicture(b.handle, uint32_t(b.param2), uint32_t(b.param3)));
            return true;
        case 562: {
            if (!hooks.repairPicture) return false;
            bool changed = false;
            if (!hooks.repairPicture(b.handle, &changed)) b.error = kServiceRefused;
            return true;
        }
        default: return false;
    }
}

}  // namespace

// A path in the name field as Mac characters; -1 when it does not fit whole.
void AnswerPathInName(EngineBlock& b, const std::string& path) {
    b.name[0] = 0;
    std::vector<uint16_t> units(path.size() + 1);
    uint32_t consumed = 0, produced = 0;
    ConvertUTF8ToUTF16(reinterpret_cast<const uint8_t*>(path.data()), uint32_t(path.size()), &consumed, units.data(),
                       uint32_t(units.size()), &produced);
    uint8_t text[256];
    const uint16_t* from = units.data();
    uint8_t* to = text;
    if (path.empty() || consumed != path.size() || produced > 255 ||
        !StringUniToMac(nullptr, &from, &to, text + sizeof text, produced) || to - text > 255) {
        b.error = kEngineCallUnknown;
        return;
    }
    b.name[0] = uint8_t(to - text);
    std::memcpy(b.name + 1, text, size_t(to - text));
}

void RunSemaphore(int16_t request, EngineBlock& b) {
    SemaphoreRequestFields f;
    std::memcpy(f.name, b.name, sizeof f.name);
    f.error = b.error;
    f.param1 = b.param1;
    f.param2 = b.param2;
    RunSemaphoreRequest(request, f);
    b.error = f.error;
    b.param1 = f.param1;
    b.param2 = f.param2;
}

bool ReadBlockPath(uint32_t id, char* out, int32_t capacity) {
    const uint8_t* text = BytesFromId(id);
    if (!text || capacity <= 0) return false;
    for (int32_t i = 0; i < capacity; ++i) {
        out[i] = char(text[i]);
        if (text[i] == 0) return true;
    }
    out[capacity - 1] = 0;
    return false;
}

bool RunServiceRequest(int16_t request, EngineBlock& b) {
    switch (request) {
        case 60: CompareBlockTexts(b); return true;
        case 441: RunBlockCodec(b); return true;
        case 591: AnswerKeyboardSettingsObject(b); return true;
        case 598: {
            Handle record = 0;
            b.error = RequestKeyboardSettingsRecord(&record);
            b.handle = record;
            return true;
        }
        case 599:
            if (b.handle != 0) b.error = RequestDisposeKeyboardSettingsRecord(b.handle);
            return true;
        case kRequestTestAndSetSemaphore:
        case kRequestReleaseSemaphore:
        case kRequestSemaphoreOwner:
        case kRequestAcquireSemaphore: RunSemaphore(request, b); return true;
        case kRequestFileDigest: AnswerFileDigest(b); return true;
        case 400: b.param1 = SecurityCurrentUserId(); return true;
        case 403: GetCurrentUserName(b.name); return true;
        case 136: {
            const EngineCallHooks& hooks = GetEngineCallHooks();
            if (!hooks.quitProgram) return false;
            hooks.quitProgram();
            return true;
        }
        case 172:
        case 173:
        case 220:
        case 254:
        case 562: return RunSubsystemService(request, b);
        case 335: AnswerProgramPath(b); return true;
        case 411: AnswerStructureFolder(b); return true;
        default: {
            bool known = false;
            RunToolboxRequest(request, b, &known);
            return known;
        }
    }
}
