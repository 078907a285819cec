// The engine dialog over a fake form-dialog engine: construction into the
// dialog list, the request blocks of its operations, the pending-update
// bracket, the modal and modeless runs with their hooks, the event filter's
// points, menus and drags, and the plug-in area handler.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/objects/DialogRequests.h"
#include "engine/objects/EngineBinding.h"
#include "engine/objects/MultiSortArrays.h"
#include "engine/objects/VArrayNumbers.h"
#include "engine/objects/VDialQ7.h"
#include "engine/objects/VEngine.h"
#include "platform/toolbox/ByteOrder.h"
#include "tests/support/FakeDialogEngine.h"
#include "tests/support/HandleBytes.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/LangValueLayout.h"

namespace {

namespace dr = dialog_request;
using fake_dialogs::Step;

// A Pascal string has its length in byte 0 and its characters from byte 1, without a closing zero,
// so the length must be passed on explicitly.
std::string DialogPascal(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

std::string DialogText(const VString& s) {
    char buffer[600];
    s.ToCString(buffer, sizeof buffer, kCharSetMac);
    return buffer;
}

// A dialog whose hooks a test can set, recording what it was asked.
class ScriptedDialog : public VDialQ7 {
public:
    // By default a dialog has variables of its own and no owner. The name comes first here because
    // tests set it most freely, while the base class takes the owner first.
    explicit ScriptedDialog(const char* name = "TestDialog", bool privateVariables = true,
                            IDialogOwner* owner = nullptr)
        : VDialQ7(owner, name, privateVariables) {}
    // The flag lets a test see a deletion made by the dialog code itself. The bool it points to
    // must outlive the dialog.
    ~ScriptedDialog() override {
        if (deleted) *deleted = true;
    }

    bool CanOpen() override {
        calls.push_back("CanOpen");
        return canOpen;
    }
    bool InitDialog() override {
        calls.push_back("InitDialog");
        return initDialog;
    }
    void Close() override { calls.push_back("Close"); }
    void SaveState() override { calls.push_back("SaveState"); }
    bool SaveValues() override {
        calls.push_back("SaveValues");
        return true;
    }
    bool CanCancel(const VString&, int16_t) override {
        calls.push_back("CanCancel");
        return canCancel;
    }
    // The prepared answers are used up from the front, one a call, and an empty list means yes.
    // With {false} the first validation is refused and a later one accepted.
    bool CanValidate(const VString&, int16_t) override {
        calls.push_back("CanValidate");
        bool answer = canValidate.empty() ? true : canValidate.front();
        if (!canValidate.empty()) canValidate.erase(canValidate.begin());
        return answer;
    }
    // The event is recorded before the test's function runs, because that function may delete this
    // dialog. No member may be touched after it returns.
    void DoObjectEvent(const VString& name, int16_t page) override {
        objectEvents.push_back(DialogText(name) + "/" + std::to_string(page));
        if (onObjectEvent) onObjectEvent();
    }
    // An entry reads as name, x,y and three digits for control, command and option. "obj 0,0 100"
    // is a click at the object's corner with control held.
    void OnClick(const VString& name, int16_t, int32_t x, int32_t y, bool control, bool command, bool option) override {
        clicks.push_back(DialogText(name) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                         std::to_string(control) + std::to_string(command) + std::to_string(option));
    }
    void DoCopy() override { calls.push_back("DoCopy"); }
    void DoSelectAll() override { calls.push_back("DoSelectAll"); }
    void OnMenuCommand(int16_t menu, int16_t item) override {
        calls.push_back("Menu " + std::to_string(menu) + "/" + std::to_string(item));
    }
    void OnTimer(int16_t) override {
        calls.push_back("OnTimer");
        if (onTimer) onTimer();
    }
    // The numbers are written in parameter order, so an expected string also shows an exchange of
    // two arguments.
    void OnDrop(const VString& target, int16_t page, int32_t h, int32_t point, int32_t value, uint32_t source,
                int16_t sourcePage, const VString& sourceName, int32_t longValue) override {
        calls.push_back("Drop " + DialogText(target) + " " + std::to_string(page) + " " + std::to_string(h) + " " +
                        std::to_string(point) + " " + std::to_string(value) + " " + std::to_string(source) + " " +
                        std::to_string(sourcePage) + " " + DialogText(sourceName) + " " + std::to_string(longValue));
    }
    bool IsFloating() override { return floatingSelf; }
    // The body stands below RecordedArea, since it needs the complete type to create one.
    VObject* NewArea(const VString& name, AreaCallRecord& call) override;

    // The defaults let a run pass every question, so a test sets only the answer it is about.
    bool canOpen = true;
    bool initDialog = true;
    bool canCancel = true;
    std::vector<bool> canValidate;
    bool floatingSelf = false;
    bool* deleted = nullptr;
    std::function<void()> onObjectEvent;
    std::function<void()> onTimer;
    std::vector<std::string> calls;
    std::vector<std::string> objectEvents;
    std::vector<std::string> clicks;
    std::vector<std::string> areaNames;
};

// An area as the toolkit's makes itself known: its id in the slot, added to
// the dialog.
class RecordedArea : public VObject {
public:
    // The id must be in the slot before the constructor returns, because the area handler later
    // finds the object through the slot alone.
    RecordedArea(AreaCallRecord& call, int32_t* alive) : fAlive(alive) {
        // The pointer is registered as a VObject, the same type with which the slot's id is looked
        // up again.
        fId = mac::RegisterPointer<VObject>(this);
        *call.areaSlot = fId;
        call.dialog->AddArea(this);
        ++*fAlive;
    }
    // Unregistering makes an id left behind in a slot resolve to null and not to freed memory.
    ~RecordedArea() override {
        mac::UnregisterPointer(fId);
        --*fAlive;
    }
    int32_t events = 0;

private:
    int32_t* fAlive;
    mac::PointerId fId;
};

// The count lives outside the areas so that it can be read after they are gone. Tests that use it
// set it to 0 first.
int32_t gRecordedAreasAlive = 0;

VObject* ScriptedDialog::NewArea(const VString& name, AreaCallRecord& call) {
    areaNames.push_back(DialogText(name));
    return new RecordedArea(call, &gRecordedAreasAlive);
}

class RecordingOwner : public IDialogOwner {
public:
    // Messages are kept in the order of arrival, and each is answered with true so that the dialog
    // goes on.
    bool OwnerMessage(VObject* sender, int32_t message, int32_t value) override {
        messages.push_back({sender, message, value});
        return true;
    }
    struct Message {
        VObject* sender;
        int32_t message, value;
    };
    std::vector<Message> messages;
};

class DialQ7Test : public fake_dialogs::FakeDialogEngineTest {};

// ---- construction and the dialog list

TEST_F(DialQ7Test, ConstructionMakesTheContextAndJoinsTheList) {
    {
        // Whether a dialog has private variables decides which request its constructor sends: -449
        // without them, -200 with them.
        ScriptedDialog shared("Shared", false);
        EXPECT_EQ(CountSent(-449), 1);
    }
    // Clearing the log makes the counts below cover the second dialog only.
    SentRequests().clear();
    auto* dialog = new ScriptedDialog("Own", true);
    ASSERT_EQ(CountSent(-200), 1);
    EXPECT_NE(dialog->GetDialogRef(), 0u);
    // The user data set by this request ties the reference to the object. FromDialogRef uses it to
    // get from the engine's number back to the dialog.
    auto setData = SentWith(-258);
    ASSERT_EQ(setData.size(), 1u);
    EXPECT_EQ(uint32_t(setData[0].param1), dialog->GetDialogRef());
    EXPECT_EQ(VDialQ7::FromDialogRef(dialog->GetDialogRef()), dialog);
    EXPECT_EQ(GetEngineDialogList()->GetLast(), static_cast<VObject*>(dialog));
    // The reference is saved first, because the dialog cannot be asked for it after the deletion.
    uint32_t ref = dialog->GetDialogRef();
    delete dialog;
    auto closes = SentWith(-202);
    ASSERT_EQ(closes.size(), 1u);
    EXPECT_EQ(uint32_t(closes[0].param1), ref);
    // The context is gone, and a user data that still named the object
    // would not find it either.
    EXPECT_EQ(VDialQ7::FromDialogRef(ref), nullptr);
    EXPECT_EQ(GetEngineDialogList()->GetCount(), 0);
}

TEST_F(DialQ7Test, ADeletedDialogsReferenceGivesNullEvenWithItsUserDataLeft) {
    auto* dialog = new ScriptedDialog;
    uint32_t ref = dialog->GetDialogRef();
    int32_t userData = TheFormsOf().userData[ref];
    delete dialog;
    // Putting the word back means that null can no longer come from missing user data. The lookup
    // has to notice by itself that the object has ended.
    TheFormsOf().userData[ref] = userData;  // an engine that kept the word
    EXPECT_EQ(VDialQ7::FromDialogRef(ref), nullptr);
}

TEST_F(DialQ7Test, ADialogFromBeforeARefreshIsNotInTheNewList) {
    auto* dialog = new ScriptedDialog;
    // The refresh starts a new dialog list. The older dialog is still alive but is no longer found
    // by its reference.
    Engine().Refresh();
    EXPECT_EQ(VDialQ7::FromDialogRef(dialog->GetDialogRef()), nullptr);
    ScriptedDialog later("Later");
    // Deleting a dialog that is not in the new list must not disturb it, so the one entry left is
    // the later dialog.
    delete dialog;
    EXPECT_EQ(GetEngineDialogList()->GetCount(), 1);
    EXPECT_EQ(VDialQ7::FromDialogRef(later.GetDialogRef()), &later);
}

// ---- operations and their blocks

TEST_F(DialQ7Test, NamesOverEightyCharactersAreRefusedNeverCut) {
    ScriptedDialog dialog;
    SentRequests().clear();
    std::string name80(80, 'n'), name81(81, 'n');
    // The answer is set up before the calls with 81 characters. Had such a request gone out,
    // GetLong would return 42 instead of 0.
    Recorder().answers[-207] = [](EngineBlock& b) { b.longValue = 42; };
    dialog.SetLong(name81.c_str(), 5);
    EXPECT_EQ(dialog.GetLong(name81.c_str()), 0);
    VStr<255> text;
    text.FromCString("abc", kCharSetMac);
    dialog.SetText(name81.c_str(), text, 0);
    // All three calls with the long name, setters as well as the getter, end before a block is
    // sent.
    EXPECT_TRUE(SentRequests().empty());
    EXPECT_EQ(dialog.GetLong(name80.c_str()), 42);
    auto gets = SentWith(-207);
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_EQ(fake_dialogs::CName(gets[0]), name80);
}

TEST_F(DialQ7Test, SetStringOf256CharactersArrivesAs255) {
    ScriptedDialog dialog;
    std::string chars(256, 'x');
    // The 255th character is the last that fits behind a length byte. Marking it with 'y' shows
    // that exactly one character is lost and not two.
    chars[254] = 'y';
    VText text;
    text.FromCString(chars.c_str(), kCharSetMac);
    dialog.SetString("var", text);
    auto sets = SentWith(-212);
    ASSERT_EQ(sets.size(), 1u);
    EXPECT_EQ(sets[0].name[0], 255);
    EXPECT_EQ(DialogPascal(sets[0].name), chars.substr(0, 255));
    EXPECT_EQ(fake_dialogs::CName(sets[0]), "var");
    EXPECT_EQ(uint32_t(sets[0].param1), dialog.GetDialogRef());
}

TEST_F(DialQ7Test, GettersClearTheirAnswersAndReadTheirFields) {
    ScriptedDialog dialog;
    VStr<255> out;
    // The old text shows that a getter empties its result even when the engine gives no answer.
    out.FromCString("stale", kCharSetMac);
    dialog.GetString("unknown", out);
    EXPECT_TRUE(out.IsEmpty());
    EXPECT_EQ(dialog.GetReal("unknown"), 0.0);
    EXPECT_EQ(dialog.GetArrayLong("unknown", 3), 0);
    Recorder().answers[-211] = [](EngineBlock& b) { fake_dialogs::PutPascal(b.name, "hello", 256); };
    dialog.GetString("known", out);
    EXPECT_EQ(DialogText(out), "hello");
    // The index goes out in param2 and the element comes back in param3, so index 4 gives 40.
    Recorder().answers[-219] = [](EngineBlock& b) { b.param3 = b.param2 * 10; };
    EXPECT_EQ(dialog.GetArrayLong("a", 4), 40);
    // Not found is the engine's -1, passed on.
    Recorder().answers[-398] = [](EngineBlock& b) { b.param2 = -1; };
    EXPECT_EQ(dialog.FindArrayLong("a", 7, 1), -1);
    EXPECT_EQ(SentWith(-398)[0].longValue, 7);
}

TEST_F(DialQ7Test, VariablesAsValues) {
    ScriptedDialog dialog;
    Recorder().answers[-205] = [](EngineBlock& b) {
        // The block carries the id of a language value prepared as undefined. The engine fills it
        // in place, and the dialog turns the filled value into a VValue that the caller must
        // delete.
        auto* lv = mac::PointerFromId<lang::LangValue>(b.handle);
        ASSERT_NE(lv, nullptr);
        EXPECT_EQ(lv->Kind(), lang::kKindUndefined);
        lv->SetKind(lang::kKindLongint);
        lv->SetI32(lang::kOffPayload, 5);
    };
    std::unique_ptr<VValue> value(dialog.GetVariableAsValue("vCount"));
    ASSERT_NE(value, nullptr);
    EXPECT_EQ(value->GetLong(-1), 5);
    EXPECT_EQ(fake_dialogs::CName(SentWith(-205)[0]), "vCount");
    // The same answer still holds a long integer, which is not a picture, so the picture getter
    // returns null.
    EXPECT_EQ(dialog.GetPictureVariable("vCount"), nullptr);
}

TEST_F(DialQ7Test, TextHandlesAreSizedToTheTextAndReadBack) {
    ScriptedDialog dialog;
    VText text;
    text.FromCString("Some text", kCharSetMac);
    std::vector<uint8_t> arrived;
    Recorder().answers[-308] = [&](EngineBlock& b) {
        // The bytes are copied while the request is being answered, because the handle is disposed
        // of in the next step and cannot be read later.
        arrived = test_support::HandleBytes(Handle(b.handle));
        mac::DisposeHandle(Handle(b.handle));  // the variable takes it
    };
    dialog.SetText("t", text);
    EXPECT_EQ(std::string(arrived.begin(), arrived.end()), "Some text");
    // In this direction the engine makes the handle and returns it in the block, and the dialog
    // reads its 8 bytes into the caller's string.
    Recorder().answers[-309] = [](EngineBlock& b) {
        Handle h = 0;
        mac::PtrToHand("Answered", &h, 8);
        b.handle = h;
    };
    VStr<255> out;
    dialog.GetText("t", out);
    EXPECT_EQ(DialogText(out), "Answered");
    // Without memory for the handle nothing is sent.
    SentRequests().clear();
    {
        // The text handle is the first allocation of the call. When it fails, the request is
        // dropped, not sent with an empty handle that would clear the variable.
        mac::ScopedAllocationFailure fail(1);
        dialog.SetText("t", text);
    }
    EXPECT_EQ(CountSent(-308), 0);
}

TEST_F(DialQ7Test, ATextHandleNeedsNoMoreMemoryThanTheText) {
    VText text;
    const std::string long_(4000, 'x');
    text.FromCString(long_.c_str(), kCharSetMac);
    mac::SetMemoryBudget(int64_t(1) << 31);
    // The budget less the free memory gives the bytes in use now, to which the tight limit below
    // is added.
    const int64_t used = (int64_t(1) << 31) - int64_t(mac::FreeMem());
    // Room for the text and a little, well short of twice its length.
    mac::SetMemoryBudget(used + int64_t(long_.size()) + 256);
    Handle h = VDialQ7::MakeTextHandle(text, nullptr);
    // The budget is reset before the assertions, because a failing ASSERT leaves the test at once
    // and would skip the reset.
    mac::SetMemoryBudget(-1);
    ASSERT_NE(h, Handle(0));
    EXPECT_EQ(mac::GetHandleSize(h), int32_t(long_.size()));
    mac::DisposeHandle(h);
    VText empty;
    // An empty text still gives a valid handle of size 0. A null handle is left to mean that
    // memory ran out.
    Handle none = VDialQ7::MakeTextHandle(empty, nullptr);
    ASSERT_NE(none, Handle(0));
    EXPECT_EQ(mac::GetHandleSize(none), 0);
    mac::DisposeHandle(none);
}

TEST_F(DialQ7Test, WithoutMemoryNothingIsSent) {
    ScriptedDialog dialog;
    SentRequests().clear();
    Handle picture = mac::NewHandle(4);
    VStr<255> out;
    out.FromCString("stale", kCharSetMac);
    {
        mac::ScopedAllocationFailure fail(1);
        // Each scope fails the first allocation of a single call. One failure spanning all three
        // calls would be used up by the first.
        dialog.SortArrays(true, "a", "b", nullptr);
    }
    {
        mac::ScopedAllocationFailure fail(1);
        dialog.GetArrayText("list", 1, out);
    }
    {
        mac::ScopedAllocationFailure fail(1);
        dialog.SetPictureHandle("pic", picture, 4);  // the trailer cannot be added
    }
    EXPECT_TRUE(SentRequests().empty());
    // The getter clears its result even though its request was not sent.
    EXPECT_TRUE(out.IsEmpty());
    // After the refused call the picture handle still belongs to the caller and has its old size,
    // so the test disposes of it.
    EXPECT_EQ(mac::GetHandleSize(picture), 4);
    mac::DisposeHandle(picture);
}

TEST_F(DialQ7Test, ArrayTextFillsTheCallersHandle) {
    ScriptedDialog dialog;
    // Unlike the text variable's getter, this one passes a handle of its own, which the engine
    // resizes and fills. It must therefore be valid before the request goes out.
    Recorder().answers[-333] = [](EngineBlock& b) {
        Handle h = Handle(b.handle);
        ASSERT_TRUE(mac::IsValidHandle(h));
        mac::SetHandleSize(h, 5);
        std::memcpy(mac::HandleData(h), "elem5", 5);
    };
    VStr<255> out;
    dialog.GetArrayText("list", 5, out);
    EXPECT_EQ(DialogText(out), "elem5");
    EXPECT_EQ(SentWith(-333)[0].param2, 5);
}

TEST_F(DialQ7Test, ArraysFilledFromListsAndValues) {
    ScriptedDialog dialog;
    VStr<15> a, b;
    a.FromCString("first", kCharSetMac);
    b.FromCString("second", kCharSetMac);
    VChainListOf<VString*> list;
    list.AddTail(&a);
    list.AddTail(&b);
    std::vector<std::string> texts;
    // Each entry joins the element number and the bytes that arrived. This shows that elements are
    // numbered from 1 in list order and that no closing zero is sent.
    Recorder().answers[-332] = [&](EngineBlock& blk) {
        auto bytes = test_support::HandleBytes(Handle(blk.handle));
        texts.push_back(std::to_string(blk.param2) + ":" + std::string(bytes.begin(), bytes.end()));
    };
    dialog.SetArrayTextFromList("aTexts", list);
    // The array gets one request as a whole, and each element then gets one of its own.
    EXPECT_EQ(CountSent(-331), 1);
    EXPECT_EQ(texts, (std::vector<std::string>{"1:first", "2:second"}));
    dialog.SetArrayStringFromList("aStrings", list);
    auto strings = SentWith(-229);
    ASSERT_EQ(strings.size(), 2u);
    EXPECT_EQ(DialogPascal(strings[1].name), "second");
    // The array is created with two elements, so FromLong sets existing ones. Its arguments are
    // the value and then the element number.
    VArrayLong longs(2);
    longs.FromLong(7, 1);
    longs.FromLong(9, 2);
    // The same pattern holds for numbers: one -239 for the array, then one -240 for each element
    // with its number in param2 and its value in param3.
    dialog.SetArrayLongFromValue("aLongs", longs);
    EXPECT_EQ(CountSent(-239), 1);
    auto elements = SentWith(-240);
    ASSERT_EQ(elements.size(), 2u);
    EXPECT_EQ(elements[0].param2, 1);
    EXPECT_EQ(elements[0].param3, 7);
    EXPECT_EQ(elements[1].param3, 9);
}

TEST_F(DialQ7Test, BlocksOfTheObjectOperations) {
    ScriptedDialog dialog;
    // The requests of the constructor are removed so that the indexes below match the calls one
    // for one.
    SentRequests().clear();
    dialog.SetEnable("b", true);
    dialog.SetEnterable("e", false);
    dialog.SetMinimumReal("r", 2.5);
    dialog.ClearMaximum("r");
    VDateRecord date{3, 4, 2020};
    dialog.SetMaximumDate("d", date);
    dialog.SetArrayBoolean("flags", kAppendArrayElement, true);
    dialog.SetArrayTextFromResource("list", mac::FourCharCode("STR#"), 1000);
    dialog.SetTimer(30, 0);
    VStr<255> filter;
    filter.FromCString("&9", kCharSetMac);
    dialog.SetEntryFilter("f", filter);
    auto& sent = SentRequests();
    ASSERT_EQ(sent.size(), 9u);
    EXPECT_EQ(sent[0].request, -204);
    EXPECT_EQ(sent[0].block.manyToOne, 1);
    EXPECT_EQ(sent[1].request, -251);
    EXPECT_EQ(sent[1].block.manyToOne, 0);
    EXPECT_EQ(sent[2].request, -252);
    // For the limits, param2 tells what the block carries: 1 for a real value, 4 for a date and 5
    // when the limit is cleared.
    EXPECT_EQ(sent[2].block.param2, 1);
    EXPECT_EQ(sent[2].block.realValue, 2.5);
    EXPECT_EQ(sent[3].request, -253);
    EXPECT_EQ(sent[3].block.param2, 5);
    EXPECT_EQ(sent[4].block.param2, 4);
    EXPECT_EQ(sent[4].block.year, 2020);
    EXPECT_EQ(sent[5].request, -590);
    EXPECT_EQ(sent[5].block.param2, kAppendArrayElement);
    // A boolean element travels in a flag byte of the block, not in a numeric field.
    EXPECT_EQ(sent[5].block.disposeOldValue, 1);
    EXPECT_EQ(sent[6].request, -223);
    EXPECT_EQ(uint32_t(sent[6].block.param2), mac::FourCharCode("STR#"));
    EXPECT_EQ(sent[6].block.param3, 1000);
    EXPECT_EQ(sent[7].request, -409);
    EXPECT_EQ(sent[7].block.param2, 30);
    EXPECT_EQ(sent[8].request, -329);
    EXPECT_EQ(DialogPascal(sent[8].block.name), "&9");
    // Every operation names its dialog in param1. With a wrong reference the request would reach
    // another dialog's objects.
    for (const auto& s : sent) EXPECT_EQ(uint32_t(s.block.param1), dialog.GetDialogRef());
}

TEST_F(DialQ7Test, SortArraysSendsOneEntryANameInTheDialogsContext) {
    ScriptedDialog dialog;
    std::vector<uint8_t> block;
    Recorder().answers[553] = [&](EngineBlock& b) {
        // The number of entries stands at byte 400 and the entries of 50 bytes follow from 402.
        // Three names give 402 + 150 = 552 bytes.
        uint16_t count = 0;
        std::memcpy(&count, b.Bytes() + 400, 2);
        // The bytes are copied here so that they can be examined after the request has returned.
        block.assign(b.Bytes(), b.Bytes() + 402 + 50 * count);
    };
    std::string longName(40, 'z');
    // The names are a variable argument list, so the closing nullptr is required. Without it the
    // call would read past its arguments.
    dialog.SortArrays(true, "aKeys", "aValues", longName.c_str(), nullptr);
    ASSERT_EQ(block.size(), 402u + 150u);
    EXPECT_EQ(mac::LoadLE32(block.data() + 272), dialog.GetDialogRef());
    EXPECT_EQ(mac::LoadLE16(block.data() + 400), 3);
    const uint8_t* e = block.data() + 402;
    EXPECT_EQ(e[0], 0);
    EXPECT_EQ(mac::LoadLE16(e + 2), 1);
    EXPECT_EQ(int16_t(mac::LoadLE16(e + 4)), -1);
    // Only the first array decides the order. The others carry the follow code, and their elements
    // move along with the first.
    EXPECT_EQ(e[6], kSortCodeAscending);
    EXPECT_EQ(DialogPascal(e + 8), "aKeys");
    EXPECT_EQ(e[50 + 6], kSortCodeFollow);
    // Names in a sort entry are cut to 31 characters, unlike the names of the variable operations,
    // which are refused when too long.
    EXPECT_EQ(DialogPascal(e + 100 + 8), longName.substr(0, 31));
    dialog.SortArrays(false, "only", nullptr);
    EXPECT_EQ(block[402 + 6], kSortCodeDescending);
}

TEST_F(DialQ7Test, WindowTypesBeforeTheWindowExists) {
    struct Case {
        int16_t kind;
        bool a, b;
        int16_t type;
    };
    // For kind 5 the two flags choose among 8, 0, 12 and 4. In the rows for kinds 6 and 7 the type
    // is 722, plus 4 for the first flag and plus 8 for the second, so both give 734.
    const Case cases[] = {{1, false, false, 1},   {2, false, false, 5},  {3, false, false, 2},  {4, false, false, 3},
                          {5, true, true, 8},     {5, true, false, 0},   {5, false, true, 12},  {5, false, false, 4},
                          {6, false, false, 722}, {7, true, false, 726}, {6, false, true, 730}, {7, true, true, 734}};
    for (const Case& c : cases) {
        // Each row gets a new dialog, so no type set by an earlier row can show through.
        ScriptedDialog dialog;
        dialog.SetWindowType(c.kind, c.a, c.b, true);
        EXPECT_EQ(dialog.GetWindowType(), c.type) << c.kind << c.a << c.b;
    }
    ScriptedDialog dialog;
    // A kind outside the table leaves the type at -1, although the call's other settings still
    // take effect.
    dialog.SetWindowType(9, false, false, false);
    EXPECT_EQ(dialog.GetWindowType(), -1);
    dialog.canCancel = true;
    dialog.RunModal(0, 0);
    // Kind 9 still set the close box: byte 8 of OpenDialog.
    EXPECT_EQ(SentWith(-201)[0].manyToOne, 0);
}

TEST_F(DialQ7Test, GeometryOfTheOpenWindow) {
    ScriptedDialog dialog;
    // Before the window exists the bounds are kept in the dialog, in the order left, top, width,
    // height.
    dialog.SetBounds(100, 50, 300, 200);
    int32_t l = 0, t = 0, w = 0, h = 0;
    dialog.GetBounds(&l, &t, &w, &h);
    EXPECT_EQ(std::vector<int32_t>({l, t, w, h}), std::vector<int32_t>({100, 50, 300, 200}));
    Step inside{"", true, true};
    // The action runs in the middle of the modal loop, the only time in this test at which a
    // window exists. The step itself then cancels the dialog.
    inside.action = [&] {
        EXPECT_TRUE(dialog.IsOpen());
        EXPECT_NE(dialog.GetWindowHandle(), 0u);
        EXPECT_TRUE(mac::IsWindowVisible(dialog.GetWindow()));
        dialog.SetWindowType(2, false, false, true);
        EXPECT_EQ(dialog.GetWindowType(), 5);  // the window exists: unchanged
        // With a window open, the same call moves it, and GetBounds has to report the new place
        // and not the bounds kept from before.
        dialog.SetBounds(120, 60, 250, 150);
        dialog.GetBounds(&l, &t, &w, &h);
        EXPECT_EQ(std::vector<int32_t>({l, t, w, h}), std::vector<int32_t>({120, 60, 250, 150}));
        dialog.GetSize(&w, &h);
        EXPECT_EQ(w, 250);
        VStr<255> title;
        title.FromCString("Renamed", kCharSetMac);
        dialog.SetTitle(title);
        uint8_t shown[256];
        mac::GetWTitle(dialog.GetWindow(), shown);
        EXPECT_EQ(DialogPascal(shown), "Renamed");
        dialog.SetVisible(false);
        EXPECT_TRUE(dialog.IsHidden());
        EXPECT_FALSE(mac::IsWindowVisible(dialog.GetWindow()));
        // A width of -1 means no change. The request below therefore carries the present width of
        // 250 with the new height of 90.
        dialog.SetWindowSize(-1, 90);
    };
    TheFormsOf().steps = {inside};
    dialog.RunModal(0, 0);
    auto sizes = SentWith(-397);
    ASSERT_EQ(sizes.size(), 1u);
    EXPECT_EQ(sizes[0].param2, 250);
    EXPECT_EQ(sizes[0].param3, 90);
    // The window handle must be 0 again after the run, because the window it named has been
    // closed.
    EXPECT_EQ(dialog.GetWindowHandle(), 0u);
    EXPECT_FALSE(dialog.IsOpen() && dialog.GetWindow() != 0);
}

// ---- the pending-update bracket

TEST_F(DialQ7Test, TwoUpdatesInAHookSendOneBeginAndTheLoopOneEndAfterIt) {
    ScriptedDialog dialog;
    // Both calls change variables in one hook. The first opens the bracket, and the second must
    // find it open.
    dialog.onObjectEvent = [&] {
        dialog.SetLong("a", 1);
        dialog.SetLong("b", 2);
    };
    TheFormsOf().steps.push_back(Step{"button", false, false});
    TheFormsOf().steps.push_back(Step{"", true, true});
    SentRequests().clear();
    dialog.RunModal(0, 0);
    int32_t step = IndexOf(-203);
    // The searches start from the step found before, so they cover what the hook caused and not
    // requests sent during the opening.
    int32_t begin = IndexOf(-226, step);
    ASSERT_GE(begin, 0);
    EXPECT_EQ(IndexOf(-226, begin + 1), -1);
    // The inner search finds the first SetLong after the begin, and the outer one starts just
    // behind it to find the second.
    int32_t second = IndexOf(-208, IndexOf(-208, begin) + 1);
    int32_t end = IndexOf(-227, begin);
    ASSERT_GT(second, begin);
    EXPECT_GT(end, second);
    // The end must arrive before the engine is asked for its next event. The comparison also fails
    // if there was no second step, as the search then gives -1.
    EXPECT_EQ(IndexOf(-203, step + 1) > end, true);
    EXPECT_EQ(CountSent(-227), 1);
}

TEST_F(DialQ7Test, OutsideARunUpdatesSendNoBracket) {
    ScriptedDialog dialog;
    SentRequests().clear();
    dialog.ClearMinimum("v", true);
    dialog.SetLong("v", 1);
    // Closing a bracket that was never opened sends nothing.
    dialog.EndUpdateVariables();
    EXPECT_EQ(CountSent(-226), 0);
    EXPECT_EQ(CountSent(-227), 0);
    // The operation itself did go out, so the missing bracket is not due to a dropped call.
    EXPECT_EQ(CountSent(-252), 1);
}

// ---- the modal run

TEST_F(DialQ7Test, CanOpenFalseClosesWithoutOpening) {
    RecordingOwner owner;
    ScriptedDialog dialog("D", true, &owner);
    // The refusal comes before the form is opened, so nothing has to be closed in the engine. Even
    // the window tagging for the named owner is left out.
    dialog.canOpen = false;
    EXPECT_FALSE(dialog.RunModal(mac::FourCharCode("TASK"), 0));
    EXPECT_EQ(CountSent(-201), 0);
    EXPECT_EQ(CountSent(-408), 0);
    EXPECT_EQ(CountSent(-363), 0);
    // Close runs after a refusal too, so an override must not assume that InitDialog has run.
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"CanOpen", "Close"}));
    ASSERT_EQ(owner.messages.size(), 2u);
    // The owner is told of the start and the end even when nothing was opened, in this order and
    // with the dialog as the sender.
    EXPECT_EQ(owner.messages[0].message, -998);
    EXPECT_EQ(owner.messages[1].message, -997);
    EXPECT_EQ(owner.messages[1].sender, &dialog);
}

