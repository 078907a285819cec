// The 'VRES' in-memory resource file: the exact stored form, both byte
// orders, ids, the life of record blocks, and refusing damaged images.
#include "toolbox/resources/VMemResFile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "platform/toolbox/FourCharCode.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/HandleBytes.h"
#include "tests/support/ToolboxTexts.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/values/LangArrays.h"

namespace {

using test_support::HandleBytes;
using test_support::MacOf;
using test_support::MakeHandle;

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kTypeA = mac::FourCharCode("AAAA");
constexpr uint32_t kTypeZ = mac::FourCharCode("ZZZZ");
constexpr uint32_t kTypeHigh = 0x80000001u;  // sorts after 'ZZZZ' when unsigned
constexpr uint32_t kTypeSam = mac::FourCharCode("7SAM");
constexpr uint32_t kTypeOwn = mac::FourCharCode("TST1");
constexpr uint32_t kTypeRaw = mac::FourCharCode("RAW ");

// One record as the test wants it stored. Image() writes the fields as they stand, so the list may
// be unsorted or hold duplicates, which a reader has to cope with.
struct Rec {
    uint32_t type;
    int16_t id;
    std::string name;
    Bytes data;
};

// Appends the four bytes of v in the asked order whatever the host is: 0x01020304 gives 1, 2, 3, 4
// when big and 4, 3, 2, 1 when not.
void Put32(Bytes& b, uint32_t v, bool big) {
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(big ? v >> (24 - 8 * i) : v >> (8 * i)));
}
void Put16(Bytes& b, uint16_t v, bool big) {
    b.push_back(uint8_t(big ? v >> 8 : v));
    b.push_back(uint8_t(big ? v : v >> 8));
}

// An image as a writer of either byte order lays it out.
Bytes Image(const std::vector<Rec>& records, bool big, int64_t count = -1) {
    Bytes b;
    Put32(b, kMemResTag, big);
    Put32(b, kMemResVersion, big);
    // A negative count stands for the real number of records.
    Put32(b, count < 0 ? uint32_t(records.size()) : uint32_t(count), big);
    for (const Rec& r : records) {
        Put32(b, kMemResMarker, big);
        Put32(b, r.type, big);
        // The name field is 32 bytes wide: a length byte and up to 31 characters, zero filled. The
        // copy below does no checking, so a Rec name must not exceed 31 characters.
        uint8_t name[32] = {};
        name[0] = uint8_t(r.name.size());
        std::memcpy(name + 1, r.name.data(), r.name.size());
        b.insert(b.end(), name, name + 32);
        // The stored size is the true one, without padding: 5 bytes of data say 5 but take up 8.
        // Padding the whole image works per record because the 12-byte header and the 48-byte
        // record header are both multiples of four.
        Put32(b, uint32_t(r.data.size()), big);
        Put16(b, uint16_t(r.id), big);
        // Two zero bytes bring the record header to 48: marker 4, type 4, name 32, size 4, id 2,
        // filler 2.
        Put16(b, 0, big);
        b.insert(b.end(), r.data.begin(), r.data.end());
        while (b.size() % 4) b.push_back(0);
    }
    return b;
}

// Copies the data out while the block is locked, and gives an empty vector when Lock answers null.
// It does not release the handle, so a load taken by the caller's GetByID still counts afterwards.
Bytes DataOf(VMemResFile& f, ResHandle h) {
    const uint8_t* p = static_cast<const uint8_t*>(f.Lock(h));
    Bytes b = p ? Bytes(p, p + f.GetSize(h)) : Bytes();
    f.Unlock(h);
    return b;
}

