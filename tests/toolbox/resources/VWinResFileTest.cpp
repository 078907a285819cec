// Module resources: a small module image built here (DOS header, PE header,
// one section holding a resource tree), written to a temporary file, read
// back by type name and resource name; damaged modules do not open.
#include "toolbox/resources/VWinResFile.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/LangArrays.h"

namespace {

using test_support::AnsiOf;

using Bytes = std::vector<uint8_t>;

// Builds module images byte by byte in memory, writes them to a temporary file and checks what
// VWinResFile makes of them. Module() turns a list of Res records into a complete image. The
// fixture's Write() stores that image on disk, and the tests open it from there, some after
// patching single fields with these little-endian setters. The setters do no range checking, so
// the buffer must already cover the bytes being set. The fixture also compares the live handle
// count before and after a test, so whatever a reader allocates must be gone once it is destroyed.
void Set16(Bytes& b, size_t at, uint32_t v) { mac::StoreLE16(b.data() + at, uint16_t(v)); }
void Set32(Bytes& b, size_t at, uint32_t v) { mac::StoreLE32(b.data() + at, v); }

// A resource of the module: a type and a name, each an integer identifier
// (text empty) or a text.
struct Res {
    std::string type;
    uint16_t typeId;
    std::string name;
    uint16_t nameId;
    std::string data;
    // The number of language entries under the name. All of them carry the same data, and together
    // they still count as one resource.
    int languages = 1;
};

// The section's address in memory differs from its offset in the file on purpose. A reader that
// takes an address for a file offset lands in the wrong place: address 0x3000 is file offset
// 0x200.
constexpr uint32_t kSectionRva = 0x3000;
constexpr uint32_t kSectionFileOffset = 0x200;

// Offsets of the parts of the image that the damage cases change.
struct Layout {
    // These are file offsets, not offsets within the tree, so a damage case can use them directly
    // as indexes into the image.
    size_t optional = 0;
    size_t sections = 0;
    size_t rootDirectory = 0;
    size_t firstDataEntry = 0;
};

// A 32-bit module with one section ".rsrc": the directory tree (types,
// names, languages), the name strings, the data entries, then the data.
Bytes Module(const std::vector<Res>& resources, Layout* layout = nullptr, bool wide = false) {
    // Grouped by type in the order given (named entries before integer ones
    // is the caller's business).
    struct Type {
        std::string text;
        uint16_t id;
        // Points into the caller's list, which must stay in place until the image is finished.
        std::vector<const Res*> names;
    };
    std::vector<Type> types;
    for (const Res& r : resources) {
        // This pointer is good for one round only, because the next push_back may move the
        // vector's elements.
        Type* t = nullptr;
        for (Type& existing : types)
            if (existing.text == r.type && existing.id == r.typeId) t = &existing;
        if (!t) {
            types.push_back({r.type, r.typeId, {}});
            t = &types.back();
        }
        t->names.push_back(&r);
    }
    // Sizes of the tree.
    size_t directories = 16 + types.size() * 8;
    for (const Type& t : types) {
        directories += 16 + t.names.size() * 8;
        for (const Res* r : t.names) directories += 16 + size_t(r->languages) * 8;
    }
    Bytes tree(directories);
    // A text's position is not known until the directories are complete, so the field's offset is
    // noted and patched later. Offsets stay valid when the tree grows, which pointers would not.
    std::vector<std::pair<size_t, std::string>> strings;  // field to patch, text
    size_t dataEntries = 0;
    for (const Res& r : resources) dataEntries += size_t(r.languages);

    auto keyField = [&](size_t at, const std::string& text, uint16_t id) {
        if (text.empty())
            Set32(tree, at, id);
        else
            strings.emplace_back(at, text);
    };
    // The header holds two counts, named entries at offset 12 and integer entries at 14. The
    // entries themselves follow in that order, so a list with an integer entry ahead of a named
    // one would contradict its own counts.
    auto directory = [&](size_t at, size_t named, size_t ids) {
        Set16(tree, at + 12, uint32_t(named));
        Set16(tree, at + 14, uint32_t(ids));
    };
    // The next free directory offset. It starts behind the root and advances by each directory's
    // size, in the same order as the sizes were summed above, so it ends exactly at the end of the
    // directories.
    size_t next = 16 + types.size() * 8;
    size_t named = 0;
    for (const Type& t : types) named += t.text.empty() ? 0 : 1;
    directory(0, named, types.size() - named);
    std::vector<std::pair<size_t, const Res*>> dataFields;  // language entry, its resource
    for (size_t ti = 0; ti < types.size(); ++ti) {
        const Type& t = types[ti];
        keyField(16 + ti * 8, t.text, t.id);
        const size_t namesDir = next;
        // The high bit marks the offset as leading to another directory; without it the entry
        // would lead to a data entry. The offset counts from the start of the tree.
        Set32(tree, 16 + ti * 8 + 4, 0x80000000u | uint32_t(namesDir));
        next += 16 + t.names.size() * 8;
        size_t namedNames = 0;
        for (const Res* r : t.names) namedNames += r->name.empty() ? 0 : 1;
        directory(namesDir, namedNames, t.names.size() - namedNames);
        for (size_t ni = 0; ni < t.names.size(); ++ni) {
            const Res* r = t.names[ni];
            const size_t entry = namesDir + 16 + ni * 8;
            keyField(entry, r->name, r->nameId);
            const size_t langDir = next;
            Set32(tree, entry + 4, 0x80000000u | uint32_t(langDir));
            next += 16 + size_t(r->languages) * 8;
            directory(langDir, 0, size_t(r->languages));
            for (int l = 0; l < r->languages; ++l) {
                // Languages are numbered upwards from 0x409, which gives each entry of one
                // directory a different identifier in ascending order.
                Set32(tree, langDir + 16 + size_t(l) * 8, 0x409u + uint32_t(l));
                dataFields.emplace_back(langDir + 16 + size_t(l) * 8 + 4, r);
            }
        }
    }
    // Name strings (counted UTF-16).
    for (auto& [field, text] : strings) {
        // In the key field the high bit means a string offset rather than an integer identifier.
        // The current end of the tree is where the string is about to be written, so the field
        // must be set before the pushes.
        Set32(tree, field, 0x80000000u | uint32_t(tree.size()));
        // The count is 16 bits with its high byte written as zero, and each character is widened
        // the same way. Names must therefore be ASCII and at most 255 characters long.
        tree.push_back(uint8_t(text.size()));
        tree.push_back(0);
        for (char c : text) {
            tree.push_back(uint8_t(c));
            tree.push_back(0);
        }
    }
    while (tree.size() % 4) tree.push_back(0);
    // Data entries, then the data.
    const size_t entries = tree.size();
    // Room for all data entries is made first, so the data lands behind them. With kResources the
    // strings end at 266, the padding brings that to 268, and five entries of 16 bytes put the
    // first data at 348.
    tree.resize(entries + dataEntries * 16);
    for (size_t i = 0; i < dataFields.size(); ++i) {
        const size_t entry = entries + i * 16;
        // The high bit stays clear here, which ends the descent through directories: this offset
        // leads to a data entry.
        Set32(tree, dataFields[i].first, uint32_t(entry));
        const std::string& data = dataFields[i].second->data;
        const size_t at = tree.size();
        tree.insert(tree.end(), data.begin(), data.end());
        // The digit changes from one entry to the next, so a size that is one too large shows up
        // as text such as "main keys0".
        tree.push_back(uint8_t('0' + (i % 10)));  // a byte that belongs to no resource
        while (tree.size() % 4) tree.push_back(0);
        // Unlike the other offsets in the tree, this one is an address within the loaded module.
        // The first data of kResources, at 348 in the tree, gets 0x3000 + 348 = 0x315C.
        Set32(tree, entry, kSectionRva + uint32_t(at));
        Set32(tree, entry + 4, uint32_t(data.size()));
    }

    // The optional header is its fixed part plus 16 directory slots of 8 bytes: 96 + 128 = 224 for
    // the 32-bit form and 112 + 128 = 240 for the wide one. The section header begins right behind
    // it, so a wrong size here would hide the section from a reader.
    const size_t optionalSize = wide ? 240 : 224;
    Bytes image(kSectionFileOffset, 0);
    image[0] = 'M';
    image[1] = 'Z';
    const size_t pe = 0x80;
    Set32(image, 0x3C, uint32_t(pe));
    std::memcpy(&image[pe], "PE\0\0", 4);
    Set16(image, pe + 4, 0x14C);
    Set16(image, pe + 6, 1);
    Set16(image, pe + 20, uint32_t(optionalSize));
    const size_t optional = pe + 24;
    Set16(image, optional, wide ? 0x20B : 0x10B);
    const size_t dd = optional + (wide ? 112 : 96);
    Set32(image, dd - 4, 16);
    // The resource directory is the third slot, 2 * 8 = 16 bytes in, with its address first and
    // its size after it.
    Set32(image, dd + 16, kSectionRva);
    Set32(image, dd + 20, uint32_t(tree.size()));
    const size_t section = optional + optionalSize;
    std::memcpy(&image[section], ".rsrc\0\0\0", 8);
    Set32(image, section + 8, uint32_t(tree.size()));
    Set32(image, section + 12, kSectionRva);
    Set32(image, section + 16, uint32_t(tree.size()));
    Set32(image, section + 20, kSectionFileOffset);
    // The headers fill exactly kSectionFileOffset bytes, so appending puts the tree where the
    // section header says it is.
    image.insert(image.end(), tree.begin(), tree.end());
    if (layout) {
        layout->optional = optional;
        layout->sections = section;
        layout->rootDirectory = kSectionFileOffset;
        layout->firstDataEntry = kSectionFileOffset + entries;
    }
    return image;
}

class WinResFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fTemp.Ok());
        fFolder = fTemp.Path();
        // Taken before the test opens any file. The readers are locals of the test body and are
        // destroyed before TearDown compares, so a resource still held at the end must have been
        // freed by its file.
        fHandles = mac::LiveHandleCount();
    }
    void TearDown() override { EXPECT_EQ(mac::LiveHandleCount(), fHandles); }
    std::string Path() const { return fFolder + "/module.dll"; }
    // Each call overwrites the same file, so a reader should be finished with one image before the
    // next is written. The checks are EXPECT because a gtest ASSERT cannot be used in a function
    // that returns a value.
    VStr<255> Write(const Bytes& image) {
        FILE* f = std::fopen(Path().c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            EXPECT_EQ(std::fwrite(image.data(), 1, image.size(), f), image.size());
            std::fclose(f);
        }
        return VStr<255>(Path().c_str());
    }

    TempFolder fTemp{"winres"};
    std::string fFolder;
    int32_t fHandles = 0;
};

