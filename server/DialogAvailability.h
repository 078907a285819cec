// Whether the server may show dialogs: never headless, and never as a
// service without desktop interaction. The launch sets what it knows; both
// default to the headless service the server runs as.
#pragma once

namespace shell {

void SetInteractiveDesktop(bool present);
void SetRunningAsService(bool service, bool desktopInteraction);
bool RunningAsService();
// A service that may not interact with the desktop.
bool ServiceWithoutDesktop();
bool CanShowDialogs();
void ResetDialogAvailability();

}  // namespace shell