// The (type, id) of each record of a host-order image, checking each marker.
std::vector<std::pair<uint32_t, int16_t>> RecordKeys(const Bytes& image) {
    std::vector<std::pair<uint32_t, int16_t>> keys;
    // Starts behind the tag, version and count.
    size_t pos = 12;
    while (pos + 48 <= image.size()) {
        // The marker is compared byte by byte in its little-endian form, so this helper suits
        // images the file has written, not a big-endian one from Image().
        EXPECT_EQ(Bytes(image.begin() + pos, image.begin() + pos + 4), (Bytes{0xA1, 0xA1, 0x8E, 0x8E}));
        uint32_t type, size;
        int16_t id;
        std::memcpy(&type, &image[pos + 4], 4);
        // The size sits at 40, after marker, type and the 32-byte name, and the id follows at 44.
        std::memcpy(&size, &image[pos + 40], 4);
        std::memcpy(&id, &image[pos + 44], 2);
        keys.emplace_back(type, id);
        // Steps over header and padded data: for a size of 5, (5 + 3) & ~3 is 8, so the next
        // record starts 56 bytes on.
        pos += 48 + ((size + 3) & ~3u);
    }
    // The walk must end exactly at the end of the image. Leftover bytes, or a last record that
    // claims more than there is, fail here.
    EXPECT_EQ(pos, image.size());
    return keys;
}

// Converter for the one type the tests define themselves. It answers false for other types, which
// leaves them to the file, and reverses each whole four-byte word of its own: 1, 2, 3, 4 becomes
// 4, 3, 2, 1. Bytes after the last whole word stay as they are.
bool SwapOwnType(uint8_t, uint32_t type, uint32_t size, void* data) {
    if (type != kTypeOwn) return false;
    uint8_t* p = static_cast<uint8_t*>(data);
    for (uint32_t i = 0; i + 4 <= size; i += 4) {
        std::swap(p[i], p[i + 3]);
        std::swap(p[i + 1], p[i + 2]);
    }
    return true;
}

// Checks each test for leaked handles by comparing the number of live ones before and after. A
// test must therefore dispose its store and whatever it detached, while blocks still loaded have
// to go with the VMemResFile, which is destroyed when its scope ends and so before TearDown.
class MemResFileTest : public ::testing::Test {
protected:
    void SetUp() override { fHandles = mac::LiveHandleCount(); }
    void TearDown() override { EXPECT_EQ(mac::LiveHandleCount(), fHandles); }
    int32_t fHandles = 0;
};

}  // namespace

TEST_F(MemResFileTest, EmptyFileIsTwelveBytes) {
    Handle store = mac::NewHandle(0);
    { VMemResFile f(store, true); }
    // The destructor wrote the header although nothing was added. The numbers are little-endian,
    // so the tag 'VRES' appears as 53 45 52 56, followed by the version and a count of zero.
    EXPECT_EQ(HandleBytes(store), (Bytes{0x53, 0x45, 0x52, 0x56, 0x30, 0x30, 0x31, 0x30, 0, 0, 0, 0}));
    mac::DisposeHandle(store);
}

