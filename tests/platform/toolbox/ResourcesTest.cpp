// Tests of the resource manager: round trips through real files, the chain of
// open files, the loading switch, the converter, damaged and read-only files,
// unique ids and safe flushing.
#include "platform/toolbox/Resources.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FourCharCode.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/TempFolder.h"

namespace {

using namespace mac;
using test_support::HandleBytes;
using test_support::MakeHandle;

using Bytes = std::vector<uint8_t>;

// Length byte first, then the characters without a terminator: "two" becomes 3, 't', 'w', 'o', and
// an empty string becomes a single zero byte. The length is cut to one byte, so callers must keep
// s within 255 characters.
Bytes Pascal(const std::string& s) {
    Bytes p(s.size() + 1);
    p[0] = uint8_t(s.size());
    std::memcpy(p.data() + 1, s.data(), s.size());
    return p;
}

// The buffer holds the longest Pascal string, a length byte and 255 characters. It starts zeroed,
// so a name that is never filled in reads as the empty string.
std::string NameOf(Handle h) {
    uint8_t name[256] = {};
    int16_t id;
    ResType type;
    GetResourceInfo(h, &id, &type, name);
    return std::string(reinterpret_cast<char*>(name + 1), name[0]);
}

Bytes ReadFile(const std::string& path) { return ReadWholeBytes(path); }

void WriteFile(const std::string& path, const Bytes& b) { WriteWholeFile(path, b); }

// Gives each test its own folder, a count of live handles to compare against, and a list of opened
// files to close. The tests lean on the current file, which is shared state: opening a file makes
// it current, and Add puts resources there.
class Resources : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(fTemp.Ok());
        fDir = fTemp.Path();
        // Taken before a test opens a file, so a test that has closed its files and disposed of
        // its own handles must come back to exactly this count.
        fBaseHandles = LiveHandleCount();
        // The loading switch outlives a test. It is set here and again in TearDown, so a test that
        // stops while loading is off cannot affect the next one.
        SetResourceLoading(true);
    }
    void TearDown() override {
        // An empty path marks a reference that is already closed. Tests close many files
        // themselves, and those references are still in the list.
        for (int16_t ref : fOpened)
            if (!ResourceFilePath(ref).empty()) CloseResourceFile(ref);
        SetResourceLoading(true);
    }
    std::string Path(const std::string& name) const { return fDir + "/" + name; }

    // Use this for files the fixture should close. A failed open is not recorded, so the list
    // holds usable references only.
    int16_t Open(const std::string& path) {
        int16_t ref = OpenResourceFile(path);
        if (ref != kNoResFile) fOpened.push_back(ref);
        return ref;
    }
    int16_t CreateAndOpen(const std::string& name) {
        CreateResourceFile(Path(name));
        EXPECT_EQ(ResError(), noErr);
        int16_t ref = Open(Path(name));
        EXPECT_NE(ref, kNoResFile);
        return ref;
    }
    // On success the handle belongs to the file, so the test must not dispose of it. The ASSERT
    // leaves only this helper: after a failure the calling test carries on with its next
    // statement.
    void Add(ResType type, int16_t id, const Bytes& data, const std::string& name = "") {
        Bytes p = Pascal(name);
        AddResourceToFile(MakeHandle(data), type, id, p.data());
        ASSERT_EQ(ResError(), noErr);
    }

    TempFolder fTemp{"resources"};
    std::string fDir;
    int32_t fBaseHandles = 0;
    std::vector<int16_t> fOpened;
};

