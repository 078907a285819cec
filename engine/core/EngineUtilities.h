// Small services of the engine core that many subsystems call: copies of
// handles and cache blocks, the disposal of a list of handles, file names
// and the extensions folder, modifier keys, window titles, word breaks for
// text selection, the lookup of coded texts, free disk space, the current
// user's name, scrolling in interface colours, the copy of typed parameter
// descriptors, the empty hooks and the teardown at quit. Texts are Pascal
// strings in the Mac character set; paths are '/' paths.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "engine/core/EngineColors.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/Regions.h"
#include "platform/toolbox/Windows.h"

// --- handle copies (the layer's memory error becomes the last toolbox error)
// A new handle of the source's size holding its bytes; *out = 0 when the
// allocation failed or the source is not a handle.
void CopyHandle(Handle source, Handle* out);
// The same with the emergency reserve switched off during the allocation.
void CopyHandleNoReserve(Handle source, Handle* out);
bool CopyHandleNoReserveChecked(Handle source, Handle* out);

// A port's foreground and background colours.
struct PortColors {
    RGBColor fore;
    RGBColor back;
};

// What the utilities tell or ask other subsystems, each installed when its
// owner lands. A missing entry does nothing, answers nothing, or, for the
// cache zone, makes and measures ordinary handles.
struct EngineUtilityHooks {
    // The debugger is told about a list of handles before it goes.
    void (*handleListDisposing)(Handle list, int16_t count) = nullptr;
    // The database cache zone: a new block of a kind (0 when no memory is
    // left), and a block's size as its header gives it.
    Handle (*newCacheHandle)(int32_t size, int16_t kind) = nullptr;
    int32_t (*cacheHandleSize)(Handle block) = nullptr;
    // Whether a handle is the zone's, its data and its disposal (the zone's
    // handles are not the toolbox layer's ids).
    bool (*isCacheHandle)(Handle block) = nullptr;
    uint8_t* (*cacheHandleData)(Handle block) = nullptr;
    void (*disposeCacheHandle)(Handle block) = nullptr;
    // The security manager: the current user's name as a Pascal string
    // (256 bytes of room), empty when there is no such user.
    void (*currentUserName)(uint8_t* out) = nullptr;
    // The interface toolkit: sets the current port's colours to the current
    // look's interface colours, answering the old ones in saved (false when
    // nothing was set); and sets them back.
    bool (*applyInterfaceColors)(PortColors* saved) = nullptr;
    void (*setPortColors)(const PortColors& colors) = nullptr;
};
void SetEngineUtilityHooks(const EngineUtilityHooks& hooks);
const EngineUtilityHooks& GetEngineUtilityHooks();

// Copies into the database cache zone, in a block of the kind; from a cache
// block, its size is the header's, cut to what the block holds. The last
// toolbox error is the allocation's; *out = 0 when there is no copy.
void CopyHandleToCachePool(Handle source, Handle* out, int16_t kind);
void CopyCacheBlockToCachePool(Handle cacheBlock, Handle* out, int16_t kind);
// Into an ordinary handle, allocated with the emergency reserve switched off.
void CopyCacheBlockToHandle(Handle cacheBlock, Handle* out);

// Disposes the first |*count| handles held in the block *list (each slot
// cleared), then the block; both become 0. Only slots inside the block are
// read, whatever the count says.
void DisposeHandleArray(Handle* list, int16_t* count);

// --- file names
// Cuts the name before its last "." when that "." is one of its last four
// characters.
void StripFileExtension(uint8_t* name);
// out (256 bytes): the name cut before its first "." (its first eight
// characters when that leaves nothing), with "\", " ", ":", "?", "/" and "*"
// made "_"; the bytes of two-byte characters are left alone.
void MakeFileNameSafe(const uint8_t* name, uint8_t* out);

// The names of the engine's folders: an item of 'STR#' 10135 when it is not
// empty and is a plain name (no separator, not "." or ".."), else the
// default. UTF-8.
inline constexpr int16_t kEngineFolderNameList = 10135;
std::string EngineFolderName(int16_t item, const char* defaultName);

// The extensions folder: the running program's folder and the name of item
// 5 ("Q7 Extensions" by default), with a final '/'. False, with out empty,
// when the program's path cannot be read.
inline constexpr const char* kExtensionsFolderName = "Q7 Extensions";
inline constexpr int16_t kExtensionsFolderNameItem = 5;
bool GetExtensionsFolderPath(std::string* out);

