/*
 * Drives the EDF wizard page by page and checks both what the controls show and what lands in the
 * profile. The tests build a CEdfPropertySheet on a fresh profile, activate page 0, then move with
 * PressNext, PressBack and PressFinish, while the helpers put values into the controls in between.
 * The second constructor argument affects the start: 0 opens on methodPage, 1 on selectPage. The
 * chosen method then decides the route: 0 and 1 lead to pydPage, 2 leads to fmPage. Settings are
 * stored and reloaded as pages change, so the order of steps within a test matters.
 */
#include <gtest/gtest.h>

#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/listbox.h>
#include <wx/slider.h>

#include <atomic>
#include <cstdlib>
#include <string>

#include "compose/EdfPropertySheet.h"
#include "ui/DlgItems.h"
#include "ui/testing/GuiTest.h"
#include "win/Profile.h"

namespace {

// A profile of its own for every test.
struct EdfFreshProfile {
    win::Profile profile;
    EdfFreshProfile()
    {
        static std::atomic<int> n{0};
        // The pre-increment makes the first key end in EdfWizard1 and the next in EdfWizard2, so a
        // test does not find what another one wrote in the same process.
        profile.SetRegistryKey((L"Brennomar\\EdfWizard" + std::to_wstring(++n)).c_str());
    }
};

// The id has to name a slider on the given page, since the cast result is used unchecked. The page
// is needed because ids repeat: 1421 exists on both pydPage and alignPage.
int EdfSliderValue(wxWindow* page, int id) { return dynamic_cast<wxSlider*>(GetDlgItem(page, id))->GetValue(); }

// A user's drag of a slider: the position changes and the slider reports it.
void EdfDrag(wxWindow* page, int id, int position)
{
    auto* slider = dynamic_cast<wxSlider*>(GetDlgItem(page, id));
    slider->SetValue(position);
    // wxSlider::SetValue raises no event, so the handler has to be triggered by hand. The slider
    // is moved first and the event carries the same position, so a handler may read either.
    wxCommandEvent event(wxEVT_SLIDER, id);
    event.SetInt(position);
    event.SetEventObject(slider);
    slider->GetEventHandler()->ProcessEvent(event);
}

void EdfClick(wxWindow* page, int id)
{
    wxCommandEvent event(wxEVT_BUTTON, id);
    event.SetEventObject(GetDlgItem(page, id));
    // ProcessEvent runs the handler before it returns, so the caller can check the result at once.
    GetDlgItem(page, id)->GetEventHandler()->ProcessEvent(event);
}

void EdfChooseMethod(CEdfPropertySheet& sheet, int method)
{
    // wxChoice::SetSelection sends no event, so the sheet has to read the new method from the
    // control itself; the tests follow up with PressNext for that.
    dynamic_cast<wxChoice*>(GetDlgItem(sheet.methodPage, 1143))->SetSelection(method);
}

} // namespace

