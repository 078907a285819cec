// The clipboard and picture value commands (see ClipboardCommands.h). A
// picture value is its 'PICT' data (a size word and the frame, in the
// machine's order) followed by a trailer of three 16-bit numbers stored
// most significant byte first.
#include "language/commands/files/ClipboardCommands.h"

#include <cstring>
#include <vector>

#include "language/commands/HandleArguments.h"
#include "language/commands/channel/DocumentNames.h"
#include "language/commands/files/FileArguments.h"
#include "language/commands/files/ResourceCommands.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/QuickDrawPorts.h"
#include "platform/toolbox/Scrap.h"

namespace lang {

namespace {

// The sides of the icons 700 makes: small for sizes 1 to 16.
constexpr int16_t kSmallIcon = 16;
constexpr int16_t kLargeIcon = 32;

// The clipboard's data of a type; false when it holds none.
bool ReadClipboard(uint32_t type, std::vector<uint8_t>& bytes) {
    bytes.clear();
    const Handle h = mac::NewHandle(0);
    if (!h) return false;
    const int32_t size = mac::GetScrap(h, type);
    if (size > 0 && mac::HandleData(h)) bytes.assign(mac::HandleData(h), mac::HandleData(h) + size);
    mac::DisposeHandle(h);
    return size >= 0;
}

void StoreBytes(const CommandCall& call, int32_t n, uint8_t kind, std::vector<uint8_t> bytes) {
    HandleArgument value(call, n, kind);
    if (!value.Named()) return;
    value.Bytes() = std::move(bytes);
    value.Store();
}

// The picture's 'PICT' data without its trailer.
std::vector<uint8_t> PictureData(const CommandCall& call, int32_t n) {
    HandleArgument picture(call, n, kKindPicture);
    std::vector<uint8_t> bytes = std::move(picture.Bytes());
    bytes.resize(bytes.size() > size_t(kPictureTrailerSize) ? bytes.size() - kPictureTrailerSize : 0);
    return bytes;
}

void GetClipboardDataCommand(CommandCall& call) {
    SetStatus(false);
    uint32_t type = 0;
    std::vector<uint8_t> bytes;
    if (CodeArgument(call, 1, &type) && ReadClipboard(type, bytes)) SetStatus(true);
    StoreBytes(call, 2, kKindBlob, std::move(bytes));
    UpdateOKVariable();
}

void SetClipboardDataCommand(CommandCall& call) {
    SetStatus(false);
    uint32_t type = 0;
    if (CodeArgument(call, 1, &type)) {
        std::vector<uint8_t> bytes;
        {
            HandleArgument blob(call, 2, kKindBlob);
            bytes = std::move(blob.Bytes());
        }
        // Data of a type the clipboard holds replaces everything on it;
        // a new type goes beside what it holds.
        if (mac::GetScrapSize(type) >= 0) mac::ZeroScrap();
        if (mac::PutScrap(int32_t(bytes.size()), type, bytes.data()) == mac::noErr) SetStatus(true);
    }
    UpdateOKVariable();
}

void SetClipboardPictureCommand(CommandCall& call) {
    SetStatus(false);
    const std::vector<uint8_t> bytes = PictureData(call, 1);
    mac::ZeroScrap();
    if (!bytes.empty() && mac::PutScrap(int32_t(bytes.size()), kPictureType, bytes.data()) == mac::noErr) SetStatus(true);
    UpdateOKVariable();
}

void GetClipboardPictureCommand(CommandCall& call) {
    SetStatus(false);
    std::vector<uint8_t> bytes;
    if (ReadClipboard(kPictureType, bytes) && !bytes.empty()) {
        bytes.resize(bytes.size() + kPictureTrailerSize, 0);
        SetStatus(true);
    } else {
        bytes.clear();
    }
    StoreBytes(call, 1, kKindPicture, std::move(bytes));
    UpdateOKVariable();
}

void PictureSizeCommand(CommandCall& call) {
    HandleArgument picture(call, 1, kKindPicture);
    ReturnLongResult(call, picture.HasData() ? int32_t(picture.Bytes().size()) : 0);
}

void PicturePropertiesCommand(CommandCall& call) {
    std::vector<uint8_t> bytes;
    {
        HandleArgument picture(call, 1, kKindPicture);
        bytes = std::move(picture.Bytes());
    }
    int32_t outputs[5] = {};
    if (bytes.size() >= size_t(mac::kPictureHeaderSize)) {
        int16_t frame[4];  // top, left, bottom, right
        std::memcpy(frame, bytes.data() + 2, sizeof frame);
        outputs[0] = int32_t(frame[3]) - frame[1];
        outputs[1] = int32_t(frame[2]) - frame[0];
        if (bytes.size() >= size_t(mac::kPictureHeaderSize + kPictureTrailerSize)) {
            const uint8_t* trailer = bytes.data() + bytes.size() - kPictureTrailerSize;
            for (int k = 0; k < 3; ++k) outputs[2 + k] = int16_t(trailer[2 * k] << 8 | trailer[2 * k + 1]);
        }
    }
    for (int16_t n = 2; n <= std::min<int16_t>(call.argumentCount, 6); ++n)
        SetOutputArgumentToReal(call, n, double(outputs[n - 2]));
}

void DocumentIconCommand(CommandCall& call) {
    SetStatus(false);
    uint8_t name[256];
    DocumentNameArgument(call, 1, name);
    int32_t size = 0;
    GetOptionalLongParameter(call, 3, size);
    std::string path;
    std::vector<uint8_t> picture;
    if (ChooseDocumentToOpen(name, kAnyType, &path)) {
        // The desktop gives documents one generic icon: a picture of its
        // frame, small for sizes 1 to 16.
        const int16_t side = size >= 1 && size <= kSmallIcon ? kSmallIcon : kLargeIcon;
        const int16_t header[5] = {int16_t(mac::kPictureHeaderSize), 0, 0, side, side};
        picture.resize(mac::kPictureHeaderSize + kPictureTrailerSize, 0);
        std::memcpy(picture.data(), header, sizeof header);
        SetStatus(true);
    }
    StoreBytes(call, 2, kKindPicture, std::move(picture));
    UpdateOKVariable();
}

}  // namespace

std::span<const CommandBodyEntry> ClipboardCommandBodies() {
    static constexpr CommandBodyEntry kBodies[] = {
        {401, GetClipboardDataCommand},    {403, SetClipboardDataCommand},  {521, SetClipboardPictureCommand},
        {522, GetClipboardPictureCommand}, {356, PictureSizeCommand},       {457, PicturePropertiesCommand},
        {700, DocumentIconCommand},
    };
    return kBodies;
}

}  // namespace lang
