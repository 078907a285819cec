// A plug-in built on the support library alone, as a plug-in author builds
// one: its commands read a longint parameter and a process variable, answer
// their sum, set a text variable and echo a text; it notes its initialise
// and teardown calls, with its own file's name, in the file that
// Q7_TEST_PLUGIN_LOG names.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plugins/support/PluginApi.h"
#include "plugins/support/PluginToolbox.h"
#include "plugins/support/Utilities.h"

namespace {

enum Command : int32_t { kAdd = 1, kInitAnswer = 2, kEcho = 3, kHandles = 4 };

int32_t gInterfaceVersion = 0;

// This library's file name, told apart from a copy of it in another bundle.
std::string OwnName() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&OwnName), &info) == 0 || info.dli_fname == nullptr) return "?";
    const std::string path = info.dli_fname;
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

void Note(const char* what) {
    const char* log = std::getenv("Q7_TEST_PLUGIN_LOG");
    if (log == nullptr) return;
    if (FILE* f = std::fopen(log, "a")) {
        std::fprintf(f, "%s %s\n", OwnName().c_str(), what);
        std::fclose(f);
    }
}

int32_t NumberOf(const PA_Variable& v) {
    if (PA_GetVariableKind(v) == 1) return int32_t(PA_GetRealVariable(v));
    return PA_GetLongintVariable(v);
}

// Parameter 1 plus the process variable vIn; vOut becomes a text.
void Add(PA_PluginParameters params) {
    PA_Variable in = PA_GetVariable("vIn");
    const int32_t sum = PA_GetLongParameter(params, 1) + NumberOf(in);
    PA_ClearVariable(&in);
    PA_Variable out{};
    PA_SetTextVariable(&out, "Caf\xE9", 4);
    PA_SetVariable("vOut", out, 1);
    PA_ClearVariable(&out);  // the engine took its own copy
    PA_ReturnLong(params, sum);
}

void Echo(PA_PluginParameters params) {
    const int32_t n = PA_GetTextParameter(params, 1, nullptr);
    std::string text(size_t(n), '\0');
    PA_GetTextParameter(params, 1, text.data());
    text += "!";
    PA_ReturnText(params, text.data(), int32_t(text.size()));
}

// Engine handles made, written through their locked address, grown and
// read back, and a picture recorded and moved to the origin: 1 when all
// held, else the number of the step that failed.
int32_t Handles() {
    const PA_Handle h = PA_NewHandle(4);
    if (h == 0) return -1;
    char* data = PA_LockHandle(h);
    if (data == nullptr) return -2;
    std::memcpy(data, "abcd", 4);
    PA_UnlockHandle(h);
    if (!PA_SetHandleSize(h, 8) || PA_GetHandleSize(h) != 8) return -3;
    data = PA_LockHandle(h);
    const bool kept = data != nullptr && std::memcmp(data, "abcd", 4) == 0;
    PA_UnlockHandle(h);
    PA_DisposeHandle(h);
    if (!kept) return -4;
    if (!ptoolbox::OpenPicture(PA_Rect{10, 20, 60, 120})) return -5;
    const PA_Handle picture = ptoolbox::ClosePicture();
    PA_Rect frame{10, 20, 60, 120};
    const PA_Handle moved = ResizePICT(picture, &frame);
    PA_Rect recorded{};
    const bool framed = ptoolbox::PictureFrame(moved, &recorded) && recorded.top == 0 && recorded.bottom == 50 &&
                        recorded.right == 100;
    PA_DisposeHandle(picture);
    PA_DisposeHandle(moved);
    return framed ? 1 : -6;
}

}  // namespace

void PluginMain(int32_t selector, PA_PluginParameters params) {
    switch (selector) {
        case -1:
        case -200:
            gInterfaceVersion = int32_t(static_cast<q7plugin::PluginInitBlock*>(params->params)->interfaceVersion);
            Note("init");
            break;
        case -2: Note("close"); break;
        case kAdd: Add(params); break;
        case kInitAnswer: PA_ReturnLong(params, gInterfaceVersion); break;
        case kEcho: Echo(params); break;
        case kHandles: PA_ReturnLong(params, Handles()); break;
        default: break;
    }
}
