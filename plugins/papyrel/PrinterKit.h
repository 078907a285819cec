// The spooler operations the printer commands stand on, one interface so
// that the commands run over the system's CUPS in the program and over a
// fake in tests that need no spooler. Every operation names a queue by
// its exact name; none changes anything when it answers false.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace papyrel {

// What a queue of ours keeps besides its name: its type and the save
// options, which the backend reads from the queue when a job comes.
struct QueueSettings {
    int32_t type = 3;
    std::map<std::string, std::string> options;  // "q7pyr-<key>" without "-default"
};

class PrinterKit {
public:
    virtual ~PrinterKit() = default;
    // Whether a queue of exactly that name is among the spooler's.
    virtual bool Exists(const std::string& name) = 0;
    // Our queues' type (3 or 4); none for a queue that is not ours.
    virtual std::optional<int32_t> Type(const std::string& name) = 0;
    // Locked: the queue refuses jobs. None when it cannot be read.
    virtual std::optional<bool> Locked(const std::string& name) = 0;
    virtual bool SetLocked(const std::string& name, bool locked) = 0;
    // Jobs not yet finished; none when they cannot be read.
    virtual std::optional<int32_t> JobCount(const std::string& name) = 0;
    // Makes or updates a queue whose device is our backend for the slot.
    virtual bool Install(const std::string& name, int32_t slot, const std::string& description,
                         const QueueSettings& settings) = 0;
    virtual bool Uninstall(const std::string& name) = 0;
    virtual std::optional<QueueSettings> Settings(const std::string& name) = 0;
    virtual bool SetOptions(const std::string& name, const std::map<std::string, std::string>& options) = 0;
    // The spooler's default queue; an empty text when there is none, no
    // value when it cannot be read.
    virtual std::optional<std::string> DefaultPrinter() = 0;
    virtual bool SetDefaultPrinter(const std::string& name) = 0;
};

// The kit the commands use: the CUPS kit unless a test set another.
PrinterKit& Kit();
void UseKit(PrinterKit* kit);

// Whether a queue name may be handed to the spooler: our slots' names only
// ("<digit>_<product>_PYR", the product of letters, digits, "-" and ".").
bool IsQueueName(const std::string& name);

}  // namespace papyrel
