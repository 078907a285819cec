// Byte-order conversion of the engine's stored resources: the per-type rule
// table, the two dispatchers and the layouts that have no template.
#include "engine/resources/ResourceByteOrder.h"

#include <array>
#include <string>

#include "engine/resources/SwapCursor.h"
#include "engine/resources/TokenByteOrder.h"
#include "platform/toolbox/FourCharCode.h"

// Converts stored resources between the stored byte order and the machine's, in place. Dispatch
// clears gSwapFailed, looks the type code up in kTable and lets ApplyRule run the matching layout
// walk; types outside the table go to ApplyFallback by the pattern of their code. The walks step
// through the data with a SwapCursor and hand fixed records to SwapByTemplate, which needs a
// template interface installed beforehand. A dispatcher's return value only tells whether the type
// was recognised, so a caller learns of a failed conversion from gSwapFailed, which the next
// dispatch resets.
uint8_t gSwapFailed = 0;

namespace {

// Borrowed, not owned: the interface has to outlive its use here. While it is null, SwapByTemplate
// reports failure for every number.
const ByteSwapTemplateInterface* gTemplates = nullptr;
// Called for rows with the rule kShell; while it is null, those resources stay unchanged and
// gSwapFailed is set.
ShellResourceConverter gShellConverter = nullptr;
std::string gPasswordScrambleKey{kDefaultPasswordScrambleKey};

// Templates the layouts below name.
constexpr int32_t kTemplateStructure = 11;
constexpr int32_t kTemplateMethodEntry = 16, kMethodEntrySize = 44;
constexpr int32_t kTemplateListHelp = 17, kListHelpEntrySize = 18;
constexpr int32_t kTemplateFormatF = 33, kFormatFSize = 48;
constexpr int32_t kTemplateUser = 38, kUserSize = 112;
constexpr int32_t kTemplateOldUser = 107, kOldUserSize = 96;
constexpr int32_t kTemplateGroup = 40;
constexpr int32_t kTemplateObjectText = 29;     // kind 1, 28 bytes
constexpr int32_t kTemplateObjectPlain = 32;    // kinds 2, 3, 4, 6, 34 bytes
constexpr int32_t kTemplateObjectBlock = 28;    // kinds 5, 20, 28 bytes
constexpr int32_t kTemplateObjectField = 25;    // kind 9, 42 bytes
constexpr int32_t kTemplateObjectPicture = 30;  // kind 11, 48 bytes
constexpr int32_t kTemplateObjectGroup = 24;    // kind 19, 38 bytes
constexpr int32_t kTemplateObjectOptions = 27;  // option tail, 68 bytes

// Nesting of form object lists beyond this is refused: the walk recurses and
// runs on a fiber's stack.
constexpr int32_t kMaxObjectListDepth = 32;

// ApplyRule switches over these without a default, so a new value without its own case would
// convert nothing while Dispatch still returned true.
enum class Rule : uint8_t {
    kNothing,
    kFirst32,
    kAll16,
    kAll32,
    kFirst10As16,
    kCdq7,
    kTemplate,
    kStructure,
    kPerEntry16,
    kPerEntry17,
    kHelp,
    kOldForm,
    kNumberedNames,
    kNameGroups,
    kPasswords,
    kNameNumbers,
    kPlpr,
    kPiwz,
    kColorTable,
    kStyleSheets,
    kShell,
    kMethods,
};

// One row of kTable. The argument is read only for kTemplate and is 0 in the other rows.
struct TypeRule {
    uint32_t type;
    Rule rule;
    int16_t argument;  // the template of kTemplate
};

// The array of five chars takes exactly four characters and the terminator, so a code of another
// length does not compile; short codes carry their trailing blank, as in "STR ".
constexpr TypeRule R(const char (&s)[5], Rule rule, int16_t argument = 0) {
    return {mac::FourCharCode(s), rule, argument};
}

// Codes are case sensitive: "PASS" would not find the row "pass". A row here also keeps its type
// away from ApplyFallback, which would otherwise judge "fnam" by its first letter and its size.
constexpr auto kTable = std::to_array<TypeRule>({
    // Nothing to convert.
    R("****", Rule::kNothing),
    R("ALDN", Rule::kNothing),
    R("BKBK", Rule::kNothing),
    R("BKBP", Rule::kNothing),
    R("BKDP", Rule::kNothing),
    R("BKSP", Rule::kNothing),
    R("BLDA", Rule::kNothing),
    R("BXPP", Rule::kNothing),
    R("CERT", Rule::kNothing),
    R("CMN#", Rule::kNothing),
    R("DOCH", Rule::kNothing),
    R("FOQU", Rule::kNothing),
    R("HEQ7", Rule::kNothing),
    R("HTad", Rule::kNothing),
    R("IOth", Rule::kNothing),
    R("KOpt", Rule::kNothing),
    R("LBKP", Rule::kNothing),
    R("LCKM", Rule::kNothing),
    R("LPME", Rule::kNothing),
    R("List", Rule::kNothing),
    R("Look", Rule::kNothing),
    R("M68K", Rule::kNothing),
    R("MAPQ", Rule::kNothing),
    R("MEGA", Rule::kNothing),
    R("MEPL", Rule::kNothing),
    R("MNFG", Rule::kNothing),
    R("MODQ", Rule::kNothing),
    R("MPPC", Rule::kNothing),
    R("MX86", Rule::kNothing),
    R("PBNM", Rule::kNothing),
    R("PKEY", Rule::kNothing),
    R("PRPG", Rule::kNothing),
    R("PSQ7", Rule::kNothing),
    R("PrTo", Rule::kNothing),
    R("QATZ", Rule::kNothing),
    R("SENM", Rule::kNothing),
    R("SGAN", Rule::kNothing),
    R("SGGA", Rule::kNothing),
    R("SHCW", Rule::kNothing),
    R("SOna", Rule::kNothing),
    R("SOpr", Rule::kNothing),
    R("SOse", Rule::kNothing),
    R("STR ", Rule::kNothing),
    R("UUID", Rule::kNothing),
    R("VART", Rule::kNothing),
    R("VLFG", Rule::kNothing),
    R("WEDD", Rule::kNothing),
    R("WFSH", Rule::kNothing),
    R("WNQ7", Rule::kNothing),
    R("Webf", Rule::kNothing),
    R("XTDE", Rule::kNothing),
    R("XXQ7", Rule::kNothing),
    R("atbl", Rule::kNothing),
    R("brkl", Rule::kNothing),
    R("brkp", Rule::kNothing),
    R("comp", Rule::kNothing),
    R("dbpr", Rule::kNothing),
    R("dbws", Rule::kNothing),
    R("fnam", Rule::kNothing),
    R("form", Rule::kNothing),
    R("hmpg", Rule::kNothing),
    R("moQ7", Rule::kNothing),
    R("path", Rule::kNothing),
    R("tmpf", Rule::kNothing),
    R("webl", Rule::kNothing),
    R("xmd@", Rule::kNothing),
    // The first 32-bit value only.
    R("Q7Co", Rule::kFirst32),
    R("AUre", Rule::kFirst32),
    R("CPEL", Rule::kFirst32),
    R("CrSh", Rule::kFirst32),
    R("FEc3", Rule::kFirst32),
    R("FEsu", Rule::kFirst32),
    R("HTpo", Rule::kFirst32),
    R("HTpr", Rule::kFirst32),
    R("PUBL", Rule::kFirst32),
    R("RTOL", Rule::kFirst32),
    R("RWDB", Rule::kFirst32),
    R("RtoL", Rule::kFirst32),
    R("SEpo", Rule::kFirst32),
    R("SOOK", Rule::kFirst32),
    R("TRHE", Rule::kFirst32),
    R("afgn", Rule::kFirst32),
    R("cmps", Rule::kFirst32),
    R("cook", Rule::kFirst32),
    R("creg", Rule::kFirst32),
    R("cset", Rule::kFirst32),
    R("dusr", Rule::kFirst32),
    R("eSSL", Rule::kFirst32),
    R("fnum", Rule::kFirst32),
    R("fsiz", Rule::kFirst32),
    R("keAl", Rule::kFirst32),
    R("keMR", Rule::kFirst32),
    R("keTI", Rule::kFirst32),
    R("pver", Rule::kFirst32),
    R("rmax", Rule::kFirst32),
    R("shpr", Rule::kFirst32),
    R("sslP", Rule::kFirst32),
    R("tmpm", Rule::kFirst32),
    R("umod", Rule::kFirst32),
    R("wasw", Rule::kFirst32),
    R("wcgi", Rule::kFirst32),
    R("wcon", Rule::kFirst32),
    R("wcpt", Rule::kFirst32),
    R("wePR", Rule::kFirst32),
    R("wgen", Rule::kFirst32),
    R("wjsc", Rule::kFirst32),
    R("wlog", Rule::kFirst32),
    R("wpas", Rule::kFirst32),
    R("wpgc", Rule::kFirst32),
    R("wpgo", Rule::kFirst32),
    R("wprs", Rule::kFirst32),
    R("wsla", Rule::kFirst32),
    R("wvar", Rule::kFirst32),
    R("xchr", Rule::kFirst32),
    // The whole resource as 16-bit units.
    R("#GMO", Rule::kAll16),
    R("#GRP", Rule::kAll16),
    R("#MOD", Rule::kAll16),
    R("Q7TR", Rule::kAll16),
    R("CRCM", Rule::kAll16),
    R("DBPR", Rule::kAll16),
    R("DICS", Rule::kAll16),
    R("DTPT", Rule::kAll16),
    R("FGdf", Rule::kAll16),
    R("FOR#", Rule::kAll16),
    R("KEYS", Rule::kAll16),
    R("LAYc", Rule::kAll16),
    R("LIBA", Rule::kAll16),
    R("POSW", Rule::kAll16),
    R("PRO#", Rule::kAll16),
    R("SHDT", Rule::kAll16),
    R("TRI2", Rule::kAll16),
    R("VEQ7", Rule::kAll16),
    R("ZRNT", Rule::kAll16),
    R("enu ", Rule::kAll16),
    R("expl", Rule::kAll16),
    R("exru", Rule::kAll16),
    R("fbo_", Rule::kAll16),
    R("pass", Rule::kAll16),
    R("proc", Rule::kAll16),
    R("rex1", Rule::kAll16),
    R("schd", Rule::kAll16),
    R("stru", Rule::kAll16),
    R("x001", Rule::kAll16),
    R("xfon", Rule::kAll16),
    // The whole resource as 32-bit units.
    R("Q7Q7", Rule::kAll32),
    R("DPrt", Rule::kAll32),
    R("RegI", Rule::kAll32),
    R("RegR", Rule::kAll32),
    R("RegS", Rule::kAll32),
    R("TBa2", Rule::kAll32),
    R("TBar", Rule::kAll32),
    R("XCXC", Rule::kAll32),
    R("grac", Rule::kAll32),
    R("mem!", Rule::kAll32),
    R("offs", Rule::kAll32),
    R("tim!", Rule::kAll32),
    // A picture's size word and frame rectangle.
    R("PICT", Rule::kFirst10As16),
    R("MEPI", Rule::kFirst10As16),
    R("cdQ7", Rule::kCdq7),
    // Whole resource by template.
    R("FIQ7", Rule::kTemplate, 13),
    R("TFQ7", Rule::kTemplate, 15),
    R("LEQ7", Rule::kTemplate, 19),
    R("ENQ7", Rule::kTemplate, 21),
    R("WLQ7", Rule::kTemplate, 23),
    R("MENQ", Rule::kTemplate, 35),
    R("BAQ7", Rule::kTemplate, 37),
    R("STQ7", Rule::kTemplate, 43),
    R("StyS", Rule::kTemplate, 116),
    R("SCD#", Rule::kTemplate, 118),
    R("TAB#", Rule::kTemplate, 120),
    R("FGps", Rule::kTemplate, 123),
    R("FGS#", Rule::kTemplate, 125),
    R("FGls", Rule::kTemplate, 126),
    R("FGpp", Rule::kTemplate, 127),
    R("FGlp", Rule::kTemplate, 128),
    R("FGdl", Rule::kTemplate, 129),
    R("FGb#", Rule::kTemplate, 134),
    R("FGa#", Rule::kTemplate, 137),
    R("PRQ7", Rule::kStructure),
    R("TPQ7", Rule::kPerEntry16),
    R("LiHe", Rule::kPerEntry17),
    // Layouts of their own.
    R("Q7HE", Rule::kHelp),
    R("BAHE", Rule::kHelp),
    R("CCHE", Rule::kHelp),
    R("FIHE", Rule::kHelp),
    R("FOHE", Rule::kHelp),
    R("GRHE", Rule::kHelp),
    R("IHHE", Rule::kHelp),
    R("MEHE", Rule::kHelp),
    R("FOQ7", Rule::kOldForm),
    R("FON#", Rule::kNumberedNames),
    R("NAM#", Rule::kNameGroups),
    R("PAQ7", Rule::kPasswords),
    R("PIC#", Rule::kNameNumbers),
    R("plpr", Rule::kPlpr),
    R("PIWZ", Rule::kPiwz),
    R("clut", Rule::kColorTable),
    R("Styl", Rule::kStyleSheets),
    R("Stlx", Rule::kStyleSheets),
    R("SYNT", Rule::kShell),
    R("CCQ7", Rule::kMethods),
    R("ccq7", Rule::kMethods),
});
// Has to be changed along with the table, which makes a row lost or added by accident a compile
// error. It does not notice a code listed twice.
static_assert(kTable.size() == 202);

// Linear search in which the first matching row wins, so a second row for the same code would have
// no effect. Null means the type is left to the fallback.
const TypeRule* FindRule(uint32_t type) {
    for (const TypeRule& row : kTable)
        if (row.type == type) return &row;
    return nullptr;
}

// A fixed-size record at the cursor by template, in the templates' reading form.
bool RecordByTemplate(SwapCursor& c, int32_t number, size_t size) {
    // The size check has to come first because taking the first bytes of a shorter span is
    // undefined.
    if (!c.Need(size)) return false;
    // The form is kToMachineOrder whatever the cursor's own direction is. On failure
    // SwapByTemplate has already set gSwapFailed, and failing the cursor also stops the walk
    // around it.
    if (!SwapByTemplate(number, c.Rest().first(size), kToMachineOrder)) return c.Fail();
    return c.Skip(size);
}

// Needs no direction, since swapping the bytes of a unit twice restores it. The division drops an
// odd last byte: 5 bytes give two swapped units and leave the fifth as it was.
void SwapUnits16(std::span<uint8_t> data) { mac::SwapU16Array(data.data(), int32_t(data.size() / 2)); }
// One to three bytes after the last whole 32-bit unit stay unchanged.
void SwapUnits32(std::span<uint8_t> data) { mac::SwapU32Array(data.data(), int32_t(data.size() / 4)); }

// Fixed records of 16-bit and 32-bit fields ('2' and '4' per field); they
// stop at the end of shorter data.
void SwapFields(std::span<uint8_t> data, int32_t direction, const char* fields) {
    SwapCursor c(data, direction);
    for (const char* f = fields; *f && c.Ok(); ++f) (*f == '4') ? c.Swap32() : c.Swap16();
}

// Nine 32-bit fields and one 16-bit field, 38 bytes in all; bytes after them are not touched.
void SwapQTRecord(std::span<uint8_t> data, int32_t direction) { SwapFields(data, direction, "4444424444"); }
void SwapPlprRecord(std::span<uint8_t> data, int32_t direction) { SwapFields(data, direction, "42244"); }
void SwapPiwzRecord(std::span<uint8_t> data, int32_t direction) { SwapFields(data, direction, "442222"); }

void SwapColorTable(std::span<uint8_t> data, int32_t direction) {
    SwapCursor c(data, direction);
    int32_t count = 0;
    if (!c.Swap32() || !c.Swap16() || !c.Swap16(&count)) return;
    // The stored count is the index of the last entry, hence the <=. A count of 255 walks 256
    // entries of 8 bytes, and -1 means an empty table.
    for (int32_t i = 0; i <= count && c.Ok(); ++i) c.Swap16s(4);
}

void SwapNumberedNameList(std::span<uint8_t> data, int32_t direction) {
    SwapCursor c(data, direction);
    int32_t count = 0;
    if (!c.Swap16(&count)) return;
    // Each entry is a 16-bit number followed by a string. Only the number is swapped, but the
    // string has to be stepped over to find the next entry, as its length varies.
    for (int32_t i = 0; i < count && c.Ok(); ++i)
        if (c.Swap16()) c.SkipPaddedString();
}

// The walk ends quietly where the next field would not fit.
void SwapNameGroups(std::span<uint8_t> data, int32_t direction) {
    SwapCursor c(data, direction);
    int32_t groups = 0;
    // Testing the remaining size before each read keeps the cursor from failing, so data that ends
    // early is converted as far as it goes.
    if (c.Remaining() < 4) return;
    c.Swap32(&groups);
    for (int32_t g = 0; g < groups; ++g) {
        int32_t entries = 0;
        if (c.Remaining() < 8) return;
        c.Swap32();
        c.Swap32(&entries);
        for (int32_t e = 0; e < entries; ++e) {
            // An entry is a 16-bit number and 32 bytes that stay as they are, 34 together. A
            // negative entry count runs no round, and the next group header is expected right
            // away.
            if (c.Remaining() < 34) return;
            c.Swap16();
            c.Skip(32);
        }
    }
}

void SwapNameNumberTable(std::span<uint8_t> data, int32_t direction) {
    if (data.size() < 2) return;
    SwapCursor c(data, direction);
    int32_t count = 0;
    c.Swap16(&count);
    // The count must explain the size exactly: 3 entries need 2 + 3 * 34 = 104 bytes. Otherwise
    // the entries are left alone, though the count itself has already been swapped. The 64-bit
    // product cannot overflow, and a negative count never matches.
    if (int64_t(count) * 34 != int64_t(data.size()) - 2) return;
    for (int32_t i = 0; i < count; ++i) {
        c.Skip(32);
        c.Swap16();
    }
}

// Runs and styles of a styled text; *styleCount gets the style count.
void SwapTextStyleRecord(SwapCursor& c, int32_t* styleCount) {
    int32_t runs = 0;
    if (!c.Swap16(&runs) || !c.Swap16(styleCount)) return;
    for (int i = 0; i < 4 && c.Ok(); ++i) c.Swap32();
    // A negative count would turn into a huge size in the cast below, so it is refused here.
    if (runs < 0) {
        c.Fail();
        return;
    }
    // Two 16-bit values per run: 5 runs take 20 bytes.
    c.Swap16s(size_t(runs) * 2);
}

// Each style takes 18 bytes: four 16-bit values, two bytes that keep their order, and four more
// 16-bit values. The count comes from the style record read earlier, not from the table itself.
void SwapStyleTable(SwapCursor& c, int32_t count) {
    for (int32_t i = 0; i < count && c.Ok(); ++i)
        if (c.Swap16s(4) && c.Skip(2)) c.Swap16s(4);
}

// A length field followed by its block; the block's own walk stays within it.
bool BlockLength(SwapCursor& c, int32_t* length) {
    if (!c.Swap32(length)) return false;
    // The callers cut a span of this length from the rest, so a negative or too large value has to
    // be refused before that.
    if (*length < 0 || size_t(*length) > c.Remaining()) return c.Fail();
    return true;
}

// Leading 32-bit code; the list variant is marked by 'H' or 'O' as the code's
// first character (its most significant byte), read the same in both
// directions.
void SwapHelpResource(std::span<uint8_t> data, int32_t direction) {
    if (data.empty()) return;
    SwapCursor c(data, direction);
    if (!c.Swap32()) return;
    // The code has already been swapped at this point. Towards machine order a stored 'H' moved
    // from byte 0 to byte 3; towards stored order it moved from byte 3 to byte 0.
    uint8_t marker = direction == kToMachineOrder ? data[3] : data[0];
    if (marker == 'H' || marker == 'O') {
        int32_t count = 0;
        if (!c.Swap32() || !c.Swap32() || !c.Swap16(&count)) return;
        // Each list entry has 20 bytes, one 32-bit value and eight 16-bit ones. A single 32-bit
        // value closes the list after the last entry.
        for (int32_t i = 0; i < count && c.Ok(); ++i)
            if (c.Swap32()) c.Swap16s(8);
        if (c.Ok()) c.Swap32();
        return;
    }
    // A resource that holds nothing but the code is complete.
    if (c.Remaining() == 0) return;
    int32_t textLength = 0, styleLength = 0, tableLength = 0, styles = 0;
    if (!BlockLength(c, &textLength) || !c.SkipEven(size_t(textLength))) return;
    if (!BlockLength(c, &styleLength)) return;
    {
        // The block gets a cursor of its own, so a wrong run count cannot carry the walk into the
        // table that follows. The outer cursor then moves by the stated length, however much of
        // the block was walked.
        SwapCursor record(c.Rest().first(size_t(styleLength)), direction);
        SwapTextStyleRecord(record, &styles);
        if (!record.Ok() || !c.SkipEven(size_t(styleLength))) return;
    }
    if (!BlockLength(c, &tableLength)) return;
    SwapCursor table(c.Rest().first(size_t(tableLength)), direction);
    // Uses the style count found in the block before, which is why the two blocks must be walked
    // in this order.
    SwapStyleTable(table, styles);
    if (table.Ok()) c.SkipEven(size_t(tableLength));
}

// Declared ahead because SwapFormObject and the list walk call each other for nested lists.
bool SwapFormObjectList(SwapCursor& c, int32_t depth);

// Walks the variable end of kinds 1 and 9. A first word of 0xFFFE announces two extra 16-bit
// values before the options word; the cast makes the constant -2, to match a sign-extended 16-bit
// read. An options word of 0 ends the tail, and any other value is followed by a 68-byte record
// and a string.
bool OptionTail(SwapCursor& c) {
    int32_t marker = 0, options = 0;
    if (!c.Swap16(&marker)) return false;
    if (marker == int16_t(0xFFFE) && !c.Swap16s(2)) return false;
    if (!c.Swap16(&options)) return false;
    if (options == 0) return true;
    return RecordByTemplate(c, kTemplateObjectOptions, 68) && c.SkipPaddedString();
}

// Converts the body of one object, whose kind byte the list walk has already passed. Each case
// must move the cursor exactly to the next object, because the lists carry no object sizes and one
// wrong step would misread everything after it.
bool SwapFormObject(SwapCursor& c, uint8_t kind, int32_t depth) {
    int32_t length = 0;
    switch (kind) {
        case 1: return RecordByTemplate(c, kTemplateObjectText, 28) && c.SkipPaddedString() && OptionTail(c);
        case 2:
        case 3:
        case 4:
        case 6: return RecordByTemplate(c, kTemplateObjectPlain, 34);
        case 5:
        case 20:
            if (!RecordByTemplate(c, kTemplateObjectBlock, 28) || !c.Swap16(&length)) return false;
            if (length < 0) return c.Fail();
            return c.SkipEven(size_t(length));
        case 9: {
            if (!c.Need(42)) return false;
            const uint8_t* d = c.Here();
            // These two bytes are examined before the template runs over the same 42 bytes. For 5
            // followed by 1 or 7, the four bytes at offset 10 are first swapped as one 32-bit
            // value through a separate cursor, so the main one stays at the start of the record.
            if (d[8] == 5 && (d[9] == 1 || d[9] == 7)) {
                SwapCursor value(c.Rest().subspan(10, 4), c.Direction());
                value.Swap32();
            }
            return RecordByTemplate(c, kTemplateObjectField, 42) && c.SkipPaddedString() && OptionTail(c);
        }
        case 10: {
            if (!c.Swap16s(4) || !c.Swap32(&length)) return false;
            if (length < 0 || size_t(length) > c.Remaining()) return c.Fail();
            // Only the first ten bytes of the embedded picture are swapped, as for a PICT
            // resource. A shorter picture is swapped as far as whole units go: 7 bytes give three
            // units.
            SwapCursor picture(c.Rest().first(size_t(length < 10 ? length : 10)), c.Direction());
            picture.Swap16s(picture.Remaining() / 2);
            return c.SkipEven(size_t(length));
        }
        case 11: return RecordByTemplate(c, kTemplateObjectPicture, 48);
        case 18:
            if (!c.Swap16s(4)) return false;
            // Top-level lists have depth 0. An object at depth 31 may still open a list at depth
            // 32, but one inside that list is refused.
            if (depth >= kMaxObjectListDepth) return c.Fail();
            return SwapFormObjectList(c, depth + 1);
        case 19: return RecordByTemplate(c, kTemplateObjectGroup, 38);
        // Not reached from the list walk, as EndsObjectList filters out every kind without a case
        // above.
        default: return false;
    }
}

// Besides 0 and values above 20, the unassigned kinds 7, 8 and 12 to 17 also end a list instead of
// failing it.
bool EndsObjectList(uint8_t kind) {
    return kind < 1 || kind > 20 || kind == 7 || kind == 8 || (kind >= 12 && kind <= 17);
}

// One object list at the cursor; false on failure.
bool SwapFormObjectList(SwapCursor& c, int32_t depth) {
    while (c.Need(2)) {
        uint8_t kind = *c.Here();
        // Every object starts with two bytes, of which the first is the kind; neither is swapped.
        // The end mark is consumed too, so the next list begins right at the cursor. Data that
        // runs out before an end mark makes the walk fail.
        c.Skip(2);
        if (EndsObjectList(kind)) return true;
        if (!SwapFormObject(c, kind, depth)) return c.Fail();
    }
    return false;
}

}  // namespace

