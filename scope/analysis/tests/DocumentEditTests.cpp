// The changes of an image window's document by each road the user takes: every observer of
// the document hears of a change once, with what changed, and the marks follow; and undo and
// redo give the picture and the layers back byte for byte after every kind of edit.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

#include "AnalysisTestSupport.h"
#include "analysis/AdjustDlgs.h"
#include "analysis/RangeDlg.h"
#include "measure/Point.h"
#include "view/UndoPane.h"

using namespace analysistest;
using namespace viewtest;

namespace {
struct Observer final : DocumentObserver {
    explicit Observer(CImageDocument& d) : doc(d) { doc.Changes().Add(*this); }
    ~Observer() override { doc.Changes().Remove(*this); }
    void DocumentChanged(CImageDocument& d, unsigned changes) override
    {
        EXPECT_EQ(&d, &doc);
        seen.push_back(changes);
    }
    CImageDocument& doc;
    std::vector<unsigned> seen;
};

// A window of a 64 x 48 picture at full size, with one point in a layer unless `shapes` is
// off, and the undo pane.
struct Window {
    explicit Window(bool shapes = true) : image(MakeImage(64, 48, 24))
    {
        view = image.view;
        view->GetParent()->SetSize(600, 500);
        static_cast<CScopeFrame*>(view->GetParent())->RecalcLayout();
        view->SetZoom(1, 1);
        if (shapes) view->Document().Layers().AddLayer(L"marks")->AddShape(new Point(POINT{30, 20}));
    }
    CImageDocument& Doc() { return view->Document(); }
    // Two observers from now on: what they hear is what the change said.
    void Watch()
    {
        observers.clear();
        observers.emplace_back(std::make_unique<Observer>(Doc()));
        observers.emplace_back(std::make_unique<Observer>(Doc()));
    }
    void ClearMarks() { Doc().SetFlags(Doc().Flags() & ~(ViewFlagModified | ViewFlagLayersChanged)); }
    ImageWindow image;
    CScopeView* view = nullptr;
    CUrImplPane pane{image.host.main};
    std::vector<std::unique_ptr<Observer>> observers;
};

// The picture's bytes, the layers' block and the crop origin.
struct Snapshot {
    explicit Snapshot(CImageDocument& doc) : origin(doc.CropOrigin())
    {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(doc.Image());
        picture.assign(bytes, bytes + DibImageSize(doc.Image()));
        layers.resize(static_cast<std::size_t>(doc.Layers().GetBlobSize()));
        EXPECT_TRUE(doc.Layers().Serialize(layers.data()));
    }
    bool operator==(const Snapshot& o) const
    {
        return picture == o.picture && layers == o.layers && origin.x == o.origin.x && origin.y == o.origin.y;
    }
    std::vector<std::uint8_t> picture, layers;
    POINT origin;
};

// The previews are changes of what the view shows; the edit is what OK commits.
void AdjustContrast(Window& w)
{
    Drive<CAdjustDlgBase>([&] { w.view->RunCommand(cmd::BrightnessContrast); },
                          [&](CAdjustDlgBase& d) {
                              Slide(&d, CAdjustBCDlg::Contrast, 40);
                              w.Watch();
                              Press(&d, wxID_OK);
                          });
}

void Crop(Window& w)
{
    w.view->Selection().Set(5, 4, 45, 36);
    w.view->ImageCommands().RunImageCommand(cmd::Crop);
}

void Command(Window& w, int id) { w.view->ImageCommands().RunImageCommand(id); }

struct TempPath {
    std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("document-road-" + std::to_string(::getpid()) + ".png");
    ~TempPath() { std::filesystem::remove(path); }
};
} // namespace

