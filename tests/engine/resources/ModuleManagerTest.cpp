// Modules: the 'MODQ' record read and written in both byte orders and
// versions, damaged records refused, the manager's loading answers, its
// lookups, keys, hidden methods and resources saved and removed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/resources/ModuleManager.h"
#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolboxTexts.h"

namespace {

using test_support::AnsiOf;
using test_support::HandleBytes;
using test_support::MakeHandle;

using Bytes = std::vector<uint8_t>;

// Checks module records at two levels: Module objects turned into bytes in a handle and back, and
// ModuleMgr loading such records from a structure file that the fixture creates. RecordBuilder
// writes records by hand, which puts byte order and damage under the test's control, while
// SampleModule goes through the module's own writer. ListOf and StoredListOf turn lists into
// vectors for SameEntries to compare. Manager tests add their resources to the file first and load
// afterwards, because the answer of LoadModules depends on what the file holds by then.
constexpr uint32_t kCCQ7 = 0x43435137;
constexpr uint32_t kFOQ7 = 0x464F5137;
constexpr uint32_t kFIQ7 = 0x46495137;
constexpr uint32_t kGMO = 0x23474D4F;
constexpr uint32_t kPICT = 0x50494354;
constexpr uint32_t kStyl = 0x5374796C;
constexpr uint32_t kStlx = 0x53746C78;
constexpr uint32_t kOther = 0x54455354;  // 'TEST': a kind without list
constexpr uint32_t kPRQ7 = 0x50525137;

// A 'MODQ' record built byte by byte, in either order.
class RecordBuilder {
public:
    // The order mark goes in ahead of all fields: 1 for high byte first, 2 for low byte first. It
    // comes from the same flag that Put uses, so mark and data agree.
    explicit RecordBuilder(bool big) : fBig(big) { fBytes.push_back(big ? 1 : 2); }
    RecordBuilder& I16(int16_t v) { return Put(uint16_t(v), 2); }
    RecordBuilder& I32(int32_t v) { return Put(uint32_t(v), 4); }
    // An empty string is its zero length and nothing more. "Mod" takes 16 bytes: 4 for the length
    // 3, 4 for the character set, 6 for the characters and 2 for a closing zero that the length
    // does not count.
    RecordBuilder& Str(const std::string& s) {
        I32(int32_t(s.size()));
        if (s.empty()) return *this;
        I32(2);
        for (char c : s) I16(int16_t(uint8_t(c)));
        return I16(0);
    }
    // Fields carry no tags, so their order is the format: version, four strings, the number, two
    // strings. Lists must follow Header, and the offsets used for damaging a record depend on this
    // order.
    RecordBuilder& Header(int16_t version) {
        I16(version).Str("Mod").Str("t2").Str("t3").Str("t4").I32(77).Str("long").Str("t6");
        return *this;
    }
    // Ten lists: the first holds the entries given, the others are empty.
    RecordBuilder& Lists(const std::vector<ObjetQ7>& methods) {
        // An entry takes 2 + 2 + 4 = 8 bytes and the ten counts take 40, so a record with two
        // methods ends in 2 * 8 + 40 = 56 bytes of lists. Tests find the lists by counting back
        // from the end.
        I32(int32_t(methods.size()));
        for (const ObjetQ7& e : methods) I16(e.id).I16(e.state).I32(int32_t(e.key));
        for (int i = 1; i < kModuleListCount; ++i) I32(0);
        return *this;
    }
    const Bytes& Get() const { return fBytes; }

private:
    RecordBuilder& Put(uint32_t v, int n) {
        // For 0x0301 and n = 2, the big order shifts by 8 and then 0, giving 03 01; the little
        // order shifts by 0 and then 8, giving 01 03.
        for (int i = 0; i < n; ++i) fBytes.push_back(uint8_t(v >> (8 * (fBig ? n - 1 - i : i))));
        return *this;
    }
    bool fBig;
    Bytes fBytes;
};

std::vector<ObjetQ7> ListOf(const Module& m, int32_t index) {
    std::vector<ObjetQ7> out;
    const ObjetQ7List* list = m.GetList(index);
    // List indexes start at 0 but entry positions start at 1. A null list gives an empty vector.
    for (int32_t i = 1; list && i <= list->GetCount(); ++i) out.push_back(list->GetAt(i));
    return out;
}

// The entries as stored: state 1 keeps no key.
std::vector<ObjetQ7> StoredListOf(const Module& m, int32_t index) {
    // Use this for the expected side when a module in memory is compared with one read back, as a
    // key that memory may still hold for state 1 is stored as 0.
    std::vector<ObjetQ7> out = ListOf(m, index);
    for (ObjetQ7& e : out) {
        if (e.state == kObjectStateNoKey) e.key = 0;
    }
    return out;
}

bool SameEntries(const std::vector<ObjetQ7>& a, const std::vector<ObjetQ7>& b) {
    // Comparing sizes first keeps b[i] in range in the loop below.
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].id != b[i].id || a[i].state != b[i].state || a[i].key != b[i].key) return false;
    }
    return true;
}

