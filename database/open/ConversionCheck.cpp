// The check pass before a conversion (see ConversionCheck.h).
#include "database/open/ConversionCheck.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <optional>
#include <set>

#include "engine/core/ResourceStrings.h"
#include "engine/resources/PseudoResManager.h"
#include "language/tokens/TokenizedCode.h"
#include "platform/toolbox/FourCharCode.h"

namespace openfolders {

// Named, not anonymous: the folder's files are compiled together.
namespace checkpass {

constexpr uint32_t kHeaderType = mac::FourCharCode("PRQ7");
constexpr uint32_t kDefinitionType = mac::FourCharCode("FIQ7");
constexpr uint32_t kFormListType = mac::FourCharCode("TFQ7");
constexpr uint32_t kFormType = mac::FourCharCode("FOQ7");
constexpr uint32_t kFontListType = mac::FourCharCode("FON#");
constexpr uint32_t kProcedureListType = mac::FourCharCode("TPQ7");
constexpr uint32_t kTableNamesType = mac::FourCharCode("WNQ7");
constexpr uint32_t kMethodType = mac::FourCharCode("CCQ7");
constexpr uint32_t kMenuType = mac::FourCharCode("MENQ");
constexpr uint32_t kEnqType = mac::FourCharCode("ENQ7");
constexpr uint32_t kPasswordType = mac::FourCharCode("PAQ7");

// The old password scramble's key: a format of old files, not a secret.
constexpr std::array<uint8_t, 10> kOldPasswordKey = {0x5A, 0x17, 0xC3, 0x8E, 0x21, 0x6B, 0xF4, 0x09, 0xB2, 0x4D};
constexpr size_t kOldUserRecord = 96, kGroupRecordHead = 36, kGroupCountAt = 32;
constexpr size_t kOldDefinitionHeader = 24, kOldField = 46, kOldNameSlot = 16;
constexpr size_t kFormEntryHeader = 6, kOldFormEntry = 254, kOldProcedure = 28;
constexpr size_t kCurrentHeader = 78, kCurrentTableEntry = 14;
constexpr uint8_t kSubTableType = 7, kFormSignature = 13, kEndToken = 8, kLastOldTokenKind = 35;
constexpr int32_t kMaxFontEntry = 59;
constexpr int kMaxSubTableDepth = 32;

int16_t Word(std::span<const uint8_t> b, size_t at) {
    if (at + 2 > b.size()) return 0;
    int16_t v = 0;
    std::memcpy(&v, b.data() + at, 2);
    return v;
}
int32_t Long(std::span<const uint8_t> b, size_t at) {
    if (at + 4 > b.size()) return 0;
    int32_t v = 0;
    std::memcpy(&v, b.data() + at, 4);
    return v;
}

// A Pascal name within a slot (never past the slot nor the bytes).
std::string SlotName(std::span<const uint8_t> b, size_t at, size_t slot) {
    if (at >= b.size()) return {};
    const size_t length = std::min<size_t>({b[at], slot - 1, b.size() - at - 1});
    return std::string(reinterpret_cast<const char*>(b.data() + at + 1), length);
}

std::vector<uint8_t> Bytes(uint32_t type, int16_t id) {
    const Handle h = PseudoGet1Resource(type, id);
    if (!h) return {};
    const uint8_t* data = mac::HandleData(h);
    return std::vector<uint8_t>(data, data + mac::GetHandleSize(h));
}

std::vector<int16_t> Ids(uint32_t type) { return PseudoIDsOfType(type); }

size_t PaddedString(std::span<const uint8_t> b, size_t at) {
    if (at >= b.size()) return b.size() + 1;
    const size_t size = 1 + size_t(b[at]);
    return (size + 1) & ~size_t(1);
}

// Each item checked moves the progress; a cancel is logged once.
bool Advance(ConversionCheckContext& c) {
    ++c.progress;
    if (c.advance && !c.advance(c.progress, c.progressMaximum)) {
        c.cancelled = true;
        c.failed = true;
        LogConversionProblem(c, kLogCancelled, 0, {});
        return false;
    }
    return true;
}

class FormParser {
public:
    FormParser(std::span<const uint8_t> b, ConversionCheckContext* c, const std::string& name)
        : fBytes(b), fContext(c), fName(name) {}