TEST_F(DialQ7Test, HeadlessAModalDialogEndsInOneStepCancelled) {
    ScriptedDialog dialog;
    // No steps are set up, so the fake engine answers as it does without a user: one step,
    // cancelled. A loop that ignored this answer would not end.
    EXPECT_FALSE(dialog.RunModal(0, 0));
    EXPECT_EQ(CountSent(-203), 1);
    EXPECT_EQ(TheFormsOf().headlessSteps, 1);
    EXPECT_FALSE(dialog.IsValidated());
    // A cancelled run asks CanCancel and then closes, without SaveValues.
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"CanOpen", "InitDialog", "CanCancel", "Close"}));
    EXPECT_EQ(CountSent(-363), 1);
    EXPECT_EQ(dialog.GetWindow(), 0u);
}

TEST_F(DialQ7Test, OpenDialogCarriesTheRunsFields) {
    ScriptedDialog dialog("Form name");
    VStr<255> title;
    title.FromCString("A title", kCharSetMac);
    dialog.SetTitle(title);
    dialog.SetBounds(100, 50, 300, 200);
    dialog.RunModal(mac::FourCharCode("TASK"), 7);
    auto opens = SentWith(-201);
    ASSERT_EQ(opens.size(), 1u);
    const EngineBlock& b = opens[0];
    EXPECT_EQ(DialogPascal(b.name), "Form name");
    EXPECT_EQ(fake_dialogs::CName(b), "A title");
    EXPECT_EQ(b.param3, 5);
    // No window type was set, so the run chose 5, and the getter reports the same type that was
    // sent.
    EXPECT_EQ(dialog.GetWindowType(), 5);
    EXPECT_EQ(b.shortValue, 1);
    EXPECT_EQ(b.manyToOne, 1);
    EXPECT_EQ(b.oneToMany, 1);
    EXPECT_EQ(uint32_t(b.param4), dialog.GetDialogRef());
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.Bytes() + 304), 4), "5656");
    // The windows of the named owner go to the dialog's process before the
    // loop and back after it.
    auto tags = SentWith(-408);
    ASSERT_EQ(tags.size(), 2u);
    EXPECT_EQ(uint32_t(tags[0].param1), mac::FourCharCode("TASK"));
    // Without a layer engine there is no process number, and 0 is expected in its place.
    EXPECT_EQ(tags[0].param2, GetLayerEngine() ? GetLayerEngine()->GetCurrentProcessNumber() : 0);
    EXPECT_EQ(tags[1].param2, tags[0].param2);
    EXPECT_EQ(tags[0].manyToOne, 0);
    // The flag is 0 on the way to the dialog's process and 1 on the way back. The second request
    // repeats the process number of the first.
    EXPECT_EQ(tags[1].manyToOne, 1);
    EXPECT_LT(IndexOf(-408), IndexOf(-201));
    // This search begins at the first step of the loop, so it finds the second tagging request and
    // proves that it comes after the loop began.
    EXPECT_GT(IndexOf(-408, IndexOf(-203)), IndexOf(-203));
}

