// Image windows for the dialog tests: the view tests' host with the dialogs' hooks and slot
// installed, and a way to drive a modal dialog from inside its loop.
#pragma once

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/button.h>
#include <wx/slider.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "ipex/Ipex.h"
#include "ui/DlgItems.h"
#include "view/PdHostHooks.h"
#include "view/tests/ViewTestSupport.h"

namespace analysistest {

using viewtest::MakeImage;
using viewtest::SamePixels;

struct DialogBench {
    viewtest::TestHost host;
    DialogBench()
    {
        IpexAllocHook = &std::malloc;
        InstallPdHostHooks();
    }
    // A new image window on `image`, with its first undo step taken as the view does before
    // a dialog runs.
    CScopeView* Open(PackedDib image)
    {
        CScopeView* view = host.NewView();
        view->InitNewImage(image, nullptr, 1, 1, host.main, nullptr, 0, 0);
        return view;
    }
    static std::size_t Steps(CScopeView* view)
    {
        UndoEntry* e = TheUndoHistory->Find(view);
        return e ? e->steps.size() : 0;
    }
    static std::wstring LastText(CScopeView* view)
    {
        UndoEntry* e = TheUndoHistory->Find(view);
        return e && !e->steps.empty() ? e->steps.back().text : L"";
    }
};

// The first shown top-level window of type T.
template <class T> T* FindDialog()
{
    for (wxWindow* w : wxTopLevelWindows)
        if (auto* d = dynamic_cast<T*>(w); d && d->IsShown()) return d;
    return nullptr;
}

// Runs `script` on the modal dialog of type T once its loop runs; the script ends it.
template <class T> void WhenShown(std::function<void(T&)> script)
{
    wxTheApp->CallAfter([script] {
        T* dialog = FindDialog<T>();
        ASSERT_NE(dialog, nullptr);
        script(*dialog);
        // A script that failed half-way leaves its dialog open: close it so the test ends.
        if (FindDialog<T>() == dialog && dialog->IsModal()) {
            ADD_FAILURE() << "the script left its dialog open";
            dialog->EndModal(wxID_CANCEL);
        }
    });
}

// A click on a button of a dialog, as the button sends it.
inline void Click(wxWindow* dialog, int id)
{
    wxWindow* button = GetDlgItem(dialog, id);
    ASSERT_NE(button, nullptr) << id;
    wxCommandEvent event(wxEVT_BUTTON, button->GetId());
    event.SetEventObject(button);
    button->ProcessWindowEvent(event);
}

// The user drags a trackbar to `value` and lets go.
inline void Release(wxWindow* dialog, int id, int value)
{
    auto* slider = dynamic_cast<wxSlider*>(GetDlgItem(dialog, id));
    ASSERT_NE(slider, nullptr) << id;
    slider->SetValue(value);
    wxScrollEvent event(wxEVT_SCROLL_THUMBRELEASE, id, value);
    event.SetEventObject(slider);
    slider->ProcessWindowEvent(event);
}

} // namespace analysistest
