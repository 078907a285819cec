// The language value bridge and the request values: the type each kind
// takes, round trips of single values and arrays in both directions, texts
// in handles, the release of the language value's handles, pictures with
// the engine's trailer and blobs through the installed value table.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/objects/EngineBlock.h"
#include "engine/objects/EngineValueHooks.h"
#include "engine/objects/EngineValues.h"
#include "engine/objects/LangArrayAccess.h"
#include "engine/objects/LangValueBridge.h"
#include "engine/objects/VArrayBoolean.h"
#include "engine/objects/VArrayDate.h"
#include "engine/objects/VArrayNumbers.h"
#include "engine/objects/VArrayString.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FourCharCode.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/RawLangValues.h"
#include "tests/support/RecordingEngine.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VReal.h"
#include "toolbox/values/VWord.h"

namespace {

using namespace lang;
using test_support::AnsiText;
using test_support::FreeRawValue;
using test_support::HandleBytes;
using test_support::MakeHandle;
using test_support::Narrow;

// Stand-ins of the toolkit's blob and picture, behind the value table.
class BridgeTestBlob : public VValueSingle {
public:
    explicit BridgeTestBlob(std::vector<uint8_t> b) : bytes(std::move(b)) {}
    VValue* Clone() const override { return new BridgeTestBlob(bytes); }
    bool IsComparable() const override { return false; }
    // The hooks below cast a value to this class without a check, so a value of this kind must be
    // a BridgeTestBlob while they are installed.
    int32_t GetValueKind() const override { return kValueKindBlob; }
    int32_t CompareTo(const VValue&, bool, int32_t) const override { return kCompareNotComparable; }
    std::vector<uint8_t> bytes;
};

// Owns its handle and disposes it in the destructor, unless detachPictureData has taken it out
// first and left 0 behind. A member-wise copy would dispose the same handle twice; Clone gives
// null instead of making one.
class BridgeTestPicture : public VValueSingle {
public:
    BridgeTestPicture(int32_t f, Handle h) : format(f), data(h) {}
    ~BridgeTestPicture() override { mac::DisposeHandle(data); }
    VValue* Clone() const override { return nullptr; }
    bool IsComparable() const override { return false; }
    int32_t GetValueKind() const override { return kValueKindPicture; }
    int32_t CompareTo(const VValue&, bool, int32_t) const override { return kCompareNotComparable; }
    int32_t format;
    Handle data;
};

// The table through which the bridge makes and reads blobs and pictures without knowing their
// classes. newBlob copies the bytes it is given, newPicture takes over the handle, pictureData
// lends it and detachPictureData gives it away.
EngineValueHooks BridgeTestHooks() {
    EngineValueHooks h;
    h.newBlob = [](const void* p, uint32_t n) -> VValue* {
        const auto* b = static_cast<const uint8_t*>(p);
        return new BridgeTestBlob(std::vector<uint8_t>(b, b + n));
    };
    h.blobSize = [](const VValue& v) { return uint32_t(static_cast<const BridgeTestBlob&>(v).bytes.size()); };
    // The pointer leads into the vector of the value and holds as long as the value is not
    // changed, so unlocking has nothing to do.
    h.lockBlob = [](const VValue& v) -> const void* { return static_cast<const BridgeTestBlob&>(v).bytes.data(); };
    h.unlockBlob = [](const VValue&) {};
    h.newPicture = [](int32_t f, Handle d) -> VValue* { return new BridgeTestPicture(f, d); };
    h.pictureFormat = [](const VValue& v) { return static_cast<const BridgeTestPicture&>(v).format; };
    h.pictureData = [](const VValue& v) { return static_cast<const BridgeTestPicture&>(v).data; };
    h.detachPictureData = [](VValue& v) {
        auto& p = static_cast<BridgeTestPicture&>(v);
        const Handle d = p.data;
        // Cleared before the handle is returned, or the destructor would dispose what now belongs
        // to the caller.
        p.data = 0;
        return d;
    };
    return h;
}

LangValue Undefined() {
    // A target in this state takes the type that belongs to the value copied into it, while a
    // target from OfType keeps its own type and has the value converted.
    LangValue v;
    v.MakeUndefined();
    return v;
}

// A value of the type with an empty payload.
LangValue OfType(uint8_t type) {
    LangValue v;
    // Zero handles, counts and sizes make the value one that owns nothing yet.
    std::memset(v.bytes, 0, sizeof v.bytes);
    v.SetKind(type);
    return v;
}

class LangValueBridge : public ::testing::Test {
protected:
    // The table is shared by the whole program and one test below replaces it with an empty one,
    // so it is installed again before each test.
    void SetUp() override { SetEngineValueHooks(BridgeTestHooks()); }
};

TEST_F(LangValueBridge, RequestValuesTakeTheirKindsTypes) {
    LangValue lv = Undefined();
    // The request form widens a word to a longint with its sign, so -2 becomes 0xFFFFFFFE.
    // CopyValueToLangValue below keeps a word as an integer.
    CopyToLangValue(VWord(-2), lv);
    EXPECT_EQ(lv.Kind(), kKindLongint);
    EXPECT_EQ(lv.U32(kOffPayload), 0xFFFFFFFEu);

    VText long300 = AnsiText(std::string(300, 'q'));
    // In a request a text is a Pascal string inside the value and not a handle. The length byte
    // allows 255 characters, so 300 are cut, and the last one kept lies 255 bytes after the
    // length.
    CopyToLangValue(long300, lv);
    EXPECT_EQ(lv.Kind(), kKindString);
    EXPECT_EQ(lv.U16(kOffStringCapacity), 255);
    EXPECT_EQ(lv.U8(kOffStringText), 255);
    EXPECT_EQ(lv.U8(kOffStringText + 255), 'q');

    // The target's former type does not matter here: the string is replaced by a boolean, and that
    // by a real.
    CopyToLangValue(VBoolean(true), lv);
    EXPECT_EQ(lv.Kind(), kKindBoolean);
    EXPECT_EQ(lv.U8(kOffPayload), 1);
    CopyToLangValue(VReal(2.5), lv);
    EXPECT_EQ(lv.Kind(), kKindReal);
    EXPECT_EQ(lv.Real(kOffPayload), 2.5);

    // A kind without a request form leaves the value alone.
    const BridgeTestBlob blob({1, 2});
    CopyToLangValue(blob, lv);
    EXPECT_EQ(lv.Kind(), kKindReal);
}

TEST_F(LangValueBridge, KindAndTypeTables) {
    // An array of hours travels as longints and strings travel as texts. A kind without a language
    // type, such as money, gives kKindUndefined.
    const struct {
        int32_t kind;
        uint8_t type;
    } cases[] = {{kValueKindBoolean, kKindBoolean},
                 {kValueKindWord, kKindInteger},
                 {kValueKindLong, kKindLongint},
                 {kValueKindReal, kKindReal},
                 {kValueKindString, kKindText},
                 {kValueKindBlob, kKindBlob},
                 {kValueKindArrayHour, kKindLongintArray},
                 {kValueKindArrayString, kKindTextArray},
                 {kValueKindArrayBoolean, kKindBooleanArray},
                 {kValueKindMoney, kKindUndefined}};
    for (const auto& c : cases) EXPECT_EQ(KindToLangType(c.kind), c.type) << c.kind;
    // The way back is not the exact inverse: strings, alphas and texts all become the one string
    // kind, which is written as a text again.
    EXPECT_EQ(LangTypeToKind(kKindString), kValueKindString);
    EXPECT_EQ(LangTypeToKind(kKindAlpha), kValueKindString);
    EXPECT_EQ(LangTypeToKind(kKindStringArray), kValueKindArrayString);
    EXPECT_EQ(LangTypeToKind(kKindReference), kValueKindPicture);
    // A type without a value gives the empty kind.
    EXPECT_EQ(LangTypeToKind(kKindPointer), kValueKindEmpty);
    EXPECT_TRUE(IsNumericArrayType(OfType(kKindInt64Array)));
    EXPECT_TRUE(IsNumericArrayType(OfType(kLangTypeSizedRealArray)));
    EXPECT_FALSE(IsNumericArrayType(OfType(kKindDateArray)));
}

TEST_F(LangValueBridge, TextsInHandles) {
    TextRef ref;
    // The reference has no handle yet, so one is made for it.
    StoreTextInHandle(AnsiText("abc"), ref);
    EXPECT_EQ(ref.length, 3);
    EXPECT_EQ(HandleBytes(ref.handle), (std::vector<uint8_t>{'a', 'b', 'c'}));
    // An existing handle is reused; a long text is not cut at 32,000.
    const Handle first = ref.handle;
    StoreTextInHandle(AnsiText(std::string(40000, 'z')), ref);
    EXPECT_EQ(ref.handle, first);
    EXPECT_EQ(ref.length, 40000);
    EXPECT_EQ(mac::GetHandleSize(ref.handle), 40000);
    VText out;
    GetTextFromHandle(ref, out);
    EXPECT_EQ(out.GetLength(), 40000);
    // A length beyond the handle reads only what the handle holds.
    mac::SetHandleSize(ref.handle, 10);
    GetTextFromHandle(ref, out);
    EXPECT_EQ(out.GetLength(), 10);
    ClearTextRef(ref);
    EXPECT_EQ(ref.handle, 0u);
    GetTextFromHandle(ref, out);
    EXPECT_EQ(out.GetLength(), 0);
    // Made before the failure is armed, so that it strikes the handle of StoreTextInHandle and not
    // the making of the text.
    const VText lost = AnsiText("lost");
    {
        mac::ScopedAllocationFailure fail(1);
        StoreTextInHandle(lost, ref);
    }
    // Length and handle are both 0 after a failure; a length without a handle would announce
    // characters that do not exist.
    EXPECT_EQ(ref.length, 0);
    EXPECT_EQ(ref.handle, 0u);
}

TEST_F(LangValueBridge, SingleValuesBothWays) {
    struct Case {
        const char* name;
        std::unique_ptr<VValue> value;
        uint8_t type;
    };
    // The numbers are chosen to show a wrong width: -300 does not fit into a byte and -70000 not
    // into a word. 0.125 is exact in binary, so the real can be compared for equality.
    std::vector<Case> cases;
    cases.push_back({"boolean", std::make_unique<VBoolean>(true), kKindBoolean});
    cases.push_back({"word", std::make_unique<VWord>(-300), kKindInteger});
    cases.push_back({"long", std::make_unique<VLong>(-70000), kKindLongint});
    cases.push_back({"real", std::make_unique<VReal>(0.125), kKindReal});
    cases.push_back({"text", std::make_unique<VText>(AnsiText("na\xEFve")), kKindText});
    for (Case& c : cases) {
        LangValue lv = Undefined();
        CopyValueToLangValue(*c.value, lv);
        ASSERT_EQ(lv.Kind(), c.type) << c.name;
        // The second argument lets the call dispose the handles of the language value once they
        // are read. The third asks the engine to convert a picture, which needs an engine behind
        // the layer.
        std::unique_ptr<VValue> back(NewValueFromLangValue(lv, true, false));
        ASSERT_TRUE(back) << c.name;
        EXPECT_EQ(back->CompareTo(*c.value, true, -1), 0) << c.name;
        // The release has already set the text's handle to 0, so freeing the value again does not
        // dispose it twice.
        FreeRawValue(lv);
    }
}

TEST_F(LangValueBridge, StringsKeepTheirLayout) {
    // An alpha holds its Pascal string at 2, a string at 4 after its capacity.
    LangValue alpha = OfType(kKindAlpha);
    // The target has a type already, so it stays an alpha and does not become a text. The length
    // byte at kOffPayload cuts 300 characters to 255.
    CopyValueToLangValue(AnsiText(std::string(300, 'a')), alpha);
    EXPECT_EQ(alpha.U8(kOffPayload), 255);
    std::unique_ptr<VValue> back(NewValueFromLangValue(alpha, false, false));
    ASSERT_TRUE(back);
    VText out;
    back->GetText(out, nullptr, -1);
    EXPECT_EQ(out.GetLength(), 255);

    LangValue s = OfType(kKindString);
    // The capacity is the limit of the string the value belongs to. It is kept, and the 12
    // characters are cut to 10 to fit.
    s.SetU16(kOffStringCapacity, 10);
    CopyValueToLangValue(AnsiText("twelve chars"), s);
    EXPECT_EQ(s.U16(kOffStringCapacity), 10);
    EXPECT_EQ(s.U8(kOffStringText), 10);
}

TEST_F(LangValueBridge, ReleaseDisposesTheTextHandle) {
    LangValue lv = OfType(kKindText);
    const Handle h = MakeHandle({'x', 'y'});
    // A handle may be present although the length says there is nothing to read. It must be
    // released all the same, or it would leak.
    lv.SetHandleAt(kOffTextHandle, h);  // length 0
    std::unique_ptr<VValue> v(NewValueFromLangValue(lv, true, false));
    ASSERT_TRUE(v);
    EXPECT_EQ(v->GetValueKind(), kValueKindString);
    VText out;
    v->GetText(out, nullptr, -1);
    EXPECT_EQ(out.GetLength(), 0);
    EXPECT_FALSE(mac::IsValidHandle(h));
    // The field is cleared along with the disposal, so the language value does not keep a dead
    // handle.
    EXPECT_EQ(lv.HandleAt(kOffTextHandle), 0u);
}

TEST_F(LangValueBridge, RealArrayBothWays) {
    VArrayReal source(0);
    const std::vector<double> values = {1.5, -2.25, 1e300, 0.0, 7.0};
    // The buffer starts at its index 0, the array at element 1, so 1e300 at values[2] becomes
    // element 3.
    source.SetFromBuffer(values.data(), int32_t(values.size()));
    source.SetCurrentElement(3);
    LangValue lv = Undefined();
    CopyValueToLangValue(source, lv);
    ASSERT_EQ(lv.Kind(), kKindRealArray);
    EXPECT_EQ(lv.I32(kOffArrayCount), 5);
    EXPECT_EQ(lv.I16(kOffArrayCurrent), 3);
    // Five reals and element 0 make six times 8 bytes; element 0 has no counterpart in the source
    // and is written as 0.0.
    EXPECT_EQ(mac::GetHandleSize(lv.HandleAt(kOffArrayBlock)), 6 * 8);
    EXPECT_EQ(LangArrayGetReal(lv, 0), 0.0);
    EXPECT_EQ(LangArrayGetReal(lv, 3), 1e300);

    // Read without release, because the same language value is needed for the failed growth at the
    // end.
    std::unique_ptr<VValue> back(NewValueFromLangValue(lv, false, false));
    ASSERT_TRUE(back);
    ASSERT_EQ(back->GetValueKind(), kValueKindArrayReal);
    auto& array = static_cast<VArrayReal&>(*back);
    EXPECT_EQ(array.GetCount(), 5);
    EXPECT_EQ(array.GetCurrentElement(), 3);
    for (int32_t i = 1; i <= 5; ++i) EXPECT_EQ(array.GetReal(i), values[size_t(i - 1)]);

    // Into a word array the elements are converted one by one.
    LangValue words = OfType(kKindIntegerArray);
    CopyValueToLangValue(source, words);
    // The target keeps its integer type, so -2.25 is cut toward zero to -2.
    EXPECT_EQ(LangArrayGetWord(words, 2), -2);
    FreeRawValue(words);

    // A block that cannot grow leaves the array as it was.
    VArrayReal bigger(50);
    {
        mac::ScopedAllocationFailure fail(1);
        CopyValueToLangValue(bigger, lv);
    }
    EXPECT_EQ(lv.I32(kOffArrayCount), 5);
    EXPECT_EQ(LangArrayGetReal(lv, 1), 1.5);
    FreeRawValue(lv);
}

TEST_F(LangValueBridge, ElementsAssignedInOneMove) {
    VArrayLong array(2);
    array.SetKeepSorted(true);
    array.SetCurrentElement(2);
    const int32_t values[3] = {30, 10, 20};
    // The three values replace the two elements there were, and the array then restores its order
    // because it keeps itself sorted.
    ASSERT_TRUE(array.AssignElements(values, 3));
    EXPECT_EQ(array.GetCount(), 3);
    EXPECT_EQ(array.GetLong(1), 10);  // kept sorted
    EXPECT_EQ(array.GetLong(3), 30);
    // The pointer leads to element 1, without an element 0 in front, so index 1 is element 2.
    // UnlockElements ends the access before the array is changed again.
    auto* elements = static_cast<const int32_t*>(array.LockElements());
    ASSERT_TRUE(elements);
    EXPECT_EQ(elements[1], 20);
    array.UnlockElements();
    {
        mac::ScopedAllocationFailure fail(1);
        // Even a shorter assignment needs memory of its own, so it can fail; the three old
        // elements are then still there.
        EXPECT_FALSE(array.AssignElements(values, 1));
    }
    EXPECT_EQ(array.GetCount(), 3);
    VArrayString texts(1);
    // A string array holds objects, and a raw copy of bytes would overwrite its pointers, so the
    // call refuses and returns false.
    EXPECT_FALSE(texts.AssignElements(values, 1));  // elements that own objects
}

TEST_F(LangValueBridge, TextStringDateAndBooleanArrays) {
    VArrayString texts(3);
    // Element 2 is left unset and comes back as an empty text further down.
    texts.FromValue(AnsiText("one"), 1);
    texts.FromValue(AnsiText("three"), 3);
    LangValue lv = Undefined();
    CopyValueToLangValue(texts, lv);
    ASSERT_EQ(lv.Kind(), kKindTextArray);
    VText out;
    LangArrayGetText(lv, 3, out);
    EXPECT_EQ(Narrow(out), "three");
    // Written again, the old texts are disposed first.
    const int32_t live = mac::LiveHandleCount();
    CopyValueToLangValue(texts, lv);
    EXPECT_EQ(mac::LiveHandleCount(), live);
    std::unique_ptr<VValue> back(NewValueFromLangValue(lv, true, false));
    ASSERT_TRUE(back);
    back->GetText(out, nullptr, 1);
    EXPECT_EQ(Narrow(out), "one");
    back->GetText(out, nullptr, 2);
    EXPECT_EQ(Narrow(out), "");
    FreeRawValue(lv);

    // A string array whose element size is 20 holds element 2 at 42.
    LangValue strings = OfType(kKindStringArray);
    strings.SetI32(kOffArrayCount, 2);
    // Two bytes for the element size, then three elements of 20 with element 0. Element i starts
    // at 2 + 20 * i, which gives 22 for element 1 and 42 for element 2.
    const Handle block = mac::NewHandleClear(3 * 20 + 2);
    mac::StoreLE16(mac::HandleData(block), 20);
    // The literal is split because the letters a, b and c are hex digits and would be read as part
    // of the escape. The first of the four bytes is the length 3.
    std::memcpy(mac::HandleData(block) + 42,
                "\x03"
                "abc",
                4);
    strings.SetHandleAt(kOffArrayBlock, block);
    back.reset(NewValueFromLangValue(strings, false, false));
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<VArrayValue&>(*back).GetCount(), 2);
    back->GetText(out, nullptr, 2);
    EXPECT_EQ(Narrow(out), "abc");
    // Written back, each element is cut to the element size - 1.
    static_cast<VArrayString&>(*back).AdoptElement(new VText(AnsiText(std::string(30, 'w'))), 1);
    CopyValueToLangValue(*back, strings);
    // Byte 22 is the length of element 1: 30 characters are cut to 19. Reading through the old
    // handle also shows that the block was written in place.
    EXPECT_EQ(mac::HandleData(block)[22], 19);
    FreeRawValue(strings);

