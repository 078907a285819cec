// The keyboard manager: settings from records and older objects, defaults
// written back, layout switching, the keyboard record and the dialect table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "toolbox/intl/registry/VKeyboards.h"
#include "toolbox/strings/VUniString.h"

namespace {

// Keeps the low byte of each unit, so it suits ASCII names; a test of another character must look
// at the unit itself. Characters are counted from 1, and a null text gives an empty string.
std::string Utf8(const VText* t) {
    std::string s;
    if (!t) return s;
    for (int32_t i = 1; i <= t->GetLength(); ++i) s += char(t->GetUniCharAt(i));
    return s;
}

// Fills a fixed name field: units up to a NUL, garbage behind it. A name that fills the field gets
// no NUL at all. The cast to uint8_t keeps 0xE7 at 0x00E7, where a signed char would become
// 0xFFE7.
void PutName(uint16_t* field, const char* text) {
    std::memset(field, 0xFF, kKeyboardNameUnits * 2);  // garbage after the NUL
    size_t i = 0;
    for (; text[i] && i < size_t(kKeyboardNameUnits); ++i) field[i] = uint8_t(text[i]);
    if (i < size_t(kKeyboardNameUnits)) field[i] = 0;
}

struct Entry {
    const char* name;
    int32_t id, dialect;
    const char* dialectName;
    uint16_t mode;
};

// A record as the mapping reader makes it; entrySize may exceed the entry.
Handle MakeRecord(int32_t version, const std::vector<Entry>& entries, int32_t entrySize = sizeof(KeyboardSettingsEntry),
                  int32_t claimedCount = -1) {
    // Each entry is copied whole even when the spacing asked for is smaller, as with spacing 4, so
    // the block must have room for the larger of the two.
    const int32_t room =
        entrySize > int32_t(sizeof(KeyboardSettingsEntry)) ? entrySize : int32_t(sizeof(KeyboardSettingsEntry));
    Handle block = mac::NewHandleClear(int32_t(entries.size()) * room);
    for (size_t i = 0; i < entries.size(); ++i) {
        KeyboardSettingsEntry e{};
        PutName(e.keyboardName, entries[i].name);
        e.keyboardId = entries[i].id;
        e.dialectCode = entries[i].dialect;
        PutName(e.dialectName, entries[i].dialectName);
        e.mappingMode = entries[i].mode;
        std::memcpy(static_cast<uint8_t*>(mac::HandleData(block)) + i * size_t(entrySize), &e, sizeof e);
    }
    // Switching is 0 and sync 7, both unlike the defaults of 1 and -1, so a test can tell values
    // read from values left alone. The count may be a false one, to try the reader's bounds.
    KeyboardSettingsRecord header{version,   0,    7, claimedCount < 0 ? int32_t(entries.size()) : claimedCount,
                                  entrySize, block};
    // The record holds the handle of the entry block, so two handles must be given back, not one.
    Handle record = mac::NewHandle(sizeof header);
    std::memcpy(mac::HandleData(record), &header, sizeof header);
    return record;
}

struct Script {
    Handle record = 0;
    int16_t recordError = 0;
    VKeyboardSettings* object = nullptr;
    int stores = 0;
    int disposals = 0;
    std::vector<std::string> layouts;
};
// The hooks capture nothing and so find the running test's script through this pointer. It is set
// from SetUp to TearDown.
Script* gScript = nullptr;

struct KeyboardFixture : ::testing::Test {
    Script script;
    int32_t handlesBefore = 0;
    void SetUp() override {
        gScript = &script;
        KeyboardHooks hooks;
        hooks.settingsRecord = [](Handle* r) {
            *r = gScript->record;
            return gScript->recordError;
        };
        hooks.settingsObject = [] { return gScript->object; };
        hooks.storeSettings = [](VKeyboardSettingsV2*) {
            ++gScript->stores;
            return int16_t(0);
        };
        hooks.activateLayout = [](const char* name, uint32_t flags) {
            EXPECT_EQ(flags, 0x13u);
            gScript->layouts.emplace_back(name);
            return true;
        };
        SetKeyboardHooks(hooks);
        handlesBefore = mac::LiveHandleCount();
    }
    void TearDown() override {
        SetKeyboardHooks(KeyboardHooks{});
        gScript = nullptr;
    }
};

TEST_F(KeyboardFixture, RecordGivesKeyboardsInOrderAndIsDisposed) {
    // The literal is split after \xE7 because the letter a is a hex digit and would be read as
    // part of the escape.
    script.record = MakeRecord(3, {{"US", 0x409, 1033, "English", kKeyboardMappingByName},
                                   {"Fran\xE7"
                                    "ais",
                                    0x40C, 1036, "French", kKeyboardMappingById}});
    {
        VKeyboardManager manager(1033);
        manager.LoadKeyboardSettings();
        VKeyboardSettingsV2* s = manager.GetSettings();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->GetVersion(), 3);
        EXPECT_EQ(s->GetKeyboardSwitching(), 0);
        EXPECT_EQ(s->GetKeyboardSync(), 7);
        EXPECT_EQ(manager.GetKeyboardSync(), 7);
        ASSERT_EQ(s->GetKeyboardCount(), 2);
        const VKeyboardInfo* a = s->GetKeyboard(1);
        const VKeyboardInfo* b = s->GetKeyboard(2);
        EXPECT_EQ(Utf8(a->GetKeyboardName()), "US");
        EXPECT_EQ(a->GetKeyboardId(), 0x409);
        EXPECT_EQ(a->GetDialectCode(), 1033);
        EXPECT_EQ(Utf8(a->GetDialectName()), "English");
        EXPECT_EQ(a->GetMappingMode(), kKeyboardMappingByName);
        EXPECT_EQ(b->GetKeyboardName()->GetUniCharAt(5), 0xE7);  // ç, a UTF-16 unit
        EXPECT_EQ(b->GetMappingMode(), kKeyboardMappingById);
        EXPECT_EQ(script.stores, 0);
    }
    // The record and its entries went back through the dispose request.
    EXPECT_EQ(mac::LiveHandleCount(), handlesBefore);
}

