// The shell's converted resource types, in list order, and their layouts.
#include "server/ResourceByteOrderByType.h"

#include <algorithm>
#include <cstring>

#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Resources.h"
#include "server/EngineResourceSwap.h"
#include "toolbox/resources/ResourceConversion.h"

namespace shell {

namespace {

// Converts resource data in place between the stored byte order and the machine's, choosing the
// walk by resource type. A request enters through ConvertShellResource or SwapResourceByType,
// passes SwapResourceData, which looks up the type's layout row, and ends in SwapByLayout, which
// walks the bytes itself or hands them to another converter. A listed type without a row counts as
// handled and keeps its bytes; ConvertShellResource passes unlisted types to ConvertResourceData.
// The calls share gResourceConversionFlag, cleared at the start of each SwapResourceData and set
// when a walk asks for a value beyond the end of the data.
constexpr uint32_t C(const char (&code)[5]) { return mac::FourCharCode(code); }
// Written as a number because C takes a literal of four characters. The type list and the layout
// table both use this constant, so the two entries stay equal.
constexpr uint32_t kUnnamedCode = 0x8B5896BFu;  // a code outside the printable set

// The order is the layer's index of each type: it never changes.
constexpr std::array<uint32_t, kConvertedResourceTypeCount> kListedTypes = {
    C("Micn"), C("Byte"),    C("TEST"), C("LANG"), C("FOQ7"), C("CCQ7"), C("ICN*"), C("CODE"), C("CUST"), C("INTQ"),
    C("TRIC"), C("TRI2"),    C("TRI#"), C("Q7TR"), C("TR2#"), C("UPdt"), C("INQ7"), C("COM#"), C("QRec"), C("Cach"),
    C("SYNT"), C("QSTK"),    C("COL#"), C("FON#"), C("THM#"), C("ISO "), C("w2mT"), C("ExtW"), C("WEDD"), C("QBNX"),
    C("BBOX"), C("itl1"),    C("Q7TY"), C("Q7Q7"), C("nCom"), C("RCTX"), C("TLIC"), C("Swap"), C("Look"), C("snd "),
    C("xxxx"), kUnnamedCode, C("CALC"), C("CLAC"), C("Styl"), C("STyl"), C("Stl#"), C("Q7K#"), C("HEQ7"), C("ENQ7"),
    C("STIP"), C("WNDX"),    C("StyS"), C("TAB#"), C("SCD#"), C("FGps"), C("FGls"), C("FGpp"), C("FGlp"), C("FGdl"),
    C("FGS#"), C("FGb#"),    C("FGa#"), C("FSt#"), C("ccq7"), C("vers"), C("TFLT"), C("SPC#"), C("SP2#"), C("Q7TE"),
    C("Q7te"), C("Q7EX"),    C("Q7PX"), C("QBND"), C("QBNX"), C("CFLT"), C("FLT2"), C("FLTR"), C("FLTX"), C("Oblk"),
    C("C_PR"), C("C_Pm"),    C("C_mn"), C("@FNT"), C("APRM"), C("EPRM"), C("MMBR"), C("MITM"), C("xPRM"), C("WNDD"),
    C("PREF"), C("EMap"),    C("#GRP"), C("#MOD"), C("#GMO"), C("moQ7"), C("Comm"), C("cdQ7"), C("NUM#"), C("Tmpl"),
    C("CHR#"), C("MSTL"),    C("DPRF"), C("dLST"), C("xMAP"), C("EtiQ"), C("mem!"), C("offs"), C("tim!"), C("expl"),
    C("Html"), C("TBar"),    C("TXT#"), C("WQCA"), C("WQTA"), C("uset"), C("char"), C("lowr"), C("uppr"), C("sort"),
    C("diac"), C("uprn"),    C("lwrn"), C("upra"), C("lwra"), C("uwin"), C("winu"), C("umac"), C("macu"), C("TIPS"),
    C("FPUT"), C("FGET"),    C("FMAP"), C("XPRF"), C("BLFI"), C("XCAT"), C("XCOM"), C("XKEY"), C("DOCK"), C("XDOK"),
    C("XBAR"), C("XMBA"),    C("XMBU"), C("XKLI"), C("XTXT"), C("XBUT"), C("XEDT"), C("XDRP"), C("XMNU"), C("XICO"),
    C("XCCH"), C("XCHK"),    C("XRAD"), C("XDLN"), C("XDLC"), C("XDRE"), C("XTH#"), C("XTHM"), C("XPRO"), C("bprf"),
    C("x001"), C("Q7T5"),    C("PRLA"), C("fnum"), C("fsiz"), C("TOOL"), C("MBQ7"), C("MMQ7"), C("Q7SH"), C("VEQ7"),
    C("euro"), C("VND*"),    C("PDM*"), C("BROM"), C("RegR"), C("RegI"), C("RegS"), C("RegF"), C("RegA"), C("erka"),
    C("erko"), C("SCSS"),    C("Stlx"), C("MeP#"), C("MENQ"), C("DOCH"), C("XTDE"), C("BLDA"), C("MEGA"), C("GRAM"),
    C("LPME"), C("MEPL"),    C("PSQ7"), C("LiHe"), C("CERT"), C("PKEY"), C("KOpt"), C("WFSH"), C("PRPG"), C("ZRNT"),
    C("DICS"), C("SHDT"),    C("KEYS"), C("DLKy"), C("Xsyn"), C("XTV#"), C("FOpt"), C("XDOM"), C("TPQ7"), C("PFPG"),
    C("EnCm"), C("ope#"),    C("FSF#"), C("TBa2"), C("BKBK"), C("BKDP"), C("BKSP"), C("fnam"), C("RTXQ"), C("BKBP"),
    C("ndel"),
};

// Lays the codes out low byte first, four bytes each: a code of 0x01020304 gives 04 03 02 01. The
// array is one byte longer than the codes need, and that byte keeps the zero of its
// initialization.
constexpr std::array<uint8_t, kConvertedResourceListBytes + 1> MakeListBytes() {
    std::array<uint8_t, kConvertedResourceListBytes + 1> bytes{};
    for (size_t i = 0; i < kListedTypes.size(); ++i)
        for (size_t b = 0; b < 4; ++b) bytes[4 * i + b] = uint8_t(kListedTypes[i] >> (8 * b));
    return bytes;
}
constexpr auto kListBytes = MakeListBytes();
// 221 types of 4 bytes make 884, plus the closing zero. A change in the number of types stops the
// build here.
static_assert(kListBytes.size() == 885 && kListBytes[884] == 0);

// Each value selects one case of SwapByLayout. The layouts before kRecordKind are walked in this
// file; from kRecordKind on the data goes to converters declared elsewhere.
enum class Layout : uint8_t {
    kNothing,
    kAll16,
    kAll32,
    kFields,  // fixed 16- and 32-bit fields
    kCustom,
    kCalcTable,
    kExtensionTable,
    kEuro,
    kBindings,
    kMenuItem,
    kMenuBar,
    kRegistrationSet,
    kWebQueries,
    kRecordKind,
    kToolboxTypes,
    kMethodResource,
    kOldForm,
    kStyleList,
    kMethodList,
};

// A fixed field: its offset and width (2 or 4).
struct Field {
    // Counted in bytes from the start of the resource.
    uint16_t offset;
    // SwapFields tests only for 4 and treats any other width as a 16-bit value.
    uint8_t width;
};

// These arrays have to live as long as the program, because the rows of kLayouts hold spans that
// point into them.
constexpr Field kFirst16[] = {{0, 2}};
constexpr Field kFirst32[] = {{0, 4}};
constexpr Field kAt32[] = {{32, 2}};
// The first 32 bytes of such a resource stay as they are.
constexpr Field kStyleFields[] = {{32, 2}, {34, 2}};
constexpr Field kVersionFields[] = {{0, 2}, {2, 2}, {4, 2}};
constexpr Field kPairFields[] = {{0, 2}, {2, 2}};
constexpr Field kMstlFields[] = {{0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 2}, {10, 2}};
constexpr Field kLabelFields[] = {{0, 2}, {2, 2}, {4, 2}, {6, 2}, {8, 2}, {10, 2}, {12, 2}, {14, 2}};
constexpr Field kToolFields[] = {{0, 2}, {2, 4}, {6, 4}, {10, 4}, {14, 4}, {18, 4}, {22, 4}};
// The last value is a 32-bit one at offset 10, not a multiple of 4, so the fields cannot be run
// through as an array of longs.
constexpr Field kCdq7Fields[] = {{0, 4}, {4, 4}, {8, 2}, {10, 4}};
// The fields cover bytes 0 to 41 without a gap, with 32-bit values at 6 and 16. Whatever follows
// byte 41 is left alone.
constexpr Field kSoundFields[] = {{0, 2},  {2, 2},  {4, 2},  {6, 4},  {10, 2}, {12, 2}, {14, 2},
                                  {16, 4}, {20, 2}, {22, 2}, {24, 2}, {26, 2}, {28, 2}, {30, 2},
                                  {32, 2}, {34, 2}, {36, 2}, {38, 2}, {40, 2}};

// fields is filled for Layout::kFields only and does not own what it points to.
struct TypeLayout {
    uint32_t type;
    Layout layout;
    std::span<const Field> fields;
};

constexpr TypeLayout L(const char (&code)[5], Layout layout) { return {C(code), layout, {}}; }
template <size_t N>
constexpr TypeLayout F(const char (&code)[5], const Field (&fields)[N]) {
    // The array's length N is deduced and travels in the span, so a field list can grow without a
    // count to keep in step.
    return {C(code), Layout::kFields, fields};
}

// Every listed type that is not left as it is.
constexpr auto kLayouts = std::to_array<TypeLayout>({
    L("Micn", Layout::kAll16),
    L("LANG", Layout::kAll16),
    L("INTQ", Layout::kAll16),
    L("Q7TR", Layout::kAll16),
    L("INQ7", Layout::kAll16),
    L("QRec", Layout::kAll16),
    L("COL#", Layout::kAll16),
    L("nCom", Layout::kAll16),
    {kUnnamedCode, Layout::kAll16, {}},
    L("WNDX", Layout::kAll16),
    L("C_PR", Layout::kAll16),
    L("C_Pm", Layout::kAll16),
    L("@FNT", Layout::kAll16),
    L("APRM", Layout::kAll16),
    L("EPRM", Layout::kAll16),
    L("WNDD", Layout::kAll16),
    L("EMap", Layout::kAll16),
    L("#GRP", Layout::kAll16),
    L("#MOD", Layout::kAll16),
    L("#GMO", Layout::kAll16),
    L("expl", Layout::kAll16),
    L("x001", Layout::kAll16),
    L("MBQ7", Layout::kAll16),
    L("RegA", Layout::kAll16),
    L("ZRNT", Layout::kAll16),
    L("DICS", Layout::kAll16),
    L("SHDT", Layout::kAll16),
    L("KEYS", Layout::kAll16),
    L("EnCm", Layout::kAll16),
    L("TRI2", Layout::kAll16),
    L("TR2#", Layout::kAll16),
    L("ndel", Layout::kAll16),
    L("Cach", Layout::kAll32),
    L("Q7TY", Layout::kAll32),
    L("Q7Q7", Layout::kAll32),
    L("mem!", Layout::kAll32),
    L("offs", Layout::kAll32),
    L("tim!", Layout::kAll32),
    L("TBar", Layout::kAll32),
    L("TBa2", Layout::kAll32),
    L("Xsyn", Layout::kAll32),
    L("XTV#", Layout::kAll32),
    L("RTXQ", Layout::kAll32),
    L("RegR", Layout::kAll32),
    L("RegI", Layout::kAll32),
    L("RegF", Layout::kAll32),
    F("THM#", kFirst16),
    F("CHR#", kFirst16),
    F("TXT#", kFirst16),
    F("Q7K#", kFirst16),
    F("PFPG", kFirst16),
    F("FLTR", kFirst16),
    F("FLTX", kFirst16),
    F("FLT2", kFirst16),
    F("QSTK", kFirst32),
    F("Q7SH", kFirst32),
    F("fnum", kFirst32),
    F("fsiz", kFirst32),
    F("STyl", kAt32),
    F("MMQ7", kAt32),
    F("Styl", kStyleFields),
    F("vers", kVersionFields),
    F("PREF", kVersionFields),
    F("VEQ7", kPairFields),
    F("MSTL", kMstlFields),
    F("EtiQ", kLabelFields),
    F("TOOL", kToolFields),
    F("cdQ7", kCdq7Fields),
    F("snd ", kSoundFields),
    L("CUST", Layout::kCustom),
    L("WQCA", Layout::kCalcTable),
    L("WQTA", Layout::kWebQueries),
    L("ExtW", Layout::kExtensionTable),
    L("euro", Layout::kEuro),
    L("QBNX", Layout::kBindings),
    L("QBND", Layout::kBindings),
    L("MITM", Layout::kMenuItem),
    L("MMBR", Layout::kMenuBar),
    L("RegS", Layout::kRegistrationSet),
    L("SYNT", Layout::kRecordKind),
    L("CLAC", Layout::kRecordKind),
    L("CALC", Layout::kRecordKind),
    L("ENQ7", Layout::kRecordKind),
    L("StyS", Layout::kRecordKind),
    L("TAB#", Layout::kRecordKind),
    L("SCD#", Layout::kRecordKind),
    L("FGps", Layout::kRecordKind),
    L("FGls", Layout::kRecordKind),
    L("FGpp", Layout::kRecordKind),
    L("FGlp", Layout::kRecordKind),
    L("FGdl", Layout::kRecordKind),
    L("FGS#", Layout::kRecordKind),
    L("FGb#", Layout::kRecordKind),
    L("FGa#", Layout::kRecordKind),
    L("MENQ", Layout::kRecordKind),
    L("uset", Layout::kToolboxTypes),
    L("char", Layout::kToolboxTypes),
    L("lowr", Layout::kToolboxTypes),
    L("uppr", Layout::kToolboxTypes),
    L("sort", Layout::kToolboxTypes),
    L("diac", Layout::kToolboxTypes),
    L("uprn", Layout::kToolboxTypes),
    L("lwrn", Layout::kToolboxTypes),
    L("upra", Layout::kToolboxTypes),
    L("lwra", Layout::kToolboxTypes),
    L("uwin", Layout::kToolboxTypes),
    L("winu", Layout::kToolboxTypes),
    L("umac", Layout::kToolboxTypes),
    L("macu", Layout::kToolboxTypes),
    L("TIPS", Layout::kToolboxTypes),
    L("FPUT", Layout::kToolboxTypes),
    L("FGET", Layout::kToolboxTypes),
    L("FMAP", Layout::kToolboxTypes),
    L("XPRF", Layout::kToolboxTypes),
    L("BLFI", Layout::kToolboxTypes),
    L("XCAT", Layout::kToolboxTypes),
    L("XCOM", Layout::kToolboxTypes),
    L("XKEY", Layout::kToolboxTypes),
    L("DOCK", Layout::kToolboxTypes),
    L("XDOK", Layout::kToolboxTypes),
    L("XBAR", Layout::kToolboxTypes),
    L("XMBA", Layout::kToolboxTypes),
    L("XMBU", Layout::kToolboxTypes),
    L("XKLI", Layout::kToolboxTypes),
    L("XTXT", Layout::kToolboxTypes),
    L("XBUT", Layout::kToolboxTypes),
    L("XEDT", Layout::kToolboxTypes),
    L("XDRP", Layout::kToolboxTypes),
    L("XMNU", Layout::kToolboxTypes),
    L("XICO", Layout::kToolboxTypes),
    L("XCCH", Layout::kToolboxTypes),
    L("XCHK", Layout::kToolboxTypes),
    L("XRAD", Layout::kToolboxTypes),
    L("XDLN", Layout::kToolboxTypes),
    L("XDLC", Layout::kToolboxTypes),
    L("XDRE", Layout::kToolboxTypes),
    L("XTH#", Layout::kToolboxTypes),
    L("XTHM", Layout::kToolboxTypes),
    L("XPRO", Layout::kToolboxTypes),
    L("CCQ7", Layout::kMethodResource),
    L("ccq7", Layout::kMethodResource),
    L("FOQ7", Layout::kOldForm),
    L("Stl#", Layout::kStyleList),
    L("Stlx", Layout::kStyleList),
    L("TPQ7", Layout::kMethodList),
});

// A linear search that returns the first match. Null is a normal answer: "FON#", for example, is a
// listed type without a row, and its data stays unchanged.
const TypeLayout* FindLayout(uint32_t type) {
    for (const TypeLayout& row : kLayouts)
        if (row.type == type) return &row;
    return nullptr;
}

// A walk over the data that converts whole values only and reads counts in
// this machine's order whichever way it converts.
class OrderWalk {
public:
    // Swapping is its own inverse, so toMachine changes no byte that is written. It only decides
    // which of the two values, before or after the swap, is returned as the machine's.
    OrderWalk(std::span<uint8_t> data, bool toMachine) : data_(data), toMachine_(toMachine) {}

