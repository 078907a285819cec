// Profile strings over the locale (see Profile.h).
#include "platform/toolbox/Profile.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include "platform/os/Locale.h"

namespace mac {

namespace {

// Answers a profile string from the values written in this run, then from the locale for two
// number separators, then from the caller's default. Reading, writing and resetting share one map,
// and each holds its lock for the whole access. Values stay in memory only.
struct ProfileState {
    std::mutex lock;
    std::map<std::pair<std::string, std::string>, std::string> written;
};

ProfileState& Profile() {
    static ProfileState state;
    return state;
}

// On false, out is left as it was, so the caller's default survives.
bool LocaleValue(const std::string& section, const std::string& key, std::string* out) {
    if (section != "intl") return false;
    os::LocaleSettings locale;
    os::ReadLocaleSettings(&locale);
    if (key == "sDecimal") {
        *out = locale.decimalSeparator;
        return true;
    }
    if (key == "sThousand") {
        *out = locale.thousandsSeparator;
        return true;
    }
    return false;
}

}  // namespace

int32_t GetProfileString(const char* section, const char* key, const char* def, char* out, int32_t size) {
    if (!out || size <= 0) return 0;
    std::string value = def ? def : "";
    if (section && key) {
        ProfileState& p = Profile();
        std::lock_guard guard(p.lock);
        const auto it = p.written.find({section, key});
        if (it != p.written.end())
            value = it->second;
        else
            LocaleValue(section, key, &value);
    }
    // One byte is kept for the terminator: "1,234" with size 4 gives "1,2" and answers 3.
    const size_t n = std::min(value.size(), size_t(size - 1));
    std::memcpy(out, value.data(), n);
    out[n] = '\0';
    return int32_t(n);
}

void WriteProfileString(const char* section, const char* key, const char* value) {
    if (!section || !key) return;
    ProfileState& p = Profile();
    std::lock_guard guard(p.lock);
    // An empty string is a written value and hides the locale; only null brings the locale back.
    if (value)
        p.written[{section, key}] = value;
    else
        p.written.erase({section, key});
}

void ResetProfile() {
    ProfileState& p = Profile();
    std::lock_guard guard(p.lock);
    p.written.clear();
}

}  // namespace mac
