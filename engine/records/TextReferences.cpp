// Expanding references and placeholders, and the form-object routines.
#include "engine/records/TextReferences.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "engine/core/TableContexts.h"
#include "engine/records/RecordAddressTables.h"
#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordLanguageHooks.h"
#include "engine/records/TableDefinition.h"
#include "engine/records/TableEntries.h"

namespace {

using RefBytes = std::string;

// Copies the bytes out, so a later resize or move of the handle does not touch the result. A null
// or empty handle gives an empty string.
RefBytes RefHandleBytes(Handle h) {
    const int32_t n = h ? mac::GetHandleSize(h) : 0;
    return n > 0 ? RefBytes(reinterpret_cast<const char*>(mac::HandleData(h)), size_t(n)) : RefBytes();
}
void RefSetHandleBytes(Handle h, const RefBytes& b) {
    // The size is set first, and the bytes are written only when the memory manager reports no
    // error. After a failed growth nothing is copied past the old block.
    mac::SetHandleSize(h, int32_t(b.size()));
    if (mac::MemError() == 0 && !b.empty()) std::memcpy(mac::HandleData(h), b.data(), b.size());
}
RefBytes RefFromPascal(const uint8_t* p) { return RefBytes(reinterpret_cast<const char*>(p + 1), p[0]); }
// Cuts the text to max bytes. p must have room for max + 1 bytes, max must not pass 255 since the
// length is one byte, and whatever lies behind the text in p stays as it was.
void RefToPascal(const RefBytes& b, uint8_t* p, size_t max = 255) {
    const size_t n = std::min(b.size(), max);
    p[0] = uint8_t(n);
    std::memcpy(p + 1, b.data(), n);
}

// The '>' that closes the '<' at open, inner pairs counted; npos when none.
size_t RefMatchingClose(const RefBytes& t, size_t open) {
    // Counting depth lets a reference hold the pair "<>" in front of a variable's name. In
    // "<<>total>" the depth runs 1, 2, 1, 0, so the last '>' is answered and not the one at index
    // 2.
    int32_t depth = 0;
    for (size_t i = open; i < t.size(); ++i) {
        if (t[i] == '<') ++depth;
        if (t[i] == '>' && --depth == 0) return i;
    }
    return RefBytes::npos;
}

RefBytes RefFormatted(RefBytes number, const RefBytes& format) {
    // Without a format the number goes back whole. With one it passes through 255-byte Pascal
    // strings, and the hook rewrites text in place.
    if (format.empty()) return number;
    uint8_t text[256], f[256];
    RefToPascal(number, text);
    RefToPascal(format, f);
    GetRecordLanguageHooks().applyNumberFormat(text, f);
    return RefFromPascal(text);
}
RefBytes RefAlphaFormatted(RefBytes value, const RefBytes& format) {
    // An empty format returns the value uncut, however long. Any format limits it to 255 bytes,
    // which matters for text fields.
    if (format.empty()) return value;
    uint8_t text[256], f[256];
    RefToPascal(value, text);
    RefToPascal(format, f);
    GetRecordLanguageHooks().alphaFormat(text, f);
    return RefFromPascal(text);
}
RefBytes RefRealText(double v) {
    char b[64];
    // Fifteen significant digits hide binary rounding, so 0.1 + 0.2 reads "0.3". Large values turn
    // to exponents: 1e20 reads "1e+20".
    std::snprintf(b, sizeof b, "%.15g", v);
    return b;
}
// Date and time formats are numbers written as text: "4" gives 4, while an empty or non-numeric
// format gives 0.
int16_t RefFormatNumber(const RefBytes& format) { return format.empty() ? 0 : int16_t(std::atoi(format.c_str())); }
RefBytes RefDateText(const int16_t d[3], const RefBytes& format) {
    // Zeroed first, so a hook that writes nothing yields an empty text.
    uint8_t out[256] = {};
    GetRecordLanguageHooks().dateText(d, RefFormatNumber(format), out);
    return RefFromPascal(out);
}
RefBytes RefTimeText(int32_t seconds, int16_t format) {
    uint8_t out[256] = {};
    GetRecordLanguageHooks().timeText(seconds, format, out);
    return RefFromPascal(out);
}

// Turns one field of a record into text. Answers false, with out untouched, for missing
// definitions, a field number outside 1 to the table's field count, or a field type with no case
// below.
bool RefFieldText(Handle definitions, Handle buffer, int16_t field, const RefBytes& format, RefBytes* out) {
    if (!definitions || field < 1) return false;
    int16_t count = 0;
    // The definitions block starts with its 16-bit field count. It is copied with memcpy, as are
    // the other values taken from raw blocks here, so alignment does not matter.
    std::memcpy(&count, mac::HandleData(definitions), 2);
    if (field > count) return false;
    FieldDefinition d;
    // Field definitions follow the table's header without gaps and fields count from 1, so field 3
    // lies two FieldDefinition sizes behind the header.
    std::memcpy(&d, mac::HandleData(definitions) + sizeof(TableDefinition) + (field - 1) * sizeof(FieldDefinition),
                sizeof d);
    FieldValue v;
    GetRecordFieldValue(definitions, buffer, field, &v);
    switch (FieldType(d.type)) {
        case FieldType::alpha: *out = RefAlphaFormatted(RefFromPascal(v.alpha), format); return true;
        case FieldType::real: *out = RefFormatted(RefRealText(v.real), format); return true;
        case FieldType::text: {
            *out = v.handle ? RefHandleBytes(v.handle) : RefBytes();
            if (!format.empty()) *out = RefAlphaFormatted(*out, format);
            return true;
        }
        case FieldType::date: {
            // The date hook takes day, month, year in this order, the same as
            // ExpandEntryPlaceholder builds.
            const int16_t date[3] = {v.date.day, v.date.month, v.date.year};
            *out = RefDateText(date, format);
            return true;
        }
        case FieldType::integer: *out = RefFormatted(std::to_string(v.word), format); return true;
        case FieldType::longInteger: *out = RefFormatted(std::to_string(v.number), format); return true;
        case FieldType::time: *out = RefTimeText(v.number, RefFormatNumber(format)); return true;
        case FieldType::number8: *out = RefFormatted(std::to_string(v.number8), format); return true;
        default: return false;
    }
}

// Finds the field a reference names and hands it to RefFieldText. A reference without a table part
// reads the caller's definitions and buffer; one with a table part replaces both with that table's
// definitions and its current record.
bool RefResolveField(RefBytes ref, const RefBytes& format, Handle definitions, Handle buffer, RefBytes* out) {
    const RecordLanguageHooks& h = GetRecordLanguageHooks();
    bool byTitle = false;
    // Everything up to the first '?' is dropped and only switches the lookups to titles. This must
    // come before the delimiter test, which looks at the start of what is left.
    if (const size_t q = ref.find('?'); q != RefBytes::npos) {
        ref.erase(0, q + 1);
        byTitle = true;
    }
    uint8_t open[256] = {}, close[256] = {};
    h.tableDelimiters(open, close);
    const RefBytes o = RefFromPascal(open), c = RefFromPascal(close);
    if (!o.empty() && ref.compare(0, o.size(), o) == 0) {
        const size_t end = ref.find(c, o.size());
        if (end == RefBytes::npos) return false;
        // A table name counts for at most 32 bytes, but the erase below still removes it whole, up
        // to and including the closing delimiter.
        const RefBytes tableName = ref.substr(o.size(), std::min<size_t>(end - o.size(), 32));
        ref.erase(0, end + c.size());
        uint8_t name[256];
        RefToPascal(tableName, name);
        int16_t table = h.tableByName(name, byTitle);
        // A name that matches no table may be a table number: "[3]Name" means table 3 when the
        // structure has at least three tables. The name is tried first, so a table actually named
        // "3" wins.
        if (table == 0) {
            const int32_t n = std::atoi(tableName.c_str());
            if (n >= 1 && n <= StateTableCount()) table = int16_t(n);
        }
        if (table == 0) return false;
        definitions = StateTableDefinitions(table);
        TableSelectionEntry* e = TableEntryOf(table);
        // Reading recordBuffer as a Handle makes the buffer if the record stands only on its
        // cached image, so this read can allocate.
        buffer = e ? e->recordBuffer : 0;
    }
    if (!definitions) return false;
    // The table number is read back from the definitions, so the field lookup works alike whether
    // the table was named or came from the caller.
    int16_t table = 0;
    std::memcpy(&table, mac::HandleData(definitions) + kDefsTableNumberOffset, 2);
    uint8_t name[256];
    RefToPascal(ref, name);
    int16_t field = h.fieldByName(table, name, byTitle);
    // Only a reference made wholly of digits is taken as a field number, and only after the name
    // lookup failed: "12" can mean field 12, "12a" cannot.
    if (field == 0 && !ref.empty() &&
        std::all_of(ref.begin(), ref.end(), [](char ch) { return ch >= '0' && ch <= '9'; })) {
        field = int16_t(std::atoi(ref.c_str()));
    }
    return RefFieldText(definitions, buffer, field, format, out);
}

bool RefResolveVariable(RefBytes ref, const RefBytes& format, RefBytes* out) {
    // The cut to 31 bytes comes before the prefix is removed, so an interprocess name keeps at
    // most 29 bytes behind "<>" and 30 behind the single byte 0xD7.
    ref = ref.substr(0, 31);
    bool interprocess = false;
    if (ref.size() >= 2 && (ref.compare(0, 2, "<>") == 0)) {
        ref.erase(0, 2);
        interprocess = true;
    } else if (!ref.empty() && uint8_t(ref[0]) == 0xD7) {
        ref.erase(0, 1);
        interprocess = true;
    }
    uint8_t name[256];
    RefToPascal(ref, name);
    RecordVariableValue v;
    if (!GetRecordLanguageHooks().getVariable(name, interprocess, &v)) return false;
    bool ok = true;
    switch (v.type) {
        case 1: *out = RefFormatted(RefRealText(v.real), format); break;
        // Text variables ignore the format. A text handle, when given, takes precedence over the
        // Pascal text.
        case 2: *out = v.textHandle ? RefHandleBytes(v.textHandle) : RefFromPascal(v.text); break;
        case 0: *out = RefAlphaFormatted(RefFromPascal(v.text), format); break;
        case 4: *out = RefDateText(v.date, format); break;
        case 8:
        case 9: *out = RefFormatted(std::to_string(v.number), format); break;
        case 11: *out = RefTimeText(v.number, RefFormatNumber(format)); break;
        case 25: *out = RefFormatted(std::to_string(v.number8), format); break;
        default: ok = false;
    }
    // The text handle belongs to this function once getVariable succeeds. It is freed here for
    // every type, including those answered false, so the cases above must copy from it and not
    // return early.
    if (v.textHandle) mac::DisposeHandle(v.textHandle);
    return ok;
}

}  // namespace