// A module with entries in several lists, written to a new handle.
Module* SampleModule(int16_t version) {
    // The caller owns the module and must delete it or pass it to AddModuleResource, which deletes
    // it.
    auto* m = new Module(0, 0);
    m->version = version;
    m->name.FromCString("Invoices", kCharSetAnsi);
    m->text2.FromCString("Acme", kCharSetAnsi);
    m->text3.FromCString("Ledger", kCharSetAnsi);
    m->text4.FromCString("v", kCharSetAnsi);
    m->number = 12;
    m->longText.FromCString("A longer description", kCharSetAnsi);
    m->text6.FromCString("six", kCharSetAnsi);
    // Six of these entries land in lists: three methods and one each of three other kinds. The
    // size sum 6 * 8 + 10 * 4 and the expected iterator walks further down rely on this, so a
    // change here must be carried over there.
    m->AddObject(kCCQ7, 5, 0);
    m->AddObject(kCCQ7, 6, 1);
    m->AddObject(kCCQ7, 7, 2);
    m->AddObject(kFOQ7, 9, 3);
    m->AddObject(kGMO, 4, 0);
    m->AddObject(kStlx, 11, 2);
    m->AddObject(kOther, 1, 0);  // ignored
    return m;
}

TEST(ModuleRecord, WrittenAndReadBackGivesEqualModule) {
    for (int16_t version : {int16_t(0x301), int16_t(0x300), int16_t(0x2FF)}) {
        SCOPED_TRACE(version);
        Module* m = SampleModule(version);
        Handle h = mac::NewHandle(0);
        EXPECT_EQ(m->SaveToHandle(&h, 0), 0);
        Module back(h, 0);
        EXPECT_FALSE(back.IsDamaged());
        EXPECT_EQ(back.version, version);
        EXPECT_EQ(AnsiOf(back.name), "Invoices");
        EXPECT_EQ(AnsiOf(back.text3), "Ledger");
        EXPECT_EQ(AnsiOf(back.longText), "A longer description");
        EXPECT_EQ(AnsiOf(back.text6), "six");
        EXPECT_EQ(back.number, 12);
        for (int32_t i = 0; i < kModuleListCount; ++i) {
            EXPECT_TRUE(SameEntries(ListOf(back, i), StoredListOf(*m, i))) << i;
        }
        EXPECT_EQ(back.GetResIDMaps(), nullptr);
        mac::DisposeHandle(h);
        delete m;
    }
}

TEST(ModuleRecord, OlderVersionHasNoReservedBytesAndNoObfuscation) {
    Module* m = SampleModule(0x2FF);
    Handle oldForm = mac::NewHandle(0);
    m->SaveToHandle(&oldForm, 0);
    // Saving the same object twice with just the version changed keeps ids, states and keys equal,
    // so differences between the two records come from the format alone.
    m->version = 0x301;
    Handle newForm = mac::NewHandle(0);
    m->SaveToHandle(&newForm, 0);
    const Bytes a = HandleBytes(oldForm), b = HandleBytes(newForm);
    // The 40 extra bytes are the reserved block, which sits directly before the lists in the newer
    // form.
    ASSERT_EQ(b.size(), a.size() + 40);
    // The lists start with the method count, 3, in plain host order.
    const size_t listsAt = a.size() - (6 * 8 + 10 * 4);
    // The count is a 32-bit number stored low byte first here, so 3 shows up in its first byte.
    EXPECT_EQ(a[listsAt], 3);
    EXPECT_EQ(std::memcmp(b.data() + listsAt, Bytes(40, 0).data(), 40), 0);  // the reserved zeros
    // Past the reserved block both records describe the same entries, yet the bytes must differ
    // because the newer version does not store its lists plain.
    EXPECT_NE(std::memcmp(b.data() + listsAt + 40, a.data() + listsAt, a.size() - listsAt), 0);
    mac::DisposeHandle(oldForm);
    mac::DisposeHandle(newForm);
    delete m;
}