TEST_F(MemResFileTest, RecordsAreWrittenSortedWithMarkersAndReadBack) {
    Handle store = mac::NewHandle(0);
    {
        VMemResFile f(store, true);
        VStr<63> longName("a name far longer than thirty-one characters");
        // Records go in out of order on purpose, with the highest type first and ids 9, -3, 0, so
        // that the order found in the image comes from the writer.
        EXPECT_EQ(f.AddData(kTypeHigh, 2, nullptr, "hi", 2), 2);
        EXPECT_EQ(f.AddData(kTypeZ, 5, &longName, "zzzzz", 5), 5);
        EXPECT_EQ(f.AddData(kTypeA, 9, nullptr, "nine", 4), 9);
        VStr<31> minus("Minus");
        // A negative id is stored as given. The exception is -1, which asks for a free id.
        EXPECT_EQ(f.AddData(kTypeA, -3, &minus, "m", 1), -3);
        EXPECT_EQ(f.AddData(kTypeA, 0, nullptr, nullptr, 3), 0);  // no data: zeros
        EXPECT_EQ(f.Update(), 0);
        EXPECT_FALSE(f.IsModified());
    }
    const Bytes image = HandleBytes(store);
    EXPECT_EQ(image[8], 5);
    // Types sort as unsigned numbers but ids as signed ones: -3 comes before 0, where an unsigned
    // comparison would see 65533 and put it last.
    EXPECT_EQ(RecordKeys(image), (std::vector<std::pair<uint32_t, int16_t>>{
                                     {kTypeA, -3}, {kTypeA, 0}, {kTypeA, 9}, {kTypeZ, 5}, {kTypeHigh, 2}}));

    {
        VMemResFile f(store, false);
        ASSERT_TRUE(f.IsOpen());
        EXPECT_FALSE(f.IsModified());
        EXPECT_EQ(f.Count(kTypeA), 3);
        // Positions count from 1 in sorted order, so 1 is id -3 and 3 is id 9. Positions 0 and 4
        // lie outside the three records and answer -1.
        EXPECT_EQ(f.GetIDAt(kTypeA, 1), -3);
        EXPECT_EQ(f.GetIDAt(kTypeA, 3), 9);
        EXPECT_EQ(f.GetIDAt(kTypeA, 0), -1);
        EXPECT_EQ(f.GetIDAt(kTypeA, 4), -1);
        EXPECT_EQ(f.GetSizeByID(kTypeZ, 5), 5u);
        VStr<255> name;
        f.GetNameByID(name, kTypeZ, 5);
        // The 32-byte name field has room for 31 characters, so the longer name comes back cut
        // after "thirty-o".
        EXPECT_EQ(MacOf(name), "a name far longer than thirty-o");
        // Names are matched without regard to case: the stored name is "Minus".
        EXPECT_EQ(f.GetIDByName(kTypeA, VStr<31>("MINUS")), -3);
        EXPECT_EQ(f.GetIDByCName(kTypeA, "minus"), -3);
        EXPECT_EQ(f.GetIDByName(kTypeA, VStr<31>("nobody")), -1);

        auto types = f.GetTypes();
        ASSERT_TRUE(types);
        ASSERT_EQ(types->GetCount(), 3);
        // The array holds signed longs, so a type with the top bit set has to be cast back before
        // it is compared.
        EXPECT_EQ(uint32_t(types->GetLong(1)), kTypeA);
        EXPECT_EQ(uint32_t(types->GetLong(3)), kTypeHigh);
        auto ids = f.GetIDs(kTypeA);
        ASSERT_TRUE(ids);
        EXPECT_EQ(ids->GetCount(), 3);
        EXPECT_EQ(ids->GetWord(2), 0);
        auto names = f.GetNames(kTypeA);
        ASSERT_TRUE(names);
        EXPECT_EQ(MacOf(*names->GetElementPointer(1)), "Minus");
        // A type without records gives a null pointer, not an empty array, so callers must test
        // the result before using it.
        EXPECT_EQ(f.GetIDs(kTypeRaw), nullptr);

        ResHandle h = f.GetByID(kTypeZ, 5, nullptr);
        ASSERT_NE(h, kNoResHandle);
        // Gives the memory layer a chance to move blocks between loading and reading. The handle
        // must still lead to the five bytes.
        mac::CompactMemory();
        EXPECT_EQ(DataOf(f, h), (Bytes{'z', 'z', 'z', 'z', 'z'}));
        EXPECT_EQ(f.GetID(h), 5);
        f.Release(h);
        // Text that is a number is taken as an id, so "9" finds the unnamed record 9, while
        // "minus" in the next check is found by its name.
        EXPECT_EQ(DataOf(f, f.GetByText(kTypeA, VStr<8>("9"), nullptr)), (Bytes{'n', 'i', 'n', 'e'}));
        EXPECT_EQ(DataOf(f, f.GetByText(kTypeA, VStr<8>("minus"), nullptr)), (Bytes{'m'}));
        // The second record of the type is id 0, the one added without data, and it reads back as
        // three zero bytes.
        EXPECT_EQ(DataOf(f, f.GetAt(kTypeA, 2, nullptr)), (Bytes{0, 0, 0}));
        EXPECT_EQ(f.GetAt(kTypeA, 4, nullptr), kNoResHandle);
        // f still holds three loaded records; they go with it.
    }
    // The store may go only after the file's scope has closed, since the file writes into it on
    // destruction.
    mac::DisposeHandle(store);
}