// Opens a gap at offset and copies the bytes in: inserting 3 bytes at offset 2 of a 5-byte handle
// moves bytes 2 to 4 up to 5 to 7 and returns 8. With no bytes to insert or no memory, the handle
// stays unchanged and its old size is returned. The bytes must not lie in the handle itself, since
// growing it may move them.
int32_t InsertBytesInHandle(int32_t count, const uint8_t* bytes, Handle handle, int32_t offset) {
    const int32_t size = mac::GetHandleSize(handle);
    if (count <= 0) return size;
    offset = std::clamp(offset, 0, size);
    mac::SetHandleSize(handle, size + count);
    if (mac::MemError() != 0) return size;
    // Taken only after the resize, which may have moved the block.
    uint8_t* p = mac::HandleData(handle);
    std::memmove(p + offset + count, p + offset, size_t(size - offset));
    std::memcpy(p + offset, bytes, size_t(count));
    return size + count;
}

int32_t CountTags(Handle text) {
    const RefBytes t = RefHandleBytes(text);
    const size_t lastClose = t.rfind('>');
    if (lastClose == RefBytes::npos) return 0;
    // Counts each '<' that has some '>' behind it: "a<b>c<d" gives 1, because the last '<' is
    // never closed.
    return int32_t(std::count(t.begin(), t.begin() + int64_t(lastClose), '<'));
}

