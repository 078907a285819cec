// The About box, in least form: the standard About dialog (the form
// "About") run modally while a database is open, with the guard that
// refuses a second request while one is shown. The database's own About
// method and its About picture are not offered by this build. Without a
// display the dialog ends at once, cancelled and logged, as every form
// dialog does.
#pragma once

namespace design {

// False when refused (a request while the box is shown); true otherwise.
bool ShowAbout();

}  // namespace design
