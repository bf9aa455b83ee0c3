// The command helpers through the real view and history: the preview protocol of curve,
// range and binary, their Cancel without the history's help, and the one-step commands.
#include <wx/choice.h>
#include <wx/textctrl.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "AnalysisTestSupport.h"
#include "analysis/AdjustDlgs.h"
#include "analysis/CurveDlg.h"
#include "analysis/FilterDialogs.h"
#include "analysis/PdCommands.h"
#include "analysis/RangeDlg.h"
#include "analysis/SmallDlgs.h"
#include "app/ImageHelpers.h"
#include "imageops/DibColorDepth.h"
#include "imageops/DibGeometry.h"
#include "imageops/DibTone.h"
#include "lingrel/Lingrel.h"
#include "document/PictureEdit.h"
#include "res/CommandIds.h"
#include "view/ViewCommands.h"

using namespace analysistest;
using namespace viewtest;

namespace {
// The curve of a middle point (128 -> y) as the dialog builds it.
void ExpectedCurve(PackedDib image, int y)
{
    CurveParams p;
    ASSERT_TRUE(InitCurveParams(p, image));
    for (int c = 0; c < 4; ++c) {
        p.points[c][2] = p.points[c][1];
        p.points[c][1] = CurvePixel{128, y};
        p.pointCount[c] = 3;
    }
    ASSERT_TRUE(BuildCurveTables(p));
    DibApplyCurve(image, CurveTables(p));
    FreeCurvePoints(p);
}

// A click on the master curve at level 128 placed at output y, as the mouse does it.
void AddMiddlePoint(CCurve3Dlg& d, int y)
{
    for (int c = 0; c < 4; ++c) {
        d.Command(c == 0   ? CCurve3Dlg::Master
                  : c == 1 ? CCurve3Dlg::Red
                  : c == 2 ? CCurve3Dlg::Green
                           : CCurve3Dlg::Blue);
        d.Curve()->LeftDown(wxPoint(128 + 2, 255 - y));
        d.Curve()->LeftUp();
    }
}
} // namespace

TEST(PdCommands, CurveApplyTwiceThenOkRecordsThreeStepsEachFromTheOriginal)
{
    ImageWindow window(MakeImage(32, 20, 24));
    CScopeView* view = window.view;
    PackedDib original = DibDuplicate(view->Document().Image());
    PackedDib expected = DibDuplicate(original);
    ExpectedCurve(expected, 170);
    const std::size_t steps = window.Steps().size();
    Drive<CCurve3Dlg>([&] { view->RunCommand(cmd::Curve); },
                      [&](CCurve3Dlg& d) {
                          AddMiddlePoint(d, 170);
                          EXPECT_TRUE(SamePixels(view->Document().Shown(), expected)) << "preview";
                          EXPECT_TRUE(SamePixels(view->Document().Image(), original)) << "previewed on a copy";
                          d.Command(CCurve3Dlg::ApplyButton);
                          d.Command(CCurve3Dlg::ApplyButton);
                          EXPECT_TRUE(SamePixels(view->Document().Image(), expected))
                              << "Apply applied to the previous result";
                          d.Command(CCurve3Dlg::Ok);
                      });
    EXPECT_TRUE(SamePixels(view->Document().Image(), expected));
    const auto texts = window.Steps();
    ASSERT_EQ(texts.size(), steps + 3);
    for (std::size_t i = steps; i < texts.size(); ++i) EXPECT_EQ(texts[i], L"Curve");
    std::free(original);
    std::free(expected);
}

TEST(PdCommands, CurveAndBinaryCancelLeaveThePictureAsItWas)
{
    // The dialogs preview on a copy the view shows; the picture itself stays as it was, and
    // after Cancel the view shows it again.
    ImageWindow window(MakeImage(16, 16, 24));
    CScopeView* view = window.view;
    PackedDib original = DibDuplicate(view->Document().Image());
    const auto steps = window.Steps();
    Drive<CCurve3Dlg>(
        [&] {
            PictureEdit edit(view->Document());
            EXPECT_EQ(PdCurve(edit, view), 0);
        },
        [&](CCurve3Dlg& d) {
            AddMiddlePoint(d, 40);
            EXPECT_FALSE(SamePixels(view->Document().Shown(), original));
            EXPECT_TRUE(SamePixels(view->Document().Image(), original));
            d.Command(CCurve3Dlg::Cancel);
        });
    EXPECT_TRUE(SamePixels(view->Document().Image(), original));
    Drive<CThresholdDlg>(
        [&] {
            PictureEdit edit(view->Document());
            EXPECT_EQ(PdBinary(edit, view), 0);
        },
        [&](CThresholdDlg& d) {
            EXPECT_EQ(view->Document().Shown()->biBitCount, 1)
                << "the dialog opens with the automatic threshold applied";
            EXPECT_EQ(view->Document().Image()->biBitCount, 24);
            EXPECT_EQ(GetDlgItemText(&d, CThresholdDlg::Edit), wxString::Format("%d", DibAutoThreshold(original)));
        });
    EXPECT_TRUE(SamePixels(view->Document().Image(), original));
    EXPECT_EQ(window.Steps(), steps);
    EXPECT_EQ(PdPreviewState.backup, nullptr) << "the backup is freed when the helper returns";
    std::free(original);
}

