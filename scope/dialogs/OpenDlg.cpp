/*
 * Adds a preview panel to the platform's file dialog. ShowModal publishes the dialog in
 * PanelOwner, the platform then calls CreatePanel, and the new panel follows the selection through
 * its update events. A changed path goes to FileNameChanged, which has the preview load the file
 * and then fills in the path and size fields. The panel and the dialog share m_lastPath, which
 * tells a new selection from one already handled.
 */
#include "dialogs/OpenDlg.h"

#include <wx/checkbox.h>
#include <wx/dcclient.h>
#include <wx/filectrl.h>
#include <wx/filename.h>
#include <wx/sizer.h>
#include <wx/statbox.h>
#include <wx/stattext.h>

#include <cstdlib>

#include "app/ImageHelpers.h"
#include "dialogs/FitsFile.h"
#include "dialogs/SerFile.h"
#include "graviel/Graviel.h"
#include "lingrel/Lingrel.h"
#include "ui/DlgItems.h"
#include "ui/FileDialogAnswer.h"
#include "win/Profile.h"

// ---- preview --------------------------------------------------------------------------------

CBitmapPreview::CBitmapPreview(wxWindow* parent, int id, bool astronomy)
    : wxWindow(parent, id, wxDefaultPosition, parent->FromDIP(wxSize(160, 120))), m_astronomy(astronomy)
{
    // wxBG_STYLE_PAINT leaves the background to the paint handler, so PaintTo has to cover the
    // whole client area itself.
    SetBackgroundStyle(wxBG_STYLE_PAINT);
    Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
        wxPaintDC dc(this);
        PaintTo(dc, GetClientSize());
    });
}

CBitmapPreview::~CBitmapPreview() { Free(); }

void CBitmapPreview::Free()
{
    // The image comes from one of two allocators and must go back to the same one, so m_image and
    // m_ownedByHeap have to change together.
    if (m_image) {
        if (m_ownedByHeap)
            std::free(m_image);
        else
            Graviel_Free(m_image);
    }
    m_image = nullptr;
    m_ownedByHeap = false;
    m_width = m_height = 0;
}

bool CBitmapPreview::Load(const std::wstring& path)
{
    // The old image goes first, so a failed load leaves no image at all. The failure paths do not
    // repaint; FileNameChanged does that through Empty.
    Free();
    // Only the pattern tests use the lower-case copy; the file is opened under its original
    // spelling.
    const wxString lower = wxString(path).Lower();
    PackedDib image = nullptr;
    bool heap = true;
    bool handled = true;
    // The mode decides which formats are read here: SER and FITS with astronomy on, LYR with it
    // off. Every other combination, such as an LYR file in astronomy mode, falls through to the
    // image library.
    if (m_astronomy && lower.Matches("*.ser"))
        image = SerLoadFirstFrame(path.c_str());
    else if (m_astronomy && (lower.Matches("*.fits") || lower.Matches("*.fit")))
        image = ReadFitsImage(path.c_str());
    else if (!m_astronomy && lower.Matches("*.lyr"))
        image = LoadPackedDibFromBmp(path.c_str());
    else
        handled = false;
    if (!handled) {
        ImageInfo info{};
        info.reduced = 1;
        image = Graviel_Open(path.c_str(), &info);
        heap = false;
        const int bits = image ? image->biBitCount : 0;
        // Images of these depths are replaced by a 24-bit copy. The library's original is released
        // at once, and the copy belongs to the C heap, hence the change of `heap`. If the
        // conversion yields null, the test below reports the failure.
        if (bits == 30 || bits == 36 || bits == 42 || bits == 48) {
            PackedDib copy = PackedDibTo24Bit(image);
            Graviel_Free(image);
            image = copy;
            heap = true;
        }
    }
    if (!image) return false;
    m_image = image;
    m_ownedByHeap = heap;
    m_width = image->biWidth;
    // A DIB with a negative height stores its rows top-down; only the magnitude is the image
    // height.
    m_height = std::abs(image->biHeight);
    // The members are already set here, so Free releases the rejected image with the right
    // allocator.
    if (m_width == 0 || m_height == 0) {
        Free();
        return false;
    }
    Refresh();
    return true;
}

void CBitmapPreview::Clear()
{
    Free();
    Refresh();
}

