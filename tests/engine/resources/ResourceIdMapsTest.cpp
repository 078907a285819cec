// Resource-id maps: adding and finding entries, the 'MAPQ' record in both
// byte orders, damaged records refused, maps of modules and by module name.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/resources/ModuleManager.h"
#include "engine/resources/ResourceIdMaps.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/HandleBytes.h"

namespace {

using test_support::HandleBytes;
using test_support::MakeHandle;

using Bytes = std::vector<uint8_t>;

// Builds id maps in memory, writes them to a record, reads them back and looks ids up in them,
// directly or through modules. A record is a flag byte, a 2-byte version, a 4-byte count and 8
// bytes per entry: type, old id, new id. Lookups through a list or a module answer the id
// unchanged when nothing matches, while ResIDMapMgr::Find answers -1.
constexpr uint32_t kT = 0x50494354;  // 'PICT'
constexpr uint32_t kU = 0x4D454E51;  // 'MENQ'

std::vector<ResIDMap> Entries(const ResIDMapList* maps) {
    std::vector<ResIDMap> out;
    // The list counts from 1, and a null list gives an empty vector.
    for (int32_t i = 1; maps && i <= maps->GetCount(); ++i) out.push_back(maps->GetAt(i));
    return out;
}

TEST(ResIDMapMgr, AddKeepsOnlyRealMappingsAndTheFirstWins) {
    struct Case {
        int16_t from, to;
        bool added;
        int16_t stored;
    };
    // The new id is stored without its sign, but the check for a mapping onto itself comes first:
    // 4 to -4 is added and stored as 4, while 4 to 4 is dropped. The old id keeps its sign.
    const Case cases[] = {{4, 4, false, 0}, {4, -4, true, 4}, {4, -6, true, 6}, {5, 7, true, 7}, {-3, 2, true, 2}};
    for (const Case& c : cases) {
        ResIDMapMgr maps;
        maps.Add(kT, c.from, c.to);
        EXPECT_EQ(maps.GetMaps()->GetCount(), c.added ? 1 : 0) << c.from << "->" << c.to;
        EXPECT_EQ(maps.Find(kT, c.from), c.added ? c.stored : -1);
    }
    ResIDMapMgr maps;
    EXPECT_EQ(maps.Find(kT, 5), -1);  // empty
    maps.Add(kT, 5, 7);
    maps.Add(kT, 5, 9);
    maps.Add(kU, 5, 11);
    EXPECT_EQ(maps.Find(kT, 5), 7);
    EXPECT_EQ(maps.Find(kU, 5), 11);
    EXPECT_EQ(MapResIDThrough(maps.GetMaps(), kT, 5), 7);
    EXPECT_EQ(MapResIDThrough(maps.GetMaps(), kT, 6), 6);  // not listed: unchanged
    EXPECT_EQ(MapResIDThrough(nullptr, kT, 5), 5);         // no map
}

TEST(ResIDMapRecord, WrittenAndReadBackMapsTheSameIds) {
    ResIDMapMgr maps;
    maps.Add(kT, 5, 7);
    maps.Add(kU, -2, 300);
    // Starts empty; WriteMapData grows it to fit, here 7 bytes of header and two entries of 8.
    Handle h = mac::NewHandle(0);
    ASSERT_TRUE(Module::WriteMapData(maps, h));
    const Bytes b = HandleBytes(h);
    ASSERT_EQ(b.size(), 7u + 16u);
    // Flag 2 goes with numbers stored low byte first.
    EXPECT_EQ(b[0], 2);
    EXPECT_EQ(mac::LoadLE16(b.data() + 1), 0x301);
    EXPECT_EQ(b[3], 2);
    // The type lies as it does in memory: its characters reversed here.
    EXPECT_EQ(Bytes(b.begin() + 7, b.begin() + 11), (Bytes{'T', 'C', 'I', 'P'}));
    ResIDMapList back;
    ASSERT_TRUE(ReadResIDMapRecord(h, back));
    const std::vector<ResIDMap> entries = Entries(&back);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(MapResIDThrough(&back, kT, 5), 7);
    EXPECT_EQ(MapResIDThrough(&back, kU, -2), 300);
    mac::DisposeHandle(h);
    EXPECT_FALSE(Module::WriteMapData(maps, 0));
}

TEST(ResIDMapRecord, FlagOneSwapsTheIdsButNeverTheType) {
    // With flag 1 the version, count and ids lie high byte first, so 0x01, 0x02 reads as 0x102.
    // The type bytes stay in the same order as under flag 2.
    const Bytes big = {1, 0x03, 0x01, 0, 0, 0, 1, 'T', 'C', 'I', 'P', 0x00, 0x05, 0x01, 0x02};
    Handle h = MakeHandle(big);
    ResIDMapList maps;
    ASSERT_TRUE(ReadResIDMapRecord(h, maps));
    EXPECT_EQ(MapResIDThrough(&maps, kT, 5), 0x102);
    mac::DisposeHandle(h);
}

TEST(ResIDMapRecord, DamagedRecordsAreRefusedAndLeaveNoEntries) {
    ResIDMapMgr source;
    source.Add(kT, 1, 2);
    source.Add(kT, 3, 4);
    Handle h = mac::NewHandle(0);
    ASSERT_TRUE(Module::WriteMapData(source, h));
    const Bytes good = HandleBytes(h);
    mac::DisposeHandle(h);
    // Tries every length short of the full 23 bytes, so cuts fall in the header, between entries
    // and inside them.
    for (size_t n = 0; n < good.size(); ++n) {
        Handle cut = MakeHandle(Bytes(good.begin(), good.begin() + long(n)));
        ResIDMapList maps;
        EXPECT_FALSE(ReadResIDMapRecord(cut, maps)) << n;
        EXPECT_EQ(maps.GetCount(), 0);
        mac::DisposeHandle(cut);
    }
    // 3 is one more than the entries present. 0x20000000 entries of 8 bytes make 2^32, which wraps
    // to 0 in 32 bits, so a size check done in 32 bits would let it pass.
    for (uint32_t count : {3u, 0x7FFFFFFFu, 0x20000000u}) {
        Bytes bad = good;
        for (int i = 0; i < 4; ++i) bad[3 + size_t(i)] = uint8_t(count >> (8 * i));
        Handle hb = MakeHandle(bad);
        ResIDMapList maps;
        EXPECT_FALSE(ReadResIDMapRecord(hb, maps)) << count;
        EXPECT_EQ(maps.GetCount(), 0);
        mac::DisposeHandle(hb);
    }
    // A count of 0 or less is an empty map, not damage.
    Bytes negative = good;
    // Four 0xFF bytes make the count -1; the two entries still behind it are ignored.
    for (int i = 0; i < 4; ++i) negative[3 + size_t(i)] = 0xFF;
    Handle hn = MakeHandle(negative);
    ResIDMapList maps;
    EXPECT_TRUE(ReadResIDMapRecord(hn, maps));
    EXPECT_EQ(maps.GetCount(), 0);
    mac::DisposeHandle(hn);
}

TEST(ResIDMapRecord, ModulesMapThroughTheirOwnMapAndByName) {
    ResIDMapMgr source;
    source.Add(kT, 5, 7);
    source.Add(kU, 1, 8);
    Handle map = mac::NewHandle(0);
    ASSERT_TRUE(Module::WriteMapData(source, map));
    Module* mapped = new Module(0, map);
    ASSERT_FALSE(mapped->IsDamaged());
    mapped->name.FromCString("Mapped", kCharSetAnsi);
    EXPECT_EQ(mapped->MapResID(kT, 5), 7);
    // The entries of a type go even when their resources are not there.
    mapped->RemoveResIDMaps(kT);
    EXPECT_EQ(mapped->MapResID(kT, 5), 5);
    EXPECT_EQ(mapped->MapResID(kU, 1), 8);

    Module* plain = new Module(0, 0);
    plain->name.FromCString("Plain", kCharSetAnsi);
    EXPECT_EQ(plain->MapResID(kU, 1), 1);
    plain->RemoveResIDMaps(kU);  // no map: nothing

    ModuleMgr mgr;
    mgr.AddModule(plain);
    mgr.AddModule(mapped);
    // A Pascal string, its length byte first. The capitals still match the module named "Mapped",
    // so the name comparison ignores case.
    const uint8_t name[] = {6, 'M', 'A', 'P', 'P', 'E', 'D'};
    const uint8_t unknown[] = {4, 'N', 'o', 'n', 'e'};
    EXPECT_EQ(mgr.MapResIDByModuleName(name, kU, 1), 8);
    EXPECT_EQ(mgr.MapResIDByModuleName(unknown, kU, 1), 1);
    // Disposed of only after the last lookup through the module that was given it.
    mac::DisposeHandle(map);

    // A damaged map makes a module that the loader refuses.
    const Bytes bad = {2, 1, 3, 9, 0, 0, 0};
    Handle badMap = MakeHandle(bad);
    // A constructor has no result to return, so the damage has to be asked for afterwards.
    Module refused(0, badMap);
    EXPECT_TRUE(refused.IsDamaged());
    mac::DisposeHandle(badMap);
}

}  // namespace
