// The About box (see AboutDialog.h).
#include "design/environment/AboutDialog.h"

#include "engine/resources/PseudoResManager.h"
#include "language/values/FormDialogs.h"

namespace design {

namespace {

constexpr const char* kAboutForm = "About";
constexpr int16_t kModalDialogKind = 1;
constexpr int16_t kCenteredPosition = 5;

bool gShowing = false;

// The guard for the span of one box.
class ShowingAbout {
public:
    ShowingAbout() { gShowing = true; }
    ~ShowingAbout() { gShowing = false; }
    ShowingAbout(const ShowingAbout&) = delete;
    ShowingAbout& operator=(const ShowingAbout&) = delete;
};

void RunAboutForm() {
    lang::FormDialogContext* dialog = lang::NewFormDialogContext(true);
    if (!dialog) return;
    if (lang::OpenFormDialogByName(kAboutForm, nullptr, nullptr, kModalDialogKind, kCenteredPosition, false, dialog,
                                   false)) {
        uint8_t hit[32] = {};
        bool cancelled = false;
        while (!lang::RunFormDialogStep(dialog, hit, &cancelled, nullptr)) {
        }
    }
    lang::DisposeFormDialogContext(dialog, false);
}

}  // namespace

bool ShowAbout() {
    if (gShowing) return false;
    const ShowingAbout guard;
    if (StructureFile() != nullptr) RunAboutForm();
    return true;
}

}  // namespace design
