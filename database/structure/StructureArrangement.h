// The automatic arrangement of a structure's table boxes (engine request
// 352): every table and sub-table definition of a resource file becomes a
// node, nodes that a relation or a sub-table field joins are linked, and
// each node is placed on a square spiral around the middle of a canvas of
// 2,000 by 2,000 so that its boxes keep clear of the others and its
// relation lines stay short and cross few boxes. The new rectangles are
// written into the definitions and the file is updated.
#pragma once

#include <cstdint>

namespace structure {

inline constexpr int32_t kArrangementCanvas = 2000;

// The resource layer's error; 0 also when the file holds no definitions.
// A file that is not open answers resFNotFound and nothing is written; an
// error while reading the table list or a definition writes nothing.
int16_t ArrangeStructure(int16_t file);

// The length of the part of an axis-parallel segment from (x1, y1) to
// (x2, y2) (vertical when x1 = x2, else horizontal at y1) that lies inside
// the rectangle (top, left, bottom, right), edges included.
int32_t OverlapLength(int32_t x1, int32_t x2, int32_t y1, int32_t y2, const int16_t rect[4]);

}  // namespace structure