void RemoveTags(Handle text) {
    RefBytes t = RefHandleBytes(text);
    // The search resumes at the same index because the erase moved the following text there. Pairs
    // are not nested here: "<a<b>c>" leaves "c>". A '<' with no '>' behind it stays.
    for (size_t open = t.find('<'); open != RefBytes::npos; open = t.find('<', open)) {
        const size_t close = t.find('>', open);
        if (close == RefBytes::npos) break;
        t.erase(open, close - open + 1);
    }
    RefSetHandleBytes(text, t);
}

bool HasTag(const uint8_t* bytes, int32_t length) {
    // A negative length counts as 0. A '>' lying before the first '<' does not make a tag.
    const uint8_t* open = static_cast<const uint8_t*>(std::memchr(bytes, '<', size_t(std::max(length, 0))));
    return open && std::memchr(open, '>', size_t(bytes + length - open)) != nullptr;
}

// Each pass takes the first reference out of the text, resolves it and inserts the value where it
// stood. The next pass starts from the beginning again, so references inside an inserted value are
// expanded too.
void ExpandTextReferences(Handle text, Handle definitions, Handle buffer) {
    if (!text) return;
    // Five passes for each tag of the starting text bound that re-expansion. A lone reference
    // whose value contains the same reference stops after 5 passes, and RemoveTags clears what is
    // left.
    const int32_t passes = 5 * CountTags(text);
    const bool fields = GetRecordLanguageHooks().databaseOpen();
    for (int32_t pass = 0; pass < passes; ++pass) {
        RefBytes t = RefHandleBytes(text);
        const size_t open = t.find('<');
        if (open == RefBytes::npos) break;
        const size_t close = RefMatchingClose(t, open);
        if (close == RefBytes::npos) break;
        RefBytes ref = t.substr(open + 1, std::min<size_t>(close - open - 1, kMaxReferenceText));
        t.erase(open, close - open + 1);
        // The reference leaves the text before it is resolved, so one that is unknown, empty or
        // cannot be inserted simply vanishes.
        RefSetHandleBytes(text, t);
        RefBytes format;
        // The first ';' parts the reference from its format, each cut to 80 bytes. It is looked
        // for in the first 255 bytes only, although the whole reference was removed from the text.
        if (const size_t semi = ref.find(';'); semi != RefBytes::npos) {
            format = ref.substr(semi + 1, kMaxReferenceUsed);
            ref.erase(semi);
        }
        ref = ref.substr(0, kMaxReferenceUsed);
        RefBytes value;
        const bool found = fields ? RefResolveField(ref, format, definitions, buffer, &value)
                                  : RefResolveVariable(ref, format, &value);
        if (found && !value.empty()) {
            InsertBytesInHandle(int32_t(value.size()), reinterpret_cast<const uint8_t*>(value.data()), text,
                                int32_t(open));
        }
    }
    RemoveTags(text);
}

