// The message objects between tasks and their owners.
#include "engine/objects/VMessage.h"

// Carries a sender, code, value and flag to a receiver, whose SetResult stores the answer before
// raising the done flag that IsDone reports.
VMessage::VMessage(int32_t sender, int32_t code, int32_t value, bool flag)
    : fSender(sender), fCode(code), fValue(value), fFlag(flag ? 1 : 0) {}

void VMessage::GetAll(int32_t* sender, int32_t* code, int32_t* value) const {
    if (sender) *sender = fSender;
    if (code) *code = fCode;
    if (value) *value = fValue;
}

void VMessage::SetResult(bool result) {
    fResult = result ? 1 : 0;
    fDone = 1;
}
