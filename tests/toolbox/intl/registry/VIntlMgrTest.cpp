// Tests of the language manager and its registry: collation with and without
// the wildcard, case tables and character sets, conversions, the registry's
// managers and converters, the table-lending requests and the font
// character sets.
#include "toolbox/intl/VIntlMgr.h"
#include "toolbox/intl/registry/VIntlRegistry.h"

#include <gtest/gtest.h>
#include <unicode/coll.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/toolbox/ObjectRegistry.h"
#include "toolbox/intl/ToolboxRequests.h"
#include "toolbox/strings/CSharedStringInternal.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/LangArrays.h"

using namespace std::string_literals;

namespace {

std::u16string U(const char16_t* s) { return s; }

class IntlMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        fHandles = mac::LiveHandleCount();
        fMgr = CreateIntlRegistry(1033);
        ASSERT_NE(fMgr, nullptr);
    }
    void TearDown() override {
        DisposeIntlRegistry();
        EXPECT_EQ(GetIntlRegistry(), nullptr);
        EXPECT_EQ(GetDefaultIntlMgr(), nullptr);
        EXPECT_EQ(mac::LiveHandleCount(), fHandles);
    }
    int32_t Compare(const std::u16string& a, const std::u16string& b, bool strict = false) {
        return fMgr->CompareUniStrings(reinterpret_cast<const uint16_t*>(a.data()), int32_t(a.size()),
                                       reinterpret_cast<const uint16_t*>(b.data()), int32_t(b.size()), strict);
    }
    int32_t fHandles = 0;
    VIntlMgr* fMgr = nullptr;
};

TEST_F(IntlMgrTest, ComparesWithAndWithoutTheWildcard) {
    const struct {
        std::u16string a, b;
        bool strict;
        int32_t expected;
    } cases[] = {
        {u"abc", u"ab@", false, 0},    // the wildcard matches the rest
        {u"abc", u"abd@", false, -1},  // c against d decides
        {u"ab", u"ab@", false, 0},     // the wildcard matches nothing too
        {u"ab", u"abc@", false, -1},   // a too short: no wildcard rule
        {u"x", u"@", false, 1},        // a lone wildcard compares as a character
        {u"", u"@", false, -1},        {u"abc", u"ABC", false, 0},   {u"a", u"b", false, -1},
        {u"a", u"B", true, 1},  // strict: the units themselves
        {u"A", u"a", true, -1},        {u"abc", u"abcd", false, -1}, {u"abd", u"abc", false, 1},
        {u"", u"", false, 0},          {u"[", u"a", false, 1},  // 91 against the weight 65
        {u"ab\0cd"s, u"ab", false, 0},                          // a NUL unit ends the text
    };
    for (const auto& c : cases)
        EXPECT_EQ(Compare(c.a, c.b, c.strict), c.expected)
            << std::string(c.a.begin(), c.a.end()) << " / " << std::string(c.b.begin(), c.b.end());
    fMgr->SetWildcardEnabled(false);
    EXPECT_EQ(Compare(u"abc", u"ab@"), 1);
    fMgr->SetWildcardEnabled(true);
    fMgr->SetWildcardChar(u'*');
    EXPECT_EQ(Compare(u"abcdef", u"abc*"), 0);
    EXPECT_EQ(Compare(u"abc", u"ab@"), 1);

    const uint16_t one[] = {'a'};
    EXPECT_EQ(fMgr->CompareUniStrings(nullptr, 0, nullptr, 0, false), 0);
    EXPECT_EQ(fMgr->CompareUniStrings(nullptr, 0, one, 1, false), -1);
    EXPECT_EQ(fMgr->CompareUniStrings(one, 1, nullptr, 0, false), 1);
}