    VArrayBoolean flags(9);
    flags.FromBoolean(true, 1);
    flags.FromBoolean(true, 9);
    LangValue bits = Undefined();
    CopyValueToLangValue(flags, bits);
    ASSERT_EQ(bits.Kind(), kKindBooleanArray);
    // Nine elements and bit 0 make 10 bits, which take one word of two bytes. Element 1 is bit 1
    // of the first byte and element 9 bit 1 of the second, so both are 0x02.
    EXPECT_EQ(mac::GetHandleSize(bits.HandleAt(kOffArrayBlock)), 2);
    EXPECT_EQ(HandleBytes(bits.HandleAt(kOffArrayBlock)), (std::vector<uint8_t>{0x02, 0x02}));
    back.reset(NewValueFromLangValue(bits, false, false));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->GetBoolean(9));
    EXPECT_FALSE(back->GetBoolean(8));
    FreeRawValue(bits);

    LangValue dates = OfType(kKindDateArray);
    dates.SetI32(kOffArrayCount, 1);
    // Each date has 6 bytes: day, month and year as words with the low byte first. Element 0 is
    // zero, and element 1 is day 5, month 6, year 0x07EA = 2026.
    dates.SetHandleAt(kOffArrayBlock, MakeHandle({0, 0, 0, 0, 0, 0, 5, 0, 6, 0, 0xEA, 0x07}));
    back.reset(NewValueFromLangValue(dates, false, false));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->GetDate(1).year, 2026);
    FreeRawValue(dates);
}