TEST_F(DialQ7Test, AMoveReportsThePseudoNameWhichNeverReachesDoObjectEvent) {
    ScriptedDialog dialog;
    TheFormsOf().page = 2;
    // The move comes first and leaves no object event. The last step names a button and also
    // validates, so a hit that ends the dialog still reaches DoObjectEvent.
    TheFormsOf().steps = {Step{"+++", false, false}, Step{"bOK", false, false}, Step{"bOK", true, false}};
    EXPECT_TRUE(dialog.RunModal(0, 0));
    EXPECT_EQ(dialog.objectEvents, (std::vector<std::string>{"bOK/2", "bOK/2"}));
    EXPECT_EQ(dialog.calls.back(), "Close");
    // The validated run saves its values, which the cancelled runs do not.
    EXPECT_NE(std::find(dialog.calls.begin(), dialog.calls.end(), "SaveValues"), dialog.calls.end());
}

TEST_F(DialQ7Test, AHitNameLongerThanItsFieldIsReadWithinIt) {
    ScriptedDialog dialog;
    Recorder().answers[-203] = [](EngineBlock& b) {
        // The length byte claims 200 characters, but the field has room for 81 behind it. The name
        // must be cut to the field, or the read would run into the data that follows.
        b.stringValue[0] = 200;
        std::memset(b.stringValue + 1, 'q', sizeof b.stringValue - 1);
        // Both flags are set so that the run ends in this step and gives exactly one object event.
        b.oneToMany = 1;
        b.manyToOne = 1;
    };
    dialog.RunModal(0, 0);
    ASSERT_EQ(dialog.objectEvents.size(), 1u);
    EXPECT_EQ(dialog.objectEvents[0], std::string(81, 'q') + "/1");
}

