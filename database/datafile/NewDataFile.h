// A new data file: the question for its name (with the segments dialog when
// the user wants several segments), the writing of a complete, empty data
// file (header written last, so a cut leaves no file that reads as a data
// file), and the segments dialog "selectsegs" that also adds segments to an
// open data file and sets their maximum sizes.
#pragma once

#include <cstdint>
#include <string>

namespace datafile {

// The layout of segment 1 for block size B.
struct NewDataFileLayout {
    int32_t bitmapListAt;  // 512 + B
    int32_t bitmapPageAt;
    int32_t segmentTableAt;
    int32_t tablesAt;
    int32_t usedSize;
};
NewDataFileLayout NewDataFileLayoutFor(int32_t blockSize, int32_t segmentCount);

// What the question for a new data file answers.
inline constexpr int16_t kNewDataFileChosen = 0;
inline constexpr int16_t kNewDataFileWithSegments = 1;
inline constexpr int16_t kNewDataFileCancelled = -1;

struct NewDataFileHooks {
    // The save dialog for the data file (proposed path in, chosen out).
    // Default: no one to ask, cancelled (logged).
    int16_t (*askDataFile)(std::string* path) = nullptr;
    // Pixels of text in a font, size and style. Default: 7 a character, the
    // width of the dialogs' list font.
    int32_t (*textWidth)(const std::string& text, int16_t font, int16_t size, uint8_t style) = nullptr;
};
void SetNewDataFileHooks(const NewDataFileHooks& hooks);
const NewDataFileHooks& GetNewDataFileHooks();
// What this library fills in for an entry left empty.
const NewDataFileHooks& DefaultNewDataFileHooks();
void ResetNewDataFile();

// The segments dialog; true when accepted.
bool RunSegmentsDialog(bool create, bool addAtOnce);
// The maximum size the dialog sets from "blocksize" (megabytes, every digit
// counts): false when over 4,095 MB; a limit below the used size is raised
// to the used size plus 1,024 bytes; 0 stays unlimited.
bool SegmentLimitFromText(const uint8_t* pascal, int32_t usedSize, int32_t* limit);
// The row of the list for segment n.
std::string SegmentRowText(int32_t n);
// A row fitted to width pixels: while too wide, the folders after the first
// path element give way one by one to "...".
std::string FitSegmentRow(const std::string& row, int32_t width, int16_t font, int16_t size, uint8_t style);

// Error in the last-error word; 1 when cancelled.
int16_t AskNewDataFile();
// Resets the data file in memory, asks, and writes the new file.
int16_t CreateDataFile(bool besideFlag);

}  // namespace datafile
