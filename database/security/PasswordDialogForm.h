// The password dialog as a form dialog of the language runtime: the forms
// "PassBootList" and "PassBootNoList" found by name, their variables
// "listpass", "username" and "password", the buttons "bChange" and "bSave".
// Installed as the login's dialog at start-up; without the form, or
// headless, the run is logged and answers cancel like the default.
#pragma once

#include <memory>

class PasswordDialog;

std::unique_ptr<PasswordDialog> NewFormPasswordDialog();
