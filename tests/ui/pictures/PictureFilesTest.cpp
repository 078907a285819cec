// Pictures exported to files by subtype (read back with the same pixels),
// refused for a subtype without exporter, a damaged picture or a path
// over the limit with nothing written; the save and open dialogs answered
// by a person standing in, and cancelled with no one to ask.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/Codecs.h"
#include "platform/media/MediaLayer.h"
#include "platform/toolbox/FileManager.h"
#include "tests/support/TempFolder.h"
#include "toolbox/files/VFile.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/VFileDialogs.h"
#include "ui/pictures/PictureFiles.h"
#include "ui/pictures/VImageData.h"

namespace {

media::Image Fixture() {
    media::Image image;
    media::AllocateImage(&image, 9, 4, media::MakeArgb(0xFF, 200, 100, 50));
    image.At(3, 2) = media::MakeArgb(0xFF, 1, 2, 3);
    return image;
}

// The fixture as a toolbox picture (header in host order).
Handle FixturePicture() {
    std::vector<uint8_t> pict;
    EXPECT_EQ(media::EncodePict(Fixture(), &pict), 0);
    return MediaPictToPict(pict.data(), int32_t(pict.size()));
}

std::string PathOf(const VFile& file) {
    VText text;
    file.GetFullPath(text);
    char path[1024] = {};
    text.ToCString(path, int32_t(sizeof path), kCharSetUTF8);
    return path;
}

std::unique_ptr<VFile> FileAt(const std::string& path) {
    VText text;
    text.SetFromChars(path.data(), 0, int32_t(path.size()), kCharSetUTF8, nullptr);
    return std::make_unique<VFile>(text);
}

// What the stand-in person answers, and what the dialog asked.
FileDialogAnswer gAnswer;
FileDialogRequest gAsked;

class PictureFiles : public ::testing::Test {
protected:
    void TearDown() override {
        SetFileDialogHooks(FileDialogHooks{});
        mac::DisposeHandle(fPicture);
    }
    static void AnswerWith(const FileDialogAnswer& answer) {
        gAnswer = answer;
        FileDialogHooks hooks;
        hooks.runDialog = [](const FileDialogRequest& request, FileDialogAnswer& out) {
            gAsked = request;
            out = gAnswer;
            return true;
        };
        SetFileDialogHooks(hooks);
    }
    TempFolder fFolder{"picture-files"};
    Handle fPicture = FixturePicture();
};

TEST_F(PictureFiles, AnExportIsTheExportersFileOfThePicture) {
    const std::string path = fFolder.Join("out.png");
    auto file = FileAt(path);
    EXPECT_EQ(ExportPictToFile(file.get(), fPicture, media::kSubtypePng, true, false, nullptr), 0);
    media::Image back;
    ASSERT_EQ(media::DecodePng(ReadWholeBytes(path), &back), 0);
    EXPECT_EQ(back.pixels, Fixture().pixels);
}

TEST_F(PictureFiles, RefusalsWriteNothing) {
    const std::string path = fFolder.Join("none");
    auto file = FileAt(path);
    EXPECT_EQ(ExportPictToFile(file.get(), fPicture, media::kSubtypePhotoshop, false, false, nullptr),
              media::kMediaFailure);
    const Handle damaged = mac::NewHandleClear(30);
    EXPECT_EQ(ExportPictToFile(file.get(), damaged, media::kSubtypePng, false, false, nullptr), media::kMediaFailure);
    mac::DisposeHandle(damaged);
    EXPECT_FALSE(std::filesystem::exists(path));
    // A path over the limit is refused, not cut to another file's name.
    const std::string longPath = fFolder.Path() + "/" + std::string(300 - fFolder.Path().size(), 'p');
    auto longFile = FileAt(longPath);
    EXPECT_EQ(ExportPictToFile(longFile.get(), fPicture, media::kSubtypePng, false, false, nullptr), mac::bdNamErr);
    EXPECT_TRUE(std::filesystem::is_empty(fFolder.Path()));
}

TEST_F(PictureFiles, AskingTheUserTakesTheDialogsFileAndFormat) {
    // No one to ask: a cancel, nothing written, the chosen file's path empty.
    VFile* chosen = nullptr;
    EXPECT_EQ(ExportPictToFile(nullptr, fPicture, media::kSubtypePng, false, true, &chosen), kExportCancelled);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(PathOf(*chosen), "");
    delete chosen;
    EXPECT_EQ(ChoosePictureFile(), nullptr);
    // The person picks the BMP exporter and a file.
    const std::vector<media::ComponentInfo> exporters = media::ListImageComponents(media::kExporterType);
    int16_t bmp = 0;
    for (size_t i = 0; i < exporters.size(); ++i)
        if (exporters[i].subType == media::kSubtypeBmp) bmp = int16_t(i + 1);
    ASSERT_NE(bmp, 0);
    FileDialogAnswer answer;
    answer.accepted = true;
    answer.paths = {fFolder.Join("picked.bmp")};
    answer.typeIndex = bmp;
    AnswerWith(answer);
    chosen = nullptr;
    EXPECT_EQ(ExportPictToFile(nullptr, fPicture, media::kSubtypePng, false, true, &chosen), 0);
    EXPECT_EQ(gAsked.kind, FileDialogKind::kSave);
    EXPECT_NE(gAsked.filter.find("*.bmp"), std::string::npos);
    ASSERT_NE(chosen, nullptr);
    EXPECT_EQ(PathOf(*chosen), fFolder.Join("picked.bmp"));
    EXPECT_EQ(chosen->GetType(), kTypeUnknown);
    delete chosen;
    media::Image back;
    ASSERT_EQ(media::DecodeBmp(ReadWholeBytes(fFolder.Join("picked.bmp")), &back), 0);
    EXPECT_EQ(back.pixels, Fixture().pixels);
    // The open dialog offers the importers' kinds.
    answer.paths = {fFolder.Join("scan.jpg")};
    AnswerWith(answer);
    std::unique_ptr<VFile> open(ChoosePictureFile());
    ASSERT_TRUE(open);
    EXPECT_EQ(gAsked.kind, FileDialogKind::kOpen);
    EXPECT_NE(gAsked.filter.find("*.jpg"), std::string::npos);
    EXPECT_EQ(PathOf(*open), fFolder.Join("scan.jpg"));
}

}  // namespace