TEST_F(Resources, EmptyFileOpensAndCreateWritesIt) {
    // The 288-byte empty file: its map length (30) stops where the name list starts.
    Bytes empty(288, 0);
    // The header's offsets and lengths appear twice, at the start of the file and again at the
    // start of the map at 256. Data and map offsets are both 256 because there is no data, and the
    // data length at +8 stays zero.
    for (size_t at : {size_t(0), size_t(256)}) {
        StoreBE32(&empty[at], 256);
        StoreBE32(&empty[at + 4], 256);
        StoreBE32(&empty[at + 12], 30);
    }
    // These are fields of the map, which starts at 256: 280 is map + 24, the offset of the type
    // list, and 282 is map + 26, the offset of the name list. The word at 284 (map + 28) is the
    // number of types less one, so 0xFFFF means none.
    StoreBE16(&empty[280], 28);
    StoreBE16(&empty[282], 30);
    StoreBE16(&empty[284], 0xFFFF);
    WriteFile(Path("given.RSR"), empty);
    int16_t ref = Open(Path("given.RSR"));
    ASSERT_NE(ref, kNoResFile);
    EXPECT_EQ(CurResFile(), ref);
    EXPECT_EQ(CountTypesInCurrentFile(), 0);
    EXPECT_EQ(GetResourceFromCurrentFile(FourCharCode("TEST"), 1), 0u);
    EXPECT_EQ(ResError(), resNotFound);

    CreateResourceFile(Path("made.RSR"));
    EXPECT_EQ(ResError(), noErr);
    EXPECT_EQ(ReadFile(Path("made.RSR")), empty);
    // Creating over an existing file must fail and leave its bytes alone.
    CreateResourceFile(Path("made.RSR"));
    EXPECT_EQ(ResError(), dupFNErr);
    EXPECT_EQ(ReadFile(Path("made.RSR")), empty);

    // Opening an open file again answers the same reference, and the file
    // stays open until each opener has closed it.
    EXPECT_EQ(OpenResourceFile(Path("given.RSR")), ref);
    CloseResourceFile(ref);
    EXPECT_EQ(ResError(), noErr);
    EXPECT_FALSE(ResourceFilePath(ref).empty());
    CloseResourceFile(ref);
    EXPECT_TRUE(ResourceFilePath(ref).empty());
    EXPECT_EQ(OpenResourceFile(Path("missing.RSR")), kNoResFile);
    EXPECT_EQ(ResError(), fnfErr);
}

// Builds five types of 200 resources each, with random data and attributes, and checks that a
// close and reopen gives all of them back.
TEST_F(Resources, ThousandResourcesSurviveCloseAndReopen) {
    const ResType types[5] = {FourCharCode("AAAA"), FourCharCode("STR#"), FourCharCode("XDLG"), FourCharCode("icn "),
                              FourCharCode("ZZZ9")};
    // None of these includes resChanged. Setting them clears that bit on a resource not yet
    // written, and the data must reach the file all the same.
    const int16_t attrChoices[4] = {0, resPurgeable, resLocked | resPreload, resProtected | resSysHeap};
    struct Expected {
        ResType type;
        int16_t id;
        Bytes data;
        std::string name;
        int16_t attributes;
    };
    std::vector<Expected> expected;
    // A fixed seed makes each run use the same sizes, bytes and attributes, so a failure can be
    // repeated.
    std::mt19937 rng(7);
    const int16_t ref = CreateAndOpen("many.RSR");
    for (int i = 0; i < 1000; ++i) {
        // i % 5 picks the type and i / 5 - 50 the id, so ids run from -50 to 149 within each type
        // and negative ids are covered. For i = 7 that is the third type with id -49. Sizes run
        // from 0 to 299, so empty resources can occur too.
        Expected e{types[i % 5], int16_t(i / 5 - 50), Bytes(rng() % 300), "", attrChoices[rng() % 4]};
        for (auto& b : e.data) b = uint8_t(rng());
        if (i % 3) e.name = "res " + std::to_string(i);
        Add(e.type, e.id, e.data, e.name);
        Handle h = GetResourceFromCurrentFile(e.type, e.id);
        EXPECT_EQ(GetResourceAttributes(h), resChanged);
        SetResourceAttributes(h, e.attributes);
        expected.push_back(e);
    }
    CloseResourceFile(ref);
    ASSERT_EQ(ResError(), noErr);
    // Closing must free the handles of the file's resources, including those that Add handed over.
    EXPECT_EQ(LiveHandleCount(), fBaseHandles);

    ASSERT_NE(Open(Path("many.RSR")), kNoResFile);
    EXPECT_EQ(CountTypesInCurrentFile(), 5);
    for (ResType t : types) EXPECT_EQ(CountResourcesInCurrentFile(t), 200);
    for (const Expected& e : expected) {
        Handle h = GetResourceFromCurrentFile(e.type, e.id);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(HandleBytes(h), e.data);
        EXPECT_EQ(NameOf(h), e.name);
        EXPECT_EQ(GetResourceAttributes(h), e.attributes);
        EXPECT_EQ(GetResourceSizeOnDisk(h), int32_t(e.data.size()));
        if (!e.name.empty()) {
            Bytes p = Pascal(e.name);
            EXPECT_EQ(GetNamedResourceFromCurrentFile(e.type, p.data()), h);
        }
    }
    // Indexed lookups follow the map's order.
    int16_t id = 0;
    // Indexes start at 1. The third type was added with ids -50, -49, -48 and so on, so index 3
    // gives -48. The null pointers show that a caller may leave out what it does not need.
    GetResourceInfo(GetIndexedResourceFromCurrentFile(types[2], 3), &id, nullptr, nullptr);
    EXPECT_EQ(id, -48);
}

