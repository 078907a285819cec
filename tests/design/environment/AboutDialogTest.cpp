// The About box: the form "About" of an open database run modally, a second
// request while it is shown refused, nothing opened without a database.
#include "design/environment/AboutDialog.h"

#include <gtest/gtest.h>

#include "tests/support/DialogFixtures.h"

namespace {

using test_support::ScriptedDialogPresenter;
using test_support::StructureWithForms;

TEST(AboutDialog, ASecondRequestWhileTheBoxIsShownIsRefused) {
    StructureWithForms structure;
    ASSERT_TRUE(structure.Ok());
    ASSERT_TRUE(structure.AddForm("About", 7));
    ScriptedDialogPresenter presenter;
    static bool sSecond;
    static int sShown;
    sSecond = true;
    sShown = 0;
    presenter.Play(mac::kKeyDown, [](lang::FormDialogContext& dialog, const mac::EventRecord*) {
        ++sShown;
        sSecond = design::ShowAbout();
        dialog.entry.finished = true;
    });
    EXPECT_TRUE(design::ShowAbout());
    EXPECT_EQ(sShown, 1);
    EXPECT_FALSE(sSecond);
    EXPECT_TRUE(design::ShowAbout());  // the guard is cleared: headless, it ends at once
}

// A file holding an "About" form is open, but it is no database's structure:
// the box opens nothing from it.
TEST(AboutDialog, WithoutADatabaseNothingIsOpened) {
    StructureWithForms file;
    ASSERT_TRUE(file.Ok());
    ASSERT_TRUE(file.AddForm("About", 7));
    SetStructureFile(nullptr);
    ScriptedDialogPresenter presenter;
    static int sShown;
    sShown = 0;
    presenter.Play(mac::kKeyDown, [](lang::FormDialogContext& dialog, const mac::EventRecord*) {
        ++sShown;
        dialog.entry.finished = true;
    });
    EXPECT_TRUE(design::ShowAbout());
    EXPECT_EQ(sShown, 0);
    EXPECT_EQ(presenter.Count(lang::kEntryOpen), 0);
}

}  // namespace
