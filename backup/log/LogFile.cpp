// The log file's state and the dialog asking before it is given up.
#include "backup/log/LogFile.h"

#include "engine/objects/VDialQ7.h"
#include "toolbox/strings/VString.h"

namespace backup {
namespace {

struct LogFileState {
    bool open = false;
    bool used = false;
};

LogFileState& State() {
    static LogFileState state;
    return state;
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

bool IsLogFileOpen() { return State().open; }
bool IsLogFileUsed() { return State().used; }
void CloseLogFile() { State().open = false; }

void StopUsingLogFile() {
    CloseLogFile();
    State().used = false;
}

bool RunStopLogDialog() {
    StopLogDialog dialog;
    const bool validated = dialog.RunModal(0, 0);
    return validated && dialog.Confirmed();
}

void SetLogFileState(bool open, bool used) { State() = LogFileState{open, used}; }
void ResetLogFile() { State() = LogFileState{}; }

}  // namespace backup