TEST_F(Resources, ChainLookupsGoFromTheCurrentFileToOlderOnes) {
    const ResType kTest = FourCharCode("TEST");
    const int16_t older = CreateAndOpen("older.RSR");
    Add(kTest, 1, {1}, "First");
    Add(kTest, 2, {2});
    Add(FourCharCode("PICT"), 5, {5});
    Bytes list = {0, 0};  // host-order count, then the items
    // The count is stored low byte first because the handle holds host order; the swap to file
    // order is the resource layer's work.
    StoreLE16(list.data(), 2);
    for (const char* s : {"one", "two"}) {
        Bytes p = Pascal(s);
        list.insert(list.end(), p.begin(), p.end());
    }
    Add(FourCharCode("STR#"), 300, list);
    const int16_t newer = CreateAndOpen("newer.RSR");
    // Same type and id as a resource in the older file, and a name that differs only in case, so
    // lookups by id and by name must both prefer the newer file.
    Add(kTest, 1, {9}, "first");

    EXPECT_EQ(CurResFile(), newer);
    EXPECT_EQ(HandleBytes(GetResource(kTest, 1)), Bytes{9});
    EXPECT_EQ(HandleBytes(GetResource(kTest, 2)), Bytes{2});
    EXPECT_EQ(HomeResFile(GetResource(kTest, 2)), older);
    EXPECT_EQ(GetResourceFromCurrentFile(kTest, 2), 0u);
    EXPECT_EQ(ResError(), resNotFound);
    EXPECT_NE(GetPicture(5), 0u);
    Bytes name = Pascal("FIRST");  // names compare without regard to case
    EXPECT_EQ(HomeResFile(GetNamedResource(kTest, name.data())), newer);
    // A hidden resource still counts: TEST 1 is in both files and TEST 2 in the older one, which
    // makes three. Types, in contrast, are counted once however many files hold them.
    EXPECT_EQ(CountResourcesInAllFiles(kTest), 3);
    EXPECT_EQ(CountResourcesInCurrentFile(kTest), 1);
    EXPECT_EQ(CountTypesInAllFiles(), 3);  // TEST, PICT, STR#
    ResType type = 0;
    // Types are listed from the newest file on, without repeats: TEST from the newer file, then
    // PICT and STR# from the older one.
    GetIndexedTypeFromAllFiles(&type, 3);
    EXPECT_EQ(type, FourCharCode("STR#"));
    // The order is newer TEST 1, older TEST 1, older TEST 2, so index 3 holds the byte 2 and index
    // 4 is past the end.
    EXPECT_EQ(HandleBytes(GetIndexedResourceFromAllFiles(kTest, 3)), Bytes{2});
    EXPECT_EQ(GetIndexedResourceFromAllFiles(kTest, 4), 0u);

    uint8_t item[256];
    GetListString(item, 300, 2);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(item + 1), item[0]), "two");
    // Items count from 1, so 0 and 3 fall on either side of a list of two. Both must give an empty
    // string, not leave the earlier "two" in the buffer.
    for (int16_t index : {0, 3}) {
        GetListString(item, 300, index);
        EXPECT_EQ(item[0], 0);
    }
    GetListString(item, 301, 1);
    EXPECT_EQ(item[0], 0);
    EXPECT_EQ(ResError(), resNotFound);
    // A list whose count and lengths promise more than it holds.
    UseResFile(older);
    // The count says five, but only "x" is whole. The second item claims 200 characters with one
    // byte left, so it and the items after it must read as empty.
    Add(FourCharCode("STR#"), 302, {5, 0, 1, 'x', 200, 'y'});
    UseResFile(newer);
    for (int16_t index : {1, 2, 3}) {
        GetListString(item, 302, index);
        EXPECT_EQ(item[0], index == 1 ? 1 : 0);
    }

    // The older file current: the newer one is out of sight.
    UseResFile(older);
    EXPECT_EQ(HandleBytes(GetResource(kTest, 1)), Bytes{1});
    // An unknown reference is reported and leaves the current file as it was.
    UseResFile(12345);
    EXPECT_EQ(ResError(), resFNotFound);
    EXPECT_EQ(CurResFile(), older);

    UseResFile(newer);
    // Closing the current file makes the next older one current and frees the closed file's
    // handles. TEST 1 is then found in the older file, where it had been hidden.
    Handle fromNewer = GetResource(kTest, 1);
    CloseResourceFile(newer);
    EXPECT_EQ(CurResFile(), older);
    EXPECT_FALSE(IsValidHandle(fromNewer));
    EXPECT_EQ(HandleBytes(GetResource(kTest, 1)), Bytes{1});
}

