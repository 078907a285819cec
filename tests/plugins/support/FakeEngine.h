// A fake engine for the plug-in library's tests: an in-process
// Q7ExecuteEngineCall and the two address entries, which log every request
// with its block before and after, and serve handles, text conversions, a
// small structure (its tables' and fields' counts, names and kinds) with
// one current record per table, which may be locked, and variables by
// name. The plug-in issues that follow share it: a test installs an answer
// of its own for a request with Override.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "plugins/support/PluginTypes.h"

namespace fake_engine {

using q7plugin::EngineBlock;
using q7plugin::PA_Variable;

struct Logged {
    int16_t request;  // as sent (negative)
    EngineBlock before;
    EngineBlock after;
};

// A field of the small structure and its value in the table's current record.
struct FakeField {
    std::string name;
    // The engine's field types: 0 alpha, 1 real, 2 text, 3 picture, 4 date,
    // 6 boolean, 8 integer, 9 longint, 30 BLOB.
    int16_t type = 8;
    // The value: a number (a date's day, month and year in day, month,
    // year), a string, or a handle for text, picture and BLOB.
    int32_t longValue = 0;
    int16_t day = 0, month = 0, year = 0;
    double real = 0;
    std::string alpha;
    uint32_t handle = 0;
};

struct FakeTable {
    std::string name;
    std::vector<FakeField> fields;
    bool hasRecord = true;
    // Another process holds the current record.
    bool locked = false;
};

class FakeEngine {
public:
    static FakeEngine& Get();

    // Everything forgotten: handles, addresses, variables, the log, the
    // structure, the overrides; a new callback id.
    void Reset();
    // The id a plug-in is handed at offset 12 of the init block.
    uint32_t CallId() const { return callId_; }
    // Sends -1 (or -200) to the library's entry and answers the interface
    // version it wrote; data is the plug-in's data cell.
    uint32_t Initialise(int32_t selector = -1);

    void Serve(int16_t request, EngineBlock& b);

    // The log since the last Reset or ClearLog.
    const std::vector<Logged>& Log() const { return log_; }
    void ClearLog() { log_.clear(); }
    // The requests sent, in order (negative, as sent).
    std::vector<int16_t> Requests() const;

    // A test's own answer for a request: true when it served it.
    void Override(int16_t request, std::function<bool(EngineBlock&)> answer) { overrides_[request] = answer; }

    // Handles.
    uint32_t NewHandle(const std::vector<uint8_t>& bytes);
    bool IsHandle(uint32_t h) const { return handles_.count(h) != 0; }
    std::vector<uint8_t> Bytes(uint32_t h) const;
    size_t HandleCount() const { return handles_.size(); }
    int32_t Locks(uint32_t h) const;
    // The handle whose data lies at the address (a block sent from a
    // locked handle); 0 for none.
    uint32_t HandleOfData(const void* data) const;
    // Fails the next n new handles and size changes.
    void FailAllocations(int n) { failAllocations_ = n; }

    // Addresses registered and not released.
    size_t AddressCount() const { return addresses_.size(); }

    // The structure and the variables.
    std::vector<FakeTable>& Tables() { return tables_; }
    void SetVariable(const std::string& name, const PA_Variable& value, bool interprocess = false);
    // A copy of the variable (kind 5 when missing); its handles stay the engine's.
    PA_Variable Variable(const std::string& name, bool interprocess = false) const;
    bool HasVariable(const std::string& name, bool interprocess = false) const;
    void SetCompiled(bool compiled) { compiled_ = compiled; }
    // What a value record owns, freed, and its kind set to 5.
    void ClearValue(PA_Variable& value);

private:
    FakeEngine() { Reset(); }

    struct FakeHandle {
        std::vector<uint8_t> bytes;
        int32_t locks = 0;
        int8_t state = 0;
    };
    struct Address {
        void* at;
        uint32_t kind;
    };
    friend uint32_t RegisterAddress(void*, uint32_t);
    friend void ReleaseAddress(uint32_t);
    friend void* AddressOf(uint32_t, uint32_t);

    void HandleManager(EngineBlock& b);
    void ConvertText(EngineBlock& b);
    void FieldValue(EngineBlock& b, bool set);
    void StructureInfo(int16_t request, EngineBlock& b);
    void VariableValue(EngineBlock& b, bool set, bool interprocess);
    void PointerValue(EngineBlock& b, bool set);
    uint32_t Duplicate(uint32_t h);
    void DuplicateHandles(PA_Variable& value);

    uint32_t callId_ = 0;
    uint32_t nextHandle_ = 0;
    uint32_t nextAddress_ = 0;
    int failAllocations_ = 0;
    bool compiled_ = false;
    std::map<uint32_t, FakeHandle> handles_;
    std::map<uint32_t, Address> addresses_;
    std::map<std::string, PA_Variable> variables_;
    std::vector<FakeTable> tables_;
    std::vector<Logged> log_;
    std::map<int16_t, std::function<bool(EngineBlock&)>> overrides_;
};

// The address a registered id names, when it was registered as that kind.
void* AddressOf(uint32_t id, uint32_t kind);

// Pascal bytes of a text.
std::vector<uint8_t> Pascal(const std::string& text);

}  // namespace fake_engine
