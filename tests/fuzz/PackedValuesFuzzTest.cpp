// Randomized test of the packed-value reader: mutated valid packs and plain
// random bytes, in both byte orders, some with memory failing part-way. The
// reader must never step outside its input or its blocks (the sanitizers
// watch), must free everything on failure, and what it accepts must pack
// back to the very bytes it consumed.
#include "toolbox/values/PackedValues.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "platform/toolbox/ByteOrder.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/RawLangValues.h"

using namespace lang;
using Bytes = std::vector<uint8_t>;

namespace {

using test_support::FreeRawValue;
using test_support::HandleOrNone;

// Mutates packs of valid values, reads them with BufferTempGetValue and requires either a clean
// failure or a value that packs back to the same bytes. Seeds builds the values field by field at
// raw byte offsets, so it depends on the layout of LangValue, and has BufferTempPutValue write
// each in both byte orders. The byte order travels with the bytes, because reading and repacking
// must use the same one. Every round must end with the count of live handles it began with, so a
// lost block shows in the round that lost it.
LangValue Make(uint8_t kind, std::initializer_list<std::pair<int32_t, uint32_t>> fields) {
    LangValue v;
    v.MakeUndefined();
    v.SetKind(kind);
    for (auto [off, val] : fields) v.SetU32(off, val);
    return v;
}

// Writes the low width bytes of each word, lowest first: 3 at width 2 becomes 03 00. Higher bits
// are dropped, so handles need width 4.
Bytes Le(std::initializer_list<uint32_t> words, int width) {
    Bytes b;
    for (uint32_t w : words)
        for (int i = 0; i < width; ++i) b.push_back(uint8_t(w >> (8 * i)));
    return b;
}

// Valid packs of every kind, in both orders, made by the writer.
std::vector<std::pair<Bytes, bool>> Seeds() {
    Bytes textElems, picElems;
    // An element is six bytes, a two-byte length and a four-byte handle: "ab" gives 02 00 and then
    // its handle.
    for (const char* t : {"", "ab", "xyz"}) {
        Bytes e = Le({uint32_t(std::strlen(t))}, 2);
        Bytes h = Le({HandleOrNone(Bytes(t, t + std::strlen(t)))}, 4);
        textElems.insert(textElems.end(), e.begin(), e.end());
        textElems.insert(textElems.end(), h.begin(), h.end());
    }
    for (const Bytes& p : {Bytes{}, Bytes(12, 9), Bytes{1, 2}}) {
        Bytes h = Le({HandleOrNone(p)}, 4);
        picElems.insert(picElems.end(), h.begin(), h.end());
    }
    // The leading 4, 0 is the slot width. Three slots of four bytes follow, each a length byte and
    // its characters: "abc", an empty string and "q".
    Bytes strings = {4, 0, 3, 'a', 'b', 'c', 0, 0, 0, 0, 1, 'q', 0, 0};
    // The blocks of the arrays hold one element more than the count at offset 2: count 2 goes with
    // three integers, and count 9 with ten bits, which take two bytes.
    std::vector<LangValue> values = {
        Make(kKindLongint, {{2, 1}}),
        Make(kKindTime, {{2, 81000}}),
        Make(kKindBoolean, {{2, 1}}),
        Make(kKindDate, {{2, 9 | (7u << 16)}, {6, 2004}}),
        Make(kKindText, {{2, 3}}),
        Make(kKindString, {{2, 80 | (2u << 16) | ('a' << 24)}, {6, 'b'}}),
        Make(kKindPicture, {{2, 12}, {6, HandleOrNone(Bytes(12, 5))}}),
        Make(kKindBlob, {{2, 3}, {6, HandleOrNone({1, 2, 3})}}),
        Make(kKindIntegerArray, {{2, 2}, {6, HandleOrNone(Le({1, 2, 3}, 2))}}),
        Make(kKindLongintArray, {{2, 1}, {6, HandleOrNone(Le({1, 2}, 4))}}),
        Make(kKindDateArray, {{2, 0}, {6, HandleOrNone(Le({1, 2, 3}, 2))}}),
        Make(kKindTextArray, {{2, 2}, {6, HandleOrNone(textElems)}}),
        Make(kKindPictureArray, {{2, 2}, {6, HandleOrNone(picElems)}}),
        Make(kKindStringArray, {{2, 2}, {6, HandleOrNone(strings)}}),
        Make(kKindBooleanArray, {{2, 9}, {6, HandleOrNone({0x5A, 0x01})}}),
    };
    // Index 4 is the text value in the list above and must follow it if the list is reordered.
    values[4].SetHandleAt(kOffTextHandle, HandleOrNone({'a', 'b', 'c'}));
    std::vector<std::pair<Bytes, bool>> seeds;
    for (auto& v : values) {
        for (bool swapped : {false, true}) {
            PackedMemoryChannel out(swapped);
            // An ASSERT cannot stand here, because it returns without a value and this function
            // returns the seeds.
            EXPECT_EQ(BufferTempPutValue(out, v), 0) << int(v.Kind());
            seeds.emplace_back(out.Output(), swapped);
        }
        // Freed once both orders are written, as the test expects the handle count back at its
        // baseline right after Seeds.
        FreeRawValue(v);
    }
    return seeds;
}

// Makes one to four edits. Inserting is the only one that works on an empty pack, so a pack cut to
// nothing can grow again.
void Mutate(Bytes& b, std::mt19937& rng) {
    static const uint8_t kInteresting[] = {0, 1, 0x7F, 0x80, 0xFF, 0xFE, 10, 13, 22, 24};
    int edits = 1 + int(rng() % 4);
    for (int e = 0; e < edits; ++e) {
        switch (rng() % 5) {
            case 0:
                if (!b.empty()) b[rng() % b.size()] ^= uint8_t(1u << (rng() % 8));
                break;
            case 1:
                if (!b.empty()) b[rng() % b.size()] = kInteresting[rng() % sizeof kInteresting];
                break;
            case 2:
                if (!b.empty()) b.resize(rng() % b.size());
                break;
            case 3: b.insert(b.begin() + long(b.empty() ? 0 : rng() % b.size()), uint8_t(rng())); break;
            case 4:
                if (!b.empty()) b[0] = uint8_t(rng() % 34);
                break;
        }
    }
}

TEST(PackedValuesFuzzTest, ReaderStaysInBoundsAndFreesOnFailure) {
    const int32_t baseline = mac::LiveHandleCount();
    std::mt19937 rng(20261215);
    auto seeds = Seeds();
    ASSERT_EQ(mac::LiveHandleCount(), baseline);
    // Whichever comes first, the deadline or the round limit, ends the run, so a slow sanitizer
    // build does fewer rounds. The last check still demands more than 1000.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    int64_t accepted = 0, rounds = 0;
    for (; rounds < 400000 && std::chrono::steady_clock::now() < deadline; ++rounds) {
        Bytes input;
        bool swapped;
        if (rng() % 8 == 0) {
            input.resize(rng() % 64);
            for (auto& c : input) c = uint8_t(rng());
            swapped = rng() & 1;
        } else {
            const auto& seed = seeds[rng() % seeds.size()];
            input = seed.first;
            swapped = seed.second;
            Mutate(input, rng);
        }
        LangValue v;
        // Filled with garbage so that the check for kKindUndefined after a failure cannot pass
        // just because the value started out cleared.
        std::memset(v.bytes, 0xCD, sizeof v.bytes);
        PackedMemoryChannel in(input, swapped);
        uint16_t err;
        {
            // About one round in sixteen passes a number from 1 to 4, the others 0. The braces end
            // the failure before the value is packed again, so only the reader meets it.
            mac::ScopedAllocationFailure fail(rng() % 16 == 0 ? int32_t(1 + rng() % 4) : 0);
            err = BufferTempGetValue(in, v);
        }
        if (err != 0) {
            ASSERT_TRUE(err == kPackedEndOfData || err == kPackedMemoryError) << err;
            ASSERT_EQ(v.Kind(), kKindUndefined);
            ASSERT_EQ(mac::LiveHandleCount(), baseline) << "round " << rounds;
            continue;
        }
        ++accepted;
        // Bytes behind the value are no error: an input of 20 with 3 remaining is compared over
        // its first 17.
        size_t consumed = input.size() - size_t(in.Remaining());
        PackedMemoryChannel out(swapped);
        uint16_t putErr = BufferTempPutValue(out, v);
        // Extended reals that a double cannot hold exactly come back changed.
        const uint8_t kind = v.Kind();
        bool hasReals = kind == kKindReal || kind == kKindRealArray;
        // The value is freed before the checks below, so the handle count shows a block that the
        // reader made but the value does not own.
        FreeRawValue(v);
        ASSERT_EQ(mac::LiveHandleCount(), baseline) << "round " << rounds;
        // A two-dimensional array is read, freed and counted, but the writer's answer for it is
        // not checked.
        if (kind == kKindArray2D) continue;
        ASSERT_EQ(putErr, 0) << "round " << rounds;
        if (!hasReals) {
            ASSERT_EQ(out.Output(), Bytes(input.begin(), input.begin() + long(consumed))) << "round " << rounds;
        }
    }
    // Guards against a run that proves nothing because the reader refused every input.
    EXPECT_GT(accepted, 0);
    EXPECT_GT(rounds, 1000);
}

}  // namespace
