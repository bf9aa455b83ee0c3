// The plain viewer a first open is held against: a maximised wx frame that reads the file
// named on its command line with cv::imread, scales it to fit its window with cv::resize and
// paints it. Linked to OpenCV's image-file module as such a program is.
#include <wx/app.h>
#include <wx/bitmap.h>
#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/image.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>

namespace {
class ViewerFrame : public wxFrame {
public:
    explicit ViewerFrame(cv::Mat picture) : wxFrame(nullptr, wxID_ANY, "Plain viewer"), m_picture(std::move(picture))
    {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        Bind(wxEVT_PAINT, &ViewerFrame::OnPaint, this);
    }

private:
    void OnPaint(wxPaintEvent&)
    {
        wxPaintDC dc(this);
        dc.SetBackground(*wxBLACK_BRUSH);
        dc.Clear();
        const wxSize client = GetClientSize();
        if (m_picture.empty() || client.x <= 0 || client.y <= 0) return;
        const double scale =
            std::min(static_cast<double>(client.x) / m_picture.cols, static_cast<double>(client.y) / m_picture.rows);
        const int w = std::max(1, static_cast<int>(m_picture.cols * scale));
        const int h = std::max(1, static_cast<int>(m_picture.rows * scale));
        if (!m_scaled.IsOk() || m_scaled.GetWidth() != w || m_scaled.GetHeight() != h) {
            cv::Mat small, rgb;
            cv::resize(m_picture, small, cv::Size(w, h), 0, 0, cv::INTER_AREA);
            cv::cvtColor(small, rgb, cv::COLOR_BGR2RGB);
            wxImage image(w, h, rgb.data, true);
            m_scaled = wxBitmap(image.Copy());
        }
        dc.DrawBitmap(m_scaled, 0, 0);
    }

    cv::Mat m_picture;
    wxBitmap m_scaled;
};

class ViewerApp : public wxApp {
public:
    bool OnInit() override
    {
        if (argc != 2) return false;
        cv::Mat picture = cv::imread(argv[1].ToStdString(), cv::IMREAD_COLOR);
        if (picture.empty()) return false;
        auto* frame = new ViewerFrame(std::move(picture));
        frame->Maximize();
        frame->Show();
        return true;
    }
};
} // namespace

wxIMPLEMENT_APP(ViewerApp);
