// The engine's resource strings, its built-in string lists and the helpers
// for structure resources and screen-sized dialogs.
#include "engine/core/ResourceStrings.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <utility>

#include "engine/core/NumberText.h"
#include "engine/resources/ProgramResources.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/SystemLayer.h"
#include "toolbox/system/memory/CheckedMemory.h"

namespace engine_text {
// The text ParseBuiltIns reads: one item a line, as a list number, an item number and a quoted
// text, with '#' lines and blank ones passed over.
std::string_view BuiltInEngineStringsText();
}

namespace {

constexpr mac::ResType kIntl0Type = 0x69746C30;  // 'itl0'
// A list opens with a two-byte count of items, so the first item's length byte lies at offset 2.
constexpr int32_t kFirstItemOffset = 2;
constexpr uint8_t kThemeTextLimit = 80;
constexpr uint8_t kResourceNameLimit = 80;
// 8 * 256 + 1: references from here on hold a list number times 256 plus an item number, lower
// ones a string's own id.
constexpr int32_t kListReferenceBase = 2049;

ResourceStringHooks gResourceStringHooks;
DialogScreenHooks gDialogHooks;
// The last list read and the last item reached in it, so that reading items in rising order need
// not walk from the first each time.
StringListCache gCache;
// Holds for one dialog: NewDialogForScreen clears it once a dialog is made.
bool gKeepNextDialogHidden = false;

// Writes a length byte and then the text, cut at limit. out needs limit + 1 bytes, and limit may
// not pass 255, the most a length byte can tell.
void SetPascal(uint8_t* out, std::string_view text, size_t limit = 255) {
    const size_t n = std::min(text.size(), limit);
    out[0] = uint8_t(n);
    if (n) std::memcpy(out + 1, text.data(), n);
}

// --- built-in lists

using BuiltInTable = std::map<std::pair<int16_t, int16_t>, std::string>;

// Reads a quoted text; false when the closing quote is missing.
bool ParseQuoted(std::string_view line, size_t pos, std::string* text) {
    if (pos >= line.size() || line[pos] != '"') return false;
    for (++pos; pos < line.size(); ++pos) {
        char c = line[pos];
        // Only blanks may follow the closing quote; anything else there refuses the whole line.
        if (c == '"')
            return pos + 1 == line.size() || line.find_first_not_of(" \t\r", pos + 1) == std::string_view::npos;
        // A backslash gives the next character as it stands: \" is a quote within the text, and \n
        // is the letter n, no line break.
        if (c == '\\' && pos + 1 < line.size()) c = line[++pos];
        text->push_back(c);
    }
    return false;
}

// Skips blanks, then reads a signed number and leaves *pos behind its last digit read, where the
// next field's reading goes on.
bool ParseNumber(std::string_view line, size_t* pos, int16_t* value) {
    while (*pos < line.size() && (line[*pos] == ' ' || line[*pos] == '\t')) ++*pos;
    bool negative = false;
    if (*pos < line.size() && line[*pos] == '-') {
        negative = true;
        ++*pos;
    }
    int32_t v = 0;
    size_t digits = 0;
    // Six digits reach 999999 at most, so v cannot overflow before the range is tested below.
    while (*pos < line.size() && line[*pos] >= '0' && line[*pos] <= '9' && digits < 6) {
        v = v * 10 + (line[*pos] - '0');
        ++*pos;
        ++digits;
    }
    if (negative) v = -v;
    // Tested with the sign applied, so that -32768 passes while 32768 does not.
    if (digits == 0 || v < -32768 || v > 32767) return false;
    *value = int16_t(v);
    return true;
}

// A line that does not parse is skipped and the rest still read; where two lines name the same
// list and item, the later one wins.
BuiltInTable ParseBuiltIns(std::string_view text) {
    BuiltInTable table;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        const size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string_view::npos || line[first] == '#') continue;
        size_t pos = first;
        int16_t list = 0, index = 0;
        std::string item;
        if (!ParseNumber(line, &pos, &list) || !ParseNumber(line, &pos, &index)) continue;
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
        // Items count from 1, and a text over 255 bytes would not fit a Pascal string.
        if (index < 1 || !ParseQuoted(line, pos, &item) || item.size() > 255) continue;
        table[{list, index}] = std::move(item);
    }
    return table;
}

