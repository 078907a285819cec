// Desktop notifications over libnotify, bound by name at run time (see
// DesktopNotification.h). The library's header gives the entries' types, so
// a change of its interface fails the build rather than the call.
#include "platform/os/DesktopNotification.h"

#include <dlfcn.h>
#include <libnotify/notify.h>

#include <cstdlib>
#include <new>

namespace os {

struct DesktopNotice {
    NotifyNotification* notification = nullptr;
};

namespace {

// The entries of the library, all found or none used.
struct NotifyLibrary {
    void* handle = nullptr;
    decltype(&notify_init) init = nullptr;
    decltype(&notify_uninit) uninit = nullptr;
    decltype(&notify_notification_new) create = nullptr;
    decltype(&notify_notification_update) update = nullptr;
    decltype(&notify_notification_set_timeout) setTimeout = nullptr;
    decltype(&notify_notification_show) show = nullptr;
    decltype(&notify_notification_close) close = nullptr;
    decltype(&g_object_unref) unref = nullptr;
};

NotifyLibrary gLibrary;
// 0 not tried, 1 open, -1 tried and failed.
int gState = 0;

bool NonEmpty(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != 0;
}

template <typename Entry>
bool Bind(Entry* entry, const char* name) {
    *entry = reinterpret_cast<Entry>(::dlsym(gLibrary.handle, name));
    return *entry != nullptr;
}

bool LoadNotifyLibrary() {
    // A system library found by its versioned name in the loader's own
    // folders, never from a path a user could plant.
    gLibrary.handle = ::dlopen("libnotify.so.4", RTLD_NOW | RTLD_LOCAL);
    if (gLibrary.handle == nullptr) return false;
    const bool all = Bind(&gLibrary.init, "notify_init") && Bind(&gLibrary.uninit, "notify_uninit") &&
                     Bind(&gLibrary.create, "notify_notification_new") &&
                     Bind(&gLibrary.update, "notify_notification_update") &&
                     Bind(&gLibrary.setTimeout, "notify_notification_set_timeout") &&
                     Bind(&gLibrary.show, "notify_notification_show") &&
                     Bind(&gLibrary.close, "notify_notification_close") && Bind(&gLibrary.unref, "g_object_unref");
    if (all) return true;
    ::dlclose(gLibrary.handle);
    gLibrary = NotifyLibrary();
    return false;
}

}  // namespace

bool HasDesktopSession() {
    return NonEmpty("DBUS_SESSION_BUS_ADDRESS") && (NonEmpty("DISPLAY") || NonEmpty("WAYLAND_DISPLAY"));
}

bool OpenDesktopNotifications(const char* applicationName) {
    if (gState != 0) return gState > 0;
    gState = -1;
    if (!HasDesktopSession() || !LoadNotifyLibrary()) return false;
    if (!gLibrary.init(applicationName != nullptr && applicationName[0] != 0 ? applicationName : "q7server")) {
        ::dlclose(gLibrary.handle);
        gLibrary = NotifyLibrary();
        return false;
    }
    gState = 1;
    return true;
}

bool DesktopNotificationsOpen() { return gState > 0; }

void CloseDesktopNotifications() {
    if (gState > 0) {
        gLibrary.uninit();
        // libnotify's GLib types stay registered: the library is not
        // unloaded under them.
    }
    gState = 0;
}

DesktopNotice* ShowDesktopNotice(const char* title, const char* text, int32_t timeoutMs) {
    if (gState <= 0) return nullptr;
    NotifyNotification* notification = gLibrary.create(title != nullptr ? title : "", text, nullptr);
    if (notification == nullptr) return nullptr;
    gLibrary.setTimeout(notification, timeoutMs < 0 ? NOTIFY_EXPIRES_DEFAULT : timeoutMs);
    if (!gLibrary.show(notification, nullptr)) {
        gLibrary.unref(notification);
        return nullptr;
    }
    DesktopNotice* notice = new (std::nothrow) DesktopNotice;
    if (notice == nullptr) {
        gLibrary.close(notification, nullptr);
        gLibrary.unref(notification);
        return nullptr;
    }
    notice->notification = notification;
    return notice;
}

bool UpdateDesktopNotice(DesktopNotice* notice, const char* title, const char* text) {
    if (gState <= 0 || notice == nullptr) return false;
    if (!gLibrary.update(notice->notification, title != nullptr ? title : "", text, nullptr)) return false;
    return gLibrary.show(notice->notification, nullptr);
}

void CloseDesktopNotice(DesktopNotice* notice) {
    if (notice == nullptr) return;
    if (gState > 0) {
        gLibrary.close(notice->notification, nullptr);
        gLibrary.unref(notice->notification);
    }
    delete notice;
}

}  // namespace os
