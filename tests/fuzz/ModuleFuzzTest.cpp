// Long randomized runs of the module readers: 'MODQ' and 'MAPQ' records with
// bits flipped, numbers overwritten, bytes cut off or added, and plain noise.
// Every record must be refused or give a module that writes and reads back
// the same; nothing may be read outside the data.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "engine/resources/ModuleManager.h"
#include "engine/resources/ResourceIdMaps.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/HandleBytes.h"

namespace {

using test_support::HandleBytes;
using test_support::MakeHandle;

using Bytes = std::vector<uint8_t>;

// Builds valid module and map records with the writers themselves, damages copies with a seeded
// generator and hands them to the readers. Starting from written records keeps much of the input
// close to valid, so damage can reach past the first checks. An accepted module goes on through
// ExpectStable, which saves it, reads it again and compares the object lists. The seeds are fixed,
// so a failing round comes back at the same place on the next run.
constexpr uint32_t kCCQ7 = 0x43435137;
constexpr uint32_t kFOQ7 = 0x464F5137;
constexpr uint32_t kPICT = 0x50494354;

Bytes ModuleSample(int16_t version) {
    Module m(0, 0);
    m.version = version;
    m.name.FromCString("Fuzzed", kCharSetAnsi);
    m.text3.FromCString("Text three", kCharSetAnsi);
    m.longText.FromCString("a longer text", kCharSetAnsi);
    // The states come out as 1, 2, 3, 0, 1, so the record holds each value from 0 to 3.
    for (int16_t id = 1; id <= 5; ++id) m.AddObject(kCCQ7, id, int16_t(id % 4));
    m.AddObject(kFOQ7, 9, 2);
    m.AddObject(kPICT, 3, 0);
    Handle h = mac::NewHandle(0);
    m.SaveToHandle(&h, 0);
    Bytes b = HandleBytes(h);
    mac::DisposeHandle(h);
    return b;
}

Bytes MapSample() {
    ResIDMapMgr maps;
    for (int16_t id = 1; id <= 6; ++id) maps.Add(kPICT, id, int16_t(id + 100));
    Handle h = mac::NewHandle(0);
    Module::WriteMapData(maps, h);
    Bytes b = HandleBytes(h);
    mac::DisposeHandle(h);
    return b;
}

// Makes one to four edits. The loop also stops once a cut has emptied b, since the modulo by
// b.size() would then divide by zero.
void DamageModule(std::mt19937& rng, Bytes& b) {
    const uint32_t interesting[] = {0, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFF, 0x7FFF, 1, 2, 0x10000};
    const int edits = 1 + int(rng() % 4);
    for (int k = 0; k < edits && !b.empty(); ++k) {
        const size_t at = rng() % b.size();
        switch (rng() % 4) {
            case 0: b[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 1: {
                const uint32_t v = interesting[rng() % (sizeof interesting / sizeof interesting[0])];
                // The value goes in low byte first and is clipped at the end of the data: two
                // bytes before the end, 0x10000 writes just its two low bytes, both zero.
                for (size_t i = 0; i < 4 && at + i < b.size(); ++i) b[at + i] = uint8_t(v >> (8 * i));
                break;
            }
            // at is below the size, so a cut removes at least one byte.
            case 2: b.resize(at); break;
            default: b.push_back(uint8_t(rng())); break;
        }
    }
}

// A module that was accepted writes a record that reads back to the same lists.
void ExpectStable(const Module& m) {
    Module& writable = const_cast<Module&>(m);
    Handle h = mac::NewHandle(0);
    writable.SaveToHandle(&h, 0);
    Module again(h, 0);
    // An accepted module with a version outside this range is still saved and read again, but its
    // lists are not compared.
    if (m.version >= kModuleVersionLowest && m.version <= kModuleVersionHighest) {
        EXPECT_FALSE(again.IsDamaged());
        for (int32_t i = 0; i < kModuleListCount; ++i) {
            const ObjetQ7List* a = m.GetList(i);
            const ObjetQ7List* b = again.GetList(i);
            // The counts must agree before the entries are compared, so that k, which counts from
            // 1, is in range for both lists.
            ASSERT_EQ(a->GetCount(), b->GetCount());
            for (int32_t k = 1; k <= a->GetCount(); ++k) {
                const ObjetQ7 x = a->GetAt(k), y = b->GetAt(k);
                EXPECT_EQ(x.id, y.id);
                EXPECT_EQ(x.state, y.state);
                // An entry in state kObjectStateNoKey is expected back with key 0, whatever key it
                // had in memory.
                EXPECT_EQ(x.state == kObjectStateNoKey ? 0u : x.key, y.key);
            }
        }
    }
    mac::DisposeHandle(h);
}

TEST(ModuleFuzz, DamagedModuleRecordsAreRefusedOrStable) {
    std::mt19937 rng(0x5137);
    const Bytes samples[] = {ModuleSample(0x301), ModuleSample(0x2FF), ModuleSample(0x300)};
    for (int round = 0; round < 6000; ++round) {
        Bytes b = samples[round % 3];
        // Rounds 9, 19, 29 and so on drop the sample for 0 to 199 bytes of noise, which includes
        // the empty record.
        if (round % 10 == 9) {
            b.resize(rng() % 200);
            for (uint8_t& byte : b) byte = uint8_t(rng());
        } else {
            DamageModule(rng, b);
        }
        Handle h = MakeHandle(b);
        Module m(h, 0);
        if (!m.IsDamaged()) ExpectStable(m);
        mac::DisposeHandle(h);
    }
}

TEST(ModuleFuzz, DamagedMapRecordsAreRefusedOrComplete) {
    std::mt19937 rng(0x4D41);
    const Bytes sample = MapSample();
    for (int round = 0; round < 6000; ++round) {
        Bytes b = sample;
        DamageModule(rng, b);
        Handle h = MakeHandle(b);
        ResIDMapList maps;
        const bool accepted = ReadResIDMapRecord(h, maps);
        // The bound takes 7 bytes ahead of the entries and 8 for each one: the six entries of the
        // sample need 55 bytes, so a record cut to 54 must not be accepted with all six.
        if (accepted) {
            // Accepted: every entry lay inside the data.
            EXPECT_LE(7 + 8 * size_t(maps.GetCount()), b.size());
        } else {
            EXPECT_EQ(maps.GetCount(), 0);
        }
        // With 0 in place of the module record, the map alone decides whether m counts as damaged.
        Module m(0, h);
        EXPECT_EQ(m.IsDamaged(), !accepted);  // a module with a damaged map is refused
        mac::DisposeHandle(h);
    }
}

}  // namespace