// Keeps only the pointer, and null removes the interface again.
void InstallByteSwapTemplateInterface(const ByteSwapTemplateInterface* templates) { gTemplates = templates; }
const ByteSwapTemplateInterface* GetByteSwapTemplateInterface() { return gTemplates; }

bool SwapByTemplate(int32_t number, std::span<uint8_t> data, int32_t form, int32_t* used) {
    int32_t covered = 0;
    // A missing interface or function counts as the result kTemplateMissing, so it takes the same
    // path as a conversion that fails.
    int16_t result =
        gTemplates && gTemplates->convert ? gTemplates->convert(number, data, form, &covered) : kTemplateMissing;
    // Written on failure as well, so the caller has to test the return value before relying on the
    // amount.
    if (used) *used = covered;
    if (result == 0) return true;
    gSwapFailed = 1;
    return false;
}
void InstallShellResourceConverter(ShellResourceConverter converter) { gShellConverter = converter; }
const std::string& PasswordScrambleKey() { return gPasswordScrambleKey; }
// Copies the characters, so the view may end after the call. PasswordScrambleKey returns a
// reference to this same string, and its holders see the new key.
void SetPasswordScrambleKey(std::string_view key) { gPasswordScrambleKey = key; }

void SwapOldFormResource(int32_t direction, std::span<uint8_t> data) {
    if (data.size() >= 4) {
        std::string head(reinterpret_cast<const char*>(data.data()), 4);
        // Data that starts with this mark in either byte order is left untouched.
        if (head == "FORM" || head == "MROF") return;
    }
    SwapCursor c(data, direction);
    if (!c.Need(2)) return;
    // With both bytes equal, the word reads the same in either order, and converting it again
    // changes nothing.
    data[1] = data[0];
    c.Skip(2);
    int32_t lists = 0;
    if (!c.Swap16(&lists)) return;
    for (int32_t i = 0; i < lists; ++i)
        if (!SwapFormObjectList(c, 0)) return;
}

