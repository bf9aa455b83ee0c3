// A still view holding thousands of labelled measurement shapes: its repaint, and the feedback
// of one motion of a shape dragged with the select tool (the motion handled and the view
// painted), each against a small reference window that keeps a scaled copy of the picture and
// draws every outline and label per paint (vs_reference). Both are real windows painted
// through the toolkit (Refresh and Update) under an X server: run under xvfb-run. Rows at 1k,
// 4k, 10k and 16k shapes show how the cost grows (target: within 1.5 x at 10k, linear).
#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/dcclient.h>
#include <wx/frame.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include "SideBySide.h"
#include "TemporaryConfigHome.h"
#include "measure/Layer.h"
#include "measure/MeasureSettings.h"
#include "measure/Point.h"
#include "measure/Rect.h"
#include "ui/ScreenDpi.h"
#include "view/tests/ViewTestSupport.h"

// The view tests' host waits with this; their library brings a test main of its own.
bool ui::test::PumpUntil(const std::function<bool()>& done, int timeoutMs)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= end) return false;
        wxTheApp->ProcessPendingEvents();
        wxTheApp->Yield(true);
        wxMilliSleep(1);
    }
    return true;
}

namespace {
const TemporaryConfigHome g_config("shape-repaint-bench");

constexpr int kViewW = 1200, kViewH = 900, kZoomDen = 3;
constexpr int kImageW = kViewW * kZoomDen, kImageH = kViewH * kZoomDen;

bool StartWx()
{
    static const bool ok = [] {
        wxApp::SetInstance(new wxApp);
        int argc = 0;
        if (!wxEntryStart(argc, static_cast<wxChar**>(nullptr))) return false;
        SetScreenDpi(96, 96);
        // No panes around the view: its layer events go nowhere.
        TheLayerEventHost.Set(&mtest::QuietLayerEvents);
        return LoadMeasureSettings();
    }();
    return ok;
}

PackedDib Picture()
{
    PackedDib dib = DibAllocate(kImageW, kImageH, 24);
    BYTE* p = DibPixels(dib);
    const std::size_t stride = DibRowStride(dib);
    for (int y = 0; y < kImageH; ++y)
        for (int x = 0; x < kImageW * 3; ++x) p[y * stride + x] = static_cast<BYTE>((x / 3 * 7 + y * 3) ^ (x % 3 * 85));
    return dib;
}

// The shapes: lines, rectangles, ellipses and points in turn, in cells over the image, each
// with its kind's first label mode (name and value).
enum Kind { KLine, KRect, KEllipse, KPoint };
struct Placed {
    Kind kind;
    RECT r;
};
std::vector<Placed> Layout(int count)
{
    std::vector<Placed> out;
    const int columns = static_cast<int>(std::ceil(std::sqrt(count * 4.0 / 3.0)));
    const int rows = (count + columns - 1) / columns;
    const int cw = kImageW / columns, ch = kImageH / rows;
    for (int i = 0; i < count; ++i) {
        const int x = (i % columns) * cw, y = (i / columns) * ch;
        out.push_back({static_cast<Kind>(i % 4), RECT{x + cw / 6, y + ch / 3, x + cw * 5 / 6, y + ch * 5 / 6}});
    }
    return out;
}

Shape* Make(const Placed& p)
{
    Shape* s = nullptr;
    const POINT a{p.r.left, p.r.top};
    switch (p.kind) {
    case KLine:
        s = new Rect(RectSubKind::Line, a);
        break;
    case KRect:
        s = new Rect(RectSubKind::Rectangle, a);
        break;
    case KEllipse:
        s = new Rect(RectSubKind::Ellipse, a);
        break;
    case KPoint:
        s = new Point(a);
        break;
    }
    if (p.kind != KPoint) {
        s->bounds.right = p.r.right;
        s->bounds.bottom = p.r.bottom;
    }
    s->Label().mode = 255; // replaced by the kind's first mode when added
    return s;
}

// The reference: a window that paints a scaled copy of the picture, then each outline and its
// label, the label text made in the paint.
class ReferenceCanvas : public wxWindow {
public:
    ReferenceCanvas(wxWindow* parent, const std::vector<Placed>& shapes) : wxWindow(parent, wxID_ANY), shapes(shapes)
    {
        SetBackgroundStyle(wxBG_STYLE_PAINT);
        wxImage full(kImageW, kImageH);
        PackedDib dib = Picture();
        const std::size_t stride = DibRowStride(dib);
        unsigned char* rgb = full.GetData();
        for (int y = 0; y < kImageH; ++y) {
            const BYTE* row = DibPixels(dib) + (kImageH - 1 - y) * stride;
            for (int x = 0; x < kImageW; ++x, rgb += 3)
                rgb[0] = row[3 * x + 2], rgb[1] = row[3 * x + 1], rgb[2] = row[3 * x];
        }
        std::free(dib);
        picture = wxBitmap(full.Scale(kViewW, kViewH, wxIMAGE_QUALITY_BOX_AVERAGE), 24);
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) { Paint(); });
    }
    void Paint()
    {
        wxPaintDC dc(this);
        ++paints;
        dc.DrawBitmap(picture, 0, 0);
        dc.SetPen(wxPen(wxColour(255, 0, 0), 1));
        dc.SetBrush(*wxTRANSPARENT_BRUSH);
        dc.SetFont(*LabelFont);
        dc.SetTextForeground(wxColour(0, 0, 255));
        dc.SetBackgroundMode(wxTRANSPARENT);
        int numbers[4] = {};
        static const char* const prefixes[4] = {"L", "R", "E", "Pt"};
        for (const Placed& p : shapes) {
            const int l = p.r.left / kZoomDen, t = p.r.top / kZoomDen, r = p.r.right / kZoomDen,
                      b = p.r.bottom / kZoomDen;
            switch (p.kind) {
            case KLine:
                dc.DrawLine(l, t, r, b);
                break;
            case KRect:
                dc.DrawRectangle(l, t, r - l, b - t);
                break;
            case KEllipse:
                dc.DrawEllipse(l, t, r - l, b - t);
                break;
            case KPoint:
                dc.DrawLine(l - 5, t, l + 6, t);
                dc.DrawLine(l, t - 5, l, t + 6);
                break;
            }
            const double value = std::hypot(p.r.right - p.r.left, p.r.bottom - p.r.top);
            dc.DrawText(wxString::Format("%s%d=%.2f px", prefixes[p.kind], ++numbers[p.kind], value), (l + r) / 2,
                        (t + b) / 2);
        }
    }
    std::vector<Placed> shapes;
    wxBitmap picture;
    int paints = 0;
};