// Takes the length from GetSize and not from a terminator, so a wrong size changes the result. The
// "<null>" text keeps a failed Lock apart from an empty resource.
std::string DataOf(VWinResFile& f, ResHandle h) {
    const char* p = static_cast<const char*>(f.Lock(h));
    return p ? std::string(p, f.GetSize(h)) : std::string("<null>");
}

// The order matters twice: named entries precede integer ones, as the directory headers demand,
// and the tests rely on the one-based positions, such as "#101" being the second XKEY resource.
const std::vector<Res> kResources = {
    {"XKEY", 0, "MAIN", 0, "main keys"},
    {"XKEY", 0, "", 101, "keys 101", 2},
    {"_7SAM", 0, "TUNE", 0, "seven"},
    {"", 6, "", 1, "string table"},
};

}  // namespace

TEST_F(WinResFileTest, ResourcesAreFoundByTypeAndName) {
    // The 64-bit form has a different magic, a longer optional header and its directory slots 16
    // bytes further on. The resources must come out the same.
    for (bool wide : {false, true}) {
        SCOPED_TRACE(wide);
        VWinResFile f(Write(Module(kResources, nullptr, wide)));
        ASSERT_TRUE(f.IsOpen());
        EXPECT_EQ(f.GetOpenError(), 0);
        EXPECT_EQ(f.GetCharSet(), kCharSetAnsi);

        bool isCopy = false;
        // The name is stored as "MAIN", so finding it as "main" shows that case is ignored. The
        // flag starts out false so that the call has to set it.
        ResHandle h = f.GetByCName(mac::FourCharCode("XKEY"), "main", &isCopy);
        ASSERT_NE(h, kNoResHandle);
        EXPECT_TRUE(isCopy);
        void* first = f.Lock(h);
        EXPECT_EQ(f.Lock(h), first);  // loaded once
        EXPECT_EQ(DataOf(f, h), "main keys");
        // The detached block belongs to the caller and has to be disposed of here, or the handle
        // count in TearDown would be off by one. The resource handle still needs its own Release.
        Handle copy = f.Detach(h);
        ASSERT_NE(copy, 0u);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(mac::HandleData(copy)), 9), "main keys");
        mac::DisposeHandle(copy);
        f.Release(h);
        EXPECT_EQ(f.Lock(h), nullptr);

        // '7SAM' is looked up as _7SAM; "#101" is the integer identifier.
        h = f.GetByPName(mac::FourCharCode("7SAM"), reinterpret_cast<const uint8_t*>("\x04tune"), nullptr);
        EXPECT_EQ(DataOf(f, h), "seven");
        f.Release(h);
        h = f.GetByText(mac::FourCharCode("XKEY"), VStr<8>("#101"), nullptr);
        EXPECT_EQ(DataOf(f, h), "keys 101");
        f.Release(h);
        // Without the "#" the digits are an ordinary text name, and no resource has that name.
        EXPECT_EQ(f.GetByText(mac::FourCharCode("XKEY"), VStr<8>("101"), nullptr), kNoResHandle);
        EXPECT_EQ(f.GetByCName(mac::FourCharCode("XKEY"), "none", nullptr), kNoResHandle);
        EXPECT_EQ(f.GetByCName(mac::FourCharCode("NONE"), "MAIN", nullptr), kNoResHandle);
        // The resource exists, but it is reached as "#101" and not through GetByID. In the same
        // way GetIDAt answers -1 for a listed resource further down.
        EXPECT_EQ(f.GetByID(mac::FourCharCode("XKEY"), 101, nullptr), kNoResHandle);

        // The second resource has two languages and is still counted once.
        EXPECT_EQ(f.Count(mac::FourCharCode("XKEY")), 2);
        EXPECT_EQ(f.Count(mac::FourCharCode("ABSE")), 0);
        h = f.GetAt(mac::FourCharCode("XKEY"), 2, nullptr);
        EXPECT_EQ(DataOf(f, h), "keys 101");
        EXPECT_EQ(f.GetSize(h), 8u);
        // Left held: the file frees it.
        EXPECT_EQ(f.GetAt(mac::FourCharCode("XKEY"), 3, nullptr), kNoResHandle);
        EXPECT_EQ(f.GetAt(mac::FourCharCode("XKEY"), 0, nullptr), kNoResHandle);

        auto types = f.GetTypes();
        ASSERT_TRUE(types);
        ASSERT_EQ(types->GetCount(), 3);
        EXPECT_EQ(uint32_t(types->GetLong(1)), mac::FourCharCode("XKEY"));
        // The leading underscore of the stored type name is dropped again, so the listed code can
        // be passed straight back to the lookups.
        EXPECT_EQ(uint32_t(types->GetLong(2)), mac::FourCharCode("7SAM"));
        EXPECT_EQ(types->GetLong(3), 6);
        auto names = f.GetNames(mac::FourCharCode("XKEY"));
        ASSERT_TRUE(names);
        ASSERT_EQ(names->GetCount(), 2);
        EXPECT_EQ(AnsiOf(*names->GetElementPointer(1)), "MAIN");
        EXPECT_EQ(AnsiOf(*names->GetElementPointer(2)), "#101");
        EXPECT_EQ(f.GetNames(mac::FourCharCode("ABSE")), nullptr);

        // Each resource's name is the one it is listed under.
        VStr<63> name("stale");
        h = f.GetByCName(mac::FourCharCode("XKEY"), "main", nullptr);
        f.GetName(name, h);
        EXPECT_EQ(AnsiOf(name), "MAIN");
        f.Release(h);
        // The handle has been released, so the name is emptied instead of keeping "MAIN" from the
        // call before.
        f.GetName(name, h);
        EXPECT_EQ(AnsiOf(name), "");
        h = f.GetAt(mac::FourCharCode("7SAM"), 1, nullptr);
        f.GetName(name, h);
        EXPECT_EQ(AnsiOf(name), "TUNE");
        f.Release(h);
        f.GetNameByID(name, mac::FourCharCode("XKEY"), 101);
        EXPECT_EQ(AnsiOf(name), "#101");
        f.GetNameByID(name, mac::FourCharCode("XKEY"), 102);
        EXPECT_EQ(AnsiOf(name), "");
        f.GetNameByID(name, 6, 1);
        EXPECT_EQ(AnsiOf(name), "#1");

        // Read only.
        EXPECT_EQ(f.AddData(mac::FourCharCode("XKEY"), 1, nullptr, "x", 1), -1);
        Handle block = mac::NewHandle(4);
        EXPECT_EQ(f.AddHandle(&block, mac::FourCharCode("XKEY"), 1, nullptr), -1);
        // AddHandle refuses the block but consumes it all the same: the variable is zeroed, and
        // since nothing here disposes of the block, the count in TearDown shows that the call did.
        EXPECT_EQ(block, 0u);
        EXPECT_FALSE(f.RemoveByID(mac::FourCharCode("XKEY"), 101));
        EXPECT_EQ(f.GetIDAt(mac::FourCharCode("XKEY"), 1), -1);
        EXPECT_EQ(f.Update(), -2);
    }
}

