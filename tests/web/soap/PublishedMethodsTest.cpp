// The published methods table: arguments named from their parameters, the
// prototype resource read and written, the scan of a method's declarations
// (built here as the parser's tokens), the lookups by name and id over the
// structure's method list, and the WSDL's name rule.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "language/tokens/TokenizedCode.h"
#include "language/values/CommandLookups.h"
#include "web/soap/PublishedMethods.h"

namespace {

using namespace web;

std::vector<uint8_t> Pascal(const std::string& s) {
    std::vector<uint8_t> p(s.size() + 1);
    p[0] = uint8_t(s.size());
    std::memcpy(p.data() + 1, s.data(), s.size());
    return p;
}

// One method line of tokens.
class Line {
public:
    Line() : code_(lang::NewCodeHandle()) {}
    ~Line() { mac::DisposeHandle(code_); }
    Line& Command(int16_t n) { return Add(lang::MakeCommandToken(n)); }
    Line& Open() { return Add(lang::MakeKindToken(lang::tkOpenParen)); }
    Line& Close() { return Add(lang::MakeKindToken(lang::tkCloseParen)); }
    Line& Next() { return Add(lang::MakeKindToken(lang::tkSeparator)); }
    Line& Parameter(int16_t n) { return Add(lang::MakeParameterToken(n)); }
    Line& Variable(const std::string& name) { return Add(lang::MakeNameToken(lang::tkProcessVariable, Pascal(name).data())); }
    Line& Number(int32_t n) { return Add(lang::MakeLongConstant(n)); }
    Line& Text(const std::string& s) { return Add(lang::MakeTextConstant(Pascal(s).data())); }
    Line& Operator() { return Add(lang::MakeOperatorToken(lang::kOpPlus)); }
    Handle Code() const { return code_; }

private:
    Line& Add(const lang::CodeToken& t) {
        EXPECT_EQ(lang::AppendCodeToken(code_, t), 0);
        return *this;
    }
    Handle code_;
};

TEST(PublishedMethods, ArgumentsTakeTheirParameterFromTheVariableName) {
    for (const auto& [name, number] : {std::pair{"$12", 12}, {"$", -1}, {"$a", -1}, {"$0", 0}, {"vX", -1}}) {
        ProcInfoArgument a;
        a.SetVariableName(name);
        EXPECT_EQ(a.ParameterNumber(), number) << name;
    }
    ProcInfoArgument result;
    result.SetParameterNumber(0);
    EXPECT_EQ(result.GetName(), "QSeven_arg0");
    EXPECT_EQ(result.GetVariableName(), "$0");
}

TEST(PublishedMethods, PrototypesRoundTripAndAShortRecordEndsTheReading) {
    ProcInfoCell cell(7);
    ProcInfoArgument* in = cell.NewArgument();
    in->SetVariableName("$1");
    in->SetType(9);
    ProcInfoArgument* out = cell.NewArgument();
    out->SetName("total");
    out->SetVariableName("vTotal");
    out->SetDirection(kSoapOutput);
    out->SetType(1);
    const std::vector<uint8_t> bytes = cell.PrototypeBytes();
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text, std::string("IN\0QSeven_arg1\0$1\0" "9\0OUT\0total\0vTotal\0" "1\0\0", 40));

    ProcInfoCell read(7);
    read.ReadPrototypes(bytes);
    ASSERT_EQ(read.Count(), 2);
    EXPECT_EQ(read.ArgumentAt(0)->ParameterNumber(), 1);
    EXPECT_EQ(read.ArgumentAt(1)->GetName(), "total");
    EXPECT_EQ(read.ArgumentAt(1)->Direction(), kSoapOutput);
    EXPECT_EQ(read.GetParameterCount(), 1);

    const std::string cut("IN\0a\0$1\0" "9\0OUT\0b\0vB\0\0", 20);
    ProcInfoCell shortened(8);
    shortened.ReadPrototypes(std::span(reinterpret_cast<const uint8_t*>(cut.data()), cut.size()));
    ASSERT_EQ(shortened.Count(), 1);
    EXPECT_EQ(shortened.ArgumentAt(0)->GetName(), "a");
}

