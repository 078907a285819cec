// The clinic file of ClinicFileWorld.h over the started system, its hooks as
// the start-up installs them, in a scratch folder of its own: the fixture of
// tests that run methods over a data file on disk as the program does.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "database/structure/StructureState.h"
#include "database/structure/TableDefinitions.h"
#include "design/transactions/ProcessTransactions.h"
#include "engine/records/TableDefinition.h"
#include "language/values/RuntimeErrors.h"
#include "server/SystemStart.h"
#include "tests/support/ClinicFileWorld.h"
#include "tests/support/MethodRunner.h"
#include "tests/support/TempFolder.h"

class StartedClinicOnDisk : public method_runner::InterpreterTest {
protected:
    // name: the scratch folder's and the data file's.
    explicit StartedClinicOnDisk(const char* name) : fFolder{name}, fName(name) {}

    void SetUp() override {
        ASSERT_TRUE(StartSystem());
        InterpreterTest::SetUp();
        ASSERT_TRUE(structure::MakeTableRuntimeArray(1));
        fFile = std::make_unique<clinic_file::ClinicFile>(fName, clinic_file::ClinicFile::OverStartedSystem{});
        transactions::SetTransactionFolder(fFolder.Path());
        fList = mac::NewHandleClear(TableListSize(1));
        const int16_t one = 1;
        std::memcpy(mac::HandleData(fList), &one, 2);
        structure::SetTableList(fList);
        clinic_file::InstallClinicNames();
    }
    void TearDown() override {
        lang::ClearPendingRuntimeError();
        fFile.reset();
        structure::SetTableList(0);
        mac::DisposeHandle(fList);
        structure::SetTableRuntimeArray(0);
        InterpreterTest::TearDown();
        ResetSystem();
    }

    TempFolder fFolder;
    const char* fName;
    std::unique_ptr<clinic_file::ClinicFile> fFile;
    Handle fList = 0;
};