TEST(ModuleRecord, FirstByteTellsTheByteOrderAndStateOneDropsItsKey) {
    // The values expose a wrong byte order or lost sign: 5 read the wrong way round would be 1280,
    // -2 needs a signed id, and the keys have four differing bytes or the top bit set. The middle
    // entry has state 1, so its key must come back as 0.
    const std::vector<ObjetQ7> stored = {{5, 0, 0x01020304}, {-2, 1, 0xDEADBEEF}, {300, 3, 0x7F000001}};
    for (bool big : {false, true}) {
        SCOPED_TRACE(big);
        RecordBuilder record(big);
        record.Header(0x2FF).Lists(stored);
        Handle h = MakeHandle(record.Get());
        Module m(h, 0);
        EXPECT_FALSE(m.IsDamaged());
        EXPECT_EQ(m.version, 0x2FF);
        EXPECT_EQ(AnsiOf(m.name), "Mod");
        EXPECT_EQ(m.number, 77);
        EXPECT_TRUE(SameEntries(ListOf(m, 0), {{5, 0, 0x01020304}, {-2, 1, 0}, {300, 3, 0x7F000001}}));
        mac::DisposeHandle(h);
    }
    // A first byte of 0 reads in host order too.
    RecordBuilder record(false);
    record.Header(0x2FF).Lists(stored);
    Bytes bytes = record.Get();
    bytes[0] = 0;
    Handle h = MakeHandle(bytes);
    Module m(h, 0);
    EXPECT_EQ(ListOf(m, 0).size(), 3u);
    mac::DisposeHandle(h);
}

TEST(ModuleRecord, DamagedRecordsAreRefused) {
    RecordBuilder sound(false);
    sound.Header(0x2FF).Lists({{5, 0, 1}, {6, 2, 2}});
    const Bytes good = sound.Get();
    // Every cut short record is refused.
    for (size_t n = 0; n < good.size(); ++n) {
        // The round with n = 0 passes a real handle without bytes, which counts as damaged.
        // Passing 0 instead of a handle gives a sound, empty module, as the end of this test
        // shows.
        Handle h = MakeHandle(Bytes(good.begin(), good.begin() + long(n)));
        Module m(h, 0);
        EXPECT_TRUE(m.IsDamaged()) << n;
        mac::DisposeHandle(h);
    }
    // Two entries and ten counts make 56 bytes, so this is the offset of the first list's count.
    const size_t countAt = good.size() - (2 * 8 + 10 * 4);
    struct Case {
        const char* what;
        size_t at;
        uint32_t value;
    };
    // With a count of 3, 52 bytes follow it. Three entries use 24, the third eating two zero
    // counts, and the 28 left hold seven counts where nine are due. Offsets 3 and 7 follow from
    // the header: mark at 0, version at 1, then the first string's length and character set.
    const Case cases[] = {{"count past the data", countAt, 3},
                          {"huge count", countAt, 0x7FFFFFFF},
                          {"negative count", countAt, 0xFFFFFFFF},
                          {"string length past the data", 3, 0x10000000},
                          {"unknown character set", 7, 9}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes bad = good;
        // The value is written low byte first to match the record, which was built with
        // RecordBuilder(false).
        for (int i = 0; i < 4; ++i) bad[c.at + size_t(i)] = uint8_t(c.value >> (8 * i));
        Handle h = MakeHandle(bad);
        Module m(h, 0);
        EXPECT_TRUE(m.IsDamaged());
        mac::DisposeHandle(h);
    }
    // No handle at all is the empty module.
    Module empty(0, 0);
    EXPECT_FALSE(empty.IsDamaged());
    EXPECT_EQ(empty.version, 0x301);
}