TEST(PdCommands, BinaryOkRecordsTheThresholdAndRangeCancelUndoesBestFitAndInvert)
{
    ImageWindow window(MakeImage(16, 16, 24));
    CScopeView* view = window.view;
    PackedDib original = DibDuplicate(view->Document().Image());
    Drive<CThresholdDlg>([&] { view->RunCommand(cmd::Binary); },
                         [&](CThresholdDlg& d) {
                             SetDlgItemText(&d, CThresholdDlg::Edit, "90");
                             Press(&d, wxID_OK);
                         });
    PackedDib binary = DibDuplicate(original);
    DibBinarize(&binary, 90);
    EXPECT_TRUE(SamePixels(view->Document().Image(), binary));
    EXPECT_EQ(window.Steps().back(), L"Binary: 90");
    std::free(binary);

    ImageWindow second(DibDuplicate(original));
    view = second.view;
    const auto steps = second.Steps();
    Drive<CRangeDlg>([&] { view->RunCommand(cmd::Range); },
                     [&](CRangeDlg& d) {
                         Press(&d, CRangeDlg::BestFit);
                         EXPECT_FALSE(SamePixels(view->Document().Shown(), original));
                         EXPECT_TRUE(SamePixels(view->Document().Image(), original));
                         Press(&d, CRangeDlg::Invert);
                         Press(&d, wxID_CANCEL);
                     });
    EXPECT_TRUE(SamePixels(view->Document().Image(), original));
    EXPECT_EQ(second.Steps(), steps);
    Drive<CRangeDlg>([&] { view->RunCommand(cmd::Range); },
                     [&](CRangeDlg& d) {
                         SetDlgItemText(&d, CRangeDlg::LowEdit, "20");
                         SetDlgItemText(&d, CRangeDlg::HighEdit, "200");
                         Press(&d, wxID_OK);
                     });
    PackedDib ranged = DibDuplicate(original);
    int low = 20, high = 200;
    DibApplyRange(ranged, &low, &high);
    EXPECT_TRUE(SamePixels(view->Document().Image(), ranged));
    EXPECT_EQ(second.Steps().back(), L"Range: 20 200");
    std::free(ranged);
    std::free(original);
}

TEST(PdCommands, QuantizeRotateAndSize)
{
    ImageWindow window(MakeImage(40, 30, 8));
    CScopeView* view = window.view;
    const auto steps = window.Steps();
    // The image's own depth: nothing changes, no step.
    Drive<CClrQuantDlg>(
        [&] {
            PictureEdit edit(view->Document());
            EXPECT_EQ(PdColorQuantize(edit, view), 0);
        },
        [&](CClrQuantDlg& d) {
            EXPECT_EQ(IsDlgButtonChecked(&d, CClrQuantDlg::Bits8), BST_CHECKED);
            Press(&d, wxID_OK);
        });
    EXPECT_EQ(window.Steps(), steps);

    // 48 -> 24 bits: the plain 24-bit copy, one step.
    ImageWindow deep(MakeImage(12, 10, 48));
    PackedDib plain = PackedDibTo24Bit(deep.view->Document().Image());
    const std::size_t deepSteps = deep.Steps().size();
    Drive<CClrQuantDlg>(
        [&] {
            PictureEdit edit(deep.view->Document());
            EXPECT_EQ(PdColorQuantize(edit, deep.view), 1);
        },
        [&](CClrQuantDlg& d) {
            EXPECT_EQ(IsDlgButtonChecked(&d, CClrQuantDlg::Bits24), BST_CHECKED);
            Press(&d, wxID_OK);
        });
    EXPECT_TRUE(SamePixels(deep.view->Document().Image(), plain));
    ASSERT_EQ(deep.Steps().size(), deepSteps + 1);
    EXPECT_EQ(deep.Steps().back(), L"Color Quantize: 24 bits");
    std::free(plain);

    // Arbitrary rotation: OK waits for CW, CCW or the angle; the step names the direction.
    ImageWindow rotated(MakeImage(20, 10, 24));
    Drive<CRotateDlg>([&] { rotated.view->RunCommand(cmd::RotateArbitrary); },
                      [&](CRotateDlg& d) {
                          EXPECT_FALSE(GetDlgItem(&d, IDOK)->IsEnabled());
                          ui::test::PickRadio(&d, CRotateDlg::Ccw);
                          EXPECT_TRUE(GetDlgItem(&d, IDOK)->IsEnabled());
                          SetDlgItemText(&d, CRotateDlg::Angle, "12.5");
                          Press(&d, wxID_OK);
                      });
    EXPECT_EQ(rotated.Steps().back(), L"Rotate CCW: 12.50°");
    rotated.view->RunCommand(cmd::Rotate90);
    EXPECT_EQ(rotated.Steps().back(), L"Rotate: 90°");

    // Image size: proportions kept, OK's checks, the resized image and its step.
    ImageWindow sized(MakeImage(640, 480, 24));
    Drive<CScaleDlg>([&] { sized.view->RunCommand(cmd::ImageSize); },
                     [&](CScaleDlg& d) {
                         SetDlgItemText(&d, CScaleDlg::Width, "100");
                         EXPECT_EQ(GetDlgItemText(&d, CScaleDlg::Height), "75");
                         SetDlgItemText(&d, CScaleDlg::Height, "100");
                         EXPECT_EQ(GetDlgItemText(&d, CScaleDlg::Width), "133");
                         Press(&d, CScaleDlg::Reset);
                         EXPECT_EQ(GetDlgItemText(&d, CScaleDlg::Width), "640");
                         EXPECT_EQ(GetDlgItemText(&d, CScaleDlg::Height), "480");
                         EXPECT_FALSE(GetDlgItem(&d, IDOK)->IsEnabled());
                         CheckDlgButton(&d, CScaleDlg::Constrain, BST_UNCHECKED);
                         wxCommandEvent click(wxEVT_CHECKBOX, CScaleDlg::Constrain);
                         d.ProcessWindowEvent(click);
                         SetDlgItemText(&d, CScaleDlg::Width, "65535");
                         EXPECT_TRUE(GetDlgItem(&d, IDOK)->IsEnabled()) << "an unconstrained edit enables OK";
                         ui::test::ScopedMessageBoxAnswer answer(IDOK);
                         EXPECT_FALSE(d.Accept());
                         EXPECT_EQ(answer.Count(), 1);
                         SetDlgItemText(&d, CScaleDlg::Width, "320");
                         Press(&d, wxID_OK);
                     });
    EXPECT_EQ(sized.view->Document().Image()->biWidth, 320);
    EXPECT_EQ(sized.view->Document().Image()->biHeight, 480);
    EXPECT_EQ(sized.Steps().back(), L"Image Size: 320 x 480");
}