TEST_F(WinResFileTest, AModuleWithoutResourcesOpensEmptyAndOtherFilesDoNot) {
    Bytes image = Module({{"XKEY", 0, "A", 0, "a"}});
    // Clears address and size of the resource slot at 0x80 + 24 + 96 + 16 = 0x108. A module
    // without a resource directory is a valid one, so it opens and lists nothing.
    Set32(image, 0x80 + 24 + 96 + 16, 0);
    Set32(image, 0x80 + 24 + 96 + 20, 0);
    VWinResFile f(Write(image));
    EXPECT_TRUE(f.IsOpen());
    EXPECT_EQ(f.GetTypes(), nullptr);
    EXPECT_EQ(f.Count(mac::FourCharCode("XKEY")), 0);

    VWinResFile missing(VStr<64>("/tmp/q7-no-such-folder/none.dll"));
    EXPECT_FALSE(missing.IsOpen());
    // A missing file has its own error code, distinct from the one for a damaged module, and
    // lookups on the unopened file simply find nothing.
    EXPECT_EQ(missing.GetOpenError(), kWinResErrNoFile);
    EXPECT_EQ(missing.GetByCName(mac::FourCharCode("XKEY"), "A", nullptr), kNoResHandle);

    // Neither a folder nor a pipe (which must not block the opening).
    VWinResFile folder(VStr<255>(fFolder.c_str()));
    EXPECT_FALSE(folder.IsOpen());
    const std::string pipe = fFolder + "/pipe";
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    VWinResFile fifo(VStr<255>(pipe.c_str()));
    EXPECT_FALSE(fifo.IsOpen());
    std::remove(pipe.c_str());
}

