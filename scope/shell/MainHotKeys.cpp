#include "shell/MainHotKeys.h"

#include "shell/MainFrame.h"
#include "ui/GlobalHotKeys.h"
#include "view/ScopeFrame.h"

CMainHotKeys::CMainHotKeys(CMainFrame& frame) : m_frame(frame) {}

CMainHotKeys::~CMainHotKeys() = default;

void CMainHotKeys::Register()
{
    m_hotKeys = std::make_unique<ui::GlobalHotKeys>(&m_frame, [this](int id) { OnHotKey(id); });
    m_hotKeyCapture = m_hotKeys->Register(1, WXK_F8);
    m_hotKeyVideo = m_hotKeys->Register(2, WXK_F6);
}

void CMainHotKeys::Release() { m_hotKeys.reset(); }

void CMainHotKeys::OnHotKey(int id)
{
    ++m_hotKeyHits;
    m_lastHotKey = id;
    // Both keys act on the camera window only; none exists until a camera is opened.
    wxWindow* camera = m_frame.ActiveCameraFrame();
    if (!camera) return;
    if (id == m_hotKeyVideo) camera->Raise();
    // The capture key runs the camera frame's capture dispatcher.
    if (id == m_hotKeyCapture)
        if (auto* frame = dynamic_cast<CScopeFrame*>(camera))
            if (frame->CanCapture()) frame->Capture();
}
