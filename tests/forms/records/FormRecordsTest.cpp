// The records of a loaded form and their loader: the layout a loaded form
// has, the page chains, the plug-in area and event tests, and damaged
// stored forms that must load nothing.
#include "forms/records/FormLoader.h"
#include "forms/records/FormRecords.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using forms::FormLoadError;

// Writes stored forms as the loader reads them.
struct StoredForm {
    std::vector<uint8_t> bytes;
    std::vector<std::vector<uint8_t>> objects;

    static void Put16(std::vector<uint8_t>& b, uint16_t v) {
        b.push_back(uint8_t(v >> 8));
        b.push_back(uint8_t(v));
    }
    static void Put32(std::vector<uint8_t>& b, uint32_t v) {
        Put16(b, uint16_t(v >> 16));
        Put16(b, uint16_t(v));
    }
    static void PutName(std::vector<uint8_t>& b, const std::string& name) {
        b.push_back(uint8_t(name.size()));
        b.insert(b.end(), name.begin(), name.end());
    }
    // The part common to the kinds. The kind is byte 0, the page bytes 1 and 2, the flags byte 3,
    // the box bytes 5 to 12 and the name's length byte 13; the damage test relies on these places.
    // The box is top 10, left 20, bottom 30, right 120.
    static std::vector<uint8_t> Common(uint8_t kind, int16_t page, const std::string& name, uint8_t flags = 0) {
        std::vector<uint8_t> b;
        b.push_back(kind);
        Put16(b, uint16_t(page));
        b.push_back(flags);
        b.push_back(0);
        for (int16_t v : {10, 20, 30, 120}) Put16(b, uint16_t(v));
        PutName(b, name);
        return b;
    }
    void Plain(uint8_t kind, int16_t page, const std::string& name) { objects.push_back(Common(kind, page, name)); }
    void Active(int16_t page, const std::string& name, const std::string& variable, uint8_t control = 1,
                uint16_t method = 0, uint8_t interprocess = 0, uint64_t mask = 0) {
        std::vector<uint8_t> b = Common(forms::kKindActive, page, name);
        b.push_back(control);
        Put16(b, method);
        b.push_back(interprocess);
        // The low half of the 64-bit mask comes first, though each half is itself stored high byte
        // first.
        Put32(b, uint32_t(mask));
        Put32(b, uint32_t(mask >> 32));
        PutName(b, variable);
        objects.push_back(b);
    }
    void Text(int16_t page, const std::string& name, const std::string& text) {
        std::vector<uint8_t> b = Common(forms::kKindStaticText, page, name);
        // The values 3, 12 and 1 are read back from the loaded text record at 68, 70 and 66.
        Put16(b, 3);
        Put16(b, 12);
        b.push_back(1);
        Put16(b, 2);
        PutName(b, text);
        objects.push_back(b);
    }
    // Takes the bytes after the common part as they are, so a test can store a field of a wrong
    // length.
    void Field(int16_t page, const std::string& name, std::vector<uint8_t> data) {
        std::vector<uint8_t> b = Common(forms::kKindField, page, name);
        b.insert(b.end(), data.begin(), data.end());
        objects.push_back(b);
    }
    // Writes a header of 28 bytes and then the objects. The low byte of the version is byte 5, the
    // last page is at 6 and 7 and the object count at 26 and 27, places the damage test
    // overwrites.
    std::vector<uint8_t> Build(int16_t lastPage, uint64_t mask = 0) const {
        std::vector<uint8_t> b = {'F', 'O', 'R', 'M'};
        Put16(b, forms::kStoredFormVersion);
        Put16(b, uint16_t(lastPage));
        Put32(b, uint32_t(mask));
        Put32(b, uint32_t(mask >> 32));
        b.push_back(1);
        b.push_back(0);
        Put32(b, 7);
        Put16(b, 400);
        Put16(b, 300);
        Put16(b, uint16_t(objects.size()));
        for (const std::vector<uint8_t>& o : objects) {
            Put16(b, uint16_t(o.size()));
            b.insert(b.end(), o.begin(), o.end());
        }
        return b;
    }
};

