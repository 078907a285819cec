// An engine callback for the object layer's tests: it records every request
// with the block as it arrived, answers the structure, field-value and
// method-call requests from a small table the test fills, and hands the
// process requests to the real scheduler. Binding the layer to it is the
// fixture's work (RecordingEngineTest).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/objects/EngineBinding.h"
#include "engine/objects/VEngine.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "platform/toolbox/Memory.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "toolbox/values/LangValueLayout.h"

namespace recording_engine {

struct Sent {
    int16_t request;
    // As it arrived; aligned so that gtest can take its 32-bit fields by
    // reference (all but handle and valueHandle, which sit on 2 mod 4).
    alignas(8) EngineBlock block;
    std::vector<uint8_t> pointed;  // bytes behind a pointer the request passed, when read
};

struct Field {
    std::string name;
    int16_t type = 9;
    int32_t attributes = 0;  // param4 of GetFieldInfo: bit 8 invisible
    bool indexed = false;
    // The value GetFieldValue answers, by type.
    std::string text;
    double real = 0;
    int32_t longValue = 0;
    int16_t shortValue = 0;
    int16_t day = 0, month = 0, year = 0;
};

struct Table {
    std::string name;
    bool visible = true;
    std::vector<Field> fields;
};

// One method the engine knows: its id, and what it answers for its
// parameters (the records 1..n) in record 0.
struct Method {
    int32_t id = 0;
    std::function<void(lang::LangValue* records, int32_t count)> run;
};

struct State {
    std::vector<Sent> sent;
    std::vector<Table> tables;
    std::map<std::string, Method> methods;
    // What SetFieldValue received: the block as it arrived, and the data
    // of its value handle (taken over and freed here).
    std::vector<uint8_t> setFieldData;
    // The answer of -56.
    uint32_t engineHandleWord = 0;
    int32_t engineFlags = 0;
    int32_t engineVersion = 0;
    // Extra answers: request -> fills the block after recording.
    std::map<int16_t, std::function<void(EngineBlock&)>> answers;
    // The result ExecuteFunction (-31) and ExecuteTokensAsFunction (-84)
    // write (a longint), and their error word.
    int32_t functionResult = 0;
    int16_t functionError = 0;
    int32_t clearedRecords = 0;
    // The data handles answered for text fields, freed at the end.
    std::vector<Handle> answeredHandles;
};

inline State& TheState() {
    static State state;
    return state;
}

inline std::string PascalToString(const uint8_t* p, int32_t room) {
    int32_t n = std::min<int32_t>(p[0], room - 1);
    return std::string(reinterpret_cast<const char*>(p + 1), size_t(n));
}

inline void StringToPascal(uint8_t* p, const std::string& s, int32_t maxLength) {
    size_t n = std::min<size_t>(s.size(), size_t(maxLength));
    p[0] = uint8_t(n);
    std::memcpy(p + 1, s.data(), n);
}

inline const Table* FindTable(int16_t t) {
    State& s = TheState();
    return t >= 1 && t <= int16_t(s.tables.size()) ? &s.tables[size_t(t - 1)] : nullptr;
}

inline const Field* FindField(int16_t t, int16_t f) {
    const Table* table = FindTable(t);
    return table && f >= 1 && f <= int16_t(table->fields.size()) ? &table->fields[size_t(f - 1)] : nullptr;
}

inline void ClearLangValue(lang::LangValue& lv) {
    uint8_t kind = lv.Kind();
    if (kind == lang::kKindText) {
        if (Handle h = lv.HandleAt(lang::kOffTextHandle)) mac::DisposeHandle(h);
    } else if (kind == lang::kKindPicture || kind == lang::kKindBlob) {
        if (Handle h = lv.HandleAt(lang::kOffBlockHandle)) mac::DisposeHandle(h);
    }
    lv.MakeUndefined();
}

inline void FillFieldValue(EngineBlock& b, const Field& field) {
    b.param1 = field.type;
    switch (field.type) {
        case 0: StringToPascal(b.stringValue, field.text, 80); break;
        case 1: b.realValue = field.real; break;
        case 2: {
            // The record's own handle: kept by the test's field, never freed by
            // the caller. A fresh one per answer keeps the test simple.
            Handle h = 0;
            mac::PtrToHand(field.text.data(), &h, int32_t(field.text.size()));
            TheState().answeredHandles.push_back(h);
            b.valueHandle = h;
            b.valueLength = field.text.size() > 32767 ? int16_t(-1) : int16_t(field.text.size());
            break;
        }
        case 4:
            b.day = field.day;
            b.month = field.month;
            b.year = field.year;
            break;
        case 6:
        case 8: b.shortValue = field.shortValue; break;
        case 9:
        case 11: b.longValue = field.longValue; break;
        default: break;
    }
}

inline void Answer(int16_t request, EngineBlock* block) {
    State& s = TheState();
    s.sent.push_back(Sent{request, *block, {}});
    EngineBlock& b = *block;
    b.error = 0;
    int16_t number = request < 0 ? int16_t(-request) : request;
    switch (number) {
        case 56:
            b.handle = s.engineHandleWord;
            b.param1 = s.engineFlags;
            b.param2 = s.engineVersion;
            break;
        case 9: b.param1 = int32_t(s.tables.size()); break;
        case 10:
            if (const Table* t = FindTable(b.tableNumber))
                b.param1 = int32_t(t->fields.size());
            else
                b.error = 4001;
            break;
        case 11:
            if (const Table* t = FindTable(b.tableNumber)) {
                StringToPascal(b.name, t->name, 255);
                b.param3 = t->visible ? 1 : 0;
            } else {
                b.error = 4001;
            }
            break;
        case 12:
            if (!FindTable(b.tableNumber)) {
                b.error = 4001;
            } else if (const Field* f = FindField(b.tableNumber, b.fieldNumber)) {
                StringToPascal(b.name, f->name, 255);
                b.param1 = f->type;
                b.param3 = f->indexed ? 1 : 0;
                b.param4 = f->attributes;
            } else {
                b.error = 4003;
            }
            break;
        case 17:
            if (const Field* f = FindField(b.tableNumber, b.fieldNumber))
                FillFieldValue(b, *f);
            else
                b.error = FindTable(b.tableNumber) ? 4003 : 4001;
            break;
        case 18: {
            const Field* f = FindField(b.tableNumber, b.fieldNumber);
            if (!f) {
                b.error = FindTable(b.tableNumber) ? 4003 : 4001;
                break;
            }
            b.param1 = f->type;
            s.setFieldData.clear();
            if (f->type == 2 || f->type == 3 || f->type == 30) {
                Handle h = Handle(b.valueHandle);
                if (h) {
                    const uint8_t* data = mac::HandleData(h);
                    s.setFieldData.assign(data, data + mac::GetHandleSize(h));
                    mac::DisposeHandle(h);
                }
            }
            break;
        }
        case 559: {
            const Field* f = FindField(b.tableNumber, int16_t(b.param1));
            if (!f) {
                b.param1 = 5;
                break;
            }
            FillFieldValue(b, *f);
            break;
        }
        case 117: {
            auto it = s.methods.find(PascalToString(b.name, 256));
            b.param1 = it == s.methods.end() ? 0 : it->second.id;
            break;
        }
        case 118: {
            Handle values = Handle(b.handle);
            for (auto& [name, method] : s.methods) {
                if (method.id != b.param1 || !method.run) continue;
                int32_t size = values ? mac::GetHandleSize(values) : 0;
                s.sent.back().pointed.assign(mac::HandleData(values), mac::HandleData(values) + size);
                mac::HLock(values);
                method.run(reinterpret_cast<lang::LangValue*>(mac::HandleData(values)), b.param2);
                mac::HUnlock(values);
            }
            break;
        }
        case 31:
        case 84: {
            lang::LangValue* result = mac::PointerFromId<lang::LangValue>(uint32_t(b.param1));
            if (!result) {
                b.error = -1;
                break;
            }
            if (Handle h = Handle(b.handle)) {
                const uint8_t* data = mac::HandleData(h);
                s.sent.back().pointed.assign(data, data + mac::GetHandleSize(h));
            }
            result->MakeUndefined();
            b.error = s.functionError;
            if (s.functionError == 0) {
                result->SetKind(lang::kKindLongint);
                result->SetI32(lang::kOffPayload, s.functionResult);
            }
            break;
        }
        case 410: {
            lang::LangValue* record = mac::PointerFromId<lang::LangValue>(uint32_t(b.param1));
            if (!record) {
                b.error = -1;
                break;
            }
            ClearLangValue(*record);
            ++s.clearedRecords;
            break;
        }
        case 158: {
            auto* entry = mac::PointerFromId<void()>(b.handle);
            if (!entry) {
                b.error = -1;
                break;
            }
            uint8_t name[32] = {};
            int32_t n = std::min<int32_t>(b.stringValue[0], 31);
            name[0] = uint8_t(n);
            std::memcpy(name + 1, b.stringValue + 1, size_t(n));
            s.sent.back().pointed.assign(b.stringValue, b.stringValue + 1 + b.stringValue[0]);
            int16_t slot = LaunchProcess(entry, -1, -b.param3, name, false, -9);
            TaskUserBasic* record = slot ? GetProcessRecordBySlot(slot) : nullptr;
            b.param1 = record ? int32_t(record->processNumber) : 0;
            break;
        }
        // The scheduler is reached only from inside a process.
        case 89:
            if (GetCurrentProcessNumber() != 0) PutProcessToSleep(int16_t(b.param1), uint32_t(b.param2));
            break;
        case 91: b.param1 = GetCurrentProcessNumber(); break;
        case 93:
            if (GetCurrentProcessNumber() != 0) Yield();
            break;
        case 122:
            if (GetCurrentProcessNumber() != 0) YieldAbsolute();
            break;
        default: break;
    }
    auto extra = s.answers.find(request);
    if (extra != s.answers.end()) extra->second(b);
}

// Binds the layer to the recording callback for each test, and unbinds.
class RecordingEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        TheState() = State();
        BindEngineLayer(&Answer, 1033);
        TheState().sent.clear();
    }
    void TearDown() override {
        UnbindEngineLayer();
        for (Handle h : TheState().answeredHandles)
            if (mac::IsValidHandle(h)) mac::DisposeHandle(h);
        TheState() = State();
    }
    VEngine& Engine() { return *GetLayerEngine(); }
    std::vector<Sent>& SentRequests() { return TheState().sent; }
    State& Recorder() { return TheState(); }
};

// The block a request should have sent: zero but for the fields set.
inline EngineBlock ZeroBlock() {
    EngineBlock b;
    std::memset(static_cast<void*>(&b), 0, sizeof b);
    return b;
}

// The offsets at which two blocks differ.
inline std::vector<int32_t> DifferingBytes(const EngineBlock& a, const EngineBlock& b) {
    std::vector<int32_t> out;
    for (int32_t i = 0; i < int32_t(sizeof(EngineBlock)); ++i)
        if (a.Bytes()[i] != b.Bytes()[i]) out.push_back(i);
    return out;
}

}  // namespace recording_engine
