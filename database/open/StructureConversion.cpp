// The conversion of older structures (see StructureConversion.h).
#include "database/open/StructureConversion.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <set>
#include <system_error>

#include "database/open/ConversionCheck.h"
#include "engine/core/ResourceStrings.h"
#include "engine/resources/PseudoResFormat.h"
#include "engine/resources/PseudoResManager.h"
#include "engine/support/StartupObjects.h"
#include "language/tokens/TokenizedCode.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/HandleLock.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace openfolders {

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kDefinitionType = mac::FourCharCode("FIQ7");
constexpr uint32_t kFormListType = mac::FourCharCode("TFQ7");
constexpr uint32_t kProcedureListType = mac::FourCharCode("TPQ7");
constexpr uint32_t kTableNamesType = mac::FourCharCode("WNQ7");
constexpr uint32_t kHeaderType = mac::FourCharCode("PRQ7");
constexpr uint32_t kMethodType = mac::FourCharCode("CCQ7");
constexpr uint32_t kCompiledType = mac::FourCharCode("MX86");
constexpr uint32_t kMenuType = mac::FourCharCode("MENQ");
constexpr uint32_t kVersionInfoType = mac::FourCharCode("INQ7");
constexpr uint32_t kLogType = mac::FourCharCode("CvV6");
constexpr uint32_t kServiceMarkType = mac::FourCharCode("TRUC");
constexpr uint32_t kPasswordType = mac::FourCharCode("PAQ7");
constexpr uint32_t kVersion3Type = mac::FourCharCode("BAS3"), kVersion3DataType = mac::FourCharCode("FIL3");
constexpr uint32_t kVersion5Type = mac::FourCharCode("BAS5"), kVersion5Creator = mac::FourCharCode("Q705");
constexpr int16_t kAlertList = 400, kProtectedItem = 6, kCompiledItem = 5;
constexpr int16_t kProblemsItem = 4, kCancelledItem = 5, kNotConvertedItem = 6, kNoTokenItem = 22, kSuperUserItem = 23;
// In the old header, table arrays of 100 entries follow one another; the last, one byte per table,
// starts at 1266 and so ends at 1366. The first 1066 bytes are the part PrepareVersion3Header
// unscrambles.
constexpr size_t kOldHeaderSize = 1366, kOldHeaderScrambled = 1066, kOldTableEntry = 14;
constexpr size_t kOldPasswordAt = 4 + 36;
constexpr int16_t kMaxOldTables = 100;
constexpr size_t kOldMenuHeader = 24, kOldMenuItem = 70, kNewMenuItem = 86;

// Sizes in bytes before and after conversion. Form entries (254 to 270), procedures (28 to 44) and
// menu items (70 to 86) each grow by the 16 bytes their first name slot gains; fields grow by 20,
// as they also get gaps that stay zero.
constexpr size_t kOldDefinitionHeader = 24, kOldField = 46, kNewDefinitionHeader = 30, kNewField = 66;
constexpr size_t kFormListHeader = 6, kOldFormEntry = 254, kNewFormEntry = 270;
constexpr size_t kOldProcedure = 28, kNewProcedure = 44;
constexpr size_t kOldNameSlot = 16, kNewNameSlot = 32;
constexpr size_t kCurrentHeaderSize = 78;
constexpr uint8_t kEndToken = 8;
constexpr int16_t kEmptyLineWord = 100;

ConversionHooks& ConversionHookTable() {
    static ConversionHooks hooks;
    return hooks;
}

// memcpy is used because these words may lie at odd addresses. Neither this nor the two helpers
// below check bounds; the caller must have tested the size.
int16_t OldWord(std::span<const uint8_t> b, size_t at) {
    int16_t v = 0;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}
void PutNewWord(std::vector<uint8_t>& b, size_t at, int16_t v) { std::memcpy(b.data() + at, &v, 2); }
void CopyBytes(std::vector<uint8_t>& to, size_t toAt, std::span<const uint8_t> from, size_t fromAt, size_t n) {
    std::memcpy(to.data() + toAt, from.data() + fromAt, n);
}

// A Pascal name of a short slot into a long one (the slot's bytes, the
// length kept within the old slot).
void CopyName(std::vector<uint8_t>& to, size_t toAt, std::span<const uint8_t> from, size_t fromAt) {
    // A length byte above 15 would read into the fields after the 16-byte slot, so 200 is cut to
    // 15. The rest of the new slot is not written and stays zero, because the converters start
    // from zero-filled buffers.
    const uint8_t length = std::min<uint8_t>(from[fromAt], uint8_t(kOldNameSlot - 1));
    to[toAt] = length;
    std::memcpy(to.data() + toAt + 1, from.data() + fromAt + 1, length);
}

std::vector<uint8_t> ResourceBytes(uint32_t type, int16_t id) {
    const Handle h = PseudoGet1Resource(type, id);
    if (!h) return {};
    const uint8_t* data = mac::HandleData(h);
    return std::vector<uint8_t>(data, data + mac::GetHandleSize(h));
}

