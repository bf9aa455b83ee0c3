/*
 * Drives the stitching wizard's property sheet through its controls and checks what reaches the
 * profile, the settings and the wizard buttons. Without images the sheet has two option pages;
 * with images a page for choosing them comes first. Each test seeds the profile before it builds a
 * sheet, because the stored values are read during construction, and then moves between pages,
 * since leaving a page is what writes its keys. The profile object is declared ahead of the sheet
 * so that it outlives the sheet that uses it.
 */
#include <gtest/gtest.h>

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/slider.h>

#include <string>
#include <vector>

#include "ComposeTestUtil.h"
#include "compose/ComposeEntries.h"
#include "compose/StitchWizard.h"
#include "ui/DlgItems.h"
#include "win/Profile.h"

using namespace composetest;

namespace {

// Passing a null key drops the whole section. Doing so on both ends means a test starts without
// stored values, even if an earlier run stopped halfway, and leaves none behind.
struct StitchProfile {
    StitchProfile()
    {
        profile.SetRegistryKey(L"Brennomar\\StitchWizardTest");
        profile.WriteProfileString(kStitchSection, nullptr, nullptr);
    }
    ~StitchProfile() { profile.WriteProfileString(kStitchSection, nullptr, nullptr); }
    // The default of -99 lies outside the values the tests expect, so reading it back means the
    // key has not been written.
    int Read(const wchar_t* key) { return static_cast<int>(profile.GetProfileInt(kStitchSection, key, -99)); }
    win::Profile profile;
};

wxListBox* List(wxWindow* parent, int id) { return dynamic_cast<wxListBox*>(GetDlgItem(parent, id)); }

// Keeps the order of the rows, so comparing the result checks their sequence as well as their
// texts.
std::vector<std::wstring> Names(wxListBox* list)
{
    std::vector<std::wstring> names;
    for (unsigned i = 0; i < list->GetCount(); ++i) names.push_back(list->GetString(i).ToStdWstring());
    return names;
}

// Five open images; one without a title, one titled with a path.
struct Images {
    // Only their addresses are read: each stands for one window's picture.
    BITMAPINFOHEADER pictures[5] = {};
    // The items hold addresses into this object's own array, so a copy of the struct would still
    // point at the pictures of the original.
    std::vector<ComposeInputItem> items{{L"C:\\pics\\a.tif", &pictures[0], 1.5},
                                        {L"", &pictures[1], 0},
                                        {L"b.tif", &pictures[2], 0},
                                        {L"c.tif", &pictures[3], 0},
                                        {L"d.tif", &pictures[4], 0}};
};

} // namespace

TEST(StitchWizard, ProfileValuesAreClampedWhenRead)
{
    StitchProfile p;
    // 9 lies above the last projection and should come back as row 6; the -3 written further down
    // checks the lower end, which is 0.
    p.profile.WriteProfileInt(kStitchSection, L"Wraptype", 9);
    p.profile.WriteProfileInt(kStitchSection, L"matchconf", 0);
    p.profile.WriteProfileInt(kStitchSection, L"matchstrength", 0);
    p.profile.WriteProfileInt(kStitchSection, L"Direction", -4);
    p.profile.WriteProfileString(kStitchSection, L"SeamFinder", L"3"); // a text reads as the default
    {
        // The inner scope destroys this sheet before the profile is changed and a second sheet
        // reads it again.
        CStitchPropertySheet sheet(nullptr, p.profile);
        ASSERT_EQ(sheet.GetPageCount(), 2);
        sheet.SetActivePage(0);
        EXPECT_EQ(dynamic_cast<wxChoice*>(GetDlgItem(&sheet, 1147))->GetSelection(), 6);
        EXPECT_EQ(dynamic_cast<wxChoice*>(GetDlgItem(&sheet, 1143))->GetSelection(), 0);
        EXPECT_EQ(sheet.option1->seamFinder, 2);
        // The options-only sheet opens on option 1 with Next and Finish.
        EXPECT_EQ(sheet.WizardButtons(), DWORD(PSWIZB_NEXT | PSWIZB_FINISH));
        ASSERT_TRUE(sheet.PressNext());
        // The two sliders have different lower limits: a stored 0 is raised to 1 for matchconf but
        // kept for matchstrength.
        EXPECT_EQ(dynamic_cast<wxSlider*>(GetDlgItem(&sheet, 1421))->GetValue(), 1);
        EXPECT_EQ(GetDlgItemText(&sheet, 1141), "1");
        EXPECT_EQ(dynamic_cast<wxSlider*>(GetDlgItem(&sheet, 1425))->GetValue(), 0);
        EXPECT_EQ(GetDlgItemText(&sheet, 1182), "0");
        EXPECT_EQ(sheet.WizardButtons(), DWORD(PSWIZB_BACK | PSWIZB_FINISH));
    }
    p.profile.WriteProfileInt(kStitchSection, L"Wraptype", -3);
    CStitchPropertySheet sheet(nullptr, p.profile);
    EXPECT_EQ(sheet.option1->projection, 0);
}

