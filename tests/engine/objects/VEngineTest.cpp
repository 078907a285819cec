// The engine object: what it reads of the engine, its processes on the real
// scheduler, field values and variables through a recording engine, the
// table-and-field menu through a builder the test installs.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/objects/EngineValueHooks.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/PascalStrings.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/RecordingEngine.h"
#include "toolbox/resources/VMacResFile.h"
#include "toolbox/strings/VMacString.h"
#include "toolbox/values/VBoolean.h"
#include "toolbox/values/VDate.h"
#include "toolbox/values/VLong.h"
#include "toolbox/values/VReal.h"

namespace {

using namespace recording_engine;

class VEngineObject : public RecordingEngineTest {};

TEST_F(VEngineObject, RefreshReadsTheEngineWords) {
    // Bit 30 of this word and bits 27 and 25 of the flags are the whole input for the four state
    // checks below: locked, compiled and server are true, client is false.
    Recorder().engineHandleWord = 1u << 30;
    Recorder().engineFlags = (1 << 27) | (1 << 25);
    Recorder().engineVersion = 0x0607;
    Recorder().answers[-56] = [](EngineBlock& b) {
        StringToPascal(b.name, "Clinic.Q7B", 255);
        StringToPascal(b.stringValue, "Clinic.Q7D", 80);
        // The two numbers differ on purpose, so the file reference 7 checked below can't have come
        // from longValue.
        b.tableNumber = 7;
        b.longValue = 9;
    };
    // The words and the answer must be set up before this call, because Refresh is what fetches
    // them.
    Engine().Refresh();
    EXPECT_TRUE(Engine().IsDatabaseLocked());
    EXPECT_TRUE(Engine().IsCompiled());
    EXPECT_FALSE(Engine().IsClient());
    EXPECT_TRUE(Engine().IsServer());
    EXPECT_EQ(Engine().GetVersion(), 0x0607);
    EXPECT_EQ(Engine().GetStructureName().CompareToCString("Clinic.Q7B", kCharSetMac, true), 0);
    EXPECT_EQ(Engine().GetDataName().CompareToCString("Clinic.Q7D", kCharSetMac, true), 0);
    ASSERT_NE(Engine().GetResourceFile(), nullptr);
    EXPECT_EQ(Engine().GetResourceFile()->GetSearchAll(), 1);
    // The structure file's reference is the one in the table field.
    EXPECT_EQ(Engine().GetResourceFile()->GetFileRef(), 7);
    // The free function must return the very object the engine holds, not a second one opened on
    // the same reference.
    EXPECT_EQ(GetStructureResFile(), Engine().GetResourceFile());
    EXPECT_NE(GetEngineDialogList(), nullptr);
}

// The counter lives in a function so that the factory lambda reaches it without a capture. It
// keeps its value for the whole run, so a test has to reset it before counting.
int32_t& DesignFilesMade() {
    static int32_t made = 0;
    return made;
}

TEST_F(VEngineObject, EachRefreshMakesTheDesignFileAnew) {
    DesignFilesMade() = 0;
    SetDesignResFileFactory([]() -> VResourceFile* {
        ++DesignFilesMade();
        return new VMacResFile(int16_t(-1));
    });
    Engine().Refresh();
    // Used only before the second Refresh, which replaces the file. The test counts calls to the
    // factory because a new object could be given the old address.
    VResourceFile* first = Engine().GetDesignResourceFile();
    ASSERT_NE(first, nullptr);
    Engine().Refresh();
    EXPECT_EQ(DesignFilesMade(), 2);
    EXPECT_NE(Engine().GetDesignResourceFile(), nullptr);
    // The factory is shared state outside the test, so it has to be taken out again. The Refresh
    // that follows also shows that without a factory there is no design file.
    SetDesignResFileFactory(nullptr);
    Engine().Refresh();
    EXPECT_EQ(Engine().GetDesignResourceFile(), nullptr);
}

TEST_F(VEngineObject, PreferencesFileFollowsTheEnginesReference) {
    // With no answer installed there is no file reference to use, so nothing is opened, though the
    // request is still sent.
    EXPECT_EQ(Engine().OpenPreferencesFile(), nullptr);
    ASSERT_EQ(SentRequests().size(), 1u);
    EXPECT_EQ(SentRequests()[0].request, -334);
    EXPECT_EQ(SentRequests()[0].block.manyToOne, 1);
    Recorder().answers[-334] = [](EngineBlock& b) {
        // The same request serves opening and closing, told apart by manyToOne: 1 when opening and
        // 0 when closing. The reference 12 is given only to the opening one.
        if (b.manyToOne) b.param1 = 12;
    };
    VMacResFile* file = Engine().OpenPreferencesFile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(file->GetFileRef(), 12);
    EXPECT_EQ(Engine().GetPreferencesFile(), file);
    Engine().ClosePreferencesFile();
    EXPECT_EQ(Engine().GetPreferencesFile(), nullptr);
    EXPECT_EQ(SentRequests().back().block.manyToOne, 0);
}

// ---- processes on the real scheduler

std::vector<int16_t>& StartedProcesses() {
    // Kept in a static list because TaskEntry is a plain function and can't capture anything from
    // the test.
    static std::vector<int16_t> started;
    return started;
}

// The body of the process started by NewProcess. It records the number it runs under and then ends
// itself, so the test can compare that number with the one NewProcess returned.
void TaskEntry() {
    // The first slice runs before the record has its number.
    YieldAbsolute();
    StartedProcesses().push_back(int16_t(GetCurrentProcessNumber()));
    EndCurrentProcess();
}

TEST_F(VEngineObject, NewProcessStartsAFiberNamedWithItsScope) {
    // The harness has to exist before NewProcess, which starts a fiber on the scheduler it
    // provides.
    ProcessHarness harness;
    StartedProcesses().clear();
    int16_t process = Engine().NewProcess(&TaskEntry, VStr<20>("Mailer"), 64 * 1024, true);
    ASSERT_GT(process, 0);
    ASSERT_EQ(SentRequests().size(), 1u);
    const Sent& sent = SentRequests()[0];
    EXPECT_EQ(sent.request, -158);
    EXPECT_EQ(+sent.block.param1, 0);
    // The stack size is sent negated: 64 * 1024 goes out as -65536.
    EXPECT_EQ(+sent.block.param3, -64 * 1024);
    // The final argument true makes the process local, which shows as a "$" put before its name.
    EXPECT_EQ(test_support::PascalText(sent.block.stringValue), "$Mailer");
    EXPECT_TRUE(harness.RunUntil([&] { return !StartedProcesses().empty(); }));
    EXPECT_EQ(StartedProcesses().front(), process);
}

TEST_F(VEngineObject, YieldAndSleepActOnTheScheduler) {
    ProcessHarness harness;
    // Counts the turns of the other process. If Yield really gives up the processor, this number
    // grows between the two readings in the yielder.
    int32_t otherTurns = 0;
    bool done = false;
    harness.Launch(
        [&] {
            while (!done) {
                ++otherTurns;
                YieldAbsolute();
            }
        },
        "other");
    // -1 means that the point hasn't been reached yet; the first RunUntil waits for seenAfter to
    // leave it.
    int32_t seenBefore = -1, seenAfter = -1;
    int32_t stateWhileAsleep = -1;
    int16_t sleeper = 0;
    bool finished = false;
    harness.Launch(
        [&] {
            sleeper = int16_t(GetCurrentProcessNumber());
            seenBefore = otherTurns;
            Engine().Yield(0);
            seenAfter = otherTurns;
            Engine().Yield(3);
            // The sleep takes hold at the next yield.
            Engine().PutProcessToSleep(600, 0);
            Engine().Yield(0);
            finished = true;
        },
        "yielder");
    ASSERT_TRUE(harness.RunUntil([&] { return seenAfter >= 0; }));
    EXPECT_GT(seenAfter, seenBefore);
    // The condition never holds, so this simply lets the scheduler run for its limit of 10, enough
    // for the yielder to finish Yield(3) and fall asleep.
    harness.RunUntil([] { return false; }, 10);
    stateWhileAsleep = GetProcessState(sleeper);
    EXPECT_EQ(stateWhileAsleep, kProcessDelayed);
    EXPECT_FALSE(finished);
    // One tick more than the 600 asked for, so the delay is certainly over.
    ProcessHarness::AdvanceTicks(601);
    EXPECT_TRUE(harness.RunUntil([&] { return finished; }));
    // Both processes use the test's local variables by reference, so the other one has to leave
    // its loop before the test returns. The short run that follows gives it the turns to do so.
    done = true;
    harness.RunUntil([] { return false; }, 5);
    std::vector<int16_t> yields;
    for (const Sent& s : SentRequests())
        if (s.request == -93 || s.request == -122 || s.request == -89) yields.push_back(s.request);
    EXPECT_EQ(yields, (std::vector<int16_t>{-122, -93, -93, -93, -89, -122}));
    // The sleep request is the last but one, because the Yield(0) after it sent the final -122.
    const Sent& sleep = SentRequests()[SentRequests().size() - 2];
    EXPECT_EQ(+sleep.block.param1, sleeper);
    EXPECT_EQ(+sleep.block.param2, 600);
}

// ---- field values

Field FieldOf(const char* name, int16_t type) {
    Field f;
    f.name = name;
    f.type = type;
    return f;
}

class VEngineFields : public RecordingEngineTest {
protected:
    void SetUp() override {
        RecordingEngineTest::SetUp();
        Table t;
        t.name = "Visits";
        // Tests address these fields by position counted from 1: Title is 1, Notes 3, Photo 4, Id
        // 8, Data 10 and Sub 11. Inserting a field anywhere but at the end changes the numbers
        // used below.
        t.fields = {FieldOf("Title", 0), FieldOf("Price", 1), FieldOf("Notes", 2), FieldOf("Photo", 3),
                    FieldOf("Day", 4),   FieldOf("Paid", 6),  FieldOf("Count", 8), FieldOf("Id", 9),
                    FieldOf("At", 11),   FieldOf("Data", 30), FieldOf("Sub", 7)};
        Recorder().tables.push_back(t);
    }
    // Returns the latest -18 request, searching backwards because setting a value also sends a -12
    // for the field type. The reference points into the log, so it should be fetched anew after
    // each call.
    const Sent& LastSet() {
        for (auto it = SentRequests().rbegin(); it != SentRequests().rend(); ++it)
            if (it->request == -18) return *it;
        // Static, so that a valid reference to a zeroed request can be returned when nothing was
        // set.
        static Sent none{};
        return none;
    }
};

TEST_F(VEngineFields, SetFieldValuePutsEachKindInItsSlot) {
    EXPECT_TRUE(Engine().SetFieldValue(VStr<20>("Checkup"), 1, 1, true));
    EXPECT_EQ(test_support::PascalText(LastSet().block.stringValue), "Checkup");
    EXPECT_EQ(+LastSet().block.param4, 911);
    EXPECT_TRUE(Engine().SetFieldValue(VReal(12.5), 1, 2, false));
    EXPECT_EQ(+LastSet().block.realValue, 12.5);
    EXPECT_EQ(+LastSet().block.param4, 0);
    VDateRecord d;
    d.day = 3;
    d.month = 4;
    d.year = 2026;
    EXPECT_TRUE(Engine().SetFieldValue(VDate(d), 1, 5, false));
    EXPECT_EQ(LastSet().block.day, 3);
    EXPECT_EQ(LastSet().block.month, 4);
    EXPECT_EQ(LastSet().block.year, 2026);
    EXPECT_TRUE(Engine().SetFieldValue(VBoolean(true), 1, 6, false));
    EXPECT_EQ(LastSet().block.shortValue, 1);
    // A long into an integer field goes as its word.
    EXPECT_TRUE(Engine().SetFieldValue(VLong(0x00012345), 1, 7, false));
    // 0x00012345 doesn't fit into 16 bits. The expected word is taken from VLong itself, so this
    // checks which slot is used and leaves the conversion rule to VLong.
    EXPECT_EQ(LastSet().block.shortValue, VLong(0x00012345).GetWord(-1));
    EXPECT_TRUE(Engine().SetFieldValue(VLong(77), 1, 8, false));
    EXPECT_EQ(+LastSet().block.longValue, 77);
    EXPECT_TRUE(Engine().SetFieldValue(VLong(3600), 1, 9, false));
    EXPECT_EQ(+LastSet().block.longValue, 3600);
    // A sub-table field takes no value: nothing is sent.
    size_t before = SentRequests().size();
    // The field type is asked first, and the refusal follows from it. That one -12 is why the log
    // still grows by 1.
    EXPECT_FALSE(Engine().SetFieldValue(VLong(1), 1, 11, false));
    EXPECT_EQ(SentRequests().back().request, -12);
    EXPECT_EQ(SentRequests().size(), before + 1);
}

TEST_F(VEngineFields, LongTextsTravelWhole) {
    std::string big(40000, 'x');
    // The last character differs from the rest, so a text cut short or filled up wrongly shows at
    // its end.
    big[39999] = 'y';
    VMacText text;
    text.FromCString(big.c_str(), kCharSetMac);
    int32_t handles = mac::LiveHandleCount();
    EXPECT_TRUE(Engine().SetFieldValue(text, 1, 3, false));
    // 40000 is beyond the 32767 of a signed 16-bit length, and valueLength is -1 for this text.
    // The short text further down sends its real length, 5.
    EXPECT_EQ(LastSet().block.valueLength, -1);
    ASSERT_EQ(Recorder().setFieldData.size(), big.size());
    EXPECT_EQ(Recorder().setFieldData.back(), 'y');
    EXPECT_EQ(mac::LiveHandleCount(), handles);
    EXPECT_TRUE(Engine().SetFieldValue(VStr<10>("short"), 1, 3, false));
    EXPECT_EQ(LastSet().block.valueLength, 5);
}

TEST_F(VEngineFields, PictureAndBlobFieldsTakeOnlyTheirKinds) {
    // A string into a picture field clears it: no handle, still sent.
    EXPECT_TRUE(Engine().SetFieldValue(VStr<10>("nope"), 1, 4, false));
    EXPECT_EQ(+LastSet().block.valueHandle, 0u);
    EXPECT_EQ(LastSet().block.valueLength, 0);
    size_t before = SentRequests().size();
    EXPECT_FALSE(Engine().SetFieldValue(VLong(1), 1, 10, false));
    EXPECT_EQ(SentRequests().size(), before + 1);  // the field type only
}

TEST_F(VEngineFields, GetFieldValueAnswersNullOnError) {
    // There is no field 99, so the engine reports an error and the method returns null instead of
    // an empty value.
    EXPECT_EQ(Engine().GetFieldValue(1, 99, false, false), nullptr);
    EXPECT_EQ(SentRequests().back().request, -17);
    // Index 7 here is field number 8 in the call below, since the engine counts from 1.
    Recorder().tables[0].fields[7].longValue = 4242;
    VValue* v = Engine().GetFieldValue(1, 8, true, false);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->GetLong(-1), 4242);
    EXPECT_EQ(+SentRequests().back().block.param4, 911);
    // The returned value belongs to the caller, who must delete it.
    delete v;
    Recorder().tables[0].fields[0].text = "Hello";
    // The third and fourth arguments, 1 and 2, are the ones checked in param1 and param2 of the
    // request.
    v = Engine().GetSubFieldValue(1, 11, 1, 2, false, false);
    ASSERT_NE(v, nullptr);
    VStr<20> text;
    v->GetText(text, nullptr, -1);
    EXPECT_EQ(text.CompareToCString("Hello", kCharSetMac, true), 0);
    delete v;
    const Sent& sub = SentRequests().back();
    EXPECT_EQ(sub.request, -559);
    EXPECT_EQ(+sub.block.param1, 1);
    EXPECT_EQ(+sub.block.param2, 2);
}