TEST_F(KeyboardFixture, NoMappingFileKeepsDefaultsWithoutWritingThem) {
    // Version -1 stands for no mapping file: the entry in the record is ignored and the defaults
    // stay.
    script.record = MakeRecord(-1, {{"US", 1, 2, "x", 0}});
    VKeyboardManager manager(1033);
    manager.LoadKeyboardSettings();
    VKeyboardSettingsV2* s = manager.GetSettings();
    EXPECT_EQ(s->GetVersion(), 2);
    EXPECT_EQ(s->GetKeyboardSwitching(), 1);
    EXPECT_EQ(s->GetKeyboardSync(), -1);
    EXPECT_EQ(s->GetKeyboardCount(), 0);
    EXPECT_EQ(script.stores, 0);
}

TEST_F(KeyboardFixture, ErrorFallsBackToTheOlderObject) {
    // An error from the record hook sends the manager to the older object. Version and keyboards
    // are taken from that, while sync keeps its default of -1.
    script.recordError = -43;
    auto* old = new VKeyboardSettings;
    old->fVersion = 1;
    old->fKeyboardSwitching = 0;
    old->fKeyboards.AddTail(new VKeyboardInfo_old(VStr<20>("A"), 5, 1031, VStr<20>("German"), 2));
    script.object = old;
    VKeyboardManager manager(1033);
    manager.LoadKeyboardSettings();
    VKeyboardSettingsV2* s = manager.GetSettings();
    EXPECT_EQ(s->GetVersion(), 1);
    EXPECT_EQ(s->GetKeyboardSync(), -1);
    ASSERT_EQ(s->GetKeyboardCount(), 1);
    EXPECT_EQ(Utf8(s->GetKeyboard(1)->GetDialectName()), "German");
    EXPECT_EQ(script.stores, 0);

    // An older object without keyboards gives the defaults, not written.
    script.object = new VKeyboardSettings;
    manager.LoadKeyboardSettings();
    EXPECT_EQ(manager.GetSettings()->GetKeyboardCount(), 0);
    EXPECT_EQ(script.stores, 0);
}

