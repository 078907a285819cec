// The engine's small utilities (see EngineUtilities.h).
#include "engine/core/EngineUtilities.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cassert>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/CheckedMemory.h"
#include "engine/core/ResourceStrings.h"
#include "engine/objects/EngineBinding.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/ProcessTable.h"
#include "engine/resources/ProgramResources.h"
#include "platform/os/Files.h"
#include "platform/toolbox/Events.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/QuickDrawScroll.h"
#include "platform/toolbox/Resources.h"
#include "platform/toolbox/ScriptManager.h"
#include "platform/toolbox/SystemLayer.h"
#include "toolbox/files/VPath.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace engine_text {
// Provides helpers for copying handles, testing word characters, finding coded strings, cleaning
// file names and copying parameter blocks. Handle copies meet in one template that takes the
// allocator as an argument, so ordinary and cache blocks follow the same checks. Hooks, the parsed
// word set and the sorted code index share one state object; the last two are filled on first need
// and kept until ResetEngineUtilities replaces the whole object. Failures mostly show as a zero
// handle, an empty string or a default value rather than an exception.
std::string_view BuiltInWordBreakText();
}

namespace {

using WordSet = std::array<uint8_t, kWordCharacterSetSize>;

struct CodedTextEntry {
    uint32_t code;
    int16_t item;
};

struct UtilityState {
    EngineUtilityHooks hooks;
    std::optional<WordSet> builtInWordSet;
    bool codedTextIndexBuilt = false;
    std::vector<CodedTextEntry> codedTextIndex;
};

// The state is built on the first call, so code that runs during static initialization can use it
// too.
UtilityState& Utilities() {
    static UtilityState state;
    return state;
}

// Copies the first size bytes of source (at most its size) into a fresh
// handle; allocate is the checked allocation to use.
bool IsZoneHandleForCopy(Handle h) {
    const auto& hooks = Utilities().hooks;
    // A handle counts as a cache block only when its data can also be reached through the hooks;
    // otherwise the toolbox calls handle it.
    return h != 0 && hooks.isCacheHandle && hooks.cacheHandleData && hooks.isCacheHandle(h);
}
bool CopyableHandleValid(Handle h) { return IsZoneHandleForCopy(h) || mac::IsValidHandle(h); }
int32_t CopyableHandleSize(Handle h) {
    return IsZoneHandleForCopy(h) ? Utilities().hooks.cacheHandleSize(h) : mac::GetHandleSize(h);
}
uint8_t* CopyableHandleData(Handle h) {
    return IsZoneHandleForCopy(h) ? Utilities().hooks.cacheHandleData(h) : mac::HandleData(h);
}
void DisposeCopyableHandle(Handle h) {
    if (IsZoneHandleForCopy(h) && Utilities().hooks.disposeCacheHandle)
        Utilities().hooks.disposeCacheHandle(h);
    else
        mac::DisposeHandle(h);
}

// *out is zeroed first and set only once the bytes are in place, so a caller can take a nonzero
// handle as success. The size is cut to what the source holds: asking for 100 bytes of a 60-byte
// block copies 60. A source that is invalid, or lost during the allocation, sets nilHandleErr; a
// negative size returns without setting an error.
template <typename Allocate>
void CopyHandleWith(Handle source, int32_t size, Handle* out, Allocate allocate) {
    *out = 0;
    if (!CopyableHandleValid(source)) {
        SetLastToolboxError(uint16_t(mac::nilHandleErr));
        return;
    }
    const int32_t held = CopyableHandleSize(source);
    if (size < 0 || held < 0) return;
    if (size > held) size = held;
    Handle copy = allocate(size);
    // A block may come back together with an error; it is then freed, not handed out.
    if (copy == 0 || LastToolboxError() != 0) {
        if (copy != 0) DisposeCopyableHandle(copy);
        return;
    }
    // The grow zone may have purged or resized the source meanwhile.
    const uint8_t* from = CopyableHandleData(source);
    // The data pointer is fetched after the allocation, because allocating can move the source.
    // Any change of size counts as a lost source, even growth. An empty copy reads nothing, so a
    // null pointer is acceptable there.
    if (size > 0 && (from == nullptr || CopyableHandleSize(source) != held)) {
        DisposeCopyableHandle(copy);
        SetLastToolboxError(uint16_t(mac::nilHandleErr));
        return;
    }
    if (size > 0) std::memcpy(CopyableHandleData(copy), from, size_t(size));
    *out = copy;
}

void CopyWholeHandleWith(Handle source, Handle* out, Handle (*allocate)(int32_t)) {
    // The 0 for an invalid source only avoids measuring it; CopyHandleWith does the rejecting and
    // sets the error.
    CopyHandleWith(source, mac::IsValidHandle(source) ? mac::GetHandleSize(source) : 0, out, allocate);
}

// A block of the cache zone; an ordinary handle until the zone is installed.
Handle NewCacheBlockOfKind(int32_t size, int16_t kind) {
    const auto& hooks = Utilities().hooks;
    if (!hooks.newCacheHandle) return NewHandleChecked(size);
    const Handle h = hooks.newCacheHandle(size, kind);
    // CopyHandleWith checks the last error after each allocation, so success must be recorded too;
    // an older error left standing would make it throw away a good block.
    SetLastToolboxError(uint16_t(h ? mac::noErr : mac::memFullErr));
    return h;
}

int32_t CacheBlockSize(Handle block) {
    const auto& hooks = Utilities().hooks;
    if (!CopyableHandleValid(block)) return 0;
    return hooks.cacheHandleSize ? hooks.cacheHandleSize(block) : mac::GetHandleSize(block);
}

// Eight codes share a byte, lowest bit first: code 65 sets bit 1 of byte 8. The code must lie
// within 0 to 255, as nothing is checked here.
void SetWordBit(WordSet& set, int32_t code) { set[size_t(code) >> 3] |= uint8_t(1u << (code & 7)); }

// The built-in set when the text has none for the script.
WordSet DefaultWordSet() {
    WordSet set{};
    for (int32_t c = 'A'; c <= 'Z'; ++c) SetWordBit(set, c);
    for (int32_t c = 'a'; c <= 'z'; ++c) SetWordBit(set, c);
    for (int32_t c = '0'; c <= '9'; ++c) SetWordBit(set, c);
    for (int32_t c = 128; c <= 159; ++c) SetWordBit(set, c);
    for (int32_t c : {36, 215, 203, 204, 205, 167, 190, 174, 95, 93, 91, 39}) SetWordBit(set, c);
    return set;
}

bool ParseWordCode(std::string_view text, int32_t* code) {
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, *code);
    // The whole word must be a number, so "65x" fails on the leftover letter and an empty word
    // fails in the conversion.
    return ec == std::errc() && p == end && *code >= 0 && *code <= 255;
}