TEST_F(Resources, LoadingOffAnswersEmptyHandlesThatLoadLater) {
    CreateAndOpen("lazy.RSR");
    Add(FourCharCode("DATA"), 1, Bytes(1000, 0xAB));
    Add(FourCharCode("DATA"), 2, {1, 2, 3});
    FlushResourceFile(CurResFile());
    ASSERT_EQ(ResError(), noErr);
    // The flush comes first so that the data is on disk; releasing then drops the loaded copies,
    // and the lookups below have to start from the file.
    for (int16_t id : {1, 2}) ReleaseResource(GetResource(FourCharCode("DATA"), id));

    SetResourceLoading(false);
    Handle h = GetResource(FourCharCode("DATA"), 1);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(IsEmptyHandle(h));
    // The size comes from the file, so it is known while the handle is still empty.
    EXPECT_EQ(GetResourceSizeOnDisk(h), 1000);
    LoadResourceData(h);
    EXPECT_EQ(ResError(), noErr);
    CompactMemory();
    EXPECT_EQ(HandleBytes(h), Bytes(1000, 0xAB));

    Handle second = GetResource(FourCharCode("DATA"), 2);
    EXPECT_TRUE(IsEmptyHandle(second));
    SetResourceLoading(true);
    EXPECT_EQ(GetResource(FourCharCode("DATA"), 2), second);  // the same handle, now filled
    EXPECT_EQ(HandleBytes(second), (Bytes{1, 2, 3}));

    // An allocation that fails leaves the resource as it was.
    ReleaseResource(second);
    {
        // The inner block ends the forced failure before the lookup after it, which has to succeed
        // with the same id.
        ScopedAllocationFailure fail(1);
        EXPECT_EQ(GetResource(FourCharCode("DATA"), 2), 0u);
        EXPECT_EQ(ResError(), memFullErr);
    }
    EXPECT_EQ(HandleBytes(GetResource(FourCharCode("DATA"), 2)), (Bytes{1, 2, 3}));
}

// The converter is passed as a plain function without a context pointer, so its log and its switch
// are static. They carry over between uses: clear the log and set the switch before relying on
// either.
struct ConverterLog {
    static inline std::vector<std::pair<int, ResType>> calls;
    static inline bool knows = true;
    // Reverses the first four bytes, as a converter of a one-long type would.
    static bool Convert(uint8_t fromOtherOrder, uint32_t type, uint32_t size, void* data) {
        calls.emplace_back(fromOtherOrder, type);
        if (!knows) return false;
        // Data shorter than four bytes is accepted unchanged, which keeps the swaps inside the
        // block. Reversing twice restores the bytes, so the same code serves both directions: 1,
        // 2, 3, 4 is stored as 4, 3, 2, 1 and comes back.
        if (size >= 4) {
            auto* b = static_cast<uint8_t*>(data);
            std::swap(b[0], b[3]);
            std::swap(b[1], b[2]);
        }
        return true;
    }
};

TEST_F(Resources, ConverterRunsForOtherTypesAndTheLayerConvertsStrings) {
    const int16_t ref = CreateAndOpen("conv.RSR");
    SetResourceFileConverter(ref, &ConverterLog::Convert);
    ConverterLog::calls.clear();
    ConverterLog::knows = true;
    Bytes list = {2, 0};  // host-order count 2
    for (const char* s : {"a", "b"}) {
        Bytes p = Pascal(s);
        list.insert(list.end(), p.begin(), p.end());
    }
    Add(FourCharCode("STR#"), 1, list);
    Add(FourCharCode("STR "), 1, Pascal("text"));
    Add(FourCharCode("LONG"), 1, {1, 2, 3, 4});
    FlushResourceFile(ref);
    ASSERT_EQ(ResError(), noErr);
    // Only the unknown type went to the converter, on a copy before writing.
    EXPECT_EQ(ConverterLog::calls, (std::vector<std::pair<int, ResType>>{{0, FourCharCode("LONG")}}));
    // The handle must keep host order after the flush; only the bytes in the file are swapped.
    EXPECT_EQ(HandleBytes(GetResource(FourCharCode("LONG"), 1)), (Bytes{1, 2, 3, 4}));
    const Bytes image = ReadFile(Path("conv.RSR"));
    // A stored resource is a four-byte big-endian length followed by its data, here length 4 and
    // the reversed bytes. The list below is searched for without its length: a big-endian count of
    // 2, then the two strings.
    const Bytes stored = {0, 0, 0, 4, 4, 3, 2, 1};
    const Bytes storedList = {0, 2, 1, 'a', 1, 'b'};
    EXPECT_NE(std::search(image.begin(), image.end(), stored.begin(), stored.end()), image.end());
    EXPECT_NE(std::search(image.begin(), image.end(), storedList.begin(), storedList.end()), image.end());
    CloseResourceFile(ref);

    ConverterLog::calls.clear();
    int16_t again = Open(Path("conv.RSR"));
    // Set before the first lookup, so the bytes pass through the converter as they load. The log
    // then shows 1 for the direction from the file, where writing gave 0.
    SetResourceFileConverter(again, &ConverterLog::Convert);
    EXPECT_EQ(HandleBytes(GetResource(FourCharCode("LONG"), 1)), (Bytes{1, 2, 3, 4}));
    EXPECT_EQ(HandleBytes(GetResource(FourCharCode("STR#"), 1)), list);
    EXPECT_EQ(HandleBytes(GetResource(FourCharCode("STR "), 1)), Pascal("text"));
    EXPECT_EQ(ConverterLog::calls, (std::vector<std::pair<int, ResType>>{{1, FourCharCode("LONG")}}));
    CloseResourceFile(again);

    // A converter that does not know the type, or none at all: stored bytes.
    ConverterLog::knows = false;
    again = Open(Path("conv.RSR"));
    SetResourceFileConverter(again, &ConverterLog::Convert);
    EXPECT_EQ(HandleBytes(GetResource(FourCharCode("LONG"), 1)), (Bytes{4, 3, 2, 1}));
    CloseResourceFile(again);
    again = Open(Path("conv.RSR"));
    EXPECT_EQ(HandleBytes(GetResource(FourCharCode("LONG"), 1)), (Bytes{4, 3, 2, 1}));
    ConverterLog::knows = true;
}