TEST(ModuleRecord, RunningOutOfMemoryNeverGivesAPartModule) {
    Module* m = SampleModule(0x301);
    Handle h = mac::NewHandle(0);
    m->SaveToHandle(&h, 0);
    const Bytes record = HandleBytes(h);
    // Early failures damage the module; once the countdown lies past every
    // allocation of the read, it comes back whole. Allocation 1 is the
    // module object itself.
    bool damaged = false;
    bool whole = false;
    for (int32_t n = 2; n <= 31; ++n) {
        Handle copy = MakeHandle(record);
        Module* back = nullptr;
        {
            // The inner block confines the failure to the read; the checks below allocate vectors
            // and strings themselves and must not be hit by it.
            mac::ScopedAllocationFailure failure(n);
            back = new Module(copy, 0);
        }
        if (back->IsDamaged()) {
            damaged = true;
        } else {
            whole = true;
            for (int32_t i = 0; i < kModuleListCount; ++i) {
                EXPECT_TRUE(SameEntries(ListOf(*back, i), StoredListOf(*m, i))) << n << " " << i;
            }
            EXPECT_EQ(AnsiOf(back->name), "Invoices") << n;
            EXPECT_EQ(AnsiOf(back->longText), "A longer description") << n;
        }
        delete back;
        mac::DisposeHandle(copy);
    }
    // Both outcomes must have been seen. Otherwise the range 2 to 31 missed one side, and the loop
    // would have proved less than it seems to.
    EXPECT_TRUE(damaged);
    EXPECT_TRUE(whole);
    mac::DisposeHandle(h);
    delete m;
}

TEST(ModuleRecord, IteratorsWalkTheListsInOrder) {
    Module* m = SampleModule(0x301);
    ModuleIterator* it = m->NewIterator();
    std::vector<std::pair<uint32_t, int16_t>> seen;
    uint32_t kind;
    int16_t id, state;
    uint32_t key;
    while (it->Next(&kind, &id, &state)) seen.emplace_back(kind, id);
    // A finished iterator stays finished, also when asked through the other call.
    EXPECT_FALSE(it->NextWithKey(&kind, &id, &state, &key));
    // The entry added as 'Stlx' 11 comes out as 'Styl', the kind under which their shared list is
    // reported.
    const std::vector<std::pair<uint32_t, int16_t>> expected = {
        {kCCQ7, 5}, {kCCQ7, 6}, {kCCQ7, 7}, {kFOQ7, 9}, {kStyl, 11}};  // '#GMO' never
    EXPECT_EQ(seen, expected);
    delete it;
    ModuleCryptIterator* crypt = m->NewCryptIterator();
    seen.clear();
    while (crypt->NextWithKey(&kind, &id, &state, &key)) {
        ObjetQ7 entry{};
        ASSERT_TRUE(m->FindObject(kind, id, &entry));
        EXPECT_EQ(key, entry.key);
        seen.emplace_back(kind, id);
    }
    // This walk leaves out 'Styl' 11, which the plain iterator did report, but keeps method 6 with
    // state 1.
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, int16_t>>{{kCCQ7, 5}, {kCCQ7, 6}, {kCCQ7, 7}, {kFOQ7, 9}}));
    delete crypt;
    delete m;
}

TEST(ModuleRecord, ObjectsAddRemoveAndDescribe) {
    Module m(0, 0);
    m.name.FromCString("Mod", kCharSetAnsi);
    m.text2.FromCString("-x-", kCharSetAnsi);
    m.text4.FromCString("v", kCharSetAnsi);
    m.number = 42;
    VStr<255> description;
    m.GetDescription(description);
    // The description joins name, text2, text4 and number: "Mod" + "-x-" + "v" + "42".
    EXPECT_EQ(AnsiOf(description), "Mod-x-v42");
    m.AddObject(kPICT, 3, 0);
    // A second entry with the same kind and id is kept, not merged. FindObject answers with the
    // earlier one, state 0, and each RemoveObject takes away one entry, so the one with state 2
    // surfaces after the first removal.
    m.AddObject(kPICT, 3, 2);
    ObjetQ7 entry{};
    ASSERT_TRUE(m.FindObject(kPICT, 3, &entry));
    EXPECT_EQ(entry.state, 0);
    // Both 16-bit halves of a new key stay below 0x8000.
    EXPECT_LE(entry.key >> 16, 0x7FFFu);
    EXPECT_LE(entry.key & 0xFFFF, 0x7FFFu);
    m.RemoveObject(kPICT, 3);
    ASSERT_TRUE(m.FindObject(kPICT, 3, &entry));
    EXPECT_EQ(entry.state, 2);
    m.RemoveObject(kPICT, 3);
    // The entry pointer may be null when just the presence matters.
    EXPECT_FALSE(m.FindObject(kPICT, 3, nullptr));
    EXPECT_FALSE(m.FindObject(kOther, 1, nullptr));
}

