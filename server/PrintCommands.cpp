// The print commands that go through a table's form (see PrintCommands.h):
// the form found in the structure, drawn by the printing form context on
// the printing layer's open page, the running process as the layer's
// print process.
#include "server/PrintCommands.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>
#include <string>

#include "database/security/SecurityManager.h"
#include "database/structure/TableForms.h"
#include "engine/core/DateTimeText.h"
#include "engine/core/NumberText.h"
#include "engine/process/ProcessRecords.h"
#include "engine/process/Scheduler.h"
#include "forms/printing/VPrintingFormContext.h"
#include "language/commands/DataArguments.h"
#include "language/interpreter/Fields.h"
#include "language/values/CommandArguments.h"
#include "language/values/LangValueOps.h"
#include "language/values/VariableRefs.h"
#include "platform/toolbox/QuickDrawPorts.h"
#include "reports/PrintingState.h"

namespace shell {

namespace {

// The sleep between two looks at a printer another process holds.
constexpr uint32_t kPrinterWaitTicks = 300;
// Areas whose top or bottom lies past this print nothing.
constexpr int32_t kHighestAreaPosition = 32000;

// The running language process, for the printing layer.
class RunningPrintProcess final : public PrintProcess {
public:
    RunningPrintProcess() : fNumber(int16_t(GetCurrentProcessNumber())) {
        const PrintingState& s = ThePrintingState();
        documentOpen = s.printPort != nullptr && s.owner == fNumber;
    }
    int16_t Number() const override { return fNumber; }
    bool StopRequested() const override {
        const taskuser* record = CurrentProcessRecord();
        return record == nullptr || record->abortFlag != 0 || record->stopRequested != 0;
    }
    void SetStatus(int16_t status) override { lang::SetOK(status == 1); }
    void SleepAndYield() override {
        PutProcessToSleep(fNumber, kPrinterWaitTicks);
        YieldAbsolute();
    }

private:
    int16_t fNumber;
};

bool OwnsJob(const RunningPrintProcess& process) {
    const int16_t owner = ThePrintingState().owner;
    return owner != 0 && (owner < 0 ? int16_t(-owner) : owner) == process.Number();
}

// A value as the form shows it.
std::string DisplayText(const lang::LangValue& value) {
    std::array<uint8_t, 256> text{};
    switch (value.Kind()) {
        case lang::kKindText:
        case lang::kKindString:
        case lang::kKindAlpha: lang::GetValueString255(value, text.data()); break;
        case lang::kKindLongint: NumberToPString(value.I32(lang::kOffPayload), text.data()); break;
        case lang::kKindInteger: NumberToPString(value.I16(lang::kOffPayload), text.data()); break;
        case lang::kKindReal: {
            const double x = lang::ValueAsReal(value);
            RealToText(&x, text.data(), false);
            break;
        }
        case lang::kKindDate: {
            const DateRecord date{value.I16(lang::kOffDateDay), value.I16(lang::kOffDateMonth),
                                  value.I16(lang::kOffDateYear)};
            DateToText(&date, text.data(), 1);
            break;
        }
        case lang::kKindTime: TimeToText(value.I32(lang::kOffPayload), text.data(), 1); break;
        case lang::kKindBoolean: return value.U8(lang::kOffPayload) != 0 ? "True" : "False";
        default: break;
    }
    return std::string(reinterpret_cast<const char*>(text.data() + 1), text[0]);
}

// Fields of the tables' current records and the running process's
// variables.
class ProcessValues final : public forms::FormValueSource {
public:
    std::string FieldText(int16_t table, int16_t field) override {
        lang::LangValue value = lang::UndefinedValue();
        if (lang::ReadFieldByReference(lang::MakeFieldNode(table, field), value, 0) != 0) return {};
        std::string text = DisplayText(value);
        lang::ClearValue(value);
        return text;
    }
    std::string VariableText(const uint8_t* name, bool interprocess) override {
        lang::VariableRef ref;
        std::copy(name, name + 1 + std::min<uint8_t>(name[0], 31), ref.name);
        ref.scope = interprocess ? lang::kScopeInterprocess : lang::kScopeProcess;
        lang::LangValue value = lang::UndefinedValue();
        lang::GetVariableByRef(ref, value);
        std::string text = DisplayText(value);
        lang::ReleaseValueFromRef(ref, value);
        return text;
    }
};

// After a printer error the job is given up: its page and document close
// unsent and the printer is free.
void AbortPrintJobAfterError(RunningPrintProcess& process) {
    AbortPrintJob();
    EndPrintJob(process);
}

// A page is open for the process; false (the job given up) when the
// printing layer could not begin one.
bool BeginPageIfNone(RunningPrintProcess& process) {
    PrintingState& s = ThePrintingState();
    if (!s.noPageOpen && s.owner == process.Number()) return true;
    OpenPrintPage(process, &s.printPort);
    if (s.owner == process.Number() && s.printPort != nullptr && !s.noPageOpen && GetPrintError() == kPrintNoError)
        return true;
    if (s.owner != 0 && OwnsJob(process)) {
        const int16_t error = GetPrintError() != kPrintNoError ? GetPrintError() : kPrintErrorNotSubmitted;
        lang::ReportDataActionError(kPrintPageAction, error);
        AbortPrintJobAfterError(process);
    }
    return false;
}

// The vertical span of the form to print: two numbers after the name, a
// marker code, or the detail area.
void AreaRange(const lang::CommandCall& call, int16_t nameArgument, const forms::VPrintingFormContext& context,
               int32_t* top, int32_t* bottom) {
    const int32_t after = call.argumentCount - nameArgument;
    if (after >= 2) {
        const auto bounded = [](double v) {
            const int32_t n = std::isfinite(v) ? int32_t(std::clamp(v, -1.0, 40000.0)) : 0;
            return n < 0 || n > kHighestAreaPosition ? 0 : n;
        };
        *top = bounded(lang::RealArgument(call, nameArgument + 1));
        *bottom = bounded(lang::RealArgument(call, nameArgument + 2));
    } else {
        const int16_t p = context.BreakMarkerCount(), q = context.BreakHeaderMarkerCount();
        const double code = after == 1 ? lang::RealArgument(call, nameArgument + 1) : 0.0;
        const int index = std::isfinite(code) && std::abs(code) < 1e9
                              ? forms::MarkerIndexOfCode(int32_t(code), p, q)
                              : -1;
        *top = context.Marker(forms::MarkerBefore(index, p, q));
        *bottom = context.Marker(index);
    }
    if (*top > *bottom) *top = *bottom = 0;
}

// One area of the form on the open page, a new page first when it does
// not fit on what is left; answers the height printed, or nothing when the
// job failed.
std::optional<int32_t> PrintArea(RunningPrintProcess& process, forms::VPrintingFormContext& context, int32_t top,
                                 int32_t bottom) {
    PrintingState& s = ThePrintingState();
    const int32_t height = bottom - top;
    // An empty page is never ended for an area taller than a page.
    if (s.printPosition > 0 && s.printPosition + height > s.document.height) {
        ClosePrintPage(process, &s.printPort);
        if (!BeginPageIfNone(process)) return std::nullopt;
    }
    mac::SetPort(&s.printPort->port);
    context.SetPageOrigin(0, int16_t(s.printPosition - top));
    ProcessValues values;
    context.DrawFormArea(mac::Rect{int16_t(top), -32768, int16_t(bottom), 32767}, values);
    s.printPosition = int16_t(std::min<int32_t>(s.printPosition + height, INT16_MAX));
    return height;
}

// The port current before a command, put back after it; a print port the
// command's job closed meanwhile is gone, and the process's own port
// takes its place.
class SavedPort {
public:
    SavedPort()
        : fPort(mac::GetPort()),
          fPrintPort(ThePrintingState().printPort != nullptr ? &ThePrintingState().printPort->port : nullptr) {}
    ~SavedPort() {
        const bool gone = fPort != nullptr && fPort == fPrintPort && ThePrintingState().printPort == nullptr;
        mac::SetPort(gone ? nullptr : fPort);
    }
    SavedPort(const SavedPort&) = delete;
    SavedPort& operator=(const SavedPort&) = delete;

private:
    mac::GrafPort* fPort;
    mac::GrafPort* fPrintPort;
};

// Command 5: [table;] form name [; marker code | ; top; bottom]. Nothing
// for a form the table lacks, the user may not use or that does not load,
// or when the job failed.
std::optional<int32_t> PrintFormArea(const lang::CommandCall& call, int16_t table, int16_t nameArgument,
                                     const uint8_t* name) {
    const std::optional<structure::TableForm> form =
        structure::TableFormAt(table, structure::FindTableFormByName(table, name));
    if (!form || (form->accessGroup != 0 && !IsCurrentUserInGroup(form->accessGroup))) return std::nullopt;
    forms::VPrintingFormContext context(table, true);
    if (!context.LoadForm(structure::FormLayoutBytes(form->formId))) return std::nullopt;
    RunningPrintProcess process;
    const SavedPort saved;
    int32_t top = 0, bottom = 0;
    AreaRange(call, nameArgument, context, &top, &bottom);
    if (!BeginPageIfNone(process)) return std::nullopt;
    return PrintArea(process, context, top, bottom);
}

void PrintFormCommand(lang::CommandCall& call) {
    int16_t table = 0;
    int16_t nameArgument = 1;
    if (call.argumentCount >= 1 && lang::IsTableArgument(call, 1)) {
        table = lang::DesignatorTable(*lang::CommandArgument(call, 1));
        nameArgument = 2;
    }
    std::array<uint8_t, 256> name{};
    if (nameArgument <= call.argumentCount) lang::GetStringArgument(call, nameArgument, name.data());
    if (table == 0) table = lang::ProcessDefaultTable();
    if (table == 0) {
        lang::RaiseDataError(lang::kErrNoTableChosen);
        return;
    }
    const std::optional<int32_t> height = PrintFormArea(call, table, nameArgument, name.data());
    lang::SetOK(height.has_value());
    lang::ReturnLongResult(call, height.value_or(0));
}

// Command 6: [*] or any argument.
void PageBreakCommand(lang::CommandCall& call) {
    RunningPrintProcess process;
    PrintingState& s = ThePrintingState();
    if (!OwnsJob(process) || s.printPort == nullptr) return;
    const bool cancel = call.argumentCount >= 1 && lang::OperatorArgument(call, 1) == lang::kArgOpStar;
    const SavedPort saved;
    if (call.argumentCount >= 1 && !cancel) {
        // A new page; the job goes on.
        ClosePrintPage(process, &s.printPort);
        BeginPageIfNone(process);
        return;
    }
    if (cancel) AbortPrintJob();
    EndPrintJob(process);
    // A cancel is not an error; a job the spooler did not take is.
    if (cancel)
        lang::SetOK(false);
    else if (GetPrintError() != kPrintNoError)
        lang::ReportDataActionError(kPrintPageAction, GetPrintError());
}

}  // namespace

std::span<const lang::CommandBodyEntry> PrintCommandBodies() {
    static constexpr std::array<lang::CommandBodyEntry, 2> kBodies{{
        {kPrintFormCommand, PrintFormCommand},
        {kPageBreakCommand, PageBreakCommand},
    }};
    return kBodies;
}

}  // namespace shell
