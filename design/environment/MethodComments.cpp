// Comments and resource listeners (see MethodComments.h).
#include "design/environment/MethodComments.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "engine/resources/PseudoResManager.h"
#include "platform/toolbox/Memory.h"

namespace design {

namespace {

constexpr uint32_t kStyledCommentHead = 0x4845434F;  // 'HECO'
constexpr uint32_t kStyledCommentMark = 128;
constexpr uint16_t kPlainCommentKind = 1;
constexpr size_t kPlainCommentHeader = 8;

std::vector<std::pair<uint32_t, ResourceListener>>& Listeners() {
    static std::vector<std::pair<uint32_t, ResourceListener>> listeners;
    return listeners;
}

uint32_t Long(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace

bool CommentTextOfBytes(const uint8_t* bytes, size_t size, std::string* text) {
    text->clear();
    if (bytes == nullptr || size <= 4) return false;
    size_t at = 0;
    uint32_t count = 0;
    if (size >= 12 && Long(bytes) == kStyledCommentHead && Long(bytes + 4) == kStyledCommentMark) {
        // Head, mark, the style block (its length first), then the characters.
        const uint32_t styles = Long(bytes + 8);
        if (styles > size - 12 || size - 12 - styles < 4) return false;
        at = 12 + size_t(styles);
        count = Long(bytes + at);
        at += 4;
    } else {
        uint16_t kind = 0;
        std::memcpy(&kind, bytes + 2, 2);
        if (kind != kPlainCommentKind || size < kPlainCommentHeader) return false;
        count = Long(bytes + 4);
        at = kPlainCommentHeader;
    }
    const size_t n = std::min({size_t(count), size - at, kMostCommentCharacters});
    text->assign(reinterpret_cast<const char*>(bytes + at), n);
    return !text->empty();
}

bool LoadCommentText(uint32_t type, int16_t id, std::string* text) {
    text->clear();
    const Handle h = PseudoGetResource(type, id, true);
    if (h == 0) return false;
    const int8_t saved = mac::HGetState(h);
    mac::HLock(h);
    const int32_t size = mac::GetHandleSize(h);
    const bool found = CommentTextOfBytes(mac::HandleData(h), size_t(std::max(size, 0)), text);
    mac::HSetState(h, saved);
    return found;
}

void RegisterResourceListener(uint32_t type, ResourceListener listener) {
    if (!listener) return;
    auto& list = Listeners();
    if (std::find(list.begin(), list.end(), std::make_pair(type, listener)) == list.end()) list.emplace_back(type, listener);
}

void NotifyResourceListeners(uint32_t type, int16_t id, int16_t changeKind) {
    // A copy: a listener may register another.
    const auto list = Listeners();
    for (const auto& [t, listener] : list)
        if (t == type) listener(type, id, changeKind);
}

void ForgetResourceListeners() { Listeners().clear(); }

}  // namespace design