// A small valid file and where its map fields are, for targeted damage.
struct Sample {
    Bytes image;
    uint32_t dataOff, mapOff, dataLen, mapLen;
    // The three list positions are read from the image at each call, while the four offsets and
    // lengths are copies made once. The map holds the type list's offset at +24 and the name
    // list's at +26, both counted from the start of the map.
    uint32_t typeList() const { return mapOff + LoadBE16(&image[mapOff + 24]); }
    uint32_t nameList() const { return mapOff + LoadBE16(&image[mapOff + 26]); }
    // The type list is a two-byte count followed by eight-byte entries: type, number of references
    // less one, and the offset of its reference list, counted from the type list. For t = 1 the
    // offset is read at 2 + 8 + 6 = 16.
    uint32_t refList(int t) const { return typeList() + LoadBE16(&image[typeList() + 2 + 8 * t + 6]); }
};

TEST_F(Resources, DamagedFilesDoNotOpenAndNeverReadOutOfBounds) {
    // Two types, one of them with two named resources, give the cases below a second type entry
    // and a second reference to damage.
    const int16_t ref = CreateAndOpen("good.RSR");
    Add(FourCharCode("AAAA"), 1, {1, 2, 3}, "one");
    Add(FourCharCode("AAAA"), 2, {4, 5}, "two");
    Add(FourCharCode("BBBB"), 7, Bytes(40, 9), "seven");
    CloseResourceFile(ref);
    Sample s;
    s.image = ReadFile(Path("good.RSR"));
    s.dataOff = LoadBE32(&s.image[0]);
    s.mapOff = LoadBE32(&s.image[4]);
    s.dataLen = LoadBE32(&s.image[8]);
    s.mapLen = LoadBE32(&s.image[12]);

    struct Damage {
        const char* what;
        void (*apply)(Sample&);
    };
    // Each case spoils one thing in a copy of the good file. A reference takes 12 bytes: id at 0,
    // name offset at 2, attributes at 4 and a three-byte data offset at 5. So 0x7F at +5 gives an
    // offset of at least 0x7F0000, and writing 1 at +12 gives the second AAAA resource the first
    // one's id.
    const Damage cases[] = {
        {"map beyond the file", [](Sample& d) { StoreBE32(&d.image[4], d.mapOff + 1); }},
        {"data beyond the file", [](Sample& d) { StoreBE32(&d.image[8], uint32_t(d.image.size())); }},
        {"map too short", [](Sample& d) { StoreBE32(&d.image[12], 20); }},
        {"type list beyond the map", [](Sample& d) { StoreBE16(&d.image[d.mapOff + 24], uint16_t(d.mapLen)); }},
        {"name list beyond the map", [](Sample& d) { StoreBE16(&d.image[d.mapOff + 26], uint16_t(d.mapLen + 1)); }},
        {"too many types", [](Sample& d) { StoreBE16(&d.image[d.typeList()], 200); }},
        {"too many references", [](Sample& d) { StoreBE16(&d.image[d.typeList() + 2 + 4], 300); }},
        {"reference list beyond the map", [](Sample& d) { StoreBE16(&d.image[d.typeList() + 2 + 6], 0xFFF0); }},
        {"name beyond the name list", [](Sample& d) { StoreBE16(&d.image[d.refList(0) + 2], 0x7000); }},
        {"name running past the map", [](Sample& d) { d.image[d.nameList()] = 250; }},
        {"data offset beyond the data", [](Sample& d) { d.image[d.refList(0) + 5] = 0x7F; }},
        {"data length beyond the data", [](Sample& d) { StoreBE32(&d.image[d.dataOff], 1000); }},
        {"duplicate id", [](Sample& d) { StoreBE16(&d.image[d.refList(0) + 12], 1); }},
        {"duplicate type", [](Sample& d) { StoreBE32(&d.image[d.typeList() + 2 + 8], FourCharCode("AAAA")); }},
        {"truncated", [](Sample& d) { d.image.pop_back(); }},
        {"shorter than a header", [](Sample& d) { d.image.resize(10); }},
    };
    for (const Damage& c : cases) {
        Sample d = s;
        c.apply(d);
        WriteFile(Path("bad.RSR"), d.image);
        EXPECT_EQ(Open(Path("bad.RSR")), kNoResFile) << c.what;
        EXPECT_EQ(ResError(), mapReadErr) << c.what;
    }

    // Random damage: whatever opens must read without touching foreign memory.
    std::mt19937 rng(1234);
    // One round in five cuts the file to a random shorter length, possibly zero. The others flip
    // one to four bits, which may hit only resource data or cancel each other out, so a file that
    // still opens is a valid outcome.
    for (int round = 0; round < 1500; ++round) {
        Bytes image = s.image;
        if (round % 5 == 0) {
            image.resize(rng() % image.size());
        } else {
            for (int n = 1 + int(rng() % 4); n > 0; --n) image[rng() % image.size()] ^= uint8_t(1u << (rng() % 8));
        }
        WriteFile(Path("fuzz.RSR"), image);
        // Opened without the fixture's helper because the loop closes the file itself. That close
        // is needed in each round: opening a file that is still open answers the old reference,
        // and the new damage would go unread.
        const int16_t r = OpenResourceFile(Path("fuzz.RSR"));
        if (r == kNoResFile) {
            EXPECT_NE(ResError(), noErr);
            continue;
        }
        for (int16_t t = 1; t <= CountTypesInCurrentFile(); ++t) {
            ResType type = 0;
            GetIndexedTypeFromCurrentFile(&type, t);
            for (int16_t i = 1; i <= CountResourcesInCurrentFile(type); ++i) {
                Handle h = GetIndexedResourceFromCurrentFile(type, i);
                if (h) {
                    // A length damaged on disk must not produce a block larger than the whole
                    // file.
                    EXPECT_LE(GetHandleSize(h), int32_t(image.size()));
                }
                uint8_t name[256];
                GetResourceInfo(h, nullptr, nullptr, name);
            }
        }
        CloseResourceFile(r);
    }
    EXPECT_EQ(LiveHandleCount(), fBaseHandles);
}