// The set of the text's lines for id; nothing when it has none. A faulty
// line is a fault of the program's own text: it is caught by the tests.
std::optional<WordSet> ParseWordSetText(std::string_view text, int16_t id) {
    WordSet set{};
    bool found = false;
    while (!text.empty()) {
        size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // A last line without a newline leaves the rest empty, which ends the loop.
        text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string_view> words;
        while (!line.empty()) {
            // The carriage return counts as a blank, so lines ending in CR LF give the same words
            // as those ending in LF.
            size_t start = line.find_first_not_of(" \t\r");
            if (start == std::string_view::npos) break;
            line.remove_prefix(start);
            size_t stop = line.find_first_of(" \t\r");
            words.push_back(line.substr(0, stop));
            line = stop == std::string_view::npos ? std::string_view() : line.substr(stop);
        }
        int32_t lineId = 0;
        if (words.empty()) continue;
        auto [p, ec] = std::from_chars(words[0].data(), words[0].data() + words[0].size(), lineId);
        if (ec != std::errc() || lineId != id) continue;
        // Several lines for one id add up in the same set. A line holding nothing but the id also
        // counts as found and gives an empty set, so the caller does not fall back to the default.
        found = true;
        for (size_t i = 1; i < words.size(); ++i) {
            size_t dash = words[i].find('-');
            int32_t first = 0, last = 0;
            // A single code is a range of one, "65-90" is split at its dash into 65 and 90.
            bool ok = dash == std::string_view::npos ? ParseWordCode(words[i], &first) && (last = first, true)
                                                     : ParseWordCode(words[i].substr(0, dash), &first) &&
                                                           ParseWordCode(words[i].substr(dash + 1), &last);
            assert(ok && first <= last);
            // Where assertions are compiled out, a malformed word is skipped and the rest of the
            // line still counts.
            if (!ok) continue;
            for (int32_t c = first; c <= last; ++c) SetWordBit(set, c);
        }
    }
    if (!found) return std::nullopt;
    return set;
}