TEST_F(DialQ7Test, CanValidateFalseKeepsRunningValidatedAndALaterCancelClearsIt) {
    ScriptedDialog dialog;
    dialog.canValidate = {false};
    bool validatedWhileRunning = false, runningAfterRefusal = false;
    Step second{"", true, true};
    // The action looks at the dialog before its own step is processed. It therefore sees the state
    // left by the refused validation: still running, and marked as validated.
    second.action = [&] {
        validatedWhileRunning = dialog.IsValidated();
        runningAfterRefusal = dialog.IsRunning();
    };
    TheFormsOf().steps = {Step{"bOK", true, false}, second};
    EXPECT_FALSE(dialog.RunModal(0, 0));
    EXPECT_TRUE(validatedWhileRunning);
    EXPECT_TRUE(runningAfterRefusal);
    // The later cancel has to clear the mark, or RunModal would report a cancelled dialog as
    // accepted.
    EXPECT_FALSE(dialog.IsValidated());
    EXPECT_EQ(CountSent(-203), 2);
}

TEST_F(DialQ7Test, CancelInsideAHookEndsTheLoopWithoutCanCancel) {
    ScriptedDialog dialog;
    // A cancel made by the program is already decided, so CanCancel is not asked. A cancel that
    // arrives with a step does ask it.
    dialog.onObjectEvent = [&] { dialog.Cancel(); };
    TheFormsOf().steps = {Step{"bStop", false, false}};
    EXPECT_FALSE(dialog.RunModal(0, 0));
    EXPECT_EQ(CountSent(-203), 1);
    EXPECT_EQ(std::find(dialog.calls.begin(), dialog.calls.end(), "CanCancel"), dialog.calls.end());
    auto cancels = SentWith(-425);
    ASSERT_EQ(cancels.size(), 1u);
    // This request carries the dialog reference in the handle field and leaves param1 at 0, unlike
    // the variable operations.
    EXPECT_EQ(uint32_t(cancels[0].handle), dialog.GetDialogRef());
    EXPECT_EQ(cancels[0].param1, 0);
}

