// The start-up anchor: a minimal wx program whose one frame opens maximised. Its time from
// the command line to its painted window is what the toolkit itself costs a program.
#include <wx/app.h>
#include <wx/frame.h>

namespace {
class WindowApp : public wxApp {
public:
    bool OnInit() override
    {
        auto* frame = new wxFrame(nullptr, wxID_ANY, "Start-up anchor");
        frame->Maximize();
        frame->Show();
        return true;
    }
};
} // namespace

wxIMPLEMENT_APP(WindowApp);
