// Loading, checking and converting the commands' syntax resource.
#include "language/dispatch/SyntaxResource.h"

#include <cstring>

#include "engine/resources/ProgramResources.h"
#include "engine/resources/PseudoResManager.h"
#include "engine/resources/ResourceByteOrder.h"
#include "engine/resources/SwapCursor.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Resources.h"

namespace syntax {

// Raised with every copy taken and every reset.
uint32_t detail::gSyntaxGeneration = 1;

namespace {

struct LoadedSyntax {
    Handle handle = 0;  // our own locked copy
    SyntaxSource source = SyntaxSource::kNone;
    uint32_t count = 0;
};

LoadedSyntax& TheSyntax() {
    static LoadedSyntax loaded;
    return loaded;
}

uint32_t LoadU32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

bool IsSoundLink(uint16_t link, uint16_t nodeCount) { return link == kNoNode || (link >= 1 && link <= nodeCount); }

bool IsSoundNode(const SyntaxNode& n, uint16_t nodeCount) {
    return n.kind <= kHighestSyntaxKind && n.groupRole <= kRoleRepeatOnly && IsSoundLink(n.next, nodeCount) &&
           IsSoundLink(n.alternative, nodeCount) &&
           (n.groupTarget == kUnsetTarget || IsSoundLink(n.groupTarget, nodeCount));
}

// Takes a sound copy of a resource handle (not ours) into the loaded state.
bool AdoptCopy(Handle resource, SyntaxSource source) {
    if (!resource || !mac::HandleData(resource)) return false;
    const int32_t size = mac::GetHandleSize(resource);
    if (!IsSoundSyntaxResource({mac::HandleData(resource), size_t(size)})) return false;
    Handle copy = resource;
    if (mac::HandToHand(&copy) != mac::noErr || !copy) return false;
    mac::HLock(copy);
    LoadedSyntax& s = TheSyntax();
    s.handle = copy;
    s.source = source;
    s.count = LoadU32(mac::HandleData(copy));
    ++detail::gSyntaxGeneration;
    return true;
}

}  // namespace

bool IsSoundSyntaxResource(std::span<const uint8_t> data) {
    if (data.size() < kSyntaxHeaderSize) return false;
    const uint32_t count = LoadU32(data.data());
    if (count > (data.size() - kSyntaxHeaderSize) / 4) return false;
    const size_t tableEnd = kSyntaxHeaderSize + 4 * size_t(count);
    for (uint32_t k = 0; k < count; ++k) {
        const uint32_t offset = LoadU32(data.data() + kSyntaxHeaderSize + 4 * size_t(k));
        // Entries hold 16-bit words: an odd offset is no entry of ours.
        if (offset < tableEnd || (offset & 1) || offset > data.size() ||
            data.size() - offset < sizeof(SyntaxEntryHeader))
            return false;
        SyntaxEntryHeader header;
        std::memcpy(&header, data.data() + offset, sizeof header);
        const size_t nodesAt = offset + sizeof header;
        if (size_t(header.nodeCount) > (data.size() - nodesAt) / sizeof(SyntaxNode)) return false;
        for (uint16_t i = 0; i < header.nodeCount; ++i) {
            SyntaxNode node;
            std::memcpy(&node, data.data() + nodesAt + sizeof node * i, sizeof node);
            if (!IsSoundNode(node, header.nodeCount)) return false;
        }
    }
    return true;
}

void SwapSyntaxResource(int32_t direction, std::span<uint8_t> data) {
    SwapCursor cursor(data, direction);
    int32_t count = 0;
    if (!cursor.Swap32(&count)) return;
    if (count < 0 || !cursor.Swap32s(size_t(count))) {
        cursor.Fail();
        return;
    }
    for (int32_t k = 0; k < count; ++k) {
        int32_t nodes = 0;
        if (!cursor.Swap16(&nodes) || !cursor.Swap16()) return;
        for (int32_t i = 0; i < uint16_t(nodes); ++i) {
            if (!cursor.Need(sizeof(SyntaxNode))) return;
            uint8_t* node = cursor.Here();
            for (size_t at :
                 {offsetof(SyntaxNode, alternative), offsetof(SyntaxNode, next), offsetof(SyntaxNode, groupTarget)})
                mac::StoreLE16(node + at, mac::SwapU16(mac::LoadLE16(node + at)));
            cursor.Skip(sizeof(SyntaxNode));
        }
    }
}

void ConvertShellResourceByteOrder(int32_t direction, uint32_t type, std::span<uint8_t> data) {
    if (type == kSyntaxType)
        SwapSyntaxResource(direction, data);
    else
        gSwapFailed = 1;
}

bool LoadSyntaxResource() {
    LoadedSyntax& s = TheSyntax();
    if (s.handle) return true;
    if (AdoptCopy(mac::GetResource(kSyntaxType, kSyntaxId), SyntaxSource::kResourceFile)) return true;
    if (CurrentPseudoResManager() &&
        AdoptCopy(PseudoGetResource(kSyntaxType, kSyntaxId, true), SyntaxSource::kPseudoFile))
        return true;
    Handle own = GetProgramResource(kSyntaxType, kSyntaxId);
    const bool adopted = AdoptCopy(own, SyntaxSource::kProgram);
    if (own) mac::DisposeHandle(own);
    return adopted;
}

SyntaxSource LoadedSyntaxSource() { return TheSyntax().source; }

uint32_t SyntaxCommandCount() { return LoadSyntaxResource() ? TheSyntax().count : 0; }

SyntaxEntryHeader* SyntaxEntryFor(int32_t command) {
    if (!LoadSyntaxResource()) return nullptr;
    const LoadedSyntax& s = TheSyntax();
    if (command < 1 || uint32_t(command) > s.count) return nullptr;
    uint8_t* data = mac::HandleData(s.handle);
    const uint32_t offset = LoadU32(data + kSyntaxHeaderSize + 4 * size_t(command - 1));
    return reinterpret_cast<SyntaxEntryHeader*>(data + offset);
}

const SyntaxNode* SyntaxNodeAt(const SyntaxEntryHeader* entry, int32_t index) {
    if (!entry || index < 1 || index > entry->nodeCount) return nullptr;
    return reinterpret_cast<const SyntaxNode*>(reinterpret_cast<const uint8_t*>(entry) + sizeof *entry) + (index - 1);
}

void StartSyntaxResources() { InstallShellResourceConverter(&ConvertShellResourceByteOrder); }

void ResetSyntaxResources() {
    LoadedSyntax& s = TheSyntax();
    if (s.handle && mac::IsValidHandle(s.handle)) mac::DisposeHandle(s.handle);
    s = LoadedSyntax{};
    ++detail::gSyntaxGeneration;
    InstallShellResourceConverter(nullptr);
}

}  // namespace syntax
