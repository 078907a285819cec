// The engine's action-error reporter: one installable routine, silent until
// the user interface installs the dialog.
#include "language/values/ActionErrors.h"

namespace lang {

namespace {
ActionErrorReporter& Reporter() {
    static ActionErrorReporter reporter = nullptr;
    return reporter;
}
}  // namespace

ActionErrorReporter SetActionErrorReporter(ActionErrorReporter reporter) {
    ActionErrorReporter previous = Reporter();
    Reporter() = reporter;
    return previous;
}

void ReportActionError(int16_t action, int16_t error) {
    if (ActionErrorReporter reporter = Reporter()) reporter(action, error);
}

}  // namespace lang