// Scales the image to touch the tighter pair of sides and centres it along the other, keeping one
// pixel free for the frame on the sides it touches. For 640 x 320 in 160 x 120, 4.0 exceeds 2.67,
// so the height is 320 * 160 / 640 = 80 and the result is (1, 20, 158, 80). For 300 x 600 the
// width is 60 and the result is (50, 1, 60, 118). Any size of zero or less gives an empty
// rectangle.
wxRect CBitmapPreview::FitRect(int w, int h, int cw, int ch)
{
    if (cw <= 0 || ch <= 0 || w <= 0 || h <= 0) return wxRect(0, 0, 0, 0);
    if (static_cast<float>(w) / static_cast<float>(cw) > static_cast<float>(h) / static_cast<float>(ch)) {
        // The product is formed in 64 bits because an image side times a client side could
        // overflow an int.
        const int height = static_cast<int>(static_cast<long long>(h) * cw / w);
        return wxRect(1, (ch - height) / 2, cw - 2, height);
    }
    const int width = static_cast<int>(static_cast<long long>(w) * ch / h);
    return wxRect((cw - width) / 2, 1, width, ch - 2);
}

void CBitmapPreview::PaintTo(wxDC& dc, const wxSize& client)
{
    const int cw = client.x, ch = client.y;
    dc.SetPen(*wxBLACK_PEN);
    dc.SetBrush(*wxTRANSPARENT_BRUSH);
    dc.DrawRectangle(0, 0, cw, ch);
    dc.SetPen(*wxTRANSPARENT_PEN);
    dc.SetBrush(*wxWHITE_BRUSH);
    dc.DrawRectangle(1, 1, cw - 2, ch - 2);
    if (m_image) {
        const wxRect r = FitRect(m_width, m_height, cw, ch);
        // A very narrow or flat image can scale down to zero pixels; then just the frame and the
        // white ground remain.
        if (r.width > 0 && r.height > 0)
            DrawPackedDib(m_image, dc, RECT{r.x, r.y, r.x + r.width, r.y + r.height}, RECT{0, 0, m_width, m_height});
        return;
    }
    dc.SetPen(wxPen(wxColour(0, 0, 255), 2));
    dc.DrawLine(0, 0, cw, ch);
    dc.DrawLine(cw, 0, 0, ch);
}

// ---- the panel ------------------------------------------------------------------------------

COpenPanel::COpenPanel(wxWindow* parent, win::Profile& profile, bool astronomy)
    : wxPanel(parent, wxID_ANY), m_profile(profile), m_previewOn(profile.GetProfileInt(L"Settings", L"Preview", 1) != 0)
{
    // The preview is on unless the profile stores a zero, since the value read for m_previewOn
    // defaults to 1.
    auto* box = new wxStaticBoxSizer(wxHORIZONTAL, this, "Image Information/Preview");
    wxWindow* area = box->GetStaticBox();
    m_preview = new CBitmapPreview(area, Preview, astronomy);
    box->Add(m_preview, 0, wxALL, FromDIP(6));
    auto* grid = new wxFlexGridSizer(2, FromDIP(wxSize(6, 4)));
    grid->AddGrowableCol(1);
    const struct {
        const char* label;
        int id;
    } texts[] = {{"Current File:", CurrentFile}, {"Width:", WidthText}, {"Height:", HeightText}};
    for (const auto& t : texts) {
        grid->Add(new wxStaticText(area, wxID_ANY, t.label));
        // The value fields keep a fixed width whatever their text, and a long path is shortened in
        // the middle so that its start and its file name stay readable.
        grid->Add(new wxStaticText(area, t.id, wxString(), wxDefaultPosition, FromDIP(wxSize(260, -1)),
                                   wxST_ELLIPSIZE_MIDDLE | wxST_NO_AUTORESIZE),
                  1, wxEXPAND);
    }
    auto* check = new wxCheckBox(area, PreviewBox, "Preview");
    check->SetValue(m_previewOn);
    auto* side = new wxBoxSizer(wxVERTICAL);
    side->Add(grid, 0, wxEXPAND);
    side->AddStretchSpacer();
    side->Add(check);
    box->Add(side, 1, wxEXPAND | wxALL, FromDIP(6));
    auto* sizer = new wxBoxSizer(wxVERTICAL);
    sizer->Add(box, 1, wxEXPAND);
    SetSizerAndFit(sizer);
    lingrel_dialog(this, "IDD_OPENDLG");
    check->Bind(wxEVT_CHECKBOX, [this](wxCommandEvent&) { PreviewToggled(); });
}

