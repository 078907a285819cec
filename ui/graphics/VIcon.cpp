// Colour icons (see VIcon.h).
#include "ui/graphics/VIcon.h"

#include <cstring>

#include "toolbox/resources/VResourceFile.h"
#include "toolbox/strings/VUniString.h"
#include "toolbox/system/VSystem.h"
#include "toolbox/system/memory/VMemoryMgr.h"
#include "ui/graphics/PainterModule.h"
#include "ui/graphics/VPainter.h"

namespace {

// The records of the 'cicn' data, in host order.
constexpr size_t kMaskRowBytes = 54;
constexpr size_t kMaskBounds = 56;
constexpr size_t kImageRowBytes = 68;
constexpr size_t kImageBounds = 70;
constexpr size_t kIconRecordsEnd = 82;
constexpr size_t kColorTableHeader = 8;
constexpr size_t kColorTableEntry = 8;

int16_t Field(const uint8_t* p, size_t at) {
    int16_t v;
    std::memcpy(&v, p + at, 2);
    return v;
}

int32_t Field32(const uint8_t* p, size_t at) {
    int32_t v;
    std::memcpy(&v, p + at, 4);
    return v;
}

mac::Rect BoundsAt(const uint8_t* p, size_t at) {
    return mac::Rect{Field(p, at), Field(p, at + 2), Field(p, at + 4), Field(p, at + 6)};
}

// Where the parts of an icon's data lie; false when they do not fit in it.
struct IconLayout {
    size_t mask = 0, maskSize = 0;
    size_t image = 0, imageSize = 0;
    size_t table = 0, tableSize = 0;
    size_t pixels = 0, pixelsSize = 0;
};

bool LayoutOf(const uint8_t* data, size_t size, IconLayout* out) {
    if (size < kIconRecordsEnd) return false;
    const auto part = [&](size_t rowBytesAt, size_t boundsAt) -> int64_t {
        const mac::Rect b = BoundsAt(data, boundsAt);
        const int64_t rows = int64_t(b.bottom) - b.top;
        const int64_t rowBytes = int64_t(Field(data, rowBytesAt)) & 0x7FFF;
        return rows < 0 ? -1 : rows * rowBytes;
    };
    const int64_t maskSize = part(kMaskRowBytes, kMaskBounds);
    const int64_t imageSize = part(kImageRowBytes, kImageBounds);
    if (maskSize < 0 || imageSize < 0) return false;
    out->mask = kIconRecordsEnd;
    out->maskSize = size_t(maskSize);
    out->image = out->mask + out->maskSize;
    out->imageSize = size_t(imageSize);
    out->table = out->image + out->imageSize;
    if (out->table + kColorTableHeader > size) return false;
    const int64_t entries = int64_t(Field(data, out->table + 6)) + 1;
    if (entries < 0) return false;
    out->tableSize = size_t(entries) * kColorTableEntry + kColorTableHeader;
    out->pixels = out->table + out->tableSize;
    if (out->pixels > size) return false;
    out->pixelsSize = size - out->pixels;
    return true;
}

}  // namespace

VIcon::VIcon(VObject*, VResourceFile* file, int16_t id) : fResourceId(id) {
    TakeFrom(file, id);
    VSystem* system = VSystem::Get();
    VResourceFile* application = system ? system->GetApplicationResFile() : nullptr;
    if (!fIconData && application && application != file) TakeFrom(application, id);
}

VIcon::VIcon(VObject*, VResourceFile* file, const char* name) {
    VStr<255> text;
    text.FromCString(name ? name : "", kCharSetAnsi);
    FindByName(file, text);
}

VIcon::VIcon(VObject*, VResourceFile* file, const uint8_t* pascalName) {
    VStr<255> text;
    if (pascalName) text.FromPString(pascalName);
    FindByName(file, text);
}

VIcon::VIcon(VObject*, VResourceFile* file, const VString& name) { FindByName(file, name); }

VIcon::VIcon(VObject*, const VIcon& other) : fResourceId(other.fResourceId) {
    SetPosition(0, 0);
    SetSize(other.GetWidth(), other.GetHeight());
    if (other.fIconData) fIconData = DefaultMemoryMgr()->DuplicateBlock(other.fIconData);
}

VIcon::~VIcon() {
    FreeBitmaps();
    if (fIconData) DefaultMemoryMgr()->DisposeBlock(fIconData);
}

