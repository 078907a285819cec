// The registered picture exporters (see PictureExporters.h).
#include "toolbox/upper/PictureExporters.h"

#include <algorithm>
#include <mutex>

namespace {

// Keeps one process-wide list of export formats behind a mutex; registering, reading and resetting
// each hold the lock for as long as they touch the list.
struct Exporters {
    std::mutex lock;
    std::vector<PictureExportFormat> list;
};

Exporters& TheExporters() {
    static Exporters exporters;
    return exporters;
}

}  // namespace

void RegisterPictureExporter(uint32_t code, std::string name) {
    Exporters& e = TheExporters();
    std::lock_guard<std::mutex> hold(e.lock);
    const auto same = std::find_if(e.list.begin(), e.list.end(), [code](const auto& f) { return f.code == code; });
    if (same != e.list.end())
        same->name = std::move(name);
    else
        e.list.push_back({code, std::move(name)});
}

std::vector<PictureExportFormat> PictureExportFormats() {
    Exporters& e = TheExporters();
    std::lock_guard<std::mutex> hold(e.lock);
    // The copy is made before the lock is released, so later registrations do not alter what the
    // caller holds.
    return e.list;
}

void ResetPictureExporters() {
    Exporters& e = TheExporters();
    std::lock_guard<std::mutex> hold(e.lock);
    e.list.clear();
}