struct Scene {
    std::unique_ptr<viewtest::TestHost> host;
    CScopeView* view = nullptr;
    wxFrame* referenceFrame = nullptr;
    ReferenceCanvas* reference = nullptr;
    int viewPaints = 0;
    POINT grip{}; // a client point on the first line

    explicit Scene(int count)
    {
        host = std::make_unique<viewtest::TestHost>();
        view = host->NewView();
        view->GetParent()->SetSize(kViewW + 200, kViewH + 200);
        static_cast<CScopeFrame*>(view->GetParent())->RecalcLayout();
        view->SetImage(Picture(), nullptr, -1);
        view->SetZoom(1, kZoomDen);
        const std::vector<Placed> shapes = Layout(count);
        CLayerSet& set = view->Document().Layers();
        set.AddLayer(nullptr);
        set.SetCurrentLayer(0);
        for (const Placed& p : shapes) set.currentLayer->AddShape(Make(p));
        view->Bind(wxEVT_PAINT, [this](wxPaintEvent& e) {
            ++viewPaints;
            e.Skip();
        });
        referenceFrame = new wxFrame(nullptr, wxID_ANY, "reference", wxPoint(0, 0), wxSize(kViewW, kViewH));
        reference = new ReferenceCanvas(referenceFrame, shapes);
        referenceFrame->SetClientSize(kViewW, kViewH);
        referenceFrame->Show();
        ui::test::PumpUntil([] { return false; }, 300);
        RECT image;
        view->GetImageRect(image);
        const RECT& first = shapes[0].r;
        grip = POINT{image.left + (first.left + first.right) / 2 / kZoomDen,
                     image.top + (first.top + first.bottom) / 2 / kZoomDen};
    }
    ~Scene()
    {
        referenceFrame->Destroy();
        wxTheApp->ProcessIdle();
    }
    void Send(wxEventType type, POINT p)
    {
        wxMouseEvent e(type);
        e.SetPosition(wxPoint(p.x, p.y));
        e.m_leftDown = type == wxEVT_LEFT_DOWN || type == wxEVT_MOTION;
        e.SetEventObject(view);
        view->GetEventHandler()->ProcessEvent(e);
    }
};

