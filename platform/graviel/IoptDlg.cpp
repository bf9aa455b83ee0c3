// The option dialogs of the save dialog and the file-type page.
#include <wx/button.h>
#include <wx/checkbox.h>
#include <wx/choice.h>
#include <wx/dialog.h>
#include <wx/sizer.h>
#include <wx/slider.h>
#include <wx/spinctrl.h>
#include <wx/stattext.h>

#include <algorithm>
#include <string>

#include "graviel/IoptDlg.h"
#include "lingrel/Lingrel.h"

namespace {

// Builds a modal dialog whose controls depend on the image format, and turns them into a
// GravielOptions record and back. The constructor creates just the controls the format uses and
// leaves the other pointers null; Show, Read and EnableQuality test those pointers instead of the
// format. Show fills the controls from a record, Read makes a new record from them, and OnOk keeps
// it in result_ and may store it as the format's default. iopt_Dlg refuses formats without
// options, runs the dialog and picks between its result and the caller's record.
class IoptDialog : public wxDialog {
public:
    IoptDialog(wxWindow* parent, int format, int mode, const GravielOptions& current)
        : wxDialog(parent, wxID_ANY, Caption(format), wxDefaultPosition, wxDefaultSize, wxDEFAULT_DIALOG_STYLE),
          format_(format), mode_(mode), result_(current)
    {
        auto* top = new wxBoxSizer(wxVERTICAL);
        auto* grid = new wxFlexGridSizer(2, wxSize(8, 6));
        const bool hasQuality = format == GRAVIEL_JPEG || format == GRAVIEL_WEBP || format == GRAVIEL_JP2;
        if (hasQuality) {
            // The lower bound must agree with OptionsValid, which takes 0 for JPEG but starts at 1
            // for WebP and JPEG 2000; otherwise a quality chosen here could be refused as a
            // default.
            const int low = format == GRAVIEL_JPEG ? 0 : 1;
            grid->Add(new wxStaticText(this, IDC_IOPT_QUALITY_LABEL, "Quality:"), 0, wxALIGN_CENTER_VERTICAL);
            auto* row = new wxBoxSizer(wxHORIZONTAL);
            quality_ = new wxSlider(this, IDC_IOPT_QUALITY, low, low, 100, wxDefaultPosition, wxSize(200, -1));
            qualityEdit_ = new wxSpinCtrl(this, IDC_IOPT_QUALITY_EDIT, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                                          wxSP_ARROW_KEYS, low, 100, low);
            row->Add(quality_, 1, wxEXPAND);
            row->Add(qualityEdit_, 0, wxLEFT, 6);
            grid->Add(row, 1, wxEXPAND);
            // The slider and the spin control copy their value to each other. SetValue raises no
            // slider or spin event, so the two handlers do not set each other off in a loop.
            quality_->Bind(wxEVT_SLIDER, [this](wxCommandEvent&) { qualityEdit_->SetValue(quality_->GetValue()); });
            qualityEdit_->Bind(wxEVT_SPINCTRL, [this](wxSpinEvent&) { quality_->SetValue(qualityEdit_->GetValue()); });
        }
        if (format == GRAVIEL_JPEG) {
            // The grid has two columns, so an empty cell stands where the label would be and the
            // check box lines up with the controls above it.
            grid->AddSpacer(0);
            progressive_ = new wxCheckBox(this, IDC_IOPT_PROGRESSIVE, "&Progressive");
            grid->Add(progressive_);
        }
        if (format == GRAVIEL_WEBP || format == GRAVIEL_JP2) {
            grid->AddSpacer(0);
            lossless_ = new wxCheckBox(this, IDC_IOPT_LOSSLESS, "&Lossless");
            grid->Add(lossless_);
            lossless_->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { EnableQuality(); });
        }
        if (format == GRAVIEL_PNG) {
            grid->Add(new wxStaticText(this, IDC_IOPT_COMPRESSION_LABEL, "Compression (0-9):"), 0,
                      wxALIGN_CENTER_VERTICAL);
            compression_ = new wxSlider(this, IDC_IOPT_COMPRESSION, 6, 0, 9, wxDefaultPosition, wxSize(200, -1),
                                        wxSL_HORIZONTAL | wxSL_LABELS);
            grid->Add(compression_, 1, wxEXPAND);
        }
        if (format == GRAVIEL_TIFF) {
            grid->Add(new wxStaticText(this, IDC_IOPT_COMPRESSION_LABEL, "Compression:"), 0, wxALIGN_CENTER_VERTICAL);
            // The order of these entries is part of the record: Show selects by o.value and Read
            // stores the selected index, so they must follow the values from GRAVIEL_TIFF_NONE to
            // GRAVIEL_TIFF_DEFLATE.
            wxArrayString kinds;
            kinds.Add("None");
            kinds.Add("LZW");
            kinds.Add("Deflate");
            tiffCompression_ = new wxChoice(this, IDC_IOPT_TIFF_COMPRESSION, wxDefaultPosition, wxDefaultSize, kinds);
            grid->Add(tiffCompression_, 1, wxEXPAND);
            grid->AddSpacer(0);
            append_ = new wxCheckBox(this, IDC_IOPT_APPEND, "&Add as a new page to an existing file");
            grid->Add(append_);
        }
        grid->AddGrowableCol(1);
        top->Add(grid, 1, wxEXPAND | wxALL, 10);