    size_t Size() const { return data_.size(); }
    // Compares by subtraction so that a large offset cannot overflow the sum. In 100 bytes, a
    // 4-byte value at 98 fails because only 2 bytes are left.
    bool Holds(size_t at, size_t width) const { return at <= data_.size() && data_.size() - at >= width; }

    // Converts the 16-bit value at `at` when it lies inside; its value in
    // machine order, or -1 when it does not.
    int32_t Swap16(size_t at) {
        if (!Holds(at, 2)) return Short();
        uint8_t* p = data_.data() + at;
        // To machine order, the bytes 00 03 load as 768, are stored as 03 00, and 3 is returned.
        // The other way, 03 00 loads as 3, is stored as 00 03, and 3 is returned again, so a count
        // stays usable after its own conversion.
        const uint16_t before = mac::LoadLE16(p), after = mac::SwapU16(before);
        mac::StoreLE16(p, after);
        // The value is unsigned and widened: FF FF returns 65535, which leaves -1 free to mean
        // that nothing was there.
        return toMachine_ ? after : before;
    }
    // Works like Swap16, but returns 64 bits so that each 32-bit value stays distinct from the -1
    // for missing data.
    int64_t Swap32(size_t at) {
        if (!Holds(at, 4)) return Short();
        uint8_t* p = data_.data() + at;
        const uint32_t before = mac::LoadLE32(p), after = mac::SwapU32(before);
        mac::StoreLE32(p, after);
        return toMachine_ ? after : before;
    }
    void Swap64(size_t at) {
        // Unlike the 16- and 32-bit versions, this one passes over missing data without raising
        // the conversion flag.
        if (!Holds(at, 8)) return;
        uint8_t* p = data_.data() + at;
        uint64_t v;
        // Copied because the address need not be aligned for a 64-bit access.
        std::memcpy(&v, p, 8);
        v = mac::SwapU64(v);
        std::memcpy(p, &v, 8);
    }
    // Every whole 16-bit (32-bit) value of [from, to).
    void Run16(size_t from, size_t to) {
        to = std::min(to, data_.size());
        // The test keeps data shorter than from out of the unsigned subtraction, which would wrap
        // to a huge length. An odd byte at the end stays: from 288 to 301 there are 13 bytes, so 6
        // values are converted.
        if (from < to) mac::SwapU16Array(data_.data() + from, int32_t((to - from) / 2));
    }
    void Run32(size_t from, size_t to) {
        to = std::min(to, data_.size());
        if (from < to) mac::SwapU32Array(data_.data() + from, int32_t((to - from) / 4));
    }
    // The bytes a padded Pascal string at `at` takes, or 0 when it does not fit.
    size_t PaddedString(size_t at) const {
        if (!Holds(at, 1)) return 0;
        // Length byte and text, rounded up to an even size: a length of 3 takes 4 bytes, a length
        // of 4 takes 6. Even an empty string takes 2, so 0 is free to mean that it does not fit.
        const size_t taken = (size_t(data_[at]) + 2) & ~size_t(1);
        return Holds(at, taken) ? taken : 0;
    }

private:
    // The one place in this file that raises the flag. The walk's caller sees -1, which also ends
    // loops that use the value as a count.
    int32_t Short() {
        gResourceConversionFlag = 1;
        return -1;
    }