TEST_F(LangValueBridge, CountsAreReadWithinTheBlock) {
    LangValue lv = OfType(kKindLongintArray);
    lv.SetI32(kOffArrayCount, 1000000);
    // Twelve bytes are three longints: element 0 and the elements 1 and 2. The value therefore
    // gets 2 elements, however large the count claims to be.
    lv.SetHandleAt(kOffArrayBlock, MakeHandle({0, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}));
    std::unique_ptr<VValue> back(NewValueFromLangValue(lv, false, false));
    ASSERT_TRUE(back);
    EXPECT_EQ(static_cast<VArrayValue&>(*back).GetCount(), 2);
    EXPECT_EQ(back->GetLong(2), 2);
    FreeRawValue(lv);
}

TEST_F(LangValueBridge, PicturesCarryTheEngineTrailer) {
    // The engine's handle ends in six zero bytes; the value holds the PICT alone.
    LangValue lv = OfType(kKindPicture);
    // 18 bytes: 12 of picture data and the six zero bytes, which have to come off when the value
    // is made.
    lv.SetHandleAt(kOffBlockHandle, MakeHandle({0, 12, 0, 0, 0, 0, 0, 4, 0, 8, 0xAA, 0xBB, 0, 0, 0, 0, 0, 0}));
    lv.SetU32(kOffBlockSize, 18);
    std::unique_ptr<VValue> v(NewValueFromLangValue(lv, true, false));
    ASSERT_TRUE(v);
    const Handle data = static_cast<BridgeTestPicture&>(*v).data;
    EXPECT_EQ(mac::GetHandleSize(data), 12);
    // The release moves or disposes the engine's handle and in both cases leaves 0 in the language
    // value.
    EXPECT_EQ(lv.HandleAt(kOffBlockHandle), 0u);

    // With true the value keeps its data and the engine gets a duplicate, 12 bytes plus the six of
    // the trailer. The caller owns the result.
    const Handle engine = MakeEnginePicture(*v, true);
    EXPECT_EQ(mac::GetHandleSize(engine), 18);
    EXPECT_EQ(HandleBytes(engine)[17], 0);
    EXPECT_NE(static_cast<BridgeTestPicture&>(*v).data, 0u);  // duplicated
    mac::DisposeHandle(engine);
    // With false the picture's own data goes to the engine, and the value is left empty.
    const Handle taken = MakeEnginePicture(*v, false);
    EXPECT_EQ(mac::GetHandleSize(taken), 18);
    EXPECT_EQ(static_cast<BridgeTestPicture&>(*v).data, 0u);
    EXPECT_EQ(MakeEnginePicture(*v, true), 0u);  // no data left
    mac::DisposeHandle(taken);

    // A trailer that cannot be added leaves the picture its data.
    BridgeTestPicture kept(kPictureFormatPict, MakeHandle({1, 2, 3}));
    {
        mac::ScopedAllocationFailure fail(1);
        // The trailer has to be added before the data counts as taken. When that fails, the handle
        // still belongs to the value, with its length unchanged.
        EXPECT_EQ(MakeEnginePicture(kept, false), 0u);
    }
    EXPECT_EQ(HandleBytes(kept.data), (std::vector<uint8_t>{1, 2, 3}));

    // EMF data has no engine form in this build.
    BridgeTestPicture emf(kPictureFormatEmf, MakeHandle({1, 2, 3}));
    EXPECT_EQ(MakeEnginePicture(emf, true), 0u);
    // No handle: an empty picture.
    LangValue empty = OfType(kKindPicture);
    v.reset(NewValueFromLangValue(empty, false, false));
    ASSERT_TRUE(v);
    EXPECT_EQ(static_cast<BridgeTestPicture&>(*v).data, 0u);
}