TEST_F(Resources, UniqueIdsEndWhenEveryIdIsTaken) {
    const ResType kFull = FourCharCode("FULL");
    const int16_t ref = CreateAndOpen("full.RSR");
    const Bytes before = ReadFile(Path("full.RSR"));
    EXPECT_EQ(UniqueIDInCurrentFile(kFull), 128);
    // The counter is wider than an id: an int16_t could never exceed 32767, and the loop would not
    // end. Skipping 200 leaves one gap for the search to find once the ids above it are used up.
    for (int32_t id = 128; id <= 32767; ++id) {
        if (id == 200) continue;
        AddResourceToFile(NewHandle(0), kFull, int16_t(id), nullptr);
        ASSERT_EQ(ResError(), noErr);
    }
    EXPECT_EQ(UniqueIDInCurrentFile(kFull), 200);
    AddResourceToFile(NewHandle(0), kFull, 200, nullptr);
    // With 128 to 32767 all in use the answer is -1 and an error; the search does not go on to ids
    // below 128. Another type still starts at 128.
    EXPECT_EQ(UniqueIDInCurrentFile(kFull), -1);
    EXPECT_EQ(ResError(), addResFailed);
    EXPECT_EQ(UniqueIDInCurrentFile(FourCharCode("FREE")), 128);

    // An id in use is refused; so is a map the format cannot address, and the
    // file on disk stays as it was.
    Handle dup = NewHandle(0);
    // A refused handle stays with the caller, who has to dispose of it.
    AddResourceToFile(dup, kFull, 300, nullptr);
    EXPECT_EQ(ResError(), addResFailed);
    DisposeHandle(dup);
    // 32640 references of 12 bytes take 391680 bytes, far more than the map's 16-bit offsets can
    // reach, so the flush must fail before it touches the file.
    FlushResourceFile(ref);
    EXPECT_EQ(ResError(), addResFailed);
    EXPECT_EQ(ReadFile(Path("full.RSR")), before);
    CloseResourceFile(ref);
    EXPECT_EQ(LiveHandleCount(), fBaseHandles);

    // All files: an id used by an older file is not answered either.
    CreateAndOpen("a.RSR");
    Add(kFull, 128, {});
    CreateAndOpen("b.RSR");
    Add(kFull, 129, {});
    // The current file holds only 129, so 128 is free there. Across all files 128 is taken in the
    // older one and 129 in the newer one, which leaves 130.
    EXPECT_EQ(UniqueIDInCurrentFile(kFull), 128);
    EXPECT_EQ(UniqueIDInAllFiles(kFull), 130);
}