// Parsed at the first request and never changed after, which keeps the views BuiltInString hands
// out valid.
const BuiltInTable& BuiltIns() {
    static const BuiltInTable table = ParseBuiltIns(engine_text::BuiltInEngineStringsText());
    return table;
}

// --- the walk cache

bool DoubleByteSystem() { return NumberTextState().doubleByteSystem; }

bool CacheHolds(int16_t list) {
    // The current resource file belongs to the key: with another file current, the same list
    // number may find another list.
    if (gCache.listId != list || gCache.handle == 0 || gCache.file != mac::CurResFile()) return false;
    // Not owned: it may have been released, emptied or its id reused since.
    if (!mac::IsValidHandle(gCache.handle) || mac::IsEmptyHandle(gCache.handle)) return false;
    int16_t id = 0;
    mac::ResType type = 0;
    uint8_t name[256];
    // The handle is asked for its type and id anew, since one reused for another resource would
    // pass the tests above.
    mac::GetResourceInfo(gCache.handle, &id, &type, name);
    return mac::ResError() == mac::noErr && type == kStringListType && id == list;
}

// A list not found is noted with handle 0, which CacheHolds refuses, so the next request looks for
// it again.
void LoadList(int16_t list) {
    gCache.listId = list;
    gCache.handle = mac::GetResource(kStringListType, list);
    if (gCache.handle && mac::IsEmptyHandle(gCache.handle)) mac::LoadResourceData(gCache.handle);
    // walkIndex counts from 0 and belongs to walkOffset: together they say that the first item
    // lies at offset 2.
    gCache.walkIndex = 0;
    gCache.walkOffset = kFirstItemOffset;
    gCache.file = mac::CurResFile();
    ++gCache.loads;
}

// The item at offset p lies wholly inside the data.
bool ItemFits(const uint8_t* data, int32_t size, int32_t p) {
    // p < size comes first, as data[p] is read after it. With size 6 and p 2, a length of 3 fits
    // (2 + 1 + 3 = 6) and one of 4 does not.
    return p >= kFirstItemOffset && p < size && p + 1 + data[p] <= size;
}

// Leaves out untouched when the item is missing or runs past the data; GetResourceString has
// emptied it beforehand.
void FetchFromCache(uint8_t* out, int16_t index) {
    const uint8_t* data = mac::HandleData(gCache.handle);
    const int32_t size = mac::GetHandleSize(gCache.handle);
    if (!data || size < kFirstItemOffset) return;
    int16_t count = 0;
    std::memcpy(&count, data, sizeof count);
    if (index > count) return;
    int32_t p = kFirstItemOffset;
    int32_t skip = index > 0 ? index - 1 : 0;
    // index counts from 1 and walkIndex from 0, so this holds when the remembered item is the
    // wanted one or lies before it. Items have no index of their own, so an earlier one is reached
    // only from the start.
    if (gCache.walkIndex < index && gCache.walkIndex >= 0 && ItemFits(data, size, gCache.walkOffset)) {
        p = gCache.walkOffset;
        // After item 5 walkIndex is 4: item 5 again skips 0, item 7 skips 2, while item 3 starts
        // over at the first and skips 2.
        skip = index - gCache.walkIndex - 1;
    }
    for (; skip > 0; --skip) {
        if (!ItemFits(data, size, p)) return;
        p += 1 + data[p];
        ++gCache.itemSteps;
    }
    if (!ItemFits(data, size, p)) return;
    std::memcpy(out, data + p, size_t(data[p]) + 1);
    // The position of the item reached: an index of 0 reaches the first one.
    gCache.walkIndex = int16_t(std::max<int32_t>(index, 1) - 1);
    // Set only with walkIndex and only on success: a failed fetch leaves the former pair, which
    // still agrees.
    gCache.walkOffset = p;
}