TEST_F(LangValueBridge, BlobsThroughTheValueTable) {
    LangValue lv = OfType(kKindBlob);
    lv.SetHandleAt(kOffBlockHandle, MakeHandle({9, 8, 7}));
    lv.SetU32(kOffBlockSize, 3);
    std::unique_ptr<VValue> v(NewValueFromLangValue(lv, true, false));
    ASSERT_TRUE(v);
    // newBlob copied the bytes, so the engine's handle can be released without harm to the value.
    EXPECT_EQ(static_cast<BridgeTestBlob&>(*v).bytes, (std::vector<uint8_t>{9, 8, 7}));
    EXPECT_EQ(lv.HandleAt(kOffBlockHandle), 0u);
    EXPECT_EQ(NewValueFromLangValue(lv, false, false), nullptr);  // no handle: none

    // Without the toolkit's table there is no blob to make.
    SetEngineValueHooks(EngineValueHooks());
    lv.SetHandleAt(kOffBlockHandle, MakeHandle({1}));
    lv.SetU32(kOffBlockSize, 1);
    // The bridge has to check a hook before it calls it: with an empty table the result is null
    // and the handle stays with the language value, which is why it is freed below.
    EXPECT_EQ(NewValueFromLangValue(lv, false, false), nullptr);
    FreeRawValue(lv);
}