// --- keyboard: the layer's key map, Option (bit 2 of byte 7, the Alt key)
// and Shift (bit 0 of byte 7)
bool IsOptionDownInKeyMap();
bool IsShiftDownInKeyMap();

// --- window titles: the title (a Pascal string) is set only when it differs
// byte for byte from the window's.
void SetWindowTitleIfChanged(mac::WindowRef window, const uint8_t* title);

// --- the current user's name, a Pascal string of at most 80 characters
// (out: 81 bytes); empty when there is no such user.
inline constexpr int32_t kUserNameMaxLength = 80;
void GetCurrentUserName(uint8_t* out);

// --- drawing: scrolls the bits of the rectangle of the current port;
// interfaceColors: in the current look's interface colours, the port's own
// put back afterwards.
void ScrollRectWithColors(const mac::Rect* rect, int16_t dh, int16_t dv, bool interfaceColors);

// --- the empty hooks called at fixed points: at the start of engine-request
// bodies and drawing routines, in command and interface routines, the fixed
// answers, and the user-item procedure of dialog items that draw nothing.
inline void EngineRequestEntryHook() {}
inline void InterfaceRoutineHook() {}
inline bool HookAnswerTrue() { return true; }
inline bool HookAnswerFalse() { return false; }
inline void EmptyUserItemProc(uint32_t /*dialog*/, int16_t /*item*/) {}

// --- word breaks
inline constexpr uint32_t kWordBreakType = 0x7762726B;  // 'wbrk'
inline constexpr int16_t kSystemScript = 0;             // the layer knows Roman only
inline constexpr int32_t kWordCharacterSetSize = 32;    // 256 bits, bit c of byte c / 8
// True when the character at offset does not belong to a word; true, reading
// nothing, when the offset lies outside the text.
bool IsWordBreakAt(std::span<const uint8_t> text, int32_t offset);

// --- coded texts
inline constexpr int16_t kCodedTextList = 104;
// The item of 'STR#' 104 whose text begins with the code (its first four
// characters, padded with spaces, as a four-character code); 0 when none.
int16_t FindCodeInStringList(uint32_t code);
// The sorted index of the list's codes; made at start-up (or at the first
// search) and dropped by the engine's reset.
void BuildCodedTextIndex();
void ResetEngineUtilities();

// --- disk space
// Free bytes of the file system that holds path (a file or folder on the
// volume), capped at 2,147,483,646; *out = 0 and the error on failure.
int16_t GetVolumeFreeBytes(const char* path, int32_t* out);
inline constexpr int32_t kMaxVolumeFreeBytes = 2147483646;

// --- typed parameter descriptors
// Layout: kind at 0, a byte after it at 1, then by kind from 2 on: one byte
// (0); a word (1, 13); the language value, 42 bytes (2); a word count, two
// words and the count's words (3); the name, a Pascal string of at most 31
// characters in 32 bytes, then a long at 34, a flag byte at 38 and, when the
// flag is 0, a long at 39 (9, 26, 35); the name alone (11, 22, 36); two
// bytes, then a Pascal string of at most 81 characters at 4 (23, 27). Words
// and longs in the machine's order. Kinds 8, 10 and 37 up are copied whole.
inline constexpr size_t kParameterDescriptorSize = 88;
inline constexpr size_t kParameterValueSize = 42;
inline constexpr size_t kParameterNameSize = 32;
inline constexpr size_t kParameterTextLength = 81;
// Copies what the descriptor's kind (byte 0) says it holds; never more than
// its 88 bytes, whatever its counts and lengths say.
void CopyParameterDescriptor(std::span<const uint8_t, kParameterDescriptorSize> source,
                             std::span<uint8_t, kParameterDescriptorSize> destination);

// --- quit
// Puts back the layer's own routines of the two traps the engine patches at
// start-up, frees every process record and the table, then the scheduler's
// tables. From the scheduler fiber only: no process may be running.
inline constexpr uint16_t kTrapPatchedAtStart1 = 0xA8FD;
inline constexpr uint16_t kTrapPatchedAtStart2 = 0xA88B;
void DisposeAllProcessRecords();
// Unbinds the engine object layer (its toolbox terminators with it) and
// leaves the program with status 0; does not return.
[[noreturn]] void ExitApplication();