// Returns a copy, which stays valid when the handle is later resized or moved.
std::vector<uint8_t> BytesOf(Handle h) {
    const uint8_t* data = mac::HandleData(h);
    return std::vector<uint8_t>(data, data + mac::GetHandleSize(h));
}

// The resource's bytes replaced and written (no second look-up).
bool ReplaceBytes(Handle h, const std::vector<uint8_t>& bytes) {
    const int32_t size = int32_t(bytes.size());
    mac::SetHandleSize(h, size);
    // The size read back shows whether the resize worked; after a failure nothing is copied or
    // written.
    if (mac::GetHandleSize(h) != size) return false;
    if (size > 0) std::memcpy(mac::HandleData(h), bytes.data(), bytes.size());
    return PseudoWriteResource(h);
}

bool ReplaceResource(uint32_t type, int16_t id, const std::vector<uint8_t>& bytes) {
    const Handle h = PseudoGet1Resource(type, id);
    return h && ReplaceBytes(h, bytes);
}

std::vector<int16_t> ResourceIds(uint32_t type) { return PseudoIDsOfType(type); }

template <typename Convert>
void ConvertEvery(uint32_t type, Convert convert) {
    // The ids are collected before the first change, so rewriting resources cannot disturb the
    // walk.
    for (const int16_t id : ResourceIds(type)) {
        const Handle h = PseudoGet1Resource(type, id);
        if (!h) continue;
        // The converter must read from a copy: ReplaceBytes resizes the same block that the old
        // bytes come from.
        const std::vector<uint8_t> old = BytesOf(h);
        ReplaceBytes(h, convert(std::span<const uint8_t>(old)));
    }
}

// The line that stands in for a method that cannot be converted: header and trailer without
// tokens, with the words at 12 and 14 set. Null when memory runs out.
Handle EmptyLine() {
    const Handle line = mac::NewHandleClear(lang::kCodeHeaderSize + lang::kCodeTrailerSize);
    if (line) {
        std::memcpy(mac::HandleData(line) + 12, &kEmptyLineWord, 2);
        std::memcpy(mac::HandleData(line) + 14, &kEmptyLineWord, 2);
    }
    return line;
}

// What converting lines reuses from one method to the next: room for the
// tokens of any line in the current form, and the list of converted lines.
struct LineScratch {
    std::vector<uint8_t> tokens = std::vector<uint8_t>(size_t(lang::kMaxCodeBytes));
    std::vector<Handle> converted;
};

// The line's tokens in the current form under a copy of its header; 0 when
// the line cannot be converted. The tokens are converted into scratch, kept
// for every line of the conversion, and the line is copied out at its size.
Handle ConvertLine(Handle old, std::span<uint8_t> scratch) {
    const mac::HandleBytes from = mac::BytesOfHandle(old);
    if (from.data == nullptr || from.size < lang::kCodeHeaderSize) return 0;
    int16_t used = 0;
    std::memcpy(&used, from.data + lang::kCodeOffUsed, 2);
    // The stored token count comes from the file. A negative or too large one makes the line
    // unconvertible instead of being used as a length.
    if (used < 0 || used > kMaxOldTokenBytes) return 0;
    // Only what the block holds is read.
    const size_t area = size_t(std::min<int32_t>(used, from.size - lang::kCodeHeaderSize));
    const int32_t tokens = lang::ConvertOldCodeTokens(std::span<const uint8_t>(from.data + lang::kCodeHeaderSize, area), scratch);
    if (tokens < 0) return 0;
    const Handle line = NewHandleChecked(lang::kCodeHeaderSize + tokens + lang::kCodeTrailerSize);
    if (!line) return 0;
    const uint8_t* head = mac::HandleData(old);  // the allocation may have moved it
    uint8_t* to = mac::HandleData(line);
    std::memset(to, 0, size_t(lang::kCodeHeaderSize));
    // Only these header words and byte 6 carry over; all other header bytes stay zero. The token
    // count is written afterwards, because the converted tokens may have another length than the
    // old ones.
    for (const size_t at : {size_t(4), size_t(8), size_t(10), size_t(12), size_t(14)}) std::memcpy(to + at, head + at, 2);
    to[6] = head[6];
    const int16_t stored = int16_t(tokens);
    std::memcpy(to + lang::kCodeOffUsed, &stored, 2);
    std::memcpy(to + lang::kCodeHeaderSize, scratch.data(), size_t(tokens));
    std::memset(to + lang::kCodeHeaderSize + tokens, 0, size_t(lang::kCodeTrailerSize));
    return line;
}

void DisposeAll(std::vector<Handle>& lines) {
    for (Handle h : lines)
        if (h) mac::DisposeHandle(h);
    lines.clear();
}