// A loaded form that frees itself.
struct Loaded {
    forms::LoadedForm loaded;
    explicit Loaded(const std::vector<uint8_t>& bytes) : loaded(forms::LoadFormResource(bytes)) {}
    // Also runs after a failed load, where the handle is 0. One Loaded owns one form; a copy would
    // dispose the same form a second time.
    ~Loaded() { forms::DisposeForm(loaded.form); }
    Handle form() const { return loaded.form; }
};

std::string NameAt(Handle record, size_t offset) {
    // Room for a length byte and 31 characters, the longest name the loader accepts: a length of
    // 32 counts as damage.
    uint8_t name[32];
    forms::RecordName(record, offset, name);
    return std::string(reinterpret_cast<const char*>(name + 1), name[0]);
}

std::vector<std::string> ChainNames(Handle first) {
    std::vector<std::string> names;
    // The limit of 50 ends the walk if a chain runs in a circle, so the test fails on the names
    // instead of hanging.
    for (Handle r = first; r != 0 && names.size() < 50; r = forms::NextRecord(r))
        names.push_back(NameAt(r, offsetof(forms::RecordHeader, name)));
    return names;
}

using Names = std::vector<std::string>;

TEST(FormRecords, AFormLoadsIntoItsRecordsAtTheirOffsets) {
    StoredForm s;
    s.Text(0, "title", "Users connected");
    // Bit 40 lies in the high half of the mask, where it becomes bit 40 - 32 = 8; the halves are
    // read back below as 0x10 at 176 and 1 << 8 at 180.
    s.Active(1, "count", "countuser", 1, 12, 1, uint64_t(1) << 40 | 0x10);
    s.Active(1, "area", "plugin", forms::kControlPluginArea);
    Loaded f(s.Build(1, 0x3));
    ASSERT_EQ(f.loaded.error, FormLoadError::kNone);
    const Handle form = f.form();
    EXPECT_EQ(mac::GetHandleSize(form), forms::FormRecordSize(1));
    EXPECT_EQ(forms::RecordKind(form), forms::kKindForm);
    EXPECT_EQ(forms::FormLastPage(form), 1);
    EXPECT_EQ(forms::RecordEventMask(form), 0x3u);
    EXPECT_EQ(forms::RecordByte(form, 75), 1);
    EXPECT_EQ(forms::Record32(form, 124), 7u);
    EXPECT_EQ(int16_t(forms::Record16(form, 54)), 300);  // bottom: the height
    EXPECT_EQ(int16_t(forms::Record16(form, 56)), 400);  // right: the width

    const Handle text = forms::PageFirstRecord(form, 0);
    EXPECT_EQ(forms::RecordKind(text), forms::kKindStaticText);
    EXPECT_EQ(forms::Record16(text, 68), 3);
    EXPECT_EQ(forms::Record16(text, 70), 12);
    EXPECT_EQ(forms::RecordByte(text, 66), 1);
    // The record holds the text in a handle of its own, with a length byte before the characters.
    const Handle shown = forms::Record32(text, 86);
    ASSERT_NE(shown, 0u);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(mac::HandleData(shown) + 1), mac::HandleData(shown)[0]),
              "Users connected");

    const Handle count = forms::PageFirstRecord(form, 1);
    ASSERT_EQ(mac::GetHandleSize(count), forms::kObjectRecordSize);
    EXPECT_EQ(forms::RecordKind(count), forms::kKindActive);
    EXPECT_EQ(NameAt(count, 17), "count");
    EXPECT_EQ(NameAt(count, 144), "countuser");
    EXPECT_EQ(forms::RecordByte(count, 116), 1);
    EXPECT_EQ(forms::RecordByte(count, 84), 1);
    EXPECT_EQ(forms::Record16(count, 86), 12);
    EXPECT_EQ(forms::Record32(count, 176), 0x10u);
    EXPECT_EQ(forms::Record32(count, 180), 1u << 8);
    EXPECT_EQ(int16_t(forms::Record16(count, 50)), 10);
    EXPECT_EQ(int16_t(forms::Record16(count, 56)), 120);
    EXPECT_EQ(forms::PageLastRecord(form, 1), forms::NextRecord(count));
    EXPECT_EQ(forms::NextRecord(forms::PageLastRecord(form, 1)), 0u);
}