bool DateFormat(uint8_t* order, uint8_t* separator) {
    if (gResourceStringHooks.dateFormat) return gResourceStringHooks.dateFormat(order, separator);
    Handle itl0 = mac::GetResource(kIntl0Type, 0);
    const uint8_t* data = mac::HandleData(itl0);
    // The bytes at 7 and 9 are read below, so ten are needed.
    if (!data || mac::GetHandleSize(itl0) < 10) return false;
    *order = data[7];
    *separator = data[9];
    return true;
}

void DatePattern(uint8_t* out) {
    static constexpr const char* kOrders[6][3] = {{"MM", "DD", "YY"}, {"DD", "MM", "YY"}, {"YY", "MM", "DD"},
                                                  {"MM", "YY", "DD"}, {"DD", "YY", "MM"}, {"YY", "DD", "MM"}};
    uint8_t order = 0, separator = 0;
    // order picks one of the six rows. Order 1 with separator '/' gives DD/MM/YY; without a format
    // out stays as it was.
    if (!DateFormat(&order, &separator) || order > 5) return;
    std::string text =
        std::string(kOrders[order][0]) + char(separator) + kOrders[order][1] + char(separator) + kOrders[order][2];
    SetPascal(out, text, 80);
}

void StoreResError() { SetLastToolboxError(uint16_t(mac::ResError())); }

}  // namespace

const StringListCache& StringListCacheState() { return gCache; }
// Starts the counts of loads and steps over as well as forgetting the list.
void ResetStringListCache() { gCache = StringListCache(); }

void SetResourceStringHooks(const ResourceStringHooks& hooks) { gResourceStringHooks = hooks; }
const ResourceStringHooks& GetResourceStringHooks() { return gResourceStringHooks; }

std::string_view BuiltInString(int16_t list, int16_t index) {
    const auto& table = BuiltIns();
    auto it = table.find({list, index});
    return it == table.end() ? std::string_view() : std::string_view(it->second);
}

void GetResourceString(uint8_t* out, int16_t list, int16_t index) {
    if (!out) return;
    out[0] = 0;
    // On a double-byte system item 4 is made from the date format and items up to 3 come from the
    // other list; later items stay in this one.
    if (list == kDateWordsList && DoubleByteSystem()) {
        if (index == 4) {
            DatePattern(out);
            return;
        }
        if (index <= 3) list = kDoubleByteDateWordsList;
    }
    if (!CacheHolds(list)) LoadList(list);
    // Each source is asked only while the text is still empty. A list that is found but lacks the
    // item does not come here: the answer is then empty.
    if (gCache.handle == 0) {
        mac::GetListString(out, list, index);
        if (out[0] == 0) SetPascal(out, BuiltInString(list, index));
        if (out[0] == 0) GetProgramString(out, list, index);
        return;
    }
    FetchFromCache(out, index);
}

void GetPackageThmString(uint8_t* out, int16_t package, int16_t index) {
    if (!out) return;
    out[0] = 0;
    int16_t listId = 0, resFile = 0;
    if (!gResourceStringHooks.packageThemeList || !gResourceStringHooks.packageThemeList(package, &listId, &resFile) ||
        index < 1)
        return;
    const int16_t former = mac::CurResFile();
    mac::UseResFile(resFile);
    // The switch of file is checked, so that a file that could not be made current does not yield
    // a list of the same id from another.
    Handle list = mac::CurResFile() == resFile ? mac::GetResourceFromCurrentFile(kThemeListType, listId) : 0;
    mac::UseResFile(former);
    const uint8_t* data = mac::HandleData(list);
    const int32_t size = mac::GetHandleSize(list);
    if (!data || size < kFirstItemOffset) return;
    int16_t count = 0;
    std::memcpy(&count, data, sizeof count);
    if (index > count) return;
    int32_t p = kFirstItemOffset;
    // Walks from the first item at each call, as the cache serves only GetResourceString.
    for (int16_t k = 1; k < index; ++k) {
        if (!ItemFits(data, size, p)) return;
        p += 1 + data[p];
    }
    if (!ItemFits(data, size, p)) return;
    SetPascal(out, std::string_view(reinterpret_cast<const char*>(data + p + 1), data[p]), kThemeTextLimit);
}

