// Points and shapes of the interface: a point, and shapes as their
// bounding rectangle (signed 32-bit position and size, the right and bottom
// edges outside) with the rectangle, oval, rounded rectangle, arc, pie,
// chord, line, polyline and polygon kinds; hit tests, union and
// intersection, and the conversions to and from the toolbox layer's 16-bit
// rectangle and the GDI rectangle. Values only: they allocate nothing,
// except a polygon's point list.
#pragma once

#include <cstdint>

#include "platform/gdi/GdiTypes.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/QuickDrawText.h"
#include "platform/toolbox/Regions.h"
#include "toolbox/objects/VObject.h"

class VFrameGeometry;
class VStream;

class VPoint : public VObject {
public:
    VPoint() = default;
    VPoint(int32_t x, int32_t y) : fX(x), fY(y) {}
    VPoint(const VPoint& other) : VObject(), fX(other.fX), fY(other.fY) {}
    VPoint& operator=(const VPoint& other) {
        fX = other.fX;
        fY = other.fY;
        return *this;
    }

    virtual void Get(int32_t& x, int32_t& y) const {
        x = fX;
        y = fY;
    }
    virtual void Set(int32_t x, int32_t y) {
        fX = x;
        fY = y;
    }
    virtual void Offset(int32_t dx, int32_t dy) {
        fX += dx;
        fY += dy;
    }

    void SetX(int32_t x) { Set(x, fY); }
    void SetY(int32_t y) { Set(fX, y); }
    int32_t GetX() const { return fX; }
    int32_t GetY() const { return fY; }
    VPoint GetPoint() const { return VPoint(fX, fY); }
    bool operator==(const VPoint& o) const { return fX == o.fX && fY == o.fY; }
    bool operator!=(const VPoint& o) const { return !(*this == o); }

protected:
    int32_t fX = 0;
    int32_t fY = 0;
};

class VShape : public VObject {
public:
    VShape() = default;
    // A negative size is stored as its absolute value.
    VShape(int32_t x, int32_t y, int32_t width, int32_t height)
        : fX(x), fY(y), fWidth(width < 0 ? -width : width), fHeight(height < 0 ? -height : height) {}
    VShape(const VShape& other) : VObject(), fX(other.fX), fY(other.fY), fWidth(other.fWidth), fHeight(other.fHeight) {}
    // Through the virtual setters, so that a subclass sees both changes.
    VShape& operator=(const VShape& other) { return Assign(other); }

    // Stored as given, a negative size too.
    virtual void SetPosition(int32_t x, int32_t y);
    virtual void SetSize(int32_t width, int32_t height);
    virtual bool ContainsPoint(const VPoint& p) const;
    virtual bool ContainsLocalPoint(const VPoint& p) const;
    virtual void Inset(int32_t dx, int32_t dy);
    // Touching edges count as overlapping.
    virtual bool Overlaps(const VShape& other) const;
    virtual void SetEmpty();
    virtual bool IsEmpty() const;

    VShape& Assign(const VShape& other);
    bool operator==(const VShape& o) const {
        return fX == o.fX && fY == o.fY && fWidth == o.fWidth && fHeight == o.fHeight;
    }
    bool operator!=(const VShape& o) const { return !(*this == o); }
    // Shapes that only touch intersect in nothing, at the origin.
    VShape& Union(const VShape& other);
    VShape& Intersect(const VShape& other);

    int32_t GetX() const { return fX; }
    int32_t GetY() const { return fY; }
    int32_t GetWidth() const { return fWidth; }
    int32_t GetHeight() const { return fHeight; }
    int32_t GetRight() const { return fX + fWidth; }
    int32_t GetBottom() const { return fY + fHeight; }

protected:
    int32_t fX = 0;
    int32_t fY = 0;
    int32_t fWidth = 0;
    int32_t fHeight = 0;
};

class VRect : public VShape {
public:
    VRect() = default;
    VRect(int32_t x, int32_t y, int32_t width, int32_t height) : VShape(x, y, width, height) {}
    VRect(const VRect& other) = default;
    VRect& operator=(const VRect& other) {
        Assign(other);
        return *this;
    }
    explicit VRect(const VFrameGeometry& frame);
    // A toolbox rectangle by its two corners, each field sign-extended.
    VRect(mac::Point topLeft, mac::Point bottomRight);