void ExpandReferencesInString(uint8_t* text, int32_t maxLength, Handle definitions, Handle buffer, bool resource) {
    if (resource && text[0] >= 2 && text[2] == ':') GetRecordLanguageHooks().resolveResourceStringRef(text);
    // The work is done in a handle because intermediate text may grow past 255 bytes. Only the
    // final result is cut to maxLength, and text needs room for that many bytes plus the length.
    // If no handle can be had, the references stay unexpanded.
    Handle h = mac::NewHandle(text[0]);
    if (!h) return;
    std::memcpy(mac::HandleData(h), text + 1, text[0]);
    ExpandTextReferences(h, definitions, buffer);
    RefToPascal(RefHandleBytes(h), text, size_t(std::clamp(maxLength, 0, 255)));
    mac::DisposeHandle(h);
}

int16_t ExpandEntryPlaceholder(uint8_t* text, Handle definitions, int16_t table) {
    RefBytes t = RefFromPascal(text);
    const size_t hash = t.find('#');
    // Only the first '#' is looked at. When it is the last character, or is followed by an unknown
    // letter, the text stays unchanged and the answer is 2.
    if (hash == RefBytes::npos || hash + 1 >= t.size()) return 2;
    const char which = char(std::toupper(uint8_t(t[hash + 1])));
    RefBytes value;
    int16_t type = 2;
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    if (which == 'D') {
        const int16_t date[3] = {int16_t(local.tm_mday), int16_t(local.tm_mon + 1), int16_t(local.tm_year + 1900)};
        value = RefDateText(date, "4");
        type = 4;
    } else if (which == 'H') {
        // Seconds since midnight: 01:02:03 gives 3723.
        value = RefTimeText(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec, 1);
        type = 11;
    } else if (which == 'N') {
        if (table == 0 && definitions) std::memcpy(&table, mac::HandleData(definitions) + kDefsTableNumberOffset, 2);
        TableSelectionEntry* e = TableEntryOf(table);
        if (!e) return 2;
        // The counter moves once for a record, however often "#N" is expanded, because
        // sequenceTaken stays set. With the counter at 41, the entry keeps 41, the counter becomes
        // 42 and the text receives "42".
        if (!e->sequenceTaken) {
            e->sequenceNumber = TableSequenceCounter(table);
            SetTableSequenceCounter(table, e->sequenceNumber + 1);
            e->sequenceTaken = 1;
        }
        value = std::to_string(int64_t(e->sequenceNumber) + 1);
    } else {
        return 2;
    }
    // Only the two placeholder characters are replaced, so "No. #N" becomes "No. 42".
    t.replace(hash, 2, value);
    RefToPascal(t, text);
    return type;
}