TEST_F(DialQ7Test, AMissingFormOrARefusedInitEndsTheRun) {
    {
        ScriptedDialog dialog;
        TheFormsOf().formExists = false;
        EXPECT_FALSE(dialog.RunModal(mac::FourCharCode("TASK"), 0));
        // Without a form there is no loop and no dialog to close in the engine. The windows were
        // tagged before the opening, though, so the second tagging request is still needed.
        EXPECT_EQ(CountSent(-203), 0);
        EXPECT_EQ(CountSent(-363), 0);
        EXPECT_EQ(CountSent(-408), 2);
        EXPECT_EQ(dialog.calls.back(), "Close");
    }
    // The missing form and the old requests are cleared away, so the second half tests the refused
    // initialization alone.
    SentRequests().clear();
    TheFormsOf().formExists = true;
    ScriptedDialog dialog;
    dialog.initDialog = false;
    EXPECT_FALSE(dialog.RunModal(0, 0));
    EXPECT_EQ(CountSent(-203), 0);
    // Here the form was opened before InitDialog refused, so it must be closed although no step
    // ran.
    EXPECT_EQ(CountSent(-363), 1);
}

TEST_F(DialQ7Test, HierarchicalListsAreDisposedAfterTheRun) {
    ScriptedDialog dialog;
    dialog.NewTableFieldHList("hl", 0, 0, false, 1, false, 0, true);
    // A second list for the same object replaces the first, which is disposed of at once. The
    // second remains until the run ends, making two disposals in all.
    dialog.NewTableFieldHList("hl", 0, 0, false, 1, false, 0, true);
    EXPECT_EQ(CountSent(-236), 1);  // the old list of the same object
    auto made = SentWith(-235);
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0].param4, 911);
    EXPECT_EQ(made[0].fieldNumber, 1);
    dialog.RunModal(0, 0);
    auto disposed = SentWith(-236);
    ASSERT_EQ(disposed.size(), 2u);
    EXPECT_EQ(fake_dialogs::CName(disposed[1]), "hl");
}

