// The print preview of a view: wx's preview frame with a control bar of our own (print,
// next, previous, one or two pages, zoom in, zoom out, close), two pages side by side when
// zoomed out, and the page description in the status bar.
#pragma once

#include <wx/button.h>
#include <wx/print.h>

#include <array>

#include "app/AppGlobals.h"
#include "res/CommandIds.h"

// The status-bar text of "ids_pagedesc" (one-page form, line feed, range form) for the first
// page shown and the number of pages shown; empty when the text has no such form.
wxString PreviewPageDescription(int page, int pagesShown);

class CPrintPreview2 : public wxPrintPreview {
public:
    CPrintPreview2(wxPrintout* preview, wxPrintout* printing, wxPrintDialogData* data);
    bool PaintPage(wxPreviewCanvas* canvas, wxDC& dc) override;
    // Printed from the preview, the job goes the print command's way: its dialog's choice is
    // kept for the next job.
    bool Print(bool interactive) override;

    // 0 zoomed out (whole pages), 1 and 2 zoomed in.
    int ZoomState() const { return m_zoomState; }
    void SetZoomState(int state);
    // Pages side by side when zoomed out (1 or 2), and how many are shown now.
    int ZoomOutPages() const { return m_zoomOutPages; }
    void SetZoomOutPages(int pages);
    int PagesShown() const;
    static constexpr int MaxPagesAtOnce = 2;
    // Next or previous by the pages shown; false at the end.
    bool Step(int direction);
    // The zoom that shows the pages shown whole in the canvas.
    int FitZoom();
    // The paper's size on screen at a zoom (empty before the printout knows its page).
    wxSize PaperAt(int zoom) const;
    // Writes the page description into the preview frame's status bar.
    void OnDisplayPageNumber(int page, int pagesShown);

private:
    // Renders the current page again, repaints and describes it.
    void Redraw();
    // The page description and the control bar's buttons after a change.
    void ShowState();
    int m_zoomState = 0;
    int m_zoomOutPages = 1;
};

class CPreviewControlBar2 : public wxPreviewControlBar {
public:
    CPreviewControlBar2(CPrintPreview2* preview, wxWindow* parent);
    void CreateButtons() override;
    // The one/two-page button's text and every button's state.
    void UpdateButtons();
    // The buttons in the order print, next, previous, one/two pages, zoom in, zoom out, close.
    const std::array<wxButton*, 7>& Buttons() const { return m_buttons; }
    wxButton* Button(int command) const;

private:
    void OnCommand(int command);
    CPrintPreview2* m_preview;
    std::array<wxButton*, 7> m_buttons{};
};

class CPreviewFrame2 : public wxPreviewFrame {
public:
    CPreviewFrame2(CPrintPreview2* preview, wxWindow* parent, const wxString& title);
    ~CPreviewFrame2() override;
    void CreateControlBar() override;
    CPreviewControlBar2* Bar() const { return static_cast<CPreviewControlBar2*>(m_controlBar); }
    CPrintPreview2* Preview() const { return m_preview; }

private:
    CPrintPreview2* m_preview;
};
