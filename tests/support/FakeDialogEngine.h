// A form-dialog engine for the engine dialogs' tests, over the recording
// engine: it makes dialog contexts with their user data and headless
// windows, answers the dialog step and the modeless dispatch from a script
// (calling the dialog's event filter with the script's form events), the
// page, the object rectangles and the drag record. With nothing scripted a
// step answers as the headless presenter does: finished and cancelled.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <string>
#include <utility>

#include "engine/objects/DialogToolkit.h"
#include "platform/toolbox/ObjectRegistry.h"
#include "platform/toolbox/Windows.h"
#include "tests/support/RecordingEngine.h"

namespace fake_dialogs {

// One turn of the dialog: the form event the filter gets first (0: none)
// with its event and object, an action run inside the turn, then the answer.
struct Step {
    Step() = default;
    Step(std::string hitName, bool isFinished, bool isCancelled)
        : hit(std::move(hitName)), finished(isFinished), cancelled(isCancelled) {}
    Step(std::string hitName, bool isFinished, bool isCancelled, int16_t code, const mac::EventRecord& record,
         std::string object)
        : hit(std::move(hitName)),
          finished(isFinished),
          cancelled(isCancelled),
          formEvent(code),
          event(record),
          filterName(std::move(object)) {}

    std::string hit;
    bool finished = false;
    bool cancelled = false;
    int16_t formEvent = 0;
    mac::EventRecord event{};
    std::string filterName;
    std::function<void()> action;
    bool forDialog = true;  // the modeless dispatch: the event was the dialog's
};

struct DragInfo {
    std::string target, source;
    int32_t param2 = 0, param3 = 0, longValue = 0;
    uint32_t sourceDialog = 0;
};

struct Forms {
    bool formExists = true;
    uint32_t nextContext = 0x5000;
    std::map<uint32_t, int32_t> userData;
    std::map<uint32_t, mac::WindowRef> windows;
    std::deque<Step> steps;
    int32_t headlessSteps = 0;
    int16_t page = 1;
    std::map<std::string, mac::Rect> rects;
    DragInfo drag;
};

inline Forms& TheForms() {
    static Forms forms;
    return forms;
}

inline std::string CName(const EngineBlock& b) {
    return std::string(reinterpret_cast<const char*>(b.stringValue),
                       strnlen(reinterpret_cast<const char*>(b.stringValue), sizeof b.stringValue));
}

inline void PutPascal(uint8_t* p, const std::string& s, size_t room) {
    size_t n = std::min(s.size(), room - 1);
    p[0] = uint8_t(n);
    std::memcpy(p + 1, s.data(), n);
}

inline void DisposeContextWindow(uint32_t context) {
    Forms& f = TheForms();
    auto it = f.windows.find(context);
    if (it == f.windows.end()) return;
    if (mac::IsWindow(it->second)) mac::DisposeWindow(it->second);
    f.windows.erase(it);
}

// Runs one scripted turn: the filter's form event, the action, the answer
// fields of the step (203) or of the dispatch (385).
inline void PlayStep(EngineBlock& b, uint32_t context, int32_t filterId, bool modeless) {
    Forms& f = TheForms();
    Step step;
    if (f.steps.empty()) {
        step.finished = true;
        step.cancelled = true;
        ++f.headlessSteps;
    } else {
        step = f.steps.front();
        f.steps.pop_front();
    }
    if (step.formEvent) {
        if (auto* filter = mac::PointerFromId<DialogEventFilterProc>(uint32_t(filterId))) {
            uint8_t name[32] = {};
            PutPascal(name, step.filterName, sizeof name);
            filter(context, &step.event, name, step.formEvent, 0);
        }
    }
    if (step.action) step.action();
    PutPascal(b.stringValue, step.hit, 32);
    if (modeless) {
        b.longValue = step.forDialog ? 1 : 0;
        b.shortValue = step.hit.empty() ? 0 : 1;
        b.manyToOne = step.finished ? 1 : 0;
        b.oneToMany = step.cancelled ? 1 : 0;
    } else {
        b.oneToMany = step.finished ? 1 : 0;
        b.manyToOne = step.cancelled ? 1 : 0;
    }
}

inline void InstallForms(recording_engine::State& s) {
    TheForms() = Forms();
    auto newContext = [](EngineBlock& b) { b.param1 = int32_t(TheForms().nextContext++); };
    s.answers[-200] = newContext;
    s.answers[-449] = newContext;
    s.answers[-258] = [](EngineBlock& b) { TheForms().userData[uint32_t(b.param1)] = b.param2; };
    s.answers[-259] = [](EngineBlock& b) {
        auto& d = TheForms().userData;
        auto it = d.find(uint32_t(b.param1));
        b.param2 = it == d.end() ? 0 : it->second;
    };
    s.answers[-201] = [](EngineBlock& b) {
        Forms& f = TheForms();
        if (!f.formExists) {
            b.param1 = 0;
            return;
        }
        uint32_t context = uint32_t(b.param4);
        mac::Rect r{};
        if (auto* rect = mac::PointerFromId<uint8_t>(uint32_t(b.param2))) std::memcpy(&r, rect, sizeof r);
        if (r.bottom <= r.top || r.right <= r.left) r = mac::Rect{40, 40, 240, 340};
        f.windows[context] = mac::NewWindow(r, b.name, false, 0, mac::kWindowInFront, b.manyToOne != 0, 0);
        b.param1 = int32_t(context);
    };
    s.answers[-262] = [](EngineBlock& b) {
        auto& w = TheForms().windows;
        auto it = w.find(uint32_t(b.param1));
        b.param2 = it == w.end() ? 0 : int32_t(it->second);
    };
    s.answers[-261] = [](EngineBlock& b) {
        b.param1 = 0;
        for (auto& [context, window] : TheForms().windows)
            if (window == mac::WindowRef(b.param2)) b.param1 = int32_t(context);
    };
    s.answers[-234] = [](EngineBlock& b) { b.param2 = TheForms().page; };
    s.answers[-222] = [](EngineBlock& b) {
        auto& rects = TheForms().rects;
        auto it = rects.find(CName(b));
        if (auto* rect = mac::PointerFromId<uint8_t>(uint32_t(b.param2)); rect && it != rects.end())
            std::memcpy(rect, &it->second, sizeof(mac::Rect));
    };
    s.answers[-237] = [](EngineBlock& b) {
        const DragInfo& d = TheForms().drag;
        PutPascal(b.name, d.target, sizeof b.name);
        PutPascal(b.stringValue, d.source, 32);
        b.param2 = d.param2;
        b.param3 = d.param3;
        b.param4 = int32_t(d.sourceDialog);
        b.longValue = d.longValue;
    };
    s.answers[-203] = [](EngineBlock& b) { PlayStep(b, uint32_t(b.param1), b.param2, false); };
    s.answers[-385] = [](EngineBlock& b) { PlayStep(b, uint32_t(b.param1), b.param2, true); };
    auto closeWindow = [](EngineBlock& b) { DisposeContextWindow(uint32_t(b.param1)); };
    s.answers[-363] = closeWindow;
    s.answers[-359] = closeWindow;
    s.answers[-448] = [](EngineBlock& b) { TheForms().windows.erase(uint32_t(b.param1)); };
    s.answers[-202] = [](EngineBlock& b) {
        DisposeContextWindow(uint32_t(b.param1));
        TheForms().userData.erase(uint32_t(b.param1));
    };
    s.answers[-336] = s.answers[-202];
}

// The objects of a form as a dialog sets them by name, for the tests that
// read back what a dialog showed: numbers (check boxes, radio buttons,
// popup positions), texts, enabled states, string arrays and the timer.
struct FormObjects {
    std::map<std::string, int32_t> longs;
    std::map<std::string, std::string> texts;
    std::map<std::string, bool> enabled;
    std::map<std::string, std::map<int32_t, std::string>> arrays;
    int32_t timerTicks = -1;
};

inline FormObjects& TheObjects() {
    static FormObjects objects;
    return objects;
}

inline std::string PascalText(const uint8_t* p) { return std::string(reinterpret_cast<const char*>(p + 1), p[0]); }

// Answers the named object requests from TheObjects (cleared here).
inline void InstallObjects(recording_engine::State& s) {
    TheObjects() = FormObjects();
    s.answers[-208] = [](EngineBlock& b) { TheObjects().longs[CName(b)] = b.longValue; };
    s.answers[-207] = [](EngineBlock& b) { b.longValue = TheObjects().longs[CName(b)]; };
    s.answers[-204] = [](EngineBlock& b) { TheObjects().enabled[CName(b)] = b.manyToOne != 0; };
    s.answers[-308] = [](EngineBlock& b) {
        std::string text;
        if (Handle h = Handle(b.handle); h != 0 && mac::IsValidHandle(h)) {
            text.assign(reinterpret_cast<const char*>(mac::HandleData(h)), size_t(mac::GetHandleSize(h)));
            mac::DisposeHandle(h);  // the variable takes it
        }
        TheObjects().texts[CName(b)] = text;
    };
    s.answers[-309] = [](EngineBlock& b) {
        const std::string& text = TheObjects().texts[CName(b)];
        Handle h = 0;
        mac::PtrToHand(text.data(), &h, int32_t(text.size()));
        b.handle = h;
    };
    s.answers[-409] = [](EngineBlock& b) { TheObjects().timerTicks = b.param2; };
    s.answers[-228] = [](EngineBlock& b) { TheObjects().arrays[CName(b)].clear(); };
    s.answers[-229] = [](EngineBlock& b) { TheObjects().arrays[CName(b)][b.param2] = PascalText(b.name); };
    s.answers[-218] = [](EngineBlock& b) {
        auto& array = TheObjects().arrays[CName(b)];
        auto it = array.find(b.param2);
        PutPascal(b.name, it == array.end() ? std::string() : it->second, sizeof b.name);
    };
}

// Binds the recording engine with the forms installed.
class FakeDialogEngineTest : public recording_engine::RecordingEngineTest {
protected:
    void SetUp() override {
        RecordingEngineTest::SetUp();
        InstallForms(Recorder());
    }
    void TearDown() override {
        for (auto& [context, window] : TheForms().windows)
            if (mac::IsWindow(window)) mac::DisposeWindow(window);
        TheForms() = Forms();
        RecordingEngineTest::TearDown();
    }
    Forms& TheFormsOf() { return TheForms(); }
    // The requests sent with that number, in order.
    std::vector<EngineBlock> SentWith(int16_t request) {
        std::vector<EngineBlock> out;
        for (const auto& s : SentRequests())
            if (s.request == request) out.push_back(s.block);
        return out;
    }
    int32_t CountSent(int16_t request) { return int32_t(SentWith(request).size()); }
    // Index of the first request with that number at or after from, -1 when none.
    int32_t IndexOf(int16_t request, int32_t from = 0) {
        auto& sent = SentRequests();
        for (int32_t i = from; i < int32_t(sent.size()); ++i)
            if (sent[size_t(i)].request == request) return i;
        return -1;
    }
};

}  // namespace fake_dialogs
