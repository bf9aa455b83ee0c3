// The fixture of the group tests: a settings folder of their own, a main frame, a camera pane
// on it, and every message box recorded (answered `boxAnswer`).
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/frame.h>

#include <algorithm>
#include <iterator>
#include <utility>
#include <vector>

#include "CameraHostDoubles.h"
#include "camerapane/CameraPane.h"
#include "ui/MessageBox.h"
#include "view/ScopeFrame.h"
#include "win/Profile.h"
#include "win/Registry.h"

// The network camera the groups talk to: its record, its parameter values (a put stores the
// value, as the camera does) and every put in order.
namespace netdouble {
inline NetCameraInfo Info{};
inline std::vector<std::pair<int, int>> Puts;
inline int Values[QUENNET_PARA_COUNT] = {};
inline NetCameraInfo GetInst(HQUENNET) { return Info; }
inline HRESULT GetPara(HQUENNET, int32_t id, int32_t* v)
{
    if (id < 0 || id >= QUENNET_PARA_COUNT) return E_FAIL;
    *v = Values[id];
    return S_OK;
}
inline HRESULT PutPara(HQUENNET, int32_t id, int32_t v)
{
    Puts.emplace_back(id, v);
    if (id >= 0 && id < QUENNET_PARA_COUNT) Values[id] = v;
    return S_OK;
}
inline void Reset()
{
    Info = NetCameraInfo{};
    Puts.clear();
    std::fill(std::begin(Values), std::end(Values), 0);
}
} // namespace netdouble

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

    CameraHostDoubles hosts;
    win::Profile profile;
    wxFrame* frame = nullptr;
    ui::MessageBoxHandler oldBox;
    std::vector<wxString> boxes;
    int boxAnswer = IDOK;
};
