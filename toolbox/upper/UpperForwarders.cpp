// The small routines of the upper layer, over its services.
#include "toolbox/upper/UpperForwarders.h"

#include "toolbox/upper/UpperLayerServices.h"

namespace upper {
namespace {

bool gReportBuilderFlag = false;

const UpperLayerServices& S() { return GetUpperLayerServices(); }

void AutoTransaction(const void* context, void (*finish)(int16_t)) {
    if (!finish || !S().autoTransactionsOn || !S().autoTransactionsOn()) return;
    if (S().contextHasTransaction && S().contextHasTransaction(context)) return;
    finish(1);
    if (S().clearTransactionWord) S().clearTransactionWord();
}

}  // namespace

void GetVariableScope2(const uint8_t* name, void* value) {
    if (S().getVariable) S().getVariable(2, name, value, 0);
}

void SetReportBuilderFlag(bool on) { gReportBuilderFlag = on; }
bool ReportBuilderFlag() { return gReportBuilderFlag; }

mac::WindowRef FrontEditableWindow(mac::WindowRef window) {
    if (window != 0 && mac::GetWindowKind(window) == kFloatingWindowKind) return mac::FrontWindow();
    for (mac::WindowRef w = mac::FirstWindow(); w != 0; w = mac::NextWindow(w))
        if (mac::GetWindowKind(w) != kFloatingWindowKind && mac::IsWindowVisible(w)) return w;
    return 0;
}

void EndPrintJobUnlessFlag(const void* object) {
    if (S().objectPrinting && S().objectPrinting(object)) return;
    if (S().finishPrintJobIfOwner) S().finishPrintJobIfOwner(object);
}

void ValidateAutoTransaction(const void* context) { AutoTransaction(context, S().validateTransaction); }
void CancelAutoTransaction(const void* context) { AutoTransaction(context, S().cancelTransaction); }

bool SetObjectFlag(void* object, bool flag) {
    if (S().setControlFlag) S().setControlFlag(object, flag);
    return flag;
}

void CopyObjectField(void* object) {
    if (S().copyListObjectField) S().copyListObjectField(object);
}

int16_t TextKindOfObject(const void* object, const uint8_t* text) {
    const int16_t kind = S().externalControlKind ? S().externalControlKind(object) : -1;
    if (kind == 8) return 7;
    if (kind == -1 && text && text[0] > 0) {
        const uint8_t first = text[1] >= 32 ? text[0] : text[1];
        if (first == 7 || first == 15) return 7;
    }
    return 4;
}

int32_t ObjectFourthLong(const void* object) { return S().objectFourthLong ? S().objectFourthLong(object) : 0; }

bool ConfirmStopLogFile() { return S().runStopLogDialog && S().runStopLogDialog(); }

void StopLogFile() {
    if (S().stopUsingLogFile) S().stopUsingLogFile();
}

void CloseLogFileAndFlushCache() {
    if (S().closeLogFile) S().closeLogFile();
    if (S().setRenewStampFlag) S().setRenewStampFlag();
    if (S().markCacheChanged) S().markCacheChanged();
    if (S().flushDataCache) S().flushDataCache(false);
}

void ResetUpperForwarders() { gReportBuilderFlag = false; }

}  // namespace upper
