// Randomized test of reading a variable stored in a BLOB: mutated valid
// stores and random bytes behind both tags, at random offsets. The reader
// must stay inside the BLOB, free all it made when it refuses, and report
// an end within the bytes. Built with Q7_LIBFUZZER the same check is a
// libFuzzer target.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <span>
#include <vector>

#include "language/commands/BlobCommands.h"
#include "language/values/LangValueOps.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/values/PackedValues.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One input: a 4-byte offset (modulo the size), then the BLOB's bytes.
void CheckVariableInBlob(const uint8_t* data, size_t size) {
    if (size < 4) return;
    uint32_t offset = 0;
    std::memcpy(&offset, data, 4);
    const std::span<const uint8_t> blob(data + 4, size - 4);
    const int32_t at = blob.empty() ? 0 : int32_t(offset % (blob.size() + 8)) - 4;
    lang::LangValue value;
    value.MakeUndefined();
    int32_t end = -1;
    const int32_t before = mac::LiveHandleCount();
    if (lang::ReadVariableFromBytes(blob, at, value, end)) {
        if (end < at + 5 || end > int32_t(blob.size())) __builtin_trap();
        lang::ClearValue(value);
    } else if (value.Kind() != lang::kKindUndefined) {
        __builtin_trap();
    }
    if (mac::LiveHandleCount() != before) __builtin_trap();
}

Bytes Stored(const lang::LangValue& v, bool swapped) {
    PackedMemoryChannel channel(swapped);
    const uint32_t tag = swapped ? __builtin_bswap32(lang::kVariableInBlobTag) : lang::kVariableInBlobTag;
    channel.PutBytes(&tag, 4);
    BufferTempPutValue(channel, v);
    return channel.Output();
}

}  // namespace

#ifdef Q7_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CheckVariableInBlob(data, size);
    return 0;
}
#endif

TEST(VariableInBlobFuzzTest, MutatedAndRandomStores) {
    std::mt19937 random(533);
    std::vector<Bytes> seeds;
    {
        lang::LangValue v = lang::UndefinedValue();
        lang::SetValueToLongint(v, 0x01020304);
        seeds.push_back(Stored(v, false));
        seeds.push_back(Stored(v, true));
        lang::SetValueToReal(v, 2.5);
        seeds.push_back(Stored(v, false));
        lang::LangValue text = lang::UndefinedValue();
        uint8_t pascal[6] = {5, 'h', 'e', 'l', 'l', 'o'};
        lang::SetValueToText(pascal, text);
        seeds.push_back(Stored(text, false));
        seeds.push_back(Stored(text, true));
        lang::ClearValue(text);
    }
    for (int round = 0; round < 200000; ++round) {
        Bytes input(4);
        const uint32_t offset = random();
        std::memcpy(input.data(), &offset, 4);
        if (round % 4 == 0) {
            const size_t n = random() % 64;
            input.push_back(0x52), input.push_back(0x56), input.push_back(0x4C), input.push_back(0x42);
            for (size_t i = 0; i < n; ++i) input.push_back(uint8_t(random()));
        } else {
            const Bytes& seed = seeds[random() % seeds.size()];
            // Mostly read from the start of the store, sometimes anywhere.
            if (round % 3 != 0) std::memset(input.data(), 0, 4), input[0] = 4;
            input.insert(input.end(), seed.begin(), seed.end());
            const int flips = 1 + int(random() % 4);
            for (int i = 0; i < flips; ++i) input[4 + random() % seed.size()] = uint8_t(random());
            if (random() % 3 == 0) input.resize(4 + random() % seed.size());
        }
        CheckVariableInBlob(input.data(), input.size());
    }
}
