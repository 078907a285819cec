// The printer commands (see Printers.h).
#include "plugins/papyrel/Printers.h"

#include "plugins/papyrel/Settings.h"

namespace papyrel {

namespace {

enum PrinterCommandNumber : int32_t {
    kGetDocFormats = 6,
    kGetType = 43,
    kJobsInQueue = 44,
};

// The answer of a printer command that cannot run.
void AnswerFailure(int32_t number, PA_PluginParameters params) {
    switch (number) {
        case kGetDocFormats: PA_ReturnText(params, "", 0); return;
        case kGetType:
        case kJobsInQueue: PA_ReturnLong(params, -1); return;
        default: PA_ReturnLong(params, 0); return;
    }
}

}  // namespace

void PrinterCommand(int32_t number, PA_PluginParameters params) { AnswerFailure(number, params); }

}  // namespace papyrel
