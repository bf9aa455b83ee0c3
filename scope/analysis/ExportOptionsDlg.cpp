/*
 * Lets the user scale and weight the label font of exported pictures. The constructor reads the
 * stored zoom and weight, derives the sizes from the image height and builds the controls; moving
 * the slider recomputes the size and its label. Nothing reaches the profile until OK runs Accept,
 * but the members follow the slider at once, so after a cancel they can hold values that were not
 * stored.
 */
#include "analysis/ExportOptionsDlg.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/stattext.h>

#include <algorithm>

#include "analysis/DialogLayout.h"
#include "app/AppHost.h"
#include "lingrel/Lingrel.h"
#include "win/Profile.h"

namespace {
win::Profile& ExportOptionsProfile() { return TheAppHost->Profile(); }
} // namespace

CExportOptionsDlg::CExportOptionsDlg(int imageHeight, wxWindow* owner) : wxDialog(owner, wxID_ANY, "Export Options")
{
    const win::Profile& p = ExportOptionsProfile();
    // Read as signed values: a stored negative or a value of another type clamps like any other.
    m_nZoom = static_cast<int>(p.GetProfileInt(L"ExportOptions", L"fontzoom", 100));
    m_nWeight = static_cast<int>(p.GetProfileInt(L"ExportOptions", L"fontweight", 1));
    // Clamped before use: the slider takes 25 to 400, and the weight is an index into the three
    // names added below.
    m_nZoom = std::clamp(m_nZoom, 25, 400);
    m_nWeight = std::clamp(m_nWeight, 0, 2);
    // Integer arithmetic, rounded down: a height of 1536 gives 24, and a height below 64 gives 0.
    m_nDefaultSize = imageHeight * 16 / 1024;
    // Multiplied before dividing, since 150 / 100 alone would drop to 1; zoom 150 on a default of
    // 24 gives 36.
    m_nFontSize = m_nZoom * m_nDefaultSize / 100;

    auto* body = new wxFlexGridSizer(2, 6, 8);
    body->Add(new wxStaticText(this, wxID_STATIC, "Label font default size:"), 0, wxALIGN_CENTER_VERTICAL);
    body->Add(new wxStaticText(this, DefaultLabel, wxString::Format("%u", unsigned(m_nDefaultSize))));
    body->Add(new wxStaticText(this, wxID_STATIC, "Label font size:"), 0, wxALIGN_CENTER_VERTICAL);
    body->Add(new wxStaticText(this, SizeLabel, wxString::Format("%u", unsigned(m_nFontSize))));
    m_zoom = new wxSlider(this, Zoom, m_nZoom, 25, 400, wxDefaultPosition, wxSize(240, -1), wxSL_AUTOTICKS);
    m_zoom->SetTickFreq(25);
    body->AddSpacer(0);
    body->Add(m_zoom, 0, wxEXPAND);
    body->Add(new wxStaticText(this, wxID_STATIC, "Weight:"), 0, wxALIGN_CENTER_VERTICAL);
    m_weight = new wxChoice(this, Weight);
    for (const char* key : {"ids_fontweightnormal", "ids_fontweightbold", "ids_fontweightheavy"})
        m_weight->Append(lingrel_string(key));
    m_weight->SetSelection(m_nWeight);
    body->Add(m_weight);
    body->AddSpacer(0);
    body->Add(new wxButton(this, Defaults, "Defaults"));
    FinishDialogLayout(this, body, "IDD_EXPORTOPTIONS");
    m_zoom->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { OnZoomMoved(); });
    Bind(
        wxEVT_BUTTON, [this](wxCommandEvent&) { OnDefaults(); }, Defaults);
    Bind(
        wxEVT_BUTTON,
        [this](wxCommandEvent&) {
            // The event is not skipped, so wxDialog's own OK handling does not run and the dialog
            // is closed here, after the values are stored.
            Accept();
            EndModal(wxID_OK);
        },
        wxID_OK);
}

void CExportOptionsDlg::ShowSize()
{
    static_cast<wxStaticText*>(FindWindow(SizeLabel))->SetLabel(wxString::Format("%u", unsigned(m_nFontSize)));
}

void CExportOptionsDlg::OnZoomMoved()
{
    m_nZoom = m_zoom->GetValue();
    m_nFontSize = m_nZoom * m_nDefaultSize / 100;
    ShowSize();
}

void CExportOptionsDlg::OnDefaults()
{
    // SetValue sends no slider event, so the members and the label are updated by hand.
    m_zoom->SetValue(100);
    m_nZoom = 100;
    m_nFontSize = m_nDefaultSize;
    ShowSize();
    m_nWeight = 1;
    m_weight->SetSelection(1);
}

void CExportOptionsDlg::Accept()
{
    // GetSelection returns -1 when nothing is selected; that is stored as 0.
    m_nWeight = std::max(0, m_weight->GetSelection());
    m_nZoom = m_zoom->GetValue();
    m_nFontSize = m_nZoom * m_nDefaultSize / 100;
    win::Profile& p = ExportOptionsProfile();
    p.WriteProfileInt(L"ExportOptions", L"fontzoom", m_nZoom);
    p.WriteProfileInt(L"ExportOptions", L"fontweight", m_nWeight);
}
