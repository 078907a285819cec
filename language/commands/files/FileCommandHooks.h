// What the file, environment and resource commands need of the program
// above them, installed at start-up (server/FileCommandServices). A missing
// entry answers neutrally: nothing written to the event log, no resource
// file of the program's own.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace lang {

struct FileCommandHooks {
    // Writes the message (Mac Roman, Pascal) to the system's event log
    // under the message id, whose top two bits give the entry's kind.
    void (*reportEvent)(uint32_t messageId, const uint8_t* message) = nullptr;
    // The reference is one of the program's own resource files, which the
    // resource commands never close.
    bool (*isProgramResourceFile)(int16_t reference) = nullptr;
    // The 'cicn' data (host order) drawn through its mask into a picture of
    // its bounds (host-order header, as picture values hold it); false when
    // the icon cannot be drawn. Missing: the picture holds only the frame.
    bool (*iconToPicture)(std::span<const uint8_t> icon, std::vector<uint8_t>* picture) = nullptr;
};
void SetFileCommandHooks(const FileCommandHooks& hooks);
const FileCommandHooks& GetFileCommandHooks();

}  // namespace lang