TEST_F(IntlMgrTest, CharactersFrom192OnUseTheLocaleAwareOrder) {
    EXPECT_EQ(fMgr->CompareUniChars(0xC0, 0xE0, false), 0);  // À, à
    EXPECT_NE(fMgr->CompareUniChars(0xC0, 0xE0, true), 0);
    EXPECT_EQ(fMgr->CompareUniChars(0xC0, 'B', false), -1);
    EXPECT_EQ(fMgr->CompareUniChars(0xE9, 'e', false), 1);    // accents still count
    EXPECT_EQ(fMgr->CompareUniChars(0xFF21, 'A', false), 0);  // width is ignored
    EXPECT_EQ(fMgr->CompareUniChars(0xFF21, 'A', true), 0);
    EXPECT_EQ(fMgr->CompareUniChars(0x3042, 0x30A2, false), 0);  // so is kana type
    EXPECT_EQ(Compare(u"caf\u00E9s", u"CAF\u00C9S"), 0);
    EXPECT_EQ(Compare(u"\u00E9t\u00E9", u"\u00E9tude"), -1);
    // A character outside the 16-bit range is one character to the collator.
    EXPECT_EQ(Compare(u"\U0001D400", u"\U0001D401"), -1);
    EXPECT_EQ(Compare(u"\U00010428", u"\U00010400"), 0);
}

// The kept sort keys must give exactly what the collator gives, for pairs
// of characters from 192 on (the units below meet them by their weights).
TEST_F(IntlMgrTest, KeptLatinKeysAgreeWithTheCollator) {
    UErrorCode status = U_ZERO_ERROR;
    for (bool strict : {false, true}) {
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(icu::Locale("en_US"), status));
        ASSERT_TRUE(U_SUCCESS(status));
        c->setStrength(icu::Collator::SECONDARY);
        c->setAttribute(UCOL_CASE_LEVEL, strict ? UCOL_ON : UCOL_OFF, status);
        for (char16_t a = 0xC0; a < 0x250; a += 3) {
            for (char16_t b = 0xC1; b < 0x250; b += 5) {
                if (a == b) continue;
                const UCollationResult r = c->compare(&a, 1, &b, 1, status);
                const int32_t expected = r == UCOL_LESS ? -1 : r == UCOL_EQUAL ? 0 : 1;
                ASSERT_EQ(fMgr->CompareUniChars(a, b, strict), expected) << int(a) << " " << int(b) << strict;
            }
        }
    }
}

TEST_F(IntlMgrTest, ComparesTextOfEverySet) {
    const uint8_t mac[] = {'c', 'a', 'f', 0x8E};  // é in the Mac set
    const uint8_t win[] = {'C', 'A', 'F', 0xC9};  // É in the Windows set
    const std::u16string uni = u"caf\u00E9";
    EXPECT_EQ(fMgr->CompareStrings(mac, 4, 0, uni.data(), 4, 2, false), 0);
    EXPECT_EQ(fMgr->CompareStrings(mac, 4, 0, win, 4, 1, false), 0);
    EXPECT_NE(fMgr->CompareStrings(mac, 4, 0, win, 4, 1, true), 0);
    EXPECT_EQ(fMgr->CompareStrings(mac, 4, 5, win, 4, 1, false), -2);
    std::vector<uint8_t> longA(600, 'a'), longB(600, 'a');
    longB[599] = 'b';
    EXPECT_EQ(fMgr->CompareStrings(longA.data(), 600, 1, longB.data(), 600, 0, false), -1);
}