TEST_F(MemResFileTest, BigEndianImageIsConvertedAndWrittenBackLittleEndian) {
    // Four records cover the ways data can be converted: a type the file knows itself, two of the
    // test's own type, and one that nobody converts. The two 'TST1' records are also out of id
    // order.
    const Bytes big = Image({{kTypeSam, 1, "sam", {0, 1, 0, 2}},
                             {kTypeOwn, 2, "", {1, 2, 3, 4}},
                             {kTypeRaw, 3, "", {9, 8, 7}},
                             {kTypeOwn, 1, "", {0, 0, 0, 7}}},
                            true);
    EXPECT_EQ(Bytes(big.begin(), big.begin() + 4), (Bytes{0x56, 0x52, 0x45, 0x53}));
    Handle store = MakeHandle(big);
    {
        VMemResFile f(store, false);
        ASSERT_TRUE(f.IsOpen());
        EXPECT_TRUE(f.IsForeignOrder());
        // Size and name come from the record header and are already right for the host before any
        // data has been loaded.
        EXPECT_EQ(f.GetSizeByID(kTypeSam, 1), 4u);
        VStr<31> name;
        f.GetNameByID(name, kTypeSam, 1);
        EXPECT_EQ(MacOf(name), "sam");
        // Must be set before the first 'TST1' record is fetched, because loading a record converts
        // its data.
        f.SetConverter(SwapOwnType);
        // By the table for the system's types, by the file's converter first.
        ResHandle sam = f.GetByID(kTypeSam, 1, nullptr);
        // The data is two 16-bit words, so each pair of bytes is swapped: 0, 1, 0, 2 becomes 1, 0,
        // 2, 0.
        EXPECT_EQ(DataOf(f, sam), (Bytes{1, 0, 2, 0}));
        EXPECT_EQ(DataOf(f, f.GetByID(kTypeOwn, 2, nullptr)), (Bytes{4, 3, 2, 1}));
        // SwapOwnType declines this type and the bytes stay as stored.
        EXPECT_EQ(DataOf(f, f.GetByID(kTypeRaw, 3, nullptr)), (Bytes{9, 8, 7}));
        f.Release(sam);
        // ('TST1', 1) stays in the store and is converted on the way out.
    }
    // No record was changed through the interface, yet closing a file of foreign order rewrites
    // the store in host order.
    const Bytes little = HandleBytes(store);
    EXPECT_EQ(Bytes(little.begin(), little.begin() + 12),
              (Bytes{0x53, 0x45, 0x52, 0x56, 0x30, 0x30, 0x31, 0x30, 4, 0, 0, 0}));
    EXPECT_EQ(RecordKeys(little),
              (std::vector<std::pair<uint32_t, int16_t>>{{kTypeSam, 1}, {kTypeRaw, 3}, {kTypeOwn, 1}, {kTypeOwn, 2}}));
    {
        VMemResFile f(store, false);
        ASSERT_TRUE(f.IsOpen());
        EXPECT_FALSE(f.IsForeignOrder());
        EXPECT_FALSE(f.IsModified());
        // The second opening finds host order and must not swap again, or this would read 0, 1, 0,
        // 2.
        EXPECT_EQ(DataOf(f, f.GetByID(kTypeSam, 1, nullptr)), (Bytes{1, 0, 2, 0}));
        // This record was never loaded by the first file, so its converted bytes prove that
        // writing runs the converter as well. No converter is set here.
        EXPECT_EQ(DataOf(f, f.GetByID(kTypeOwn, 1, nullptr)), (Bytes{7, 0, 0, 0}));
    }
    mac::DisposeHandle(store);
}

