// Tests of the keyboard mapping file: saving and reading back, the dialect
// comment, the defaults without a file, names matched without case, the
// limits on what is read, and the shell's request table.
#include "server/KeyboardMapping.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "engine/objects/EngineBlock.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "platform/toolbox/Resources.h"
#include "server/ShellRequestTable.h"
#include "tests/support/StringLists.h"
#include "tests/support/TempFolder.h"
#include "toolbox/intl/registry/VKeyboards.h"
#include "toolbox/strings/VUniString.h"
#include "xml/VXmlPrefs.h"

namespace {

// The units are passed on as UTF-16, so a name with a letter beyond ASCII, such as the ç of the
// sample, goes through whole.
VText AsciiText(std::u16string_view units) {
    VText text;
    text.SetFromUniChars(reinterpret_cast<const uint16_t*>(units.data()), 0, int32_t(units.size()), nullptr);
    return text;
}

// Version 2, switching 1, sync -1 and two keyboards.
std::unique_ptr<VKeyboardSettingsV2> SampleSettings() {
    // The settings are filled in the older class and carried over by CopyFrom. No sync is set
    // here: the -1 read back later is a default.
    VKeyboardSettings old;
    old.fVersion = 2;
    old.fKeyboardSwitching = 1;
    // 0x409 is 1033 and 0x40C is 1036, so each keyboard's id and dialect code are the same number.
    // The last argument is the mapping mode, 1 by name and 2 by id.
    old.fKeyboards.AddTail(new VKeyboardInfo_old(AsciiText(u"US"), 0x409, 1033, AsciiText(u"DC_ENGLISH_US"), 1));
    old.fKeyboards.AddTail(new VKeyboardInfo_old(AsciiText(u"Fran\u00e7ais"), 0x40C, 1036, AsciiText(u"DC_FRENCH"), 2));
    auto settings = std::make_unique<VKeyboardSettingsV2>();
    settings->CopyFrom(old);
    return settings;
}

// A file that cannot be opened gives an empty string, not an error.
std::string MappingFileText(const std::string& path) {
    std::ifstream file(path);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// The search goes on one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
size_t CountOfPart(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t p = text.find(part); p != std::string::npos; p = text.find(part, p + 1)) ++n;
    return n;
}

// A name ends at its first zero or, when it has none, at the end of the field; the bound is tested
// first so that nothing past the field is read.
std::u16string EntryUnits(const uint16_t* field) {
    size_t n = 0;
    while (n < size_t(shell::kKeyboardMappingNameUnits) && field[n] != 0) ++n;
    return std::u16string(reinterpret_cast<const char16_t*>(field), n);
}

// An entry unpacked, so that its fields can be compared in place.
struct Entry {
    std::u16string keyboardName;
    int32_t keyboardId;
    int32_t dialectCode;
    std::u16string dialectName;
    uint16_t mappingMode;
};

// Once ReadMapping has disposed of the record, record.entries is only a number: it may be compared
// with 0 but not followed. The names and codes to check are in entries, which owns its copies.
struct MappingReadBack {
    shell::KeyboardMappingRecord record;
    std::vector<Entry> entries;
};

// Reads the file as the shell does, checks the sizes of both blocks and copies the entries out
// before disposing of the record. Without entries the handle is 0 and the vector stays empty.
MappingReadBack ReadMapping(const std::string& folder) {
    MappingReadBack out;
    const Handle h = shell::ReadKeyboardMappingFileIn(folder);
    EXPECT_NE(h, 0u);
    EXPECT_EQ(mac::GetHandleSize(h), 64);
    EXPECT_TRUE(shell::GetKeyboardMappingRecord(h, &out.record));
    if (out.record.entries) {
        EXPECT_EQ(mac::GetHandleSize(out.record.entries), out.record.entryCount * shell::kKeyboardMappingEntrySize);
        for (int32_t i = 0; i < out.record.entryCount; ++i) {
            shell::KeyboardMappingEntry e;
            // Entries lie back to back, 1030 bytes apart, which is no multiple of 4, so an entry
            // may start at an odd place for its longints. Copying it out, and then each name into
            // an array of its own, gives EntryUnits aligned units to read.
            std::memcpy(&e, mac::HandleData(out.record.entries) + i * sizeof e, sizeof e);
            uint16_t name[shell::kKeyboardMappingNameUnits], dialect[shell::kKeyboardMappingNameUnits];
            std::memcpy(name, e.keyboardName, sizeof name);
            std::memcpy(dialect, e.dialectName, sizeof dialect);
            out.entries.push_back({EntryUnits(name), e.keyboardId, e.dialectCode, EntryUnits(dialect), e.mappingMode});
        }
    }
    shell::DisposeKeyboardMappingRecord(h);
    return out;
}

TEST(KeyboardMappingTest, SavedSettingsReadBackTheSame) {
    TempFolder folder("keyboards");
    const auto settings = SampleSettings();
    ASSERT_TRUE(shell::SaveKeyboardMappingIn(folder.Path(), settings.get()));
    // Saving a second time must replace what the first save wrote: the counts below would find two
    // comments and four keyboards if it added to it.
    ASSERT_TRUE(shell::SaveKeyboardMappingIn(folder.Path(), settings.get()));
    const std::string path = folder.Join("KeyboardMapping.xml");
    // Needs the xmllint tool on the machine; an exit status of 0 means the file is well formed.
    EXPECT_EQ(std::system(("xmllint --noout '" + path + "'").c_str()), 0);
    const std::string xml = MappingFileText(path);
    EXPECT_EQ(CountOfPart(xml, "<!--"), 1u);
    EXPECT_EQ(CountOfPart(xml, "DC_ENGLISH_US = 1033"), 1u);
    EXPECT_EQ(CountOfPart(xml, "<Keyboard>"), 2u);
    EXPECT_NE(xml.find("<MappingMode>By Name</MappingMode>"), std::string::npos);

    const MappingReadBack back = ReadMapping(folder.Path());
    EXPECT_EQ(back.record.version, 2);
    EXPECT_EQ(back.record.keyboardSwitching, 1);
    EXPECT_EQ(back.record.keyboardSync, -1);
    EXPECT_EQ(back.record.entryCount, 2);
    // Two names of 255 units take 1020 bytes, the two longints 8 and the mode 2.
    EXPECT_EQ(back.record.entrySize, 1030);
    ASSERT_EQ(back.entries.size(), 2u);
    EXPECT_EQ(back.entries[0].keyboardName, u"US");
    EXPECT_EQ(back.entries[0].keyboardId, 0x409);
    EXPECT_EQ(back.entries[0].dialectCode, 1033);
    EXPECT_EQ(back.entries[0].dialectName, u"DC_ENGLISH_US");
    EXPECT_EQ(back.entries[0].mappingMode, 1);
    EXPECT_EQ(back.entries[1].keyboardName, u"Fran\u00e7ais");
    EXPECT_EQ(back.entries[1].mappingMode, 2);

    // The keyboard manager reads the same record.
    const Handle h = shell::ReadKeyboardMappingFileIn(folder.Path());
    // ReadRecord leaves the handle to its caller, who still disposes of it below.
    VKeyboardSettingsV2 manager;
    manager.ReadRecord(h);
    EXPECT_EQ(manager.GetKeyboardCount(), 2);
    shell::DisposeKeyboardMappingRecord(h);
}

// A missing file is no failure: a full record comes back, with version -1 telling that none was
// read and no block of entries to follow. For the forced dialect, -2 stands for none.
TEST(KeyboardMappingTest, NoFileGivesTheDefaults) {
    TempFolder folder("keyboards");
    const MappingReadBack back = ReadMapping(folder.Path());
    EXPECT_EQ(back.record.version, -1);
    EXPECT_EQ(back.record.keyboardSwitching, 1);
    EXPECT_EQ(back.record.keyboardSync, -1);
    EXPECT_EQ(back.record.entryCount, 0);
    EXPECT_EQ(back.record.entries, 0u);
    EXPECT_EQ(shell::ReadForcedDialectIn(folder.Path()), -2);
    EXPECT_EQ(shell::ReadForcedDialectIn(""), -2);
}

TEST(KeyboardMappingTest, NamesMatchWhateverTheirCase) {
    TempFolder folder("keyboards");
    // Element names are in small or capital letters, children come in another order than the
    // program writes, and the second keyboard has neither name nor dialect.
    std::ofstream(folder.Join("KeyboardMapping.xml"))
        << "<?xml version=\"1.0\"?>\n<keyboardmapping><VERSION>3</VERSION><forcedialect>1031</forcedialect>"
           "<mapping><keyboard><keyboardname>"
        << std::string(300, 'k')
        << "</keyboardname><mappingmode>By ID</mappingmode><DialectCode>1234567890123456789</DialectCode></keyboard>"
           "<Keyboard><MappingMode>sideways</MappingMode><KeyboardID>-7</KeyboardID></Keyboard></mapping>"
           "</keyboardmapping>";
    EXPECT_EQ(shell::ReadForcedDialectIn(folder.Path()), 1031);
    const MappingReadBack back = ReadMapping(folder.Path());
    EXPECT_EQ(back.record.version, 3);
    ASSERT_EQ(back.entries.size(), 2u);
    // The 300 letters are cut to 254, which leaves the last of the 255 units for the closing zero.
    EXPECT_EQ(back.entries[0].keyboardName.size(), 254u);
    EXPECT_EQ(back.entries[0].mappingMode, 2);
    // The first 15 digits, 123456789012345, are still above the largest longint, which is stored
    // instead.
    EXPECT_EQ(back.entries[0].dialectCode, 2147483647);  // 15 digits, held to 32 bits
    // A mode that is neither of the known words reads as 0, and the rest of the keyboard is still
    // taken.
    EXPECT_EQ(back.entries[1].mappingMode, 0);
    EXPECT_EQ(back.entries[1].keyboardId, -7);
    EXPECT_EQ(back.entries[1].keyboardName, u"");
}

// Each file here is refused as a whole: the answers are those of a missing file, not the values
// that stand before the trouble.
TEST(KeyboardMappingTest, OversizedFilesAndDtdsAreNotRead) {
    TempFolder folder("keyboards");
    const std::string path = folder.Join("KeyboardMapping.xml");
    const std::string secret = folder.Join("secret.txt");
    std::ofstream(secret) << "4242";
    // An external entity would pull another file's content in.
    const std::string withDtd = "<?xml version=\"1.0\"?>\n<!DOCTYPE KeyboardMapping [<!ENTITY x SYSTEM \"file://" +
                                secret +
                                "\">]>\n<KeyboardMapping><Version>&x;</Version>"
                                "<ForceDialect>&x;</ForceDialect></KeyboardMapping>";
    // If the entity were followed, version and dialect would both read 4242.
    std::ofstream(path) << withDtd;
    EXPECT_EQ(ReadMapping(folder.Path()).record.version, -1);
    EXPECT_EQ(shell::ReadForcedDialectIn(folder.Path()), -2);
    // Nor is the file rewritten over.
    EXPECT_FALSE(shell::SaveKeyboardMappingIn(folder.Path(), SampleSettings().get()));
    EXPECT_EQ(MappingFileText(path), withDtd);

    std::string big = "<KeyboardMapping><Version>5</Version><ForceDialect>9</ForceDialect>";
    // The padding alone is as long as the limit, so the tags around it take the file over. The
    // document is well formed and holds a version, which leaves its size as the one reason to
    // refuse it.
    big += "<Pad>" + std::string(shell::kMaxKeyboardMappingBytes, ' ') + "</Pad></KeyboardMapping>";
    std::ofstream(path, std::ios::trunc) << big;
    EXPECT_EQ(ReadMapping(folder.Path()).record.version, -1);
    EXPECT_EQ(shell::ReadForcedDialectIn(folder.Path()), -2);

    std::ofstream(path, std::ios::trunc) << "<KeyboardMapping><Version>5</Vers";
    EXPECT_EQ(ReadMapping(folder.Path()).record.version, -1);
    // A file that cannot be parsed is not replaced by a save either, so a damaged file stays as it
    // was found.
    EXPECT_FALSE(shell::SaveKeyboardMappingIn(folder.Path(), SampleSettings().get()));
}

// A save rewrites the comment and the mapping and keeps the other elements: the old comment and
// the keyboard "gone" disappear, while the forced dialect, which the settings do not hold, is
// still 1036.
TEST(KeyboardMappingTest, OtherContentOfTheFileIsKept) {
    TempFolder folder("keyboards");
    const std::string path = folder.Join("KeyboardMapping.xml");
    std::ofstream(path) << "<KeyboardMapping><!-- old --><ForceDialect>1036</ForceDialect>"
                           "<Mapping><Keyboard><KeyboardName>gone</KeyboardName></Keyboard></Mapping>"
                           "</KeyboardMapping>";
    ASSERT_TRUE(shell::SaveKeyboardMappingIn(folder.Path(), SampleSettings().get()));
    const std::string xml = MappingFileText(path);
    EXPECT_EQ(xml.find("old"), std::string::npos);
    EXPECT_EQ(xml.find("gone"), std::string::npos);
    EXPECT_EQ(shell::ReadForcedDialectIn(folder.Path()), 1036);
    EXPECT_EQ(ReadMapping(folder.Path()).record.entryCount, 2);
}

TEST(KeyboardMappingTest, TheRequestsGoThroughTheShellTable) {
    // A folder of its own beside the program, named through 'STR#' 10135.
    TempFolder folder("keyboards");
    const std::string resources = folder.Join("names.rsrc");
    mac::CreateResourceFile(resources);
    const int16_t file = mac::OpenResourceFile(resources);
    ASSERT_GE(file, 0);
    // The process id keeps test programs running at the same time out of each other's folder.
    const std::string name = "q7-test-extensions-" + std::to_string(::getpid());
    // The folder's name is the fifth string of the list; the four before it only hold their
    // places.
    const std::vector<uint8_t> bytes = test_support::StringListBytes({"", "", "", "", name});
    Handle h = 0;
    ASSERT_EQ(mac::PtrToHand(bytes.data(), &h, int32_t(bytes.size())), 0);
    mac::AddResourceToFile(h, 0x53545223, 10135, reinterpret_cast<const uint8_t*>("\0"));
    const std::string extensions = shell::KeyboardMappingFolder(true);
    // This must stop the test on failure: the folder named here is erased with all it holds at the
    // end, so it has to be the test's own.
    ASSERT_NE(extensions.find(name), std::string::npos) << extensions;

    // The three requests are 591, 592 and 598, each tried below; a number outside the table, such
    // as 590, is answered with false.
    EXPECT_EQ(shell::ShellRequestTable().size(), 3u);
    EngineBlock block{};
    EXPECT_FALSE(shell::HandleShellRequest(590, block));
    // Request 598 reads the file into a record and leaves its handle in the block; the caller
    // disposes of it. Nothing is saved yet, hence version -1.
    ASSERT_TRUE(shell::HandleShellRequest(598, block));
    shell::KeyboardMappingRecord record;
    ASSERT_TRUE(shell::GetKeyboardMappingRecord(block.handle, &record));
    EXPECT_EQ(record.version, -1);
    shell::DisposeKeyboardMappingRecord(block.handle);

    const auto settings = SampleSettings();
    // Request 592 takes the settings to save as a registered pointer's id. The object stays with
    // the unique_ptr, so only the registration is undone afterwards.
    block.handle = mac::RegisterPointer(settings.get());
    ASSERT_TRUE(shell::HandleShellRequest(592, block));
    mac::UnregisterPointer(block.handle);
    EXPECT_TRUE(std::filesystem::exists(extensions + "/KeyboardMapping.xml"));

    // Request 591 answers with a settings object, also by id. It now belongs to the caller, who
    // must both unregister the id and delete the object.
    ASSERT_TRUE(shell::HandleShellRequest(591, block));
    VKeyboardSettings* object = mac::PointerFromId<VKeyboardSettings>(block.handle);
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->fVersion, 2);
    ASSERT_EQ(object->fKeyboards.GetCount(), 2);
    // GetAt counts from 1, so this is the second keyboard, the French one.
    EXPECT_EQ(object->fKeyboards.GetAt(2)->GetDialectCode(), 1036);
    mac::UnregisterPointer(block.handle);
    delete object;