TEST_F(IntlMgrTest, MapsCaseThroughTheTables) {
    mac::CompactMemory();
    std::u16string s = u"abz\u00E0\u00E9\u03C9\u00DF\u017F\U00010428!";
    fMgr->ToUpperChars(reinterpret_cast<uint16_t*>(s.data()), int32_t(s.size()), false);
    EXPECT_EQ(s, U(u"ABZ\u00C0\u00C9\u03A9\u00DFS\U00010400!"));
    fMgr->ToLowerChars(reinterpret_cast<uint16_t*>(s.data()), int32_t(s.size()), false);
    EXPECT_EQ(s, U(u"abz\u00E0\u00E9\u03C9\u00DFs\U00010428!"));
    // The alternative lower case folds; the normal one leaves long s alone.
    std::u16string longS = u"\u017F";
    fMgr->ToLowerChars(reinterpret_cast<uint16_t*>(longS.data()), 1, false);
    EXPECT_EQ(longS, U(u"\u017F"));
    fMgr->ToLowerChars(reinterpret_cast<uint16_t*>(longS.data()), 1, true);
    EXPECT_EQ(longS, U(u"s"));
    // Only count units are touched.
    std::u16string part = u"abc";
    fMgr->ToUpperChars(reinterpret_cast<uint16_t*>(part.data()), 2, false);
    EXPECT_EQ(part, U(u"ABc"));

    EXPECT_TRUE(fMgr->IsInUnicodeSet2(0x4E00));
    EXPECT_FALSE(fMgr->IsInUnicodeSet2('a'));
    EXPECT_TRUE(fMgr->IsInUnicodeSet(0, 0xE9));
    EXPECT_TRUE(fMgr->IsInUnicodeSet(1, '7'));
    EXPECT_TRUE(fMgr->IsInUnicodeSet(3, ' '));
    EXPECT_FALSE(fMgr->IsInUnicodeSet(3, 'x'));
    EXPECT_FALSE(fMgr->IsInUnicodeSet(4, ' '));
}

// A manager whose tables can be taken away or damaged.
class TestMgr : public VIntlMgr {
public:
    uint32_t missing = 0;
    uint32_t damaged = 0;
    Handle LoadTable(uint32_t type, int16_t id) override {
        if (type == missing) return 0;
        Handle h = VIntlMgr::LoadTable(type, id);
        if (type == damaged && h) mac::SetHandleSize(h, mac::GetHandleSize(h) - 2);
        return h;
    }
};

TEST_F(IntlMgrTest, MissingOrDamagedTablesFailTheSetUp) {
    for (int kind = 0; kind < 3; ++kind) {
        auto* m = new TestMgr;
        if (kind == 0) m->missing = kResTypeUpperAlternative;
        if (kind == 1) m->damaged = kResTypeLowerNormal;
        if (kind == 2) m->damaged = kResTypeUnicodeSet;
        EXPECT_EQ(m->SetUp(1033), kErrIntlTableMissing) << kind;
        m->missing = m->damaged = 0;
        EXPECT_EQ(m->SetUp(1033), 0);  // loaded tables stay, the rest load now
        m->Release();
    }
    VIntlMgr plain;
    EXPECT_EQ(plain.SetUp(0x0400), kErrIntlTableMissing);  // no converter
}