TEST(FormRecords, PageChainsJoinPageZeroOnDemandAndCutItAgain) {
    StoredForm s;
    s.Plain(forms::kKindRectangle, 0, "a");
    s.Plain(forms::kKindLine, 0, "b");
    s.Plain(forms::kKindOval, 2, "c");
    s.Plain(forms::kKindOval, 2, "d");
    s.Plain(forms::kKindOval, 3, "e");
    Loaded f(s.Build(3));
    ASSERT_EQ(f.loaded.error, FormLoadError::kNone);
    // The calls work on the same records: page 2 hangs c behind b, and page 3 then has to replace
    // that link by one to e. Their order matters, because each call finds the links the one before
    // it left.
    EXPECT_EQ(ChainNames(forms::BuildPageChain(f.form(), 2)), (Names{"a", "b", "c", "d"}));
    EXPECT_EQ(ChainNames(forms::BuildPageChain(f.form(), 3)), (Names{"a", "b", "e"}));
    // Page 0 after another page: its last record has no successor again.
    EXPECT_EQ(ChainNames(forms::BuildPageChain(f.form(), 0)), (Names{"a", "b"}));
    EXPECT_EQ(forms::NextRecord(forms::PageLastRecord(f.form(), 0)), 0u);
    // A page without objects is page 0's objects alone.
    EXPECT_EQ(ChainNames(forms::BuildPageChain(f.form(), 1)), (Names{"a", "b"}));
    // Pages outside 0 to 3 give no chain at all, not even page 0's objects.
    EXPECT_EQ(forms::BuildPageChain(f.form(), 4), 0u);
    EXPECT_EQ(forms::BuildPageChain(f.form(), -1), 0u);
}

TEST(FormRecords, WithoutObjectsOnPageZeroAPageIsItsOwnChain) {
    StoredForm s;
    s.Plain(forms::kKindOval, 3, "x");
    s.Plain(forms::kKindOval, 3, "y");
    Loaded f(s.Build(3));
    ASSERT_EQ(f.loaded.error, FormLoadError::kNone);
    // Page 0 has no last record to link from, so the chain starts at the page's own first record,
    // and page 0 asked for alone gives 0.
    EXPECT_EQ(forms::BuildPageChain(f.form(), 3), forms::PageFirstRecord(f.form(), 3));
    EXPECT_EQ(ChainNames(forms::BuildPageChain(f.form(), 3)), (Names{"x", "y"}));
    EXPECT_EQ(forms::BuildPageChain(f.form(), 0), 0u);
}

TEST(FormRecords, PluginAreasAreActiveObjectsOfControlKindTenOrEleven) {
    StoredForm s;
    // The kinds 9 and 12 sit just outside the accepted pair and catch a range that is one too
    // wide.
    for (uint8_t control : {10, 11, 9, 12, 0}) s.Active(0, "o", "v", control);
    s.Plain(forms::kKindRectangle, 0, "r");
    Loaded f(s.Build(0));
    ASSERT_EQ(f.loaded.error, FormLoadError::kNone);
    // A rectangle whose byte 84 reads 10 is no area.
    forms::SetRecordByte(forms::PageLastRecord(f.form(), 0), 84, 10);
    std::vector<bool> areas;
    // The visitor returns true to go on to the next object; the rectangle was added last and gives
    // the sixth entry.
    forms::ForEachObject(f.form(), [&](Handle r, int16_t) {
        areas.push_back(forms::IsPluginAreaObject(r));
        return true;
    });
    EXPECT_EQ(areas, (std::vector<bool>{true, true, false, false, false, false}));
    EXPECT_FALSE(forms::IsPluginAreaObject(0));
}