void GetStringByReference(uint8_t* out, int32_t reference) {
    if (!out) return;
    out[0] = 0;
    // 2051 is 8 * 256 + 3, item 3 of list 8.
    if (reference >= kListReferenceBase) {
        const int32_t list = reference / 256;
        if (list <= 32767) mac::GetListString(out, int16_t(list), int16_t(reference % 256));
        return;
    }
    // What is left, -32768 to 2048, fits a 16-bit resource id.
    if (reference < -32768) return;
    Handle h = mac::GetResource(kStringType, int16_t(reference));
    const uint8_t* data = mac::HandleData(h);
    const int32_t size = mac::GetHandleSize(h);
    if (!data || size < 1) return;
    // The length byte is held to the bytes there are: in a block of 4, a length of 10 gives 3
    // characters.
    const size_t n = std::min<size_t>(data[0], size_t(size - 1));
    SetPascal(out, std::string_view(reinterpret_cast<const char*>(data + 1), n));
}

Handle GetResourceChecked(mac::ResType type, int16_t id) {
    Handle h = mac::GetResource(type, id);
    StoreResError();
    return h;
}

int16_t AddResourceChecked(Handle h, mac::ResType type, int16_t id, const uint8_t* name) {
    // A null name goes on as an empty one.
    uint8_t copy[256] = {};
    if (name) std::memcpy(copy, name, size_t(name[0]) + 1);
    mac::AddResourceToFile(h, type, id, copy);
    StoreResError();
    return mac::ResError();
}

void GetResourceNameChecked(mac::ResType type, int16_t id, uint8_t* nameOut) {
    if (!nameOut) return;
    nameOut[0] = 0;
    // Only the name is wanted: the data need not be read.
    const bool loading = mac::ResourceLoading();
    mac::SetResourceLoading(false);
    Handle h = mac::GetResource(type, id);
    // Put back at once, found or not, or later look-ups would get handles without their data.
    mac::SetResourceLoading(loading);
    if (h) {
        uint8_t name[256] = {};
        int16_t foundId = 0;
        mac::ResType foundType = 0;
        mac::GetResourceInfo(h, &foundId, &foundType, name);
        SetPascal(nameOut, std::string_view(reinterpret_cast<const char*>(name + 1), name[0]), kResourceNameLimit);
    }
    StoreResError();
}

void WriteResourceAndUpdate(Handle resource, bool update) {
    PseudoWriteResource(resource);
    SetLastToolboxError(uint16_t(GetPseudoResError()));
    // The file is updated only after a good write, so the write's error is not covered by the
    // update's.
    if (GetPseudoResError() != 0 || !update) return;
    CPseudoResFile* structure = StructureFile();
    PseudoUpdateResFile(structure ? structure->GetFileRef() : 0);
    SetLastToolboxError(uint16_t(GetPseudoResError()));
}

void SaveProceduresResource() {
    CPseudoResFile* structure = StructureFile();
    if (!structure) {
        SetLastToolboxError(uint16_t(mac::resFNotFound));
        return;
    }
    const int16_t former = PseudoCurResFile();
    PseudoUseResFile(structure->GetFileRef());
    Handle procedures = gResourceStringHooks.proceduresHandle ? gResourceStringHooks.proceduresHandle() : 0;
    // The resource is made to exist first, as a block of one zero byte; that block is also what
    // gets written when the hook gives no procedures.
    if (PseudoGet1Resource(kProceduresType, 1) == 0) {
        Handle marker = NewHandleChecked(1);
        if (marker) {
            mac::HandleData(marker)[0] = 0;
            PseudoAddResourceAlt(marker, kProceduresType, 1);
            if (!procedures) procedures = marker;
        }
    }
    if (procedures) {
        PseudoWriteResource(procedures);
        SetLastToolboxError(uint16_t(GetPseudoResError()));
        if (GetPseudoResError() == 0) {
            PseudoUpdateResFile(structure->GetFileRef());
            SetLastToolboxError(uint16_t(GetPseudoResError()));
        }
    }
    // Reached whether or not the write succeeded, so the caller's current file is restored.
    PseudoUseResFile(former);
}

