// The main frame's two global hot keys: Ctrl+Alt+Shift+F8 captures in the camera window,
// Ctrl+Alt+Shift+F6 brings it up. Keys another program holds stay unregistered (id 0).
#pragma once

#include <memory>

class CMainFrame;

namespace ui {
class GlobalHotKeys;
}

class CMainHotKeys {
public:
    explicit CMainHotKeys(CMainFrame& frame);
    ~CMainHotKeys();
    CMainHotKeys(const CMainHotKeys&) = delete;
    CMainHotKeys& operator=(const CMainHotKeys&) = delete;

    void Register();
    // Ungrabs only the keys that were grabbed.
    void Release();
    // The hot-key receiver: `id` is the capture or the video key's id.
    void OnHotKey(int id);
    int HotKeyCapture() const { return m_hotKeyCapture; }
    int HotKeyVideo() const { return m_hotKeyVideo; }
    int HotKeyHits() const { return m_hotKeyHits; }
    int LastHotKey() const { return m_lastHotKey; }

private:
    CMainFrame& m_frame;
    std::unique_ptr<ui::GlobalHotKeys> m_hotKeys;
    int m_hotKeyCapture = 0;
    int m_hotKeyVideo = 0;
    int m_hotKeyHits = 0;
    int m_lastHotKey = 0;
};
