// The fake engine (see FakeEngine.h).
#include "tests/plugins/support/FakeEngine.h"

#include <algorithm>
#include <cstring>

#include "plugins/support/CharSets.h"
#include "plugins/support/PluginApi.h"

namespace fake_engine {

namespace {

constexpr int16_t kUnknown = -1, kBadTable = 4001, kBadField = 4003, kMemFull = -108, kLocked = -117;
// Both counters are raised before use, so the first handle is 0x1001, the first address id 0x7001,
// and 0 stays free to mean none. The distance keeps the two kinds of number apart for the first
// 24575 handles, so one passed in place of the other is not found.
constexpr uint32_t kFirstHandle = 0x1000, kFirstAddress = 0x7000;
constexpr int32_t kMaxText = 32000;

// Reads through memcpy because the records are packed: a 32-bit handle may sit at offset 2 or 6,
// where a direct read would be misaligned.
template <typename T>
T At(const uint8_t* p) {
    T v{};
    std::memcpy(&v, p, sizeof v);
    return v;
}
template <typename T>
void Put(uint8_t* p, T v) {
    std::memcpy(p, &v, sizeof v);
}

// Turns a length byte and its characters into the key of the variable map. The prefix lets a
// process and an interprocess variable share a name: 3, a, b, c gives "abc" or "<>abc".
std::string NameKey(const uint8_t* pascal, bool interprocess) {
    return std::string(interprocess ? "<>" : "") + std::string(reinterpret_cast<const char*>(pascal + 1), pascal[0]);
}

}  // namespace

// Stands in for passing a pointer in a 32-bit field. The id is valid until ReleaseAddress, and 0
// reports a null pointer or an unknown kind. In this code kind 0 marks plain bytes and kind 1 a
// PA_Variable.
uint32_t RegisterAddress(void* at, uint32_t kind) {
    if (at == nullptr || kind > 3) return 0;
    FakeEngine& e = FakeEngine::Get();
    const uint32_t id = ++e.nextAddress_;
    e.addresses_[id] = {at, kind};
    return id;
}

// An id that is not registered, 0 included, is ignored.
void ReleaseAddress(uint32_t id) { FakeEngine::Get().addresses_.erase(id); }

// The registered address of the kind, or null: a wrong kind is never followed.
void* AddressOf(uint32_t id, uint32_t kind) {
    const FakeEngine& e = FakeEngine::Get();
    const auto it = e.addresses_.find(id);
    return it != e.addresses_.end() && it->second.kind == kind ? it->second.at : nullptr;
}

// The length has a single byte, so the text must not exceed 255 characters.
std::vector<uint8_t> Pascal(const std::string& text) {
    std::vector<uint8_t> p(text.size() + 1);
    p[0] = uint8_t(text.size());
    std::memcpy(p.data() + 1, text.data(), text.size());
    return p;
}

// One engine for the whole test program, since the C entry points at the end carry no object.
// State left by one test is therefore seen by the next until Reset.
FakeEngine& FakeEngine::Get() {
    static FakeEngine engine;
    return engine;
}

// Frees all handles at once, so ids kept from before mean nothing afterwards. The plug-in code is
// not told: Initialise has to follow so that it holds the call id set here.
void FakeEngine::Reset() {
    handles_.clear();
    addresses_.clear();
    variables_.clear();
    log_.clear();
    overrides_.clear();
    nextHandle_ = kFirstHandle;
    nextAddress_ = kFirstAddress;
    failAllocations_ = 0;
    compiled_ = false;
    callId_ = 0x5151;
    FakeTable patients;
    patients.name = "Patients";
    // Fields are numbered from 1 in this order, so Name is field 1 and Scan field 6. The second
    // value is the type that FieldValue switches on.
    for (const auto& [name, type] : std::vector<std::pair<std::string, int16_t>>{
             {"Name", 0}, {"Number", 8}, {"Photo", 3}, {"Notes", 2}, {"Weight", 1}, {"Scan", 30}}) {
        FakeField f;
        f.name = name;
        f.type = type;
        patients.fields.push_back(f);
    }
    tables_ = {patients};
}

uint32_t FakeEngine::Initialise(int32_t selector) {
    q7plugin::PluginInitBlock init{0xF0010808, 20, 3, callId_, 0};
    int32_t result = -1;
    // Static, so that its address stays valid if it is kept after this call.
    static void* data = nullptr;
    QSevenPack(selector, &init, &data, &result);
    return init.interfaceVersion;
}

// The numbers keep the sign they were sent with, which is why a test sees -434 for a handle
// request.
std::vector<int16_t> FakeEngine::Requests() const {
    std::vector<int16_t> out;
    for (const Logged& l : log_) out.push_back(l.request);
    return out;
}

// Used by tests and by the engine itself. It does not look at failAllocations_; the requests that
// can fail check that before they come here.
uint32_t FakeEngine::NewHandle(const std::vector<uint8_t>& bytes) {
    const uint32_t h = ++nextHandle_;
    handles_[h].bytes = bytes;
    return h;
}

// Gives a copy. An unknown handle and an empty one look the same here; IsHandle tells them apart.
std::vector<uint8_t> FakeEngine::Bytes(uint32_t h) const {
    const auto it = handles_.find(h);
    return it == handles_.end() ? std::vector<uint8_t>{} : it->second.bytes;
}

// Finds the handle behind a locked address. Empty blocks are skipped because their data pointer
// may be null or meaningless.
uint32_t FakeEngine::HandleOfData(const void* data) const {
    for (const auto& [h, handle] : handles_)
        if (!handle.bytes.empty() && handle.bytes.data() == data) return h;
    return 0;
}

int32_t FakeEngine::Locks(uint32_t h) const {
    const auto it = handles_.find(h);
    return it == handles_.end() ? 0 : it->second.locks;
}

// Copies the bytes only: the new handle starts unlocked and without the old state. An unknown
// handle gives 0.
uint32_t FakeEngine::Duplicate(uint32_t h) { return IsHandle(h) ? NewHandle(handles_[h].bytes) : 0; }

// After a plain copy of a record both copies name the same handle, and clearing one would free the
// data of the other. This gives the copy its own: for kind 2 the handle is at offset 4, for 10 and
// 30 at offset 6. Records of other kinds are left as they are.
void FakeEngine::DuplicateHandles(PA_Variable& value) {
    uint8_t* v = reinterpret_cast<uint8_t*>(&value);
    if (value.kind == 2) Put<uint32_t>(v + 4, Duplicate(At<uint32_t>(v + 4)));
    if (value.kind == 10 || value.kind == 30) Put<uint32_t>(v + 6, Duplicate(At<uint32_t>(v + 6)));
}

// Frees what the value owns, inner handles before the block that lists them, since the list is
// gone once that block is erased. The record ends as kind 5, which this engine uses for no value.
void FakeEngine::ClearValue(PA_Variable& value) {
    uint8_t* v = reinterpret_cast<uint8_t*>(&value);
    auto drop = [this](uint32_t h) { handles_.erase(h); };
    switch (value.kind) {
        case 2: drop(At<uint32_t>(v + 4)); break;
        case 10:
        case 30: drop(At<uint32_t>(v + 6)); break;
        case 18:
        case 19: {
            const uint32_t data = At<uint32_t>(v + 6);
            const int32_t count = At<int32_t>(v + 2);
            if (IsHandle(data)) {
                const std::vector<uint8_t>& bytes = handles_[data].bytes;
                // An element of kind 18 is a 2-byte length and a handle, so 6 bytes with the
                // handle at offset 2; one of kind 19 is the handle alone.
                const size_t width = value.kind == 18 ? 6 : 4;
                std::vector<uint32_t> elements;
                // Element 0 exists besides the counted ones, hence the <=: a count of 3 means 4
                // elements, or 24 bytes at a width of 6. The second condition stops at the end of
                // a shorter block. The handles are collected first, so nothing is read from the
                // block while others are erased.
                for (int32_t i = 0; i <= count && (size_t(i) + 1) * width <= bytes.size(); ++i)
                    elements.push_back(At<uint32_t>(bytes.data() + size_t(i) * width + (value.kind == 18 ? 2 : 0)));
                for (uint32_t h : elements) drop(h);
            }
            drop(data);
            break;
        }
        case 13: {
            const uint32_t data = At<uint32_t>(v + 6);
            const int32_t count = At<int32_t>(v + 2);
            if (IsHandle(data)) {
                std::vector<PA_Variable> rows;
                const std::vector<uint8_t> bytes = handles_[data].bytes;
                for (int32_t i = 0; i <= count && (size_t(i) + 1) * 12 <= bytes.size(); ++i) {
                    PA_Variable row{};
                    // A row is the first 12 bytes of a value record. That is enough for
                    // ClearValue, whose handles end at offset 10 at the latest; the rest of the
                    // record stays zero.
                    std::memcpy(&row, bytes.data() + size_t(i) * 12, 12);
                    rows.push_back(row);
                }
                for (PA_Variable& row : rows) ClearValue(row);
            }
            drop(data);
            break;
        }
        default:
            // Kinds 18 and 19 were taken above, so this covers 14 to 17 and 20 to 22, whose block
            // holds no further handles to free.
            if (value.kind >= 14 && value.kind <= 22) drop(At<uint32_t>(v + 6));
            break;
    }
    value.kind = 5;
}

// Stores the record as given, without copying its handles, so the variable owns them from here on.
void FakeEngine::SetVariable(const std::string& name, const PA_Variable& value, bool interprocess) {
    variables_[(interprocess ? "<>" : "") + name] = value;
}

PA_Variable FakeEngine::Variable(const std::string& name, bool interprocess) const {
    const auto it = variables_.find((interprocess ? "<>" : "") + name);
    PA_Variable v{};
    // An unknown name gives kind 5. A known one is returned with the variable's own handles, so
    // the caller may look at them but must not free them.
    v.kind = 5;
    return it == variables_.end() ? v : it->second;
}

bool FakeEngine::HasVariable(const std::string& name, bool interprocess) const {
    return variables_.count((interprocess ? "<>" : "") + name) != 0;
}

// param1 chooses the action: 1 new, 2 free, 3 resize, 4 size, 5 lock, 6 unlock, 7 and 8 read and
// set the state. Apart from 1, each needs an existing handle.
void FakeEngine::HandleManager(EngineBlock& b) {
    if (b.param1 == 1) {
        // A countdown: set to 2, it makes the next two allocations fail and lets the third
        // through. New handles, resizes and converted texts draw on the same count.
        if (failAllocations_ > 0) {
            --failAllocations_;
            b.handle = 0;
            b.error = kMemFull;
            return;
        }
        b.handle = NewHandle(std::vector<uint8_t>(size_t(std::max(int32_t(b.param2), 0))));
        return;
    }
    const auto it = handles_.find(uint32_t(b.handle));
    // An unknown handle changes nothing in the block, and the error stays at the 0 that Serve set.
    if (it == handles_.end()) return;
    FakeHandle& h = it->second;
    switch (b.param1) {
        case 2: handles_.erase(it); return;
        case 3:
            if (failAllocations_ > 0) {
                --failAllocations_;
                b.error = kMemFull;
                return;
            }
            // A locked block cannot move, so it cannot grow here.
            if (h.locks > 0 && size_t(std::max(int32_t(b.param2), 0)) > h.bytes.capacity()) {
                b.error = kLocked;
                return;
            }
            h.bytes.resize(size_t(std::max(int32_t(b.param2), 0)));
            return;
        case 4: b.param2 = int32_t(h.bytes.size()); return;
        case 5: {
            ++h.locks;
            // The address is returned in two halves, low 32 bits in param3 and high in param4:
            // 0x7F1234567890 gives 0x34567890 and 0x7F12. The lock count is what keeps action 3
            // from moving the block meanwhile.
            const uint64_t address = uint64_t(uintptr_t(h.bytes.data()));
            b.param3 = int32_t(uint32_t(address));
            b.param4 = int32_t(uint32_t(address >> 32));
            return;
        }
        case 6:
            if (h.locks > 0) --h.locks;
            return;
        case 7: b.param2 = h.state; return;
        // Only the low byte is kept, read with its sign, so 0x80 comes back as -128.
        case 8: h.state = int8_t(b.param2 & 0xFF); return;
        default: return;
    }
}

// Two jobs in one request. With param2 at 0 it moves a text between a handle and a buffer, and the
// caller reads the result from param4 and handle, as the error stays kUnknown. With 1 to 4 it
// converts a short string between two buffers and sets the error to 0.
void FakeEngine::ConvertText(EngineBlock& b) {
    b.error = kUnknown;
    if (b.param2 == 0) {
        uint8_t* at = static_cast<uint8_t*>(AddressOf(uint32_t(b.param3), 0));
        const auto it = handles_.find(uint32_t(b.handle));
        switch (b.param1) {
            case 2:
            case 4: {
                if (it == handles_.end()) return;
                const std::vector<uint8_t>& bytes = it->second.bytes;
                // Without a buffer this only counts. With one, param4 is the room on the way in
                // and the bytes copied on the way out: a room of 3 for a text of 5 gives 3, so the
                // caller cannot tell from this alone that the text was longer.
                const int32_t n = at ? std::clamp(int32_t(b.param4), 0, int32_t(bytes.size())) : int32_t(bytes.size());
                for (int32_t i = 0; at && i < n; ++i) at[i] = b.param1 == 2 ? q7plugin::MacToAnsi(bytes[size_t(i)]) : bytes[size_t(i)];
                b.param4 = n;
                return;
            }
            case 3:
            case 5: {
                const int32_t length = std::max(int32_t(b.param4), 0);
                // The handle is cleared before the allocation check, so a failure returns 0 and
                // not the handle the caller passed in.
                b.handle = 0;
                if (failAllocations_ > 0) {
                    --failAllocations_;
                    b.param4 = 0;
                    return;
                }
                // Only the converting form cuts: 40000 ANSI bytes become 32000, while the plain
                // copy takes the length it is given.
                const int32_t n = b.param1 == 3 ? std::min(length, kMaxText) : length;
                std::vector<uint8_t> bytes(static_cast<size_t>(n));
                for (int32_t i = 0; at && i < n; ++i) bytes[size_t(i)] = b.param1 == 3 ? q7plugin::AnsiToMac(at[i]) : at[i];
                b.handle = NewHandle(bytes);
                b.param4 = n;
                return;
            }
            default: return;
        }
    }
    const uint8_t* source = static_cast<const uint8_t*>(AddressOf(uint32_t(b.param3), 0));
    uint8_t* dest = static_cast<uint8_t*>(AddressOf(uint32_t(b.param4), 0));
    if (!source || !dest || b.param2 < 1 || b.param2 > 4) return;
    // Pair 1 is Pascal to Pascal, 2 Pascal to C, 3 C to Pascal, 4 C to C.
    const bool fromPascal = b.param2 <= 2, toPascal = b.param2 == 1 || b.param2 == 3;
    // Held to 255, so the result fits both the buffer below and a length byte.
    int32_t n = fromPascal ? source[0] : int32_t(strnlen(reinterpret_cast<const char*>(source), 255));
    const uint8_t* text = source + (fromPascal ? 1 : 0);
    // The whole result is built here before dest is touched, so source and dest may be the same
    // buffer.
    uint8_t out[256];
    for (int32_t i = 0; i < n; ++i)
        out[i] = b.param1 == 2 ? q7plugin::MacToAnsi(text[i]) : b.param1 == 3 ? q7plugin::AnsiToMac(text[i]) : text[i];
    if (toPascal) {
        dest[0] = uint8_t(n);
        std::memcpy(dest + 1, out, size_t(n));
    } else {
        std::memcpy(dest, out, size_t(n));
        dest[n] = 0;
    }
    b.error = 0;
}

// Reads or writes one field of the single record a table has here. Table and field count from 1,
// and the field's type goes back in param1 in both directions.
void FakeEngine::FieldValue(EngineBlock& b, bool set) {
    if (b.table < 1 || size_t(b.table) > tables_.size()) {
        b.error = kBadTable;
        return;
    }
    FakeTable& t = tables_[size_t(b.table - 1)];
    if (b.field < 1 || size_t(b.field) > t.fields.size()) {
        b.error = kBadField;
        return;
    }
    FakeField& f = t.fields[size_t(b.field - 1)];
    b.param1 = f.type;
    switch (f.type) {
        case 4:
            if (set) {
                f.day = b.day;
                f.month = b.month;
                f.year = b.year;
            } else {
                b.day = f.day;
                b.month = f.month;
                b.year = f.year;
            }
            return;
        case 6:
        case 8:
            // Kinds 6 and 8 travel in the 16-bit member although the field keeps them in a wider
            // one.
            if (set) f.longValue = b.shortValue;
            else b.shortValue = int16_t(f.longValue);
            return;
        case 0:
            // Cut to 80 characters, the same length that StructureInfo reports for this type.
            if (set) f.alpha.assign(reinterpret_cast<const char*>(b.string + 1), std::min<uint8_t>(b.string[0], 80));
            else {
                b.string[0] = uint8_t(f.alpha.size());
                std::memcpy(b.string + 1, f.alpha.data(), f.alpha.size());
            }
            return;
        case 1:
            if (set) f.real = b.real;
            else b.real = f.real;
            return;
        case 9:
            if (set) f.longValue = b.longValue;
            else b.longValue = f.longValue;
            return;
        default:
            if (set) {
                // The field takes the handle over and frees its previous one.
                if (f.handle != b.handleValue) handles_.erase(f.handle);
                f.handle = b.handleValue;
            } else {
                // A type 2 field reports its text length here, the others -1. The handle given out
                // is the field's own, not a copy as VariableValue makes.
                b.handleKind = f.type == 2 ? int16_t(Bytes(f.handle).size()) : int16_t(-1);
                b.handleValue = f.handle;
            }
            return;
    }
}

// 9 to 12 and 40: the structure's counts, names and field kinds, and the
// lock of a table's current record.
void FakeEngine::StructureInfo(int16_t request, EngineBlock& b) {
    // Answered before the table check, because a count of tables comes with no table number.
    if (request == 9) {
        b.param1 = int32_t(tables_.size());
        return;
    }
    if (b.table < 1 || size_t(b.table) > tables_.size()) {
        b.error = kBadTable;
        return;
    }
    const FakeTable& t = tables_[size_t(b.table - 1)];
    auto putName = [&b](const std::string& name) {
        b.name[0] = uint8_t(std::min<size_t>(name.size(), 255));
        std::memcpy(b.name + 1, name.data(), b.name[0]);
    };
    switch (request) {
        case 10: b.param1 = int32_t(t.fields.size()); return;
        case 11:
            putName(t.name);
            b.param1 = 0;
            return;
        case 12: {
            if (b.field < 1 || size_t(b.field) > t.fields.size()) {
                b.error = kBadField;
                return;
            }
            const FakeField& f = t.fields[size_t(b.field - 1)];
            putName(f.name);
            b.param1 = f.type;
            b.param2 = f.type == 0 ? 80 : 0;
            b.param3 = 0;
            b.param4 = 0;
            return;
        }
        // Serve sends only 9 to 12 and 40 here, so this is request 40.
        default: b.param1 = t.locked ? 1 : 0; return;
    }
}

// The block's handle member carries a registered address here, not a memory handle. It leads to
// the caller's record, which a get fills and a set reads.
void FakeEngine::VariableValue(EngineBlock& b, bool set, bool interprocess) {
    auto* value = static_cast<PA_Variable*>(AddressOf(b.handle, 1));
    if (!value) {
        b.error = kUnknown;
        return;
    }
    const std::string key = NameKey(b.name, interprocess);
    if (!set) {
        const auto it = variables_.find(key);
        // Set before the lookup, so an unknown variable reads as kind 5 and without an error.
        value->kind = 5;
        if (it == variables_.end()) return;
        *value = it->second;
        // The caller gets its own copy, as the engine hands it.
        DuplicateHandles(*value);
        return;
    }
    if (b.name[0] == 0) return;
    const auto it = variables_.find(key);
    // The old value's handles are freed only when the caller asks for it with clearFirst.
    if (it != variables_.end() && b.clearFirst) ClearValue(it->second);
    PA_Variable copy = *value;
    // The variable gets handles of its own, so the caller still owns those in its record and has
    // to free them.
    DuplicateHandles(copy);
    variables_[key] = copy;
}

// Follows a pointer record to what it names. A first byte of 0 means a table and field, for which
// only the table number is checked; otherwise the record holds a variable's name, and the work
// goes to VariableValue.
void FakeEngine::PointerValue(EngineBlock& b, bool set) {
    b.error = kUnknown;
    const auto* record = static_cast<const uint8_t*>(AddressOf(uint32_t(b.param1), 0));
    auto* value = static_cast<PA_Variable*>(AddressOf(b.handle, 1));
    if (!record || !value) return;
    if (record[0] == 0) {
        const int16_t table = At<int16_t>(record + 4);
        if (table < 1 || size_t(table) > tables_.size()) b.error = kBadTable;
        return;
    }
    EngineBlock v{};
    // At most 31 characters and the length byte are copied, so the read ends at offset 33 of the
    // 42-byte record.
    std::memcpy(v.name, record + 2, size_t(std::min<uint8_t>(record[2], 31)) + 1);
    // VariableValue looks its record up by id, so the pointer is registered again for the inner
    // call. It has to be released afterwards, or the address count the tests check would not
    // return to 0.
    const uint32_t id = RegisterAddress(value, 1);
    v.handle = id;
    VariableValue(v, set, record[38] == 2);
    ReleaseAddress(id);
    b.error = 0;
}

void FakeEngine::Serve(int16_t request, EngineBlock& b) {
    // Copied before anything is changed, so the log's before shows the block exactly as it was
    // sent.
    Logged entry{request, b, {}};
    const int16_t number = request < 0 ? int16_t(-request) : request;
    b.error = 0;
    b.engineFlag = 1;
    const auto over = overrides_.find(number);
    // An override that returns false lets the built-in answer run after it, on the block as the
    // override left it. One that returns true replaces that answer.
    if (over == overrides_.end() || !over->second(b)) {
        switch (number) {
            case 9:
            case 10:
            case 11:
            case 12:
            case 40: StructureInfo(number, b); break;
            case 17: FieldValue(b, false); break;
            case 18: FieldValue(b, true); break;
            case 19: VariableValue(b, false, false); break;
            case 20: VariableValue(b, true, false); break;
            case 56:
                b.param1 = int32_t((1u << 30) | (1u << 25) | (compiled_ ? 1u << 27 : 0u));
                b.param2 = 0x0808;
                break;
            case 125: VariableValue(b, false, true); break;
            case 126: VariableValue(b, true, true); break;
            case 410:
                if (auto* value = static_cast<PA_Variable*>(AddressOf(uint32_t(b.param1), 1))) ClearValue(*value);
                break;
            case 424: ConvertText(b); break;
            case 434: HandleManager(b); break;
            case 585: PointerValue(b, false); break;
            case 586: PointerValue(b, true); break;
            // Accepted without doing anything: the error stays 0, unlike for a number not listed
            // here.
            case 135:
            case 161:
            case 180:
            case 306:
            case 597: break;
            default: b.error = kUnknown; break;
        }
    }
    entry.after = b;
    log_.push_back(entry);
}

}  // namespace fake_engine

extern "C" void Q7ExecuteEngineCall(uint32_t callId, int16_t request, void* block) {
    fake_engine::FakeEngine& engine = fake_engine::FakeEngine::Get();
    // A wrong call id leaves the block untouched and the log without an entry, so a test notices a
    // lost id by its missing request.
    if (callId != engine.CallId() || block == nullptr) return;
    engine.Serve(request, *static_cast<q7plugin::EngineBlock*>(block));
}

// These functions have C linkage and fixed names because the plug-in code calls them by name; each
// passes on to the shared engine.
extern "C" uint32_t Q7RegisterPluginAddress(void* address, uint32_t kind) {
    return fake_engine::RegisterAddress(address, kind);
}

extern "C" void Q7ReleasePluginAddress(uint32_t id) { fake_engine::ReleaseAddress(id); }