const WordSet& BuiltInWordSet() {
    UtilityState& s = Utilities();
    // Parsed once; later calls return the same set, by reference, until the utilities are reset.
    if (!s.builtInWordSet) {
        s.builtInWordSet = ParseWordSetText(engine_text::BuiltInWordBreakText(), kSystemScript);
        if (!s.builtInWordSet) s.builtInWordSet = DefaultWordSet();
    }
    return *s.builtInWordSet;
}

bool IsWordCharacter(uint8_t c) {
    // An open file's set comes first; a block too short for 256 bits is not one.
    Handle h = mac::GetResource(kWordBreakType, kSystemScript);
    // The resource is fetched on every call, so a set from a newly opened file takes effect at
    // once, unlike the cached built-in one.
    if (h != 0 && mac::GetHandleSize(h) >= kWordCharacterSetSize) {
        const uint8_t* bits = mac::HandleData(h);
        return (bits[c >> 3] >> (c & 7)) & 1;
    }
    const WordSet& set = BuiltInWordSet();
    return (set[c >> 3] >> (c & 7)) & 1;
}

// The first up to four characters of a Pascal string as a code, padded with
// spaces; a two-byte character that would be cut is left out.
uint32_t CodeOfText(const uint8_t* text) {
    int32_t length = std::min<int32_t>(text[0], 4);
    mac::LeadByteTest isLead = mac::CurrentScriptLeadByteTest();
    // Only the fourth byte can be cut from its partner, so only offset 3 is tested, against the
    // full text. If it is a lead byte, three characters and a space make up the code.
    if (isLead != nullptr && length == 4 && mac::ByteKindInText(text + 1, text[0], 3, isLead) == mac::kFirstByte)
        length = 3;
    uint32_t code = 0;
    // The first character ends up in the highest byte: "AB" becomes 0x41422020.
    for (int32_t i = 0; i < 4; ++i) code = (code << 8) | (i < length ? text[1 + i] : uint32_t(' '));
    return code;
}

int16_t CodedTextItemCount() {
    Handle list = mac::GetResource(kStringListType, kCodedTextList);
    if (list != 0 && mac::GetHandleSize(list) >= 2) {
        const uint8_t* p = mac::HandleData(list);
        // The list starts with its count, high byte first: 0x01 0x02 means 258 items.
        return int16_t((p[0] << 8) | p[1]);
    }
    return CountProgramStrings(kCodedTextList);
}

}  // namespace

void CopyHandle(Handle source, Handle* out) { CopyWholeHandleWith(source, out, &NewHandleChecked); }

void CopyHandleNoReserve(Handle source, Handle* out) { CopyWholeHandleWith(source, out, &NewHandleNoReserve); }

bool CopyHandleNoReserveChecked(Handle source, Handle* out) {
    CopyHandleNoReserve(source, out);
    // Only the handle is tested, so the copy of an empty source counts as a success if a block was
    // allocated.
    return *out != 0;
}

void SetEngineUtilityHooks(const EngineUtilityHooks& hooks) { Utilities().hooks = hooks; }
const EngineUtilityHooks& GetEngineUtilityHooks() { return Utilities().hooks; }

void CopyHandleToCachePool(Handle source, Handle* out, int16_t kind) {
    CopyHandleWith(source, CopyableHandleValid(source) ? CopyableHandleSize(source) : 0, out,
                   [kind](int32_t size) { return NewCacheBlockOfKind(size, kind); });
}

void CopyCacheBlockToCachePool(Handle cacheBlock, Handle* out, int16_t kind) {
    CopyHandleWith(cacheBlock, CacheBlockSize(cacheBlock), out,
                   [kind](int32_t size) { return NewCacheBlockOfKind(size, kind); });
}

