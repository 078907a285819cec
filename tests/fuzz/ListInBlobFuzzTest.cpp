// Randomized test of reading stored lists: valid lists with sub-lists and
// long texts, damaged at random (bytes changed, cut short), read back as
// choice lists and BLOB lists read them. The reader must stay inside the
// bytes, answer an error with the list left empty and every item it made
// freed, or a list whose items it can count.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "forms/objects/HListOperations.h"
#include "language/commands/lists/ChoiceLists.h"
#include "platform/toolbox/Memory.h"
#include "toolbox/values/CBufferTemp.h"

namespace {

using Bytes = std::vector<uint8_t>;

HListRecord* SampleList(std::mt19937& random, int depth) {
    HListRecord* list = NewHList(255);
    const int count = 1 + int(random() % 5);
    for (int i = 0; i < count; ++i) {
        const std::string text(random() % 3 == 0 ? 40 + random() % 200 : random() % 20, char('a' + i));
        uint8_t pascal[256] = {uint8_t(text.size())};
        std::memcpy(pascal + 1, text.data(), text.size());
        const Handle item = HListNewItem(list, pascal, uint32_t(random()));
        HListAppendToTop(list, item);
        if (depth < 3 && random() % 3 == 0) HListAttachSubList(list, item, SampleList(random, depth + 1), true);
    }
    return list;
}

Bytes Written(HListRecord* list) {
    BufferTempRec writer{};
    BufferTempInit(&writer, 0, false);
    lists::WriteChoiceListHeader(&writer, list);
    lists::WriteChoiceListItems(&writer, list);
    const uint8_t* data = BufferTempLock(&writer);
    Bytes bytes(data, data + BufferTempGetLength(&writer));
    BufferTempDispose(&writer);
    return bytes;
}

void CheckStoredList(const Bytes& bytes) {
    const int32_t before = mac::LiveHandleCount();
    HListRecord* list = NewHList(255);
    const Handle block = mac::NewHandle(int32_t(std::max<size_t>(bytes.size(), 1)));
    if (!bytes.empty()) std::memcpy(mac::HandleData(block), bytes.data(), bytes.size());
    BufferTempRec reader{};
    BufferTempInitOnHandleWithLength(&reader, 0, block, int32_t(bytes.size()));
    uint16_t error = lists::ReadChoiceListHeader(&reader, list, true);
    if (error == 0) error = lists::ReadChoiceListItems(&reader, list);
    if (error != 0 && HListCountAllItems(list) != 0) __builtin_trap();
    if (BufferTempGetReadPos(&reader) > int32_t(bytes.size())) __builtin_trap();
    mac::DisposeHandle(block);
    DeleteHList(list);
    if (mac::LiveHandleCount() != before) __builtin_trap();
}

}  // namespace

TEST(ListInBlobFuzzTest, DamagedStoredLists) {
    std::mt19937 random(557);
    std::vector<Bytes> seeds;
    for (int i = 0; i < 8; ++i) {
        HListRecord* list = SampleList(random, 0);
        seeds.push_back(Written(list));
        DeleteHList(list);
    }
    for (int round = 0; round < 20000; ++round) {
        Bytes input = seeds[random() % seeds.size()];
        const int changes = 1 + int(random() % 4);
        for (int i = 0; i < changes; ++i) input[random() % input.size()] = uint8_t(random());
        if (random() % 3 == 0) input.resize(random() % input.size());
        CheckStoredList(input);
    }
}