        saveDefault_ = new wxCheckBox(this, IDC_IOPT_SAVE_DEFAULT, "Save these settings as defaults");
        top->Add(saveDefault_, 0, wxLEFT | wxRIGHT | wxBOTTOM, 10);
        // In defaults mode OK stores the result anyway, so the box has no say. It is hidden before
        // the sizer is fitted, so that no room is kept for it.
        if (mode_ == IOPT_MODE_DEFAULTS) saveDefault_->Hide();

        auto* buttons = new wxBoxSizer(wxHORIZONTAL);
        auto* defaults = new wxButton(this, IDC_IOPT_DEFAULTS, "&Defaults");
        buttons->Add(defaults);
        buttons->AddStretchSpacer();
        buttons->Add(new wxButton(this, wxID_OK, "OK"), 0, wxRIGHT, 6);
        buttons->Add(new wxButton(this, wxID_CANCEL, "Cancel"));
        top->Add(buttons, 0, wxEXPAND | wxLEFT | wxRIGHT | wxBOTTOM, 10);
        SetSizerAndFit(top);

        // Only the controls change here; result_ keeps the caller's record until OK, so Cancel
        // still undoes a press of this button.
        defaults->Bind(wxEVT_BUTTON, [this](wxCommandEvent&) { Show(iopt_builtin_default(format_)); });
        Bind(wxEVT_BUTTON, &IoptDialog::OnOk, this, wxID_OK);
        // Must come after the controls are created, because Show skips each one whose pointer is
        // still null.
        Show(current);
        lingrel_dialog(this, "IDD_GRAVIEL_IOPT");
    }

    const GravielOptions& Result() const { return result_; }

private:
    // Static because it runs while the base class is being constructed, before any member of this
    // class exists.
    static wxString Caption(int format)
    {
        const GravielFmtInfo* info = Graviel_GetFmtInfo(format);
        return wxString::FromUTF8(info ? info->longName : "");
    }

    void EnableQuality()
    {
        // Without a Lossless box, as for JPEG, this is true and the quality stays enabled.
        const bool on = !(lossless_ && lossless_->GetValue());
        if (quality_) quality_->Enable(on);
        if (qualityEdit_) qualityEdit_->Enable(on);
    }

    // Puts a record into the controls (values outside a control's range are brought into it).
    void Show(const GravielOptions& o)
    {
        if (quality_) {
            // A WebP record with value 0, for example, shows as 1. The spin control is created
            // together with the slider, so the one null test covers both.
            const int v = std::clamp(o.value, quality_->GetMin(), quality_->GetMax());
            quality_->SetValue(v);
            qualityEdit_->SetValue(v);
        }
        // opt[1] means progressive for JPEG and lossless for WebP and JPEG 2000. No format gets
        // both boxes, so the two lines never compete for it.
        if (progressive_) progressive_->SetValue(o.opt[1] != 0);
        if (lossless_) lossless_->SetValue(o.opt[1] != 0);
        if (compression_) compression_->SetValue(std::clamp(o.value, 0, 9));
        if (tiffCompression_)
            tiffCompression_->SetSelection(std::clamp(o.value, GRAVIEL_TIFF_NONE, GRAVIEL_TIFF_DEFLATE));
        if (append_) append_->SetValue(o.opt[0] != 0);
        // Setting a check box from code raises no event, so the quality controls have to be
        // brought in line with Lossless here.
        EnableQuality();
    }

    GravielOptions Read() const
    {
        // Starts from zeros, so fields without a control stay 0, as OptionsValid demands of them.
        GravielOptions o{};
        // A slider disabled by Lossless still gives its value, so a lossless record also carries a
        // quality in the valid range.
        if (quality_) o.value = quality_->GetValue();
        if (progressive_) o.opt[1] = progressive_->GetValue() ? 1 : 0;
        if (lossless_) o.opt[1] = lossless_->GetValue() ? 1 : 0;
        if (compression_) o.value = compression_->GetValue();
        // GetSelection gives -1 when nothing is selected; that becomes 0, the first entry.
        if (tiffCompression_) o.value = std::max(0, tiffCompression_->GetSelection());
        if (append_) o.opt[0] = append_->GetValue() ? 1 : 0; // the write adds to the file: no overwrite prompt
        return o;
    }

    void OnOk(wxCommandEvent&)
    {
        result_ = Read();
        if (mode_ == IOPT_MODE_DEFAULTS || saveDefault_->GetValue()) iopt_set_default(format_, result_);
        // The handler does not skip the event, so it has to close the dialog itself; iopt_Dlg
        // takes the result on this return code.
        EndModal(wxID_OK);
    }

    int format_;
    int mode_;
    // Starts as the caller's record and is replaced only in OnOk.
    GravielOptions result_;
    // From here on, null means that the format has no such control. The windows belong to the
    // dialog as their parent, which destroys them, so they are not deleted here.
    wxSlider* quality_ = nullptr;
    wxSpinCtrl* qualityEdit_ = nullptr;
    wxCheckBox* progressive_ = nullptr;
    wxCheckBox* lossless_ = nullptr;
    wxSlider* compression_ = nullptr;
    wxChoice* tiffCompression_ = nullptr;
    wxCheckBox* append_ = nullptr;
    wxCheckBox* saveDefault_ = nullptr;
};

} // namespace

GravielOptions iopt_Dlg(int format, wxWindow* parent, int mode, const GravielOptions& current)
{
    if (!iopt_bDlg(format)) return current;
    IoptDialog dlg(parent, format, mode, current);
    // Result returns a reference into dlg, but the function returns by value, so the record is
    // copied before the dialog goes.
    return dlg.ShowModal() == wxID_OK ? dlg.Result() : current;
}
