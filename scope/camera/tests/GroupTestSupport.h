// The fixture of the group tests: a settings folder of their own, a main frame, a camera pane
// on it, and every message box recorded (answered `boxAnswer`).
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <vector>

#include "camera/CameraPane.h"
#include "ui/MessageBox.h"
#include "view/ScopeFrame.h"
#include "win/Profile.h"
#include "win/Registry.h"

class GroupTest : public testing::Test {
protected:
    void SetUp() override
    {
        RegDeleteTree(HKEY_CURRENT_USER, L"Software\\Brennomar");
        profile.SetRegistryKey(L"Brennomar\\Pellimo");
        frame = new wxFrame(nullptr, wxID_ANY, "main", wxDefaultPosition, wxSize(360, 900));
        oldBox = ui::SetMessageBoxHandler([this](const ui::MessageBoxRequest& r) {
            boxes.push_back(r.text);
            return boxAnswer;
        });
    }
    void TearDown() override
    {
        ui::SetMessageBoxHandler(oldBox);
        frame->Destroy();
        wxTheApp->ProcessIdle();
    }
    CCameraPane* MakePane(bool astronomy)
    {
        auto* pane = new CCameraPane(profile, astronomy, nullptr, false);
        EXPECT_TRUE(pane->Create(frame, 21, frame));
        pane->SetSize(300, 800);
        return pane;
    }
    // A native camera of the model flags on the pane (the session handle is only compared).
    void AttachNative(CCameraPane* pane, IZarvix* camera, ModelFlags flags, StrovidSession* session)
    {
        ModelRecord record{};
        record.name = "Test";
        record.flags = flags;
        pane->Attach(session, camera, SessionKindCamera, 0, &record);
    }

    win::Profile profile;
    wxFrame* frame = nullptr;
    ui::MessageBoxHandler oldBox;
    std::vector<wxString> boxes;
    int boxAnswer = IDOK;
};