void ConvertMethodLinesIn(std::vector<Handle>& lines, int16_t* lineCount, LineScratch& scratch) {
    std::vector<Handle>& converted = scratch.converted;
    converted.clear();
    bool failed = false;
    for (const Handle old : lines) {
        // After one failure the remaining lines are no longer converted, as the result would be
        // thrown away.
        const Handle line = failed ? 0 : ConvertLine(old, scratch.tokens);
        if (!line) {
            failed = true;
            continue;
        }
        converted.push_back(line);
    }
    DisposeAll(lines);
    if (failed) {
        DisposeAll(converted);
        if (const Handle empty = EmptyLine()) converted.push_back(empty);
        *lineCount = -1;
    }
    // The swap hands the new lines to the caller and leaves scratch the emptied vector, whose
    // storage serves the next method.
    lines.swap(converted);
}

void ConvertMethods() {
    const ConversionHooks& h = ConversionHookTable();
    // Both hooks are needed: without one to split a method into lines and one to save it, the
    // methods stay as they are.
    if (!h.methodLines || !h.saveMethodLines) return;
    LineScratch scratch;
    std::vector<Handle> lines;
    for (const int16_t id : ResourceIds(kMethodType)) {
        const Handle resource = PseudoGet1Resource(kMethodType, id);
        int16_t count = 0;
        Handle list = 0;
        if (resource) {
            // Read in place: held still while the lines are made.
            const mac::HandleLock lock(resource);
            list = h.methodLines(std::span<const uint8_t>(lock.Data(), size_t(mac::GetHandleSize(resource))), &count);
        }
        // The count can be negative; its absolute value is the number of lines, so -3 reads three.
        // The sign stays in count and is handed to saveMethodLines.
        const int32_t n = count < 0 ? -count : count;
        lines.clear();
        if (list) {
            // The list is a block of 4-byte handle values. The second condition stops at the end
            // of the block if count promises more than it holds.
            for (int32_t i = 0; i < n && (i + 1) * 4 <= mac::GetHandleSize(list); ++i) {
                uint32_t id32 = 0;
                std::memcpy(&id32, mac::HandleData(list) + 4 * i, 4);
                lines.push_back(Handle(id32));
            }
            // Only the list itself is freed here; the line handles it named are now owned by
            // lines.
            mac::DisposeHandle(list);
        }
        // A method that gives no lines is not saved again, so its resource stays in its old form.
        if (lines.empty()) continue;
        ConvertMethodLinesIn(lines, &count, scratch);
        h.saveMethodLines(id, lines, count);
        // The lines are freed as soon as the hook returns, so the hook must not keep the handles.
        DisposeAll(lines);
    }
}