// ---- the event filter

mac::EventRecord EventAt(int16_t v, int16_t h, uint16_t modifiers = 0) {
    mac::EventRecord e;
    e.what = 1;
    e.whereV = v;
    e.whereH = h;
    e.modifiers = modifiers;
    return e;
}

TEST_F(DialQ7Test, AClickAtAnObjectsTopLeftGivesZeroZero) {
    ScriptedDialog dialog;
    dialog.SetBounds(100, 50, 300, 200);
    TheFormsOf().rects["obj"] = mac::Rect{10, 20, 30, 80};
    // The window starts at left 100 and top 50, the object at top 10 and left 20 within it. A
    // click at v 60, h 120 is thus the object's corner, 0,0.
    Step click{"", false, false, 4, EventAt(50 + 10, 100 + 20, 1u << 12), "obj"};
    // Here v 65 and h 127 give 127 - 100 - 20 = 7 across and 65 - 50 - 10 = 5 down. Bit 12 above
    // is the control key, and bits 8 and 11 are command and option.
    Step later{"", true, true, 38, EventAt(50 + 15, 100 + 27, (1u << 8) | (1u << 11)), "obj"};
    TheFormsOf().steps = {click, later};
    mac::GrafPort* before = mac::GetPort();
    dialog.RunModal(0, 0);
    EXPECT_EQ(dialog.clicks, (std::vector<std::string>{"obj 0,0 100", "obj 7,5 011"}));
    // Converting the point needs the dialog's own port, so the port that was current before must
    // be put back.
    EXPECT_EQ(mac::GetPort(), before);
    auto rects = SentWith(-222);
    // The rectangle is asked for again at each click, since an object may have moved in between.
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(fake_dialogs::CName(rects[0]), "obj");
}

TEST_F(DialQ7Test, MenuEventsReachTheEditHooksOrTheMenuCommand) {
    ScriptedDialog dialog;
    // The message holds the menu number in its upper 16 bits and the item number in the lower 16.
    auto menu = [](uint32_t message) {
        mac::EventRecord e;
        e.message = message;
        return Step{"", false, false, 18, e, ""};
    };
    TheFormsOf().steps = {menu(0), menu((262u << 16) | 4), menu((262u << 16) | 7), menu((262u << 16) | 2),
                          menu((300u << 16) | 9)};
    TheFormsOf().steps.push_back(Step{"", true, true});
    dialog.RunModal(0, 0);
    // Item 4 of menu 262 copies and item 7 selects all. Message 0 and item 2 leave no entry here,
    // so neither is passed on as a menu command.
    EXPECT_EQ(dialog.calls, (std::vector<std::string>{"CanOpen", "InitDialog", "DoCopy", "DoSelectAll", "Menu 300/9",
                                                      "CanCancel", "Close"}));
}