    std::span<uint8_t> data_;
    bool toMachine_;
};

void SwapFields(OrderWalk& w, std::span<const Field> fields) {
    for (const Field& f : fields) {
        // The test comes before the swap so that a resource too short for its later fields is
        // converted as far as it goes, without raising the flag.
        if (!w.Holds(f.offset, f.width)) continue;
        f.width == 4 ? w.Swap32(f.offset) : w.Swap16(f.offset);
    }
}

// A 16-bit count, then entries of one 32-bit and two 16-bit values.
void SwapBindings(OrderWalk& w) {
    const int32_t count = w.Swap16(0);
    // A missing count is -1 and runs no loop. A count larger than the data ends at the last whole
    // entry: a count of 3 in 20 bytes converts the entries at 2 and 10, since the one at 18 would
    // need 26 bytes.
    for (int32_t i = 0; i < count && w.Holds(2 + size_t(i) * 8, 8); ++i) {
        const size_t at = 2 + size_t(i) * 8;
        w.Swap32(at);
        w.Swap16(at + 4);
        w.Swap16(at + 6);
    }
}

void SwapWebQueries(OrderWalk& w) {
    constexpr size_t kCountAt = 358, kFirstRecord = 360, kRecordSize = 42;
    w.Swap16(354);
    w.Swap16(356);
    const int32_t count = w.Swap16(kCountAt);
    for (int32_t i = 0; i < count; ++i) {
        const size_t record = kFirstRecord + size_t(i) * kRecordSize;
        // A record cut short is left entirely unconverted, even if some of its four values would
        // still fit.
        if (!w.Holds(record, kRecordSize)) break;
        // Record 1 starts at 360 + 42 = 402, so its values are at 434, 436, 438 and 440. The other
        // bytes of the record stay as they are.
        for (size_t field = 32; field <= 38; field += 2) w.Swap16(record + field);
    }
}

void SwapExtensionTable(OrderWalk& w) {
    constexpr size_t kRecordSize = 40;
    // The number of records comes from the size, as the table carries no count that is read here.
    // In 100 bytes there are two records, whose first 32-bit values at 40 and 0 are converted; the
    // last 20 bytes stay.
    for (size_t records = w.Size() / kRecordSize; records > 0; --records) w.Swap32((records - 1) * kRecordSize);
}

// Two padded Pascal strings, 8 bytes kept, two 16-bit values, a count of
// 16-bit values.
void SwapMenuItem(OrderWalk& w) {
    size_t at = 0;
    for (int s = 0; s < 2; ++s) {
        const size_t taken = w.PaddedString(at);
        // Without both strings the position of the values is unknown, so the item is left without
        // any change.
        if (taken == 0) return;
        at += taken;
    }
    // With strings of length 4 and 0, which take 6 and 2 bytes, at is 8: the values are at 16 and
    // 18, the count at 20 and its entries from 22 on.
    w.Swap16(at + 8);
    w.Swap16(at + 10);
    const int32_t count = w.Swap16(at + 12);
    for (int32_t i = 0; i < count && w.Holds(at + 14 + 2 * size_t(i), 2); ++i) w.Swap16(at + 14 + 2 * size_t(i));
}

void SwapMenuBar(OrderWalk& w) {
    w.Swap16(0);
    const int32_t count = w.Swap16(2);
    // The entries vary in size, so each one's position is known only after the one before it has
    // been walked. An entry that does not fit therefore ends the whole walk.
    size_t at = 4;
    for (int32_t i = 0; i < count; ++i) {
        if (!w.Holds(at, 2)) return;
        w.Swap16(at);
        const size_t taken = w.PaddedString(at + 2);
        if (taken == 0) return;
        // For an entry at 4 with a name of length 3, the name starts at 6 and takes 4 bytes, so
        // the count is at 10 and its values begin at 12.
        at += 2 + taken;
        const int32_t values = w.Swap16(at);
        if (values < 0) return;
        at += 2;
        for (int32_t v = 0; v < values; ++v, at += 2)
            if (w.Swap16(at) < 0) return;
    }
}

// Has no bounds check; the caller must have shown that 4 bytes are there.
inline void Reverse32At(uint8_t* p) { mac::StoreLE32(p, mac::SwapU32(mac::LoadLE32(p))); }

// The header's 32-bit values, then the first three of each record the count
// names, as far as records start inside the data.
void SwapRegistrationSet(OrderWalk& w, std::span<uint8_t> data) {
    constexpr size_t kHeaderSize = 48, kCountAt = 40, kRecordSize = 268, kRecordValues = 12;
    // The count is converted first and on its own, and the two runs below leave out bytes 40 to
    // 43, because a second swap would undo the first. As a 64-bit number, a count above INT32_MAX
    // stays positive.
    const int64_t count = w.Holds(kCountAt, 4) ? w.Swap32(kCountAt) : 0;
    w.Run32(0, kCountAt);
    w.Run32(kCountAt + 4, kHeaderSize);
    if (count <= 0) return;
    const size_t size = data.size();
    // Records that hold their three values go without a check each.
    const size_t fit = size >= kHeaderSize + kRecordValues ? (size - kHeaderSize - kRecordValues) / kRecordSize + 1 : 0;
    const size_t whole = std::min(size_t(count), fit);
    uint8_t* record = data.data() + kHeaderSize;
    for (size_t i = 0; i < whole; ++i, record += kRecordSize) {
        Reverse32At(record);
        Reverse32At(record + 4);
        Reverse32At(record + 8);
    }
    // A last record cut short converts the values it still holds whole.
    const size_t at = kHeaderSize + whole * kRecordSize;
    // With 592 bytes and a count of 3, the loop above converts two records and the third starts at
    // 584. Its values at 584 and 588 are still whole and are converted here; the one at 592 is not
    // there.
    if (whole < size_t(count) && at < size)
        for (size_t v = 0; v < kRecordValues && w.Holds(at + v, 4); v += 4) w.Swap32(at + v);
}

void SwapByLayout(const TypeLayout& row, int32_t direction, std::span<uint8_t> data) {
    const bool toMachine = direction != 0;
    // The converters called below take different forms of the direction: a bool, 1 or 0, or this
    // engine constant. Each is derived from toMachine, so any nonzero direction means the same to
    // them.
    const int32_t engineDirection = toMachine ? kToMachineOrder : kToStoredOrder;
    OrderWalk w(data, toMachine);
    switch (row.layout) {
        case Layout::kNothing: return;
        case Layout::kAll16: w.Run16(0, data.size()); return;
        case Layout::kAll32: w.Run32(0, data.size()); return;
        case Layout::kFields: SwapFields(w, row.fields); return;
        case Layout::kCustom:
            // Bytes 40 to 47 hold two 32-bit values between runs of 16-bit ones. The runs clamp to
            // the size, so shorter data needs no test here.
            w.Run16(0, 40);
            w.Run32(40, 48);
            w.Run16(48, data.size());
            return;
        // The first 288 bytes stay as they are.
        case Layout::kCalcTable: w.Run16(288, data.size()); return;
        case Layout::kExtensionTable: SwapExtensionTable(w); return;
        case Layout::kEuro:
            // Whole 8-byte values only; a shorter rest at the end is left alone.
            for (size_t at = 0; at + 8 <= data.size(); at += 8) w.Swap64(at);
            return;
        case Layout::kBindings: SwapBindings(w); return;
        case Layout::kMenuItem: SwapMenuItem(w); return;
        case Layout::kMenuBar: SwapMenuBar(w); return;
        case Layout::kRegistrationSet: SwapRegistrationSet(w, data); return;
        case Layout::kWebQueries: SwapWebQueries(w); return;
        case Layout::kRecordKind: SwapEngineResourceByType(toMachine, row.type, data); return;
        case Layout::kToolboxTypes:
            ConvertResourceData(toMachine ? 1 : 0, row.type, uint32_t(data.size()), data.data());
            return;
        case Layout::kMethodResource:
        case Layout::kMethodList: ConvertResourceByteOrder(row.type, 0, data, engineDirection); return;
        case Layout::kOldForm: SwapOldFormResource(engineDirection, data); return;
        case Layout::kStyleList: SwapStyleSheets(engineDirection, data); return;
    }
}

}  // namespace

const std::array<uint32_t, kConvertedResourceTypeCount>& ConvertedResourceTypes() { return kListedTypes; }

// The span covers 885 bytes, the closing zero included, so its size is one more than four times
// the number of types.
std::span<const uint8_t> ConvertedResourceTypeList() { return kListBytes; }

// Gives the first position of a type, or -1 for one that is not listed. "QBNX" stands in the list
// at 29 and at 74, and the answer for it is 29; both positions convert alike, as the layout is
// found by type.
int32_t ConvertedResourceTypeIndex(uint32_t type) {
    const auto* found = std::find(kListedTypes.begin(), kListedTypes.end(), type);
    return found == kListedTypes.end() ? -1 : int32_t(found - kListedTypes.begin());
}

int32_t SwapResourceData(int32_t direction, uint32_t type, int32_t size, void* data) {
    // Cleared even when nothing is converted, so that the flag speaks of this call and not of an
    // earlier one.
    gResourceConversionFlag = 0;
    // A negative size has to stop here, as the cast to size_t would turn it into a huge length.
    if (size > 0 && data) {
        if (const TypeLayout* row = FindLayout(type))
            SwapByLayout(*row, direction, std::span<uint8_t>(static_cast<uint8_t*>(data), size_t(size)));
    }
    // The result is 1 whatever happened. Data that ended too early shows only in
    // gResourceConversionFlag, and the values converted up to that point stay converted.
    return 1;
}

int32_t SwapResourceByType(int32_t direction, int32_t typeIndex, int32_t size, void* data) {
    // An index outside the list gives 0 and touches neither the data nor the conversion flag.
    if (typeIndex < 0 || typeIndex >= kConvertedResourceTypeCount) return 0;
    return SwapResourceData(direction, kListedTypes[size_t(typeIndex)], size, data) & 0xFF;
}

bool ConvertShellResource(uint8_t fromOtherOrder, uint32_t type, uint32_t size, void* data) {
    // Only types outside the list go this way. A listed type without a layout does not come here:
    // it is reported as converted with its bytes unchanged.
    if (ConvertedResourceTypeIndex(type) < 0) return ConvertResourceData(fromOtherOrder, type, size, data);
    // Refused before the cast, since SwapResourceData takes a signed size and a larger value would
    // arrive negative and be skipped as if it had been converted.
    if (size > uint32_t(INT32_MAX)) return false;
    return (SwapResourceData(fromOtherOrder, type, int32_t(size), data) & 0xFF) == 1;
}

// Makes ConvertShellResource the default converter of the platform's resource code, so its
// signature has to keep matching what SetDefaultResourceConverter accepts.
void InstallShellResourceConversion() { mac::SetDefaultResourceConverter(ConvertShellResource); }

}  // namespace shell
