// A host for view tests: a real MDI parent frame, a settings profile in the test's own
// settings folder, and records of what the views asked of the application.
#pragma once

#include <wx/dialog.h>
#include <wx/modalhook.h>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/aui/tabmdi.h>
#include <wx/clipbrd.h>
#include <wx/dataobj.h>
#include <wx/weakref.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "ScriptedViewHosts.h"
#include "SideBarDouble.h"
#include "app/AppGlobals.h"
#include "app/AppHost.h"
#include "app/ImageHelpers.h"
#include "app/tests/QuietApplication.h"
#include "win/PackedDib.h"
#include "measure/tests/QuietLayerEventsInstalled.h"
#include "ui/testing/GuiTest.h"
#include "view/ImageWindows.h"
#include "view/ScopeFrame.h"
#include "view/ScopeView.h"
#include "view/UndoHistory.h"
#include "win/Profile.h"

namespace viewtest {

// Answers every modal dialog with one answer, without showing it, and records the dialogs'
// ids in order.
class ModalAnswer : public wxModalDialogHook {
public:
    explicit ModalAnswer(int answer = wxID_CANCEL) : m_answer(answer) { Register(); }
    std::vector<int> ids;

protected:
    int Enter(wxDialog* dialog) override
    {
        ids.push_back(dialog->GetId());
        return m_answer;
    }
    void Exit(wxDialog*) override {}

private:
    int m_answer;
};

class TestHost : public AppHost {
    win::HostRef<AppHost>::Scoped m_hosting{TheAppHost, this};
    // The camera windows made here stand in no main frame: this bar stands for its pane.
    RecordingSideBar m_sideBar;
    win::HostRef<CameraSideBar>::Scoped m_sideBarInstalled{TheCameraSideBar, &m_sideBar};

public:
    TestHost()
    {
        profile.SetRegistryKey(L"Brennomar\\ViewTests");
        main = new wxAuiMDIParentFrame(nullptr, wxID_ANY, "view tests", wxPoint(0, 0), wxSize(1200, 900));
        main->Show();
        ui::test::PumpUntil([] { return false; }, 50);
        CreateUndoHistory();
    }
    ~TestHost() override
    {
        for (auto& f : frames)
            if (f) f->Destroy();
        wxTheApp->ProcessIdle();
        main->Destroy();
        wxTheApp->ProcessIdle();
        DestroyUndoHistory();
        AstronomyMode = false;
    }

    win::Profile& Profile() override { return profile; }
    wxAuiMDIParentFrame* MainWindow() override { return main; }
    wxWindow* CreateChildFrame(ChildFrameKind kind) override
    {
        if (failCreate) return nullptr;
        CScopeFrame* frame = MakeChildFrame(main, kind);
        if (frame) frames.push_back(frame);
        return frame;
    }
    void SetZoomText(int n, int d) override { zoomText = wxString::Format("%u%%", static_cast<unsigned>(n * 100 / d)); }
    void AddRecentFile(const std::wstring& path) override { recent.push_back(path); }
    void SetCameraStateFlag(bool on, std::uint32_t bit) override
    {
        if (onCameraState) onCameraState(on, bit);
    }
    std::function<void(bool, std::uint32_t)> onCameraState;
    int MagnificationIndex() const override { return magnification; }
    wxWindow* OpenFile(const std::wstring&) override { return nullptr; }
    std::wstring TitleExtTitle() const override { return title; }
    std::wstring TitleExtExt() const override { return ext; }
    int FilenameFormat() const override { return pattern; }
    int AutoSubdir() const override { return 0; }
    int AutoastroSubdir() const override { return 0; }
    bool QuickSaveShowRenameDlg() const override { return false; }
    int AutoFoldersPane() const override { return 1; }
    // The rest of the application as a view sees it without a main frame of the shell: the
    // settings' defaults, no status bar, no camera frame, never full screen.
    LiveCameraSettings LiveCamera() const override { return {}; }
    bool SequenceSavesToDisk() const override { return false; }
    int SequenceFirstNumber() const override { return 0; }
    bool DeviceStartFlags(const std::wstring&, std::uint8_t[5]) const override { return false; }
    void SetPaneText(int id, const std::wstring& text) override { paneTexts[id] = text; }
    std::wstring CaptureObjectName() const override { return {}; }
    std::wstring CaptureImageType() const override { return {}; }
    wxWindow* ActiveCameraFrame() const override { return nullptr; }
    int StatusMode() const override { return 0; }
    void SetPaneProgress(int, int) override {}
    bool FullScreenMode() const override { return fullScreen; }
    void SetFullScreenMode(bool on) override { fullScreen = on; }
    std::map<int, std::wstring> paneTexts;
    bool fullScreen = false;