TEST(EdfWizard, AnEmptyProfileShowsTheDefaultsAndMethodsKeepTheirOwnValues)
{
    EdfFreshProfile fresh;
    CEdfPropertySheet sheet(nullptr, 0, fresh.profile);
    ASSERT_TRUE(sheet.SetActivePage(0));
    EXPECT_EQ(sheet.GetActivePage(), sheet.methodPage);
    EXPECT_EQ(sheet.WizardButtons(), PSWIZB_NEXT);
    EXPECT_EQ(dynamic_cast<wxChoice*>(GetDlgItem(sheet.methodPage, 1143))->GetSelection(), 0);

    ASSERT_TRUE(sheet.PressNext());
    EXPECT_EQ(sheet.GetActivePage(), sheet.pydPage);
    EXPECT_EQ(sheet.GetActivePage()->TemplateId(), 496);
    EXPECT_EQ(EdfSliderValue(sheet.pydPage, 1421), 107);
    EXPECT_EQ(EdfSliderValue(sheet.pydPage, 1423), 125);
    EXPECT_EQ(EdfSliderValue(sheet.pydPage, 1425), 93);
    // Each slider has its own text: 1421 shows in 1141, 1423 in 1177 and 1425 in 1182.
    EXPECT_EQ(GetDlgItemText(sheet.pydPage, 1177), "125");
    EdfDrag(sheet.pydPage, 1421, 200);
    EXPECT_EQ(GetDlgItemText(sheet.pydPage, 1141), "200");

    ASSERT_TRUE(sheet.PressNext());
    EXPECT_EQ(sheet.GetActivePage(), sheet.alignPage);
    EXPECT_EQ(IsDlgButtonChecked(sheet.alignPage, 1197), BST_CHECKED);
    EXPECT_EQ(EdfSliderValue(sheet.alignPage, 1421), 101);
    // Slider position 101 stands for angle 10, counted in tenths of a degree, hence 1.0°.
    EXPECT_EQ(GetDlgItemText(sheet.alignPage, 1141), L"1.0°");
    EXPECT_FALSE(GetDlgItem(sheet.alignPage, 1421)->IsEnabled());
    // Moving on from pydPage stored the dragged 200 under the suffix of method 0. The fallback of
    // 0 would expose a missing entry.
    EXPECT_EQ(fresh.profile.GetProfileInt(L"EdfPyd", L"Brightness0", 0), 200u);

    // Method 1 loads its own suffix; "Defaults" gives its own values.
    ASSERT_TRUE(sheet.PressBack());
    ASSERT_TRUE(sheet.PressBack());
    EdfChooseMethod(sheet, 1);
    ASSERT_TRUE(sheet.PressNext());
    // 107 rather than 200 shows that the drag made under method 0 did not leak into method 1.
    EXPECT_EQ(EdfSliderValue(sheet.pydPage, 1421), 107);
    EdfClick(sheet.pydPage, 1092);
    EXPECT_EQ(EdfSliderValue(sheet.pydPage, 1421), 110);
    EXPECT_EQ(EdfSliderValue(sheet.pydPage, 1423), 150);
    EXPECT_EQ(EdfSliderValue(sheet.pydPage, 1425), 90);
    EXPECT_EQ(GetDlgItemText(sheet.pydPage, 1182), "90");
    // Back with the same method: the sliders stay.
    ASSERT_TRUE(sheet.PressBack());
    ASSERT_TRUE(sheet.PressNext());
    EXPECT_EQ(EdfSliderValue(sheet.pydPage, 1423), 150);
    // And method 0 again reloads what method 0 wrote.
    ASSERT_TRUE(sheet.PressBack());
    EdfChooseMethod(sheet, 0);
    ASSERT_TRUE(sheet.PressNext());
    EXPECT_EQ(EdfSliderValue(sheet.pydPage, 1421), 200);
    // Next was not pressed on pydPage under method 1, so the 150 from "Defaults" was stored by
    // going back or by the change of method.
    EXPECT_EQ(fresh.profile.GetProfileInt(L"EdfPyd", L"Foreground1", 0), 150u);

    // Method 2 goes to the reference page, whose box starts checked.
    ASSERT_TRUE(sheet.PressBack());
    EdfChooseMethod(sheet, 2);
    ASSERT_TRUE(sheet.PressNext());
    EXPECT_EQ(sheet.GetActivePage(), sheet.fmPage);
    EXPECT_EQ(sheet.GetActivePage()->TemplateId(), 1325);
    EXPECT_EQ(IsDlgButtonChecked(sheet.fmPage, 1059), BST_CHECKED);
    EXPECT_EQ(sheet.WizardButtons(), PSWIZB_BACK | PSWIZB_FINISH);
    CheckDlgButton(sheet.fmPage, 1059, BST_UNCHECKED);
    EXPECT_TRUE(sheet.PressFinish());
    EXPECT_EQ(sheet.Result(), ID_WIZFINISH);
    EXPECT_EQ(sheet.method, 2);
    EXPECT_EQ(sheet.params.p0, 0);
    // The fallback 9 differs from both expected values, so a key that was not written fails here
    // too, even where the expected value is 0.
    EXPECT_EQ(fresh.profile.GetProfileInt(L"Edf", L"AutoRef", 9), 0u);
    EXPECT_EQ(fresh.profile.GetProfileInt(L"Edf", L"Method", 9), 2u);
    // Back from fmPage returns straight to methodPage, because the route of method 2 does not
    // include pydPage.
    ASSERT_TRUE(sheet.PressBack());
    EXPECT_EQ(sheet.GetActivePage(), sheet.methodPage);
}