TEST(DocumentRoads, EachChangeReachesEveryObserverOnceAndSetsTheMarks)
{
    TempPath file;
    const struct Road {
        const char* name;
        std::function<void(Window&)> before; // what the road needs first (not counted)
        std::function<void(Window&)> change;
        unsigned changes;
        std::uint32_t marks; // after the change, from none
    } roads[] = {
        {"adjustment dialog", nullptr, AdjustContrast, ChangePicture | ChangeHistory | ChangeMarks, ViewFlagModified},
        {"crop", nullptr, Crop, ChangePicture | ChangeLayers | ChangeHistory | ChangeMarks,
         ViewFlagModified | ViewFlagLayersChanged},
        {"undo", [](Window& w) { Command(w, cmd::Invert); }, [](Window& w) { w.pane.OnUndo(); },
         ChangePicture | ChangeHistory | ChangeMarks, ViewFlagModified},
        {"redo",
         [](Window& w) {
             Command(w, cmd::Invert);
             w.pane.OnUndo();
         },
         [](Window& w) { w.pane.OnRedo(); }, ChangePicture | ChangeHistory | ChangeMarks, ViewFlagModified},
        // The rectangle tool: a press starts the shape and the pointer moves its corner (each
        // a change of what is shown); the second press draws it.
        {"a shape drawn",
         [](Window& w) {
             w.view->RunCommand(cmd::ToolRectangle);
             Send(w.view, wxEVT_LEFT_DOWN, At(w.view, 10, 10));
             Send(w.view, wxEVT_LEFT_UP, At(w.view, 10, 10));
             Send(w.view, wxEVT_MOTION, At(w.view, 40, 30));
         },
         [](Window& w) {
             Send(w.view, wxEVT_LEFT_DOWN, At(w.view, 40, 30));
             Send(w.view, wxEVT_LEFT_UP, At(w.view, 40, 30));
             EXPECT_EQ(w.Doc().Layers().currentLayer->GetShapeCount(), 2);
         },
         ChangeLayers | ChangeMarks, ViewFlagLayersChanged},
        {"calibration",
         [](Window& w) {
             w.image.host.services.slots.ResolutionDialog = [](wxWindow*, double& r) {
                 r = 2500.0;
                 return true;
             };
         },
         [](Window& w) { Command(w, cmd::Resolution); }, ChangeCalibration | ChangeMarks, ViewFlagModified},
        {"save as", nullptr, [&](Window& w) { ASSERT_TRUE(w.Doc().SaveToPath(file.path.wstring())); },
         ChangeName | ChangeMarks, 0},
        {"save", [&](Window& w) { ASSERT_TRUE(w.Doc().SaveToPath(file.path.wstring())); },
         [](Window& w) { ASSERT_TRUE(w.Doc().Save()); }, ChangeMarks, 0},
    };
    for (const Road& r : roads) {
        SCOPED_TRACE(r.name);
        // A file of the picture's type keeps no shapes: the saves run on a picture without any.
        Window w(!(r.changes & ChangeName) && r.changes != ChangeMarks);
        if (r.before) r.before(w);
        w.ClearMarks();
        // The saves start from a picture marked modified, which they clear.
        if (r.changes & ChangeName || r.changes == ChangeMarks) w.Doc().SetFlags(w.Doc().Flags() | ViewFlagModified);
        w.Watch();
        r.change(w);
        for (const auto& o : w.observers) {
            ASSERT_EQ(o->seen.size(), 1u);
            EXPECT_EQ(o->seen[0], r.changes);
        }
        EXPECT_EQ(w.Doc().Flags() & (ViewFlagModified | ViewFlagLayersChanged), r.marks);
        // The canvas and the pane followed: the title shows the mark, the pane the step.
        EXPECT_EQ(w.view->Frame()->GetTitle().EndsWith("*"), w.Doc().BuildTitle().back() == L'*');
        EXPECT_EQ(w.pane.List()->GetItemCount(), w.Doc().History().Count());
        for (int i = 0; i < w.pane.List()->GetItemCount(); ++i)
            EXPECT_EQ(w.pane.List()->IsItemChecked(i), i == w.Doc().History().Current()) << i;
    }
}

TEST(DocumentRoads, UndoAndRedoGiveBackThePictureAndTheLayersByteForByte)
{
    const struct Edit {
        const char* name;
        std::function<void(Window&)> run;
    } edits[] = {
        {"invert", [](Window& w) { Command(w, cmd::Invert); }},
        {"flip", [](Window& w) { Command(w, cmd::FlipHorizontal); }},
        {"rotate 270 (new size)", [](Window& w) { Command(w, cmd::Rotate270); }},
        {"grey scale (new depth)", [](Window& w) { Command(w, cmd::GrayScale); }},
        {"auto level", [](Window& w) { Command(w, cmd::AutoLevel); }},
        {"crop (origin and shapes)", Crop},
        {"adjustment dialog", AdjustContrast},
        {"range dialog",
         [](Window& w) {
             Drive<CRangeDlg>([&] { w.view->RunCommand(cmd::Range); },
                              [&](CRangeDlg& d) {
                                  SetDlgItemText(&d, CRangeDlg::LowEdit, "20");
                                  SetDlgItemText(&d, CRangeDlg::HighEdit, "200");
                                  Press(&d, wxID_OK);
                              });
         }},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.name);
        Window w;
        // A first edit, so that the edit under test is undone to a step of its own.
        Command(w, cmd::FlipVertical);
        const Snapshot before(w.Doc());
        const int steps = w.Doc().History().Count();
        e.run(w);
        ASSERT_EQ(w.Doc().History().Count(), steps + 1);
        const Snapshot after(w.Doc());
        EXPECT_FALSE(after == before);
        for (int round = 0; round < 2; ++round) {
            w.pane.OnUndo();
            EXPECT_TRUE(Snapshot(w.Doc()) == before) << round;
            w.pane.OnRedo();
            EXPECT_TRUE(Snapshot(w.Doc()) == after) << round;
        }
        // Back to the picture as opened: the first step, captured before the first edit.
        w.pane.JumpToStep(0);
        w.pane.JumpToStep(steps);
        EXPECT_TRUE(Snapshot(w.Doc()) == after);
    }
}