// fsync works on a descriptor opened for reading, so nothing in the file is touched. For a folder
// it makes a rename inside it durable.
bool SyncConverted(const std::string& path, bool folder) {
    const int fd = ::open(path.c_str(), (folder ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

std::string ParentOfStructure(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    // "a.q7b" gives ".", "/a.q7b" gives "/", and "/x/a.q7b" gives "/x"; the result can always be
    // opened as a folder.
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

void ConversionAlert(int16_t item, int16_t list = kAlertList) {
    if (ConversionHookTable().alert) ConversionHookTable().alert(list, item);
}

// Each field's companion resource loses its first byte.
void TrimFieldCompanions(int16_t definitionId, size_t fields) {
    const uint32_t type = FieldCompanionType(definitionId);
    // Companions are numbered from 0 like the fields. A field without one, or with an empty one,
    // is skipped, and a one-byte companion becomes empty. The step must run once per conversion,
    // since every run takes off another byte.
    for (size_t f = 0; f < fields; ++f) {
        const Handle h = PseudoGet1Resource(type, int16_t(f));
        if (!h || mac::GetHandleSize(h) < 1) continue;
        std::vector<uint8_t> bytes(mac::HandleData(h) + 1, mac::HandleData(h) + mac::GetHandleSize(h));
        ReplaceResource(type, int16_t(f), bytes);
    }
}

// The types the current file holds, read once.
std::set<uint32_t> TypesPresent() {
    std::set<uint32_t> types;
    // Type indexes run from 1 to the count inclusive.
    for (int16_t i = 1; i <= PseudoCount1Types(); ++i) types.insert(PseudoGet1IndType(i));
    return types;
}

void ConvertDefinitions() {
    const std::set<uint32_t> types = TypesPresent();
    for (const int16_t id : ResourceIds(kDefinitionType)) {
        const Handle h = PseudoGet1Resource(kDefinitionType, id);
        if (!h) continue;
        const std::vector<uint8_t> old = BytesOf(h);
        const std::vector<uint8_t> converted = ConvertTableDefinition(old);
        ReplaceBytes(h, converted);
        // A definition too short to convert comes back unchanged; the size test keeps the unsigned
        // subtraction from wrapping. For three fields the new size is 30 + 3 * 66 = 228, and (228
        // - 30) / 66 gives 3 again. The look-up in types saves searching for companions, field by
        // field, when a table has none at all.
        if (converted.size() >= kNewDefinitionHeader && types.count(FieldCompanionType(id)))
            TrimFieldCompanions(id, (converted.size() - kNewDefinitionHeader) / kNewField);
    }
}

// The layer gives a removed resource's handle up; it is freed here.
void RemoveResource(uint32_t type, int16_t id) {
    // The handle must be fetched before the removal, because the resource can no longer be looked
    // up afterwards. It is disposed only if the removal worked; otherwise the file still owns it.
    const Handle loaded = PseudoGet1Resource(type, id);
    if (PseudoRemoveResourceById(type, id, true) && loaded) mac::DisposeHandle(loaded);
}

bool ReplaceOrAdd(uint32_t type, int16_t id, std::span<const uint8_t> bytes) {
    if (PseudoGet1Resource(type, id))
        return ReplaceResource(type, id, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    return PseudoAddResourceData(bytes.data(), int32_t(bytes.size()), type, id, 0);
}

// User 1's stored password of old password resources; empty when none.
std::vector<uint8_t> FirstUserStoredPassword() {
    const std::vector<uint8_t> stored = ResourceBytes(kPasswordType, 0);
    if (OldPasswordResourceForm(stored) != PasswordForm::kOld) return {};
    const std::vector<uint8_t> plain = UnscrambleOldPasswords(stored);
    // The password slot starts at byte 40 and takes 16 bytes, a length and up to 15 characters, so
    // at least 56 bytes are needed. A count below 1 means there is no user to read.
    if (OldWord(plain, 0) < 1 || plain.size() < kOldPasswordAt + 16) return {};
    const uint8_t length = std::min<uint8_t>(plain[kOldPasswordAt], 15);
    return std::vector<uint8_t>(plain.begin() + kOldPasswordAt + 1, plain.begin() + kOldPasswordAt + 1 + length);
}

// Step for old password resources: only a process logged in as an ordinary
// user goes on.
bool PasswordsAllowConversion() {
    if (CheckOldPasswordResources() != PasswordForm::kOld) return true;
    // Set before the login is asked for, so it is on during the login hook and stays on whatever
    // the answer is.
    TheConversionFlags().firstUserLoggedIn = true;
    const ConversionHooks& h = ConversionHookTable();
    // Without a login hook the result is kNoToken, so old password resources then stop the
    // conversion.
    const FirstUserLogin login = h.loginAsFirstUser ? h.loginAsFirstUser() : FirstUserLogin::kNoToken;
    if (login == FirstUserLogin::kOtherUser) return true;
    ConversionAlert(login == FirstUserLogin::kNoToken ? kNoTokenItem : kSuperUserItem, kConversionStrings);
    return false;
}

}  // namespace

void SetConversionHooks(const ConversionHooks& hooks) { ConversionHookTable() = hooks; }
const ConversionHooks& GetConversionHooks() { return ConversionHookTable(); }

// Rewrites the 24-byte header as 30 bytes and each 46-byte field as 66. Bytes left over after the
// last whole field are dropped, and input shorter than the header is returned unchanged.
std::vector<uint8_t> ConvertTableDefinition(std::span<const uint8_t> old) {
    if (old.size() < kOldDefinitionHeader) return std::vector<uint8_t>(old.begin(), old.end());
    const size_t fields = (old.size() - kOldDefinitionHeader) / kOldField;
    std::vector<uint8_t> out(kNewDefinitionHeader + fields * kNewField, 0);
    CopyBytes(out, 0, old, 0, 10);  // words 0, 2, 4, 6 and bytes 8, 9
    CopyBytes(out, 14, old, 14, 2);
    const int16_t left = OldWord(old, 16);
    // The left edge is scaled by 3/2 and the right edge shifted by the same distance: left 100 and
    // right 300 become 150 and 350, still 200 wide.
    const int16_t newLeft = int16_t(left * 3 / 2);
    PutNewWord(out, 16, newLeft);
    CopyBytes(out, 18, old, 18, 2);
    PutNewWord(out, 20, int16_t(OldWord(old, 20) - left + newLeft));  // the box keeps its width
    CopyBytes(out, 22, old, 22, 2);
    for (size_t f = 0; f < fields; ++f) {
        const size_t from = kOldDefinitionHeader + f * kOldField, to = kNewDefinitionHeader + f * kNewField;
        CopyName(out, to, old, from);
        out[to + 32] = old[from + 16];
        CopyBytes(out, to + 34, old, from + 18, 2);
        CopyBytes(out, to + 36, old, from + 20, 2);
        // The last 24 bytes of the old field, 22 to 45, move to 40 to 63. Bytes 38, 39, 64 and 65
        // of the new field stay zero.
        CopyBytes(out, to + 40, old, from + 22, 24);
    }
    return out;
}

std::vector<uint8_t> ConvertFormList(std::span<const uint8_t> old) {
    if (old.size() < kFormListHeader) return std::vector<uint8_t>(old.begin(), old.end());
    const size_t entries = (old.size() - kFormListHeader) / kOldFormEntry;
    std::vector<uint8_t> out(kFormListHeader + entries * kNewFormEntry, 0);
    CopyBytes(out, 0, old, 0, kFormListHeader);
    for (size_t e = 0; e < entries; ++e) {
        const size_t from = kFormListHeader + e * kOldFormEntry, to = kFormListHeader + e * kNewFormEntry;
        CopyName(out, to, old, from);
        // Everything behind the name, 254 - 16 = 238 bytes, is copied unchanged to offset 32,
        // which fills the new entry exactly: 32 + 238 = 270.
        CopyBytes(out, to + kNewNameSlot, old, from + kOldNameSlot, kOldFormEntry - kOldNameSlot);
    }
    return out;
}

// This list has no header, so the entry count is the size divided by 28 and a partial last entry
// is dropped. Each field moves up by 16 bytes, the growth of the name slot: 16 to 32, 20 to 36, 26
// to 42.
std::vector<uint8_t> ConvertProcedureList(std::span<const uint8_t> old) {
    const size_t entries = old.size() / kOldProcedure;
    std::vector<uint8_t> out(entries * kNewProcedure, 0);
    for (size_t e = 0; e < entries; ++e) {
        const size_t from = e * kOldProcedure, to = e * kNewProcedure;
        CopyName(out, to, old, from);
        CopyBytes(out, to + 32, old, from + 16, 2);
        CopyBytes(out, to + 36, old, from + 20, 6);
        out[to + 42] = old[from + 26];
    }
    return out;
}

std::vector<uint8_t> ConvertMenuBar(std::span<const uint8_t> old) {
    if (old.size() < kOldMenuHeader) return std::vector<uint8_t>(old.begin(), old.end());
    const size_t items = (old.size() - kOldMenuHeader) / kOldMenuItem;
    std::vector<uint8_t> out(kOldMenuHeader + items * kNewMenuItem, 0);
    CopyBytes(out, 0, old, 0, 2);
    CopyName(out, 2, old, 2);
    for (size_t i = 0; i < items; ++i) {
        const size_t from = kOldMenuHeader + i * kOldMenuItem, to = kOldMenuHeader + i * kNewMenuItem;
        // The item's title and method name widen to 32-byte slots.
        CopyName(out, to, old, from);
        // The method name's old slot runs from 16 to 47, so up to 31 characters fit, unlike the
        // title's 15. Its length is limited to keep the copy away from the data at 48.
        const uint8_t method = std::min<uint8_t>(old[from + 16], 31);
        out[to + 32] = method;
        std::memcpy(out.data() + to + 33, old.data() + from + 17, method);
        CopyBytes(out, to + 64, old, from + 48, 12);
    }
    return out;
}

// Brings a version-3 header into the state RebuildOldHeader expects: unscrambled, at least 1366
// bytes long and with some fields forced to fixed values.
void PrepareVersion3Header(std::vector<uint8_t>& header, std::span<const uint8_t> password, bool noSecondHeader) {
    if (!password.empty() && noSecondHeader) {
        const size_t scrambled = std::min(header.size(), kOldHeaderScrambled);
        // XOR with the repeating password undoes itself, so running this on a header that is
        // already plain would scramble it. It is therefore skipped when a second header resource
        // exists or there is no password.
        for (size_t i = 0; i < scrambled; ++i) header[i] ^= password[i % password.size()];
    }
    if (header.size() < kOldHeaderSize) {
        // In a short header the bytes from 1066 on are cleared even where some were present: one
        // of 1200 bytes loses 1066 to 1199 and grows to 1366 with zeros.
        const size_t from = std::min(header.size(), kOldHeaderScrambled);
        header.resize(kOldHeaderSize, 0);
        std::fill(header.begin() + from, header.end(), uint8_t(0));
    }
    header[10] = header[11] = 0;
    PutNewWord(header, 12, 0);
    PutNewWord(header, 214, 4444);
}

std::vector<uint8_t> RebuildOldHeader(std::span<const uint8_t> oldBytes) {
    std::vector<uint8_t> old(oldBytes.begin(), oldBytes.end());
    // Padding to the full old size lets the copies below read any offset without further checks.
    if (old.size() < kOldHeaderSize) old.resize(kOldHeaderSize, 0);
    // The count comes from the file and sizes both the output and the reads. Limited to 0 to 100,
    // it keeps the table arrays inside the old header.
    const int16_t count = std::clamp<int16_t>(OldWord(old, 0), 0, kMaxOldTables);
    std::vector<uint8_t> out(kCurrentHeaderSize + kOldTableEntry * size_t(count), 0);
    PutNewWord(out, 0, count);
    PutNewWord(out, 2, int16_t(OldWord(old, 2) | 0x20));
    out[4] = 15;
    out[5] = old[5];
    out[7] = old[11];
    CopyBytes(out, 10, old, 214, 2);
    CopyBytes(out, 12, old, 216, 40);
    CopyBytes(out, 56, old, 1056, 2);
    CopyBytes(out, 58, old, 1058, 4);
    CopyBytes(out, 62, old, 1062, 4);
    // The old header keeps one array per property, the new one a 14-byte entry per table. Tables
    // count from 1, so the base offsets lie one element before each array: for t = 1 the reads are
    // at 14, 256, 260, 1066 and 1266, and for t = 100 the last read is at 1365, the final byte.
    for (int16_t t = 1; t <= count; ++t) {
        const size_t to = kCurrentHeaderSize + kOldTableEntry * size_t(t - 1), at = size_t(t);
        CopyBytes(out, to, old, 12 + 2 * at, 2);
        CopyBytes(out, to + 2, old, 248 + 8 * at, 4);
        CopyBytes(out, to + 6, old, 252 + 8 * at, 4);
        CopyBytes(out, to + 10, old, 1064 + 2 * at, 2);
        out[to + 12] = old[1265 + at];
    }
    return out;
}

std::vector<uint8_t> ConvertTableNames(std::span<const uint8_t> old) {
    const size_t names = old.size() / kOldNameSlot;
    std::vector<uint8_t> out(names * kNewNameSlot, 0);
    for (size_t n = 0; n < names; ++n) CopyName(out, n * kNewNameSlot, old, n * kOldNameSlot);
    return out;
}

// Applied to every header, including one RebuildOldHeader has just made. It only sets fixed
// values, so running it twice gives the same result.
void ConvertHeaderSettings(std::vector<uint8_t>& header) {
    if (header.size() < kCurrentHeaderSize) header.resize(kCurrentHeaderSize, 0);
    PutNewWord(header, 68, 80);
    header[70] = header[71] = header[72] = 0;
    header[73] = 1;
    std::fill(header.begin() + 74, header.begin() + 78, uint8_t(0));
    header[9] = 1;
    header[4] = 15;
}

void ConvertMethodLines(std::vector<Handle>& lines, int16_t* lineCount) {
    LineScratch scratch;
    ConvertMethodLinesIn(lines, lineCount, scratch);
}

bool IsFileWriteProtected(const std::string& path) {
    // Opened without truncation, so the content is untouched. Any failure to open counts as
    // protected, a missing file included.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) return true;
    ::close(fd);
    return false;
}

// Shared by the whole process; apart from convertingOlderFile, which ConvertOlderStructure clears
// itself, flags set during a conversion stay until ResetConversionFlags.
ConversionFlags& TheConversionFlags() {
    static ConversionFlags flags;
    return flags;
}

void ResetConversionFlags() { TheConversionFlags() = {}; }

bool PromoteVersionResource() {
    const std::vector<uint8_t> current = ResourceBytes(kVersionInfoType, 0), next = ResourceBytes(kVersionInfoType, 1);
    // Applies only when resource 1 starts with word 6 and resource 0 with word 5; in any other
    // case nothing is changed. Both were read as copies, so next stays valid after resource 1 is
    // removed.
    if (next.size() < 2 || current.size() < 2 || OldWord(next, 0) != 6 || OldWord(current, 0) != 5) return false;
    RemoveResource(kVersionInfoType, 1);
    return ReplaceResource(kVersionInfoType, 0, next);
}

bool ConfirmConversion(const std::string& message) {
    const ConversionHooks& h = ConversionHookTable();
    // A service has nobody to ask, so the marker resource in the current file stands for the
    // consent. Without the marker the hook is asked, and without a hook the answer is no.
    if (h.runningAsService && h.runningAsService() && PseudoGet1Resource(kServiceMarkType, 128)) return true;
    return h.confirmConversion && h.confirmConversion(message);
}

bool CheckStructureBeforeConversion(bool olderFile, const std::string& structureFolder) {
    const ConversionHooks& h = ConversionHookTable();
    ConversionCheckContext context;
    context.progressMaximum = ConversionCheckMaximum();
    context.advance = h.advanceProgress;
    const bool passed = RunConversionChecks(context, olderFile);
    // The log is written to the maintenance log whether the checks passed or not, so a refused
    // conversion leaves its reasons there.
    if (!context.log.empty() && h.appendMaintenanceLog) h.appendMaintenanceLog(structureFolder, context.log + " \r\n");
    if (passed) return true;
    const int16_t item = context.cancelled ? kCancelledItem : kProblemsItem;
    // Failed or cancelled checks do not end the conversion by themselves: the user may still go
    // on, and the question names which of the two happened.
    if (!ConfirmConversion(std::string(BuiltInString(kConversionStrings, item)))) {
        ConversionAlert(kNotConvertedItem, kConversionStrings);
        return false;
    }
    const std::span<const uint8_t> log(reinterpret_cast<const uint8_t*>(context.log.data()), context.log.size());
    // Going on despite problems leaves the check log inside the structure itself, written out at
    // once. A structure that passed gets no such resource.
    ReplaceOrAdd(kLogType, 0, log);
    PseudoUpdateResFile(PseudoCurResFile());
    return true;
}

namespace {

// The version-3 and long-header steps of an older file, before the
// current layouts.
// A version-3 header is unscrambled before the check pass reads it (the
// copy goes away if the conversion stops).
void PrepareVersion3File(const std::string& copy) {
    std::vector<uint8_t> header = ResourceBytes(kHeaderType, 0);
    // Must be looked up before the header is rewritten, since it decides whether the header counts
    // as scrambled.
    const bool noSecondHeader = PseudoGet1Resource(kHeaderType, 1) == 0;
    PrepareVersion3Header(header, FirstUserStoredPassword(), noSecondHeader);
    // A file without a header resource gets one here: the empty bytes were grown to 1366, mostly
    // zeros, and are then added.
    ReplaceOrAdd(kHeaderType, 0, header);
    bool written = false;
    mac::SetFileTypeAndCreator(copy.c_str(), kVersion5Type, kVersion5Creator, &written);
}

void ConvertOlderHeader() {
    const std::vector<uint8_t> header = ResourceBytes(kHeaderType, 0);
    if (!header.empty()) ReplaceResource(kHeaderType, 0, RebuildOldHeader(header));
}

// A file of the resource layer's first format (16-byte map entries).
bool IsFirstFormatFile(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t head[4] = {};
    const bool read = ::pread(fd, head, 4, 0) == 4;
    ::close(fd);
    // The four bytes are put together lowest first, so the comparison does not depend on the
    // machine's byte order.
    const uint32_t little = uint32_t(head[3]) << 24 | uint32_t(head[2]) << 16 | uint32_t(head[1]) << 8 | head[0];
    return read && little == pseudo::kSignatureVersion1;
}

// The working copy opened as a structure: a file of the first format is
// read with its short map entries and takes the current signature, so that
// what is renamed over the original opens as a current file.
int16_t OpenWorkingCopy(const std::string& copy, bool olderFile) {
    if (!olderFile || !IsFirstFormatFile(copy)) return PseudoOpenResFileAt(copy.c_str());
    mac::FSSpec reference;
    if (mac::GetToolboxSpecFromPath(copy.c_str(), &reference) != 0) return -1;
    const int16_t ref = PseudoOpenVersion1ResFile(reference);
    // The signature is changed only if the file really opened; a failed open is passed on as a ref
    // of 0 or less.
    if (CPseudoResFile* file = ref > 0 ? FindPseudoFileByRef(ref) : nullptr) file->SetSignature(pseudo::kSignatureNew);
    return ref;
}

// Converts a copy beside the original and renames it over the original at the very end, so every
// refusal or error before that leaves the structure as it was. The checks that can refuse run
// before the layouts are changed. Answers 0, an error, or kConversionRefused.
int16_t ConvertStructureFile(const std::string& structurePath) {
    ConversionFlags& flags = TheConversionFlags();
    std::error_code ec;
    if (!fs::is_regular_file(structurePath, ec)) return mac::fnfErr;
    uint32_t type = 0, creator = 0;
    bool stored = false, written = false;
    const bool typed = mac::GetFileTypeAndCreator(structurePath.c_str(), &type, &creator, &stored) == 0 && stored;
    // The version-3 step depends on the stored file type; a file without one is never treated as
    // version 3, whatever it contains.
    if (flags.convertingOlderFile && typed && (type == kVersion3Type || type == kVersion3DataType))
        flags.version3File = true;
    // In the same folder as the original, and so on the same file system, which rename needs to
    // replace a file in one step. A copy left from an earlier run is overwritten.
    const std::string copy = structurePath + ".converting";
    fs::copy_file(structurePath, copy, fs::copy_options::overwrite_existing, ec);
    if (ec) return mac::ioErr;
    if (typed) mac::SetFileTypeAndCreator(copy.c_str(), type, creator, &written);
    const int16_t former = PseudoCurResFile();
    const int16_t ref = OpenWorkingCopy(copy, flags.convertingOlderFile);
    // Every exit before the final write passes through here: it closes the copy, makes the former
    // file current again and deletes the copy. The ref test matters because it also serves the
    // case where the copy did not open.
    auto giveUp = [&](int16_t status) {
        if (ref > 0) PseudoCloseResFile(ref, false);
        if (former > 0) PseudoUseResFile(former);
        fs::remove(copy, ec);
        return status;
    };
    if (ref <= 0) return giveUp(PseudoResError != 0 ? PseudoResError : int16_t(mac::ioErr));
    // The resource helpers above work on the current file, so from here on they read and change
    // the copy, not the original.
    PseudoUseResFile(ref);
    // Nothing opens the copy before it is synced whole and renamed: its
    // write-back need not sync on its own.
    CPseudoResFile* working = FindPseudoFileByRef(ref);
    if (working != nullptr) working->SetSyncedByCaller(true);
    // Version-3 files skip the login; their stored password is used by PrepareVersion3File to
    // unscramble the header instead.
    if (!flags.version3File && !PasswordsAllowConversion()) return giveUp(kConversionRefused);
    if (ConversionHookTable().runConvertDialog && !ConversionHookTable().runConvertDialog(false))
        return giveUp(kConversionRefused);
    // Asked of the original, not the copy: rename needs rights only on the folder and would
    // replace a write-protected file without complaint.
    if (IsFileWriteProtected(structurePath)) {
        ConversionAlert(kProtectedItem);
        return giveUp(kConversionRefused);
    }
    // Code counts as compiled if the hook says so or the copy holds the compiled resource with id
    // -1; either one refuses the conversion.
    const bool compiled =
        (ConversionHookTable().compiledCodeInstalled && ConversionHookTable().compiledCodeInstalled()) ||
        PseudoGet1Resource(kCompiledType, -1) != 0;
    if (compiled) {
        ConversionAlert(kCompiledItem);
        return giveUp(kConversionRefused);
    }
    if (flags.version3File) PrepareVersion3File(copy);
    // The check and the conversion read every one of these: in a few reads.
    if (working != nullptr)
        for (const uint32_t converted : {kDefinitionType, kMethodType, kFormListType, kMenuType})
            working->PreloadType(converted);
    if (!CheckStructureBeforeConversion(flags.convertingOlderFile, ParentOfStructure(structurePath)))
        return giveUp(kConversionRefused);
    if (flags.convertingOlderFile) {
        // In an older file resource 1 replaces resource 0 without the version test of
        // PromoteVersionResource. Its bytes are copied out before it is removed.
        if (const std::vector<uint8_t> next = ResourceBytes(kVersionInfoType, 1); !next.empty()) {
            RemoveResource(kVersionInfoType, 1);
            ReplaceOrAdd(kVersionInfoType, 0, next);
        }
        ConvertOlderHeader();
    }
    // Read again here because ConvertOlderHeader may have replaced the header with its rebuilt
    // form. A structure without a header is refused.
    std::vector<uint8_t> header = ResourceBytes(kHeaderType, 0);
    if (header.empty()) return giveUp(kConversionRefused);
    ConvertHeaderSettings(header);
    if (!ReplaceResource(kHeaderType, 0, header))
        return giveUp(PseudoResError != 0 ? PseudoResError : int16_t(mac::ioErr));
    ConvertDefinitions();
    ConvertEvery(kFormListType, ConvertFormList);
    ConvertMethods();
    // These two lists each live in a single resource, id 0, and may be missing. Definitions, form
    // lists and menus are converted for every id.
    if (PseudoGet1Resource(kProcedureListType, 0))
        ReplaceResource(kProcedureListType, 0, ConvertProcedureList(ResourceBytes(kProcedureListType, 0)));
    if (PseudoGet1Resource(kTableNamesType, 0))
        ReplaceResource(kTableNamesType, 0, ConvertTableNames(ResourceBytes(kTableNamesType, 0)));
    ConvertEvery(kMenuType, ConvertMenuBar);
    if (!PseudoUpdateResFile(ref)) return giveUp(PseudoResError != 0 ? PseudoResError : int16_t(mac::ioErr));
    // The copy is closed before it is synced and renamed, so the layer no longer holds it open
    // when it takes the original's name.
    PseudoCloseResFile(ref, false);
    if (former > 0) PseudoUseResFile(former);
    // The original is replaced only by a whole, synced copy.
    if (!SyncConverted(copy, false) || ::rename(copy.c_str(), structurePath.c_str()) != 0) {
        fs::remove(copy, ec);
        return mac::ioErr;
    }
    // Makes the rename itself survive a crash. Its result does not change the answer, as the new
    // structure is already in place.
    SyncConverted(ParentOfStructure(structurePath), true);
    flags.structureConverted = true;
    return 0;
}

}  // namespace

int16_t ConvertStructure(const std::string& structurePath) { return ConvertStructureFile(structurePath); }

// The flag tells the shared procedure to take the older-file steps: version-3 detection,
// first-format opening and the header rebuild. It is cleared on failure as well, so a later
// ConvertStructure does not inherit it.
int16_t ConvertOlderStructure(const std::string& structurePath) {
    TheConversionFlags().convertingOlderFile = true;
    const int16_t status = ConvertStructureFile(structurePath);
    TheConversionFlags().convertingOlderFile = false;
    return status;
}

}  // namespace openfolders