TEST_F(IntlMgrTest, RegistryServesOneManagerPerLanguage) {
    VIntlManagerRoot* root = GetIntlRegistry();
    ASSERT_NE(root, nullptr);
    VIntlMgr* startUp = root->GetStartUpManager();
    EXPECT_EQ(fMgr, startUp);
    EXPECT_EQ(startUp->GetLanguage(), 1033);

    VIntlMgr* negative = root->GetManager(-5);
    EXPECT_EQ(negative, startUp);
    negative->Release();

    VIntlMgr* greek = GetIntlMgrForLanguage(0x0408);
    VIntlMgr* again = GetIntlMgrForLanguage(0x0408);
    ASSERT_NE(greek, nullptr);
    EXPECT_EQ(greek, again);
    EXPECT_EQ(greek->GetLanguage(), 0x0408);
    EXPECT_EQ(greek->GetScriptCode(), 6);
    EXPECT_EQ(greek->GetConverter()->GetConverterId(), 7u);
    EXPECT_EQ(greek->MacCharToUni('a'), u'a');
    again->Release();
    greek->Release();

    // No converter: served by a manager of the start-up language, kept under
    // the key asked for.
    VIntlMgr* unknown = GetIntlMgrForLanguage(0x0400);
    ASSERT_NE(unknown, nullptr);
    EXPECT_NE(unknown, startUp);
    EXPECT_EQ(unknown->GetLanguage(), 1033);
    VIntlMgr* unknownAgain = GetIntlMgrForLanguage(0x0400);
    EXPECT_EQ(unknown, unknownAgain);
    unknownAgain->Release();
    unknown->Release();

    EXPECT_TRUE(IsRightToLeftLanguage(0x0401));
    EXPECT_TRUE(IsComplexScriptLanguage(0x040D));
    EXPECT_FALSE(IsRightToLeftLanguage(0x0409));
    EXPECT_TRUE(IsDoubleByteLanguage(0x0411));
    EXPECT_FALSE(IsDoubleByteLanguage(0x0408));

    EXPECT_EQ(GetCurrentIntlMgr(), nullptr);
    InitIntlKeyboards();
    VIntlMgr* current = GetCurrentIntlMgr();
    EXPECT_EQ(current, startUp);
    current->Release();
    EXPECT_TRUE(root->SetCurrentLanguage(0x0419, 0));
    current = GetCurrentIntlMgr();
    EXPECT_EQ(current->GetLanguage(), 0x0419);
    current->Release();

    EXPECT_EQ(root->GetConverter(17), nullptr);
    EXPECT_EQ(root->GetConverter(-1), nullptr);
    VIntlConverterData* c = root->GetConverter(8);
    ASSERT_NE(c, nullptr);
    current = GetCurrentIntlMgr();
    EXPECT_EQ(c, current->GetConverter());  // one converter per family
    current->Release();
    c->Release();
}

TEST(IntlMgrRegistry, FreeFunctionsWithoutARegistry) {
    EXPECT_EQ(GetIntlMgrForLanguage(1033), nullptr);
    EXPECT_EQ(GetCurrentIntlMgr(), nullptr);
    EXPECT_FALSE(IsDoubleByteLanguage(0x0411));
    EXPECT_EQ(GetCharsetForLanguage(0), 0);  // 1033 stands in
    DisposeIntlRegistry();
}

TEST_F(IntlMgrTest, CharsetForLanguage) {
    const struct {
        int16_t language, charset;
    } cases[] = {{31, 163}, {42, 163}, {150, 1}, {101, 0}, {102, 1},  {100, 1}, {17, 128}, {18, 129}, {4, 136},
                 {8, 161},  {13, 177}, {1, 178}, {2, 204}, {30, 222}, {5, 238}, {9, 0},    {0, 0},    {-3, 0}};
    for (const auto& c : cases) EXPECT_EQ(GetCharsetForLanguage(c.language), c.charset) << c.language;
}