TEST(FormRecords, FormEventsFollowTheMaskOfTheFormOrOfTheObjectsMethod) {
    StoredForm s;
    // The mask has bits 4 and 33, and the method number is 5. Event 13 isn't in the mask but event
    // 4 is, so 13 is enabled and delivered as 4; the third object has both bits and gets 13 as 13.
    s.Active(0, "withMethod", "v", 1, 5, 0, uint64_t(1) << 4 | uint64_t(1) << 33);
    // All 64 bits are set but the method number is 0, so event 5 stays disabled: without a method
    // the object's mask doesn't count.
    s.Active(0, "noMethod", "w", 1, 0, 0, ~uint64_t(0));
    s.Active(0, "both", "x", 1, 5, 0, uint64_t(1) << 4 | uint64_t(1) << 13);
    Loaded f(s.Build(0, uint64_t(1) << 1 | uint64_t(1) << 63));
    ASSERT_EQ(f.loaded.error, FormLoadError::kNone);
    const Handle with = forms::PageFirstRecord(f.form(), 0);
    const Handle without = forms::NextRecord(with);
    const Handle both = forms::NextRecord(without);
    struct Case {
        Handle record;
        uint8_t event;
        bool enabled;
        uint8_t delivered;
    };
    // Events 0 and 2 are enabled for the records tried here without a mask that asks for them. The
    // form's mask has bits 1 and 63, so 3 is refused. A refused event still reports its own number
    // as delivered.
    const Case cases[] = {
        {f.form(), 1, true, 1},    {f.form(), 63, true, 63},  {f.form(), 3, false, 3},
        {f.form(), 0, true, 0},    {f.form(), 2, true, 2},    {with, 33, true, 33},
        {with, 13, true, 4},       {with, 5, false, 5},       {with, 0, true, 0},
        {without, 5, false, 5},    {without, 2, true, 2},     {both, 13, true, 13},
    };
    for (const Case& c : cases) {
        // A value that no case expects, so a call that left it unwritten would fail.
        uint8_t delivered = 99;
        EXPECT_EQ(forms::IsFormEventEnabled(c.record, c.event, &delivered), c.enabled) << int(c.event);
        EXPECT_EQ(delivered, c.delivered) << int(c.event);
    }
}

// Overwrites the byte at offset of a copy.
std::vector<uint8_t> With(std::vector<uint8_t> b, size_t offset, uint8_t value) {
    // The at call checks the offset and throws, so a wrong place fails the test instead of writing
    // past the end.
    b.at(offset) = value;
    return b;
}

TEST(FormRecords, ADamagedFormLoadsNothing) {
    StoredForm s;
    s.Text(0, "t", "text");
    s.Active(1, "o", "vName");
    const std::vector<uint8_t> good = s.Build(1);
    ASSERT_EQ(Loaded(good).loaded.error, FormLoadError::kNone);
    // Every cut short form is damaged, never half loaded.
    for (size_t n = 0; n < good.size(); ++n) {
        Loaded f(std::vector<uint8_t>(good.begin(), good.begin() + long(n)));
        EXPECT_NE(f.loaded.error, FormLoadError::kNone) << n;
        EXPECT_EQ(f.form(), 0u) << n;
    }
    const size_t objects = 28;  // the first object's length word
    // The first object is 27 bytes long: 15 for the common part with the name t, 7 for the fixed
    // values and 5 for the text. The second object's length word therefore stands at 28 + 2 + 27 =
    // 57, and its contents begin at 59.
    const size_t second = objects + 2 + s.objects[0].size();
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        FormLoadError error;
    };
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0);
    // Within the second object, byte 2 is the low byte of the page, 13 the length of the name and
    // 18 the interprocess flag, which follows 15 common bytes, the control and the method word.
    // Two cases change the first object's length from 27 to 28 and to 26, so its contents no
    // longer fill it exactly. A last page of 0x0100 is 256, and 0xFF in the high byte makes it
    // negative.
    const Case cases[] = {
        {"tag", With(good, 0, 'X'), FormLoadError::kNotAForm},
        {"version", With(good, 5, 2), FormLoadError::kNotAForm},
        {"last page past the bound", With(With(good, 6, 0x01), 7, 0x00), FormLoadError::kDamaged},
        {"negative last page", With(good, 6, 0xFF), FormLoadError::kDamaged},
        {"count past the size", With(good, 27, 200), FormLoadError::kDamaged},
        {"object longer than the form", With(good, objects, 0x7F), FormLoadError::kDamaged},
        {"object longer than its kind", With(good, objects + 1, uint8_t(s.objects[0].size() + 1)),
         FormLoadError::kDamaged},
        {"object shorter than its kind", With(good, objects + 1, uint8_t(s.objects[0].size() - 1)),
         FormLoadError::kDamaged},
        {"object on a page past the last", With(good, second + 2 + 2, 2), FormLoadError::kDamaged},
        {"an object that is a form", With(good, second + 2, forms::kKindForm), FormLoadError::kDamaged},
        {"a name of 32", With(good, second + 2 + 13, 32), FormLoadError::kDamaged},
        {"interprocess flag 2", With(good, second + 2 + 18, 2), FormLoadError::kDamaged},
        {"bytes after the objects", trailing, FormLoadError::kDamaged},
    };
    for (const Case& c : cases) {
        Loaded f(c.bytes);
        EXPECT_EQ(f.loaded.error, c.error) << c.what;
        EXPECT_EQ(f.form(), 0u) << c.what;
    }
}

