// A colour icon from a 'cicn' resource: its data detached from the file
// and owned, found by id or by name in a given file or else in the
// application's file, and, while it is being drawn, the three bitmaps of
// the drawing layer made from it (mask, one-bit image, colour image). An
// icon whose data does not hold the records it announces stays empty.
#pragma once

#include <cstdint>

#include "platform/gdi/GdiTypes.h"
#include "platform/toolbox/Memory.h"
#include "ui/graphics/PainterModule.h"
#include "ui/graphics/VShape.h"

class VPainter;
class VPicture;
class VResourceFile;
class VString;

// The three parts of a colour icon's data (host order), each pointing into
// it; false when the data does not hold the records it announces.
struct ColourIconParts {
    ToolboxBitMap mask;
    ToolboxBitMap image;
    ToolboxPixMap pixels;
};
bool ColourIconPartsOf(const uint8_t* data, size_t size, ColourIconParts* out);

class VIcon : public VShape {
public:
    static constexpr uint32_t kResourceType = 0x6369636E;  // 'cicn'

    // The owner is accepted and not kept.
    VIcon(VObject* owner, VResourceFile* file, int16_t id);
    VIcon(VObject* owner, VResourceFile* file, const char* name);
    VIcon(VObject* owner, VResourceFile* file, const uint8_t* pascalName);
    VIcon(VObject* owner, VResourceFile* file, const VString& name);
    VIcon(VObject* owner, const VIcon& other);
    VIcon(const VIcon&) = delete;
    VIcon& operator=(const VIcon&) = delete;
    ~VIcon() override;

    void UpdateBoundsFromIcon();
    // data: the icon's data, locked by the caller.
    void MakeBitmaps(VPainter& painter, const void* data);
    void FreeBitmaps();
    // The icon recorded over the background into a new picture (the
    // caller's); null when none can be made. It lives with the picture
    // values (ui/pictures/RecordedPictures.cpp), which sit above this folder.
    VPicture* MakePicture(gdi::COLORREF background);

    Handle GetIconData() const { return fIconData; }
    int16_t GetResourceId() const { return fResourceId; }
    gdi::HBITMAP GetImageBitmap() const { return fImageBitmap; }
    gdi::HBITMAP GetMaskBitmap() const { return fMaskBitmap; }
    gdi::HBITMAP GetColorBitmap() const { return fColorBitmap; }

private:
    void TakeFrom(VResourceFile* file, int16_t id);
    void FindByName(VResourceFile* file, const VString& name);

    Handle fIconData = 0;
    gdi::HBITMAP fImageBitmap = 0;
    gdi::HBITMAP fMaskBitmap = 0;
    gdi::HBITMAP fColorBitmap = 0;
    int16_t fResourceId = -1;
};
