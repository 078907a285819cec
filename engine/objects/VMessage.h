// A small message one process hands to a task (or a task to its owner): the
// sender, a code and a value, and the answer the receiver gives it. The
// sender makes it and deletes it once it is done; a message posted to a
// task belongs to the task until popped.
#pragma once

#include <cstdint>

#include "toolbox/objects/VObject.h"

class VMessage : public VObject {
public:
    VMessage(int32_t sender, int32_t code, int32_t value, bool flag);
    ~VMessage() override = default;
    VMessage(const VMessage&) = delete;
    VMessage& operator=(const VMessage&) = delete;

    int32_t GetSender() const { return fSender; }
    int32_t GetCode() const { return fCode; }
    int32_t GetValue() const { return fValue; }
    void GetAll(int32_t* sender, int32_t* code, int32_t* value) const;
    bool GetFlag() const { return fFlag != 0; }

    // The receiver's answer; the message is done from then on.
    void SetResult(bool result);
    bool IsDone() const { return fDone != 0; }
    bool GetResult() const { return fResult != 0; }

private:
    [[maybe_unused]] int32_t fReserved = 0;
    int32_t fSender;
    int32_t fCode;
    int32_t fValue;
    uint8_t fFlag;
    uint8_t fResult = 0;
    uint8_t fDone = 0;
};
