/*
 * Checks that translating a pane's menu changes only the labels and keeps ids, check marks and
 * disabled items. It loads two small language files from a temporary folder, compares the menu
 * item by item, and reloads the installed tables before it ends.
 */
#include <gtest/gtest.h>

#include <wx/menu.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "lingrel/Lingrel.h"
#include "ui/PaneMenu.h"

namespace {

TEST(PaneMenu, OtherLanguagesTranslateTheFourItemsAndKeepTheirStates)
{
    // The process id keeps test programs running side by side out of each other's folder.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("panemenu-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "en.lang") << "@name=English\nids_panefloating=&Floating\nids_panehide=&Hide\n";
    // Only two of the four items have an entry, which leaves the docking item without a
    // translation.
    std::ofstream(folder / "de.lang") << "@name=Deutsch\nids_panefloating=&Frei\nids_panehide=&Ausblenden\n";
    lingrel_init(folder.wstring(), L"de");

    wxMenu* menu = CreatePaneMenu(true);
    const wxString docking = menu->FindItemByPosition(1)->GetItemLabel();
    EXPECT_TRUE(LocalizePaneMenu(menu));
    ASSERT_EQ(menu->GetMenuItemCount(), 4u);
    EXPECT_EQ(menu->FindItemByPosition(0)->GetItemLabel(), "&Frei");
    EXPECT_TRUE(menu->FindItemByPosition(0)->IsChecked());
    EXPECT_EQ(menu->FindItemByPosition(0)->GetId(), PaneMenuFloating);
    EXPECT_EQ(menu->FindItemByPosition(1)->GetItemLabel(), docking); // no translation: kept
    EXPECT_FALSE(menu->FindItemByPosition(2)->IsEnabled());          // Auto Hide
    EXPECT_EQ(menu->FindItemByPosition(3)->GetItemLabel(), "&Ausblenden");
    EXPECT_EQ(menu->FindItemByPosition(3)->GetId(), PaneMenuHide);
    // The menu was never attached to a window or menu bar, so the test still owns it.
    delete menu;
    // The installed tables again: a later test of the same process (the colour button's
    // "Other..." label) reads them.
    lingrel_init(L"..\\lingrel", L"en");
    std::filesystem::remove_all(folder);
}

} // namespace
