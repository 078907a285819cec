// A small program for the quit test: binds the engine object layer, starts
// engine processes and lets them run, then quits with one of them still
// alive through ExitApplication.
// It writes "running" once the processes ran and "unbound" from the layer's
// last terminator; reaching the end of main is a fault (status 3).
#include <unistd.h>

#include <cstdio>

#include "engine/core/EngineStart.h"
#include "engine/core/EngineUtilities.h"
#include "engine/objects/EngineBinding.h"
#include "tests/support/ProcessHarness.h"

namespace {

int gQuitHelperSlices = 0;

void QuitHelperCallback(int16_t, EngineBlock* block) { block->error = -1; }

void SayUnbound() { std::fputs("unbound\n", stdout); }

}  // namespace

int main() {
    StartEngine();
    ToolboxInitialisers initialisers;
    initialisers.disposeSharedTextEditor = &SayUnbound;
    SetToolboxInitialisers(initialisers);
    BindEngineLayer(&QuitHelperCallback, 1033);
    if (!IsEngineLayerBound()) return 2;
    ProcessHarness harness;
    for (int i = 0; i < 3; ++i) {
        harness.Launch([] {
            for (int k = 0; k < 3; ++k) {
                ++gQuitHelperSlices;
                YieldAbsolute();
            }
        });
    }
    // One still runs when the program quits.
    harness.Launch([] { ProcessHarness::WaitUntil([] { return false; }); });
    if (!harness.RunUntil([] { return gQuitHelperSlices >= 9; })) return 4;
    std::fputs("running\n", stdout);
    ExitApplication();
    return 3;
}