TEST_F(MemResFileTest, ReadingLeavesTheStoreAloneUntilSomethingChanges) {
    // Unsorted, with a duplicate and a word that is not a marker.
    Bytes image = Image({{kTypeZ, 1, "", {1}}, {kTypeA, 2, "", {2}}, {kTypeA, 2, "", {3}}}, false);
    // The stray zero word goes right behind the 12-byte header, where the first marker would be.
    // It uses up one counted entry, hence the count of 4 for three records.
    image.insert(image.begin() + 12, {0, 0, 0, 0});
    image[8] = 4;
    Handle store = MakeHandle(image);
    {
        VMemResFile f(store, false);
        ASSERT_TRUE(f.IsOpen());
        EXPECT_FALSE(f.IsModified());
        // The second record with the same type and id is dropped on reading, and that alone does
        // not mark the file as modified.
        EXPECT_EQ(f.Count(kTypeA), 1);
        EXPECT_EQ(DataOf(f, f.GetByID(kTypeA, 2, nullptr)), (Bytes{2}));  // the first one
        EXPECT_EQ(f.Update(), 0);
    }
    // Neither Update nor the destructor touched the store: the order, the duplicate and the stray
    // word are all still there.
    EXPECT_EQ(HandleBytes(store), image);
    {
        VMemResFile f(store, false);
        f.SetName(kTypeZ, 1, VStr<8>("one"));
        EXPECT_TRUE(f.IsModified());
    }
    // Once a name has changed, the whole image is written afresh: sorted, without the duplicate
    // and without the stray word.
    EXPECT_EQ(RecordKeys(HandleBytes(store)), (std::vector<std::pair<uint32_t, int16_t>>{{kTypeA, 2}, {kTypeZ, 1}}));
    mac::DisposeHandle(store);
}

TEST_F(MemResFileTest, FreeIdsAreChosenAndExhaustionIsAnError) {
    Handle store = mac::NewHandle(0);
    {
        VMemResFile f(store, true);
        EXPECT_EQ(f.GetUniqueID(kTypeA), 1);
        // An id of -1 asks the file to choose, and it takes 1, the id GetUniqueID has just
        // offered.
        EXPECT_EQ(f.AddData(kTypeA, -1, nullptr, "x", 1), 1);
        EXPECT_EQ(f.AddData(kTypeA, 7, nullptr, "x", 1), 7);
        for (int i = 0; i < 20; ++i) {
            // Id 7 is in use, so each call must settle on another one. The test fixes the range 1
            // to 31999 but not which id is picked.
            const int16_t id = f.AddData(kTypeA, 7, nullptr, "y", 1);
            EXPECT_GE(id, 1);
            EXPECT_LE(id, 31999);
            EXPECT_NE(id, 7);
        }
        // One record with id 1, one with id 7 and the twenty added in the loop.
        EXPECT_EQ(f.Count(kTypeA), 22);
        ASSERT_TRUE(f.RemoveType(kTypeA));
        EXPECT_EQ(f.Count(kTypeA), 0);

        // Fills the whole range except 12345, so a search that merely tries some ids instead of
        // finding the last gap would fail.
        for (int32_t id = 1; id <= 31999; ++id)
            if (id != 12345) {
                ASSERT_EQ(f.AddData(kTypeZ, int16_t(id), nullptr, nullptr, 0), id);
            }
        EXPECT_EQ(f.GetUniqueID(kTypeZ), 12345);
        EXPECT_EQ(f.AddData(kTypeZ, 1, nullptr, nullptr, 0), 12345);
        // With the range full, GetUniqueID answers its error code, but AddData answers -1 and adds
        // nothing, as the count of 31999 shows.
        EXPECT_EQ(f.GetUniqueID(kTypeZ), kMemResErrNoFreeID);
        EXPECT_EQ(f.AddData(kTypeZ, -1, nullptr, nullptr, 0), -1);
        EXPECT_EQ(f.Count(kTypeZ), 31999);
        EXPECT_GE(f.GetUniqueID(kTypeA), 1);  // other types are unaffected
        f.RemoveType(kTypeZ);
    }
    {
        VMemResFile f(store, false);
        EXPECT_EQ(f.Count(kTypeZ), 0);
        EXPECT_EQ(f.Count(kTypeA), 0);
    }
    mac::DisposeHandle(store);
}

