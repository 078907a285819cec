// The check pass before a conversion: the old form, font list, method and
// password layouts parsed to their exact end, and the log lines.
#include "database/open/ConversionCheck.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "language/tokens/TokenizedCode.h"

// Named: the folder's tests are compiled together.
namespace conversion_check_test {

using namespace openfolders;

void SetWord(std::vector<uint8_t>& b, size_t at, int16_t v) { std::memcpy(b.data() + at, &v, 2); }
void Append(std::vector<uint8_t>& b, std::initializer_list<uint8_t> bytes) { b.insert(b.end(), bytes); }
void AppendZeros(std::vector<uint8_t>& b, size_t n) { b.resize(b.size() + n, 0); }

// A form of one page: a field object (kind 1) with id 7 named "ab", a
// rectangle (kind 2), a group (kind 18) holding a text (kind 5), the end.
std::vector<uint8_t> OldForm() {
    std::vector<uint8_t> f = {13, 0, 1, 0};
    SetWord(f, 2, 1);
    const size_t field = f.size();
    AppendZeros(f, 30);
    f[field] = 1;
    SetWord(f, field + 28, 7);
    Append(f, {2, 'a', 'b', 0});  // the name, padded to even
    Append(f, {0, 0});            // the tail: a zero word
    const size_t rectangle = f.size();
    AppendZeros(f, 36);
    f[rectangle] = 2;
    const size_t group = f.size();
    AppendZeros(f, 10);
    f[group] = 18;
    const size_t text = f.size();
    AppendZeros(f, 32);
    f[text] = 5;
    SetWord(f, text + 30, 3);
    Append(f, {'x', 'y', 'z', 0});
    Append(f, {0, 0});  // the group's end
    Append(f, {0, 0});  // the page's end
    return f;
}

TEST(ConversionCheckTest, FormsParseToTheirExactEnd) {
    ConversionCheckContext context;
    EXPECT_TRUE(OldFormParses(OldForm(), &context, "[T]\"F\""));
    ASSERT_EQ(context.objects.size(), 1u);
    EXPECT_EQ(context.objects[0].firstId, 7);
    EXPECT_EQ(context.objects[0].name, "[T]\"F\". ...");

    struct Case {
        const char* what;
        void (*damage)(std::vector<uint8_t>&);
    };
    const Case cases[] = {
        {"signature", [](std::vector<uint8_t>& f) { f[0] = 12; }},
        {"no page", [](std::vector<uint8_t>& f) { SetWord(f, 2, 0); }},
        {"a byte past the end", [](std::vector<uint8_t>& f) { f.push_back(0); }},
        {"cut short", [](std::vector<uint8_t>& f) { f.resize(f.size() - 3); }},
        {"invalid kind", [](std::vector<uint8_t>& f) { f[4 + 30 + 4 + 2] = 7; }},
        {"negative text", [](std::vector<uint8_t>& f) { SetWord(f, 4 + 36 + 36 + 10 + 30, -2); }},
        {"two pages", [](std::vector<uint8_t>& f) { SetWord(f, 2, 2); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> form = OldForm();
        c.damage(form);
        EXPECT_FALSE(OldFormParses(form, nullptr, "F")) << c.what;
    }
}

TEST(ConversionCheckTest, FontListsAndMethodsParseToTheirExactEnd) {
    std::vector<uint8_t> fonts = {0, 0, 1, 0, 4, 'a', 'b', 'c', 'd', 0};  // one entry of (4 + 4) & ~1
    SetWord(fonts, 0, 1);
    fonts.resize(2 + 8);
    EXPECT_TRUE(OldFontListParses(fonts));
    fonts.push_back(0);
    EXPECT_FALSE(OldFontListParses(fonts));
    std::vector<uint8_t> wide(2 + 60, 0);
    SetWord(wide, 0, 1);
    wide[4] = 56;  // (56 + 4) rounds to 60, over 59
    EXPECT_FALSE(OldFontListParses(wide));

    // One line with an operator token (2 bytes) and an end token (2 bytes).
    std::vector<uint8_t> method(10 + 2 + 16 + 4, 0);
    SetWord(method, 8, -1);
    SetWord(method, 10, 16 + 4);
    SetWord(method, 14, 4);
    method[28] = 0;
    method[30] = 8;
    EXPECT_TRUE(OldMethodParses(method));
    std::vector<uint8_t> invalid = method;
    invalid[28] = 40;  // a kind the old form never had
    EXPECT_FALSE(OldMethodParses(invalid));
    std::vector<uint8_t> longer = method;
    SetWord(longer, 14, 6);  // more token bytes than the line holds
    EXPECT_FALSE(OldMethodParses(longer));
    std::vector<uint8_t> missing = method;
    SetWord(missing, 8, 2);  // a second line that is not there
    EXPECT_FALSE(OldMethodParses(missing));
    EXPECT_FALSE(OldMethodParses(std::vector<uint8_t>(9, 0)));
}

// The check as the token reader walks a line: a block of the line's tokens
// read with ReadOldCodeToken until it reaches the area's end.
bool LineParsesByTheReader(const std::vector<uint8_t>& area) {
    const int16_t used = int16_t(area.size());
    const Handle code = mac::NewHandleClear(lang::kCodeHeaderSize + used + lang::kCodeTrailerSize);
    if (!area.empty()) std::memcpy(mac::HandleData(code) + lang::kCodeHeaderSize, area.data(), area.size());
    std::memcpy(mac::HandleData(code) + lang::kCodeOffUsed, &used, 2);
    bool ok = true;
    int16_t offset = 0;
    while (ok && offset < used) {
        const int16_t before = offset;
        const uint8_t kind = area[size_t(before)];
        lang::CodeToken token;
        lang::ReadOldCodeToken(code, token, offset);
        ok = kind <= 35 && offset > before && (token.Kind() != lang::tkEnd || kind == lang::tkEnd);
    }
    mac::DisposeHandle(code);
    return ok && offset == used;
}

// Random lines, many of them plausible: the check's walk over the old sizes
// answers as the reader does.
TEST(ConversionCheckTest, MethodLinesParseAsTheTokenReaderReadsThem) {
    std::mt19937 random(20261216);
    int parsed = 0;
    for (int round = 0; round < 4000; ++round) {
        std::vector<uint8_t> area;
        const int tokens = int(random() % 12);
        for (int i = 0; i < tokens; ++i) {
            switch (random() % 6) {
                case 0: Append(area, {lang::tkOperator, 0, 0, 0}); break;
                case 1: Append(area, {lang::tkLocalVariable, 0, uint8_t(random() % 12), 'a', 'b', 'c', 'd', 'e'}); break;
                case 2: Append(area, {lang::tkField, 0, 1, 0, 2, 0, uint8_t(random() % 3), 0, 5, 0, 6, 0}); break;
                case 3: Append(area, {lang::tkEnd, 0}); break;
                case 4: Append(area, {lang::tkConstant, 0, uint8_t(random() % 12), 0, 1, 2, 3, 4}); break;
                default: area.push_back(uint8_t(random() % 4 == 0 ? random() : random() % 40)); break;
            }
        }
        if (random() % 4 == 0 && !area.empty()) area.resize(random() % area.size());
        std::vector<uint8_t> method(10 + 2 + 16, 0);
        SetWord(method, 8, 1);
        SetWord(method, 10, int16_t(16 + area.size()));
        SetWord(method, 14, int16_t(area.size()));
        method.insert(method.end(), area.begin(), area.end());
        const bool expected = LineParsesByTheReader(area);
        parsed += expected;
        ASSERT_EQ(OldMethodParses(method), expected) << round;
    }
    EXPECT_GT(parsed, 400);
    EXPECT_LT(parsed, 3600);
}

TEST(ConversionCheckTest, OldPasswordResourcesAreKnownByTheirCounts) {
    // One user, one group of two members repeating its count.
    std::vector<uint8_t> plain(4 + 96 + 2 + 36 + 4, 0);
    SetWord(plain, 0, 1);
    SetWord(plain, 2, 1);
    SetWord(plain, 100, 2);
    SetWord(plain, 100 + 2 + 32, 2);
    EXPECT_EQ(OldPasswordResourceForm(ScrambleOldPasswords(plain)), PasswordForm::kOld);
    EXPECT_EQ(OldPasswordResourceForm(plain), PasswordForm::kOther);  // not scrambled
    EXPECT_EQ(OldPasswordResourceForm({}), PasswordForm::kEmpty);
    std::vector<uint8_t> differing = plain;
    SetWord(differing, 100 + 2 + 32, 3);
    EXPECT_EQ(OldPasswordResourceForm(ScrambleOldPasswords(differing)), PasswordForm::kOther);
    std::vector<uint8_t> longer = plain;
    longer.push_back(0);
    EXPECT_EQ(OldPasswordResourceForm(ScrambleOldPasswords(longer)), PasswordForm::kOther);
    EXPECT_EQ(UnscrambleOldPasswords(ScrambleOldPasswords(plain)), plain);
}

TEST(ConversionCheckTest, LogLinesNameTheNumberAndTheObject) {
    ConversionCheckContext context;
    LogConversionProblem(context, kLogBadDefinition, 128, "[Patients]");
    LogConversionProblem(context, kLogNoHeader, kNoNumber, {});
    LogConversionProblem(context, kLogCancelled, 0, {});
    EXPECT_TRUE(context.failed);
    EXPECT_EQ(context.log,
              "Table definition 128 is missing or damaged: [Patients]\r\n"
              "The structure header is missing\r\n"
              "The check was cancelled 0\r\n");
}

}  // namespace conversion_check_test