// The bridge and the block values with the layer bound to a recording engine.
class BridgeWithEngine : public recording_engine::RecordingEngineTest {
protected:
    void SetUp() override {
        // The base class sets up the recorder and the engine layer that the tests below use;
        // overriding SetUp would otherwise skip that.
        RecordingEngineTest::SetUp();
        SetEngineValueHooks(BridgeTestHooks());
    }
};

TEST_F(BridgeWithEngine, UndefinedTargetsAndCompiledCode) {
    LangValue lv = Undefined();
    CopyValueToLangValue(VReal(1.5), lv);
    EXPECT_EQ(lv.Kind(), kKindReal);
    EXPECT_EQ(lv.Real(kOffPayload), 1.5);

    Recorder().engineFlags = 1 << 27;  // the engine runs compiled code
    // The flags are read again only by Refresh. The ASSERT makes sure that the rest really runs in
    // the compiled case.
    Engine().Refresh();
    ASSERT_TRUE(Engine().IsCompiled());
    LangValue untouched = Undefined();
    const LangValue before = untouched;
    // Compiled code has fixed the types of its variables, so an undefined target is not given one.
    // All bytes are compared, since a changed payload would be as wrong as a changed type.
    CopyValueToLangValue(VReal(1.5), untouched);
    EXPECT_EQ(std::memcmp(untouched.bytes, before.bytes, kLangValueSize), 0);
    // A value that has its type is written all the same.
    CopyValueToLangValue(VReal(2.5), lv);
    EXPECT_EQ(lv.Real(kOffPayload), 2.5);
}

