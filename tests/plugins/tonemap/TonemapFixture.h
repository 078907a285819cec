// The audiogram plug-in's tests against the fake engine: a fixture that
// serves a host structure, loads the plug-in's package as a fresh load
// would (its resources from the built ZRN_Tonemap.rsr) and records the
// alerts it shows; and the calls of its commands and area events as the
// engine makes them.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "plugins/support/PluginApi.h"
#include "plugins/support/PluginToolbox.h"
#include "plugins/tonemap/Errors.h"
#include "plugins/tonemap/Package.h"
#include "tests/plugins/support/FakeEngine.h"
#include "tests/plugins/tonemap/HostStructure.h"
#include "tests/support/BuildTree.h"

namespace tonemap_tests {

using fake_engine::FakeEngine;
using q7plugin::EngineBlock;

inline constexpr int16_t kAudiogram = 1, kTympanogram = 2, kSpeech = 3;

// A command call: its parameters in slots as the engine lays them out and
// its result storage, preset as the engine presets it.
struct Call {
    std::array<std::array<uint8_t, 16>, 12> storage{};
    void* slots[12] = {};
    alignas(8) uint8_t result[256] = {};
    void* data = nullptr;
    q7plugin::PluginBlock block{slots, result, &data};
    int16_t count = 0;

    Call() {
        for (size_t i = 0; i < storage.size(); ++i) slots[i] = storage[i].data();
        const int32_t preset = -1;
        std::memcpy(result, &preset, 4);
    }
    Call& Long(int32_t v) { return Put(&v, 4); }
    Call& Short(int16_t v) { return Put(&v, 2); }
    // A text parameter: its length and an engine handle of its Mac bytes.
    Call& Text(const std::string& text) {
        const uint32_t h = FakeEngine::Get().NewHandle(std::vector<uint8_t>(text.begin(), text.end()));
        uint8_t slot[6];
        const uint16_t n = uint16_t(text.size());
        std::memcpy(slot, &n, 2);
        std::memcpy(slot + 2, &h, 4);
        return Put(slot, 6);
    }
    Call& Blob(const std::vector<uint8_t>& bytes) {
        const uint32_t h = FakeEngine::Get().NewHandle(bytes);
        return Put(&h, 4);
    }
    Call& Put(const void* bytes, size_t n) {
        std::memcpy(storage[size_t(count++)].data(), bytes, n);
        return *this;
    }
    // For text and string results the storage starts empty.
    Call& EmptyResult() {
        std::memset(result, 0, sizeof result);
        return *this;
    }
    int32_t LongResult() const {
        int32_t v = 0;
        std::memcpy(&v, result, 4);
        return v;
    }
    std::string StringResult() const { return std::string(reinterpret_cast<const char*>(result + 1), result[0]); }
    uint32_t Handle(size_t at) const {
        uint32_t h = 0;
        std::memcpy(&h, result + at, 4);
        return h;
    }
    std::string TextResult() const {
        const std::vector<uint8_t> b = FakeEngine::Get().Bytes(Handle(2));
        return std::string(b.begin(), b.end());
    }
    std::vector<uint8_t> BlobResult() const { return FakeEngine::Get().Bytes(Handle(0)); }
    PA_PluginParameters Params() { return &block; }
};

// An area call: the event record, the area's rectangle, its name and the
// reference the engine keeps for it.
struct AreaCall {
    q7plugin::AreaEventRecord event{};
    int16_t rect[4] = {0, 0, 400, 440};
    uint8_t name[32] = {5, 'C', 'h', 'a', 'r', 't'};
    int32_t reference = 0;
    void* pointers[4] = {&event, rect, name, &reference};
    q7plugin::PluginBlock block{pointers, nullptr, nullptr};
    PA_PluginParameters Params() { return &block; }
};

class TonemapTest : public ::testing::Test {
protected:
    void SetUp() override { Load(tonemap_host::AllTables()); }
    void TearDown() override {
        EXPECT_EQ(FakeEngine::Get().AddressCount(), 0u) << "an address stayed registered";
        tonemap::DeinitTonemapPackage();
    }