void CopyCacheBlockToHandle(Handle cacheBlock, Handle* out) {
    CopyHandleWith(cacheBlock, CacheBlockSize(cacheBlock), out, &NewHandleNoReserve);
}

void DisposeHandleArray(Handle* list, int16_t* count) {
    // The hook sees the list while its handles are still alive, and is called for an empty list as
    // well.
    if (Utilities().hooks.handleListDisposing) Utilities().hooks.handleListDisposing(*list, *count);
    if (*list != 0) {
        // A negative count is taken by its size, widened first so that -32768 can be negated. The
        // block's real length then limits it: a count of 10 in a block with room for 6 handles
        // frees 6.
        const int32_t wanted = *count < 0 ? -int32_t(*count) : int32_t(*count);
        const int32_t held = mac::GetHandleSize(*list) / int32_t(sizeof(Handle));
        const int32_t n = std::min(wanted, held);
        for (int32_t i = 0; i < n; ++i) {
            // Re-read the block each time: disposing may move it.
            uint8_t* slot = mac::HandleData(*list) + size_t(i) * sizeof(Handle);
            Handle h = 0;
            std::memcpy(&h, slot, sizeof h);
            const Handle none = 0;
            // The slot is cleared before its handle is freed, so the list does not hold a dead
            // handle while DisposeHandle runs.
            std::memcpy(slot, &none, sizeof none);
            if (h != 0) mac::DisposeHandle(h);
        }
        mac::DisposeHandle(*list);
    }
    *list = 0;
    *count = 0;
}

bool IsOptionDownInKeyMap() {
    uint8_t keys[mac::kKeyMapSize];
    mac::GetKeys(keys);
    // The key map has one bit per key code: option is 58, hence byte 7 and bit 2. Shift, 56, is
    // bit 0 of the same byte.
    return (keys[7] & 0x04) != 0;
}

bool IsShiftDownInKeyMap() {
    uint8_t keys[mac::kKeyMapSize];
    mac::GetKeys(keys);
    return (keys[7] & 0x01) != 0;
}

void SetWindowTitleIfChanged(mac::WindowRef window, const uint8_t* title) {
    if (!title || !mac::IsWindow(window)) return;
    uint8_t current[256];
    mac::GetWTitle(window, current);
    // The comparison includes the length byte, so a title that merely begins with the other one
    // differs.
    if (std::memcmp(current, title, size_t(title[0]) + 1) != 0) mac::SetWTitle(window, title);
}

void GetCurrentUserName(uint8_t* out) {
    out[0] = 0;
    const auto& hooks = Utilities().hooks;
    if (!hooks.currentUserName) return;
    // The hook writes into a full-size buffer of its own, so the caller's needs only
    // kUserNameMaxLength + 1 bytes however long the name is.
    uint8_t name[256] = {};
    hooks.currentUserName(name);
    const int32_t n = std::min<int32_t>(name[0], kUserNameMaxLength);
    std::memcpy(out + 1, name + 1, size_t(n));
    out[0] = uint8_t(n);
}

void ScrollRectWithColors(const mac::Rect* rect, int16_t dh, int16_t dv, bool interfaceColors) {
    if (!rect) return;
    const auto& hooks = Utilities().hooks;
    PortColors saved;
    // The old colours are put back only if the hook reported that it changed them; otherwise saved
    // holds nothing to restore.
    const bool colorsSet = interfaceColors && hooks.applyInterfaceColors && hooks.applyInterfaceColors(&saved);
    // Headless nothing is redrawn here: the uncovered part is the caller's.
    mac::RgnHandle update = mac::NewRgn();
    mac::ScrollRect(*rect, dh, dv, update);
    if (update) mac::DisposeRgn(update);
    if (colorsSet && hooks.setPortColors) hooks.setPortColors(saved);
}

void StripFileExtension(uint8_t* name) {
    const int32_t length = name[0];
    // Only the last four characters are searched, from the end: "a.txt" becomes "a", "a.html"
    // stays whole, and ".txt" becomes empty.
    for (int32_t i = length; i >= 1 && i > length - 4; --i) {
        if (name[i] == '.') {
            name[0] = uint8_t(i - 1);
            return;
        }
    }
}

