// Fuzz targets of the record image readers, in libFuzzer's form (bytes in, 0
// out), driven here by mutated valid images and random bytes. The unpacker
// and the byte-order conversion must never step outside the image (the
// sanitizers watch), never nest without bound, and an unpack must leave
// either a buffer that frees everything it holds or nothing at all.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "engine/records/RecordBuffers.h"
#include "engine/records/RecordImages.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/RecordImageBuilders.h"

using namespace record_test;

namespace {

// Feeds mutated record images to the unpacker and to the byte-order conversion, each behind a
// function of libFuzzer's form. RecordFuzzSeeds writes the valid images and RecordFuzzMutate
// spoils them; the tests loop over both until a round limit, a deadline or the first failure. The
// unpack target takes its field definitions from a global pointer, which its test must set first
// and which stays valid only as long as the test's own object. It also compares the live handles
// before and after, so anything left behind fails that round.
struct RecordFuzzDefinitions {
    // Must stay declared ahead of main: members are initialized in that order, and main's
    // definitions take this handle.
    Handle sub = MakeDefinitions({{FieldType::alpha, 0}, {FieldType::longInteger, 8}}, 12);
    Handle main = MakeDefinitions({{FieldType::alpha, 0},
                                   {FieldType::subtable, 2, sub},
                                   {FieldType::text, 0},
                                   {FieldType::real, 10},
                                   {FieldType::integer, 20},
                                   {FieldType::picture, 0}},
                                  22);
    ~RecordFuzzDefinitions() {
        mac::DisposeHandle(main);
        mac::DisposeHandle(sub);
    }
};

// Passed as a global because the libFuzzer form has no room for another argument.
// FuzzUnpackRecordImage uses it without a null check.
RecordFuzzDefinitions* gRecordFuzzDefinitions = nullptr;

// Byte 0 picks the definitions and the allocation that fails; the rest is
// the image.
int FuzzUnpackRecordImage(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const RecordFuzzDefinitions& defs = *gRecordFuzzDefinitions;
    const Handle chosen[] = {0, defs.main, defs.sub, kHeldTypes};
    // Bits 0 and 1 pick the definitions, bits 2 to 4 the failing allocation: 0x0D picks defs.main
    // and passes 3 to the failure below.
    const Handle definitions = chosen[data[0] & 3];
    // Counted before the image is made, so both the image and the buffer must be gone before the
    // comparison at the end.
    const int32_t live = mac::LiveHandleCount();
    // UnpackRecordImage is not handed the image, so UseImage has to come before it.
    const Handle image = UseImage(ImageBytes(data + 1, data + size));
    Handle buffer = 0;
    {
        mac::ScopedAllocationFailure failure((data[0] >> 2) & 7);
        // kHeldTypes is swapped for 0 here, so choices 0 and 3 unpack alike and differ only in the
        // calls that follow.
        UnpackRecordImage(definitions == kHeldTypes ? 0 : definitions, &buffer, 1, 1);
    }
    if (buffer != 0) {
        RecordBufferHeader h;
        std::memcpy(&h, mac::HandleData(buffer), sizeof h);
        // Goes past the fields on purpose: with six of them it asks for the numbers 0 to 7.
        for (int32_t f = 0; f <= h.fieldCount + 1; ++f) {
            FieldValue v;
            GetRecordFieldValue(definitions, buffer, f, &v);
            GetRecordFieldValue(kHeldTypes, buffer, f, &v);
        }
        IsRecordChanged(definitions, buffer);
    }
    DisposeRecord(definitions, buffer);
    mac::DisposeHandle(image);
    EXPECT_EQ(mac::LiveHandleCount(), live);
    return 0;
}

// The conversion works in place, hence the copy. Its result is the number of bytes left
// unconverted, which cannot exceed the size and is 0 for a whole image.
int FuzzSwapRecordImage(const uint8_t* data, size_t size) {
    ImageBytes copy(data, data + size);
    const int32_t left = SwapRecordImage(copy.data(), int32_t(copy.size()), false);
    EXPECT_LE(left, int32_t(size));
    return 0;
}

std::vector<ImageBytes> RecordFuzzSeeds(bool big) {
    std::vector<ImageBytes> seeds;
    ImageWriter sub(big);
    sub.Field(FieldType::alpha, 0, 0);
    sub.Field(FieldType::longInteger, 0, 8);
    ImageBytes subData(12, 0);
    PutAlpha(subData, 0, "sub");
    sub.Data(subData);
    ImageWriter w(big);
    w.Field(FieldType::alpha, 0, 0);
    w.Field(FieldType::subtable, 0, 2);
    w.Field(FieldType::text, 1, 0);
    w.Field(FieldType::real, 0, 10);
    w.Field(FieldType::integer, 0, 20);
    w.Field(FieldType::picture, 1, 0);
    // The offsets match the fields above: the real starts at 10 and the integer takes the last two
    // of the 22 bytes.
    ImageBytes d(22, 0);
    PutAlpha(d, 0, "name");
    PutReal(d, 10, 1.5);
    w.Data(d);
    w.Sub(sub.Bytes(0, 0));
    w.Sub(sub.Bytes(0, 0));
    w.EndSubList();
    // The two External calls follow the order of the fields they belong to, the text first and
    // then the picture.
    w.External("text");
    w.External("0123456789ab");
    seeds.push_back(w.Bytes(1, 1));
    // The second seed is the smallest image, with no fields and no data.
    ImageWriter empty(big);
    empty.Data({});
    seeds.push_back(empty.Bytes(0, 0));
    return seeds;
}

ImageBytes RecordFuzzMutate(const ImageBytes& seed, std::mt19937& rng) {
    ImageBytes b = seed;
    switch (rng() % 4) {
        case 0:
            for (int edits = 1 + int(rng() % 4); edits > 0 && !b.empty(); --edits) b[rng() % b.size()] = uint8_t(rng());
            break;
        case 1:
            if (!b.empty()) b.resize(rng() % b.size());
            break;
        case 2: {
            // Nest the seed in itself a few levels.
            for (int level = int(rng() % 24); level > 0; --level) {
                // Each pass wraps b as the single subrecord of a new image, up to 23 levels deep.
                // The wrapper is written with big as false even around a seed made with true, so
                // the swap test also meets images of mixed order.
                ImageWriter w(false);
                w.Field(FieldType::subtable, 0, 0);
                w.Data(ImageBytes(8, 0));
                w.Sub(b);
                w.EndSubList();
                b = w.Bytes(0, 1);
            }
            break;
        }
        default: {
            b.resize(rng() % 64);
            for (uint8_t& x : b) x = uint8_t(rng());
            break;
        }
    }
    return b;
}

TEST(RecordImageFuzzTest, UnpackStaysInBoundsAndLeavesNothingBehind) {
    ResetRecordStorage();
    RecordFuzzDefinitions defs;
    gRecordFuzzDefinitions = &defs;
    std::mt19937 rng(20261216);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    const std::vector<ImageBytes> seeds = RecordFuzzSeeds(false);
    for (int64_t round = 0; round < 200000 && std::chrono::steady_clock::now() < deadline; ++round) {
        ImageBytes input = RecordFuzzMutate(seeds[rng() % seeds.size()], rng);
        // The selector byte goes in after the mutation, so each choice of definitions and failure
        // stays equally likely whatever happened to the image.
        input.insert(input.begin(), uint8_t(rng()));
        FuzzUnpackRecordImage(input.data(), input.size());
        // The checks in the target do not stop the loop, so without this one fault could be
        // reported again in every later round.
        if (::testing::Test::HasFailure()) break;
    }
    gRecordFuzzDefinitions = nullptr;
    ResetRecordStorage();
}

TEST(RecordImageFuzzTest, SwapStaysInBounds) {
    std::mt19937 rng(1216);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    const std::vector<ImageBytes> seeds = RecordFuzzSeeds(true);
    for (int64_t round = 0; round < 300000 && std::chrono::steady_clock::now() < deadline; ++round) {
        const ImageBytes input = RecordFuzzMutate(seeds[rng() % seeds.size()], rng);
        FuzzSwapRecordImage(input.data(), input.size());
        if (::testing::Test::HasFailure()) break;
    }
    // The seeds themselves convert whole.
    for (const ImageBytes& seed : seeds) {
        // Untouched seeds must leave 0 bytes, which a conversion that gave up early on every image
        // would not manage.
        ImageBytes copy = seed;
        EXPECT_EQ(SwapRecordImage(copy.data(), int32_t(copy.size()), false), 0);
    }
}

}  // namespace