void MarkTableModified(int16_t table) {
    Handle list = gResourceStringHooks.tableList ? gResourceStringHooks.tableList() : 0;
    // A table's entry takes 32 bytes: table 3's mark lies at 32 * 3 + 34 = 130. An offset past the
    // list is refused below.
    const int32_t offset = 32 * int32_t(table) + 34;
    uint8_t* data = mac::HandleData(list);
    if (!data || table < 0 || offset >= mac::GetHandleSize(list)) return;
    data[offset] = 1;
    if (gResourceStringHooks.markStructureChanged) gResourceStringHooks.markStructureChanged();
}

int16_t UniqueResourceID(uint32_t type) { return PseudoUnique1ID(type); }

// --- dialogs

void SetDialogScreenHooks(const DialogScreenHooks& hooks) { gDialogHooks = hooks; }
const DialogScreenHooks& GetDialogScreenHooks() { return gDialogHooks; }
void SetKeepNextDialogHidden(bool on) { gKeepNextDialogHidden = on; }
bool KeepNextDialogHidden() { return gKeepNextDialogHidden; }

namespace {

bool DialogExists(int32_t id) {
    // A larger id would wrap in the cast: 32000 + 6000 would be looked up as -27536.
    if (id > 32767) return false;
    const bool loading = mac::ResourceLoading();
    mac::SetResourceLoading(false);
    const bool found = mac::GetResource(kDialogType, int16_t(id)) != 0;
    mac::SetResourceLoading(loading);
    return found;
}

mac::Rect MainContent() {
    mac::Rect r;
    // A hook that answers false may have written part of r, so it is reset.
    if (gDialogHooks.mainWindowContent && !gDialogHooks.mainWindowContent(&r)) r = mac::Rect();
    return r;
}

}  // namespace

int16_t DialogVariantForScreen(int16_t id) {
    const mac::Rect r = MainContent();
    int32_t chosen = id;
    if (r.right >= 800 && r.bottom >= 600 && DialogExists(chosen + 6000)) chosen += 6000;
    // Skipped once the larger variant was taken. For dialog 200 on 800 by 600, 6200 is chosen when
    // it exists, else 5200 when that does, else 200.
    if (chosen < 5000 && r.right >= 640 && r.bottom >= 480 && DialogExists(chosen + 5000)) chosen += 5000;
    return int16_t(chosen);
}

uint32_t NewDialogForScreen(int16_t id, void* storage, uint32_t behind) {
    // Kept and restored at the end, so the caller's error survives; a dialog that could not be
    // made shows only in the 0 returned.
    const uint16_t keptError = LastToolboxError();
    const uint32_t port = gDialogHooks.currentPort ? gDialogHooks.currentPort() : 0;
    const mac::Rect r = MainContent();
    const int16_t variant = DialogVariantForScreen(id);
    mac::SetLayerOption(0, 31, 1);
    const uint32_t dialog = gDialogHooks.newDialog ? gDialogHooks.newDialog(variant, storage, behind) : 0;
    if (dialog) {
        if (gDialogHooks.installDrawingProcs) gDialogHooks.installDrawingProcs(dialog);
        int32_t width = 0, height = 0;
        if (gDialogHooks.dialogSize) gDialogHooks.dialogSize(dialog, &width, &height);
        const int32_t contentWidth = int32_t(r.right) - r.left;
        const int32_t contentHeight = int32_t(r.bottom) - r.top;
        // Centred across, and a third of the free height down, below a strip of 20. In a content
        // of 640 by 480, a dialog of 300 by 160 goes to 170, 120.
        if (gDialogHooks.moveDialog)
            gDialogHooks.moveDialog(dialog, (contentWidth - width) / 2, (contentHeight - height - 20) / 3 + 20);
        if (!gKeepNextDialogHidden && gDialogHooks.showProcessWindow) gDialogHooks.showProcessWindow(dialog);
        // Cleared only here, so a request to stay hidden outlasts a dialog that could not be made.
        gKeepNextDialogHidden = false;
        if (gDialogHooks.selectProcessWindow) gDialogHooks.selectProcessWindow(dialog);
    }
    if (gDialogHooks.setPort) gDialogHooks.setPort(port);
    SetLastToolboxError(keptError);
    return dialog;
}