// A field names its table and field, or (stored without them) nothing;
// any other length is damage.
TEST(FormRecords, AFieldObjectNamesItsTableAndField) {
    struct Case {
        const char* what;
        std::vector<uint8_t> data;
        FormLoadError error;
        uint8_t table;
        uint16_t field;
    };
    // The bytes 0x01 0x03 give 1 * 256 + 3 = 259, a number that needs both bytes of the field
    // word. Without data both numbers read 0.
    const Case cases[] = {
        {"table and field", {2, 0x01, 0x03}, FormLoadError::kNone, 2, 259},
        {"the form's own table", {0, 0, 7}, FormLoadError::kNone, 0, 7},
        {"nothing named", {}, FormLoadError::kNone, 0, 0},
        {"cut short", {2, 0}, FormLoadError::kDamaged, 0, 0},
        {"too long", {2, 0, 1, 9}, FormLoadError::kDamaged, 0, 0},
    };
    for (const Case& c : cases) {
        StoredForm s;
        s.Field(0, "fName", c.data);
        Loaded f(s.Build(0));
        ASSERT_EQ(f.loaded.error, c.error) << c.what;
        if (c.error != FormLoadError::kNone) continue;
        const Handle field = forms::PageFirstRecord(f.form(), 0);
        EXPECT_EQ(forms::RecordKind(field), forms::kKindField) << c.what;
        EXPECT_EQ(forms::RecordByte(field, offsetof(forms::FieldObjectLayout, tableNumber)), c.table) << c.what;
        EXPECT_EQ(forms::Record16(field, offsetof(forms::FieldObjectLayout, fieldNumber)), c.field) << c.what;
    }
}

TEST(FormRecords, AResourceHandleLoadsAsItsBytes) {
    StoredForm s;
    s.Active(0, "o", "vTime");
    const std::vector<uint8_t> bytes = s.Build(0);
    const Handle stored = mac::NewHandle(int32_t(bytes.size()));
    std::memcpy(mac::HandleData(stored), bytes.data(), bytes.size());
    const forms::LoadedForm loaded = forms::LoadFormResource(stored);
    // Disposed before the form is looked at, so the loaded form must not lean on the resource's
    // memory.
    mac::DisposeHandle(stored);
    ASSERT_EQ(loaded.error, FormLoadError::kNone);
    EXPECT_EQ(NameAt(forms::PageFirstRecord(loaded.form, 0), 144), "vTime");
    // The result isn't wrapped in Loaded here, so the test disposes the form itself.
    forms::DisposeForm(loaded.form);
    EXPECT_EQ(forms::LoadFormResource(Handle(0)).error, FormLoadError::kNotAForm);
}

}  // namespace