    bool Parse() {
        if (fBytes.size() < 4 || fBytes[0] != kFormSignature) return false;
        const int16_t pages = Word(fBytes, 2);
        if (pages <= 0) return false;
        size_t at = 4;
        for (int16_t p = 0; p < pages; ++p)
            if (!List(at, 0)) return false;
        return at == fBytes.size();
    }

private:
    bool List(size_t& at, int depth) {
        if (depth > kMaxSubTableDepth) return false;
        for (;;) {
            if (at + 2 > fBytes.size()) return false;
            const uint8_t kind = fBytes[at];
            if (kind == 0) {
                at += 2;
                return true;
            }
            if (!Object(at, kind, depth)) return false;
        }
    }
    bool Fits(size_t at, size_t size) const { return at + size <= fBytes.size(); }
    void Record(int16_t id, const std::string& name) {
        if (id == 0 || !fContext) return;
        fContext->objects.push_back({3, id, 0, fName + "." + name});
    }
    // The tail of kinds 1 and 9: an optional 0xFFFE block, then a zero word
    // or 70 bytes and a Pascal string.
    bool Tail(size_t& at) {
        if (Fits(at, 2) && uint16_t(Word(fBytes, at)) == 0xFFFE) at += 4;
        if (!Fits(at, 2)) return false;
        if (Word(fBytes, at) == 0) {
            at += 2;
            return true;
        }
        at += 70;
        if (!Fits(at, 1)) return false;
        at += PaddedString(fBytes, at);
        return at <= fBytes.size();
    }
    bool Object(size_t& at, uint8_t kind, int depth) {
        const size_t start = at;
        switch (kind) {
            case 1: {
                if (!Fits(start, 31)) return false;
                const int16_t id = Word(fBytes, start + 28);
                at = start + 30 + PaddedString(fBytes, start + 30);
                Record(id, " ...");
                return at <= fBytes.size() && Tail(at);
            }
            case 2:
            case 3:
            case 4:
            case 6: at = start + 36; return Fits(start, 36);
            case 5:
            case 20: {
                if (!Fits(start, 32)) return false;
                const int16_t n = Word(fBytes, start + 30);
                if (n < 0) return false;
                at = start + 32 + ((size_t(n) + 1) & ~size_t(1));
                return at <= fBytes.size();
            }
            case 9: {
                if (!Fits(start, 45)) return false;
                const std::string name = SlotName(fBytes, start + 10, 26);
                const int16_t id = Word(fBytes, start + 36);
                at = start + 44 + PaddedString(fBytes, start + 44);
                Record(id, name);
                return at <= fBytes.size() && Tail(at);
            }
            case 10: {
                if (!Fits(start, 14)) return false;
                const int32_t n = Long(fBytes, start + 10);
                if (n < 0 || size_t(n) > fBytes.size()) return false;
                at = start + 14 + ((size_t(n) + 1) & ~size_t(1));
                return at <= fBytes.size();
            }
            case 11: at = start + 50; return Fits(start, 50);
            case 18:
                if (!Fits(start, 10)) return false;
                at = start + 10;
                return List(at, depth + 1);
            case 19: at = start + 40; return Fits(start, 40);
            default: return false;
        }
    }

