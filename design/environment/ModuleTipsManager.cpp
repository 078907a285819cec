// The tips manager, the tool bar and the splash window (see
// ModuleTipsManager.h).
#include "design/environment/ModuleTipsManager.h"

#include <algorithm>
#include <cstring>

namespace design {

namespace {

bool& SplashFlag() {
    static bool shown = false;
    return shown;
}

}  // namespace

void ModuleTipsManager::SetTipsText(std::span<const uint8_t> text) {
    fLength = std::min(text.size(), fText.size());
    if (fLength > 0) std::memcpy(fText.data(), text.data(), fLength);
}

void ShowSplash(bool suppressed) { SplashFlag() = !suppressed; }
void CloseSplash() { SplashFlag() = false; }
bool SplashShown() { return SplashFlag(); }

}  // namespace design
