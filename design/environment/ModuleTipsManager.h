// The method editor's tips and the main tool bar, in the least forms the
// server's start needs: the tips manager keeps the resource file its tips
// come from and the text of its character pairs; the tool bar keeps its
// state bytes, cleared at creation and again once the engine has started.
// The splash window of a headless server shows nothing: it only knows
// whether it was asked for.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace design {

class ModuleTipsManager {
public:
    explicit ModuleTipsManager(int16_t resFile) : fResFile(resFile) {}
    int16_t ResFile() const { return fResFile; }
    // At most 60 bytes are kept; an empty span empties the text.
    void SetTipsText(std::span<const uint8_t> text);
    std::span<const uint8_t> TipsText() const { return {fText.data(), fLength}; }

private:
    int16_t fResFile;
    std::array<uint8_t, 60> fText{};
    size_t fLength = 0;
};

class ToolBarQ7 {
public:
    ToolBarQ7() { ResetState(); }
    void ResetState() { fState.fill(0); }
    std::span<const uint8_t> State() const { return fState; }
    // Shown or hidden; its kind chooses its height (0 and 1 wide, 2 narrow).
    bool Shown() const { return fShown; }
    void SetShown(bool shown) { fShown = shown; }
    int16_t Kind() const { return fKind; }

private:
    std::array<uint8_t, 16> fState{};
    bool fShown = false;
    int16_t fKind = 0;
};

// The splash window: shown unless the program's resources hold 'SCSS' 1.
void ShowSplash(bool suppressed);
void CloseSplash();
bool SplashShown();

}  // namespace design
