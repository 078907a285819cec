// Long randomized runs of opening damaged pseudo resource files: bits flipped,
// numbers of the header, directory and map overwritten, files cut short, the
// signature of the other byte order. Every open must answer an error or a
// file whose every resource, name and check stays inside what was read;
// a file that opened for writing must also take a change and write back.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/resources/PseudoResFile.h"
#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/FileManager.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/TempFolder.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kTEST = 0x54455354;  // 'TEST'
constexpr uint32_t kDATA = 0x44415441;  // 'DATA'

mac::FSSpec SpecFor(const std::string& path) {
    mac::FSSpec fsSpec;
    mac::GetToolboxSpecFromPath(path.c_str(), &fsSpec);
    return fsSpec;
}

Handle BytesHandle(size_t n, uint8_t seed) {
    Handle h = mac::NewHandle(int32_t(n));
    for (size_t i = 0; i < n; ++i) mac::HandleData(h)[i] = uint8_t(seed + i);
    return h;
}

// A small sound file: two types, names, a protected resource, one without data.
Bytes MakeSample(const std::string& path) {
    auto* f = new CPseudoResFile(SpecFor(path), false);
    EXPECT_TRUE(f->Create(0x51375137, 0x51374220));
    for (int16_t id = 1; id <= 6; ++id) f->AddResource(BytesHandle(size_t(id) * 37, uint8_t(id)), kTEST, id, 0);
    f->AddResource(BytesHandle(900, 9), kDATA, -3, 0);
    f->AddResource(0, kDATA, 4, 0);
    const uint8_t name[] = {4, 'n', 'a', 'm', 'e'};
    f->SetResName(kTEST, 2, name);
    f->SetResName(kDATA, -3, name);
    f->SetHandleState(f->Get1Resource(kTEST, 5, true), 7);
    f->CloseResFile(true);
    return ReadWholeBytes(path);
}

uint32_t LE32(const Bytes& b, size_t at) { return at + 4 <= b.size() ? mac::LoadLE32(b.data() + at) : 0; }

void DamageResFile(std::mt19937& rng, Bytes& b) {
    const uint32_t mapAt = LE32(b, 8), dirAt = LE32(b, 12);
    const uint32_t interesting[] = {0, 0xFFFFFFFF, 0x7FFFFFFF, 0x80000000, 0xFFFF, 0x7FFF, 64, 5696, 0x10000};
    int edits = 1 + int(rng() % 4);
    for (int k = 0; k < edits; ++k) {
        size_t at;
        switch (rng() % 5) {
            case 0: at = rng() % 40; break;           // header
            case 1: at = mapAt + rng() % 400; break;  // map
            case 2: at = dirAt + rng() % 8; break;    // directory
            case 3: at = rng() % b.size(); break;     // anywhere
            default: at = 4160 + rng() % 64; break;   // page 0
        }
        if (at + 4 > b.size()) continue;
        if (rng() % 2) {
            b[at] ^= uint8_t(1u << (rng() % 8));
        } else {
            uint32_t v = rng() % 3 ? interesting[rng() % 9] : uint32_t(rng());
            for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
        }
    }
    if (rng() % 10 == 0) std::reverse(b.begin(), b.begin() + 4);  // the other byte order's signature
    if (rng() % 8 == 0) b.resize(rng() % b.size());
}

// Touches everything an opened file offers.
void Exercise(CPseudoResFile* f) {
    for (int16_t t = 1; t <= f->CountTypes(); ++t) {
        uint32_t type = f->GetIndType(t);
        int16_t n = f->Count1Resources(type, true);
        for (int16_t i = 1; i <= n; ++i) {
            Handle h = f->Get1IndResource(type, i, true);
            int16_t id = 0;
            uint32_t resType = 0;
            if (h == 0 || !f->GetResInfo(h, &id, &resType)) continue;
            uint8_t name[32];
            f->GetResName(type, id, name);
            uint32_t stamp;
            Handle copy = f->GetResourceCopy(type, id, &stamp);
            if (copy != 0) mac::DisposeHandle(copy);
        }
    }
    const uint8_t name[] = {4, 'n', 'a', 'm', 'e'};
    f->GetIDByName(kTEST, name, true);
    f->VerifyFreeMap(nullptr, 0);
    Handle dups = f->FindDuplicateIds(nullptr, 0);
    if (dups != 0) mac::DisposeHandle(dups);
}

TEST(PseudoResFileFuzzTest, DamagedFilesOpenSoundlyOrNotAtAll) {
    const PseudoResHooks saved = GetPseudoResHooks();
    SetPseudoResHooks(PseudoResHooks{});
    TempFolder folder("pseudo-fuzz");
    ASSERT_TRUE(folder.Ok());
    const std::string samplePath = folder.Join("Sample.Q7B");
    const std::string path = folder.Join("Damaged.Q7B");
    const Bytes sample = MakeSample(samplePath);
    ASSERT_GT(sample.size(), 5696u);
    const int32_t handles = mac::LiveHandleCount();
    std::mt19937 rng(20261215);
    int opened = 0;
    for (int round = 0; round < 3000; ++round) {
        Bytes b = sample;
        DamageResFile(rng, b);
        WriteWholeFile(path, b);
        bool readOnly = round % 12 != 0;  // writing back waits for the disk: one round in twelve
        auto* f = new CPseudoResFile(SpecFor(path), readOnly);
        if (!f->Open(true)) {
            EXPECT_NE(PseudoResError, 0);
            delete f;
            continue;
        }
        ++opened;
        Exercise(f);
        if (readOnly) {
            f->CloseResFile(false);
            continue;
        }
        Handle added = BytesHandle(120, 1);
        if (!f->AddResource(added, kTEST, 1000, 0)) mac::DisposeHandle(added);
        // A removed resource's handle goes back to the caller.
        Handle removed = f->GetLoadedHandle(kTEST, 3);
        if (f->RemoveResource(kTEST, 3, true) && removed != 0) mac::DisposeHandle(removed);
        f->CloseResFile(true);
        auto* g = new CPseudoResFile(SpecFor(path), true);
        if (g->Open(true)) {
            Exercise(g);
            g->CloseResFile(false);
        } else {
            delete g;
        }
    }
    EXPECT_GT(opened, 100) << "damage also leaves files that open";
    EXPECT_EQ(mac::LiveHandleCount(), handles);
    SetPseudoResHooks(saved);
}

}  // namespace
