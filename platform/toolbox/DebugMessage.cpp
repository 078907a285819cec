// Debugging messages go to standard error unless a test listens.
#include "platform/toolbox/DebugMessage.h"

#include <cstdio>
#include <utility>

namespace mac {
namespace {

// Sends a length-prefixed text to one shared hook, or to standard error while the hook is empty.
DebugMessageHook& Hook() {
    static DebugMessageHook hook;
    return hook;
}

}  // namespace

void ShowDebugMessage(const uint8_t* pascalText) {
    if (!pascalText) return;
    // The view points into the caller's bytes, so it lasts only as long as they do.
    std::string_view text(reinterpret_cast<const char*>(pascalText + 1), pascalText[0]);
    if (Hook()) {
        Hook()(text);
        return;
    }
    // The precision bounds the output, since the text has no terminating zero.
    std::fprintf(stderr, "%.*s\n", int(text.size()), text.data());
}

DebugMessageHook SetDebugMessageHook(DebugMessageHook hook) { return std::exchange(Hook(), std::move(hook)); }
const DebugMessageHook& GetDebugMessageHook() { return Hook(); }

}  // namespace mac
