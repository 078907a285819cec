// Fixtures for the tests of form dialogs: a structure file on disk holding
// dialog forms by name, a presenter that loads the objects a test gives and
// plays the events a test scripts, and a real engine process with its own
// variables table to run a dialog in.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "engine/resources/PseudoResManager.h"
#include "language/values/FormDialogs.h"
#include "language/values/VQ7Variables.h"
#include "tests/support/ProcessHarness.h"
#include "tests/support/TempFolder.h"

namespace test_support {

// A fresh structure file, current and the engine's structure, to which
// dialog forms are added by name.
class StructureWithForms {
public:
    StructureWithForms() : fFolder("dialogs") {
        InitPseudoResManager();
        const std::string path = fFolder.Join("Dialogs.Q7B");
        fReference = PseudoCreateResFileAt(path.c_str(), 0x42415335, 0x51373E36);
        if (fReference > 0) SetStructureFile(FindPseudoFileByRef(fReference));
    }
    ~StructureWithForms() { ShutdownPseudoResManager(); }
    StructureWithForms(const StructureWithForms&) = delete;
    StructureWithForms& operator=(const StructureWithForms&) = delete;

    bool Ok() const { return fReference > 0; }
    // A second pseudo resource file beside the structure (the structure
    // stays current); its reference, 0 on failure.
    int16_t AddFile(const std::string& name) {
        const std::string path = fFolder.Join(name);
        const int16_t reference = PseudoCreateResFileAt(path.c_str(), 0x50524546, 0x51373E36);
        PseudoUseResFile(fReference);
        return reference;
    }
    int16_t Reference() const { return fReference; }
    // A form resource of that id named name.
    bool AddForm(const std::string& name, int16_t id) {
        const char data[] = "form";
        if (!PseudoAddResourceData(data, sizeof data, lang::kFormResourceType, id, 0)) return false;
        uint8_t pascal[256];
        pascal[0] = uint8_t(name.size());
        std::copy(name.begin(), name.end(), pascal + 1);
        return PseudoSetResName(lang::kFormResourceType, id, pascal);
    }

private:
    TempFolder fFolder;
    int16_t fReference = 0;
};

// Plays scripted events: each step takes the next one; an action, run as
// the form's handling of the event, may end the dialog, set the hit name or
// run a form event through the dialog's hook. Without events the step ends
// as the headless presenter ends it. Installed for its lifetime.
class ScriptedDialogPresenter : public lang::FormDialogPresenter {
public:
    using Action = std::function<void(lang::FormDialogContext&, const mac::EventRecord*)>;
    struct Scripted {
        mac::EventRecord event;
        Action action;
    };

    ScriptedDialogPresenter() { lang::SetFormDialogPresenter(this); }
    ~ScriptedDialogPresenter() override { lang::SetFormDialogPresenter(nullptr); }

    // What LoadForm gives every form.
    std::vector<lang::DialogObject> objects;
    bool loads = true;
    // Every entry event code run, in order.
    std::vector<int16_t> entryEvents;

    void Play(uint16_t what, Action action, uint32_t message = 0) {
        Scripted s;
        s.event.what = what;
        s.event.message = message;
        s.action = std::move(action);
        fScript.push_back(std::move(s));
    }

    bool LoadForm(lang::FormDialogContext& dialog, int16_t, Handle) override {
        if (!loads) return false;
        dialog.entry.objects = objects;
        return true;
    }
    bool NextEvent(lang::FormDialogContext&, uint32_t, mac::EventRecord& event) override {
        if (fScript.empty()) return false;
        event = fScript.front().event;
        fCurrent = std::move(fScript.front().action);
        fScript.pop_front();
        return true;
    }
    void RunEntryEvent(lang::FormDialogContext& dialog, int16_t code, const mac::EventRecord* event) override {
        entryEvents.push_back(code);
        if (code == lang::kEntryOpen || code == lang::kEntryClose ||
            (code >= lang::kEntryRefresh && code <= lang::kEntryGoto))
            return;
        if (fCurrent) {
            Action action = std::move(fCurrent);
            fCurrent = nullptr;
            action(dialog, event);
            return;
        }
        lang::FormDialogPresenter::RunEntryEvent(dialog, code, event);
    }
    int32_t Count(int16_t code) const { return int32_t(std::count(entryEvents.begin(), entryEvents.end(), code)); }

private:
    std::deque<Scripted> fScript;
    Action fCurrent;
};

// Runs body as a real engine process that has its own variables table.
inline bool RunInDialogProcess(std::function<void()> body) {
    ProcessHarness harness;
    lang::InstallProcessVariableHooks();
    bool done = false;
    const int16_t process = harness.Launch([&] {
        body();
        done = true;
    });
    if (process == 0) return false;
    return harness.RunUntil([&] { return done; }, 50);
}

}  // namespace test_support