// ---------------------------------------------------------------- the manager over a structure file

class ModuleMgrTest : public ::testing::Test {
protected:
    // The resource manager must be up before the file is created. A failed ASSERT here keeps the
    // test body from running.
    void SetUp() override {
        ASSERT_TRUE(fFolder.Ok());
        InitPseudoResManager();
        fRef = PseudoCreateResFileAt(fFolder.Join("Base.Q7B").c_str(), 0x51374253, 0x51373737);
        ASSERT_GT(fRef, 0);
    }
    void TearDown() override {
        // The hooks outlive a single test, so they are cleared here; otherwise a later load would
        // call into another test's lambdas.
        SetModuleMethodTableHooks({});
        ShutdownPseudoResManager();
    }

    // Takes over m and deletes it, so callers must finish filling the module first and not touch
    // it afterwards. The handle goes to the added resource and is not disposed of here. A failed
    // ASSERT leaves this helper, not the calling test.
    static void AddModuleResource(int16_t id, Module* m) {
        Handle h = mac::NewHandle(0);
        m->SaveToHandle(&h, 0);
        ASSERT_TRUE(PseudoAddResource(h, kModuleResourceType, id));
        delete m;
    }
    static void AddBytes(uint32_t type, int16_t id, const Bytes& b, bool isProtected = false) {
        ASSERT_TRUE(PseudoAddResource(MakeHandle(b), type, id));
        // The data is added plain and protected in a second step, on the handle fetched back from
        // the file.
        if (isProtected) {
            ASSERT_TRUE(PseudoProtectResource(PseudoGet1Resource(type, id), false));
        }
    }
    static Module* WithMethod(int16_t version, int16_t id, int16_t state) {
        auto* m = new Module(0, 0);
        m->version = version;
        m->AddObject(kCCQ7, id, state);
        return m;
    }

    TempFolder fFolder{"modules"};
    int16_t fRef = 0;
};

TEST_F(ModuleMgrTest, StructureWithoutModulesLoadsWithEverythingPlain) {
    ModuleMgr mgr;
    EXPECT_EQ(mgr.LoadModules(true), kModulesLoaded);
    // Without modules no entry has an owner, and an entry without one counts as present, readable
    // and of state 0, with key 0.
    EXPECT_TRUE(mgr.ModuleEntryPresent(kCCQ7, 1));
    EXPECT_TRUE(mgr.ModuleEntryReadable(kCCQ7, 1));
    EXPECT_TRUE(mgr.ModuleEntryStateIsZero(kCCQ7, 1));
    EXPECT_EQ(mgr.GetKey(kCCQ7, 1), 0u);
    EXPECT_EQ(mgr.GetEntryModule(kCCQ7, 1), nullptr);
    EXPECT_EQ(mgr.GetModuleId(1), -1);
    EXPECT_EQ(FindPseudoFileByRef(fRef)->GetModuleManager(), &mgr);
}

TEST_F(ModuleMgrTest, LoadingAnswers) {
    struct Case {
        const char* what;
        int16_t version;
        bool marker;
        int16_t expected;
    };
    const Case cases[] = {{"current", 0x301, false, kModulesLoaded},
                          {"too old", 0x1FF, false, kModulesTooOld},
                          {"too new", 0x400, false, kModulesTooNew},
                          {"'xmd@' 1 present", 0x301, true, kModulesDamaged}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All rows share one structure file, so what the previous row left must go before the next
        // module is added.
        RemoveModuleResources();
        ReplaceOldResource(0x786D6440, 1);
        AddModuleResource(128, WithMethod(c.version, 1, 0));
        if (c.marker) AddBytes(0x786D6440, 1, {1});
        ModuleMgr mgr;
        EXPECT_EQ(mgr.LoadModules(false), c.expected);
    }
    // The marker alone, without any module.
    RemoveModuleResources();
    // The marker row has to be the last in the table: its 'xmd@' resource is still in the file
    // here, and this removal takes just the modules.
    EXPECT_EQ(PseudoCount1Resources(kModuleResourceType, true), 0);
    ModuleMgr mgr;
    EXPECT_EQ(mgr.LoadModules(false), kModulesDamaged);
}

