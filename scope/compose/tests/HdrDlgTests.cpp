/*
 * Checks the image selection of CHdrDlg and the text it shows when sizes differ. The first test
 * works the dialog through its list box and buttons, then reads lists.selected and the recorded
 * message boxes; its steps build on each other, so the box count runs on from one to the next. The
 * second test swaps language files under ImageSizeNotSameText to see which translations it
 * accepts.
 */
#include <gtest/gtest.h>

#include <wx/listbox.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "ComposeTestUtil.h"
#include "compose/HdrDlg.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/testing/GuiTest.h"

using namespace composetest;

namespace {

BITMAPINFOHEADER Header(int w, int h)
{
    BITMAPINFOHEADER b{};
    // 40 is the size of a BITMAPINFOHEADER in bytes; fields not set here stay zero from the
    // braces.
    b.biSize = 40;
    b.biWidth = w;
    b.biHeight = h;
    b.biPlanes = 1;
    b.biBitCount = 24;
    return b;
}

struct Views {
    // Only the headers are read.
    BITMAPINFOHEADER headers[4] = {Header(1024, 768), Header(1024, 768), Header(800, 600), Header(1024, 768)};
    std::vector<ComposeInputItem> items{{L"one.tif", &headers[0], 2.0},
                                        {L"two.tif", &headers[1], 0},
                                        {L"small.tif", &headers[2], 0},
                                        {L"four.tif", &headers[3], 0}};
};

std::vector<std::wstring> Selected(CHdrDlg& d)
{
    // Keeps the order of the list, so comparisons check the order of adding as well as the names.
    std::vector<std::wstring> names;
    for (const ComposeImageEntry& e : d.lists.selected) names.emplace_back(e.name);
    return names;
}

} // namespace

TEST(HdrDlg, TheFirstSelectedImageFixesTheSize)
{
    // Declared before the dialog so that the headers outlive it.
    Views v;
    CHdrDlg dialog(nullptr, v.items);
    auto* available = dynamic_cast<wxListBox*>(GetDlgItem(&dialog, IDC_COMPOSE_AVAILABLE));
    ASSERT_NE(available, nullptr);
    EXPECT_FALSE(GetDlgItem(&dialog, IDOK)->IsEnabled());

    // Installed before the first click, so that message boxes are answered and counted instead of
    // waiting for a user.
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    SelectOnly(available, {0});
    Click(&dialog, IDC_COMPOSE_ADD);
    EXPECT_FALSE(GetDlgItem(&dialog, IDOK)->IsEnabled()); // one entry
    SelectOnly(available, {1, 2, 3});
    Click(&dialog, IDC_COMPOSE_ADD);
    // two.tif joins; small.tif stops the adding (four.tif after it is not added) and is named.
    EXPECT_EQ(Selected(dialog), (std::vector<std::wstring>{L"one.tif", L"two.tif"}));
    ASSERT_EQ(boxes.Count(), 1);
    EXPECT_EQ(boxes.Last().text, ImageSizeNotSameText(L"small.tif"));
    EXPECT_NE(boxes.Last().text.Find("small.tif"), wxNOT_FOUND);
    EXPECT_EQ(boxes.Last().flags, UINT(MB_ICONINFORMATION));
    EXPECT_TRUE(GetDlgItem(&dialog, IDOK)->IsEnabled());

    // Only images of another size: nothing is added, one message for the first of them.
    SelectOnly(available, {2});
    Click(&dialog, IDC_COMPOSE_ADD);
    EXPECT_EQ(boxes.Count(), 2);
    EXPECT_EQ(dialog.lists.selected.size(), 2u);

    // After Clear the next image sets the size; Add all stops at the first 1024 x 768 one.
    Click(&dialog, IDC_COMPOSE_CLEAR);
    EXPECT_FALSE(GetDlgItem(&dialog, IDOK)->IsEnabled());
    SelectOnly(available, {2});
    Click(&dialog, IDC_COMPOSE_ADD);
    // Still 2: the cleared list has no size to compare with, so the 800 x 600 image goes in
    // without a message.
    EXPECT_EQ(boxes.Count(), 2);
    Click(&dialog, IDC_COMPOSE_ADDALL);
    EXPECT_EQ(Selected(dialog), (std::vector<std::wstring>{L"small.tif"}));
    EXPECT_EQ(boxes.Count(), 3);
    EXPECT_NE(boxes.Last().text.Find("one.tif"), wxNOT_FOUND);
    EXPECT_EQ(boxes.Last().flags, UINT(MB_OK)); // no icon after Add all
}

TEST(HdrDlg, ATranslationWithOtherConversionsIsNotUsedAsTheFormat)
{
    // The process id keeps test runs going on at the same time out of each other's files.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("hdrlang-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Each stream is a temporary that closes at the end of its statement, so the files are
    // complete before lingrel_init is called.
    std::ofstream(folder / "en.lang") << "@name=English\nids_imagesizenotsame=Sizes differ:\\n%s\n";
    std::ofstream(folder / "xx.lang") << "@name=Test\nids_imagesizenotsame=Falsch %d %s\n";
    std::ofstream(folder / "yy.lang") << "@name=Test\nids_imagesizenotsame=Andere Größe: %s\n";
    lingrel_init(folder.wstring(), L"xx");
    // The %d in xx.lang rules that text out. The result is not the "Sizes differ" line of en.lang
    // either, but a text that comes from neither file.
    EXPECT_EQ(ImageSizeNotSameText(L"a.tif"), L"The images do not have the same size:\na.tif");
    lingrel_init(folder.wstring(), L"yy");
    EXPECT_EQ(ImageSizeNotSameText(L"a.tif"), L"Andere Größe: a.tif");
    // The language is shared state, so it is switched away from the temporary folder before that
    // is deleted and later tests run.
    lingrel_init(L"..\\lingrel", L"en");
    std::filesystem::remove_all(folder);
}