// ---- variables

TEST_F(VEngineObject, SetVariableSendsByScopeAndRefusesLocals) {
    EXPECT_FALSE(Engine().SetVariable(VLong(5), VStr<10>("$x"), kScopeFromName, false));
    EXPECT_TRUE(SentRequests().empty());
    lang::LangValue seen{};
    Recorder().answers[-20] = [&](EngineBlock& b) {
        // The value is copied while the request is being answered, since the id in handle need not
        // resolve once SetVariable has returned.
        if (auto* lv = mac::PointerFromId<lang::LangValue>(b.handle)) seen = *lv;
    };
    EXPECT_TRUE(Engine().SetVariable(VLong(5), VStr<10>("vCount"), kScopeFromName, true));
    ASSERT_EQ(SentRequests().size(), 1u);
    EXPECT_EQ(SentRequests()[0].request, -20);
    EXPECT_EQ(SentRequests()[0].block.disposeOldValue, 1);
    EXPECT_EQ(test_support::PascalText(SentRequests()[0].block.name), "vCount");
    EXPECT_EQ(seen.Kind(), lang::kKindLongint);
    EXPECT_EQ(seen.I32(lang::kOffPayload), 5);
    EXPECT_TRUE(Engine().SetVariable(VLong(5), VStr<10>("<>ip"), kScopeFromName, false));
    // The "<>" prefix switches from request -20 to -126 and is removed from the name that is sent.
    EXPECT_EQ(SentRequests()[1].request, -126);
    EXPECT_EQ(test_support::PascalText(SentRequests()[1].block.name), "ip");
}