TEST_F(IntlMgrTest, ConvertsThroughTheConverter) {
    const uint16_t text[] = {'a', 0x2028, 'b', 0x00E9};
    uint8_t out[8] = {};
    const uint16_t* src = text;
    uint8_t* dst = out;
    EXPECT_TRUE(fMgr->UniToWin(&src, &dst, out + sizeof out, 4));
    EXPECT_EQ(dst - out, 5);
    EXPECT_EQ(std::memcmp(out, "a\r\nb\xE9", 5), 0);

    src = text;
    dst = out;
    EXPECT_TRUE(fMgr->UniToMac(&src, &dst, out + sizeof out, 4));
    EXPECT_EQ(std::memcmp(out, "a\rb\x8E", 4), 0);

    // No room for the two bytes of the line end: stops before it.
    src = text;
    dst = out;
    EXPECT_FALSE(fMgr->UniToWin(&src, &dst, out + 2, 4));
    EXPECT_EQ(src, text + 1);
    EXPECT_EQ(dst, out + 1);

    const uint8_t mac[] = {'x', 0x8E, 0xA5};
    uint16_t units[3] = {};
    const uint8_t* in = mac;
    uint16_t* u = units;
    EXPECT_FALSE(fMgr->MacToUni(&in, &u, units + 2, 3));
    EXPECT_EQ(in, mac + 2);
    EXPECT_EQ(units[1], 0x00E9);
    EXPECT_EQ(fMgr->MacCharToUni(0xA5), 0x2022);
    EXPECT_EQ(fMgr->WinCharToUni(0x80), 0x20AC);

    const uint16_t cstr[] = {'h', 'i', 0, 'x'};
    src = cstr;
    dst = out;
    EXPECT_TRUE(fMgr->UniCStringToMac(&src, &dst, out + sizeof out));
    EXPECT_EQ(dst - out, 2);
    src = cstr;
    dst = out;
    EXPECT_FALSE(fMgr->UniCStringToMac(&src, &dst, out + 1));

    const uint16_t para = 0x2029;
    src = &para;
    dst = out;
    fMgr->UniCharToMac(&src, &dst);
    EXPECT_EQ(dst - out, 1);
    EXPECT_EQ(out[0], 13);
}

// The shared string's language services follow the default manager while
// it exists.
TEST_F(IntlMgrTest, SharedStringServicesUseTheDefaultManager) {
    EXPECT_TRUE(shared_string::SameUnitNoCase(u'\u00C5', u'\u212B'));  // Å and the angstrom sign
    const char16_t text[] = {u'\u00E9', u'\u2029'};
    const char16_t* src = text;
    uint8_t out[4];
    uint8_t* dst = out;
    EXPECT_TRUE(shared_string::UniToWin(&src, &dst, out + 4, 2));
    EXPECT_EQ(dst - out, 3);
    EXPECT_EQ(out[0], 0xE9);
    DisposeIntlRegistry();
    EXPECT_FALSE(shared_string::SameUnitNoCase(u'\u00C5', u'\u212B'));
    fMgr = CreateIntlRegistry(1033);
}

TEST_F(IntlMgrTest, TruncatesPStrings) {
    uint8_t s[11] = {10, '0', '1', '2', '3', '4', '5', '6', '7', '8', '9'};
    fMgr->TruncatePString(s, 12);
    EXPECT_EQ(s[0], 10);
    fMgr->TruncatePString(s, 5);
    EXPECT_EQ(s[0], 5);
    fMgr->TruncatePString(s, 0);
    EXPECT_EQ(s[0], 0);
}

TEST_F(IntlMgrTest, WalksByteText) {
    class Walker : public VByteTextWalker {
    public:
        int resets = 0;
        void Reset() override { ++resets; }
    } w;
    const uint8_t text[] = {'a', 'b', 'c'};
    w.Init(text, 3, true, nullptr);
    EXPECT_EQ(w.resets, 1);
    EXPECT_EQ(w.GetCurrent(), text);
    EXPECT_TRUE(w.Next());
    EXPECT_TRUE(w.Next());
    EXPECT_EQ(w.GetCharIndex(), 2);
    EXPECT_FALSE(w.Next());
    EXPECT_EQ(w.GetCurrent(), nullptr);
    EXPECT_EQ(w.GetByteOffset(), -1);
    int32_t index = 0;
    EXPECT_TRUE(w.CharIndexAtOffset(2, &index));
    EXPECT_EQ(index, 2);
    w.Init(text, 0, false, fMgr);
    EXPECT_EQ(w.GetCurrent(), nullptr);
}

