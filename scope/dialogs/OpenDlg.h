// The Open dialog: the platform's file dialog with a panel that previews the selected image
// and shows its size.
#pragma once

#include <wx/filedlg.h>
#include <wx/panel.h>
#include <wx/window.h>

#include <string>

#include "win/PackedDib.h"

namespace win {
class Profile;
}

// A reduced copy of an image file, drawn to fit; a blue cross when there is none.
class CBitmapPreview : public wxWindow {
public:
    CBitmapPreview(wxWindow* parent, int id, bool astronomy);
    ~CBitmapPreview() override;

    // True when an image of non-zero width and height is shown.
    bool Load(const std::wstring& path);
    void Clear();
    ConstPackedDib Image() const { return m_image; }
    int ImageWidth() const { return m_width; }
    int ImageHeight() const { return m_height; }
    // Whether the image is the application's (C heap) or the image library's.
    bool OwnedByHeap() const { return m_ownedByHeap; }
    // Where an image of w x h goes in a client area of cw x ch.
    static wxRect FitRect(int w, int h, int cw, int ch);
    void PaintTo(wxDC& dc, const wxSize& client);

private:
    void Free();

    bool m_ownedByHeap = false;
    PackedDib m_image = nullptr;
    int m_width = 0, m_height = 0;
    bool m_astronomy;
};

// The panel below the file list: preview 1000, Preview box 1001, current file 1002, width 1004
// and height 1007.
class COpenPanel : public wxPanel {
public:
    enum : int { Preview = 1000, PreviewBox = 1001, CurrentFile = 1002, WidthText = 1004, HeightText = 1007 };
    COpenPanel(wxWindow* parent, win::Profile& profile, bool astronomy);

    CBitmapPreview* PreviewWindow() const { return m_preview; }
    bool PreviewOn() const { return m_previewOn; }
    void FileNameChanged(const std::wstring& path);
    void FolderChanged();
    void PreviewToggled();

private:
    void Empty();

    win::Profile& m_profile;
    CBitmapPreview* m_preview;
    bool m_previewOn;
    std::wstring m_lastPath;
    friend class COpenDlg;
};

class COpenDlg : public wxFileDialog {
public:
    // `filter` is "name|patterns|..."; several files may be chosen.
    COpenDlg(wxWindow* parent, win::Profile& profile, const std::wstring& filter, bool astronomy);
    int ShowModal() override;
    COpenPanel* Panel() const;

private:
    static wxWindow* CreatePanel(wxWindow* parent);

    win::Profile& m_profile;
    bool m_astronomy;
};
