// Whether dialogs may be shown (see DialogAvailability.h).
#include "server/DialogAvailability.h"

namespace shell {

namespace {

// With all three false, CanShowDialogs answers false until a desktop is reported.
struct Availability {
    bool desktop = false;
    bool service = false;
    bool serviceDesktop = false;
};

// Built on first call, so even a static initializer elsewhere may use it.
Availability& Current() {
    static Availability availability;
    return availability;
}

}  // namespace

void SetInteractiveDesktop(bool present) { Current().desktop = present; }

// Both flags are replaced together; desktopInteraction counts only while service is true.
void SetRunningAsService(bool service, bool desktopInteraction) {
    Current().service = service;
    Current().serviceDesktop = desktopInteraction;
}

bool RunningAsService() { return Current().service; }

bool ServiceWithoutDesktop() { return Current().service && !Current().serviceDesktop; }

// With desktop and service true but serviceDesktop false this is false; clearing service makes it
// true.
bool CanShowDialogs() {
    const Availability& a = Current();
    return a.desktop && (!a.service || a.serviceDesktop);
}

void ResetDialogAvailability() { Current() = Availability{}; }

}  // namespace shell