// Removes, resizes, renames, detaches and protects resources of one file, then checks the
// rewritten file's exact size, contents and permissions.
TEST_F(Resources, FlushWritesChangesCompactlyAndKeepsUnwrittenData) {
    const ResType kData = FourCharCode("DATA");
    const int16_t ref = CreateAndOpen("edit.RSR");
    Add(kData, 1, Bytes(5000, 1), "keep");
    Add(kData, 2, Bytes(3000, 2), "gone");
    Add(kData, 3, Bytes(10, 3), "change");
    Add(kData, 4, Bytes(20, 4));
    FlushResourceFile(ref);
    ASSERT_EQ(ResError(), noErr);
    for (int16_t id = 1; id <= 4; ++id) EXPECT_EQ(GetResourceAttributes(GetResource(kData, id)) & resChanged, 0);

    Handle gone = GetResource(kData, 2);
    RemoveResourceFromFile(gone);
    EXPECT_EQ(ResError(), noErr);
    EXPECT_TRUE(IsValidHandle(gone));  // the caller's now
    DisposeHandle(gone);

    Handle changed = GetResource(kData, 3);
    SetHandleSize(changed, 100);
    // The data pointer is fetched after the resize, so it belongs to the block of 100 bytes.
    std::memset(HandleData(changed), 7, 100);
    MarkResourceChanged(changed);
    Bytes renamed = Pascal("renamed");
    SetResourceInfo(changed, 30, renamed.data());
    EXPECT_EQ(ResError(), noErr);
    ReleaseResource(changed);  // changed and unwritten: the file keeps the bytes

    Handle detached = GetResource(kData, 4);
    // The bytes at the moment of detaching are what the file must store: 8 is written before
    // DetachResource and 9 after it, and the reopened file is expected to hold 8.
    std::memset(HandleData(detached), 8, 20);
    MarkResourceChanged(detached);
    DetachResource(detached);
    std::memset(HandleData(detached), 9, 20);  // the caller's block no longer feeds the file

    Handle protectedOne = GetResource(kData, 1);
    // resProtected makes the removal fail, so resource 1 is still among the three counted at the
    // end.
    SetResourceAttributes(protectedOne, resProtected);
    RemoveResourceFromFile(protectedOne);
    EXPECT_EQ(ResError(), rmvResFailed);

    WriteResourceData(GetResource(kData, 30));
    ASSERT_EQ(ResError(), noErr);
    // Written for real: a copy of the file already holds the change.
    std::filesystem::copy_file(Path("edit.RSR"), Path("copy.RSR"));
    // A separate path is needed, since opening edit.RSR again would answer the reference already
    // open and prove nothing about the disk. The lookup is limited to the current file so that the
    // original, still open behind the copy, cannot supply the answer.
    const int16_t copy = Open(Path("copy.RSR"));
    EXPECT_EQ(HandleBytes(GetResourceFromCurrentFile(kData, 30)), Bytes(100, 7));
    CloseResourceFile(copy);
    UseResFile(ref);
    CloseResourceFile(ref);
    ASSERT_EQ(ResError(), noErr);
    EXPECT_TRUE(IsValidHandle(detached));
    DisposeHandle(detached);
    EXPECT_EQ(LiveHandleCount(), fBaseHandles);

    // No holes: header, three data blocks, a map of one type and three references.
    const std::string names =
        "keep"
        "renamed";
    // Each data block has a four-byte length in front. The map is 28 bytes, a two-byte type count,
    // one eight-byte type entry, three references, and the names with a length byte each; resource
    // 4 has no name. That is 256 + 5132 + 87 = 5475 bytes.
    const size_t expectedSize = 256 + (4 + 5000) + (4 + 100) + (4 + 20) + 28 + 2 + 8 + 3 * 12 + 2 + names.size();
    EXPECT_EQ(ReadFile(Path("edit.RSR")).size(), expectedSize);
    ASSERT_NE(Open(Path("edit.RSR")), kNoResFile);
    EXPECT_EQ(CountResourcesInCurrentFile(kData), 3);
    EXPECT_EQ(GetResource(kData, 2), 0u);
    EXPECT_EQ(HandleBytes(GetResource(kData, 1)), Bytes(5000, 1));
    EXPECT_EQ(GetResourceAttributes(GetResource(kData, 1)), resProtected);
    EXPECT_EQ(NameOf(GetResource(kData, 30)), "renamed");
    EXPECT_EQ(HandleBytes(GetResource(kData, 30)), Bytes(100, 7));
    EXPECT_EQ(HandleBytes(GetResource(kData, 4)), Bytes(20, 8));
    struct stat st {};
    ASSERT_EQ(stat(Path("edit.RSR").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);  // the rewritten file keeps its permissions
}

TEST_F(Resources, FlushThroughASymbolicLinkRewritesTheFileItNames) {
    CreateResourceFile(Path("real.RSR"));
    ASSERT_EQ(symlink(Path("real.RSR").c_str(), Path("link.RSR").c_str()), 0);
    const int16_t ref = Open(Path("link.RSR"));
    ASSERT_NE(ref, kNoResFile);
    Add(FourCharCode("DATA"), 1, {1, 2, 3});
    CloseResourceFile(ref);
    ASSERT_EQ(ResError(), noErr);
    // A rewrite that put a new file under the link's own name would leave a plain file here and
    // the old contents in real.RSR.
    EXPECT_TRUE(std::filesystem::is_symlink(Path("link.RSR")));
    ASSERT_NE(Open(Path("real.RSR")), kNoResFile);
    EXPECT_EQ(HandleBytes(GetResource(FourCharCode("DATA"), 1)), (Bytes{1, 2, 3}));
    // No temporary file is left beside it.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(fDir), std::filesystem::directory_iterator()), 2);
}

// Makes a file unwritable even for a privileged user; false when it cannot.
bool MakeReadOnly(const std::string& path, bool on) {
    // Mode bits stop an ordinary user but not root, so root needs the file system's immutable flag
    // instead. Where that flag is not supported or not permitted the function answers false and
    // the test is skipped.
    if (geteuid() != 0) return chmod(path.c_str(), on ? 0400 : 0600) == 0;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    // Only the immutable bit changes; the file's other flags are written back as read. If reading
    // them failed, the write is left out, as it would clear them.
    flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
    ok = ok && ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    close(fd);
    return ok;
}

TEST_F(Resources, ReadOnlyFileReadsButRefusesChanges) {
    const int16_t ref = CreateAndOpen("ro.RSR");
    Add(FourCharCode("DATA"), 1, {1, 2});
    CloseResourceFile(ref);
    if (!MakeReadOnly(Path("ro.RSR"), true)) GTEST_SKIP() << "cannot make a file read-only here";
    const Bytes before = ReadFile(Path("ro.RSR"));
    const int16_t ro = Open(Path("ro.RSR"));
    ASSERT_NE(ro, kNoResFile);
    Handle h = GetResource(FourCharCode("DATA"), 1);
    EXPECT_EQ(HandleBytes(h), (Bytes{1, 2}));
    // Each kind of change is refused at once with wrPermErr, not later when the file is written.
    MarkResourceChanged(h);
    EXPECT_EQ(ResError(), wrPermErr);
    SetResourceAttributes(h, resLocked);
    EXPECT_EQ(ResError(), wrPermErr);
    RemoveResourceFromFile(h);
    EXPECT_EQ(ResError(), wrPermErr);
    Handle added = NewHandle(4);
    AddResourceToFile(added, FourCharCode("DATA"), 2, nullptr);
    EXPECT_EQ(ResError(), wrPermErr);
    // The refused add left the handle with the test.
    DisposeHandle(added);
    // With no change accepted there is nothing to write, so closing succeeds even though the file
    // cannot be written.
    CloseResourceFile(ro);
    EXPECT_EQ(ResError(), noErr);
    // While the immutable flag is set the file can be neither changed nor deleted, even by root,
    // so it has to be taken off again.
    MakeReadOnly(Path("ro.RSR"), false);
    EXPECT_EQ(ReadFile(Path("ro.RSR")), before);
}

}  // namespace