TEST_F(KeyboardFixture, NoRecordKeepsDefaults) {
    VKeyboardManager manager(1033);
    manager.LoadKeyboardSettings();
    EXPECT_EQ(manager.GetSettings()->GetVersion(), 2);
    EXPECT_EQ(script.stores, 0);
}

TEST_F(KeyboardFixture, BadRecordsReadOnlyWhatIsThere) {
    // Claims 50 entries but holds 2, with a spacing larger than an entry.
    const int32_t spacing = int32_t(sizeof(KeyboardSettingsEntry)) + 8;
    // The reader must go by the block's real size, which holds 2 entries, and not by the count of
    // 50. Finding id 2 in the second shows that it steps by the record's spacing and not by the
    // size of an entry.
    Handle r = MakeRecord(3, {{"a", 1, 1, "a", 0}, {"b", 2, 2, "b", 0}}, spacing, 50);
    VKeyboardSettingsV2 s;
    s.ReadRecord(r);
    EXPECT_EQ(s.GetKeyboardCount(), 2);
    EXPECT_EQ(s.GetKeyboard(2)->GetKeyboardId(), 2);
    RequestDisposeKeyboardSettingsRecord(r);

    // A spacing smaller than an entry reads none; a short record nothing.
    r = MakeRecord(3, {{"a", 1, 1, "a", 0}}, 4, 1);
    VKeyboardSettingsV2 t;
    t.ReadRecord(r);
    // The header is still taken when the entries are not, hence version 3 and no keyboards.
    EXPECT_EQ(t.GetVersion(), 3);
    EXPECT_EQ(t.GetKeyboardCount(), 0);
    RequestDisposeKeyboardSettingsRecord(r);
    // Eight bytes are fewer than the record's header, so not even the version is read and the
    // default 2 stays.
    Handle tiny = mac::NewHandleClear(8);
    VKeyboardSettingsV2 u;
    u.ReadRecord(tiny);
    EXPECT_EQ(u.GetVersion(), 2);
    mac::DisposeHandle(tiny);

    // A name without NUL stops at 255 units.
    std::string longName(300, 'k');
    r = MakeRecord(3, {{longName.c_str(), 1, 1, "d", 0}});
    VKeyboardSettingsV2 v;
    v.ReadRecord(r);
    ASSERT_EQ(v.GetKeyboardCount(), 1);
    EXPECT_EQ(v.GetKeyboard(1)->GetKeyboardName()->GetLength(), 255);
    EXPECT_EQ(Utf8(v.GetKeyboard(1)->GetDialectName()), "d");
    RequestDisposeKeyboardSettingsRecord(r);
}

TEST_F(KeyboardFixture, SurvivesCompaction) {
    script.record = MakeRecord(3, {{"a", 1, 1, "a", 0}, {"b", 2, 2, "b", 0}, {"c", 3, 3, "c", 0}});
    // Compaction may move blocks behind their handles. Done before loading it would expose a stale
    // pointer into the record, and done after it one into the settings built from it.
    mac::CompactMemory();
    VKeyboardManager manager(1033);
    manager.LoadKeyboardSettings();
    mac::CompactMemory();
    EXPECT_EQ(Utf8(manager.GetSettings()->GetKeyboard(3)->GetKeyboardName()), "c");
}