TEST_F(MemResFileTest, BlocksLiveWhileLoadedOrChanged) {
    Handle store = MakeHandle(Image({{kTypeA, 1, "", {1, 2, 3}}, {kTypeA, 2, "", {4}}}, false));
    {
        VMemResFile f(store, false);

        // Unchanged: the block goes with the last release and is read again.
        ResHandle a = f.GetByID(kTypeA, 1, nullptr);
        // A second get answers the same handle and counts as another load, so two releases are
        // needed before the block goes.
        EXPECT_EQ(f.GetByID(kTypeA, 1, nullptr), a);
        f.Release(a);
        // One load is left, so the handle is still known. After the next release GetID answers -1
        // for it.
        EXPECT_EQ(f.GetID(a), 1);
        f.Release(a);
        EXPECT_EQ(f.GetID(a), -1);
        f.Release(a);  // not loaded: nothing happens
        f.ReleaseByID(kTypeA, 1);

        // Changed: kept after the last release; Detach answers a copy.
        ResHandle b = f.GetByID(kTypeA, 1, nullptr);
        // Resizing marks the record as changed. From here the block holds the newest data, and the
        // size by id follows it (4) rather than the store (3).
        ASSERT_TRUE(f.SetSize(b, 4));
        static_cast<uint8_t*>(f.Lock(b))[3] = 9;
        f.Unlock(b);
        EXPECT_EQ(f.GetSizeByID(kTypeA, 1), 4u);
        f.Release(b);
        ResHandle again = f.GetByID(kTypeA, 1, nullptr);
        EXPECT_EQ(again, b);
        Handle copy = f.Detach(again);
        ASSERT_NE(copy, 0u);
        // The file still needs the changed block for its next write, so the caller gets a separate
        // handle and must dispose it.
        EXPECT_NE(copy, b);
        EXPECT_EQ(HandleBytes(copy), (Bytes{1, 2, 3, 9}));
        mac::DisposeHandle(copy);

        // Unchanged Detach hands over the block itself; the next get reads anew.
        ResHandle c = f.GetByID(kTypeA, 2, nullptr);
        Handle own = f.Detach(c);
        // Ownership passes to the caller here: the file no longer knows the handle, and the test
        // disposes it itself.
        EXPECT_EQ(own, c);
        EXPECT_EQ(f.GetID(c), -1);
        ResHandle fresh = f.GetByID(kTypeA, 2, nullptr);
        // The detached block is still alive at this point, so the new handle cannot happen to have
        // the same value. Disposing it earlier would make this check meaningless.
        EXPECT_NE(fresh, own);
        EXPECT_EQ(DataOf(f, fresh), (Bytes{4}));
        mac::DisposeHandle(own);
        f.Release(fresh);

        // Removing takes the loaded block along with the record, so there is no release
        // afterwards. A second removal finds nothing and answers false.
        EXPECT_TRUE(f.Remove(f.GetByID(kTypeA, 2, nullptr)));
        EXPECT_FALSE(f.RemoveByID(kTypeA, 2));
        EXPECT_EQ(f.Update(), 0);
    }
    {
        VMemResFile f(store, false);
        EXPECT_EQ(f.Count(kTypeA), 1);
        EXPECT_EQ(DataOf(f, f.GetByID(kTypeA, 1, nullptr)), (Bytes{1, 2, 3, 9}));
    }
    mac::DisposeHandle(store);
}

TEST_F(MemResFileTest, ReadOnlyViewAndNullStoreChangeNothing) {
    const Bytes image = Image({{kTypeA, 1, "one", {5}}}, false);
    // This form reads straight from the caller's bytes, so the image must outlive the view.
    VMemResFile view(image.data(), uint32_t(image.size()));
    ASSERT_TRUE(view.IsOpen());
    EXPECT_TRUE(view.IsReadOnly());
    EXPECT_EQ(view.AddData(kTypeA, 2, nullptr, "x", 1), -1);
    EXPECT_FALSE(view.RemoveByID(kTypeA, 1));
    EXPECT_FALSE(view.RemoveType(kTypeA));
    // SetName reports nothing. That it had no effect shows further down, where the record is still
    // found as "one".
    view.SetName(kTypeA, 1, VStr<8>("two"));
    ResHandle h = view.GetByID(kTypeA, 1, nullptr);
    EXPECT_EQ(DataOf(view, h), (Bytes{5}));
    EXPECT_FALSE(view.SetSize(h, 9));
    EXPECT_EQ(view.GetIDByCName(kTypeA, "one"), 1);
    // Updating a read-only view counts as success, while a file that never opened answers
    // kMemResErrNotOpen.
    EXPECT_EQ(view.Update(), 0);

    VMemResFile none(Handle(0), false);
    EXPECT_FALSE(none.IsOpen());
    EXPECT_EQ(none.Update(), kMemResErrNotOpen);
    EXPECT_EQ(none.AddData(kTypeA, 1, nullptr, "x", 1), -1);
    EXPECT_EQ(none.GetTypes(), nullptr);
    // Zero here, not the code for exhausted ids.
    EXPECT_EQ(none.GetUniqueID(kTypeA), 0);
}

