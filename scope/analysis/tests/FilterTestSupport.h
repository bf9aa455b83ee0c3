// The filter dialog and filter sheet tests: several image windows on one host with the
// dialogs' hooks installed, and a trackbar let go by the user.
#pragma once

#include <gtest/gtest.h>
#include <wx/slider.h>

#include <cstdlib>
#include <string>

#include "AnalysisTestSupport.h"
#include "ipex/Ipex.h"

namespace analysistest {

using viewtest::MakeImage;
using viewtest::SamePixels;

struct DialogBench {
    viewtest::TestHost host;
    CScopeView* Open(PackedDib image)
    {
        CScopeView* view = host.NewView();
        view->InitNewImage(image, nullptr, 1, 1, host.main, nullptr, 0, 0);
        return view;
    }
    static std::size_t Steps(CScopeView* view) { return static_cast<std::size_t>(view->Document().History().Count()); }
    static std::wstring LastText(CScopeView* view)
    {
        const DocumentHistory& h = view->Document().History();
        return h.Count() ? h.Step(h.Count() - 1).Name() : L"";
    }
};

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