TEST_F(DialQ7Test, ADropReadsTheDragRecord) {
    ScriptedDialog dialog;
    TheFormsOf().page = 3;
    ScriptedDialog source("Source");
    // The third field is 7 in the upper half and 9 in the lower. The hook receives the 7 on its
    // own and also the whole number, 458761.
    TheFormsOf().drag = {"target", "origin", int32_t((7u << 16) | 9u), 11, 13, source.GetDialogRef()};
    // The name in the step differs from the one in the drag record, which shows that the target is
    // taken from the record.
    TheFormsOf().steps = {Step{"", false, false, 16, mac::EventRecord{}, "ignored"}, Step{"", true, true}};
    dialog.RunModal(0, 0);
    ASSERT_GE(dialog.calls.size(), 3u);
    // The source is passed as its dialog reference. The page 3 appears twice, once for the target
    // and once for the source.
    EXPECT_EQ(dialog.calls[2], "Drop target 3 7 " + std::to_string((7 << 16) | 9) + " 11 " +
                                   std::to_string(source.GetDialogRef()) + " 3 origin 13");
}

TEST_F(DialQ7Test, ADataChangeReachesDoObjectEventMarked) {
    ScriptedDialog dialog;
    bool marked = false;
    dialog.onObjectEvent = [&] { marked = dialog.InDataChange(); };
    // The step reports no hit object, so the one object event comes from the filter. The mark
    // tells a hook that it was called for a data change.
    TheFormsOf().steps = {Step{"", true, true, 20, mac::EventRecord{}, "vField"}};
    dialog.RunModal(0, 0);
    EXPECT_EQ(dialog.objectEvents, (std::vector<std::string>{"vField/1"}));
    EXPECT_TRUE(marked);
    // The mark holds only while the hook runs. Left set, it would make later clicks look like data
    // changes.
    EXPECT_FALSE(dialog.InDataChange());
}

TEST_F(DialQ7Test, TheFilterOfAnUnknownDialogDoesNothing) {
    ScriptedDialog dialog;
    SentRequests().clear();
    mac::EventRecord e;
    // The reference belongs to no dialog, so the event is dropped before any hook runs or further
    // request is sent.
    VDialQ7::DialogEventFilter(0x7777, &e, nullptr, 27, 0);
    EXPECT_TRUE(dialog.calls.empty());
    EXPECT_EQ(CountSent(-234), 0);
}

// ---- the modeless run

TEST_F(DialQ7Test, ModelessOpeningAndItsRegistration) {
    struct Case {
        bool floating, floatingSelf;
        int16_t type, placement;
    };
    // A floating dialog gets type 722 and another one 0. The placement is 2 for floating, 0 for
    // not floating, and 3 when the dialog also calls itself floating.
    for (const Case& c : {Case{true, false, 722, 2}, Case{false, false, 0, 0}, Case{true, true, 722, 3}}) {
        SentRequests().clear();
        // The dialog is made with new because CloseModeless deletes it.
        auto* dialog = new ScriptedDialog;
        dialog->floatingSelf = c.floatingSelf;
        ASSERT_TRUE(dialog->OpenModeless(c.floating));
        auto open = SentWith(-201);
        ASSERT_EQ(open.size(), 1u);
        EXPECT_EQ(open[0].param3, c.type);
        EXPECT_EQ(open[0].shortValue, c.placement);
        auto reg = SentWith(-358);
        ASSERT_EQ(reg.size(), 1u);
        // The callback is passed as a registered id, not as a bare pointer, so the id must resolve
        // to a function of this type.
        EXPECT_NE(mac::PointerFromId<ModelessEventProc>(uint32_t(reg[0].param2)), nullptr);
        // The window's owner is the process running the dialog.
        EXPECT_EQ(reg[0].param3, GetLayerEngine() ? GetLayerEngine()->GetCurrentProcessNumber() : 0);
        EXPECT_EQ(uint32_t(reg[0].param4), mac::FourCharCode("DLQ7"));
        EXPECT_TRUE(dialog->IsOpen());
        dialog->CloseModeless();
    }
}

TEST_F(DialQ7Test, ModelessRefusalsDisposeTheEmptyDialogOrCloseIt) {
    ScriptedDialog refused;
    refused.canOpen = false;
    EXPECT_FALSE(refused.OpenModeless(false));
    // The two refusals end differently. After CanOpen the dialog has no window yet and is disposed
    // of with -336, while after InitDialog it is already open and is closed with -359.
    EXPECT_EQ(CountSent(-336), 1);
    ScriptedDialog init;
    init.initDialog = false;
    EXPECT_FALSE(init.OpenModeless(false));
    EXPECT_EQ(CountSent(-359), 1);
}

TEST_F(DialQ7Test, ModelessEventsRunTheHooksAndTheEndClosesAndDeletes) {
    bool deleted = false;
    auto* dialog = new ScriptedDialog;
    dialog->deleted = &deleted;
    ASSERT_TRUE(dialog->OpenModeless(false));
    // The callback receives only this reference, which is kept because the last calls are made
    // after the dialog has been deleted.
    uint32_t ref = dialog->GetDialogRef();
    mac::EventRecord e;
    Step notOurs{"", false, false};
    notOurs.forDialog = false;
    TheFormsOf().steps = {notOurs};
    // An event that is not for this dialog gives false, so the caller may handle it elsewhere.
    EXPECT_FALSE(VDialQ7::ModelessEventCallback(ref, &e));
    TheFormsOf().steps = {Step{"bApply", false, false}};
    EXPECT_TRUE(VDialQ7::ModelessEventCallback(ref, &e));
    EXPECT_EQ(dialog->objectEvents.size(), 1u);
    EXPECT_FALSE(deleted);
    // A step that ends the dialog makes the callback close and delete it, so no pointer to it may
    // be used afterwards.
    TheFormsOf().steps = {Step{"", true, false}};
    EXPECT_TRUE(VDialQ7::ModelessEventCallback(ref, &e));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(CountSent(-359), 1);
    EXPECT_EQ(VDialQ7::FromDialogRef(ref), nullptr);
    // A late event for the ended dialog finds no object and is answered with false.
    EXPECT_FALSE(VDialQ7::ModelessEventCallback(ref, &e));
}

TEST_F(DialQ7Test, AHookThatDeletesTheModelessDialogIsNeverFollowedByAUse) {
    // Deleted in the filter's hook, inside the dispatch.
    {
        bool deleted = false;
        auto* dialog = new ScriptedDialog;
        dialog->deleted = &deleted;
        ASSERT_TRUE(dialog->OpenModeless(false));
        // The event filter calls this hook while the callback is still waiting for its step. When
        // the request returns, the dialog is gone.
        dialog->onTimer = [&] { dialog->CloseModeless(); };
        uint32_t ref = dialog->GetDialogRef();
        mac::EventRecord e;
        // The step also reports a validated hit. After the deletion the callback must ignore it
        // and not ask CanValidate or run DoObjectEvent on freed memory.
        TheFormsOf().steps = {Step{"bHit", true, false, 27, e, ""}};
        EXPECT_TRUE(VDialQ7::ModelessEventCallback(ref, &e));
        EXPECT_TRUE(deleted);
        // The close was sent once, by the hook. A second one would come from a callback that
        // carried on after the deletion.
        EXPECT_EQ(CountSent(-359), 1);
    }
    // Deleted in DoObjectEvent.
    SentRequests().clear();
    bool deleted = false;
    auto* dialog = new ScriptedDialog;
    dialog->deleted = &deleted;
    ASSERT_TRUE(dialog->OpenModeless(true));
    // Detaching deletes the object as well but sends -448 in place of the closing request, so no
    // -359 is expected below.
    dialog->onObjectEvent = [&] { dialog->DetachModeless(); };
    uint32_t ref = dialog->GetDialogRef();
    mac::EventRecord e;
    TheFormsOf().steps = {Step{"bClose", true, true}};
    EXPECT_TRUE(VDialQ7::ModelessEventCallback(ref, &e));
    EXPECT_TRUE(deleted);
    EXPECT_EQ(CountSent(-448), 1);
    EXPECT_EQ(CountSent(-359), 0);
}

