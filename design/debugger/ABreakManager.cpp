// The break manager's catch side: the list, its per-user storage, editing by
// identifier and the test before each line.
#include "design/debugger/ABreakManager.h"

#include <cstring>

#include "design/debugger/ExpressionText.h"
#include "language/values/RuntimeState.h"
#include "toolbox/containers/VHandleStreamVIT.h"

namespace {

// Keeps the catches of the one break manager, loading and saving them through the installed hooks
// and testing them before a line runs. Every edit first turns an identifier into a position or
// descriptor, so an identifier no longer in the list changes nothing. The test walks the list and
// hands the first catch that fires to the stop hook.
BreakManagerHooks gBreakManagerHooks;
ABreakManager* gBreakManager = nullptr;

}  // namespace

void SetBreakManagerHooks(const BreakManagerHooks& hooks) { gBreakManagerHooks = hooks; }
const BreakManagerHooks& GetBreakManagerHooks() { return gBreakManagerHooks; }

ABreakManager* GetBreakManager() { return gBreakManager; }

ABreakManager* CreateBreakManager() {
    if (!gBreakManager) gBreakManager = new ABreakManager();
    return gBreakManager;
}

void DisposeBreakManager() {
    delete gBreakManager;
    gBreakManager = nullptr;
}

void ABreakManager::ResetLists() { fNextIdentifier = 0; }

void ABreakManager::LoadCatches() {
    // Cleared before the tests below, so the catches held earlier are gone even when nothing can
    // be loaded.
    fCatches.Clear();
    if (lang::CompiledCodeLoaded() || !gBreakManagerHooks.getUserResource) return;
    Handle stored = gBreakManagerHooks.getUserResource(kCatchListType);
    if (!stored) return;
    // A failed read may have added some catches already, so the list is emptied again.
    if (ReadStreamableFromHandle(&fCatches, stored) != 0) fCatches.Clear();
}

void ABreakManager::SaveCatches() {
    if (lang::CompiledCodeLoaded() || !gBreakManagerHooks.putUserResource) return;
    Handle written = 0;
    // A failed write returns before the hook is called, so the list stored earlier stays as it
    // was.
    if (WriteStreamableToHandle(&fCatches, &written) != 0) return;
    gBreakManagerHooks.putUserResource(kCatchListType, written);
    mac::DisposeHandle(written);
}

ACatchCommand* ABreakManager::AddCommandCatch(int32_t command) {
    auto* added = new ACatchCommand(command);
    // A negative position means the list did not take the catch, which is still ours to delete.
    if (added && fCatches.AddObject(added) < 0) {
        delete added;
        added = nullptr;
    }
    return added;
}

ACatchDesc* ABreakManager::FindCatch(uint32_t identifier) const {
    int32_t at = fCatches.FindIdentifier(identifier);
    return at < 0 ? nullptr : fCatches.GetCatch(at);
}

void ABreakManager::RemoveCatch(uint32_t identifier) {
    int32_t at = fCatches.FindIdentifier(identifier);
    if (at >= 0) fCatches.DeleteAt(at);
}

void ABreakManager::ToggleCatchDisabled(uint32_t identifier) {
    if (ACatchDesc* found = FindCatch(identifier)) found->SetDisabled(!found->IsDisabled());
}

bool ABreakManager::ReplaceCatch(uint32_t identifier, ACatchDesc* replacement) {
    int32_t at = fCatches.FindIdentifier(identifier);
    if (at < 0 || !replacement) {
        // The replacement belongs to this method from the call on, so it is deleted on failure
        // too; callers must not use it after false.
        delete replacement;
        return false;
    }
    ACatchDesc* old = fCatches.GetCatch(at);
    // Without this return the delete below would free the catch that is still in the list.
    if (old == replacement) return true;
    replacement->SetIdentifier(identifier);
    fCatches.SetObject(at, replacement);
    delete old;
    return true;
}

bool ABreakManager::SetCatchCondition(uint32_t identifier, uint8_t* text, int16_t* length, int16_t max) {
    ACatchDesc* found = FindCatch(identifier);
    if (!found) return false;
    // A negative length counts as empty text, which removes the condition.
    int16_t typed = *length < 0 ? 0 : *length;
    if (typed == 0) {
        found->SetCondition(0);
        return true;
    }
    Handle code = 0;
    CompileExpressionText(0, text, typed, &code);
    if (!code) return true;  // no memory: the condition held stays
    found->SetCondition(code);
    // Shown as rendered from the tokens; as typed when they cannot be
    // rendered, so the user never loses what was written.
    uint8_t shown[256];
    found->GetConditionText(shown, max);
    // The text buffer must have room for the rendered form, which can be longer than what was
    // typed. If rendering gives nothing, the typed text stays: 30 characters with a max of 20 are
    // reported as 20.
    if (shown[0] > 0) {
        std::memcpy(text, shown + 1, shown[0]);
        *length = shown[0];
    } else if (max >= 0 && typed > max) {
        *length = max;
    }
    return true;
}

bool ABreakManager::CheckCatches(const TraceCodeContext& context) {
    if (fCatches.GetCount() == 0 || context.currentLine > context.lineCount) return false;
    // Goes from the end, so of several matching catches the last in the list is reported, and
    // earlier ones are not tested.
    for (int32_t i = fCatches.GetCount() - 1; i >= 0; --i) {
        ACatchDesc* candidate = fCatches.GetCatch(i);
        if (!candidate || candidate->IsDisabled()) continue;
        if (candidate->Matches(context) && candidate->ShouldStop(context)) {
            if (gBreakManagerHooks.requestStop) gBreakManagerHooks.requestStop(kStopForCatch, candidate);
            // The answer is true even when no stop hook is installed.
            return true;
        }
    }
    return false;
}
