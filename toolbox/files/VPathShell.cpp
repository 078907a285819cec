// The dates of a path in universal time, and showing a path in the
// desktop's file manager where a desktop session exists.
#include <cstdint>
#include <cstring>

#include "platform/os/Paths.h"
#include "toolbox/files/VFolder.h"
#include "toolbox/files/VPath.h"
#include "toolbox/values/VDate.h"
#include "toolbox/values/VHour.h"

namespace {

// The day number (Julian day number less one) of 1 January 1970.
constexpr int64_t kEpochDayNumber = 2440587;

enum class Which { kModified, kCreated, kAccessed };

void ClearDate(VDate& date, VHour& time) {
    date.SetDay(0);
    date.SetMonth(0);
    date.SetYear(0);
    time.FromHour(0, 0);
}

void GetDate(const VPath& path, Which which, VDate& date, VHour& time) {
    ClearDate(date, time);
    char native[kMaxPathBytes + 1];
    if (!path.GetNativePath(native, sizeof native)) return;
    os::PathInfo info;
    if (os::GetPathInfo(native, &info) != 0) return;
    const os::PathTime& t = which == Which::kModified  ? info.modified
                            : which == Which::kCreated ? info.created
                                                       : info.accessed;
    int64_t days = t.seconds / kSecondsPerDay;
    int64_t seconds = t.seconds % kSecondsPerDay;
    if (seconds < 0) {
        seconds += kSecondsPerDay;
        --days;
    }
    int64_t dayNumber = kEpochDayNumber + days;
    // Years outside 1..32767 are not dates this system can hold.
    if (dayNumber < VDateInMem::DayNumberOf(1, 1, 1) || dayNumber > VDateInMem::DayNumberOf(31, 12, 32767)) return;
    VDate calendar;
    calendar.FromDayNumber(int32_t(dayNumber));
    VDateRecord d = calendar.GetDate(-1);
    date.SetDay(d.day);
    date.SetMonth(d.month);
    date.SetYear(d.year);
    time.FromHour(int32_t(seconds), 0);
}

}  // namespace

void VPath::GetModificationDate(VDate& date, VHour& time) const { GetDate(*this, Which::kModified, date, time); }

void VPath::GetCreationDate(VDate& date, VHour& time) const { GetDate(*this, Which::kCreated, date, time); }

void VPath::GetLastAccessDate(VDate& date, VHour& time) const { GetDate(*this, Which::kAccessed, date, time); }

bool VPath::RevealInShell(bool descend) {
    if (!Resolve()) return false;
    if (IsFolder() && descend) {
        auto* folder = dynamic_cast<VFolder*>(this);
        if (folder) {
            VFileIterator it(
                *folder, kIterateFolders | kIterateFiles | kIterateHidden | kIterateResolveShortcuts | kIterateFlag32,
                0);
            VPath* first = it.First();
            if (first) {
                // The entry's own answer: no success without a desktop.
                bool shown = first->RevealInShell(false);
                delete first;
                return shown;
            }
        }
    }
    if (!os::DesktopAvailable()) return false;
    char native[kMaxPathBytes + 1];
    if (!GetNativePath(native, sizeof native)) return false;
    char shown[kMaxPathBytes + 1];
    if (os::RealPath(native, shown, sizeof shown) != 0) return false;
    // A file is shown through the folder that holds it.
    if (!IsFolder()) {
        char* slash = std::strrchr(shown, '/');
        if (!slash) return false;
        if (slash == shown) {
            slash[1] = 0;
        } else {
            *slash = 0;
        }
    }
    return os::OpenOnDesktop(shown);
}
