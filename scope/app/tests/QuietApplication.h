// The application as the windows of a module see it in a test program with no shell around
// them: its settings in the run's own profile, no main window unless a test gives it one, no
// status bar, no camera frame, no magnification chosen, never full screen. A test program whose code calls the
// application installs it once, before its first test; a test that watches or steers the
// application puts its own host over it (HostRef::Scoped).
#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "app/AppHost.h"
#include "win/Profile.h"

namespace apptest {

class QuietApplication final : public AppHost {
public:
    explicit QuietApplication(wxAuiMDIParentFrame* main = nullptr,
                              const wchar_t* registryKey = L"Brennomar\\QuietApplication")
        : m_main(main)
    {
        m_profile.SetRegistryKey(registryKey);
    }

    win::Profile& Profile() override { return m_profile; }
    wxAuiMDIParentFrame* MainWindow() override { return m_main; }
    wxWindow* CreateChildFrame(ChildFrameKind) override { return nullptr; }
    void SetZoomText(int, int) override {}
    void AddRecentFile(const std::wstring&) override {}
    int MagnificationIndex() const override { return -1; }
    wxWindow* OpenFile(const std::wstring&) override { return nullptr; }
    std::wstring TitleExtTitle() const override { return {}; }
    std::wstring TitleExtExt() const override { return L"jpg"; }
    int FilenameFormat() const override { return 4; }
    int AutoSubdir() const override { return 0; }
    int AutoastroSubdir() const override { return 0; }
    bool QuickSaveShowRenameDlg() const override { return false; }
    int AutoFoldersPane() const override { return 0; }
    LiveCameraSettings LiveCamera() const override { return {}; }
    bool SequenceSavesToDisk() const override { return false; }
    int SequenceFirstNumber() const override { return 0; }
    bool DeviceStartFlags(const std::wstring&, std::uint8_t[5]) const override { return false; }
    void SetPaneText(int, const std::wstring&) override {}
    void SetCameraStateFlag(bool, std::uint32_t) override {}
    std::wstring CaptureObjectName() const override { return {}; }
    std::wstring CaptureImageType() const override { return {}; }
    wxWindow* ActiveCameraFrame() const override { return nullptr; }
    int StatusMode() const override { return 0; }
    void SetPaneProgress(int, int) override {}
    bool FullScreenMode() const override { return false; }
    void SetFullScreenMode(bool) override {}

private:
    wxAuiMDIParentFrame* m_main;
    win::Profile m_profile;
};

// Made when the run starts, after the test main has given it its settings folder.
class QuietApplicationEnvironment final : public ::testing::Environment {
public:
    void SetUp() override
    {
        m_application = std::make_unique<QuietApplication>();
        TheAppHost.Set(m_application.get());
    }

private:
    std::unique_ptr<QuietApplication> m_application;
};

inline ::testing::Environment* const QuietApplicationInstalled =
    ::testing::AddGlobalTestEnvironment(new QuietApplicationEnvironment);

} // namespace apptest
