// Selection swap files: a table's current selection written to a file of
// its own ("<table>$<process>.sel") when it cannot grow in memory, with
// only a table of its 1,024-number pages kept in memory; the one open swap
// file; and the named-selection files beside them. The files lie in a
// private folder (0700) made for the run, or the folder set here.
#pragma once

#include <cstdint>
#include <string>

inline constexpr uint32_t kSwapFileType = 0x51375858;  // 'Q7XX'
inline constexpr int32_t kSwapTrailerBlocks = 8;
inline constexpr int32_t kSwapTrailerBytes = 10;

int16_t SwapSelectionToFile(int16_t table, int32_t count);
int16_t OpenSelectionFile(int16_t table);
// The open file: reference, table and process (0 = none).
int16_t OpenSelectionFileTable();
int16_t OpenSelectionFileProcess();

// The folder of the swap files (made private when this run makes it).
void SetSelectionSwapFolder(const std::string& folder);
std::string SelectionSwapFolder();
// A named selection's file name: the name when it has only letters, digits,
// spaces, '-' and '_', else "%" and the hex of its bytes; then "." and the
// number.
std::string NamedSelectionFileName(const uint8_t* name, int16_t number);

// Installs the swap files in the selections; reset closes the open file and
// removes the folder this run made when it is empty.
void StartSelectionSwapFiles();
void ResetSelectionSwapFiles();
