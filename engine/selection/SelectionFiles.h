// What the selections ask of the selection swap files, which the design
// environment keeps: swapping a table's selection to its file, making the
// file the open one, reading and writing its pages, and moving the file to
// and from a named selection's file in the same folder. Installed from
// above; without it every call fails (-43) and selections stay in memory.
#pragma once

#include <cstdint>

inline constexpr int16_t kNoSwapFiles = -43;

struct SelectionFileHooks {
    // Writes the current process's selection of the table to its file with
    // room for count numbers (-1: the selection's count), leaving the entry
    // paged with an empty page table; on failure the selection stays in
    // memory and no file is recorded as open.
    int16_t (*swapSelectionToFile)(int16_t table, int32_t count) = nullptr;
    // Makes the table's file (of the current process) the open one.
    int16_t (*openSelectionFile)(int16_t table) = nullptr;
    // On the open file; *count in/out.
    int16_t (*readOpenFile)(int64_t offset, void* bytes, int32_t* count) = nullptr;
    int16_t (*writeOpenFile)(int64_t offset, const void* bytes, int32_t count) = nullptr;
    int64_t (*openFileLength)() = nullptr;
    // Closes the open file when it is the table's of the current process.
    void (*closeSelectionFile)(int16_t table) = nullptr;
    int16_t (*deleteSelectionFile)(int16_t table) = nullptr;
    // Renames the table's file to the file of a named selection (a name
    // made from the selection's name and number, never replacing a file),
    // and back.
    int16_t (*renameToNamedFile)(int16_t table, const uint8_t* name, int16_t number) = nullptr;
    int16_t (*renameFromNamedFile)(int16_t table, const uint8_t* name, int16_t number) = nullptr;
    // A named selection's file, in the folder given.
    int16_t (*deleteNamedFile)(int16_t volume, int32_t folder, const uint8_t* name, int16_t number) = nullptr;
    int16_t (*readNamedFile)(int16_t volume, int32_t folder, const uint8_t* name, int16_t number, void* bytes,
                             int32_t count) = nullptr;
};
// A null entry fails.
void SetSelectionFileHooks(const SelectionFileHooks& hooks);
const SelectionFileHooks& GetSelectionFileHooks();
// The failing entries a null one is given.
const SelectionFileHooks& DefaultSelectionFileHooks();
