// Method resources read into line lists, kept by method id.
#include "design/environment/MethodTokens.h"

#include <cstring>
#include <map>

#include "engine/resources/PseudoResManager.h"
#include "language/tokens/TokenizedCode.h"
#include "language/values/CommandLookups.h"

namespace design {

namespace {

struct Kept {
    Handle lines = 0;
    int16_t count = 0;
};

std::map<int16_t, Kept>& Cache() {
    static std::map<int16_t, Kept> cache;
    return cache;
}

// The structure file the kept lists were read from (its identity, 0 for
// none): ids are only unique within one structure.
uint32_t& KeptFrom() {
    static uint32_t identity = 0;
    return identity;
}

void DisposeLines(Handle lines, int32_t count) {
    if (lines == 0) return;
    const int32_t n = std::min<int32_t>(count, mac::GetHandleSize(lines) / 4);
    for (int32_t i = 0; i < n; ++i) {
        uint32_t h;
        std::memcpy(&h, mac::HandleData(lines) + i * 4, 4);
        if (h) mac::DisposeHandle(Handle(h));
    }
    mac::DisposeHandle(lines);
}

int16_t Word(std::span<const uint8_t> data, size_t at) {
    int16_t w;
    std::memcpy(&w, data.data() + at, 2);
    return w;
}

int16_t MethodId(int16_t methodNumber) {
    const lang::MethodSource& source = lang::GetMethodSource();
    if (!source.methodList || !source.methodCount) return 0;
    const Handle list = source.methodList();
    if (list == 0 || methodNumber < 1 || methodNumber > source.methodCount()) return 0;
    const int32_t at = (methodNumber - 1) * lang::kMethodEntrySize + lang::kMethodOffId;
    if (at + 2 > mac::GetHandleSize(list)) return 0;
    int16_t id;
    std::memcpy(&id, mac::HandleData(list) + at, 2);
    return id;
}

}  // namespace

Handle MethodLinesFromResource(std::span<const uint8_t> data, int16_t* lineCount) {
    *lineCount = 0;
    if (data.size() < size_t(kMethodHeaderSize)) return 0;
    int32_t count = Word(data, kMethodOffLineCount);
    if (count < 0) count = -count;
    if (count == 0) return 0;
    const Handle lines = mac::NewHandleClear(count * 4);
    if (lines == 0) return 0;
    size_t at = kMethodHeaderSize;
    for (int32_t i = 0; i < count; ++i) {
        if (at + 2 + kLineHeaderSize > data.size()) {
            DisposeLines(lines, i);
            return 0;
        }
        const int32_t length = uint16_t(Word(data, at));
        const int32_t used = Word(data, at + 2 + 2);
        if (length < kLineHeaderSize || used < 0 || at + 2 + size_t(length) > data.size() ||
            kLineHeaderSize + used > length) {
            DisposeLines(lines, i);
            return 0;
        }
        const Handle code = mac::NewHandleClear(kLineHeaderSize + used + lang::kCodeTrailerSize);
        if (code == 0) {
            DisposeLines(lines, i);
            return 0;
        }
        std::memcpy(mac::HandleData(code), data.data() + at + 2, size_t(kLineHeaderSize + used));
        mac::HandleData(code)[lang::kCodeOffCapacity] = 0;
        mac::HandleData(code)[lang::kCodeOffCapacity + 1] = 0;
        const uint32_t id = uint32_t(code);
        std::memcpy(mac::HandleData(lines) + i * 4, &id, 4);
        at += 2 + size_t(length);
    }
    *lineCount = int16_t(-count);
    return lines;
}

std::vector<uint8_t> MethodResourceFromLines(std::span<const Handle> lines) {
    // Sized once: every line's length is known before a byte is copied.
    size_t total = kMethodHeaderSize;
    for (const Handle code : lines) total += 2 + size_t(kLineHeaderSize + lang::CodeUsedBytes(code));
    std::vector<uint8_t> out(total, 0);
    const int16_t count = int16_t(lines.size());
    std::memcpy(out.data() + kMethodOffLineCount, &count, 2);
    size_t at = kMethodHeaderSize;
    for (const Handle code : lines) {
        const int32_t used = lang::CodeUsedBytes(code);
        const uint16_t length = uint16_t(kLineHeaderSize + used);
        std::memcpy(out.data() + at, &length, 2);
        std::memcpy(out.data() + at + 2, mac::HandleData(code), size_t(kLineHeaderSize + used));
        out[at + 2] = out[at + 3] = 0;
        at += 2 + length;
    }
    return out;
}

Handle LoadMethodTokens(int16_t methodNumber, int16_t* lineCount) {
    return LoadMethodTokensById(MethodId(methodNumber), lineCount);
}

Handle LoadMethodTokensById(int16_t id, int16_t* lineCount) {
    *lineCount = 0;
    if (id == 0) return 0;
    if (const uint32_t structure = PseudoFileIdentity(StructureFile()); structure != KeptFrom()) {
        DropMethodTokens();
        KeptFrom() = structure;
    }
    if (auto it = Cache().find(id); it != Cache().end()) {
        *lineCount = it->second.count;
        return it->second.lines;
    }
    const Handle resource = PseudoGetResource(kMethodResourceType, id, false);
    if (resource == 0) return 0;
    const int32_t size = mac::GetHandleSize(resource);
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (size > 0) std::memcpy(bytes.data(), mac::HandleData(resource), bytes.size());
    int16_t count = 0;
    const Handle lines = MethodLinesFromResource(bytes, &count);
    if (lines == 0) return 0;
    Cache()[id] = Kept{lines, count};
    *lineCount = count;
    return lines;
}

int16_t SaveMethodTokens(int16_t resourceId, std::span<const Handle> lines, int16_t lineCount) {
    std::vector<uint8_t> bytes = MethodResourceFromLines(lines);
    std::memcpy(bytes.data() + kMethodOffLineCount, &lineCount, 2);
    if (auto it = Cache().find(resourceId); it != Cache().end()) {
        DisposeLines(it->second.lines, it->second.count < 0 ? -it->second.count : it->second.count);
        Cache().erase(it);
    }
    PseudoResError = 0;
    const int32_t size = int32_t(bytes.size());
    if (const Handle h = PseudoGet1Resource(kMethodResourceType, resourceId)) {
        mac::SetHandleSize(h, size);
        if (mac::GetHandleSize(h) != size) return int16_t(mac::memFullErr);
        std::memcpy(mac::HandleData(h), bytes.data(), bytes.size());
        return PseudoWriteResource(h) ? int16_t(0) : int16_t(PseudoResError != 0 ? PseudoResError : -1);
    }
    if (!PseudoAddResourceData(bytes.data(), size, kMethodResourceType, resourceId, 0))
        return int16_t(PseudoResError != 0 ? PseudoResError : -1);
    return 0;
}

void DropMethodTokens() {
    for (auto& [id, kept] : Cache()) DisposeLines(kept.lines, kept.count < 0 ? -kept.count : kept.count);
    Cache().clear();
}

void DropMethodTokensOf(int16_t resourceId) {
    if (auto it = Cache().find(resourceId); it != Cache().end()) {
        DisposeLines(it->second.lines, it->second.count < 0 ? -it->second.count : it->second.count);
        Cache().erase(it);
    }
}

}  // namespace design
