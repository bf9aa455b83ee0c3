// What the image-dialog tests share: a real image window with its history and the dialogs in
// the view's slots, and driving the modal dialog a command opens.
#pragma once

#include <gtest/gtest.h>
#include <wx/dialog.h>
#include <wx/slider.h>

#include <functional>
#include <string>
#include <vector>

#include "analysis/PdCommands.h"
#include "ui/DlgItems.h"
#include "ui/testing/GuiTest.h"
#include "view/PdViewAccess.h"
#include "view/ViewCommands.h"
#include "view/tests/ViewTestSupport.h"

namespace analysistest {

// The modal dialog that is running, or null.
inline wxDialog* ModalDialog()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<wxDialog*>(w); d && d->IsModal()) return d;
    return nullptr;
}

// Runs `start` (which opens a modal dialog); `drive` acts on the dialog once it runs, then
// Cancel ends it when it is still open. `drive` of a dialog of another kind is not called.
template <class Dialog> void Drive(const std::function<void()>& start, const std::function<void(Dialog&)>& drive)
{
    bool driven = false;
    wxTheApp->CallAfter([&] {
        wxDialog* modal = ModalDialog();
        if (auto* d = dynamic_cast<Dialog*>(modal)) {
            driven = true;
            drive(*d);
        }
        wxTheApp->CallAfter([] {
            if (wxDialog* still = ModalDialog()) {
                wxCommandEvent cancel(wxEVT_BUTTON,
                                      still->GetEscapeId() == wxID_ANY ? wxID_CANCEL : still->GetEscapeId());
                cancel.SetEventObject(still);
                still->ProcessWindowEvent(cancel);
                if (still->IsModal()) still->EndModal(wxID_CANCEL);
            }
        });
    });
    start();
    EXPECT_TRUE(driven) << "the expected dialog did not run";
}

// A button click (OK, Cancel, Apply ...) as the button sends it.
inline void Press(wxWindow* dialog, int id)
{
    wxWindow* control = GetDlgItem(dialog, id);
    ASSERT_NE(control, nullptr) << id;
    wxCommandEvent e(wxEVT_BUTTON, control->GetId());
    e.SetEventObject(control);
    control->ProcessWindowEvent(e);
}

// A slider moved to `value` as the user's move reports it.
inline void Slide(wxWindow* dialog, int id, int value, wxEventType type = wxEVT_SCROLL_CHANGED)
{
    auto* slider = dynamic_cast<wxSlider*>(GetDlgItem(dialog, id));
    ASSERT_NE(slider, nullptr) << id;
    slider->SetValue(value);
    wxScrollEvent e(type, id, value);
    e.SetEventObject(slider);
    slider->ProcessWindowEvent(e);
}

// An image window on a view of its own with the dialogs in its slots.
struct ImageWindow {
    explicit ImageWindow(PackedDib image)
    {
        host.services.slots.ImageDialog = &RunImageDialog;
        host.services.slots.ImageDialogKnows = &ImageDialogKnown;
        view = host.NewView();
        view->InitNewImage(image, nullptr, 1, 1, host.main, nullptr, 0, 0);
    }
    std::vector<std::wstring> Steps() const
    {
        std::vector<std::wstring> out;
        const DocumentHistory& h = view->Document().History();
        for (int i = 0; i < h.Count(); ++i) out.push_back(h.Step(i).Name());
        return out;
    }
    viewtest::TestHost host;
    CScopeView* view = nullptr;
};

} // namespace analysistest
