// Host-name lookups on a worker thread: the resolver may take seconds, and
// the engine's one thread must not wait for it. The lookup signals an
// eventfd when done; the caller waits on that descriptor through the
// scheduler and then takes the answer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace net {

class NameLookup {
public:
    // Starts resolving name (IPv4 only). A name holding a TAB never
    // resolves and finishes at once.
    explicit NameLookup(std::string name);
    ~NameLookup();
    NameLookup(const NameLookup&) = delete;
    NameLookup& operator=(const NameLookup&) = delete;

    // Readable once the answer is there (-1 when the lookup could not start).
    int Descriptor() const;
    bool Done() const;
    // The addresses found (network order), in the resolver's order; empty
    // when nothing was found or the lookup is not done.
    std::vector<uint32_t> Addresses() const;

    struct Shared;

private:
    std::shared_ptr<Shared> fShared;
};

// The machine's host name (gethostname), empty on failure.
std::string HostName();

}  // namespace net