TEST(PdCommands, PseudoColourGradesAGreyTableAndCancelRestoresIt)
{
    PackedDib grey = DibAllocate(8, 4, 4);
    for (int i = 0; i < 16; ++i) DibColorTable(grey)[i] = RGBQUAD{BYTE(i * 17), BYTE(i * 17), BYTE(i * 17), 0};
    ImageWindow window(grey);
    CScopeView* view = window.view;
    PackedDib original = DibDuplicate(view->Document().Image());
    Drive<CPseudoColorDlg>([&] { view->RunCommand(cmd::PseudoColor); },
                           [&](CPseudoColorDlg& d) {
                               const RGBQUAD* table = DibColorTable(view->Document().Shown());
                               EXPECT_EQ(table[0].rgbRed, 255);
                               EXPECT_EQ(table[0].rgbGreen, 0);
                               EXPECT_NEAR(table[15].rgbGreen, 128, 1) << "graded to the end colour (HLS truncates)";
                               EXPECT_NE(table[7].rgbGreen, table[8].rgbGreen);
                               d.ColorChosen(true, RGB(0, 0, 255));
                               EXPECT_EQ(DibColorTable(view->Document().Shown())[0].rgbBlue, 255);
                           });
    EXPECT_EQ(std::memcmp(view->Document().Image(), original, DibImageSize(original)), 0)
        << "Cancel restores byte for byte";
    std::free(original);
}

TEST(PdCommands, ATranslatedFormatWithOtherConversionsFallsBackToEnglish)
{
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("analysis-lang-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "en.lang") << "@name=English\nids_pdcolorquantize=Color Quantize: %d bits\n";
    std::ofstream(folder / "xx.lang") << "@name=Broken\nids_pdcolorquantize=%s %s\n";
    lingrel_init(folder.wstring(), L"xx");
    ImageWindow window(MakeImage(10, 10, 24));
    Drive<CClrQuantDlg>(
        [&] {
            PictureEdit edit(window.view->Document());
            EXPECT_EQ(PdColorQuantize(edit, window.view), 1);
        },
        [&](CClrQuantDlg& d) {
            ui::test::PickRadio(&d, CClrQuantDlg::Bits8);
            Press(&d, wxID_OK);
        });
    lingrel_init(L"..\\lingrel", L"en");
    std::filesystem::remove_all(folder);
    EXPECT_EQ(window.Steps().back(), L"Color Quantize: 8 bits");
}

// The view and the adjustment dialogs share one list of the picture dialogs: the dialogs answer
// every command of it and no command the view does not hand over, and the view's other dialog
// commands are left to their own modules.
TEST(PdCommands, TheAdjustmentDialogsAnswerThePictureDialogsOfTheViewsListAndNoOther)
{
    for (int id = cmd::ProgramFirst; id < cmd::ProgramEnd; ++id)
        if (ImageDialogKnown(id)) EXPECT_TRUE(IsImageDialogCommand(id)) << id;
    for (int id : PictureDialogCommands) EXPECT_TRUE(ImageDialogKnown(id) && IsImageDialogCommand(id)) << id;
    for (int id : OtherImageDialogCommands) EXPECT_FALSE(ImageDialogKnown(id)) << id;
    EXPECT_TRUE(FilterDialogKnows(cmd::Filter));
}