TEST_F(BridgeWithEngine, PicturesConvertedByTheEngine) {
    LangValue lv = OfType(kKindPicture);
    lv.SetHandleAt(kOffBlockHandle, MakeHandle({0, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    lv.SetU32(kOffBlockSize, 16);
    // An engine that converts nothing gives no value.
    EXPECT_EQ(NewValueFromLangValue(lv, false, true), nullptr);
    int32_t asked = 0;
    // The wanted format is asked for in param2 and the converted handle comes back in param1. The
    // new value takes that handle over.
    Recorder().answers[254] = [&asked](EngineBlock& b) {
        asked = b.param2;
        b.param1 = int32_t(MakeHandle({'E', 'M', 'F'}));
    };
    std::unique_ptr<VValue> v(NewValueFromLangValue(lv, true, true));
    ASSERT_TRUE(v);
    // The code has four characters, so the trailing space belongs to it.
    EXPECT_EQ(uint32_t(asked), mac::FourCharCode("EMF "));
    EXPECT_EQ(static_cast<BridgeTestPicture&>(*v).format, kPictureFormatEmf);
    EXPECT_EQ(HandleBytes(static_cast<BridgeTestPicture&>(*v).data), (std::vector<uint8_t>{'E', 'M', 'F'}));
    EXPECT_EQ(lv.HandleAt(kOffBlockHandle), 0u);  // released
}

TEST_F(BridgeWithEngine, ValuesOfAnsweredBlocks) {
    EngineBlock b = recording_engine::ZeroBlock();
    b.param1 = kKindBlob;
    // The block keeps this handle through the calls below: each value copies what it needs, and
    // the test disposes the handle itself.
    b.valueHandle = MakeHandle({1, 2, 3, 4, 5});
    b.valueLength = -1;  // above 32,767: the whole handle
    std::unique_ptr<VValue> v(NewValueFromBlock(b));
    ASSERT_TRUE(v);
    EXPECT_EQ(static_cast<BridgeTestBlob&>(*v).bytes.size(), 5u);
    // A length within the handle is taken as it is, so 3 of the 5 bytes are read.
    b.valueLength = 3;
    v.reset(NewValueFromBlock(b));
    EXPECT_EQ(static_cast<BridgeTestBlob&>(*v).bytes.size(), 3u);
    b.valueLength = 500;  // never past the handle
    v.reset(NewValueFromBlock(b));
    EXPECT_EQ(static_cast<BridgeTestBlob&>(*v).bytes.size(), 5u);
    b.valueLength = 0;
    // A length of 0 means that there is no value, although the handle holds bytes.
    EXPECT_EQ(NewValueFromBlock(b), nullptr);

    b.param1 = kKindText;
    b.valueLength = 2;
    v.reset(NewValueFromBlock(b));
    ASSERT_TRUE(v);
    VText out;
    v->GetText(out, nullptr, -1);
    EXPECT_EQ(out.GetLength(), 2);

    b.param1 = kKindReference;  // a picture field: the trailer is not kept
    // Five bytes are fewer than the six of the trailer, so no picture data is left. The length
    // must not become negative when the trailer is taken off.
    b.valueLength = 5;
    v.reset(NewValueFromBlock(b));
    ASSERT_TRUE(v);
    EXPECT_EQ(static_cast<BridgeTestPicture&>(*v).data, 0u);
    mac::DisposeHandle(b.valueHandle);

    b.param1 = kKindInteger;
    // From here on the values lie in the block itself, so the handle disposed above is not read.
    b.shortValue = -4;
    v.reset(NewValueFromBlock(b));
    EXPECT_EQ(v->GetWord(-1), -4);
    b.param1 = kKindString;
    // The field has room for 81 characters after the length byte. A length of 200 would read
    // beyond it, so the text is cut to 81.
    b.stringValue[0] = 200;  // longer than the field: cut to it
    std::memset(b.stringValue + 1, 'k', 81);
    v.reset(NewValueFromBlock(b));
    v->GetText(out, nullptr, -1);
    EXPECT_EQ(out.GetLength(), 81);
    // param1 is wider than a type byte and can hold numbers such as -1 that are no type. Types
    // that a block cannot carry give null rather than an empty value.
    for (int32_t type : {-1, 3 + 4, 31, 25}) {
        b.param1 = type;
        EXPECT_EQ(NewValueFromBlock(b), nullptr) << type;
    }
}

}  // namespace