    // The plug-in as loaded into a database of these tables: the package
    // at its load values, then the engine's -1.
    void Load(const std::vector<tonemap_host::HostTable>& tables) {
        FakeEngine& e = FakeEngine::Get();
        e.Reset();
        e.Tables().clear();
        for (const tonemap_host::HostTable& t : tables) {
            fake_engine::FakeTable table;
            table.name = t.name;
            for (const tonemap_host::HostField& f : t.fields) {
                fake_engine::FakeField field;
                field.name = f.name;
                field.type = f.type;
                table.fields.push_back(field);
            }
            e.Tables().push_back(table);
        }
        // What an earlier load made is freed as the engine's -2 frees it.
        tonemap::DeinitTonemapPackage();
        tonemap::Package() = tonemap::TonemapPackage{};
        tonemap::AccumulatedErrorList_Erase();
        ptoolbox::UseResourceFile(test_support::InBuild(Q7_TONEMAP_RSR));
        alerts.clear();
        e.Override(249, [this](EngineBlock& b) {
            const auto* text = static_cast<const uint8_t*>(fake_engine::AddressOf(uint32_t(b.param1), 0));
            if (text) alerts.emplace_back(reinterpret_cast<const char*>(text + 1), text[0]);
            return true;
        });
        e.Override(31, [this](EngineBlock& b) { return Evaluate(b); });
        // Tokens of code: the code's own bytes stand in for them.
        e.Override(82, [](EngineBlock& b) {
            b.param1 = int32_t(FakeEngine::Get().NewHandle(FakeEngine::Get().Bytes(b.handle)));
            return true;
        });
        e.Override(427, [this](EngineBlock& b) {
            b.name[0] = uint8_t(engineFolder.size());
            std::memcpy(b.name + 1, engineFolder.data(), engineFolder.size());
            return true;
        });
        EXPECT_EQ(e.Initialise(-1), 1632u);
    }

    void Run(int32_t selector, Call& call) { PluginMain(selector, call.Params()); }
    void Event(AreaCall& area, int16_t event) {
        area.event = {};
        area.event.event = event;
        PluginMain(1, area.Params());
    }
    // A live audiogram area made by the engine's event 16; its reference.
    int32_t NewAudioArea(AreaCall& area) {
        Event(area, eAE_Init);
        return area.reference;
    }

    fake_engine::FakeField& FieldOf(int16_t table, const std::string& name) {
        fake_engine::FakeTable& t = FakeEngine::Get().Tables()[size_t(table - 1)];
        for (fake_engine::FakeField& f : t.fields)
            if (f.name == name) return f;
        ADD_FAILURE() << "no field " << name;
        return t.fields.front();
    }
    std::string TextOf(int16_t table, const std::string& name) {
        const std::vector<uint8_t> b = FakeEngine::Get().Bytes(FieldOf(table, name).handle);
        return std::string(b.begin(), b.end());
    }

    // The answers of the expressions the completion evaluates: a boolean,
    // a real or a text by the expression's text; anything else undefined.
    bool Evaluate(EngineBlock& b) {
        const std::vector<uint8_t> bytes = FakeEngine::Get().Bytes(b.handle);
        const std::string expression(bytes.begin(), bytes.end());
        auto* result = static_cast<PA_Variable*>(fake_engine::AddressOf(uint32_t(b.param1), 1));
        if (result == nullptr) return true;
        evaluated.push_back(expression);
        if (const auto it = booleans.find(expression); it != booleans.end()) {
            PA_SetBooleanVariable(result, it->second ? 1 : 0);
        } else if (const auto r = reals.find(expression); r != reals.end()) {
            PA_SetRealVariable(result, r->second);
        } else if (const auto t = texts.find(expression); t != texts.end()) {
            PA_SetTextVariable(result, t->second.data(), int32_t(t->second.size()));
        }
        return true;
    }

    std::vector<std::string> alerts;
    std::vector<std::string> evaluated;
    std::map<std::string, bool> booleans;
    std::map<std::string, double> reals;
    std::map<std::string, std::string> texts;
    std::string engineFolder = "/opt/clinic/Q7 Server/";
};

}  // namespace tonemap_tests