void CheckPainted(benchmark::State& state, int before, int after, const char* what)
{
    if (after == before) state.SkipWithError(what);
}

void BM_ShapeRepaint(benchmark::State& state)
{
    if (!StartWx()) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    Scene scene(static_cast<int>(state.range(0)));
    const int viewBefore = scene.viewPaints, referenceBefore = scene.reference->paints;
    sidebyside::Options options;
    options.runs = 9;
    sidebyside::Compare(
        state, "reference",
        [&] {
            scene.view->Refresh();
            scene.view->Update();
        },
        [&] {
            scene.reference->Refresh();
            scene.reference->Update();
        },
        options);
    CheckPainted(state, viewBefore, scene.viewPaints, "the view did not paint");
    CheckPainted(state, referenceBefore, scene.reference->paints, "the reference did not paint");
    state.counters["shapes"] = static_cast<double>(state.range(0));
}

void BM_ShapeDragFeedback(benchmark::State& state)
{
    if (!StartWx()) {
        state.SkipWithError("no display (run under xvfb-run)");
        return;
    }
    Scene scene(static_cast<int>(state.range(0)));
    scene.view->RunCommand(30864); // Object Select
    scene.Send(wxEVT_LEFT_DOWN, scene.grip);
    scene.view->Update();
    Shape* dragged = scene.view->Document().Layers().currentLayer->GetShapeAt(0);
    const LONG left = dragged->bounds.left;
    scene.Send(wxEVT_MOTION, POINT{scene.grip.x + 1, scene.grip.y});
    if (dragged->bounds.left == left) {
        state.SkipWithError("the motion moved no shape");
        return;
    }
    scene.Send(wxEVT_MOTION, scene.grip);
    scene.view->Update();
    const int viewBefore = scene.viewPaints, referenceBefore = scene.reference->paints;
    // Back and forth by a pixel of the view: the shape moves by the zoom's three image pixels.
    int step = 0;
    sidebyside::Options options;
    options.runs = 15;
    sidebyside::Compare(
        state, "reference",
        [&] {
            const int dx = (step++ & 1) ? -1 : 1;
            scene.Send(wxEVT_MOTION, POINT{scene.grip.x + (dx > 0 ? 1 : 0), scene.grip.y});
            scene.view->Update();
        },
        [&] {
            Placed& p = scene.reference->shapes[0];
            const int dx = (step & 1) ? -kZoomDen : kZoomDen;
            p.r.left += dx, p.r.right += dx;
            scene.reference->Refresh();
            scene.reference->Update();
        },
        options);
    scene.Send(wxEVT_LEFT_UP, scene.grip);
    CheckPainted(state, viewBefore, scene.viewPaints, "the view did not paint");
    CheckPainted(state, referenceBefore, scene.reference->paints, "the reference did not paint");
    state.counters["shapes"] = static_cast<double>(state.range(0));
}
} // namespace

// The shape counts of the rows, each timed once (ours and the reference alternating inside).
void ShapeCounts(benchmark::internal::Benchmark* b)
{
    b->Arg(1000)->Arg(4000)->Arg(10000)->Arg(16000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_ShapeRepaint)->Apply(ShapeCounts);
BENCHMARK(BM_ShapeDragFeedback)->Apply(ShapeCounts);
