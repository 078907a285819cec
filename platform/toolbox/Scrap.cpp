// The scrap and the text scrap, held as plain bytes so that no handle of the
// memory manager outlives a reset.
#include "platform/toolbox/Scrap.h"

#include "platform/toolbox/FileManager.h"

#include <cstring>
#include <map>
#include <vector>

namespace mac {

namespace {

struct ScrapState {
    std::map<uint32_t, std::vector<uint8_t>> data;
    std::vector<uint8_t> text;
    int16_t changeCount = 0;
};

ScrapState& TheScrap() {
    static ScrapState state;
    return state;
}

}  // namespace

int32_t GetScrapSize(uint32_t type) {
    const auto found = TheScrap().data.find(type);
    return found == TheScrap().data.end() ? noTypeErr : int32_t(found->second.size());
}

int32_t GetScrap(Handle destination, uint32_t type) {
    const auto found = TheScrap().data.find(type);
    if (found == TheScrap().data.end()) return noTypeErr;
    const std::vector<uint8_t>& bytes = found->second;
    if (!destination) return int32_t(bytes.size());
    SetHandleSize(destination, int32_t(bytes.size()));
    if (MemError() != noErr) return MemError();
    if (!bytes.empty()) std::memcpy(HandleData(destination), bytes.data(), bytes.size());
    return int32_t(bytes.size());
}

OSErr ZeroScrap() {
    TheScrap().data.clear();
    ++TheScrap().changeCount;
    return noErr;
}

OSErr PutScrap(int32_t length, uint32_t type, const void* data) {
    if (length < 0 || (length > 0 && !data)) return paramErr;
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    TheScrap().data[type].assign(bytes, bytes + length);
    return noErr;
}

int16_t ScrapChangeCount() { return TheScrap().changeCount; }

OSErr SetTextScrap(const void* text, int32_t length) {
    if (length < 0 || (length > 0 && !text)) return paramErr;
    const uint8_t* bytes = static_cast<const uint8_t*>(text);
    TheScrap().text.assign(bytes, bytes + length);
    return noErr;
}

int32_t TextScrapLength() { return int32_t(TheScrap().text.size()); }

OSErr TextScrapToScrap() {
    const std::vector<uint8_t>& text = TheScrap().text;
    return PutScrap(int32_t(text.size()), kScrapTextType, text.data());
}

void ResetScrap() { TheScrap() = ScrapState{}; }

}  // namespace mac