TEST(PublishedMethods, TheScanFindsTypeAndSoapDeclarations) {
    Line longint, again, result, output, string, sum, mixed;
    longint.Command(282).Open().Parameter(1).Close();
    again.Command(kSoapDeclarationCommand).Open().Parameter(1).Next().Number(9).Next().Number(1).Next().Text("count").Close();
    result.Command(285).Open().Parameter(0).Close();
    output.Command(kSoapDeclarationCommand).Open().Variable("aOut").Next().Number(16).Next().Number(2).Close();
    string.Command(293).Open().Number(80).Next().Parameter(2).Close();
    // An operator in the statement: what follows it is not declared.
    mixed.Command(282).Open().Parameter(5).Operator().Parameter(6).Close();
    ProcInfoCell cell(3);
    cell.ParseDeclarationLines(
        std::vector<Handle>{longint.Code(), again.Code(), result.Code(), output.Code(), string.Code(), mixed.Code()});
    ASSERT_EQ(cell.Count(), 5);
    const ProcInfoArgument* one = cell.FindArgumentByNumber(1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(one->GetName(), "count");
    EXPECT_EQ(one->Type(), 9);
    const ProcInfoArgument* zero = cell.FindArgumentByNumber(0);
    ASSERT_NE(zero, nullptr);
    EXPECT_EQ(zero->GetName(), "QSeven_arg0");
    EXPECT_EQ(zero->Direction(), kSoapOutput);
    EXPECT_EQ(zero->Type(), 1);
    const ProcInfoArgument* array = cell.FindInputArgument("aout");
    EXPECT_EQ(array, nullptr);
    EXPECT_EQ(cell.ArgumentAt(2)->GetVariableName(), "aOut");
    EXPECT_EQ(cell.ArgumentAt(2)->Direction(), kSoapOutput);
    EXPECT_EQ(cell.ArgumentAt(2)->Type(), 16);
    ASSERT_NE(cell.FindArgumentByNumber(2), nullptr);
    EXPECT_EQ(cell.FindArgumentByNumber(2)->Type(), 2);
    // $5 stood before the operator; its statement's type is none from there.
    ASSERT_NE(cell.FindArgumentByNumber(5), nullptr);
    EXPECT_EQ(cell.FindArgumentByNumber(5)->Type(), kNoSoapType);
    EXPECT_EQ(cell.FindArgumentByNumber(6), nullptr);
    EXPECT_EQ(cell.GetParameterCount(), 5);
    EXPECT_NE(cell.FindInputArgument("COUNT"), nullptr);
}

// A method list of the structure's layout: 44-byte entries.
class MethodList {
public:
    explicit MethodList(const std::vector<std::tuple<std::string, int16_t, uint8_t>>& methods) {
        handle_ = mac::NewHandleClear(int32_t(methods.size() * lang::kMethodEntrySize));
        for (size_t i = 0; i < methods.size(); ++i) {
            uint8_t* e = mac::HandleData(handle_) + i * lang::kMethodEntrySize;
            const auto& [name, id, attributes] = methods[i];
            e[0] = uint8_t(name.size());
            std::memcpy(e + 1, name.data(), name.size());
            std::memcpy(e + lang::kMethodOffId, &id, 2);
            e[lang::kMethodOffId + 2] = attributes;
        }
        count_ = int16_t(methods.size());
        saved_ = lang::GetMethodSource();
        lang::MethodSource source;
        source.methodList = [] { return Current()->handle_; };
        source.methodCount = [] { return Current()->count_; };
        Current() = this;
        lang::SetMethodSource(source);
    }
    ~MethodList() {
        lang::SetMethodSource(saved_);
        Current() = nullptr;
        mac::DisposeHandle(handle_);
    }

private:
    static MethodList*& Current() {
        static MethodList* list = nullptr;
        return list;
    }
    Handle handle_ = 0;
    int16_t count_ = 0;
    lang::MethodSource saved_;
};

TEST(PublishedMethods, TheTableFindsOfferedMethodsByNameAndKeepsItsChains) {
    MethodList list({{"Compute", 10, kMethodOfferedAsWebService | kMethodPublishedInWsdl},
                     {"2Fast", 53, kMethodOfferedAsWebService | kMethodPublishedInWsdl},
                     {"Offered", 96, kMethodOfferedAsWebService},
                     {"Plain", 20, 0},
                     {"Method31CharactersLongAbcdefghi", 30, kMethodOfferedAsWebService}});
    ProcInfoManager m;
    m.LoadAll();
    ASSERT_NE(m.FindByName("compute"), nullptr);
    EXPECT_EQ(m.FindByName("compute")->GetMethodName(), "Compute");
    EXPECT_EQ(m.FindByName("Plain"), nullptr);
    // A name that does not conform is out of the WSDL but still called.
    ASSERT_NE(m.FindByName("2fast"), nullptr);
    EXPECT_NE(m.FindByName("Method31CharactersLongAbcdefghi"), nullptr);
    EXPECT_EQ(m.FindByName("Method31CharactersLongAbcdefghiJ"), nullptr);
    EXPECT_TRUE(m.CollectTypesAndErrors());
    EXPECT_EQ(m.Errors(),
              "\tThe method \"2Fast\" could not be published because its name is not conform to the XML specs for "
              "tags.\n");
    std::vector<int32_t> wsdl;
    for (int32_t i = m.FirstPublishedInWsdl(); i >= 0; i = m.NextPublishedInWsdl()) wsdl.push_back(i);
    EXPECT_EQ(wsdl, std::vector<int32_t>{0});
    // Ids 10, 53 and 96 share a chain: removing the first keeps the others.
    ProcInfoCell* previous = nullptr;
    ASSERT_NE(m.FindByNumber(53, &previous), nullptr);
    m.Remove(96);
    EXPECT_EQ(m.FindByNumber(96), nullptr);
    EXPECT_NE(m.FindByNumber(53), nullptr);
    EXPECT_NE(m.FindByNumber(10), nullptr);
    EXPECT_FALSE(ProcInfoManager::IsXmlConformName("a b"));
    EXPECT_FALSE(ProcInfoManager::IsXmlConformName(""));
    EXPECT_TRUE(ProcInfoManager::IsXmlConformName("_2Fast"));
}

}  // namespace
