// A test fixture of a process with its own local variables, for the command
// bodies that read and write variables: the runtime and the action-error
// report fresh, every block accounted for at the end.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "engine/process/ProcessRecords.h"
#include "language/values/ActionErrors.h"
#include "language/values/RuntimeErrors.h"
#include "language/values/RuntimeState.h"
#include "language/values/VQ7Variables.h"
#include "platform/toolbox/Memory.h"
#include "tests/support/LangValues.h"

namespace lang::test_values {

class ProcessVariablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetRuntimeState();
        ClearPendingRuntimeError();
        gActionReport = {};
        fPreviousReporter = SetActionErrorReporter(RecordActionError);
        fBlocksBefore = mac::LiveHandleCount();
        fRecord = std::make_unique<taskuser>();
        SetCurrentProcessRecord(fRecord.get());
        fLocals = VQ7Variables::Create();
        ASSERT_NE(fLocals, nullptr);
        SetLocalVariablesOf(fRecord.get(), fLocals);
    }
    // A test that leaves variables holding blocks frees them first.
    void TearDown() override {
        SetLocalVariablesOf(fRecord.get(), nullptr);
        fLocals->Release();
        SetCurrentProcessRecord(nullptr);
        fRecord.reset();
        ClearPendingRuntimeError();
        SetActionErrorReporter(fPreviousReporter);
        EXPECT_EQ(mac::LiveHandleCount(), fBlocksBefore) << "a block was leaked or lost";
    }

    static const uint8_t* Name(const char* name) {
        static uint8_t buffer[32];
        buffer[0] = uint8_t(std::strlen(name));
        std::memcpy(buffer + 1, name, buffer[0]);
        return buffer;
    }
    void Store(const char* name, const LangValue& value) {
        ASSERT_TRUE(WriteTableVariable(fLocals, Name(name), &value, nullptr, nullptr));
    }
    LangValue Load(const char* name) {
        LangValue v = UndefinedValue();
        ReadTableVariable(fLocals, Name(name), &v, nullptr, nullptr, nullptr);
        return v;
    }

    std::unique_ptr<taskuser> fRecord;
    VQ7Variables* fLocals = nullptr;
    int32_t fBlocksBefore = 0;
    ActionErrorReporter fPreviousReporter = nullptr;
};

}  // namespace lang::test_values