TEST_F(DialQ7Test, AFloatingDialogIsLeftToCloseItself) {
    // This dialog can stand on the stack because the callback neither closes nor deletes one that
    // calls itself floating. The end of the step only stops it running.
    ScriptedDialog dialog;
    dialog.floatingSelf = true;
    ASSERT_TRUE(dialog.OpenModeless(true));
    mac::EventRecord e;
    TheFormsOf().steps = {Step{"", true, true}};
    EXPECT_TRUE(VDialQ7::ModelessEventCallback(dialog.GetDialogRef(), &e));
    EXPECT_FALSE(dialog.IsRunning());
    EXPECT_EQ(CountSent(-359), 0);
}

// ---- plug-in areas

class AreaCountingHooks {
public:
    // The hooks are shared by all dialogs. The destructor puts the defaults back, even when an
    // assertion leaves the test early.
    AreaCountingHooks() {
        DialogToolkitHooks hooks;
        hooks.areaEvent = [](VObject& area, AreaCallRecord&) {
            if (auto* a = dynamic_cast<RecordedArea*>(&area)) ++a->events;
        };
        SetDialogToolkitHooks(hooks);
    }
    ~AreaCountingHooks() { SetDialogToolkitHooks(DialogToolkitHooks()); }
};

TEST_F(DialQ7Test, SetAreaHandlerAttachesTheDefaultHandler) {
    ScriptedDialog dialog;
    dialog.SetAreaHandler("area", nullptr, 77);
    auto sent = SentWith(-221);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].param2, 6642);
    EXPECT_EQ(sent[0].longValue, 77);
    EXPECT_EQ(fake_dialogs::CName(sent[0]), "area");
    // A null handler selects the default one, which is also passed to the engine as a registered
    // id.
    EXPECT_EQ(mac::PointerFromId<DialogAreaHandlerProc>(sent[0].handle), &VDialQ7::DefaultAreaHandler);
}

TEST_F(DialQ7Test, TheAreaHandlerMakesDrivesAndEndsTheArea) {
    AreaCountingHooks hooks;
    gRecordedAreasAlive = 0;
    ScriptedDialog dialog;
    // A slot of 0 means that no area exists yet. The engine keeps this word for the area and hands
    // it to the handler with each event.
    uint32_t slot = 0;
    uint8_t name[32];
    fake_dialogs::PutPascal(name, "plugArea", sizeof name);
    auto areaEvent = [&](int16_t code) {
        // The event code fills the first two bytes of the block, and the rest stays zero.
        uint8_t block[16] = {};
        std::memcpy(block, &code, 2);
        VDialQ7::DefaultAreaHandler(&slot, name, 5, block);
    };
    Step inside{"", true, true};
    inside.action = [&] {
        // The handler's arguments name no dialog, so it finds it through the current port. Without
        // this line there would be no dialog to attach the area to.
        mac::SetPort(mac::GetWindowPort(dialog.GetWindow()));
        areaEvent(kAreaEventCreate);
        EXPECT_EQ(dialog.CountAreas(), 1);
        EXPECT_NE(slot, 0u);
        areaEvent(1);
        areaEvent(kAreaEventDelete);
    };
    TheFormsOf().steps = {inside};
    dialog.RunModal(0, 0);
    // The single name shows that only the create event made an area and that the later event used
    // the one in the slot.
    EXPECT_EQ(dialog.areaNames, (std::vector<std::string>{"plugArea"}));
    EXPECT_EQ(dialog.CountAreas(), 0);
    EXPECT_EQ(gRecordedAreasAlive, 0);
    // The slot's id names nothing once the area ended.
    EXPECT_EQ(mac::PointerFromId<VObject>(slot), nullptr);
}

TEST_F(DialQ7Test, AreasStillAliveEndWithTheDialog) {
    gRecordedAreasAlive = 0;
    {
        ScriptedDialog dialog;
        uint32_t slot = 0;
        AreaCallRecord call;
        call.areaSlot = &slot;
        call.dialog = &dialog;
        // The area is deliberately not deleted here. AddArea handed it to the dialog, whose
        // destructor has to end it.
        dialog.NewArea(VStr<15>(), call);
        EXPECT_EQ(gRecordedAreasAlive, 1);
    }
    EXPECT_EQ(gRecordedAreasAlive, 0);
}

// ---- commands

// A command manager as the toolkit's: numbered commands it owns.
class TableOfCommands : public VObject {
public:
    // The table deletes the commands that remain and counts its own end, which a test can read
    // after the table is gone.
    ~TableOfCommands() override {
        for (auto& [number, command] : commands) delete command;
        ++gCommandTablesEnded;
    }
    std::map<int32_t, VObject*> commands;
    static int32_t gCommandTablesEnded;
};
int32_t TableOfCommands::gCommandTablesEnded = 0;

TEST_F(DialQ7Test, CommandsGoToTheToolkitsCommandManager) {
    // No manager hook is installed yet, so this dialog has no manager and its NewCommand gives
    // null.
    ScriptedDialog without;
    EXPECT_EQ(without.GetCommandMgr(), nullptr);
    EXPECT_EQ(without.NewCommand(1, VStr<15>()), nullptr);
    DialogToolkitHooks hooks;
    hooks.newCommandMgr = []() -> VObject* { return new TableOfCommands; };
    hooks.newCommand = [](VObject& mgr, int32_t number, const VString&) -> VObject* {
        auto& table = static_cast<TableOfCommands&>(mgr).commands;
        if (number < 1) return nullptr;
        // A number already in use returns the existing command, so creating number 3 twice gives
        // the same object and leaks nothing.
        if (!table[number]) table[number] = new VObject;
        return table[number];
    };
    hooks.getCommand = [](VObject& mgr, int32_t number) -> VObject* {
        auto& table = static_cast<TableOfCommands&>(mgr).commands;
        // The lookup uses find, because the index operator would add an empty entry for each
        // unknown number.
        auto it = table.find(number);
        return it == table.end() ? nullptr : it->second;
    };
    hooks.deleteCommand = [](VObject& mgr, int32_t number) {
        auto& table = static_cast<TableOfCommands&>(mgr).commands;
        delete table[number];
        table.erase(number);
    };
    SetDialogToolkitHooks(hooks);
    TableOfCommands::gCommandTablesEnded = 0;
    {
        ScriptedDialog dialog;
        ASSERT_NE(dialog.GetCommandMgr(), nullptr);
        VObject* made = dialog.NewCommand(3, VStr<15>());
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(dialog.NewCommand(3, VStr<15>()), made);
        EXPECT_EQ(dialog.GetCommand(3), made);
        dialog.DeleteCommand(3);
        EXPECT_EQ(dialog.GetCommand(3), nullptr);
        // One command is left in place so that the table still has something to delete when the
        // dialog ends.
        dialog.NewCommand(4, VStr<15>());
    }
    // The dialog owns its manager and deletes it exactly once.
    EXPECT_EQ(TableOfCommands::gCommandTablesEnded, 1);
    SetDialogToolkitHooks(DialogToolkitHooks());
}

}  // namespace
