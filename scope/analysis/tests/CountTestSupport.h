// What the counting-dialog tests share: an image window over synthetic pictures with the
// counting windows in the view's slots, message boxes recorded, the count sections of the
// profile cleared and the length unit restored.
#pragma once

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/choice.h>
#include <wx/tglbtn.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "analysis/CountWindows.h"
#include "ipex/Ipex.h"
#include "lingrel/Lingrel.h"
#include "measure/Units.h"
#include "ui/ColorButton.h"
#include "ui/DlgItems.h"
#include "ui/MessageBox.h"
#include "ui/testing/GuiTest.h"
#include "view/ViewCounting.h"
#include "view/ViewInteraction.h"
#include "view/tests/ViewTestSupport.h"

namespace counttest {

// Dark discs of radius 9 on white, centres on a grid of 40 pixels.
inline PackedDib MakeDiscs(int w, int h)
{
    PackedDib dib = DibAllocate(w, h, 24);
    for (int y = 0; y < h; ++y) {
        BYTE* row = DibStoredRow(dib, y);
        for (int x = 0; x < w; ++x) {
            const int dx = (x % 40) - 20, dy = (y % 40) - 20;
            const BYTE v = dx * dx + dy * dy <= 81 ? 20 : 235;
            row[3 * x] = row[3 * x + 1] = row[3 * x + 2] = v;
        }
    }
    return dib;
}

// One colour (red, green, blue) per column band of `w / n` pixels.
inline PackedDib MakeBands(int w, int h, const std::vector<std::array<BYTE, 3>>& rgb)
{
    PackedDib dib = DibAllocate(w, h, 24);
    const int band = w / static_cast<int>(rgb.size());
    for (int y = 0; y < h; ++y) {
        BYTE* row = DibStoredRow(dib, y);
        for (int x = 0; x < w; ++x) {
            const auto& c = rgb[static_cast<std::size_t>(std::min(x / band, static_cast<int>(rgb.size()) - 1))];
            row[3 * x] = c[2], row[3 * x + 1] = c[1], row[3 * x + 2] = c[0];
        }
    }
    return dib;
}

// The stored pixel (red, green, blue) at x of stored row 0.
inline std::array<BYTE, 3> PixelAt(ConstPackedDib dib, int x)
{
    const BYTE* p = DibStoredRow(const_cast<PackedDib>(dib), 0) + 3 * x;
    return {p[2], p[1], p[0]};
}

template <class D> D* FindWindow()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<D*>(w); d && !d->IsBeingDeleted()) return d;
    return nullptr;
}

inline void Click(wxWindow* dialog, int id, void* clientData = nullptr)
{
    wxWindow* control = GetDlgItem(dialog, id);
    ASSERT_NE(control, nullptr) << id;
    wxCommandEvent e(wxEVT_BUTTON, control->GetId());
    e.SetEventObject(control);
    e.SetClientData(clientData);
    control->ProcessWindowEvent(e);
}

// A colour button's choice as the button reports it.
inline void ChooseColour(wxWindow* dialog, int id, const wxColour& colour);

inline void SelectChoice(wxWindow* dialog, int id, int index)
{
    auto* choice = dynamic_cast<wxChoice*>(GetDlgItem(dialog, id));
    ASSERT_NE(choice, nullptr) << id;
    choice->SetSelection(index);
    wxCommandEvent e(wxEVT_CHOICE, id);
    e.SetEventObject(choice);
    e.SetInt(index);
    choice->ProcessWindowEvent(e);
}

inline void Toggle(wxWindow* dialog, int id, bool on)
{
    wxWindow* control = GetDlgItem(dialog, id);
    ASSERT_NE(control, nullptr) << id;
    CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
    wxCommandEvent e(wxEVT_CHECKBOX, id);
    e.SetEventObject(control);
    e.SetInt(on ? 1 : 0);
    control->ProcessWindowEvent(e);
}

// A push-like check button pressed into the state `on`.
inline void PressToggle(wxWindow* dialog, int id, bool on)
{
    wxWindow* control = GetDlgItem(dialog, id);
    ASSERT_NE(control, nullptr) << id;
    CheckDlgButton(dialog, id, on ? BST_CHECKED : BST_UNCHECKED);
    wxCommandEvent e(wxEVT_TOGGLEBUTTON, id);
    e.SetEventObject(control);
    e.SetInt(on ? 1 : 0);
    control->ProcessWindowEvent(e);
}

struct CountWindowFixture : ::testing::Test {
    viewtest::TestHost host;
    std::vector<wxString> boxes;
    ui::MessageBoxHandler savedBoxes;
    int savedUnit = 0;
    UnitEntry savedEntry{};
    int savedDecimals = 0;

    void SetUp() override
    {
        // The count windows as the application hands them to the views.
        viewtest::ViewHostScripts& services = host.services.slots;
        services.CountOptionsDialog = &RunCountOptionsDialog;
        services.CountHistogramDialog = &OpenCountHistogramDialog;
        services.CountColorCubeDialog = &OpenCountColorCubeDialog;
        services.CountResultDialog = &OpenCountResultDialog;
        services.CountManualDialog = &OpenCountManualDialog;
        services.CountUnitChanged = &CountUnitChangedForLists;
        for (const wchar_t* s : {L"CountOptions", L"CountColorCubeDlg", L"CountHistogramDlg", L"CountManual"})
            host.profile.WriteProfileString(s, nullptr, nullptr);
        savedBoxes = ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return IDOK;
        });
        savedUnit = CurrentUnit;
        savedEntry = UnitTable[1];
        savedDecimals = Decimals;
    }
    void TearDown() override
    {
        // Views first: they close their counting windows as they go.
        for (auto& f : host.frames)
            if (f) f->Destroy();
        wxTheApp->ProcessIdle();
        for (wxWindow* w : wxTopLevelWindows)
            if (auto* d = dynamic_cast<wxDialog*>(w); d && !d->IsModal()) d->Destroy();
        wxTheApp->ProcessIdle();
        ui::SetMessageBoxHandler(savedBoxes);
        CurrentUnit = savedUnit;
        UnitTable[1] = savedEntry;
        Decimals = savedDecimals;
    }
    // Unit slot 1 with this factor (units per metre) made current.
    void UseUnit(double factor)
    {
        UnitTable[1].factor = factor;
        UnitTable[1].used = 1;
        CurrentUnit = 1;
    }
    CScopeView* OpenImage(PackedDib image)
    {
        CScopeView* view = host.NewView();
        EXPECT_TRUE(view);
        view->InitNewImage(image, nullptr, 1, 1, host.main, nullptr, 0, 0);
        return view;
    }
    // A client point over image pixel (x, y) from the top-left of the picture.
    static POINT ClientOver(CScopeView* view, int x, int y)
    {
        RECT image;
        view->GetImageRect(image);
        return POINT{image.left + x, image.top + y};
    }
    bool Box(const char* key) const
    {
        for (const wxString& b : boxes)
            if (b == wxString(lingrel_string(key))) return true;
        return false;
    }
};

inline void ChooseColour(wxWindow* dialog, int id, const wxColour& colour)
{
    auto* button = dynamic_cast<CColorButton*>(GetDlgItem(dialog, id));
    ASSERT_NE(button, nullptr) << id;
    button->SetColor(colour);
    Click(dialog, id, button);
}

} // namespace counttest
