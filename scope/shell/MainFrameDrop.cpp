// What may be dropped on the main window and its status bar: files, a bitmap, and a drag of
// the camera window's view (which captures).
#include <wx/dnd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "app/AppMessages.h"
#include "graviel/Graviel.h"
#include "res/CommandIds.h"
#include "shell/MainDropTarget.h"
#include "shell/MainFrame.h"
#include "shell/ScopeApp.h"
#include "view/ImageWindows.h"
#include "view/ScopeFrame.h"

namespace {
const wxDataFormat& DibFormat()
{
    static const wxDataFormat format("image/bmp");
    return format;
}
const wxDataFormat& ViewDragDataFormat()
{
    static const wxDataFormat format{wxString(ViewDragFormat)};
    return format;
}

bool EndsWithAny(const std::wstring& path, std::initializer_list<const wchar_t*> extensions)
{
    for (const wchar_t* e : extensions)
        if (PathHasExtension(path, e)) return true;
    return false;
}
} // namespace

CMainDropTarget::CMainDropTarget(CMainFrame* frame) : m_frame(frame)
{
    auto* all = new wxDataObjectComposite;
    m_files = new wxFileDataObject;
    m_dib = new wxCustomDataObject(DibFormat());
    m_drag = new wxCustomDataObject(ViewDragDataFormat());
    all->Add(m_files, true);
    all->Add(m_dib);
    all->Add(m_drag);
    SetDataObject(all);
    m_all = all;
}

wxDragResult CMainDropTarget::OnDragOver(wxCoord, wxCoord, wxDragResult def)
{
    // A bitmap is copied; files and drags are taken.
    if (GetMatchingPair() == DibFormat()) return wxDragCopy;
    return def == wxDragNone ? wxDragNone : wxDragMove;
}

wxDragResult CMainDropTarget::OnData(wxCoord, wxCoord, wxDragResult def)
{
    if (!GetData()) return wxDragNone;
    const wxDataFormat format = m_all->GetReceivedFormat();
    bool taken = false;
    if (format == wxDF_FILENAME) {
        std::vector<std::wstring> names;
        for (const wxString& name : m_files->GetFilenames()) names.push_back(name.ToStdWstring());
        taken = m_frame->DropFiles(names);
    } else if (format == DibFormat()) {
        taken = m_frame->DropDib(static_cast<const std::uint8_t*>(m_dib->GetData()), m_dib->GetSize());
    } else if (format == ViewDragDataFormat()) {
        taken = m_frame->DropViewDrag(static_cast<const std::uint8_t*>(m_drag->GetData()), m_drag->GetSize());
    }
    return taken ? def : wxDragNone;
}

wxDropTarget* CMainFrame::MakeDropTarget() { return new CMainDropTarget(this); }

bool CMainFrame::DropFiles(const std::vector<std::wstring>& names)
{
    const bool astronomy = m_app.Installation().AstronomyMode;
    bool taken = false;
    for (const std::wstring& name : names) {
        if (name.empty()) continue;
        // A file the program opens itself goes once, even when the image library knows its
        // extension too.
        const bool own = astronomy ? EndsWithAny(name, {L"ser", L"fits", L"fit"}) : PathHasExtension(name, L"lyr");
        if (own || Graviel_GetExtFmt(name.c_str()) > 0) {
            ui::Post(this, FrameOpen{name});
            taken = true;
        } else if (IsVideoFileName(name) && !m_activeCameraFrame) {
            // Only one camera window at a time: with one open, a video file is refused.
            ui::Post(this, OpenVideoRequest{name, false});
            taken = true;
        }
    }
    return taken;
}

bool CMainFrame::DropDib(const std::uint8_t* block, std::size_t size)
{
    // The block is checked as a pasted bitmap is: header, sizes and rows inside the block.
    PackedDib image = block ? PackedDibFromClipboardDib(block, size) : nullptr;
    if (!image) return false;
    return OpenImageWindow(image, 0, nullptr, 0) != 0;
}

bool CMainFrame::DropViewDrag(const std::uint8_t* data, std::size_t size)
{
    if (!data || size < 8) return false;
    std::uint32_t token = 0;
    std::memcpy(&token, data, sizeof token);
    auto* frame = dynamic_cast<CScopeFrame*>(m_activeCameraFrame);
    // Only the current camera window's own word captures; a stale or foreign one is ignored.
    if (!frame || !token || token != frame->DragToken()) return false;
    wxCommandEvent capture(wxEVT_MENU, cmd::CaptureImage);
    capture.SetEventObject(frame);
    frame->GetEventHandler()->AddPendingEvent(capture);
    return true;
}