    static VRect FromEdges(int32_t left, int32_t top, int32_t right, int32_t bottom);
    void SetFromFrame(const VFrameGeometry& frame);
    // In 16-bit arithmetic: coordinates beyond it wrap.
    void ToQDRect(mac::Rect& out) const;
    void ToRECT(gdi::Rect& out) const;
};

class VRoundRect : public VRect {
public:
    VRoundRect(int32_t x, int32_t y, int32_t width, int32_t height, int32_t ovalWidth, int32_t ovalHeight)
        : VRect(x, y, width, height), fOvalWidth(ovalWidth), fOvalHeight(ovalHeight) {}
    int32_t GetOvalWidth() const { return fOvalWidth; }
    int32_t GetOvalHeight() const { return fOvalHeight; }

private:
    int32_t fOvalWidth;
    int32_t fOvalHeight;
};

// The oval inscribed in the bounds.
class VOval : public VShape {
public:
    VOval() = default;
    VOval(int32_t x, int32_t y, int32_t width, int32_t height) : VShape(x, y, width, height) {}
};

// Angles are kept in radians, the start reduced to one turn, the span to
// less than one turn either way.
class VArc : public VShape {
public:
    VArc(int32_t x, int32_t y, int32_t width, int32_t height, int16_t startDegrees, int16_t arcDegrees);
    VArc(int32_t x, int32_t y, int32_t width, int32_t height, double startRadians, double arcRadians);
    double GetStartAngle() const { return fStartAngle; }
    double GetArcAngle() const { return fArcAngle; }

private:
    double fStartAngle;
    double fArcAngle;
};

class VPie : public VArc {
public:
    using VArc::VArc;
};

class VChord : public VArc {
public:
    using VArc::VArc;
};

// A segment as its bounding box: the position is the left end's x, the size
// never negative. The slope flag is set for a segment that does not rise
// from left to right; it then runs from (x, y) to (x + width, y + height).
// A rising one runs from (x, y + height) to (x + width, y).
class VLine : public VShape {
public:
    VLine() = default;
    VLine(int32_t x1, int32_t y1, int32_t x2, int32_t y2);
    void SetSize(int32_t width, int32_t height) override;
    bool GetSlope() const { return fSlope; }

private:
    bool fSlope = false;
};

class VPolyLine : public VShape {
public:
    VPolyLine() = default;
};

// Points in a block of the memory manager, 8 bytes each (x then y), with
// their bounds as the shape's; the 'POLY' stream form.
class VPolygon : public VShape {
public:
    static constexpr int32_t kTag = 0x504F4C59;  // 'POLY'
    // The stream form counts in 16 bits.
    static constexpr int32_t kMaxStreamedPoints = 32767;

    VPolygon();
    ~VPolygon() override;
    VPolygon(const VPolygon&) = delete;
    VPolygon& operator=(const VPolygon&) = delete;

    // A point the block cannot grow for is dropped.
    void AddPoint(int32_t x, int32_t y);
    void AddRelativePoint(int32_t dx, int32_t dy);
    void Close();
    void SetPosition(int32_t x, int32_t y) override;
    void SetSize(int32_t width, int32_t height) override;
    void SetEmpty() override;
    int32_t LoadFromStream(VStream& stream, int32_t tag) override;
    // More points than the form counts: kStreamErrNotSupported, nothing
    // written.
    int32_t SaveToStream(VStream& stream, int32_t tag) override;

    int32_t GetCount() const { return fCount; }
    Handle GetPoints() const { return fPoints; }
    // 0-based; (0, 0) outside the list.
    void GetPointAt(int32_t index, int32_t* x, int32_t* y) const;
    int32_t GetMinX() const { return fMinX; }
    int32_t GetMinY() const { return fMinY; }

private:
    void Clear();

    Handle fPoints = 0;
    int32_t fMinX = 0;
    int32_t fMinY = 0;
    int32_t fMaxX = 0;
    int32_t fMaxY = 0;
    int32_t fCount = 0;
    int32_t fLastX = 0;
    int32_t fLastY = 0;
};