    // A new image window's view.
    CScopeView* NewView(ChildFrameKind kind = ChildFrameKind::Image)
    {
        auto* frame = static_cast<CScopeFrame*>(CreateChildFrame(kind));
        return frame ? frame->View() : nullptr;
    }

    ScriptedViewHosts services;
    win::Profile profile;
    wxAuiMDIParentFrame* main = nullptr;
    std::vector<wxWeakRef<wxWindow>> frames; // a frame may close itself (a failed open)
    std::vector<std::wstring> recent;
    wxString zoomText;
    int magnification = -1;
    bool failCreate = false;
    std::wstring title, ext = L"png";
    int pattern = 4;
};

// A w x h image of the bit count with a pattern that shows position (x, y).
inline PackedDib MakeImage(int w, int h, int bits)
{
    PackedDib dib = DibAllocate(w, h, bits);
    if (!dib) return nullptr;
    if (bits <= 8) {
        RGBQUAD* table = DibColorTable(dib);
        for (int i = 0; i < DibColorCount(dib); ++i)
            table[i] = RGBQUAD{static_cast<BYTE>(i), static_cast<BYTE>(255 - i), static_cast<BYTE>(i / 2), 0};
    }
    for (int y = 0; y < h; ++y) {
        BYTE* row = DibStoredRow(dib, dib->biHeight - 1 - y);
        for (int x = 0; x < w; ++x) {
            if (bits == 24) {
                row[3 * x] = static_cast<BYTE>(x * 7), row[3 * x + 1] = static_cast<BYTE>(y * 5),
                        row[3 * x + 2] = static_cast<BYTE>((x + y) * 3);
            } else if (bits == 8) {
                row[x] = static_cast<BYTE>(x * 3 + y);
            } else if (bits == 48) {
                auto* p = reinterpret_cast<std::uint16_t*>(row) + 3 * x;
                p[0] = static_cast<std::uint16_t>(x * 700), p[1] = static_cast<std::uint16_t>(y * 500),
                p[2] = static_cast<std::uint16_t>((x + y) * 300);
            } else if (bits == 32) {
                row[4 * x] = static_cast<BYTE>(x), row[4 * x + 1] = static_cast<BYTE>(y);
            }
        }
    }
    return dib;
}

// Same size, depth and stored rows.
inline bool SamePixels(ConstPackedDib a, ConstPackedDib b)
{
    if (a->biWidth != b->biWidth || a->biHeight != b->biHeight || a->biBitCount != b->biBitCount) return false;
    return std::memcmp(DibPixels(a), DibPixels(b), DibRowStride(a) * static_cast<std::size_t>(a->biHeight)) == 0;
}

inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

inline void WriteBytes(const std::filesystem::path& p, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// A folder of the test's own, removed afterwards.
struct TempDir {
    TempDir()
    {
        char name[] = "/tmp/viewtest-XXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
    std::wstring File(const wchar_t* name) const { return (path / name).wstring(); }
    std::filesystem::path path;
};

// The bitmap on the clipboard as the view's Copy puts it there (null when there is none).
inline PackedDib ClipboardBitmap()
{
    if (!wxTheClipboard->Open()) return nullptr;
    wxCustomDataObject data(wxDataFormat("image/bmp"));
    const bool got = wxTheClipboard->GetData(data);
    wxTheClipboard->Close();
    if (!got || data.GetSize() <= 14u + 40u) return nullptr;
    return PackedDibFromClipboardDib(static_cast<const std::uint8_t*>(data.GetData()) + 14, data.GetSize() - 14);
}

} // namespace viewtest
