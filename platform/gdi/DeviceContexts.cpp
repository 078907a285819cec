// Device contexts: making and deleting them, their capabilities, the
// objects selected into them, their colours and modes, the mapping from
// logical to device coordinates, saved states and the clip. A metafile
// context records each change as well.
#include <algorithm>
#include <cmath>

#include "platform/gdi/EmfRecorder.h"
#include "platform/gdi/GdiInternal.h"
#include "platform/toolbox/SystemLayer.h"

namespace gdi {

using namespace detail;

namespace {

constexpr double kMillimetresPerInch = 25.4;

// Selection counts of the objects a state refers to.
void Hold(const DCState& s, int32_t delta) {
    // Each stored state, current or saved, accounts for one selection of its four objects, so a
    // state that is kept needs +1 and one that is dropped needs -1. Bitmaps are left out, since
    // they track their single owner through selectedInto. Handles that no longer resolve are
    // skipped.
    for (HGDIOBJ h : {s.pen, s.brush, s.font, s.palette})
        if (Object* o = Find(h)) o->selections += delta;
}

HDC NewContext(ObjectType type, DCKind kind, const DeviceMetrics& metrics) {
    auto dc = std::make_unique<DCObject>(type);
    dc->kind = kind;
    dc->metrics = metrics;
    dc->state.pen = StockObject(kBlackPen);
    dc->state.brush = StockObject(kWhiteBrush);
    dc->state.font = StockObject(kSystemFont);
    dc->state.palette = StockObject(kDefaultPalette);
    // A memory context starts with the stock bitmap. Other kinds leave the field at its default,
    // and SelectObject refuses to change it for them.
    if (kind == DCKind::kMemory) dc->state.bitmap = StockBitmap();
    Hold(dc->state, 1);
    return AddObject(std::move(dc));
}

// A handle that doesn't resolve falls back to the screen. CreateCompatibleDC turns away stale
// handles first, so from there only 0 takes that path.
DeviceMetrics MetricsOf(HDC like) {
    if (DCObject* dc = FindDC(like)) return dc->metrics;
    return ScreenMetrics();
}

// Does nothing without a recorder. The setters change the state first and record afterwards, so a
// refused call, which returns early, leaves no trace in the metafile.
void Record(DCObject& dc, auto&& call) {
    if (dc.recorder) call(*dc.recorder);
}

}  // namespace

DeviceMetrics ScreenMetrics() {
    int32_t width = 0, height = 0;
    mac::GetScreenSize(&width, &height);
    DeviceMetrics m;
    m.horzRes = width;
    m.vertRes = height;
    // Pixels divided by pixels per inch, then turned into millimetres and rounded: 1920 pixels at
    // 96 per inch give 508.
    m.horzSizeMm = int32_t(std::lround(width * kMillimetresPerInch / m.logPixelsX));
    m.vertSizeMm = int32_t(std::lround(height * kMillimetresPerInch / m.logPixelsY));
    return m;
}

HDC CreateCompatibleDC(HDC like) {
    // 0 means the screen, but a handle that is given and doesn't resolve is an error, not a
    // request for the default.
    if (like && !FindDC(like)) return 0;
    return NewContext(ObjectType::kMemoryDC, DCKind::kMemory, MetricsOf(like));
}

HDC CreateInformationContext(const DeviceMetrics& device) {
    return NewContext(ObjectType::kDC, DCKind::kInformation, device);
}

HDC CreatePortContext(mac::GrafPort* port) {
    const HDC handle = NewContext(ObjectType::kDC, DCKind::kPort, ScreenMetrics());
    // The context keeps the pointer it is given, so the port has to stay valid while the context
    // is in use.
    if (DCObject* dc = FindDC(handle)) dc->port = port;
    return handle;
}

bool DeleteDC(HDC handle) {
    DCObject* dc = FindDC(handle);
    if (!dc) return false;
    // The counts must be given back while the context still exists. Saved states hold their
    // objects too, so leaving them out would keep pens and brushes marked as selected after the
    // context is gone.
    Hold(dc->state, -1);
    for (const DCState& s : dc->saved) Hold(s, -1);
    // Clearing the owner lets another context select the bitmap. The test against the handle
    // leaves a bitmap alone that this context doesn't own.
    if (BitmapObject* b = FindBitmap(dc->state.bitmap); b && b->selectedInto == handle) b->selectedInto = 0;
    if (dc->type == ObjectType::kEnhMetaDC) CountMetafileContext(-1);
    RemoveObject(handle);
    return true;
}

HDC GetDC(uint32_t window) {
    // Only the whole screen, window 0, has a context; any other window gets 0.
    if (window != 0) return 0;
    return NewContext(ObjectType::kDC, DCKind::kScreen, ScreenMetrics());
}

int32_t ReleaseDC(uint32_t, HDC dc) {
    DCObject* d = FindDC(dc);
    // Contexts of other kinds are refused, so one made by CreateCompatibleDC has to go through
    // DeleteDC instead. Each GetDC makes a new context, and releasing it destroys it.
    if (!d || d->kind != DCKind::kScreen) return 0;
    return DeleteDC(dc) ? 1 : 0;
}

int32_t GetDeviceCaps(HDC handle, int32_t index) {
    DCObject* dc = FindDC(handle);
    if (!dc) return 0;
    const DeviceMetrics& m = dc->metrics;
    switch (index) {
        case kCapsTechnology: return m.technology;
        case kCapsHorzSize: return m.horzSizeMm;
        case kCapsVertSize: return m.vertSizeMm;
        case kCapsHorzRes: return m.horzRes;
        case kCapsVertRes: return m.vertRes;
        case kCapsBitsPixel: return m.bitsPixel;
        case kCapsPlanes: return m.planes;
        case kCapsNumColors: return m.numColors;
        // A positive colour count marks a palette device. This answer and the palette size further
        // down depend on the same test, so they agree.
        case kCapsRasterCaps: return m.numColors > 0 ? kRasterCapsPalette : 0;
        case kCapsLogPixelsX: return m.logPixelsX;
        case kCapsLogPixelsY: return m.logPixelsY;
        case kCapsSizePalette: return m.numColors > 0 ? 256 : 0;
        default: return 0;
    }
}

// Returns what was selected before, so that the caller can put it back, or 0 on failure. The
// object's own type picks the slot. Palettes land in the default case and must go through
// SelectPalette.
HGDIOBJ SelectObject(HDC handle, HGDIOBJ object) {
    DCObject* dc = FindDC(handle);
    Object* o = Find(object);
    if (!dc || !o) return 0;
    HGDIOBJ* slot = nullptr;
    switch (o->type) {
        case ObjectType::kPen: slot = &dc->state.pen; break;
        case ObjectType::kBrush: slot = &dc->state.brush; break;
        case ObjectType::kFont: slot = &dc->state.font; break;
        // Regions are the exception: the result is the shape code of the new clip, not a previous
        // handle, and the selection isn't counted.
        case ObjectType::kRegion: return HGDIOBJ(SelectClipRgn(handle, object));
        case ObjectType::kBitmap: {
            if (dc->kind != DCKind::kMemory) return 0;
            auto* b = static_cast<BitmapObject*>(o);
            if (dc->state.bitmap == object) return object;
            // A bitmap belongs to one context at a time, except stock bitmaps, which any number
            // may share and which therefore don't record an owner.
            if (!b->stock && b->selectedInto && b->selectedInto != handle) return 0;
            const HBITMAP previous = dc->state.bitmap;
            // The old bitmap is released only after every check has passed, so a refused selection
            // leaves the context as it was.
            if (BitmapObject* old = FindBitmap(previous); old && old->selectedInto == handle) old->selectedInto = 0;
            if (!b->stock) b->selectedInto = handle;
            dc->state.bitmap = object;
            return previous;
        }
        default: return 0;
    }
    const HGDIOBJ previous = *slot;
    // Selecting the current object again changes no count and adds no record.
    if (previous == object) return previous;
    if (Object* old = Find(previous)) --old->selections;
    ++o->selections;
    *slot = object;
    Record(*dc, [&](EmfRecorder& r) { r.Select(object); });
    return previous;
}

HGDIOBJ GetCurrentObject(HDC handle, ObjectType kind) {
    DCObject* dc = FindDC(handle);
    if (!dc) return 0;
    switch (kind) {
        case ObjectType::kPen: return dc->state.pen;
        case ObjectType::kBrush: return dc->state.brush;
        case ObjectType::kFont: return dc->state.font;
        case ObjectType::kPalette: return dc->state.palette;
        case ObjectType::kBitmap: return dc->state.bitmap;
        default: return 0;
    }
}

HPALETTE SelectPalette(HDC handle, HPALETTE palette, bool) {
    DCObject* dc = FindDC(handle);
    PaletteObject* p = FindPalette(palette);
    // An invalid palette leaves the old one in place. The last argument is ignored.
    if (!dc || !p) return 0;
    const HPALETTE previous = dc->state.palette;
    if (previous == palette) return previous;
    if (Object* old = Find(previous)) --old->selections;
    ++p->selections;
    dc->state.palette = palette;
    Record(*dc, [&](EmfRecorder& r) { r.SelectPalette(palette); });
    return previous;
}

// No entries are ever remapped, so a valid context reports 0 changed colours.
uint32_t RealizePalette(HDC handle) { return FindDC(handle) ? 0 : kGdiError; }

COLORREF SetTextColor(HDC handle, COLORREF color) {
    DCObject* dc = FindDC(handle);
    if (!dc) return kInvalidColor;
    // Besides text, this colour is what the 0 bits of a monochrome bitmap turn into when copied to
    // this context; see MapOf.
    const COLORREF previous = dc->state.textColor;
    dc->state.textColor = color;
    Record(*dc, [&](EmfRecorder& r) { r.SetTextColor(color); });
    return previous;
}

COLORREF GetTextColor(HDC handle) {
    DCObject* dc = FindDC(handle);
    return dc ? dc->state.textColor : kInvalidColor;
}

COLORREF SetBkColor(HDC handle, COLORREF color) {
    DCObject* dc = FindDC(handle);
    if (!dc) return kInvalidColor;
    // The back colour has two roles in copies: in the destination it colours the 1 bits of a
    // monochrome source, and in the source it decides which pixels become 1 in a monochrome
    // destination.
    const COLORREF previous = dc->state.bkColor;
    dc->state.bkColor = color;
    Record(*dc, [&](EmfRecorder& r) { r.SetBkColor(color); });
    return previous;
}

COLORREF GetBkColor(HDC handle) {
    DCObject* dc = FindDC(handle);
    return dc ? dc->state.bkColor : kInvalidColor;
}

int32_t SetBkMode(HDC handle, int32_t mode) {
    DCObject* dc = FindDC(handle);
    // A mode outside the accepted ones returns 0 and leaves both the state and the metafile
    // untouched, as the other mode setters do.
    if (!dc || (mode != kOpaque && mode != kTransparent)) return 0;
    const int32_t previous = dc->state.bkMode;
    dc->state.bkMode = mode;
    Record(*dc, [&](EmfRecorder& r) { r.SetBkMode(mode); });
    return previous;
}

int32_t GetBkMode(HDC handle) {
    DCObject* dc = FindDC(handle);
    return dc ? dc->state.bkMode : 0;
}

int32_t SetROP2(HDC handle, int32_t mix) {
    DCObject* dc = FindDC(handle);
    if (!dc || mix < kR2Black || mix > kR2White) return 0;
    const int32_t previous = dc->state.rop2;
    dc->state.rop2 = mix;
    Record(*dc, [&](EmfRecorder& r) { r.SetRop2(mix); });
    return previous;
}

int32_t GetROP2(HDC handle) {
    DCObject* dc = FindDC(handle);
    return dc ? dc->state.rop2 : 0;
}

uint32_t SetTextAlign(HDC handle, uint32_t align) {
    DCObject* dc = FindDC(handle);
    // Failure can't be reported as 0 here, because 0 is a valid alignment. The value itself is
    // stored unchecked.
    if (!dc) return kGdiError;
    const uint32_t previous = dc->state.textAlign;
    dc->state.textAlign = align;
    Record(*dc, [&](EmfRecorder& r) { r.SetTextAlign(align); });
    return previous;
}

uint32_t GetTextAlign(HDC handle) {
    DCObject* dc = FindDC(handle);
    return dc ? dc->state.textAlign : kGdiError;
}

int32_t SetPolyFillMode(HDC handle, int32_t mode) {
    DCObject* dc = FindDC(handle);
    if (!dc || (mode != kAlternate && mode != kWinding)) return 0;
    const int32_t previous = dc->state.polyFillMode;
    dc->state.polyFillMode = mode;
    Record(*dc, [&](EmfRecorder& r) { r.SetPolyFillMode(mode); });
    return previous;
}

int32_t SetStretchBltMode(HDC handle, int32_t mode) {
    DCObject* dc = FindDC(handle);
    if (!dc || mode < 1 || mode > 4) return 0;
    const int32_t previous = dc->state.stretchMode;
    // The mode is stored and recorded, but the copies in Bitmaps.cpp take the nearest source pixel
    // whichever mode is set.
    dc->state.stretchMode = mode;
    Record(*dc, [&](EmfRecorder& r) { r.SetStretchBltMode(mode); });
    return previous;
}

int32_t SetGraphicsMode(HDC handle, int32_t mode) {
    DCObject* dc = FindDC(handle);
    if (!dc || (mode != kGraphicsCompatible && mode != kGraphicsAdvanced)) return 0;
    const int32_t previous = dc->state.graphicsMode;
    // Changes only the state; unlike its neighbours it makes no recorder call.
    dc->state.graphicsMode = mode;
    return previous;
}

int32_t SetMapMode(HDC handle, int32_t mode) {
    DCObject* dc = FindDC(handle);
    if (!dc || mode < 1 || mode > 8) return 0;
    const int32_t previous = dc->state.mapMode;
    // Stores the mode alone; the window and viewport extents keep their values.
    dc->state.mapMode = mode;
    Record(*dc, [&](EmfRecorder& r) { r.SetMapMode(mode); });
    return previous;
}

uint32_t SetLayout(HDC handle, uint32_t layout) {
    DCObject* dc = FindDC(handle);
    if (!dc) return kGdiError;
    const uint32_t previous = dc->state.layout;
    dc->state.layout = layout;
    Record(*dc, [&](EmfRecorder& r) { r.SetLayout(layout); });
    return previous;
}

uint32_t GetLayout(HDC handle) {
    DCObject* dc = FindDC(handle);
    return dc ? dc->state.layout : kGdiError;
}

bool SetBrushOrgEx(HDC handle, int32_t x, int32_t y, Point* previous) {
    DCObject* dc = FindDC(handle);
    if (!dc) return false;
    // The old origin is handed out before it is overwritten. The pointer may be null here and in
    // the other setters of this shape, while the matching getters need one.
    if (previous) *previous = dc->state.brushOrg;
    dc->state.brushOrg = Point{x, y};
    Record(*dc, [&](EmfRecorder& r) { r.SetBrushOrg(Point{x, y}); });
    return true;
}

bool GdiFlush() { return true; }

bool SetViewportOrgEx(HDC handle, int32_t x, int32_t y, Point* previous) {
    DCObject* dc = FindDC(handle);
    if (!dc) return false;
    if (previous) *previous = dc->state.viewportOrg;
    dc->state.viewportOrg = Point{x, y};
    Record(*dc, [&](EmfRecorder& r) { r.SetViewportOrg(Point{x, y}); });
    return true;
}

bool GetViewportOrgEx(HDC handle, Point* out) {
    DCObject* dc = FindDC(handle);
    if (!dc || !out) return false;
    *out = dc->state.viewportOrg;
    return true;
}

bool SetWindowOrgEx(HDC handle, int32_t x, int32_t y, Point* previous) {
    DCObject* dc = FindDC(handle);
    if (!dc) return false;
    if (previous) *previous = dc->state.windowOrg;
    dc->state.windowOrg = Point{x, y};
    Record(*dc, [&](EmfRecorder& r) { r.SetWindowOrg(Point{x, y}); });
    return true;
}

bool GetWindowOrgEx(HDC handle, Point* out) {
    DCObject* dc = FindDC(handle);
    if (!dc || !out) return false;
    *out = dc->state.windowOrg;
    return true;
}

bool SetWindowExtEx(HDC handle, int32_t cx, int32_t cy, Size* previous) {
    DCObject* dc = FindDC(handle);
    if (!dc) return false;
    if (previous) *previous = dc->state.windowExt;
    dc->state.windowExt = Size{cx, cy};
    Record(*dc, [&](EmfRecorder& r) { r.SetWindowExt(Size{cx, cy}); });
    return true;
}

bool SetViewportExtEx(HDC handle, int32_t cx, int32_t cy, Size* previous) {
    DCObject* dc = FindDC(handle);
    if (!dc) return false;
    if (previous) *previous = dc->state.viewportExt;
    dc->state.viewportExt = Size{cx, cy};
    Record(*dc, [&](EmfRecorder& r) { r.SetViewportExt(Size{cx, cy}); });
    return true;
}

bool MoveToEx(HDC handle, int32_t x, int32_t y, Point* previous) {
    DCObject* dc = FindDC(handle);
    if (!dc) return false;
    if (previous) *previous = dc->state.position;
    dc->state.position = Point{x, y};
    // While a path is being built, each move starts a new figure with this point. The point is
    // stored in device coordinates, so later changes of the mapping don't shift it, whereas the
    // current position stays logical.
    if (dc->inPath) dc->path.push_back(PathFigure{{dc->ToDevice(x, y)}, false});
    Record(*dc, [&](EmfRecorder& r) { r.MoveTo(Point{x, y}); });
    return true;
}

bool GetCurrentPositionEx(HDC handle, Point* out) {
    DCObject* dc = FindDC(handle);
    if (!dc || !out) return false;
    *out = dc->state.position;
    return true;
}

int32_t SaveDC(HDC handle) {
    DCObject* dc = FindDC(handle);
    if (!dc) return 0;
    // The copy is a second state referring to the same objects, so they are held once more. The
    // result is the new depth, 1 for the first save, which RestoreDC accepts as a positive
    // argument.
    dc->saved.push_back(dc->state);
    Hold(dc->state, 1);
    Record(*dc, [&](EmfRecorder& r) { r.SaveDC(); });
    return int32_t(dc->saved.size());
}

bool RestoreDC(HDC handle, int32_t depth) {
    DCObject* dc = FindDC(handle);
    if (!dc || depth == 0) return false;
    const int32_t count = int32_t(dc->saved.size());
    // A positive depth is a number SaveDC returned, and a negative one counts back from the
    // latest. With 3 states saved, 2 and -2 both mean index 1, and -1 means index 2.
    const int32_t target = depth < 0 ? count + depth : depth - 1;  // index of the state restored
    if (target < 0 || target >= count) return false;
    // States newer than the target are thrown away, so their holds go first, followed by that of
    // the current state. The target's own hold from SaveDC passes to the context along with it,
    // which is why nothing is added back.
    for (int32_t i = count - 1; i > target; --i) Hold(dc->saved[size_t(i)], -1);
    Hold(dc->state, -1);
    DCState restored = std::move(dc->saved[size_t(target)]);
    // The target's slot goes as well, so a saved state can be restored only once.
    dc->saved.resize(size_t(target));
    if (restored.bitmap != dc->state.bitmap) {
        BitmapObject* now = FindBitmap(dc->state.bitmap);
        BitmapObject* back = FindBitmap(restored.bitmap);
        // Since the save, the bitmap may have been deleted or selected into another context. The
        // current one then stays selected, while the rest of the state is still restored.
        if (!back || (back->selectedInto && back->selectedInto != handle)) {
            restored.bitmap = dc->state.bitmap;
        } else {
            if (now && now->selectedInto == handle) now->selectedInto = 0;
            if (!back->stock) back->selectedInto = handle;
        }
    }
    dc->state = std::move(restored);
    // The recorder gets the depth in its relative form: 2 out of 3 saved states becomes 2 - 3 - 1
    // = -2, the same state.
    Record(*dc, [&](EmfRecorder& r) { r.RestoreDC(depth < 0 ? depth : depth - count - 1); });
    return true;
}

// ---------------------------------------------------------------- clipping

namespace {

// Without a clip the whole device area is the starting point, so that excluding or intersecting
// has something to work on.
Region ClipBase(DCObject& dc) { return dc.state.hasClip ? dc.state.clip : Region(DeviceArea(dc)); }

int32_t ClipShape(DCObject& dc) { return EffectiveClip(dc).Shape(); }

}  // namespace

int32_t SelectClipRgn(HDC handle, HRGN region) { return ExtSelectClipRgn(handle, region, kRgnCopy); }

int32_t ExtSelectClipRgn(HDC handle, HRGN region, int32_t mode) {
    DCObject* dc = FindDC(handle);
    if (!dc) return kRegionError;
    RegionObject* r = FindRegion(region);
    if (!r) {
        // With no region, whether the handle is 0 or doesn't resolve, copy mode removes the clip
        // altogether. The combining modes have no operand then and fail.
        if (mode != kRgnCopy) return kRegionError;
        dc->state.hasClip = false;
        dc->state.clip.Clear();
        Record(*dc, [&](EmfRecorder& rec) { rec.SelectClip(nullptr, kRgnCopy); });
        return ClipShape(*dc);
    }
    // The work is done on a separate region, so an unknown mode returns an error with the old clip
    // intact. The region is used in device coordinates as it stands, without any mapping.
    Region next = mode == kRgnCopy ? r->region : ClipBase(*dc);
    switch (mode) {
        case kRgnCopy: break;
        case kRgnAnd: next.Intersect(r->region); break;
        case kRgnOr: next.Union(r->region); break;
        case kRgnXor: next.Xor(r->region); break;
        case kRgnDiff: next.Subtract(r->region); break;
        default: return kRegionError;
    }
    dc->state.clip = std::move(next);
    dc->state.hasClip = true;
    Record(*dc, [&](EmfRecorder& rec) { rec.SelectClip(&r->region, mode); });
    return ClipShape(*dc);
}

int32_t GetClipRgn(HDC handle, HRGN out) {
    DCObject* dc = FindDC(handle);
    RegionObject* r = FindRegion(out);
    if (!dc || !r) return -1;
    // No clip is a result of its own, 0, and leaves the caller's region unchanged; -1 means a bad
    // handle and 1 that the clip was copied.
    if (!dc->state.hasClip) return 0;
    r->region = dc->state.clip;
    return 1;
}

int32_t IntersectClipRect(HDC handle, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    DCObject* dc = FindDC(handle);
    if (!dc) return kRegionError;
    Region next = ClipBase(*dc);
    // The rectangle arrives in logical coordinates and is mapped now, so a later change of origin
    // doesn't move the clip. The recorder is given the logical form.
    next.IntersectRect(dc->ToDevice(Rect{left, top, right, bottom}));
    dc->state.clip = std::move(next);
    dc->state.hasClip = true;
    Record(*dc, [&](EmfRecorder& r) { r.IntersectClip(Rect{left, top, right, bottom}); });
    return ClipShape(*dc);
}

int32_t ExcludeClipRect(HDC handle, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    DCObject* dc = FindDC(handle);
    if (!dc) return kRegionError;
    Region next = ClipBase(*dc);
    // With no clip set, this leaves the device area minus the rectangle, and from then on the
    // context counts as clipped.
    next.Subtract(Region(dc->ToDevice(Rect{left, top, right, bottom})));
    dc->state.clip = std::move(next);
    dc->state.hasClip = true;
    Record(*dc, [&](EmfRecorder& r) { r.ExcludeClip(Rect{left, top, right, bottom}); });
    return ClipShape(*dc);
}

int32_t GetClipBox(HDC handle, Rect* out) {
    DCObject* dc = FindDC(handle);
    if (!dc) return kRegionError;
    const Region clip = EffectiveClip(*dc);
    const Rect b = clip.Bounds();
    if (out) {
        // The bounds are in device pixels, so both corners are mapped back for the caller. The
        // shape is returned even when no rectangle is asked for.
        const Point a = dc->ToLogical(b.left, b.top);
        const Point c = dc->ToLogical(b.right, b.bottom);
        *out = Rect{a.x, a.y, c.x, c.y};
    }
    return clip.Shape();
}

bool RectVisible(HDC handle, const Rect& rect) {
    DCObject* dc = FindDC(handle);
    // A partial overlap is enough, and the test is against the clip itself rather than its
    // bounding box. An invalid context counts as not visible.
    return dc && EffectiveClip(*dc).Overlaps(dc->ToDevice(rect));
}

bool PtVisible(HDC handle, int32_t x, int32_t y) {
    DCObject* dc = FindDC(handle);
    if (!dc) return false;
    const Point p = dc->ToDevice(x, y);
    return EffectiveClip(*dc).Contains(p.x, p.y);
}

}  // namespace gdi
