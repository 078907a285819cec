// The print-to-document plug-in's answer to every call of the engine: -1
// and -2 start and free its state, 1 to 44 are its commands, and every
// number above 44 does nothing (it would otherwise install a printer).
#include <cstdint>

#include "plugins/papyrel/Formats.h"
#include "plugins/papyrel/Printers.h"
#include "plugins/papyrel/Settings.h"
#include "plugins/support/PluginApi.h"
#include "plugins/support/UtilityCommands.h"

namespace papyrel {

namespace {

constexpr int32_t kSelectorInit = -1, kSelectorTeardown = -2;
constexpr int32_t kLastCommand = 44;

enum Command : int32_t {
    kVersion = 1,
    kCopyright = 2,
    kSetUp = 3,
    kGetDirectory = 4,
    kSetDirectory = 5,
    kExtension = 10,
    kFirstStoredName = 11,
    kLastStoredName = 14,
    kFirstStoredDocument = 15,
    kLastStoredDocument = 18,
    kTea = 19,
    kEncodeBase64 = 25,
    kDecodeBase64 = 26,
    kAllFormats = 29,
    kTypeNames = 30,
    kDocumentTypeOf = 31,
    kStandardDirectory = 34,
    kRootName = 37,
    kExplanations = 40,
};

void Command(int32_t number, PA_PluginParameters params) {
    if (number >= kFirstStoredName && number <= kLastStoredName) {
        Entry_GetStoredDocumentName(params, number - kFirstStoredName + 1);
        return;
    }
    if (number >= kFirstStoredDocument && number <= kLastStoredDocument) {
        Entry_GetStoredDocument(params, number - kFirstStoredDocument + 1);
        return;
    }
    switch (number) {
        case kVersion: Entry_GetPlugInVersion(params); return;
        case kCopyright: Entry_GetPlugInCopyright(params); return;
        case kSetUp: Entry_SetUpPrinters(params); return;
        case kGetDirectory: Entry_GetOEMPrinterDirectory(params); return;
        case kSetDirectory: Entry_SetOEMPrinterDirectory(params); return;
        case kExtension: Entry_GetDocumentExtensionFromTPYRFormatID(params); return;
        case kTea: Entry_TEA_EncodeDecode(params); return;
        case kEncodeBase64: Entry_EncodeBase64(params); return;
        case kDecodeBase64: Entry_DecodeBase64(params); return;
        case kAllFormats:
            Entry_GetAllTPYRFormatIDs_Extensions_Explanations_BPP_FileTypeOpts_ParentGrpIDs(params);
            return;
        case kTypeNames: Entry_GetDocTypeNames_InOrder(params); return;
        case kDocumentTypeOf: Entry_GetTPYRDocumentTypeNumberFromTPYRFormatID(params); return;
        case kStandardDirectory: Entry_GetStandardDirectoryName(params); return;
        case kRootName: Entry_GetOEMPrinterRootName(params); return;
        case kExplanations: Entry_GetRequestedTPYRFormat_Explanations(params); return;
        default: PrinterCommand(number, params); return;
    }
}

}  // namespace

}  // namespace papyrel

void PluginMain(int32_t selector, PA_PluginParameters params) {
    using namespace papyrel;
    if (selector == kSelectorTeardown) {
        DeinitPlugin();
        return;
    }
    if (selector == kSelectorInit) {
        InitPlugin();
        return;
    }
    if (selector < 1 || selector > kLastCommand || !State().initialised) return;
    Command(selector, params);
}