    std::span<const uint8_t> fBytes;
    ConversionCheckContext* fContext;
    const std::string& fName;
};

// The old tokens of one line add up to its token area exactly: each step
// moves as ReadOldCodeToken does, and reading the end before the area's end
// fails unless the byte there is an end token.
bool OldLineParses(std::span<const uint8_t> line, int16_t used) {
    const uint8_t* tokens = line.data();
    int32_t offset = 0;
    while (offset < used) {
        const uint8_t kind = tokens[offset];
        if (kind > kLastOldTokenKind) return false;
        const int32_t size = lang::OldCodeTokenSize(tokens + offset, used - offset);
        // An end token cut short takes the reader to the area's end.
        if (size < 0) return kind == kEndToken;
        offset += size;
    }
    return offset == used;
}

std::string DisplayTableName(std::span<const uint8_t> names, int16_t table) {
    return "[" + SlotName(names, size_t(table - 1) * kOldNameSlot, kOldNameSlot) + "]";
}

void CheckDefinition(ConversionCheckContext& c, int16_t id, const std::string& name, int depth,
                     std::set<int16_t>& visited) {
    const std::vector<uint8_t> d = Bytes(kDefinitionType, id);
    const int16_t fields = Word(d, 0);
    if (d.empty() || fields < 0 || d.size() != 70 + kOldField * size_t(fields)) {
        LogConversionProblem(c, kLogBadDefinition, id, name);
        return;
    }
    if (const int16_t method = Word(d, 2); method != 0) c.objects.push_back({2, id, method, name});
    if (depth >= kMaxSubTableDepth || !visited.insert(id).second) return;
    for (size_t at = kOldDefinitionHeader; at + kOldField <= d.size(); at += kOldField) {
        if (d[at + 16] != kSubTableType) continue;
        const std::string sub = name + "'" + SlotName(d, at, kOldNameSlot);
        const int16_t subId = Word(d, at + 30);
        c.tables.push_back({subId, 0, sub});
        CheckDefinition(c, subId, sub, depth + 1, visited);
    }
}

void CheckTables(ConversionCheckContext& c, bool olderFile) {
    const std::vector<uint8_t> header = Bytes(kHeaderType, 0);
    if (header.empty()) {
        LogConversionProblem(c, kLogNoHeader, kNoNumber, {});
        return;
    }
    const int16_t count = std::max<int16_t>(Word(header, 0), 0);
    const std::vector<uint8_t> names = Bytes(kTableNamesType, 0);
    if (names.size() / kOldNameSlot < size_t(count)) LogConversionProblem(c, kLogBadTableNames, kNoNumber, {});
    std::set<int16_t> visited;
    for (int16_t t = 1; t <= count; ++t) {
        const size_t at = olderFile ? 12 + 2 * size_t(t) : kCurrentHeader + kCurrentTableEntry * size_t(t - 1);
        const int16_t id = Word(header, at);
        const std::string name = DisplayTableName(names, t);
        c.tables.push_back({id, id, name});
        CheckDefinition(c, id, name, 0, visited);
        if (!Advance(c)) return;
    }
}

std::string TableNameOfFormList(const ConversionCheckContext& c, int16_t formListId) {
    for (const auto& t : c.tables)
        if (t.formListId == formListId) return t.name;
    return c.notFoundName;
}

const ConversionCheckContext::Object* FindObject(const ConversionCheckContext& c, int16_t kind, int16_t id,
                                                 bool bySecond) {
    for (const auto& o : c.objects)
        if (o.kind == kind && (bySecond ? o.secondId : o.firstId) == id) return &o;
    return nullptr;
}

void CheckForms(ConversionCheckContext& c) {
    for (const int16_t listId : Ids(kFormListType)) {
        const std::vector<uint8_t> list = Bytes(kFormListType, listId);
        const std::string table = TableNameOfFormList(c, listId);
        for (size_t at = kFormEntryHeader; at + kOldFormEntry <= list.size(); at += kOldFormEntry) {
            const std::string form = SlotName(list, at, kOldNameSlot);
            const std::string both = table + "\"" + form + "\"";
            c.objects.push_back({1, Word(list, at + 16), Word(list, at + 24), both.size() < 63 ? both : table});
        }
        if (!Advance(c)) return;
    }
    for (const int16_t id : Ids(kFormType)) {
        const auto* known = FindObject(c, 1, id, false);
        const std::string name = known ? known->name : c.notFoundName;
        if (!PseudoGet1Resource(kFormType, id)) {
            LogConversionItem(c, kUnreadableFormItem, id, name);
        } else if (!OldFormParses(Bytes(kFormType, id), &c, name)) {
            LogConversionProblem(c, kLogBadForm, id, name);
        } else if (PseudoGet1Resource(kFontListType, id) && !OldFontListParses(Bytes(kFontListType, id))) {
            LogConversionProblem(c, kLogBadFontList, id, name);
        }
        if (!Advance(c)) return;
    }
}

// The procedures' names by their method's id, read once.
std::map<int16_t, std::string> ProcedureNames(std::span<const uint8_t> procedures) {
    std::map<int16_t, std::string> names;
    for (size_t at = 0; at + kOldProcedure <= procedures.size(); at += kOldProcedure)
        names.emplace(Word(procedures, at + 16), SlotName(procedures, at, kOldNameSlot));
    return names;
}

std::string MethodName(const ConversionCheckContext& c, const std::map<int16_t, std::string>& procedures, int16_t id) {
    if (const auto it = procedures.find(id); it != procedures.end()) return it->second;
    for (const int16_t kind : {int16_t(1), int16_t(2)})
        if (const auto* o = FindObject(c, kind, id, true)) return o->name;
    return c.notFoundName;
}

std::span<const uint8_t> HandleBytes(Handle h) {
    return std::span<const uint8_t>(mac::HandleData(h), size_t(mac::GetHandleSize(h)));
}

void CheckMethods(ConversionCheckContext& c) {
    const std::vector<uint8_t> procedures = Bytes(kProcedureListType, 0);
    if (!PseudoGet1Resource(kProcedureListType, 0)) LogConversionProblem(c, kLogNoProcedures, kNoNumber, {});
    const std::vector<int16_t> ids = Ids(kMethodType);
    std::vector<int16_t> present = ids;
    std::sort(present.begin(), present.end());
    for (size_t at = 0; at + kOldProcedure <= procedures.size(); at += kOldProcedure) {
        const int16_t id = Word(procedures, at + 16);
        if (!std::binary_search(present.begin(), present.end(), id))
            LogConversionProblem(c, kLogBadMethod, id, SlotName(procedures, at, kOldNameSlot));
    }
    // The names are wanted only for a problem: read once the first is found.
    std::optional<std::map<int16_t, std::string>> names;
    auto nameOf = [&](int16_t id) {
        if (!names) names = ProcedureNames(procedures);
        return MethodName(c, *names, id);
    };
    for (const int16_t id : ids) {
        const Handle h = PseudoGet1Resource(kMethodType, id);
        if (!h)
            LogConversionItem(c, kUnreadableMethodItem, id, nameOf(id));
        else if (!OldMethodParses(HandleBytes(h)))
            LogConversionProblem(c, kLogBadMethod, id, nameOf(id));
        if (!Advance(c) || !Advance(c)) return;
    }
}

void CheckReadable(ConversionCheckContext& c, uint32_t type, int16_t item) {
    for (const int16_t id : Ids(type)) {
        if (!PseudoGet1Resource(type, id)) LogConversionItem(c, item, id, {});
        if (!Advance(c)) return;
    }
}

}  // namespace checkpass

void LogConversionItem(ConversionCheckContext& c, int16_t item, int32_t number, std::string_view name) {
    using namespace checkpass;
    std::string text(BuiltInString(kConversionStrings, item));
    const std::string shown = number == kNoNumber ? std::string() : std::to_string(number);
    if (const size_t mark = text.find('^'); mark != std::string::npos) text.replace(mark, 1, shown);
    c.log += text;
    c.log += name;
    c.log += "\r\n";
    c.failed = true;
}

void LogConversionProblem(ConversionCheckContext& c, int16_t code, int32_t number, std::string_view name) {
    using namespace checkpass;
    LogConversionItem(c, int16_t(code + 9), number, name);
}

std::vector<uint8_t> UnscrambleOldPasswords(std::span<const uint8_t> stored) {
    using namespace checkpass;
    std::vector<uint8_t> plain(stored.begin(), stored.end());
    for (size_t i = 0; i < plain.size(); ++i) plain[i] ^= kOldPasswordKey[i % kOldPasswordKey.size()];
    return plain;
}

std::vector<uint8_t> ScrambleOldPasswords(std::span<const uint8_t> plain) { return UnscrambleOldPasswords(plain); }

PasswordForm OldPasswordResourceForm(std::span<const uint8_t> stored) {
    using namespace checkpass;
    if (stored.empty()) return PasswordForm::kEmpty;
    const std::vector<uint8_t> b = UnscrambleOldPasswords(stored);
    const int16_t users = Word(b, 0), groups = Word(b, 2);
    if (b.size() < 4 || users < 0 || groups < 0) return PasswordForm::kOther;
    size_t at = 4 + kOldUserRecord * size_t(users);
    for (int16_t g = 0; g < groups; ++g) {
        if (at + 2 + kGroupRecordHead > b.size()) return PasswordForm::kOther;
        const int16_t n = Word(b, at);
        if (n < 0 || Word(b, at + 2 + kGroupCountAt) != n) return PasswordForm::kOther;
        at += 2 + kGroupRecordHead + 2 * size_t(n);
    }
    return at == b.size() ? PasswordForm::kOld : PasswordForm::kOther;
}

PasswordForm CheckOldPasswordResources() {
    using namespace checkpass;
    if (!PseudoGet1Resource(kPasswordType, 0)) return PasswordForm::kAbsent;
    return OldPasswordResourceForm(Bytes(kPasswordType, 0));
}

bool OldFormParses(std::span<const uint8_t> form, ConversionCheckContext* context, const std::string& formName) {
    using namespace checkpass;
    return FormParser(form, context, formName).Parse();
}

bool OldFontListParses(std::span<const uint8_t> fonts) {
    using namespace checkpass;
    const int16_t count = Word(fonts, 0);
    if (fonts.size() < 2 || count < 0) return false;
    size_t at = 2;
    for (int16_t i = 0; i < count; ++i) {
        if (at + 3 > fonts.size()) return false;
        const int32_t size = (int32_t(fonts[at + 2]) + 4) & ~1;
        if (size > kMaxFontEntry) return false;
        at += size_t(size);
    }
    return at == fonts.size();
}

bool OldMethodParses(std::span<const uint8_t> method) {
    using namespace checkpass;
    if (method.size() < 10) return false;
    int32_t lines = Word(method, 8);
    if (lines < 0) lines = -lines;
    size_t at = 10;
    for (int32_t i = 0; i < lines; ++i) {
        const int16_t length = Word(method, at);
        if (at + 2 > method.size() || length < 0 || at + 2 + size_t(length) > method.size()) return false;
        const int16_t used = Word(method, at + 4);
        if (used < 0 || 18 + size_t(used) > 2 + size_t(length)) return false;
        if (!OldLineParses(method.subspan(at + 18, size_t(used)), used)) return false;
        at += 2 + size_t(length);
    }
    return true;
}

int32_t ConversionCheckMaximum() {
    using namespace checkpass;
    auto n = [](uint32_t type) { return int32_t(PseudoCount1Resources(type, true)); };
    return 2 * n(kMethodType) + n(kMenuType) + n(kDefinitionType) + n(kFormType) + n(kEnqType) + n(kFormListType);
}

bool RunConversionChecks(ConversionCheckContext& c, bool olderFile) {
    using namespace checkpass;
    c.failed = c.cancelled = false;
    if (c.notFoundName.empty()) c.notFoundName = std::string(BuiltInString(kConversionStrings, 24));
    CheckTables(c, olderFile);
    if (!c.cancelled) CheckForms(c);
    if (!c.cancelled) CheckMethods(c);
    if (!c.cancelled) CheckReadable(c, kMenuType, kUnreadableMenuItem);
    if (!c.cancelled) CheckReadable(c, kEnqType, kUnreadableEnqItem);
    // Current-form passwords are not a problem; damaged ones in an older
    // file are.
    if (!c.cancelled && olderFile && CheckOldPasswordResources() == PasswordForm::kOther)
        LogConversionProblem(c, kLogBadPasswords, kNoNumber, {});
    return !c.failed;
}

}  // namespace openfolders
