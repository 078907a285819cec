// The command table as the dispatcher reads it from its text: the counts of
// each class, the lists of numbers, the shared bodies and their selectors,
// and the faults a changed text is refused for.
#include "language/dispatch/CommandTable.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

namespace {

using namespace lang;

// Gathers the numbers in ascending order, so the result can be compared directly with the sorted
// lists below.
std::vector<int32_t> NumbersOf(CommandClass kind) {
    std::vector<int32_t> numbers;
    for (int32_t n = 1; n <= kCommandCount; ++n)
        if (CommandTraitsOf(n).kind == kind) numbers.push_back(n);
    return numbers;
}

// Both ends of a pair are included: {69, 69} gives one number and {123, 139} gives seventeen.
std::vector<int32_t> Range(std::initializer_list<std::pair<int32_t, int32_t>> ranges) {
    std::vector<int32_t> out;
    for (const auto& [a, b] : ranges)
        for (int32_t n = a; n <= b; ++n) out.push_back(n);
    return out;
}

TEST(CommandTable, TheBuiltInTableReads) {
    CommandTable table;
    std::string error;
    EXPECT_TRUE(ParseCommandTable(BuiltInCommandTableText(), table, error)) << error;
}

TEST(CommandTable, ClassesCount752Bodies43Inline12Nothing164Unassigned) {
    // The four classes add up to 752 + 43 + 12 + 164 = 971, the whole table. A command moved from
    // one class to another changes two of these counts.
    EXPECT_EQ(NumbersOf(CommandClass::kBody).size(), 752u);
    EXPECT_EQ(NumbersOf(CommandClass::kInline).size(), 43u);
    EXPECT_EQ(NumbersOf(CommandClass::kNothing).size(), 12u);
    EXPECT_EQ(NumbersOf(CommandClass::kUnassigned).size(), 164u);
    // The numbers just outside 1 to 971 may be asked for too and count as unassigned.
    EXPECT_EQ(CommandTraitsOf(0).kind, CommandClass::kUnassigned);
    EXPECT_EQ(CommandTraitsOf(972).kind, CommandClass::kUnassigned);
}

TEST(CommandTable, TheListsOfNumbers) {
    // The whole list is compared, so a number too many fails as surely as one missing. The counts
    // alone would not notice two commands that had changed places.
    EXPECT_EQ(NumbersOf(CommandClass::kUnassigned),
              Range({{69, 69},   {92, 92},   {115, 115}, {123, 139}, {141, 142}, {148, 150}, {152, 152}, {171, 171},
                     {173, 173}, {183, 183}, {190, 190}, {196, 196}, {202, 203}, {208, 208}, {217, 217}, {272, 272},
                     {281, 281}, {309, 309}, {312, 313}, {321, 321}, {337, 337}, {348, 348}, {374, 374}, {404, 432},
                     {451, 451}, {455, 455}, {518, 518}, {566, 599}, {636, 637}, {705, 705}, {800, 802}, {828, 828},
                     {838, 840}, {848, 848}, {885, 886}, {929, 968}, {970, 970}}));
    EXPECT_EQ(NumbersOf(CommandClass::kNothing),
              std::vector<int32_t>({211, 311, 318, 531, 537, 648, 649, 656, 805, 806, 871, 908}));
    EXPECT_EQ(NumbersOf(CommandClass::kInline),
              std::vector<int32_t>({34,  46,  82,  96,  100, 111, 156, 158, 175, 181, 182, 201, 214, 215, 240,
                                    241, 250, 251, 267, 269, 275, 294, 320, 322, 325, 326, 335, 364, 388, 395,
                                    397, 398, 433, 434, 603, 621, 672, 688, 689, 690, 691, 706, 826}));
    // Traits are gathered separately from the classes, and a command may have several: 479 is
    // among the guarded ones here and also among those that keep the code.
    std::vector<int32_t> guarded, aborting;
    for (int32_t n = 1; n <= kCommandCount; ++n) {
        if (CommandTraitsOf(n).folderGuard) guarded.push_back(n);
        if (CommandTraitsOf(n).abortSkip) aborting.push_back(n);
    }
    EXPECT_EQ(guarded,
              Range({{39, 39},   {74, 75},   {77, 77},   {84, 87},   {159, 159}, {167, 168}, {184, 185}, {197, 197},
                     {205, 205}, {264, 266}, {290, 290}, {357, 359}, {473, 479}, {496, 497}, {525, 526}, {528, 531},
                     {540, 541}, {678, 678}, {680, 680}, {693, 695}, {700, 700}, {922, 922}}));
    EXPECT_EQ(aborting, std::vector<int32_t>({40, 56, 57, 59, 204}));
    // The value functions, the declarations and the document's size run no code; creating and
    // saving a record runs only its triggers, through the method calls.
    std::vector<int32_t> keeping;
    for (int32_t n = 1; n <= kCommandCount; ++n)
        if (CommandTraitsOf(n).keepsCode) keeping.push_back(n);
    // Taking a command into this list means that the interpreter no longer looks at the methods'
    // tokens again after it. A body that can change a method must therefore stay out.
    EXPECT_EQ(keeping, Range({{8, 25},
                              {53, 53},
                              {68, 68},
                              {90, 91},
                              {94, 95},
                              {98, 99},
                              {114, 114},
                              {233, 233},
                              {282, 286},
                              {293, 293},
                              {301, 301},
                              {305, 307},
                              {352, 352},
                              {354, 354},
                              {393, 393},
                              {479, 479},
                              {539, 539},
                              {604, 604}}));
    // Clear variable changes only the variables it is given by name.
    std::vector<int32_t> namedOnly;
    for (int32_t n = 1; n <= kCommandCount; ++n)
        if (CommandTraitsOf(n).changesNamedOnly) namedOnly.push_back(n);
    EXPECT_EQ(namedOnly, std::vector<int32_t>({89}));
}

TEST(CommandTable, SharedBodiesAndTheirSelectors) {
    // The body is the number of the command whose body is run. 40 and 299 both run body 5 and
    // differ in the selector, 8 or 11. 1 and 4 share body 1 without selectors, so only the command
    // number tells them apart.
    struct Case {
        int32_t number;
        int16_t body;
        std::vector<int32_t> selectors;
    };
    const Case cases[] = {
        {1, 1, {}},           {4, 1, {}},
        {40, 5, {8}},         {299, 5, {11}},
        {114, 23, {}},        {42, 42, {0, 0}},
        {44, 42, {1, 0}},     {48, 48, {0, 0, 0}},
        {207, 48, {0, 1, 0}}, {204, 59, {18}},
        {225, 47, {19}},      {604, 282, {30}},
        {692, 671, {-1}},     {671, 671, {int32_t(0x47494666)}},
        {879, 873, {8}},      {157, 157, {1, 0}},
        {239, 239, {0, 1}},   {228, 227, {0}},
        {562, 546, {}},       {33, 33, {}},
        {280, 218, {}},       {266, 264, {0, 1, 0}},
        {921, 853, {1}},
    };
    for (const Case& c : cases) {
        const CommandTraits& t = CommandTraitsOf(c.number);
        // Body and selectors mean something only for this class, so a wrong class ends the test
        // before they are compared.
        ASSERT_EQ(t.kind, CommandClass::kBody) << c.number;
        EXPECT_EQ(t.body, c.body) << c.number;
        // Only the first selectorCount entries are in use; the rest of the array is left out of
        // the comparison.
        EXPECT_EQ(std::vector<int32_t>(t.selectors.begin(), t.selectors.begin() + t.selectorCount), c.selectors)
            << c.number;
    }
    // An index into the selectors, counted from 0: the third selector of command 70 comes from the
    // language state when the command runs.
    EXPECT_EQ(CommandTraitsOf(70).stateSelector, 2);
    for (int32_t n : {157, 239, 402, 618}) EXPECT_TRUE(CommandTraitsOf(n).noBlock) << n;
    // Every shared body is a body of its own group.
    std::set<int16_t> bodies;
    for (int32_t n = 1; n <= kCommandCount; ++n)
        if (CommandTraitsOf(n).kind == CommandClass::kBody) bodies.insert(CommandTraitsOf(n).body);
    // Sharing goes one step only: 40 leads to 5, and 5 leads to itself. A body number that pointed
    // on to another one would fail here.
    for (int16_t b : bodies) EXPECT_EQ(CommandTraitsOf(b).body, b);
}

TEST(CommandTable, FaultyTextsAreRefusedWithTheirLine) {
    // Each text has one fault. In the one with body=34 the first line can be judged only once the
    // second has been read, since that is where 34 turns out to be inline.
    const char* faulty[] = {
        "1 body\n1 inline\n",           // given twice
        "0 body\n",                     // outside 1..971
        "972 body\n",                   //
        "5-3 body\n",                   // empty range
        "5 sideways\n",                 // no such class
        "5 inline sel=1\n",             // selectors on a class without a body
        "5 body sel=1,2,3,4\n",         // more than three selectors
        "5 body body=34\n34 inline\n",  // a shared body that is none
        "5 body frob\n",                // no such trait
        "5 inline keepscode\n",         // a trait of bodies on a class without a body
        "5 nothing namedonly\n",        //
    };
    for (const char* text : faulty) {
        // Table and message are new in each round, so a message from the text before cannot
        // satisfy the check.
        CommandTable table;
        std::string error;
        EXPECT_FALSE(ParseCommandTable(text, table, error)) << text;
        // Looks only for the word "line" in the message; which number it names is not checked.
        EXPECT_NE(error.find("line"), std::string::npos) << text;
    }
}

TEST(CommandTable, BodiesInstallOnlyUnderTheirGroupsNumber) {
    auto body = [](CommandCall&, std::span<const int32_t>) {};
    EXPECT_TRUE(InstallCommandBody(5, body));
    // The plus turns the lambda into a plain function pointer, so that it can be compared with the
    // installed one.
    EXPECT_EQ(InstalledCommandBody(5), +body);
    // Command 40 runs body 5, so a body installed under 40 would not be reached. Refusing it shows
    // the mistake at once.
    EXPECT_FALSE(InstallCommandBody(40, body));  // shares body 5
    EXPECT_FALSE(InstallCommandBody(34, body));  // inline
    EXPECT_FALSE(InstallCommandBody(69, body));  // unassigned
    // Both calls pass a null function, so it is the number 2048 that is refused and not the
    // missing function.
    EXPECT_FALSE(InstallInternalOperation(2048, nullptr));
    EXPECT_TRUE(InstallInternalOperation(2065, nullptr));
}

}  // namespace