void COpenPanel::Empty()
{
    m_preview->Clear();
    for (int id : {CurrentFile, WidthText, HeightText}) SetDlgItemText(this, id, wxString());
}

// Shows the file, or empties the panel when the path is empty, the preview is off, the file does
// not exist or it cannot be loaded.
void COpenPanel::FileNameChanged(const std::wstring& path)
{
    // The path is stored before any test, so switching the preview on later can load it, and a
    // file that fails is not tried again at each update event.
    m_lastPath = path;
    if (!path.empty() && m_previewOn && wxFileName::FileExists(path) && m_preview->Load(path)) {
        SetDlgItemText(this, WidthText, wxString::Format("%d", m_preview->ImageWidth()));
        SetDlgItemText(this, HeightText, wxString::Format("%d", m_preview->ImageHeight()));
        SetDlgItemText(this, CurrentFile, wxString(path));
        // Load only marks the window for repainting; Update paints it now.
        m_preview->Update();
        return;
    }
    Empty();
}

void COpenPanel::FolderChanged()
{
    // With the path forgotten, a file still selected after the folder change counts as new at the
    // next update event.
    m_lastPath.clear();
    Empty();
}

void COpenPanel::PreviewToggled()
{
    // The flag is flipped rather than read from the box, and the box is then set from it, so a
    // direct call works just like a click.
    m_previewOn = !m_previewOn;
    CheckDlgButton(this, PreviewBox, m_previewOn ? BST_CHECKED : BST_UNCHECKED);
    m_profile.WriteProfileInt(L"Settings", L"Preview", m_previewOn ? 1 : 0);
    if (m_previewOn)
        FileNameChanged(m_lastPath);
    else
        Empty();
}

// ---- the dialog -----------------------------------------------------------------------------

namespace {
// The dialog whose panel is being made (the platform asks for it by a plain function).
COpenDlg* PanelOwner = nullptr;
} // namespace

// The panel does not exist yet after construction; the creator registered here makes it later.
COpenDlg::COpenDlg(wxWindow* parent, win::Profile& profile, const std::wstring& filter, bool astronomy)
    : wxFileDialog(parent, wxString(), wxString(), wxString(), wxString(filter),
                   wxFD_OPEN | wxFD_FILE_MUST_EXIST | wxFD_MULTIPLE),
      m_profile(profile), m_astronomy(astronomy)
{
    SetExtraControlCreator(&COpenDlg::CreatePanel);
    ui::AnswerFileDialogAtOnce(*this);
    Bind(wxEVT_FILECTRL_FOLDERCHANGED, [this](wxFileCtrlEvent& event) {
        // Panel() is null until the platform has made the panel, and folder events can arrive
        // before that.
        if (COpenPanel* panel = Panel()) panel->FolderChanged();
        // Skip lets the event travel on to its other handlers.
        event.Skip();
    });
}

wxWindow* COpenDlg::CreatePanel(wxWindow* parent)
{
    // The panel and its handler keep using the dialog and its profile, so both must outlive the
    // panel.
    COpenDlg* owner = PanelOwner;
    if (!owner) return nullptr;
    auto* panel = new COpenPanel(parent, owner->m_profile, owner->m_astronomy);
    // The platform dialog updates its extra panel whenever the selection changes.
    panel->Bind(wxEVT_UPDATE_UI, [owner, panel](wxUpdateUIEvent&) {
        const std::wstring path = owner->GetCurrentlySelectedFilename().ToStdWstring();
        // Update events come repeatedly, even with nothing changed; without this comparison the
        // file would be loaded again at each one.
        if (path != panel->m_lastPath) panel->FileNameChanged(path);
    });
    return panel;
}

int COpenDlg::ShowModal()
{
    // Set just for the duration of the modal call, so CreatePanel finds its dialog; at other times
    // it gets null and makes no panel.
    PanelOwner = this;
    const int result = wxFileDialog::ShowModal();
    PanelOwner = nullptr;
    return result;
}

COpenPanel* COpenDlg::Panel() const { return dynamic_cast<COpenPanel*>(GetExtraControl()); }
