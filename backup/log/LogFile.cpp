// The log file's used state and the dialog asking before it is given up.
#include "backup/log/LogFile.h"

#include "backup/log/LogLife.h"
#include "engine/objects/VDialQ7.h"
#include "toolbox/strings/VString.h"

namespace backup {
namespace {

bool& Used() {
    static bool used = false;
    return used;
}

// "OkStopLog": confirmed only by its "bStop" button.
class StopLogDialog : public VDialQ7 {
public:
    StopLogDialog() : VDialQ7(nullptr, "OkStopLog", true) {}
    void DoObjectEvent(const VString& name, int16_t) override {
        if (name.CompareToCString("bStop", kCharSetAnsi, true) == 0) fConfirmed = true;
    }
    bool Confirmed() const { return fConfirmed; }

private:
    bool fConfirmed = false;
};

}  // namespace

bool IsLogFileUsed() { return Used(); }
void SetLogFileUsed(bool used) { Used() = used; }

void StopUsingLogFile() { StopUsingLog(); }

bool RunStopLogDialog() {
    StopLogDialog dialog;
    const bool validated = dialog.RunModal(0, 0);
    return validated && dialog.Confirmed();
}

void ResetLogFile() {
    DropLogFile();
    Used() = false;
}

}  // namespace backup