TEST_F(ModuleMgrTest, DamagedModuleRecordAnswersThree) {
    RecordBuilder record(false);
    // A thousand entries would need 8000 bytes, and the record ends right after the count.
    record.Header(0x2FF).I32(1000);  // a count the data cannot hold
    AddBytes(kModuleResourceType, 128, record.Get());
    ModuleMgr mgr;
    EXPECT_EQ(mgr.LoadModules(false), kModulesDamaged);
    EXPECT_EQ(mgr.GetModuleCount(), 0);
}

TEST_F(ModuleMgrTest, RunningOutOfMemoryWhileLoadingAnswersThree) {
    AddModuleResource(128, SampleModule(0x301));
    AddModuleResource(129, WithMethod(0x301, 40, 0));
    ResIDMapMgr maps;
    maps.Add(kPICT, 1, 2);
    // The map resource carries the id of its module, 129, which is the second one loaded.
    ASSERT_TRUE(Module::SaveMapResource(129, maps));
    for (int32_t n = 1; n <= 60; ++n) {
        ModuleMgr mgr;
        int16_t answer;
        {
            mac::ScopedAllocationFailure failure(n);
            answer = mgr.LoadModules(false);
        }
        ASSERT_TRUE(answer == kModulesLoaded || answer == kModulesDamaged) << n;
        // Either answer is accepted for a given n, but "loaded" must mean complete: both modules,
        // the ID map of the second and all three methods of the first.
        if (answer == kModulesLoaded) {
            ASSERT_EQ(mgr.GetModuleCount(), 2) << n;
            EXPECT_EQ(mgr.GetModule(2)->MapResID(kPICT, 1), 2) << n;
            EXPECT_EQ(StoredListOf(*mgr.GetModule(1), 0).size(), 3u) << n;
        }
    }
}

TEST_F(ModuleMgrTest, ProtectedAttributeMustAgreeWithTheStates) {
    AddModuleResource(128, WithMethod(0x301, 5, kObjectStateProtected));
    AddBytes(kCCQ7, 5, {1, 2, 3, 4});
    {
        ModuleMgr mgr;
        EXPECT_EQ(mgr.LoadModules(false), kModulesDamaged);  // listed protected, stored plain
    }
    {
        ModuleMgr mgr;
        // With the check switched off, the same file that was refused above loads.
        mgr.SetMethodCheckNotNeeded(true);
        EXPECT_EQ(mgr.LoadModules(false), kModulesLoaded);
    }
    ASSERT_TRUE(PseudoProtectResource(PseudoGet1Resource(kCCQ7, 5), false));
    {
        ModuleMgr mgr;
        EXPECT_EQ(mgr.LoadModules(true), kModulesLoaded);
    }
    AddBytes(kPICT, 8, {1}, true);  // protected, but no module lists it
    {
        ModuleMgr mgr;
        EXPECT_EQ(mgr.LoadModules(false), kModulesLoaded);  // only methods are checked
        ModuleMgr all;
        // Passing true extends the comparison to other kinds, so the unlisted protected 'PICT' 8
        // now counts as damage.
        EXPECT_EQ(all.LoadModules(true), kModulesDamaged);
    }
}