// Tells two layouts apart by size. The large one has 376 bytes per sheet: 32 + 2 + 2 + 5 * 68,
// with its own record count; the small one has 238: 32 + 2 + 3 * 68. The 68-byte records are
// stepped over unchanged, and data that fits neither size keeps its sheets unconverted.
void SwapStyleSheets(int32_t direction, std::span<uint8_t> data) {
    if (data.size() < 4) return;
    SwapCursor c(data, direction);
    int32_t count = 0;
    c.Swap16(&count);
    c.Swap16();
    const size_t rest = data.size() - 4;
    const bool fits376 = rest % 376 == 0, fits238 = rest % 238 == 0;
    bool allFive = true;
    for (int32_t i = 0; i < count && allFive; ++i) {
        // Offset of the record count if the sheets were large: 4 bytes of header, i sheets of 376
        // bytes, then 34 bytes into the sheet. For i = 1 that is 414.
        size_t at = 4 + size_t(i) * 376 + 34;
        if (at + 2 > data.size()) {
            allFive = false;
            break;
        }
        uint16_t raw = mac::LoadLE16(&data[at]);
        // The sheets have not been converted yet, so the raw value is still in stored order when
        // the direction is towards the machine and has to be swapped for the comparison.
        allFive = int16_t(direction == kToMachineOrder ? mac::SwapU16(raw) : raw) == 5;
    }
    // Both sizes can fit at once, for instance 44744 bytes are 119 large or 188 small sheets. Only
    // then do the record counts decide, and all of them must be 5 for the large layout.
    bool large = fits376 && (!fits238 || allFive);
    if (!large && !fits238) return;
    for (int32_t i = 0; i < count && c.Ok(); ++i) {
        int32_t records = 3;
        if (!c.Skip(32) || !c.Swap16()) return;
        if (large && !c.Swap16(&records)) return;
        if (records < 0) {
            c.Fail();
            return;
        }
        c.Skip(size_t(records) * 68);
    }
}

