// Bound variable references (with a stand-in for the compiled code's hook)
// and the text of the word for true.
#include "language/values/VariableBinding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/core/ResourceStrings.h"
#include "engine/core/TextComparison.h"
#include "language/values/CommandLookups.h"
#include "language/values/NameComparison.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/LangValues.h"
#include "tests/support/StringLists.h"
#include "tests/support/TempFolder.h"

namespace lang {
namespace {

using test_values::P;

// Binds variable references from names or block offsets to addresses and turns them back, then
// checks scopes, name comparison and the word for true. InstallCompiledCode supplies the hooks: a
// lookup that records its call in gHookLog, and two fixed block addresses that make the sums
// predictable. No test here takes the hooks out again, so the test that expects none has to run
// before those that install them. The tests for the word for true use string lists from resources
// instead and reset the list cache around them.
constexpr uint32_t kProcessBlock = 0x10000, kInterprocessBlock = 0x20000;

struct HookLog {
    int16_t request = 0;
    std::string name;
};
// Holds the last lookup only and is not cleared between tests, so the checks come right after the
// call they are about.
HookLog gHookLog;

// The name starts with its length byte, and the address is made from that length: "total" gives
// 0x30005. Names of equal length therefore share an address. The returned 1 comes back as the
// result of BindVariableToken.
int32_t FindVariableStandIn(int16_t request, const uint8_t* name, uint32_t* address) {
    gHookLog.request = request;
    gHookLog.name.assign(reinterpret_cast<const char*>(name + 1), name[0]);
    *address = 0x30000 + name[0];
    return 1;
}

void InstallCompiledCode() {
    VariableBindingHooks hooks;
    hooks.findVariable = FindVariableStandIn;
    hooks.processBlock = [] { return kProcessBlock; };
    hooks.interprocessBlock = [] { return kInterprocessBlock; };
    SetVariableBindingHooks(hooks);
}

VariableRef Named(const char* name, uint8_t scope = kScopeProcess) {
    VariableRef ref;
    const auto p = P(name);
    std::memcpy(ref.name, p.data(), size_t(p[0]) + 1);
    ref.scope = scope;
    return ref;
}

// The code and number are packed into the name field, so a bound reference has no readable name;
// IsBoundForm takes them apart again.
VariableRef Bound(uint8_t code, uint32_t number, uint8_t scope) {
    VariableRef ref;
    MakeBoundForm(ref.name, code, number);
    ref.scope = scope;
    return ref;
}

TEST(VariableBinding, WithoutCompiledCodeANameBindsToItself) {
    VariableRef target;
    EXPECT_EQ(BindVariableToken(Named("vCount"), target, false), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(target.name + 1), target.name[0]), "vCount");
    EXPECT_EQ(GetBoundVariableScope(Bound(kBindProcessOffset, 16, kScopeProcess)), kScopeProcess);
    // With no hook to give a block address, there is nothing to turn the address into an offset
    // against, so code and number stay as they were.
    VariableRef unchanged = Bound(kBindAddress, 99, kScopeProcess);
    UnbindVariableReference(unchanged);
    uint8_t code = 0;
    uint32_t number = 0;
    ASSERT_TRUE(IsBoundForm(unchanged.name, &code, &number));
    EXPECT_EQ(code, kBindAddress);
    EXPECT_EQ(number, 99u);
}

TEST(VariableBinding, OffsetsBindToAddressesAndBack) {
    InstallCompiledCode();
    // Code 7, offset 16: the current process's block + 16, and back.
    VariableRef target = Bound(0, 0, kScopeProcess);
    BindVariableToken(Bound(kBindProcessOffset, 16, kScopeProcess), target, false);
    uint8_t code = 0;
    uint32_t number = 0;
    ASSERT_TRUE(IsBoundForm(target.name, &code, &number));
    EXPECT_EQ(code, kBindAddress);
    EXPECT_EQ(number, kProcessBlock + 16);
    // The way back subtracts the block: 0x10010 - 0x10000 is offset 16 again.
    UnbindVariableReference(target);
    ASSERT_TRUE(IsBoundForm(target.name, &code, &number));
    EXPECT_EQ(code, kBindProcessOffset);
    EXPECT_EQ(number, 16u);
    // Interprocess offsets go through their own block.
    VariableRef shared = Bound(0, 0, kScopeInterprocess);
    // 0x20000 + 8 lies outside the range used for the process block, so a mix-up of the two blocks
    // would show in the number.
    BindVariableToken(Bound(kBindInterprocessOffset, 8, kScopeInterprocess), shared, true);
    IsBoundForm(shared.name, &code, &number);
    EXPECT_EQ(number, kInterprocessBlock + 8);
    UnbindVariableReference(shared);
    IsBoundForm(shared.name, &code, &number);
    EXPECT_EQ(code, kBindInterprocessOffset);
    EXPECT_EQ(number, 8u);
}

TEST(VariableBinding, NamesAreFoundThroughTheHook) {
    InstallCompiledCode();
    VariableRef target;
    // The last argument picks the kind of lookup, not the scope in the reference: Named gives
    // process scope here, yet the request is for an interprocess variable.
    EXPECT_EQ(BindVariableToken(Named("total"), target, true), 1);
    EXPECT_EQ(gHookLog.request, kFindInterprocessVariable);
    EXPECT_EQ(gHookLog.name, "total");
    uint8_t code = 0;
    uint32_t number = 0;
    ASSERT_TRUE(IsBoundForm(target.name, &code, &number));
    EXPECT_EQ(number, 0x30005u);
    BindVariableToken(Named("x"), target, false);
    EXPECT_EQ(gHookLog.request, kFindProcessVariable);
    // Another bound form is copied as it is.
    BindVariableToken(Bound(5, 42, kScopeProcess), target, false);
    IsBoundForm(target.name, &code, &number);
    EXPECT_EQ(code, 5);
    EXPECT_EQ(number, 42u);
}

TEST(VariableBinding, ScopesOfBoundForms) {
    InstallCompiledCode();
    // The first two cases carry the opposite scope on purpose, to show that an offset code
    // overrides it. An address and a plain name keep the scope they were given, while code 5
    // counts as interprocess.
    struct Case {
        VariableRef ref;
        uint8_t scope;
    };
    for (const Case& c :
         {Case{Bound(kBindInterprocessOffset, 0, kScopeProcess), kScopeInterprocess},
          Case{Bound(kBindProcessOffset, 0, kScopeInterprocess), kScopeProcess},
          Case{Bound(kBindAddress, 0, kScopeLocal), kScopeLocal}, Case{Bound(5, 0, kScopeProcess), kScopeInterprocess},
          Case{Named("plain", kScopeProcess), kScopeProcess}})
        EXPECT_EQ(GetBoundVariableScope(c.ref), c.scope);
}

TEST(VariableBinding, VariableTokensCompareByWhatTheyBindTo) {
    // Two separate buffers with the same characters, so equality can't come from a shared pointer.
    const auto a = P("vCount"), b = P("vCount");
    CodeToken ta = MakeNameToken(tkProcessVariable, a.data());
    CodeToken tb = MakeNameToken(tkProcessVariable, b.data());
    EXPECT_TRUE(SameVariableName(ta, tb));
    InstallCompiledCode();
    const auto c = P("vCounter");
    EXPECT_FALSE(SameVariableName(ta, MakeNameToken(tkProcessVariable, c.data())));
    EXPECT_TRUE(SameVariableName(ta, tb));
}

TEST(TextToBoolean, OnlyTheWordForTrueIsTrue) {
    BuildDefaultSortTables();
    TempFolder folder("truewords");
    ASSERT_TRUE(folder.Ok());
    const std::string path = folder.Join("words.RSR");
    mac::CreateResourceFile(path);
    const int16_t file = mac::OpenResourceFile(path);
    ASSERT_GT(file, 0);
    // All items are empty but the last, which puts "True" at item kTrueWordItem, counting from 1.
    std::vector<std::string> names(kTrueWordItem);
    names.back() = "True";
    const uint8_t noName[1] = {0};
    mac::AddResourceToFile(test_support::MakeHandle(test_support::StringListBytes(names)), kStringListType,
                           kCommandNameList, noName);
    // Drops lists cached earlier, so that the lookup reads the file just opened. The same call
    // after closing keeps this file's word from later tests.
    ResetStringListCache();
    struct Case {
        const char* text;
        int16_t flag;
    };
    for (const Case c : {Case{"True", 1}, Case{"", 0}, Case{"Tru", 0}, Case{"False", 0}}) {
        // Neither 0 nor 1, so a flag that was never written would fail the check.
        int16_t out = -1;
        EXPECT_EQ(TextToBoolean(P(c.text).data(), &out), c.flag) << c.text;
        EXPECT_EQ(out, c.flag);
    }
    mac::CloseResourceFile(file);
    ResetStringListCache();
    // Without the word, an empty text is still false.
    EXPECT_EQ(TextToBoolean(P("").data(), nullptr), 0);
}

}  // namespace
}  // namespace lang

namespace lang {
namespace {

// The program's own list holds the word for true as item 214.
TEST(TextToBoolean, TheProgramsWordForTrue) {
    BuildDefaultSortTables();
    // Forgets lists cached by earlier tests, so the word comes from the resources open now.
    ResetStringListCache();
    EXPECT_EQ(TextToBoolean(P("True").data(), nullptr), 1);
    EXPECT_EQ(TextToBoolean(P("").data(), nullptr), 0);
    EXPECT_EQ(TextToBoolean(P("Yes").data(), nullptr), 0);
}

}  // namespace
}  // namespace lang