TEST(StitchWizard, LeavingEachOptionsPageWritesItsKeys)
{
    StitchProfile p;
    p.profile.WriteProfileInt(kStitchSection, L"Wraptype", 4);
    p.profile.WriteProfileInt(kStitchSection, L"blendstrength", 40);
    CStitchPropertySheet sheet(nullptr, p.profile);
    sheet.SetActivePage(0);
    EXPECT_EQ(p.Read(L"Direction"), -99); // nothing written before a page is left
    dynamic_cast<wxChoice*>(GetDlgItem(&sheet, 1160))->SetSelection(1);
    ASSERT_TRUE(sheet.PressNext());
    EXPECT_EQ(p.Read(L"Wraptype"), 4);
    EXPECT_EQ(p.Read(L"BundleAdjust"), 1);
    EXPECT_EQ(p.Read(L"SeamFinder"), 2);
    // This key belongs to the second option page, which has not been left yet.
    EXPECT_EQ(p.Read(L"matchconf"), -99);

    // Defaults are shown, and written when the page is finished.
    Click(sheet.option2, 1092);
    EXPECT_EQ(dynamic_cast<wxSlider*>(GetDlgItem(&sheet, 1426))->GetValue(), 5);
    EXPECT_EQ(GetDlgItemText(&sheet, 1145), "5");
    EXPECT_EQ(p.Read(L"blendstrength"), 40);
    // Moved after the defaults were restored, so finishing must write 80 here beside the untouched
    // defaults 100, 25 and 5.
    dynamic_cast<wxSlider*>(GetDlgItem(&sheet, 1421))->SetValue(80);
    ASSERT_TRUE(sheet.PressFinish());
    EXPECT_EQ(sheet.Result(), kWizardFinish);
    EXPECT_EQ(p.Read(L"blendstrength"), 5);
    EXPECT_EQ(p.Read(L"matchconf"), 80);
    EXPECT_EQ(p.Read(L"confthresh"), 100);
    EXPECT_EQ(p.Read(L"matchstrength"), 25);

    const StitchSettings s = sheet.Settings();
    EXPECT_EQ(s.Wraptype, 4);
    EXPECT_EQ(s.BundleAdjust, 1);
    EXPECT_EQ(s.matchconf, 80);
    EXPECT_EQ(s.blendstrength, 5);
    EXPECT_EQ(s.reserved, 0);
}