// ---- tables and fields

TEST_F(VEngineObject, TableNumbersComeFromTheBracketedName) {
    Recorder().answers[-50] = [](EngineBlock& b) {
        // The caller passes the bare name; the method adds the brackets, so "Visits" is looked up
        // as "[Visits]".
        if (PascalToString(b.name, 256) == "[Visits]") {
            b.tableNumber = 3;
            b.fieldNumber = 0;
        } else {
            b.error = 4001;
            // The failed lookup also carries a table number. It must be ignored, so the result for
            // "Nobody" is 0 and not 8.
            b.tableNumber = 8;
        }
    };
    EXPECT_EQ(Engine().GetTableNumber(VStr<20>("Visits"), true), 3);
    EXPECT_EQ(+SentRequests()[0].block.param4, 911);
    EXPECT_EQ(Engine().GetTableNumber(VStr<20>("Nobody"), false), 0);
}

TEST_F(VEngineObject, NumbersConvertOnlyWithAVirtualStructure) {
    int16_t table = 2, field = 3;
    // With no answer installed, -301 reports no virtual structure. The numbers stay as they are,
    // the call still succeeds, and that question is the only request.
    EXPECT_TRUE(Engine().ToVirtualFieldNumbers(&table, &field));
    EXPECT_EQ(table, 2);
    EXPECT_EQ(SentRequests().size(), 1u);
    Recorder().answers[-301] = [](EngineBlock& b) { b.param1 = 1; };
    Recorder().answers[-383] = [](EngineBlock& b) {
        b.tableNumber = int16_t(b.tableNumber + 10);
        b.fieldNumber = int16_t(b.fieldNumber + 20);
    };
    // Now -301 answers 1, so the numbers go through -383 and come back through the same pointers:
    // 2 + 10 = 12 and 3 + 20 = 23.
    EXPECT_TRUE(Engine().ToVirtualFieldNumbers(&table, &field));
    EXPECT_EQ(table, 12);
    EXPECT_EQ(field, 23);
}

