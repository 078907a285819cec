// What the design environment keeps of the structure's resources for the
// parts above the engine: a design object's comment ('CCHE' with a method
// id: the comment of that project method) read as its characters, and the
// listeners told when a resource of a type changes in the structure.
#pragma once

#include <cstdint>
#include <string>

namespace design {

inline constexpr uint32_t kCommentResourceType = 0x43434845;  // 'CCHE'
// A text record counts its characters in a signed 16-bit word.
inline constexpr size_t kMostCommentCharacters = 32767;

// The characters of the comment stored in the resource of that type and id
// of the open structure, without its styles, at most
// kMostCommentCharacters of them; false (text empty) when there is none: no
// resource, a kind word of 0, a resource of 4 bytes or less, or a styled
// record of another head.
bool LoadCommentText(uint32_t type, int16_t id, std::string* text);
// The comment characters of a resource's bytes (machine order).
bool CommentTextOfBytes(const uint8_t* bytes, size_t size, std::string* text);

// Change kinds the listeners get: 1 replaced, 2 added, 3 removed.
using ResourceListener = void (*)(uint32_t type, int16_t id, int16_t changeKind);
void RegisterResourceListener(uint32_t type, ResourceListener listener);
// Tells every listener of the type; a listener registered twice is told once.
void NotifyResourceListeners(uint32_t type, int16_t id, int16_t changeKind);
void ForgetResourceListeners();

}  // namespace design