void MakeFileNameSafe(const uint8_t* name, uint8_t* out) {
    const int32_t length = name[0];
    int32_t kept = length;
    for (int32_t i = 1; i <= length; ++i) {
        if (name[i] == '.') {
            kept = i - 1;
            break;
        }
    }
    // A name that begins with a dot would be cut to nothing, so up to its first eight characters
    // are kept, dot included. An empty name stays empty.
    if (kept == 0) kept = std::min(length, 8);
    out[0] = uint8_t(kept);
    std::memcpy(out + 1, name + 1, size_t(kept));
    mac::LeadByteTest isLead = mac::CurrentScriptLeadByteTest();
    for (int32_t i = 1; i <= kept; ++i) {
        // Both bytes of a two-byte character are skipped: in some scripts the second byte has the
        // value of a backslash, and replacing it would spoil the character.
        if (isLead != nullptr && mac::ByteKindInText(out + 1, kept, i - 1, isLead) != mac::kSingleByte) continue;
        switch (out[i]) {
            case '\\':
            case ' ':
            case ':':
            case '?':
            case '/':
            case '*': out[i] = '_'; break;
            default: break;
        }
    }
}

std::string EngineFolderName(int16_t item, const char* defaultName) {
    uint8_t text[256];
    GetResourceString(text, kEngineFolderNameList, item);
    if (text[0] != 0) {
        VText name;
        name.FromPStringInCharSet(text, kCharSetMac);
        char native[kNativePathSize];
        // The resource's name is used only when it is a plain name that converts into the buffer;
        // in the other cases defaultName, which must not be null, is returned.
        if (IsPlainPathName(name) && PathTextToNative(name, native, sizeof native)) return native;
    }
    return defaultName;
}

bool GetExtensionsFolderPath(std::string* out) {
    out->clear();
    std::string program;
    if (!mac::GetApplicationPath(&program)) return false;
    // The folder sits beside the program: "/a/b/prog" gives "/a/b/", then the folder name and a
    // closing slash. Whether the folder exists is not tested.
    const size_t slash = program.rfind('/');
    if (slash == std::string::npos) return false;
    *out = program.substr(0, slash + 1) + EngineFolderName(kExtensionsFolderNameItem, kExtensionsFolderName) + "/";
    return true;
}

bool IsWordBreakAt(std::span<const uint8_t> text, int32_t offset) {
    // Positions outside the text count as breaks, so a scan stops at either end without its own
    // bounds test.
    if (offset < 0 || size_t(offset) >= text.size()) return true;
    mac::LeadByteTest isLead = mac::CurrentScriptLeadByteTest();
    if (isLead != nullptr && mac::ByteKindInText(text.data(), int32_t(text.size()), offset, isLead) != mac::kSingleByte)
        return true;
    const uint8_t c = text[size_t(offset)];
    // The pair "<>" holds together: neither of its two characters is a break. A single "<" or ">"
    // goes through the ordinary word test.
    if (c == '>' && offset > 0 && text[size_t(offset) - 1] == '<') return false;
    if (c == '<' && size_t(offset) + 1 < text.size() && text[size_t(offset) + 1] == '>') return false;
    return !IsWordCharacter(c);
}

void BuildCodedTextIndex() {
    UtilityState& s = Utilities();
    s.codedTextIndex.clear();
    const int16_t count = CodedTextItemCount();
    uint8_t item[256];
    // The test i > 0 ends the loop if the counter wraps after item 32767, which a count of 32767
    // would otherwise never stop.
    for (int16_t i = 1; i > 0 && i <= count; ++i) {
        GetResourceString(item, kCodedTextList, i);
        // Empty items are left out, but the others keep their own position in the list as the item
        // number.
        if (item[0] == 0) continue;
        s.codedTextIndex.push_back({CodeOfText(item), i});
    }
    // Stable, so that of items with one code the first is found.
    std::stable_sort(s.codedTextIndex.begin(), s.codedTextIndex.end(),
                     [](const CodedTextEntry& a, const CodedTextEntry& b) { return a.code < b.code; });
    // Set even when the list is empty, so that lookups do not rebuild the index each time.
    s.codedTextIndexBuilt = true;
}