TEST_F(WinResFileTest, DamagedModulesDoNotOpen) {
    Layout at;
    const Bytes good = Module(kResources, &at);
    const size_t dd = at.optional + 96;
    // Writes a full 32 bits even where the field has only 16, so the value must also carry the
    // neighbour. For the section count, 0x7FFF0000 | 0x14C keeps the machine type and changes just
    // the upper half.
    auto with32 = [&good](size_t where, uint32_t v) {
        Bytes b = good;
        Set32(b, where, v);
        return b;
    };
    // Each case breaks one thing in an image that is otherwise good. The root count becomes 255
    // entries, which need 16 + 255 * 8 = 2056 bytes in a tree of 408. Offset 0xFFF0 lies far
    // beyond that same tree. The truncated file lacks its last 16 bytes, which hold the whole
    // "string table" data, while the section header still claims them.
    const struct {
        const char* what;
        Bytes image;
    } cases[] = {
        {"too short", Bytes(good.begin(), good.begin() + 40)},
        {"no MZ", with32(0, 0x00005A4E)},
        {"PE header past the end", with32(0x3C, uint32_t(good.size()) - 8)},
        {"no PE signature", with32(0x80, 0x00004550 + 1)},
        {"optional header magic", with32(at.optional, 0x1234)},
        {"directory count past the header", with32(dd - 4, 1000)},
        {"too many sections", with32(0x80 + 4, 0x7FFF0000 | 0x14C)},
        {"tree outside every section", with32(dd + 16, 0x9000)},
        {"tree larger than its section", with32(dd + 20, 0x10000)},
        {"section data past the end", with32(at.sections + 20, uint32_t(good.size()))},
        {"root count too large", with32(at.rootDirectory + 12, 0x00FF0000)},
        {"type entry is not a directory", with32(at.rootDirectory + 16 + 4, 0x40)},
        {"subdirectory out of range", with32(at.rootDirectory + 16 + 4, 0x8000FFF0)},
        {"type name out of range", with32(at.rootDirectory + 16, 0x8000FFF0)},
        {"loop back to the root", with32(at.rootDirectory + 16 + 4, 0x80000000)},
        {"data outside the file", with32(at.firstDataEntry, 0x7FFF0000)},
        {"data size past its section", with32(at.firstDataEntry + 4, 0x100000)},
        {"truncated section", Bytes(good.begin(), good.end() - 16)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VWinResFile f(Write(c.image));
        EXPECT_FALSE(f.IsOpen());
        EXPECT_EQ(f.GetOpenError(), kWinResErrDamaged);
        EXPECT_EQ(f.GetTypes(), nullptr);
        EXPECT_EQ(f.GetByCName(mac::FourCharCode("XKEY"), "MAIN", nullptr), kNoResHandle);
    }
}

// A damaged module either does not open, with the reason, or everything
// it lists can be got, named and read, and what it reads is bytes of the
// file (the sanitizers watch that nothing is read out of bounds).
TEST_F(WinResFileTest, RandomlyDamagedModulesAreReadSafely) {
    const Bytes good = Module(kResources);
    // A fixed seed makes each round repeatable, so the round number in the trace is enough to find
    // a failing image again.
    std::mt19937 random(7177);
    bool opened = false;
    bool refused = false;
    for (int round = 0; round < 300; ++round) {
        SCOPED_TRACE(round);
        Bytes image = good;
        const int flips = 1 + int(random() % 6);
        for (int k = 0; k < flips; ++k) {
            // Mostly the headers and the tree, where damage matters.
            const size_t where = random() % 2 ? 0x80 + random() % 0x180
                                              : kSectionFileOffset + random() % (good.size() - kSectionFileOffset);
            // The first range covers 0x80 to 0x1FF, the second everything from the section to the
            // end of the file. The new byte can equal the old one, so a round may leave the image
            // intact.
            image[where] = uint8_t(random());
        }
        // About one round in five is also cut short, at times down to an empty file.
        if (random() % 5 == 0) image.resize(random() % image.size());
        VWinResFile f(Write(image));
        if (!f.IsOpen()) {
            refused = true;
            EXPECT_NE(f.GetOpenError(), 0);
            EXPECT_EQ(f.GetTypes(), nullptr);
            continue;
        }
        opened = true;
        EXPECT_EQ(f.GetOpenError(), 0);
        auto types = f.GetTypes();
        // An opened module can still have no types, for instance when the damage clears its
        // resource slot, hence the test of the pointer in the condition.
        for (int32_t t = 1; types && t <= types->GetCount(); ++t) {
            const uint32_t type = uint32_t(types->GetLong(t));
            const int32_t n = f.Count(type);
            auto names = f.GetNames(type);
            // A damaged type name need not spell a code that finds it again.
            if (!names) {
                EXPECT_EQ(n, 0);
                continue;
            }
            ASSERT_EQ(names->GetCount(), n);
            for (int16_t i = 1; i <= n; ++i) {
                ResHandle h = f.GetAt(type, i, nullptr);
                ASSERT_NE(h, kNoResHandle);
                VStr<63> name;
                f.GetName(name, h);
                EXPECT_EQ(AnsiOf(name), AnsiOf(*names->GetElementPointer(i)));
                const uint32_t size = f.GetSize(h);
                // Stops the test before the search below would run over p + size with an
                // impossible length.
                ASSERT_LE(size, image.size());
                const auto* p = static_cast<const uint8_t*>(f.Lock(h));
                ASSERT_NE(p, nullptr);
                // The data must occur somewhere in the image as it was written. A resource of size
                // 0 passes, because an empty pattern is found at the beginning.
                EXPECT_NE(std::search(image.begin(), image.end(), p, p + size), image.end());
                f.Release(h);
            }
        }
    }
    // Both outcomes must have occurred, otherwise one half of the checks above would never have
    // run.
    EXPECT_TRUE(opened);
    EXPECT_TRUE(refused);
}

// A type with an integer identifier is listed by GetTypes as its number
// (sign-extended from 16 bits), and that number is what Count, GetAt,
// GetNames and the name lookups take; Win32's "#n" type name still finds it.
TEST_F(WinResFileTest, NumberedTypesAreFoundByTheNumberTheyAreListedAs) {
    const std::vector<Res> resources = {
        {"XKEY", 0, "MAIN", 0, "main keys"},
        {"", 6, "NAMED", 0, "named string"},
        {"", 6, "", 1, "string table"},
        {"", 40000, "", 7, "high type"},
    };
    VWinResFile f(Write(Module(resources)));
    ASSERT_TRUE(f.IsOpen());
    auto types = f.GetTypes();
    ASSERT_TRUE(types);
    ASSERT_EQ(types->GetCount(), 3);
    EXPECT_EQ(types->GetLong(2), 6);
    // 40000 does not fit a signed 16-bit number and comes out as 40000 - 65536 = -25536.
    EXPECT_EQ(types->GetLong(3), int16_t(40000));

    // Every listed type round-trips into the lookups.
    for (int32_t t = 1; t <= types->GetCount(); ++t) {
        // For the high type this is 0xFFFF9C40, the sign-extended value, and the lookups have to
        // accept it in that form.
        const uint32_t type = uint32_t(types->GetLong(t));
        SCOPED_TRACE(type);
        const int32_t n = f.Count(type);
        EXPECT_GE(n, 1);
        auto names = f.GetNames(type);
        ASSERT_TRUE(names);
        EXPECT_EQ(names->GetCount(), n);
        for (int16_t i = 1; i <= n; ++i) {
            ResHandle h = f.GetAt(type, i, nullptr);
            EXPECT_NE(h, kNoResHandle);
            f.Release(h);
        }
    }

    EXPECT_EQ(f.Count(6), 2);
    ResHandle h = f.GetAt(6, 2, nullptr);
    EXPECT_EQ(DataOf(f, h), "string table");
    f.Release(h);
    h = f.GetByCName(6, "#1", nullptr);
    EXPECT_EQ(DataOf(f, h), "string table");
    f.Release(h);
    h = f.GetByText(6, VStr<8>("named"), nullptr);
    EXPECT_EQ(DataOf(f, h), "named string");
    f.Release(h);
    auto names = f.GetNames(6);
    ASSERT_TRUE(names);
    ASSERT_EQ(names->GetCount(), 2);
    EXPECT_EQ(AnsiOf(*names->GetElementPointer(1)), "NAMED");
    EXPECT_EQ(AnsiOf(*names->GetElementPointer(2)), "#1");

    const uint32_t high = uint32_t(int32_t(int16_t(40000)));
    EXPECT_EQ(f.Count(high), 1);
    h = f.GetByCName(high, "#7", nullptr);
    EXPECT_EQ(DataOf(f, h), "high type");
    f.Release(h);

    // The Win32 spelling of the same type ("#6" as a type name) keeps working.
    const uint32_t hash6 = uint32_t('#') << 24 | uint32_t('6') << 16;
    EXPECT_EQ(f.Count(hash6), 2);
    // Numbers that are not listed find nothing.
    EXPECT_EQ(f.Count(7), 0);
    EXPECT_EQ(f.GetAt(7, 1, nullptr), kNoResHandle);
}