namespace {

// The scramble is obfuscation only: anyone with the program can undo it.
// Passwords themselves are protected by the security manager's hashes.
void ScrambleWithKey(std::span<uint8_t> data, std::string_view key) {
    if (key.empty()) return;
    // The key repeats over the data, and a second pass with the same key restores the bytes, so
    // one function serves both ways.
    for (size_t i = 0; i < data.size(); ++i) data[i] ^= uint8_t(key[i % key.size()]);
}

bool SwapGroupRecord(SwapCursor& c) {
    if (c.Remaining() < 38) return false;
    const uint8_t* p = c.Here();
    // The member count is stored twice, at offsets 0 and 34. Both copies are still in the same
    // byte order here, so they can be compared raw; after the swap below they would differ.
    if (mac::LoadLE16(p) != mac::LoadLE16(p + 34)) return false;
    int32_t members = 0;
    c.Swap16(&members);
    // The cursor is past the first count, so 36 fixed bytes and 2 per member must remain: a group
    // of 3 members takes 2 + 36 + 6 = 44 bytes.
    if (members < 0 || 36 + 2 * size_t(members) > c.Remaining()) return false;
    int32_t used = 0;
    // The template gets the whole rest because the record's length varies, and the amount it
    // reports as used leads to the next group.
    if (!SwapByTemplate(kTemplateGroup, c.Rest(), c.Direction(), &used)) return false;
    return c.Skip(size_t(used));
}

void SwapPasswordRecords(std::span<uint8_t> data, int32_t direction) {
    SwapCursor c(data, direction);
    int32_t users = 0, groups = 0;
    int32_t userTemplate = kTemplateOldUser;
    size_t userSize = kOldUserSize;
    // Both bytes of the mark are equal, so it is recognised in either order without a swap. It
    // selects the 112-byte user records; without it they have 96 bytes. The read relies on the
    // caller's check for at least 6 bytes, which also covers the mark and both counts.
    if (mac::LoadLE16(data.data()) == 0xA0A0) {
        c.Skip(2);
        userTemplate = kTemplateUser;
        userSize = kUserSize;
    }
    c.Swap16(&users);
    c.Swap16(&groups);
    for (int32_t i = 0; i < users && c.Remaining() >= userSize; ++i)
        if (!RecordByTemplate(c, userTemplate, userSize)) return;
    for (int32_t i = 0; i < groups; ++i)
        if (!SwapGroupRecord(c)) break;
    // The records must fill the data exactly. A group walk that stopped early or a count that is
    // too small shows up here as leftover bytes.
    if (c.Remaining() != 0) gSwapFailed = 1;
}

void SwapPasswordResource(std::span<uint8_t> data, int32_t direction, bool scramble) {
    if (data.size() < 6) return;
    // A copy, so that both passes use the same key even if it is replaced in between.
    const std::string key = gPasswordScrambleKey;
    // The counts and marks can only be read in plain form, so the scramble comes off before the
    // walk and goes back on after it, whether or not the walk succeeded.
    if (scramble) ScrambleWithKey(data, key);
    SwapPasswordRecords(data, direction);
    if (scramble) ScrambleWithKey(data, key);
}

void ApplyRule(const TypeRule& row, std::span<uint8_t> data, int32_t direction) {
    const int32_t form = direction;
    switch (row.rule) {
        case Rule::kNothing: return;
        case Rule::kFirst32: SwapFields(data, direction, "4"); return;
        case Rule::kAll16: SwapUnits16(data); return;
        case Rule::kAll32: SwapUnits32(data); return;
        case Rule::kFirst10As16: SwapFields(data, direction, "22222"); return;
        case Rule::kCdq7: SwapFields(data, direction, "4424"); return;
        case Rule::kTemplate: SwapByTemplate(row.argument, data, form); return;
        case Rule::kStructure:
            if (data.size() >= 10) SwapByTemplate(kTemplateStructure, data, form);
            return;
        case Rule::kPerEntry16:
            // Only whole entries are converted: 100 bytes hold two of 44, and the last 12 stay as
            // they are. The first entry that fails ends the loop, leaving the earlier ones
            // converted.
            for (size_t at = 0; at + kMethodEntrySize <= data.size(); at += kMethodEntrySize)
                if (!SwapByTemplate(kTemplateMethodEntry, data.subspan(at, kMethodEntrySize), kToMachineOrder)) return;
            return;
        case Rule::kPerEntry17:
            for (size_t at = 0; at + kListHelpEntrySize <= data.size(); at += kListHelpEntrySize)
                if (!SwapByTemplate(kTemplateListHelp, data.subspan(at, kListHelpEntrySize), kToMachineOrder)) return;
            return;
        case Rule::kHelp: SwapHelpResource(data, direction); return;
        case Rule::kOldForm: SwapOldFormResource(direction, data); return;
        case Rule::kNumberedNames: SwapNumberedNameList(data, direction); return;
        case Rule::kNameGroups: SwapNameGroups(data, direction); return;
        case Rule::kPasswords: SwapPasswordResource(data, direction, true); return;
        case Rule::kNameNumbers: SwapNameNumberTable(data, direction); return;
        case Rule::kPlpr: SwapPlprRecord(data, direction); return;
        case Rule::kPiwz: SwapPiwzRecord(data, direction); return;
        case Rule::kColorTable: SwapColorTable(data, direction); return;
        case Rule::kStyleSheets: SwapStyleSheets(direction, data); return;
        case Rule::kShell:
            if (gShellConverter)
                gShellConverter(direction, row.type, data);
            else
                gSwapFailed = 1;
            return;
        case Rule::kMethods: SwapMethodLines(direction, data); return;
    }
}

// Types outside the table, by the pattern of their code.
bool ApplyFallback(uint32_t type, std::span<uint8_t> data, int32_t direction) {
    const char first = char(type >> 24), second = char(type >> 16);
    // Tested before the switch, so any code that starts with "QT" is taken whatever its size.
    if (first == 'Q' && second == 'T') {
        SwapQTRecord(data, direction);
        return true;
    }
    switch (first) {
        // Recognised but left unchanged: true here means that there is nothing to convert.
        case 'F': return second == 'i';
        case 'f':
            // The size is part of the pattern. An 'f' type of another length counts as unknown,
            // while a template failure at the right length still returns true and shows only in
            // gSwapFailed.
            if (data.size() != kFormatFSize) return false;
            SwapByTemplate(kTemplateFormatF, data, direction);
            return true;
        case 'l':
            if (data.size() != 14) return false;
            SwapUnits16(data);
            return true;
        case 'm':
        case 'x':
            if (data.size() != 8) return false;
            SwapUnits16(data);
            return true;
        default: return false;
    }
}

bool Dispatch(bool swapNeeded, uint32_t type, std::span<uint8_t> data, int32_t direction) {
    // Cleared even when no swap is needed, so that the flag of an earlier resource is not taken
    // for this one.
    gSwapFailed = 0;
    if (!swapNeeded) return true;
    if (const TypeRule* row = FindRule(type)) {
        ApplyRule(*row, data, direction);
        return true;
    }
    return ApplyFallback(type, data, direction);
}

}  // namespace

bool SwapResourceToNative(bool swapNeeded, uint32_t type, std::span<uint8_t> data) {
    return Dispatch(swapNeeded, type, data, kToMachineOrder);
}

bool SwapResourceToStored(bool swapNeeded, uint32_t type, std::span<uint8_t> data) {
    return Dispatch(swapNeeded, type, data, kToStoredOrder);
}

// Always swaps and ignores the second parameter. Any direction other than kToMachineOrder is
// treated as kToStoredOrder, so the walks only ever see these two values.
bool ConvertResourceByteOrder(uint32_t type, int16_t, std::span<uint8_t> data, int32_t direction) {
    return Dispatch(true, type, data, direction == kToMachineOrder ? kToMachineOrder : kToStoredOrder);
}
