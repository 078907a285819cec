// The standard menu bars on the started system: the main bar with the
// application menu and the design menus in their standard order, the short
// bar, the kept list and its truncation, the cap of 13 kept menus, and the
// separator of newer systems.
#include "server/StandardMenuBars.h"

#include <gtest/gtest.h>

#include <vector>

#include "server/SystemStart.h"

namespace {

std::vector<int16_t> Ids(const std::vector<shell::LayerMenuRef>& menus) {
    std::vector<int16_t> ids;
    for (const auto& m : menus) ids.push_back(m->id);
    return ids;
}

TEST(StandardMenuBarsTest, TheMainAndShortBarsHoldTheStandardMenus) {
    ASSERT_TRUE(StartSystem());
    ASSERT_NE(shell::MainMenuBar(), nullptr);
    ASSERT_NE(shell::ShortMenuBar(), nullptr);
    EXPECT_EQ(Ids(shell::MainMenuBar()->Menus()), (std::vector<int16_t>{1, 400, 262, 401, 402, 403, 404}));
    EXPECT_EQ(Ids(shell::ShortMenuBar()->Menus()), (std::vector<int16_t>{1, 857, 262}));
    EXPECT_EQ(shell::MainMenuBar()->Menus()[0]->title, std::string(1, '\x14'));
    EXPECT_EQ(shell::MainMenuBar()->Menus()[0]->items.size(), 1u);
    EXPECT_EQ(shell::KeptMenuCount(), 3);
    EXPECT_EQ(shell::DesignMenu(2)->id, 402);
    EXPECT_EQ(shell::EditMenu()->id, 262);
    // The layer's bar is left empty; installing a bar gives it its menus.
    EXPECT_TRUE(shell::LayerMenuBar().empty());
    shell::ShortMenuBar()->Install();
    EXPECT_EQ(Ids(shell::LayerMenuBar()), (std::vector<int16_t>{1, 857, 262}));
    ResetSystem();
    EXPECT_EQ(shell::MainMenuBar(), nullptr);
}

TEST(StandardMenuBarsTest, KeptMenusStopAtThirteenAndTruncationKeepsTheFirstOnes) {
    shell::BuildStandardMenuBars();
    for (int16_t id = 500; id < 520; ++id) shell::KeepAndInsertMenu(shell::GetLayerMenu(id));
    EXPECT_EQ(shell::KeptMenuCount(), 13);
    EXPECT_EQ(shell::LayerMenuBar().size(), 20u);  // the bar itself takes them all
    shell::TruncateMenuBar(3);
    EXPECT_EQ(shell::KeptMenuCount(), 2);
    EXPECT_EQ(Ids(shell::LayerMenuBar()), (std::vector<int16_t>{1, 857}));
    shell::TruncateMenuBar(0);
    EXPECT_EQ(shell::KeptMenuCount(), 0);
    EXPECT_TRUE(shell::LayerMenuBar().empty());
    EXPECT_EQ(shell::KeptMenu(1), nullptr);
    shell::ResetStandardMenuBars();
}

TEST(StandardMenuBarsTest, NewerSystemsGetADisabledSeparatorInTheApplicationMenu) {
    shell::StandardMenuBarHooks hooks;
    hooks.systemVersionAtLeast1000 = [] { return true; };
    shell::SetStandardMenuBarHooks(hooks);
    shell::BuildStandardMenuBars();
    const auto& items = shell::MainMenuBar()->Menus()[0]->items;
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[1].text, "(-");
    EXPECT_FALSE(items[1].enabled);
    // A bar a process holds outlives its release by the builder.
    shell::VQ7MenuBar* bar = shell::MainMenuBar();
    bar->Retain();
    shell::ResetStandardMenuBars();
    EXPECT_EQ(bar->References(), 1);
    EXPECT_EQ(bar->Menus().size(), 7u);
    bar->Release();
}

}  // namespace
