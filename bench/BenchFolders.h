// Scratch folders of the benchmark worlds that live to the program's end.
// Those worlds are never destroyed (the engine's state goes before their
// statics would), so their folders are removed at exit instead, or every run
// would leave its million-record files under /tmp.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace bench_support {

inline void RemoveFolderAtExit(const std::string& path) {
    static std::vector<std::string>* folders = nullptr;
    if (folders == nullptr) {
        folders = new std::vector<std::string>;
        std::atexit([] {
            std::error_code ec;
            for (const std::string& f : *folders) std::filesystem::remove_all(f, ec);
        });
    }
    if (!path.empty()) folders->push_back(path);
}

}  // namespace bench_support
