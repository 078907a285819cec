// The picture export formats command (see PictureFormatCommands.h).
#include "xml/commands/PictureFormatCommands.h"

#include <algorithm>
#include <cstring>

#include "language/values/CommandArguments.h"
#include "language/values/RuntimeErrors.h"

namespace xmlcmd {

namespace {

// Turns the registered picture formats into two parallel lists of texts, so that entry i of both
// describes the same format, and copies them as length-prefixed strings into the caller's arrays.
constexpr size_t kMostArrayItem = 255;

void FillTextArray(const lang::CommandCall& call, int16_t n, const std::vector<std::string>& texts) {
    lang::PrepareTextArrayArgument(call, n, 0);
    // A failed preparation ends here, before anything is appended or committed to the argument.
    if (lang::PendingRuntimeError() != 0) return;
    for (const std::string& t : texts) {
        uint8_t item[256];
        // The length must fit one byte: a text of 300 bytes is stored as 255, where a bare cast
        // would give 44.
        item[0] = uint8_t(std::min(t.size(), kMostArrayItem));
        std::memcpy(item + 1, t.data(), item[0]);
        lang::AppendTextArrayArgumentElement(item);
    }
    lang::CommitTextArrayArgument(call, n);
}

void PictureExportFormatsCommand(lang::CommandCall& call) {
    if (call.argumentCount < 1) return;
    const ExportFormatTexts texts = TextsOfExportFormats(PictureExportFormats());
    FillTextArray(call, 1, texts.codes);
    if (call.argumentCount == 2) FillTextArray(call, 2, texts.names);
}

}  // namespace

ExportFormatTexts TextsOfExportFormats(const std::vector<PictureExportFormat>& formats) {
    ExportFormatTexts texts;
    if (formats.empty()) {
        texts.codes = {"PICT"};
        texts.names = {"PICT"};
        return texts;
    }
    for (const PictureExportFormat& f : formats) {
        std::string code(4, ' ');
        // The high byte comes first: 0x50494354 gives "PICT", its shifts running 24, 16, 8, 0.
        for (int i = 0; i < 4; ++i) code[size_t(i)] = char(uint8_t(f.code >> (24 - 8 * i)));
        texts.codes.push_back(code);
        texts.names.push_back(f.name.substr(0, kMostArrayItem));
    }
    return texts;
}

std::span<const lang::CommandBodyEntry> PictureFormatCommandBodies() {
    static constexpr lang::CommandBodyEntry kBodies[] = {
        {kCommandPictureExportFormats, PictureExportFormatsCommand},
    };
    // Static storage keeps the span valid after the return.
    return kBodies;
}

}  // namespace xmlcmd