struct MenuLog {
    std::vector<std::string> lines;
};
MenuLog& TheMenuLog() {
    static MenuLog log;
    return log;
}

// A stand-alone menu object for the builder. It owns the submenus added to it, so deleting the
// root frees the whole tree.
class LoggedMenu : public VObject {
public:
    explicit LoggedMenu(std::string title) : fTitle(std::move(title)) {}
    ~LoggedMenu() override {
        for (VObject* sub : fSubs) delete sub;
    }
    std::string fTitle;
    std::vector<VObject*> fSubs;
};

std::string TextOf(const VString& s) {
    char buffer[300];
    s.ToCString(buffer, sizeof buffer, kCharSetMac);
    return buffer;
}

TEST_F(VEngineObject, TableFieldMenuKeepsVisibleTablesAndFields) {
    Table a;
    a.name = "Patients";
    a.fields = {FieldOf("Name", 0), FieldOf("Photo", 3)};
    a.fields[1].attributes = 0;
    Table hidden;
    hidden.name = "Hidden";
    hidden.visible = false;
    hidden.fields = {FieldOf("X", 0)};
    Table pictures;
    pictures.name = "Pictures";
    pictures.fields = {FieldOf("P", 3)};
    Field invisible = FieldOf("Secret", 9);
    // Bit 8 hides this field, so it must be missing from the menu even though its type isn't
    // excluded.
    invisible.attributes = 1 << 8;
    a.fields.push_back(invisible);
    // The tables are copied here, so the fields of each one have to be complete before this point.
    Recorder().tables = {a, hidden, pictures};
    TheMenuLog().lines.clear();
    TableFieldMenuBuilder builder;
    builder.newMenu = [](int16_t id, VObject*, int32_t, const VString& title) -> VObject* {
        TheMenuLog().lines.push_back("menu " + std::to_string(id) + " " + TextOf(title));
        return new LoggedMenu(TextOf(title));
    };
    builder.addSubMenu = [](VObject* root, VObject* sub, const VString& title) {
        // The cast is valid because every menu passed here was made by newMenu above, which
        // creates a LoggedMenu.
        static_cast<LoggedMenu*>(root)->fSubs.push_back(sub);
        TheMenuLog().lines.push_back("sub " + TextOf(title));
        return true;
    };
    builder.addTextItem = [](VObject*, const VString& title, int32_t value) {
        TheMenuLog().lines.push_back("item " + TextOf(title) + " " + std::to_string(value));
    };
    SetTableFieldMenuBuilder(builder);
    // Pictures (type 3, listed as 4) are excluded.
    const uint8_t excluded[] = {4, 0};
    VObject* menu = Engine().NewTableFieldMenu(300, VStr<10>("Fields"), 0, excluded, false);
    ASSERT_NE(menu, nullptr);
    // Hidden is skipped as a table, and Pictures gets no submenu because its only field is
    // excluded. The item's value has the table in the high word and the field in the low one: (1
    // << 16) | 1 = 65537.
    EXPECT_EQ(TheMenuLog().lines, (std::vector<std::string>{"menu 300 Fields", "menu 0 Patients", "sub Patients",
                                                            "item Name " + std::to_string((1 << 16) | 1)}));
    delete menu;
    // These entries stand for types 0, 3 and 9, which are all the types in the visible tables.
    // With no field left, the result is null and not an empty menu.
    const uint8_t everything[] = {1, 4, 10, 0};
    EXPECT_EQ(Engine().NewTableFieldMenu(300, VStr<10>("Fields"), 0, everything, false), nullptr);
    // An empty builder replaces the test's own, because the installed one outlives this test.
    SetTableFieldMenuBuilder(TableFieldMenuBuilder());
}

}  // namespace