TEST_F(IntlMgrTest, LendsAndTakesBackConverterTables) {
    uint8_t record[kConverterTablesRecordSize];
    std::memset(record, 0xEE, sizeof record);
    const uint32_t recordId = mac::RegisterPointer(record);
    ToolboxRequestFields fields;
    fields.handle = recordId;
    fields.param1 = 7;
    ASSERT_TRUE(ExecuteToolboxRequest(kRequestLendConverterTables, fields));
    EXPECT_EQ(fields.error, 0);
    VIntlConverterData* c = GetIntlRegistry()->GetConverter(7);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(record[0], 0);  // resource tables
    const void* expected[4] = {c->GetMacToUniTable(), c->GetUniToMacTable(), c->GetUniToWinTable(),
                               c->GetWinToUniTable()};
    for (int i = 0; i < 4; ++i) {
        uint32_t id;
        std::memcpy(&id, record + 2 + 4 * i, 4);
        EXPECT_EQ(mac::PointerFromId<void>(id), expected[i]) << i;
    }
    const int32_t lent = c->GetRefCount();
    c->Release();

    fields.error = -1;
    ASSERT_TRUE(ExecuteToolboxRequest(kRequestReleaseConverterTables, fields));
    EXPECT_EQ(fields.error, 0);
    EXPECT_EQ(c->GetRefCount(), lent - 2);
    // Only the registry's own reference is left: a further release is refused.
    EXPECT_EQ(c->GetRefCount(), 1);
    ExecuteToolboxRequest(kRequestReleaseConverterTables, fields);
    EXPECT_EQ(fields.error, 1);
    EXPECT_EQ(c->GetRefCount(), 1);

    fields.param1 = 17;
    ExecuteToolboxRequest(kRequestLendConverterTables, fields);
    EXPECT_EQ(fields.error, 1);
    fields.param1 = 7;
    fields.handle = 0;
    ExecuteToolboxRequest(kRequestLendConverterTables, fields);
    EXPECT_EQ(fields.error, 1);
    mac::UnregisterPointer(recordId);
}

TEST_F(IntlMgrTest, ListsLanguages) {
    struct Seen {
        std::vector<int32_t> languages;
        std::vector<std::string> names;
    } seen;
    ListLanguages(
        [](void* context, int32_t language, const uint8_t* name) {
            auto* s = static_cast<Seen*>(context);
            s->languages.push_back(language);
            s->names.emplace_back(reinterpret_cast<const char*>(name + 1), name[0]);
        },
        &seen);
    ASSERT_FALSE(seen.languages.empty());
    EXPECT_EQ(seen.languages.size(), seen.names.size());
    bool english = false;
    for (size_t i = 0; i < seen.languages.size(); ++i)
        english |= seen.languages[i] == 1033 && seen.names[i] == "English";
    EXPECT_TRUE(english);

    // The array form appends to what the arrays hold and skips a null one.
    auto languages = NewLangLongArray();
    auto names = NewLangTextArray();
    languages->AppendLong(-7, true);
    ListLanguages(languages.get(), names.get());
    ListLanguages(static_cast<LangLongArray*>(nullptr), static_cast<LangTextArray*>(nullptr));
    ASSERT_EQ(languages->GetCount(), int32_t(seen.languages.size()) + 1);
    ASSERT_EQ(names->GetCount(), int32_t(seen.names.size()));
    EXPECT_EQ(languages->GetLong(1), -7);
    EXPECT_EQ(languages->GetLong(2), seen.languages[0]);
    VStr<255> first;
    first.FromCString(seen.names[0].c_str(), kCharSetMac);
    EXPECT_EQ(names->GetElementPointer(1)->CompareStrings(first, true), 0);
    EXPECT_EQ(ScriptCodeForLanguage(0x0411), 1);
    EXPECT_EQ(ScriptCodeForLanguage(0x0C07), 0);  // German of Austria: by its primary language
    EXPECT_EQ(ScriptCodeForLanguage(0x0444), 0);  // not listed
}

