// The export options and divide dialogs.
#include <wx/choice.h>
#include <wx/slider.h>

#include "AnalysisTestSupport.h"
#include "analysis/DivideDlg.h"
#include "analysis/ExportOptionsDlg.h"
#include "app/AppGlobals.h"
#include "app/AppHost.h"
#include "lingrel/Lingrel.h"
#include "measure/Units.h"
#include "ui/MessageBox.h"
#include "win/Profile.h"

using namespace analysistest;

namespace {
struct Boxes {
    Boxes()
    {
        previous = ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
            texts.push_back(r.text);
            return IDOK;
        });
    }
    ~Boxes() { ui::SetMessageBoxHandler(previous); }
    ui::MessageBoxHandler previous;
    std::vector<wxString> texts;
};
} // namespace

TEST(ExportOptions, DefaultSizeZoomClampsAndCancel)
{
    viewtest::TestHost host;
    win::Profile& p = TheAppHost->Profile();
    p.WriteProfileInt(L"ExportOptions", L"fontzoom", 100);
    p.WriteProfileInt(L"ExportOptions", L"fontweight", 1);
    {
        CExportOptionsDlg d(2048, host.main);
        EXPECT_EQ(d.m_nDefaultSize, 32);
        EXPECT_EQ(GetDlgItemText(&d, CExportOptionsDlg::DefaultLabel), "32");
        static_cast<wxSlider*>(GetDlgItem(&d, CExportOptionsDlg::Zoom))->SetValue(150);
        d.OnZoomMoved();
        EXPECT_EQ(d.m_nFontSize, 48);
        EXPECT_EQ(GetDlgItemText(&d, CExportOptionsDlg::SizeLabel), "48");
        static_cast<wxChoice*>(GetDlgItem(&d, CExportOptionsDlg::Weight))->SetSelection(2);
        // Cancel writes nothing.
    }
    EXPECT_EQ(p.GetProfileInt(L"ExportOptions", L"fontzoom", -1), 100u);
    {
        CExportOptionsDlg d(63, host.main);
        EXPECT_EQ(d.m_nDefaultSize, 0);
        static_cast<wxSlider*>(GetDlgItem(&d, CExportOptionsDlg::Zoom))->SetValue(400);
        d.OnZoomMoved();
        EXPECT_EQ(d.m_nFontSize, 0);
        static_cast<wxChoice*>(GetDlgItem(&d, CExportOptionsDlg::Weight))->SetSelection(0);
        d.Accept();
    }
    EXPECT_EQ(p.GetProfileInt(L"ExportOptions", L"fontzoom", -1), 400u);
    EXPECT_EQ(p.GetProfileInt(L"ExportOptions", L"fontweight", -1), 0u);
    p.WriteProfileInt(L"ExportOptions", L"fontzoom", 1000);
    p.WriteProfileInt(L"ExportOptions", L"fontweight", 5);
    CExportOptionsDlg d(1024, host.main);
    EXPECT_EQ(d.m_nZoom, 400);
    EXPECT_EQ(d.m_nWeight, 2);
    EXPECT_EQ(static_cast<wxSlider*>(GetDlgItem(&d, CExportOptionsDlg::Zoom))->GetValue(), 400);
    d.OnDefaults();
    EXPECT_EQ(d.m_nFontSize, 16);
    EXPECT_EQ(d.m_nWeight, 1);
}

TEST(Divide, CountsSpacingsAndRefusals)
{
    viewtest::TestHost host;
    Boxes boxes;
    const std::wstring inputv = lingrel_string("ids_inputv"), range = lingrel_string("ids_outofrange");
    AstronomyMode = true;
    {
        CDivideDlg d(host.main, true);
        EXPECT_FALSE(GetDlgItem(&d, CDivideDlg::Unit)->IsShown());
        EXPECT_FALSE(GetDlgItem(&d, wxID_OK)->IsEnabled());
        SetDlgItemText(&d, CDivideDlg::Value, "   ");
        EXPECT_FALSE(GetDlgItem(&d, wxID_OK)->IsEnabled()) << "blanks only";
        const struct {
            const char* text;
            bool accepted;
            const std::wstring* message;
        } cases[] = {{"1", false, &range},
                     {"2", true, nullptr},
                     {"12abc", false, &inputv},
                     {"32768", false, &range},
                     {" 40 ", true, nullptr}};
        for (const auto& c : cases) {
            boxes.texts.clear();
            SetDlgItemText(&d, CDivideDlg::Value, c.text);
            EXPECT_EQ(d.Accept(), c.accepted) << c.text;
            if (c.message) {
                ASSERT_EQ(boxes.texts.size(), 1u) << c.text;
                EXPECT_EQ(boxes.texts[0], *c.message) << c.text;
            }
        }
        EXPECT_EQ(d.m_nCount, 40);
        EXPECT_TRUE(d.m_bCount);
    }
    AstronomyMode = false;
    // A calibrated image: a spacing in the chosen unit, stored in metres.
    int milli = -1;
    for (int i = 0; i < UnitSlotCount && UnitTable[i].used; ++i)
        if (UnitTable[i].factor == 1000) milli = i;
    ASSERT_GE(milli, 0);
    CDivideDlg d(host.main, false);
    static_cast<wxChoice*>(GetDlgItem(&d, CDivideDlg::Unit))->SetSelection(milli);
    SetDlgItemText(&d, CDivideDlg::Value, "5");
    ASSERT_TRUE(d.Accept());
    EXPECT_FALSE(d.m_bCount);
    EXPECT_DOUBLE_EQ(d.m_dSpacing, 0.005);
    for (const char* bad : {"0", "-3"}) {
        boxes.texts.clear();
        SetDlgItemText(&d, CDivideDlg::Value, bad);
        EXPECT_FALSE(d.Accept()) << bad;
        ASSERT_EQ(boxes.texts.size(), 1u);
        EXPECT_EQ(boxes.texts[0], range) << bad;
    }
}