TEST_F(ModuleMgrTest, LookupsKeysAndOwners) {
    Module* first = WithMethod(0x301, 5, kObjectStateHidden);
    first->AddObject(kStyl, 20, 0);
    first->name.FromCString("First", kCharSetAnsi);
    Module* second = WithMethod(0x300, 5, 0);  // the same method: the first module holds it
    second->AddObject(kCCQ7, 6, kObjectStateProtected);
    second->name.FromCString("Second", kCharSetAnsi);
    AddModuleResource(128, first);
    AddModuleResource(129, second);
    AddBytes(kCCQ7, 5, {1, 2, 3, 4}, true);
    AddBytes(kCCQ7, 6, {1, 2, 3, 4}, true);
    ModuleMgr mgr;
    ASSERT_EQ(mgr.LoadModules(false), kModulesLoaded);
    ASSERT_EQ(mgr.GetModuleCount(), 2);
    EXPECT_EQ(mgr.GetModuleId(1), 128);
    EXPECT_EQ(mgr.GetModuleId(2), 129);
    Module* owner = mgr.GetEntryModule(kCCQ7, 5);
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(AnsiOf(owner->name), "First");
    // Method 5 is hidden in its owner, the first module. The second module lists it with state 0,
    // but that has no say while the first holds it.
    EXPECT_FALSE(mgr.ModuleEntryPresent(kCCQ7, 5));
    EXPECT_FALSE(mgr.ModuleEntryReadable(kCCQ7, 5));
    mgr.showAll = 1;
    EXPECT_TRUE(mgr.ModuleEntryPresent(kCCQ7, 5));
    mgr.showAll = 0;
    ObjetQ7 entry{};
    ASSERT_TRUE(owner->FindObject(kCCQ7, 5, &entry));
    EXPECT_EQ(mgr.GetKey(kCCQ7, 5), entry.key);
    EXPECT_EQ(mgr.GetKey(kCCQ7, 6), 0u);  // version 0x300 modules give no key
    EXPECT_EQ(mgr.GetEntryState(kCCQ7, 6), kObjectStateProtected);
    EXPECT_EQ(mgr.GetEntryModule(kStlx, 20), owner);  // 'Stlx' and 'Styl' share their list
    VStr<255> text;
    EXPECT_TRUE(mgr.GetEntryDescription(text, kCCQ7, 6));
    // The texts of the second module are empty and its number is 0, which leaves the name followed
    // by "0".
    EXPECT_EQ(AnsiOf(text), "Second0");
    EXPECT_FALSE(mgr.GetEntryDescription(text, kCCQ7, 99));
    // A failed query empties the text, which still held "Second0" from the call before.
    EXPECT_TRUE(text.IsEmpty());
    // A Pascal string with its length in front. The lower-case "s" shows that names are matched
    // without regard to case.
    const uint8_t name[] = {6, 's', 'e', 'c', 'o', 'n', 'd'};
    EXPECT_EQ(mgr.FindModuleByName(name), mgr.GetModule(2));
    mgr.GetModuleName(1, text);
    EXPECT_EQ(AnsiOf(text), "First");
    mgr.RemoveEntry(kCCQ7, 5);  // state 3: removed from its module
    // With the first module's entry gone, the lookup falls through to the second module's entry
    // for the same method.
    EXPECT_EQ(mgr.GetEntryModule(kCCQ7, 5), mgr.GetModule(2));
    // The file asks the manager for the keys of protected data.
    EXPECT_EQ(FindPseudoFileByRef(fRef)->GetModuleManager(), &mgr);
    Module* extra = mgr.GetModule(2);
    mgr.RemoveModule(extra);
    EXPECT_EQ(mgr.GetModuleCount(), 1);
    // RemoveModule detaches the module without deleting it, so ownership passes to the caller.
    delete extra;
}

TEST_F(ModuleMgrTest, FormTableIdsAreTranslatedBeforeTheCache) {
    // 'PRQ7' 0: count 2; the compared values 40 and 41 at bytes 78 and 92.
    Bytes table(106, 0);
    table[0] = 2;
    table[78] = 40;
    table[92] = 41;
    AddBytes(kPRQ7, 0, table);
    Module* m = new Module(0, 0);
    m->AddObject(kFIQ7, 1, kObjectStateProtected);
    m->AddObject(kFIQ7, 40, kObjectStateProtected);
    AddModuleResource(128, m);
    ModuleMgr mgr;
    ASSERT_EQ(mgr.LoadModules(false), kModulesLoaded);
    ObjetQ7 first{}, other{};
    ASSERT_TRUE(mgr.GetModule(1)->FindObject(kFIQ7, 1, &first));
    ASSERT_TRUE(mgr.GetModule(1)->FindObject(kFIQ7, 40, &other));
    // The keys must differ, or the comparisons below could not tell which entry answered.
    ASSERT_NE(first.key, other.key);
    // A plain query leaves (FIQ7, 40) in the cache; the key is still the one of entry 1.
    EXPECT_TRUE(mgr.ModuleEntryPresent(kFIQ7, 40));
    // 40 stands first in the table, so the manager answers for entry 1. FindObject on the module
    // itself does no such translation, which is how the key of entry 40 could be read above.
    EXPECT_EQ(mgr.GetKey(kFIQ7, 40), first.key);
    EXPECT_EQ(mgr.GetEntryModule(kFIQ7, 40), mgr.GetModule(1));
    EXPECT_EQ(mgr.GetKey(kFIQ7, 1), first.key);  // not in the table: unchanged
}

