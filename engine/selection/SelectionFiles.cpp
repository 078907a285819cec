// The swap-file hooks and their failing defaults.
#include "engine/selection/SelectionFiles.h"

namespace {

// Keeps one process-wide table of swap-file calls and fills its gaps, so that code calling through
// it need not test an entry for null. SetSelectionFileHooks replaces the whole table, and
// GetSelectionFileHooks puts the failing defaults in place when nothing was installed before the
// first use.
SelectionFileHooks gSelectionFileHooks;

int16_t SwapHookFailSwap(int16_t, int32_t) { return kNoSwapFiles; }
int16_t SwapHookFailOpen(int16_t) { return kNoSwapFiles; }
int16_t SwapHookFailRead(int64_t, void*, int32_t*) { return kNoSwapFiles; }
int16_t SwapHookFailWrite(int64_t, const void*, int32_t) { return kNoSwapFiles; }
// With a length of 0, SelectionPage works out that there are no bytes to read and leaves its new
// page zeroed.
int64_t SwapHookNoLength() { return 0; }
void SwapHookNoClose(int16_t) {}
int16_t SwapHookFailRename(int16_t, const uint8_t*, int16_t) { return kNoSwapFiles; }
int16_t SwapHookFailDeleteNamed(int16_t, int32_t, const uint8_t*, int16_t) { return kNoSwapFiles; }
int16_t SwapHookFailReadNamed(int16_t, int32_t, const uint8_t*, int16_t, void*, int32_t) { return kNoSwapFiles; }

SelectionFileHooks WithFailingDefaults(const SelectionFileHooks& hooks) {
    // An entry left null gets the failing default, not the one installed before.
    SelectionFileHooks h = hooks;
    if (!h.swapSelectionToFile) h.swapSelectionToFile = SwapHookFailSwap;
    if (!h.openSelectionFile) h.openSelectionFile = SwapHookFailOpen;
    if (!h.readOpenFile) h.readOpenFile = SwapHookFailRead;
    if (!h.writeOpenFile) h.writeOpenFile = SwapHookFailWrite;
    if (!h.openFileLength) h.openFileLength = SwapHookNoLength;
    if (!h.closeSelectionFile) h.closeSelectionFile = SwapHookNoClose;
    if (!h.deleteSelectionFile) h.deleteSelectionFile = SwapHookFailOpen;
    if (!h.renameToNamedFile) h.renameToNamedFile = SwapHookFailRename;
    if (!h.renameFromNamedFile) h.renameFromNamedFile = SwapHookFailRename;
    if (!h.deleteNamedFile) h.deleteNamedFile = SwapHookFailDeleteNamed;
    if (!h.readNamedFile) h.readNamedFile = SwapHookFailReadNamed;
    return h;
}

}  // namespace

void SetSelectionFileHooks(const SelectionFileHooks& hooks) { gSelectionFileHooks = WithFailingDefaults(hooks); }
const SelectionFileHooks& DefaultSelectionFileHooks() {
    static const SelectionFileHooks defaults = WithFailingDefaults({});
    return defaults;
}

const SelectionFileHooks& GetSelectionFileHooks() {
    // This one entry stands for the whole table: every install fills it, so it is null only before
    // the first.
    if (!gSelectionFileHooks.swapSelectionToFile) SetSelectionFileHooks({});
    return gSelectionFileHooks;
}
