// Making a new data segment: the segment layer of database opening creates
// and names the file, lays it out and writes the segment table again. Until
// that layer is written, the least form here does it: the file is named
// from the last segment's name ("Base.Q7S", then "Base2.Q7S", ...) in its
// folder, without asking, and laid out as a segment file is on disk (its
// number at 0, the bitmap-page list at 512, the first bitmap page at 16896),
// in the data file's byte order.
#pragma once

#include <cstdint>

inline constexpr int32_t kNewSegmentZeroBytes = 18432;
inline constexpr int32_t kNewSegmentBitmapAt = 16896;
inline constexpr int32_t kNewSegmentListAt = 512;
inline constexpr int32_t kNewSegmentUnit = 128;
inline constexpr int16_t kNewSegmentShift = 7;

struct DataSegmentLayer {
    // Creates segment number (count + 1) and appends it to the segment
    // table; false when the file could not be made.
    bool (*createDataSegment)(int32_t count, int32_t number, bool automatic);
    // Writes the new segment's layout; errors in the last toolbox error.
    void (*openNewDataSegment)(int32_t number, int32_t flags);
    // Writes the grown segment table and the header (the table had
    // oldCount records); errors in the last toolbox error.
    void (*refreshSegmentFiles)(int32_t oldCount);
};
void SetDataSegmentLayer(const DataSegmentLayer& layer);
const DataSegmentLayer& GetDataSegmentLayer();
void ResetDataSegmentLayer();

// The least forms, also reachable for the layer that replaces them.
bool CreateDataSegmentFile(int32_t count, int32_t number, bool automatic);
void LayOutNewDataSegment(int32_t number, int32_t flags);
void RewriteSegmentTable(int32_t oldCount);
// Closes and forgets the segments after keptCount; with deleteFiles their
// files go too.
void DiscardNewSegments(int32_t keptCount, bool deleteFiles);
// The used end of a freshly laid-out segment: every block that holds a byte
// of its layout.
int32_t NewSegmentUsedEnd(int32_t number);