namespace {

struct RefSubformWalk {
    Handle definitions;
};
void RefVisitSubform(Handle object, void* context) {
    (void)context;
    const RecordLanguageHooks& h = GetRecordLanguageHooks();
    if (h.formObjectKind(object) != 11) return;
    int16_t table = 0;
    uint8_t listForm[256] = {}, detailForm[256] = {};
    if (!h.subformForms(object, &table, listForm, detailForm) || table == 0) return;
    // An empty form name means there is nothing to select. The last argument tells the detail form
    // from the list form.
    if (listForm[0]) h.selectTableForm(table, listForm, false);
    if (detailForm[0]) h.selectTableForm(table, detailForm, true);
}

struct RefFontWalk {
    // Points straight into the font map's block, so it holds only while RemapLayoutFonts keeps the
    // handle locked.
    const uint8_t* map;
    int16_t count;
    int32_t depth;
};
void RefVisitFont(Handle object, void* context) {
    auto* walk = static_cast<RefFontWalk*>(context);
    const RecordLanguageHooks& h = GetRecordLanguageHooks();
    const uint8_t kind = h.formObjectKind(object);
    // Groups are walked recursively to a depth of 32; objects nested deeper keep their fonts. The
    // depth is taken back afterwards, so sibling groups do not use up each other's allowance.
    if (kind == 18 && walk->depth < 32) {
        ++walk->depth;
        h.forEachFormObject(h.groupObjects(object), RefVisitFont, walk);
        --walk->depth;
        return;
    }
    if (kind != 1 && kind != 5 && kind != 9 && kind != 20) return;
    int16_t* font = h.formObjectFont(object);
    if (!font) return;
    for (int16_t i = 0; i < walk->count; ++i) {
        int16_t old, now;
        std::memcpy(&old, walk->map + 2 + i * kFontMapEntrySize, 2);
        std::memcpy(&now, walk->map + 2 + i * kFontMapEntrySize + 62, 2);
        // The walk ends at the first match so that a number is mapped once. With entries 3 to 4
        // and 4 to 7, font 3 must become 4 and not go on to 7. A font without an entry keeps its
        // number.
        if (old == *font) {
            *font = now;
            return;
        }
    }
}

}  // namespace

void SelectSubformForms(Handle definitions, Handle objects) {
    RefSubformWalk walk{definitions};
    GetRecordLanguageHooks().forEachFormObject(objects, RefVisitSubform, &walk);
}

// Works in two steps: each map entry's font name is looked up and the number found is written into
// the entry, then every page's objects are switched from old to new numbers. The caller's font map
// is changed by this.
void RemapLayoutFonts(Handle layout, Handle fontMap) {
    if (!fontMap || mac::GetHandleSize(fontMap) < 2) return;
    const RecordLanguageHooks& h = GetRecordLanguageHooks();
    // Locked because map is kept as a raw pointer across hook calls, which could otherwise let the
    // block move.
    mac::HLock(fontMap);
    uint8_t* map = mac::HandleData(fontMap);
    int16_t count = 0;
    std::memcpy(&count, map, 2);
    // The stored count is held to the entries that really fit: a 130-byte map has room for (130 -
    // 2) / 64 = 2.
    count = int16_t(std::clamp<int32_t>(count, 0, (mac::GetHandleSize(fontMap) - 2) / kFontMapEntrySize));
    for (int16_t i = 0; i < count; ++i) {
        uint8_t* entry = map + 2 + i * kFontMapEntrySize;
        uint8_t name[64] = {};
        std::memcpy(name, entry + 2, 60);
        // The name takes 60 bytes of the entry, its length byte included, so no more than 59
        // characters can be valid.
        name[0] = std::min<uint8_t>(name[0], 59);
        const int16_t number = h.fontNumberByName(name);
        std::memcpy(entry + 62, &number, 2);
    }
    RefFontWalk walk{map, count, 0};
    for (int16_t page = 0, pages = h.layoutPageCount(layout); page < pages; ++page) {
        h.forEachFormObject(h.layoutPageObjects(layout, page), RefVisitFont, &walk);
    }
    mac::HUnlock(fontMap);
}