TEST(StitchWizard, ImagePageOffersTitledImagesAndKeepsOneEntryPerImage)
{
    StitchProfile p;
    Images im;
    // Longer than a list name may be: the expected row has lost its folder and is cut to 259
    // characters.
    const std::wstring longName(300, L'x');
    im.items.push_back({L"dir\\" + longName, &im.pictures[0], 0}); // the same image as a.tif
    im.items.push_back({L"never.tif", nullptr, 0});                // ends the list
    im.items.push_back({L"after.tif", &im.pictures[1], 0});
    CStitchPropertySheet sheet(nullptr, p.profile, im.items);
    ASSERT_EQ(sheet.GetPageCount(), 3);
    sheet.SetActivePage(0);
    wxListBox* available = List(&sheet, IDC_COMPOSE_AVAILABLE);
    wxListBox* selected = List(&sheet, IDC_COMPOSE_SELECTED);
    ASSERT_TRUE(available && selected);
    // The untitled image is left out, and so is after.tif, because it follows the entry without a
    // picture.
    EXPECT_EQ(Names(available),
              (std::vector<std::wstring>{L"a.tif", L"b.tif", L"c.tif", L"d.tif", longName.substr(0, 259)}));
    EXPECT_EQ(sheet.imagePage->lists.available[0].resolution, 1.5);
    EXPECT_EQ(sheet.WizardButtons(), DWORD(0));
    EXPECT_FALSE(GetDlgItem(&sheet, IDC_COMPOSE_ADD)->IsEnabled());
    EXPECT_FALSE(GetDlgItem(&sheet, IDC_COMPOSE_REMOVE)->IsEnabled());

    SelectOnly(available, {1});
    Click(&sheet, IDC_COMPOSE_ADD);
    EXPECT_EQ(Names(selected), (std::vector<std::wstring>{L"b.tif"}));
    EXPECT_EQ(sheet.WizardButtons(), DWORD(0)); // one image: no Next
    Click(&sheet, IDC_COMPOSE_ADDALL);
    // b.tif once, and the long-named entry is a.tif's image again.
    EXPECT_EQ(Names(selected), (std::vector<std::wstring>{L"b.tif", L"a.tif", L"c.tif", L"d.tif"}));
    EXPECT_EQ(sheet.WizardButtons(), DWORD(PSWIZB_NEXT));

    // Rows 0 and 2 are b.tif and c.tif. Removing both at once shows that taking out the first does
    // not shift the second to a wrong row.
    SelectOnly(selected, {0, 2});
    Click(&sheet, IDC_COMPOSE_REMOVE);
    EXPECT_EQ(Names(selected), (std::vector<std::wstring>{L"a.tif", L"d.tif"}));
    ASSERT_EQ(sheet.imagePage->lists.selected.size(), 2u);
    // The stored selection has to shrink in step with the list box, so its second item must now be
    // d.tif's picture.
    EXPECT_EQ(sheet.imagePage->lists.selected[1].image, &im.pictures[4]);
    EXPECT_EQ(sheet.WizardButtons(), DWORD(PSWIZB_NEXT));
    // Taking d.tif out leaves one image, which is too few to go on, so Next goes off again.
    SelectOnly(selected, {1});
    Click(&sheet, IDC_COMPOSE_REMOVE);
    EXPECT_EQ(sheet.WizardButtons(), DWORD(0));

    Click(&sheet, IDC_COMPOSE_ADDALL);
    ASSERT_TRUE(sheet.PressNext());
    // The option 1 page after the image page has Back as well.
    EXPECT_EQ(sheet.WizardButtons(), DWORD(PSWIZB_BACK | PSWIZB_NEXT | PSWIZB_FINISH));
    Click(sheet.option1, 1092);
    ASSERT_TRUE(sheet.PressBack());
    // Clearing must empty the stored selection and the list box together, even after a trip to the
    // next page and back.
    Click(&sheet, IDC_COMPOSE_CLEAR);
    EXPECT_TRUE(sheet.imagePage->lists.selected.empty());
    EXPECT_EQ(selected->GetCount(), 0u);
    EXPECT_EQ(sheet.WizardButtons(), DWORD(0));
    sheet.imagePage->DestroyMembers();
    EXPECT_TRUE(sheet.imagePage->lists.available.empty());
}