TEST_F(MemResFileTest, DamagedImagesAreRefusedAndLeftAlone) {
    // The image is 120 bytes: header 0 to 11, first record header 12 to 59, its five data bytes
    // padded to 67, second record header 68 to 115, its one data byte padded to 119.
    const Bytes good = Image({{kTypeA, 1, "", {1, 2, 3, 4, 5}}, {kTypeZ, 2, "", {6}}}, false);
    // Gives a copy of the good image with the bytes at one offset replaced, leaving good itself
    // intact for the next case.
    auto with = [&good](size_t at, std::initializer_list<uint8_t> bytes) {
        Bytes b = good;
        std::copy(bytes.begin(), bytes.end(), b.begin() + std::ptrdiff_t(at));
        return b;
    };
    // The offsets follow from the layout of good. Dropping 56 bytes leaves 64, so four of the
    // first record's five data bytes remain; dropping 4 leaves the second header whole with no
    // data. In a record, the name length is at 8 and the size at 40. The size 0xFFFFFFF0 would
    // wrap a 32-bit sum when added to the record's offset.
    const struct {
        const char* what;
        Bytes image;
    } cases[] = {
        {"shorter than a header", Bytes(good.begin(), good.begin() + 11)},
        {"no tag", with(0, {'V', 'R', 'E', 'Z'})},
        {"count beyond the image", with(8, {3})},
        {"huge count", with(8, {0xFF, 0xFF, 0xFF, 0x7F})},
        {"cut inside a record header", Bytes(good.begin(), good.begin() + 40)},
        {"cut inside the data", Bytes(good.begin(), good.end() - 56)},
        {"data size past the end", with(12 + 40, {0xF0, 0xFF, 0xFF, 0xFF})},
        {"name longer than 31", with(12 + 8, {32})},
        {"last record cut", Bytes(good.begin(), good.end() - 4)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Handle store = MakeHandle(c.image);
        {
            VMemResFile f(store, false);
            EXPECT_FALSE(f.IsOpen());
            EXPECT_EQ(f.GetLoadError(), kMemResErrDamaged);
            EXPECT_EQ(f.Count(kTypeA), 0);
            EXPECT_EQ(f.GetByID(kTypeA, 1, nullptr), kNoResHandle);
            EXPECT_EQ(f.AddData(kTypeA, 3, nullptr, "x", 1), -1);
            EXPECT_EQ(f.Update(), kMemResErrNotOpen);
        }
        // Compared after the file is destroyed, so the destructor must not write over an image
        // that could not be read.
        EXPECT_EQ(HandleBytes(store), c.image);
        VMemResFile view(c.image.data(), uint32_t(c.image.size()));
        EXPECT_FALSE(view.IsOpen());
        mac::DisposeHandle(store);
    }
}

TEST_F(MemResFileTest, RandomlyCorruptedImagesNeverReadOutOfBounds) {
    // The fixed seed gives the same images on each run, so a failing round can be repeated.
    std::mt19937 random(20261215);
    std::vector<Rec> records;
    for (int16_t i = 0; i < 6; ++i)
        records.push_back({i % 2 ? kTypeSam : kTypeRaw, i, "r", Bytes(size_t(i * 3), uint8_t(i))});
    for (bool big : {false, true}) {
        const Bytes good = Image(records, big);
        for (int round = 0; round < 400; ++round) {
            Bytes image = good;
            const int flips = 1 + int(random() % 4);
            // A new byte may equal the old one and positions may coincide, so some rounds leave
            // the image undamaged. That is why both outcomes of opening are accepted below.
            for (int k = 0; k < flips; ++k) image[random() % image.size()] = uint8_t(random());
            if (random() % 4 == 0) image.resize(random() % image.size());
            Handle store = MakeHandle(image);
            bool rewritten = false;
            {
                VMemResFile f(store, false);
                if (f.IsOpen()) {
                    // Asked right after opening, before anything else runs. A big-endian image
                    // that opens is rewritten on closing, so it has to count as modified here for
                    // the comparison at the end to be skipped.
                    rewritten = f.IsModified();
                    auto types = f.GetTypes();
                    // GetTypes can answer null when damage has left no records.
                    for (int32_t t = 1; types && t <= types->GetCount(); ++t) {
                        const uint32_t type = uint32_t(types->GetLong(t));
                        for (int16_t i = 1; i <= f.Count(type); ++i) {
                            ResHandle h = f.GetAt(type, i, nullptr);
                            ASSERT_NE(h, kNoResHandle);
                            // The sizes must agree even for data that was converted on loading,
                            // such as the 'SAM' records of 3, 9 and 15 bytes, which are not whole
                            // words. The handles are left to go with f.
                            EXPECT_EQ(DataOf(f, h).size(), f.GetSizeByID(type, f.GetID(h)));
                        }
                    }
                } else {
                    EXPECT_EQ(f.GetLoadError(), kMemResErrDamaged);
                }
            }
            if (!rewritten) {
                EXPECT_EQ(HandleBytes(store), image);
            }
            mac::DisposeHandle(store);
        }
    }
}

TEST_F(MemResFileTest, WritingWithoutMemoryLeavesTheStoreAsItWas) {
    const Bytes image = Image({{kTypeA, 1, "", {1}}}, false);
    // Fails the first and then the second allocation made while writing, so the store is checked
    // at both points.
    for (int32_t failing : {1, 2}) {
        SCOPED_TRACE(failing);
        Handle store = MakeHandle(image);
        {
            VMemResFile f(store, false);
            ASSERT_EQ(f.AddData(kTypeA, 2, nullptr, "more data", 9), 2);
            {
                // The inner scope ends the shortage before the second Update, which is expected to
                // succeed.
                mac::ScopedAllocationFailure fail(failing);
                EXPECT_EQ(f.Update(), kMemResErrMemory);
            }
            EXPECT_EQ(HandleBytes(store), image);
            // A failed write keeps the file marked as modified. Otherwise the retry would take it
            // as written and lose the new record.
            EXPECT_TRUE(f.IsModified());
            EXPECT_EQ(f.Update(), 0);
            EXPECT_EQ(RecordKeys(HandleBytes(store)).size(), 2u);
        }
        mac::DisposeHandle(store);
    }
    Handle store = mac::NewHandle(0);
    {
        VMemResFile f(store, true);
        // Declared after f and so destroyed first: the shortage is over by the time the file's
        // destructor writes.
        mac::ScopedAllocationFailure fail(1);
        EXPECT_EQ(f.AddData(kTypeA, 1, nullptr, "x", 1), -1);
        // The failed add must leave no half-made record behind.
        EXPECT_EQ(f.Count(kTypeA), 0);
    }
    mac::DisposeHandle(store);
}

TEST_F(MemResFileTest, StringListsFollowChanges) {
    Handle store = mac::NewHandle(0);
    {
        VMemResFile f(store, true);
        // A list of one string as held in memory: the count 1 in little-endian order, then a
        // length byte of 3 and the characters.
        const uint8_t first[] = {1, 0, 3, 'a', 'b', 'c'};
        const uint8_t second[] = {1, 0, 3, 'x', 'y', 'z'};
        ASSERT_EQ(f.AddData(kResTypeStringList, 7, nullptr, first, sizeof first), 7);
        VStr<255> out;
        f.GetIndString(out, 7, 1);
        EXPECT_EQ(MacOf(out), "abc");
        // The list is replaced under the same id right after it was read. A file still using what
        // it kept from the first read would answer "abc" again.
        ASSERT_TRUE(f.RemoveByID(kResTypeStringList, 7));
        ASSERT_EQ(f.AddData(kResTypeStringList, 7, nullptr, second, sizeof second), 7);
        f.GetIndString(out, 7, 1);
        EXPECT_EQ(MacOf(out), "xyz");
    }
    mac::DisposeHandle(store);
}