// Every table of the manager answers: both case mappings each way, and
// the four character sets.
bool HasEveryTable(VIntlMgr& m) {
    std::u16string upper = u"a", upperAlternative = u"a", lower = u"A", lowerAlternative = u"\u017F";
    m.ToUpperChars(reinterpret_cast<uint16_t*>(upper.data()), 1, false);
    m.ToUpperChars(reinterpret_cast<uint16_t*>(upperAlternative.data()), 1, true);
    m.ToLowerChars(reinterpret_cast<uint16_t*>(lower.data()), 1, false);
    m.ToLowerChars(reinterpret_cast<uint16_t*>(lowerAlternative.data()), 1, true);
    return upper == u"A" && upperAlternative == u"A" && lower == u"a" && lowerAlternative == u"s" &&
           m.IsInUnicodeSet(0, 0xE9) && m.IsInUnicodeSet(1, '7') && m.IsInUnicodeSet2(0x4E00) &&
           m.IsInUnicodeSet(3, ' ');
}

// With no memory at all no manager is made and none is kept: the next
// request, with memory back, makes a whole one.
TEST_F(IntlMgrTest, WithoutMemoryThereIsNoManagerAndNothingIsKept) {
    const int32_t russian = 0x0419;
    mac::FailAllAllocations(true);
    EXPECT_EQ(GetIntlMgrForLanguage(russian), nullptr);
    mac::FailAllAllocations(false);
    VIntlMgr* m = GetIntlMgrForLanguage(russian);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->GetLanguage(), russian);
    EXPECT_TRUE(HasEveryTable(*m));
    m->Release();
}

// A table that cannot be loaded for want of memory makes the manager fall
// back on the start-up language, as a missing table does; either way the
// manager answered is whole, is kept under the language asked for, and
// nothing leaks (TearDown counts the handles).
TEST_F(IntlMgrTest, AMemoryFailureGivesAWholeManagerOfTheLanguageOrOfTheStartUpOne) {
    {
        // Allocation 1 is the manager object itself: no manager, nothing kept.
        mac::ScopedAllocationFailure fail(1);
        EXPECT_EQ(GetIntlMgrForLanguage(0x0419), nullptr);
    }
    bool fellBack = false;
    bool own = false;
    for (int n = 2; n <= 17; ++n) {
        SCOPED_TRACE(n);
        const int32_t language = 0x0419 + 0x400 * n;  // a language no earlier round asked for
        VIntlMgr* m = nullptr;
        {
            mac::ScopedAllocationFailure fail(n);
            m = GetIntlMgrForLanguage(language);
        }
        ASSERT_NE(m, nullptr);
        EXPECT_TRUE(HasEveryTable(*m));
        if (m->GetLanguage() == language) {
            own = true;
        } else {
            EXPECT_EQ(m->GetLanguage(), 1033);
            fellBack = true;
        }
        VIntlMgr* again = GetIntlMgrForLanguage(language);
        EXPECT_EQ(again, m);
        again->Release();
        m->Release();
    }
    EXPECT_TRUE(fellBack);
    EXPECT_TRUE(own);  // the last rounds failed nothing the manager needed
}

}  // namespace

TEST_F(IntlMgrTest, RegistryKeepsTheKeyboardsAndAnswersTheirRecord) {
    InitIntlKeyboards();
    VIntlManagerRoot* registry = GetIntlRegistry();
    ASSERT_NE(registry->GetKeyboards(), nullptr);
    EXPECT_TRUE(registry->SetCurrentLanguage(1036, 0));

    uint8_t record[17];
    std::memset(record, 0xAA, sizeof record);
    ToolboxRequestFields fields;
    fields.handle = mac::RegisterPointer(record);
    ASSERT_TRUE(ExecuteToolboxRequest(kRequestKeyboardRecord, fields));
    EXPECT_EQ(fields.error, 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(record[i], 0) << i;
    EXPECT_EQ(record[16], 0xAA);
    mac::UnregisterPointer(fields.handle);
    fields.handle = 0;
    ASSERT_TRUE(ExecuteToolboxRequest(kRequestKeyboardRecord, fields));
    EXPECT_EQ(fields.error, 1);
}