void VIcon::FindByName(VResourceFile* file, const VString& name) {
    VResourceFile* from = file;
    int16_t id = file ? file->GetIDByName(kResourceType, name) : int16_t(-1);
    if (id == -1) {
        VSystem* system = VSystem::Get();
        from = system ? system->GetApplicationResFile() : nullptr;
        id = from ? from->GetIDByName(kResourceType, name) : int16_t(-1);
    }
    fResourceId = id;
    if (id != -1) TakeFrom(from, id);
}

void VIcon::TakeFrom(VResourceFile* file, int16_t id) {
    if (!file || fIconData) return;
    const ResHandle resource = file->GetByID(kResourceType, id, nullptr);
    if (!resource) return;
    const Handle data = file->Detach(resource);
    if (!data) return;
    // An icon whose records do not fit in its data stays empty.
    VMemoryMgr* m = DefaultMemoryMgr();
    const auto* bytes = static_cast<const uint8_t*>(m->LockBlock(data));
    IconLayout layout;
    const bool sound = bytes && LayoutOf(bytes, m->GetBlockSize(data), &layout);
    m->UnlockBlock(data);
    if (!sound) {
        m->DisposeBlock(data);
        return;
    }
    fIconData = data;
    UpdateBoundsFromIcon();
}

void VIcon::UpdateBoundsFromIcon() {
    if (!fIconData) return;
    VMemoryMgr* m = DefaultMemoryMgr();
    const auto* bytes = static_cast<const uint8_t*>(m->LockBlock(fIconData));
    if (!bytes) return;
    const mac::Rect b = BoundsAt(bytes, 6);
    m->UnlockBlock(fIconData);
    SetPosition(0, 0);
    SetSize(b.right - b.left, b.bottom - b.top);
}

bool ColourIconPartsOf(const uint8_t* bytes, size_t size, ColourIconParts* out) {
    IconLayout layout;
    if (!bytes || !LayoutOf(bytes, size, &layout)) return false;
    out->mask.bits = bytes + layout.mask;
    out->mask.size = uint32_t(layout.maskSize);
    out->mask.rowBytes = Field(bytes, kMaskRowBytes);
    out->mask.bounds = BoundsAt(bytes, kMaskBounds);
    out->image.bits = bytes + layout.image;
    out->image.size = uint32_t(layout.imageSize);
    out->image.rowBytes = Field(bytes, kImageRowBytes);
    out->image.bounds = BoundsAt(bytes, kImageBounds);
    ToolboxPixMap& pixels = out->pixels;
    pixels.bits = bytes + layout.pixels;
    pixels.size = uint32_t(layout.pixelsSize);
    pixels.rowBytes = Field(bytes, 4);
    pixels.bounds = BoundsAt(bytes, 6);
    pixels.version = Field(bytes, 14);
    pixels.packType = Field(bytes, 16);
    pixels.packSize = Field32(bytes, 18);
    pixels.hRes = Field32(bytes, 22);
    pixels.vRes = Field32(bytes, 26);
    pixels.pixelType = Field(bytes, 30);
    pixels.pixelSize = Field(bytes, 32);
    pixels.cmpCount = Field(bytes, 34);
    pixels.cmpSize = Field(bytes, 36);
    pixels.planeBytes = Field32(bytes, 38);
    pixels.colors = bytes + layout.table;
    pixels.colorsSize = uint32_t(layout.tableSize);
    return true;
}

void VIcon::MakeBitmaps(VPainter& painter, const void* data) {
    if (!fIconData || !data) return;
    ColourIconParts parts;
    if (!ColourIconPartsOf(static_cast<const uint8_t*>(data), DefaultMemoryMgr()->GetBlockSize(fIconData), &parts))
        return;
    if (!fMaskBitmap) fMaskBitmap = MakeMonochromeBitmap(parts.mask);
    if (!fImageBitmap) fImageBitmap = MakeMonochromeBitmap(parts.image);
    if (!fColorBitmap) fColorBitmap = MakeColorBitmap(parts.pixels, painter);
}

void VIcon::FreeBitmaps() {
    for (gdi::HBITMAP* b : {&fMaskBitmap, &fImageBitmap, &fColorBitmap}) {
        if (*b) gdi::DeleteObject(*b);
        *b = 0;
    }
}