int16_t FindCodeInStringList(uint32_t code) {
    UtilityState& s = Utilities();
    if (!s.codedTextIndexBuilt) BuildCodedTextIndex();
    auto it = std::lower_bound(s.codedTextIndex.begin(), s.codedTextIndex.end(), code,
                               [](const CodedTextEntry& e, uint32_t c) { return e.code < c; });
    // Items are numbered from 1, so 0 can stand for "not found". The search needs the index sorted
    // by code.
    return it != s.codedTextIndex.end() && it->code == code ? it->item : 0;
}

void ResetEngineUtilities() { Utilities() = UtilityState{}; }

int16_t GetVolumeFreeBytes(const char* path, int32_t* out) {
    *out = 0;
    uint64_t freeBytes = 0, totalBytes = 0;
    const int32_t error = path ? os::GetVolumeSpace(path, &freeBytes, &totalBytes) : EINVAL;
    if (error != 0) return mac::ErrorFromErrno(error);
    *out = int32_t(std::min<uint64_t>(freeBytes, uint64_t(kMaxVolumeFreeBytes)));
    return mac::noErr;
}

void CopyParameterDescriptor(std::span<const uint8_t, kParameterDescriptorSize> source,
                             std::span<uint8_t, kParameterDescriptorSize> destination) {
    auto copy = [&](size_t offset, size_t count) {
        // Cuts a copy at the end of the block. The offset itself must not exceed the block size,
        // or the unsigned subtraction would wrap.
        count = std::min(count, kParameterDescriptorSize - offset);
        std::memcpy(destination.data() + offset, source.data() + offset, count);
    };
    auto word = [&](size_t offset) {
        int16_t value = 0;
        std::memcpy(&value, source.data() + offset, sizeof value);
        return value;
    };
    const uint8_t kind = source[0];
    copy(0, 2);
    switch (kind) {
        case 0: copy(2, 1); break;
        case 1:
        case 13: copy(2, 2); break;
        case 2: copy(2, kParameterValueSize); break;
        case 3: {
            // The count, two values, then the count's elements as far as the block goes.
            const int16_t count = word(2);
            // A count of 3 copies 6 + 6 = 12 bytes from offset 2. A negative count is treated as
            // 0, which keeps it from becoming a huge unsigned size.
            copy(2, 6 + size_t(std::max<int16_t>(count, 0)) * 2);
            break;
        }
        case 9:
        case 26:
        case 35:
            copy(2, kParameterNameSize + 5);
            // The byte tested is the last one just copied; when it is 0, four more bytes belong to
            // the value.
            if (source[2 + kParameterNameSize + 4] == 0) copy(2 + kParameterNameSize + 5, 4);
            break;
        case 11:
        case 22:
        case 36: copy(2, kParameterNameSize); break;
        case 23:
        case 27:
            copy(2, 2);
            // Copies the length byte and only the characters in use, with the length limited to
            // the field.
            copy(4, 1 + std::min<size_t>(source[4], kParameterTextLength));
            break;
        case 8:
        case 10: copy(0, kParameterDescriptorSize); break;
        default:
            // Kinds below 37 without a case of their own copy just the first two bytes; the rest
            // of the destination keeps its old content.
            if (kind >= 37) copy(0, kParameterDescriptorSize);
            break;
    }
}

void DisposeAllProcessRecords() {
    // A running process would lose the record it is executing on.
    assert(!IsProcessFiberRunning());
    // A trap is touched only if its address is no longer the layer's own routine.
    for (const uint16_t trap : {kTrapPatchedAtStart1, kTrapPatchedAtStart2})
        if (mac::GetTrapAddress(trap) != mac::LayerTrapRoutine(trap)) mac::SetTrapAddress(trap, nullptr);
    DisposeProcessRecords();
    DisposeSchedulerTables();
}

void ExitApplication() {
    UnbindEngineLayer();
    // _exit runs no exit handlers or static destructors and flushes no streams, so buffered output
    // must be written out before it.
    std::fflush(nullptr);
    _exit(0);
}