    // The international manager's hooks reach the same file.
    shell::InstallKeyboardMapping();
    Handle viaHook = 0;
    // Both hooks answer 0 for success; the record comes back through the argument and is given up
    // through the second hook, not by the shell's own call.
    EXPECT_EQ(RequestKeyboardSettingsRecord(&viaHook), 0);
    ASSERT_TRUE(shell::GetKeyboardMappingRecord(viaHook, &record));
    EXPECT_EQ(record.entryCount, 2);
    EXPECT_EQ(RequestDisposeKeyboardSettingsRecord(viaHook), 0);
    // This folder lies outside the TempFolder, so nothing else here removes it. The resource file
    // is closed before the TempFolder that holds it goes.
    std::filesystem::remove_all(extensions);
    mac::CloseResourceFile(file);
}

}  // namespace

// Takes one mapping through a preference document and back, without a file: the mode 2 is stored
// as the words "By ID" and must read as 2 again.
TEST(KeyboardMappingTest, MappingsAreRecordsOfThePreferenceDocuments) {
    xml::VXmlComplexNodeList list;
    list.AddTail(new shell::VXmlKeyboardMapping(u"Fran\u00e7ais", 1036, 1036, u"DC_FRENCH", 2));
    xml::VXmlPrefs prefs;
    ASSERT_TRUE(prefs.SetComplexList("/KeyboardMapping/Mapping", list));
    std::string mode;
    EXPECT_TRUE(prefs.GetText("/KeyboardMapping/Mapping/Keyboard[1]/MappingMode", &mode));
    EXPECT_EQ(mode, "By ID");

    xml::VXmlComplexNodeList back;
    // The empty mapping passed here tells the list which class its records are, which is what
    // makes the static_cast below valid.
    ASSERT_TRUE(prefs.GetComplexList("/KeyboardMapping/Mapping", "Keyboard", shell::VXmlKeyboardMapping(), &back));
    ASSERT_EQ(back.GetCount(), 1);
    const auto* mapping = static_cast<const shell::VXmlKeyboardMapping*>(back.GetAt(1));
    EXPECT_EQ(mapping->fKeyboardName, u"Fran\u00e7ais");
    EXPECT_EQ(mapping->fMappingMode, 2);
    EXPECT_EQ(mapping->fDialectCode, 1036);
    list.RemoveAll(false);
    back.RemoveAll(false);
}
