// Resource string references: ":list,index" labels against the database's
// string lists, numbers given by interprocess variables, and the texts that
// are no reference.
#include "design/environment/ResourceStringRefs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/ResourceStrings.h"
#include "language/values/LangValueOps.h"
#include "language/values/StringReferences.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/Resources.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/StringLists.h"
#include "tests/support/TempFolder.h"

namespace {

std::vector<uint8_t> PText(const std::string& s) {
    std::vector<uint8_t> p(256, 0);
    p[0] = uint8_t(s.size());
    std::copy(s.begin(), s.end(), p.begin() + 1);
    return p;
}
std::string Text(const std::vector<uint8_t>& p) { return std::string(p.begin() + 1, p.begin() + 1 + p[0]); }

int16_t gDatabaseFile = 0;

class ResourceStringRefsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        const std::string path = fFolder.Join("labels.RSR");
        mac::CreateResourceFile(path);
        gDatabaseFile = mac::OpenResourceFile(path);
        ASSERT_GT(gDatabaseFile, 0);
        const uint8_t noName[1] = {0};
        mac::AddResourceToFile(test_support::MakeHandle(test_support::StringListBytes({"One", "Two", "Three"})),
                               kStringListType, 1000, noName);
        // The database's file is not the current one: the resolver makes it so.
        const std::string other = fFolder.Join("other.RSR");
        mac::CreateResourceFile(other);
        fOther = mac::OpenResourceFile(other);
        ASSERT_GT(fOther, 0);
        mac::UseResFile(fOther);
        ResourceStringRefHooks hooks;
        hooks.databaseResourceFile = [] { return gDatabaseFile; };
        SetResourceStringRefHooks(hooks);
        ASSERT_TRUE(lang::StartInterprocessVariables());
    }
    void TearDown() override {
        lang::CloseInterprocessVariables(true);
        mac::CloseResourceFile(fOther);
        mac::CloseResourceFile(gDatabaseFile);
        ResetStringListCache();
    }
    static std::string Resolved(const std::string& label) {
        std::vector<uint8_t> text = PText(label);
        ResolveResourceStringRef(text.data());
        return Text(text);
    }
    static void SetShared(const char* name, lang::LangValue value) {
        const std::vector<uint8_t> p = PText(name);
        lang::SetVariable(lang::kScopeInterprocess, p.data(), &value, 0);
    }

    TempFolder fFolder{"stringrefs"};
    int16_t fOther = 0;
};

TEST_F(ResourceStringRefsTest, ReferencesAndTextsThatAreNone) {
    struct Case {
        const char* label;
        const char* text;
    };
    for (const Case c : {Case{":1000,3", "Three"}, Case{"::1000,2", "Two"}, Case{":1000", ":1000"},
                         Case{",1000,2", ",1000,2"}, Case{":0,2", ":0,2"}, Case{":1000,", ":1000,"}})
        EXPECT_EQ(Resolved(c.label), c.text) << c.label;
    EXPECT_EQ(mac::CurResFile(), fOther);
}

TEST_F(ResourceStringRefsTest, NumbersFromInterprocessVariables) {
    lang::LangValue list = lang::UndefinedValue(), item = lang::UndefinedValue();
    lang::SetValueToLongint(list, 1000);
    lang::SetValueToReal(item, 2.6);
    SetShared("list", list);
    SetShared("item", item);
    EXPECT_EQ(Resolved(":<>list,<>item"), "Three");
    EXPECT_EQ(Resolved(":\xD7list,1"), "One");
    // An undefined or text variable stands for no number.
    EXPECT_EQ(Resolved(":<>missing,1"), ":<>missing,1");
}

TEST_F(ResourceStringRefsTest, TheLanguageReachesItOnceStarted) {
    std::vector<uint8_t> text = PText(":1000,1");
    lang::ResolveStringReference(text.data());
    EXPECT_EQ(Text(text), ":1000,1");
    StartDesign();
    lang::ResolveStringReference(text.data());
    EXPECT_EQ(Text(text), "One");
}

}  // namespace