TEST(EdfWizard, TheAngleLoadsClampedAndFinishWritesOnlyWhatTheModeUses)
{
    for (int stored : {0, 202, -5}) {
        EdfFreshProfile fresh;
        fresh.profile.WriteProfileInt(L"EdfAlign", L"MaxAngleP", stored);
        CEdfPropertySheet sheet(nullptr, 2, fresh.profile);
        // These stored positions are not pulled to the nearest end of the range but replaced: 0,
        // 202 and -5 each give angle 10, the angle of the default position 101.
        EXPECT_EQ(sheet.params.p5, 10) << stored;
    }
    EXPECT_EQ(EdfAngleOfPosition(150), 54);
    EXPECT_EQ(EdfAngleOfPosition(45), 4);
    EXPECT_EQ(EdfPositionOfAngle(10), 101);
    // The conversions round, so a round trip can lose a step: position 150 gives angle 54, but
    // angle 54 gives position 149.
    EXPECT_EQ(EdfPositionOfAngle(54), 149);

    EdfFreshProfile fresh;
    fresh.profile.WriteProfileInt(L"EdfAlign", L"MaxAngleP", 150);
    fresh.profile.WriteProfileInt(L"EdfAlign", L"AutoAlign", 7);
    CEdfPropertySheet sheet(nullptr, 2, fresh.profile);
    // The stored 7 ends up as mode 2, and the stored position 150 becomes angle 54.
    EXPECT_EQ(sheet.alignMode, 2);
    EXPECT_EQ(sheet.params.p5, 54);
    sheet.SetActivePage(0);
    sheet.PressNext();
    sheet.PressNext();
    ASSERT_EQ(sheet.GetActivePage(), sheet.alignPage);
    EXPECT_EQ(GetDlgItemText(sheet.alignPage, 1141), L"5.4°");
    EXPECT_TRUE(GetDlgItem(sheet.alignPage, 1421)->IsEnabled());
    EdfDrag(sheet.alignPage, 1421, 45);
    EXPECT_EQ(GetDlgItemText(sheet.alignPage, 1141), L"0.4°");
    // "Shift + Scale": the mode is written, the angle is left alone.
    ui::test::PickRadio(sheet.alignPage, 1207);
    EXPECT_FALSE(GetDlgItem(sheet.alignPage, 1421)->IsEnabled());
    EXPECT_TRUE(sheet.PressFinish());
    EXPECT_EQ(sheet.alignMode, 1);
    EXPECT_EQ(fresh.profile.GetProfileInt(L"EdfAlign", L"AutoAlign", 9), 1u);
    // The profile still holds 150, not the dragged 45, and p5 is still 54: the drag changed the
    // label, but Finish in mode 1 does not take the angle over.
    EXPECT_EQ(fresh.profile.GetProfileInt(L"EdfAlign", L"MaxAngleP", 9), 150u);
    EXPECT_EQ(sheet.params.p5, 54);
}

TEST(EdfWizard, TheImagePageNeedsTwoImagesOfOneSize)
{
    EdfFreshProfile fresh;
    // a and b share one size, while c is narrower and serves as the mismatch.
    PackedDib a = DibAllocate(32, 24, 24), b = DibAllocate(32, 24, 24), c = DibAllocate(20, 24, 24);
    CEdfPropertySheet sheet(nullptr, 1, fresh.profile);
    // Three of the six entries get listed: the one without a name, the one with a null image and
    // the one after that are left out. Paths are cut to the file name.
    sheet.AddImages({{L"C:\\pics\\a.bmp", a, 1.0},
                     {L"", b, 0},
                     {L"b.bmp", b, 0},
                     {L"dir\\c.bmp", c, 0},
                     {L"after", nullptr, 0},
                     {L"never", a, 0}});
    sheet.SetActivePage(0);
    ASSERT_EQ(sheet.GetActivePage(), sheet.selectPage);
    auto* open = dynamic_cast<wxListBox*>(GetDlgItem(sheet.selectPage, 1244));
    auto* chosen = dynamic_cast<wxListBox*>(GetDlgItem(sheet.selectPage, 1239));
    ASSERT_EQ(open->GetCount(), 3u);
    EXPECT_EQ(open->GetString(0), "a.bmp");
    EXPECT_EQ(open->GetString(2), "c.bmp");
    EXPECT_EQ(sheet.WizardButtons(), 0u);

    open->SetSelection(0);
    sheet.selectPage->Add(false);
    EXPECT_EQ(chosen->GetCount(), 1u);
    EXPECT_EQ(sheet.WizardButtons(), 0u);
    // With a single image chosen the page refuses to be left, so PressNext fails as well.
    EXPECT_FALSE(sheet.selectPage->OnKillActive());
    EXPECT_FALSE(sheet.PressNext());

    // "Add all" adds b, skips a (already there) and stops at c, naming it.
    ui::test::ScopedMessageBoxAnswer boxes(IDOK);
    sheet.selectPage->Add(true);
    EXPECT_EQ(boxes.Count(), 1);
    EXPECT_NE(boxes.Last().text.find("c.bmp"), wxString::npos);
    EXPECT_EQ(chosen->GetCount(), 2u);
    EXPECT_EQ(sheet.WizardButtons(), PSWIZB_NEXT);
    ASSERT_TRUE(sheet.PressNext());
    EXPECT_EQ(sheet.GetActivePage(), sheet.methodPage);
    EXPECT_EQ(sheet.WizardButtons(), PSWIZB_BACK | PSWIZB_NEXT);
    ASSERT_EQ(sheet.frames.size(), 2u);
    // frames holds the very pointers given to AddImages, not copies, so the buffers are freed only
    // at the end of the test.
    EXPECT_EQ(sheet.frames[0], a);
    EXPECT_EQ(sheet.frames[1], b);
    ASSERT_TRUE(sheet.PressBack());
    chosen->SetSelection(0);
    sheet.selectPage->Delete();
    EXPECT_EQ(chosen->GetCount(), 1u);
    EXPECT_EQ(chosen->GetString(0), "b.bmp");
    std::free(a);
    std::free(b);
    std::free(c);
}