TEST_F(KeyboardFixture, RunningOutOfMemoryDropsKeyboardsOnly) {
    // The settings object itself cannot be had: the manager keeps none and
    // does not ask for the record.
    script.record = MakeRecord(3, {{"a", 1, 1, "a", 0}});
    {
        const int32_t before = mac::LiveHandleCount();
        VKeyboardManager manager(1033);
        {
            mac::ScopedAllocationFailure failure(1);
            manager.LoadKeyboardSettings();
        }
        EXPECT_EQ(manager.GetSettings(), nullptr);
        // The two handles of the record are still counted: it was never asked for, so the test has
        // to dispose of it itself.
        EXPECT_EQ(mac::LiveHandleCount(), before);
        RequestDisposeKeyboardSettingsRecord(script.record);
    }
    // The n-th allocation after the settings object fails while the
    // settings are read: the keyboards then made are whole, in order, and
    // the record still goes back.
    for (int32_t n = 2; n <= 13; ++n) {
        script.record = MakeRecord(3, {{"a", 1, 1, "a", 0}, {"b", 2, 2, "b", 0}});
        const int32_t before = mac::LiveHandleCount();
        {
            VKeyboardManager manager(1033);
            {
                // Allocation 1 is the settings object, tried above, so n starts at 2. Each round
                // fails a later allocation, which moves the failure through the reading of the
                // names and entries.
                mac::ScopedAllocationFailure failure(n);
                manager.LoadKeyboardSettings();
            }
            VKeyboardSettingsV2* s = manager.GetSettings();
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(s->GetVersion(), 3) << n;
            EXPECT_LE(s->GetKeyboardCount(), 2) << n;
            for (int32_t i = 1; i <= s->GetKeyboardCount(); ++i) ASSERT_NE(s->GetKeyboard(i), nullptr);
        }
        // The count was taken with the record and its entry block alive. Both must be gone
        // afterwards, hence 2 fewer, and nothing the manager made may remain.
        EXPECT_EQ(mac::LiveHandleCount(), before - 2) << n;
    }
}

TEST_F(KeyboardFixture, ActivationLoadsEachChangeOnce) {
    VKeyboardManager manager(1033);
    EXPECT_TRUE(manager.ActivateKeyboardForLanguage(1036, 0));
    EXPECT_TRUE(manager.ActivateKeyboardForLanguage(1036, 99));
    EXPECT_TRUE(manager.ActivateKeyboardForLanguage(0, 0));   // the start-up layout again
    EXPECT_TRUE(manager.ActivateKeyboardForLanguage(-2, 0));  // differs from 0 as stored
    EXPECT_TRUE(manager.ActivateKeyboardForLanguage(0x411, 0));
    // Five calls give four loads. The second repeats 1036 and loads nothing, its other argument of
    // 99 making no difference. 0 and -2 both lead to the start-up language 1033, 0x409, but are
    // compared as given, so each loads it. 0x411 is new.
    EXPECT_EQ(script.layouts, (std::vector<std::string>{"0000040C", "00000409", "00000409", "00000411"}));
    EXPECT_EQ(manager.GetActiveKeyboardLanguage(), 0x411);
}

TEST_F(KeyboardFixture, KeyboardRecordIsSixteenZeroBytes) {
    VKeyboardManager manager(1033);
    uint8_t out[20];
    // The 0xAA filling shows both that the 16 bytes are really written and that the byte behind
    // them is left alone.
    std::memset(out, 0xAA, sizeof out);
    // The call takes a 32-bit id in place of a pointer, so the buffer must be registered first; id
    // 0 is refused.
    const uint32_t id = mac::RegisterPointer(out);
    EXPECT_TRUE(EngineCall607(manager, id));
    for (int i = 0; i < 16; ++i) EXPECT_EQ(out[i], 0) << i;
    EXPECT_EQ(out[16], 0xAA);
    EXPECT_FALSE(EngineCall607(manager, 0));
    EXPECT_FALSE(manager.HandleKeyEvent(nullptr));
    EXPECT_FALSE(manager.FilterKeyCommand(1, 2));
}

TEST(Dialects, TableRowsAndOrder) {
    const DialectEntry* table = nullptr;
    const uint32_t size = GetDialectTable(&table);
    // The size comes back in bytes. The count together with the first, a middle and the last row
    // would show a row added, dropped or moved across them.
    ASSERT_EQ(size / sizeof(DialectEntry), 105u);
    EXPECT_STREQ(table[0].name, "DC_AFRIKAANS");
    EXPECT_EQ(table[0].langId, 1078);
    EXPECT_STREQ(table[31].name, "DC_ENGLISH_US");
    EXPECT_EQ(table[31].langId, 0x409);
    EXPECT_STREQ(table[104].name, "DC_VIETNAMESE");
    EXPECT_EQ(table[104].langId, 0x42A);
}

}  // namespace
