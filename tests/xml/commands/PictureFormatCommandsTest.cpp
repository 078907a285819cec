// The arrays of the export formats command: "PICT" alone without exporters,
// else codes and names in the order the exporters registered.
#include <gtest/gtest.h>

#include "xml/commands/PictureFormatCommands.h"

namespace picture_format_commands_test {

using Texts = std::vector<std::string>;

TEST(PictureFormatCommands, ArraysListTheRegisteredExporters) {
    ResetPictureExporters();
    xmlcmd::ExportFormatTexts texts = xmlcmd::TextsOfExportFormats(PictureExportFormats());
    EXPECT_EQ(texts.codes, Texts{"PICT"});
    EXPECT_EQ(texts.names, Texts{"PICT"});

    RegisterPictureExporter(0x4A504547, "JPEG image");
    RegisterPictureExporter(0x47494666, "GIF image");
    RegisterPictureExporter(0x57424D50, std::string(300, 'w'));
    // Registered again: its name changes, its place does not.
    RegisterPictureExporter(0x4A504547, "JPEG");
    texts = xmlcmd::TextsOfExportFormats(PictureExportFormats());
    EXPECT_EQ(texts.codes, (Texts{"JPEG", "GIFf", "WBMP"}));
    EXPECT_EQ(texts.names, (Texts{"JPEG", "GIF image", std::string(255, 'w')}));
    ResetPictureExporters();
}

}  // namespace picture_format_commands_test
