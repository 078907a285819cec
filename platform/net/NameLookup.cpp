// The resolver thread (see NameLookup.h). The thread owns a share of the
// state, so a lookup abandoned by its caller finishes harmlessly.
#include "platform/net/NameLookup.h"

#include <netdb.h>
#include <netinet/in.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

namespace net {

struct NameLookup::Shared {
    int event = -1;
    std::atomic<bool> done{false};
    std::mutex lock;
    std::vector<uint32_t> addresses;
    ~Shared() {
        if (event >= 0) close(event);
    }
};

namespace {

std::vector<uint32_t> Resolve(const std::string& name) {
    std::vector<uint32_t> found;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0) return found;
    for (addrinfo* i = list; i; i = i->ai_next) {
        if (i->ai_family != AF_INET) continue;
        const uint32_t a = reinterpret_cast<sockaddr_in*>(i->ai_addr)->sin_addr.s_addr;
        if (found.empty() && a == 0xFFFFFFFFu) break;  // a broadcast answer counts as nothing
        found.push_back(a);
    }
    freeaddrinfo(list);
    return found;
}

}  // namespace

namespace {

void Finish(NameLookup::Shared& s, std::vector<uint32_t> addresses) {
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.addresses = std::move(addresses);
    }
    s.done = true;
    const uint64_t one = 1;
    if (s.event >= 0 && write(s.event, &one, sizeof one) < 0) {
        // The flag above still tells a caller that polls.
    }
}

}  // namespace

NameLookup::NameLookup(std::string name) : fShared(std::make_shared<Shared>()) {
    fShared->event = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (name.empty() || name.find('\t') != std::string::npos || fShared->event < 0) {
        Finish(*fShared, {});
        return;
    }
    std::shared_ptr<Shared> shared = fShared;
    try {
        std::thread([shared, name = std::move(name)] { Finish(*shared, Resolve(name)); }).detach();
    } catch (...) {
        Finish(*fShared, {});
    }
}

NameLookup::~NameLookup() = default;

int NameLookup::Descriptor() const { return fShared->event; }

bool NameLookup::Done() const { return fShared->done; }

std::vector<uint32_t> NameLookup::Addresses() const {
    if (!fShared->done) return {};
    std::lock_guard<std::mutex> guard(fShared->lock);
    return fShared->addresses;
}

std::string HostName() {
    char name[256] = {};
    if (gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

}  // namespace net
