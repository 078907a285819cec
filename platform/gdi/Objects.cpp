// The handle table and the objects behind it: pens, brushes, fonts and
// palettes made and described, stock objects, deletion guarded against
// objects still selected, and the counters of live and made objects.
#include <algorithm>
#include <cstring>

#include "platform/gdi/EmfRecorder.h"
#include "platform/gdi/GdiInternal.h"

namespace gdi {

namespace detail {

namespace {

// A handle: the kind in the top byte, a generation in the next, the slot
// in the low 16 bits, so that a deleted handle names nothing when its slot
// is used again.
constexpr size_t kMaxSlots = kSlotMask;  // slot 0 is never used

using Slot = ObjectSlot;

// The state shared by everything below. Slots and the free list decide which handles are valid,
// and the two counters leave out stock objects.
struct Table {
    // A reference to gObjectSlots, so the table and that vector are the same storage, and a change
    // through either shows in both.
    std::vector<Slot>& slots = gObjectSlots;
    // Slot numbers given back by RemoveObject and taken from the end, so the slot freed last is
    // the first one used again.
    std::vector<uint32_t> free;
    // Objects in the table now, stock ones aside: Insert raises it and RemoveObject lowers it.
    int32_t live = 0;
    // Only grows between resets. RemakeSolidBrush raises it too, although it makes no new object,
    // because its caller gets a new handle.
    uint64_t created = 0;
    // Indexed by the stock constants. MakeStock does not fill every index, and the gaps stay 0,
    // which StockObject returns as no handle.
    std::array<HGDIOBJ, 18> stock{};
    HBITMAP stockBitmap = 0;
    bool stockMade = false;
    // Kept by CountMetafileContext. While it is zero, ForEachMetafileContext skips its walk over
    // the slots, and RemakeSolidBrush may renew a brush in place.
    int32_t metafileContexts = 0;
    // Brushes deleted, kept for the next ones: a painter makes one at every
    // change of colour.
    std::vector<std::unique_ptr<BrushObject>> spareBrushes;
};

// Bounds the spare list: a brush removed while eight are already kept is destroyed.
constexpr size_t kSpareBrushes = 8;

// The layer's one table, made before any call (a function's static would
// test its guard on every lookup).
Table gTable;

}  // namespace

// Starts with one empty slot, the slot 0 that no object gets, so the first object lands in slot 1.
// The reference in gTable is bound before this vector is built, so constructing Table must not
// touch the slots.
std::vector<ObjectSlot> gObjectSlots(1);

namespace {

inline Table& TheTable() { return gTable; }

// Takes ownership of the object and returns its handle, or 0 when the table is full, in which case
// the object is destroyed and no counter changes. A freed slot is preferred to growing the vector.
HGDIOBJ Insert(Table& t, std::unique_ptr<Object> object) {
    uint32_t slot = 0;
    if (!t.free.empty()) {
        slot = t.free.back();
        t.free.pop_back();
    } else {
        // The size is also the next slot number, so it may equal the mask but not pass it: a
        // larger number would spill into the generation bits of the handle.
        if (t.slots.size() > kMaxSlots) return 0;
        slot = uint32_t(t.slots.size());
        t.slots.emplace_back();
    }
    // Taken only after the vector has grown, since emplace_back may move every slot and leave an
    // earlier reference dangling.
    Slot& s = t.slots[slot];
    // Read before the move below, which leaves the pointer null while the handle still needs the
    // type.
    const ObjectType type = object->type;
    if (!object->stock) {
        ++t.live;
        ++t.created;
    }
    s.object = std::move(object);
    // With 16 slot bits, slot 5 at generation 2 gives 0x020005 below the type byte. The generation
    // is the slot's own and outlives the objects in it.
    return (uint32_t(type) << 24) | (uint32_t(s.generation) << kSlotBits) | slot;
}

// The twenty colours every context's default palette holds.
constexpr PaletteEntry kDefaultPaletteColors[kDefaultPaletteEntries] = {
    {0, 0, 0, 0},       {128, 0, 0, 0},     {0, 128, 0, 0},     {128, 128, 0, 0},   {0, 0, 128, 0},
    {128, 0, 128, 0},   {0, 128, 128, 0},   {192, 192, 192, 0}, {192, 220, 192, 0}, {166, 202, 240, 0},
    {255, 251, 240, 0}, {160, 160, 164, 0}, {128, 128, 128, 0}, {255, 0, 0, 0},     {0, 255, 0, 0},
    {255, 255, 0, 0},   {0, 0, 255, 0},     {255, 0, 255, 0},   {0, 255, 255, 0},   {255, 255, 255, 0},
};

// The flag has to be set before Insert, which reads it to leave the object out of the counters.
// Later it makes RemoveObject do nothing and DeleteObject report success without deleting.
template <typename T>
HGDIOBJ InsertStock(Table& t, std::unique_ptr<T> object) {
    object->stock = true;
    return Insert(t, std::move(object));
}

// Also serves the null brush: the style is a parameter, and with kBrushNull the colour is not used
// in painting.
HGDIOBJ StockSolidBrush(Table& t, uint32_t style, COLORREF color) {
    auto b = std::make_unique<BrushObject>();
    b->data.style = style;
    b->data.color = color;
    return InsertStock(t, std::move(b));
}

// Stores the colour twice, in the pen for its description and in the brush that the pen paints
// with.
HGDIOBJ StockPen(Table& t, uint32_t style, COLORREF color) {
    auto p = std::make_unique<PenObject>();
    p->style = style;
    p->width = 0;
    p->color = color;
    p->brush = SolidBrushData(color);
    // A null pen must carry a null brush as well, because PaintOf looks at the brush's style and
    // would otherwise resolve a solid colour.
    if (style == kPenNull) p->brush.style = kBrushNull;
    return InsertStock(t, std::move(p));
}

std::unique_ptr<FontObject> MakeFont(const LogFont& log);

// A positive height is a cell height, resolved at first use, and a negative one is an em size: -11
// gives 11 pixels at once.
HGDIOBJ StockFont(Table& t, const char16_t* face, int32_t height, int32_t weight) {
    LogFont log;
    log.height = height;
    log.weight = weight;
    // Stops one unit short of the array, leaving room for the terminating zero that MakeFont
    // writes.
    for (int32_t i = 0; face[i] && i < kFaceNameUnits - 1; ++i) log.faceName[i] = face[i];
    return InsertStock(t, MakeFont(log));
}

// Runs on the first request for a stock object and again after ResetObjects clears stockMade.
// Later calls return at once, so stock handles stay the same between resets.
void MakeStock(Table& t) {
    if (t.stockMade) return;
    t.stockMade = true;
    t.stock[kWhiteBrush] = StockSolidBrush(t, kBrushSolid, 0xFFFFFF);
    t.stock[kLightGrayBrush] = StockSolidBrush(t, kBrushSolid, 0xC0C0C0);
    t.stock[kGrayBrush] = StockSolidBrush(t, kBrushSolid, 0x808080);
    t.stock[kDarkGrayBrush] = StockSolidBrush(t, kBrushSolid, 0x404040);
    t.stock[kBlackBrush] = StockSolidBrush(t, kBrushSolid, 0);
    t.stock[kNullBrush] = StockSolidBrush(t, kBrushNull, 0);
    t.stock[kWhitePen] = StockPen(t, kPenSolid, 0xFFFFFF);
    t.stock[kBlackPen] = StockPen(t, kPenSolid, 0);
    t.stock[kNullPen] = StockPen(t, kPenNull, 0);
    t.stock[kSystemFont] = StockFont(t, u"System", 16, kWeightBold);
    t.stock[kDefaultGuiFont] = StockFont(t, u"MS Sans Serif", -11, kWeightNormal);
    auto palette = std::make_unique<PaletteObject>();
    palette->entries.assign(std::begin(kDefaultPaletteColors), std::end(kDefaultPaletteColors));
    t.stock[kDefaultPalette] = InsertStock(t, std::move(palette));
    // The one-pixel bitmap behind StockBitmap. It has its own field because it is not reachable
    // through an index of the stock array.
    auto bitmap = std::make_unique<BitmapObject>();
    bitmap->width = 1;
    bitmap->height = 1;
    bitmap->bitsPerPixel = 1;
    // One bit needs one byte, but the row is padded to a 16-bit boundary, hence two bytes of
    // storage.
    bitmap->rowBytes = 2;
    bitmap->storage = std::make_unique<uint8_t[]>(2);
    bitmap->storage[0] = 0xFF;  // white
    // Index 0 is black and index 1 white, so the set bit of the single pixel reads as white.
    bitmap->colors = {RgbQuad{0, 0, 0, 0}, RgbQuad{255, 255, 255, 0}};
    t.stockBitmap = InsertStock(t, std::move(bitmap));
}

// Turns UTF-16 into UTF-8, stopping at a zero unit or after count units, so a full array without a
// terminator is not overrun.
std::string Utf8Of(const char16_t* units, size_t count) {
    std::string out;
    for (size_t i = 0; i < count && units[i]; ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
            // Joins a surrogate pair: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600,
            // which the last branch writes as F0 9F 98 80. The extra step of i skips the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out.push_back(char(c));
        } else if (c < 0x800) {
            out.push_back(char(0xC0 | (c >> 6)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(char(0xE0 | (c >> 12)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (c >> 18)));
            out.push_back(char(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(char(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Weights of 600 and more draw the face's bold.
constexpr int32_t kBoldFromWeight = 600;
// The em size for a height of 0, which asks for a default rather than for a size.
constexpr int32_t kDefaultEmPixels = 16;
// Sizes beyond any page are held to what a pixel map can show.
constexpr int32_t kMaxEmPixels = 4096;

// Builds the object from the description without resolving a face: that waits for
// FontObject::Resolve. The description is kept whole, since GetObject hands it back.
std::unique_ptr<FontObject> MakeFont(const LogFont& log) {
    auto f = std::make_unique<FontObject>();
    f->log = log;
    // The caller's name may fill the array, so its last unit is forced to zero in the copy before
    // the name is converted.
    f->log.faceName[kFaceNameUnits - 1] = 0;
    f->family = Utf8Of(f->log.faceName, kFaceNameUnits);
    f->style = uint16_t((log.weight >= kBoldFromWeight ? text::kStyleBold : 0) | (log.italic ? text::kStyleItalic : 0) |
                        (log.underline ? text::kStyleUnderline : 0));
    // A cell height is turned into an em size when the face is first used.
    if (log.height < 0) {
        // INT32_MIN has no positive counterpart, so negating it would overflow. It is replaced by
        // INT32_MAX, which the clamp then brings down to kMaxEmPixels.
        f->emPixels = std::clamp(log.height == INT32_MIN ? INT32_MAX : -log.height, 1, kMaxEmPixels);
    } else if (log.height == 0) {
        f->emPixels = kDefaultEmPixels;
    }
    return f;
}

}  // namespace

DCObject::~DCObject() = default;

// Maps two corners and does not order them, so a mapping that flips an axis yields right below
// left or bottom above top. PaintBox normalizes its box for that reason.
Rect DCObject::ToDevice(const Rect& r) const {
    const Point a = ToDevice(r.left, r.top);
    const Point b = ToDevice(r.right, r.bottom);
    return Rect{a.x, a.y, b.x, b.y};
}

// Uses emPixels as it stands, so for a font given by cell height Resolve must have worked out the
// em size first.
text::FontRequest FontObject::Request() const {
    text::FontRequest request;
    request.family = family;
    request.style = style;
    request.pixelSize = emPixels;
    return request;
}

// Brings the face, metrics and advance cache up to date with the text layer. It returns at once
// while the text cache generation is unchanged, and false if no face was found, in which case the
// next call tries again.
bool FontObject::Resolve() {
    const uint64_t now = text::TextCacheGeneration();
    if (resolved && generation == now) return true;
    // Reached for fonts given by a positive cell height. The result is stored, so the conversion
    // is done once and later cache generations reuse the em size.
    if (emPixels == 0) {
        text::FontRequest request;
        request.family = family;
        request.style = style;
        emPixels = std::clamp(text::EmSizeForCellHeight(request, log.height), 1, 4096);
    }
    resolved = text::ResolveFont(Request());
    metrics = text::MetricsOf(resolved);
    generation = now;
    // Cached advances were measured with the previous face and would give wrong widths with the
    // new one.
    for (auto& page : pages) page.reset();
    return bool(resolved);
}

// Returns a character's advance from a cache of 256-entry pages made on demand: 0x4E2D is entry
// 0x2D of page 0x4E. It measures with the resolved face and does not call Resolve itself, so that
// has to come first.
int32_t FontObject::AdvanceOf(char16_t c) {
    auto& page = pages[c >> 8];
    if (!page) {
        page = std::make_unique<std::array<int16_t, 256>>();
        // Marks every entry as not yet measured. Zero could not serve, being a valid advance.
        page->fill(-1);
    }
    int16_t& entry = (*page)[c & 0xFF];
    // The lower bound keeps a measured advance from looking like the -1 mark, and the upper bound
    // keeps it within 16 bits.
    if (entry < 0) entry = int16_t(std::clamp(text::CharAdvance(resolved, c), 0, 32767));
    return entry;
}

HGDIOBJ AddObject(std::unique_ptr<Object> object) { return Insert(TheTable(), std::move(object)); }

// Takes an object out of the table without asking whether it is selected; DeleteObject makes that
// check. Stale handles and stock objects are left alone.
void RemoveObject(HGDIOBJ handle) {
    Table& t = TheTable();
    const uint32_t slot = handle & kSlotMask;
    if (!Find(handle) || t.slots[slot].object->stock) return;
    Slot& s = t.slots[slot];
    std::unique_ptr<Object> gone = std::move(s.object);
    // Makes the old handle stale before the slot goes on the free list: the next object there gets
    // a handle with another generation.
    ++s.generation;
    t.free.push_back(slot);
    --t.live;
    // The release hands ownership to the spare list. Other kinds, and brushes beyond the limit,
    // are destroyed when gone leaves scope.
    if (gone->type == ObjectType::kBrush && t.spareBrushes.size() < kSpareBrushes)
        t.spareBrushes.emplace_back(static_cast<BrushObject*>(gone.release()));
}

// Gives a brush that is not yet in the table, with the fields reset to a solid black one. The
// stock flag needs no reset, since RemoveObject never lets a stock brush reach the spares.
std::unique_ptr<BrushObject> NewBrushObject() {
    Table& t = TheTable();
    if (t.spareBrushes.empty()) return std::make_unique<BrushObject>();
    std::unique_ptr<BrushObject> b = std::move(t.spareBrushes.back());
    t.spareBrushes.pop_back();
    // All but the colour table, which only a colour pattern reads and it
    // writes whole: clearing it at every change of colour would cost more
    // than the rest of the brush.
    BrushData& d = b->data;
    d.style = kBrushSolid;
    d.color = 0;
    d.hatch = 0;
    d.monoPattern = false;
    d.rows = {};
    b->selections = 0;
    return b;
}

// Makes the stock set if needed, then returns 0 both for an index out of range and for one that
// holds no object.
HGDIOBJ StockObject(int32_t which) {
    Table& t = TheTable();
    MakeStock(t);
    if (which < 0 || size_t(which) >= t.stock.size()) return 0;
    return t.stock[size_t(which)];
}

HBITMAP StockBitmap() {
    Table& t = TheTable();
    MakeStock(t);
    return t.stockBitmap;
}

void CountMetafileContext(int32_t delta) { TheTable().metafileContexts += delta; }

// Calls back for each recording context in the table. The callback must not add objects: that
// could grow the slot vector and invalidate this loop.
void ForEachMetafileContext(void (*call)(DCObject& dc, HGDIOBJ object), HGDIOBJ object) {
    Table& t = TheTable();
    if (t.metafileContexts <= 0) return;
    for (Slot& s : t.slots)
        if (s.object && s.object->type == ObjectType::kEnhMetaDC) call(static_cast<DCObject&>(*s.object), object);
}

// Empties the table back to its first state. Generations start over as well, so a handle kept from
// before could match a new object; none may be used after a reset.
void ResetObjects() {
    Table& t = TheTable();
    // Contexts first: they refer to the objects selected into them.
    for (Slot& s : t.slots)
        if (s.object && (s.object->type == ObjectType::kDC || s.object->type == ObjectType::kMemoryDC ||
                         s.object->type == ObjectType::kEnhMetaDC))
            s.object.reset();
    t.slots.clear();
    // Puts back the empty slot 0, without which the next object would get the number reserved for
    // no handle.
    t.slots.emplace_back();
    t.free.clear();
    t.live = 0;
    t.created = 0;
    t.stock.fill(0);
    t.stockBitmap = 0;
    t.stockMade = false;
    t.metafileContexts = 0;
    t.spareBrushes.clear();
}

BrushData SolidBrushData(COLORREF color) {
    BrushData b;
    b.style = kBrushSolid;
    b.color = color;
    return b;
}

}  // namespace detail

using namespace detail;

namespace {

// The 8 x 8 pattern of a bitmap's top-left corner, for a brush.
bool PatternOfBitmap(HBITMAP handle, BrushData* out) {
    // Fails on a handle that is not a bitmap and on one without pixels, which also keeps the
    // remainders below from dividing by zero.
    BitmapObject* bitmap = FindBitmap(handle);
    if (!bitmap || bitmap->width < 1 || bitmap->height < 1) return false;
    out->style = kBrushPattern;
    const Surface surface = SurfaceOfBitmap(*bitmap);
    // Only a one-bit bitmap that is not a DIB takes its colours from the context at painting time.
    // The others have their colours fixed here.
    out->monoPattern = bitmap->bitsPerPixel == 1 && !bitmap->dib;
    for (int32_t y = 0; y < 8; ++y) {
        uint8_t row = 0;
        for (int32_t x = 0; x < 8; ++x) {
            // The remainder repeats a bitmap smaller than 8 x 8: with a width of 3, column 7 reads
            // column 1.
            const uint32_t value = surface.Get(x % bitmap->width, y % bitmap->height);
            if (out->monoPattern) {
                // Bit 7 is the left pixel, the order in which PaintOf reads the rows back.
                if (value & 1) row = uint8_t(row | (0x80 >> x));
            } else {
                out->colors[size_t(y * 8 + x)] = surface.ColorOf(value);
            }
        }
        out->rows[size_t(y)] = row;
    }
    return true;
}

}  // namespace

ObjectType GetObjectType(HGDIOBJ object) {
    Object* o = Find(object);
    return o ? o->type : ObjectType::kNone;
}

// Refuses objects still selected and the kinds that have calls of their own to end them. A stock
// object reports success and stays.
bool DeleteObject(HGDIOBJ object) {
    Object* o = Find(object);
    if (!o) return false;
    if (o->stock) return true;
    if (o->selections > 0) return false;
    switch (o->type) {
        case ObjectType::kDC:
        case ObjectType::kMemoryDC:
        case ObjectType::kEnhMetaDC:
        case ObjectType::kEnhMetaFile: return false;
        case ObjectType::kBitmap:
            if (static_cast<BitmapObject*>(o)->selectedInto) return false;
            break;
        default: break;
    }
    // Recorders are told while the handle still names the object. After RemoveObject it would find
    // nothing.
    ForEachMetafileContext([](DCObject& dc, HGDIOBJ h) { dc.recorder->ObjectDeleted(h); }, object);
    RemoveObject(object);
    return true;
}

HGDIOBJ GetStockObject(int32_t which) { return StockObject(which); }

int32_t LiveObjectCount() { return TheTable().live; }
uint64_t CreatedObjectCount() { return TheTable().created; }

// A negative width becomes 0, and style bits outside the mask are dropped.
HPEN CreatePen(uint32_t style, int32_t width, COLORREF color) {
    auto p = std::make_unique<PenObject>();
    p->style = style & kPenStyleMask;
    p->width = std::max(width, 0);
    p->color = color;
    p->brush = SolidBrushData(color);
    if (p->style == kPenNull) p->brush.style = kBrushNull;
    return AddObject(std::move(p));
}

// Unlike CreatePen it keeps all style bits and paints with the brush described. An unknown brush
// style or a bad pattern bitmap gives 0, and the unfinished pen is freed.
HPEN ExtCreatePen(uint32_t style, int32_t width, const LogBrush& brush) {
    auto p = std::make_unique<PenObject>();
    p->style = style;
    p->width = std::max(width, 0);
    p->color = brush.color;
    p->extended = true;
    switch (brush.style) {
        case kBrushSolid: p->brush = SolidBrushData(brush.color); break;
        case kBrushNull: p->brush.style = kBrushNull; break;
        case kBrushHatched:
            p->brush.style = kBrushHatched;
            p->brush.color = brush.color;
            p->brush.hatch = uint32_t(brush.hatch);
            break;
        case kBrushPattern:
            // For a pattern the hatch field carries a bitmap handle. Its pixels are copied into
            // the pen, so the bitmap may be deleted afterwards.
            if (!PatternOfBitmap(HBITMAP(brush.hatch), &p->brush)) return 0;
            break;
        default: return 0;
    }
    return AddObject(std::move(p));
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto b = NewBrushObject();
    b->data.style = kBrushSolid;
    b->data.color = color;
    return AddObject(std::move(b));
}

// Replaces a brush by a solid one of another colour, and the caller must go on with the returned
// handle. The short way needs a brush that is neither stock nor selected, and no recording
// context, since a recorder would have to hear of the deletion.
HBRUSH RemakeSolidBrush(HBRUSH old, COLORREF color) {
    Table& t = TheTable();
    BrushObject* b = FindBrush(old);
    if (b && !b->stock && b->selections == 0 && t.metafileContexts <= 0) {
        // Deleting it and making the new one would take this very slot
        // back from the free list: the slot is renewed in place.
        const uint32_t slot = old & kSlotMask;
        Slot& s = t.slots[slot];
        // Makes the old handle stale just as a deletion would. The live count stays, as one brush
        // takes the place of another.
        ++s.generation;
        ++t.created;
        BrushData& d = b->data;
        d.style = kBrushSolid;
        d.color = color;
        d.hatch = 0;
        d.monoPattern = false;
        d.rows = {};
        return (uint32_t(ObjectType::kBrush) << 24) | (uint32_t(s.generation) << kSlotBits) | slot;
    }
    const HBRUSH made = CreateSolidBrush(color);
    // When no brush can be made the old one is kept and returned, so the caller still holds a
    // handle.
    if (!made) return old;
    if (old) DeleteObject(old);
    return made;
}

HBRUSH CreateHatchBrush(uint32_t hatch, COLORREF color) {
    if (hatch > kHatchDiagonalCross) return 0;
    auto b = NewBrushObject();
    b->data.style = kBrushHatched;
    b->data.color = color;
    b->data.hatch = hatch;
    return AddObject(std::move(b));
}

// Copies the pattern out of the bitmap, so the brush does not depend on it later.
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    auto b = NewBrushObject();
    if (!PatternOfBitmap(bitmap, &b->data)) return 0;
    return AddObject(std::move(b));
}

HFONT CreateFontIndirectW(const LogFont& font) { return AddObject(MakeFont(font)); }

HPALETTE CreatePalette(const LogPaletteHeader& header, std::span<const PaletteEntry> entries) {
    // The span may hold more entries than the header counts, and the surplus is ignored; fewer are
    // refused, because the copy below would read past the end.
    if (header.version != 0x300 || header.count == 0 || entries.size() < header.count) return 0;
    auto p = std::make_unique<PaletteObject>();
    p->entries.assign(entries.begin(), entries.begin() + header.count);
    return AddObject(std::move(p));
}

// Describes an object in the structure of its kind. A null out asks for the size needed, a buffer
// that is too small gets nothing and 0, and success returns the bytes written.
int32_t GetObject(HGDIOBJ object, int32_t size, void* out) {
    Object* o = Find(object);
    if (!o) return 0;
    const auto copy = [&](const void* from, int32_t bytes) {
        if (!out) return bytes;
        if (size < bytes) return 0;
        std::memcpy(out, from, size_t(bytes));
        return bytes;
    };
    switch (o->type) {
        case ObjectType::kFont: return copy(&static_cast<FontObject*>(o)->log, int32_t(sizeof(LogFont)));
        case ObjectType::kPalette: {
            // A palette is described by its number of entries alone. The colours come from
            // GetPaletteEntries.
            const uint16_t count = uint16_t(static_cast<PaletteObject*>(o)->entries.size());
            return copy(&count, int32_t(sizeof count));
        }
        case ObjectType::kBitmap: {
            auto* b = static_cast<BitmapObject*>(o);
            BitmapDescription d;
            d.width = b->width;
            d.height = b->height;
            d.widthBytes = b->rowBytes;
            d.bitsPixel = b->bitsPerPixel;
            // Only a DIB exposes its pixels. The pointer goes into the bitmap's own storage and is
            // good only as long as the bitmap lives.
            d.bits = b->dib ? b->storage.get() : nullptr;
            return copy(&d, int32_t(sizeof d));
        }
        case ObjectType::kBrush: {
            auto* b = static_cast<BrushObject*>(o);
            LogBrush l{b->data.style, b->data.color, b->data.hatch};
            return copy(&l, int32_t(sizeof l));
        }
        case ObjectType::kPen: {
            auto* p = static_cast<PenObject*>(o);
            const PenDescription d{p->style, p->width, p->brush.style, p->color, p->brush.hatch};
            return copy(&d, int32_t(sizeof d));
        }
        default: return 0;
    }
}

// An empty span asks for the number of entries. Otherwise it copies what fits: from entry 18 of 20
// into a span of 5, it copies 2 and returns 2.
uint32_t GetPaletteEntries(HPALETTE palette, uint32_t start, std::span<PaletteEntry> out) {
    PaletteObject* p = FindPalette(palette);
    if (!p) return 0;
    if (out.empty()) return uint32_t(p->entries.size());
    if (start >= p->entries.size()) return 0;
    const size_t n = std::min(out.size(), p->entries.size() - start);
    std::copy_n(p->entries.begin() + ptrdiff_t(start), n, out.begin());
    return uint32_t(n);
}

// Changes nothing: it only tells whether the handle names an object.
bool UnrealizeObject(HGDIOBJ object) { return Find(object) != nullptr; }

void ResetGdi() {
    ResetPortContexts();
    ResetObjects();
    ResetMetafiles();
    SetImageLibraryMissing(false);
}

}  // namespace gdi