TEST_F(ModuleMgrTest, HiddenMethodsAreMarked) {
    AddModuleResource(128, WithMethod(0x301, 7, kObjectStateHidden));
    AddBytes(kCCQ7, 7, {1, 2, 3, 4}, true);
    // The hook lambdas capture nothing, so the data they share with the test has to be static. It
    // is set afresh below because statics survive a repeated run.
    static std::vector<int16_t> ids;
    static std::vector<int32_t> marked;
    ids = {3, 7, 9};
    marked.clear();
    ModuleMethodTableHooks hooks;
    hooks.count = [] { return int32_t(ids.size()); };
    hooks.resourceIdAt = [](int32_t i) { return ids[size_t(i - 1)]; };
    hooks.markHidden = [](int32_t i) { marked.push_back(i); };
    SetModuleMethodTableHooks(hooks);
    ModuleMgr mgr;
    ASSERT_EQ(mgr.LoadModules(false), kModulesLoaded);
    // Positions count from 1: id 7 stands second in {3, 7, 9}. Loading does the marking itself, so
    // the hooks must be set before it.
    EXPECT_EQ(marked, std::vector<int32_t>{2});
    marked.clear();
    mgr.showAll = 1;
    mgr.MarkHiddenMethods();
    EXPECT_TRUE(marked.empty());
}

TEST_F(ModuleMgrTest, SavedModuleResourceLoadsBackAndCanBeRemoved) {
    Module* m = SampleModule(0x301);
    // Unlike AddModuleResource, this leaves the module with the test, which compares against it
    // later and deletes it at the end.
    ASSERT_TRUE(m->SaveModuleResource(300));
    ASSERT_TRUE(m->SaveModuleResource(300));  // replaces its own record
    EXPECT_EQ(PseudoCount1Resources(kModuleResourceType, true), 1);
    EXPECT_EQ(FindPseudoFileByRef(fRef)->GetSignature(), 0x44445559u);  // 'DDUY'
    ResIDMapMgr maps;
    maps.Add(kPICT, 1, 2);
    ASSERT_TRUE(Module::SaveMapResource(300, maps));
    // SampleModule lists method 7 with state 2, so its resource is stored protected to pass the
    // check of methods during loading.
    AddBytes(kCCQ7, 7, {1, 2, 3, 4}, true);
    AddBytes(0x5354594C, 11, {1}, true);  // not checked: only methods are
    {
        ModuleMgr mgr;
        ASSERT_EQ(mgr.LoadModules(false), kModulesLoaded);
        ASSERT_EQ(mgr.GetModuleCount(), 1);
        Module* back = mgr.GetModule(1);
        EXPECT_EQ(back->id, 300);
        EXPECT_EQ(back->MapResID(kPICT, 1), 2);
        for (int32_t i = 0; i < kModuleListCount; ++i) {
            EXPECT_TRUE(SameEntries(ListOf(*back, i), StoredListOf(*m, i))) << i;
        }
        // The records stay as they are stored: loading reads copies.
        ModuleMgr again;
        EXPECT_EQ(again.LoadModules(false), kModulesLoaded);
        EXPECT_TRUE(SameEntries(ListOf(*again.GetModule(1), 0), ListOf(*back, 0)));
    }
    // The managers were destroyed at the end of the block above, and the file no longer refers to
    // either of them.
    EXPECT_EQ(FindPseudoFileByRef(fRef)->GetModuleManager(), nullptr);  // the manager let go
    RemoveModuleResources();
    EXPECT_EQ(PseudoCount1Resources(kModuleResourceType, true), 0);
    // Removing the module resources takes their ID maps along.
    EXPECT_EQ(PseudoCount1Resources(kMapResourceType, true), 0);
    delete m;
}

}  // namespace
