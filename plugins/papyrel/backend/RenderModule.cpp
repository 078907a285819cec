// The loading of the format step's module (see RenderModule.h).
#include "plugins/papyrel/backend/RenderModule.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

namespace q7pyr {

namespace {

// The folder of the running backend, with its final "/".
std::string OwnFolder() {
    char path[PATH_MAX];
    // readlink adds no ending null, so the string is built from the length it returns.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return {};
    const std::string exe(path, size_t(n));
    const size_t slash = exe.rfind('/');
    // "/opt/x/backend" gives "/opt/x/". An empty result makes LoadRender give up before it looks
    // for a file.
    return slash == std::string::npos ? std::string() : exe.substr(0, slash + 1);
}

// Code run by the scheduler's user must be no one else's to change.
bool IsTrusted(const std::string& path, std::string* why) {
    struct stat st {};
    // lstat does not follow a symbolic link, so a link in the module's place fails the
    // regular-file test.
    if (lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        *why = "the format module " + path + " is missing";
        return false;
    }
    // Mode 0755 passes; 0775 is refused for its group write bit.
    if ((st.st_uid != geteuid() && st.st_uid != 0) || (st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        *why = "the format module " + path + " may be changed by another user";
        return false;
    }
    return true;
}

}  // namespace

const RenderCalls* LoadRender(std::string* why) {
    // Only a success is kept: after a failure this stays null and the next call tries again.
    static const RenderCalls* calls = nullptr;
    if (calls != nullptr) return calls;
    const std::string folder = OwnFolder();
    const std::string path = folder + kRenderModule;
    if (folder.empty() || !IsTrusted(path, why)) return nullptr;
    // RTLD_NOW resolves the module's functions here, so a missing one fails the load rather than a
    // job half done.
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        // dlerror may return null, which a std::string cannot be assigned from.
        const char* error = dlerror();
        *why = error ? error : "the format module cannot be loaded";
        return nullptr;
    }
    using Entry = const RenderCalls* (*)();
    const auto entry = reinterpret_cast<Entry>(dlsym(module, kRenderEntry));
    calls = entry ? entry() : nullptr;
    if (calls == nullptr) *why = "the format module has no entry";
    return calls;
}

}  // namespace q7pyr
